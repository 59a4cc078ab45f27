// The JSON resume save's text: the exact indented form, a round trip that
// Python writes back byte for byte, and the reading rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "save/json_resume.h"
#include "testing/json_resume_parts.h"
#include "testing/temp_dir.h"

namespace json_resume_test {

using namespace save;
using testing_support::TempDir;

namespace {

// Borrows the text without copying it, so the string has to live through the read. The size is
// taken from the view, which lets the cases with a zero byte reach the reader in full.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A save with each kind of heap value (page, text, null) and slots both with and without the last
// element. Comments stay unset. The expected text below and the edits in the tests search for
// exact pieces of what this writes, so a change here has to be carried over to them.
JsonResumeSave sample() {
  JsonResumeSave s;
  s.key = "k\xC3\xA9y";
  // The globals page has 0 for struct type and rank because the writer leaves both out for a page
  // that is not an array, and they read back as 0. Other values there would break the round trip.
  // The array page carries -1 and 1, which are written.
  s.heap = std::vector<JsonHeapSlot>{
      {0, 1, JsonResumePage{vm::PageType::GlobalPage, 0, 0, 0, {1, -2}}, std::nullopt},
      {1, 1, std::string("tab\t\"q\" \xE3\x81\x82\x01\x7f"), 5},
      {2, 2, JsonHeapSlot::Null{}, std::nullopt},
      {3, 1, JsonResumePage{vm::PageType::ArrayPage, 14, -1, 1, {}}, 9},
  };
  s.call_stack = std::vector<JsonCallFrame>{{0, -1, 4, -1}, {3, 120, 5, 2}};
  // An empty vector is not the same as an unset one: it is written as "stack": [], while an unset
  // member is left out, as comments are here.
  s.stack = std::vector<int32_t>{};
  s.ip = 130;
  s.next_seq = 10;
  return s;
}

constexpr std::string_view kSampleText = R"({
  "key": "k)"
                                         "\xC3\xA9"
                                         R"(y",
  "heap": [
    [
      0,
      1,
      {
        "type": "globals",
        "subtype": 0,
        "values": [
          1,
          -2
        ]
      }
    ],
    [
      1,
      1,
      "tab\t\"q\" )"
                                         "\xE3\x81\x82\\u0001\x7f"
                                         R"(",
      5
    ],
    [
      2,
      2,
      null
    ],
    [
      3,
      1,
      {
        "type": "array",
        "subtype": 14,
        "struct-type": -1,
        "rank": 1,
        "values": []
      },
      9
    ]
  ],
  "call-stack": [
    {
      "function": 0,
      "return-address": -1,
      "local-page": 4,
      "struct-page": -1
    },
    {
      "function": 3,
      "return-address": 120,
      "local-page": 5,
      "struct-page": 2
    }
  ],
  "stack": [],
  "ip": 130,
  "next_seq": 10
})";

