// Fixture writers for packed GDAT data tables: the table image from its model
// and the packed file around any image, scrambled with the reader's seed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/data/gdat.h"

namespace testing_support {

// The image of a table; a pool section is written only when its pool is not
// empty, unless `all_pools` asks for all three.
std::vector<uint8_t> gdat_image(const data::gdat::GdatTable& table, bool all_pools = false);
// "DD" 1 1, the stated size (the image's own size unless given) and the
// scrambled zlib stream of the image.
std::vector<uint8_t> gdat_pack(core::Bytes image, std::optional<int32_t> stated_size = std::nullopt);
// Cell builders.
data::gdat::GdatCell gdat_cell(int32_t code, uint32_t value);

}  // namespace testing_support
