// What the benchmark programs share: machines loaded from script text and
// timed beside Lua 5.4, the counting loops their scripts run, the trivial
// library a call is measured against, the best-of-five timing loop, a game
// state with a screen, the system's Japanese faces and the Japanese page the
// text benchmarks lay out.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/pool.h"
#include "hll/state.h"
#include "testing/assembler.h"
#include "testing/headless_state.h"
#include "testing/lua_timer.h"
#include "testing/vm_harness.h"

namespace bench_support {

using testing_support::pin_to_one_cpu;
using testing_support::RecordingHost;

// --- Machines and their timing ---

// A machine over the image bytes; aborts the benchmark program when they are
// not there (an assembly error) or do not load.
inline std::unique_ptr<vm::Vm> load_bytes(std::expected<std::vector<uint8_t>, std::string> bytes,
                                          vm::HllRegistry reg = {}) {
  if (!bytes) {
    std::fprintf(stderr, "assembly failed: %s\n", bytes.error().c_str());
    std::abort();
  }
  auto image = script::Ain::create(*bytes);
  if (!image) std::abort();
  auto machine = vm::Vm::create(std::move(*image), {}, std::move(reg));
  if (!machine) std::abort();
  return std::move(*machine);
}

// A machine over the assembled text, with the libraries of `reg`.
inline std::unique_ptr<vm::Vm> load_script(const std::string& text, vm::HllRegistry reg = {}) {
  return load_bytes(testing_support::assemble(text), std::move(reg));
}

// A registry of one library.
inline vm::HllRegistry registry_of(vm::HllLibrary lib) {
  vm::HllRegistry reg;
  reg.insert(std::move(lib));
  return reg;
}

// The CPU time this thread has used, in milliseconds. Lua reports its own
// CPU time (os.clock), so the VM is timed the same way: on a shared machine
// the time other processes take from the core counts for neither.
inline double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The best CPU time of `runs` runs of the game, each expected to exit with
// `expect`; -1, with the benchmark skipped, when one does not.
inline double best_run_ms(benchmark::State& state, vm::Vm& machine, int32_t expect, int runs = 5) {
  RecordingHost host;
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(machine, host);
    const double ms = thread_cpu_ms() - t0;
    if (!r || *r != expect) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return -1;
    }
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

// Runs the game once per benchmark iteration, expecting `expect` as its exit
// value, and reports the VM's best run in CPU time (vm_best_ms), the best of
// three lua5.4 runs of the chunk (lua_best_ms) and their ratio (vm_over_lua).
// Both run on the same core.
inline void run_vm(benchmark::State& state, vm::Vm& machine, int32_t expect, const std::string& lua_chunk) {
  pin_to_one_cpu();
  RecordingHost host;
  double best = -1;
  for (auto _ : state) {
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(machine, host);
    const double ms = thread_cpu_ms() - t0;
    if (best < 0 || ms < best) best = ms;
    if (!r || *r != expect) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return;
    }
  }
  const double lua = testing_support::lua_chunk_best_ms(lua_chunk);
  state.counters["vm_best_ms"] = best;
  state.counters["lua_best_ms"] = lua;
  state.counters["vm_over_lua"] = lua > 0 ? best / lua : 0;
}

// --- The counting loops of the scripts ---

