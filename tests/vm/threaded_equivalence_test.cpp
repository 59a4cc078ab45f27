// The run loop's own handlers against the general executor: each instruction
// the loop runs itself must leave the same stack, variables, heap, error text
// and instruction pointer as the executor does, including the cases the loop
// hands over to it (short stack, bad reference, zero divisors).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "testing/sample_programs.h"
#include "script/instructions.h"
#include "vm/ops/ops.h"
#include "vm/vm.h"

namespace threaded_equivalence_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Stack and global words are 32-bit integers here, so a float goes into a row as its bit pattern,
// not its converted value: f32(1.5f) is 1069547520, and f32(-0.0f) is INT32_MIN while f32(0.0f) is
// 0. Results are compared as those same words, so a handler that gets the right number with the
// wrong sign of zero still fails.
int32_t f32(float f) { return std::bit_cast<int32_t>(f); }

// A stack or global word at or above this names a string the row makes
// before the instruction: kText + k is the slot of the row's k-th text.
constexpr int32_t kText = 1 << 24;

// One instruction and the state it starts from. The last two members have defaults, so a row that
// needs no strings and runs as version 11 can stop after its globals. The globals vector must have
// at least three entries, because `machine` indexes 0 to 2 without looking at its size.
struct Row {
  const char* name;
  // The mnemonic and the operands go to the builder's emit_list together, and they form the whole
  // body of function f.
  const char* mnemonic;
  std::vector<Operand> operands;
  // The stack before the instruction; page 0 is the global page.
  std::vector<int32_t> stack;
  // The three global variables.
  std::vector<int32_t> globals;
  // Strings made before the instruction, named by kText + k.
  std::vector<std::string> texts = {};
  // The image version handed to the builder. It changes what some instructions take from the
  // stack: S_ASSIGN at 11 is given {t0, t1}, while at 14 it is given {0, 0, t1}, a page, a
  // variable and a string.
  int32_t version = 11;
};

// What one instruction left behind.
struct After {
  std::vector<int32_t> stack;
  std::vector<int32_t> globals;
  // Counted apart from the digest, so a handler that keeps or drops one slot too many shows up as
  // a plain number in the failure text.
  std::size_t live_slots = 0;
  std::string heap;
  // For the run loop this is the machine's own ip after the run. For the executor it is worked out
  // from the instruction's address and the advance it answered, because no loop was there to apply
  // it.
  uint32_t ip = 0;
  std::string error;

