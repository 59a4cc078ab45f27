// MemoryReserve: a block of memory held for the length of a scope and given
// back when the scope ends, before the values declared ahead of it go.
//
// Destroying a JSON document takes memory of its own: each object or array
// that holds values moves them into a list of its own to take them apart
// without recursion. A document that is being built when an allocation fails
// is destroyed while the stack unwinds, and with no memory left that
// destruction would fail inside a destructor, which ends the process. A
// reserve declared right after the document is destroyed first, so its block
// is free again, and serves, when the document is taken apart.
#pragma once

#include <cstddef>
#include <new>

namespace core {

class MemoryReserve {
 public:
  // Enough to take apart any document the engine builds of its own state,
  // many times over; below the size the allocator maps apart, so the block
  // goes back to the pool that small allocations are served from.
  static constexpr std::size_t kBytes = std::size_t{64} << 10;

  // Taken through the allocation function the documents' values use, by a
  // call (which, unlike a new-expression, may not be left out), with one store
  // the compiler must keep.
  MemoryReserve() : m_block(static_cast<std::byte*>(::operator new(kBytes))) {
    *static_cast<volatile std::byte*>(m_block) = std::byte{0};
  }
  ~MemoryReserve() { ::operator delete(m_block); }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

 private:
  std::byte* m_block;
};

}  // namespace core
