// Translation documents from the host and prepared overlay files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "testing/temp_dir.h"
#include "translation/overlay_file.h"
#include "translation/state.h"

namespace documents_test {

namespace {

namespace tr = translation;

tr::TranslationState with_pending(const std::string& line, std::optional<std::string> speaker = std::nullopt) {
  tr::TranslationState s;
  s.enabled = true;
  tr::set_current_line(s, line, std::move(speaker), {});
  return s;
}

tr::SubmitResult submit(tr::TranslationState& s, std::string_view doc) {
  auto r = tr::submit_json(s, doc);
  EXPECT_TRUE(r) << doc;
  return r ? *r : tr::SubmitResult{};
}

TEST(Documents, KindsAndParsing) {
  tr::TranslationState s;
  auto bad = tr::submit_json(s, "{not json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid translation JSON: ")) << bad.error();
  EXPECT_FALSE(tr::submit_json(s, "\xEF\xBB\xBF{}"));
  // Capitals and spaces in the kind; `type` alone; a numeric kind is a unit document.
  EXPECT_TRUE(submit(s, R"({"kind":"  CONFIG ","enabled":true})").changed);
  EXPECT_TRUE(s.enabled);
  s.string_batch = tr::StringBatch{{{"b0", "Menu", 3}}, 5, 0};
  submit(s, R"({"type":"batch"})");
  EXPECT_FALSE(s.string_batch);
  EXPECT_TRUE(s.answered_strings.contains("Menu"));
  auto p = with_pending("Hello");
  submit(p, R"({"kind":5,"type":"config","text":"Hallo"})");
  EXPECT_EQ(p.host_dialogue.at("Hello"), "Hallo");
  // Unknown kinds succeed and touch nothing.
  EXPECT_FALSE(submit(p, R"({"kind":"other","enabled":false})").changed);
  EXPECT_TRUE(p.enabled);
}

// Documents over the byte or depth limit are refused before they are parsed,
// with the state untouched; brackets inside strings are text, not nesting.
TEST(Documents, SizeAndDepthLimits) {
  const auto nested = [](size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  const std::string translation = R"({"text":"Hallo"})";
  std::string padded = translation;
  padded.insert(1, tr::kMaxDocumentBytes - translation.size(), ' ');
  const std::string brackets = R"({"text":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{"})";
  struct Row {
    const char* what;
    std::string doc;
    std::string error;  // empty: accepted, and it answers the pending line
  };
  const std::vector<Row> rows = {
      {"exactly the byte limit", padded, ""},
      {"one byte over", padded + " ",
       "invalid translation JSON: a document of 1048577 bytes is over the limit of 1048576"},
      {"nesting at the limit", nested(tr::kMaxDocumentDepth - 1, translation), ""},
      {"one level deeper", nested(tr::kMaxDocumentDepth + 1, ""),
       "invalid translation JSON: the document is nested deeper than 32"},
      {"deep inside an object", R"({"items":)" + nested(100000, "") + "}",
       "invalid translation JSON: the document is nested deeper than 32"},
      {"brackets and an escaped quote inside a string", brackets, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto s = with_pending("Hello");
    auto r = tr::submit_json(s, row.doc);
    EXPECT_EQ(r ? std::string() : r.error(), row.error);
    EXPECT_EQ(s.pending_line.has_value(), !row.error.empty());
    EXPECT_EQ(tr::overlay_path_of(row.doc), std::nullopt);
  }
  // A refused config names no overlay either.
  std::string config = R"({"kind":"config","prepared_overlay_path":"/x/o.json"})";
  EXPECT_EQ(tr::overlay_path_of(config), "/x/o.json");
  config.insert(1, tr::kMaxDocumentBytes, ' ');
  EXPECT_EQ(tr::overlay_path_of(config), std::nullopt);
}

TEST(Documents, UnitTable) {
  struct Row {
    const char* what;
    std::string doc;
    bool answered;       // the pending line was removed
    std::string stored;  // host_dialogue["Hello"], or <none>
  };
  const std::vector<Row> rows = {
      {"serial of an older request", R"({"serial":7,"text":"Hallo","target_language":"de"})", false, "<none>"},
      {"serial 0 answers", R"({"serial":0,"text":"Hallo"})", true, "Hallo"},
      {"no serial answers; its source is not read", R"({"source":"Other","translated":"Hallo"})", true, "Hallo"},
      {"null translated_text stops the chain", R"({"translated_text":null,"text":"Hallo"})", true, "<none>"},
      {"array document answers without translation", R"([1,2])", true, "<none>"},
      {"another generation is ignored", R"({"generation":4,"text":"Hallo"})", false, "<none>"},
  };
  for (const auto& r : rows) {
    auto s = with_pending("Hello");
    s.generation = 3;
    s.pending_line->generation = 3;
    s.pending_line->serial = 8;
    submit(s, r.doc);
    EXPECT_EQ(!s.pending_line, r.answered) << r.what;
    auto it = s.host_dialogue.find("Hello");
    EXPECT_EQ(it == s.host_dialogue.end() ? "<none>" : it->second, r.stored) << r.what;
    if (r.answered) {
      ASSERT_TRUE(s.last_translated) << r.what;
      EXPECT_EQ(s.last_translated->text, "Hello") << r.what;
    }
  }
  // The target language stays even when the rest is dropped, without a revision.
  auto s = with_pending("Hello");
  s.pending_line->serial = 8;
  const uint64_t rev = s.revision;
  EXPECT_FALSE(submit(s, R"({"serial":7,"target_language":" de "})").changed);
  EXPECT_EQ(s.target_language, "de");
  EXPECT_EQ(s.revision, rev);
  // Without a pending line a unit applies to its own source; the speaker is not stored.
  tr::TranslationState free;
  free.enabled = true;
  EXPECT_TRUE(submit(free, R"({"serial":99,"source":"Line<br>two","text":"T","speaker":"S"})").changed);
  EXPECT_EQ(free.host_dialogue.at("Line\ntwo"), "T");
  EXPECT_EQ(free.host_strings.size(), 2u) << "line and its joined form only";
  // The pending line's speaker gets its translation.
  auto sp = with_pending("Hi", "Taro");
  submit(sp, R"({"text":"Salut","translated_speaker":"Tarou"})");
  EXPECT_EQ(sp.host_strings.at("Taro"), "Tarou");
}

TEST(Documents, BatchAndPrefetch) {
  tr::TranslationState s;
  s.enabled = true;
  s.string_batch = tr::StringBatch{{{"b0", "Start", 3}, {"b2", "Quit", 3}}, 4, 0};
  EXPECT_FALSE(submit(s, R"({"kind":"batch","serial":3,"items":[{"id":"b0","text":"x"}]})").changed);
  EXPECT_TRUE(s.string_batch);
  EXPECT_TRUE(submit(s, R"({"kind":"batch","serial":4,"items":[{"id":"b0","text":"Commencer"},
      {"source":"Quit","translated":"Quitter"},{"id":"b9","text":"lost"},7,{"id":"b2"}]})")
                  .changed);
  EXPECT_EQ(s.host_strings.at("Start"), "Commencer");
  EXPECT_EQ(s.host_strings.at("Quit"), "Quitter");
  EXPECT_EQ(s.host_strings.size(), 2u);
  // An id without a pending batch is skipped.
  EXPECT_FALSE(submit(s, R"({"kind":"batch","items":[{"id":"b0","text":"again"}]})").changed);
  // Prefetch: stored either way, changed only for the current line.
  s.current_line = tr::CurrentLine{"Now", std::nullopt, {}};
  EXPECT_FALSE(submit(s, R"({"kind":"prefetch","source":"Later","text":"Plus tard"})").changed);
  EXPECT_EQ(s.host_dialogue.at("Later"), "Plus tard");
  EXPECT_TRUE(submit(s, R"({"kind":"prefetch","source":"Now","text":"Maintenant"})").changed);
}

