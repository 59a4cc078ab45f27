// Drawing legacy sprites and their children from the legacy surface table.
#include "hll/legacy_sprite.h"

#include <algorithm>
#include <limits>

#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "hll/surface.h"

namespace hll::vm_legacy_hll {

namespace {

// The key colour of draw type 2: magenta, R in the low byte.
constexpr uint32_t kMagentaKey = 0xFF00FF;

// The sum is formed in 64 bits and then clamped, so an edge near the 32-bit limit stays there
// instead of wrapping to the opposite side: 2147483647 + 10 stays 2147483647.
int32_t saturating_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

gfx::SceneKey sprite_key(int32_t handle) { return gfx::SceneKey::tagged(gfx::scene_tag::kLegacySprite, handle); }

VmRect union_rect(const VmRect& a, const VmRect& b) {
  const bool a_empty = a.w <= 0 || a.h <= 0, b_empty = b.w <= 0 || b.h <= 0;
  if (a_empty && b_empty) return {};
  if (a_empty) return b;
  if (b_empty) return a;
  // Edges are merged, not sizes: {0, 0, 10, 10} with {20, 5, 10, 10} gives right 30 and bottom 15,
  // so the result is {0, 0, 30, 15} and includes the gap between them.
  const int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const int32_t right = std::max(saturating_add(a.x, a.w), saturating_add(b.x, b.w));
  const int32_t bottom = std::max(saturating_add(a.y, a.h), saturating_add(b.y, b.h));
  return {x, y, static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(x)),
          static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(y))};
}

void draw_sprite_entry(gfx::Texture& target, SurfaceTable& surfaces, const VmSpriteDrawEntry& e) {
  const Surface* s = surfaces.legacy().get(e.surface);
  // A surface number with no open surface draws nothing, and neither does one whose overlay is
  // hidden.
  if (!s || s->overlay_hidden) return;
  const gfx::Texture* cache = s->text && s->text->derived_cache ? s->text->derived_cache.get() : nullptr;
  const gfx::Texture& picture = cache ? *cache : s->texture;
  // A child shows its whole picture at the picture's own size, while a sprite's width and height
  // are the size of one cell. The check below also keeps w above 0 for the division further down.
  const int32_t w = e.child ? picture.width : e.width, h = e.child ? picture.height : e.height;
  if (w <= 0 || h <= 0) return;
  const int32_t x = e.child ? saturating_add(e.x, e.dx) : e.x, y = e.child ? saturating_add(e.y, e.dy) : e.y;
  // A cached picture is blended from its top-left corner, whatever the entry's draw type and
  // pattern.
  if (cache) {
    gfx::draw::blend_amap(target, picture, {x, y, 0, 0, w, h});
    if (target.has_alpha) return;
    // The covered rectangle is clipped to the target before its alpha bytes are set to 255: x = -5
    // with w = 20 leaves columns 0 to 14. A rectangle wholly outside leaves an empty range.
    const int32_t x0 = std::max(x, 0), x1 = std::min(saturating_add(x, w), target.width);
    const int32_t y0 = std::max(y, 0), y1 = std::min(saturating_add(y, h), target.height);
    auto& px = gfx::texture::pixels_mut(target);
    for (int32_t row = y0; row < y1; ++row)
      for (int32_t col = x0; col < x1; ++col)
        px[(static_cast<std::size_t>(row) * static_cast<std::size_t>(target.width) + static_cast<std::size_t>(col)) *
               4 +
           3] = 255;
    return;
  }
  int32_t sx = 0, sy = 0;
  if (e.pattern != 0) {
    // Cells run left to right, then down. On a surface 200 wide with w = 64 there are 3 columns,
    // so pattern 5 is column 2, row 1: sx = 128, sy = h. A cell wider than the surface gives 0
    // columns, raised to 1 so that the remainder and division stay defined.
    int32_t columns = s->width / w;
    if (columns < 2) columns = 1;
    sx = static_cast<int32_t>(int64_t{e.pattern % columns} * w);
    // With few columns a large pattern number can push the row offset past 32 bits, hence the
    // clamp; sx stays within the surface's width.
    sy = static_cast<int32_t>(std::clamp<int64_t>(int64_t{e.pattern / columns} * h, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
  }
  const gfx::draw::CopyArea area{x, y, sx, sy, w, h};
  switch (static_cast<VmDrawType>(e.type)) {
    case VmDrawType::Copy: gfx::draw::copy(target, x, y, picture, sx, sy, w, h); break;
    case VmDrawType::BlendAlpha: gfx::draw::blend_amap(target, picture, area); break;
    case VmDrawType::ColorKey: gfx::draw::copy_sprite(target, picture, area, kMagentaKey); break;
    // The source colour weighed by the source's own alpha is added, whatever
    // the target's alpha: a sprite adds the same light over any background.
    case VmDrawType::AddSaturate: gfx::draw::blend_amap_src_only(target, picture, area); break;
    default: break;
  }
}

void draw_sprite(const VmSpriteState& sprites, int32_t handle, gfx::Texture& target, SurfaceTable& surfaces) {
  const VmSprite* sp = sprites.pool.get(handle);
  if (!sp) return;
  // The values are matched to VmSpriteDrawEntry's fields by position, so the order of its fields
  // matters here and for the children below.
  VmSpriteDrawEntry own{false, 0, 0, sp->surface, sp->type, 0, sp->x, sp->y, sp->width, sp->height};
  if (sp->current >= 0) {
    const int64_t frame = sp->animation ? sp->animation->frame : 0;
    // The animation frame counts on from current: current 4 and frame 2 show pattern 6. The sum is
    // 64-bit because frame is unsigned and may exceed the signed range.
    own.pattern = static_cast<int32_t>(std::min<int64_t>(sp->current + frame, std::numeric_limits<int32_t>::max()));
    draw_sprite_entry(target, surfaces, own);
  }
  const auto& children = sp->children;
  // Most sprites have no child: their table of free slots is not walked.
  if (children.live() == 0) return;
  // The pool numbers children from 0, so the slot index serves as the id; a free slot gives null
  // and is skipped.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const VmSpriteChild* c = children.get(static_cast<int32_t>(i));
    if (!c) continue;
    draw_sprite_entry(target, surfaces, {true, c->dx, c->dy, c->surface, c->type, 0, sp->x, sp->y, 0, 0});
  }
}

}  // namespace hll::vm_legacy_hll
