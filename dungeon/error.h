// DungeonError: the error value of the dungeon engine, with its fixed display texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"
#include "gfx/error.h"

namespace dungeon {

// The kinds keep the order of the error's tag values; message() holds every text.
struct DungeonError {
  enum class Kind : uint8_t {
    Core,
    Gfx,
    Io,
    InvalidMagic,
    Format,
    CellOutOfRange,
    Gl,
  };

  Kind kind = Kind::Core;
  core::CoreError core;                         // Core
  gfx::GfxError gfx;                            // Gfx
  std::string text;                             // Io: the system's text; Format, Gl: the message
  const char* format = "";                      // InvalidMagic, Format: the format name
  const char* expected = "";                    // InvalidMagic: the magic, zero bytes written as "\0"
  int32_t x = 0, y = 0, z = 0;                  // CellOutOfRange
  uint32_t size_x = 0, size_y = 0, size_z = 0;  // CellOutOfRange

  DungeonError() = default;
  // Lower-layer errors travel up unchanged, so TRY works across the layers.
  DungeonError(core::CoreError error) : kind(Kind::Core), core(std::move(error)) {}  // NOLINT: implicit on purpose
  DungeonError(gfx::GfxError error) : kind(Kind::Gfx), gfx(std::move(error)) {}      // NOLINT: implicit on purpose

  static DungeonError io(std::string text);
  static DungeonError invalid_magic(const char* format, const char* expected);
  static DungeonError format_error(const char* format, std::string message);
  static DungeonError cell_out_of_range(int32_t x, int32_t y, int32_t z, uint32_t sx, uint32_t sy, uint32_t sz);
  static DungeonError gl(std::string message);

  // The display text that callers log or hand to the script.
  std::string message() const;
  bool operator==(const DungeonError& other) const { return kind == other.kind && message() == other.message(); }
};

template <typename T>
using DungeonResult = std::expected<T, DungeonError>;

}  // namespace dungeon
