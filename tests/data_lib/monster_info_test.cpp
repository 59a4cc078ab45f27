// MonsterInfo: Load from the 3-D data archive of the game folder, the field
// queries with their out-of-range answers, the fixed answers and the argument
// errors.
#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "core/game_context.h"
#include "testing/archive_writers.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace monster_info_test {

struct MonsterFixture : LibFixture {
  MonsterFixture() : LibFixture(libs::data_lib::register_monster_info_library(nullptr)) {}

  // The archive, under a differently cased path, with text entries stored as given.
  void write_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<testing_support::AarEntrySpec> specs;
    for (const auto& [name, text] : entries) {
      testing_support::AarEntrySpec e;
      e.name.assign(name.begin(), name.end());
      e.data.assign(text.begin(), text.end());
      specs.push_back(e);
    }
    dir.write("data/crestordata.RED", testing_support::write_aar(specs));
  }
};

// Shift-JIS bytes of a UTF-8 text.
std::string sjis(std::string_view utf8) {
  return std::string(core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis).view());
}

const std::string kText =
    "モンスター[1]={ 名前=\"slime\" 影描画=0 位置=(1,2,3) スケール=2 影ボーン半径=0.5 データ=\"slime.pol\"\n"
    "  モーション[1]={ 名前=\"walk\" タイプ=ループ フレーム=10,40 ループフレーム=-2,7 データ=\"walk.mot\" }\n"
    "  常備エフェクト=\"aura\" モーション[0]={ エフェクト=\"dust\" }\n"
    "}\n";

TEST(MonsterInfo, LoadAndQuery) {
  MonsterFixture f;
  f.write_archive({{"mon.txt", sjis(kText)},
                   {"broken.txt", sjis("モンスター[0]={")},
                   {"empty.txt", "// none"},
                   {"utf8.txt", kText},
                   {"nul.txt", sjis("モンスター[0]={}") + std::string("\0}}", 3)}});
  cell::RefString name{-1, vs("keep")};
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Step steps[] = {
      {"GetNumof", {}, "Int(0)"},
      {"Load", {S("missing.txt")}, "Bool(false)"},
      {"Load", {S("MON.TXT")}, "Bool(true)"},  // names match without regard to case
      {"GetNumof", {}, "Int(2)"},
      {"Load", {S("broken.txt")}, "Bool(false)"},  // the table stays
      {"GetNumof", {}, "Int(2)"},
      // A Shift-JIS game reads the entry as Shift-JIS only.
      {"Load", {S("utf8.txt")}, "Bool(false)"},
      {"GetPosY", {I(1)}, "Float(2.0)"},
      {"GetScale", {I(1)}, "Float(2.0)"},
      {"GetScale", {I(0)}, "Float(1.0)"},  // a default record
      {"GetScale", {I(2)}, "Float(0.0)"},  // no such monster
      {"GetScale", {I(-1)}, "Float(0.0)"},
      {"GetScale", {cell::Bool{true}}, "Float(2.0)"},
      {"GetMakeShadow", {I(1)}, "Int(1)"},
      {"GetDrawShadow", {I(1)}, "Int(0)"},
      {"GetDrawShadow", {I(5)}, "Int(0)"},
      {"GetShadowVolumeBoneRadius", {I(1)}, "Float(0.5)"},
      {"GetNumofMotion", {I(1)}, "Int(2)"},
      {"GetMotionType", {I(1), I(1)}, "Int(2)"},
      {"GetMotionType", {I(1), I(0)}, "Int(0)"},
      {"GetBeginFrame", {I(1), I(1)}, "Float(10.0)"},
      {"GetEndFrame", {I(1), I(1)}, "Float(40.0)"},
      {"GetBeginLoopFrame", {I(1), I(1)}, "Float(-2.0)"},
      {"GetEndLoopFrame", {I(1), I(2)}, "Float(0.0)"},
      {"GetShadowOffsetY", {I(99)}, "Float(1.5)"},
      {"GetShadowBoxSizeZ", {I(0)}, "Float(3.0)"},
      {"GetColumnHeight", {I(0)}, "Float(2.0)"},
      {"GetCameraSetting", {I(0)}, "Int(0)"},
      {"Release", {}, "Void"},
      {"GetNumof", {}, "Int(0)"},
      {"Load", {S("empty.txt")}, "Bool(true)"},
      {"Load", {cell::RefString{-1, vs("nul.txt")}}, "Bool(true)"},  // the text ends at its first NUL
      {"GetNumof", {}, "Int(1)"},
  };
  for (const auto& s : steps) {
    auto args = s.args;
    EXPECT_EQ(f.call_ref(s.fn, args), s.result) << s.fn;
  }
}

