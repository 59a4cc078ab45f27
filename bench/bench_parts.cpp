// The parts composition pass: one dirty leaf moved per pass in trees of 100
// and 10,000 parts with layout boxes and scroll links, and a pass that
// arranges a box of 1,000 to 10,000 children, each with the incremental pass
// and with the literal pass that recomposes everything; then building and
// releasing screens of 10^4 and 10^5 parts, and chains of parents 2*10^4
// to 10^5 deep built link by link.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "parts/compose.h"
#include "parts/input.h"
#include "parts/layout_box.h"
#include "parts/picture.h"

namespace {

// One group of 100 parts: a root with an arranged box of 20 CG children, a
// scrollbar with 5 parts that follow it, and 8 branches of 8 leaves.
struct Scene {
  parts::PartsEngineState engine;
  std::vector<int32_t> leaves;
};

void cg(parts::PartsEngineState& e, int32_t n, int32_t w, int32_t h) {
  parts::reset_part_state(e, n, 0, parts::PartContentKind::Cg);
  e.find(n)->states[0].content_width = w;
  e.find(n)->states[0].content_height = h;
  parts::mark_changed(e, n);
}

// Built with the incremental pass (the literal one would make building
// quadratic), then switched to the pass measured.
Scene build(int32_t count, bool reference) {
  Scene s{parts::new_engine(1280, 720), {}};
  parts::PartsEngineState& e = s.engine;
  int32_t next = 1;
  for (int32_t group = 0; group < count / 100; ++group) {
    const int32_t root = next++;
    parts::set_pos(e, root, group % 40 * 30, group / 40 * 30);
    const int32_t box = next++;
    parts::link_parent(e, box, root);
    parts::set_layout_box_layout_type(e, box, 2);
    parts::set_layout_box_return(e, box, true, 100);
    for (int i = 0; i < 20; ++i) {
      const int32_t c = next++;
      parts::get_or_create_part(e, c);
      parts::link_parent(e, c, box);
      cg(e, c, 10, 10);
    }
    const int32_t bar = next++;
    parts::set_scrollbar_values(e, bar, parts::GuiWidgetKind::VScrollbar, 10, 200, 50);
    for (int i = 0; i < 5; ++i) {
      const int32_t linked = next++;
      parts::get_or_create_part(e, linked);
      parts::link_parent(e, linked, root);
      parts::set_scroll_pos_y_link(e, linked, bar);
    }
    for (int b = 0; b < 8; ++b) {
      const int32_t branch = next++;
      parts::get_or_create_part(e, branch);
      parts::link_parent(e, branch, root);
      parts::set_pos(e, branch, b * 5, 40);
      for (int l = 0; l < 8; ++l) {
        const int32_t leaf = next++;
        parts::get_or_create_part(e, leaf);
        parts::link_parent(e, leaf, branch);
        cg(e, leaf, 4, 4);
        s.leaves.push_back(leaf);
      }
    }
  }
  parts::update_matrix(e);
  e.reference_pass = reference;
  return s;
}

void move_leaf(benchmark::State& state, bool reference) {
  Scene s = build(static_cast<int32_t>(state.range(0)), reference);
  std::size_t i = 0;
  int32_t step = 0;
  for (auto _ : state) {
    const int32_t leaf = s.leaves[i++ % s.leaves.size()];
    parts::set_pos(s.engine, leaf, ++step % 50, 3);
    parts::update_matrix(s.engine);
  }
  state.counters["parts"] = static_cast<double>(s.engine.parts.size());
}
void BM_MoveLeafIncremental(benchmark::State& state) { move_leaf(state, false); }
void BM_MoveLeafLiteral(benchmark::State& state) { move_leaf(state, true); }
BENCHMARK(BM_MoveLeafIncremental)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveLeafLiteral)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A pass that arranges one box: its padding changes, so every child moves.
void arrange_box(benchmark::State& state, bool reference) {
  parts::PartsEngineState e = parts::new_engine(1280, 720);
  const int32_t box = 1;
  parts::set_layout_box_layout_type(e, box, 2);
  parts::set_layout_box_return(e, box, true, 1000);
  for (int32_t i = 0; i < state.range(0); ++i) {
    const int32_t c = 2 + i;
    parts::get_or_create_part(e, c);
    parts::link_parent(e, c, box);
    cg(e, c, 16, 8);
    parts::set_component_margin(e, c, 1, 1, 2, 2);
  }
  parts::update_matrix(e);
  e.reference_pass = reference;
  int32_t pad = 0;
  for (auto _ : state) {
    pad ^= 1;
    parts::set_layout_box_padding(e, box, pad, 0, pad, 0);
  }
  state.counters["children"] = static_cast<double>(state.range(0));
}
void BM_ArrangeBoxIncremental(benchmark::State& state) { arrange_box(state, false); }
void BM_ArrangeBoxLiteral(benchmark::State& state) { arrange_box(state, true); }
BENCHMARK(BM_ArrangeBoxIncremental)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrangeBoxLiteral)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Building a screen of n parts the way a script does: each part made by its
// first setter call, with every part at one Z, or each part then given a
// parent (one root for all, or a wide tree of 16 children a part), or each at
// a Z of its own in falling order, so every part goes to the front of the
// draw order, or at a random Z of 1,000, so every part goes somewhere inside
// it. Each build is linear or n log n in the part count.
enum Build { kOneZ, kOneRoot, kWideTree, kFallingZ, kRandomZ };

