// Fuzz target: arbitrary bytes as a FLAT file, or as the inner data behind a
// ZLIB section; the quick header reader must agree with the full reader, and
// every item must be found by its own name.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/zlib.h"
#include "formats/data/flat.h"
#include "testing/data_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] % 2 == 1) {
    auto z = core::zlib::compress(file, 1).value();
    std::vector<uint8_t> payload(4);
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(file.size() >> (8 * i));
    payload.insert(payload.end(), z.begin(), z.end());
    file = testing_support::flat_section("ZLIB", payload);
  }
  auto quick = data::flat::read_header(file);
  auto flat = data::flat::parse(file);
  if (!flat) {
    (void)flat.error().message();
    return 0;
  }
  // The quick reader sees only the start of a compressed file; what it sees
  // must match, and over stored bytes it must see every valid header.
  if (quick && !(*quick == flat->header)) __builtin_trap();
  if (!flat->zlib && flat->header.valid && !quick) __builtin_trap();
  for (std::size_t i = 0; i < flat->items.size(); ++i) {
    auto found = data::flat::find_by_name(flat->items, flat->items[i].name);
    if (!found || *found > i) __builtin_trap();
    if (flat->items[i].payload_offset + uint64_t(flat->items[i].size) > flat->data.size()) __builtin_trap();
  }
  for (const auto& g : flat->regions)
    for (const auto& r : g.regions) (void)data::flat::unscramble_string(r.name);
  return 0;
}
