// Fuzzes the struct record readers of the File and Data libraries and the JSON
// form. The first byte picks the walk and, with its top bit, a save budget of
// 256 bytes instead of the machine's own; a record the File walk reads must
// write back to exactly the bytes it consumed within the same budget, and no
// walk may leave the page's struct half-declared or read past its input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "libs/data/struct_record.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/save_budget.h"

namespace {

using script::AinDataType;

// Struct 0 Inner {float f; string s}, 1 Rec {int i; string s; int[] a; Inner in; bool b}.
struct Machine {
  testing_support::RecordingHost host;
  std::unique_ptr<vm::Vm> vm;
  Machine() {
    testing_support::AinBuilder b(14);
    b.structure("Inner").member("f", AinDataType::Float).member("s", AinDataType::String);
    b.structure("Rec")
        .member("i", AinDataType::Int)
        .member("s", AinDataType::String)
        .member("a", testing_support::type(AinDataType::ArrayInt, -1, 1))
        .member("in", testing_support::type(AinDataType::Struct, 0))
        .member("b", AinDataType::Bool);
    b.function("main").emit("RETURN");
    vm = std::move(*testing_support::make_vm(b));
  }
  // A Rec with a two-element array and an inner struct, as a reader expects.
  int32_t fresh() {
    const int32_t r = *vm::new_struct_object(*vm, 1, host);
    const int32_t sizes[] = {2};
    auto page = vm::heap::new_array(vm->heap, 1, sizes, script::ain::code_of(AinDataType::ArrayInt), -1, -1);
    (void)vm::assign_page_var(*vm, r, 2, script::ain::code_of(AinDataType::ArrayInt),
                              vm::heap::alloc_page(vm->heap, std::move(*page)), host);
    (void)vm::assign_page_var(*vm, r, 3, script::ain::code_of(AinDataType::Struct), *vm::new_struct_object(*vm, 0, host),
                              host);
    return r;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine m;
  if (size == 0) return 0;
  const uint8_t mode = (data[0] & 0x7F) % 3;
  if (data[0] & 0x80)
    m.vm->save_budget = 256;
  else
    m.vm->save_budget.reset();
  const std::size_t room = vm::SaveBudget::within(m.vm->save_budget).limit();
  const std::span<const uint8_t> input(data + 1, size - 1);
  const int32_t rec = m.fresh();
  namespace record = libs::data_lib::record;
  if (mode == 0) {
    if (auto used = record::read_page(*m.vm, m.host, rec, input)) {
      if (*used > input.size()) __builtin_trap();
      std::vector<uint8_t> again;
      if (!record::write_page(*m.vm, rec, again)) __builtin_trap();
      if (again.size() != *used || !std::equal(again.begin(), again.end(), input.begin())) __builtin_trap();
    }
  } else if (mode == 1) {
    if (auto used = record::read_data_page(*m.vm, m.host, rec, input); used && *used > input.size()) __builtin_trap();
  } else {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::size_t pos = 0;
    while (auto value = record::next_json_value(text, pos, room)) {
      if (value->end <= pos || value->end > text.size()) __builtin_trap();
      if (value->value.is_array()) (void)record::fill_from_json(*m.vm, m.host, rec, value->value);
      pos = value->end;
    }
  }
  (void)vm::heap::release(*m.vm, rec, m.host);
  return 0;
}
