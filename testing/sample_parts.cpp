// The pictures of the bundled parts sample.
#include "testing/sample_parts.h"

#include <algorithm>
#include <cmath>

#include "testing/archive_writers.h"
#include "testing/cg_writers.h"

namespace testing_support {

namespace {

using Pixels = std::vector<uint8_t>;

Pixels background() {
  Pixels p(kPartsSampleWidth * kPartsSampleHeight * 4);
  for (int y = 0; y < kPartsSampleHeight; ++y)
    for (int x = 0; x < kPartsSampleWidth; ++x) {
      uint8_t* q = p.data() + (y * kPartsSampleWidth + x) * 4;
      q[0] = static_cast<uint8_t>(30 + y / 2);
      q[1] = static_cast<uint8_t>(24 + x / 4);
      q[2] = static_cast<uint8_t>(70 + y);
      q[3] = 255;
    }
  return p;
}

// A plate of one colour with a lighter top row and corners cut soft.
Pixels plate(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Pixels p(static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p.data() + (y * w + x) * 4;
      const bool top = y < 2;
      q[0] = top ? static_cast<uint8_t>(std::min(255, r + 60)) : r;
      q[1] = top ? static_cast<uint8_t>(std::min(255, g + 60)) : g;
      q[2] = top ? static_cast<uint8_t>(std::min(255, b + 60)) : b;
      const int dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
      q[3] = dx + dy < 2 ? 0 : (dx + dy < 3 ? 128 : 255);
    }
  return p;
}

}  // namespace

std::vector<SamplePicture> parts_sample_pictures() {
  constexpr int32_t bw = kPartsSampleButtonWidth, bh = kPartsSampleButtonHeight;
  return {
      {"bg", kPartsSampleWidth, kPartsSampleHeight, background()},
      {"title", 96, 28, plate(96, 28, 200, 170, 60)},
      {"button", bw, bh, plate(bw, bh, 60, 110, 190)},
      {"button_on", bw, bh, plate(bw, bh, 80, 170, 230)},
      {"button_down", bw, bh, plate(bw, bh, 30, 60, 120)},
  };
}

std::vector<uint8_t> parts_sample_archive() {
  std::vector<AfaEntrySpec> entries;
  for (const SamplePicture& p : parts_sample_pictures()) {
    AfaEntrySpec e;
    e.name = bytes_of(p.name);
    e.data = qnt_file(p.width, p.height, p.rgba);
    entries.push_back(std::move(e));
  }
  return write_afa(entries);
}

}  // namespace testing_support
