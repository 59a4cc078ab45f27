// The PartsEngine frame and save costs against the engine alone, each pair in
// one run and reported as a ratio:
//  - one frame of the parts sample's settled title through the library's
//    Update (host pump, input, update, compose) and the copy out of the
//    screen, against the same parts built through the engine's C++ API and
//    composed and copied;
//  - Save of a 300-part screen into a script array against the image writer
//    alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "formats/cg/cg.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "hll/state.h"
#include "libs/parts/parts_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/save_image.h"
#include "render/frame.h"
#include "testing/archive_writers.h"
#include "testing/headless_state.h"
#include "testing/sample_parts.h"
#include "testing/vm_harness.h"
#include "vm/page.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::kPartsSampleHeight;
using testing_support::kPartsSampleWidth;

// The sample's pictures by name, decoded from its archive.
std::map<std::string, std::shared_ptr<const cg::CgImage>> sample_pictures() {
  std::map<std::string, std::shared_ptr<const cg::CgImage>> out;
  for (const auto& p : testing_support::parts_sample_pictures()) {
    cg::CgImage image;
    image.width = p.width;
    image.height = p.height;
    image.has_pixel = true;
    // As the sample's archive gives them: the plates' corners are soft.
    image.has_alpha = true;
    image.pixels = std::make_shared<const std::vector<uint8_t>>(p.rgba);
    out[p.name] = std::make_shared<const cg::CgImage>(std::move(image));
  }
  return out;
}

// One machine with its own state, library and screen. Members are built from top to bottom, and
// the order matters: frame is made from state, and lib from frame. pool stands first, so it is
// destroyed after the members below it.
struct Run {
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(kPartsSampleWidth, kPartsSampleHeight);
  libs::parts_lib::Frame frame{state, std::make_shared<libs::parts_lib::PartsLibState>()};
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(frame);
  std::unique_ptr<vm::Vm> machine = std::move(*testing_support::make_empty_vm());
  testing_support::RecordingHost host;
  std::vector<uint8_t> copy = std::vector<uint8_t>(kPartsSampleWidth * kPartsSampleHeight * 4);

  // The new engine is assigned before its name table is filled; the other way round, the
  // assignment would throw the pictures away. The context and the engine take the same size, which
  // copy is sized for as well.
  Run() {
    state->with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(kPartsSampleWidth, kPartsSampleHeight, pool)));
      hs.parts = parts::new_engine(kPartsSampleWidth, kPartsSampleHeight);
      for (auto& [name, image] : sample_pictures())
        hs.parts.cg_name_table[std::vector<uint8_t>(name.begin(), name.end())] = image;
    });
  }
  // The context was made with pool, so it is dropped here, while pool still exists, even if some
  // other handle keeps the state alive longer.
  ~Run() {
    state->with([](hll::HllState& hs) { hs.gfx.reset(); });
  }
  // A failed call aborts the process, since a call that returned early would otherwise be timed as
  // a fast one.
  void call(std::string_view name, std::vector<vm::HllValue> args) {
    if (!testing_support::call_library(*machine, host, lib, name, args)) std::abort();
  }
  // The byte count comes from copy, four bytes a pixel, so the screen must hold at least that many
  // bytes.
  void copy_out() {
    state->with([&](hll::HllState& hs) { std::memcpy(copy.data(), hs.gfx->screen.pixels.data(), copy.size()); });
  }
};

vm::HllValue I(int32_t v) { return vm::cell::Int{v}; }
vm::HllValue B(bool v) { return vm::cell::Bool{v}; }
vm::HllValue S(std::string_view s) { return vm::cell::String{-1, core::VexlonString::from_raw(s)}; }

// The settled title: background, the title plate at its end point, the button.
void title_through_library(Run& r) {
  r.call("SetPartsCG", {I(1), S("bg"), I(0), I(1)});
  r.call("SetPartsCG", {I(2), S("title"), I(0), I(1)});
  r.call("SetZ", {I(2), I(5)});
  r.call("SetPos", {I(2), I(32), I(24)});
  for (auto [name, state] : {std::pair{"button", 1}, {"button_on", 2}, {"button_down", 3}})
    r.call("SetPartsCG", {I(3), S(name), I(0), I(state)});
  r.call("SetPos", {I(3), I(56), I(80)});
  r.call("SetZ", {I(3), I(5)});
  r.call("SetClickable", {I(3), B(true)});
}
void title_through_engine(hll::HllState& hs) {
  parts::PartsEngineState& e = hs.parts;
  const auto name = [](const char* n) { return core::VexlonString::from_raw(n); };
  parts::set_cg(e, 1, name("bg"), 0, 1, nullptr);
  parts::set_cg(e, 2, name("title"), 0, 1, nullptr);
  parts::set_z(e, 2, 5);
  parts::set_pos(e, 2, 32, 24);
  parts::set_cg(e, 3, name("button"), 0, 1, nullptr);
  parts::set_cg(e, 3, name("button_on"), 0, 2, nullptr);
  parts::set_cg(e, 3, name("button_down"), 0, 3, nullptr);
  parts::set_pos(e, 3, 56, 80);
  parts::set_z(e, 3, 5);
  parts::set_clickable(e, 3, true);
}

