// Gpx2Plus's message: text with inline tags, appended piece by piece and laid
// out line by line into a surface in one call.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/log.h"
#include "core/numeric.h"
#include "core/try.h"
#include "gfx/font.h"
#include "hll/args.h"
#include "libs/graph/frame.h"
#include "libs/graph/gpx_functions.h"
#include "libs/graph/graph_lib.h"

namespace libs::graph_lib {

namespace {

using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
using Bytes = std::span<const uint8_t>;

bool starts_with(Bytes text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Layout positions are 64-bit and kept inside the 32-bit range, so sizes and
// gaps near 2^31 neither wrap nor overflow.
int64_t clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
int64_t ceil_to_i64(float v) { return clamp32(core::saturating_i64(std::ceil(static_cast<double>(v)))); }

// Returns the position just after the next '>'. Without one it returns size + 1, which differs
// from size, the answer for a tag that closes on the last byte. Callers rely on that difference or
// on the result ending their loop.
std::size_t skip_tag(Bytes text, std::size_t at) {
  const auto it = std::find(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), uint8_t{'>'});
  return it == text.end() ? text.size() + 1 : static_cast<std::size_t>(it - text.begin()) + 1;
}

}  // namespace

std::optional<std::pair<int32_t, std::size_t>> parse_tag_int(Bytes text) {
  std::size_t at = 0;
  bool negative = false;
  // The sign is consumed even if no digit follows, but the check after the loop then rejects the
  // whole number.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digits_from = at;
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int64_t d = text[at] - '0';
    // The test comes before the multiplication so that nothing overflows. Once the value has
    // saturated, every further digit leaves it there, yet all digits are still consumed and
    // counted.
    value = value > (INT64_MAX - d) / 10 ? INT64_MAX : value * 10 + d;
  }
  if (at == digits_from) return std::nullopt;
  // Wraps instead of clamping: 4294967297 gives 1, and a saturated value gives -1. Negating in
  // unsigned arithmetic avoids overflow for the smallest 32-bit number.
  const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(value));
  return std::pair{static_cast<int32_t>(negative ? 0u - low : low), at};
}

// For "<S24>" with the prefix "<S", the number takes 2 bytes, '>' is at index 4, and the answer is
// 24 with length 5. The '>' must directly follow the digits.
std::optional<std::pair<int32_t, std::size_t>> parse_size_tag(Bytes text, std::string_view prefix) {
  if (!starts_with(text, prefix)) return std::nullopt;
  const auto n = parse_tag_int(text.subspan(prefix.size()));
  if (!n) return std::nullopt;
  const std::size_t close = prefix.size() + n->second;
  if (close >= text.size() || text[close] != '>') return std::nullopt;
  return std::pair{n->first, close + 1};
}

// Needs exactly three numbers, with a comma after the first two and '>' after the third.
// "<C255,0,0>" gives 255, 0, 0 and length 10. Values are returned as read; the caller clamps them
// to a byte.
std::optional<ColorTag> parse_color_tag(Bytes text, std::string_view prefix) {
  if (!starts_with(text, prefix)) return std::nullopt;
  std::size_t at = prefix.size();
  int32_t values[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const auto n = parse_tag_int(text.subspan(at));
    if (!n) return std::nullopt;
    values[k] = n->first;
    at += n->second;
    if (at >= text.size() || text[at] != (k < 2 ? ',' : '>')) return std::nullopt;
    ++at;
  }
  return ColorTag{values[0], values[1], values[2], at};
}

// Looks ahead over one line, up to "<R>", a zero byte or the end, because the line's height must
// be known before its first run is placed. "<S24>A<S12>B<R>" gives 24.
int32_t line_max_font_size(int32_t size, Bytes text) {
  int32_t best = 0;
  int32_t current = size;
  std::size_t at = 0;
  while (at < text.size() && text[at] != 0) {
    if (text[at] != '<') {
      // A size counts only once text uses it: "<S40><S12>a" gives 12, not 40.
      best = std::max(best, current);
      while (at < text.size() && text[at] != '<' && text[at] != 0) ++at;
      continue;
    }
    const Bytes rest = text.subspan(at);
    if (starts_with(rest, "<R>")) break;
    // "<SPW" and "<SPH" tags are not mistaken for sizes here, since no digit follows the 'S'; they
    // fall through to skip_tag.
    if (const auto s = parse_size_tag(rest, "<S")) {
      current = s->first;
      at += s->second;
      continue;
    }
    at = skip_tag(text, at);
  }
  // A line without text takes the size in force at its end, so an empty line still has height.
  return best != 0 ? best : current;
}

