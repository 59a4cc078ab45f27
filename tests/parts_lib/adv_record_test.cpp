// The PlimskSpriteEngine, VarduADVEngine, VarduADVLogList and NimshoLogViewer
// records against their tables, typed by hand: every name with how it is
// registered, the hooks, the stubs' answers and warnings, and the family's
// order of records.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "adv_fixture.h"
#include "libs/parts/parts_lib.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace adv_record_test {

// Tables map each function name to one of these kinds, and the tests compare them with the
// registered records. None marks a name that is registered with a null function; every other kind
// needs a function behind the name. The table test sees only that split, so Warn, WarnTrue, NoOp
// and ConstTrue are told apart by the rows of StubsAnswerAndWarnAsTheTablesSay, which call the
// functions and read the log. A changed stub therefore needs its kind here and its row there
// changed together.
enum class Kind { Body, None, Warn, WarnTrue, NoOp, ConstTrue };

// Splits on any whitespace, so runs of spaces count as one and an empty text gives no words. The
// name lists are adjacent string literals that the compiler joins, so each piece except the last
// must end in a space; without it the last name of one piece and the first of the next become a
// single word.
std::vector<std::string> words_of(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A name put twice keeps one entry with the later kind and raises no error here. The size check in
// EachRecordHoldsExactlyTheNamesOfItsTable is what exposes such a repeat.
void put(std::map<std::string, Kind>& m, std::string_view names, Kind kind) {
  for (const std::string& n : words_of(names)) m[n] = kind;
}

// The eighteen shared functions.
constexpr std::string_view kAdvSet =
    "ADVSceneKeeper_AddADVScene ADVSceneKeeper_GetNumofADVScene ADVSceneKeeper_GetADVScene ADVSceneKeeper_Clear "
    "ADVSceneKeeper_Save ADVSceneKeeper_Load ADVLogList_Clear ADVLogList_AddText ADVLogList_AddNewLine "
    "ADVLogList_AddNewPage ADVLogList_AddVoice ADVLogList_SetEnable ADVLogList_IsEnable ADVLogList_GetNumofADVLog "
    "ADVLogList_GetNumofADVLogText ADVLogList_GetADVLogText ADVLogList_Save ADVLogList_Load";

std::map<std::string, Kind> plimsk_table() {
  std::map<std::string, Kind> m;
  // These names exist in the record but have no function. GetDigitalStickStatus belongs here,
  // while Joypad_GetDigitalStickStatus is a different name that has a body; likewise GAME_MSG_Get
  // and StringPopFront are two names, not one.
  put(m,
      "Error SP_TextBackSpace GAME_MSG_Get StringPopFront Joypad_GetNumof CSV_Load CSV_Save CSV_SaveAs "
      "CSV_CountLines CSV_CountColumns CSV_Get CSV_Set CSV_GetInt CSV_SetInt CSV_Realloc Sound_GetGroupNum "
      "Sound_PrepareFromFile CG_RotateRGB Debug_Pause Debug_GetFuncStack SP_CreateCopy GetDigitalStickStatus "
      "FFT_rdft FFT_hanning_window Music_AnalyzeSampleData Key_ClearFlagOne VIEW_SetMode VIEW_GetMode "
      "DX_GetUsePower2Texture DX_SetUsePower2Texture Debug_GetCurrentAllocatedMemorySize "
      "Debug_GetMaxAllocatedMemorySize Debug_GetFillRate",
      Kind::None);
  put(m,
      "SetVolumeMixerMasterGroupNum SetVolumeMixerSEGroupNum SetVolumeMixerBGMGroupNum VIEW_SetOffsetPos "
      "MultiSprite_Rebuild",
      Kind::Warn);
  // Logs the same warning as the row above but answers Bool(true) where those answer Void, hence a
  // kind of its own.
  put(m, "MultiSprite_SetParentMessageFrameNum", Kind::WarnTrue);
  put(m, "JoypadQuake_Set", Kind::NoOp);
  // Its answer is fixed, yet it counts as a body because it checks its argument and writes a
  // string back through it.
  put(m, "MUSIC_ReloadParam", Kind::Body);
  // Screen and frame, numbered sprites, sprite text, text sprites, values, input.
  put(m,
      "Init SetWP_Color GetScreenWidth GetScreenHeight GetMainSurfaceNumber Update FPS_SetShow FPS_GetShow FPS_Get "
      "KeepPreviousView_SetMode KeepPreviousView_GetMode GAME_MSG_GetNumof "
      "SP_GetUnuseNum SP_Count SP_Enum SP_GetMaxZ SP_SetCG SP_SetCGFromFile SP_SaveCG SP_Create SP_CreatePixelOnly "
      "SP_CreateCustom SP_Delete SP_DeleteAll SP_SetPos SP_SetX SP_SetY SP_SetZ SP_SetBlendRate SP_SetShow "
      "SP_SetDrawMethod SP_GetDrawMethod SP_IsUsing SP_ExistAlpha SP_GetPosX SP_GetPosY SP_GetWidth SP_GetHeight "
      "SP_GetZ SP_GetBlendRate SP_GetShow SP_IsPtIn SP_IsPtInRect SP_GetAMapValue SP_GetPixelValue SP_SetBrightness "
      "SP_GetBrightness "
      "SP_SetTextHome SP_SetTextLineSpace SP_SetTextCharSpace SP_SetTextPos SP_TextDraw SP_TextClear SP_TextHome "
      "SP_TextNewLine SP_TextCopy SP_GetTextHomeX SP_GetTextHomeY SP_GetTextCharSpace SP_GetTextPosX SP_GetTextPosY "
      "SP_GetTextLineSpace "
      "SP_SetTextSprite SP_SetTextSpriteType SP_SetTextSpriteSize SP_SetTextSpriteColor SP_SetTextSpriteBoldWeight "
      "SP_SetTextSpriteEdgeWeight SP_SetTextSpriteEdgeColor SP_SetDashTextSprite "
      "IntToZenkaku IntToHankaku Timer_Get System_GetDate System_GetTime "
      "Mouse_GetPos Mouse_SetPos Mouse_ClearWheel Mouse_GetWheel Joypad_ClearKeyDownFlag Joypad_IsKeyDown "
      "Joypad_GetAnalogStickStatus Joypad_GetDigitalStickStatus Key_ClearFlag Key_ClearFlagNoCtrl "
      "Key_IsDown KEY_GetState",
      Kind::Body);
  // CG queries, music, sound, transitions.
  put(m,
      "CG_IsExist CG_GetMetrics CG_BlendAMapBin "
      "Music_IsExist Music_Prepare Music_Unprepare Music_Play Music_Stop Music_IsPlay Music_SetLoopCount "
      "Music_GetLoopCount Music_SetLoopStartPos Music_SetLoopEndPos Music_Fade Music_StopFade Music_IsFade "
      "Music_Pause Music_Restart Music_IsPause Music_GetPos Music_GetLength Music_GetSamplePos Music_GetSampleLength "
      "Music_Seek "
      "Sound_IsExist Sound_GetUnuseChannel Sound_Prepare Sound_Unprepare Sound_Play Sound_Stop Sound_IsPlay "
      "Sound_SetLoopCount Sound_GetLoopCount Sound_Fade Sound_StopFade Sound_IsFade Sound_GetPos Sound_GetLength "
      "Sound_ReverseLR Sound_GetVolume Sound_GetTimeLength Sound_GetGroupNumFromDataNum "
      "TRANS_Begin TRANS_Update TRANS_End",
      Kind::Body);
  // Multi-sprites, character sprites, system settings, the voice query.
  put(m,
      "MultiSprite_SetCG MultiSprite_SetPos MultiSprite_SetDefaultPos MultiSprite_SetZ MultiSprite_SetAlpha "
      "MultiSprite_SetTransitionInfo MultiSprite_SetLinkedMessageFrame MultiSprite_SetOriginPosMode "
      "MultiSprite_SetText MultiSprite_SetCharSpace MultiSprite_CharSpriteProperty_SetType "
      "MultiSprite_CharSpriteProperty_SetSize MultiSprite_CharSpriteProperty_SetColor "
      "MultiSprite_CharSpriteProperty_SetBoldWeight MultiSprite_CharSpriteProperty_SetEdgeWeight "
      "MultiSprite_CharSpriteProperty_SetEdgeColor MultiSprite_GetTransitionInfo MultiSprite_GetCG "
      "MultiSprite_GetPos MultiSprite_GetAlpha MultiSprite_ResetDefaultPos MultiSprite_ResetAllDefaultPos "
      "MultiSprite_ResetAllCG MultiSprite_SetAllShowMessageFrame MultiSprite_BeginMove "
      "MultiSprite_BeginMoveWithAlpha MultiSprite_GetMaxMoveTotalTime MultiSprite_SetAllMoveCurrentTime "
      "MultiSprite_EndAllMove MultiSprite_UpdateView MultiSprite_Encode MultiSprite_Decode "
      "CharSpriteManager_CreateHandle CharSpriteManager_ReleaseHandle CharSpriteManager_Clear "
      "CharSpriteManager_Rebuild CharSpriteManager_Save CharSpriteManager_Load CharSprite_Release CharSprite_SetChar "
      "CharSprite_SetPos CharSprite_SetZ CharSprite_SetAlphaRate CharSprite_SetShow CharSprite_GetChar "
      "CharSprite_GetAlphaRate "
      "SYSTEM_IsResetOnce SYSTEM_SetConfigOverFrameRateSleep SYSTEM_GetConfigOverFrameRateSleep "
      "SYSTEM_SetConfigSleepByInactiveWindow SYSTEM_GetConfigSleepByInactiveWindow SYSTEM_SetReadMessageSkipping "
      "SYSTEM_GetReadMessageSkipping SYSTEM_SetConfigFrameSkipWhileMessageSkip "
      "SYSTEM_GetConfigFrameSkipWhileMessageSkip SYSTEM_SetInvalidateFrameSkipWhileMessageSkip "
      "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip ADVLogList_GetADVLogVoice",
      Kind::Body);
  // ADVLogList_GetADVLogVoice is not among the eighteen, so the list just above names it
  // separately.
  put(m, kAdvSet, Kind::Body);
  return m;
}

std::map<std::string, Kind> vardu_table() {
  std::map<std::string, Kind> m;
  put(m, kAdvSet, Kind::Body);
  // The eighteen shared names and these two make the 20 that the size check expects.
  // PlimskSpriteEngine has only the second of the two.
  put(m, "ADVLogList_GetNumofADVLogVoice ADVLogList_GetADVLogVoice", Kind::Body);
  return m;
}

// The names carry no ADVLogList_ prefix here, so kAdvSet can't be reused even where the functions
// correspond. GetADVLogVoiceFilter appears in this table alone.
std::map<std::string, Kind> log_list_table() {
  std::map<std::string, Kind> m;
  put(m,
      "Clear AddText AddNewLine AddNewPage AddVoice SetEnable IsEnable GetNumofADVLog GetNumofADVLogText "
      "GetADVLogText GetNumofADVLogVoice GetADVLogVoice GetADVLogVoiceFilter Save Load",
      Kind::Body);
  return m;
}

std::map<std::string, Kind> nimsho_table() {
  std::map<std::string, Kind> m;
  put(m, "OpenViewer CloseViewer IsOpenedViewer AddText", Kind::Body);
  put(m, "SetWindowTitleName", Kind::Warn);
  put(m, "ClearText", Kind::ConstTrue);
  put(m, "SetSaveFolderName", Kind::NoOp);
  return m;
}

// Reduces a table to its names in sorted order, so that it can be compared with a record whatever
// order either was filled in.
std::set<std::string> keys(const std::map<std::string, Kind>& m) {
  std::set<std::string> out;
  for (const auto& [k, v] : m) out.insert(k);
  return out;
}
// Takes names whose function is null as well, which is why the kinds need a check of their own
// after the names match.
std::set<std::string> keys(const vm::HllLibrary& lib) {
  std::set<std::string> out;
  for (const auto& [k, v] : lib.functions) out.insert(k);
  return out;
}

TEST(AdvRecords, EachRecordHoldsExactlyTheNamesOfItsTable) {
  AdvFixture f;
  const struct {
    const char* lib;
    std::map<std::string, Kind> table;
    // The count is typed by hand, apart from the names, as a second check on the table itself. For
    // NimshoLogViewer it is 4 + 1 + 1 + 1 = 7; a name listed twice, or two names run together by a
    // lost space, would give 6.
    std::size_t size;
  } records[] = {{"PlimskSpriteEngine", plimsk_table(), 249},
                 {"VarduADVEngine", vardu_table(), 20},
                 {"VarduADVLogList", log_list_table(), 15},
                 {"NimshoLogViewer", nimsho_table(), 7}};
  for (const auto& r : records) {
    EXPECT_EQ(r.table.size(), r.size) << r.lib << ": the typed table";
    const vm::HllLibrary& lib = f.libs.at(r.lib);
    // Equality of the sets fails both for a registered name the table lacks and for a table name
    // that isn't registered.
    EXPECT_EQ(keys(lib), keys(r.table)) << r.lib;
    for (const auto& [name, kind] : r.table) {
      // A missing name has already failed the comparison above; skipping it keeps the at() below
      // from throwing, so the remaining names are still checked.
      if (!lib.functions.count(name)) continue;
      // Compares two truth values, so it works in both directions: CSV_Load must be null (true and
      // true), and Init must not be (false and false).
      EXPECT_EQ(lib.functions.at(name) == nullptr, kind == Kind::None) << r.lib << "." << name;
    }
  }
  // Names that are easy to get wrong.
  const vm::HllLibrary& plimsk = f.libs.at("PlimskSpriteEngine");
  // The two halves are registered as separate names, so the joined spelling must be absent.
  EXPECT_EQ(plimsk.functions.count("GAME_MSG_GetStringPopFront"), 0u);
  EXPECT_EQ(plimsk.functions.count("ADVLogList_GetNumofADVLogVoice"), 0u);
  EXPECT_NE(plimsk.functions.at("Joypad_GetAnalogStickStatus"), nullptr);
}

TEST(AdvRecords, HooksSitWhereTheTablesPutThem) {
  AdvFixture f;
  const struct {
    const char* lib;
    // Each flag says whether that hook is set. Only presence is compared; the loop calls none of
    // them.
    bool pre_link, module_init, module_fini;
  } cases[] = {{"PlimskSpriteEngine", false, false, true},
               {"VarduADVEngine", true, false, true},
               {"VarduADVLogList", false, false, false},
               {"NimshoLogViewer", false, false, false}};
  for (const auto& c : cases) {
    const vm::HllLibrary& lib = f.libs.at(c.lib);
    EXPECT_EQ(lib.pre_link != nullptr, c.pre_link) << c.lib;
    EXPECT_EQ(lib.module_init != nullptr, c.module_init) << c.lib;
    EXPECT_EQ(lib.module_fini != nullptr, c.module_fini) << c.lib;
  }
}

TEST(AdvRecords, StubsAnswerAndWarnAsTheTablesSay) {
  AdvFixture f;
  const struct {
    const char* lib;
    const char* name;
    const char* answer;
    // True asks for exactly one warning line naming this function, false for none. Other log lines
    // don't affect the result.
    bool warns;
  } cases[] = {
      {"PlimskSpriteEngine", "MultiSprite_SetParentMessageFrameNum", "Bool(true)", true},
      {"PlimskSpriteEngine", "SetVolumeMixerMasterGroupNum", "Void", true},
      {"PlimskSpriteEngine", "SetVolumeMixerSEGroupNum", "Void", true},
      {"PlimskSpriteEngine", "SetVolumeMixerBGMGroupNum", "Void", true},
      {"PlimskSpriteEngine", "VIEW_SetOffsetPos", "Void", true},
      {"PlimskSpriteEngine", "MultiSprite_Rebuild", "Void", true},
      {"PlimskSpriteEngine", "JoypadQuake_Set", "Void", false},
      {"PlimskSpriteEngine", "GetMainSurfaceNumber", "Int(-1)", false},
      {"PlimskSpriteEngine", "SYSTEM_IsResetOnce", "Int(0)", false},
      {"NimshoLogViewer", "SetWindowTitleName", "Void", true},
      {"NimshoLogViewer", "ClearText", "Bool(true)", false},
      {"NimshoLogViewer", "SetSaveFolderName", "Void", false},
  };
  for (const auto& c : cases) {
    // A new capture for each row, opened before the call, keeps one row's warning out of the next
    // row's count.
    testing_support::LogCapture log;
    // The calls pass no arguments, so these rows show what each name answers to an empty list.
    EXPECT_EQ(f.show(c.lib, c.name), c.answer) << c.lib << "." << c.name;
    const auto lines = log.take();
    const std::string warning = std::string("WARNING: Unimplemented HLL function: ") + c.lib + "." + c.name;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), c.warns ? 1 : 0) << c.lib << "." << c.name;
  }
  // MUSIC_ReloadParam is the core family's fixed answer, shared with
  // ZorvathSpriteEngine: it reports success in its string and answers 0.
  std::vector<vm::HllValue> out{vm::cell::RefString{-1, core::VexlonString::from_raw("x")}};
  // The call writes into the vector it is given: the "x" put there beforehand must be replaced,
  // which the next check reads back from the same cell.
  EXPECT_EQ(testing_support::show(f.call_with("PlimskSpriteEngine", "MUSIC_ReloadParam", out)), "Int(0)");
  EXPECT_EQ(std::get<vm::cell::RefString>(out[0]).value.view(), "Music Reload ok.");
  // An empty list is refused by count, with the library and function named in the error; one
  // argument of the wrong kind passes the count and is refused by the accessor's text, which names
  // neither.
  EXPECT_EQ(f.show("PlimskSpriteEngine", "MUSIC_ReloadParam"),
            "VM error: PlimskSpriteEngine.MUSIC_ReloadParam: expected at least 1 arguments, got 0");
  EXPECT_EQ(f.show("PlimskSpriteEngine", "MUSIC_ReloadParam", {vm::cell::Int{1}}),
            "VM error: expected ref string HLL arg, got Int(1)");
}

