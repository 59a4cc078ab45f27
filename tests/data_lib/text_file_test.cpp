// TextFile: whole files, readers by line and by rest, writers that store at
// Close without touching the old file before, handles, byte-order marks
// converted against Python's own codecs, and the files and paths a hostile
// game names: named pipes, huge sparse files, paths too deep for the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/game_context.h"
#include "testing/child_process.h"

#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace text_file_test {

using Bytes = std::vector<uint8_t>;

struct TextFixture : LibFixture {
  TextFixture() : LibFixture(libs::data_lib::register_text_file_library(core::TableBudget::create())) {}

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
  const CallStep steps[] = {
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
  run_steps(f, steps);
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

// A reference argument is looked at only once there is text for it, and the
// text is taken all the same; a CR before CR LF stays in the line; every
// function's count and kind errors; with UTF-8 as the game's encoding a
// marked file reads as it is.
TEST(TextFileLib, ReferencesAfterTheTextAndArgumentErrors) {
  TextFixture f;
  f.dir.write("a.txt", "a\r\r\nb\nc");
  f.dir.write("u.txt", "\xEF\xBB\xBF\xE3\x81\x82");
  std::vector<HllValue> args = {S("missing.txt"), I(0)};
  EXPECT_EQ(f.call_ref("ReadAll", args), "Bool(false)");
  args = {S("a.txt"), I(0)};
  EXPECT_EQ(f.call_ref("ReadAll", args), "VM error: expected ref string HLL arg, got Int(0)");
  EXPECT_EQ(f.call("OpenReader", {S("a.txt")}), "Int(1)");
  EXPECT_EQ(f.read("ReadLine", I(1)), (std::pair<std::string, std::string>{"Bool(true)", "a\r"}));
  EXPECT_EQ(f.call("ReadLine", {I(1), I(0)}), "VM error: expected ref string HLL arg, got Int(0)");
  EXPECT_EQ(f.read("ReadLine", I(1)), (std::pair<std::string, std::string>{"Bool(true)", "c"}));
  const CallStep steps[] = {
      {"CreateWriter", {S("w.txt")}, "Int(2)"},
      {"Write", {I(2), I(5)}, "VM error: expected string HLL arg, got Int(5)"},
      {"Write", {S("2"), S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"2\" }"},
      {"WriteLine", {I(2)}, "VM error: WriteLine: expected at least 2 arguments, got 1"},
      {"Read", {}, "VM error: Read: expected at least 2 arguments, got 0"},
      {"IsEOF", {}, "VM error: TextFile.IsEOF: expected at least 1 arguments, got 0"},
      {"Close", {}, "VM error: TextFile.Close: expected at least 1 arguments, got 0"},
      {"CreateWriter", {}, "VM error: TextFile.CreateWriter: expected at least 1 arguments, got 0"},
      {"WriteAll", {S("x")}, "VM error: TextFile.WriteAll: expected at least 2 arguments, got 1"},
      {"WriteAll", {S("wa.txt"), I(3)}, "VM error: expected string HLL arg, got Int(3)"},
  };
  run_steps(f, steps);
  f.machine->options.context = core::GameContext::make(core::TextEncoding::Utf8);
  EXPECT_EQ(f.read("ReadAll", S("u.txt")), (std::pair<std::string, std::string>{"Bool(true)", "\xE3\x81\x82"}));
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

TEST(TextFileLib, NamedPipesAndHugeFilesAnswerAsMissing) {
  TextFixture f;
  ASSERT_EQ(::mkfifo((f.dir.path() / "data.txt").c_str(), 0600), 0);
  const auto huge = f.dir.path() / "huge.txt";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t{3} << 30) == 0;
    ::close(fd);
    ASSERT_TRUE(sized) << "the file system takes no sparse file of 3 GiB";
  }
  // A read that waited on the pipe would hang for good, one that took in the
  // sparse file would fill memory: each runs in a child that an alarm ends.
  for (const char* name : {"data.txt", "huge.txt"}) {
    const auto outcome = testing_support::run_in_child(20, [&] {
      const bool all = f.read("ReadAll", S(name)) == std::pair<std::string, std::string>{"Bool(false)", "old"};
      const bool reader = f.call("OpenReader", {S(name)}) == "Int(-1)";
      return all && reader ? 0 : 1;
    });
    ASSERT_TRUE(outcome.exit_code.has_value()) << name << ": the read did not answer";
    EXPECT_EQ(*outcome.exit_code, 0) << name;
    EXPECT_LT(outcome.peak_growth_kib, 32L * 1024) << name;
  }
  // A file at the limit is still read.
  f.dir.write("ok.txt", "fine");
  EXPECT_EQ(f.read("ReadAll", S("ok.txt")).first, "Bool(true)");
}

TEST(TextFileLib, RefusedAndFailedWritesLeaveNoFoldersAndNoHostPaths) {
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "a\\";
  deep += "f.txt";
  // Once with the host's game and save folders registered, once with the
  // game folder alone, as a desktop run has it.
  for (const bool roots : {true, false}) {
    TextFixture f;
    const auto save = roots ? f.use_host_folders() : f.dir.path();
    const std::size_t before = folders_under(f.dir.path());
    LogCapture log;
    EXPECT_EQ(f.call("WriteAll", {S(deep), S("x")}), "Bool(false)") << roots;
    EXPECT_EQ(f.call("CreateWriter", {S(deep)}), "Int(-1)") << roots;
    EXPECT_EQ(f.call("WriteAll", {S("n\\" + std::string(300, 'n')), S("x")}), "Bool(false)") << roots;
    EXPECT_EQ(folders_under(f.dir.path()), before) << roots;
    {
      // A write cut short, as on a full disk: the folders made for it go.
      FileSizeLimit limit(16);
      EXPECT_EQ(f.call("WriteAll", {S("new\\deeper\\f.txt"), S(std::string(64, 'y'))}), "Bool(false)") << roots;
    }
    EXPECT_EQ(folders_under(f.dir.path()), before) << roots;
    // Warnings give the system's reason, never the host's folders.
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty()) << roots;
    EXPECT_EQ(lines.back(), "TextFile.WriteAll: could not store the file: I/O error: File too large") << roots;
    for (const auto& line : lines) {
      EXPECT_EQ(line.find(f.dir.path().filename().string()), std::string::npos) << line;
      EXPECT_TRUE(line == lines.back() ||
                  line == "TextFile.WriteAll: could not store the file: I/O error: File name too long")
          << line;
    }
    // The store still makes its folders when it can.
    EXPECT_EQ(f.call("WriteAll", {S("new\\deeper\\f.txt"), S("z")}), "Bool(true)") << roots;
    EXPECT_EQ(file_bytes(save / "new/deeper/f.txt"), Bytes{'z'}) << roots;
  }
}

}  // namespace text_file_test
}  // namespace data_lib_test
