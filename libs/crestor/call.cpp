// The count checks and the output writer of the 3-D call pattern.
#include "libs/crestor/call.h"

#include <fmt/format.h>

#include "core/try.h"

namespace libs::crestor {

// Turns pointers to plugin or instance fields into script-callable bodies that share one sequence:
// check the count, convert the arguments in order, run a small lambda on the locked object, and
// turn a missing object into a default answer. The count check has to come first because the
// conversions index the arguments directly. Conversion comes before the lookup, so an argument of
// the wrong kind fails the call even when the plugin does not exist.
vm::VmResult<void> need(std::span<const vm::HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  if (n == 1) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
  return std::unexpected(vm::VmError::message(fmt::format("expected at least {} HLL arguments", n)));
}

vm::VmResult<void> need_named(std::span<const vm::HllValue> args, std::size_t n, std::string_view name) {
  if (args.size() >= n) return {};
  return std::unexpected(
      vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, n, args.size())));
}

// With first = 1 and three values, arguments 1, 2 and 3 are written. It stops at the first
// failure, and floats written before that stay written.
vm::VmResult<void> write_floats(Args args, std::size_t first, std::span<const float> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto written = hll::hll_arg::set_ref_float_at(args, first + i, values[i]);
    if (!written) return std::unexpected(written.error());
  }
  return {};
}

namespace {
namespace arg = hll::hll_arg;
using scene3d::math::Vec3;
}  // namespace

// The field pointer is captured by value, so one body serves whichever float field it was built
// for.
vm::HllFunction float_setter(const hll::StateHandle& state, FloatField field) {
  return vm::make_hll_function([state, field](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const float v = TRY(arg::to_float(args[1]));
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    p.*field = v;
                    return true;
                  }).value_or(false));
  });
}

// A stored 0.0 and a missing plugin give the same answer.
vm::HllFunction float_getter(const hll::StateHandle& state, FloatField field) {
  return vm::make_hll_function([state, field](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 1));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    return answer(with_plugin(state, plugin, [&](Plugin& p) { return p.*field; }).value_or(0.0f));
  });
}

namespace {

template <typename T>
vm::HllFunction instance_setter(const hll::StateHandle& state, T Instance::*field) {
  return vm::make_hll_function([state, field](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 3));
    // Read by position: plugin and instance before the value.
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    T v{};
    // Decided at compile time from the field's type: bool takes to_bool, and another type goes
    // through to_float. An integer field added here would therefore be read as a float and
    // converted.
    if constexpr (std::is_same_v<T, bool>)
      v = TRY(arg::to_bool(args[2]));
    else
      v = TRY(arg::to_float(args[2]));
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                    in.*field = v;
                    return true;
                  }).value_or(false));
  });
}

template <typename T>
vm::HllFunction instance_getter(const hll::StateHandle& state, T Instance::*field) {
  return vm::make_hll_function([state, field](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 2));
    // on_instance reads arguments 0 and 1 with no count check of its own, so need must stay ahead
    // of it. T{} makes the answer for a missing instance false or 0.0.
    return on_instance(state, args, T{}, [&](Instance& in) { return in.*field; });
  });
}

}  // namespace

vm::HllFunction instance_float_setter(const hll::StateHandle& state, InstanceScalar field) {
  return instance_setter(state, field);
}
vm::HllFunction instance_float_getter(const hll::StateHandle& state, InstanceScalar field) {
  return instance_getter(state, field);
}
vm::HllFunction instance_flag_setter(const hll::StateHandle& state, InstanceFlag field) {
  return instance_setter(state, field);
}
vm::HllFunction instance_flag_getter(const hll::StateHandle& state, InstanceFlag field) {
  return instance_getter(state, field);
}

// Needs at least first + 3 arguments, which the caller checks: vector_setter passes 1 and asks for
// 4. The braces evaluate left to right, so a bad x is reported before a bad y.
vm::VmResult<Vec3> read_vector(std::span<const vm::HllValue> args, std::size_t first) {
  return Vec3{TRY(arg::to_float(args[first])), TRY(arg::to_float(args[first + 1])),
              TRY(arg::to_float(args[first + 2]))};
}

vm::HllFunction vector_setter(const hll::StateHandle& state, VectorField field) {
  return vm::make_hll_function([state, field](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 4));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const Vec3 v = TRY(read_vector(args, 1));
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    p.*field = v;
                    return true;
                  }).value_or(false));
  });
}

// Keeps name as a view, so the text behind it must outlive the body; a string literal does.
vm::HllFunction vector_getter(std::string_view name, const hll::StateHandle& state, VectorField field, bool answers) {
  return vm::make_hll_function([state, name, field, answers](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need_named(args, 4, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    // A copy of the vector leaves the plugin lock, and the outputs are written after its release.
    const std::optional<Vec3> v = with_plugin(state, plugin, [&](Plugin& p) { return p.*field; });
    if (v) TRY(write_floats(args, 1, *v));
    // Comes after the writes, so a failed write is reported even when the function answers
    // nothing.
    if (!answers) return vm::ret::Void{};
    return answer(v.has_value());
  });
}

}  // namespace libs::crestor
