// vmArray's grids: ring searches in their visiting order, distance maps,
// block copies by column parity, transposes, and hostile sizes that must
// neither touch memory outside an array nor hang.
#include <cstdlib>
#include <random>
#include <set>

#include <fmt/format.h>

#include "legacy_fixture.h"

namespace legacy_test {
namespace array_grid_test {

// The positions a ring search tests, in order: a grid of distinct values,
// each searched for with a count just large enough, around (cx, cy).
std::vector<std::pair<int32_t, int32_t>> visit_order(const char* fn, int32_t cx, int32_t cy, int32_t count) {
  constexpr int32_t kW = 24, kH = 24;
  std::vector<std::pair<int32_t, int32_t>> order;
  LegacyFixture f;
  std::vector<int32_t> cells(kW * kH);
  for (int32_t i = 0; i < kW * kH; ++i) cells[static_cast<std::size_t>(i)] = i + 1000;
  const int32_t s = f.ints(cells);
  for (int32_t n = 1; n <= count; ++n) {
    // The n-th tested position is the one whose value is found with count n
    // but not with count n-1. The counts used reach ring 2 at most, so only
    // the values of the 7 x 7 box around the centre are searched for.
    for (int32_t i = 0; i < kW * kH; ++i) {
      if (std::abs(i % kW - cx) > 3 || std::abs(i / kW - cy) > 3) continue;
      std::vector<HllValue> args{
          A(s), I(kW), I(kH), I(cx), I(cy), I(n), I(i + 1000), cell::RefInt{0, 0, -1}, cell::RefInt{0, 1, -1}};
      if (show(f.call_ref("vmArray", fn, args)) != "Int(1)") continue;
      const std::pair<int32_t, int32_t> p{std::get<cell::RefInt>(args[7]).value, std::get<cell::RefInt>(args[8]).value};
      if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    }
  }
  return order;
}

TEST(LegacyArrayGrid, RingOrders) {
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(visit_order("AroundRect", 10, 10, 12), (P{{10, 9},
                                                      {11, 10},
                                                      {10, 11},
                                                      {9, 10},
                                                      {10, 8},
                                                      {11, 9},
                                                      {12, 10},
                                                      {11, 11},
                                                      {10, 12},
                                                      {9, 11},
                                                      {8, 10},
                                                      {9, 9}}));
  EXPECT_EQ(visit_order("AroundHexa", 10, 10, 18), (P{{10, 9},
                                                      {11, 9},
                                                      {11, 10},
                                                      {10, 11},
                                                      {9, 10},
                                                      {9, 9},
                                                      {10, 8},
                                                      {11, 8},
                                                      {12, 9},
                                                      {12, 10},
                                                      {12, 11},
                                                      {11, 11},
                                                      {10, 12},
                                                      {9, 11},
                                                      {8, 11},
                                                      {8, 10},
                                                      {8, 9},
                                                      {9, 8}}));
  EXPECT_EQ(visit_order("AroundHexa", 11, 10, 6), (P{{11, 9}, {12, 10}, {12, 11}, {11, 11}, {10, 11}, {10, 10}}));
}

TEST(LegacyArrayGrid, RingSearchEdges) {
  LegacyFixture f;
  // 3 x 3: the centre holds 5 and so do north and east.
  const int32_t g = f.ints({0, 5, 0, 0, 5, 5, 0, 0, 0});
  std::vector<HllValue> args{A(g), I(3), I(3), I(1), I(1), I(8), I(5), cell::RefInt{0, 0, -1}, cell::RefInt{0, 1, -1}};
  EXPECT_EQ(show(f.call_ref("vmArray", "AroundRect", args)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(args[7]).value, 1);
  EXPECT_EQ(std::get<cell::RefInt>(args[8]).value, 0);
  // From the corner (0, 0) with count 4: two of the four tests fall outside.
  const int32_t c = f.ints({0, 0, 0, 0, 9, 0, 0, 0, 0});
  EXPECT_EQ(f.run("vmArray", "AroundRect", {A(c), I(3), I(3), I(0), I(0), I(4), I(9), I(0), I(0)}), "Int(0)");
  // A found-x that is no reference is fine when nothing is found.
  EXPECT_EQ(f.run("vmArray", "AroundRect", {A(c), I(3), I(3), I(1), I(1), I(0), I(9), I(0), I(0)}), "Int(0)");
  // The last row of an odd column is no cell.
  const int32_t h = f.ints({0, 0, 0, 7});
  EXPECT_EQ(f.run("vmArray", "AroundHexa", {A(h), I(2), I(2), I(0), I(0), I(100), I(7), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmArray", "AroundRect",
                  {A(h), I(2), I(2), I(0), I(0), I(100), I(7), cell::RefInt{0, 0, 0}, cell::RefInt{0, 1, 0}}),
            "Int(1)");
  EXPECT_EQ(f.run("vmArray", "AroundRect", {A(-1), I(2), I(2), I(0), I(0), I(1), I(7)}), "invalid page index: -1");
}

TEST(LegacyArrayGrid, HostileRingSearchesEnd) {
  LegacyFixture f;
  const int32_t g = f.ints(std::vector<int32_t>(16, 0));
  // Counts near 2^31, a centre far away, and sizes whose product wraps in 32 bits.
  EXPECT_EQ(f.run("vmArray", "AroundRect", {A(g), I(4), I(4), I(1), I(1), I(2147483647), I(3), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmArray", "AroundHexa", {A(g), I(4), I(4), I(1), I(1), I(2147483647), I(3), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmArray", "AroundRect",
                  {A(g), I(4), I(4), I(2000000000), I(-2000000000), I(2147483647), I(3), I(0), I(0)}),
            "Int(0)");
  EXPECT_EQ(
      f.run("vmArray", "AroundHexa", {A(g), I(65536), I(65536), I(70000), I(70000), I(2147483647), I(3), I(0), I(0)}),
      "Int(0)");
  // Far from the centre the value is still found once the count reaches it.
  std::vector<HllValue> args{
      A(g), I(4), I(4), I(-300), I(0), I(2147483647), I(0), cell::RefInt{0, 0, -1}, cell::RefInt{0, 1, -1}};
  EXPECT_EQ(show(f.call_ref("vmArray", "AroundRect", args)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(args[7]).value, 0);
  EXPECT_EQ(std::get<cell::RefInt>(args[8]).value, 0);
}

TEST(LegacyArrayGrid, PaintMaps) {
  struct Case {
    const char* what;
    const char* fn;
    std::vector<int32_t> grid;
    int32_t w, h, x, y, steps;
    std::string result;
    std::vector<int32_t> after;
  };
  const std::vector<int32_t> z9(9, 0);
  const Case cases[] = {
      {"one step", "PaintRect", z9, 3, 3, 1, 1, 1, "Int(4)", {-1, 1, -1, 1, 0, 1, -1, 1, -1}},
      {"two steps", "PaintRect", z9, 3, 3, 1, 1, 2, "Int(8)", {2, 1, 2, 1, 0, 1, 2, 1, 2}},
      {"no steps", "PaintRect", z9, 3, 3, 1, 1, 0, "Int(0)", {-1, -1, -1, -1, 0, -1, -1, -1, -1}},
      {"walls block",
       "PaintRect",
       {0, -3, 0, 0, -1, 0, 0, 0, 0},
       3,
       3,
       0,
       0,
       9,
       "Int(6)",
       {0, -2, 6, 1, -2, 5, 2, 3, 4}},
      {"a wall as start", "PaintRect", {-4, 0, 0, 0}, 2, 2, 0, 0, 1, "Int(2)", {0, 1, 1, -1}},
      {"x at the width", "PaintRect", z9, 3, 3, 3, 1, 1, "Int(0)", z9},
      {"more cells than elements", "PaintRect", z9, 3, 4, 1, 1, 1, "Int(0)", z9},
      {"negative steps", "PaintRect", z9, 3, 3, 1, 1, -1, "Int(0)", z9},
      {"a product wrapping in 32 bits", "PaintRect", z9, 65536, 65536, 0, 0, 1, "Int(0)", z9},
      {"hex 2 x 2", "PaintHexa", {0, 0, 0, 0}, 2, 2, 0, 0, 1, "Int(2)", {0, 1, 1, -2}},
      {"hex diagonals", "PaintHexa", z9, 3, 3, 1, 0, 1, "Int(5)", {1, 0, 1, 1, 1, 1, -1, -2, -1}},
      {"steps near 2^31 end", "PaintRect", z9, 3, 3, 0, 0, 2147483647, "Int(8)", {0, 1, 2, 1, 2, 3, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    LegacyFixture f;
    const int32_t s = f.ints(c.grid);
    EXPECT_EQ(f.run("vmArray", c.fn, {A(s), I(c.w), I(c.h), I(c.x), I(c.y), I(c.steps)}), c.result) << c.what;
    EXPECT_EQ(f.words(s), c.after) << c.what;
  }
}

// The fills over random mazes, against a plain fill that finds each level
// anew from the last one's cells: walls and open cells in runs, starts on
// every border, grids one cell wide or high, the missing cells of odd
// hexagonal columns, and step counts that end the fill before, at and after
// its last level.
TEST(LegacyArrayGrid, PaintMapsMatchAPlainFillLevelByLevel) {
  const auto plain = [](std::vector<int32_t> g, int32_t w, int32_t h, int32_t x, int32_t y, int32_t steps, bool hex) {
    for (int32_t i = 0; i < w * h; ++i) {
      int32_t& c = g[static_cast<std::size_t>(i)];
      c = c >= 0 ? -1 : -2;
      if (hex && (i % w) % 2 == 1 && i / w == h - 1) c = -2;
    }
    g[static_cast<std::size_t>(y * w + x)] = 0;
    int32_t painted = 0;
    for (int32_t level = 0; level < steps; ++level) {
      std::vector<int32_t> reached;
      for (int32_t i = 0; i < w * h; ++i) {
        if (g[static_cast<std::size_t>(i)] != level) continue;
        const int32_t cx = i % w, cy = i / w;
        std::vector<std::pair<int32_t, int32_t>> around{{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        if (hex && cx % 2 == 1) around.insert(around.end(), {{-1, 1}, {1, 1}});
        if (hex && cx % 2 == 0) around.insert(around.end(), {{-1, -1}, {1, -1}});
        for (const auto& [dx, dy] : around) {
          const int32_t nx = cx + dx, ny = cy + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || g[static_cast<std::size_t>(ny * w + nx)] != -1) continue;
          reached.push_back(ny * w + nx);
        }
      }
      if (reached.empty()) break;
      for (const int32_t r : reached) {
        if (g[static_cast<std::size_t>(r)] != -1) continue;
        g[static_cast<std::size_t>(r)] = level + 1;
        ++painted;
      }
    }
    return std::pair{painted, g};
  };
  std::mt19937 rng(5);
  for (int round_no = 0; round_no < 300; ++round_no) {
    const bool hex = round_no % 2 == 1;
    const int32_t w = 1 + static_cast<int32_t>(rng() % 17), h = 1 + static_cast<int32_t>(rng() % 13);
    std::vector<int32_t> grid(static_cast<std::size_t>(w * h));
    const uint32_t walls = rng() % 5;
    for (int32_t& c : grid)
      c = rng() % 8 < walls ? -static_cast<int32_t>(1 + rng() % 3) : static_cast<int32_t>(rng() % 4);
    const int32_t x = round_no % 3 == 0 ? (rng() % 2 ? 0 : w - 1) : static_cast<int32_t>(rng() % w);
    const int32_t y = round_no % 5 == 0 ? (rng() % 2 ? 0 : h - 1) : static_cast<int32_t>(rng() % h);
    const int32_t steps = round_no % 7 == 0 ? 2147483647 : static_cast<int32_t>(rng() % 30);
    const auto [painted, after] = plain(grid, w, h, x, y, steps, hex);
    LegacyFixture f;
    const int32_t s = f.ints(grid);
    const std::string what = fmt::format("{} {} x {} from ({}, {}), {} steps", hex ? "hex" : "rect", w, h, x, y, steps);
    ASSERT_EQ(f.run("vmArray", hex ? "PaintHexa" : "PaintRect", {A(s), I(w), I(h), I(x), I(y), I(steps)}),
              fmt::format("Int({})", painted))
        << what;
    ASSERT_EQ(f.words(s), after) << what;
  }
}

// The fill as a game calls it: a second call over the map the first one
// left (its distances are open cells again, its walls stay walls), a
// missing argument, and cells of other kinds where the sizes go.
TEST(LegacyArrayGrid, PaintMapsCalledAgainAndWithOtherCells) {
  LegacyFixture f;
  const int32_t s = f.ints({0, 0, -1, 0, 0, 0});
  EXPECT_EQ(f.run("vmArray", "PaintRect", {A(s), I(3), I(2), I(0), I(0), I(9)}), "Int(4)");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{0, 1, -2, 1, 2, 3}));
  EXPECT_EQ(f.run("vmArray", "PaintRect", {A(s), I(3), I(2), I(2), I(1), I(1)}), "Int(1)");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{-1, -1, -2, -1, 1, 0}));
  EXPECT_EQ(f.run("vmArray", "PaintRect", {A(s), I(3), I(2), I(0), I(0)}), "VM error: missing HLL argument 5");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{-1, -1, -2, -1, 1, 0})) << "a refused call leaves the map";
  const int32_t hex = f.ints({0, 0, 0, 0});
  EXPECT_EQ(f.run("vmArray", "PaintHexa", {A(hex), cell::Raw{2}, cell::Raw{2}, I(0), I(0), cell::Raw{1}}), "Int(2)");
  EXPECT_EQ(f.words(hex), (std::vector<int32_t>{0, 1, 1, -2}));
}

TEST(LegacyArrayGrid, RectCopies) {
  LegacyFixture f;
  // 3 x 2 destination, block 2 x 2 at (2, 1): only (2, 1) lands inside.
  const int32_t dst = f.ints({0, 0, 0, 0, 0, 0}), src = f.ints({1, 2, 3, 4});
  EXPECT_EQ(
      f.run("vmArray", "CopyRectToRect", {A(dst), I(3), I(2), I(2), I(1), A(src), I(2), I(2), I(0), I(0), I(2), I(2)}),
      "Int(1)");
  EXPECT_EQ(f.words(dst), (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(
      f.run("vmArray", "CopyRectToRect", {A(dst), I(-3), I(2), I(0), I(0), A(src), I(2), I(2), I(0), I(0), I(2), I(2)}),
      "Int(0)");
  // Within one array the source is read as it was.
  const int32_t row = f.ints({1, 2, 3});
  EXPECT_EQ(
      f.run("vmArray", "CopyRectToRect", {A(row), I(3), I(1), I(1), I(0), A(row), I(3), I(1), I(0), I(0), I(2), I(1)}),
      "Int(1)");
  EXPECT_EQ(f.words(row), (std::vector<int32_t>{1, 1, 2}));
  // Sizes whose products wrap in 32 bits are refused without touching anything.
  const int32_t small = f.ints({5, 5});
  EXPECT_EQ(f.run("vmArray", "CopyRectToRect",
                  {A(small), I(65536), I(65536), I(0), I(0), A(src), I(2), I(2), I(0), I(0), I(2), I(2)}),
            "Int(0)");
  EXPECT_EQ(f.words(small), (std::vector<int32_t>{5, 5}));
  // A huge block over small grids copies what falls inside, quickly.
  const int32_t big_dst = f.ints({0, 0, 0, 0});
  EXPECT_EQ(f.run("vmArray", "CopyRectToRect",
                  {A(big_dst), I(2), I(2), I(0), I(0), A(src), I(2), I(2), I(0), I(0), I(2147483647), I(2147483647)}),
            "Int(1)");
  EXPECT_EQ(f.words(big_dst), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(f.run("vmArray", "CopyRectToRect",
                  {A(big_dst), I(2), I(2), I(0), I(0), A(f.floats({1})), I(1), I(1), I(0), I(0), I(1), I(1)}),
            "VM error: Not a flat integer array");
}

TEST(LegacyArrayGrid, HexCopiesByColumnParity) {
  LegacyFixture f;
  // 3 x 3 grids; source column 0 holds 1, 2 (rows 0, 1), column 1 holds 3, 4.
  const int32_t src = f.ints({1, 3, 0, 2, 4, 0, 0, 0, 0});
  {
    const int32_t dst = f.ints(std::vector<int32_t>(9, 0));
    EXPECT_EQ(f.run("vmArray", "CopyHexaToHexa",
                    {A(dst), I(3), I(3), I(1), I(0), A(src), I(3), I(3), I(0), I(0), I(1), I(2)}),
              "Int(1)");
    EXPECT_EQ(f.words(dst), (std::vector<int32_t>{0, 1, 0, 0, 2, 0, 0, 0, 0}));
  }
  {
    const int32_t dst = f.ints(std::vector<int32_t>(9, 0));
    EXPECT_EQ(f.run("vmArray", "CopyHexaToHexa",
                    {A(dst), I(3), I(3), I(1), I(0), A(src), I(3), I(3), I(0), I(0), I(2), I(2)}),
              "Int(1)");
    // Column 1 of the source lands one row down in column 2.
    EXPECT_EQ(f.words(dst), (std::vector<int32_t>{0, 1, 0, 0, 2, 3, 0, 0, 4}));
  }
  {
    // Odd source column 1 to even destination column 0: even source columns read one row lower.
    const int32_t dst = f.ints(std::vector<int32_t>(9, 0));
    EXPECT_EQ(f.run("vmArray", "CopyHexaToHexa",
                    {A(dst), I(3), I(3), I(0), I(0), A(src), I(3), I(3), I(1), I(0), I(2), I(1)}),
              "Int(1)");
    EXPECT_EQ(f.words(dst), (std::vector<int32_t>{3, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  const int32_t small = f.ints({0});
  EXPECT_EQ(
      f.run("vmArray", "CopyHexaToHexa",
            {A(small), I(65536), I(65536), I(0), I(0), A(src), I(3), I(3), I(0), I(0), I(2147483647), I(2147483647)}),
      "Int(1)");
  EXPECT_EQ(f.words(small), std::vector<int32_t>{1});
}

TEST(LegacyArrayGrid, Transposes) {
  LegacyFixture f;
  const int32_t src = f.ints({1, 2, 3, 4, 5, 6});
  const int32_t a = f.ints(std::vector<int32_t>(6, 0)), b = f.ints(std::vector<int32_t>(6, 0));
  EXPECT_EQ(f.run("vmArray", "ConvertRectSide", {A(a), A(src), I(3), I(2), I(1)}), "Int(1)");
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(f.run("vmArray", "ConvertRectSide", {A(b), A(src), I(3), I(2), I(0)}), "Int(1)");
  EXPECT_EQ(f.words(b), (std::vector<int32_t>{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(f.run("vmArray", "ConvertRectSide", {A(a), A(src), I(65536), I(65536), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmArray", "ConvertRectSide", {A(a), A(src), I(-1), I(2), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmArray", "ConvertRectSide", {A(a), A(-5), I(1), I(1), I(1)}), "invalid page index: -5");
}

}  // namespace array_grid_test
}  // namespace legacy_test
