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

// Runs a game over a family's records whose main makes the calls of `round`
// (script code after the image's `declarations`) twice and then pushes 9, the
// game going on. Expects its stack to hold the words of `answers` twice and
// then 9, as `stack_texts` shows them (a failed run ends with its error
// text), and each name of `bodiless` to stay known without a body in the
// records the run linked.
inline void expect_bodiless_calls_do_nothing(std::string_view declarations, std::string_view round,
                                             std::vector<vm::HllLibrary> records,
                                             const std::vector<std::string>& answers,
                                             std::initializer_list<std::string_view> bodiless) {
  vm::HllRegistry registry;
  for (vm::HllLibrary& lib : records) registry.insert(std::move(lib));
  std::string script(declarations);
  script.append("\n.function main Int\n").append(round).append("\n").append(round);
  script.append("\nPUSH 9\nRETURN\n.end\n");
  std::vector<std::string> want = answers;
  want.insert(want.end(), answers.begin(), answers.end());
  want.push_back("9");
  RecordingHost host;
  const FunctionRun run = run_text(script, "main", host, std::move(registry));
  EXPECT_EQ(stack_texts(run, want), want);
  if (run.vm) expect_known_without_body(run.vm->libraries.registry, bodiless);
}

}  // namespace testing_support
