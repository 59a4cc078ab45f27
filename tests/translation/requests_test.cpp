// The current line, dialogue and string requests, batches, generations, the
// pending-request JSON and the recent line.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "translation/state.h"
#include "translation/text_form.h"

namespace requests_test {

namespace {

namespace tr = translation;
using json = nlohmann::json;

tr::TranslationState enabled_state() {
  tr::TranslationState s;
  s.enabled = true;
  return s;
}

json request(const tr::TranslationState& s) { return json::parse(s.request_json); }

TEST(Requests, CurrentLineTable) {
  // Text that normalises to nothing changes nothing.
  auto s = enabled_state();
  EXPECT_FALSE(tr::set_current_line(s, " <br> ", std::nullopt, {}));
  EXPECT_FALSE(s.current_line);
  // A second call with the same text and no following lines keeps the first list.
  EXPECT_TRUE(tr::set_current_line(s, "Hello", std::nullopt, {"Next one", "Two"}));
  EXPECT_FALSE(tr::set_current_line(s, "Hello", std::nullopt, {}));
  EXPECT_EQ(s.current_line->next, (std::vector<std::string>{"Next one", "Two"}));
  // Switched off: the line is kept, nothing requested.
  tr::TranslationState off;
  EXPECT_FALSE(tr::set_current_line(off, "Hello", std::nullopt, {}));
  EXPECT_TRUE(off.current_line);
  EXPECT_FALSE(off.pending_line);
  EXPECT_TRUE(off.request_json.empty());
}

TEST(Requests, RecordLineTable) {
  struct Row {
    const char* what;
    std::function<void(tr::TranslationState&)> setup;
    std::string line;
    std::optional<std::string> speaker;
    bool created;
  };
  const std::vector<Row> rows = {
      {"digits and punctuation are never requested", nullptr, "123!?", std::nullopt, false},
      {"a new line is requested", nullptr, "Hello", std::nullopt, true},
      {"a translated line needs no request", [](auto& s) { s.host_dialogue["Hello"] = "x"; }, "Hello", std::nullopt,
       false},
      {"translated line with an untranslated speaker is requested", [](auto& s) { s.host_dialogue["Hello"] = "x"; },
       "Hello", "Taro", true},
      {"translated line and speaker need nothing",
       [](auto& s) {
         s.host_dialogue["Hello"] = "x";
         s.host_strings["Taro"] = "y";
       },
       "Hello", "Taro", false},
      {"speaker without letters counts as none", [](auto& s) { s.host_dialogue["Hello"] = "x"; }, "Hello", "123",
       false},
      {"answered in this generation",
       [](auto& s) {
         s.last_translated = tr::LastTranslated{0, "Hello"};
       },
       "Hello", std::nullopt, false},
      {"answered in another generation",
       [](auto& s) {
         s.last_translated = tr::LastTranslated{1, "Hello"};
         s.generation = 2;
       },
       "Hello", std::nullopt, true},
      {"already pending",
       [](auto& s) {
         s.pending_line = tr::PendingLine{"Hello", {}, std::nullopt, 3, 0};
       },
       "Hello", std::nullopt, false},
      {"pending with another speaker",
       [](auto& s) {
         s.pending_line = tr::PendingLine{"Hello", {}, "A", 3, 0};
       },
       "Hello", "B", true},
  };
  for (const auto& r : rows) {
    auto s = enabled_state();
    if (r.setup) r.setup(s);
    EXPECT_EQ(tr::record_line(s, r.line, r.speaker, {}), r.created) << r.what;
  }
  // Following lines: the line itself and letterless texts are dropped, at most four kept.
  auto s = enabled_state();
  ASSERT_TRUE(tr::record_line(s, "Line", std::nullopt, {"Line", "1", "a", "b", " c\r", "d", "e"}));
  EXPECT_EQ(s.pending_line->next, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Requests, StringQueueAndBatches) {
  auto s = enabled_state();
  // The first string goes out at once, alone; the next wait for its answer.
  tr::queue_string_request(s, "first", tr::kInterfaceStringEntry);
  ASSERT_TRUE(s.string_batch);
  EXPECT_EQ(s.string_batch->items.size(), 1u);
  for (int i = 0; i < 13; ++i) tr::queue_string_request(s, fmt::format("text {}", i), tr::kInterfaceStringEntry);
  EXPECT_EQ(s.string_queue.size(), 13u);
  ASSERT_TRUE(tr::submit_json(s, R"({"kind":"batch","items":[{"id":"b0","text":"premier"}]})"));
  EXPECT_EQ(s.host_strings.at("first"), "premier");
  ASSERT_TRUE(s.string_batch);
  EXPECT_EQ(s.string_batch->items.size(), 12u);
  EXPECT_EQ(s.string_queue.size(), 1u);
  EXPECT_EQ(s.queued_strings.size(), 1u);
  // Texts already queued, in the batch, pending as a line or answered give false.
  EXPECT_FALSE(tr::queue_string_request(s, "text 12", 3));
  EXPECT_FALSE(tr::queue_string_request(s, "text 0", 3));
  EXPECT_FALSE(tr::queue_string_request(s, "first", 3)) << "translated meanwhile";
  s.pending_line = tr::PendingLine{"line", {}, std::nullopt, 99, 0};
  EXPECT_FALSE(tr::queue_string_request(s, "line", 3));
  s.answered_strings.insert("done");
  EXPECT_FALSE(tr::queue_string_request(s, "done", 3));
  EXPECT_FALSE(tr::queue_string_request(s, "42", 3));
  s.pending_line.reset();
  // The batch is published; answering it sends the next one.
  tr::request_json(s);
  const json batch = request(s);
  EXPECT_EQ(batch["kind"], "batch");
  EXPECT_EQ(batch["items"].size(), 12u);
  EXPECT_EQ(batch["items"][0], (json{{"entry_kind", 3}, {"id", "b0"}, {"source", "text 0"}}));
  ASSERT_TRUE(tr::submit_json(s, R"({"kind":"batch","items":[{"id":"b1","text":"T1"}]})"));
  EXPECT_EQ(s.host_strings.at("text 1"), "T1");
  EXPECT_TRUE(s.answered_strings.contains("text 0"));
  ASSERT_TRUE(s.string_batch);
  EXPECT_EQ(s.string_batch->items.size(), 1u);
  EXPECT_EQ(s.string_batch->items[0].text, "text 12");
}

TEST(Requests, QueuedStringTranslatedMeanwhileLeavesAGap) {
  auto s = enabled_state();
  s.string_batch = tr::StringBatch{{{"b0", "busy", 3}}, 1, 0};
  tr::queue_string_request(s, "first", 3);
  tr::queue_string_request(s, "second", 3);
  tr::queue_string_request(s, "third", 3);
  s.host_strings["first"] = "1";
  s.string_batch.reset();
  tr::dispatch_string_batch(s);
  ASSERT_TRUE(s.string_batch);
  ASSERT_EQ(s.string_batch->items.size(), 2u);
  EXPECT_EQ(s.string_batch->items[0].id, "b1");
  EXPECT_EQ(s.string_batch->items[1].id, "b2");
}

TEST(Requests, QueueIsBoundedWhileTheHostIsSilent) {
  testing_support::LogCapture log;
  auto s = enabled_state();
  for (int i = 0; i < 5000; ++i) tr::queue_string_request(s, fmt::format("Gold {}", i), 3);
  // One batch went out; the rest wait, at most the bound, the oldest gone.
  EXPECT_EQ(s.string_batch->items.size(), 1u);
  EXPECT_EQ(s.string_queue.size(), tr::kMaxQueuedStrings);
  EXPECT_EQ(s.queued_strings.size(), tr::kMaxQueuedStrings);
  EXPECT_EQ(s.string_queue.back().text, "Gold 4999");
  EXPECT_FALSE(s.queued_strings.contains("Gold 12"));
  EXPECT_TRUE(s.queued_strings.contains("Gold 904"));
  EXPECT_FALSE(s.queued_strings.contains("Gold 903"));
  size_t warnings = 0;
  for (const auto& line : log.lines())
    warnings += line.find("wait for the host; the oldest are dropped") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  // A dropped text is asked for again when seen again.
  tr::queue_string_request(s, "Gold 12", 3);
  EXPECT_TRUE(s.queued_strings.contains("Gold 12"));
}

// The bytes that wait are bounded as the strings are: long texts shown
// while the host is silent push the oldest out, and a text longer than all
// that may wait is never asked for. Each is told once.
TEST(Requests, QueuedBytesAreBoundedWhileTheHostIsSilent) {
  testing_support::LogCapture log;
  auto s = enabled_state();
  tr::queue_string_request(s, "first", 3);
  ASSERT_TRUE(s.string_batch);
  const auto long_text = [](int i) { return std::string(32 << 10, 'x') + std::to_string(i); };
  for (int i = 0; i < 40; ++i) tr::queue_string_request(s, long_text(i), 3);
  size_t bytes = 0;
  for (const auto& q : s.string_queue) bytes += q.text.size();
  EXPECT_LE(bytes, tr::kMaxQueuedStringBytes);
  EXPECT_EQ(s.string_queue.size(), 31u) << "32 KiB and two bytes each: 31 fit in 1 MiB";
  EXPECT_EQ(s.string_queue.size(), s.queued_strings.size());
  EXPECT_EQ(s.string_queue.back().text, long_text(39));
  EXPECT_FALSE(s.queued_strings.contains(long_text(8)));
  EXPECT_TRUE(s.queued_strings.contains(long_text(9)));
  // Longer than the whole queue may hold: passed over, every time.
  const std::string huge(tr::kMaxQueuedStringBytes + 1, 'y');
  EXPECT_FALSE(tr::queue_string_request(s, huge, 3));
  EXPECT_FALSE(tr::queue_string_request(s, huge, 3));
  EXPECT_FALSE(s.queued_strings.contains(huge));
  EXPECT_EQ(s.string_queue.size(), 31u);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "translation: more than 4096 strings or 1048576 bytes wait for the host; the oldest are dropped",
                "translation: a string of 1048577 bytes is longer than the 1048576 bytes that may wait for the host; "
                "it is not asked for"}));
  // The host's answer sends the next batch from what waits.
  ASSERT_TRUE(tr::submit_json(s, R"({"kind":"batch","items":[]})"));
  ASSERT_TRUE(s.string_batch);
  EXPECT_EQ(s.string_batch->items.front().text, long_text(9));
}

