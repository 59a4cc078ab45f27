// The Delegate library: counting, clearing, setting, adding, finding and
// removing the methods of a delegate variable, on its page in the heap. Two
// bodies serve the eight names; each function object holds the name it was
// registered under.
#include <string>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "vm/array.h"
#include "vm/delegate.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// The slot number of a delegate variable that was never given a slot.
constexpr int32_t kNoSlot = -1;

enum class Query { Clear, Numof, Empty };
enum class Method { Set, Add, Exist, Erase };

vm::HllFunction query_fn(Query which) {
  return vm::make_hll_function([which](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() != 1) return std::unexpected(VmError::message("Invalid delegate receiver"));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    if (slot == kNoSlot) {
      if (which == Query::Numof) return vm::ret::Int{0};
      if (which == Query::Empty) return vm::ret::Bool{true};
      return vm::ret::Void{};
    }
    vm::Heap& heap = ctx.vm.heap;
    vm::Page* page = TRY(vm::heap::delegate_page(heap, slot));
    if (which == Query::Clear) {
      if (page) TRY(vm::delegate::clear(heap, *page));
      return vm::ret::Void{};
    }
    // Counting drops the entries whose objects are gone.
    const int32_t n = TRY(vm::delegate::live_count(heap, page));
    if (which == Query::Numof) return vm::ret::Int{n};
    return vm::ret::Bool{n == 0};
  });
}

vm::HllFunction method_fn(Method which) {
  return vm::make_hll_function([which](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    const auto* method = args.size() == 2 ? std::get_if<vm::cell::Callback>(&args[1]) : nullptr;
    if (!method) return std::unexpected(VmError::message("Expected a delegate and a method"));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    vm::Heap& heap = ctx.vm.heap;
    vm::Page* page = TRY(vm::heap::delegate_page(heap, slot));
    switch (which) {
      case Method::Set:
        // The old page's entries give back what they hold before it goes.
        if (page) TRY(vm::delegate::clear(heap, *page));
        TRY(vm::heap::replace_page(heap, slot, vm::delegate::make(heap, method->object, method->function)));
        return vm::ret::Void{};
      case Method::Exist:
        return vm::ret::Bool{TRY(vm::delegate::contains(heap, page, method->object, method->function, -1))};
      case Method::Erase:
        if (page) TRY(vm::delegate::remove_any_env(heap, *page, method->object, method->function));
        return vm::ret::Void{};
      case Method::Add: {
        vm::OptPage taken = TRY(vm::take_array_page(heap, slot));
        // A null page becomes a delegate page even when nothing is added.
        if (!taken) taken = vm::delegate::make(heap, method->object, 0);
        auto added = vm::delegate::add(heap, taken, method->object, method->function);
        TRY(vm::heap::replace_page(heap, slot, std::move(taken)));
        TRY(added);
        return vm::ret::Void{};
      }
    }
    return vm::ret::Void{};
  });
}

}  // namespace

vm::HllLibrary register_delegate_library() {
  auto lib = vm::HllLibrary::create("Delegate");
  lib.add("Clear", query_fn(Query::Clear));
  lib.add("Numof", query_fn(Query::Numof));
  lib.add("Empty", query_fn(Query::Empty));
  lib.add("Set", method_fn(Method::Set));
  lib.add("Add", method_fn(Method::Add));
  lib.add("Exist", method_fn(Method::Exist));
  lib.add("IsExist", method_fn(Method::Exist));
  lib.add("Erase", method_fn(Method::Erase));
  return lib;
}

}  // namespace libs::core_lib
