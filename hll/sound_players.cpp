// The parts engine's sound players.
#include "hll/sound_players.h"

namespace hll {

namespace {
constexpr uint8_t kSoundKind = static_cast<uint8_t>(assets::AssetKind::Sound);
}

void AudioSoundPlayer::play_sound(int32_t number) { audio::play_sound_once(m_audio, number); }
bool AudioSoundPlayer::sound_exists(int32_t number) { return audio::sound_data_exists(m_audio, number); }
void AudioSoundPlayer::play_sound_data(std::span<const uint8_t> bytes) {
  audio::play_sound_bytes_once(m_audio, bytes, std::nullopt);
}

void ArchiveSoundPlayer::play_sound(int32_t number) {
  if (audio::play_sound_once(m_audio, number)) return;
  auto hit = m_assets.get(kSoundKind, number);
  if (!hit) return;
  audio::play_sound_bytes_once(m_audio, hit->entry.bytes(), static_cast<uint32_t>(number));
}

bool ArchiveSoundPlayer::sound_exists(int32_t number) {
  return audio::sound_data_exists(m_audio, number) || m_assets.exists(kSoundKind, number);
}

void ArchiveSoundPlayer::play_sound_data(std::span<const uint8_t> bytes) {
  audio::play_sound_bytes_once(m_audio, bytes, std::nullopt);
}

}  // namespace hll
