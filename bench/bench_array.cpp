// Array and struct benchmarks beside the same algorithms in Lua 5.4: 10^6
// push-backs of ints, a sort of 10^5 ints, a sort of 10^4 ints with a script
// comparison function, and 10^6 struct objects created and released with a
// destructor. Each reports the VM's best run (vm_best_ms), the best of three
// lua5.4 runs of the same work in this run (lua_best_ms) and their ratio
// (vm_over_lua).
#include <string>

#include <fmt/format.h>

#include "bench/bench_support.h"

using script::AinDataType;
using namespace bench_support;
using namespace testing_support;

namespace {

// Pushes n pseudo-random ints (x = x * 1103515245 + 12345, kept to 31 bits)
// onto global array 0, with local 0 the counter and local 1 the generator.
std::string fill(int n) {
  return fmt::format(R"(
PUSHGLOBALPAGE
PUSH 0
A_FREE
fill:
PUSHLOCALPAGE
PUSH 0
REF
PUSH {}
LT
IFZ filled
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 1
REF
PUSH 1103515245
MUL
PUSH 12345
ADD
PUSH 2147483647
AND
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
PUSHLOCALPAGE
PUSH 1
REF
A_PUSHBACK
PUSHLOCALPAGE
PUSH 0
INC
JUMP fill
filled:
)",
                     n);
}

const char* kLuaFill = "local a={} local x=0 for i=1,N do x=(x*1103515245+12345)&2147483647 a[#a+1]=x end ";

std::string lua_with(int n, const std::string& rest) {
  std::string s = kLuaFill;
  s.replace(s.find("N"), 1, std::to_string(n));
  return s + rest;
}

void BM_PushBack1e6(benchmark::State& state) {
  auto m = load_bytes(assemble(".version 11\n.global a ArrayInt\n.function main Int\n.local i Int\n.local x Int\n" +
                               fill(1000000) + "A_NUMOF_GLOB_1 0\nRETURN\n.end\n.main main\n"));
  run_vm(state, *m, 1000000, lua_with(1000000, "assert(#a==1000000)"));
}

void BM_Sort1e5(benchmark::State& state) {
  auto m = load_bytes(assemble(".version 11\n.global a ArrayInt\n.function main Int\n.local i Int\n.local x Int\n" +
                               fill(100000) +
                               "PUSHGLOBALPAGE\nPUSH 0\nPUSH 0\nA_SORT\nA_NUMOF_GLOB_1 0\nRETURN\n.end\n"
                               ".main main\n"));
  run_vm(state, *m, 100000, lua_with(100000, "table.sort(a)"));
}

void BM_SortWithComparator1e4(benchmark::State& state) {
  auto m = load_bytes(assemble(
      ".version 11\n.global a ArrayInt\n.function NULL\nRETURN\n.end\n"
      ".function cmp Int\n.arg l Int\n.arg r Int\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF\nSUB\n"
      "RETURN\n.end\n"
      ".function main Int\n.local i Int\n.local x Int\n" +
      fill(10000) + "PUSHGLOBALPAGE\nPUSH 0\nPUSH &cmp\nA_SORT\nA_NUMOF_GLOB_1 0\nRETURN\n.end\n.main main\n"));
  run_vm(state, *m, 10000, lua_with(10000, "table.sort(a, function(l, r) return l - r < 0 end)"));
}

void BM_StructCreateRelease1e6(benchmark::State& state) {
  AinBuilder b(11);
  b.function("NULL").end();
  b.structure("S").member("v", AinDataType::Int).destructor("S@1");
  const int32_t count = b.global("count", type(AinDataType::Int));
  auto d = b.function("S@1");
  d.emit("PUSHGLOBALPAGE").emit("PUSH", count).emit("INC").emit("RETURN");
  auto m = b.function("main").returns(AinDataType::Int).local("i", AinDataType::Int);
  m.emit("PUSHGLOBALPAGE").emit("PUSH", count).emit("PUSH", 0).emit("ASSIGN").emit("POP");
  m.label("loop");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 1000000).emit("LT").jump("IFZ", "done");
  m.emit("NEW", 0, -1).emit("DELETE");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("INC").jump("JUMP", "loop");
  m.label("done");
  m.emit("PUSHGLOBALPAGE").emit("PUSH", count).emit("REF").emit("RETURN");
  b.set_main("main");
  auto machine = load_bytes(b.build());
  run_vm(state, *machine, 1000000,
         "local n=0 local mt={__gc=function() n=n+1 end} for i=1,1000000 do local o=setmetatable({v=0},mt) o=nil end "
         "collectgarbage() assert(n==1000000)");
}

}  // namespace

BENCHMARK(BM_PushBack1e6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sort1e5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortWithComparator1e4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StructCreateRelease1e6)->Unit(benchmark::kMillisecond)->Iterations(3);
