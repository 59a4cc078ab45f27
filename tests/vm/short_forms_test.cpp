// Short-form SH_ instructions as a table of code fragments with the stack or the
// exact error they must leave.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

namespace short_forms_test {

using namespace testing_support;

namespace {

struct Case {
  const char* name;
  const char* decls;  // ".global" / ".string" lines before the function
  const char* locals;
  const char* body;
  std::vector<int32_t> stack;
  const char* error;
};

const char* kLocals = ".local i Int\n.local j Int\n.local s String\n.local t String\n.local a ArrayString";

const Case kCases[] = {
    {"localref and localrefref",
     "",
     kLocals,
     "SH_LOCALASSIGN 0 4\nSH_LOCALASSIGN 1 6\nSH_LOCALREF 1\nSH_LOCALREFREF 0",
     {6, 4, 6},
     ""},
    {"inc, dec and subtract wrap",
     "",
     kLocals,
     "SH_LOCALASSIGN 0 2147483647\nSH_LOCALINC 0\nSH_LOCALREF 0\nSH_LOCALDEC 0\nSH_LOCALREF 0\n"
     "SH_LOCALASSIGN_SUB_IMM 1 -2147483648\nSH_LOCALREF 1",
     {INT32_MIN, INT32_MAX, INT32_MIN},
     ""},
    {"if local >= imm jumps on equal",
     "",
     kLocals,
     "SH_LOCALASSIGN 0 5\nSH_IF_LOC_GE_IMM 0 5 yes\nPUSH 0\nRETURN\nyes:\nPUSH 1",
     {1},
     ""},
    {"if local > imm continues on equal",
     "",
     kLocals,
     "SH_LOCALASSIGN 0 5\nSH_IF_LOC_GT_IMM 0 5 yes\nPUSH 0\nRETURN\nyes:\nPUSH 1",
     {0},
     ""},
    {"if local < imm and != imm",
     "",
     kLocals,
     "SH_IF_LOC_LT_IMM 0 1 a1\nPUSH 9\na1:\nSH_IF_LOC_NE_IMM 0 0 a2\nPUSH 7\na2:",
     {7},
     ""},
    {"outside a range",
     "",
     kLocals,
     "SH_LOCALASSIGN 0 10\nSH_LOC_LT_IMM_OR_LOC_GE_IMM 0 0 10\nSH_LOCALASSIGN 0 9\nSH_LOC_LT_IMM_OR_LOC_GE_IMM 0 0 10\n"
     "SH_LOCALASSIGN 0 -1\nSH_LOC_LT_IMM_OR_LOC_GE_IMM 0 0 10",
     {1, 0, 1},
     ""},
    {"delete of -1 leaves -1",
     "",
     ".local o Struct:0",
     "SH_LOCALASSIGN 0 -1\nSH_LOCALDELETE 0\nSH_LOCALREF 0",
     {-1},
     ""},
    {"member read outside a method", "", kLocals, "SH_STRUCTREF 0", {}, "out of bounds page access: heap=-1, var=0"},
    // Variables out of range fail with the plain reads' and writes' error.
    {"local read out of range", "", kLocals, "SH_LOCALREF 5", {}, "out of bounds page access: heap=1, var=5"},
    {"second word of a local pair out of range", "", kLocals, "SH_LOCALREFREF 4", {}, "out of bounds page access: heap=1, var=5"},
    {"local write out of range", "", kLocals, "SH_LOCALASSIGN -1 3", {}, "out of bounds page access: heap=1, var=-1"},
    {"local increment out of range", "", kLocals, "SH_LOCALINC 5", {}, "out of bounds page access: heap=1, var=5"},
    {"local branch out of range", "", kLocals, "SH_IF_LOC_LT_IMM 5 0 yes\nyes:", {}, "out of bounds page access: heap=1, var=5"},
    {"global read out of range", "", kLocals, "SH_GLOBALREF 0", {}, "out of bounds page access: heap=0, var=0"},
    {"string constant past the table is empty",
     "",
     kLocals,
     "PUSHLOCALPAGE\nPUSH 2\nSH_IF_SREF_NE_STR0 999 differs\nPUSH 1\nRETURN\ndiffers:\nPUSH 2",
     {1},
     ""},
    {"string constant compare",
     ".string \"abc\"",
     kLocals,
     "SH_LOCALREF 2\nSH_S_ASSIGN_STR0 0\nSH_LOCALSREF_EQ_STR0 2 0\nSH_LOCALSREF_NE_STR0 2 0\nSH_LOCALSREF_EMPTY 2\n"
     "SH_LOCALSREF_EMPTY 3",
     {1, 0, 0, 1},
     ""},
    {"text assignment between locals shares the text",
     ".string \"xy\"",
     kLocals,
     "SH_LOCALREF 2\nSH_S_ASSIGN_STR0 0\nSH_LOCALREF_SASSIGN_LOCALSREF 3 2\nPUSHLOCALPAGE\nPUSH 3\nSH_IF_SREF_NE_STR0 "
     "0 no\n"
     "PUSH 1\nRETURN\nno:\nPUSH 0",
     {1},
     ""},
    {"string text assignment into an int",
     "",
     kLocals,
     "SH_LOCALASSIGN 0 999\nSH_LOCALREF 0\nSH_SASSIGN_LOCALSREF 2",
     {},
     "invalid string index: 999"},
    {"push string copies and find",
     ".string \"p\"\n.string \"q\"",
     kLocals,
     "SH_LOCALREF 2\nSH_S_ASSIGN_STR0 0\nSH_LOCAL_APUSHBACK_LOCALSREF 4 2\nSH_LOCALREF 2\nSH_S_ASSIGN_STR0 1\n"
     "SH_LOCAL_APUSHBACK_LOCALSREF 4 2\nPUSHLOCALPAGE\nPUSH 4\nPUSH 1\nA_NUMOF\n"
     "PUSHLOCALPAGE\nPUSH 4\nPUSH 0\nPUSH 9\nPUSHLOCALPAGE\nPUSH 2\nSH_A_FIND_SREF",
     {2, 1},
     ""},
    {"global assignment drops nothing at slot 0",
     ".global g String",
     kLocals,
     "SH_GLOBAL_ASSIGN_IMM 0 0\nSH_GLOBAL_ASSIGN_IMM 0 5\nSH_GLOBALREF 0",
     {5},
     ""},
    {"local struct word assignment",
     "",
     kLocals,
     "SH_LOCALSTRUCT_ASSIGN_IMM 0 0 1",
     {},
     "out of bounds page access: heap=0, var=0"},
};

TEST(ShOpsTest, Table) {
  for (const auto& c : kCases) {
    const std::string text =
        fmt::format(".version 11\n.struct S\n.member x Int\n{}\n.function f Int\n{}\n{}\nRETURN\n.end\n.main f\n",
                    c.decls, c.locals, c.body);
    check_fragment(text, c.name, c.stack, c.error);
  }
}

// Assigning a global that owns an object: the immediate form lets the old one
// go without its destructor, the form taking a local runs it. A global that
// only refers to an object owns nothing to let go.
TEST(ShOpsTest, GlobalAssignmentsReleaseByTheirForm) {
  const char* image =
      ".version 11\n"
      ".struct S\n.member k Int\n.destructor S@1\n"
      ".global log ArrayInt\n.global o Struct:0\n.global p Struct:0\n.global rp RefStruct:0 2\n"
      ".function NULL\nRETURN\n.end\n"
      ".function S@1\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nA_PUSHBACK\nRETURN\n.end\n";
  struct Case {
    const char* body;
    int32_t global;
    bool destroyed;
    int32_t refs;  // of the object, when it lives
  };
  const Case cases[] = {
      {"SH_GLOBAL_ASSIGN_IMM 1 -1", 1, false, 1},
      {"PUSHLOCALPAGE\nPUSH 0\nPUSH -1\nASSIGN\nPOP\nSH_GLOBAL_ASSIGN_LOCAL 1 0", 1, true, 0},
      {"SH_GLOBAL_ASSIGN_IMM 3 -1", 3, false, 2},
      {"PUSHLOCALPAGE\nPUSH 0\nPUSH -1\nASSIGN\nPOP\nSH_GLOBAL_ASSIGN_LOCAL 3 0", 3, false, 2},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    auto r =
        run_text(fmt::format("{}.function f Int\n.local x Int\n{}\nPUSH 0\nRETURN\n.end\n", image, c.body), "f", host);
    ASSERT_TRUE(r.result.has_value()) << c.body << ": " << error_text(r.result);
    const auto& g = r.vm->heap.live_page(0)->values;
    EXPECT_EQ(g[static_cast<std::size_t>(c.global)], -1) << c.body;
    EXPECT_EQ(r.vm->heap.live_page(g[0]) != nullptr, c.destroyed) << c.body;
    if (c.global == 3) {
      EXPECT_EQ(r.vm->heap.slot(static_cast<std::size_t>(g[2])).ref_count, c.refs) << c.body;
    }
  }
}

}  // namespace

}  // namespace short_forms_test
