// TableBudget: the bytes that the native libraries of a game run keep for the
// script in tables of their own (bit arrays, random tables, maps, handle
// tables, kept texts), held to one limit.
//
// The script heap counts what the machine builds and the image budget counts
// pictures and sounds; what a library keeps outside both grows with the calls
// a script makes, so it counts here. Each holder (one library's state) keeps
// one lease and grows it before it builds an entry, and gives back what an
// entry held when the entry is freed, replaced or reset; a call whose entry
// would pass the limit builds nothing and answers its library's failure. The
// holder's own lock guards its lease; the budget itself is one atomic count,
// so holders behind different locks share it without a lock of its own. Each
// run has its own budget (two games in one process each have theirs), and a
// lease holds the budget, so a table that outlives its run still returns its
// bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/byte_limit.h"

namespace core {

// The bytes of native tables one game run keeps at once: 256 MiB. Real games
// keep flag arrays of a few thousand bits, maps and random tables of a few
// hundred entries and a few hundred character sprites, a few megabytes in
// all; the largest single tables the libraries accept (a bit array of 2^29
// bits, a random table of 2^24 values, a 32 MiB map key held twice) are
// 64 MiB each, so three of them still fit beside the rest. With the script
// heap's own limits (about 230 MB) and the program, a script that piles up
// such tables stays well under a gigabyte instead of taking the memory of
// the device.
inline constexpr uint64_t kMaxNativeTableBytes = uint64_t{256} << 20;

class TableBudget : public ByteLimit, public std::enable_shared_from_this<TableBudget> {
 public:
  // Bytes one holder keeps in a budget, given back when the lease is dropped.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    uint64_t bytes() const { return m_bytes; }
    const std::shared_ptr<TableBudget>& budget() const { return m_budget; }
    // Holds `more` bytes besides: true when the budget has room for them,
    // false (the lease unchanged) when not. A lease without a budget counts
    // nothing and refuses nothing.
    bool grow(uint64_t more);
    // Gives back `less` of the bytes held (at most all of them).
    void give_back(uint64_t less);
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
    explicit Lease(std::shared_ptr<TableBudget> budget) : m_budget(std::move(budget)) {}
    void release();
    // Whether a refusal of this kind is to be told now; it counts as told.
    bool first_refusal_of(std::string_view kind);

    std::shared_ptr<TableBudget> m_budget;
    uint64_t m_bytes = 0;
    // The kinds of refusal told since the budget last had room, and the
    // smallest growth refused since (UINT64_MAX: none).
    std::vector<std::string> m_told;
    uint64_t m_smallest_refused = UINT64_MAX;
  };

  static std::shared_ptr<TableBudget> create(uint64_t limit = kMaxNativeTableBytes);

  // An empty lease in this budget, for a holder to grow.
  Lease lease();
  // The warning of a refused call: "`what` is refused: the native tables of
  // the run would pass …". Holders give it through Lease::warn_refused.
  void warn_refused(std::string_view what) const;

 private:
  explicit TableBudget(uint64_t limit) : ByteLimit(limit) {}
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
  const std::size_t old_capacity = v.capacity();
  if (n <= old_capacity) return true;
  if (n > v.max_size()) return false;
  const std::size_t capacity = std::max(n, std::min(v.max_size(), 2 * old_capacity));
  const uint64_t bytes = uint64_t{capacity} * sizeof(T);
  if (!(credit ? lease.grow_from(*credit, bytes) : lease.grow(bytes))) return false;
  v.reserve(capacity);
  lease.give_back(uint64_t{old_capacity} * sizeof(T));
  // The library may have given more than was asked for; that counts too.
  if (v.capacity() > capacity) lease.hold(lease.bytes() + uint64_t{v.capacity() - capacity} * sizeof(T));
  return true;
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
