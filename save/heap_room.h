// Whether the heap can take what a load will build. A global, group or struct
// load checks its whole file and counts what its values will take in the
// heap (`HeapNeed`, as the heap itself counts pages, texts and slots) before
// it lets go of any value; the values it replaces are counted as they would
// be let go, each object once, following the references only as far as the
// last one goes. A load the heap cannot take is refused with nothing changed;
// one it can take lets go of those values, drops the page records the heap
// kept of them (Heap::drop_kept_records), and then builds without meeting the
// heap's limits, so that it never stops halfway and needs no copy of the heap
// to go back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "vm/vm.h"

namespace save {

// What a load's new values take in the heap: the bytes the heap counts for
// them and the slots they take.
struct HeapNeed {
  std::size_t bytes = 0;
  std::size_t slots = 0;

  // A slot holding a text of `n` bytes (the shared empty text costs nothing
  // beside the slot).
  void text(std::size_t n) {
    slots += 1;
    if (n) bytes += n + vm::Heap::kTextOverhead;
  }
  // A slot holding a page of `words` words.
  void page(std::size_t words) {
    slots += 1;
    bytes += vm::Heap::kPageOverhead + words * sizeof(int32_t);
  }
  // A slot holding the null page.
  void null_page() { slots += 1; }
  void add(const HeapNeed& other) {
    bytes += other.bytes;
    slots += other.slots;
  }
  // Whether a walk may stop counting: no heap holds this much.
  bool past_any_heap() const { return bytes > vm::Heap::kMaxBytes || slots > vm::Heap::kMaxSlots; }
};

// The page heap::new_array makes for an array type and element type: the
// array type (a reference type as its array, the generic array as the typed
// one its element names), its elements' type and the element type the page
// records.
struct ArrayShape {
  int32_t code = 0;
  int32_t element = -1;
  int32_t recorded = -1;
};
vm::VmResult<ArrayShape> array_shape(int32_t type, int32_t element);

// What heap::new_struct builds for a struct with every member at its
// default (the struct's page, and the texts, null pages and member arrays
// and structs it starts with), or the error it would stop with for the
// image's own faults; kept for each struct once counted.
class StructDefaults {
 public:
  explicit StructDefaults(const script::Ain& ain) : m_ain(ain) {}
  vm::VmResult<HeapNeed> of(int32_t n) { return of_at(n, 0); }

 private:
  vm::VmResult<HeapNeed> of_at(int32_t n, int depth);
  const script::Ain& m_ain;
  std::unordered_map<int32_t, HeapNeed> m_known;
};

// A value a load lets go of before it builds the one that replaces it: the
// word and the data-type code it is held as.
struct HeldValue {
  int32_t word = -1;
  int32_t type = 0;
};

// Why the heap cannot take `need` once the values in `let_go` are let go
// (its byte budget or its slot limit), or none when it can. The heap's free
// room is `vm.load_heap_room` when a test sets it.
std::optional<std::string> heap_refuses(const vm::Vm& vm, const HeapNeed& need, std::span<const HeldValue> let_go);

// The reason a load gives for a walk that stopped at past_any_heap.
std::string past_heap_reason();

}  // namespace save
