// Shared helpers of the font tests: the installed free fonts (scripts/setup
// installs their packages) and writing or comparing pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/encoding.h"
#include "formats/cg/cg.h"
#include "gfx/font.h"
#include "testing/temp_dir.h"

namespace font_test {

inline const char* kGothicFile = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
inline const char* kMinchoFile = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
// The one installed font with a kern table.
inline const char* kKernFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline gfx::font::FontFace load(const char* path) {
  auto face = gfx::font::load_face_file(path);
  EXPECT_TRUE(face) << path << ": " << (face ? "" : face.error().message()) << " (scripts/setup installs it)";
  return face ? std::move(*face) : gfx::font::FontFace{};
}

// UTF-8 text as the Shift-JIS bytes of a game.
inline std::vector<uint8_t> sjis(std::string_view utf8) {
  return core::encoding::encode(utf8, core::TextEncoding::ShiftJis);
}

inline gfx::font::FontManager manager() {
  gfx::font::FontManager m = gfx::font::make_manager(load(kGothicFile), load(kMinchoFile));
  m.encoding = core::TextEncoding::ShiftJis;
  return m;
}

// The bytes the manager's outline glyph caches hold in its image budget: the
// images (four bytes a pixel) and the strokes kept beside them. Tests of what
// else counts in the budget (text pictures, layouts) count without these.
inline uint64_t glyph_cache_bytes(const gfx::font::FontManager& m) {
  uint64_t n = 0;
  auto add = [&](const gfx::font::FontFace& f) {
    f.caches->with([&](const std::vector<gfx::font::SizeCache>& sizes) {
      for (const gfx::font::SizeCache& c : sizes)
        for (const auto& [code, g] : c.glyphs)
          for (std::size_t k = 0; k < g.images.size(); ++k) {
            if (g.images[k])
              n += static_cast<uint64_t>(g.images[k]->width) * static_cast<uint64_t>(g.images[k]->height) * 4;
            if (g.strokes[k]) n += g.strokes[k]->size_in_bytes();
          }
    });
  };
  add(m.gothic);
  add(m.mincho);
  if (m.override_face) add(*m.override_face);
  if (m.secondary_face) add(*m.secondary_face);
  for (const gfx::font::FontFace& f : m.fallback_faces) add(f);
  return n;
}

// Writes the texture as PNG to the test's temporary folder and compares it
// with the committed picture tests/data/gfx/<name>.png.
inline void expect_picture(const gfx::Texture& t, const std::string& name) {
  const auto png = cg::encode(*gfx::texture::to_cg(t), cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / (name + ".png");
  FILE* f = std::fopen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png->data(), 1, png->size(), f);
  std::fclose(f);
  const auto expected_file =
      testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/gfx/") + name + ".png");
  ASSERT_FALSE(expected_file.empty()) << "rendered picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected->pixels, t.pixels) << "rendered picture written to " << out;
}

}  // namespace font_test
