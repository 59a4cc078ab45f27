// Writing a global or group save as its values are walked. The payload's
// sections come in the file one after the other, while the walk meets their
// items together; so each section is compressed as the walk goes, into a
// deflate stream of its own that ends on a byte boundary, and the file joins
// them, behind the header they are counted into, as one zlib stream (a GD
// container's payload, readable by every GD reader). The save holds the
// compressed sections and the elements of the arrays being walked, never
// its tables or its payload; a file past the save file limit is found by the
// running counts and refused before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/save_store.h"
#include "vm/vm.h"

namespace save {

struct WrittenSave {
  // 1 when the file was written, 0 when it was not; the globals saved.
  vm::SaveCount count;
  // Why the save was refused (the file limit, an array the format cannot
  // hold), empty for a save written or a failed write.
  std::string refused;
};

// Walks every global, or the globals of one group, into the file at
// `host_path` (resolved by the caller), through the atomic write; nothing is
// written unless the whole save is. The walk's errors are the call's.
vm::VmResult<WrittenSave> write_global_save_file(const vm::Vm& vm, const core::VexlonString& key,
                                                 const core::VexlonString* group, std::string_view host_path,
                                                 uint64_t file_limit);

}  // namespace save
