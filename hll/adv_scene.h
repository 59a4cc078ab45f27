// The ADV scene keeper: copies of the script's screen struct kept as flat word
// images ("SCN" records) so the player can step back through earlier scenes,
// and the whole history as an "SCS" record in a script integer array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/table_budget.h"
#include "vm/vm_error.h"

namespace script {
class Ain;
}  // namespace script
namespace vm {
class Heap;
}

namespace hll {

// The kept scenes count in the run's budget of native tables: a scene that
// would pass it is not kept (the add answers false, with the budget's
// warning), and a loaded or cleared history is counted again whole.
struct AdvSceneKeeper {
  // The most scenes kept; adding one more drops the oldest.
  static constexpr std::size_t kMaxScenes = 499;
  // A saved history claiming more scenes than this is refused outright.
  static constexpr int32_t kMaxSavedScenes = 10000;
  // The UTF-8 name of the script struct that describes one screen.
  static constexpr std::string_view kStructName = "画面保管_t";

  AdvSceneKeeper() = default;
  explicit AdvSceneKeeper(const std::shared_ptr<core::TableBudget>& budget) : lease(budget->lease("ADV scenes")) {}

  // Index of the screen struct in the script image, found on first use.
  std::optional<int64_t> struct_index;
  // The kept scenes, oldest first: the words of one "SCN" record each.
  std::vector<std::vector<int32_t>> scenes;
  // Holds bytes() as the scenes come and go.
  core::TableBudget::Lease lease;

  // The screen struct, looked up by its Shift-JIS name and then by the name
  // in the game's encoding; "Missing definition for struct ..." without one.
  vm::VmResult<int64_t> resolve_struct(const script::Ain& ain);
  // Keeps a copy of the struct in the heap slot; false for a struct of another type.
  vm::VmResult<bool> add_scene(const script::Ain& ain, vm::Heap& heap, int32_t slot);
  // Rebuilds kept scene `index` as a struct and puts it into heap slot `dest`
  // (a negative `dest` stores nothing); false for an index out of range or a
  // record that does not read back.
  vm::VmResult<bool> get_scene(const script::Ain& ain, vm::Heap& heap, int32_t index, int32_t dest);
  std::vector<int32_t> pop_oldest();
  void clear() {
    scenes.clear();
    recount();
  }
  // What the kept scenes hold, and that held in the budget (after a load).
  uint64_t bytes() const;
  void recount() { lease.hold(bytes()); }
  int32_t count() const { return static_cast<int32_t>(scenes.size()); }

  // The "SCS" record of the whole history.
  std::vector<int32_t> record() const;
  // Stores the record into the script array in heap slot `slot`; false when
  // the slot is no live array and nothing was stored.
  bool save(vm::Heap& heap, int32_t slot) const;
  // Replaces the history by the record's, held in the budget whole
  // (recount); false for a record that is not a well-formed history, which
  // leaves the kept scenes unchanged.
  bool load(std::span<const int32_t> words);
};

}  // namespace hll
