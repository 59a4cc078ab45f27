// AMT material parameters: per material name a version-sized list of values
// (specular level, shininess, shadow darkness, rim exponent and colour, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/model3d/read_error.h"

namespace model3d::parser {

struct AmtEntry {
  std::string name;
  std::vector<uint32_t> values;  // 32-bit words, read as floats by their users
  bool operator==(const AmtEntry&) const = default;
};

struct AmtFile {
  uint32_t version = 1;
  std::vector<AmtEntry> entries;
  bool operator==(const AmtFile&) const = default;
};

// Values per entry for versions 1 to 6; 0 for any other version.
uint32_t amt_values_per_entry(uint32_t version);

ReadResult<AmtFile> read_amt(std::span<const uint8_t> bytes, core::TextEncoding encoding);
std::optional<AmtFile> parse_amt(std::span<const uint8_t> bytes, core::TextEncoding encoding);

}  // namespace model3d::parser