TEST(Documents, ConfigTable) {
  tr::TranslationState s;
  s.generation = 5;
  s.host_strings["a"] = "b";
  EXPECT_FALSE(submit(s, R"({"kind":"config","generation":3,"enabled":true})").changed);
  EXPECT_FALSE(s.enabled);
  for (const char* same : {R"({"kind":"config","generation":5})", R"({"kind":"config","generation":0})",
                           R"({"kind":"config","generation":"5"})"}) {
    submit(s, same);
    EXPECT_EQ(s.generation, 5u) << same;
    EXPECT_EQ(s.host_strings.size(), 1u) << same;
  }
  EXPECT_TRUE(submit(s, R"({"kind":"config","generation":6,"enabled":true,"display_mode":"Compare "})").changed);
  EXPECT_EQ(s.generation, 6u);
  EXPECT_TRUE(s.host_strings.empty());
  EXPECT_EQ(s.display_mode, tr::DisplayMode::Bilingual);
  EXPECT_FALSE(submit(s, R"({"kind":"config","mode":"sideways"})").changed);
  submit(s, R"({"kind":"config","target_language":"fr","font_path":"/f/a.ttf","face_index":2})");
  EXPECT_EQ(s.target_language, "fr");
  EXPECT_EQ(s.font_path->path, "/f/a.ttf");
  EXPECT_EQ(s.font_path->index, 2);
  const uint64_t rev = s.revision;
  EXPECT_FALSE(submit(s, R"({"kind":"config","target_language":"fr","font_path":"/f//a.ttf","face_index":2})").changed);
  EXPECT_EQ(s.revision, rev);
  EXPECT_TRUE(submit(s, R"({"kind":"config","target_language":null,"font_path":""})").changed);
  EXPECT_FALSE(s.target_language);
  EXPECT_FALSE(s.font_path);
  // In a unit document a null language changes nothing.
  s.target_language = "de";
  submit(s, R"({"kind":"unit","target_language":null})");
  EXPECT_EQ(s.target_language, "de");
  submit(s, R"({"kind":"config","translation_fonts_dir":"/fonts"})");
  submit(s, R"({"kind":"config","translation_fonts_dir":"/fonts/"})");
  EXPECT_EQ(s.font_dirs.size(), 1u);
  // A higher generation starts with the switches the document names: shown
  // unless it names the original mode.
  tr::TranslationState gen;
  gen.enabled = true;
  gen.display_mode = tr::DisplayMode::Bilingual;
  gen.generation = 1;
  submit(gen, R"({"kind":"config","generation":2})");
  EXPECT_EQ(gen.display_mode, tr::DisplayMode::Bilingual);
  submit(gen, R"({"kind":"config","generation":3,"display_mode":"original","enabled":false})");
  EXPECT_EQ(std::tuple(gen.generation, gen.display_mode, gen.enabled),
            std::tuple(3u, tr::DisplayMode::Original, false));
  // Counters reach the largest 64-bit value; one more is no counter.
  submit(gen, R"({"kind":"config","generation":18446744073709551615})");
  submit(gen, R"({"kind":"config","generation":18446744073709551616})");
  EXPECT_EQ(gen.generation, 18446744073709551615u);
  // The display_mode member decides even when it names no mode.
  EXPECT_FALSE(submit(gen, R"({"kind":"config","display_mode":"nope","mode":"compare"})").changed);
  EXPECT_EQ(gen.display_mode, tr::DisplayMode::Original);
  // Enabling with a line on screen asks for it.
  tr::TranslationState line;
  line.current_line = tr::CurrentLine{"On screen", std::nullopt, {}};
  submit(line, R"({"kind":"config","enabled":true})");
  ASSERT_TRUE(line.pending_line);
  EXPECT_NE(line.request_json.find("On screen"), std::string::npos);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Documents, OverlayFilesTable) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string error_start;  // empty: success
    size_t count;
  };
  const std::vector<Row> rows = {
      {"byte-order mark", "\xEF\xBB\xBF{\"strings\":{\"a\":\"b\"}}", "invalid overlay JSON: ", 0},
      {"syntax error", "{\"strings\":", "invalid overlay JSON: ", 0},
      {"invalid UTF-8", "{\"strings\":{\"\xFF\":\"b\"}}", "invalid overlay JSON: ", 0},
      {"a zero byte after the document", std::string("{\"strings\":{\"a\":\"b\"}}\0{", 23),
       "invalid overlay JSON: ", 0},
      {"array root", "[]", "", 0},
      {"nulls and numbers skipped", R"({"strings":{"a":null,"b":1,"c":"C"},"dialogue":[1]})", "", 1},
      {"all three members", R"({"dialogue":{"d":"D"},"strings":{"s":"S"},"entries":{"e":"E","d":"X"}})", "", 4},
  };
  for (const auto& r : rows) {
    tr::TranslationState s;
    s.overlay_strings["old"] = "kept on failure";
    auto result = tr::apply_overlay_json(s, r.bytes);
    if (!r.error_start.empty()) {
      ASSERT_FALSE(result) << r.what;
      EXPECT_TRUE(result.error().starts_with(r.error_start)) << r.what << ": " << result.error();
      EXPECT_TRUE(s.overlay_strings.contains("old")) << r.what;
    } else {
      ASSERT_TRUE(result) << r.what;
      EXPECT_EQ(*result, r.count) << r.what;
      EXPECT_FALSE(s.overlay_strings.contains("old")) << r.what;
    }
  }
}

