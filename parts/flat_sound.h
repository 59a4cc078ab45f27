// The sound seam of the FLAT and flash players: what they hand sound bytes to
// while they step. The library layer implements it over the engine's sound
// player; tests record the calls.
#pragma once

#include <cstdint>
#include <span>

namespace parts {

class FlatSoundPlayer {
 public:
  virtual ~FlatSoundPlayer() = default;
  // A whole WAV file in memory (flash sounds).
  virtual void play_sound_data(std::span<const uint8_t> bytes) = 0;
  // A sound file of a FLAT sound key, with the key's two values.
  virtual void play_key_sound(std::span<const uint8_t> bytes, float value_a, float value_b) = 0;
};

// The seam over the engine's sound player: any player with
// play_sound_data(bytes) and play_sound_data_again(bytes), the third and
// fourth operations of the library layer's parts sound player. That fourth
// operation takes no values, so a FLAT key's two values end here.
template <typename Player>
class FlatSoundAdapter final : public FlatSoundPlayer {
 public:
  explicit FlatSoundAdapter(Player& player) : m_player(player) {}
  void play_sound_data(std::span<const uint8_t> bytes) override { m_player.play_sound_data(bytes); }
  void play_key_sound(std::span<const uint8_t> bytes, float, float) override { m_player.play_sound_data_again(bytes); }

 private:
  Player& m_player;
};

}  // namespace parts
