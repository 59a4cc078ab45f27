// Float, long-integer and string instructions as tables of code fragments.
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

namespace float_string_ops_test {

using namespace testing_support;

namespace {

// Runs small instruction sequences and compares the words they leave, with floats written as their
// bit patterns because the stack holds 32-bit integers. Both tables go through check, which wraps
// a row in a one-function program and hands it to check_fragment; the string table adds a string
// pool that its rows address by index. The last two tests look at the heap instead: one counts the
// slots that survive a loop of temporaries, the other measures what remains after many elements
// shared one long text.
int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

struct Case {
  const char* name;
  // Some instructions change with the version: before 11, S_MOD takes the type of its value from
  // the stack and not from the code, and at 0, S_PUSH picks from the messages.
  int32_t version;
  // Lines of `.local` declarations. The first one is index 0 of the local page, which the bodies
  // rely on.
  const char* locals;
  const char* body;
  // Bottom word first. A row with an error states the words left behind too: S_ASSIGN that refuses
  // slot 80 leaves {70}.
  std::vector<int32_t> stack;
  const char* error;
};

// `strings` is placed ahead of the function as pool declarations, so a row's S_PUSH index is the
// position of its line there. The machine is returned for callers that want to look further into
// it.
std::unique_ptr<vm::Vm> check(const Case& c, const char* strings = "") {
  const std::string text = fmt::format(".version {}\n{}\n.function f Int\n{}\n{}\nRETURN\n.end\n.main f\n", c.version,
                                       strings, c.locals, c.body);
  return std::move(check_fragment(text, c.name, c.stack, c.error).vm);
}

// Comparing bits makes 0.0 and -0.0 differ, which the F_INV row needs, although F_EQUALE calls
// them equal. ITOF rounds because a float has 24 significant bits: 16777217 is 2^24 + 1 and
// becomes 16777216, and 2147483647 becomes 2^31. In the other direction, 2147483520 is the largest
// float below 2^31 and converts exactly, while 2^31 itself is clamped to INT32_MAX. The bodies
// produce NaN by dividing 0.0 by 0.0.
TEST(FloatOpsTest, Table) {
  const std::string nan = std::to_string(bits(std::nanf("")));
  // The LI_ rows work in 64 bits and then clamp the result to 0..INT32_MAX. So 3 - 5 gives 0,
  // 65536 * 65536 is 2^32 and gives INT32_MAX, and -7 / 2 is -3 and gives 0. A remainder takes the
  // sign of its left operand: 7 by -2 gives 1, while -7 by 2 gives -1 and so 0. Division by zero
  // yields 0 and no error. In the shift rows a count of 65 acts as 1, turning 8 into 4, and a
  // count of 64 acts as 0, leaving 3.
  const Case cases[] = {
      {"ftoi truncates", 11, "", "F_PUSH 3.9\nFTOI\nF_PUSH -3.9\nFTOI", {3, -3}, ""},
      {"ftoi saturates", 11, "", "F_PUSH 10000000000.0\nFTOI\nF_PUSH -10000000000.0\nFTOI", {INT32_MAX, INT32_MIN}, ""},
      {"ftoi at the ends of the range",
       11,
       "",
       "F_PUSH 2147483648.0\nFTOI\nF_PUSH -2147483648.0\nFTOI\nF_PUSH 2147483520.0\nFTOI",
       {INT32_MAX, INT32_MIN, 2147483520},
       ""},
      {"ftoi of nan and the infinities",
       11,
       "",
       "F_PUSH 0.0\nF_PUSH 0.0\nF_DIV\nFTOI\nF_PUSH 1.0\nF_PUSH 0.0\nF_DIV\nFTOI\nF_PUSH -1.0\nF_PUSH 0.0\nF_DIV\nFTOI",
       {0, INT32_MAX, INT32_MIN},
       ""},
      {"itof rounds to the nearest float",
       11,
       "",
       "PUSH 16777217\nITOF\nPUSH 2147483647\nITOF",
       {bits(16777216.0f), bits(2147483648.0f)},
       ""},
      {"comparisons with nan are false",
       11,
       "",
       "F_PUSH 0.0\nF_PUSH 0.0\nF_DIV\nF_PUSH 1.0\nF_LT\nF_PUSH 0.0\nF_PUSH 0.0\nF_DIV\nF_PUSH 1.0\nF_GTE\n"
       "F_PUSH 0.0\nF_PUSH 0.0\nF_DIV\nDUP\nF_EQUALE\nF_PUSH 0.0\nF_PUSH 0.0\nF_DIV\nDUP\nF_NOTE",
       {0, 0, 0, 1},
       ""},
      {"itof and f_inv", 11, "", "PUSH 3\nITOF\nF_PUSH 0.0\nF_INV", {bits(3.0f), bits(-0.0f)}, ""},
      {"f_div by zero is infinity", 11, "", "F_PUSH 1.0\nF_PUSH 0.0\nF_DIV", {bits(INFINITY)}, ""},
      {"f_equale of 0 and -0", 11, "", "F_PUSH 0.0\nF_PUSH 0.0\nF_INV\nF_EQUALE", {1}, ""},
      {"f arithmetic",
       11,
       "",
       "F_PUSH 1.5\nF_PUSH 2.25\nF_ADD\nF_PUSH 1.5\nF_PUSH 2.0\nF_MUL\nF_PUSH 1.0\nF_PUSH 2.0\nF_LT",
       {bits(3.75f), bits(3.0f), 1},
       ""},
      {"f_plusa",
       11,
       ".local x Float",
       "PUSHLOCALPAGE\nPUSH 0\nF_PUSH 1.5\nF_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nF_PUSH 2.0\nF_PLUSA",
       {bits(3.5f)},
       ""},
      {"f_add with one word", 11, "", "F_PUSH 1.0\nF_ADD", {}, "stack underflow"},
      {"li_sub saturates at 0", 11, "", "PUSH 3\nPUSH 5\nLI_SUB", {0}, ""},
      {"li_add saturates at max", 11, "", "PUSH 2147483647\nPUSH 1\nLI_ADD", {INT32_MAX}, ""},
      {"li_mul is exact then saturates", 11, "", "PUSH 65536\nPUSH 65536\nLI_MUL", {INT32_MAX}, ""},
      {"li_mod", 11, "", "PUSH -7\nPUSH 2\nLI_MOD\nPUSH 7\nPUSH -2\nLI_MOD", {0, 1}, ""},
      // In 64 bits the least value over -1 is 2^31, which saturates; its
      // product with -1 likewise.
      {"li_div and li_mul of the least value by -1",
       11,
       "",
       "PUSH -2147483648\nPUSH -1\nLI_DIV\nPUSH -2147483648\nPUSH -1\nLI_MUL\nPUSH -2147483648\nPUSH -1\nLI_MOD",
       {INT32_MAX, INT32_MAX, 0},
       ""},
      {"li_div by zero and truncation", 11, "", "PUSH 7\nPUSH 0\nLI_DIV\nPUSH -7\nPUSH 2\nLI_DIV", {0, 0}, ""},
      {"itoli", 11, "", "PUSH -5\nITOLI", {0}, ""},
      {"li_assign of a negative", 11, ".local x LongInt", "PUSHLOCALPAGE\nPUSH 0\nPUSH -5\nLI_ASSIGN", {0}, ""},
      {"li_diva by zero",
       11,
       ".local x LongInt",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 9\nLI_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 0\nLI_DIVA",
       {0},
       ""},
      {"li_lshifta saturates",
       11,
       ".local x LongInt",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 1\nLI_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 40\nLI_LSHIFTA",
       {INT32_MAX},
       ""},
      // A shift into the sign bit of the 64-bit value is negative, so 0; a
      // count keeps its low six bits.
      {"li_lshifta into the sign bit and by 64",
       11,
       ".local x LongInt\n.local y LongInt",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 1\nLI_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 63\nLI_LSHIFTA\n"
       "PUSHLOCALPAGE\nPUSH 1\nPUSH 3\nLI_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 1\nPUSH 64\nLI_LSHIFTA",
       {0, 3},
       ""},
      {"li_rshifta by 65 shifts by 1",
       11,
       ".local x LongInt",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 8\nLI_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 65\nLI_RSHIFTA",
       {4},
       ""},
      // A long variable written by a plain assignment can hold a negative word.
      {"negative results of long assignments become 0",
       11,
       ".local x LongInt",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH -1\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH -1\nLI_ANDA\n"
       "PUSHLOCALPAGE\nPUSH 0\nPUSH -7\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH 2\nLI_DIVA\n"
       "PUSHLOCALPAGE\nPUSH 0\nPUSH -5\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nLI_INC\nPUSHLOCALPAGE\nPUSH 0\nREF",
       {0, 0, 0},
       ""},
      {"li_moda by 0 reads the variable",
       11,
       "",
       "PUSH 99\nPUSH 0\nPUSH 0\nLI_MODA",
       {},
       "out of bounds page access: heap=99, var=0"},
      {"li_inc at max and li_dec at 0",
       11,
       ".local x LongInt\n.local y LongInt",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 2147483647\nLI_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nLI_INC\nPUSHLOCALPAGE\nPUSH "
       "1\nLI_DEC\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF",
       {INT32_MAX, 0},
       ""},
      {"li_diva with a bad reference",
       11,
       "",
       "PUSH 99\nPUSH 0\nPUSH 0\nLI_DIVA",
       {},
       "out of bounds page access: heap=99, var=0"},
  };
  for (const auto& c : cases) check(c);
}

// Rows address the pool by position from 0: "ab", "c", "abc", "b", the empty string, and so on;
// inserting a line in the middle would shift the later indexes. The literal with the two-byte
// character is split before its final b, because a hex escape takes in every hex digit that
// follows and would swallow the letter.
TEST(StringOpsTest, Table) {
  // 6 holds a Shift-JIS two-byte character between two letters, 7 a
  // half-width katakana byte.
  const char* strings =
      ".string \"ab\"\n.string \"c\"\n.string \"abc\"\n.string \"b\"\n.string \"\"\n.string \"%05d|%d\"\n"
      ".string \"A\x82\xa0"
      "b\"\n.string \"\xb1\"\n.string \"abcdef\"\n.string \"%s!\"\n.message \"msg\"";
  // Many rows check a text by its length. S_MOD puts 42 into "%05d|%d" and leaves the second
  // conversion alone: "00042|%d" has 8 bytes. FTOS of 1.5 gives "1.50" with 2 decimals and
  // "1.500000" with -1, so 4 and 8. S_GETPART cuts an overlong count: "abc" from 1 for 5 is "bc".
  // C_REF packs a two-byte character with its first byte lowest, so 82 a0 reads as 0xa082, and a
  // single byte is sign-extended: 0xb1 is 177 - 256 = -79.
  const Case cases[] = {
      {"s_add frees both operands", 11, "", "S_PUSH 0\nS_PUSH 1\nS_ADD\nS_LENGTH2", {3}, ""},
      {"s_lt and s_gt are byte order", 11, "", "S_PUSH 0\nS_PUSH 2\nS_LT\nS_PUSH 3\nS_PUSH 2\nS_GT", {1, 1}, ""},
      {"s_equale and s_note", 11, "", "S_PUSH 2\nS_PUSH 2\nS_EQUALE\nS_PUSH 0\nS_PUSH 2\nS_NOTE", {1, 1}, ""},
      {"s_empty", 11, "", "S_PUSH 4\nS_EMPTY\nS_PUSH 1\nS_EMPTY", {1, 0}, ""},
      {"s_find", 11, "", "S_PUSH 2\nS_PUSH 3\nS_FIND\nS_PUSH 2\nS_PUSH 1\nS_PUSH 0\nS_ADD\nS_FIND", {1, -1}, ""},
      {"stoi and i_string", 11, "", "PUSH -42\nI_STRING\nSTOI", {-42}, ""},
      {"s_getpart", 11, "", "S_PUSH 2\nPUSH 1\nPUSH 5\nS_GETPART\nS_LENGTHBYTE2", {2}, ""},
      {"s_push beyond the table is empty", 11, "", "S_PUSH 99\nS_LENGTH2", {0}, ""},
      {"c_ref", 11, "", "S_PUSH 2\nPUSH 1\nC_REF", {}, ""},
      {"s_mod fills the first conversion", 11, "", "S_PUSH 5\nPUSH 42\nS_MOD 10\nS_LENGTHBYTE2", {8}, ""},
      {"s_mod before version 11 takes the type from the stack",
       10,
       "",
       "S_PUSH 5\nPUSH 42\nPUSH 10\nS_MOD\nS_LENGTHBYTE2",
       {8},
       ""},
      {"s_add of a non-string", 11, "", "PUSH 77\nS_PUSH 0\nS_ADD", {}, "invalid string index: 77"},
      {"s_assign v14 through an empty variable",
       14,
       ".local s String",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH -1\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nS_PUSH 2\nS_ASSIGN\nS_POP\n"
       "PUSHLOCALPAGE\nPUSH 0\nS_LENGTHBYTE\n",
       {3},
       ""},
      {"s_push of version 0 takes the message", 0, "", "S_PUSH 0\nS_LENGTHBYTE2", {3}, ""},
      // Indices and counts are in characters of the game's encoding.
      {"s_find counts characters", 11, "", "S_PUSH 6\nS_PUSH 3\nS_FIND", {2}, ""},
      {"s_getpart of a two-byte character", 11, "", "S_PUSH 6\nPUSH 1\nPUSH 1\nS_GETPART\nS_LENGTHBYTE2", {2}, ""},
      {"s_length and s_lengthbyte", 11, "", "S_PUSH 6\nS_LENGTH2\nS_PUSH 6\nS_LENGTHBYTE2", {3, 4}, ""},
      {"c_ref of a two-byte character", 11, "", "S_PUSH 6\nPUSH 1\nC_REF", {0xa082}, ""},
      {"c_ref of half-width katakana is a signed byte", 11, "", "S_PUSH 7\nPUSH 0\nC_REF", {-79}, ""},
      {"c_ref at the length is 0", 11, "", "S_PUSH 0\nPUSH 2\nC_REF", {0}, ""},
      {"c_ref past the length",
       11,
       "",
       "S_PUSH 0\nPUSH 3\nC_REF",
       {},
       "core error: String index out of bounds: 3 (byte len 2)"},
      {"c_assign at the length",
       11,
       "",
       "S_PUSH 0\nPUSH 2\nPUSH 90\nC_ASSIGN",
       {},
       "core error: String index out of bounds: 2 (byte len 2)"},
      {"ftos", 11, "", "F_PUSH 1.5\nPUSH 2\nFTOS\nS_LENGTHBYTE2\nF_PUSH 1.5\nPUSH -1\nFTOS\nS_LENGTHBYTE2", {4, 8}, ""},
      // The source is checked before the destination is popped.
      {"s_assign of a bad source leaves the destination",
       11,
       "",
       "PUSH 70\nPUSH 80\nS_ASSIGN",
       {70},
       "invalid string index: 80"},
      {"s_find checks the haystack first", 11, "", "PUSH 65\nPUSH 66\nS_FIND", {}, "invalid string index: 65"},
      {"s_mod consumes a string value", 11, "", "S_PUSH 9\nS_PUSH 0\nS_MOD 12\nS_LENGTHBYTE2", {3}, ""},
      {"ft_assigns of an unknown name stores 0",
       11,
       ".local n Int",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH 5\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nS_PUSH 1\nPUSH 0\nFT_ASSIGNS\nPOP\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF",
       {0},
       ""},
      {"s_plusa v11 appends and pushes a copy",
       11,
       ".local s String",
       "PUSHLOCALPAGE\nPUSH 0\nREF\nS_PUSH 0\nS_PLUSA\nS_POP\nPUSHLOCALPAGE\nPUSH 0\nREF\nS_PUSH "
       "1\nS_PLUSA\nS_LENGTHBYTE2",
       {3},
       ""},
  };
  for (const auto& c : cases) {
    // This row is picked out by its exact name. Its stack in the table is empty, and the expected
    // word, the character b at index 1 of "abc", is filled in here. Under another name the row
    // would expect an empty stack.
    if (std::string(c.name) == "c_ref") {
      const Case with{c.name, c.version, c.locals, c.body, {'b'}, ""};
      check(with, strings);
    } else {
      check(c, strings);
    }
  }
}

TEST(StringOpsTest, TemporariesAreFreed) {
  // Twenty rounds of concatenation and comparison leave only the global page
  // and the function's local page behind.
  const std::string text =
      ".version 11\n.string \"x\"\n.function f Int\n.local i Int\nloop:\n"
      "S_PUSH 0\nS_PUSH 0\nS_ADD\nS_PUSH 0\nS_EQUALE\nPOP\n"
      "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 20\nLT\nIFNZ loop\nPUSH 0\nRETURN\n.end\n.main f\n";
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // A single string leaked per round would leave 21 live slots here instead of 1.
  EXPECT_EQ(live_slots(*r.vm), 1u);
}

// Elements set to one shared long text and then cut to their first byte
// (C_ASSIGN with code 0) each hold that byte, not a copy of the text, and
// the heap counts what they hold: a copy the cut made would be a buffer of
// the whole text beside each element.
TEST(StringOpsTest, ACutOfASharedTextHoldsOnlyWhatItKeeps) {
  constexpr int kElements = 64;
  // One mebibyte, so 64 separate copies would take 64 MiB. A single extra copy is already enough
  // to break the bound at the end of the test.
  const std::string long_text(std::size_t{1} << 20, 'x');
  AinBuilder b(11);
  // The returned number is the variable's index in the global page. The code uses it to reach the
  // array, and so does the check after the run.
  const int32_t texts = b.global("texts", type(script::AinDataType::ArrayString, -1, 1));
  const int32_t big = b.string(long_text);
  auto f = b.function("main").returns(script::AinDataType::Int).local("i", script::AinDataType::Int);
  f.emit("PUSHGLOBALPAGE").emit("PUSH", texts).emit("PUSH", kElements).emit("PUSH", 1).emit("A_ALLOC");
  // The first pass points every element at the long text and the second cuts them. They must be
  // separate loops, so that the text is shared by all elements when the first cut happens.
  for (const bool cut : {false, true}) {
    // Both loops are in one function, so each needs a label of its own.
    const std::string loop = cut ? "cut" : "set";
    // Sets the counter back to 0 for this pass. ASSIGN leaves its value on the stack, so POP keeps
    // the stack level between passes.
    f.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("PUSH", 0).emit("ASSIGN").emit("POP");
    // Fetches the array from the global page and then its element `i`, leaving the element's
    // string slot on the stack as the target for the cut or the assignment.
    f.label(loop).emit("PUSHGLOBALPAGE").emit("PUSH", texts).emit("REF").emit("SH_LOCALREF", 0).emit("REF");
    // Writing code 0 at index 1 ends the text there, so only the first x remains.
    if (cut)
      f.emit("PUSH", 1).emit("PUSH", 0).emit("C_ASSIGN").emit("POP");
    else
      f.emit("S_PUSH", big).emit("S_ASSIGN").emit("S_POP");
    // The test comes after the body, so a pass runs at least once; with 64 elements it handles
    // indexes 0 to 63.
    f.emit("SH_LOCALINC", 0).emit("SH_LOCALREF", 0).emit("PUSH", kElements).emit("LT").jump("IFNZ", loop);
  }
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_main(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  const vm::Heap& h = r.vm->heap;
  // Heap slot 0 is the global page, and its word at `texts` is the slot of the array.
  const vm::Page* array = h.live_page(h.live_page(0)->values[static_cast<std::size_t>(texts)]);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->values.size(), static_cast<std::size_t>(kElements));
  for (const int32_t s : array->values) {
    const core::VexlonString* t = h.live_string(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->view(), "x");
    // The view alone would also pass if the element still held the long buffer with a shorter
    // length. The capacity shows that the storage itself is down to one byte.
    EXPECT_EQ(t->capacity(), 1u);
  }
  // The elements' bytes, their slots and the table: far below one more copy
  // of the text.
  EXPECT_LT(h.measure(), long_text.size());
}

}  // namespace

}  // namespace float_string_ops_test
