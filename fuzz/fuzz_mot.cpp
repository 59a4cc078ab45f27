// Fuzz target: MOT motions and ".txa" lists. A motion that reads, written back,
// reads as the same record; every track holds frame-count keys.
#include <cstddef>
#include <cstdint>

#include "fuzz/model3d_compare.h"
#include "testing/model3d_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto enc = core::TextEncoding::Utf8;
  model3d::parser::CrMotion txa;
  model3d::parser::parse_txa({data, size}, txa);
  if (txa.texture_frames.size() > size) __builtin_trap();
  auto mot = model3d::parser::parse_mot({data, size}, "m", enc);
  if (!mot) return 0;
  for (const auto& bone : mot->bones)
    if (bone.keys.size() != mot->frame_count) __builtin_trap();
  auto back = model3d::parser::parse_mot(testing_support::write_mot(*mot, enc), "m", enc);
  if (!back || !model3d_fuzz::same_motion(*mot, *back)) __builtin_trap();
  return 0;
}
