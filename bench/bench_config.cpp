// Start-up configuration costs: scanning a game executable for its screen size
// and parsing an engine ini file.
#include <benchmark/benchmark.h>

#include <string>

#include "config/engine_exe.h"
#include "config/ini.h"
#include "testing/pe_writer.h"

namespace {

// A 4 MiB code section of filler with the settings class at its end: the scan
// walks every byte of it once per pattern.
void BM_ScanExecutable(benchmark::State& state) {
  testing_support::PeBuilder pe;
  std::vector<uint8_t> filler(4u << 20, 0x90);
  pe.code(filler);
  pe.data(std::vector<uint8_t>(1u << 20, 0));
  pe.add_getter_class(1280, 720);
  auto bytes = pe.build();
  for (auto _ : state) benchmark::DoNotOptimize(config::engine_exe::scan_image(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanExecutable);

void BM_ParseIni(benchmark::State& state) {
  std::string text = "CodeName = \"game.ain\"\nGameName = \"Title\"\nViewWidth = 1280\nViewHeight = 720\n";
  for (int i = 0; i < 200; ++i) text += "Key" + std::to_string(i) + " = \"value\", {1, 2.5, true}  ; comment\n";
  for (auto _ : state) benchmark::DoNotOptimize(config::ini::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseIni);

}  // namespace