// Checks the text in both directions: the writer's output against the fixed text and against
// Python's own output, then a file written by Python against the reader.
TEST(JsonResumeSaveTest, WritesIndentedTextThatPythonWritesTheSame) {
  const std::string text = write_json_resume_save(sample());
  EXPECT_EQ(text, kSampleText);
  auto back = read_json_resume_save(bytes(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, sample());

  TempDir dir;
  dir.write("ours.json", text);
  dir.write("check.py",
            "import json, sys\n"
            "d = sys.argv[1]\n"
            "text = open(d + '/ours.json', encoding='utf-8').read()\n"
            "j = json.loads(text)\n"
            "assert json.dumps(j, indent=2, ensure_ascii=False) == text\n"
            "assert j['heap'][1][2] == 'tab\\t\"q\" \\u3042\\x01\\x7f' and 'comments' not in j\n"
            "j['comments'] = ['one', '']\n"
            "j['call-stack'] = [dict(reversed(list(f.items()))) for f in j['call-stack']]\n"
            "open(d + '/theirs.json', 'w').write(json.dumps(j, separators=(',', ':')))\n");
  // The paths are quoted for the shell, and python3 has to be on the search path. A failed assert
  // in the script ends it with a non-zero status, which fails the check below.
  const std::string cmd = "python3 '" + (dir.path() / "check.py").string() + "' '" + dir.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto theirs = read_json_resume_save(testing_support::read_file(dir.path() / "theirs.json"));
  ASSERT_TRUE(theirs.has_value());
  // Only the added comments may differ from the sample. The member order, spacing and escapes
  // leave no trace in what is read.
  JsonResumeSave want = sample();
  want.comments = std::vector<std::string>{"one", ""};
  EXPECT_EQ(*theirs, want);
}

TEST(JsonResumeSaveTest, ReadingRules) {
  const std::string good = write_json_resume_save(sample());
  // Changes the first match only, in a copy of the good text, so "\"subtype\": 0" means the page
  // of slot 0. A missing piece is reported by EXPECT, since ASSERT cannot be used in a lambda that
  // returns a value; replace then throws std::out_of_range.
  auto edit = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // Gives nested empty arrays: deep(2) is [[]].
  auto deep = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
  };
  // Nesting counts from the top-level object (level 1).
  struct Case {
    const char* what;
    std::string text;
    bool reads;
    // Left empty when the text should read as the unchanged sample, and not used for a text that
    // should be refused.
    std::function<void(JsonResumeSave&)> want = {};  // the sample, changed
  };
  // Depth counts differently by place. A page member is held to the limit: save, heap, slot and
  // page are four levels, so deep(123) reaches 127 and reads, and deep(124) reaches 128 and fails.
  // An unknown member of the save or of a call frame is skipped even at deep(200). Edits that
  // remove a member take its comma along, so the text stays valid JSON and the missing member
  // alone decides.
  const Case cases[] = {
      {"a trailing line break", good + "\n", true},
      {"null comments read as none", edit("\"key\"", "\"comments\": null, \"key\""), true},
      {"an unknown member is skipped", edit("\"key\"", "\"version\": {\"a\": [1]}, \"key\""), true},
      {"an unknown member nested past the limit is skipped", edit("\"key\"", "\"x\": " + deep(200) + ", \"key\""),
       true},
      {"a struct page may carry struct-type", edit("\"globals\",", "\"struct\", \"struct-type\": 5,"), true,
       [](JsonResumeSave& s) {
         // Slot 0 holds the first "globals" in the text, so it is the page the edit turned into a
         // struct page.
         auto& p = std::get<JsonResumePage>((*s.heap)[0].value);
         p.type = vm::PageType::StructPage;
         p.struct_type = 5;
       }},
      {"the kind as an object holding null", edit("\"array\"", "{\"array\": null}"), true},
      {"frame members in reverse order",
       edit("\"function\": 0,\n      \"return-address\": -1,\n      \"local-page\": 4,\n      \"struct-page\": -1",
            "\"struct-page\": -1, \"local-page\": 4, \"return-address\": -1, \"function\": 0"),
       true},
      {"the whole save as an array", R"(["k", null, null, [[1,2,3,4]], null, 7, null])", true,
       [](JsonResumeSave& s) {
         // Nothing of the sample is left in this text, so the expected save starts empty. Members
         // go by position: the key is first, the call stack fourth and ip sixth, and each null
         // reads as an absent member. The frame is given as an array too.
         s = JsonResumeSave{};
         s.key = "k";
         s.call_stack = std::vector<JsonCallFrame>{{1, 2, 3, 4}};
         s.ip = 7;
       }},
      // The page object is the fourth level.
      {"an unknown page member reaching level 127", edit("\"subtype\": 0", "\"x\": " + deep(123) + ", \"subtype\": 0"),
       true},
      {"an unknown page member reaching level 128", edit("\"subtype\": 0", "\"x\": " + deep(124) + ", \"subtype\": 0"),
       false},
      {"the array form one short", R"(["k", null, null, null, null, 7])", false},
      {"ip twice", edit("\"ip\": 130", "\"ip\": 130, \"ip\": 130"), false},
      {"ip as a float", edit("\"ip\": 130", "\"ip\": 1.0"), false},
      {"ip out of range", edit("\"ip\": 130", "\"ip\": 2147483648"), false},
      {"no key", edit("\"key\": ", "\"other\": "), false},
      {"a null key", edit("\"k\xC3\xA9y\"", "null"), false},
      {"a seq of null", edit("null\n    ]", "null,\n null\n    ]"), false},
      {"a fifth slot element", edit("9\n    ]", "9, 1\n    ]"), false},
      {"a slot as an object", edit("[\n      2,\n      2,\n      null\n    ]", "{\"slot\": 2}"), false},
      {"a slot of two elements", edit("[\n      2,\n      2,\n      null\n    ]", "[2, 2]"), false},
      {"a heap value true", edit("      null\n", "      true\n"), false},
      {"a heap value 7", edit("      null\n", "      7\n"), false},
      {"a heap value [1]", edit("      null\n", "      [1]\n"), false},
      {"an array page without rank", edit("\"rank\": 1,", ""), false},
      {"an array page with a null rank", edit("\"rank\": 1,", "\"rank\": null,"), false},
      {"the kind Array", edit("\"array\"", "\"Array\""), false},
      {"the kind global", edit("\"globals\"", "\"global\""), false},
      {"the kind as an object holding 1", edit("\"array\"", "{\"array\": 1}"), false},
      {"a page as an array",
       edit("{\n        \"type\": \"globals\",\n        \"subtype\": 0,\n        \"values\": [\n          1,\n         "
            " -2\n"
            "        ]\n      }",
            "[\"globals\", 0, null, null, [1, -2]]"),
       false},
      {"a frame without struct-page", edit(",\n      \"struct-page\": -1", ""), false},
      {"an unknown call-frame member nested past the limit is skipped",
       edit("\"struct-page\": -1\n    }", "\"struct-page\": -1, \"x\": " + deep(200) + "\n    }"), true},
      {"a second value", good + " {}", false},
      {"a zero byte after the value", good + std::string(1, '\0'), false},
      {"a zero byte and more after the value", good + std::string(1, '\0') + "{}", false},
      {"an empty file", "", false},
      {"a number", "7", false},
      {"a byte-order mark", "\xEF\xBB\xBF" + good, false},
      {"a comma before a bracket", edit("-2\n", "-2,\n"), false},
      {"a raw tab in a text", edit("tab\\t", "tab\t"), false},
      {"a lone surrogate", edit("tab\\t", "\\udc00"), false},
  };
  for (const Case& c : cases) {
    auto got = read_json_resume_save(bytes(c.text));
    // EXPECT lets the remaining cases run after a wrong outcome.
    EXPECT_EQ(got.has_value(), c.reads) << c.what;
    if (!got) {
      EXPECT_EQ(got.error(), SaveFileError::invalid()) << c.what;
      EXPECT_EQ(got.error().message(), "Invalid save file") << c.what;
      continue;
    }
    // A text that read although it should not has already failed above, and there is no expected
    // save to compare it with.
    if (!c.reads) continue;
    JsonResumeSave want = sample();
    // Calling an empty std::function would throw, hence the test first.
    if (c.want) c.want(want);
    EXPECT_EQ(*got, want) << c.what;
  }
}

