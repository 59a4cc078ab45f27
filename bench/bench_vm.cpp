// Script VM benchmarks beside the same algorithms in Lua 5.4: recursive
// fib(30), a 10^8-step counting loop (in plain instructions and in the short
// forms of newer images), 10^6 string appends with %d formatting,
// and 10^6 native library calls. Each benchmark reports the VM's best run
// (vm_best_ms), the best of three lua5.4 runs of the same work in the same
// process run (lua_best_ms) and their ratio (vm_over_lua).
#include <string>

#include "bench/vm_bench.h"

using namespace testing_support;

namespace {

std::unique_ptr<vm::Vm> load(const std::string& text, vm::HllRegistry reg = {}) {
  return load_bytes(assemble(text), std::move(reg));
}

void BM_Fib30(benchmark::State& state) {
  auto m = load(R"(.version 11
.function fib Int
.arg n Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
LT
IFZ rec
PUSHLOCALPAGE
PUSH 0
REF
RETURN
rec:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
CALLFUNC &fib
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
SUB
CALLFUNC &fib
ADD
RETURN
.end
.function main Int
PUSH 30
CALLFUNC &fib
RETURN
.end
.main main
)");
  run_vm(state, *m, 832040, "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end fib(30)");
}

void BM_CountingLoop(benchmark::State& state) {
  auto m = load(R"(.version 11
.function main Int
.local i Int
loop:
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 100000000
LT
IFNZ loop
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.main main
)");
  run_vm(state, *m, 100000000, "local i = 0 while i < 100000000 do i = i + 1 end");
}

// The same loop in the short forms newer images use.
void BM_CountingLoopShortForms(benchmark::State& state) {
  auto m = load(R"(.version 11
.function main Int
.local i Int
loop:
SH_LOCALINC 0
SH_IF_LOC_LT_IMM 0 100000000 loop
SH_LOCALREF 0
RETURN
.end
.main main
)");
  run_vm(state, *m, 100000000, "local i = 0 while i < 100000000 do i = i + 1 end");
}

void BM_FormatAppend(benchmark::State& state) {
  auto m = load(R"(.version 11
.string "%d,"
.function main Int
.local s String
.local i Int
loop:
PUSHLOCALPAGE
PUSH 0
REF
S_PUSH 0
PUSHLOCALPAGE
PUSH 1
REF
S_MOD 10
S_PLUSA
S_POP
PUSHLOCALPAGE
PUSH 1
INC
PUSHLOCALPAGE
PUSH 1
REF
PUSH 1000000
LT
IFNZ loop
PUSHLOCALPAGE
PUSH 0
S_LENGTHBYTE
RETURN
.end
.main main
)");
  run_vm(state, *m, 6888890,
         "local t = {} for i = 0, 999999 do t[#t+1] = string.format(\"%d,\", i) end local s = table.concat(t)");
}

void BM_NativeCalls(benchmark::State& state) {
  vm::HllRegistry reg;
  auto lib = vm::HllLibrary::create("Bench");
  lib.add("Max", vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
            const int32_t a = std::get<vm::cell::Int>(c[0]).value, b = std::get<vm::cell::Int>(c[1]).value;
            return vm::ret::Int{a > b ? a : b};
          }));
  reg.insert(std::move(lib));
  auto m = load(R"(.version 11
.library Bench
.hll Max Int a:Int b:Int
.function main Int
.local i Int
.local x Int
loop:
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
CALLHLL 0 0 -1
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1000000
LT
IFNZ loop
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.main main
)",
                std::move(reg));
  run_vm(state, *m, 1000000, "local m = math.max local x = 0 for i = 0, 999999 do x = m(i, 1) end");
}

}  // namespace

BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CountingLoopShortForms)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FormatAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NativeCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
