// Short-form SH_ instructions as a table of code fragments with the stack or the
// exact error they must leave.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

namespace short_forms_test {

using namespace testing_support;

namespace {

// One row becomes a whole program in the Table test: `decls`, `locals` and `body` are pasted into
// function f, which is then run and compared with `stack` or `error`.
struct Case {
  const char* name;
  // Strings and globals are numbered from 0 in the order written here, so ".string \"p\"\n.string
  // \"q\"" makes "p" constant 0 and "q" constant 1.
  const char* decls;  // ".global" / ".string" lines before the function
  const char* locals;
  // The table adds a final RETURN after this text. A row that tests a branch therefore puts its
  // own RETURN before the label, so that the path not taken can't run on into the other path's
  // push.
  const char* body;
  // Bottom of the stack first: with i = 4 and j = 6, SH_LOCALREF 1 pushes 6 and SH_LOCALREFREF 0
  // then pushes 4 and 6, which gives {6, 4, 6}.
  std::vector<int32_t> stack;
  // Empty for a row that has to succeed; rows that name an error leave `stack` empty.
  const char* error;
};

// Slots are i 0, j 1, s 2, t 3 and a 4, so 5 is the first index out of range. The error rows count
// on exactly five locals: SH_LOCALREFREF 4 reads a and then fails on var=5. Adding a local here
// would change what they test.
const char* kLocals = ".local i Int\n.local j Int\n.local s String\n.local t String\n.local a ArrayString";

// In the errors, heap=0 is the global page, heap=1 the page of f's locals and heap=-1 a missing
// `this`. Unassigned Int locals are 0: the "!= imm" branch falls through on i, and the struct word
// assignment takes i as page 0, which has no variables in that row. In the find row s is changed
// to "q" after "p" was appended; finding "q" at 1 and not at 0 shows that the array kept its own
// copy.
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
    // Struct S stands ahead of the row's own lines so that it is struct 0, which the row with a
    // `Struct:0` local relies on.
    const std::string text =
        fmt::format(".version 11\n.struct S\n.member x Int\n{}\n.function f Int\n{}\n{}\nRETURN\n.end\n.main f\n",
                    c.decls, c.locals, c.body);
    check_fragment(text, c.name, c.stack, c.error);
  }
}

