// Audio speed: mixing 32 voices with fades into 48 kHz stereo through the host
// pull (voices of float and of 16-bit data), and decoding a 60 s file of each compressed format beside
// `ffmpeg -threads 1 -i f -f null -` on the same file, timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include "audio/decoder.h"
#include "audio/system.h"
#include "testing/temp_dir.h"

namespace {

// 32 looping stereo voices, every one fading all through the run, of 44100 Hz
// data (resampled to 48000) or of 48000 Hz data (Opus sounds decode at 48000),
// held as floats or, as 16-bit WAV files are, as 16-bit samples.
audio::AudioSystem mixing_scene(audio::FadeCurve curve, bool all_curves, uint32_t data_rate = 44100,
                                bool sixteen_bit = false) {
  config::SoundConfig config;
  for (const char* name : {"Master", "BGM", "SE", "Voice", "Hero"})
    config.groups.push_back({core::VexlonString::from_raw(name), 90});
  audio::AudioSystem sys = audio::new_audio_system(config, 48000);
  std::vector<float> samples(2 * 441000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.001f * static_cast<float>(i));
  audio::SoundRef data;
  if (sixteen_bit) {
    std::vector<uint8_t> block(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto q = static_cast<uint16_t>(static_cast<int16_t>(std::lround(samples[i] * 32767.0f)));
      block[2 * i] = static_cast<uint8_t>(q);
      block[2 * i + 1] = static_cast<uint8_t>(q >> 8);
    }
    data = *audio::SoundData::create_pcm16(data_rate, 2, std::move(block), 0, samples.size());
  } else {
    data = *audio::SoundData::create(data_rate, 2, std::move(samples));
  }
  auto mixer = sys.mixer->lock();
  for (uint32_t i = 0; i < 32; ++i) {
    audio::MixerVoice& v = *mixer->voice(mixer->create_voice(data, std::nullopt));
    v.playing = true;
    v.loop_count = 0;
    v.group = i % 5;
    v.position = i * 1000;
    v.fading = true;
    v.fade_curve = all_curves ? static_cast<audio::FadeCurve>(i % audio::kFadeCurveCount) : curve;
    v.fade_length = 10u * 441000u;  // longer than the run: the fade is running throughout
    v.fade_start = 1.0f;
    v.fade_target = 0.2f;
  }
  return sys;
}

void mix_one_second(benchmark::State& state, audio::AudioSystem sys) {
  std::vector<float> out(2 * 48000);
  for (auto _ : state) {
    audio::pull_stereo(*sys.mixer, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of audio mixed per second: the real-time factor.
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Mix32VoicesLinearFades(benchmark::State& state) {
  mix_one_second(state, mixing_scene(audio::FadeCurve::Linear, false));
}
BENCHMARK(BM_Mix32VoicesLinearFades)->Unit(benchmark::kMillisecond);

void BM_Mix32VoicesAllCurves(benchmark::State& state) {
  mix_one_second(state, mixing_scene(audio::FadeCurve::Linear, true));
}
BENCHMARK(BM_Mix32VoicesAllCurves)->Unit(benchmark::kMillisecond);

void BM_Mix32Voices48kLinearFades(benchmark::State& state) {
  mix_one_second(state, mixing_scene(audio::FadeCurve::Linear, false, 48000));
}
BENCHMARK(BM_Mix32Voices48kLinearFades)->Unit(benchmark::kMillisecond);

void BM_Mix32Voices16BitLinearFades(benchmark::State& state) {
  mix_one_second(state, mixing_scene(audio::FadeCurve::Linear, false, 44100, true));
}
BENCHMARK(BM_Mix32Voices16BitLinearFades)->Unit(benchmark::kMillisecond);

void BM_Mix32Voices48k16BitLinearFades(benchmark::State& state) {
  mix_one_second(state, mixing_scene(audio::FadeCurve::Linear, false, 48000, true));
}
BENCHMARK(BM_Mix32Voices48k16BitLinearFades)->Unit(benchmark::kMillisecond);

// 60 s of stereo (a tone and pink noise), encoded once per run.
class Corpus {
 public:
  static Corpus& get() {
    static Corpus c;
    return c;
  }
  const std::vector<uint8_t>& file(const std::string& name) { return m_files.at(name); }
  // Best of three wall-clock runs of the outside decoder, in seconds.
  double ffmpeg_seconds(const std::string& name) {
    auto it = m_ffmpeg.find(name);
    if (it != m_ffmpeg.end()) return it->second;
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      run("ffmpeg -v error -threads 1 -i " + name + " -f null -");
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return m_ffmpeg[name] = best;
  }

 private:
  Corpus() {
    run("sox -n -r 44100 -c 2 -b 16 src.wav synth 60 sine 440 pinknoise vol 0.5");
    run("oggenc -Q -q 5 -o f.ogg src.wav");
    run("opusenc --quiet --bitrate 128 src.wav f.opus");
    run("ffmpeg -v error -y -i src.wav -c:a libmp3lame -b:a 192k f.mp3");
    run("flac -s -f -o f.flac src.wav");
    for (const char* name : {"f.ogg", "f.opus", "f.mp3", "f.flac"})
      m_files[name] = testing_support::read_file(m_dir.path() / name);
  }
  void run(const std::string& command) {
    std::string full = "cd '" + m_dir.path().string() + "' && (" + command + ") >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) std::abort();
  }

  testing_support::TempDir m_dir;
  std::map<std::string, std::vector<uint8_t>> m_files;
  std::map<std::string, double> m_ffmpeg;
};

void decode(benchmark::State& state, const std::string& name) {
  const auto& bytes = Corpus::get().file(name);
  double ffmpeg = Corpus::get().ffmpeg_seconds(name);
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto data = audio::decoder::decode_sound(bytes);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!data) state.SkipWithError(data.error().message().c_str());
    benchmark::DoNotOptimize(data);
  }
  state.counters["ffmpeg_ms"] = ffmpeg * 1000;
  state.counters["best_ms"] = best * 1000;
  state.counters["ratio_to_ffmpeg"] = best / ffmpeg;
}

void BM_DecodeVorbis60s(benchmark::State& state) { decode(state, "f.ogg"); }
void BM_DecodeOpus60s(benchmark::State& state) { decode(state, "f.opus"); }
void BM_DecodeMp360s(benchmark::State& state) { decode(state, "f.mp3"); }
void BM_DecodeFlac60s(benchmark::State& state) { decode(state, "f.flac"); }
BENCHMARK(BM_DecodeVorbis60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOpus60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp360s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlac60s)->Unit(benchmark::kMillisecond);

}  // namespace
