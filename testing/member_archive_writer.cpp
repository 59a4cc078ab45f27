// Fixture writers for member archives.
#include "testing/member_archive_writer.h"

#include "core/zlib.h"

namespace testing_support {

// Wraps a member list and a data block in tagged, sized chunks, compressing the list but storing
// the block as it comes. The file writer builds both from named members, compressing each on its
// own, and then hands them to the container writer.
std::vector<uint8_t> member_archive_container(core::Bytes list, core::Bytes data_block) {
  const auto packed = core::zlib::compress(list, 6).value();
  core::BufferWriter w;
  w.write_bytes_at("R8HF", 4);
  w.write_bytes_at(std::vector<uint8_t>(20, 0));
  w.write_bytes_at("MDLF", 4);
  w.write_u32(static_cast<uint32_t>(packed.size()));
  w.write_bytes_at(packed);
  w.write_bytes_at("MDCD", 4);
  w.write_u32(static_cast<uint32_t>(data_block.size()));
  w.write_bytes_at(data_block);
  return w.take();
}

std::vector<uint8_t> member_archive_file(const std::vector<ReaMember>& members, const std::vector<uint8_t>& list_tail) {
  core::BufferWriter list, data;
  for (const auto& m : members) {
    const auto stream = core::zlib::compress(m.content, 6).value();
    list.write_i32(static_cast<int32_t>(m.name.size()));
    list.write_bytes_at(m.name.data(), m.name.size());
    // The offset counts from the start of the data block, not of the file, and is taken before the
    // stream is appended.
    list.write_u32(static_cast<uint32_t>(data.pos()));
    list.write_u32(static_cast<uint32_t>(stream.size()));
    data.write_bytes_at(stream);
  }
  // The tail joins the list before compression, so the list chunk's size covers it.
  list.write_bytes_at(list_tail);
  return member_archive_container(list.bytes(), data.bytes());
}

}  // namespace testing_support
