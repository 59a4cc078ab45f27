// Fuzzes the ini reader and the sound-group reading over what it parses.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/ini.h"
#include "config/sound_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entries = config::ini::parse(std::span<const uint8_t>(data, size));
  if (!entries) {
    (void)entries.error().message();
    return 0;
  }
  for (const config::IniEntry& e : *entries) (void)e.value.debug();
  (void)config::mixer::config_from_ini(*entries);
  return 0;
}
