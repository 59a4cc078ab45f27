// Monster display data: round trip, block meaning, lexical rules and the texts
// the parser refuses whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "formats/data/monster_info.h"
#include "testing/monster_info_writer.h"

namespace monster_info_test {

namespace {

using namespace data::monster_info;
using core::TextEncoding;
using core::VexlonString;

// An empty optional means that the whole text was refused; there is no partial result to look at.
std::optional<std::vector<MonsterRecord>> parse(std::string_view text) {
  return parse_monster_info(text, TextEncoding::Utf8);
}

// Uses the same encoding as parse() above, so that expected and parsed strings can be compared
// directly.
VexlonString u8(std::string_view s) { return VexlonString::from_str_in(s, TextEncoding::Utf8); }

TEST(MonsterInfo, WrittenRecordsReadBack) {
  MonsterRecord a;
  a.view_name = u8("スライム");
  a.poly_name = u8("slime.pol");
  a.scale = 1.25f;
  a.pos_x = -1.5f, a.pos_y = 0.125f, a.pos_z = 3e-3f;
  a.shadow_bone_radius = 0.75f;
  a.make_shadow = false;
  // The unset third field must come back unset, not as an empty string. The frame numbers include
  // a negative one and the int32 maximum.
  MonsterMotion walk{u8("walk"), u8("walk.mot"), std::nullopt, 2, 0, 30, -5, 2147483647};
  // The default motion comes first, so walk must return at index 1 and an entry without any
  // settings must not be dropped.
  a.motions = {MonsterMotion{}, walk};
  MonsterRecord b;
  b.wear_effect_name = u8("aura");
  b.draw_shadow = false;
  b.scale = -INFINITY;  // written as a number past the float range
  // The all-default record sits in the middle, where losing it would shift b to index 1.
  const std::vector<MonsterRecord> records = {a, MonsterRecord{}, b};
  const std::string text = testing_support::monster_info_text(records);
  auto got = parse(text);
  ASSERT_TRUE(got) << text;
  EXPECT_EQ(*got, records) << text;
  // In a Shift-JIS game the strings are held in Shift-JIS.
  auto sjis = parse_monster_info(text, TextEncoding::ShiftJis);
  ASSERT_TRUE(sjis);
  // The same text goes into both calls, so the encoding argument changes how strings are held and
  // not how the text is read.
  EXPECT_EQ((*sjis)[0].view_name, VexlonString::from_str_in("スライム", TextEncoding::ShiftJis));
}

TEST(MonsterInfo, BlockMeaning) {
  auto only3 = parse("モンスター[3]={}");
  ASSERT_TRUE(only3);
  // The number in brackets is an index: block 3 alone gives four records, with 0 to 2 left at
  // their defaults.
  EXPECT_EQ(*only3, std::vector<MonsterRecord>(4));
  // A text without any block is valid and gives an empty list, which differs from a refused text.
  EXPECT_EQ(parse("  // nothing here\n\u3000"), std::vector<MonsterRecord>{});

  // A second block of one number starts the record over, motions included.
  auto again = parse(
      "モンスター[0]={ スケール=2 モーション[2]={ フレーム=1,2 } }"
      "モンスター[0]={ 名前=\"b\" モーション[0]={ タイプ=ループ } }");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  // Back at the default 1, not the 2 set by the first block.
  EXPECT_EQ((*again)[0].scale, 1.0f);
  EXPECT_EQ((*again)[0].view_name, u8("b"));
  // The first block's motion 2 had made three entries. One entry here shows that the list was
  // cleared and not merged.
  ASSERT_EQ((*again)[0].motions.size(), 1u);
  EXPECT_EQ((*again)[0].motions[0].motion_type, 2);

  // A later value of one key wins; items mix freely with motion blocks.
  auto mixed = parse("モンスター[1]={影生成=0 モーション[1]={} 影生成=2 名前=\"two\nlines\"}");
  ASSERT_TRUE(mixed);
  // The last value was 2, so any nonzero switch reads as true.
  EXPECT_TRUE((*mixed)[1].make_shadow);
  EXPECT_EQ((*mixed)[1].motions.size(), 2u);
  // A line feed inside quotes is part of the string.
  EXPECT_EQ((*mixed)[1].view_name, u8("two\nlines"));
}

TEST(MonsterInfo, LexicalRulesAndRefusedTexts) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  // Opens monster block 0; each case that uses it supplies the rest, including the closing brace.
  const std::string m = "モンスター[0]={";
  const Case cases[] = {
      {"comment on the last line without a line feed", m + "}// end", true},
      {"ideographic and other Unicode spaces between tokens",
       "\u3000モンスター\u00A0[\u20280\u2029]\u205F=\u202F{\u0085}", true},
      {"no blank anywhere", m + "位置=(1,2,3)スケール=1e2}", true},
      {"exponent with a sign, fraction without leading digit", m + "スケール=-.5e+1}", true},
      {"the other Unicode spaces", "\v\f\u1680\u2000\u2005\u200Aモンスター[0]={}", true},
      {"zero-width space is no blank", "\u200Bモンスター[0]={}", false},
      {"Mongolian vowel separator is no blank", "\u180Eモンスター[0]={}", false},
      {"comment between key and value", m + "名前=// the view\n\"x\"}", true},
      {"byte-order mark is no blank", "\uFEFF" + m + "}", false},
      {"switch 2", m + "影生成=2}", true},
      {"switch -1 (unsigned)", m + "影生成=-1}", false},
      {"switch above 32 bits", m + "影生成=4294967296}", false},
      {"switch at 32-bit maximum", m + "影生成=4294967295}", true},
      {"float with trailing f", m + "スケール=1.0f}", false},
      {"float 1.2.3", m + "スケール=1.2.3}", false},
      {"float sign alone", m + "スケール=-}", false},
      {"float e5", m + "スケール=e5}", false},
      {"float two signs", m + "スケール=+-1}", false},
      {"float beyond the float range", m + "スケール=1e50}", true},
      {"float beyond the float range without an exponent", m + "スケール=1" + std::string(40, '0') + "}", true},
      {"float beyond the float range with a huge exponent", m + "スケール=-1e99999999999999999999}", true},
      {"float too small for a float", m + "スケール=1e-50}", true},
      {"float too small for a float without an exponent", m + "スケール=0." + std::string(50, '0') + "1}", true},
      {"float too small with a huge negative exponent", m + "スケール=5e-99999999999999999999999}", true},
      {"a broken motion header is no item", m + "モーション名前=\"x\"}", false},
      {"a motion header without its brace is no item", m + "モーション[0]=名前=\"x\"}", false},
      {"position without parentheses", m + "位置=1,2,3}", false},
      {"type other than loop", m + "モーション[0]={タイプ=ワンショット}}", false},
      {"frame pair with a plus", m + "モーション[0]={フレーム=+3,-4}}", true},
      {"frame below int32", m + "モーション[0]={フレーム=-2147483649,0}}", false},
      {"frame of one number", m + "モーション[0]={フレーム=3}}", false},
      {"unknown key", m + "色=1}", false},
      {"motion key in a monster block", m + "タイプ=ループ}", false},
      {"monster key in a motion block", m + "モーション[0]={スケール=1}}", false},
      {"motion blocks do not nest", m + "モーション[0]={モーション[1]={}}}", false},
      {"text outside a block", "名前=\"x\"", false},
      {"missing =", "モンスター[0]{}", false},
      {"block left open", m + "名前=\"x\"", false},
      {"string left open", m + "名前=\"x}", false},
      {"negative monster number", "モンスター[-1]={}", false},
      {"monster number far too large", "モンスター[4294967295]={}", false},
      {"monster number at the limit", "モンスター[" + std::to_string(kMaxMonsterElements - 1) + "]={}", true},
      {"monsters and motions past the limit together",
       "モンスター[" + std::to_string(kMaxMonsterElements / 2) + "]={モーション[" +
           std::to_string(kMaxMonsterElements / 2) + "]={}}",
       false},
  };
  // Checks acceptance alone; the values that accepted numbers produce are compared below.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.parses) << c.what;
  auto scaled = parse(m + "スケール=1e2 影ボーン半径=-.5e+1}");
  ASSERT_TRUE(scaled);
  EXPECT_EQ((*scaled)[0].scale, 100.0f);
  EXPECT_EQ((*scaled)[0].shadow_bone_radius, -5.0f);
  // Past the largest float a value rounds to infinity, as a decimal that lies
  // nearer to 2^128 than to the largest float does; rounding goes straight
  // from the decimal to the float, never through a double (which would land
  // this one exactly halfway between 1 and the next float).
  auto huge =
      parse(m + "スケール=1e39 影ボーン半径=-3.4028236e38 位置=(3.4028234e38,1.0000000596046447753906250001,0)}");
  ASSERT_TRUE(huge);
  EXPECT_EQ((*huge)[0].scale, INFINITY);
  // The halfway point between the largest float and 2^128 is about 3.40282357e38. This decimal
  // lies just above it, while the 3.4028234e38 of the next check lies below and stays finite.
  EXPECT_EQ((*huge)[0].shadow_bone_radius, -INFINITY);
  EXPECT_EQ((*huge)[0].pos_x, FLT_MAX);
  // The halfway point is 1 + 2^-24. A double would drop the decimal's last digits and land on it,
  // and rounding that tie to even would give 1.
  EXPECT_EQ((*huge)[0].pos_y, std::nextafter(1.0f, 2.0f));
  // Below the smallest float a value rounds to zero, keeping its sign; a
  // subnormal stays itself.
  auto tiny = parse(m + "スケール=-1e-50 影ボーン半径=1e-40}");
  ASSERT_TRUE(tiny);
  EXPECT_EQ((*tiny)[0].scale, 0.0f);
  // The comparison above cannot see the sign, because -0.0 equals 0.0.
  EXPECT_TRUE(std::signbit((*tiny)[0].scale));
  EXPECT_EQ((*tiny)[0].shadow_bone_radius, 1e-40f);
}

}  // namespace

}  // namespace monster_info_test