// A name known without a body stops the run with the framework's error, as
// the PartsEngine record's do, rather than doing nothing.
TEST(AdvRecords, ANameWithoutABodyStopsTheCall) {
  AdvFixture f;
  // A sample of the names of kind None, among them the stick function without the Joypad_ prefix.
  // Only the failure is checked, not its text.
  for (const char* name : {"CSV_Load", "GAME_MSG_Get", "GetDigitalStickStatus", "Debug_GetFillRate"}) {
    const auto r = f.call("PlimskSpriteEngine", name);
    ASSERT_FALSE(r) << name;
  }
}

TEST(AdvRecords, TheFamilyListsItsRecordsInOrder) {
  // Registers the family directly, because the order of the returned list is what is tested and
  // the fixture's lookup by name wouldn't show it.
  const auto all = libs::parts_lib::register_parts_libraries(testing_support::headless_shared(8, 8));
  std::vector<std::string> names;
  for (const auto& lib : all) names.push_back(lib.name);
  // GUIEngine and TrelloqGUIEngine take their places before PlimskSpriteEngine
  // and VarduADVEngine when they are built.
  std::vector<std::string> mine;
  // Dropping the two GUI names lets the test hold with or without them; their own places are
  // therefore not checked.
  for (const std::string& n : names)
    if (n != "GUIEngine" && n != "TrelloqGUIEngine") mine.push_back(n);
  // The whole list is compared, so an additional record fails as surely as a missing or moved one.
  EXPECT_EQ(mine, (std::vector<std::string>{"PartsEngine", "PlimskSpriteEngine", "VarduADVEngine", "VarduADVLogList",
                                            "NimshoLogViewer"}));
}

}  // namespace adv_record_test
}  // namespace parts_lib_test
