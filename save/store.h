// FileSaveStore: the machine's save services over files in the game's save
// folder. Global and group saves are binary saves in a GD container, written
// atomically; copies go through the atomic write as well, so an interrupted
// copy or save leaves the old file whole.
#pragma once

#include <cstdint>

#include "vm/save_store.h"

namespace save {

// The largest save file read back: far above any real save, and a bound on
// what a stray file in the save folder can make us allocate. The writers hold
// every save to it as well, refusing a larger one before the file is touched,
// so that each save written reads back.
inline constexpr uint64_t kMaxSaveFileBytes = uint64_t{256} << 20;

// The bound of a machine's global and resume saves: kMaxSaveFileBytes, or the
// machine's own (vm::VmOptions::save_file_limit).
uint64_t save_file_limit(const vm::Vm& vm);

class FileSaveStore : public vm::SaveStore {
 public:
  vm::VmResult<vm::SaveCount> global_save(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file,
                                          const core::VexlonString* group) override;
  vm::VmResult<vm::SaveCount> global_load(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file,
                                          const core::VexlonString* group) override;
  vm::VmResult<int32_t> save_legacy(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file) override;
  vm::VmResult<vm::ResumeState> load_legacy(vm::Vm& vm, const core::VexlonString& key,
                                            const core::VexlonString& file) override;
  vm::VmResult<int32_t> write_comments(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file,
                                       std::unique_ptr<vm::Page> comments) override;
  vm::VmResult<vm::SaveComments> read_comments(vm::Vm& vm, const core::VexlonString& key,
                                               const core::VexlonString& file) override;
  int32_t copy_save_file(const vm::VmOptions& options, const core::VexlonString& dst,
                         const core::VexlonString& src) override;
  int32_t delete_save_file(const vm::VmOptions& options, const core::VexlonString& name) override;
  vm::VmResult<int32_t> save_modern_image(vm::Vm& vm, uint32_t resume_point, const core::VexlonString& key,
                                          const core::VexlonString& file) override;
  vm::VmResult<vm::ResumeState> load_modern_image(vm::Vm& vm, const core::VexlonString& key,
                                                  const core::VexlonString& file) override;
};

}  // namespace save
