// The JSON form of global and group saves, read but never written, and the
// reader of a global save file that tells the binary form inside a GD
// container from the JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "save/error.h"
#include "save/global_format.h"
#include "save/save_value.h"

namespace save {

struct JsonGlobalEntry {
  // The global's number in the image's table of globals.
  int32_t index = 0;
  SaveValue value;
  bool operator==(const JsonGlobalEntry&) const = default;
};

struct JsonGlobalSave {
  std::string key;
  // Absent for a save of all globals.
  std::optional<std::string> group;
  std::vector<JsonGlobalEntry> globals;
  bool operator==(const JsonGlobalSave&) const = default;
};

using GlobalSaveFile = std::variant<BinaryGlobalSave, JsonGlobalSave>;

// InvalidSaveFile for anything the rules refuse, and for a text whose
// document and values would pass the budget (the saves' own limit without
// one).
SaveResult<JsonGlobalSave> read_json_global_save(std::span<const uint8_t> text, SaveBudget& budget);
SaveResult<JsonGlobalSave> read_json_global_save(std::span<const uint8_t> text);

// A GD container holding a binary save; bytes that are no container at all
// are read as the JSON form. A damaged container or binary save gives its own
// error without a JSON attempt. The payload, or the text, and what is read
// from it count in the budget: a file that would pass it is InvalidSaveFile.
SaveResult<GlobalSaveFile> read_global_save_file(std::span<const uint8_t> file, SaveBudget& budget);
SaveResult<GlobalSaveFile> read_global_save_file(std::span<const uint8_t> file);

}  // namespace save
