// The text runs of sprites: one run per pen position in each sprite, and the
// runs of all the sprites of a run held to one bound, oldest dropped first.
#include "gfx/sprite_text_runs.h"

#include <algorithm>
#include <utility>

#include "core/log.h"

namespace gfx {

namespace {

// The bytes the allocator takes for a request of n bytes: a header word,
// rounded up to 16 bytes, at least 32.
constexpr uint64_t chunk(uint64_t n) { return std::max<uint64_t>(32, (n + 8 + 15) & ~uint64_t{15}); }
// A text's bytes outside its string object: none while it fits inside it.
uint64_t text_heap_bytes(const std::string& s) {
  static const std::size_t kInPlace = std::string().capacity();
  return s.capacity() > kInPlace ? chunk(uint64_t{s.capacity()} + 1) : 0;
}
// One entry of a log's position index: a node holding the key, the ordinal
// and a link.
constexpr uint64_t kIndexEntryBytes = chunk(3 * sizeof(uint64_t));
// A log's entry in its pool's order of oldest runs: a tree node.
constexpr uint64_t kOrderEntryBytes = chunk(32 + sizeof(std::pair<const uint64_t, SpriteTextRuns*>));
// One run's record and its draw number.
constexpr uint64_t kRunRecordBytes = sizeof(SpriteTextRun) + sizeof(uint64_t);
// Dropped runs are taken back in batches of at least this many.
constexpr std::size_t kCompactAfter = 64;

// Empties a container and lets its storage go (assigning {} would keep it).
template <typename T>
void release(T& c) {
  T().swap(c);
}

uint64_t position_key(int32_t x, int32_t y) {
  return (uint64_t{static_cast<uint32_t>(x)} << 32) | static_cast<uint32_t>(y);
}

bool same_color(const font::Color& a, const font::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool same_style(const font::TextStyle& a, const font::TextStyle& b) {
  return a.face == b.face && a.size == b.size && a.bold_width == b.bold_width && a.weight == b.weight &&
         a.edge_left == b.edge_left && a.edge_up == b.edge_up && a.edge_right == b.edge_right &&
         a.edge_down == b.edge_down && same_color(a.color, b.color) && same_color(a.edge_color, b.edge_color) &&
         a.scale_x == b.scale_x && a.space_scale_x == b.space_scale_x && a.font_spacing == b.font_spacing &&
         a.sr_fallback == b.sr_fallback;
}

}  // namespace

void TextRunPool::count_in(core::TableBudget::Lease lease) {
  m_lease = std::move(lease);
  m_lease.hold(m_bytes);
}

void TextRunPool::warn_refused(int32_t number) {
  if (counts()) m_lease.warn_refused("The text log of sprite {}", number);
}

void TextRunPool::warn_too_large(int32_t number, uint64_t bytes) {
  if (std::exchange(m_told_oversized, true)) return;
  core::logging::warn(
      "A text of {} bytes drawn into sprite {} is not kept for the text export: the text runs of a game hold at "
      "most {} bytes, a quarter of them for one run",
      bytes, number, m_bound);
}

bool TextRunPool::reserve(uint64_t more, const SpriteTextRuns* keep) {
  if (counts()) {
    while (!m_lease.grow(more))
      if (!drop_oldest(keep, true)) return false;
  }
  m_bytes += more;
  return true;
}

void TextRunPool::settle(uint64_t from, uint64_t to) {
  m_bytes = m_bytes - std::min(from, m_bytes) + to;
  if (!counts()) return;
  if (to > from)
    m_lease.hold(m_lease.bytes() + (to - from));
  else
    m_lease.give_back(from - to);
}

void TextRunPool::trim(const SpriteTextRuns* keep) {
  while (m_bytes > m_bound)
    if (!drop_oldest(keep, false)) return;
}

bool TextRunPool::drop_oldest(const SpriteTextRuns* spare, bool spare_whole) {
  // At most one log is spared, so the oldest run is in the first log of the
  // order or, when that one is spared, the second.
  for (auto it = m_oldest.begin(); it != m_oldest.end(); ++it) {
    SpriteTextRuns* log = it->second;
    if (log == spare && (spare_whole || log->size() <= 1)) continue;
    log->drop_front();
    return true;
  }
  return false;
}

SpriteTextRuns::SpriteTextRuns(const SpriteTextRuns& other) { copy_runs(other); }

SpriteTextRuns& SpriteTextRuns::operator=(const SpriteTextRuns& other) {
  if (this != &other) assign(SpriteTextRuns(other));
  return *this;
}

SpriteTextRuns::SpriteTextRuns(SpriteTextRuns&& other) noexcept
    : m_runs(std::exchange(other.m_runs, {})),
      m_seqs(std::exchange(other.m_seqs, {})),
      m_head(std::exchange(other.m_head, 0)),
      m_base(other.m_base),
      m_at(std::exchange(other.m_at, {})),
      m_text_bytes(std::exchange(other.m_text_bytes, 0)),
      m_counted(std::exchange(other.m_counted, 0)),
      m_version(other.m_version),
      m_pool(std::move(other.m_pool)) {
  other.m_pool.reset();
  other.bump();
  if (m_pool && !empty()) m_pool->enter(m_seqs[m_head], this);
}

SpriteTextRuns& SpriteTextRuns::operator=(SpriteTextRuns&& other) noexcept {
  if (this == &other) return *this;
  leave_pool();
  const uint64_t version = std::max(m_version, other.m_version) + 1;
  m_runs = std::exchange(other.m_runs, {});
  m_seqs = std::exchange(other.m_seqs, {});
  m_head = std::exchange(other.m_head, 0);
  m_base = other.m_base;
  m_at = std::exchange(other.m_at, {});
  m_text_bytes = std::exchange(other.m_text_bytes, 0);
  m_counted = std::exchange(other.m_counted, 0);
  m_pool = std::move(other.m_pool);
  other.m_pool.reset();
  other.bump();
  m_version = version;
  if (m_pool && !empty()) m_pool->enter(m_seqs[m_head], this);
  return *this;
}

SpriteTextRuns::~SpriteTextRuns() { leave_pool(); }

uint64_t SpriteTextRuns::measure() const {
  uint64_t bytes = uint64_t{m_runs.capacity()} * sizeof(SpriteTextRun) +
                   uint64_t{m_seqs.capacity()} * sizeof(uint64_t) + m_text_bytes +
                   uint64_t{m_at.size()} * kIndexEntryBytes;
  // An index that never held an entry has one bucket inside the map itself.
  if (m_at.bucket_count() > 1) bytes += chunk(uint64_t{m_at.bucket_count()} * sizeof(void*));
  if (!empty()) bytes += kOrderEntryBytes;
  return bytes;
}

TextRunPool& SpriteTextRuns::own_pool() {
  if (!m_pool) join(std::make_shared<TextRunPool>());
  return *m_pool;
}

SpriteTextRuns::Recorded SpriteTextRuns::record(SpriteTextRun run) {
  TextRunPool& pool = own_pool();
  const uint64_t key = position_key(run.pen_x, run.pen_y);
  const uint64_t text_bytes = text_heap_bytes(run.text);
  if (kRunRecordBytes + kIndexEntryBytes + text_bytes > pool.bound() / 4) return Recorded::TooLarge;
  // A change made with `more` bytes reserved: the pool then counts what the
  // log holds now, and older runs go while it holds too much.
  const auto changed = [&](uint64_t more) {
    bump();
    const uint64_t now = measure();
    pool.settle(m_counted + more, now);
    m_counted = now;
    pool.trim(this);
    return Recorded::Changed;
  };
  if (auto it = m_at.find(key); it != m_at.end()) {
    // Drawn again where a run was: the new text takes its place. Nothing
    // else of this log goes while room is made, so the run stays where it is.
    const uint64_t ordinal = it->second;
    SpriteTextRun* old = &m_runs[ordinal - m_base];
    if (old->text == run.text && same_style(old->style, run.style)) return Recorded::Unchanged;
    const uint64_t was = text_heap_bytes(old->text);
    const uint64_t more = text_bytes > was ? text_bytes - was : 0;
    if (more != 0 && !pool.reserve(more, this)) return Recorded::Refused;
    old = &m_runs[ordinal - m_base];
    m_text_bytes = m_text_bytes - was + text_bytes;
    old->text = std::move(run.text);
    old->style = run.style;
    return changed(more);
  }
  // A run at a new position. When the storage is full, the room of dropped
  // runs is taken back first; else it doubles.
  if (m_runs.size() == m_runs.capacity() && m_head > 0) {
    m_runs.erase(m_runs.begin(), m_runs.begin() + static_cast<std::ptrdiff_t>(m_head));
    m_seqs.erase(m_seqs.begin(), m_seqs.begin() + static_cast<std::ptrdiff_t>(m_head));
    m_base += m_head;
    m_head = 0;
  }
  const std::size_t capacity =
      m_runs.size() == m_runs.capacity() ? std::max<std::size_t>(4, 2 * m_runs.capacity()) : m_runs.capacity();
  // The index's buckets grow by about twice when it fills: what they take is
  // reckoned high here, and the rest given back once they are made.
  const uint64_t buckets = m_at.bucket_count();
  const bool rehash = buckets <= 1 || static_cast<double>(m_at.size() + 1) >
                                          static_cast<double>(buckets) * static_cast<double>(m_at.max_load_factor());
  const uint64_t more = uint64_t{capacity - m_runs.capacity()} * kRunRecordBytes + text_bytes + kIndexEntryBytes +
                        (rehash ? chunk(std::max<uint64_t>(16, 5 * buckets / 2 + 16) * sizeof(void*)) : 0) +
                        (empty() ? kOrderEntryBytes : 0);
  // Any older run may make way for it, this log's own too.
  if (!pool.reserve(more, nullptr)) return Recorded::Refused;
  m_runs.reserve(capacity);
  m_seqs.reserve(capacity);
  const uint64_t ordinal = m_base + m_runs.size();
  m_runs.push_back(std::move(run));
  m_seqs.push_back(pool.next_seq());
  m_text_bytes += text_bytes;
  m_at.emplace(key, ordinal);
  ++pool.m_runs;
  if (size() == 1) pool.enter(m_seqs[m_head], this);
  return changed(more);
}

void SpriteTextRuns::drop_front() {
  TextRunPool& pool = *m_pool;
  pool.leave(m_seqs[m_head]);
  SpriteTextRun& run = m_runs[m_head];
  m_at.erase(position_key(run.pen_x, run.pen_y));
  m_text_bytes -= text_heap_bytes(run.text);
  release(run.text);
  ++m_head;
  --pool.m_runs;
  if (m_head == m_runs.size()) {
    m_base += m_runs.size();
    release(m_runs);
    release(m_seqs);
    m_head = 0;
    release(m_at);
  } else if (m_head >= kCompactAfter && m_head >= size()) {
    // As many runs dropped as kept: the kept ones move to storage of their
    // own size and a half, so the room of the dropped ones goes back.
    std::vector<SpriteTextRun> runs;
    std::vector<uint64_t> seqs;
    runs.reserve(size() + size() / 2);
    seqs.reserve(size() + size() / 2);
    for (std::size_t i = m_head; i < m_runs.size(); ++i) {
      runs.push_back(std::move(m_runs[i]));
      seqs.push_back(m_seqs[i]);
    }
    m_base += m_head;
    m_runs = std::move(runs);
    m_seqs = std::move(seqs);
    m_head = 0;
  }
  if (!empty()) pool.enter(m_seqs[m_head], this);
  bump();
  const uint64_t now = measure();
  pool.settle(m_counted, now);
  m_counted = now;
}

void SpriteTextRuns::clear() {
  if (m_pool) {
    if (!empty()) m_pool->leave(m_seqs[m_head]);
    m_pool->m_runs -= size();
  }
  m_base += m_runs.size();
  release(m_runs);
  release(m_seqs);
  m_head = 0;
  release(m_at);
  m_text_bytes = 0;
  bump();
  if (m_pool) {
    const uint64_t now = measure();
    m_pool->settle(m_counted, now);
    m_counted = now;
  }
}

void SpriteTextRuns::leave_pool() {
  if (!m_pool) return;
  if (!empty()) m_pool->leave(m_seqs[m_head]);
  m_pool->m_runs -= size();
  if (m_counted != 0) m_pool->settle(m_counted, 0);
  m_counted = 0;
  m_pool.reset();
}

void SpriteTextRuns::copy_runs(const SpriteTextRuns& other) {
  m_runs.reserve(other.size());
  m_seqs.reserve(other.size());
  for (const SpriteTextRun& run : other) {
    m_at.emplace(position_key(run.pen_x, run.pen_y), m_base + m_runs.size());
    m_text_bytes += text_heap_bytes(run.text);
    m_runs.push_back(run);
    m_seqs.push_back(m_pool ? m_pool->next_seq() : m_seqs.size() + 1);
  }
  bump();
}

void SpriteTextRuns::assign(SpriteTextRuns runs) {
  clear();
  TextRunPool& pool = own_pool();
  m_runs.reserve(runs.size());
  m_seqs.reserve(runs.size());
  for (std::size_t i = runs.m_head; i < runs.m_runs.size(); ++i) {
    SpriteTextRun& run = runs.m_runs[i];
    m_at.emplace(position_key(run.pen_x, run.pen_y), m_base + m_runs.size());
    m_text_bytes += text_heap_bytes(run.text);
    m_runs.push_back(std::move(run));
    m_seqs.push_back(pool.next_seq());
  }
  pool.m_runs += size();
  if (!empty()) pool.enter(m_seqs[m_head], this);
  bump();
  const uint64_t now = measure();
  pool.settle(m_counted, now);
  m_counted = now;
  pool.trim(this);
}

void SpriteTextRuns::join(std::shared_ptr<TextRunPool> pool) {
  if (!pool || pool == m_pool) return;
  leave_pool();
  m_pool = std::move(pool);
  // The runs count as drawn now in their new pool, in their order.
  for (std::size_t i = m_head; i < m_seqs.size(); ++i) m_seqs[i] = m_pool->next_seq();
  m_pool->m_runs += size();
  if (!empty()) m_pool->enter(m_seqs[m_head], this);
  const uint64_t now = measure();
  m_counted = now;
  // A log that holds nothing (a new sprite's) adds nothing to count or trim.
  if (now == 0) return;
  m_pool->settle(0, now);
  m_pool->trim(this);
}

}  // namespace gfx
