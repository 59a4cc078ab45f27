// Floor queries: path search on generated floors of about 1k, 10k and 65k
// triangles beside a plain Dijkstra over the same centroid graph, height and
// move queries on a 10k floor, and the world-floor rebuild for 20 instances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <random>

#include "scene3d/world_floor.h"
#include "testing/floor_grids.h"

namespace {

using namespace scene3d::collision;
using scene3d::math::Mat4;
using scene3d::math::Vec3;

const Mat4 kSeeAll = [] {
  Mat4 m{};
  m[0] = m[5] = m[10] = 1e-4f;
  m[15] = 1;
  return m;
}();

// Cells per side for about 1k, 10k and 65k triangles (the last just under the link limit).
int side_for(int64_t triangles) { return static_cast<int>(std::sqrt(triangles / 2.0)); }

const CrFloorMesh& floor_of(int side) {
  static std::map<int, CrFloorMesh> floors;
  auto it = floors.find(side);
  if (it == floors.end()) {
    auto mesh = testing_support::make_grid_floor(
        {.cols = side, .rows = side, .hole_fraction = 0.1f, .max_height = 0.5f, .seed = 5});
    it = floors.emplace(side, build_floor_mesh({mesh.positions, mesh.triangles})).first;
  }
  return it->second;
}

// The textbook search the A* is held against: a binary heap on the cost so
// far, stopping when the goal comes off the heap.
double dijkstra(const CrFloorMesh& floor, std::size_t from, std::size_t to, std::vector<float>& dist) {
  dist.assign(floor.triangles.size(), std::numeric_limits<float>::infinity());
  using Item = std::pair<float, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  dist[from] = 0;
  heap.push({0.0f, static_cast<int32_t>(from)});
  while (!heap.empty()) {
    auto [d, t] = heap.top();
    heap.pop();
    if (d > dist[t]) continue;
    if (static_cast<std::size_t>(t) == to) return d;
    for (int32_t n : floor.triangles[t].neighbours) {
      if (n < 0) continue;
      float nd = d + scene3d::math::distance(floor.triangles[t].centroid, floor.triangles[n].centroid);
      if (nd < dist[n]) {
        dist[n] = nd;
        heap.push({nd, n});
      }
    }
  }
  return -1;
}

// 32 start and goal pairs drawn once per floor, all joined by a path: the
// kind of query a character walking about the map makes.
struct Query {
  Vec3 start, goal;
};

const std::vector<Query>& random_queries(int side) {
  static std::map<int, std::vector<Query>> queries;
  auto it = queries.find(side);
  if (it != queries.end()) return it->second;
  CrFloorMesh floor = floor_of(side);
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, floor.triangles.size() - 1);
  std::vector<Query> list;
  while (list.size() < 32) {
    Query q{floor.triangles[pick(rng)].centroid, floor.triangles[pick(rng)].centroid};
    if (find_path(floor, q.start, q.goal, kSeeAll)) list.push_back(q);
  }
  return queries.emplace(side, std::move(list)).first->second;
}

// The same query for the plain search: it too looks up the triangles under
// the two points first.
double dijkstra_query(const CrFloorMesh& floor, const Query& q, std::vector<float>& dist) {
  auto from = find_triangle(floor, q.start[0], q.start[2]);
  auto to = find_triangle(floor, q.goal[0], q.goal[2]);
  return dijkstra(floor, *from, *to, dist);
}

void BM_FindPathRandomPairs(benchmark::State& state) {
  int side = side_for(state.range(0));
  CrFloorMesh floor = floor_of(side);
  const auto& queries = random_queries(side);
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(find_path(floor, q.start, q.goal, kSeeAll));
  }
  state.counters["triangles"] = static_cast<double>(floor.triangles.size());
}
BENCHMARK(BM_FindPathRandomPairs)->Arg(1000)->Arg(10000)->Arg(65534)->Unit(benchmark::kMicrosecond);

void BM_DijkstraRandomPairs(benchmark::State& state) {
  int side = side_for(state.range(0));
  const CrFloorMesh& floor = floor_of(side);
  const auto& queries = random_queries(side);
  std::vector<float> dist;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dijkstra_query(floor, queries[i++ % queries.size()], dist));
  state.counters["triangles"] = static_cast<double>(floor.triangles.size());
}
BENCHMARK(BM_DijkstraRandomPairs)->Arg(1000)->Arg(10000)->Arg(65534)->Unit(benchmark::kMicrosecond);

// Corner to corner on a floor with holes and bumps: the path is so much
// longer than the straight line that the estimate prunes nothing, and both
// searches visit every triangle.
void BM_FindPathCorners(benchmark::State& state) {
  CrFloorMesh floor = floor_of(side_for(state.range(0)));
  Query q{floor.triangles.front().centroid, floor.triangles.back().centroid};
  for (auto _ : state) benchmark::DoNotOptimize(find_path(floor, q.start, q.goal, kSeeAll));
  if (floor.path.empty()) state.SkipWithError("no path on this floor");
}
BENCHMARK(BM_FindPathCorners)->Arg(65534)->Unit(benchmark::kMicrosecond);

void BM_DijkstraCorners(benchmark::State& state) {
  const CrFloorMesh& floor = floor_of(side_for(state.range(0)));
  Query q{floor.triangles.front().centroid, floor.triangles.back().centroid};
  std::vector<float> dist;
  for (auto _ : state) benchmark::DoNotOptimize(dijkstra_query(floor, q, dist));
}
BENCHMARK(BM_DijkstraCorners)->Arg(65534)->Unit(benchmark::kMicrosecond);

void BM_FloorHeight(benchmark::State& state) {
  const CrFloorMesh& floor = floor_of(side_for(10000));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(0.0f, static_cast<float>(side_for(10000)));
  std::vector<std::array<float, 2>> points(1024);
  for (auto& p : points) p = {coord(rng), coord(rng)};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = points[i++ & 1023];
    benchmark::DoNotOptimize(floor_height_at(floor, p[0], p[1]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorHeight);

void BM_MoveOnFloor(benchmark::State& state) {
  const CrFloorMesh& floor = floor_of(side_for(10000));
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> coord(0.0f, static_cast<float>(side_for(10000)));
  std::uniform_real_distribution<float> step(-2.0f, 2.0f);
  std::vector<std::array<float, 4>> moves(1024);
  for (auto& m : moves) {
    float x = coord(rng), z = coord(rng);
    m = {x, z, x + step(rng), z + step(rng)};
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& m = moves[i++ & 1023];
    benchmark::DoNotOptimize(move_on_floor(floor, m[0], m[1], m[2], m[3], 0.3f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveOnFloor);

// Twenty instances of a 10 x 10 floor model in a row, edge to edge; one of
// them moves every round, so every call rebuilds and restitches.
void BM_WorldFloorRebuild20(benchmark::State& state) {
  auto mesh = testing_support::make_grid_floor({.cols = 10, .rows = 10});
  CrFloorMesh model = build_floor_mesh({mesh.positions, mesh.triangles});
  std::vector<FloorPlacement> placements(20);
  for (int i = 0; i < 20; ++i) {
    placements[i] = {&model, &model, scene3d::math::kIdentity};
    placements[i].world[12] = 10.0f * i;
  }
  WorldFloor world;
  float nudge = 0;
  for (auto _ : state) {
    placements[19].world[14] = (nudge = nudge == 0 ? 1.0f : 0.0f);
    benchmark::DoNotOptimize(build_world_floor(world, placements).edges.size());
  }
}
BENCHMARK(BM_WorldFloorRebuild20)->Unit(benchmark::kMicrosecond);

}  // namespace
