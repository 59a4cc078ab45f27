// The built-in Math library: trigonometry in degrees, rounding, minimum,
// maximum and clamping, swaps through references, a Bezier point, and random
// numbers from a generator shared by all of its functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "core/mt19937.h"
#include "core/table_budget.h"
#include "vm/native_call.h"

namespace vm::math {

// The 521-word shift-register generator (x^521 + x^32 + 1) of version-6 images.
class Gfsr521 {
 public:
  Gfsr521() { seed(0); }
  void seed(uint32_t s);
  void refresh();
  uint32_t next_int31();
  float next_f32();

  const std::array<uint32_t, 521>& words() const { return m_x; }

 private:
  uint32_t step();
  std::array<uint32_t, 521> m_x{};
  uint32_t m_j = 520;
};

struct RandTable {
  std::vector<int32_t> values;
  std::size_t pos = 0;
};

// The random tables count in the run's budget of native tables: each its
// values and its place in the map.
struct MathRandomState {
  explicit MathRandomState(const std::shared_ptr<core::TableBudget>& budget) : table_lease(budget->lease("Math")) {}
  struct Mt {
    core::Mt19937 gen{4357};
    bool seeded = false;
  };
  std::mutex mutex;
  std::variant<Mt, std::unique_ptr<Gfsr521>> generator{Mt{}};
  std::map<int32_t, RandTable> tables;
  // Holds table_bytes of every table.
  core::TableBudget::Lease table_lease;
};

// What one table counts: its values and its node in the map, with the
// allocator's headers, rounded up.
inline constexpr uint64_t kRandTableOverhead = 96;
inline uint64_t table_bytes(const RandTable& t) {
  return uint64_t{t.values.capacity()} * sizeof(int32_t) + kRandTableOverhead;
}

// The library with a fresh random state whose tables count in `budget`; its
// pre-link hook resets the generator for the image being linked. A table
// that would pass the budget is not made: RandTableInit warns and leaves
// the tables as they were, and the game goes on.
HllLibrary resolve(const std::shared_ptr<core::TableBudget>& budget);

}  // namespace vm::math