// The forms that read `this`, run inside method S@m of a new S. Members of
// S: 0 x, 1 y, 2 s, 3 a, 4 ts, 5 p, 6 as; locals of S@m: 0 i, 1 j, 2 ls,
// 3 lt, 4 la, 5 lo, 6 lp, 7 las, 8 and 9 a reference pair.
TEST(ShOpsTest, MemberTable) {
  // Operands in the rows are positions in this text. Strings are "abc" 0 and "xyz" 1; globals are
  // g 0, gs 1, ga 2, gts 3 and gas 4; S is struct 0 and T struct 1, with v as word 0 and w as word
  // 1. T@k returns word 0 of its own object. Member p is a plain Int, so a row can store the page
  // number of a T in it, or a bad one such as 900.
  const char* decls =
      ".string \"abc\"\n.string \"xyz\"\n"
      ".global g Int\n.global gs String\n.global ga ArrayInt\n.global gts ArrayStruct:1\n.global gas ArrayString\n"
      ".struct S\n.member x Int\n.member y Int\n.member s String\n.member a ArrayInt\n.member ts ArrayStruct:1\n"
      ".member p Int\n.member as ArrayString\n.struct T\n.member v Int\n.member w Int\n"
      ".function T@k Int\nPUSHSTRUCTPAGE\nPUSH 0\nREF\nRETURN\n.end\n";
  // The last two Ints hold a reference as page and variable index. Rows store the local page in
  // slot 8 and an index in slot 9; with 1 there, SH_LOCREF_ASSIGN_MEM 8 0 writes member x into
  // local j.
  const char* locals =
      ".local i Int\n.local j Int\n.local ls String\n.local lt String\n.local la ArrayInt\n.local lo Struct:1\n"
      ".local lp Struct:1\n.local las ArrayString\n.local r Int\n.local r2 Int\n";
  // lo := a T with w = 9; member p := lo.
  const char* t_in_p = "SH_LOCALCREATE 5 1\nSH_LOCALSTRUCT_ASSIGN_IMM 5 1 9\nSH_MEM_ASSIGN_LOCAL 5 5\n";
  // Declarations and locals are shared by these rows, so only the body varies. It is a std::string
  // because many rows prepend `t_in_p`.
  struct Case {
    const char* name;
    std::string body;
    std::vector<int32_t> stack;
    const char* error;
  };
  // The copy rows compare page numbers as well as contents: SH_STRUCT_SR_REF yields a page whose
  // word 1 is 9 but whose number differs from p, hence {9, 0}. In the function name row, 0 frames
  // up is "S@m" with 3 bytes, 1 is its caller "f" with 1 byte, and 5 is beyond the call stack and
  // gives an empty string. lp is -1 until SH_LOCALCREATE fills it, which is the index the failed
  // append reports.
  const Case cases[] = {
      {"structref2", std::string(t_in_p) + "SH_STRUCTREF2 5 1", {9}, ""},
      {"structref2 past the page",
       std::string(t_in_p) + "SH_STRUCTREF2 5 7",
       {},
       "VM error: invalid page variable index 7 (len=2)"},
      {"structref2 of a free slot", "SH_MEM_ASSIGN_IMM 5 900\nSH_STRUCTREF2 5 0", {}, "invalid page index: 900"},
      {"ref_structref2", std::string(t_in_p) + "PUSHSTRUCTPAGE\nSH_REF_STRUCTREF2 5 1", {9}, ""},
      // lp.v := lo, member p := lp: word 1 of word 0 of p.
      {"structref3",
       std::string(t_in_p) +
           "SH_LOCALCREATE 6 1\nSH_LOCALREF 6\nPUSH 0\nSH_LOCALREF 5\nASSIGN\nPOP\nSH_MEM_ASSIGN_LOCAL 5 6\n"
           "SH_STRUCTREF3 5 0 1",
       {9},
       ""},
      {"itob of a local into a member",
       "SH_LOCALASSIGN 1 -12\nSH_STRUCT_ASSIGN_LOCALREF_ITOB 0 1\nSH_STRUCTREF 0\nSH_LOCALASSIGN 1 0\n"
       "SH_STRUCT_ASSIGN_LOCALREF_ITOB 0 1\nSH_STRUCTREF 0",
       {1, 0},
       ""},
      {"member through a local reference",
       "SH_MEM_ASSIGN_IMM 0 44\nPUSHLOCALPAGE\nPUSH 8\nPUSHLOCALPAGE\nASSIGN\nPOP\nSH_LOCALASSIGN 9 1\n"
       "SH_LOCREF_ASSIGN_MEM 8 0\nSH_LOCALREF 1",
       {44},
       ""},
      {"word of a member through a local reference",
       std::string(t_in_p) + "PUSHLOCALPAGE\nPUSH 8\nPUSHLOCALPAGE\nASSIGN\nPOP\nSH_LOCALASSIGN 9 0\n"
                             "SH_REF_LOCAL_ASSIGN_STRUCTREF2 5 8 1\nSH_LOCALREF 0",
       {9},
       ""},
      {"a member array that is a null page is empty",
       "SH_IF_STRUCT_A_NOT_EMPTY 3 yes\nPUSH 1\nRETURN\nyes:\nPUSH 2",
       {1},
       ""},
      {"a member array with a value",
       "PUSHSTRUCTPAGE\nPUSH 3\nPUSH 4\nA_PUSHBACK\nSH_IF_STRUCT_A_NOT_EMPTY 3 yes\nPUSH 1\nRETURN\nyes:\nPUSH 2",
       {2},
       ""},
      {"a member array test of an int",
       "SH_MEM_ASSIGN_IMM 0 800\nSH_IF_STRUCT_A_NOT_EMPTY 0 yes\nyes:",
       {},
       "invalid page index: 800"},
      {"struct copy of a member",
       std::string(t_in_p) + "SH_STRUCT_SR_REF 5 1\nDUP\nPAGE_REF 1\nSWAP\nSH_STRUCTREF 5\nEQUALE",
       {9, 0},
       ""},
      {"method call on a member",
       std::string(t_in_p) + "SH_LOCALSTRUCT_ASSIGN_IMM 5 0 8\nSH_STRUCTREF_CALLMETHOD_NO_PARAM 5 &T@k",
       {8},
       ""},
      {"name of the function k frames up",
       "SH_LOCALREF 2\nPUSH 0\nSH_S_ASSIGN_CALLSYS19\nSH_LOCAL_S_REF 2\nS_LENGTHBYTE2\nSH_LOCALREF 2\nPUSH 1\n"
       "SH_S_ASSIGN_CALLSYS19\nSH_LOCAL_S_REF 2\nS_LENGTHBYTE2\nSH_LOCALREF 2\nPUSH 5\nSH_S_ASSIGN_CALLSYS19\n"
       "SH_LOCALSREF_EMPTY 2",
       {3, 1, 1},
       ""},
      {"text of a member from a local",
       "SH_LOCALREF 2\nSH_S_ASSIGN_STR0 1\nSH_STRUCTREF_SASSIGN_LOCALSREF 2 2\nSH_STRUCTSREF_NE_STR0 2 1",
       {0},
       ""},
      {"member and local texts compared",
       "SH_STRUCTSREF_EQ_LOCALSREF 2 2\nSH_LOCALREF 2\nSH_S_ASSIGN_STR0 0\nSH_STRUCTSREF_EQ_LOCALSREF 2 2\n"
       "SH_STRUCTSREF_NE_LOCALSREF 2 2",
       {1, 0, 1},
       ""},
      {"copies of a local struct appended to arrays",
       "SH_LOCALCREATE 5 1\nSH_STRUCT_A_PUSHBACK_LOCAL_STRUCT 4 5\nSH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT 3 5\n"
       "A_NUMOF_STRUCT_1 4\nA_NUMOF_GLOB_1 3\nSH_STRUCTREF2 4 0\nSH_LOCALREF 5\nEQUALE",
       {1, 1, 0},
       ""},
      {"a local struct appended to a variable that is no array",
       "SH_LOCALCREATE 5 1\nSH_LOCAL_A_PUSHBACK_LOCAL_STRUCT 6 5",
       {},
       "invalid page index: -1"},
      {"copies of a local string appended to arrays",
       "SH_LOCALREF 2\nSH_S_ASSIGN_STR0 0\nSH_STRUCT_APUSHBACK_LOCALSREF 6 2\nSH_GLOBAL_APUSHBACK_LOCALSREF 4 2\n"
       "SH_LOCAL_APUSHBACK_LOCALSREF 7 2\nA_NUMOF_STRUCT_1 6\nA_NUMOF_GLOB_1 4\nPUSHLOCALPAGE\nPUSH 7\nPUSH 1\nA_NUMOF",
       {1, 1, 1},
       ""},
      {"struct assignment through a reference",
       "SH_LOCALCREATE 5 1\nSH_LOCALSTRUCT_ASSIGN_IMM 5 0 8\nSH_LOCALCREATE 6 1\nSH_LOCALREF 6\nPUSHLOCALPAGE\nPUSH 5\n"
       "SH_SR_ASSIGN\nSH_LOCALREF 6\nPAGE_REF 0",
       {8},
       ""},
  };
  for (const auto& c : cases) {
    // f creates the S and calls S@m on it, which gives the member forms their `this`. f returns
    // straight after the call, so the values S@m pushed are still on the stack to be compared.
    const std::string text = fmt::format(
        ".version 11\n{}.function S@m Int\n{}{}\nRETURN\n.end\n"
        ".function f Int\nNEW 0 -1\nPUSH &S@m\nCALLMETHOD 0\nRETURN\n.end\n.main f\n",
        decls, locals, c.body);
    check_fragment(text, c.name, c.stack, c.error);
  }
}

