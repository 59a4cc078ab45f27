// Fuzz target: an SCT page (first byte even) or an ARY page (odd) read into
// a machine with a small struct table. A page that reads is written again,
// read back and written once more: both writes must be equal. Releasing the
// page must leave the heap with the slots it had before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/buffer.h"
#include "libs/dungeon/pages.h"
#include "testing/assembler.h"
#include "testing/vm_harness.h"

namespace {

using script::AinDataType;
using testing_support::type;

// leaf { int x; string name; }  tree { int i; bool b; float f; string s;
// leaf child; array<leaf> list; }
vm::Vm& machine() {
  static std::unique_ptr<vm::Vm> m =
      std::move(*testing_support::make_empty_vm(14, {}, [](testing_support::AinBuilder& b) {
        b.structure("leaf").member("x", AinDataType::Int).member("name", AinDataType::String);
        b.structure("tree")
            .member("i", AinDataType::Int)
            .member("b", AinDataType::Bool)
            .member("f", AinDataType::Float)
            .member("s", AinDataType::String)
            .member("child", type(AinDataType::Struct, 0))
            .member("list", type(AinDataType::ArrayStruct, 0, 1));
      }));
  return *m;
}

vm::VmResult<vm::OptPage> read(vm::Vm& m, bool array, const std::vector<uint8_t>& bytes) {
  core::Buffer r(bytes.data(), bytes.size());
  return array ? libs::dungeon::read_array(r, m) : libs::dungeon::read_struct(r, m);
}

std::optional<std::vector<uint8_t>> write(vm::Vm& m, bool array, int32_t slot) {
  core::BufferWriter w;
  const vm::Page* p = m.heap.live_page(slot);
  const auto ok = array ? libs::dungeon::write_array(w, m, slot, p->index, p->array_struct_type, false)
                        : libs::dungeon::write_struct(w, m, slot);
  if (!ok) return std::nullopt;
  return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  vm::Vm& m = machine();
  const bool array = (data[0] & 1) != 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const std::size_t before = testing_support::live_slots(m);
  auto page = read(m, array, bytes);
  if (!page) {
    if (testing_support::live_slots(m) != before) std::abort();
    return 0;
  }
  const int32_t slot = vm::heap::alloc_page(m.heap, std::move(*page));
  const auto first = write(m, array, slot);
  if (first) {
    auto again = read(m, array, *first);
    if (!again) std::abort();
    const int32_t slot2 = vm::heap::alloc_page(m.heap, std::move(*again));
    const auto second = write(m, array, slot2);
    if (!second || *second != *first) std::abort();
    vm::heap::unref(m.heap, slot2);
  } else if (array) {
    // Only an array of a type the format cannot store refuses to be written.
    const int32_t t = m.heap.live_page(slot)->index;
    if (t == 14 || t == 16 || t == 17) std::abort();
  } else {
    std::abort();
  }
  vm::heap::unref(m.heap, slot);
  if (testing_support::live_slots(m) != before) std::abort();
  return 0;
}
