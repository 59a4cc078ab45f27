// The ripple outline: the midpoint ellipse walk, bounded by the layer it
// draws into.
//
// The walk steps one column at a time while the outline is flatter than 45
// degrees and one row at a time after that, so a radius of 10^9 means 10^9
// steps. Every step's decision only depends on where the walk stands, and the
// place it stands at any column (row) is a closed form of the decision
// function, so the walk jumps over the columns and rows that cannot reach the
// layer and steps through the others: it costs O(width + height) steps and
// plots exactly the pixels the full walk would. Decision values are 128-bit:
// with radii up to 2^31 they reach about 2^125.
#pragma once

#include <cstdint>

#include "gfx/texture.h"

namespace libs::graph_lib {

// Plots the outline of the ellipse with centre (cx, cy) and radii rx, ry
// into `layer` as opaque white, pixel by pixel clipped to the layer. Points
// are placed with 32-bit wrapping arithmetic. Radii of 0 or less draw nothing.
void plot_ellipse_outline(gfx::Texture& layer, int32_t cx, int32_t cy, int32_t rx, int32_t ry);

}  // namespace libs::graph_lib
