// Path search and straightening on floors, cross-checked against a plain
// Dijkstra written here and against the graph library's A*.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cmath>
#include <limits>
#include <queue>
#include <random>

#include "scene3d/floor.h"
#include "testing/floor_grids.h"

namespace floor_path_test {

namespace {

using namespace scene3d::collision;
using scene3d::math::Mat4;
using scene3d::math::Vec3;
using testing_support::GridFloorOptions;

// The view volume as an axis-aligned box: clip = (p - centre) / half size.
Mat4 box_clip(Vec3 lo, Vec3 hi) {
  Mat4 m{};
  for (int i = 0; i < 3; ++i) {
    float half = (hi[i] - lo[i]) / 2, centre = (hi[i] + lo[i]) / 2;
    m[i * 5] = 1 / half;
    m[12 + i] = -centre / half;
  }
  m[15] = 1;
  return m;
}
const Mat4 kSeeAll = box_clip({-1000, -1000, -1000}, {1000, 1000, 1000});

CrFloorMesh grid_floor(const GridFloorOptions& o) {
  auto mesh = testing_support::make_grid_floor(o);
  return build_floor_mesh({mesh.positions, mesh.triangles});
}

// Cost of the cheapest centroid-to-centroid walk, by a Dijkstra of its own.
std::optional<double> dijkstra_cost(const CrFloorMesh& floor, std::size_t from, std::size_t to) {
  std::vector<double> dist(floor.triangles.size(), std::numeric_limits<double>::infinity());
  using Item = std::pair<double, std::size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  dist[from] = 0;
  queue.push({0, from});
  while (!queue.empty()) {
    auto [d, t] = queue.top();
    queue.pop();
    if (d > dist[t]) continue;
    if (t == to) return d;
    for (int32_t n : floor.triangles[t].neighbours) {
      if (n < 0) continue;
      const Vec3 &a = floor.triangles[t].centroid, &b = floor.triangles[n].centroid;
      double w = std::sqrt(std::pow(double(a[0]) - b[0], 2) + std::pow(double(a[1]) - b[1], 2) +
                           std::pow(double(a[2]) - b[2], 2));
      if (d + w < dist[n]) {
        dist[n] = d + w;
        queue.push({dist[n], static_cast<std::size_t>(n)});
      }
    }
  }
  return std::nullopt;
}

struct Found {};
struct GoalVisitor : boost::default_astar_visitor {
  std::size_t goal;
  template <class Graph>
  void examine_vertex(std::size_t v, const Graph&) {
    if (v == goal) throw Found{};
  }
};

std::optional<double> boost_astar_cost(const CrFloorMesh& floor, std::size_t from, std::size_t to) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                      boost::property<boost::edge_weight_t, double>>;
  Graph g(floor.triangles.size());
  auto centre_distance = [&](std::size_t a, std::size_t b) {
    const Vec3 &p = floor.triangles[a].centroid, &q = floor.triangles[b].centroid;
    return std::sqrt(std::pow(double(p[0]) - q[0], 2) + std::pow(double(p[1]) - q[1], 2) +
                     std::pow(double(p[2]) - q[2], 2));
  };
  for (std::size_t t = 0; t < floor.triangles.size(); ++t) {
    for (int32_t n : floor.triangles[t].neighbours) {
      if (n > static_cast<int32_t>(t)) boost::add_edge(t, n, centre_distance(t, n), g);
    }
  }
  std::vector<double> dist(floor.triangles.size());
  GoalVisitor visitor;
  visitor.goal = to;
  try {
    boost::astar_search(
        g, from, [&](std::size_t v) { return centre_distance(v, to); },
        boost::distance_map(boost::make_iterator_property_map(dist.begin(), boost::get(boost::vertex_index, g)))
            .visitor(visitor));
  } catch (Found) {
    return dist[to];
  }
  return std::nullopt;
}

double path_cost(const CrFloorMesh& floor) {
  double sum = 0;
  // The centroid part of the path: every point but the two ends.
  for (std::size_t i = 2; i + 1 < floor.path.size(); ++i) {
    const Vec3 &a = floor.path[i - 1], &b = floor.path[i];
    sum += std::sqrt(std::pow(double(a[0]) - b[0], 2) + std::pow(double(a[1]) - b[1], 2) +
                     std::pow(double(a[2]) - b[2], 2));
  }
  return sum;
}

TEST(FloorPath, CostMatchesDijkstraAndGraphLibraryOnRandomFloors) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    auto floor = grid_floor({.cols = 24, .rows = 18, .hole_fraction = 0.25f, .max_height = 1.5f, .seed = seed});
    std::mt19937 rng(seed * 977);
    std::uniform_int_distribution<std::size_t> pick(0, floor.triangles.size() - 1);
    for (int trial = 0; trial < 6; ++trial) {
      std::size_t from = pick(rng), to = pick(rng);
      const Vec3 start = floor.triangles[from].centroid, goal = floor.triangles[to].centroid;
      // The centroid of a triangle can lie in an earlier one only on a shared
      // edge, which a centroid never does.
      ASSERT_EQ(find_triangle(floor, start[0], start[2]), from);
      auto want = dijkstra_cost(floor, from, to);
      auto second = boost_astar_cost(floor, from, to);
      ASSERT_EQ(want.has_value(), second.has_value());
      if (want) {
        EXPECT_NEAR(*want, *second, 1e-9 * (1 + *want));
      }
      bool found = find_path(floor, start, goal, kSeeAll);
      ASSERT_EQ(found, want.has_value());
      if (!found) {
        EXPECT_TRUE(floor.path.empty());
        continue;
      }
      EXPECT_EQ(floor.path.front(), start);
      EXPECT_EQ(floor.path.back(), goal);
      EXPECT_EQ(floor.path[1], floor.triangles[from].centroid);
      EXPECT_EQ(floor.path[floor.path.size() - 2], floor.triangles[to].centroid);
      EXPECT_NEAR(path_cost(floor), *want, 1e-4 * (1 + *want));
    }
  }
}

