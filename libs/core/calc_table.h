// The CalcTable library's state and register arithmetic: 32 signed 64-bit
// registers private to one run, and the two-operand operations computed so
// that no operand overflows undefined (unsigned 64-bit, shifts by b & 63).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace libs::core_lib::calc {

// The number of registers; a register number is valid below it.
inline constexpr uint32_t kRegisters = 32;

struct CalcTableState {
  std::mutex mutex;
  std::array<int64_t, kRegisters> registers{};
};

int64_t add(int64_t a, int64_t b);
int64_t sub(int64_t a, int64_t b);
int64_t mul(int64_t a, int64_t b);
int64_t shift_left(int64_t a, int64_t b);
int64_t shift_right(int64_t a, int64_t b);

}  // namespace libs::core_lib::calc
