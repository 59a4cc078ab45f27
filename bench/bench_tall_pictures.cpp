// Pictures many screens tall through the calls a game makes, one call each:
// SetPartsCG of CGs of 1280 x 20000, 1920 x 24000 and 1920 x 16384 from the
// game's archive (decoding included, the picture then drawn into a frame),
// SetText of a staff roll of 600 lines at size 32 with its picture drawn, and
// SP_Create of 1920 x 20000 with its picture made. Each reports the call's
// answer and the size it left; run one at a time under /usr/bin/time -v for
// its peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "libs/parts/parts_lib.h"
#include "libs/sprite/sprite_lib.h"
#include "parts/compose.h"
#include "parts/picture.h"
#include "parts/text_settings.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace {

using namespace testing_support;
using vm::cell::Int;

// Reads the clock when called, so whatever runs before the call counts in the figure; the steady
// clock cannot step back between the two readings.
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

vm::VmResult<vm::HllRet> call(vm::Vm& machine, vm::VmHost& host, const vm::HllLibrary& lib, std::string_view name,
                              std::vector<vm::HllValue> args) {
  return call_library(machine, host, lib, name, args);
}

// Folds a call's result into one number for a counter: a Bool gives 1 or 0, an Int its own value,
// and a failed call or any other return type -1. An Int answer of -1 therefore looks the same as a
// failure.
int32_t answer_of(const vm::VmResult<vm::HllRet>& r) {
  if (!r) return -1;
  if (const auto* b = std::get_if<vm::ret::Bool>(&*r)) return b->value ? 1 : 0;
  if (const auto* i = std::get_if<vm::ret::Int>(&*r)) return i->value;
  return -1;
}

