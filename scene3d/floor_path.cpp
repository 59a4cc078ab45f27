// Path search over floor triangles and the straightening of a found path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene3d/floor.h"

namespace scene3d::collision {
namespace {

bool in_view(const math::Mat4& clip, const Vec3& p) {
  math::Vec4 v = math::transform(clip, {p[0], p[1], p[2], 1.0f});
  float w = v[3];
  return -w <= v[0] && v[0] <= w && -w <= v[1] && v[1] <= w && -w <= v[2] && v[2] <= w;
}

enum class Seen : uint8_t { kUnseen, kOpen, kClosed, kRejected };

constexpr int32_t kNoParentYet = -2;

struct HeapItem {
  float f;
  int32_t triangle;
};

// A binary min-heap on f with fixed tie rules, so that triangles of equal f
// come out in one defined order: an item moves up only past a strictly
// larger parent, and down towards the smaller child (the left on a tie) only
// while that child is strictly smaller.
class OpenHeap {
 public:
  bool empty() const { return m_items.empty(); }
  void push(HeapItem item) {
    m_items.push_back(item);
    std::size_t i = m_items.size() - 1;
    while (i > 0) {
      std::size_t parent = (i - 1) / 2;
      if (!(m_items[i].f < m_items[parent].f)) break;
      std::swap(m_items[i], m_items[parent]);
      i = parent;
    }
  }
  HeapItem pop() {
    HeapItem top = m_items.front();
    m_items.front() = m_items.back();
    m_items.pop_back();
    std::size_t i = 0, n = m_items.size();
    for (;;) {
      std::size_t left = 2 * i + 1, right = left + 1;
      if (left >= n) break;
      std::size_t child = left;
      if (right < n && m_items[right].f < m_items[left].f) child = right;
      if (!(m_items[child].f < m_items[i].f)) break;
      std::swap(m_items[i], m_items[child]);
      i = child;
    }
    return top;
  }

 private:
  std::vector<HeapItem> m_items;
};

}  // namespace

bool find_path(CrFloorMesh& floor, const Vec3& start, const Vec3& goal, const math::Mat4& clip) {
  floor.path.clear();
  auto start_tri = find_triangle(floor, start[0], start[2]);
  if (!start_tri || !in_view(clip, floor.triangles[*start_tri].centroid)) return false;
  auto goal_tri = find_triangle(floor, goal[0], goal[2]);
  if (!goal_tri || !in_view(clip, floor.triangles[*goal_tri].centroid)) return false;

  const auto& tris = floor.triangles;
  std::size_t n = tris.size();
  // One record per triangle keeps a node's search state on one cache line.
  struct Node {
    float cost = 0;
    int32_t parent = -1;
    Seen seen = Seen::kUnseen;
  };
  std::vector<Node> nodes(n);
  const Vec3& target = tris[*goal_tri].centroid;
  auto goal_index = static_cast<int32_t>(*goal_tri);
  auto start_index = static_cast<int32_t>(*start_tri);
  nodes[*goal_tri].parent = kNoParentYet;
  nodes[*start_tri].parent = -1;
  nodes[*start_tri].seen = Seen::kOpen;

  OpenHeap heap;
  heap.push({math::distance(tris[*start_tri].centroid, target), start_index});
  while (!heap.empty()) {
    int32_t current = heap.pop().triangle;
    if (nodes[current].seen == Seen::kClosed) continue;
    if (current == goal_index) break;
    nodes[current].seen = Seen::kClosed;
    const Vec3& here = tris[current].centroid;
    float here_cost = nodes[current].cost;
    for (int32_t next : tris[current].neighbours) {
      if (next < 0) continue;
      Node& node = nodes[next];
      if (node.seen == Seen::kRejected) continue;
      const Vec3& there = tris[next].centroid;
      if (node.seen == Seen::kUnseen && !in_view(clip, there)) {
        node.seen = Seen::kRejected;
        continue;
      }
      float g = here_cost + math::distance(here, there);
      if (node.seen == Seen::kUnseen || node.cost > g) {
        node.parent = current;
        node.cost = g;
        node.seen = Seen::kOpen;
        heap.push({g + math::distance(there, target), next});
      }
    }
  }
  if (nodes[goal_index].parent == kNoParentYet) return false;

  // Parents always point at a triangle closed earlier, so the walk back ends
  // at the start; the bound only guards against a defect turning it round.
  std::vector<int32_t> chain;
  for (int32_t t = goal_index; t >= 0 && chain.size() <= n; t = nodes[t].parent) {
    chain.push_back(t);
    if (t == start_index) break;
  }
  floor.path.reserve(chain.size() + 2);
  floor.path.push_back(start);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) floor.path.push_back(tris[*it].centroid);
  floor.path.push_back(goal);
  return true;
}

