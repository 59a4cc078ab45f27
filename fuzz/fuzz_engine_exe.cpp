// Fuzzes the PE32 parser and the screen size scan of game executables.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/engine_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)config::engine_exe::parse_pe(bytes);
  (void)config::engine_exe::scan_image(bytes);
  return 0;
}
