// vmSystem: the current date and time, the requests that end or restart the
// game (once the modules have ended), and opening a web address through the
// host. It keeps no state and holds no lock while it calls the host.
#include "core/encoding.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/heap.h"
#include "vm/host.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

void add_system_bodies(Bodies& b) {
  b["CurrentTime"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(a, 0));
    const vm::CalendarTime t = vm::utc_date_time();
    vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, slot));
    const int32_t fields[] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday};
    for (std::size_t i = 0; i < std::size(fields) && i < p->values.size(); ++i) p->values[i] = fields[i];
    return ret::Void{};
  });
  // The run loop ends the game's run on these requests without ending its
  // modules, so both end them first, as the system calls that end or restart
  // a game do: every library's module end runs (vmFile saves the files still
  // open for writing) and a restart begins with fresh handle tables.
  b["Reset"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue>) -> VmResult<vm::HllRet> {
    TRY(vm::destroy_globals(ctx.vm, ctx.host));
    ctx.host.reset();
    return std::unexpected(vm::VmError::reset());
  });
  b["Shutdown"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue>) -> VmResult<vm::HllRet> {
    TRY(vm::destroy_globals(ctx.vm, ctx.host));
    ctx.host.exit(0);
    return std::unexpected(vm::VmError::exit(0));
  });
  b["OpenWeb"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const core::VexlonString url = TRY(arg::string_at(a, 0));
    ctx.host.open_url(core::encoding::decode(url.bytes(), ctx.vm.options.encoding()));
    return ret::Int{1};
  });
}

}  // namespace libs::legacy
