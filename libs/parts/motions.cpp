// Motions: queuing property animations, whole-screen vibrations and timed
// sounds, and the motion clock the script drives itself.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/update_lib.h"
#include "parts/engine.h"
#include "parts/motion.h"

namespace libs::parts_lib {

using Engine = parts::PartsEngineState;

// Works in 64 bits because the product of two int32 values can reach 2^62, which int64 still
// holds. The step is clamped to int32 first, so the sum with the clock cannot overflow int64
// either. With clock 1000, elapsed 16 and rate 4 the result is 1064; with clock 2147483000,
// elapsed 1000 and rate 1 it stops at 2147483647. A negative elapsed moves the clock back, down to
// the int32 minimum at most.
int32_t saturated_motion_step(int32_t clock, int32_t elapsed, int32_t rate) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  const int64_t step = std::clamp(int64_t{elapsed} * int64_t{rate}, lo, hi);
  return static_cast<int32_t>(std::clamp(int64_t{clock} + step, lo, hi));
}

namespace {

// The curve argument, read before every other argument; its name as UTF-8.
VmResult<std::string> curve_at(const hll::HllState& hs, Args a, std::size_t i) {
  // A missing or non-string curve fails the call here, unlike optional_curve, which accepts its
  // absence.
  const core::VexlonString name = TRY(arg::string_at(a, i));
  return name.to_utf8_in(hs.context->encoding());
}

// Motions of one int or float pair: part, from, to, begin, end, curve.
template <typename Value, typename Op>
BodyMaker pair_motion(Op op) {
  // The body captures op by value, since it runs long after pair_motion has returned.
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The script passes the curve last, at index 5, yet its error comes before that of a bad part
    // or value. Since op runs only after all six reads succeed, a failed call queues nothing.
    const std::string curve = TRY(curve_at(hs, a, 5));
    const int32_t n = TRY(arg::int_at(a, 0));
    Value from{}, to{};
    // The branch is settled at compile time, so each instantiation reads both ends of the pair
    // with the reader of its own type.
    if constexpr (std::is_same_v<Value, float>) {
      from = TRY(arg::float_at(a, 1));
      to = TRY(arg::float_at(a, 2));
    } else {
      from = TRY(arg::int_at(a, 1));
      to = TRY(arg::int_at(a, 2));
    }
    const int32_t begin = TRY(arg::int_at(a, 3));
    const int32_t end = TRY(arg::int_at(a, 4));
    op(hs.parts, n, from, to, begin, end, curve);
    return ret::Void{};
  });
}

using FloatMotion = void (*)(Engine&, int32_t, int32_t, int32_t, std::string_view, float, float);
// Reorders the arguments: pair_motion hands over the values before the times, while the engine's
// float functions take begin, end and curve first and the values last.
BodyMaker float_motion(FloatMotion op) {
  return pair_motion<float>([op](Engine& e, int32_t n, float from, float to, int32_t b, int32_t en,
                                 std::string_view c) { op(e, n, b, en, c, from, to); });
}

using GaugeMotion = void (*)(Engine&, int32_t, int32_t, int32_t, std::string_view, float, float, float, float);
BodyMaker gauge_motion(GaugeMotion op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // Four values sit between the part and the times, which moves begin to 5, end to 6 and the
    // curve to 7.
    const std::string curve = TRY(curve_at(hs, a, 7));
    const int32_t n = TRY(arg::int_at(a, 0));
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) v[i] = TRY(arg::float_at(a, i + 1));
    const int32_t begin = TRY(arg::int_at(a, 5));
    const int32_t end = TRY(arg::int_at(a, 6));
    op(hs.parts, n, begin, end, curve, v[0], v[1], v[2], v[3]);
    return ret::Void{};
  });
}

// Tests the kind through the conversion itself and raises no error, so add_motion_cg can choose a
// form before it commits to a reader.
bool is_string(const HllValue& v) { return arg::to_string(v).has_value(); }
// An int is any cell the int reader takes (Int, LongInt, Bool, FuncType and
// Raw): a game that declares the CG number as another integer type passes it
// in that type's cell.
bool is_int(const HllValue& v) { return arg::to_int(v).has_value(); }

// The two readings of a CG motion call. PartsEngine and GUIEngine read the
// part of every call and take the number form for an int from five arguments
// on, so another kind there queues nothing. TrelloqGUIEngine leaves a call of
// fewer than four arguments alone and, from six arguments on, takes the
// number form for anything but a string.
enum class CgMotionReading : uint8_t { Parts, Trelloq };

