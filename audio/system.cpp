// The audio handle, sound loading, the prepare and free-channel routines, the
// one-shot sounds, the per-frame tick and the mixer group functions.
#include "audio/system.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "audio/channel_ops.h"
#include "audio/channels_detail.h"
#include "audio/decoder.h"
#include "core/file.h"
#include "core/log.h"

namespace audio {

// Turns a channel number into a slot by taking off the table's base; numbers outside the table
// give null. The subtraction is done in 64 bits so that no channel number can overflow it. The
// pointer lasts until the table next grows, so use it under the channels lock it was got under.
std::optional<VoiceHandle>* ChannelTable::entry(int32_t channel) {
  int64_t index = int64_t{channel} - base;
  if (index < 0 || index >= static_cast<int64_t>(entries.size())) return nullptr;
  return &entries[static_cast<std::size_t>(index)];
}

namespace {

// Drops the decoder's error: a file that cannot be decoded is handled like a missing one, as null.
SoundRef decode_or_null(std::span<const uint8_t> bytes) {
  auto data = decoder::decode_sound(bytes);
  return data ? *data : nullptr;
}

}  // namespace

namespace detail {

// The channels lock is held just long enough to copy the pointer. The share has a lock of its own,
// so finding and filing sounds does not block the channel tables.
std::shared_ptr<SoundShare> share_of(const AudioSystem& audio) { return audio.channels->lock()->sounds; }

// Decoding runs with no lock held, so two threads may decode the same file at once. hold settles
// that by answering the copy filed first. A failed decode passes through hold as null and nothing
// is counted.
SoundRef decode_shared(const AudioSystem& audio, const archive::EntryData& file, std::string_view what) {
  std::shared_ptr<SoundShare> share = share_of(audio);
  if (SoundRef held = share->find(file)) return held;
  return share->hold(file, decode_or_null(file.bytes), what);
}

// The name used in the budget's warning. Kind 1 with number 12 gives "sound 12"; a negative number
// means there is none, and leaves plain "sound".
std::string sound_name(uint8_t kind, int32_t number) {
  const char* what = kind == 0 ? "music" : "sound";
  return number >= 0 ? fmt::format("{} {}", what, number) : std::string(what);
}

// Call with both locks held. The table grows past the index by a margin, so index 300 in a table
// of 256 makes 556 entries. An empty handle is a valid argument: it clears the channel and still
// frees the voice that was there.
void store_entry(ChannelTable& table, Mixer& mixer, std::size_t index, std::optional<VoiceHandle> handle) {
  if (index >= table.entries.size()) table.entries.resize(index + 256);
  std::optional<VoiceHandle> old = table.entries[index];
  table.entries[index] = handle;
  free_if_valid(mixer, old);
}

}  // namespace detail

namespace {

// Table files are small; a larger file is no table of this engine's.
constexpr std::uintmax_t kMaxTableFileSize = 64u << 20;

std::optional<std::vector<uint8_t>> read_table_file(const std::string& path) {
  auto bytes = core::file::read_all(path, kMaxTableFileSize);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Hands out a shared reference, so a caller can open files without the lock and keeps its loader
// alive even if set_sound_loader replaces it meanwhile.
std::shared_ptr<const SoundLoader> loader_of(const AudioSystem& audio) { return audio.channels->lock()->sound_loader; }

// Creates a paused voice for data and applies the table parameters of the
// data number; both locks held.
VoiceHandle new_voice(const AudioChannels& channels, Mixer& mixer, SoundRef data, std::optional<uint32_t> source,
                      uint8_t kind, int32_t number, bool apply) {
  VoiceHandle handle = mixer.create_voice(std::move(data), source);
  MixerVoice& voice = *mixer.voice(handle);
  if (!apply) return handle;
  const SoundMetadata& meta = channels.metadata;
  if (kind != 0) {
    // Sound numbers count from 1, so number 1 reads wai[0]. Number 0, a negative one or one past
    // the index has no parameters and goes to group 1 if the mixer has at least two groups.
    if (number >= 1 && static_cast<std::size_t>(number) <= meta.wai.size()) {
      apply_sound_params(mixer, voice, meta.wai[number - 1].params);
    } else if (mixer.groups().size() >= 2 && !voice.playing) {
      voice.group = 1;
    }
  } else {
    // Music entries are found by the number they carry, not by their position, so the table may
    // have gaps and any order.
    auto it = std::find_if(meta.bgi.begin(), meta.bgi.end(), [&](const BgiEntry& e) { return e.number == number; });
    if (it != meta.bgi.end()) {
      apply_sound_params(mixer, voice, it->params);
    } else {
      voice.loop_count = 0;
    }
  }
  return handle;
}

// Locks the channels before the mixer, the order used wherever this file holds both; taking them
// the other way round could deadlock. Null data still reaches store_entry, so a failed load
// returns false and also ends the sound the channel held before.
bool install(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number, SoundRef data,
             std::optional<uint32_t> source, bool apply) {
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  bool have = data != nullptr;
  std::optional<VoiceHandle> handle;
  if (have) handle = new_voice(*channels, *mixer, std::move(data), source, kind, number, apply);
  ChannelTable& t = channels->table(table);
  detail::store_entry(t, *mixer, static_cast<std::size_t>(int64_t{channel} - t.base), handle);
  return have;
}

// Answers the lowest empty channel, or grows a full table by 256: with base 0 and 256 used entries
// the answer is 256. Nothing is reserved, so the number stays free for others until a voice is
// stored there.
int32_t free_channel(const AudioSystem& audio, TableId id) {
  auto channels = audio.channels->lock();
  ChannelTable& t = channels->table(id);
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    if (!t.entries[i]) return t.base + static_cast<int32_t>(i);
  std::size_t old = t.entries.size();
  t.entries.resize(old + 256);
  return t.base + static_cast<int32_t>(old);
}

// Starts a sound channel's voice; false when the channel holds no valid voice.
bool start_sound(const AudioSystem& audio, int32_t channel) {
  // The position is left alone, so a start offset set during preparation survives; just the
  // fractional part goes back to zero.
  return detail::with_voice(audio, TableId::Sound, channel, false, [](Mixer&, MixerVoice& v) {
    v.playing = true;
    v.paused = false;
    v.fraction = 0.0;
    return true;
  });
}

// Runs a sound on a free channel and notes the channel in a slot, which update_frame later uses to
// free it. prepare gets the channel number and must fill that channel itself; it is called with no
// lock held, because the prepare functions take the locks. False means no free slot, a failed
// prepare or a failed start.
template <typename Prepare>
bool one_shot(const AudioSystem& audio, Prepare&& prepare) {
  // One past the last slot index, standing for "none found".
  std::size_t slot = AudioChannels::kOneShotSlots;
  {
    auto channels = audio.channels->lock();
    for (std::size_t i = 0; i < channels->one_shot_slots.size(); ++i)
      if (channels->one_shot_slots[i] < 0) {
        slot = i;
        break;
      }
  }
  if (slot == AudioChannels::kOneShotSlots) return false;
  int32_t channel = free_sound_channel(audio);
  if (!prepare(channel)) return false;
  if (!start_sound(audio, channel)) {
    // The voice exists but has no slot, so update_frame would not find it; it is freed here.
    unprepare_channel(audio, TableId::Sound, channel);
    return false;
  }
  // Noted only after the start: update_frame frees the voice of any slot that is not playing,
  // which would include one still being prepared.
  audio.channels->lock()->one_shot_slots[slot] = channel;
  return true;
}

}  // namespace

AudioSystem new_audio_system(const config::SoundConfig& config, std::optional<uint32_t> host_rate) {
  // Both halves sit behind shared pointers, so copies of the AudioSystem work on the same channels
  // and mixer.
  return {std::make_shared<Locked<AudioChannels>>(),
          std::make_shared<Locked<Mixer>>(mixer::from_config(config, host_rate))};
}

void set_sound_loader(const AudioSystem& audio, std::shared_ptr<const SoundLoader> loader) {
  // Declared outside the locked block so that the old loader, if this was its last reference, is
  // destroyed after the lock is released.
  std::shared_ptr<const SoundLoader> old;
  {
    auto channels = audio.channels->lock();
    old = std::exchange(channels->sound_loader, std::move(loader));
  }
}

// Both tables are optional: one that cannot be read is warned about, and the table loaded earlier,
// if any, stays. Reading and parsing happen without the lock, which is taken only to move the
// entries in. The loader and the budget are set in either case.
void load_sound_tables(const AudioSystem& audio, const assets::AssetManager& assets) {
  if (const auto& path = assets.bgi_path()) {
    if (auto bytes = read_table_file(*path)) {
      auto entries = meta::read_bgi(*bytes);
      audio.channels->lock()->metadata.bgi = std::move(entries);
    } else {
      core::logging::warn("cannot read the music table {}; music plays without it", *path);
    }
  }
  if (const auto& path = assets.wai_path()) {
    auto bytes = read_table_file(*path);
    // Starts as an error so that an unreadable file and one that fails to parse share the warning
    // below.
    core::CoreResult<WaiIndex> index = std::unexpected(core::CoreError::io("cannot read the file"));
    if (bytes) index = meta::read_wai(*bytes);
    if (index) {
      audio.channels->lock()->metadata.wai = std::move(index->entries);
    } else {
      core::logging::warn("cannot read the sound index {}: {}; sounds play without it", *path, index.error().message());
    }
  }
  set_sound_loader(audio, std::make_shared<assets::AssetSoundLoader>(assets));
  set_sound_budget(audio, assets.image_budget());
}

void set_sound_budget(const AudioSystem& audio, std::shared_ptr<core::ImageBudget> budget) {
  detail::share_of(audio)->set_budget(std::move(budget));
}

SoundRef count_sound(const AudioSystem& audio, SoundRef data, std::string_view what) {
  // The empty EntryData has no owner, so hold counts the sound in the budget but files it under no
  // name, and no later prepare can find it. Null comes back for null data or when the budget
  // refuses it.
  return detail::share_of(audio)->hold(archive::EntryData{}, std::move(data), what);
}

std::optional<SoundFile> open_sound_file(const AudioSystem& audio, uint8_t kind, int32_t number) {
  auto loader = loader_of(audio);
  return loader ? loader->open(kind, number) : std::nullopt;
}

std::optional<SoundFile> open_sound_file_named(const AudioSystem& audio, std::span<const uint8_t> name) {
  auto loader = loader_of(audio);
  if (!loader) return std::nullopt;
  // Kind 1 goes first, so a name found under both kinds opens as kind 1.
  if (auto file = loader->open_named(1, name)) return file;
  return loader->open_named(2, name);
}

bool music_data_exists(const AudioSystem& audio, int32_t number) {
  auto loader = loader_of(audio);
  return loader && loader->exists(0, number);
}

bool sound_data_exists(const AudioSystem& audio, int32_t number) {
  auto loader = loader_of(audio);
  return loader && loader->exists(1, number);
}

// A file that cannot be opened does not return early: install runs with null data and empties the
// channel. Only a channel number out of range leaves the old sound in place.
bool prepare_channel(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number) {
  if (channel < 0 || channel > kMaxChannelNumber) return false;
  SoundRef data;
  std::optional<uint32_t> source;
  if (auto file = open_sound_file(audio, kind, number)) {
    data = detail::decode_shared(audio, file->data, detail::sound_name(kind, number));
    source = file->source_number;
  }
  return install(audio, table, channel, kind, number, std::move(data), source, true);
}

bool prepare_channel_from_bytes(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number,
                                std::span<const uint8_t> bytes, std::optional<uint32_t> source_number) {
  // Bytes without their owner may be gone, and others put in their place,
  // while the sound still plays: they are decoded, never shared.
  return prepare_channel_from_file(audio, table, channel, kind, number, SoundFile{{nullptr, bytes}, source_number});
}

bool prepare_channel_from_file(const AudioSystem& audio, TableId table, int32_t channel, uint8_t kind, int32_t number,
                               const SoundFile& file) {
  if (channel < 0 || channel > kMaxChannelNumber) return false;
  SoundRef data = detail::decode_shared(audio, file.data, detail::sound_name(kind, number));
  // A negative number has no table entry to look up, so the voice keeps what create_voice gave it.
  return install(audio, table, channel, kind, number, std::move(data), file.source_number, number >= 0);
}

// True only if the channel held a handle. The entry is emptied before the voice is freed, and the
// mixer is locked only when there is something to free.
bool unprepare_channel(const AudioSystem& audio, TableId table, int32_t channel) {
  auto channels = audio.channels->lock();
  std::optional<VoiceHandle>* entry = channels->table(table).entry(channel);
  if (!entry) return false;
  std::optional<VoiceHandle> old = std::exchange(*entry, std::nullopt);
  if (!old) return false;
  auto mixer = audio.mixer->lock();
  mixer->free_voice(*old);
  return true;
}

int32_t free_sound_channel(const AudioSystem& audio) { return free_channel(audio, TableId::Sound); }
int32_t free_music_channel(const AudioSystem& audio) { return free_channel(audio, TableId::Music); }

bool play_sound_once(const AudioSystem& audio, int32_t number) {
  return one_shot(audio, [&](int32_t channel) { return prepare_channel(audio, TableId::Sound, channel, 1, number); });
}

bool play_sound_bytes_once(const AudioSystem& audio, std::span<const uint8_t> bytes,
                           std::optional<uint32_t> source_number) {
  return one_shot(audio, [&](int32_t channel) {
    // The number -1 says the bytes belong to no numbered sound, so no table parameters apply.
    return prepare_channel_from_bytes(audio, TableId::Sound, channel, 1, -1, bytes, source_number);
  });
}

// Plays bytes as a one-shot from an offset and answers the voice, which stop_sound_voice accepts.
// The offset is set inside prepare, before the voice starts, so no audio from the beginning is
// heard first.
std::optional<VoiceHandle> play_sound_bytes_from(const AudioSystem& audio, std::span<const uint8_t> bytes,
                                                 int32_t start_ms) {
  if (!audio.channels || !audio.mixer) return std::nullopt;
  int32_t used = -1;
  bool played = one_shot(audio, [&](int32_t channel) {
    if (!prepare_channel_from_bytes(audio, TableId::Sound, channel, 1, -1, bytes, std::nullopt)) return false;
    used = channel;
    return detail::with_voice(audio, TableId::Sound, channel, false, [&](Mixer&, MixerVoice& v) {
      // At 44100 Hz, 1500 ms is frame 66150. Negative times start at 0, and a time past the end
      // stops at the frame count. The product is 64-bit, as long offsets would not fit in 32.
      uint64_t frame = static_cast<uint64_t>(std::max(start_ms, 0)) * v.rate() / 1000u;
      v.position = static_cast<uint32_t>(std::min<uint64_t>(v.frames(), frame));
      return true;
    });
  });
  if (!played) {
    // one_shot does not clean up after a prepare that returns false, and this one can fail after
    // filling the channel. If the start failed instead, the channel is already empty and this call
    // does nothing.
    if (used >= 0) unprepare_channel(audio, TableId::Sound, used);
    return std::nullopt;
  }
  auto channels = audio.channels->lock();
  std::optional<VoiceHandle>* entry = channels->sound.entry(used);
  return entry ? *entry : std::nullopt;
}

// Looks only through the one-shot slots, so a handle held by an ordinary channel is refused.
// Matching the handle rather than a channel number keeps a late call from stopping a newer sound
// on a reused channel.
bool stop_sound_voice(const AudioSystem& audio, VoiceHandle handle) {
  if (!audio.channels || !audio.mixer) return false;
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  for (int32_t& slot : channels->one_shot_slots) {
    if (slot < 0) continue;
    std::optional<VoiceHandle>* entry = channels->sound.entry(slot);
    if (!entry || *entry != handle) continue;
    detail::free_if_valid(*mixer, std::exchange(*entry, std::nullopt));
    slot = -1;
    return true;
  }
  return false;
}

// Numbers count from 1 as in the index; a number outside it answers group 0.
int32_t group_of_sound_number(const AudioSystem& audio, int32_t number) {
  auto channels = audio.channels->lock();
  const auto& wai = channels->metadata.wai;
  if (number < 1 || static_cast<std::size_t>(number) > wai.size()) return 0;
  return wai[number - 1].params.group;
}

// Works in three steps: copy the used slots under the lock, ask each channel's group with the lock
// released, then lock again to free the others. With channels 3 and 5 in groups 1 and 2, a call
// for group 1 frees channel 5 alone.
void stop_one_shots_except_group(const AudioSystem& audio, int32_t group) {
  std::vector<int32_t> running;
  {
    auto channels = audio.channels->lock();
    for (int32_t c : channels->one_shot_slots)
      if (c >= 0) running.push_back(c);
  }
  std::vector<int32_t> stop;
  for (int32_t c : running)
    if (sound_group_number(audio, c) != group) stop.push_back(c);
  if (stop.empty()) return;
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  for (int32_t c : stop) {
    if (auto* entry = channels->sound.entry(c)) detail::free_if_valid(*mixer, std::exchange(*entry, std::nullopt));
    // The slot must be given back with the voice, or it would go on pointing at a channel that
    // others may take.
    for (int32_t& slot : channels->one_shot_slots)
      if (slot == c) slot = -1;
  }
}

namespace detail {
void prune_se_instances(Mixer& mixer, SeEntry& entry);
}

// Gives back the channels and slots of one-shots that have ended; without it the slots run out and
// one_shot refuses new sounds.
void update_frame(const AudioSystem& audio) {
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  for (auto& entry : channels->se)
    if (entry) detail::prune_se_instances(*mixer, *entry);
  for (int32_t& slot : channels->one_shot_slots) {
    if (slot < 0) continue;
    std::optional<VoiceHandle>* entry = channels->sound.entry(slot);
    // Null when the channel is out of range or empty, or its voice is gone from the mixer. Such a
    // slot is released too, as is one whose voice is merely paused.
    MixerVoice* voice = entry && *entry ? mixer->voice(**entry) : nullptr;
    if (voice && voice->playing && !voice->paused) continue;
    if (entry) detail::free_if_valid(*mixer, std::exchange(*entry, std::nullopt));
    slot = -1;
  }
}

// Frees the voices of all tables and sound effect entries under one hold of both locks, so no
// other thread sees a half-emptied state. The tables keep their size, and the metadata and the
// loader stay, so new sounds can be prepared straight away.
void release_all(const AudioSystem& audio) {
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  auto empty_table = [&](ChannelTable& t) {
    for (auto& entry : t.entries) detail::free_if_valid(*mixer, std::exchange(entry, std::nullopt));
  };
  empty_table(channels->engine);
  for (auto& entry : channels->se) {
    if (entry)
      for (const SeInstance& instance : entry->instances) mixer->free_voice(instance.handle);
    entry.reset();
  }
  empty_table(channels->sound);
  empty_table(channels->music);
  channels->one_shot_slots.fill(-1);
}

// Changes only the fields whose flag is set; the others keep their values. The caller holds the
// mixer lock.
void apply_sound_params(Mixer& mixer, MixerVoice& voice, const SoundParams& params) {
  const uint32_t frames = voice.frames();
  if (params.flags & SoundParams::kGroup) {
    // A group the mixer does not have is ignored, and a playing voice is never moved to another
    // group.
    if (params.group >= 0 && static_cast<std::size_t>(params.group) < mixer.groups().size() && !voice.playing)
      voice.group = static_cast<uint32_t>(params.group);
  }
  if (params.flags & SoundParams::kLoopCount) voice.loop_count = static_cast<uint32_t>(std::max(params.loop_count, 0));
  if (params.flags & SoundParams::kLoopPoints) {
    uint32_t rate = voice.rate();
    uint32_t file_rate = voice.data ? voice.data->file_sample_rate() : 0;
    // Loop points count frames at the file's stated rate, while the voice counts decoded ones; Ogg
    // Opus decodes at 48000 whatever its header states. With a file rate of 44100, point 1001 is
    // 1089.52 and rounds to 1090. Zero and negative values pass unchanged, for the checks below to
    // handle.
    auto rescale = [&](int32_t v) {
      if (rate == file_rate || file_rate == 0 || v <= 0) return v;
      uint64_t scaled = (static_cast<uint64_t>(v) * rate + file_rate / 2) / file_rate;
      return static_cast<int32_t>(static_cast<uint32_t>(scaled));
    };
    int32_t start = rescale(params.loop_start);
    int32_t end = rescale(params.loop_end);
    voice.loop_start = start < 0 ? 0 : std::min(static_cast<uint32_t>(start), frames);
    // Zero, a negative value or an end past the sound all mean the last frame: with 1000 frames, 0
    // and 1200 both give 1000, and 500 stays.
    voice.loop_end = (end <= 0 || static_cast<uint32_t>(end) > frames) ? frames : static_cast<uint32_t>(end);
  }
  if (params.flags & SoundParams::kVolume) {
    voice.volume = std::clamp(params.volume, 0, 100);
    // Ends a fade under way, so that the volume just set is the one that stands.
    voice.fading = false;
  }
}

void advance_ms(const AudioSystem& audio, uint32_t ms) {
  auto mixer = audio.mixer->lock();
  // The part of a frame left over is dropped: 16 ms at 44100 Hz is 705 frames, not 705.6. The
  // product needs 64 bits, since 100000 ms at 48000 Hz already exceeds 32.
  mixer->advance_frames(uint64_t{ms} * mixer->output_rate() / 1000u);
}

// Fills interleaved stereo, two floats a frame. The lock is taken afresh for each block of at most
// kPullBlock frames, so that other threads can reach the mixer during a long pull.
void pull_stereo(Locked<Mixer>& mixer, std::span<float> out) {
  std::size_t frames = out.size() / 2;
  for (std::size_t done = 0; done < frames;) {
    std::size_t n = std::min(Mixer::kPullBlock, frames - done);
    auto guard = mixer.lock();
    guard->fill_stereo(out.subspan(2 * done, 2 * n));
    done += n;
  }
}

namespace {

// Runs fn on one configured group with the mixer locked, or answers empty for an index out of
// range. The negative test must come before the cast, which would turn -1 into a huge index. fn
// should return copies, as the group is unprotected once the lock goes.
template <typename R, typename Fn>
R with_group(const AudioSystem& audio, int32_t index, R empty, Fn&& fn) {
  auto mixer = audio.mixer->lock();
  if (index < 0 || static_cast<uint32_t>(index) >= mixer->configured_count()) return empty;
  return fn(mixer->group(static_cast<uint32_t>(index)));
}

int32_t volume_percent(const MixerGroup& g) { return std::clamp(unit_to_percent_rounded(g.volume), 0, 100); }

}  // namespace

uint32_t mixer_count(const AudioSystem& audio) { return audio.mixer->lock()->configured_count(); }

std::optional<core::VexlonString> mixer_name(const AudioSystem& audio, int32_t index) {
  return with_group(audio, index, std::optional<core::VexlonString>(),
                    [](MixerGroup& g) { return std::optional<core::VexlonString>(g.name); });
}

bool set_mixer_name(const AudioSystem& audio, int32_t index, core::VexlonString name) {
  return with_group(audio, index, false, [&](MixerGroup& g) {
    g.name = std::move(name);
    return true;
  });
}

std::optional<int32_t> mixer_volume(const AudioSystem& audio, int32_t index) {
  return with_group(audio, index, std::optional<int32_t>(),
                    [](MixerGroup& g) { return std::optional<int32_t>(volume_percent(g)); });
}

bool set_mixer_volume(const AudioSystem& audio, int32_t index, int32_t percent) {
  return with_group(audio, index, false, [&](MixerGroup& g) {
    g.volume = percent_to_unit(percent);
    return true;
  });
}

std::optional<int32_t> mixer_default_volume(const AudioSystem& audio, int32_t index) {
  // Returned as stored, already a whole number, unlike the current volume, which volume_percent
  // converts from its unit scale.
  return with_group(audio, index, std::optional<int32_t>(),
                    [](MixerGroup& g) { return std::optional<int32_t>(g.default_volume); });
}

std::optional<bool> mixer_mute(const AudioSystem& audio, int32_t index) {
  return with_group(audio, index, std::optional<bool>(), [](MixerGroup& g) { return std::optional<bool>(g.muted); });
}

bool set_mixer_mute(const AudioSystem& audio, int32_t index, bool muted) {
  return with_group(audio, index, false, [&](MixerGroup& g) {
    g.muted = muted;
    return true;
  });
}

// Reads all groups under one lock, so the list is a single consistent state. The position in it is
// the group index, which is how apply_mixer_settings reads it back.
std::vector<std::pair<int32_t, bool>> mixer_settings(const AudioSystem& audio) {
  auto mixer = audio.mixer->lock();
  std::vector<std::pair<int32_t, bool>> out;
  for (uint32_t i = 0; i < mixer->configured_count(); ++i)
    out.emplace_back(volume_percent(mixer->group(i)), mixer->group(i).muted);
  return out;
}

void apply_mixer_settings(const AudioSystem& audio, std::span<const std::pair<int32_t, bool>> settings) {
  auto mixer = audio.mixer->lock();
  // Stops at the shorter of the two: three pairs for five groups set groups 0 to 2 and leave the
  // rest, and surplus pairs are ignored.
  for (std::size_t i = 0; i < settings.size() && i < mixer->configured_count(); ++i) {
    MixerGroup& g = mixer->group(static_cast<uint32_t>(i));
    g.volume = percent_to_unit(settings[i].first);
    g.muted = settings[i].second;
  }
}

float group_volume(const AudioSystem& audio, int32_t index) {
  // Caught before the cast to unsigned, so a negative index is silent. Other indexes go to the
  // mixer without a check against configured_count.
  if (index < 0) return 0.0f;
  return audio.mixer->lock()->group_volume(static_cast<uint32_t>(index));
}

}  // namespace audio
