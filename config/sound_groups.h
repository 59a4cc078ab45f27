// The sound-group configuration a game declares in its engine ini: the volume
// groups with their starting volumes, the default volume and the output rate.
// The mixer builds its group tree from this record.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/vexlon_string.h"

namespace config {

struct IniEntry;

struct SoundGroupConfig {
  core::VexlonString name;
  int32_t default_volume = 100;  // percent, stored unclamped
  bool operator==(const SoundGroupConfig&) const = default;
};

struct SoundConfig {
  std::vector<SoundGroupConfig> groups;
  // Fixed gain factors per group index, at most one entry per index.
  std::vector<std::pair<int32_t, float>> internal_volumes;
  uint32_t output_rate = 44100;
  int32_t default_volume = 100;
};

namespace mixer {

// Reads "DefaultVolumeRate" and "VolumeValancer" from all entries of an engine
// ini. A value of the wrong kind is a Format error with context "ini".
core::CoreResult<SoundConfig> config_from_ini(std::span<const IniEntry> entries);

}  // namespace mixer
}  // namespace config
