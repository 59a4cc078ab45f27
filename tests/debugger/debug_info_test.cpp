// The debug-information file: loading, its faults, and the line-table lookups.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "debugger/debug_info.h"
#include "debugger/text.h"
#include "testing/debug_info_writer.h"
#include "testing/temp_dir.h"

namespace debug_info_test {

namespace {

using debugger::DebugInfo;
using debugger::SourceLine;
using testing_support::debug_info_json;
using testing_support::DebugInfoFixture;

DebugInfoFixture two_sources() {
  DebugInfoFixture f;
  f.sources = {"src\\Main.SRC", "src/util.src"};
  f.mappings = {{0x10, 0, 1}, {0x20, 0, 3}, {0x40, 0, 7}, {0x60, 1, 2}, {0x70, 1, 4}};
  return f;
}

std::string parse_error(const std::string& json) {
  auto r = DebugInfo::parse(json, ".");
  return r ? "loaded" : r.error();
}

TEST(DebugInfo, FormsAndFaults) {
  DebugInfoFixture f = two_sources();
  EXPECT_EQ(parse_error(debug_info_json(f)), "loaded");
  f.array_form = true;
  const auto arr = DebugInfo::parse(debug_info_json(f), ".");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->mappings().size(), 5u);
  f.array_form = false;
  f.extra_members = "\"producer\":{\"any\":[1,2]},";
  EXPECT_EQ(parse_error(debug_info_json(f)), "loaded");
  // Other keys are skipped however often they appear; only a field of the
  // file may not repeat.
  f.extra_members = "\"producer\":1,\"producer\":2,";
  EXPECT_EQ(parse_error(debug_info_json(f)), "loaded");

  f = two_sources();
  f.version = "beta";
  EXPECT_EQ(parse_error(debug_info_json(f)), "Unsupported debug information format: beta");

  const char* faulty[] = {
      R"({"version":"alpha-1","sources":[]})",
      R"({"version":"alpha-1","sources":[],"mappings":[[1,2]]})",
      R"({"version":"alpha-1","sources":[],"mappings":[[1,2,3,4]]})",
      R"({"version":"alpha-1","sources":[],"mappings":[[1,2,3.5]]})",
      R"({"version":"alpha-1","sources":[],"mappings":[[4294967296,0,1]]})",
      R"({"version":"alpha-1","version":"alpha-1","sources":[],"mappings":[]})",
      R"(["alpha-1",[]])",
      R"({"version":"alpha-1","sources":[],"mappings":[]} x)",
      "not json",
  };
  for (const char* j : faulty) EXPECT_TRUE(parse_error(j).starts_with("Invalid debug info JSON: ")) << j;
}

TEST(DebugInfo, LineLookupsBothWays) {
  const auto d = *DebugInfo::parse(debug_info_json(two_sources()), ".");
  EXPECT_EQ(d.line_at(0x0f), std::nullopt);
  EXPECT_EQ(d.line_at(0x10), (SourceLine{0, 1}));
  EXPECT_EQ(d.line_at(0x3f), (SourceLine{0, 3}));
  EXPECT_EQ(d.line_at(0x1000), (SourceLine{1, 4}));
  EXPECT_EQ(d.address_of_line(0, 3), 0x20u);
  EXPECT_EQ(d.address_of_line(0, 4), 0x40u);         // the next line with code
  EXPECT_EQ(d.address_of_line(0, 8), std::nullopt);  // past the last line of source 0
  EXPECT_EQ(d.address_of_line(1, 1), 0x60u);
  EXPECT_EQ(d.address_of_line(2, 1), std::nullopt);
  EXPECT_EQ(d.address_of_line(0, 0), std::nullopt);
  EXPECT_EQ(d.file_index("main.src"), 0);
  EXPECT_EQ(d.file_index("SRC/UTIL.SRC"), 1);
  EXPECT_EQ(d.file_index("scripts/src/main.src"), std::nullopt);
}

TEST(DebugInfo, SourceLinesFromFiles) {
  const testing_support::TempDir dir;
  dir.write("src/Main.SRC", std::string_view("first\r\nsecond\n"));
  // Shift-JIS bytes (not UTF-8) for the game encoding.
  dir.write("src/util.src", std::string_view("\x82\xa0\n"));
  const auto path = dir.write("debug_info.json", debug_info_json(two_sources()));
  auto d = DebugInfo::load(path);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->source_line(0, 1, core::TextEncoding::ShiftJis), "first");
  EXPECT_EQ(d->source_line(0, 2, core::TextEncoding::ShiftJis), "second");
  EXPECT_EQ(d->source_line(0, 3, core::TextEncoding::ShiftJis), "");
  EXPECT_EQ(d->source_line(0, 4, core::TextEncoding::ShiftJis), std::nullopt);
  EXPECT_EQ(d->source_line(1, 1, core::TextEncoding::ShiftJis), "\xe3\x81\x82");
  EXPECT_EQ(d->file_index((dir.path() / "src" / "main.src").string()), 0);  // case ignored
  EXPECT_EQ(d->file_index((dir.path() / "src" / "util.src").string()), 1);
  EXPECT_TRUE(DebugInfo::load(dir.path() / "missing.json").error().starts_with("Cannot load debug information file "));
}

// A named pipe, or a file past the debugger's limit, in place of the debug
// information or of a source is refused at once: the debugger never waits for
// a writer that does not come, nor takes in a file of any size. A source
// refused once is read when it has become a plain file.
TEST(DebugInfo, PipesAndOversizedFilesAreRefusedWithoutWaiting) {
  namespace fs = std::filesystem;
  const testing_support::TempDir dir;
  const fs::path pipe = dir.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path big = dir.path() / "big.json";
  dir.write("big.json", std::string_view(""));
  fs::resize_file(big, debugger::text_util::kMaxDebugInfoBytes + 1);  // sparse: nothing is written
  struct Case {
    const char* label;
    fs::path path;
    const char* error;
  };
  const Case cases[] = {
      {"a named pipe", pipe, "No such file or directory"},
      {"a file past the limit", big, "File too large"},
  };
  for (const Case& c : cases) {
    const auto r = DebugInfo::load(c.path);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), "Cannot load debug information file " + c.path.string() + ": " + c.error) << c.label;
  }

  DebugInfoFixture f;
  f.sources = {"a.src", "b.src"};
  f.mappings = {{0, 0, 1}, {8, 1, 1}};
  const auto path = dir.write("debug_info.json", debug_info_json(f));
  ASSERT_EQ(::mkfifo((dir.path() / "a.src").c_str(), 0600), 0);
  dir.write("b.src", std::string_view(""));
  fs::resize_file(dir.path() / "b.src", debugger::text_util::kMaxSourceBytes + 1);
  auto d = DebugInfo::load(path);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->source_line(0, 1, core::TextEncoding::Utf8), std::nullopt);
  EXPECT_EQ(d->source_line(1, 1, core::TextEncoding::Utf8), std::nullopt);
  fs::remove(dir.path() / "a.src");
  dir.write("a.src", std::string_view("line one\n"));
  EXPECT_EQ(d->source_line(0, 1, core::TextEncoding::Utf8), "line one");
}

}  // namespace

}  // namespace debug_info_test
