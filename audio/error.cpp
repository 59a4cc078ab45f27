// Display texts of AudioError.
#include "audio/error.h"

#include <fmt/format.h>

namespace audio {

// Builds each error through a factory that fills just the fields its kind uses, leaving the rest
// at their defaults, and message() picks the matching fields by kind. The equality operator
// compares these texts, so changing a text can change which errors are equal.
AudioError AudioError::from_core(core::CoreError error) {
  AudioError e;
  e.kind = Kind::Core;
  e.core = std::move(error);
  return e;
}

AudioError AudioError::io(std::string message) {
  AudioError e;
  e.kind = Kind::Io;
  e.text = std::move(message);
  return e;
}

AudioError AudioError::unsupported_channels(uint16_t count) {
  AudioError e;
  e.kind = Kind::UnsupportedChannels;
  e.value = count;
  return e;
}

AudioError AudioError::invalid_sample_rate(uint32_t rate) {
  AudioError e;
  e.kind = Kind::InvalidSampleRate;
  e.value = rate;
  return e;
}

AudioError AudioError::decode(const char* context, std::string message) {
  AudioError e;
  e.kind = Kind::Decode;
  // Only the pointer is kept, so the label must outlive the error, as a string literal does.
  e.context = context;
  e.text = std::move(message);
  return e;
}

AudioError AudioError::invalid_movie(std::string message) {
  AudioError e;
  e.kind = Kind::InvalidMovie;
  e.text = std::move(message);
  return e;
}

std::string AudioError::message() const {
  switch (kind) {
    case Kind::Core: return core.message();
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::UnsupportedChannels: return fmt::format("Unsupported audio channel count: {} (expected 1 or 2)", value);
    case Kind::InvalidSampleRate: return fmt::format("Invalid audio sample rate: {}", value);
    case Kind::Decode: return fmt::format("Audio decode error ({}): {}", context, text);
    case Kind::InvalidMovie: return fmt::format("Invalid movie stream: {}", text);
  }
  // Reached only if kind holds a value outside the enum; every named kind returns above.
  return {};
}

}  // namespace audio
