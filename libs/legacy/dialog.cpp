// vmDialog: a message shown, or a confirmation asked, through the host; no
// lock is held while the host waits for the player.
#include "core/encoding.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

void add_dialog_bodies(Bodies& b) {
  b["MsgBox"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const core::TextEncoding enc = ctx.vm.options.encoding();
    // The first string is read and converted but not shown.
    (void)core::encoding::decode(TRY(arg::string_at(a, 0)).bytes(), enc);
    const std::string text = core::encoding::decode(TRY(arg::string_at(a, 1)).bytes(), enc);
    const int32_t type = TRY(arg::int_at(a, 2));
    TRY(arg::int_at(a, 3));
    if (type == 1) return ret::Int{ctx.host.confirm(text)};
    ctx.host.message_box(text);
    return ret::Int{1};
  });
}

}  // namespace libs::legacy
