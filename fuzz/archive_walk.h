// Shared by the archive fuzz targets: every operation over every entry.
#pragma once

#include <cstdint>
#include <string>

#include "formats/archive/archive.h"

namespace fuzz_support {

// Runs the archive's lookups by number and name on the entries its iterator yields, discarding the
// results, then tries the numbers -1 and count().
inline void walk_archive(const archive::Archive& a) {
  auto it = a.iter();
  (void)it.size_hint();
  std::size_t seen = 0;
  while (auto item = it.next()) {
    // Bounds the time spent on an archive that yields a huge number of entries.
    if (++seen > 100000) break;
    (void)a.exists(item->number);
    if (auto e = a.get(item->number)) {
      // volatile keeps the byte reads from being optimised away.
      volatile uint8_t sink = 0;
      for (uint8_t b : e->bytes()) sink ^= b;
    }
    (void)a.find_number(item->name);
    (void)a.find_number_ci(item->name);
    (void)a.get_by_name(item->name);
    (void)a.get_by_name_ci(item->name);
    (void)a.find_number_str(std::string(item->name.begin(), item->name.end()));
  }
  (void)a.count();
  (void)a.exists(-1);
  (void)a.get(static_cast<int32_t>(a.count()));
}

}  // namespace fuzz_support
