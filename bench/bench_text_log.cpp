// The text runs that sprites keep for the host's text export, called as a
// game calls the sprite library by its registered names.
//
// Frame time (each frame: the game redraws its text sprites in place, then
// the frame is composed and the host's text layout built, as the pump does
// while the host tracks the layout): ten text sprites that the game has
// redrawn in place 16,500 times before, against the same game after 100
// redraws; and one sprite that shows a page of 30 lines, one line redrawn in
// place each frame, with the translation overlay on, its text steady or one
// line changing every frame; and a page drawn one character at a time with a
// shadow pass, one character of it changing every frame.
//
// Room: 600 text sprites each drawn 16,500 times in place, then one sprite
// more; how many SP_Create calls answered 1, what the run's native tables
// hold, and the peak resident size (run that case alone); 200 sprites drawn
// at 1,000 places each, past the bound of the runs of all sprites; and the
// bytes the budget counts for runs against what they take from the
// allocator.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "gfx/pool.h"
#include "gfx/sprite.h"
#include "gfx/text_box.h"
#include "hll/state.h"
#include "libs/sprite/sprite_lib.h"
#include "render/frame.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "translation/state.h"
#include "translation/text_layout.h"
#include "translation_sync/sync.h"
#include "vm/heap.h"
#include "vm/native_call.h"
#include "vm/page.h"

namespace {

namespace cell = vm::cell;

constexpr const char* kOverlayFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A run of the sprite libraries on a screen with the system's faces, the
// host's text-layout slot and a QLIM2 game started.
struct SpriteGame {
  gfx::WorkerPool pool{1};
  hll::StateHandle hll;
  std::vector<vm::HllLibrary> libs;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  translation::TextLayoutSlot slot;
  int32_t style = -1;  // the heap slot of the text-metrics struct
  bool ok = true;

  SpriteGame(int32_t w, int32_t h) {
    hll = bench_support::screen_state(w, h, pool);
    auto fonts = bench_support::system_fonts(core::TextEncoding::ShiftJis);
    if (!fonts) {
      ok = false;
      return;
    }
    hll->with([&](hll::HllState& hs) { hs.gfx->fonts = std::move(*fonts); });
    libs = libs::sprite::register_qlim_libraries(hll);
    auto m = testing_support::make_empty_vm(14);
    if (!m) {
      ok = false;
      return;
    }
    machine = std::move(*m);
    // White 16-pixel text without edges.
    auto page = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
    page->values = {255, 255, 255, 16, 400, 0, 0, 0, 0, 0, 0, 0, 0};
    style = vm::heap::alloc_page(machine->heap, std::move(page));
    ok = call("Init", {cell::Int{0}}) == 1;
  }

  // QLIM2.name with the cells: its int answer, -1 for an error or another kind.
  int32_t call(std::string_view name, std::vector<vm::HllValue> args) {
    for (vm::HllLibrary& lib : libs) {
      if (lib.name != "QLIM2") continue;
      auto r = testing_support::call_library(*machine, host, lib, name, args);
      if (!r) return -1;
      if (const auto* i = std::get_if<vm::ret::Int>(&*r)) return i->value;
      return 0;
    }
    return -1;
  }
  // The text drawn into sprite n at (x, y), in place of what was there.
  void draw(int32_t n, int32_t x, int32_t y, std::string_view text) {
    call("SP_SetTextPos", {cell::Int{n}, cell::Int{x}, cell::Int{y}});
    call("SP_TextDraw", {cell::Int{n}, cell::String{-1, core::VexlonString::from_raw(text)}, cell::Struct{style}});
  }
  // What the pump does after the game's Update: the frame composed, then the
  // host's text layout built.
  void frame() {
    hll->with([&](hll::HllState& hs) {
      hs.gfx->scene.dirty = true;
      render::compose_state_frame(hs);
      translation_sync::publish_text_layout(hs, slot);
    });
  }
  // The runs sprite n keeps.
  size_t runs(int32_t n) {
    return hll->with([&](hll::HllState& hs) {
      const gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(n));
      return s ? s->text_layers.size() : 0;
    });
  }
};