// Times the same still screen on two separate Runs, so neither side works on the other's parts or
// screen. Each iteration times 200 frames a side, one side after the other.
void BM_TitleFrameThroughUpdateAgainstEngine(benchmark::State& state) {
  Run lib_run, engine_run;
  title_through_library(lib_run);
  engine_run.state->with([](hll::HllState& hs) { title_through_engine(hs); });
  constexpr int kFrames = 200;
  double library_ms = 0, engine_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      lib_run.call("Update", {I(16), I(0), B(true)});
      // Both sides copy the screen out within their timing. This shared cost pulls the ratio
      // towards 1: frames of 30 and 20 with a copy of 10 give 40 / 30, not 30 / 20.
      lib_run.copy_out();
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      // The engine side does by hand just two steps of a frame, the matrix update and then the
      // composing, so what Update does beyond them shows in the ratio.
      engine_run.state->with([](hll::HllState& hs) {
        parts::update_matrix(hs.parts);
        render::compose_state_frame(hs);
      });
      engine_run.copy_out();
    }
    auto t2 = Clock::now();
    library_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    engine_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  // The sums are milliseconds over all iterations. A total of 400 ms over 5 iterations is 400 *
  // 1000 / 200 / 5 = 400 microseconds a frame.
  state.counters["update_us_per_frame"] = library_ms * 1000.0 / kFrames / static_cast<double>(state.iterations());
  state.counters["engine_us_per_frame"] = engine_ms * 1000.0 / kFrames / static_cast<double>(state.iterations());
  // Both sums cover the same number of frames, so the counts cancel and the totals can be divided
  // directly.
  state.counters["ratio"] = library_ms / engine_ms;
}

// Times the library's Save and the bare image writer over the same parts of one Run, so both sides
// save the same screen.
void BM_SaveOf300PartsAgainstImageWriter(benchmark::State& state) {
  Run r;
  r.state->with([](hll::HllState& hs) {
    for (int32_t n = 1; n <= 300; ++n) {
      parts::set_cg(hs.parts, n, core::VexlonString::from_raw("button"), 0, 1, nullptr);
      // Spreads the parts over x 0 to 99 and y 0 to 100: part 250 goes to 50, 83.
      parts::set_pos(hs.parts, n, n % 100, n / 3);
    }
  });
  // The script array that Save fills. It is made once, before the timing, and its slot is passed
  // to each Save.
  const int32_t slot = vm::heap::alloc_page(r.machine->heap, nullptr);
  constexpr int kSaves = 50;
  double save_ms = 0, writer_ms = 0;
  std::size_t words = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kSaves; ++i) r.call("Save", {vm::cell::Array{slot}});
    auto t1 = Clock::now();
    // All 50 writer runs share one entry into the state, so that cost is paid once a round and
    // hardly weighs on the writer's time.
    r.state->with([&](hll::HllState& hs) {
      for (int i = 0; i < kSaves; ++i) {
        auto image = parts::save_image(hs.parts, core::TextEncoding::ShiftJis);
        // Keeps the size of the last image for the counter; the parts are not moved or changed
        // between rounds here.
        words = image.size();
        benchmark::DoNotOptimize(image);
      }
    });
    auto t2 = Clock::now();
    save_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    writer_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["image_words"] = static_cast<double>(words);
  state.counters["ratio"] = save_ms / writer_ms;
}

}  // namespace

// The count is fixed because each iteration already repeats its work many times. The time the
// framework prints covers both sides together, so the counters are the figures to compare.
BENCHMARK(BM_TitleFrameThroughUpdateAgainstEngine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveOf300PartsAgainstImageWriter)->Unit(benchmark::kMillisecond)->Iterations(5);
