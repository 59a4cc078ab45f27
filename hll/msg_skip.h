// The message-skip table: one read flag per message of the script image, kept
// in a small file in the save folder so that text already read can be skipped
// in later runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hll {

struct MsgSkipState {
  using Clock = std::chrono::steady_clock;

  std::optional<std::string> path;
  std::optional<std::vector<uint8_t>> bits;
  std::optional<Clock::time_point> last_save;
  uint64_t count = 0;
  int32_t state = 0;
  bool enable = false;
  bool allow_unread = false;
  bool dirty = false;
  // The file was there but did not read as either form (or not at all): it
  // is copied to "<path>.bak" before the first write replaces it.
  bool load_failed = false;
  bool backed_up = false;

  // Opens the table for `message_count` messages from the game-encoded script
  // path, mapped under the save folder. The first opener of a run wins; the
  // answer is always true.
  bool open(uint64_t message_count, std::span<const uint8_t> script_path);
  // The same with the host path already mapped (none: a table without a file).
  bool open_at(uint64_t message_count, std::optional<std::string> host_path);

  bool is_read(int64_t n) const;
  // The flag as it was, and marks the message read; the answer also needs a
  // non-zero `state`.
  bool query(int64_t n);
  // The flag query() would give, without marking anything.
  bool get_flag(int64_t n) const;
  // Marks the message read and writes the table when it changed and was never
  // written, or more than 4 whole seconds have passed since the last write.
  void set_flag(int64_t n, Clock::time_point now);
  // Writes the table. A failed write keeps `dirty`, so the next save retries.
  void save(Clock::time_point now);
};

namespace msg_skip {

// The bits of a table file for `count` messages: the current form (a 32-bit
// count and its bit bytes) or the old one (one byte per message). A file of
// neither form leaves every message unread. `file_size` is the whole file's
// length; `prefix` holds at least its first prefix_needed(count) bytes.
std::vector<uint8_t> read_table(std::span<const uint8_t> prefix, uint64_t file_size, uint64_t count);
uint64_t prefix_needed(uint64_t count);
// True when the file is of the current or the old form.
bool known_form(std::span<const uint8_t> prefix, uint64_t file_size, uint64_t count);
// The current form of the table.
std::vector<uint8_t> write_table(uint64_t count, std::span<const uint8_t> bits);

}  // namespace msg_skip
}  // namespace hll