void build_parts(parts::PartsEngineState& e, int32_t n, Build how) {
  std::mt19937 random(9);
  for (int32_t i = 1; i <= n; ++i) {
    switch (how) {
      case kOneZ: parts::set_pos(e, i, i % 1280, i % 720); break;
      case kOneRoot: parts::set_parent(e, i, i == 1 ? -1 : 1); break;
      case kWideTree: parts::set_parent(e, i, i / 16); break;
      case kFallingZ: parts::set_z(e, i, n - i); break;
      case kRandomZ: parts::set_z(e, i, static_cast<int32_t>(random() % 1000)); break;
    }
  }
  parts::update_matrix(e);
}

const char* const kBuildLabels[] = {"one Z", "one root", "wide tree", "falling Z", "random Z"};

void BM_BuildParts(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const auto how = static_cast<Build>(state.range(1));
  for (auto _ : state) {
    parts::PartsEngineState e = parts::new_engine(1280, 720);
    build_parts(e, n, how);
    benchmark::DoNotOptimize(e.draw_order.size());
    state.PauseTiming();
    e = parts::PartsEngineState{};
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  state.SetLabel(kBuildLabels[how]);
}
BENCHMARK(BM_BuildParts)
    ->ArgsProduct({{10000, 100000}, {kOneZ, kOneRoot, kWideTree, kFallingZ, kRandomZ}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Releasing every part of such a screen one by one, in ascending number
// (the order they were made in, and the draw order of one Z) or in a random
// order; the children of the one root leave their shared parent one by one.
void BM_ReleaseParts(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const auto how = static_cast<Build>(state.range(1));
  const bool shuffled = state.range(2) != 0;
  std::vector<int32_t> numbers(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) numbers[static_cast<std::size_t>(i)] = i + 1;
  if (shuffled) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(4));
  for (auto _ : state) {
    state.PauseTiming();
    parts::PartsEngineState e = parts::new_engine(1280, 720);
    build_parts(e, n, how);
    state.ResumeTiming();
    for (int32_t number : numbers) parts::release_part(e, number);
    parts::update_matrix(e);
    benchmark::DoNotOptimize(e.parts.size());
    state.PauseTiming();
    e = parts::PartsEngineState{};
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  state.SetLabel(std::string(kBuildLabels[how]) + (shuffled ? ", random order" : ", ascending"));
}
BENCHMARK(BM_ReleaseParts)
    ->ArgsProduct({{10000, 100000}, {kOneZ, kOneRoot, kRandomZ}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Chains of parents, each link made by SetParent, then one Update (the
// engine's share of it: the full pass, the animation step and the input
// pass). Top down each new part hangs below the last, so its parent has every
// earlier part above it; bottom up each new part takes the chain so far as
// its child; the comb hangs pairs (a part with one child) below the deepest
// part of a top-down chain of half the parts. Each is linear in the part
// count; top down, 40,000 links and the Update take under half a second.
// Bottom up each link recomposes the new top's subtree down to the
// composition depth, whose every composed Z grows by one.
enum Chain { kTopDown, kBottomUp, kComb };
const char* const kChainLabels[] = {"top down", "bottom up", "comb"};

void build_chain(parts::PartsEngineState& e, int32_t n, Chain how) {
  switch (how) {
    case kTopDown:
      for (int32_t k = 1; k <= n; ++k) parts::set_parent(e, k, k - 1);
      break;
    case kBottomUp:
      for (int32_t k = 2; k <= n; ++k) parts::set_parent(e, k - 1, k);
      break;
    case kComb: {
      const int32_t spine = n / 2;
      for (int32_t k = 1; k <= spine; ++k) parts::set_parent(e, k, k - 1);
      for (int32_t k = spine + 1; k + 1 <= n; k += 2) {
        parts::set_parent(e, k + 1, k);
        parts::set_parent(e, k, spine);
      }
      break;
    }
  }
}

void BM_ParentChain(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const auto how = static_cast<Chain>(state.range(1));
  double links_ms = 0, update_ms = 0;
  for (auto _ : state) {
    parts::PartsEngineState e = parts::new_engine(1280, 720);
    const double t0 = bench_support::thread_cpu_ms();
    build_chain(e, n, how);
    const double t1 = bench_support::thread_cpu_ms();
    parts::update_matrix(e);
    parts::step_animations(e, 16, 16);
    parts::update_input(e, {}, nullptr, 16);
    const double t2 = bench_support::thread_cpu_ms();
    links_ms = t1 - t0;
    update_ms = t2 - t1;
    benchmark::DoNotOptimize(e.find(n)->composed.z);
    state.PauseTiming();
    e = parts::PartsEngineState{};
    state.ResumeTiming();
  }
  state.counters["links_ms"] = links_ms;
  state.counters["update_ms"] = update_ms;
  state.SetComplexityN(n);
  state.SetLabel(kChainLabels[how]);
}
BENCHMARK(BM_ParentChain)
    ->ArgsProduct({{20000, 40000, 100000}, {kTopDown, kBottomUp, kComb}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
