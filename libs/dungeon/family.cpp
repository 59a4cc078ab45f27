// The family's records in their fixed order: each library's member table in
// registration order, the shared set of the dungeon views with the versions
// that carry each name, and the routine that turns a table into a record.
#include <cmath>

#include "hll/registry.h"
#include "hll/stub_bodies.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/lumewind2.h"

namespace libs::dungeon {

namespace reg = hll::registry;
using K = Kind;
using V = Versions;

namespace {

// Decides whether a table entry belongs to one library version. With version DrawField, the shared
// GetDrawFlag (FieldOnly) passes and BeginLoad (NotField) does not. With DrawDungeon2 it is the
// other way round.
bool carries(Versions v, DungeonVersion version) {
  switch (v) {
    case V::All: return true;
    case V::NotField: return version != DungeonVersion::DrawField;
    case V::FieldOnly: return version == DungeonVersion::DrawField;
  }
  // Reached only by a value outside the three enumerators, and such an entry is then left out. The
  // switch has no default on purpose of coverage: a compiler that warns about unhandled
  // enumerators will point here when one is added to Versions.
  return false;
}

}  // namespace

// Walks the table from front to back and adds at most one function per entry, so the order of the
// table is the order of registration. The table decides what exists: a body in the map whose name
// has no entry is not registered by this routine. Calls on the same library append, which is how a
// view library gets its shared names first and its own names after them.
void add_members(vm::HllLibrary& lib, std::span<const Member> members, const Bodies& bodies, DungeonVersion version) {
  for (const Member& m : members) {
    // The version test comes before the kind, so a skipped entry leaves nothing in the library.
    // This lets a name appear in two tables with different kinds. For DrawField the shared
    // BeginLoad is skipped here and the one in kDrawField is then added as Known, so the name is
    // registered once.
    if (!carries(m.versions, version)) continue;
    switch (m.kind) {
      // The one kind that consults the map of bodies, by the exact name in the table. The other
      // kinds ignore the map, so supplying a body for a Known or NoOp entry has no effect until
      // its kind is changed to Body.
      case K::Body: reg::add_body_or_known(lib, m.name, bodies); break;
      // Registers the name without a body. What a call of it does is therefore settled by the
      // library's bodiless_calls_do_nothing flag, while a NoOp entry gets a function of its own.
      case K::Known: lib.add_unimplemented(m.name); break;
      case K::NoOp: reg::add_noop(lib, m.name); break;
      case K::True: reg::add_const_bool(lib, m.name, true); break;
      case K::Int0: reg::add_const_int(lib, m.name, 0); break;
      case K::Warn: reg::add_warn_noop(lib, m.name); break;
      case K::WarnFalse: reg::add_warn_const_bool(lib, m.name, false); break;
      case K::CheckedFalse: lib.add(m.name, hll::hll_stub::false_for_int_arg()); break;
    }
  }
}

namespace {

// The shared set in registration order. The 71 cell functions (41 getters,
// 30 setters) sit in the order of their table; the rest keep their places
// around them.
constexpr Member kShared[] = {
    {"Init"},
    {"Release"},
    {"SetDrawFlag"},
    {"GetDrawFlag", K::Body, V::FieldOnly},
    {"BeginLoad", K::Body, V::NotField},
    {"IsLoading", K::CheckedFalse, V::NotField},
    {"IsSucceededLoading", K::Body, V::NotField},
    {"LoadFromFile"},
    {"LoadTexture"},
    {"GetMapX"},
    {"GetMapY"},
    {"GetMapZ"},
    {"SetCamera"},
    {"IsInMap"},
    {"IsFloor"},
    {"IsFloorFillTexture", K::Body, V::NotField},
    {"IsStair"},
    {"IsStairN"},
    {"IsStairW"},
    {"IsStairS"},
    {"IsStairE"},
    {"IsWallN"},
    {"IsWallW"},
    {"IsWallS"},
    {"IsWallE"},
    {"IsDoorN"},
    {"IsDoorW"},
    {"IsDoorS"},
    {"IsDoorE"},
    {"IsEnter"},
    {"IsEnterN"},
    {"IsEnterW"},
    {"IsEnterS"},
    {"IsEnterE"},
    {"GetEvFloor"},
    {"GetEvWallN"},
    {"GetEvWallW"},
    {"GetEvWallS"},
    {"GetEvWallE"},
    {"GetEvFloor2"},
    {"GetEvWallN2"},
    {"GetEvWallW2"},
    {"GetEvWallS2"},
    {"GetEvWallE2"},
    {"GetTexFloor"},
    {"GetTexCeiling"},
    {"GetTexWallN"},
    {"GetTexWallW"},
    {"GetTexWallS"},
    {"GetTexWallE"},
    {"GetTexDoorN"},
    {"GetTexDoorW"},
    {"GetTexDoorS"},
    {"GetTexDoorE"},
    {"GetTexStair", K::Body, V::NotField},
    {"GetBattleBack", K::Body, V::NotField},
    {"SetDoorNAngle", K::Body, V::NotField},
    {"SetDoorWAngle", K::Body, V::NotField},
    {"SetDoorSAngle", K::Body, V::NotField},
    {"SetDoorEAngle", K::Body, V::NotField},
    {"SetEvFloor"},
    {"SetEvWallN"},
    {"SetEvWallW"},
    {"SetEvWallS"},
    {"SetEvWallE"},
    {"SetEvFloor2"},
    {"SetEvWallN2"},
    {"SetEvWallW2"},
    {"SetEvWallS2"},
    {"SetEvWallE2"},
    {"SetEvRate"},
    {"SetEnter"},
    {"SetEnterN"},
    {"SetEnterW"},
    {"SetEnterS"},
    {"SetEnterE"},
    {"SetTexFloor"},
    {"SetTexCeiling"},
    {"SetTexWallN"},
    {"SetTexWallW"},
    {"SetTexWallS"},
    {"SetTexWallE"},
    {"SetTexDoorN"},
    {"SetTexDoorW"},
    {"SetTexDoorS"},
    {"SetTexDoorE"},
    {"DrawMap"},
    {"SetMapAllViewFlag"},
    {"SetDrawMapFloor"},
    {"DrawLMap"},
    {"SetMapCG"},
    {"SetDrawLMapFloor"},
    {"SetDrawMapRadar", K::Body, V::NotField},
    {"SetDrawHalfFlag", K::NoOp},
    {"GetDrawHalfFlag", K::Int0},
    {"SetWalked"},
    {"SetWalkedAll", K::Body, V::NotField},
    {"CalcConquer", K::Body, V::NotField},
    {"SetInterlaceMode", K::NoOp, V::NotField},
    {"SetDirect3DMode", K::True, V::NotField},
    {"SaveDrawSettingFlag", K::NoOp, V::NotField},
    {"GetDrawSettingFlag", K::NoOp, V::NotField},
    {"IsDrawSettingFile", K::True, V::NotField},
    {"DeleteDrawSettingFile", K::NoOp, V::NotField},
    {"IsSSEFlag", K::True, V::NotField},
    {"SetSSEFlag", K::NoOp, V::NotField},
    {"IsPVSData", K::CheckedFalse, V::NotField},
    {"GetTexSound", K::Body, V::NotField},
    {"StopTimer", K::NoOp, V::NotField},
    {"RestartTimer", K::NoOp, V::NotField},
    {"LoadWalkData", K::Body, V::NotField},
    {"SaveWalkData", K::Body, V::NotField},
    {"GetLoadingPercent", K::Known, V::NotField},
    {"LoadEventTexture", K::Known, V::NotField},
    {"SetEvMag", K::Known, V::NotField},
    {"SetSkyTextureSet", K::Known, V::NotField},
    {"CalcNumofFloor", K::Known, V::NotField},
    {"CalcNumofWalk", K::Known, V::NotField},
    {"CalcNumofWalk2", K::Known, V::NotField},
};

// These come after the whole shared set in DrawDungeon2, so adding or removing an entry of kShared
// that this version carries shifts the position of all four. Their bodies come from
// add_dungeon2_bodies.
constexpr Member kDrawDungeon2[] = {{"GetPlayerStartPos"}, {"GetExitPos"}, {"PaintStep"}, {"GetMapStep"}};

// SetLapFilter is the one entry here that needs no body. The others are looked up in the map
// filled by add_dungeon14_bodies.
constexpr Member kDrawDungeon14[] = {
    {"GetWalked"},           {"SetRasterScroll"}, {"SetRasterAmp"}, {"SetLapFilter", K::Warn}, {"GetDrawMapObjectFlag"},
    {"SetDrawMapObjectFlag"}};

// DrawField's own names after its shared set: the door locks (setter before
// getter, side by side), then its own functions and stubs, then the names
// it only knows.
constexpr Member kDrawField[] = {
    {"SetDoorNLock"},
    {"GetDoorNLock"},
    {"SetDoorWLock"},
    {"GetDoorWLock"},
    {"SetDoorSLock"},
    {"GetDoorSLock"},
    {"SetDoorELock"},
    {"GetDoorELock"},
    {"CalcShadowMap"},
    {"SetPlayerPos"},
    {"SetLooked", K::NoOp},
    {"SetHideDrawMapFloor", K::WarnFalse},
    {"SetInterlaceMode", K::NoOp},
    {"SetDirect3DMode", K::True},
    {"GetDirect3DMode", K::True},
    {"SaveDrawSettingFlag", K::NoOp},
    {"SetPerspective"},
    {"SetDrawShadowMap"},
    {"IsPVSData", K::CheckedFalse},
    {"CosDeg"},
    {"SinDeg"},
    {"TanDeg"},
    {"Sqrt"},
    {"Atan2"},
    {"GetCharaNumMax"},
    {"SetCharaSprite"},
    {"SetCharaPos"},
    {"SetCharaCG"},
    {"SetCharaCGInfo"},
    {"SetCharaShow"},
    {"SetCenterOffsetY", K::NoOp},
    {"SetSphereTheta"},
    {"SetSphereColor"},
    {"GetSphereTheta"},
    {"GetSphereColor"},
    {"GetBackColor"},
    {"SetBackColor"},
    {"SetDrawObjFlag"},
    {"GetDrawObjFlag"},
    {"GetTexSound"},
    {"LoadEventTexture", K::Known},
    {"BeginLoad", K::Known},
    {"IsLoadEnd", K::Known},
    {"StopLoad", K::Known},
    {"GetLoadPercent", K::Known},
    {"IsLoadSucceeded", K::Known},
    {"BeginLoadTexture", K::Known},
    {"IsLoadTextureEnd", K::Known},
    {"StopLoadTexture", K::Known},
    {"GetLoadTexturePercent", K::Known},
    {"IsLoadTextureSucceeded", K::Known},
    {"UpdateTexture", K::Known},
    {"GetDoorNAngle", K::Known},
    {"GetDoorWAngle", K::Known},
    {"GetDoorSAngle", K::Known},
    {"GetDoorEAngle", K::Known},
    {"SetDoorNAngle", K::Known},
    {"SetDoorWAngle", K::Known},
    {"SetDoorSAngle", K::Known},
    {"SetDoorEAngle", K::Known},
    {"SetEvMag", K::Known},
    {"SetTexStair", K::Known},
    {"SetShadowTexFloor", K::Known},
    {"SetShadowTexCeiling", K::Known},
    {"SetShadowTexWallN", K::Known},
    {"SetShadowTexWallW", K::Known},
    {"SetShadowTexWallS", K::Known},
    {"SetShadowTexWallE", K::Known},
    {"SetShadowTexDoorN", K::Known},
    {"SetShadowTexDoorW", K::Known},
    {"SetShadowTexDoorS", K::Known},
    {"SetShadowTexDoorE", K::Known},
    {"SetHideDrawMapWall", K::Known},
    {"CalcNumofFloor", K::Known},
    {"CalcNumofWalk", K::Known},
    {"CalcNumofWalk2", K::Known},
    {"TransPos2DToPos3DOnPlane", K::Known},
    {"TransPos3DToPos2D", K::Known},
    {"SetCharaZBias", K::Known},
    {"SetBuilBoard", K::Known},
    {"GetPolyObj", K::Known},
    {"GetPolyObjMag", K::Known},
    {"GetPolyObjRotateH", K::Known},
    {"GetPolyObjRotateP", K::Known},
    {"GetPolyObjRotateB", K::Known},
    {"GetPolyObjOffsetX", K::Known},
    {"GetPolyObjOffsetY", K::Known},
    {"GetPolyObjOffsetZ", K::Known},
    {"SetPolyObj", K::Known},
    {"SetPolyObjMag", K::Known},
    {"SetPolyObjRotateH", K::Known},
    {"SetPolyObjRotateP", K::Known},
    {"SetPolyObjRotateB", K::Known},
    {"SetPolyObjOffsetX", K::Known},
    {"SetPolyObjOffsetY", K::Known},
    {"SetPolyObjOffsetZ", K::Known},
    {"GetNumofTexSound", K::Known},
};

// Release also stands in the shared set of the views. The two do not meet, because this table goes
// into a library of its own with its own map of bodies.
constexpr Member kMapLoader[] = {{"Load"},   {"Release"},   {"IsExist"},  {"LoadCG"}, {"LoadUnitBackCG"},
                                 {"IsMove"}, {"GetFigure"}, {"GetLevel"}, {"GetTurn"}};

constexpr Member kQ7MapSprite[] = {{"Create"}, {"Delete"}, {"Copy"}, {"CreateMatrixPixel"}, {"CopyMatrix"}};

// Copy is a name of kQ7MapSprite too. Each of the two libraries is built from a separate map, and
// that separation matters: one merged map could hold just one body under the name.
constexpr Member kQ7SquareSprite[] = {{"Copy"}};

// The bodies for this table come from the five groups gathered in build_lumewind2_library. The
// WarnFalse entry and the six Known entries at the end take nothing from them.
constexpr Member kLumewind2[] = {
    {"InitLumewind2"},
    {"DungeonDataSave"},
    {"DungeonDataLoad"},
    {"DungeonDataExist"},
    {"DungeonDataToSaveData"},
    {"DungeonDataFromSaveData"},
    {"Field_SetSprite"},
    {"Field_GetDoors"},
    {"Field_UpdateDoorNamePlate"},
    {"Field_UpdateObjectNamePlate"},
    {"Field_QuerySelectedObjectPlate"},
    {"Field_QuerySelectedDoorPlate"},
    {"Field_UpdateEnemyPos"},
    {"Field_CheckObjectHit"},
    {"Field_UpdateObjectAnime"},
    {"Field_CalcY"},
    {"Field_CalcCamera"},
    {"Field_CheckLook"},
    {"Field_CalcMove"},
    {"Field_UpdatePlayersUnit"},
    {"Field_ClearPlayerMoveQueue"},
    {"JudgeHitWall"},
    {"AdjustMovePos"},
    {"Field_UpdateDoors"},
    {"AutoDungeonE_Create"},
    {"str_erase_found"},
    {"Field_PickUpRoadShape", K::WarnFalse},
    {"SaveArray"},
    {"LoadArray"},
    {"SaveStringArray"},
    {"LoadStringArray"},
    {"File_Delete"},
    {"File_CreateDummy"},
    {"JudgeHitPointCircle", K::Known},
    {"JudgeHitLineCircle", K::Known},
    {"TestVMArray", K::Known},
    {"SaveMapPicture", K::Known},
    {"ShellOpen", K::Known},
    {"File_GetTime", K::Known},
};

// Builds a view library in two passes with the same version: the shared set, then the library's
// own table. The bodies passed in serve the own table only, since add_dungeon_functions fills a
// separate map for the shared set. Putting a body for a shared name such as SetCamera into this
// map changes nothing.
vm::HllLibrary view_library(std::string name, const hll::StateHandle& state, DungeonVersion version,
                            std::span<const Member> own, const Bodies& bodies) {
  vm::HllLibrary lib = vm::HllLibrary::create(std::move(name));
  // Must stay ahead of the own table, because the order of these two calls fixes the positions of
  // the functions in the library.
  add_dungeon_functions(lib, state, version);
  add_members(lib, own, bodies, version);
  return lib;
}

// For libraries without the shared set. The version is left to the default argument of
// add_members, which suits the four tables passed here, as none of them names a Versions value.
vm::HllLibrary plain_library(std::string name, std::span<const Member> members, const Bodies& bodies) {
  vm::HllLibrary lib = vm::HllLibrary::create(std::move(name));
  add_members(lib, members, bodies);
  return lib;
}

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run. It is
// the unfiltered table: it holds GetDrawFlag as well as BeginLoad, though no single version
// carries both, so a caller must apply the versions itself.
std::span<const Member> shared_members() { return kShared; }

// Gathers the bodies of the shared set into one local map and lets the table pick from it. The
// loading group is added for DrawField too, although that version skips BeginLoad: its body sits
// in the map and is not registered.
void add_dungeon_functions(vm::HllLibrary& lib, const hll::StateHandle& state, DungeonVersion version) {
  Bodies bodies;
  add_cell_bodies(bodies, state);
  // The only group told the version. The others get the state handle alone.
  add_view_bodies(bodies, state, version);
  add_loading_bodies(bodies, state);
  add_camera_map_bodies(bodies, state);
  add_walk_data_bodies(bodies, state);
  // Has to come last, since it reads the map the groups above have filled. The order of those
  // groups does not affect the order of registration, which follows kShared.
  add_members(lib, kShared, bodies, version);
}

vm::HllLibrary build_lumewind2_library(const hll::StateHandle& state) {
  // One party object for this library, created afresh by each call of the builder and handed to
  // four of the five groups, so that they work on the same party. Shared ownership lets it outlive
  // this function for as long as a body holds it.
  const auto party = std::make_shared<FieldParty>();
  Bodies bodies;
  add_lumewind2_data_bodies(bodies, state, party);
  // The one group that takes neither the state nor the party.
  add_lumewind2_file_bodies(bodies);
  add_lumewind2_move_bodies(bodies, state, party);
  add_lumewind2_door_bodies(bodies, state, party);
  add_lumewind2_random_bodies(bodies, state, party);
  return plain_library("Lumewind2", kLumewind2, bodies);
}

// Has no table of its own, so the library is exactly the part of the shared set that DrawDungeon1
// carries.
vm::HllLibrary build_draw_dungeon_library(const hll::StateHandle& state) {
  return view_library("DrawDungeon", state, DungeonVersion::DrawDungeon1, {}, {});
}

vm::HllLibrary build_draw_dungeon2_library(const hll::StateHandle& state) {
  Bodies bodies;
  add_dungeon2_bodies(bodies, state);
  return view_library("DrawDungeon2", state, DungeonVersion::DrawDungeon2, kDrawDungeon2, bodies);
}

vm::HllLibrary build_draw_dungeon14_library(const hll::StateHandle& state) {
  Bodies bodies;
  add_dungeon14_bodies(bodies, state);
  return view_library("DrawDungeon14", state, DungeonVersion::DrawDungeon14, kDrawDungeon14, bodies);
}

// Starts from the map of the math functions, which need no state, and adds the other groups to it.
// The field view group assigns by name and would replace an earlier body under the same name, so
// the order of the groups matters once two of them share one.
vm::HllLibrary build_draw_field_library(const hll::StateHandle& state) {
  Bodies bodies = field_math_bodies();
  // The shared set builds its own view bodies inside add_dungeon_functions, and that map is gone
  // by the time kDrawField is looked up. Entries of kDrawField that use a view body need the group
  // added here as well.
  add_view_bodies(bodies, state, DungeonVersion::DrawField);
  add_door_lock_bodies(bodies, state);
  add_field_view_bodies(bodies, state);
  return view_library("DrawField", state, DungeonVersion::DrawField, kDrawField, bodies);
}

vm::HllLibrary build_map_loader_library(const hll::StateHandle& state) {
  // The temporary map lives until the end of the full expression, so the reference plain_library
  // takes to it stays valid throughout the call.
  return plain_library("MapLoader", kMapLoader, map_loader_bodies(state));
}

vm::HllLibrary build_q7_map_sprite_library(const hll::StateHandle& state) {
  return plain_library("Q7MapSprite", kQ7MapSprite, map_sprite_bodies(state));
}

vm::HllLibrary build_q7_square_sprite_library(const hll::StateHandle& state) {
  return plain_library("Q7SquareSprite", kQ7SquareSprite, square_sprite_bodies(state));
}

// Builds the whole family over one state handle, so the libraries all refer to the same state. The
// builders do not set bodiless_calls_do_nothing themselves; that happens only here, so a library
// taken straight from a builder keeps whatever create gave it.
std::vector<vm::HllLibrary> build_dungeon_libraries(const hll::StateHandle& state) {
  using Builder = vm::HllLibrary (*)(const hll::StateHandle&);
  // The order of this array is the order of the returned vector. A new library has to be listed
  // here to become part of the family, and its builder must have the Builder signature.
  static constexpr Builder kBuilders[] = {build_lumewind2_library,     build_draw_dungeon_library,
                                          build_draw_dungeon2_library, build_draw_dungeon14_library,
                                          build_draw_field_library,    build_map_loader_library,
                                          build_q7_map_sprite_library, build_q7_square_sprite_library};
  std::vector<vm::HllLibrary> out;
  // Room for all eight libraries up front, so push_back does not move the ones already built.
  out.reserve(std::size(kBuilders));
  for (Builder b : kBuilders) out.push_back(b(state));
  // A call of a name the family knows without a body does nothing: the game
  // goes on with the zero value of the declared type.
  for (vm::HllLibrary& lib : out) lib.bodiless_calls_do_nothing = true;
  return out;
}

}  // namespace libs::dungeon
