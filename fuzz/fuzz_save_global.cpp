// Fuzz target: arbitrary bytes as a binary global save payload; a read save
// writes back to a payload that reads as the same save, every stored index
// the reader let through lies inside its table, and the payload read in
// place (GlobalSaveView) reads exactly when the tables do, as the same save.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/global_format.h"
#include "save/global_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto s = save::read_global_save(std::span(data, size));
  auto view = save::GlobalSaveView::read(std::span(data, size));
  if (s.has_value() != view.has_value()) __builtin_trap();
  if (!s) {
    if (s.error() != view.error()) __builtin_trap();
    (void)s.error().message();
    return 0;
  }
  if (view->to_save() != *s) __builtin_trap();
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
