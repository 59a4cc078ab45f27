// The texts of the graphics layer's errors.
#include "gfx/error.h"

#include <fmt/format.h>

namespace gfx {

// Fills only the tag and `text`, so a ShaderCompile error made here prints an empty log, and a
// ShaderLink one ignores `text`.
GfxError GfxError::of(Kind kind, std::string text) {
  GfxError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

// The sizes are kept unchecked and signed: -1 and 0 read "Invalid dimensions: -1x0".
GfxError GfxError::invalid_dimensions(int64_t width, int64_t height) {
  GfxError e;
  e.kind = Kind::InvalidDimensions;
  e.width = width;
  e.height = height;
  return e;
}

std::string GfxError::message() const {
  switch (kind) {
    case Kind::Core: return fmt::format("Core error: {}", core.message());
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::PngEncode: return fmt::format("PNG encode error: {}", text);
    case Kind::Image: return fmt::format("Image error: {}", text);
    case Kind::Gl: return fmt::format("OpenGL error: {}", text);
    case Kind::ShaderCompile: return fmt::format("Shader compilation error ({}): {}", text, log);
    case Kind::ShaderLink: return fmt::format("Shader link error ({}, {}): {}", vert, frag, log);
    case Kind::Font: return fmt::format("Font error: {}", text);
    case Kind::Icon: return fmt::format("Invalid PE/ICO icon resource: {}", text);
    case Kind::InvalidDimensions: return fmt::format("Invalid dimensions: {}x{}", width, height);
  }
  // Reached only when `kind` holds a value outside the enumerators; the text is then empty.
  return {};
}

// Fields that the kind's message leaves out do not count: two Io errors with equal `text` but
// different `log` are equal. Differing kinds settle it before either text is formatted.
bool GfxError::operator==(const GfxError& other) const { return kind == other.kind && message() == other.message(); }

}  // namespace gfx
