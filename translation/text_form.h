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
// True when normalize_source gives the text back unchanged: it holds no
// markup tag opener ("<", "${"), no carriage return and no empty line, and no
// line starts with a backquote or starts or ends with white space. Texts that
// were normalized once are nearly always of this kind, so checking first
// spares them a second pass and its copies.
bool is_lookup_form(std::string_view text);
// True when the text is one line in its lookup form from which no speaker is
// split off: its own lookup form, and split_speaker_of_form gives it back
// whole without a speaker. Holding no markup opener, carriage return or line
// feed and not opening with a bracket suffices; a dollar sign alone makes
// this answer false although the text may well be plain.
bool is_plain_line(std::string_view text);
// The lookup form of `text`: `text` itself when it already is in that form,
// else `storage` holding normalize_source(text).
std::string_view lookup_form(std::string_view text, std::string& storage);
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
struct SpeakerSplitView {
  std::optional<std::string_view> speaker;
  std::string_view line;
};
// split_speaker of a text already in its lookup form, as views into it.
SpeakerSplitView split_speaker_of_form(std::string_view form);

// True when the text holds an ASCII letter or an alphabetic character from
// U+00AA on: only such texts are ever looked up or requested.
bool has_letter(std::string_view text);
// The number of Unicode scalar values (a malformed byte counts as one).
size_t char_count(std::string_view text);

}  // namespace translation
