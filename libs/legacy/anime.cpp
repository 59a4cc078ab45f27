// vmAnime: short frame animations from runs of consecutive CGs. Draw saves
// the screen, then for each frame puts it back, adds the frame's CG onto it,
// hands the screen to the main surface and ends the frame, waiting out each
// frame's deadline counted from the start with no lock held. The records
// live in a pool behind a lock of its own, never held with the state's.
#include <memory>
#include <mutex>

#include "audio/channel_ops.h"
#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/host.h"
#include "vm/id_pool.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace lh = hll::vm_legacy_hll;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

struct VmAnimeEntry {
  int32_t x = 0, y = 0;
  int32_t first_cg = 0;
  int32_t frame_count = 0;
  int32_t interval = 0;
  int32_t wave = 0;
};

using VmAnimePool = HandlePool<VmAnimeEntry>;

using PoolPtr = std::shared_ptr<VmAnimePool>;

// A body over the pool whose integer arguments are read first, in order.
template <std::size_t N, typename Fn>
vm::HllFunction on_pool(const PoolPtr& pool, Fn fn) {
  return vm::make_hll_function([pool, fn](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    std::array<int32_t, N + 1> v{};
    for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(a, i));
    std::lock_guard lock(pool->mutex);
    return fn(*pool, v);
  });
}

// Puts the saved screen back, hands the screen to the main surface and ends
// the frame.
void restore_screen(hll::HllState& hs, const gfx::Texture& background) {
  gfx::draw::copy(hs.gfx->screen, 0, 0, background, 0, 0, background.width, background.height);
}
void end_frame(hll::HllState& hs) {
  lh::capture_screen(hs);
  gfx::present(*hs.gfx);
}

}  // namespace

void add_anime_bodies(Bodies& b, const hll::StateHandle& state) {
  auto pool = std::make_shared<VmAnimePool>();
  b["_ModuleFini"] = on_pool<0>(pool, [](VmAnimePool& p, auto&) -> VmResult<vm::HllRet> {
    p.free_all();
    return ret::Void{};
  });
  b["New"] = on_pool<0>(pool, [](VmAnimePool& p, auto&) -> VmResult<vm::HllRet> {
    p.make_ready();
    return ret::Void{};
  });
  b["Release"] = on_pool<0>(pool, [](VmAnimePool& p, auto&) -> VmResult<vm::HllRet> {
    p.free_all();
    return ret::Int{1};
  });
  b["EnumHandle"] =
      on_pool<0>(pool, [](VmAnimePool& p, auto&) -> VmResult<vm::HllRet> { return ret::Int{p.live_count()}; });
  b["Open"] = on_pool<3>(pool, [](VmAnimePool& p, auto& v) -> VmResult<vm::HllRet> {
    p.make_ready();
    VmAnimeEntry e;
    e.first_cg = v[0];
    e.frame_count = v[1];
    return ret::Int{p.table.alloc(e).value_or(0)};
  });
  b["Close"] = on_pool<1>(pool, [](VmAnimePool& p, auto& v) -> VmResult<vm::HllRet> {
    p.table.free(v[0]);
    return ret::Void{};
  });
  b["SetInterval"] = on_pool<2>(pool, [](VmAnimePool& p, auto& v) -> VmResult<vm::HllRet> {
    if (VmAnimeEntry* e = p.table.get(v[0])) e->interval = v[1];
    return ret::Void{};
  });
  b["SetPos"] = on_pool<3>(pool, [](VmAnimePool& p, auto& v) -> VmResult<vm::HllRet> {
    if (VmAnimeEntry* e = p.table.get(v[0])) {
      e->x = v[1];
      e->y = v[2];
    }
    return ret::Void{};
  });
  b["SetWave"] = on_pool<2>(pool, [](VmAnimePool& p, auto& v) -> VmResult<vm::HllRet> {
    if (VmAnimeEntry* e = p.table.get(v[0])) e->wave = v[1];
    return ret::Void{};
  });
  b["Draw"] = vm::make_hll_function([pool, state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t restore = TRY(arg::int_at(a, 1));
    VmAnimeEntry e;
    {
      std::lock_guard lock(pool->mutex);
      const VmAnimeEntry* found = pool->table.get(h);
      if (!found) return ret::Void{};
      e = *found;
    }
    std::optional<gfx::Texture> background = state->with([&](hll::HllState& hs) -> std::optional<gfx::Texture> {
      if (e.wave != 0) {
        audio::sound_stop(hs.audio, e.wave);
        audio::sound_play(hs.audio, e.wave);
      }
      lh::present_main_surface(hs);
      if (!hs.gfx) return std::nullopt;
      gfx::texture::sync_from_gpu(hs.gfx->screen);
      return gfx::texture::clone(hs.gfx->screen);
    });
    if (!background) return ret::Void{};
    const int64_t t0 = ctx.host.time_ms();
    for (int32_t i = 0; i < e.frame_count; ++i) {
      state->with([&](hll::HllState& hs) {
        const auto image =
            lh::load_cg(hs, static_cast<int32_t>(static_cast<uint32_t>(e.first_cg) + static_cast<uint32_t>(i)));
        restore_screen(hs, *background);
        if (image) {
          const gfx::Texture frame = gfx::texture::from_cg(*image);
          gfx::draw::blend_add_satur(hs.gfx->screen, frame, {e.x, e.y, 0, 0, frame.width, frame.height});
        }
        end_frame(hs);
      });
      const int64_t now = ctx.host.time_ms();
      const int64_t deadline = t0 + int64_t{e.interval} * (i + 1);
      if (deadline > now) ctx.host.sleep(static_cast<int32_t>(std::min<int64_t>(deadline - now, INT32_MAX)));
    }
    if (restore != 0) {
      state->with([&](hll::HllState& hs) {
        restore_screen(hs, *background);
        end_frame(hs);
      });
    }
    return ret::Void{};
  });
}

}  // namespace libs::legacy
