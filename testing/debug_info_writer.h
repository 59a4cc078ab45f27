// Writes debug-information files: the version, the source names and the line table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct DebugInfoFixture {
  std::string version = "alpha-1";
  std::vector<std::string> sources;
  // [address, source, line]
  std::vector<std::array<int64_t, 3>> mappings;
  // The three values as an array instead of an object.
  bool array_form = false;
  // Keys written before the three, whatever their value.
  std::string extra_members;
};

std::string debug_info_json(const DebugInfoFixture& f);

}  // namespace testing_support
