// The font manager's settings, face choice and the glyph dispatcher with the
// outline rasteriser and its per-size caches.
#include "gfx/font.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "gfx/font_raster.h"

namespace gfx::font {

namespace {

// The box of an outline's coverage bitmap at scale f, in pixels: none past
// kMaxGlyphSide.
struct GlyphBox {
  double left = 0, top_row = 0, width = 0, height = 0;
};
std::optional<GlyphBox> glyph_box(const GlyphOutline& o, float f) {
  const double left = std::floor(o.x_min * static_cast<double>(f));
  const double top_row = std::floor(-o.y_max * static_cast<double>(f));
  const double w = std::max(1.0, std::ceil(o.x_max * static_cast<double>(f)) - left);
  const double h = std::max(1.0, std::ceil(-o.y_min * static_cast<double>(f)) - top_row);
  if (w > kMaxGlyphSide || h > kMaxGlyphSide || !(std::fabs(left) <= kMaxGlyphSide) ||
      !(std::fabs(top_row) <= kMaxGlyphSide))
    return std::nullopt;
  return GlyphBox{left, top_row, w, h};
}

// Bytes of the run's image budget for the glyph cache of a face at the size
// `current` names: an empty lease without a budget. The reservation has the
// other caches of the run give way first (their sizes used longest ago);
// while it still does not fit, this face's own least recently used other
// sizes are dropped, as when a face holds too many sizes (their glyphs are
// drawn again when next asked for). None when the bytes do not fit with only
// this size left.
std::optional<core::ImageBudget::Lease> reserve_glyph_bytes(std::vector<SizeCache>& sizes, float current,
                                                            core::ImageBudget* budget, uint64_t bytes) {
  if (!budget) return core::ImageBudget::Lease{};
  for (;;) {
    if (auto lease = budget->reserve(bytes)) return lease;
    auto victim = sizes.end();
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
      if (it->size != current && (victim == sizes.end() || it->last_use < victim->last_use)) victim = it;
    if (victim == sizes.end()) return std::nullopt;
    sizes.erase(victim);
  }
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A Shift-JIS code (lead byte high, or one byte) as a Unicode character.
uint32_t sjis_code_to_unicode(uint32_t code) {
  uint8_t bytes[2];
  std::size_t n = 0;
  if (code <= 0xFF) {
    bytes[n++] = static_cast<uint8_t>(code);
  } else {
    bytes[n++] = static_cast<uint8_t>(code >> 8);
    bytes[n++] = static_cast<uint8_t>(code);
  }
  return core::encoding::decode_char(std::span<const uint8_t>(bytes, n), core::TextEncoding::ShiftJis).first;
}

bool bitmap_slot_active(const FontManager& m, uint32_t face) {
  if (face < kFirstBitmapFace || face - kFirstBitmapFace >= kBitmapSlots) return false;
  if (!m.custom_slots[face - kFirstBitmapFace]) return false;
  return !m.override_face || !m.override_replaces_bitmap;
}

}  // namespace

int32_t round_i32(double v) { return core::saturating_i32(std::round(v)); }

namespace {

// The cache of the integer size z (given as a float), or the end.
std::vector<SizeCache>::iterator find_size(std::vector<SizeCache>& sizes, float z) {
  return std::find_if(sizes.begin(), sizes.end(), [&](const SizeCache& c) { return std::fabs(c.size - z) < 0.01f; });
}

// A new cache for the size z; a face that keeps the most sizes it may first
// drops the one used longest ago.
std::vector<SizeCache>::iterator add_size(std::vector<SizeCache>& sizes, int32_t z) {
  if (sizes.size() >= kMaxSizesPerFace)
    sizes.erase(std::min_element(sizes.begin(), sizes.end(),
                                 [](const SizeCache& a, const SizeCache& b) { return a.last_use < b.last_use; }));
  SizeCache c;
  c.size = static_cast<float>(z);
  c.baseline_shift = -round_i32(0.15 * z);
  sizes.push_back(std::move(c));
  return sizes.end() - 1;
}

}  // namespace

float effective_size(const FontManager& m, float size) {
  const float s = size * m.text_scale;
  if (!(s > 1.0f)) return 1.0f;
  return s;
}

FontManager make_manager(FontFace gothic, FontFace mincho) {
  FontManager m;
  m.gothic = std::move(gothic);
  m.mincho = std::move(mincho);
  return m;
}

bool reserve_text_picture(const FontManager& m, int64_t width, int64_t height,
                          std::optional<core::ImageBudget::Lease>& lease) {
  lease.reset();
  if (!m.image_budget) return true;
  lease = m.image_budget->reserve_picture("text picture", width, height);
  return lease.has_value();
}

int32_t weight_class(int32_t weight) {
  if (weight <= 550) return 0;
  if (weight < 1000) return 1;
  if (weight == 1000) return 0;
  return weight % 1000 <= 550 ? 1 : 2;
}

bool is_half_width(uint32_t c) {
  return c < 0x80 || (c >= 0xBF && c <= 0xFF && c != 0xD7 && c != 0xF7) || (c >= 0xFF61 && c <= 0xFF9F);
}

int32_t face_for_char(const FontManager& m, uint32_t face, uint32_t code) {
  const bool valid = is_scalar_value(code);
  if (m.override_face && valid && m.override_face->has_glyph(code)) return -1;
  const bool want_mincho = face == 1;
  const FontFace& requested = want_mincho ? m.mincho : m.gothic;
  const FontFace& other = want_mincho ? m.gothic : m.mincho;
  const int32_t r = want_mincho ? 1 : 0;
  if (m.encoding == core::TextEncoding::Cp949 || m.encoding == core::TextEncoding::Cp1251) {
    auto flag = [&](const FontFace& f) {
      return m.encoding == core::TextEncoding::Cp949 ? f.has_hangul : f.has_cyrillic;
    };
    if (!flag(requested)) {
      if (m.secondary_face && flag(*m.secondary_face) && valid && m.secondary_face->has_glyph(code)) return 2;
      if (valid)
        for (std::size_t i = 0; i < m.fallback_faces.size(); ++i)
          if (flag(m.fallback_faces[i]) && m.fallback_faces[i].has_glyph(code)) return 3 + static_cast<int32_t>(i);
    }
  }
  if (!valid) return r;
  if (requested.has_glyph(code)) return r;
  if (other.has_glyph(code)) return 1 - r;
  if (m.secondary_face && m.secondary_face->has_glyph(code)) return 2;
  for (std::size_t i = 0; i < m.fallback_faces.size(); ++i)
    if (m.fallback_faces[i].has_glyph(code)) return 3 + static_cast<int32_t>(i);
  return r;
}

FontFace& face_of_choice(FontManager& m, int32_t choice) {
  if (choice == -1) return m.override_face ? *m.override_face : m.gothic;
  if (choice == 1) return m.mincho;
  if (choice == 2) return m.secondary_face ? *m.secondary_face : m.gothic;
  if (choice >= 3 && static_cast<std::size_t>(choice - 3) < m.fallback_faces.size())
    return m.fallback_faces[static_cast<std::size_t>(choice - 3)];
  return m.gothic;
}

void face_by_name(FontManager& m, std::string_view name) {
  if (contains(name, "明朝")) {
    m.draw_face = 1;
    return;
  }
  const std::string lower = ascii_lower(name);
  if (name.size() == 6) {
    if (lower == "mincho") m.draw_face = 1;
    if (lower == "gothic") m.draw_face = 0;
    return;
  }
  if (name.size() == 9) {
    if (lower == "ms mincho")
      m.draw_face = 1;
    else if (contains(name, "ゴシック") || lower == "ms gothic")
      m.draw_face = 0;
    return;
  }
  if (contains(name, "ゴシック")) m.draw_face = 0;
}

void set_face_by_name(FontManager& m, std::span<const uint8_t> name) {
  const auto zero = std::find(name.begin(), name.end(), uint8_t{0});
  name = name.first(static_cast<std::size_t>(zero - name.begin()));
  static constexpr uint8_t kMsGothic[] = {0x82, 0x6C, 0x82, 0x72, 0x20, 0x83, 0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E};
  static constexpr uint8_t kMsMincho[] = {0x82, 0x6C, 0x82, 0x72, 0x20, 0x96, 0xBE, 0x92, 0xA9};
  if (std::ranges::equal(name, kMsGothic)) {
    m.draw_face = 0;
  } else if (std::ranges::equal(name, kMsMincho)) {
    m.draw_face = 1;
  } else if (const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
             core::utf8::is_valid(text)) {
    face_by_name(m, text);
  }
}

GfxResult<void> set_face_from_file(FontManager& m, int32_t which, std::string_view spec) {
  auto face = load_face_file(spec);
  if (!face) return std::unexpected(face.error());
  (which == 1 ? m.mincho : m.gothic) = std::move(*face);
  return {};
}

void set_override_face(FontManager& m, FontFace face) { m.override_face = std::move(face); }

void add_fallback_face(FontManager& m, FontFace face) {
  if (!m.secondary_face)
    m.secondary_face = std::move(face);
  else
    m.fallback_faces.push_back(std::move(face));
}

void set_text_scale(FontManager& m, float scale) {
  m.text_scale = std::isfinite(scale) ? std::clamp(scale, 0.5f, 2.5f) : 1.0f;
}

void clear_glyph_caches(FontManager& m) {
  auto clear = [](FontFace& f) { f.caches->clear(); };
  clear(m.gothic);
  clear(m.mincho);
  if (m.override_face) clear(*m.override_face);
  if (m.secondary_face) clear(*m.secondary_face);
  for (FontFace& f : m.fallback_faces) clear(f);
  for (auto& slot : m.custom_slots)
    if (slot) clear_bitmap_glyph_cache(*slot);
}

GfxResult<int32_t> load_bitmap_library(FontManager& m, std::span<const std::shared_ptr<const BitmapFontSource>> fonts) {
  if (fonts.empty()) return std::unexpected(GfxError::of(GfxError::Kind::Font, "no fonts in .fnl library"));
  int32_t filled = 0;
  for (std::size_t j = 0; j < std::min(fonts.size(), kBitmapSlots); ++j) {
    if (auto slot = build_bitmap_font(fonts[j])) {
      m.custom_slots[j] = std::move(*slot);
      ++filled;
    }
  }
  if (filled > 0 && !m.fnl_keeps_edge_padding_off && !m.force_no_edge_padding) m.edge_padding = true;
  return filled;
}

uint32_t to_script_code(uint32_t cp) {
  const std::vector<uint8_t> b = core::encoding::encode(core::utf8::of(cp), core::TextEncoding::ShiftJis);
  if (b.size() == 2) return (uint32_t{b[0]} << 8) | b[1];
  if (b.size() == 1 && !(b[0] == '?' && cp != '?')) return b[0];
  return cp | 0x80000000u;
}

GlyphBitmap rasterise_outline(const GlyphOutline& o, float f) {
  GlyphBitmap bm;
  const std::optional<GlyphBox> box = glyph_box(o, f);
  if (!box) return bm;
  const double left = box->left, top_row = box->top_row, w = box->width, h = box->height;
  bm.left = static_cast<int32_t>(left);
  bm.top = -static_cast<int32_t>(top_row);
  bm.width = static_cast<int32_t>(w);
  bm.height = static_cast<int32_t>(h);
  CoverageRaster raster(bm.width, bm.height);
  const float lf = static_cast<float>(left), tf = static_cast<float>(top_row);
  auto pt = [&](const std::array<float, 2>& p) { return Point{p[0] * f - lf, -p[1] * f - tf}; };
  Point start{}, cur{};
  bool open = false;
  for (const Segment& s : o.segments) {
    switch (s.kind) {
      case Segment::Kind::Move:
        if (open) raster.line(cur, start);
        start = cur = pt(s.p[0]);
        open = true;
        break;
      case Segment::Kind::Line: {
        const Point to = pt(s.p[0]);
        raster.line(cur, to);
        cur = to;
        break;
      }
      case Segment::Kind::Quad: {
        const Point to = pt(s.p[1]);
        raster.quad(cur, pt(s.p[0]), to);
        cur = to;
        break;
      }
      case Segment::Kind::Cubic: {
        const Point to = pt(s.p[2]);
        raster.cubic(cur, pt(s.p[0]), pt(s.p[1]), to);
        cur = to;
        break;
      }
    }
  }
  if (open) raster.line(cur, start);
  bm.bytes = raster.bytes();
  return bm;
}

GlyphRef face_glyph(FontFace& face, uint32_t code, int32_t wclass, bool proportional, float size,
                    core::ImageBudget* budget) {
  GlyphRef none;
  if (!face.font || wclass < 0 || wclass > 2) return none;
  const int32_t Z = std::isnan(size) ? 1 : std::max(1, round_i32(size));
  const float zf = static_cast<float>(Z);
  // The caches stay held while the glyph is looked up and made: a
  // reservation giving way (from this thread's own reservations below too)
  // passes them over meanwhile.
  FaceCaches::Use use(*face.caches);
  std::vector<SizeCache>& sizes = use.sizes();
  // The size's cache; found again after the budget made room, which may drop
  // other sizes and so move this one.
  auto find_cache = [&] { return find_size(sizes, zf); };
  auto cache_it = find_cache();
  if (cache_it == sizes.end()) cache_it = add_size(sizes, Z);
  cache_it->last_use = use.stamp(budget, cache_it->last_use);
  const float cache_size = cache_it->size;
  auto answer = [&](const SizeCache& cache, CachedGlyph& g) {
    return GlyphRef{g.origin_x,
                    g.origin_y,
                    g.cell_width,
                    g.cell_height,
                    g.advance,
                    cache.baseline_shift,
                    g.images[static_cast<std::size_t>(wclass)],
                    g.strokes[static_cast<std::size_t>(wclass)]};
  };
  if (auto it = cache_it->glyphs.find(code);
      it != cache_it->glyphs.end() && it->second.images[static_cast<std::size_t>(wclass)])
    return answer(*cache_it, it->second);
  if (!is_scalar_value(code)) return none;
  const uint32_t upem = std::max<uint32_t>(1, face.font->units_per_em().value_or(1000));
  const uint32_t gid = face.font->glyph_id(code);
  if (gid == 0 && code != 0 && code != 0x20 && code != 0x3000) return none;
  const float f = zf / static_cast<float>(upem);
  // A glyph the budget cannot hold is not drawn; the first such glyph of a
  // size is told, not every one of every draw.
  auto refuse = [&](int64_t width, int64_t height) {
    if (auto it = find_cache(); it != sizes.end() && !it->refusal_told) {
      it->refusal_told = true;
      budget->warn_refused("glyph image", fmt::format("{} x {}", width, height));
    }
    return none;
  };

  const std::optional<GlyphOutline> outline = face.font->outline(gid);
  // The rasteriser's buffers (a float and a byte per pixel of the box, and
  // the widened copy of a bold weight) count while the glyph is drawn, the
  // coverage bitmap until the image is made.
  std::optional<core::ImageBudget::Lease> scratch = core::ImageBudget::Lease{};
  if (outline) {
    const std::optional<GlyphBox> box = glyph_box(*outline, f);
    if (!box) return none;
    const auto w = static_cast<uint64_t>(box->width), h = static_cast<uint64_t>(box->height);
    scratch = reserve_glyph_bytes(sizes, cache_size, budget, (w * 6 + static_cast<uint64_t>(wclass)) * h);
    if (!scratch) return refuse(static_cast<int64_t>(w), static_cast<int64_t>(h));
  }
  GlyphBitmap bm;
  if (outline) {
    bm = rasterise_outline(*outline, f);
    if (bm.bytes.empty()) return none;
  }
  if (wclass > 0 && bm.width > 0) {
    const int32_t nw = bm.width + wclass;
    std::vector<uint8_t> out(static_cast<std::size_t>(nw) * static_cast<std::size_t>(bm.height), 0);
    for (int32_t y = 0; y < bm.height; ++y) {
      const uint8_t* in = bm.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.width);
      for (int32_t x = 0; x < nw; ++x) {
        uint32_t s = 0;
        for (int32_t k = 0; k <= wclass; ++k)
          if (x - k >= 0 && x - k < bm.width) s += in[x - k];
        out[static_cast<std::size_t>(y) * static_cast<std::size_t>(nw) + static_cast<std::size_t>(x)] =
            static_cast<uint8_t>(std::min<uint32_t>(255, s));
      }
    }
    bm.bytes = std::move(out);
    bm.width = nw;
  }
  if (budget) scratch->shrink_to(bm.bytes.size());
  const bool half = is_half_width(code);
  const int64_t full = half ? Z / 2 : Z;
  const int64_t cell_w64 = std::max<int64_t>({1, full, int64_t{std::max(0, bm.left)} + bm.width});
  const int64_t cell_h64 = std::max<int64_t>(1, int64_t{Z} + Z / 2);
  // The cell image is the one buffer a size alone makes (a space has no
  // bitmap): past the image limits the glyph is not drawn.
  if (!core::image_size_ok(cell_w64 + 8, cell_h64 + 8)) return none;
  const auto cell_w = static_cast<int32_t>(cell_w64), cell_h = static_cast<int32_t>(cell_h64);
  const int32_t iw = cell_w + 8, ih = cell_h + 8;
  // The cached image holds four bytes a pixel for as long as it is kept or
  // drawn; the coverage map it is made from one more while it is made.
  const uint64_t image_bytes = static_cast<uint64_t>(iw) * static_cast<uint64_t>(ih) * 4;
  std::optional<core::ImageBudget::Lease> kept =
      reserve_glyph_bytes(sizes, cache_size, budget, image_bytes + image_bytes / 4);
  if (!kept) return refuse(iw, ih);
  std::vector<uint8_t> img(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih), 0);
  const int32_t ox = 4 + std::max(0, bm.left), oy = 4 + std::max(0, Z - bm.top);
  for (int32_t y = 0; y < bm.height; ++y) {
    const int32_t ty = oy + y;
    if (ty < 0 || ty >= ih) continue;
    for (int32_t x = 0; x < bm.width; ++x) {
      const int32_t tx = ox + x;
      if (tx >= iw) break;
      img[static_cast<std::size_t>(ty) * static_cast<std::size_t>(iw) + static_cast<std::size_t>(tx)] =
          bm.bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.width) + static_cast<std::size_t>(x)];
    }
  }
  bm = {};
  scratch.reset();
  auto tex = texture::from_alpha_map(iw, ih, img);
  if (!tex) return none;
  img = {};
  if (budget) {
    kept->shrink_to(image_bytes);
    texture::count_in_budget(*tex, std::move(*kept));
  }
  const float advance = proportional ? static_cast<float>(face.font->advance(gid)) * f : (half ? zf * 0.5f : zf);
  SizeCache& cache = *find_cache();
  cache.counted = cache.counted || budget;
  CachedGlyph& g = cache.glyphs[code];
  g.images[static_cast<std::size_t>(wclass)] = std::make_shared<const Texture>(std::move(*tex));
  // A new shelf: one a drawing still holds keeps the strokes of the image
  // it was drawn with.
  auto strokes = std::make_shared<draw::StrokeShelf>();
  if (budget) strokes->count_in(budget->shared_from_this());
  g.strokes[static_cast<std::size_t>(wclass)] = std::move(strokes);
  g.origin_x = 4;
  g.origin_y = 4;
  g.cell_width = cell_w;
  g.cell_height = cell_h;
  g.advance = advance;
  return answer(cache, g);
}

