// vmKey: key maps of up to 31 (key, bit) pairs whose held keys answer as one
// OR of bits, and the wheel's direction. Each poll pumps the host once and
// every 30th sleeps 10 ms. The maps sit behind a lock of their own, never
// held with the library state's lock nor while the host runs.
#include <array>
#include <memory>
#include <mutex>

#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/host.h"
#include "vm/id_pool.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

constexpr std::size_t kMaxPairs = 31;
constexpr uint32_t kSleepEveryPolls = 30;
constexpr int32_t kPollSleepMs = 10;

struct VmKeyMap {
  std::array<int32_t, 32> keys{};
  std::array<int32_t, 32> bits{};
  std::size_t count = 0;
};

struct VmKeyPool : HandlePool<VmKeyMap> {
  uint32_t polls = 0;
};

// One pump of the host, with a 10 ms sleep on every 30th poll.
void poll_pump(VmKeyPool& pool, vm::VmHost& host) {
  bool sleep = false;
  {
    std::lock_guard lock(pool.mutex);
    if (++pool.polls >= kSleepEveryPolls) {
      pool.polls = 0;
      sleep = true;
    }
  }
  if (sleep) host.sleep(kPollSleepMs);
  host.peek();
}

}  // namespace

void add_key_bodies(Bodies& b, const hll::StateHandle& state) {
  auto pool = std::make_shared<VmKeyPool>();
  b["_ModuleFini"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    pool->table.clear();
    pool->polls = 0;
    pool->ready = false;
    return ret::Void{};
  });
  add_handle_pool_bodies(b, pool);
  b["Open"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    pool->make_ready();
    return ret::Int{pool->table.alloc({}).value_or(0)};
  });
  b["Set"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t key = TRY(arg::int_at(a, 1));
    const int32_t bit = TRY(arg::int_at(a, 2));
    std::lock_guard lock(pool->mutex);
    VmKeyMap* m = pool->table.get(h);
    if (!m) return ret::Int{0};
    if (m->count >= kMaxPairs) return std::unexpected(vm::VmError::message("too many keys"));
    m->keys[m->count] = key;
    m->bits[m->count] = bit;
    ++m->count;
    return ret::Int{1};
  });
  b["Get"] = vm::make_hll_function([pool, state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    VmKeyMap map;
    {
      std::lock_guard lock(pool->mutex);
      const VmKeyMap* m = pool->table.get(h);
      if (!m) return ret::Int{0};
      map = *m;
    }
    poll_pump(*pool, ctx.host);
    return ret::Int{state->with([&](hll::HllState& hs) {
      int32_t result = 0;
      for (std::size_t i = 0; i < map.count; ++i) {
        const int32_t k = map.keys[i];
        const bool down = (k >= 0 && static_cast<uint32_t>(k) <= hll::InputState::kLastQueriedKey &&
                           hs.input.query_key(static_cast<uint32_t>(k))) ||
                          ctx.host.key_state(k);
        if (down) result |= map.bits[i];
      }
      return result;
    })};
  });
  b["GetWheelCount"] = vm::make_hll_function([pool, state](vm::HllContext& ctx, std::span<HllValue>) -> VmResult<vm::HllRet> {
    poll_pump(*pool, ctx.host);
    return ret::Int{state->with([](hll::HllState& hs) {
      hll::InputState& in = hs.input;
      const int32_t wheel = in.wheel;
      in.wheel = 0;
      in.wheel_counted = false;
      in.wheel_taken = false;
      in.wheel_hold = false;
      in.wheel_pending = false;
      return wheel > 0 ? -1 : wheel < 0 ? 1 : 0;
    })};
  });
}

}  // namespace libs::legacy
