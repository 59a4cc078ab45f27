// The PartsEngine call cost: script loops of 10^5 SetPos calls, of 10^5 SetZ
// calls that change the Z among 1,000 parts and of 10^5 SetPartsCG calls
// against the same loops calling a trivial native function of the same
// shape, each pair timed in one run and reported as a ratio per call; and
// every one of 10^3 to 3 x 10^5 parts moved (or given a new Z) once, then the
// draw order read, per part.
// Then the content setters against the layer below them: SetText against
// laying the same lines out with the text layer, a style setter that changes
// nothing against a trivial call, and SetNumeralNumber among 300 parts
// against copying the same glyphs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "bench/bench_support.h"
#include "gfx/draw.h"
#include "libs/parts/parts_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/numeral.h"
#include "parts/text.h"
#include "parts/text_settings.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace {

using namespace bench_support;
using namespace testing_support;

constexpr int32_t kCalls = 100000;

// A loop of kCalls calls of library function 0 with (1, x, x), x the loop
// counter when `moving`, else 0.
std::string loop_program(std::string_view library, std::string_view decl, bool moving) {
  const std::string x = moving ? "PUSHLOCALPAGE\nPUSH 0\nREF\n" : "PUSH 0\n";
  return call_loop(library, decl, "PUSH 1\n" + x + x, false, kCalls);
}

// A loop of kCalls calls SetPartsCG(1, "pic", 0, 1) of library function 0,
// dropping the answer.
std::string cg_loop_program(std::string_view library, std::string_view decl) {
  return call_loop(library, decl, "PUSH 1\nS_PUSH \"pic\"\nPUSH 0\nPUSH 1\n", true, kCalls);
}

double best_ms(benchmark::State& state, vm::Vm& machine) { return best_run_ms(state, machine, kCalls); }

// Times `parts_program` over the PartsEngine record of `hll` against
// `trivial_program` over `trivial`, each the best of five runs, and reports
// them as `name`'s figures.
void against_trivial(benchmark::State& state, const hll::StateHandle& hll, const std::string& parts_program,
                     const std::string& trivial_program, vm::HllLibrary trivial, std::string_view name) {
  auto parts_vm = load_script(parts_program, registry_of(libs::parts_lib::register_parts_engine(hll)));
  auto trivial_vm = load_script(trivial_program, registry_of(std::move(trivial)));
  double parts = 0, trivial_ms = 0;
  for (auto _ : state) {
    parts = best_ms(state, *parts_vm);
    trivial_ms = best_ms(state, *trivial_vm);
    if (parts < 0 || trivial_ms < 0) return;
  }
  report_against_trivial(state, name, parts, trivial_ms, kCalls);
}

void BM_SetPosAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  const bool moving = state.range(0) != 0;
  auto hll = testing_support::headless_shared(640, 480);
  against_trivial(state, hll, loop_program("PartsEngine", ".hll SetPos Void part:Int x:Int y:Int", moving),
                  loop_program("Bench", ".hll Three Void a:Int b:Int c:Int", moving),
                  trivial_library("Bench", {"Three"}, vm::ret::Void{}), "setpos");
}

// A loop of kCalls calls of library function 0 with (1, i), i the loop counter.
std::string counter_loop_program(std::string_view library, std::string_view decl) {
  return call_loop(library, decl, "PUSH 1\nPUSHLOCALPAGE\nPUSH 0\nREF\n", false, kCalls);
}

// SetZ giving part 1 a new Z on every call, with 1,000 other parts in the
// draw order, against a trivial function of two ints.
void BM_SetZAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  auto hll = testing_support::headless_shared(640, 480);
  hll->with([&](hll::HllState& hs) {
    for (int32_t n = 2; n <= 1001; ++n) parts::set_z(hs.parts, n, n % 50);
  });
  against_trivial(state, hll, counter_loop_program("PartsEngine", ".hll SetZ Void part:Int z:Int"),
                  counter_loop_program("Bench", ".hll Two Void a:Int b:Int"),
                  trivial_library("Bench", {"Two"}, vm::ret::Void{}), "setz");
}

