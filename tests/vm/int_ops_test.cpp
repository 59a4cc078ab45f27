// Stack words, page references and integer instructions, as tables of code
// fragments with the stack or the exact error they must leave.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

namespace int_ops_test {

using namespace testing_support;

namespace {

// Wraps a table row's instructions in a one-function program, at the row's image version, and
// hands the text to check_fragment with the stack and error the row expects. The test walks kCases
// and passes its rows one by one to check, which does the wrapping. No state passes between rows
// here: a row's text carries its own version, locals and code, so a variable that a row reads back
// must first be assigned in that same row.
struct Case {
  const char* name;
  // Written into the .version line, and it can change an instruction's form: OBJSWAP has an
  // operand and takes four words in the version 11 row, but has none and takes five in the version
  // 10 row.
  int32_t version;
  // Placed between the .function line and the body. Variables are numbered from 0 in order of
  // declaration, so with a and b declared, PUSH 1 names b. An empty string just leaves a blank
  // line.
  const char* locals;  // ".local" lines
  // Holds neither a RETURN nor a final newline, as check adds both. The illegal-opcode rows expect
  // address 0x00000006 because their instruction comes first in the body; an instruction put
  // before it would change the expected text.
  const char* body;    // code run before RETURN
  // Bottom word first. It matters for failing rows too: ADD with one word has already popped it
  // and leaves nothing, while DUP2 with one word leaves {1}.
  std::vector<int32_t> stack;
  const char* error;   // "" for success
};

void check(const Case& c) {
  // The function is declared Int, yet a body may leave several words at RETURN; the cmp row leaves
  // -1, 1 and 0, and the row lists them all.
  const std::string text = fmt::format(".version {}\n.function f Int\n{}\n{}\nRETURN\n.end\n.main f\n", c.version,
                                       c.locals, c.body);
  check_fragment(text, c.name, c.stack, c.error);
}

// Some rows prove a point by what does not fail. DIVA by zero names page 999 and still gives 0, so
// it cannot have looked at the variable; MODA by zero with the same words ends in a bounds error,
// so it did. In the version 10 OBJSWAP row the 77 below the operands must survive, which shows
// that no sixth word is taken. The compound row runs on one variable: 10 + 5 = 15, 15 * 3 = 45, 45
// % 4 = 1, 1 << 2 = 4.
const Case kCases[] = {
    {"add wraps", 11, "", "PUSH 2147483647\nPUSH 1\nADD", {INT32_MIN}, ""},
    {"sub", 11, "", "PUSH 3\nPUSH 5\nSUB", {-2}, ""},
    {"mul keeps the low bits", 11, "", "PUSH 65536\nPUSH 65537\nMUL", {65536}, ""},
    {"div truncates", 11, "", "PUSH -7\nPUSH 2\nDIV", {-3}, ""},
    {"div by zero", 11, "", "PUSH 7\nPUSH 0\nDIV", {0}, ""},
    {"div min by -1", 11, "", "PUSH -2147483648\nPUSH -1\nDIV", {INT32_MIN}, ""},
    {"mod by -1", 11, "", "PUSH 7\nPUSH -1\nMOD", {0}, ""},
    {"mod keeps the sign of a", 11, "", "PUSH -7\nPUSH 3\nMOD", {-1}, ""},
    {"mod ignores the sign of b", 11, "", "PUSH 7\nPUSH -3\nMOD", {1}, ""},
    {"mod of the least value by -1", 11, "", "PUSH -2147483648\nPUSH -1\nMOD", {0}, ""},
    {"sub wraps", 11, "", "PUSH -2147483648\nPUSH 1\nSUB", {INT32_MAX}, ""},
    {"mul of the least value by -1 wraps", 11, "", "PUSH -2147483648\nPUSH -1\nMUL", {INT32_MIN}, ""},
    // Shift counts keep their low five bits only.
    {"shift by 32 is by 0", 11, "", "PUSH 5\nPUSH 32\nLSHIFT\nPUSH -8\nPUSH 32\nRSHIFT", {5, -8}, ""},
    {"lshift by -1 is by 31", 11, "", "PUSH 1\nPUSH -1\nLSHIFT", {INT32_MIN}, ""},
    {"rshift of the least value by 63", 11, "", "PUSH -2147483648\nPUSH 63\nRSHIFT", {-1}, ""},
    {"comparisons are signed", 11, "", "PUSH -1\nPUSH 0\nLT\nPUSH -2147483648\nPUSH 2147483647\nCMP", {1, -1}, ""},
    {"lshift by 33 shifts by 1", 11, "", "PUSH 1\nPUSH 33\nLSHIFT", {2}, ""},
    {"rshift is arithmetic", 11, "", "PUSH -8\nPUSH 1\nRSHIFT", {-4}, ""},
    {"cmp", 11, "", "PUSH 3\nPUSH 5\nCMP\nPUSH 5\nPUSH 3\nCMP\nPUSH 4\nPUSH 4\nCMP", {-1, 1, 0}, ""},
    {"comparisons",
     11,
     "",
     "PUSH 1\nPUSH 2\nLT\nPUSH 1\nPUSH 2\nGTE\nPUSH 2\nPUSH 2\nLTE\nPUSH 2\nPUSH 3\nNOTE",
     {1, 0, 1, 1},
     ""},
    {"not, inv, compl", 11, "", "PUSH 7\nNOT\nPUSH -2147483648\nINV\nPUSH 0\nCOMPL", {0, INT32_MIN, -1}, ""},
    {"itob in place", 11, "", "PUSH -5\nITOB", {1}, ""},
    {"dup forms", 11, "", "PUSH 1\nPUSH 2\nPUSH 3\nDUP_X2", {3, 1, 2, 3}, ""},
    {"dup2_x1", 11, "", "PUSH 1\nPUSH 2\nPUSH 3\nDUP2_X1", {2, 3, 1, 2, 3}, ""},
    {"dup_u2 and swap", 11, "", "PUSH 1\nPUSH 2\nDUP_U2\nSWAP", {1, 1, 2}, ""},
    {"dup on empty stack", 11, "", "DUP", {}, "stack underflow"},
    {"pop on empty stack", 11, "", "POP", {}, "stack underflow"},
    {"add with one word", 11, "", "PUSH 1\nADD", {}, "stack underflow"},
    // The in-place forms test the depth first and change nothing.
    {"dup2 with one word", 11, "", "PUSH 1\nDUP2", {1}, "stack underflow"},
    {"dup_x2 with two words", 11, "", "PUSH 1\nPUSH 2\nDUP_X2", {1, 2}, "stack underflow"},
    {"swap with one word", 11, "", "PUSH 1\nSWAP", {1}, "stack underflow"},
    {"assign and ref a local",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 42\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREF",
     {42},
     ""},
    {"compound assignments",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 10\nASSIGN\nPOP\n"
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 5\nPLUSA\n"
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 3\nMULA\n"
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 4\nMODA\n"
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 2\nLSHIFTA",
     {15, 45, 1, 4},
     ""},
    {"diva by zero touches nothing", 11, ".local x Int", "PUSH 999\nPUSH 0\nPUSH 0\nDIVA", {0}, ""},
    {"moda by zero writes the variable",
     11,
     ".local x Int",
     "PUSH 999\nPUSH 0\nPUSH 0\nMODA",
     {},
     "out of bounds page access: heap=999, var=0"},
    {"moda by -1 stores 0",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 7\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH -1\nMODA\nPUSHLOCALPAGE\nPUSH 0\nREF",
     {0, 0},
     ""},
    {"moda by -1 reads the variable",
     11,
     ".local x Int",
     "PUSH 999\nPUSH 0\nPUSH -1\nMODA",
     {},
     "out of bounds page access: heap=999, var=0"},
    {"diva of the least value by -1",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH -2147483648\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH -1\nDIVA",
     {INT32_MIN},
     ""},
    {"lshifta by 33 shifts by 1",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 3\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 33\nLSHIFTA",
     {6},
     ""},
    // The value is popped first; the lone word left cannot make a reference.
    {"compound assignment with two words", 11, ".local x Int", "PUSH 3\nPUSH 1\nPLUSA", {}, "stack underflow"},
    {"inc and dec wrap",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 2147483647\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF",
     {INT32_MIN},
     ""},
    {"ref to a missing variable",
     11,
     ".local x Int",
     "PUSHLOCALPAGE\nPUSH 5\nREF",
     {},
     "out of bounds page access: heap=1, var=5"},
    {"refref reads two variables",
     11,
     ".local a Int\n.local b Int",
     "PUSHLOCALPAGE\nPUSH 1\nPUSH 9\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nREFREF",
     {0, 9},
     ""},
    {"refref past the last variable",
     11,
     ".local a Int\n.local b Int",
     "PUSHLOCALPAGE\nPUSH 1\nREFREF",
     {},
     "out of bounds page access: heap=1, var=2"},
    {"r_assign then r_equale",
     11,
     ".local a Int\n.local b Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 4\nPUSH 5\nR_ASSIGN\nPUSH 4\nPUSH 5\nR_EQUALE",
     {1},
     ""},
    {"objswap version 11 takes four words",
     11,
     ".local a Int\n.local b Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 1\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 1\nPUSH 2\nASSIGN\nPOP\n"
     "PUSHLOCALPAGE\nPUSH 0\nPUSHLOCALPAGE\nPUSH 1\nOBJSWAP 0\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF",
     {2, 1},
     ""},
    {"objswap version 10 takes five words",
     10,
     ".local a Int\n.local b Int",
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 1\nASSIGN\nPOP\n"
     "PUSH 77\nPUSHLOCALPAGE\nPUSH 0\nPUSHLOCALPAGE\nPUSH 1\nPUSH 99\nOBJSWAP\nPUSHLOCALPAGE\nPUSH 1\nREF",
     {77, 1},
     ""},
    {"page_ref past the end",
     11,
     ".local a Int",
     "PUSHLOCALPAGE\nPAGE_REF 3",
     {},
     "VM error: invalid page variable index 3 (len=1)"},
    {"page_ref of a free slot", 11, "", "PUSH 50\nPAGE_REF 0", {}, "invalid page index: 50"},
    {"page_ref of a null page",
     11,
     ".local a ArrayInt",
     "PUSHLOCALPAGE\nPUSH 0\nREF\nPAGE_REF 0",
     {},
     "invalid page index: 2"},
    {"push global page", 11, "", "PUSHGLOBALPAGE", {0}, ""},
    {"sp_inc beyond the heap is ignored", 11, "", "PUSH -1\nSP_INC\nPUSH 100000\nSP_INC\nPUSH 1", {1}, ""},
    {"sp_inc of a free slot is refused", 11, "", "PUSH 40\nSP_INC", {}, "invalid heap index: 40"},
    {"release of -2", 11, "", "PUSH -2\nS_POP", {}, "invalid heap index: -2"},
    {"release of a free slot", 11, "", "PUSH 40\nS_POP", {}, "double free of heap slot 40"},
    {"delete and checkudo skip no object", 11, "", "PUSH -1\nDELETE\nPUSH -7\nCHECKUDO\nPUSH 3", {3}, ""},
    {"sf_create is illegal", 11, "", "SF_CREATE", {}, "illegal opcode: 0x004a at 0x00000006"},
    {"sf_createpixel is illegal", 11, "", "SF_CREATEPIXEL", {}, "illegal opcode: 0x004b at 0x00000006"},
    {"sf_createalpha is illegal", 11, "", "SF_CREATEALPHA", {}, "illegal opcode: 0x004c at 0x00000006"},
    {"op 0x102 is illegal", 14, "", "OP_0X102", {}, "illegal opcode: 0x0102 at 0x00000006"},
    {"op 0x107 is illegal", 14, "", "OP_0X107", {}, "illegal opcode: 0x0107 at 0x00000006"},
    {"op 0x108 is illegal", 14, "", "OP_0X108", {}, "illegal opcode: 0x0108 at 0x00000006"},
    {"op 0x109 is illegal", 14, "", "OP_0X109", {}, "illegal opcode: 0x0109 at 0x00000006"},
    {"eof is illegal after version 0", 1, "", "EOF 0", {}, "illegal opcode: 0x0062 at 0x00000006"},
};

// A new case needs just a row in kCases. The rows do not depend on their order, since what one
// row's code stores is not read by another.
TEST(IntOpsTest, Table) {
  // A fatal gtest assertion inside a called function by default returns from that function alone,
  // so later rows still run after one has failed; the row's name is passed along to tell them
  // apart.
  for (const auto& c : kCases) check(c);
}

}  // namespace

}  // namespace int_ops_test
