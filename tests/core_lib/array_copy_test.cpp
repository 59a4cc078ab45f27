// Array Copy and ShallowCopy: which elements move for each argument shape and
// image version, and what every copied element owns afterwards.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib_fixture.h"

namespace core_lib_test {
namespace array_copy_test {

using script::AinDataType;

// Calls Copy and ShallowCopy by name through the fixture, then reads back the words, texts and
// reference counts of the arrays involved. The image version is given when a fixture is built, so
// the tables that vary it build a fixture for each row. Copy writes into an existing array and
// returns a count, while ShallowCopy returns the slot of a new array in a raw result, which the
// tests unpack before looking inside. The small helper wraps an int argument.
cell::Int I(int32_t v) { return cell::Int{v}; }

TEST(ArrayCopy, RangesByShapeAndVersion) {
  struct Case {
    const char* what;
    int32_t version;
    std::vector<int32_t> dst, src;
    // Arguments with 0 and 1 standing for dst and src slots, ints for the rest.
    std::vector<std::variant<char, int32_t>> shape;
    std::string result;
    std::vector<int32_t> after;
  };
  // An int after the destination is its start; two ints after the source are its start and a
  // count. In the clamped row the destination starts at 4 of 5 places, so of the 3 elements asked
  // for one fits: 1 lands at index 4 and the result is 1. Version 13 refuses the same call as a
  // whole and returns 0.
  const Case cases[] = {
      {"whole source into a longer array", 14, {0, 0, 0, 0, 0}, {1, 2, 3}, {'d', 's'}, "Int(3)", {1, 2, 3, 0, 0}},
      {"whole source into a shorter array", 14, {0, 0}, {1, 2, 3}, {'d', 's'}, "Int(2)", {1, 2}},
      {"at a destination start", 14, {0, 0, 0, 0, 0}, {1, 2, 3}, {'d', 1, 's'}, "Int(3)", {0, 1, 2, 3, 0}},
      {"from a source start with a count", 14, {0, 0, 0, 0, 0}, {1, 2, 3}, {'d', 's', 1, 2}, "Int(2)", {2, 3, 0, 0, 0}},
      {"a count past the end is clamped",
       14,
       {0, 0, 0, 0, 0},
       {1, 2, 3, 4, 5},
       {'d', 4, 's', 0, 3},
       "Int(1)",
       {0, 0, 0, 0, 1}},
      {"older images copy nothing for a count past the end",
       13,
       {0, 0, 0, 0, 0},
       {1, 2, 3, 4, 5},
       {'d', 4, 's', 0, 3},
       "Int(0)",
       {0, 0, 0, 0, 0}},
      {"a negative start copies nothing", 14, {0, 0}, {1, 2}, {'d', -1, 's'}, "Int(0)", {0, 0}},
      {"a start past the end copies nothing", 14, {0, 0}, {1, 2}, {'d', 's', 5, 1}, "Int(0)", {0, 0}},
      {"a zero count copies nothing", 14, {0, 0}, {1, 2}, {'d', 's', 0, 0}, "Int(0)", {0, 0}},
      {"one argument is no shape", 14, {0}, {1}, {'d'}, "VM error: Invalid Array.Copy overload", {0}},
      {"six arguments are no shape",
       14,
       {0},
       {1},
       {'d', 0, 's', 0, 1, 1},
       "VM error: Invalid Array.Copy overload",
       {0}},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_array_library(), c.version);
    const int32_t d = f.ints(c.dst), s = f.ints(c.src);
    std::vector<HllValue> args;
    for (const auto& a : c.shape) {
      // A letter becomes an array argument, 'd' the destination and otherwise the source; a number
      // becomes an int cell.
      if (const char* k = std::get_if<char>(&a))
        args.push_back(cell::Array{*k == 'd' ? d : s});
      else
        args.push_back(I(std::get<int32_t>(a)));
    }
    EXPECT_EQ(show(f.call("Copy", args)), c.result) << c.what;
    // Rows that end in an error go through this check too, so a rejected call must leave the
    // destination as it was.
    EXPECT_EQ(f.words(d), c.after) << c.what;
    EXPECT_EQ(f.words(s), c.src) << c.what;
  }
}

TEST(ArrayCopy, CopiedStringsOwnTheirSlotsAndOldOnesAreReleased) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t d = f.strings({"x", "y"});
  const int32_t s = f.strings({"a", "b"});
  // Taken before the call, because Copy replaces these words and the old slots could not be found
  // afterwards.
  const auto old = f.words(d);
  EXPECT_EQ(show(f.call("Copy", {cell::Array{d}, cell::Array{s}})), "Int(2)");
  EXPECT_EQ(f.texts(d), (std::vector<std::string>{"a", "b"}));
  for (int32_t w : old) EXPECT_FALSE(f.heap().is_live(w));
  for (std::size_t i = 0; i < 2; ++i) {
    // A different slot with a count of 1 means the text was duplicated for the destination, so
    // releasing one array's string cannot affect the other's.
    EXPECT_NE(f.words(d)[i], f.words(s)[i]);
    EXPECT_EQ(f.refs(f.words(d)[i]), 1);
  }
  struct Case {
    std::vector<HllValue> args;
    std::string error;
  };
  const int32_t n = f.null_array();
  // The third row is no failure: a raw -1 as the source counts as a missing array, and nothing is
  // copied. A float cell in that place is an error, since it cannot name a slot.
  const Case errors[] = {
      {{cell::Array{d}, cell::Array{f.floats({1, 2})}}, "VM error: Array types do not match"},
      {{cell::Array{n}, cell::Array{s}}, fmt::format("invalid page index: {}", n)},
      {{cell::Array{d}, cell::Raw{-1}}, "Int(0)"},
      {{cell::Array{d}, cell::Float{1}}, "VM error: expected heap-slot HLL arg, got Float(1.0)"},
  };
  for (const Case& c : errors) EXPECT_EQ(show(f.call("Copy", c.args)), c.error);
}

