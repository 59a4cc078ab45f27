// Short instruction runs the run loop takes as one step: the same results and
// errors as running them one by one, jumps into their middle, and the
// decoder's marking around breakpoint markers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"
#include "vm/bytecode.h"

namespace fused_runs_test {

using namespace testing_support;

namespace {

struct Case {
  const char* name;
  const char* decls;  // ".local" / ".global" lines
  const char* body;   // code run before RETURN
  std::vector<int32_t> stack;
  const char* error;  // "" for success
};

void check(const Case& c) {
  const std::string text = fmt::format(".version 11\n{}\n.function f Int\n{}\n{}\nRETURN\n.end\n.main f\n",
                                       std::string_view(c.decls).starts_with(".global") ? c.decls : "",
                                       std::string_view(c.decls).starts_with(".local") ? c.decls : "", c.body);
  check_fragment(text, c.name, c.stack, c.error);
}

TEST(FusedRunsTest, RunsGiveTheResultsOfTheirInstructions) {
  const Case cases[] = {
      {"local pair, assign, local ref",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 7\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF",
       {7},
       ""},
      {"local inc and dec",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nDEC\nPUSHLOCALPAGE\nPUSH 0\nREF",
       {1},
       ""},
      {"local dec wraps", ".local x Int", "PUSHLOCALPAGE\nPUSH 0\nDEC\nPUSHLOCALPAGE\nPUSH 0\nREF", {-1}, ""},
      {"global ref", ".global g Int 41", "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 1\nADD", {42}, ""},
      {"push add and sub", "", "PUSH 5\nPUSH 3\nADD\nPUSH 2\nSUB", {6}, ""},
      {"push add wraps", "", "PUSH 2147483647\nPUSH 1\nADD", {INT32_MIN}, ""},
      {"push sub wraps", "", "PUSH -2147483648\nPUSH 1\nSUB", {INT32_MAX}, ""},
      {"push mul and mod", "", "PUSH -7\nPUSH 3\nMUL\nPUSH 4\nMOD", {-1}, ""},
      {"push mod by zero and -1", "", "PUSH 7\nPUSH 0\nMOD\nPUSH -2147483648\nPUSH -1\nMOD", {0, 0}, ""},
      {"push mul wraps", "", "PUSH 65536\nPUSH 65536\nMUL", {0}, ""},
      {"assign then pop",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 5\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF",
       {5},
       ""},
      {"compound assignments then pop",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 9\nPLUSA\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 4\nMODA\nPOP\n"
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 0\nDIVA\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 3\nLSHIFTA\nPOP\nPUSHLOCALPAGE\nPUSH "
       "0\nREF",
       {8},
       ""},
      {"moda by zero then pop clears",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 9\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 0\nMODA\nPOP\nPUSHLOCALPAGE\nPUSH "
       "0\nREF",
       {0},
       ""},
      // A jump onto the ADD of a PUSH, ADD run adds what is already there.
      {"jump into a run", "", "PUSH 10\nPUSH 20\nJUMP mid\nPUSH 3\nmid:\nADD", {30}, ""},
      {"local plus and minus a constant",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 9\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 4\nADD\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 12\nSUB",
       {13, -3},
       ""},
      {"local plus a constant wraps",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 2147483647\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 1\nADD\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH -1\nSUB",
       {INT32_MIN, INT32_MIN},
       ""},
      {"jump onto the PUSH after a local's value",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 5\nASSIGN\nPOP\nPUSH 1\nJUMP c\nPUSHLOCALPAGE\nPUSH 0\nREF\nc:\nPUSH 3\nSUB",
       {-2},
       ""},
      {"jump onto the REF of a local run",
       ".local x Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 9\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nJUMP r\nPUSHLOCALPAGE\nPUSH 0\nr:\nREF",
       {9},
       ""},
  };
  for (const auto& c : cases) check(c);
}

// A branch to -1 ends the run like a return of the outermost frame, whether it
// is taken by the quick handlers, inside a fused run or one by one.
TEST(FusedRunsTest, BranchesToMinusOneEndTheRun) {
  const Case cases[] = {
      {"jump", "", "PUSH 7\nJUMP -1\nPUSH 8", {7}, ""},
      {"ifz taken", "", "PUSH 7\nPUSH 0\nIFZ -1\nPUSH 8", {7}, ""},
      {"ifnz taken", "", "PUSH 7\nPUSH 1\nIFNZ -1\nPUSH 8", {7}, ""},
      {"push, compare, branch", "", "PUSH 7\nPUSH 1\nPUSH 2\nLT\nIFNZ -1\nPUSH 8", {7}, ""},
      {"compare, branch", "", "PUSH 7\nPUSH 1\nPUSH 2\nSWAP\nSWAP\nLT\nIFNZ -1\nPUSH 8", {7}, ""},
      {"local against constant", ".local x Int", "PUSH 7\nSH_IF_LOC_GE_IMM 0 0 -1\nPUSH 8", {7}, ""},
      {"local's value, compare, branch",
       ".local x Int",
       "PUSH 7\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 1\nLT\nIFNZ -1\nPUSH 8",
       {7},
       ""},
      {"elsewhere still illegal", "", "PUSH 7\nJUMP -3", {7}, "illegal instruction pointer: 0xfffffffd"},
  };
  for (const auto& c : cases) check(c);
}

// The quick path of a run gives way to its instructions one by one, so a
// failing run reports what the failing instruction reports.
TEST(FusedRunsTest, FailingRunsReportTheirInstructionsErrors) {
  auto plain_error = [](const char* body) {
    // The same instructions with a jump between each, so nothing is fused.
    std::string spaced;
    std::string line;
    int k = 0;
    for (const char* p = body;; ++p) {
      if (*p == '\n' || *p == '\0') {
        spaced += line + fmt::format("\nJUMP s{}\ns{}:\n", k, k);
        ++k;
        line.clear();
        if (*p == '\0') break;
      } else {
        line += *p;
      }
    }
    return spaced;
  };
  const char* bodies[] = {
      "PUSHLOCALPAGE\nPUSH 5\nREF",
      "PUSHLOCALPAGE\nPUSH -1\nREF",
      "PUSHLOCALPAGE\nPUSH 5\nINC",
      "PUSHLOCALPAGE\nPUSH 5\nDEC",
      "PUSHGLOBALPAGE\nPUSH 3\nREF",
      "PUSH 1\nADD",
      "PUSH 1\nSUB",
      "PUSH 1\nLT\nIFZ 0",
      "PUSH 1\nPUSH 2\nPOP\nPOP\nLT\nIFNZ 0",
      "PUSH 3\nMUL",
      "PUSH 3\nMOD",
      "PUSHLOCALPAGE\nPUSH 4\nPUSH 1\nASSIGN\nPOP",
      "PUSH 9\nPUSH 1\nASSIGN\nPOP",
      "PUSH 9\nPUSH 1\nPUSH 2\nASSIGN\nPOP",
      "PUSHLOCALPAGE\nPUSH 4\nPUSH 1\nPLUSA\nPOP",
      "PUSH -1\nPUSH 0\nPUSH 1\nMODA\nPOP",
      "PUSH 0\nPUSH 1\nMINUSA\nPOP",
      "F_PUSH 1.0\nF_ADD",
      "F_PUSH 2.0\nF_DIV",
      "PUSHLOCALPAGE\nPUSH 4\nF_PUSH 1.0\nF_PLUSA\nPOP",
      "PUSH 0\nF_PUSH 1.0\nF_MULA\nPOP",
      "PUSHLOCALPAGE\nPUSH 5\nINC\nPUSHLOCALPAGE\nPUSH 5\nREF\nPUSH 3\nLT\nIFNZ 0",
      "PUSHLOCALPAGE\nPUSH -1\nINC\nPUSHLOCALPAGE\nPUSH -1\nREF\nPUSH 3\nGTE\nIFZ 0",
      "PUSHLOCALPAGE\nPUSH 3\nREF\nADD",
      "PUSHLOCALPAGE\nPUSH 5\nREF\nPUSH 1\nSUB",
      "PUSHLOCALPAGE\nPUSH -1\nREF\nPUSH 1\nADD",
      "PUSHLOCALPAGE\nPUSH 5\nREF\nPUSH 2\nLT\nIFZ 0",
      "PUSHLOCALPAGE\nPUSH 1\nREF\nPUSH 2\nEQUALE\nIFNZ 0",
      "PUSHLOCALPAGE\nPUSH 0\nREF\nF_MUL",
      "PUSH 2\nPUSHLOCALPAGE\nPUSH 0\nREF\nREF",
      "PUSHLOCALPAGE\nPUSH 4\nREF\nITOF",
      "F_PUSH 1.0\nPUSHLOCALPAGE\nPUSH 3\nREF",
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 0\nREF\nREF",
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 9\nREF\nREF",
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 7\nREF",
      "PUSHLOCALPAGE\nPUSH 7\nREF\nPUSHLOCALPAGE\nPUSH 0\nREF",
      "PUSHLOCALPAGE\nPUSH 7\nF_PUSH 1.0\nF_ASSIGN",
      "PUSHGLOBALPAGE\nPUSHLOCALPAGE\nPUSH 0\nPUSH 5\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF\nREF",
      "PUSH 1\nPUSH 2\nF_ADD\nF_MUL",
      "PUSH 1\nF_SUB\nF_DIV",
  };
  for (const char* body : bodies) {
    RecordingHost h1, h2;
    const std::string fused =
        fmt::format(".version 11\n.function f Int\n.local x Int\n{}\nRETURN\n.end\n.main f\n", body);
    const std::string plain =
        fmt::format(".version 11\n.function f Int\n.local x Int\n{}\nRETURN\n.end\n.main f\n", plain_error(body));
    auto a = run_text(fused, "f", h1);
    auto b = run_text(plain, "f", h2);
    ASSERT_FALSE(a.result.has_value()) << body;
    EXPECT_EQ(error_text(a.result), error_text(b.result)) << body;
    ASSERT_TRUE(a.vm && b.vm);
    EXPECT_EQ(a.vm->stack, b.vm->stack.to_vector()) << body;
  }
}

// Every comparison with IFZ and IFNZ, right after a PUSH and not, for operands
// below, equal to and above each other.
TEST(FusedRunsTest, CompareAndBranchRunsJumpExactlyWhenTheirBranchWould) {
  struct Cmp {
    const char* name;
    bool (*holds)(int32_t, int32_t);
  };
  const Cmp cmps[] = {
      {"LT", [](int32_t a, int32_t b) { return a < b; }},    {"GT", [](int32_t a, int32_t b) { return a > b; }},
      {"LTE", [](int32_t a, int32_t b) { return a <= b; }},  {"GTE", [](int32_t a, int32_t b) { return a >= b; }},
      {"NOTE", [](int32_t a, int32_t b) { return a != b; }}, {"EQUALE", [](int32_t a, int32_t b) { return a == b; }},
  };
  const std::pair<int32_t, int32_t> operands[] = {{-3, 4}, {4, 4}, {INT32_MAX, INT32_MIN}};
  for (const auto& cmp : cmps) {
    for (const char* branch : {"IFZ", "IFNZ"}) {
      for (const bool after_push : {true, false}) {
        for (const auto& [a, b] : operands) {
          // SWAP twice leaves the operands as they were but puts something
          // other than a PUSH before the comparison.
          const std::string body = fmt::format("PUSH {}\nPUSH {}\n{}{}\n{} taken\nPUSH 100\nRETURN\ntaken:\nPUSH 200",
                                               a, b, after_push ? "" : "SWAP\nSWAP\n", cmp.name, branch);
          const bool jumps = cmp.holds(a, b) == (std::string_view(branch) == "IFNZ");
          check(Case{cmp.name, "", body.c_str(), {jumps ? 200 : 100}, ""});
        }
      }
      // The left operand a local's value, the right one a constant.
      for (const auto& [a, b] : operands) {
        const std::string body = fmt::format(
            "PUSHLOCALPAGE\nPUSH 0\nPUSH {}\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH {}\n{}\n{} taken\n"
            "PUSH 100\nRETURN\ntaken:\nPUSH 200",
            a, b, cmp.name, branch);
        const bool jumps = cmp.holds(a, b) == (std::string_view(branch) == "IFNZ");
        check(Case{cmp.name, ".local x Int", body.c_str(), {jumps ? 200 : 100}, ""});
      }
    }
  }
}

// Two float operations back to back are one run; each result is rounded to
// float as when they run apart, infinities and NaN included.
TEST(FusedRunsTest, FloatOperationPairsRoundLikeTheirInstructions) {
  struct Op {
    const char* name;
    float (*apply)(float, float);
  };
  const Op ops[] = {
      {"F_ADD", [](float x, float y) { return x + y; }},
      {"F_SUB", [](float x, float y) { return x - y; }},
      {"F_MUL", [](float x, float y) { return x * y; }},
      {"F_DIV", [](float x, float y) { return x / y; }},
  };
  struct Operands {
    float a, b, c;
  };
  const Operands operands[] = {{1.1f, 3.3f, 7.7f}, {16777216.0f, 1.0f, 3.0f}, {0.1f, 1.0f, 0.0f}, {-0.0f, 0.0f, 0.3f}};
  for (std::size_t i = 0; i < std::size(ops); ++i) {
    for (std::size_t j = 0; j < std::size(ops); ++j) {
      for (const auto& o : operands) {
        // SWAP SWAP keeps the pushed constant out of the run before the pair.
        const std::string body = fmt::format("F_PUSH {:.9f}\nF_PUSH {:.9f}\nF_PUSH {:.9f}\nSWAP\nSWAP\n{}\n{}", o.a,
                                             o.b, o.c, ops[i].name, ops[j].name);
        const float want = ops[j].apply(o.a, ops[i].apply(o.b, o.c));
        const std::string name = fmt::format("{} {} on {} {} {}", ops[i].name, ops[j].name, o.a, o.b, o.c);
        RecordingHost host;
        auto run = run_text(fmt::format(".version 11\n.function f Int\n{}\nRETURN\n.end\n.main f\n", body), "f", host);
        ASSERT_TRUE(run.result.has_value()) << name << ": " << error_text(run.result);
        ASSERT_EQ(run.vm->stack.size(), 1u) << name;
        EXPECT_EQ(run.vm->stack[0], std::bit_cast<int32_t>(want)) << name;
        // The pair is marked where it starts: after FUNC, three pushes and two swaps.
        EXPECT_EQ(run.vm->code.instructions[6].fused, vm::fused::FOpPair + 4 * i + j) << name;
      }
    }
  }
}

TEST(FusedRunsTest, DecoderMarksRunsButNeverAcrossABreakpointMarker) {
  auto bytes = assemble(
      ".version 11\n.function f Int\n.local x Int\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 2\nLT\nIFZ 0\n"
      "PUSHLOCALPAGE\nPUSH 0\nPUSH 1\nASSIGN\nRETURN\n.end\n.main f\n");
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  auto image = script::Ain::create(*bytes);
  ASSERT_TRUE(image.has_value());
  using namespace vm::fused;
  auto kinds = [](const vm::DecodedCode& code) {
    std::vector<int> out;
    for (const auto& r : code.instructions)
      if (r.opcode != 0x61 && r.opcode != 0x7e && r.opcode != vm::kEndOfCode)
        out.push_back(r.fused);  // FUNC, ENDFUNC and the end record aside
    return out;
  };
  const vm::DecodedCode code = *vm::bytecode::decode_code(*image);
  // PUSHLOCALPAGE PUSH REF PUSH LT IFZ | PUSHLOCALPAGE PUSH PUSH | ASSIGN | RETURN; the runs' inner
  // records carry kinds of their own where a run starts there.
  EXPECT_EQ(kinds(code), (std::vector<int>{LocalRefPushCmpBranch + 0, None, None, PushCmpBranch + 0, CmpBranch + 0,
                                           None, LocalPairPush, None, None, None, None}));
  EXPECT_EQ(length(LocalRefPushCmpBranch + 0), 6u);
  // A breakpoint marker on the REF: the first run shrinks to a pair.
  const vm::DecodedInstruction* ref = nullptr;
  for (const auto& r : code.instructions)
    if (r.opcode == 0x02) ref = &r;
  ASSERT_NE(ref, nullptr);
  image->code[ref->address + 1] |= 0x40;
  const vm::DecodedCode marked = *vm::bytecode::decode_code(*image);
  EXPECT_EQ(kinds(marked)[0], LocalPair);
  EXPECT_EQ(kinds(marked)[2], None);
  // Every record dispatches by its kind and opcode, the marked one to the
  // breakpoint entry; setting and clearing a breakpoint keeps them so.
  auto handlers_agree = [](const vm::DecodedCode& c) {
    for (const auto& r : c.instructions)
      if (r.handler != handler_of(r)) return false;
    return true;
  };
  EXPECT_TRUE(handlers_agree(code));
  EXPECT_TRUE(handlers_agree(marked));
  EXPECT_EQ(marked.at(ref->address)->handler, kBreakpointHandler);
  EXPECT_EQ(code.instructions.back().handler, vm::kEndOfCode);
  vm::DecodedCode changed = code;
  const std::size_t at = static_cast<std::size_t>(changed.index_at(ref->address));
  changed.instructions[at].breakpoint = 1;
  remark_around(changed.instructions, at);
  EXPECT_TRUE(handlers_agree(changed));
  EXPECT_EQ(changed.instructions[at].handler, kBreakpointHandler);
  EXPECT_EQ(changed.instructions[at - 2].fused, LocalPair);
  changed.instructions[at].breakpoint = 0;
  remark_around(changed.instructions, at);
  EXPECT_TRUE(handlers_agree(changed));
  EXPECT_EQ(changed.instructions[at - 2].fused, LocalRefPushCmpBranch + 0);
}

// A local's value followed by a constant and an addition, a subtraction or a
// comparison with its branch is one run; anything else after the constant
// leaves the local's run and the constant's own.
TEST(FusedRunsTest, DecoderMarksALocalAgainstAConstant) {
  using namespace vm::fused;
  struct Row {
    const char* tail;
    int first;
    int fourth;
  };
  const Row rows[] = {
      {"PUSH 3\nADD\n", LocalRefPushAdd, PushAdd},
      {"PUSH 3\nSUB\n", LocalRefPushSub, PushSub},
      {"PUSH 3\nGTE\nIFNZ 0\n", LocalRefPushCmpBranch + 2 * 3 + 1, PushCmpBranch + 2 * 3 + 1},
      {"PUSH 3\nEQUALE\nIFZ 0\n", LocalRefPushCmpBranch + 2 * 5, PushCmpBranch + 2 * 5},
      {"PUSH 3\nMUL\n", LocalRef, PushMul},
      {"PUSH 3\nLT\nPOP\n", LocalRef, None},
  };
  for (const Row& row : rows) {
    auto bytes = assemble(fmt::format(
        ".version 11\n.function f Int\n.local x Int\nPUSHLOCALPAGE\nPUSH 0\nREF\n{}RETURN\n.end\n.main f\n", row.tail));
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    auto image = script::Ain::create(*bytes);
    ASSERT_TRUE(image.has_value());
    const vm::DecodedCode code = *vm::bytecode::decode_code(*image);
    // After the FUNC record.
    EXPECT_EQ(static_cast<int>(code.instructions[1].fused), row.first) << row.tail;
    EXPECT_EQ(static_cast<int>(code.instructions[4].fused), row.fourth) << row.tail;
  }
}

// The step of a counting loop is one run of nine records; a breakpoint marker
// on any of them, or a different variable in the comparison, leaves the
// shorter runs inside it.
TEST(FusedRunsTest, DecoderMarksTheCountingLoopStep) {
  using namespace vm::fused;
  const char* step = "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH {}\nREF\nPUSH 10\nGTE\nIFZ 0\n";
  auto first_kind = [&](int compared, int marked) {
    auto bytes =
        assemble(fmt::format(".version 11\n.function f Int\n.local i Int\n.local j Int\n{}RETURN\n.end\n.main f\n",
                             fmt::format(fmt::runtime(step), compared)));
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    auto image = script::Ain::create(*bytes);
    EXPECT_TRUE(image.has_value());
    const vm::DecodedCode code = *vm::bytecode::decode_code(*image);
    // The function's FUNC record comes first.
    if (marked >= 0) image->code[code.instructions[1 + static_cast<std::size_t>(marked)].address + 1] |= 0x40;
    return static_cast<int>(vm::bytecode::decode_code(*image)->instructions[1].fused);
  };
  EXPECT_EQ(first_kind(0, -1), LocalIncCmpBranch + 2 * 3);
  EXPECT_EQ(first_kind(1, -1), LocalInc);
  for (int marked = 1; marked < 9; ++marked)
    EXPECT_EQ(first_kind(0, marked), marked == 1 ? None : marked == 2 ? LocalPair : LocalInc) << marked;
}

// An array element indexed by locals, a constant before a local and a local
// converted to float are single runs; a breakpoint marker inside the first
// leaves the shorter runs it holds.
TEST(FusedRunsTest, DecoderMarksIndexingAndConversionRuns) {
  using namespace vm::fused;
  const char* body =
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF\nREF\n"
      "F_PUSH 1.0\nPUSHLOCALPAGE\nPUSH 1\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF\nITOF\n";
  auto bytes = assemble(
      fmt::format(".version 11\n.function f Int\n.local a Int\n.local i Int\n{}RETURN\n.end\n.main f\n", body));
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  auto image = script::Ain::create(*bytes);
  ASSERT_TRUE(image.has_value());
  auto kind_at = [](const vm::DecodedCode& code, std::size_t k) {
    return static_cast<int>(code.instructions[1 + k].fused);  // after the FUNC record
  };
  const vm::DecodedCode code = *vm::bytecode::decode_code(*image);
  EXPECT_EQ(kind_at(code, 0), LocalIndex);
  EXPECT_EQ(kind_at(code, 3), LocalRefRef);
  EXPECT_EQ(kind_at(code, 7), PushLocalRef);
  EXPECT_EQ(kind_at(code, 8), LocalRefPair);
  EXPECT_EQ(kind_at(code, 11), LocalRefItof);
  EXPECT_EQ(length(LocalIndex), 7u);
  EXPECT_EQ(length(PushLocalRef), 4u);
  EXPECT_EQ(length(LocalRefItof), 4u);
  EXPECT_EQ(length(LocalRefPair), 6u);
  EXPECT_EQ(length(LocalPairPush), 3u);
  EXPECT_EQ(length(LocalRefPushAdd), 5u);
  EXPECT_EQ(length(LocalRefPushSub), 5u);
  // A marker on the second local's PUSH: the first local's value alone.
  image->code[code.instructions[5].address + 1] |= 0x40;
  EXPECT_EQ(kind_at(*vm::bytecode::decode_code(*image), 0), LocalRef);
}

}  // namespace

}  // namespace fused_runs_test
