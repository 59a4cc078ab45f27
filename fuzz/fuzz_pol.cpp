// Fuzz target: POL models. A file that reads, written back, reads as the same record.
#include <cstddef>
#include <cstdint>

#include "fuzz/model3d_compare.h"
#include "testing/model3d_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto enc = core::TextEncoding::Utf8;
  auto pol = model3d::parser::parse_pol({data, size}, enc);
  if (!pol) return 0;
  auto back = model3d::parser::parse_pol(testing_support::write_pol(*pol, enc), enc);
  if (!back || !model3d_fuzz::same_pol(*pol, *back)) __builtin_trap();
  return 0;
}
