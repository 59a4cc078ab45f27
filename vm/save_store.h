// SaveStore: the save services the system calls and the resume calls hand
// their work to: global and group saves, whole-machine resume saves in the
// older and the newer form, their comment lists, and copying and deleting save
// files. The machine reaches them only through this interface, so it runs (and
// is tested) before the save layer itself exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/call_stack.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/relocating_table.h"
#include "vm/vm_error.h"

namespace core {
class VexlonString;
}  // namespace core

namespace vm {

class Vm;
class VmHost;
struct VmOptions;

// A success flag (1 written or read, 0 failed) with the number of globals
// that were saved or loaded.
struct SaveCount {
  int32_t flag = 0;
  int32_t count = 0;
};

// The comments read from a resume save: an array of strings (nullptr for the
// null page when there are none) and the success flag.
struct SaveComments {
  std::unique_ptr<Page> page;
  int32_t flag = 0;
};

// A resume save read and checked in full, not yet in the machine: a load puts
// it in place in one step (install_resume_state) or leaves the machine as it
// was.
struct ResumeState {
  // Built as the heap's own table is, so that a load hands it over whole.
  RelocatingTable<HeapSlot> slots;
  uint32_t next_seq = 0;
  std::vector<CallFrame> frames;
  std::vector<int32_t> stack;
  // An older save: the address of the saving system call. A resume image: the
  // address of the instruction after the saving call.
  uint32_t ip = 0;
};

// Replaces the machine's heap (its free list rebuilt from the reference
// counts, the lowest free slot handed out next), call frames and value stack.
void install_resume_state(Vm& vm, ResumeState state);

// A load made inside a nested run, held until the run that started them all
// puts it in place.
struct PendingResumeLoad {
  ResumeState state;
  // Where execution goes on: the instruction after the saving call.
  uint32_t resume_point = 0;
  // What the host is told of the load.
  std::string key;
  std::string host_path;
};

// Puts a load held back from a nested run in place, with the resume call's
// answer (0) on the stack and the instruction pointer at the resume point.
VmResult<void> complete_resume_load(Vm& vm, VmHost& host);

// Every flag is 1 for success and 0 for a failure the script is told about;
// a VmError is a real error that stops the machine. File names are script
// texts; each service resolves them with resolve_save_path itself.
class SaveStore {
 public:
  virtual ~SaveStore() = default;

  // `group` is null for all globals.
  virtual VmResult<SaveCount> global_save(Vm& vm, const core::VexlonString& key, const core::VexlonString& file,
                                          const core::VexlonString* group) = 0;
  virtual VmResult<SaveCount> global_load(Vm& vm, const core::VexlonString& key, const core::VexlonString& file,
                                          const core::VexlonString* group) = 0;

  // The older resume form: captures the machine's heap, call stack, whole value
  // stack (the key and file words still on top) and `ip` (the saving call).
  virtual VmResult<int32_t> save_legacy(Vm& vm, const core::VexlonString& key, const core::VexlonString& file) = 0;
  // Reads and checks a save of the older form: its heap, call stack, value
  // stack (without the saving call's key and file words) and `ip` (the
  // saving call's address). The machine itself is not changed.
  virtual VmResult<ResumeState> load_legacy(Vm& vm, const core::VexlonString& key, const core::VexlonString& file) = 0;

  // `comments` is a copy of the script's array page, or null for none.
  virtual VmResult<int32_t> write_comments(Vm& vm, const core::VexlonString& key, const core::VexlonString& file,
                                           std::unique_ptr<Page> comments) = 0;
  virtual VmResult<SaveComments> read_comments(Vm& vm, const core::VexlonString& key,
                                               const core::VexlonString& file) = 0;

  // Never errors: 1 done, 0 not.
  virtual int32_t copy_save_file(const VmOptions& options, const core::VexlonString& dst,
                                 const core::VexlonString& src) = 0;
  virtual int32_t delete_save_file(const VmOptions& options, const core::VexlonString& name) = 0;

  // The newer resume form: captures the heap, the call stack and the value
  // stack with the resume point, an instruction address.
  virtual VmResult<int32_t> save_modern_image(Vm& vm, uint32_t resume_point, const core::VexlonString& key,
                                              const core::VexlonString& file) = 0;
  // Reads and checks a resume image: its heap, call stack and value stack and
  // the recorded resume point as `ip`. The machine itself is not changed. Its
  // errors are reported by the caller, not raised.
  virtual VmResult<ResumeState> load_modern_image(Vm& vm, const core::VexlonString& key,
                                                  const core::VexlonString& file) = 0;
};

}  // namespace vm
