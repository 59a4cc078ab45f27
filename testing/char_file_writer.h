// Character files as the older games keep them: the "CHR" magic, the kind,
// a header table with the id and status words, the name, message texts and
// up to five embedded entries (images, or a sound in the last one), the
// bytes after the magic scrambled as the game stores them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ChrFileSpec {
  uint32_t id = 0;
  std::string name;
  // Status slot s of the header table (slot 0 is the id).
  std::vector<std::pair<uint32_t, uint32_t>> status;
  // Message texts by index (0 to 47).
  std::vector<std::pair<uint32_t, std::string>> messages;
  // Embedded entries 0 to 4; an empty one is left out.
  std::array<std::vector<uint8_t>, 5> entries;
};

// The file as it lies on disk (scrambled).
std::vector<uint8_t> write_chr_file(const ChrFileSpec& spec);

}  // namespace testing_support