// Struct arrays copy to arrays of shared structs; strings get slots of their own.
TEST(ArrayCopy, ShallowCopySharesStructsOnly) {
  // P is the only structure declared here, and the 0 passed to the object and array calls below is
  // its index.
  LibFixture f(libs::core_lib::register_array_library(), 14,
               [](testing_support::AinBuilder& b) { b.structure("P").member("x", AinDataType::Int); });
  std::vector<int32_t> objs;
  for (int i = 0; i < 3; ++i) objs.push_back(*vm::new_struct_object(*f.machine, 0, f.host));
  auto structs = std::make_unique<Page>(page::make_array(17, 0, 1, 0, -1));
  // The array takes over the one reference each object was created with; no count is raised here,
  // which is why the counts below go from 1 to 2 and back.
  structs->values = objs;
  const int32_t a = heap::alloc_page(f.heap(), std::move(structs));
  auto r = f.call("ShallowCopy", {cell::Array{a}});
  ASSERT_TRUE(r.has_value()) << show(r);
  const int32_t copy = std::get<ret::Raw>(*r).value;
  // Equal words mean the very same struct slots, not objects with equal members.
  EXPECT_EQ(f.words(copy), objs);
  for (int32_t o : objs) EXPECT_EQ(f.refs(o), 2);
  EXPECT_EQ(f.refs(copy), 1);
  // Changing a struct through the copy changes it in the source.
  ASSERT_TRUE(heap::write_var(f.heap(), f.words(copy)[1], 0, 42));
  EXPECT_EQ(*heap::read_var(f.heap(), objs[1], 0), 42);
  // Dropping the copy leaves the source's structs alive.
  ASSERT_TRUE(heap::release(*f.machine, copy, f.host).has_value());
  for (int32_t o : objs) EXPECT_EQ(f.refs(o), 1);

  const int32_t s = f.strings({"a", "b"});
  r = f.call("ShallowCopy", {cell::Array{s}});
  ASSERT_TRUE(r.has_value()) << show(r);
  const int32_t texts = std::get<ret::Raw>(*r).value;
  EXPECT_EQ(f.texts(texts), (std::vector<std::string>{"a", "b"}));
  // The texts match but the slots differ, so strings are duplicated where structs are shared.
  EXPECT_NE(f.words(texts), f.words(s));
}

TEST(ArrayCopy, ShallowCopyTypesAndErrors) {
  struct Case {
    const char* what;
    int32_t version;
    int32_t type_param;
    bool two_arguments;
    std::string result;  // "new" for a new array holding the source's words
  };
  // The type parameter matters for version 13 alone: 9999 is rejected there and ignored by 14.
  // Type 89 is known but needs two words per element, which the source's one-word ints cannot
  // fill.
  const Case cases[] = {
      {"an int array", 14, -1, false, "new"},
      {"the type parameter is ignored by later images", 14, 9999, false, "new"},
      {"older images take a known type from the call", 13, 10, false, "new"},
      {"an unknown type", 13, 9999, false, "VM error: Invalid Array.ShallowCopy type"},
      {"a type of two words", 13, 89, false, "VM error: Incompatible Array.ShallowCopy element widths"},
      {"two arguments", 14, -1, true, "VM error: Array.ShallowCopy requires an array"},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_array_library(), c.version);
    // Has to be set before the call, which takes its type from the fixture and not from the
    // argument list.
    f.type_param = c.type_param;
    const int32_t s = f.ints({4, 5});
    std::vector<HllValue> args{cell::Array{s}};
    if (c.two_arguments) args.push_back(I(0));
    auto r = f.call("ShallowCopy", args);
    if (c.result != "new") {
      EXPECT_EQ(show(r), c.result) << c.what;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.what << ": " << show(r);
    const int32_t copy = std::get<ret::Raw>(*r).value;
    // A result naming the source's own slot would pass the word check below, so the slots are
    // compared first.
    EXPECT_NE(copy, s) << c.what;
    EXPECT_EQ(f.words(copy), (std::vector<int32_t>{4, 5})) << c.what;
  }
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t n = f.null_array();
  EXPECT_EQ(show(f.call("ShallowCopy", {cell::Array{n}})), fmt::format("invalid page index: {}", n));
}

}  // namespace array_copy_test
}  // namespace core_lib_test
