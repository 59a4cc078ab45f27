// Fuzzes the reader of WindowSetting.json: a flag it finds must survive the
// writer's form of it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "libs/core/system_libs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto wait = libs::core_lib::parse_window_settings(std::span<const uint8_t>(data, size));
  if (!wait) return 0;
  const std::string text = libs::core_lib::window_settings_json(*wait);
  const auto again = libs::core_lib::parse_window_settings(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (again != wait) __builtin_trap();
  return 0;
}
