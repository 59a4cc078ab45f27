#include "core/game_context.h"
// The message-skip table: one read flag per message of the script image, kept
#include "core/game_context.h"
// in a small file in the save folder so that text already read can be skipped
#include "core/game_context.h"
// in later runs.
#include "core/game_context.h"
#pragma once
#include "core/game_context.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "core/game_context.h"

#include "core/game_context.h"
namespace hll {
#include "core/game_context.h"

#include "core/game_context.h"
struct MsgSkipState {
#include "core/game_context.h"
  using Clock = std::chrono::steady_clock;
#include "core/game_context.h"

#include "core/game_context.h"
  std::optional<std::string> path;
#include "core/game_context.h"
  std::optional<std::vector<uint8_t>> bits;
#include "core/game_context.h"
  std::optional<Clock::time_point> last_save;
#include "core/game_context.h"
  uint64_t count = 0;
#include "core/game_context.h"
  int32_t state = 0;
#include "core/game_context.h"
  bool enable = false;
#include "core/game_context.h"
  bool allow_unread = false;
#include "core/game_context.h"
  bool dirty = false;
#include "core/game_context.h"

#include "core/game_context.h"
  // Opens the table for `message_count` messages from the game-encoded script
#include "core/game_context.h"
  // path, mapped under the save folder. The first opener of a run wins; the
#include "core/game_context.h"
  // answer is always true.
#include "core/game_context.h"
  bool open(uint64_t message_count, std::span<const uint8_t> script_path, const core::GameContext& game);
#include "core/game_context.h"
  // The same with the host path already mapped (none: a table without a file).
#include "core/game_context.h"
  bool open_at(uint64_t message_count, std::optional<std::string> host_path);
#include "core/game_context.h"

#include "core/game_context.h"
  bool is_read(int64_t n) const;
#include "core/game_context.h"
  // The flag as it was, and marks the message read; the answer also needs a
#include "core/game_context.h"
  // non-zero `state`.
#include "core/game_context.h"
  bool query(int64_t n);
#include "core/game_context.h"
  // The flag query() would give, without marking anything.
#include "core/game_context.h"
  bool get_flag(int64_t n) const;
#include "core/game_context.h"
  // Marks the message read and writes the table when it changed and was never
#include "core/game_context.h"
  // written, or more than 4 whole seconds have passed since the last write.
#include "core/game_context.h"
  void set_flag(int64_t n, Clock::time_point now);
#include "core/game_context.h"
  // Writes the table. A failed write keeps `dirty`, so the next save retries.
#include "core/game_context.h"
  void save(Clock::time_point now);
#include "core/game_context.h"
};
#include "core/game_context.h"

#include "core/game_context.h"
namespace msg_skip {
#include "core/game_context.h"

#include "core/game_context.h"
// The bits of a table file for `count` messages: the current form (a 32-bit
#include "core/game_context.h"
// count and its bit bytes) or the old one (one byte per message). A file of
#include "core/game_context.h"
// neither form leaves every message unread. `file_size` is the whole file's
#include "core/game_context.h"
// length; `prefix` holds at least its first prefix_needed(count) bytes.
#include "core/game_context.h"
std::vector<uint8_t> read_table(std::span<const uint8_t> prefix, uint64_t file_size, uint64_t count);
#include "core/game_context.h"
uint64_t prefix_needed(uint64_t count);
#include "core/game_context.h"
// The current form of the table.
#include "core/game_context.h"
std::vector<uint8_t> write_table(uint64_t count, std::span<const uint8_t> bits);
#include "core/game_context.h"

#include "core/game_context.h"
}  // namespace msg_skip
#include "core/game_context.h"
}  // namespace hll
