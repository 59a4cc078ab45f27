// The warning a run's image budget gives for a picture it refuses, for tests
// that check the exact line.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// `what` of `size` ("W x H") refused against a limit of `limit` bytes (one
// that is not whole MiB, which the budget names in bytes).
inline std::string budget_refusal(std::string_view what, std::string_view size, uint64_t limit) {
  return fmt::format("{} of {} is refused: the images, text pictures and sounds held at once would pass {} bytes", what, size,
                     limit);
}

}  // namespace testing_support
