// The two YCbCr to RGBA paths: integer at the exact size, float resampling.
#include "movie/mpeg1/rgba.h"

#include <algorithm>
#include <cmath>

namespace movie::mpeg1 {
namespace {

inline uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

// Lookup tables of the exact-size path: the scaled luma term by sample, and the
// clamp to 0..255 over every sum of a luma term (-19..278) and a chroma term
// (-259..256), so indexes run from -278 to 534 around the offset.
struct ExactTables {
  static constexpr int kClampOffset = 384;
  int16_t luma[256];
  uint8_t clamp[1024];
};
const ExactTables& exact_tables() {
  static const ExactTables t = [] {
    ExactTables out;
    for (int y = 0; y < 256; ++y) out.luma[y] = static_cast<int16_t>((y * 76309 - 1220944) >> 16);
    for (int i = 0; i < 1024; ++i) out.clamp[i] = clamp_byte(i - ExactTables::kClampOffset);
    return out;
  }();
  return t;
}

void convert_exact(const Frame& f, uint32_t width, uint32_t height, uint8_t* out) {
  const ExactTables& t = exact_tables();
  const uint8_t* clamp = t.clamp + ExactTables::kClampOffset;
  const std::size_t yw = f.y.width;
  const std::size_t cw = f.cb.width;
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (uint32_t r = 0; r < height / 2; ++r) {
    const uint8_t* y0 = f.y.data.data() + (2 * r) * yw;
    const uint8_t* y1 = y0 + yw;
    const uint8_t* cb = f.cb.data.data() + r * cw;
    const uint8_t* cr = f.cr.data.data() + r * cw;
    uint8_t* o0 = out + (2 * r) * row_bytes;
    uint8_t* o1 = o0 + row_bytes;
    for (uint32_t c = 0; c < width / 2; ++c) {
      const int32_t b = cb[c] - 128;
      const int32_t rr = cr[c] - 128;
      const int32_t dr = (rr * 104597) >> 16;
      const int32_t dg = (b * 25674 + rr * 53278) >> 16;
      const int32_t db = (b * 132201) >> 16;
      const int32_t l[4] = {t.luma[y0[2 * c]], t.luma[y0[2 * c + 1]], t.luma[y1[2 * c]], t.luma[y1[2 * c + 1]]};
      uint8_t* o[4] = {o0 + 8 * c, o0 + 8 * c + 4, o1 + 8 * c, o1 + 8 * c + 4};
      for (int k = 0; k < 4; ++k) {
        o[k][0] = clamp[l[k] + dr];
        o[k][1] = clamp[l[k] - dg];
        o[k][2] = clamp[l[k] + db];
        o[k][3] = 255;
      }
    }
  }
}

float sample(const Plane& p, float px, float py) {
  if (p.width == 0 || p.height == 0 || p.data.empty() || p.data.size() < std::size_t{p.width} * p.height) return 0.0f;
  const auto x0 = static_cast<uint32_t>(std::floor(px));
  const auto y0 = static_cast<uint32_t>(std::floor(py));
  const uint32_t x1 = std::min(x0 + 1, p.width - 1);
  const uint32_t y1 = std::min(y0 + 1, p.height - 1);
  const float fx = px - static_cast<float>(x0);
  const float fy = py - static_cast<float>(y0);
  auto s = [&](uint32_t a, uint32_t b) { return static_cast<float>(p.data[std::size_t{b} * p.width + a]); };
  const float top = s(x0, y0) + (s(x1, y0) - s(x0, y0)) * fx;
  const float bottom = s(x0, y1) + (s(x1, y1) - s(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

inline float clamp_position(float v, float upper) { return std::min(std::max(v, 0.0f), upper); }

inline uint8_t to_byte(float v) {
  v = std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f;
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<uint8_t>(v);
}

void convert_resampled(const Frame& f, uint32_t out_width, uint32_t out_height, uint8_t* out) {
  const float W = static_cast<float>(f.width);
  const float H = static_cast<float>(f.height);
  const float y_right = static_cast<float>(f.y.width) - 1.0f;
  const float y_bottom = static_cast<float>(f.y.height) - 1.0f;
  for (uint32_t j = 0; j < out_height; ++j) {
    const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(out_height);
    for (uint32_t i = 0; i < out_width; ++i) {
      const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(out_width);
      const float ly = sample(f.y, clamp_position(u * W - 0.5f, y_right), clamp_position(v * H - 0.5f, y_bottom));
      const float cbx = clamp_position(u * W * 0.5f - 0.5f, static_cast<float>(f.cb.width) - 1.0f);
      const float cby = clamp_position(v * H * 0.5f - 0.5f, static_cast<float>(f.cb.height) - 1.0f);
      const float crx = clamp_position(u * W * 0.5f - 0.5f, static_cast<float>(f.cr.width) - 1.0f);
      const float cry = clamp_position(v * H * 0.5f - 0.5f, static_cast<float>(f.cr.height) - 1.0f);
      const float yn = (ly / 255.0f) * 1.16438f;
      const float cb = sample(f.cb, cbx, cby) / 255.0f;
      const float cr = sample(f.cr, crx, cry) / 255.0f;
      const float r = cr * 1.59603f + yn - 0.87079f;
      const float g = yn + cb * -0.39176f + cr * -0.81297f + 0.52959f;
      const float b = cb * 2.01723f + yn - 1.08139f;
      uint8_t* o = out + 4 * std::size_t{i} + std::size_t{j} * out_width * 4;
      o[0] = to_byte(r);
      o[1] = to_byte(g);
      o[2] = to_byte(b);
      o[3] = 255;
    }
  }
}

}  // namespace

void frame_to_rgba(const Frame& frame, uint32_t out_width, uint32_t out_height, std::span<uint8_t> destination) {
  if (out_width == 0 || out_height == 0) return;
  if (destination.size() < std::size_t{out_width} * 4 * out_height) return;
  const bool planes_hold = frame.y.data.size() >= std::size_t{frame.y.width} * frame.y.height &&
                           frame.y.width >= frame.width && frame.y.height >= frame.height &&
                           frame.cb.width >= frame.width / 2 && frame.cb.height >= frame.height / 2 &&
                           frame.cb.data.size() >= std::size_t{frame.cb.width} * frame.cb.height &&
                           frame.cr.data.size() >= std::size_t{frame.cb.width} * frame.cb.height;
  if (out_width == frame.width && out_height == frame.height && frame.width % 2 == 0 && frame.height % 2 == 0 &&
      planes_hold) {
    convert_exact(frame, out_width, out_height, destination.data());
  } else {
    convert_resampled(frame, out_width, out_height, destination.data());
  }
}

}  // namespace movie::mpeg1
