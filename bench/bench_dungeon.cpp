// The dungeon generators and lightmaps: the random field per accepted map and
// per attempt, the attempt bound on a hopeless size, the maze per map number,
// and the lightmap pass over a large grid.
#include <benchmark/benchmark.h>

#include <vector>

#include "dungeon/dgn.h"
#include "dungeon/generator.h"

namespace {

using dungeon::generator::FieldTrace;

// One accepted field of side N with room budget 40; the counter reports the
// attempts it took on average.
void BM_FieldAccepted(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> flags(static_cast<std::size_t>(side) * side);
  uint32_t seed = 1;
  int64_t attempts = 0, fields = 0, failures = 0;
  for (auto _ : state) {
    std::fill(flags.begin(), flags.end(), 0);
    FieldTrace trace;
    auto g = dungeon::generator::generate_field(1, 40, 1, 1, side, side, 30, seed++, flags, &trace);
    if (g) {
      attempts += trace.attempts;
      ++fields;
    } else {
      ++failures;
    }
    benchmark::DoNotOptimize(g);
  }
  state.counters["attempts_per_map"] = fields ? static_cast<double>(attempts) / fields : 0;
  state.counters["refused"] = static_cast<double>(failures);
}
BENCHMARK(BM_FieldAccepted)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_FieldRefusedAtTheBound(benchmark::State& state) {
  std::vector<uint8_t> flags(49);
  for (auto _ : state) {
    auto g = dungeon::generator::generate_field(1, 40, 1, 1, 7, 7, 0, 3, flags);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_FieldRefusedAtTheBound)->Unit(benchmark::kMillisecond);

void BM_MazePerMapNumber(benchmark::State& state) {
  int32_t num = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dungeon::generator::generate_maze_dungeon(num++));
}
BENCHMARK(BM_MazePerMapNumber)->Unit(benchmark::kMicrosecond);

void BM_CalcLightmaps128x128x3(benchmark::State& state) {
  dungeon::Dgn g(128, 3, 128);
  uint32_t h = 1;
  for (auto& c : g.cells) {
    h = h * 1103515245u + 12345u;
    c.floor = (h >> 16) & 1 ? 1 : -1;
    c.ceiling = (h >> 17) & 1 ? 1 : -1;
    c.north_wall = (h >> 18) & 1 ? 2 : -1;
    c.east_wall = (h >> 19) & 1 ? 2 : -1;
    c.west_door = (h >> 20) & 3 ? -1 : 0;
  }
  for (auto _ : state) {
    g.calc_lightmaps();
    benchmark::DoNotOptimize(g.cells.data());
  }
}
BENCHMARK(BM_CalcLightmaps128x128x3)->Unit(benchmark::kMillisecond);

}  // namespace
