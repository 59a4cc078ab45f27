// Saves loaded back under the run's default budgets, called as a compiled
// game calls them: a script image calls PartsEngine.Save and Load,
// SaveBackScene and LoadBackScene, and HashMap.Save and Load by their
// registered names over the whole library registry of a run, whose native
// tables are held to the default 768 MiB.
//
// Each case is one argument, run once in a fresh process (run each alone:
// the peak resident size is the process's):
//  0. 32,000 parts, each made by SetPos and given a motion, saved into an
//     array; one part moved; the image loaded back.
//  1. the same with 40,000 parts.
//  2. the large screen (20,000 parts with four motions each) saved as a back
//     scene and loaded as one three times in a row.
//  3. a map of 800,000 keys of seven bytes ("k100000" on), saved and loaded
//     back from what was just saved.
// Each call's answer and milliseconds, the peak resident size, and after
// each load whether the state came back: the part count (the back scene's
// for case 2), the moved part where it was saved, the map's entry count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/game_run.h"
#include "core/try.h"
#include "hll/args.h"
#include "hll/state.h"

namespace {

using namespace bench_support;

// The global array the saves write into and the loads read from.
constexpr std::string_view kPushImage = "PUSHGLOBALPAGE\nPUSH 0\nREF\n";

// The libraries the scripts below call, in the order of their numbers.
constexpr std::string_view kLibraries =
    ".library PartsEngine\n"
    ".hll SetPos Void n:Int x:Int y:Int\n"
    ".hll AddMotionPos Void n:Int bx:Int by:Int ex:Int ey:Int bt:Int et:Int curve:String\n"
    ".hll Save Bool a:RefArrayInt\n"
    ".hll Load Bool a:RefArrayInt\n"
    ".hll SaveBackScene Bool a:RefArrayInt\n"
    ".hll LoadBackScene Bool a:RefArrayInt\n"
    ".hll GetPartsX Int n:Int\n"
    ".hll GetPartsY Int n:Int\n"
    ".library HashMap\n"
    ".hll Create Int\n"
    ".hll Add Bool id:Int key:String value:Int\n"
    ".hll Numof Int id:Int\n"
    ".hll Save Bool a:RefArrayInt\n"
    ".hll Load Bool a:RefArrayInt\n"
    ".library Probe\n"
    ".hll Start Void\n"
    ".hll Answer Void a:Int\n"
    ".hll Note Void a:Int\n";

// One timed call: Probe.Start, the call (its arguments pushed by `call`),
// and Probe.Answer of what it answered.
std::string timed(std::string_view call) { return "CALLHLL 2 0 -1\n" + as_lines(call) + "CALLHLL 2 1 -1\n"; }
// A value noted as it is, untimed.
std::string noted(std::string_view value) { return as_lines(value) + "CALLHLL 2 2 -1\n"; }

// The position part `n` is made at: rows of 640 across the screen, so that
// each part has a place of its own.
constexpr int32_t x_of(int32_t n) { return n % 640; }
constexpr int32_t y_of(int32_t n) { return n / 640; }
// The part moved after the save, and where it is moved to.
constexpr int32_t kMoved = 12345, kMovedX = -77, kMovedY = -88;

// Locals: 0 i, 1 n, 2 map.
// `parts` parts, each made by SetPos at its own place and given `motions`
// motions.
std::string parts_with_motions(int64_t parts, int motions) {
  std::string body =
      push_local(1) + push_local(1) + "PUSH 640\nMOD\n" + push_local(1) + "PUSH 640\nDIV\nCALLHLL 0 0 -1\n";
  for (int m = 0; m < motions; ++m)
    body += push_local(1) +
            fmt::format("PUSH 0\nPUSH {}\nPUSH 100\nPUSH 50\nPUSH 0\nPUSH {}\nS_PUSH \"\"\nCALLHLL 0 1 -1\n", m,
                        1000 * (m + 1));
  return for_loop(1, 1, parts + 1, "parts", body);
}

std::string save_move_load(int64_t parts) {
  return parts_with_motions(parts, 1) + timed(std::string(kPushImage) + "CALLHLL 0 2 -1\n") +
         fmt::format("PUSH {}\nPUSH {}\nPUSH {}\nCALLHLL 0 0 -1\n", kMoved, kMovedX, kMovedY) +
         timed(std::string(kPushImage) + "CALLHLL 0 3 -1\n") + noted(fmt::format("PUSH {}\nCALLHLL 0 6 -1\n", kMoved)) +
         noted(fmt::format("PUSH {}\nCALLHLL 0 7 -1\n", kMoved));
}

std::string back_scene_loads() {
  std::string body = parts_with_motions(20000, 4) + timed(std::string(kPushImage) + "CALLHLL 0 4 -1\n");
  for (int round = 0; round < 3; ++round) body += timed(std::string(kPushImage) + "CALLHLL 0 5 -1\n");
  return body;
}

// Keys "k100000" to "k899999": seven bytes each.
std::string map_save_load(int64_t keys) {
  return "PUSHLOCALPAGE\nPUSH 2\nCALLHLL 1 0 -1\nASSIGN\nPOP\n" +
         for_loop(1, 0, keys, "keys",
                  push_local(2) + "S_PUSH \"k\"\n" + push_local(1) + "PUSH 100000\nADD\nI_STRING\nS_ADD\n" +
                      push_local(1) + "CALLHLL 1 1 -1\nPOP\n") +
         noted(push_local(2) + "CALLHLL 1 2 -1\n") + timed(std::string(kPushImage) + "CALLHLL 1 3 -1\n") +
         timed(std::string(kPushImage) + "CALLHLL 1 4 -1\n") + noted(push_local(2) + "CALLHLL 1 2 -1\n");
}

std::string program(std::string_view body) {
  return ".version 11\n.global image ArrayInt\n" + std::string(kLibraries) +
         ".function main Int\n.local i Int\n.local n Int\n.local map Int\n"
         "PUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nPUSH 1\nA_ALLOC\n" +
         as_lines(body) + "PUSH 7\nRETURN\n.end\n.main main\n";
}

// What a timed call answered, in how long, and what the run held after it.
struct Answer {
  int32_t value = 0;
  double ms = 0;
  std::size_t parts = 0, back_parts = 0;
  uint64_t counted = 0;
};

struct Run : GameRun {
  std::chrono::steady_clock::time_point started;
  std::vector<Answer> answers;
  std::vector<int32_t> notes;

