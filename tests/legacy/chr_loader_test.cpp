// vmChrLoader: writer-made character files found by id in any letter case
// and kept after the first read, their words, texts and memory numbers, and
// an embedded image copied onto a surface and onto the main surface.
#include <gtest/gtest.h>

#include <filesystem>

#include "legacy_fixture.h"
#include "testing/char_file_writer.h"

namespace chr_loader_test {

using namespace legacy_test;

std::string S(std::string_view s) { return show(VmResult<HllRet>(ret::String{core::VexlonString::from_raw(s)})); }

struct ChrFixture : LegacyFixture {
  testing_support::TempDir dir;
  std::vector<uint8_t> picture = testing_support::rgba_pattern(4, 3, 11, true);
  ChrFixture() {
    machine->options.game_dir = dir.path().string();
    testing_support::ChrFileSpec chr;
    chr.id = 1234;
    chr.name = "Ariel";
    chr.status = {{6, 50}, {20, 99}, {23, 7}};
    chr.messages = {{0, "hello"}, {47, "last"}};
    chr.entries[0] = testing_support::qnt_file(4, 3, picture);
    chr.entries[1] = {1, 2, 3, 4};  // not a picture
    dir.write("chr/7.Chr", testing_support::write_chr_file(chr));
    dir.write("chr/9.CHR", std::string_view("not a character file"));
    EXPECT_EQ(run("vmChrLoader", "Init"), "Void");
  }
  // The colour of a w x h block of a surface's texture at (x, y).
  std::vector<uint8_t> block(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h) {
    return with([&](hll::HllState& hs) {
      const gfx::Texture& t = hs.surfaces.legacy().get(surface)->texture;
      std::vector<uint8_t> out;
      for (int32_t r = y; r < y + h; ++r)
        for (int32_t c = x; c < x + w; ++c)
          for (int k = 0; k < 3; ++k) out.push_back(t.pixels[4 * (static_cast<std::size_t>(r) * t.width + c) + k]);
      return out;
    });
  }
  std::vector<uint8_t> picture_colour() const {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < picture.size(); i += 4)
      out.insert(out.end(), picture.begin() + i, picture.begin() + i + 3);
    return out;
  }
};

