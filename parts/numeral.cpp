// Numeral fonts, numeral drawing and the numeral setters.
#include "parts/numeral.h"

#include <bit>
#include <cmath>
#include <string>

#include "core/numeric.h"
#include "gfx/draw.h"
#include "parts/compose.h"
#include "parts/text.h"

namespace parts {

namespace {

// Caps the zeros render_numeral adds in front of a number, so the length a script sets cannot size
// the cell list.
constexpr int64_t kMostPaddingCells = 16385;

// States count from 1 for callers, while a part's states array is indexed with state - 1. Setters
// test this before they touch anything, because numeral_of indexes the array without a check of
// its own.
bool state_ok(int32_t state) { return state >= 1 && state <= 3; }

// render_numeral applies this test both when it measures and when it draws. The two passes must
// skip the same cells, or the picture's width would not match what is laid into it.
bool usable(const gfx::Texture& t) { return t.width > 0 && t.height > 0 && !t.pixels.empty(); }

// Kind 3's style when the font has none.
gfx::font::TextStyle default_numeral_style() {
  // build_text_cells also falls back to this style, so a text font without one still gets glyphs.
  gfx::font::TextStyle s;
  s.face = 0;
  s.size = 16;
  s.bold_width = 0;
  s.weight = 400;
  s.color = {255, 255, 255, 255};
  s.edge_color = {0, 0, 0, 255};
  return s;
}

// Compares bits, not values: a NaN matches itself, so a style holding one is still found again
// instead of being appended on every call. The price is that 0.0 and -0.0 count as different.
bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_color(const gfx::font::Color& a, const gfx::font::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
// Decides whether two text fonts may share one table entry. A style field that changes the glyphs
// has to be compared here, or a numeral would be given cells drawn in another style.
bool same_style(const gfx::font::TextStyle& a, const gfx::font::TextStyle& b) {
  return a.face == b.face && same_float(a.size, b.size) && same_float(a.bold_width, b.bold_width) &&
         a.weight == b.weight && same_float(a.edge_left, b.edge_left) && same_float(a.edge_up, b.edge_up) &&
         same_float(a.edge_right, b.edge_right) && same_float(a.edge_down, b.edge_down) &&
         same_color(a.color, b.color) && same_color(a.edge_color, b.edge_color) && same_float(a.scale_x, b.scale_x) &&
         same_float(a.space_scale_x, b.space_scale_x) && same_float(a.font_spacing, b.font_spacing) &&
         a.sr_fallback == b.sr_fallback;
}

// The position in this list is the cell number: a digit's cell is the digit itself, and the minus
// and comma must sit where kMinusCell and kCommaCell point. The full-pitch list keeps the same
// order.
constexpr const char* kHalfPitchCells[kNumeralCells] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-", ","};
constexpr const char* kFullPitchCells[kNumeralCells] = {"０", "１", "２", "３", "４", "５",
                                                        "６", "７", "８", "９", "－", "，"};

void build_text_cells(NumeralFont& font, gfx::font::FontManager& fonts) {
  const gfx::font::TextStyle style = font.style.value_or(default_numeral_style());
  // A cell is as high as a line of text in the style.
  const int32_t height = std::max(text::line_height(style, fonts), 1);
  // Remembered because the glyphs are drawn at this scale; set_numeral_font reuses the font only
  // while the manager's scale is still the same.
  font.text_scale = fonts.text_scale;
  // The twelve cells together are held to one image's limits: a style that asks
  // for more leaves the placeholders of the cells past them.
  int64_t pixels = 0;
  for (int i = 0; i < kNumeralCells; ++i) {
    const core::VexlonString text =
        core::VexlonString::from_str_in(font.full_pitch ? kFullPitchCells[i] : kHalfPitchCells[i], fonts.encoding);
    // Rounded up so that a fractional advance does not cut the glyph, and at least 1 so that the
    // cell has a valid size.
    const int32_t width =
        std::max(core::saturating_i32(std::ceil(gfx::font::measure_text_glyph_width(fonts, style, text.bytes()))), 1);
    // Skips rather than stops: a cell that does not fit adds nothing to the count, so a narrower
    // one after it may still be drawn.
    if (!core::image_size_ok(width, height) || pixels + int64_t{width} * height > core::kMaxImagePixels) continue;
    pixels += int64_t{width} * height;
    gfx::Texture cell = gfx::texture::new_transparent(width, height);
    gfx::font::draw_text_advance(fonts, cell, 0, text.bytes(), style, 0, 0);
    font.cells[static_cast<std::size_t>(i)] = std::move(cell);
    font.cell_values[static_cast<std::size_t>(i)] = width;
  }
}

// Cuts one picture, left to right, into cells whose widths the caller put in cell_values. The name
// is tried first and the CG number second; when neither loads, the placeholders stay.
void build_linked_cells(NumeralFont& font, const PartsAssetSource& source) {
  std::shared_ptr<const cg::CgImage> image;
  if (!font.name.bytes().empty()) image = source.load_cg_by_name(font.name);
  if (!image) image = source.load_cg(font.cg_number);
  if (!image) return;
  const gfx::Texture cg = gfx::texture::from_cg(*image);
  // 64 bits wide, since adding a large width to a position inside the picture may pass the 32-bit
  // range.
  int64_t x = 0;
  for (int i = 0; i < kNumeralCells && x < cg.width; ++i) {
    const int32_t w = font.cell_values[static_cast<std::size_t>(i)];
    // A cell without a width takes no room in the picture: with widths 10, 0, 12, cell 2 is cut
    // from x = 10.
    if (w <= 0) continue;
    if (core::image_size_ok(w, cg.height)) {
      gfx::Texture cell = gfx::texture::new_transparent(w, cg.height);
      // The last cell may reach past the picture's edge. With a picture 100 wide, x = 90 and w =
      // 20, ten columns are copied and the other ten stay transparent, so the cell keeps its full
      // width.
      const int32_t copied = static_cast<int32_t>(std::min<int64_t>(cg.width - x, w));
      gfx::draw::copy_with_alpha_map(cell, 0, 0, cg, static_cast<int32_t>(x), 0, copied, cg.height);
      font.cells[static_cast<std::size_t>(i)] = std::move(cell);
    }
    // Advances even when the cell was too large to make, so the cells after it are still cut from
    // their own places.
    x += w;
  }
}

// The numeral of state `state` of part n after its kind was made numeral.
struct NumeralRef {
  // References into the live part, meant for use at once: they do not survive the part being
  // erased or the state being given other content.
  Part& part;
  PartState& state;
  NumeralContent& numeral;
};
// None when the part cannot be made.
std::optional<NumeralRef> numeral_of(PartsEngineState& e, int32_t n, int32_t state) {
  // Needs a state that passed state_ok. The order matters: make_part guarantees that the find
  // below succeeds, and ensure_part_state that the content read there is a numeral.
  if (!make_part(e, n)) return std::nullopt;
  ensure_part_state(e, n, state - 1, PartContentKind::Numeral);
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  return NumeralRef{p, s, *s.as<NumeralContent>()};
}

bool redraw(PartsEngineState& e, int32_t n, NumeralRef r) {
  // A failed render still marks the part dirty and updates the matrix, because the caller has
  // already changed the numeral's fields.
  const bool ok = render_numeral(r.numeral, r.state, e.numeral_fonts, r.part.origin_mode, r.part.own.x, r.part.own.y);
  mark_dirty(e, n);
  update_matrix(e);
  return ok;
}

template <typename Fn>
bool set_field(PartsEngineState& e, int32_t n, int32_t state, Fn&& store) {
  // The common path of the single-field setters. A bad state returns before numeral_of, so it
  // neither makes a part nor turns a state into a numeral.
  if (!state_ok(state)) return false;
  const std::optional<NumeralRef> r = numeral_of(e, n, state);
  if (!r) return false;
  store(r->numeral);
  return redraw(e, n, *r);
}

// Points the state at font `index` (found or appended) and redraws.
bool use_font(PartsEngineState& e, int32_t n, int32_t state, std::size_t index) {
  // The index must already be in the table, so callers append first. A refused font therefore
  // leaves the part as it was.
  const std::optional<NumeralRef> r = numeral_of(e, n, state);
  if (!r) return false;
  r->numeral.font_index = static_cast<int32_t>(index);
  return redraw(e, n, *r);
}

// Gives an index and not a pointer, since appending a font may move the whole table.
template <typename Same>
std::optional<std::size_t> find_font(const PartsEngineState& e, Same&& same) {
  for (std::size_t i = 0; i < e.numeral_fonts.size(); ++i)
    if (same(e.numeral_fonts[i])) return i;
  return std::nullopt;
}

// The font's index once appended; none, the table as it was, when the run's
// budget has no room for it.
std::optional<std::size_t> append_font(PartsEngineState& e, NumeralFont font, const assets::AssetManager* assets) {
  // Built before any budget is asked for, because the size of the cells is known only afterwards.
  build_numeral_font(font, PartsAssetSource(e, assets), e.fonts);
  // The first append under a budget counts the fonts already in the table, so that the growth
  // below is added to a true total.
  if (!e.numeral_font_lease.counts() && e.table_budget) count_numeral_fonts(e);
  // Two charges: the table's slot for the font, then the pixels of its cells. If either is
  // refused, the built font is dropped.
  if (!core::reserve_counted(e.numeral_fonts, e.numeral_fonts.size() + 1, e.numeral_font_lease.lease()) ||
      !e.numeral_font_lease.grow(cell_bytes(font))) {
    e.numeral_font_lease.warn_refused("A numeral font");
    return std::nullopt;
  }
  e.numeral_fonts.push_back(std::move(font));
  return e.numeral_fonts.size() - 1;
}

}  // namespace

// The one measure of a font's pixels. append_font charges it per font and count_numeral_fonts sums
// it over the table, so both must keep using it for their totals to agree.
uint64_t cell_bytes(const NumeralFont& font) {
  uint64_t bytes = 0;
  for (const gfx::Texture& c : font.cells) bytes += c.pixels.size();
  return bytes;
}

void count_numeral_fonts(PartsEngineState& e) {
  if (!e.numeral_font_lease.counts()) e.numeral_font_lease = new_table_lease(e);
  // Counts capacity, not size, as reserved slots take memory too: with room for 4 fonts and 3 in
  // use, 4 records are counted plus the pixels of 3 fonts.
  uint64_t bytes = uint64_t{e.numeral_fonts.capacity()} * sizeof(NumeralFont);
  for (const NumeralFont& f : e.numeral_fonts) bytes += cell_bytes(f);
  e.numeral_font_lease.hold(bytes);
}

NumeralFont new_numeral_font() {
  NumeralFont f;
  for (gfx::Texture& c : f.cells) c = gfx::texture::new_transparent(1, 1);
  return f;
}

// What cell_values means depends on the kind: widths to cut by for a linked CG, CG numbers for one
// CG per cell, and for a text style the widths this build writes back. Consecutive CGs use only
// cg_number.
void build_numeral_font(NumeralFont& font, const PartsAssetSource& source, gfx::font::FontManager& fonts) {
  // Resets every cell first, so that one whose image does not load now cannot keep a picture from
  // an earlier build.
  for (gfx::Texture& c : font.cells) c = gfx::texture::new_transparent(1, 1);
  switch (font.kind) {
    case NumeralFontKind::ConsecutiveCgs:
      for (int i = 0; i < kNumeralCells; ++i) {
        // Added as unsigned so that a first number near the top of the range wraps instead of
        // overflowing a signed integer. With a first CG of 100, cell 7 loads 107 and cell 11 loads
        // 111.
        const auto number = static_cast<int32_t>(static_cast<uint32_t>(font.cg_number) + static_cast<uint32_t>(i));
        if (const auto image = source.load_cg(number))
          font.cells[static_cast<std::size_t>(i)] = gfx::texture::from_cg(*image);
      }
      break;
    case NumeralFontKind::LinkedCg: build_linked_cells(font, source); break;
    case NumeralFontKind::CgPerCell:
      for (int i = 0; i < kNumeralCells; ++i) {
        std::shared_ptr<const cg::CgImage> image;
        const int32_t number = font.cell_values[static_cast<std::size_t>(i)];
        if (number >= 0) image = source.load_cg(number);
        // The name pattern serves cells with a negative number and also those whose number did not
        // load.
        if (!image && !font.name.bytes().empty()) image = source.load_cg_by_name(expand_cg_name_number(font.name, i));
        if (image) font.cells[static_cast<std::size_t>(i)] = gfx::texture::from_cg(*image);
      }
      break;
    case NumeralFontKind::TextStyle: build_text_cells(font, fonts); break;
  }
}

bool render_numeral(const NumeralContent& numeral, PartState& state, const std::vector<NumeralFont>& fonts,
                    int32_t origin_mode, int32_t x, int32_t y) {
  // Not a failure: the number and the font may be set in either order, and whichever comes second
  // draws the picture. Only an index past the end of the table answers false.
  if (!numeral.number_set || numeral.font_index < 0) return true;
  if (static_cast<std::size_t>(numeral.font_index) >= fonts.size()) return false;
  const NumeralFont& font = fonts[static_cast<std::size_t>(numeral.font_index)];
  // The magnitude as unsigned: the most negative number has one too.
  uint32_t magnitude =
      numeral.number < 0 ? 0u - static_cast<uint32_t>(numeral.number) : static_cast<uint32_t>(numeral.number);
  std::vector<int> digits;
  // Runs at least once, so zero still gives one digit.
  do {
    digits.push_back(static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  std::vector<int> cells{digits[0]};  // least significant first
  for (std::size_t i = 1; i < digits.size(); ++i) {
    // The comma goes in before every third digit counted from the right. 1234567 is collected as 7
    // 6 5 , 4 3 2 , 1 and, drawn backwards, reads 1,234,567.
    if (numeral.show_comma && i % 3 == 0) cells.push_back(kCommaCell);
    cells.push_back(digits[i]);
  }
  const int64_t count = static_cast<int64_t>(digits.size());
  // Only digits count towards the length, not commas or the sign: -42 with length 5 becomes
  // -00042. Padding zeros get no commas, so 1234 with length 6 and commas reads 001,234.
  int64_t padding = numeral.show_padding && count < numeral.length ? numeral.length - count : 0;
  // Padding is held to a count far past any numeral a game shows (a script's
  // length may ask for two billion cells); a zero that is not drawn adds
  // nothing at all.
  if (!usable(font.cells[0])) padding = 0;
  padding = std::min(padding, kMostPaddingCells);
  cells.insert(cells.end(), static_cast<std::size_t>(padding), 0);
  // Last in the list means leftmost in the picture, so the sign stands before the padding.
  if (numeral.number < 0) cells.push_back(kMinusCell);

  int64_t width = 0;
  int32_t height = 0, usable_count = 0;
  for (int c : cells) {
    const gfx::Texture& t = font.cells[static_cast<std::size_t>(c)];
    if (!usable(t)) continue;
    width += t.width;
    height = std::max(height, t.height);
    ++usable_count;
  }
  // The space goes between usable cells only and may be negative to overlap them: three cells 10
  // wide with a space of -2 give 30 - 4 = 26.
  if (usable_count >= 2) width += int64_t{usable_count - 1} * numeral.space;
  if (width > 0 && height > 0 && core::image_size_ok(width, height)) {
    gfx::Texture out = gfx::texture::new_filled(static_cast<int32_t>(width), height, 0);
    int64_t at = 0;
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
      const gfx::Texture& t = font.cells[static_cast<std::size_t>(*it)];
      if (!usable(t)) continue;
      // A strongly negative space can push a cell outside the picture: widths 10 and 50 with a
      // space of -20 give a width of 40 and put the second cell at -10. Cells wholly outside are
      // skipped, which also keeps the position within 32 bits for the cast.
      if (at > -t.width && at < width)
        gfx::draw::copy_with_alpha_map(out, static_cast<int32_t>(at), 0, t, 0, 0, t.width, t.height);
      at += int64_t{t.width} + numeral.space;
    }
    out.has_alpha = true;
    state.texture = std::move(out);
    state.content_width = static_cast<int32_t>(width);
    state.content_height = height;
  } else {
    // Nothing to draw, or a picture beyond the size limits: the old numeral is replaced by a
    // transparent pixel with a content size of 0, and the call still succeeds.
    state.texture = gfx::texture::new_transparent(1, 1);
    state.content_width = state.content_height = 0;
  }
  // The cached image belongs to the texture just replaced. The origin is worked out last because
  // it follows the new content size.
  state.cached_image.reset();
  apply_origin_mode(state, origin_mode, x, y);
  return true;
}

bool set_numeral_number(PartsEngineState& e, int32_t n, int32_t number, int32_t state) {
  return set_field(e, n, state, [&](NumeralContent& c) {
    c.number = number;
    c.number_set = 1;
  });
}
bool set_numeral_length(PartsEngineState& e, int32_t n, int32_t length, int32_t state) {
  return set_field(e, n, state, [&](NumeralContent& c) {
    // A length below 1 is stored as 1. Setting the length also marks the number as set, so the
    // numeral is drawn with whatever number it holds; the length shows only while padding is on.
    c.length = std::max(length, 1);
    c.number_set = 1;
  });
}
bool set_numeral_space(PartsEngineState& e, int32_t n, int32_t space, int32_t state) {
  return set_field(e, n, state, [&](NumeralContent& c) { c.space = space; });
}
bool set_numeral_show_comma(PartsEngineState& e, int32_t n, bool on, int32_t state) {
  return set_field(e, n, state, [&](NumeralContent& c) { c.show_comma = on ? 1 : 0; });
}
bool set_numeral_show_padding(PartsEngineState& e, int32_t n, bool on, int32_t state) {
  return set_field(e, n, state, [&](NumeralContent& c) { c.show_padding = on ? 1 : 0; });
}
bool set_numeral_full_pitch(PartsEngineState& e, int32_t n, bool on, int32_t state) {
  // Stores the flag only. The glyphs come from the font's cells, so their pitch changes through
  // set_numeral_font.
  return set_field(e, n, state, [&](NumeralContent& c) { c.full_pitch = on ? 1 : 0; });
}
bool set_numeral_show_type(PartsEngineState& e, int32_t n, int32_t type, int32_t state) {
  return set_field(e, n, state, [&](NumeralContent& c) { c.show_type = type; });
}

bool set_numeral_font(PartsEngineState& e, int32_t n, const gfx::font::TextStyle& style, bool full_pitch,
                      int32_t state) {
  // Checked before the search, so that a bad state never adds a font to the table.
  if (!state_ok(state)) return false;
  // An equal text font at the same text scale is shared, as the CG fonts are:
  // a game that sets its numeral's font every frame would otherwise add twelve
  // glyph pictures a frame to the table, and to every engine image it saves.
  const float scale = e.fonts.text_scale;
  std::optional<std::size_t> index = find_font(e, [&](const NumeralFont& f) {
    return f.kind == NumeralFontKind::TextStyle && f.style && same_style(*f.style, style) &&
           f.full_pitch == full_pitch && same_float(f.text_scale, scale);
  });
  if (!index) {
    NumeralFont font = new_numeral_font();
    font.kind = NumeralFontKind::TextStyle;
    font.style = style;
    font.full_pitch = full_pitch;
    // No asset manager is needed, as text cells are drawn from the font manager alone.
    index = append_font(e, std::move(font), nullptr);
    if (!index) return false;
  }
  const std::optional<NumeralRef> r = numeral_of(e, n, state);
  if (!r) return false;
  // Stored before use_font, whose redraw then completes the change.
  r->numeral.full_pitch = full_pitch ? 1 : 0;
  return use_font(e, n, state, *index);
}

namespace {

// A pattern font with the CG number of each cell (-1: found by name), reused
// when one of the same pattern and numbers is in the table.
bool use_pattern_font(PartsEngineState& e, int32_t n, const core::VexlonString& pattern,
                      const std::array<int32_t, kNumeralCells>& numbers, int32_t state,
                      const assets::AssetManager* assets) {
  std::optional<std::size_t> index = find_font(e, [&](const NumeralFont& f) {
    // The numbers are part of the key: the same pattern set through set_numeral_cg and through
    // set_numeral_cg_numbered gives two fonts, unless no cell was found in the archive.
    return f.kind == NumeralFontKind::CgPerCell && f.name == pattern && f.cell_values == numbers;
  });
  if (!index) {
    NumeralFont font = new_numeral_font();
    font.kind = NumeralFontKind::CgPerCell;
    font.name = pattern;
    font.cell_values = numbers;
    font.cg_number = numbers[0] >= 1 ? numbers[0] : 0;
    index = append_font(e, std::move(font), assets);
    if (!index) return false;
  }
  return use_font(e, n, state, *index);
}

}  // namespace

bool set_numeral_cg(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t state,
                    const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  std::array<int32_t, kNumeralCells> none;
  // With -1 everywhere, build_numeral_font looks up each cell by its expanded name.
  none.fill(-1);
  return use_pattern_font(e, n, pattern, none, state, assets);
}

bool set_numeral_cg_numbered(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t state,
                             const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  std::array<int32_t, kNumeralCells> numbers;
  numbers.fill(-1);
  const PartsAssetSource source(e, assets);
  // Cells are resolved one by one, and one the archive does not know keeps -1. If only the ten
  // digits are found, the last two slots stay -1 and are tried by name when the font is built.
  for (int i = 0; i < kNumeralCells; ++i)
    numbers[static_cast<std::size_t>(i)] = source.archive_cg_number(expand_cg_name_number(pattern, i)).value_or(-1);
  return use_pattern_font(e, n, pattern, numbers, state, assets);
}

bool set_numeral_cg_by_number(PartsEngineState& e, int32_t n, int32_t first, int32_t state,
                              const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  // As a gauge CG: a first CG that no source holds answers false and leaves
  // the part and the font table as they were.
  if (!lookup_cg_by_number(e, first, assets)) return false;
  std::optional<std::size_t> index = find_font(
      e, [&](const NumeralFont& f) { return f.kind == NumeralFontKind::ConsecutiveCgs && f.cg_number == first; });
  if (!index) {
    NumeralFont font = new_numeral_font();
    font.kind = NumeralFontKind::ConsecutiveCgs;
    font.cg_number = first;
    index = append_font(e, std::move(font), assets);
    if (!index) return false;
  }
  return use_font(e, n, state, *index);
}

bool set_numeral_linked_cg_width_list(PartsEngineState& e, int32_t n, const std::optional<core::VexlonString>& name,
                                      int32_t cg_number, const std::array<int32_t, kNumeralCells>& widths,
                                      int32_t state, const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  // An absent name is kept as an empty one, which makes build_linked_cells go straight to
  // cg_number.
  const core::VexlonString key = name.value_or(core::VexlonString::empty());
  std::optional<std::size_t> index = find_font(e, [&](const NumeralFont& f) {
    return f.kind == NumeralFontKind::LinkedCg && f.cg_number == cg_number && f.name == key && f.cell_values == widths;
  });
  if (!index) {
    NumeralFont font = new_numeral_font();
    font.kind = NumeralFontKind::LinkedCg;
    font.name = key;
    font.cg_number = cg_number;
    font.cell_values = widths;
    index = append_font(e, std::move(font), assets);
    if (!index) return false;
  }
  return use_font(e, n, state, *index);
}

// The reading counterpart of numeral_of: it never makes a part or changes a state's kind, and
// answers null for an unknown part, a state outside 1 to 3 or other content.
const NumeralContent* numeral_state(const PartsEngineState& e, int32_t n, int32_t state) {
  const Part* p = e.find(n);
  if (!p || !state_ok(state)) return nullptr;
  const PartState& s = p->states[static_cast<std::size_t>(state - 1)];
  return s.kind == PartContentKind::Numeral ? s.as<NumeralContent>() : nullptr;
}

// Null also while no font is chosen. The pointer leads into the font table, so it must not be kept
// across a call that may append a font.
const NumeralFont* numeral_font_of(const PartsEngineState& e, int32_t n, int32_t state) {
  const NumeralContent* c = numeral_state(e, n, state);
  if (!c || c->font_index < 0 || static_cast<std::size_t>(c->font_index) >= e.numeral_fonts.size()) return nullptr;
  return &e.numeral_fonts[static_cast<std::size_t>(c->font_index)];
}

}  // namespace parts
