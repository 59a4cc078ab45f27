// Resume saves and loads of large game states, reached as a compiled game
// reaches them: the script's own code pushes the key, the file name and the
// result variable and calls system.ResumeSave by its registered name (the
// whole-machine resume image of newer script images), or the system call of
// older images (the JSON resume save), on the machine's file save store; the
// load calls system.ResumeLoad the same way on a fresh machine, and the
// script goes on after the saving call, which then answers 0.
//
// Cases, by the first argument: 0, the "1x game": a million short texts (the
// decimal text of 1000000 + i) beside 250,000 structs of 11 int members; 1,
// the "2x game", twice each; 2, the "full heap": three million texts, 900,000
// structs and an int array of 16,000,000 elements. 3 and 4 are saved by the
// system call as JSON resume saves: 3, a million texts beside 300,000
// structs, whose save passes no bound; 4, two million texts beside a million
// structs, whose save passes the 256 MiB file bound and is refused. 5 and 6
// are the 1x game and the full heap saved by the system call as RSM resume
// saves, the system call's own form.
//
// Steps, by the second argument: 0, the game alone (its state made, no call);
// 1, the save (the state made, then saved); 2, the load of the file step 1
// wrote, on a fresh machine, after which the values are checked. Each step
// reports the answers of the calls (-1 when the call ends the game with a VM
// error, whose text is the label), the file's bytes, the call's wall
// milliseconds, whether the values read back, and the process's peak resident
// size. A figure of a call is its step's peak less step 0's. Run each step
// alone, in order, so that the peak is its own and the file is there:
// `--benchmark_filter='BM_ResumeOfGameState/0/1/'` (the name ends in
// "/iterations:1"). The files go into $VEXLON_BENCH_SAVE_DIR (default: the
// temporary folder), one per case, and stay there for the load and for a
// reading by another build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "bench/save_game.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "save/store.h"
#include "script/ain_type.h"
#include "testing/headless_state.h"
#include "vm/heap.h"

