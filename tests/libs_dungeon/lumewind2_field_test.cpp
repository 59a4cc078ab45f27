// Lumewind2 on the field: the trail of followers, the wall test and slide,
// moves and sight against the engine's own answers, the camera, enemies
// chasing and walking home, doors as records, object hits and frames, the
// plates under the mouse, and the random field with its marked cells.
#include <gtest/gtest.h>

#include <bit>

#include "dungeon/field.h"
#include "libs/dungeon/lumewind2.h"
#include "testing/assembler.h"
#include "tests/libs_dungeon/view_game.h"

namespace lumewind2_field_test {

using namespace view_game;
using script::AinDataType;
using testing_support::type;
namespace fs = std::filesystem;

constexpr const char* kLw = "Lumewind2";
// Each value is a position in the order in which structs() declares its types: pos2_t is declared
// first and is 0, rand_t last and is 11. Member types and pages refer to a struct by this number,
// so a type added or moved in structs() has to be moved here as well.
enum : int32_t { kPos2, kXyz, kObj, kMouse, kPlate, kDsd, kDrd, kField, kDoor, kPosT, kRect, kRand };
const AinDataType F32 = AinDataType::Float;
const AinDataType I32 = AinDataType::Int;

void structs(testing_support::AinBuilder& b, bool with_door_t) {
  b.structure("pos2_t").member("x", F32).member("y", F32);
  b.structure("xyz_t").member("x", F32).member("y", F32).member("z", F32);
  // The tests reach members by position, not by name, so this order is part of every g.word(obj,
  // n) below: 0 nAppearanceCount, 3 fSenseRange, 5 fpos, 7 nEventType, 9 nChara, 10 and 11 the two
  // plates, 12 bValidNamePlate, 13 nType, 14 nAnimeFrameNum, 15 bHit.
  b.structure("obj_t")
      .member("nAppearanceCount", I32)
      .member("nStopCount", I32)
      .member("fWalkStep", F32)
      .member("fSenseRange", F32)
      .member("bFound", I32)
      .member("fpos", type(AinDataType::Struct, kPos2))
      .member("fposBase", type(AinDataType::Struct, kPos2))
      .member("nEventType", I32)
      .member("fHitRange", F32)
      .member("nChara", I32)
      .member("nSpPlateNormal", I32)
      .member("nSpPlateSelect", I32)
      .member("bValidNamePlate", I32)
      .member("nType", I32)
      .member("nAnimeFrameNum", I32)
      .member("bHit", I32);
  b.structure("mouse_t").member("x", I32).member("y", I32);
  b.structure("plate_t")
      .member("nSpPlateNormal", I32)
      .member("nSpPlateSelect", I32)
      .member("nX", I32)
      .member("nY", I32)
      .member("fXc", F32)
      .member("fYc", F32);
  b.structure("dsd_t")
      .member("fxyz", type(AinDataType::Struct, kXyz))
      .member("nFloor", I32)
      .member("aObject", type(AinDataType::ArrayStruct, kObj, 1));
  b.structure("drd_t")
      .member("fBlockSize", F32)
      .member("bWalking", I32)
      .member("bRun", I32)
      .member("posMouse", type(AinDataType::Struct, kMouse))
      .member("aDoorTable", type(AinDataType::ArrayStruct, kPlate, 1));
  b.structure("field_t")
      .member("m_dsd", type(AinDataType::Struct, kDsd))
      .member("m_drd", type(AinDataType::Struct, kDrd));
  // Only the name changes with the flag. The struct is declared either way, so it still takes
  // number 8 and kPosT, kRect and kRand after it keep their numbers.
  auto door = b.structure(with_door_t ? "door_t" : "gate_t");
  // The first letter picks the type: names that start with f become floats, the rest ints. The
  // last one, extra, is a member the door test expects to find as 0 in a finished record.
  for (const char* n : {"nX", "nY", "nDir", "nLock", "fX1", "fY1", "fX2", "fY2", "fXc", "fYc", "extra"})
    door.member(n, n[0] == 'f' ? F32 : I32);
  // A leading member puts x at position 1 and y at position 2, so code that took the first two
  // words for the coordinates would show up in the random field test.
  b.structure("pos_t").member("other", I32).member("x", I32).member("y", I32);
  b.structure("rect_t").member("x", I32).member("y", I32).member("w", I32).member("h", I32);
  auto rand = b.structure("rand_t");
  for (const char* n : {"aposItem", "aposEnemy", "aposTrap", "aposNoTreasure", "aposNoMonster", "aposNoTrap"})
    rand.member(n, type(AinDataType::ArrayStruct, kPosT, 1));
}

std::unique_ptr<vm::Vm> make_machine(bool with_door_t = true) {
  return std::move(*testing_support::make_empty_vm(
      14, {}, [with_door_t](testing_support::AinBuilder& b) { structs(b, with_door_t); }));
}

// A page holds plain 32-bit words, so a float is stored as its bit pattern: 1.0f becomes
// 0x3F800000, not 1. fword() is the way back.
int32_t fbits(float f) { return std::bit_cast<int32_t>(f); }

// Builds script records straight on the machine's heap. A nested struct or array is held as the
// slot number of its own page, so inner pages are made first and their numbers put into the outer
// one, as object() and record() do.
struct FieldGame : Game {
  explicit FieldGame(bool with_door_t = true) : Game(make_machine(with_door_t)) {}
  vm::Heap& heap() { return machine->heap; }
  // The list is stretched with zeros, or cut, to the member count of the struct, so a caller gives
  // just the leading members. Returns the slot of the new page.
  int32_t structure(int32_t st, std::vector<int32_t> values) {
    const std::size_t n = machine->image.structs[static_cast<std::size_t>(st)].members.size();
    values.resize(n, 0);
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, st, n));
    p->values = std::move(values);
    return vm::heap::alloc_page(heap(), std::move(p));
  }
  // The slot numbers go in as they are, with no copy of the elements. A test that keeps the slot
  // of an object can therefore read afterwards what a call changed in it through the array.
  int32_t structs_array(int32_t st, std::vector<int32_t> slots) {
    auto p = std::make_unique<vm::Page>(vm::page::make_array(17, st, 1, slots.size(), 13));
    p->values = std::move(slots);
    return vm::heap::alloc_page(heap(), std::move(p));
  }
  // Refers into the page itself, which is how the tests set members after building a record. Use
  // it at once: a reference kept across a run dangles if the call frees or replaces that page.
  int32_t& word(int32_t slot, std::size_t i) { return heap().slot(static_cast<std::size_t>(slot)).page()->values[i]; }
  float fword(int32_t slot, std::size_t i) { return std::bit_cast<float>(word(slot, i)); }
  // An object at (x, y) in cells with home (hx, hy).
  int32_t object(float x, float y, float hx, float hy) {
    // Walk step 2, sense range 10, bFound 1, event type 7 and hit range 0.25. What follows nChara
    // is left to the zero padding: no plates, no valid name plate, type 0, no frames and bHit
    // clear.
    return structure(kObj, {0, 0, fbits(2), fbits(10), 1, structure(kPos2, {fbits(x), fbits(y)}),
                            structure(kPos2, {fbits(hx), fbits(hy)}), 7, fbits(0.25f), 0});
  }
  // The field record: player at world (x, 0, z), block size 2, floor 0.
  int32_t record(float x, float z, std::vector<int32_t> objects, std::vector<int32_t> plates = {}) {
    // Objects stand in cells but the player in world units, so a player at world (2, 2) with block
    // size 2 is in cell (1, 1). The walking flag starts at 0.
    const int32_t dsd = structure(kDsd, {structure(kXyz, {fbits(x), 0, fbits(z)}), 0, structs_array(kObj, objects)});
    const int32_t drd = structure(kDrd, {fbits(2), 0, 0, structure(kMouse, {0, 0}), structs_array(kPlate, plates)});
    return structure(kField, {dsd, drd});
  }
  // The grid alone is not enough: the Lumewind2 calls work on the view whose sprite was last named
  // through Field_SetSprite, and without one they return without a result.
  void field(uint32_t x, uint32_t z) {
    view_with_grid("DrawField", x, 1, z);
    run(kLw, "Field_SetSprite", {I(3)});
  }
};

