/*
 * Checks that the machine's run loop and execution one instruction at a time agree, by turning
 * arbitrary bytes into a script program and running it both ways. Cursor hands out the bytes and
 * Writer reads each as a choice, building the assembly body of a function f that
 * differential_program sets between a fixed head and a closing tail. compare_run_loop_with_steps
 * assembles the text twice, so that each run has its own machine and host, and compares the end
 * states as text. The same bytes give the same program, so a difference can be reproduced from its
 * input.
 */
#include "testing/vm_differential.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <vector>

#include "script/ain.h"
#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace testing_support {

namespace {

// The instructions a byte may stand for. Operands in braces are filled from
// the following bytes: {v} a small integer, {f} a float, {k} a variable
// number, {s} a string, {L} a forward label.
constexpr std::array kPieces = {
    "PUSH {v}",
    "F_PUSH {f}",
    "PUSHLOCALPAGE\nPUSH {k}\nREF",
    "PUSHLOCALPAGE\nPUSH {k}",
    "PUSHGLOBALPAGE\nPUSH {k}\nREF",
    "PUSHGLOBALPAGE\nPUSH {k}",
    "PUSHLOCALPAGE",
    "PUSHGLOBALPAGE",
    "REF",
    "ASSIGN",
    "F_ASSIGN",
    "INC",
    "DEC",
    "POP",
    "DUP",
    "DUP2",
    "SWAP",
    "DUP_U2",
    "ADD",
    "SUB",
    "MUL",
    "DIV",
    "MOD",
    "AND",
    "OR",
    "XOR",
    "LSHIFT",
    "RSHIFT",
    "LT",
    "GT",
    "LTE",
    "GTE",
    "NOTE",
    "EQUALE",
    "NOT",
    "COMPL",
    "INV",
    "F_ADD",
    "F_SUB",
    "F_MUL",
    "F_DIV",
    "F_LT",
    "F_GT",
    "F_LTE",
    "F_GTE",
    "F_NOTE",
    "F_EQUALE",
    "F_INV",
    "ITOF",
    "FTOI",
    "ITOB",
    "PLUSA",
    "MINUSA",
    "MULA",
    "DIVA",
    "MODA",
    "ANDA",
    "ORA",
    "XORA",
    "LSHIFTA",
    "RSHIFTA",
    "F_PLUSA",
    "F_MINUSA",
    "F_MULA",
    "F_DIVA",
    "JUMP {L}",
    "IFZ {L}",
    "IFNZ {L}",
    "PUSH {v}\nLT\nIFNZ {L}",
    "PUSHLOCALPAGE\nPUSH {k}\nINC\nPUSHLOCALPAGE\nPUSH {k}\nREF\nPUSH {v}\nLT\nIFZ {L}",
    "CALLFUNC &h",
    "CALLFUNC &h2",
    "SH_LOCALREF {k}",
    "SH_LOCALINC {k}",
    "SH_LOCALDEC {k}",
    "SH_LOCALASSIGN {k} {v}",
    "SH_GLOBALREF {k}",
    "SH_IF_LOC_LT_IMM {k} {v} {L}",
    "SH_IF_LOC_GE_IMM {k} {v} {L}",
    "S_PUSH {s}",
    "S_ADD",
    "S_ASSIGN",
    "S_PLUSA",
    "S_EQUALE",
    "S_NOTE",
    "S_LT",
    "S_LENGTH",
    "S_LENGTH2",
    "S_EMPTY",
    "I_STRING",
    "STOI",
    "S_POP",
    "S_REF",
    "S_MOD 2",
    "C_REF",
    "A_NUMOF",
    "A_REF",
    "A_PUSHBACK",
    "A_POPBACK",
    "A_ALLOC",
    "A_EMPTY",
    "A_FIND",
};

// Function f's variables are plain words, so its calls keep their words off
// the heap; h and h2 are called with one argument, h2 through a generic
// instruction that gives its frame a page record while it runs.
constexpr const char* kHead = R"(.version 11
.global g0 Int 3
.global g1 Int -5
.global gf Float 1.5
.global gs String "ab"
.global ga ArrayInt
.function h Int
.arg p Int
.local q Int
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 0
REF
PUSH 3
MUL
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
REF
RETURN
.end
.function h2 Int
.arg p Int
S_PUSH "x"
S_POP
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
RETURN
.end
.function f Int
.local a Int
.local b Int
.local x Float
.local i Int
)";

