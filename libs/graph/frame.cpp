// The shared call frame of VadeDorid and Gpx2Plus.
#include "libs/graph/frame.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/try.h"

#include "hll/args.h"

namespace libs::graph_lib {

using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;

// A pattern letter other than 'f' reads as an int. Each position fills one of the two arrays and
// stays 0 in the other, so an op must use the accessor that matches its pattern.
VmResult<Values> read_args(std::span<const HllValue> args, std::string_view pattern) {
  Values v;
  for (std::size_t k = 0; k < pattern.size() && k < Values::kMax; ++k) {
    if (k >= args.size()) return std::unexpected(VmError::message("missing HLL arg"));
    if (pattern[k] == 'f') {
      auto f = hll::hll_arg::to_float(args[k]);
      if (!f) return std::unexpected(std::move(f).error());
      v.floats[k] = *f;
    } else {
      auto i = hll::hll_arg::to_int(args[k]);
      if (!i) return std::unexpected(std::move(i).error());
      v.ints[k] = *i;
    }
  }
  return v;
}

VmResult<void> need_at_least(std::span<const HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  // The message for a single argument names its position, 0, while larger counts name how many
  // were expected.
  if (n == 1) return std::unexpected(VmError::message("missing HLL argument 0"));
  return std::unexpected(VmError::message("expected at least " + std::to_string(n) + " HLL arguments"));
}

// The returned pointers refer to objects owned by the state, so callers resolve and draw inside
// one state->with call and keep no Target afterwards.
std::optional<Target> resolve(hll::HllState& s, Side side, int32_t number) {
  if (side == Side::Gpx2Plus) {
    hll::Surface* surface = s.surfaces.gpx(number);
    if (!surface) return std::nullopt;
    return Target{&surface->texture, nullptr, number};
  }
  if (number < -1 || !s.gfx) return std::nullopt;
  // The null sprite marks a target with no scene entry of its own, which touched then skips.
  // Gpx2Plus surfaces are returned the same way.
  if (number == -1) return Target{&s.gfx->screen, nullptr, number};
  // A new sprite past the run's budget is not made: the call draws nothing,
  // as for a number below -1.
  gfx::Sprite* sprite = hll::state::make_sprite(s, number);
  if (!sprite) return std::nullopt;
  return Target{&gfx::scene::sprite_texture(*sprite), sprite, number};
}

gfx::Texture snapshot(gfx::Texture& texture) {
  gfx::texture::sync_from_gpu(texture);
  return gfx::texture::clone(texture);
}

void touched(hll::HllState& s, const Target& target) {
  if (target.sprite && s.gfx)
    gfx::scene::update_node(s.gfx->scene, target.sprite->node, gfx::SceneKey::table_sprite(target.number));
}

HllRet void_ret() { return HllRet{vm::ret::Void{}}; }

// The pattern is copied into the closure because the function outlives the registration call, and
// a view of a temporary such as copy_pattern's result would dangle. Arguments are read before the
// state is entered, so a bad one fails the call with nothing drawn or made.
vm::HllFunction source_draw(const hll::StateHandle& state, Side side, std::string_view pattern, std::size_t dst_at,
                            std::size_t src_at, SourceOp op, SourceCopy how) {
  return vm::make_hll_function([state, side, pattern = std::string(pattern), dst_at, src_at, op = std::move(op), how](
                                   vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    Values v = TRY(read_args(args, pattern));
    state->with([&](hll::HllState& s) {
      // The source is resolved first. If it is missing, the destination sprite is not made either,
      // and the script still gets a plain void return.
      const auto src = resolve(s, side, v.i(src_at));
      if (!src) return;
      gfx::texture::sync_from_gpu(*src->texture);
      const auto dst = resolve(s, side, v.i(dst_at));
      if (!dst) return;
      // The drawing reads the source as it was before the call. A source that
      // is not the destination cannot change while it draws, so it is read
      // in place; only a source drawn into is copied first.
      const gfx::Texture* from = src->texture;
      gfx::Texture copy;
      // Compares the textures themselves, so it holds for the screen, sprites and surfaces alike.
      if (src->texture == dst->texture) {
        if (how == SourceCopy::CopyRect) {
          // Positions 4 to 7 must be sx, sy, w and h, as in copy_pattern. The copy has its own
          // origin, so the corner is moved to match: an sx of 120 with an origin of 120 becomes 0.
          // This rewriting is why v is not const here.
          std::array<int32_t, 2> origin{};
          copy = gfx::texture::clamped_region(*src->texture, v.i(4), v.i(5), v.i(6), v.i(7), origin);
          // Saturating: a corner past the 32-bit range lies outside the copy
          // either way, and every read of it clamps to the same edge.
          v.ints[4] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v.i(4)} - origin[0], INT32_MIN, INT32_MAX));
          v.ints[5] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v.i(5)} - origin[1], INT32_MIN, INT32_MAX));
        } else {
          copy = gfx::texture::clone(*src->texture);
        }
        from = &copy;
      }
      op(*dst->texture, *from, v);
      touched(s, *dst);
    });
    return void_ret();
  });
}

