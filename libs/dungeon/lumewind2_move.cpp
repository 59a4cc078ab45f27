// Lumewind2's movement on the field: moves with wall sliding, the wall test
// and slide projection the scripts combine by hand, the walking height,
// sight, the orbit camera, the party following the leader's trail and the
// enemies that chase the player or walk home.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "core/try.h"
#include "dungeon/field.h"
#include "hll/args.h"
#include "libs/dungeon/lumewind2.h"
#include "libs/dungeon/members.h"
#include "libs/dungeon/view_access.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;
namespace arg = hll::hll_arg;
namespace field = ::dungeon::field;

// A follower stands this many units of the leader's path behind him, the
// second twice as far.
constexpr float kFollowGap = 1.0f;
// The two low bits of a cg value are the frame of its walk cycle.
constexpr int32_t kFrameBits = 3;
// An enemy closer than this to where it goes does not move.
constexpr float kArrived = 0.001f;

// Reads the arguments at the listed positions in that order, so a caller can bind them to names in
// one line. The first argument that fails to read ends the call with its error, before anything
// has been changed.
template <std::size_t N>
vm::VmResult<std::array<float, N>> floats_at(std::span<vm::HllValue> args, std::array<std::size_t, N> at) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = TRY(arg::float_at(args, at[i]));
  return out;
}

// fn(view) on the locked field view when it has a grid; false otherwise.
template <typename Fn>
bool with_field_grid(const hll::StateHandle& state, const FieldPartyHandle& party, Fn&& fn) {
  const uint32_t sprite = party->field_sprite();
  // Stays false both when the callback never runs and when the view it gets has no grid. Inside
  // `fn`, `ctx.dgn` is therefore never null.
  bool done = false;
  with_view(state, static_cast<int32_t>(sprite), [&](hll::HllState& hs, DungeonContext& ctx) {
    if (!ctx.dgn) return;
    fn(hs, ctx);
    done = true;
  });
  return done;
}

struct TrailPoint {
  std::array<float, 3> pos{};
  int32_t cg = 0;
};

TrailPoint at(const PlayerMovePoint& p) { return {{p.x, p.y, p.z}, p.cg}; }

// The point at fraction `t` from `prev` (0) to `cur` (1). A cg value cannot be blended, so it is
// taken from `cur`.
TrailPoint between(const PlayerMovePoint& cur, const PlayerMovePoint& prev, float t) {
  return {{t * cur.x + (1 - t) * prev.x, t * cur.y + (1 - t) * prev.y, t * cur.z + (1 - t) * prev.z}, cur.cg};
}

// Moves one character of the view, whose lock the caller must hold. An index outside the list is
// ignored. The view's z axis runs opposite to the one used here, hence the minus sign. Without
// `with_cg` the character keeps the picture it has.
void put_character(DungeonContext& ctx, int32_t index, const TrailPoint& p, bool with_cg) {
  if (!ctx.characters || index < 0 || static_cast<std::size_t>(index) >= ctx.characters->size()) return;
  auto& c = (*ctx.characters)[static_cast<std::size_t>(index)];
  c.pos = {p.pos[0], p.pos[1], -p.pos[2]};
  if (with_cg) c.cg_index = p.cg;
}

}  // namespace

