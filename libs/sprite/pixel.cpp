// Pictures between sprites and files (any CG format in, QNT out), the alpha
// threshold copy between sprites, single-pixel reads and point tests.
#include <fmt/format.h>

#include "core/file.h"
#include "core/hostpath.h"
#include "formats/cg/cg.h"
#include "gfx/named_ops.h"
#include "gfx/save_qnt.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace sc = gfx::scene;

// A picture file read by a script is at most this large: the largest image
// the decoders accept (64 Mpx of RGBA) with room for an uncompressed header.
constexpr uint64_t kMaxPictureFileBytes = 64ull * 1024 * 1024 * 4 + 4096;

template <std::size_t N>
VmResult<std::array<int32_t, N>> ints(Args args) {
  TRY(need_args(args, N));
  std::array<int32_t, N> v{};
  for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(args, i));
  return v;
}

// The host file a script names for reading: the mapped path, or the file a
// case-insensitive search finds for it.
std::string readable_path(const vm::VmOptions& options, const core::VexlonString& path) {
  std::string host = vm::find_game_file(options, path);
  if (host.empty()) return host;
  if (auto found = core::hostpath::find_existing_ci(host)) return *found;
  return host;
}

}  // namespace

// Pictures are written into the save folder only, through the atomic write:
// a script can neither reach the game's own files nor leave half a file.
vm::HllFunction save_cg_body(const Handles& h, SaveCgFolders folders) {
  return fn([h, folders](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t n = TRY(arg::int_at(args, 0));
    const core::VexlonString path = TRY(arg::string_at(args, 1));
    const vm::VmOptions& o = ctx.vm.options;
    if (!o.save_folder && !o.context->roots()) return int_ret(0);
    // The folders a failed save made are taken away again when it must
    // leave nothing behind.
    const bool undo = folders == SaveCgFolders::UndoneOnFailure;
    std::vector<std::string> made;
    const std::string host = vm::resolve_save_path(o, path, undo ? &made : nullptr);
    if (host.empty()) return int_ret(0);
    (void)core::file::create_folders(core::file::parent_of(host), undo ? &made : nullptr);
    const int32_t saved = h.hll->with([&](hll::HllState& hs) {
      gfx::Sprite* s = find_sprite(hs, n);
      if (!s) return 0;
      return gfx::save_texture_qnt(sc::sprite_texture(*s), host) ? 1 : 0;
    });
    if (!saved) core::file::remove_made_folders(made);
    return int_ret(saved);
  });
}

void add_pixel_bodies(Bodies& b, const Handles& h) {
  b["SP_SetCGFromFile"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t n = TRY(arg::int_at(args, 0));
    const core::VexlonString path = TRY(arg::string_at(args, 1));
    const std::string host = readable_path(ctx.vm.options, path);
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, n);
      if (!s || host.empty()) return 0;
      auto bytes = core::file::read_all(host, kMaxPictureFileBytes);
      if (!bytes) return 0;
      auto image = cg::decode(*bytes);
      if (!image) return 0;
      // A picture from a file counts in the run's budget as an archive CG does;
      // one past it is answered as one that does not decode.
      core::ImageBudget* budget = hll::state::image_budget(hs).get();
      if (!cg::hold_in_budget(*image, budget, fmt::format("CG {}", host))) return 0;
      sc::set_sprite_cg(*s, hs.gfx->scene, *image, 0);
      return 1;
    }));
  });
  b["SP_SaveCG"] = save_cg_body(h, SaveCgFolders::Kept);
  b["CG_BlendAMapBin"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const auto v = TRY(ints<9>(args));
    h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* dst = acquire_sprite(hs, qs, v[0]);
      if (!dst) return;
      gfx::Sprite* src = acquire_sprite(hs, qs, v[3]);
      if (!src) return;
      // A copy, so that a sprite may be drawn onto itself.
      const gfx::Texture from = gfx::texture::clone(sc::sprite_texture(*src));
      gfx::draw::copy_use_amap_border(sc::sprite_texture(*dst), from, {v[1], v[2], v[4], v[5], v[6], v[7]}, v[8]);
      sc::update_node(hs.gfx->scene, dst->node, gfx::SceneKey::table_sprite(dst->number));
    });
    return vm::HllRet{vm::ret::Void{}};
  });
  b["SP_GetPixelValue"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const auto v = TRY(ints<3>(args));
    const auto rgb = h.hll->with([&](hll::HllState& hs) -> std::optional<std::array<uint8_t, 3>> {
      if (!hs.gfx) return std::nullopt;
      if (v[0] == kBackdropSprite) {
        const uint32_t p = gfx::texture::get_pixel(hs.gfx->screen, v[1], v[2]);
        return std::array<uint8_t, 3>{static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                                      static_cast<uint8_t>(p >> 16)};
      }
      gfx::Sprite* s = v[0] >= 0 ? find_sprite(hs, v[0]) : nullptr;
      if (!s) return std::nullopt;
      return sc::sprite_rgb_at(*s, v[1], v[2]);
    });
    if (!rgb) return int_ret(0);
    for (std::size_t i = 0; i < 3; ++i) TRY(arg::set_ref_int_at(args, 3 + i, (*rgb)[i]));
    return int_ret(1);
  });
  b["SP_GetAMapValue"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const auto v = TRY(ints<3>(args));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      if (!hs.gfx) return -1;
      const auto inside = [&](int32_t w, int32_t ht) { return v[1] >= 0 && v[1] < w && v[2] >= 0 && v[2] < ht; };
      if (v[0] == kBackdropSprite) {
        const gfx::Texture& screen = hs.gfx->screen;
        if (!inside(screen.width, screen.height) || !screen.has_alpha) return -1;
        return static_cast<int32_t>(gfx::texture::get_pixel(screen, v[1], v[2]) >> 24);
      }
      gfx::Sprite* s = v[0] >= 0 ? find_sprite(hs, v[0]) : nullptr;
      if (!s || !inside(s->width, s->height) || !s->node.has_alpha) return -1;
      return sc::sprite_alpha_at(*s, v[1], v[2]);
    }));
  });
  b["SP_IsPtIn"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const auto v = TRY(ints<3>(args));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      gfx::Sprite* s = find_sprite(hs, v[0]);
      return s && sc::sprite_hit_test(*s, v[1], v[2]) ? 1 : 0;
    }));
  });
  b["SP_IsPtInRect"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const auto v = TRY(ints<3>(args));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      const gfx::Sprite* s = find_sprite(hs, v[0]);
      if (!s || s->width < 1 || s->height < 1) return 0;
      const int64_t x = v[1], y = v[2];
      return x >= s->x && x < int64_t{s->x} + s->width && y >= s->y && y < int64_t{s->y} + s->height ? 1 : 0;
    }));
  });
}

}  // namespace libs::sprite
