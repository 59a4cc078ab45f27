// Fuzz target: arbitrary bytes as a GD save container; a decoded container
// encodes again to one that decodes to the same payload, level and scramble.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/gd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto blob = save::GdBlob::decode(std::span(data, size));
  if (!blob) {
    (void)blob.error().message();
    return 0;
  }
  auto file = blob->encode();
  if (!file) __builtin_trap();
  auto again = save::GdBlob::decode(*file);
  if (!again || again->unpacked != blob->unpacked || again->level != blob->level || again->scrambled != blob->scrambled)
    __builtin_trap();
  return 0;
}