// Adds the leader's new position to the trail and walks back along it to place the followers one
// and two gaps of path behind him. Each point stores its distance to the point before it. With
// points at x = 0, 0.6, 1.2 and 1.8 the first follower stands at 0.8; the path is shorter than two
// gaps, so the second stands at the oldest point, 0.
std::array<FollowerPoint, 2> update_party_trail(std::deque<PlayerMovePoint>& q, float x, float y, float z, int32_t cg,
                                                bool keep_frame, std::size_t max_points) {
  if (q.empty()) {
    q.push_back({x, y, z, cg, 0});
  } else {
    const PlayerMovePoint& n = q.back();
    const float s = (x - n.x) * (x - n.x) + (y - n.y) * (y - n.y) + (z - n.z) * (z - n.z);
    // A leader who stands still adds no point, so the followers stay where they are and the newest
    // point keeps its cg.
    if (s > 0) q.push_back({x, y, z, cg, std::sqrt(s)});
  }
  // A trail of more points than two units of a walk ever take is one of
  // steps too small to add up: its oldest point goes (see kMaxTrailPoints).
  if (q.size() > std::max<std::size_t>(max_points, 2)) q.pop_front();
  // Both followers start from the oldest point and keep it when the trail is too short. With a
  // single point the loop below does not run and all three share one place.
  TrailPoint f1 = at(q.front()), f2 = at(q.front());
  bool found1 = false;
  float length = 0;
  // From the newest pair back: `cur` and the point before it.
  for (auto cur = q.rbegin(), prev = std::next(cur); prev != q.rend(); cur = prev++) {
    // After this, `length` is the path from the newest point back to `prev`. The front point's own
    // distance is never read, so it does not matter that the point it was measured from may be
    // gone.
    length += cur->dist;
    // `found1` keeps the first crossing; otherwise each older step would move the first follower
    // further back.
    if (!found1 && cur->dist > 0 && length >= kFollowGap) {
      // The part of `length` beyond the gap is measured from `prev`. In the example above the
      // second step back gives length 1.2, so t = 0.2 / 0.6, a third of the way from 0.6 to 1.2,
      // which is 0.8.
      f1 = between(*cur, *prev, (length - kFollowGap) / cur->dist);
      found1 = true;
    }
    // Tested apart from the first follower because one long step can place both: a step of 3 units
    // gives t = 2/3 for the first and 1/3 for the second.
    if (cur->dist > 0 && length >= 2 * kFollowGap) {
      f2 = between(*cur, *prev, (length - 2 * kFollowGap) / cur->dist);
      // Every point older than `prev` goes.
      q.erase(q.begin(), std::prev(prev.base()));
      // The erase has invalidated `cur` and `prev`, so the loop must end here.
      break;
    }
  }
  // Clearing the two low bits picks frame 0 of the same cycle: a cg of 14 becomes 12.
  if (!keep_frame) {
    f1.cg &= ~kFrameBits;
    f2.cg &= ~kFrameBits;
  }
  return {FollowerPoint{f1.pos, f1.cg}, FollowerPoint{f2.pos, f2.cg}};
}

