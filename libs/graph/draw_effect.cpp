// DrawEffect: a whole-screen transition between two images that the script
// draws frame by frame under its own timing.
#include <algorithm>
#include <array>
#include <optional>

#include "gfx/transition.h"
#include "libs/graph/frame.h"
#include "libs/graph/plugin_libraries.h"
#include "vm/vm.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

struct DrawEffectState {
  int32_t effect = 0;
  int32_t dest_sprite = 0;
  int32_t from_sprite = 0;
  int32_t to_sprite = 0;
  bool active = false;
};

// The texture a number names without creating anything: the screen for -1,
// an existing sprite's picture (made at its size on first use) for 0 or more.
std::optional<Target> existing(hll::HllState& s, int32_t number) {
  if (number < -1 || !s.gfx) return std::nullopt;
  if (number == -1) return Target{&s.gfx->screen, nullptr, number};
  gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(number));
  if (!sprite) return std::nullopt;
  return Target{&gfx::scene::sprite_texture(*sprite), sprite, number};
}

// The progress of a frame: time over total, clamped into 0..1; a total below 1 is the end.
float progress_of(int32_t time, int32_t total) {
  if (total < 1) return 1.0f;
  return std::clamp(static_cast<float>(time) / static_cast<float>(total), 0.0f, 1.0f);
}

}  // namespace

vm::HllLibrary register_draw_effect(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawEffect");
  auto p = std::make_shared<Private<DrawEffectState>>();

  lib.add("Begin", body([p](vm::HllContext& ctx, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            std::array<int32_t, 12> v{};
            for (std::size_t k = 0; k < v.size(); ++k) v[k] = TRY(arg::int_at(args, k));
            const auto [dest, dx, dy, from, fx, fy, to, tx, ty, w, h, effect] = v;
            // Only transitions over the whole screen are drawn.
            const bool whole = dx == 0 && dy == 0 && fx == 0 && fy == 0 && tx == 0 && ty == 0 &&
                               int64_t{w} == int64_t{ctx.vm.options.screen_width} &&
                               int64_t{h} == int64_t{ctx.vm.options.screen_height};
            if (!whole) return bool_ret(false);
            p->with([&](DrawEffectState& s) { s = {effect, dest, from, to, true}; });
            return bool_ret(true);
          }));

  lib.add("Draw", body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t time = TRY(arg::to_int(args[0]));
            const int32_t total = TRY(arg::to_int(args[1]));
            const DrawEffectState e = p->with([](DrawEffectState& s) { return s; });
            if (!e.active) return none();
            state->with([&](hll::HllState& s) {
              // Both pictures are copied before the destination is touched,
              // so either may be the destination itself.
              const auto from = existing(s, e.from_sprite);
              if (!from) return;
              const gfx::Texture from_copy = snapshot(*from->texture);
              const auto to = existing(s, e.to_sprite);
              if (!to) return;
              const gfx::Texture to_copy = snapshot(*to->texture);
              const auto dest = existing(s, e.dest_sprite);
              if (!dest || !s.gfx->pool) return;
              gfx::effect::run_numbered_effect(static_cast<uint32_t>(e.effect), *dest->texture, from_copy, to_copy,
                                               progress_of(time, total), *s.gfx->pool);
              touched(s, *dest);
            });
            return none();
          }));

  lib.add("End", body([p](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            p->with([](DrawEffectState& s) { s.active = false; });
            return none();
          }));
  return lib;
}

}  // namespace libs::graph_lib
