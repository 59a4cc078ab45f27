// The text runs sprites keep for the host's text export and the translation
// overlay: per sprite the runs it shows now, and one bound over the runs of
// all the sprites of a game run.
//
// A run is one text drawn into a sprite's text image at a pen position. A
// text drawn again at the same position overwrites the same pixels, so it
// takes the place of the run there (keeping that run's place in the order):
// a sprite keeps one run per position, what it shows, and a sprite a game
// redraws in place every frame keeps one run however long the game runs.
// The runs of every sprite of a run share one TextRunPool, which holds them
// to kMaxTextRunBytes together: past it the runs first drawn longest ago go,
// from whichever sprite holds them, so the logs never take a game's room
// for sprites. The pool counts what the logs hold (their storage, texts and
// index) in the run's native-table budget as they grow and shrink; when the
// budget has no room for a run, older runs make way for it, and only when
// there are none left to drop is the run refused.
//
// All of it is used under the library-state lock, like the sprites.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/table_budget.h"
#include "gfx/font.h"

namespace gfx {

// One text run drawn into a sprite, kept for the text capture: the text as
// UTF-8, the style as drawn (its spacing the sprite's character space) and
// the pen position it was drawn at.
struct SpriteTextRun {
  std::string text;
  font::TextStyle style;
  int32_t pen_x = 0;
  int32_t pen_y = 0;
};

// The bytes the text runs of all the sprites of one game run hold together:
// 16 MiB. The largest text a game shows at once is a page drawn one
// character at a time with a shadow pass (8,000 runs, 1.19 MB as the pool
// counts them) in a message sprite, with as much again in a backlog sprite
// beside it; this is more than six times both. It is 2% of the native-table
// budget, which the sprites and every other table keep the rest of.
inline constexpr uint64_t kMaxTextRunBytes = uint64_t{16} << 20;

class SpriteTextRuns;

// The runs of the sprites of one game run, held to one bound and counted in
// one lease. Its logs hold it (shared), so it outlives the last of them.
class TextRunPool {
 public:
  explicit TextRunPool(uint64_t bound = kMaxTextRunBytes) : m_bound(bound) {}
  TextRunPool(const TextRunPool&) = delete;
  TextRunPool& operator=(const TextRunPool&) = delete;

  // Counts the logs' bytes in `lease` from now on, what they hold already
  // included: the run's native-table budget, under the sprites' name.
  void count_in(core::TableBudget::Lease lease);
  bool counts() const { return m_lease.budget() != nullptr; }
  // The bytes all its logs hold, and the most they hold together.
  uint64_t bytes() const { return m_bytes; }
  uint64_t bound() const { return m_bound; }
  // The runs all its logs hold.
  std::size_t runs() const { return m_runs; }
  // The budget's warning that sprite `number`'s run was refused, once until
  // the budget has room again.
  void warn_refused(int32_t number);
  // The warning that sprite `number` drew a text too large to keep, once
  // per pool: `bytes` is the text's size.
  void warn_too_large(int32_t number, uint64_t bytes);

 private:
  friend class SpriteTextRuns;
  uint64_t next_seq() { return ++m_seq; }
  // Takes `more` bytes for a log about to grow: false when the budget has no
  // room for them even once older runs (of any log but `keep`) have gone.
  bool reserve(uint64_t more, const SpriteTextRuns* keep);
  // A log's bytes changed from `from` to `to` (a growth reserved is counted
  // in `from`): counted past the budget's limit if need be, as what is built
  // must count.
  void settle(uint64_t from, uint64_t to);
  // Drops the runs first drawn longest ago until the logs are within the
  // bound, sparing `keep`'s last run.
  void trim(const SpriteTextRuns* keep);
  // Drops the oldest run of all but `spare`'s (all of them when
  // `spare_whole`, else its last): false when there is none.
  bool drop_oldest(const SpriteTextRuns* spare, bool spare_whole);
  // The oldest run of a log is `seq`, which holds runs; `log` becomes the
  // log that holds it (after a move).
  void enter(uint64_t seq, SpriteTextRuns* log) { m_oldest[seq] = log; }
  void leave(uint64_t seq) { m_oldest.erase(seq); }

