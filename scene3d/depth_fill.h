// Filling clip-space triangles into the 512 x 512 depth map that the shadow
// pass and the model height map draw with.
#pragma once

#include <cstdint>
#include <span>

#include "scene3d/math3d.h"

namespace scene3d::renderer {

constexpr int kDepthMapSide = 512;
constexpr std::size_t kDepthMapSize = std::size_t{kDepthMapSide} * kDepthMapSide;

// Row r, column c at r * 512 + c; a fresh map holds 1.0 and its 16-bit copy 0.
// The triangle is clipped at the near plane; a pixel keeps the smallest depth
// in [0, 1] that covers its centre. Maps of another size are left alone.
void fill_depth_triangle(std::span<float> depth, std::span<uint16_t> depth16, const math::Vec4& a, const math::Vec4& b,
                         const math::Vec4& c);

}  // namespace scene3d::renderer
