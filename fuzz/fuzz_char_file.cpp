// Fuzzes the character-file readers over one file given as unscrambled bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hll/char_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  // The reader unscrambles what it keeps; scramble first so the fuzzer's
  // bytes are what the readers see.
  hll::char_file::unscramble(file);
  hll::ChrCache cache;
  cache.root = "/nonexistent";
  if (!cache.keep(1, std::move(file))) return 0;
  (void)cache.id(1);
  (void)cache.name(1);
  for (uint32_t i = 0; i < 27; ++i) (void)cache.status(1, i);
  for (uint32_t i = 0; i < 49; ++i) (void)cache.sentence(1, i);
  for (int32_t k = -1; k < 5; ++k) (void)cache.entry_kind(1, k);
  for (uint32_t c = 8; c < 16; ++c) (void)cache.entry_data(c);
  return 0;
}
