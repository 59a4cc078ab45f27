// Vm: the script virtual machine of one running game.
//
// The machine owns the loaded image, its pre-decoded code (bytecode.h), the
// heap of pages and strings (heap.h), the value stack, the call stack and the
// native-library registry and link table (native_call.h). run.cpp holds the
// run loop and the call machinery; the instruction families live one file each
// in ops/ and are reached from the run loop's dispatch. Everything leaving the machine goes through
// VmHost (host.h). Errors are VmError values; exit and reset requests travel
// as two control values of the same type.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "core/vexlon_string.h"
#include "script/ain.h"
#include "vm/bytecode.h"
#include "vm/call_stack.h"
#include "vm/debug_hooks.h"
#include "vm/frames.h"
#include "vm/hacks.h"
#include "vm/heap.h"
#include "vm/native_call.h"
#include "vm/value_stack.h"
#include "vm/vm_error.h"

namespace vm {

class VmHost;
class SaveStore;
struct PendingResumeLoad;

// Off: a missing library function fails when called. Probe: it links to a stub
// answering defaults. List: the same, and each missing function is logged.
enum class MissingNativeProbe : uint8_t { Off, Probe, List };

struct VmOptions {
  std::string game_dir = ".";
  std::string home_dir;
  std::optional<std::string> save_folder;
  core::VexlonString game_name;
  // The script image's file name as the game names it (game-encoded).
  core::VexlonString code_name;
  std::array<std::shared_ptr<void>, 4> shared_handles{};
  uint32_t screen_width = 800;
  uint32_t screen_height = 600;
  float font_x_scale = 1.0f;
  // Glyph advances from the faces' metrics rather than fixed full and half widths.
  bool font_proportional = false;
  uint32_t msgskip_delay = 0;
  bool echo_message = false;
  bool font_x_scale_given = false;
  bool host_start_flag = false;
  bool rsm_saves = true;
  // When set, the largest save file the machine writes or reads back in its
  // global and resume saves, instead of the saves' own bound
  // (save::kMaxSaveFileBytes); tests set a small one.
  std::optional<uint64_t> save_file_limit;
  bool debug_mode = false;
  // Where the engine says the game was installed from (a Windows-style path);
  // InstallInfo tells a download copy by its last component.
  std::optional<std::string> install_location;
  // Diagnostics of one run, which the runner takes from its environment: the
  // trace of script calls (all of them when the text is empty, else those whose
  // name holds it), the trace of native calls, and the probe that links the
  // library functions the engine lacks to stubs answering defaults.
  std::optional<std::string> trace_functions;
  bool trace_native_calls = false;
  MissingNativeProbe missing_native_probe = MissingNativeProbe::Off;
  // The parts input pass logs, on each press of the left button, the parts
  // under the pointer and which of them may take the press.
  bool parts_hit_debug = false;
  // The activity loader reports failed loads on standard error; with that,
  // data that failed to parse goes into the first folder; every activity it
  // is handed goes into the second before parsing.
  bool parts_activity_debug = false;
  std::optional<std::string> parts_activity_dump, parts_activity_dump_all;
  // The save services; without them the save system calls answer as
  // unimplemented.
  std::shared_ptr<SaveStore> save_store;
  // The game this machine runs for: its text encoding, host folders and game
  // switch request. Never null; the default is Shift-JIS without folders.
  std::shared_ptr<const core::GameContext> context = std::make_shared<const core::GameContext>();

  core::TextEncoding encoding() const { return context->encoding(); }

