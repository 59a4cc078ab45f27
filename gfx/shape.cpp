// HarfBuzz run shaping, the cached HarfBuzz face and the coverage masks.
#include "gfx/shape.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gfx/font_face.h"

namespace gfx::shaping {

namespace {

// Text lengths are handed to HarfBuzz as int.
constexpr std::size_t kMaxRunBytes = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// Both forms of shape_run pass through here before any HarfBuzz call. The upper limit on the text
// is what lets shape_with narrow its length to int without loss.
bool inputs_ok(std::size_t data_size, std::string_view text, float size) {
  return !text.empty() && text.size() <= kMaxRunBytes && data_size > 0 && data_size <= font::kMaxFontFileBytes &&
         std::isfinite(size) && size > 0;
}

// The blob borrows the bytes and has no release callback, so the data must outlive the blob and
// every face and font built on it.
hb_blob_t* blob_of(std::span<const uint8_t> data) {
  return hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
}

// The scale sets the unit of all results: 64 times the pixel size gives 64ths of a pixel, and the
// units per em give plain font units.
void set_up_font(hb_font_t* font, int32_t scale) {
  hb_ot_font_set_funcs(font);
  hb_font_set_scale(font, scale, scale);
}

std::optional<std::vector<ShapedGlyph>> shape_with(hb_font_t* font, std::string_view text, bool rtl) {
  hb_buffer_t* buffer = hb_buffer_create();
  if (!hb_buffer_allocation_successful(buffer)) {
    hb_buffer_destroy(buffer);
    return std::nullopt;
  }
  const int length = static_cast<int>(text.size());
  hb_buffer_add_utf8(buffer, text.data(), length, 0, length);
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // This fills in only what is still unset, here the script and language, so the direction has to
  // be set before it to be kept.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned info_count = 0, pos_count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &info_count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &pos_count);
  const unsigned n = std::min(info_count, pos_count);
  std::optional<std::vector<ShapedGlyph>> out;
  if (n > 0 && infos && positions) {
    out.emplace();
    out->reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      const hb_glyph_position_t& p = positions[i];
      // After shaping, codepoint holds a glyph index and no longer a character. Positions are in
      // 64ths of a pixel, so an advance of 832 becomes 13.0.
      out->push_back({infos[i].codepoint, static_cast<float>(p.x_advance) / 64.0f,
                      static_cast<float>(p.y_advance) / 64.0f, static_cast<float>(p.x_offset) / 64.0f,
                      static_cast<float>(p.y_offset) / 64.0f});
    }
  }
  // The info and position arrays belong to the buffer, so it goes only after they have been copied
  // out.
  hb_buffer_destroy(buffer);
  return out;
}

// HarfBuzz answers a missing table with an empty blob, so the length tells whether it is there.
// The blob is a reference that has to be released either way.
bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  const bool present = hb_blob_get_length(blob) > 0;
  hb_blob_destroy(blob);
  return present;
}

}  // namespace

int32_t scale_for_size(float size) {
  const double s = std::round(static_cast<double>(size) * 64.0);
  // Written as a negation so that NaN also ends at 64. Both limits are applied before the cast,
  // since converting an out-of-range double to an integer is undefined. A size of 12.5 gives 800;
  // 0.3 rounds to 19 and is raised to 64.
  if (!(s >= 64.0)) return 64;
  return s > 4194304.0 ? 4194304 : static_cast<int32_t>(s);
}

std::shared_ptr<ShapingFace> ShapingFace::create(FontBytes data, uint32_t face_index) {
  if (data.empty() || data.size() > font::kMaxFontFileBytes) return nullptr;
  std::shared_ptr<ShapingFace> face(new ShapingFace());
  // The bytes move into the object before the blob is made, because the blob points at them where
  // they finally live.
  face->m_data = std::move(data);
  face->m_face_index = face_index;
  hb_blob_t* blob = blob_of(face->m_data.bytes);
  face->m_face = hb_face_create(blob, face_index);
  // The face holds its own reference to the blob, so only the local one is dropped here.
  hb_blob_destroy(blob);
  // HarfBuzz reports failure with its shared empty face, not with null. On this return the
  // shared_ptr runs the destructor, which releases the face.
  if (face->m_face == hb_face_get_empty() || hb_face_get_glyph_count(face->m_face) == 0) return nullptr;
  face->m_units_per_em = std::max(1u, hb_face_get_upem(face->m_face));
  hb_font_t* font = hb_font_create(face->m_face);
  // With the scale equal to the units per em, the extents read below come out in font units. If
  // the font has none, ascender and descender stay 0.
  set_up_font(font, static_cast<int32_t>(face->m_units_per_em));
  hb_font_extents_t extents{};
  if (hb_font_get_h_extents(font, &extents)) {
    face->m_ascender = extents.ascender;
    face->m_descender = extents.descender;
  }
  hb_font_destroy(font);
  face->m_has_outlines = has_table(face->m_face, HB_TAG('g', 'l', 'y', 'f')) ||
                         has_table(face->m_face, HB_TAG('C', 'F', 'F', ' ')) ||
                         has_table(face->m_face, HB_TAG('C', 'F', 'F', '2'));
  face->m_has_substitutions = hb_ot_layout_has_substitution(face->m_face) != 0;
  return face;
}

