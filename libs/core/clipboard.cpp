// The Clipboard library: one text kept inside the engine for the run. It never
// reaches a clipboard of the host or the platform.
#include <mutex>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "script/ain_type.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Shared by SetText and GetText through a shared_ptr that each lambda holds; the mutex guards
// every read and write of the text.
struct ClipboardState {
  std::mutex mutex;
  core::VexlonString text;
};

}  // namespace

vm::HllLibrary register_clipboard_library() {
  auto lib = vm::HllLibrary::create("Clipboard");
  auto state = std::make_shared<ClipboardState>();
  lib.add("SetText", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("Clipboard.SetText", 1, 0));
            const core::VexlonString* text = TRY(arg::to_string(args[0]));
            {
              // The lock covers only the assignment and is released before the result is chosen.
              std::lock_guard lock(state->mutex);
              state->text = *text;
            }
            // The answer follows the result type the script declares for the function: true when
            // it is a bool, otherwise nothing.
            if (declared_result(ctx) == script::AinDataType::Bool) return vm::ret::Bool{true};
            return vm::ret::Void{};
          }));
  lib.add("GetText", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            // Serves two call forms: without an argument the text is the result, and with a string
            // reference it is written there and nothing is returned.
            core::VexlonString* out = nullptr;
            if (!args.empty()) out = TRY(arg::to_ref_string(args[0]));
            std::lock_guard lock(state->mutex);
            if (!out) return vm::ret::String{state->text};
            *out = state->text;
            return vm::ret::Void{};
          }));
  return lib;
}

}  // namespace libs::core_lib
