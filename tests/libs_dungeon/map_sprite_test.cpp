// The map sprite libraries: Q7MapSprite's diamond placement, its map and
// overlay copies and their life from Create to Delete, Q7SquareSprite's
// centred block, and the matrix-length and count errors.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "tests/libs_dungeon/view_game.h"

namespace map_sprite_test {

using namespace view_game;

constexpr const char* kMap = "Q7MapSprite";
constexpr const char* kSquare = "Q7SquareSprite";

// Sprites: 10 the base picture (200 x 100, blue), 11 a tile (64 x 32, opaque
// red), 12 a transparent target of the base's size.
struct MapGame : Game {
  MapGame() {
    state->with([&](hll::HllState& hs) {
      const auto make = [&](uint32_t n, int32_t w, int32_t h, int32_t r, int32_t gr, int32_t b, int32_t a) {
        gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, n);
        gfx::scene::create_sprite(sp, hs.gfx->scene, w, h, r, gr, b, a);
      };
      make(10, 200, 100, 0, 0, 255, 128);
      make(11, 64, 32, 255, 0, 0, 255);
      make(12, 200, 100, 0, 0, 0, 0);
    });
  }
  // The RGBA bytes of sprite n at (x, y).
  std::array<int, 4> pixel(uint32_t n, int32_t x, int32_t y) {
    std::array<int, 4> out{};
    state->with([&](hll::HllState& hs) {
      const gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(hs.gfx->sprites, n));
      const uint8_t* p = t.row(y) + static_cast<std::size_t>(x) * 4;
      out = {p[0], p[1], p[2], p[3]};
    });
    return out;
  }
  void clear_target() {
    state->with([&](hll::HllState& hs) {
      gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(hs.gfx->sprites, 12));
      std::fill(t.pixels.begin(), t.pixels.end(), uint8_t{0});
    });
  }
  // The overlay laid onto the cleared target whole.
  void overlay_to_target() {
    clear_target();
    ASSERT_EQ(run(kMap, "CopyMatrix", {I(12), I(0), I(0), I(0), I(0), I(200), I(100)}), "Bool(true)");
  }
};

constexpr std::array<int, 4> kRed{255, 0, 0, 255};
constexpr std::array<int, 4> kClear{0, 0, 0, 0};

TEST(MapSprite, DiamondPlacementOfTheZeroCells) {
  MapGame g;
  // Tile 64 x 32 at x0 = 100, y0 = 0: cell (0, 0) at (68, 0), (0, 1) at
  // (100, 16), (1, 0) at (36, 16).
  struct Case {
    std::vector<int32_t> cells;
    int32_t x, y;
  };
  const Case cases[] = {{{0, 1, 1, 1}, 68, 0}, {{1, 0, 1, 1}, 100, 16}, {{1, 1, 0, 1}, 36, 16}};
  for (const Case& c : cases) {
    ASSERT_EQ(g.run(kMap, "Create", {I(10), I(11), I(100), I(0), I(2), I(2), I(255), A(g.int_array(c.cells))}),
              "Bool(true)");
    g.overlay_to_target();
    EXPECT_EQ(g.pixel(12, c.x, c.y), kRed) << c.x;
    EXPECT_EQ(g.pixel(12, c.x + 63, c.y + 31), kRed) << c.x;
    EXPECT_EQ(g.pixel(12, c.x - 1, c.y), kClear) << c.x;
    EXPECT_EQ(g.pixel(12, c.x, c.y + 32), kClear) << c.x;
  }
  // No zero cell: the overlay stays transparent.
  ASSERT_EQ(g.run(kMap, "Create", {I(10), I(11), I(100), I(0), I(2), I(2), I(255), A(g.int_array({{5, 1, 1, 1}}))}),
            "Bool(true)");
  g.overlay_to_target();
  EXPECT_EQ(g.pixel(12, 68, 0), kClear);
}

// A tile whose place lies 2^32 pixels to the right of the picture (a wide
// tile at the far end of a long row) stays off it, not wrapped around onto
// its left edge.
TEST(MapSprite, TileBeyondTheIntRangeStaysOffThePicture) {
  MapGame g;
  g.state->with([&](hll::HllState& hs) {
    gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 13);
    gfx::scene::create_sprite(sp, hs.gfx->scene, 16384, 1, 255, 0, 0, 255);
  });
  // Half-width 8192: the last cell's corner is 2^31 - 1 - 8192 + 262145 x
  // 8192 = 2^32 - 1.
  constexpr int32_t kCols = 262146;
  std::vector<int32_t> cells(kCols, 1);
  cells.back() = 0;
  ASSERT_EQ(g.run(kMap, "Create",
                  {I(10), I(13), I(std::numeric_limits<int32_t>::max()), I(0), I(1), I(kCols), I(255),
                   A(g.int_array(cells))}),
            "Bool(true)");
  g.overlay_to_target();
  EXPECT_EQ(g.pixel(12, 0, 0), kClear);
  EXPECT_EQ(g.pixel(12, 199, 0), kClear);
}

