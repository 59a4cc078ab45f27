// Gpx2Plus's surfaces: creation, loading, freeing and queries; the screen
// copy of surface 0 and the private copy of a sprite's pixels.
#include <optional>

#include "core/try.h"
#include "gfx/context.h"
#include "gfx/draw.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/graph/frame.h"
#include "libs/graph/gpx_functions.h"

namespace libs::graph_lib {

namespace {

using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

HllRet int_ret(int32_t v) { return HllRet{vm::ret::Int{v}}; }

template <typename Fn>
void add(vm::HllLibrary& lib, std::string_view name, Fn f) {
  lib.add(name, vm::make_hll_function(std::move(f)));
}

// A query of one surface number: the field of a surface in use, else 0.
template <typename Field>
vm::HllFunction surface_query(const hll::StateHandle& state, Field field) {
  // Shared by GetWidth, GetHeight, IsPixel and IsAlpha. The field is read under the lock, and the
  // surface pointer does not leave it.
  return vm::make_hll_function([state, field](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 1));
    const int32_t n = TRY(arg::to_int(args[0]));
    return int_ret(state->with([&](hll::HllState& s) {
      const hll::Surface* surface = s.surfaces.gpx(n);
      return surface ? field(*surface) : 0;
    }));
  });
}

// Create and CreatePixelOnly: width, height and an unused third integer.
vm::HllFunction creator(const hll::StateHandle& state, bool pixel_only) {
  return vm::make_hll_function([state, pixel_only](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 3));
    const int32_t w = TRY(arg::to_int(args[0]));
    const int32_t h = TRY(arg::to_int(args[1]));
    // Converted only so that a wrong argument type fails the call; the value is not used.
    TRY(arg::to_int(args[2]));
    return int_ret(state->with([&](hll::HllState& s) {
      // Sizes over the image limit give no surface, as sizes below 1 do.
      const std::optional<int32_t> n = s.surfaces.create(w, h);
      // -1 marks failure because 0 is a valid surface number, the one shown on the screen.
      if (!n) return -1;
      if (pixel_only) {
        hll::Surface* surface = s.surfaces.gpx(*n);
        // The flag is held twice: IsAlpha answers from the surface's, while the texture carries
        // its own. Both are cleared so that they agree.
        surface->has_alpha = false;
        surface->texture.has_alpha = false;
      }
      return *n;
    }));
  });
}

}  // namespace

// Leaves the screen untouched when surface 0 or the graphics context is missing.
void present_gpx_screen(hll::HllState& s) {
  hll::Surface* main = s.surfaces.gpx(0);
  if (!main || !s.gfx) return;
  const gfx::Texture copy = snapshot(main->texture);
  // Clearing comes before the copy, so a surface smaller than the screen leaves no remains of the
  // last frame around it. The surface sits at the top left, unscaled.
  gfx::clear_screen(*s.gfx);
  gfx::draw::copy(s.gfx->screen, 0, 0, copy, 0, 0, copy.width, copy.height);
  s.surfaces.main_shown = true;
  // Comes last, since it ends the frame and must find the finished picture on the screen.
  gfx::present(*s.gfx);
}

// Goes through VadeDorid's numbering, so `number` is a sprite and not one of this library's
// surfaces. The result is a copy and can be used after the lock is released.
std::optional<gfx::Texture> sprite_pixels(hll::HllState& s, int32_t number) {
  const auto target = resolve(s, Side::VadeDorid, number);
  if (!target) return std::nullopt;
  return snapshot(*target->texture);
}

