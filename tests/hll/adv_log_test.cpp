// Tests for the ADV message log: pages and lines, voice filters, the reader
// errors, and the "ADL" record through save and load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/table_budget.h"
#include "hll/adv_log.h"
#include "hll/save_record.h"

namespace adv_log_test {

namespace {

using core::VexlonString;
using hll::AdvLogList;

// from_raw takes the bytes as given, with no encoding step, which is enough for the ASCII texts
// used here.
VexlonString s(std::string_view t) { return VexlonString::from_raw(t); }
// Gives the value's text or, on failure, the error's message, so one string comparison can check
// either outcome.
std::string text(const vm::VmResult<VexlonString>& r) { return r ? std::string(r->view()) : r.error().message_text(); }

TEST(AdvLog, PagesLinesAndEnable) {
  AdvLogList log;
  // A new log already holds one page, so text can be added without opening a page first.
  EXPECT_EQ(log.page_count(), 1);
  log.add_text(s("Hello"));
  log.add_text(s(", world"));
  EXPECT_EQ(log.page_count(), 1);
  EXPECT_EQ(text(log.line_text(0, 0)), "Hello, world");
  log.add_new_line();
  log.add_text(s("second"));
  EXPECT_EQ(*log.line_count(0), 2);
  EXPECT_EQ(text(log.line_text(0, 1)), "second");
  EXPECT_EQ(text(log.line_text(0, 2)), "VM error: Invalid line number: 2");
  // The page number is checked as well as the line number, and each has its own message; page 1
  // does not exist yet because only lines were added.
  EXPECT_EQ(text(log.line_text(1, 0)), "VM error: Invalid log number: 1");
  EXPECT_EQ(text(log.line_text(-1, 0)), "VM error: Invalid log number: -1");

  // While logging is off, text, new lines and new pages are all dropped, so the counts below stay
  // at one page and two lines.
  log.log_enabled = false;
  log.add_text(s("x"));
  log.add_new_line();
  log.add_new_page();
  EXPECT_EQ(log.page_count(), 1);
  EXPECT_EQ(*log.line_count(0), 2);
  log.log_enabled = true;

  // The page from above plus 1000 new ones makes 1001, and the log keeps the newest 999. The two
  // oldest go, the "Hello" page and page "0", so page 0 now reads "1".
  for (int i = 0; i < 1000; ++i) {
    log.add_new_page();
    log.add_text(s(std::to_string(i)));
  }
  EXPECT_EQ(log.page_count(), 999);
  EXPECT_EQ(text(log.line_text(0, 0)), "1");
  log.clear();
  EXPECT_EQ(log.page_count(), 1);
}

TEST(AdvLog, VoicesAndFilters) {
  AdvLogList log;
  log.add_voice_aligned(s("v1"), s("a"));
  log.add_voice_aligned(s("v2"), s(""));
  log.add_voice_aligned(s("v3"), s("b"));
  // A voice added without a filter still takes a filter place. Without that, the "c" of v5 would
  // be found at index 3 instead of 4.
  log.add_voice(s("v4"));
  log.add_voice_aligned(s("v5"), s("c"));
  std::vector<std::string> filters;
  for (int i = 0; i < 5; ++i) filters.push_back(text(log.voice_filter_at(0, i)));
  EXPECT_EQ(filters, (std::vector<std::string>{"a", "", "b", "", "c"}));
  log.add_voice(s("v6"));
  // v6 is the last voice and was given no filter: asking for its filter answers an empty text, not
  // an error. Index 6 is past the six voices, and there voice_at fails.
  EXPECT_EQ(text(log.voice_filter_at(0, 5)), "");
  EXPECT_EQ(text(log.voice_at(0, 5)), "v6");
  EXPECT_EQ(text(log.voice_at(0, 6)), "VM error: Invalid voice number: 6");
  // Voice numbers are indexed apart from voice names: after six names, the first number is still
  // at index 0.
  log.add_voice_number(42);
  EXPECT_EQ(*log.voice_number_at(0, 0), 42);
  EXPECT_EQ(log.voice_number_at(0, 1).error().message_text(), "VM error: Invalid voice number: 1");
}

TEST(AdvLog, RecordRoundTrips) {
  for (bool names : {false, true}) {
    SCOPED_TRACE(names);
    AdvLogList log;
    log.voice_names_mode = names;
    log.add_text(s("p0"));
    // Both a number and a name are added, so whichever kind the mode selects has an entry to check
    // after the load.
    log.add_voice_number(7);
    log.add_voice(s("voice"));
    log.add_new_page();
    log.add_text(s("p1 a"));
    log.add_new_line();
    log.add_text(s("p1 b"));
    // The last page is left empty on purpose: it must survive the round trip, and it counts as
    // having one line.
    log.add_new_page();
    const auto words = log.record(core::TextEncoding::ShiftJis).words();

    AdvLogList loaded;
    loaded.voice_names_mode = names;
    loaded.log_enabled = false;  // a load fills the log all the same
    ASSERT_TRUE(loaded.load(words, core::TextEncoding::ShiftJis));
    EXPECT_EQ(loaded.page_count(), 3);  // no extra empty page in front
    EXPECT_EQ(text(loaded.line_text(0, 0)), "p0");
    EXPECT_EQ(text(loaded.line_text(1, 1)), "p1 b");
    EXPECT_EQ(*loaded.line_count(2), 1);
    if (names)
      EXPECT_EQ(text(loaded.voice_at(0, 0)), "voice");
    else
      EXPECT_EQ(*loaded.voice_number_at(0, 0), 7);
    EXPECT_FALSE(loaded.log_enabled);
    // Saving and loading again keeps the same pages.
    AdvLogList again;
    again.voice_names_mode = names;
    ASSERT_TRUE(again.load(loaded.record(core::TextEncoding::ShiftJis).words(), core::TextEncoding::ShiftJis));
    // Comparing the words covers everything the record carries, including what the checks above do
    // not read.
    EXPECT_EQ(again.record(core::TextEncoding::ShiftJis).words(), words);
  }
}

// A loaded log counts in its budget what it holds, whoever loads it: a log
// loaded over an empty one holds its pages' bytes, and loading a record again
// holds the same.
TEST(AdvLog, ALoadedLogCountsWhatItHolds) {
  const auto budget = core::TableBudget::create();
  AdvLogList log(budget);
  log.add_text(s("a first line"));
  log.add_voice(s("voice"));
  log.add_new_page();
  log.add_text(s("a second page"));
  const auto words = log.record(core::TextEncoding::ShiftJis).words();
  log.clear();
  // The cleared log still has its one page, so the baseline is measured here and not taken to be
  // zero.
  const uint64_t empty = budget->in_use();
  // The second round loads over a full log. If the replaced pages were not given back, the budget
  // would show more than the log's own bytes.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(log.load(words, core::TextEncoding::ShiftJis));
    EXPECT_GT(log.bytes(), empty) << round;
    EXPECT_EQ(budget->in_use(), log.bytes()) << round;
  }
  log.clear();
  EXPECT_EQ(budget->in_use(), empty);
}

TEST(AdvLog, RefusedRecordsLeaveTheLogAsItWas) {
  constexpr auto kEnc = core::TextEncoding::ShiftJis;
  for (bool names : {false, true}) {
    SCOPED_TRACE(names);
    AdvLogList good;
    good.voice_names_mode = names;
    good.add_text(s("x"));
    const std::vector<int32_t> base = good.record(kEnc).words();
    // base: A D L 0 | 0 | 1 | 1 'x' 0 | 0 | 1
    AdvLogList longer;
    // This record has a voice, two pages and a page of two lines, so the cuts below fall inside
    // each kind of field.
    longer.voice_names_mode = names;
    longer.add_text(s("first"));
    longer.add_voice_number(3);
    longer.add_voice(s("v"));
    longer.add_new_page();
    longer.add_text(s("second"));
    longer.add_new_line();
    longer.add_text(s("third"));
    const std::vector<int32_t> full = longer.record(kEnc).words();

    struct Case {
      std::string what;
      std::vector<int32_t> words;
    };
    // Changes one word in a copy of base, so each case has a single reason to be refused.
    auto with = [&](std::size_t at, int32_t v) {
      auto w = base;
      w[at] = v;
      return w;
    };
    // Word 4 is the version, 5 the page count, 6 the line count of the page, 9 its voice count and
    // 10 the end mark. With no voices in base, these positions are the same in both modes.
    std::vector<Case> cases = {
        {"wrong tag", with(0, 'B')},
        {"version 1", with(4, 1)},
        {"page count over 10000", with(5, 10001)},
        {"more pages than the record holds", with(5, 2)},
        {"a page with 0 lines", with(6, 0)},
        {"a page with a negative line count", with(6, -1)},
        {"a page with 10001 lines", with(6, 10001)},
        {"voices over 10000", with(9, 10001)},
        {"more voices than the record holds", with(9, 1)},
        {"end mark wrong", with(10, 2)},
    };
    // Cut anywhere, the longer record is refused: its end mark is its last word.
    for (std::size_t n = 0; n < full.size(); ++n)
      cases.push_back({"cut to " + std::to_string(n) + " words", std::vector<int32_t>(full.begin(), full.begin() + n)});

    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      AdvLogList log;
      log.voice_names_mode = names;
      log.add_text(s("kept"));
      log.add_voice_number(9);
      log.add_voice(s("kept voice"));
      log.add_new_page();
      log.add_text(s("kept too"));
      // Logging is turned off so that a refused load which switched it on and did not restore it
      // would be noticed.
      log.log_enabled = false;
      const std::vector<int32_t> before = log.record(kEnc).words();
      EXPECT_FALSE(log.load(c.words, kEnc));
      EXPECT_EQ(log.record(kEnc).words(), before);
      EXPECT_EQ(log.page_count(), 2);
      EXPECT_FALSE(log.log_enabled);
    }
    // A good record replaces the pages whole.
    AdvLogList log;
    log.voice_names_mode = names;
    // Three pages are replaced by the two of full and then by the one of base, so pages that were
    // appended or left over would show in the checks.
    log.add_text(s("old"));
    log.add_new_page();
    log.add_new_page();
    ASSERT_TRUE(log.load(full, kEnc));
    EXPECT_EQ(log.record(kEnc).words(), full);
    ASSERT_TRUE(log.load(base, kEnc));
    EXPECT_EQ(log.page_count(), 1);
    EXPECT_EQ(text(log.line_text(0, 0)), "x");
  }
}

}  // namespace

}  // namespace adv_log_test
