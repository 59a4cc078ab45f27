// The bodies of the fixed-answer functions.
#include "libs/core/fixed_answers.h"

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;

vm::HllFunction zero_answer() {
  return vm::make_hll_function([](HllContext&, std::span<HllValue>) -> VmResult<HllRet> { return vm::ret::Int{0}; });
}

vm::HllFunction music_reload_param() {
  return vm::make_hll_function([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    // Both libraries that register it report the failure under this one name.
    if (args.empty()) return std::unexpected(too_few_arguments("PlimskSpriteEngine.MUSIC_ReloadParam", 1, 0));
    core::VexlonString* out = TRY(hll::hll_arg::to_ref_string(args[0]));
    *out = core::VexlonString::from_raw("Music Reload ok.");
    return vm::ret::Int{0};
  });
}

}  // namespace libs::core_lib