void add_gpx_surfaces(vm::HllLibrary& lib, const hll::StateHandle& state) {
  add(lib, "Init", [state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 2));
    // Both arguments are checked for their type and then ignored.
    TRY(arg::to_int(args[0]));
    TRY(arg::to_string(args[1]));
    state->with([](hll::HllState& s) {
      // With the surfaces already set up, another Init changes nothing: surfaces and message text
      // survive it.
      if (s.surfaces.gpx_ready) return;
      // The real screen gives the size when there is a graphics context; without one, the size
      // stored in the state stands in.
      const int32_t w = s.gfx ? s.gfx->screen.width : s.screen_width;
      const int32_t h = s.gfx ? s.gfx->screen.height : s.screen_height;
      s.surfaces.init(w, h);
      s.gpx_message.clear();
      s.gpx_message_dropped = false;
      // The same weight that the message layout sets in its own style.
      if (s.gfx) s.gfx->fonts.draw_weight = 400;
    });
    return void_ret();
  });
  lib.add("Create", creator(state, false));
  lib.add("CreatePixelOnly", creator(state, true));
  add(lib, "LoadCG", [state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 1));
    const int32_t cg = TRY(arg::to_int(args[0]));
    // Number 0 means no image and is answered without taking the lock.
    if (cg == 0) return int_ret(-1);
    return int_ret(state->with([&](hll::HllState& s) {
      // An image the engine holds in memory is found before the archives.
      std::optional<cg::CgImage> image = hll::vm_legacy_hll::load_cg(s, cg);
      // Loading comes before the surface is created, so a failed load uses up no surface number.
      if (!image) return -1;
      // The 1 by 1 surface only obtains a number; its texture and size are replaced below.
      const std::optional<int32_t> n = s.surfaces.create(1, 1);
      if (!n) return -1;
      hll::Surface& surface = *s.surfaces.gpx(*n);
      surface.texture = gfx::texture::from_cg(*image);
      // The surface keeps its size apart from the texture. GetWidth and GetHeight read these
      // fields, so without the two lines they would still answer 1.
      surface.width = static_cast<int32_t>(image->width);
      surface.height = static_cast<int32_t>(image->height);
      surface.has_pixel = image->has_pixel;
      surface.has_alpha = image->has_alpha;
      surface.cg_number = cg;
      return *n;
    }));
  });
  add(lib, "Free", [state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 1));
    const int32_t n = TRY(arg::to_int(args[0]));
    // No result is returned, so a script cannot tell whether the number was in use.
    state->with([&](hll::HllState& s) { s.surfaces.free_gpx(n); });
    return void_ret();
  });
  add(lib, "FreeAll", [state](vm::HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    state->with([](hll::HllState& s) { s.surfaces.free_all_gpx(); });
    return void_ret();
  });
  lib.add("GetWidth", surface_query(state, [](const hll::Surface& s) { return s.width; }));
  lib.add("GetHeight", surface_query(state, [](const hll::Surface& s) { return s.height; }));
  lib.add("IsPixel", surface_query(state, [](const hll::Surface& s) { return s.has_pixel ? 1 : 0; }));
  lib.add("IsAlpha", surface_query(state, [](const hll::Surface& s) { return s.has_alpha ? 1 : 0; }));
  add(lib, "GetPixsel", [state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 3));
    const int32_t n = TRY(arg::to_int(args[0]));
    const int32_t x = TRY(arg::to_int(args[1]));
    const int32_t y = TRY(arg::to_int(args[2]));
    return int_ret(state->with([&](hll::HllState& s) {
      hll::Surface* surface = s.surfaces.gpx(n);
      // The answer for a missing surface is the same as for a black pixel.
      if (!surface) return 0;
      // Brings the pixels back from the GPU before the read, which would otherwise miss drawing
      // that exists only there.
      gfx::texture::sync_from_gpu(surface->texture);
      const uint32_t p = gfx::texture::get_pixel(surface->texture, x, y);
      // Swaps the lowest and third bytes and drops the top one: 0xFF332211 becomes 0x112233. The
      // result fits in 24 bits, so it is never negative.
      return static_cast<int32_t>((p & 0xFF) << 16 | (p >> 8 & 0xFF) << 8 | (p >> 16 & 0xFF));
    }));
  });
}

}  // namespace libs::graph_lib