TEST(Requests, RequestJsonForms) {
  auto s = enabled_state();
  tr::set_current_line(s, "Hi there", std::nullopt, {});
  EXPECT_EQ(s.request_json, R"({"generation":0,"kind":"unit","serial":1,"source":"Hi there","text":"Hi there"})");
  EXPECT_EQ(s.request_json_serial, 1u);
  EXPECT_FALSE(tr::request_json(s)) << "nothing changed";
  tr::set_current_line(s, "Second \"line\"", "  Taro ", {"Then", "1"});
  const json unit = request(s);
  EXPECT_EQ(unit["speaker"], "Taro");
  EXPECT_EQ(unit["next"], (json{"Then"}));
  EXPECT_EQ(unit["source"], "Second \"line\"");
  // A pending batch and a line: the line first, then the batch.
  tr::queue_string_request(s, "Menu", 3);
  EXPECT_EQ(request(s)["kind"], "unit");
  ASSERT_TRUE(tr::submit_json(s, R"({"kind":"unit","text":"Zweite"})"));
  EXPECT_EQ(request(s)["kind"], "batch");
  // Disabled: empty, serial 0, true only once.
  tr::set_options(s, false, true, 0);
  EXPECT_TRUE(s.request_json.empty());
  EXPECT_EQ(s.request_json_serial, 0u);
  EXPECT_FALSE(tr::request_json(s));
}

