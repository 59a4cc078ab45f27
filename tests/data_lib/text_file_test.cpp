// TextFile: whole files, readers by line and by rest, writers that store at
// Close without touching the old file before, handles, and byte-order marks
// converted against Python's own codecs.
#include <gtest/gtest.h>

#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct TextFixture : LibFixture {
  TextFixture() : LibFixture(libs::data_lib::register_text_file_library()) {}

  // The result and the text a reading call left in its reference argument.
  std::pair<std::string, std::string> read(const std::string& fn, HllValue first) {
    std::vector<HllValue> args = {std::move(first), cell::RefString{-1, vs("old")}};
    std::string r = call_ref(fn, args);
    const auto* s = std::get_if<cell::RefString>(&args[1]);
    return {r, s ? std::string(reinterpret_cast<const char*>(s->value.bytes().data()), s->value.bytes().size()) : ""};
  }
  // Every line ReadLine gives for the file, ending with the false call.
  std::vector<std::string> lines(std::string_view name) {
    const std::string h = call("OpenReader", {S(name)});
    const int32_t handle = std::stoi(h.substr(4));
    std::vector<std::string> out;
    for (int k = 0; k < 10; ++k) {
      auto [r, text] = read("ReadLine", I(handle));
      if (r != "Bool(true)") break;
      out.push_back(text);
    }
    return out;
  }
};

TEST(TextFileLib, ReadLineSplitsAtLfAndCrLf) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"crlf", "a\r\nb", {"a", "b"}},
      {"empty line in the middle, none after the last lf", "a\n\nb\n", {"a", "", "b"}},
      {"a lone cr at the end is cut", "x\r", {"x"}},
      {"just crlf", "\r\n", {""}},
      {"a nul cuts the line, not the reading", std::string("a\0b\nc", 5), {"a", "c"}},
      {"empty file", "", {}},
      {"only a byte-order mark", "\xEF\xBB\xBF", {}},
      {"two bytes of a mark stay", "\xEF\xBB", {"\xEF\xBB"}},
  };
  for (const auto& c : cases) {
    TextFixture f;
    f.dir.write("t.txt", c.bytes);
    EXPECT_EQ(f.lines("t.txt"), c.lines) << c.what;
  }
}

TEST(TextFileLib, ByteOrderMarkTextIsConvertedToTheGameEncoding) {
  // Shift-JIS bytes for "あ" and the "?" of a character it lacks, as Python's
  // shift_jis codec writes them: "あ".encode("shift_jis") == b"\x82\xa0".
  TextFixture f;
  f.dir.write("u.txt", "\xEF\xBB\xBF\xE3\x81\x82\xF0\x9F\x98\x80\xFF!");
  const auto [r, text] = f.read("ReadAll", S("u.txt"));
  EXPECT_EQ(r, "Bool(true)");
  EXPECT_EQ(text,
            "\x82\xA0?"
            "?!");
  f.dir.write("raw.txt", std::string("\x82\xA0\r\nz\0tail", 9));
  EXPECT_EQ(f.read("ReadAll", S("raw.txt")).second, "\x82\xA0\r\nz");
  EXPECT_EQ(f.read("ReadAll", S("missing.txt")), (std::pair<std::string, std::string>{"Bool(false)", "old"}));
}

