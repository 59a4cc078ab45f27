// Text direction for shaped free text: the right-to-left test of a language
// tag or a text, the directional runs of a line in display order, the
// characters that attach to the one before them, and Arabic letters turned
// into their contextual presentation forms for glyph-by-glyph measuring.
//
// Shaped text (the translation overlay, laid-out parts text) is UTF-8 that
// the engine did not write, so every routine here decodes it with bounds
// checks: a malformed or cut sequence reads as U+FFFD and costs one byte.
// The run splitter is a deliberately small bidirectional algorithm: five
// character classes, three levels (0, 1 and 2 for numbers inside
// right-to-left text) and one rule for neutral characters; it never reorders
// characters inside a run, because the shaper does that itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace gfx::shaping {

// ---- UTF-8 ----
// (Decoding and encoding whole texts: core/utf8.h.)
// True when a character of the text satisfies pred; walks without allocating,
// for the checks that spare common text the full work.
bool any_char(std::string_view text, bool (*pred)(char32_t));

// ---- character properties ----
bool is_alphabetic(char32_t cp);
// Unicode White_Space, shared with the text readers below the graphics.
using core::utf8::is_white_space;
// Hebrew, Arabic and their presentation forms.
bool is_rtl_char(char32_t cp);
// The Arabic character class of the shaper (the right-to-left set less Hebrew).
bool is_arabic_class(char32_t cp);
// Marks, vowel signs and joiners that belong to the character before them.
bool attaches_to_previous(char32_t cp);
// The same set: the combining marks that never start a cluster.
inline bool is_combining(char32_t cp) { return attaches_to_previous(cp); }

// ---- direction ----
bool is_rtl_language(std::string_view tag);
// True for a right-to-left language tag; otherwise the first strong character
// of the text decides (no strong character: left to right).
bool text_is_rtl(std::string_view text, std::optional<std::string_view> language);
inline bool is_rtl(std::string_view text, std::optional<std::string_view> language) {
  return text_is_rtl(text, language);
}

struct DirRun {
  std::string text;  // characters in logical order
  bool rtl = false;
};

// The directional runs of one line in display order (left to right on
// screen). `mirror` swaps paired brackets inside right-to-left runs; the
// shaped layout leaves that to the shaper.
std::vector<DirRun> bidi_runs(std::string_view text, bool rtl_base, bool mirror);

// ---- Arabic letter forms ----
enum class Joining : uint8_t { None = 0, Right = 1, Dual = 2 };

struct ArabicForms {
  char32_t isolated = 0;
  char32_t final_form = 0;
  std::optional<char32_t> initial;
  std::optional<char32_t> medial;
  Joining joining = Joining::None;
};

std::optional<ArabicForms> arabic_letter_forms(char32_t cp);
// Arabic letters replaced by their contextual presentation forms (lam-alef
// as one ligature, joiners dropped); text without Arabic comes back unchanged.
std::string arabic_presentation_forms(std::string_view text);
inline std::string arabic_forms(std::string_view text) { return arabic_presentation_forms(text); }

}  // namespace gfx::shaping
