// Fuzz target: arbitrary bytes as pactex activity data (an EX file) read
// under the encoding the first byte picks. A tree that reads stays within
// the walk's limits, reads the same way twice, and builds into an engine
// whose activity lists every part, or fails leaving nothing behind.
#include <cstddef>
#include <cstdint>

#include "parts/activity.h"
#include "parts/pactex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const auto enc = core::encoding::clamp(data[0] % 5);
  auto desc = parts::pactex::parse(rest, enc);
  if (!desc) return 0;
  if (desc->parts.size() > parts::pactex::kMaxParts) __builtin_trap();
  auto again = parts::pactex::parse(rest, enc);
  if (!again || again->parts.size() != desc->parts.size() || again->end_keys != desc->end_keys) __builtin_trap();
  for (std::size_t i = 0; i < desc->parts.size(); ++i)
    if (again->parts[i].name != desc->parts[i].name) __builtin_trap();
  if (desc->parts.size() > 64) return 0;
  auto e = parts::new_engine(64, 64);
  const std::size_t count = desc->parts.size();
  if (parts::gui_api::build_activity(e, core::VexlonString::from_raw("a"), std::move(*desc), nullptr)) {
    if (parts::gui_api::activity_part_count(e, core::VexlonString::from_raw("a")) != static_cast<int32_t>(count))
      __builtin_trap();
  } else if (!e.parts.empty() || !e.activities.empty()) {
    __builtin_trap();
  }
  return 0;
}
