// Fuzz target: AMT parameters. A file that reads, written back, reads as the
// same record, with the version's number of values in every entry.
#include <cstddef>
#include <cstdint>

#include "formats/model3d/amt.h"
#include "testing/model3d_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto enc = core::TextEncoding::Utf8;
  auto amt = model3d::parser::parse_amt({data, size}, enc);
  if (!amt) return 0;
  for (const auto& e : amt->entries)
    if (e.values.size() != model3d::parser::amt_values_per_entry(amt->version)) __builtin_trap();
  auto back = model3d::parser::parse_amt(testing_support::write_amt(*amt, enc), enc);
  if (!back || *back != *amt) __builtin_trap();
  return 0;
}
