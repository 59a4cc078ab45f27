// The three screen libraries of one run over one shared state and library
// state, as the family builder makes them, with helpers that call a name of
// any of them the way a script call reaches it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parts_fixture.h"
#include "testing/headless_state.h"

namespace parts_lib_test {

struct GuiFixture {
  hll::StateHandle state = testing_support::headless_shared(64, 48);
  libs::parts_lib::Frame frame{state, std::make_shared<libs::parts_lib::PartsLibState>()};
  vm::HllLibrary parts = libs::parts_lib::register_parts_engine(frame);
  vm::HllLibrary gui = libs::parts_lib::register_gui_engine(frame);
  vm::HllLibrary trelloq = libs::parts_lib::register_trelloq_gui_engine(frame);
  std::unique_ptr<vm::Vm> machine = std::move(*testing_support::make_empty_vm());
  RecordingHost host;

  vm::VmResult<vm::HllRet> call(const vm::HllLibrary& lib, std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::call_library(*machine, host, lib, name, args);
  }
  vm::VmResult<vm::HllRet> call_with(const vm::HllLibrary& lib, std::string_view name,
                                     std::vector<vm::HllValue>& args) {
    return testing_support::call_library(*machine, host, lib, name, args);
  }
  std::string gui_show(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::show(call(gui, name, std::move(args)));
  }
  std::string tq_show(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::show(call(trelloq, name, std::move(args)));
  }
  std::string pe_show(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::show(call(parts, name, std::move(args)));
  }
  void add_cg(std::string_view name, std::shared_ptr<const cg::CgImage> image) {
    state->with([&](hll::HllState& hs) {
      hs.parts.cg_name_table[std::vector<uint8_t>(name.begin(), name.end())] = std::move(image);
    });
  }
  template <typename Fn>
  auto with(Fn&& fn) {
    return state->with([&](hll::HllState& hs) { return fn(hs); });
  }
};

}  // namespace parts_lib_test
