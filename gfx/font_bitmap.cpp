// Bitmap font slots: glyph indices of Shift-JIS codes, divisor variants,
// decoding into cells and box downsampling.
#include "gfx/font_bitmap.h"

#include <cmath>

namespace gfx::font {

namespace {

// Smaller sizes are served by box-downsampling a stored size by 1..12.
constexpr uint32_t kDivisors = 12;

// Scans the variants in the order they were built and replaces the best only for a strictly
// smaller distance, so a tie goes to the earlier one: with 24 and then 48 stored, a request for 12
// takes 24 / 2, not 48 / 4. Null only when the font has no variants.
const BitmapVariant* choose_variant(const BitmapFont& font, float x) {
  const BitmapVariant* best = nullptr;
  float best_d = 0;
  for (const BitmapVariant& v : font.variants) {
    const float d = std::fabs(v.scaled_size - x);
    if (!best || d < best_d) {
      best = &v;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

std::optional<BitmapFont> build_bitmap_font(std::shared_ptr<const BitmapFontSource> source) {
  if (!source) return std::nullopt;
  BitmapFont font;
  const std::vector<uint32_t> sizes = source->sizes();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // A skipped size makes the library's index i run ahead of the slot's index k. Calls to the
    // source need i, by way of source_index; sizes and cells are indexed by k.
    if (sizes[i] == 0 || sizes[i] > kMaxBitmapCell) continue;
    const std::size_t k = font.sizes.size();
    font.sizes.push_back(sizes[i]);
    font.source_index.push_back(i);
    font.cells.emplace_back();
    const float s = static_cast<float>(sizes[i]);
    for (uint32_t d = 1; d <= kDivisors; ++d) {
      BitmapVariant v;
      v.size_index = k;
      v.divisor = d;
      v.scaled_size = s / static_cast<float>(d);
      font.variants.push_back(std::move(v));
    }
  }
  if (font.sizes.empty()) return std::nullopt;
  font.source = std::move(source);
  return font;
}

// The indices run without a gap: 0x20..0x7E give 0..94, 0xA1..0xDF give 95..157, and two-byte
// codes start at 158. Every other code gets 0, which is also the index of the space.
uint32_t bitmap_glyph_index(uint32_t code) {
  const uint32_t c = code & 0xFFFF;
  if (c < 0x20) return 0;
  if (c <= 0x7E) return c - 0x20;
  if (c <= 0xA0) return 0;
  if (c <= 0xDF) return c - 0x42;
  const uint32_t lead = c >> 8, trail = c & 0xFF;
  const bool in_range = (c >= 0x8100 && c <= 0x9FFF) || (c >= 0xE000 && c <= 0xFCFF);
  if (!in_range || trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
  uint32_t t = trail - 0x40;
  // 0x7F is not a trail byte, so the trails above it close up by one, leaving 188 per lead byte.
  if (trail >= 0x80) t -= 1;
  // Leads 0x81..0x9F take rows 0..30 and 0xE0 goes on at 31. For 0x889F, l is 7 and t is 94,
  // giving 158 + 7 * 188 + 94 = 1568.
  const uint32_t l = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  if (lead < 0x81) return 0;
  return 158 + l * 188 + t;
}

float bitmap_advance(const BitmapFont& font, uint32_t code, float size) {
  const BitmapVariant* v = choose_variant(font, size);
  if (!v) return 0.0f;
  const auto adv = font.source->advance(font.source_index[v->size_index], bitmap_glyph_index(code));
  if (!adv) return 0.0f;
  float a = static_cast<float>(*adv) / static_cast<float>(v->divisor);
  // A tab maps to index 0, so this widens the space's advance: 6 becomes 17.28.
  if (code == 9) a *= 2.88f;
  return a;
}

std::optional<BitmapGlyphImage> bitmap_glyph(BitmapFont& font, uint32_t code, int32_t weight_class, float size) {
  const BitmapVariant* chosen = choose_variant(font, size);
  if (!chosen || weight_class < 0 || weight_class > 2) return std::nullopt;
  BitmapVariant& v = font.variants[static_cast<std::size_t>(chosen - font.variants.data())];
  const auto w = static_cast<std::size_t>(weight_class);
  // The entry may exist with only another weight class drawn. The class just selects the texture
  // and its strokes; the pixels made below do not depend on it.
  if (auto it = v.glyphs.find(code); it != v.glyphs.end() && it->second.textures[w]) {
    return BitmapGlyphImage{4,
                            4,
                            it->second.width,
                            it->second.height,
                            it->second.advance,
                            0,
                            it->second.textures[w],
                            &it->second.strokes[w]};
  }
  const uint32_t index = bitmap_glyph_index(code);
  const std::size_t src_size = font.source_index[v.size_index];
  if (!font.source->advance(src_size, index)) return std::nullopt;
  // Decoded cells belong to the stored size, so its twelve variants share one decode.
  auto& cells = font.cells[v.size_index];
  auto cell_it = cells.find(index);
  if (cell_it == cells.end()) {
    auto data = font.source->glyph(src_size, index);
    if (!data || data->width < 0 || data->rows < 0 ||
        data->coverage.size() < static_cast<std::size_t>(data->width) * static_cast<std::size_t>(data->rows))
      return std::nullopt;
    const int32_t cell_h = static_cast<int32_t>(font.sizes[v.size_index]);
    const int32_t stride = (data->width + 31) / 32 * 32;
    BitmapCell cell{std::vector<uint8_t>(static_cast<std::size_t>(cell_h) * static_cast<std::size_t>(stride), 0),
                    stride, cell_h, data->width};
    // The source holds the bottom row first and the cell the top row first, so row 0 lands on the
    // cell's last line. A glyph of 20 rows in a cell of 24 leaves the top 4 blank; rows beyond the
    // cell height are dropped.
    for (int32_t i = 0; i < std::min(data->rows, cell_h); ++i)
      for (int32_t j = 0; j < data->width; ++j)
        cell.bytes[static_cast<std::size_t>(cell_h - 1 - i) * static_cast<std::size_t>(stride) +
                   static_cast<std::size_t>(j)] =
            data->coverage[static_cast<std::size_t>(i) * static_cast<std::size_t>(data->width) +
                           static_cast<std::size_t>(j)] != 0
                ? 255
                : 0;
    cell_it = cells.emplace(index, std::move(cell)).first;
  }
  const BitmapCell& b = cell_it->second;
  const int32_t k = static_cast<int32_t>(v.divisor);
  // Height rounds down and width up: a 22 x 24 glyph at divisor 5 becomes 5 x 4. The minimum of 1
  // covers a divisor larger than the cell and a glyph of zero width.
  const int32_t out_h = std::max(1, b.height / k);
  const int32_t out_w = std::max(1, (b.advance + k - 1) / k);
  const int32_t W = out_w + 8, H = out_h + 8;
  std::vector<uint8_t> map(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
  for (int32_t r = 0; r < out_h; ++r)
    for (int32_t c = 0; c < out_w; ++c) {
      uint32_t sum = 0;
      for (int32_t yy = k * r; yy < k * r + k && yy < b.height; ++yy)
        for (int32_t xx = k * c; xx < k * c + k && xx < b.stride; ++xx)
          sum +=
              b.bytes[static_cast<std::size_t>(yy) * static_cast<std::size_t>(b.stride) + static_cast<std::size_t>(xx)];
      // Divides by the full box even where the cell's edge cuts it, so the part outside counts as
      // blank. Three lit pixels of a 2 x 2 box give 765 / 4 = 191.
      map[static_cast<std::size_t>(r + 4) * static_cast<std::size_t>(W) + static_cast<std::size_t>(c + 4)] =
          static_cast<uint8_t>(sum / static_cast<uint32_t>(k * k));
    }
  auto tex = texture::from_alpha_map(W, H, map);
  if (!tex) return std::nullopt;
  // Must come before the reference into the map is taken. A code already present adds no entry, so
  // another weight class of it does not empty a full cache.
  if (v.glyphs.size() >= kMaxBitmapGlyphsPerVariant && !v.glyphs.contains(code)) v.glyphs.clear();
  BitmapCachedGlyph& g = v.glyphs[code];
  g.width = out_w;
  g.height = out_h;
  g.advance = static_cast<float>(b.advance) / static_cast<float>(k);
  g.textures[w] = std::make_shared<const Texture>(std::move(*tex));
  g.strokes[w].clear();
  return BitmapGlyphImage{4, 4, g.width, g.height, g.advance, 0, g.textures[w], &g.strokes[w]};
}

void clear_bitmap_glyph_cache(BitmapFont& font) {
  // Swapping with an empty map also releases the bucket array, which clear() may keep. The decoded
  // cells stay, so redrawing needs no new decode.
  for (BitmapVariant& v : font.variants) std::unordered_map<uint32_t, BitmapCachedGlyph>().swap(v.glyphs);
}

float nearest_bitmap_size(const BitmapFont& font, float size) {
  float best = 0, best_d = 0;
  bool any = false;
  for (uint32_t s : font.sizes) {
    const float d = std::fabs(static_cast<float>(s) - size);
    if (!any || d < best_d) {
      best = static_cast<float>(s);
      best_d = d;
      any = true;
    }
  }
  return best;
}

float bitmap_size_round_down(const BitmapFont& font, float size) {
  if (font.sizes.empty()) return 0;
  float best = -1;
  for (uint32_t s : font.sizes) {
    const float f = static_cast<float>(s);
    if (f <= size && f > best) best = f;
  }
  // When every stored size is larger than the request, the first in library order is returned,
  // which need not be the smallest.
  return best < 0 ? static_cast<float>(font.sizes.front()) : best;
}

}  // namespace gfx::font