// The default of -9 is a marker: an output that the call left alone still reads -9 and fails the
// comparison with the expected position.
vm::HllValue RF(float v = -9) { return vm::cell::RefFloat{1, 0, v}; }
float rf(const vm::HllValue& v) { return std::get<vm::cell::RefFloat>(v).value; }

TEST(Lumewind2Party, TrailOfTheFollowers) {
  std::deque<libs::dungeon::PlayerMovePoint> q;
  // With a single point in the trail both followers stand on the leader. The cg given is 7, and 7
  // with its low two bits cleared is 4.
  auto f = libs::dungeon::update_party_trail(q, 0, 0, 0, 7, false);
  EXPECT_EQ(f[0].pos, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(f[0].cg, 4);  // the walk frame bits cleared
  EXPECT_EQ(f[1].cg, 4);
  f = libs::dungeon::update_party_trail(q, 0, 0, 0, 9, true);  // no move: no point
  EXPECT_EQ(q.size(), 1u);
  // The point itself was stored with the full 7; the bits are cleared just in the answer for a
  // standing party. Now that the party walks, the 7 comes back, and the 9 given here is not stored
  // because no point was added.
  EXPECT_EQ(f[0].cg, 7);  // the oldest point keeps its cg
  // Followers keep one and two units behind along the trail. With points at 0 and 3 that gives 2
  // and 1, both inside the newest stretch, and the cg is the one of its newer end, 5.
  f = libs::dungeon::update_party_trail(q, 3, 0, 0, 5, true);
  EXPECT_EQ(f[0].pos, (std::array<float, 3>{2, 0, 0}));
  EXPECT_EQ(f[1].pos, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(f[0].cg, 5);
  EXPECT_EQ(q.size(), 2u);
  // Four short steps: the points older than the two-unit mark go.
  for (float x : {3.5f, 4.0f, 4.5f}) libs::dungeon::update_party_trail(q, x, 0, 0, 5, true);
  // The leader is at 4.5, so the second follower is at 2.5, between the points 0 and 3. The point
  // at 0 is still needed, which leaves 0, 3, 3.5, 4 and 4.5.
  EXPECT_EQ(q.size(), 5u);
  // At 5 the two-unit mark falls exactly on the point at 3. The point at 0 is dropped as the new
  // one comes in, so the count stays at 5.
  f = libs::dungeon::update_party_trail(q, 5, 0, 0, 5, true);
  EXPECT_FLOAT_EQ(f[0].pos[0], 4);
  EXPECT_FLOAT_EQ(f[1].pos[0], 3);
  EXPECT_EQ(q.size(), 5u);
  EXPECT_EQ(q.front().x, 3);
}

// Steps too small for the walk's float sum to add up to a unit keep no more
// points than the trail's bound (lowered here from 4096 to 64), each move
// walking at most those; a trail that spans less than two units in fewer
// points keeps them all and answers as before.
TEST(Lumewind2Party, TheTrailOfStepsTooSmallToAddUpIsBounded) {
  using libs::dungeon::update_party_trail;
  constexpr std::size_t kBound = 64;
  // A leader who trembles by 1e-8 on the spot, for three times the bound.
  std::deque<libs::dungeon::PlayerMovePoint> q;
  // The position differs from the last one at each call, so each call adds a point, yet 64 steps
  // of 1e-8 come nowhere near the two units at which old points are dropped. Only the bound can
  // stop the growth here.
  for (std::size_t i = 0; i < 3 * kBound; ++i) update_party_trail(q, i % 2 ? 1e-8f : 0.0f, 0, 0, 5, true, kBound);
  EXPECT_EQ(q.size(), kBound);
  // A leader who creeps a unit and a half in 60 steps, then goes on in one
  // step to 5.
  q.clear();
  // 60 steps of 0.025 make 1.5 units, less than the two the second follower keeps, so it is held
  // at the start of the trail. The 61 points stay under the bound of 64 and none may be lost.
  for (int i = 0; i <= 60; ++i) {
    const auto f = update_party_trail(q, static_cast<float>(i) * 0.025f, 0, 0, i, true, kBound);
    ASSERT_EQ(f[1].pos[0], 0) << i << ": the second follower waits where the leader started";
  }
  EXPECT_EQ(q.size(), 61u);
  // The step from 1.5 to 5 is 3.5 units long, so the marks at 4 and 3 both lie in it and just its
  // two ends are still needed. All 60 older points go in one call.
  const auto f = update_party_trail(q, 5, 0, 0, 9000, true, kBound);
  EXPECT_FLOAT_EQ(f[0].pos[0], 4);
  EXPECT_FLOAT_EQ(f[1].pos[0], 3);
  EXPECT_EQ(q.size(), 2u);
}

TEST(Lumewind2Party, PlayersUnitPlacesCharacters) {
  FieldGame g;
  g.field(4, 4);
  // The arguments run in groups of four, x, y, z and a character index, for the leader and then
  // the two followers, whose coordinates are references that get written. The cg and the walking
  // flag close the list. The first follower has index 0 and the second 10.
  std::vector<vm::HllValue> a = {F(3), F(1), F(2), I(0), RF(),  RF(), RF(),
                                 I(0), RF(), RF(), RF(), I(10), I(6), B(false)};
  EXPECT_EQ(g.run_refs(kLw, "Field_UpdatePlayersUnit", a), "Void");
  EXPECT_EQ(rf(a[4]), 3);
  EXPECT_EQ(rf(a[10]), 2);
  g.view([](dungeon::DungeonContext& c) {
    // Character records hold z with its sign turned, so world z 2 is stored as -2, while the
    // reference in a[10] gets the plain 2.
    EXPECT_EQ((*c.characters)[0].pos, (std::array<float, 3>{3, 1, -2}));  // the leader is record 0
    EXPECT_EQ((*c.characters)[10].pos, (std::array<float, 3>{3, 1, -2}));
    EXPECT_EQ((*c.characters)[10].cg_index, 4);
  });
  // A follower index of 0 never moves record 0.
  a = {F(6), F(1), F(2), I(300), RF(), RF(), RF(), I(0), RF(), RF(), RF(), I(-1), I(6), B(true)};
  EXPECT_EQ(g.run_refs(kLw, "Field_UpdatePlayersUnit", a), "Void");
  EXPECT_EQ(rf(a[4]), 5);
  EXPECT_EQ(rf(a[8]), 4);
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ((*c.characters)[0].pos[0], 3); });
  // Without the emptied queue the trail would still lead back to (6, 1, 2), and the first follower
  // would be put one unit along it instead of on the leader at the origin.
  EXPECT_EQ(g.run(kLw, "Field_ClearPlayerMoveQueue", {}), "Void");
  a = {F(0), F(0), F(0), I(0), RF(), RF(), RF(), I(0), RF(), RF(), RF(), I(0), I(7), B(false)};
  EXPECT_EQ(g.run_refs(kLw, "Field_UpdatePlayersUnit", a), "Void");
  EXPECT_EQ(rf(a[4]), 0);
  EXPECT_EQ(g.run(kLw, "Field_UpdatePlayersUnit", {F(0)}),
            "VM error: Lumewind2.Field_UpdatePlayersUnit: expected at least 14 args, got 1");
}