// Each body that needs the handles captures its own copies, so it can run after this function
// returns. Bodies using `with_field_grid` read their arguments before it and write reference
// arguments after it, so an argument error cannot leave the view half changed.
void add_lumewind2_move_bodies(Bodies& b, const hll::StateHandle& state, const FieldPartyHandle& party) {
  b["Field_CalcMove"] = vm::make_hll_function([state, party](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.Field_CalcMove", 12));
    const auto [x, y, dx, dy, radius, scale, divisor] = TRY(floats_at<7>(args, {2, 3, 4, 5, 6, 7, 8}));
    const int32_t floor = TRY(arg::int_at(args, 9));
    const bool doors_block = TRY(arg::bool_at(args, 11));
    std::array<float, 2> end{};
    const bool moved = with_field_grid(state, party, [&](hll::HllState&, DungeonContext& ctx) {
      end = field::move_with_wall_slide(*ctx.dgn, floor, doors_block, {x, y}, {dx, dy}, radius, scale, divisor);
    });
    // Without a grid `end` is still zero; writing it would send the mover to the origin, so the
    // script's variables are left alone.
    if (!moved) return vm::ret::Bool{false};
    TRY(arg::set_ref_float_at(args, 0, end[0]));
    TRY(arg::set_ref_float_at(args, 1, end[1]));
    return vm::ret::Bool{true};
  });
  // Sweeps a circle along the move against one wall. Argument 15 switches the test off before the
  // other values are read. On a hit, arguments 5 to 10 receive the contact point and the four
  // slide values; without one they keep what they held.
  b["JudgeHitWall"] = vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.JudgeHitWall", 16));
    if (!TRY(arg::bool_at(args, 15))) return vm::ret::Bool{false};
    const auto [x0, y0, x1, y1, r, wx1, wy1, wx2, wy2] = TRY(floats_at<9>(args, {0, 1, 2, 3, 4, 11, 12, 13, 14}));
    const auto hit = field::sweep_circle({x0, y0}, {x1, y1}, {wx1, wy1, wx2, wy2}, r);
    if (!hit) return vm::ret::Bool{false};
    const float out[] = {hit->contact[0], hit->contact[1], hit->slide[0], hit->slide[1], hit->slide[2], hit->slide[3]};
    for (std::size_t i = 0; i < std::size(out); ++i) TRY(arg::set_ref_float_at(args, 5 + i, out[i]));
    return vm::ret::Bool{true};
  });
  // Projects the point onto the line through (ox, oy) that runs parallel to the given segment;
  // only the segment's direction counts. With origin (0, 0), segment (0, 0) to (2, 0) and point
  // (3, 4), t is 3 and the point becomes (3, 0).
  b["AdjustMovePos"] = vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.AdjustMovePos", 8));
    float* px = TRY(arg::to_ref_float(args[0]));
    float* py = TRY(arg::to_ref_float(args[1]));
    const auto [ox, oy, lx1, ly1, lx2, ly2] = TRY(floats_at<6>(args, {2, 3, 4, 5, 6, 7}));
    float dx = lx2 - lx1, dy = ly2 - ly1;
    const float inv = 1.0f / std::sqrt(dx * dx + dy * dy);
    // A segment of no length makes `inv` infinite. The zero direction then gives t = 0, and the
    // point lands on (ox, oy) instead of turning into NaN.
    if (std::isfinite(inv) && inv > 0) {
      dx *= inv, dy *= inv;
    } else {
      dx = dy = 0;
    }
    // Taken before either write, so both coordinates come from the old position.
    const float t = (*px - ox) * dx + (*py - oy) * dy;
    *px = ox + t * dx;
    *py = oy + t * dy;
    return vm::ret::Bool{true};
  });
  b["Field_CalcY"] = vm::make_hll_function([state, party](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(vm::VmError::message("expected at least 4 HLL arguments"));
    const auto [x, y] = TRY(floats_at<2>(args, {0, 1}));
    const int32_t floor = TRY(arg::int_at(args, 2));
    const float block = TRY(arg::float_at(args, 3));
    // The height returned when there is no grid.
    float out = 0;
    with_field_grid(state, party,
                    [&](hll::HllState&, DungeonContext& ctx) { out = field::calc_y(*ctx.dgn, floor, x, y, block); });
    return vm::ret::Float{out};
  });
  b["Field_CheckLook"] = vm::make_hll_function([state, party](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.Field_CheckLook", 6));
    const auto [x0, y0, x1, y1] = TRY(floats_at<4>(args, {0, 1, 2, 3}));
    const int32_t floor = TRY(arg::int_at(args, 4));
    bool out = false;
    with_field_grid(state, party, [&](hll::HllState&, DungeonContext& ctx) {
      out = field::has_line_of_sight(*ctx.dgn, floor, x0, y0, x1, y1);
    });
    return vm::ret::Bool{out};
  });
  b["Field_CalcCamera"] =
      vm::make_hll_function([state, party](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
        TRY(need_args(args, "Lumewind2.Field_CalcCamera", 6));
        const auto [x, y, z, yaw, pitch, distance] = TRY(floats_at<6>(args, {0, 1, 2, 3, 4, 5}));
        const field::CameraPlacement cam = field::calc_camera({x, y, z}, yaw, pitch, distance);
        // The placement is worked out before the lock is taken; without a grid it is dropped and
        // the script is not told.
        with_field_grid(state, party, [&](hll::HllState&, DungeonContext& ctx) {
          ctx.place_camera(cam.pos[0], cam.pos[1], cam.pos[2], cam.yaw, cam.pitch);
        });
        return vm::ret::Void{};
      });
  b["Field_UpdatePlayersUnit"] =
      vm::make_hll_function([state, party](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
        TRY(need_args(args, "Lumewind2.Field_UpdatePlayersUnit", 14));
        const auto [x, y, z] = TRY(floats_at<3>(args, {0, 1, 2}));
        const int32_t leader = TRY(arg::int_at(args, 3));
        const int32_t first = TRY(arg::int_at(args, 7));
        const int32_t second = TRY(arg::int_at(args, 11));
        const int32_t cg = TRY(arg::int_at(args, 12));
        const bool keep = TRY(arg::bool_at(args, 13));
        // The trail advances even when no field view exists. The result is a copy, so the party
        // state is no longer in use when the view is locked.
        const auto f =
            party->with([&](FieldPartyState& s) { return update_party_trail(s.player_move_queue, x, y, z, cg, keep); });
        with_field_grid(state, party, [&](hll::HllState&, DungeonContext& ctx) {
          put_character(ctx, leader, {{x, y, z}, 0}, false);
          // An index of 0 means no follower here, though the leader may have index 0.
          if (first != 0) put_character(ctx, first, {f[0].pos, f[0].cg}, true);
          if (second != 0) put_character(ctx, second, {f[1].pos, f[1].cg}, true);
        });
        // Both positions are reported even when a follower was not drawn or there was no grid.
        for (std::size_t i = 0; i < 3; ++i) TRY(arg::set_ref_float_at(args, 4 + i, f[0].pos[i]));
        for (std::size_t i = 0; i < 3; ++i) TRY(arg::set_ref_float_at(args, 8 + i, f[1].pos[i]));
        return vm::ret::Void{};
      });
  b["Field_UpdateEnemyPos"] =
      vm::make_hll_function([state, party](vm::HllContext& c, std::span<vm::HllValue> args) -> Result {
        TRY(need_args(args, "Lumewind2.Field_UpdateEnemyPos", 2));
        const int32_t step = TRY(arg::int_at(args, 0));
        const int32_t record = TRY(arg::heap_slot_at(args, 1));
        return update_enemies(c.vm, state, party, step, record);
      });
}

