// Fuzz target: arbitrary bytes as a struct save file; a read file writes back
// to a text that reads as the same file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/struct_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto f = save::parse_struct_file(std::span(data, size));
  if (!f) return 0;
  const std::string text = save::struct_file_text(*f);
  auto again = save::parse_struct_file(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!again || *again != *f) __builtin_trap();
  return 0;
}
