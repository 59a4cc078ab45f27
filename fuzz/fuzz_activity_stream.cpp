// Fuzz target: arbitrary bytes as a compressed activity record stream, or as
// the payload behind the container, so mutations reach the records. A stream
// that reads is read the same way twice, names only versions 6 and 7 and
// gives every plain part its three states; a read stream then builds into an
// engine whose parts the activity lists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/zlib.h"
#include "parts/activity.h"
#include "parts/activity_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const auto enc = core::encoding::clamp(data[0] >> 4);
  std::optional<parts::ActivityDesc> desc;
  if (data[0] % 2 == 0) {
    desc = parts::activity_stream::parse(rest, enc);
  } else {
    desc = parts::activity_stream::read_activity(rest, enc);
    // The same payload behind the container reads alike.
    std::vector<uint8_t> wrapped(4);
    const auto n = static_cast<uint32_t>(rest.size());
    for (int k = 0; k < 4; ++k) wrapped[k] = static_cast<uint8_t>(n >> (8 * k));
    auto z = core::zlib::compress(rest, 1);
    if (!z) __builtin_trap();
    wrapped.insert(wrapped.end(), z->begin(), z->end());
    const bool contained = parts::activity_stream::parse(wrapped, enc).has_value();
    if (n != 0 && n <= parts::activity_stream::kMaxPayload && contained != desc.has_value()) __builtin_trap();
  }
  if (!desc) return 0;
  if (desc->version != 6 && desc->version != 7) __builtin_trap();
  for (const auto& p : desc->parts)
    if (auto* s = std::get_if<parts::StatesDesc>(&p.kind); s && s->states.size() != 3) __builtin_trap();
  // Small activities only: building draws, and the fuzzer wants speed.
  if (desc->parts.size() > 64) return 0;
  auto e = parts::new_engine(64, 64);
  const std::size_t count = desc->parts.size();
  if (parts::gui_api::build_activity(e, core::VexlonString::from_raw("a"), std::move(*desc), nullptr)) {
    if (parts::gui_api::activity_part_count(e, core::VexlonString::from_raw("a")) != static_cast<int32_t>(count))
      __builtin_trap();
  } else if (!e.parts.empty() || !e.activities.empty()) {
    __builtin_trap();  // a failed build leaves nothing behind
  }
  return 0;
}
