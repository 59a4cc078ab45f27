// Fuzzes the text statistics and the encoding rules over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/encoding_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  core::TextStats stats;
  core::inspect::text_stats(bytes, stats);
  (void)core::inspect::name_rule(stats, core::TextEncoding::Cp949);
  (void)core::inspect::image_rule(stats);
  (void)core::inspect::save_rule(stats);
  return 0;
}
