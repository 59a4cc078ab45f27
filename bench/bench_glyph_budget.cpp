// Text pictures, glyph caches and font files through the calls a game makes,
// one run each: SetText of a text whose picture is past the image limit
// ("AbgW" at size 8,000) beside one that draws ("W" at 4,000); a new text
// picture and a new CG after glyph caches of large sizes filled the run's
// image budget (the 2,965 kanji of the first JIS level at four sizes at the
// host's largest text scale); and text drawn after the font file it is drawn
// with was cut short in place, and a font collection either side of the size
// read whole. Each reports what the calls answered and what they left; run
// one at a time under /usr/bin/time -v for its peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/encoding.h"
#include "core/file.h"
#include "libs/parts/parts_lib.h"
#include "parts/text_settings.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

// Older builds, which map no font file, have no writer of large collections.
#if __has_include("testing/font_writers.h")
#include "testing/font_writers.h"
#define VEXLON_BENCH_LARGE_COLLECTIONS 1
#endif

namespace {

using namespace testing_support;
using vm::cell::Int;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int32_t answer_of(const vm::VmResult<vm::HllRet>& r) {
  if (!r) return -1;
  if (const auto* b = std::get_if<vm::ret::Bool>(&*r)) return b->value ? 1 : 0;
  if (const auto* i = std::get_if<vm::ret::Int>(&*r)) return i->value;
  return -1;
}

vm::HllValue sjis_cell(std::string_view utf8) {
  return vm::cell::String{1, core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis)};
}

// A game run with the system's faces in its parts engine, counted in the
// budget of its assets (a CG archive, when given).
struct Run {
  TempDir dir;
  hll::StateHandle hll = headless_shared(1280, 720);
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  std::unique_ptr<vm::Vm> machine = std::move(*make_empty_vm());
  RecordingHost host;
  std::shared_ptr<core::ImageBudget> budget;

