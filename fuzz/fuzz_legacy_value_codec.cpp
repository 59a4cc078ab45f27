// Fuzzes vmFile's value codec: the bytes are read at the cursor into a tree of
// pages the writer built (a struct of an int, a float, a string, an int
// array, a nested struct and a two-dimensional string array), then the tree
// is written back. Reads never fail or move the cursor past the end, every
// string read stays a live heap string, and the written bytes read back into
// the same tree give the same bytes again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "libs/legacy/value_codec.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace {

using script::AinDataType;
using script::AinType;
using script::ain::code_of;

struct Tree {
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  int32_t root = -1;
};

// Struct 0 Inner {int v; string s}, 1 Root {int i; float f; string s; int[] a; Inner in; string[][] g}.
Tree build() {
  Tree t;
  testing_support::AinBuilder b(14);
  b.structure("Inner").member("v", AinDataType::Int).member("s", AinDataType::String);
  b.structure("Root")
      .member("i", AinDataType::Int)
      .member("f", AinDataType::Float)
      .member("s", AinDataType::String)
      .member("a", AinType(AinDataType::ArrayInt, -1, 1))
      .member("in", AinType(AinDataType::Struct, 0, 0))
      .member("g", AinType(AinDataType::ArrayString, -1, 2));
  b.function("main").emit("RETURN");
  t.machine = std::move(*testing_support::make_vm(b));
  vm::Heap& h = t.machine->heap;
  t.root = *vm::new_struct_object(*t.machine, 1, t.host);
  const int32_t a[] = {5};
  const int32_t g[] = {2, 3};
  const int32_t arr = vm::heap::alloc_page(h, std::move(*vm::heap::new_array(h, 1, a, code_of(AinDataType::ArrayInt), -1, -1)));
  const int32_t grid =
      vm::heap::alloc_page(h, std::move(*vm::heap::new_array(h, 2, g, code_of(AinDataType::ArrayString), -1, -1)));
  const int32_t inner = *vm::new_struct_object(*t.machine, 0, t.host);
  // Members that hold pages get the pages built here, whatever they held.
  const std::pair<std::size_t, int32_t> members[] = {{3, arr}, {4, inner}, {5, grid}};
  for (const auto& [n, slot] : members) {
    const int32_t old = h.live_page(t.root)->values[n];
    h.live_page(t.root)->values[n] = slot;
    if (old > 0 && h.is_live(old)) vm::heap::unref(h, old);
  }
  return t;
}

void check_strings(const vm::Heap& h, int32_t slot) {
  const vm::Page* p = h.live_page(slot);
  if (!p) __builtin_trap();
  if (!h.live_string(p->values[2])) __builtin_trap();
  if (!h.live_string(h.live_page(p->values[4])->values[1])) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree tree = build();
  vm::Heap& h = tree.machine->heap;
  const script::Ain& image = tree.machine->image;
  libs::legacy::VmOpenFile in{.path = {}, .data = std::vector<uint8_t>(data, data + size)};
  if (!libs::legacy::read_page(h, image, in, tree.root)) __builtin_trap();
  if (in.position > in.data.size()) __builtin_trap();
  check_strings(h, tree.root);
  libs::legacy::VmOpenFile out;
  if (!libs::legacy::write_page(h, image, out, tree.root)) __builtin_trap();
  out.position = 0;
  if (!libs::legacy::read_page(h, image, out, tree.root)) __builtin_trap();
  libs::legacy::VmOpenFile again;
  if (!libs::legacy::write_page(h, image, again, tree.root) || again.data != out.data) __builtin_trap();
  return 0;
}
