// Values that share structs, for the tests of saves held to their budget: a
// chain of n structs in which each holds the next in two members, so that a
// walk converting a struct once for every path to it meets the last one
// 2^(n-1) times, and a ring of structs whose last refers back to its first.
#pragma once

#include <cstdint>

#include "testing/assembler.h"
#include "vm/heap.h"

namespace testing_support {

// Declares the chain's structs C0 .. C{n-1} (each but the last holds two
// members a and b of the next one; the last holds an Int v) and then the
// ring's struct Ring {a Ring, b Ring, v Int}. Answers the index of C0; Ring's
// is that plus n. For images of version 14 or later, whose struct members
// start empty.
int32_t declare_shared_structs(AinBuilder& b, int n);

// Makes the chain of n structs of the types from `first` on, from the last up,
// each but the last holding the next in a and b; the last one's v is `leaf`.
// Answers the first struct's slot, with one reference for the caller.
int32_t make_chain(vm::Heap& h, int32_t first, int n, int32_t leaf = 7);

// A ring of n structs of type `ring`, each holding the next in a and b and the
// last holding the first. Answers the first's slot.
int32_t make_ring(vm::Heap& h, int32_t ring, int n);

// The structs reached at the end of a chain of n from `slot` along every path
// of members a and b whose v is `leaf`, or -1 when a struct on the way is not
// a live struct page (walked with a work list).
int64_t chain_leaves(const vm::Heap& h, int32_t slot, int n, int32_t leaf = 7);

}  // namespace testing_support
