// Markup removal, normalisation, line joining and the speaker split.
#include "translation/text_form.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/compiler.h"
#include "core/utf8.h"
#include "gfx/bidi.h"

namespace translation {

namespace {

using core::utf8::trim_white_space;

// The control-tag names the message renderer understands; any other "${...}"
// is text the game shows as written.
constexpr std::array<std::string_view, 8> kControlTags = {"pos",  "font",  "time",  "ruby",
                                                          "/pos", "/font", "/time", "/ruby"};

bool is_control_tag(std::string_view name) {
  for (auto tag : kControlTags)
    if (tag == name) return true;
  return false;
}

enum class MarkupTag { Keep, LineFeed, Drop };

MarkupTag classify_markup(std::string_view inner) {
  std::string lower(trim_white_space(inner));
  if (lower.empty()) return MarkupTag::Keep;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "n" || lower == "br" || lower == "br/") return MarkupTag::LineFeed;
  if (lower == "/c" || lower == "/r" || lower == "/font" || lower == "/ruby" || lower == "/color" || lower == "wcr")
    return MarkupTag::Drop;
  const std::string_view v = lower;
  if (v.starts_with("c ") || v.starts_with("c=") || v.starts_with("r ") || v.starts_with("color=") ||
      v.starts_with("ruby"))
    return MarkupTag::Drop;
  return MarkupTag::Keep;
}

// The characters of a text as (code, byte length); a malformed byte is
// U+FFFD of length one.
core::utf8::Char char_at(std::string_view text, size_t pos) {
  core::utf8::Char c = core::utf8::first_char(text.substr(pos));
  if (c.length == 0) return {0xFFFD, 1};
  return c;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

char32_t first_code(std::string_view text) { return text.empty() ? 0 : char_at(text, 0).code; }

char32_t last_code(std::string_view text) {
  if (text.empty()) return 0;
  size_t pos = text.size() - 1;
  // Back to the start of the last sequence (at most four bytes).
  while (pos > 0 && text.size() - pos < 4 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  core::utf8::Char c = core::utf8::first_char(text.substr(pos));
  return c.length == text.size() - pos ? c.code : 0xFFFD;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

// Longest speaker name the bracket forms split off, and the name-line form.
constexpr size_t kMaxBracketSpeakerChars = 24;
constexpr size_t kMaxNameLineSpeakerChars = 18;

}  // namespace

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); pos += char_at(text, pos).length) ++n;
  return n;
}

bool has_letter(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const auto c = char_at(text, pos);
    if ((c.code >= 'A' && c.code <= 'Z') || (c.code >= 'a' && c.code <= 'z')) return true;
    if (c.code >= 0xAA && c.code != 0xFFFD && gfx::shaping::is_alphabetic(c.code)) return true;
    pos += c.length;
  }
  return false;
}

std::string strip_markup(std::string_view text) {
  if (text.find("${") == std::string_view::npos && text.find('<') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '$' && i + 2 < text.size() && text[i + 1] == '{') {
      // The tag ends at the first "}" outside double quotes.
      bool quoted = false;
      size_t close = std::string_view::npos;
      for (size_t j = i + 2; j < text.size(); ++j) {
        if (text[j] == '"')
          quoted = !quoted;
        else if (text[j] == '}' && !quoted) {
          close = j;
          break;
        }
      }
      if (close != std::string_view::npos) {
        const std::string_view body = text.substr(i + 2, close - i - 2);
        const std::string_view name = body.substr(0, body.find(' '));
        if (is_control_tag(name)) {
          i = close + 1;
          continue;
        }
      }
      out += c;
      ++i;
      continue;
    }
    if (c == '<') {
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        const MarkupTag kind = classify_markup(text.substr(i + 1, close - i - 1));
        if (kind != MarkupTag::Keep) {
          if (kind == MarkupTag::LineFeed) out += '\n';
          i = close + 1;
          continue;
        }
      }
      out += c;
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string normalize_source(std::string_view text) {
  const std::string stripped = strip_markup(text);
  std::string out;
  out.reserve(stripped.size());
  for (std::string_view line : split_lines(stripped)) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '`') line.remove_prefix(1);
    line = trim_white_space(line);
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

namespace {

// The bytes the lookup form is checked at: markup openers, carriage returns
// and line feeds.
constexpr std::array<bool, 256> kStop = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'<', '\r', '$', '\n'}) t[c] = true;
  return t;
}();

