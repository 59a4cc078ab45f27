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
// as it was. 6, the full heap: three million short texts, 900,000 such
// structs and an int array of 16,000,000 elements, about 477 MiB the heap
// counts, saved and loaded back. Each case reports the answers of the calls
// (-1 when the call ends the game with a VM error, whose text is the label),
// the file's bytes, the save's and the load's wall milliseconds, whether the
// elements checked read back as saved, the elements counted after the load,
// and the process's peak resident size with the state made, during the save
// and during the load (each measured from the state's own, the peak counter
// set back before each call) and at the end. Run each case alone:
// `--benchmark_filter='BM_GlobalSaveOfGameState/N/'` (the name ends in
// "/iterations:1/manual_time"; the row's time is the save's and the load's own).
//
// BM_HostileGlobalFile/N: files no save writes, loaded by system.GlobalLoad
// into a game whose int array holds 1,000 elements: 0 to 3, one int array
// claiming 16,777,216 elements (the array limit: a valid save), 16,777,217,
// 20,000,000 and 150,000,000; 4, the valid save of a 16,777,216-element array
// beside eight more that no global names (a payload of 604 MB). Each reports
// the answer, the milliseconds, the file's bytes, the peak beside the state's
// and whether the game's array is the old one or the loaded one.
//
// BM_SaveOfIntArraysPastTheFileLimit: system.GlobalSave of seven int arrays
// of 16,777,216 random elements (448 MiB, within the heap's budget, past the
// save file limit): its answer, milliseconds, peak beside the state's and the
// warning lines told.
//
// BM_LongChainOfSharedStructs/D: a chain of D structs each holding the next
// in both its members: system.GlobalLoad of a 1,000-byte file that is no
// save, system.SerializeStruct of the chain and system.DeserializeStruct of
// that file, each called by its registered name; their answers and
// milliseconds. At D 12 the chain is saved and loaded back as well.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <zlib.h>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "bench/save_game.h"
#include "core/log.h"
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

// The process's peak resident size since it started.
double max_rss_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The process's peak resident size, set back to what it holds now before a
// call, so that each call's peak is its own.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double peak_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return max_rss_mb();
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}
double resident_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}

// The warning lines the engine tells while it lives.
struct Told {
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  Told() {
    auto into = lines;
    core::logging::set_log_sink(
        std::make_shared<const core::logging::LogSink>([into](uint8_t level, std::string_view text) {
          if (level == core::logging::kWarn) into->emplace_back(text);
        }));
  }
  ~Told() { core::logging::set_log_sink(nullptr); }
};

// The chain of the hostile case: its last struct is reached along 2^24 paths,
// far past what the saves' own limit lets sharing add.
constexpr int kChain = 25;
// The structs of the ring, the last holding the first.
constexpr int kRing = 3;

constexpr std::string_view kFile = "global.sav";
constexpr std::string_view kJunk = "junk.sav";
constexpr std::string_view kStructFile = "chain.json";

// The struct types every case's image declares, by index: Item (kItem) first,
// then the chain's C0 .. C24 and Ring (testing/shared_structs.h).
constexpr int32_t kFirstLink = 1;
constexpr int32_t kRingType = kFirstLink + kChain;

// What the globals of a case hold.
enum class Holds { Structs, Ints, TextsAndStructs, Chain, Ring, Full, ManyInts };

// The int arrays of the save past the file limit, and their elements.
constexpr int kManyArrays = 7;
constexpr int32_t kArrayLimit = int32_t{1} << 24;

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
    {"full_heap_3000000_texts_900000_structs_16000000_ints", Holds::Full, 3000000, 900000},
};

// A machine on the case's image, saving into its own folder. The image holds
// the globals the case fills and the functions save and load: each pushes the
// key and the file name and calls the system library's function by its name,
// as a compiled game does.
struct Game : SaveGame {
  testing_support::TempDir dir;
  // The globals' numbers; -1 for those the case does not declare.
  int32_t items = -1, numbers = -1, texts = -1, top = -1, list = -1;
  std::vector<int32_t> many;

