#include "parts/node_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <vector>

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

// MappedBytes: statistics of the process, as the heap's own are. In use:
// what pools and tables hold; `high` the most they ever held at once, which
// bounds what the cache below may keep.
std::atomic<uint64_t> g_mapped{0};
std::atomic<uint64_t> g_mapped_peak{0};
std::atomic<uint64_t> g_mapped_high{0};

void raise_to(std::atomic<uint64_t>& mark, uint64_t now) {
  uint64_t was = mark.load(std::memory_order_relaxed);
  while (now > was && !mark.compare_exchange_weak(was, now, std::memory_order_relaxed)) {
  }
}

void count_in_use(uint64_t bytes) {
  const uint64_t now = g_mapped.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  raise_to(g_mapped_peak, now);
  raise_to(g_mapped_high, now);
}

std::size_t round_up(std::size_t bytes, std::size_t to) {
  const std::size_t rounded = (bytes + to - 1) / to * to;
  if (rounded < bytes) throw std::bad_alloc();
  return rounded;
}

// Memory straight from the system, `bytes` (a multiple of the page size)
// aligned to `align` (a page multiple, a power of two). The blocks of the
// pools and the large tables are taken so, never from the heap: an engine's
// blocks are tens of megabytes, made and dropped whole each time an engine
// image is loaded in place of another, and in the heap they would be carved
// among the small records and the transient buffers of each load, whose
// pages then stay with the process load after load. Blocks the heap mapped
// on its own would do no better: each one it gives back raises the size from
// which it maps blocks, so the next ones come from the heap again.
void* map_fresh(std::size_t bytes, std::size_t align) {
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
  return start;
}

// The blocks given back, kept whole for the next pool or table that asks for
// one of the same size: engines are made and dropped whole (a load in place
// of another, a screen built anew), and a block taken again is pages the
// system need not fault in and fill with zeros once more. The cache holds
// addresses and sizes only, nothing of the engine that gave a block back,
// and keeps at most MappedBytes::kKeptAtMost bytes, and no more than the pools and tables
// held at their most less what they hold now, so the process never holds
// more than at its peak. (Telling the system the kept pages are free to
// reclaim costs a walk of their page tables at every drop and made building
// a screen anew several percent slower.) What is in use is counted under the
// cache's lock, so that two engines on two threads never see the cache and
// the count apart.
class BlockCache {
 public:
  // A kept block of exactly `bytes`, now counted in use, or null.
  void* take(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    const auto it = m_kept.find(bytes);
    if (it == m_kept.end() || it->second.empty()) return nullptr;
    void* p = it->second.back();
    it->second.pop_back();
    m_bytes -= bytes;
    count_in_use(bytes);
    return p;
  }
  // Counts a block just mapped in use, and gives kept blocks back to the
  // system until what is in use and kept is within the highest mark again.
  void count_fresh(std::size_t bytes) noexcept {
    std::lock_guard lock(m_mutex);
    count_in_use(bytes);
    fit_locked(g_mapped_high.load(std::memory_order_relaxed));
  }
  // A block out of use: kept while the cache has room for it, else unmapped.
  void give(void* p, std::size_t bytes) noexcept {
    {
      std::lock_guard lock(m_mutex);
      const uint64_t in_use = g_mapped.fetch_sub(bytes, std::memory_order_relaxed) - bytes;
      if (m_bytes + bytes <= MappedBytes::kKeptAtMost &&
          in_use + m_bytes + bytes <= g_mapped_high.load(std::memory_order_relaxed)) {
        try {
          m_kept[bytes].push_back(p);
          m_bytes += bytes;
          return;
        } catch (const std::bad_alloc&) {
          // No room to note it: the block goes back to the system instead.
        }
      }
    }
    ::munmap(p, bytes);
  }
  // Gives every kept block back to the system.
  void release() noexcept {
    std::lock_guard lock(m_mutex);
    fit_locked(g_mapped.load(std::memory_order_relaxed));
  }
  uint64_t bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }

 private:
  // Unmaps kept blocks until what is in use and kept fits under `high`.
  void fit_locked(uint64_t high) noexcept {
    const uint64_t in_use = g_mapped.load(std::memory_order_relaxed);
    for (auto it = m_kept.begin(); it != m_kept.end() && in_use + m_bytes > high;) {
      while (!it->second.empty() && in_use + m_bytes > high) {
        ::munmap(it->second.back(), it->first);
        it->second.pop_back();
        m_bytes -= it->first;
      }
      it = it->second.empty() ? m_kept.erase(it) : std::next(it);
    }
  }

  std::mutex m_mutex;
  std::map<std::size_t, std::vector<void*>> m_kept;
  uint64_t m_bytes = 0;
};

// One cache for the process, as the heap is one: two engines in one process
// hand blocks to each other as they would heap memory. Never destroyed, so
// that a pool dropped at the process's end still finds it.
BlockCache& cache() {
  static BlockCache* const c = new BlockCache;
  return *c;
}

// A block for a pool or a table: a kept one of that size, else a fresh one.
void* map(std::size_t bytes, std::size_t align) {
  void* p = cache().take(bytes);
  if (!p) {
    p = map_fresh(bytes, align);
    cache().count_fresh(bytes);
  }
#ifdef VEXLON_POOL_ASAN
  // The leak checker looks for pointers in the heap's blocks, not in mapped
  // memory: the records in a block are told to it as a region to search.
  __lsan_register_root_region(p, bytes);
#endif
  return p;
}

void unmap(void* p, std::size_t bytes) noexcept {
#ifdef VEXLON_POOL_ASAN
  __lsan_unregister_root_region(p, bytes);
#endif
  cache().give(p, bytes);
}

// Small blocks start their nodes at one of 64 offsets within their first
// page, in turn: carved from the page's start, the nodes of every small
// block would lie at the same offsets within their pages, and a walk over
// many such blocks (the draw order's tree, the first parts of a map) ran a
// sixth slower on the conflicts in the processor's caches.
std::atomic<uint32_t> g_colour{0};
constexpr std::size_t kColourStep = 64;
constexpr uint32_t kColours = kSystemPage / kColourStep;

}  // namespace

uint64_t MappedBytes::now() { return g_mapped.load(std::memory_order_relaxed); }
uint64_t MappedBytes::peak() { return g_mapped_peak.load(std::memory_order_relaxed); }
void MappedBytes::reset_peak() { g_mapped_peak.store(now(), std::memory_order_relaxed); }
uint64_t MappedBytes::kept() { return cache().bytes(); }
uint64_t MappedBytes::high() { return g_mapped_high.load(std::memory_order_relaxed); }
void MappedBytes::release_kept() { cache().release(); }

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
  // Room for the block's entry first, so that a block is never taken and
  // then lost to a failed append.
  if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(std::max<std::size_t>(8, m_blocks.size() * 2));
  void* block = map(block_size, huge ? kHugeBlock : std::max(m_node_align, kSystemPage));
  m_blocks.emplace_back(block, block_size);
  hide(block, block_size);
  m_next = static_cast<char*>(block);
  m_end = m_next + block_size;
  m_carved += block_size;
  if (!huge) {
    // A huge block stays aligned to its page, which its nodes share; a small
    // one gives up at most a sixteenth of itself to its offset.
    const std::size_t colour = (g_colour.fetch_add(1, std::memory_order_relaxed) % kColours) * kColourStep;
    const std::size_t offset = std::min(colour, block_size / 16) / m_node_align * m_node_align;
    if (offset + m_node_size <= block_size) m_next += offset;
  }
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