  // The defaulted comparison takes in every member, so a field added to this struct is compared at
  // once. The printing operator below has to be extended by hand, or a difference in the new field
  // fails the test without being shown.
  bool operator==(const After&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides of a
// failed EXPECT_EQ. The stack and global words come out as signed integers, so floats appear as
// their bits.
std::ostream& operator<<(std::ostream& os, const After& a) {
  os << "stack [";
  for (int32_t w : a.stack) os << w << ' ';
  os << "] globals [";
  for (int32_t w : a.globals) os << w << ' ';
  return os << "] live " << a.live_slots << " ip " << a.ip << " error '" << a.error << "'\n" << a.heap;
}

// The address is a parameter and is not read from the machine, since `general` passes one that the
// machine never reached. Page 0 must hold three readable variables, which `machine` declares and
// fills; the reads are dereferenced without a check.
After observe(vm::Vm& v, uint32_t ip, std::string error) {
  After a;
  a.stack.assign(v.stack.begin(), v.stack.end());
  for (int32_t i = 0; i < 3; ++i) a.globals.push_back(*vm::heap::read_var(v.heap, 0, i));
  for (const auto& s : v.heap.slots()) a.live_slots += s.live() ? 1 : 0;
  a.heap = heap_digest(v);
  a.ip = ip;
  a.error = std::move(error);
  return a;
}

// Turns a row's placeholder into the slot its text really got. With two texts, kText + 1
// (16777217) gives k = 1 and so texts[1]. A word that is too large to name a text comes back
// unchanged, which float bits rely on: f32(1.5f) is far above kText, but its k of 1052770304 is no
// index into the texts. Negative words are below kText and pass through.
int32_t word_of(int32_t w, const std::vector<int32_t>& texts) {
  if (w < kText) return w;
  const auto k = static_cast<std::size_t>(w - kText);
  return k < texts.size() ? texts[k] : w;
}

// A machine whose function f is the one instruction, with nothing after it:
// the run loop stops at the end of the code, right after the instruction.
// The constants the rows' string instructions name: "abc", "%d," and "".
std::unique_ptr<vm::Vm> machine(const Row& row, RecordingHost& host) {
  // Both runs of a row build their own machine here from the same steps in the same order. The
  // comparison of raw stack words depends on that: a string's slot number is part of the result,
  // so the two machines must hand out the same numbers before the instruction runs.
  AinBuilder b(row.version);
  for (const char* g : {"g0", "g1", "g2"}) b.global(g, type(AinDataType::Int));
  for (const char* t : {"abc", "%d,", ""}) b.string(t);
  b.function("f").returns(AinDataType::Int).emit_list(row.mnemonic, row.operands);
  auto image = b.finish();
  EXPECT_TRUE(image.has_value()) << row.name;
  // EXPECT_TRUE records the failure but does not stop, and ASSERT_TRUE cannot be used in a
  // function that returns a value, so the null return is what keeps the code below from using an
  // absent image. The callers answer an empty After for null; two of those compare equal, and the
  // failure recorded here is what reports the row.
  if (!image) return nullptr;
  // The cut has to happen before the image is moved into the machine. Without it the instruction
  // would be followed by another one, and the loop would not stop right behind the instruction
  // being tested.
  image->code.resize(image->code.size() - 6);  // the closing ENDFUNC and its operand
  auto made = vm::Vm::create(std::move(*image), {}, {});
  EXPECT_TRUE(made.has_value()) << row.name;
  if (!made) return nullptr;
  auto v = std::move(*made);
  // Globals are initialised before anything is written to them, because the writes below go to
  // page 0, the page that holds them.
  EXPECT_TRUE(vm::init_globals(*v, host).has_value()) << row.name;
  std::vector<int32_t> texts;
  // Texts are made in row order, so texts[k] is the slot for kText + k. They have to exist before
  // the globals and the stack are filled, since both can name them.
  for (const std::string& t : row.texts) texts.push_back(vm::heap::alloc_string(v->heap, core::VexlonString::from_raw(t)));
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_TRUE(vm::heap::write_var(v->heap, 0, i, word_of(row.globals[i], texts)).has_value());
  for (int32_t w : row.stack) v->stack.push_back(word_of(w, texts));
  return v;
}

// The stack the row gives, with its texts' slots in place; made by `machine`.
std::vector<int32_t> row_stack(vm::Vm& v) {
  // Takes the words off the stack and hands them to the caller. `threaded` puts them straight back
  // before its run, while `general` keeps them aside until call_function has entered f and only
  // then pushes them, so the entry itself sees an empty stack.
  std::vector<int32_t> words(v.stack.begin(), v.stack.end());
  v.stack.clear();
  return words;
}

// Runs f through the run loop. The function has no RETURN, so a run that gets past the instruction
// still ends with an error, the one for running off the end of the code. The interesting part is
// what the machine holds at that moment and whether the error is that one or the instruction's
// own.
After threaded(const Row& row) {
  RecordingHost host;
  auto v = machine(row, host);
  if (!v) return {};
  const int32_t f = *v->image.function_index_str("f");
  const std::vector<int32_t> stack = row_stack(*v);
  for (int32_t w : stack) v->stack.push_back(w);
  auto r = vm::run_function(*v, f, -1, host);
  return observe(*v, v->ip, error_text(r));
}

// The reference side of the comparison. It enters f without running it, executes the single
// instruction through exec_instruction, and then builds the ending the run loop would have
// produced, so that both sides can be compared field by field.
After general(const Row& row) {
  RecordingHost host;
  auto v = machine(row, host);
  if (!v) return {};
  const int32_t f = *v->image.function_index_str("f");
  const std::vector<int32_t> stack = row_stack(*v);
  EXPECT_TRUE(vm::call_function(*v, f, -1, host).has_value());
  for (int32_t w : stack) v->stack.push_back(w);
  // After call_function the machine's ip is at f's only instruction. The decoded instruction is
  // copied out, so the reference passed to the executor does not point into the machine's code
  // table.
  const vm::DecodedInstruction ins = *v->code.at(v->ip);
  auto r = vm::exec_instruction(*v, ins, host);
  // On failure the ip stays where the instruction starts and the text is the executor's own error.
  // The run loop has to report the same address when it hands an instruction over, so an ip moved
  // on too early is caught here.
  if (!r) return observe(*v, v->ip, error_text(r));
  // The loop reports running off the end of the code at the address after it.
  const uint32_t ip = v->ip + *r;
  // The executor answers how far to advance and leaves adding it to its caller. The end-of-code
  // error is made from that sum, so its message names the same address as the loop's.
  return observe(*v, ip, vm::VmError::illegal_instruction_pointer(ip).message_text());
}

// No row states an expected result: the general executor is the measure, and a row only says which
// input to try. A change that alters both sides in the same way therefore passes this test.
TEST(ThreadedEquivalenceTest, HandlersMatchTheGeneralExecutor) {
  // The starting globals for integer rows. Compound assignments take a page, a variable and a
  // value, so {0, 1, 5} for PLUSA means page 0, variable 1, which holds 20, plus 5, giving 25.
  const std::vector<int32_t> g{10, 20, 30};
  // The starting globals for the float compound assignments: 2.0 in variable 0 and -0.5 in
  // variable 1, stored as bits.
  const std::vector<int32_t> gf{f32(2.0f), f32(-0.5f), 0};
  // The rows pair ordinary input with its edges. INT32_MIN divided by -1 would be 2147483648,
  // which does not fit in 32 bits; 20 + INT32_MAX does not fit either. 0.0 and -0.0 are equal as
  // floats but differ as words, so F_EQUALE on them tells a float comparison from a bit
  // comparison. 3e10 lies above the int32 range for FTOI. Variable 9 is past the three globals,
  // and pages 4000 and -1 are given as pages that do not exist.
  const Row rows[] = {
      {"div", "DIV", {}, {7, 2}, g},
      {"div negative", "DIV", {}, {-7, 2}, g},
      {"div by zero", "DIV", {}, {7, 0}, g},
      {"div overflow", "DIV", {}, {INT32_MIN, -1}, g},
      {"div short stack", "DIV", {}, {7}, g},
      {"mod", "MOD", {}, {-7, 3}, g},
      {"mod by zero", "MOD", {}, {7, 0}, g},
      {"mod by -1", "MOD", {}, {INT32_MIN, -1}, g},
      {"mod short stack", "MOD", {}, {}, g},
      {"and", "AND", {}, {12, 10}, g},
      {"or", "OR", {}, {12, 10}, g},
      {"xor", "XOR", {}, {12, 10}, g},
      {"lshift past 31", "LSHIFT", {}, {1, 33}, g},
      {"rshift negative", "RSHIFT", {}, {-16, 2}, g},
      {"cmp", "CMP", {}, {3, 9}, g},
      {"inv of INT32_MIN", "INV", {}, {INT32_MIN}, g},
      {"not", "NOT", {}, {0}, g},
      {"compl", "COMPL", {}, {5}, g},
      {"not short stack", "NOT", {}, {}, g},
      {"dup", "DUP", {}, {4}, g},
      {"dup short stack", "DUP", {}, {}, g},
      {"dup2", "DUP2", {}, {4, 5}, g},
      {"dup2 short stack", "DUP2", {}, {4}, g},
      {"dup_u2", "DUP_U2", {}, {4, 5}, g},
      {"swap", "SWAP", {}, {4, 5}, g},
      {"swap short stack", "SWAP", {}, {4}, g},
      {"plusa", "PLUSA", {}, {0, 1, 5}, g},
      {"plusa wraps", "PLUSA", {}, {0, 1, INT32_MAX}, g},
      {"minusa", "MINUSA", {}, {0, 2, 7}, g},
      {"mula", "MULA", {}, {0, 0, -3}, g},
      {"diva", "DIVA", {}, {0, 1, 3}, g},
      {"diva by zero", "DIVA", {}, {0, 1, 0}, g},
      {"moda", "MODA", {}, {0, 2, 7}, g},
      {"moda by zero", "MODA", {}, {0, 2, 0}, g},
      {"anda", "ANDA", {}, {0, 0, 6}, g},
      {"ora", "ORA", {}, {0, 0, 5}, g},
      {"xora", "XORA", {}, {0, 0, 3}, g},
      {"lshifta", "LSHIFTA", {}, {0, 0, 34}, g},
      {"rshifta", "RSHIFTA", {}, {0, 2, 1}, g},
      {"plusa variable out of range", "PLUSA", {}, {0, 9, 1}, g},
      {"plusa no such page", "PLUSA", {}, {4000, 0, 1}, g},
      {"plusa short stack", "PLUSA", {}, {0, 1}, g},
      {"moda no such page", "MODA", {}, {-1, 0, 0}, g},
      {"f_push", "F_PUSH", {Operand(1.25f)}, {}, g},
      {"f_add", "F_ADD", {}, {f32(1.5f), f32(2.25f)}, g},
      {"f_sub", "F_SUB", {}, {f32(1.5f), f32(2.25f)}, g},
      {"f_mul", "F_MUL", {}, {f32(1.5f), f32(-2.0f)}, g},
      {"f_div by zero", "F_DIV", {}, {f32(1.0f), f32(0.0f)}, g},
      {"f_lt", "F_LT", {}, {f32(1.0f), f32(2.0f)}, g},
      {"f_gt with nan", "F_GT", {}, {f32(__builtin_nanf("")), f32(2.0f)}, g},
      {"f_lte", "F_LTE", {}, {f32(2.0f), f32(2.0f)}, g},
      {"f_gte", "F_GTE", {}, {f32(1.0f), f32(2.0f)}, g},
      {"f_note", "F_NOTE", {}, {f32(0.0f), f32(-0.0f)}, g},
      {"f_equale", "F_EQUALE", {}, {f32(0.0f), f32(-0.0f)}, g},
      {"f_add short stack", "F_ADD", {}, {f32(1.0f)}, g},
      {"itof", "ITOF", {}, {-7}, g},
      {"ftoi truncates", "FTOI", {}, {f32(-2.75f)}, g},
      {"ftoi saturates", "FTOI", {}, {f32(3e10f)}, g},
      {"ftoi short stack", "FTOI", {}, {}, g},
      {"f_plusa", "F_PLUSA", {}, {0, 0, f32(1.5f)}, gf},
      {"f_minusa", "F_MINUSA", {}, {0, 1, f32(1.5f)}, gf},
      {"f_mula", "F_MULA", {}, {0, 0, f32(3.0f)}, gf},
      {"f_diva by zero", "F_DIVA", {}, {0, 1, f32(0.0f)}, gf},
      {"f_plusa variable out of range", "F_PLUSA", {}, {0, 3, f32(1.0f)}, gf},
  };
  for (const Row& row : rows) {
    // Each side builds a fresh machine, so a row cannot change what the next row or the other side
    // starts from.
    const After a = threaded(row), b = general(row);
    EXPECT_EQ(a, b) << row.name;
  }
}

// The string instructions one at a time on texts made before them, with the
// forms that differ by image version: S_ASSIGN and S_PLUSA take a slot word
// before version 14 and a variable reference from 14 on (an empty variable
// getting a new string), and S_MOD takes its type from the stack before 11.
TEST(ThreadedEquivalenceTest, StringInstructionsMatchTheGeneralExecutor) {
  // Placeholders for a row's first, second and third text. A row that uses t2 must supply three
  // texts: with fewer, word_of would leave the number as it is, and the instruction would get a
  // word that names no string.
  const int32_t t0 = kText, t1 = kText + 1, t2 = kText + 2;
  const std::vector<int32_t> g{10, 20, 30};
  // g0 holds "abc", g1 nothing (-1), g2 a plain number.
  const std::vector<int32_t> gs{t0, -1, 30};
  // The text "abc" is also string 0 of the image, but a row's copy lives in a heap slot of its
  // own, so a row can change it in place.
  const std::vector<std::string> ab{"abc", "de"};
  // In Shift-JIS the bytes 82 A0 are one character, so the first text has two characters in three
  // bytes. S_LENGTH and S_LENGTHBYTE can tell the two counts apart on it, and taking its last
  // character off differs from S_POPBACK2 on the second text, where the only character is the wide
  // one. C_REF at 0 starts on such a character.
  const std::vector<std::string> sjis{"\x82\xa0x", "\x82\xa0"};
  // Two kinds of rows guard against shortcuts. {t0, t2} with "abc" in both slots has equal text
  // under different slot numbers, so comparing the words in place of the strings gives the wrong
  // answer. {t0, t0} names one slot twice, so an instruction that changes or releases its first
  // string before it has read the second one works on the wrong contents.
  const Row rows[] = {
      {"s_push", "S_PUSH", {0}, {}, g},
      {"s_push past the table", "S_PUSH", {99}, {}, g},
      {"s_push before version 1 names a message", "S_PUSH", {0}, {}, g, {}, 0},
      {"s_ref", "S_REF", {}, {0, 0}, gs, ab},
      {"s_ref of no string", "S_REF", {}, {0, 2}, gs, ab},
      {"s_ref out of range", "S_REF", {}, {0, 9}, gs, ab},
      {"s_ref short stack", "S_REF", {}, {0}, gs, ab},
      {"s_ref2", "S_REF2", {0}, {0}, gs, ab},
      {"s_ref2 of no page", "S_REF2", {0}, {4000}, gs, ab},
      {"s_add", "S_ADD", {}, {t0, t1}, g, ab},
      {"s_add of the same string", "S_ADD", {}, {t0, t0}, g, ab},
      {"s_add of no string", "S_ADD", {}, {t0, 7}, g, ab},
      {"s_add short stack", "S_ADD", {}, {t0}, g, ab},
      {"s_assign", "S_ASSIGN", {}, {t0, t1}, g, ab},
      {"s_assign to no string", "S_ASSIGN", {}, {0, t1}, g, ab},
      {"s_assign short stack", "S_ASSIGN", {}, {t1}, g, ab},
      {"s_assign by reference", "S_ASSIGN", {}, {0, 0, t1}, gs, ab, 14},
      {"s_assign to an empty variable", "S_ASSIGN", {}, {0, 1, t1}, gs, ab, 14},
      {"s_assign of nothing", "S_ASSIGN", {}, {0, 0, -1}, gs, ab, 14},
      {"s_assign through a bad reference", "S_ASSIGN", {}, {0, 7, t1}, gs, ab, 14},
      {"s_plusa", "S_PLUSA", {}, {t0, t1}, g, ab},
      {"s_plusa onto itself", "S_PLUSA", {}, {t0, t0}, g, ab},
      {"s_plusa of no string", "S_PLUSA", {}, {t0, 3}, g, ab},
      {"s_plusa2", "S_PLUSA2", {}, {t1, t0}, g, ab},
      {"s_plusa by reference", "S_PLUSA", {}, {0, 0, t1}, gs, ab, 14},
      {"s_plusa to an empty variable", "S_PLUSA", {}, {0, 1, t1}, gs, ab, 14},
      {"s_plusa of nothing", "S_PLUSA", {}, {0, 0, -1}, gs, ab, 14},
      {"s_equale", "S_EQUALE", {}, {t0, t1}, g, ab},
      {"s_equale same text", "S_EQUALE", {}, {t0, t2}, g, {"abc", "de", "abc"}},
      {"s_note", "S_NOTE", {}, {t0, t2}, g, {"abc", "de", "abc"}},
      {"s_note of no string", "S_NOTE", {}, {t0, 0}, g, ab},
      {"s_lt", "S_LT", {}, {t0, t1}, g, ab},
      {"s_gt", "S_GT", {}, {t0, t1}, g, ab},
      {"s_lte", "S_LTE", {}, {t1, t0}, g, ab},
      {"s_gte", "S_GTE", {}, {t1, t1}, g, ab},
      {"s_length", "S_LENGTH", {}, {0, 0}, {t0, 0, 0}, sjis},
      {"s_lengthbyte", "S_LENGTHBYTE", {}, {0, 0}, {t0, 0, 0}, sjis},
      {"s_length of no string", "S_LENGTH", {}, {0, 1}, {t0, 0, 0}, sjis},
      {"s_length2", "S_LENGTH2", {}, {t0}, g, sjis},
      {"s_lengthbyte2", "S_LENGTHBYTE2", {}, {t1}, g, sjis},
      {"s_length2 short stack", "S_LENGTH2", {}, {}, g, sjis},
      {"s_empty", "S_EMPTY", {}, {t0}, g, {"", "x"}},
      {"s_empty not", "S_EMPTY", {}, {t1}, g, {"", "x"}},
      {"s_find", "S_FIND", {}, {t0, t1}, g, {"abcbc", "bc"}},
      {"s_find missing", "S_FIND", {}, {t1, t0}, g, {"abcbc", "bc"}},
      {"s_getpart", "S_GETPART", {}, {t0, 1, 2}, g, ab},
      {"s_getpart past the end", "S_GETPART", {}, {t0, 5, 9}, g, ab},
      {"s_pushback2", "S_PUSHBACK2", {}, {t0, 0x41}, g, ab},
      {"s_pushback2 of a wide character", "S_PUSHBACK2", {}, {t0, 0x82a0}, g, ab},
      {"s_popback2", "S_POPBACK2", {}, {t0}, g, sjis},
      {"s_erase2", "S_ERASE2", {}, {t0, 1, 0}, g, ab},
      {"c_ref", "C_REF", {}, {t0, 1}, g, ab},
      {"c_ref of a wide character", "C_REF", {}, {t0, 0}, g, sjis},
      {"c_ref out of range", "C_REF", {}, {t0, 7}, g, ab},
      {"c_assign", "C_ASSIGN", {}, {t0, 1, 0x5a}, g, ab},
      {"c_assign out of range", "C_ASSIGN", {}, {t0, 9, 0x5a}, g, ab},
      {"s_mod", "S_MOD", {10}, {t0, 42}, g, {"%d,"}},
      {"s_mod of a string", "S_MOD", {13}, {t0, t1}, g, {"<%s>", "x"}},
      {"s_mod of no format", "S_MOD", {10}, {3, 42}, g, {"%d,"}},
      {"s_mod with the type on the stack", "S_MOD", {}, {t0, 42, 10}, g, {"%d,"}, 10},
      {"s_mod short stack", "S_MOD", {}, {42, 10}, g, {"%d,"}, 10},
      {"i_string", "I_STRING", {}, {-42}, g},
      {"i_string short stack", "I_STRING", {}, {}, g},
      {"ftos", "FTOS", {}, {f32(1.5f), 3}, g},
      {"ftos default decimals", "FTOS", {}, {f32(-2.25f), -1}, g},
      {"ftos too many decimals", "FTOS", {}, {f32(1.5f), 70000}, g},
      {"stoi", "STOI", {}, {t0}, g, {"123x"}},
      {"stoi of no string", "STOI", {}, {0}, g},
      {"ft_assigns", "FT_ASSIGNS", {}, {0, 1, t0, 0}, g, {"f"}},
      {"ft_assigns of no function", "FT_ASSIGNS", {}, {0, 1, t0, 0}, g, {"nothing"}},
      {"s_pop", "S_POP", {}, {t0}, g, ab},
      {"s_pop of nothing", "S_POP", {}, {-1}, g, ab},
      {"sh_local_s_ref of no frame word", "SH_LOCAL_S_REF", {0}, {}, g},
      {"sh_global_s_ref", "SH_GLOBAL_S_REF", {0}, {}, gs, ab},
      {"sh_global_s_ref of a number", "SH_GLOBAL_S_REF", {2}, {}, gs, ab},
      {"sh_s_assign_str0", "SH_S_ASSIGN_STR0", {0}, {t1}, g, ab},
      {"sh_sassign_globalsref", "SH_SASSIGN_GLOBALSREF", {0}, {t1}, gs, ab},
      {"sh_s_assign_ref", "SH_S_ASSIGN_REF", {}, {t1, 0, 0}, gs, ab},
      {"sh_sref_empty", "SH_SREF_EMPTY", {}, {0, 0}, gs, {""}},
      {"sh_globalsref_empty", "SH_GLOBALSREF_EMPTY", {0}, {}, gs, ab},
      {"sh_globalsref_ne_str0", "SH_GLOBALSREF_NE_STR0", {0, 0}, {}, gs, ab},
      {"sh_globalsref_ne_str0 differing", "SH_GLOBALSREF_NE_STR0", {0, 1}, {}, gs, ab},
      {"sh_global_assign_imm", "SH_GLOBAL_ASSIGN_IMM", {2, 5}, {}, g},
      {"sh_global_assign_imm out of range", "SH_GLOBAL_ASSIGN_IMM", {9, 5}, {}, g},
  };
  // As in the first test, a row passes when both sides agree, and that includes rows where both
  // report an error.
  for (const Row& row : rows) {
    const After a = threaded(row), b = general(row);
    EXPECT_EQ(a, b) << row.name;
  }
}

}  // namespace

namespace {

// Everything a whole run can leave for a script or a saved state to see.
struct RunState {
  std::vector<int32_t> stack;
  std::vector<int32_t> globals;
  // Each slot's count and sequence number, then the next sequence number.
  std::vector<std::pair<int32_t, uint32_t>> slots;
  // Compared along with the slots, so the two runs must make the same number of allocations. A
  // handler that creates an extra temporary and frees it again leaves the heap contents alike but
  // not this number.
  uint32_t next_seq = 0;
  // The recent calls the machine remembers, each as address, callee, second callee and opcode in
  // that order.
  std::vector<std::tuple<uint32_t, int32_t, int32_t, uint32_t>> recent;
  // The frames still on the call stack, each as function number, call address, return address,
  // page slot and object page. They matter most for runs that end in an error, where the calls
  // under way have not been unwound by a RETURN.
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> frames;
  // Each frame's local page as a record shows it: kind, function, `this`,
  // parent and words; "no record" when the slot holds none.
  std::vector<std::string> pages;
  std::string heap;
  uint32_t ip = 0;
  std::string error;