// Every one of n parts moved once (SetPos to a new place, or SetZ to a new
// Z), then the draw order read once as a frame reads it: the time per part.
// The parts are walked in number order, as scripts walk them, or in one fixed
// random order (`shuffled`), which gains nothing from what favours the first.
void move_every_part(benchmark::State& state, bool shuffled) {
  pin_to_one_cpu();
  const auto count = static_cast<int32_t>(state.range(0));
  const bool z = state.range(1) != 0;
  parts::PartsEngineState e = parts::new_engine(640, 480);
  for (int32_t n = 1; n <= count; ++n) parts::set_pos(e, n, n % 640, n % 480);
  std::vector<int32_t> order(static_cast<std::size_t>(count));
  for (int32_t n = 1; n <= count; ++n) order[static_cast<std::size_t>(n - 1)] = n;
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(11));
  int32_t round = 0;
  double ms = 0, read_ms = 0;
  for (auto _ : state) {
    ++round;
    const double t0 = thread_cpu_ms();
    for (const int32_t n : order) {
      if (z)
        parts::set_z(e, n, (n * 7 + round) % 100);
      else
        parts::set_pos(e, n, (n + round) % 640, (n * 3 + round) % 480);
    }
    const double t1 = thread_cpu_ms();
    benchmark::DoNotOptimize(e.draw_order.list().data());
    const double t2 = thread_cpu_ms();
    ms += t2 - t0;
    read_ms += t2 - t1;
  }
  const double per_part = 1e6 / (static_cast<double>(count) * static_cast<double>(state.iterations()));
  state.counters["ns_per_part"] = ms * per_part;
  // Of which the read of the draw order, which carries out the moves that wait.
  state.counters["read_ns_per_part"] = read_ms * per_part;
  state.SetComplexityN(count);
  state.SetLabel(std::string(z ? "SetZ" : "SetPos") + (shuffled ? ", random order" : ""));
}
void BM_MoveEveryPart(benchmark::State& state) { move_every_part(state, false); }
void BM_MoveEveryPartShuffled(benchmark::State& state) { move_every_part(state, true); }

// SetPartsCG of the CG the part already shows, against a trivial function
// taking the same four arguments and answering a bool.
void BM_SetPartsCGAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  // The CG comes from the game's archive, as a script's CGs do.
  TempDir tmp;
  AfaEntrySpec entry;
  entry.name = bytes_of("pic");
  entry.data = qnt_file(64, 48, rgba_pattern(64, 48, 5), true);
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", write_afa({entry})}};
  const auto dir = write_game_folder(std::filesystem::path(tmp.path()) / "g", spec);
  auto assets = assets::AssetManager::create(dir.string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
  if (!assets) {
    state.SkipWithError("no archive");
    return;
  }
  auto hll = testing_support::headless_shared(640, 480);
  const bool shown = hll->with([&](hll::HllState& hs) {
    hs.assets = std::make_shared<const assets::AssetManager>(std::move(*assets));
    return parts::set_cg(hs.parts, 1, core::VexlonString::from_raw("pic"), 0, 1, hs.assets.get());
  });
  if (!shown) {
    state.SkipWithError("the CG did not show");
    return;
  }
  against_trivial(state, hll,
                  cg_loop_program("PartsEngine", ".hll SetPartsCG Bool part:Int name:String deform:Int state:Int"),
                  cg_loop_program("Bench", ".hll Four Bool a:Int b:String c:Int d:Int"),
                  trivial_library("Bench", {"Four"}, vm::ret::Bool{true}), "setpartscg");
}

// A loop of kCalls calls of library function 0 with (1, 10, 20, 30, 1).
std::string style_loop_program(std::string_view library, std::string_view decl) {
  return call_loop(library, decl, "PUSH 1\nPUSH 10\nPUSH 20\nPUSH 30\nPUSH 1\n", true, kCalls);
}

constexpr int32_t kContentCalls = 10000;

// The best of five runs of `body` kContentCalls times, in CPU milliseconds.
template <typename Fn>
double best_of_five_calls(Fn&& body) {
  return best_of_five([&] {
    for (int32_t i = 0; i < kContentCalls; ++i) body(i);
  });
}

// SetText alternating two lines of 30 characters on one part, each picture
// then read, against laying the same lines out and drawing them with the
// text layer directly.
void BM_SetTextAgainstTextLayer(benchmark::State& state) {
  pin_to_one_cpu();
  auto loaded = system_fonts(core::TextEncoding::ShiftJis);
  if (!loaded) {
    state.SkipWithError("the fonts are not installed");
    return;
  }
  gfx::font::FontManager fonts = *loaded;
  auto hll = testing_support::headless_shared(640, 480);
  hll->with([&](hll::HllState& hs) { hs.parts.fonts = fonts; });
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  auto machine = std::move(*make_empty_vm());
  RecordingHost host;
  const std::array<core::VexlonString, 2> lines = {
      core::VexlonString::from_raw("The quick brown fox jumps over"),
      core::VexlonString::from_raw("Pack my box with five dozen 42")};
  std::vector<vm::HllValue> args{vm::cell::Int{1}, vm::cell::String{}, vm::cell::Int{1}};
  double parts = 0, layer = 0;
  bool ok = true;
  for (auto _ : state) {
    parts = best_of_five_calls([&](int32_t i) {
      args[1] = vm::cell::String{1, lines[static_cast<std::size_t>(i & 1)]};
      ok = ok && call_library(*machine, host, lib, "SetText", args).has_value();
      // The picture is read, as the next frame reads it: the call leaves the drawing to the reader.
      hll->with([&](hll::HllState& hs) { parts::settle_text_pictures(hs.parts); });
    });
    parts::TextContent content;
    gfx::Texture texture;
    layer = best_of_five_calls([&](int32_t i) {
      parts::text::clear(content);
      benchmark::DoNotOptimize(
          parts::text::append_text(content, lines[static_cast<std::size_t>(i & 1)], texture, fonts));
    });
  }
  if (!ok) state.SkipWithError("SetText failed");
  state.counters["settext_us_per_call"] = parts * 1e3 / kContentCalls;
  state.counters["layer_us_per_call"] = layer * 1e3 / kContentCalls;
  state.counters["ratio"] = layer > 0 ? parts / layer : 0;
}

