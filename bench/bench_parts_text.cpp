// Text parts and motions: a page of 400 CJK glyphs with ruby and colour tags
// set, laid out and drawn through a text part, against the same characters
// drawn line by line into one texture; one line of 10^3 to 10^6 characters
// set at once, added in pieces, and measured whole under a negative x offset
// (each linear in its length); 100 to 3,000 pieces of ten characters added
// to a text of ten pieces a line, its picture then read once (linear in the
// number of pieces), against the same pieces drawn at every call; and a
// motion tick of 1,000 parts with three motions each (with and without a
// whole-screen vibration) against a plain loop easing the same 3,000 values;
// and 200 or 2,000 text parts at size 48 with an edge of 8, against the same
// parts without the edge.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "gfx/font.h"
#include "parts/motion.h"
#include "parts/text_settings.h"

namespace {

using namespace bench_support;

// Each line: two characters in a colour, four under a ruby, the rest plain.
std::string tagged_page(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::string& s = lines[l];  // 3 bytes a character
    if (l) out += "<br>";
    out += "<c=#ff8000>" + s.substr(0, 6) + "</c>";
    out += "<ruby=かんじ>" + s.substr(6, 12) + "</ruby>";
    out += s.substr(18);
  }
  return out;
}

void BM_TextPartPage(benchmark::State& state) {
  parts::PartsEngineState e = parts::new_engine(1280, 720, page_fonts());
  parts::set_text_enable_tag(e, 1, true, 1);
  parts::set_font_size(e, 1, 24, 1);
  const auto text = core::VexlonString::from_str_in(tagged_page(page_lines()), core::TextEncoding::Utf8);
  for (auto _ : state) {
    parts::set_text(e, 1, text, 1);
    parts::settle_text_pictures(e);
    benchmark::DoNotOptimize(e.find(1)->states[0].texture.pixels.data());
  }
  state.counters["width"] = e.find(1)->states[0].content_width;
  state.counters["height"] = e.find(1)->states[0].content_height;
}
BENCHMARK(BM_TextPartPage)->Unit(benchmark::kMicrosecond);

// The baseline: the same characters, no tags, each line drawn into one texture.
void BM_TextLinesDirect(benchmark::State& state) { draw_page_lines(state); }
BENCHMARK(BM_TextLinesDirect)->Unit(benchmark::kMicrosecond);

// One line of n characters, ASCII and kanji mixed.
core::VexlonString long_line(int64_t n) {
  static const char* kChars[] = {"T", "e", "x", "t", " ", "漢", "字", "l", "i", "n", "e", " ", "の", "1", "2", " "};
  std::string out;
  for (int64_t i = 0; i < n; ++i) out += kChars[i % std::size(kChars)];
  return core::VexlonString::from_str_in(out, core::TextEncoding::Utf8);
}

enum LongLine { kSetAtOnce, kAddedInPieces, kMeasuredWhole, kAddedInPiecesDrawnAtOnce };

// A line far wider than any texture is refused, so the layout stops
// measuring once it is past that width; under an x offset that pulls the
// line back into range every character is measured. Both stay linear.
void BM_TextLongLine(benchmark::State& state) {
  parts::PartsEngineState e = parts::new_engine(1280, 720, page_fonts());
  const int64_t n = state.range(0);
  const auto how = static_cast<LongLine>(state.range(1));
  const core::VexlonString text = long_line(n);
  constexpr int64_t kPieceCount = 100;
  std::vector<core::VexlonString> pieces;
  const auto bytes = text.bytes();
  for (int64_t k = 0; k < kPieceCount; ++k) {
    // Pieces cut at character starts: ASCII or the lead byte of a kanji.
    std::size_t from = bytes.size() * k / kPieceCount, to = bytes.size() * (k + 1) / kPieceCount;
    while (from < bytes.size() && (bytes[from] & 0xC0) == 0x80) ++from;
    while (to < bytes.size() && (bytes[to] & 0xC0) == 0x80) ++to;
    pieces.push_back(core::VexlonString::from_bytes(std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to)));
  }
  if (how == kMeasuredWhole) parts::set_text_x_offset(e, 1, -1e9f, 1);
  e.text_drawn_at_once = how == kAddedInPiecesDrawnAtOnce;
  for (auto _ : state) {
    if (how == kAddedInPieces || how == kAddedInPiecesDrawnAtOnce) {
      parts::set_text(e, 1, core::VexlonString(), 1);
      for (const auto& p : pieces) parts::add_text(e, 1, p, 1);
    } else {
      parts::set_text(e, 1, text, 1);
    }
    // The picture is read once, as the next frame reads it.
    parts::settle_text_pictures(e);
    benchmark::DoNotOptimize(e.find(1)->states[0].texture.pixels.data());
  }
  state.SetComplexityN(n);
  static const char* kLabels[] = {"set at once", "added in 100 pieces", "measured whole",
                                  "added in 100 pieces, each drawn at the call"};
  state.SetLabel(kLabels[how]);
}
BENCHMARK(BM_TextLongLine)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {kSetAtOnce, kAddedInPieces, kMeasuredWhole}})
    ->Args({1000, kAddedInPiecesDrawnAtOnce})
    ->Args({100000, kAddedInPiecesDrawnAtOnce})
    ->Unit(benchmark::kMillisecond);

