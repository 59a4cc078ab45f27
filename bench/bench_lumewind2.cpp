// Lumewind2's per-frame field updates over 200 objects beside plain loops
// doing the same tests and moves on a vector of records (the floor):
// Field_UpdateEnemyPos (countdowns, sight, the chase or the way home, the
// slide along walls, the character placed) and Field_UpdateObjectNamePlate
// (plates hidden, flags, the projection, the distance, sight, the plates
// placed and shown). Both library calls read the script's records by member
// name; the floor reads plain fields.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "dungeon/context.h"
#include "dungeon/field.h"
#include "gfx/context.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "hll/state.h"
#include "libs/dungeon/dungeon_lib.h"
#include "testing/assembler.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace {

using script::AinDataType;
using testing_support::type;

constexpr int32_t kObjects = 200;
constexpr int32_t kSide = 32;
// World units per cell. Object positions are in cells; multiplying by this gives world positions.
constexpr float kBlock = 2.0f;
constexpr int32_t kView = 500;
constexpr uint32_t kFieldSprite = 3;
// Plates take two sprite numbers an object, 100 to 499, clear of the field's sprite 3.
constexpr uint32_t kFirstPlate = 100;
// Structure indices. They must follow the order in which FieldRun's constructor declares the
// structures, as member types and pages refer to them by these numbers.
enum : int32_t { kPos2, kXyz, kObj, kMouse, kDsd, kDrd, kField };
const AinDataType F32 = AinDataType::Float;
const AinDataType I32 = AinDataType::Int;

// Pages hold 32-bit words, so a float goes in by its bit pattern: 1.0f becomes 0x3F800000.
int32_t fbits(float f) { return std::bit_cast<int32_t>(f); }

// The floor's counterpart of obj_t, with positions in cells; hx and hy are the home position,
// which starts equal to x and y.
struct Object {
  float x, y, hx, hy, walk, sense, hit;
  int32_t found, event, chara, plate_normal, plate_select, valid, type;
};

// The seed is fixed, so every FieldRun starts from the same objects, and the script's records are
// filled from the same list that the floor uses.
std::vector<Object> objects() {
  std::vector<Object> out;
  uint32_t r = 12345;
  const auto next = [&](int32_t n) {
    r = r * 1103515245u + 12345u;
    return static_cast<float>((r >> 8) % static_cast<uint32_t>(n));
  };
  for (int32_t i = 0; i < kObjects; ++i) {
    // next(30) gives whole numbers from 0 to 29, so the positions run from 1 to 30 and stay out of
    // the outermost cells.
    const float x = 1 + next(kSide - 2), y = 1 + next(kSide - 2);
    // Values follow the member order of Object. Object 7 gets character 7, plates 114 and 115, and
    // type 1 + 7 % 6 = 2.
    out.push_back({x, y, x, y, 4, 6, 0.25f, 1, 1, i, static_cast<int32_t>(kFirstPlate) + 2 * i,
                   static_cast<int32_t>(kFirstPlate) + 2 * i + 1, 1, 1 + i % 6});
  }
  return out;
}

// A 32 x 32 field with walls around and a few inside, its view on sprite 3
// with a camera above the player, the plate sprites, and the script's field
// record over the same objects.
struct FieldRun {
  // Declared first and so destroyed last, after the state and the view that were set up with it.
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(kView, kView);
  std::vector<vm::HllLibrary> libs = libs::dungeon::build_dungeon_libraries(state);
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  // Points into libs, so that vector must stay as it is afterwards.
  const vm::HllLibrary* lw = nullptr;
  int32_t record = -1;
  std::vector<Object> plain = objects();
  std::shared_ptr<dungeon::SharedContext> view;