  // Runs the script over the run's libraries and its probe; its answer, or -1.
  int32_t run(std::string_view body) {
    vm::HllRegistry reg = registry();
    auto probe = vm::HllLibrary::create("Probe");
    probe.add("Start",
              vm::make_hll_function([this](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
                started = std::chrono::steady_clock::now();
                return vm::ret::Void{};
              }));
    probe.add("Answer",
              vm::make_hll_function([this](vm::HllContext&, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
                Answer got;
                got.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                got.value = TRY(hll::hll_arg::int_at(a, 0));
                hll->with([&](hll::HllState& hs) {
                  got.parts = hs.parts.parts.size();
                  got.back_parts = hs.back_scene_parts ? hs.back_scene_parts->parts.size() : 0;
                });
                got.counted = budget->in_use();
                answers.push_back(got);
                return vm::ret::Void{};
              }));
    probe.add("Note",
              vm::make_hll_function([this](vm::HllContext&, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
                notes.push_back(TRY(hll::hll_arg::int_at(a, 0)));
                return vm::ret::Void{};
              }));
    reg.insert(std::move(probe));
    return run_program(program(body), std::move(reg));
  }
};

double mib(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void BM_SavesLoadBack(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Run r;
    const std::string body = which == 0   ? save_move_load(32000)
                             : which == 1 ? save_move_load(40000)
                             : which == 2 ? back_scene_loads()
                                          : map_save_load(800000);
    const std::size_t want_answers = which == 2 ? 4 : 2;
    const std::size_t want_notes = which == 2 ? 0 : 2;
    if (r.run(body) != 7 || r.answers.size() != want_answers || r.notes.size() != want_notes) {
      state.SkipWithError("the script did not run");
      return;
    }
    const Answer& saved = r.answers[0];
    state.counters["save_answer"] = saved.value;
    state.counters["save_ms"] = saved.ms;
    state.counters["counted_mib_at_save"] = mib(saved.counted);
    state.counters["limit_mib"] = mib(r.budget->limit());
    switch (which) {
      case 0:
      case 1: {
        const Answer& loaded = r.answers[1];
        state.counters["load_answer"] = loaded.value;
        state.counters["load_ms"] = loaded.ms;
        state.counters["parts_after_load"] = static_cast<double>(loaded.parts);
        state.counters["moved_part_back"] = r.notes[0] == x_of(kMoved) && r.notes[1] == y_of(kMoved) ? 1 : 0;
        state.counters["moved_x"] = r.notes[0];
        state.counters["moved_y"] = r.notes[1];
        state.counters["counted_mib_after_load"] = mib(loaded.counted);
        state.SetLabel(fmt::format("{}_parts", which == 0 ? 32000 : 40000));
        break;
      }
      case 2:
        for (std::size_t i = 1; i < r.answers.size(); ++i) {
          const Answer& loaded = r.answers[i];
          state.counters[fmt::format("load{}_answer", i)] = loaded.value;
          state.counters[fmt::format("load{}_ms", i)] = loaded.ms;
          state.counters[fmt::format("load{}_back_parts", i)] = static_cast<double>(loaded.back_parts);
          state.counters[fmt::format("load{}_counted_mib", i)] = mib(loaded.counted);
        }
        state.counters["screen_parts"] = static_cast<double>(r.answers.back().parts);
        state.SetLabel("back_scene_of_20000_parts");
        break;
      default: {
        const Answer& loaded = r.answers[1];
        state.counters["entries_before"] = r.notes[0];
        state.counters["load_answer"] = loaded.value;
        state.counters["load_ms"] = loaded.ms;
        state.counters["entries_after"] = r.notes[1];
        state.counters["counted_mib_after_load"] = mib(loaded.counted);
        state.SetLabel("map_of_800000_keys");
        break;
      }
    }
    state.counters["peak_resident_mb"] = peak_resident_mb();
  }
}

}  // namespace

BENCHMARK(BM_SavesLoadBack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
