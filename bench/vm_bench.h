// Shared by the VM benchmarks: loading a machine from script image bytes and
// timing its runs beside the same work in Lua 5.4.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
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

// Runs the game once per benchmark iteration, expecting `expect` as its exit
// value, and reports the VM's best run (vm_best_ms), the best of three lua5.4
// runs of the chunk (lua_best_ms) and their ratio (vm_over_lua). Both run on
// the same core.
inline void run_vm(benchmark::State& state, vm::Vm& machine, int32_t expect, const std::string& lua_chunk) {
  pin_to_one_cpu();
  RecordingHost host;
  double best = -1;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = vm::run_until_exit(machine, host);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