TEST(Requests, OptionsAndGenerations) {
  auto s = enabled_state();
  tr::set_current_line(s, "Line one", std::nullopt, {});
  tr::queue_string_request(s, "Menu", 3);
  s.host_strings["x"] = "y";
  s.answered_strings.insert("z");
  const uint64_t rev = s.revision;
  // Same generation, same switches: nothing changes.
  EXPECT_FALSE(tr::set_options(s, true, true, 0));
  EXPECT_EQ(s.revision, rev);
  // A new generation clears host tables and requests, then asks for the line again.
  EXPECT_TRUE(tr::set_options(s, true, true, 7));
  EXPECT_EQ(s.generation, 7u);
  EXPECT_TRUE(s.host_strings.empty());
  EXPECT_TRUE(s.answered_strings.empty());
  EXPECT_FALSE(s.string_batch);
  ASSERT_TRUE(s.pending_line);
  EXPECT_EQ(s.pending_line->generation, 7u);
  // Mode rules: hide gives original; show from bilingual keeps it; from original gives replace.
  s.display_mode = tr::DisplayMode::Bilingual;
  tr::set_options(s, true, true, 7);
  EXPECT_EQ(s.display_mode, tr::DisplayMode::Bilingual);
  tr::set_options(s, true, false, 7);
  EXPECT_EQ(s.display_mode, tr::DisplayMode::Original);
  EXPECT_FALSE(s.pending_line);
  tr::set_options(s, true, true, 7);
  EXPECT_EQ(s.display_mode, tr::DisplayMode::Replace);
  EXPECT_TRUE(s.pending_line) << "turning on again asks for the line on screen";
  // Disabled with the same line: not asked.
  tr::TranslationState off;
  off.current_line = tr::CurrentLine{"Line one", std::nullopt, {}};
  tr::set_options(off, false, true, 0);
  EXPECT_FALSE(off.pending_line);
}

