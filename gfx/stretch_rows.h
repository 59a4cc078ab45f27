// The row loop of stretched draws. Its vector form works in planar floats:
// eight destination pixels a step, one channel to a vector. Each source row
// the stretch reads is turned into floats (byte / 255) once, for as many
// destination rows as sample it, and two destination rows that read the same
// pair of source rows share the fetched pixels. Every lane does
// texture::sample_bilinear_at's float operations in its order, without fused
// multiply-adds, so the stored bytes are the general path's.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/texture.h"

namespace gfx::stretch_rows {

// The forms of the loop: four channels of one pixel at a time, and eight
// pixels at a time where the CPU has AVX2. Both give the same bytes. forms()
// lists those this CPU runs, the one the drawing operations use last; the
// tests hold each to texture::sample_bilinear_at.
enum class Form : uint8_t { Scalar, Avx2 };
std::span<const Form> forms();

// Stores into destination pixel (x0 + i, y0 + j) the bilinear sample of `src`
// at column axis xs[i] and row axis ys[j] (both as texture::bilinear_axis gives
// them; the pixels are clamped into the source here): the colour bytes always,
// the alpha byte only when `replace_alpha` is set. `dst` must not be `src`,
// every destination pixel named must lie inside `dst`, and `src` must have
// pixels.
void draw(Texture& dst, int32_t x0, int32_t y0, const Texture& src, std::span<const texture::BilinearAxis> xs,
          std::span<const texture::BilinearAxis> ys, bool replace_alpha, Form form);

}  // namespace gfx::stretch_rows
