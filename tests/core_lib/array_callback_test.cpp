// Array functions that run script callbacks: predicates, comparators and
// three-way searches written as small script functions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib_fixture.h"
#include "vm/array.h"

namespace core_lib_test {
namespace array_callback_test {

TEST(ArrayCallbacks, PredicatesComparatorsAndSearches) {
  // A callback and a plain value can mean opposite things: Remain keeps what the predicate
  // accepts, but removes elements equal to a value, so {3, 1, 3} with 3 leaves {1}. The bounds
  // differ over equals: in {1, 2, 2, 3}, the lower bound of 2 is index 1 and the upper is 3. Fill
  // from index 2 with 10 is clamped to the three elements left and returns 3. The searches check
  // their callback even on an empty array, and a refused sort leaves the order as it was.
  const IntArrayCase cases[] = {
      {"count of evens", {1, 2, 3, 4}, "Count", {cb(kEven)}, "Int(2)", {1, 2, 3, 4}},
      {"all even", {2, 4}, "All", {cb(kEven)}, "Bool(true)", {2, 4}},
      {"all on an empty array", {}, "All", {cb(kEven)}, "Bool(true)", {}},
      {"any even", {1, 3}, "Any", {cb(kEven)}, "Bool(false)", {1, 3}},
      {"erase the first even", {1, 2, 3, 4}, "Erase", {cb(kEven)}, "Bool(true)", {1, 3, 4}},
      {"erase all evens", {2, 2, 3, 4}, "EraseAll", {cb(kEven)}, "Bool(true)", {3}},
      {"find an even from the end", {2, 3, 4, 5}, "FindLast", {cb(kEven)}, "Int(2)", {2, 3, 4, 5}},
      {"remain keeps evens", {1, 2, 3, 4}, "Remain", {cb(kEven)}, "Raw(%s)", {2, 4}},
      {"remain by a value", {3, 1, 3}, "Remain", {cell::Raw{3}}, "Raw(%s)", {1}},
      {"sort by a comparator", {3, 1, 2, 1}, "Sort", {cb(kLess)}, "Raw(%s)", {1, 1, 2, 3}},
      {"sort by value", {3, 1, 2}, "QuickSort", {}, "Raw(%s)", {1, 2, 3}},
      {"sort with a plain value", {2, 1}, "Sort", {cell::Raw{1}}, "VM error: Unsupported array sort overload", {2, 1}},
      {"a comparator out of range", {2, 1}, "Sort", {cb(999)}, "VM error: Invalid array comparator", {2, 1}},
      {"a one-parameter comparator",
       {2, 1},
       "Sort",
       {cb(kEven)},
       "VM error: Missing right comparator argument",
       {2, 1}},
      {"lower bound by callback", {1, 2, 2, 3}, "LowerBound", {cb(kVs2)}, "Int(1)", {1, 2, 2, 3}},
      {"upper bound by callback", {1, 2, 2, 3}, "UpperBound", {cb(kVs2)}, "Int(3)", {1, 2, 2, 3}},
      {"binary search by key", {1, 2, 2, 3}, "BinarySearch", {cell::Raw{2}}, "Int(1)", {1, 2, 2, 3}},
      {"binary search misses", {1, 2, 2, 3}, "BinarySearch", {cell::Raw{4}}, "Int(-1)", {1, 2, 2, 3}},
      {"upper bound past the end", {1, 2, 2, 3}, "UpperBound", {cell::Raw{4}}, "Int(4)", {1, 2, 2, 3}},
      {"an empty array still checks the callback",
       {},
       "BinarySearch",
       {cb(999)},
       "VM error: Invalid array callback",
       {}},
      {"lower bound of an empty array", {}, "LowerBound", {cell::Raw{4}}, "Int(0)", {}},
      {"search shape",
       {1},
       "BinarySearch",
       {cell::Raw{1}, cell::Raw{1}},
       "VM error: Invalid array search arguments",
       {1}},
      {"fill a clamped range",
       {0, 0, 0, 0, 0},
       "Fill",
       {cell::Int{2}, cell::Int{10}, cell::Raw{7}},
       "Int(3)",
       {0, 0, 7, 7, 7}},
      {"fill shape", {1}, "Fill", {cell::Int{1}}, "VM error: Invalid Array.Fill arguments", {1}},
      {"duplicate from no array empties", {1, 2}, "Duplicate", {cell::Raw{-1}}, "Void", {}},
  };
  for (const IntArrayCase& c : cases) run_int_array_case(c);
}

TEST(ArrayCallbacks, WhereCopiesAndConcatOfItselfDoubles) {
  // The script holding the callbacks is passed in, because cb(kEven) names a function that the
  // machine must be able to run.
  LibFixture f(libs::core_lib::register_array_library(), 14, script_callbacks);
  const int32_t s = f.ints({1, 2, 3, 4});
  auto r = f.call("Where", {cell::Array{s}, cb(kEven)});
  ASSERT_TRUE(r.has_value()) << show(r);
  const int32_t out = std::get<ret::Raw>(*r).value;
  // Where must leave its source alone and return a new array, whose single reference belongs to
  // the caller.
  EXPECT_NE(out, s);
  EXPECT_EQ(f.words(out), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(f.refs(out), 1);
  // Source and destination are the same array here. The elements to append must be settled before
  // the array grows, or the copy would chase its own end; four elements become exactly eight.
  EXPECT_EQ(show(f.call("Concat", {cell::Array{s}, cell::Raw{s}})), "Void");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  // Emptying the destination before reading the source would lose both elements, as they are the
  // same array.
  EXPECT_EQ(show(f.call("Duplicate", {cell::Array{out}, cell::Raw{out}})), "Void");
  EXPECT_EQ(f.words(out), (std::vector<int32_t>{2, 4}));
  // Measured before the two string arrays are made, so the later sum includes them.
  const std::size_t live = testing_support::live_slots(*f.machine);
  const int32_t strs = f.strings({"x", "y"});
  const int32_t copy = f.strings({});
  EXPECT_EQ(show(f.call("AddRange", {cell::Array{copy}, cell::Raw{strs}})), "Void");
  EXPECT_EQ(f.texts(copy), (std::vector<std::string>{"x", "y"}));
  EXPECT_NE(f.words(copy), f.words(strs)) << "each appended string has its own slot";
  // Six new slots: two arrays, the strings x and y, and a copy of each for the second array.
  EXPECT_EQ(testing_support::live_slots(*f.machine), live + 6);
  // Only the start of the result is compared, since the slot number in it is not fixed by the
  // test.
  EXPECT_EQ(show(f.call("SYSTEMONLY_GetStructPageList", {cell::Array{f.null_array()}})).substr(0, 4), "Raw(");
  // The elements of s are plain ints and not slots of struct pages, so the list cannot be built.
  EXPECT_EQ(show(f.call("SYSTEMONLY_GetStructPageList", {cell::Array{s}})),
            "VM error: Failed to retrieve array element struct page.");
}

// Appending to something that is no array refuses the call, and the copies
// already made of the source's strings are let go again.
TEST(ArrayCallbacks, RefusedAppendsKeepNoCopies) {
  LibFixture f(libs::core_lib::register_array_library(), 14);
  const int32_t strs = f.strings({"x", "y"});
  const int32_t null_page = f.null_array();
  // A slot in use that holds a string and no page; it gives the same error as an invalid index.
  // The struct below is a page, so it gets as far as the check of the page type.
  const int32_t text = heap::alloc_string(f.heap(), core::VexlonString::from_raw("t"));
  const int32_t object = heap::alloc_page(f.heap(), std::make_unique<Page>(page::make(PageType::StructPage, 0, 0)));
  struct Case {
    const char* fn;
    int32_t dst;
    std::string error;
  };
  const Case cases[] = {
      {"Concat", -1, "invalid page index: -1"},
      {"AddRange", null_page, fmt::format("invalid page index: {}", null_page)},
      {"Concat", text, fmt::format("invalid page index: {}", text)},
      {"AddRange", object, "VM error: expected an array receiver"},
  };
  for (const Case& c : cases) {
    // Taken anew for each row, so a leak in one is not blamed on the next. Copies of x and y left
    // behind would show as two extra slots.
    const std::size_t live = testing_support::live_slots(*f.machine);
    EXPECT_EQ(show(f.call(c.fn, {cell::Raw{c.dst}, cell::Raw{strs}})), c.error) << c.fn << " " << c.dst;
    EXPECT_EQ(testing_support::live_slots(*f.machine), live) << c.fn << " " << c.dst;
  }
  // Letting the copies go must not release the source's own strings.
  EXPECT_EQ(f.texts(strs), (std::vector<std::string>{"x", "y"}));
}

// What a callback parameter receives for one element: the declared parameter
// type decides, a wrapper by its inner type, and an element too narrow for a
// two-word parameter is refused instead of leaving the stack one word short.
TEST(ArrayCallbacks, ElementsArePushedAsTheParameterTakesThem) {
  using script::AinDataType;
  using script::AinType;
  LibFixture f(libs::core_lib::register_array_library(), 14);
  // Builds an array whose elements span several words. The values lie flat, so element i starts at
  // i * words: with two words, {5, 7, 6, 8} holds (5, 7) and (6, 8), and index 1 begins at the
  // third value. The layout must be set along with the values, as it carries the width.
  auto layered = [&](int32_t elem, int32_t words, std::vector<int32_t> values) {
    auto p = std::make_unique<Page>(page::make_array(79, -1, 1, 0, elem));
    p->element_layout = std::make_shared<vm::ElementLayout>(
        vm::ElementLayout{std::make_shared<AinType>(static_cast<AinDataType>(elem), -1, 0), words});
    p->values = std::move(values);
    return heap::alloc_page(f.heap(), std::move(p));
  };
  // array_type also carries the inner type of a wrapper or an optional. Left unset, it gives the
  // case of a wrapper that does not say what it wraps.
  auto of = [](AinDataType outer, std::optional<AinDataType> inner = std::nullopt) {
    AinType t(outer, -1, 0);
    if (inner) t.array_type = std::make_unique<AinType>(*inner, -1, 0);
    return t;
  };
  const int32_t ints = f.ints({4, 9});
  const int32_t ifaces = layered(89, 2, {5, 7, 6, 8});
  // A one-word wrapper element, for the row where an interface parameter still has to receive two
  // words.
  const int32_t wraps = layered(82, 1, {3});
  const int32_t options = layered(86, 2, {3, 0, 4, 1});
  struct Case {
    const char* what;
    int32_t slot, index;
    AinType param;
    std::vector<int32_t> pushed;  // -1 in the second place: the array's slot
    std::string error;
  };
  // The same element is pushed differently for each parameter: 9 in ints goes as the word itself
  // for a wrapped string, but as array slot and index for a wrapped int, so that the callback can
  // reach it in place. The wrapper element 3 is filled up with a 0 to make two words, while a
  // plain int given to a wrapped interface stays one word.
  const Case cases[] = {
      {"an interface takes both words", ifaces, 1, of(AinDataType::Iface), {6, 8}, ""},
      {"so does a wrapped interface", ifaces, 0, of(AinDataType::IfaceWrap), {5, 7}, ""},
      {"an int takes the first word", ifaces, 1, of(AinDataType::Int), {6}, ""},
      {"an interface of a one-word element", ints, 0, of(AinDataType::Iface), {}, "VM error: Invalid interface array callback"},
      {"a wrapped int is the element in place", ints, 1, of(AinDataType::Wrap, AinDataType::Int), {-1, 1}, ""},
      {"a wrapper without an inner type", ints, 1, of(AinDataType::Wrap), {9}, ""},
      {"a wrapped string is the word itself", ints, 1, of(AinDataType::Wrap, AinDataType::String), {9}, ""},
      {"a wrapped interface of a plain element", ints, 0, of(AinDataType::Wrap, AinDataType::Iface), {4}, ""},
      {"a wrapped interface of a wrapper element", wraps, 0, of(AinDataType::Wrap, AinDataType::Iface), {3, 0}, ""},
      {"an optional takes its words", options, 1, of(AinDataType::Option, AinDataType::Int), {4, 1}, ""},
      {"an optional wider than the element", ints, 0, of(AinDataType::Option, AinDataType::Int), {},
       "VM error: Invalid optional array callback"},
      {"an element past the end", ints, 2, of(AinDataType::Int), {}, "VM error: Array changed during comparison"},
  };
  for (const Case& c : cases) {
    // Whatever is on the stack afterwards was pushed by this one call, so the whole stack can be
    // compared.
    f.machine->stack.clear();
    auto r = vm::core_hll::push_array_element(*f.machine, c.slot, c.index, c.param);
    EXPECT_EQ(testing_support::error_text(r), c.error) << c.what;
    std::vector<int32_t> want = c.pushed;
    // The slot is not known as a constant, so {-1, 1} is turned into the slot of ints followed by
    // index 1.
    if (want.size() == 2 && want[0] == -1) want[0] = c.slot;
    std::vector<int32_t> got(f.machine->stack.begin(), f.machine->stack.end());
    // Also checked for the refused rows, where want is empty: an error must come before the first
    // word is pushed, not halfway through a pair.
    EXPECT_EQ(got, want) << c.what;
  }
  f.machine->stack.clear();
}

}  // namespace array_callback_test
}  // namespace core_lib_test
