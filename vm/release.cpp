// Reference release with destructors, and typed assignment of page variables.
#include <fmt/format.h>

#include "core/compiler.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace vm {

namespace {

VmResult<void> check_release(const Heap& h, int32_t s) {
  if (s < 0 || static_cast<std::size_t>(s) >= h.size()) return std::unexpected(VmError::invalid_heap_index(s));
  if (h.slot(s).ref_count <= 0) return std::unexpected(VmError::double_free(s));
  return {};
}

// Runs the destructor of a struct page in slot s when it has one; the page
// stays in place while it runs.
VmResult<void> run_destructor(Vm& vm, int32_t s, VmHost& host) {
  const Page* p = vm.heap.live_page(s);
  if (!p || p->page_type != PageType::StructPage) return {};
  const int32_t n = p->index;
  if (n < 0 || static_cast<std::size_t>(n) >= vm.image.structs.size()) return {};
  const int32_t d = vm.image.structs[n].destructor;
  if (d <= 0) return {};
  return run_function(vm, d, s, host);
}

// Slot s must be live, not a string slot, and hold a page or a null page.
VmResult<bool> check_destroyable(const Heap& h, int32_t s) {
  if (!h.is_live(s) || h.slot(s).is_string) return std::unexpected(VmError::invalid_page_index(s));
  if (h.slot(s).is_null_page()) return false;
  if (!h.slot(s).page()) return std::unexpected(VmError::invalid_page_index(s));
  return true;
}

// The work list of a release: each dying page with the position of the next
// object it refers to. Keeps the order a recursive release would have (parent,
// environments in order, variables last to first, then the slot itself)
// without native recursion, so a list of a million nodes releases safely.
struct Dying {
  int32_t slot;
  std::unique_ptr<Page> page;
  std::size_t env = 0;   // next delegate environment
  std::size_t var = 0;   // variables still to visit, counted down
  bool parent_done = false;
};

// Starts the release of one reference to s. Answers true when s needs its
// children released (a frame was pushed), false when done.
VmResult<void> begin_release(Vm& vm, int32_t s, VmHost& host, std::vector<Dying>& work) {
  if (s == -1) return {};
  TRY(check_release(vm.heap, s));
  auto& hs = vm.heap.slot(static_cast<std::size_t>(s));
  if (hs.ref_count > 1) {
    --hs.ref_count;
    return {};
  }
  if (hs.is_string) {
    vm.heap.give_back_slot(s);
    return {};
  }
  // destroy_page, first half: destructor, then take the page out.
  if (!TRY(check_destroyable(vm.heap, s))) {
    vm.heap.give_back_slot(s);
    return {};
  }
  TRY(run_destructor(vm, s, host));
  if (!TRY(check_destroyable(vm.heap, s))) {
    vm.heap.give_back_slot(s);
    return {};
  }
  auto& slot = vm.heap.slot(static_cast<std::size_t>(s));
  auto page = std::move(std::get<std::unique_ptr<Page>>(slot.payload));
  slot.payload = HeapSlot::NullPage{};
  const std::size_t nvars = page->values.size();
  work.push_back(Dying{s, std::move(page), 0, nvars, false});
  return {};
}

// Releases what the dying pages refer to, innermost first.
VmResult<void> drain(Vm& vm, VmHost& host, std::vector<Dying>& work, std::size_t base) {
  while (work.size() > base) {
    Dying& d = work.back();
    int32_t child = -1;
    bool have = false;
    if (!d.parent_done) {
      d.parent_done = true;
      child = d.page->local_parent;
      have = true;
    } else if (d.env < d.page->delegate_envs.size()) {
      child = d.page->delegate_envs[d.env++];
      have = true;
    } else {
      // Every word of an array page without an element layout has the
      // element type; when that is no heap reference there is nothing to find.
      if (d.var > 0 && d.page->page_type == PageType::ArrayPage && !d.page->element_layout &&
          !script::ain::is_heap_ref_type(page::var_type(*d.page, vm.image, 0)))
        d.var = 0;
      while (d.var > 0) {
        const auto i = static_cast<int32_t>(--d.var);
        const int32_t w = d.page->values[static_cast<std::size_t>(i)];
        if (w != -1 && script::ain::is_heap_ref_type(page::var_type(*d.page, vm.image, i))) {
          child = w;
          have = true;
          break;
        }
      }
    }
    if (have) {
      TRY(begin_release(vm, child, host, work));
      continue;
    }
    const int32_t s = d.slot;
    std::unique_ptr<Page> page = std::move(d.page);
    work.pop_back();
    // The slot is freed once everything its page referred to is released.
    if (vm.heap.in_table(s) && vm.heap.slot(s).ref_count == 1) vm.heap.give_back_slot(s);
    vm.heap.keep_empty_page_record(std::move(page));
  }
  return {};
}

}  // namespace

