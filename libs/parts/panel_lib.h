// The motion-data stubs that the parts-family libraries share: they check
// their arguments and change nothing.
#pragma once

#include "vm/native_call.h"

namespace libs::parts_lib {

// GetMotionBeginFrame and GetMotionEndFrame (string): always 0.
vm::HllFunction motion_frame_stub();
// SetMotionData (int, string, int, int): nothing.
vm::HllFunction set_motion_data_stub();

}  // namespace libs::parts_lib
