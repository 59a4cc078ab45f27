// vmArray beside plain loops over a std::vector<int32_t> doing the same work
// (the floor): AddNum, AddArray, EnumRangeNum and GrepLowOrder over 10^6
// elements, and PaintRect on 512 x 512 beside a plain breadth-first fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "libs/legacy/legacy_lib.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace {

constexpr int32_t kLength = 1000000;
constexpr int32_t kSide = 512;

struct ArrayRun {
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  vm::HllLibrary lib = libs::legacy::build_vm_array_library();

  ArrayRun() { machine = std::move(*testing_support::make_empty_vm(14)); }
  int32_t ints(std::vector<int32_t> v) {
    auto p = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
    p->values = std::move(v);
    return vm::heap::alloc_page(machine->heap, std::move(p));
  }
  std::vector<int32_t>& words(int32_t slot) { return machine->heap.live_page(slot)->values; }
  void call(const char* name, std::vector<vm::HllValue> args) {
    auto r = testing_support::call_library(*machine, host, lib, name, args);
    benchmark::DoNotOptimize(r);
  }
};

std::vector<int32_t> pattern(int32_t n) {
  std::vector<int32_t> v(static_cast<std::size_t>(n));
  uint32_t x = 1;
  for (auto& e : v) {
    x = x * 1103515245u + 12345u;
    e = static_cast<int32_t>(x >> 8) % 1000;
  }
  return v;
}

vm::cell::Int I(int32_t v) { return vm::cell::Int{v}; }

int32_t clamp_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void BM_AddNum(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength));
  for (auto _ : state) r.call("AddNum", {vm::cell::Array{a}, I(0), I(1)});
}
void BM_AddNumFloor(benchmark::State& state) {
  std::vector<int32_t> v = pattern(kLength);
  for (auto _ : state) {
    for (auto& e : v) e = clamp_add(e, 1);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_AddArray(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength)), b = r.ints(pattern(kLength));
  for (auto _ : state) r.call("AddArray", {vm::cell::Array{a}, I(0), vm::cell::Array{b}});
}
void BM_AddArrayFloor(benchmark::State& state) {
  std::vector<int32_t> v = pattern(kLength);
  const std::vector<int32_t> w = pattern(kLength);
  for (auto _ : state) {
    const std::vector<int32_t> snapshot = w;  // the source is read as it stood
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = clamp_add(v[i], snapshot[i]);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_EnumRangeNum(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength));
  for (auto _ : state) r.call("EnumRangeNum", {vm::cell::Array{a}, I(0), I(100), I(500)});
}
void BM_EnumRangeNumFloor(benchmark::State& state) {
  const std::vector<int32_t> v = pattern(kLength);
  for (auto _ : state) {
    int32_t n = 0;
    for (const int32_t e : v) n += (100 <= e && e <= 500) ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
}

void BM_GrepLowOrder(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength)), flags = r.ints(std::vector<int32_t>(kLength, 0));
  for (auto _ : state)
    r.call("GrepLowOrder", {vm::cell::Array{a}, I(0), vm::cell::Array{flags}, vm::cell::RefInt{0, 0, 0}});
}
void BM_GrepLowOrderFloor(benchmark::State& state) {
  const std::vector<int32_t> v = pattern(kLength);
  std::vector<int32_t> flags(kLength, 0);
  for (auto _ : state) {
    const std::vector<int32_t> values = v;  // the values are read from a copy
    std::size_t best = values.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (flags[i] != 0) continue;
      if (best == values.size() || values[i] < values[best]) best = i;
    }
    if (best < flags.size()) flags[best] = 1;
    benchmark::DoNotOptimize(best);
  }
}

std::vector<int32_t> maze() {
  std::vector<int32_t> g(static_cast<std::size_t>(kSide) * kSide, 0);
  // Walls on every fourth row with a gap that moves, so the fill winds.
  for (int32_t y = 3; y < kSide; y += 4)
    for (int32_t x = 0; x < kSide; ++x)
      if ((x + y * 7) % 64 != 0) g[static_cast<std::size_t>(y * kSide + x)] = -1;
  return g;
}

void BM_PaintRect(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(maze());
  for (auto _ : state) r.call("PaintRect", {vm::cell::Array{a}, I(kSide), I(kSide), I(0), I(0), I(1 << 30)});
}
void BM_PaintRectFloor(benchmark::State& state) {
  const std::vector<int32_t> start = maze();
  std::vector<int32_t> g;
  for (auto _ : state) {
    g = start;
    for (auto& c : g) c = c >= 0 ? -1 : -2;
    std::deque<int32_t> queue{0};
    g[0] = 0;
    while (!queue.empty()) {
      const int32_t i = queue.front();
      queue.pop_front();
      const int32_t x = i % kSide, y = i / kSide;
      const int32_t next[4] = {y > 0 ? i - kSide : -1, y < kSide - 1 ? i + kSide : -1, x > 0 ? i - 1 : -1,
                               x < kSide - 1 ? i + 1 : -1};
      for (const int32_t n : next)
        if (n >= 0 && g[static_cast<std::size_t>(n)] == -1) {
          g[static_cast<std::size_t>(n)] = g[static_cast<std::size_t>(i)] + 1;
          queue.push_back(n);
        }
    }
    benchmark::DoNotOptimize(g.data());
  }
}

}  // namespace

BENCHMARK(BM_AddNum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddNumFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddArrayFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumRangeNum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumRangeNumFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrepLowOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrepLowOrderFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRectFloor)->Unit(benchmark::kMicrosecond);
