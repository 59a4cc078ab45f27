// The engine state document the host asks for: chosen from the machine's
// snapshots or built from the runtime's own counters, completed with the
// library state's summary and the runtime's live counters, and serialised
// within a size limit by dropping detail in a fixed order.
//
// Nothing here reads engine state without its lock: the runtime's fields are
// copied under the runtime lock, the library state is only tried (a busy
// engine thread is never waited for), and the machine's own picture comes from
// the snapshot the engine thread delivers at a safe point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/runtime.h"
#include "vm/engine_state.h"

namespace engine {

using vm::kStateSchema;
inline constexpr std::string_view kEngineId = "vexlon";
inline constexpr std::string_view kEngineVersion = "0.1.0";
// A document longer than this loses detail: the host keeps one state text per
// request and shows it in a view, where a quarter of a megabyte is plenty.
inline constexpr std::size_t kStateJsonLimit = 262144;
// How long a request waits for the engine thread to reach a safe point before
// it answers with the cached picture marked as hung.
inline constexpr std::chrono::milliseconds kSnapshotWait{250};

// The base document from the runtime's counters; the caller holds the runtime lock.
nlohmann::json state_json_base(const RuntimeState& state, std::string_view safepoint, std::string_view status,
                               std::string_view phase);
// Merges the library state's summary when its lock is free at once.
void merge_hll_summary(nlohmann::json& doc, const hll::StateHandle& hll);
// The document for a runtime; `started` and `shut_down` are the host handle's flags.
nlohmann::json state_json(Runtime& runtime, bool started, bool shut_down);
// Compact text of at most kStateJsonLimit bytes where dropping detail gets it there.
std::string serialize_state_json(const nlohmann::json& doc);

}  // namespace engine