GlyphRef face_cell(FontFace& face, uint32_t code, int32_t wclass, bool proportional, float size) {
  GlyphRef none;
  if (!face.font || wclass < 0 || wclass > 2) return none;
  const int32_t Z = std::isnan(size) ? 1 : std::max(1, round_i32(size));
  const float zf = static_cast<float>(Z);
  // The baseline shift is the size cache's own (the same rounding of the
  // size): a layout asks for every character, and the size is found far
  // more often than made.
  const auto answer = [](const SizeCache& cache, int32_t cell_width, int32_t cell_height, float advance) {
    GlyphRef cell;
    cell.cell_width = cell_width;
    cell.cell_height = cell_height;
    cell.advance = advance;
    cell.baseline_shift = cache.baseline_shift;
    return cell;
  };
  // Held while the cell is looked up and worked out, as face_glyph holds it
  // (the font's own lock is taken inside, in the same order).
  FaceCaches::Use use(*face.caches);
  std::vector<SizeCache>& sizes = use.sizes();
  auto cache_it = find_size(sizes, zf);
  // A glyph drawn already answers from the cache, as face_glyph would (a
  // size only measured has none to look through).
  if (cache_it != sizes.end() && !cache_it->glyphs.empty()) {
    if (auto it = cache_it->glyphs.find(code);
        it != cache_it->glyphs.end() && it->second.images[static_cast<std::size_t>(wclass)]) {
      const CachedGlyph& g = it->second;
      GlyphRef cell = answer(*cache_it, g.cell_width, g.cell_height, g.advance);
      cell.origin_x = g.origin_x;
      cell.origin_y = g.origin_y;
      return cell;
    }
  }
  if (!is_scalar_value(code)) return none;
  const uint32_t key = (code * 4 + static_cast<uint32_t>(wclass)) * 2 + (proportional ? 1 : 0);
  if (cache_it != sizes.end()) {
    if (auto it = cache_it->cells.find(key); it != cache_it->cells.end())
      return it->second.cell_width == 0
                 ? none
                 : answer(*cache_it, it->second.cell_width, it->second.cell_height, it->second.advance);
  }
  // The same steps as face_glyph's up to the image, from the outline's box
  // alone: the cell is the larger of the em (or half of it) and the box
  // widened by the weight class.
  GlyphCell made;
  const uint32_t upem = std::max<uint32_t>(1, face.font->units_per_em().value_or(1000));
  const uint32_t gid = face.font->glyph_id(code);
  const float f = zf / static_cast<float>(upem);
  if (gid != 0 || code == 0 || code == 0x20 || code == 0x3000) {
    bool fits = true;
    int64_t left = 0, width = 0;
    if (const std::optional<GlyphOutline> outline = face.font->outline_box(gid)) {
      const std::optional<GlyphBox> box = glyph_box(*outline, f);
      fits = box.has_value();
      if (box) {
        left = static_cast<int64_t>(box->left);
        width = static_cast<int64_t>(box->width) + wclass;
      }
    }
    const bool half = is_half_width(code);
    const int64_t full = half ? Z / 2 : Z;
    const int64_t cell_w = std::max<int64_t>({1, full, std::max<int64_t>(0, left) + width});
    const int64_t cell_h = std::max<int64_t>(1, int64_t{Z} + Z / 2);
    if (fits && core::image_size_ok(cell_w + 8, cell_h + 8)) {
      made.cell_width = static_cast<int32_t>(cell_w);
      made.cell_height = static_cast<int32_t>(cell_h);
      made.advance = proportional ? static_cast<float>(face.font->advance(gid)) * f : (half ? zf * 0.5f : zf);
    }
  }
  // Kept for the next layout: in the size's cache, made for it when there is
  // none yet (it counts nothing in the budget until a glyph is drawn in it).
  if (cache_it == sizes.end()) cache_it = add_size(sizes, Z);
  if (cache_it->cells.size() >= kMaxCellsPerSize) std::unordered_map<uint32_t, GlyphCell>().swap(cache_it->cells);
  cache_it->cells.emplace(key, made);
  return made.cell_width == 0 ? none : answer(*cache_it, made.cell_width, made.cell_height, made.advance);
}

