// Plugin lifecycle (creation, release, binding to a sprite, suspension, the
// animation clock) and the per-plugin settings that are stored and read back:
// the fourteen render modes and the texture and loading flags.
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/crestor/effect_sounds.h"
#include "scene3d/operations.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

// A plugin has two draw options, 0 and 1.
constexpr uint32_t kDrawOptions = 2;

// The 3-D clock: milliseconds since the state was made, wrapping at 32 bits.
uint32_t clock_ms(const hll::HllState& hs) {
  // The elapsed time is split into whole seconds and a remainder below one second, and both become
  // milliseconds in 64 bits. 2.5 s gives 2 * 1000 + 500000000 / 1000000 = 2500; a fraction of a
  // millisecond is cut off. The final cast drops to 32 bits, so the count starts again from 0
  // after 4294967296 ms, a little under 50 days.
  const auto since = std::chrono::steady_clock::now() - hs.created;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<uint32_t>(static_cast<uint64_t>(secs.count()) * 1000u +
                               static_cast<uint64_t>(nanos.count()) / 1000000u);
}

// A one-number operation on the plugin table and the screen's sprites and
// scene; without a screen it gets neither and changes the plugin alone.
template <typename Op>
vm::HllFunction sprite_op(const hll::StateHandle& state, Op op) {
  // The closure holds its own copies of the handle and of op, because it runs after this function
  // has returned. The plugin number is cast to unsigned for op, so a script's -1 arrives there as
  // 4294967295.
  return body([state, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 1));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    return answer(with_operation(state, [&](hll::HllState& hs) {
      // Both pointers come from the same test of hs.gfx, so op gets either two set pointers or two
      // nulls, never a mix. They point into the shared state and must not be kept beyond the
      // operation.
      gfx::SpriteTable* sprites = hs.gfx ? &hs.gfx->sprites : nullptr;
      gfx::Scene* scene = hs.gfx ? &hs.gfx->scene : nullptr;
      return op(hs.crestor_host, static_cast<uint32_t>(plugin), sprites, scene);
    }));
  });
}

// A plain-form setter of one plugin field read by `read` and stored by `store`.
template <typename Read, typename Store>
vm::HllFunction plugin_setter(const hll::StateHandle& state, Read read, Store store) {
  return body([state, read, store](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    // The value is converted before the plugin is looked up, so a failing conversion leaves
    // through TRY with nothing stored.
    const auto value = TRY(read(args[1]));
    // The lambda reports true once it has stored; the false of value_or stands for a plugin that
    // was not found. The answer therefore tells the script that the plugin exists, not that the
    // value was a sensible one.
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    store(p, value);
                    return true;
                  }).value_or(false));
  });
}

// A plain-form getter of one plugin field; the result type's default without a plugin.
template <typename T, typename Get>
vm::HllFunction plugin_getter(const hll::StateHandle& state, Get get) {
  return body([state, get](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 1));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    // T{} is 0 for an integer and false for a flag, so a script cannot tell a missing plugin from
    // a field that holds that value; IsExistPlugin can.
    return answer(with_plugin(state, plugin, [&](Plugin& p) -> T { return get(p); }).value_or(T{}));
  });
}

}  // namespace

// The flags give three cases: crestor makes one attempt with kCrestor and ignores second_variant,
// neither flag makes one attempt with kGulvane, and second_variant alone adds kOrvick as a second
// attempt.
vm::HllFunction create_plugin_body(const hll::StateHandle& state, bool crestor, bool second_variant) {
  return body([state, crestor, second_variant](HllContext& ctx, std::span<vm::HllValue>) -> VmResult<HllRet> {
    return answer(with_operation(state, [&](hll::HllState& hs) {
      using V = ops::EngineVariant;
      // Runs ahead of the creation in the same operation, so the search for the data root is done
      // before a plugin is made. It is not repeated for the fallback: kOrvick is tried after a
      // search made for kGulvane.
      find_data_root(hs.crestor_host, ctx.vm.options.game_dir, ctx.vm.options.encoding(),
                     static_cast<uint32_t>(crestor ? V::kCrestor : V::kGulvane));
      if (crestor) return ops::create_plugin(hs.crestor_host, static_cast<uint32_t>(V::kCrestor));
      // A negative slot means failure and 0 is a good slot, hence the test for < 0 below. If this
      // call gives -1 and the second gives 1, the script gets 1; if both fail, it gets the second
      // call's number.
      int32_t slot = ops::create_plugin(hs.crestor_host, static_cast<uint32_t>(V::kGulvane));
      // Orvick falls back to its own variant after any failure of the first.
      if (slot < 0 && second_variant) slot = ops::create_plugin(hs.crestor_host, static_cast<uint32_t>(V::kOrvick));
      return slot;
    }));
  });
}

