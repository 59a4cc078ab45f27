// OutputLog, ReplaceText and the message log: the run-long states of the text
// libraries and what each call does to them.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/encoding.h"
#include "lib_fixture.h"
#include "libs/core/text_state_libs.h"

namespace core_lib_test {
namespace text_state_libs_test {

// The bytes go in as they are, so the escaped literals in these tests are Shift-JIS: "\x82\xA0" is
// one double-byte character.
cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
// Passed in a vector through call_ref, whose element holds the changed text after the call, so the
// tests read the result back from args[0].
cell::RefString R(std::string_view s) { return cell::RefString{-1, core::VexlonString::from_raw(s)}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

// Create hands out handles from 0 in call order and does not look for a name it already has:
// "main" twice gives 0 and 1, both labelled [main].
TEST(OutputLog, LinesGoToTheHostUnderTheLogName) {
  LibFixture f(libs::core_lib::register_output_log_library(core::TableBudget::create()));
  EXPECT_EQ(show(f.call("Create", {S("main")})), "Int(0)");
  EXPECT_EQ(show(f.call("Create", {S("main")})), "Int(1)");
  EXPECT_EQ(show(f.call("Create", {S("\x82\xA0")})), "Int(2)");
  // Handles -1 and 3 were never handed out, as the three Create calls gave 0 to 2. Their lines are
  // still sent, under the label OutputLog, and the empty text for handle 1 still makes a line.
  for (auto [handle, text] : {std::pair{0, "hello"}, {1, ""}, {2, "x"}, {-1, "lost"}, {3, "\x82\xA2"}})
    EXPECT_EQ(show(f.call("Output", {I(handle), S(text)})), "Void");
  EXPECT_EQ(show(f.call("Clear", {})), "Void");
  EXPECT_EQ(show(f.call("Create", {})), "VM error: missing HLL argument 0");
  EXPECT_EQ(show(f.call("Output", {I(0)})), "VM error: OutputLog.Output: expected at least 2 arguments, got 1");
  EXPECT_EQ(show(f.call("Output", {S("a"), S("b")})),
            "VM error: expected int HLL arg, got String { slot: -1, value: \"a\" }");
  // One event for each of the five good Output calls, in call order; Clear and the failed calls
  // add none. Names and texts reach the host as UTF-8, so the bytes 82 A0 arrive as E3 81 82.
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"output [main] hello", "output [main] ", "output [\xE3\x81\x82] x",
                                                     "output [OutputLog] lost", "output [OutputLog] \xE3\x81\x84"}));
}

// At each position the longest matching key wins, whatever the order of adding. In "abcab" both
// "ab" and "abc" match at 0, so "abc" gives Y, and the scan goes on at 3, where "ab" gives X.
TEST(ReplaceText, LongestKeyFirstOverWholeCharacters) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> table;
    std::string text, result;
  };
  // The pairs in a table are added in the order written, which matters where a key comes twice:
  // the later replacement stands, so "aa" becomes "22".
  const Case cases[] = {
      {{{"ab", "X"}, {"abc", "Y"}}, "abcab", "YX"},
      {{{"a", "b"}, {"b", "c"}}, "ab", "bc"},  // output is not scanned again
      // The second byte of a double-byte character is no 'A' of its own.
      {{{"A", "!"}},
       "\x82\x41"
       "A",
       "\x82\x41!"},
      {{{"\x82\xA0", "a"}}, "z\x82\xA0\x82\xA0", "zaa"},
      {{}, "abc", "abc"},
      {{{"a", "b"}}, "", ""},
      {{{"", "x"}}, "ab", "ab"},  // an empty key is never added
      {{{"a", "1"}, {"a", "2"}}, "aa", "22"},
      // A lone lead byte at the end is copied as it is.
      {{{"z", "y"}}, "z\x82", "y\x82"},
  };
  // A new library for each case, so that no key of an earlier table can match in a later text.
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_replace_text_library(core::TableBudget::create()));
    // The call with an empty key must succeed too: the key is passed over without an error.
    for (const auto& [k, v] : c.table) ASSERT_TRUE(f.call("AddReplacement", {S(k), S(v)}).has_value());
    std::vector<HllValue> args{R(c.text)};
    ASSERT_TRUE(f.call_ref("ReplaceText", args).has_value());
    EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), c.result) << c.text;
  }
}

