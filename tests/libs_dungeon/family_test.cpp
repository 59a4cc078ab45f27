// The dungeon and field family's records: their order, every library's names
// and how each is registered, the shared set per view version, and what the
// stubs and the view-free DrawField functions answer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>
#include <sstream>

#include "dungeon/context.h"
#include "gfx/context.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "hll/registry.h"
#include "libs/dungeon/dungeon_lib.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"
#include "testing/log_capture.h"
#include "testing/vm_harness.h"

namespace family_test {

using namespace vm;
using testing_support::show;

// Names as transcribed from the function tables. A plain name has a body;
// "*" marks a name whose body the family does not give yet (known without
// one for now), "~" a known name without a body, "!" a no-op stub, "+" a
// stub answering Bool true, "0" one answering Int 0, "?" a warning stub, "-"
// a warning stub answering Bool false and "f" a query answering false after
// checking its one int argument.
const char* const kSharedAll =
    "Init Release SetDrawFlag LoadFromFile LoadTexture GetMapX GetMapY GetMapZ SetCamera IsInMap "
    "IsFloor IsStair IsStairN IsStairW IsStairS IsStairE IsWallN IsWallW IsWallS IsWallE IsDoorN "
    "IsDoorW IsDoorS IsDoorE IsEnter IsEnterN IsEnterW IsEnterS IsEnterE GetEvFloor GetEvWallN "
    "GetEvWallW GetEvWallS GetEvWallE GetEvFloor2 GetEvWallN2 GetEvWallW2 GetEvWallS2 GetEvWallE2 "
    "GetTexFloor GetTexCeiling GetTexWallN GetTexWallW GetTexWallS GetTexWallE GetTexDoorN GetTexDoorW "
    "GetTexDoorS GetTexDoorE SetEvFloor SetEvWallN SetEvWallW SetEvWallS SetEvWallE SetEvFloor2 "
    "SetEvWallN2 SetEvWallW2 SetEvWallS2 SetEvWallE2 SetEvRate SetEnter SetEnterN SetEnterW SetEnterS "
    "SetEnterE SetTexFloor SetTexCeiling SetTexWallN SetTexWallW SetTexWallS SetTexWallE SetTexDoorN "
    "SetTexDoorW SetTexDoorS SetTexDoorE DrawMap SetMapAllViewFlag SetDrawMapFloor DrawLMap SetMapCG "
    "SetDrawLMapFloor !SetDrawHalfFlag 0GetDrawHalfFlag SetWalked";
// The 34 names that the three dungeon views add to the 84 of kSharedAll, which gives the 118
// checked further down. DrawField leaves this list out and declares the names it shares with it in
// kDrawField, at times with another mark: BeginLoad has a body here and is bodiless there.
const char* const kSharedNotField =
    "BeginLoad fIsLoading IsSucceededLoading IsFloorFillTexture GetTexStair GetBattleBack SetDoorNAngle "
    "SetDoorWAngle SetDoorSAngle SetDoorEAngle SetDrawMapRadar SetWalkedAll CalcConquer !SetInterlaceMode "
    "+SetDirect3DMode !SaveDrawSettingFlag !GetDrawSettingFlag +IsDrawSettingFile !DeleteDrawSettingFile +IsSSEFlag "
    "!SetSSEFlag fIsPVSData GetTexSound !StopTimer !RestartTimer LoadWalkData SaveWalkData ~GetLoadingPercent "
    "~LoadEventTexture ~SetEvMag ~SetSkyTextureSet ~CalcNumofFloor ~CalcNumofWalk ~CalcNumofWalk2";
// The one name the field view adds to kSharedAll, so its shared set has 84 + 1 = 85 names. The
// dungeon views must not have it.
const char* const kSharedFieldOnly = "GetDrawFlag";

// Names on top of the 118 shared ones, so the DrawDungeon2 library has 122. The comparison is
// exact in both directions, so a name from here turning up in DrawDungeon or DrawDungeon14 would
// fail the test as well.
const char* const kDrawDungeon2 = "GetPlayerStartPos GetExitPos PaintStep GetMapStep";
// Six more names for DrawDungeon14, five with bodies and one warning stub. That stub answers Void,
// unlike the "-" stubs, which answer Bool false.
const char* const kDrawDungeon14 =
    "GetWalked SetRasterScroll SetRasterAmp ?SetLapFilter GetDrawMapObjectFlag SetDrawMapObjectFlag";
// DrawField's own names; a few replace the shared set's form of the name
// (SetInterlaceMode, SetDirect3DMode, SaveDrawSettingFlag, IsPVSData,
// GetTexSound, BeginLoad, the door angles and the Calc names are not in
// DrawField's shared set).
const char* const kDrawField =
    "SetDoorNLock GetDoorNLock SetDoorWLock GetDoorWLock SetDoorSLock GetDoorSLock SetDoorELock "
    "GetDoorELock CalcShadowMap SetPlayerPos !SetLooked -SetHideDrawMapFloor !SetInterlaceMode +SetDirect3DMode "
    "+GetDirect3DMode !SaveDrawSettingFlag SetPerspective SetDrawShadowMap fIsPVSData CosDeg SinDeg TanDeg Sqrt "
    "Atan2 GetCharaNumMax SetCharaSprite SetCharaPos SetCharaCG SetCharaCGInfo SetCharaShow !SetCenterOffsetY "
    "SetSphereTheta SetSphereColor GetSphereTheta GetSphereColor GetBackColor SetBackColor SetDrawObjFlag "
    "GetDrawObjFlag GetTexSound ~LoadEventTexture ~BeginLoad ~IsLoadEnd ~StopLoad ~GetLoadPercent "
    "~IsLoadSucceeded ~BeginLoadTexture ~IsLoadTextureEnd ~StopLoadTexture ~GetLoadTexturePercent "
    "~IsLoadTextureSucceeded ~UpdateTexture ~GetDoorNAngle ~GetDoorWAngle ~GetDoorSAngle ~GetDoorEAngle "
    "~SetDoorNAngle ~SetDoorWAngle ~SetDoorSAngle ~SetDoorEAngle ~SetEvMag ~SetTexStair ~SetShadowTexFloor "
    "~SetShadowTexCeiling ~SetShadowTexWallN ~SetShadowTexWallW ~SetShadowTexWallS ~SetShadowTexWallE "
    "~SetShadowTexDoorN ~SetShadowTexDoorW ~SetShadowTexDoorS ~SetShadowTexDoorE ~SetHideDrawMapWall "
    "~CalcNumofFloor ~CalcNumofWalk ~CalcNumofWalk2 ~TransPos2DToPos3DOnPlane ~TransPos3DToPos2D ~SetCharaZBias "
    "~SetBuilBoard ~GetPolyObj ~GetPolyObjMag ~GetPolyObjRotateH ~GetPolyObjRotateP ~GetPolyObjRotateB "
    "~GetPolyObjOffsetX ~GetPolyObjOffsetY ~GetPolyObjOffsetZ ~SetPolyObj ~SetPolyObjMag ~SetPolyObjRotateH "
    "~SetPolyObjRotateP ~SetPolyObjRotateB ~SetPolyObjOffsetX ~SetPolyObjOffsetY ~SetPolyObjOffsetZ "
    "~GetNumofTexSound";
// No word here carries a mark, so the record must hold a body for all nine.
const char* const kMapLoader = "Load Release IsExist LoadCG LoadUnitBackCG IsMove GetFigure GetLevel GetTurn";
// These 39 names are compared without any shared set, as this library is no view version. Two of
// the bodiless ones, File_GetTime and TestVMArray, are called from a game program in the last
// test.
const char* const kLumewind2 =
    "InitLumewind2 DungeonDataSave DungeonDataLoad DungeonDataExist DungeonDataToSaveData "
    "DungeonDataFromSaveData Field_SetSprite Field_GetDoors Field_UpdateDoorNamePlate "
    "Field_UpdateObjectNamePlate Field_QuerySelectedObjectPlate Field_QuerySelectedDoorPlate "
    "Field_UpdateEnemyPos Field_CheckObjectHit Field_UpdateObjectAnime Field_CalcY Field_CalcCamera "
    "Field_CheckLook Field_CalcMove Field_UpdatePlayersUnit Field_ClearPlayerMoveQueue JudgeHitWall "
    "AdjustMovePos Field_UpdateDoors AutoDungeonE_Create str_erase_found -Field_PickUpRoadShape SaveArray "
    "LoadArray SaveStringArray LoadStringArray File_Delete File_CreateDummy ~JudgeHitPointCircle "
    "~JudgeHitLineCircle ~TestVMArray ~SaveMapPicture ~ShellOpen ~File_GetTime";

// Cuts on runs of whitespace. The lists are adjacent string literals that the compiler joins, so a
// literal followed by another must end in a space: without it the last name of one line and the
// first of the next would become a single word. No empty word comes out, so the first character
// can be read by the helpers below.
std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Looks at the first character alone, so an unmarked name starting with a small f would be taken
// for a marked one and lose that letter. The plain names in the lists start with a capital, except
// str_erase_found, whose s is no mark. A new name starting with f needs another mark letter for
// the queries.
bool marked(const std::string& w) { return std::string("*~!+0?-f").find(w[0]) != std::string::npos; }
// The name as the library registers it: "fIsPVSData" gives "IsPVSData", and "Init" comes back
// unchanged.
std::string bare(const std::string& w) { return marked(w) ? w.substr(1) : w; }

// Name -> marked word; a later word for the same name replaces the earlier one.
std::map<std::string, std::string> words_of(std::initializer_list<std::string> lists) {
  // The key is the bare name and the value keeps the mark, since the test needs the first to look
  // the function up and the second to know whether a body is expected.
  std::map<std::string, std::string> out;
  for (const std::string& l : lists)
    for (const std::string& w : split(l)) out[bare(w)] = w;
  return out;
}

// What the tests below run on: one headless state, the eight libraries built over it, a machine
// and a recording host. Tests reach into the state directly to place views and grids, and then
// call the library functions, which see the same state.
struct Family {
  // Must stay declared before libs: members are initialised in declaration order, and building the
  // libraries takes this handle.
  hll::StateHandle state = testing_support::headless_shared(32, 24);
  std::vector<HllLibrary> libs = libs::dungeon::build_dungeon_libraries(state);
  std::unique_ptr<Vm> machine = std::move(*testing_support::make_empty_vm(14));
  testing_support::RecordingHost host;

