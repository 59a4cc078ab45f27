// Where a part stands and how it looks: position, Z, show flag, alpha,
// magnification, rotation, add and multiply colour, sub-colour mode, alpha
// clipper, reversal, origin mode and the upper-left corner. Each body reads
// its arguments in order and calls one operation of the parts engine.
#include <array>
#include <variant>

#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"

namespace libs::parts_lib {

using Engine = parts::PartsEngineState;

namespace {

// The first N arguments as ints. Scripts that move parts every frame call
// these setters thousands of times a frame, nearly always with Int cells,
// which are read here directly; any other cell, or too few, goes through
// the shared reader in order, which answers the same values and errors.
template <std::size_t N>
VmResult<std::array<int32_t, N>> ints_at(Args a) {
  std::array<int32_t, N> v{};
  bool plain = a.size() >= N;
  for (std::size_t i = 0; i < N && plain; ++i) {
    const auto* c = std::get_if<vm::cell::Int>(&a[i]);
    plain = c != nullptr;
    if (plain) v[i] = c->value;
  }
  if (plain) return v;
  for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(a, i));
  return v;
}

// The body of a setter of N ints, the part number first: the frame's lock
// taken in the body itself, one call less on a path scripts run thousands
// of times a frame, and held through `with`, which does not ask the thread
// for its unwinds at either end.
template <std::size_t N, typename Op>
BodyMaker int_setter(Op op) {
  return [op](const Frame& frame, const Member&) {
    return vm::make_hll_function([hll = frame.hll, op](HllContext&, Args a) -> VmResult<HllRet> {
      return hll->mutex().with([&]() -> VmResult<HllRet> {
        if (hll->mutex().poisoned()) return std::unexpected(vm::VmError::message(std::string(kPoisonedState)));
        const std::array<int32_t, N> v = TRY(ints_at<N>(a));
        op(hll->unlocked().parts, v);
        return ret::Void{};
      });
    });
  };
}

// A setter of one int, float or bool after the part number.
BodyMaker set_int(void (*op)(Engine&, int32_t, int32_t)) {
  return int_setter<2>([op](Engine& e, const std::array<int32_t, 2>& v) { op(e, v[0], v[1]); });
}
BodyMaker set_float(void (*op)(Engine&, int32_t, float)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const float v = TRY(arg::float_at(a, 1));
    op(hs.parts, n, v);
    return ret::Void{};
  });
}
BodyMaker set_bool(void (*op)(Engine&, int32_t, bool)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool v = TRY(arg::bool_at(a, 1));
    op(hs.parts, n, v);
    return ret::Void{};
  });
}
BodyMaker set_rgb(void (*op)(Engine&, int32_t, int32_t, int32_t, int32_t)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t r = TRY(arg::int_at(a, 1));
    const int32_t g = TRY(arg::int_at(a, 2));
    const int32_t b = TRY(arg::int_at(a, 3));
    op(hs.parts, n, r, g, b);
    return ret::Void{};
  });
}
template <typename Get>
BodyMaker get_of_part(Get get) {
  return maker([get](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return HllRet{get(hs.parts, n)};
  });
}
// One channel of a colour getter.
BodyMaker get_channel(std::array<int32_t, 3> (*op)(Engine&, int32_t), std::size_t channel) {
  return get_of_part([op, channel](Engine& e, int32_t n) { return ret::Int{op(e, n)[channel]}; });
}
BodyMaker upper_left(int32_t (*op)(Engine&, int32_t, int32_t)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return ret::Int{op(hs.parts, n, state)};
  });
}

BodyMaker upper_left_float(int32_t (*op)(Engine&, int32_t, int32_t)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return ret::Float{static_cast<float>(op(hs.parts, n, state))};
  });
}

}  // namespace

