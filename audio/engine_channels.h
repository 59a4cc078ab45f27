// The sound-engine channels: ids the script chooses, bound to voices prepared
// from named files; sound-effect ids with replay rules; the time maps that give
// named files their group and loop points; and the numbered-name mode in which
// data numbers are looked up as five-digit file names.
#pragma once

#include <functional>

#include "audio/channel_ops.h"

namespace audio {

std::optional<VoiceHandle> prepare_voice_from_file(const AudioSystem& audio, const core::VexlonString& name,
                                                   bool music);

bool engine_prepare(const AudioSystem& audio, int32_t id, const core::VexlonString& name, bool music);
inline bool engine_unprepare(const AudioSystem& a, int32_t id) { return unprepare_channel(a, TableId::Engine, id); }
bool engine_id_exists(const AudioSystem& audio, int32_t id);
inline bool engine_play(const AudioSystem& a, int32_t id) { return channel::play(a, TableId::Engine, id); }
inline bool engine_stop(const AudioSystem& a, int32_t id) { return channel::stop(a, TableId::Engine, id); }
inline bool engine_pause(const AudioSystem& a, int32_t id) { return channel::pause(a, TableId::Engine, id); }
inline bool engine_restart(const AudioSystem& a, int32_t id) { return channel::restart(a, TableId::Engine, id); }
inline bool engine_seek(const AudioSystem& a, int32_t id, int32_t ms) { return channel::seek(a, TableId::Engine, id, ms); }
inline bool engine_is_playing(const AudioSystem& a, int32_t id) { return channel::is_playing(a, TableId::Engine, id); }
inline bool engine_is_paused(const AudioSystem& a, int32_t id) { return channel::is_paused(a, TableId::Engine, id); }
inline bool engine_is_fading(const AudioSystem& a, int32_t id) { return channel::is_fading(a, TableId::Engine, id); }
inline int32_t engine_position_ms(const AudioSystem& a, int32_t id) {
  return channel::position_ms(a, TableId::Engine, id);
}
inline int32_t engine_length_ms(const AudioSystem& a, int32_t id) { return channel::length_ms(a, TableId::Engine, id); }
inline uint32_t engine_loop_count(const AudioSystem& a, int32_t id) {
  return channel::loop_count(a, TableId::Engine, id);
}
inline bool engine_set_loop_count(const AudioSystem& a, int32_t id, int32_t n) {
  return channel::set_loop_count(a, TableId::Engine, id, n);
}
inline uint32_t engine_group(const AudioSystem& a, int32_t id) { return channel::group(a, TableId::Engine, id); }
// volume is 0..1; curves other than 1 to 6 become the linear curve.
bool engine_fade(const AudioSystem& audio, int32_t id, int32_t ms, bool stop, int32_t curve, float volume);
inline bool engine_stop_fade(const AudioSystem& a, int32_t id) { return channel::stop_fade(a, TableId::Engine, id); }

bool se_set_params(const AudioSystem& audio, int32_t id, int32_t min_interval_ms, bool overlap);
bool se_play(const AudioSystem& audio, int32_t id, const core::VexlonString& name);
bool se_stop(const AudioSystem& audio, int32_t id);
bool se_is_playing(const AudioSystem& audio, int32_t id);
bool se_id_exists(const AudioSystem& audio, int32_t id);

bool sound_file_exists(const AudioSystem& audio, const core::VexlonString& name);
int32_t sound_file_length_ms(const AudioSystem& audio, const core::VexlonString& name);
int32_t sound_file_group(const AudioSystem& audio, const core::VexlonString& name);
std::optional<core::VexlonString> sound_file_name(const AudioSystem& audio, int32_t number);

// The signed decimal text of a number, zero-padded after the sign to 5 characters.
std::string five_digit_name(int32_t number);
bool music_data_exists_named(const AudioSystem& audio, int32_t number);
bool sound_data_exists_named(const AudioSystem& audio, int32_t number);
bool music_prepare_named(const AudioSystem& audio, int32_t channel, int32_t number);
bool sound_prepare_named(const AudioSystem& audio, int32_t channel, int32_t number);

// Reads a time-map file's "SoundInfo" rows; nothing when the file does not parse.
// The data-file reader belongs to the data formats, so the caller supplies it.
using SoundInfoParser = std::function<std::optional<std::vector<meta::SoundInfoRow>>(std::span<const uint8_t>)>;
// Looks for "timemap_sound" and "timemap_voice" once per audio system.
void load_time_maps(const AudioSystem& audio, const SoundInfoParser& parse);

}  // namespace audio
