// Script VM benchmarks beside the same algorithms in Lua 5.4: recursive
// fib(30), a 10^8-step counting loop (in plain instructions and in the short
// forms of newer images), 10^6 string appends with %d formatting,
// 10^6 native library calls, and ordinary code as a game writes it: a loop
// summing i % 7 by compound assignment, a float loop (numerical integration),
// nested loops over a 2-D array, struct member updates, method calls, calls
// through a function value, a delegate call loop and a tree of structs built
// and walked by methods, and an array of strings built, joined and compared.
// Each benchmark reports the VM's best run
// (vm_best_ms), the best of three lua5.4 runs of the same work in the same
// process run (lua_best_ms) and their ratio (vm_over_lua).
#include <string>

#include "bench/bench_support.h"
#include "testing/sample_programs.h"

using namespace bench_support;
using namespace testing_support;
using script::AinDataType;

namespace {

void BM_Fib30(benchmark::State& state) {
  auto m = load_script(testing_support::fib_program(30));
  run_vm(state, *m, 832040, "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end fib(30)");
}

void BM_CountingLoop(benchmark::State& state) {
  auto m = load_script(counting_loop(11, "", "", "", "", 100000000));
  run_vm(state, *m, 100000000, "local i = 0 while i < 100000000 do i = i + 1 end");
}

// The same loop in the short forms newer images use.
void BM_CountingLoopShortForms(benchmark::State& state) {
  auto m = load_script(R"(.version 11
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
  auto m = load_script(fmt::format(R"(.version 11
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
{}PUSHLOCALPAGE
PUSH 0
S_LENGTHBYTE
RETURN
.end
.main main
)",
                                   count_step(1, 1000000)));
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
  auto m =
      load_script(counting_loop(11, ".library Bench\n.hll Max Int a:Int b:Int", ".local x Int", "", R"(PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
CALLHLL 0 0 -1
ASSIGN
POP)",
                                1000000),
                  std::move(reg));
  run_vm(state, *m, 1000000, "local m = math.max local x = 0 for i = 0, 999999 do x = m(i, 1) end");
}


// s += i % 7 for 10^7 values of i: MOD, PLUSA, POP and INC on local references.
void BM_ModuloSumLoop(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.function main Int
.local i Int
.local s Int
loop:
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 0
REF
PUSH 7
MOD
PLUSA
POP
{}PUSHLOCALPAGE
PUSH 1
REF
RETURN
.end
.main main
)",
                                   count_step(0, 10000000)));
  run_vm(state, *m, 29999994, "local s = 0 for i = 0, 9999999 do s = s + i % 7 end");
}

// The midpoint sum of 4 / (1 + x^2) over [0, 1] in 10^6 steps (10^6 times the
// integral, pi).
void BM_FloatLoop(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.function main Int
.local i Int
.local s Float
.local x Float
loop:
PUSHLOCALPAGE
PUSH 2
PUSHLOCALPAGE
PUSH 0
REF
ITOF
F_PUSH 0.5
F_ADD
F_PUSH 0.000001
F_MUL
F_ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
F_PUSH 4.0
F_PUSH 1.0
PUSHLOCALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 2
REF
F_MUL
F_ADD
F_DIV
F_PLUSA
POP
{}PUSHLOCALPAGE
PUSH 1
REF
FTOI
RETURN
.end
.main main
)",
                                   count_step(0, 1000000)));
  // The same sums in single precision, in the same order.
  float s = 0.0f;
  for (int i = 0; i < 1000000; ++i) {
    const float x = (static_cast<float>(i) + 0.5f) * 0.000001f;
    s = s + 4.0f / (1.0f + x * x);
  }
  run_vm(state, *m, static_cast<int32_t>(s),
         "local s, dx = 0.0, 0.000001 for i = 0, 999999 do local x = (i + 0.5) * dx s = s + 4 / (1 + x * x) end");
}

// a[i][j] = i + j over a 1000 x 1000 array, then the sum of every element.
void BM_Array2DLoops(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.function main Int
.local a ArrayInt/2
.local i Int
.local j Int
.local s Int
PUSHLOCALPAGE
PUSH 0
PUSH 1000
PUSH 1000
PUSH 2
A_ALLOC
PUSH 0
fill_rows:
PUSHLOCALPAGE
PUSH 2
PUSH 0
ASSIGN
POP
fill:
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
REF
PUSHLOCALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 2
REF
ADD
ASSIGN
POP
{}{}PUSHLOCALPAGE
PUSH 1
PUSH 0
ASSIGN
POP
sum_rows:
PUSHLOCALPAGE
PUSH 2
PUSH 0
ASSIGN
POP
sum:
PUSHLOCALPAGE
PUSH 3
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
REF
PUSHLOCALPAGE
PUSH 2
REF
REF
PLUSA
POP
{}{}PUSHLOCALPAGE
PUSH 3
REF
RETURN
.end
.main main
)",
                                   count_step(2, 1000, "fill"), count_step(1, 1000, "fill_rows"),
                                   count_step(2, 1000, "sum"), count_step(1, 1000, "sum_rows")));
  run_vm(state, *m, 999000000,
         "local a = {} for i = 0, 999 do local r = {} a[i] = r for j = 0, 999 do r[j] = i + j end end "
         "local s = 0 for i = 0, 999 do local r = a[i] for j = 0, 999 do s = s + r[j] end end");
}

