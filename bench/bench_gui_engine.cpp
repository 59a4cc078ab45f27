// The older screen libraries' call and frame costs, each pair in one run and
// reported as a ratio:
//  - script loops of 10^4 Parts_SetPos, Parts_SetAlpha and Parts_SetZ calls
//    (GUIEngine) and SetPos, SetAlpha and SetZ calls (TrelloqGUIEngine), with
//    unchanged and with changing values, against as many calls of the
//    fixed-answer GetMessageType;
//  - TrelloqGUIEngine.Update of 200 shown parts at 1280 x 720 against the
//    same frame steps and composition through the engine's C++ API.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "formats/cg/cg_image.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "hll/state.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/update_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/input.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "render/frame.h"
#include "testing/assembler.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace {

using namespace bench_support;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

// The setter benchmark assembles one script loop per function, loads each into a VM of its own
// over one shared game state, and divides its best time by that of a call with a fixed answer,
// which sets the setter's work against the bare cost of a scripted call. The update benchmark uses
// no script: two Screens with the same parts take the same number of frames, one through the
// library's Update and one through the engine's own calls, each on its own state so that neither
// disturbs the other.
constexpr int32_t kCalls = 10000;

// kCalls calls of function 0 of the library with (1, v, v), v the loop
// counter when `moving`, else 0; `drop` pops an answer.
std::string loop_program(std::string_view library, std::string_view decl, bool moving, bool drop) {
  // The text is pasted in twice after the part number, so at counter 7 a moving loop calls with
  // (1, 7, 7), while a still one repeats (1, 0, 0) and sets the value already there.
  const std::string v = moving ? "PUSHLOCALPAGE\nPUSH 0\nREF\n" : "PUSH 0\n";
  return call_loop(library, decl, "PUSH 1\n" + v + v, drop, kCalls);
}

std::unique_ptr<vm::Vm> loop_machine(const hll::StateHandle& hll, std::string_view library, std::string_view decl,
                                     bool moving, bool drop) {
  // Each machine has its own PartsLibState but the caller's hll, so the setter loops of one
  // benchmark all act on part 1 of the same engine.
  const libs::parts_lib::Frame frame{hll, std::make_shared<libs::parts_lib::PartsLibState>()};
  return load_script(loop_program(library, decl, moving, drop),
                     registry_of(library == "GUIEngine" ? libs::parts_lib::register_gui_engine(frame)
                                                        : libs::parts_lib::register_trelloq_gui_engine(frame)));
}

double best_ms(benchmark::State& state, vm::Vm& machine) { return best_run_ms(state, machine, kCalls); }

// range(0): 0 GUIEngine, 1 TrelloqGUIEngine; range(1): changing values.
void BM_SettersAgainstFixedAnswer(benchmark::State& state) {
  pin_to_one_cpu();
  const bool trelloq = state.range(0) != 0;
  const bool moving = state.range(1) != 0;
  const std::string_view library = trelloq ? "TrelloqGUIEngine" : "GUIEngine";
  const std::string prefix = trelloq ? "" : "Parts_";
  auto hll = testing_support::headless_shared(640, 480);
  auto pos = loop_machine(hll, library, ".hll " + prefix + "SetPos Void p:Int x:Int y:Int", moving, false);
  auto alpha = loop_machine(hll, library, ".hll " + prefix + "SetAlpha Void p:Int a:Int b:Int", moving, false);
  auto z = loop_machine(hll, library, ".hll " + prefix + "SetZ Void p:Int z:Int b:Int", moving, false);
  // The baseline is GUIEngine's even in the Trelloq runs, so both libraries are divided by the
  // same call. It pushes the same three arguments as the setters, and pops the Int that they,
  // being Void, do not leave.
  auto floor = loop_machine(hll, "GUIEngine", ".hll GetMessageType Int p:Int x:Int y:Int", moving, true);
  double t_pos = 0, t_alpha = 0, t_z = 0, t_floor = 0;
  for (auto _ : state) {
    t_pos = best_ms(state, *pos);
    t_alpha = best_ms(state, *alpha);
    t_z = best_ms(state, *z);
    t_floor = best_ms(state, *floor);
    // A negative time ends the run before any counter is set, since a ratio made from it would
    // mean nothing.
    if (t_pos < 0 || t_alpha < 0 || t_z < 0 || t_floor < 0) return;
  }
  // Milliseconds to nanoseconds, then per call: 2 ms for the 10,000 calls is 200 ns.
  state.counters["floor_ns_per_call"] = t_floor * 1e6 / kCalls;
  state.counters["setpos_ratio"] = t_pos / t_floor;
  state.counters["setalpha_ratio"] = t_alpha / t_floor;
  state.counters["setz_ratio"] = t_z / t_floor;
}

