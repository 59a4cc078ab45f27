// A glyph stroke (the emboldened glyph or the edge of four widths) recorded
// once over its box, and the shelf of such records that the glyph cache keeps
// beside each glyph image.
//
// A stroke's coverage at a pixel of its box depends only on the glyph image,
// the stroke's kind and widths, the size of the box and the pixel's place in
// it: where the box lands on a target only decides which of its pixels are
// drawn and what they are blended with. A record holds, row by row, the runs
// of pixels that the stroke draws, each run either of one settled coverage
// (the stroke's "none" or "full") or of a coverage per pixel. Laying a record
// on a target blends every pixel with the coverage that drawing the stroke
// straight would have blended it with, so the bytes are the same; a stroke
// drawn straight is itself recorded over the pixels it reaches and laid.
//
// A record never changes once it is made. A shelf belongs to its glyph cache
// and changes only where the cache does, under its owner; copies of a font
// manager copy their shelves and share the records, so two copies may draw
// on two threads at once.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/image_budget.h"

namespace gfx::draw {

class StrokeCoverage {
 public:
  // Pixels x to x + length - 1 of a row, drawn with the settled coverage
  // (kClear or kFull) or with the values from index `first` on.
  struct Run {
    int32_t x = 0;
    int32_t length = 0;
    int32_t first = 0;
  };
  static constexpr int32_t kClear = -1;
  static constexpr int32_t kFull = -2;

  // A width x height box with the coverage its settled pixels draw with
  // (none: such pixels are left alone, so no run of them is kept).
  StrokeCoverage(int32_t width, int32_t height, std::optional<float> clear, std::optional<float> full)
      : m_width(width), m_height(height), m_clear(clear), m_full(full) {
    m_rows.reserve(static_cast<std::size_t>(std::max(height, 0)) + 1);
    m_rows.push_back(0);
  }

  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  std::optional<float> clear() const { return m_clear; }
  std::optional<float> full() const { return m_full; }
  // The runs of row y (0 .. height - 1), left to right; none for a row not yet recorded.
  std::span<const Run> row(int32_t y) const {
    if (y < 0 || static_cast<std::size_t>(y) + 1 >= m_rows.size()) return {};
    return std::span<const Run>(m_runs).subspan(
        m_rows[static_cast<std::size_t>(y)],
        m_rows[static_cast<std::size_t>(y) + 1] - m_rows[static_cast<std::size_t>(y)]);
  }
  float value(int32_t i) const { return m_values[static_cast<std::size_t>(i)]; }
  std::size_t size_in_bytes() const {
    return sizeof(*this) + m_rows.capacity() * sizeof(uint32_t) + m_runs.capacity() * sizeof(Run) +
           m_values.capacity() * sizeof(float);
  }

  // Recording, rows from the top and each row from the left: a run of
  // settled pixels, one pixel of its own coverage, and the end of a row.
  void settled(int32_t x, int32_t length, bool full) {
    if (!(full ? m_full : m_clear) || length <= 0) return;
    const int32_t kind = full ? kFull : kClear;
    if (m_runs.size() > m_rows.back() && m_runs.back().first == kind && m_runs.back().x + m_runs.back().length == x)
      m_runs.back().length += length;
    else
      m_runs.push_back({x, length, kind});
  }
  void pixel(int32_t x, float coverage) {
    // A pixel summed to a settled value joins the settled runs: it blends
    // the same, and those are laid faster.
    const auto bits = std::bit_cast<uint32_t>(coverage);
    const int32_t kind = m_full && std::bit_cast<uint32_t>(*m_full) == bits     ? kFull
                         : m_clear && std::bit_cast<uint32_t>(*m_clear) == bits ? kClear
                                                                                : 0;
    const std::size_t row_start = m_rows.back();
    if (m_runs.size() > row_start) {
      Run& last = m_runs.back();
      if (kind < 0 && last.first == kind && last.x + last.length == x) {
        ++last.length;
        return;
      }
      if (kind == 0 && last.first >= 0 && last.x + last.length == x) {
        ++last.length;
        m_values.push_back(coverage);
        return;
      }
    }
    if (kind < 0) {
      m_runs.push_back({x, 1, kind});
      return;
    }
    m_runs.push_back({x, 1, static_cast<int32_t>(m_values.size())});
    m_values.push_back(coverage);
  }
  void end_row() { m_rows.push_back(static_cast<uint32_t>(m_runs.size())); }
  // Gives back the room the recording reserved beyond what it holds.
  void shrink() {
    m_rows.shrink_to_fit();
    m_runs.shrink_to_fit();
    m_values.shrink_to_fit();
  }