TEST(Lumewind2Move, WallTestSlideAndMovesAsTheEngineAnswers) {
  FieldGame g;
  // Argument 15 false: nothing else is read.
  std::vector<vm::HllValue> skip(16, S("x"));
  skip[15] = B(false);
  EXPECT_EQ(g.run_refs(kLw, "JudgeHitWall", skip), "Bool(false)");
  // The wall runs from (1, -1) to (1, 1), across the way of a circle of radius 0.25. Outputs 5 and
  // 6 take the contact and 7 to 10 the slide. What is expected comes from sweep_circle itself, so
  // this checks how arguments and results are passed on, not the geometry.
  std::vector<vm::HllValue> hit = {F(0), F(0), F(2), F(0), F(0.25f), RF(), RF(), RF(),
                                   RF(), RF(), RF(), F(1), F(-1),    F(1), F(1), B(true)};
  const auto want = dungeon::field::sweep_circle({0, 0}, {2, 0}, {1, -1, 1, 1}, 0.25f);
  ASSERT_TRUE(want);
  EXPECT_EQ(g.run_refs(kLw, "JudgeHitWall", hit), "Bool(true)");
  EXPECT_EQ(rf(hit[5]), want->contact[0]);
  EXPECT_EQ(rf(hit[10]), want->slide[3]);
  // The slide projection; a line of two equal points gives the origin.
  std::vector<vm::HllValue> adj = {RF(3), RF(4), F(1), F(1), F(0), F(0), F(2), F(0)};
  EXPECT_EQ(g.run_refs(kLw, "AdjustMovePos", adj), "Bool(true)");
  EXPECT_EQ(rf(adj[0]), 3);
  EXPECT_EQ(rf(adj[1]), 1);
  adj = {RF(3), RF(4), F(1), F(2), F(5), F(5), F(5), F(5)};
  EXPECT_EQ(g.run_refs(kLw, "AdjustMovePos", adj), "Bool(true)");
  EXPECT_EQ(rf(adj[0]), 1);
  EXPECT_EQ(rf(adj[1]), 2);
  // The first two arguments are results as well as inputs, so a plain float in their place is
  // refused.
  EXPECT_EQ(g.run(kLw, "AdjustMovePos", {F(1), F(1), F(1), F(1), F(0), F(0), F(2), F(0)}),
            "VM error: expected ref float HLL arg, got Float(1.0)");
  // Before a field view is named: false, the outputs as they were.
  std::vector<vm::HllValue> move = {RF(7),    RF(7), F(1), F(1), F(1),     F(0),
                                    F(0.25f), F(1),  F(2), I(0), S("any"), B(true)};
  EXPECT_EQ(g.run_refs(kLw, "Field_CalcMove", move), "Bool(false)");
  EXPECT_EQ(rf(move[0]), 7);
  EXPECT_EQ(g.run(kLw, "Field_CheckLook", {F(0), F(0), F(1), F(1), I(0), S("any")}), "Bool(false)");
  EXPECT_EQ(g.run(kLw, "Field_CalcY", {F(0), F(0), I(0), F(2)}), "Float(0.0)");
  g.field(4, 4);
  g.view([](dungeon::DungeonContext& c) { c.cell_at(1, 0, 1)->east_wall = 0; });
  EXPECT_EQ(g.run_refs(kLw, "Field_CalcMove", move), "Bool(true)");
  // The grid is copied out of the view after the wall was changed, so the engine's answer is
  // worked out on the same walls as the script call. The 1 x 1 x 1 grid is just something to
  // assign to.
  dungeon::Dgn grid(1, 1, 1);
  g.view([&](dungeon::DungeonContext& c) { grid = *c.dgn; });
  const auto end = dungeon::field::move_with_wall_slide(grid, 0, true, {1, 1}, {1, 0}, 0.25f, 1, 2);
  EXPECT_EQ(rf(move[0]), end[0]);
  EXPECT_EQ(rf(move[1]), end[1]);
  EXPECT_EQ(g.run(kLw, "Field_CheckLook", {F(0), F(0), F(3), F(0), I(0), I(0)}),
            dungeon::field::has_line_of_sight(grid, 0, 0, 0, 3, 0) ? "Bool(true)" : "Bool(false)");
  // This message counts the arguments but does not name the function, unlike the one for
  // JudgeHitWall below; scripts see either text as it stands.
  EXPECT_EQ(g.run(kLw, "Field_CalcY", {F(1), F(1)}), "VM error: expected at least 4 HLL arguments");
  EXPECT_EQ(g.run(kLw, "JudgeHitWall", {F(0)}), "VM error: Lumewind2.JudgeHitWall: expected at least 16 args, got 1");
}

