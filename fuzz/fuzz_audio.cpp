// Fuzz target: decodes arbitrary bytes through the format-detecting decoder and
// each decoder on its own (the WAV decoder also over bytes it takes over,
// which must give the same samples), checking what every decoded sound promises (the
// sample count matches frames times channels, a rate, one or two channels,
// every sample finite and within [-1, 1]); the decoded sound then plays
// through a mixer beside the same bytes read as a stream of raw floats, and
// every mixed sample must be finite and within [-1, 1] as well. The same bytes
// are also read as a .wai index and a .bgi table.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "audio/decoder.h"
#include "audio/meta.h"
#include "audio/mixer.h"

namespace {

// How much of the input becomes a stream, and how long the mix runs: a few
// blocks reach every path of the mixer without slowing the decoders' fuzzing.
constexpr std::size_t kMaxStreamSamples = 4096;
constexpr int kMixBlocks = 4;

bool in_range(float s) { return s >= -1.0f && s <= 1.0f; }  // false for NaN

audio::SoundRef check(const audio::AudioResult<audio::SoundRef>& result) {
  if (!result) return nullptr;
  const audio::SoundData& d = **result;
  if (d.sample_rate() == 0 || (d.channels() != 1 && d.channels() != 2)) __builtin_trap();
  if (d.samples().size() != std::size_t{d.frames()} * d.channels()) __builtin_trap();
  for (float s : d.samples())
    if (!in_range(s)) __builtin_trap();
  return *result;
}

// The WAV decoder that takes a file's bytes over gives what the one that
// borrows them gives, sample for sample, and leaves the bytes untouched when
// it fails or does not take them.
void check_wav_file(const audio::SoundRef& borrowed, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  audio::SoundRef taken = check(audio::decoder::decode_wav_file(file));
  if (!taken != !borrowed) __builtin_trap();
  if (!file.empty() && !std::equal(file.begin(), file.end(), bytes.begin(), bytes.end())) __builtin_trap();
  if (!taken) return;
  if (taken->frames() != borrowed->frames() || taken->channels() != borrowed->channels() ||
      taken->sample_rate() != borrowed->sample_rate())
    __builtin_trap();
  const auto a = taken->samples(), b = borrowed->samples();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) __builtin_trap();
}

// The input's bytes as interleaved float frames, delivered once: whatever bit
// patterns they hold (NaN, infinities, huge values) reach the mixer unchecked,
// as a movie decoder's output would.
class RawStream final : public audio::AudioStream {
 public:
  RawStream(std::vector<float> samples, uint32_t rate) : m_samples(std::move(samples)), m_rate(rate) {}
  uint32_t sample_rate() const override { return m_rate; }
  bool refill(std::vector<float>& buffer) override {
    if (m_done) return false;
    m_done = true;
    buffer.insert(buffer.end(), m_samples.begin(), m_samples.end());
    return true;
  }

 private:
  std::vector<float> m_samples;
  uint32_t m_rate;
  bool m_done = false;
};

void check_mix(const audio::SoundRef& sound, std::span<const uint8_t> bytes) {
  audio::Mixer mixer = audio::mixer::from_config(config::SoundConfig{});
  if (sound) {
    audio::MixerVoice& voice = *mixer.voice(mixer.create_voice(sound, std::nullopt));
    voice.playing = true;
    voice.loop_count = 0;  // loops forever, so short sounds fill every block
  }
  std::vector<float> raw(std::min(bytes.size() / 4, kMaxStreamSamples));
  if (!raw.empty()) std::memcpy(raw.data(), bytes.data(), raw.size() * 4);
  const uint32_t rate = bytes.empty() ? 44100 : 8000u + 1000u * bytes[0];
  mixer.add_stream(std::make_unique<RawStream>(std::move(raw), rate), 100);
  std::array<float, 2 * audio::Mixer::kPullBlock> out;
  for (int block = 0; block < kMixBlocks; ++block) {
    mixer.fill_stereo(out);
    for (float s : out)
      if (!in_range(s)) __builtin_trap();
  }
}

}  // namespace

// libvorbisfile 1.3.7 drops the list of stream serial numbers it gathered
// when a file's headers fail after its first page (8 bytes a stream, freed by
// no call we can make); that loss is the library's, not a fault of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::span<const uint8_t> bytes(data, size);
  audio::SoundRef sound = check(audio::decoder::decode_sound(bytes));
  check_wav_file(check(audio::decoder::decode_wav(bytes)), bytes);
  if (audio::decoder::is_ogg_opus(bytes)) check(audio::decoder::decode_ogg_opus(bytes));
  check_mix(sound, bytes);
  auto wai = audio::meta::read_wai(bytes);
  if (wai && wai->version != 3 && wai->version != 4) __builtin_trap();
  (void)audio::meta::read_bgi(bytes);
  return 0;
}