  uint64_t m_bound;
  uint64_t m_bytes = 0;
  std::size_t m_runs = 0;
  uint64_t m_seq = 0;
  core::TableBudget::Lease m_lease;
  // Each log that holds runs, by the draw number of its oldest run: the
  // first entry holds the oldest run of all.
  std::map<uint64_t, SpriteTextRuns*> m_oldest;
  // Whether a run too large to keep has been told.
  bool m_told_oversized = false;
};

// The runs one sprite shows, in the order they were first drawn. Read like a
// list of runs; changed only through record, assign and clear, which count
// what it holds in its pool. A log made on its own, or copied from another,
// has a pool of its own, made when it first records a run.
class SpriteTextRuns {
 public:
  using value_type = SpriteTextRun;
  using const_iterator = std::vector<SpriteTextRun>::const_iterator;

  SpriteTextRuns() = default;
  // A copy holds the same runs on its own (in no pool until it records).
  SpriteTextRuns(const SpriteTextRuns& other);
  // Replaces the runs by a copy of other's, as if just drawn.
  SpriteTextRuns& operator=(const SpriteTextRuns& other);
  SpriteTextRuns(SpriteTextRuns&& other) noexcept;
  SpriteTextRuns& operator=(SpriteTextRuns&& other) noexcept;
  ~SpriteTextRuns();

  std::size_t size() const { return m_runs.size() - m_head; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return m_runs.begin() + static_cast<std::ptrdiff_t>(m_head); }
  const_iterator end() const { return m_runs.end(); }
  const SpriteTextRun& operator[](std::size_t i) const { return m_runs[m_head + i]; }
  const SpriteTextRun& front() const { return m_runs[m_head]; }
  const SpriteTextRun& back() const { return m_runs.back(); }

  enum class Recorded : uint8_t {
    Unchanged,  // the same text in the same style was there already
    Changed,    // appended, or put in place of another run at its position
    Refused,    // no room in the budget, even with every older run dropped
    TooLarge,   // one run larger than a quarter of the pool's bound
  };
  // The run in place of the one at its pen position, else appended.
  Recorded record(SpriteTextRun run);
  void push_back(SpriteTextRun run) { record(std::move(run)); }
  // Holds `runs` in place of its own, as runs drawn now, counted past the
  // budget's limit if need be (they are a copy of what another log counts).
  void assign(SpriteTextRuns runs);
  // Drops every run and the room they took; the log stays in its pool.
  void clear();

  // Goes up with every change of the runs: equal numbers of one log mean
  // equal runs.
  uint64_t version() const { return m_version; }
  // The bytes the log counts in its pool (storage, texts, index).
  uint64_t held_bytes() const { return m_counted; }
  const std::shared_ptr<TextRunPool>& pool() const { return m_pool; }
  // Moves the log, with its runs, into `pool`.
  void join(std::shared_ptr<TextRunPool> pool);

 private:
  friend class TextRunPool;
  // What the log holds now, as its pool counts it.
  uint64_t measure() const;
  TextRunPool& own_pool();
  // Drops the oldest run (there must be one).
  void drop_front();
  // Takes the log out of its pool's count and order, keeping the runs.
  void leave_pool();
  // Copies the runs of `other` (kept in order, numbered as drawn now).
  void copy_runs(const SpriteTextRuns& other);
  void bump() { ++m_version; }

  // The runs from m_head on are kept; those before it are dropped, and their
  // room is taken back once they are as many as the runs kept.
  std::vector<SpriteTextRun> m_runs;
  // The draw number of each run, for the age of its first drawing.
  std::vector<uint64_t> m_seqs;
  std::size_t m_head = 0;
  // Ordinal of m_runs[0]: the runs a log ever appended are numbered in turn.
  uint64_t m_base = 0;
  // The run at each pen position, by ordinal.
  std::unordered_map<uint64_t, uint64_t> m_at;
  // Bytes of the texts held outside their strings.
  uint64_t m_text_bytes = 0;
  uint64_t m_counted = 0;
  uint64_t m_version = 0;
  std::shared_ptr<TextRunPool> m_pool;
};

}  // namespace gfx