TEST(FloorPath, EqualScoresLeaveTheHeapInPushOrder) {
  // Start S, two middle triangles A and B at the same distance from S and
  // from the goal G: both get the same score. The one linked first from S is
  // pushed first and stays on top, so the path runs through it; the second
  // reaches G at no lower cost and changes nothing.
  auto make = [](int32_t first, int32_t second) {
    CrFloorMesh floor;
    floor.triangles.push_back(make_floor_triangle({-1, 0, -1}, {-1, 0, 1}, {2, 0, 0}));  // S around (0,0,0)
    floor.triangles.push_back(make_floor_triangle({0, 0, 1}, {1, 0, 1}, {2, 0, 1}));     // A around (1,0,1)
    floor.triangles.push_back(make_floor_triangle({0, 0, -1}, {1, 0, -1}, {2, 0, -1}));  // B around (1,0,-1)
    floor.triangles.push_back(make_floor_triangle({0, 0, -1}, {0, 0, 1}, {6, 0, 0}));    // G around (2,0,0)
    floor.triangles[0].neighbours = {first, second, -1};
    floor.triangles[1].neighbours = {0, 3, -1};
    floor.triangles[2].neighbours = {0, 3, -1};
    floor.triangles[3].neighbours = {1, 2, -1};
    return floor;
  };
  for (auto [first, second] : {std::pair{1, 2}, std::pair{2, 1}}) {
    auto floor = make(first, second);
    ASSERT_TRUE(find_path(floor, {0, 0, 0}, {3, 0, 0}, kSeeAll));
    ASSERT_EQ(floor.path.size(), 5u);
    EXPECT_EQ(floor.path[2], floor.triangles[first].centroid);
  }
}

