// The core libraries at work: AscSort of integers and strings beside
// std::stable_sort on the raw values, Array.Sort with a script comparator
// beside std::stable_sort and Lua's table.sort, 10^6 HashMap inserts and
// lookups from a script beside the same in Lua 5.4; the String library's
// Split, Find, FindLast and Replace on 1 MB beside loops over
// std::string_view::find, ReplaceText with 1000 keys, SearchAll and
// ReplaceRegex with the cached JIT pattern beside compiling on every call,
// ReplaceRegex over a 64 MiB text, a pattern that backtracks before every
// match, SearchAll of every letter of a script's text up to and past what the
// heap can store, PrintfFloat beside snprintf, and formatted appends from a
// script beside Lua.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "libs/core/core_lib.h"
#include "libs/core/string_lib.h"
#include "libs/core/text_state_libs.h"
#include "testing/assembler.h"
#include "tests/core_lib/search_all_run.h"
#include "vm/heap.h"

namespace {

using namespace bench_support;
using namespace testing_support;

struct ArrayBench {
  std::unique_ptr<vm::Vm> machine;
  RecordingHost host;
  vm::HllLibrary lib = libs::core_lib::register_array_library();
  int32_t slot = -1;
  std::vector<int32_t> original;

  explicit ArrayBench(bool with_less = false) {
    AinBuilder b(14);
    if (with_less)
      b.function("less")
          .returns(script::AinDataType::Int)
          .arg("x", script::AinDataType::Int)
          .arg("y", script::AinDataType::Int)
          .emit("PUSHLOCALPAGE")
          .emit("PUSH", 0)
          .emit("REF")
          .emit("PUSHLOCALPAGE")
          .emit("PUSH", 1)
          .emit("REF")
          .emit("LT")
          .emit("RETURN");
    b.function("main").emit("RETURN");
    machine = std::move(*make_vm(b));
  }
  void set(int32_t array_code, std::vector<int32_t> words) {
    original = words;
    auto p = std::make_unique<vm::Page>(vm::page::make_array(array_code, -1, 1, 0, -1));
    p->values = std::move(words);
    slot = vm::heap::alloc_page(machine->heap, std::move(p));
  }
  void reset() { machine->heap.live_page(slot)->values = original; }
  void call(const char* name, std::vector<vm::HllValue> rest = {}) {
    std::vector<vm::HllValue> args{vm::cell::Array{slot}};
    args.insert(args.end(), rest.begin(), rest.end());
    vm::HllContext ctx{*machine, host};
    auto r = (*lib.functions.at(name))(ctx, args);
    if (!r) std::abort();
    vm::heap::unref(machine->heap, slot);  // the reference the sort answered with
  }
};

std::vector<int32_t> random_ints(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = static_cast<int32_t>(rng() % (n / 2 + 1));
  return v;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Times `call` once an iteration and reports the best time (ours_best_ms).
template <typename F>
void time_ours(benchmark::State& state, F&& call) {
  double best = -1;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const double ms = ms_since(t0);
    if (best < 0 || ms < best) best = ms;
  }
  state.counters["ours_best_ms"] = best;
}

// Times ours against the floor and reports both and their ratio.
template <typename Ours, typename Floor>
void against(benchmark::State& state, const char* floor_name, Ours ours, Floor floor) {
  double best = -1, ref = -1;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    const double a = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    floor();
    const double b = ms_since(t0);
    if (best < 0 || a < best) best = a;
    if (ref < 0 || b < ref) ref = b;
  }
  state.counters["ours_best_ms"] = best;
  state.counters[std::string(floor_name) + "_best_ms"] = ref;
  state.counters["ours_over_" + std::string(floor_name)] = ref > 0 ? best / ref : 0;
}

// Times `ours` and `theirs` (each including its own copy of the input) and
// reports the best of each and their ratio.
template <typename Ours, typename Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
  against(state, "stable_sort", ours, theirs);
}

void BM_AscSortInts(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ArrayBench a;
  a.set(14, random_ints(n));
  std::vector<int32_t> raw;
  compare(
      state,
      [&] {
        a.reset();
        a.call("AscSort");
      },
      [&] {
        raw = a.original;
        std::stable_sort(raw.begin(), raw.end());
        benchmark::DoNotOptimize(raw.data());
      });
}