namespace {

// rasterise_glyph, or with kImage false glyph_cell: the face and size are
// chosen alike, and only the outline face's own step differs.
template <bool kImage>
GlyphRef glyph_of(FontManager& m, uint32_t face, uint32_t code, int32_t wclass, bool sr_fallback, float size) {
  const auto outline = [&](FontFace& f, uint32_t ch, float at) {
    if constexpr (kImage)
      return face_glyph(f, ch, wclass, m.proportional, at, m.image_budget.get());
    else
      return face_cell(f, ch, wclass, m.proportional, at);
  };
  const float s = effective_size(m, size);
  if (bitmap_slot_active(m, face)) {
    BitmapFont& slot = *m.custom_slots[face - kFirstBitmapFace];
    const float b = nearest_bitmap_size(slot, s);
    float outline_size = sr_fallback ? b * 0.75f : b;
    uint32_t ch = 0;
    if (code & 0x80000000u) {
      ch = code & 0x7FFFFFFFu;
    } else {
      if (m.encoding == core::TextEncoding::ShiftJis) {
        // A bitmap glyph is small and drawn from the slot's own cache, also
        // for its cell alone.
        if (auto img = bitmap_glyph(slot, code, wclass, s)) {
          return GlyphRef{img->left, img->top, img->width, img->height, img->advance, img->y_offset, img->texture,
                          // The slot's caches change only as its glyphs are asked for.
                          std::shared_ptr<draw::StrokeShelf>(std::shared_ptr<void>(), img->strokes)};
        }
        if (!sr_fallback) return {};
      }
      ch = sjis_code_to_unicode(code);
    }
    FontFace& f = face_of_choice(m, face_for_char(m, 0, ch));
    GlyphRef g = outline(f, ch, outline_size);
    if (!g.image && g.cell_width == 0) return {};
    const int32_t z = std::max(1, round_i32(outline_size));
    g.origin_y = g.origin_y - (round_i32((b - static_cast<float>(z)) * 0.65) + g.baseline_shift);
    g.baseline_shift = 0;
    return g;
  }
  FontFace& f = face_of_choice(m, face_for_char(m, face, code));
  return outline(f, code, s);
}

}  // namespace

GlyphRef rasterise_glyph(FontManager& m, uint32_t face, uint32_t code, int32_t wclass, bool sr_fallback, float size) {
  return glyph_of<true>(m, face, code, wclass, sr_fallback, size);
}

GlyphRef glyph_cell(FontManager& m, uint32_t face, uint32_t code, int32_t wclass, bool sr_fallback, float size) {
  GlyphRef g = glyph_of<false>(m, face, code, wclass, sr_fallback, size);
  // Only a bitmap slot's glyph comes with its image.
  if (g.image || g.strokes) {
    g.image.reset();
    g.strokes.reset();
  }
  return g;
}

bool bitmap_mode(const FontManager& m, uint32_t face) { return bitmap_slot_active(m, face); }

}  // namespace gfx::font
