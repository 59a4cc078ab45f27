// Fuzz target: arbitrary bytes as an RSM resume save image (the first byte
// chooses the header-only read); a read save writes back to an image that
// reads as the same save.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/rsm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool header_only = data[0] & 1;
  auto s = save::read_rsm_resume_save(std::span(data + 1, size - 1), header_only);
  if (!s) {
    (void)s.error().message();
    return 0;
  }
  if (header_only && !s->header_only) __builtin_trap();
  // The writer stores every string flag as 0.
  for (auto& item : s->heap) item.flag = 0;
  auto image = save::write_rsm_resume_save(*s);
  if (!image) return 0;
  auto again = save::read_rsm_resume_save(*image, header_only);
  if (!again || *again != *s) __builtin_trap();
  return 0;
}
