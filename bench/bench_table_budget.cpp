// The native tables a script grows, called as a game calls them through the
// whole library registry of a run.
//
// The cost of the counting: a million Bitarray Create and Free rounds,
// 100,000 parts each made by SetPos, given a motion and released, and a
// million MsgLogManager.AddString calls, each the best CPU time of five runs.
//
// The bytes counted against the bytes held (run each alone, so that the
// resident size grows from a fresh process): per kind of table, the growth of
// the process's resident size beside the growth of the run's count. Then the
// largest table each library accepts, made beside a large game (20,000 parts
// of four motions each and 5,000 sprites), and a hostile script that piles up
// 64 MiB tables beside the same game, with the peak resident size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "bench/game_run.h"
#include "gfx/pool.h"
#include "hll/registry.h"
#include "hll/state.h"
#include "libs/core/core_lib.h"
#include "libs/parts/parts_lib.h"
#include "libs/sprite/sprite_lib.h"
#include "testing/headless_state.h"
#include "vm/native_call.h"

namespace {

using namespace bench_support;

// Runs `program` over the core and parts libraries of a fresh run, once per
// iteration, and reports the best run per call in nanoseconds.
void run_registry_loop(benchmark::State& state, const std::string& program, int64_t calls) {
  pin_to_one_cpu();
  auto hll = testing_support::headless_shared(640, 480);
  auto machine =
      load_script(program, hll::registry::new_registry(hll, libs::core_lib::register_core_libraries, nullptr, nullptr,
                                                       nullptr, nullptr, libs::parts_lib::register_parts_libraries));
  if (!vm::native::link_libraries(*machine)) std::abort();
  double best = -1;
  for (auto _ : state) {
    best = best_run_ms(state, *machine, static_cast<int32_t>(calls));
    if (best < 0) return;
  }
  state.counters["best_ms"] = best;
  state.counters["ns_per_round"] = best * 1e6 / static_cast<double>(calls);
}

void BM_BitarrayCreateFree(benchmark::State& state) {
  constexpr int64_t kRounds = 1000000;
  const std::string program = counting_loop(11,
                                            ".library Bitarray\n"
                                            ".hll Create Int bits:Int\n"
                                            ".hll Free Void handle:Int\n",
                                            ".local h Int\n", "",
                                            "PUSHLOCALPAGE\nPUSH 1\nPUSH 256\nCALLHLL 0 0 -1\nASSIGN\nPOP\n"
                                            "PUSHLOCALPAGE\nPUSH 1\nREF\nCALLHLL 0 1 -1\n",
                                            kRounds);
  run_registry_loop(state, program, kRounds);
}

void BM_PartsCreateMotionRelease(benchmark::State& state) {
  constexpr int64_t kRounds = 100000;
  const std::string program =
      counting_loop(11,
                    ".library PartsEngine\n"
                    ".hll SetPos Void n:Int x:Int y:Int\n"
                    ".hll AddMotionPos Void n:Int bx:Int by:Int ex:Int ey:Int bt:Int et:Int curve:String\n"
                    ".hll ReleaseParts Void n:Int\n",
                    "", "",
                    "PUSH 7\nPUSH 1\nPUSH 2\nCALLHLL 0 0 -1\n"
                    "PUSH 7\nPUSH 0\nPUSH 0\nPUSH 100\nPUSH 50\nPUSH 0\nPUSH 1000\nS_PUSH \"\"\nCALLHLL 0 1 -1\n"
                    "PUSH 7\nCALLHLL 0 2 -1\n",
                    kRounds);
  run_registry_loop(state, program, kRounds);
}

void BM_MsgLogAddString(benchmark::State& state) {
  constexpr int64_t kRounds = 1000000;
  const std::string program =
      counting_loop(11,
                    ".library MsgLogManager\n"
                    ".hll AddString Void code:Int text:String\n",
                    "", "", "PUSH 0\nS_PUSH \"a line of the message log\"\nCALLHLL 0 0 -1\n", kRounds);
  run_registry_loop(state, program, kRounds);
}

// --- Bytes counted against bytes held ---

uint64_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The libraries the scripts below call, in the order of their numbers.
constexpr std::string_view kLibraries =
    ".library PartsEngine\n"
    ".hll SetPos Void n:Int x:Int y:Int\n"
    ".hll AddMotionPos Void n:Int bx:Int by:Int ex:Int ey:Int bt:Int et:Int curve:String\n"
    ".library QLIMDX\n"
    ".hll SP_Create Int n:Int w:Int h:Int r:Int g:Int b:Int a:Int\n"
    ".library HashMap\n"
    ".hll Create Int\n"
    ".hll Add Bool id:Int key:String value:Int\n"
    ".hll Numof Int id:Int\n"
    ".library Bitarray\n"
    ".hll Create Int bits:Int\n"
    ".hll Numof Int handle:Int\n"
    ".library Math\n"
    ".hll RandTableInit Void id:Int n:Int\n"
    ".library MsgLogManager\n"
    ".hll AddString Void code:Int text:String\n"
    ".library Probe\n"
    ".hll Mark Void\n";

// The call that notes the budget's count and the resident size where the
// script stands (the parts engine lets its parts go when the game ends).
constexpr std::string_view kMark = "CALLHLL 6 0 -1\n";

// Locals: 0 i, 1 n, 2 map, 3 answer.
std::string parts_with_motions(int64_t parts) {
  std::string motion;
  for (int m = 0; m < 4; ++m)
    motion += push_local(1) +
              fmt::format("PUSH 0\nPUSH {}\nPUSH 100\nPUSH 50\nPUSH 0\nPUSH {}\nS_PUSH \"\"\nCALLHLL 0 1 -1\n", m,
                          1000 * (m + 1));
  return for_loop(1, 1, parts + 1, "parts", push_local(1) + "PUSH 0\nPUSH 0\nCALLHLL 0 0 -1\n" + motion);
}
std::string sprites(int64_t count) {
  return for_loop(1, 1, count + 1, "sprites",
                  push_local(1) + "PUSH 1\nPUSH 1\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 255\nCALLHLL 1 0 -1\nPOP\n");
}
// A map of `keys` keys of 11 bytes ("key" and eight digits); answers its size.
std::string map_of(int64_t keys) {
  return "PUSHLOCALPAGE\nPUSH 2\nCALLHLL 2 0 -1\nASSIGN\nPOP\n" +
         for_loop(1, 0, keys, "keys",
                  push_local(2) + "S_PUSH \"key\"\n" + push_local(1) + "PUSH 10000000\nADD\nI_STRING\nS_ADD\n" +
                      push_local(1) + "CALLHLL 2 1 -1\nPOP\n") +
         "PUSHLOCALPAGE\nPUSH 3\n" + push_local(2) + "CALLHLL 2 2 -1\nASSIGN\nPOP\n";
}
// A bit array of `bits` bits; answers its size (0 when refused).
std::string bit_array(int64_t bits) {
  return fmt::format("PUSHLOCALPAGE\nPUSH 3\nPUSH {}\nCALLHLL 3 0 -1\nCALLHLL 3 1 -1\nASSIGN\nPOP\n", bits);
}
std::string rand_table(int64_t values) { return fmt::format("PUSH 1\nPUSH {}\nCALLHLL 4 0 -1\n", values); }
std::string message_log(int64_t entries) {
  // Texts of 40 bytes made by the script, each its own.
  return for_loop(1, 0, entries, "log",
                  "PUSH 0\nS_PUSH \"a line of text the message log keeps \"\n" + push_local(1) +
                      "PUSH 100\nADD\nI_STRING\nS_ADD\nCALLHLL 5 0 -1\n");
}

std::string program(std::string_view body) {
  return ".version 11\n" + std::string(kLibraries) +
         ".function main Int\n.local i Int\n.local n Int\n.local map Int\n.local answer Int\n" + as_lines(body) +
         "PUSHLOCALPAGE\nPUSH 3\nREF\nRETURN\n.end\n.main main\n";
}

struct Run : GameRun {
  // The count and the resident size at each Probe.Mark of the last run.
  std::vector<std::pair<uint64_t, uint64_t>> marks;
  // Runs the script over a fresh machine of this run; its answer, or -1.
  int32_t run(std::string_view body) {
    marks.clear();
    vm::HllRegistry reg = registry();
    auto probe = vm::HllLibrary::create("Probe");
    probe.add("Mark",
              vm::make_hll_function([this](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
                marks.emplace_back(budget->in_use(), resident_bytes());
                return vm::ret::Void{};
              }));
    reg.insert(std::move(probe));
    return run_program(program(body), std::move(reg));
  }
};

// One kind of table made `count` times: what the resident size grew by and
// what the budget counted, per entry.
void BM_HeldBytesPerKind(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int64_t counts[] = {1000000, 20000, 5000, 1, 1, 2000};
  const char* names[] = {"map_key_of_11_bytes", "part_of_4_motions", "sprite",
                         "bitarray_2^29",       "randtable_2^24",    "msglog_entry_of_40_bytes"};
  const int64_t n = counts[kind];
  std::string body;
  switch (kind) {
    case 0: body = map_of(n); break;
    case 1: body = parts_with_motions(n); break;
    case 2: body = sprites(n); break;
    case 3: body = bit_array(int64_t{1} << 29); break;
    case 4: body = rand_table(int64_t{1} << 24); break;
    default: body = message_log(n); break;
  }
  for (auto _ : state) {
    Run r;
    // The machine and the libraries' own start are not counted.
    if (r.run(std::string(kMark) + body + std::string(kMark)) < 0 || r.marks.size() != 2) {
      state.SkipWithError("the script did not run");
      return;
    }
    const auto [counted0, resident0] = r.marks[0];
    const auto [counted1, resident1] = r.marks[1];
    state.counters["resident_per_entry"] = static_cast<double>(resident1 - resident0) / static_cast<double>(n);
    state.counters["counted_per_entry"] = static_cast<double>(counted1 - counted0) / static_cast<double>(n);
    state.counters["counted_over_resident"] =
        static_cast<double>(counted1 - counted0) / static_cast<double>(std::max<uint64_t>(1, resident1 - resident0));
    state.SetLabel(names[kind]);
  }
}

// The large game, then the largest table of one library (3: all three
// together): whether it was made whole, the budget's count and the peak.
void BM_LargestTablesBesideGame(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Run r;
    const std::string game = parts_with_motions(20000) + sprites(5000) + std::string(kMark);
    std::string tables = which == 1 ? bit_array(int64_t{1} << 29) : which == 2 ? rand_table(1 << 24) : map_of(1000000);
    if (which == 3) tables += bit_array(int64_t{1} << 29) + rand_table(1 << 24);
    const int32_t answer = r.run(game + tables + std::string(kMark));
    if (r.marks.size() != 2) {
      state.SkipWithError("the script did not run");
      return;
    }
    const uint64_t game_bytes = r.marks[0].first, counted = r.marks[1].first - r.marks[0].first;
    bool whole = false;
    switch (which) {
      case 0: whole = answer == 1000000; break;
      case 1: whole = answer == (1 << 29); break;
      case 2: whole = counted >= (uint64_t{64} << 20); break;
      default: whole = answer == (1 << 29) && counted >= (uint64_t{128} << 20) + 1000000 * 140; break;
    }
    state.counters["made_whole"] = whole ? 1 : 0;
    state.counters["game_mib"] = static_cast<double>(game_bytes) / (1 << 20);
    state.counters["tables_mib"] = static_cast<double>(counted) / (1 << 20);
    state.counters["limit_mib"] = static_cast<double>(r.budget->limit()) / (1 << 20);
    state.counters["peak_resident_mb"] = peak_resident_mb();
    if (!whole) state.SkipWithError("the table was not made whole");
  }
}

