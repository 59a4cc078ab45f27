// One call through the 3-D libraries' plugin call pattern beside a core
// library call of as many arguments in the same machine: SetInstancePos
// (plugin, instance, three floats) and GetInstancePos (three by-reference
// outputs) against Array.Copy of one element (five arguments).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>

#include "hll/state.h"
#include "libs/core/core_lib.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"
#include "script/ain_type.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace {

using namespace vm;

// Members initialise in declaration order, so state must stay above crestor, which is built from
// it.
struct Machine {
  std::unique_ptr<Vm> machine;
  testing_support::RecordingHost host;
  hll::StateHandle state = testing_support::headless_shared(64, 48);
  std::vector<HllLibrary> crestor = libs::crestor::build_crestor_libraries(state);
  HllLibrary array = libs::core_lib::register_array_library();

  Machine() {
    machine = std::move(*testing_support::make_empty_vm(14));
    // Fills plugin slot 0 and its instance slot 0. The Pos benchmarks pass 0 and 0 as their first
    // two arguments, so both must exist before a call.
    state->with([](hll::HllState& hs) {
      auto p = std::make_shared<scene3d::crestor::LockedPlugin>();
      p->plugin = scene3d::crestor::new_plugin(1, nullptr);
      scene3d::crestor::init_instance_slot(p->plugin, 0);
      hs.crestor_host.slots[0] = std::move(p);
    });
  }
  const HllFunction& orvick(const char* name) { return crestor[2].functions.at(name); }
  // Returns the heap slot of a new one-dimensional int array holding the given values. The slot
  // number, not the page, is what goes into a call's arguments.
  int32_t int_array(std::vector<int32_t> values) {
    auto page = machine->heap.new_page_record();
    *page = vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayInt), 0, 1, 0,
                                 script::ain::code_of(script::AinDataType::Int));
    // Must follow the assignment of the whole page above, which would otherwise overwrite these
    // values.
    page->values = std::move(values);
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
};

void call(Machine& m, const HllFunction& fn, std::vector<HllValue>& args) {
  HllContext ctx{*m.machine, m.host};
  auto r = (*fn)(ctx, args);
  // A failed call ends the run, so the time of an error path is never reported as a result.
  if (!r) std::abort();
  benchmark::DoNotOptimize(r);
}

void BM_SetInstancePos(benchmark::State& state) {
  Machine m;
  // Looked up once outside the loop, so finding the function by name is not timed.
  const HllFunction& fn = m.orvick("SetInstancePos");
  std::vector<HllValue> args{cell::Int{0}, cell::Int{0}, cell::Float{1}, cell::Float{2}, cell::Float{3}};
  for (auto _ : state) call(m, fn, args);
}
BENCHMARK(BM_SetInstancePos);

void BM_GetInstancePos(benchmark::State& state) {
  Machine m;
  const HllFunction& fn = m.orvick("GetInstancePos");
  std::vector<HllValue> args{cell::Int{0}, cell::Int{0}, cell::RefFloat{-1, 0, 0}, cell::RefFloat{-1, 0, 0},
                             cell::RefFloat{-1, 0, 0}};
  for (auto _ : state) call(m, fn, args);
}
BENCHMARK(BM_GetInstancePos);

// The outside point: a core library call of five arguments.
void BM_ArrayCopyOfOne(benchmark::State& state) {
  Machine m;
  const HllFunction& fn = m.array.functions.at("Copy");
  // Both arrays are allocated before the loop and reused, so each round times the copy without an
  // allocation.
  const int32_t dst = m.int_array({0, 0}), src = m.int_array({7, 8});
  // Copies one element, the 7 at src index 0, to dst index 1. With two elements in each array,
  // index 1 plus a count of 1 just fits.
  std::vector<HllValue> args{cell::Array{dst}, cell::Int{1}, cell::Array{src}, cell::Int{0}, cell::Int{1}};
  for (auto _ : state) call(m, fn, args);
}
BENCHMARK(BM_ArrayCopyOfOne);

}  // namespace