  bool operator==(const RunState&) const = default;
};

// Writes one page as text so that pages can be compared and printed with the same string. A local
// page with the words 5 and 7 ends in "[5 7 ]". A slot with no live page gives a fixed text, so a
// page that exists on one side only is a difference and not a crash.
std::string page_text(const vm::Vm& v, int32_t slot) {
  const vm::Page* p = v.heap.live_page(slot);
  if (!p) return "no record";
  std::string out = std::string(vm::page_type_name(p->page_type)) + " " + std::to_string(p->index) + " this " +
                    std::to_string(p->local_struct_ptr) + " parent " + std::to_string(p->local_parent) + " [";
  for (int32_t w : p->values) out += std::to_string(w) + " ";
  return out + "]";
}

// Slots are printed as count/sequence pairs, such as 1/12. Recent calls and frames are printed by
// number only, so when two states look the same in a failure message, the difference lies inside
// those entries.
std::ostream& operator<<(std::ostream& os, const RunState& s) {
  os << "stack [";
  for (int32_t w : s.stack) os << w << ' ';
  os << "] globals [";
  for (int32_t w : s.globals) os << w << ' ';
  os << "] slots [";
  for (const auto& [count, seq] : s.slots) os << count << '/' << seq << ' ';
  os << "] next seq " << s.next_seq << " recent " << s.recent.size() << " frames " << s.frames.size() << " ip "
     << s.ip << " error '" << s.error << "'";
  for (const std::string& p : s.pages) os << "\n  page " << p;
  return os << "\n" << s.heap;
}

// Collects the state after a whole program. It is stricter than `observe`: reference counts and
// sequence numbers are taken from every slot, so both runs have to allocate in the same order, and
// not only end with the same contents.
RunState observe_run(const vm::Vm& v, std::string error) {
  RunState s;
  s.stack.assign(v.stack.begin(), v.stack.end());
  // The first two globals, which the rows look at; an image may declare
  // fewer, and a declared one the run cannot read fails the test.
  const auto declared = static_cast<int32_t>(std::min<std::size_t>(2, v.image.globals.size()));
  // With no globals declared the loop does nothing and the vector stays empty. A failed read adds
  // a test failure and no entry, so the indices of later values shift down by one in that case.
  for (int32_t i = 0; i < declared; ++i) {
    const vm::VmResult<int32_t> g = vm::heap::read_var(v.heap, 0, i);
    if (g) {
      s.globals.push_back(*g);
    } else {
      ADD_FAILURE() << "global " << i << " is unreadable: " << error_text(g);
    }
  }
  for (const auto& slot : v.heap.slots()) s.slots.emplace_back(slot.ref_count, slot.seq);
  s.next_seq = v.heap.next_seq();
  for (const auto& c : vm::recent_calls(v, vm::Vm::kRecentCalls))
    s.recent.emplace_back(c.address, c.callee, c.callee2, c.opcode);
  for (const auto& f : v.frames)
    s.frames.emplace_back(f.fno, f.call_address, f.return_address, f.page_slot, f.struct_page);
  // One entry for each frame in the same order as `frames`, so entry n of one belongs to entry n
  // of the other.
  for (const auto& f : v.frames) s.pages.push_back(page_text(v, f.page_slot));
  s.heap = heap_digest(v);
  s.ip = v.ip;
  s.error = std::move(error);
  return s;
}

// Takes assembler text all the way to a machine with initialised globals. Each step that can fail
// records a test failure and returns null, which the callers turn into an empty RunState. The
// registry and options are moved into the machine, so each run needs its own.
std::unique_ptr<vm::Vm> started(const std::string& text, RecordingHost& host, vm::HllRegistry registry = {},
                                vm::VmOptions options = {}) {
  auto bytes = assemble(text);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error());
  if (!bytes) return nullptr;
  auto image = script::Ain::create(*bytes);
  EXPECT_TRUE(image.has_value());
  if (!image) return nullptr;
  auto made = vm::Vm::create(std::move(*image), std::move(options), std::move(registry));
  EXPECT_TRUE(made.has_value());
  if (!made) return nullptr;
  EXPECT_TRUE(vm::init_globals(**made, host).has_value());
  return std::move(*made);
}

// main through the run loop.
RunState threaded_run(const std::string& text, vm::HllRegistry registry = {}, vm::VmOptions options = {}) {
  // The host is declared before the machine and so outlives it.
  RecordingHost host;
  auto v = started(text, host, std::move(registry), std::move(options));
  if (!v) return {};
  auto r = vm::run_function(*v, v->image.main_function, -1, host);
  return observe_run(*v, error_text(r));
}

// main one instruction at a time through the general executor, as the run
// loop would leave it: `ip` back where it was after the outermost return.
RunState general_run(const std::string& text, vm::HllRegistry registry = {}, vm::VmOptions options = {}) {
  RecordingHost host;
  auto v = started(text, host, std::move(registry), std::move(options));
  if (!v) return {};
  // The ip from before the call, put back at the end when the program returns normally, as
  // run_function is taken to do for its caller.
  const uint32_t saved = v->ip;
  vm::VmResult<void> r = vm::enter_function_with_args(*v, v->image.main_function, -1, host);
  // The outermost return sets ip to 0xffffffff, and that ends the loop. Until then each round
  // looks up the instruction at ip, executes it alone and applies its advance, so no two
  // instructions are ever run as one here. This is what makes it a fair measure for the sequences
  // the run loop treats as a unit.
  while (r && v->ip != 0xffffffffu) {
    const vm::DecodedInstruction* ins = v->code.at(v->ip);
    // No instruction starts at this address, for example after a jump into the middle of one or
    // past the end. The error is made by hand, because the executor is not given anything to fail
    // on.
    if (!ins) {
      r = std::unexpected(vm::VmError::illegal_instruction_pointer(v->ip));
      break;
    }
    auto adv = vm::exec_instruction(*v, *ins, host);
    if (!adv) {
      r = std::unexpected(adv.error());
      break;
    }
    v->ip += *adv;
  }
  // After an error the ip is left at the failing instruction, and that address is part of the
  // comparison. Restoring it in both cases would hide a loop that stops at the wrong place.
  if (r) v->ip = saved;
  return observe_run(*v, error_text(r));
}

// An image with fewer globals than the rows look at is observed by those it
// declares.
TEST(ThreadedEquivalenceTest, ARunObservesOnlyTheGlobalsTheImageDeclares) {
  const std::string none = ".version 11\n.function main Int\nPUSH 7\nRETURN\n.end\n.main main\n";
  const std::string one =
      ".version 11\n.global g0 Int\n.function main Int\nPUSH 5\nPUSHGLOBALPAGE\nPUSH 0\n"
      "REF\nADD\nRETURN\n.end\n.main main\n";
  for (const std::string& text : {none, one}) {
    const RunState a = threaded_run(text), b = general_run(text);
    // Checked apart from the comparison, because two runs that both observed the wrong number of
    // globals would still be equal. The programs declare none and one, so the smaller of 2 and
    // that count is 0 and 1.
    EXPECT_EQ(a.globals.size(), text == none ? 0u : 1u);
    EXPECT_EQ(a, b);
  }
}

// A struct C {v, w, o} with the methods the call rows use: add(a) adds to v
// and answers it, get() answers v, twice() adds get() to v on the same object.
const std::string kCallPrelude = R"(.version 11
.global g0 Int
.global g1 Int
.global d Delegate:0
.delegate D Int a:Int
.struct C
.member v Int
.member w Int
.member o RefStruct:0
.function C@add Int
.arg a Int
PUSHSTRUCTPAGE
PUSH 0
PUSHLOCALPAGE
PUSH 0
REF
PLUSA
RETURN
.end
.function C@get Int
PUSHSTRUCTPAGE
PUSH 0
REF
RETURN
.end
.function C@twice Int
PUSHSTRUCTPAGE
PUSH 0
REF
THISCALLMETHOD_NOPARAM &C@get
ADD
RETURN
.end
.function inc Int
.arg a Int
.local t Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
ADD
RETURN
.end
)" + std::string(testing_support::kFibFunctionAsm) +
                                 R"(.function deep Int
CALLFUNC &deep
RETURN
.end
.function peek Int
.arg a Int
.local t Int
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
MUL
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
PUSH 3
PLUSA
POP
PUSHLOCALPAGE
PUSH 1
INC
PUSHLOCALPAGE
PUSH 1
REF
RETURN
.end
.function outer Int
.arg a Int
.local t Int
PUSHLOCALPAGE
PUSH 1
PUSH 7
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &middle
PUSHLOCALPAGE
PUSH 1
REF
ADD
RETURN
.end
.function middle Int
.arg a Int
.local u Int
PUSHLOCALPAGE
PUSH 1
PUSH 3
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &inner
RETURN
.end
.function inner Int
.arg a Int
PUSHLOCALPAGE
PUSH 0
REF
ITOB
PUSHLOCALPAGE
PUSH 0
REF
ADD
RETURN
.end
.function failing Int
.arg a Int
.local u Int
PUSHLOCALPAGE
PUSH 1
PUSH 4
ASSIGN
POP
CALLFUNC 999
RETURN
.end
.function outer_failing Int
.arg a Int
.local t Int
PUSHLOCALPAGE
PUSH 1
PUSH 8
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &failing
RETURN
.end
.function keep_page Int
.local u Int
PUSHGLOBALPAGE
PUSH 0
PUSHLOCALPAGE
ASSIGN
RETURN
.end
.function self_object Int
.local u Int
PUSHLOCALPAGE
PUSH 0
PUSH 6
ASSIGN
POP
PUSHLOCALPAGE
PUSH &C@get
CALLMETHOD 0
RETURN
.end
.function read_out_of_range Int
.arg a Int
PUSHLOCALPAGE
PUSH 3
REF
RETURN
.end
)";

