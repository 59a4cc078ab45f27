// Fuzz target: the zero-run unpacker; what unpacks packs and unpacks to the
// same bytes, and any input packs and unpacks to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dungeon/dsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto plain = dungeon::field::unpack_zero_runs(bytes)) {
    if (dungeon::field::unpack_zero_runs(dungeon::field::pack_zero_runs(*plain)) != plain) std::abort();
  }
  auto round = dungeon::field::unpack_zero_runs(dungeon::field::pack_zero_runs(bytes));
  if (!round || !std::equal(round->begin(), round->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
