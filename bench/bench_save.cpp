// Save benchmarks: a whole-machine resume image of a heap of 10^5 live slots
// (strings and small arrays) saved (captured, written as JSON, compressed at
// level 1) and loaded (inflated, read, checked, restored), beside zlib at
// level 6, what `gzip -6` runs, and the gzip tool itself, over the same JSON
// text; and a global save holding 10^5 values (an int array of 90,000
// elements and 10,000 strings) written as new images write it (binary payload,
// GD container at level 1) and read back, beside zlib at level 6, what
// `gzip -6` runs, on the same payload. Bytes are reported as counters.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/file.h"
#include "core/zlib.h"
#include "save/gd.h"
#include "save/global_format.h"
#include "save/resume_machine.h"
#include "testing/assembler.h"
#include "testing/vm_harness.h"

namespace {

using namespace save;

BinaryGlobalSave make_save() {
  BinaryGlobalSave s = BinaryGlobalSave::make(7, core::VexlonString::from_raw("key"), 2, nullptr);
  s.init_globals(2);
  GsaveFlatArray flat{10, {}};
  for (int32_t i = 0; i < 90000; ++i) flat.elements.push_back({i * 7 % 1000, 10});
  s.globals[0] = {core::VexlonString::from_raw("numbers"), 14, s.add_array({1, {90000}, {std::move(flat)}}), 0};
  GsaveFlatArray names{12, {}};
  for (int32_t i = 0; i < 10000; ++i)
    names.elements.push_back({s.add_string(core::VexlonString::from_raw(fmt::format("name {}", i))), 12});
  s.globals[1] = {core::VexlonString::from_raw("names"), 16, s.add_array({1, {10000}, {std::move(names)}}), 0};
  return s;
}

void BM_GlobalSaveWrite(benchmark::State& state) {
  const BinaryGlobalSave s = make_save();
  std::size_t bytes = 0;
  for (auto _ : state) {
    GdBlob blob{write_global_save(s), 1, false};
    auto file = blob.encode();
    bytes = file->size();
    benchmark::DoNotOptimize(file);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["payload_bytes"] = static_cast<double>(write_global_save(s).size());
}
BENCHMARK(BM_GlobalSaveWrite)->Unit(benchmark::kMillisecond);

void BM_GlobalSaveRead(benchmark::State& state) {
  const auto file = GdBlob{write_global_save(make_save()), 1, false}.encode().value();
  for (auto _ : state) {
    auto blob = GdBlob::decode(file);
    auto s = read_global_save(blob->unpacked);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_GlobalSaveRead)->Unit(benchmark::kMillisecond);

// The outside comparison: zlib level 6 (gzip -6) over the same payload.
void BM_ZlibLevel6SamePayload(benchmark::State& state) {
  const auto payload = write_global_save(make_save());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = core::zlib::compress(payload, 6);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["compressed_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ZlibLevel6SamePayload)->Unit(benchmark::kMillisecond);

constexpr int kResumeSlots = 100000;

std::unique_ptr<vm::Vm> make_machine() {
  testing_support::AinBuilder b(11);
  b.global("n", testing_support::type(script::AinDataType::Int));
  b.function("main").emit("RETURN").end();
  auto v = std::move(testing_support::make_vm(b).value());
  testing_support::RecordingHost host;
  (void)vm::init_globals(*v, host);
  for (int i = 0; i < kResumeSlots; ++i) {
    if (i % 2) {
      vm::heap::alloc_string(v->heap, core::VexlonString::from_raw(fmt::format("line {} of the text", i)));
    } else {
      auto page = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 4, 10));
      page->values = {i, i + 1, i + 2, i + 3};
      vm::heap::alloc_page(v->heap, std::move(page));
    }
  }
  return v;
}

void BM_ResumeImageSave(benchmark::State& state) {
  auto v = make_machine();
  const auto key = core::VexlonString::from_raw("key");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = encode_image(capture_image(*v, 0, key));
    bytes = file->size();
    benchmark::DoNotOptimize(file);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["json_bytes"] = static_cast<double>(image_to_json(capture_image(*v, 0, key)).size());
}
BENCHMARK(BM_ResumeImageSave)->Unit(benchmark::kMillisecond);

void BM_ResumeImageLoad(benchmark::State& state) {
  auto v = make_machine();
  const auto file = encode_image(capture_image(*v, 0, core::VexlonString::from_raw("key"))).value();
  for (auto _ : state) {
    auto image = decode_image(file);
    auto r = stage_image(*v, *image);
    if (r) vm::install_resume_state(*v, std::move(*r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ResumeImageLoad)->Unit(benchmark::kMillisecond);

// The outside comparison: zlib level 6 (gzip -6) over the image's JSON text.
void BM_ResumeJsonGzip6(benchmark::State& state) {
  auto v = make_machine();
  const std::string text = image_to_json(capture_image(*v, 0, core::VexlonString::from_raw("key")));
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    auto out = core::zlib::compress(bytes, 6);
    out_bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["compressed_bytes"] = static_cast<double>(out_bytes);
}
BENCHMARK(BM_ResumeJsonGzip6)->Unit(benchmark::kMillisecond);

// The outside tool itself: `gzip -6` run on the same JSON text in a file, as
// a child process (wall time, since the child's processor time is not ours).
void BM_ResumeJsonGzipTool(benchmark::State& state) {
  auto v = make_machine();
  const std::string text = image_to_json(capture_image(*v, 0, core::VexlonString::from_raw("key")));
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("vexlon-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto in = dir / "image.json";
  if (!core::file::write_atomic(in.string(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    state.SkipWithError("cannot write the payload");
    return;
  }
  const std::string cmd = fmt::format("gzip -6 -c '{}' > '{}'", in.string(), (dir / "image.json.gz").string());
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("gzip failed");
      break;
    }
  std::error_code ec;
  state.counters["compressed_bytes"] = static_cast<double>(std::filesystem::file_size(dir / "image.json.gz", ec));
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ResumeJsonGzipTool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save's three steps one by one: capturing the machine, writing the JSON
// text, compressing it at level 1.
void BM_ResumeImageJsonOnly(benchmark::State& state) {
  auto v = make_machine();
  const auto im = capture_image(*v, 0, core::VexlonString::from_raw("key"));
  for (auto _ : state) benchmark::DoNotOptimize(image_to_json(im));
}
BENCHMARK(BM_ResumeImageJsonOnly)->Unit(benchmark::kMillisecond);
void BM_ResumeImageCaptureOnly(benchmark::State& state) {
  auto v = make_machine();
  for (auto _ : state) benchmark::DoNotOptimize(capture_image(*v, 0, core::VexlonString::from_raw("key")));
}
BENCHMARK(BM_ResumeImageCaptureOnly)->Unit(benchmark::kMillisecond);
void BM_ResumeImageZlib1Only(benchmark::State& state) {
  auto v = make_machine();
  const std::string text = image_to_json(capture_image(*v, 0, core::VexlonString::from_raw("key")));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        core::zlib::compress(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1));
}
BENCHMARK(BM_ResumeImageZlib1Only)->Unit(benchmark::kMillisecond);

}  // namespace