TEST(TextFileLib, HandlesReadersAndWriters) {
  TextFixture f;
  f.dir.write("in.txt", "one\ntwo\nthree");
  f.dir.write("out.txt", "previous");
  EXPECT_EQ(f.call("OpenReader", {S("in.txt")}), "Int(1)");
  EXPECT_EQ(f.call("OpenReader", {S("missing.txt")}), "Int(-1)");
  EXPECT_EQ(f.call("CreateWriter", {S("out.txt")}), "Int(2)");
  // The old file stays until Close stores the new text.
  EXPECT_EQ(file_bytes(f.dir.path() / "out.txt"), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Step steps[] = {
      {"Write", {I(2), S("a")}, "Bool(true)"},
      {"WriteLine", {I(2), S("")}, "Bool(true)"},
      {"WriteLine", {I(2), S("b")}, "Bool(true)"},
      {"Write", {I(1), S("x")}, "Bool(false)"},  // a reader's handle
      {"Write", {I(9), I(5)}, "Bool(false)"},    // no writer: the text is not looked at
      {"IsEOF", {I(1)}, "Bool(false)"},
      {"IsEOF", {I(0)}, "Bool(true)"},
      {"IsEOF", {I(2)}, "Bool(true)"},
      {"Close", {I(2)}, "Bool(true)"},
      {"Close", {I(2)}, "Bool(false)"},
      {"Write", {}, "VM error: Write: expected at least 2 arguments, got 0"},
      {"ReadLine", {I(1)}, "VM error: ReadLine: expected at least 2 arguments, got 1"},
      {"ReadAll", {S("x")}, "VM error: TextFile.ReadAll: expected at least 2 arguments, got 1"},
      {"OpenReader", {}, "VM error: TextFile.OpenReader: expected at least 1 arguments, got 0"},
      {"CreateWriter", {S("..\\escape.txt")}, "Int(-1)"},
      {"WriteAll", {S("/tmp/escape.txt"), S("x")}, "Bool(false)"},
  };
  for (const auto& s : steps) EXPECT_EQ(f.call(s.fn, s.args), s.result) << s.fn << " " << debug(s.args);
  EXPECT_EQ(file_bytes(f.dir.path() / "out.txt"), (Bytes{'a', '\r', '\n', 'b', '\r', '\n'}));

  EXPECT_EQ(f.read("ReadLine", I(1)), (std::pair<std::string, std::string>{"Bool(true)", "one"}));
  EXPECT_EQ(f.read("Read", I(1)), (std::pair<std::string, std::string>{"Bool(true)", "two\nthree"}));
  EXPECT_EQ(f.read("Read", I(1)), (std::pair<std::string, std::string>{"Bool(false)", "old"}));
  EXPECT_EQ(f.call("IsEOF", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.call("ReadLine", {I(1), S("not a reference")}), "Bool(false)");
  EXPECT_EQ(f.call("Close", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.call("CreateWriter", {S("next.txt")}), "Int(3)");

  EXPECT_EQ(f.call("WriteAll", {S("dir\\all.txt"), S("whole")}), "Bool(true)");
  EXPECT_EQ(file_bytes(f.dir.path() / "dir/all.txt"), (Bytes{'w', 'h', 'o', 'l', 'e'}));
}

TEST(TextFileLib, TwoWritersOnOnePathAndAStoreCutShort) {
  TextFixture f;
  EXPECT_EQ(f.call("CreateWriter", {S("same.txt")}), "Int(1)");
  EXPECT_EQ(f.call("CreateWriter", {S("same.txt")}), "Int(2)");
  EXPECT_EQ(f.call("Write", {I(1), S("first")}), "Bool(true)");
  EXPECT_EQ(f.call("Write", {I(2), S("second")}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {I(2)}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {I(1)}), "Bool(true)");
  EXPECT_EQ(file_bytes(f.dir.path() / "same.txt"), (Bytes{'f', 'i', 'r', 's', 't'}));

  EXPECT_EQ(f.call("CreateWriter", {S("same.txt")}), "Int(3)");
  EXPECT_EQ(f.call("Write", {I(3), S(std::string(4096, 'z'))}), "Bool(true)");
  {
    FileSizeLimit limit(1024);
    EXPECT_EQ(f.call("Close", {I(3)}), "Bool(false)");
    EXPECT_EQ(f.call("WriteAll", {S("same.txt"), S(std::string(4096, 'y'))}), "Bool(false)");
  }
  EXPECT_EQ(file_bytes(f.dir.path() / "same.txt"), (Bytes{'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(f.call("Close", {I(3)}), "Bool(true)");  // the writer was kept
  EXPECT_EQ(file_bytes(f.dir.path() / "same.txt").size(), 4096u);
}

}  // namespace
}  // namespace data_lib_test
