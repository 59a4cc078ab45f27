// A machine to call core library functions on: a built image, a recording
// host, one library record, and helpers that build arrays and read the heap.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/core/core_lib.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace core_lib_test {

using namespace vm;
using testing_support::RecordingHost;

struct LibFixture {
  std::unique_ptr<Vm> machine;
  RecordingHost host;
  HllLibrary lib;

  // `script` adds the script functions callbacks name, numbered from 0.
  explicit LibFixture(HllLibrary library, int32_t version = 14,
                      const std::function<void(testing_support::AinBuilder&)>& script = {})
      : lib(std::move(library)) {
    testing_support::AinBuilder b(version);
    if (script) script(b);
    b.function("main").emit("RETURN");
    auto m = testing_support::make_vm(b);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  Heap& heap() { return machine->heap; }

  VmResult<HllRet> call(const std::string& name, std::vector<HllValue> args) { return call_ref(name, args); }
  // As call, with the cells left as the function left them.
  VmResult<HllRet> call_ref(const std::string& name, std::vector<HllValue>& args) {
    HllContext ctx{*machine, host};
    auto it = lib.functions.find(name);
    EXPECT_TRUE(it != lib.functions.end() && it->second) << name;
    if (it == lib.functions.end() || !it->second) return std::unexpected(VmError::message("no such function"));
    return (*it->second)(ctx, args);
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

inline std::string show(const VmResult<HllRet>& r) { return r ? debug(*r) : r.error().message_text(); }

}  // namespace core_lib_test
