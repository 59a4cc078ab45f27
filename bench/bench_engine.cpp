// The engine pump's two hot paths against their floors: a poll with nothing
// queued against four uncontended mutex lock/unlock pairs (the locks a poll
// takes), and publishing a composed frame (alpha forced to 255) against one
// memcpy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/pump.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "hll/state.h"
#include "testing/headless_state.h"

namespace {

// A pump whose clock moves 1 ms per reading, so polls never count as busy
// (the busy throttle sleeps, which is the point of it, not its cost).
struct Rig {
  engine::Clock::time_point now = engine::Clock::now();
  std::shared_ptr<engine::Runtime> runtime = engine::Runtime::create(false, false);
  hll::StateHandle hll;
  std::unique_ptr<engine::EnginePump> pump;

  explicit Rig(hll::StateHandle state) : hll(std::move(state)) {
    engine::EnginePump::Parts parts;
    parts.runtime = runtime;
    parts.hll = hll;
    parts.now = [](void* self) {
      auto* r = static_cast<Rig*>(self);
      r->now += std::chrono::milliseconds(1);
      return r->now;
    };
    parts.now_context = this;
    pump = std::make_unique<engine::EnginePump>(std::move(parts));
    runtime->state.frame_requests = UINT32_MAX;
  }
};

void BM_PeekEmptyQueue(benchmark::State& state) {
  Rig rig(testing_support::headless_shared(8, 8));
  rig.pump->peek();  // the first render
  for (auto _ : state) rig.pump->peek();
}
BENCHMARK(BM_PeekEmptyQueue);

void BM_FourMutexPairs(benchmark::State& state) {
  std::mutex m[4];
  for (auto _ : state) {
    for (auto& x : m) {
      x.lock();
      benchmark::ClobberMemory();
      x.unlock();
    }
  }
}
BENCHMARK(BM_FourMutexPairs);

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

void BM_PublishFrame(benchmark::State& state) {
  gfx::WorkerPool pool(1);
  hll::HllState s = testing_support::headless_state(kWidth, kHeight);
  s.gfx = std::move(*gfx::new_context(kWidth, kHeight, pool));
  s.gfx->screen.rgb_storage = false;  // the path that forces alpha
  Rig rig(hll::state::share(std::move(s)));
  rig.pump->peek();  // composes once; later frames only publish
  for (auto _ : state) {
    // The screen changed (as after a library drew into it): the next poll publishes.
    rig.hll->with([](hll::HllState& st) { ++st.gfx->frame_count; });
    rig.pump->peek();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_PublishFrame);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> src(std::size_t{kWidth} * kHeight * 4, 7);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace
