// A machine whose game folder is a fresh temporary folder, one library record
// of the file and data family, and calls that answer the result's debug text
// or the error text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/data/data_lib.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace data_lib_test {

using namespace vm;

struct LibFixture {
  testing_support::TempDir dir;
  std::unique_ptr<Vm> machine;
  testing_support::RecordingHost host;
  HllLibrary lib;

  explicit LibFixture(HllLibrary library) : lib(std::move(library)) {
    VmOptions options;
    options.game_dir = dir.path().string();
    auto m = testing_support::make_empty_vm(14, options);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  // As call, with the cells left as the function left them.
  std::string call_ref(const std::string& name, std::vector<HllValue>& args) {
    EXPECT_TRUE(lib.functions.contains(name) && lib.functions.at(name)) << "no function " << name;
    return testing_support::show(testing_support::call_library(*machine, host, lib, name, args));
  }
  std::string call(const std::string& name, std::vector<HllValue> args) { return call_ref(name, args); }
};

inline core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }
inline cell::Int I(int32_t v) { return cell::Int{v}; }
inline cell::String S(std::string_view s) { return cell::String{-1, vs(s)}; }

}  // namespace data_lib_test