TEST(Lumewind2Move, CameraAndPlayerCell) {
  FieldGame g;
  g.field(4, 4);
  EXPECT_EQ(g.run(kLw, "Field_CalcCamera", {F(2), F(0), F(2), F(270), F(0), F(4)}), "Void");
  const auto cam = dungeon::field::calc_camera({2, 0, 2}, 270, 0, 4);
  g.view([&](dungeon::DungeonContext& c) {
    // The camera is kept with z turned, like the character records, so the z from calc_camera is
    // negated before the comparison.
    EXPECT_EQ(c.camera.pos, (std::array<float, 3>{cam.pos[0], cam.pos[1], -cam.pos[2]}));
    EXPECT_EQ(c.player_pos, (std::array<int32_t, 3>{0, 0, 0}));  // a field view keeps it
  });
  // A view of another kind under the field sprite takes the party's cell too.
  g.run("DrawDungeon", "Init", {I(4)});
  g.state->with([](hll::HllState& hs) { hs.dungeon_views.at(4)->ctx.install_dungeon(dungeon::Dgn(4, 1, 4), nullptr); });
  g.run(kLw, "Field_SetSprite", {I(4)});
  // World coordinates are divided by 2 and rounded with halves away from zero: 3 gives 1.5 and
  // then 2, -5 gives -2.5 and then -3. The cell is stored even though -3 lies outside the 4 x 4
  // grid.
  EXPECT_EQ(g.run(kLw, "Field_CalcCamera", {F(3), F(0), F(-5), F(270), F(0), F(0)}), "Void");
  g.state->with([](hll::HllState& hs) {
    EXPECT_EQ(hs.dungeon_views.at(4)->ctx.player_pos, (std::array<int32_t, 3>{2, 0, -3}));
  });
}

TEST(Lumewind2Enemies, CountdownsChaseAndWayHome) {
  FieldGame g;
  g.field(12, 12);
  const int32_t waiting = g.object(5, 1, 5, 1);
  // The first argument of the update is taken off this count: 5 becomes 2, and the next call with
  // 3 stops at 0 instead of going to -1.
  g.word(waiting, 0) = 5;  // nAppearanceCount
  const int32_t chaser = g.object(6, 1, 6, 1);
  g.word(chaser, 9) = 20;  // nChara
  const int32_t homing = g.object(2, 3, 2.0005f, 3);
  // Player at world (2, 2): cell (1, 1).
  const int32_t rec = g.record(2, 2, {waiting, chaser, homing});
  EXPECT_EQ(g.run(kLw, "Field_UpdateEnemyPos", {I(3), St(rec)}), "Void");
  EXPECT_EQ(g.word(waiting, 0), 2);
  EXPECT_EQ(g.word(waiting, 7), 7);  // nEventType untouched while counting
  dungeon::Dgn grid(1, 1, 1);
  g.view([&](dungeon::DungeonContext& c) { grid = *c.dgn; });
  // Offset (-5, 0) to the player: direction (-1, 0), step 3 over walk step 2.
  const auto want = dungeon::field::move_with_wall_slide(grid, 0, true, {6, 1}, {-1, 0}, 0.25f, 3, 2);
  // Positions are written into the page that fpos already names. This slot is read once and used
  // again after the later calls, which relies on that page not being exchanged for a new one.
  const int32_t fpos = g.word(chaser, 5);
  EXPECT_EQ(g.fword(fpos, 0), want[0]);
  EXPECT_EQ(g.fword(fpos, 1), want[1]);
  g.view([&](dungeon::DungeonContext& c) {
    // The character follows the object: cells times the block size of 2 give world units, the
    // height is 0 and z is turned.
    EXPECT_EQ((*c.characters)[20].pos, (std::array<float, 3>{want[0] * 2, 0, -(want[1] * 2)}));
  });
  EXPECT_EQ(g.run(kLw, "Field_UpdateEnemyPos", {I(3), St(rec)}), "Void");
  EXPECT_EQ(g.word(waiting, 0), 0);
  // A chaser farther than its sense range stands still and loses the player.
  g.word(chaser, 3) = fbits(0.5f);
  const float before = g.fword(fpos, 0);
  EXPECT_EQ(g.run(kLw, "Field_UpdateEnemyPos", {I(3), St(rec)}), "Void");
  EXPECT_EQ(g.fword(fpos, 0), before);
  EXPECT_EQ(g.word(chaser, 7), 0);
  // An offset of (3, 4) to the player gives the direction (5 / 3, 5 / 4).
  const int32_t diagonal = g.object(6, 5, 6, 5);
  g.word(diagonal, 9) = 21;
  // The player at world (18, 18) is in cell (9, 9), so the offset from (6, 5) is (3, 4) and the
  // distance 5. Each part of the direction is the distance divided by the offset, not the other
  // way round, and the expected move must use the same odd numbers.
  EXPECT_EQ(g.run(kLw, "Field_UpdateEnemyPos", {I(3), St(g.record(18, 18, {diagonal}))}), "Void");
  const auto slid = dungeon::field::move_with_wall_slide(grid, 0, true, {6, 5}, {5.0f / 3, 5.0f / 4}, 0.25f, 3, 2);
  EXPECT_EQ(g.fword(g.word(diagonal, 5), 0), slid[0]);
  EXPECT_EQ(g.fword(g.word(diagonal, 5), 1), slid[1]);
  // Missing members are the member reader's error.
  const int32_t bad = g.structure(kField, {g.structure(kXyz, {}), 0});
  EXPECT_EQ(g.run(kLw, "Field_UpdateEnemyPos", {I(1), St(bad)}), "VM error: Cannot find slot fxyz in struct xyz_t");
}

