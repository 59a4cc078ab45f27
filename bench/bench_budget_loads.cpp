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
// BM_RepeatedLoads loads the large screen 1, 20 or 60 times, and one of
// 80,000 parts 1 or 20 times, as a back scene or as the screen; BM_MapAtTheCap fills a map to the HashMap cap, and past
// it, and saves and loads it back.
// Each call's answer and milliseconds, the peak resident size, and after
// each load whether the state came back: the part count (the back scene's
// for case 2), the moved part where it was saved, the map's entry count.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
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

// A screen of `parts` parts with four motions each saved as a back scene
// (SaveBackScene, LoadBackScene) or as the screen (Save, Load), and loaded
// `loads` times in a row.
std::string repeated_loads(bool back_scene, int64_t loads, int64_t parts = 20000) {
  const char* save = back_scene ? "CALLHLL 0 4 -1\n" : "CALLHLL 0 2 -1\n";
  const char* load = back_scene ? "CALLHLL 0 5 -1\n" : "CALLHLL 0 3 -1\n";
  std::string body = parts_with_motions(parts, 4) + timed(std::string(kPushImage) + save);
  for (int64_t round = 0; round < loads; ++round) body += timed(std::string(kPushImage) + load);
  return body;
}
std::string back_scene_loads() { return repeated_loads(true, 3); }

// Keys "k100000" on: seven bytes each, eight from "k1000000" on.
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

// The process's resident size now, in MB (of 2^20 bytes).
double resident_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// What a timed call answered, in how long, and what the run held after it.
struct Answer {
  int32_t value = 0;
  double ms = 0;
  std::size_t parts = 0, back_parts = 0;
  uint64_t counted = 0;
  double resident_mb = 0;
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
                got.resident_mb = resident_mb();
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

// What the heap's allocator holds: in use by the program, and taken from the
// system (its arenas and the blocks it mapped on their own).
std::pair<uint64_t, uint64_t> malloc_held() {
  const struct mallinfo2 m = ::mallinfo2();
  return {m.uordblks + m.hblkhd, m.arena + m.hblkhd};
}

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

// A screen loaded again and again: LoadBackScene (argument 1) or Load (0)
// of one image, `loads` times (argument 2), the large screen of 20,000 parts
// or one of `parts` (argument 3) with four motions each. A load replaces what
// the one before made, so what the process holds after the last load is
// about what it held after the first: the peak resident size of a run of 20
// loads against that of a run of one (each in a process of its own) shows
// what loads leave behind. Each load's answer and milliseconds, the parts
// loaded, what the heap's allocator holds in use and from the system after
// the last (glibc's count), and the peak resident size.
void BM_RepeatedLoads(benchmark::State& state) {
  const bool back_scene = state.range(0) != 0;
  const int64_t loads = state.range(1);
  const int64_t parts = state.range(2);
  for (auto _ : state) {
    Run r;
    if (r.run(repeated_loads(back_scene, loads, parts)) != 7 ||
        r.answers.size() != static_cast<std::size_t>(loads) + 1) {
      state.SkipWithError("the script did not run");
      return;
    }
    bool all_loaded = true;
    for (std::size_t i = 1; i < r.answers.size(); ++i)
      all_loaded = all_loaded && r.answers[i].value == 1 &&
                   (back_scene ? r.answers[i].back_parts : r.answers[i].parts) == static_cast<std::size_t>(parts);
    state.counters["all_loaded"] = all_loaded ? 1 : 0;
    state.counters["first_load_ms"] = r.answers[1].ms;
    state.counters["last_load_ms"] = r.answers.back().ms;
    state.counters["counted_mib_after_last"] = mib(r.answers.back().counted);
    const auto [in_use, from_system] = malloc_held();
    state.counters["malloc_in_use_mib"] = mib(in_use);
    state.counters["malloc_from_system_mib"] = mib(from_system);
    state.counters["resident_mb_after_first"] = r.answers[1].resident_mb;
    state.counters["resident_mb_after_last"] = r.answers.back().resident_mb;
    state.counters["peak_resident_mb"] = peak_resident_mb();
    state.SetLabel(fmt::format("{}_x{}_of_{}_parts", back_scene ? "LoadBackScene" : "Load", loads, parts));
  }
}

// A map at the HashMap cap, and one key past it: 1,000,000 keys saved and
// loaded back whole; of 1,100,000 keys added the ones past the cap are
// refused, so the map saves and loads back as it stands.
void BM_MapAtTheCap(benchmark::State& state) {
  const int64_t keys = state.range(0);
  for (auto _ : state) {
    Run r;
    if (r.run(map_save_load(keys)) != 7 || r.answers.size() != 2 || r.notes.size() != 2) {
      state.SkipWithError("the script did not run");
      return;
    }
    state.counters["keys_added"] = static_cast<double>(keys);
    state.counters["entries_before_save"] = r.notes[0];
    state.counters["save_answer"] = r.answers[0].value;
    state.counters["load_answer"] = r.answers[1].value;
    state.counters["entries_after_load"] = r.notes[1];
    state.counters["load_ms"] = r.answers[1].ms;
    state.counters["peak_resident_mb"] = peak_resident_mb();
  }
}

}  // namespace

BENCHMARK(BM_SavesLoadBack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepeatedLoads)
    ->ArgsProduct({{0, 1}, {1, 20, 60}, {20000}})
    ->ArgsProduct({{0, 1}, {1, 20}, {80000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_MapAtTheCap)->Arg(1000000)->Arg(1100000)->Unit(benchmark::kMillisecond)->Iterations(1);
