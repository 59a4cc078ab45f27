// Text strokes: one text part set with a wide edge or a heavy bold weight,
// where the outline and the emboldening of every glyph dominate the call:
// six lines of twenty kanji at size 500 with an edge of 100, and one "A" at
// size 2000 (drawn at the largest font size) with an edge of 2000 or a bold
// weight of 1000. Beside them, the same page with a plain style, whose cost
// is the rest of the call: rasterised glyphs from the cache, the layout and
// the picture's fill.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/japanese_page.h"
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
};

std::string page_text() {
  std::string out;
  const std::vector<std::string> lines = bench_page::page_lines();
  for (int l = 0; l < 6; ++l) {
    if (l) out += '\n';
    out += lines[static_cast<std::size_t>(l)];
  }
  return out;
}

void BM_StrokedTextPart(benchmark::State& state) {
  const StrokeCase& c = kCases[state.range(0)];
  parts::PartsEngineState e = parts::new_engine(1280, 720, bench_page::fonts());
  parts::set_font_size(e, 1, c.size, 1);
  parts::set_font_edge_color(e, 1, 0, 0, 0, 1);
  parts::set_font_edge_weight(e, 1, c.edge, 1);
  parts::set_font_bold_weight(e, 1, c.bold, 1);
  const auto text = core::VexlonString::from_str_in(c.page ? page_text() : "A", core::TextEncoding::Utf8);
  for (auto _ : state) {
    parts::set_text(e, 1, text, 1);
    benchmark::DoNotOptimize(e.find(1)->states[0].texture.pixels.data());
  }
  state.counters["width"] = e.find(1)->states[0].content_width;
  state.counters["height"] = e.find(1)->states[0].content_height;
  state.SetLabel(c.label);
}
BENCHMARK(BM_StrokedTextPart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
