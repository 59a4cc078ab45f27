// The script VM test harness.
#include "testing/vm_harness.h"

#include <fmt/format.h>

namespace testing_support {

void RecordingHost::output(std::string_view text) {
  outputs.emplace_back(text);
  events.push_back(fmt::format("output {}", text));
}
void RecordingHost::message_hook(int32_t number, std::string_view text) { messages.emplace_back(number, text); }
void RecordingHost::message_box(std::string_view text) { events.push_back(fmt::format("message_box {}", text)); }
int32_t RecordingHost::confirm(std::string_view text) {
  events.push_back(fmt::format("confirm {}", text));
  if (confirm_answers.empty()) return 0;
  const int32_t a = confirm_answers.front();
  confirm_answers.pop_front();
  return a;
}
bool RecordingHost::error_dialog(std::string_view text) {
  events.push_back(fmt::format("error_dialog {}", text));
  if (error_answers.empty()) return false;
  const bool a = error_answers.front();
  error_answers.pop_front();
  return a;
}
void RecordingHost::open_url(std::string_view text) { events.push_back(fmt::format("open_url {}", text)); }
void RecordingHost::peek() { events.emplace_back("peek"); }
void RecordingHost::sleep(int32_t ms) {
  clock_ms += static_cast<uint32_t>(ms);
  events.push_back(fmt::format("sleep {}", ms));
}
uint32_t RecordingHost::time_ms() { return clock_ms; }
bool RecordingHost::key_state(int32_t key) { return key == 1; }
void RecordingHost::reset() { events.emplace_back("reset"); }
void RecordingHost::exit(int32_t code) { events.push_back(fmt::format("exit {}", code)); }
void RecordingHost::after_resume_save(std::string_view key, std::string_view path) {
  events.push_back(fmt::format("after_resume_save {} {}", key, path));
}
void RecordingHost::after_resume_load(std::string_view key, std::string_view path) {
  events.push_back(fmt::format("after_resume_load {} {}", key, path));
}
bool RecordingHost::wants_snapshot() {
  ++snapshot_polls;
  return snapshot_wanted;
}
void RecordingHost::deliver_snapshot(std::string snapshot) {
  ++snapshots;
  last_snapshot = std::move(snapshot);
}

std::expected<std::unique_ptr<vm::Vm>, std::string> make_vm(AinBuilder& builder, vm::HllRegistry registry,
                                                             vm::VmOptions options) {
  auto bytes = builder.build();
  if (!bytes) return std::unexpected(bytes.error());
  auto image = script::Ain::create(*bytes);
  if (!image) return std::unexpected(image.error().message());
  auto machine = vm::Vm::create(std::move(*image), std::move(options), std::move(registry));
  if (!machine) return std::unexpected(machine.error().message_text());
  return std::move(*machine);
}

TextRun run_text(std::string_view text, std::string_view function, RecordingHost& host, vm::HllRegistry registry,
                 vm::VmOptions options) {
  TextRun out{nullptr, std::unexpected(vm::VmError::message("not run"))};
  auto bytes = assemble(text);
  if (!bytes) {
    out.result = std::unexpected(vm::VmError::message("assembly: " + bytes.error()));
    return out;
  }
  auto image = script::Ain::create(*bytes);
  if (!image) {
    out.result = std::unexpected(vm::VmError::message("load: " + image.error().message()));
    return out;
  }
  auto machine = vm::Vm::create(std::move(*image), std::move(options), std::move(registry));
  if (!machine) {
    out.result = std::unexpected(machine.error());
    return out;
  }
  out.vm = std::move(*machine);
  if (auto r = vm::init_globals(*out.vm, host); !r) {
    out.result = std::unexpected(r.error());
    return out;
  }
  const auto f = out.vm->image.function_index_str(function);
  if (!f) {
    out.result = std::unexpected(vm::VmError::message("no function " + std::string(function)));
    return out;
  }
  out.result = vm::run_function(*out.vm, *f, -1, host);
  return out;
}

std::string string_at(const vm::Vm& vm, int32_t slot) {
  auto s = vm::heap::string_at(vm.heap, slot);
  if (!s) return fmt::format("<not a string: {}>", slot);
  return std::string((*s)->view());
}

std::size_t live_slots(const vm::Vm& vm) {
  std::size_t n = 0;
  for (const auto& s : vm.heap.slots())
    if (s.ref_count > 0) ++n;
  return n;
}

}  // namespace testing_support
