// Fuzzes YeltMisc.LoadStruct over whatever bytes a struct file holds: the
// "MD" form (its size, the scrambled stream and the words read into a new
// struct) and the JSON list it falls back to. The first byte picks the
// machine's save budget (the saves' own limit, or 4 KiB); the rest is the
// file. A load that answers 0 or fails leaves the heap exactly as it was, and
// within the saves' own limit a struct read from an "MD" file (which fills
// every member) saves to a file that loads again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "libs/media/media_lib.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"

namespace {

// S {n Int, s String, a int[], in Inner, l int[][]} with Inner {f Float}.
struct Machine {
  testing_support::TempDir dir;
  testing_support::RecordingHost host;
  std::unique_ptr<vm::Vm> vm;
  vm::HllLibrary lib = libs::media_lib::register_yelt_misc(testing_support::headless_shared(64, 64));
  Machine() {
    testing_support::AinBuilder b(14);
    b.structure("Inner").member("f", script::AinDataType::Float);
    b.structure("S")
        .member("n", script::AinDataType::Int)
        .member("s", script::AinDataType::String)
        .member("a", testing_support::type(script::AinDataType::ArrayInt, -1, 1))
        .member("in", testing_support::type(script::AinDataType::Struct, 0))
        .member("l", testing_support::type(script::AinDataType::ArrayInt, -1, 2));
    b.function("main").emit("RETURN");
    vm::VmOptions options;
    options.game_dir = dir.path().string();
    vm = std::move(*testing_support::make_vm(b, {}, options));
  }
  std::string call(const char* fn, int32_t slot, const char* file) {
    std::vector<vm::HllValue> args = {vm::cell::Struct{slot}, vm::cell::String{-1, core::VexlonString::from_raw(file)}};
    return testing_support::show(testing_support::call_library(*vm, host, lib, fn, args));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine m;
  if (size < 1) return 0;
  if (data[0] & 1)
    m.vm->save_budget = 4 << 10;
  else
    m.vm->save_budget.reset();
  m.dir.write("f.dat", std::span(data + 1, size - 1));
  const int32_t s = vm::heap::new_struct(m.vm->heap, 1).value();
  const std::string before = testing_support::machine_snapshot(*m.vm);
  const std::string loaded = m.call("LoadStruct", s, "f.dat");
  if (loaded != "Int(1)") {
    if (testing_support::machine_snapshot(*m.vm) != before) __builtin_trap();
  } else if (!m.vm->save_budget && size >= 5 && std::memcmp(data + 1, "MD\x01\x01", 4) == 0) {
    const std::string saved = m.call("SaveStruct", s, "g.dat");
    // A struct read from a file holds only what a struct file can hold.
    if (saved != "Int(1)") __builtin_trap();
    const int32_t t = vm::heap::new_struct(m.vm->heap, 1).value();
    if (m.call("LoadStruct", t, "g.dat") != "Int(1)") __builtin_trap();
    vm::heap::unref(m.vm->heap, t);
  }
  vm::heap::unref(m.vm->heap, s);
  return 0;
}