void BM_AscSortStrings(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ArrayBench a;
  std::vector<int32_t> slots;
  std::vector<std::string> texts;
  for (int32_t v : random_ints(n)) {
    texts.push_back("key" + std::to_string(v));
    slots.push_back(vm::heap::alloc_string(a.machine->heap, core::VexlonString::from_raw(texts.back())));
  }
  a.set(16, slots);
  std::vector<std::string_view> raw;
  compare(
      state,
      [&] {
        a.reset();
        a.call("AscSort");
      },
      [&] {
        raw.assign(texts.begin(), texts.end());
        std::stable_sort(raw.begin(), raw.end());
        benchmark::DoNotOptimize(raw.data());
      });
}

void BM_SortWithScriptComparator(benchmark::State& state) {
  pin_to_one_cpu();
  const std::size_t n = 10000;
  ArrayBench a(true);
  a.set(14, random_ints(n));
  std::vector<int32_t> raw;
  compare(
      state,
      [&] {
        a.reset();
        a.call("Sort", {vm::cell::Callback{-1, 0}});
      },
      [&] {
        raw = a.original;
        std::stable_sort(raw.begin(), raw.end(), [](int32_t x, int32_t y) { return x < y; });
        benchmark::DoNotOptimize(raw.data());
      });
  const double lua = lua_chunk_best_ms(
      "local t = {} local s = 1 for i = 1, 10000 do s = (s * 1103515245 + 12345) % 2147483648 t[i] = s % 5001 end "
      "table.sort(t, function(a, b) return a < b end)");
  state.counters["lua_best_ms"] = lua;
  state.counters["ours_over_lua"] = lua > 0 ? state.counters["ours_best_ms"] / lua : 0;
}

// The HashMap script's image: a million Add calls of keys "0" to "999999",
// then a million At calls of the same keys; it answers the last value.
const std::expected<std::vector<uint8_t>, std::string>& hashmap_script_image() {
  static const auto image = assemble(R"(.version 11
.library HashMap
.hll Create Int
.hll Add Bool id:Int key:String value:Int
.hll At Bool id:Int key:String value:RefInt
.function main Int
.local i Int
.local id Int
.local v Int
PUSHLOCALPAGE
PUSH 1
CALLHLL 0 0 -1
ASSIGN
POP
add:
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
I_STRING
PUSHLOCALPAGE
PUSH 0
REF
CALLHLL 0 1 -1
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1000000
LT
IFNZ add
PUSHLOCALPAGE
PUSH 0
PUSH 0
ASSIGN
POP
look:
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
I_STRING
PUSHLOCALPAGE
PUSH 2
CALLHLL 0 2 -1
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1000000
LT
IFNZ look
PUSHLOCALPAGE
PUSH 2
REF
RETURN
.end
.main main
)");
  return image;
}

void BM_HashMapScript(benchmark::State& state) {
  pin_to_one_cpu();
  RecordingHost host;
  double best = -1;
  for (auto _ : state) {
    // Each run has its own maps and budget, as each game run does: the maps
    // of a run before are not this run's.
    state.PauseTiming();
    auto m = load_bytes(hashmap_script_image(),
                        registry_of(libs::core_lib::register_hashmap_library(core::TableBudget::create())));
    state.ResumeTiming();
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(*m, host);
    const double ms = thread_cpu_ms() - t0;
    if (!r || *r != 999999) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return;
    }
    if (best < 0 || ms < best) best = ms;
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  const double lua = lua_chunk_best_ms(
      "local t = {} for i = 0, 999999 do t[tostring(i)] = i end "
      "local v = 0 for i = 0, 999999 do v = t[tostring(i)] end");
  state.counters["vm_best_ms"] = best;
  state.counters["lua_best_ms"] = lua;
  state.counters["vm_over_lua"] = lua > 0 ? best / lua : 0;
}

// --- String library ------------------------------------------------------------

// 1 MB of words, numbers and commas.
std::string megabyte_text() {
  std::string t;
  std::mt19937 rng(7);
  while (t.size() < (1u << 20)) {
    t += "word";
    t += std::to_string(rng() % 100000);
    t += rng() % 4 == 0 ? "," : " ";
  }
  return t;
}

struct StringBench {
  std::unique_ptr<vm::Vm> machine;
  RecordingHost host;
  vm::HllLibrary lib = libs::core_lib::register_string_library();
  StringBench() {
    AinBuilder b(14);
    b.function("main").emit("RETURN");
    machine = std::move(*make_vm(b));
  }
  vm::HllRet call(const char* name, std::vector<vm::HllValue> args) {
    vm::HllContext ctx{*machine, host};
    auto r = (*lib.functions.at(name))(ctx, args);
    if (!r) std::abort();
    return *r;
  }
};

vm::cell::String S(std::string_view s) { return vm::cell::String{-1, core::VexlonString::from_raw(s)}; }