TEST(Lumewind2Doors, DoorRecordsOfAFloor) {
  FieldGame g;
  g.field(6, 7);
  g.view([](dungeon::DungeonContext& c) {
    c.cell_at(3, 0, 5)->south_door = 1;
    c.cell_at(3, 0, 5)->south_door_lock = 4;
  });
  // The array starts with two values to show that it is replaced as a whole and not added to.
  const int32_t out = g.int_array({{1, 2}});
  EXPECT_EQ(g.run(kLw, "Field_GetDoors", {A(out), I(0)}), "Void");
  const auto doors = g.words(out);
  ASSERT_TRUE(doors);
  ASSERT_EQ(doors->size(), 1u);
  const int32_t d = doors->at(0);
  EXPECT_EQ(g.word(d, 0), 3);
  EXPECT_EQ(g.word(d, 1), 5);
  EXPECT_EQ(g.word(d, 2), 2);
  EXPECT_EQ(g.word(d, 3), 4);
  // Cells are centred on whole numbers, so the south side of cell (3, 5) lies at z 4.5 and runs
  // from x 2.5 to 3.5. The last pair is its middle, (3, 4.5).
  const float want[] = {2.5f, 4.5f, 3.5f, 4.5f, 3.0f, 4.5f};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(g.fword(d, 4 + i), want[i]) << i;
  EXPECT_EQ(g.word(d, 10), 0);
  // A floor outside the grid: a null array, the old records released.
  EXPECT_EQ(g.run(kLw, "Field_GetDoors", {A(out), I(5)}), "Void");
  EXPECT_EQ(g.words(out), std::nullopt);
  // The output array held the only reference to the door record, so exchanging the array must free
  // the record. A leaked reference would keep this slot live.
  EXPECT_FALSE(g.heap().is_live(d));
  EXPECT_EQ(g.run(kLw, "Field_GetDoors", {A(-1), I(0)}), "invalid page index: -1");
  // Cells come by z, then x; within a cell north, south, west, east.
  g.view([](dungeon::DungeonContext& c) {
    dungeon::DgnCell* a = c.cell_at(2, 0, 1);
    a->north_door = a->south_door = a->west_door = a->east_door = 1;
    c.cell_at(5, 0, 0)->east_door = 1;
    c.cell_at(0, 0, 3)->west_door = 1;
  });
  EXPECT_EQ(g.run(kLw, "Field_GetDoors", {A(out), I(0)}), "Void");
  const auto listed = g.words(out);
  ASSERT_TRUE(listed);
  std::string order;
  for (int32_t e : *listed) order += fmt::format("{},{},{} ", g.word(e, 0), g.word(e, 1), g.word(e, 2));
  // The third number is the direction code: north 0, west 1, south 2, east 3. South is listed
  // before west, so cell (2, 1) reads 0, 2, 1, 3 and not in ascending codes. The last entry is the
  // door set at the top of the test.
  EXPECT_EQ(order, "5,0,3 2,1,0 2,1,2 2,1,1 2,1,3 0,3,1 3,5,2 ");
}

TEST(Lumewind2Doors, WithoutDoorTypeTheOutputStays) {
  FieldGame g(false);
  g.field(2, 2);
  const int32_t out = g.int_array({{1, 2}});
  // The type is looked up by name before the output is touched, so the error leaves the old values
  // 1 and 2 in place.
  EXPECT_EQ(g.run(kLw, "Field_GetDoors", {A(out), I(0)}), "VM error: unknown struct door_t");
  EXPECT_EQ(g.words(out), (std::vector<int32_t>{1, 2}));
}

TEST(Lumewind2Doors, UpdateDoorsReportsThroughItsReferences) {
  FieldGame g;
  std::vector<vm::HllValue> a = {vm::cell::RefBool{1, 0, true}, vm::cell::RefBool{1, 1, true},
                                 vm::cell::RefInt{1, 2, 9}, vm::cell::RefInt{1, 3, 9}};
  // Nine floats are the three points that update_doors takes. The string after them would raise a
  // type error if it were read.
  for (int i = 0; i < 9; ++i) a.push_back(F(0));
  a.push_back(S("not read"));
  a.push_back(B(false));
  a.push_back(B(false));
  EXPECT_EQ(g.run_refs(kLw, "Field_UpdateDoors", a), "Void");  // no field view: nothing written
  EXPECT_TRUE(std::get<vm::cell::RefBool>(a[0]).value);
  g.field(3, 3);
  EXPECT_EQ(g.run_refs(kLw, "Field_UpdateDoors", a), "Void");
  // An untouched 3 x 3 grid like the one in the view, so the engine's answer holds for both. The
  // references must be written even when no door changes, in place of the true and the 9 they
  // start with.
  dungeon::Dgn grid(3, 1, 3);
  const auto change = dungeon::field::update_doors(grid, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, false);
  EXPECT_EQ(std::get<vm::cell::RefBool>(a[0]).value, change.opened);
  EXPECT_EQ(std::get<vm::cell::RefInt>(a[3]).value, change.closed_door);
}

TEST(Lumewind2Objects, HitsAreReportedOnceAndFramesFollowTheClock) {
  FieldGame g;
  g.field(6, 6);
  // The player at world (2, 2) is in cell (1, 1). 1.25 and 0.25 are exact as floats, so the second
  // object tests the limit itself: a distance equal to the range must not count.
  const int32_t near = g.object(1, 1.2f, 1, 1);   // 0.2 cells from the player
  const int32_t edge = g.object(1.25f, 1, 1, 1);  // exactly its range: no hit
  const int32_t rec = g.record(2, 2, {near, edge});
  const int32_t out = g.int_array({{5}});
  EXPECT_EQ(g.run(kLw, "Field_CheckObjectHit", {A(out), St(rec)}), "Void");
  const auto changed = g.words(out);
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_NE(changed->at(0), near);  // a copy
  EXPECT_EQ(g.word(changed->at(0), 15), 1);
  EXPECT_EQ(g.word(near, 15), 1);
  EXPECT_EQ(g.word(edge, 15), 0);
  // The first call set bHit on the object, so nothing changes this time. With nothing to report
  // the output becomes the null array, not an empty one.
  EXPECT_EQ(g.run(kLw, "Field_CheckObjectHit", {A(out), St(rec)}), "Void");
  EXPECT_EQ(g.words(out), std::nullopt);
  // Frames: clock 1234, nChara 5, four frames.
  struct Case {
    int32_t type, appear, frame;
  };
  // The clock is divided by 100 and nChara added: 12 + 5 = 17, and 17 mod 4 is frame 1. Type 2
  // takes another frame, here 6, while its appearance count is not 0. Type 6 is left alone and
  // keeps the -1 set before each call.
  const Case cases[] = {{11, 0, 1}, {2, 60, 6}, {2, 0, 1}, {6, 0, -1}};
  for (const Case& c : cases) {
    const int32_t obj = g.object(0, 0, 0, 0);
    g.word(obj, 0) = c.appear;
    g.word(obj, 9) = 5;
    g.word(obj, 13) = c.type;
    g.word(obj, 14) = 4;
    g.view([](dungeon::DungeonContext& v) { (*v.characters)[5].cg_index = -1; });
    EXPECT_EQ(g.run(kLw, "Field_UpdateObjectAnime", {I(1234), St(g.record(0, 0, {obj}))}), "Void");
    g.view([&](dungeon::DungeonContext& v) { EXPECT_EQ((*v.characters)[5].cg_index, c.frame) << c.type; });
  }
}

