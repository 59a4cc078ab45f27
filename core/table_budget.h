// TableBudget: the bytes that the native libraries of a game run keep for the
// script in tables of their own (bit arrays, random tables, maps, handle
// tables, kept texts), held to one limit.
//
// The script heap counts what the machine builds and the image budget counts
// pictures and sounds; what a library keeps outside both grows with the calls
// a script makes, so it counts here. Each holder (one library's state, or a
// record of it with a lease of its own) grows its lease before it builds an
// entry, and gives back what an entry held when the entry is freed, replaced
// or reset; a call whose entry would pass the limit builds nothing and
// answers its library's failure. The holder's own lock guards its lease; the
// count is one atomic number (with one more for each named holder), so
// holders behind different locks share it without a lock of its own. Each
// run has its own budget (two games in one process each have theirs), and a
// lease holds the budget, so a table that outlives its run still returns its
// bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/byte_limit.h"

namespace core {

// The bytes of native tables one game run keeps at once: 768 MiB.
//
// Each kind counts what it holds, as the growth of a Release build's
// resident size shows it when a script makes many of them (the benchmark
// BM_HeldBytesPerKind): a map key of 11 bytes counts 147 bytes and grows the
// process by 144; a part with four motions counts 4.51 kB and grows it by
// 4.62 kB; a sprite's record counts 736 bytes and grows it by 772; a bit
// array of 2^29 bits or a random table of 2^24 values counts its 64 MiB and
// the allocator's header, as it grows it.
//
// A large real game (20,000 parts with four motions each and 5,000 sprites)
// holds 89.6 MiB; beside it the largest table each library accepts fits
// whole: a map at the HashMap cap of 1,000,000 keys (140 MiB with keys of 11
// bytes), a bit array of 2^29 bits, a random table of 2^24 values, and all
// three at once (358 MiB with the game). The limit is more than three times
// the game with its largest table. A hostile script that piles up 64 MiB
// tables beside the same game stops at ten of them, at a peak resident size
// of 760 MiB; with the script heap's own limits filled as well the run stays
// under 1.2 GB instead of taking the memory of the device.
inline constexpr uint64_t kMaxNativeTableBytes = uint64_t{768} << 20;

class TableBudget : public ByteLimit, public std::enable_shared_from_this<TableBudget> {
 public:
  // The bytes that the leases of one holder keep together, under the name a
  // refusal's warning gives it ("HashMap", "PartsEngine", ...).
  struct Holder {
    explicit Holder(std::string n) : name(std::move(n)) {}
    const std::string name;
    std::atomic<uint64_t> bytes{0};
  };

  // Bytes one holder keeps in a budget, given back when the lease is dropped.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept
        : m_budget(std::move(other.m_budget)),
          m_holder(std::exchange(other.m_holder, nullptr)),
          m_bytes(std::exchange(other.m_bytes, 0)),
          m_spare(std::exchange(other.m_spare, 0)),
          m_pooled(std::exchange(other.m_pooled, false)),
          m_told(std::move(other.m_told)),
          m_smallest_refused(std::exchange(other.m_smallest_refused, UINT64_MAX)) {}
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        release();
        m_budget = std::move(other.m_budget);
        m_holder = std::exchange(other.m_holder, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
        m_spare = std::exchange(other.m_spare, 0);
        m_pooled = std::exchange(other.m_pooled, false);
        m_told = std::move(other.m_told);
        m_smallest_refused = std::exchange(other.m_smallest_refused, UINT64_MAX);
      }
      return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (m_bytes + m_spare != 0) give_all_back();
    }

