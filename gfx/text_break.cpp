// Line-break units and words of shaped text.
#include "gfx/text_break.h"

#include <optional>

#include "core/utf8.h"
#include "gfx/bidi.h"

namespace gfx::shaping {

namespace {

bool is_cjk_unit(char32_t cp) {
  // Hangul syllables (U+AC00 on) fall outside these ranges, so Korean text gathers into words
  // between spaces instead of breaking at each character.
  return (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
         (cp >= 0x20000 && cp <= 0x2FA1F);
}

bool is_trailing_punct(char32_t cp) {
  return cp == '!' || cp == ',' || cp == '.' || cp == ':' || cp == ';' || cp == '?' || cp == 0x060C || cp == 0x061F;
}

std::optional<char32_t> closer_of(char32_t cp) {
  switch (cp) {
    case '(': return U')';
    case '[': return U']';
    case U'\uFF08': return U'\uFF09';  // fullwidth parentheses
    default: return std::nullopt;
  }
}

// The position of the closer of an opener at i, within the bracket reach.
std::optional<std::size_t> group_end(std::u32string_view cps, std::size_t i) {
  const auto closer = closer_of(cps[i]);
  if (!closer) return std::nullopt;
  // The distance is counted from the opener: one at 10 finds its closer at 38 at the latest. The
  // first closer ends the group, so for the outer opener of "(a(b)c)" the group is "(a(b)".
  for (std::size_t c = i + 1; c < cps.size() && c <= i + kBracketReach; ++c)
    if (cps[c] == *closer) return c;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> break_units(std::string_view text) {
  const std::u32string cps = core::utf8::decode(text);
  std::vector<std::string> units;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) units.push_back(std::move(word));
    // A moved-from string holds an unspecified value; the clear is what makes the word usable
    // again.
    word.clear();
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == '\t' || cp == ' ') {
      flush();
      units.emplace_back(" ");
    } else if (cp == 0x200B) {
      flush();
    } else if (const auto c = group_end(cps, i)) {
      flush();
      std::size_t end = *c + 1;
      while (end < cps.size() && is_trailing_punct(cps[end])) ++end;
      // The group is one unit, but like every unit it shows a tab as a
      // space and leaves out zero-width spaces.
      std::string unit;
      for (std::size_t k = i; k < end; ++k)
        if (cps[k] != 0x200B) core::utf8::append(unit, cps[k] == '\t' ? U' ' : cps[k]);
      units.push_back(std::move(unit));
      // The loop's own ++i then lands on end, the first character after the group. An opener with
      // no closer in reach falls to the branches below: '(' joins the word, U+FF08 becomes a CJK
      // unit.
      i = end - 1;
    } else if (is_cjk_unit(cp)) {
      flush();
      std::string unit;
      core::utf8::append(unit, cp);
      units.push_back(std::move(unit));
    } else {
      core::utf8::append(word, cp);
    }
  }
  flush();
  return units;
}

// "Hi, you (a b). ok" gives "Hi, ", "you ", "(a b). " and "ok".
std::vector<std::string> split_words(std::string_view text) {
  const std::u32string cps = core::utf8::decode(text);
  std::vector<std::string> words;
  std::string word;
  bool ended = false;  // the word has ended: only spaces may still join it
  auto flush = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
    ended = false;
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == ' ' || cp == '\t') {
      core::utf8::append(word, cp);
      ended = true;
    } else if (cp == 0x200B) {
      flush();
      words.emplace_back("\u200B");
    } else if (const auto c = group_end(cps, i)) {
      flush();
      std::size_t end = *c + 1;
      while (end < cps.size() && is_trailing_punct(cps[end])) ++end;
      // Copied whole, unlike in break_units: tabs and zero-width spaces inside the group must stay
      // for the words to concatenate to the text.
      word = core::utf8::encode(std::u32string_view(cps).substr(i, end - i));
      ended = true;
      i = end - 1;
    } else if (is_cjk_unit(cp)) {
      flush();
      core::utf8::append(word, cp);
      ended = true;
    } else {
      // Punctuation may still join an ended word, even after a space: "a , b" gives "a , " and
      // "b". A letter after punctuation starts a new word, so "a.b" gives "a." and "b".
      if (ended && !is_trailing_punct(cp)) flush();
      core::utf8::append(word, cp);
      ended = ended || is_trailing_punct(cp);
    }
  }
  flush();
  return words;
}

}  // namespace gfx::shaping
