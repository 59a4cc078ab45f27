// Fuzzes the message-skip table reader: the first two bytes give the message
// count, the rest is the table file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hll/msg_skip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t count = static_cast<uint64_t>(data[0]) | (static_cast<uint64_t>(data[1]) << 8);
  std::span<const uint8_t> file(data + 2, size - 2);
  auto bits = hll::msg_skip::read_table(file, file.size(), count);
  if (bits.size() != count / 8 + (count % 8 != 0)) __builtin_trap();
  // What is read back writes out in the current form and reads the same again.
  auto again = hll::msg_skip::write_table(count, bits);
  if (hll::msg_skip::read_table(again, again.size(), count) != bits) __builtin_trap();
  return 0;
}
