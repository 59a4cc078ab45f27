// DrawField's eight door-lock functions from one table of four sides: each
// side's presence test and lock field, wrapped in a setter and a getter.
#include <fmt/format.h>

#include "hll/args.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using ::dungeon::DgnCell;
using Result = vm::VmResult<vm::HllRet>;

// The pointers to members let one setter body and one getter body serve all four sides: the door
// field decides whether the side has a door, and the lock field is what is read or written.
struct LockSide {
  const char* setter;
  const char* getter;
  int32_t DgnCell::*door;
  int32_t DgnCell::*lock;
};

constexpr LockSide kSides[] = {
    {"SetDoorNLock", "GetDoorNLock", &DgnCell::north_door, &DgnCell::north_door_lock},
    {"SetDoorWLock", "GetDoorWLock", &DgnCell::west_door, &DgnCell::west_door_lock},
    {"SetDoorSLock", "GetDoorSLock", &DgnCell::south_door, &DgnCell::south_door_lock},
    {"SetDoorELock", "GetDoorELock", &DgnCell::east_door, &DgnCell::east_door_lock},
};

// Every door-lock function takes surface, x, y, z and a fifth argument.
constexpr std::size_t kLockArgs = 5;

// Checks the full count of five but converts only the first four. The fifth differs by caller, an
// int value for a setter and an output reference for a getter, so each handles it itself.
vm::VmResult<std::array<int32_t, 4>> cell_args(std::span<vm::HllValue> args, const char* name) {
  if (args.size() < kLockArgs)
    return std::unexpected(
        vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, kLockArgs, args.size())));
  std::array<int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = hll::hll_arg::int_at(args, i);
    if (!v) return std::unexpected(v.error());
    out[i] = *v;
  }
  return out;
}

}  // namespace

void add_door_lock_bodies(Bodies& b, const hll::StateHandle& state) {
  for (const LockSide& side : kSides) {
    // The side is captured by value, so the function does not refer to the loop variable once the
    // loop has moved on.
    b[side.setter] = vm::make_hll_function([state, side](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
      auto a = cell_args(args, side.setter);
      if (!a) return std::unexpected(a.error());
      auto lock = hll::hll_arg::int_at(args, 4);
      if (!lock) return std::unexpected(lock.error());
      const auto [s, x, y, z] = *a;
      with_view(state, s, [&](hll::HllState& hs, ::dungeon::DungeonContext& ctx) {
        DgnCell* c = ctx.cell_at(x, y, z);
        // A side without a door, marked by -1, keeps its lock field and causes no redraw; the
        // script gets no error. Door number 0 counts as a door.
        if (!c || c->*side.door == -1) return;
        c->*side.lock = *lock;
        // Drawn after the lock is stored, so the mini-map works from the new value.
        if (ctx.map && ctx.dgn) ctx.map->draw_cell(ctx.version, *ctx.dgn, x, y, z, hs.gfx ? &hs.gfx->sprites : nullptr);
      });
      return vm::ret::Void{};
    });
    b[side.getter] = vm::make_hll_function([state, side](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
      auto a = cell_args(args, side.getter);
      if (!a) return std::unexpected(a.error());
      const auto [s, x, y, z] = *a;
      // Stays empty when the view, cell or door is missing. The optional keeps that apart from a
      // stored lock of 0, which answers true and writes 0 to the script's variable.
      std::optional<int32_t> value;
      with_view(state, s, [&](hll::HllState&, ::dungeon::DungeonContext& ctx) {
        const DgnCell* c = ctx.cell_at(x, y, z);
        if (c && c->*side.door != -1) value = c->*side.lock;
      });
      // The reference is converted and written only after a successful read.
      if (!value) return vm::ret::Bool{false};
      if (auto r = hll::hll_arg::set_ref_int_at(args, 4, *value); !r) return std::unexpected(r.error());
      return vm::ret::Bool{true};
    });
  }
}

}  // namespace libs::dungeon
