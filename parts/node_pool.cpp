#include "parts/node_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VEXLON_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLON_POOL_ASAN 1
#endif
#endif
#ifdef VEXLON_POOL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace parts {
namespace {

// Nodes are aligned at least as the global heap aligns its blocks.
constexpr std::size_t kNodeAlign = alignof(std::max_align_t);

// Under AddressSanitizer a node in the pool but not handed out reads as freed
// memory, so a stale iterator into the container is still caught.
void hide(void* p, std::size_t size) {
#ifdef VEXLON_POOL_ASAN
  ASAN_POISON_MEMORY_REGION(p, size);
#else
  (void)p;
  (void)size;
#endif
}
void show(void* p, std::size_t size) {
#ifdef VEXLON_POOL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, size);
#else
  (void)p;
  (void)size;
#endif
}

constexpr std::size_t kSystemPage = 4096;

// MappedBytes: a statistic of the process, as the heap's own are.
std::atomic<uint64_t> g_mapped{0};
std::atomic<uint64_t> g_mapped_peak{0};

void count_mapped(uint64_t bytes) {
  const uint64_t now = g_mapped.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  uint64_t peak = g_mapped_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_mapped_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

std::size_t round_up(std::size_t bytes, std::size_t to) {
  const std::size_t rounded = (bytes + to - 1) / to * to;
  if (rounded < bytes) throw std::bad_alloc();
  return rounded;
}

// Memory straight from the system, `bytes` (a multiple of the page size)
// aligned to `align` (a page multiple, a power of two), given back whole by
// unmap. The blocks of the pools and the large tables are taken so, never
// from the heap: an engine's blocks are tens of megabytes, made and dropped
// whole each time an engine image is loaded in place of another, and in the
// heap they would be carved among the small records and the transient
// buffers of each load, whose pages then stay with the process load after
// load. Blocks the heap mapped on its own would do no better: each one it
// gives back raises the size from which it maps blocks, so the next ones
// come from the heap again. A mapped block goes back to the system the
// moment it is given back.
void* map(std::size_t bytes, std::size_t align) {
  const std::size_t extra = align > kSystemPage ? align : 0;
  if (bytes + extra < bytes) throw std::bad_alloc();
  void* got = ::mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(got);
  if (extra != 0) {
    // The aligned stretch of the mapping is kept, the rest given back.
    char* aligned =
        reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + align - 1) & ~std::uintptr_t{align - 1});
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t tail = static_cast<std::size_t>(start + bytes + extra - (aligned + bytes));
    if (tail != 0) ::munmap(aligned + bytes, tail);
    start = aligned;
  }
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the memory works as well, one small page
  // at a time.
  if (bytes % NodePool::kHugeBlock == 0) (void)::madvise(start, bytes, MADV_HUGEPAGE);
#endif
#ifdef VEXLON_POOL_ASAN
  // The leak checker looks for pointers in the heap's blocks, not in mapped
  // memory: the records in a block are told to it as a region to search.
  __lsan_register_root_region(start, bytes);
#endif
  count_mapped(bytes);
  return start;
}

void unmap(void* p, std::size_t bytes) noexcept {
#ifdef VEXLON_POOL_ASAN
  __lsan_unregister_root_region(p, bytes);
#endif
  ::munmap(p, bytes);
  g_mapped.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace

uint64_t MappedBytes::now() { return g_mapped.load(std::memory_order_relaxed); }
uint64_t MappedBytes::peak() { return g_mapped_peak.load(std::memory_order_relaxed); }
void MappedBytes::reset_peak() { g_mapped_peak.store(now(), std::memory_order_relaxed); }

void* take_large(std::size_t bytes) {
  if (bytes < NodePool::kHugeBlock) return ::operator new(bytes);
  return map(round_up(bytes, NodePool::kHugeBlock), NodePool::kHugeBlock);
}

void give_large(void* p, std::size_t bytes) noexcept {
  if (bytes < NodePool::kHugeBlock)
    ::operator delete(p);
  else
    unmap(p, round_up(bytes, NodePool::kHugeBlock));
}

NodePool::~NodePool() {
  for (const auto& [block, size] : m_blocks) {
    show(block, size);
    unmap(block, size);
  }
}

void NodePool::add_block() {
  // Every block holds at least one node; blocks are whole pages.
  const std::size_t block_size =
      round_up(std::max(std::min(std::max(m_first_block, m_carved), m_largest_block), m_node_size), kSystemPage);
  const bool huge = block_size % kHugeBlock == 0;
  m_blocks.reserve(m_blocks.size() + 1);
  void* block = map(block_size, huge ? kHugeBlock : std::max(m_node_align, kSystemPage));
  m_blocks.emplace_back(block, block_size);
  hide(block, block_size);
  m_next = static_cast<char*>(block);
  m_end = m_next + block_size;
  m_carved += block_size;
  // Room for every node carved so far, so that giving one back, which must
  // not fail, never grows the list.
  m_free.reserve(m_carved / m_node_size);
}

void* NodePool::take(std::size_t size, std::size_t align) {
  if (m_node_size == 0) {
    m_node_align = std::max(align, kNodeAlign);
    m_node_size = (size + m_node_align - 1) / m_node_align * m_node_align;
  }
  if (size > m_node_size || align > m_node_align) return ::operator new(size, std::align_val_t(align));
  void* node;
  if (!m_free.empty()) {
    node = m_free.back();
    m_free.pop_back();
  } else {
    if (static_cast<std::size_t>(m_end - m_next) < m_node_size) add_block();
    node = m_next;
    m_next += m_node_size;
  }
  show(node, size);
  return node;
}

void NodePool::give(void* node, std::size_t size, std::size_t align) {
  if (size > m_node_size || align > m_node_align) {
    ::operator delete(node, std::align_val_t(align));
    return;
  }
  hide(node, size);
  m_free.push_back(node);
}

}  // namespace parts