TEST(Lumewind2Plates, WalkingHidesAndTheFirstSelectedPlateWins) {
  FieldGame g;
  g.field(6, 6);
  g.state->with([](hll::HllState& hs) {
    // All five sprites lie at (5, 5), so the mouse at (7, 7) is on each 10 x 10 plate at once and
    // the choice rests on list order. Sprite 24 gets width 0.
    for (uint32_t n : {20u, 21u, 22u, 23u, 24u}) {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, n);
      gfx::scene::create_sprite(sp, hs.gfx->scene, n == 24 ? 0 : 10, 10, 0, 0, 0, 255);
      gfx::scene::set_sprite_pos(sp, hs.gfx->scene, 5, 5);
      gfx::scene::set_sprite_show(sp, hs.gfx->scene, true);
    }
  });
  const auto hidden = [&](uint32_t n) {
    return g.state->with([&](hll::HllState& hs) { return gfx::scene::get_sprite(hs.gfx->sprites, n)->node.hidden; });
  };
  const int32_t a = g.object(1, 1, 1, 1), b = g.object(1, 1, 1, 1), zero = g.object(1, 1, 1, 1);
  g.word(a, 10) = 20, g.word(a, 11) = 21, g.word(a, 12) = 1;
  g.word(b, 10) = 22, g.word(b, 11) = 23, g.word(b, 12) = 1;
  g.word(zero, 10) = 22, g.word(zero, 11) = 24;
  // The object with the empty plate comes first, so it has to be passed over for the next one,
  // with plate 21, to win.
  const int32_t rec = g.record(2, 2, {zero, a, b});
  const int32_t drd = g.word(rec, 1);
  g.word(drd, 1) = 1;  // bWalking
  EXPECT_EQ(g.run(kLw, "Field_UpdateObjectNamePlate", {St(rec), F(9), F(9), F(9), F(9)}), "Void");
  for (uint32_t n : {20u, 21u, 22u, 23u}) EXPECT_TRUE(hidden(n)) << n;
  // Both selected plates shown under the mouse: the first in the list wins,
  // and a plate of width 0 is never chosen.
  g.state->with([](hll::HllState& hs) {
    for (uint32_t n : {21u, 23u, 24u})
      gfx::scene::set_sprite_show(*gfx::scene::get_sprite(hs.gfx->sprites, n), hs.gfx->scene, true);
  });
  const int32_t mouse = g.structure(kMouse, {7, 7});
  const int32_t out = g.object(0, 0, 0, 0);
  // The chosen object is written into the struct given as output, and its selected plate, 21,
  // tells which one it was.
  EXPECT_EQ(g.run(kLw, "Field_QuerySelectedObjectPlate", {St(out), St(mouse), St(rec)}), "Bool(true)");
  EXPECT_EQ(g.word(out, 11), 21);
  g.word(mouse, 0) = 100;
  EXPECT_EQ(g.run(kLw, "Field_QuerySelectedObjectPlate", {St(out), St(mouse), St(rec)}), "Bool(false)");
  // The record has an empty door table, so there is no door plate to find wherever the mouse is.
  EXPECT_EQ(g.run(kLw, "Field_QuerySelectedDoorPlate", {St(out), St(mouse), St(rec)}), "Bool(false)");
  EXPECT_EQ(g.run(kLw, "Field_QuerySelectedDoorPlate", {St(out), St(mouse)}),
            "VM error: Lumewind2.Field_QuerySelectedDoorPlate: expected at least 3 args, got 2");
}

TEST(Lumewind2Random, FieldWithMarkedCells) {
  FieldGame g;
  g.field(2, 2);
  const auto lists = [&](int32_t rec) {
    std::vector<int32_t> out;
    for (std::size_t i = 0; i < 6; ++i) out.push_back(g.word(rec, i));
    return out;
  };
  std::vector<int32_t> members;
  for (int i = 0; i < 6; ++i) members.push_back(g.int_array(std::nullopt));
  const int32_t rec = g.structure(kRand, members);
  std::vector<vm::HllValue> a = {
      I(1), vm::cell::RefInt{1, 0, -7}, vm::cell::RefInt{1, 1, -7}, I(40), I(1), I(1), I(6), I(32), I(30), St(rec)};
  // Width 6 is too small: nothing changes.
  EXPECT_EQ(g.run_refs(kLw, "AutoDungeonE_Create", a), "Void");
  EXPECT_EQ(std::get<vm::cell::RefInt>(a[1]).value, -7);
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.dgn->size_x, 2u); });
  for (int32_t m : members) EXPECT_EQ(g.words(m), std::nullopt);
  a[6] = I(32);
  EXPECT_EQ(g.run_refs(kLw, "AutoDungeonE_Create", a), "Void");
  EXPECT_NE(std::get<vm::cell::RefInt>(a[1]).value, -7);
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.dgn->size_x, 32u); });
  // The record must still name the same six slots: the lists are put into the arrays that are
  // already there, so other holders of those slots see them too.
  EXPECT_EQ(lists(rec), members);  // each member keeps its slot
  for (int32_t m : members) {
    const auto cells = g.words(m);
    ASSERT_TRUE(cells);  // a list, empty or not, never the null array
    int32_t last = -1;
    for (int32_t pos : *cells) {
      // The index is x + 32 z for the width of 32. Demanding that it grows strictly checks the
      // order and also that no cell is listed twice.
      const int32_t index = g.word(pos, 1) + 32 * g.word(pos, 2);
      EXPECT_GT(index, last);  // cell order: rows of z, x within a row
      EXPECT_EQ(g.word(pos, 0), 0);
      last = index;
    }
  }
}

TEST(Lumewind2Random, AFailingMemberChangesNothing) {
  FieldGame g;
  g.field(2, 2);
  std::vector<int32_t> members;
  for (int i = 0; i < 5; ++i) members.push_back(g.int_array({{42}}));
  // The bad slot is the last of six, so a function that filled the members one after the other
  // would already have replaced five arrays by the time it failed.
  members.push_back(12345);  // not a live slot
  const int32_t rec = g.structure(kRand, members);
  std::vector<vm::HllValue> a = {
      I(1), vm::cell::RefInt{1, 0, -7}, vm::cell::RefInt{1, 1, -7}, I(40), I(1), I(1), I(32), I(32), I(30), St(rec)};
  // Counted after the arguments are built, so an array or position record made before the failure
  // and not released would raise the number.
  const std::size_t live = testing_support::live_slots(*g.machine);
  EXPECT_EQ(g.run_refs(kLw, "AutoDungeonE_Create", a), "invalid page index: 12345");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.words(members[static_cast<std::size_t>(i)]), (std::vector<int32_t>{42}));
  EXPECT_EQ(testing_support::live_slots(*g.machine), live);
  EXPECT_EQ(std::get<vm::cell::RefInt>(a[1]).value, -7);
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.dgn->size_x, 2u); });
}

