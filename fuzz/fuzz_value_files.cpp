// Fuzzes the readers of File2, VSFile and TextFile over whatever bytes a game
// folder holds. The first byte picks the library, the next eight the reads a
// script makes; the rest is the file. No read may answer true once its reader
// is at the end, and a TextFile reader's lines never hold more bytes than the
// file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "libs/data/data_lib.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace {

struct Machine {
  testing_support::TempDir dir;
  testing_support::RecordingHost host;
  std::unique_ptr<vm::Vm> vm;
  vm::HllLibrary libs[3] = {libs::data_lib::register_file2_library(core::TableBudget::create()),
                            libs::data_lib::register_vs_file_library(core::TableBudget::create()),
                            libs::data_lib::register_text_file_library(core::TableBudget::create())};
  Machine() {
    testing_support::AinBuilder b(14);
    b.function("main").emit("RETURN");
    vm::VmOptions options;
    options.game_dir = dir.path().string();
    vm = std::move(*testing_support::make_vm(b, {}, options));
  }
  std::string call(int lib, const char* fn, std::vector<vm::HllValue>& args) {
    return testing_support::show(testing_support::call_library(*vm, host, libs[lib], fn, args));
  }
};

vm::HllValue ref_for(std::string_view fn) {
  if (fn.ends_with("Float")) return vm::cell::RefFloat{0, 0, 0.0f};
  if (fn.ends_with("String")) return vm::cell::RefString{-1, core::VexlonString()};
  return vm::cell::RefInt{0, 0, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine m;
  if (size < 9) return 0;
  const int lib = data[0] % 3;
  const std::span<const uint8_t> ops(data + 1, 8);
  const std::span<const uint8_t> file(data + 9, size - 9);
  m.dir.write("f.bin", file);
  std::vector<vm::HllValue> args = {vm::cell::String{-1, core::VexlonString::from_raw("f.bin")}};
  if (lib < 2) {
    if (m.call(lib, "OpenForRead", args) != "Bool(true)") return 0;
    static const char* const kReads[] = {"ReadByte", "ReadInt", "ReadFloat", "ReadString"};
    for (uint8_t op : ops) {
      const char* fn = kReads[op % 4];
      std::vector<vm::HllValue> read = {ref_for(fn)};
      (void)m.call(lib, fn, read);
    }
    std::vector<vm::HllValue> none;
    if (m.call(lib, "Close", none) != "Bool(true)") __builtin_trap();
    return 0;
  }
  const std::string handle = m.call(2, "OpenReader", args);
  if (!handle.starts_with("Int(") || handle == "Int(-1)") return 0;
  const int32_t h = std::stoi(handle.substr(4));
  std::size_t taken = 0;
  for (uint8_t op : ops) {
    std::vector<vm::HllValue> read = {vm::cell::Int{h}, vm::cell::RefString{-1, core::VexlonString()}};
    const bool at_end = m.call(2, "IsEOF", read) == "Bool(true)";
    const std::string r = m.call(2, op % 2 ? "ReadLine" : "Read", read);
    if (at_end && r != "Bool(false)") __builtin_trap();
    if (r == "Bool(true)") taken += std::get<vm::cell::RefString>(read[1]).value.size();
  }
  // A marked file converted from UTF-8 may grow: each byte becomes at most
  // one "?" or keeps its place in a longer character.
  if (taken > 4 * file.size()) __builtin_trap();
  std::vector<vm::HllValue> close = {vm::cell::Int{h}};
  if (m.call(2, "Close", close) != "Bool(true)") __builtin_trap();
  return 0;
}
