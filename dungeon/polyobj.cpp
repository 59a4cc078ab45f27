// The PolyObj archive reader and its object parser.
#include "dungeon/polyobj.h"

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/try.h"
#include "formats/cg/cg.h"

namespace dungeon {
namespace {

// Bytes a record of each kind takes at least; counts are held against them
// before anything is reserved.
constexpr uint64_t kChunkRangeBytes = 8;
constexpr uint64_t kVertexBytes = 12;
constexpr uint64_t kTriangleBytes = 40;
constexpr uint64_t kMinPartBytes = 8;  // two counts

// Records made only of 4-byte numbers that the bytes left cannot hold: no
// list is made; the numbers there are are read past, so the short read
// names the place the data ends, as reading them one by one would.
DungeonError short_of_records(core::Buffer& b, const char* format) {
  if (auto skipped = b.skip(b.remaining() / 4 * 4); !skipped) return skipped.error();
  if (auto last = b.read_i32(); !last) return last.error();
  return DungeonError::format_error(format, "records overran the data");  // not reached
}

DungeonResult<std::vector<PolyObjChunk>> read_ranges(core::Buffer& b, const char* what) {
  const int32_t count = TRY(b.read_i32());
  if (count < 0)
    return std::unexpected(DungeonError::format_error("PolyObj", fmt::format("negative {} {}", what, count)));
  if (static_cast<uint64_t>(count) > b.remaining() / kChunkRangeBytes)
    return std::unexpected(short_of_records(b, "PolyObj"));
  std::vector<PolyObjChunk> ranges(static_cast<std::size_t>(count));
  for (PolyObjChunk& r : ranges) {
    r.offset = TRY(b.read_u32());
    r.size = TRY(b.read_u32());
  }
  return ranges;
}

// A count of records made of 4-byte numbers, held against the bytes left.
DungeonResult<int32_t> read_count(core::Buffer& b, const char* what, uint64_t record_bytes) {
  const int32_t count = TRY(b.read_i32());
  if (count < 0)
    return std::unexpected(DungeonError::format_error("PolyObjObject", fmt::format("negative {} {}", what, count)));
  if (static_cast<uint64_t>(count) > b.remaining() / record_bytes)
    return std::unexpected(short_of_records(b, "PolyObjObject"));
  return count;
}

DungeonResult<void> read_part(core::Buffer& b, PolyObjPart& part) {
  const int32_t nr_vertices = TRY(read_count(b, "nr_vertices", kVertexBytes));
  part.vertices.resize(static_cast<std::size_t>(nr_vertices));
  for (auto& v : part.vertices)
    for (float& f : v) f = TRY(b.read_f32());
  const int32_t nr_triangles = TRY(read_count(b, "nr_triangles", kTriangleBytes));
  part.triangles.resize(static_cast<std::size_t>(nr_triangles));
  for (PolyObjTriangle& t : part.triangles) {
    t.material = TRY(b.read_i32());
    for (int32_t& c : t.corners) c = TRY(b.read_i32());
    for (auto& uv : t.uv)
      for (float& f : uv) f = TRY(b.read_f32());
  }
  return {};
}

}  // namespace

DungeonResult<PolyObj> PolyObj::read(std::vector<uint8_t> data) {
  static constexpr uint8_t kMagic[8] = {'P', 'O', 'L', 0, 0, 0, 0, 0};
  PolyObj p;
  {
    core::Buffer b(data);
    if (data.size() < 8 || !b.match_bytes(kMagic, 8))
      return std::unexpected(DungeonError::invalid_magic("PolyObj", "POL\\0\\0\\0\\0\\0"));
    p.m_textures = TRY(read_ranges(b, "nr_textures"));
    p.m_objects = TRY(read_ranges(b, "nr_objects"));
  }
  p.m_data = std::move(data);
  return p;
}

std::optional<cg::CgImage> PolyObj::texture(int32_t i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_textures.size()) return std::nullopt;
  const PolyObjChunk& r = m_textures[static_cast<std::size_t>(i)];
  if (static_cast<uint64_t>(r.offset) + r.size > m_data.size()) return std::nullopt;
  auto image = cg::decode(core::Bytes(m_data).subspan(r.offset, r.size));
  if (!image || !image->pixels || image->width <= 0) return std::nullopt;
  return std::move(*image);
}

DungeonResult<PolyObjObject> PolyObj::object(std::size_t i, core::TextEncoding enc) const {
  if (i >= m_objects.size())
    return std::unexpected(
        DungeonError::format_error("PolyObj", fmt::format("object index {} out of bounds ({})", i, m_objects.size())));
  const PolyObjChunk& r = m_objects[i];
  const uint64_t end = static_cast<uint64_t>(r.offset) + r.size;
  if (end > m_data.size())
    return std::unexpected(DungeonError::format_error(
        "PolyObj", fmt::format("object chunk ({}..{}) exceeds archive size {}", r.offset, end, m_data.size())));
  core::Buffer b(core::Bytes(m_data).subspan(r.offset, r.size));
  PolyObjObject o;
  const core::Bytes name = TRY(b.read_cstring_bytes());
  o.name = core::encoding::decode(name, enc);
  static constexpr uint8_t kMagic[8] = {'P', 'O', 'O', 0, 0, 0, 0, 0};
  if (b.remaining() < 8 || !b.match_bytes(kMagic, 8))
    return std::unexpected(DungeonError::invalid_magic("PolyObjObject", "POO\\0\\0\\0\\0\\0"));
  const int32_t nr_materials = TRY(read_count(b, "nr_materials", 4));
  o.materials.resize(static_cast<std::size_t>(nr_materials));
  for (int32_t& m : o.materials) m = TRY(b.read_i32());
  const int32_t nr_parts = TRY(b.read_i32());
  if (nr_parts < 0)
    return std::unexpected(DungeonError::format_error("PolyObjObject", fmt::format("negative nr_parts {}", nr_parts)));
  // Parts differ in size: more parts than the bytes left can hold are read
  // one by one into a scratch part until the data gives out, and no list
  // is made for them.
  if (static_cast<uint64_t>(nr_parts) > b.remaining() / kMinPartBytes) {
    PolyObjPart scratch;
    for (int32_t k = 0; k < nr_parts; ++k) TRY(read_part(b, scratch));
    return std::unexpected(DungeonError::format_error("PolyObjObject", "parts overran the data"));  // not reached
  }
  o.parts.resize(static_cast<std::size_t>(nr_parts));
  for (PolyObjPart& part : o.parts) TRY(read_part(b, part));
  return o;
}

}  // namespace dungeon
