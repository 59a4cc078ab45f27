// Rows of the add, multiply and screen draw filters on bytes, with a vector
// form chosen once per process by what the CPU offers.
#pragma once

#include <cstdint>

namespace gfx::quad {

// Blends n source pixels onto n target pixels under draw filter 1 (add),
// 2 (multiply) or 3 (screen); any other filter changes nothing. Each source
// pixel holds its colour bytes after the colour tables and its effective
// alpha, and every target pixel becomes what blend_bytes makes of it (a zero
// alpha leaves it as it was, and the target's alpha byte is never written).
void filter_row(uint8_t* dst, const uint8_t* src, int64_t pixels, uint32_t filter);

// The vector form alone: it does a prefix of the row (whole steps of eight
// pixels) and returns how many pixels it did, or 0 where the CPU lacks it.
// For the tests, which hold it to blend_bytes.
int64_t filter_row_vector(uint8_t* dst, const uint8_t* src, int64_t pixels, uint32_t filter);

}  // namespace gfx::quad
