// The regular-expression functions of the String library: matching, capture
// lists stored into script arrays, replacement templates, pattern errors, the
// limits of one match and of a match loop, the host's stop between matches,
// and SearchAll's lists at the heap's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/encoding.h"
#include "core/try.h"
#include "lib_fixture.h"
#include "libs/core/script_arrays.h"
#include "libs/core/string_lib.h"
#include "libs/core/string_regex.h"
#include "search_all_run.h"
#include "testing/child_process.h"
#include "testing/vm_harness.h"

namespace core_lib_test {
namespace string_regex_test {

using testing_support::StoppingHost;

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

class StringRegex : public ::testing::Test {
 protected:
  LibFixture f{libs::core_lib::register_string_library()};
};

TEST_F(StringRegex, SearchAndMatchStoreTheCaptureList) {
  struct Case {
    const char* fn;
    std::string text, pattern;
    std::string result;
    std::vector<std::string> captures;
  };
  const Case cases[] = {
      {"Search", "abc", "b", "Bool(true)", {"b"}},
      {"Match", "abc", "b", "Bool(false)", {}},
      {"Match", "abc", "a.c", "Bool(true)", {"abc"}},
      {"Match", "abcd", "abc", "Bool(false)", {}},
      // Match takes the engine's first match only and asks for no other.
      {"Match", "ab", "a|ab", "Bool(false)", {}},
      {"Search", "2024-05", "(\\d+)-(\\d+)", "Bool(true)", {"2024-05", "2024", "05"}},
      {"Search", "x", "(a)?x", "Bool(true)", {"x", ""}},
      {"Search", "abc", "z", "Bool(false)", {}},
      // Texts go to the engine decoded: one Shift-JIS character is one '.'.
      {"Match", "\x82\xA0z", "^.z$", "Bool(true)", {"\x82\xA0z"}},
      {"Search", "\x82\xA0\x82\xA2", "\x82\xA2", "Bool(true)", {"\x82\xA2"}},
  };
  for (const Case& c : cases) {
    const int32_t out = f.strings({"old", "values"});
    EXPECT_EQ(show(f.call(c.fn, {S(c.text), cell::Array{out}, S(c.pattern)})), c.result) << c.fn << " " << c.pattern;
    EXPECT_EQ(f.texts(out), c.captures) << c.fn << " " << c.pattern;
    // Two arguments: the pattern is the last one and nothing is stored.
    EXPECT_EQ(show(f.call(c.fn, {S(c.text), S(c.pattern)})), c.result);
  }
}

TEST_F(StringRegex, StoringReplacesTheArrayInPlace) {
  const int32_t out = f.strings({"a", "b", "c"});
  const std::size_t before = testing_support::live_slots(*f.machine);
  ASSERT_EQ(show(f.call("SearchAll", {S("a1b22c333"), cell::RefArray{out}, S("\\d+")})), "Bool(true)");
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"1", "22", "333"}));
  // The three old strings went, three new ones came: nothing leaks.
  EXPECT_EQ(testing_support::live_slots(*f.machine), before);
  ASSERT_EQ(show(f.call("SearchAll", {S("abc"), cell::Raw{out}, S("z")})), "Bool(false)");
  EXPECT_TRUE(f.texts(out).empty());
  const int32_t null = f.null_array();
  ASSERT_EQ(show(f.call("SearchAll", {S("ab"), cell::Array{null}, S(".")})), "Bool(true)");
  EXPECT_EQ(f.texts(null), (std::vector<std::string>{"a", "b"}));
  // A negative slot stores nothing and the call still answers.
  EXPECT_EQ(show(f.call("Search", {S("abc"), cell::Array{-1}, S("b")})), "Bool(true)");
}

TEST_F(StringRegex, SearchAllTakesNonOverlappingMatchesLeftToRight) {
  struct Case {
    std::string text, pattern;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"aaaa", "aa", {"aa", "aa"}},
      {"a1b22", "\\d*", {"", "1", "", "22", ""}},
      {"\x82\xA0\x82\xA2", "", {"", "", ""}},  // an empty match steps over whole characters
      {"ab", "(?=b)", {""}},
  };
  for (const Case& c : cases) {
    const int32_t out = f.strings({});
    (void)f.call("SearchAll", {S(c.text), cell::Array{out}, S(c.pattern)});
    EXPECT_EQ(f.texts(out), c.found) << c.pattern;
  }
}

