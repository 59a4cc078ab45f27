// Fuzzes the two mixer settings readers: every volume read is a percent in
// 0..100, a list has one entry per record of the old form, and whatever the
// readers give writes out and reads back as the same list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "libs/core/mixer_functions.h"

namespace {

namespace ms = libs::core_lib::mixer_settings;

void check(const std::vector<ms::ChannelSetting>& list) {
  for (const auto& [volume, muted] : list)
    if (volume < 0 || volume > 100) __builtin_trap();
  const auto again = ms::parse_json(ms::to_json(list));
  if (!again || *again != list) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto list = ms::parse_json(std::string_view(reinterpret_cast<const char*>(data), size))) check(*list);
  if (auto list = ms::parse_old(std::span<const uint8_t>(data, size))) {
    if (list->size() != data[1] || size != 2 + 3 * list->size()) __builtin_trap();
    check(*list);
  }
  return 0;
}
