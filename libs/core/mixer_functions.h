// The mixer functions that SystemService and DaskelSoundEngine share, and the
// mixer settings the save folder keeps between runs.
//
// The eight functions read and set the name, volume and mute flag of each
// configured mixer group ("channel" to the scripts). Volumes and mute flags are
// written to "MixerSetting.json" after each change and applied once at start;
// the older "Volume.sav" is read when no usable settings file exists. Both live
// only in a save folder the game was given. The player's file is never lost:
// one that did not load is kept as ".bak" before the first write over it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "hll/state.h"
#include "vm/native_call.h"

namespace vm {
struct VmOptions;
}

namespace libs::core_lib {

namespace mixer_settings {

inline constexpr std::string_view kFile = "MixerSetting.json";
inline constexpr std::string_view kOldFile = "Volume.sav";

// One saved channel: volume percent 0..100 and the mute flag, in channel order.
using ChannelSetting = std::pair<int32_t, bool>;

// The list in a settings text; nothing when it is not UTF-8 JSON holding an
// object with a "channels" array.
std::optional<std::vector<ChannelSetting>> parse_json(std::string_view text);
// The list in the old binary form; nothing unless its length is 2 + 3N, N > 0.
std::optional<std::vector<ChannelSetting>> parse_old(std::span<const uint8_t> bytes);
// The settings text as written: pretty JSON, two spaces a level, no final newline.
std::string to_json(std::span<const ChannelSetting> settings);

}  // namespace mixer_settings

// Adds GetMixerNumof, GetMixerName, GetMixerVolume, GetMixerDefaultVolume,
// GetMixerMute, SetMixerName, SetMixerVolume and SetMixerMute. Each call holds
// the state lock throughout; the mixer takes its own lock inside.
void register_mixer_functions(vm::HllLibrary& lib, const hll::StateHandle& state);

// Applies the saved settings to the state's mixer; run once at start, after
// the audio system is built and before any script runs. Records in the state
// whether a settings file was there but did not load.
void load_mixer_settings(const vm::VmOptions& options, hll::HllState& state);
// Writes the mixer's volumes and mute flags; false when nothing could be written.
bool save_mixer_settings(const vm::VmOptions& options, hll::HllState& state);

}  // namespace libs::core_lib
