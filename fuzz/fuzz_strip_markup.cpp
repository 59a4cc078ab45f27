// Fuzz target: arbitrary bytes as game text brought to its lookup form.
// Properties: markup removal never grows a text and leaves text without "${"
// and "<" alone; valid UTF-8 stays valid through every function; the lookup
// form has no empty line, no carriage return at a line end and no line feed
// at either end; a text taken for a lookup form is one normalizing gives back
// unchanged; joined lines hold no line feed; a split speaker is short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"
#include "translation/text_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = core::utf8::is_valid(text);
  const std::string stripped = translation::strip_markup(text);
  if (stripped.size() > text.size()) std::abort();
  if (text.find("${") == std::string_view::npos && text.find('<') == std::string_view::npos && stripped != text)
    std::abort();
  const std::string form = translation::normalize_source(text);
  if (!form.empty()) {
    if (form.front() == '\n' || form.back() == '\n') std::abort();
    if (form.find("\n\n") != std::string::npos || form.find("\r\n") != std::string::npos) std::abort();
    if (form.back() == '\r') std::abort();
  }
  if (translation::is_lookup_form(text) && form != text) std::abort();
  if (translation::is_lookup_form(form) && translation::normalize_source(form) != form) std::abort();
  const std::string joined = translation::join_lines(form);
  if (joined.find('\n') != std::string::npos) std::abort();
  const auto split = translation::split_speaker(text);
  if (split.speaker && (split.speaker->empty() || translation::char_count(*split.speaker) > 24)) std::abort();
  if (valid) {
    for (const std::string* out : {&stripped, &form, &joined, &split.line})
      if (!core::utf8::is_valid(*out)) std::abort();
  }
  (void)translation::has_letter(text);
  return 0;
}
