// The machine of the save benchmarks: an image made with the assembler's
// builder, over the core libraries of a 640 x 480 screen, saving through
// the file save store into a folder; its globals set from the heap, and its
// save and load functions run as a compiled game runs them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bench/bench_support.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "save/store.h"
#include "testing/headless_state.h"
#include "vm/heap.h"

namespace bench_support {

struct SaveGame {
  RecordingHost host;
  std::unique_ptr<vm::Vm> vm;

  // Makes the machine of the image, saving into `folder` (the older
  // resume saves in the RSM form or as JSON, when told); ends the process
  // when the image does not load.
  void make(testing_support::AinBuilder& b, const std::string& folder, std::optional<bool> rsm_saves = {}) {
    vm::VmOptions options = vm::VmOptions::defaults();
    options.save_folder = folder;
    options.save_store = std::make_shared<save::FileSaveStore>();
    if (rsm_saves) options.rsm_saves = *rsm_saves;
    auto made = testing_support::make_vm(b,
                                         hll::registry::new_registry(testing_support::headless_shared(640, 480),
                                                                     libs::core_lib::register_core_libraries),
                                         options);
    if (!made) {
      std::fprintf(stderr, "the image did not load: %s\n", made.error().c_str());
      std::abort();
    }
    vm = std::move(*made);
    if (!vm::init_globals(*vm, host)) std::abort();
  }

  vm::Heap& heap() { return vm->heap; }
  int32_t global(int32_t g) const { return vm->heap.live_page(0)->values[static_cast<std::size_t>(g)]; }
  // Puts `word`, with the reference the caller made, in global g, letting go
  // of what it held.
  void set_global(int32_t g, int32_t word) {
    const int32_t old = global(g);
    if (old > 0) vm::heap::unref(heap(), old);
    if (!vm::heap::write_var(heap(), 0, g, word)) std::abort();
  }

  // Runs the script's function (its save or load): its answer, or -1 with
  // the error's text in `error` when the call ends the game.
  int32_t call(std::string_view function, std::string& error) {
    auto r = vm::run_function(*vm, *vm->image.function_index_str(function), -1, host);
    if (!r) {
      error = r.error().message_text();
      return -1;
    }
    const int32_t answer = vm->stack.back();
    vm->stack.pop_back();
    return answer;
  }
};

}  // namespace bench_support
