// Fuzzes reading the multi-sprite table from a script array's words. The table
// holds records first: a record that is refused must leave them, and the
// scene's list, exactly as they were. A table that loads is brought up to
// date on a scene and saved; that record must load again, and after one trip
// (values that do not survive the float fields may change once) the record
// must stay the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "fuzz/record_round_trip.h"
#include "hll/multi_sprite.h"

namespace {

std::vector<int32_t> encoded(const hll::MultiSpriteManager& m) {
  vm::Heap heap(nullptr);
  const int32_t slot = fuzz_records::new_record_slot(heap);
  if (!m.encode(heap, slot)) __builtin_trap();
  return fuzz_records::saved_words(heap, slot);
}

// What the scene lists, entry by entry.
std::vector<std::tuple<uint64_t, gfx::SceneNodeId, int32_t, bool, bool>> listed(const gfx::Scene& scene) {
  std::vector<std::tuple<uint64_t, gfx::SceneNodeId, int32_t, bool, bool>> out;
  for (const gfx::SceneEntry& e : scene.entries) out.emplace_back(e.key.packed(), e.id, e.z, e.shown, e.has_alpha);
  return out;
}

bool trip(std::span<const int32_t> words, std::vector<int32_t>& saved) {
  hll::MultiSpriteManager m;
  gfx::Scene scene;
  // Three records on the scene, brought up to date, before the words are read.
  m.init(scene);
  for (auto [type, number, z] : {std::array<uint32_t, 3>{0, 1, 4}, {5, 700, 2}, {63, 0xFFFFF, 9}}) {
    hll::MultiSprite* r = m.get_or_create(scene, type, number);
    if (!r) __builtin_trap();
    r->z = static_cast<int32_t>(z);
    r->pos_x = static_cast<int32_t>(number);
  }
  if (!m.update_view(scene, nullptr)) __builtin_trap();
  const std::vector<int32_t> before = encoded(m);
  const auto scene_before = listed(scene);
  if (!m.decode(scene, words)) {
    if (encoded(m) != before || listed(scene) != scene_before) __builtin_trap();
    return false;
  }
  if (!m.update_view(scene, nullptr)) __builtin_trap();
  saved = encoded(m);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_records::round_trip(data, size, trip);
}