// A pattern of plain characters is searched for as text, not run through
// the engine; the same pattern in a group that changes nothing takes the
// engine's loop. Both give the same list for texts made of pieces that put
// matches at the start, the end, side by side, overlapping and inside
// double-byte characters (0x83 0x61 ends in the byte of "a").
TEST_F(StringRegex, SearchAllOfPlainTextFindsWhatTheEngineFinds) {
  const std::vector<std::string> pieces = {"a", "b", "ab", " ", "-", "\x82\xA0", "\x83\x61", "aa"};
  const std::vector<std::string> patterns = {"a",         "aa",       "ab", "ba",  "aba", "\x82\xA0",
                                             "a\x82\xA0", "\x83\x61", " a", "a-b", "#",   std::string(50, 'a')};
  std::vector<std::string> texts = {"", std::string(49, 'a'), std::string(50, 'a'), std::string(101, 'a')};
  uint32_t seed = 7;
  for (int t = 0; t < 300; ++t) {
    std::string text;
    const int n = t % 40;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % pieces.size()];
    }
    texts.push_back(text);
  }
  const int32_t plain = f.strings({});
  const int32_t engine = f.strings({});
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      const std::string a = show(f.call("SearchAll", {S(text), cell::Array{plain}, S(pattern)}));
      const std::string b = show(f.call("SearchAll", {S(text), cell::Array{engine}, S("(?:" + pattern + ")")}));
      ASSERT_EQ(a, b) << pattern << " in " << text;
      ASSERT_EQ(f.texts(plain), f.texts(engine)) << pattern << " in " << text;
    }
  }
  // The pieces' counts, once over: "aa" in "aaaaa" twice, and no "a" inside
  // the double-byte character.
  (void)f.call("SearchAll", {S("aaaaa"), cell::Array{plain}, S("aa")});
  EXPECT_EQ(f.texts(plain), (std::vector<std::string>{"aa", "aa"}));
  (void)f.call("SearchAll", {S("\x83\x61"
                               "a\x83\x61"),
                             cell::Array{plain}, S("a")});
  EXPECT_EQ(f.texts(plain), (std::vector<std::string>{"a"}));
}

TEST_F(StringRegex, ReplaceRegexTemplates) {
  struct Case {
    std::string text, pattern, templ, result;
  };
  const Case cases[] = {
      {"john smith", "([a-z]+) ([a-z]+)", "$2 $1", "smith john"},
      {"ab", "(a)", "$1x", "axb"},
      {"ab", "a", "$$", "$b"},
      {"ab", "(a)", "$1st", "astb"},  // digits alone name the group
      {"ab", "(a)", "${1}", "ab"},
      {"ab", "(a)", "$9", "b"},          // no such group: empty
      {"ab", "(a)|(z)", "[$2]", "[]b"},  // a group that did not take part: empty
      {"ab", "a", "$x${y}$", "$x${y}$b"},
      {"ab", "a", "$0$0", "aab"},
      // The braces are put in first and "$$" read after: "$$1" is "$" and
      // then a literal "{1}".
      {"ab", "(a)", "$$1", "${1}b"},
      {"aaa", "a*", "<$0>", "<aaa><>"},
      {"a.b.c", "\\.", "", "abc"},
      {"\x82\xA0z", "z", "\x82\xA2", "\x82\xA0\x82\xA2"},
  };
  for (const Case& c : cases) {
    auto r = f.call("ReplaceRegex", {S(c.text), S(c.pattern), S(c.templ)});
    ASSERT_TRUE(r.has_value()) << show(r);
    EXPECT_EQ(std::get<ret::String>(*r).value.view(), c.result) << c.pattern << " -> " << c.templ;
  }
  EXPECT_EQ(libs::core_lib::regex::brace_group_numbers("a$1b$$23$"), "a${1}b$${23}$");
}

