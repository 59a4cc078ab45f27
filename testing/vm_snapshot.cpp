// The comparable text of a machine's state.
#include "testing/vm_snapshot.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace testing_support {

// Writes the state in a fixed order, one line per frame and per slot, so that two texts can be
// compared whole. A string slot reads like `5: r1 q9 strue "hi"`.
std::string machine_snapshot(const vm::Vm& v) {
  std::string out = fmt::format("ip {} stack [{}] next_seq {} free_pos {}\n", v.ip,
                                fmt::join(v.stack.begin(), v.stack.end(), " "), v.heap.next_seq(), v.heap.free_pos());
  for (const auto& f : v.frames)
    out += fmt::format("frame f{} page{} struct{} ret{}\n", f.fno, f.page_slot, f.struct_page, f.return_address);
  for (std::size_t i = 0; i < v.heap.size(); ++i) {
    const vm::HeapSlot& s = v.heap.slot(i);
    // Both conditions are needed: an empty slot that still has a count, or contents left at count
    // 0, is a difference worth showing.
    if (s.is_empty() && s.ref_count == 0) continue;
    out += fmt::format("{}: r{} q{} s{}", i, s.ref_count, s.seq, s.is_string);
    if (const auto* t = s.string()) out += " \"" + std::string(t->view()) + "\"";
    if (const vm::Page* p = s.page())
      out += fmt::format(" t{} i{} r{} [{}]", static_cast<int>(p->page_type), p->index, p->array_rank,
                         fmt::join(p->values, " "));
    if (s.is_null_page()) out += " null";
    out += "\n";
  }
  // Listed in its own order, so the same free slots in another order give another text.
  for (int32_t f : v.heap.free_list()) out += fmt::format("{} ", f);
  return out;
}

}  // namespace testing_support
