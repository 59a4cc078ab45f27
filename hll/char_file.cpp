// Reading and querying character files.
#include "hll/char_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/file.h"
#include "core/format_constants.h"
#include "core/hostpath.h"
#include "core/mt19937.h"

namespace hll {

namespace {

// A character file holds one character's records, a few kilobytes in the
// games; the limit stands far above that and keeps a huge or sparse file in
// the game folder from being read into memory.
constexpr uint64_t kMaxChrFileBytes = uint64_t{64} << 20;

// Holds only for unscrambled bytes, since the tag lies in the scrambled part. Reading up to byte 7
// needs no size check because keep admits no file under 12 bytes.
bool is_enemy(const std::vector<uint8_t>& f) { return std::memcmp(f.data() + 4, "Enmy", 4) == 0; }

// Reads a little-endian word byte by byte, whatever the host's order or alignment: 01 02 00 00
// gives 513. The position is 64-bit, so a 32-bit file offset plus a small distance cannot wrap
// past the size check.
std::optional<uint32_t> word(const std::vector<uint8_t>& f, uint64_t at) {
  if (at + 4 > f.size()) return std::nullopt;
  const auto i = static_cast<std::size_t>(at);
  return static_cast<uint32_t>(f[i]) | (static_cast<uint32_t>(f[i + 1]) << 8) |
         (static_cast<uint32_t>(f[i + 2]) << 16) | (static_cast<uint32_t>(f[i + 3]) << 24);
}

std::vector<uint8_t> to_zero(const std::vector<uint8_t>& f, std::size_t from) {
  const auto begin = f.begin() + static_cast<std::ptrdiff_t>(from);
  return {begin, std::find(begin, f.end(), uint8_t{0})};
}

}  // namespace

namespace char_file {

// XOR with the same keystream undoes itself, so a second call on a buffer would scramble it again;
// keep runs it once, before storing.
void unscramble(std::span<uint8_t> file) {
  if (file.size() > 4) core::mt19937::xor_keystream(file.subspan(4), core::format_constants::kChrKeystreamSeed);
}

// The two layouts differ: index 21 is slot 25 for a character but slot 17 for an enemy. Indices 19
// and 20 have no slot in either.
std::optional<uint32_t> status_slot(bool enemy, uint32_t i) {
  if (i > 25) return std::nullopt;
  if (!enemy) {
    if (i <= 14) return i + 6;
    switch (i) {
      case 15: return 23;
      case 16: return 24;
      case 17: return 21;
      case 18: return 22;
      case 19:
      case 20: return std::nullopt;
      default: return i + 4;
    }
  }
  if (i <= 11) return i + 5;
  if (i >= 21) return i - 4;
  return std::nullopt;
}

}  // namespace char_file

void ChrCache::init(std::string folder_name, std::filesystem::path game_root) {
  dir = std::move(folder_name);
  root = std::move(game_root);
  // Entries are keyed by number alone, so those of the previous folder must go. Pointers handed
  // out by get or keep are invalid after this.
  m_files.clear();
}

const std::vector<uint8_t>* ChrCache::get(int32_t number) {
  if (auto it = m_files.find(number); it != m_files.end()) return &it->second;
  const std::string joined = (root / (dir + "/" + std::to_string(number) + ".chr")).string();
  const std::string path = core::hostpath::find_existing_ci(joined).value_or(joined);
  auto bytes = core::file::read_all(path, kMaxChrFileBytes);
  // The failure is not remembered, so the next call for this number tries the disk again.
  if (!bytes) return nullptr;
  return keep(number, std::move(*bytes));
}

const std::vector<uint8_t>* ChrCache::keep(int32_t number, std::vector<uint8_t> bytes) {
  // The 12-byte minimum guarantees the word at byte 8, which is why the queries dereference
  // word(*f, 8) without a test.
  if (bytes.size() <= 11 || std::memcmp(bytes.data(), "CHR\0", 4) != 0) return nullptr;
  char_file::unscramble(bytes);
  return &(m_files[number] = std::move(bytes));
}

uint32_t ChrCache::id(int32_t number) {
  const auto* f = get(number);
  if (!f) return 0;
  const uint32_t h = *word(*f, 8);
  return word(*f, h).value_or(0);
}

std::optional<std::vector<uint8_t>> ChrCache::name(int32_t number) {
  const auto* f = get(number);
  if (!f) return std::nullopt;
  // The name follows the last status slot: slot 21 ends at byte 88 for an enemy, slot 29 at byte
  // 120 for a character, both counted from the offset stored at byte 8.
  const uint64_t start = static_cast<uint64_t>(*word(*f, 8)) + (is_enemy(*f) ? 88 : 120);
  if (start >= f->size()) return std::nullopt;
  return to_zero(*f, static_cast<std::size_t>(start));
}

// A result of 0 can be a stored value, an unreadable file, an index without a slot or a slot past
// the end; callers cannot tell these apart.
uint32_t ChrCache::status(int32_t number, uint32_t index) {
  const auto* f = get(number);
  if (!f) return 0;
  const auto slot = char_file::status_slot(is_enemy(*f), index);
  if (!slot) return 0;
  return word(*f, static_cast<uint64_t>(*word(*f, 8)) + 4ull * *slot).value_or(0);
}

std::optional<std::vector<uint8_t>> ChrCache::sentence(int32_t number, uint32_t index) {
  const auto* f = get(number);
  // Index 47 reads bytes 240 to 243 and so needs 244 bytes. This check lets the next line
  // dereference its word untested.
  if (!f || is_enemy(*f) || index > 47 || f->size() < 4ull * index + 56) return std::nullopt;
  const uint32_t offset = *word(*f, 52 + 4ull * index);
  if (offset == 0 || offset >= f->size()) return std::nullopt;
  return to_zero(*f, offset);
}

std::optional<uint32_t> ChrCache::entry_kind(int32_t number, int32_t kind) {
  const auto* f = get(number);
  if (!f) return std::nullopt;
  if (!is_enemy(*f)) {
    // Maps a kind to an entry number: a character's kind 3 is entry 0, and kinds 0 to 2 are
    // entries 1 to 3.
    static constexpr uint32_t kChar[] = {1, 2, 3, 0};
    if (kind >= 0 && kind <= 3) return kChar[kind];
    return std::nullopt;
  }
  if (kind >= 0 && kind <= 2) return static_cast<uint32_t>(kind);
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ChrCache::entry_data(int32_t code) {
  // Code 42 has low bits 2, so it means entry 1 of file 42 >> 3 = 5.
  const int32_t low = code & 7;
  if (code <= 0 || low < 1 || low > 5) return std::nullopt;
  const auto entry = static_cast<uint32_t>(low - 1);
  const auto* f = get(code >> 3);
  if (!f) return std::nullopt;
  const bool enemy = is_enemy(*f);
  uint64_t offset_at, length_at;
  if (entry < 4) {
    offset_at = 12 + 4ull * entry;
    length_at = (enemy ? 24 : 28) + 4ull * entry;
  } else {
    offset_at = enemy ? 36 : 44;
    length_at = enemy ? 40 : 48;
  }
  const auto offset = word(*f, offset_at);
  const auto length = word(*f, length_at);
  if (!offset || !length || *length == 0) return std::nullopt;
  // The sum is taken in 64 bits: in 32 bits, offset 0xFFFFFFFF with length 2 would wrap to 1 and
  // pass.
  if (static_cast<uint64_t>(*offset) + *length > f->size()) return std::nullopt;
  return std::vector<uint8_t>(f->begin() + *offset, f->begin() + *offset + *length);
}

}  // namespace hll
