// The CommonSystemData library: the script's small persistent key-value
// store, written whole to one file in the save folder after every change.
//
// The file is player data: it is loaded before the first setter even when
// the script never asked for it (so an early setter cannot replace it with
// only this run's keys), a file that did not load is copied to "<name>.bak"
// before the first write over it, and a failed write leaves the store dirty
// so that the next setter writes everything again. A failed write never
// replaces the file on disk, and a key or text the file cannot hold (one
// with a zero byte, or one that would make the file too long to load again)
// is refused by its setter. The table counts in the run's budget of native
// tables; a setter whose entry would pass it is refused too.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/game_context.h"
#include "core/table_budget.h"
#include "core/vexlon_string.h"
#include "core/zlib.h"
#include "vm/native_call.h"

namespace libs::core_lib {

using CsdValue = std::variant<bool, int32_t, float, core::VexlonString>;
// Keys by their game-encoded bytes, in ascending unsigned byte order: the
// order the file is written in.
using CsdTable = std::map<std::string, CsdValue, std::less<>>;

namespace csd {

// The body may unpack to at most this many bytes (64 MiB).
inline constexpr uint32_t kMaxBody = 0x4000000;
inline constexpr std::string_view kDefaultFile = "CommonSystemData.sav";

// The table of a file, or nothing when any part of it is wrong or its body
// is longer than `max_body`.
std::optional<CsdTable> parse(std::span<const uint8_t> file, uint32_t max_body = kMaxBody);
// The file of the table; none when the compression failed or the body would
// be longer than `max_body`, which no reader would load.
std::optional<std::vector<uint8_t>> write(const CsdTable& table, core::zlib::Compressor compress = core::zlib::compress,
                                          uint32_t max_body = kMaxBody);
// The longest file of a body of at most `max_body` bytes: its header and the
// body compressed, which is a little longer than the body when the body does
// not compress. A load reads files up to this size, so every file written
// loads again.
uint64_t max_file_bytes(uint32_t max_body = kMaxBody);
// The bytes the body spends on an entry, and on the whole table.
uint64_t entry_body_bytes(std::string_view key, const CsdValue& value);
uint64_t body_bytes(const CsdTable& table);
// Whether the file can hold the key or text: each ends at its zero byte there.
bool storable(std::string_view bytes);
// What an entry of the table keeps: its key, a text value's bytes and the
// tree node with the buffers' headers.
uint64_t entry_bytes(std::string_view key, const CsdValue& value);
uint64_t table_bytes(const CsdTable& table);

}  // namespace csd

struct CommonSystemDataState {
  std::mutex mutex;
  CsdTable table;
  std::optional<core::VexlonString> full_path;
  bool loaded = false;       // a load ran (by the script or before a first use)
  bool load_failed = false;  // the file is there but did not load
  bool backed_up = false;    // ... and has been kept as ".bak"
  bool dirty = false;        // the file is behind the table (a failed write)
  // The file is written with this compressor.
  core::zlib::Compressor compress = core::zlib::compress;
  // The longest body the file is read and written with; tests lower it.
  uint32_t max_body = csd::kMaxBody;
  // A setter was refused for a body past max_body; warned once until a
  // setter is stored again.
  bool body_limit_told = false;
  // Holds csd::table_bytes of the table. A table loaded from the file is
  // held to the file's limits and counts as it is.
  core::TableBudget::Lease lease;

  // The host path of the file under the save folder, or nothing. Missing
  // folders on the way are made, and listed in `made` when it is given.
  std::optional<std::string> path(const core::GameContext& game, std::vector<std::string>* made = nullptr) const;
  // Loads the file into the table; false (table unchanged) when it did not.
  bool load(const core::GameContext& game);
  // Loads once before the first use when the script has not.
  void ensure_loaded(const core::GameContext& game);
  bool save(const core::GameContext& game);
};

// A setter whose entry would make the body of the file longer than
// `max_body` is refused before the table or the file changes: the file that
// setter would write could not be loaded again.
vm::HllLibrary register_common_system_data_library(const std::shared_ptr<core::TableBudget>& budget,
                                                   uint32_t max_body = csd::kMaxBody);

}  // namespace libs::core_lib
