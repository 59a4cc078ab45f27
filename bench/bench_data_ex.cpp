// MainEXFile lookups by key: 10^6 MainEXFile.Int calls naming top-level
// values of a 1,000-entry database (and the same lookups on the database
// alone), beside a std::unordered_map of the same keys answering the same
// 10^6 lookups.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/data/ex_database.h"
#include "hll/state.h"
#include "libs/data/data_lib.h"
#include "testing/data_writers.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace {

using namespace vm;

constexpr int kEntries = 1000;
constexpr int kLookups = 1000000;

// Shared by the database, the map and the lookup order, so the three agree on spelling: 7 gives
// "monster_hp_7".
std::string key_of(int i) { return "monster_hp_" + std::to_string(i); }

// Holds one data set in two forms, db and map, plus the lookups to run on them. calls[i] carries
// the same key as order[i], so the benchmarks walk the same sequence.
struct ExBench {
  testing_support::TempDir dir;
  testing_support::RecordingHost host;
  std::unique_ptr<Vm> machine;
  hll::StateHandle state = testing_support::headless_shared(1, 1);
  HllLibrary lib = libs::data_lib::register_main_ex_file_library(state);
  std::shared_ptr<const data::ex::ExDatabase> db;
  std::unordered_map<std::string, int32_t> map;
  std::vector<std::string> order;  // the key of each lookup
  std::vector<std::vector<HllValue>> calls;

  ExBench() {
    data::ex::ExFile file;
    for (int i = 0; i < kEntries; ++i) {
      // Database and map get equal values, so key 7 yields 21 from either.
      file.blocks.push_back(testing_support::ex_block(key_of(i), testing_support::ex_int(i * 3)));
      map.emplace(key_of(i), i * 3);
    }
    const auto bytes = testing_support::ex_file(file);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the library's module_init runs.
    std::ofstream(dir.path() / "Game.ex", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    testing_support::AinBuilder b(14);
    b.function("main").emit("RETURN");
    VmOptions options;
    options.game_dir = dir.path().string();
    options.code_name = core::VexlonString::from_raw("Game.ain");
    machine = std::move(*testing_support::make_vm(b, {}, options));
    HllContext ctx{*machine, host};
    (void)(*lib.module_init)(ctx);
    // Read after module_init has run. Holding the shared pointer lets the database benchmark
    // search without entering state->with on each lookup.
    db = state->with([](hll::HllState& st) { return st.ex_data.database; });
    // The fixed seed gives the same key order on every run, which keeps results comparable.
    std::mt19937 rng(7);
    // The count must stay 4096, a power of two, because the loops wrap their index with & 4095.
    for (int i = 0; i < 4096; ++i) order.push_back(key_of(static_cast<int>(rng() % kEntries)));
    // Arguments are built here so that string construction is not timed. Stored values run from 0
    // to 2997, so -1 matches none of them.
    for (const auto& k : order) calls.push_back({cell::String{-1, core::VexlonString::from_raw(k)}, cell::Int{-1}});
  }
};

// Built on first use and then shared, so the setup cost falls outside the timed loops.
ExBench& fixture() {
  static ExBench f;
  return f;
}

void BM_MainExFileIntByName(benchmark::State& state) {
  auto& f = fixture();
  const HllFn& fn = *f.lib.functions.at("Int");
  HllContext ctx{*f.machine, f.host};
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kLookups; ++i) {
      // The mask wraps the index: 4096 goes back to entry 0, and a million lookups make 244 full
      // passes plus 576.
      auto r = fn(ctx, f.calls[static_cast<std::size_t>(i) & 4095]);
      // The sum is 64-bit because a million values of up to 2997 could pass the int32_t limit.
      sum += std::get<ret::Int>(*r).value;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counts single lookups, so the reported rate is per key and not per round of a million.
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_MainExFileIntByName)->Unit(benchmark::kMillisecond);

void BM_ExDatabaseFindName(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kLookups; ++i) {
      const std::string& k = f.order[static_cast<std::size_t>(i) & 4095];
      const auto* v = f.db->resolve(f.db->find_name({reinterpret_cast<const uint8_t*>(k.data()), k.size()}));
      sum += *v->as_int();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ExDatabaseFindName)->Unit(benchmark::kMillisecond);

// The outside comparison: the same keys in the same order from a hash map.
void BM_UnorderedMapSameKeys(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    int64_t sum = 0;
    // The result of find needs no end check, since order holds only keys that were put in the map.
    for (int i = 0; i < kLookups; ++i) sum += f.map.find(f.order[static_cast<std::size_t>(i) & 4095])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapSameKeys)->Unit(benchmark::kMillisecond);

}  // namespace
