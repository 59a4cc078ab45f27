// Benchmarks: loading and walking a large synthetic script image (50 000
// functions, about 4 MB of code), plain and compressed.
#include <benchmark/benchmark.h>

#include "script/ain.h"
#include "script/instructions.h"
#include "testing/assembler.h"

namespace {

using script::AinDataType;
using testing_support::AinBuilder;
using testing_support::Container;

constexpr int kFunctions = 50000;

// Each function: two locals, 80 bytes of mixed instructions.
std::vector<uint8_t> large_image(Container container) {
  AinBuilder b(12);
  // S_PUSH below takes i % 64, so these 64 strings keep its operand in range: function 130 pushes
  // string 2.
  for (int i = 0; i < 64; ++i) b.string("text " + std::to_string(i));
  b.structure("S").member("a", AinDataType::Int).member("b", AinDataType::String);
  for (int i = 0; i < kFunctions; ++i) {
    auto f = b.function("f" + std::to_string(i)).returns(AinDataType::Int);
    f.arg("n", AinDataType::Int).local("s", AinDataType::String);
    f.emit("PUSH", i).emit("SH_LOCALREF", 0).emit("ADD").emit("S_PUSH", i % 64);
    // Function 0 names itself as callee and the others name the one before, so the operand is an
    // existing function for every i. The image is loaded and walked but not run, so the self-call
    // never recurses.
    f.emit("SH_LOCALASSIGN", 1, 7).emit("CALLFUNC", i == 0 ? 0 : i - 1).emit("F_PUSH", 2.5f);
    f.emit("SH_IF_LOC_LT_IMM", 0, 5, 0).emit("PUSH", 3).emit("POP").emit("POP").emit("RETURN");
  }
  return b.build(container).value();
}

void load(benchmark::State& state, Container container) {
  std::vector<uint8_t> file = large_image(container);
  for (auto _ : state) {
    auto ain = script::Ain::create(file);
    benchmark::DoNotOptimize(ain);
  }
  // The rate counts bytes of the container as built, so for the compressed image it is per packed
  // byte; compare the forms by time instead.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

void BM_LoadPlain(benchmark::State& state) { load(state, Container::Plain); }
void BM_LoadCompressed(benchmark::State& state) { load(state, Container::Compressed); }
void BM_LoadScrambled(benchmark::State& state) { load(state, Container::Scrambled); }

void BM_WalkCode(benchmark::State& state) {
  auto ain = script::Ain::create(large_image(Container::Plain)).value();
  for (auto _ : state) {
    auto cursor = script::InstructionCursor::new_at(ain, 0);
    // The sum needs 64 bits: the PUSH i and CALLFUNC i - 1 operands alone add up to about 2.5
    // billion, past the int32_t limit. Using it keeps the decoding from being optimised away.
    int64_t n = 0;
    while (auto ins = cursor.next()) n += ins->args[0];
    benchmark::DoNotOptimize(n);
  }
  // Counts the code section alone, unlike load(), which counts the whole file.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ain.code.size()));
  state.counters["code_bytes"] = static_cast<double>(ain.code.size());
}

BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkCode)->Unit(benchmark::kMillisecond);

}  // namespace
