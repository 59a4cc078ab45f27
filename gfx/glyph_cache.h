// The glyph caches of one outline face: per integer pixel size, the images of
// each character drawn at it, and the strokes drawn from those images.
//
// A face's caches are one object on the heap behind their own lock, so that
// they can give way to any reservation of the run's image budget: a glyph
// can always be drawn again, so a picture, a CG or a sound the budget has no
// room for first has the caches let go of their sizes used longest ago
// (core::ImageBudget::GiveWay). Such a reservation may come from any thread,
// and from the face's own drawing (a glyph image of another size): the
// caches then only try their lock and give nothing while they are in use,
// the drawing thread's own use included, so giving way never waits.
//
// What a drawing is handed (an image, the strokes beside it) is held by
// shared ownership, so a size let go of while a glyph of it is being drawn
// stays whole until the drawing lets go of it too.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/copied_ref.h"
#include "core/fast_mutex.h"
#include "core/image_budget.h"
#include "gfx/stroke_coverage.h"
#include "gfx/texture.h"

namespace gfx::font {

// The cached glyph of one code at one size (three weight-class images, each
// with the strokes drawn from it).
struct CachedGlyph {
  std::array<std::shared_ptr<const Texture>, 3> images;
  std::array<std::shared_ptr<draw::StrokeShelf>, 3> strokes;
  int32_t origin_x = 4;
  int32_t origin_y = 4;
  int32_t cell_width = 0;
  int32_t cell_height = 0;
  float advance = 0;
};

// The cell of a glyph measured at a size and not drawn (face_cell): none
// (cell_width 0) when the face draws no glyph for it.
struct GlyphCell {
  int32_t cell_width = 0;
  int32_t cell_height = 0;
  float advance = 0;
};

// A size keeps the cells of at most this many glyphs measured and not drawn
// (by code, weight class and advance kind); past it they start over. A layout measures
// every character before its picture is drawn, and a text whose picture is
// refused is measured at each layout and never drawn: the cells keep those
// measurements from reading the font again, in a few bytes each. A game's
// text uses some 3,300 characters (the 3,059 everyday ideographs with the
// kana and Latin letters) and a whole double-byte character set under 7,000:
// the bound is four times the first and twice the second.
constexpr std::size_t kMaxCellsPerSize = 16384;

struct SizeCache {
  std::unordered_map<uint32_t, CachedGlyph> glyphs;
  // Keyed by (code x 4 + weight class) x 2 + whether advances are the font's.
  std::unordered_map<uint32_t, GlyphCell> cells;
  float size = 1;
  int32_t baseline_shift = 0;
  // The use stamp of the last lookup: the budget's use clock when the face
  // draws with one (so the sizes of every face are ordered alike), else the
  // face's own count.
  uint64_t last_use = 0;
  // A glyph of this size was refused for the image budget and told so.
  bool refusal_told = false;
  // Some glyph of this size counts in the image budget: only such a size
  // gives way to a reservation (letting go of one that counts nothing would
  // make no room).
  bool counted = false;
};

// A face keeps at most this many sizes; asking for another drops the least
// recently used. Games draw in a handful of sizes; a script stepping through
// sizes (a zoom) would otherwise keep every one of them forever.
constexpr std::size_t kMaxSizesPerFace = 24;

class FaceCaches final : public core::ImageBudget::GiveWay, public std::enable_shared_from_this<FaceCaches> {
 public:
  // The sizes, held for one drawing: the lock is held while the Use lives.
  class Use {
   public:
    explicit Use(FaceCaches& caches) : m_caches(caches) { m_caches.lock(); }
    ~Use() { m_caches.unlock(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    std::vector<SizeCache>& sizes() { return m_caches.m_sizes; }
    // A new use stamp for a size looked up now whose stamp was `current`,
    // from `budget`'s clock when one is given (the same stamp when nothing
    // was stamped since). From the first stamp drawn with a budget on, the
    // sizes give way to that budget's reservations.
    uint64_t stamp(core::ImageBudget* budget, uint64_t current);

   private:
    FaceCaches& m_caches;
  };

  FaceCaches() = default;
  FaceCaches(const FaceCaches&) = delete;
  FaceCaches& operator=(const FaceCaches&) = delete;

  // The sizes kept, in the order they were made.
  std::vector<float> sizes() const;
  // Runs `fn` over the sizes with the lock held (for reading what is kept).
  template <typename Fn>
  decltype(auto) with(Fn&& fn) const {
    lock();
    struct Unlock {
      const FaceCaches& caches;
      ~Unlock() { caches.unlock(); }
    } unlock{*this};
    return std::forward<Fn>(fn)(static_cast<const std::vector<SizeCache>&>(m_sizes));
  }
  // Lets go of every size (their storage too).
  void clear();
  // New caches holding what these hold (see FaceCacheRef).
  std::shared_ptr<FaceCaches> copy() const;

  std::optional<uint64_t> oldest_use() override;
  bool give_oldest() override;

 private:
  // The lock knows its holder, so that a thread asked to give way while it
  // holds the caches itself passes them over instead of trying a lock it
  // holds. Only the holder writes its own id, so the answer is exact for
  // the asking thread.
  void lock() const {
    m_lock.lock();
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock_unless_held() const {
    if (m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id() || !m_lock.try_lock()) return false;
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() const {
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    m_lock.unlock();
  }

  mutable core::FastMutex m_lock;
  mutable std::atomic<std::thread::id> m_holder{};
  std::vector<SizeCache> m_sizes;
  uint64_t m_uses = 0;
  // The budget the sizes give way to, once one was drawn with (the address
  // alone could be a later budget's at the same place).
  std::weak_ptr<core::ImageBudget> m_gives_way_to;
  const core::ImageBudget* m_gives_way_budget = nullptr;
};

// What a FontFace holds of its caches. A copied face (a manager copied
// whole) starts with a copy of them: the same images, and shelves of its own
// that share the strokes kept so far (draw::StrokeShelf's copy), so that the
// two draw on different threads without touching one shelf. FontFace::copy,
// for another manager, starts empty.
using FaceCacheRef = core::CopiedRef<FaceCaches>;

}  // namespace gfx::font
