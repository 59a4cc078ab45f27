// Fuzz target: the DTX reader, and the DTL reader with a seed from the input;
// a DTX table that reads is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dungeon/dtx.h"
#include "testing/dungeon_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto t = dungeon::dtx::read(bytes)) {
    if (t->entries.size() != static_cast<std::size_t>(t->nr_rows) * static_cast<std::size_t>(t->nr_columns))
      std::abort();
    auto again = dungeon::dtx::read(testing_support::write_dtx(*t).bytes);
    if (!again || again->entries != t->entries) std::abort();
  }
  const uint32_t seed = size >= 16 ? static_cast<uint32_t>(data[12] | data[13] << 8 | data[14] << 16) : 1;
  if (auto t = dungeon::dtx::read_dtl(bytes, seed)) {
    if (t->entries.size() != 4 * 46) std::abort();
  }
  return 0;
}
