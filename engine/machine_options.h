// machine_options: the one place where the start options the configuration
// settled become the options of the game's virtual machine, with the game's
// context (encoding and folders).
#pragma once

#include "config/start_options.h"
#include "engine/boot.h"
#include "vm/vm.h"

namespace engine {

// debug_start: whether the game starts under the debugger. The screen is the
// one the start options settled.
vm::VmOptions machine_options(const config::StartOptions& start, bool debug_start);

// A screen the game ini did not fix that is still the old default 800 x 600
// is 1280 x 720 for script images of version 11 and later, as the engine of
// those games starts.
void apply_newer_default_screen(vm::VmOptions& options, int32_t ain_version, bool view_size_from_ini);

// The diagnostic switches of a run, taken from the variables `env` looks up;
// the desktop runner and the plug-in hand in the process environment, and
// nothing else in the engine reads it. VEXLON_TRACE_FUNC (a name part, or
// empty for every call), VEXLON_TRACE_HLL (any value), VEXLON_PROBE_MISSING_HLL
// ("list" also reports each missing function), VEXLON_HIT_DEBUG (any value:
// the parts input pass logs its hit tests) and the activity loader's
// VEXLON_ACT_DEBUG (any value), VEXLON_ACT_DUMP and VEXLON_ACT_DUMP_ALL
// (folders). A variable that is not set leaves its option as it was.
void apply_diagnostic_switches(const config::EnvLookup& env, vm::VmOptions& o);

}  // namespace engine
