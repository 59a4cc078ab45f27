// The pictures of the bundled sprite sample, shared by the tool that builds
// its game folder and the tests that run it.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// The sample's screen size, which its pictures fill.
constexpr int32_t kSpriteSampleWidth = 160;
constexpr int32_t kSpriteSampleHeight = 120;
// The name the sample's CG archive takes in its game folder.
inline constexpr const char* kSpriteSampleArchive = "spritesCG.afa";

// The name the sample's sound archive takes in its game folder.
inline constexpr const char* kSpriteSampleSoundArchive = "spritesWA.afa";
// The chime the sample plays with its cross-fade: a sine tone of this pitch
// and length, 16-bit mono at this rate, fading out.
constexpr int32_t kSpriteSampleChimeHz = 660;
constexpr int32_t kSpriteSampleChimeMs = 400;
constexpr uint32_t kSpriteSampleChimeRate = 44100;

// The CG archive: an opaque 160 x 120 gradient "bg" and a soft-edged 32 x 32
// ball "ball", both QNT.
std::vector<uint8_t> sprite_sample_archive();
// The chime as a WAV file.
std::vector<uint8_t> sprite_sample_chime();
// The sound archive: the chime as sound 1, named "chime".
std::vector<uint8_t> sprite_sample_sound_archive();

}  // namespace testing_support