    uint64_t bytes() const { return m_bytes; }
    const std::shared_ptr<TableBudget>& budget() const { return m_budget; }
    // An empty lease of the same budget and holder (a record of a table
    // whose records each hold their own).
    Lease sibling() const { return m_budget ? Lease(m_budget, m_holder) : Lease(); }
    // Makes this lease an empty one of the same budget and holder as `of`
    // (sibling() in place, without a lease made and moved), giving back what
    // it held.
    void join(const Lease& of) {
      if (m_bytes != 0 || m_spare != 0 || m_pooled) {
        *this = of.sibling();
        return;
      }
      m_budget = of.m_budget;
      m_holder = m_budget ? of.m_holder : nullptr;
      m_told.reset();
      m_smallest_refused = UINT64_MAX;
    }
    // Whether a refusal was told since the budget last had room (for this
    // lease, see warn_refused): only then can a growth make it forget one.
    bool told_refusals() const { return !told_none(); }
    // grow() with the bytes taken through `pool`, a pooled lease of the same
    // budget and holder (the lease of the table whose records each hold
    // their own): the pool's spare bytes serve the growth and the bytes then
    // change leases, so that a record made and freed in turn touches no count
    // shared with other holders. Through any other pool it is grow().
    bool grow_within(Lease& pool, uint64_t more) {
      if (!shares_counts_with(pool)) return grow(more);
      if (!pool.grow(more)) {
        m_smallest_refused = std::min(m_smallest_refused, more);
        return false;
      }
      pool.m_bytes -= more;
      m_bytes += more;
      if (told_none())
        m_smallest_refused = UINT64_MAX;
      else
        forget_refusals_if_room();
      return true;
    }
    // give_back() of bytes that go to `pool`'s spare bytes (see grow_within).
    void give_back_within(Lease& pool, uint64_t less) {
      if (!shares_counts_with(pool)) return give_back(less);
      less = std::min(less, m_bytes);
      m_bytes -= less;
      pool.m_bytes += less;
      pool.give_back(less);
    }
    // Holds `more` bytes besides: true when the budget has room for them,
    // false (the lease unchanged) when not. A lease without a budget counts
    // nothing and refuses nothing.
    bool grow(uint64_t more) {
      // Within a pooled lease's spare bytes, with no refusal told to be
      // forgotten: nothing shared with other holders is touched.
      if (more - 1 < m_spare && told_none()) {
        m_spare -= more;
        m_bytes += more;
        m_smallest_refused = UINT64_MAX;
        return true;
      }
      return grow_counted(more);
    }
    // Gives back `less` of the bytes held (at most all of them).
    void give_back(uint64_t less) {
      less = std::min(less, m_bytes);
      m_bytes -= less;
      m_spare += less;
      if (m_spare > spare_cap()) give_back_spare();
    }
    // Holds exactly `bytes`, past the limit if need be: for tables already
    // built that cannot be refused (a staged table put in place), which must
    // still count. Every growth is then refused until enough come back.
    void hold(uint64_t bytes);
    // Holds `now` bytes in place of `old` of those held (a table or an entry
    // replaced by a new one): grows by what `now` adds beyond `old`, refused
    // as grow() is, or gives the difference back.
    bool replace(uint64_t old, uint64_t now);
    // Moves up to `bytes` of what this lease holds to `to`, a lease of the
    // same budget, the budget's count unchanged: bytes that change holders,
    // as when a table read in place of another takes over what the old one
    // held. Answers the bytes moved (none between leases of two budgets).
    uint64_t pass_to(Lease& to, uint64_t bytes);
    // Holds `more` bytes besides, taken first from what `credit` holds
    // (pass_to) and only the rest from the budget: false, both leases
    // unchanged, when the budget has no room for the rest.
    bool grow_from(Lease& credit, uint64_t more);
    // Lets this lease keep bytes the budget gave it beyond what it holds, up
    // to a 4096th of a limit of kMinPooledLimit or more: a growth within
    // them and a give-back that leaves no more of them than that touch no
    // count shared with other holders, so a table of many small entries made
    // and freed in turn pays nothing measurable for its count. The budget
    // counts them as held (at most a 4096th of its limit for each such
    // lease), and the lease gives them back when it goes. For the one lease
    // of a library's state, whose own lock guards it.
    void pool_small_growths() { m_pooled = true; }
    // The budget's warning of a refused call of this holder
    // (TableBudget::warn_refused), `what` formatted with `args`. Each kind of
    // refusal, told apart by the wording `what` before it is formatted, is
    // told once; later refusals of a kind told are silent until the budget
    // has room again for this holder: until a growth of this lease goes
    // through that leaves the budget room for the smallest growth of it
    // refused since (any growth, when the refusal was not one of this
    // lease's own). So a loop of calls past the budget warns once, and so
    // does a loop that mixes such calls with smaller ones that still fit,
    // while tables that were emptied and fill up again warn again.
    template <typename... Args>
    void warn_refused(fmt::format_string<Args...> what, Args&&... args) {
      const fmt::string_view kind = what;
      if (first_refusal_of({kind.data(), kind.size()}))
        m_budget->warn_refused(fmt::format(what, std::forward<Args>(args)...));
    }