// Each row is a whole program, the prelude plus a main and sometimes a method C@m, run once
// through the loop and once instruction by instruction. Rows that fail on purpose are as useful as
// the others: the frames, pages and ip at the moment of the error have to agree too.
TEST(ThreadedEquivalenceTest, CallsMatchTheGeneralExecutor) {
  struct CallRow {
    const char* name;
    // The body of main, which has locals c (a C) and x.
    std::string body;
    // When given, the body of a method C@m with a local t, answering an Int.
    std::string method;
  };
  // What main does for the method rows: m on a new object.
  constexpr const char* kCallM = "NEWC\nPUSH &C@m\nCALLMETHOD 0\nRETURN\n";
  // Sets o to a new object whose v is 9.
  constexpr const char* kSetO = "PUSHSTRUCTPAGE\nPUSH 2\nNEW 0 -1\nASSIGN\nPUSH 0\nPUSH 9\nASSIGN\nPOP\n";
  // ASSIGN leaves the stored value on the stack, and the setup uses that: the new object's slot
  // stays there and serves as the page for the next assignment. After kSetO the object in o has v
  // = 9. The second part reads o and puts another new object into that object's own o, so there is
  // a chain two references long.
  const std::string set_o_twice = std::string(kSetO) + "PUSHSTRUCTPAGE\nPUSH 2\nREF\nPUSH 2\nNEW 0 -1\nASSIGN\nPOP\n";
  // Follows member 2, then member 2 of that object, then reads member 0: this object's o, its o,
  // and the v of the last one. It needs the chain above; with kSetO alone the second step meets
  // the member that was never set.
  const std::string structref3 = set_o_twice + "SH_STRUCTREF3 2 2 0\nRETURN\n";
  const std::string ref_structref2 = std::string(kSetO) + "PUSHSTRUCTPAGE\nSH_REF_STRUCTREF2 2 0\nRETURN\n";
  const std::string call_on_member = std::string(kSetO) + "SH_STRUCTREF_CALLMETHOD_NO_PARAM 2 &C@get\nRETURN\n";
  // Local 0 receives the slot stored in o, so the local and the member name the same object.
  // Writing 4 to member 1 through the local must therefore be seen when member 1 is read through
  // o.
  const std::string localstruct = std::string(kSetO) +
                                  "SH_LOCAL_ASSIGN_STRUCTREF 0 2\nSH_LOCALSTRUCT_ASSIGN_IMM 0 1 4\n"
                                  "SH_STRUCTREF2 2 1\nRETURN\n";
  // Sets global d to a new delegate.
  constexpr const char* kNewD = "PUSHGLOBALPAGE\nPUSH 2\nDG_NEW\nASSIGN\nPOP\n";
  // Adds c's add and the function inc to d.
  const std::string add_two = std::string(kNewD) +
                              "PUSHGLOBALPAGE\nPUSH 2\nREF\nNEWC\nPUSH &C@add\nDG_ADD\n"
                              "PUSHGLOBALPAGE\nPUSH 2\nREF\nPUSH -1\nPUSH &inc\nDG_ADD\n";
  // d(5) through the call loop, answering the last result.
  constexpr const char* kCallD =
      "PUSHGLOBALPAGE\nPUSH 2\nREF\nPUSH 5\nDG_CALLBEGIN 0\nnext:\nDG_CALL 0 done\nJUMP next\ndone:\nRETURN\n";
  // The delegate rows pass 5 to each entry and answer the last result: in the first row c's add
  // runs before inc, and inc(5) = 6 is what main returns. Positions -3 and 9 give DG_CALL an index
  // outside the two entries. In the row with an error three calls deep, the callers have stored 8
  // and 4 in locals before CALLFUNC 999 fails, so their pages show whether those writes were in
  // place by then.
  const CallRow rows[] = {
      {"delegate of a method and a function", add_two + kCallD},
      {"delegate called twice", add_two +
                                    "PUSHGLOBALPAGE\nPUSH 2\nREF\nPUSH 1\nDG_CALLBEGIN 0\na:\nDG_CALL 0 b\n"
                                    "JUMP a\nb:\nPOP\n" +
                                    kCallD},
      {"empty delegate", std::string(kNewD) + kCallD},
      {"delegate entry with fewer arguments than its type",
       std::string(kNewD) + "PUSHGLOBALPAGE\nPUSH 2\nREF\nNEWC\nPUSH &C@get\nDG_ADD\n" + kCallD},
      {"delegate entry whose object was freed",
       std::string(kNewD) + "PUSHGLOBALPAGE\nPUSH 2\nREF\nNEWC\nPUSH &C@add\nDG_ADD\n" +
           "PUSHLOCALPAGE\nPUSH 0\nREF\nSR_POP\n" + "PUSHGLOBALPAGE\nPUSH 2\nREF\nNEWC\nPUSH &C@add\nDG_ADD\n" +
           kCallD},
      {"delegate entry of a function that is not plain",
       std::string(kNewD) + "PUSHGLOBALPAGE\nPUSH 2\nREF\nPUSH -1\nPUSH &outer\nDG_ADD\n" + kCallD},
      {"delegate call on a word that is no delegate",
       "PUSH 4\nPUSH 5\nDG_CALLBEGIN 0\nnext:\nDG_CALL 0 done\nJUMP next\ndone:\nRETURN\n"},
      {"delegate call on a struct page",
       "NEWC\nPUSH 5\nDG_CALLBEGIN 0\nnext:\nDG_CALL 0 done\nJUMP next\ndone:\nRETURN\n"},
      {"delegate call at a negative position",
       add_two + "PUSH 5\nPUSHGLOBALPAGE\nPUSH 2\nREF\nPUSH -3\nPUSH 0\nDG_CALL 0 done\ndone:\nRETURN\n"},
      {"delegate call past the last entry",
       add_two + "PUSH 5\nPUSHGLOBALPAGE\nPUSH 2\nREF\nPUSH 9\nPUSH 0\nDG_CALL 0 done\ndone:\nRETURN\n"},
      {"a call's page read and written through its number", "PUSH 20\nCALLFUNC &peek\nRETURN\n"},
      {"calls whose innermost runs an instruction outside the hot set", "PUSH 5\nCALLFUNC &outer\nRETURN\n"},
      {"an error three calls deep", "PUSH 5\nCALLFUNC &outer_failing\nRETURN\n"},
      {"a call's page number kept after it returned",
       "CALLFUNC &keep_page\nPOP\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 0\nREF\nRETURN\n"},
      {"a call's own page as a method's object", "CALLFUNC &self_object\nRETURN\n"},
      {"a call reading past its page", "PUSH 1\nCALLFUNC &read_out_of_range\nRETURN\n"},
      {"delegate call without its words",
       std::string(kNewD) + "PUSHGLOBALPAGE\nPUSH 2\nREF\nDG_CALL 0 done\ndone:\nRETURN\n"},
      {"delegate begin without its words", "PUSH 5\nDG_CALLBEGIN 0\nRETURN\n"},
      {"recursive calls", "PUSH 12\nCALLFUNC &fib\nRETURN\n"},
      {"call with too few words", "CALLFUNC &inc\nRETURN\n"},
      {"call of no function", "CALLFUNC 999\nRETURN\n"},
      {"call stack overflow", "CALLFUNC &deep\nRETURN\n"},
      {"function value", "PUSH 41\nPUSH &inc\nPUSH 0\nCALLFUNC2\nRETURN\n"},
      {"function value of no function", "PUSH 41\nPUSH 999\nPUSH 0\nCALLFUNC2\nRETURN\n"},
      {"function value of -1", "PUSH 41\nPUSH -1\nPUSH 0\nCALLFUNC2\nRETURN\n"},
      {"function value short stack", "PUSH 0\nCALLFUNC2\nRETURN\n"},
      {"method", "NEWC\nPUSH &C@add\nPUSH 5\nCALLMETHOD 1\nPOP\nNEWC\nPUSH &C@add\nPUSH 7\nCALLMETHOD 1\nRETURN\n"},
      {"method calling a method of its object",
       "NEWC\nPUSH &C@add\nPUSH 5\nCALLMETHOD 1\nPOP\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH &C@twice\nCALLMETHOD 0\nRETURN\n"},
      {"method with an operand other than its count", "NEWC\nPUSH 3\nPUSH &C@add\nPUSH 5\nCALLMETHOD 2\nRETURN\n"},
      {"method of object -1", "PUSH -1\nPUSH &C@add\nPUSH 5\nCALLMETHOD 1\nRETURN\n"},
      {"method of a free slot", "PUSH 60\nPUSH &C@add\nPUSH 5\nCALLMETHOD 1\nRETURN\n"},
      {"method of a slot past the table", "PUSH 100000\nPUSH &C@get\nCALLMETHOD 0\nRETURN\n"},
      {"method of no function", "NEWC\nPUSH 999\nCALLMETHOD 0\nRETURN\n"},
      {"method short stack", "PUSH &C@get\nCALLMETHOD 0\nRETURN\n"},
      {"method with a negative operand", "NEWC\nPUSH &C@get\nCALLMETHOD -1\nRETURN\n"},
      {"method of the global page", "PUSH 0\nPUSH &C@get\nCALLMETHOD 0\nRETURN\n"},
      {"this-call outside a method", "THISCALLMETHOD_NOPARAM &C@get\nRETURN\n"},
      {"the object's page", kCallM, "PUSHSTRUCTPAGE\nRETURN\n"},
      {"the object's page without an object", "PUSH -1\nPUSH &C@m\nCALLMETHOD 0\nRETURN\n", "PUSHSTRUCTPAGE\nRETURN\n"},
      {"member of a member", kCallM, std::string(kSetO) + "SH_STRUCTREF2 2 0\nRETURN\n"},
      {"member of a member that is -1", kCallM, "SH_STRUCTREF2 2 0\nRETURN\n"},
      {"member of a member out of range", kCallM, std::string(kSetO) + "SH_STRUCTREF2 2 7\nRETURN\n"},
      {"member of a missing object", "PUSH -1\nPUSH &C@m\nCALLMETHOD 0\nRETURN\n", "SH_STRUCTREF2 2 0\nRETURN\n"},
      {"three members deep", kCallM, structref3},
      {"three members deep through -1", kCallM, std::string(kSetO) + "SH_STRUCTREF3 2 2 0\nRETURN\n"},
      {"two members of a pushed object", kCallM, ref_structref2},
      {"two members of a pushed -1", kCallM, "PUSH -1\nSH_REF_STRUCTREF2 2 0\nRETURN\n"},
      {"two members of nothing", kCallM, "SH_REF_STRUCTREF2 2 0\nRETURN\n"},
      {"member above", kCallM,
       "SH_MEM_ASSIGN_IMM 0 5\nSH_STRUCTREF_GT_IMM 0 3\nSH_STRUCTREF_GT_IMM 0 5\nADD\nRETURN\n"},
      {"member above out of range", kCallM, "SH_STRUCTREF_GT_IMM 5 3\nRETURN\n"},
      {"member set out of range", kCallM, "SH_MEM_ASSIGN_IMM 5 3\nPUSH 0\nRETURN\n"},
      {"member from local", kCallM,
       "SH_LOCALASSIGN 0 6\nSH_MEM_ASSIGN_LOCAL 1 0\nSH_STRUCT_ASSIGN_LOCALREF_ITOB 0 0\n"
       "SH_STRUCTREF 0\nSH_STRUCTREF 1\nADD\nRETURN\n"},
      {"member from a local out of range", kCallM, "SH_MEM_ASSIGN_LOCAL 1 4\nPUSH 0\nRETURN\n"},
      {"local from member", kCallM, "SH_MEM_ASSIGN_IMM 1 8\nSH_LOCAL_ASSIGN_STRUCTREF 0 1\nSH_LOCALREF 0\nRETURN\n"},
      {"local from a member out of range", kCallM, "SH_LOCAL_ASSIGN_STRUCTREF 0 5\nPUSH 0\nRETURN\n"},
      {"member of a struct in a local", kCallM, localstruct},
      {"member of a struct in a local that is 0", kCallM, "SH_LOCALSTRUCT_ASSIGN_IMM 0 1 4\nPUSH 0\nRETURN\n"},
      {"branches on members", kCallM,
       "SH_IF_STRUCTREF_Z 0 z\nPUSH 1\nRETURN\nz:\nSH_MEM_ASSIGN_IMM 0 4\nSH_IF_STRUCTREF_GT_IMM 0 9 bad\n"
       "SH_IF_STRUCTREF_GT_IMM 0 3 gt\nbad:\nPUSH 2\nRETURN\ngt:\nSH_IF_STRUCTREF_EQ_IMM 0 5 bad\n"
       "SH_IF_STRUCTREF_EQ_IMM 0 4 eq\nPUSH 3\nRETURN\neq:\nSH_IF_STRUCTREF_NE_IMM 0 4 bad\n"
       "SH_IF_STRUCTREF_NE_IMM 0 7 ne\nPUSH 4\nRETURN\nne:\nSH_LOCALASSIGN 0 4\n"
       "SH_IF_STRUCTREF_NE_LOCALREF 0 0 bad\nSH_LOCALASSIGN 0 5\nSH_IF_STRUCTREF_NE_LOCALREF 0 0 done\n"
       "PUSH 5\nRETURN\ndone:\nPUSH 6\nRETURN\n"},
      {"branch on a member out of range", kCallM, "SH_IF_STRUCTREF_Z 4 z\nz:\nPUSH 1\nRETURN\n"},
      {"branch to no instruction", kCallM, "SH_IF_STRUCTREF_Z 0 3\nPUSH 1\nRETURN\n"},
      {"method of a member's object", kCallM, call_on_member},
      {"method of a member that is -1", kCallM, "SH_STRUCTREF_CALLMETHOD_NO_PARAM 2 &C@get\nRETURN\n"},
  };
  for (const CallRow& row : rows) {
    // The copy is edited, not the row. NEWC is expanded wherever it occurs in main's body, but not
    // in a method's text. The replacement pushes the reference to local 0 twice: ASSIGN uses one
    // and its value is popped, then REF uses the other to push the object. It contains no NEWC
    // itself, so the search ends.
    std::string body = row.body;
    // NEWC: the object in local c, pushed.
    for (std::size_t at; (at = body.find("NEWC\n")) != std::string::npos;)
      body.replace(at, 5, "PUSHLOCALPAGE\nPUSH 0\nPUSHLOCALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\nREF\n");
    std::string text = std::string(kCallPrelude);
    if (!row.method.empty()) text += std::string(".function C@m Int\n.local t Int\n") + row.method + ".end\n";
    // c is declared first and x second, so they are locals 0 and 1. The rows and the NEWC
    // expansion use those numbers.
    text += ".function main Int\n.local c Struct:0\n.local x Int\n" + body + ".end\n.main main\n";
    const RunState a = threaded_run(text), b = general_run(text);
    EXPECT_EQ(a, b) << row.name;
  }
}

