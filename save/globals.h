// Global and group saves between the machine and the binary format: gathering
// the chosen globals into a save, and assigning a read save back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "save/global_format.h"
#include "save/global_walk.h"
#include "save/json_global.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

// The first struct index met walking from a type into its element types, -1
// when there is none.
int32_t struct_of(const script::AinType& t);

// Whether a word of this type holds a heap slot whose reference a store over
// it drops (strings, structs, arrays and delegates).
bool releases_slot(int32_t type);

// Whether an error means that a load would build a value the machine cannot
// hold (a text past the string limit, an array past the array limit): no
// machine saves such a value, so the load refuses its file as a damaged one,
// with nothing assigned, instead of ending the game. What to tell of it.
bool is_heap_refusal(const vm::VmError& e);
std::string refusal_reason(const vm::VmError& e);
// What to tell of an error a load's checking pass stopped with, when it is a
// refusal rather than an error: a value past the machine's limits, or
// values past what any heap holds (the heap's too-large error of the pass).
std::optional<std::string> refusal_of(const vm::VmError& e);
// Tells a refused save or load once, naming the call and the file:
// "{call}: '{file}' refused: {why}".
void warn_refused(const vm::VmOptions& options, std::string_view call, const core::VexlonString& file,
                  std::string_view why);

struct CollectedGlobals {
  BinaryGlobalSave save;
  int32_t count = 0;
  // Why the save cannot be written, empty when it can: an array's rows differ
  // in length (the format cannot hold it, and its reader would refuse the
  // file), or the payload would pass the file limit (no load reads it).
  std::string refused;
};

// Every global, or the globals of one group (none for an unknown group). The
// payload is held to `file_limit` bytes as the walk counts it: a save past it
// stops there, refused.
vm::VmResult<CollectedGlobals> collect_globals(const vm::Vm& vm, const core::VexlonString& key,
                                               const core::VexlonString* group, uint64_t file_limit = UINT64_MAX);

// What a save of the values that a global or group load would replace builds
// for them, beside what sharing adds: the room a load of that save gets
// beyond its budget (vm/save_budget.h).
std::size_t global_load_allowance(const vm::Vm& vm, const core::VexlonString* group);

// Assigns the save's globals by name. A wrong key or group, and every "Bad
// save file" fault, is a VmError; a global the image lacks or declares with
// another type gives flag 0 with the count of entries before it. Either way
// the machine is left exactly as it was: values are assigned only when the
// whole save applies.
// A file holding a value the machine cannot hold gives flag 0 with count 0,
// and its reason in `why`.
vm::VmResult<vm::SaveCount> apply_global_save(vm::Vm& vm, const BinaryGlobalSave& save, const core::VexlonString& key,
                                              const core::VexlonString* group, std::string* why = nullptr);

// Assigns a JSON save's globals by index, each value converted by the
// global's declared type. The key, and the group when both sides name one,
// must match; an index outside the image's globals gives flag 0 with the count
// before it. As above, only a save that applies whole changes the machine.
vm::VmResult<vm::SaveCount> apply_json_global_save(vm::Vm& vm, const JsonGlobalSave& save,
                                                   const core::VexlonString& key, const core::VexlonString* group,
                                                   std::string* why = nullptr);

}  // namespace save