// The fonts and the face are released in the body, while m_data is still alive; members are
// destroyed only afterwards. A font obtained from font_at must be released before this point, as
// it reads the same bytes.
ShapingFace::~ShapingFace() {
  for (auto& [scale, font] : m_fonts) hb_font_destroy(font);
  if (m_face) hb_face_destroy(m_face);
}

hb_font_t* ShapingFace::font_at(int32_t scale) {
  std::lock_guard lock(m_mutex);
  for (auto& [s, font] : m_fonts)
    if (s == scale) return hb_font_reference(font);
  // The list drops the scale that was added first, not the one least recently used, since a hit
  // does not move its entry. A caller still shaping with the dropped font is unaffected: its own
  // reference keeps the font alive.
  if (m_fonts.size() >= kMaxScalesPerFace) {
    hb_font_destroy(m_fonts.front().second);
    m_fonts.erase(m_fonts.begin());
  }
  hb_font_t* font = hb_font_create(m_face);
  set_up_font(font, scale);
  // Nothing may change the font once other threads can get hold of it, so it is frozen before it
  // enters the list.
  hb_font_make_immutable(font);
  m_fonts.emplace_back(scale, font);
  // The creation reference stays with the list, and the caller gets a second one.
  return hb_font_reference(font);
}

std::optional<std::vector<ShapedGlyph>> shape_run(std::span<const uint8_t> face_data, uint32_t face_index,
                                                  std::string_view text, float size, bool rtl) {
  if (!inputs_ok(face_data.size(), text, size)) return std::nullopt;
  hb_blob_t* blob = blob_of(face_data);
  hb_face_t* face = hb_face_create(blob, face_index);
  hb_blob_destroy(blob);
  if (face == hb_face_get_empty()) return std::nullopt;
  hb_font_t* font = hb_font_create(face);
  // The font keeps the face alive through its own reference.
  hb_face_destroy(face);
  if (font == hb_font_get_empty()) return std::nullopt;
  set_up_font(font, scale_for_size(size));
  auto glyphs = shape_with(font, text, rtl);
  hb_font_destroy(font);
  return glyphs;
}

std::optional<std::vector<ShapedGlyph>> shape_run(ShapingFace& face, std::string_view text, float size, bool rtl) {
  if (!inputs_ok(face.data().size(), text, size)) return std::nullopt;
  hb_font_t* font = face.font_at(scale_for_size(size));
  auto glyphs = shape_with(font, text, rtl);
  // This drops only the reference taken by font_at; the cached font stays for the next run.
  hb_font_destroy(font);
  return glyphs;
}

std::vector<uint8_t> embolden_mask(std::span<const uint8_t> mask, uint32_t w, uint32_t h, uint8_t radius) {
  const std::size_t area = static_cast<std::size_t>(w) * h;
  auto at = [&](std::size_t i) -> uint8_t { return i < mask.size() ? mask[i] : 0; };
  if (w == 0 || h == 0) return std::vector<uint8_t>(mask.begin(), mask.begin() + std::min(mask.size(), area));
  const uint32_t nw = w + radius;
  std::vector<uint8_t> out(static_cast<std::size_t>(nw) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const std::size_t in_row = static_cast<std::size_t>(y) * w;
    uint8_t* row = out.data() + static_cast<std::size_t>(y) * nw;
    for (uint32_t x = 0; x < nw; ++x) {
      uint8_t best = 0;
      // The sources of output pixel x are x - radius to x, cut to the row. With radius 1, the row
      // 10 200 0 becomes 10 200 200 0.
      const uint32_t from = x >= radius ? x - radius : 0;
      const uint32_t to = std::min(x, w - 1);
      for (uint32_t sx = from; sx <= to; ++sx) best = std::max(best, at(in_row + sx));
      row[x] = best;
    }
  }
  return out;
}