TEST(Requests, FontDirs) {
  tr::TranslationState s;
  tr::add_font_dir(s, "/fonts/a");
  tr::add_font_dir(s, "/fonts//a/");
  tr::add_font_dir(s, "");
  tr::add_font_dir(s, "fonts/a");
  EXPECT_EQ(s.font_dirs, (std::vector<std::string>{"/fonts/a", "fonts/a"}));
  EXPECT_EQ(s.revision, 2u);
}

TEST(Requests, RecentLines) {
  tr::TranslationState s;
  tr::begin_recent_line(s, " Taro ", "Hello<br>there", "Hello<br>there");
  EXPECT_EQ(s.recent_serial, 1u);
  EXPECT_EQ(s.recent_speaker, "Taro");
  EXPECT_EQ(s.recent_source, "Hello\nthere");
  tr::replace_recent_line(s, std::nullopt, "More", "More");
  EXPECT_EQ(s.recent_serial, 1u);
  EXPECT_EQ(s.recent_text, "More");
  tr::begin_recent_line(s, std::nullopt, "Third", "Third");
  EXPECT_EQ(s.recent_serial, 2u);
  EXPECT_EQ(tr::recent_source(s, 0), "Third");
  EXPECT_EQ(tr::recent_source(s, 2), "Third");
  EXPECT_FALSE(tr::recent_source(s, 1));
  // The window line: same source and speaker keep the serial; display alone changes nothing.
  tr::record_window_line(s, std::nullopt, "Shown", "Third");
  EXPECT_EQ(s.recent_serial, 2u);
  EXPECT_EQ(s.recent_text, "Third");
  tr::record_window_line(s, std::nullopt, "", "Fourth");
  EXPECT_EQ(s.recent_serial, 3u);
  EXPECT_EQ(s.recent_text, "Fourth");
}

// The recent line, the current line and the request of two states.
void expect_same_lines(const tr::TranslationState& one, const tr::TranslationState& two, const std::string& at) {
  EXPECT_EQ(one.recent_serial, two.recent_serial) << at;
  EXPECT_EQ(one.recent_speaker, two.recent_speaker) << at;
  EXPECT_EQ(one.recent_text, two.recent_text) << at;
  EXPECT_EQ(one.recent_source, two.recent_source) << at;
  ASSERT_EQ(one.current_line.has_value(), two.current_line.has_value()) << at;
  if (one.current_line) {
    EXPECT_EQ(one.current_line->text, two.current_line->text) << at;
    EXPECT_EQ(one.current_line->speaker, two.current_line->speaker) << at;
    EXPECT_EQ(one.current_line->next, two.current_line->next) << at;
  }
  EXPECT_EQ(one.request_json, two.request_json) << at;
  EXPECT_EQ(one.request_serial, two.request_serial) << at;
}

