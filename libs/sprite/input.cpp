// The family's keyboard, pointer, wheel and pad queries, and Zorvath's frame
// pacing. They read the input state that the engine pump fills from the
// host's events; the ones that pump do so before they take any lock.
#include <algorithm>
#include <cmath>

#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

namespace arg = hll::hll_arg;
using vm::VmResult;

// The Ctrl key, which Key_ClearFlagNoCtrl leaves as it is.
constexpr uint32_t kCtrlKey = 17;
// Pad query codes reach 255; the pad state has nothing above.
constexpr uint32_t kPadKeyCodes = 256;
// A stick further out than this on either axis counts as pushed.
constexpr int32_t kStickDeadZone = 13499;
constexpr float kAxisFull = 32767.0f;
// Degrees per radian as single precision gives 180 / pi: one step below the
// nearest float to the true value, so that angles match to the last bit.
constexpr float kDegreesPerRadian = 57.2957763671875f;
// Sleep keeps calls at least this far apart: a frame of about 80 Hz.
constexpr int32_t kMinSleepGapMs = 12;

VmResult<vm::HllRet> none() { return vm::HllRet{vm::ret::Void{}}; }

VmResult<void> set_ref_bool_at(Args args, std::size_t i, bool value) {
  if (i >= args.size())
    return std::unexpected(vm::VmError::message("missing mutable HLL argument " + std::to_string(i)));
  bool* p = TRY(arg::to_ref_bool(args[i]));
  *p = value;
  return {};
}

// The key query: the key table first, then the host's own view of a key it
// does not hold down, asked with the state still locked.
bool query_key(const hll::StateHandle& s, vm::VmHost& host, int32_t code) {
  return s->with([&](hll::HllState& hs) {
    if (hs.input.query_key(static_cast<uint32_t>(code))) return true;
    return host.key_state(code);
  });
}

// The angle and power of a stick, and whether the pad answers at all.
struct Stick {
  bool ok = false;
  float angle = 0;
  float power = 0;
};

Stick stick_status(const hll::InputState& in, uint32_t pad, int32_t kind) {
  // One pad reaches the engine: the host's axis events fill pad 0 alone.
  if (pad != 0 || !in.pad_active) return {};
  if (kind == 0) {
    const int32_t x = in.axes[0], y = in.axes[1];
    if (std::abs(x) <= kStickDeadZone && std::abs(y) <= kStickDeadZone) return {true, 0, 0};
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float power = std::min(std::sqrt(fx * fx + fy * fy) / kAxisFull, 1.0f);
    float angle = std::atan2(fy, fx) * kDegreesPerRadian;
    if (angle < 0) angle += 360;
    angle += 90;
    if (angle > 360) angle -= 360;
    return {true, angle, power};
  }
  if (kind == 1) {
    const float a = static_cast<float>(in.axes[4]), b = static_cast<float>(in.axes[5]);
    float angle = 315 + a * 90 / kAxisFull - b * 90 / kAxisFull;
    if (angle < 0) angle += 360;
    if (angle > 360) angle -= 360;
    return {true, angle, 1};
  }
  return {};
}

}  // namespace

