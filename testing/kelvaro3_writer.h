// Fixture writer for Kelvaro3 map files: the header, the three info sections
// and the two blob tables, laid out in that order, followed by the blobs.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "formats/data/kelvaro3.h"

namespace testing_support {

struct Kelvaro3Spec {
  // Map info, object info, billboard info.
  std::array<data::kelvaro3::Kelvaro3InfoTable, 3> sections;
  // Map data, map sound: (map number, unpacked blob) in file order.
  std::array<std::vector<std::pair<int32_t, std::vector<uint8_t>>>, 2> tables;
};

std::vector<uint8_t> kelvaro3_file(const Kelvaro3Spec& spec);

}  // namespace testing_support
