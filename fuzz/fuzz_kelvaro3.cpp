// Fuzz target: arbitrary bytes as a Kelvaro3 map file; every section and the
// blobs of a few map numbers load or fail, and whatever loads survives being
// written into a fresh file and loaded again unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/kelvaro3.h"
#include "testing/kelvaro3_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace data::kelvaro3;
  const core::Bytes file(data, size);
  testing_support::Kelvaro3Spec spec;
  for (std::size_t k = 0; k < 3; ++k) {
    auto t = load_section(file, static_cast<Kelvaro3Section>(k));
    if (t) spec.sections[k] = std::move(*t);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    for (int32_t map : {-1, 0, 1, 2}) {
      auto blob = load_map_blob(file, static_cast<Kelvaro3Table>(k), map);
      if (blob && *blob) spec.tables[k].emplace_back(map, std::move(**blob));
    }
  }
  const auto again = testing_support::kelvaro3_file(spec);
  for (std::size_t k = 0; k < 3; ++k) {
    auto t = load_section(again, static_cast<Kelvaro3Section>(k));
    if (!t || !(*t == spec.sections[k])) __builtin_trap();
  }
  for (std::size_t k = 0; k < 2; ++k) {
    for (const auto& [map, bytes] : spec.tables[k]) {
      auto blob = load_map_blob(again, static_cast<Kelvaro3Table>(k), map);
      if (!blob || !*blob || **blob != bytes) __builtin_trap();
    }
  }
  return 0;
}