// The text between matches is copied as runs: runs of every length, of
// ASCII, double-byte characters, NULs and a lone lead byte, before, between
// and after matches, give what a walk that copies one character at a time
// gives.
TEST(ReplaceText, RunsBetweenMatchesGiveTheCharacterWalk) {
  libs::core_lib::ReplaceTextState table;
  // "ab" is a prefix of "abc", so the longest match is tested here as well, and "A" with an empty
  // replacement takes text out.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"ab", "<1>"}, {"abc", "<2>"}, {"\x82\xA0", "<3>"}, {"A", ""}};
  for (const auto& [k, v] : keys) table.add(k, v);
  // The slow reference that replace is compared with: at each position it tries all the keys, and
  // where none matches it copies one whole character.
  const auto plain = [&](std::string_view text) {
    std::string out;
    for (std::size_t p = 0; p < text.size();) {
      const std::pair<std::string, std::string>* best = nullptr;
      for (const auto& kv : keys)
        if (text.substr(p).starts_with(kv.first) && (!best || kv.first.size() > best->first.size())) best = &kv;
      if (best) {
        out += best->second;
        p += best->first.size();
        continue;
      }
      // Stepping by decoded characters keeps a key from matching at the second byte of a
      // double-byte one, such as the 0x41 in 82 41, which is also the key "A".
      const auto [code, c] = core::encoding::decode_char(
          {reinterpret_cast<const uint8_t*>(text.data()) + p, text.size() - p}, core::TextEncoding::ShiftJis);
      // At least one byte, so that the loop moves on whatever the decoder reports, and no more
      // than is left, so that a lone lead byte at the end does not carry p past the text.
      const std::size_t step = std::min(std::max<std::size_t>(c, 1), text.size() - p);
      out.append(text.substr(p, step));
      p += step;
    }
    return out;
  };
  // A filler whose characters never start a key, except where a lead byte
  // ends a run and takes the key's first byte as its second.
  const std::string filler = std::string("xy\x82\x41z") + '\0' + "\x81\x40q";
  // The filler is 9 bytes long, so lengths up to 40 cut it at each of its bytes. A run of 3 ends
  // in the lead byte 82; followed by "ab", that byte takes the "a", and the key is not found
  // there.
  for (std::size_t run = 0; run <= 40; ++run) {
    std::string part;
    while (part.size() < run) part += filler;
    part.resize(run);
    for (const std::string& text : {part, part + "ab" + part, "abc" + part + "\x82\xA0" + part + "A", part + "\x82",
                                    part + "ab" + part + "abc"}) {
      const auto got = table.replace(text, core::TextEncoding::ShiftJis);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, plain(text)) << "run " << run;
    }
  }
}

