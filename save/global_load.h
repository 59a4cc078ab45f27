// Loading a binary global or group save read in place (save/global_view.h).
//
// The load runs its walk of the save twice. The first pass checks everything
// the second would meet (names, types, struct layouts, the heap's array and
// string limits) and counts what the new values will take in the heap; no
// value is touched. When the save applies whole and the heap can take its
// values beside what it keeps (save/heap_room.h), the second pass lets go of
// the globals it replaces and builds their new values straight from the
// payload, and that cannot fail. So a failed load changes nothing, and no
// copy of the heap is taken to go back to.
#pragma once

#include <cstdint>
#include <string>

#include "save/global_view.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

// Assigns the save's globals by name, as apply_global_save (save/globals.h)
// does: a wrong key or group and every "Bad save file" fault is a VmError, a
// global the image lacks or declares with another type gives flag 0 with the
// count of entries before it, and a save whose values the machine cannot
// hold (an array or text past its limits, more than the heap takes) gives
// flag 0 with count 0 and its reason in `why`. Only a save that applies whole
// changes the machine.
vm::VmResult<vm::SaveCount> apply_global_view(vm::Vm& vm, const GlobalSaveView& save, const core::VexlonString& key,
                                              const core::VexlonString* group, std::string* why = nullptr);

}  // namespace save
