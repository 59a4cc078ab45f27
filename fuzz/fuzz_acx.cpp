// Fuzz target: arbitrary bytes as an ACX file, or as the table data behind its
// zlib container; a parsed table has one cell per line and column, writes back
// to the same table, and answers keyed lookups.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/acx.h"
#include "testing/data_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> rest(data + 1, data + size);
  auto acx =
      data[0] % 2 == 0 ? data::acx::Acx::parse(rest) : data::acx::Acx::parse(testing_support::acx_container(rest));
  if (!acx) {
    (void)acx.error().message();
    return 0;
  }
  const uint64_t cells = acx->column_count == 0 ? 0 : uint64_t(acx->column_count) * uint64_t(acx->line_count);
  if (acx->cells.size() != cells) __builtin_trap();
  auto again = data::acx::Acx::parse(testing_support::acx_file(*acx));
  if (!again || !(*again == *acx)) __builtin_trap();
  for (int32_t c = -1; c <= acx->column_count && c < 4; ++c) {
    (void)acx->find_int_by_key(0, c);
    (void)acx->find_string_by_key(1, c);
  }
  return 0;
}