  // The chain's structs are C0 .. C{chain-1}.
  explicit Game(Holds holds, int chain = kChain) {
    AinBuilder b(14);
    auto item = b.structure("Item");
    for (int j = 0; j < kMembers; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
    if (testing_support::declare_shared_structs(b, chain) != kFirstLink) std::abort();
    switch (holds) {
      case Holds::Full:
        texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
        items = b.global("items", type(AinDataType::ArrayStruct, kItem, 1));
        numbers = b.global("numbers", type(AinDataType::ArrayInt, -1, 1));
        break;
      case Holds::ManyInts:
        for (int i = 0; i < kManyArrays; ++i)
          many.push_back(b.global(fmt::format("n{}", i), type(AinDataType::ArrayInt, -1, 1)));
        break;
      case Holds::Structs: items = b.global("items", type(AinDataType::ArrayStruct, kItem, 1)); break;
      case Holds::Ints: numbers = b.global("numbers", type(AinDataType::ArrayInt, -1, 1)); break;
      case Holds::TextsAndStructs:
        texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
        items = b.global("items", type(AinDataType::ArrayStruct, kItem, 1));
        break;
      case Holds::Chain:
        top = b.global("top", type(AinDataType::Struct, kFirstLink));
        list = b.global("list", type(AinDataType::ArrayStruct, kFirstLink, 1));
        break;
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
    // A file that is no save, loaded as one.
    b.function("load_junk")
        .returns(AinDataType::Int)
        .emit("S_PUSH", key)
        .emit("S_PUSH", b.string(kJunk))
        .emit("CALLHLL", system, load, -1)
        .emit("RETURN")
        .end();
    if (list >= 0) {
      // The struct file of the chain's list, saved and loaded by name, and
      // the struct load of the file that is no save.
      const std::vector<std::pair<std::string, script::AinType>> struct_args = {
          {"file", type(AinDataType::String)}, {"list", type(AinDataType::RefArrayStruct, kFirstLink, 1)}};
      const int32_t serialize = b.library_function(system, "SerializeStruct", type(AinDataType::Bool), struct_args);
      const int32_t deserialize = b.library_function(system, "DeserializeStruct", type(AinDataType::Bool), struct_args);
      for (const auto& [name, call, at] :
           {std::tuple{"serialize", serialize, kStructFile}, std::tuple{"deserialize", deserialize, kStructFile},
            std::tuple{"deserialize_junk", deserialize, kJunk}})
        b.function(name)
            .returns(AinDataType::Bool)
            .emit("S_PUSH", b.string(at))
            .emit("PUSHGLOBALPAGE")
            .emit("PUSH", list)
            .emit("REF")
            .emit("CALLHLL", system, call, -1)
            .emit("RETURN")
            .end();
    }
    b.function("main").emit("RETURN").end();
    make(b, dir.path().string());
  }

  std::filesystem::path file() const { return dir.path() / kFile; }
};

// --- The values the globals hold ---

// The int array's elements: the case's own, or the full heap's 16,000,000.
int32_t ints_of(const Case& c) { return c.holds == Holds::Ints ? c.elements : 16000000; }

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
    for (int32_t i : checked(ints_of(c))) h.live_page(g.global(g.numbers))->values[static_cast<std::size_t>(i)] = -1;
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
    if (!numbers || numbers->values.size() != static_cast<std::size_t>(ints_of(c))) return false;
    for (int32_t i : checked(ints_of(c)))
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
    case Holds::Full:
      g.set_global(g.texts, make_texts(h, c.elements));
      g.set_global(g.items, make_items(h, c.structs));
      g.set_global(g.numbers, make_ints(h, ints_of(c)));
      break;
    case Holds::ManyInts: break;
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
  // The peak of the state alone, before the calls add theirs; each call's
  // peak is counted from what the process holds when it starts.
  state.counters["state_peak_mb"] = peak_mb();
  state.counters["heap_counted_mb"] = static_cast<double>(h.measure()) / (1 << 20);
  for (auto _ : state) {
    std::string error;
    const double before_save = resident_mb();
    reset_peak();
    const double t0 = wall_ms();
    const int32_t saved = g.call("save", error);
    const double save_ms = wall_ms() - t0;
    state.counters["save_peak_beside_mb"] = peak_mb() - before_save;
    state.counters["save_answer"] = saved;
    state.counters["save_ms"] = save_ms;
    state.counters["file_bytes"] = file_bytes(g);
    if (!error.empty()) label += " save: " + first_chars(error);
    if (c.holds == Holds::Ring)
      state.counters["file_unchanged"] = testing_support::read_file(g.file()) == old_file && !old_file.empty() ? 1 : 0;
    // The row's time is the calls' own, not the peak and size readings
    // around them. The chain and the ring are not loaded: their saves fail.
    if (c.holds == Holds::Chain || c.holds == Holds::Ring) {
      state.SetIterationTime(save_ms / 1000);
      continue;
    }
    // Across builds: the file this one wrote is kept at VEXLON_BENCH_KEEP,
    // and the one another wrote is loaded from VEXLON_BENCH_FROM in its place.
    if (const char* keep = std::getenv("VEXLON_BENCH_KEEP"))
      std::filesystem::copy_file(g.file(), keep, std::filesystem::copy_options::overwrite_existing);
    if (const char* from = std::getenv("VEXLON_BENCH_FROM"))
      std::filesystem::copy_file(from, g.file(), std::filesystem::copy_options::overwrite_existing);
    spoil(g, c);
    error.clear();
    const double before_load = resident_mb();
    reset_peak();
    const double t1 = wall_ms();
    const int32_t loaded = g.call("load", error);
    state.counters["load_answer"] = loaded;
    const double load_ms = wall_ms() - t1;
    state.counters["load_ms"] = load_ms;
    state.SetIterationTime((save_ms + load_ms) / 1000);
    state.counters["load_peak_beside_mb"] = peak_mb() - before_load;
    if (!error.empty()) label += " load: " + first_chars(error);
    state.counters["values_match"] = reads_back(g, c) ? 1 : 0;
    state.counters["elements"] = elements_of(g);
    if (g.texts >= 0) state.counters["structs"] = static_cast<double>(array_of(g, g.items)->values.size());
  }
  state.counters["peak_resident_mb"] = max_rss_mb();
  state.SetLabel(label);
}

// --- Files no save writes ---

// A binary global save of the newer format, written as a GD container at
// the fastest level straight to `path`: one global "numbers" naming the
// first of `arrays` int arrays of `elements` zeros each.
void write_int_arrays_save(const std::filesystem::path& path, uint32_t elements, int arrays) {
  std::vector<uint8_t> head;
  auto u32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto text = [](std::vector<uint8_t>& out, std::string_view t) {
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  };
  // The sections: record 0 listing global 0; the global; no strings; the
  // arrays; no keyvals and no struct layouts.
  std::vector<uint8_t> records, globals;
  u32(records, static_cast<uint32_t>(-1));
  u32(records, 1);
  u32(records, 0);
  u32(globals, static_cast<uint32_t>(code_of(AinDataType::ArrayInt)));
  u32(globals, 0);
  text(globals, "numbers");
  const uint64_t array_bytes = 4 * 5 + 4 * uint64_t{elements};
  text(head, kKey);
  u32(head, 1000);
  u32(head, 7);
  u32(head, 56);
  u32(head, 1);
  const uint64_t start = head.size() + 40 + 1;
  const uint64_t at[5] = {start, start + records.size(), start + records.size() + globals.size(),
                          start + records.size() + globals.size(),
                          start + records.size() + globals.size() + array_bytes * static_cast<uint64_t>(arrays)};
  const uint32_t counts[5] = {1, 1, 0, static_cast<uint32_t>(arrays), 0};
  for (int i = 0; i < 5; ++i) {
    u32(head, static_cast<uint32_t>(at[i]));
    u32(head, counts[i]);
  }
  text(head, "");
  const uint64_t payload = at[4] + 4;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  uint8_t gd[8] = {'G', 'D', 1, 1};
  for (int k = 0; k < 4; ++k) gd[4 + k] = static_cast<uint8_t>(payload >> (8 * k));
  std::fwrite(gd, 1, 8, f);
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<uint8_t> out(1 << 20);
  auto feed = [&](const uint8_t* data, std::size_t n, int flush) {
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      std::fwrite(out.data(), 1, out.size() - z.avail_out, f);
    } while (z.avail_out == 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  feed(records.data(), records.size(), Z_NO_FLUSH);
  feed(globals.data(), globals.size(), Z_NO_FLUSH);
  const std::vector<uint8_t> zeros(1 << 20, 0);
  for (int a = 0; a < arrays; ++a) {
    std::vector<uint8_t> array_head;
    u32(array_head, 1);
    u32(array_head, elements);
    u32(array_head, 1);
    u32(array_head, elements);
    u32(array_head, static_cast<uint32_t>(code_of(AinDataType::Int)));
    feed(array_head.data(), array_head.size(), Z_NO_FLUSH);
    for (uint64_t left = 4 * uint64_t{elements}; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, zeros.size()));
      feed(zeros.data(), n, Z_NO_FLUSH);
      left -= n;
    }
  }
  const uint8_t no_defs[4] = {0, 0, 0, 0};
  feed(no_defs, 4, Z_FINISH);
  deflateEnd(&z);
  std::fclose(f);
}

