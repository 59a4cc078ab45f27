// The call frame both drawing libraries share: arguments read in order with
// the frame's texts, sprite and surface numbers turned into textures under
// the state's lock, the source copy, and the refresh of a drawn sprite.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "gfx/named_ops.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::graph_lib {

// Which library a function belongs to: what its numbers name.
enum class Side : uint8_t { VadeDorid, Gpx2Plus };

// The converted arguments of one call; position k is in ints[k] or floats[k]
// as the pattern said. The longest list (the deformed draw) has 22.
struct Values {
  static constexpr std::size_t kMax = 22;
  std::array<int32_t, kMax> ints{};
  std::array<float, kMax> floats{};
  int32_t i(std::size_t k) const { return ints[k]; }
  float f(std::size_t k) const { return floats[k]; }
};

// Reads the arguments the pattern names ('i' an int, 'f' a float) in order:
// a missing one fails with "missing HLL arg", a wrong kind with its reader's
// text, the first problem in argument order winning. Later arguments are ignored.
vm::VmResult<Values> read_args(std::span<const vm::HllValue> args, std::string_view pattern);

// The count checks of the functions that check before they read.
vm::VmResult<void> need_at_least(std::span<const vm::HllValue> args, std::size_t n);

// A resolved destination or source: the texture, and the sprite to refresh
// when it is a sprite's.
struct Target {
  gfx::Texture* texture = nullptr;
  gfx::Sprite* sprite = nullptr;
  int32_t number = 0;
};

// VadeDorid: -1 the screen, 0 or more the sprite (made when absent, its image
// made at its size on first use), below -1 nothing, nor a new sprite past the
// run's native-table budget. Gpx2Plus: a surface in use.
std::optional<Target> resolve(hll::HllState& s, Side side, int32_t number);
// A private copy of a texture, its pixels brought up to date first.
gfx::Texture snapshot(gfx::Texture& texture);
// After a drawing: a sprite's entry in the scene is brought up to date.
void touched(hll::HllState& s, const Target& target);

// Drawing bodies: the source and destination argument positions, the op
// handed the destination texture, the source copy and the arguments.
using SourceOp = std::function<void(gfx::Texture& dst, const gfx::Texture& src, const Values& v)>;
using DestOp = std::function<void(gfx::Texture& dst, const Values& v)>;

// How much of a source that is also the destination a drawing copies first:
// all of it, or (for the copy form, whose reads are whole pixels clamped into
// the source) only the part its rectangle reaches, with sx and sy moved to
// match; both give the same bytes. Any other source is read in place.
enum class SourceCopy : uint8_t { Whole, CopyRect };
vm::HllFunction source_draw(const hll::StateHandle& state, Side side, std::string_view pattern, std::size_t dst_at,
                            std::size_t src_at, SourceOp op, SourceCopy how = SourceCopy::Whole);
vm::HllFunction dest_draw(const hll::StateHandle& state, Side side, std::string_view pattern, std::size_t dst_at,
                          DestOp op);
// Two sources (front and back of a turn), copied in order before the destination.
using TwoSourceOp =
    std::function<void(gfx::Texture& dst, const gfx::Texture& front, const gfx::Texture& back, const Values& v)>;
vm::HllFunction two_source_draw(const hll::StateHandle& state, std::string_view pattern, TwoSourceOp op);

// The common shapes: dst, dx, dy, src, sx, sy, w, h and `extra` further ints.
gfx::draw::CopyArea copy_area(const Values& v);
std::string copy_pattern(std::size_t extra);
// dst, dx, dy, dw, dh, src, sx, sy, sw, sh.
gfx::Rect stretch_dest(const Values& v);
gfx::Rect stretch_source(const Values& v);
// dst, x, y, w, h.
gfx::Rect fill_rect(const Values& v);

vm::HllRet void_ret();

}  // namespace libs::graph_lib
