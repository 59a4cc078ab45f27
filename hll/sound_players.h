// The two sound players through which the parts engine plays its sounds for
// the length of one update or motion call. Both are plain values that borrow
// what they hold; a sound that cannot be found or played is simply not heard.
#pragma once

#include <cstdint>
#include <span>

#include "audio/system.h"
#include "assets/asset_manager.h"

namespace hll {

class PartsSoundPlayer {
 public:
  virtual ~PartsSoundPlayer() = default;
  virtual void play_sound(int32_t number) = 0;
  virtual bool sound_exists(int32_t number) = 0;
  virtual void play_sound_data(std::span<const uint8_t> bytes) = 0;
  // The fourth slot of the interface does what play_sound_data does.
  virtual void play_sound_data_again(std::span<const uint8_t> bytes) { play_sound_data(bytes); }
};

// Over the audio system alone.
class AudioSoundPlayer final : public PartsSoundPlayer {
 public:
  explicit AudioSoundPlayer(const audio::AudioSystem& audio) : m_audio(audio) {}
  void play_sound(int32_t number) override;
  bool sound_exists(int32_t number) override;
  void play_sound_data(std::span<const uint8_t> bytes) override;

 private:
  const audio::AudioSystem& m_audio;
};

// Over the audio system, falling back to the asset manager's sound archives.
class ArchiveSoundPlayer final : public PartsSoundPlayer {
 public:
  ArchiveSoundPlayer(const audio::AudioSystem& audio, const assets::AssetManager& assets)
      : m_audio(audio), m_assets(assets) {}
  void play_sound(int32_t number) override;
  bool sound_exists(int32_t number) override;
  void play_sound_data(std::span<const uint8_t> bytes) override;

 private:
  const audio::AudioSystem& m_audio;
  const assets::AssetManager& m_assets;
};

}  // namespace hll
