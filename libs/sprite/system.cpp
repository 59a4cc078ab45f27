// The family's settings switches and system functions: the SYSTEM_ and view
// switches, FPS display, and the date and time in UTC.
#include <array>

#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "vm/host.h"
#include "vm/script_paths.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

// A switch of the family state: the setter answers `set_answer`, the getter the value.
struct Switch {
  // Both names lead to bodies sharing one field, so the getter reports what the setter last
  // stored.
  const char* setter;
  const char* getter;
  // A pointer to member names the field without an object, which lets one pair of bodies serve
  // every row.
  bool QlimState::*field;
  // Empty means the setter returns nothing; a value means it returns that bool whatever was
  // stored. Only the KeepPreviousView row has one.
  std::optional<bool> set_answer;
};
constexpr Switch kSwitches[] = {
    {"SYSTEM_SetConfigOverFrameRateSleep", "SYSTEM_GetConfigOverFrameRateSleep", &QlimState::over_frame_rate_sleep,
     std::nullopt},
    {"SYSTEM_SetConfigSleepByInactiveWindow", "SYSTEM_GetConfigSleepByInactiveWindow",
     &QlimState::sleep_by_inactive_window, std::nullopt},
    {"SYSTEM_SetReadMessageSkipping", "SYSTEM_GetReadMessageSkipping", &QlimState::read_message_skipping, std::nullopt},
    {"SYSTEM_SetConfigFrameSkipWhileMessageSkip", "SYSTEM_GetConfigFrameSkipWhileMessageSkip",
     &QlimState::frame_skip_while_message_skip, std::nullopt},
    {"SYSTEM_SetInvalidateFrameSkipWhileMessageSkip", "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip",
     &QlimState::invalidate_frame_skip_while_message_skip, std::nullopt},
    {"FPS_SetShow", "FPS_GetShow", &QlimState::fps_show, std::nullopt},
    {"DX_SetUsePower2Texture", "DX_GetUsePower2Texture", &QlimState::use_power2_texture, std::nullopt},
    {"KeepPreviousView_SetMode", "KeepPreviousView_GetMode", &QlimState::keep_previous_view, true},
};

// Writes the values into the by-reference int arguments in order, stopping at
// the first argument of another kind with its error.
VmResult<vm::HllRet> write_refs(Args args, const std::array<int32_t, 4>& values) {
  // Values already written stay written: if the third argument is of the wrong kind, the first two
  // hold their new numbers when the error comes back.
  for (std::size_t i = 0; i < values.size(); ++i) TRY(arg::set_ref_int_at(args, i, values[i]));
  return vm::HllRet{vm::ret::Void{}};
}

}  // namespace

void add_system_bodies(Bodies& b, const Handles& h) {
  const QlimHandle q = h.qlim;
  for (const Switch& s : kSwitches) {
    b[s.setter] = fn([q, s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      TRY(need_args(args, 1));
      // The argument is converted before the mutex is taken, so a failed conversion leaves the
      // field unchanged and the lock is held for the store alone.
      const bool v = TRY(arg::bool_at(args, 0));
      std::lock_guard<std::mutex> lock(q->mutex);
      q->state.*s.field = v;
      // Tests whether an answer is present, not whether it is true, so a row holding false would
      // return false.
      if (s.set_answer) return vm::HllRet{vm::ret::Bool{*s.set_answer}};
      return vm::HllRet{vm::ret::Void{}};
    });
    b[s.getter] = fn([q, s](vm::HllContext&, Args) -> VmResult<vm::HllRet> {
      std::lock_guard<std::mutex> lock(q->mutex);
      return vm::HllRet{vm::ret::Bool{q->state.*s.field}};
    });
  }
  // Not a row of the table because the mode is an integer. It is stored as given, and the call
  // answers true.
  b["VIEW_SetMode"] = fn([q](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t mode = TRY(arg::int_at(args, 0));
    std::lock_guard<std::mutex> lock(q->mutex);
    q->state.view_mode = mode;
    return vm::HllRet{vm::ret::Bool{true}};
  });
  b["VIEW_GetMode"] = fn([q](vm::HllContext&, Args) -> VmResult<vm::HllRet> {
    std::lock_guard<std::mutex> lock(q->mutex);
    return vm::HllRet{vm::ret::Int{q->state.view_mode}};
  });
  // Before there is graphics state the rate is reported as 60. This needs the library state, not
  // the family's mutex.
  b["FPS_Get"] = fn([s = h.hll](vm::HllContext&, Args) -> VmResult<vm::HllRet> {
    return vm::HllRet{vm::ret::Float{s->with([](hll::HllState& hs) { return hs.gfx ? hs.gfx->fps : 60.0f; })}};
  });
  // Date and time each read the clock for themselves, so a script calling both gets two separate
  // moments. The order of the four values is the order of the script's reference arguments.
  b["System_GetDate"] = fn([](vm::HllContext&, Args args) {
    const vm::CalendarTime t = vm::utc_date_time();
    return write_refs(args, {t.year, t.month, t.day, t.weekday});
  });
  b["System_GetTime"] = fn([](vm::HllContext&, Args args) {
    const vm::CalendarTime t = vm::utc_date_time();
    return write_refs(args, {t.hour, t.minute, t.second, t.millisecond});
  });
}

}  // namespace libs::sprite
