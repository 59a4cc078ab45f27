// The lookup form of game text: markup removal, normalisation, line joining,
// the speaker split and the letter test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translation/text_form.h"

namespace text_form_test {

namespace {

namespace tr = translation;

// Used by both the normalize and the join tables, so `normalized` holds the text expected from
// whichever call the test makes. `what` is printed when the row fails.
struct FormRow {
  const char* what;
  std::string input;
  std::string normalized;
};

TEST(TextForm, NormalizeTable) {
  // A row can give text that a further pass would still change: in " `" the space stands first, so
  // the backquote is not the leading character and survives, and trimming then leaves "`". In
  // "<a<br>b" the first bracket stays as plain text and reading goes on at the second, which is
  // why the br inside still becomes a line feed.
  const std::vector<FormRow> rows = {
      {"font control tag with size around a word", "${font size=20}Hello${/font}", "Hello"},
      {"unknown control tag stays", "${x}Hello", "${x}Hello"},
      {"quoted brace does not end a tag", "${font name=\"a}b\"}Hi", "Hi"},
      {"dollar-brace at the end stays", "Hi ${", "Hi ${"},
      {"unclosed control tag stays", "A ${font size", "A ${font size"},
      {"br tag splits lines", "Hello<br>World", "Hello\nWorld"},
      {"n, BR, br/ and spaced br are line feeds", "a<n>b<BR>c<br/>d< br >e", "a\nb\nc\nd\ne"},
      {"br with a space before its slash stays", "a<br />b", "a<br />b"},
      {"colour and ruby tags are dropped", "<c 255,0,0>R</c><color=#fff>W</color><ruby=か>漢</ruby>", "RW漢"},
      {"font tag with arguments stays, /font drops", "<font 20>x</font>", "<font 20>x"},
      {"unknown tag stays", "<b>bold", "<b>bold"},
      {"lone angle bracket stays", "a < b", "a < b"},
      {"empty tag of spaces stays", "a<  >b", "a<  >b"},
      {"carriage returns and empty lines go", "one\r\n\r\n  two\r\r\n", "one\ntwo"},
      {"leading backquote removed once", "`quote`d", "quote`d"},
      {"a space and a backquote keep the backquote", " `", "`"},
      {"only markup and white space", "  <br>\u3000${pos 1}\r\n", ""},
      {"ideographic spaces trimmed", "\u3000こんにちは\u3000", "こんにちは"},
      {"empty control tag stays", "${}x", "${}x"},
      {"control tag names keep their case", "${Pos 1}x", "${Pos 1}x"},
      {"markup tags do not nest", "<a<br>b", "<a\nb"},
      {"capitals in a tag are lowered", "<C RED>x<BR/>y", "x\ny"},
      {"a tag beginning with ruby drops", "<rubyfoo>x", "x"},
      {"a one-letter tag other than n stays", "<c>x", "<c>x"},
      {"a tag is trimmed of Unicode white space", "a<\u3000br\u00a0>b", "a\nb"},
      {"U+0085 and U+2028 trim like spaces", "\u0085x\u2028", "x"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(tr::normalize_source(r.input), r.normalized) << r.what;
    // The view form gives the same text, whether or not it had to normalize.
    std::string storage;
    // The buffer is declared anew for each row, so text left by an earlier row cannot make this
    // one pass.
    EXPECT_EQ(tr::lookup_form(r.input, storage), r.normalized) << r.what;
  }
}

// A text taken for a lookup form is one that normalizing gives back as it is;
// every other text is normalized.
TEST(TextForm, LookupFormIsRecognisedOnlyWhereNormalizingChangesNothing) {
  struct Row {
    const char* what;
    std::string text;
    bool lookup_form;
  };
  // The check may refuse a text that normalizing would keep: "a < b" and "Hi ${" come back
  // unchanged in the table above, yet count as false here because the opener alone is enough. "5$
  // {x}" passes since a space parts the dollar from the brace.
  const std::vector<Row> rows = {
      {"empty", "", true},
      {"one line", "Ann: the line", true},
      {"two lines", "Ann\n\u300cHello\u300d", true},
      {"a backquote inside", "quote`d", true},
      {"a leading backquote", "`quote", false},
      {"a backquote left by one pass", "``x", false},
      {"a tag opener", "a < b", false},
      {"a control tag opener", "Hi ${", false},
      {"a lone dollar", "5$ {x}", true},
      {"a carriage return", "a\rb", false},
      {"a trailing line feed", "a\n", false},
      {"a leading line feed", "\na", false},
      {"an empty line", "a\n\nb", false},
      {"a space at a line end", "a \nb", false},
      {"an ideographic space at a line start", "a\n\u3000b", false},
      {"a malformed byte", "a\xff", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tr::is_lookup_form(r.text), r.lookup_form) << r.what;
    // Tested in one direction only. A true answer promises that normalizing changes nothing, while
    // a false one promises nothing about the result.
    if (r.lookup_form) {
      EXPECT_EQ(tr::normalize_source(r.text), r.text) << r.what;
    }
  }
}

// The check looks at eight bytes at a time: a byte that matters is found at
// every place in and across those words, in text long enough to have several,
// and the answer is the rule the header states, written out plainly here.
TEST(TextForm, LookupFormFindsEveryByteThatMattersWhereverItSits) {
  // Knows only the plain space as white space, which is enough for the texts built below; the
  // ideographic space is covered by the table in the previous test.
  const auto rule = [](std::string_view t) {
    if (t.find('<') != std::string_view::npos || t.find("${") != std::string_view::npos ||
        t.find('\r') != std::string_view::npos)
      return false;
    // Without this the loop would see one empty line and refuse the empty text, which is a lookup
    // form.
    if (t.empty()) return true;
    size_t start = 0;
    while (true) {
      const size_t lf = t.find('\n', start);
      const std::string_view line = t.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
      // Emptiness is tested first because front() and back() need at least one character. For a
      // text ending in a line feed, `start` equals the size on the last pass, substr gives an
      // empty line, and the text is refused.
      if (line.empty() || line.front() == '`' || line.front() == ' ' || line.back() == ' ') return false;
      if (lf == std::string_view::npos) return true;
      start = lf + 1;
    }
  };
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123";
  int checked = 0;
  // "$", "$x" and the three-byte character are harmless at every place, so they catch a check that
  // refuses too much. A space, a backquote or a line feed matters only at some places: "`" is
  // refused at 0 and accepted at 5.
  for (const std::string insert : {"<", "\r", "${", "$", "$x", "\n", " ", "`", "\n`", " \n", "\n\n", "\xe3\x81\x82"}) {
    for (size_t at = 0; at <= base.size(); ++at) {
      std::string text = base;
      text.insert(at, insert);
      EXPECT_EQ(tr::is_lookup_form(text), rule(text)) << "'" << insert << "' at " << at;
      // A second byte that matters further on, past a clean word.
      std::string twice = text + base + "\n" + base.substr(0, at % 9);
      // The tail is 0 to 8 bytes long, which shifts the end of the text against the eight-byte
      // words. When `at` is a multiple of 9 the tail is empty and the text ends in a line feed, so
      // it must be refused. A space put at 30 ends the short text and is refused there, but here
      // more text follows it on the line and it is accepted.
      EXPECT_EQ(tr::is_lookup_form(twice), rule(twice)) << "'" << insert << "' at " << at << ", longer";
      ++checked;
    }
  }
  // Twelve inserts at places 0 to 30 of the 30-byte base, both ends included: 372 rounds.
  EXPECT_EQ(checked, 12 * 31);
}

TEST(TextForm, JoinLinesTable) {
  // The space is left out only when the characters on both sides of the break are U+2E80 or above,
  // so a kanji next to a Latin letter still gets one. Blank parts go before joining, which keeps "
  // a \n\n  b " from getting two spaces.
  const std::vector<FormRow> rows = {
      {"Latin lines get a space", "Hello\nWorld", "Hello World"},
      {"kanji lines join without space", "漢字\n漢字", "漢字漢字"},
      {"Latin then kanji get a space", "abc\n漢字", "abc 漢字"},
      {"blank parts dropped and trimmed", " a \n\n  b ", "a b"},
      {"one line stays", "one", "one"},
      {"kanji then Latin get a space", "漢字\nabc", "漢字 abc"},
      {"U+2E80 is the first character joined without space", "\u2e80\n\u2e80", "\u2e80\u2e80"},
      {"U+2E7F still gets a space", "\u2e7f\n\u2e80", "\u2e7f \u2e80"},
  };
  for (const auto& r : rows) EXPECT_EQ(tr::join_lines(r.input), r.normalized) << r.what;
}

TEST(TextForm, SplitSpeakerTable) {
  struct Row {
    const char* what;
    std::string input;
    std::optional<std::string> speaker;
    std::string line;
  };
  std::string long_name;
  for (int i = 0; i < 25; ++i) long_name += "名";
  std::string name19;
  for (int i = 0; i < 19; ++i) name19 += "x";
  // A form that does not fit falls through to the next: "【a" has no closing bracket, but a quote
  // opens the second line, so the whole first line becomes the name. The name19 rows pin the
  // name-line limit, with 18 characters accepted and 19 refused.
  const std::vector<Row> rows = {
      {"lenticular", "【太郎】こんにちは", "太郎", "こんにちは"},
      {"square bracket then quote", "[Taro]「Hello」", "Taro", "「Hello」"},
      {"square bracket then line feed", "[Taro]\nHello", "Taro", "Hello"},
      {"square bracket then other text", "[Taro] Hello", std::nullopt, "[Taro] Hello"},
      {"name line", "Taro\n「Hello」", "Taro", "「Hello」"},
      {"first line ending with a full stop", "そうだ。\n「Hello」", std::nullopt, "そうだ。\n「Hello」"},
      {"25-character lenticular name", "【" + long_name + "】line", std::nullopt, "【" + long_name + "】line"},
      {"19-character name line", name19 + "\n「a」", std::nullopt, name19 + "\n「a」"},
      {"18-character name line", name19.substr(1) + "\n「a」", name19.substr(1), "「a」"},
      {"no form keeps the lines", "one\ntwo", std::nullopt, "one\ntwo"},
      {"unclosed lenticular falls to the name line", "【a\n「b」", "【a", "「b」"},
      {"unclosed square bracket falls to the name line", "[abc\n「b」", "[abc", "「b」"},
      {"lenticular line after a line feed", "【Taro】\n「Hello」", "Taro", "「Hello」"},
      {"name line keeps the later lines", "Taro\n「Hello」\nmore", "Taro", "「Hello」\nmore"},
      {"empty", "  ", std::nullopt, ""},
  };
  for (const auto& r : rows) {
    const auto split = tr::split_speaker(r.input);
    EXPECT_EQ(split.speaker, r.speaker) << r.what;
    EXPECT_EQ(split.line, r.line) << r.what;
    // The split of a lookup form gives the same, as views into it.
    const std::string form = tr::normalize_source(r.input);
    // The result points into `form`, so that string has to stay alive and unchanged while `view`
    // is read.
    const auto view = tr::split_speaker_of_form(form);
    EXPECT_EQ(view.speaker.has_value(), r.speaker.has_value()) << r.what;
    // The check above does not stop the test on a mismatch, so both sides are tested before either
    // is dereferenced.
    if (view.speaker && r.speaker) {
      EXPECT_EQ(*view.speaker, *r.speaker) << r.what;
    }
    EXPECT_EQ(view.line, r.line) << r.what;
    // An empty line need not point anywhere in particular, so only a non-empty one is checked to
    // lie inside `form`, which shows that it was not copied.
    if (!view.line.empty()) {
      EXPECT_TRUE(view.line.data() >= form.data() && view.line.data() < form.data() + form.size());
    }
  }
}

TEST(TextForm, Letters) {
  EXPECT_TRUE(tr::has_letter("123 a"));
  EXPECT_TRUE(tr::has_letter("こ"));
  // A letter outside ASCII; the full-width marks below show that being outside ASCII is not enough
  // by itself.
  EXPECT_TRUE(tr::has_letter("\u00AA"));
  EXPECT_FALSE(tr::has_letter("1234 !?"));
  EXPECT_FALSE(tr::has_letter("！？。"));
  EXPECT_FALSE(tr::has_letter("\xFF\xFE"));
  // Five bytes count as three: "a", the three-byte kana as one, and the malformed byte as one of
  // its own.
  EXPECT_EQ(tr::char_count("aこ\xFF"), 3u);
}

}  // namespace

}  // namespace text_form_test
