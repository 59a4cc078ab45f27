// Debugger benchmarks: recursive fib(30) on a machine without the debugger and
// with it attached and no breakpoints (the run loop's only cost is the
// breakpoint flag it already tests), each beside the same work in Lua 5.4, and
// the three side by side with the debugger switched off in between; and
// a Scheme loop of 10^6 iterations in the debugger's evaluator beside the same
// loop in guile (scheme_best_ms, guile_best_ms, scheme_over_guile).
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "debugger/debugger.h"
#include "testing/sample_programs.h"

using namespace bench_support;
using namespace testing_support;

namespace {

const std::string kFib = fib_program(30);

constexpr const char* kFibLua =
    "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end fib(30)";

void BM_Fib30_DebuggerOff(benchmark::State& state) {
  auto m = load_bytes(assemble(kFib));
  run_vm(state, *m, 832040, kFibLua);
}

void BM_Fib30_DebuggerOn(benchmark::State& state) {
  auto m = load_bytes(assemble(kFib));
  debugger::SessionOptions o;
  o.read_startup_file = false;
  auto session = debugger::attach(*m, std::move(o));
  run_vm(state, *m, 832040, kFibLua);
}

// The three machines side by side, one run of each per iteration so that a
// busy machine slows them alike: without a debugger (the plain VM, as the VM
// benchmark runs it), with a debugger attached and switched off again (as a
// machine whose debugger flags are clear), and with the debugger on and no
// breakpoints. Reports each one's best CPU time and the two ratios to the
// plain VM (off_over_plain, on_over_plain).
void BM_Fib30_DebuggerCost(benchmark::State& state) {
  pin_to_one_cpu();
  auto plain = load_bytes(assemble(kFib));
  auto off = load_bytes(assemble(kFib));
  auto on = load_bytes(assemble(kFib));
  debugger::SessionOptions o;
  o.read_startup_file = false;
  auto off_session = debugger::attach(*off, o);
  off->debugger.enabled = false;
  auto on_session = debugger::attach(*on, o);
  RecordingHost host;
  double best[3] = {-1, -1, -1};
  vm::Vm* machines[3] = {plain.get(), off.get(), on.get()};
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const double t0 = thread_cpu_ms();
      auto r = vm::run_until_exit(*machines[k], host);
      const double ms = thread_cpu_ms() - t0;
      if (!r || *r != 832040) {
        state.SkipWithError("wrong result");
        return;
      }
      if (best[k] < 0 || ms < best[k]) best[k] = ms;
    }
  }
  state.counters["plain_best_ms"] = best[0];
  state.counters["off_best_ms"] = best[1];
  state.counters["on_best_ms"] = best[2];
  state.counters["off_over_plain"] = best[1] / best[0];
  state.counters["on_over_plain"] = best[2] / best[0];
}

constexpr const char* kLoop = "(let loop ((i 0)) (if (< i 1000000) (loop (+ i 1)) i))";

// guile's own CPU clock around the loop, in milliseconds; -1 without guile.
double guile_loop_ms() {
  const std::string cmd = std::string("guile --no-auto-compile -q -c '(let ((t0 (get-internal-run-time))) ") + kLoop +
                          " (display (exact->inexact (/ (* 1000 (- (get-internal-run-time) t0)) "
                          "internal-time-units-per-second))))' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 128> buf{};
  const std::size_t n = std::fread(buf.data(), 1, buf.size() - 1, p);
  pclose(p);
  if (n == 0) return -1;
  return std::atof(buf.data());
}

void BM_SchemeLoop1e6(benchmark::State& state) {
  pin_to_one_cpu();
  auto env = debugger::scm::global_env(false);
  double best = -1;
  for (auto _ : state) {
    debugger::scm::ScmContext ctx;
    // CPU time on both sides, so other processes on a busy machine count for neither.
    const double t0 = thread_cpu_ms();
    auto r = debugger::scm::eval_source(ctx, env->root.frame(), kLoop);
    const double ms = thread_cpu_ms() - t0;
    if (!r || debugger::scm::format_value(*r, false) != "1000000") {
      state.SkipWithError("wrong result");
      return;
    }
    if (best < 0 || ms < best) best = ms;
  }
  double guile = -1;
  for (int i = 0; i < 3; ++i) {
    const double g = guile_loop_ms();
    if (g >= 0 && (guile < 0 || g < guile)) guile = g;
  }
  state.counters["scheme_best_ms"] = best;
  state.counters["guile_best_ms"] = guile;
  state.counters["scheme_over_guile"] = guile > 0 ? best / guile : 0;
}

}  // namespace

BENCHMARK(BM_Fib30_DebuggerOff)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fib30_DebuggerOn)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fib30_DebuggerCost)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SchemeLoop1e6)->Unit(benchmark::kMillisecond)->Iterations(3);