TEST(MapSprite, CopyLaysTheOverlayOverTheOpaqueMap) {
  MapGame g;
  const int32_t empty = g.int_array(std::vector<int32_t>{});
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(false)}), "Bool(false)");  // before Create
  EXPECT_EQ(g.run(kMap, "CopyMatrix", {I(12), I(0), I(0), I(0), I(0), I(8), I(8)}), "Bool(false)");
  // Rows 0 needs an empty array; the map is the base made opaque.
  ASSERT_EQ(g.run(kMap, "Create", {I(10), I(11), I(0), I(0), I(0), I(3), I(255), A(empty)}), "Bool(true)");
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(false)}), "Bool(true)");
  EXPECT_EQ(g.pixel(12, 5, 5), (std::array<int, 4>{0, 0, 255, 0}));  // colour copied, target alpha kept
  // One tile at (68, 0); the overlay's strength is the alpha given to Create,
  // then the one CreateMatrixPixel sets.
  ASSERT_EQ(g.run(kMap, "Create", {I(10), I(11), I(100), I(0), I(1), I(1), I(255), A(g.int_array({{0}}))}),
            "Bool(true)");
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(true)}), "Bool(true)");
  EXPECT_EQ(g.pixel(12, 70, 2), (std::array<int, 4>{255, 0, 0, 0}));
  EXPECT_EQ(g.run(kMap, "CreateMatrixPixel", {I(0)}), "Bool(true)");
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(true)}), "Bool(true)");
  EXPECT_EQ(g.pixel(12, 70, 2), (std::array<int, 4>{0, 0, 255, 0}));
  // A window: (68, 0) of the map lands at (0, 0).
  EXPECT_EQ(g.run(kMap, "CreateMatrixPixel", {I(255)}), "Bool(true)");
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(68), I(0), B(true)}), "Bool(true)");
  EXPECT_EQ(g.pixel(12, 0, 0), (std::array<int, 4>{255, 0, 0, 0}));
  EXPECT_EQ(g.run(kMap, "Copy", {I(99), I(0), I(0), B(true)}), "Bool(false)");  // no such sprite
  EXPECT_EQ(g.run(kMap, "CopyMatrix", {I(99), I(0), I(0), I(0), I(0), I(8), I(8)}), "Bool(false)");
  EXPECT_EQ(g.run(kMap, "Delete", {}), "Void");
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(false)}), "Bool(false)");
  EXPECT_EQ(g.run(kMap, "CopyMatrix", {I(12), I(0), I(0), I(0), I(0), I(8), I(8)}), "Bool(false)");
  // A missing base or tile sprite makes nothing.
  EXPECT_EQ(g.run(kMap, "Create", {I(10), I(98), I(0), I(0), I(0), I(0), I(255), A(empty)}), "Bool(false)");
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(false)}), "Bool(false)");
}

TEST(MapSprite, SquareBlockAroundTheTargetsCentre) {
  MapGame g;
  // Radius 0, one non-zero cell: the tile centred on the 200 x 100 target,
  // its corner at (100 - 32, 50 - 16).
  EXPECT_EQ(g.run(kSquare, "Copy", {I(12), I(11), I(0), A(g.int_array({{1}}))}), "Bool(true)");
  EXPECT_EQ(g.pixel(12, 68, 34), kRed);
  EXPECT_EQ(g.pixel(12, 131, 65), kRed);
  EXPECT_EQ(g.pixel(12, 67, 34), kClear);
  EXPECT_EQ(g.pixel(12, 68, 66), kClear);
  // Radius 1: only the non-zero cells, here (i, k) = (-1, 1) at (100 + 32,
  // 50 - 16).
  g.clear_target();
  EXPECT_EQ(g.run(kSquare, "Copy", {I(12), I(11), I(1), A(g.int_array({{0, 0, 7, 0, 0, 0, 0, 0, 0}}))}), "Bool(true)");
  EXPECT_EQ(g.pixel(12, 132, 34), kRed);
  EXPECT_EQ(g.pixel(12, 131, 34), kClear);
  EXPECT_EQ(g.pixel(12, 100, 50), kClear);
  // A negative radius answers false without reading the array.
  EXPECT_EQ(g.run(kSquare, "Copy", {I(12), I(11), I(-1), A(-5)}), "Bool(false)");
  EXPECT_EQ(g.run(kSquare, "Copy", {I(12), I(99), I(0), A(g.int_array({{1}}))}), "Bool(false)");
}