void add_placement_bodies(BodyTable& t) {
  t["SetPos"] = int_setter<3>([](Engine& e, const std::array<int32_t, 3>& v) { parts::set_pos(e, v[0], v[1], v[2]); });
  t["GetPartsX"] = get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_x(e, n)}; });
  t["GetPartsY"] = get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_y(e, n)}; });
  t["SetZ"] = set_int(parts::set_z);
  t["GetPartsZ"] = get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_z(e, n)}; });
  t["SetShow"] = set_bool(parts::set_show);
  t["GetPartsShow"] = get_of_part([](Engine& e, int32_t n) { return ret::Bool{parts::is_show(e, n)}; });
  t["SetAlpha"] = set_int(parts::set_alpha);
  t["GetPartsAlpha"] = get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_alpha(e, n)}; });
  t["SetPartsMagX"] = set_float(parts::set_mag_x);
  t["SetPartsMagY"] = set_float(parts::set_mag_y);
  t["GetComponentMagX"] = get_of_part([](Engine& e, int32_t n) { return ret::Float{parts::get_mag_x(e, n)}; });
  t["GetComponentMagY"] = get_of_part([](Engine& e, int32_t n) { return ret::Float{parts::get_mag_y(e, n)}; });
  t["SetPartsRotateX"] = set_float(parts::set_rotate_x);
  t["SetPartsRotateY"] = set_float(parts::set_rotate_y);
  t["SetPartsRotateZ"] = set_float(parts::set_rotate_z);
  t["GetComponentRotateX"] = get_of_part([](Engine& e, int32_t n) { return ret::Float{parts::get_rotate_x(e, n)}; });
  t["GetComponentRotateY"] = get_of_part([](Engine& e, int32_t n) { return ret::Float{parts::get_rotate_y(e, n)}; });
  t["GetComponentRotateZ"] = get_of_part([](Engine& e, int32_t n) { return ret::Float{parts::get_rotate_z(e, n)}; });
  t["SetAddColor"] = set_rgb(parts::set_add_color);
  t["GetComponentAddColorR"] = get_channel(parts::get_add_color, 0);
  t["GetComponentAddColorG"] = get_channel(parts::get_add_color, 1);
  t["GetComponentAddColorB"] = get_channel(parts::get_add_color, 2);
  t["SetMultiplyColor"] = set_rgb(parts::set_multiply_color);
  t["GetComponentMulColorR"] = get_channel(parts::get_multiply_color, 0);
  t["GetComponentMulColorG"] = get_channel(parts::get_multiply_color, 1);
  t["GetComponentMulColorB"] = get_channel(parts::get_multiply_color, 2);
  t["SetComponentSubColorMode"] = set_bool(parts::set_sub_color_mode);
  t["IsComponentSubColorMode"] =
      get_of_part([](Engine& e, int32_t n) { return ret::Bool{parts::is_sub_color_mode(e, n)}; });
  t["SetPartsAlphaClipperPartsNumber"] = set_int(parts::set_alpha_clipper);
  t["GetComponentAlphaClipper"] =
      get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_alpha_clipper(e, n)}; });
  t["SetPartsOriginPosMode"] = set_int(parts::set_origin_pos_mode);
  t["GetPartsOriginPosMode"] =
      get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_origin_pos_mode(e, n)}; });
  // The float copies of the position are taken as they are: as fractions of
  // the screen with the flag on, as pixels with it off.
  t["Parts_SetPosForRate"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool on = TRY(arg::bool_at(a, 1));
    const parts::Part* const p = parts::make_part(hs.parts, n);
    if (!p) return ret::Void{};
    const float fx = p->own.fx;
    const float fy = p->own.fy;
    if (on)
      parts::set_pos_rate(hs.parts, n, fx, fy);
    else
      parts::set_pos_float(hs.parts, n, fx, fy);
    return ret::Void{};
  });
  t["Parts_IsPosForRate"] = get_of_part([](Engine& e, int32_t n) {
    const parts::Part* p = e.find(n);
    return ret::Bool{p && p->own.pos_as_rate};
  });
  t["GetPartsWidth"] = upper_left(parts::get_width);
  t["GetPartsHeight"] = upper_left(parts::get_height);
  t["Parts_GetPartsSize"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 3));
    TRY(arg::set_ref_int_at(a, 1, parts::get_width(hs.parts, n, state)));
    TRY(arg::set_ref_int_at(a, 2, parts::get_height(hs.parts, n, state)));
    return ret::Void{};
  });
  t["Parts_GetPartsUpperLeftPos"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 3));
        const int32_t x = parts::get_upper_left_x(hs.parts, n, state);
        const int32_t y = parts::get_upper_left_y(hs.parts, n, state);
        TRY(arg::set_ref_float_at(a, 1, static_cast<float>(x)));
        TRY(arg::set_ref_float_at(a, 2, static_cast<float>(y)));
        return ret::Void{};
      });
  t["Parts_GetPartsUpperLeftPosX"] = upper_left_float(parts::get_upper_left_x);
  t["Parts_GetPartsUpperLeftPosY"] = upper_left_float(parts::get_upper_left_y);
  t["GetPartsUpperLeftPosX"] = upper_left(parts::get_upper_left_x);
  t["GetPartsUpperLeftPosY"] = upper_left(parts::get_upper_left_y);
  // The reverse flags: the captured axis picks left-right (0) or top-bottom (1).
  t["GetComponentReverseLR"] = [](const Frame& f, const Member& m) {
    const bool tb = m.c0 == 1;
    return body(f, [tb](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const parts::Part* p = hs.parts.find(n);
      return ret::Bool{p && (tb ? p->reverse_tb : p->reverse_lr) != 0};
    });
  };
  t["SetComponentReverseLR"] = [](const Frame& f, const Member& m) {
    return set_bool(m.c0 == 1 ? parts::set_reverse_tb : parts::set_reverse_lr)(f, m);
  };
}

}  // namespace libs::parts_lib
