// The wallpaper and background colour of the screen, and the capture of the
// composed screen into a sprite.
#include "gfx/draw.h"
#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "render/frame.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

}  // namespace

// The bodies capture the state handle by value, so they do not depend on the caller's Handles
// still existing when a script calls them.
void add_wallpaper_bodies(Bodies& b, const Handles& h) {
  const hll::StateHandle s = h.hll;
  b["SetWP"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t cg = TRY(arg::int_at(args, 0));
    return int_ret(s->with([&](hll::HllState& hs) {
      if (!hs.gfx) return 0;
      // Number 0 is handled before the lookup and passes a null image, whereas a number with no
      // image returns 0 and leaves the wallpaper as it was.
      if (cg == 0) return static_cast<int32_t>(gfx::scene::set_wallpaper_cg(hs.gfx->scene, nullptr));
      const std::optional<cg::CgImage> image = cg_by_number(hs, cg);
      if (!image) return 0;
      return static_cast<int32_t>(gfx::scene::set_wallpaper_cg(hs.gfx->scene, &*image));
    }));
  });
  b["WP_SetSP"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    return int_ret(s->with([&](hll::HllState& hs) {
      gfx::Sprite* sprite = find_sprite(hs, n);
      // A missing sprite or one without an image gives 0 and keeps the current wallpaper.
      if (!sprite || !gfx::scene::has_image(*sprite)) return 0;
      return static_cast<int32_t>(
          gfx::scene::set_wallpaper_from_texture(hs.gfx->scene, &gfx::scene::sprite_texture(*sprite)));
    }));
  });
  b["SetWP_Color"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 3));
    const int32_t r = TRY(arg::int_at(args, 0));
    const int32_t g = TRY(arg::int_at(args, 1));
    const int32_t bl = TRY(arg::int_at(args, 2));
    // The colour is set fully opaque; the script gets 1 even when there is no graphics context.
    s->with([&](hll::HllState& hs) {
      if (hs.gfx) gfx::set_background_color(*hs.gfx, r, g, bl, 255);
    });
    return int_ret(1);
  });
  b["SP_RenderView"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    return vm::HllRet{vm::ret::Bool{s->with([&](hll::HllState& hs) {
      gfx::Sprite* sprite = find_sprite(hs, n);
      // Tested before composing, so an unknown sprite costs no frame.
      if (!sprite) return false;
      // Composing first makes the capture show the scene as it is now. The copy is unscaled from
      // the top left corner: a 200x100 sprite receives the screen's top left 200x100 pixels.
      render::compose_state_frame(hs);
      const gfx::Texture screen = gfx::texture::clone(hs.gfx->screen);
      gfx::draw::copy(gfx::scene::sprite_texture(*sprite), 0, 0, screen, 0, 0, sprite->width, sprite->height);
      return true;
    })}};
  });
}

}  // namespace libs::sprite