TEST(Lumewind2Objects, NullListsAndOutputsNotReached) {
  FieldGame g;
  g.field(4, 4);
  // A frame from a negative clock keeps the remainder's sign: (-10 + 5) mod 4.
  const int32_t obj = g.object(0, 0, 0, 0);
  g.word(obj, 9) = 5;
  g.word(obj, 13) = 11;
  g.word(obj, 14) = 4;
  // Integer division cuts toward zero, so -1099 / 100 is -10 and (-10 + 5) % 4 is -1. Rounding
  // down would give -11 and then -2.
  EXPECT_EQ(g.run(kLw, "Field_UpdateObjectAnime", {I(-1099), St(g.record(0, 0, {obj}))}), "Void");
  g.view([&](dungeon::DungeonContext& v) { EXPECT_EQ((*v.characters)[5].cg_index, -1); });
  // A null object list leaves the hit output emptied.
  const int32_t null_dsd = g.structure(kDsd, {g.structure(kXyz, {}), 0, vm::heap::alloc_page(g.heap(), nullptr)});
  const int32_t null_drd =
      g.structure(kDrd, {fbits(2), 0, 0, g.structure(kMouse, {}), vm::heap::alloc_page(g.heap(), nullptr)});
  const int32_t out = g.int_array({{1, 2}});
  EXPECT_EQ(g.run(kLw, "Field_CheckObjectHit", {A(out), St(g.structure(kField, {null_dsd, null_drd}))}), "Void");
  EXPECT_EQ(g.words(out), std::nullopt);
  // With no plate chosen the output slot is never looked at.
  const int32_t objects = g.structs_array(kObj, {g.object(0, 0, 0, 0)});
  const int32_t rec = g.structure(kField, {g.structure(kDsd, {g.structure(kXyz, {}), 0, objects}), null_drd});
  // Looking up slot -1 would fail with an invalid page index. A plain false therefore proves that
  // the output is reached only once a plate is chosen.
  for (const char* fn : {"Field_QuerySelectedObjectPlate", "Field_QuerySelectedDoorPlate"})
    EXPECT_EQ(g.run(kLw, fn, {A(-1), St(g.structure(kMouse, {})), St(rec)}), "Bool(false)") << fn;
}

// Too few arguments name the function in full with its count.
TEST(Lumewind2Counts, ShortCallsNameTheFunction) {
  FieldGame g;
  struct Row {
    const char* fn;
    std::size_t given;
    int need;
  };
  // Each row gives one argument less than needed, and each argument is the int 0 whatever type
  // belongs there. The count must thus be checked before types are read and before a field view is
  // asked for, as none is named yet.
  const Row rows[] = {{"DungeonDataSave", 1, 2},
                      {"DungeonDataExist", 0, 1},
                      {"DungeonDataToSaveData", 0, 1},
                      {"DungeonDataFromSaveData", 0, 1},
                      {"Field_GetDoors", 1, 2},
                      {"Field_UpdateDoors", 15, 16},
                      {"Field_CheckObjectHit", 1, 2},
                      {"Field_UpdateObjectAnime", 1, 2},
                      {"Field_UpdateDoorNamePlate", 6, 7},
                      {"Field_UpdateObjectNamePlate", 4, 5},
                      {"Field_QuerySelectedObjectPlate", 2, 3},
                      {"Field_QuerySelectedDoorPlate", 2, 3},
                      {"Field_CalcMove", 11, 12},
                      {"AdjustMovePos", 7, 8},
                      {"Field_CheckLook", 5, 6},
                      {"Field_CalcCamera", 5, 6},
                      {"Field_UpdateEnemyPos", 1, 2},
                      {"SaveArray", 1, 2},
                      {"LoadArray", 1, 2},
                      {"SaveStringArray", 1, 2},
                      {"LoadStringArray", 1, 2},
                      {"File_Delete", 0, 1},
                      {"File_CreateDummy", 0, 1},
                      {"str_erase_found", 1, 2},
                      {"AutoDungeonE_Create", 9, 10}};
  for (const Row& r : rows)
    EXPECT_EQ(g.run(kLw, r.fn, std::vector<vm::HllValue>(r.given, I(0))),
              fmt::format("VM error: Lumewind2.{}: expected at least {} args, got {}", r.fn, r.need, r.given));
  // The random field refuses a width of 6 and changes nothing.
  g.field(12, 12);
  std::vector<vm::HllValue> args = {
      I(0), vm::cell::RefInt{1, 0, 9}, vm::cell::RefInt{1, 1, 9}, I(10), I(0), I(0), I(6), I(20),
      I(0), St(g.structure(kRand, {}))};
  EXPECT_EQ(g.run_refs(kLw, "AutoDungeonE_Create", args), "Void");
  EXPECT_EQ(std::get<vm::cell::RefInt>(args[1]).value, 9);
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.dgn->size_x, 12u); });
}

}  // namespace lumewind2_field_test

