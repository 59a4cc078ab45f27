// Resume images from and into a running machine.
//
// A save walks the machine once, writing the image's text as it goes into a
// zlib stream that goes straight into the atomic write's temporary file: it
// holds a few pieces of the file at a time, never a copy of the heap or the
// whole text. A running count of the file's bytes stops it at its bound.
//
// A load reads the file and inflates its text piece by piece, building the
// machine's new heap, frames and stack beside the machine as each part is
// read; the parts are checked as they come and against each other at the
// end, and only a state that passes comes back, for the machine to put in
// place in one step that cannot fail. A refused image leaves the machine
// exactly as it was, and the load holds the file and the state it builds,
// which is what the machine holds once it is in place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "save/resume_image.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

// The machine's heap (every slot, free ones included), frames and stack, as
// records.
ModernResumeImage capture_image(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key);

// The heap, frames and stack of the image with its resume address as `ip`,
// checked against the running script image.
vm::VmResult<vm::ResumeState> stage_image(const vm::Vm& vm, const ModernResumeImage& image);

// system.ResumeSave's file: 1 written, 0 not. A save past the file bound, or
// to a path outside the save folder, is refused with a warning naming the
// save and why; a failed write answers 0 without one.
vm::VmResult<int32_t> save_image_file(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key,
                                      const core::VexlonString& file);
// The state a resume image's bytes hold, read and checked; with a key, the
// image's must be that key.
vm::VmResult<vm::ResumeState> stage_image_file(const vm::Vm& vm, std::span<const uint8_t> file,
                                               std::optional<std::span<const uint8_t>> key);
// system.ResumeLoad's file: the state it holds, read, matched and checked.
vm::VmResult<vm::ResumeState> load_image_file(const vm::Vm& vm, const core::VexlonString& key,
                                              const core::VexlonString& file);

// system.ResumeWriteComment on a resume image: the file rewritten with the
// comment lines in place of its own, 1 written or 0 not; a key of another
// save is the error "Key doesn't match". The writer's own text is checked
// whole first, then copied past its comments as it is inflated into the new
// file, never held; a rewrite past the file bound is refused with a warning.
vm::VmResult<int32_t> write_image_comments(const vm::Vm& vm, const core::VexlonString& key,
                                           const core::VexlonString& file, const std::string& path,
                                           std::span<const uint8_t> bytes,
                                           const std::vector<core::VexlonString>& lines);

}  // namespace save
