// Where shaped text may break: line-break units for wrapping and the words
// the text box measures. Both keep CJK characters breakable one by one and a
// short bracketed group in one piece.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gfx::shaping {

// A bracket group ends at its closer only when the closer is at most this many
// characters after the opener; a stray opener in a long text must not glue the
// rest of the paragraph into one unbreakable piece.
constexpr std::size_t kBracketReach = 28;

// The units between which a line may break. Their concatenation is the text
// with tabs turned into spaces and U+200B removed; every space is a unit.
std::vector<std::string> break_units(std::string_view text);

// The words of a text. A word keeps the spaces and tabs that follow it, so the
// words concatenate to the text; U+200B is a word of its own. Punctuation
// (! , . : ; ? and the Arabic comma and question mark) ends a word, a CJK
// character is a word by itself, and a bracket group stays one word; each
// keeps the punctuation right after it.
std::vector<std::string> split_words(std::string_view text);

}  // namespace gfx::shaping
