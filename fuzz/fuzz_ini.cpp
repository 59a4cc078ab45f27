// Fuzzes the ini reader and the sound-group reading over what it parses.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/ini.h"
#include "config/sound_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entries = config::ini::parse(std::span<const uint8_t>(data, size));
  if (!entries) {
    (void)entries.error().message();
    return 0;
  }
  // What one file makes stays in proportion to its size: count every list
  // element, nested ones too, with a work list.
  std::size_t elements = 0;
  std::vector<const config::IniValue*> work;
  for (const config::IniEntry& e : *entries) work.push_back(&e.value);
  while (!work.empty()) {
    const config::IniValue* v = work.back();
    work.pop_back();
    elements += v->list().size();
    for (const auto& item : v->list()) work.push_back(&item);
    for (const auto& inner : v->formation()) work.push_back(&inner.value);
  }
  if (elements > 4096 + 32 * size) __builtin_trap();
  for (const config::IniEntry& e : *entries) (void)e.value.debug();
  (void)config::mixer::config_from_ini(*entries);
  return 0;
}