vm::HllFunction update_body(const hll::StateHandle& state) {
  return body([state](HllContext&, std::span<vm::HllValue>) -> VmResult<HllRet> {
    // The update collects its sounds in heard, and they are played once the operation is over.
    // play takes the state handle itself, so calling it inside the lambda would hand it a state
    // that is still held.
    HeardSounds heard;
    with_operation(state, [&](hll::HllState& hs) { ops::update_plugins(hs.crestor_host, clock_ms(hs), heard.sink()); });
    heard.play(state);
    return answer(true);
  });
}

void add_plugin_option_bodies(Bodies& bodies, const hll::StateHandle& state) {
  // release_plugin has no scene parameter, so a lambda takes the scene and drops it to fit
  // sprite_op. UnbindPlugin does the same, while suspend and resume take all four arguments and
  // are passed as they are.
  bodies["ReleasePlugin"] = sprite_op(state, [](ops::CrPluginTable& t, uint32_t n, gfx::SpriteTable* sprites,
                                                gfx::Scene*) { return ops::release_plugin(t, n, sprites); });
  bodies["UnbindPlugin"] = sprite_op(state, [](ops::CrPluginTable& t, uint32_t n, gfx::SpriteTable* sprites,
                                               gfx::Scene*) { return ops::unbind_plugin(t, n, sprites); });
  bodies["Suspend"] = sprite_op(state, &ops::suspend);
  bodies["Resume"] = sprite_op(state, &ops::resume);
  bodies["BindPlugin"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t sprite = TRY(arg::to_int(args[1]));
    return answer(with_operation(state, [&](hll::HllState& hs) {
      // Without a screen there is no sprite table to bind against, and the script gets false with
      // the plugin unchanged. The lambda's return type is deduced, so this false and the result of
      // bind_plugin must have the same type.
      if (!hs.gfx) return false;
      // The hook renders its bands on the run's pool.
      return ops::bind_plugin(hs.crestor_host, static_cast<uint32_t>(plugin), sprite, hs.gfx->sprites, clock_ms(hs),
                              hs.gfx->pool);
    }));
  });
  bodies["IsSuspend"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 1));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    return answer(with_operation(
        state, [&](hll::HllState& hs) { return ops::is_suspended(hs.crestor_host, static_cast<uint32_t>(plugin)); }));
  });
  bodies["IsExistPlugin"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 1));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    return answer(
        with_operation(state, [&](hll::HllState& hs) { return ops::plugin_at(hs.crestor_host, plugin) != nullptr; }));
  });
  bodies["GetNumofPlugin"] = body([state](HllContext&, std::span<vm::HllValue>) -> VmResult<HllRet> {
    return answer(with_operation(state, [&](hll::HllState& hs) { return ops::plugin_count(hs.crestor_host); }));
  });

  bodies["SetViewport"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, "SetViewport"));
    std::array<int32_t, 5> v{};
    // The five numbers are read before the state is locked, so a bad one ends the call with
    // nothing changed. v[0] is the plugin; v[1] to v[4] are passed on in script order.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::to_int(args[i]));
    // The state stays locked: a bound plugin's sprite is made again at the new size.
    return answer(with_operation(state, [&](hll::HllState& hs) {
      if (!hs.gfx) return false;
      return ops::set_viewport(hs.crestor_host, static_cast<uint32_t>(v[0]), v[1], v[2], v[3], v[4], hs.gfx->sprites,
                               hs.gfx->scene);
    }));
  });
  bodies["SetProjection"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 6, "SetProjection"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    std::array<float, 5> v{};
    // args[0] is the plugin, so value i comes from argument i + 1: v[0] from args[1] and v[4] from
    // args[5], the last of the six.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::to_float(args[i + 1]));
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    return ops::set_projection(p, v[0], v[1], v[2], v[3], v[4]);
                  }).value_or(false));
  });

  // The fourteen render-mode pairs: one setter and one getter, each
  // registration capturing its own mode.
  struct ModePair {
    const char* setter;
    const char* getter;
    ops::RenderMode mode;
  };
  using M = ops::RenderMode;
  constexpr ModePair kModes[] = {
      {"SetRenderMode", "GetRenderMode", M::kRenderMode},
      {"SetShadowMode", "GetShadowMode", M::kShadow},
      {"SetBumpMode", "GetBumpMode", M::kBump},
      {"SetVertexBlendMode", "GetVertexBlendMode", M::kVertexBlend},
      {"SetFogMode", "GetFogMode", M::kFog},
      {"SetSpecularMode", "GetSpecularMode", M::kSpecular},
      {"SetLightMapMode", "GetLightMapMode", M::kLightMap},
      {"SetSoftFogEdgeMode", "GetSoftFogEdgeMode", M::kSoftFogEdge},
      {"SetSSAOMode", "GetSSAOMode", M::kSsao},
      {"SetShaderPrecisionMode", "GetShaderPrecisionMode", M::kShaderPrecision},
      {"SetTextureResolutionLevel", "GetTextureResolutionLevel", M::kTextureResolutionLevel},
      {"SetTextureFilterMode", "GetTextureFilterMode", M::kTextureFilter},
      {"SetBloomMode", "GetBloomMode", M::kBloom},
      {"SetGlareMode", "GetGlareMode", M::kGlare},
  };
  for (const ModePair& m : kModes) {
    // The enumerator's value is the index into render_modes, so a mode added to the table must lie
    // within that array. i is captured by value, because m is gone by the time a script calls the
    // body.
    const auto i = static_cast<std::size_t>(m.mode);
    bodies[m.setter] = plugin_setter(state, &arg::to_int, [i](Plugin& p, int32_t v) { p.render_modes[i] = v; });
    bodies[m.getter] = plugin_getter<int32_t>(state, [i](Plugin& p) { return p.render_modes[i]; });
  }
  bodies["SetUsePower2Texture"] =
      plugin_setter(state, &arg::to_bool, [](Plugin& p, bool v) { p.use_power2_texture = v; });
  bodies["GetUsePower2Texture"] = plugin_getter<bool>(state, [](Plugin& p) { return p.use_power2_texture; });
  bodies["SetThreadLoadingMode"] =
      plugin_setter(state, &arg::to_bool, [](Plugin& p, bool v) { p.thread_loading_mode = v; });
  bodies["IsThreadLoadingMode"] = plugin_getter<bool>(state, [](Plugin& p) { return p.thread_loading_mode; });

  // The two engine-wide options live in the plugin table: they work before
  // any plugin exists and are shared by both slots.
  using TableOption = int32_t ops::CrPluginTable::*;
  // Member pointers let one loop serve both fields. The closures copy field, since this array ends
  // with the function.
  const std::pair<const char*, TableOption> kOptions[] = {
      {"AntiAliasing", &ops::CrPluginTable::option_anti_aliasing},
      {"WaitVSync", &ops::CrPluginTable::option_wait_vsync},
  };
  for (const auto& [name, field] : kOptions) {
    bodies[fmt::format("SetOption{}", name)] =
        body([state, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
          TRY(need(args, 1));
          const int32_t v = TRY(arg::to_int(args[0]));
          with_operation(state, [&](hll::HllState& hs) { hs.crestor_host.*field = v; });
          return answer(true);
        });
    bodies[fmt::format("GetOption{}", name)] = body([state, field](HllContext&, std::span<vm::HllValue>) {
      // This lambda names no return type, so the answer is wrapped by hand to make the deduced
      // type VmResult<HllRet>, as in the other bodies.
      return VmResult<HllRet>(answer(with_operation(state, [&](hll::HllState& hs) { return hs.crestor_host.*field; })));
    });
  }

  // Draw option 0 switches the outline pass on, option 1 the lighting; any
  // other option answers at once.
  bodies["SetDrawOption"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t option = TRY(arg::to_int(args[1]));
    const int32_t value = TRY(arg::to_int(args[2]));
    // The cast folds two range tests into one: 0 and 1 pass, 2 fails, and -1 becomes 4294967295
    // and fails as well. Past this line the option is 0 or 1, which is why the plain else below
    // can stand for option 1.
    if (static_cast<uint32_t>(option) >= kDrawOptions) return answer(false);
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    if (option == 0)
                      p.draw_option = static_cast<uint32_t>(value);
                    else
                      p.lighting = value;
                    return true;
                  }).value_or(false));
  });
  bodies["GetDrawOption"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t option = TRY(arg::to_int(args[1]));
    if (static_cast<uint32_t>(option) >= kDrawOptions) return answer(0);
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    // draw_option is kept unsigned and lighting signed. The cast here undoes the
                    // one in SetDrawOption: a value of -1 is held as 4294967295 and read back as
                    // -1.
                    return option == 0 ? static_cast<int32_t>(p.draw_option) : p.lighting;
                  }).value_or(0));
  });
}

}  // namespace libs::crestor