// The first byte from i on that matters, or the size. Sixteen bytes are
// looked at together where they allow, compared lane by lane: a lane that
// matches is all ones, so its byte is the first set one of the mask. The
// last few bytes go one by one; a short loop keeps the check small, as it
// runs for every line a window shows, between the script's own work.
size_t next_stop(std::string_view text, size_t i) {
  const char* const data = text.data();
  const size_t size = text.size();
  if constexpr (std::endian::native == std::endian::little) {
    using Lanes = uint8_t __attribute__((vector_size(16)));
    for (; i + 16 <= size; i += 16) {
      Lanes w;
      std::memcpy(&w, data + i, 16);
      const auto hits = (w == '<') | (w == '\r') | (w == '$') | (w == '\n');
      uint64_t half[2];
      std::memcpy(half, &hits, 16);
      if (half[0] != 0) return i + static_cast<size_t>(std::countr_zero(half[0])) / 8;
      if (half[1] != 0) return i + 8 + static_cast<size_t>(std::countr_zero(half[1])) / 8;
    }
  }
  while (i < size && !kStop[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// A line of a lookup form: not empty, no backquote in front, no white space
// at either end. One with non-white ASCII bytes at both ends needs no
// trimming check.
bool line_ok(std::string_view line) {
  if (line.empty() || line.front() == '`') return false;
  using core::utf8::is_solid_ascii;
  return (is_solid_ascii(line.front()) && is_solid_ascii(line.back())) || trim_white_space(line).size() == line.size();
}

}  // namespace

bool is_lookup_form(std::string_view text) {
  // One pass over the bytes, stopping only at the few that matter; the edges
  // of a line are looked at when it ends. A short line of one is the common case.
  if (text.empty()) return true;
  const size_t size = text.size();
  size_t start = 0;
  for (size_t i = next_stop(text, 0); i < size; i = next_stop(text, i + 1)) {
    const char c = text[i];
    if (c == '<' || c == '\r') return false;
    if (c == '$') {
      if (i + 1 < size && text[i + 1] == '{') return false;
      continue;
    }
    if (!line_ok(text.substr(start, i - start))) return false;
    start = i + 1;
  }
  return line_ok(text.substr(start));
}

VEXLON_HOT_PATH bool is_plain_line(std::string_view text) {
  // One line with none of the bytes that matter: in its lookup form when its
  // ends are, and no speaker form applies to it unless it opens with a
  // bracket (the name-line form needs a second line).
  return next_stop(text, 0) == text.size() && line_ok(text) && !text.starts_with("【") && !text.starts_with('[');
}

std::string_view lookup_form(std::string_view text, std::string& storage) {
  if (is_lookup_form(text)) return text;
  storage = normalize_source(text);
  return storage;
}

std::string join_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view part : split_lines(text)) {
    part = trim_white_space(part);
    if (part.empty()) continue;
    if (!out.empty() && !(last_code(out) >= 0x2E80 && first_code(part) >= 0x2E80)) out += ' ';
    out += part;
  }
  return out;
}

SpeakerSplit split_speaker(std::string_view text) {
  std::string storage;
  const SpeakerSplitView split = split_speaker_of_form(lookup_form(text, storage));
  if (split.line.empty()) return {};
  return {split.speaker ? std::optional<std::string>(*split.speaker) : std::nullopt, std::string(split.line)};
}

SpeakerSplitView split_speaker_of_form(std::string_view v) {
  if (v.empty()) return {};
  // 【name】line
  if (v.starts_with("【")) {
    const size_t close = v.find("】", 3);
    if (close != std::string_view::npos) {
      const std::string_view speaker = trim_white_space(v.substr(3, close - 3));
      const std::string_view line = trim_white_space(v.substr(close + 3));
      if (!speaker.empty() && char_count(speaker) <= kMaxBracketSpeakerChars && !line.empty())
        return {speaker, line};
    }
  } else if (v.starts_with("[")) {
    // [name] followed by a line feed or an opening quotation mark.
    const size_t close = v.find(']', 1);
    if (close != std::string_view::npos) {
      const std::string_view speaker = trim_white_space(v.substr(1, close - 1));
      const std::string_view rest = v.substr(close + 1);
      if (rest.starts_with("\n") || rest.starts_with("「") || rest.starts_with("『")) {
        const std::string_view line = trim_white_space(rest);
        if (!speaker.empty() && char_count(speaker) <= kMaxBracketSpeakerChars && !line.empty())
          return {speaker, line};
      }
    }
  }
  // name, line feed, 「line」
  const size_t lf = v.find('\n');
  if (lf == std::string_view::npos) return {std::nullopt, v};
  const std::string_view first = trim_white_space(v.substr(0, lf));
  const std::string_view rest = trim_white_space(v.substr(lf + 1));
  if (!first.empty() && char_count(first) <= kMaxNameLineSpeakerChars &&
      !contains_any(first, {"「", "」", "『", "』", "、", "。", "！", "？"}) &&
      (rest.starts_with("「") || rest.starts_with("『")))
    return {first, rest};
  return {std::nullopt, v};
}

}  // namespace translation
