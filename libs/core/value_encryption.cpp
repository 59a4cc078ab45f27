// The ValueEncryption library: a value-protection interface whose protected
// form is the value itself.
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

// Set writes one value unchanged into two script references, and Get hands back its first
// argument, so a value survives the trip through both calls. The library keeps no state between
// them.
vm::HllLibrary register_value_encryption_library() {
  auto lib = vm::HllLibrary::create("ValueEncryption");
  lib.add("Get", vm::make_hll_function([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 3) return std::unexpected(VmError::message("expected at least 3 HLL arguments"));
            const int32_t value = TRY(arg::to_int(args[0]));
            // Converted only as a check: an argument that to_int refuses fails the call, but
            // neither number affects the result.
            TRY(arg::to_int(args[1]));
            TRY(arg::to_int(args[2]));
            return vm::ret::Int{value};
          }));
  lib.add("Set", vm::make_hll_function([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 4) return std::unexpected(too_few_arguments("ValueEncryption.Set", 4, args.size()));
            const int32_t value = TRY(arg::to_int(args[0]));
            int32_t* a = TRY(arg::to_ref_int(args[1]));
            // Both references are resolved before either is written, so a refused second one
            // leaves the first target unchanged.
            int32_t* b = TRY(arg::to_ref_int(args[2]));
            *a = value;
            *b = value;
            return vm::ret::Void{};
          }));
  return lib;
}

}  // namespace libs::core_lib