 private:
  int32_t m_width = 0, m_height = 0;
  std::optional<float> m_clear, m_full;
  std::vector<uint32_t> m_rows;  // where each row's runs start, and where the last ends
  std::vector<Run> m_runs;
  std::vector<float> m_values;
};

// What a record depends on besides its glyph image: the stroke's kind, the
// box it is drawn into, and the widths as bit patterns (a bold stroke's
// radius and coverage threshold, or the four edge widths, left, up, right
// and down), so that equal keys name the same sums, not-a-number widths
// included.
struct StrokeKey {
  enum class Kind : uint8_t { Bold, Edge };
  Kind kind = Kind::Bold;
  int32_t width = 0, height = 0;
  std::array<uint32_t, 4> widths{};
  bool operator==(const StrokeKey&) const = default;
};

// A glyph image keeps at most this many strokes; a new one past them takes
// the place of the one used longest ago. A text style strokes a glyph once
// or twice (its edge, its bold width), and styles sharing a face and size
// (a shadowed copy, a second edge) keep theirs beside it, while a script
// stepping through edge widths costs no more than these few records per
// glyph: the cache stays bounded by the glyph cache it lives in, and a shelf
// given a budget counts its records there.
constexpr std::size_t kMaxStrokesPerGlyph = 4;

class StrokeShelf {
 public:
  StrokeShelf() = default;
  // A copy shares the records; their bytes stay counted by the shelf that
  // made them, and those it makes itself count in the same budget.
  StrokeShelf(const StrokeShelf& other) : m_budget(other.m_budget) { copy_kept(other); }
  StrokeShelf& operator=(const StrokeShelf& other) {
    if (this != &other) {
      clear();
      m_budget = other.m_budget;
      copy_kept(other);
    }
    return *this;
  }
  StrokeShelf(StrokeShelf&&) noexcept = default;
  StrokeShelf& operator=(StrokeShelf&&) noexcept = default;

  // The records kept from now on count in `budget` (none: nothing counts).
  // A record the budget has no room for is drawn and not kept.
  void count_in(std::shared_ptr<core::ImageBudget> budget) { m_budget = std::move(budget); }

  // The record of `key`: the one kept, or the one `record` makes (then kept).
  template <class Record>
  std::shared_ptr<const StrokeCoverage> get(const StrokeKey& key, Record&& record) {
    const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.key == key; });
    if (it != m_kept.end()) {
      // Most recently used last.
      std::rotate(it, it + 1, m_kept.end());
      return m_kept.back().record;
    }
    auto made = std::make_shared<const StrokeCoverage>(record());
    if (m_kept.size() >= kMaxStrokesPerGlyph) drop_first();
    uint64_t counted = 0;
    if (m_budget) {
      counted = made->size_in_bytes();
      if (!m_lease) {
        m_lease = m_budget->reserve(counted);
        if (!m_lease) return made;
      } else if (!m_lease->grow(counted)) {
        return made;
      }
    }
    m_kept.push_back({key, made, counted});
    return made;
  }
  std::size_t size() const { return m_kept.size(); }
  // The bytes the records take (shared ones counted in full).
  std::size_t size_in_bytes() const {
    std::size_t n = 0;
    for (const Kept& k : m_kept) n += k.record->size_in_bytes();
    return n;
  }
  void clear() {
    m_kept.clear();
    m_lease.reset();
  }

 private:
  struct Kept {
    StrokeKey key;
    std::shared_ptr<const StrokeCoverage> record;
    uint64_t counted = 0;  // what this shelf's lease holds for it
  };
  void copy_kept(const StrokeShelf& other) {
    m_kept.reserve(other.m_kept.size());
    for (const Kept& k : other.m_kept) m_kept.push_back({k.key, k.record, 0});
  }
  void drop_first() {
    if (m_lease) m_lease->shrink_to(m_lease->bytes() - m_kept.front().counted);
    m_kept.erase(m_kept.begin());
  }

  std::vector<Kept> m_kept;  // used longest ago first
  std::shared_ptr<core::ImageBudget> m_budget;
  std::optional<core::ImageBudget::Lease> m_lease;
};

}  // namespace gfx::draw
