// The engine's audio handle and the numbered channels every script library
// plays through.
//
// An AudioSystem is two shared handles: the channel state (AudioChannels) and
// the Mixer, each behind its own lock. Lock order is always channels, then
// mixer; the host's audio thread takes only the mixer lock. Sound files are
// found through the SoundLoader and decoded with no audio lock held, so the
// host's pull never waits for a decode. Channels that hold the same sound file
// share one decoded copy, counted once in the run's budget (SoundShare).
// Channel entries hold VoiceHandles, never pointers into the mixer: an entry
// whose voice was freed acts as empty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/loaders.h"
#include "audio/locked.h"
#include "audio/meta.h"
#include "audio/mixer.h"
#include "audio/sound_share.h"
#include "config/sound_groups.h"

namespace audio {

using assets::SoundFile;
using assets::SoundLoader;

struct ChannelTable {
  std::vector<std::optional<VoiceHandle>> entries = std::vector<std::optional<VoiceHandle>>(32);
  int32_t base = 0;
  // The entry a channel number names, or null.
  std::optional<VoiceHandle>* entry(int32_t channel);
};

struct SeInstance {
  core::VexlonString file_name;
  VoiceHandle handle;
};

struct SeEntry {
  std::vector<SeInstance> instances;  // newest first
  int32_t min_interval_ms = 0;
  bool overlap = true;
};

enum class TableId : uint8_t { Sound = 0, Music = 1, Engine = 2 };

struct AudioChannels {
  static constexpr std::size_t kOneShotSlots = 64;

  ChannelTable sound;
  ChannelTable music;
  ChannelTable engine;
  std::vector<std::optional<SeEntry>> se = std::vector<std::optional<SeEntry>>(32);
  SoundMetadata metadata;
  bool time_maps_loaded = false;
  std::array<int32_t, kOneShotSlots> one_shot_slots;
  std::shared_ptr<const SoundLoader> sound_loader;
  // Made with the channels and never replaced; it has its own lock.
  std::shared_ptr<SoundShare> sounds = std::make_shared<SoundShare>();

  AudioChannels() { one_shot_slots.fill(-1); }
  ChannelTable& table(TableId id) { return id == TableId::Sound ? sound : id == TableId::Music ? music : engine; }
};

struct AudioSystem {
  std::shared_ptr<Locked<AudioChannels>> channels;
  std::shared_ptr<Locked<Mixer>> mixer;
};

// Channel numbers and ids from scripts grow their tables to the number plus
// 256; past this bound a script call answers false instead of allocating a
// table of billions of entries.
inline constexpr int32_t kMaxChannelNumber = 65536;

AudioSystem new_audio_system(const config::SoundConfig& config, std::optional<uint32_t> host_rate = std::nullopt);
void set_sound_loader(const AudioSystem& audio, std::shared_ptr<const SoundLoader> loader);
// Reads the game's .bgi and .wai files (each logged and skipped when it cannot
// be read), then installs the asset manager as the sound loader and its budget
// as the one decoded sounds count in.
void load_sound_tables(const AudioSystem& audio, const assets::AssetManager& assets);
// The run's budget that decoded sounds count in from now on (none: no limit).
void set_sound_budget(const AudioSystem& audio, std::shared_ptr<core::ImageBudget> budget);
// Counts a sound decoded outside the channels in the run's budget while it is
// held; null, with a warning naming `what`, when it would pass the limit.
SoundRef count_sound(const AudioSystem& audio, SoundRef data, std::string_view what);

std::optional<SoundFile> open_sound_file(const AudioSystem& audio, uint8_t kind, int32_t number);
std::optional<SoundFile> open_sound_file_named(const AudioSystem& audio, std::span<const uint8_t> name);
bool music_data_exists(const AudioSystem& audio, int32_t number);
bool sound_data_exists(const AudioSystem& audio, int32_t number);

bool prepare_channel(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number);
bool prepare_channel_from_bytes(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number,
                                std::span<const uint8_t> bytes, std::optional<uint32_t> source_number);
// As from bytes, with the file's own bytes and source number: a sound that
// another voice holds is shared instead of decoded again.
bool prepare_channel_from_file(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number,
                               const SoundFile& file);
bool unprepare_channel(const AudioSystem& audio, TableId table, int32_t channel);
int32_t free_sound_channel(const AudioSystem& audio);
int32_t free_music_channel(const AudioSystem& audio);
bool play_sound_once(const AudioSystem& audio, int32_t number);
bool play_sound_bytes_once(const AudioSystem& audio, std::span<const uint8_t> bytes,
                           std::optional<uint32_t> source_number);
// Plays the sound bytes once from `start_ms` (0 below 0, the end past it) on a
// one-shot slot, and gives the voice so that the caller can stop it early.
// None when the bytes cannot be decoded, every slot is taken or the audio
// handle is empty.
std::optional<VoiceHandle> play_sound_bytes_from(const AudioSystem& audio, std::span<const uint8_t> bytes,
                                                 int32_t start_ms);
// Stops and frees a voice of play_sound_bytes_from. A voice that has already
// finished and been collected, or a slot reused since, is left alone: false.
bool stop_sound_voice(const AudioSystem& audio, VoiceHandle handle);
void stop_one_shots_except_group(const AudioSystem& audio, int32_t group);
void update_frame(const AudioSystem& audio);
void release_all(const AudioSystem& audio);
int32_t group_of_sound_number(const AudioSystem& audio, int32_t number);

// Applies a table record to a voice (loop points rescaled from the file's rate).
void apply_sound_params(Mixer& mixer, MixerVoice& voice, const SoundParams& params);

// Mixes and discards the frames of `ms` milliseconds at the output rate.
void advance_ms(const AudioSystem& audio, uint32_t ms);
// The host's pull: whole stereo frames into `out`, at most 512 frames per
// mixer lock. Allocates nothing.
void pull_stereo(Locked<Mixer>& mixer, std::span<float> out);

// Mixer group functions (configured indexes only).
uint32_t mixer_count(const AudioSystem& audio);
std::optional<core::VexlonString> mixer_name(const AudioSystem& audio, int32_t index);
bool set_mixer_name(const AudioSystem& audio, int32_t index, core::VexlonString name);
std::optional<int32_t> mixer_volume(const AudioSystem& audio, int32_t index);
bool set_mixer_volume(const AudioSystem& audio, int32_t index, int32_t percent);
std::optional<int32_t> mixer_default_volume(const AudioSystem& audio, int32_t index);
std::optional<bool> mixer_mute(const AudioSystem& audio, int32_t index);
bool set_mixer_mute(const AudioSystem& audio, int32_t index, bool muted);
std::vector<std::pair<int32_t, bool>> mixer_settings(const AudioSystem& audio);
void apply_mixer_settings(const AudioSystem& audio, std::span<const std::pair<int32_t, bool>> settings);
float group_volume(const AudioSystem& audio, int32_t index);

}  // namespace audio
