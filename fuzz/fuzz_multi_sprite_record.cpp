// Fuzzes reading the multi-sprite table from a script array's words. A table
// that loads is brought up to date on a scene and saved; that record must load
// again, and after one trip (values that do not survive the float fields may
// change once) the record must stay the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hll/multi_sprite.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace {

bool trip(std::span<const int32_t> words, std::vector<int32_t>& saved) {
  hll::MultiSpriteManager m;
  gfx::Scene scene;
  if (!m.decode(scene, words)) return false;
  if (!m.update_view(scene, nullptr)) __builtin_trap();
  vm::Heap heap(nullptr);
  const int32_t slot = vm::heap::alloc_page(heap, std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1)));
  if (!m.encode(heap, slot)) __builtin_trap();
  const vm::Page* page = heap.live_page(slot);
  if (!page) __builtin_trap();
  saved = page->values;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  std::vector<int32_t> once, twice, thrice;
  if (!trip(words, once)) return 0;
  if (!trip(once, twice)) __builtin_trap();
  if (!trip(twice, thrice) || thrice != twice) __builtin_trap();
  return 0;
}
