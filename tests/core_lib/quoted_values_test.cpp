// A script's long value in an error or a warning: every way one reaches a
// message quotes its short start and the mark, and the line stays short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/short_quote.h"
#include "lib_fixture.h"

namespace core_lib_test {
namespace quoted_values_test {

// Far longer than the start a message quotes, and short enough for a test.
const std::string kLong(4096, 'a');
const std::string kLongPath(8192, 'p');
// A line that quotes one value by its start, a path whole up to the host's
// longest, is far below this.
constexpr std::size_t kShortLine = 8192;

// A cell's debug form shows the first kQuotedBytes of its text.
std::string shown_cell(int32_t slot) {
  return "String { slot: " + std::to_string(slot) + ", value: \"" + std::string(core::kQuotedBytes, 'a') +
         "\"... (3840 more bytes) }";
}

struct Row {
  const char* what;
  std::string declarations;
  std::string code;
  // The run's error, or "" when the call goes on.
  std::string error;
  // A warning the call logs, or "".
  std::string warning;
};

TEST(QuotedValues, ALongValueIsQuotedByItsStartInEveryMessage) {
  const std::string a255(core::kQuotedBytes - 1, 'a');
  const Row rows[] = {
      {"a long string where the body takes a ref string", ".library String\n.hll PopBack Void text:String",
       "S_PUSH \"" + kLong + "\"\nCALLHLL 0 0 -1\nPUSH 0",
       "VM error: expected ref string HLL arg, got " + shown_cell(2), ""},
      {"a long string where Math takes an int", ".library Math\n.hll Abs Int x:String",
       "S_PUSH \"" + kLong + "\"\nCALLHLL 0 0 -1", "VM error: expected int HLL arg, got " + shown_cell(2), ""},
      {"the machine's own error: a scenario function of a long name", "", "S_PUSH \"" + kLong + "\"\nCALLONJUMP",
       "VM error: Invalid scenario function: " + std::string(core::kQuotedBytes, 'a') + "... (3840 more bytes)", ""},
      {"a library's error: a long regular expression", ".library String\n.hll Search Bool text:String pattern:String",
       "S_PUSH \"abc\"\nS_PUSH \"(" + kLong.substr(1) + "\"\nCALLHLL 0 0 -1",
       "VM error: String regex (" + a255 + "... (3840 more bytes): missing closing parenthesis at offset 4096", ""},
      // A path is quoted whole up to the longest path a host takes.
      {"a library's warning: a long path", ".library SystemService\n.hll RunProgram Bool path:String",
       "S_PUSH \"" + kLongPath + "\"\nCALLHLL 0 0 -1", "",
       "WARNING: SystemService.RunProgram cannot start " + std::string(core::kQuotedPathBytes, 'p') +
           "... (4097 more bytes)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RecordingHost host;
    LogCapture log;
    const auto run = run_with_core_libraries(r.declarations, r.code, host);
    const std::string error = testing_support::error_text(run.result);
    EXPECT_EQ(error, r.error);
    EXPECT_LT(error.size(), kShortLine);
    const std::vector<std::string> lines = log.lines();
    if (!r.warning.empty()) EXPECT_EQ(std::count(lines.begin(), lines.end(), r.warning), 1);
    for (const std::string& line : lines) EXPECT_LT(line.size(), kShortLine) << line.substr(0, 80);
  }
}

}  // namespace quoted_values_test
}  // namespace core_lib_test