TEST(MapSprite, CountsMatricesAndConversions) {
  MapGame g;
  const int32_t five = g.int_array({{0, 0, 0, 0, 0}});
  // A never-allocated array is no matrix, not even an empty one: it fails as
  // the heap does, before the sprites are looked at (sprite 98 has none).
  const int32_t none = g.int_array(std::nullopt);
  const std::string no_page = "invalid page index: " + std::to_string(none);
  struct Case {
    const char* library;
    const char* name;
    std::vector<vm::HllValue> args;
    std::string expected;
  };
  const Case cases[] = {
      {kMap,
       "Create",
       {I(10), I(11), I(0), I(0), I(2), I(3), I(255), A(five)},
       "VM error: Expected 6 variables in array, got 5"},
      {kMap,
       "Create",
       {I(10), I(11), I(0), I(0), I(2), I(3), I(255)},
       "VM error: Q7MapSprite.Create: expected at least 8 args, got 7"},
      {kMap,
       "Create",
       {I(10), I(11), I(0), I(0), I(2), I(3), I(255), I(five)},
       "VM error: expected heap-slot HLL arg, got Int(" + std::to_string(five) + ")"},
      {kMap, "Create", {I(10), I(11), I(0), I(0), I(-1), I(3), I(255), A(-2)}, "invalid page index: -2"},
      {kMap, "Create", {I(10), I(11), I(0), I(0), I(0), I(3), I(255), A(none)}, no_page},
      {kMap, "Create", {I(10), I(11), I(0), I(0), I(2), I(3), I(255), A(none)}, no_page},
      {kMap, "Create", {I(10), I(98), I(0), I(0), I(0), I(0), I(255), A(none)}, no_page},
      {kSquare, "Copy", {I(12), I(11), I(0), A(none)}, no_page},
      {kSquare, "Copy", {I(12), I(98), I(0), A(none)}, no_page},
      {kMap,
       "CopyMatrix",
       {I(12), I(0), I(0), I(0), I(0), I(8)},
       "VM error: Q7MapSprite.CopyMatrix: expected at least 7 args, got 6"},
      {kMap, "Copy", {I(12), I(0), I(0)}, "VM error: expected at least 4 HLL arguments"},
      {kMap, "Copy", {I(12), I(0), I(0), F(1)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {kMap, "CreateMatrixPixel", {}, "VM error: missing HLL argument 0"},
      {kSquare, "Copy", {I(12), I(11), I(1)}, "VM error: Q7SquareSprite.Copy: expected at least 4 args, got 3"},
      {kSquare, "Copy", {I(12), I(11), I(1), A(five)}, "VM error: Expected 9 variables in array, got 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run(c.library, c.name, c.args), c.expected) << c.name;
  // The failed Create built nothing.
  EXPECT_EQ(g.run(kMap, "Copy", {I(12), I(0), I(0), B(false)}), "Bool(false)");
}

// Two scripts' calls of Q7MapSprite, one of them making pictures, beside a
// pump that holds the library state while it reads a sprite. The map state
// is taken before the library state, as every library with a lock of its
// own takes them, so no call waits for the other in the wrong order and the
// run ends; under ThreadSanitizer the order is checked as well.
TEST(MapSprite, CallsFromTwoThreadsBesideAPumpRace) {
  MapGame g;
  std::unique_ptr<vm::Vm> other_vm = std::move(*testing_support::make_empty_vm(14));
  testing_support::RecordingHost other_host;
  const vm::HllLibrary& map = *g.lib(kMap);
  std::atomic<bool> done{false};
  std::thread pump([&] {
    while (!done)
      g.state->with([](hll::HllState& hs) {
        const gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(hs.gfx->sprites, 12));
        EXPECT_EQ(t.width, 200);
      });
  });
  std::thread other([&] {
    for (int32_t i = 0; i < 30; ++i) {
      const auto call = [&](const std::string& name, std::vector<vm::HllValue> args) {
        const std::string shown =
            testing_support::show(testing_support::call_library(*other_vm, other_host, map, name, args));
        EXPECT_TRUE(shown == "Bool(true)" || shown == "Bool(false)" || shown == "Void") << name << " " << shown;
      };
      call("Copy", {I(12), I(i % 50), I(0), B(i % 2 == 0)});
      call("CreateMatrixPixel", {I(i * 4)});
      call("CopyMatrix", {I(12), I(0), I(0), I(0), I(0), I(64), I(32)});
      if (i % 7 == 0) call("Delete", {});
    }
  });
  const int32_t cells = g.int_array({{0, 1, 1, 0}});
  for (int32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(g.run(kMap, "Create", {I(10), I(11), I(100), I(0), I(2), I(2), I(i), A(cells)}), "Bool(true)");
    EXPECT_NE(g.run(kMap, "Copy", {I(12), I(0), I(0), B(true)}), "no library");
  }
  other.join();
  done = true;
  pump.join();
  // The last Create stands when nothing deleted it afterwards.
  ASSERT_EQ(g.run(kMap, "Create", {I(10), I(11), I(100), I(0), I(2), I(2), I(255), A(cells)}), "Bool(true)");
  g.overlay_to_target();
  EXPECT_EQ(g.pixel(12, 68, 0), kRed);
}

}  // namespace map_sprite_test
