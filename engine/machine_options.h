// machine_options: the one place where the start options the configuration
// settled, with what the boot learnt of the game, become the options of the
// game's virtual machine, with the game's context (encoding and folders).
#pragma once

#include "config/start_options.h"
#include "engine/boot.h"
#include "vm/vm.h"

namespace engine {

// debug_start: whether the game starts under the debugger.
vm::VmOptions machine_options(const config::StartOptions& start, const GameInfo& info, bool debug_start);

}  // namespace engine
