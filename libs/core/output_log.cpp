// The OutputLog library: named logs whose lines go to the host's output,
// each tagged with its log's name.
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "libs/core/text_state_libs.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

// Lets a script create named logs and send lines to the host, each line headed by its log's name
// in brackets. Create stores the name and returns its index as the handle, and Output looks that
// index up again. Both closures own the same state, whose mutex guards the name list and its
// budget lease. Names are only ever appended, so a handle keeps meaning the same log.
vm::HllLibrary register_output_log_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto lib = vm::HllLibrary::create("OutputLog");
  auto state = std::make_shared<OutputLogState>();
  state->lease = budget->lease("OutputLog");
  lib.add("Create", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            core::VexlonString name = TRY(arg::string_at(args, 0));
            std::lock_guard lock(state->mutex);
            // Past the budget no log is made: the handle -1 names none, and
            // its lines go out under the library's own label.
            if (!core::reserve_counted(state->names, state->names.size() + 1, state->lease) ||
                !state->lease.grow(name.size())) {
              state->lease.warn_refused("OutputLog.Create of a name of {} bytes", name.size());
              return vm::ret::Int{-1};
            }
            state->names.push_back(std::move(name));
            // The handle is the index of the name just added, so the first log gets 0.
            return vm::ret::Int{static_cast<int32_t>(state->names.size() - 1)};
          }));
  lib.add("Output", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 2) return std::unexpected(too_few_arguments("OutputLog.Output", 2, args.size()));
            const int32_t handle = TRY(arg::to_int(args[0]));
            // The arguments are converted before the lock is taken, so a bad one returns without
            // touching the state.
            const std::string text = TRY(arg::to_string(args[1]))->to_utf8_in(ctx.vm.options.encoding());
            std::string line;
            {
              // The lock must cover both the lookup and the formatting: a Create on another thread
              // may grow the vector and move the names while one is being read.
              std::lock_guard lock(state->mutex);
              if (handle >= 0 && static_cast<std::size_t>(handle) < state->names.size())
                line = fmt::format("[{}] {}", state->names[static_cast<std::size_t>(handle)].to_utf8_in(ctx.vm.options.encoding()), text);
              else
                line = fmt::format("[OutputLog] {}", text);
            }
            // The host is called without the lock.
            ctx.host.output(line);
            return vm::ret::Void{};
          }));
  // Output passes its lines straight on and stores none, so there is nothing to clear.
  hll::registry::add_noop(lib, "Clear");
  hll::registry::add_warn_const_int(lib, "Save", 0);
  hll::registry::add_warn_const_bool(lib, "EnableAutoSave", false);
  hll::registry::add_warn_const_bool(lib, "DisableAutoSave", false);
  return lib;
}

}  // namespace libs::core_lib
