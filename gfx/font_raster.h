// The coverage rasteriser of outline glyphs: line, quadratic and cubic
// segments accumulate signed area into a float buffer, and one running sum
// along the buffer in row-major order turns it into coverage bytes.
//
// Written here rather than taken from a font library so that a glyph has the
// same pixels on every machine: the arithmetic is plain float with no fused
// multiply-add (the build turns contraction off) and curves are flattened by a
// fixed rule.
#pragma once

#include <cstdint>
#include <vector>

namespace gfx::font {

struct Point {
  float x = 0;
  float y = 0;
};

class CoverageRaster {
 public:
  // A w x h buffer; both at least 1 (the caller has checked the size).
  CoverageRaster(int32_t width, int32_t height);

  // Points are in buffer pixels: x to the right, y downwards.
  void line(Point p0, Point p1);
  void quad(Point p0, Point p1, Point p2);
  void cubic(Point p0, Point p1, Point p2, Point p3);

  // Coverage min(1, |running sum|) of each pixel as floor(c * 255 + 0.5).
  std::vector<uint8_t> bytes() const;

  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }

 private:
  int32_t m_width;
  int32_t m_height;
  // w * h cells plus slack: a line ending on the right edge deposits its last
  // share in the first cell of the next row, which the running sum expects.
  std::vector<float> m_acc;
};

}  // namespace gfx::font
