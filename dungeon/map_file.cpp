// Loading and querying the map-loader libraries' map files.
#include "dungeon/map_file.h"

#include <span>

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "formats/cg/cg.h"
#include "gfx/sprite_ops.h"

namespace dungeon {
namespace {

// The u32 at a position when all four bytes lie inside the buffer.
std::optional<uint32_t> word_at(const std::vector<uint8_t>& b, uint64_t pos) {
  // The first test keeps the subtraction from wrapping below zero. In a buffer of 10 bytes
  // position 6 is the last one accepted.
  if (pos > b.size() || b.size() - pos < 4) return std::nullopt;
  return core::u32_at(b, static_cast<std::size_t>(pos));
}

std::vector<uint8_t> unscramble(std::vector<uint8_t> file) {
  // The four magic bytes are not scrambled, so has_magic can test them first. It must run before
  // this, as the subspan needs at least four bytes.
  core::mt19937::xor_keystream(std::span<uint8_t>(file).subspan(4),
                               core::format_constants::kMapKeystreamSeedPlaceholder);
  return file;
}

bool has_magic(const std::vector<uint8_t>& file, const char (&magic)[5], std::size_t min_bytes) {
  // The size is tested first so that the comparison cannot read past a short file. Four bytes are
  // compared, the zero after the letters included.
  return file.size() >= min_bytes && std::equal(magic, magic + 4, file.begin());
}

}  // namespace

DungeonResult<void> MapLoaderMap::load(std::vector<uint8_t> file) {
  // The old map is dropped before the check, so a failed load leaves no map and the queries return
  // their defaults: -1, 0 or false.
  m_bytes.reset();
  if (!has_magic(file, "MAP\0", kMinBytes)) return std::unexpected(DungeonError::invalid_magic("MapLoader", "MAP\\0"));
  m_bytes = unscramble(std::move(file));
  return {};
}

// The header words are dereferenced without a test. That relies on kMinBytes covering the header,
// here up to byte 48 for turn().
int32_t MapLoaderMap::level() const { return m_bytes ? static_cast<int32_t>(*word_at(*m_bytes, 40)) : -1; }
int32_t MapLoaderMap::turn() const { return m_bytes ? static_cast<int32_t>(*word_at(*m_bytes, 44)) : -1; }

bool MapLoaderMap::is_move(int32_t x, int32_t y) const {
  if (!m_bytes || x < 0 || x >= kGridWidth || y < 0 || y >= kGridHeight || m_bytes->size() <= 27) return false;
  // The word at 24 is the position of a grid with one byte per cell, stored row by row. The sum is
  // 64-bit, so a bad offset ends up past the buffer and counts as blocked.
  const uint64_t pos = static_cast<uint64_t>(x + kGridWidth * y) + *word_at(*m_bytes, 24);
  return pos < m_bytes->size() && (*m_bytes)[pos] != 0;
}

int32_t MapLoaderMap::figure(int32_t x, int32_t y) const {
  if (!m_bytes) return 0;
  const std::vector<uint8_t>& b = *m_bytes;
  const uint64_t start = *word_at(b, 32);
  // The table holds records of 12 bytes: x, y and the value. Its stated length is cut to the
  // buffer, and an incomplete last record is ignored: 30 bytes give two records. The first match
  // wins.
  const uint64_t limit = std::min<uint64_t>(start + *word_at(b, 36), b.size());
  for (uint64_t at = start; at + 12 <= limit; at += 12) {
    if (static_cast<int32_t>(core::u32_at(b, at)) == x && static_cast<int32_t>(core::u32_at(b, at + 4)) == y)
      return static_cast<int32_t>(core::u32_at(b, at + 8));
  }
  return 0;
}

// `word` is the header position of an offset and size pair. The range is checked in 64 bits before
// the slice is taken, and the sprite is not touched unless the image decodes with pixels.
bool MapLoaderMap::put_image(std::size_t word, gfx::Sprite& sprite, gfx::Scene& scene) const {
  if (!m_bytes || m_bytes->size() < word + 8) return false;
  const uint64_t offset = *word_at(*m_bytes, word), size = *word_at(*m_bytes, word + 4);
  if (size == 0 || offset + size > m_bytes->size()) return false;
  auto image = cg::decode(core::Bytes(*m_bytes).subspan(offset, size));
  if (!image || !image->pixels || image->width <= 0) return false;
  gfx::scene::set_sprite_cg(sprite, scene, *image, 0);
  return true;
}

bool MapLoaderMap::load_cg(gfx::Sprite& sprite, gfx::Scene& scene) const { return put_image(8, sprite, scene); }
bool MapLoaderMap::load_unit_back_cg(gfx::Sprite& sprite, gfx::Scene& scene) const {
  return put_image(16, sprite, scene);
}

DungeonResult<void> LegacyMap::load(std::vector<uint8_t> file) {
  m_bytes.reset();
  if (!has_magic(file, "Map\0", kMinBytes))
    return std::unexpected(DungeonError::invalid_magic("vmMapLoader", "Map\\0"));
  m_bytes = unscramble(std::move(file));
  return {};
}

int32_t LegacyMap::width() const { return m_bytes ? static_cast<int32_t>(*word_at(*m_bytes, 4)) : -1; }
int32_t LegacyMap::height() const { return m_bytes ? static_cast<int32_t>(*word_at(*m_bytes, 8)) : -1; }
int32_t LegacyMap::id() const { return m_bytes ? static_cast<int32_t>(*word_at(*m_bytes, 28)) : -1; }

int32_t LegacyMap::base_cg_count() const {
  if (!m_bytes) return -1;
  // The header gives the table's position, and the table begins with its count. Both come from the
  // file, so the second read may fall outside and give -1.
  auto count = word_at(*m_bytes, *word_at(*m_bytes, 12));
  return count ? static_cast<int32_t>(*count) : -1;
}

int32_t LegacyMap::base_cg(int32_t i) const {
  if (!m_bytes) return -1;
  const uint64_t t = *word_at(*m_bytes, 12);
  auto count = word_at(*m_bytes, t);
  if (!count || i < 0 || i >= static_cast<int32_t>(*count)) return -1;
  // Entries follow the count word: with the table at 100, entry 2 is read at 112.
  auto v = word_at(*m_bytes, t + 4 + 4 * static_cast<uint64_t>(i));
  return v ? static_cast<int32_t>(*v) : -1;
}

int32_t LegacyMap::is_move(int32_t x, int32_t y) const {
  if (!m_bytes || x < 0 || y < 0) return 0;
  // The width is a count (unsigned); the height is compared as the i32 it is stored as.
  const uint32_t w = *word_at(*m_bytes, 4);
  if (static_cast<uint32_t>(x) >= w || y >= height()) return 0;
  // 64-bit sums: an offset past the buffer is simply outside.
  const uint64_t pos = static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x) + *word_at(*m_bytes, 16);
  // The stored byte itself is returned, not a yes or no as in MapLoaderMap.
  return pos < m_bytes->size() ? (*m_bytes)[pos] : 0;
}

int32_t LegacyMap::figure(int32_t x, int32_t y) const {
  if (!m_bytes) return 0;
  const std::vector<uint8_t>& b = *m_bytes;
  const uint64_t f = *word_at(b, 20);
  auto count = word_at(b, f);
  if (!count) return 0;
  const int32_t n = static_cast<int32_t>(*count);
  // Records are 4 bytes after the count: x, y and a 16-bit value. The bound keeps a whole record
  // inside the buffer even if the count claims more. As coordinates are single bytes, a negative
  // one or one above 255 finds nothing.
  for (int32_t i = 0; i < n && f + 8 + 4 * static_cast<uint64_t>(i) <= b.size(); ++i) {
    const uint64_t at = f + 4 + 4 * static_cast<uint64_t>(i);
    if (x == b[at] && y == b[at + 1]) return core::u16_at(b, at + 2);
  }
  return 0;
}

// `k` is a distance in bytes, not a word index: the second word is at k = 4.
int32_t LegacyMap::info_word(uint32_t k) const {
  if (!m_bytes) return -1;
  auto v = word_at(*m_bytes, static_cast<uint64_t>(*word_at(*m_bytes, 24)) + k);
  return v ? static_cast<int32_t>(*v) : -1;
}

}  // namespace dungeon