struct Hostile {
  const char* name;
  uint32_t elements;
  int arrays;
};
const Hostile kHostile[] = {
    {"one_array_of_16777216_the_limit", 16777216, 1},
    {"one_array_claiming_16777217", 16777217, 1},
    {"one_array_claiming_20000000", 20000000, 1},
    {"one_array_claiming_150000000", 150000000, 1},
    {"a_16777216_array_beside_8_no_global_names", 16777216, 9},
};

// A file no save writes, loaded into a game whose int array holds 1,000
// elements.
void BM_HostileGlobalFile(benchmark::State& state) {
  const Hostile& c = kHostile[static_cast<std::size_t>(state.range(0))];
  Game g(Holds::Ints);
  g.set_global(g.numbers, make_ints(g.heap(), 1000));
  write_int_arrays_save(g.file(), c.elements, c.arrays);
  std::string label = c.name;
  state.counters["file_bytes"] = file_bytes(g);
  for (auto _ : state) {
    Told told;
    std::string error;
    const double before = resident_mb();
    reset_peak();
    const double t0 = wall_ms();
    const int32_t loaded = g.call("load", error);
    state.counters["load_ms"] = wall_ms() - t0;
    state.counters["peak_beside_mb"] = peak_mb() - before;
    state.counters["load_answer"] = loaded;
    state.counters["warnings"] = static_cast<double>(told.lines->size());
    if (!told.lines->empty()) label += " told: " + first_chars(told.lines->front());
    if (!error.empty()) label += " load: " + first_chars(error);
    const vm::Page* numbers = error.empty() ? array_of(g, g.numbers) : nullptr;
    state.counters["elements_after"] = numbers ? static_cast<double>(numbers->values.size()) : -1;
    state.counters["old_array_kept"] = numbers && numbers->values.size() == 1000 && numbers->values[999] == 999 ? 1 : 0;
  }
  state.SetLabel(label);
}