// The large game, then 100 bit arrays of 2^29 bits (64 MiB each): how many
// were made and the peak resident size; the game goes on.
void BM_HostileTablesBesideGame(benchmark::State& state) {
  for (auto _ : state) {
    Run r;
    const std::string hostile = for_loop(0, 0, 100, "piles",
                                         "PUSHLOCALPAGE\nPUSH 3\nPUSHLOCALPAGE\nPUSH 3\nREF\nPUSH 536870912\n"
                                         "CALLHLL 3 0 -1\nPUSH 0\nGTE\nADD\nASSIGN\nPOP\n");
    const int32_t made = r.run(parts_with_motions(20000) + sprites(5000) + hostile + std::string(kMark));
    state.counters["tables_made"] = made;
    if (!r.marks.empty()) state.counters["counted_mib"] = static_cast<double>(r.marks.back().first) / (1 << 20);
    state.counters["peak_resident_mb"] = peak_resident_mb();
    if (made < 0) state.SkipWithError("the game did not go on");
  }
}

// The same loop as MsgLogAddString over a library that does nothing: the
// machine's own cost of such a call.
void BM_TrivialCallOfTheSameShape(benchmark::State& state) {
  pin_to_one_cpu();
  constexpr int64_t kRounds = 1000000;
  const std::string program =
      counting_loop(11,
                    ".library Trivial\n"
                    ".hll AddString Void code:Int text:String\n",
                    "", "", "PUSH 0\nS_PUSH \"a line of the message log\"\nCALLHLL 0 0 -1\n", kRounds);
  auto machine = load_script(program, registry_of(trivial_library("Trivial", {"AddString"}, vm::ret::Void{})));
  double best = -1;
  for (auto _ : state) {
    best = best_run_ms(state, *machine, static_cast<int32_t>(kRounds));
    if (best < 0) return;
  }
  state.counters["ns_per_round"] = best * 1e6 / static_cast<double>(kRounds);
}

}  // namespace

BENCHMARK(BM_TrivialCallOfTheSameShape)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeldBytesPerKind)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargestTablesBesideGame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileTablesBesideGame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BitarrayCreateFree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PartsCreateMotionRelease)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MsgLogAddString)->Unit(benchmark::kMillisecond)->Iterations(1);