  const HllLibrary& lib(std::string_view name) { return testing_support::library_named(libs, name); }
  // Calls a function by name and gives its result or error as text. The arguments are taken by
  // value, so whatever a function writes into a reference argument is lost on return; tests that
  // look at references keep their own vector and use call_library instead.
  std::string run(std::string_view library, const std::string& name, std::vector<HllValue> args = {}) {
    return show(testing_support::call_with_body(*machine, host, lib(library), library, name, args));
  }
};

TEST(DungeonFamily, RecordsInOrderAndInTheirFamilySlot) {
  Family f;
  // The positions matter to other code here: the test of fresh records picks DrawField by its
  // index 4.
  const char* const order[] = {"Lumewind2", "DrawDungeon", "DrawDungeon2", "DrawDungeon14",
                               "DrawField", "MapLoader",   "Q7MapSprite",  "Q7SquareSprite"};
  // Has to stop the test on a mismatch, since the loop below indexes order by the position in libs
  // and would run past its end with a ninth library.
  ASSERT_EQ(f.libs.size(), std::size(order));
  for (std::size_t i = 0; i < f.libs.size(); ++i) EXPECT_EQ(f.libs[i].name, order[i]) << i;
  // The registry's family slot puts them just before the legacy family.
  const auto all = hll::registry::collect_hll_libraries(f.state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, libs::dungeon::build_dungeon_libraries);
  // Guards the subtraction below: size() is unsigned, so with fewer than eight libraries size() -
  // 8 would wrap round to a huge index.
  ASSERT_GE(all.size(), 8u);
  // The first and last names are enough to place the block of eight at the end of the list, as the
  // order within it was checked above.
  EXPECT_EQ(all[all.size() - 8].name, "Lumewind2");
  EXPECT_EQ(all.back().name, "Q7SquareSprite");
}

TEST(DungeonFamily, EveryNameWithItsKind) {
  Family f;
  // Library name to its names, each with its marked word. The lists are joined the way the
  // libraries are put together: a shared set for the view version, then the library's own names.
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"DrawDungeon", words_of({kSharedAll, kSharedNotField})},
      {"DrawDungeon2", words_of({kSharedAll, kSharedNotField, kDrawDungeon2})},
      {"DrawDungeon14", words_of({kSharedAll, kSharedNotField, kDrawDungeon14})},
      {"DrawField", words_of({kSharedAll, kSharedFieldOnly, kDrawField})},
      {"MapLoader", words_of({kMapLoader})},
      {"Lumewind2", words_of({kLumewind2})},
      {"Q7MapSprite", words_of({"Create Delete Copy CreateMatrixPixel CopyMatrix"})},
      {"Q7SquareSprite", words_of({"Copy"})},
  };
  for (const auto& [library, words] : expected) {
    SCOPED_TRACE(library);
    const HllLibrary& lib = f.lib(library);
    std::set<std::string> names;
    for (const auto& [name, w] : words) {
      names.insert(name);
      // Must come before the lookup below, as at() throws for a name that is not in the map. Being
      // an ASSERT, it ends the whole test at the first absent name, the libraries still to come
      // included.
      ASSERT_TRUE(lib.functions.contains(name)) << name;
      // A name known without a body is a key with a null function, which is not the same as an
      // unknown name. So "~SetEvMag" must be present and null, while "!SetLooked" must be present
      // and not null, because a no-op stub is still a body.
      EXPECT_EQ(lib.functions.at(name) != nullptr, w[0] != '~' && w[0] != '*') << name;
    }
    std::set<std::string> actual;
    for (const auto& [name, fn] : lib.functions) actual.insert(name);
    // The loop above finds names that are absent; comparing the whole sets also finds names the
    // library has and the lists do not.
    EXPECT_EQ(actual, names);
    // The family registers no hooks, so linking a module, starting it and ending it run nothing of
    // these libraries.
    EXPECT_FALSE(lib.pre_link);
    EXPECT_FALSE(lib.module_init);
    EXPECT_FALSE(lib.module_fini);
  }
  // Fixed numbers beside the lists, because the maps above drop repeated words: a list and a
  // library changed in the same way would still agree with each other, but not with these counts.
  EXPECT_EQ(f.lib("DrawDungeon").functions.size(), 118u);
  EXPECT_EQ(f.lib("Lumewind2").functions.size(), 39u);
}

