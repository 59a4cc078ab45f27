// A script run over the libraries a game's run registers for a 640 x 480
// screen (the core, sprite and parts families), with the run's native-table
// budget at its default limit: the benchmarks that call libraries by their
// registered names, as a compiled game does, start from it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "gfx/pool.h"
#include "hll/registry.h"
#include "hll/state.h"
#include "libs/core/core_lib.h"
#include "libs/parts/parts_lib.h"
#include "libs/sprite/sprite_lib.h"
#include "testing/vm_harness.h"
#include "vm/native_call.h"

namespace bench_support {

struct GameRun {
  gfx::WorkerPool pool{1};
  hll::StateHandle hll = screen_state(640, 480, pool);
  std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(hll);
  RecordingHost host;
  // The last machine, kept with its libraries' tables until the next run.
  std::unique_ptr<vm::Vm> machine;

  // The libraries of this run, made as a run makes them.
  vm::HllRegistry registry() const {
    return hll::registry::new_registry(hll, libs::core_lib::register_core_libraries, nullptr, nullptr,
                                       libs::sprite::register_qlim_libraries, nullptr,
                                       libs::parts_lib::register_parts_libraries);
  }
  // Runs `program` on a fresh machine over `reg`: its answer, or -1 with the
  // error told on standard error.
  int32_t run_program(const std::string& program, vm::HllRegistry reg) {
    machine.reset();
    machine = load_script(program, std::move(reg));
    if (!vm::native::link_libraries(*machine)) return -1;
    auto r = vm::run_until_exit(*machine, host);
    if (!r) std::fprintf(stderr, "the script stopped: %s\n", r.error().message_text().c_str());
    return r ? *r : -1;
  }
};

}  // namespace bench_support