namespace {

// Lays the message out into the texture from (x, y): runs of text drawn on
// the bottom of their line, tags changing face, size, colour, edge, spacing
// and lines as they come.
void draw_message(gfx::font::FontManager& fonts, gfx::Texture& target, Bytes msg, int32_t x, int32_t y) {
  // The style is built anew on each call, so nothing set by a tag carries over into the next
  // MsgDraw.
  gfx::font::TextStyle style;
  style.face = 0;
  style.size = 16.0f;
  style.weight = 400;
  // The colours' alpha plays no part in the drawing; text and edges are black
  // until a tag gives them a colour.
  style.color = {0, 0, 0, 255};
  style.edge_color = {0, 0, 0, 255};
  const float s = fonts.text_scale;
  if (msg.empty()) return;

  int64_t line_height = ceil_to_i64(static_cast<float>(line_max_font_size(16, msg)) * s);
  int64_t pen_x = x, line_top = y, line_gap = 0;
  float size = 16.0f;
  int32_t previous_size = 16, face = 0, previous_face = 0;
  std::size_t at = 0;
  while (at < msg.size() && msg[at] != 0) {
    if (msg[at] != '<') {
      std::size_t end = at;
      while (end < msg.size() && msg[end] != '<' && msg[end] != 0) ++end;
      const int64_t top = clamp32(line_top + line_height - ceil_to_i64(std::max(s * size, 1.0f)));
      const float advance = gfx::font::draw_text_advance(
          fonts, target, static_cast<int32_t>(top), msg.subspan(at, end - at), style, static_cast<float>(pen_x), 1);
      // The pen moves by whole pixels, so each run starts at an integer x.
      pen_x = clamp32(pen_x + gfx::font::round_i32(advance));
      at = end;
      continue;
    }
    const Bytes rest = msg.subspan(at);
    const std::size_t left = rest.size();
    if (const auto n = parse_size_tag(rest, "<F")) {
      // One level is remembered, not a stack: the closing tag returns to the face before the
      // latest "<F". Sizes work the same way, so after "<S24>" and "<S32>" every "</S>" gives 24.
      previous_face = face;
      // A negative face becomes 0 before the conversion to unsigned, which would otherwise turn it
      // into a huge index.
      face = std::max(n->first, 0);
      style.face = static_cast<uint32_t>(face);
      at += n->second;
    } else if (left >= 4 && starts_with(rest, "</F>")) {
      face = previous_face;
      style.face = static_cast<uint32_t>(face);
      at += 4;
    } else if (const auto n = parse_size_tag(rest, "<S")) {
      previous_size = core::saturating_i32(size);
      size = static_cast<float>(n->first);
      style.size = size;
      at += n->second;
    } else if (left >= 4 && starts_with(rest, "</S>")) {
      size = static_cast<float>(previous_size);
      style.size = size;
      at += 4;
    } else if (const auto c = parse_color_tag(rest, "<C")) {
      style.color = {static_cast<uint8_t>(std::clamp(c->r, 0, 255)), static_cast<uint8_t>(std::clamp(c->g, 0, 255)),
                     static_cast<uint8_t>(std::clamp(c->b, 0, 255)), 255};
      at += c->length;
    } else if (const auto c = parse_color_tag(rest, "<KC")) {
      // Changes the colour alone; the edge's width comes from "<K>" and "</K>".
      style.edge_color = {static_cast<uint8_t>(std::clamp(c->r, 0, 255)),
                          static_cast<uint8_t>(std::clamp(c->g, 0, 255)),
                          static_cast<uint8_t>(std::clamp(c->b, 0, 255)), 255};
      at += c->length;
    } else if (left >= 3 && starts_with(rest, "<K>")) {
      style.edge_right = style.edge_down = 2.0f;
      at += 3;
    } else if (left >= 4 && starts_with(rest, "</K>")) {
      style.edge_right = style.edge_down = 0.0f;
      at += 4;
    } else if (left >= 3 && starts_with(rest, "<R>")) {
      // Steps over the tag first, because line_max_font_size stops at "<R>" and would otherwise
      // measure nothing.
      at += 3;
      const int32_t m = line_max_font_size(core::saturating_i32(size), msg.subspan(at));
      // Uses the height of the line just finished, so it must run before `line_height` is
      // replaced. A top of 0, a height of 24 and a gap of 4 put the next line at 28.
      line_top = clamp32(line_top + line_height + line_gap);
      line_height = ceil_to_i64(static_cast<float>(m) * s);
      pen_x = x;
    } else if (const auto n = parse_size_tag(rest, "<SPW")) {
      style.font_spacing = static_cast<float>(n->first);
      at += n->second;
    } else if (const auto n = parse_size_tag(rest, "<SPH")) {
      // Takes effect at the next "<R>"; the current line does not move.
      line_gap = n->first;
      at += n->second;
    } else {
      // An unknown tag is skipped; one that never closes ends the drawing.
      const std::size_t next = skip_tag(msg, at);
      if (next > msg.size()) return;
      at = next;
    }
  }
}

}  // namespace

