// vmTimer: millisecond stopwatches on the library state's timer table. The
// clock counts from when the state was made on a monotonic clock, so time the
// host spent paused counts too. Sleeping goes through the host with no lock
// held, so the engine keeps pumping.
#include <chrono>
#include <cstring>

#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/host.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

using Entry = std::array<uint8_t, 16>;

int64_t now_ms(const hll::HllState& hs) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hs.created).count();
}

// An entry holds its start time in its first eight bytes.
int64_t start_of(const Entry& e) {
  int64_t v;
  std::memcpy(&v, e.data(), sizeof v);
  return v;
}
Entry entry_at(int64_t start) {
  Entry e{};
  std::memcpy(e.data(), &start, sizeof start);
  return e;
}

}  // namespace

void add_timer_bodies(Bodies& b, const hll::StateHandle& state) {
  b["_ModuleFini"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    // Every timer ends; the next Open is the table's base again.
    state->with([](hll::HllState& hs) { hll::state::clear_handle_table(hs.timers); });
    return ret::Void{};
  });
  // The table is made with the state (32 entries from 0x100000) and kept:
  // Init leaves running timers alone.
  b["Init"] = vm::make_hll_function([](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    return ret::Void{};
  });
  b["EnumHandle"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    return ret::Int{state->with([](hll::HllState& hs) {
      int32_t n = 0;
      for (std::size_t i = 0; i < hs.timers.size(); ++i) n += hs.timers.get(hs.timers.base() + static_cast<int32_t>(i)) ? 1 : 0;
      return n;
    })};
  });
  b["Open"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    return ret::Int{state->with([](hll::HllState& hs) { return hs.timers.alloc(entry_at(now_ms(hs))).value_or(0); })};
  });
  b["Close"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    state->with([h](hll::HllState& hs) { hs.timers.free(h); });
    return ret::Void{};
  });
  b["Set"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t ms = TRY(arg::int_at(a, 1));
    state->with([h, ms](hll::HllState& hs) {
      const int64_t now = now_ms(hs);
      if (Entry* e = hs.timers.get(h)) *e = entry_at(now - ms);
    });
    return ret::Void{};
  });
  b["Get"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    return ret::Int{state->with([h](hll::HllState& hs) {
      const int64_t now = now_ms(hs);
      const Entry* e = hs.timers.get(h);
      return e ? static_cast<int32_t>(now - start_of(*e)) : 0;
    })};
  });
  b["Wait"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    ctx.host.sleep(TRY(arg::int_at(a, 0)));
    return ret::Void{};
  });
  b["Pass"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t ms = TRY(arg::int_at(a, 1));
    const int32_t remaining = state->with([h, ms](hll::HllState& hs) {
      const Entry* e = hs.timers.get(h);
      if (!e) return 0;
      // ms minus the reading, wrapping in 32 bits.
      return static_cast<int32_t>(static_cast<uint32_t>(ms) - static_cast<uint32_t>(now_ms(hs) - start_of(*e)));
    });
    if (remaining > 0) ctx.host.sleep(remaining);
    return ret::Void{};
  });
}

}  // namespace libs::legacy
