// Message text markup into runs, and runs into a layout of glyph images.
#include "parts/message_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/log.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "parts/text_settings.h"

namespace parts {

namespace {

using gfx::font::TextStyle;

// Compares the bit patterns, so a NaN setting equals itself and a request holding one can still
// match, while 0.0 and -0.0 count as different.
bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_color(gfx::font::Color a, gfx::font::Color b) { return a.packed() == b.packed(); }

}  // namespace

bool same_style_bits(const TextStyle& a, const TextStyle& b) {
  return a.face == b.face && same_float(a.size, b.size) && same_float(a.bold_width, b.bold_width) &&
         a.weight == b.weight && same_float(a.edge_left, b.edge_left) && same_float(a.edge_up, b.edge_up) &&
         same_float(a.edge_right, b.edge_right) && same_float(a.edge_down, b.edge_down) &&
         same_color(a.color, b.color) && same_color(a.edge_color, b.edge_color) && same_float(a.scale_x, b.scale_x) &&
         same_float(a.space_scale_x, b.space_scale_x) && same_float(a.font_spacing, b.font_spacing) &&
         a.sr_fallback == b.sr_fallback;
}

// Field by field equality of two requests. The presence of a ruby style is compared first, so the
// next line dereferences both optionals only when both are set.
bool same_request(const MessageLayoutRequest& a, const MessageLayoutRequest& b) {
  if (a.ruby_style.has_value() != b.ruby_style.has_value()) return false;
  if (a.ruby_style && !same_style_bits(*a.ruby_style, *b.ruby_style)) return false;
  return a.wrap == b.wrap && a.wrap_width == b.wrap_width && same_style_bits(a.main_style, b.main_style) &&
         a.text.view() == b.text.view() && a.letter_spacing == b.letter_spacing && a.line_spacing == b.line_spacing &&
         a.ms_per_char == b.ms_per_char && a.alignment == b.alignment && a.text_origin_mode == b.text_origin_mode &&
         a.ruby_char_space == b.ruby_char_space && a.ruby_line_space == b.ruby_line_space;
}

namespace message_windows {

namespace {

using core::TextEncoding;

// The byte length of the character at `i`: a lead byte with another byte
// after it takes two in the double-byte encodings; UTF-8 by its lead byte,
// never past the end.
std::size_t char_length(std::span<const uint8_t> s, std::size_t i, TextEncoding enc) {
  // The encoding goes through clamp before the switch, and a single-byte one leaves it by `break`
  // to the return of 1.
  enc = core::encoding::clamp(static_cast<uint8_t>(enc));
  const uint8_t b = s[i];
  const std::size_t left = s.size() - i;
  switch (enc) {
    case TextEncoding::Gbk:
    case TextEncoding::Cp949: return (b >= 0x81 && b <= 0xFE && left >= 2) ? 2 : 1;
    // Bytes 0xA0 to 0xDF are single-byte characters in Shift-JIS, hence the gap between the two
    // lead ranges.
    case TextEncoding::ShiftJis: return (((b >= 0x80 && b <= 0x9F) || b >= 0xE0) && left >= 2) ? 2 : 1;
    case TextEncoding::Utf8: {
      // Only the size of the first byte is looked at, so a stray continuation byte such as 0x85
      // counts as the start of two bytes. Continuation bytes are not validated.
      const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      return std::min(n, left);
    }
    case TextEncoding::Cp1251: break;
  }
  return 1;
}

// The double-byte encodings' lead bytes, for stepping over trail bytes
// while a tag's end is searched.
bool double_byte_lead(uint8_t b, TextEncoding enc) {
  enc = core::encoding::clamp(static_cast<uint8_t>(enc));
  // UTF-8 needs no stepping: the bytes of its multi-byte characters are all 0x80 or above and
  // cannot be mistaken for '}' or a quote. In Shift-JIS and GBK a trail byte can be 0x7D, which is
  // '}'.
  return enc != TextEncoding::Utf8 && enc != TextEncoding::Cp1251 && core::encoding::is_lead_byte(b, enc);
}

// GBK code points outside the characters a game's font can show: the user
// areas AAA1..AFFE and F8A1..FEFE, and the pair F6 F6.
bool dropped_gbk_pair(uint8_t lead, uint8_t trail) {
  if (lead == 0xF6 && trail == 0xF6) return true;
  const bool user_lead = (lead >= 0xAA && lead <= 0xAF) || (lead >= 0xF8 && lead <= 0xFE);
  return user_lead && trail >= 0xA1 && trail <= 0xFE;
}

// One stretch of the scanned text, still in the game encoding. A Tag holds the bytes between "${"
// and "}" without those marks, and a LineBreak holds none.
struct Token {
  enum Kind { Text, LineBreak, Tag } kind = Text;
  std::vector<uint8_t> bytes;
};

// Splits the text into tokens in one forward pass. Plain characters gather in `buffer`, which is
// flushed before each tag or line break so that tokens keep the order of the text; dropped
// characters do not split a Text token.
std::vector<Token> tokenize(std::span<const uint8_t> s, TextEncoding enc) {
  std::vector<Token> tokens;
  std::vector<uint8_t> buffer;
  const auto flush = [&] {
    if (!buffer.empty()) tokens.push_back({Token::Text, std::move(buffer)});
    // A moved-from vector has an unspecified content, so it is cleared before characters are
    // gathered again.
    buffer.clear();
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = s[i];
    // At least one byte must follow "${", so a text that ends in "${" shows these two characters.
    if (b == '$' && i + 2 < s.size() && s[i + 1] == '{') {
      // A '}' between double quotes belongs to the tag: ${ruby text="a}b"} closes at the second
      // brace, not the first.
      bool quoted = false;
      std::size_t j = i + 2;
      std::optional<std::size_t> close;
      while (j < s.size()) {
        const uint8_t c = s[j];
        if (c == '"') {
          quoted = !quoted;
        } else if (c == '}' && !quoted) {
          close = j;
          break;
        } else if (double_byte_lead(c, enc) && j + 1 < s.size()) {
          // The trail byte is skipped with its lead, so it is tested neither as a quote nor as a
          // closing brace.
          j += 2;
          continue;
        }
        ++j;
      }
      // Without a closing brace control falls through to the plain path: '$' is kept as an
      // ordinary character and scanning goes on at '{'.
      if (close) {
        flush();
        tokens.push_back({Token::Tag, std::vector<uint8_t>(s.begin() + i + 2, s.begin() + *close)});
        i = *close + 1;
        continue;
      }
    }
    if (b == 0x0A) {
      flush();
      tokens.push_back({Token::LineBreak, {}});
      ++i;
      continue;
    }
    const std::size_t len = char_length(s, i, enc);
    // Control characters other than 0x0A vanish here, so a CR LF pair gives one line break and a
    // tab shows nothing.
    const bool control = len == 1 && b < 0x20;
    const bool dropped = enc == TextEncoding::Gbk && len == 2 && dropped_gbk_pair(b, s[i + 1]);
    if (!control && !dropped) buffer.insert(buffer.end(), s.begin() + i, s.begin() + i + len);
    i += len;
  }
  flush();
  return tokens;
}

// Cuts at each separator and keeps empty pieces: "a  b" cut at spaces gives "a", "" and "b", and
// an empty string gives one empty piece. The pieces are views into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Saturates instead of overflowing, since sizes and edges can come from tag values of any
// magnitude.
int32_t ceil_i32(double v) { return core::saturating_i32(std::ceil(v)); }

// The largest of the four edges; a NaN edge is passed over.
float largest_edge(const TextStyle& s) {
  float best = -std::numeric_limits<float>::infinity();
  for (float e : {s.edge_left, s.edge_up, s.edge_right, s.edge_down})
    if (!std::isnan(e) && e > best) best = e;
  // Still minus infinity when no edge could be compared, for example when all four are NaN; that
  // counts as no edge. Negative edges are returned as they are, and the callers bound them.
  return std::isinf(best) && best < 0 ? 0.0f : best;
}

// Room left on each side of an image for edge and bold strokes. With a largest edge of 2 and a
// bold width of 1 it is 2 + 1 + 2 = 5; it is at least 2 even for negative widths. The sum is made
// in 64 bits because each rounded term may already be at the 32-bit limit.
int32_t image_margin(const TextStyle& s, bool with_bold) {
  const int64_t m = int64_t{ceil_i32(largest_edge(s))} + (with_bold ? ceil_i32(s.bold_width) : 0) + 2;
  return static_cast<int32_t>(std::clamp<int64_t>(m, 2, std::numeric_limits<int32_t>::max()));
}

// The size in pixels the text scale gives, bounded by the font layer's
// largest size: the metrics and images follow the glyphs actually drawn.
int32_t scaled_size(const gfx::font::FontManager& fonts, const TextStyle& s) {
  return ceil_i32(gfx::font::effective_size(fonts, s.size));
}

}  // namespace

std::vector<std::vector<uint8_t>> cut_characters(std::span<const uint8_t> bytes, TextEncoding encoding) {
  std::vector<std::vector<uint8_t>> out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = char_length(bytes, i, encoding);
    out.emplace_back(bytes.begin() + i, bytes.begin() + i + n);
    i += n;
  }
  return out;
}

// Reads an optional sign and the digits after it, ignoring whatever follows: "12px" gives 12, "-"
// and "px" give nothing. Values outside the 32-bit range also give nothing, so the caller keeps
// its present setting or falls back to its own default.
std::optional<int32_t> parse_int_prefix(std::string_view s) {
  s = core::utf8::trim_white_space(s);
  if (s.empty()) return std::nullopt;
  std::size_t n = 0;
  if (s[0] == '+' || s[0] == '-') n = 1;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  const std::size_t digits_from = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (n == digits_from) return std::nullopt;
  int64_t v = 0;
  for (std::size_t i = digits_from; i < n; ++i) {
    v = v * 10 + (s[i] - '0');
    // One more than the largest int32 is let through here, since -2147483648 is valid; the check
    // after the sign is applied rejects the positive case. Stopping early also keeps `v` from
    // overflowing on long digit strings.
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (s[0] == '-') v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Like parse_int_prefix, but with at most one decimal point: "1.5x" gives 1.5, while "." and
// "1.2.3" give nothing. Exponents are not read, so "1e3" gives 1.
std::optional<float> parse_float_prefix(std::string_view s) {
  s = core::utf8::trim_white_space(s);
  if (s.empty()) return std::nullopt;
  const bool sign = s[0] == '+' || s[0] == '-';
  std::size_t n = sign ? 1 : 0;
  int points = 0, digits = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) {
    (s[n] == '.' ? points : digits)++;
    ++n;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // The sign is cut off first because std::from_chars does not accept a leading '+'; a minus is
  // applied to the result instead.
  const std::string_view body = s.substr(sign ? 1 : 0, n - (sign ? 1 : 0));
  float v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    v = std::numeric_limits<float>::infinity();
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return s[0] == '-' ? -v : v;
}

// Applies the key=value pieces of a decoded tag to `style`, for both font and ruby tags. A piece
// without exactly one '=' is skipped, which also passes over the tag's name, and unknown keys are
// ignored. Values must stand without quotes to be parsed.
void apply_font_attributes(TextStyle& style, std::string_view tag) {
  for (std::string_view piece : split(tag, " ")) {
    if (std::count(piece.begin(), piece.end(), '=') != 1) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
    if (key == "type") {
      if (auto v = parse_int_prefix(value)) style.face = static_cast<uint32_t>(std::max(*v, 0));
    } else if (key == "size") {
      // Sizes below 2, zero and negative ones included, become 1.
      if (auto v = parse_int_prefix(value)) style.size = *v < 2 ? 1.0f : static_cast<float>(*v);
    } else if (key == "bold") {
      if (auto v = parse_float_prefix(value)) {
        style.bold_width = *v;
        // The weight is derived from the bold width, so both have to change together.
        style.weight = weight_of_bold_width(*v);
      }
    } else if (key == "edge") {
      if (auto v = parse_float_prefix(value)) style.edge_left = style.edge_up = style.edge_right = style.edge_down = *v;
    } else if (key == "r" || key == "g" || key == "b" || key == "er" || key == "eg" || key == "eb") {
      const auto v = parse_int_prefix(value);
      if (!v) continue;
      // Two-letter keys go to the edge colour and one-letter keys to the text colour; the last
      // letter picks the channel. "eg=300" sets the edge's green to 255.
      gfx::font::Color& c = key.size() == 2 ? style.edge_color : style.color;
      const char channel = key.back();
      (channel == 'r' ? c.r : channel == 'g' ? c.g : c.b) = clamp_byte(*v);
    }
  }
  // Both colours become opaque after any font or ruby tag, even one that names no colour.
  style.color.a = 255;
  style.edge_color.a = 255;
}

// Appends a run and settles a pending line break first. The pending break is left out when there
// is nothing before it, when the last run is already a break, or when the new run is one, so a
// change of column adds no blank line. The flag is cleared in each of these cases.
void push_run(int32_t letter_spacing, std::vector<MessageRun>& runs, bool& pending_line_break, bool line_break,
              std::span<const uint8_t> bytes, const TextStyle& style, int32_t ms_per_char, int32_t alignment,
              std::optional<MessageRuby> ruby, TextEncoding encoding) {
  if (pending_line_break && !runs.empty() && !runs.back().line_break && !line_break) {
    MessageRun brk;
    brk.style = style;
    brk.letter_spacing = letter_spacing;
    brk.alignment = alignment;
    brk.line_break = true;
    runs.push_back(std::move(brk));
  }
  pending_line_break = false;
  MessageRun run;
  if (!line_break) run.characters = cut_characters(bytes, encoding);
  run.style = style;
  run.ruby = std::move(ruby);
  run.letter_spacing = letter_spacing;
  run.ms_per_char = ms_per_char;
  run.alignment = alignment;
  run.line_break = line_break;
  runs.push_back(std::move(run));
}

// Walks the tokens while holding the current style, timing and alignment, and stamps these on each
// run as it is pushed. Text between ruby and /ruby is collected and becomes a single run when the
// ruby closes.
std::vector<MessageRun> make_runs(const MessageLayoutRequest& request, TextEncoding encoding) {
  std::vector<MessageRun> runs;
  TextStyle style = request.main_style;
  // Opening tags save the value in force here and closing tags take it back, so tags nest. The
  // three kinds have separate stacks and need not close in the order they opened; a closing tag
  // with nothing saved does nothing.
  std::vector<TextStyle> styles;
  // One ruby style serves the whole text: attributes set by one ruby tag stay in force for the
  // later ones. Without a ruby style in the request it starts as the main style at size 10.
  TextStyle ruby_style = request.ruby_style.value_or(request.main_style);
  if (!request.ruby_style) ruby_style.size = 10.0f;
  int32_t ms = request.ms_per_char;
  std::vector<int32_t> timings;
  int32_t alignment = request.alignment;
  std::vector<int32_t> alignments;
  bool pending = false;
  struct OpenRuby {
    core::VexlonString text;
    std::vector<uint8_t> base;
  };
  std::optional<OpenRuby> open;
  const int32_t ls = request.letter_spacing;
  // Alignments run from 1 to 9 in rows of three, so 0, 1 and 2 stand for left, centre and right.
  const auto column = [](int32_t a) { return (a - 1) % 3; };

  for (Token& token : tokenize(request.text.bytes(), encoding)) {
    if (token.kind == Token::Text) {
      if (open)
        open->base.insert(open->base.end(), token.bytes.begin(), token.bytes.end());
      else
        push_run(ls, runs, pending, false, token.bytes, style, ms, alignment, std::nullopt, encoding);
      continue;
    }
    if (token.kind == Token::LineBreak) {
      // A ruby's base text stays on one line, so breaks inside it are ignored.
      if (open) continue;
      // The real break already starts a new line, so a break owed by a column change is dropped.
      pending = false;
      MessageRun brk;
      brk.style = style;
      brk.letter_spacing = ls;
      brk.ms_per_char = ms;
      brk.alignment = alignment;
      brk.line_break = true;
      runs.push_back(std::move(brk));
      continue;
    }
    // Decoded once so that tag names and the alignment names below compare as UTF-8 whatever the
    // game encoding is. `name` and the pieces taken later are views into this string.
    const std::string text = core::encoding::decode(token.bytes, encoding);
    const std::string_view name = std::string_view(text).substr(0, text.find(' '));
    if (name == "font") {
      styles.push_back(style);
      apply_font_attributes(style, text);
    } else if (name == "/font") {
      if (!styles.empty()) {
        style = styles.back();
        styles.pop_back();
      }
    } else if (name == "time") {
      timings.push_back(ms);
      const auto pieces = split(text, " @");
      // "time 50" has two pieces and gives 50 ms per character; a tag with any other number of
      // pieces, or with a value that does not parse, gives 0.
      ms = pieces.size() == 2 ? parse_int_prefix(pieces[1]).value_or(0) : 0;
    } else if (name == "/time") {
      if (!timings.empty()) {
        ms = timings.back();
        timings.pop_back();
      }
    } else if (name == "pos") {
      alignments.push_back(alignment);
      const std::size_t space = text.find(' ');
      const std::string_view arg = space == std::string::npos
                                       ? std::string_view{}
                                       : core::utf8::trim_white_space(std::string_view(text).substr(space + 1));
      static constexpr std::string_view kNames[9] = {"左上", "中上", "右上", "左中", "中中",
                                                     "右中", "左下", "中下", "右下"};
      // A missing or unknown name means 7, bottom left.
      int32_t value = 7;
      for (int32_t k = 0; k < 9; ++k)
        if (arg == kNames[k]) value = k + 1;
      // Layout shifts a run sideways by the spare width of its line, so runs of different columns
      // must not share a line. Going from 7 to 9 changes column 0 to 2 and asks for a break; going
      // from 7 to 1 stays in column 0 and changes only the vertical placement.
      if (column(value) != column(alignment)) pending = true;
      alignment = value;
    } else if (name == "/pos") {
      if (!alignments.empty()) {
        const int32_t value = alignments.back();
        alignments.pop_back();
        if (column(value) != column(alignment)) pending = true;
        alignment = value;
      }
    } else if (name == "ruby") {
      std::string_view ruby_text;
      for (std::string_view piece : split(text, " ")) {
        if (piece.size() >= 5 && piece.starts_with("text=")) {
          ruby_text = piece.substr(5);
          if (ruby_text.size() > 1 && ruby_text.front() == '"' && ruby_text.back() == '"')
            ruby_text = ruby_text.substr(1, ruby_text.size() - 2);
          break;
        }
      }
      apply_font_attributes(ruby_style, text);
      open = OpenRuby{core::VexlonString::from_str_in(ruby_text, encoding), {}};
    } else if (name == "/ruby") {
      if (open) {
        MessageRuby ruby{open->text, ruby_style};
        std::vector<uint8_t> base = std::move(open->base);
        open.reset();
        // The base takes the style, timing and alignment in force at the closing tag.
        push_run(ls, runs, pending, false, base, style, ms, alignment, std::move(ruby), encoding);
      }
    } else {
      // Rebuilt from the raw bytes, not the decoded text, because push_run cuts characters by the
      // game encoding.
      std::vector<uint8_t> shown{'$', '{'};
      shown.insert(shown.end(), token.bytes.begin(), token.bytes.end());
      shown.push_back('}');
      push_run(ls, runs, pending, false, shown, style, ms, alignment, std::nullopt, encoding);
    }
  }
  return runs;
}

// The larger of edge and bold counts, not their sum, and neither pads by more than the size
// itself. A scaled size of 25 with an edge of 2 and a bold width of 1 gives 26 + 2 * 2 = 30.
int32_t style_height(const gfx::font::FontManager& fonts, const TextStyle& style) {
  const int32_t h = scaled_size(fonts, style);
  const int32_t e = ceil_i32(largest_edge(style));
  const int32_t b = ceil_i32(style.bold_width);
  // A negative edge or bold width pads nothing.
  const int32_t pad = std::max({std::min(e, h), std::min(b, h), 0});
  return h + (h % 2) + 2 * pad;
}

namespace {

// Letter spacing lies between characters only: three characters of 10 with a spacing of 2 make 34.
// No spacing is added between one run and the next.
float run_width(const std::vector<float>& widths, int32_t letter_spacing) {
  float sum = 0;
  for (float w : widths) sum += w;
  if (widths.size() >= 2) sum += static_cast<float>(widths.size() - 1) * static_cast<float>(letter_spacing);
  return sum;
}

std::vector<float> char_widths(const gfx::font::FontManager& fonts, const MessageRun& run) {
  std::vector<float> w;
  w.reserve(run.characters.size());
  for (const auto& c : run.characters) w.push_back(gfx::font::measure_text(fonts, run.style, c));
  return w;
}

// A break that wrapping inserts takes the run's style, so it does not bring another font's height
// into the line it ends. Its ms_per_char stays 0.
MessageRun line_break_like(const MessageRun& run) {
  MessageRun brk;
  brk.style = run.style;
  brk.letter_spacing = run.letter_spacing;
  brk.alignment = run.alignment;
  brk.line_break = true;
  return brk;
}

// The characters that wrapping tries to keep together: single-byte ASCII letters, digits and the
// apostrophe.
bool word_char(const std::vector<uint8_t>& c) {
  if (c.size() != 1) return false;
  const uint8_t b = c[0];
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '\'';
}

// Breaks runs so that each line fits `wrap` pixels where possible. `x` is the width used on the
// current line and carries over from run to run, and existing breaks reset it. The runs are
// consumed: pieces and breaks are copied from a run before it is moved from or left behind.
std::vector<MessageRun> wrap_runs(std::vector<MessageRun> runs, const gfx::font::FontManager& fonts, int32_t wrap) {
  std::vector<MessageRun> out;
  float x = 0;
  const float limit = static_cast<float>(wrap);
  for (MessageRun& run : runs) {
    if (run.line_break) {
      out.push_back(std::move(run));
      x = 0;
      continue;
    }
    const std::vector<float> widths = char_widths(fonts, run);
    // A run with ruby is never split, since its ruby text is centred over the whole base; it moves
    // to a new line as one piece and may still be wider than the limit.
    if (run.ruby || run.characters.empty()) {
      const float w = run_width(widths, run.letter_spacing);
      if (x > 0 && x + w > limit) {
        out.push_back(line_break_like(run));
        x = 0;
      }
      out.push_back(std::move(run));
      x += w;
      continue;
    }
    const std::size_t count = run.characters.size();
    const float ls = static_cast<float>(run.letter_spacing);
    const auto piece = [&](std::size_t from, std::size_t to) {
      MessageRun p;
      p.characters.assign(run.characters.begin() + from, run.characters.begin() + to);
      p.style = run.style;
      p.letter_spacing = run.letter_spacing;
      p.ms_per_char = run.ms_per_char;
      p.alignment = run.alignment;
      out.push_back(std::move(p));
    };
    std::size_t p = 0;
    while (p < count) {
      std::optional<std::size_t> stop;
      for (std::size_t i = p; i < count; ++i) {
        const float sp = i > p ? ls : 0.0f;
        // The x > 0 test lets a character wider than the limit stand at the start of a line.
        // Without it the loop would add breaks forever without advancing.
        if (x > 0 && x + sp + widths[i] > limit) {
          stop = i;
          break;
        }
        x += sp + widths[i];
      }
      if (!stop) {
        piece(p, count);
        break;
      }
      std::size_t at = *stop;
      if (word_char(run.characters[at])) {
        // Looks back for the last space in this piece and breaks after it. With a limit of 80 and
        // 10 pixels per character, "hello world" overflows at the 'r', goes back to the space and
        // yields "hello " and "world". If there is no space, the word is cut where it overflowed.
        for (std::size_t j = at; j-- > p;) {
          if (run.characters[j].size() == 1 && run.characters[j][0] == ' ') {
            at = j + 1;
            break;
          }
        }
      }
      // Nothing precedes the break when the very first character overflows a line begun by earlier
      // runs.
      if (at > p) piece(p, at);
      out.push_back(line_break_like(run));
      x = 0;
      p = at;
    }
  }
  return out;
}

// Hands out glyph images against the run's image budget (through the
// fonts), or the layout's own cap on pixels when the fonts keep no budget,
// drawing each with `draw` before it is counted. Past the cap glyphs get no
// image and the layout warns once; the first image the run's budget refuses
// gives its warning, and the glyphs after it go without images too rather
// than warn one by one.
struct GlyphImages {
  const gfx::font::FontManager& fonts;
  // With a budget in the fonts this limit is practically absent and reserve_text_picture alone
  // decides.
  int64_t left = fonts.image_budget ? std::numeric_limits<int64_t>::max() : kMaxLayoutImagePixels;
  bool warned = false;
  bool refused = false;

  template <typename Draw>
  gfx::Texture make(int64_t w, int64_t h, Draw draw) {
    w = std::max<int64_t>(w, 1);
    h = std::max<int64_t>(h, 1);
    // The size is tested first, so the product is formed only for sizes that passed. A rejected
    // image leaves `left` as it was, and a smaller one may still fit later; a refusal by the
    // budget, in contrast, holds for the rest of the layout.
    if (!core::image_size_ok(w, h) || w * h > left) {
      if (!warned)
        core::logging::warn("message text: glyph images past {} pixels are left out ({} x {} asked)",
                            kMaxLayoutImagePixels, w, h);
      warned = true;
      return gfx::Texture{};
    }
    std::optional<core::ImageBudget::Lease> lease;
    if (refused || !gfx::font::reserve_text_picture(fonts, w, h, lease)) {
      refused = true;
      return gfx::Texture{};
    }
    left -= w * h;
    gfx::Texture t = gfx::texture::new_filled(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
    draw(t);
    if (lease) gfx::texture::count_in_budget(t, std::move(*lease));
    return t;
  }
};

}  // namespace

// Wraps if asked, measures every run, groups runs into lines, sizes the whole, then places each
// glyph and ruby. Measuring has to follow wrapping, because `metrics` and `runs` share their
// indexes from here on.
MessageLayout layout_runs(std::vector<MessageRun> runs, const MessageLayoutRequest& request,
                          gfx::font::FontManager& fonts) {
  if (request.wrap == 1 && request.wrap_width >= 1) runs = wrap_runs(std::move(runs), fonts, request.wrap_width);

  struct Metrics {
    std::vector<float> widths;
    float width = 0;
    int32_t height = 0;
  };
  std::vector<Metrics> metrics;
  metrics.reserve(runs.size());
  for (const MessageRun& run : runs) {
    Metrics m;
    m.widths = char_widths(fonts, run);
    m.width = run_width(m.widths, run.letter_spacing);
    m.height = style_height(fonts, run.style);
    metrics.push_back(std::move(m));
  }

  struct Line {
    std::size_t first = 0, count = 0;
    float width = 0;
    int32_t height = 0;
  };
  std::vector<Line> lines;
  Line current;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (current.count == 0) current.first = i;
    ++current.count;
    current.width += metrics[i].width;
    current.height = std::max(current.height, metrics[i].height);
    // A break belongs to the line it ends, so its style gives a blank line its height.
    if (runs[i].line_break) {
      lines.push_back(current);
      current = Line{};
      current.first = i + 1;
    }
  }
  // Pushed even when empty: text ending in a break gets a last blank line, and empty text gets one
  // line. Such a line has no run to measure and takes the main style's height below. `lines` is
  // thus never empty, which the size() - 1 below relies on.
  lines.push_back(current);
  const int32_t main_height = style_height(fonts, request.main_style);
  float widest = 0;
  int64_t text_height = 0;
  for (Line& l : lines) {
    if (l.height <= 0) l.height = main_height;
    widest = std::max(widest, l.width);
    text_height += l.height;
  }
  // Spacing counts between lines only: three lines of 30 with a spacing of 4 make 98.
  text_height += int64_t{request.line_spacing} * static_cast<int64_t>(lines.size() - 1);
  int32_t ruby_height = 0;
  for (const MessageRun& run : runs)
    if (run.ruby) ruby_height = std::max(ruby_height, style_height(fonts, run.ruby->style));

  MessageLayout out;
  out.request = request;
  out.text_width = ceil_i32(widest);
  out.text_height = core::saturating_i32(static_cast<double>(text_height));
  out.margin = image_margin(request.main_style, true);
  // Room for the tallest ruby is added once, above the first line. Rubies on later lines reach up
  // into the line spacing and the line before.
  out.text_top = core::saturating_i32(static_cast<double>(ruby_height) + out.margin);
  out.texture_width = core::saturating_i32(static_cast<double>(std::max(out.text_width, 1)) + 2.0 * out.margin);
  out.texture_height =
      core::saturating_i32(static_cast<double>(std::max(out.text_height, 1)) + out.margin + out.text_top);

  GlyphImages images{fonts};
  const float scale = std::isnan(fonts.text_scale) ? 1.0f : fonts.text_scale;
  int64_t t = 0;
  int64_t yl = 0;
  for (const Line& line : lines) {
    float x0 = 0;
    for (std::size_t r = line.first; r < line.first + line.count; ++r) {
      const MessageRun& run = runs[r];
      const Metrics& m = metrics[r];
      const int32_t alignment = run.alignment >= 1 && run.alignment <= 9 ? run.alignment : 7;
      const int32_t column = (alignment - 1) % 3, row = (alignment - 1) / 3;
      // Lines are aligned against the widest line, not against the wrap width.
      const float spare = static_cast<float>(out.text_width) - line.width;
      const float xo = column == 2 ? spare : column == 1 ? std::trunc(spare * 0.5f) : 0.0f;
      // Places a run lower than its line at the top, middle or bottom: a run of 30 in a line of 40
      // moves down by 0, 5 or 10.
      const int32_t yo = row == 2 ? line.height - m.height : row == 1 ? (line.height - m.height) / 2 : 0;

      MessageSegment seg;
      seg.start = core::saturating_i32(static_cast<double>(t));
      // Segments follow each other in time. Three characters at 50 ms starting at 100 end at 250;
      // breaks and empty runs take no time.
      if (!run.characters.empty() && !run.line_break)
        t += int64_t{run.ms_per_char} * static_cast<int64_t>(run.characters.size());
      seg.end = core::saturating_i32(static_cast<double>(t));
      seg.ms_per_char = run.line_break ? 0 : run.ms_per_char;
      seg.first_glyph = static_cast<uint32_t>(out.glyphs.size());
      // Holds because the loop below adds one glyph per character, even when its image was left
      // out.
      seg.glyph_count = static_cast<uint32_t>(run.characters.size());

      const int32_t im = image_margin(run.style, true);
      const int32_t h = scaled_size(fonts, run.style);
      const int32_t big_h = m.height;
      const int64_t line_y = int64_t{out.text_top} + yl + yo;
      float pen = xo + x0;
      for (std::size_t i = 0; i < run.characters.size(); ++i) {
        const std::vector<uint8_t>& c = run.characters[i];
        const float w = m.widths[i];
        MessageGlyph g;
        // The half size of extra width leaves room for strokes that reach past the character's
        // advance.
        g.image = images.make(int64_t{ceil_i32(w)} + h / 2 + 2 * int64_t{im}, int64_t{big_h} + 2 * int64_t{im},
                              [&](gfx::Texture& t) {
                                gfx::font::draw_text_advance(fonts, t, im, c, run.style, static_cast<float>(im), 0);
                              });
        // The glyph's text ends at a zero byte, which can occur as the second byte of a
        // double-byte character.
        const auto nul = std::find(c.begin(), c.end(), uint8_t{0});
        g.text = core::encoding::decode(std::span<const uint8_t>(c.data(), static_cast<std::size_t>(nul - c.begin())),
                                        fonts.encoding);
        // The character is drawn `im` pixels into its image, so the image starts that much
        // earlier. With pen 12.4 and both margins 5, image_x is 12 while box_x keeps the fraction
        // at 17.4. A run with a larger edge than the main style can give a negative position.
        g.image_x = core::saturating_i32(std::floor(static_cast<double>(pen)) + out.margin - im);
        g.image_y = core::saturating_i32(static_cast<double>(line_y - im));
        g.box_x = pen + static_cast<float>(out.margin);
        g.box_y = static_cast<float>(line_y);
        g.box_width = std::max(w, 1.0f);
        g.box_height = static_cast<float>(std::max(big_h, 1));
        out.glyphs.push_back(std::move(g));
        pen += w + static_cast<float>(run.letter_spacing);
      }
      if (run.ruby && !run.characters.empty()) {
        TextStyle rs = run.ruby->style;
        rs.font_spacing = static_cast<float>(request.ruby_char_space);
        const float rw = gfx::font::text_width(fonts, rs, run.ruby->text.bytes());
        const int32_t rm = image_margin(rs, false);
        const int32_t rh = ceil_i32(std::max(scale * rs.size, 1.0f));
        const int32_t rbig = style_height(fonts, rs);
        gfx::Texture img = images.make(
            int64_t{ceil_i32(rw)} + rh + 2 * int64_t{rm}, int64_t{rbig} + 2 * int64_t{rm}, [&](gfx::Texture& t) {
              gfx::font::draw_text_advance(fonts, t, rm, run.ruby->text.bytes(), rs, static_cast<float>(rm), 0);
            });
        const float base_start = xo + x0;
        // The pen has moved one letter spacing past the last character, which is not part of the
        // base's width.
        const float base_width = pen - static_cast<float>(run.letter_spacing) - base_start;
        // Centres the ruby on its base: a ruby of 40 over a base of 60 starts 10 in, and over a
        // base of 20 it starts 10 before it.
        seg.ruby_x = core::saturating_i32(std::floor(static_cast<double>((base_width - rw) * 0.5f + base_start)) +
                                          out.margin - rm);
        seg.ruby_y = core::saturating_i32(static_cast<double>(line_y - rm - rbig - request.ruby_line_space));
        seg.ruby_image = std::move(img);
      }
      out.segments.push_back(std::move(seg));
      x0 += m.width;
    }
    yl += int64_t{line.height} + request.line_spacing;
  }
  return out;
}

MessageLayout layout_text(const MessageLayoutRequest& request, gfx::font::FontManager& fonts) {
  return layout_runs(make_runs(request, fonts.encoding), request, fonts);
}

}  // namespace message_windows
}  // namespace parts