std::shared_ptr<const std::vector<uint8_t>> edge_mask(std::span<const uint8_t> mask, uint32_t w, uint32_t h,
                                                      uint8_t radius) {
  if (w == 0 || h == 0 || radius == 0) return nullptr;
  const int32_t r = radius;
  const std::size_t W = static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r);
  const std::size_t H = static_cast<std::size_t>(h) + 2 * static_cast<std::size_t>(r);
  auto out = std::make_shared<std::vector<uint8_t>>(W * H, 0);
  // The horizontal reach of the disc on each row offset dy.
  std::vector<int32_t> reach(static_cast<std::size_t>(2 * r + 1));
  // The limit r(r + 1) makes the disc slightly fuller than r² would. For r = 2 it is 6, and the
  // reach for dy from -2 to 2 is 1, 2, 2, 2, 1.
  const int32_t limit = r * (r + 1);
  for (int32_t dy = -r; dy <= r; ++dy) {
    int32_t k = 0;
    while (k + 1 <= r && (k + 1) * (k + 1) + dy * dy <= limit) ++k;
    reach[static_cast<std::size_t>(dy + r)] = k;
  }
  uint8_t* o = out->data();
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const uint8_t v = i < mask.size() ? mask[i] : 0;
      if (v == 0) continue;
      for (int32_t dy = -r; dy <= r; ++dy) {
        const int32_t k = reach[static_cast<std::size_t>(dy + r)];
        // Source pixel (x, y) has its centre at (x + r, y + r) in the output. That margin keeps
        // the whole disc inside the buffer and the unsigned subtraction below from going under
        // zero.
        uint8_t* row = o + (static_cast<std::size_t>(y) + static_cast<std::size_t>(r + dy)) * W;
        const std::size_t cx = static_cast<std::size_t>(x) + static_cast<std::size_t>(r);
        for (std::size_t px = cx - static_cast<std::size_t>(k); px <= cx + static_cast<std::size_t>(k); ++px)
          row[px] = std::max(row[px], v);
      }
    }
  }
  return out;
}

void blend_mask(Texture& target, std::span<const uint8_t> mask, uint32_t w, uint32_t h, int32_t x, int32_t y,
                const ClipRect& clip, uint32_t color) {
  const uint32_t ca = color >> 24;
  // begin_write has to succeed before the pixels are touched; if it fails, nothing is drawn.
  if (w == 0 || h == 0 || ca == 0 || !texture::begin_write(target)) return;
  std::vector<uint8_t>& px = texture::pixels_mut(target);
  const uint8_t cr = color & 0xFF, cg = (color >> 8) & 0xFF, cb = (color >> 16) & 0xFF;
  const int32_t x0 = std::max(clip.x0, 0), x1 = std::min(clip.x1, target.width);
  const int32_t y0 = std::max(clip.y0, 0), y1 = std::min(clip.y1, target.height);
  auto to_byte = [](float v) {
    const float r = std::round(v);
    return static_cast<uint8_t>(r <= 0 ? 0 : (r >= 255 ? 255 : r));
  };
  for (uint32_t i = 0; i < h; ++i) {
    // Computed in 64 bits, so a position near the int32 limits cannot overflow before the clip
    // test.
    const int64_t ty = static_cast<int64_t>(y) + i;
    if (ty < y0 || ty >= y1) continue;
    uint8_t* row = px.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(target.width) * 4;
    for (uint32_t j = 0; j < w; ++j) {
      const int64_t tx = static_cast<int64_t>(x) + j;
      if (tx < x0 || tx >= x1) continue;
      const std::size_t mi = static_cast<std::size_t>(i) * w + j;
      // The index only grows as the loops run, so once it passes the end of the mask, all the
      // remaining pixels are missing too and count as empty.
      if (mi >= mask.size()) return;
      const uint32_t o = mask[mi] * ca;
      // Coverage times alpha runs from 0 to 65025. Below 128 the rounded division by 255 would
      // give 0: (127 + 127) / 255 is 0, while (128 + 127) / 255 is 1.
      if (o < 128) continue;
      const uint32_t a = (o + 127) / 255;
      uint8_t* p = row + static_cast<std::size_t>(tx) * 4;
      // 64898 is the smallest product that rounds to an alpha of 255, as (64898 + 127) / 255 is
      // exactly 255. Over such a pixel, or over a fully clear destination, the old colour has no
      // share and the new one is stored directly.
      if (o >= 64898 || p[3] == 0) {
        p[0] = cr, p[1] = cg, p[2] = cb, p[3] = static_cast<uint8_t>(a);
        continue;
      }
      const float u = static_cast<float>(a) / 255.0f, v = 1.0f - u;
      const float A = static_cast<float>(p[3]) / 255.0f;
      const float out = v * A + u;
      if (!(out > 0)) continue;
      // The colours are not premultiplied, so the weighted sum is divided by the resulting alpha.
      // With a = 128 over an opaque pixel, 200 on 100 gives about 150.2, stored as 150, and the
      // alpha stays 255.
      p[0] = to_byte((cr * u + p[0] * A * v) / out);
      p[1] = to_byte((cg * u + p[1] * A * v) / out);
      p[2] = to_byte((cb * u + p[2] * A * v) / out);
      p[3] = to_byte(out * 255.0f);
    }
  }
}

}  // namespace gfx::shaping
