// The message texts of MovieError.
#include "movie/error.h"

#include <fmt/format.h>

namespace movie {

std::string MovieError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::InvalidMovie: return fmt::format("Invalid movie stream: {}", text);
  }
  return text;
}

}  // namespace movie
