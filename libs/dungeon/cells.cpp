// The 71 cell functions of the shared set, made from one table: each name is
// an accessor of one cell field wrapped in a getter, setter or float setter
// that checks the arguments, finds the view and its cell, and redraws the
// cell on the mini-map where the field shows there.
#include <fmt/format.h>

#include "hll/args.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using ::dungeon::DgnCell;
using Get = int32_t (*)(const DgnCell&);
using Set = void (*)(DgnCell&, int32_t);
using SetF = void (*)(DgnCell&, float);

// Selects the wrapper and the type of the fifth argument: a Getter row goes to getter(), while
// Setter and FloatSetter rows both go to setter(), which reads an int or a float.
enum class CellKind : uint8_t { Getter, Setter, FloatSetter };

// One row of the table. Exactly one of the three accessor pointers is set, and it must match the
// kind, because the wrappers call the pointer the kind selects without a null check.
struct CellRow {
  const char* name;
  CellKind kind;
  Get get = nullptr;
  Set set = nullptr;
  SetF set_f = nullptr;
  // A getter's answer without a cell; a setter's mini-map redraw (1) or none (0).
  int32_t extra = 0;
};

// A field of -1 means there is nothing there. Texture number 0 is a real entry, so a floor of 0
// makes IsFloor answer 1 and a floor of -1 makes it answer 0.
#define VX_HAS(field) [](const DgnCell& c) -> int32_t { return c.field != -1 ? 1 : 0; }
#define VX_GET(field) [](const DgnCell& c) -> int32_t { return c.field; }
// Both conditions are needed: an orientation value in a cell without stairs must not count. With a
// stairs texture of 3 and an orientation of 1, IsStairW answers 1 and the other three directions
// answer 0.
#define VX_STAIR(o) [](const DgnCell& c) -> int32_t { return c.stairs_texture != -1 && c.stairs_orientation == o; }
// The accessor lambdas capture nothing, which is what lets them convert to the plain function
// pointers held in a row.
#define VX_SET(field) [](DgnCell& c, int32_t v) { c.field = v; }
#define VX_SETF(field) [](DgnCell& c, float v) { c.field = v; }
// These row macros fill the fields by position, so a change to the order of the fields in CellRow
// has to be made here as well.
#define VX_G(name, acc, def) \
  { name, CellKind::Getter, acc, nullptr, nullptr, def }
#define VX_S(name, field, redraw) \
  { name, CellKind::Setter, nullptr, VX_SET(field), nullptr, redraw }
#define VX_F(name, field) \
  { name, CellKind::FloatSetter, nullptr, nullptr, VX_SETF(field), 0 }