// The text as whole lines: a last line without its line end gets one.
inline std::string as_lines(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// The step that ends a counting loop: local `counter` goes up by one, and the
// script goes back to `label` while it is below `count`.
inline std::string count_step(int counter, int64_t count, std::string_view label = "loop") {
  return fmt::format("PUSHLOCALPAGE\nPUSH {0}\nINC\nPUSHLOCALPAGE\nPUSH {0}\nREF\nPUSH {1}\nLT\nIFNZ {2}\n", counter,
                     count, label);
}

// A script that pushes local `local` as a reference.
inline std::string push_local(int local) { return fmt::format("PUSHLOCALPAGE\nPUSH {}\nREF\n", local); }

// Local `local` counts from `from` while below `to`, running `body` each time.
inline std::string for_loop(int local, int64_t from, int64_t to, std::string_view label, std::string_view body) {
  return fmt::format("PUSHLOCALPAGE\nPUSH {}\nPUSH {}\nASSIGN\nPOP\n{}:\n", local, from, label) + as_lines(body) +
         count_step(local, to, label);
}

// The process's peak resident size in MB: run a case alone for a peak of its own.
inline double peak_resident_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A script whose main runs `body` `count` times with local 0 (i) counting
// from 0, then answers i. `head` holds the lines between the version line and
// main (libraries, declarations, other functions), `locals` main's locals
// after i, and `prologue` what main runs once before the loop.
inline std::string counting_loop(int version, std::string_view head, std::string_view locals, std::string_view prologue,
                                 std::string_view body, int64_t count) {
  return fmt::format(".version {}\n{}.function main Int\n.local i Int\n{}{}loop:\n{}{}", version, as_lines(head),
                     as_lines(locals), as_lines(prologue), as_lines(body), count_step(0, count)) +
         "PUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n.end\n.main main\n";
}

// A version-11 script of `count` calls of function 0 of `library`, declared
// by `decl`, each after `arguments` are pushed, its answer dropped when
// `drop`; it answers the count.
inline std::string call_loop(std::string_view library, std::string_view decl, std::string_view arguments, bool drop,
                             int64_t count) {
  return counting_loop(11, fmt::format(".library {}\n{}", library, decl), "", "",
                       as_lines(arguments) + "CALLHLL 0 0 -1\n" + (drop ? "POP\n" : ""), count);
}

// --- The reference a library call is measured against ---

// A library `name` whose functions do nothing but answer `answer` (a
// vm::ret value, made afresh by each call as a library function makes it).
template <typename Answer>
vm::HllLibrary trivial_library(std::string_view name, std::initializer_list<std::string_view> functions,
                               Answer answer) {
  auto lib = vm::HllLibrary::create(std::string(name));
  for (std::string_view f : functions)
    lib.add(f, vm::make_hll_function(
                   [answer](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> { return answer; }));
  return lib;
}

// The figures of `calls` calls timed against as many trivial ones:
// "{name}_ns_per_call", "trivial_ns_per_call" and their ratio.
inline void report_against_trivial(benchmark::State& state, std::string_view name, double measured_ms,
                                   double trivial_ms, int64_t calls) {
  state.counters[fmt::format("{}_ns_per_call", name)] = measured_ms * 1e6 / static_cast<double>(calls);
  state.counters["trivial_ns_per_call"] = trivial_ms * 1e6 / static_cast<double>(calls);
  state.counters["ratio"] = trivial_ms > 0 ? measured_ms / trivial_ms : 0;
}

// --- Timing loops ---

// The best of five runs of `body`, in CPU milliseconds.
template <typename Fn>
double best_of_five(Fn&& body) {
  double best = -1;
  for (int r = 0; r < 5; ++r) {
    const double t0 = thread_cpu_ms();
    body();
    const double ms = thread_cpu_ms() - t0;
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

// --- A game state with a screen ---

// A headless game state whose graphics context has a w x h screen drawn on
// `pool`.
inline hll::StateHandle screen_state(int32_t w, int32_t h, gfx::WorkerPool& pool) {
  hll::StateHandle state = testing_support::headless_shared(w, h);
  state->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(w, h, pool))); });
  return state;
}

// --- The system's Japanese faces ---

inline constexpr const char* kGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
inline constexpr const char* kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

// A font manager over the system's Gothic and Mincho faces that draws in
// `encoding`; none when either face is not installed.
inline std::optional<gfx::font::FontManager> system_fonts(core::TextEncoding encoding) {
  auto gothic = gfx::font::load_face_file(kGothic);
  auto mincho = gfx::font::load_face_file(kMincho);
  if (!gothic || !mincho) return std::nullopt;
  gfx::font::FontManager m = gfx::font::make_manager(std::move(*gothic), std::move(*mincho));
  m.encoding = encoding;
  return m;
}

// --- The Japanese page the text benchmarks lay out ---

// 20 lines of 20 characters cycling through common kanji and kana.
inline constexpr int kLines = 20, kPerLine = 20;

// The faces of the page, a face that is not installed left empty. Tag
// contents are read as UTF-8: rubies in kana need a UTF-8 game.
inline gfx::font::FontManager page_fonts() {
  auto gothic = gfx::font::load_face_file(kGothic);
  auto mincho = gfx::font::load_face_file(kMincho);
  gfx::font::FontManager m = gfx::font::make_manager(gothic ? std::move(*gothic) : gfx::font::FontFace{},
                                                     mincho ? std::move(*mincho) : gfx::font::FontFace{});
  m.encoding = core::TextEncoding::Utf8;
  return m;
}

inline std::vector<std::string> page_lines() {
  static const char* kChars[] = {"漢", "字", "日", "本", "語", "の", "文", "章", "を", "表",
                                 "示", "す", "る", "た", "め", "に", "使", "う", "仮", "名"};
  std::vector<std::string> lines;
  for (int l = 0; l < kLines; ++l) {
    std::string line;
    for (int i = 0; i < kPerLine; ++i) line += kChars[(l * 7 + i) % 20];
    lines.push_back(line);
  }
  return lines;
}

// The baseline of the page benchmarks: the same characters, no markup, each
// line drawn into one texture, once per iteration.
inline void draw_page_lines(benchmark::State& state) {
  gfx::font::FontManager m = page_fonts();
  gfx::font::TextStyle style;
  style.size = 24;
  style.weight = 400;
  std::vector<std::vector<uint8_t>> lines;
  for (const std::string& l : page_lines()) lines.emplace_back(l.begin(), l.end());
  const int32_t line_height = 24;
  for (auto _ : state) {
    gfx::Texture t = gfx::texture::new_filled(24 * kPerLine, (line_height + 11) * kLines, 0);
    for (int l = 0; l < kLines; ++l)
      gfx::font::draw_text_advance(m, t, l * (line_height + 11) + 11, lines[l], style, 0, 0);
    benchmark::DoNotOptimize(t.pixels.data());
  }
}

}  // namespace bench_support
