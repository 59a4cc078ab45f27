// Fixture writer for Kelvaro3 map files.
#include "testing/kelvaro3_writer.h"

#include "core/buffer.h"
#include "core/zlib.h"

namespace testing_support {

// Builds the whole file in memory front to back, writing zeros wherever a size or position is not
// known yet and seeking back to fill them. Each section's records are compressed in place; each
// table is first written as bare entries, whose positions are kept in `entry_at`. The blob pass
// walks the tables in the same order, so its indices find the matching entries. The five header
// offsets go in last.
std::vector<uint8_t> kelvaro3_file(const Kelvaro3Spec& spec) {
  core::BufferWriter w;
  w.write_bytes_at(data::kelvaro3::kMagic, 4);
  w.write_u32(data::kelvaro3::kVersion);
  for (int i = 0; i < 5; ++i) w.write_u32(0);  // offsets, filled in below
  std::array<uint32_t, 5> offsets{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& s = spec.sections[i];
    offsets[i] = static_cast<uint32_t>(w.pos());
    auto stream = core::zlib::compress(s.records, 6).value();
    w.write_u32(s.record_count);
    // The stored size also counts the unpacked-size word that follows, so a 100-byte stream is
    // stored as 104.
    w.write_u32(static_cast<uint32_t>(stream.size() + 4));
    w.write_u32(static_cast<uint32_t>(s.records.size()));
    w.write_bytes_at(stream);
  }
  // Tables first with blob offsets patched once the blobs are placed.
  std::array<std::vector<std::size_t>, 2> entry_at;
  for (std::size_t i = 0; i < 2; ++i) {
    offsets[3 + i] = static_cast<uint32_t>(w.pos());
    w.write_i32(static_cast<int32_t>(spec.tables[i].size()));
    for (const auto& [map, blob] : spec.tables[i]) {
      entry_at[i].push_back(w.pos());
      w.write_i32(map);
      w.write_u32(0);
      w.write_u32(0);
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t k = 0; k < spec.tables[i].size(); ++k) {
      const auto& blob = spec.tables[i][k].second;
      auto stream = core::zlib::compress(blob, 6).value();
      const std::size_t at = w.pos();
      w.write_u32(static_cast<uint32_t>(blob.size()));
      w.write_bytes_at(stream);
      const std::size_t end = w.pos();
      // Skips the entry's map number to overwrite its two zero words, then returns to the end,
      // where the next blob goes.
      w.set_pos(entry_at[i][k] + 4);
      w.write_u32(static_cast<uint32_t>(stream.size() + 4));
      w.write_u32(static_cast<uint32_t>(at));
      w.set_pos(end);
    }
  }
  const std::size_t end = w.pos();
  // The offsets start behind the 4-byte magic and the 4-byte version.
  w.set_pos(8);
  for (uint32_t o : offsets) w.write_u32(o);
  w.set_pos(end);
  return w.take();
}

}  // namespace testing_support