namespace heap {

VEXLON_HOT_PATH VmResult<void> release(Vm& vm, int32_t slot, VmHost& host) {
  // Fast paths: strings and shared objects need no work list.
  if (slot == -1) return {};
  TRY(check_release(vm.heap, slot));
  auto& hs = vm.heap.slot(static_cast<std::size_t>(slot));
  if (hs.is_string) {
    vm.heap.drop_string(slot);
    return {};
  }
  if (hs.ref_count > 1) {
    --hs.ref_count;
    return {};
  }
  // A page that runs no destructor and refers to nothing another holder does
  // not also hold (a call's page of plain values or of by-reference
  // arguments, mostly) is freed without the work list: each thing it refers
  // to loses one reference, last variable first as the work list would take
  // them, which releases nothing. At the first thing it alone holds, the work
  // list takes over from that variable.
  if (Page* p = hs.page(); p && !hs.is_string && p->page_type != PageType::StructPage && p->local_parent == -1 &&
                           p->delegate_envs.empty()) {
    const bool plain = p->page_type == PageType::LocalPage && p->index >= 0 &&
                       static_cast<std::size_t>(p->index) < vm.function_info.size() &&
                       vm.function_info[static_cast<std::size_t>(p->index)].no_ref_vars;
    std::size_t left = plain ? 0 : p->values.size();
    for (; left > 0; --left) {
      const auto i = static_cast<int32_t>(left - 1);
      const int32_t w = p->values[static_cast<std::size_t>(i)];
      if (w == -1 || !script::ain::is_heap_ref_type(page::var_type(*p, vm.image, i))) continue;
      if (!vm.heap.in_table(w) || vm.heap.slot(static_cast<std::size_t>(w)).ref_count <= 1) break;
      --vm.heap.slot(static_cast<std::size_t>(w)).ref_count;
    }
    auto page = std::move(std::get<std::unique_ptr<Page>>(hs.payload));
    if (left == 0) {
      vm.heap.give_back_slot(slot);
      vm.heap.keep_empty_page_record(std::move(page));
      return {};
    }
    hs.payload = HeapSlot::NullPage{};
    std::vector<Dying> work;
    work.push_back(Dying{slot, std::move(page), 0, left, true});
    return drain(vm, host, work, 0);
  }
  std::vector<Dying> work;
  TRY(begin_release(vm, slot, host, work));
  return drain(vm, host, work, 0);
}

VmResult<void> destroy_page(Vm& vm, int32_t s, VmHost& host) {
  if (!TRY(check_destroyable(vm.heap, s))) return {};
  TRY(run_destructor(vm, s, host));
  if (!TRY(check_destroyable(vm.heap, s))) return {};
  auto& slot = vm.heap.slot(static_cast<std::size_t>(s));
  auto page = std::move(std::get<std::unique_ptr<Page>>(slot.payload));
  slot.payload = HeapSlot::NullPage{};
  // The page's own slot stays allocated: only what it refers to is released.
  // A marker frame whose slot is -1 keeps drain() from freeing anything.
  std::vector<Dying> work;
  const std::size_t nvars = page->values.size();
  work.push_back(Dying{-1, std::move(page), 0, nvars, false});
  return drain(vm, host, work, 0);
}

VmResult<void> release_value(Vm& vm, int32_t slot, int32_t t, bool with_destructors, VmHost& host) {
  if (!script::ain::is_heap_ref_type(t) || slot == -1) return {};
  if (with_destructors) return release(vm, slot, host);
  unref(vm.heap, slot);
  return {};
}

}  // namespace heap

void unref_value(Vm& vm, int32_t word, int32_t t) {
  if (script::ain::is_heap_ref_type(t) && word != -1) heap::unref(vm.heap, word);
}

VmResult<void> assign_page_var(Vm& vm, int32_t s, int32_t n, int32_t t, int32_t v, VmHost& host) {
  const int32_t old = TRY(heap::read_var(vm.heap, s, n));
  if (script::ain::is_heap_ref_type(t) && old != -1) TRY(heap::release(vm, old, host));
  return heap::write_var(vm.heap, s, n, v);
}

}  // namespace vm