   private:
    friend class TableBudget;
    Lease(std::shared_ptr<TableBudget> budget, Holder* holder) : m_budget(std::move(budget)), m_holder(holder) {}
    // Gives back what the lease holds and drops its budget.
    void release() {
      if (m_bytes + m_spare != 0) give_all_back();
      m_holder = nullptr;
      m_budget.reset();
    }
    // What release() gives back to the budget and the holder.
    void give_all_back();
    // grow() past the spare bytes, or with refusals told.
    bool grow_counted(uint64_t more);
    // The refusals told are forgotten when, after a growth, the budget has
    // room for the smallest growth refused since.
    void forget_refusals_if_room();
    // Whether `pool` is another lease of this budget and holder.
    bool shares_counts_with(const Lease& pool) const {
      return &pool != this && m_budget && pool.m_budget == m_budget && pool.m_holder == m_holder;
    }
    // The spare bytes a pooled lease may keep under the budget's limit now.
    uint64_t spare_cap() const {
      if (!m_pooled || !m_budget) return 0;
      const uint64_t limit = m_budget->limit();
      return limit < kMinPooledLimit ? 0 : limit >> 12;
    }
    // Gives the spare bytes past spare_cap() back to the budget.
    void give_back_spare();
    bool told_none() const { return !m_told || m_told->empty(); }
    // Whether a refusal of this kind is to be told now; it counts as told.
    bool first_refusal_of(std::string_view kind);

    std::shared_ptr<TableBudget> m_budget;
    // Where the bytes are told by name; none for a lease made without one.
    Holder* m_holder = nullptr;
    uint64_t m_bytes = 0;
    // Bytes taken from the budget beyond m_bytes (pooled leases only).
    uint64_t m_spare = 0;
    bool m_pooled = false;
    // The kinds of refusal told since the budget last had room, and the
    // smallest growth refused since (UINT64_MAX: none).
    // (Made at the first refusal told: most leases never tell one.)
    std::unique_ptr<std::vector<std::string>> m_told;
    uint64_t m_smallest_refused = UINT64_MAX;
  };

  // Below this limit (the small budgets of tests) no lease keeps spare bytes.
  static constexpr uint64_t kMinPooledLimit = uint64_t{64} << 20;

  static std::shared_ptr<TableBudget> create(uint64_t limit = kMaxNativeTableBytes);

  // An empty lease in this budget, for a holder to grow. The leases of one
  // `holder` name count together in what a refusal's warning tells; a lease
  // of no name counts in the budget alone.
  Lease lease(std::string_view holder = {});
  // The warning of a refused call: "`what` is refused: the native tables of
  // the run would pass …", followed by the named holders that hold the most
  // ("; the most are held by PartsEngine (180.2 MiB), HashMap (…) and …",
  // up to three, largest first), so that a game's developer sees what fills
  // the budget. Holders give it through Lease::warn_refused.
  void warn_refused(std::string_view what) const;
  // The named holders holding bytes, largest first, at most `most` of them.
  std::vector<std::pair<std::string, uint64_t>> largest_holders(std::size_t most) const;

 private:
  explicit TableBudget(uint64_t limit) : ByteLimit(limit) {}

  // The holders by name, made by the first lease of each name and kept with
  // the budget (a run's libraries name a few dozen).
  mutable std::mutex m_holders_mutex;
  std::deque<Holder> m_holders;
};

