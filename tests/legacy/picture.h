// Comparison of a drawn texture with a committed PNG picture under
// tests/data/legacy/.
#pragma once

#include <string>

#include "tests/render/frame_golden.h"

namespace legacy_test {

inline void expect_matches_picture(const gfx::Texture& drawn, const std::string& name) {
  render_test::expect_matches_picture_in(drawn, "legacy", name);
}

}  // namespace legacy_test
