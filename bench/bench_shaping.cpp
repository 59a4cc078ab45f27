// Shaping beside HarfBuzz alone in the same run: 100 runs of 40 characters
// (Latin, Arabic, CJK) through shape_run with the face's cached HarfBuzz
// objects, against hb_shape on a font made once and a reused buffer (the
// floor: what shaping costs with nothing of ours around it). Also a run-cache
// hit and a cache miss (shaping and rasterising a line).
#include <benchmark/benchmark.h>

#include <hb-ot.h>
#include <hb.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "gfx/bidi.h"
#include "gfx/shape.h"
#include "gfx/text_shaper.h"

namespace {

namespace sh = gfx::shaping;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
constexpr int kRuns = 100;
constexpr float kSize = 24.0f;

struct Script {
  const char* font;
  bool rtl;
  std::vector<std::string> runs;  // kRuns texts of 40 characters each
};

std::string forty_chars(const std::u32string& pool, int offset) {
  std::u32string s;
  for (int i = 0; i < 40; ++i) s.push_back(pool[static_cast<std::size_t>(offset + i) % pool.size()]);
  return core::utf8::encode(s);
}

const Script& script(int which) {
  static const std::vector<Script> scripts = [] {
    const std::u32string latin = U"The quick brown fox jumps over a lazy dog, AVATAR office! ";
    const std::u32string arabic = U"مرحبا بالعالم هذا نص عربي قصير للاختبار والقياس ";
    const std::u32string cjk = U"日本語のテキストを表示します。漢字とかなカナを混ぜた文です、";
    std::vector<Script> out{{kDejaVu, false, {}}, {kDejaVu, true, {}}, {kVlGothic, false, {}}};
    for (int i = 0; i < kRuns; ++i) {
      out[0].runs.push_back(forty_chars(latin, i));
      out[1].runs.push_back(forty_chars(arabic, i));
      out[2].runs.push_back(forty_chars(cjk, i));
    }
    return out;
  }();
  return scripts[static_cast<std::size_t>(which)];
}

sh::FontBytes read_font(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

void label(benchmark::State& state) {
  static const char* names[] = {"latin", "arabic", "cjk"};
  state.SetLabel(names[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * kRuns);
}

void BM_ShapeRun(benchmark::State& state) {
  const Script& s = script(static_cast<int>(state.range(0)));
  const auto face = sh::ShapingFace::create(read_font(s.font), 0);
  for (auto _ : state)
    for (const std::string& run : s.runs) benchmark::DoNotOptimize(sh::shape_run(*face, run, kSize, s.rtl));
  label(state);
}
BENCHMARK(BM_ShapeRun)->DenseRange(0, 2);

// The floor: HarfBuzz alone, font made once, one buffer reused.
void BM_HbShapeCachedFont(benchmark::State& state) {
  const Script& s = script(static_cast<int>(state.range(0)));
  const sh::FontBytes bytes = read_font(s.font);
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_ot_font_set_funcs(font);
  const int scale = sh::scale_for_size(kSize);
  hb_font_set_scale(font, scale, scale);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    for (const std::string& run : s.runs) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, run.data(), static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
      hb_buffer_set_direction(buffer, s.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      unsigned n = 0;
      benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, &n));
    }
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  label(state);
}
BENCHMARK(BM_HbShapeCachedFont)->DenseRange(0, 2);

sh::TextShaper& shaper() {
  static sh::TextShaper s = [] {
    sh::TextShaper t;
    sh::set_primary_font(t, kDejaVu, 0);
    sh::add_fallback_font(t, kVlGothic);
    return t;
  }();
  return s;
}

// One line drawn every frame: a hash of its key and a lookup.
void BM_RunCacheHit(benchmark::State& state) {
  sh::TextShaper& s = shaper();
  const std::string& line = script(0).runs[0];
  sh::cached_shape(s, line, 24, 2, 0, false);
  for (auto _ : state) benchmark::DoNotOptimize(sh::cached_shape(s, line, 24, 2, 0, false));
}
BENCHMARK(BM_RunCacheHit);

// What a cache miss costs: shaping, rasterising and the outline of a line.
void BM_RenderLine(benchmark::State& state) {
  sh::TextShaper& s = shaper();
  const Script& sc = script(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sh::render_line(s, sc.runs[0], 24, 2, 0, sc.rtl));
  static const char* names[] = {"latin", "arabic", "cjk"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_RenderLine)->DenseRange(0, 2);

}  // namespace
