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

struct MathRandomState {
  struct Mt {
    core::Mt19937 gen{4357};
    bool seeded = false;
  };
  std::mutex mutex;
  std::variant<Mt, std::unique_ptr<Gfsr521>> generator{Mt{}};
  std::map<int32_t, RandTable> tables;
};

// The library with a fresh random state; its pre-link hook resets the
// generator for the image being linked.
HllLibrary resolve();

}  // namespace vm::math
