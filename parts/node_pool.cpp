#include "parts/node_pool.h"

#include <sys/mman.h>

#include <algorithm>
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

}  // namespace

void* take_large(std::size_t bytes) {
  if (bytes < NodePool::kHugeBlock) return ::operator new(bytes);
  const std::size_t rounded = (bytes + NodePool::kHugeBlock - 1) / NodePool::kHugeBlock * NodePool::kHugeBlock;
  if (rounded < bytes) throw std::bad_alloc();
  void* p = std::aligned_alloc(NodePool::kHugeBlock, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only a hint, as for the pool's blocks.
  (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void give_large(void* p, std::size_t bytes) noexcept {
  if (bytes < NodePool::kHugeBlock)
    ::operator delete(p);
  else
    std::free(p);
}

NodePool::~NodePool() {
  for (const auto& [block, size] : m_blocks) {
    show(block, size);
    std::free(block);
  }
}

void NodePool::add_block() {
  // Every block holds at least one node.
  const std::size_t block_size = std::max(std::min(std::max(m_first_block, m_carved), m_largest_block), m_node_size);
  const bool huge = block_size % kHugeBlock == 0;
  // aligned_alloc wants a size that is a multiple of the alignment; node
  // sizes are multiples of theirs.
  const std::size_t align = huge ? kHugeBlock : m_node_align;
  void* block = std::aligned_alloc(align, block_size);
  if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the block works as well, one small page
  // at a time.
  if (huge) (void)madvise(block, block_size, MADV_HUGEPAGE);
#endif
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
