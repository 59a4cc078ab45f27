// Creation of the graphics context and its screen operations.
#include "gfx/context.h"

#include <algorithm>

#include "core/numeric.h"
#include "gfx/draw.h"

namespace gfx {

GfxResult<GfxContext> new_context(int32_t width, int32_t height, WorkerPool& pool) {
  GfxContext ctx;
  ctx.width = std::max(width, 1);
  ctx.height = std::max(height, 1);
  // A screen is an image like any other: a size from a game's settings over
  // the image limits is refused here rather than left as an empty screen that
  // every frame would draw past.
  if (!core::image_size_ok(ctx.width, ctx.height)) return std::unexpected(GfxError::invalid_dimensions(width, height));
  ctx.screen = texture::new_opaque(ctx.width, ctx.height, 0);
  ctx.viewport = {0, 0, ctx.width, ctx.height};
  ctx.pool = &pool;
  return ctx;
}

void present(GfxContext& ctx) { ++ctx.frame_count; }

void clear_screen(GfxContext& ctx) {
  const auto& t = texture::kByteToFloat;
  const uint32_t c = ctx.background;
  ShaderParams p;
  p.param = {t[c & 0xFF], t[(c >> 8) & 0xFF], t[(c >> 16) & 0xFF], t[c >> 24]};
  draw::blit(ctx.screen, {0, 0, ctx.screen.width, ctx.screen.height}, nullptr,
             {0, 0, ctx.screen.width, ctx.screen.height}, false, false, ShaderKind::Solid, p, blend::kReplace);
}

Texture snapshot_screen(GfxContext& ctx) {
  texture::sync_from_gpu(ctx.screen);
  Texture copy = texture::new_opaque(ctx.screen.width, ctx.screen.height, 0);
  draw::blit(copy, {0, 0, copy.width, copy.height}, &ctx.screen, {0, 0, ctx.screen.width, ctx.screen.height}, false,
             false, ShaderKind::Sample, {}, blend::kCopyKeepAlpha);
  return copy;
}

void set_background_color(GfxContext& ctx, int32_t r, int32_t g, int32_t b, int32_t a) {
  const auto c = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  ctx.background = c(r) | c(g) << 8 | c(b) << 16 | c(a) << 24;
  ctx.scene.wallpaper_color = ctx.background;
  ctx.scene.dirty = true;
}

}  // namespace gfx