// The immediate form drops the old object's reference without its
// destructor; the form from a local releases it with the destructor.
TEST(ShOpsTest, GlobalAssignmentsAndDestructors) {
  // Both forms store -1 in global 0, which f has just filled with a new S; only the way the old
  // object is let go differs.
  for (const char* op : {"SH_GLOBAL_ASSIGN_IMM 0 -1", "SH_LOCALASSIGN 0 -1\nSH_GLOBAL_ASSIGN_LOCAL 0 0"}) {
    // The destructor prints "dtor" through CALLSYS 6, so a destructor call shows up as one entry
    // in the host's outputs.
    const std::string text = fmt::format(
        ".version 11\n.function NULL Int\nRETURN\n.end\n.struct S\n.member x Int\n.destructor S@1\n"
        ".function S@1 Int\nS_PUSH \"dtor\"\nCALLSYS 6\nS_POP\nRETURN\n.end\n.global g Struct:0\n"
        ".function f Int\n.local l Int\nPUSHGLOBALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\n{}\nPUSH 0\nRETURN\n.end\n.main "
        "f\n",
        op);
    // A fresh host for each form keeps one form's output out of the other's count.
    RecordingHost host;
    auto r = run_text(text, "f", host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    // Only the immediate form's text begins with this name; the other begins with SH_LOCALASSIGN.
    // The prefix thus picks the expected count, 0 or 1.
    EXPECT_EQ(host.outputs.size(), std::string_view(op).starts_with("SH_GLOBAL_ASSIGN_IMM") ? 0u : 1u) << op;
  }
}

// Assigning a global that owns an object: the immediate form lets the old one
// go without its destructor, the form taking a local runs it. A global that
// only refers to an object owns nothing to let go.
TEST(ShOpsTest, GlobalAssignmentsReleaseByTheirForm) {
  // Globals are log 0, o 1, p 2 and rp 3. The destructor appends 1 to log, leaving a trace in the
  // heap that can be read after the run.
  const char* image =
      ".version 11\n"
      ".struct S\n.member k Int\n.destructor S@1\n"
      ".global log ArrayInt\n.global o Struct:0\n.global p Struct:0\n.global rp RefStruct:0 2\n"
      ".function NULL\nRETURN\n.end\n"
      ".function S@1\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nA_PUSHBACK\nRETURN\n.end\n";
  struct Case {
    const char* body;
    // Slot of the global that `body` assigns; it must hold -1 afterwards.
    int32_t global;
    bool destroyed;
    int32_t refs;  // of the object, when it lives
  };
  // The rows pair the two forms over o, which owns its object, and rp, which only refers to one.
  // The local form destroys the object in o, while with rp neither form runs a destructor or moves
  // the count from 2.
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
    // Page 0 holds the globals and is still there after f has returned, so the final values are
    // read from it directly.
    const auto& g = r.vm->heap.live_page(0)->values;
    EXPECT_EQ(g[static_cast<std::size_t>(c.global)], -1) << c.body;
    // log has no page until something is appended to it, so a live page here means that the
    // destructor ran.
    EXPECT_EQ(r.vm->heap.live_page(g[0]) != nullptr, c.destroyed) << c.body;
    // The count is looked up through p, which no row assigns, so g[2] still names a slot. After an
    // assignment to o, the global holds -1 and no longer leads to its old object.
    if (c.global == 3) {
      EXPECT_EQ(r.vm->heap.slot(static_cast<std::size_t>(g[2])).ref_count, c.refs) << c.body;
    }
  }
}

}  // namespace

}  // namespace short_forms_test