  static VmOptions defaults() { return VmOptions{}; }
};

enum class RunOutcomeKind : uint8_t { Returned, Exited, Reset };
struct RunOutcome {
  RunOutcomeKind kind = RunOutcomeKind::Returned;
  int32_t value = 0;  // the popped return word or the exit code
};

// The function numbers of the four innermost call frames, innermost first,
// shared with the host glue.
struct CallContext {
  std::array<int32_t, 4> fnos{-1, -1, -1, -1};
};

struct RecentCall {
  uint32_t address = 0;
  int32_t callee = 0;
  int32_t callee2 = -1;
  uint32_t opcode = 0;
};

// The debugger state the machine carries. The debugger itself reaches the
// machine through `hooks` (debug_hooks.h); until one is attached the state is
// disabled and the hooks do nothing.
struct Breakpoint {
  std::optional<std::string> message;
  BreakpointAction action;
  uint64_t hits = 0;
  uint16_t opcode = 0;
};
struct Debugger {
  bool enabled = false;
  bool protocol_mode = false;
  bool stop_at_start = false;
  bool started = false;
  bool echo = false;
  // 0 none, 1 step, 2 next, 3 finish.
  uint8_t step_mode = 0;
  // The frame that frame, locals and members use; 0 is the innermost.
  int32_t current_frame = 0;
  std::string output;
  std::map<uint32_t, Breakpoint> breakpoints;
  std::shared_ptr<DebugHooks> hooks = std::make_shared<NoDebugHooks>();
};

struct Libraries {
  HllRegistry registry;
  HllLinkTable link_table;
  // Built with the link table; see PlainNative.
  PlainNativeTable plain_natives;
  bool libraries_started = false;
};

// What the call machinery needs of a function on every call, worked out once
// when the machine is built. Kept at 32 bytes so that a call finds its record
// with a shift.
struct alignas(32) FunctionInfo {
  // No variable after the arguments needs more than a zero word.
  bool plain_locals = false;
  // No variable can hold a heap slot, so releasing the call's page has
  // nothing to look at.
  bool no_ref_vars = false;
  // No argument gains a reference when it is passed.
  bool plain_args = false;
  // All of the above, and no lambda binding or optional values either: a call
  // needs nothing but a fresh page holding the argument words.
  bool fast_call = false;
  // Index of the record at the function's code address, or -1.
  int32_t entry = -1;
  // The function's argument and variable counts and code address, kept here
  // so that a fast call reads one small record.
  uint32_t nr_args = 0;
  uint32_t nr_vars = 0;
  uint32_t address = 0;
};

// What the run loop's delegate call needs of a delegate type, worked out once
// when the machine is built.
struct DelegateInfo {
  uint32_t nr_args = 0;
  // Words the return value takes on the stack.
  uint32_t return_words = 0;
  // The return value is plain words (no optional wrapper to shape) and no
  // argument is copied when passed or released when the loop ends: the run
  // loop may start and end the call itself.
  bool plain = false;
};

class Vm {
 public:
  // The call stack never holds more frames than this.
  static constexpr std::size_t kMaxFrames = 4096;
  // The value stack never holds more words than this (16 MiB). Real games stay
  // in the thousands; a script that pushes without end stops here with an
  // error instead of taking the machine's memory.
  static constexpr std::size_t kMaxStackWords = ValueStack::kMaxWords;
  // One string never grows past this many bytes (64 MiB), far above any text a
  // game builds, so a string that keeps doubling stops with an error.
  static constexpr std::size_t kMaxStringBytes = std::size_t{1} << 26;
  // The recent-call ring keeps this many calls for the crash report and the
  // state dump: enough to show how a script got where it failed.
  static constexpr uint32_t kRecentCalls = 64;

