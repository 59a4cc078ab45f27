// The two sound players through which the parts engine plays its sounds for
// the length of one update or motion call. Both are plain values that borrow
// what they hold; a sound that cannot be found or played is simply not heard.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "assets/asset_manager.h"
#include "audio/system.h"
#include "formats/archive/archive.h"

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

// One sound command of a 3-D effect instance: play its sound from a position
// or stop it. A play carries the sound's archive entry, which keeps the
// archive's bytes alive until the command has been played.
struct EffectSoundCommand {
  uint32_t plugin = 0;
  std::size_t instance = 0;
  bool play = false;
  int32_t start_ms = 0;
  std::optional<archive::ArchiveEntry> sound;
};

// The sounds of the 3-D effects. Unlike the parts engine's one-shots an
// effect's sound starts from a position and is stopped again by the effect,
// so the voice of each plugin's instance is kept until its stop (or its
// next start). The commands are played once the plugin and state locks are
// released; the player's own lock keeps the voices of two calls apart.
class EffectSoundPlayer {
 public:
  void play(const audio::AudioSystem& audio, std::span<const EffectSoundCommand> commands);

 private:
  std::mutex m_mutex;
  std::map<std::pair<uint32_t, std::size_t>, audio::VoiceHandle> m_voices;
};

}  // namespace hll
