// The round trip of the fuzz targets over save records: the input bytes as
// words; a record that loads is saved, that record must load again, and after
// one trip (values a record cannot keep exactly may change once) it stays the
// same. `trip(words, saved)` loads `words`, saves into `saved` and answers
// whether the words loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vm/heap.h"
#include "vm/page.h"

namespace fuzz_records {

// An empty integer array in a fresh slot of `heap`, for a record to be saved into.
inline int32_t new_record_slot(vm::Heap& heap) {
  return vm::heap::alloc_page(heap, std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1)));
}

// The words a record saved into `slot`.
inline std::vector<int32_t> saved_words(const vm::Heap& heap, int32_t slot) {
  const vm::Page* page = heap.live_page(slot);
  if (!page) __builtin_trap();
  return page->values;
}

template <typename Trip>
int round_trip(const uint8_t* data, std::size_t size, Trip trip) {
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  std::vector<int32_t> once, twice, thrice;
  if (!trip(words, once)) return 0;
  if (!trip(once, twice)) __builtin_trap();
  if (!trip(twice, thrice) || thrice != twice) __builtin_trap();
  return 0;
}

}  // namespace fuzz_records