// A style setter that changes nothing on a laid-out text, against a trivial
// function of the same shape, both from script loops.
void BM_UnchangedStyleSetterAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  auto hll = testing_support::headless_shared(640, 480);
  auto fonts = system_fonts(core::TextEncoding::ShiftJis);
  if (!fonts) {
    state.SkipWithError("the fonts are not installed");
    return;
  }
  hll->with([&](hll::HllState& hs) {
    hs.parts.fonts = *fonts;
    parts::set_text(hs.parts, 1, core::VexlonString::from_raw("Settings"), 1);
    parts::set_font_color(hs.parts, 1, 10, 20, 30, 1);
  });
  against_trivial(state, hll,
                  style_loop_program("PartsEngine", ".hll SetPartsFontColor Bool p:Int r:Int g:Int b:Int s:Int"),
                  style_loop_program("Bench", ".hll Five Bool p:Int r:Int g:Int b:Int s:Int"),
                  trivial_library("Bench", {"Five"}, vm::ret::Bool{true}), "setter");
}

// SetNumeralNumber with 300 other parts on screen, against copying the same
// glyphs into a picture of the same size.
void BM_SetNumeralNumberAgainstGlyphCopies(benchmark::State& state) {
  pin_to_one_cpu();
  auto hll = testing_support::headless_shared(640, 480);
  std::array<std::shared_ptr<const cg::CgImage>, 12> glyphs;
  hll->with([&](hll::HllState& hs) {
    for (int i = 0; i < 12; ++i) {
      cg::CgImage g;
      g.width = 12;
      g.height = 16;
      g.has_pixel = g.has_alpha = true;
      g.pixels = std::make_shared<const std::vector<uint8_t>>(rgba_pattern(12, 16, i));
      glyphs[static_cast<std::size_t>(i)] = std::make_shared<const cg::CgImage>(g);
      const std::string name = fmt::format("dg{}", i);
      hs.parts.cg_name_table[std::vector<uint8_t>(name.begin(), name.end())] = glyphs[static_cast<std::size_t>(i)];
    }
    hs.parts.cg_name_table[{'b', 'g'}] = glyphs[0];
    for (int32_t n = 100; n < 400; ++n) {
      parts::set_cg(hs.parts, n, core::VexlonString::from_raw("bg"), 0, 1, nullptr);
      parts::set_pos(hs.parts, n, (n * 7) % 600, (n * 13) % 440);
    }
    parts::set_numeral_cg(hs.parts, 1, core::VexlonString::from_raw("dg%d"), 1, nullptr);
  });
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  auto machine = std::move(*make_empty_vm());
  RecordingHost host;
  std::vector<vm::HllValue> args{vm::cell::Int{1}, vm::cell::Int{0}, vm::cell::Int{1}};
  std::array<gfx::Texture, 12> cells;
  for (std::size_t i = 0; i < 12; ++i) cells[i] = gfx::texture::from_cg(*glyphs[i]);
  double parts = 0, copies = 0;
  bool ok = true;
  for (auto _ : state) {
    parts = best_of_five_calls([&](int32_t i) {
      args[1] = vm::cell::Int{123400 + i};
      ok = ok && call_library(*machine, host, lib, "SetNumeralNumber", args).has_value();
    });
    copies = best_of_five_calls([&](int32_t i) {
      const std::string digits = std::to_string(123400 + i);
      gfx::Texture out = gfx::texture::new_filled(static_cast<int32_t>(digits.size()) * 12, 16, 0);
      int32_t x = 0;
      for (char d : digits) {
        const gfx::Texture& g = cells[static_cast<std::size_t>(d - '0')];
        gfx::draw::copy_with_alpha_map(out, x, 0, g, 0, 0, g.width, g.height);
        x += g.width;
      }
      benchmark::DoNotOptimize(out.pixels.data());
    });
  }
  if (!ok) state.SkipWithError("SetNumeralNumber failed");
  state.counters["setnumeral_us_per_call"] = parts * 1e3 / kContentCalls;
  state.counters["copies_us_per_call"] = copies * 1e3 / kContentCalls;
  state.counters["ratio"] = copies > 0 ? parts / copies : 0;
}

}  // namespace

BENCHMARK(BM_SetTextAgainstTextLayer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnchangedStyleSetterAgainstTrivialCall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetNumeralNumberAgainstGlyphCopies)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_SetPosAgainstTrivialCall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetPartsCGAgainstTrivialCall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetZAgainstTrivialCall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveEveryPart)
    ->ArgsProduct({{1000, 3000, 10000, 30000, 100000, 300000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveEveryPartShuffled)
    ->ArgsProduct({{1000, 3000, 10000, 30000, 100000, 300000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