// Presence tests, enter flags and events fall back to 0 without a cell, while texture and battle
// background getters fall back to -1, the value that also marks an empty texture field. Among the
// setters, the first event set redraws the mini-map and the second does not; SetEnter, SetEvRate
// and SetTexCeiling do not redraw either.
const CellRow kCells[] = {
    VX_G("IsFloor", VX_HAS(floor), 0),
    VX_G("IsStair", VX_HAS(stairs_texture), 0),
    VX_G("IsStairN", VX_STAIR(0), 0),
    VX_G("IsStairW", VX_STAIR(1), 0),
    VX_G("IsStairS", VX_STAIR(2), 0),
    VX_G("IsStairE", VX_STAIR(3), 0),
    VX_G("IsWallN", VX_HAS(north_wall), 0),
    VX_G("IsWallW", VX_HAS(west_wall), 0),
    VX_G("IsWallS", VX_HAS(south_wall), 0),
    VX_G("IsWallE", VX_HAS(east_wall), 0),
    VX_G("IsDoorN", VX_HAS(north_door), 0),
    VX_G("IsDoorW", VX_HAS(west_door), 0),
    VX_G("IsDoorS", VX_HAS(south_door), 0),
    VX_G("IsDoorE", VX_HAS(east_door), 0),
    VX_G("IsEnter", VX_GET(enterable), 0),
    VX_G("IsEnterN", VX_GET(enterable_north), 0),
    VX_G("IsEnterW", VX_GET(enterable_west), 0),
    VX_G("IsEnterS", VX_GET(enterable_south), 0),
    VX_G("IsEnterE", VX_GET(enterable_east), 0),
    VX_G("GetEvFloor", VX_GET(floor_event), 0),
    VX_G("GetEvWallN", VX_GET(north_event), 0),
    VX_G("GetEvWallW", VX_GET(west_event), 0),
    VX_G("GetEvWallS", VX_GET(south_event), 0),
    VX_G("GetEvWallE", VX_GET(east_event), 0),
    VX_G("GetEvFloor2", VX_GET(floor_event2), 0),
    VX_G("GetEvWallN2", VX_GET(north_event2), 0),
    VX_G("GetEvWallW2", VX_GET(west_event2), 0),
    VX_G("GetEvWallS2", VX_GET(south_event2), 0),
    VX_G("GetEvWallE2", VX_GET(east_event2), 0),
    VX_G("GetTexFloor", VX_GET(floor), -1),
    VX_G("GetTexCeiling", VX_GET(ceiling), -1),
    VX_G("GetTexWallN", VX_GET(north_wall), -1),
    VX_G("GetTexWallW", VX_GET(west_wall), -1),
    VX_G("GetTexWallS", VX_GET(south_wall), -1),
    VX_G("GetTexWallE", VX_GET(east_wall), -1),
    VX_G("GetTexDoorN", VX_GET(north_door), -1),
    VX_G("GetTexDoorW", VX_GET(west_door), -1),
    VX_G("GetTexDoorS", VX_GET(south_door), -1),
    VX_G("GetTexDoorE", VX_GET(east_door), -1),
    VX_G("GetTexStair", VX_GET(stairs_texture), -1),
    VX_G("GetBattleBack", VX_GET(battle_background), -1),
    VX_F("SetDoorNAngle", north_door_angle),
    VX_F("SetDoorWAngle", west_door_angle),
    VX_F("SetDoorSAngle", south_door_angle),
    VX_F("SetDoorEAngle", east_door_angle),
    VX_S("SetEvFloor", floor_event, 1),
    VX_S("SetEvWallN", north_event, 1),
    VX_S("SetEvWallW", west_event, 1),
    VX_S("SetEvWallS", south_event, 1),
    VX_S("SetEvWallE", east_event, 1),
    VX_S("SetEvFloor2", floor_event2, 0),
    VX_S("SetEvWallN2", north_event2, 0),
    VX_S("SetEvWallW2", west_event2, 0),
    VX_S("SetEvWallS2", south_event2, 0),
    VX_S("SetEvWallE2", east_event2, 0),
    VX_S("SetEvRate", event_blend_rate, 0),
    VX_S("SetEnter", enterable, 0),
    VX_S("SetEnterN", enterable_north, 1),
    VX_S("SetEnterW", enterable_west, 1),
    VX_S("SetEnterS", enterable_south, 1),
    VX_S("SetEnterE", enterable_east, 1),
    VX_S("SetTexFloor", floor, 1),
    VX_S("SetTexCeiling", ceiling, 0),
    VX_S("SetTexWallN", north_wall, 1),
    VX_S("SetTexWallW", west_wall, 1),
    VX_S("SetTexWallS", south_wall, 1),
    VX_S("SetTexWallE", east_wall, 1),
    VX_S("SetTexDoorN", north_door, 1),
    VX_S("SetTexDoorW", west_door, 1),
    VX_S("SetTexDoorS", south_door, 1),
    VX_S("SetTexDoorE", east_door, 1),
};

#undef VX_HAS
#undef VX_GET
#undef VX_STAIR
#undef VX_SET
#undef VX_SETF
#undef VX_G
#undef VX_S
#undef VX_F

using Result = vm::VmResult<vm::HllRet>;

