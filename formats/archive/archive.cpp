// Shared bytes, entry views, the entry iterator, the interface's shared
// operations, name keys and opening archive files.
#include "formats/archive/archive.h"

#include "core/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace archive {

namespace {

// Holds the machinery the archive formats share: reference-counted file bytes, iteration over
// slots, name keys and file opening. open_mapped yields a SharedBytes over a memory map or a heap
// block, and slice cuts entries out of it that hold the same owner, so they stay readable after
// the archive object is gone. EntryIterator drives the iter_slots and iter_item hooks of a format,
// and the default find_number_ci runs on it, comparing stem keys. Mapping is the owner behind a
// map and unmaps it when the last reference goes.
struct Mapping {
  void* addr = nullptr;
  std::size_t size = 0;
  ~Mapping() {
    if (addr) ::munmap(addr, size);
  }
};

}  // namespace

EntryData EntryData::owned(std::vector<uint8_t> block) {
  auto holder = std::make_shared<const std::vector<uint8_t>>(std::move(block));
  EntryData d;
  // The view must be taken before the move below empties holder; the vector itself stays where it
  // is.
  d.bytes = core::Bytes(holder->data(), holder->size());
  d.owner = std::move(holder);
  return d;
}

SharedBytes::SharedBytes() = default;

SharedBytes SharedBytes::from_vector(std::vector<uint8_t> bytes) {
  auto holder = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  SharedBytes s;
  s.m_bytes = core::Bytes(holder->data(), holder->size());
  s.m_owner = std::move(holder);
  return s;
}

std::optional<SharedBytes> SharedBytes::map_fd(int fd, std::size_t size) {
  // mmap refuses a length of 0, so an empty file becomes an owned empty block and is_mapped()
  // stays false.
  if (size == 0) return from_vector({});
  void* addr = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (addr == MAP_FAILED) return std::nullopt;
  // The shared pointer remembers how to destroy a Mapping, so the unmapping still happens after
  // m_owner has dropped the type.
  auto m = std::make_shared<Mapping>();
  m->addr = addr;
  m->size = size;
  SharedBytes s;
  s.m_bytes = core::Bytes(static_cast<const uint8_t*>(addr), size);
  s.m_owner = std::move(m);
  s.m_mapped = true;
  return s;
}

core::CoreResult<EntryData> SharedBytes::slice(uint64_t offset, uint64_t length) const {
  // Unsigned addition wraps: offset 16 with length 2^64 - 8 sums to 8, which would pass the bounds
  // test below.
  if (offset + length < offset)
    return std::unexpected(
        core::CoreError::format("archive", fmt::format("entry slice overflow (offset={}, len={})", offset, length)));
  // A range may end exactly at the end. Of 100 bytes, offset 90 takes length 10, while length 11
  // fails and reports 10 bytes available.
  if (offset + length > m_bytes.size())
    return std::unexpected(
        core::CoreError::unexpected_eof(offset, length, offset < m_bytes.size() ? m_bytes.size() - offset : 0));
  EntryData d;
  d.owner = m_owner;
  d.bytes = m_bytes.subspan(offset, length);
  return d;
}

// ---------------------------------------------------------------------------

EntryIterator::EntryIterator(const Archive& archive) : m_archive(&archive) {}

std::optional<ArchiveEntryInfo> EntryIterator::next() {
  std::size_t slots = m_archive->iter_slots();
  while (m_slot < slots) {
    // The slot is stepped past before its item is looked at, so an empty slot is visited once and
    // the loop always moves on.
    auto item = m_archive->iter_item(m_slot++);
    if (item) return item;
  }
  return std::nullopt;
}

// The slots left are only an upper bound, since some may be empty; the lower bound is 0 unless the
// format says that every slot yields an item.
std::pair<std::size_t, std::optional<std::size_t>> EntryIterator::size_hint() const {
  std::size_t slots = m_archive->iter_slots();
  std::size_t left = m_slot < slots ? slots - m_slot : 0;
  if (m_archive->iter_exact()) return {left, left};
  return {0, left};
}

// Counts items, not slots, because it goes through next(). With 2 items left, advance_by(5)
// returns 3.
std::size_t EntryIterator::advance_by(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!next()) return n - i;
  return 0;
}

// n counts from 0, so nth(0) equals next(). When too few items are left, those skipped are still
// used up.
std::optional<ArchiveEntryInfo> EntryIterator::nth(std::size_t n) {
  if (advance_by(n) != 0) return std::nullopt;
  return next();
}

// ---------------------------------------------------------------------------

Archive::~Archive() = default;

// Both sides lose their extension, so among entries that differ only in extension the one in the
// lowest slot wins, whichever extension was asked for. Each call builds a key for every entry up
// to the hit.
std::optional<int32_t> Archive::find_number_ci(core::Bytes name) const {
  std::string key = archive::stem_key(name, m_name_encoding);
  auto it = iter();
  while (auto item = it.next())
    if (archive::stem_key(item->name, m_name_encoding) == key) return item->number;
  return std::nullopt;
}