void add_gpx_messages(vm::HllLibrary& lib, const hll::StateHandle& state) {
  lib.add("MsgAddText", vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(need_at_least(args, 1));
            // `bytes` only points into this string, so it has to stay alive until the insert
            // below.
            const core::VexlonString text = *TRY(hll::hll_arg::to_string(args[0]));
            Bytes bytes = text.bytes();
            // Cuts the text at its first zero byte. The layout stops at a zero, so one stored in
            // the buffer would hide everything appended after it.
            bytes = bytes.first(
                static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin()));
            state->with([&](hll::HllState& s) {
              // The inner minimum keeps the unsigned subtraction from wrapping if the buffer is
              // ever over the limit. With 6 bytes of room, a 10-byte text adds its first 6.
              const std::size_t room = kMaxGpxMessageBytes - std::min(kMaxGpxMessageBytes, s.gpx_message.size());
              if (bytes.size() > room) {
                // Once per filling: the calls after it drop their text quietly.
                if (!s.gpx_message_dropped)
                  core::logging::warn("[HLL:Gpx2Plus] WARNING: message over {} bytes; {} bytes dropped",
                                      kMaxGpxMessageBytes, bytes.size() - room);
                bytes = bytes.first(room);
                s.gpx_message_dropped = true;
              }
              s.gpx_message.insert(s.gpx_message.end(), bytes.begin(), bytes.end());
            });
            return void_ret();
          }));
  lib.add("MsgClearText", vm::make_hll_function([state](vm::HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
            state->with([](hll::HllState& s) {
              s.gpx_message.clear();
              // Clearing starts a new filling, so the next overflow is reported again.
              s.gpx_message_dropped = false;
            });
            return void_ret();
          }));
  lib.add("MsgDraw", vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(need_at_least(args, 3));
            const int32_t n = TRY(hll::hll_arg::to_int(args[0]));
            const int32_t x = TRY(hll::hll_arg::to_int(args[1]));
            const int32_t y = TRY(hll::hll_arg::to_int(args[2]));
            state->with([&](hll::HllState& s) {
              // The text stays in the buffer after drawing, so a script can draw it again until
              // MsgClearText.
              const std::vector<uint8_t> msg = s.gpx_message;
              hll::Surface* surface = s.surfaces.gpx(n);
              if (!surface || !s.gfx) return;
              // Writes to the surface only; the result reaches the screen when surface 0 is next
              // presented.
              draw_message(s.gfx->fonts, surface->texture, msg, x, y);
            });
            return void_ret();
          }));
}

}  // namespace libs::graph_lib