// The curve at i when the call has it as a string, else linear.
std::string optional_curve(const hll::HllState& hs, Args a, std::size_t i) {
  if (a.size() <= i || !is_string(a[i])) return {};
  // The dereference relies on the is_string test above having accepted this same cell.
  return (*arg::to_string(a[i]))->to_utf8_in(hs.context->encoding());
}

// Picks one of three forms from the argument count and the kind of the second argument, and the
// order of the tests matters. A string with six or more arguments is a pattern with first and
// frames; an int with five or more is a CG number; a string with four or five is a single name. So
// (7, "a", 0, 500, "c") takes the last form with "c" as its curve.
VmResult<HllRet> add_motion_cg(hll::HllState& hs, Args a, CgMotionReading reading) {
  const bool trelloq = reading == CgMotionReading::Trelloq;
  const std::size_t count = a.size();
  // Leaves before the part is read, so a bad part goes unreported in a short Trelloq call. The
  // Parts reading still reads the part of a short call and can fail on it.
  if (trelloq && count < 4) return ret::Void{};
  const int32_t n = TRY(arg::int_at(a, 0));
  if (count >= 6 && is_string(a[1])) {
    const core::VexlonString pattern = TRY(arg::string_at(a, 1));
    const int32_t first = TRY(arg::int_at(a, 2));
    const int32_t frames = TRY(arg::int_at(a, 3));
    const int32_t begin = TRY(arg::int_at(a, 4));
    const int32_t end = TRY(arg::int_at(a, 5));
    parts::add_motion_cg_name(hs.parts, n, pattern, first, frames, begin, end, optional_curve(hs, a, 6));
  } else if ((count >= 5 && is_int(a[1])) || (trelloq && count >= 6)) {
    // Under the Trelloq reading with six or more arguments the second one may be neither int nor
    // string here. The int reader then fails the call, where the Parts reading would have queued
    // nothing and returned normally.
    const int32_t cg = TRY(arg::int_at(a, 1));
    const int32_t frames = TRY(arg::int_at(a, 2));
    const int32_t begin = TRY(arg::int_at(a, 3));
    const int32_t end = TRY(arg::int_at(a, 4));
    parts::add_motion_cg(hs.parts, n, cg, frames, begin, end, optional_curve(hs, a, 5));
  } else if (count >= 4 && is_string(a[1])) {
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t begin = TRY(arg::int_at(a, 2));
    const int32_t end = TRY(arg::int_at(a, 3));
    // The single name shares the pattern form's engine function, with the constants -1 and 1 in
    // the places of first and frames.
    parts::add_motion_cg_name(hs.parts, n, name, -1, 1, begin, end, optional_curve(hs, a, 4));
  }
  // A call that fits no form also ends here without an error, such as four arguments with an int
  // second.
  return ret::Void{};
}

}  // namespace