// The instructions on a function's own variables, which the run loop reaches
// through the frame's words, and the runs ordinary loops are made of: each
// compound assignment with and without its value dropped, the float
// operations on a pushed constant, and the counting loop's step with every
// comparison, against the general executor one instruction at a time.
TEST(ThreadedEquivalenceTest, LocalVariableRunsMatchTheGeneralExecutor) {
  // The rows are generated as pairs of a name and main's body. All of them run in the same program
  // frame, put together at the end of the test, whose locals are i 0, x 1 and f 2 and whose
  // globals are g0 0, g1 1 and the array a 2.
  std::vector<std::pair<std::string, std::string>> rows;
  // x (local 1) holds `start`; `code` runs on it; main answers what is left.
  auto on_x = [&](std::string name, int32_t start, const std::string& code) {
    // Stores `start` in x, runs the code, then reads x back and returns it. Code that has a RETURN
    // of its own never gets to that last part. A value the code leaves on the stack stays below
    // the one read back, so both the stored result and the pushed result are observed.
    rows.emplace_back(std::move(name), fmt::format("PUSHLOCALPAGE\nPUSH 1\nPUSH {}\nASSIGN\nPOP\n{}"
                                                   "PUSHLOCALPAGE\nPUSH 1\nREF\nRETURN\n",
                                                   start, code));
  };
  for (const char* o : {"PLUSA", "MINUSA", "MULA", "DIVA", "MODA", "ANDA", "ORA", "XORA", "LSHIFTA", "RSHIFTA"}) {
    // 5 is the ordinary case, 0 makes DIVA and MODA fail, -1 has every bit set, and 33 is a shift
    // count beyond the width of a word. With x at 29, PLUSA 5 stores 34 and also pushes 34; the
    // dropped form pops that copy, which is the sequence a handler can run without pushing at all.
    for (const int32_t v : {5, 0, -1, 33}) {
      for (const bool drop : {false, true}) {
        on_x(fmt::format("{} {}{}", o, v, drop ? " dropped" : ""), 29,
             fmt::format("PUSHLOCALPAGE\nPUSH 1\nPUSH {}\n{}\n{}", v, o, drop ? "POP\n" : ""));
      }
    }
    // The quotient would be 2147483648, one more than an int32 can hold, and the division
    // instruction of some processors traps on it. The other operators run on the same operands for
    // completeness.
    on_x(fmt::format("{} of INT32_MIN by -1", o), INT32_MIN,
         fmt::format("PUSHLOCALPAGE\nPUSH 1\nPUSH -1\n{}\nPOP\n", o));
  }
  // f (local 2) is a float holding 3.0.
  constexpr const char* kSetF = "PUSHLOCALPAGE\nPUSH 2\nF_PUSH 3.0\nF_ASSIGN\nPOP\n";
  for (const char* o : {"F_PLUSA", "F_MINUSA", "F_MULA", "F_DIVA"}) {
    // The two zeros matter for the bits of the result. Under IEEE rules 3.0 / 0.0 is plus infinity
    // and 3.0 / -0.0 is minus infinity, and 3.0 * -0.0 is -0.0, whose word is INT32_MIN and not 0.
    for (const char* v : {"0.5", "0.0", "-0.0"}) {
      for (const bool drop : {false, true}) {
        rows.emplace_back(fmt::format("{} {}{}", o, v, drop ? " dropped" : ""),
                          fmt::format("{}PUSHLOCALPAGE\nPUSH 2\nF_PUSH {}\n{}\n{}PUSHLOCALPAGE\nPUSH 2\nREF\nRETURN\n",
                                      kSetF, v, o, drop ? "POP\n" : ""));
      }
    }
  }
  // Here f is read and the constant is the right operand, so a handler that takes the constant
  // straight from the code must keep the order: for F_SUB the answer is 3.0 - 0.25 = 2.75, not
  // -2.75.
  for (const char* o : {"F_ADD", "F_SUB", "F_MUL", "F_DIV"}) {
    for (const char* v : {"0.25", "0.0", "-0.0"}) {
      rows.emplace_back(fmt::format("F_PUSH {} then {}", v, o),
                        fmt::format("{}PUSHLOCALPAGE\nPUSH 2\nREF\nF_PUSH {}\n{}\nRETURN\n", kSetF, v, o));
    }
  }
  // Variables the frame does not have, on every instruction that reaches one.
  for (const char* var : {"3", "-1", "100000"}) {
    // The frame has variables 0 to 2, so 3 is the first index past the end, -1 is below the range,
    // and 100000 is far beyond it. A range check that looks at one end only, or is off by one,
    // fails on one of them.
    for (const char* code :
         {"REF\nRETURN\n", "INC\nPUSH 0\nRETURN\n", "DEC\nPUSH 0\nRETURN\n", "PUSH 4\nASSIGN\nRETURN\n",
          "PUSH 4\nASSIGN\nPOP\nPUSH 0\nRETURN\n", "PUSH 4\nPLUSA\nRETURN\n", "PUSH 4\nMODA\nPOP\nPUSH 0\nRETURN\n",
          "F_PUSH 1.0\nF_PLUSA\nRETURN\n", "F_PUSH 1.0\nF_DIVA\nPOP\nPUSH 0\nRETURN\n"}) {
      // The error must come from the same instruction in the sequence as when they run singly,
      // with the same words on the stack. A handler for the whole sequence has to notice the bad
      // variable before it has changed anything, or else leave exactly that state.
      rows.emplace_back(fmt::format("local {}: {}", var, code), fmt::format("PUSHLOCALPAGE\nPUSH {}\n{}", var, code));
    }
  }
  // A local's value as the right operand of the operation after it: x is 7,
  // or a variable the frame does not have; the stack below is 5, or empty.
  for (const char* o : {"ADD", "SUB", "MUL", "F_ADD", "F_SUB", "F_MUL", "F_DIV"}) {
    for (const char* below : {"PUSH 5\n", "F_PUSH 5.0\n", ""}) {
      // Variable 1 is x and variable 6 does not exist. With an empty stack below, variable 1 makes
      // the operation itself fail for want of a left operand, while variable 6 makes the earlier
      // REF fail. With 5 below, SUB gives 5 - 7 = -2. An integer below a float operation is read
      // as float bits, and that has to agree as well.
      for (const char* var : {"1", "6"}) {
        on_x(fmt::format("{}local {} then {}", below, var, o), 7,
             fmt::format("{}PUSHLOCALPAGE\nPUSH {}\nREF\n{}\nRETURN\n", below, var, o));
      }
    }
  }
  // 1 + INT32_MAX is one above the int32 range, so the addition has to wrap the same way on both
  // sides.
  on_x("local added wraps", INT32_MAX, "PUSH 1\nPUSHLOCALPAGE\nPUSH 1\nREF\nADD\nRETURN\n");
  // A local indexing the page below it: the global page by x.
  for (const int32_t x : {1, 2, -1}) {
    // The page stays on the stack while the index comes from x. Index 1 is g1, index 2 is the
    // variable that holds the array a, and -1 is outside the page and has to fail in the second
    // REF.
    on_x(fmt::format("global page indexed by {}", x), x, "PUSHGLOBALPAGE\nPUSHLOCALPAGE\nPUSH 1\nREF\nREF\nRETURN\n");
  }
  // The first REF leaves only x's value, so the second one finds one word where it needs a page
  // and a variable.
  on_x("no page to index", 1, "PUSHLOCALPAGE\nPUSH 1\nREF\nREF\nRETURN\n");
  // The index 0 is good, but the page below it is no live slot, so the failure belongs to the
  // second REF.
  on_x("a dead page indexed", 0, "PUSH 4000\nPUSHLOCALPAGE\nPUSH 1\nREF\nREF\nRETURN\n");
  // An array's rows indexed by locals, as nested loops over a 2-D array do.
  rows.emplace_back("2-D array walk", R"(PUSHGLOBALPAGE
PUSH 2
PUSH 3
PUSH 4
PUSH 2
A_ALLOC
rows:
PUSHLOCALPAGE
PUSH 1
PUSH 0
ASSIGN
POP
cols:
PUSHGLOBALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 0
REF
REF
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSH 10
MUL
PUSHLOCALPAGE
PUSH 1
REF
ADD
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
INC
PUSHLOCALPAGE
PUSH 1
REF
PUSH 5
LT
IFNZ cols
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 3
LT
IFNZ rows
PUSH 0
RETURN
)");
  // A local's value converted to float: x is `v`, or the local is missing.
  for (const int32_t v : {7, -1, INT32_MAX, INT32_MIN}) {
    // 7, -1 and INT32_MIN have exact float values. 2147483647 does not, since a float has 24 bits
    // of precision, and it rounds to 2147483648.0 in the usual rounding mode; both sides have to
    // round alike.
    on_x(fmt::format("local {} to float", v), v, "PUSHLOCALPAGE\nPUSH 1\nREF\nITOF\nRETURN\n");
  }
  on_x("missing local to float", 7, "PUSHLOCALPAGE\nPUSH 6\nREF\nITOF\nRETURN\n");
  // A constant, then a local's value: x is 7, or the local is missing.
  for (const char* c : {"PUSH 5", "F_PUSH 2.5"}) {
    for (const char* var : {"1", "-2", "6"}) {
      // The same three instructions are tried with different ones after them. Followed by RETURN
      // the two pushed values stay as they are; F_ADD and SUB use them as operands, with the
      // constant on the left. PUSH 5 and SUB give 5 - 7 = -2, while F_PUSH 2.5 with SUB subtracts
      // from the constant's bit pattern.
      for (const char* then : {"RETURN\n", "F_ADD\nRETURN\n", "SUB\nRETURN\n"}) {
        on_x(fmt::format("{} then local {} then {}", c, var, then), 7,
             fmt::format("{}\nPUSHLOCALPAGE\nPUSH {}\nREF\n{}", c, var, then));
      }
    }
  }
  // An element of an array held in a local, indexed by another local: x holds
  // the global 3 x 4 array (or a word that is no array), i the row and f the
  // column; both indices out of range as well.
  for (const char* held : {"PUSHGLOBALPAGE\nPUSH 2\nREF", "PUSH 0", "PUSH -1", "PUSH 4000"}) {
    // The array has 3 rows and 4 columns, so rows 0 and 2 and column 3 are inside and rows 3 and
    // -1 and column 4 are outside. An element is read only when the held word is the array and
    // both indices fit. In the other cases the failure has to come from the REF that meets the bad
    // word first.
    for (const int32_t row : {0, 2, 3, -1}) {
      for (const int32_t col : {3, 4}) {
        // The array is allocated in every row, even when x gets a plain number, so the heap starts
        // alike and only the word in x differs. f is declared Float, but here it holds the column
        // as an integer word.
        rows.emplace_back(fmt::format("a[{}][{}] with the array from {}", row, col, held),
                          fmt::format("PUSHGLOBALPAGE\nPUSH 2\nPUSH 3\nPUSH 4\nPUSH 2\nA_ALLOC\n"
                                      "PUSHLOCALPAGE\nPUSH 1\n{}\nASSIGN\nPOP\n"
                                      "PUSHLOCALPAGE\nPUSH 0\nPUSH {}\nASSIGN\nPOP\n"
                                      "PUSHLOCALPAGE\nPUSH 2\nPUSH {}\nASSIGN\nPOP\n"
                                      "PUSHLOCALPAGE\nPUSH 1\nREF\nPUSHLOCALPAGE\nPUSH 0\nREF\nREF\n"
                                      "PUSHLOCALPAGE\nPUSH 2\nREF\nREF\nRETURN\n",
                                      held, row, col));
      }
    }
  }
  for (const char* a_i : {"PUSH 6\nREF\nPUSHLOCALPAGE\nPUSH 0", "PUSH 1\nREF\nPUSHLOCALPAGE\nPUSH 6"}) {
    // The first form lacks the variable that should hold the array, the second lacks the one for
    // the index. The second has already pushed x's value when it fails, so the two leave different
    // stacks.
    rows.emplace_back(fmt::format("indexing with a missing local: {}", a_i),
                      fmt::format("PUSHLOCALPAGE\n{}\nREF\nREF\nRETURN\n", a_i));
  }
  // Two locals' values, either of them missing; a local given a constant.
  for (const char* first : {"1", "6"}) {
    // With first at 6 and second at -3 both reads are bad, and the error has to be the first
    // one's. With first at 1 the value 7 is already on the stack when the second read fails.
    for (const char* second : {"0", "1", "-3"}) {
      on_x(fmt::format("locals {} and {}", first, second), 7,
           fmt::format("PUSHLOCALPAGE\nPUSH {}\nREF\nPUSHLOCALPAGE\nPUSH {}\nREF\nSUB\nRETURN\n", first, second));
    }
  }
  // The last entry pushes a constant and stores nothing. It keeps a handler for "variable,
  // constant, store" from assuming a store follows: the page, the variable and the 9 must all be
  // left on the stack.
  for (const char* store : {"PUSH 9\nASSIGN\n", "F_PUSH 9.5\nF_ASSIGN\n", "PUSH 9\nPLUSA\nPOP\n", "PUSH 9\n"}) {
    for (const char* var : {"1", "6"}) {
      on_x(fmt::format("local {} given {}", var, store), 7,
           fmt::format("PUSHLOCALPAGE\nPUSH {}\n{}RETURN\n", var, store));
    }
  }
  // An array's lengths: each dimension of the allocated 3 x 4 array and past
  // them, the array before it is allocated, words that are no array, a
  // variable the page does not have and a short stack.
  for (const int32_t k : {1, 2, 3, 0, -1}) {
    for (const bool allocated : {true, false}) {
      // A_NUMOF takes the page, the variable and the dimension number. Dimensions 1 and 2 belong
      // to the 3 x 4 array; 3, 0 and -1 lie around them. Without the allocation the variable
      // exists but has no array to measure.
      rows.emplace_back(fmt::format("length of dimension {}{}", k, allocated ? "" : " before allocation"),
                        fmt::format("{}PUSHGLOBALPAGE\nPUSH 2\nPUSH {}\nA_NUMOF\nRETURN\n",
                                    allocated ? "PUSHGLOBALPAGE\nPUSH 2\nPUSH 3\nPUSH 4\nPUSH 2\nA_ALLOC\n" : "", k));
    }
  }
  for (const int32_t word : {0, -1, 4000}) {
    // x holds the word where an array's slot would be, so the variable is readable and the
    // failure, if there is one, comes from what the word names.
    on_x(fmt::format("length of the word {}", word), word, "PUSHLOCALPAGE\nPUSH 1\nPUSH 1\nA_NUMOF\nRETURN\n");
  }
  rows.emplace_back("length through a missing variable", "PUSHGLOBALPAGE\nPUSH 9\nPUSH 1\nA_NUMOF\nRETURN\n");
  // Only two words are on the stack where three are needed.
  rows.emplace_back("length on a short stack", "PUSH 2\nPUSH 1\nA_NUMOF\nRETURN\n");
  // The global page through the same instructions.
  rows.emplace_back("global compound dropped",
                    "PUSHGLOBALPAGE\nPUSH 1\nPUSH 6\nMULA\nPOP\nPUSHGLOBALPAGE\nPUSH 1\nREF\nRETURN\n");
  rows.emplace_back("global float compound dropped",
                    "PUSHGLOBALPAGE\nPUSH 1\nF_PUSH 2.0\nF_PLUSA\nPOP\nPUSHGLOBALPAGE\nPUSH 1\nREF\nRETURN\n");
  // The counting loop's step: i (local 0) from `start`, incremented, then
  // compared with 10; 200 when the branch is taken.
  const std::pair<const char*, bool (*)(int32_t, int32_t)> cmps[] = {
      {"LT", [](int32_t a, int32_t b) { return a < b; }},    {"GT", [](int32_t a, int32_t b) { return a > b; }},
      {"LTE", [](int32_t a, int32_t b) { return a <= b; }},  {"GTE", [](int32_t a, int32_t b) { return a >= b; }},
      {"NOTE", [](int32_t a, int32_t b) { return a != b; }}, {"EQUALE", [](int32_t a, int32_t b) { return a == b; }},
  };
  for (const auto& [cmp, holds] : cmps) {
    for (const char* branch : {"IFZ", "IFNZ"}) {
      // The starts 8, 9 and 10 become 9, 10 and 11, which lie below, at and above the limit, so
      // each comparison is seen both holding and failing. With LT and IFNZ, 8 gives 9 < 10 and the
      // answer 200, while 9 gives 10 < 10 and the answer 100. INT32_MAX makes the increment itself
      // leave the int32 range before the comparison.
      for (const int32_t start : {8, 9, 10, INT32_MAX}) {
        rows.emplace_back(fmt::format("step {} {} from {}", cmp, branch, start),
                          fmt::format("PUSHLOCALPAGE\nPUSH 0\nPUSH {}\nASSIGN\nPOP\n"
                                      "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 10\n{}\n{} taken\n"
                                      "PUSH 100\nRETURN\ntaken:\nPUSH 200\nRETURN\n",
                                      start, cmp, branch));
      }
    }
  }
  // Whole loops, long enough to pass the periodic slow path many times, so the
  // step also runs where it would cross it.
  for (const char* cmp : {"LT", "NOTE"}) {
    // Adds i % 7 to x for i from 0 to 5000. That is 714 full rounds of 0 to 6, each worth 21, plus
    // 0 + 1 + 2, so x ends at 14997. NOTE leaves the loop only when i is exactly 5001, so a step
    // that is counted twice or lost around the slow path would run on or give another sum.
    rows.emplace_back(fmt::format("counting loop with {}", cmp),
                      fmt::format("loop:\nPUSHLOCALPAGE\nPUSH 1\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 7\nMOD\nPLUSA\nPOP\n"
                                  "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 5001\n{}\nIFNZ loop\n"
                                  "PUSHLOCALPAGE\nPUSH 1\nREF\nRETURN\n",
                                  cmp));
  }
  // Adds (i + 0.5) * 0.001 to f for 3000 values of i, which is 4500 in exact arithmetic. Every
  // addition rounds, and the final word is compared bit for bit, so a handler that used more
  // precision or joined a multiplication and an addition into one rounding would drift away from
  // the executor.
  rows.emplace_back(
      "float loop",
      "loop:\nPUSHLOCALPAGE\nPUSH 2\nPUSHLOCALPAGE\nPUSH 0\nREF\nITOF\nF_PUSH 0.5\nF_ADD\nF_PUSH 0.001\nF_MUL\n"
      "F_PLUSA\nPOP\nPUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 3000\nLT\nIFNZ loop\n"
      "PUSHLOCALPAGE\nPUSH 2\nREF\nRETURN\n");
  // The midpoint rule's loop body: a constant before a local, a local's
  // value converted, a local squared.
  rows.emplace_back("midpoint float loop",
                    "loop:\nPUSHLOCALPAGE\nPUSH 2\nPUSHLOCALPAGE\nPUSH 0\nREF\nITOF\nF_PUSH 0.5\nF_ADD\n"
                    "F_PUSH 0.001\nF_MUL\nF_ASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 1\nF_PUSH 4.0\nF_PUSH 1.0\n"
                    "PUSHLOCALPAGE\nPUSH 2\nREF\nPUSHLOCALPAGE\nPUSH 2\nREF\nF_MUL\nF_ADD\nF_DIV\nF_PLUSA\nPOP\n"
                    "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 3000\nLT\nIFNZ loop\n"
                    "PUSHLOCALPAGE\nPUSH 1\nREF\nRETURN\n");
  // Summing a 2-D array held in a local (x), rows by i and columns by f.
  rows.emplace_back("2-D array in a local summed", R"(PUSHGLOBALPAGE
PUSH 2
PUSH 30
PUSH 40
PUSH 2
A_ALLOC
PUSHLOCALPAGE
PUSH 1
PUSHGLOBALPAGE
PUSH 2
REF
ASSIGN
POP
rows:
PUSHLOCALPAGE
PUSH 2
PUSH 0
ASSIGN
POP
cols:
PUSHGLOBALPAGE
PUSH 0
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
REF
PUSHLOCALPAGE
PUSH 2
REF
REF
PLUSA
POP
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
REF
PUSHLOCALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 2
REF
ADD
ASSIGN
POP
PUSHLOCALPAGE
PUSH 2
INC
PUSHLOCALPAGE
PUSH 2
REF
PUSH 40
LT
IFNZ cols
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 30
LT
IFNZ rows
PUSHGLOBALPAGE
PUSH 0
REF
RETURN
)");
  // The step compares another variable than it increments: not one run.
  rows.emplace_back("step over two variables",
                    "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 1\nREF\nPUSH 10\nLT\n"
                    "IFNZ taken\nPUSH 100\nRETURN\ntaken:\nPUSH 200\nRETURN\n");
  // A jump onto the step's second half reads i without incrementing it.
  rows.emplace_back("jump into the step",
                    "JUMP half\nPUSHLOCALPAGE\nPUSH 0\nINC\nhalf:\nPUSHLOCALPAGE\nPUSH 0\nREF\n"
                    "PUSH 0\nEQUALE\nIFNZ taken\nPUSH 100\nRETURN\ntaken:\nPUSH 200\nRETURN\n");
  // The step's branch to an address where no instruction starts.
  rows.emplace_back("step branching nowhere",
                    "PUSHLOCALPAGE\nPUSH 0\nINC\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 10\nLT\n"
                    "IFNZ 3\nPUSH 100\nRETURN\n");
  // The declarations fix the numbers the bodies use, so a variable can be added only after the
  // existing ones. Only g0 and g1 are read as globals by `observe_run`; a change to the array a
  // shows through the slots and the heap digest.
  for (const auto& [name, body] : rows) {
    const std::string text =
        ".version 11\n.global g0 Int\n.global g1 Int\n.global a ArrayInt/2\n.function main Int\n.local i Int\n.local x "
        "Int\n"
        ".local f Float\n" +
        body + ".end\n.main main\n";
    const RunState a = threaded_run(text), b = general_run(text);
    EXPECT_EQ(a, b) << name;
  }
}

