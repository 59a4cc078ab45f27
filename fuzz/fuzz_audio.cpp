// Fuzz target: decodes arbitrary bytes through the format-detecting decoder and
// each decoder on its own, checking what every decoded sound promises (the
// sample count matches frames times channels, a rate, one or two channels,
// every sample finite and within [-1, 1]); the same bytes are also read as a
// .wai index and a .bgi table.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/decoder.h"
#include "audio/meta.h"

namespace {

void check(const audio::AudioResult<audio::SoundRef>& result) {
  if (!result) return;
  const audio::SoundData& d = **result;
  if (d.sample_rate() == 0 || (d.channels() != 1 && d.channels() != 2)) __builtin_trap();
  if (d.samples().size() != std::size_t{d.frames()} * d.channels()) __builtin_trap();
  for (float s : d.samples())
    if (!(s >= -1.0f && s <= 1.0f)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::span<const uint8_t> bytes(data, size);
  check(audio::decoder::decode_sound(bytes));
  check(audio::decoder::decode_wav(bytes));
  if (audio::decoder::is_ogg_opus(bytes)) check(audio::decoder::decode_ogg_opus(bytes));
  auto wai = audio::meta::read_wai(bytes);
  if (wai && wai->version != 3 && wai->version != 4) __builtin_trap();
  (void)audio::meta::read_bgi(bytes);
  return 0;
}
