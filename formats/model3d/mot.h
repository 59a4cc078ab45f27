// MOT motions (one key per frame for every bone) and the texture-animation
// numbers of their ".txa" companions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/model3d/mpr.h"
#include "formats/model3d/pol.h"

namespace model3d::parser {

struct CrMotionKey {
  Quat rotation{0, 0, 0, 1};
  Vec3 position{};
  bool operator==(const CrMotionKey&) const = default;
};

struct CrMotionBone {
  std::string name;
  std::vector<CrMotionKey> keys;
  int32_t id = 0;
  int32_t parent = -1;
  bool operator==(const CrMotionBone&) const = default;
};

struct CrMotion {
  std::string name;
  std::vector<CrMotionBone> bones;
  std::vector<int32_t> texture_frames;
  std::optional<mpr::MprData> mpr;
  uint32_t frame_count = 0;
  // Given by whoever shares the motion (0 from the parser), so that users can
  // tell one loaded motion from another without comparing addresses.
  uint64_t serial = 0;
  bool operator==(const CrMotion&) const = default;
};

// Bytes of one key in the file: position, rotation and sixteen bytes the engine
// does not interpret.
constexpr std::size_t kMotionKeyBytes = 44;

ReadResult<CrMotion> read_mot(std::span<const uint8_t> bytes, std::string_view name, core::TextEncoding encoding);
std::optional<CrMotion> parse_mot(std::span<const uint8_t> bytes, std::string_view name, core::TextEncoding encoding);
// Every run of ASCII digits is one number (wrapping past 32 bits); all other
// bytes only separate them.
void parse_txa(std::span<const uint8_t> bytes, CrMotion& motion);

}  // namespace model3d::parser
