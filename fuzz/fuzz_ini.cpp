// Fuzzes the ini reader and the sound-group reading over what it parses.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/ini.h"
#include "config/sound_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entries = core::ini::parse(std::span<const uint8_t>(data, size));
  if (!entries) {
    (void)entries.error().message();
    return 0;
  }
  for (const core::IniEntry& e : *entries) (void)e.value.debug();
  (void)core::mixer::config_from_ini(*entries);
  return 0;
}
