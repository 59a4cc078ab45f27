// Fuzz target: the TES reader; a table that reads is written again and must
// read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dungeon/tes.h"
#include "testing/dungeon_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto t = dungeon::tes::read(std::span<const uint8_t>(data, size));
  if (!t) return 0;
  if (t->entries.size() != static_cast<std::size_t>(t->nr_rows) * static_cast<std::size_t>(t->nr_columns)) std::abort();
  auto again = dungeon::tes::read(testing_support::write_tes(*t).bytes);
  if (!again || again->entries != t->entries) std::abort();
  return 0;
}