std::optional<ArchiveEntry> Archive::get_by_name(core::Bytes name) const {
  auto n = find_number(name);
  if (!n) return std::nullopt;
  return get(*n);
}

std::optional<ArchiveEntry> Archive::get_by_name_ci(core::Bytes name) const {
  auto n = find_number_ci(name);
  if (!n) return std::nullopt;
  return get(*n);
}

// ---------------------------------------------------------------------------

namespace {

// In place over a byte range; see normalize_name.
template <typename Byte>
void normalize_range(Byte* name, std::size_t n, core::TextEncoding enc) {
  std::size_t i = 0;
  while (i < n && name[i] != 0) {
    const auto b = static_cast<uint8_t>(name[i]);
    // Length of the character at i; only single bytes are folded. The second byte of a double-byte
    // character can look like an ASCII letter: folding Shift-JIS 83 61 bytewise would give 83 41,
    // a different character.
    std::size_t len = 1;
    switch (enc) {
      case core::TextEncoding::Utf8:
        if (b >= 0x80) {
          // Takes in at most three continuation bytes. They are all 0x80 or above, so folding
          // could not touch them in any case.
          while (len < 4 && i + len < n && static_cast<uint8_t>(name[i + len]) >= 0x80 &&
                 static_cast<uint8_t>(name[i + len]) <= 0xBF)
            ++len;
        }
        break;
      case core::TextEncoding::Gbk:
      case core::TextEncoding::Cp949:
        if (b >= 0x81 && b <= 0xFE) len = 2;
        break;
      case core::TextEncoding::Cp1251: break;
      case core::TextEncoding::ShiftJis:
      default:
        // Bytes 0xA0 to 0xDF stay single here, which covers the half-width katakana.
        if ((b >= 0x80 && b <= 0x9F) || b >= 0xE0) len = 2;
        break;
    }
    if (len == 1) {
      if (b >= 'a' && b <= 'z')
        name[i] = static_cast<Byte>(b - 32);
      else if (b == '/')
        name[i] = static_cast<Byte>('\\');
      ++i;
    } else {
      // A double-byte character cut short by the end stays as it is.
      i += len;
    }
  }
}

}  // namespace

void normalize_name(std::vector<uint8_t>& name, core::TextEncoding enc) { normalize_range(name.data(), name.size(), enc); }

// Cuts at the NUL before copying, so nothing behind the terminator gets into the key.
void normalized_key_into(core::Bytes name, core::TextEncoding enc, std::string& out) {
  core::Bytes cut = core::cut_at_nul(name);
  out.assign(reinterpret_cast<const char*>(cut.data()), cut.size());
  normalize_range(out.data(), out.size(), enc);
}

void stem_key_into(core::Bytes name, core::TextEncoding enc, std::string& out) {
  core::Bytes cut = core::cut_at_nul(name);
  auto dot = std::find(cut.rbegin(), cut.rend(), uint8_t{'.'});
  // The reverse iterator's distance to rend() is the dot's index plus one: for "a.b" it is 2, so 1
  // byte, "a", is kept. A dot byte is never the second half of a double-byte character in these
  // encodings, so a plain byte search is enough.
  if (dot != cut.rend()) cut = cut.first(static_cast<std::size_t>(cut.rend() - dot) - 1);
  normalized_key_into(cut, enc, out);
}

std::string normalized_key(core::Bytes name, core::TextEncoding enc) {
  std::string out;
  normalized_key_into(name, enc, out);
  return out;
}

std::string stem_key(core::Bytes name, core::TextEncoding enc) {
  std::string out;
  stem_key_into(name, enc, out);
  return out;
}

core::CoreResult<SharedBytes> open_mapped(const std::string& path, bool map) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(core::CoreError::io(fmt::format("{}: {}", path, std::strerror(errno))));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(core::CoreError::format("archive", fmt::format("'{}' is not a regular file", path)));
  if (st.st_size == 0) return SharedBytes::from_vector({});
  // The name may be swapped for a named pipe after the look above: the open
  // does not wait and checks the type again.
  auto file = core::file::ReadFile::open(path);
  if (!file) return std::unexpected(core::CoreError::io(fmt::format("{}: {}", path, file.error().text)));
  if (map && file->size() > 0) {
    // The map outlives the descriptor it was made from. A failed mapping is no error; control
    // falls through to the full read.
    if (auto mapped = SharedBytes::map_fd(file->fd(), static_cast<std::size_t>(file->size()))) return *mapped;
  }
  // Unmapped, the archive is read whole: no more than the file held when it
  // was opened.
  auto data = file->read_rest(file->size());
  if (!data) return std::unexpected(core::CoreError::io(fmt::format("{}: {}", path, data.error().text)));
  return SharedBytes::from_vector(std::move(*data));
}

}  // namespace archive
