// The activity list operations and the code-page rewrite of part names.
#include <gtest/gtest.h>

#include "parts/activity_lists.h"

namespace activity_lists_test {

using core::VexlonString;
namespace activity = parts::activity;

VexlonString s(std::string_view raw) { return VexlonString::from_raw(raw); }
// Bytes are given as numbers so that double-byte characters do not depend on the encoding of this
// source file.
VexlonString b(std::vector<uint8_t> bytes) { return VexlonString::from_bytes(std::move(bytes)); }

TEST(ActivityLists, FindPartRewritesGbkFullWidthNames) {
  std::vector<parts::ActivityPartEntry> list(2);
  list[0].name = s("menu");
  list[0].number = 1;
  list[1].name = b({0x82, 0x4F, 0x82, 0x50});  // Shift-JIS full-width 0 1
  list[1].number = 2;
  ASSERT_TRUE(activity::find_part(list, s("menu")));
  // The stored name is 82 4F 82 50, so these GBK bytes can match entry 2 only once they are
  // rewritten to the Shift-JIS form.
  const auto* digits = activity::find_part(list, b({0xA3, 0xB0, 0xA3, 0xB1}));
  ASSERT_TRUE(digits);
  EXPECT_EQ(digits->number, 2);
  EXPECT_FALSE(activity::find_part(list, s("nothing")));
  struct Row {
    std::vector<uint8_t> in, out;
  };
  // A digit keeps its distance from zero: B9 - B0 = 9 and 4F + 9 = 58, giving 82 58. In the last
  // row 80 is copied as a single byte, so A3 B0 after it is still read as a pair.
  const Row rows[] = {
      {{0xA1, 0xA1, 'a'}, {0x81, 0x40, 'a'}},
      {{0xA3, 0xB9}, {0x82, 0x58}},
      {{0xA3, 0xAD, 0xA3, 0xAE}, {0x81, 0x7C, 0x81, 0x44}},
      {{0xB0, 0xA1, 0xA3}, {0xB0, 0xA1, 0xA3}},  // other pairs and a lone last byte stay
      {{0x80, 0xA3, 0xB0}, {0x80, 0x82, 0x4F}},
  };
  for (const Row& r : rows) EXPECT_EQ(activity::gbk_to_sjis_fullwidth(b(r.in)), b(r.out));
}

TEST(ActivityLists, ListEdits) {
  parts::Activity a;
  EXPECT_TRUE(activity::add_part(a, s("x"), 5));
  // Name and number must each be unique. A refused call adds nothing, which is why y with 6 still
  // succeeds afterwards.
  EXPECT_FALSE(activity::add_part(a, s("x"), 6));
  EXPECT_FALSE(activity::add_part(a, s("y"), 5));
  EXPECT_TRUE(activity::add_part(a, s("y"), 6));
  EXPECT_TRUE(activity::remove_parts(a, s("x")));
  EXPECT_FALSE(activity::remove_parts(a, s("x")));
  ASSERT_EQ(a.parts.size(), 1u);

  activity::add_close_part(a, s("c"));
  activity::add_close_part(a, s("c"));
  EXPECT_EQ(a.close_parts.size(), 1u);
  EXPECT_TRUE(activity::has_close_part(a, s("c")));
  activity::remove_close_part(a, s("c"));
  EXPECT_FALSE(activity::has_close_part(a, s("c")));

  activity::add_intent_destination(a, s("i"), s("d1"));
  // A known intent gets the destination appended, whereas set_intent below replaces the whole list
  // and the type.
  activity::add_intent_destination(a, s("i"), s("d2"));
  activity::add_intent_destination(a, s("i"), s("d3"));
  ASSERT_EQ(a.intents.size(), 1u);
  EXPECT_EQ(a.intents[0].destinations.size(), 3u);
  EXPECT_EQ(a.intents[0].intent_type, 0);
  activity::set_intent(a, s("i"), s("only"), 4);
  EXPECT_EQ(a.intents[0].destinations, (std::vector<VexlonString>{s("only")}));
  EXPECT_EQ(a.intents[0].intent_type, 4);

  activity::add_end_key(a, 27);
  activity::add_end_key(a, 27);
  EXPECT_EQ(a.end_keys, (std::vector<int32_t>{27}));
  // The list is assigned directly to get a duplicate that add_end_key would refuse, showing that
  // erasing removes each match.
  a.end_keys = {27, 13, 27};
  activity::erase_end_key(a, 27);
  EXPECT_EQ(a.end_keys, (std::vector<int32_t>{13}));

  a.functions.push_back({s("g"), {{1, {{s("m1"), s("f1")}, {s("m2"), s("f2")}}}}});
  EXPECT_EQ(activity::function_for(a, s("g"), 1, s("m2")).view(), "f2");
  // Group, state and map id must all match; a miss gives an empty string.
  EXPECT_TRUE(activity::function_for(a, s("g"), 2, s("m2")).is_empty());
  EXPECT_TRUE(activity::function_for(a, s("h"), 1, s("m2")).is_empty());
}

}  // namespace activity_lists_test