// The search step by step as the floor's rules put it, in the plainest form:
// a lookup per end, a heap that swaps items one level at a time, the view
// test through the engine's matrix product. The path it leaves must match
// the engine's point for point, which pins down the order in which
// triangles of equal score come off the heap.
std::vector<Vec3> literal_search(const CrFloorMesh& floor, const Vec3& start, const Vec3& goal, const Mat4& clip) {
  auto in_view = [&](const Vec3& p) {
    auto v = scene3d::math::transform(clip, {p[0], p[1], p[2], 1.0f});
    return -v[3] <= v[0] && v[0] <= v[3] && -v[3] <= v[1] && v[1] <= v[3] && -v[3] <= v[2] && v[2] <= v[3];
  };
  auto s = find_triangle(floor, start[0], start[2]);
  if (!s || !in_view(floor.triangles[*s].centroid)) return {};
  auto e = find_triangle(floor, goal[0], goal[2]);
  if (!e || !in_view(floor.triangles[*e].centroid)) return {};
  std::size_t n = floor.triangles.size();
  std::vector<int32_t> parent(n, -1), state(n, 0);
  std::vector<float> g(n, 0);
  const Vec3& target = floor.triangles[*e].centroid;
  auto centre = [&](int32_t t) { return floor.triangles[t].centroid; };
  parent[*e] = -2;
  parent[*s] = -1;
  state[*s] = 1;
  std::vector<std::pair<float, int32_t>> heap;
  auto push = [&](float f, int32_t t) {
    heap.push_back({f, t});
    for (std::size_t i = heap.size() - 1; i > 0 && heap[i].first < heap[(i - 1) / 2].first; i = (i - 1) / 2) {
      std::swap(heap[i], heap[(i - 1) / 2]);
    }
  };
  auto pop = [&] {
    int32_t top = heap.front().second;
    heap.front() = heap.back();
    heap.pop_back();
    for (std::size_t i = 0;;) {
      std::size_t c = 2 * i + 1;
      if (c >= heap.size()) break;
      if (c + 1 < heap.size() && heap[c + 1].first < heap[c].first) ++c;
      if (!(heap[c].first < heap[i].first)) break;
      std::swap(heap[i], heap[c]);
      i = c;
    }
    return top;
  };
  push(scene3d::math::distance(centre(*s), target), static_cast<int32_t>(*s));
  while (!heap.empty()) {
    int32_t t = pop();
    if (state[t] == 2) continue;
    if (t == static_cast<int32_t>(*e)) break;
    state[t] = 2;
    for (int32_t m : floor.triangles[t].neighbours) {
      if (m < 0 || state[m] == 3) continue;
      if (state[m] == 0 && !in_view(centre(m))) {
        state[m] = 3;
        continue;
      }
      float cost = g[t] + scene3d::math::distance(centre(t), centre(m));
      if (state[m] == 0 || g[m] > cost) {
        parent[m] = t;
        g[m] = cost;
        state[m] = 1;
        push(cost + scene3d::math::distance(centre(m), target), m);
      }
    }
  }
  if (parent[*e] == -2) return {};
  std::vector<Vec3> path = {goal};
  for (int32_t t = static_cast<int32_t>(*e);; t = parent[t]) {
    path.push_back(centre(t));
    if (t == static_cast<int32_t>(*s)) break;
  }
  path.push_back(start);
  return {path.rbegin(), path.rend()};
}

TEST(FloorPath, SameTrianglesInTheSameOrderAsTheLiteralSearch) {
  // Flat unit grids give whole rows of equal scores; bumps, holes and a view
  // volume that cuts the floor vary the rest.
  struct Case {
    GridFloorOptions grid;
    Mat4 clip;
  };
  const Case cases[] = {
      {{.cols = 20, .rows = 14}, kSeeAll},
      {{.cols = 17, .rows = 17, .hole_fraction = 0.2f, .seed = 3}, kSeeAll},
      {{.cols = 23, .rows = 11, .hole_fraction = 0.15f, .max_height = 1.2f, .seed = 8}, kSeeAll},
      {{.cols = 18, .rows = 15, .hole_fraction = 0.3f, .max_height = 2.0f, .seed = 4}, kSeeAll},
      {{.cols = 20, .rows = 20, .hole_fraction = 0.1f, .max_height = 0.4f, .seed = 9},
       box_clip({2.5f, -5, -1}, {17.5f, 5, 14})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid.seed);
    auto floor = grid_floor(c.grid);
    std::mt19937 rng(c.grid.seed);
    std::uniform_real_distribution<float> x(-0.5f, c.grid.cols + 0.5f), z(-0.5f, c.grid.rows + 0.5f);
    std::uniform_int_distribution<std::size_t> pick(0, floor.triangles.size() - 1);
    int found = 0;
    for (int q = 0; q < 40; ++q) {
      // Points anywhere (off the floor too), and every other time two centroids.
      Vec3 start{x(rng), 0, z(rng)}, goal{x(rng), 0, z(rng)};
      if (q % 2) {
        start = floor.triangles[pick(rng)].centroid;
        goal = floor.triangles[pick(rng)].centroid;
      }
      auto want = literal_search(floor, start, goal, c.clip);
      EXPECT_EQ(find_path(floor, start, goal, c.clip), !want.empty());
      EXPECT_EQ(floor.path, want) << "query " << q;
      found += !want.empty();
    }
    EXPECT_GT(found, 8);
  }
}

