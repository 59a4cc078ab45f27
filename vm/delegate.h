// Delegate pages: lists of (object, function, environment) entries that name
// their object weakly.
//
// Entries are three words in the page's values: the object slot (-1 for a
// plain function), the function number and the sequence number the object's
// slot had when the entry was added. An entry whose object slot has since
// been freed or reused no longer matches that number and counts as dead; it
// is dropped when next met. The page's environment vector holds one
// environment slot per entry (-1 for none, missing words read as -1); each
// stored environment owns one reference, given back when its entry goes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "vm/heap.h"
#include "vm/vm_error.h"

namespace vm {

namespace heap {
// A delegate slot: none for a null page, the page when it is a delegate page.
VmResult<Page*> delegate_page(const Heap& h, int32_t s);
}  // namespace heap

namespace delegate {

struct Entry {
  int32_t object = -1;
  int32_t function = 0;
  int32_t env = -1;
};

OptPage make(Heap& h, int32_t object, int32_t function);
OptPage make_with_env(Heap& h, int32_t object, int32_t function, int32_t env);
VmResult<void> add(Heap& h, OptPage& page, int32_t object, int32_t function);
VmResult<void> add_with_env(Heap& h, OptPage& page, int32_t object, int32_t function, int32_t env);
// A negative environment matches any.
VmResult<bool> contains(const Heap& h, const Page* page, int32_t object, int32_t function, int32_t env);
VmResult<int32_t> live_count(Heap& h, Page* page);
// Answers whether the removed entry had an environment word, and that word.
VmResult<std::pair<bool, int32_t>> remove(Heap& h, Page& page, int32_t object, int32_t function, int32_t env);
VmResult<void> remove_any_env(Heap& h, Page& page, int32_t object, int32_t function);
VmResult<void> clear(Heap& h, Page& page);
VmResult<void> append(Heap& h, OptPage& page, const Page* source);
VmResult<void> remove_all_of(Heap& h, OptPage& page, const Page* source);
// The live entry at position n once the dead entries found there are dropped;
// none when the walk has reached the end.
VmResult<std::optional<Entry>> next_entry(Heap& h, int32_t slot, int32_t n);

}  // namespace delegate
}  // namespace vm
