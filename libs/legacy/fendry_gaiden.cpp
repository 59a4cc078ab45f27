// vmFendryGaiden: one game's two helpers for its 45 x 45 hex-like field: the
// position of a struct in an array of structs by its second member, and the
// whole field drawn onto a legacy surface from four per-cell arrays with a
// background CG and a sheet of 12 x 9 tiles.
#include <algorithm>
#include <vector>

#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/pixel_rows.h"
#include "gfx/texture.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace lh = hll::vm_legacy_hll;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

constexpr int32_t kStructArrayType = 17;
constexpr int32_t kFieldSide = 45;
constexpr int32_t kBackgroundCg = 1057;
constexpr int32_t kTileSheetCg = 1058;
constexpr int32_t kTileWidth = 12, kTileHeight = 9, kTilesPerRow = 8;

// The tile a cell shows over its ground from its A3 value, or none.
std::optional<int32_t> mark_tile(int32_t w, bool a2_allows) {
  if (w < 0) return a2_allows ? std::optional<int32_t>(5) : std::nullopt;
  if (w < 8) return 4;
  if (w < 16) return 3;
  if (w < 32) return 8 + (w - 16) / 2;
  return 6;
}

// The ground tiles (0 to 2) and the marks (up to 15, or none) a cell can show.
constexpr int32_t kGroundTiles = 3, kMarkTiles = 16, kNoMark = kMarkTiles;

// A rectangle of a cell's tile, in the tile's own pixels, and how it reaches
// the field: its colour bytes copied (every source pixel in it opaque, whose
// blend is that copy) or blended source over.
struct TileRect {
  uint8_t x0, x1, y0, y1;
  bool copy;
  bool mark;  // from the mark tile, else from the ground tile
};

// What each pixel of one tile layer must do to the field.
enum class Need : uint8_t { Nothing, Copy, Blend };

// The rectangles that do `need` (row by row, top to bottom), appended to
// `out`: each row's runs of pixels that need something, a run copied when all
// its pixels are opaque, and a run carried down while the rows below repeat it.
void add_layer(std::vector<TileRect>& out, const std::array<Need, kTileWidth * kTileHeight>& need, bool mark) {
  std::vector<TileRect> open, row;
  for (uint8_t y = 0; y < kTileHeight; ++y) {
    row.clear();
    for (uint8_t x = 0; x < kTileWidth;) {
      if (need[y * kTileWidth + x] == Need::Nothing) {
        ++x;
        continue;
      }
      TileRect r{x, x, y, static_cast<uint8_t>(y + 1), true, mark};
      for (; x < kTileWidth && need[y * kTileWidth + x] != Need::Nothing; ++x)
        r.copy = r.copy && need[y * kTileWidth + x] == Need::Copy;
      r.x1 = x;
      const auto above = std::find_if(open.begin(), open.end(), [&](const TileRect& o) {
        return o.x0 == r.x0 && o.x1 == r.x1 && o.copy == r.copy && o.y1 == y;
      });
      if (above != open.end()) {
        r.y0 = above->y0;
        open.erase(above);
      }
      row.push_back(r);
    }
    out.insert(out.end(), open.begin(), open.end());
    open.swap(row);
  }
  out.insert(out.end(), open.begin(), open.end());
}

