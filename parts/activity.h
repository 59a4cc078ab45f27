// Activities: GUI-editor screens kept by name in the engine. Loading one reads
// its data (the pactex tree or the record stream) into an `ActivityDesc`
// first, and only a description that read whole reaches the builder, which
// turns it into system-numbered parts with their contents, components, tree
// and links; a build that meets a child name it cannot resolve releases what
// it made, so a damaged screen leaves the engine as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "core/encoding.h"
#include "core/vexlon_string.h"
#include "parts/activity_desc.h"
#include "parts/engine.h"

namespace parts::gui_api {

// False, making none, when the activity exists or the run's native-table
// budget has no room for it.
bool create_activity(PartsEngineState& e, const core::VexlonString& name);
// Room in the run's budget for `more` bytes of activity `a` (named `name`),
// counted in its lease; false, with the budget's warning, when there is none.
// A record that counted nothing so far (one read from an image) is counted
// whole first.
bool activity_room(PartsEngineState& e, Activity& a, const core::VexlonString& name, uint64_t more);
// Holds in the activity's lease what it holds now, after entries went.
void recount_activity(PartsEngineState& e, Activity& a, const core::VexlonString& name);
// The delegate indexes of the released activity's parts (-1 for a part that
// no longer exists); none for an unknown name. Parts that moved to the system
// controller stay.
std::optional<std::vector<int32_t>> release_activity(PartsEngineState& e, const core::VexlonString& name);
bool activity_exists(const PartsEngineState& e, const core::VexlonString& name);
const Activity* find_activity(const PartsEngineState& e, const core::VexlonString& name);
Activity* find_activity_mut(PartsEngineState& e, const core::VexlonString& name);

// The activity diagnostics of a run (the runner's VEXLON_ACT_* switches,
// which the parts area never reads itself): report failed loads; with that,
// write data that failed to parse into `dump_dir`; write every activity
// handed to the loader into `dump_all_dir` before it is parsed.
struct ActivityDiagnostics {
  bool debug = false;
  std::optional<std::string> dump_dir;
  std::optional<std::string> dump_all_dir;
};

// What a load works with: the game's text encoding, the archives (none in
// tests), the run's diagnostics and where they report (standard error when
// null).
struct ActivityLoadContext {
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  const assets::AssetManager* assets = nullptr;
  ActivityDiagnostics diagnostics;
  std::ostream* err = nullptr;
};

bool read_activity_file(PartsEngineState& e, const core::VexlonString& activity, const core::VexlonString& file,
                        const ActivityLoadContext& ctx);
bool activity_file_exists(const PartsEngineState& e, const core::VexlonString& file,
                          const assets::AssetManager* assets);
bool load_activity_ex_text(PartsEngineState& e, const core::VexlonString& name, std::span<const uint8_t> data,
                           const ActivityLoadContext& ctx);
bool build_activity(PartsEngineState& e, const core::VexlonString& name, ActivityDesc desc,
                    const assets::AssetManager* assets);

// Queries.
int32_t activity_part_count(const PartsEngineState& e, const core::VexlonString& name);
struct ActivityPartRef {
  core::VexlonString name;
  int32_t number = 0;
};
std::optional<ActivityPartRef> activity_part_at(const PartsEngineState& e, const core::VexlonString& name,
                                                int32_t index);
core::VexlonString activity_part_name(const PartsEngineState& e, const core::VexlonString& name, int32_t number);
int32_t activity_part_number(const PartsEngineState& e, const core::VexlonString& name,
                             const core::VexlonString& part);
bool activity_has_part_name(const PartsEngineState& e, const core::VexlonString& name,
                            const core::VexlonString& part);
bool activity_has_part_number(const PartsEngineState& e, const core::VexlonString& name, int32_t number);
bool activity_has_intent(const PartsEngineState& e, const core::VexlonString& name, const core::VexlonString& intent);
int32_t activity_intent_type(const PartsEngineState& e, const core::VexlonString& name,
                             const core::VexlonString& intent);
int32_t activity_intent_destination_count(const PartsEngineState& e, const core::VexlonString& name,
                                          const core::VexlonString& intent);
core::VexlonString activity_intent_destination(const PartsEngineState& e, const core::VexlonString& name,
                                               const core::VexlonString& intent, int32_t index);
int32_t activity_end_key_count(const PartsEngineState& e, const core::VexlonString& name);
int32_t activity_end_key(const PartsEngineState& e, const core::VexlonString& name, int32_t index);
core::VexlonString activity_function_map_id(const PartsEngineState& e, const core::VexlonString& name,
                                            const core::VexlonString& group, int32_t state,
                                            const core::VexlonString& function);

// The file a dumped activity is written to: the decoded name with every '/'
// made '_', and ".pactex", inside `folder`.
std::string activity_dump_path(std::string_view folder, const core::VexlonString& name, core::TextEncoding encoding);

}  // namespace parts::gui_api