TEST(FloorPath, OneTriangleViewVolumeAndUnreachableGoals) {
  auto floor = grid_floor({.cols = 6, .rows = 2});
  ASSERT_TRUE(find_path(floor, {0.1f, 0, 0.2f}, {0.2f, 0, 0.1f}, kSeeAll));
  EXPECT_EQ(floor.path.size(), 3u);

  // Only the row z in [0, 1] is in view: the path keeps to it, and a goal
  // outside fails and leaves no path.
  Mat4 row0 = box_clip({-1, -1, 0}, {7, 1, 1});
  ASSERT_TRUE(find_path(floor, {0.2f, 0, 0.2f}, {5.8f, 0, 0.2f}, row0));
  for (std::size_t i = 1; i + 1 < floor.path.size(); ++i) EXPECT_LT(floor.path[i][2], 1.0f);
  EXPECT_FALSE(find_path(floor, {0.2f, 0, 0.2f}, {5.8f, 0, 1.8f}, row0));
  EXPECT_TRUE(floor.path.empty());
  EXPECT_FALSE(find_path(floor, {0.2f, 0, 1.8f}, {0.2f, 0, 0.2f}, row0));
  // With the middle column out of view the two ends cannot meet.
  EXPECT_FALSE(find_path(floor, {0.2f, 0, 0.2f}, {5.8f, 0, 0.2f}, box_clip({-1, -1, -1}, {2.9f, 1, 3})));
  // Off the floor.
  EXPECT_FALSE(find_path(floor, {-3, 0, 0.2f}, {5.8f, 0, 0.2f}, kSeeAll));

  // Two islands.
  std::vector<Vec3> p = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {5, 0, 0}, {5, 0, 1}, {6, 0, 0}};
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}, {3, 4, 5}};
  auto islands = build_floor_mesh({p, t});
  EXPECT_FALSE(find_path(islands, {0.2f, 0, 0.2f}, {5.2f, 0, 0.2f}, kSeeAll));

  // Above the link limit no triangle has a neighbour: only a one-triangle path exists.
  auto big = testing_support::make_grid_floor({.cols = 32768, .rows = 1});
  auto unlinked = build_floor_mesh({big.positions, big.triangles});
  EXPECT_TRUE(find_path(unlinked, {0.2f, 0, 0.2f}, {0.3f, 0, 0.2f}, kSeeAll));
  EXPECT_FALSE(find_path(unlinked, {0.2f, 0, 0.2f}, {1.5f, 0, 0.5f}, kSeeAll));
}

TEST(FloorPath, Straightening) {
  auto open = grid_floor({.cols = 8, .rows = 8});
  open.path.clear();
  EXPECT_FALSE(optimize_path(open));
  open.path = {{1, 0, 1}, {2, 0, 5}};
  EXPECT_TRUE(optimize_path(open));
  EXPECT_EQ(open.path.size(), 2u);

  ASSERT_TRUE(find_path(open, {0.7f, 0, 0.7f}, {7.3f, 0, 6.1f}, kSeeAll));
  ASSERT_GT(open.path.size(), 4u);
  ASSERT_TRUE(optimize_path(open));
  EXPECT_EQ(open.path, (std::vector<Vec3>{{0.7f, 0, 0.7f}, {7.3f, 0, 6.1f}}));

  // An L-shaped floor: the straightened path keeps a bend, and each of its
  // legs stays half a unit clear of the boundary.
  auto l_mesh = testing_support::make_grid_floor({.cols = 8, .rows = 8});
  std::vector<std::array<uint32_t, 3>> kept;
  for (std::size_t i = 0; i < l_mesh.triangles.size(); ++i) {
    std::size_t cell = i / 2, c = cell % 8, r = cell / 8;
    if (c < 3 || r < 3) kept.push_back(l_mesh.triangles[i]);
  }
  auto l_floor = build_floor_mesh({l_mesh.positions, kept});
  ASSERT_TRUE(find_path(l_floor, {7.5f, 0, 1.5f}, {1.5f, 0, 7.5f}, kSeeAll));
  std::size_t before = l_floor.path.size();
  ASSERT_TRUE(optimize_path(l_floor));
  EXPECT_LT(l_floor.path.size(), before);
  EXPECT_GT(l_floor.path.size(), 2u);
  EXPECT_EQ(l_floor.path.front(), (Vec3{7.5f, 0, 1.5f}));
  EXPECT_EQ(l_floor.path.back(), (Vec3{1.5f, 0, 7.5f}));
  for (std::size_t i = 1; i < l_floor.path.size(); ++i) {
    // Sample each leg: every sample lies on the floor.
    for (int s = 0; s <= 20; ++s) {
      float f = s / 20.0f;
      float x = l_floor.path[i - 1][0] + f * (l_floor.path[i][0] - l_floor.path[i - 1][0]);
      float z = l_floor.path[i - 1][2] + f * (l_floor.path[i][2] - l_floor.path[i - 1][2]);
      EXPECT_TRUE(find_triangle(l_floor, x, z).has_value()) << "leg " << i << " leaves the floor at " << x << "," << z;
    }
  }

  // A floor without boundary edges keeps only the two ends.
  auto unlinked = build_floor_mesh({l_mesh.positions, {}});
  unlinked.path = {{0, 0, 0}, {1, 0, 0}, {2, 0, 5}, {3, 0, 0}};
  ASSERT_TRUE(optimize_path(unlinked));
  EXPECT_EQ(unlinked.path, (std::vector<Vec3>{{0, 0, 0}, {3, 0, 0}}));
}

}  // namespace

}  // namespace floor_path_test
