// The numbered map files of the map-loader libraries: "MAP\0" files
// (MapLoaderMap) and the older "Map\0" files (LegacyMap). Each library keeps
// one slot: empty, or one whole file unscrambled after its magic. Every query
// reads a header word and looks into the buffer at the offset it gives, and
// answers a neutral value for an empty slot or a position outside the buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dungeon/error.h"

namespace gfx {
struct Sprite;
struct Scene;
}  // namespace gfx

namespace dungeon {

class MapLoaderMap {
 public:
  // The move grid is this many squares wide and high.
  static constexpr int32_t kGridWidth = 20;
  static constexpr int32_t kGridHeight = 9;
  static constexpr std::size_t kMinBytes = 48;

  // On failure the slot is left empty.
  DungeonResult<void> load(std::vector<uint8_t> file);
  void clear() { m_bytes.reset(); }
  bool loaded() const { return m_bytes.has_value(); }
  const std::optional<std::vector<uint8_t>>& bytes() const { return m_bytes; }

  int32_t level() const;
  int32_t turn() const;
  bool is_move(int32_t x, int32_t y) const;
  int32_t figure(int32_t x, int32_t y) const;
  bool load_cg(gfx::Sprite& sprite, gfx::Scene& scene) const;
  bool load_unit_back_cg(gfx::Sprite& sprite, gfx::Scene& scene) const;

 private:
  bool put_image(std::size_t word, gfx::Sprite& sprite, gfx::Scene& scene) const;
  std::optional<std::vector<uint8_t>> m_bytes;
};

class LegacyMap {
 public:
  static constexpr std::size_t kMinBytes = 32;
  // Offsets of the info block's words.
  static constexpr uint32_t kItemCount = 0;
  static constexpr uint32_t kGoldCount = 4;
  static constexpr uint32_t kTurnCount = 8;
  static constexpr uint32_t kLevel = 12;

  DungeonResult<void> load(std::vector<uint8_t> file);
  void clear() { m_bytes.reset(); }
  bool loaded() const { return m_bytes.has_value(); }
  const std::optional<std::vector<uint8_t>>& bytes() const { return m_bytes; }

  int32_t width() const;
  int32_t height() const;
  int32_t base_cg_count() const;
  int32_t base_cg(int32_t i) const;
  int32_t is_move(int32_t x, int32_t y) const;
  int32_t figure(int32_t x, int32_t y) const;
  int32_t info_word(uint32_t k) const;
  int32_t id() const;

 private:
  std::optional<std::vector<uint8_t>> m_bytes;
};

// Both libraries' Release.
inline void clear_map(MapLoaderMap& slot) { slot.clear(); }
inline void clear_map(LegacyMap& slot) { slot.clear(); }

}  // namespace dungeon
