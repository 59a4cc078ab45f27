// Member archives: container checks, the member list and member reads.
#include "formats/data/member_archive.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/try.h"
#include "core/zlib.h"

namespace data::member_archive {

using core::Buffer;
using core::CoreError;

namespace {

// After a list of L bytes at 32 come the data block's magic and its length, 4 bytes each. With L =
// 100 they are at 132 and 136, and the data starts at 140.
constexpr std::size_t kListMagicAt = 24, kListLengthAt = 28, kListAt = 32;

struct Layout {
  uint64_t list_length = 0;
  uint64_t data_at = 0;  // 40 + L
};

CoreError damaged(std::string message) { return CoreError::format("member archive", std::move(message)); }

bool magic_at(Bytes b, uint64_t at, const char* magic) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, magic, 4) == 0;
}

// Checks the container from front to back, since each position depends on the list length read
// before it. The members themselves are not looked at.
CoreResult<Layout> layout(Bytes b) {
  if (b.size() < kHeaderSize) return std::unexpected(CoreError::unexpected_eof(0, kHeaderSize, b.size()));
  if (!magic_at(b, 0, "R8HF")) return std::unexpected(CoreError::invalid_magic("R8HF", {b.begin(), b.begin() + 4}));
  if (!magic_at(b, kListMagicAt, "MDLF")) return std::unexpected(damaged("no member list magic"));
  Layout l;
  l.list_length = core::u32_at(b, kListLengthAt);
  l.data_at = l.list_length + kHeaderSize;
  // Passing this check puts the 8 bytes before data_at inside the file, so the data block's magic
  // and length can be read below.
  if (l.data_at > b.size()) return std::unexpected(damaged(fmt::format("member list of {} bytes beyond the file", l.list_length)));
  if (!magic_at(b, kListAt + l.list_length, "MDCD")) return std::unexpected(damaged("no data block magic"));
  const uint64_t data_length = core::u32_at(b, kListAt + l.list_length + 4);
  if (l.data_at + data_length > b.size())
    return std::unexpected(damaged(fmt::format("data block of {} bytes beyond the file", data_length)));
  return l;
}

}  // namespace

bool matches(Bytes b) { return magic_at(b, 0, "R8HF"); }

CoreResult<std::vector<MemberEntry>> list_members(Bytes file) {
  const Layout l = TRY(layout(file));
  const auto list = TRY(core::zlib::inflate_to_end(file.subspan(kListAt, l.list_length), 2 * l.list_length));
  Buffer buf(list);
  std::vector<MemberEntry> out;
  // Fewer than 4 bytes left over cannot hold a name length and simply end the list.
  while (buf.remaining() >= 4) {
    const int32_t n = *buf.read_i32();
    // An entry with a bad name length or a cut-off end stops the walk without an error, and the
    // members found so far are returned. The 8 covers the two words after the name, so the
    // unchecked reads below have their bytes.
    if (n < 0 || n > kMaxNameLength || buf.remaining() < static_cast<std::size_t>(n) + 8) break;
    const Bytes name = core::cut_at_nul(*buf.read_bytes(static_cast<std::size_t>(n)));
    // A braced list is evaluated from left to right, so the two words are read in their stored
    // order; a call with parentheses would not guarantee that.
    MemberEntry e{{name.begin(), name.end()}, *buf.read_u32(), *buf.read_u32()};
    out.push_back(std::move(e));
  }
  return out;
}

// Inflates and walks the member list anew on each call, so a caller that reads many members pays
// for it every time. Of members with equal names the first one is read.
CoreResult<std::vector<uint8_t>> read_member(Bytes file, Bytes name) {
  const auto members = TRY(list_members(file));
  name = core::cut_at_nul(name);
  auto it = std::find_if(members.begin(), members.end(), [&](const MemberEntry& e) {
    return e.name.size() == name.size() && std::equal(e.name.begin(), e.name.end(), name.begin());
  });
  if (it == members.end()) return std::unexpected(damaged("no such member"));
  // list_members has already run the layout checks, so this length can be read again and the sum
  // lies within the file.
  const uint64_t data_at = uint64_t(core::u32_at(file, kListLengthAt)) + kHeaderSize;
  // Member offsets count from the start of the data, not of the file. The sum is 64-bit, so large
  // 32-bit offsets and sizes cannot wrap past the check.
  if (data_at + it->offset + it->size > file.size())
    return std::unexpected(damaged(fmt::format("member at {} of {} bytes beyond the file", it->offset, it->size)));
  return core::zlib::inflate_to_end(file.subspan(data_at + it->offset, it->size), 2 * std::size_t(it->size));
}

}  // namespace data::member_archive