// A message window's line in one step leaves the state as recording the
// window line and then the current line does, on and off, over a run of lines
// that repeat, change speaker, need normalizing or hold nothing.
TEST(Requests, MessageLineInOneStepMatchesTheTwoSteps) {
  struct Line {
    std::optional<std::string> speaker;
    std::string body;
    std::vector<std::string> next;
  };
  const std::vector<Line> lines = {
      {std::nullopt, "Hello there", {"Next one", "Two"}},
      {std::nullopt, "Hello there", {}},
      {" Taro ", "Hello there", {}},
      {"   ", "Second line", {"Third"}},
      {"Taro", " Indented<br>and broken ", {}},
      {std::nullopt, "<br>", {"Ignored"}},
      {"Hanako", "Third", {"Fourth", "Fifth", "Sixth"}},
      {"Hanako", "Third", {"Fourth"}},
      {std::nullopt, "123!?", {}},
      // A body that is its own lookup form only after a second pass: the
      // current line normalizes it once, as the window line does.
      {std::nullopt, "``Twice", {"After"}},
  };
  for (const bool enabled : {false, true}) {
    tr::TranslationState one, two;
    one.enabled = two.enabled = enabled;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      std::vector<std::string_view> views(l.next.begin(), l.next.end());
      const std::optional<std::string_view> speaker =
          l.speaker ? std::optional<std::string_view>(*l.speaker) : std::nullopt;
      tr::record_message_line(one, speaker, l.body, views);
      tr::record_window_line(two, l.speaker, {}, l.body);
      tr::set_current_line(two, l.body, l.speaker, l.next);
      expect_same_lines(one, two, fmt::format("{} line {}", enabled ? "on" : "off", i));
    }
  }
}

// A window's line captured in one step leaves the state as normalizing it,
// splitting the speaker off and recording the window line and the current
// line does, for plain lines (passed over once) and for every kind of line
// that is not; a text that only a second normalization brings into a speaker
// form has its speaker split off.
TEST(Requests, CapturedLineMatchesSplittingAndRecording) {
  struct Line {
    std::string text;
    std::vector<std::string> next;
  };
  const std::vector<Line> lines = {
      {"Hello there", {"Next one", "Two"}},
      {"Hello there", {}},
      {"【Taro】Hello", {"After"}},
      {"[Taro]「Hello」", {}},
      {"Taro\n「Hello」", {"After"}},
      {"[not a speaker", {}},
      {"Costs $5 today", {}},
      {"${font size=3}Big${/font}", {}},
      {" Indented<br>and broken ", {"Next"}},
      {"``Twice", {}},
      {"``【A】Twice normalized", {}},
      {"``", {}},
      {"【A】`Quoted", {}},
      {"<br>", {"Ignored"}},
      {"", {}},
      {"123!?", {}},
  };
  for (const bool enabled : {false, true}) {
    tr::TranslationState one, two;
    one.enabled = two.enabled = enabled;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      std::vector<std::string_view> views(l.next.begin(), l.next.end());
      const bool recorded = tr::capture_message_line(one, l.text, views);
      // The text is normalized, and the speaker split off what that gives
      // (which normalizes it again).
      const std::string normalized = tr::normalize_source(l.text);
      const tr::SpeakerSplit split = tr::split_speaker(normalized);
      EXPECT_EQ(recorded, !split.line.empty()) << l.text;
      if (!split.line.empty()) {
        tr::record_window_line(two, split.speaker, split.line, split.line);
        tr::set_current_line(two, split.line, split.speaker, l.next);
      }
      expect_same_lines(one, two, fmt::format("{} line {}", enabled ? "on" : "off", i));
    }
  }
}

}  // namespace

}  // namespace requests_test