// A library whose functions take and answer plain words, writing what each
// call received to `log`.
vm::HllRegistry plain_library(std::string& log) {
  vm::HllRegistry reg;
  auto lib = vm::HllLibrary::create("N");
  // Wraps each body so that its arguments are written to the log before the body runs, which means
  // a function that fails is logged too. The log is captured by reference, so the string has to
  // outlive the machine that owns the registry.
  auto add = [&](const char* name, auto body) {
    lib.add(name,
            vm::make_hll_function([&log, body](vm::HllContext&, std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
              log += vm::debug(std::span<const vm::HllValue>(c.data(), c.size())) + "\n";
              return body(c);
            }));
  };
  // Takes one argument of each plain kind. For 3, 2.5, a true flag, 9 and 4 it answers 3 + 2 + 100
  // + 9 + 4 = 118. std::get throws when a cell is of another kind, so the declared parameter types
  // and their order must match these reads.
  add("Sum", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    const auto f = std::get<vm::cell::Float>(c[1]).value;
    return vm::ret::Int{std::get<vm::cell::Int>(c[0]).value + static_cast<int32_t>(f) +
                        (std::get<vm::cell::Bool>(c[2]).value ? 100 : 0) +
                        static_cast<int32_t>(std::get<vm::cell::LongInt>(c[3]).value) +
                        std::get<vm::cell::FuncType>(c[4]).value};
  });
  add("Half", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return vm::ret::Float{std::get<vm::cell::Float>(c[0]).value / 2};
  });
  add("Name", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return vm::ret::String{core::VexlonString::from_int(std::get<vm::cell::Int>(c[0]).value)};
  });
  // Answers its argument unchanged although the image declares the result as Bool. The rows pass 7
  // and 5, so what happens to a value other than 0 and 1 on its way to the stack is compared as
  // well.
  add("Flag", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return vm::ret::Int{std::get<vm::cell::Int>(c[0]).value};
  });
  add("Fail", [](std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    return std::unexpected(vm::VmError::message("the library refused"));
  });
  add("Nothing", [](std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> { return vm::ret::Void{}; });
  add("Text", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return vm::ret::Int{std::get<vm::cell::Int>(c[0]).value +
                        static_cast<int32_t>(std::get<vm::cell::String>(c[1]).value.size())};
  });
  // Gives the argument's own text back as the result, so the answer has to survive the release of
  // the argument's slot.
  add("Echo", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return vm::ret::String{std::get<vm::cell::String>(c[0]).value};
  });
  add("FailText", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return std::unexpected(vm::VmError::message("the library refused " + vm::debug(c[0])));
  });
  // One byte more than the machine's limit for a string, the smallest result that exceeds it.
  add("Long", [](std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    return vm::ret::String{core::VexlonString::from_raw(std::string(vm::Vm::kMaxStringBytes + 1, 'x'))};
  });
  // The same body as FailText. What differs is the declaration: this one takes a RefString, which
  // sends the call the general way.
  add("FailRef", [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    return std::unexpected(vm::VmError::message("the library refused " + vm::debug(c[0])));
  });
  // The ints plus the bytes of the strings, for the calls of many arguments.
  const auto sizes = [](std::span<vm::HllValue> c) -> vm::VmResult<vm::HllRet> {
    // With the arguments the position test passes, Strings8 answers 1 + 2 + ... + 8 = 36, Mixed8
    // answers 1600 + 20 = 1620, Strings9 answers 45 and Ints8 answers 3600.
    int32_t sum = 0;
    for (const vm::HllValue& v : c) {
      if (const auto* i = std::get_if<vm::cell::Int>(&v)) sum += i->value;
      if (const auto* t = std::get_if<vm::cell::String>(&v)) sum += static_cast<int32_t>(t->value.size());
    }
    return vm::ret::Int{sum};
  };
  // The four names share one body; their number and kinds of arguments come from the image's
  // declarations.
  for (const char* name : {"Strings8", "Mixed8", "Strings9", "Ints8"}) add(name, sizes);
  reg.insert(std::move(lib));
  return reg;
}

TEST(ThreadedEquivalenceTest, PlainNativeCallsMatchTheGeneralExecutor) {
  // CALLHLL names a function by its position in this list, so Sum is 0, Flag 3, Text 7 and FailRef
  // 11. A new declaration belongs at the end, or the numbers in the rows and in the checks on
  // plain_natives change meaning. Missing is declared here but not registered in `plain_library`,
  // which makes a call to number 6 one that cannot be resolved.
  const std::string prelude = R"(.version 11
.global g0 Int
.global g1 Int
.library N
.hll Sum Int a:Int b:Float c:Bool d:LongInt e:FuncType
.hll Half Float a:Float
.hll Name String a:Int
.hll Flag Bool a:Int
.hll Fail Int a:Int
.hll Nothing Void
.hll Missing Int a:Int
.hll Text Int a:Int s:String
.hll Echo String s:String
.hll FailText Int s:String
.hll Long String s:String
.hll FailRef Int s:RefString
.function lib_outer Int
.arg a Int
.local t Int
PUSHLOCALPAGE
PUSH 1
PUSH 2
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &lib_inner
PUSHLOCALPAGE
PUSH 1
REF
ADD
RETURN
.end
.function lib_inner Int
.arg a Int
PUSHLOCALPAGE
PUSH 0
REF
CALLHLL 0 3 -1
PUSHLOCALPAGE
PUSH 0
REF
ADD
RETURN
.end
.function lib_outer_fail Int
.arg a Int
.local t Int
PUSHLOCALPAGE
PUSH 1
PUSH 2
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &lib_inner_fail
PUSHLOCALPAGE
PUSH 1
REF
ADD
RETURN
.end
.function lib_inner_fail Int
.arg a Int
PUSHLOCALPAGE
PUSH 0
REF
CALLHLL 0 4 -1
PUSHLOCALPAGE
PUSH 0
REF
ADD
RETURN
.end
)";
  struct NativeRow {
    const char* name;
    std::string body;
  };
  // In the two loops the result can be worked out: Text(1, "a line") answers 1 + 6 = 7, so 5000
  // rounds leave 35000, and Sum(1, 1.0, true, 0, 2) answers 104, so 5000 rounds leave 520000. In
  // both, the page and variable for PLUSA lie below the arguments during the call, so a call that
  // takes one word too many breaks the assignment after it.
  const NativeRow rows[] = {
      {"every plain argument kind", "PUSH 3\nF_PUSH 2.5\nPUSH 7\nPUSH 9\nPUSH 4\nCALLHLL 0 0 -1\nRETURN\n"},
      {"float result", "F_PUSH 3.0\nCALLHLL 0 1 -1\nFTOI\nRETURN\n"},
      {"string result", "PUSH 5\nCALLHLL 0 2 -1\nRETURN\n"},
      {"bool result", "PUSH 7\nCALLHLL 0 3 -1\nRETURN\n"},
      {"failing function", "PUSH 1\nCALLHLL 0 4 -1\nRETURN\n"},
      {"no arguments, no result", "CALLHLL 0 5 -1\nPUSH 0\nRETURN\n"},
      {"missing function", "PUSH 1\nCALLHLL 0 6 -1\nRETURN\n"},
      {"too few words", "F_PUSH 1.0\nCALLHLL 0 0 -1\nRETURN\n"},
      {"a library call two calls deep", "PUSH 5\nCALLFUNC &lib_outer\nRETURN\n"},
      {"a failing library call two calls deep", "PUSH 5\nCALLFUNC &lib_outer_fail\nRETURN\n"},
      {"a string argument", "PUSH 3\nS_PUSH \"hello\"\nCALLHLL 0 7 -1\nRETURN\n"},
      {"a string argument given back", "S_PUSH \"abc\"\nCALLHLL 0 8 -1\nRETURN\n"},
      {"a string argument that is no string", "PUSH 3\nPUSH 9999\nCALLHLL 0 7 -1\nRETURN\n"},
      {"a failing function given a string", "S_PUSH \"abc\"\nCALLHLL 0 9 -1\nRETURN\n"},
      {"a string answered past the string limit", "S_PUSH \"abc\"\nCALLHLL 0 10 -1\nRETURN\n"},
      {"string arguments in a loop",
       "loop:\nPUSHLOCALPAGE\nPUSH 0\nPUSH 1\nS_PUSH \"a line\"\nCALLHLL 0 7 -1\nPLUSA\nPOP\n"
       "PUSHLOCALPAGE\nPUSH 1\nINC\nPUSHLOCALPAGE\nPUSH 1\nREF\nPUSH 5000\nLT\nIFNZ loop\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n"},
      {"calls in a loop, past a snapshot offer",
       "loop:\nPUSHLOCALPAGE\nPUSH 0\nPUSH 1\nF_PUSH 1.0\nPUSH 1\nPUSH 0\nPUSH 2\nCALLHLL 0 0 -1\nPLUSA\nPOP\n"
       "PUSHLOCALPAGE\nPUSH 1\nINC\nPUSHLOCALPAGE\nPUSH 1\nREF\nPUSH 5000\nLT\nIFNZ loop\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n"},
  };
  for (const NativeRow& row : rows) {
    const std::string text =
        prelude + ".function main Int\n.local x Int\n.local i Int\n" + row.body + ".end\n.main main\n";
    // Each run writes to its own log through its own registry. The logs are compared separately
    // because RunState has no trace of what a library received; a wrong argument that does not
    // affect the answer would otherwise go unseen.
    std::string threaded_log, general_log;
    const RunState a = threaded_run(text, plain_library(threaded_log));
    const RunState b = general_run(text, plain_library(general_log));
    EXPECT_EQ(a, b) << row.name;
    EXPECT_EQ(threaded_log, general_log) << row.name;
  }
  // A library's error quoting its cells shows the game's text whichever way
  // the call went, a string passed by value or a string variable.
  vm::VmOptions utf8;
  // Under this context the bytes C3 A9 74 C3 A9 are three characters of UTF-8 text.
  utf8.context = core::GameContext::make(core::TextEncoding::Utf8);
  for (const char* call : {"CALLHLL 0 9 -1", "CALLHLL 0 11 -1"}) {
    const std::string text = prelude + ".function main Int\nS_PUSH \"\xc3\xa9t\xc3\xa9\"\n" + call +
                             "\nRETURN\n.end\n.main main\n";
    std::string threaded_log, general_log;
    const RunState a = threaded_run(text, plain_library(threaded_log), utf8);
    const RunState b = general_run(text, plain_library(general_log), utf8);
    EXPECT_EQ(a, b) << call;
    // Equality alone would also hold if both ways garbled the text alike, so the quoted form is
    // looked for in one of the errors.
    EXPECT_NE(a.error.find("value: \"\xc3\xa9t\xc3\xa9\""), std::string::npos) << a.error;
  }
  // The run loop hands words and strings passed by value straight to the
  // library; a string variable goes the general way.
  RecordingHost host;
  // Declared before the machine, so it is destroyed after it; the library functions inside the
  // machine keep a reference to it.
  std::string log;
  auto v = started(prelude + ".function main Int\nPUSH 0\nRETURN\n.end\n.main main\n", host, plain_library(log));
  ASSERT_TRUE(v);
  // The comparisons above would also pass if every call went the general way. These checks prove
  // that the direct route is really in place for Sum, Text and Echo, the functions 0, 7 and 8.
  EXPECT_NE(v->libraries.plain_natives[0][0].fn, nullptr);
  EXPECT_NE(v->libraries.plain_natives[0][7].fn, nullptr);
  EXPECT_NE(v->libraries.plain_natives[0][8].fn, nullptr);
}

