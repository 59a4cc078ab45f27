// vmMsgLog: logs of int values kept in the script's own arrays, written
// backwards as rings and read newest first, and message texts by number.
// The library keeps only its handle table, behind a lock of its own.
#include <memory>
#include <mutex>

#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/heap.h"
#include "vm/id_pool.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

struct VmMsgLogEntry {
  int32_t array_slot = 0;
  int32_t position = 0;
};

using VmMsgLogPool = HandlePool<VmMsgLogEntry>;

}  // namespace

void add_msg_log_bodies(Bodies& b) {
  auto pool = std::make_shared<VmMsgLogPool>();
  b["_ModuleFini"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    pool->table.clear();
    pool->ready = false;
    return ret::Void{};
  });
  add_handle_pool_bodies(b, pool);
  b["Open"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(a, 0));
    std::lock_guard lock(pool->mutex);
    pool->make_ready();
    return ret::Int{pool->table.alloc({slot, 0}).value_or(0)};
  });
  b["Set"] = vm::make_hll_function([pool](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t value = TRY(arg::int_at(a, 1));
    std::lock_guard lock(pool->mutex);
    VmMsgLogEntry* e = pool->table.get(h);
    if (!e) return ret::Int{0};
    vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, e->array_slot));
    // Only plain ints are written: a word of another page may be a reference
    // the heap counts.
    if (!expect_flat_int_array(*p)) return ret::Int{0};
    const auto len = static_cast<int32_t>(p->values.size());
    if (len == 0) return ret::Int{0};
    // An array that shrank since the last Set brings the position back inside it.
    const int32_t from = std::min(e->position, len);
    e->position = from - 1 < 0 ? len - 1 : from - 1;
    p->values[static_cast<std::size_t>(e->position)] = value;
    return ret::Int{1};
  });
  b["Get"] = vm::make_hll_function([pool](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t n = TRY(arg::int_at(a, 1));
    std::lock_guard lock(pool->mutex);
    const VmMsgLogEntry* e = pool->table.get(h);
    if (!e) return ret::Int{-1};
    const vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, e->array_slot));
    const auto len = static_cast<int32_t>(p->values.size());
    if (len == 0) return ret::Int{-1};
    int32_t i = static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(e->position)) % len;
    if (i < 0) i += len;
    return ret::Int{p->values[static_cast<std::size_t>(i)]};
  });
  b["MsgNumToString"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const auto& messages = ctx.vm.image.messages;
    if (n < 0 || static_cast<std::size_t>(n) >= messages.size()) return ret::String{core::VexlonString::empty()};
    return ret::String{messages[static_cast<std::size_t>(n)]};
  });
}

}  // namespace libs::legacy
