// The display texts of the dungeon engine's errors.
#include "dungeon/error.h"

#include <fmt/format.h>

namespace dungeon {

// Builds error values and turns them into display text. Each factory starts from a default error,
// sets the kind and fills the fields which that kind uses, leaving the rest at their defaults.
// message() switches on the kind and reads those same fields, so a factory and its case have to
// agree on where the data sits.
DungeonError DungeonError::io(std::string text) {
  DungeonError e;
  e.kind = Kind::Io;
  e.text = std::move(text);
  return e;
}

DungeonError DungeonError::invalid_magic(const char* format, const char* expected) {
  DungeonError e;
  e.kind = Kind::InvalidMagic;
  e.format = format;
  e.expected = expected;
  return e;
}

// The format pointer is stored without copying the characters, so it has to outlive the error,
// while the message is moved in and owned by it.
DungeonError DungeonError::format_error(const char* format, std::string message) {
  DungeonError e;
  e.kind = Kind::Format;
  e.format = format;
  e.text = std::move(message);
  return e;
}

DungeonError DungeonError::cell_out_of_range(int32_t x, int32_t y, int32_t z, uint32_t sx, uint32_t sy, uint32_t sz) {
  DungeonError e;
  e.kind = Kind::CellOutOfRange;
  e.x = x;
  e.y = y;
  e.z = z;
  e.size_x = sx;
  e.size_y = sy;
  e.size_z = sz;
  return e;
}

DungeonError DungeonError::gl(std::string message) {
  DungeonError e;
  e.kind = Kind::Gl;
  e.text = std::move(message);
  return e;
}

std::string DungeonError::message() const {
  switch (kind) {
    case Kind::Core: return "core error: " + core.message();
    case Kind::Gfx: return "gfx error: " + gfx.message();
    case Kind::Io: return "I/O error: " + text;
    case Kind::InvalidMagic: return fmt::format("invalid {} magic: expected {}", format, expected);
    case Kind::Format: return fmt::format("{} format error: {}", format, text);
    case Kind::CellOutOfRange:
      return fmt::format("cell coordinates out of range: ({}, {}, {}) for size ({}, {}, {})", x, y, z, size_x, size_y,
                         size_z);
    case Kind::Gl: return "OpenGL error: " + text;
  }
  return {};
}

}  // namespace dungeon
