// ImageBudget: the bytes of decoded images, text pictures and decoded sounds a
// game run holds at once, held to one limit.
//
// Whatever makes such a picture or sound reserves its bytes first and keeps
// the lease with the pixels or samples (a shared block carries it in its
// owner), so the bytes count as long as any holder keeps them, once however
// many share them, and come back when the last lets them go. Each run has its
// own budget (two games in one process each have theirs); a lease holds the
// budget, so a picture or sound that outlives its run still returns its bytes. Reserving and
// returning are one atomic step each: no lock.
//
// What a cache holds can be made again, so it gives way: a cache registers
// itself as a GiveWay holder, and a reservation (or a lease's growth) that
// would pass the limit first has the holders let go of their entries, the
// one used longest ago first whichever holder has it, until the bytes fit.
// The holders are asked from whatever thread reserves, while that thread or
// another may be using them: a holder only ever tries its own lock and gives
// nothing while it is busy, and the budget holds no lock while it asks, so
// giving way never waits and forms no lock order with the caller's locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_limit.h"
#include "core/numeric.h"

namespace core {

class ImageBudget : public ByteLimit, public std::enable_shared_from_this<ImageBudget> {
 public:
  // Bytes reserved from a budget, returned when the lease is dropped.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    uint64_t bytes() const { return m_bytes; }
    // The budget the bytes are held in; none for an empty lease that was
    // never reserved.
    const std::shared_ptr<ImageBudget>& budget() const { return m_budget; }
    // Holds `more` bytes besides: true when the budget has room for them,
    // false (the lease unchanged) when not or when the lease has no budget.
    // A holder whose bytes grow step by step keeps one lease so.
    bool grow(uint64_t more);
    // Gives back what the lease holds above `bytes`.
    void shrink_to(uint64_t bytes);

   private:
    friend class ImageBudget;
    Lease(std::shared_ptr<ImageBudget> budget, uint64_t bytes) : m_budget(std::move(budget)), m_bytes(bytes) {}
    void release();

    std::shared_ptr<ImageBudget> m_budget;
    uint64_t m_bytes = 0;
  };

  // A holder of bytes of this budget that can let them go at any moment: a
  // cache whose entries are made again when next asked for.
  class GiveWay {
   public:
    virtual ~GiveWay() = default;
    // The use stamp (next_use) of the entry it would let go of first; none
    // when it holds none it can let go of now (none at all, or busy: its lock
    // held by another thread or by the asking one).
    virtual std::optional<uint64_t> oldest_use() = 0;
    // Lets go of its entry used longest ago; false when it let go of none.
    virtual bool give_oldest() = 0;
  };

  static std::shared_ptr<ImageBudget> create(uint64_t limit = kMaxLiveImageBytes);

  // Registers a holder that gives way to this budget's reservations for as
  // long as it lives (the budget keeps it weakly; registering one twice
  // keeps it once).
  void add_give_way(const std::shared_ptr<GiveWay>& holder);
  // A stamp of this budget's use clock, larger than every earlier one: the
  // holders stamp their entries with it, so that the entry used longest ago
  // goes first across all of them.
  uint64_t next_use() { return m_uses.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The last stamp given, read without moving the clock.
  uint64_t last_use() const { return m_uses.load(std::memory_order_relaxed); }

  // A lease of `bytes`, or none (nothing reserved) when the bytes held would
  // pass the limit.
  std::optional<Lease> reserve(uint64_t bytes);
  // A lease of the bytes of a width x height RGBA picture, or none with the
  // warning every refused picture gives: "`what` of W x H is refused: …".
  // The caller then makes no picture, as for one over the image size limit.
  std::optional<Lease> reserve_picture(std::string_view what, int64_t width, int64_t height);
  // A lease of the samples of a decoded sound, or none with the warning of a
  // refused sound: "`what` of N bytes is refused: …". The caller then treats
  // the sound as one that cannot be read.
  std::optional<Lease> reserve_sound(std::string_view what, uint64_t bytes);
  // A lease of `bytes` whatever the limit: for bytes that a writer has made
  // already without asking first, which must still count. The budget may then
  // pass its limit, and every reservation is refused until enough come back.
  Lease force(uint64_t bytes);
  // The warning of every refused picture or text: "`what` of `size` is
  // refused: the images, text pictures and sounds held at once would pass …".
  void warn_refused(std::string_view what, std::string_view size) const;

 private:
  explicit ImageBudget(uint64_t limit) : ByteLimit(limit) {}
  // take, after the holders gave way as far as needed.
  bool take_giving_way(uint64_t bytes);
  std::vector<std::shared_ptr<GiveWay>> live_holders();

  std::atomic<uint64_t> m_uses{0};
  // Taken only to add to or copy the list, never while a holder is asked.
  std::mutex m_holders_mutex;
  std::vector<std::weak_ptr<GiveWay>> m_holders;
};

}  // namespace core