  bool start(std::vector<AfaEntrySpec> cgs = {}) {
    auto fonts = bench_support::system_fonts(core::TextEncoding::ShiftJis);
    if (!fonts) return false;
    GameFolderSpec spec;
    if (!cgs.empty()) spec.files = {{"GameCG.afa", write_afa(cgs)}};
    const auto game = write_game_folder(std::filesystem::path(dir.path()) / "g", spec);
    auto assets = assets::AssetManager::create(game.string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
    if (!assets) return false;
    budget = assets->image_budget();
    hll->with([&](hll::HllState& hs) {
      hs.assets = std::make_shared<const assets::AssetManager>(std::move(*assets));
      hs.parts.fonts = std::move(*fonts);
      hs.parts.fonts.image_budget = budget;
    });
    return true;
  }
  int32_t call(std::string_view name, std::vector<vm::HllValue> args) {
    return answer_of(call_library(*machine, host, lib, name, args));
  }
  void settle() {
    hll->with([](hll::HllState& hs) { parts::settle_text_pictures(hs.parts); });
  }
  std::pair<int32_t, int32_t> size(int32_t n) {
    return hll->with([&](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(n);
      return p ? std::pair{p->states[0].content_width, p->states[0].content_height} : std::pair{0, 0};
    });
  }
  bool inked(int32_t n) {
    return hll->with([&](hll::HllState& hs) {
      parts::Part* p = hs.parts.find(n);
      if (!p) return false;
      gfx::Texture& t = p->states[0].texture;
      const auto px = gfx::texture::pixels_synced(t);
      for (std::size_t i = 3; i < px.size(); i += 4)
        if (px[i] != 0) return true;
      return false;
    });
  }
};

// The kanji of the first JIS level, in Shift-JIS order, as UTF-8.
std::vector<std::string> level_one_kanji() {
  std::vector<std::string> out;
  for (uint32_t lead = 0x88; lead <= 0x98; ++lead)
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
      const uint32_t code = lead << 8 | trail;
      if (trail == 0x7F || code < 0x889F || code > 0x9872) continue;
      const uint8_t b[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      const std::string s = core::encoding::decode(std::span<const uint8_t>(b, 2), core::TextEncoding::ShiftJis);
      if (s != "?" && s != "\xEF\xBF\xBD") out.push_back(s);
    }
  return out;
}

// SetText at a font size: the call's answer and time, the picture's size,
// and, when there is a picture, the time to draw it; then what the run's
// budget holds (the picture, its layout and the glyph caches).
void BM_SetTextAtAHugeSize(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  const char* text = state.range(1) == 0 ? "AbgW" : "W";
  for (auto _ : state) {
    Run run;
    if (!run.start()) return state.SkipWithError("the fonts are not installed");
    run.call("SetPartsFontSize", {Int{1}, Int{size}, Int{1}});
    const auto t0 = std::chrono::steady_clock::now();
    state.counters["answer"] = run.call("SetText", {Int{1}, sjis_cell(text), Int{1}});
    state.counters["call_ms"] = ms_since(t0);
    const auto [w, h] = run.size(1);
    state.counters["width"] = w;
    state.counters["height"] = h;
    const auto t1 = std::chrono::steady_clock::now();
    run.settle();
    state.counters["draw_ms"] = ms_since(t1);
    state.counters["inked"] = w > 0 && run.inked(1) ? 1 : 0;
    state.counters["budget_mib"] = static_cast<double>(run.budget->in_use()) / (1 << 20);
  }
}
BENCHMARK(BM_SetTextAtAHugeSize)->Args({8000, 0})->Args({4000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// Glyph caches of large sizes fill a budget of `limit` MiB: the first level's
// kanji drawn in lines of 40, size after size, at a text scale of 2.5, until
// neither of the next two pictures has room beside them (a build whose caches
// do not count stops once it has drawn a quarter more than the limit). Then a CG of an
// eighth of the budget and a new text picture of 36 x 18 kanji in the size
// drawn last: their answers, and what the budget holds before and after.
void BM_PicturesAfterGlyphCachesFillTheBudget(benchmark::State& state) {
  const uint64_t limit = static_cast<uint64_t>(state.range(0)) << 20;
  // A square CG of an eighth of the limit.
  int32_t side = 1;
  while (uint64_t{2u * side} * (2u * side) * 4 <= limit / 8) side *= 2;
  // Sizes from 40 (or 64 for the full budget) in steps of 8, at a text scale
  // of 2.5 from 100 (or 160) px.
  const int32_t first_size = state.range(0) >= 2048 ? 64 : 40;
  const std::vector<std::string> kanji = level_one_kanji();
  for (auto _ : state) {
    AfaEntrySpec cg;
    cg.name = bytes_of("big");
    cg.data = one_colour_qnt(side, side, 0x405060);
    Run run;
    if (!run.start({cg})) return state.SkipWithError("the fonts are not installed");
    run.budget->set_limit(limit);
    run.hll->with([](hll::HllState& hs) { gfx::font::set_text_scale(hs.parts.fonts, 2.5f); });
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t cg_bytes = uint64_t{static_cast<uint32_t>(side)} * static_cast<uint32_t>(side) * 4;
    int32_t lines = 0, lines_drawn = 0, last_size = first_size;
    std::size_t drawn_at_last = 0;
    uint64_t drawn_bytes = 0;
    // Whether the budget is full for the pictures at `size`.
    const auto full = [&](int32_t size) {
      const uint64_t z = static_cast<uint64_t>(size) * 5 / 2;
      const uint64_t needed = std::min(cg_bytes, 36 * z * 18 * z * 4);
      return run.budget->limit() - std::min(run.budget->in_use(), run.budget->limit()) < needed ||
             drawn_bytes > limit + limit / 4;
    };
    bool filled = false;
    for (int32_t size = first_size; size < first_size + 8 * 24 && !filled; size += 8) {
      last_size = size;
      drawn_at_last = 0;
      run.call("SetPartsFontSize", {Int{1}, Int{size}, Int{1}});
      const uint64_t z = static_cast<uint64_t>(size) * 5 / 2;
      for (std::size_t at = 0; at < kanji.size() && !filled; at += 40) {
        std::string line;
        for (std::size_t k = at; k < std::min(kanji.size(), at + 40); ++k) line += kanji[k];
        ++lines;
        lines_drawn += run.call("SetText", {Int{1}, sjis_cell(line), Int{1}}) == 1 ? 1 : 0;
        run.settle();
        drawn_bytes += 40 * (z + 8) * (z + z / 2 + 8) * 4;
        drawn_at_last = std::min(kanji.size(), at + 40);
        filled = full(size);
      }
    }
    run.call("ReleaseParts", {Int{1}});
    state.counters["fill_ms"] = ms_since(t0);
    state.counters["fill_lines"] = lines;
    state.counters["fill_lines_drawn"] = lines_drawn;
    state.counters["held_before_mib"] = static_cast<double>(run.budget->in_use()) / (1 << 20);
    state.counters["limit_mib"] = static_cast<double>(limit >> 20);
    // First the CG, then a text picture in the size drawn last, of the kanji
    // drawn in it (18 lines of 36): a picture of its own, for glyphs the
    // caches hold already.
    const auto t1 = std::chrono::steady_clock::now();
    state.counters["cg_answer"] = run.call("SetPartsCG", {Int{3}, sjis_cell("big"), Int{0}, Int{1}});
    state.counters["cg_call_ms"] = ms_since(t1);
    state.counters["cg_width"] = run.size(3).first;
    std::string page;
    for (std::size_t line = 0; line < 18; ++line) {
      if (line) page += "\n";
      for (std::size_t k = 0; k < 36; ++k) page += kanji[(line * 36 + k) % drawn_at_last];
    }
    run.call("SetPartsFontSize", {Int{2}, Int{last_size}, Int{1}});
    const auto t2 = std::chrono::steady_clock::now();
    state.counters["text_answer"] = run.call("SetText", {Int{2}, sjis_cell(page), Int{1}});
    state.counters["text_call_ms"] = ms_since(t2);
    run.settle();
    state.counters["text_width"] = run.size(2).first;
    state.counters["text_height"] = run.size(2).second;
    state.counters["text_inked"] = run.size(2).first > 0 && run.inked(2) ? 1 : 0;
    state.counters["held_after_mib"] = static_cast<double>(run.budget->in_use()) / (1 << 20);
  }
}
BENCHMARK(BM_PicturesAfterGlyphCachesFillTheBudget)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Gothic face read from a copy of the system's file (as the host's font
// settings name one), a line drawn with it, the file cut to 1 MB in place,
// then every kanji of the first level laid out and drawn: how many were
// drawn. A run that reads the cut file past its end does not get to report.
void BM_TextDrawnAfterItsFontFileIsCutInPlace(benchmark::State& state) {
  const std::vector<std::string> kanji = level_one_kanji();
  for (auto _ : state) {
    Run run;
    if (!run.start()) return state.SkipWithError("the fonts are not installed");
    const auto copy = std::filesystem::path(run.dir.path()) / "gothic.ttf";
    std::filesystem::copy_file(bench_support::kGothic, copy);
    const bool loaded = run.hll->with(
        [&](hll::HllState& hs) { return gfx::font::set_face_from_file(hs.parts.fonts, 0, copy.string()).has_value(); });
    if (!loaded) return state.SkipWithError("the copy does not load");
    run.call("SetPartsFontSize", {Int{1}, Int{24}, Int{1}});
    run.call("SetText", {Int{1}, sjis_cell("一"), Int{1}});
    run.settle();
    state.counters["file_kib"] = static_cast<double>(std::filesystem::file_size(copy)) / 1024;
    if (::truncate(copy.c_str(), 1 << 20) != 0) return state.SkipWithError("the copy could not be cut");
    const auto t0 = std::chrono::steady_clock::now();
    int32_t drawn = 0;
    for (std::size_t at = 0; at < kanji.size(); at += 40) {
      std::string line;
      for (std::size_t k = at; k < std::min(kanji.size(), at + 40); ++k) line += kanji[k];
      run.call("SetText", {Int{1}, sjis_cell(line), Int{1}});
      run.settle();
      drawn += run.inked(1) ? 1 : 0;
    }
    state.counters["draw_ms"] = ms_since(t0);
    state.counters["lines_inked"] = drawn;
    state.counters["kanji"] = static_cast<double>(kanji.size());
  }
}
BENCHMARK(BM_TextDrawnAfterItsFontFileIsCutInPlace)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef VEXLON_BENCH_LARGE_COLLECTIONS
// A font collection of 128 MiB (the largest read whole) and of 4 bytes more
// (mapped), its one face at its start: the face loaded as the host's font
// settings load one, a glyph drawn, and the process's resident memory then.
void BM_FontCollectionAroundTheReadBound(benchmark::State& state) {
  const uint64_t bytes = (uint64_t{128} << 20) + static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    TempDir dir;
    const auto path = std::filesystem::path(dir.path()) / "collection.ttc";
    if (!write_spread_collection(path, read_file(bench_support::kGothic), {64}, bytes))
      return state.SkipWithError("the collection could not be written");
    const auto t0 = std::chrono::steady_clock::now();
    auto face = gfx::font::load_face_file(path.string() + ":0");
    if (!face) return state.SkipWithError("the collection does not load");
    gfx::font::FontManager m = gfx::font::make_manager(std::move(*face), gfx::font::FontFace{});
    const bool drawn = gfx::font::rasterise_glyph(m, 0, 0x6F22, 0, false, 24).image != nullptr;
    state.counters["load_ms"] = ms_since(t0);
    state.counters["drawn"] = drawn ? 1 : 0;
    state.counters["file_mib"] = static_cast<double>(bytes) / (1 << 20);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
  }
}
BENCHMARK(BM_FontCollectionAroundTheReadBound)->Arg(0)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