// The bytes of the tables a load is to replace, lent to the tables it reads
// in their place: a load counts only what it adds beyond what it lets go, so
// that what a save wrote loads back beside the state it came from. The old
// tables' leases hand their bytes over (take), and the new tables' leases
// grow from them first (Lease::grow_from, through lease()). A load that goes
// through calls settle() as the new tables take the old ones' place: the old
// ones then go with empty leases, and what the new ones did not take goes
// back to the budget with the credit. A credit dropped unsettled (the load
// failed) gives every old lease back what it held, and the budget is as it
// was; declared before the new tables, it outlives them, so that they have
// given their bytes back by then.
class TableCredit {
 public:
  TableCredit() = default;
  TableCredit(const TableCredit&) = delete;
  TableCredit& operator=(const TableCredit&) = delete;
  ~TableCredit();

  // Takes what `old` holds. The lease stays where it is until settle() or
  // the credit's end, whichever comes first.
  void take(TableBudget::Lease& old);
  TableBudget::Lease& lease() { return m_lease; }
  // The old tables go: nothing is given back to their leases.
  void settle() { m_lent.clear(); }

 private:
  TableBudget::Lease m_lease;
  std::vector<std::pair<TableBudget::Lease*, uint64_t>> m_lent;
};

namespace detail {
// reserve_counted's steps, with the lease grown by `grow` and the old
// storage given back by `give_back`.
template <typename T, typename Grow, typename GiveBack>
bool reserve_counted_by(std::vector<T>& v, std::size_t n, TableBudget::Lease& lease, Grow grow, GiveBack give_back) {
  const std::size_t old_capacity = v.capacity();
  if (n <= old_capacity) return true;
  if (n > v.max_size()) return false;
  const std::size_t capacity = std::max(n, std::min(v.max_size(), 2 * old_capacity));
  if (!grow(uint64_t{capacity} * sizeof(T))) return false;
  v.reserve(capacity);
  give_back(uint64_t{old_capacity} * sizeof(T));
  // The library may have given more than was asked for; that counts too.
  if (v.capacity() > capacity) lease.hold(lease.bytes() + uint64_t{v.capacity() - capacity} * sizeof(T));
  return true;
}
}  // namespace detail

// Makes room in `v` for at least `n` elements, its new storage counted in
// `lease` before it is allocated. The lease holds the vector's capacity
// already (a holder counts every vector it grows so); while the elements
// move, the old storage and the new one are both held, so both count until
// the old one is freed. The capacity at least doubles, so that a table grown
// one entry at a time moves each entry a bounded number of times. False, the
// vector unchanged, when the budget has no room. With a credit (a table read
// in place of another), the new storage takes from it first.
template <typename T>
bool reserve_counted(std::vector<T>& v, std::size_t n, TableBudget::Lease& lease,
                     TableBudget::Lease* credit = nullptr) {
  return detail::reserve_counted_by(
      v, n, lease, [&](uint64_t bytes) { return credit ? lease.grow_from(*credit, bytes) : lease.grow(bytes); },
      [&](uint64_t bytes) { lease.give_back(bytes); });
}

// reserve_counted() of a record's vector, its storage taken through `pool`
// (Lease::grow_within) and the old storage given back to it.
template <typename T>
bool reserve_counted_within(std::vector<T>& v, std::size_t n, TableBudget::Lease& lease, TableBudget::Lease& pool) {
  return detail::reserve_counted_by(
      v, n, lease, [&](uint64_t bytes) { return lease.grow_within(pool, bytes); },
      [&](uint64_t bytes) { lease.give_back_within(pool, bytes); });
}

// Counts what `v` grew by in a call that could not be measured before it
// was made (a page written out, an append of unknown length): the lease
// held the storage of `old_capacity` elements. When the budget has no room
// for the growth, the vector is cut back to its first `old_size` elements in
// storage of the old capacity, and false is answered; the growth was
// transient, bounded by what the call was given.
template <typename T>
bool count_growth(std::vector<T>& v, std::size_t old_size, std::size_t old_capacity, TableBudget::Lease& lease) {
  if (v.capacity() <= old_capacity || lease.grow(uint64_t{v.capacity() - old_capacity} * sizeof(T))) return true;
  std::vector<T> kept(std::make_move_iterator(v.begin()),
                      std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(std::min(old_size, v.size()))));
  kept.reserve(old_capacity);
  v = std::move(kept);
  return false;
}

}  // namespace core
