// The start options of a game turned into its machine's options.
#include "engine/machine_options.h"

#include <algorithm>

#include "save/store.h"

namespace engine {

// Copies the settled start options over the machine's defaults, so a field not assigned here keeps
// its default. The two functions after it edit an existing VmOptions in place; the screen upgrade
// compares the size written here, so it has to run on options already filled.
vm::VmOptions machine_options(const config::StartOptions& start, bool debug_start) {
  vm::VmOptions o = vm::VmOptions::defaults();
  o.game_dir = start.game_dir.string();
  o.home_dir = start.home_dir.string();
  if (start.save_folder) o.save_folder = start.save_folder->string();
  o.game_name = start.game_name;
  if (start.code_name) o.code_name = *start.code_name;
  // Negative sizes become 0 before the cast; -1 cast directly would wrap to 4294967295.
  o.screen_width = static_cast<uint32_t>(std::max(start.view_width, 0));
  o.screen_height = static_cast<uint32_t>(std::max(start.view_height, 0));
  o.font_x_scale = start.font_x_scale;
  o.font_x_scale_given = start.font_x_scale_set;
  o.font_proportional = start.font_proportional;
  o.msgskip_delay = static_cast<uint32_t>(std::max(start.msgskip_delay, 0));
  o.echo_message = start.echo_messages;
  o.rsm_saves = start.save_format_rsm;
  o.debug_mode = debug_start;
  o.save_store = std::make_shared<save::FileSaveStore>();
  // The game's context: its encoding, and its folders. The save folder takes
  // what the game writes; reads look there first, then in the game folder.
  const std::filesystem::path save = start.save_folder ? *start.save_folder : start.home_dir;
  // Without a save folder the context writes to the home folder, while o.save_folder keeps its
  // default.
  o.context = core::GameContext::make(start.encoding, core::hostpath::make_roots(o.game_dir, save.string()));
  return o;
}

void apply_newer_default_screen(vm::VmOptions& options, int32_t ain_version, bool view_size_from_ini) {
  // Both sides must match: 800 x 600 at version 11 becomes 1280 x 720, but 800 x 480 stays.
  if (view_size_from_ini || ain_version < 11 || options.screen_width != 800 || options.screen_height != 600) return;
  options.screen_width = 1280;
  options.screen_height = 720;
}

void apply_diagnostic_switches(const config::EnvLookup& env, vm::VmOptions& o) {
  if (auto trace = env("VEXLON_TRACE_FUNC")) o.trace_functions = std::move(trace);
  // Only presence counts, so a value of "0" switches this on too.
  if (env("VEXLON_TRACE_HLL")) o.trace_native_calls = true;
  // The match is exact: "LIST" or an empty value selects Probe.
  if (const auto probe = env("VEXLON_PROBE_MISSING_HLL"))
    o.missing_native_probe = *probe == "list" ? vm::MissingNativeProbe::List : vm::MissingNativeProbe::Probe;
  if (env("VEXLON_HIT_DEBUG")) o.parts_hit_debug = true;
  if (env("VEXLON_ACT_DEBUG")) o.parts_activity_debug = true;
  if (auto dump = env("VEXLON_ACT_DUMP")) o.parts_activity_dump = std::move(dump);
  if (auto dump = env("VEXLON_ACT_DUMP_ALL")) o.parts_activity_dump_all = std::move(dump);
}

}  // namespace engine
