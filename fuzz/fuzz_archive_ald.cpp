// Fuzz target: the ALD reader over a volume set cut from the input, then every
// operation over every entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/archive/ald.h"
#include "fuzz/archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte gives the number of slots (1-4) and which are absent; the
  // rest is split evenly between the present volumes.
  if (size < 1) return 0;
  const std::size_t slots = (data[0] & 3) + 1;
  const uint8_t absent = data[0] >> 4;
  std::vector<std::optional<archive::SharedBytes>> volumes(slots);
  const std::size_t part = (size - 1) / slots;
  for (std::size_t v = 0; v < slots; ++v) {
    if (absent & (1u << v)) continue;
    const uint8_t* from = data + 1 + v * part;
    std::size_t n = v + 1 == slots ? size - 1 - v * part : part;
    volumes[v] = archive::SharedBytes::from_vector(std::vector<uint8_t>(from, from + n));
  }
  if (auto a = archive::AldArchive::create(std::move(volumes))) fuzz_support::walk_archive(**a);
  return 0;
}
