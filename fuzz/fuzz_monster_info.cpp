// Fuzz target: arbitrary bytes as a monster display text; a parsed list stays
// within the element limit, and its records written back as text parse to the
// same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/data/monster_info.h"
#include "testing/monster_info_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace data::monster_info;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = parse_monster_info(text, core::TextEncoding::Utf8);
  if (!records) return 0;
  std::size_t elements = records->size();
  for (const auto& r : *records) elements += r.motions.size();
  if (elements > kMaxMonsterElements) __builtin_trap();
  auto again = parse_monster_info(testing_support::monster_info_text(*records), core::TextEncoding::Utf8);
  if (!again || *again != *records) __builtin_trap();
  return 0;
}
