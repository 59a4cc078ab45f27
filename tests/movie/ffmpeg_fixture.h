// Streams made by ffmpeg at test time, and ffmpeg's own decode of them, for the
// movie tests to compare against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/temp_dir.h"

namespace movie_test {

// Runs a shell command quietly; true on success.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline bool have_ffmpeg() {
  static const bool ok = run("ffmpeg -hide_banner -version");
  return ok;
}

// One shared folder for the whole test program: each stream is made once.
inline const testing_support::TempDir& fixture_dir() {
  static testing_support::TempDir dir;
  return dir;
}

// Makes (once) a stream by ffmpeg arguments and returns its path.
inline std::filesystem::path make_stream(const std::string& name, const std::string& args) {
  std::filesystem::path p = fixture_dir().path() / name;
  if (!std::filesystem::exists(p)) run(fmt::format("ffmpeg -hide_banner -y {} '{}'", args, p.string()));
  return p;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  if (!std::filesystem::exists(p)) return {};
  return testing_support::read_file(p);
}

// ffmpeg's decode of a stream's pictures as raw planar 4:2:0, display order.
inline std::vector<uint8_t> ffmpeg_yuv(const std::filesystem::path& stream) {
  std::filesystem::path out = stream;
  out += ".yuv";
  run(fmt::format("ffmpeg -hide_banner -y -i '{}' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '{}'",
                  stream.string(), out.string()));
  return read_bytes(out);
}

// ffmpeg's float Layer II decoder's output as interleaved stereo 32-bit floats
// (a mono stream's one channel given to both sides, unscaled).
inline std::vector<float> ffmpeg_pcm(const std::filesystem::path& stream, bool mono) {
  std::filesystem::path out = stream;
  out += ".f32";
  run(fmt::format("ffmpeg -hide_banner -y -c:a mp2float -i '{}' -map 0:a -f f32le -c:a pcm_f32le '{}'", stream.string(),
                  out.string()));
  std::vector<uint8_t> bytes = read_bytes(out);
  std::vector<float> samples(bytes.size() / 4);
  if (!samples.empty()) __builtin_memcpy(samples.data(), bytes.data(), samples.size() * 4);
  if (!mono) return samples;
  std::vector<float> stereo(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
  return stereo;
}

// Peak signal to noise ratio of two 8-bit sample runs, in dB (99 when equal).
inline double psnr(const uint8_t* a, const uint8_t* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// Signal to noise ratio of `test` against `reference`, in dB.
inline double snr(const float* reference, const float* test, std::size_t n) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < n; ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double d = static_cast<double>(reference[i]) - test[i];
    noise += d * d;
  }
  if (noise == 0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

}  // namespace movie_test
