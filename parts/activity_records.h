// Activities (GUI-editor screens known by name) and construction-process
// records as the engine keeps them: plain values, copied and compared field
// by field. Their JSON form is in parts/json_records.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/compiler.h"
#include "core/vexlon_string.h"
#include "parts/table_lease.h"

namespace parts {

// The six link slots of a part entry: alpha clipper, on-cursor show link,
// scroll X, scroll Y and scroll alpha links, check-box show link.
inline constexpr std::size_t kActivityLinkSlots = 6;

struct ActivityPartEntry {
  core::VexlonString name;
  int32_t number = 0;
  std::vector<core::VexlonString> children;
  std::array<std::optional<core::VexlonString>, kActivityLinkSlots> links;
  bool operator==(const ActivityPartEntry&) const = default;
};

struct ActivityIntent {
  core::VexlonString name;
  std::vector<core::VexlonString> destinations;
  int32_t intent_type = 0;
  bool operator==(const ActivityIntent&) const = default;
};

struct ActivityFunctionPair {
  core::VexlonString map_id;
  core::VexlonString function;
  bool operator==(const ActivityFunctionPair&) const = default;
};

struct ActivityFunctionState {
  int32_t state = 0;
  std::vector<ActivityFunctionPair> pairs;
  bool operator==(const ActivityFunctionState&) const = default;
};

struct ActivityFunctions {
  core::VexlonString name;
  std::vector<ActivityFunctionState> states;
  bool operator==(const ActivityFunctions&) const = default;
};

struct Activity {
  std::vector<ActivityPartEntry> parts;
  std::vector<core::VexlonString> close_parts;
  std::vector<ActivityIntent> intents;
  std::vector<ActivityFunctions> functions;
  std::vector<int32_t> end_keys;
  int32_t ex_id = 0;
  core::VexlonString ex_text;
  // What the record holds in the run's native-table budget (its lists, their
  // texts and its entry in the engine's map), as counted at its last change
  // (parts/activity_lists.h).
  TableLease lease;
  bool operator==(const Activity&) const = default;
};

// Keyed by the name's bytes in the game encoding, compared byte for byte.
using ActivityMap = std::map<std::vector<uint8_t>, Activity, core::ByteVectorLess>;

// The arguments of one construction-process call, as the script gave them.
struct CpRecord {
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<core::VexlonString> strings;
  std::vector<int32_t> pos;  // empty when the call had no position array
  // What a record a script stored holds in the run's native-table budget
  // (parts/construction.h); one read from a file or an image counts nothing.
  TableLease lease;
};

// (part number, state index 1..3) to the records in call order.
using CpRecordMap = std::map<std::pair<int32_t, int32_t>, std::vector<CpRecord>>;

}  // namespace parts