// Reads past the end give 0 instead of failing, so a statement begun on the last byte can still be
// completed. Choice 0 leads to a leaf in the expression writers and to a plain assignment in
// statement, which is what ends the recursion.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> b) : m_bytes(b) {}
  bool done() const { return m_at >= m_bytes.size(); }
  uint8_t next() { return m_at < m_bytes.size() ? m_bytes[m_at++] : 0; }

 private:
  std::span<const uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// Writes the body of f: statements of the shapes a compiler writes, mostly
// well typed, with a raw instruction now and then so that failures come in
// the middle of things too. Nesting is bounded by fixed depths.
class Writer {
 public:
  explicit Writer(std::span<const uint8_t> bytes) : m_in(bytes) {}

  // Checks for remaining bytes between top-level statements, not inside them, and stops at 48 to
  // limit the program's size. The text is moved out, so a Writer serves for one body.
  std::string body() {
    for (int n = 0; n < 48 && !m_in.done(); ++n) top_statement();
    return std::move(m_out);
  }

 private:
  // Chosen for the edges of integer arithmetic: both limits, -1 and 0 as divisors, and 31 and 32
  // as shift counts.
  static constexpr int32_t kValues[] = {0, 1, 2, 3, -1, 7, 4, 5, INT32_MIN, INT32_MAX, 100, -7, 31, 32, 16, 9};
  static constexpr const char* kFloats[] = {"0.0", "1.5", "-2.25", "3.0", "0.1", "-0.0", "1000000.0", "0.5"};
  // Includes a format for S_MOD and a number for STOI next to plain text, so that conversions meet
  // both fitting and unfitting strings.
  static constexpr const char* kStrings[] = {"\"\"", "\"ab\"", "\"%d\"", "\"12\"", "\"b\"", "\"x y\""};

  uint8_t pick() { return m_in.next(); }
  void line(const std::string& s) { m_out += s + '\n'; }
  std::string value() { return std::to_string(kValues[pick() % std::size(kValues)]); }
  // An Int local other than the loop counter 3.
  int int_local() { return pick() % 2; }

