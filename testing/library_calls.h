// Test helpers over a family's library records: the record of a name, and a
// call that first expects the function to have a body.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/vm_harness.h"

namespace testing_support {

// The record named `name` among a family's; a failed expectation, and the
// first record, when none has that name.
template <typename Library>
Library& library_named(std::vector<Library>& libs, std::string_view name) {
  for (Library& l : libs)
    if (l.name == name) return l;
  ADD_FAILURE() << "no library " << name;
  return libs.front();
}

// Calls `library`.NAME with the cells, left as the function left them, after
// expecting the name to have a body (`label` names the library in the message).
inline vm::VmResult<vm::HllRet> call_with_body(vm::Vm& machine, vm::VmHost& host, const vm::HllLibrary& library,
                                               std::string_view label, const std::string& name,
                                               std::vector<vm::HllValue>& args) {
  EXPECT_TRUE(library.functions.contains(name) && library.functions.at(name)) << label << "." << name << " has no body";
  return call_library(machine, host, library, name, args);
}

}  // namespace testing_support