  // Takes ownership of all three. Nothing is linked and no script code runs.
  // Fails when the code cannot be decoded within its limits or memory runs out.
  static VmResult<std::unique_ptr<Vm>> create(script::Ain image, VmOptions options, HllRegistry registry);

  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  script::Ain image;
  DecodedCode code;
  Heap heap;
  ValueStack stack;
  CallStack frames;
  // The local words of the innermost frames that have no page record yet.
  FrameWordStack frame_words;
  VmOptions options;
  Libraries libraries;
  Debugger debugger;
  std::shared_ptr<CallContext> call_context;
  std::array<RecentCall, kRecentCalls> recent_calls{};
  uint32_t recent_next = 0;
  uint32_t recent_count = 0;
  uint32_t ip = 0;
  int32_t closure_env = -1;
  std::array<uint8_t, 8> game_profile{};
  // What the native libraries' state is built with (hacks.h).
  GameQuirks quirks{};
  uint8_t sort_operand_flag = 0;
  bool reset_once = false;
  std::vector<FunctionInfo> function_info;
  std::vector<DelegateInfo> delegate_info;
  // The error of the instruction that just failed, on its way to the run loop.
  std::optional<VmError> fault;
  // The runs of script code under way (run_function): 1 in the game's own
  // run, more while a native call runs script code of its own.
  uint32_t run_depth = 0;
  // A resume load made inside a nested run, waiting for the outermost run.
  std::shared_ptr<PendingResumeLoad> pending_resume_load;
  // A scenario jump made inside a nested run, waiting for the outermost run:
  // the popped jump word (a page slot holds its reference here) and the
  // address of the jumping instruction.
  struct PendingScenarioJump {
    int32_t target = 0;
    uint32_t from = 0;
  };
  std::optional<PendingScenarioJump> pending_scenario_jump;
  // When set, the run loops stop with an error once about this many more
  // instructions have run; fuzzing bounds the scripts it runs with it.
  std::optional<uint64_t> instruction_budget;
  // When set, each walk of this machine's values into a file or buffer (the
  // global, group and struct saves, the File and Data struct records, vmFile's
  // value codec), and each load of one, builds at most this many bytes instead
  // of the saves' own limit (vm/save_budget.h); tests set a small one.
  std::optional<std::size_t> save_budget;
  // When set, the free room of the heap a load of such a walk may fill
  // (save::load_room), in place of what the heap's byte budget leaves; tests
  // set a small one.
  std::optional<std::size_t> load_heap_room;

  int32_t version() const { return image.version; }
  // The struct page of a method frame holds a reference of its own from
  // version 6.1 on.
  bool this_holds_ref() const {
    return image.version > 6 || (image.version == 6 && image.minor_version > 0);
  }

