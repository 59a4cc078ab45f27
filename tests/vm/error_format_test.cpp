// Error texts of the machine, and script string formatting.
#include <bit>

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "testing/vm_harness.h"
#include "vm/format.h"

namespace error_format_test {

namespace {

using vm::VmError;

// Pins the exact wording of each error, including the number formats: opcodes print as four hex
// digits, addresses and system call numbers as eight unsigned ones (0x80000001 stays positive),
// and heap slots and indices as signed decimals, so that -1 stays readable.
TEST(VmErrorTest, Texts) {
  const std::pair<VmError, const char*> cases[] = {
      {VmError::message("boom"), "VM error: boom"},
      {VmError::illegal_instruction_pointer(0x1234), "illegal instruction pointer: 0x00001234"},
      {VmError::illegal_opcode(0x4a, 0x10), "illegal opcode: 0x004a at 0x00000010"},
      {VmError::illegal_opcode(0xffff, 0xffffffffu), "illegal opcode: 0xffff at 0xffffffff"},
      {VmError::out_of_bounds_page_access(-1, -2), "out of bounds page access: heap=-1, var=-2"},
      {VmError::unimplemented_syscall(0x80000001u), "unimplemented syscall: 0x80000001"},
      {VmError::unimplemented_hll_function("Lib", "Fn"), "unimplemented HLL function: Lib.Fn"},
      {VmError::double_free(3), "double free of heap slot 3"},
      {VmError::invalid_heap_index(-2), "invalid heap index: -2"},
      {VmError::invalid_page_index(7), "invalid page index: 7"},
      {VmError::invalid_string_index(-1), "invalid string index: -1"},
      {VmError::out_of_bounds_page_access(4, 9), "out of bounds page access: heap=4, var=9"},
      {VmError::call_stack_overflow(4096), "call stack overflow (max depth 4096)"},
      {VmError::stack_underflow(), "stack underflow"},
      {VmError::save_file("bad key"), "savefile error: bad key"},
      {VmError::from_core(core::CoreError::other("x")), "core error: x"},
      {VmError::io("denied"), "I/O error: denied"},
  };
  for (const auto& [e, text] : cases) {
    EXPECT_EQ(e.message_text(), text);
    EXPECT_FALSE(e.is_control());
  }
  // Exit and reset travel through the same error type but are requests to the caller, not
  // failures. Code that reports errors can tell them apart with is_control, since their text is
  // empty.
  EXPECT_TRUE(VmError::exit(3).is_control());
  EXPECT_TRUE(VmError::reset().is_control());
  // Tags are checked as literal numbers, so inserting or reordering kinds in a way that shifts
  // them fails here.
  EXPECT_EQ(VmError::exit(3).tag(), 15);
  EXPECT_EQ(vm::value_debug(-1), "VmValue(i=-1, 0xffffffff)");
  // The smallest integer has no positive counterpart, so this row catches formatting that negates
  // the value first.
  EXPECT_EQ(vm::value_debug(INT32_MIN), "VmValue(i=-2147483648, 0x80000000)");
  EXPECT_EQ(vm::value_debug(255), "VmValue(i=255, 0x000000ff)");
  EXPECT_EQ(VmError::reset().tag(), 16);
  EXPECT_EQ(VmError::illegal_opcode(1, 1).tag(), 2);
  // The requests are never shown.
  EXPECT_EQ(VmError::exit(3).message_text(), "");
}

// The recurring general errors have kinds of their own, but show and tag as
// the general error always did.
TEST(VmErrorTest, GeneralKindsShowAsGeneralErrors) {
  // The rows carry their arguments into the text in order: a page variable index of 5 on a page of
  // 2 must read "5 (len=2)", not the reverse.
  const std::pair<VmError, const char*> cases[] = {
      {VmError::invalid_function_index(-3), "VM error: invalid function index -3"},
      {VmError::invalid_struct_index(99), "VM error: invalid struct index 99"},
      {VmError::invalid_method_index(7), "VM error: invalid method index 7"},
      {VmError::invalid_page_variable_index(5, 2), "VM error: invalid page variable index 5 (len=2)"},
      {VmError::no_call_frame(), "VM error: no active call frame"},
      {VmError::return_without_frame(), "VM error: RETURN with empty call stack"},
      {VmError::missing_lambda_environment(12), "VM error: Missing lexical environment for lambda 12"},
      {VmError::missing_lexical_environment(), "VM error: Missing lexical environment"},
      {VmError::not_a_delegate(), "VM error: Not a delegate"},
      {VmError::not_a_delegate_page(4, "STRUCT_PAGE", 2), "VM error: not a delegate page: 4 (STRUCT_PAGE 2)"},
      {VmError::handle_below_base(1, 16), "VM error: IdPool::set called with id 1 < base 16"},
      {VmError::handle_beyond_limit(2147483647), "VM error: handle 2147483647 beyond the handle limit"},
      {VmError::array_too_large(), "VM error: Array too large"},
      {VmError::invalid_array_callback(), "VM error: Invalid array callback"},
      {VmError::value_stack_overflow(16), "VM error: value stack overflow (max 16 words)"},
      {VmError::too_many_heap_objects(8), "VM error: too many heap objects (max 8)"},
      {VmError::string_too_long(9, 4), "VM error: string too long: 9 bytes (max 4)"},
      {VmError::heap_too_large(9, 4), "VM error: heap too large: 9 bytes (max 4)"},
      {VmError::out_of_memory(), "VM error: out of memory"},
  };
  for (const auto& [e, text] : cases) {
    EXPECT_EQ(e.message_text(), text);
    // The tag is compared with that of a freshly built general error instead of a number, so the
    // check holds whatever that number is.
    EXPECT_EQ(e.tag(), VmError::message("").tag()) << text;
    EXPECT_FALSE(e.is_control()) << text;
  }
}

// One row of the table: a format, the raw word to insert and the kind it is to be read as, then
// the expected text and whether the call reports the value as consumed, which is true only for the
// row that inserts a string.
struct FormatCase {
  const char* format;
  int32_t value;
  vm::FormatKind kind;
  const char* text;
  bool consumed;
};

// Each call fills at most one conversion, the first that suits the kind of the value, and leaves
// the rest of the text for later calls: "%d/%d" with 42 gives "42/%d". Anything unsuitable or
// incomplete stays as written, such as %s with an integer, or "%12" with no conversion letter.
TEST(FormatTest, Table) {
  script::Ain ain;
  ain.version = 11;
  vm::Heap h(&ain);
  // A string value is passed as its heap slot, so the %s row needs a real string in this heap.
  const int32_t abc = vm::heap::alloc_string(h, core::VexlonString::from_raw("abc"));
  const auto I = vm::FormatKind::Int, F = vm::FormatKind::Float, S = vm::FormatKind::String,
             B = vm::FormatKind::Bool, O = vm::FormatKind::Other;
  // Floats are passed as their bit pattern in the same 32-bit word as integers.
  const int32_t pi = std::bit_cast<int32_t>(3.14159f);
  // A doubled percent sign is not an escape here. In "%%d" the first sign is copied as it is and
  // the second starts the conversion, so 7 gives "%7". In "%.d" a precision without digits is
  // accepted, and 9 prints plainly.
  const FormatCase cases[] = {
      {"%5d", 42, I, "   42", false},
      {"%05d", 42, I, "00042", false},
      {"%d/%d", 42, I, "42/%d", false},
      {"%.2f", pi, F, "3.14", false},
      {"%8.3f", pi, F, "   3.142", false},
      {"%f", pi, F, "3.141590", false},
      {"%s and %f", 5, I, "%s and %f", false},
      {"%d", 5, O, "%d", false},
      {"[%5s]", abc, S, "[  abc]", true},
      {"%b", 1, B, "true", false},
      {"%b", 0, B, "false", false},
      {"%d", 1, B, "1", false},
      {"50%", 1, I, "50%", false},
      {"%12", 1, I, "%12", false},
      {"%%d", 7, I, "%7", false},
      {"%.d|%0.3d", 9, I, "9|%0.3d", false},
      {"%c!", 'A', I, "A!", false},
      // %c and %b ignore a width, however large.
      {"%70000c", 'A', I, "A", false},
      {"%4000000000b", 1, B, "true", false},
  };
  for (const auto& c : cases) {
    auto r = vm::format::format_value(core::VexlonString::from_raw(c.format), c.value, c.kind, h,
                                      core::TextEncoding::ShiftJis);
    // Must be fatal, since the next lines dereference the result.
    ASSERT_TRUE(r.has_value()) << c.format;
    EXPECT_EQ(r->text.view(), c.text) << c.format;
    EXPECT_EQ(r->consumed, c.consumed) << c.format;
  }
  // A text without a suitable conversion comes back as the same shared text.
  const auto plain = core::VexlonString::from_raw("no conversion");
  // Comparing buffers and not just characters proves that no copy was made.
  EXPECT_TRUE(vm::format::format_value(plain, 1, I, h, core::TextEncoding::ShiftJis)->text.same_buffer(plain));
  // %D writes double-byte digits in the given encoding, so in Shift-JIS the number 12 takes four
  // bytes, two for each digit.
  auto full = vm::format::format_value(core::VexlonString::from_raw("%D"), 12, I, h, core::TextEncoding::ShiftJis);
  EXPECT_EQ(full->text.view(), "\x82\x50\x82\x51");
  // Slot 99 holds no string in this heap, so the call returns an error instead of inserting empty
  // text.
  EXPECT_EQ(testing_support::error_text(
                vm::format::format_value(core::VexlonString::from_raw("%s"), 99, S, h, core::TextEncoding::ShiftJis)),
            "invalid string index: 99");
  // Widths from script text are capped instead of allocating gigabytes.
  EXPECT_EQ(testing_support::error_text(vm::format::format_value(core::VexlonString::from_raw("%4000000000d"), 1, I, h,
                                                                 core::TextEncoding::ShiftJis)),
            "VM error: format width or precision too large: 4000000000");
  // The precision has a limit just as the width does, with the same message. The width above,
  // 4000000000, does not fit a signed 32-bit integer yet is reported in full, so the parser must
  // not wrap it into a small or negative number that would pass the limit.
  EXPECT_EQ(testing_support::error_text(vm::format::format_value(core::VexlonString::from_raw("%.99999999f"), pi, F, h,
                                                                 core::TextEncoding::ShiftJis)),
            "VM error: format width or precision too large: 99999999");
}

// Maps declared type numbers to the kind that format_value expects. Several numbers share a kind,
// and long integers keep one of their own, apart from Int. Numbers outside the known set must fall
// back to Other, for which the table above leaves %d untouched. The rows 92 and 93 sit on either
// side of such a boundary, and -5 covers negative input.
TEST(FormatTest, KindOfType) {
  const std::pair<int32_t, vm::FormatKind> cases[] = {
      {2, vm::FormatKind::Int},     {10, vm::FormatKind::Int},   {91, vm::FormatKind::Int},
      {92, vm::FormatKind::Int},    {3, vm::FormatKind::Float},  {11, vm::FormatKind::Float},
      {4, vm::FormatKind::String},  {12, vm::FormatKind::String}, {47, vm::FormatKind::Bool},
      {48, vm::FormatKind::Bool},   {55, vm::FormatKind::LongInt}, {56, vm::FormatKind::LongInt},
      {1, vm::FormatKind::Other},   {93, vm::FormatKind::Other}, {-5, vm::FormatKind::Other},
  };
  for (const auto& [t, k] : cases) EXPECT_EQ(vm::format::kind_of_type(t), k) << t;
}

}  // namespace

}  // namespace error_format_test