// Seven int arrays of random elements, 448 MiB within the heap's budget,
// saved: past the save file limit.
void BM_SaveOfIntArraysPastTheFileLimit(benchmark::State& state) {
  Game g(Holds::ManyInts);
  std::mt19937 rng(7);
  for (int32_t global : g.many) {
    const int32_t a = make_ints(g.heap(), kArrayLimit);
    for (int32_t& w : g.heap().live_page(a)->values) w = static_cast<int32_t>(rng());
    g.set_global(global, a);
  }
  std::string label = "7_random_int_arrays_of_16777216";
  state.counters["heap_counted_mb"] = static_cast<double>(g.heap().measure()) / (1 << 20);
  for (auto _ : state) {
    Told told;
    std::string error;
    const double before = resident_mb();
    reset_peak();
    const double t0 = wall_ms();
    const int32_t saved = g.call("save", error);
    state.counters["save_ms"] = wall_ms() - t0;
    state.counters["peak_beside_mb"] = peak_mb() - before;
    state.counters["save_answer"] = saved;
    state.counters["warnings"] = static_cast<double>(told.lines->size());
    if (!told.lines->empty()) label += " told: " + first_chars(told.lines->front());
    if (!error.empty()) label += " save: " + first_chars(error);
    state.counters["file_bytes"] = file_bytes(g);
  }
  state.SetLabel(label);
}

// A chain of D structs each holding the next in both members, in the global
// top and as the one struct of the global list: a load of a file that is no
// save, the struct save of the list and the struct load of that file.
void BM_LongChainOfSharedStructs(benchmark::State& state) {
  const int chain = static_cast<int>(state.range(0));
  Game g(Holds::Chain, chain);
  vm::Heap& h = g.heap();
  const int32_t top = testing_support::make_chain(h, kFirstLink, chain);
  g.set_global(g.top, top);
  auto list =
      vm::heap::new_array(h, 1, std::vector<int32_t>{1}, code_of(AinDataType::ArrayStruct), kFirstLink, -1).value();
  if (!vm::heap::ref(h, top)) std::abort();
  list->values[0] = top;
  g.set_global(g.list, vm::heap::alloc_page(h, std::move(list)));
  {
    std::FILE* f = std::fopen((g.dir.path() / kJunk).c_str(), "wb");
    const std::string junk(1000, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  std::string label = fmt::format("chain_of_{}", chain);
  for (auto _ : state) {
    Told told;
    auto timed = [&](const char* function, const char* name) {
      std::string error;
      const double t0 = wall_ms();
      const int32_t answer = g.call(function, error);
      state.counters[std::string(name) + "_ms"] = wall_ms() - t0;
      state.counters[std::string(name) + "_answer"] = answer;
      if (!error.empty()) label += fmt::format(" {}: {}", name, first_chars(error));
    };
    timed("load_junk", "global_load_junk");
    timed("serialize", "serialize");
    timed("deserialize_junk", "deserialize_junk");
    // The chain within the saves' own limit saves and loads back.
    if (chain <= 13) {
      timed("save", "global_save");
      timed("load", "global_load");
      timed("deserialize", "deserialize");
      state.counters["leaves"] = static_cast<double>(testing_support::chain_leaves(h, g.global(g.top), chain));
    }
  }
  state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_GlobalSaveOfGameState)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_HostileGlobalFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveOfIntArraysPastTheFileLimit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongChainOfSharedStructs)->Arg(12)->Arg(24)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);
