// The machine of the save benchmarks: an image made with the assembler's
// builder, over the core libraries of a 640 x 480 screen, saving through
// the file save store into a folder; its globals set from the heap, and its
// save and load functions run as a compiled game runs them.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "save/store.h"
#include "script/ain_type.h"
#include "testing/headless_state.h"
#include "vm/heap.h"

namespace bench_support {

// The members of each struct of the arrays, as a game's record of a unit or
// an item holds them; Item is the image's first struct.
inline constexpr int kMembers = 11;
inline constexpr int32_t kItem = 0;
inline constexpr std::string_view kKey = "vexlon";

inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Member j of struct i; every member of the array a number of its own.
inline int32_t member_value(int32_t i, int j) { return kMembers * i + j; }
inline std::string text_value(int32_t i) { return std::to_string(1000000 + i); }

// An array of n Items whose members are numbered from 0 on, none shared.
inline int32_t make_items(vm::Heap& h, int32_t n) {
  auto page = vm::heap::new_array(h, 1, std::vector<int32_t>{n}, script::ain::code_of(script::AinDataType::ArrayStruct),
                                  kItem, -1)
                  .value();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = vm::heap::new_struct(h, kItem).value();
    for (int j = 0; j < kMembers; ++j) h.live_page(s)->values[static_cast<std::size_t>(j)] = member_value(i, j);
    page->values[static_cast<std::size_t>(i)] = s;
  }
  return vm::heap::alloc_page(h, std::move(page));
}

// An array of the ints 0 .. n-1.
inline int32_t make_ints(vm::Heap& h, int32_t n) {
  auto page =
      vm::heap::new_array(h, 1, std::vector<int32_t>{n}, script::ain::code_of(script::AinDataType::ArrayInt), -1, -1)
          .value();
  for (int32_t i = 0; i < n; ++i) page->values[static_cast<std::size_t>(i)] = i;
  return vm::heap::alloc_page(h, std::move(page));
}

// An array of n texts, each in a slot of its own, as a game's list of names
// made one by one holds them.
inline int32_t make_texts(vm::Heap& h, int32_t n) {
  auto page =
      std::make_unique<vm::Page>(vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayString), -1, 1, 0,
                                                      script::ain::code_of(script::AinDataType::String)));
  page->values.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    page->values.push_back(vm::heap::alloc_string(h, core::VexlonString::from_raw(text_value(i))));
  vm::heap::count_built_page(h, *page);
  return vm::heap::alloc_page(h, std::move(page));
}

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
