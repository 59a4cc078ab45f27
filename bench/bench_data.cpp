// Data file benchmarks: loading a table-heavy EX file of about 10 MB beside a
// bare inflate of its payload, building the value index of that file, and
// parsing a FLAT animation of 1000 timeline elements.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/format_constants.h"
#include "core/zlib.h"
#include "formats/data/ex_index.h"
#include "testing/data_writers.h"

namespace {

using namespace testing_support;
using data::ex::ExValueType;

// Item tables as games keep them: an id, a float, a name and a few integers per
// row, in several tables, until the value stream reaches about 10 MB.
constexpr std::size_t kStreamTarget = 10u << 20;
constexpr int kRowsPerTable = 20000;

struct ExFixture {
  ByteVec file;
  ByteVec zlib_payload;  // the container's payload with the substitution undone
  uint32_t inflated = 0;
  ExFixture() {
    data::ex::ExFile ex;
    std::vector<data::ex::ExField> fields = {
        ex_field(ExValueType::Int, "id"), ex_field(ExValueType::Float, "rate"), ex_field(ExValueType::String, "name"),
        ex_field(ExValueType::Int, "hp"), ex_field(ExValueType::Int, "atk"),    ex_field(ExValueType::Int, "def")};
    std::size_t bytes = 0;
    for (int t = 0; bytes < kStreamTarget; ++t) {
      std::vector<std::vector<data::ex::ExValue>> rows;
      for (int r = 0; r < kRowsPerTable; ++r) {
        const int id = t * kRowsPerTable + r;
        rows.push_back({ex_int(id), ex_float(id * 0.5f), ex_string(fmt::format("Monster{:07}", id)), ex_int(id % 9999),
                        ex_int(id % 321), ex_int(id % 77)});
      }
      ex.blocks.push_back(ex_block(fmt::format("table{}", t), ex_table(fields, std::move(rows))));
      // Per row: six kinds, four 4-byte numbers, a 4-byte length and 14 bytes of name.
      bytes += std::size_t(kRowsPerTable) * (6 * 4 + 5 * 4 + 4 + 14);
    }
    file = ex_file(ex);
    inflated = core::u32_at(file, 28);
    const auto& table = core::format_constants::kExPayloadByteTablePlaceholder;
    zlib_payload.assign(file.begin() + 32, file.end());
    for (auto& b : zlib_payload) b = table[b];
  }
};

const ExFixture& ex_fixture() {
  static const ExFixture f;
  return f;
}

// The load alone: the model of the previous round is dropped outside the
// timed part, as a game keeps a loaded file for the rest of its run.
void BM_ExLoad(benchmark::State& state) {
  const auto& f = ex_fixture();
  for (auto _ : state) {
    auto ex = data::ex::load(f.file);
    if (!ex) state.SkipWithError(ex.error().message().c_str());
    benchmark::DoNotOptimize(ex);
    state.PauseTiming();
    ex = std::unexpected(core::CoreError::other(""));
    state.ResumeTiming();
  }
  state.counters["stream_MB"] = f.inflated / 1048576.0;
  state.SetBytesProcessed(int64_t(state.iterations()) * f.inflated);
}
BENCHMARK(BM_ExLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The load with the model dropped inside the timed part.
void BM_ExLoadAndDrop(benchmark::State& state) {
  const auto& f = ex_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(data::ex::load(f.file));
}
BENCHMARK(BM_ExLoadAndDrop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The outside comparison: zlib alone over the same payload.
void BM_ExBareInflate(benchmark::State& state) {
  const auto& f = ex_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(core::zlib::inflate_exact(f.zlib_payload, f.inflated));
  state.SetBytesProcessed(int64_t(state.iterations()) * f.inflated);
}
BENCHMARK(BM_ExBareInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExBuildIndex(benchmark::State& state) {
  const auto ex = data::ex::load(ex_fixture().file).value();
  for (auto _ : state) benchmark::DoNotOptimize(data::ex::build_index(ex));
}
BENCHMARK(BM_ExBuildIndex)->Unit(benchmark::kMillisecond);

// 1000 elements in 10 keyframe timelines of 100 frames, version 9 (compressed
// timeline list, 100-byte records), with a small library.
ByteVec flat_fixture() {
  data::flat::FlatFile m;
  m.header.version = 9;
  m.header.values = {30, 1280, 720, 0, 0, 1280, 720};
  for (int t = 0; t < 10; ++t) {
    data::flat::FlatTimeline tl;
    tl.name = core::VexlonString::from_str_in(fmt::format("layer{}", t), core::TextEncoding::ShiftJis);
    tl.kind = 3;
    tl.frame_count = 100;
    for (int i = 0; i < 100; ++i) tl.frames.push_back(flat_element(t * 100 + i, 9));
    m.timelines.push_back(std::move(tl));
  }
  for (int i = 0; i < 10; ++i)
    m.items.push_back(
        flat_item(fmt::format("cg{}", i), data::flat::FlatCg{ByteVec(256, static_cast<uint8_t>(i)), true}));
  return flat_file(m, {"FLAT", 32, false, false, true});
}

void BM_FlatParse1000Elements(benchmark::State& state) {
  const ByteVec file = flat_fixture();
  std::size_t elements = 0;
  for (auto _ : state) {
    auto flat = data::flat::parse(file);
    if (!flat) state.SkipWithError(flat.error().message().c_str());
    elements = 0;
    for (const auto& t : flat->timelines) elements += t.frames.size();
    benchmark::DoNotOptimize(flat);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_FlatParse1000Elements)->Unit(benchmark::kMicrosecond);

}  // namespace
