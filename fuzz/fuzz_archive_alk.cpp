// Fuzz target: the ALK reader, then every operation over every entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/archive/alk.h"
#include "fuzz/archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto content = archive::SharedBytes::from_vector(std::vector<uint8_t>(data, data + size));
  if (auto a = archive::AlkArchive::create(content)) fuzz_support::walk_archive(**a);
  return 0;
}
