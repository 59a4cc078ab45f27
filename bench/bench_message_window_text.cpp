// SetMessageWindowText's cost: a script loop of new lines, each asking the
// script for its speed rate and read colour and handing the line to text
// capture, against the same loop calling those two script functions itself;
// and a loop setting the text the window already shows against a trivial
// native call of the same shape. Each pair is timed in turns in one run and
// reported as a ratio: for the new lines that headline figure is with text
// capture connected as a run connects it; they are also timed with a capture
// that records nothing (every text normalizes to nothing) and with none, to
// show its share.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "engine/parts_capture.h"
#include "libs/parts/parts_lib.h"
#include "testing/headless_state.h"

namespace {

using namespace bench_support;
using namespace testing_support;

constexpr int32_t kLines = 10000;

// The two script functions a new line asks: a rate, and a read colour that
// takes the red it was given into blue.
constexpr std::string_view kCallbacks = R"(.function message::detail::GetMessageSpeedRate Float
F_PUSH 0.5
RETURN
.end
.function message::detail::GetReadMessageTextColor Void
.arg r RefInt
.arg r_ Void
.arg g RefInt
.arg g_ Void
.arg b RefInt
.arg b_ Void
PUSHLOCALPAGE
PUSH 4
REFREF
PUSHLOCALPAGE
PUSH 0
REFREF
REF
ASSIGN
POP
RETURN
.end
)";

// A loop of kLines iterations running `body` with the local i counting and
// the locals c0..c2 free for the body's use.
std::string loop(std::string_view decl, std::string_view body) {
  return counting_loop(
      14, fmt::format(".message \"first line\"\n.message \"the line after\"\n.library Lib\n{}\n{}", decl, kCallbacks),
      ".local c0 Int\n.local c1 Int\n.local c2 Int", "PUSH 5\nPUSH 10\nCALLHLL 0 1 -1", body, kLines);
}

// SetMessageWindowText(5, one of two lines by the counter's parity, 0).
constexpr std::string_view kNewLine = R"(PUSH 5
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
MOD
IFZ even
S_PUSH "Ann: the odd line"
JUMP call
even:
S_PUSH "Ann: the even line"
call:
PUSH 0
CALLHLL 0 0 -1)";

// The same line, then the two script functions called by the loop itself,
// over three locals.
const std::string kScriptCalls = std::string(kNewLine) + R"(
CALLFUNC &message::detail::GetMessageSpeedRate
POP
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 2
PUSHLOCALPAGE
PUSH 3
CALLFUNC &message::detail::GetReadMessageTextColor)";

constexpr std::string_view kSameLine = R"(PUSH 5
S_PUSH "Ann: always the same"
PUSH 0
CALLHLL 0 0 -1)";

// Function 1 makes part 5 a message window at the start of every run.
constexpr std::string_view kDecl =
    ".hll SetMessageWindowText Void part:Int text:String num:Int\n.hll SetComponentType Void part:Int type:Int";

// A capture whose every text normalizes to nothing: the line is decoded and
// handed over, and nothing is recorded.
class RecordsNothing final : public libs::parts_lib::TextCapture {
 public:
  std::string_view normalize(std::string_view, std::string&) override { return {}; }
  bool has_letter(std::string_view) override { return false; }
  bool capture(hll::HllState&, std::string_view, std::span<const std::string_view>) override { return false; }
};

enum class Capture { Connected, RecordsNothing, None };

// A machine whose library 0 is the PartsEngine record (named Lib in the
// image's declaration), with text capture as a run connects it over the
// state's own translation, one that records nothing, or none.
std::unique_ptr<vm::Vm> parts_machine(const std::string& text, Capture capture = Capture::Connected) {
  auto hll = testing_support::headless_shared(640, 480);
  std::vector<vm::HllLibrary> family =
      capture == Capture::Connected        ? engine::register_parts_libraries_with_capture(hll)
      : capture == Capture::RecordsNothing ? libs::parts_lib::register_parts_libraries(
                                                 hll, std::make_shared<RecordsNothing>())
                                           : libs::parts_lib::register_parts_libraries(hll);
  vm::HllLibrary lib = std::move(family.front());
  lib.name = "Lib";
  return load_script(text, registry_of(std::move(lib)));
}

std::unique_ptr<vm::Vm> trivial_machine(const std::string& text) {
  return load_script(
      text, registry_of(trivial_library("Lib", {"SetMessageWindowText", "SetComponentType"}, vm::ret::Void{})));
}

double best_ms(benchmark::State& state, vm::Vm& machine) { return best_run_ms(state, machine, kLines); }

// The two machines run in turn, one run each a round, and each keeps its
// best: a busy spell of a shared machine then slows both alike instead of
// whichever ran through it.
constexpr int kRounds = 30;

void compare(benchmark::State& state, vm::Vm& measured, vm::Vm& reference, const char* name) {
  double a = -1, b = -1;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double ma = best_run_ms(state, measured, kLines, 1);
      const double mb = best_run_ms(state, reference, kLines, 1);
      if (ma < 0 || mb < 0) return;
      if (a < 0 || ma < a) a = ma;
      if (b < 0 || mb < b) b = mb;
    }
  }
  state.counters[fmt::format("{}_ns_per_line", name)] = a * 1e6 / kLines;
  state.counters["reference_ns_per_line"] = b * 1e6 / kLines;
  state.counters["ratio"] = b > 0 ? a / b : 0;
}

// New lines with both script functions defined, against a loop that calls
// those functions itself beside a trivial native call.
void BM_NewLinesAgainstScriptCalls(benchmark::State& state) {
  pin_to_one_cpu();
  auto parts = parts_machine(loop(kDecl, kNewLine));
  auto reference = trivial_machine(loop(kDecl, kScriptCalls));
  compare(state, *parts, *reference, "new_line");
  // The share of text capture: the same lines with a capture that records
  // nothing, and with none connected.
  auto nothing = parts_machine(loop(kDecl, kNewLine), Capture::RecordsNothing);
  const double nothing_ms = best_ms(state, *nothing);
  if (nothing_ms >= 0) state.counters["recording_nothing_ns_per_line"] = nothing_ms * 1e6 / kLines;
  auto bare = parts_machine(loop(kDecl, kNewLine), Capture::None);
  const double bare_ms = best_ms(state, *bare);
  if (bare_ms >= 0) state.counters["without_capture_ns_per_line"] = bare_ms * 1e6 / kLines;
}

// The same text again: no script runs.
void BM_SameLineAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  auto parts = parts_machine(loop(kDecl, kSameLine));
  auto reference = trivial_machine(loop(kDecl, kSameLine));
  compare(state, *parts, *reference, "same_line");
}

BENCHMARK(BM_NewLinesAgainstScriptCalls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameLineAgainstTrivialCall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