// Calls of up to the most arguments the run loop hands over (and one more,
// which goes the general way) with strings among them, a string at every
// position and a slot that is no string at every position: the same cells,
// answers, errors, stack words left and heap as the general executor's.
TEST(ThreadedEquivalenceTest, PlainStringArgumentsMatchTheGeneralExecutorAtEveryPosition) {
  // The functions, numbered in this order.
  struct Shape {
    const char* function;
    int count;
    // Says which positions hold strings. It is a plain function pointer, so the lambdas given for
    // it cannot capture anything.
    bool (*is_string)(int);
  };
  // The position in this table is the function's number in CALLHLL and its index in plain_natives,
  // so the checks at the end of the test depend on the order.
  const Shape shapes[] = {
      {"Strings8", 8, [](int) { return true; }},
      {"Mixed8", 8, [](int i) { return i % 2 == 1; }},
      {"Strings9", 9, [](int) { return true; }},
      {"Ints8", 8, [](int) { return false; }},
  };
  // The two globals the observation reads, then the library.
  std::string declarations = ".version 11\n.global g0 Int\n.global g1 Int\n.library N\n";
  // Builds one declaration per shape, for example ".hll Mixed8 Int a0:Int a1:String a2:Int" and so
  // on up to a7.
  for (const Shape& shape : shapes) {
    declarations += fmt::format(".hll {} Int", shape.function);
    for (int i = 0; i < shape.count; ++i)
      declarations += fmt::format(" a{}:{}", i, shape.is_string(i) ? "String" : "Int");
    declarations += "\n";
  }
  // bad: the argument given a word that names no string (-1 for none), or -2
  // for every argument a good one.
  const auto body = [&](std::size_t call, int bad, int32_t word) {
    const Shape& shape = shapes[call];
    std::string code;
    // Each good argument is different: position i gets a string of i + 1 letters or the number 100
    // * (i + 1). Two arguments that change places, or a cell read from the wrong word, therefore
    // show up in the log. The bad position gets a bare word in place of a string's slot.
    for (int i = 0; i < shape.count; ++i) {
      if (i == bad)
        code += fmt::format("PUSH {}\n", word);
      else if (shape.is_string(i))
        code += fmt::format("S_PUSH \"{}\"\n", std::string(static_cast<std::size_t>(i + 1), 'x'));
      else
        code += fmt::format("PUSH {}\n", 100 * (i + 1));
    }
    return declarations + ".function main Int\n" + code +
           fmt::format("CALLHLL 0 {} -1\nRETURN\n.end\n.main main\n", call);
  };
  // Strings8 gives 1 + 8 * 3 = 25 programs, Mixed8 13, Strings9 28 and Ints8 one. When a string in
  // the middle is bad, the good ones before and after it still have to be released or left exactly
  // as the executor does it.
  for (std::size_t call = 0; call < std::size(shapes); ++call)
    for (int bad = -1; bad < shapes[call].count; ++bad)
      for (const int32_t word : {9999, -1, 0}) {
        if (bad >= 0 && !shapes[call].is_string(bad)) continue;
        // With no bad argument the word is not used, so one of the three passes is enough.
        if (bad < 0 && word != 0) continue;
        const std::string text = body(call, bad, word);
        std::string threaded_log, general_log;
        const RunState a = threaded_run(text, plain_library(threaded_log));
        const RunState b = general_run(text, plain_library(general_log));
        const std::string what = fmt::format("{}, argument {} given {}", shapes[call].function, bad, word);
        EXPECT_EQ(a, b) << what;
        EXPECT_EQ(threaded_log, general_log) << what;
      }
  // A call that passes no string is handed the words alone; one that passes
  // a string reads and releases its slots too; past the most arguments the
  // call goes the general way.
  RecordingHost host;
  std::string log;
  auto v = started(declarations + ".function main Int\nPUSH 0\nRETURN\n.end\n.main main\n", host, plain_library(log));
  ASSERT_TRUE(v);
  const auto& plain = v->libraries.plain_natives[0];
  // As in the test before, equal results do not show which way a call went. Strings8 and Mixed8
  // pass strings, Ints8 passes none, and Strings9 has one argument too many and so has no direct
  // function.
  EXPECT_EQ(plain[0].call, &vm::native::call_plain_texts);
  EXPECT_EQ(plain[1].call, &vm::native::call_plain_texts);
  EXPECT_EQ(plain[2].fn, nullptr);
  EXPECT_EQ(plain[3].call, &vm::native::call_plain_words);
}

}  // namespace

