// vmCG: whether a CG exists, loading a CG into a new legacy surface, freeing
// it, and drawing a CG onto a surface (shown at once on the main surface).
#include <algorithm>

#include "core/numeric.h"
#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

// Each body copies the state handle and reads its integer arguments first, so a bad argument
// returns before the state is touched. The rest runs inside `with`, where a surface pointer from
// the table is used and then dropped.
void add_cg_bodies(Bodies& b, const hll::StateHandle& state) {
  b["Exist"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t cg = TRY(arg::int_at(args, 0));
    return state->with([&](hll::HllState& hs) -> VmResult<vm::HllRet> {
      // Memory CGs are asked first. With no assets attached, they are the only CGs that can be
      // found.
      const bool found = hll::vm_legacy_hll::memory_cg(hs, cg) ||
                         (hs.assets && hs.assets->exists(static_cast<uint8_t>(assets::AssetKind::Cg), cg));
      return ret::Int{found ? 1 : 0};
    });
  });
  b["Load"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t cg = TRY(arg::int_at(args, 0));
    return state->with([&](hll::HllState& hs) -> VmResult<vm::HllRet> {
      const std::optional<cg::CgImage> image = hll::vm_legacy_hll::load_cg(hs, cg);
      // An image that does not load ends here, before a surface number is taken.
      if (!image) return ret::Int{0};
      hll::vm_legacy_hll::prepare_main_surface(hs);
      // The surface's picture is the CG itself; over the size limit nothing is made.
      const auto number = hs.surfaces.create_legacy_maps(1, 1, 0, image->has_pixel, image->has_alpha);
      // A zero width or height counts as 1 in the size test, so a 0 by 5 image is tested as 1 by
      // 5. The surface exists by now, so a failed size test has to give its number back.
      if (!number || !core::image_size_ok(std::max(image->width, 1), std::max(image->height, 1))) {
        if (number) hs.surfaces.legacy().free(*number);
        return ret::Int{0};
      }
      hll::Surface* s = hs.surfaces.legacy().get(*number);
      s->texture = gfx::texture::from_cg(*image);
      // The surface was created 1 by 1, so its size must follow the new texture.
      s->width = image->width;
      s->height = image->height;
      s->cg_number = cg;
      return ret::Int{*number};
    });
  });
  b["Unload"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    state->with([&](hll::HllState& hs) { hs.surfaces.legacy().free(n); });
    return ret::Void{};
  });
  b["Trans"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t dst = TRY(arg::int_at(args, 0));
    const int32_t x = TRY(arg::int_at(args, 1));
    const int32_t y = TRY(arg::int_at(args, 2));
    const int32_t cg = TRY(arg::int_at(args, 3));
    return state->with([&](hll::HllState& hs) -> VmResult<vm::HllRet> {
      hll::Surface* s = hs.surfaces.legacy().get(dst);
      // The target is looked up before the CG, so an unknown surface costs no image load.
      if (!s) return ret::Int{0};
      const std::optional<cg::CgImage> image = hll::vm_legacy_hll::load_cg(hs, cg);
      if (!image) return ret::Int{0};
      const gfx::Texture picture = gfx::texture::from_cg(*image);
      if (s->has_alpha)
        gfx::draw::copy_with_alpha_map(s->texture, x, y, picture, 0, 0, picture.width, picture.height);
      else
        gfx::draw::blend_amap(s->texture, picture, {x, y, 0, 0, picture.width, picture.height});
      // Presenting comes after the drawing, so the new pixels are the ones shown.
      if (dst == hll::SurfaceTable::kLegacyBase) hll::vm_legacy_hll::present_main_surface(hs);
      return ret::Int{1};
    });
  });
}

}  // namespace libs::legacy