TEST_F(StringRegex, Errors) {
  const int32_t text_slot = vm::heap::alloc_string(f.heap(), core::VexlonString::from_raw("s"));
  struct Row {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Row rows[] = {
      {"Search", {S("abc"), S("(")}, "VM error: String regex (: missing closing parenthesis at offset 1"},
      {"ReplaceRegex",
       {S("abc"), S("[a"), S("")},
       "VM error: String regex [a: missing terminating ] for character class at offset 2"},
      // The pattern is compiled before the template is read.
      {"ReplaceRegex",
       {S("abc"), S("[a"), cell::Int{0}},
       "VM error: String regex [a: missing terminating ] for character class at offset 2"},
      {"ReplaceRegex", {S("abc"), S("a"), cell::Int{0}}, "VM error: expected string HLL arg, got Int(0)"},
      {"Search", {S("abc")}, "VM error: Search: expected at least 2 arguments, got 1"},
      {"Match", {}, "VM error: Match: expected at least 2 arguments, got 0"},
      {"SearchAll", {S("a"), S("b")}, "VM error: String.SearchAll: expected at least 3 arguments, got 2"},
      {"ReplaceRegex", {S("a"), S("b")}, "VM error: String.ReplaceRegex: expected at least 3 arguments, got 2"},
      {"Search", {cell::Int{1}, S("a")}, "VM error: expected string HLL arg, got Int(1)"},
      {"SearchAll", {S("a"), cell::Int{4}, S("a")}, "VM error: expected heap-slot HLL arg, got Int(4)"},
      {"SearchAll", {S("a"), cell::Raw{text_slot}, S("a")}, fmt::format("invalid page index: {}", text_slot)},
      {"SearchAll", {S("a"), cell::Raw{999999}, S("a")}, "invalid page index: 999999"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

TEST_F(StringRegex, ARunawayPatternFailsLikeANonMatch) {
  // Nested repetition over a text that almost matches backtracks without end.
  const std::string text = std::string(40, 'a') + "!";
  const int32_t out = f.strings({"kept?"});
  EXPECT_EQ(show(f.call("Search", {S(text), cell::Array{out}, S("^(a|aa)+$")})), "Bool(false)");
  EXPECT_TRUE(f.texts(out).empty());
  auto r = f.call("ReplaceRegex", {S(text), S("(a|aa)+$"), S("x")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<ret::String>(*r).value.view(), text);
}

// Before each one-letter match the first alternative backtracks about four
// million steps, within the limit of one match.
constexpr const char* kBacktrackingEveryLetter = "(?:a|a){0,20}b|a";

// A match loop backtracks within one budget for the whole call, not once per
// match: past it the rest of the text is no match, with the warning. One
// match alone still has the whole limit of a match.
TEST_F(StringRegex, AMatchLoopBacktracksWithinOneBudget) {
  const std::string text(4096, 'a');
  LogCapture log;
  const int32_t out = f.strings({});
  EXPECT_EQ(show(f.call("SearchAll", {S(text), cell::Array{out}, S(kBacktrackingEveryLetter)})), "Bool(true)");
  const std::vector<std::string> found = f.texts(out);
  EXPECT_GE(found.size(), 1u);
  EXPECT_LT(found.size(), 16u) << "the budget of the call is spent after a few matches";
  for (const std::string& t : found) EXPECT_EQ(t, "a");
  auto r = f.call("ReplaceRegex", {S(text), S(kBacktrackingEveryLetter), S("b")});
  ASSERT_TRUE(r.has_value()) << show(r);
  const std::string replaced(std::get<ret::String>(*r).value.view());
  const std::size_t changed = replaced.find_first_not_of('b');
  EXPECT_GE(changed, 1u);
  ASSERT_LT(changed, 16u);
  EXPECT_EQ(replaced.substr(changed), std::string(4096 - changed, 'a'));
  const std::string warning = "String regex: matching stopped (match limit exceeded); taken as no match";
  EXPECT_EQ(log.take(), (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(show(f.call("Search", {S(text), cell::Array{out}, S(kBacktrackingEveryLetter)})), "Bool(true)");
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"a"}));
}

// The budget grows with the text: matches that each backtrack a little more
// than the first try allows are all taken over a megabyte, where two
// matches' worth of budget would last a quarter of it.
TEST_F(StringRegex, LongTextsOfHonestMatchesAreTakenWhole) {
  LogCapture log;
  const std::size_t count = 65536;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "aaaaaaaaaaaaaaac";
  const char* pattern = "(?:a|a){0,5}c";
  const int32_t out = f.strings({});
  EXPECT_EQ(show(f.call("SearchAll", {S(text), cell::Array{out}, S(pattern)})), "Bool(true)");
  const std::vector<std::string> found = f.texts(out);
  EXPECT_EQ(found.size(), count);
  EXPECT_EQ(std::count(found.begin(), found.end(), "aaaaac"), static_cast<std::ptrdiff_t>(count));
  auto r = f.call("ReplaceRegex", {S(text), S(pattern), S("-")});
  ASSERT_TRUE(r.has_value()) << show(r);
  std::string expected;
  for (std::size_t i = 0; i < count; ++i) expected += "aaaaaaaaaa-";
  EXPECT_EQ(std::get<ret::String>(*r).value.view(), expected);
  EXPECT_TRUE(log.take().empty());
}

// A template longer than its match multiplies the text: a result past the
// string limit fails as a string too long, given up before the piece that
// would pass the limit is made, while one within the limit is made.
TEST_F(StringRegex, AReplacementPastTheStringLimitFails) {
  std::string hundred_groups;
  for (int i = 0; i < 100; ++i) hundred_groups += "$0";
  struct Row {
    const char* what;
    std::size_t letters;
    const char* pattern;
    std::string templ;
    std::string result;
  };
  const Row rows[] = {
      {"every letter made 10,000", 8192, "a", std::string(10000, 'x'),
       "VM error: string too long: 67110000 bytes (max 67108864)"},
      {"the whole text 100 times", std::size_t{1} << 20, "a+", hundred_groups,
       "VM error: string too long: 104857600 bytes (max 67108864)"},
      {"the whole text twice and a tail past the limit", std::size_t{1} << 25, "^a+$", "$0$0!",
       "VM error: string too long: 67108865 bytes (max 67108864)"},
      {"every letter made 60", std::size_t{1} << 16, "a", std::string(60, 'x'), ""},
  };
  for (const Row& row : rows) {
    const std::string text(row.letters, 'a');
    auto r = f.call("ReplaceRegex", {S(text), S(row.pattern), S(row.templ)});
    if (row.result.empty()) {
      ASSERT_TRUE(r.has_value()) << row.what << ": " << show(r);
      EXPECT_EQ(std::get<ret::String>(*r).value.view(), std::string(row.letters * row.templ.size(), 'x')) << row.what;
    } else {
      EXPECT_EQ(show(r), row.result) << row.what;
    }
  }
}

// A match loop gives the host a chance to stop the game before every match,
// and an unwind from there leaves the library as it was.
TEST_F(StringRegex, TheHostCanStopAMatchLoopBetweenMatches) {
  StoppingHost host;
  const auto call = [&](const char* fn, std::vector<HllValue> args) {
    return testing_support::call_library(*f.machine, host, f.lib, fn, args);
  };
  const int32_t out = f.strings({"kept"});
  ASSERT_EQ(show(call("SearchAll", {S("a1b22c333"), cell::Array{out}, S("\\d+")})), "Bool(true)");
  EXPECT_GE(host.checks, 3);
  for (const char* fn : {"SearchAll", "ReplaceRegex"}) {
    SCOPED_TRACE(fn);
    host.checks = 0;
    host.stop_at = 3;
    std::vector<HllValue> args = std::string_view(fn) == "SearchAll"
                                     ? std::vector<HllValue>{S("a1b22c333"), cell::Array{out}, S("\\d+")}
                                     : std::vector<HllValue>{S("a1b22c333"), S("\\d+"), S("#")};
    EXPECT_THROW((void)call(fn, args), StoppingHost::Stop);
    EXPECT_EQ(host.checks, 3);
    host.stop_at = 0;
  }
  // A pattern of plain text stops alike.
  host.checks = 0;
  host.stop_at = 3;
  EXPECT_THROW((void)call("SearchAll", {S("a1a2a3a"), cell::Array{out}, S("a")}), StoppingHost::Stop);
  EXPECT_EQ(host.checks, 3);
  host.stop_at = 0;
  // Nothing was stored, and the pattern cache's lock was given back.
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"1", "22", "333"}));
  auto r = call("ReplaceRegex", {S("a1b22c333"), S("\\d+"), S("#")});
  ASSERT_TRUE(r.has_value()) << show(r);
  EXPECT_EQ(std::get<ret::String>(*r).value.view(), "a#b#c#");
}

// SearchAll run from a script over a text of one-letter matches: the list is
// stored while the heap can hold it; past the heap's limits the run ends with
// the error the store would have ended it with, and nothing was made for the
// list.
TEST(StringRegexStore, SearchAllStopsWhereTheListCouldNotBeStored) {
  struct Case {
    std::size_t letters;
    std::string outcome;
    std::size_t budget = Heap::kMaxBytes;
  };
  constexpr std::size_t kSmall = std::size_t{64} << 20;
  const Case cases[] = {
      {std::size_t{1} << 20, "1048576 stored"},
      // Under a budget of 64 MiB: 256 Ki texts of a letter, their words and
      // their slots fit it; 1 Mi would pass it with their slots alone, which
      // the heap counts as the table takes room for them.
      {std::size_t{1} << 18, "262144 stored", kSmall},
      {std::size_t{1} << 20, "VM error: heap too large: ", kSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.letters << " within " << c.budget);
    RecordingHost host;
    auto run = core_lib_test::run_search_all_every_letter(c.letters, host, c.budget);
    ASSERT_TRUE(run.vm);
    if (run.result) {
      ASSERT_FALSE(run.vm->stack.empty());
      EXPECT_EQ(fmt::format("{} stored", run.vm->stack.back()), c.outcome);
      continue;
    }
    const std::string message = run.result.error().message_text();
    EXPECT_EQ(message.rfind(c.outcome, 0), 0u) << message;
    if (c.outcome.starts_with("VM error: heap too large"))
      EXPECT_TRUE(message.ends_with(fmt::format(" bytes (max {})", c.budget))) << message;
    EXPECT_LT(run.vm->heap.size(), std::size_t{1} << 16) << "no string of the list was made";
  }
}

// A list the heap could not take with its slots and words, though its texts
// alone would fit, is refused before its texts are made: a million texts of
// a letter take some 30 MB beside the heap's count.
TEST(StringRegexStore, AListPastTheBudgetIsRefusedBeforeItsTextsAreMade) {
  const std::string text(std::size_t{1} << 20, 'a');
  LibFixture f{libs::core_lib::register_string_library()};
  f.heap().set_byte_limit(std::size_t{48} << 20);
  const int32_t out = f.strings({});
  const auto outcome = testing_support::run_in_child(60, [&] {
    return show(f.call("SearchAll", {S(text), cell::Array{out}, S("a")})).starts_with("VM error: heap too large: ") ? 0
                                                                                                                    : 1;
  });
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_EQ(*outcome.exit_code, 0);
  EXPECT_LT(outcome.peak_growth_kib, 32L * 1024);
}

// SearchAll refuses a list only where storing it would fail: at the least
// budget the store of the same list takes, it stores it, and one byte less
// refuses it as the heap too large, whatever the array held before (texts
// of its own, texts another array shares) and however much of the table
// stands free, for texts and empty matches, plain and engine patterns alike.
TEST(StringRegexStore, SearchAllStoresTheListAtTheBudgetTheStoreNeeds) {
  const auto old_texts = [](LibFixture& f) {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i) v.push_back(fmt::format("old {}", i));
    return f.strings(v);
  };
  const auto free_table = [](LibFixture& f) {
    heap::unref(f.heap(), f.strings(std::vector<std::string>(6 * vm::Heap::kGrowth, "x")));
    return f.strings({});
  };
  struct Case {
    const char* what;
    std::function<int32_t(LibFixture&)> target;
    std::string pattern;
  };
  const Case cases[] = {
      {"an empty array", [](LibFixture& f) { return f.strings({}); }, "a"},
      {"an empty array, engine", [](LibFixture& f) { return f.strings({}); }, "(?:a)"},
      {"a null page", [](LibFixture& f) { return f.null_array(); }, "a"},
      {"an array of texts", old_texts, "a"},
      {"an array of texts another shares",
       [&](LibFixture& f) {
         const int32_t out = old_texts(f);
         for (const int32_t w : f.words(out)) EXPECT_TRUE(heap::ref(f.heap(), w).has_value());
         (void)f.array(16, f.words(out));
         return out;
       },
       "a"},
      {"a table of free slots", free_table, "a"},
      {"empty matches in a table of free slots", free_table, "b*"},
  };
  constexpr std::size_t kLetters = 20000;
  const std::string text = std::string(kLetters, 'a') + "\x82\xA0";
  // A machine with the case's target, its budget what it holds and `extra`.
  const auto machine = [&](const Case& c, std::size_t extra, int32_t& out) {
    auto f = std::make_unique<LibFixture>(libs::core_lib::register_string_library());
    out = c.target(*f);
    f->heap().recount();
    f->heap().set_byte_limit(f->heap().counted_bytes() + extra);
    return f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t out = -1;
    // Every letter, or the empty match before every character and at the end.
    const std::vector<std::string> list =
        c.pattern == "b*" ? std::vector<std::string>(kLetters + 2, "") : std::vector<std::string>(kLetters, "a");
    // The store of that list with no room to spare names the bytes it needs.
    std::size_t needed = 0;
    {
      auto f = machine(c, 0, out);
      f->lib.functions["StoreList"] =
          vm::make_hll_function([&](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            std::vector<core::VexlonString> texts;
            for (const std::string& t : list) texts.push_back(core::VexlonString::from_raw(t));
            TRY(libs::core_lib::store_string_array(ctx, out, std::move(texts)));
            return vm::ret::Void{};
          });
      const std::string refused = show(f->call("StoreList", {}));
      ASSERT_EQ(std::sscanf(refused.c_str(), "VM error: heap too large: %zu bytes", &needed), 1) << refused;
      needed -= f->heap().byte_limit();
    }
    for (const std::size_t extra : {needed, needed - 1}) {
      auto f = machine(c, extra, out);
      const std::string result = show(f->call("SearchAll", {S(text), cell::Array{out}, S(c.pattern)}));
      if (extra == needed) {
        EXPECT_EQ(result, "Bool(true)");
        EXPECT_EQ(f->texts(out), list);
      } else {
        EXPECT_EQ(result.rfind("VM error: heap too large: ", 0), 0u) << result;
      }
    }
  }
}

