// vmFendryGaiden: the struct search by second member, and the whole field
// drawn from writer-made background and tile CGs: each cell's ground and
// mark tiles by its four array values, its place on the hex-like grid, the
// left-out cells, and the committed picture of a mixed field.
#include <gtest/gtest.h>

#include <random>

#include "gfx/named_ops.h"
#include "gfx/texture.h"
#include "legacy_fixture.h"
#include "picture.h"

namespace fendry_gaiden_test {

using namespace legacy_test;

constexpr int32_t kSide = 470;

// Tile t of the sheet: an opaque block of its own colour.
std::array<uint8_t, 3> tile_colour(int32_t t) {
  return {static_cast<uint8_t>(t * 16 + 15), static_cast<uint8_t>(255 - t * 16), static_cast<uint8_t>(t * 40 % 256)};
}

// Surface 0x100001 of 470 x 470; CG 1057 a gradient, CG 1058 the tile sheet.
struct FieldFixture : LegacyFixture {
  testing_support::TempDir dir;
  int32_t surface = 0x100001;
  explicit FieldFixture(bool with_cgs = true) : LegacyFixture(kSide, kSide) {
    std::vector<uint8_t> back(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        uint8_t* p = back.data() + 4 * (static_cast<std::size_t>(y) * kSide + x);
        p[0] = static_cast<uint8_t>(x / 2), p[1] = static_cast<uint8_t>(y / 2), p[2] = 128, p[3] = 255;
      }
    std::vector<uint8_t> sheet(96 * 18 * 4);
    for (int32_t y = 0; y < 18; ++y)
      for (int32_t x = 0; x < 96; ++x) {
        const auto c = tile_colour(y / 9 * 8 + x / 12);
        uint8_t* p = sheet.data() + 4 * (static_cast<std::size_t>(y) * 96 + x);
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
        // A see-through corner shows what lies below.
        p[3] = (x % 12 < 3 && y % 9 < 2) ? 0 : 255;
      }
    std::vector<std::vector<uint8_t>> cgs(1056, testing_support::qnt_file(1, 1, {0, 0, 0, 255}));
    if (with_cgs) {
      cgs.push_back(testing_support::qnt_file(kSide, kSide, back));
      cgs.push_back(testing_support::qnt_file(96, 18, sheet));
    }
    use_assets(cg_assets(dir, cgs));
    EXPECT_EQ(run("vmSurface", "Create", {I(kSide), I(kSide), I(0)}), "Int(" + std::to_string(surface) + ")");
  }
  std::array<uint8_t, 3> at(int32_t number, int32_t x, int32_t y) {
    return with([&](hll::HllState& hs) {
      const gfx::Texture& t = hs.surfaces.legacy().get(number)->texture;
      const uint8_t* p = t.pixels.data() + 4 * (static_cast<std::size_t>(y) * t.width + x);
      return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    });
  }
  // The last tile of cell (r, c), read inside it where no later cell reaches.
  std::array<uint8_t, 3> cell(int32_t r, int32_t c) {
    return at(surface, 15 + 10 * c + 4, 15 + 10 * r + (c % 2 ? 5 : 0) + 4);
  }
  std::string put(std::vector<int32_t> a1, std::vector<int32_t> a2, std::vector<int32_t> a3, std::vector<int32_t> a4,
                  int32_t target = 0) {
    return run("vmFendryGaiden", "PutFullMap",
               {I(target ? target : surface), A(ints(std::move(a1))), A(ints(std::move(a2))), A(ints(std::move(a3))),
                A(ints(std::move(a4)))});
  }
};

TEST(LegacyFendryGaiden, GrepEnemyIndexFindsTheFirstSecondMember) {
  LegacyFixture f;
  const auto structure = [&](std::vector<int32_t> members) {
    auto p = std::make_unique<Page>(page::make(PageType::StructPage, 0, 0));
    p->values = std::move(members);
    return heap::alloc_page(f.heap(), std::move(p));
  };
  const int32_t enemies = f.array(17, {structure({1, 7}), 0, structure({2, 7}), structure({3, 9, 4}), structure({9})});
  const auto grep = [&](int32_t value, HllValue array) {
    std::vector<HllValue> args{I(value), array, cell::RefInt{-1, 0, -5}};
    const std::string r = show(f.call_ref("vmFendryGaiden", "GrepEnemyIndex", args));
    return r + "/" + std::to_string(std::get<cell::RefInt>(args[2]).value);
  };
  EXPECT_EQ(grep(7, A(enemies)), "Int(1)/0");
  EXPECT_EQ(grep(9, A(enemies)), "Int(1)/3");
  EXPECT_EQ(grep(4, A(enemies)), "Int(0)/-5");   // a third member is no second one
  EXPECT_EQ(grep(-1, A(enemies)), "Int(0)/-5");  // never looked at
  EXPECT_EQ(grep(7, A(f.ints({1, 7}))), "Int(0)/-5");
  EXPECT_EQ(grep(7, A(9999)), "Int(0)/-5");
  EXPECT_EQ(grep(7, A(f.null_array())), "Int(0)/-5");
  EXPECT_EQ(f.run("vmFendryGaiden", "GrepEnemyIndex", {I(7), cell::Float{1}}).rfind("VM error: expected heap-slot", 0),
            0u);
  // The reference is read only on a hit.
  EXPECT_EQ(f.run("vmFendryGaiden", "GrepEnemyIndex", {I(5), A(enemies), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmFendryGaiden", "GrepEnemyIndex", {I(7), A(enemies), I(0)}).rfind("VM error: expected ref int", 0),
            0u);
}

TEST(LegacyFendryGaiden, PutFullMapChoosesEachCellsTiles) {
  FieldFixture f;
  // Empty arrays: ground tile 2 and mark tile 4 on every cell of the field.
  EXPECT_EQ(f.put({}, {}, {}, {}), "Void");
  EXPECT_EQ(f.cell(0, 0), tile_colour(4));
  EXPECT_EQ(f.cell(44, 44), tile_colour(4));
  EXPECT_EQ(f.at(f.surface, 25 + 4, 20 + 4), tile_colour(4));                             // cell (0, 1) at (25, 20)
  EXPECT_EQ(f.at(f.surface, 455 + 4, 455 + 4), tile_colour(4));                           // cell (44, 44) at (455, 455)
  EXPECT_EQ(f.at(f.surface, 445 + 4, 460 + 4), (std::array<uint8_t, 3>{224, 232, 128}));  // (44, 43) left out
  EXPECT_EQ(f.at(f.surface, 15, 15), (std::array<uint8_t, 3>{7, 7, 128}));                // the see-through corner

  // Marks by A3 value, one cell each in row 2 from column 0 on (even columns).
  const int32_t values[] = {7, 8, 15, 16, 17, 18, 31, 32};
  const int32_t tiles[] = {4, 3, 3, 8, 8, 9, 15, 6};
  std::vector<int32_t> a3(45 * 45, 0);
  for (int i = 0; i < 8; ++i) a3[static_cast<std::size_t>(45 * 2 + 2 * i)] = values[i];
  // Row 4: A4 covers whatever else is set; A1 < 0 with A3 = -1 and A2 = -1
  // shows ground tile 1 alone; with A2 = 0 tile 5 over it.
  std::vector<int32_t> a1(45 * 5, 0), a2(45 * 5, 0), a4(45 * 5, 0);
  a4[45 * 4 + 0] = 1, a1[45 * 4 + 0] = -1, a3[45 * 4 + 0] = 20;
  a1[45 * 4 + 2] = -1, a2[45 * 4 + 2] = -1, a3[45 * 4 + 2] = -1;
  a2[45 * 4 + 4] = 0, a3[45 * 4 + 4] = -1;
  a2[45 * 4 + 6] = -1, a3[45 * 4 + 6] = -1;
  EXPECT_EQ(f.put(a1, a2, a3, a4), "Void");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.cell(2, 2 * i), tile_colour(tiles[i])) << values[i];
  EXPECT_EQ(f.cell(4, 0), tile_colour(0));
  EXPECT_EQ(f.cell(4, 2), tile_colour(1));
  EXPECT_EQ(f.cell(4, 4), tile_colour(5));
  EXPECT_EQ(f.cell(4, 6), tile_colour(2));
  EXPECT_EQ(f.cell(30, 6), tile_colour(4));  // beyond the short arrays
}

TEST(LegacyFendryGaiden, PutFullMapPictureAndWhatDrawsNothing) {
  FieldFixture f;
  std::vector<int32_t> a1, a2, a3, a4;
  for (int32_t k = 0; k < 45 * 45; ++k) {
    a1.push_back(k % 7 == 0 ? -1 : 0);
    a2.push_back(k % 5 == 0 ? -1 : 0);
    a3.push_back(k % 11 == 0 ? -1 : (k * 3) % 40);
    a4.push_back(k % 13 == 0 ? 1 : 0);
  }
  // On the main surface the screen shows the field at once.
  f.put(a1, a2, a3, a4, 0x100000);
  expect_matches_picture(f.with([](hll::HllState& hs) { return gfx::texture::clone(hs.gfx->screen); }),
                         "legacy_full_map.png");

  // A freed array fails before anything is drawn; an unknown surface or a
  // game without the two CGs draws nothing.
  const auto before = f.at(f.surface, 20, 20);
  const int32_t e1 = f.ints({}), e3 = f.ints({}), e4 = f.ints({}), gone = f.ints({});
  heap::unref(f.heap(), gone);
  EXPECT_EQ(f.run("vmFendryGaiden", "PutFullMap", {I(f.surface), A(e1), A(gone), A(e3), A(e4)}),
            VmError::invalid_page_index(gone).message_text());
  EXPECT_EQ(f.put({}, {}, {}, {}, 0x100007), "Void");
  EXPECT_EQ(f.at(f.surface, 20, 20), before);
  FieldFixture bare(false);
  EXPECT_EQ(bare.put({}, {}, {}, {}), "Void");
  EXPECT_EQ(bare.at(bare.surface, 20, 20), (std::array<uint8_t, 3>{0, 0, 0}));
}

// A tile sheet of 96 x 18 (or `width` wide) whose tiles each take their alpha
// bytes one way: all opaque, all clear, random, opaque with a clear corner,
// runs of clear, soft and opaque pixels, or one clear row.
gfx::Texture random_sheet(std::mt19937& rng, int32_t width) {
  gfx::Texture sheet = gfx::texture::new_filled(width, 18, 0);
  uint8_t* px = sheet.pixels.mut().data();
  for (std::size_t i = 0; i < sheet.pixels.size(); ++i) px[i] = static_cast<uint8_t>(rng());
  for (int32_t t = 0; t < 16; ++t) {
    const uint32_t kind = rng() % 6;
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const int32_t sx = t % 8 * 12 + x, sy = t / 8 * 9 + y;
        if (sx >= width) continue;
        uint8_t& a = px[(static_cast<std::size_t>(sy) * width + sx) * 4 + 3];
        const uint8_t run[] = {0, 0, 255, 255, 255, static_cast<uint8_t>(1 + rng() % 254)};
        switch (kind) {
          case 0: a = 255; break;
          case 1: a = 0; break;
          case 2: break;
          case 3: a = x < 3 && y < 2 ? 0 : 255; break;
          case 4: a = run[(x / 3 + y) % 6]; break;
          default: a = y == 4 ? 0 : 255; break;
        }
      }
  }
  return sheet;
}

// The field drawn tile by tile with blend_amap, as the cells' values choose
// the tiles, gives the same bytes as draw_full_map: random sheets and cell
// values (every ground and mark), on surfaces as large as the field and
// smaller ones that cut the tiles at their right and bottom edges, and on a
// sheet too narrow for the last tile of each row.
TEST(LegacyFendryGaiden, FullMapMatchesTileByTileDrawing) {
  std::mt19937 rng(1058);
  gfx::Texture back = gfx::texture::new_filled(kSide, kSide, 0);
  for (std::size_t i = 0; i < back.pixels.size(); ++i) back.pixels[i] = static_cast<uint8_t>(i * 7 + i / 1880);
  struct Case {
    int32_t w, h, sheet_width;
    bool empty_arrays;
  };
  const Case cases[] = {{kSide, kSide, 96, true},  {kSide, kSide, 96, false}, {101, 97, 96, true},
                        {101, 97, 96, false},      {26, 470, 96, false},      {470, 21, 96, false},
                        {kSide, kSide, 90, false}, {200, 150, 95, false},     {kSide, kSide, 96, false}};
  for (const Case& c : cases) {
    const gfx::Texture tiles = random_sheet(rng, c.sheet_width);
    std::array<std::vector<int32_t>, 4> cells;
    if (!c.empty_arrays)
      for (int32_t k = 0; k < 45 * 45; ++k) {
        cells[0].push_back(static_cast<int32_t>(rng() % 3) - 1);
        cells[1].push_back(static_cast<int32_t>(rng() % 3) - 1);
        cells[2].push_back(static_cast<int32_t>(rng() % 42) - 4);
        cells[3].push_back(rng() % 9 == 0 ? 1 : 0);
      }
    const auto value = [&](std::size_t a, std::size_t k, int32_t otherwise) {
      return k < cells[a].size() ? cells[a][k] : otherwise;
    };
    gfx::Texture want = gfx::texture::new_filled(c.w, c.h, 0x80402010u);
    gfx::Texture got = gfx::texture::new_filled(c.w, c.h, 0x80402010u);
    gfx::draw::blend_amap(want, back, {0, 0, 0, 0, kSide, kSide});
    const auto put = [&](int32_t t, int32_t x, int32_t y) {
      gfx::draw::blend_amap(want, tiles, {x, y, t % 8 * 12, t / 8 * 9, 12, 9});
    };
    for (int32_t r = 0; r < 45; ++r)
      for (int32_t col = 0; col < 45; ++col) {
        if (r == 44 && col % 2 == 1) continue;
        const auto k = static_cast<std::size_t>(45 * r + col);
        const int32_t x = 15 + 10 * col, y = 15 + 10 * r + (col % 2 ? 5 : 0);
        if (value(3, k, 0) != 0) {
          put(0, x, y);
          continue;
        }
        put(value(0, k, 0) < 0 ? 1 : 2, x, y);
        const int32_t w = value(2, k, 0);
        if (w < 0) {
          if (value(1, k, 0) >= 0) put(5, x, y);
        } else {
          put(w < 8 ? 4 : w < 16 ? 3 : w < 32 ? 8 + (w - 16) / 2 : 6, x, y);
        }
      }
    libs::legacy::draw_full_map(got, back, tiles, cells);
    EXPECT_EQ(got.pixels, want.pixels) << c.w << " x " << c.h << ", sheet " << c.sheet_width;
    EXPECT_TRUE(got.pixels.dirty);
  }
}

}  // namespace fendry_gaiden_test