// n pieces of ten characters, every tenth ending the line, added one by one
// after SetText of nothing; then the picture is read, as the next frame reads
// it. The second argument 1 draws the picture at every call instead (the
// reference the drawing on first read is held to).
void BM_AddPartsTextPieces(benchmark::State& state) {
  parts::PartsEngineState e = parts::new_engine(1280, 720, page_fonts());
  const int64_t n = state.range(0);
  e.text_drawn_at_once = state.range(1) != 0;
  std::vector<core::VexlonString> pieces;
  for (int64_t k = 0; k < n; ++k) {
    std::string piece = "Text 0123 ";
    piece[5] = static_cast<char>('0' + k % 10);
    if (k % 10 == 9) piece.back() = '\n';
    pieces.push_back(core::VexlonString::from_raw(piece));
  }
  for (auto _ : state) {
    parts::set_text(e, 1, core::VexlonString(), 1);
    for (const auto& p : pieces) parts::add_text(e, 1, p, 1);
    parts::settle_text_pictures(e);
    benchmark::DoNotOptimize(e.find(1)->states[0].texture.pixels.data());
  }
  state.SetComplexityN(n);
  state.SetLabel(state.range(1) ? "drawn at every call" : "drawn when read");
}
// The reference stops at 1,000 pieces: 3,000 drawn at every call take half a minute.
BENCHMARK(BM_AddPartsTextPieces)
    ->ArgsProduct({{100, 300, 1000, 3000}, {0}})
    ->ArgsProduct({{100, 300, 1000}, {1}})
    ->Unit(benchmark::kMillisecond);

// n text parts of ten kanji each (the page's lines cut into pieces) at size
// 48, with an edge of 8 or none, set and then read once, as the next Update
// reads them. With the third argument 1 the glyph caches start empty each
// round (the strokes of the first part that draws a glyph are paid for in
// the round); with 0 they stay from the round before, as from frame to frame.
void BM_EdgedTextParts(benchmark::State& state) {
  parts::PartsEngineState e = parts::new_engine(1280, 720, page_fonts());
  const auto n = static_cast<int32_t>(state.range(0));
  const auto edge = static_cast<float>(state.range(1));
  const bool cold = state.range(2) != 0;
  const std::vector<std::string> lines = page_lines();
  std::vector<core::VexlonString> texts;
  for (int32_t k = 0; k < n; ++k) {
    const std::string& line = lines[static_cast<std::size_t>(k) % lines.size()];
    const std::size_t from = static_cast<std::size_t>(k / static_cast<int32_t>(lines.size()) % 2) * 30;
    texts.push_back(core::VexlonString::from_str_in(line.substr(from, 30), core::TextEncoding::Utf8));
  }
  for (int32_t k = 1; k <= n; ++k) {
    parts::set_font_size(e, k, 48, 1);
    parts::set_font_edge_color(e, k, 0, 0, 0, 1);
    parts::set_font_edge_weight(e, k, edge, 1);
  }
  for (auto _ : state) {
    if (cold) gfx::font::clear_glyph_caches(e.fonts);
    for (int32_t k = 1; k <= n; ++k) parts::set_text(e, k, texts[static_cast<std::size_t>(k - 1)], 1);
    parts::settle_text_pictures(e);
    benchmark::DoNotOptimize(e.find(n)->states[0].texture.pixels.data());
  }
  state.counters["width"] = e.find(n)->states[0].content_width;
  state.SetLabel(std::string(edge > 0 ? "edge 8" : "no edge") + (cold ? ", caches empty each round" : ""));
}
BENCHMARK(BM_EdgedTextParts)
    ->ArgsProduct({{200}, {0, 8}, {0, 1}})
    ->Args({2000, 0, 0})
    ->Args({2000, 8, 0})
    ->Unit(benchmark::kMillisecond);

constexpr int32_t kParts = 1000;
constexpr int32_t kSpan = 1 << 30;

void BM_MotionTick(benchmark::State& state) {
  parts::PartsEngineState e = parts::new_engine(1280, 720);
  for (int32_t n = 1; n <= kParts; ++n) {
    parts::add_motion_pos(e, n, 0, 0, kSpan, kSpan / 2, 0, kSpan, "easeout");
    parts::add_motion_alpha(e, n, 0, 255, 0, kSpan);
    parts::add_motion_mag_x(e, n, 0, kSpan, "smooth", 1, 1000);
  }
  if (state.range(0)) parts::add_whole_motion_vibration_size(e, 16, 16, 0, kSpan);
  parts::begin_motion(e);
  for (auto _ : state) parts::update_motion_time(e, 1, false);
  benchmark::DoNotOptimize(e.find(kParts)->composed.x);
  state.SetLabel(state.range(0) ? "with whole-screen vibration" : "part motions only");
}
BENCHMARK(BM_MotionTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The baseline: the same 3,000 values eased into an array.
void BM_EasingLoop(benchmark::State& state) {
  std::vector<float> out(3 * kParts);
  int32_t t = 0;
  for (auto _ : state) {
    ++t;
    const float p = static_cast<float>(t) / static_cast<float>(kSpan);
    for (int32_t i = 0; i < kParts; ++i) {
      out[3 * i] = parts::ease(parts::EasingCurve::QuadOut, p) * kSpan;
      out[3 * i + 1] = p * 255;
      out[3 * i + 2] = 1 + parts::ease(parts::EasingCurve::Smoothstep, p) * 999;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EasingLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
