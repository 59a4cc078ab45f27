// The script VM test harness.
#include "testing/vm_harness.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace testing_support {

// Records a game's host calls as text and carries a machine from script image to finished run. The
// builders of images feed `load`, whose result is a machine or an error; `game` and `call` either
// pass that error on with a null machine or run the machine against the host. Machine and result
// come back together, so stack and heap can be inspected after a failed run too. `events` keeps
// one order across most kinds of call, while hook messages, clock readings, key queries and
// snapshots leave no event.
void RecordingHost::output(std::string_view text) {
  outputs.emplace_back(text);
  events.push_back(fmt::format("output {}", text));
}
void RecordingHost::message_hook(int32_t number, std::string_view text) { messages.emplace_back(number, text); }
void RecordingHost::message_box(std::string_view text) { events.push_back(fmt::format("message_box {}", text)); }
// The question is recorded before the queue is looked at, so an unanswered one still shows in
// `events`. Answers go front first: a queue of 1, 0 gives 1, then 0, then the default 0 from there
// on.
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
void RecordingHost::peek() {
  events.emplace_back("peek");
  if (on_pump) on_pump();
}
// No real time passes. The clock moves before `on_pump` runs, so a callback that reads it finds
// the sleep already over.
void RecordingHost::sleep(int32_t ms) {
  clock_ms += static_cast<uint32_t>(ms);
  events.push_back(fmt::format("sleep {}", ms));
  if (on_pump) on_pump();
}
// The step is added before the answer: from 0 with a step of 5 the readings are 5, 10, 15. With
// the default step of 0 only `sleep`, or the test itself, moves the clock.
uint32_t RecordingHost::time_ms() {
  clock_ms += clock_per_read;
  return clock_ms;
}
bool RecordingHost::key_state(int32_t key) { return keys_down.contains(key); }
void RecordingHost::reset() { events.emplace_back("reset"); }
void RecordingHost::exit(int32_t code) { events.push_back(fmt::format("exit {}", code)); }
void RecordingHost::after_resume_save(std::string_view key, std::string_view path) {
  events.push_back(fmt::format("after_resume_save {} {}", key, path));
}
void RecordingHost::after_resume_load(std::string_view key, std::string_view path) {
  events.push_back(fmt::format("after_resume_load {} {}", key, path));
}
// Polls count whether or not a snapshot is wanted. The flag is not cleared here, so each poll
// answers true until the test resets it.
bool RecordingHost::wants_snapshot() {
  ++snapshot_polls;
  return snapshot_wanted;
}
// Only the latest text is kept; the count shows whether earlier ones were replaced.
void RecordingHost::deliver_snapshot(std::string snapshot) {
  ++snapshots;
  last_snapshot = std::move(snapshot);
}

namespace {

// A machine on the image bytes, or why there is none.
vm::VmResult<std::unique_ptr<vm::Vm>> load(std::expected<std::vector<uint8_t>, std::string> bytes,
                                           vm::HllRegistry registry, vm::VmOptions options) {
  // The prefix tells the stages apart: "assembly: " for an image that was not written, "load: "
  // for one the loader refused. An error from creating the machine passes through unprefixed.
  if (!bytes) return std::unexpected(vm::VmError::message("assembly: " + bytes.error()));
  auto image = script::Ain::create(*bytes);
  if (!image) return std::unexpected(vm::VmError::message("load: " + image.error().message()));
  return vm::Vm::create(std::move(*image), std::move(options), std::move(registry));
}

GameRun game(vm::VmResult<std::unique_ptr<vm::Vm>> machine, vm::VmHost& host) {
  if (!machine) return {nullptr, std::unexpected(machine.error())};
  // The result needs a value before the run, because the machine must first move into `out`; the
  // run then overwrites "not run".
  GameRun out{std::move(*machine), std::unexpected(vm::VmError::message("not run"))};
  out.result = vm::run_until_exit(*out.vm, host);
  return out;
}

// Starts the game and runs `function` (main when empty) to its return.
FunctionRun call(vm::VmResult<std::unique_ptr<vm::Vm>> machine, std::string_view function, vm::VmHost& host,
                 const PrepareMachine& prepare = {}) {
  if (!machine) return {nullptr, std::unexpected(machine.error())};
  FunctionRun out{std::move(*machine), std::unexpected(vm::VmError::message("not run"))};
  vm::Vm& v = *out.vm;
  // Comes before the globals are set up, so a changed limit already holds for their
  // initialisation.
  if (prepare) prepare(v);
  // The machine is returned along with the error, so a test can look at what the failed start left
  // behind.
  if (auto r = vm::init_globals(v, host); !r) {
    out.result = std::unexpected(r.error());
    return out;
  }
  int32_t f = v.image.main_function;
  if (!function.empty()) {
    // The name is looked up after the globals have run, so an unknown function is reported only
    // once their effects have reached the host.
    const auto named = v.image.function_index_str(function);
    if (!named) {
      out.result = std::unexpected(vm::VmError::message("no function " + std::string(function)));
      return out;
    }
    f = *named;
  }
  out.result = vm::run_function(v, f, -1, host);
  return out;
}

}  // namespace

std::expected<std::unique_ptr<vm::Vm>, std::string> make_vm(AinBuilder& builder, vm::HllRegistry registry,
                                                            vm::VmOptions options) {
  auto machine = load(builder.build(), std::move(registry), std::move(options));
  if (!machine) return std::unexpected(machine.error().message_text());
  return std::move(*machine);
}

