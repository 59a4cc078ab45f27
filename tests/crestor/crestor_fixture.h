// A run to call the 3-D family on: the shared state with a graphics context,
// the four records, an empty machine and a recording host.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "hll/state.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"
#include "scene3d/plugin.h"
#include "script/ain_type.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"
#include "testing/log_capture.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace crestor_test {

using namespace vm;
using testing_support::RecordingHost;
using testing_support::show;

inline cell::Int I(int32_t v) { return cell::Int{v}; }
inline cell::Float F(float v) { return cell::Float{v}; }
inline cell::Bool B(bool v) { return cell::Bool{v}; }
inline cell::RefFloat RF(float v) { return cell::RefFloat{-1, 0, v}; }
inline cell::RefInt RI(int32_t v) { return cell::RefInt{-1, 0, v}; }
inline cell::String S(std::string_view text) { return cell::String{-1, core::VexlonString::from_raw(text)}; }
inline cell::RefString RS(std::string_view text) { return cell::RefString{-1, core::VexlonString::from_raw(text)}; }

// A float array slot holding the values.
inline int32_t float_array(Vm& vm, std::vector<float> values) {
  auto page = vm.heap.new_page_record();
  *page = vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayFloat), 0, 1, 0,
                               script::ain::code_of(script::AinDataType::Float));
  for (float v : values) page->values.push_back(std::bit_cast<int32_t>(v));
  return vm::heap::alloc_page(vm.heap, std::move(page));
}

inline std::vector<float> floats_of(Vm& vm, int32_t slot) {
  std::vector<float> out;
  const vm::Page* p = vm.heap.slot(slot).page();
  if (!p) return out;
  for (int32_t w : p->values) out.push_back(std::bit_cast<float>(w));
  return out;
}

struct CrestorFixture {
  gfx::WorkerPool pool;
  hll::StateHandle state;
  std::vector<HllLibrary> libs;
  std::unique_ptr<Vm> machine;
  RecordingHost host;

  // The graphics run on a pool of `threads` workers.
  explicit CrestorFixture(int32_t w = 64, int32_t h = 48, int threads = 1) : pool(threads) {
    state = testing_support::headless_shared(w, h);
    state->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(w, h, pool))); });
    libs = libs::crestor::build_crestor_libraries(state);
    auto m = testing_support::make_empty_vm(14);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  // A new machine whose game folder is `dir`, for the data archive found
  // there, and whose texts are in `encoding`.
  void use_game_dir(const std::string& dir, core::TextEncoding encoding = core::TextEncoding::ShiftJis) {
    vm::VmOptions options;
    options.game_dir = dir;
    options.context = core::GameContext::make(encoding, std::nullopt);
    auto m = testing_support::make_empty_vm(14, options);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  HllLibrary& lib(std::string_view name) { return testing_support::library_named(libs, name); }
  VmResult<HllRet> call_ref(std::string_view library, const std::string& name, std::vector<HllValue>& args) {
    return testing_support::call_library(*machine, host, lib(library), name, args);
  }
  std::string run(std::string_view library, const std::string& name, std::vector<HllValue> args = {}) {
    return show(call_ref(library, name, args));
  }
  // Puts a plugin of the variant straight into a slot, with `instances`
  // records in use, without a data archive.
  void put_plugin(int32_t slot, uint32_t version, int32_t instances) {
    state->with([&](hll::HllState& hs) {
      auto p = std::make_shared<scene3d::crestor::LockedPlugin>();
      p->plugin = scene3d::crestor::new_plugin(version, nullptr);
      for (int32_t i = 0; i < instances; ++i) scene3d::crestor::init_instance_slot(p->plugin, i);
      hs.crestor_host.slots[static_cast<std::size_t>(slot)] = std::move(p);
    });
  }
  // Runs fn on the locked plugin of a slot.
  template <typename Fn>
  decltype(auto) on_plugin(int32_t slot, Fn&& fn) {
    auto p = state->with([&](hll::HllState& hs) { return hs.crestor_host.slots[static_cast<std::size_t>(slot)]; });
    std::lock_guard lock(p->mutex);
    return fn(p->plugin);
  }
};

}  // namespace crestor_test
