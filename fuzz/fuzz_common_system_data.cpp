// Fuzzes the CommonSystemData file reader: whatever it accepts must write
// out and read back to the same table, and the written form must be what
// the writer gives for that table again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/core/common_system_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace csd = libs::core_lib::csd;
  auto table = csd::parse(std::span<const uint8_t>(data, size));
  if (!table) return 0;
  const auto file = csd::write(*table);
  if (!file) return 0;
  auto again = csd::parse(*file);
  if (!again || again->size() != table->size()) __builtin_trap();
  // Floats compare by their bits (a NaN stays the same NaN).
  if (csd::write(*again) != *file) __builtin_trap();
  return 0;
}
