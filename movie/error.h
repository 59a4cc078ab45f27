// MovieError: the error value of the movie area, with its fixed message texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace movie {

struct MovieError {
  enum class Kind : uint8_t {
    Io,            // opening or seeking the file; text: the system's error text
    InvalidMovie,  // text: what is wrong with the stream
  };

  Kind kind = Kind::InvalidMovie;
  std::string text;

  static MovieError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static MovieError invalid_movie(std::string text) { return {Kind::InvalidMovie, std::move(text)}; }

  // The display text.
  std::string message() const;
  bool operator==(const MovieError&) const = default;
};

template <typename T>
using MovieResult = std::expected<T, MovieError>;

}  // namespace movie