// Fills the table under the script's function names. A body assigned to a name already present
// would replace the earlier one, so the keys must stay distinct.
void add_motion_bodies(BodyTable& t) {
  t["AddMotionPos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const std::string curve = TRY(curve_at(hs, a, 7));
    const int32_t n = TRY(arg::int_at(a, 0));
    std::array<int32_t, 6> v{};
    // Reads indexes 1 to 6 in one run: four coordinates followed by begin and end, all ints.
    for (std::size_t i = 0; i < 6; ++i) v[i] = TRY(arg::int_at(a, i + 1));
    parts::add_motion_pos(hs.parts, n, v[0], v[1], v[2], v[3], v[4], v[5], curve);
    return ret::Void{};
  });
  t["AddComponentMotionPos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const std::string curve = TRY(curve_at(hs, a, 7));
    const int32_t n = TRY(arg::int_at(a, 0));
    std::array<int32_t, 4> p{};
    // This variant takes its coordinates as floats, but the engine function wants ints. Values
    // beyond the int32 range saturate, because a plain cast of them would be undefined.
    for (std::size_t i = 0; i < 4; ++i) p[i] = core::saturating_i32(TRY(arg::float_at(a, i + 1)));
    const int32_t begin = TRY(arg::int_at(a, 5));
    const int32_t end = TRY(arg::int_at(a, 6));
    parts::add_motion_pos(hs.parts, n, p[0], p[1], p[2], p[3], begin, end, curve);
    return ret::Void{};
  });
  // The engine's int motions take from and to ahead of the times, so these lambdas pass the
  // arguments on in the order pair_motion gives them.
  t["AddMotionAlpha"] = pair_motion<int32_t>(
      [](Engine& e, int32_t n, int32_t from, int32_t to, int32_t b, int32_t en, std::string_view c) {
        parts::add_motion_alpha(e, n, from, to, b, en, c);
      });
  t["AddMotionNumeralNumber"] = pair_motion<int32_t>(
      [](Engine& e, int32_t n, int32_t from, int32_t to, int32_t b, int32_t en, std::string_view c) {
        parts::add_motion_numeral_number(e, n, from, to, b, en, c);
      });
  t["AddMotionHGaugeRate"] = gauge_motion(parts::add_motion_hgauge_rate);
  t["AddMotionVGaugeRate"] = gauge_motion(parts::add_motion_vgauge_rate);
  t["AddMotionMagX"] = float_motion(parts::add_motion_mag_x);
  t["AddMotionMagY"] = float_motion(parts::add_motion_mag_y);
  t["AddMotionRotateX"] = float_motion(parts::add_motion_rotate_x);
  t["AddMotionRotateY"] = float_motion(parts::add_motion_rotate_y);
  t["AddMotionRotateZ"] = float_motion(parts::add_motion_rotate_z);
  t["AddMotionVibrationSize"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    std::array<int32_t, 5> v{};
    // No curve is read for vibrations. All the ints are read before the engine call, so a bad last
    // argument leaves nothing queued.
    for (std::size_t i = 0; i < 5; ++i) v[i] = TRY(arg::int_at(a, i));
    parts::add_motion_vibration_size(hs.parts, v[0], v[1], v[2], v[3], v[4]);
    return ret::Void{};
  });
  t["AddWholeMotionVibrationSize"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        std::array<int32_t, 4> v{};
        for (std::size_t i = 0; i < 4; ++i) v[i] = TRY(arg::int_at(a, i));
        parts::add_whole_motion_vibration_size(hs.parts, v[0], v[1], v[2], v[3]);
        return ret::Void{};
      });
  // The reading is fixed when the body is registered, so the three names below share add_motion_cg
  // and differ only in this captured value.
  const auto cg_motion = [](CgMotionReading reading) {
    return maker([reading](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      return add_motion_cg(hs, a, reading);
    });
  };
  t["AddMotionCG"] = cg_motion(CgMotionReading::Parts);
  t["AddComponentMotionCG"] = cg_motion(CgMotionReading::Parts);
  // Needs a key of its own, as storing it under AddMotionCG would replace the Parts reading.
  t["Trelloq.AddMotionCG"] = cg_motion(CgMotionReading::Trelloq);
  t["AddComponentMotionCGTermination"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t time = TRY(arg::int_at(a, 1));
        parts::add_motion_cg_termination(hs.parts, n, time);
        return ret::Void{};
      });
  t["AddMotionSound"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t sound = TRY(arg::int_at(a, 0));
    const int32_t time = TRY(arg::int_at(a, 1));
    parts::add_motion_sound(hs.parts, sound, time);
    return ret::Void{};
  });
  t["SetClickMissSoundNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The number is stored unchecked and the answer is true whatever it is. If the argument cannot
    // be read, the earlier number stays.
    hs.parts.input.click_miss_sound = TRY(arg::int_at(a, 0));
    return ret::Bool{true};
  });
  t["BeginMotion"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    parts::begin_motion(hs.parts);
    return ret::Void{};
  });
  t["EndMotion"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    parts::end_motion(hs.parts);
    return ret::Void{};
  });
  t["IsMotion"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    // Only the running flag counts: a motion that is running and paused still answers true,
    // although UpdateMotionTime does not advance it.
    return ret::Bool{hs.parts.motion_running};
  });
  t["SeekEndMotion"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args) -> VmResult<HllRet> {
    // The sounds object lives on the stack for this one call, and the engine gets only its
    // address.
    MotionSounds sounds(hs, ls);
    parts::seek_end_motion(hs.parts, &sounds, hs.assets.get());
    return ret::Void{};
  });
  t["UpdateMotionTime"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    // Both arguments are read before the running test, so a bad one fails the call even while the
    // clock stands still.
    const int32_t elapsed = TRY(arg::int_at(a, 0));
    const bool skip = TRY(arg::bool_at(a, 1));
    Engine& e = hs.parts;
    if (!e.motion_running || e.motion_paused) return ret::Void{};
    // The step and the clock saturate: a huge step ends playback instead of
    // wrapping the clock back before its start.
    const int32_t rate = skip && e.speed_up_rate >= 2 ? e.speed_up_rate : 1;
    MotionSounds sounds(hs, ls);
    // The rate multiplies elapsed, not the clock. With clock 1000, elapsed 16 and a speed-up rate
    // of 4, skip gives 1064; without skip, or with a rate below 2, the result is 1016.
    parts::set_motion_time(e, saturated_motion_step(e.motion_clock, elapsed, rate), &sounds, hs.assets.get());
    return ret::Void{};
  });
}

}  // namespace libs::parts_lib
