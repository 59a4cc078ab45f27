// What the channel files share: resolving a channel to its voice under both
// locks, in the one lock order.
#pragma once

#include <string>
#include <string_view>

#include "audio/system.h"

namespace audio::detail {

// Runs fn(mixer, voice) on the valid voice of a channel, with the channels and
// then the mixer locked; `empty` when the channel names no valid voice.
template <typename R, typename Fn>
R with_voice(const AudioSystem& audio, TableId table, int32_t channel, R empty, Fn&& fn) {
  auto channels = audio.channels->lock();
  std::optional<VoiceHandle>* entry = channels->table(table).entry(channel);
  if (!entry || !*entry) return empty;
  auto mixer = audio.mixer->lock();
  MixerVoice* voice = mixer->voice(**entry);
  if (!voice) return empty;
  return fn(*mixer, *voice);
}

// ⌊frames × 1000 / rate⌋ in 64 bits; 0 for a rate of 0.
inline int32_t frames_to_ms(uint32_t frames, uint32_t rate) {
  if (rate == 0) return 0;
  return static_cast<int32_t>(uint64_t{frames} * 1000u / rate);
}

// The channels' share, copied under their lock so that it is used without it.
std::shared_ptr<SoundShare> share_of(const AudioSystem& audio);
// The decoded sound of a file: the copy a voice still holds, else a fresh
// decode (no audio lock held) counted in the run's budget. A failure, or a
// sound past the budget (warned about under `what`), counts as no data.
SoundRef decode_shared(const AudioSystem& audio, const archive::EntryData& file, std::string_view what);
// What a refused sound is called in its warning: "music 3", "sound 5", or
// the kind alone without a number.
std::string sound_name(uint8_t kind, int32_t number);

// Stores a handle at a table index, growing the table to index + 256 entries,
// and frees the voice the entry held before. Both locks are held by the caller.
void store_entry(ChannelTable& table, Mixer& mixer, std::size_t index, std::optional<VoiceHandle> handle);

// Frees a voice when its handle is still valid.
inline void free_if_valid(Mixer& mixer, const std::optional<VoiceHandle>& handle) {
  if (handle) mixer.free_voice(*handle);
}

}  // namespace audio::detail
