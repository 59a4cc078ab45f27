// The hash index of the part map.
#include "parts/part_map.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "parts/flat_slots.h"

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

// The first block, and the size (a huge page on x86-64 and arm64) at which
// blocks stop doubling and are asked for huge pages: a map of many parts
// then takes a page fault, and a TLB entry, per 2 MiB instead of per 4 KiB.
constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kHugeBlock = std::size_t{2} << 20;
// Nodes are aligned at least as the global heap aligns its blocks.
constexpr std::size_t kNodeAlign = alignof(std::max_align_t);

// Under AddressSanitizer a node in the pool but not handed out reads as freed
// memory, so a stale iterator into the map is still caught.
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

NodePool::~NodePool() {
  for (const auto& [block, size] : m_blocks) {
    show(block, size);
    std::free(block);
  }
}

void NodePool::add_block() {
  // Every block holds at least one node.
  const std::size_t block_size = std::max(std::min(std::max(kFirstBlock, m_carved), kHugeBlock), m_node_size);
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

void PartMap::place(iterator it) {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(it->first);
  while (m_slots[i].used) i = (i + 1) & mask;
  m_slots[i] = {it, it->first, true};
}

void PartMap::rebuild_index() {
  const std::size_t slots = flat_slots::slots_for(m_map.size());
  m_slots.assign(slots, Slot{});
  m_shift = flat_slots::shift_for(slots);
  for (iterator it = m_map.begin(); it != m_map.end(); ++it) place(it);
}

void PartMap::index_insert(iterator it) {
  // The map already holds the new part.
  if (m_slots.empty() || m_map.size() * 2 > m_slots.size()) {
    rebuild_index();
    return;
  }
  place(it);
}

void PartMap::index_erase(int32_t n) {
  const Slot* found = probe(n);
  if (!found) return;
  const std::size_t hole = flat_slots::erase_at(
      m_slots, static_cast<std::size_t>(found - m_slots.data()), [&](std::size_t i) { return m_slots[i].used; },
      [&](std::size_t i) { return home(m_slots[i].key); });
  m_slots[hole] = Slot{};
}

}  // namespace parts