// For drawings without a source texture. The destination is not synced here; the op receives it as
// it stands.
vm::HllFunction dest_draw(const hll::StateHandle& state, Side side, std::string_view pattern, std::size_t dst_at,
                          DestOp op) {
  return vm::make_hll_function([state, side, pattern = std::string(pattern), dst_at, op = std::move(op)](
                                   vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const Values v = TRY(read_args(args, pattern));
    state->with([&](hll::HllState& s) {
      const auto dst = resolve(s, side, v.i(dst_at));
      if (!dst) return;
      op(*dst->texture, v);
      touched(s, *dst);
    });
    return void_ret();
  });
}

// Positions are fixed: 0 the destination, 1 the front, 2 the back, with numbers read as
// VadeDorid's. Each is resolved in turn, so a back that cannot be resolved ends the call before
// the destination is looked up.
vm::HllFunction two_source_draw(const hll::StateHandle& state, std::string_view pattern, TwoSourceOp op) {
  return vm::make_hll_function([state, pattern = std::string(pattern), op = std::move(op)](
                                   vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const Values v = TRY(read_args(args, pattern));
    state->with([&](hll::HllState& s) {
      const auto front = resolve(s, Side::VadeDorid, v.i(1));
      if (!front) return;
      gfx::texture::sync_from_gpu(*front->texture);
      const auto back = resolve(s, Side::VadeDorid, v.i(2));
      if (!back) return;
      gfx::texture::sync_from_gpu(*back->texture);
      const auto dst = resolve(s, Side::VadeDorid, v.i(0));
      if (!dst) return;
      // As in source_draw: only a source that is also the destination is copied.
      std::optional<gfx::Texture> front_copy, back_copy;
      // Both tests can hold at once, when a sprite is turned into itself; each source then gets
      // its own copy, made before op writes anything.
      if (front->texture == dst->texture) front_copy = gfx::texture::clone(*front->texture);
      if (back->texture == dst->texture) back_copy = gfx::texture::clone(*back->texture);
      // Both branches are lvalues of the same type, so the choice binds a reference and copies no
      // pixels.
      op(*dst->texture, front_copy ? *front_copy : *front->texture, back_copy ? *back_copy : *back->texture, v);
      touched(s, *dst);
    });
    return void_ret();
  });
}

// Positions 0 and 3 are left out because they hold the destination and source numbers.
gfx::draw::CopyArea copy_area(const Values& v) { return {v.i(1), v.i(2), v.i(4), v.i(5), v.i(6), v.i(7)}; }
// An extra of 2 gives ten letters. read_args stops at Values::kMax, so more than 14 extra ints
// would not be read.
std::string copy_pattern(std::size_t extra) { return std::string(8 + extra, 'i'); }
gfx::Rect stretch_dest(const Values& v) { return {v.i(1), v.i(2), v.i(3), v.i(4)}; }
// Position 5, the source number, separates this rectangle from the destination's at 1 to 4.
gfx::Rect stretch_source(const Values& v) { return {v.i(6), v.i(7), v.i(8), v.i(9)}; }
gfx::Rect fill_rect(const Values& v) { return {v.i(1), v.i(2), v.i(3), v.i(4)}; }

}  // namespace libs::graph_lib
