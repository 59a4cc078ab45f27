// Fuzz target: arbitrary bytes as a binary global save payload; a read save
// writes back to a payload that reads as the same save, and every stored
// index the reader let through lies inside its table.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/global_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto s = save::read_global_save(std::span(data, size));
  if (!s) {
    (void)s.error().message();
    return 0;
  }
  for (const auto& r : s->records) {
    const std::size_t limit = r.kind == save::kRecordStruct ? s->keyvals.size() : s->globals.size();
    for (int32_t v : r.values)
      if (v < 0 || static_cast<std::size_t>(v) >= limit) __builtin_trap();
  }
  for (const auto& a : s->arrays)
    for (const auto& f : a.flat_arrays)
      if (f.elements.size() != static_cast<std::size_t>(a.dims.at(0))) __builtin_trap();
  auto again = save::read_global_save(save::write_global_save(*s));
  if (!again || *again != *s) __builtin_trap();
  return 0;
}
