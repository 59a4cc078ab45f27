// Fuzzes the text statistics and the encoding rules over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/encoding_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  config::TextStats stats;
  config::detect::text_stats(bytes, stats);
  (void)config::detect::name_rule(stats, core::TextEncoding::Cp949);
  (void)config::detect::image_rule(stats);
  (void)config::detect::save_rule(stats);
  return 0;
}