// A page that is not an array keeps a "struct-type" and "rank" it was given,
// but the writer leaves them out, so the text read back holds 0 for both.
TEST(JsonResumeSave, NonArrayPageLosesItsArrayMembersOnTheWayBack) {
  const std::string text =
      R"({"key":"k","heap":[[4,1,{"type":"globals","subtype":0,"struct-type":-1,"rank":1,"values":[]}]]})";
  auto s = read_json_resume_save(bytes(text));
  ASSERT_TRUE(s.has_value());
  // A reference into s, which therefore has to stay alive and unchanged while the page is checked.
  const auto& page = std::get<JsonResumePage>(s->heap->front().value);
  EXPECT_EQ(page.struct_type, -1);
  EXPECT_EQ(page.rank, 1);
  const std::string written = write_json_resume_save(*s);
  // Searching the whole text is enough, because the single page is the only place where "rank"
  // could appear.
  EXPECT_EQ(written.find("rank"), std::string::npos) << written;
  auto back = read_json_resume_save(bytes(written));
  ASSERT_TRUE(back.has_value());
  const auto& again = std::get<JsonResumePage>(back->heap->front().value);
  EXPECT_EQ(again.struct_type, 0);
  EXPECT_EQ(again.rank, 0);
  // The loss happens once: after the first writing, reading and writing again gives the same text.
  EXPECT_EQ(write_json_resume_save(*back), written);
}

}  // namespace

}  // namespace json_resume_test

