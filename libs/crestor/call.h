// The one call pattern of the 3-D library functions: the count check with its
// two message forms, the plugin and instance choice, the three lock forms and
// the by-reference outputs written after the work succeeded.
//
// A missing plugin (a number other than 0 or 1, or an empty slot) or instance
// (a negative number, one past the table, or a free record) is not an error:
// the helpers answer none and the caller answers its result type's default
// without touching its outputs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/try.h"
#include "hll/args.h"
#include "hll/state.h"
#include "scene3d/plugin.h"
#include "vm/native_call.h"

namespace libs::crestor {

using Args = std::span<vm::HllValue>;
using Plugin = scene3d::crestor::CrPlugin;
using Instance = scene3d::crestor::CrInstance;

// Fewer than `n` arguments: "missing HLL argument 0" for a function of one,
// "expected at least n HLL arguments" for more.
vm::VmResult<void> need(std::span<const vm::HllValue> args, std::size_t n);
// The named form: "NAME: expected at least n args, got COUNT".
vm::VmResult<void> need_named(std::span<const vm::HllValue> args, std::size_t n, std::string_view name);

// The plain form. The state is locked only to clone the plugin's handle; the
// plugin is locked once the state is released. `fn(Plugin&)` runs on the
// locked plugin; none when there is no plugin.
template <typename Fn>
auto with_plugin(const hll::StateHandle& state, int32_t number, Fn&& fn)
    -> std::optional<std::invoke_result_t<Fn, Plugin&>> {
  const scene3d::crestor::SharedPlugin plugin =
      state->with([&](hll::HllState& hs) { return scene3d::crestor::plugin_at(hs.crestor_host, number); });
  if (!plugin) return std::nullopt;
  std::lock_guard lock(plugin->mutex);
  return fn(plugin->plugin);
}

// The plain form for an instance: `fn(Plugin&, Instance&)`; none when the
// plugin or the instance is missing.
template <typename Fn>
auto with_instance(const hll::StateHandle& state, int32_t number, int32_t index, Fn&& fn)
    -> std::optional<std::invoke_result_t<Fn, Plugin&, Instance&>> {
  using R = std::invoke_result_t<Fn, Plugin&, Instance&>;
  std::optional<std::optional<R>> out = with_plugin(state, number, [&](Plugin& p) -> std::optional<R> {
    Instance* in = scene3d::crestor::instance_at(p, index);
    if (!in) return std::nullopt;
    return fn(p, *in);
  });
  if (!out) return std::nullopt;
  return *out;
}

// Reads plugin and instance from arguments 0 and 1, then answers
// `fn(Instance&)` in the plain form, or `absent` without the instance.
template <typename T, typename Fn>
vm::VmResult<vm::HllRet> on_instance(const hll::StateHandle& state, Args args, T absent, Fn&& fn);

// The operation form: the state stays locked for the whole call and the
// operation, handed the plugin table (and the state for sprites and scene),
// takes the plugin lock itself.
template <typename Fn>
decltype(auto) with_operation(const hll::StateHandle& state, Fn&& fn) {
  return state->with([&](hll::HllState& hs) -> decltype(auto) { return fn(hs); });
}

// The operation form for one plugin reached directly: the state stays locked
// while `fn(HllState&, Plugin&)` runs on the locked plugin.
template <typename Fn>
auto with_state_and_plugin(const hll::StateHandle& state, int32_t number, Fn&& fn)
    -> std::optional<std::invoke_result_t<Fn, hll::HllState&, Plugin&>> {
  return state->with([&](hll::HllState& hs) -> std::optional<std::invoke_result_t<Fn, hll::HllState&, Plugin&>> {
    const scene3d::crestor::SharedPlugin plugin = scene3d::crestor::plugin_at(hs.crestor_host, number);
    if (!plugin) return std::nullopt;
    std::lock_guard lock(plugin->mutex);
    return fn(hs, plugin->plugin);
  });
}

// Outputs after success: writes the floats into the by-reference arguments
// from `first` on, in order; an argument of another kind fails the call then.
vm::VmResult<void> write_floats(Args args, std::size_t first, std::span<const float> values);

// Bodies over one plain field of the plugin, each in the plain form: a
// setter of (plugin, value) answering whether it stored, a getter of
// (plugin) answering the field or 0.0.
using FloatField = float Plugin::*;
using VectorField = scene3d::math::Vec3 Plugin::*;
vm::HllFunction float_setter(const hll::StateHandle& state, FloatField field);
vm::HllFunction float_getter(const hll::StateHandle& state, FloatField field);
// The same over one plain field of an instance, its arguments read by
// position: a setter of (plugin, instance, value) answering whether it
// stored, a getter of (plugin, instance) answering the field or its kind's
// default.
using InstanceScalar = float Instance::*;
using InstanceFlag = bool Instance::*;
vm::HllFunction instance_float_setter(const hll::StateHandle& state, InstanceScalar field);
vm::HllFunction instance_float_getter(const hll::StateHandle& state, InstanceScalar field);
vm::HllFunction instance_flag_setter(const hll::StateHandle& state, InstanceFlag field);
vm::HllFunction instance_flag_getter(const hll::StateHandle& state, InstanceFlag field);
// Three floats from argument `first` on.
vm::VmResult<scene3d::math::Vec3> read_vector(std::span<const vm::HllValue> args, std::size_t first);
// (plugin, x, y, z): stored unchanged.
vm::HllFunction vector_setter(const hll::StateHandle& state, VectorField field);
// (plugin, three by-reference floats), with the named count message. With
// `answers` it answers whether it wrote them; without, it answers nothing
// and, without a plugin, does not look at the outputs.
vm::HllFunction vector_getter(std::string_view name, const hll::StateHandle& state, VectorField field, bool answers);

// The answers.
inline vm::HllRet answer(bool v) { return vm::ret::Bool{v}; }
inline vm::HllRet answer(int32_t v) { return vm::ret::Int{v}; }
inline vm::HllRet answer(float v) { return vm::ret::Float{v}; }

template <typename T, typename Fn>
vm::VmResult<vm::HllRet> on_instance(const hll::StateHandle& state, Args args, T absent, Fn&& fn) {
  const int32_t plugin = TRY(hll::hll_arg::to_int(args[0]));
  const int32_t index = TRY(hll::hll_arg::to_int(args[1]));
  return answer(
      with_instance(state, plugin, index, [&](Plugin&, Instance& in) -> T { return fn(in); }).value_or(absent));
}

}  // namespace libs::crestor
