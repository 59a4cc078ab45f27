// Path expressions over a machine's variables and the display of the values they name.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "core/short_quote.h"
#include "debugger/debugger.h"
#include "testing/debug_info_writer.h"
#include "tests/debugger/machine_fixture.h"

namespace expression_test {

namespace {

using debugger_test::Machine;
using script::AinDataType;
using testing_support::type;

struct Case {
  const char* text;
  const char* shown;
};

TEST(Expression, EvaluatesAndDisplays) {
  Machine m;
  const Case cases[] = {
      {"x", "5"},   // the local wins over the global of that name
      {"r", "42"},  // a reference local follows its slot and index
      {"f", "1.500000"},
      {"str", "\"hi\""},
      {"flag", "true"},
      {"arr[1]", "20"},
      {"arr[0x2]", "30"},
      {"arr[ x ]", "error: Array subscript out of bounds: 5 (size=3)"},
      {"s.a", "1"},
      {"s.b[1]", "2"},
      {"this.a", "1"},
      {"0xffffffff", "-1"},
      {"-12", "-12"},
      {"+12", "12"},
      // The sign of a hexadecimal literal follows its prefix.
      {"0x-10", "-16"},
      {"-0x10", "error: Unbound variable: '-0x10'"},
      {"0x", "error: Unbound variable: '0x'"},
      {"dlg", "<unsupported-data-type>"},
      {"s", "{\n\ta = 1;\n\tb = [\n\t\t1;\n\t\t2;\n\t];\n}"},
      {"structs", "[\n\t{\n\t\ta = 1;\n\t\tb = [\n\t\t\t1;\n\t\t\t2;\n\t\t];\n\t};\n\t{};\n]"},
      {"  ", "error: Empty expression"},
      {"s..a", "error: Empty variable name"},
      {"[1]", "error: Empty variable name"},
      {"arr[]", "error: Empty expression"},
      {"arr[1][2]", "error: Text after array subscript: '1][2'"},
      {"arr[b.c]", "error: Text after array subscript: 'arr[b'"},
      {"arr[-1]", "error: Negative array subscript"},
      {"arr[f]", "error: Array subscript is not an integer"},
      {"x[0]", "error: Array subscript given for non-array: 'x'"},
      {"this[0]", "error: Array subscript given for non-array: 'this'"},
      {"12345678901234567890", "error: Unbound variable: '12345678901234567890'"},
      {"nope", "error: Unbound variable: 'nope'"},
      // Unicode white space is trimmed; a stray byte after it is part of the name.
      {"\u3000x\u3000", "5"},
      {"x\u3000\x80", "error: Unbound variable: 'x\u3000\x80'"},
      // The whole text is parsed before anything is looked up: a syntax
      // error anywhere, subscripts included, wins over a lookup error; the
      // subscripts then take their values before the path is resolved.
      {"x[zz].", "error: Empty variable name"},
      {"nope[1", "error: Text after array subscript: 'nope[1'"},
      {"arr[nope].b[", "error: Text after array subscript: 'b['"},
      {"arr[nope].b[ ]", "error: Empty expression"},
      {"arr[ ].b[", "error: Empty expression"},
      {"nope[zz]", "error: Unbound variable: 'zz'"},
      {"x.a", "error: Attempt to access member 'a' in non-struct"},
      {"s.zz", "error: Member 'zz' does not exist in struct S"},
  };
  for (const Case& c : cases) EXPECT_EQ(m.show(c.text), c.shown) << c.text;
  EXPECT_EQ(m.show("s", 0), "{ <...> }");
  EXPECT_EQ(m.show("arr", 0), "[\n\t10;\n\t20;\n\t30;\n]");
  EXPECT_EQ(m.show("structs", 0), "[ <...> ]");
}

// An error quotes a long name by its first kQuotedBytes, cut at the start
// of a character, and marks the cut with the bytes left out; a name up to
// the bound is quoted whole.
TEST(Expression, ErrorsQuoteABoundedPrefixOfALongName) {
  Machine m;
  const std::size_t limit = core::kQuotedBytes;
  const std::string at_limit(limit, 'n');
  const std::string long_name(16 << 20, 'n');
  const std::string long_left = fmt::format("... ({} more bytes)", long_name.size() - limit);
  // "\u3042" is three bytes: the one that straddles the bound is left out whole.
  std::string wide = std::string(limit - 1, 'w') + "\u3042\u3042";
  const std::string wide_prefix = std::string(limit - 1, 'w') + "... (6 more bytes)";
  struct Row {
    const char* what;
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"a name at the bound", at_limit, "Unbound variable: '" + at_limit + "'"},
      {"one byte past it", at_limit + "n", "Unbound variable: '" + at_limit + "... (1 more byte)'"},
      {"sixteen MiB", long_name, "Unbound variable: '" + at_limit + long_left + "'"},
      {"a character across the bound", wide, "Unbound variable: '" + wide_prefix + "'"},
      {"a member", "s." + long_name, "Member '" + at_limit + long_left + "' does not exist in struct S"},
      {"a member of no struct", "x." + long_name,
       "Attempt to access member '" + at_limit + long_left + "' in non-struct"},
      {"x subscripted", "x[0]" + long_name.substr(0, 2 * limit),
       "Text after array subscript: 'x[0]" + at_limit.substr(4) + "... (260 more bytes)'"},
  };
  for (const Row& r : rows) {
    const auto v = debugger::evaluate(*m.vm, r.text, 0);
    ASSERT_FALSE(v.has_value()) << r.what;
    EXPECT_EQ(v.error(), r.error) << r.what;
  }
}

TEST(Expression, DisplayOfCyclicDataIsBounded) {
  Machine m;
  // A struct whose array member holds the struct itself, asked for at a huge depth.
  auto& s = *m.vm->heap.slot(static_cast<std::size_t>(m.vm->heap.slot(0).page()->values[0])).page();
  const int32_t self = m.vm->heap.slot(0).page()->values[0];
  const int32_t loop = m.array(17, {self, self});
  s.values[1] = loop;
  m.vm->image.structs[0].members[1].type = type(AinDataType::ArrayStruct, 0);
  const std::string text = debugger::format_value(*m.vm, 13, self, 1000000, 0);
  EXPECT_LT(text.size(), debugger::kMaxDisplayBytes * 2);
  EXPECT_NE(text.find("<...>"), std::string::npos);
}

// The bytes a text takes inside a JSON string, as an answer carries it.
std::size_t escaped(const std::string& text) { return nlohmann::json(text).dump().size() - 2; }

// A string whose display would pass the cut shows its longest start that
// fits, cut between characters, and the mark after its closing quote; the
// cut counts the bytes the text takes escaped, so control characters, quotes
// and backslashes weigh what they weigh in an answer, and only a start of the
// game bytes is decoded however long the string is.
TEST(Expression, ALongStringShowsItsStartAndTheMark) {
  Machine m;
  const std::size_t cut = debugger::kMaxDisplayBytes;
  const std::string mark = " <...>";
  const std::string a = "\x82\xa0";  // U+3042 in Shift-JIS, three bytes of UTF-8
  const std::string a_utf8 = "\u3042";
  struct Row {
    const char* what;
    std::string bytes;
    core::TextEncoding encoding;
    std::string shown;  // the characters between the quotes
    bool marked;
  };
  auto times = [](const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const Row rows[] = {
      {"text that fits with its quotes", std::string(cut - 4, 'a'), core::TextEncoding::ShiftJis,
       std::string(cut - 4, 'a'), false},
      {"one byte more", std::string(cut - 3, 'a'), core::TextEncoding::ShiftJis, std::string(cut - 10, 'a'), true},
      {"64 MiB of U+0001, six bytes each", std::string(64u << 20, '\x01'), core::TextEncoding::ShiftJis,
       std::string((cut - 10) / 6, '\x01'), true},
      {"quotes take two bytes", std::string(cut, '"'), core::TextEncoding::ShiftJis, std::string((cut - 10) / 2, '"'),
       true},
      {"short escapes take two bytes", std::string(cut, '\n'), core::TextEncoding::ShiftJis,
       std::string((cut - 10) / 2, '\n'), true},
      // A character whose bytes straddle the cut is left out whole, in the
      // game encoding and in UTF-8 alike; so is the one split where the
      // decoded start of the game bytes ends.
      {"Shift-JIS after one byte", "a" + times(a, 2 * cut + 2), core::TextEncoding::ShiftJis,
       "a" + times(a_utf8, (cut - 11) / 3), true},
      {"UTF-8 after one byte", "a" + times(a_utf8, 2 * cut), core::TextEncoding::Utf8,
       "a" + times(a_utf8, (cut - 11) / 3), true},
  };
  for (const Row& r : rows) {
    m.vm->image.text_encoding = r.encoding;
    m.vm->heap.slot(0).page()->values[3] = vm::heap::alloc_string(
        m.vm->heap, core::VexlonString::from_slice({reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()}));
    const std::string text = m.show("str");
    // Compared whole, so that a failure does not print megabytes.
    EXPECT_TRUE(text == "\"" + r.shown + "\"" + (r.marked ? mark : "")) << r.what << ": " << text.size() << " bytes";
    EXPECT_LE(escaped(text), cut) << r.what;
  }
}

// The strings of a block share the cut with the rest of it: a block of long
// strings of control characters stays within it, however many there are.
TEST(Expression, ABlockOfLongStringsIsHeldToTheCutEscaped) {
  Machine m;
  std::vector<int32_t> strings;
  for (int i = 0; i < 64; ++i) strings.push_back(m.string(std::string(64 << 10, '\x01')));
  const int32_t arr = m.array(16, strings);
  for (const int32_t depth : {0, 2}) {
    const std::string text = debugger::format_value(*m.vm, 16, arr, depth, 0);
    EXPECT_LE(escaped(text), debugger::kMaxDisplayBytes + 64) << depth;
    EXPECT_TRUE(text.ends_with("\" <...>;\n\t<...>\n]")) << depth;
  }
  // A struct's string member.
  const std::string long_text(debugger::kMaxDisplayBytes, '\x01');
  auto& g = m.vm->heap.slot(0).page()->values;
  g[3] = m.string(long_text);
  const int32_t s = m.page(vm::PageType::StructPage, 0, {1, g[3], 0});
  m.vm->image.structs[0].members[1].type = type(AinDataType::String);
  const std::string member = debugger::format_value(*m.vm, 13, s, 2, 0);
  EXPECT_TRUE(member.starts_with("{\n\ta = 1;\n\tb = \"\x01")) << member.substr(0, 64);
  EXPECT_TRUE(member.ends_with("\" <...>;\n}")) << member.size();
  EXPECT_LE(escaped(member), debugger::kMaxDisplayBytes + 64);
  // A variable of a page, as a listing shows it.
  const std::string variable = debugger::format_variable(*m.vm, 12, *m.vm->heap.slot(0).page(), 3, 0, 0);
  EXPECT_TRUE(variable.ends_with("\" <...>")) << variable.size();
  EXPECT_LE(escaped(variable), debugger::kMaxDisplayBytes);
}

TEST(Expression, ViewsOfTheMachine) {
  Machine m;
  m.vm->ip = m.vm->image.functions[static_cast<std::size_t>(m.main)].address;
  EXPECT_EQ(debugger::backtrace_text(*m.vm, nullptr, 0), "* #0 0x00000006 in main\n");
  EXPECT_EQ(debugger::format_frame(*m.vm, nullptr, 0, 1), "ERROR: Invalid frame number: 1\n");
  EXPECT_EQ(debugger::format_source_line(*m.vm, nullptr), "ERROR: No debug information available\n");
  for (int i = 0; i < 30; ++i) m.vm->stack.push_back(i);
  const std::string state = debugger::format_vm_state(*m.vm);
  EXPECT_EQ(state.find("\n     Stack           Disassembly\n-----------------    -----------\n"), 0u);
  EXPECT_NE(state.find(" [06]: 0x00000006    0x00000000: FUNC main\n"), std::string::npos) << state;
  EXPECT_NE(state.find(" [07]: 0x00000007  * 0x00000006: PUSH 0\n"), std::string::npos) << state;
  EXPECT_EQ(state.find("[05]"), std::string::npos);
  m.vm->stack = {1, 2, 3};
  EXPECT_EQ(debugger::format_vm_state(*m.vm),
            "\n     Stack           Disassembly\n-----------------    -----------\n"
            " [00]: 0x00000001    0x00000000: FUNC main\n"
            " [01]: 0x00000002  * 0x00000006: PUSH 0\n"
            " [02]: 0x00000003    0x0000000c: RETURN\n"
            "                     0x0000000e: ENDFUNC main\n");
  m.vm->frames.clear();
  EXPECT_EQ(debugger::format_vm_state(*m.vm), "ERROR: VM not running\n");
}

// Three frames, the selected one marked; a frame's line needs a source the
// table names, and the source line view names an unknown one "<unknown>".
TEST(Expression, BacktraceAndSourceLineWithDebugInformation) {
  Machine m;
  auto& vm = *m.vm;
  const uint32_t a = vm.image.functions[static_cast<std::size_t>(m.main)].address;
  vm.frames.push_back(vm::CallFrame{m.main, static_cast<int32_t>(a), -1, -1, -1});
  vm.frames.push_back(vm::CallFrame{99, static_cast<int32_t>(a + 2), -1, -1, -1});
  vm.ip = a;
  EXPECT_EQ(debugger::backtrace_text(vm, nullptr, 1),
            "  #0 0x00000006 in <invalid>\n* #1 0x00000008 in main\n  #2 0x00000006 in main\n");
  testing_support::DebugInfoFixture f;
  f.sources = {"m.src"};
  f.mappings = {{a, 0, 4}, {a + 2, 5, 9}};
  auto info = *debugger::DebugInfo::parse(testing_support::debug_info_json(f), "/nonexistent");
  EXPECT_EQ(debugger::backtrace_text(vm, &info, 0),
            "* #0 0x00000006 in <invalid> at m.src:4\n  #1 0x00000008 in main\n  #2 0x00000006 in main at m.src:4\n");
  EXPECT_EQ(debugger::format_frame(vm, &info, 0, 3), "ERROR: Invalid frame number: 3\n");
  EXPECT_EQ(debugger::format_source_line(vm, &info), "ERROR: No source text for m.src:4\n");
  vm.ip = a + 2;
  EXPECT_EQ(debugger::format_source_line(vm, &info), "ERROR: No source text for <unknown>:9\n");
  vm.ip = 0;
  EXPECT_EQ(debugger::format_source_line(vm, &info), "ERROR: No line number information for address: 0x00000000\n");
  EXPECT_EQ(debugger::format_vm_state(vm), "ERROR: Invalid active function\n");
  vm.frames.clear();
  EXPECT_EQ(debugger::format_source_line(vm, &info), "ERROR: VM not running\n");
}

}  // namespace

}  // namespace expression_test
