// Golden scripts: text-form programs that carry the output they must give in
// their own comments, checked by running them as a game.
//
//   S_PUSH "hi"
//   CALLSYS 6             ; expect: hi
//   ...                   ; expect-error: VM error: ...
//
// Each "; expect: TEXT" comment is the next line the game must output, in file
// order, wherever the comment stands. One "; expect-error: TEXT" comment says
// the run must end with that error text; without it the run must end cleanly.
// One "; expect-exit: N" comment says the game must end with exit code N.
// In both, "\n", "\t" and "\\" stand for a line break, a tab and a backslash.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct GoldenLine {
  int line = 0;  // 1-based line of the comment in the file
  std::string text;
};

struct GoldenExpectations {
  std::vector<GoldenLine> outputs;
  std::optional<GoldenLine> error;
  std::optional<GoldenLine> exit_code;
};

// The expectations written in the script's comments; a second expect-error or
// expect-exit comment is a mistake in the script.
std::expected<GoldenExpectations, std::string> read_golden_expectations(std::string_view text);

// Runs the script as a game with an empty library registry and answers each
// difference from its expectations as "NAME:LINE: what differs" (NAME alone
// where no comment is to blame); an empty list means the script passed.
std::vector<std::string> check_golden_script(std::string_view name, std::string_view text);

}  // namespace testing_support
