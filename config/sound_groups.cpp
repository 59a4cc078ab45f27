// Reading the sound-group configuration from engine ini entries.
#include "config/sound_groups.h"

#include "config/ini.h"

namespace config::mixer {

namespace {
// Turns ini entries into a SoundConfig in two passes: the first settles the default volume, the
// second builds the group list, since groups given by name alone copy that default as they are
// made. The first value of a wrong kind or shape ends the read with an error made by ini_error, so
// the caller gets a complete config or none.
core::CoreError ini_error(std::string message) { return core::CoreError::format("ini", std::move(message)); }
}  // namespace

core::CoreResult<SoundConfig> config_from_ini(std::span<const IniEntry> entries) {
  SoundConfig config;
  // The default volume applies to every group wherever the keys stand in the
  // file, so it is settled in a pass of its own first.
  for (const IniEntry& e : entries) {
    if (e.key.view() != "DefaultVolumeRate") continue;
    if (e.value.kind != IniValue::Kind::Integer)
      return std::unexpected(ini_error("ini value for 'DefaultVolumeRate' is not an integer"));
    // A repeated key overwrites the earlier value: entries of 80 and then 60 leave 60 for both
    // passes.
    config.default_volume = e.value.integer;
  }
  for (const IniEntry& e : entries) {
    if (e.key.view() != "VolumeValancer") continue;
    if (e.value.kind != IniValue::Kind::List)
      return std::unexpected(ini_error("ini value for 'VolumeValancer' is not a list"));
    // Each matching entry starts an empty list, so a repeated key replaces the earlier groups
    // instead of adding to them.
    std::vector<SoundGroupConfig> groups;
    for (const IniValue& item : e.value.list()) {
      switch (item.kind) {
        // A null item still takes a slot, which keeps the index of the groups after it; its volume
        // is 0, not the default.
        case IniValue::Kind::Null: groups.push_back({core::VexlonString::from_raw("Unnamed"), 0}); break;
        case IniValue::Kind::String: groups.push_back({item.string, config.default_volume}); break;
        case IniValue::Kind::List: {
          // The size is tested before items 0 and 1 are indexed.
          if (item.list().size() != 2)
            return std::unexpected(ini_error("ini value for 'VolumeValancer' is list of wrong size"));
          if (item.list()[0].kind != IniValue::Kind::String)
            return std::unexpected(ini_error("ini value for 'VolumeValancer' name is not a string"));
          if (item.list()[1].kind != IniValue::Kind::Integer)
            return std::unexpected(ini_error("ini value for 'VolumeValancer' level is not an integer"));
          groups.push_back({item.list()[0].string, item.list()[1].integer});
          break;
        }
        default: return std::unexpected(ini_error("unexpected 'VolumeValancer' item type: " + item.debug()));
      }
    }
    config.groups = std::move(groups);
  }
  return config;
}

}  // namespace config::mixer