namespace json_resume_test {

namespace {

using Gathered = testing_support::GatheredJsonResume;

}  // namespace

// The reader of the writer's own text, where it takes a text, reads what the
// general rules read from it: the writer's text of every kind of record,
// with its whitespace taken out or doubled, and every variation of it the
// writer never makes (another member order, an unknown member, a null for an
// absent member, other escapes and numbers, faults the general rules refuse)
// either read the same or left to the general rules; and so are every cut
// of the text and seeded changes of single bytes. Its head read alone is
// the whole text's.
TEST(JsonResumeSaveTest, TheWritersTextReadsAsTheGeneralRulesReadIt) {
  // The backslash in the first comment has to be escaped in the text, and the second comment is
  // empty.
  JsonResumeSave full = sample();
  full.comments = std::vector<std::string>{"first \\ line", ""};
  // Only the key is set, so this text has none of the optional members.
  JsonResumeSave bare;
  bare.key = "only";
  const std::string text = write_json_resume_save(full);
  std::string compact;
  // Spaces go from inside the strings too, so this text holds other strings than full does. That
  // does no harm, since each text is compared with what the general reader makes of it and not
  // with full.
  for (char c : text)
    if (c != '\n' && c != ' ') compact += c;
  std::string doubled;
  // Each line break becomes a carriage return, a line feed and a tab. The strings in the sample
  // hold no raw line break, so only the space between tokens changes.
  for (char c : text) doubled += c == '\n' ? std::string("\r\n\t") : std::string(1, c);
  // These four have to stay in front: the last loop finds them by index and expects each to be
  // read directly.
  std::vector<std::string> texts = {text, write_json_resume_save(bare), compact, doubled};
  // Each edit is applied alone, to the first match in the indented text. Some stay valid, such as
  // -0 or the lowest 32-bit number; others do not, such as 00, a raw control byte, or 0xC3
  // followed by a letter, which is broken UTF-8.
  const std::pair<std::string_view, std::string_view> edits[] = {
      {"\"ip\": 130,\n  ", ""},                             // ip left out
      {"\"key\"", "\"other\": 1, \"key\""},                 // an unknown member first
      {"\"next_seq\": 10", "\"next_seq\": null"},           // a null for an absent member
      {"\"stack\": []", "\"stack\": [],\n \"stack\": []"},  // a member twice
      {"\"subtype\": 0", "\"subtype\": -0"},
      {"\"subtype\": 0", "\"subtype\": 00"},
      {"\"subtype\": 0", "\"subtype\": 0.0"},
      {"\"subtype\": 0", "\"subtype\": 2147483648"},
      {"\"subtype\": 0", "\"subtype\": -2147483648"},
      {"tab", "\\u0074ab"},
      {"tab", "\\/tab"},
      {"tab", "\x01tab"},
      {"tab", "\xC3tab"},
      {"\"globals\"", "{\"globals\": null}"},
      {"\"globals\"", "\"Globals\""},
      {"\"values\": [\n          1,", "\"values\": [\n          1,,"},
      {"-2\n        ]", "-2,\n        ]"},
      {"\"function\": 0,", "\"return-address\": -1, \"function\": 0,"},
      {"      5\n    ]", "      null\n    ]"},
  };
  for (const auto& [from, to] : edits) {
    std::string t = text;
    const auto at = t.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    texts.push_back(t.replace(at, from.size(), to));
  }
  texts.push_back(text + "\n");
  texts.push_back(text + " x");
  // Cuts at lengths 0, 7, 14 and so on, starting with the empty text and stopping short of the
  // whole one.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) texts.push_back(text.substr(0, cut));
  // The fixed seed gives the same changes on every run, so a failure can be repeated.
  std::mt19937 rng(17);
  for (int i = 0; i < 300; ++i) {
    std::string t = text;
    // The right side is evaluated first, so the first draw is the new byte and the second its
    // place. The byte is below 128 and may equal the old one, or may break a multi-byte character
    // by replacing part of it.
    t[rng() % t.size()] = static_cast<char>(rng() % 128);
    texts.push_back(t);
  }
  int read_directly = 0;
  for (const std::string& t : texts) {
    const auto general = read_json_resume_save(bytes(t));
    // The head alone reads or fails with the whole text.
    const auto head = read_json_resume_head(bytes(t));
    // A fault far behind the key and the comments has to fail the head as well, so reading the
    // head cannot stop once it has those two.
    ASSERT_EQ(head.has_value(), general.has_value()) << t;
    if (general) {
      EXPECT_EQ(head->key, general->key);
      EXPECT_EQ(head->comments, general->comments);
    }
    // A new collector for each text, so that nothing gathered from one is compared with the next.
    Gathered parts;
    const JsonResumeRead read = read_json_resume_parts(bytes(t), parts);
    // Leaving a text to the general rules is allowed here even when the text is valid. What
    // follows binds only the texts the direct reader took.
    if (read == JsonResumeRead::NotWriters) continue;
    ++read_directly;
    // Once a text is taken, any result but Read fails the test, even if the general rules refuse
    // that text as well.
    ASSERT_EQ(read, JsonResumeRead::Read) << t;
    ASSERT_TRUE(general.has_value()) << t;
    ASSERT_EQ(parts.save, *general) << t;
  }
  // The writer's text in all its spacings is read directly.
  EXPECT_GE(read_directly, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    Gathered parts;
    EXPECT_EQ(read_json_resume_parts(bytes(texts[i]), parts), JsonResumeRead::Read) << i;
  }
}

}  // namespace json_resume_test
