// What File2 and VSFile share: a reader over a whole file's bytes, a writer
// that stores its buffer through the atomic write at Close, the state that
// holds one of them, and the eight functions that write and read the values,
// with or without a tag byte before each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/table_budget.h"
#include "vm/native_call.h"
#include "vm/script_paths.h"

namespace libs::data_lib::value_file {

struct Reader {
  std::vector<uint8_t> bytes;
  std::size_t position = 0;
  // A host file gives up the bytes a short read found; a member's bytes stay.
  bool short_read_consumes = false;

  // The next n bytes, consumed; nothing when fewer are left.
  std::optional<std::span<const uint8_t>> take(std::size_t n) {
    const std::size_t left = bytes.size() - position;
    if (left < n) {
      if (short_read_consumes) position = bytes.size();
      return std::nullopt;
    }
    const auto out = std::span(bytes).subspan(position, n);
    position += n;
    return out;
  }
  // The bytes up to the next NUL, which is consumed too; nothing (and all
  // the rest consumed) when the data ends first.
  std::optional<std::vector<uint8_t>> take_cstring() {
    const auto rest = std::span(bytes).subspan(position);
    const auto body = core::cut_at_nul(rest);
    if (body.size() == rest.size()) {
      position = bytes.size();
      return std::nullopt;
    }
    position += body.size() + 1;
    return std::vector<uint8_t>(body.begin(), body.end());
  }
};

struct Writer {
  std::string path;
  std::vector<uint8_t> buffer;
  // The folders made for the path when the writer opened (outermost first):
  // a store that fails takes them away again.
  std::vector<std::string> made;
};

// What a File2 or VSFile state holds: nothing, a reader or a writer.
using OpenFile = std::variant<std::monostate, Reader, Writer>;

// A File2 or VSFile library's own state: its one open file, behind a lock.
// A writer's buffer counts in the run's budget of native tables (a reader
// is one file, held to the file limit): a write past the budget is undone
// and answers false, with the budget's warning.
struct State {
  State() = default;
  State(const std::shared_ptr<core::TableBudget>& budget, std::string_view holder) : lease(budget->lease(holder)) {}
  std::mutex mutex;
  // What is open; replaced only through replace(), so that the lease follows.
  OpenFile open;
  // Holds the writer's buffer.
  core::TableBudget::Lease lease;
  // Puts `next` in place of what is open (a writer dropped unstored), the
  // lease then holding what `next` keeps: every open and close of File2 and
  // VSFile goes through here, so a buffer that is gone is never still held.
  void replace(OpenFile next) {
    open = std::move(next);
    const auto* w = std::get_if<Writer>(&open);
    lease.hold(w ? w->buffer.capacity() : 0);
  }
};

// The kinds of value, numbered as the tag bytes of a tagged file give them.
enum class Kind : uint8_t { Byte = 0, Int = 1, Float = 2, String = 3 };

// How a library lays its values out: VSFile puts each kind's tag byte before
// its value and reads a value only after its own tag; File2 writes and reads
// the values bare.
struct Layout {
  std::string_view library;  // names the functions in argument-count errors
  bool tagged = false;
};

// Adds WriteByte, WriteInt, WriteFloat, WriteString, ReadByte, ReadInt,
// ReadFloat and ReadString, in that order, over `state`. A write reads its
// argument, then with the lock held a writer appends the value (the low 8
// bits of a byte, a little-endian integer or float, a string's bytes up to
// its first NUL and then 0) and answers true; any other state false. A read
// takes the value from a reader, and stores it into its reference argument
// only after the lock is given back.
void add_value_functions(vm::HllLibrary& lib, const std::shared_ptr<State>& state, Layout layout);

inline void put_u32(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

inline void put_cstring(std::vector<uint8_t>& out, std::span<const uint8_t> text) {
  const auto body = core::cut_at_nul(text);
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(0);
}

// An error's text as a warning shows it: an I/O error names the host file
// before the system's reason, and the host's folders stay out of the game's
// log, so only the reason is kept; what else looks like a host path is
// scrubbed as every log line is.
inline std::string shown_error(const core::CoreError& e) {
  std::string text = e.message();
  if (e.kind == core::CoreError::Kind::Io) {
    const std::size_t cut = e.text.rfind(": ");
    text = "I/O error: " + (cut == std::string::npos ? e.text : e.text.substr(cut + 2));
  }
  return vm::scrub_host_paths(text);
}

// Stores the writer's buffer through the atomic write: the old file stays whole
// unless the new one was written completely. A failure is logged once, under
// the script function that stored ("File2.Close").
inline bool store(std::string_view function, const Writer& w) {
  auto r = core::file::write_atomic(w.path, w.buffer);
  if (!r) core::logging::warn("{}: could not store the file: {}", function, shown_error(r.error()));
  return r.has_value();
}

// Creates the folder above a writer's path; false when that fails. With
// `made`, the folders created are listed there.
inline bool prepare_parent(const std::string& path, std::vector<std::string>* made = nullptr) {
  const std::string parent = core::file::parent_of(path);
  return parent.empty() || core::file::create_folders(parent, made).has_value();
}

// OpenForWrite of File2 and VSFile, with the state's lock held: the state
// leaves what it held, then becomes a writer of `path` whose buffer starts
// with `head`. An empty path, or one whose folder cannot be made, leaves the
// state none, takes away the folders made for it and answers false.
inline bool open_writer(State& s, std::string path, std::vector<std::string> made, std::span<const uint8_t> head) {
  s.replace(std::monostate{});
  if (path.empty() || !prepare_parent(path, &made)) {
    core::file::remove_made_folders(made);
    return false;
  }
  Writer w{std::move(path), {}, std::move(made)};
  // Room for a few values before the buffer grows.
  w.buffer.reserve(std::max<std::size_t>(64, head.size()));
  w.buffer.assign(head.begin(), head.end());
  s.replace(std::move(w));
  return true;
}

// A writer's Close: stores its buffer. A failed store takes away the folders
// the writer's open made (the next store makes them again); the caller keeps
// the writer, so that a later Close can try again.
inline bool store_writer(std::string_view library, Writer& w) {
  if (store(std::string(library) + ".Close", w)) return true;
  core::file::remove_made_folders(std::exchange(w.made, {}));
  return false;
}

// Close of File2 and VSFile, with the state's lock held: a writer is stored
// (and kept when that fails); anything else is dropped. Answers whether
// nothing failed.
inline bool close_open(std::string_view library, State& s) {
  if (auto* w = std::get_if<Writer>(&s.open); w && !store_writer(library, *w)) return false;
  s.replace(std::monostate{});
  return true;
}

// Appends to the writer the state holds, with its lock held: `put` gets the
// buffer. False when the state holds no writer.
template <typename Put>
bool append(State& s, std::string_view function, Put put) {
  auto* w = std::get_if<Writer>(&s.open);
  if (!w) return false;
  const std::size_t size = w->buffer.size(), capacity = w->buffer.capacity();
  put(w->buffer);
  if (core::count_growth(w->buffer, size, capacity, s.lease)) return true;
  s.lease.warn_refused("{} growing a buffer of {} bytes", function, size);
  return false;
}

}  // namespace libs::data_lib::value_file
