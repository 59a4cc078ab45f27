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

}  // namespace

void draw_full_map(gfx::Texture& dst, const gfx::Texture& background, const gfx::Texture& tiles,
                   const std::array<std::vector<int32_t>, 4>& cells) {
  const auto value = [&](std::size_t array, std::size_t k) -> std::optional<int32_t> {
    if (k < cells[array].size()) return cells[array][k];
    return std::nullopt;
  };
  gfx::draw::blend_amap(dst, background, {0, 0, 0, 0, background.width, background.height});
  // A field is some 4,000 tiles of 12 x 9: the general draw's set-up for each
  // would cost more than its pixels. A tile that lies whole in the sheet is
  // drawn straight through the row loop blend_amap uses (source over by its
  // alpha, the field's alpha kept); any other goes through blend_amap.
  gfx::texture::sync_from_gpu(dst);
  const bool direct = !dst.empty() && !tiles.is_rmap && !tiles.gpu_dirty && &tiles != &dst;
  bool drew = false;
  // The field's bytes are its own from here (made so once, not per tile).
  uint8_t* const dst_bytes = direct ? dst.pixels.mut().data() : nullptr;
  const std::size_t dst_stride = static_cast<std::size_t>(dst.width) * 4;
  const std::size_t tile_stride = static_cast<std::size_t>(tiles.width) * 4;
  const auto put = [&](int32_t tile, int32_t x, int32_t y) {
    const int32_t sx = (tile % kTilesPerRow) * kTileWidth, sy = (tile / kTilesPerRow) * kTileHeight;
    if (!direct || sx + kTileWidth > tiles.width || sy + kTileHeight > tiles.height) {
      gfx::draw::blend_amap(dst, tiles, {x, y, sx, sy, kTileWidth, kTileHeight});
      return;
    }
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(dst.width, x + kTileWidth), y1 = std::min(dst.height, y + kTileHeight);
    if (x0 >= x1 || y0 >= y1) return;
    gfx::rows::over_rect(dst_bytes + (static_cast<std::size_t>(y0) * dst_stride + static_cast<std::size_t>(x0) * 4),
                         dst_stride, tiles.row(sy + (y0 - y)) + static_cast<std::size_t>(sx + (x0 - x)) * 4,
                         tile_stride, x1 - x0, y1 - y0, true);
    drew = true;
  };
  for (int32_t r = 0; r < kFieldSide; ++r) {
    for (int32_t c = 0; c < kFieldSide; ++c) {
      if (r == kFieldSide - 1 && c % 2 == 1) continue;
      const auto k = static_cast<std::size_t>(kFieldSide * r + c);
      const int32_t x = 15 + 10 * c, y = 15 + 10 * r + (c % 2 == 1 ? 5 : 0);
      if (value(3, k).value_or(0) != 0) {
        put(0, x, y);
        continue;
      }
      const auto ground = value(0, k);
      put(ground && *ground < 0 ? 1 : 2, x, y);
      const auto a2 = value(1, k);
      if (const auto mark = mark_tile(value(2, k).value_or(0), !a2 || *a2 >= 0)) put(*mark, x, y);
    }
  }
  if (drew) dst.dirty = true;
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