// p.x += i % 3 and p.y += 1 on one struct, 10^6 times.
void BM_StructMemberUpdates(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.struct P
.member x Int
.member y Int
.function main Int
.local p Struct:0
.local i Int
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
loop:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 0
PUSHLOCALPAGE
PUSH 1
REF
PUSH 3
MOD
PLUSA
POP
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
INC
{}PUSHLOCALPAGE
PUSH 0
REF
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
REF
ADD
RETURN
.end
.main main
)",
                                   count_step(1, 1000000)));
  run_vm(state, *m, 999999 + 1000000,
         "local p = {x = 0, y = 0} for i = 0, 999999 do p.x = p.x + i % 3 p.y = p.y + 1 end local r = p.x + p.y");
}

// c.add(1) 10^6 times, where add adds to a member and answers it.
void BM_MethodCalls(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.struct C
.member v Int
.function C@add Int
.arg a Int
PUSHSTRUCTPAGE
PUSH 0
PUSHLOCALPAGE
PUSH 0
REF
PLUSA
RETURN
.end
.function main Int
.local c Struct:0
.local i Int
.local r Int
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
loop:
PUSHLOCALPAGE
PUSH 2
PUSHLOCALPAGE
PUSH 0
REF
PUSH &C@add
PUSH 1
CALLMETHOD 1
ASSIGN
POP
{}PUSHLOCALPAGE
PUSH 2
REF
RETURN
.end
.main main
)",
                                   count_step(1, 1000000)));
  run_vm(state, *m, 1000000,
         "local C = {} C.__index = C function C:add(a) self.v = self.v + a return self.v end "
         "local c = setmetatable({v = 0}, C) local r = 0 for i = 0, 999999 do r = c:add(1) end");
}

// x = f(x) 10^6 times through a function value.
void BM_FunctionValueCalls(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.function inc Int
.arg a Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
ADD
RETURN
.end
.function main Int
.local f Int
.local x Int
.local i Int
PUSHLOCALPAGE
PUSH 0
PUSH &inc
ASSIGN
POP
loop:
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSH 0
CALLFUNC2
ASSIGN
POP
{}PUSHLOCALPAGE
PUSH 1
REF
RETURN
.end
.main main
)",
                                   count_step(2, 1000000)));
  run_vm(state, *m, 1000000,
         "local f = function(a) return a + 1 end local x = 0 for i = 0, 999999 do x = f(x) end");
}

// 10^6 calls of a one-method delegate through its call loop.
void BM_DelegateCallLoop(benchmark::State& state) {
  AinBuilder b(11);
  b.function("NULL").end();
  b.structure("S").member("v", AinDataType::Int);
  b.global("o", type(AinDataType::Struct, 0));
  b.global("d", type(AinDataType::Delegate, 0));
  const int32_t dtype = b.delegate("D", type(AinDataType::Int), {{"a", type(AinDataType::Int)}});
  auto g = b.function("S@inc").returns(AinDataType::Int).arg("a", AinDataType::Int);
  g.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 1).emit("ADD").emit("RETURN");
  const int32_t inc = g.index();
  auto m = b.function("main").returns(AinDataType::Int).local("x", AinDataType::Int).local("i", AinDataType::Int);
  m.emit("PUSHGLOBALPAGE").emit("PUSH", 1).emit("DG_NEW").emit("ASSIGN").emit("POP");
  m.emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("NEW", 0, -1).emit("ASSIGN").emit("POP");
  m.emit("PUSHGLOBALPAGE").emit("PUSH", 1).emit("REF").emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("REF");
  m.emit("PUSH", inc).emit("DG_ADD");
  m.label("loop");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0);
  m.emit("PUSHGLOBALPAGE").emit("PUSH", 1).emit("REF");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("DG_CALLBEGIN", dtype);
  m.label("call");
  m.emit("DG_CALL", dtype, testing_support::label("done")).jump("JUMP", "call");
  m.label("done");
  m.emit("ASSIGN").emit("POP");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 1).emit("INC");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 1).emit("REF").emit("PUSH", 1000000).emit("LT").jump("IFNZ", "loop");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
  b.set_main("main");
  auto machine = load_bytes(b.build());
  run_vm(state, *machine, 1000000,
         "local d = {function(a) return a + 1 end} local x = 0 "
         "for i = 0, 999999 do for k = 1, #d do x = d[k](x) end end");
}

