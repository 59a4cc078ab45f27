// The Timer library: the engine's script clock, a wait that keeps the host
// served, and the calendar date and time in UTC.
#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "libs/core/string_lib.h"
#include "vm/host.h"
#include "vm/script_paths.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;

namespace timer {

VmResult<void> store_day_time(std::span<HllValue> args, const vm::CalendarTime& t) {
  if (args.size() < 8) return std::unexpected(too_few_arguments("Timer.GetDayTime", 8, args.size()));
  const int32_t fields[] = {t.year, t.month, t.weekday, t.day, t.hour, t.minute, t.second, t.millisecond};
  // Written one after the other: a wrong kind stops the call with the fields
  // before it already stored, as the script sees them.
  for (std::size_t i = 0; i < std::size(fields); ++i) *TRY(hll::hll_arg::to_ref_int(args[i])) = fields[i];
  return {};
}

}  // namespace timer

vm::HllFunction timer_get_function() {
  return vm::make_hll_function([](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
    return vm::ret::Int{static_cast<int32_t>(ctx.host.time_ms())};
  });
}

vm::HllLibrary register_timer_library() {
  auto lib = vm::HllLibrary::create("Timer");
  hll::registry::add_warn_noop(lib, "Init");
  lib.add("Get", timer_get_function());
  lib.add("Wait", vm::make_hll_function([](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("Timer.Wait", 1, 0));
            ctx.host.sleep(TRY(hll::hll_arg::to_int(args[0])));
            return vm::ret::Void{};
          }));
  lib.add("GetDayTime", vm::make_hll_function([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(timer::store_day_time(args, vm::utc_date_time()));
            return vm::ret::Void{};
          }));
  return lib;
}

}  // namespace libs::core_lib