TEST(Documents, OverlayKeysAndPrecedence) {
  tr::TranslationState s;
  s.display_mode = tr::DisplayMode::Original;
  ASSERT_TRUE(
      tr::apply_overlay_json(s,
                             "{\"entries\":{\"Same\":\"entry\",\"Two\\r\\n  lines\":\"E2\"},"
                             "\"dialogue\":{\"Same\":\"dialogue\",\"First\\r\\n  second\":\"FS\",\"\":\"empty\"},"
                             "\"strings\":{\"Same\":\"string\"}}"));
  EXPECT_EQ(s.display_mode, tr::DisplayMode::Replace);
  EXPECT_EQ(s.revision, 1u);
  EXPECT_EQ(s.overlay_dialogue.at("Same"), "dialogue");
  EXPECT_EQ(s.overlay_strings.at("Same"), "string");
  EXPECT_EQ(s.overlay_dialogue.at(""), "empty");
  // The CRLF key is found by the clean two-line form, not by its one-line form.
  EXPECT_EQ(tr::lookup_dialogue(s, "First\nsecond"), "FS");
  EXPECT_FALSE(tr::lookup_dialogue(s, "First second"));
  EXPECT_EQ(tr::lookup_string(s, "Two\nlines"), "E2");
  // A later file replaces everything; an empty root keeps revision and mode.
  s.display_mode = tr::DisplayMode::Original;
  ASSERT_TRUE(tr::apply_overlay_json(s, "[]"));
  EXPECT_TRUE(s.overlay_dialogue.empty());
  EXPECT_EQ(s.revision, 1u);
  EXPECT_EQ(s.display_mode, tr::DisplayMode::Original);
}