// A binary tree of depth 18 built by a method that gives each node two new
// children, then summed four times by a recursive method: 2^19 - 1 nodes
// holding references to their children.
void BM_StructTree(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.struct N
.member v Int
.member l RefStruct:0
.member r RefStruct:0
.function N@grow Void
.arg d Int
PUSHSTRUCTPAGE
PUSH 0
PUSHLOCALPAGE
PUSH 0
REF
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
IFZ leaf
PUSHSTRUCTPAGE
PUSH 1
NEW 0 -1
ASSIGN
PUSH &N@grow
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
CALLMETHOD 1
PUSHSTRUCTPAGE
PUSH 2
NEW 0 -1
ASSIGN
PUSH &N@grow
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
CALLMETHOD 1
leaf:
RETURN
.end
.function N@sum Int
PUSHSTRUCTPAGE
PUSH 0
REF
PUSHSTRUCTPAGE
PUSH 1
REF
PUSH -1
EQUALE
IFNZ done
PUSHSTRUCTPAGE
PUSH 1
REF
PUSH &N@sum
CALLMETHOD 0
ADD
PUSHSTRUCTPAGE
PUSH 2
REF
PUSH &N@sum
CALLMETHOD 0
ADD
done:
RETURN
.end
.function main Int
.local root Struct:0
.local i Int
.local s Int
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
PUSH &N@grow
PUSH 18
CALLMETHOD 1
loop:
PUSHLOCALPAGE
PUSH 2
PUSHLOCALPAGE
PUSH 0
REF
PUSH &N@sum
CALLMETHOD 0
PLUSA
POP
{}PUSHLOCALPAGE
PUSH 2
REF
RETURN
.end
.main main
)",
                                   count_step(1, 4)));
  // Each level k below the root holds 2^k nodes whose value is 18 - k.
  int32_t sum = 0;
  for (int32_t k = 0; k <= 18; ++k) sum += (int32_t{1} << k) * (18 - k);
  run_vm(state, *m, 4 * sum,
         "local N = {} N.__index = N "
         "function N:grow(d) self.v = d if d ~= 0 then "
         "self.l = setmetatable({v = 0}, N) self.l:grow(d - 1) "
         "self.r = setmetatable({v = 0}, N) self.r:grow(d - 1) end end "
         "function N:sum() local s = self.v if self.l == nil then return s end "
         "return s + self.l:sum() + self.r:sum() end "
         "local root = setmetatable({v = 0}, N) root:grow(18) "
         "local s = 0 for i = 1, 4 do s = s + root:sum() end");
}

// Ordinary string and array code: 10^5 strings "item" .. i built with
// I_STRING and S_ADD into an array by A_PUSHBACK, then walked: each element
// copied out with S_REF, joined with a comma by S_ADD and S_PLUSA, and
// compared with S_LT. The result is the joined length plus the count of
// elements below "item5".
void BM_StringArrayBuild(benchmark::State& state) {
  auto m = load_script(fmt::format(R"(.version 11
.string "item"
.string ","
.string "item5"
.function main Int
.local a ArrayString
.local i Int
.local s String
.local n Int
build:
PUSHLOCALPAGE
PUSH 0
S_PUSH 0
PUSHLOCALPAGE
PUSH 1
REF
I_STRING
S_ADD
A_PUSHBACK
{}PUSHLOCALPAGE
PUSH 1
PUSH 0
ASSIGN
POP
walk:
PUSHLOCALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
S_REF
S_PUSH 1
S_ADD
S_PLUSA
S_POP
PUSHLOCALPAGE
PUSH 3
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
S_REF
S_PUSH 2
S_LT
PLUSA
POP
{}PUSHLOCALPAGE
PUSH 2
S_LENGTHBYTE
PUSHLOCALPAGE
PUSH 3
REF
ADD
RETURN
.end
.main main
)",
                                   count_step(1, 100000, "build"), count_step(1, 100000, "walk")));
  run_vm(state, *m, 1033335,
         "local t = {} for i = 0, 99999 do t[#t+1] = \"item\" .. i end "
         "local parts = {} local n = 0 "
         "for i = 1, #t do parts[#parts+1] = t[i] .. \",\" if t[i] < \"item5\" then n = n + 1 end end "
         "local s = table.concat(parts) local r = #s + n");
}

}  // namespace

BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CountingLoopShortForms)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FormatAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NativeCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModuloSumLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloatLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Array2DLoops)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StructMemberUpdates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FunctionValueCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DelegateCallLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StructTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StringArrayBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