// The bytes the process's allocator has handed out and not taken back (its
// heap and its mapped blocks): what the runs take, whatever memory the
// allocator kept from earlier frees.
uint64_t allocated_bytes() {
  const struct mallinfo2 m = ::mallinfo2();
  return uint64_t{m.uordblks} + uint64_t{m.hblkhd};
}

// The process's peak resident size in MB.
double peak_resident_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string score(int64_t i) { return fmt::format("Score {:07}", i); }

// Ten text sprites, each redrawn in place `range(0)` times before the frames
// are timed; each frame redraws every one once more.
void BM_TenTextSpritesRedrawnInPlace(benchmark::State& state) {
  bench_support::pin_to_one_cpu();
  constexpr int32_t kSprites = 10;
  SpriteGame g(640, 480);
  if (!g.ok) return state.SkipWithError("no game (fonts missing?)");
  for (int32_t n = 1; n <= kSprites; ++n) {
    g.call("SP_Create",
           {cell::Int{n}, cell::Int{200}, cell::Int{24}, cell::Int{0}, cell::Int{0}, cell::Int{0}, cell::Int{0}});
    g.call("SP_SetPos", {cell::Int{n}, cell::Int{10 + 210 * ((n - 1) % 3)}, cell::Int{20 + 40 * ((n - 1) / 3)}});
  }
  const int64_t before = state.range(0);
  for (int64_t i = 0; i < before; ++i)
    for (int32_t n = 1; n <= kSprites; ++n) g.draw(n, 4, 4, score(i));
  int64_t frame = before;
  for (auto _ : state) {
    for (int32_t n = 1; n <= kSprites; ++n) g.draw(n, 4, 4, score(frame));
    g.frame();
    ++frame;
  }
  state.counters["runs_kept"] = static_cast<double>(g.runs(1));
}
BENCHMARK(BM_TenTextSpritesRedrawnInPlace)->Arg(100)->Arg(16500)->Iterations(300)->Unit(benchmark::kMillisecond);

// One sprite with a page of range(1) lines, drawn line by line and then one
// line redrawn in place per frame, 16,500 redraws before the frames are
// timed; with the overlay on and the page translated. range(0) 1 changes the
// text of the redrawn line every frame. The sprite is as tall as its lines
// (600 lines: a staff roll of 11,400 pixels).
void BM_OverlayPageOfManyLines(benchmark::State& state) {
  bench_support::pin_to_one_cpu();
  const bool changing = state.range(0) != 0;
  const auto lines = static_cast<int32_t>(state.range(1));
  SpriteGame g(800, 600);
  if (!g.ok) return state.SkipWithError("no game (fonts missing?)");
  g.call("SP_Create", {cell::Int{1}, cell::Int{780}, cell::Int{std::max(590, 8 + 19 * lines)}, cell::Int{0},
                       cell::Int{0}, cell::Int{0}, cell::Int{0}});
  auto line = [](int32_t k) { return fmt::format("Line {} of the page", k); };
  std::string page;
  for (int32_t k = 0; k < lines; ++k) page += (k ? "\n" : "") + line(k);
  g.hll->with([&](hll::HllState& hs) {
    gfx::shaping::set_primary_font(hs.gfx->shaper, kOverlayFont, 0);
    hs.translation->state.enabled = true;
    hs.translation->state.host_dialogue[page] = "Eine Seite voller Zeilen";
    hs.translation_pass = translation_sync::sync_frame;
  });
  for (int64_t i = 0; i < 16500; ++i) {
    const auto k = static_cast<int32_t>(i % lines);
    g.draw(1, 4, 4 + 19 * k, line(k));
  }
  int64_t frame = 0;
  for (auto _ : state) {
    const auto k = static_cast<int32_t>(frame % lines);
    g.draw(1, 4, 4 + 19 * k, changing ? fmt::format("Line {} at frame {}", k, frame) : line(k));
    g.frame();
    ++frame;
  }
  state.counters["runs_kept"] = static_cast<double>(g.runs(1));
  state.counters["overlay"] =
      g.hll->with([](hll::HllState& hs) { return gfx::scene::get_sprite(hs.gfx->sprites, 1)->text_overlay ? 1 : 0; });
}
BENCHMARK(BM_OverlayPageOfManyLines)
    ->Args({0, 30})
    ->Args({1, 30})
    ->Args({1, 600})
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

