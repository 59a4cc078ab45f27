// The core libraries at work: AscSort of integers and strings beside
// std::stable_sort on the raw values, Array.Sort with a script comparator
// beside std::stable_sort and Lua's table.sort, and 10^6 HashMap inserts and
// lookups from a script beside the same in Lua 5.4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <string_view>

#include "bench/vm_bench.h"
#include "libs/core/core_lib.h"
#include "testing/assembler.h"
#include "vm/heap.h"

namespace {

using namespace testing_support;

struct ArrayBench {
  std::unique_ptr<vm::Vm> machine;
  RecordingHost host;
  vm::HllLibrary lib = libs::core_lib::register_array_library();
  int32_t slot = -1;
  std::vector<int32_t> original;

  explicit ArrayBench(bool with_less = false) {
    AinBuilder b(14);
    if (with_less)
      b.function("less").returns(script::AinDataType::Int).arg("x", script::AinDataType::Int)
          .arg("y", script::AinDataType::Int).emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF")
          .emit("PUSHLOCALPAGE").emit("PUSH", 1).emit("REF").emit("LT").emit("RETURN");
    b.function("main").emit("RETURN");
    machine = std::move(*make_vm(b));
  }
  void set(int32_t array_code, std::vector<int32_t> words) {
    original = words;
    auto p = std::make_unique<vm::Page>(vm::page::make_array(array_code, -1, 1, 0, -1));
    p->values = std::move(words);
    slot = vm::heap::alloc_page(machine->heap, std::move(p));
  }
  void reset() { machine->heap.live_page(slot)->values = original; }
  void call(const char* name, std::vector<vm::HllValue> rest = {}) {
    std::vector<vm::HllValue> args{vm::cell::Array{slot}};
    args.insert(args.end(), rest.begin(), rest.end());
    vm::HllContext ctx{*machine, host};
    auto r = (*lib.functions.at(name))(ctx, args);
    if (!r) std::abort();
    vm::heap::unref(machine->heap, slot);  // the reference the sort answered with
  }
};

std::vector<int32_t> random_ints(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = static_cast<int32_t>(rng() % (n / 2 + 1));
  return v;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Times `ours` and `theirs` (each including its own copy of the input) and
// reports the best of each and their ratio.
template <typename Ours, typename Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
  double best = -1, ref = -1;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    const double a = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    theirs();
    const double b = ms_since(t0);
    if (best < 0 || a < best) best = a;
    if (ref < 0 || b < ref) ref = b;
  }
  state.counters["ours_best_ms"] = best;
  state.counters["stable_sort_best_ms"] = ref;
  state.counters["ours_over_stable_sort"] = ref > 0 ? best / ref : 0;
}

void BM_AscSortInts(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ArrayBench a;
  a.set(14, random_ints(n));
  std::vector<int32_t> raw;
  compare(
      state, [&] { a.reset(); a.call("AscSort"); },
      [&] {
        raw = a.original;
        std::stable_sort(raw.begin(), raw.end());
        benchmark::DoNotOptimize(raw.data());
      });
}

void BM_AscSortStrings(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ArrayBench a;
  std::vector<int32_t> slots;
  std::vector<std::string> texts;
  for (int32_t v : random_ints(n)) {
    texts.push_back("key" + std::to_string(v));
    slots.push_back(vm::heap::alloc_string(a.machine->heap, core::VexlonString::from_raw(texts.back())));
  }
  a.set(16, slots);
  std::vector<std::string_view> raw;
  compare(
      state, [&] { a.reset(); a.call("AscSort"); },
      [&] {
        raw.assign(texts.begin(), texts.end());
        std::stable_sort(raw.begin(), raw.end());
        benchmark::DoNotOptimize(raw.data());
      });
}

void BM_SortWithScriptComparator(benchmark::State& state) {
  pin_to_one_cpu();
  const std::size_t n = 10000;
  ArrayBench a(true);
  a.set(14, random_ints(n));
  std::vector<int32_t> raw;
  compare(
      state, [&] { a.reset(); a.call("Sort", {vm::cell::Callback{-1, 0}}); },
      [&] {
        raw = a.original;
        std::stable_sort(raw.begin(), raw.end(), [](int32_t x, int32_t y) { return x < y; });
        benchmark::DoNotOptimize(raw.data());
      });
  const double lua = lua_chunk_best_ms(
      "local t = {} local s = 1 for i = 1, 10000 do s = (s * 1103515245 + 12345) % 2147483648 t[i] = s % 5001 end "
      "table.sort(t, function(a, b) return a < b end)");
  state.counters["lua_best_ms"] = lua;
  state.counters["ours_over_lua"] = lua > 0 ? state.counters["ours_best_ms"] / lua : 0;
}

void BM_HashMapScript(benchmark::State& state) {
  vm::HllRegistry reg;
  reg.insert(libs::core_lib::register_hashmap_library());
  auto m = load_bytes(assemble(R"(.version 11
.library HashMap
.hll Create Int
.hll Add Bool id:Int key:String value:Int
.hll At Bool id:Int key:String value:RefInt
.function main Int
.local i Int
.local id Int
.local v Int
PUSHLOCALPAGE
PUSH 1
CALLHLL 0 0 -1
ASSIGN
POP
add:
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
I_STRING
PUSHLOCALPAGE
PUSH 0
REF
CALLHLL 0 1 -1
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1000000
LT
IFNZ add
PUSHLOCALPAGE
PUSH 0
PUSH 0
ASSIGN
POP
look:
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
I_STRING
PUSHLOCALPAGE
PUSH 2
CALLHLL 0 2 -1
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1000000
LT
IFNZ look
PUSHLOCALPAGE
PUSH 2
REF
RETURN
.end
.main main
)"),
                      std::move(reg));
  run_vm(state, *m, 999999,
         "local t = {} for i = 0, 999999 do t[tostring(i)] = i end "
         "local v = 0 for i = 0, 999999 do v = t[tostring(i)] end");
}

}  // namespace

BENCHMARK(BM_AscSortInts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AscSortStrings)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortWithScriptComparator)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HashMapScript)->Unit(benchmark::kMillisecond)->Iterations(2);
