// The two map sprite libraries: Q7MapSprite builds a diamond-grid map
// picture with an overlay of stamped tiles and copies windows of them into
// sprites; Q7SquareSprite stamps a square block of tiles, centred, straight
// into a sprite.
//
// Both read their cell matrix from the script array into a local list before
// any lock is taken, and check its length before anything is drawn. Where a
// call holds both, the map state is locked before the library state, the
// order of every library with a lock of its own.
#include <fmt/format.h>

#include <mutex>

#include "core/try.h"
#include "gfx/named_ops.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "hll/args.h"
#include "libs/dungeon/arg_reads.h"
#include "libs/dungeon/dungeon_lib.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
namespace arg = hll::hll_arg;

// The map picture starts opaque black; the overlay fully transparent.
constexpr uint32_t kOpaqueBlack = 0xff000000u;
constexpr uint32_t kTransparent = 0;
// Q7SquareSprite's tiles show where their alpha is at least this.
constexpr int32_t kStampBorder = 1;

struct MapPictures {
  std::optional<gfx::Texture> map;
  std::optional<gfx::Texture> overlay;
  int32_t overlay_alpha = 0;
};

struct MapSpriteState {
  std::mutex mutex;
  MapPictures pictures;
};

vm::VmError count_error(const char* name, std::size_t need, std::size_t got) {
  return vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, need, got));
}

// The elements of the array argument `i`, which must hold exactly `n`. The
// slot must hold a page: a never-allocated array is no matrix, not even an
// empty one, and fails as the heap does.
vm::VmResult<std::vector<int32_t>> matrix_at(vm::HllContext& ctx, std::span<vm::HllValue> args, std::size_t i,
                                             uint64_t n) {
  const int32_t slot = TRY(arg::heap_slot_at(args, i));
  const vm::Page* page = TRY(vm::heap::page_at(ctx.vm.heap, slot));
  std::vector<int32_t> out = page->values;
  if (out.size() != n)
    return std::unexpected(vm::VmError::message(fmt::format("Expected {} variables in array, got {}", n, out.size())));
  return out;
}

// The sprite's texture, made on first use, after its scene entry is
// refreshed for the drawing to come.
gfx::Texture& target_texture(gfx::GfxContext& g, gfx::Sprite& s, int32_t n) {
  gfx::scene::update_node(g.scene, s.node, gfx::SceneKey::table_sprite(n));
  return gfx::scene::sprite_texture(s);
}

gfx::Sprite* sprite_of(hll::HllState& hs, int32_t n) {
  return hs.gfx ? gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(n)) : nullptr;
}

// Create: the base picture made opaque, and the overlay with a tile where
// the matrix holds 0.
MapPictures build_pictures(const gfx::Texture& base, const gfx::Texture& tile, int32_t x0, int32_t y0, int32_t rows,
                           int32_t cols, std::span<const int32_t> cells) {
  const int32_t w = std::max(base.width, 1);
  const int32_t h = std::max(base.height, 1);
  MapPictures out;
  out.map = gfx::texture::new_filled(w, h, kOpaqueBlack);
  gfx::draw::copy(*out.map, 0, 0, base, 0, 0, w, h);
  out.overlay = gfx::texture::new_filled(w, h, kTransparent);
  const int32_t hw = tile.width / 2;
  const int32_t hh = tile.height / 2;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      if (cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] != 0)
        continue;
      // The script's origin and a long row of cells can put a tile beyond
      // the int range; such a tile lies off the picture and is skipped.
      const int64_t x = int64_t{x0} - hw + (int64_t{c} - r) * hw;
      const int64_t y = int64_t{y0} + (int64_t{c} + r) * hh;
      if (x <= -int64_t{tile.width} || x >= w || y <= -int64_t{tile.height} || y >= h) continue;
      gfx::draw::copy_with_alpha_map(*out.overlay, static_cast<int32_t>(x), static_cast<int32_t>(y), tile, 0, 0,
                                     tile.width, tile.height);
    }
  return out;
}

}  // namespace

