// CoreError message texts and debug forms.
#include "core/error.h"

#include <fmt/format.h>

namespace core {

CoreError CoreError::io(std::string message) {
  CoreError e;
  e.kind = Kind::Io;
  e.text = std::move(message);
  return e;
}

CoreError CoreError::unexpected_eof(std::size_t offset, std::size_t needed, std::size_t remaining) {
  CoreError e;
  e.kind = Kind::UnexpectedEof;
  e.offset = offset;
  e.needed = needed;
  e.remaining = remaining;
  return e;
}

CoreError CoreError::invalid_magic(const char* expected, std::vector<uint8_t> actual) {
  CoreError e;
  e.kind = Kind::InvalidMagic;
  e.context = expected;
  e.actual = std::move(actual);
  return e;
}

CoreError CoreError::zlib_decompress() {
  CoreError e;
  e.kind = Kind::ZlibDecompress;
  return e;
}

CoreError CoreError::zlib_compress() {
  CoreError e;
  e.kind = Kind::ZlibCompress;
  return e;
}

CoreError CoreError::format(const char* format, std::string message) {
  CoreError e;
  e.kind = Kind::Format;
  e.context = format;
  e.text = std::move(message);
  return e;
}

CoreError CoreError::ini_parse(std::size_t line, std::string message) {
  CoreError e;
  e.kind = Kind::IniParse;
  e.line = line;
  e.text = std::move(message);
  return e;
}

CoreError CoreError::string_index_out_of_bounds(int32_t index, std::size_t len) {
  CoreError e;
  e.kind = Kind::StringIndexOutOfBounds;
  e.index = index;
  e.len = len;
  return e;
}

CoreError CoreError::other(std::string message) {
  CoreError e;
  e.kind = Kind::Other;
  e.text = std::move(message);
  return e;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

static std::string byte_list(const std::vector<uint8_t>& bytes) {
  return fmt::format("[{}]", fmt::join(bytes, ", "));
}

std::string CoreError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::UnexpectedEof:
      return fmt::format("Unexpected EOF at offset {} (needed {} bytes, remaining {})", offset, needed, remaining);
    case Kind::InvalidMagic:
      return fmt::format("Invalid magic: expected {}, got {}", core::quoted(context), byte_list(actual));
    case Kind::ZlibDecompress: return "Zlib decompression failed";
    case Kind::ZlibCompress: return "Zlib compression failed";
    case Kind::Format: return fmt::format("Invalid format ({}): {}", context, text);
    case Kind::IniParse: return fmt::format("INI parse error at line {}: {}", line, text);
    case Kind::StringIndexOutOfBounds:
      return fmt::format("String index out of bounds: {} (byte len {})", index, len);
    case Kind::Other: return text;
  }
  return text;
}

bool CoreError::operator==(const CoreError& other) const {
  return kind == other.kind && message() == other.message();
}

std::string CoreError::debug() const {
  switch (kind) {
    case Kind::Io: return fmt::format("Io({})", core::quoted(text));
    case Kind::UnexpectedEof:
      return fmt::format("UnexpectedEof {{ offset: {}, needed: {}, remaining: {} }}", offset, needed, remaining);
    case Kind::InvalidMagic:
      return fmt::format("InvalidMagic {{ expected: {}, actual: {} }}", core::quoted(context), byte_list(actual));
    case Kind::ZlibDecompress: return "ZlibDecompress";
    case Kind::ZlibCompress: return "ZlibCompress";
    case Kind::Format: return fmt::format("Format {{ format: {}, message: {} }}", core::quoted(context), core::quoted(text));
    case Kind::IniParse: return fmt::format("IniParse {{ line: {}, message: {} }}", line, core::quoted(text));
    case Kind::StringIndexOutOfBounds:
      return fmt::format("StringIndexOutOfBounds {{ index: {}, len: {} }}", index, len);
    case Kind::Other: return fmt::format("Other({})", core::quoted(text));
  }
  return {};
}

}  // namespace core
