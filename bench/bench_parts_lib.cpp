// The PartsEngine call cost: a script loop of 10^5 SetPos calls against the
// same loop calling a trivial native function, both timed in one run and
// reported as a ratio per call.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "bench/vm_bench.h"
#include "libs/parts/parts_lib.h"

namespace {

using namespace testing_support;

constexpr int32_t kCalls = 100000;

// A loop of kCalls calls of library function 0 with (1, x, x), x the loop
// counter when `moving`, else 0.
std::string loop_program(std::string_view library, std::string_view decl, bool moving) {
  const std::string x = moving ? "PUSHLOCALPAGE\nPUSH 0\nREF\n" : "PUSH 0\n";
  return fmt::format(R"(.version 11
.library {}
{}
.function main Int
.local i Int
loop:
PUSH 1
{}{}CALLHLL 0 0 -1
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH {}
LT
IFNZ loop
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.main main
)",
                     library, decl, x, x, kCalls);
}

std::unique_ptr<vm::Vm> load(const std::string& text, vm::HllRegistry reg) {
  return load_bytes(assemble(text), std::move(reg));
}

double best_ms(benchmark::State& state, vm::Vm& machine) {
  RecordingHost host;
  double best = -1;
  for (int i = 0; i < 5; ++i) {
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(machine, host);
    const double ms = thread_cpu_ms() - t0;
    if (!r || *r != kCalls) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return -1;
    }
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void BM_SetPosAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  const bool moving = state.range(0) != 0;
  auto hll = hll::state::new_headless_shared(640, 480);
  vm::HllRegistry parts_reg;
  parts_reg.insert(libs::parts_lib::register_parts_engine(hll));
  auto parts_vm =
      load(loop_program("PartsEngine", ".hll SetPos Void part:Int x:Int y:Int", moving), std::move(parts_reg));

  vm::HllRegistry trivial_reg;
  auto lib = vm::HllLibrary::create("Bench");
  lib.add("Three", vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            return vm::ret::Void{};
          }));
  trivial_reg.insert(std::move(lib));
  auto trivial_vm = load(loop_program("Bench", ".hll Three Void a:Int b:Int c:Int", moving), std::move(trivial_reg));

  double parts = 0, trivial = 0;
  for (auto _ : state) {
    parts = best_ms(state, *parts_vm);
    trivial = best_ms(state, *trivial_vm);
    if (parts < 0 || trivial < 0) return;
  }
  state.counters["setpos_ns_per_call"] = parts * 1e6 / kCalls;
  state.counters["trivial_ns_per_call"] = trivial * 1e6 / kCalls;
  state.counters["ratio"] = trivial > 0 ? parts / trivial : 0;
}

}  // namespace

BENCHMARK(BM_SetPosAgainstTrivialCall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
