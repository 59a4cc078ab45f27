// Text strokes: one text part set with a wide edge or a heavy bold weight,
// where the outline and the emboldening of every glyph dominate the call:
// six lines of twenty kanji at size 500 with an edge of 100, and one "A" at
// size 2000 with an edge of 2000 or a bold weight of 1000. Beside them, the
// same page with a plain style, whose cost is the rest of the call:
// rasterised glyphs from the cache, the layout and the picture's fill; and
// the page at text sizes with the narrow strokes that are summed sample by
// sample. Last, one glyph's picture stroked straight, beside the
// general path that sums the whole disc at every pixel, which is how every
// stroke was drawn before.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "parts/text_settings.h"

namespace {

struct StrokeCase {
  const char* label;
  int32_t size;
  float edge;
  float bold;
  bool page;  // six lines of twenty kanji, else one "A"
};

constexpr StrokeCase kCases[] = {
    {"page, size 500, edge 100", 500, 100, 0, true},
    {"\"A\", size 2000, edge 2000", 2000, 2000, 0, false},
    {"\"A\", size 2000, bold 1000", 2000, 0, 1000, false},
    {"page, size 500, plain", 500, 0, 0, true},
    // Strokes of the widths text styles use, summed sample by sample.
    {"page, size 32, edge 4", 32, 4, 0, true},
    {"page, size 48, edge 16", 48, 16, 0, true},
    {"page, size 48, bold 16", 48, 0, 16, true},
};

std::string page_text() {
  std::string out;
  const std::vector<std::string> lines = bench_support::page_lines();
  for (int l = 0; l < 6; ++l) {
    if (l) out += '\n';
    out += lines[static_cast<std::size_t>(l)];
  }
  return out;
}

void BM_StrokedTextPart(benchmark::State& state) {
  const StrokeCase& c = kCases[state.range(0)];
  parts::PartsEngineState e = parts::new_engine(1280, 720, bench_support::page_fonts());
  parts::set_font_size(e, 1, c.size, 1);
  parts::set_font_edge_color(e, 1, 0, 0, 0, 1);
  parts::set_font_edge_weight(e, 1, c.edge, 1);
  parts::set_font_bold_weight(e, 1, c.bold, 1);
  const auto text = core::VexlonString::from_str_in(c.page ? page_text() : "A", core::TextEncoding::Utf8);
  for (auto _ : state) {
    parts::set_text(e, 1, text, 1);
    parts::settle_text_pictures(e);
    benchmark::DoNotOptimize(e.find(1)->states[0].texture.pixels.data());
  }
  state.counters["width"] = e.find(1)->states[0].content_width;
  state.counters["height"] = e.find(1)->states[0].content_height;
  state.SetLabel(c.label);
}
BENCHMARK(BM_StrokedTextPart)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// One kanji's picture at size 500 stroked straight, by the entry points and
// by the general path they are held to (the sum over the whole disc at
// every pixel): a bold radius, and edges alike or differing by side.
struct GlyphCase {
  const char* label;
  float bold;
  float left, up, right, down;
};

constexpr GlyphCase kGlyphCases[] = {
    {"bold 100", 100, 0, 0, 0, 0},
    {"edges 6, 6, 4, 4", 0, 6, 6, 4, 4},
    {"edges 100, 100, 90, 90", 0, 100, 100, 90, 90},
    {"edges 100, 0, 0, 100", 0, 100, 0, 0, 100},
};

void BM_GlyphStroke(benchmark::State& state) {
  const GlyphCase& c = kGlyphCases[state.range(0)];
  const bool general = state.range(1) != 0;
  gfx::font::FontManager m = bench_support::page_fonts();
  const gfx::font::GlyphRef g = gfx::font::rasterise_glyph(m, 0, 0x6F22, 0, false, 500);
  if (!g.image) {
    state.SkipWithError("no glyph");
    return;
  }
  const gfx::Texture& glyph = *g.image;
  gfx::ShaderParams sp;
  sp.param = {1, 1, 1, 0.01f};
  sp.level = c.bold;
  gfx::BlendState b = gfx::blend::make(gfx::BlendFactor::One, gfx::BlendFactor::Zero, gfx::BlendFactor::One,
                                       gfx::BlendFactor::Zero);
  b.eq_alpha = gfx::BlendEquation::Max;
  const gfx::Rect box{0, 0, glyph.width, glyph.height};
  for (auto _ : state) {
    gfx::Texture t = gfx::texture::new_transparent(glyph.width, glyph.height);
    if (c.bold > 0 && general)
      gfx::draw::reference::blit(t, box, &glyph, box, false, false, gfx::ShaderKind::GlyphBold, sp, b);
    else if (c.bold > 0)
      gfx::draw::blit(t, box, &glyph, box, false, false, gfx::ShaderKind::GlyphBold, sp, b);
    else if (general)
      gfx::draw::reference::draw_glyph_edge(t, glyph, 0, 0, 1, 0xFFFFFF, false, c.left, c.up, c.right, c.down);
    else
      gfx::draw::draw_glyph_edge(t, glyph, 0, 0, 1, 0xFFFFFF, false, c.left, c.up, c.right, c.down);
    benchmark::DoNotOptimize(t.pixels.data());
  }
  state.SetLabel(std::string(c.label) + (general ? ", general path" : ""));
}
BENCHMARK(BM_GlyphStroke)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
