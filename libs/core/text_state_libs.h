// The private states of the text libraries that keep something for one game
// run: OutputLog's log names, ReplaceText's table and the message log of
// MsgLogManager and MsgLogViewer. Each is created with its library record,
// behind a lock of its own, and is gone with the registry. What each keeps
// for the script (the log names, the replacements, the log's texts) counts
// in the run's budget of native tables, held by the state's lease.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/encoding.h"
#include "core/table_budget.h"
#include "core/vexlon_string.h"
#include "vm/native_call.h"

namespace libs::core_lib {

struct OutputLogState {
  std::mutex mutex;
  std::vector<core::VexlonString> names;  // a handle is an index, never reused
  // Holds the names' storage and their texts.
  core::TableBudget::Lease lease;
};

// Lookups by string_view without building a key string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct ReplaceTextState {
  std::mutex mutex;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> replacements;
  // The lengths of the keys present, longest first: a scan tries only these,
  // so one long key does not make every position try every shorter length.
  // Each length keeps the (first byte, last byte) pairs of its keys, so a
  // position is hashed only when both ends could match: a 4 KB key costs
  // two byte reads where it cannot match, not a 4 KB hash.
  struct KeyLength {
    std::size_t length = 0;
    std::unique_ptr<std::bitset<65536>> ends = std::make_unique<std::bitset<65536>>();
  };
  std::vector<KeyLength> key_lengths;
  // Holds the keys, the replacements and the key lengths' tables.
  core::TableBudget::Lease lease;

  void add(std::string key, std::string replacement);
  // Every match replaced, longest key first at each position, stepping over
  // whole characters of `enc` where nothing matches; a result that would pass
  // the string limit is given up, as a string too long, before the piece that
  // passes it is added.
  vm::VmResult<std::string> replace(std::string_view text, core::TextEncoding enc) const;
};

struct MsgLogEntry {
  bool is_text = false;
  int32_t code = 0;
  int32_t value = 0;
  core::VexlonString text;
};

struct MsgLogState {
  // The log keeps at most this many entries; a full log drops to its newest
  // kTrimTo before the next entry, so trimming happens once per 1024 adds.
  static constexpr std::size_t kMaxEntries = 2048;
  static constexpr std::size_t kTrimTo = 1024;
  // Controls among the integer entries: end of a line, end of a line and an empty one.
  static constexpr int32_t kLineEnd = 1101;
  static constexpr int32_t kParagraphEnd = 1102;

  std::mutex mutex;
  std::vector<MsgLogEntry> entries;
  std::vector<core::VexlonString> lines;
  // Holds the texts of the entries (the entry list itself is bounded):
  // entry_bytes of each.
  core::TableBudget::Lease lease;
  // What a text entry holds beside its text's bytes: the text's record of 24
  // bytes before them with the allocator's header, and the entry's slot in
  // the list (in a Release build, 2,000 texts of 40 bytes made by a script
  // grow the process by about 170 bytes each, pages and the list's doubling
  // with them; counted 96).
  static constexpr uint64_t kTextRecordBytes = 56;
  static uint64_t entry_bytes(const MsgLogEntry& e) { return e.is_text ? e.text.size() + kTextRecordBytes : 0; }

  void add(MsgLogEntry entry);
  // Rebuilds the lines from the entries. A line that would pass the string
  // limit is refused, as a string too long, before anything is changed.
  vm::VmResult<void> convert_to_lines();
};

vm::HllLibrary register_output_log_library(const std::shared_ptr<core::TableBudget>& budget);
vm::HllLibrary register_replace_text_library(const std::shared_ptr<core::TableBudget>& budget);
// MsgLogManager and MsgLogViewer share one log.
std::vector<vm::HllLibrary> register_msg_log_libraries(const std::shared_ptr<core::TableBudget>& budget);

}  // namespace libs::core_lib
