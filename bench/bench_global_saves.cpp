// Global saves and loads of large game states, reached as a compiled game
// reaches them: the script's own code pushes the key and the file name and
// calls system.GlobalSave or system.GlobalLoad, which the decoder runs as the
// system calls, on the machine's file save store.
//
// Cases, by argument: 0 and 1, a global array of 300,000 and of 600,000
// structs of 11 int members; 2, a global int array of 16,000,000 elements;
// 3, two million short texts (the decimal text of 1000000 + i) beside half a
// million such structs; each saved and then loaded back over the values it
// was taken from. 4, a chain of 25 structs each holding the next in both its
// members, whose save would write its last struct 2^24 times, and 5, a ring
// of structs, whose saves fail; the ring's leaves the save written before it
// as it was. Each case reports the answers of the calls (-1 when the call
// ends the game with a VM error, whose text is the label), the file's bytes,
// the save's and the load's wall milliseconds, whether the elements checked
// read back as saved, the elements counted after the load, and the process's
// peak resident size with the state made and at the end. Run each case
// alone, so that the peak is its own:
// `--benchmark_filter='BM_GlobalSaveOfGameState/N/'` (the name ends in
// "/iterations:1").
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
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "save/store.h"
#include "script/ain_type.h"
#include "testing/shared_structs.h"
#include "testing/temp_dir.h"
#include "vm/heap.h"

namespace {

using namespace bench_support;
using script::AinDataType;
using script::ain::code_of;
using testing_support::AinBuilder;
using testing_support::type;

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The members of each struct of the arrays, as a game's record of a unit or
// an item holds them.
constexpr int kMembers = 11;
// The chain of the hostile case: its last struct is reached along 2^24 paths,
// far past what the saves' own limit lets sharing add.
constexpr int kChain = 25;
// The structs of the ring, the last holding the first.
constexpr int kRing = 3;

constexpr std::string_view kKey = "vexlon";
constexpr std::string_view kFile = "global.sav";

// The struct types every case's image declares, by index: Item first, then the
// chain's C0 .. C24 and Ring (testing/shared_structs.h).
constexpr int32_t kItem = 0;
constexpr int32_t kFirstLink = 1;
constexpr int32_t kRingType = kFirstLink + kChain;

// What the globals of a case hold.
enum class Holds { Structs, Ints, TextsAndStructs, Chain, Ring };

struct Case {
  const char* name;
  Holds holds;
  int32_t elements;
  int32_t structs;
};

const Case kCases[] = {
    {"300000_structs_of_11_ints", Holds::Structs, 0, 300000},
    {"600000_structs_of_11_ints", Holds::Structs, 0, 600000},
    {"int_array_of_16000000", Holds::Ints, 16000000, 0},
    {"2000000_texts_beside_500000_structs", Holds::TextsAndStructs, 2000000, 500000},
    {"chain_of_25_shared_structs", Holds::Chain, 0, 0},
    {"ring_of_3_structs", Holds::Ring, 0, 0},
};

// A machine on the case's image, saving into its own folder. The image holds
// the globals the case fills and the functions save and load: each pushes the
// key and the file name and calls the system library's function by its name,
// as a compiled game does.
struct Game {
  testing_support::TempDir dir;
  RecordingHost host;
  std::unique_ptr<vm::Vm> vm;
  // The globals' numbers; -1 for those the case does not declare.
  int32_t items = -1, numbers = -1, texts = -1, top = -1;