// ReplaceTextExact changes a text only when the whole of it is a key. The same args go through all
// three calls: "ab" stays with an empty table and with the key "a", and turns into "AB" once "ab"
// itself is a key.
TEST(ReplaceText, ExactWordsAndErrors) {
  LibFixture f(libs::core_lib::register_replace_text_library(core::TableBudget::create()));
  std::vector<HllValue> args{R("ab")};
  ASSERT_TRUE(f.call_ref("ReplaceTextExact", args).has_value());
  EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), "ab");
  (void)f.call("AddReplacement", {S("a"), S("A")});
  ASSERT_TRUE(f.call_ref("ReplaceTextExact", args).has_value());
  EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), "ab");
  (void)f.call("AddReplacement", {S("ab"), S("AB")});
  ASSERT_TRUE(f.call_ref("ReplaceTextExact", args).has_value());
  EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), "AB");
  const std::pair<std::vector<HllValue>, std::string> rows[] = {
      {{S("ab")}, "Bool(true)"},
      {{S("a")}, "Bool(true)"},
      {{S("")}, "Bool(false)"},
      {{S("abc")}, "Bool(false)"},
  };
  // WordExists looks for the whole word among the keys: "abc" is not there although "ab" and "a"
  // are, and neither is the empty word.
  for (const auto& [a, r] : rows) EXPECT_EQ(show(f.call("WordExists", a)), r);
  EXPECT_EQ(show(f.call("WordExists", {})), "VM error: missing HLL argument 0");
  EXPECT_EQ(show(f.call("AddReplacement", {S("a")})), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(show(f.call("AddReplacement", {I(1), S("a")})), "VM error: expected string HLL arg, got Int(1)");
  EXPECT_EQ(show(f.call("ReplaceText", {})), "VM error: ReplaceText.ReplaceText: expected at least 1 arguments, got 0");
  EXPECT_EQ(show(f.call("ReplaceTextExact", {})),
            "VM error: ReplaceText.ReplaceTextExact: expected at least 1 arguments, got 0");
  // The text is changed in place, so a plain string is turned down: there is nothing to write the
  // result to.
  EXPECT_EQ(show(f.call("ReplaceText", {S("a")})),
            "VM error: expected ref string HLL arg, got String { slot: -1, value: \"a\" }");
}

// The manager (libs[0]) and the viewer (libs[1]) come from one registration and share the log.
// libs must stay declared before manager, which is initialised from it.
struct MsgLogFixture {
  std::vector<HllLibrary> libs = libs::core_lib::register_msg_log_libraries(core::TableBudget::create());
  LibFixture manager{libs[0]};
  // The viewer shares the manager's machine so that Get writes into its heap.
  VmResult<HllRet> viewer(const std::string& name, std::vector<HllValue> args) {
    return testing_support::call_library(*manager.machine, manager.host, libs[1], name, args);
  }
};