namespace {

using namespace bench_support;
using script::AinDataType;
using script::ain::code_of;
using testing_support::AinBuilder;
using testing_support::type;

// What the script's call writes: the resume image of system.ResumeSave by
// name, or the JSON or the RSM resume save of the system call.
enum class Form { Image, Json, Rsm };

struct Case {
  const char* name;
  Form form;
  int32_t texts;
  int32_t structs;
  int32_t ints;
};

const Case kCases[] = {
    {"1x_game_1000000_texts_250000_structs", Form::Image, 1000000, 250000, 0},
    {"2x_game_2000000_texts_500000_structs", Form::Image, 2000000, 500000, 0},
    {"full_heap_3000000_texts_900000_structs_16000000_ints", Form::Image, 3000000, 900000, 16000000},
    {"json_1000000_texts_300000_structs", Form::Json, 1000000, 300000, 0},
    {"json_2000000_texts_1000000_structs_past_the_bound", Form::Json, 2000000, 1000000, 0},
    {"rsm_1000000_texts_250000_structs", Form::Rsm, 1000000, 250000, 0},
    {"rsm_full_heap_3000000_texts_900000_structs_16000000_ints", Form::Rsm, 3000000, 900000, 16000000},
};

std::filesystem::path save_dir() {
  const char* dir = std::getenv("VEXLON_BENCH_SAVE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "vexlon-resume-bench";
}

// A machine on the case's image: the globals the case fills, and `save` and
// `load`. `save` pushes the key, the file name and its result variable and
// calls the save; it answers the result variable when the call answered 1,
// and 77 when execution came back into it through a load (the call answered
// 0). `load` calls the load and answers -2 when it goes on after it (the load
// failed).
struct Game : SaveGame {
  int32_t items = -1, texts = -1, numbers = -1;
  std::string file_name;

  explicit Game(const Case& c) {
    file_name = fmt::format("{}.sav", c.name);
    AinBuilder b(14);
    auto item = b.structure("Item");
    for (int j = 0; j < kMembers; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
    texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
    items = b.global("items", type(AinDataType::ArrayStruct, kItem, 1));
    numbers = b.global("numbers", type(AinDataType::ArrayInt, -1, 1));
    const int32_t key = b.string(kKey);
    const int32_t file = b.string(file_name);
    int32_t system = -1, resume_save = -1, resume_load = -1;
    if (c.form == Form::Image) {
      system = b.library("system");
      resume_save = b.library_function(system, "ResumeSave", type(AinDataType::Int),
                                       {{"key", type(AinDataType::String)},
                                        {"file", type(AinDataType::String)},
                                        {"result", type(AinDataType::RefInt)}});
      resume_load = b.library_function(system, "ResumeLoad", type(AinDataType::Void),
                                       {{"key", type(AinDataType::String)}, {"file", type(AinDataType::String)}});
    }
    // Each function is built whole before the next one starts.
    auto save = b.function("save").returns(AinDataType::Int).local("r", AinDataType::Int);
    save.emit("S_PUSH", key).emit("S_PUSH", file).emit("PUSHLOCALPAGE").emit("PUSH", 0);
    if (c.form == Form::Image)
      save.emit("CALLHLL", system, resume_save, -1);
    else
      save.emit("CALLSYS", 8);
    save.jump("IFZ", "resumed")
        .emit("PUSHLOCALPAGE")
        .emit("PUSH", 0)
        .emit("REF")
        .emit("RETURN")
        .label("resumed")
        .emit("PUSH", 77)
        .emit("RETURN")
        .end();
    auto load = b.function("load").returns(AinDataType::Int);
    load.emit("S_PUSH", key).emit("S_PUSH", file);
    if (c.form == Form::Image)
      load.emit("CALLHLL", system, resume_load, -1);
    else
      load.emit("CALLSYS", 9);
    load.emit("PUSH", -2).emit("RETURN").end();
    b.function("main").emit("RETURN").end();
    make(b, save_dir().string(), c.form != Form::Json);
  }

  std::filesystem::path file() const { return save_dir() / file_name; }
};

void make_state(Game& g, const Case& c) {
  if (c.texts > 0) g.set_global(g.texts, make_texts(g.heap(), c.texts));
  if (c.structs > 0) g.set_global(g.items, make_items(g.heap(), c.structs));
  if (c.ints > 0) g.set_global(g.numbers, make_ints(g.heap(), c.ints));
}

// Whether the arrays hold what the state was made with: their sizes, and
// the first, middle and last elements.
bool reads_back(Game& g, const Case& c) {
  const vm::Heap& h = g.heap();
  auto checked = [](int32_t n) { return std::vector<int32_t>{0, n / 2, n - 1}; };
  auto array = [&](int32_t global) { return h.live_page(g.global(global)); };
  if (c.structs > 0) {
    const vm::Page* items = array(g.items);
    if (!items || items->values.size() != static_cast<std::size_t>(c.structs)) return false;
    for (int32_t i : checked(c.structs)) {
      const vm::Page* s = h.live_page(items->values[static_cast<std::size_t>(i)]);
      if (!s || s->values.size() != kMembers) return false;
      for (int j = 0; j < kMembers; ++j)
        if (s->values[static_cast<std::size_t>(j)] != member_value(i, j)) return false;
    }
  }
  if (c.texts > 0) {
    const vm::Page* texts = array(g.texts);
    if (!texts || texts->values.size() != static_cast<std::size_t>(c.texts)) return false;
    for (int32_t i : checked(c.texts))
      if (testing_support::string_at(*g.vm, texts->values[static_cast<std::size_t>(i)]) != text_value(i)) return false;
  }
  if (c.ints > 0) {
    const vm::Page* numbers = array(g.numbers);
    if (!numbers || numbers->values.size() != static_cast<std::size_t>(c.ints)) return false;
    for (int32_t i : checked(c.ints))
      if (numbers->values[static_cast<std::size_t>(i)] != i) return false;
  }
  return true;
}

double file_bytes(const Game& g) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(g.file(), ec);
  return ec ? 0 : static_cast<double>(n);
}

void BM_ResumeOfGameState(benchmark::State& state) {
  const Case& c = kCases[static_cast<std::size_t>(state.range(0))];
  const int64_t step = state.range(1);
  std::error_code ec;
  std::filesystem::create_directories(save_dir(), ec);
  Game g(c);
  std::string label = c.name;
  if (step != 2) make_state(g, c);
  // The peak of the machine with its state, before the call adds its own.
  state.counters["state_peak_mb"] = peak_resident_mb();
  for (auto _ : state) {
    std::string error;
    if (step == 1) {
      const double t0 = wall_ms();
      state.counters["save_answer"] = g.call("save", error);
      state.counters["save_ms"] = wall_ms() - t0;
      state.counters["file_bytes"] = file_bytes(g);
    } else if (step == 2) {
      state.counters["file_bytes"] = file_bytes(g);
      const double t0 = wall_ms();
      state.counters["load_answer"] = g.call("load", error);
      state.counters["load_ms"] = wall_ms() - t0;
      state.counters["values_match"] = reads_back(g, c) ? 1 : 0;
    }
    if (!error.empty()) label += " error: " + error.substr(0, 120);
  }
  state.counters["peak_resident_mb"] = peak_resident_mb();
  state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_ResumeOfGameState)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
