// The MOT reader and the ".txa" number list.
#include "formats/model3d/mot.h"

#include "core/try.h"

namespace model3d::parser {

namespace {

using Kind = ReadError::Kind;

// Reads a motion as a header followed by one track per bone, each holding a key for every frame,
// and separately fills a motion's texture frame list from plain text. Each read goes through TRY,
// so the first failure ends the reading with its error and no partial motion is returned. read_mot
// keeps that error, while parse_mot reduces it to none.
ReadResult<CrMotion> read(ByteCursor& cur, std::string_view name, core::TextEncoding encoding) {
  CrMotion m;
  m.name = std::string(name);
  auto magic = TRY(cur.bytes(4));
  if (std::memcmp(magic.data(), "MOT\0", 4) != 0) return std::unexpected(ReadError{Kind::BadMagic, 0});
  if (TRY(cur.i32()) != 0) return std::unexpected(ReadError{Kind::BadVersion, 4});
  m.frame_count = TRY(cur.u31());
  const uint32_t bones = TRY(cur.u31());
  // A track is its name's NUL, two words and its keys: frames x bones must fit.
  const uint64_t track_bytes = 9 + uint64_t{m.frame_count} * kMotionKeyBytes;
  // Checked before the reserve, so that a huge bone count fails instead of allocating. The product
  // is 64-bit, so it cannot wrap.
  TRY(cur.check_fits(bones, track_bytes));
  m.bones.reserve(bones);
  for (uint32_t b = 0; b < bones; ++b) {
    CrMotionBone bone;
    bone.name = TRY(cur.name(encoding));
    bone.id = TRY(cur.i32());
    bone.parent = TRY(cur.i32());
    // Checked again for each bone, because names longer than their NUL use up room the first check
    // did not count.
    TRY(cur.check_fits(m.frame_count, kMotionKeyBytes));
    bone.keys.reserve(m.frame_count);
    for (uint32_t f = 0; f < m.frame_count; ++f) {
      CrMotionKey k;
      const float px = TRY(cur.f32()), py = TRY(cur.f32()), pz = TRY(cur.f32());
      k.position = position_from_file(px, py, pz);
      // The file stores w before x, y and z.
      const float w = TRY(cur.f32()), x = TRY(cur.f32()), y = TRY(cur.f32()), z = TRY(cur.f32());
      k.rotation = rotation_from_file(w, x, y, z);
      TRY(cur.skip(16));
      bone.keys.push_back(k);
    }
    m.bones.push_back(std::move(bone));
  }
  return m;
}

}  // namespace

ReadResult<CrMotion> read_mot(std::span<const uint8_t> bytes, std::string_view name, core::TextEncoding encoding) {
  ByteCursor cur(bytes);
  return read(cur, name, encoding);
}

std::optional<CrMotion> parse_mot(std::span<const uint8_t> bytes, std::string_view name, core::TextEncoding encoding) {
  auto m = read_mot(bytes, name, encoding);
  if (!m) return std::nullopt;
  return std::move(*m);
}

// Replaces the old list. Anything but a digit is a separator, signs and points included: "-3,1.5"
// gives 3, 1 and 5.
void parse_txa(std::span<const uint8_t> bytes, CrMotion& motion) {
  motion.texture_frames.clear();
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] < '0' || bytes[i] > '9') {
      ++i;
      continue;
    }
    // Unsigned, so overlong numbers wrap modulo 2^32 instead of overflowing; 4294967295 is stored
    // as -1.
    uint32_t v = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) v = v * 10u + (bytes[i] - '0');
    motion.texture_frames.push_back(static_cast<int32_t>(v));
  }
}

}  // namespace model3d::parser
