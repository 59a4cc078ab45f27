// Multi-sprites: sprites addressed by a type (0..63) and a number (0..2^20-1),
// each showing a CG or a text, with a logical position, a default position,
// z, alpha, origin mode, two values kept for the script and a linear move.
//
// Scripts change the values freely; update_view then brings every record's
// sprite up to date (z, blend rate, image, drawn position). The manager owns
// the records; the scene lists one entry per record under the key
// (type << 20 | number, multi-sprite tag). The whole table travels in the
// game's own save as an "MSP" record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/table_budget.h"
#include "formats/cg/cg_image.h"
#include "gfx/font.h"
#include "gfx/sprite.h"

namespace assets {
class AssetManager;
}
namespace vm {
class Heap;
}

namespace hll {

struct MultiSprite {
  gfx::Sprite sprite;
  gfx::font::TextStyle style;
  int32_t pos_x = 0, pos_y = 0;
  int32_t default_x = 0, default_y = 0;
  int32_t transition_1 = 0, transition_2 = 0;
  int32_t type = 0;
  int32_t number = 0;
  int32_t z = 1;
  int32_t origin_mode = 1;
  int32_t alpha = 255;
  int32_t cg = 0;
  int32_t move_start_x = 0, move_start_y = 0, move_end_x = 0, move_end_y = 0;
  int32_t move_start_alpha = 0, move_end_alpha = 0;
  int32_t move_begin_time = 0, move_total_time = 0;
  // Kept and saved for the script; nothing here reads it.
  float move_param = 0.0f;
  bool dirty = false;
  bool moving = false;
  bool linked_to_frame = false;
};

// The decoded CG of a number that the run holds in memory, or null; consulted
// before the archives.
using CgInMemory = std::function<const cg::CgImage*(int32_t cg)>;

class MultiSpriteManager {
 public:
  static constexpr uint32_t kTypes = 64;
  static constexpr uint32_t kMaxNumber = 0xFFFFF;
  // The type whose records show text drawn by the script, not a CG.
  static constexpr int32_t kTextType = 5;

  MultiSpriteManager() : m_rows(kTypes) {}
  explicit MultiSpriteManager(const std::shared_ptr<core::TableBudget>& budget)
      : m_rows(kTypes), m_lease(budget->lease("multi-sprites")) {}

  // The record, made and listed at its initial values when absent; none for
  // a type above 63 or a number above 2^20 - 1, or (with the budget's
  // warning) for a new record past the run's budget of native tables, which
  // counts every record the manager holds.
  MultiSprite* get_or_create(gfx::Scene& scene, uint32_t type, uint32_t number);
  // Takes every record off the scene and drops it.
  void clear(gfx::Scene& scene);
  // Clears, then gives every type room for 16 records.
  void init(gfx::Scene& scene);
  // Brings every record's sprite up to date, type by type, each in number
  // order; `assets` may be null. Always true.
  bool update_view(gfx::Scene& scene, const assets::AssetManager* assets, const CgInMemory& in_memory = {});
  // Makes the record's sprite an empty plane of width x height (each at
  // least 0) in `create_color`, to draw text into.
  static void set_text(MultiSprite& record, gfx::Scene& scene, int32_t width, int32_t height,
                       std::array<uint8_t, 4> create_color, bool fill);
  // The "MSP" record of every record, stored into the script variable in
  // `slot`; false when the slot is no live array and nothing was stored.
  bool encode(vm::Heap& heap, int32_t slot) const;
  // Replaces every record by those of an "MSP" record, each to be redrawn;
  // false for another tag, a missing or too large count, or a record cut
  // short, any of which leaves the table and the scene unchanged.
  bool decode(gfx::Scene& scene, std::span<const int32_t> words);

  // Calls fn(record) for every record in manager order: type ascending, then
  // number ascending. The order fixes equal-z draw order and the save record.
  template <typename Fn>
  void for_each(Fn&& fn) {
    for (Row& row : m_rows)
      for (auto& [number, m] : row.records) fn(m);
  }
  // The same for the records of one type; nothing for a type above 63.
  template <typename Fn>
  void for_each_of_type(uint32_t type, Fn&& fn) {
    if (type >= kTypes) return;
    for (auto& [number, m] : m_rows[type].records) fn(m);
  }

  // The record (type, number), or null when there is none; never makes one.
  MultiSprite* find(int32_t type, int32_t number);

  // The sprite of a record, or null: what the frame composer draws.
  gfx::Sprite* sprite_of(int32_t type, int32_t number);
  // The length of a type's row (present and absent entries).
  std::size_t row_length(uint32_t type) const { return type < kTypes ? m_rows[type].length : 0; }

 private:
  // A row holds only its present records, in number order; its length is
  // the room the script sees, so a far number costs no memory of its own.
  struct Row {
    std::map<uint32_t, MultiSprite> records;
    std::size_t length = 0;
  };
  std::vector<Row> m_rows;
  // Holds the records counted at the last new one; records dropped since
  // come back when the next one is made.
  core::TableBudget::Lease m_lease;

  void relist(gfx::Scene& scene);
};

namespace multi_sprite {
// The owner key of a record's scene entry.
gfx::SceneKey key(int32_t type, int32_t number);
}  // namespace multi_sprite

}  // namespace hll