void add_input_bodies(Bodies& b, const Handles& h) {
  const hll::StateHandle& s = h.hll;
  b["Key_IsDown"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t key = TRY(arg::int_at(args, 0));
    ctx.host.peek();
    return int_ret(query_key(s, ctx.host, key) ? 1 : 0);
  });
  b["KEY_GetState"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t key = TRY(arg::int_at(args, 0));
    return bool_ret(query_key(s, ctx.host, key));
  });
  b["Key_ClearFlag"] = fn([s](vm::HllContext&, Args) {
    s->with([](hll::HllState& hs) { hs.input.clear_queried_keys(); });
    return int_ret(1);
  });
  b["Key_ClearFlagNoCtrl"] = fn([s](vm::HllContext&, Args) {
    s->with([](hll::HllState& hs) { hs.input.clear_queried_keys(kCtrlKey); });
    return none();
  });

  b["Mouse_GetPos"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    ctx.host.peek();
    const auto [x, y, inside] = s->with([](hll::HllState& hs) {
      hll::InputState& in = hs.input;
      in.note_pointer_read();
      return std::tuple{in.pointer_x, in.pointer_y, in.pointer_inside.value_or(false)};
    });
    TRY(arg::set_ref_int_at(args, 0, x));
    TRY(arg::set_ref_int_at(args, 1, y));
    return int_ret(inside ? 1 : 0);
  });
  // A short list fails with the accessors' texts, naming the first argument missing.
  b["Mouse_SetPos"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t x = TRY(arg::int_at(args, 0));
    const int32_t y = TRY(arg::int_at(args, 1));
    ctx.host.peek();
    return int_ret(s->with([&](hll::HllState& hs) {
      hs.input.warp_pointer(x, y);
      return hs.input.pointer_inside.value_or(false) ? 1 : 0;
    }));
  });
  b["Mouse_GetWheel"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t wheel = s->with([](hll::HllState& hs) {
      hs.input.wheel_pending = false;
      return hs.input.wheel;
    });
    TRY(arg::set_ref_int_at(args, 0, wheel == 1 ? 1 : 0));
    TRY(arg::set_ref_int_at(args, 1, wheel == -1 ? 1 : 0));
    return none();
  });
  // A wheel event the script has not read yet survives one clear.
  b["Mouse_ClearWheel"] = fn([s](vm::HllContext&, Args) {
    s->with([](hll::HllState& hs) {
      hll::InputState& in = hs.input;
      if (in.wheel_pending) {
        in.wheel_pending = false;
        in.wheel_hold = true;
        return;
      }
      in.wheel = 0;
      in.wheel_pending = in.wheel_taken = in.wheel_hold = false;
    });
    return none();
  });

  b["Joypad_IsKeyDown"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    TRY(arg::int_at(args, 0));
    const auto key = static_cast<uint32_t>(TRY(arg::int_at(args, 1)));
    ctx.host.peek();
    if (key >= kPadKeyCodes) return int_ret(0);
    return int_ret(s->with([&](hll::HllState& hs) { return hs.input.pad_key_down(static_cast<uint8_t>(key)); }) ? 1
                                                                                                                : 0);
  });
  b["Joypad_ClearKeyDownFlag"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(arg::int_at(args, 0));
    s->with([](hll::HllState& hs) { hs.input.clear_pad_flags(); });
    return none();
  });
  // The angle is written before the power's argument is looked at.
  b["Joypad_GetAnalogStickStatus"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const auto pad = static_cast<uint32_t>(TRY(arg::int_at(args, 0)));
    const int32_t kind = TRY(arg::int_at(args, 1));
    const Stick st = s->with([&](hll::HllState& hs) { return stick_status(hs.input, pad, kind); });
    TRY(arg::set_ref_float_at(args, 2, st.angle));
    TRY(arg::set_ref_float_at(args, 3, st.power));
    return bool_ret(st.ok);
  });
  b["Joypad_GetDigitalStickStatus"] = fn([](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    for (std::size_t i = 2; i < 6; ++i) TRY(set_ref_bool_at(args, i, false));
    return bool_ret(true);
  });

  b["Sleep"] = fn([q = h.qlim](vm::HllContext& ctx, Args) {
    const uint32_t now = ctx.host.time_ms();
    int32_t elapsed = 0;
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      elapsed = static_cast<int32_t>(now - q->state.last_sleep_ms);
      q->state.last_sleep_ms = now;
    }
    // A clock that went back counts as no time passed: never more than one gap.
    elapsed = std::max(elapsed, 0);
    if (elapsed < kMinSleepGapMs) ctx.host.sleep(kMinSleepGapMs - elapsed);
    return none();
  });
}

}  // namespace libs::sprite