// Copies just the accessor and the fallback out of the row. The count error here has no function
// name, unlike the one in setter().
vm::HllFunction getter(const hll::StateHandle& state, const CellRow& row) {
  return vm::make_hll_function(
      [state, get = row.get, def = row.extra](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
        if (args.size() < 4) return std::unexpected(vm::VmError::message("expected at least 4 HLL arguments"));
        std::array<int32_t, 4> a{};
        // The order is surface, then the three cell coordinates. The first argument that fails to
        // convert ends the call, before any view is looked up.
        for (std::size_t i = 0; i < 4; ++i) {
          auto v = hll::hll_arg::int_at(args, i);
          if (!v) return std::unexpected(v.error());
          a[i] = *v;
        }
        // The fallback stands when either the view or the cell is missing. For GetTexFloor that is
        // -1, the same answer as for an existing cell without a floor texture, so a script cannot
        // tell the two apart.
        int32_t answer = def;
        with_view(state, a[0], [&](hll::HllState&, ::dungeon::DungeonContext& ctx) {
          if (const DgnCell* c = ctx.cell_at(a[1], a[2], a[3])) answer = get(*c);
        });
        return vm::ret::Int{answer};
      });
}

// Serves both setter kinds. The row is captured by value, and its name is used in the count error,
// as in "SetEvFloor: expected at least 5 args, got 4".
vm::HllFunction setter(const hll::StateHandle& state, const CellRow& row) {
  return vm::make_hll_function([state, row](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 5)
      return std::unexpected(
          vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", row.name, 5, args.size())));
    std::array<int32_t, 4> a{};
    for (std::size_t i = 0; i < 4; ++i) {
      auto v = hll::hll_arg::int_at(args, i);
      if (!v) return std::unexpected(v.error());
      a[i] = *v;
    }
    // The fifth argument is converted according to the kind before the view lookup, so a wrong
    // type is reported even when the cell does not exist. Only one of the two variables is used
    // afterwards.
    int32_t iv = 0;
    float fv = 0;
    if (row.kind == CellKind::FloatSetter) {
      auto v = hll::hll_arg::float_at(args, 4);
      if (!v) return std::unexpected(v.error());
      fv = *v;
    } else {
      auto v = hll::hll_arg::int_at(args, 4);
      if (!v) return std::unexpected(v.error());
      iv = *v;
    }
    with_view(state, a[0], [&](hll::HllState& hs, ::dungeon::DungeonContext& ctx) {
      DgnCell* c = ctx.cell_at(a[1], a[2], a[3]);
      // A missing cell is not an error: nothing is stored or drawn, and the call returns normally.
      if (!c) return;
      // Float setters leave here, before the redraw test, so changing a door angle does not touch
      // the mini-map.
      if (row.kind == CellKind::FloatSetter) {
        row.set_f(*c, fv);
        return;
      }
      // The field has to be stored before the redraw below, since draw_cell is handed the grid and
      // would otherwise work from the old value.
      row.set(*c, iv);
      // A redraw needs the row's flag, a map to draw on and a grid to read from. The sprite table
      // may still be null when the state has no graphics.
      if (row.extra && ctx.map && ctx.dgn)
        ctx.map->draw_cell(ctx.version, *ctx.dgn, a[1], a[2], a[3], hs.gfx ? &hs.gfx->sprites : nullptr);
    });
    return vm::ret::Void{};
  });
}

}  // namespace

// Taken from the table itself, so adding or removing a row changes the count without further
// edits.
std::size_t cell_function_count() { return std::size(kCells); }

void add_cell_bodies(Bodies& bodies, const hll::StateHandle& state) {
  // A body already stored under a row's name is replaced, so when two sources supply the same
  // name, the one added last wins.
  for (const CellRow& row : kCells)
    bodies.insert_or_assign(row.name, row.kind == CellKind::Getter ? getter(state, row) : setter(state, row));
}

}  // namespace libs::dungeon
