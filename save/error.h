// The save layer: every save file the machine writes and reads.
//
// Files are built in memory and read from memory: a reader takes the whole
// file, checks every count against the bytes left before it reserves room, and
// returns a complete record or an error, never half of one. Writers return the
// bytes; callers hand them to the atomic write, so a save on disk is always
// either the old file or the new one. The resume saves, which hold a whole
// heap, are written as the machine is walked into the atomic write's
// temporary file, and read as they are inflated into the state that replaces
// the machine's (file_stream.h, resume_machine.h, legacy_resume.h): they hold
// their file and what they build, never a copy of the heap. The machine-facing side (store.h) turns
// records into machine state only after a record has been read and checked in
// full, so a damaged file never changes a running game.
//
// SaveFileError is the one error of every reader and writer here.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"

namespace save {

struct SaveFileError {
  enum class Kind : uint8_t {
    // The text is the message.
    Io,
    // "Not a Vexlon save file": the bytes do not begin as this kind of file,
    // so a caller may try another form.
    NotSaveFile,
    UnsupportedFormat,
    InvalidSaveFile,
    // The text is the message, or "Internal error" when it is empty.
    Internal,
  };

  Kind kind = Kind::InvalidSaveFile;
  std::string text;

  static SaveFileError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static SaveFileError not_save_file() { return {Kind::NotSaveFile, {}}; }
  static SaveFileError unsupported() { return {Kind::UnsupportedFormat, {}}; }
  static SaveFileError invalid() { return {Kind::InvalidSaveFile, {}}; }
  static SaveFileError internal(std::string text) { return {Kind::Internal, std::move(text)}; }
  // Io keeps the core error's text, a failed compression is Internal, and
  // everything else (short reads, bad magic, bad streams) is InvalidSaveFile.
  static SaveFileError from_core(const core::CoreError& e);

  std::string message() const;
  bool operator==(const SaveFileError&) const = default;
};

template <typename T>
using SaveResult = std::expected<T, SaveFileError>;

}  // namespace save