  // Emits one entry of kPieces without regard to what is on the stack, so it may underflow it or
  // mix types. Each placeholder takes one byte, in the order it appears.
  void raw() {
    std::string piece = kPieces[pick() % kPieces.size()];
    std::string out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] != '{') {
        out += piece[i];
        continue;
      }
      const char kind = piece[i + 1];
      // A placeholder is three characters long: this lands on the closing brace and the loop's own
      // step goes past it.
      i += 2;
      const uint8_t b = pick();
      switch (kind) {
        case 'v': out += std::to_string(kValues[b % std::size(kValues)]); break;
        case 'f': out += kFloats[b % std::size(kFloats)]; break;
        // Variable numbers: mostly real ones, sometimes one past or negative.
        case 'k': out += std::to_string(b % 8 < 6 ? b % 3 : b % 8 == 6 ? 5 : -1); break;
        case 's': out += kStrings[b % std::size(kStrings)]; break;
        // Names the label that is defined right after this piece. With m_labels at 4, "JUMP {L}"
        // becomes "JUMP E4" followed by "E4:", so a raw branch goes forward.
        default: out += fmt::format("E{}", m_labels); break;
      }
    }
    line(out);
    // The counter moves on here, after the operands were filled in. Raising it earlier would leave
    // the branch pointing at a label that is never defined.
    line(fmt::format("E{}:", m_labels++));
  }

  // Emits code that leaves one Int on the stack. At depth 0 the choice is limited to the first six
  // cases, which need no operands, and the others pass on depth - 1, so expression nesting ends by
  // itself.
  void int_expr(int depth) {
    const uint8_t k = pick() % (depth > 0 ? 16 : 6);
    switch (k) {
      case 0: line("PUSH " + value()); break;
      case 1: {
        // The loop counter is read too, never written.
        const int x = pick() % 4 == 2 ? 3 : int_local();
        // Reads by page and slot, the long way; case 3 reads a local through the single short
        // instruction, so both forms get compared.
        line(fmt::format("PUSHLOCALPAGE\nPUSH {}\nREF", x));
        break;
      }
      case 2: line(fmt::format("PUSHGLOBALPAGE\nPUSH {}\nREF", pick() % 2)); break;
      case 3: line(fmt::format("SH_LOCALREF {}", int_local())); break;
      case 4: line(fmt::format("SH_GLOBALREF {}", pick() % 2)); break;
      case 5: line("PUSHGLOBALPAGE\nPUSH 4\nA_EMPTY"); break;
      case 6:
      case 7:
      case 8: {
        static constexpr const char* kOps[] = {"ADD",    "SUB",    "MUL", "DIV", "MOD", "AND", "OR",   "XOR",
                                               "LSHIFT", "RSHIFT", "LT",  "GT",  "LTE", "GTE", "NOTE", "EQUALE"};
        int_expr(depth - 1);
        int_expr(depth - 1);
        // Operands are not filtered, so a divisor may be 0 or a shift count negative. Whatever the
        // machine does then has to come out the same in both runs.
        line(kOps[pick() % std::size(kOps)]);
        break;
      }
      case 9: {
        static constexpr const char* kOps[] = {"INV", "NOT", "COMPL", "ITOB"};
        int_expr(depth - 1);
        line(kOps[pick() % std::size(kOps)]);
        break;
      }
      case 10: {
        static constexpr const char* kOps[] = {"F_LT", "F_GT", "F_LTE", "F_GTE", "F_NOTE", "F_EQUALE"};
        float_expr(depth - 1);
        float_expr(depth - 1);
        line(kOps[pick() % std::size(kOps)]);
        break;
      }
      case 11:
        float_expr(depth - 1);
        line("FTOI");
        break;
      case 12:
        int_expr(depth - 1);
        // h returns 3 * p and h2 returns p - 1, so the argument pushed above is replaced by one
        // Int result.
        line(pick() % 2 ? "CALLFUNC &h" : "CALLFUNC &h2");
        break;
      case 13: {
        static constexpr const char* kOps[] = {"S_EQUALE", "S_NOTE", "S_LT", "S_GTE"};
        string_expr(depth - 1);
        string_expr(depth - 1);
        line(kOps[pick() % std::size(kOps)]);
        break;
      }
      case 14:
        string_expr(depth - 1);
        line(pick() % 2 ? "S_LENGTH2" : "STOI");
        break;
      default:
        // An element of the global array, or its length.
        if (pick() % 2) {
          line("PUSHGLOBALPAGE\nPUSH 4\nREF");
          int_expr(depth - 1);
          // The mask brings the index into 0 to 3, negative values too: -1 becomes 3. The array
          // grows by A_PUSHBACK alone in the typed statements, so the index can still lie beyond
          // its end.
          line("PUSH 3\nAND\nREF");
        } else {
          line("PUSHGLOBALPAGE\nPUSH 4\nPUSH 1\nA_NUMOF");
        }
        break;
    }
  }

  // Emits code that leaves one Float. The three leaves are a constant, local x in slot 2 and
  // global gf in slot 2; int_expr and this method call each other, both lowering the depth.
  void float_expr(int depth) {
    const uint8_t k = pick() % (depth > 0 ? 8 : 3);
    switch (k) {
      case 0: line(fmt::format("F_PUSH {}", kFloats[pick() % std::size(kFloats)])); break;
      case 1: line("PUSHLOCALPAGE\nPUSH 2\nREF"); break;
      case 2: line("PUSHGLOBALPAGE\nPUSH 2\nREF"); break;
      case 3:
        int_expr(depth - 1);
        line("ITOF");
        break;
      case 4:
        float_expr(depth - 1);
        line("F_INV");
        break;
      default: {
        static constexpr const char* kOps[] = {"F_ADD", "F_SUB", "F_MUL", "F_DIV"};
        float_expr(depth - 1);
        float_expr(depth - 1);
        line(kOps[pick() % std::size(kOps)]);
        break;
      }
    }
  }

  // Emits code that leaves one string, with a literal or the global gs as leaves. At depth 0
  // nothing but these two can be chosen.
  void string_expr(int depth) {
    const uint8_t k = pick() % (depth > 0 ? 6 : 2);
    switch (k) {
      case 0: line(fmt::format("S_PUSH {}", kStrings[pick() % std::size(kStrings)])); break;
      case 1: line("PUSHGLOBALPAGE\nPUSH 3\nS_REF"); break;
      case 2:
        int_expr(depth - 1);
        line("I_STRING");
        break;
      case 3:
        // The format has to be pushed before its value, as S_MOD takes both from the stack.
        line("S_PUSH \"%d\"");
        int_expr(depth - 1);
        line("S_MOD 10");
        break;
      default:
        string_expr(depth - 1);
        string_expr(depth - 1);
        line("S_ADD");
        break;
    }
  }

  // Emits one statement whose result, where it has one, is popped again, so that statements can
  // follow each other and loop bodies don't pile up words. A raw instruction is the exception.
  void statement(int depth) {
    const uint8_t k = pick() % 12;
    switch (k) {
      case 0:
      case 1: {
        const int x = int_local();
        // The target's page and slot go below the value. ASSIGN leaves the assigned value on the
        // stack, hence the POP.
        line(fmt::format("PUSHLOCALPAGE\nPUSH {}", x));
        int_expr(depth);
        line("ASSIGN\nPOP");
        break;
      }
      case 2: {
        static constexpr const char* kOps[] = {"PLUSA", "MINUSA", "MULA", "DIVA",    "MODA",
                                               "ANDA",  "ORA",    "XORA", "LSHIFTA", "RSHIFTA"};
        const bool global = pick() % 2;
        // int_local gives 0 or 1, which are Int slots on either page: a and b among the locals, g0
        // and g1 among the globals.
        line(fmt::format("{}\nPUSH {}", global ? "PUSHGLOBALPAGE" : "PUSHLOCALPAGE", int_local()));
        int_expr(depth);
        line(kOps[pick() % std::size(kOps)]);
        line("POP");
        break;
      }
      case 3: {
        // Slot 2 is x, the Float local, which the operators below expect as their target.
        line("PUSHLOCALPAGE\nPUSH 2");
        float_expr(depth);
        if (pick() % 2) {
          line("F_ASSIGN\nPOP");
        } else {
          static constexpr const char* kOps[] = {"F_PLUSA", "F_MINUSA", "F_MULA", "F_DIVA"};
          line(kOps[pick() % std::size(kOps)]);
          line("POP");
        }
        break;
      }
      case 4: {
        const bool inc = pick() % 2;
        line(fmt::format("PUSHLOCALPAGE\nPUSH {}\n{}", int_local(), inc ? "INC" : "DEC"));
        break;
      }
      case 5: {
        const bool inc = pick() % 2;
        const int x = int_local();
        // The value is drawn in the second form alone, so the two forms consume different numbers
        // of bytes.
        line(inc ? fmt::format("SH_LOCALINC {}", x) : fmt::format("SH_LOCALASSIGN {} {}", x, value()));
        break;
      }
      case 6:
        // The global string, assigned or appended to.
        line("PUSHGLOBALPAGE\nPUSH 3\nREF");
        string_expr(depth);
        line(pick() % 2 ? "S_ASSIGN\nS_POP" : "S_PLUSA\nS_POP");
        break;
      case 7:
        // Slot 4 is the array ga. A_PUSHBACK has no result to drop, so no POP follows.
        line("PUSHGLOBALPAGE\nPUSH 4");
        int_expr(depth);
        line("A_PUSHBACK");
        break;
      case 8: {
        // if (...) statement
        const int skip = m_labels++;
        int_expr(depth);
        line(fmt::format("{} S{}", pick() % 2 ? "IFZ" : "IFNZ", skip));
        // Depth stops at 0, yet statement(0) may pick another if. Such nesting is limited by the
        // input: once the bytes run out, the choice is 0 and a plain assignment closes it.
        statement(depth - 1 < 0 ? 0 : depth - 1);
        line(fmt::format("S{}:", skip));
        break;
      }
      case 9: {
        // if (local < c) statement, as a short form
        const int skip = m_labels++;
        const char* test = pick() % 2 ? "LT" : "GE";
        const int x = int_local();
        // Jumps over the statement when the test holds. The inner statement takes its own label
        // numbers, so the one reserved above stays unique.
        line(fmt::format("SH_IF_LOC_{}_IMM {} {} S{}", test, x, value(), skip));
        statement(0);
        line(fmt::format("S{}:", skip));
        break;
      }
      case 10:
        int_expr(depth);
        line("POP");
        break;
      default:
        // A raw instruction needs choice 11 of 12 and then one in four, so most programs get far
        // before something ill-typed happens.
        if (pick() % 4 == 0)
          raw();
        else
          statement(0);
        break;
    }
  }

  // One choice in six starts a loop. Loops are made here and not in statement, so they never nest,
  // and one counter local is enough.
  void top_statement() {
    if (pick() % 6 != 0) {
      statement(2);
      return;
    }
    // A counting loop over local 3 whose body leaves the counter alone.
    const int top = m_labels++;
    // The test comes after the body, so the bound is the number of passes: with 3, the body sees
    // the counter at 0, 1 and 2, as long as no raw instruction disturbs it.
    const int bound = 1 + pick() % 5;
    line("PUSHLOCALPAGE\nPUSH 3\nPUSH 0\nASSIGN\nPOP");
    line(fmt::format("T{}:", top));
    for (int n = 1 + pick() % 3; n > 0; --n) statement(1);
    // The same increment and test in long and short form, both jumping back while the counter is
    // below the bound.
    if (pick() % 2)
      line(fmt::format("PUSHLOCALPAGE\nPUSH 3\nINC\nPUSHLOCALPAGE\nPUSH 3\nREF\nPUSH {}\nLT\nIFNZ T{}", bound, top));
    else
      line(fmt::format("SH_LOCALINC 3\nSH_IF_LOC_LT_IMM 3 {} T{}", bound, top));
  }

  Cursor m_in;
  std::string m_out;
  // One counter numbers the E, S and T labels alike, so no two labels in the body share a name.
  int m_labels = 0;
};