void BM_SetPartsCGOfATallCg(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  // Declared ahead of the asset manager and the shared state, so it is destroyed after them and
  // the folder outlasts whatever reads from it.
  TempDir tmp;
  AfaEntrySpec entry;
  // SetPartsCG asks for this entry by the same name in the loop below, so the two strings must
  // change together.
  entry.name = bytes_of("roll");
  entry.data = one_colour_qnt(w, h, 0x405060);
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", write_afa({entry})}};
  const auto dir = write_game_folder(std::filesystem::path(tmp.path()) / "g", spec);
  auto assets = assets::AssetManager::create(dir.string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
  if (!assets) return state.SkipWithError("no archive");
  auto hll = headless_shared(1280, 720);
  hll->with([&](hll::HllState& hs) { hs.assets = std::make_shared<const assets::AssetManager>(std::move(*assets)); });
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  auto machine = std::move(*make_empty_vm());
  RecordingHost host;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = call(*machine, host, lib, "SetPartsCG",
                        {Int{1}, vm::cell::String{1, core::VexlonString::from_raw("roll")}, Int{0}, Int{1}});
    state.counters["answer"] = answer_of(r);
    state.counters["call_ms"] = ms_since(t0);
    hll->with([&](hll::HllState& hs) {
      const parts::PartState& s = hs.parts.find(1)->states[0];
      state.counters["width"] = s.content_width;
      state.counters["height"] = s.content_height;
      // Its last 720 rows on the screen, drawn once.
      parts::set_pos(hs.parts, 1, 0, 720 - s.content_height);
      gfx::Texture screen = gfx::texture::new_filled(1280, 720, 0xFF000000u);
      // Taken once the screen texture is filled, so frame_ms holds the draw alone.
      const auto t1 = std::chrono::steady_clock::now();
      parts::draw(hs.parts, screen, {});
      state.counters["frame_ms"] = ms_since(t1);
      // With a CG of 20000 rows the part sits at y = 720 - 20000 = -19280, so screen row 719 shows
      // picture row 19999, the last. The screen starts as 0xFF000000, so a pixel that was never
      // drawn fails the check; the CG's 0x405060 is expected with full alpha.
      state.counters["bottom_pixel_ok"] = gfx::texture::get_pixel(screen, 10, 719) == 0xFF405060u ? 1 : 0;
    });
  }
}
// Each pair is width, then height. The counters are assigned and not summed, so with more than one
// iteration they would hold the last call's figures.
BENCHMARK(BM_SetPartsCGOfATallCg)
    ->Args({1280, 20000})
    ->Args({1920, 24000})
    ->Args({1920, 16384})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SetTextOfAStaffRoll(benchmark::State& state) {
  auto fonts = bench_support::system_fonts(core::TextEncoding::ShiftJis);
  if (!fonts) return state.SkipWithError("the fonts are not installed");
  auto hll = headless_shared(1280, 720);
  hll->with([&](hll::HllState& hs) { hs.parts.fonts = *fonts; });
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  auto machine = std::move(*make_empty_vm());
  RecordingHost host;
  std::string roll;
  // The newline goes before every line but the first, which gives 600 lines, "Staff member 0" to
  // "Staff member 599", with no empty line at the end.
  for (int i = 0; i < 600; ++i) roll += (i ? "\nStaff member " : "Staff member ") + std::to_string(i);
  (void)call(*machine, host, lib, "SetPartsFontSize", {Int{1}, Int{32}, Int{1}});
  for (auto _ : state) {
    // The font size is set and the text is built before the clock starts, so neither counts in the
    // time.
    const auto t0 = std::chrono::steady_clock::now();
    const auto r =
        call(*machine, host, lib, "SetText", {Int{1}, vm::cell::String{1, core::VexlonString::from_raw(roll)}, Int{1}});
    // Runs before the clock is read, so picture work that SetText left pending counts in
    // call_and_draw_ms, and before the sizes below are read.
    hll->with([&](hll::HllState& hs) { parts::settle_text_pictures(hs.parts); });
    state.counters["call_and_draw_ms"] = ms_since(t0);
    state.counters["answer"] = answer_of(r);
    hll->with([&](hll::HllState& hs) {
      const parts::PartState& s = hs.parts.find(1)->states[0];
      state.counters["width"] = s.content_width;
      state.counters["height"] = s.content_height;
      // Reported beside content_height, so that a texture of another height than the part's
      // content shows up.
      state.counters["texture_height"] = s.texture.height;
    });
  }
}
BENCHMARK(BM_SetTextOfAStaffRoll)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SpCreateOfATallSprite(benchmark::State& state) {
  // Declared ahead of the shared state, so the pool is still alive when the graphics context made
  // with it is destroyed.
  gfx::WorkerPool pool{1};
  auto hll = headless_shared(1280, 720);
  hll->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(1280, 720, pool))); });
  std::vector<vm::HllLibrary> libs = libs::sprite::register_qlim_libraries(hll);
  auto machine = std::move(*make_empty_vm());
  RecordingHost host;
  // Points into the vector of libraries, which must keep its elements in place until the loop is
  // done.
  const vm::HllLibrary* qlim = nullptr;
  for (const vm::HllLibrary& l : libs)
    if (l.name == "QLIM2") qlim = &l;
  if (!qlim) return state.SkipWithError("no QLIM2");
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r =
        call(*machine, host, *qlim, "SP_Create", {Int{1}, Int{1920}, Int{20000}, Int{10}, Int{20}, Int{30}, Int{255}});
    hll->with([&](hll::HllState& hs) {
      gfx::Sprite& s = *gfx::scene::get_sprite(hs.gfx->sprites, 1);
      const gfx::Texture& t = gfx::scene::sprite_texture(s);
      // Read after sprite_texture has returned, so the time covers both the call and getting the
      // sprite's picture.
      state.counters["call_and_picture_ms"] = ms_since(t0);
      state.counters["answer"] = answer_of(r);
      state.counters["width"] = s.width;
      state.counters["height"] = s.height;
      // Taken from the pixel store itself, whereas width and height are the sprite's own fields.
      state.counters["texture_bytes"] = static_cast<double>(t.pixels.size());
    });
  }
}
BENCHMARK(BM_SpCreateOfATallSprite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
