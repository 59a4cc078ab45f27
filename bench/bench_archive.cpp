// Archive benchmarks: opening a large AFA beside a bare inflate of its index,
// lookups beside a plain hash map, and the CG cache's hit path.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "formats/archive/afa.h"
#include "assets/cg_cache.h"
#include "core/buffer.h"
#include "core/zlib.h"
#include "testing/archive_writers.h"

namespace {

using testing_support::ByteVec;

constexpr int kEntries = 50000;

// A hundred images share a folder and the image number is unique: 12345 gives
// cg\Scene00123\Image12345.qnt.
std::string entry_name(int i) { return fmt::format("cg\\Scene{:05}\\Image{:05}.qnt", i / 100, i); }

// Built on first use and kept, since the library may call a benchmark function several times while
// it settles the iteration count. Each entry holds one byte of data, so the index makes up nearly
// all of the archive.
const ByteVec& big_afa() {
  static const ByteVec bytes = [] {
    std::vector<testing_support::AfaEntrySpec> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
      entries.push_back({testing_support::bytes_of(entry_name(i)), {static_cast<uint8_t>(i)}});
    return testing_support::write_afa(entries);
  }();
  return bytes;
}

void BM_AfaOpenAndFirstLookup(benchmark::State& state) {
  const auto& bytes = big_afa();
  auto content = archive::SharedBytes::from_vector(bytes);
  const std::string probe = entry_name(kEntries / 2);
  for (auto _ : state) {
    auto a = archive::AfaArchive::create(content);
    // The name index is built lazily, so opening alone would leave its cost out; the first lookup
    // brings it into the timed part.
    benchmark::DoNotOptimize((*a)->find_number(archive::as_bytes(probe)));
  }
}
BENCHMARK(BM_AfaOpenAndFirstLookup)->Unit(benchmark::kMillisecond);

void BM_BareIndexInflate(benchmark::State& state) {
  const auto& bytes = big_afa();
  const uint32_t info_size = core::u32_at(bytes, 32);
  const uint32_t unpacked = core::u32_at(bytes, 36);
  // info_size includes 16 bytes that precede the packed stream, so a value of 1016 means 1000
  // packed bytes starting at offset 44.
  core::Bytes packed(bytes.data() + 44, info_size - 16);
  for (auto _ : state) benchmark::DoNotOptimize(core::zlib::inflate_exact(packed, unpacked));
}
BENCHMARK(BM_BareIndexInflate)->Unit(benchmark::kMillisecond);

struct Lookups {
  std::shared_ptr<archive::AfaArchive> archive;
  std::vector<std::string> names, ci_names;
  std::unordered_map<std::string, int32_t> plain;
  Lookups() {
    archive = *archive::AfaArchive::create(archive::SharedBytes::from_vector(big_afa()));
    for (int i = 0; i < kEntries; ++i) {
      names.push_back(entry_name(i));
      std::string ci = names.back();
      // The cast matters because tolower is undefined for a negative char other than EOF.
      for (auto& c : ci) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ci_names.push_back(ci);
      // The key must come from the same stem_key call and encoding as in
      // BM_PlainMapOfNormalisedKeys, or the finds there would miss.
      plain.emplace(archive::stem_key(archive::as_bytes(names.back()), core::TextEncoding::ShiftJis), i);
    }
    // Build the lazy indexes outside the timed loops.
    archive->find_number(archive::as_bytes(names[0]));
    archive->find_number_ci(archive::as_bytes(names[0]));
  }
};

// Callers fetch this before their timed loop, so the costly construction falls outside the
// measurement whichever benchmark runs first.
Lookups& lookups() {
  static Lookups l;
  return l;
}

// With a million lookups per iteration, the milliseconds reported read directly as nanoseconds per
// lookup: 25 ms means 25 ns. The 50000 entries are visited in order, 20 times each.
constexpr int kLookups = 1000000;

void BM_LookupByNumber(benchmark::State& state) {
  auto& l = lookups();
  for (auto _ : state)
    for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(l.archive->get(i % kEntries));
}
BENCHMARK(BM_LookupByNumber)->Unit(benchmark::kMillisecond);

void BM_LookupByName(benchmark::State& state) {
  auto& l = lookups();
  for (auto _ : state)
    for (int i = 0; i < kLookups; ++i)
      benchmark::DoNotOptimize(l.archive->find_number(archive::as_bytes(l.names[i % kEntries])));
}
BENCHMARK(BM_LookupByName)->Unit(benchmark::kMillisecond);

void BM_LookupByNameIgnoringCase(benchmark::State& state) {
  auto& l = lookups();
  for (auto _ : state)
    for (int i = 0; i < kLookups; ++i)
      benchmark::DoNotOptimize(l.archive->find_number_ci(archive::as_bytes(l.ci_names[i % kEntries])));
}
BENCHMARK(BM_LookupByNameIgnoringCase)->Unit(benchmark::kMillisecond);

// Keys are normalised before timing starts, so the loop measures only hashing and finding, a floor
// for the archive's own name lookups.
void BM_PlainMapOfNormalisedKeys(benchmark::State& state) {
  auto& l = lookups();
  std::vector<std::string> keys;
  for (const auto& n : l.names) keys.push_back(archive::stem_key(archive::as_bytes(n), core::TextEncoding::ShiftJis));
  for (auto _ : state)
    for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(l.plain.find(keys[i % kEntries]));
}
BENCHMARK(BM_PlainMapOfNormalisedKeys)->Unit(benchmark::kMillisecond);

assets::CgCache& shared_cache() {
  static assets::CgCache cache;
  // Initialising a function-local static is thread-safe: with two benchmark threads one fills the
  // cache while the other waits, so neither starts on a half-filled cache.
  static const bool filled = [] {
    auto pixels = std::make_shared<const std::vector<uint8_t>>(64 * 64 * 4);
    cg::CgImage image;
    image.width = 64;
    image.height = 64;
    image.pixels = pixels;
    for (int32_t n = 1; n <= 64; ++n) cache.insert(n, image, n);
    return true;
  }();
  (void)filled;
  return cache;
}

void BM_CgCacheHit(benchmark::State& state) {
  auto& cache = shared_cache();
  int32_t n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.lookup(n));
    // Cycles through 1 to 64, the numbers inserted by shared_cache(): 63 goes to 64, and 64 back
    // to 1. Changing one range without the other would time misses.
    n = n % 64 + 1;
  }
}
BENCHMARK(BM_CgCacheHit)->Threads(1)->Threads(2);

}  // namespace