// The log holds 2048 entries. The next one drops the oldest 1024 before it counts itself: 2048 -
// 1024 + 1 = 1025.
TEST(MsgLog, EntriesAreTrimmedToTheNewestHalf) {
  MsgLogFixture f;
  for (int i = 0; i < 2048; ++i) ASSERT_TRUE(f.manager.call("AddString", {I(0), S("t")}).has_value());
  EXPECT_EQ(show(f.manager.call("Numof", {})), "Int(2048)");
  (void)f.manager.call("AddInt", {I(0), I(5)});
  EXPECT_EQ(show(f.manager.call("Numof", {})), "Int(1025)");
  EXPECT_EQ(show(f.manager.call("AddInt", {I(0)})), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(show(f.manager.call("AddString", {I(0), I(1)})), "VM error: expected string HLL arg, got Int(1)");
  EXPECT_EQ(show(f.manager.call("GetInterface", {})), "Int(1)");
}

// AddString as a compiled game calls it, by its registered name with the
// cells its declaration makes: each call adds an entry, and a declaration
// that leaves the text out or passes a number fails with the argument error.
TEST(MsgLog, AddStringCalledByItsRegisteredName) {
  struct Row {
    const char* what;
    const char* declaration;
    const char* code;
    std::vector<std::string> stack;
    std::string error;
  };
  // Numof is declared first in each run, so CALLHLL 0 0 is Numof and CALLHLL 0 1 is AddString.
  // AddString is Void and leaves nothing on the stack, so the words 2 and 3 are the two Numof
  // answers; the empty text counts as an entry.
  const Row rows[] = {
      {"two calls, then a third after them", ".hll AddString Void c:Int t:String",
       "PUSH 0\nS_PUSH \"a\"\nCALLHLL 0 1 -1\nPUSH 3\nS_PUSH \"b\"\nCALLHLL 0 1 -1\nCALLHLL 0 0 -1\n"
       "PUSH 0\nS_PUSH \"\"\nCALLHLL 0 1 -1\nCALLHLL 0 0 -1",
       {"2", "3"},
       ""},
      {"the text left out", ".hll AddString Void c:Int", "PUSH 0\nCALLHLL 0 1 -1\nCALLHLL 0 0 -1", {},
       "VM error: expected at least 2 HLL arguments"},
      {"a number for the text", ".hll AddString Void c:Int t:Int", "PUSH 0\nPUSH 1\nCALLHLL 0 1 -1", {},
       "VM error: expected string HLL arg, got Int(1)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RecordingHost host;
    const auto run = run_with_core_libraries(
        std::string(".library MsgLogManager\n.hll Numof Int\n") + r.declaration, r.code, host);
    // An empty error marks a row that must run to its end; only then is the stack compared.
    if (r.error.empty())
      EXPECT_EQ(testing_support::stack_texts(run, r.stack), r.stack);
    else
      EXPECT_EQ(testing_support::error_text(run.result), r.error);
  }
}

TEST(MsgLog, LinesFromEntriesAndTheirStructs) {
  MsgLogFixture f;
  // The texts up to a 1101 join into one line, "AB", and a second 1101 straight after it adds no
  // empty line. Between "C" and "D", the codes 1102 and 7 together leave one empty line, which
  // makes four lines from eight entries.
  for (auto& [kind, code, text] : std::vector<std::tuple<char, int32_t, std::string>>{{'s', 0, "A"},
                                                                                      {'s', 0, "B"},
                                                                                      {'i', 1101, ""},
                                                                                      {'i', 1101, ""},
                                                                                      {'s', 0, "C"},
                                                                                      {'i', 1102, ""},
                                                                                      {'i', 7, ""},
                                                                                      {'s', 0, "D"}}) {
    if (kind == 's')
      ASSERT_TRUE(f.manager.call("AddString", {I(code), S(text)}).has_value());
    else
      ASSERT_TRUE(f.manager.call("AddInt", {I(code), I(0)}).has_value());
  }
  ASSERT_TRUE(f.viewer("ConvertFromMsgLogManager", {I(0)}).has_value());
  ASSERT_TRUE(f.viewer("ConvertFromMsgLogManager", {I(0)}).has_value());  // rebuilt, not appended
  EXPECT_EQ(show(f.viewer("Numof", {})), "Int(4)");

  Heap& heap = f.manager.heap();
  auto page = std::make_unique<Page>(page::make(PageType::StructPage, 0, 3));
  // Filled with values Get must overwrite, so that a call that wrote nothing would fail the checks
  // below.
  page->values = {heap::alloc_string(heap, core::VexlonString::from_raw("old")), 9, 9};
  const int32_t st = heap::alloc_page(heap, std::move(page));
  // Indexes -1 and 4 lie outside the four lines and give an empty text, not an error. The struct
  // is used again each time, so -1 right after 3 also shows that "D" does not stay in it.
  const std::pair<int32_t, std::string> lines[] = {{0, "AB"}, {1, "C"}, {2, ""}, {3, "D"}, {-1, ""}, {4, ""}};
  for (const auto& [index, text] : lines) {
    ASSERT_EQ(show(f.viewer("Get", {I(index), cell::Struct{st}})), "Void");
    const auto& v = heap.live_page(st)->values;
    // The string is looked up through the slot now in the struct, as Get may have put another one
    // there.
    EXPECT_EQ(testing_support::string_at(*f.manager.machine, v[0]), text) << index;
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
  }
  EXPECT_EQ(show(f.viewer("Get", {I(0)})), "VM error: MsgLogViewer.Get: expected at least 2 arguments, got 1");
  EXPECT_EQ(show(f.viewer("Get", {I(0), I(1)})), "VM error: expected heap-slot HLL arg, got Int(1)");
  EXPECT_EQ(show(f.viewer("ConvertFromMsgLogManager", {})), "VM error: missing HLL argument 0");
  // Clearing the lines leaves the entries.
  ASSERT_TRUE(f.viewer("Clear", {}).has_value());
  EXPECT_EQ(show(f.viewer("Numof", {})), "Int(0)");
  // All eight entries are still there, so the lines could be built again from them.
  EXPECT_EQ(show(f.manager.call("Numof", {})), "Int(8)");
}

}  // namespace text_state_libs_test
}  // namespace core_lib_test
