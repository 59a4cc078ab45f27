// Fixture writers for sound tests: RIFF WAVE files, .wai indexes, scrambled
// .bgi tables, and a sound loader over files held in memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/loaders.h"

namespace testing_support {

// A RIFF WAVE file of integer PCM (`bits` 8, 16, 24 or 32; samples given as
// the integers to store) or, with `is_float`, of 32-bit floats.
std::vector<uint8_t> make_wav(uint32_t rate, uint16_t channels, uint16_t bits, std::span<const int32_t> samples);
std::vector<uint8_t> make_float_wav(uint32_t rate, uint16_t channels, std::span<const float> samples);
// A 16-bit WAV of `frames` frames holding a ramp, for channel and mixer tests.
std::vector<uint8_t> make_ramp_wav(uint32_t rate, uint16_t channels, uint32_t frames);

// A .wai index: version 3 or 4, one entry per group (third word).
std::vector<uint8_t> make_wai(uint32_t version, std::span<const uint32_t> groups);
// A .bgi file holding `text`, scrambled as the game files store it.
std::vector<uint8_t> make_bgi(std::string_view text);

// A sound loader over files in memory, by kind and number or name.
class MemorySoundLoader final : public assets::SoundLoader {
 public:
  void add(uint8_t kind, int32_t number, std::string name, std::vector<uint8_t> bytes);
  bool exists(uint8_t kind, int32_t number) const override;
  bool exists_named(uint8_t kind, core::Bytes name) const override;
  std::optional<assets::SoundFile> open(uint8_t kind, int32_t number) const override;
  std::optional<assets::SoundFile> open_named(uint8_t kind, core::Bytes name) const override;

 private:
  struct File {
    int32_t number;
    std::string name;
    std::shared_ptr<std::vector<uint8_t>> bytes;
  };
  std::map<uint8_t, std::vector<File>> m_files;
};

}  // namespace testing_support
