// DrawField's functions that need no view: trigonometry in degrees, all in
// 32-bit float, and the size of the character table.
#include <cmath>

#include "hll/args.h"
#include "libs/dungeon/dungeon_lib.h"

namespace libs::dungeon {

namespace {

// The 32-bit factors between degrees and radians the scripts were tuned
// with: the cosine of 90 degrees comes out a tiny negative number, not 0.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
// Every field view has this many character entries from Init on.
constexpr int32_t kCharacters = 256;

using Fn = vm::VmResult<vm::HllRet> (*)(vm::HllContext&, std::span<vm::HllValue>);

template <float (*Op)(float)>
vm::VmResult<vm::HllRet> of_degrees(vm::HllContext&, std::span<vm::HllValue> args) {
  auto d = hll::hll_arg::float_at(args, 0);
  if (!d) return std::unexpected(d.error());
  return vm::ret::Float{Op(*d * kDegToRad)};
}

float cos_f(float r) { return std::cos(r); }
float sin_f(float r) { return std::sin(r); }
float tan_f(float r) { return std::tan(r); }

vm::VmResult<vm::HllRet> square_root(vm::HllContext&, std::span<vm::HllValue> args) {
  auto v = hll::hll_arg::float_at(args, 0);
  if (!v) return std::unexpected(v.error());
  return vm::ret::Float{std::sqrt(*v)};
}

vm::VmResult<vm::HllRet> atan2_degrees(vm::HllContext&, std::span<vm::HllValue> args) {
  if (args.size() < 2) return std::unexpected(vm::VmError::message("expected at least 2 HLL arguments"));
  auto y = hll::hll_arg::float_at(args, 0);
  if (!y) return std::unexpected(y.error());
  auto x = hll::hll_arg::float_at(args, 1);
  if (!x) return std::unexpected(x.error());
  return vm::ret::Float{std::atan2(*y, *x) * kRadToDeg};
}

vm::VmResult<vm::HllRet> character_count(vm::HllContext&, std::span<vm::HllValue> args) {
  if (auto s = hll::hll_arg::int_at(args, 0); !s) return std::unexpected(s.error());
  return vm::ret::Int{kCharacters};
}

}  // namespace

Bodies field_math_bodies() {
  const std::pair<const char*, Fn> rows[] = {
      {"CosDeg", of_degrees<cos_f>}, {"SinDeg", of_degrees<sin_f>}, {"TanDeg", of_degrees<tan_f>},
      {"Sqrt", square_root},         {"Atan2", atan2_degrees},      {"GetCharaNumMax", character_count},
  };
  Bodies out;
  for (const auto& [name, fn] : rows) out.emplace(name, vm::make_hll_function(fn));
  return out;
}

}  // namespace libs::dungeon