  explicit Game(Holds holds) {
    AinBuilder b(14);
    auto item = b.structure("Item");
    for (int j = 0; j < kMembers; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
    if (testing_support::declare_shared_structs(b, kChain) != kFirstLink) std::abort();
    switch (holds) {
      case Holds::Structs: items = b.global("items", type(AinDataType::ArrayStruct, kItem, 1)); break;
      case Holds::Ints: numbers = b.global("numbers", type(AinDataType::ArrayInt, -1, 1)); break;
      case Holds::TextsAndStructs:
        texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
        items = b.global("items", type(AinDataType::ArrayStruct, kItem, 1));
        break;
      case Holds::Chain: top = b.global("top", type(AinDataType::Struct, kFirstLink)); break;
      // An array of rings: empty, it saves; holding a ring, it cannot.
      case Holds::Ring: top = b.global("rings", type(AinDataType::ArrayStruct, kRingType, 1)); break;
    }
    const int32_t system = b.library("system");
    const std::vector<std::pair<std::string, script::AinType>> args = {{"key", type(AinDataType::String)},
                                                                       {"file", type(AinDataType::String)}};
    const int32_t save = b.library_function(system, "GlobalSave", type(AinDataType::Int), args);
    const int32_t load = b.library_function(system, "GlobalLoad", type(AinDataType::Int), args);
    const int32_t key = b.string(kKey);
    const int32_t file = b.string(kFile);
    for (const auto& [name, call] : {std::pair{"save", save}, std::pair{"load", load}})
      b.function(name)
          .returns(AinDataType::Int)
          .emit("S_PUSH", key)
          .emit("S_PUSH", file)
          .emit("CALLHLL", system, call, -1)
          .emit("RETURN")
          .end();
    b.function("main").emit("RETURN").end();
    vm::VmOptions options = vm::VmOptions::defaults();
    options.save_folder = dir.path().string();
    options.save_store = std::make_shared<save::FileSaveStore>();
    auto made = testing_support::make_vm(b,
                                         hll::registry::new_registry(testing_support::headless_shared(640, 480),
                                                                     libs::core_lib::register_core_libraries),
                                         options);
    if (!made) {
      std::fprintf(stderr, "the image did not load: %s\n", made.error().c_str());
      std::abort();
    }
    vm = std::move(*made);
    if (!vm::init_globals(*vm, host)) std::abort();
  }

  vm::Heap& heap() { return vm->heap; }
  int32_t global(int32_t g) const { return vm->heap.live_page(0)->values[static_cast<std::size_t>(g)]; }
  // Puts `word`, with the reference the caller made, in global g, letting go
  // of what it held.
  void set_global(int32_t g, int32_t word) {
    const int32_t old = global(g);
    if (old > 0) vm::heap::unref(heap(), old);
    if (!vm::heap::write_var(heap(), 0, g, word)) std::abort();
  }

  // Runs the script's save or load; its answer, or -1 with the error's text
  // in `error` when the call ends the game.
  int32_t call(std::string_view function, std::string& error) {
    auto r = vm::run_function(*vm, *vm->image.function_index_str(function), -1, host);
    if (!r) {
      error = r.error().message_text();
      return -1;
    }
    const int32_t answer = vm->stack.back();
    vm->stack.pop_back();
    return answer;
  }

  std::filesystem::path file() const { return dir.path() / kFile; }
};

// --- The values the globals hold ---

// Member j of struct i; every member of the array a number of its own.
int32_t member_value(int32_t i, int j) { return kMembers * i + j; }
std::string text_value(int32_t i) { return std::to_string(1000000 + i); }

// An array of n Items whose members are numbered from 0 on, none shared.
int32_t make_items(vm::Heap& h, int32_t n) {
  auto page = vm::heap::new_array(h, 1, std::vector<int32_t>{n}, code_of(AinDataType::ArrayStruct), kItem, -1).value();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = vm::heap::new_struct(h, kItem).value();
    for (int j = 0; j < kMembers; ++j) h.live_page(s)->values[static_cast<std::size_t>(j)] = member_value(i, j);
    page->values[static_cast<std::size_t>(i)] = s;
  }
  return vm::heap::alloc_page(h, std::move(page));
}

int32_t make_ints(vm::Heap& h, int32_t n) {
  auto page = vm::heap::new_array(h, 1, std::vector<int32_t>{n}, code_of(AinDataType::ArrayInt), -1, -1).value();
  for (int32_t i = 0; i < n; ++i) page->values[static_cast<std::size_t>(i)] = i;
  return vm::heap::alloc_page(h, std::move(page));
}

// An array of n texts, each in a slot of its own, as a game's list of names
// made one by one holds them.
int32_t make_texts(vm::Heap& h, int32_t n) {
  auto page = std::make_unique<vm::Page>(
      vm::page::make_array(code_of(AinDataType::ArrayString), -1, 1, 0, code_of(AinDataType::String)));
  page->values.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    page->values.push_back(vm::heap::alloc_string(h, core::VexlonString::from_raw(text_value(i))));
  vm::heap::count_built_page(h, *page);
  return vm::heap::alloc_page(h, std::move(page));
}

// The elements the check looks at: the first, the middle and the last.
std::vector<int32_t> checked(int32_t n) { return {0, n / 2, n - 1}; }

const vm::Page* array_of(Game& g, int32_t global) { return g.heap().live_page(g.global(global)); }

// Changes the checked elements after the save, so that only a load that
// assigns what was saved puts them back.
void spoil(Game& g, const Case& c) {
  vm::Heap& h = g.heap();
  if (g.items >= 0)
    for (int32_t i : checked(c.structs)) {
      vm::Page* s = h.live_page(array_of(g, g.items)->values[static_cast<std::size_t>(i)]);
      for (int32_t& w : s->values) w = -1;
    }
  if (g.numbers >= 0)
    for (int32_t i : checked(c.elements)) h.live_page(g.global(g.numbers))->values[static_cast<std::size_t>(i)] = -1;
  if (g.texts >= 0)
    for (int32_t i : checked(c.elements)) {
      int32_t& w = h.live_page(g.global(g.texts))->values[static_cast<std::size_t>(i)];
      vm::heap::unref(h, w);
      w = vm::heap::alloc_string(h, core::VexlonString::from_raw("spoiled"));
    }
}

// Whether the arrays hold as many elements as were saved and the checked
// ones read as saved.
bool reads_back(Game& g, const Case& c) {
  const vm::Heap& h = g.heap();
  if (g.items >= 0) {
    const vm::Page* items = array_of(g, g.items);
    if (!items || items->values.size() != static_cast<std::size_t>(c.structs)) return false;
    for (int32_t i : checked(c.structs)) {
      const vm::Page* s = h.live_page(items->values[static_cast<std::size_t>(i)]);
      if (!s || s->values.size() != kMembers) return false;
      for (int j = 0; j < kMembers; ++j)
        if (s->values[static_cast<std::size_t>(j)] != member_value(i, j)) return false;
    }
  }
  if (g.numbers >= 0) {
    const vm::Page* numbers = array_of(g, g.numbers);
    if (!numbers || numbers->values.size() != static_cast<std::size_t>(c.elements)) return false;
    for (int32_t i : checked(c.elements))
      if (numbers->values[static_cast<std::size_t>(i)] != i) return false;
  }
  if (g.texts >= 0) {
    const vm::Page* texts = array_of(g, g.texts);
    if (!texts || texts->values.size() != static_cast<std::size_t>(c.elements)) return false;
    for (int32_t i : checked(c.elements))
      if (testing_support::string_at(*g.vm, texts->values[static_cast<std::size_t>(i)]) != text_value(i)) return false;
  }
  return true;
}

// The elements the globals hold: the texts or ints, else the structs.
double elements_of(Game& g) {
  const int32_t global = g.texts >= 0 ? g.texts : g.numbers >= 0 ? g.numbers : g.items;
  const vm::Page* p = global >= 0 ? array_of(g, global) : nullptr;
  return p ? static_cast<double>(p->values.size()) : 0;
}

double file_bytes(const Game& g) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(g.file(), ec);
  return ec ? 0 : static_cast<double>(n);
}

