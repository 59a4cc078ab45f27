// Test harness of the script VM: builds a machine from a written script image,
// a recording host, and inspection helpers for heap, stack and output.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "testing/assembler.h"
#include "vm/host.h"
#include "vm/native_call.h"
#include "vm/vm.h"

namespace testing_support {

// A VmHost that records what reaches it and answers dialogs from queues the
// test fills (empty queues answer 0 and "continue"). No key is down unless the
// test puts it in keys_down.
class RecordingHost : public vm::VmHost {
 public:
  std::vector<std::string> outputs;
  std::vector<std::pair<int32_t, std::string>> messages;
  // Every call in order, e.g. "exit 1", "reset", "message_box hi".
  std::vector<std::string> events;
  std::deque<int32_t> confirm_answers;
  std::deque<bool> error_answers;
  bool snapshot_wanted = false;
  int snapshots = 0;
  std::string last_snapshot;
  int snapshot_polls = 0;
  uint32_t clock_ms = 0;
  // Each reading of the clock first moves it on by this much: a screen so
  // slow that everything drawn between two readings takes that long.
  uint32_t clock_per_read = 0;
  // Called at every pump (peek and sleep) once it is recorded; a test stops
  // or restarts the game by throwing from it, as the engine's pump does.
  std::function<void()> on_pump;
  std::set<int32_t> keys_down;

  void output(std::string_view text) override;
  void message_hook(int32_t number, std::string_view text) override;
  void message_box(std::string_view text) override;
  int32_t confirm(std::string_view text) override;
  bool error_dialog(std::string_view text) override;
  void open_url(std::string_view text) override;
  void peek() override;
  void sleep(int32_t ms) override;
  uint32_t time_ms() override;
  bool key_state(int32_t key) override;
  void reset() override;
  void exit(int32_t code) override;
  void after_resume_save(std::string_view key, std::string_view host_path) override;
  void after_resume_load(std::string_view key, std::string_view host_path) override;
  bool wants_snapshot() override;
  void deliver_snapshot(std::string snapshot) override;
};

// A RecordingHost that stops the game at its `stop_at`th check, as the
// engine's gate does: by unwinding.
struct StoppingHost : RecordingHost {
  struct Stop {};
  int checks = 0;
  int stop_at = 0;
  void check_stop() override {
    if (++checks == stop_at) throw Stop{};
  }
};

// Writes the builder's image, reads it back with the engine's loader and builds
// a machine on it with the registry.
std::expected<std::unique_ptr<vm::Vm>, std::string> make_vm(AinBuilder& builder, vm::HllRegistry registry = {},
                                                            vm::VmOptions options = {});
// A machine on an image of `version` whose only code is an empty main, after
// the functions `script` adds (numbered from 0): the call site for library
// functions called directly.
std::expected<std::unique_ptr<vm::Vm>, std::string> make_empty_vm(int32_t version = 14, vm::VmOptions options = {},
                                                                  const std::function<void(AinBuilder&)>& script = {});

// A run's machine (null when the image did not build or load) and its result.
// A game run answers the exit code; a function run leaves the function's
// results on the stack.
struct GameRun {
  std::unique_ptr<vm::Vm> vm;
  vm::VmResult<int32_t> result;
};
struct FunctionRun {
  std::unique_ptr<vm::Vm> vm;
  vm::VmResult<void> result;
};

// Builds a machine and runs the game as the engine does: globals, main, to the
// game's end (a reset starts it again).
GameRun run_game(AinBuilder& builder, vm::VmHost& host, vm::HllRegistry registry = {}, vm::VmOptions options = {});
GameRun run_game_text(std::string_view text, vm::VmHost& host, vm::HllRegistry registry = {},
                      vm::VmOptions options = {});
// What a test does to a machine once it is built and before its game starts
// (a smaller heap budget, say).
using PrepareMachine = std::function<void(vm::Vm&)>;

// Builds a machine, starts the game (globals, hooks, linking) and runs main
// (or `function` of the text form) to its return.
FunctionRun run_main(AinBuilder& builder, vm::VmHost& host, vm::HllRegistry registry = {}, vm::VmOptions options = {});
FunctionRun run_text(std::string_view text, std::string_view function, vm::VmHost& host, vm::HllRegistry registry = {},
                     vm::VmOptions options = {}, const PrepareMachine& prepare = {});

// Runs `code` as the body of an Int main after `declarations` in a version-14
// image, the form the library call tables give each row in.
FunctionRun run_main_body(std::string_view declarations, std::string_view code, vm::VmHost& host,
                          vm::HllRegistry registry, vm::VmOptions options = {}, const PrepareMachine& prepare = {});

// Calls a library's function directly, the way a script's call reaches it; a
// name the library lacks or leaves without a body is an error.
vm::VmResult<vm::HllRet> call_library(vm::Vm& machine, vm::VmHost& host, const vm::HllLibrary& library,
                                      std::string_view name, std::span<vm::HllValue> args, int32_t type_param = -1);
// The debug text of a library call's result, or its error text; game text
// decoded in the given encoding (Shift-JIS, the default game's, without one).
std::string show(const vm::VmResult<vm::HllRet>& result);
std::string show(const vm::VmResult<vm::HllRet>& result, core::TextEncoding enc);

// The text of a string slot, or "<not a string: N>".
std::string string_at(const vm::Vm& vm, int32_t slot);
// The words a run left on its stack, as a table of script calls writes them:
// a word whose entry in `expected` is quoted ('text') is shown as the quoted
// text of that string slot, every other word as its number; a failed run
// ends the list with its error text.
std::vector<std::string> stack_texts(const FunctionRun& run, std::span<const std::string> expected);
// The number of live slots, slot 0 included.
std::size_t live_slots(const vm::Vm& vm);
// Every live slot, one line each: its number, reference count, sequence
// number and contents (a string's text, a page's type, index and words).
// Equal texts mean equal heaps.
std::string heap_digest(const vm::Vm& vm);
// The error text of a failed result, "" for success.
template <typename T>
std::string error_text(const vm::VmResult<T>& r) {
  return r ? std::string() : r.error().message_text();
}

}  // namespace testing_support
