// A machine to call vmFile on: a temporary folder with the save folder its
// paths map into, the legacy libraries over a headless shared state, a
// recording host, and vmFile's functions called by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hll/state.h"
#include "libs/legacy/legacy_lib.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace legacy_test {

struct VmFileRun {
  testing_support::TempDir dir;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  hll::StateHandle state = testing_support::headless_shared(16, 16);
  std::vector<vm::HllLibrary> libs = libs::legacy::build_legacy_vm_libraries(state);
  vm::HllLibrary* lib = nullptr;

  VmFileRun() { std::filesystem::create_directories(save()); }

  // Gives `b` an empty main, builds the machine on its image with `options`
  // and finds vmFile among the libraries.
  void start(testing_support::AinBuilder& b, const vm::VmOptions& options) {
    b.function("main").emit("RETURN");
    auto m = testing_support::make_vm(b, {}, options);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
    for (vm::HllLibrary& l : libs)
      if (l.name == "vmFile") lib = &l;
  }

  std::filesystem::path save() const { return dir.path() / "save"; }

  std::string call(const std::string& name, std::vector<vm::HllValue> args) { return call_ref(name, args); }
  std::string call_ref(const std::string& name, std::vector<vm::HllValue>& args) {
    EXPECT_TRUE(lib->functions.contains(name) && lib->functions.at(name)) << name;
    return testing_support::show(testing_support::call_library(*machine, host, *lib, name, args));
  }
  // The handle Open answers for `path` in `mode`, or -1 when it fails.
  int32_t handle(std::string_view path, int32_t mode) {
    const std::string r = call("Open", {vm::cell::String{-1, core::VexlonString::from_raw(path)}, vm::cell::Int{mode}});
    return r.starts_with("Int(") ? std::stoi(r.substr(4)) : -1;
  }
};

}  // namespace legacy_test