std::string first_chars(const std::string& text) { return text.substr(0, 120); }

// The save of the case's state, then the load of it over the values it was
// taken from; or, for the chain and the ring, the save that must fail.
void BM_GlobalSaveOfGameState(benchmark::State& state) {
  const Case& c = kCases[static_cast<std::size_t>(state.range(0))];
  Game g(c.holds);
  vm::Heap& h = g.heap();
  std::vector<uint8_t> old_file;
  std::string label = c.name;
  switch (c.holds) {
    case Holds::Structs: g.set_global(g.items, make_items(h, c.structs)); break;
    case Holds::Ints: g.set_global(g.numbers, make_ints(h, c.elements)); break;
    case Holds::TextsAndStructs:
      g.set_global(g.texts, make_texts(h, c.elements));
      g.set_global(g.items, make_items(h, c.structs));
      break;
    case Holds::Chain: g.set_global(g.top, testing_support::make_chain(h, kFirstLink, kChain)); break;
    case Holds::Ring: {
      // The save the failing one must leave alone, written by the same call
      // while the array of rings is empty.
      std::string error;
      state.counters["first_save_answer"] = g.call("save", error);
      old_file = testing_support::read_file(g.file());
      auto rings =
          vm::heap::new_array(h, 1, std::vector<int32_t>{1}, code_of(AinDataType::ArrayStruct), kRingType, -1).value();
      rings->values[0] = testing_support::make_ring(h, kRingType, kRing);
      g.set_global(g.top, vm::heap::alloc_page(h, std::move(rings)));
      break;
    }
  }
  // The peak of the state alone, before the calls add theirs.
  state.counters["state_peak_mb"] = peak_resident_mb();
  for (auto _ : state) {
    std::string error;
    const double t0 = wall_ms();
    const int32_t saved = g.call("save", error);
    const double save_ms = wall_ms() - t0;
    state.counters["save_answer"] = saved;
    state.counters["save_ms"] = save_ms;
    state.counters["file_bytes"] = file_bytes(g);
    if (!error.empty()) label += " save: " + first_chars(error);
    if (c.holds == Holds::Ring)
      state.counters["file_unchanged"] = testing_support::read_file(g.file()) == old_file && !old_file.empty() ? 1 : 0;
    // The chain and the ring are not loaded: their saves fail.
    if (c.holds == Holds::Chain || c.holds == Holds::Ring) continue;
    spoil(g, c);
    error.clear();
    const double t1 = wall_ms();
    const int32_t loaded = g.call("load", error);
    state.counters["load_answer"] = loaded;
    state.counters["load_ms"] = wall_ms() - t1;
    if (!error.empty()) label += " load: " + first_chars(error);
    state.counters["values_match"] = reads_back(g, c) ? 1 : 0;
    state.counters["elements"] = elements_of(g);
    if (g.texts >= 0) state.counters["structs"] = static_cast<double>(array_of(g, g.items)->values.size());
  }
  state.counters["peak_resident_mb"] = peak_resident_mb();
  state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_GlobalSaveOfGameState)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);