TEST(MonsterInfo, Utf8GameReadsUtf8EntriesAndMatchesNamesInItsEncoding) {
  MonsterFixture f;
  f.machine->options.context = core::GameContext::make(core::TextEncoding::Utf8);
  // "\xE3\x81\x82" is one character in UTF-8; read as Shift-JIS its last byte
  // would pair with the letter after it and keep that letter from matching
  // without regard to case.
  f.write_archive({{"\xE3\x81\x82" "A.txt", kText}, {"sjis.txt", sjis(kText)}});
  EXPECT_EQ(f.call("Load", {S("\xE3\x81\x82" "a.txt")}), "Bool(true)");  // the second reading parses
  EXPECT_EQ(f.call("GetNumof", {}), "Int(2)");
  EXPECT_EQ(f.call("GetBeginFrame", {I(1), I(1)}), "Float(10.0)");
  std::vector<HllValue> args = {I(1), cell::RefString{-1, vs("")}};
  EXPECT_EQ(f.call_ref("GetViewName", args), "Void");
  EXPECT_EQ(std::get<cell::RefString>(args[1]).value.view(), "slime");
  EXPECT_EQ(f.call("Release", {}), "Void");
  EXPECT_EQ(f.call("Load", {S("SJIS.txt")}), "Bool(true)");  // the first reading parses
  EXPECT_EQ(f.call("GetNumof", {}), "Int(2)");
}

TEST(MonsterInfo, StringQueriesIntoReferences) {
  MonsterFixture f;
  f.write_archive({{"mon.txt", sjis(kText)}});
  ASSERT_EQ(f.call("Load", {S("mon.txt")}), "Bool(true)");
  struct Case {
    const char* fn;
    std::vector<int32_t> numbers;
    std::string want;  // the reference's text afterwards
  };
  const Case cases[] = {
      {"GetViewName", {1}, "slime"},      {"GetViewName", {0}, ""},  // never named
      {"GetViewName", {2}, "keep"},                                  // out of range: untouched
      {"GetViewName", {-1}, "keep"},      {"GetPolyName", {1}, "slime.pol"},
      {"GetPolyName", {0}, ""},           {"GetWearEffectName", {1}, "aura"},
      {"GetWearEffectName", {2}, "keep"}, {"GetMotionName", {1, 1}, "walk"},
      {"GetMotionName", {1, 2}, ""},  // out of range still writes
      {"GetMotionName", {-1, 0}, ""},     {"GetMotionDataName", {1, 1}, "walk.mot"},
      {"GetMotionDataName", {1, 0}, ""},  {"GetMotionEffectName", {1, 0}, "dust"},
  };
  for (const auto& c : cases) {
    std::vector<HllValue> args;
    for (int32_t n : c.numbers) args.push_back(I(n));
    args.push_back(cell::RefString{-1, vs("keep")});
    EXPECT_EQ(f.call_ref(c.fn, args), "Void") << c.fn;
    EXPECT_EQ(std::get<cell::RefString>(args.back()).value.view(), c.want) << c.fn;
  }
  // Out of range, a monster string query does not look at its reference.
  EXPECT_EQ(f.call("GetViewName", {I(9), I(0)}), "Void");
  std::vector<HllValue> column = {I(0), cell::RefFloat{-1, 0, 5.0f}, cell::RefFloat{-1, 0, 6.0f},
                                  cell::RefFloat{-1, 0, 7.0f}};
  EXPECT_EQ(f.call_ref("GetColumnPos", column), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(column[3]).value, 0.0f);
  // The references are set in order: one before a wrong argument is set.
  column = {S("not looked at"), cell::RefFloat{-1, 0, 5.0f}, I(3), cell::RefFloat{-1, 0, 7.0f}};
  EXPECT_EQ(f.call_ref("GetColumnPos", column), "VM error: expected ref float HLL arg, got Int(3)");
  EXPECT_EQ(std::get<cell::RefFloat>(column[1]).value, 0.0f);
  EXPECT_EQ(std::get<cell::RefFloat>(column[3]).value, 7.0f);
}

TEST(MonsterInfo, ArgumentErrors) {
  MonsterFixture f;
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
    std::string error;
  };
  const Case cases[] = {
      {"Load", {}, "VM error: MonsterInfo.Load: expected at least 1 arguments, got 0"},
      {"GetViewName", {I(0)}, "VM error: MonsterInfo.GetViewName: expected at least 2 arguments, got 1"},
      {"GetMotionName", {I(0), I(0)}, "VM error: MonsterInfo.GetMotionName: expected at least 3 arguments, got 2"},
      {"GetColumnPos", {I(0), I(0), I(0)}, "VM error: MonsterInfo.GetColumnPos: expected at least 4 arguments, got 3"},
      {"GetColumnPos", {I(0), I(0), I(0), I(0)}, "VM error: expected ref float HLL arg, got Int(0)"},
      {"GetMotionName", {I(0), I(0), I(0)}, "VM error: expected ref string HLL arg, got Int(0)"},
      {"GetPosX", {}, "VM error: missing HLL argument 0"},
      {"GetShadowOffsetY", {}, "VM error: missing HLL argument 0"},
      {"GetMotionType", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"GetScale", {S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"GetSpecular", {S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      // Both numbers are read before a negative one answers.
      {"GetMotionType", {I(-1), S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"Load", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.fn, c.args), c.error) << c.fn;
}

}  // namespace monster_info_test
}  // namespace data_lib_test