// How a cell with one ground and one mark (or none) is drawn, worked out once
// per sheet from the tiles' alpha bytes: the ground's rectangles, then the
// mark's. Under source over with the field's alpha kept, a clear source pixel
// changes nothing and an opaque one gives its own colour whatever lies below,
// so a ground pixel under an opaque mark pixel is left out: the bytes are
// those of blending the two tiles whole, one after the other.
std::vector<TileRect> plan_cell(const gfx::Texture& tiles, int32_t ground, int32_t mark) {
  const auto alpha = [&](int32_t tile, int32_t x, int32_t y) {
    const int32_t sx = (tile % kTilesPerRow) * kTileWidth, sy = (tile / kTilesPerRow) * kTileHeight;
    return tiles.row(sy + y)[static_cast<std::size_t>(sx + x) * 4 + 3];
  };
  const auto need_of = [](uint8_t a) { return a == 0 ? Need::Nothing : a == 255 ? Need::Copy : Need::Blend; };
  std::array<Need, kTileWidth * kTileHeight> ground_need{}, mark_need{};
  for (int32_t y = 0; y < kTileHeight; ++y)
    for (int32_t x = 0; x < kTileWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kTileWidth + x);
      mark_need[i] = mark == kNoMark ? Need::Nothing : need_of(alpha(mark, x, y));
      ground_need[i] = mark_need[i] == Need::Copy ? Need::Nothing : need_of(alpha(ground, x, y));
    }
  std::vector<TileRect> plan;
  add_layer(plan, ground_need, false);
  add_layer(plan, mark_need, true);
  return plan;
}

}  // namespace

void draw_full_map(gfx::Texture& dst, const gfx::Texture& background, const gfx::Texture& tiles,
                   const std::array<std::vector<int32_t>, 4>& cells) {
  const auto value = [&](std::size_t array, std::size_t k) -> std::optional<int32_t> {
    if (k < cells[array].size()) return cells[array][k];
    return std::nullopt;
  };
  // The background and a field of some 4,000 tiles of 12 x 9 are drawn
  // straight through the row loops blend_amap uses (source over by the
  // source's alpha, the field's alpha kept): for the tiles the general
  // draw's set-up would cost more than their pixels. A run of opaque source
  // pixels has its colour bytes copied, which is what its blend gives. A
  // cell whose tiles lie whole in the sheet is drawn by its plan; any other
  // tile, and a background that cannot be read directly, go through
  // blend_amap.
  gfx::texture::sync_from_gpu(dst);
  const auto readable = [&](const gfx::Texture& t) { return !t.empty() && !t.is_rmap && !t.gpu_dirty && &t != &dst; };
  const bool direct = !dst.empty() && readable(tiles);
  bool drew = false;
  // The field's bytes are its own from here (made so once, not per tile).
  uint8_t* const dst_bytes = !dst.empty() ? dst.pixels.mut().data() : nullptr;
  const std::size_t dst_stride = static_cast<std::size_t>(dst.width) * 4;
  if (dst.empty() || !readable(background)) {
    gfx::draw::blend_amap(dst, background, {0, 0, 0, 0, background.width, background.height});
  } else {
    const int32_t w = std::min(dst.width, background.width), h = std::min(dst.height, background.height);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = dst_bytes + static_cast<std::size_t>(y) * dst_stride;
      const uint8_t* s = background.row(y);
      const int64_t opaque = gfx::rows::opaque_run(s, w);
      gfx::rows::copy_colour(d, s, opaque);
      gfx::rows::over(d + opaque * 4, s + opaque * 4, w - opaque, true);
    }
    drew = true;
  }
  const std::size_t tile_stride = static_cast<std::size_t>(tiles.width) * 4;
  const auto whole = [&](int32_t tile) {
    return tile == kNoMark || ((tile % kTilesPerRow + 1) * kTileWidth <= tiles.width &&
                               (tile / kTilesPerRow + 1) * kTileHeight <= tiles.height);
  };
  std::array<std::optional<std::vector<TileRect>>, kGroundTiles * (kMarkTiles + 1)> plans;
  const auto put = [&](int32_t ground, int32_t mark, int32_t x, int32_t y) {
    if (!direct || !whole(ground) || !whole(mark)) {
      for (const int32_t tile : {ground, mark})
        if (tile != kNoMark)
          gfx::draw::blend_amap(
              dst, tiles,
              {x, y, (tile % kTilesPerRow) * kTileWidth, (tile / kTilesPerRow) * kTileHeight, kTileWidth, kTileHeight});
      return;
    }
    // The part of the cell the field shows, in the tile's pixels.
    const int32_t cx0 = std::max(-x, 0), cy0 = std::max(-y, 0);
    const int32_t cx1 = std::min(dst.width - x, kTileWidth), cy1 = std::min(dst.height - y, kTileHeight);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    auto& plan = plans[static_cast<std::size_t>(ground * (kMarkTiles + 1) + mark)];
    if (!plan) plan = plan_cell(tiles, ground, mark);
    for (const TileRect& r : *plan) {
      const int32_t x0 = std::max<int32_t>(r.x0, cx0), x1 = std::min<int32_t>(r.x1, cx1);
      const int32_t y0 = std::max<int32_t>(r.y0, cy0), y1 = std::min<int32_t>(r.y1, cy1);
      if (x0 >= x1 || y0 >= y1) continue;
      const int32_t tile = r.mark ? mark : ground;
      uint8_t* d = dst_bytes + (static_cast<std::size_t>(y + y0) * dst_stride + static_cast<std::size_t>(x + x0) * 4);
      const uint8_t* s = tiles.row((tile / kTilesPerRow) * kTileHeight + y0) +
                         static_cast<std::size_t>((tile % kTilesPerRow) * kTileWidth + x0) * 4;
      if (r.copy)
        gfx::rows::copy_colour_rect(d, dst_stride, s, tile_stride, x1 - x0, y1 - y0);
      else
        gfx::rows::over_rect(d, dst_stride, s, tile_stride, x1 - x0, y1 - y0, true);
    }
    drew = true;
  };
  for (int32_t r = 0; r < kFieldSide; ++r) {
    for (int32_t c = 0; c < kFieldSide; ++c) {
      if (r == kFieldSide - 1 && c % 2 == 1) continue;
      const auto k = static_cast<std::size_t>(kFieldSide * r + c);
      const int32_t x = 15 + 10 * c, y = 15 + 10 * r + (c % 2 == 1 ? 5 : 0);
      if (value(3, k).value_or(0) != 0) {
        put(0, kNoMark, x, y);
        continue;
      }
      const auto ground = value(0, k);
      const auto a2 = value(1, k);
      const auto mark = mark_tile(value(2, k).value_or(0), !a2 || *a2 >= 0);
      put(ground && *ground < 0 ? 1 : 2, mark.value_or(kNoMark), x, y);
    }
  }
  if (drew) dst.pixels.dirty = true;
}

