// Fuzz target: opening by magic, then every operation over every entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/archive/archive.h"
#include "fuzz/archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto content = archive::SharedBytes::from_vector(std::vector<uint8_t>(data, data + size));
  if (auto a = archive::open_by_magic(content, core::TextEncoding::ShiftJis)) fuzz_support::walk_archive(**a);
  return 0;
}
