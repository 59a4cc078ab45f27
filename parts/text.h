// Text contents: game text laid out into lines of glyphs (with line-break,
// colour and ruby tags when tags are enabled) and drawn into a state's texture.
//
// Layout only ever appends: an append continues the last line at the saved
// pen, and a relayout clears the lines and lays the whole stored text out
// again. Drawing reads nothing but the lines, the spans and the two styles,
// so the same record always gives the same picture. Every size a script can
// push (line spacing, x offset, font size) is summed in 64 bits and
// saturated; a texture beyond the image limits is refused and the content
// size is then (0, 0). Layout costs the same for each character however long
// the line, and once a line is wider than any texture can be it keeps the
// characters that follow without measuring them.
//
// A text counts in the run's budget as its picture does: what its layout
// and stored text hold is reserved as the layout grows, so a text that would
// take the budget past its limit (one SetText, or AddPartsText fed for hours)
// is refused with the budget's warning ("text of N bytes is refused: …")
// before it holds more than the budget allows. A refused piece leaves the
// content as it was before it (a SetText's cleared content then holds
// nothing); a refused relayout leaves no text.
//
// The part setters put the drawing off (append_text_later): a script that
// adds a text piece by piece pays for one picture, drawn when the picture is
// first read (settle_picture). The size, the budget's reservation and every
// warning still come at the call, so the only thing that waits is the
// drawing itself, and it draws what an immediate drawing would have.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "parts/text_content.h"

namespace parts::text {

using Size = std::pair<int32_t, int32_t>;

// The height of a line in a style: bold on both sides, the effective size and
// the vertical edges, rounded up and saturated (NaN gives 0).
int32_t line_height(const gfx::font::TextStyle& style, const gfx::font::FontManager& fonts);

// Empties lines, rubies, pen and text; styles, spacings, background ranges
// and flags stay.
void clear(TextContent& content);
// What the layout and the stored text hold, every line walked: the sum the
// record keeps as it grows (layout_bytes).
uint64_t layout_bytes_of(const TextContent& content);
// Stores the text after the old one, lays out only the new piece and draws
// the whole content; the drawn size. A piece the budget refuses is neither
// stored nor laid out, and the size is that of the picture the content keeps.
// Either refusal, of the piece or of its picture, sets append_refused.
Size append_text(TextContent& content, const core::VexlonString& text, gfx::Texture& texture,
                 gfx::font::FontManager& fonts);
// The same, but the texture is left empty and the drawing waits for
// settle_picture: the size returned, the bytes reserved from the budget and
// the warnings of a refused picture are those append_text gives. The size is
// summed from the lines laid out since the last call, so n appends cost
// O(total length).
Size append_text_later(TextContent& content, const core::VexlonString& text, gfx::Texture& texture,
                       gfx::font::FontManager& fonts);
// Draws the picture an append_text_later left into `texture`, with the font
// manager the layout used (one whose drawing settings have not changed
// since); nothing when none waits or when a picture was put in the texture
// meanwhile.
void settle_picture(TextContent& content, gfx::Texture& texture, gfx::font::FontManager& fonts);
// Drops a waiting picture and its reservation: for a writer that replaces
// the state's texture with a picture of its own.
void forget_picture(TextContent& content);
// Lays out after the last line: false, the layout as it was, when the budget
// of the fonts refuses what it would hold (the caller warns).
bool layout_append(TextContent& content, std::span<const uint8_t> bytes, gfx::font::FontManager& fonts);
// A break on empty content makes two lines: the first line and the new one.
void new_line(TextContent& content, int32_t line_height);
void append_glyph(TextContent& content, std::span<const uint8_t> bytes, std::optional<gfx::font::Color> color,
                  int32_t line_height, gfx::font::FontManager& fonts);
// Draws into a new texture that replaces `texture`.
Size render(const TextContent& content, gfx::Texture& texture, gfx::font::FontManager& fonts);
// Lays the whole stored text out again and draws it (a waiting picture is
// dropped first).
Size relayout(TextContent& content, gfx::Texture& texture, gfx::font::FontManager& fonts);

// The byte length of the character at the start of `bytes` in the manager's
// encoding: never past the end, 0 only for no bytes.
std::size_t char_length(std::span<const uint8_t> bytes, core::TextEncoding encoding);
// A colour tag's value: "#rrggbb", or at least three comma-separated integers
// (each clamped to 0..255); none when neither reads.
std::optional<gfx::font::Color> parse_color(std::string_view value);

}  // namespace parts::text
