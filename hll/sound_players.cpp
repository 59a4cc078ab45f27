// The parts engine's sound players.
#include "hll/sound_players.h"

namespace hll {

namespace {
// The archive lookups take the asset kind as a plain byte, so the enum value is converted once for
// both of them.
constexpr uint8_t kSoundKind = static_cast<uint8_t>(assets::AssetKind::Sound);
}

void AudioSoundPlayer::play_sound(int32_t number) { audio::play_sound_once(m_audio, number); }
bool AudioSoundPlayer::sound_exists(int32_t number) { return audio::sound_data_exists(m_audio, number); }
void AudioSoundPlayer::play_sound_data(std::span<const uint8_t> bytes) {
  audio::play_sound_bytes_once(m_audio, bytes, std::nullopt);
}

void ArchiveSoundPlayer::play_sound(int32_t number) {
  // The audio system comes first: a number that it can play never reaches the archives, even when
  // they hold a sound of the same number.
  if (audio::play_sound_once(m_audio, number)) return;
  auto hit = m_assets.get(kSoundKind, number);
  if (!hit) return;
  // The hit stays in scope across this call, so the entry whose bytes are passed is still held
  // while they are read.
  audio::play_sound_bytes_once(m_audio, hit->entry.bytes(), static_cast<uint32_t>(number));
}

bool ArchiveSoundPlayer::sound_exists(int32_t number) {
  return audio::sound_data_exists(m_audio, number) || m_assets.exists(kSoundKind, number);
}

void ArchiveSoundPlayer::play_sound_data(std::span<const uint8_t> bytes) {
  audio::play_sound_bytes_once(m_audio, bytes, std::nullopt);
}

void EffectSoundPlayer::play(const audio::AudioSystem& audio, std::span<const EffectSoundCommand> commands) {
  if (commands.empty()) return;
  // One lock covers the whole batch, so the stops and starts of two calls cannot interleave. An
  // empty batch returns before taking it.
  std::lock_guard lock(m_mutex);
  for (const EffectSoundCommand& c : commands) {
    const std::pair key{c.plugin, c.instance};
    // A stop, and a start over a voice still running, end the instance's
    // earlier voice; one that has finished meanwhile is already gone.
    if (auto it = m_voices.find(key); it != m_voices.end()) {
      audio::stop_sound_voice(audio, it->second);
      m_voices.erase(it);
    }
    // A stop is finished at this point. A play without a sound also ends here, after its
    // instance's earlier voice was stopped.
    if (!c.play || !c.sound) continue;
    // A start that fails stores no voice, so the next command for this key finds nothing to stop.
    if (auto voice = audio::play_sound_bytes_from(audio, c.sound->bytes(), c.start_ms)) m_voices[key] = *voice;
  }
}

}  // namespace hll