// What a machine ended with, as text: equal texts mean equal machines.
std::string state_of(const vm::Vm& m, const vm::VmResult<void>& r, uint32_t ip) {
  // The instruction pointer enters the text for failures alone, so two runs that fail with the
  // same message at different places still differ.
  std::string s = r ? "returned" : fmt::format("failed at {:#x}: {}", ip, r.error().message_text());
  s += "\nstack:";
  for (int32_t w : m.stack) s += fmt::format(" {}", w);
  s += fmt::format("\nframes: {}\n", m.frames.size());
  s += heap_digest(m);
  return s;
}

// Gives null when any stage fails, from assembling to setting up the globals. The globals are
// initialised here, so that both machines enter f from the same state.
std::unique_ptr<vm::Vm> machine_of(const std::string& text, RecordingHost& host) {
  auto bytes = assemble(text);
  if (!bytes) return nullptr;
  auto image = script::Ain::create(*bytes);
  if (!image) return nullptr;
  auto made = vm::Vm::create(std::move(*image), {}, {});
  if (!made) return nullptr;
  if (!vm::init_globals(**made, host)) return nullptr;
  return std::move(*made);
}

}  // namespace

// kHead ends inside the open function f, after its locals, so the body goes straight in and the
// tail closes f and makes it the main function. Empty input yields a body of RETURN alone.
std::string differential_program(std::span<const uint8_t> bytes) {
  return std::string(kHead) + Writer(bytes).body() + "RETURN\n.end\n.main f\n";
}

