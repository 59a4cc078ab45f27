// Fuzzes reading the multi-sprite table from a script array's words. A table
// that loads is brought up to date on a scene and saved; that record must load
// again, and after one trip (values that do not survive the float fields may
// change once) the record must stay the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/record_round_trip.h"
#include "hll/multi_sprite.h"

namespace {

bool trip(std::span<const int32_t> words, std::vector<int32_t>& saved) {
  hll::MultiSpriteManager m;
  gfx::Scene scene;
  if (!m.decode(scene, words)) return false;
  if (!m.update_view(scene, nullptr)) __builtin_trap();
  vm::Heap heap(nullptr);
  const int32_t slot = fuzz_records::new_record_slot(heap);
  if (!m.encode(heap, slot)) __builtin_trap();
  saved = fuzz_records::saved_words(heap, slot);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_records::round_trip(data, size, trip);
}
