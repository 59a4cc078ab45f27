// Fuzz target: arbitrary bytes as a GDAT table image, or packed around one; a
// parsed table writes back to an image that parses to the same bytes again,
// and every query answers within its lists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/gdat.h"
#include "testing/gdat_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> rest(data + 1, data + size);
  using data::gdat::GdatTable;
  auto t = data[0] % 3 == 0   ? GdatTable::parse_image(rest)
           : data[0] % 3 == 1 ? GdatTable::parse(testing_support::gdat_pack(rest))
                              : GdatTable::parse(rest);
  if (!t) {
    (void)t.error().message();
    return 0;
  }
  const auto image = testing_support::gdat_image(*t);
  auto again = GdatTable::parse_image(image);
  if (!again || testing_support::gdat_image(*again) != image) __builtin_trap();
  for (int32_t b = -1; b <= 2; ++b) {
    const auto rows = t->row_count(b);
    if (rows && (b < 0 || std::size_t(b) >= t->blocks.size())) __builtin_trap();
    for (int32_t c = -1; c <= 2; ++c) {
      (void)t->search_int(b, c, 0);
      (void)t->search_string(b, c, {});
      for (int32_t r = -1; r <= 2; ++r) {
        (void)t->get_int(b, r, c), (void)t->get_float(b, r, c), (void)t->get_string(b, r, c);
      }
    }
  }
  (void)t->find_label({});
  return 0;
}
