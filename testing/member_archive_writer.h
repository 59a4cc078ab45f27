// Fixture writers for member archives (".rea"): from named members, or from a
// raw (uncompressed) member list and data block for damaged layouts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"

namespace testing_support {

struct ReaMember {
  std::string name;
  std::vector<uint8_t> content;
};

// Members stored in order; `list_tail` is appended to the inflated member list.
std::vector<uint8_t> member_archive_file(const std::vector<ReaMember>& members,
                                         const std::vector<uint8_t>& list_tail = {});
// The container around an already inflated member list and a data block.
std::vector<uint8_t> member_archive_container(core::Bytes list, core::Bytes data_block);

}  // namespace testing_support
