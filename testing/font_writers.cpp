// The spread font collection writer.
#include "testing/font_writers.h"

#include <fstream>
#include <system_error>

namespace testing_support {

namespace {

uint32_t be32(const std::vector<uint8_t>& b, std::size_t at) {
  // Each byte is widened before its shift, as a high byte shifted by 24 would not fit a signed
  // int. The caller must make sure that four bytes exist at this position.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put_be32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

bool write_spread_collection(const std::filesystem::path& out, const std::vector<uint8_t>& ttf,
                             const std::vector<uint64_t>& face_offsets, uint64_t file_size) {
  if (ttf.size() < 12 || be32(ttf, 0) != 0x00010000u || face_offsets.empty()) return false;
  const std::size_t tables = std::size_t{ttf[4]} << 8 | ttf[5];
  // The table directory has 16 bytes per table after the 12-byte font header, and the loop below
  // rewrites all of it.
  if (ttf.size() < 12 + 16 * tables) return false;
  std::vector<uint8_t> header(12 + 4 * face_offsets.size());
  put_be32(header, 0, 0x74746366u);  // "ttcf"
  put_be32(header, 4, 0x00010000u);
  put_be32(header, 8, static_cast<uint32_t>(face_offsets.size()));
  // Starts at the header's end and then tracks the end of the previous face, so one comparison
  // catches both overlap and wrong order. Two faces make a 20-byte header.
  uint64_t end = header.size();
  for (std::size_t i = 0; i < face_offsets.size(); ++i) {
    const uint64_t at = face_offsets[i];
    if (at < end || at % 4 != 0 || at + ttf.size() > UINT32_MAX) return false;
    put_be32(header, 12 + 4 * i, static_cast<uint32_t>(at));
    end = at + ttf.size();
  }
  if (end > file_size) return false;
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  for (const uint64_t at : face_offsets) {
    std::vector<uint8_t> face = ttf;
    for (std::size_t t = 0; t < tables; ++t) {
      const std::size_t record = 12 + 16 * t;
      // Table offsets in a collection count from the start of the file: a table at 300 in a face
      // at 4096 moves to 4396.
      put_be32(face, record + 8, static_cast<uint32_t>(be32(face, record + 8) + at));
    }
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(face.data()), static_cast<std::streamsize>(face.size()));
  }
  // Closing flushes buffered data, so the check after it also sees late write errors.
  f.close();
  if (!f) return false;
  std::error_code ec;
  std::filesystem::resize_file(out, file_size, ec);
  return !ec;
}

}  // namespace testing_support
