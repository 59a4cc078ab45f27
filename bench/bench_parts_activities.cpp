// PartsEngine.LoadActivityEXText of a 200-part record stream against the
// parts engine's stream reader and activity builder called directly on the
// same bytes, both timed in one run and reported as a ratio. Each load is
// released again (outside the timing), so every round builds into the same
// engine state.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "libs/parts/parts_lib.h"
#include "parts/activity.h"
#include "parts/activity_stream.h"
#include "testing/activity_writers.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace {

using testing_support::ActivityStreamWriter;

constexpr int kParts = 200;
constexpr int kRounds = 40;

// A root with 199 children: every tenth a button, the rest plain parts with a
// CG normal state.
std::vector<uint8_t> screen() {
  ActivityStreamWriter w;
  w.head(7, kParts);
  ActivityStreamWriter::PartHead root;
  root.name = "root";
  for (int i = 1; i < kParts; ++i) root.children.push_back("part" + std::to_string(i));
  w.part(root, 10);
  w.plain_part(2);
  w.rect_state({0, 0, 1, 1});
  w.cg_state("root", 0, {-1, -1, 0, 0});
  ActivityStreamWriter::Style s;
  for (int i = 1; i < kParts; ++i) {
    ActivityStreamWriter::PartHead h;
    h.name = "part" + std::to_string(i);
    h.x = float(i % 300);
    h.y = float(i / 3);
    h.z = 1;
    if (i % 10 == 0) {
      w.part(h, 0);
      w.button(40, 20, true, {1, 2, 3}, s, "", "", "", 5);
    } else {
      w.part(h, 10);
      w.plain_part(2);
      w.rect_state({0, 0, 1, 1});
      w.cg_state("bg" + std::to_string(i), 0, {-1, -1, 0, 0});
    }
  }
  w.tail({"root"}, {{"go", {"next"}, 1}}, {}, {27});
  return w.container();
}

// The best of kRounds timed loads, each released afterwards; -1 when a load failed.
template <typename Load>
double best_ms(hll::StateHandle& hll, const core::VexlonString& name, Load load) {
  double best = -1;
  for (int i = 0; i < kRounds; ++i) {
    const double t0 = bench_support::thread_cpu_ms();
    const bool loaded = load();
    const double ms = bench_support::thread_cpu_ms() - t0;
    if (!loaded) return -1;
    hll->with([&](hll::HllState& hs) { parts::gui_api::release_activity(hs.parts, name); });
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void BM_LoadActivityEXTextAgainstReaderAndBuilder(benchmark::State& state) {
  testing_support::pin_to_one_cpu();
  const std::vector<uint8_t> bytes = screen();
  const core::VexlonString name = core::VexlonString::from_raw("menu");
  // The script's string keeps the stream's zero bytes.
  core::VexlonString data;
  data.push_bytes(bytes);
  auto hll = testing_support::headless_shared(640, 480);
  const vm::HllLibrary lib = libs::parts_lib::register_parts_engine(hll);
  auto machine = std::move(*testing_support::make_empty_vm());
  testing_support::RecordingHost host;

  const auto through_library = [&] {
    std::vector<vm::HllValue> args{vm::cell::String{1, name}, vm::cell::String{2, data}};
    const auto r = testing_support::call_library(*machine, host, lib, "LoadActivityEXText", args);
    return r && std::holds_alternative<vm::ret::Bool>(*r) && std::get<vm::ret::Bool>(*r).value;
  };
  const auto direct = [&] {
    return hll->with([&](hll::HllState& hs) {
      auto desc = parts::activity_stream::parse(bytes, core::TextEncoding::ShiftJis);
      return desc && parts::gui_api::build_activity(hs.parts, name, std::move(*desc), nullptr);
    });
  };

  double library = 0, reader = 0;
  for (auto _ : state) {
    library = best_ms(hll, name, through_library);
    reader = best_ms(hll, name, direct);
    if (library < 0 || reader < 0) {
      state.SkipWithError("a load failed");
      return;
    }
  }
  state.counters["library_ms"] = library;
  state.counters["reader_and_builder_ms"] = reader;
  state.counters["ratio"] = reader > 0 ? library / reader : 0;
}
BENCHMARK(BM_LoadActivityEXTextAgainstReaderAndBuilder)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