std::expected<std::unique_ptr<vm::Vm>, std::string> make_empty_vm(int32_t version, vm::VmOptions options,
                                                                  const std::function<void(AinBuilder&)>& script) {
  AinBuilder b(version);
  if (script) script(b);
  // Added last so that the script's functions keep their numbers: after two of them, main is
  // number 2.
  b.function("main").emit("RETURN");
  return make_vm(b, {}, std::move(options));
}

GameRun run_game(AinBuilder& builder, vm::VmHost& host, vm::HllRegistry registry, vm::VmOptions options) {
  return game(load(builder.build(), std::move(registry), std::move(options)), host);
}

GameRun run_game_text(std::string_view text, vm::VmHost& host, vm::HllRegistry registry, vm::VmOptions options) {
  return game(load(assemble(text), std::move(registry), std::move(options)), host);
}

FunctionRun run_main(AinBuilder& builder, vm::VmHost& host, vm::HllRegistry registry, vm::VmOptions options) {
  return call(load(builder.build(), std::move(registry), std::move(options)), "", host);
}

FunctionRun run_text(std::string_view text, std::string_view function, vm::VmHost& host, vm::HllRegistry registry,
                     vm::VmOptions options, const PrepareMachine& prepare) {
  return call(load(assemble(text), std::move(registry), std::move(options)), function, host, prepare);
}

vm::VmResult<vm::HllRet> call_library(vm::Vm& machine, vm::VmHost& host, const vm::HllLibrary& library,
                                      std::string_view name, std::span<vm::HllValue> args, int32_t type_param) {
  const auto it = library.functions.find(std::string(name));
  // A name may be registered with an empty body, which must be caught here because the call below
  // dereferences it.
  if (it == library.functions.end() || !it->second)
    return std::unexpected(vm::VmError::message(fmt::format("{}.{} has no body", library.name, name)));
  vm::HllContext ctx{machine, host, 0, 0, type_param};
  // A named local, so that it lasts until the body has returned; an unnamed temporary would end
  // before the call.
  const vm::DebugTextScope text_scope(machine.options.encoding());
  return (*it->second)(ctx, args);
}

std::string show(const vm::VmResult<vm::HllRet>& result) {
  return result ? vm::debug(*result) : result.error().message_text();
}

std::string show(const vm::VmResult<vm::HllRet>& result, core::TextEncoding enc) {
  return result ? vm::debug(*result, enc) : result.error().message_text();
}

// Never fails: a slot without a string gives a marker such as "<not a string: 7>", which then
// shows up in the comparison.
std::string string_at(const vm::Vm& vm, int32_t slot) {
  auto s = vm::heap::string_at(vm.heap, slot);
  if (!s) return fmt::format("<not a string: {}>", slot);
  return std::string((*s)->view());
}

// The closing RETURN is supplied here, so `code` only has to leave its Int on the stack. Line
// breaks surround both pieces, so neither needs its own.
FunctionRun run_main_body(std::string_view declarations, std::string_view code, vm::VmHost& host,
                          vm::HllRegistry registry, vm::VmOptions options, const PrepareMachine& prepare) {
  return run_text(fmt::format(".version 14\n{}\n.function main Int\n{}\nRETURN\n.end\n", declarations, code), "main",
                  host, std::move(registry), std::move(options), prepare);
}

std::vector<std::string> stack_texts(const FunctionRun& run, std::span<const std::string> expected) {
  std::vector<std::string> out;
  if (run.vm) {
    const auto& stack = run.vm->stack;
    for (std::size_t i = 0; i < stack.size(); ++i) {
      // Only the opening quote of the expected entry counts, as the choice of format; the text
      // shown is the real one. With stack 7, 3, expected "'hi'", "3" and "hi" in slot 7, the list
      // is "'hi'", "3". Words beyond the end of `expected` show as numbers.
      const bool text = i < expected.size() && expected[i].starts_with('\'');
      out.push_back(text ? "'" + string_at(*run.vm, stack[i]) + "'" : std::to_string(stack[i]));
    }
  }
  // Follows whatever the stack held; without a machine it is the only entry.
  if (!run.result) out.push_back(run.result.error().message_text());
  return out;
}

std::size_t live_slots(const vm::Vm& vm) {
  std::size_t n = 0;
  for (const auto& s : vm.heap.slots())
    if (s.ref_count > 0) ++n;
  return n;
}

std::string heap_digest(const vm::Vm& vm) {
  std::string out;
  const auto slots = vm.heap.slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const vm::HeapSlot& s = slots[i];
    if (!s.live()) continue;
    // The slot number opens the line, so equal contents in different slots give different digests.
    out += fmt::format("{}:{} seq {} ", i, s.ref_count, s.seq);
    if (const core::VexlonString* t = s.string())
      out += fmt::format("'{}'", t->view());
    else if (const vm::Page* p = s.page())
      out += fmt::format("{} {} [{}]", vm::page_type_name(p->page_type), p->index, fmt::join(p->values, " "));
    else if (s.frame_words)
      out += "frame words";
    else
      out += s.is_null_page() ? "null" : "empty";
    out += "\n";
  }
  return out;
}

}  // namespace testing_support
