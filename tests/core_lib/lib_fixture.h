// A machine to call core library functions on: a built image, a recording
// host, one library record, and helpers that build arrays and read the heap.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/game_context.h"
#include "libs/core/core_lib.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace core_lib_test {

using namespace vm;
using testing_support::LogCapture;
using testing_support::RecordingHost;

struct LibFixture {
  std::unique_ptr<Vm> machine;
  RecordingHost host;
  HllLibrary lib;
  // The call instruction's type parameter handed to every call.
  int32_t type_param = -1;

  // `script` adds the script functions callbacks name, numbered from 0.
  explicit LibFixture(HllLibrary library, int32_t version = 14,
                      const std::function<void(testing_support::AinBuilder&)>& script = {})
      : lib(std::move(library)) {
    auto m = testing_support::make_empty_vm(version, {}, script);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  Heap& heap() { return machine->heap; }

  // Runs the machine as a game of `encoding` with the host folders `roots`.
  void use_game(core::TextEncoding encoding, std::optional<core::hostpath::HostRoots> roots = std::nullopt) {
    machine->options.context = core::GameContext::make(encoding, std::move(roots));
    machine->image.text_encoding = encoding;
  }

  VmResult<HllRet> call(const std::string& name, std::vector<HllValue> args) { return call_ref(name, args); }
  // As call, with the cells left as the function left them.
  VmResult<HllRet> call_ref(const std::string& name, std::vector<HllValue>& args) {
    EXPECT_TRUE(lib.functions.contains(name) && lib.functions.at(name)) << name;
    return testing_support::call_library(*machine, host, lib, name, args, type_param);
  }

  // A one-dimensional array of the data-type code holding the words.
  int32_t array(int32_t array_code, std::vector<int32_t> words) {
    auto p = std::make_unique<Page>(page::make_array(array_code, -1, 1, 0, -1));
    p->values = std::move(words);
    return heap::alloc_page(heap(), std::move(p));
  }
  int32_t ints(std::vector<int32_t> v) { return array(14, std::move(v)); }
  int32_t floats(const std::vector<float>& v) {
    std::vector<int32_t> w;
    for (float f : v) w.push_back(std::bit_cast<int32_t>(f));
    return array(15, std::move(w));
  }
  int32_t strings(const std::vector<std::string>& v) {
    std::vector<int32_t> w;
    for (const auto& s : v) w.push_back(heap::alloc_string(heap(), core::VexlonString::from_raw(s)));
    return array(16, std::move(w));
  }
  int32_t null_array() { return heap::alloc_page(heap(), nullptr); }

  std::vector<int32_t> words(int32_t slot) {
    const Page* p = heap().live_page(slot);
    return p ? p->values : std::vector<int32_t>{};
  }
  std::vector<std::string> texts(int32_t slot) {
    std::vector<std::string> out;
    for (int32_t w : words(slot)) out.push_back(testing_support::string_at(*machine, w));
    return out;
  }
  int32_t refs(int32_t slot) { return heap().slot(static_cast<std::size_t>(slot)).ref_count; }
};

// Script functions for callbacks, numbered from 0: even(x) = x % 2 == 0;
// less(x, y) = x < y; vs2(x) = x - 2.
constexpr int32_t kEven = 0, kLess = 1, kVs2 = 2;

inline void script_callbacks(testing_support::AinBuilder& b) {
  using script::AinDataType;
  b.function("even")
      .returns(AinDataType::Int)
      .arg("x", AinDataType::Int)
      .emit("PUSHLOCALPAGE")
      .emit("PUSH", 0)
      .emit("REF")
      .emit("PUSH", 2)
      .emit("MOD")
      .emit("PUSH", 0)
      .emit("EQUALE")
      .emit("RETURN");
  b.function("less")
      .returns(AinDataType::Int)
      .arg("x", AinDataType::Int)
      .arg("y", AinDataType::Int)
      .emit("PUSHLOCALPAGE")
      .emit("PUSH", 0)
      .emit("REF")
      .emit("PUSHLOCALPAGE")
      .emit("PUSH", 1)
      .emit("REF")
      .emit("LT")
      .emit("RETURN");
  b.function("vs2")
      .returns(AinDataType::Int)
      .arg("x", AinDataType::Int)
      .emit("PUSHLOCALPAGE")
      .emit("PUSH", 0)
      .emit("REF")
      .emit("PUSH", 2)
      .emit("SUB")
      .emit("RETURN");
}

inline cell::Callback cb(int32_t f) { return cell::Callback{-1, f}; }

using testing_support::show;

// One call and its shown result; a table of them runs in order on one library.
struct CallStep {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};
inline void run_call_steps(LibFixture& f, std::span<const CallStep> steps) {
  for (const CallStep& s : steps) EXPECT_EQ(show(f.call(s.fn, s.args)), s.result) << s.fn << " " << debug(s.args);
}

// One call on an int array of a machine with the script callbacks.
struct IntArrayCase {
  const char* what;
  std::vector<int32_t> start;
  const char* fn;
  std::vector<HllValue> rest;  // the arguments after the array
  std::string result;          // "%s" stands for the array's slot
  std::vector<int32_t> after;
};

// Checks the result, the words left and an empty value stack; answers the
// array's reference count afterwards.
inline int32_t run_int_array_case(const IntArrayCase& c) {
  LibFixture f(libs::core_lib::register_array_library(), 14, script_callbacks);
  const int32_t s = f.ints(c.start);
  std::vector<HllValue> args{cell::Array{s}};
  args.insert(args.end(), c.rest.begin(), c.rest.end());
  std::string expect = c.result;
  if (auto at = expect.find("%s"); at != std::string::npos) expect.replace(at, 2, std::to_string(s));
  EXPECT_EQ(show(f.call(c.fn, args)), expect) << c.what;
  EXPECT_EQ(f.words(s), c.after) << c.what;
  EXPECT_TRUE(f.machine->stack.empty()) << c.what;
  return f.refs(s);
}

// Runs `code` as main's body after `declarations` on a machine whose registry
// holds every core library, built over a headless state of its own (the
// libraries keep it for as long as the run's machine holds them).
inline testing_support::FunctionRun run_with_core_libraries(std::string_view declarations, std::string_view code,
                                                            RecordingHost& host) {
  auto state = testing_support::headless_shared(1, 1);
  HllRegistry registry;
  for (auto& lib : libs::core_lib::register_core_libraries(state)) registry.insert(std::move(lib));
  return testing_support::run_main_body(declarations, code, host, std::move(registry));
}

}  // namespace core_lib_test