TEST(DungeonFamily, SharedSetPerVersion) {
  // One state serves the four versions, as the functions are registered here and not called.
  const hll::StateHandle state = testing_support::headless_shared(8, 8);
  // The counts of the shared set alone: 118 names for the dungeon views, 85
  // for the field view.
  const std::pair<libs::dungeon::DungeonVersion, std::size_t> rows[] = {
      {libs::dungeon::DungeonVersion::DrawDungeon1, 118},
      {libs::dungeon::DungeonVersion::DrawDungeon2, 118},
      {libs::dungeon::DungeonVersion::DrawDungeon14, 118},
      {libs::dungeon::DungeonVersion::DrawField, 85},
  };
  for (const auto& [version, count] : rows) {
    // A new record for each version. Registering into a shared one would pile the names up, and
    // the size would no longer be that of one version's set.
    HllLibrary lib = HllLibrary::create("L");
    libs::dungeon::add_dungeon_functions(lib, state, version);
    EXPECT_EQ(lib.functions.size(), count) << static_cast<int>(version);
    const bool field = version == libs::dungeon::DungeonVersion::DrawField;
    EXPECT_EQ(lib.functions.contains("GetDrawFlag"), field);
    // These have to be tested on the shared set alone: the finished DrawField library does contain
    // BeginLoad and SetDoorNAngle, through its own list. CalcNumofWalk2 counts although it has no
    // body, since contains looks at the key.
    for (const char* n : {"BeginLoad", "IsLoading", "IsSucceededLoading", "IsFloorFillTexture", "GetTexStair",
                          "GetBattleBack", "SetDoorNAngle", "SetDrawMapRadar", "SetWalkedAll", "CalcNumofWalk2"})
      EXPECT_EQ(lib.functions.contains(n), !field) << n;
    // A sample of kSharedAll, with a stub among it, that must be there for the four versions.
    for (const char* n : {"Init", "SetDrawFlag", "IsFloor", "SetTexDoorE", "SetWalked", "GetDrawHalfFlag"})
      EXPECT_TRUE(lib.functions.contains(n)) << n;
  }
}