  FieldRun() {
    machine = std::move(*testing_support::make_empty_vm(14, {}, [](testing_support::AinBuilder& b) {
      b.structure("pos2_t").member("x", F32).member("y", F32);
      b.structure("xyz_t").member("x", F32).member("y", F32).member("z", F32);
      auto o = b.structure("obj_t");
      // The order of these names fixes each member's place in the page. The value list for kObj
      // below must keep it: nine ints, three floats, then the two position structures.
      for (const char* n : {"nAppearanceCount", "nStopCount", "bFound", "nEventType", "nChara", "nSpPlateNormal",
                            "nSpPlateSelect", "bValidNamePlate", "nType"})
        o.member(n, I32);
      for (const char* n : {"fWalkStep", "fSenseRange", "fHitRange"}) o.member(n, F32);
      o.member("fpos", type(AinDataType::Struct, kPos2)).member("fposBase", type(AinDataType::Struct, kPos2));
      b.structure("mouse_t").member("x", I32).member("y", I32);
      b.structure("dsd_t")
          .member("fxyz", type(AinDataType::Struct, kXyz))
          .member("nFloor", I32)
          .member("aObject", type(AinDataType::ArrayStruct, kObj, 1));
      b.structure("drd_t")
          .member("fBlockSize", F32)
          .member("bWalking", I32)
          .member("bRun", I32)
          .member("posMouse", type(AinDataType::Struct, kMouse));
      b.structure("field_t")
          .member("m_dsd", type(AinDataType::Struct, kDsd))
          .member("m_drd", type(AinDataType::Struct, kDrd));
    }));
    for (const auto& l : libs)
      if (l.name == "Lumewind2") lw = &l;
    state->with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(kView, kView, pool)));
      // The field's sprite is created before init_view, which is given its number.
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, kFieldSprite);
      gfx::scene::create_sprite(sp, hs.gfx->scene, kView, kView, 0, 0, 0, 255);
      for (int32_t i = 0; i < 2 * kObjects; ++i) {
        gfx::Sprite& p = gfx::scene::get_or_create_sprite(hs.gfx->sprites, kFirstPlate + static_cast<uint32_t>(i));
        gfx::scene::create_sprite(p, hs.gfx->scene, 40, 12, 200, 200, 200, 255);
      }
      dungeon::init_view(hs.dungeon_views, dungeon::DungeonVersion::DrawField, kFieldSprite, hs.gfx->sprites,
                         hs.gfx->scene, &pool);
      // A second owner of the view, which lets the floor reach its lock and context without
      // looking it up again.
      view = hs.dungeon_views.at(kFieldSprite);
      dungeon::Dgn g(kSide, 1, kSide);
      for (dungeon::DgnCell& c : g.cells) {
        c.floor = 0;
        if (c.x == 0) c.west_wall = 0;
        if (c.x == kSide - 1) c.east_wall = 0;
        if (c.z == 0) c.south_wall = 0;
        // Besides the northern edge, row z = 10 gets a wall with openings at x = 0, 4, 8 and so
        // on, so 24 of its 32 cells are closed. Some lines of sight and some moves are thus
        // blocked.
        if (c.z == kSide - 1 || (c.z == 10 && c.x % 4 != 0)) c.north_wall = 0;
      }
      dungeon::DungeonContext& ctx = view->ctx;
      ctx.install_dungeon(std::move(g), nullptr);
      ctx.set_perspective(kView, kView, 0.5f, 100.0f, 60.0f);
      ctx.place_camera(kSide, 12, kSide - 10, 0, 45);
    });
    call("Field_SetSprite", {vm::cell::Int{static_cast<int32_t>(kFieldSprite)}});
    vm::Heap& h = machine->heap;
    std::vector<int32_t> slots;
    for (const Object& o : plain) {
      // Nested structures are pages of their own. They are made first because the parent stores
      // their slot numbers.
      const int32_t fpos = structure(kPos2, {fbits(o.x), fbits(o.y)});
      const int32_t base = structure(kPos2, {fbits(o.hx), fbits(o.hy)});
      slots.push_back(structure(kObj, {0, 0, o.found, o.event, o.chara, o.plate_normal, o.plate_select, o.valid, o.type,
                                       fbits(o.walk), fbits(o.sense), fbits(o.hit), fpos, base}));
    }
    auto arr = std::make_unique<vm::Page>(vm::page::make_array(17, kObj, 1, 0, 13));
    arr->values = slots;
    const int32_t list = vm::heap::alloc_page(h, std::move(arr));
    // The player's position in world units, x = 32 and z = 32, which is cell 16, 16 at two units a
    // cell. The floors use the same point.
    const int32_t dsd = structure(kDsd, {structure(kXyz, {fbits(kSide), 0, fbits(kSide)}), 0, list});
    const int32_t drd = structure(kDrd, {fbits(kBlock), 0, 0, structure(kMouse, {250, 250})});
    record = structure(kField, {dsd, drd});
  }
  // Makes a structure page and returns its slot. The values must be complete and in declaration
  // order, since nothing here checks them against the structure.
  int32_t structure(int32_t st, std::vector<int32_t> values) {
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, st, values.size()));
    p->values = std::move(values);
    return vm::heap::alloc_page(machine->heap, std::move(p));
  }
  void call(const char* name, std::vector<vm::HllValue> args) {
    auto r = testing_support::call_library(*machine, host, *lw, name, args);
    // A failed call ends the program, so no time is reported for a call that did not do its work.
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
};

void BM_UpdateEnemyPos(benchmark::State& st) {
  FieldRun run;
  // The record is not reset between rounds, so each call starts from what the one before left in
  // it.
  for (auto _ : st) run.call("Field_UpdateEnemyPos", {vm::cell::Int{1}, vm::cell::Struct{run.record}});
}
BENCHMARK(BM_UpdateEnemyPos)->Unit(benchmark::kMicrosecond);

