// Font files for the tests of large fonts: a collection of copies of one
// TrueType face, spread over a file with holes between them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

// Writes a TrueType collection of `file_size` bytes holding one copy of the
// TrueType font `ttf` at each of `face_offsets` (ascending, each a multiple
// of 4, the first past the collection's header), its tables moved with it.
// The bytes between the faces are never written: on a file system with
// sparse files they take no room. False when `ttf` is no TrueType font, the
// faces overlap or the file cannot be written.
bool write_spread_collection(const std::filesystem::path& out, const std::vector<uint8_t>& ttf,
                             const std::vector<uint64_t>& face_offsets, uint64_t file_size);

}  // namespace testing_support
