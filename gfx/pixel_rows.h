// Row loops over packed RGBA pixels shared by the fast paths of the drawing
// routines, with vector forms chosen once per process by what the CPU offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gfx::rows {

// Source-over of non-premultiplied pixels: each colour byte becomes
// round((s * a + d * (255 - a)) / 255) for the source alpha a, and the alpha
// byte becomes a (or stays, with keep_alpha). The general float path gives
// these bytes on every input: the exact value is never a half, and its float
// error stays far from one (the tests check all inputs).
void over(uint8_t* dst, const uint8_t* src, int64_t pixels, bool keep_alpha);

// over on `rows` rows of `pixels` each, the rows dst_stride and src_stride
// bytes apart: one call for a small picture (a 12 x 9 tile), whose rows are
// too short to pay for a call each.
void over_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride, int64_t pixels,
               int64_t rows, bool keep_alpha);

// copy_colour, add_weighted and copy_keyed on a rectangle in the same way.
void copy_colour_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride,
                      int64_t pixels, int64_t rows);
void add_weighted_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride,
                       int64_t pixels, int64_t rows, bool by_source_alpha);
void copy_keyed_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride,
                     int64_t pixels, int64_t rows, uint32_t key, bool keep_alpha);

// The same colour bytes, the destination's alpha kept except under an opaque
// source pixel, which writes 255: a normal draw onto a texture that stands for
// an image without alpha.
void over_keep_unless_opaque(uint8_t* dst, const uint8_t* src, int64_t pixels);

// The source's colour bytes with the destination's alpha bytes.
void copy_colour(uint8_t* dst, const uint8_t* src, int64_t pixels);

// Saturating add of the source colour weighted by an alpha: each colour byte
// becomes min(255, d + round(s * a / 255)), a being the source's alpha byte
// (by_source_alpha) or the destination's; the alpha byte stays. The general
// float path gives these bytes on every input (the tests check all of them).
void add_weighted(uint8_t* dst, const uint8_t* src, int64_t pixels, bool by_source_alpha);

// A copy that leaves out the source pixels whose colour bytes, read as
// R | G << 8 | B << 16, equal `key`: the others take the source's colour and,
// unless keep_alpha, its alpha.
void copy_keyed(uint8_t* dst, const uint8_t* src, int64_t pixels, uint32_t key, bool keep_alpha);

// How many of the first `pixels` source pixels are opaque (alpha 255) before
// the first that is not: a run whose source-over, alpha kept, is
// copy_colour.
int64_t opaque_run(const uint8_t* src, int64_t pixels);

// Every pixel set to the packed word `rgba` (R in the low byte), the
// destination's alpha bytes kept when keep_alpha.
void fill(uint8_t* dst, uint32_t rgba, int64_t pixels, bool keep_alpha);

// One implementation of the loops: each does a prefix of the row (a whole
// number of its vector steps) and returns how many pixels it did. Listed for
// the tests, which hold every form this CPU runs to the scalar one.
struct RowForm {
  const char* name;
  int64_t (*over)(uint8_t* dst, const uint8_t* src, int64_t pixels, bool keep_alpha);
  int64_t (*copy_colour)(uint8_t* dst, const uint8_t* src, int64_t pixels);
  int64_t (*over_keep_unless_opaque)(uint8_t* dst, const uint8_t* src, int64_t pixels);
  int64_t (*add_weighted)(uint8_t* dst, const uint8_t* src, int64_t pixels, bool by_source_alpha);
  int64_t (*copy_keyed)(uint8_t* dst, const uint8_t* src, int64_t pixels, uint32_t key, bool keep_alpha);
  int64_t (*fill)(uint8_t* dst, uint32_t rgba, int64_t pixels, bool keep_alpha);
};
std::span<const RowForm> forms();

}  // namespace gfx::rows
