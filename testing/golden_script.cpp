// Reading and checking golden scripts.
#include "testing/golden_script.h"

#include <algorithm>

#include <fmt/format.h>

#include "testing/vm_harness.h"

namespace testing_support {

namespace {

// Compares what a script's comments promise with what running it gives. The reader walks the text
// line by line, takes the comment after the first unquoted semicolon, and keeps expected outputs
// in file order plus at most one error and one exit code. The checker answers with a single
// message when that reading fails or the run has no VM. Otherwise it gathers the differences in
// outputs, error and exit code into one list.
constexpr std::string_view kExpect = "expect:";
constexpr std::string_view kExpectError = "expect-error:";
constexpr std::string_view kExpectExit = "expect-exit:";

// The comment of a line: what follows the first ";" outside a quoted string.
std::optional<std::string_view> comment_of(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\') {
      // Inside quotes a backslash hides the next character, so an escaped quote does not end the
      // string and a semicolon after it is still text.
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      return line.substr(i + 1);
    }
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The expected text with "\n", "\t" and "\\" read as the characters they stand for.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape other than n or t gives its second character, which is also how a doubled
    // backslash becomes one. A lone backslash at the end stays.
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char e = s[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::expected<GoldenExpectations, std::string> read_golden_expectations(std::string_view text) {
  GoldenExpectations out;
  int line_no = 0;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // On the last line end is the size of the text, so this step passes it and ends the loop.
    at = end + 1;
    ++line_no;
    const auto comment = comment_of(line);
    if (!comment) continue;
    const std::string_view body = trim(*comment);
    if (body.starts_with(kExpect)) {
      // Trimming comes before unescaping: blanks typed around the text are dropped, while a "\t"
      // or "\n" written at its ends survives.
      out.outputs.push_back({line_no, unescape(trim(body.substr(kExpect.size())))});
    } else if (body.starts_with(kExpectError) || body.starts_with(kExpectExit)) {
      const bool is_error = body.starts_with(kExpectError);
      std::optional<GoldenLine>& slot = is_error ? out.error : out.exit_code;
      if (slot) return std::unexpected(fmt::format("{}: a second {}", line_no, is_error ? kExpectError : kExpectExit));
      slot = GoldenLine{line_no, unescape(trim(body.substr((is_error ? kExpectError : kExpectExit).size())))};
    }
  }
  return out;
}

std::vector<std::string> check_golden_script(std::string_view name, std::string_view text) {
  std::vector<std::string> out;
  const auto expected = read_golden_expectations(text);
  if (!expected) return {fmt::format("{}:{}", name, expected.error())};
  RecordingHost host;
  const GameRun run = run_game_text(text, host);
  if (!run.vm) return {fmt::format("{}: {}", name, run.result.error().message_text())};

  const std::vector<GoldenLine>& want = expected->outputs;
  const std::vector<std::string>& got = host.outputs;
  // Runs to the longer list so that missing and surplus lines both show. With two expected and
  // three given, index 2 is reported at the line of the second expectation.
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    if (i >= got.size()) {
      out.push_back(
          fmt::format("{}:{}: expected output \"{}\", the game gave no more", name, want[i].line, want[i].text));
    } else if (i >= want.size()) {
      out.push_back(fmt::format("{}:{}: unexpected output \"{}\" after the last expected line", name,
                                want.empty() ? 1 : want.back().line, got[i]));
    } else if (want[i].text != got[i]) {
      out.push_back(fmt::format("{}:{}: expected output \"{}\", got \"{}\"", name, want[i].line, want[i].text, got[i]));
    }
  }

  const std::string error = run.result ? std::string() : run.result.error().message_text();
  if (expected->error) {
    if (error != expected->error->text)
      out.push_back(fmt::format(
          "{}:{}: expected the error \"{}\", {}", name, expected->error->line, expected->error->text,
          run.result ? fmt::format("the game ended with code {}", *run.result) : fmt::format("got \"{}\"", error)));
  } else if (!run.result) {
    out.push_back(fmt::format("{}: the game failed: {}", name, error));
  }
  // Compared as text, so "07" does not match code 7. A failed run has no code and was judged
  // above.
  if (const auto& code = expected->exit_code; code && run.result && std::to_string(*run.result) != code->text)
    out.push_back(fmt::format("{}:{}: expected exit code {}, got {}", name, code->line, code->text, *run.result));
  return out;
}

}  // namespace testing_support
