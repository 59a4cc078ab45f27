// GfxError: the error value of the graphics layer, with its fixed message texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"

namespace gfx {

// The kinds keep the order of the error's tag values; message() holds every text.
struct GfxError {
  enum class Kind : uint8_t {
    Core,
    Io,
    PngEncode,
    Image,
    Gl,
    ShaderCompile,
    ShaderLink,
    Font,
    Icon,
    InvalidDimensions,
  };

  Kind kind = Kind::Core;
  core::CoreError core;  // Core
  std::string text;      // Io, PngEncode, Image, Gl, Font, Icon: the payload; ShaderCompile: the path
  std::string vert;      // ShaderLink
  std::string frag;      // ShaderLink
  std::string log;       // ShaderCompile, ShaderLink
  int64_t width = 0;     // InvalidDimensions
  int64_t height = 0;    // InvalidDimensions

  GfxError() = default;
  // A core error travels up unchanged as the Core kind, so TRY works across the layer.
  GfxError(core::CoreError error) : kind(Kind::Core), core(std::move(error)) {}  // NOLINT: implicit on purpose

  static GfxError of(Kind kind, std::string text);
  static GfxError invalid_dimensions(int64_t width, int64_t height);

  // The display text: the program's error message.
  std::string message() const;
  bool operator==(const GfxError& other) const;
};

template <typename T>
using GfxResult = std::expected<T, GfxError>;

}  // namespace gfx
