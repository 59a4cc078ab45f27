// Fixture writer for MAD animations: the header from its fields and the frame
// records from their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/data/mad.h"

namespace testing_support {

std::vector<uint8_t> mad_file(const data::mad::MadHeader& header, const std::vector<std::vector<uint8_t>>& frames);

}  // namespace testing_support
