// AudioError: the error value of the audio area (decoders, sound tables,
// movies), with its display texts in one place.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"

namespace audio {

struct AudioError {
  enum class Kind : uint8_t { Core, Io, UnsupportedChannels, InvalidSampleRate, Decode, InvalidMovie };

  Kind kind = Kind::Decode;
  core::CoreError core;      // Core
  uint32_t value = 0;        // UnsupportedChannels: the count; InvalidSampleRate: the rate
  const char* context = "";  // Decode: the stage label
  std::string text;          // Io, Decode, InvalidMovie: the message

  static AudioError from_core(core::CoreError error);
  static AudioError io(std::string message);
  static AudioError unsupported_channels(uint16_t count);
  static AudioError invalid_sample_rate(uint32_t rate);
  static AudioError decode(const char* context, std::string message);
  static AudioError invalid_movie(std::string message);

  std::string message() const;
  bool operator==(const AudioError& other) const { return kind == other.kind && message() == other.message(); }
};

template <typename T>
using AudioResult = std::expected<T, AudioError>;

}  // namespace audio