// An empty answer means that the runs agreed, but also that the program could not be set up or was
// left undecided. Otherwise the answer shows both end states. The text must define a function f,
// whose index is used without a check.
std::string compare_run_loop_with_steps(const std::string& text) {
  RecordingHost loop_host, step_host;
  auto loop = machine_of(text, loop_host);
  auto step = machine_of(text, step_host);
  if (!loop || !step) return "";
  const int32_t f = *loop->image.function_index_str("f");

  // A raw instruction in a loop's body may keep the loop going; such a
  // program is left undecided.
  constexpr int kSteps = 1 << 20;
  // Set on this machine alone; the stepped run counts its instructions itself, up to the same
  // 1048576.
  loop->instruction_budget = kSteps;
  const vm::VmResult<void> looped = vm::run_function(*loop, f, -1, loop_host);
  // Recognised by its text, so this string must match the machine's message exactly. The same goes
  // for "no end in sight" below.
  if (!looped && looped.error().message_text() == "instruction budget used up") return "";

  // One instruction at a time, as the run loop's general path takes them,
  // until the outermost frame returns to -1. Forward branches bound the count.
  vm::VmResult<void> stepped = [&]() -> vm::VmResult<void> {
    if (auto r = vm::call_function(*step, f, -1, step_host); !r) return std::unexpected(std::move(r).error());
    for (int n = 0; n < kSteps; ++n) {
      // This is -1 as an unsigned word, the return address given to f. It has to be tested before
      // the fetch, since no instruction lies there.
      if (step->ip == 0xffffffffu) return {};
      const vm::DecodedInstruction* ins = step->code.at(step->ip);
      if (!ins) return std::unexpected(vm::VmError::illegal_instruction_pointer(step->ip));
      auto r = vm::exec_instruction(*step, *ins, step_host);
      if (!r) return std::unexpected(std::move(r).error());
      // exec_instruction answers how far to move on. After a failure this line is not reached, so
      // `ip` is not advanced past the failing instruction and can be compared.
      step->ip += *r;
    }
    return std::unexpected(vm::VmError::message("no end in sight"));
  }();
  if (!stepped && stepped.error().message_text() == "no end in sight") return "";
  // The run loop puts `ip` back where it was once the outermost frame returns.
  if (stepped) step->ip = loop->ip;

  // Failures are compared too, not skipped: both runs must stop at the same instruction with the
  // same message, stack, frame count and heap digest.
  const std::string a = state_of(*loop, looped, loop->ip);
  const std::string b = state_of(*step, stepped, step->ip);
  if (a == b) return "";
  return fmt::format("run loop:\n{}\nstep by step:\n{}", a, b);
}

}  // namespace testing_support