// A page drawn one character at a time with a shadow pass, as the largest
// pages of games are: 40 lines of 100 characters, each drawn one pixel down
// and right first (8,000 runs); then each frame one character of it changes
// in place, shadow and all. Argument 1 turns the translation overlay on (the
// page has no translation: each frame its text is looked up and reported).
void BM_PageDrawnCharacterByCharacter(benchmark::State& state) {
  bench_support::pin_to_one_cpu();
  constexpr int32_t kLines = 40, kColumns = 100;
  SpriteGame g(800, 600);
  if (!g.ok) return state.SkipWithError("no game (fonts missing?)");
  g.call("SP_Create",
         {cell::Int{1}, cell::Int{780}, cell::Int{590}, cell::Int{0}, cell::Int{0}, cell::Int{0}, cell::Int{0}});
  if (state.range(0) != 0) {
    g.hll->with([&](hll::HllState& hs) {
      gfx::shaping::set_primary_font(hs.gfx->shaper, kOverlayFont, 0);
      hs.translation->state.enabled = true;
      hs.translation_pass = translation_sync::sync_frame;
    });
  }
  auto put = [&](int32_t k, char c) {
    const int32_t x = 4 + 7 * (k % kColumns), y = 4 + 14 * (k / kColumns);
    const std::string text(1, c);
    g.draw(1, x + 1, y + 1, text);
    g.draw(1, x, y, text);
  };
  const auto budget = hll::state::table_budget(g.hll);
  const uint64_t before = budget->in_use();
  for (int32_t k = 0; k < kLines * kColumns; ++k) put(k, static_cast<char>('a' + k % 26));
  state.counters["page_counted_kB"] = static_cast<double>(budget->in_use() - before) / 1000.0;
  g.frame();
  int64_t frame = 0;
  for (auto _ : state) {
    put(static_cast<int32_t>((frame * 37) % (kLines * kColumns)), static_cast<char>('A' + frame % 26));
    g.frame();
    ++frame;
  }
  state.counters["runs_kept"] = static_cast<double>(g.runs(1));
}
BENCHMARK(BM_PageDrawnCharacterByCharacter)->Arg(0)->Arg(1)->Iterations(120)->Unit(benchmark::kMillisecond);

// 600 text sprites, each drawn 16,500 times in place, then sprite 601: the
// SP_Create calls that answered 1 (601 of 601 when the logs take no room
// from the sprites), the native tables' bytes in use and the peak resident
// size.
void BM_SixHundredTextSpritesDrawnInPlace(benchmark::State& state) {
  constexpr int32_t kSprites = 600;
  constexpr int32_t kDraws = 16500;
  for (auto _ : state) {
    SpriteGame g(640, 480);
    if (!g.ok) return state.SkipWithError("no game (fonts missing?)");
    int32_t made = 0;
    for (int32_t n = 1; n <= kSprites + 1; ++n) {
      made += g.call("SP_Create", {cell::Int{n}, cell::Int{64}, cell::Int{20}, cell::Int{0}, cell::Int{0}, cell::Int{0},
                                   cell::Int{0}}) == 1;
      if (n > kSprites) break;
      for (int32_t i = 0; i < kDraws; ++i) g.draw(n, 2, 2, "A");
    }
    state.counters["sp_create_1"] = made;
    state.counters["tables_MiB"] = static_cast<double>(hll::state::table_budget(g.hll)->in_use()) / (1024.0 * 1024.0);
    state.counters["runs_kept_sprite_1"] = static_cast<double>(g.runs(1));
  }
  state.counters["peak_rss_MB"] = peak_resident_mb();
}
BENCHMARK(BM_SixHundredTextSpritesDrawnInPlace)->Iterations(1)->Unit(benchmark::kSecond);

