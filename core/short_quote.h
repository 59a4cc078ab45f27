// The short start of a long value that an error, a warning or a log line
// quotes: every message that shows a script's text or a file's takes it
// through here, so that no value, however long, makes a long line.
//
// A value is quoted whole when it is at most kQuotedBytes long. A longer one
// is quoted by its longest start of whole characters within kQuotedBytes,
// followed by the mark that cut_mark makes: "... (N more bytes)", N the bytes
// of the value left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/encoding.h"

namespace core {

class VexlonString;

// A few hundred bytes show what a value is and where it comes from, and keep
// a line that quotes one within the 512 bytes a runtime's log ring keeps of
// a line; a script's string may be 64 MiB long, and a line of that size on
// standard error or through a host's log function helps nobody.
inline constexpr std::size_t kQuotedBytes = 256;
// A path (a script's, or the host path made of it) is quoted whole up to the
// longest path a host takes (kMaxPathBytes of core/file.h): no real path is
// cut, however deep the host's folders lie, and a longer one names no file.
inline constexpr std::size_t kQuotedPathBytes = 4095;

// The mark that follows a cut start, with the count of bytes left out.
std::string cut_mark(std::size_t left_out);

// UTF-8 text: whole, or its start cut before a character and the mark. Bytes
// that are not valid UTF-8 are kept as they are; the cut never falls before
// a continuation byte.
std::string short_quote(std::string_view text, std::size_t limit = kQuotedBytes);
// The length of the start short_quote keeps of the text: all of it when it
// fits, for a message that writes the start in a form of its own.
std::size_t quote_cut(std::string_view text, std::size_t limit = kQuotedBytes);

// Game text in its encoding, decoded to UTF-8 as encoding::decode does (it
// ends at its first NUL): whole, or the decoded start that fits within the
// limit, cut between two characters of the game's encoding, and the mark,
// counting the game bytes left out. Only the start is decoded.
std::string short_quote(std::span<const uint8_t> bytes, TextEncoding enc, std::size_t limit = kQuotedBytes);
std::string short_quote(const VexlonString& text, TextEncoding enc, std::size_t limit = kQuotedBytes);

}  // namespace core
