// Lookups in the four tables, the host's inserts, activity gates and counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translation/state.h"

namespace lookup_test {

namespace {

namespace tr = translation;

std::string found(std::optional<std::string_view> v) { return v ? std::string(*v) : std::string("<none>"); }

TEST(Lookup, OrderAndGates) {
  tr::TranslationState s;
  s.overlay_strings["key"] = "overlay-s";
  s.host_strings["key"] = "host-s";
  s.host_dialogue["key"] = "host-d";
  s.overlay_dialogue["line"] = "overlay-d";
  s.host_strings["line"] = "host-s-line";
  struct Row {
    const char* what;
    bool dialogue;
    std::string text;
    std::string expect;
  };
  const std::vector<Row> rows = {
      {"string order: overlay strings first", false, "key", "overlay-s"},
      {"dialogue order: host dialogue before overlay strings", true, "key", "host-d"},
      {"dialogue order: overlay dialogue first", true, "line", "overlay-d"},
      {"string order: host strings before overlay dialogue", false, "line", "host-s-line"},
      {"markup-only text finds nothing", false, "<br>  ", "<none>"},
      {"empty text finds nothing", true, "", "<none>"},
  };
  // Enabled false, overlay loaded: lookups run and consult the host tables.
  for (const auto& r : rows)
    EXPECT_EQ(found(r.dialogue ? tr::lookup_dialogue(s, r.text) : tr::lookup_string(s, r.text)), r.expect) << r.what;
  s.display_mode = tr::DisplayMode::Original;
  EXPECT_FALSE(tr::lookup_string(s, "key"));
  EXPECT_FALSE(tr::lookup_dialogue(s, "line"));
  EXPECT_EQ(found(tr::find_string(s, "key")), "overlay-s");
  EXPECT_EQ(found(tr::find_dialogue(s, "line")), "overlay-d");
  // Enabled with empty tables: active, finds nothing.
  tr::TranslationState empty;
  empty.enabled = true;
  EXPECT_TRUE(tr::overlay_active(empty));
  EXPECT_FALSE(tr::lookup_string(empty, "key"));
  EXPECT_FALSE(tr::overlay_active(tr::TranslationState{}));
}

TEST(Lookup, JoinedFormsAndInserts) {
  tr::TranslationState s;
  s.enabled = true;
  tr::insert_host_string(s, "Hello\nworld", "Bonjour");
  EXPECT_EQ(s.host_strings.at("Hello\nworld"), "Bonjour");
  EXPECT_EQ(s.host_strings.at("Hello world"), "Bonjour");
  s.overlay_strings["Good day"] = "Salut";
  EXPECT_EQ(found(tr::lookup_string(s, "Good\n  day\r\n")), "Salut");
  // A source that normalises to nothing changes no table.
  const size_t before = s.host_strings.size();
  tr::insert_host_string(s, "<br> ", "x");
  tr::insert_host_dialogue(s, "${pos 3}", "x");
  EXPECT_EQ(s.host_strings.size(), before);
  EXPECT_TRUE(s.host_dialogue.empty());
  // A second dialogue insert replaces host_dialogue only.
  tr::insert_host_dialogue(s, "Line", "one");
  tr::insert_host_dialogue(s, "Line", "two");
  EXPECT_EQ(s.host_dialogue.at("Line"), "two");
  EXPECT_EQ(s.host_strings.at("Line"), "one");
  EXPECT_EQ(s.revision, 0u) << "inserts leave the revision to their caller";
}

TEST(Lookup, PartialCurrentLine) {
  tr::TranslationState s;
  s.enabled = true;
  s.current_line = tr::CurrentLine{"ABCDEF", std::nullopt, {}};
  s.host_dialogue["ABCDEF"] = "whole";
  struct Row {
    const char* text;
    const char* expect;
  };
  for (const Row& r : std::vector<Row>{{"ABC", "whole"}, {"A", "<none>"}, {"ABX", "<none>"}, {"ABCDEF", "whole"}})
    EXPECT_EQ(found(tr::find_dialogue(s, r.text)), r.expect) << r.text;
  // A current line translated only in a string table gives nothing for its prefixes.
  s.host_dialogue.clear();
  s.host_strings["ABCDEF"] = "string";
  EXPECT_EQ(found(tr::find_dialogue(s, "ABC")), "<none>");
  // A current line of two lines: the query is compared with its joined form
  // and the line itself is looked up; two characters (not bytes) suffice.
  tr::TranslationState two;
  two.current_line = tr::CurrentLine{"Hello\nworld", std::nullopt, {}};
  two.overlay_dialogue["Hello\nworld"] = "both";
  for (const Row& r : std::vector<Row>{{"Hello wo", "both"}, {"Hello\nwo", "both"}, {"Hello\nx", "<none>"}})
    EXPECT_EQ(found(tr::find_dialogue(two, r.text)), r.expect) << r.text;
  tr::TranslationState kana;
  kana.current_line = tr::CurrentLine{"あいう", std::nullopt, {}};
  kana.host_dialogue["あいう"] = "aiu";
  EXPECT_EQ(found(tr::find_dialogue(kana, "あい")), "aiu");
  EXPECT_EQ(found(tr::find_dialogue(kana, "あ")), "<none>");
}

TEST(Lookup, CountersWrapToOne) {
  uint64_t c = UINT64_MAX;
  tr::advance(c);
  EXPECT_EQ(c, 1u);
  tr::TranslationState s;
  s.enabled = true;
  s.request_serial = UINT64_MAX;
  s.revision = UINT64_MAX;
  EXPECT_TRUE(tr::set_current_line(s, "Hello there", std::nullopt, {}));
  EXPECT_EQ(s.pending_line->serial, 1u);
  EXPECT_TRUE(tr::set_options(s, false, true, 0));
  EXPECT_EQ(s.revision, 1u);
  // The recent-line serial stops at the largest value.
  s.recent_serial = UINT64_MAX;
  tr::begin_recent_line(s, std::nullopt, "x y", "x y");
  EXPECT_EQ(s.recent_serial, UINT64_MAX);
}

TEST(Lookup, SharedHandles) {
  tr::Handle a = tr::new_shared();
  tr::Handle b = a;
  {
    std::lock_guard guard(a->mutex);
    a->state.enabled = true;
  }
  EXPECT_TRUE(b->state.enabled);
  EXPECT_NE(tr::new_shared(), a);
  EXPECT_FALSE(tr::new_shared()->state.enabled);
}

}  // namespace

}  // namespace lookup_test