Bodies map_sprite_bodies(const hll::StateHandle& state) {
  const auto pictures = std::make_shared<MapSpriteState>();
  Bodies b;
  b["Create"] = vm::make_hll_function([state, pictures](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 8) return std::unexpected(count_error("Q7MapSprite.Create", 8, args.size()));
    const auto [base_n, tile_n, x0, y0, rows, cols, alpha] = TRY(ints<7>(args));
    const uint64_t n = static_cast<uint64_t>(std::max(rows, 0)) * static_cast<uint64_t>(std::max(cols, 0));
    const std::vector<int32_t> cells = TRY(matrix_at(ctx, args, 7, n));
    std::lock_guard lock(pictures->mutex);
    const bool made = state->with([&](hll::HllState& hs) {
      gfx::Sprite* base = sprite_of(hs, base_n);
      gfx::Sprite* tile = sprite_of(hs, tile_n);
      if (!base || !tile) return false;
      const gfx::Texture base_copy = gfx::texture::clone(gfx::scene::sprite_texture(*base));
      const gfx::Texture tile_copy = gfx::texture::clone(gfx::scene::sprite_texture(*tile));
      MapPictures fresh = build_pictures(base_copy, tile_copy, x0, y0, rows, cols, cells);
      fresh.overlay_alpha = alpha;
      pictures->pictures = std::move(fresh);
      return true;
    });
    return vm::ret::Bool{made};
  });
  b["Delete"] = vm::make_hll_function([pictures](vm::HllContext&, std::span<vm::HllValue>) -> Result {
    std::lock_guard lock(pictures->mutex);
    pictures->pictures.map.reset();
    pictures->pictures.overlay.reset();
    return vm::ret::Void{};
  });
  b["Copy"] = vm::make_hll_function([state, pictures](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(vm::VmError::message("expected at least 4 HLL arguments"));
    const auto [n, x, y] = TRY(ints<3>(args));
    const bool with_overlay = TRY(arg::bool_at(args, 3));
    std::lock_guard lock(pictures->mutex);
    const MapPictures& p = pictures->pictures;
    if (!p.map || !p.overlay) return vm::ret::Bool{false};
    const bool drawn = state->with([&](hll::HllState& hs) {
      gfx::Sprite* s = sprite_of(hs, n);
      if (!s) return false;
      const int32_t w = s->width, h = s->height;
      gfx::Texture& t = target_texture(*hs.gfx, *s, n);
      gfx::draw::copy(t, 0, 0, *p.map, x, y, w, h);
      if (with_overlay) gfx::draw::blend_amap_alpha(t, *p.overlay, {0, 0, x, y, w, h}, p.overlay_alpha);
      return true;
    });
    return vm::ret::Bool{drawn};
  });
  b["CreateMatrixPixel"] = vm::make_hll_function([pictures](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    const int32_t alpha = TRY(arg::int_at(args, 0));
    std::lock_guard lock(pictures->mutex);
    pictures->pictures.overlay_alpha = alpha;
    return vm::ret::Bool{true};
  });
  b["CopyMatrix"] = vm::make_hll_function([state, pictures](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 7) return std::unexpected(count_error("Q7MapSprite.CopyMatrix", 7, args.size()));
    const auto [n, dx, dy, sx, sy, w, h] = TRY(ints<7>(args));
    std::lock_guard lock(pictures->mutex);
    const MapPictures& p = pictures->pictures;
    if (!p.overlay) return vm::ret::Bool{false};
    const bool drawn = state->with([&](hll::HllState& hs) {
      gfx::Sprite* s = sprite_of(hs, n);
      if (!s) return false;
      gfx::Texture& t = target_texture(*hs.gfx, *s, n);
      const gfx::draw::CopyArea area{dx, dy, sx, sy, w, h};
      gfx::draw::blend_amap(t, *p.overlay, area);
      gfx::draw::copy_amap_max(t, *p.overlay, area);
      return true;
    });
    return vm::ret::Bool{drawn};
  });
  return b;
}

Bodies square_sprite_bodies(const hll::StateHandle& state) {
  Bodies b;
  b["Copy"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 4) return std::unexpected(count_error("Q7SquareSprite.Copy", 4, args.size()));
    const auto [target_n, tile_n, radius] = TRY(ints<3>(args));
    TRY(arg::heap_slot_at(args, 3));
    if (radius < 0) return vm::ret::Bool{false};
    const uint64_t side = 2 * static_cast<uint64_t>(radius) + 1;
    const std::vector<int32_t> cells = TRY(matrix_at(ctx, args, 3, side * side));
    const bool drawn = state->with([&](hll::HllState& hs) {
      gfx::Sprite* target = sprite_of(hs, target_n);
      gfx::Sprite* tile_sprite = sprite_of(hs, tile_n);
      if (!target || !tile_sprite) return false;
      const gfx::Texture tile = gfx::texture::clone(gfx::scene::sprite_texture(*tile_sprite));
      const int32_t hw = tile.width / 2, hh = tile.height / 2;
      gfx::Texture& t = target_texture(*hs.gfx, *target, target_n);
      const int32_t cx = t.width / 2, cy = t.height / 2;
      std::size_t index = 0;
      // The matrix's length bounds the radius far below where these sums
      // could leave 32 bits.
      for (int32_t i = -radius; i <= radius; ++i)
        for (int32_t k = -radius; k <= radius; ++k, ++index) {
          if (cells[index] == 0) continue;
          const gfx::draw::CopyArea area{cx + (k - i - 1) * hw, cy + (k + i - 1) * hh, 0, 0, tile.width, tile.height};
          gfx::draw::copy_use_amap_border(t, tile, area, kStampBorder);
          gfx::draw::copy_amap_max(t, tile, area);
        }
      return true;
    });
    return vm::ret::Bool{drawn};
  });
  return b;
}

}  // namespace libs::dungeon
