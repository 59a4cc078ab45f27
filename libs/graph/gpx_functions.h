// The groups of Gpx2Plus functions that live in files of their own.
#pragma once

#include <memory>

#include "hll/state.h"
#include "libs/graph/graph_lib.h"
#include "vm/native_call.h"

namespace libs::graph_lib {

// Init, Create, CreatePixelOnly, LoadCG, Free, FreeAll and the surface queries.
void add_gpx_surfaces(vm::HllLibrary& lib, const hll::StateHandle& state);
// Update and EffectCopy.
void add_gpx_screen(vm::HllLibrary& lib, const hll::StateHandle& state, std::shared_ptr<GpxRandom> random);
// MsgAddText, MsgClearText and MsgDraw.
void add_gpx_messages(vm::HllLibrary& lib, const hll::StateHandle& state);

}  // namespace libs::graph_lib
