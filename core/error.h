// CoreError: the error value of the core layer, with its fixed message texts.
//
// The core layer is the base every other library builds on and uses nothing
// of the engine: game strings and their five encodings (vexlon_string.h,
// encoding.h), the byte reader and writer (buffer.h), this error type and TRY
// (try.h), zlib and MT19937, the log sink, numeric helpers, the format keys
// (format_constants.h) and the host folders with their confined path mapping
// and atomic writes (hostpath.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace core {

// The kinds keep the order of the error's tag values; message() holds every text.
struct CoreError {
  enum class Kind : uint8_t {
    Io,
    UnexpectedEof,
    InvalidMagic,
    ZlibDecompress,
    ZlibCompress,
    Format,
    IniParse,
    StringIndexOutOfBounds,
    Other,
  };

  Kind kind = Kind::Other;
  std::size_t offset = 0;       // UnexpectedEof
  std::size_t needed = 0;       // UnexpectedEof
  std::size_t remaining = 0;    // UnexpectedEof
  const char* context = "";     // InvalidMagic: expected magic; Format: format word
  std::vector<uint8_t> actual;  // InvalidMagic
  std::string text;             // Io, Format, IniParse, Other: the message
  std::size_t line = 0;         // IniParse
  int32_t index = 0;            // StringIndexOutOfBounds
  // Format: a picture refused for its size, past the image limit.
  bool past_image_limit = false;
  std::size_t len = 0;          // StringIndexOutOfBounds

  static CoreError io(std::string message);
  static CoreError unexpected_eof(std::size_t offset, std::size_t needed, std::size_t remaining);
  static CoreError invalid_magic(const char* expected, std::vector<uint8_t> actual);
  static CoreError zlib_decompress();
  static CoreError zlib_compress();
  static CoreError format(const char* format, std::string message);
  static CoreError ini_parse(std::size_t line, std::string message);
  static CoreError string_index_out_of_bounds(int32_t index, std::size_t len);
  static CoreError other(std::string message);

  // The display text: the program's error message.
  std::string message() const;
  // The debugging form: variant and field names.
  std::string debug() const;

  // Two errors are equal when they are of one kind and read the same.
  bool operator==(const CoreError& other) const;
};

template <typename T>
using CoreResult = std::expected<T, CoreError>;

// Renders text as a double-quoted literal with the usual escapes.
std::string quoted(std::string_view text);

}  // namespace core