TEST(LegacyChrLoader, QueriesByIdAndMemoryNumbers) {
  ChrFixture f;
  EXPECT_EQ(f.run("vmChrLoader", "Exist", {I(7)}), "Int(1)");
  // The file is kept after its first read.
  std::filesystem::remove(f.dir.path() / "chr/7.Chr");
  const struct {
    const char* fn;
    std::vector<HllValue> args;
    std::string want;
  } cases[] = {
      {"Exist", {I(7)}, "Int(1)"},
      {"Exist", {I(8)}, "Int(0)"},
      {"Exist", {I(9)}, "Int(0)"},
      {"GetID", {I(7)}, "Int(1234)"},
      {"GetID", {I(8)}, "Int(0)"},
      {"GetStatus", {I(7), I(0)}, "Int(50)"},
      {"GetStatus", {I(7), I(14)}, "Int(99)"},
      {"GetStatus", {I(7), I(15)}, "Int(7)"},
      {"GetStatus", {I(7), I(19)}, "Int(0)"},
      {"GetStatus", {I(8), I(0)}, "Int(0)"},
      {"GetMemory", {I(7), I(0)}, "Int(57)"},
      {"GetMemory", {I(7), I(4)}, "Int(61)"},
      {"GetMemory", {I(7), I(5)}, "Int(0)"},
      {"GetMemory", {I(7), I(-1)}, "Int(0)"},
      {"GetMemory", {I(8), I(0)}, "Int(0)"},
      {"GetMsg", {I(7), I(0)}, S("hello")},
      {"GetMsg", {I(7), I(47)}, S("last")},
      {"GetMsg", {I(7), I(1)}, S("")},
      {"GetMsg", {I(8), I(0)}, S("")},
      {"GetName", {I(7)}, S("Ariel")},
      {"GetName", {I(9)}, S("")},
      {"GetName", {}, "VM error: missing HLL argument 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.run("vmChrLoader", c.fn, c.args), c.want) << c.fn;
  // Init empties the cache: the removed file is gone now.
  f.run("vmChrLoader", "Init");
  EXPECT_EQ(f.run("vmChrLoader", "Exist", {I(7)}), "Int(0)");
}

TEST(LegacyChrLoader, MemoryToSurfaceCopiesTheEmbeddedPicture) {
  ChrFixture f;
  const int32_t s = 0x100001;
  ASSERT_EQ(f.run("vmSurface", "Create", {I(10), I(8), I(0)}), "Int(" + std::to_string(s) + ")");
  const auto blank = f.block(s, 0, 0, 10, 8);
  EXPECT_EQ(f.run("vmChrLoader", "MemoryToSurface", {I(57), I(5), I(4), I(s)}), "Int(1)");
  EXPECT_EQ(f.block(s, 5, 4, 4, 3), f.picture_colour());
  EXPECT_EQ(f.block(s, 0, 0, 5, 1), std::vector<uint8_t>(blank.begin(), blank.begin() + 15));
  // No picture, no entry, no file, no surface: nothing drawn.
  for (const auto& args : std::vector<std::vector<HllValue>>{{I(58), I(0), I(0), I(s)},
                                                             {I(59), I(0), I(0), I(s)},
                                                             {I(73), I(0), I(0), I(s)},
                                                             {I(0), I(0), I(0), I(s)},
                                                             {I(-7), I(0), I(0), I(s)},
                                                             {I(57), I(0), I(0), I(s + 1)}})
    EXPECT_EQ(f.run("vmChrLoader", "MemoryToSurface", args), "Int(0)");
  EXPECT_EQ(f.block(s, 0, 0, 5, 1), std::vector<uint8_t>(blank.begin(), blank.begin() + 15));

  // On the main surface the screen shows it at once.
  EXPECT_EQ(f.run("vmChrLoader", "MemoryToSurface", {I(57), I(1), I(2), I(0x100000)}), "Int(1)");
  const auto on_screen = f.with([](hll::HllState& hs) {
    std::vector<uint8_t> out;
    const gfx::Texture& t = hs.gfx->screen;
    for (int32_t r = 2; r < 5; ++r)
      for (int32_t c = 1; c < 5; ++c)
        for (int k = 0; k < 3; ++k) out.push_back(t.pixels[4 * (static_cast<std::size_t>(r) * t.width + c) + k]);
    return out;
  });
  EXPECT_EQ(on_screen, f.picture_colour());
}

}  // namespace chr_loader_test

namespace chr_loader_test {

// A memory number is id x 8 + slot + 1 in wrapping 32-bit arithmetic, the
// slot taken as unsigned; low bits 6 and 7 name no entry.
TEST(LegacyChrLoader, MemoryNumbersWrapAt32Bits) {
  ChrFixture f;
  testing_support::ChrFileSpec chr;
  chr.id = 1;
  chr.name = "W";
  f.dir.write("chr/268435456.chr", testing_support::write_chr_file(chr));
  EXPECT_EQ(f.run("vmChrLoader", "GetMemory", {I(268435456), I(0)}), "Int(-2147483647)");
  EXPECT_EQ(f.run("vmChrLoader", "GetMemory", {I(7), I(2147483647)}), "Int(0)");
  ASSERT_EQ(f.run("vmSurface", "Create", {I(4), I(4), I(0)}), "Int(1048577)");
  EXPECT_EQ(f.run("vmChrLoader", "MemoryToSurface", {I(57), I(0), I(0), I(0x100001)}), "Int(1)");
  for (int32_t m : {62, 63})
    EXPECT_EQ(f.run("vmChrLoader", "MemoryToSurface", {I(m), I(0), I(0), I(0x100001)}), "Int(0)") << m;
}

}  // namespace chr_loader_test
