// The archive interface: shared file bytes, entry views, and the twelve
// operations every archive format answers.
//
// Each format (AFA 1-3, ALD volume sets, ALK, DLF, AAR and the ZLB view over a
// 3-D data archive) is one reader pair in this folder; open.cpp picks one by
// magic. Entries are views into the file's shared bytes, so fetching an entry
// copies nothing but its name. Lookups never fail: a miss is "nothing".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/encoding.h"
#include "core/error.h"

namespace archive {


// Bytes of an entry: a view that keeps its owner (a file map or a block) alive.
struct EntryData {
  std::shared_ptr<const void> owner;
  core::Bytes bytes;

  static EntryData owned(std::vector<uint8_t> block);
};

// The whole content of one archive file, read-only and reference-counted:
// usually a read-only memory map, else an owned block. Copying adds a reference.
class SharedBytes {
 public:
  SharedBytes();
  static SharedBytes from_vector(std::vector<uint8_t> bytes);
  // Maps the open descriptor's first `size` bytes; nothing when mapping fails.
  static std::optional<SharedBytes> map_fd(int fd, std::size_t size);

  core::Bytes bytes() const { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }
  bool is_mapped() const { return m_mapped; }
  core::CoreResult<EntryData> slice(uint64_t offset, uint64_t length) const;

 private:
  std::shared_ptr<const void> m_owner;
  core::Bytes m_bytes;
  bool m_mapped = false;
};

struct ArchiveEntry {
  EntryData data;
  std::vector<uint8_t> name;  // game-encoded, without a terminating NUL
  int32_t number = 0;         // 0-based within its archive

  core::Bytes bytes() const { return data.bytes; }
};

struct ArchiveEntryInfo {
  std::vector<uint8_t> name;
  uint32_t size = 0;
  int32_t number = 0;

  bool operator==(const ArchiveEntryInfo&) const = default;
};

class Archive;

// Walks an archive's entries; it refers to its archive and must not outlive it.
class EntryIterator {
 public:
  explicit EntryIterator(const Archive& archive);

  std::optional<ArchiveEntryInfo> next();
  std::pair<std::size_t, std::optional<std::size_t>> size_hint() const;
  // Skips up to n items; returns how many of the n could not be skipped.
  std::size_t advance_by(std::size_t n);
  std::optional<ArchiveEntryInfo> nth(std::size_t n);

 private:
  const Archive* m_archive;
  std::size_t m_slot = 0;
};

class Archive {
 public:
  virtual ~Archive();

  virtual bool exists(int32_t number) const = 0;
  virtual std::optional<int32_t> find_number(core::Bytes name) const = 0;
  // Default: scan the entries in order for the first with the name's stem key.
  virtual std::optional<int32_t> find_number_ci(core::Bytes name) const;
  virtual std::optional<ArchiveEntry> get(int32_t number) const = 0;
  virtual std::optional<ArchiveEntry> get_by_name(core::Bytes name) const;
  virtual std::optional<ArchiveEntry> get_by_name_ci(core::Bytes name) const;
  virtual uint32_t count() const = 0;
  EntryIterator iter() const { return EntryIterator(*this); }
  // The encoding of the entry names, the game's: it decides which bytes start a
  // double-byte character when names are compared ignoring case.
  core::TextEncoding name_encoding() const { return m_name_encoding; }
  // UTF-8 forms: encoded into the name encoding, then, for non-ASCII
  // text that was not found, tried once more as the raw UTF-8 bytes.
  std::optional<int32_t> find_number_str(std::string_view text) const;
  std::optional<int32_t> find_number_str_ci(std::string_view text) const;
  std::optional<ArchiveEntry> get_str(std::string_view text) const;
  std::optional<ArchiveEntry> get_str_ci(std::string_view text) const;

 protected:
  friend class EntryIterator;
  // Iteration walks slots 0..iter_slots()-1; a slot may yield no item.
  virtual std::size_t iter_slots() const = 0;
  virtual std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const = 0;
  // True when every slot yields an item, so the size hint is exact.
  virtual bool iter_exact() const { return false; }

  core::TextEncoding m_name_encoding = core::TextEncoding::ShiftJis;
};

// In place, up to the first NUL: single-byte a-z to A-Z and '/' to '\', with
// the encoding's multi-byte characters left alone.
void normalize_name(std::vector<uint8_t>& name, core::TextEncoding enc);
// The name cut at its NUL, without its last extension, normalised in the
// names' encoding: CG\Title.qnt, cg\title and cg/TITLE.png share one key.
std::string stem_key(core::Bytes name, core::TextEncoding enc);
std::string normalized_key(core::Bytes name, core::TextEncoding enc);
// The same keys written into `out`, so hot lookups can reuse one buffer.
void stem_key_into(core::Bytes name, core::TextEncoding enc, std::string& out);
void normalized_key_into(core::Bytes name, core::TextEncoding enc, std::string& out);

inline core::Bytes as_bytes(std::string_view s) { return core::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
inline std::string as_string(core::Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Reads a file as shared bytes: mapped when `map` is set and mapping works,
// else read whole.
core::CoreResult<SharedBytes> open_mapped(const std::string& path, bool map);
// Picks the reader from the first bytes; unknown content goes to the ALD reader.
core::CoreResult<std::shared_ptr<const Archive>> open_by_magic(SharedBytes content, core::TextEncoding names);

}  // namespace archive
