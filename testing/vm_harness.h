// Test harness of the script VM: builds a machine from a written script image,
// a recording host, and inspection helpers for heap, stack and output.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/assembler.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace testing_support {

// A VmHost that records what reaches it and answers dialogs from queues the
// test fills (empty queues answer 0 and "continue").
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

// Writes the builder's image, reads it back with the engine's loader and builds
// a machine on it with the registry.
std::expected<std::unique_ptr<vm::Vm>, std::string> make_vm(AinBuilder& builder, vm::HllRegistry registry = {},
                                                             vm::VmOptions options = {});

// Assembles the text form, builds a machine, starts the game (globals, hooks,
// linking) and runs `function` to its return; the stack keeps what it left.
struct TextRun {
  std::unique_ptr<vm::Vm> vm;
  vm::VmResult<void> result;
};
TextRun run_text(std::string_view text, std::string_view function, RecordingHost& host,
                 vm::HllRegistry registry = {}, vm::VmOptions options = {});

// The text of a string slot, or "<not a string: N>".
std::string string_at(const vm::Vm& vm, int32_t slot);
// The number of live slots, slot 0 included.
std::size_t live_slots(const vm::Vm& vm);
// The error text of a failed result, "" for success.
template <typename T>
std::string error_text(const vm::VmResult<T>& r) {
  return r ? std::string() : r.error().message_text();
}

}  // namespace testing_support
