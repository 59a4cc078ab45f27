// Resume images from and into a running machine. A load checks the whole
// image against the running script image and builds the machine's state from
// it beside the machine, which puts it in place in one step: a refused image
// leaves the machine exactly as it was.
#pragma once

#include <cstdint>

#include "save/resume_image.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

// The machine's heap (every slot, free ones included), frames and stack.
ModernResumeImage capture_image(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key);

// The heap, frames and stack of the image with its resume address as `ip`.
vm::VmResult<vm::ResumeState> stage_image(const vm::Vm& vm, const ModernResumeImage& image);

}  // namespace save
