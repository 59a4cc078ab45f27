// Name maps and lookups of the script image: "#n" suffixes, first-index rules,
// method owners and function cloning.
#include <gtest/gtest.h>

#include "script/ain.h"
#include "testing/assembler.h"

namespace ain_names_test {

namespace {

using script::AinDataType;
using testing_support::AinBuilder;

// Passes the length on with the pointer, so a NUL inside the view is not lost; the "Dup\0junk"
// lookup depends on that.
core::Bytes raw(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(AinNames, SplitNameSuffix) {
  struct Case {
    std::string_view in;
    std::string base;
    uint64_t n;
  };
  // The cut is at the first "#", and what follows counts only if all of it is a number that fits
  // 64 bits. "A#1#2" leaves "1#2", which is no number, so n is 0; 18446744073709551616 is one too
  // large and also gives 0, not a wrapped value.
  const Case cases[] = {
      {"Foo#12", "Foo", 12},
      {"Foo#", "Foo", 0},
      {"Foo#1x", "Foo", 0},
      {"Foo", "Foo", 0},
      {"#3", "", 3},
      {"A#1#2", "A", 0},
      {"Big#18446744073709551615", "Big", 18446744073709551615ull},
      {"Big#18446744073709551616", "Big", 0},
  };
  for (const Case& c : cases) {
    auto [base, n] = script::ain::split_name_suffix(c.in);
    EXPECT_EQ(base, c.base) << c.in;
    EXPECT_EQ(n, c.n) << c.in;
  }
}

TEST(AinNames, LookupsTakeFirstIndexAndSuffixedFunctions) {
  AinBuilder b(11);
  b.structure("Dup");
  b.structure("Dup");
  b.function("Init");
  b.function("Other");
  b.function("Init");
  b.function("Init");
  b.library("PartsEngine");
  b.function("\x82\xA0");  // a Shift-JIS name
  auto ain = script::Ain::create(b.build().value());
  ASSERT_TRUE(ain);
  EXPECT_EQ(ain->struct_index(raw("Dup")), 0);
  // A lookup name ends at its first NUL, so the junk is ignored.
  EXPECT_EQ(ain->struct_index(raw(std::string_view("Dup\0junk", 8))), 0);
  EXPECT_EQ(ain->struct_index_str("Dup"), 0);
  EXPECT_EQ(ain->struct_index_str("dup"), std::nullopt);
  EXPECT_EQ(ain->function_index_str("Init"), 0);
  EXPECT_EQ(ain->function_index_str("Init#0"), 0);
  // The suffix counts the functions of one name from 0. Init is at 0, 2 and 3, so #1 gives 2 and
  // #3 finds none.
  EXPECT_EQ(ain->function_index_str("Init#1"), 2);
  EXPECT_EQ(ain->function_index_str("Init#2"), 3);
  EXPECT_EQ(ain->function_index_str("Init#3"), std::nullopt);
  EXPECT_EQ(ain->function_index_str("Missing"), std::nullopt);
  // Text beyond ASCII is encoded in the game encoding before the lookup.
  EXPECT_EQ(ain->function_index_str("\xE3\x81\x82"), 4);
  EXPECT_EQ(ain->function_indices(raw("Init")), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(ain->library_index_str("PartsEngine"), 0);
}

TEST(AinNames, MethodOwners) {
  AinBuilder b(14);
  b.structure("CFoo");
  b.structure("\x81@X");  // a Shift-JIS character whose second byte is "@"
  b.enumeration("CFoo");
  b.enumeration("Color");
  b.function("CFoo@Bar");
  b.function("Color@Name");
  b.function("Nobody@Call");
  b.function("plain");
  b.function("\x81@X@Run");
  auto ain = script::Ain::create(b.build().value());
  ASSERT_TRUE(ain);
  ain->resolve_method_owners(core::TextEncoding::ShiftJis);
  struct Expect {
    int32_t struct_type, enum_type;
  };
  // A structure wins over an enum of the same name: CFoo is both, and the first row sets
  // struct_type alone. In the last row 0x81 starts a two-byte character, so the owner ends at the
  // second "@" and is structure 1.
  const Expect sjis[] = {{0, -1}, {-1, 1}, {-1, -1}, {-1, -1}, {1, -1}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ain->functions[i].struct_type, sjis[i].struct_type) << i;
    EXPECT_EQ(ain->functions[i].enum_type, sjis[i].enum_type) << i;
  }
  // In a single-byte encoding the "@" inside the character ends the owner.
  ain->resolve_method_owners(core::TextEncoding::Cp1251);
  // The owner is now the single byte 0x81, which names nothing, and the 1 from the first call is
  // overwritten with -1.
  EXPECT_EQ(ain->functions[4].struct_type, -1);
  EXPECT_EQ(ain->functions[0].struct_type, 0);

  // A stale map is rebuilt before use.
  ain->struct_map.clear();
  ain->resolve_method_owners(core::TextEncoding::Utf8);
  // Looking CFoo up in the emptied map would fail and not give structure 0.
  EXPECT_EQ(ain->functions[0].struct_type, 0);
}

TEST(AinNames, CloneFunction) {
  AinBuilder b(12);
  b.function("f").arg("a", testing_support::nested(AinDataType::Array, testing_support::type(AinDataType::Int)));
  auto ain = script::Ain::create(b.build().value());
  ASSERT_TRUE(ain);
  EXPECT_FALSE(ain->clone_function(1));
  EXPECT_FALSE(ain->clone_function(-1));
  auto copy = ain->clone_function(0);
  ASSERT_TRUE(copy);
  // The nested type sits behind a pointer. A copy that shared it would turn the original's
  // argument into an array of String as well.
  copy->vars[0].type.array_type->data = AinDataType::String;
  copy->name.push_bytes(raw("2"));
  EXPECT_EQ(ain->functions[0].vars[0].type.array_type->data, AinDataType::Int);
  EXPECT_EQ(ain->functions[0].name.view(), "f");
  EXPECT_EQ(copy->name.view(), "f2");
}

}  // namespace

}  // namespace ain_names_test
