// Shared by the VM benchmarks: loading a machine from script image bytes and
// timing its runs beside the same work in Lua 5.4.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "testing/lua_timer.h"
#include "testing/vm_harness.h"

namespace testing_support {

// A machine over the image bytes; aborts the benchmark program when they are
// not there (an assembly error) or do not load.
inline std::unique_ptr<vm::Vm> load_bytes(std::expected<std::vector<uint8_t>, std::string> bytes,
                                          vm::HllRegistry reg = {}) {
  if (!bytes) {
    std::fprintf(stderr, "assembly failed: %s\n", bytes.error().c_str());
    std::abort();
  }
  auto image = script::Ain::create(*bytes);
  if (!image) std::abort();
  auto machine = vm::Vm::create(std::move(*image), {}, std::move(reg));
  if (!machine) std::abort();
  return std::move(*machine);
}

// The CPU time this thread has used, in milliseconds. Lua reports its own
// CPU time (os.clock), so the VM is timed the same way: on a shared machine
// the time other processes take from the core counts for neither.
inline double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The best CPU time of `runs` runs of the game, each expected to exit with
// `expect`; -1, with the benchmark skipped, when one does not.
inline double best_run_ms(benchmark::State& state, vm::Vm& machine, int32_t expect, int runs = 5) {
  RecordingHost host;
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(machine, host);
    const double ms = thread_cpu_ms() - t0;
    if (!r || *r != expect) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return -1;
    }
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

// Runs the game once per benchmark iteration, expecting `expect` as its exit
// value, and reports the VM's best run in CPU time (vm_best_ms), the best of
// three lua5.4 runs of the chunk (lua_best_ms) and their ratio (vm_over_lua).
// Both run on the same core.
inline void run_vm(benchmark::State& state, vm::Vm& machine, int32_t expect, const std::string& lua_chunk) {
  pin_to_one_cpu();
  RecordingHost host;
  double best = -1;
  for (auto _ : state) {
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(machine, host);
    const double ms = thread_cpu_ms() - t0;
    if (best < 0 || ms < best) best = ms;
    if (!r || *r != expect) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return;
    }
  }
  const double lua = lua_chunk_best_ms(lua_chunk);
  state.counters["vm_best_ms"] = best;
  state.counters["lua_best_ms"] = lua;
  state.counters["vm_over_lua"] = lua > 0 ? best / lua : 0;
}

}  // namespace testing_support