void add_fendry_gaiden_bodies(Bodies& b, const hll::StateHandle& state) {
  b["GrepEnemyIndex"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t v = TRY(arg::int_at(a, 0));
    const int32_t slot = TRY(arg::heap_slot_at(a, 1));
    if (v < 0) return ret::Int{0};
    const vm::Heap& heap = ctx.vm.heap;
    const vm::Page* array = heap.live_page(slot);
    if (!array || array->page_type != vm::PageType::ArrayPage ||
        hll::value::data_type_from_code(array->index) != kStructArrayType)
      return ret::Int{0};
    for (std::size_t i = 0; i < array->values.size(); ++i) {
      const vm::Page* element = heap.live_page(array->values[i]);
      if (!element || element->values.size() < 2 || element->values[1] != v) continue;
      TRY(arg::set_ref_int_at(a, 2, static_cast<int32_t>(i)));
      return ret::Int{1};
    }
    return ret::Int{0};
  });
  b["PutFullMap"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t surface = TRY(arg::int_at(a, 0));
    std::array<std::vector<int32_t>, 4> cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int32_t slot = TRY(arg::heap_slot_at(a, i + 1));
      cells[i] = TRY(vm::heap::page_at(ctx.vm.heap, slot))->values;
    }
    state->with([&](hll::HllState& hs) {
      hll::Surface* s = hs.surfaces.legacy().get(surface);
      if (!s) return;
      const auto background = lh::load_cg(hs, kBackgroundCg);
      if (!background) return;
      const gfx::Texture back = gfx::texture::from_cg(*background);
      const auto sheet = lh::load_cg(hs, kTileSheetCg);
      if (!sheet) return;
      draw_full_map(s->texture, back, gfx::texture::from_cg(*sheet), cells);
      if (surface == hll::SurfaceTable::kLegacyBase) lh::present_main_surface(hs);
    });
    return ret::Void{};
  });
}

}  // namespace libs::legacy
