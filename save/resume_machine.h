// Resume images from and into a running machine. A restore checks the whole
// image against the running script image before it touches anything, then
// replaces heap, call frames and value stack in one step: a refused image
// leaves the machine exactly as it was.
#pragma once

#include <cstdint>

#include "save/resume_image.h"
#include "vm/vm.h"

namespace save {

// The machine's heap (every slot, free ones included), frames and stack.
ModernResumeImage capture_image(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key);

// Replaces heap, frames and stack; answers the resume address.
vm::VmResult<uint32_t> restore_image(vm::Vm& vm, const ModernResumeImage& image);

}  // namespace save
