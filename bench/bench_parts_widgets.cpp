// The widget setters' cost: a menu of 50 captioned buttons set up through
// eight PartsEngine setters each (every one of them rebuilds the button's
// images), against putting the same 50 finished button records on their
// parts and building their images once through the parts engine. Both run in
// one process and are reported as a ratio.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "gfx/font.h"
#include "libs/parts/parts_lib.h"
#include "parts/engine.h"
#include "parts/refresh.h"
#include "parts/widget.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace {

using namespace bench_support;
using namespace testing_support;

constexpr int32_t kButtons = 50;
// The buttons take parts 100 to 149; release_menu walks the same range, so both ways of building
// must number their parts from here.
constexpr int32_t kFirstPart = 100;

// The two-digit padding gives every caption 12 characters, as in "Menu item 07", so the buttons
// have text of equal length.
core::VexlonString caption(int32_t i) { return core::VexlonString::from_raw(fmt::format("Menu item {:02}", i)); }

// Runs at the end of each timed round on both sides, so the next round starts from new parts and
// not from buttons already set up.
void release_menu(hll::HllState& hs) {
  for (int32_t i = 0; i < kButtons; ++i) parts::release_part(hs.parts, kFirstPart + i);
}

void BM_ButtonMenuThroughSettersAgainstOneBuild(benchmark::State& state) {
  pin_to_one_cpu();
  auto loaded = system_fonts(core::TextEncoding::ShiftJis);
  if (!loaded) {
    state.SkipWithError("the fonts are not installed");
    return;
  }
  auto hll = testing_support::headless_shared(640, 480);
  hll->with([&](hll::HllState& hs) { hs.parts.fonts = *loaded; });
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  auto machine = std::move(*make_empty_vm());
  RecordingHost host;
  using vm::cell::Float;
  using vm::cell::Int;
  bool ok = true;
  auto call = [&](std::string_view name, std::vector<vm::HllValue> args) {
    // Once a call fails, ok stays false and the calls after it are skipped. The figures then mean
    // nothing, which is why the failure is reported after the loop.
    ok = ok && call_library(*machine, host, lib, name, args).has_value();
  };
  double setters = 0, once = 0;
  for (auto _ : state) {
    // Makes 8 calls for each of 50 buttons, 400 in all. The result is assigned, not added, so with
    // more iterations the last one would count.
    setters = best_of_five([&] {
      for (int32_t i = 0; i < kButtons; ++i) {
        const int32_t n = kFirstPart + i;
        call("SetButtonSize", {Int{n}, Int{160}, Int{32}});
        call("SetButtonColor", {Int{n}, Int{40}, Int{60}, Int{90}});
        call("SetButtonText", {Int{n}, vm::cell::String{1, caption(i)}});
        call("SetButtonFontProperty",
             {Int{n}, Int{0}, Int{20}, Int{250}, Int{240}, Int{200}, Float{0}, Int{0}, Int{0}, Int{0}, Float{1}});
        call("SetButtonCharSpace", {Int{n}, Int{1}});
        call("SetButtonTextOriginPosMode", {Int{n}, Int{4}});
        call("SetButtonLineSpace", {Int{n}, Int{2}});
        call("SetButtonEnable", {Int{n}, vm::cell::Bool{true}});
      }
      hll->with([](hll::HllState& hs) { release_menu(hs); });
    });
    once = best_of_five([&] {
      hll->with([&](hll::HllState& hs) {
        for (int32_t i = 0; i < kButtons; ++i) {
          const int32_t n = kFirstPart + i;
          // The fields repeat the values given to the setters above, such as size 20 and colour
          // 250, 240, 200. Change both together, or the two sides draw different buttons.
          parts::ButtonWidget b = parts::gui_api::new_button_widget();
          b.width = 160;
          b.height = 32;
          b.color = {40, 60, 90, 255};
          b.text = caption(i);
          b.ts.size = 20;
          b.ts.color = {250, 240, 200, 255};
          b.ts.edge_left = b.ts.edge_up = b.ts.edge_right = b.ts.edge_down = 1;
          b.ts.font_spacing = 1;
          b.text_origin_mode = 4;
          b.line_space = 2;
          parts::Part& p = parts::get_or_create_part(hs.parts, n);
          // Set by hand, since no setter runs on this side to touch the part.
          p.clickable = 1;
          p.pass_cursor = 0;
          p.widget = parts::GuiWidget{std::move(b)};
          // Comes after the finished record is on its part, so the images are built once from all
          // its fields: 50 refreshes in a round.
          parts::gui_api::refresh_component(hs.parts, n, hs.assets.get());
        }
        release_menu(hs);
      });
    });
  }
  if (!ok) state.SkipWithError("a setter failed");
  state.counters["setters_ms"] = setters;
  state.counters["one_build_ms"] = once;
  state.counters["ratio"] = once > 0 ? setters / once : 0;
}

}  // namespace

// One iteration is enough, as best_of_five does the repeating for each side.
BENCHMARK(BM_ButtonMenuThroughSettersAgainstOneBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