// Which argument is the pattern and which the output, with more arguments
// than needed; the targets a list may replace or must refuse.
TEST_F(StringRegex, PatternPlacesAndListTargets) {
  const int32_t out = f.strings({"x"});
  // Search and Match take the last argument as the pattern and skip the middle.
  EXPECT_EQ(show(f.call("Search", {S("a1"), cell::Array{out}, S("zz"), S("(\\d)")})), "Bool(true)");
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(show(f.call("Match", {S("a1"), cell::Array{out}, S("1"), S("a(\\d)")})), "Bool(true)");
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"a1", "1"}));
  EXPECT_EQ(show(f.call("Match", {S("a1"), cell::Array{out}, S("a")})), "Bool(false)");
  EXPECT_TRUE(f.texts(out).empty());
  // SearchAll and ReplaceRegex take the pattern at its place.
  EXPECT_EQ(show(f.call("SearchAll", {S("a1b2"), cell::Array{out}, S("\\d"), S("zz")})), "Bool(true)");
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"1", "2"}));
  auto r = f.call("ReplaceRegex", {S("a1b2"), S("\\d"), S("#"), S("ignored")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<ret::String>(*r).value.view(), "a#b#");
  // A struct page is destroyed in place and the slot becomes the list.
  auto p = std::make_unique<Page>();
  p->page_type = PageType::StructPage;
  const int32_t st = heap::alloc_page(f.heap(), std::move(p));
  EXPECT_EQ(show(f.call("SearchAll", {S("ab"), cell::RefStruct{st}, S("b")})), "Bool(true)");
  EXPECT_EQ(f.texts(st), (std::vector<std::string>{"b"}));
  EXPECT_EQ(f.heap().live_page(st)->page_type, PageType::ArrayPage);
  // A freed slot is refused and nothing is stored.
  const int32_t gone = f.strings({});
  heap::unref(f.heap(), gone);
  EXPECT_EQ(show(f.call("Search", {S("a"), cell::Array{gone}, S("a")})), fmt::format("invalid page index: {}", gone));
  EXPECT_EQ(show(f.call("SearchAll", {S("a"), cell::Array{gone}, S("(")})).rfind("VM error: String regex (: ", 0), 0u)
      << "the pattern is compiled before the list is stored";
}

// Patterns are decoded before they are compiled: a failing pattern's message
// shows the decoded text; texts that go back are in the game encoding.
TEST_F(StringRegex, PatternsAndResultsAreDecodedAndEncoded) {
  const std::string msg = show(f.call("Search", {S("a"), S("\x82\xA0(")}));
  EXPECT_EQ(msg.rfind("VM error: String regex \xE3\x81\x82(: ", 0), 0u) << msg;
  const int32_t out = f.strings({});
  EXPECT_EQ(show(f.call("SearchAll", {S("\x82\xA0"
                                        "1\x82\xA2"),
                                      cell::Array{out}, S("[^\\d]")})),
            "Bool(true)");
  EXPECT_EQ(f.texts(out), (std::vector<std::string>{"\x82\xA0", "\x82\xA2"}));
  auto r = f.call("ReplaceRegex", {S("a\x82\xA0"), S("(\x82\xA0)"), S("[$1]")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<ret::String>(*r).value.view(), "a[\x82\xA0]");
  // A text that does not decode comes back with "?" in its place.
  r = f.call("ReplaceRegex", {S("z\x82"), S("z"), S("y")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<ret::String>(*r).value.view(), "y?");
}

}  // namespace string_regex_test
}  // namespace core_lib_test
