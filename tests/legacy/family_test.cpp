// The family's 24 records: their order, every library's names and how each is
// registered (with a body, known without one, or a stub), and the hooks.
#include <algorithm>
#include <set>
#include <sstream>

#include "hll/registry.h"
#include "legacy_fixture.h"
#include "testing/library_calls.h"

namespace legacy_test {
namespace family_test {

// One library as transcribed from its function table. In `names`, a plain
// name has a body; "~" marks a known name without one, "!" a no-op stub,
// "?" a warning stub and "#" a warning stub that answers Int 0.
struct Expected {
  const char* library;
  // Names are separated by blanks, and a marker is only read as the first character of a name, so
  // "~GetAdd" is the name GetAdd known without a body, while "AddNum" is taken whole.
  const char* names;
  // Both flags default to false, so a row without hooks leaves them out. The values go by
  // position, so a row that only expects the end hook still has to write false first, as vmAnime
  // does. vmFile is the one row that expects both.
  bool module_init = false;
  bool module_fini = false;
};

// Row order matters: the i-th row is compared with the i-th record. The pieces of a long row are
// joined by the compiler with nothing between them, so each piece but the last must end in a
// blank, or two names would merge into one.
const Expected kLibraries[] = {
    {"vmAnime", "New Release EnumHandle Open Close SetInterval SetPos SetWave Draw", false, true},
    {"vmArray",
     "~GetAdd ~GetSub ~GetMul ~GetDiv ~GetAnd ~GetOr ~GetXor ~MinNum ~MaxNum ~MinArray ~MaxArray ~AndEquNum ~AndNotNum "
     "~AndLowNum ~AndHighNum ~AndRangeNum AddNum SubNum MulNum DivNum AndNum OrNum XorNum AddArray SubArray MulArray "
     "DivArray AndArray OrArray XorArray EnumEquNum EnumNotNum EnumLowNum EnumHighNum EnumRangeNum ChangeEquNum "
     "ChangeNotNum ChangeLowNum ChangeHighNum ChangeRangeNum GrepEquNum GrepNotNum GrepLowNum GrepHighNum GrepRangeNum "
     "GrepLowOrder GrepHighOrder SetEquNum SetNotNum SetLowNum SetHighNum SetRangeNum OrEquNum OrNotNum OrLowNum "
     "OrHighNum OrRangeNum AroundRect AroundHexa PaintRect PaintHexa CopyRectToRect CopyHexaToHexa ConvertRectSide"},
    {"vmCG", "!New ~Release ~EnumHandle ?SetType Exist Load Unload Trans"},
    {"vmChrLoader", "Init Exist GetID GetStatus GetMemory !ReleaseMemory GetMsg GetName MemoryToSurface"},
    {"vmCursor", "!Init ~SetShow ~GetShow SetPos GetPos"},
    {"vmFendryGaiden", "!Init GrepEnemyIndex PutFullMap"},
    {"vmData",
     "!SetType ~ReadArrayFloat ~ReadArrayStruct New Release EnumHandle Exist Load Unload ReadArrayChar "
     "ReadArrayShort ReadArrayInt ReadArrayString SeekChar SeekShort SeekInt SeekFloat SeekString"},
    {"vmDialog", "!Init ~InputNum ~InputString ~SelectNum ~SelectString ~InputOpenFile ~InputSaveFile MsgBox"},
    {"vmDrawGauge", "New Release EnumHandle Open Close GetSurface Draw", false, true},
    {"vmDrawMsg", "New Release EnumHandle Open Close GetNumofSurface GetSurface AddMsg Draw RenewalRect", false, true},
    {"vmDrawNumber", "New Release EnumHandle Open Close GetSurface Draw SetSign", false, true},
    {"vmFile",
     "~ReadArrayShort ~ReadGlobal ~WriteArrayShort ~WriteGlobal ~SeekString ~SizeChar ~SizeShort ~SizeInt ~SizeFloat "
     "~SizeString ~Copy ~GetTime EnumHandle Open Close Encode Decode ReadArrayChar ReadArrayInt ReadArrayFloat "
     "ReadArrayString ReadArrayStruct ReadStruct WriteArrayChar WriteArrayInt WriteArrayFloat WriteArrayString "
     "WriteArrayStruct WriteStruct SeekChar SeekShort SeekInt SeekFloat Delete Find MakeDirectory", true, true},
    {"vmGraph",
     "!Init ?SetClickCancel ~SetUseCPUEx ~CopyBright ~Blend ~BlendSrcBright ~BlendAlphaMapSrcOnly ~BlendAlphaMapColor "
     "~BlendAlphaMapColorAlpha ~BlendAlphaMapAlpha ~BlendAlphaMapBright ~BlendAlphaMapAlphaSrcBright "
     "~BlendUseAMapColor ~BlendMultiply ~BlendScreenAlpha ~SaturDP_DPxSA ~ScreenDA_DAxSA ~BrightDestOnly "
     "~CopyTextureWrap ~CopyTextureWrapAlpha ~CopyStretchBlend ~CopyStretchBlendAlphaMap ~GetMainWidth ~GetMainHeight "
     "~GetMainBpp Copy CopyPixelMap CopyAlphaMap CopySprite BlendAddSatur BlendAlphaMap BlendScreen Fill "
     "FillPixelMap FillAlphaMap FillAlphaColor AddDA_DAxSA SubDA_DAxSA CopyStretch EffectCopy "
     "GetMainSurface Update"},
    {"vmGraphQuake", "?SetMode ?SetAmpX ?SetAmpY ~SetAmp ~SetCycle ~GetMode ~GetAmp ~GetAmpX ~GetAmpY ~GetCycle"},
    {"vmKey", "~ClearBuffer Init EnumHandle Open Close Set Get GetWheelCount", false, true},
    {"vmMapLoader",
     "!Init Exist New Release GetWidth GetHeight GetBaseCG GetNumofBaseCG IsMove GetFigure GetItemNum "
     "GetGoldNum GetTurnNum GetLevel GetID"},
    {"vmMsgLog", "Init EnumHandle Open Close Set Get MsgNumToString", false, true},
    {"vmMusic", "~SetLoop ~GetLoop ~StopFade ~IsFade ~GetPos ~GetLength Init Prepare Play Stop IsPlay Fade"},
    {"vmSound",
     "!Init !SetType ~Enable ~Stop ~Wait ~Fade ~StopFade ~IsFade ~ReverseLR Load LoadMemory Unload Play RingPlay "
     "IsPlay"},
    {"vmSprite",
     "~SetSurface ~FindSprite ~GetRenewal New Release EnumHandle Open Reopen Close SetLayer SetPos SetCurrent "
     "SetCurrentArray1 SetCurrentArray2 SetShow SetShowArray1 SetShowArray2 SetRenewal SetFind SetID SetAnime "
     "ResetAnime SetChildSurface ResetChildSurface Draw DrawEffect AddRect FindPos GetSurface GetType "
     "GetWidth GetHeight GetLayer GetX GetY GetCurrent GetShow GetFind GetID",
     false, true},
    {"vmString",
     "~FloatToString ~FloatToStringA ~StringToFloat ~CutTag ~TransLower ~TransUpper ~Convert GetLength GetLengthA "
     "IntToString IntToStringA IntToStringEx IntToStringExA StringToInt GetString"},
    {"vmSurface",
     "~GetBpp New Release EnumHandle Create CreatePixelMap CreateAlphaMap Delete GetWidth GetHeight "
     "ExistPixel ExistAlpha",
     false, true},
    {"vmSystem", "!Init #AddURLMenu CurrentTime Reset Shutdown OpenWeb"},
    {"vmTimer", "Init EnumHandle Open Close Set Get Wait Pass", false, true},
};

// Extraction by >> skips any run of blanks, so no word is ever empty and a caller may read w[0] of
// each. An empty row gives an empty vector.
std::vector<std::string> split(const char* s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(LegacyFamily, TwentyFourRecordsInOrder) {
  LegacyFixture f;
  // This must stop the test on a mismatch, because the loop below uses an index of f.libs on the
  // table and would read past its end if there were more records than rows.
  ASSERT_EQ(f.libs.size(), std::size(kLibraries));
  for (std::size_t i = 0; i < f.libs.size(); ++i) EXPECT_EQ(f.libs[i].name, kLibraries[i].library) << i;
  // The registry's family slot puts them after every other family.
  const auto all = hll::registry::collect_hll_libraries(f.state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        libs::legacy::build_legacy_vm_libraries);
  // The size is unsigned: with fewer than 24 records the subtraction below would wrap around to a
  // huge index, so the test ends here instead.
  ASSERT_GE(all.size(), 24u);
  // Checking the two ends is enough, as the loop above has already settled the order between them.
  // With 30 records in all, vmAnime would have to stand at index 6 and vmTimer at index 29.
  EXPECT_EQ(all[all.size() - 24].name, "vmAnime");
  EXPECT_EQ(all.back().name, "vmTimer");
}

TEST(LegacyFamily, EveryNameWithItsKind) {
  LegacyFixture f;
  for (const Expected& e : kLibraries) {
    // Names such as Init and Open occur in several libraries, so a failure that shows the function
    // name alone would not say which record is wrong.
    SCOPED_TRACE(e.library);
    const HllLibrary& lib = f.lib(e.library);
    // Sets on both sides make the comparison independent of the order of names within a row.
    std::set<std::string> expected;
    for (const std::string& w : split(e.names)) {
      const bool marked = std::string("~!?#").find(w[0]) != std::string::npos;
      const std::string name = marked ? w.substr(1) : w;
      expected.insert(name);
      // The lookup by at() below needs the key to be there, so a missing name ends the test here
      // and is shown.
      ASSERT_TRUE(lib.functions.contains(name)) << name;
      const bool has_body = lib.functions.at(name) != nullptr;
      // Only "~" expects a null entry. The three stub marks stand for real functions, so
      // "?SetType" must be non-null just like "Load"; what tells the stubs apart is their answer
      // and their log lines, which StubsAnswerByTheirKind looks at.
      EXPECT_EQ(has_body, w[0] != '~') << name;
    }
    std::set<std::string> actual;
    for (const auto& [name, fn] : lib.functions) actual.insert(name);
    // The loop above proves that each listed name is registered. This equality adds the other
    // direction: a name registered but absent from the row fails here.
    EXPECT_EQ(actual, expected);
    EXPECT_FALSE(lib.pre_link);
    // Hooks are compared by presence only; none is run here.
    EXPECT_EQ(lib.module_init != nullptr, e.module_init);
    EXPECT_EQ(lib.module_fini != nullptr, e.module_fini);
  }
}

TEST(LegacyFamily, StubsAnswerByTheirKind) {
  LegacyFixture f;
  testing_support::LogCapture log;
  struct Row {
    const char* library;
    const char* name;
    std::string result;
    // An empty list is a claim too: a "!" stub must log nothing at all.
    std::vector<std::string> lines;
  };
  // A sample of each kind: five of the "!" stubs, three of the "?" stubs and the single "#" stub,
  // whose answer is Int(0) where the others give Void.
  const Row rows[] = {
      {"vmCG", "New", "Void", {}},
      {"vmCursor", "Init", "Void", {}},
      {"vmDialog", "Init", "Void", {}},
      {"vmSound", "Init", "Void", {}},
      {"vmChrLoader", "ReleaseMemory", "Void", {}},
      {"vmCG", "SetType", "Void", {"WARNING: Unimplemented HLL function: vmCG.SetType"}},
      {"vmGraph", "SetClickCancel", "Void", {"WARNING: Unimplemented HLL function: vmGraph.SetClickCancel"}},
      {"vmGraphQuake", "SetMode", "Void", {"WARNING: Unimplemented HLL function: vmGraphQuake.SetMode"}},
      {"vmSystem", "AddURLMenu", "Int(0)", {"WARNING: Unimplemented HLL function: vmSystem.AddURLMenu"}},
  };
  for (const Row& r : rows) {
    // The stubs are called without arguments, so one that tried to read an argument would show up
    // here.
    EXPECT_EQ(f.run(r.library, r.name), r.result) << r.name;
    // Taking the lines also empties the capture, so each row is compared with its own call's
    // output only. It has to follow the call above.
    EXPECT_EQ(log.take(), r.lines) << r.name;
  }
  // Every call of a warning stub warns again and changes nothing.
  f.run("vmGraphQuake", "SetMode");
  f.run("vmGraphQuake", "SetMode");
  // The last row's take left the capture empty, so exactly two lines belong to the two calls
  // above; a warning given only once per function would leave fewer.
  EXPECT_EQ(log.take().size(), 2u);
}

TEST(LegacyFamily, EachBuildHasFreshRecords) {
  LegacyFixture f;
  const auto again = libs::legacy::build_legacy_vm_libraries(f.state);
  // Guards the index 1 used below, which is vmArray.
  ASSERT_EQ(again.size(), 24u);
  // The entries are compared as pointers, not by what they do. The name must be one with a body: a
  // "~" name would be null in both builds and so compare equal.
  EXPECT_NE(again[1].functions.at("AddNum"), f.libs[1].functions.at("AddNum"));
}

// A game calls names the family knows without a body, declared with results
// and arguments of several kinds, twice: every call does nothing and answers
// the zero of its declared type (the reference comes back as it went), and
// the game goes on.
TEST(LegacyFamily, NamesWithoutBodyDoNothingWhenAGameCallsThem) {
  // CALLHLL takes the library's number and then the function's, both counted from 0 in order of
  // declaration, so "0 1" is vmString.StringToFloat. Six calls leave five values, since SetLoop is
  // Void: the empty string and four zeros. The closing REF then reads global n, whose 6 shows that
  // GetAmp left its reference alone.
  testing_support::expect_bodiless_calls_do_nothing(
      R"(.version 11
.global n Int 6
.library vmString
.hll FloatToString String f:Float
.hll StringToFloat Float s:String
.library vmSurface
.hll GetBpp Int s:Int
.library vmCursor
.hll GetShow Bool
.library vmMusic
.hll SetLoop Void ch:Int loop:Bool
.library vmGraphQuake
.hll GetAmp Int out:RefInt)",
      "PUSH 1.25\nCALLHLL 0 0 -1\nS_PUSH \"2.5\"\nCALLHLL 0 1 -1\nPUSH 1048576\nCALLHLL 1 0 -1\nCALLHLL 2 0 -1\n"
      "PUSH 1\nPUSH 1\nCALLHLL 3 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 4 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF",
      libs::legacy::build_legacy_vm_libraries(testing_support::headless_shared(32, 24)),
      {"''", "0", "0", "0", "0", "6"},
      {"vmString.FloatToString", "vmString.StringToFloat", "vmSurface.GetBpp", "vmCursor.GetShow", "vmMusic.SetLoop",
       "vmGraphQuake.GetAmp"});
}

}  // namespace family_test
}  // namespace legacy_test
