// Global and group saves between the machine and the binary format: gathering
// the chosen globals into a save, and assigning a read save back.
#pragma once

#include <cstdint>

#include "save/global_format.h"
#include "save/json_global.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

// Values nest (structs in arrays in structs ...) at most this deep on either
// side. Heap graphs and files can hold cycles; no real game nests saved data
// beyond a handful of levels.
inline constexpr int kMaxValueDepth = 64;

// The first struct index met walking from a type into its element types, -1
// when there is none.
int32_t struct_of(const script::AinType& t);

// Whether a word of this type holds a heap slot whose reference a store over
// it drops (strings, structs, arrays and delegates).
bool releases_slot(int32_t type);

struct CollectedGlobals {
  BinaryGlobalSave save;
  int32_t count = 0;
  // False when an array's rows differ in length: the format cannot hold it,
  // and its reader would refuse the file.
  bool storable = true;
};

// Every global, or the globals of one group (none for an unknown group).
vm::VmResult<CollectedGlobals> collect_globals(const vm::Vm& vm, const core::VexlonString& key,
                                               const core::VexlonString* group);

// What a save of the values that a global or group load would replace builds
// for them, beside what sharing adds: the room a load of that save gets
// beyond its budget (vm/save_budget.h).
std::size_t global_load_allowance(const vm::Vm& vm, const core::VexlonString* group);

// Assigns the save's globals by name. A wrong key or group, and every "Bad
// save file" fault, is a VmError; a global the image lacks or declares with
// another type gives flag 0 with the count of entries before it. Either way
// the machine is left exactly as it was: values are assigned only when the
// whole save applies.
vm::VmResult<vm::SaveCount> apply_global_save(vm::Vm& vm, const BinaryGlobalSave& save, const core::VexlonString& key,
                                              const core::VexlonString* group);

// Assigns a JSON save's globals by index, each value converted by the
// global's declared type. The key, and the group when both sides name one,
// must match; an index outside the image's globals gives flag 0 with the count
// before it. As above, only a save that applies whole changes the machine.
vm::VmResult<vm::SaveCount> apply_json_global_save(vm::Vm& vm, const JsonGlobalSave& save,
                                                   const core::VexlonString& key, const core::VexlonString* group);

}  // namespace save
