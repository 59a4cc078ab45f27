// Sound-engine ids, sound-effect ids, named files and time maps.
#include "audio/engine_channels.h"

#include <cmath>

#include <fmt/format.h>

#include "audio/channels_detail.h"
#include "core/numeric.h"

namespace audio {
namespace {

// Opens sound files by name, decodes them and puts the resulting mixer voices behind ids: engine
// ids fill slots of the engine channel table, while a sound-effect id holds a list of instances.
// Both get their voice from prepare_voice_from_file, which opens and decodes before it takes the
// two locks. Wherever both locks are held, the channels lock is taken before the mixer lock, and
// new code must keep that order. The time maps merged by load_time_maps decide which voices get
// the default group.
std::span<const uint8_t> as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A named file in a refusal warning: by the number of the entry found, as the
// log cannot know the game's text encoding.
std::string file_name(const SoundFile& file) {
  return file.source_number ? fmt::format("sound file {}", *file.source_number) : std::string("sound file");
}

bool same_name(const core::VexlonString& a, const core::VexlonString& b) {
  return a.view() == b.view();
}

// Stores an SE entry, growing the table to id + 256 entries; channel lock held.
SeEntry& se_entry(AudioChannels& channels, int32_t id) {
  // Callers have already refused ids below 0 or above kMaxChannelNumber, so the cast cannot wrap
  // and the table stays bounded.
  auto index = static_cast<std::size_t>(id);
  // Id 10 on an empty table gives 266 slots, so nearby ids need no further resize. Do not keep a
  // returned reference across a later call, which may resize the table.
  if (index >= channels.se.size()) channels.se.resize(index + 256);
  if (!channels.se[index]) channels.se[index] = SeEntry{};
  return *channels.se[index];
}

}  // namespace

namespace detail {

// Keeps only instances whose voice is running. A paused voice counts as ended and is freed, and a
// handle whose voice is already gone is just dropped. The caller holds both locks.
void prune_se_instances(Mixer& mixer, SeEntry& entry) {
  std::erase_if(entry.instances, [&](const SeInstance& instance) {
    MixerVoice* voice = mixer.voice(instance.handle);
    if (voice && voice->playing && !voice->paused) return false;
    if (voice) mixer.free_voice(instance.handle);
    return true;
  });
}

}  // namespace detail

// Returns a voice that has not been started, or nothing when the file cannot be opened or decoded.
// The locks are released on return, so the caller locks again to store or start the voice.
std::optional<VoiceHandle> prepare_voice_from_file(const AudioSystem& audio, const core::VexlonString& name,
                                                   bool music) {
  auto file = open_sound_file_named(audio, name.bytes());
  if (!file) return std::nullopt;
  SoundRef data = detail::decode_shared(audio, file->data, file_name(*file));
  if (!data) return std::nullopt;
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  VoiceHandle handle = mixer->create_voice(std::move(data), file->source_number);
  MixerVoice& voice = *mixer->voice(handle);
  auto record = channels->metadata.time_maps.find(name.bytes());
  uint32_t group = music ? 1 : 2;
  // The default group applies only without a time-map record and only if the mixer has that group:
  // with two groups, 0 and 1, a sound effect keeps the group its voice was created with.
  if (!record && group < mixer->groups().size() && !voice.playing) voice.group = group;
  voice.loop_count = music ? 0 : 1;
  // Applied after the defaults, so whatever the record sets prevails over them.
  if (record) apply_sound_params(*mixer, voice, *record);
  return handle;
}

// The id is checked first, so a bad one costs no decoding. When the file fails, the entry already
// held by the id stays untouched.
bool engine_prepare(const AudioSystem& audio, int32_t id, const core::VexlonString& name, bool music) {
  if (id < 0 || id > kMaxChannelNumber) return false;
  auto handle = prepare_voice_from_file(audio, name, music);
  if (!handle) return false;
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  detail::store_entry(channels->engine, *mixer, static_cast<std::size_t>(id - channels->engine.base), handle);
  return true;
}

bool engine_id_exists(const AudioSystem& audio, int32_t id) {
  auto channels = audio.channels->lock();
  auto* entry = channels->engine.entry(id);
  return entry && entry->has_value();
}

bool engine_fade(const AudioSystem& audio, int32_t id, int32_t ms, bool stop, int32_t curve, float volume) {
  // Rounds to the nearest percent with halves going up: 0.125 becomes 12.5, then 13. The volume is
  // not clamped to 0..1 here, so 2.0 gives 200.
  int32_t percent = core::saturating_i32(std::floor(volume * 100.0f + 0.5f));
  auto shape = (curve >= 1 && curve <= 6) ? static_cast<FadeCurve>(curve) : FadeCurve::Linear;
  return channel::fade(audio, TableId::Engine, id, ms, percent, stop, shape);
}

// Creates the entry if needed, so the id exists for se_id_exists before anything has played.
// Running instances are left alone.
bool se_set_params(const AudioSystem& audio, int32_t id, int32_t min_interval_ms, bool overlap) {
  if (id < 0 || id > kMaxChannelNumber) return false;
  auto channels = audio.channels->lock();
  SeEntry& entry = se_entry(*channels, id);
  entry.min_interval_ms = min_interval_ms;
  entry.overlap = overlap;
  return true;
}

bool se_play(const AudioSystem& audio, int32_t id, const core::VexlonString& name) {
  if (id < 0 || id > kMaxChannelNumber) return false;
  {
    auto channels = audio.channels->lock();
    auto mixer = audio.mixer->lock();
    SeEntry& entry = se_entry(*channels, id);
    // Ended and paused instances go first, so that they cannot hold back a replay in the interval
    // check below.
    detail::prune_se_instances(*mixer, entry);
    for (const SeInstance& instance : entry.instances) {
      if (!same_name(instance.file_name, name)) continue;
      MixerVoice* voice = mixer->voice(instance.handle);
      if (!voice) continue;
      // The interval is measured by how far the earlier instance has played, not by a clock. With
      // a minimum of 100 ms, an instance at frame 2205 of a 44100 Hz sound is 50 ms in, so the
      // replay is refused.
      if (detail::frames_to_ms(voice->position, voice->rate()) < entry.min_interval_ms) return false;
    }
    // Without overlap a replay replaces instances of the same file only; other files under this id
    // go on playing.
    if (!entry.overlap) {
      std::erase_if(entry.instances, [&](const SeInstance& instance) {
        if (!same_name(instance.file_name, name)) return false;
        mixer->free_voice(instance.handle);
        return true;
      });
    }
  }
  // The block above has released both locks, as prepare_voice_from_file takes them itself and
  // decoding should not hold up other users.
  auto handle = prepare_voice_from_file(audio, name, false);
  if (!handle) return false;
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  MixerVoice* voice = mixer->voice(*handle);
  if (!voice) return false;
  voice->playing = true;
  voice->paused = false;
  voice->fraction = 0.0;
  // Looked up again because the table may have been resized while the locks were released.
  SeEntry& entry = se_entry(*channels, id);
  entry.instances.insert(entry.instances.begin(), SeInstance{name, *handle});
  return true;
}

// True means the id has an entry, even if nothing was playing. The entry and its replay settings
// remain.
bool se_stop(const AudioSystem& audio, int32_t id) {
  auto channels = audio.channels->lock();
  if (id < 0 || static_cast<std::size_t>(id) >= channels->se.size() || !channels->se[id]) return false;
  auto mixer = audio.mixer->lock();
  for (const SeInstance& instance : channels->se[id]->instances) mixer->free_voice(instance.handle);
  channels->se[id]->instances.clear();
  return true;
}

bool se_is_playing(const AudioSystem& audio, int32_t id) {
  auto channels = audio.channels->lock();
  if (id < 0 || static_cast<std::size_t>(id) >= channels->se.size() || !channels->se[id]) return false;
  auto mixer = audio.mixer->lock();
  // After pruning, a non-empty list means something is running; the query thus also frees ended
  // voices.
  detail::prune_se_instances(*mixer, *channels->se[id]);
  return !channels->se[id]->instances.empty();
}

bool se_id_exists(const AudioSystem& audio, int32_t id) {
  auto channels = audio.channels->lock();
  return id >= 0 && static_cast<std::size_t>(id) < channels->se.size() && channels->se[id].has_value();
}

bool sound_file_exists(const AudioSystem& audio, const core::VexlonString& name) {
  // The lock lasts for this statement only; the copied loader is then used without it. A name
  // found only under kind 0, the music kind, does not count.
  auto loader = audio.channels->lock()->sound_loader;
  return loader && (loader->exists_named(1, name.bytes()) || loader->exists_named(2, name.bytes()));
}

// Decodes the file to learn its length; 0 also stands for a file that cannot be opened or decoded.
int32_t sound_file_length_ms(const AudioSystem& audio, const core::VexlonString& name) {
  auto file = open_sound_file_named(audio, name.bytes());
  if (!file) return 0;
  SoundRef data = detail::decode_shared(audio, file->data, file_name(*file));
  return data ? detail::frames_to_ms(data->frames(), data->sample_rate()) : 0;
}

int32_t sound_file_group(const AudioSystem& audio, const core::VexlonString& name) {
  auto record = audio.channels->lock()->metadata.time_maps.find(name.bytes());
  return record ? record->group : 2;
}

std::optional<core::VexlonString> sound_file_name(const AudioSystem& audio, int32_t number) {
  return audio.channels->lock()->metadata.time_maps.name_of_number(number);
}

std::string five_digit_name(int32_t number) {
  // Gives -0005 for -5 and 00042 for 42. Widening before the negation keeps the lowest int32_t
  // from overflowing.
  if (number < 0) return fmt::format("-{:04}", -int64_t{number});
  return fmt::format("{:05}", number);
}

bool music_data_exists_named(const AudioSystem& audio, int32_t number) {
  auto loader = audio.channels->lock()->sound_loader;
  return loader && loader->exists_named(0, as_bytes(five_digit_name(number)));
}

bool sound_data_exists_named(const AudioSystem& audio, int32_t number) {
  auto loader = audio.channels->lock()->sound_loader;
  return loader && loader->exists_named(1, as_bytes(five_digit_name(number)));
}

namespace {

bool prepare_named(const AudioSystem& audio, TableId table, uint8_t kind, int32_t channel, int32_t number) {
  auto loader = audio.channels->lock()->sound_loader;
  if (!loader) return false;
  auto file = loader->open_named(kind, as_bytes(five_digit_name(number)));
  if (!file) return false;
  return prepare_channel_from_file(audio, table, channel, kind, number, *file);
}

}  // namespace

bool music_prepare_named(const AudioSystem& audio, int32_t channel, int32_t number) {
  return prepare_named(audio, TableId::Music, 0, channel, number);
}

bool sound_prepare_named(const AudioSystem& audio, int32_t channel, int32_t number) {
  return prepare_named(audio, TableId::Sound, 1, channel, number);
}

void load_time_maps(const AudioSystem& audio, const SoundInfoParser& parse) {
  std::shared_ptr<const SoundLoader> loader;
  {
    auto channels = audio.channels->lock();
    if (channels->time_maps_loaded) return;
    loader = channels->sound_loader;
  }
  // The files are read and parsed without the lock, so the flag is tested again below in case
  // another thread finished first.
  std::optional<std::vector<meta::SoundInfoRow>> sound_rows, voice_rows;
  if (loader && parse) {
    if (auto file = loader->open_named(1, as_bytes("timemap_sound"))) sound_rows = parse(file->bytes());
    if (auto file = loader->open_named(2, as_bytes("timemap_voice"))) voice_rows = parse(file->bytes());
  }
  auto channels = audio.channels->lock();
  if (channels->time_maps_loaded) return;
  if (sound_rows) meta::merge_sound_info(channels->metadata.time_maps, *sound_rows);
  if (voice_rows) meta::merge_sound_info(channels->metadata.time_maps, *voice_rows);
  // Set even when no rows were found, so later calls return at once.
  channels->time_maps_loaded = true;
}

}  // namespace audio
