// Glyph rasterising and text drawing beside outside references in the same
// run: 1000 distinct CJK glyphs at 24 px through our rasteriser against
// FreeType's own FT_Render_Glyph (grey, unhinted) on the same glyphs, and a
// cached 100-character line against plain blits of the same glyph images.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

#include "gfx/draw.h"
#include "gfx/font.h"

namespace {

using namespace gfx::font;

const char* kGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
constexpr uint32_t kFirstIdeograph = 0x4E00;
constexpr int kGlyphs = 1000;

FontFace& face() {
  static FontFace f = *load_face_file(kGothic);
  return f;
}

// Outline read and our coverage raster of every glyph (what a cache miss costs
// beside making the texture).
void BM_RasteriseCjkOurs(benchmark::State& state) {
  FontFace& f = face();
  const float scale = 24.0f / static_cast<float>(*f.font->units_per_em());
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      const auto o = f.font->outline(f.font->glyph_id(kFirstIdeograph + static_cast<uint32_t>(i)));
      if (o) benchmark::DoNotOptimize(rasterise_outline(*o, scale).bytes.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_RasteriseCjkOurs)->Unit(benchmark::kMillisecond);

// The whole cache miss: raster, cell image and texture.
void BM_RasteriseCjkOursIntoCache(benchmark::State& state) {
  FontFace& f = face();
  for (auto _ : state) {
    f.caches->clear();
    for (int i = 0; i < kGlyphs; ++i)
      benchmark::DoNotOptimize(face_glyph(f, kFirstIdeograph + static_cast<uint32_t>(i), 0, false, 24).image);
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_RasteriseCjkOursIntoCache)->Unit(benchmark::kMillisecond);

void BM_RasteriseCjkFreeType(benchmark::State& state) {
  FontFace& f = face();
  std::lock_guard lock(f.font->lock());
  FT_Face ft = static_cast<FT_Face>(f.font->ft_face());
  FT_Set_Pixel_Sizes(ft, 0, 24);
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      FT_Load_Char(ft, kFirstIdeograph + static_cast<uint32_t>(i), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(ft->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_RasteriseCjkFreeType)->Unit(benchmark::kMillisecond);

// 100 characters of mixed text, every glyph already cached.
const char* kLine =
    "Vexlonの文字描画は一度ラスタライズしたグリフを使い回す。Latin text and 日本語 mixed on one line; 速さを測る"
    "ための百文字の行です。ABCDEFGHIJ";

void BM_DrawCachedLine(benchmark::State& state) {
  FontManager m = make_manager(face().copy(), face().copy());
  gfx::Texture target = gfx::texture::new_opaque(2400, 40, 0);
  TextStyle st;
  st.size = 24;
  const auto chars = utf8_chars(m, kLine, 0);
  draw_chars(m, target, 4, chars, st, 0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(draw_chars(m, target, 4, chars, st, 0, 1));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
  state.counters["chars"] = static_cast<double>(chars.size());
}
BENCHMARK(BM_DrawCachedLine)->Unit(benchmark::kMicrosecond);

// The floor: the same glyph images blitted at the same places with the same
// kind and blend, without lookups or pen arithmetic.
void BM_DrawLineFloorBlits(benchmark::State& state) {
  FontManager m = make_manager(face().copy(), face().copy());
  gfx::Texture target = gfx::texture::new_opaque(2400, 40, 0);
  const auto chars = utf8_chars(m, kLine, 0);
  std::vector<std::pair<int32_t, GlyphRef>> glyphs;
  float pen = 0;
  for (const TextChar& c : chars) {
    GlyphRef g = rasterise_glyph(m, 0, c.code, 0, false, 24);
    if (g.image) glyphs.emplace_back(static_cast<int32_t>(pen) - 4, g);
    pen += g.advance;
  }
  gfx::ShaderParams sp;
  sp.param = {1, 1, 1, 0.01f};
  const gfx::BlendState blend = gfx::blend::make(gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha,
                                                 gfx::BlendFactor::Zero, gfx::BlendFactor::One);
  for (auto _ : state) {
    for (const auto& [x, g] : glyphs)
      gfx::draw::blit(target, gfx::Rect{x, 0, g.image->width, g.image->height}, g.image.get(),
                      gfx::Rect{0, 0, g.image->width, g.image->height}, false, false, gfx::ShaderKind::Glyph, sp,
                      blend);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
}
BENCHMARK(BM_DrawLineFloorBlits)->Unit(benchmark::kMicrosecond);

}  // namespace
