// Fuzz target: the zero-run unpacker; what unpacks packs and unpacks to the
// same bytes, and any input packs and unpacks to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dungeon/dsd.h"

namespace {
// Larger than anything a fuzz input unpacks to (255 bytes per input byte).
constexpr std::size_t kUnbounded = std::size_t{1} << 40;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto plain = dungeon::field::unpack_zero_runs(bytes, kUnbounded)) {
    if (dungeon::field::unpack_zero_runs(dungeon::field::pack_zero_runs(*plain), plain->size()) != plain) std::abort();
    // One byte less than it unpacks to is refused.
    if (!plain->empty() && dungeon::field::unpack_zero_runs(bytes, plain->size() - 1)) std::abort();
  }
  auto round = dungeon::field::unpack_zero_runs(dungeon::field::pack_zero_runs(bytes), bytes.size());
  if (!round || !std::equal(round->begin(), round->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