// The floor: the same tests and moves on plain records.
void BM_UpdateEnemyPosFloor(benchmark::State& st) {
  FieldRun run;
  // The player in cells, 32 / 2 = 16, to match the objects' x and y.
  const float px = kSide / kBlock, pz = kSide / kBlock;
  for (auto _ : st) {
    // Held for the whole round, as the loop reads the dungeon and writes character positions.
    core::PoisonMutex::Guard guard(run.view->mutex);
    dungeon::DungeonContext& ctx = run.view->ctx;
    for (Object& o : run.plain) {
      if (o.walk == 0 || o.sense == 0 || o.found == 0) continue;
      const bool sight = dungeon::field::has_line_of_sight(*ctx.dgn, 0, o.x, o.y, px, pz);
      std::array<float, 2> v{};
      if (sight) {
        v = {px - o.x, pz - o.y};
        // Compares squares, so no root is needed. With a range of 6, an offset of 4, 5 gives 41 >
        // 36 and the object stays put; 4, 4 gives 32 and it gives chase.
        if (v[0] * v[0] + v[1] * v[1] > o.sense * o.sense) {
          o.event = 0;
          continue;
        }
      } else {
        o.event = 0;
        // With no sight of the player, the object heads for home.
        v = {o.hx - o.x, o.hy - o.y};
      }
      const float d = std::sqrt(v[0] * v[0] + v[1] * v[1]);
      // An object already at its goal is left alone, for instance one that is home and sees
      // nobody.
      if (d < 0.001f) continue;
      for (float& c : v)
        if (std::fabs(c) >= std::fabs(d / c)) c = d / c;
      const auto n = dungeon::field::move_with_wall_slide(*ctx.dgn, 0, true, {o.x, o.y}, v, o.hit, 1.0f, o.walk);
      // The new position is kept, so the next round moves on from here.
      o.x = n[0], o.y = n[1];
      (*ctx.characters)[static_cast<std::size_t>(o.chara)].pos = {n[0] * kBlock, 0, -(n[1] * kBlock)};
    }
    benchmark::DoNotOptimize(run.plain.data());
  }
}
BENCHMARK(BM_UpdateEnemyPosFloor)->Unit(benchmark::kMicrosecond);

void BM_UpdateObjectNamePlate(benchmark::State& st) {
  FieldRun run;
  // The one value 30 fills all four float arguments; the floor uses 30 as its range.
  const vm::HllValue r = vm::cell::Float{30};
  for (auto _ : st) run.call("Field_UpdateObjectNamePlate", {vm::cell::Struct{run.record}, r, r, r, r});
}
BENCHMARK(BM_UpdateObjectNamePlate)->Unit(benchmark::kMicrosecond);

void BM_UpdateObjectNamePlateFloor(benchmark::State& st) {
  FieldRun run;
  const float x = kSide, y = 0, z = kSide, range = 30;
  const float px = x / kBlock, pz = z / kBlock;
  for (auto _ : st) {
    run.state->with([&](hll::HllState& hs) {
      // Taken inside the state's own access, so the order is state first, then view.
      core::PoisonMutex::Guard guard(run.view->mutex);
      dungeon::DungeonContext& ctx = run.view->ctx;
      gfx::GfxContext& g = *hs.gfx;
      for (const Object& o : run.plain) {
        gfx::Sprite* normal = gfx::scene::get_sprite(g.sprites, static_cast<uint32_t>(o.plate_normal));
        gfx::Sprite* select = gfx::scene::get_sprite(g.sprites, static_cast<uint32_t>(o.plate_select));
        // Both plates are hidden before any test, so each continue below leaves them hidden.
        gfx::scene::set_sprite_show(*normal, g.scene, false);
        gfx::scene::set_sprite_show(*select, g.scene, false);
        if (o.valid == 0) continue;
        const auto at = dungeon::field::project_to_screen(ctx, o.x * kBlock, 0, o.y * kBlock);
        // Skips points with no projection and points outside the 500 x 500 view, whose last pixel
        // is 499.
        if (!at || (*at)[0] < 0 || (*at)[0] > 499 || (*at)[1] < 0 || (*at)[1] > 499) continue;
        const float dx = x - o.x * kBlock, dz = z - o.y * kBlock;
        // Distances are in world units. An object in cell 30, 30 is 28 away on both axes, and 1568
        // > 900 rules it out.
        if (dx * dx + y * y + dz * dz > range * range) continue;
        // Comes last, so walls are only checked for objects on the screen and within range.
        if (!dungeon::field::has_line_of_sight(*ctx.dgn, 0, px, pz, o.x, o.y)) continue;
        // Centres the plate on the point, then shifts it by 150, 50. For a 40 x 12 plate, the
        // point 100, 200 gives left 230 and top 244.
        const int32_t left = (*at)[0] - normal->width / 2 + 150, top = (*at)[1] - normal->height / 2 + 50;
        // Tests whether the mouse at 250, 250 is on the plate; the right and bottom edges are
        // outside. The example above spans 230 to 270 and 244 to 256, so it is selected.
        const bool selected = left <= 250 && 250 < left + normal->width && top <= 250 && 250 < top + normal->height;
        gfx::scene::set_sprite_pos(*normal, g.scene, left, top);
        gfx::scene::set_sprite_show(*normal, g.scene, !selected);
        gfx::scene::set_sprite_pos(*select, g.scene, left, top);
        // Exactly one of the two plates is shown, as the flags are opposites.
        gfx::scene::set_sprite_show(*select, g.scene, selected);
      }
    });
  }
}
BENCHMARK(BM_UpdateObjectNamePlateFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
