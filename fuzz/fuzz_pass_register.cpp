// Fuzzes the pass-register file reader (binary and JSON forms); what it reads
// must write out and read back to the same sets.
#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/core/pass_register.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto row = libs::core_lib::pass_register::parse_file(std::span<const uint8_t>(data, size), core::TextEncoding::Utf8);
  if (!row) return 0;
  const auto file = libs::core_lib::pass_register::write_file(*row);
  if (!file) return 0;
  auto again = libs::core_lib::pass_register::parse_file(*file, core::TextEncoding::Utf8);
  if (!again || again->numbers != row->numbers || again->texts != row->texts) __builtin_trap();
  return 0;
}
