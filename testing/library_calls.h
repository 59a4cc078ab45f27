// Test helpers over a family's library records: the record of a name, a
// call that first expects the function to have a body, and a script's calls
// of the names a family knows without one.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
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

// Expects each "Library.Function" of `names` to be known without a body in
// the registry: a call that does nothing gives such a name no body.
inline void expect_known_without_body(const vm::HllRegistry& registry, std::span<const std::string_view> names) {
  for (std::string_view full : names) {
    const std::size_t dot = full.find('.');
    const vm::HllLibrary* lib = registry.get(full.substr(0, dot));
    const std::string name(full.substr(dot + 1));
    EXPECT_TRUE(lib && lib->functions.contains(name) && !lib->functions.at(name))
        << full << " is not known without a body";
  }
}

// Runs main of the script text over a family's records as a game does and
// answers the words it leaves on its stack, as `stack_texts` shows them (a
// failed run ends with its error text), after expecting each name of
// `bodiless` to stay known without a body in the records the run linked.
inline std::vector<std::string> bodiless_call_stack(std::string_view script, std::vector<vm::HllLibrary> records,
                                                    std::span<const std::string> expected,
                                                    std::initializer_list<std::string_view> bodiless) {
  vm::HllRegistry registry;
  for (vm::HllLibrary& lib : records) registry.insert(std::move(lib));
  RecordingHost host;
  const FunctionRun run = run_text(script, "main", host, std::move(registry));
  if (run.vm) expect_known_without_body(run.vm->libraries.registry, bodiless);
  return stack_texts(run, expected);
}

}  // namespace testing_support