namespace {

// The families outside the hot set as whole programs: arrays, struct
// references, delegates, two-word references, long integers, switches,
// short forms on strings and members, and the extended forms, each against
// the general executor one instruction at a time, heap contents included.
TEST(ThreadedEquivalenceTest, FamilyInstructionsMatchTheGeneralExecutor) {
  struct FamilyRow {
    const char* name;
    std::string body;
    // Rows at 14 use the forms of the newer images, where an assignment to a string, struct or
    // delegate goes through a page and a variable. A row moved to another version usually needs
    // its pushes changed too.
    int32_t version = 11;
  };
  // Globals: g0 0, g1 1, s 2 (String), a 3 (ArrayInt), b 4 (ArrayString),
  // d 5 (a delegate). Locals of main: i 0, x 1 (String), c 2 (a C), l 3
  // (ArrayString). NEWC puts a new C in c and pushes it.
  const auto g = [](int32_t n) { return fmt::format("PUSHGLOBALPAGE\nPUSH {}\n", n); };
  // The helpers push a reference, page and variable, to a global or a local. REF has to follow
  // where an instruction wants the value and must not where it wants the variable, as with
  // A_PUSHBACK.
  const auto l = [](int32_t n) { return fmt::format("PUSHLOCALPAGE\nPUSH {}\n", n); };
  const std::string set_x = l(1) + "REF\nS_PUSH 0\nS_ASSIGN\nS_POP\n";  // x = "abc"
  const std::string set_s = g(2) + "REF\nS_PUSH 1\nS_ASSIGN\nS_POP\n";  // s = "de"
  // Puts a new delegate into the global d. The rows that add to, call or count d start with this,
  // because d has no delegate until then.
  const std::string new_d = g(5) + "DG_NEW\nASSIGN\nPOP\n";
  const std::string ints = g(3) + "PUSH 3\nPUSH 1\nA_ALLOC\n" + g(3) + "REF\nPUSH 0\nPUSH 5\nASSIGN\nPOP\n" + g(3) +
                           "REF\nPUSH 2\nPUSH 8\nASSIGN\nPOP\n";                                // a = [5, 0, 8]
  const std::string texts = g(4) + "S_PUSH 0\nA_PUSHBACK\n" + g(4) + "S_PUSH 1\nA_PUSHBACK\n";  // b = ["abc", "de"]
  // The strings are named by table position: 0 is "abc", 1 is "de" and 2 is "inc". So
  // DG_STR_TO_METHOD finds a function for S_PUSH 2 and none for S_PUSH 0. The loop that pushes
  // 5000 strings makes the heap table grow while slots are in use, so a handler that keeps a
  // pointer into the table across an allocation would read the wrong place. The rows on a plain
  // call's own page reach that page through its number as well as through the frame.
  const FamilyRow rows[] = {
      {"an int array built, changed and read", ints + g(3) + "PUSH 7\nA_PUSHBACK\n" + g(3) +
                                                   "PUSH 1\nPUSH 9\nA_INSERT\n" + g(3) + "PUSH 1\nA_NUMOF\n" + g(3) +
                                                   "A_EMPTY\nADD\n" + g(3) + "PUSH 0\nA_ERASE\nADD\n" + g(3) +
                                                   "A_POPBACK\n" + g(3) + "A_REVERSE\nA_NUMOF_GLOB_1 3\nADD\nRETURN\n"},
      {"an int array grown, filled, copied and freed", ints + g(3) + "PUSH 5\nPUSH 1\nA_REALLOC\n" + g(3) +
                                                           "PUSH 1\nPUSH 2\nPUSH 6\nA_FILL\nPOP\n" + g(3) + "PUSH 3\n" +
                                                           g(3) + "REF\nPUSH 0\nPUSH 2\nA_COPY\nPOP\n" + g(3) +
                                                           "REF\nA_REF\n" + g(3) + "A_FREE\nRETURN\n"},
      {"an array sorted by its words", ints + g(3) + "PUSH 0\nA_SORT\n" + g(3) + "REF\nRETURN\n"},
      {"a string array built, read, searched and sorted",
       texts + g(4) + "REF\nPUSH 1\nS_REF\n" + g(4) + "PUSH 0\nPUSH 2\nS_PUSH 1\nPUSH 0\nA_FIND\n" + g(4) +
           "PUSH 0\nA_SORT\n" + g(4) + "PUSH 0\nPUSH 2\n" + g(2) + "SH_A_FIND_SREF\nRETURN\n"},
      {"copies of a string, a struct and an array",
       ints + "S_PUSH 0\nA_REF\nNEWC\nA_REF\n" + g(3) + "REF\nA_REF\nRETURN\n"},
      {"copy of nothing", "PUSH -1\nA_REF\nRETURN\n"},
      {"copy of nothing in a newer image", "PUSH -1\nA_REF\nRETURN\n", 14},
      {"copy of a free slot", "PUSH 9999\nA_REF\nRETURN\n"},
      {"push onto a variable that is no array", g(0) + "PUSH 1\nA_PUSHBACK\nPUSH 0\nRETURN\n"},
      {"push with a short stack", "PUSH 1\nA_PUSHBACK\nPUSH 0\nRETURN\n"},
      {"erase past the end", ints + g(3) + "PUSH 5\nA_ERASE\nRETURN\n"},
      {"fill with a short stack", g(3) + "PUSH 2\nA_FILL\nRETURN\n"},
      {"length of a global that is no array", "A_NUMOF_GLOB_1 0\nRETURN\n"},
      {"length of a global array not allocated", "A_NUMOF_GLOB_1 4\nRETURN\n"},
      {"length of a global past the page", "A_NUMOF_GLOB_1 9\nRETURN\n"},
      {"member length outside a method", "A_NUMOF_STRUCT_1 0\nRETURN\n"},
      {"struct references copied, assigned and dropped", "NEWC\nPOP\n" + l(2) + "SR_REF 0\n" + l(2) +
                                                             "REF\nSR_REF2 0\nSR_ASSIGN\nSR_POP\n" + l(2) + "REF\n" +
                                                             l(2) + "SH_SR_ASSIGN\n" + l(2) + "REF\nRETURN\n"},
      {"struct reference assigned by variable",
       "NEWC\nPOP\n" + g(0) + "PUSH -1\nASSIGN\nPOP\n" + g(0) + l(2) + "REF\nSR_ASSIGN\n" + g(0) + "PUSH -1\nX_SET\n" +
           g(0) + "REF\nRETURN\n",
       14},
      {"struct copy of no struct", "PUSH 0\nSR_REF2 0\nRETURN\n"},
      {"a delegate built, counted, searched and cleared",
       new_d + g(5) + "REF\nPUSH -1\nPUSH &inc\nDG_ADD\n" + g(5) + "REF\nNEWC\nPUSH &C@get\nDG_ADD\n" + g(5) +
           "REF\nDG_NUMOF\n" + g(5) + "REF\nPUSH -1\nPUSH &inc\nDG_EXIST\nADD\n" + g(5) +
           "REF\nPUSH -1\nPUSH &inc\nDG_ERASE\n" + g(5) + "REF\nDG_NUMOF\nADD\n" + g(5) + "REF\nDG_COPY\nDG_POP\n" +
           g(5) + "REF\nDG_CLEAR\n" + g(5) + "REF\nDG_NUMOF\nADD\nRETURN\n"},
      {"delegates combined", new_d + g(5) + "REF\nPUSH -1\nPUSH &inc\nDG_ADD\nDG_NEW\nDUP\n" + g(5) +
                                 "REF\nDG_PLUSA\nPOP\nDUP\n" + g(5) + "REF\nDG_PLUSA\nPOP\nDUP\n" + g(5) +
                                 "REF\nDG_MINUSA\nPOP\nDUP\n" + g(5) + "REF\nDG_ASSIGN\nPOP\nDG_NUMOF\nRETURN\n"},
      {"delegates combined by variable",
       new_d + g(5) + "REF\nPUSH -1\nPUSH &inc\nDG_ADD\n" + g(0) + "PUSH -1\nASSIGN\nPOP\n" + g(0) + g(5) +
           "REF\nDG_PLUSA\nPOP\n" + g(0) + "REF\nDG_NUMOF\nRETURN\n",
       14},
      {"a delegate set and made from a method",
       new_d + g(5) + "REF\nNEWC\nPUSH &C@get\nDG_SET\nNEWC\nPUSH &C@get\nDG_NEW_FROM_METHOD\nDG_NUMOF\n" + g(5) +
           "REF\nDG_NUMOF\nADD\nRETURN\n"},
      {"a function by name for a delegate",
       "S_PUSH 2\nDG_STR_TO_METHOD 0\nS_PUSH 0\nDG_STR_TO_METHOD 0\nADD\nRETURN\n"},
      {"a function by name from no string", "PUSH 3\nDG_STR_TO_METHOD 0\nRETURN\n"},
      {"count of no delegate", "PUSH 0\nDG_NUMOF\nRETURN\n"},
      {"add with a short stack", "PUSH 1\nDG_ADD\nRETURN\n"},
      {"two-word references", g(0) + "PUSH 5\nASSIGN\nPOP\n" + g(1) + "PUSH 6\nASSIGN\nPOP\n" + g(0) + "REFREF\nADD\n" +
                                  g(0) +
                                  "PUSH 7\nPUSH 8\nR_ASSIGN\nPUSH 7\nPUSH 8\nR_EQUALE\nPUSH 7\nPUSH 9\nPUSH 7\n"
                                  "PUSH 8\nR_NOTE\nRETURN\n"},
      {"two-word reference past the page", g(1) + "REFREF\nRETURN\n"},
      {"two-word assignment past the page", g(1) + "PUSH 1\nPUSH 2\nR_ASSIGN\nRETURN\n"},
      {"stack shuffles", "PUSH 1\nPUSH 2\nPUSH 3\nDUP_X2\nDUP2_X1\nPUSH 5\nITOB\nPUSH 0\nITOB\nRETURN\n"},
      {"shuffles on a short stack", "PUSH 1\nPUSH 2\nDUP_X2\nRETURN\n"},
      {"variables swapped", g(0) + "PUSH 5\nASSIGN\nPOP\n" + g(0) + g(1) + "OBJSWAP 0\n" + g(1) + "REF\nRETURN\n"},
      {"variables swapped in an older image",
       g(0) + "PUSH 5\nASSIGN\nPOP\n" + g(0) + g(1) + "PUSH 0\nOBJSWAP\n" + g(1) + "REF\nRETURN\n", 10},
      {"a word of a page", "PUSHGLOBALPAGE\nPAGE_REF 1\nPUSH 9999\nPAGE_REF 0\nRETURN\n"},
      {"references dropped",
       "S_PUSH 0\nS_POP\nNEWC\nSR_POP\nNEWC\nDELETE\nPUSH -1\nDELETE\nNEWC\nCHECKUDO\nPUSH -1\n"
       "CHECKUDO\nNEWC\nSP_INC\nNEWC\nSP_INC\nPUSH 9999\nSP_INC\nPUSH 0\nRETURN\n"},
      {"a free slot dropped", "PUSH 9999\nS_POP\nRETURN\n"},
      {"long integers",
       "PUSH 5\nPUSH 7\nLI_SUB\nPUSH 2147483647\nPUSH 9\nLI_ADD\nPUSH 65536\nPUSH 65536\nLI_MUL\n"
       "PUSH 9\nPUSH 0\nLI_DIV\nPUSH -9\nPUSH 4\nLI_MOD\nPUSH -3\nITOLI\nF_PUSH 1.5\nF_INV\nFTOI\n"
       "RETURN\n"},
      {"long integer assignments",
       g(0) + "PUSH -5\nLI_ASSIGN\n" + g(0) + "PUSH 9\nLI_ASSIGN\n" + g(0) + "PUSH 3\nLI_PLUSA\n" + g(0) +
           "PUSH 20\nLI_MINUSA\n" + g(0) + "PUSH 3\nLI_MULA\n" + g(0) + "PUSH 0\nLI_DIVA\n" + g(0) +
           "PUSH 5\nLI_ASSIGN\n" + g(0) + "PUSH 3\nLI_MODA\n" + g(0) + "PUSH 6\nLI_ORA\n" + g(0) + "PUSH 3\nLI_ANDA\n" +
           g(0) + "PUSH 7\nLI_XORA\n" + g(0) + "PUSH 40\nLI_LSHIFTA\n" + g(0) + "PUSH 1\nLI_RSHIFTA\n" + g(0) +
           "LI_INC\n" + g(0) + "LI_DEC\n" + g(0) + "REF\nRETURN\n"},
      {"long integer assignment past the page", g(7) + "PUSH 1\nLI_PLUSA\nRETURN\n"},
      {"long integer step past the page", g(7) + "LI_INC\nPUSH 0\nRETURN\n"},
      {"switches",
       "PUSH 1\nCALLFUNC &switcher\nPUSH 2\nCALLFUNC &switcher\nPUSH 9\nCALLFUNC &switcher\nPUSH 1\n"
       "CALLFUNC &strswitcher\nPUSH 0\nCALLFUNC &strswitcher\nRETURN\n"},
      {"switch of no table", "PUSH 1\nSWITCH 7\nRETURN\n"},
      {"string switch on no string", "PUSH 1\nSTRSWITCH 1\nRETURN\n"},
      {"message without a message function", "MSG 0\nPUSH 0\nRETURN\n"},
      {"assertion that holds", "PUSH 1\nS_PUSH 0\nS_PUSH 1\nPUSH 3\nASSERT\nPUSH 0\nRETURN\n"},
      {"system call", "S_PUSH 0\nCALLSYS 6\nPUSH 0\nRETURN\n"},
      {"new of no struct", "NEW 9 -1\nRETURN\n"},
      {"scenario jump to no page", "PUSH 9999\nSJUMP\nRETURN\n"},
      {"scenario page of no function", "S_PUSH 0\nCALLONJUMP\nRETURN\n"},
      {"EOF in a newer image", "EOF 0\nRETURN\n"},
      {"locals created and deleted",
       "SH_LOCALCREATE 2 0\n" + l(2) + "REF\nSH_LOCALDELETE 2\nSH_LOCALDELETE 2\n" + l(2) + "REF\nRETURN\n"},
      {"local created out of range", "SH_LOCALCREATE 9 0\nPUSH 0\nRETURN\n"},
      {"local created of no struct", "SH_LOCALCREATE 2 9\nPUSH 0\nRETURN\n"},
      {"string locals read, compared and assigned",
       set_x + set_s +
           "SH_LOCAL_S_REF 1\nSH_LOCALSREF_EMPTY 1\nSH_LOCALSREF_EQ_STR0 1 0\nSH_LOCALSREF_NE_STR0 1 0\n"
           "SH_LOCALSREF_NE_STR0 1 1\nSH_GLOBALSREF_NE_STR0 2 0\nSH_GLOBALSREF_EMPTY 2\nSH_GLOBAL_S_REF 2\n" +
           l(1) + "SH_SREF_EMPTY\n" + g(2) + "REF\nSH_SASSIGN_LOCALSREF 1\nSH_LOCALREF_SASSIGN_LOCALSREF 1 1\n" + l(1) +
           "REF\nSH_S_ASSIGN_STR0 1\n" + l(1) + "REF\n" + g(2) + "SH_S_ASSIGN_REF\n" + g(2) +
           "REF\nSH_SASSIGN_GLOBALSREF 2\n" + l(1) + "SH_IF_SREF_NE_STR0 0 ne\nPUSH 1\nRETURN\nne:\nPUSH 2\nRETURN\n"},
      {"string local that is no string", "SH_LOCAL_S_REF 0\nRETURN\n"},
      {"string local out of range", "SH_LOCALSREF_EMPTY 9\nRETURN\n"},
      {"string compared with a local that is no string", "SH_LOCALSREF_EQ_STR0 0 0\nRETURN\n"},
      {"strings pushed onto arrays from a local",
       set_x +
           "SH_LOCAL_APUSHBACK_LOCALSREF 3 1\nSH_GLOBAL_APUSHBACK_LOCALSREF 4 1\nSH_LOCAL_APUSHBACK_LOCALSREF 3 1\n" +
           l(3) + "PUSH 1\nA_NUMOF\n" + g(4) + "PUSH 1\nA_NUMOF\nRETURN\n"},
      {"globals assigned", set_x + "SH_GLOBAL_ASSIGN_IMM 0 5\nSH_LOCALASSIGN 0 7\nSH_GLOBAL_ASSIGN_LOCAL 1 0\n" + g(2) +
                               "REF\nSH_GLOBAL_ASSIGN_LOCAL 0 1\n" + g(0) + "REF\nSH_GLOBAL_ASSIGN_IMM 9 1\nRETURN\n"},
      {"the caller's name", set_s + g(2) + "REF\nPUSH 0\nSH_S_ASSIGN_CALLSYS19\n" + g(2) + "REF\nRETURN\n"},
      {"members as strings, arrays and structs", "NEWC\nPUSH &C@strs\nCALLMETHOD 0\nRETURN\n"},
      {"a plain call's own page read and written",
       "S_PUSH 0\nS_POP\nPUSH 3\nCALLFUNC &own_page\nPUSH 5\nCALLFUNC &own_page\nRETURN\n"},
      {"a plain call's page past its words", "S_PUSH 0\nS_POP\nPUSH 3\nCALLFUNC &own_page_past\nRETURN\n"},
      {"strings made past the heap table's growth",
       "loop:\n" + g(4) + l(0) + "REF\nI_STRING\nS_PUSH 0\nS_ADD\nA_PUSHBACK\n" + l(0) + "INC\n" + l(0) +
           "REF\nPUSH 5000\nLT\nIFNZ loop\n" + g(4) + "REF\nPUSH 4999\nS_REF\n" + g(4) + "PUSH 1\nA_NUMOF\nRETURN\n"},
      {"string work in a plain call",
       "S_PUSH 0\nS_POP\nPUSH 42\nCALLFUNC &texts\nPUSH 7\nCALLFUNC &texts\nADD\nRETURN\n"},
      {"extended moves",
       g(0) + "PUSH 4\nPUSH 5\nX_ASSIGN 2\nPUSH 1\nX_DUP 3\nX_MOV 3 1\n" + g(0) + "X_REF 2\nPUSH 2\nX_DUP 0\nRETURN\n",
       14},
      {"extended moves past the stack", "PUSH 1\nX_MOV 3 1\nRETURN\n", 14},
      {"extended reference past the page", g(1) + "X_REF 4\nRETURN\n", 14},
      {"extended conversions to text",
       "PUSH 7\nX_TO_STR 10\nF_PUSH 0.5\nX_TO_STR 11\nPUSH 1\nX_TO_STR 47\nS_PUSH 0\n"
       "X_TO_STR 12\nRETURN\n",
       14},
      {"environment of a page without one", "PUSHLOCALPAGE\nX_GETENV\nRETURN\n", 14},
      {"interface cast", "NEWC\nX_ICAST 0\nNEWC\nX_ICAST 3\nPUSH -1\nX_ICAST 0\nRETURN\n", 14},
      {"array size", ints + g(3) + "REF\nX_A_SIZE\nRETURN\n", 14},
      {"array made for a variable", g(3) + "PUSH 3\nX_A_INIT 0\nA_NUMOF_GLOB_1 3\nRETURN\n", 14},
  };
  for (const FamilyRow& row : rows) {
    // The expansion works as in the call test, but c is local 2 in this program, so the numbers
    // differ and a body cannot be copied from one test to the other unchanged.
    std::string body = row.body;
    for (std::size_t at; (at = body.find("NEWC\n")) != std::string::npos;)
      body.replace(at, 5, "PUSHLOCALPAGE\nPUSH 2\nPUSHLOCALPAGE\nPUSH 2\nNEW 0 -1\nASSIGN\nPOP\nREF\n");
    // fmt fills the only two pairs of braces, the version at the top and the body inside main; a
    // literal brace added to the program would have to be doubled. Switch tables are numbered in
    // the order they are declared, so SWITCH 0 uses the integer table and STRSWITCH 1 the one
    // keyed by string 0. main's locals come before the body and fix the numbers that `l` is given.
    const std::string text = fmt::format(R"(.version {}
.string "abc"
.string "de"
.string "inc"
.message "hello"
.global g0 Int
.global g1 Int
.global s String
.global a ArrayInt
.global b ArrayString
.global d Delegate:0
.delegate D Int a:Int
.switch 2 sw_default 1:sw_one 2:sw_two
.switch 4 - 0:ss_abc
.struct C
.member v Int
.member t String
.member arr ArrayString
.member o RefStruct:0
.function C@get Int
PUSHSTRUCTPAGE
PUSH 0
REF
RETURN
.end
.function C@strs Int
.local u String
PUSHLOCALPAGE
PUSH 0
REF
S_PUSH 1
S_ASSIGN
S_POP
SH_STRUCTREF_SASSIGN_LOCALSREF 1 0
SH_STRUCT_S_REF 1
SH_STRUCTSREF_EMPTY 1
SH_STRUCTSREF_NE_STR0 1 0
SH_STRUCTSREF_EQ_LOCALSREF 1 0
SH_STRUCTSREF_NE_LOCALSREF 1 0
PUSHSTRUCTPAGE
PUSH 1
REF
SH_SASSIGN_STRUCTSREF 1
SH_IF_STRUCT_A_NOT_EMPTY 2 full
SH_STRUCT_APUSHBACK_LOCALSREF 2 0
SH_IF_STRUCT_A_NOT_EMPTY 2 full
PUSH 0
RETURN
full:
A_NUMOF_STRUCT_1 2
SH_STRUCT_SR_REF 3 0
RETURN
.end
.function inc Int
.arg a Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
ADD
RETURN
.end
.function texts Int
.arg k Int
.local n Int
PUSHLOCALPAGE
PUSH 1
S_PUSH 0
PUSHLOCALPAGE
PUSH 0
REF
I_STRING
S_ADD
S_LENGTH2
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
REF
RETURN
.end
.function own_page Int
.arg k Int
.local n Int
PUSHLOCALPAGE
PAGE_REF 0
PUSHLOCALPAGE
PUSH 1
PUSH 4
LI_ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
X_REF 2
SH_GLOBAL_ASSIGN_LOCAL 0 1
PUSHLOCALPAGE
PUSH 1
PUSH 4
LI_PLUSA
POP
PUSHLOCALPAGE
PUSH 1
LI_INC
PUSHLOCALPAGE
PUSH 1
S_LENGTH
SH_LOCALASSIGN 1 -1
SH_LOCALDELETE 1
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.function own_page_past Int
.arg k Int
PUSHLOCALPAGE
PAGE_REF 4
RETURN
.end
.function switcher Int
.arg k Int
PUSHLOCALPAGE
PUSH 0
REF
SWITCH 0
PUSH 0
RETURN
sw_one:
PUSH 1
RETURN
sw_two:
PUSH 2
RETURN
sw_default:
PUSH 3
RETURN
.end
.function strswitcher Int
.arg k Int
PUSHLOCALPAGE
PUSH 0
REF
IFZ second
S_PUSH 0
STRSWITCH 1
PUSH 0
RETURN
second:
S_PUSH 1
STRSWITCH 1
PUSH 0
RETURN
ss_abc:
PUSH 1
RETURN
.end
.function main Int
.local i Int
.local x String
.local c Struct:0
.local l ArrayString
{}.end
.main main
)",
                                         row.version, body);
    const RunState a = threaded_run(text), b = general_run(text);
    EXPECT_EQ(a, b) << row.name;
    // A row that cannot be assembled compares two empty states.
    EXPECT_FALSE(a.heap.empty()) << row.name;
  }
}

// Every opcode of the list has an entry of its own in the run loop; only the
// illegal ones go to the general executor, which refuses them.
TEST(ThreadedEquivalenceTest, EveryOpcodeHasItsOwnEntry) {
  // The loop's tables are filled by its first run.
  EXPECT_EQ(threaded_run(".version 11\n.function main Int\nPUSH 1\nRETURN\n.end\n.main main\n").stack,
            std::vector<int32_t>{1});
// The opcode list applies this macro once per opcode with a fixed set of arguments, so all of them
// must be named here even though only three are used. Each use becomes a check of its own that
// prints the opcode's name, and an opcode added to the list is covered without any change to the
// test.
#define VEXLON_X(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  if (script::OpFamily::fam != script::OpFamily::Illegal) {                              \
    EXPECT_TRUE(vm::ops::has_own_entry(script::op(script::Opcode::ident))) << name;      \
  }
  VEXLON_OPCODES(VEXLON_X)
#undef VEXLON_X
}

}  // namespace

}  // namespace threaded_equivalence_test
