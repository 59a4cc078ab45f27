// Fixture writers for packed GDAT data tables.
#include "testing/gdat_writer.h"

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/zlib.h"

namespace testing_support {

using namespace data::gdat;

GdatCell gdat_cell(int32_t code, uint32_t value) {
  // Codes other than 0, 2 and 3 become Other, but the cell keeps the number itself, so gdat_image
  // writes back exactly the code given here.
  const GdatCellKind kind = code == 0 ? GdatCellKind::Int
                            : code == 2 ? GdatCellKind::String
                            : code == 3 ? GdatCellKind::Float
                                        : GdatCellKind::Other;
  return {kind, code, value};
}

std::vector<uint8_t> gdat_image(const GdatTable& t, bool all_pools) {
  core::BufferWriter w;
  w.write_bytes_at("GDAT", 4);
  w.write_u32(1);
  w.write_bytes_at("LABL", 4);
  w.write_i32(static_cast<int32_t>(t.labels.size()));
  for (const auto& l : t.labels) w.write_cstring(l.bytes());
  w.write_bytes_at("DATA", 4);
  w.write_i32(static_cast<int32_t>(t.blocks.size()));
  // Counts are nested: blocks, then rows in each block, then cells in each row. A cell takes 8
  // bytes, and its value is written as raw 32 bits whatever its kind.
  for (const auto& block : t.blocks) {
    w.write_i32(static_cast<int32_t>(block.size()));
    for (const auto& row : block) {
      w.write_i32(static_cast<int32_t>(row.size()));
      for (const auto& cell : row) {
        w.write_i32(cell.code);
        w.write_u32(cell.value);
      }
    }
  }
  // An empty pool normally leaves no trace. When all pools are asked for, it becomes 8 bytes: the
  // tag and a count of 0. The two pools below follow the same rule.
  if (all_pools || !t.ints.empty()) {
    w.write_bytes_at("INT_", 4);
    w.write_i32(static_cast<int32_t>(t.ints.size()));
    for (int32_t v : t.ints) w.write_i32(v);
  }
  if (all_pools || !t.floats.empty()) {
    w.write_bytes_at("FLOT", 4);
    w.write_i32(static_cast<int32_t>(t.floats.size()));
    for (float v : t.floats) w.write_f32(v);
  }
  if (all_pools || !t.strings.empty()) {
    w.write_bytes_at("STRG", 4);
    w.write_i32(static_cast<int32_t>(t.strings.size()));
    for (const auto& s : t.strings) w.write_cstring(s.bytes());
  }
  return w.take();
}

std::vector<uint8_t> gdat_pack(core::Bytes image, std::optional<int32_t> stated_size) {
  // Compression comes before scrambling, so a reader has to unscramble first. Only the stream is
  // scrambled; the 8 bytes in front stay plain.
  auto stream = core::zlib::compress(image, 6).value();
  core::mt19937::xor_keystream(stream, core::format_constants::kGdatScrambleSeedPlaceholder);
  core::BufferWriter w;
  w.write_bytes_at("DD\x01\x01", 4);
  // A stated size can differ from the image's real size, which lets a test build a header that
  // disagrees with its stream.
  w.write_i32(stated_size.value_or(static_cast<int32_t>(image.size())));
  w.write_bytes_at(stream);
  return w.take();
}

}  // namespace testing_support
