// The maze dungeon of a map number: a depth-first maze on a 19 x 19 board,
// shortened dead ends, a few rooms, start, exit and event marks, and the grid
// built from the board with its textures and lightmaps.
#include <array>
#include <cmath>
#include <vector>

#include "core/numeric.h"
#include "dungeon/dtx.h"
#include "dungeon/generator.h"

namespace dungeon::generator {
namespace {

// Turns a map number into a finished Dgn by carving, trimming and marking a character board, then
// translating each open position into a cell. Carving, shortening and room building share one
// MiniMt, so the number of draws one of them takes changes what the next one does; the marks and
// the cell textures have generators of their own. Marks go on last because the earlier steps
// recognise open ground only by kFloor. Rows and columns 0 and 18 stay rock throughout, and the
// grid takes over positions 0 to 17.
constexpr int32_t kBoard = 19;
constexpr uint8_t kRock = '#', kFloor = '.', kStart = 'S', kExit = 'E', kEvent = 'T';
// Events the grid gives the marked cells.
constexpr int32_t kExitEvent = 17;
constexpr int32_t kEventCellEvent = 11;

using Board = std::array<uint8_t, kBoard * kBoard>;

bool inside(int32_t r, int32_t c) { return r >= 0 && c >= 0 && r < kBoard && c < kBoard; }
// Row-major and unchecked: (2, 19) would read index 57, which is (3, 0), so callers keep both
// values in range or go through solid.
uint8_t at(const Board& b, int32_t r, int32_t c) { return b[static_cast<std::size_t>(r * kBoard + c)]; }
void set(Board& b, int32_t r, int32_t c, uint8_t v) { b[static_cast<std::size_t>(r * kBoard + c)] = v; }
bool solid(const Board& b, int32_t r, int32_t c) { return !inside(r, c) || at(b, r, c) == kRock; }

// Redraws a pick makes for an entry not taken yet before it gives up. The
// four-word generator need not reach every value from every seed, and a map
// number comes from a script; real picks need a handful.
constexpr int32_t kMaxRedraws = 1 << 16;

// 2^-32 in single precision: draws scale to [0, 1) before they multiply a count.
constexpr float kUnit = 1.0f / 4294967296.0f;

// The recursive backtracker, on an explicit stack of (position, direction
// order, next direction): each position finishes its subtree before its next
// direction is examined.
void carve_maze(Board& board, MiniMt& rng, int32_t r0, int32_t c0) {
  struct Frame {
    int32_t r, c;
    std::array<int, 4> order;
    int next;
  };
  constexpr int32_t kDr[4] = {0, 0, -1, 1};
  constexpr int32_t kDc[4] = {-1, 1, 0, 0};
  // Opens the position and shuffles its direction order with 32 swaps. These take 64 draws even
  // where an entry is swapped with itself, so each position advances the shared generator equally.
  auto enter = [&](int32_t r, int32_t c) {
    set(board, r, c, kFloor);
    Frame f{r, c, {0, 1, 2, 3}, 0};
    for (int k = 0; k < 32; ++k) {
      const uint32_t i = rng.next() & 3;
      const uint32_t j = rng.next() & 3;
      std::swap(f.order[i], f.order[j]);
    }
    return f;
  };
  std::vector<Frame> stack;
  stack.push_back(enter(r0, c0));
  while (!stack.empty()) {
    // This reference points into the vector, so it must not be used after the push_back below,
    // which may move the frames.
    Frame& f = stack.back();
    if (f.next == 4) {
      stack.pop_back();
      continue;
    }
    // next advances before the descent, so the position resumes with its following direction once
    // the subtree has been popped.
    const int d = f.order[f.next++];
    const int32_t tr = f.r + 2 * kDr[d], tc = f.c + 2 * kDc[d];
    // Steps of two from (9, 9) stay on odd positions, where 17 + 2 = 19 and 1 - 2 = -1 are
    // refused. Skipping carved targets means each position is entered once and the maze has no
    // loops.
    if (tr < 0 || tc < 0 || tr > 17 || tc > 17 || at(board, tr, tc) != kRock) continue;
    set(board, f.r + kDr[d], f.c + kDc[d], kFloor);
    stack.push_back(enter(tr, tc));
  }
}

// The neighbours are read unchecked, so r and c must lie in 1 to 17. The position's own value is
// not looked at.
int rock_neighbours(const Board& b, int32_t r, int32_t c) {
  return (at(b, r, c - 1) == kRock) + (at(b, r, c + 1) == kRock) + (at(b, r - 1, c) == kRock) +
         (at(b, r + 1, c) == kRock);
}

void shorten_dead_ends(Board& board, MiniMt& rng) {
  std::vector<std::pair<int32_t, int32_t>> ends;
  for (int32_t c = 1; c <= 16; ++c)
    for (int32_t r = 1; r <= 16; ++r)
      if (rock_neighbours(board, r, c) == 3) ends.emplace_back(r, c);
  const int32_t n = static_cast<int32_t>(ends.size());
  // Below five ends no draw is taken, and add_rooms continues from the state carve_maze left.
  if (n < 5) return;
  const float h = static_cast<float>(n / 2);
  const float a = static_cast<float>(rng.next());
  int32_t count = core::saturating_i32(h + a * kUnit * h);
  // A draw close to 2^32 rounds to a full 1.0 in single precision: with n = 10, h is 5 and the sum
  // can reach 5 + 5 = 10, which becomes 9.
  if (count == n) count = n - 1;
  std::vector<bool> used(ends.size(), false);
  const float last = static_cast<float>(n - 1);
  for (int32_t rep = 0; rep < count; ++rep) {
    int32_t o = 0;
    int32_t draws = 0;
    do {
      // Reaching the limit ends the whole shortening; cuts already made remain.
      if (draws++ == kMaxRedraws) return;
      const float v = static_cast<float>(rng.next());
      o = std::min(core::saturating_i32(v * kUnit * last), n - 1);
    } while (used[static_cast<std::size_t>(o)]);
    used[static_cast<std::size_t>(o)] = true;
    const auto [r, c] = ends[static_cast<std::size_t>(o)];
    constexpr int32_t kSteps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    int32_t dr = 0, dc = 0;
    bool found = false;
    for (const auto& s : kSteps) {
      const int32_t nr = r + s[0], nc = c + s[1];
      if (inside(nr, nc) && at(board, nr, nc) == kFloor) {
        dr = s[0];
        dc = s[1];
        found = true;
        break;
      }
    }
    // The list dates from before the cuts, so an earlier cut may have filled this position's last
    // floor neighbour. Such a pick takes no length draw.
    if (!found) continue;
    auto is_floor = [&](int32_t pr, int32_t pc) { return inside(pr, pc) && at(board, pr, pc) == kFloor; };
    int32_t m = 0;
    for (int32_t pr = r, pc = c;; pr += dr, pc += dc) {
      // The run ends at the first position with floor on either side, a bend or a junction, which
      // is not counted. A listed position that is itself rock gives m = 0.
      if (!is_floor(pr, pc) || is_floor(pr - dc, pc + dr) || is_floor(pr + dc, pc - dr)) break;
      ++m;
    }
    const float g = static_cast<float>(rng.next());
    const int32_t cut = core::saturating_i32(g * kUnit * static_cast<float>(m));
    // cut is at most m, so the bend or junction stays open.
    for (int32_t k = 0; k < cut; ++k) set(board, r + k * dr, c + k * dc, kRock);
  }
}

void add_rooms(Board& board, MiniMt& rng) {
  const uint32_t rooms = rng.next() & 3;
  std::vector<std::pair<int32_t, int32_t>> floors;
  for (int32_t c = 0; c <= 17; ++c)
    for (int32_t r = 0; r <= 17; ++r)
      if (at(board, r, c) == kFloor) floors.emplace_back(r, c);
  if (floors.empty() || rooms == 0) return;
  for (uint32_t k = 0; k < rooms; ++k) {
    const auto [a, b] = floors[rng.next() % floors.size()];
    // t and u size the room at 2 to 5 each way. Entry (3, 7) with t & 3 = 0 and u & 3 = 1 opens
    // rows 7 to 8 and columns 3 to 5; whatever passes 17 is dropped.
    const uint32_t t = rng.next();
    const uint32_t u = rng.next();
    // The room's first row is the listed entry's column and its first column the entry's row.
    for (int32_t j = 0; j <= 1 + static_cast<int32_t>(t & 3); ++j)
      for (int32_t i = 0; i <= 1 + static_cast<int32_t>(u & 3); ++i)
        if (b + j <= 17 && a + i <= 17) set(board, b + j, a + i, kFloor);
  }
}

void place_marks(Board& board, int32_t num) {
  std::vector<std::pair<int32_t, int32_t>> candidates;
  auto rock_or_outside = [&](int32_t r, int32_t c) {
    return r < 0 || c < 0 || r > 17 || c > 17 || at(board, r, c) == kRock;
  };
  for (int32_t c = 0; c <= 17; ++c)
    for (int32_t r = 0; r <= 17; ++r)
      if (at(board, r, c) == kFloor && rock_or_outside(r, c - 1) + rock_or_outside(r, c + 1) +
                                               rock_or_outside(r - 1, c) + rock_or_outside(r + 1, c) ==
                                           3)
        candidates.emplace_back(r, c);
  // With fewer than three dead ends, any floor position may take a mark.
  if (candidates.size() < 3) {
    candidates.clear();
    for (int32_t c = 0; c <= 17; ++c)
      for (int32_t r = 0; r <= 17; ++r)
        if (at(board, r, c) == kFloor) candidates.emplace_back(r, c);
  }
  const uint32_t k = static_cast<uint32_t>(candidates.size());
  if (k < 3) return;
  // Setting the low bit gives maps 4 and 5 the same seed, 1029; their marks still differ where
  // their candidate lists do.
  MiniMt rng(static_cast<uint32_t>(num | 1) + 1024u);
  const uint32_t s = rng.next() % k;
  int32_t draws = 0;
  uint32_t e = rng.next() % k;
  while (e == s) {
    if (++draws == kMaxRedraws) return;
    e = rng.next() % k;
  }
  uint32_t t = rng.next() % k;
  while (t == s || t == e) {
    // Both loops share the draws counter, and giving up here leaves the board without any mark,
    // since all three are set afterwards.
    if (++draws == kMaxRedraws) return;
    t = rng.next() % k;
  }
  set(board, candidates[s].first, candidates[s].second, kStart);
  set(board, candidates[e].first, candidates[e].second, kExit);
  set(board, candidates[t].first, candidates[t].second, kEvent);
}

}  // namespace

Dgn generate_maze_dungeon(int32_t num) {
  Board board;
  board.fill(kRock);
  MiniMt maze(static_cast<uint32_t>(num) * 16u + 33u);
  carve_maze(board, maze, 9, 9);
  shorten_dead_ends(board, maze);
  add_rooms(board, maze);
  place_marks(board, num);

  Dgn grid(18, 1, 18);
  // Unsigned arithmetic wraps, so negative numbers also give a defined seed. For num = 2 it is
  // (130 | 1) + 32 = 163.
  MiniMt cells((static_cast<uint32_t>(num) * 65u | 1u) + 32u);
  struct WallRule {
    int32_t nr, nc, ar, ac, br, bc, k;
  };
  // West, east, south, north: the neighbour and the two corner positions in
  // board terms (row x, column z), and the texture offset.
  static constexpr WallRule kRules[4] = {
      {-1, 0, -1, -1, -1, 1, 5}, {1, 0, 1, 1, 1, -1, 3}, {0, -1, 1, -1, -1, -1, 6}, {0, 1, -1, 1, 1, 1, 4}};
  for (int32_t z = 0; z <= 17; ++z)
    for (int32_t x = 0; x <= 17; ++x) {
      const uint8_t ch = at(board, x, z);
      if (ch == kRock) continue;
      DgnCell& c = *grid.cell_at(x, 0, z);
      // Only open positions draw, two values each, so opening or closing one shifts the textures
      // of all that follow.
      const uint32_t f = cells.next();
      const uint32_t g = cells.next();
      c.floor = static_cast<int32_t>(f % 3);
      c.ceiling = static_cast<int32_t>(g % 3);
      c.enterable = 1;
      if (ch == kExit) {
        c.floor_event = kExitEvent;
        grid.exit_x = x;
        grid.exit_y = z;
      } else if (ch == kStart) {
        grid.start_x = x;
        grid.start_y = z;
      } else if (ch == kEvent) {
        c.floor_event = kEventCellEvent;
      }
      // The order must match kRules, as one index serves both.
      int32_t* walls[4] = {&c.west_wall, &c.east_wall, &c.south_wall, &c.north_wall};
      for (int k = 0; k < 4; ++k) {
        const WallRule& w = kRules[k];
        if (!solid(board, x + w.nr, z + w.nc)) continue;
        // a and b tell whether rock continues beside the neighbour at each end of the wall. With
        // both, position picks one of 4 to 7: the west wall at x = 2, z = 3 gives (2 + 15 + 5) % 4
        // = 2, hence 6.
        const bool a = solid(board, x + w.ar, z + w.ac), b = solid(board, x + w.br, z + w.bc);
        if (a && b)
          *walls[k] = 4 + static_cast<int32_t>(static_cast<uint32_t>(x + 5 * z + w.k) % 4);
        else if (a)
          *walls[k] = 2;
        else if (b)
          *walls[k] = 1;
        else
          *walls[k] = 0;
      }
    }
  grid.calc_lightmaps();
  return grid;
}

}  // namespace dungeon::generator
