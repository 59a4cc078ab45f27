// The legacy main surface: preparing it, capturing the screen, presenting it.
#include "hll/legacy_surface.h"

#include <algorithm>

#include "gfx/draw.h"
#include "hll/state.h"

namespace hll::vm_legacy_hll {

void prepare_main_surface(HllState& hs) {
  if (hs.surfaces.legacy_ready) return;
  const int32_t w = hs.gfx ? hs.gfx->width : hs.screen_width, h = hs.gfx ? hs.gfx->height : hs.screen_height;
  // A width or height of 0 or less becomes 1, so the main surface has at least one pixel.
  hs.surfaces.ensure_legacy_init(std::max(w, 1), std::max(h, 1));
  // This must follow the table's setup, since the capture looks up the main surface that the setup
  // makes.
  capture_screen(hs);
}

void capture_screen(HllState& hs) {
  Surface* main = hs.surfaces.legacy_main();
  if (!main || !hs.gfx) return;
  const gfx::Texture& screen = hs.gfx->screen;
  gfx::draw::copy(main->texture, 0, 0, screen, 0, 0, screen.width, screen.height);
}

void present_main_surface(HllState& hs) {
  if (!hs.gfx) return;
  const Surface* shown = hs.surfaces.legacy_main();
  if (!shown) {
    // The fallback counts only when entry 0 is marked as the main surface; an ordinary surface in
    // that slot is not presented.
    const Surface* gpx = hs.surfaces.gpx(0);
    if (gpx && gpx->is_main) shown = gpx;
  }
  if (!shown) return;
  gfx::draw::copy(hs.gfx->screen, 0, 0, shown->texture, 0, 0, shown->texture.width, shown->texture.height);
  hs.surfaces.main_shown = true;
}

// The table keeps ownership of the image; the caller only borrows the pointer.
const cg::CgImage* memory_cg(const HllState& hs, int32_t n) {
  const auto it = hs.parts.cg_image_table.find(n);
  return it != hs.parts.cg_image_table.end() ? it->second.get() : nullptr;
}

std::optional<cg::CgImage> load_cg(const HllState& hs, int32_t n) {
  // The in-memory image takes precedence over an archive image of the same number, and is returned
  // as a copy the caller owns.
  if (const cg::CgImage* held = memory_cg(hs, n)) return *held;
  if (!hs.assets) return std::nullopt;
  return hs.assets->load_cg(n);
}

}  // namespace hll::vm_legacy_hll
