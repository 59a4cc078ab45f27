// A script that calls String.SearchAll of "a" over a text of one letter "a"
// repeated, then answers the length of the list it stored (Array.Numof); the
// regular-expression tests and the core-library benchmark run it alike.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>

#include "libs/core/core_lib.h"
#include "testing/vm_harness.h"

namespace core_lib_test {

// `heap_budget`: the heap's byte budget, when a smaller one than its own.
inline testing_support::FunctionRun run_search_all_every_letter(std::size_t letters,
                                                                testing_support::RecordingHost& host,
                                                                std::size_t heap_budget = vm::Heap::kMaxBytes) {
  const std::string text = fmt::format(R"(.version 14
.global out ArrayString
.library String
.hll SearchAll Bool text:String out:RefArrayString pattern:String
.library Array
.hll Numof Int a:RefArrayString
.function main Int
S_PUSH "{}"
PUSHGLOBALPAGE
PUSH 0
REF
S_PUSH "a"
CALLHLL 0 0 -1
POP
PUSHGLOBALPAGE
PUSH 0
REF
CALLHLL 1 0 -1
RETURN
.end
.main main
)",
                                       std::string(letters, 'a'));
  vm::HllRegistry registry;
  registry.insert(libs::core_lib::register_string_library());
  registry.insert(libs::core_lib::register_array_library());
  return testing_support::run_text(text, "main", host, std::move(registry), {},
                                   [&](vm::Vm& v) { v.heap.set_byte_limit(heap_budget); });
}

}  // namespace core_lib_test