void BM_StringSplit(benchmark::State& state) {
  StringBench b;
  const std::string text = megabyte_text();
  against(
      state, "string_view",
      [&] {
        auto r = b.call("Split", {S(text), S(","), vm::cell::Int{0}});
        vm::heap::unref(b.machine->heap, std::get<vm::ret::Raw>(r).value);
      },
      [&] {
        std::vector<std::string> parts;
        std::string_view v = text;
        for (std::size_t at; (at = v.find(',')) != std::string_view::npos; v.remove_prefix(at + 1))
          if (at) parts.emplace_back(v.substr(0, at));
        if (!v.empty()) parts.emplace_back(v);
        benchmark::DoNotOptimize(parts.data());
      });
}

void BM_StringFind(benchmark::State& state) {
  StringBench b;
  const std::string text = megabyte_text() + "needle";
  const bool last = state.range(0) == 1;
  against(
      state, "string_view",
      [&] {
        benchmark::DoNotOptimize(b.call(last ? "FindLast" : "Find", {S(text), S("needle")}));
      },
      [&] {
        std::string_view v = text;
        benchmark::DoNotOptimize(last ? v.rfind("needle") : v.find("needle"));
      });
}

void BM_StringReplace(benchmark::State& state) {
  StringBench b;
  const std::string text = megabyte_text();
  against(
      state, "string_view",
      [&] {
        benchmark::DoNotOptimize(b.call("Replace", {S(text), S("word"), S("term")}));
      },
      [&] {
        std::string out;
        std::string_view v = text;
        for (std::size_t at; (at = v.find("word")) != std::string_view::npos; v.remove_prefix(at + 4))
          out.append(v.substr(0, at)).append("term");
        out.append(v);
        benchmark::DoNotOptimize(out.data());
      });
}

void BM_ReplaceText1000Keys(benchmark::State& state) {
  libs::core_lib::ReplaceTextState table;
  for (int i = 0; i < 999; ++i) table.add("key" + std::to_string(i), "K");
  table.add(std::string(4096, 'x'), "LONG");
  const std::string text = megabyte_text();
  time_ours(state, [&] { benchmark::DoNotOptimize(table.replace(text, core::TextEncoding::ShiftJis)); });
  state.counters["key_lengths_tried"] = static_cast<double>(table.key_lengths.size());
}

// The same work with the pattern compiled (and JIT-compiled) on every call.
std::size_t search_all_compiling(const std::string& text, const char* pattern) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &err, &off, nullptr);
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  std::size_t found = 0;
  std::size_t start = 0;
  uint32_t options = 0;
  while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, options, md, nullptr) >= 0) {
    start = pcre2_get_ovector_pointer(md)[1];
    options = PCRE2_NO_UTF_CHECK;
    ++found;
  }
  pcre2_match_data_free(md);
  pcre2_code_free(code);
  return found;
}

void BM_SearchAllDigits(benchmark::State& state) {
  StringBench b;
  const std::string text = megabyte_text();
  const int32_t out = vm::heap::alloc_page(b.machine->heap, nullptr);
  against(
      state, "compile_each_call",
      [&] {
        b.call("SearchAll", {S(text), vm::cell::Array{out}, S("\\d+")});
      },
      [&] { benchmark::DoNotOptimize(search_all_compiling(text, "\\d+")); });
}

void BM_SearchAllSmallCalls(benchmark::State& state) {
  StringBench b;
  const std::string text = megabyte_text();
  const int32_t out = vm::heap::alloc_page(b.machine->heap, nullptr);
  against(
      state, "compile_each_call",
      [&] {
        for (std::size_t p = 0; p < text.size(); p += 4096)
          b.call("SearchAll", {S(text.substr(p, 4096)), vm::cell::Array{out}, S("\\d+")});
      },
      [&] {
        std::size_t n = 0;
        for (std::size_t p = 0; p < text.size(); p += 4096) n += search_all_compiling(text.substr(p, 4096), "\\d+");
        benchmark::DoNotOptimize(n);
      });
}

void BM_ReplaceRegex(benchmark::State& state) {
  StringBench b;
  const std::string text = megabyte_text();
  time_ours(state, [&] { benchmark::DoNotOptimize(b.call("ReplaceRegex", {S(text), S("(\\d+)"), S("<$1>")})); });
}

// ReplaceRegex over the longest text a string may hold, every character a
// match: the per-match work of the match loop, with nothing to backtrack.
void BM_ReplaceRegexLongText(benchmark::State& state) {
  StringBench b;
  const std::string text(std::size_t{64} << 20, 'a');
  time_ours(state, [&] { benchmark::DoNotOptimize(b.call("ReplaceRegex", {S(text), S("a"), S("b")})); });
}

