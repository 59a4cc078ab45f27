// Message windows: a page of 400 CJK glyphs with 20 ruby spans laid out and
// composed once through the window's update, against the same characters
// drawn line by line into one texture; and the reveal composition of that
// page while every glyph is fading in.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "gfx/font.h"
#include "parts/gui_api.h"
#include "parts/message_window.h"

namespace {

using namespace bench_support;

// Each line: four characters under a ruby, the rest plain.
std::string page_markup() {
  std::string out;
  const auto lines = page_lines();
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (l) out += "\n";
    out += lines[l].substr(0, 6) + "${ruby text=かんじ}" + lines[l].substr(6, 12) + "${/ruby}" + lines[l].substr(18);
  }
  return out;
}

struct Page {
  parts::PartsEngineState e = parts::new_engine(1280, 720, page_fonts());
  Page() {
    parts::gui_api::ensure_component(e, 1, parts::GuiWidgetKind::MessageWindow);
    parts::MessageWindowWidget& w = *parts::message_window_mut(e, 1);
    parts::MessageWindowFont f;
    f.size = 24;
    parts::set_message_window_text_font(w, f);
    parts::set_message_window_text(w, core::VexlonString::from_str_in(page_markup(), core::TextEncoding::Utf8),
                                   std::nullopt);
    parts::message_windows::update_windows(e, 0, false, nullptr, 1, 1);
  }
  parts::MessageWindowWidget& w() { return *parts::message_window_mut(e, 1); }
};

// Layout and one full composition: the layout is dropped and the page shown at once.
void BM_MessagePage(benchmark::State& state) {
  Page p;
  for (auto _ : state) {
    p.w().cached_layout.reset();
    p.w().settled = false;
    p.w().text_clock = 1e9f;
    parts::message_windows::update_windows(p.e, 0, false, nullptr, 1, 1);
    benchmark::DoNotOptimize(p.e.find(p.w().sub_parts[1])->states[0].texture.pixels.data());
  }
  state.counters["glyphs"] = static_cast<double>(p.w().cached_layout->glyphs.size());
}
BENCHMARK(BM_MessagePage)->Unit(benchmark::kMicrosecond);

// The baseline: the same characters, no markup, each line drawn into one texture.
void BM_MessageLinesDirect(benchmark::State& state) { draw_page_lines(state); }
BENCHMARK(BM_MessageLinesDirect)->Unit(benchmark::kMicrosecond);

// One update while all 400 glyphs and the rubies are fading in: every
// segment's reveal is set so that each glyph sits between half and full.
void BM_MessageRevealUpdate(benchmark::State& state) {
  Page p;
  constexpr float kClock = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    p.w().text_clock = kClock;
    p.w().text_complete = false;
    for (parts::MessageSegment& s : p.w().cached_layout->segments) {
      s.ms_per_char = 1;
      s.start = static_cast<int32_t>(kClock) - 100 - static_cast<int32_t>(s.glyph_count);
      s.end = s.start + static_cast<int32_t>(s.glyph_count);
    }
    state.ResumeTiming();
    parts::message_windows::update_windows(p.e, 0, false, nullptr, 1, 1);
    benchmark::DoNotOptimize(p.e.find(p.w().sub_parts[1])->states[0].texture.pixels.data());
  }
}
BENCHMARK(BM_MessageRevealUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
