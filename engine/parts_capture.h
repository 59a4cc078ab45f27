// The parts-family libraries as a run builds them: their message windows'
// lines go to the translation state the shared library state points at,
// which is the runtime's translation port once the run has started.
#pragma once

#include <vector>

#include "hll/state.h"
#include "vm/native_call.h"

namespace engine {

std::vector<vm::HllLibrary> register_parts_libraries_with_capture(const hll::StateHandle& state);

}  // namespace engine