namespace lumewind2_field_test {

// A 40 x 40 open field seen by a 600 x 600 view on sprite 5 from above;
// plate sprites 20 and 21 (10 x 10).
struct PlateGame : FieldGame {
  PlateGame() {
    // The sprites must exist before Init names sprite 5 as the view. The grid is installed
    // afterwards, into the context that Init made.
    state->with([](hll::HllState& hs) {
      gfx::Sprite& v = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 5);
      gfx::scene::create_sprite(v, hs.gfx->scene, 600, 600, 0, 0, 0, 255);
      for (uint32_t n : {20u, 21u}) {
        gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, n);
        gfx::scene::create_sprite(sp, hs.gfx->scene, 10, 10, 0, 0, 0, 255);
      }
    });
    run("DrawField", "Init", {I(5)});
    run(kLw, "Field_SetSprite", {I(5)});
    state->with([](hll::HllState& hs) {
      dungeon::DungeonContext& c = hs.dungeon_views.at(5)->ctx;
      c.install_dungeon(dungeon::Dgn(40, 1, 40), nullptr);
      c.set_perspective(600, 600, 0.5f, 200.0f, 60.0f);
      c.place_camera(40, 30, 40, 0, -60);  // looking down onto the field
    });
  }
  // Takes world units, so cells have to be doubled first. Empty when the point has no place on the
  // screen.
  std::optional<std::array<int32_t, 2>> project(float x, float y, float z) {
    return state->with(
        [&](hll::HllState& hs) { return dungeon::field::project_to_screen(hs.dungeon_views.at(5)->ctx, x, y, z); });
  }
  // A cell position whose point at height y projects to column `sx` inside
  // the window: along each row the column changes monotonically, so it is
  // found by halving.
  std::optional<std::array<float, 2>> find_column(int32_t sx, float y) {
    for (float oz = 1; oz < 39; oz += 1) {
      float lo = 1, hi = 39;
      const auto a = project(lo * 2, y, oz * 2), b = project(hi * 2, y, oz * 2);
      // A positive product means both ends of the row lie on the same side of the column, so the
      // row does not cross it and the next one is tried. A product of 0 means an end is on the
      // column and the search goes on.
      if (!a || !b || ((*a)[0] - sx) * ((*b)[0] - sx) > 0) continue;
      const bool rising = (*a)[0] < (*b)[0];
      // The column may grow or shrink along the row, and rising says which half to keep. 60
      // halvings of a span of 38 are more than a float can resolve, so a row that yields no match
      // just runs out and the next is tried.
      for (int i = 0; i < 60; ++i) {
        const float mid = (lo + hi) / 2;
        const auto m = project(mid * 2, y, oz * 2);
        if (!m) break;
        if ((*m)[0] == sx && (*m)[1] >= 0 && (*m)[1] <= 499) return std::array<float, 2>{mid, oz};
        if (((*m)[0] < sx) == rising)
          lo = mid;
        else
          hi = mid;
      }
    }
    return std::nullopt;
  }
  bool shown(uint32_t n) {
    return state->with([&](hll::HllState& hs) { return !gfx::scene::get_sprite(hs.gfx->sprites, n)->node.hidden; });
  }
  std::array<int32_t, 2> pos(uint32_t n) {
    return state->with([&](hll::HllState& hs) {
      const gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, n);
      return std::array<int32_t, 2>{s->x, s->y};
    });
  }
};

TEST(Lumewind2Plates, ObjectPlatesUpToPixel499) {
  PlateGame g;
  // Column 499 has to come first: its plate is left showing, so the round with 500 also proves
  // that the call hides a plate that is no longer in range.
  for (const int32_t column : {499, 500}) {
    const auto at = g.find_column(column, 0);
    ASSERT_TRUE(at) << column;
    const int32_t obj = g.object((*at)[0], (*at)[1], 0, 0);
    g.word(obj, 10) = 20, g.word(obj, 11) = 21, g.word(obj, 12) = 1, g.word(obj, 13) = 11;
    const int32_t rec = g.record((*at)[0] * 2, (*at)[1] * 2, {obj});
    EXPECT_EQ(g.run(kLw, "Field_UpdateObjectNamePlate", {St(rec), F(1), F(1), F(1), F(1)}), "Void");
    const auto p = g.project((*at)[0] * 2, 0, (*at)[1] * 2);
    if (column == 499) {
      EXPECT_TRUE(g.shown(20));
      EXPECT_FALSE(g.shown(21));
      // The plate is 10 x 10, so 5 is taken off to centre it on the projected point, and then it
      // is moved by (150, 50). The mouse at (0, 0) is not on it, hence the normal plate.
      EXPECT_EQ(g.pos(20), (std::array<int32_t, 2>{499 - 5 + 150, (*p)[1] - 5 + 50}));
    } else {
      EXPECT_FALSE(g.shown(20));
      EXPECT_FALSE(g.shown(21));
    }
  }
}

TEST(Lumewind2Plates, DoorPlateWithinHalfACellOfTheDoor) {
  PlateGame g;
  // A door whose middle is the centre of a cell near the middle of the view.
  const auto at = g.find_column(300, 1.0f);
  ASSERT_TRUE(at);
  // Rounding moves the point found by up to half a cell, so the projection is asked for again at
  // the whole cell before it is relied on.
  const int32_t cell_x = static_cast<int32_t>(std::lround((*at)[0])),
                cell_z = static_cast<int32_t>(std::lround((*at)[1]));
  const float cx = static_cast<float>(cell_x), cz = static_cast<float>(cell_z);
  ASSERT_TRUE(g.project(cx * 2, 1.0f, cz * 2));
  const int32_t plate = g.structure(kPlate, {20, 21, cell_x, cell_z, fbits(cx), fbits(cz)});
  const int32_t table = g.structs_array(kPlate, {plate});
  const int32_t rect = g.structure(kRect, {0, 0, 600, 600});
  const int32_t mouse = g.structure(kMouse, {-50, -50});
  // Both plates start hidden, so that a call which leaves them alone can be told from one that
  // shows a plate.
  g.state->with([](hll::HllState& hs) {
    for (uint32_t n : {20u, 21u})
      gfx::scene::set_sprite_show(*gfx::scene::get_sprite(hs.gfx->sprites, n), hs.gfx->scene, false);
  });
  const auto call = [&](float px, float pz, bool hide_all = false) {
    const int32_t player = g.structure(kXyz, {fbits(px * 2), 0, fbits(pz * 2)});
    return g.run(kLw, "Field_UpdateDoorNamePlate",
                 {A(table), St(player), B(hide_all), I(0), F(2), St(rect), St(mouse)});
  };
  // In the door's cell but more than half a cell from its middle: untouched.
  EXPECT_EQ(call(cx + 0.3f, cz + 0.45f), "Void");
  EXPECT_FALSE(g.shown(20));
  EXPECT_FALSE(g.shown(21));
  // Within half a cell: exactly one plate shown, the normal one (the mouse
  // is elsewhere), centred on the projected middle.
  EXPECT_EQ(call(cx + 0.2f, cz + 0.2f), "Void");
  EXPECT_TRUE(g.shown(20));
  EXPECT_FALSE(g.shown(21));
  const auto p = g.project(cx * 2, 1.0f, cz * 2);
  // Centred on the projected middle by half the plate's size, without the shift of (150, 50) that
  // object plates get.
  EXPECT_EQ(g.pos(20), (std::array<int32_t, 2>{(*p)[0] - 5, (*p)[1] - 5}));
  // The mouse on the plate: the selected look instead.
  g.word(mouse, 0) = (*p)[0], g.word(mouse, 1) = (*p)[1];
  EXPECT_EQ(call(cx, cz), "Void");
  EXPECT_FALSE(g.shown(20));
  EXPECT_TRUE(g.shown(21));
  // Another cell leaves the plates as they are; hideAll hides them.
  EXPECT_EQ(call(cx + 1, cz), "Void");
  EXPECT_TRUE(g.shown(21));
  // The player is still one cell away, where the call before did nothing, so hiding must not
  // depend on the player's cell.
  EXPECT_EQ(call(cx + 1, cz, true), "Void");
  EXPECT_FALSE(g.shown(20));
  EXPECT_FALSE(g.shown(21));
}

}  // namespace lumewind2_field_test