constexpr int32_t kWidth = 1280, kHeight = 720, kParts = 200;

std::shared_ptr<const cg::CgImage> plate() {
  constexpr int32_t w = 96, h = 48;
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<uint8_t>(i * 7);
    px[i + 1] = static_cast<uint8_t>(i * 3);
    px[i + 2] = 200;
    // Alpha climbs from 128 to 255 and starts over every 128 pixels, so no pixel is fully
    // transparent and only one in 128 is opaque; pixel 10, at i = 40, has 138.
    px[i + 3] = static_cast<uint8_t>(128 + (i / 4) % 128);
  }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_pixel = true;
  image.has_alpha = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(std::move(image));
}

struct Screen {
  // The order of the members matters: state is made from pool, frame from state and lib from
  // frame.
  gfx::WorkerPool pool{1};
  hll::StateHandle state = screen_state(kWidth, kHeight, pool);
  libs::parts_lib::Frame frame{state, std::make_shared<libs::parts_lib::PartsLibState>()};
  vm::HllLibrary lib = libs::parts_lib::register_trelloq_gui_engine(frame);
  std::unique_ptr<vm::Vm> machine = std::move(*make_empty_vm());
  RecordingHost host;

  Screen() {
    const auto image = plate();
    state->with([&](hll::HllState& hs) {
      hs.parts = parts::new_engine(kWidth, kHeight);
      hs.parts.cg_name_table[{'p'}] = image;
      for (int32_t n = 1; n <= kParts; ++n) {
        parts::set_cg(hs.parts, n, core::VexlonString::from_raw("p"), 0, 1, nullptr);
        // The moduli leave room for a 96 x 48 plate, so each part lies wholly on the screen: part
        // 50 is at x = 1850 % 1184 = 666 and y = 2650 % 672 = 634. With n as z below, no two parts
        // share a depth.
        parts::set_pos(hs.parts, n, (n * 37) % (kWidth - 96), (n * 53) % (kHeight - 48));
        parts::set_z(hs.parts, n, n);
      }
    });
  }
  // Drops the graphics context while the pool it was made with still exists, whoever else may hold
  // the state; the members themselves go only after this body.
  ~Screen() {
    state->with([](hll::HllState& hs) { hs.gfx.reset(); });
  }
};

void BM_TrelloqUpdateAgainstEngine(benchmark::State& state) {
  Screen lib_run, engine_run;
  constexpr int kFrames = 50;
  std::vector<vm::HllValue> args = {vm::cell::Int{16}, vm::cell::Bool{true}};
  double library_ms = 0, engine_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // A failed call aborts, so that an early return cannot pass for a fast frame.
    for (int i = 0; i < kFrames; ++i)
      if (!call_library(*lib_run.machine, lib_run.host, lib_run.lib, "Update", args)) std::abort();
    auto t1 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      // The steps of a frame share one call of with and take the same 16 that Update gets.
      // Composition comes last, so it draws what the animation and input steps of this frame
      // changed.
      engine_run.state->with([&](hll::HllState& hs) {
        libs::parts_lib::refresh_input_snapshot(hs);
        hs.parts.message_window_shown = true;
        libs::parts_lib::EngineSounds sounds(hs, *engine_run.frame.lib);
        parts::update_matrix(hs.parts);
        parts::step_animations(hs.parts, 16, 16, &sounds);
        parts::update_input(hs.parts, libs::parts_lib::input_options(hs, *engine_run.frame.lib), &sounds, 16);
        // The frame first refreshes the components input touched.
        render::compose_state_frame(hs);
      });
    }
    auto t2 = Clock::now();
    library_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    engine_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  // The times are summed over the iterations, so they are divided by all the frames: 3 iterations
  // of 50 make 150, and 300 ms would be 2000 microseconds a frame. A ratio above 1 is what Update
  // costs beyond the bare steps.
  const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["update_us_per_frame"] = library_ms * 1000.0 / frames;
  state.counters["engine_us_per_frame"] = engine_ms * 1000.0 / frames;
  state.counters["ratio"] = library_ms / engine_ms;
}

}  // namespace

BENCHMARK(BM_SettersAgainstFixedAnswer)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(1);
BENCHMARK(BM_TrelloqUpdateAgainstEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
