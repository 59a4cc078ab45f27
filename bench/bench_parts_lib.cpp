// The PartsEngine call cost: script loops of 10^5 SetPos calls and of 10^5
// SetPartsCG calls against the same loops calling a trivial native function of
// the same shape, each pair timed in one run and reported as a ratio per call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench/vm_bench.h"
#include "assets/asset_manager.h"
#include "libs/parts/parts_lib.h"
#include "parts/cg_content.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/temp_dir.h"

namespace {

using namespace testing_support;

constexpr int32_t kCalls = 100000;

// A loop of kCalls calls of library function 0 with (1, x, x), x the loop
// counter when `moving`, else 0.
std::string loop_program(std::string_view library, std::string_view decl, bool moving) {
  const std::string x = moving ? "PUSHLOCALPAGE\nPUSH 0\nREF\n" : "PUSH 0\n";
  return fmt::format(R"(.version 11
.library {}
{}
.function main Int
.local i Int
loop:
PUSH 1
{}{}CALLHLL 0 0 -1
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH {}
LT
IFNZ loop
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.main main
)",
                     library, decl, x, x, kCalls);
}

// A loop of kCalls calls SetPartsCG(1, "pic", 0, 1) of library function 0,
// dropping the answer.
std::string cg_loop_program(std::string_view library, std::string_view decl) {
  return fmt::format(R"(.version 11
.library {}
{}
.function main Int
.local i Int
loop:
PUSH 1
S_PUSH "pic"
PUSH 0
PUSH 1
CALLHLL 0 0 -1
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH {}
LT
IFNZ loop
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.main main
)",
                     library, decl, kCalls);
}

std::unique_ptr<vm::Vm> load(const std::string& text, vm::HllRegistry reg) {
  return load_bytes(assemble(text), std::move(reg));
}

double best_ms(benchmark::State& state, vm::Vm& machine) {
  RecordingHost host;
  double best = -1;
  for (int i = 0; i < 5; ++i) {
    const double t0 = thread_cpu_ms();
    auto r = vm::run_until_exit(machine, host);
    const double ms = thread_cpu_ms() - t0;
    if (!r || *r != kCalls) {
      state.SkipWithError(r ? "wrong result" : r.error().message_text().c_str());
      return -1;
    }
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void BM_SetPosAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  const bool moving = state.range(0) != 0;
  auto hll = hll::state::new_headless_shared(640, 480);
  vm::HllRegistry parts_reg;
  parts_reg.insert(libs::parts_lib::register_parts_engine(hll));
  auto parts_vm =
      load(loop_program("PartsEngine", ".hll SetPos Void part:Int x:Int y:Int", moving), std::move(parts_reg));

  vm::HllRegistry trivial_reg;
  auto lib = vm::HllLibrary::create("Bench");
  lib.add("Three", vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            return vm::ret::Void{};
          }));
  trivial_reg.insert(std::move(lib));
  auto trivial_vm = load(loop_program("Bench", ".hll Three Void a:Int b:Int c:Int", moving), std::move(trivial_reg));

  double parts = 0, trivial = 0;
  for (auto _ : state) {
    parts = best_ms(state, *parts_vm);
    trivial = best_ms(state, *trivial_vm);
    if (parts < 0 || trivial < 0) return;
  }
  state.counters["setpos_ns_per_call"] = parts * 1e6 / kCalls;
  state.counters["trivial_ns_per_call"] = trivial * 1e6 / kCalls;
  state.counters["ratio"] = trivial > 0 ? parts / trivial : 0;
}

// SetPartsCG of the CG the part already shows, against a trivial function
// taking the same four arguments and answering a bool.
void BM_SetPartsCGAgainstTrivialCall(benchmark::State& state) {
  pin_to_one_cpu();
  // The CG comes from the game's archive, as a script's CGs do.
  TempDir tmp;
  AfaEntrySpec entry;
  entry.name = bytes_of("pic");
  entry.data = qnt_file(64, 48, rgba_pattern(64, 48, 5), true);
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", write_afa({entry})}};
  const auto dir = write_game_folder(std::filesystem::path(tmp.path()) / "g", spec);
  auto assets = assets::AssetManager::create(dir.string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
  if (!assets) {
    state.SkipWithError("no archive");
    return;
  }
  auto hll = hll::state::new_headless_shared(640, 480);
  const bool shown = hll->with([&](hll::HllState& hs) {
    hs.assets = std::make_shared<const assets::AssetManager>(std::move(*assets));
    return parts::set_cg(hs.parts, 1, core::VexlonString::from_raw("pic"), 0, 1, hs.assets.get());
  });
  if (!shown) {
    state.SkipWithError("the CG did not show");
    return;
  }
  vm::HllRegistry parts_reg;
  parts_reg.insert(libs::parts_lib::register_parts_engine(hll));
  auto parts_vm = load(cg_loop_program("PartsEngine", ".hll SetPartsCG Bool part:Int name:String deform:Int state:Int"),
                       std::move(parts_reg));

  vm::HllRegistry trivial_reg;
  auto lib = vm::HllLibrary::create("Bench");
  lib.add("Four", vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            return vm::ret::Bool{true};
          }));
  trivial_reg.insert(std::move(lib));
  auto trivial_vm =
      load(cg_loop_program("Bench", ".hll Four Bool a:Int b:String c:Int d:Int"), std::move(trivial_reg));

  double parts = 0, trivial = 0;
  for (auto _ : state) {
    parts = best_ms(state, *parts_vm);
    trivial = best_ms(state, *trivial_vm);
    if (parts < 0 || trivial < 0) return;
  }
  state.counters["setpartscg_ns_per_call"] = parts * 1e6 / kCalls;
  state.counters["trivial_ns_per_call"] = trivial * 1e6 / kCalls;
  state.counters["ratio"] = trivial > 0 ? parts / trivial : 0;
}

}  // namespace

BENCHMARK(BM_SetPosAgainstTrivialCall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetPartsCGAgainstTrivialCall)->Unit(benchmark::kMillisecond)->Iterations(1);