namespace {

float point_segment_dist2(float px, float pz, float ax, float az, float bx, float bz) {
  float ex = bx - ax, ez = bz - az;
  float len2 = ex * ex + ez * ez;
  float s = len2 > 0 ? ((px - ax) * ex + (pz - az) * ez) / len2 : 0.0f;
  s = std::clamp(s, 0.0f, 1.0f);
  float dx = px - (ax + s * ex), dz = pz - (az + s * ez);
  return dx * dx + dz * dz;
}

// A walker keeps half a unit clear of the boundary.
constexpr float kPathClearance = 0.5f;

bool segment_clear(const CrFloorMesh& floor, const Vec3& p0, const Vec3& p1) {
  float x0 = p0[0], z0 = p0[2], x1 = p1[0], z1 = p1[2];
  float min_x = std::min(x0, x1) - kPathClearance, max_x = std::max(x0, x1) + kPathClearance;
  float min_z = std::min(z0, z1) - kPathClearance, max_z = std::max(z0, z1) + kPathClearance;
  float limit = kPathClearance * kPathClearance;
  for (const auto& e : floor.edges) {
    if (e.max_x < min_x || e.min_x > max_x || e.max_z < min_z || e.min_z > max_z) continue;
    float dx = x1 - x0, dz = z1 - z0;
    float ex = e.bx - e.ax, ez = e.bz - e.az;
    float denom = dx * ez - dz * ex;
    if (denom != 0.0f) {
      float wx = e.ax - x0, wz = e.az - z0;
      float s = (wx * ez - wz * ex) / denom;
      float t = (wx * dz - wz * dx) / denom;
      if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f) return false;
    }
    if (point_segment_dist2(x0, z0, e.ax, e.az, e.bx, e.bz) < limit ||
        point_segment_dist2(x1, z1, e.ax, e.az, e.bx, e.bz) < limit ||
        point_segment_dist2(e.ax, e.az, x0, z0, x1, z1) < limit ||
        point_segment_dist2(e.bx, e.bz, x0, z0, x1, z1) < limit) {
      return false;
    }
  }
  return true;
}

// Emits the kept points of [i, j) into `out`. The left halves recurse; the
// depth is at most log2 of the path length, since every call halves its range.
void simplify(const CrFloorMesh& floor, const std::vector<Vec3>& path, std::size_t i, std::size_t j,
              std::vector<Vec3>& out) {
  if (j - i <= 1 || floor.edges.empty()) {
    out.push_back(path[i]);
    return;
  }
  for (;;) {
    if (segment_clear(floor, path[i], path[j])) {
      out.push_back(path[i]);
      return;
    }
    std::size_t m = (i + j) / 2;
    simplify(floor, path, i, m, out);
    i = m;
    if (j - m <= 1) {
      out.push_back(path[i]);
      return;
    }
  }
}

}  // namespace

bool optimize_path(CrFloorMesh& floor) {
  if (floor.path.empty()) return false;
  if (floor.path.size() < 3) return true;
  std::vector<Vec3> out;
  simplify(floor, floor.path, 0, floor.path.size() - 1, out);
  out.push_back(floor.path.back());
  floor.path = std::move(out);
  return true;
}

}  // namespace scene3d::collision