// A name given twice keeps its last text, and a raw name wins over the lookup
// form of another name, whichever comes first in the file.
TEST(Documents, OverlayNamesGivenTwiceAndLookupFormsOfOtherNames) {
  tr::TranslationState s;
  ASSERT_TRUE(tr::apply_overlay_json(
      s,
      R"({"dialogue":{"A":"first","B\r\n  x":"lookup","B\nx":"raw","A":"second","C\nx":"raw C","C\r\nx":"lookup C"}})"));
  EXPECT_EQ(s.overlay_dialogue.at("A"), "second");
  EXPECT_EQ(s.overlay_dialogue.at("B\nx"), "raw");
  EXPECT_EQ(s.overlay_dialogue.at("C\nx"), "raw C");
  EXPECT_EQ(s.overlay_dialogue.at("B\r\n  x"), "lookup");
}

TEST(Documents, PreparedOverlayFailuresAreReported) {
  testing_support::TempDir dir;
  const auto good = dir.path() / "good.json";
  const auto bom = dir.path() / "bom.json";
  write_file(good, R"({"strings":{"Start":"Commencer"}})");
  write_file(bom, "\xEF\xBB\xBF{\"strings\":{\"Start\":\"Begin\"}}");
  tr::TranslationState s;
  auto doc = [](const std::filesystem::path& p, const char* extra) {
    return fmt::format(R"({{"kind":"config","prepared_overlay_path":"{}"{}}})", p.string(), extra);
  };
  auto ok = submit(s, doc(good, ""));
  EXPECT_TRUE(ok.changed);
  EXPECT_FALSE(ok.overlay_error);
  EXPECT_EQ(s.overlay_strings.at("Start"), "Commencer");
  // A missing file: the other settings apply, the old overlay stays, the failure is told.
  auto missing = submit(s, doc(dir.path() / "none.json", R"(,"enabled":true)"));
  ASSERT_TRUE(missing.overlay_error);
  EXPECT_TRUE(
      missing.overlay_error->starts_with("failed to read overlay " + (dir.path() / "none.json").string() + ": "))
      << *missing.overlay_error;
  EXPECT_TRUE(missing.changed);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.overlay_strings.at("Start"), "Commencer");
  auto with_bom = submit(s, doc(bom, ""));
  ASSERT_TRUE(with_bom.overlay_error);
  EXPECT_TRUE(with_bom.overlay_error->starts_with("invalid overlay JSON: "));
  EXPECT_EQ(s.overlay_strings.at("Start"), "Commencer");
  auto folder = submit(s, doc(dir.path(), ""));
  ASSERT_TRUE(folder.overlay_error);
  // The path a document names, for reading before the lock is taken.
  EXPECT_EQ(tr::overlay_path_of(doc(good, "")), good.string());
  EXPECT_FALSE(tr::overlay_path_of(R"({"kind":"unit","prepared_overlay_path":"/x"})"));
}

}  // namespace

}  // namespace documents_test
