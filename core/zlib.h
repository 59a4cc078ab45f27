// zlib routines with the engine's size rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace core::zlib {

// DEFLATE cannot expand its input more than 1032 times; with the stream's own
// header and trailer this bounds what any compressed block can honestly hold.
constexpr std::size_t max_inflated_size(std::size_t compressed) { return compressed * 1032 + 64; }

// Exactly n bytes, or ZlibDecompress when the stream holds fewer or more. A
// size beyond what the compressed bytes can hold is refused before allocating.
CoreResult<std::vector<uint8_t>> inflate_exact(std::span<const uint8_t> data, std::size_t n);
// Every byte of the stream; the hint only sizes the first allocation.
CoreResult<std::vector<uint8_t>> inflate_to_end(std::span<const uint8_t> data, std::size_t hint);
CoreResult<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int level);
// The most bytes compress can make of `n` bytes, at any level: a stream of
// bytes that do not compress is a little longer than they are.
std::size_t compress_bound(std::size_t n);

// What writers that compress take, so that a test can hand them a compressor
// that fails as compress does only when memory runs out.
using Compressor = CoreResult<std::vector<uint8_t>> (*)(std::span<const uint8_t> data, int level);

}  // namespace core::zlib
