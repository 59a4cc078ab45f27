// Chains and rings of structs that share their members.
#include "testing/shared_structs.h"

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Members name their struct by index before it is declared, so the n + 1 declarations must get
// consecutive indexes. With n = 3 and C0 at 5, C0 refers to 6, C1 to 7, C2 holds the Int and Ring
// is 8. n must be at least 1, or no first index is found.
int32_t declare_shared_structs(AinBuilder& b, int n) {
  int32_t first = -1;
  for (int i = 0; i < n; ++i) {
    auto st = b.structure("C" + std::to_string(i));
    if (i == 0) first = st.index();
    if (i + 1 < n) {
      st.member("a", type(script::AinDataType::Struct, first + i + 1))
          .member("b", type(script::AinDataType::Struct, first + i + 1));
    } else {
      st.member("v", script::AinDataType::Int);
    }
  }
  const int32_t ring = first + n;
  b.structure("Ring")
      .member("a", type(script::AinDataType::Struct, ring))
      .member("b", type(script::AinDataType::Struct, ring))
      .member("v", script::AinDataType::Int);
  return first;
}

// Building from the last struct up means the slot to store already exists when its holder is made.
// The struct types must follow one another from `first`, as declare_shared_structs lays them out.
int32_t make_chain(vm::Heap& h, int32_t first, int n, int32_t leaf) {
  int32_t next = -1;
  for (int i = n - 1; i >= 0; --i) {
    const int32_t s = vm::heap::new_struct(h, first + i).value();
    if (i == n - 1) {
      (void)vm::heap::write_var(h, s, 0, leaf);
    } else {
      // The reference made with `next` goes to a; b takes one more.
      (void)vm::heap::write_var(h, s, 0, next);
      (void)vm::heap::write_var(h, s, 1, next);
      (void)vm::heap::ref(h, next);
    }
    next = s;
  }
  return next;
}

// All nodes are made first, since the last needs the slot of the first. The two added references
// per node stand for its neighbour's a and b, so the one from new_struct remains besides them.
// With n = 1 the node holds itself.
int32_t make_ring(vm::Heap& h, int32_t ring, int n) {
  std::vector<int32_t> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(vm::heap::new_struct(h, ring).value());
  for (int i = 0; i < n; ++i) {
    const int32_t next = nodes[static_cast<std::size_t>((i + 1) % n)];
    (void)vm::heap::write_var(h, nodes[static_cast<std::size_t>(i)], 0, next);
    (void)vm::heap::write_var(h, nodes[static_cast<std::size_t>(i)], 1, next);
    (void)vm::heap::ref(h, next);
    (void)vm::heap::ref(h, next);
  }
  return nodes[0];
}

// Shared structs are visited again for each path, so the work doubles per level: n = 3 takes 7
// visits and finds 4 leaves when the value matches.
int64_t chain_leaves(const vm::Heap& h, int32_t slot, int n, int32_t leaf) {
  int64_t leaves = 0;
  std::vector<std::pair<int32_t, int>> work{{slot, 0}};
  while (!work.empty()) {
    const auto [s, depth] = work.back();
    work.pop_back();
    const vm::Page* p = h.live_page(s);
    if (!p || p->page_type != vm::PageType::StructPage) return -1;
    if (depth + 1 == n) {
      if (!p->values.empty() && p->values[0] == leaf) ++leaves;
      continue;
    }
    if (p->values.size() < 2) return -1;
    work.push_back({p->values[0], depth + 1});
    work.push_back({p->values[1], depth + 1});
  }
  return leaves;
}

}  // namespace testing_support
