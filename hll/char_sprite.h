// Character sprites: handle-numbered sprites that each show one character of
// text in a style of their own, and their manager with its save record.
//
// The manager owns every record; the scene only lists an entry per drawn,
// unhidden record under the key (handle, character-sprite tag). A slot is
// either a live record or free, and every free slot is on the free stack
// exactly once, so handing out and taking back a handle never searches. A
// loaded save record is only staged: the live table changes when the script
// asks for the rebuild, which then replaces it whole.
//
// The table, its free stack and the texts of the records count in the run's
// budget of native tables: a handle whose table would pass it is refused, as
// is a text that would.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/encoding.h"
#include "core/table_budget.h"
#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "gfx/sprite.h"
#include "vm/vm_error.h"

namespace vm {
class Heap;
}

namespace hll {

struct CharSprite {
  gfx::Sprite sprite;
  gfx::font::TextStyle style;
  std::optional<core::VexlonString> text;
  bool show = false;
};

// What every character draw needs besides its record.
struct CharDrawContext {
  gfx::Scene& scene;
  gfx::font::FontManager& fonts;
  core::TextEncoding encoding;
  // A per-game workaround: "}" stands for the horizontal bar.
  bool brace_is_dash = false;
};

class CharSpriteManager {
 public:
  // What CreateHandle answers when the table cannot grow: no handle.
  static constexpr int32_t kRefusedHandle = -1;

  // A manager on a budget of its own, as a table without a run has.
  CharSpriteManager() : CharSpriteManager(core::TableBudget::create()) {}
  explicit CharSpriteManager(const std::shared_ptr<core::TableBudget>& budget)
      : m_lease(budget->lease("CharSpriteManager")) {}

  // The last handle freed, or else the highest of a newly grown block;
  // kRefusedHandle, with the budget's warning, when no handle is free and
  // the grown table would pass the budget.
  int32_t create_handle();
  // False for a handle that is out of range or free.
  bool release_handle(gfx::Scene& scene, int32_t handle);
  void release_all(gfx::Scene& scene);
  // Takes the character off the screen; the handle, text, style and shown flag stay.
  vm::VmResult<void> release_sprite(gfx::Scene& scene, int32_t handle);
  vm::VmResult<CharSprite*> lookup(int32_t handle);
  // The sprite of a live handle, or none: what the frame composer draws.
  gfx::Sprite* sprite_of(int32_t handle);

  // Sets style and text from the script struct in `property_slot` and draws
  // the first character; checks the struct before changing anything. A text
  // that would pass the budget changes nothing either: the call warns and
  // answers as a successful one.
  vm::VmResult<void> set_char(const CharDrawContext& dc, vm::Heap& heap, int32_t handle, const core::VexlonString& text,
                              int32_t property_slot);

  // The "CSM" record of every live record, stored into the script variable;
  // false when the slot is no live array, which then holds nothing new.
  bool save(vm::Heap& heap, int32_t slot, core::TextEncoding enc) const;
  // Stages the table of a "CSM" record; false, changing nothing, when it does not read whole.
  bool load(std::span<const int32_t> words, core::TextEncoding enc);
  // Replaces the live table with the staged one and draws it; nothing without one.
  void rebuild(const CharDrawContext& dc);

  std::size_t slot_count() const { return m_slots.size(); }
  bool has_staged() const { return m_staged.has_value(); }

 private:
  struct Table {
    std::vector<std::optional<CharSprite>> slots;
    std::vector<int32_t> free;
  };
  // The bytes the live table keeps: both vectors' storage and the texts.
  uint64_t live_bytes() const;

  std::vector<std::optional<CharSprite>> m_slots;
  std::vector<int32_t> m_free;
  std::optional<Table> m_staged;
  // Holds live_bytes() in the run's budget.
  core::TableBudget::Lease m_lease;
};

namespace char_sprite {
// The owner key of a handle's scene entry.
gfx::SceneKey key(int32_t handle);
// The bytes of the first character of a game string: none for an empty
// string or one that starts with NUL, else one to four bytes by the
// encoding's lead-byte rules.
std::vector<uint8_t> first_char(std::span<const uint8_t> text, core::TextEncoding enc);
// Draws the record's first character into its sprite at one and a half lines
// high and refreshes its scene entry; nothing without text.
void draw_char(CharSprite& record, const CharDrawContext& dc, int32_t handle);
}  // namespace char_sprite

}  // namespace hll