// A pattern that backtracks about four million steps before each one-letter
// match, over 4096 letters: SearchAll (0) and ReplaceRegex (1). The call stops
// matching once its backtracking passes the budget of the whole call.
void BM_RegexRunawayCall(benchmark::State& state) {
  StringBench b;
  const std::string text(4096, 'a');
  const char* pattern = "(?:a|a){0,20}b|a";
  const int32_t out = vm::heap::alloc_page(b.machine->heap, nullptr);
  time_ours(state, [&] {
    if (state.range(0) == 0)
      b.call("SearchAll", {S(text), vm::cell::Array{out}, S(pattern)});
    else
      benchmark::DoNotOptimize(b.call("ReplaceRegex", {S(text), S(pattern), S("b")}));
  });
  if (const vm::Page* p = b.machine->heap.live_page(out))
    state.counters["stored"] = static_cast<double>(p->values.size());
}

// SearchAll of a pattern of plain letters (a run of "a" ending in "b") that
// matches at the start of a text and then almost matches at each of the 4 Mi
// letters "a" after it: found as text (0) and, the same pattern in a group,
// by the engine (1).
void BM_SearchAllPlainPatternThatAlmostMatches(benchmark::State& state) {
  StringBench b;
  const std::string plain = std::string(4095, 'a') + "b";
  const std::string text = plain + std::string(std::size_t{4} << 20, 'a');
  const std::string pattern = state.range(0) == 0 ? plain : "(?:" + plain + ")";
  const int32_t out = vm::heap::alloc_page(b.machine->heap, nullptr);
  time_ours(state, [&] { b.call("SearchAll", {S(text), vm::cell::Array{out}, S(pattern)}); });
}

// SearchAll of "a" over a script's text of 2^N letters "a", from the script:
// every match is stored (1 MiB: 2^20 strings), or, past what the heap can
// hold, the run ends with the heap's error.
void BM_SearchAllEveryLetter(benchmark::State& state) {
  const std::size_t letters = std::size_t{1} << state.range(0);
  std::string outcome;
  double best = -1;
  for (auto _ : state) {
    RecordingHost host;
    const auto t0 = std::chrono::steady_clock::now();
    auto run = core_lib_test::run_search_all_every_letter(letters, host);
    const double ms = ms_since(t0);
    if (best < 0 || ms < best) best = ms;
    if (!run.result) {
      outcome = run.result.error().message_text();
    } else {
      outcome = fmt::format("{} stored", run.vm->stack.empty() ? -1 : run.vm->stack.back());
    }
  }
  state.counters["run_best_ms"] = best;
  state.SetLabel(outcome);
}

void BM_PrintfFloat(benchmark::State& state) {
  const std::string_view format = "%.3f";
  const std::span<const uint8_t> f(reinterpret_cast<const uint8_t*>(format.data()), format.size());
  against(
      state, "snprintf",
      [&] {
        for (int i = 0; i < 1000000; ++i)
          benchmark::DoNotOptimize(libs::core_lib::printf_format(f, libs::core_lib::PrintfValue{i * 0.37f}));
      },
      [&] {
        char buf[64];
        for (int i = 0; i < 1000000; ++i) {
          std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(i * 0.37f));
          benchmark::DoNotOptimize(std::string(buf));
        }
      });
}

void BM_FormattedAppendsScript(benchmark::State& state) {
  vm::HllRegistry reg;
  reg.insert(libs::core_lib::register_string_library());
  auto m = load_script(counting_loop(11, ".library String\n.hll PrintfInt String format:String value:Int",
                                     ".local s String", "", R"(PUSHLOCALPAGE
PUSH 1
REF
S_PUSH "%05d;"
PUSHLOCALPAGE
PUSH 0
REF
CALLHLL 0 0 -1
S_PLUSA
S_POP)",
                                     1000000),
                       std::move(reg));
  run_vm(state, *m, 1000000,
         "local t = {} for i = 0, 999999 do t[#t + 1] = string.format([[%05d;]], i) end local s = table.concat(t)");
}

}  // namespace

BENCHMARK(BM_AscSortInts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AscSortStrings)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortWithScriptComparator)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HashMapScript)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StringSplit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StringFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StringReplace)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceText1000Keys)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchAllDigits)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchAllSmallCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceRegex)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceRegexLongText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegexRunawayCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchAllPlainPatternThatAlmostMatches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchAllEveryLetter)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrintfFloat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FormattedAppendsScript)->Unit(benchmark::kMillisecond)->Iterations(2);
