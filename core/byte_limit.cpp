// Taking bytes under a limit, and the limit's wording.
#include "core/byte_limit.h"

#include <fmt/format.h>

namespace core {

// Reserves bytes against a limit read once per call, and words that limit for warnings.
bool ByteLimit::take(uint64_t bytes) {
  const uint64_t limit = m_limit.load(std::memory_order_relaxed);
  uint64_t held = m_in_use.load(std::memory_order_relaxed);
  do {
    // Subtracting avoids a sum that could wrap: with limit 100 and 90 held, 20 is refused since 90
    // exceeds 80.
    if (bytes > limit || held > limit - bytes) return false;
  } while (!m_in_use.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

std::string ByteLimit::limit_text() const {
  constexpr uint64_t kMiB = 1024 * 1024;
  const uint64_t l = limit();
  return l % kMiB == 0 ? fmt::format("{} MiB", l / kMiB) : fmt::format("{} bytes", l);
}

}  // namespace core
