// A pool of fixed-size nodes for the node-based containers of the engine
// (the part map, the draw order's tree): nodes made one after another lie
// side by side, instead of wherever the heap had room between other records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace parts {

// Fixed-size nodes carved from blocks in order; a freed node is handed out
// again before the block goes on. Blocks start at `first_block` bytes and
// double up to `largest_block`, so a small container stays small; blocks of
// 2 MiB (a huge page on x86-64 and arm64) are asked for huge pages, so a
// container of many large nodes takes a page fault, and a TLB entry, per
// 2 MiB instead of per 4 KiB. Blocks are mapped from the system, not taken
// from the heap: an engine's tens of megabytes of records, dropped whole when
// an image loads in its place, leave no holes in the heap for the process to
// keep. A pool's blocks go back with it to a cache of whole blocks, from
// which the next pool takes blocks of the same size before it maps new ones
// (see MappedBytes). A pool serves one container and its allocator's copies,
// all on one thread, as the container itself does.
class NodePool {
 public:
  static constexpr std::size_t kHugeBlock = std::size_t{2} << 20;

  explicit NodePool(std::size_t first_block = std::size_t{64} << 10, std::size_t largest_block = kHugeBlock)
      : m_first_block(first_block), m_largest_block(largest_block) {}
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();

  // Nodes of `size` bytes aligned to `align` (a power of two); the first
  // take fixes both, and anything larger goes to the global heap.
  void* take(std::size_t size, std::size_t align);
  void give(void* node, std::size_t size, std::size_t align);

  // What a container's allocator asks for: one node from the pool, anything
  // else from the global heap.
  template <typename T>
  T* allocate(std::size_t count) {
    if (count != 1) return std::allocator<T>().allocate(count);
    return static_cast<T*>(take(sizeof(T), alignof(T)));
  }
  template <typename T>
  void deallocate(T* p, std::size_t count) noexcept {
    if (count != 1)
      std::allocator<T>().deallocate(p, count);
    else
      give(p, sizeof(T), alignof(T));
  }

 private:
  void add_block();

  std::size_t m_first_block, m_largest_block;
  std::vector<std::pair<void*, std::size_t>> m_blocks;  // each block and its size in bytes
  std::vector<void*> m_free;                            // freed nodes, taken last first
  char* m_next = nullptr;
  char* m_end = nullptr;
  std::size_t m_node_size = 0;   // the size of every node, fixed by the first take
  std::size_t m_node_align = 0;  // and their alignment
  std::size_t m_carved = 0;      // bytes of all blocks so far
};

// The bytes the pools' blocks and the large tables hold, mapped from the
// system beside the heap (see take_large), in the whole process: now, and
// the most at once since the last reset_peak. The heap's own counts (and the
// tests' allocation hooks) do not see them. Blocks given back are kept
// whole, for pools and tables that ask for the same sizes again, up to
// kKeptAtMost bytes and up to what the pools and tables held at their most
// less what they hold now, so the process never holds more than at its
// peak: kept() counts them, and release_kept() gives them back to the
// system. Every count is safe to take and change from any thread.
struct MappedBytes {
  // The blocks of a screen of a few thousand parts (about 30 MiB for 2,000)
  // with room to spare; a larger screen's blocks past it go back to the
  // system.
  static constexpr uint64_t kKeptAtMost = uint64_t{128} << 20;

  static uint64_t now();
  static uint64_t peak();
  static void reset_peak();
  static uint64_t kept();
  static void release_kept();
  // The most ever in use at once, which no reset lowers.
  static uint64_t high();
};

// Memory for the large flat tables and lists the engine walks (the part
// map's index and waiting moves, the draw order's index and waiting moves):
// from a huge page's size on, whole huge pages aligned to one, mapped from
// the system as the pools' blocks are, and asked to be backed by huge pages,
// so that walking hundreds of thousands of entries takes a TLB entry per
// 2 MiB; anything smaller from the global heap.
void* take_large(std::size_t bytes);
void give_large(void* p, std::size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(take_large(count * sizeof(T)));
  }
  void deallocate(T* p, std::size_t count) noexcept { give_large(p, count * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace parts
