// Movie decoding speed: a 640x480 MPEG-1 program stream made by ffmpeg, decoded
// to RGBA by the engine, beside ffmpeg's own single-threaded decode to RGBA of
// the same file; and its Layer II sound beside ffmpeg's decode of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "movie/mpeg1/decoder.h"
#include "movie/mpeg1/rgba.h"

namespace {

namespace fs = std::filesystem;

// Ten seconds of 640x480 at 25 pictures per second with 192 kbit/s stereo sound.
const fs::path& stream_path() {
  static const fs::path p = [] {
    fs::path dir = fs::temp_directory_path() / "vexlon_bench_movie";
    fs::create_directories(dir);
    fs::path file = dir / "movie640.mpg";
    if (!fs::exists(file)) {
      std::string cmd = fmt::format(
          "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i "
          "\"sine=frequency=440:sample_rate=44100\" -t 10 -c:v mpeg1video -b:v 2500k -g 15 -bf 2 -c:a mp2 -b:a 192k "
          "-ac 2 -f mpeg '{}'",
          file.string());
      if (std::system(cmd.c_str()) != 0) return fs::path();
    }
    return file;
  }();
  return p;
}

const std::vector<uint8_t>& stream() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream f(stream_path(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
  }();
  return bytes;
}

// Seconds one shell command takes, best of three.
double time_command(const std::string& cmd) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) return 0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_MovieVideoToRgba(benchmark::State& state) {
  if (stream().empty()) {
    state.SkipWithError("ffmpeg could not make the stream");
    return;
  }
  int64_t pictures = 0;
  std::vector<uint8_t> rgba(640 * 480 * 4);
  movie::mpeg1::Frame frame;
  for (auto _ : state) {
    movie::mpeg1::Decoder d(movie::mpeg1::BitBuffer::over_memory(stream()));
    d.set_audio_enabled(false);
    while (d.decode_video_into(frame)) {
      movie::mpeg1::frame_to_rgba(frame, 640, 480, rgba);
      ++pictures;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetItemsProcessed(pictures);
  const double ffmpeg = time_command(
      fmt::format("ffmpeg -threads 1 -i '{}' -f rawvideo -pix_fmt rgba -y /dev/null", stream_path().string()));
  state.counters["ffmpeg_s"] = ffmpeg;
}
BENCHMARK(BM_MovieVideoToRgba)->Unit(benchmark::kMillisecond)->Iterations(3);

// The decoder alone, and ffmpeg's decode without a colour conversion, for scale.
void BM_MovieVideoDecodeOnly(benchmark::State& state) {
  if (stream().empty()) {
    state.SkipWithError("ffmpeg could not make the stream");
    return;
  }
  int64_t pictures = 0;
  movie::mpeg1::Frame frame;
  for (auto _ : state) {
    movie::mpeg1::Decoder d(movie::mpeg1::BitBuffer::over_memory(stream()));
    d.set_audio_enabled(false);
    while (d.decode_video_into(frame)) ++pictures;
    benchmark::DoNotOptimize(frame.y.data.data());
  }
  state.SetItemsProcessed(pictures);
  state.counters["ffmpeg_yuv_s"] = time_command(
      fmt::format("ffmpeg -threads 1 -i '{}' -f rawvideo -pix_fmt yuv420p -y /dev/null", stream_path().string()));
}
BENCHMARK(BM_MovieVideoDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MovieAudioLayer2(benchmark::State& state) {
  if (stream().empty()) {
    state.SkipWithError("ffmpeg could not make the stream");
    return;
  }
  int64_t frames = 0;
  std::vector<float> pcm;
  for (auto _ : state) {
    movie::mpeg1::Decoder d(movie::mpeg1::BitBuffer::over_memory(stream()));
    d.has_headers();
    double t;
    while (d.decode_audio_into(pcm, t)) ++frames;
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetItemsProcessed(frames * 1152);
  const double ffmpeg = time_command(
      fmt::format("ffmpeg -threads 1 -c:a mp2float -i '{}' -map 0:a -f f32le -y /dev/null", stream_path().string()));
  state.counters["ffmpeg_s"] = ffmpeg;
}
BENCHMARK(BM_MovieAudioLayer2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
