// Save benchmarks: a global save holding 10^5 values (an int array of 90,000
// elements and 10,000 strings) written as new images write it (binary payload,
// GD container at level 1) and read back, beside zlib at level 6, what
// `gzip -6` runs, on the same payload. Bytes are reported as counters.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/zlib.h"
#include "save/gd.h"
#include "save/global_format.h"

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

}  // namespace
