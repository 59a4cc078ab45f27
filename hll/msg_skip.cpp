// Reading, querying and writing the message-skip table.
#include "hll/msg_skip.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/log.h"

namespace hll {

namespace {

// Rounds up without adding to n first, so a count near the 64-bit limit cannot wrap: 16 gives 2,
// 17 gives 3.
uint64_t byte_count(uint64_t n) { return n / 8 + (n % 8 != 0 ? 1 : 0); }

// Bits run from the high end of each byte: message 10 is byte 1, mask 0x20. The caller must have
// checked n against the count.
bool bit(const std::vector<uint8_t>& bits, uint64_t n) {
  return (bits[static_cast<std::size_t>(n / 8)] & (0x80u >> (n % 8))) != 0;
}

// Sets the bit; true when it was clear.
bool set_bit(std::vector<uint8_t>& bits, uint64_t n) {
  uint8_t& b = bits[static_cast<std::size_t>(n / 8)];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (n % 8));
  const bool was_clear = (b & mask) == 0;
  b |= mask;
  return was_clear;
}

uint32_t le32(std::span<const uint8_t> b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

namespace msg_skip {

// Covers whichever form needs more bytes: for 100 messages the old form takes 100 and the current
// one 4 + 13 = 17, so 100; for 3 messages it is 5 against 3.
uint64_t prefix_needed(uint64_t count) { return std::max<uint64_t>(count, 4 + byte_count(count)); }

std::vector<uint8_t> read_table(std::span<const uint8_t> prefix, uint64_t file_size, uint64_t count) {
  std::vector<uint8_t> bits(static_cast<std::size_t>(byte_count(count)), 0);
  // The current form, when its count word matches the length, wins over the
  // old form even when the length equals the message count as well.
  if (file_size > 3 && prefix.size() >= 4) {
    const auto word = static_cast<int32_t>(le32(prefix));
    const uint64_t c = word < 1 ? 0 : static_cast<uint64_t>(word);
    // The length must fit the file's own count, not the caller's: a count word of 20 needs exactly
    // 7 bytes.
    if (file_size == 4 + byte_count(c)) {
      // Only bytes that both counts cover are copied, so a table saved for 20 messages fills 3
      // bytes when 100 are asked for, and the remaining bytes stay unread.
      const uint64_t n = std::min<uint64_t>(byte_count(std::min(count, c)), prefix.size() - 4);
      std::copy_n(prefix.begin() + 4, static_cast<std::size_t>(n), bits.begin());
      return bits;
    }
  }
  if (file_size == count && prefix.size() >= count) {
    for (uint64_t i = 0; i < count; ++i)
      if (prefix[static_cast<std::size_t>(i)] != 0) set_bit(bits, i);
  }
  return bits;
}

// These tests mirror those in read_table and must change with them: open_at uses this answer to
// tell an unrecognised file from one that merely has no message read.
bool known_form(std::span<const uint8_t> prefix, uint64_t file_size, uint64_t count) {
  if (file_size > 3 && prefix.size() >= 4) {
    const auto word = static_cast<int32_t>(le32(prefix));
    if (file_size == 4 + byte_count(word < 1 ? 0 : static_cast<uint64_t>(word))) return true;
  }
  return file_size == count;
}

std::vector<uint8_t> write_table(uint64_t count, std::span<const uint8_t> bits) {
  const auto c = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
  std::vector<uint8_t> out(4 + bits.size());
  // The count goes out low byte first, as le32 reads it back: 300 becomes 2C 01 00 00.
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(c >> (8 * k));
  std::copy(bits.begin(), bits.end(), out.begin() + 4);
  return out;
}

}  // namespace msg_skip

bool MsgSkipState::open(uint64_t message_count, std::span<const uint8_t> script_path, const core::GameContext& game) {
  if (bits) return true;
  static constexpr std::string_view kPrefix = "SaveData\\";
  // The path is resolved against the save folder already, so a leading folder name is dropped. The
  // match is exact, byte for byte.
  if (script_path.size() > 8 &&
      std::memcmp(script_path.data(), kPrefix.data(), std::min(script_path.size(), kPrefix.size())) == 0)
    script_path = script_path.subspan(std::min(script_path.size(), kPrefix.size()));
  // The table lives under the save folder only: without registered folders,
  // or for a path that would leave the save folder, it has no file.
  std::optional<std::string> host;
  if (game.roots())
    host = core::hostpath::resolve_for_write(game.roots(),
                                             core::hostpath::game_path_to_string(script_path, game.encoding()));
  return open_at(message_count, std::move(host));
}

bool MsgSkipState::open_at(uint64_t message_count, std::optional<std::string> host_path) {
  if (bits) return true;
  count = message_count;
  // What was learnt about the previous file (read or not, kept or not) says
  // nothing about this one: a damaged file opened after Close is kept too.
  load_failed = false;
  backed_up = false;
  std::vector<uint8_t> table(static_cast<std::size_t>(byte_count(count)), 0);
  if (host_path) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(*host_path, ec);
    if (!ec) {
      // No more than the forms can need is read, however long the file is; a shorter read than
      // this counts as a failed load.
      const uint64_t want = std::min(size, msg_skip::prefix_needed(count));
      auto prefix = core::file::read_prefix(*host_path, want);
      if (prefix && prefix->size() == want) {
        table = msg_skip::read_table(*prefix, size, count);
        load_failed = !msg_skip::known_form(*prefix, size, count);
      } else {
        load_failed = true;
      }
      if (load_failed)
        core::logging::warn("MsgSkip: {} could not be read; it is kept as {}.bak before the table is written",
                            *host_path, *host_path);
    } else if (std::filesystem::exists(*host_path, ec) || ec) {
      // Something is there but its size could not be had, or even its presence could not be
      // determined. A file that is plainly absent is no failure, and the first save creates it
      // without a backup.
      load_failed = true;
    }
  }
  path = std::move(host_path);
  // Holding bits is what marks the table as open, with or without a file.
  bits = std::move(table);
  return true;
}

bool MsgSkipState::is_read(int64_t n) const {
  if (!bits || n < 0 || static_cast<uint64_t>(n) >= count) return false;
  return bit(*bits, static_cast<uint64_t>(n));
}

bool MsgSkipState::get_flag(int64_t n) const {
  if (n < 0 || static_cast<uint64_t>(n) >= count) return false;
  // With allow_unread set, any message in range counts as read, but only while a table is open.
  if (allow_unread || !bits) return bits.has_value() && allow_unread;
  return bit(*bits, static_cast<uint64_t>(n));
}

bool MsgSkipState::query(int64_t n) {
  if (n < 0) return false;
  // The flag is taken before the bit is set, so a message's first query normally answers false and
  // the next one true. Marking happens even when state is 0, and the write is left to set_flag or
  // save.
  const bool flag = get_flag(n);
  if (static_cast<uint64_t>(n) < count && bits && set_bit(*bits, static_cast<uint64_t>(n))) dirty = true;
  return flag && state != 0;
}

void MsgSkipState::set_flag(int64_t n, Clock::time_point now) {
  if (n >= 0 && static_cast<uint64_t>(n) < count && bits && set_bit(*bits, static_cast<uint64_t>(n))) dirty = true;
  // The change may also come from an earlier query, so a call whose own message was already
  // marked, or is out of range, can still write the table.
  if (!dirty) return;
  // Whole seconds are compared: 4.9 seconds truncates to 4 and waits, 5 seconds writes.
  if (!last_save || std::chrono::duration_cast<std::chrono::seconds>(now - *last_save).count() > 4) save(now);
}

void MsgSkipState::save(Clock::time_point now) {
  if (!path || !bits) return;
  // The copy is made once per opened file; later saves must not replace it with the table written
  // here. When copying fails, last_save still moves on, so set_flag spaces out its retries.
  if (load_failed && !backed_up) {
    if (!core::file::copy_atomic(*path, *path + ".bak")) {
      // Without the copy the old table stays as it is; the flags wait.
      last_save = now;
      return;
    }
    backed_up = true;
  }
  const std::vector<uint8_t> file = msg_skip::write_table(count, *bits);
  last_save = now;
  // The time was stamped before the write, so a failed write is also retried by set_flag only
  // after the usual wait.
  if (core::file::write_atomic(*path, file)) dirty = false;
}

}  // namespace hll
