// The lookup form of game text. Text reaches translation with the message
// renderer's control tags, HTML-like markup, carriage returns, indentation and
// speaker names in front; before it keys a table, waits as a request or is
// compared with another text it is brought into one form here. The functions
// are pure: they take UTF-8 and return new UTF-8, and keep nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace translation {

// The text without the known control tags ("${font ...}") and markup tags
// ("<c ...>", "<br>"); unknown tags stay as text.
std::string strip_markup(std::string_view text);
// Markup removed, carriage returns at line ends, one leading backquote and
// the white space around every line dropped, empty lines removed. Empty when
// the text held nothing but markup and white space.
std::string normalize_source(std::string_view text);
// The lines of a text on one line: a space between two lines unless both
// characters that meet are CJK (at or above U+2E80).
std::string join_lines(std::string_view text);

struct SpeakerSplit {
  std::optional<std::string> speaker;
  std::string line;
};
// A message split into its speaker and its line when it is written in one of
// the three speaker forms (【name】line, [name]「line」, name line-feed 「line」).
SpeakerSplit split_speaker(std::string_view text);

// True when the text holds an ASCII letter or an alphabetic character from
// U+00AA on: only such texts are ever looked up or requested.
bool has_letter(std::string_view text);
// The number of Unicode scalar values (a malformed byte counts as one).
size_t char_count(std::string_view text);

}  // namespace translation
