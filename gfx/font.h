// The font manager: the outline faces, bitmap-font slots and settings through
// which game text is measured and drawn, the glyph dispatcher with its caches,
// and the text measuring and drawing routines.
//
// A FontManager belongs to one owner (the graphics context or the parts
// engine) and is used under that owner's lock; it takes no lock itself. What
// it shares is read-only: the SharedFont objects behind its faces (each with
// its own lock around FreeType) and the default faces of a FontsRoot. Glyph
// images are handed out as shared pointers so that a cached image stays valid
// while a caller draws it even if the cache drops it meanwhile.
//
// Sizes: every requested size is multiplied by text_scale and raised to at
// least 1. Sizes have no upper bound of their own: a glyph whose bitmap or
// cell image would pass the image limits is not drawn, so no size a script
// asks for can make a large buffer.
//
// Memory: the outline glyph images cached per face and size, and the
// rasteriser's buffers while a glyph is drawn, count in the manager's image
// budget. When it is full, the face's least recently used sizes are dropped
// (drawn again when next asked for); a glyph that still does not fit is not
// drawn, with one warning for its size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/image_budget.h"
#include "gfx/error.h"
#include "gfx/font_bitmap.h"
#include "gfx/font_face.h"
#include "gfx/texture.h"

namespace gfx::font {

struct Color {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  uint32_t packed() const { return r | (g << 8) | (b << 16) | (uint32_t{a} << 24); }
};

struct TextStyle {
  uint32_t face = 0;
  float size = 16;
  float bold_width = 0;
  int32_t weight = 400;
  float edge_left = 0, edge_up = 0, edge_right = 0, edge_down = 0;
  Color color{255, 255, 255, 255};
  Color edge_color{0, 0, 0, 255};
  float scale_x = 1;
  float space_scale_x = 1;
  float font_spacing = 0;
  bool sr_fallback = false;
};

constexpr uint32_t kFirstBitmapFace = 256;
constexpr std::size_t kBitmapSlots = 32;
// Glyph images wider or taller than this are not rasterised: a font's
// bounding box comes from the file and could otherwise size a buffer of
// gigabytes. It is the side of the largest square picture (64 Mpx), over five
// times a glyph as tall as a 2560 x 1440 screen; what the images up to it
// cost is held by the run's image budget, not by this bound.
constexpr int32_t kMaxGlyphSide = 8192;

struct FontManager {
  FontFace gothic;
  FontFace mincho;
  std::vector<FontFace> fallback_faces;
  std::array<std::optional<BitmapFont>, kBitmapSlots> custom_slots;
  std::optional<FontFace> override_face;
  std::optional<FontFace> secondary_face;
  int32_t draw_face = 0;
  int32_t draw_size = 16;
  int32_t draw_weight = 700;
  int32_t draw_space = 0;
  Color draw_color{255, 255, 255, 255};
  bool draw_underline = false;
  bool draw_strike_out = false;
  float x_scale = 1;
  float text_scale = 1;
  bool override_replaces_bitmap = false;
  bool proportional = false;
  bool edge_padding = false;
  bool caret_as_e_acute = false;
  bool kana_no_as_e_acute = false;
  bool fnl_keeps_edge_padding_off = false;
  bool force_no_edge_padding = false;
  // The game's text encoding: a per-game fact, so the manager carries it
  // rather than reading a process-wide value.
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  // The run's budget of decoded images and text pictures, which the text
  // pictures drawn with this manager count against; none counts nothing.
  std::shared_ptr<core::ImageBudget> image_budget;
};

// A manager with the two given faces and every other field at its creation value.
FontManager make_manager(FontFace gothic, FontFace mincho);

// Reserves the bytes of a text picture of width x height from the manager's
// image budget: true with no lease when it keeps none, true with the lease
// that the finished picture is to hold (texture::count_in_budget), or false
// with a warning when the picture would take the budget past its limit. The
// caller then makes no picture, as for one over the image size limit.
bool reserve_text_picture(const FontManager& m, int64_t width, int64_t height,
                          std::optional<core::ImageBudget::Lease>& lease);

int32_t weight_class(int32_t weight);

// Face choice: -1 override, 0 Gothic, 1 Mincho, 2 secondary, 3 + i fallback i.
int32_t face_for_char(const FontManager& m, uint32_t face, uint32_t code);
// The face a choice stands for (Gothic when that face does not exist).
FontFace& face_of_choice(FontManager& m, int32_t choice);

void face_by_name(FontManager& m, std::string_view name);
void set_face_by_name(FontManager& m, std::span<const uint8_t> name);
GfxResult<void> set_face_from_file(FontManager& m, int32_t which, std::string_view spec);
void set_override_face(FontManager& m, FontFace face);
void add_fallback_face(FontManager& m, FontFace face);
void set_text_scale(FontManager& m, float scale);
void clear_glyph_caches(FontManager& m);
// Takes up to 32 fonts of a bitmap font library into the slots; the number filled.
GfxResult<int32_t> load_bitmap_library(FontManager& m, std::span<const std::shared_ptr<const BitmapFontSource>> fonts);

// Half-width characters: below U+0080, U+00BF..U+00FF except U+00D7 and
// U+00F7, and U+FF61..U+FF9F.
bool is_half_width(uint32_t code);

// Rounds halves away from zero, saturating.
int32_t round_i32(double v);
// max(1, size * text_scale); NaN gives 1.
float effective_size(const FontManager& m, float size);

struct GlyphRef {
  int32_t origin_x = 4, origin_y = 4;
  int32_t cell_width = 0, cell_height = 0;
  float advance = 0;
  int32_t baseline_shift = 0;
  std::shared_ptr<const Texture> image;
  // The strokes drawn from the image, kept beside it in the cache it came
  // from. An outline glyph's stay valid while the reference is held, as the
  // image does; a bitmap slot's until the slot's cache next changes (the
  // next glyph asked of it, or a clear).
  std::shared_ptr<draw::StrokeShelf> strokes;
};

// The glyph of an outline face, its bytes counted in `budget` when one is given.
GlyphRef face_glyph(FontFace& face, uint32_t code, int32_t weight_class, bool proportional, float size,
                    core::ImageBudget* budget = nullptr);
GlyphRef rasterise_glyph(FontManager& m, uint32_t face, uint32_t code, int32_t weight_class, bool sr_fallback,
                         float size);
// What face_glyph and rasterise_glyph answer, without the image: the cell,
// advance and placement of the glyph they would draw, worked out from the
// outline's box when the cache does not hold the glyph (nothing is drawn or
// kept). No image is handed out; cell_width is 0 where they would answer no
// glyph (a character no face has, a cell past the image limits). A glyph the
// image budget has no room for still has its cell: a layout does not follow
// what the caches hold.
GlyphRef face_cell(FontFace& face, uint32_t code, int32_t weight_class, bool proportional, float size);
GlyphRef glyph_cell(FontManager& m, uint32_t face, uint32_t code, int32_t weight_class, bool sr_fallback, float size);

// The coverage bitmap of an outline glyph before cells and weight classes:
// (left, top, width, height, bytes) with top the rows above the baseline.
struct GlyphBitmap {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> bytes;
};
GlyphBitmap rasterise_outline(const GlyphOutline& outline, float scale);

// The first UTF-8 character of s and its length; length 0 when s is empty or
// starts with a malformed or cut sequence.
std::pair<uint32_t, std::size_t> utf8_char(std::string_view s);

// Unicode code point -> Shift-JIS code (lead byte high), or cp | 0x80000000.
uint32_t to_script_code(uint32_t cp);

// ---- measuring ----
struct TextChar {
  uint32_t code = 0;
  bool is_space = false;
};
bool bitmap_mode(const FontManager& m, uint32_t face);
std::vector<TextChar> decode_text(const FontManager& m, std::span<const uint8_t> text, uint32_t face);
std::vector<TextChar> utf8_chars(const FontManager& m, std::string_view text, uint32_t face);

float glyph_metrics(const FontManager& m, uint32_t face, uint32_t code, bool sr_fallback, float size);
float text_padding(const FontManager& m, const TextStyle& style);
float text_width(const FontManager& m, const TextStyle& style, std::span<const uint8_t> text);
float measure_raw(const FontManager& m, const TextStyle& style, std::span<const uint8_t> text);
float measure_text(const FontManager& m, const TextStyle& style, std::span<const uint8_t> text);
float measure_text_glyph_width(FontManager& m, const TextStyle& style, std::span<const uint8_t> text);
// measure_text_glyph_width of a text whose measure_text is `measured`: a
// layout that measured the character already does not measure it again.
float measured_glyph_width(FontManager& m, const TextStyle& style, std::span<const uint8_t> text, float measured);
float measure_utf8_raw(const FontManager& m, const TextStyle& style, std::string_view text);
float measure_utf8_text(const FontManager& m, const TextStyle& style, std::string_view text);
float kerned_advance(const FontFace& face, uint32_t code, uint32_t next, float size);
float pair_advance(FontManager& m, uint32_t face, uint32_t code, uint32_t next, bool sr_fallback, float size);
float actual_font_size(const FontManager& m, uint32_t face, float size);
float actual_font_size_round_down(const FontManager& m, uint32_t face, float size);

// ---- drawing ----
struct GlyphRunParams {
  uint64_t weight_class = 0;
  bool edges_differ = false;
  std::array<float, 4> edges{0, 0, 0, 0};
  float x = 0;
  int32_t y = 0;
  Color color;
  float width = 0;
  float scale_x = 1;
  float space_scale_x = 1;
  float font_spacing = 0;
  float edge_offset = 0;
  uint32_t face = 0;
  float size = 16;
  bool sr_fallback = false;
  uint8_t mode = 0;
};

float render_glyph_run(FontManager& m, Texture& target, std::span<const TextChar> chars, const GlyphRunParams& p);
float draw_chars(FontManager& m, Texture& target, int32_t y, std::span<const TextChar> chars, const TextStyle& style,
                 float x, uint8_t mode);
int32_t draw_text(FontManager& m, Texture& target, int32_t y, std::span<const uint8_t> text, const TextStyle& style,
                  float x, uint8_t mode);
float draw_text_advance(FontManager& m, Texture& target, int32_t y, std::span<const uint8_t> text,
                        const TextStyle& style, float x, uint8_t mode);
float draw_utf8_text(FontManager& m, Texture& target, int32_t y, std::string_view text, const TextStyle& style, float x,
                     uint8_t mode);
void draw_text_to_map(FontManager& m, Texture& target, int32_t x, int32_t y, std::span<const uint8_t> text,
                      uint8_t mode);
void draw_text_to_pmap(FontManager& m, Texture& target, int32_t x, int32_t y, std::span<const uint8_t> text);
void draw_text_to_amap(FontManager& m, Texture& target, int32_t x, int32_t y, std::span<const uint8_t> text);
void draw_dash(FontManager& m, Texture& target, const TextStyle& style);
// The text after the GBK kana repair: a copy only when the repair changed it.
std::optional<std::vector<uint8_t>> normalize_text(const FontManager& m, std::span<const uint8_t> text);

}  // namespace gfx::font

namespace gfx::draw {
// One glyph in a colour (packed R low), optionally emboldened by `bold` pixels;
// `over` selects laying over an image (alpha kept) instead of writing a text layer.
void draw_char(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color, bool over,
               float bold);
// The glyph's outline, spread by four directional widths in glyph pixels.
// With `kept`, the shelf of strokes of an image that does not change, the
// outline is recorded over the glyph's whole box once and laid from the
// shelf from then on: the same bytes and flags, for the price of a copy.
void draw_glyph_edge(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color, bool over,
                     float e_left, float e_up, float e_right, float e_down, StrokeShelf* kept = nullptr);
namespace reference {
// The same outline summed at every pixel, as the stroke is defined; the entry
// point above settles most pixels without the sum and is held to this one.
void draw_glyph_edge(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color, bool over,
                     float e_left, float e_up, float e_right, float e_down);
}  // namespace reference
}  // namespace gfx::draw
