// Path search over floor triangles and the straightening of a found path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene3d/floor.h"

namespace scene3d::collision {
namespace {

// The view-volume test with the matrix held by value, so that it stays in
// registers while the search writes its records. The same products and sums
// in the same order as math::transform of (p, 1).
struct ViewVolume {
  math::Mat4 clip;
  bool contains(const Vec3& p) const {
    float v[4];
    for (int r = 0; r < 4; ++r) v[r] = clip[r] * p[0] + clip[4 + r] * p[1] + clip[8 + r] * p[2] + clip[12 + r] * 1.0f;
    float w = v[3];
    return -w <= v[0] && v[0] <= w && -w <= v[1] && v[1] <= w && -w <= v[2] && v[2] <= w;
  }
};

// math::distance spelled out so that it inlines; the same operations in the
// same order, so the same bits.
inline float centroid_distance(const Vec3& a, const Vec3& b) {
  float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

enum class Seen : uint8_t { kUnseen, kOpen, kClosed, kRejected };

struct HeapItem {
  float f;
  int32_t triangle;
};

// A binary min-heap on f with fixed tie rules, so that triangles of equal f
// come out in one defined order: an item moves up only past a strictly
// larger parent, and down towards the smaller child (the left on a tie) only
// while that child is strictly smaller. The moving item is held aside and
// written once where it stops, which places every item exactly where
// swapping it step by step would.
class OpenHeap {
 public:
  explicit OpenHeap(std::size_t capacity) { m_items.reserve(capacity); }
  bool empty() const { return m_items.empty(); }
  void push(HeapItem item) {
    std::size_t i = m_items.size();
    m_items.push_back(item);
    HeapItem* items = m_items.data();
    while (i > 0) {
      std::size_t parent = (i - 1) / 2;
      if (!(item.f < items[parent].f)) break;
      items[i] = items[parent];
      i = parent;
    }
    items[i] = item;
  }
  // The path of smaller children (the left on a tie) from the root down does
  // not depend on the item that moves, so the hole runs down it to a leaf
  // and the moving item climbs back while the item above it is not strictly
  // smaller. On a valid heap that path is sorted, so the item stops right
  // where a walk down (while the child is strictly smaller) would stop: above
  // every item equal to it. One comparison per level on the way down instead
  // of two.
  int32_t pop() {
    HeapItem* items = m_items.data();
    int32_t top = items[0].triangle;
    HeapItem last = m_items.back();
    m_items.pop_back();
    std::size_t n = m_items.size();
    if (n == 0) return top;
    // Which child is smaller is a coin toss to the branch predictor, so it
    // is picked by arithmetic; only the last level can have a lone left child.
    std::size_t i = 0, left = 1;
    while (left + 1 < n) {
      std::size_t child = left + static_cast<std::size_t>(items[left + 1].f < items[left].f);
      items[i] = items[child];
      i = child;
      left = 2 * i + 1;
    }
    if (left < n) {
      items[i] = items[left];
      i = left;
    }
    while (i > 0) {
      std::size_t parent = (i - 1) / 2;
      if (items[parent].f < last.f) break;
      items[i] = items[parent];
      i = parent;
    }
    items[i] = last;
    return top;
  }

 private:
  std::vector<HeapItem> m_items;
};

// Everything the search reads or writes about one triangle, in one small
// record: the centroid and links copied from the triangle record, the state,
// and, once the triangle has been seen, its cost so far, its estimate to the
// goal (fixed from then on) and its parent.
struct Node {
  Vec3 centroid;
  std::array<int32_t, 3> neighbours;
  float cost;
  float estimate;
  int32_t parent;
  Seen seen;
};

}  // namespace

bool find_path(CrFloorMesh& floor, const Vec3& start, const Vec3& goal, const math::Mat4& clip) {
  floor.path.clear();
  const ViewVolume view{clip};
  const CrFloorTriangle* tris = floor.triangles.data();
  std::size_t n = floor.triangles.size();
  // One pass over the triangle records finds the first triangle under each
  // end and copies what the search reads into the small node records, so
  // that the search walks those instead.
  std::unique_ptr<Node[]> nodes(new Node[n]);
  std::size_t start_tri = n, goal_tri = n;
  for (std::size_t t = 0; t < n; ++t) {
    const CrFloorTriangle& tri = tris[t];
    Node& node = nodes[t];
    node.centroid = tri.centroid;
    node.neighbours = tri.neighbours;
    node.seen = Seen::kUnseen;
    if (start_tri == n && triangle_contains(tri, start[0], start[2])) start_tri = t;
    if (goal_tri == n && triangle_contains(tri, goal[0], goal[2])) goal_tri = t;
  }
  if (start_tri == n || !view.contains(nodes[start_tri].centroid)) return false;
  if (goal_tri == n || !view.contains(nodes[goal_tri].centroid)) return false;

  const Vec3 target = nodes[goal_tri].centroid;
  auto goal_index = static_cast<int32_t>(goal_tri);
  auto start_index = static_cast<int32_t>(start_tri);
  {
    Node& s = nodes[start_index];
    s.cost = 0;
    s.estimate = centroid_distance(s.centroid, target);
    s.parent = -1;
    s.seen = Seen::kOpen;
  }

  OpenHeap heap(64);
  heap.push({nodes[start_index].estimate, start_index});
  while (!heap.empty()) {
    int32_t current = heap.pop();
    Node& here = nodes[current];
    if (here.seen == Seen::kClosed) continue;
    if (current == goal_index) break;
    here.seen = Seen::kClosed;
    for (int32_t next : here.neighbours) {
      if (next < 0) continue;
      Node& node = nodes[next];
      if (node.seen == Seen::kRejected) continue;
      if (node.seen == Seen::kUnseen) {
        if (!view.contains(node.centroid)) {
          node.seen = Seen::kRejected;
          continue;
        }
        node.cost = here.cost + centroid_distance(here.centroid, node.centroid);
        node.estimate = centroid_distance(node.centroid, target);
        node.parent = current;
        node.seen = Seen::kOpen;
        heap.push({node.cost + node.estimate, next});
        continue;
      }
      float g = here.cost + centroid_distance(here.centroid, node.centroid);
      if (node.cost > g) {
        node.parent = current;
        node.cost = g;
        node.seen = Seen::kOpen;
        heap.push({g + node.estimate, next});
      }
    }
  }
  // The goal starts without a parent; it has one once the search reached it.
  if (nodes[goal_index].seen == Seen::kUnseen) return false;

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
