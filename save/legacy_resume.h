// The older resume saves (system-call ResumeSave and ResumeLoad): the machine's
// heap, call stack, value stack and instruction pointer as an RSM save in a GD
// container or as a JSON resume save, chosen by the machine's options; a load
// takes either form.
//
// A load is read, matched and staged in full without changing anything: every
// slot, page, frame and the resume address are checked against the running
// script image, and only a save that passes comes back, for the machine to
// put in place in one step. A refused save leaves the machine exactly as it
// was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "save/json_resume.h"
#include "save/rsm.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

// The RSM record of the machine; the value stack leaves out its top two words
// (the saving call's key and file name). Both records count those two strings
// as the call leaves them once it has saved, one reference fewer each. A
// function that is not the first of its name is named "name#N", N its place
// among them, as the load looks it up.
vm::VmResult<RsmResumeSave> build_rsm_save(const vm::Vm& vm, const core::VexlonString& key);
// The JSON record: every live slot, the whole value stack.
JsonResumeSave build_json_save(const vm::Vm& vm, const core::VexlonString& key);

// 1 written, 0 not; errors only for a machine that cannot be described.
vm::VmResult<int32_t> save_legacy(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file);
// The heap, frames, value stack and `ip` (the saving call's address) of the
// save, checked against the machine's script image.
vm::VmResult<vm::ResumeState> load_legacy(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file);

// system.ResumeWriteComment on an RSM save in its GD container: the file
// rewritten with the comment lines in place of its own (a version below 7
// raised to 7; version 4 is left alone), 1 written or 0 not; a key of another
// save is the error "Key doesn't match". The save is checked whole first,
// then its payload is copied past its header as it is inflated into the new
// file, never held; a rewrite past the file bound is refused with a warning.
vm::VmResult<int32_t> write_rsm_comments(const vm::Vm& vm, const core::VexlonString& key,
                                         const core::VexlonString& file, const std::string& path,
                                         std::span<const uint8_t> bytes, const std::vector<core::VexlonString>& lines);

}  // namespace save
