// Fuzz target: the AAR reader and the 3-D data name view over it, then every operation over every entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/archive/aar.h"
#include "formats/archive/afa3d.h"
#include "fuzz/archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto content = archive::SharedBytes::from_vector(std::vector<uint8_t>(data, data + size));
  auto a = archive::AarArchive::create(content);
  if (!a) return 0;
  fuzz_support::walk_archive(**a);
  if (archive::afa3d::has_zlb_models(**a)) fuzz_support::walk_archive(*archive::ZlbArchive::create(*a));
  return 0;
}
