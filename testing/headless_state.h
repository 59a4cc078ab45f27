// The library state without a host that tests and benchmarks build by the
// dozen: its construction fails only for a screen over the image limits, so a
// failure here is a fault of the caller and ends the program with its text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hll/state.h"

namespace testing_support {

inline hll::HllState headless_state(int32_t width, int32_t height) {
  auto made = hll::state::new_headless(width, height);
  if (!made) {
    std::fprintf(stderr, "a %dx%d headless library state could not be built: %s\n", width, height,
                 made.error().c_str());
    std::abort();
  }
  return std::move(*made);
}

inline hll::StateHandle headless_shared(int32_t width, int32_t height) {
  return hll::state::share(headless_state(width, height));
}

}  // namespace testing_support