TEST(DungeonFamily, StubsAnswerByTheirKind) {
  Family f;
  // Opened before the first call, so that the warnings of the stubs are caught from the first row
  // on.
  testing_support::LogCapture log;
  const auto S = [](const char* s) { return cell::String{-1, core::VexlonString::from_raw(s)}; };
  // One call with its shown result and the log lines it must leave. An empty list is a check too:
  // the call has to be silent.
  struct Row {
    const char* library;
    const char* name;
    std::vector<HllValue> args;
    std::string result;
    std::vector<std::string> lines;
  };
  // The plain stubs don't look at their arguments: IsSSEFlag and SetLooked are called with none,
  // StopTimer with a string. The mark decides the answer and not the name, so GetDrawSettingFlag,
  // a no-op, answers Void although it is named like a getter.
  const Row rows[] = {
      {"DrawDungeon", "SetDrawHalfFlag", {cell::Int{1}}, "Void", {}},
      {"DrawDungeon", "GetDrawHalfFlag", {}, "Int(0)", {}},
      {"DrawDungeon", "SetSSEFlag", {cell::Int{0}}, "Void", {}},
      {"DrawDungeon", "IsSSEFlag", {}, "Bool(true)", {}},
      {"DrawDungeon", "GetDrawSettingFlag", {}, "Void", {}},
      {"DrawDungeon", "IsDrawSettingFile", {}, "Bool(true)", {}},
      {"DrawDungeon2", "SetDirect3DMode", {}, "Bool(true)", {}},
      {"DrawDungeon14", "StopTimer", {S("x")}, "Void", {}},
      // The fixed-false queries want one int, of a view or not.
      {"DrawDungeon", "IsLoading", {cell::Int{7}}, "Bool(false)", {}},
      {"DrawDungeon", "IsLoading", {}, "VM error: missing HLL argument 0", {}},
      {"DrawDungeon", "IsPVSData", {cell::Int{-1}}, "Bool(false)", {}},
      {"DrawField", "IsPVSData", {}, "VM error: missing HLL argument 0", {}},
      {"DrawField", "SetLooked", {}, "Void", {}},
      {"DrawField", "GetDirect3DMode", {}, "Bool(true)", {}},
      {"DrawField", "SetCenterOffsetY", {cell::Float{2}}, "Void", {}},
      {"DrawField",
       "SetHideDrawMapFloor",
       {},
       "Bool(false)",
       {"WARNING: Unimplemented HLL function: DrawField.SetHideDrawMapFloor"}},
      {"DrawDungeon14",
       "SetLapFilter",
       {},
       "Void",
       {"WARNING: Unimplemented HLL function: DrawDungeon14.SetLapFilter"}},
      {"Lumewind2",
       "Field_PickUpRoadShape",
       {},
       "Bool(false)",
       {"WARNING: Unimplemented HLL function: Lumewind2.Field_PickUpRoadShape"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(f.run(r.library, r.name, r.args), r.result) << r.library << "." << r.name;
    // Read after each call, so that a warning is matched with the row that caused it. The last two
    // rows expect one line each, which holds only because the lines of the row before were taken
    // out.
    EXPECT_EQ(log.take(), r.lines) << r.name;
  }
  // A string where the int belongs is the framework's conversion error.
  const std::string wrong = f.run("DrawDungeon", "IsLoading", {S("a")});
  // Compares the start only, which leaves open how the string itself is shown in the message.
  EXPECT_TRUE(wrong.starts_with("VM error: expected int HLL arg, got ")) << wrong;
}

TEST(DungeonFamily, FieldMathInSinglePrecisionDegrees) {
  Family f;
  const auto F = [](float v) { return cell::Float{v}; };
  // Gives the number itself and not its printed form, so that signs, NaN and tiny values can be
  // compared. If the call fails, the check reports it and 0 is returned so that the remaining
  // checks still run; a result of another kind than Float makes std::get throw.
  const auto value = [&](const std::string& name, std::vector<HllValue> args) {
    const HllLibrary& l = f.lib("DrawField");
    auto r = testing_support::call_library(*f.machine, f.host, l, name, args);
    EXPECT_TRUE(r) << name;
    return r ? std::get<ret::Float>(*r).value : 0.0f;
  };
  // The order of the arguments is y, then x: y = 1 and x = 0 point straight up, which is 90
  // degrees. With the two swapped the answer would be 0.
  EXPECT_EQ(value("Atan2", {F(1), F(0)}), 90.0f);
  EXPECT_EQ(value("Atan2", {F(0), F(-1)}), 180.0f);
  // A negative input gives NaN and no VM error. NaN is unequal even to itself, so isnan is needed
  // here where the other lines use EXPECT_EQ.
  EXPECT_TRUE(std::isnan(value("Sqrt", {F(-1)})));
  EXPECT_EQ(value("Sqrt", {F(9)}), 3.0f);
  // Shows the precision used. The float nearest to pi / 2 lies slightly above it, so the cosine
  // comes out at about -4.4e-8, negative and not zero. In double precision it would be about 6e-17
  // and positive, and the check below zero would fail.
  const float c90 = value("CosDeg", {F(90)});
  EXPECT_LT(c90, 0.0f);
  EXPECT_GT(c90, -1e-7f);
  // Exact equality holds here, because the sine is flat around 90 degrees and the small error of
  // the angle vanishes in rounding to a float.
  EXPECT_EQ(value("SinDeg", {F(90)}), 1.0f);
  EXPECT_EQ(value("TanDeg", {F(0)}), 0.0f);
  // Answers 256 for sprite 3 although no view was made on it, so the limit does not depend on a
  // view.
  EXPECT_EQ(f.run("DrawField", "GetCharaNumMax", {cell::Int{3}}), "Int(256)");
  for (const char* n : {"CosDeg", "SinDeg", "TanDeg", "Sqrt", "GetCharaNumMax"})
    EXPECT_EQ(f.run("DrawField", n), "VM error: missing HLL argument 0") << n;
  // Functions of two or more arguments check the count up front and name the number they need;
  // those of one argument report the index that is absent, as in the loop above.
  EXPECT_EQ(f.run("DrawField", "Atan2", {F(1)}), "VM error: expected at least 2 HLL arguments");
  const std::string wrong = f.run("DrawField", "GetCharaNumMax", {F(1)});
  EXPECT_TRUE(wrong.starts_with("VM error: expected int HLL arg, got ")) << wrong;
}

// A 3 x 1 x 3 grid of floorless cells in a DrawDungeon view bound to sprite
// 5; the cell at (0, 0, 0) has west-facing stairs, the one at (2, 0, 2) an
// orientation but no stairs.
void add_view(Family& f) {
  // Puts the view straight into the state's map, so the tests using it need neither a graphics
  // context nor a sprite nor a call of Init.
  f.state->with([](hll::HllState& hs) {
    auto shared = std::make_shared<dungeon::SharedContext>(libs::dungeon::DungeonVersion::DrawDungeon1, 5, 32, 24);
    dungeon::Dgn grid(3, 1, 3);
    grid.cell_at(0, 0, 0)->stairs_texture = 3;
    grid.cell_at(0, 0, 0)->stairs_orientation = 1;
    // Has the same orientation as the cell at (0, 0, 0) and differs in the texture, where -1
    // stands for none. IsStairW must answer 1 there and 0 here, which proves that the texture
    // decides.
    grid.cell_at(2, 0, 2)->stairs_texture = -1;
    grid.cell_at(2, 0, 2)->stairs_orientation = 1;
    grid.cell_at(1, 0, 1)->floor = -1;
    // The grid is moved into the context, so its cells have to be filled in before this line.
    EXPECT_TRUE(shared->ctx.install_dungeon(std::move(grid), nullptr));
    // The key is the sprite number that scripts pass as first argument. It must match the 5 given
    // to the context above.
    hs.dungeon_views[5] = shared;
  });
}

TEST(DungeonFamily, CellFunctionsFromTheTable) {
  Family f;
  add_view(f);
  const auto I = [](int32_t v) -> HllValue { return cell::Int{v}; };
  struct Row {
    const char* name;
    std::vector<HllValue> args;
    std::string result;
  };
  // The rows run in order on one grid, and later ones read what earlier ones wrote: the floor at
  // (1, 0, 1) starts at -1, so IsFloor gives 0, and after SetTexFloor writes 7 it gives 1. The
  // grid is one level high, so y = 1 is already outside. The count errors differ as well: setters
  // put their name in the message, getters use the general one.
  const Row rows[] = {
      // Outside the grid, without a view: the defaults.
      {"GetTexFloor", {I(5), I(-1), I(0), I(0)}, "Int(-1)"},
      {"IsFloor", {I(5), I(-1), I(0), I(0)}, "Int(0)"},
      {"GetTexFloor", {I(9), I(0), I(0), I(0)}, "Int(-1)"},
      {"IsFloor", {I(9), I(0), I(0), I(0)}, "Int(0)"},
      {"GetTexFloor", {I(5), I(3), I(0), I(0)}, "Int(-1)"},
      // Stairs count only with a stairs texture.
      {"IsStairW", {I(5), I(0), I(0), I(0)}, "Int(1)"},
      {"IsStairN", {I(5), I(0), I(0), I(0)}, "Int(0)"},
      {"IsStairW", {I(5), I(2), I(0), I(2)}, "Int(0)"},
      {"GetTexStair", {I(5), I(0), I(0), I(0)}, "Int(3)"},
      {"IsFloor", {I(5), I(1), I(0), I(1)}, "Int(0)"},
      // A setter writes its field; the getter reads it back as it is.
      {"SetTexFloor", {I(5), I(1), I(0), I(1), I(7)}, "Void"},
      {"GetTexFloor", {I(5), I(1), I(0), I(1)}, "Int(7)"},
      {"IsFloor", {I(5), I(1), I(0), I(1)}, "Int(1)"},
      {"SetEnterN", {I(5), I(2), I(0), I(0), I(2)}, "Void"},
      {"IsEnterN", {I(5), I(2), I(0), I(0)}, "Int(2)"},
      {"SetTexWallW", {I(5), I(2), I(0), I(0), I(4)}, "Void"},
      {"IsWallW", {I(5), I(2), I(0), I(0)}, "Int(1)"},
      {"GetTexWallW", {I(5), I(2), I(0), I(0)}, "Int(4)"},
      {"SetEvWallS2", {I(5), I(0), I(0), I(2), I(11)}, "Void"},
      {"GetEvWallS2", {I(5), I(0), I(0), I(2)}, "Int(11)"},
      {"GetEvWallS", {I(5), I(0), I(0), I(2)}, "Int(0)"},
      // Outside the grid or without a view a setter changes nothing.
      {"SetTexFloor", {I(5), I(0), I(1), I(0), I(9)}, "Void"},
      {"SetTexFloor", {I(9), I(0), I(0), I(0), I(9)}, "Void"},
      {"GetTexFloor", {I(5), I(0), I(0), I(0)}, "Int(-1)"},
      // Counts and kinds.
      {"SetEvFloor", {I(5), I(0), I(0), I(0)}, "VM error: SetEvFloor: expected at least 5 args, got 4"},
      {"GetEvFloor", {I(5), I(0), I(0)}, "VM error: expected at least 4 HLL arguments"},
      {"SetDoorNAngle", {I(5), I(0), I(0), I(0), I(90)}, "VM error: expected float HLL arg, got Int(90)"},
      {"SetDoorNAngle", {I(5), I(0), I(0), I(0), cell::Float{90.5f}}, "Void"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("DrawDungeon", r.name, r.args), r.result) << r.name << " " << debug(r.args);
  f.state->with([](hll::HllState& hs) {
    const dungeon::DungeonContext& ctx = hs.dungeon_views.at(5)->ctx;
    // The first cell is (0, 0, 0), where the last row wrote 90.5. The row before it passed an Int,
    // which is refused and not converted to a float.
    EXPECT_EQ(ctx.dgn->cells[0].north_door_angle, 90.5f);
    // Still without a floor, so the writes of 9 outside the grid and to sprite 9, which has no
    // view, did not land in the first cell.
    EXPECT_EQ(ctx.dgn->cells[0].floor, -1);
  });
  // The field view's library reaches the same views by sprite number.
  EXPECT_EQ(f.run("DrawField", "GetTexFloor", {I(5), I(1), I(0), I(1)}), "Int(7)");
}

TEST(DungeonFamily, ViewsMadeReportedAndReleased) {
  Family f;
  gfx::WorkerPool pool{1};
  f.state->with([&](hll::HllState& hs) {
    hs.gfx.emplace(std::move(*gfx::new_context(32, 24, pool)));
    // Init needs an existing sprite: it answers 1 for sprite 3, made here, and 0 for 4 and -1,
    // which do not exist.
    gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 3);
    gfx::scene::create_sprite(sp, hs.gfx->scene, 16, 12, 0, 0, 0, 255);
  });
  const auto I = [](int32_t v) -> HllValue { return cell::Int{v}; };
  struct Row {
    const char* library;
    const char* name;
    std::vector<HllValue> args;
    std::string result;
  };
  // The order of the rows carries the state: no view at first, then a field view from Init to
  // Release, then none again. Until a grid is installed the sizes and IsInMap answer -1, with a
  // view or without. SetDrawFlag takes 2 as on, and a second Release of the same sprite changes
  // nothing and raises no error.
  const Row rows[] = {
      // Without a view: the defaults.
      {"DrawField", "GetDrawFlag", {I(3)}, "Bool(false)"},
      {"DrawDungeon", "IsSucceededLoading", {I(3)}, "Bool(false)"},
      {"DrawDungeon", "GetMapX", {I(3)}, "Int(-1)"},
      {"DrawDungeon", "IsInMap", {I(3), I(0), I(0), I(0)}, "Int(-1)"},
      {"DrawDungeon", "GetTexSound", {I(3), I(0), I(0)}, "Int(-1)"},
      {"DrawDungeon", "Init", {I(4)}, "Int(0)"},
      {"DrawDungeon", "Init", {I(-1)}, "Int(0)"},
      // A field view on sprite 3, without a grid yet.
      {"DrawField", "Init", {I(3)}, "Int(1)"},
      {"DrawField", "GetMapZ", {I(3)}, "Int(-1)"},
      {"DrawField", "IsInMap", {I(3), I(0), I(0), I(0)}, "Int(-1)"},
      {"DrawField", "SetDrawFlag", {I(3), I(2)}, "Void"},
      {"DrawField", "GetDrawFlag", {I(3)}, "Bool(true)"},
      {"DrawDungeon", "IsFloorFillTexture", {I(3), I(0), I(0), I(0)}, "Int(0)"},
      {"DrawField", "GetTexSound", {I(3), I(0), I(0)}, "Int(-1)"},
      {"DrawDungeon", "IsSucceededLoading", {I(3)}, "Bool(false)"},
      // Counts.
      {"DrawDungeon", "Init", {}, "VM error: missing HLL argument 0"},
      {"DrawDungeon", "GetMapY", {}, "VM error: missing HLL argument 0"},
      {"DrawDungeon", "SetDrawFlag", {I(3)}, "VM error: expected at least 2 HLL arguments"},
      {"DrawDungeon", "IsInMap", {I(3), I(0), I(0)}, "VM error: expected at least 4 HLL arguments"},
      {"DrawDungeon", "GetTexSound", {I(3), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"DrawField", "Release", {I(3)}, "Void"},
      {"DrawField", "GetDrawFlag", {I(3)}, "Bool(false)"},
      {"DrawField", "Release", {I(3)}, "Void"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(f.run(r.library, r.name, r.args), r.result) << r.library << "." << r.name << " " << debug(r.args);
  // A view with a 3 x 2 x 4 grid: its sizes and bounds.
  f.run("DrawDungeon", "Init", {I(3)});
  f.state->with([](hll::HllState& hs) {
    auto& ctx = hs.dungeon_views.at(3)->ctx;
    // The version comes from the library whose Init made the view. Sprite 3 carried a DrawField
    // view before; after its release and the Init of DrawDungeon it is a DrawDungeon1 view.
    EXPECT_EQ(ctx.version, libs::dungeon::DungeonVersion::DrawDungeon1);
    // Three different sizes, so that a getter answering for the wrong axis is noticed.
    EXPECT_TRUE(ctx.install_dungeon(dungeon::Dgn(3, 2, 4), nullptr));
  });
  EXPECT_EQ(f.run("DrawDungeon", "GetMapX", {I(3)}), "Int(3)");
  EXPECT_EQ(f.run("DrawDungeon", "GetMapY", {I(3)}), "Int(2)");
  EXPECT_EQ(f.run("DrawDungeon", "GetMapZ", {I(3)}), "Int(4)");
  EXPECT_EQ(f.run("DrawDungeon", "IsInMap", {I(3), I(0), I(0), I(0)}), "Int(1)");
  // With a grid in place, outside is 0 and no longer -1: x runs from 0 to 2, so 3 is the first
  // value past the end. In the next check x and y are inside and z = -1 alone makes it 0.
  EXPECT_EQ(f.run("DrawDungeon", "IsInMap", {I(3), I(3), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("DrawDungeon", "IsInMap", {I(3), I(2), I(1), I(-1)}), "Int(0)");
}

TEST(DungeonFamily, MazeAndWaveAdditions) {
  Family f;
  const auto I = [](int32_t v) -> HllValue { return cell::Int{v}; };
  // A DrawDungeon2 view on 5 with a 3 x 1 x 3 grid, start (0, 0) and exit
  // (2, 0), floors along the top row; a DrawDungeon14 view on 6 with renderer data.
  f.state->with([](hll::HllState& hs) {
    auto two = std::make_shared<dungeon::SharedContext>(libs::dungeon::DungeonVersion::DrawDungeon2, 5, 8, 8);
    dungeon::Dgn grid(3, 1, 3);
    // A floor is a texture number, and 0 is a valid one; a cell without a floor has -1. These
    // three cells are the ones a route can use, the other six stay closed.
    for (int32_t x = 0; x < 3; ++x) grid.cell_at(x, 0, 0)->floor = 0;
    grid.start_x = 0, grid.start_y = 0, grid.exit_x = 2, grid.exit_y = 0;
    EXPECT_TRUE(two->ctx.install_dungeon(std::move(grid), nullptr));
    hs.dungeon_views[5] = two;
    auto fourteen = std::make_shared<dungeon::SharedContext>(libs::dungeon::DungeonVersion::DrawDungeon14, 6, 8, 8);
    // The raster settings are kept in the renderer data, which is read back at the end of the
    // test, so the view needs it before the setters are called.
    fourteen->ctx.renderer.emplace();
    hs.dungeon_views[6] = fourteen;
  });
  // 77 is a value the grid does not contain, so a reference still showing it was not written. The
  // vector is kept here because the call writes its answers into it.
  std::vector<HllValue> refs{I(5), cell::RefInt{0, 0, 77}, cell::RefInt{0, 1, 77}};
  ASSERT_TRUE(testing_support::call_library(*f.machine, f.host, f.lib("DrawDungeon2"), "GetExitPos", refs));
  EXPECT_EQ(std::get<cell::RefInt>(refs[1]).value, 2);
  EXPECT_EQ(std::get<cell::RefInt>(refs[2]).value, 0);
  // Without a grid the references stay as they were.
  std::vector<HllValue> untouched{I(6), cell::RefInt{0, 0, 77}, cell::RefInt{0, 1, 77}};
  // View 6 has no grid. The call still succeeds, so a script that ignores this keeps the values it
  // had before.
  ASSERT_TRUE(testing_support::call_library(*f.machine, f.host, f.lib("DrawDungeon2"), "GetPlayerStartPos", untouched));
  EXPECT_EQ(std::get<cell::RefInt>(untouched[1]).value, 77);
  struct Row {
    const char* library;
    const char* name;
    std::vector<HllValue> args;
    std::string result;
  };
  // GetMapStep reads what PaintStep left: -1 before it has run, then 0 at the start and 2 at the
  // exit two cells away. The cell at (1, 0, 1) has no floor and stays at -1. The flag of an absent
  // view reads true, so the row for view 6 has to set false to show that a stored value is read.
  const Row rows[] = {
      {"DrawDungeon2", "GetMapStep", {I(5), I(1), I(0), I(0)}, "Int(-1)"},
      {"DrawDungeon2", "PaintStep", {I(5), I(0), I(0), I(0)}, "Void"},
      {"DrawDungeon2", "GetMapStep", {I(5), I(0), I(0), I(0)}, "Int(0)"},
      {"DrawDungeon2", "GetMapStep", {I(5), I(2), I(0), I(0)}, "Int(2)"},
      {"DrawDungeon2", "GetMapStep", {I(5), I(1), I(0), I(1)}, "Int(-1)"},
      {"DrawDungeon2", "GetMapStep", {I(9), I(0), I(0), I(0)}, "Int(-1)"},
      {"DrawDungeon2",
       "GetExitPos",
       {I(5), I(0)},
       "VM error: DrawDungeon2.GetExitPos: expected at least 3 args, got 2"},
      {"DrawDungeon2", "PaintStep", {I(5), I(0), I(0)}, "VM error: expected at least 4 HLL arguments"},
      {"DrawDungeon14", "GetWalked", {I(5), I(0), I(0), I(0)}, "Int(0)"},
      {"DrawDungeon14", "GetDrawMapObjectFlag", {I(9)}, "Bool(true)"},
      {"DrawDungeon14", "SetDrawMapObjectFlag", {I(6), cell::Bool{false}}, "Void"},
      {"DrawDungeon14", "GetDrawMapObjectFlag", {I(6)}, "Bool(false)"},
      {"DrawDungeon14", "SetRasterScroll", {I(6), I(3)}, "Void"},
      {"DrawDungeon14", "SetRasterAmp", {I(6), cell::Float{6}}, "Void"},
      {"DrawDungeon14", "SetRasterAmp", {I(6)}, "VM error: expected at least 2 HLL arguments"},
      {"DrawDungeon14", "GetDrawMapObjectFlag", {}, "VM error: missing HLL argument 0"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(f.run(r.library, r.name, r.args), r.result) << r.library << "." << r.name << " " << debug(r.args);
  f.state->with([](hll::HllState& hs) {
    const auto& r = *hs.dungeon_views.at(6)->ctx.renderer;
    // The script passed the int 3, and a value other than 0 turns scrolling on.
    EXPECT_TRUE(r.raster_scroll);
    EXPECT_EQ(r.raster_amp, 6.0f);
  });
}

// On an open 3 x 3 floor the search tries north, south, west, east: from
// (0, 0) to the exit (2, 2) the route runs up the first column and along the
// last row. Every level is reset, the route is numbered on level 0 only.
TEST(DungeonFamily, RouteTiesGoByNeighbourOrderOnLevelZero) {
  Family f;
  const auto I = [](int32_t v) -> HllValue { return cell::Int{v}; };
  f.state->with([](hll::HllState& hs) {
    auto two = std::make_shared<dungeon::SharedContext>(libs::dungeon::DungeonVersion::DrawDungeon2, 5, 8, 8);
    dungeon::Dgn grid(3, 2, 3);
    // Goes over both levels of the grid. The cost of 7 is neither -1 nor a step of the expected
    // route, so a -1 read afterwards proves that the cell was reset and was not merely at its
    // default.
    for (dungeon::DgnCell& c : grid.cells) {
      c.floor = 0;
      c.pathfinding_cost = 7;
    }
    // exit_y is a position along z and not a level: the grid has levels 0 and 1 only, and the
    // route below ends in the cell at x = 2, z = 2.
    grid.exit_x = 2, grid.exit_y = 2;
    EXPECT_TRUE(two->ctx.install_dungeon(std::move(grid), nullptr));
    hs.dungeon_views[5] = two;
  });
  // Reads one level row by row, z outside and x inside, so the nine answers form three groups of
  // three for z = 0, 1 and 2. Each answer is followed by a space, the last one too, which the
  // expected strings must match.
  const auto costs = [&](int32_t y) {
    std::string out;
    for (int32_t z = 0; z < 3; ++z)
      for (int32_t x = 0; x < 3; ++x) out += f.run("DrawDungeon2", "GetMapStep", {I(5), I(x), I(y), I(z)}) + " ";
    return out;
  };
  // The start is given on level 1 on purpose: the steps still appear on level 0, and level 1 ends
  // up at -1 throughout.
  EXPECT_EQ(f.run("DrawDungeon2", "PaintStep", {I(5), I(0), I(1), I(0)}), "Void");
  // Cells (0, 0), (0, 1), (0, 2), (1, 2) and (2, 2) as x and z get 0 to 4. Four steps is the
  // shortest way, and several routes have that length; only the chosen one is numbered, while
  // other open cells stay at -1.
  EXPECT_EQ(costs(0), "Int(0) Int(-1) Int(-1) Int(1) Int(-1) Int(-1) Int(2) Int(3) Int(4) ");
  std::string none;
  for (int i = 0; i < 9; ++i) none += "Int(-1) ";
  EXPECT_EQ(costs(1), none);
  // A start outside the grid leaves every cell at -1.
  EXPECT_EQ(f.run("DrawDungeon2", "PaintStep", {I(5), I(-1), I(0), I(0)}), "Void");
  // The earlier route is gone as well, so the reset takes place even when there is no valid start
  // to search from.
  EXPECT_EQ(costs(0), none);
}

TEST(DungeonFamily, FieldDoorLocksOnlyWhereADoorIs) {
  Family f;
  const auto I = [](int32_t v) -> HllValue { return cell::Int{v}; };
  f.state->with([](hll::HllState& hs) {
    auto view = std::make_shared<dungeon::SharedContext>(libs::dungeon::DungeonVersion::DrawField, 2, 8, 8);
    dungeon::Dgn grid(2, 1, 2);
    // A door exists where its texture is not -1. The south side has one and the north side has
    // none, yet the north lock holds 9, so that a write or a read of it would be noticed.
    grid.cell_at(1, 0, 1)->south_door = 4;
    grid.cell_at(1, 0, 1)->north_door = -1;
    grid.cell_at(1, 0, 1)->north_door_lock = 9;
    EXPECT_TRUE(view->ctx.install_dungeon(std::move(grid), nullptr));
    hs.dungeon_views[2] = view;
  });
  EXPECT_EQ(f.run("DrawField", "SetDoorSLock", {I(2), I(1), I(0), I(1), I(3)}), "Void");
  // Answers Void just like the call that worked, so a script cannot tell that nothing was stored.
  // The look at the cell further down is what proves it.
  EXPECT_EQ(f.run("DrawField", "SetDoorNLock", {I(2), I(1), I(0), I(1), I(5)}), "Void");
  // An own vector, since the lock comes back through the fifth argument while the result only
  // tells whether there is a door.
  std::vector<HllValue> south{I(2), I(1), I(0), I(1), cell::RefInt{0, 0, 77}};
  EXPECT_EQ(show(testing_support::call_library(*f.machine, f.host, f.lib("DrawField"), "GetDoorSLock", south)),
            "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(south[4]).value, 3);
  // No door on the north side: the lock keeps 9 and the reference its value,
  // not even converted (a plain int there is no error).
  EXPECT_EQ(f.run("DrawField", "GetDoorNLock", {I(2), I(1), I(0), I(1), I(0)}), "Bool(false)");
  f.state->with(
      [](hll::HllState& hs) { EXPECT_EQ(hs.dungeon_views.at(2)->ctx.dgn->cell_at(1, 0, 1)->north_door_lock, 9); });
  // The count is checked first, so too few arguments are an error, whereas an absent view, as in
  // the next check, is just Bool(false).
  EXPECT_EQ(f.run("DrawField", "GetDoorSLock", {I(2), I(1), I(0), I(1)}),
            "VM error: GetDoorSLock: expected at least 5 args, got 4");
  EXPECT_EQ(f.run("DrawField", "GetDoorSLock", {I(7), I(1), I(0), I(1), I(0)}), "Bool(false)");
}

TEST(DungeonFamily, EachBuildHasFreshRecords) {
  Family f;
  const auto again = libs::dungeon::build_dungeon_libraries(f.state);
  ASSERT_EQ(again.size(), 8u);
  // Index 4 is DrawField in both lists. The two builds are alive at the same time, so different
  // addresses do mean different function objects; had the first been destroyed, its address could
  // have been used again.
  EXPECT_NE(again[4].functions.at("CosDeg"), f.libs[4].functions.at("CosDeg"));
}

// Every cell setter writes the field its getter reads, and no other: each
// pair gets a value of its own, and each getter gives back its pair's.
TEST(DungeonFamily, EachCellSetterWritesTheFieldItsGetterReads) {
  Family f;
  add_view(f);
  const auto I = [](int32_t v) -> HllValue { return cell::Int{v}; };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"SetTexFloor", "GetTexFloor"}, {"SetTexCeiling", "GetTexCeiling"},
      {"SetTexWallN", "GetTexWallN"}, {"SetTexWallW", "GetTexWallW"},
      {"SetTexWallS", "GetTexWallS"}, {"SetTexWallE", "GetTexWallE"},
      {"SetTexDoorN", "GetTexDoorN"}, {"SetTexDoorW", "GetTexDoorW"},
      {"SetTexDoorS", "GetTexDoorS"}, {"SetTexDoorE", "GetTexDoorE"},
      {"SetEnter", "IsEnter"},        {"SetEnterN", "IsEnterN"},
      {"SetEnterW", "IsEnterW"},      {"SetEnterS", "IsEnterS"},
      {"SetEnterE", "IsEnterE"},      {"SetEvFloor", "GetEvFloor"},
      {"SetEvWallN", "GetEvWallN"},   {"SetEvWallW", "GetEvWallW"},
      {"SetEvWallS", "GetEvWallS"},   {"SetEvWallE", "GetEvWallE"},
      {"SetEvFloor2", "GetEvFloor2"}, {"SetEvWallN2", "GetEvWallN2"},
      {"SetEvWallW2", "GetEvWallW2"}, {"SetEvWallS2", "GetEvWallS2"},
      {"SetEvWallE2", "GetEvWallE2"}};
  // Writes the 25 values, 100 to 124, before the first one is read. If two setters shared a field,
  // the later value would replace the earlier one and the getter of the first pair would give it
  // away; reading right after each write would hide that.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(f.run("DrawDungeon", pairs[i].first, {I(5), I(1), I(0), I(0), I(100 + int(i))}), "Void");
  for (std::size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(f.run("DrawDungeon", pairs[i].second, {I(5), I(1), I(0), I(0)}), "Int(" + std::to_string(100 + i) + ")")
        << pairs[i].second;
  // A wall's predicate follows its texture; a door's stays its own.
  for (const char* d : {"N", "W", "S", "E"}) {
    EXPECT_EQ(f.run("DrawDungeon", std::string("IsWall") + d, {I(5), I(1), I(0), I(0)}), "Int(1)");
    // Takes the texture away from this wall only. The door on the same side still has its number
    // from the first loop, so IsDoor must stay 1 while IsWall drops to 0.
    EXPECT_EQ(f.run("DrawDungeon", std::string("SetTexWall") + d, {I(5), I(1), I(0), I(0), I(-1)}), "Void");
    EXPECT_EQ(f.run("DrawDungeon", std::string("IsWall") + d, {I(5), I(1), I(0), I(0)}), "Int(0)");
    EXPECT_EQ(f.run("DrawDungeon", std::string("IsDoor") + d, {I(5), I(1), I(0), I(0)}), "Int(1)");
  }
}

// A game calls names the family knows without a body, declared with results
// and arguments of several kinds, twice: every call does nothing and answers
// the zero of its declared type (the reference comes back as it went), and
// the game goes on.
TEST(DungeonFamily, NamesWithoutBodyDoNothingWhenAGameCallsThem) {
  // The operands of CALLHLL start with the library and the function in order of declaration. Five
  // of the six calls leave a zero of their type, an empty string for File_GetTime, and
  // SetDoorNAngle, being Void, leaves nothing. The 3 at the end is the global x, whose page and
  // slot were passed as the reference and which is read again afterwards. The last list holds the
  // six names called.
  testing_support::expect_bodiless_calls_do_nothing(
      R"(.version 14
.global x Int 3
.library DrawDungeon
.hll GetLoadingPercent Int sp:Int
.hll CalcNumofWalk2 Float sp:Int full:Bool
.library DrawField
.hll TransPos3DToPos2D Bool sp:Int x:Float y:Float z:Float out:RefInt
.hll SetDoorNAngle Void sp:Int x:Int y:Int z:Int angle:Float
.library Lumewind2
.hll File_GetTime String name:String
.hll TestVMArray Int a:LongInt)",
      "PUSH 5\nCALLHLL 0 0 -1\nPUSH 5\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 5\nPUSH 1.0\nPUSH -2.0\nPUSH 3.0\n"
      "PUSHGLOBALPAGE\nPUSH 0\nCALLHLL 1 0 -1\nPUSH 5\nPUSH 1\nPUSH 0\nPUSH 1\nPUSH 90.0\nCALLHLL 1 1 -1\n"
      "S_PUSH \"map.dat\"\nCALLHLL 2 0 -1\nPUSH -7\nCALLHLL 2 1 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF",
      libs::dungeon::build_dungeon_libraries(testing_support::headless_shared(32, 24)), {"0", "0", "0", "''", "0", "3"},
      {"DrawDungeon.GetLoadingPercent", "DrawDungeon.CalcNumofWalk2", "DrawField.TransPos3DToPos2D",
       "DrawField.SetDoorNAngle", "Lumewind2.File_GetTime", "Lumewind2.TestVMArray"});
}

}  // namespace family_test
