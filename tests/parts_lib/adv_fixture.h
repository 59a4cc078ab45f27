// A game run to call the sprite-engine and message-log libraries on: the
// shared state with a small screen, the four records over it, a machine and
// a recording host, and helpers that call a name as a script call reaches it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "libs/parts/adv_lib.h"
#include "parts_fixture.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace parts_lib_test {

// The shared state of a run with a 64 x 48 screen.
inline hll::StateHandle screen_state(gfx::WorkerPool& pool) {
  hll::StateHandle state = testing_support::headless_shared(64, 48);
  state->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(64, 48, pool))); });
  return state;
}

struct AdvFixture {
  gfx::WorkerPool pool{1};
  hll::StateHandle state = screen_state(pool);
  std::map<std::string, vm::HllLibrary> libs;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;

  explicit AdvFixture(std::unique_ptr<vm::Vm> vm = nullptr) {
    machine = vm ? std::move(vm) : std::move(*testing_support::make_empty_vm());
    for (auto& lib : {libs::parts_lib::register_plimsk_sprite_engine(state),
                      libs::parts_lib::register_vardu_adv_engine(state),
                      libs::parts_lib::register_vardu_adv_log_list(state),
                      libs::parts_lib::register_nimsho_log_viewer(state)})
      libs.emplace(lib.name, lib);
  }

  vm::VmResult<vm::HllRet> call(std::string_view lib, std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::call_library(*machine, host, libs.at(std::string(lib)), name, args);
  }
  // The same over the caller's cells, so that by-reference results stay there.
  vm::VmResult<vm::HllRet> call_with(std::string_view lib, std::string_view name, std::vector<vm::HllValue>& args) {
    return testing_support::call_library(*machine, host, libs.at(std::string(lib)), name, args);
  }
  std::string show(std::string_view lib, std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::show(call(lib, name, std::move(args)));
  }
  // Runs a module hook of a record.
  vm::VmResult<void> hook(std::string_view lib, vm::HllHookKind kind) {
    vm::HllContext ctx{*machine, host};
    return (*libs.at(std::string(lib)).hook(kind))(ctx);
  }
  template <typename Fn>
  auto with(Fn&& fn) {
    return state->with([&](hll::HllState& hs) { return fn(hs); });
  }
  // A live slot holding an int array of `words`.
  int32_t int_array(std::vector<int32_t> words) {
    auto page = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, words.size(), -1));
    page->values = std::move(words);
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  // A live slot holding the null page.
  int32_t null_array() { return vm::heap::alloc_page(machine->heap, nullptr); }
  std::vector<int32_t> words(int32_t slot) const {
    const vm::Page* p = machine->heap.live_page(slot);
    return p ? p->values : std::vector<int32_t>{};
  }
};

inline vm::cell::String Str(std::string_view s) { return vm::cell::String{-1, core::VexlonString::from_raw(s)}; }

// The same run, called by function name in PlimskSpriteEngine.
struct PlimskFixture : AdvFixture {
  std::string show(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return AdvFixture::show("PlimskSpriteEngine", name, std::move(args));
  }
  vm::VmResult<vm::HllRet> call(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return AdvFixture::call("PlimskSpriteEngine", name, std::move(args));
  }
};

}  // namespace parts_lib_test
