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

}  // namespace parts
