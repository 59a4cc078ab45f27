// Movie decoding speed: a 640x480 MPEG-1 program stream made by ffmpeg, decoded
// to RGBA by the engine, beside ffmpeg's own single-threaded decode to RGBA of
// the same file; the decode alone, and its Layer II sound, each beside ffmpeg's
// steady cost of the same work (start-up taken off). Run the rows interleaved:
//   taskset -c N bench_movie --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>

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

// Processor seconds (user and system) one shell command and its children take:
// on a shared machine the wall clock counts other programs' time too, so the
// rows are compared by processor time, ours by the CPU column.
double time_command(const std::string& cmd) {
  auto children = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
  };
  const double before = children();
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) return -1;
  return children() - before;
}

// ffmpeg's steady cost of one pass over the stream, its start-up taken off: the
// same command over the file once and looped kLoops more times (-stream_loop),
// the difference divided by kLoops (processor time). `before_input` goes before -i (decoder
// options), `after_input` after it (the output side). Each iteration is one
// such pair of runs, timed by hand so that repetitions interleave with ours.
constexpr int kLoops = 4;
void ffmpeg_steady(benchmark::State& state, const std::string& before_input, const std::string& after_input) {
  if (stream().empty()) {
    state.SkipWithError("ffmpeg could not make the stream");
    return;
  }
  auto command = [&](int loops) {
    return fmt::format("ffmpeg -hide_banner -nostdin -threads 1 {} -stream_loop {} -i '{}' {} -y /dev/null",
                       before_input, loops, stream_path().string(), after_input);
  };
  for (auto _ : state) {
    const double once = time_command(command(0));
    const double looped = time_command(command(kLoops));
    if (once < 0 || looped < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(std::max(0.0, looped - once) / kLoops);
  }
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
}
BENCHMARK(BM_MovieVideoToRgba)->Unit(benchmark::kMillisecond)->Iterations(3);

// ffmpeg's single-threaded decode and conversion to RGBA of the same file.
void BM_FfmpegVideoToRgbaSteady(benchmark::State& state) {
  ffmpeg_steady(state, "", "-map 0:v -f rawvideo -pix_fmt rgba");
}
BENCHMARK(BM_FfmpegVideoToRgbaSteady)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The decoder alone, beside ffmpeg's decode without a colour conversion.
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
}
BENCHMARK(BM_MovieVideoDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FfmpegVideoDecodeSteady(benchmark::State& state) {
  ffmpeg_steady(state, "", "-map 0:v -f rawvideo -pix_fmt yuv420p");
}
BENCHMARK(BM_FfmpegVideoDecodeSteady)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
    // Like ffmpeg's -map 0:a, the sound alone: the pictures' packets are
    // dropped, not kept for a reader that never comes.
    d.set_video_enabled(false);
    double t;
    while (d.decode_audio_into(pcm, t)) ++frames;
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetItemsProcessed(frames * 1152);
}
BENCHMARK(BM_MovieAudioLayer2)->Unit(benchmark::kMillisecond)->Iterations(3);

// ffmpeg's float Layer II decoder over the same file's sound.
void BM_FfmpegAudioLayer2Steady(benchmark::State& state) { ffmpeg_steady(state, "-c:a mp2float", "-map 0:a -f f32le"); }
BENCHMARK(BM_FfmpegAudioLayer2Steady)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
