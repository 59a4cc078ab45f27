// The save layer: every save file the machine writes and reads.
//
// Every file is written through the atomic write, so a save on disk is
// always either the old file or the new one. The saves that walk a heap (the
// resume saves, the global and group saves) are written as the machine is
// walked, straight into the atomic write's temporary file, their bytes
// counted as they go so that a file past its bound stops there; they hold a
// piece of their file at a time, never a copy of the heap or of the file
// (file_stream.h, global_writer.h). The small records (struct saves, GD
// blobs, comments written anew) are built in memory and handed to the
// atomic write whole.
//
// Loads read the file from memory: a reader checks every count against the
// bytes left before it reserves room, and either reads the file in place
// (global_view.h) or inflates it as it goes into the state that replaces the
// machine's (resume_machine.h, legacy_resume.h), holding its file and what it
// builds; a text in another spelling than the writer's is read whole, within
// the save budget. The machine-facing side (store.h, global_load.h) changes
// machine state only after what it applies has been read and checked in full,
// so a damaged file never changes a running game.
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