// Past the bound: 200 sprites, each drawn at 1,000 places one after another
// (200,000 runs, some 29 MB of them): the native tables' bytes in use after,
// the runs kept by the first and the last sprite and the CPU time per draw.
void BM_DistinctRunsPastTheBound(benchmark::State& state) {
  constexpr int32_t kSprites = 200;
  constexpr int32_t kRuns = 1000;
  for (auto _ : state) {
    SpriteGame g(640, 480);
    if (!g.ok) return state.SkipWithError("no game (fonts missing?)");
    const double t0 = bench_support::thread_cpu_ms();
    int32_t made = 0;
    for (int32_t n = 1; n <= kSprites; ++n) {
      made += g.call("SP_Create", {cell::Int{n}, cell::Int{64}, cell::Int{20}, cell::Int{0}, cell::Int{0}, cell::Int{0},
                                   cell::Int{0}}) == 1;
      for (int32_t i = 0; i < kRuns; ++i) g.draw(n, i, 2, "A");
    }
    const double ms = bench_support::thread_cpu_ms() - t0;
    state.counters["sp_create_1"] = made;
    state.counters["tables_MiB"] = static_cast<double>(hll::state::table_budget(g.hll)->in_use()) / (1024.0 * 1024.0);
    state.counters["runs_kept_first"] = static_cast<double>(g.runs(1));
    state.counters["runs_kept_last"] = static_cast<double>(g.runs(kSprites));
    state.counters["us_per_draw"] = ms * 1e3 / (static_cast<double>(kSprites) * kRuns);
  }
}
BENCHMARK(BM_DistinctRunsPastTheBound)->Iterations(1)->Unit(benchmark::kSecond);

// The bytes the run's budget counts for text runs against what they take
// from the process's allocator: 50 sprites, each with one run drawn (so that
// their text images are made), then 1,000 runs more each at new places.
void BM_TextRunsCountedAgainstResident(benchmark::State& state) {
  constexpr int32_t kSprites = 50;
  constexpr int32_t kRuns = 1000;
  for (auto _ : state) {
    SpriteGame g(640, 480);
    if (!g.ok) return state.SkipWithError("no game (fonts missing?)");
    for (int32_t n = 1; n <= kSprites; ++n) {
      g.call("SP_Create",
             {cell::Int{n}, cell::Int{64}, cell::Int{20}, cell::Int{0}, cell::Int{0}, cell::Int{0}, cell::Int{0}});
      g.draw(n, 0, 2, "A");
    }
    const auto budget = hll::state::table_budget(g.hll);
    const uint64_t counted0 = budget->in_use(), allocated0 = allocated_bytes();
    for (int32_t n = 1; n <= kSprites; ++n)
      for (int32_t i = 1; i <= kRuns; ++i) g.draw(n, i, 2, "A");
    const uint64_t counted1 = budget->in_use(), allocated1 = allocated_bytes();
    const double runs = static_cast<double>(kSprites) * kRuns;
    state.counters["counted_per_run"] = static_cast<double>(counted1 - counted0) / runs;
    state.counters["allocated_per_run"] = static_cast<double>(allocated1 - allocated0) / runs;
    state.counters["allocated_over_counted"] =
        static_cast<double>(allocated1 - allocated0) / static_cast<double>(std::max<uint64_t>(1, counted1 - counted0));
    state.counters["runs_kept_sprite_1"] = static_cast<double>(g.runs(1));
  }
}
BENCHMARK(BM_TextRunsCountedAgainstResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