 private:
  Vm(script::Ain image, VmOptions options, HllRegistry registry);
};

// Gives the innermost frames their page records when they have none; see
// vm/frames.h. One test when they all have one.
[[gnu::always_inline]] inline void materialize_frames(Vm& vm) {
  if (!vm.frames.empty() && vm.frames.back().words_at >= 0) [[unlikely]]
    materialize_frame_pages(vm);
}

// Stack and frame access shared by the instruction families.
VmResult<int32_t> pop_value(Vm& vm);
inline void push(Vm& vm, int32_t w) { vm.stack.push_back(w); }
struct PageRef {
  int32_t page;
  int32_t var;
};
VmResult<PageRef> pop_reference(Vm& vm);
VmResult<int32_t> pop_reference_value(Vm& vm);
VmResult<int32_t> peek_reference_value(const Vm& vm);
void push_new_string(Vm& vm, core::VexlonString text);
VmResult<int32_t> read_local(const Vm& vm, int32_t n);
VmResult<void> write_local(Vm& vm, int32_t n, int32_t v);
VmResult<int32_t> read_member(const Vm& vm, int32_t n);
VmResult<void> write_member(Vm& vm, int32_t n, int32_t v);
VmResult<int32_t> read_global(const Vm& vm, int32_t n);
VmResult<int32_t> current_local_page(const Vm& vm);
VmResult<int32_t> current_this(const Vm& vm);

// The call machinery (run.cpp).
VmResult<int32_t> call_function(Vm& vm, int32_t f, int32_t return_address, VmHost& host);
VmResult<void> enter_function_with_args(Vm& vm, int32_t f, int32_t return_address, VmHost& host);
VmResult<void> call_method(Vm& vm, int32_t f, int32_t return_address, bool extra_word, VmHost& host);
VmResult<void> set_this(Vm& vm, int32_t t);
VmResult<void> return_from_function(Vm& vm, VmHost& host);
VmResult<void> run_function(Vm& vm, int32_t f, int32_t struct_page, VmHost& host);
VmResult<RunOutcome> run_game(Vm& vm, VmHost& host);
VmResult<int32_t> run_until_exit(Vm& vm, VmHost& host);
VmResult<void> destroy_globals(Vm& vm, VmHost& host);
VmResult<void> init_globals(Vm& vm, VmHost& host);
std::optional<int32_t> find_lambda_env(const Vm& vm, int32_t parent);
int32_t lambda_env_of(const Vm& vm, int32_t f);
inline void record_call(Vm& vm, uint32_t address, uint32_t opcode, int32_t callee, int32_t callee2) {
  vm.recent_calls[vm.recent_next] = RecentCall{address, callee, callee2, opcode};
  vm.recent_next = (vm.recent_next + 1) % Vm::kRecentCalls;
  if (vm.recent_count < Vm::kRecentCalls) ++vm.recent_count;
}
std::vector<RecentCall> recent_calls(const Vm& vm, std::size_t n);
core::VexlonString caller_name(const Vm& vm, int32_t n);
int32_t function_by_name(const Vm& vm, const core::VexlonString& name);
bool function_matches_type(const Vm& vm, int32_t t, int32_t f);
VmResult<uint32_t> exec_instruction(Vm& vm, const DecodedInstruction& ins, VmHost& host);

// Structs (run.cpp).
VmResult<int32_t> new_struct_object(Vm& vm, int32_t n, VmHost& host);
VmResult<int32_t> new_struct_with_constructor(Vm& vm, int32_t s, int32_t k, VmHost& host);
VmResult<void> construct_struct(Vm& vm, int32_t n, int32_t slot, int32_t constructor, VmHost& host);

// Release with destructors and typed assignment (release.cpp).
namespace heap {
// Drops one reference; the last one runs the struct's destructor first, then
// releases what the page refers to (parent, environments, variables last to first).
VmResult<void> release(Vm& vm, int32_t slot, VmHost& host);
VmResult<void> destroy_page(Vm& vm, int32_t slot, VmHost& host);
VmResult<void> release_value(Vm& vm, int32_t slot, int32_t data_type, bool with_destructors, VmHost& host);
}  // namespace heap
void unref_value(Vm& vm, int32_t word, int32_t data_type);
VmResult<void> assign_page_var(Vm& vm, int32_t s, int32_t n, int32_t t, int32_t v, VmHost& host);

// Switch tables and scenario jumps (ops_flow.cpp).
VmResult<int32_t> switch_target(const Vm& vm, int32_t n, int32_t v, int32_t next);
VmResult<int32_t> strswitch_target(const Vm& vm, int32_t n, const core::VexlonString& t, int32_t next);
VmResult<int32_t> find_scenario_label(const Vm& vm, const core::VexlonString& t);
VmResult<int32_t> new_scenario_page(Vm& vm, const core::VexlonString& name);
VmResult<void> scenario_jump_to_address(Vm& vm, int32_t a, VmHost& host);
VmResult<void> scenario_jump_to_page(Vm& vm, int32_t s, VmHost& host);
// SJUMP with its popped word v, in the form the image's scenarios take.
// Inside a nested run the jump is handed up to the outermost run (the native
// code under a nested run still stands on the frames a jump unwinds), which
// makes it with complete_scenario_jump.
VmResult<void> scenario_jump(Vm& vm, int32_t v, VmHost& host);
VmResult<void> complete_scenario_jump(Vm& vm, VmHost& host);

// The call-context cell.
void refresh_call_context(CallContext& cell, const CallStack& frames);
std::array<int32_t, 4> read_call_context(const CallContext& cell);
std::string call_context_text(std::span<const int32_t> fnos, const script::Ain& image);

// Calls the next live entry of the delegate under iteration, or leaves the
// loop for exit_address (ops_delegate.cpp).
VmResult<void> delegate_call(Vm& vm, int32_t t, int32_t exit_address, int32_t return_address, VmHost& host);

// System calls.
VmResult<void> exec_syscall(Vm& vm, uint32_t code, VmHost& host);
// The file questions among them (syscalls_files.cpp); false for another code.
VmResult<bool> exec_file_syscall(Vm& vm, uint32_t code, VmHost& host);
// The save services among them (syscalls_save.cpp); false for another code.
VmResult<bool> exec_save_syscall(Vm& vm, uint32_t code, VmHost& host);
// The resume calls of newer images, reached as system.ResumeSave and
// system.ResumeLoad library calls.
VmResult<void> resume_save_call(Vm& vm, VmHost& host);
VmResult<void> resume_load_call(Vm& vm, VmHost& host);

}  // namespace vm
