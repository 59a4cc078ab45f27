// Fixture writer for monster display data: the UTF-8 entry text of a list of
// records, one monster block per record and one motion block per motion.
#pragma once

#include <string>
#include <vector>

#include "formats/data/monster_info.h"

namespace testing_support {

// Absent strings and default values are left out, so the text reads back to
// the same records; strings are taken as UTF-8.
std::string monster_info_text(const std::vector<data::monster_info::MonsterRecord>& records);

}  // namespace testing_support