// Runs one step for each enemy in the record: count down its appearance, then its stop, then chase
// the player or head home. A member that cannot be read ends the call with its error, and enemies
// handled earlier keep their changes.
vm::VmResult<vm::HllRet> update_enemies(vm::Vm& vm, const hll::StateHandle& state, const FieldPartyHandle& party,
                                        int32_t step, int32_t record) {
  const uint32_t sprite = party->field_sprite();
  Members m(vm);
  const int32_t dsd = TRY(m.get(record, "m_dsd"));
  const int32_t drd = TRY(m.get(record, "m_drd"));
  const int32_t fxyz = TRY(m.get(dsd, "fxyz"));
  const int32_t floor = TRY(m.get(dsd, "nFloor"));
  const float bs = TRY(m.get_float(drd, "fBlockSize"));
  const float x = TRY(m.get_float(fxyz, "x"));
  const float z = TRY(m.get_float(fxyz, "z"));
  const std::optional<std::vector<int32_t>> objects = TRY(array_elements(vm, TRY(m.get(dsd, "aObject"))));
  if (!objects) return vm::ret::Void{};
  // The shared pointer keeps the view alive once the state is released; its own mutex is then
  // taken briefly for each enemy.
  std::shared_ptr<::dungeon::SharedContext> view = state->with([&](hll::HllState& hs) {
    const auto it = hs.dungeon_views.find(sprite);
    return it == hs.dungeon_views.end() ? nullptr : it->second;
  });
  if (objects->empty()) return vm::ret::Void{};
  // Enemy positions are in blocks, so the player's are divided to match: x = 6 with blocks of 2
  // gives 3.
  const float px = x / bs, pz = z / bs;
  const float height = static_cast<float>(floor) * bs;
  for (const int32_t obj : *objects) {
    const int32_t appear = TRY(m.get(obj, "nAppearanceCount"));
    if (appear > 0) {
      // Widened to 64 bits so the subtraction cannot overflow, and held at 0. A count of 3 with
      // step 5 becomes 0, yet the enemy still waits until the next call.
      TRY(m.set(obj, "nAppearanceCount", static_cast<int32_t>(std::max<int64_t>(int64_t{appear} - step, 0))));
      continue;
    }
    const int32_t stop = TRY(m.get(obj, "nStopCount"));
    if (stop > 0) {
      TRY(m.set(obj, "nStopCount", static_cast<int32_t>(std::max<int64_t>(int64_t{stop} - step, 0))));
      continue;
    }
    const float walk = TRY(m.get_float(obj, "fWalkStep"));
    const float sense = TRY(m.get_float(obj, "fSenseRange"));
    const int32_t found = TRY(m.get(obj, "bFound"));
    if (walk == 0 || sense == 0 || found == 0) continue;
    const int32_t fpos = TRY(m.get(obj, "fpos"));
    const int32_t base = TRY(m.get(obj, "fposBase"));
    const std::array<float, 2> e{TRY(m.get_float(fpos, "x")), TRY(m.get_float(fpos, "y"))};
    const std::array<float, 2> home{TRY(m.get_float(base, "x")), TRY(m.get_float(base, "y"))};
    // Stays false when the view or its grid is missing, which counts as not seeing the player.
    bool sight = false;
    if (view) {
      core::PoisonMutex::Guard guard(view->mutex);
      if (!guard.poisoned() && view->ctx.dgn)
        sight = field::has_line_of_sight(*view->ctx.dgn, floor, e[0], e[1], px, pz);
    }
    std::array<float, 2> v{};
    if (sight) {
      v = {px - e[0], pz - e[1]};
      // A player seen but out of range leaves the enemy standing; only one out of sight sends it
      // home. Comparing squares spares a root.
      if (v[0] * v[0] + v[1] * v[1] > sense * sense) {
        TRY(m.set(obj, "nEventType", 0));
        continue;
      }
    } else {
      TRY(m.set(obj, "nEventType", 0));
      v = {home[0] - e[0], home[1] - e[1]};
    }
    const float d = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (d < kArrived) continue;
    // A component whose square reaches `d` is replaced by d / comp: (3, 4) with d = 5 becomes
    // about (1.67, 1.25), while (0.3, 0.4) with d = 0.5 stays. A zero component stays zero, since
    // the quotient is then infinite.
    for (float& comp : v)
      if (std::fabs(comp) >= std::fabs(d / comp)) comp = d / comp;
    const float hit = TRY(m.get_float(obj, "fHitRange"));
    const int32_t chara = TRY(m.get(obj, "nChara"));
    if (!view) continue;
    std::array<float, 2> n{};
    {
      core::PoisonMutex::Guard guard(view->mutex);
      DungeonContext& ctx = view->ctx;
      // Checked again because the lock was released after the sight test and the grid may have
      // changed since.
      if (guard.poisoned() || !ctx.dgn) continue;
      n = field::move_with_wall_slide(*ctx.dgn, floor, true, e, v, hit, static_cast<float>(step), walk);
      // Back from blocks to world units, with the second grid coordinate as z. This must stay
      // inside the guard.
      put_character(ctx, chara, {{n[0] * bs, height, n[1] * bs}, 0}, false);
    }
    // Members take 32-bit integers, so the float's bits are stored; a plain conversion would turn
    // 1.5 into 1.
    TRY(m.set(fpos, "x", std::bit_cast<int32_t>(n[0])));
    TRY(m.set(fpos, "y", std::bit_cast<int32_t>(n[1])));
  }
  return vm::ret::Void{};
}

}  // namespace libs::dungeon
