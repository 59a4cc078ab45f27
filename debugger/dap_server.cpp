// The Debug Adapter Protocol server: sending, the serving loops, the dispatcher, execution control and custom requests.
#include <fmt/format.h>

#include <array>
#include <new>
#include <system_error>

#include "core/log.h"
#include "core/short_quote.h"
#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "vm/host.h"

namespace debugger::dap {

namespace {

struct ReasonInfo {
  const char* reason;
  const char* description;
};
// Indexed by StopReason.
constexpr std::array<ReasonInfo, 4> kReasons{{
    {"pause", "Paused by user"},
    {"exception", "Paused on error"},
    {"breakpoint", "Paused on breakpoint"},
    {"step", "Paused by step action"},
}};

constexpr std::array<const char*, 6> kCapabilities{
    "supportsConfigurationDoneRequest", "supportsConditionalBreakpoints",
    "supportsEvaluateForHovers",        "supportsSetVariable",
    "supportsInstructionBreakpoints",   "supportsSteppingGranularity",
};

}  // namespace

std::optional<int64_t> json_int64(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

namespace {

// 0 default, 1 "line", 2 "instruction".
int granularity(const json* v) {
  if (!v || !v->is_string()) return 0;
  const auto& s = v->get_ref<const std::string&>();
  if (s == "line") return 1;
  if (s == "instruction") return 2;
  return 0;
}

}  // namespace

const json* Server::Request::arg(std::string_view key) const {
  if (!arguments || !arguments->is_object()) return nullptr;
  const auto it = arguments->find(key);
  return it == arguments->end() ? nullptr : &*it;
}

Server::Server(Session& session, Writer writer) : m_session(session), m_writer(std::move(writer)) {}

Server::~Server() {
  // Nothing takes messages from here on: a reader waiting for room in the
  // queue stops instead of waiting for ever.
  m_state.queue->close();
  if (!m_reader.joinable()) return;
  // A reader still blocked on its input (a client that never hung up) is
  // left to end with the process; it holds its own handle to the queue.
  if (m_reader_done->load(std::memory_order_acquire))
    m_reader.join();
  else
    m_reader.detach();
}

void Server::spawn_reader(FrameReader::Source source) {
  m_state.active = true;
  try {
    m_reader = std::thread([queue = m_state.queue, done = m_reader_done, source = std::move(source)]() mutable {
      read_loop(FrameReader(std::move(source)), *queue);
      done->store(true, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    // Without a reader nothing will ever arrive: say so and let the script run.
    core::logging::warn("Cannot start the Debug Adapter Protocol reader: {}", e.what());
    m_state.queue->push(EndOfInput{});
  }
}

void Server::send(json message) {
  if (message.is_object()) message["seq"] = m_state.next_seq;
  if (m_state.active && m_writer) m_writer(frame(message));
  // A message that could not be framed for want of memory never went out,
  // and the failure answered in its place takes its number.
  ++m_state.next_seq;
}

void Server::send_event(std::string_view event, std::optional<json> body) {
  json m = {{"type", "event"}, {"event", event}};
  if (body) m["body"] = std::move(*body);
  send(std::move(m));
}

void Server::send_response(int64_t request_seq, std::string_view command, bool success, std::optional<json> body,
                           std::optional<std::string> message) {
  json m = {{"type", "response"}, {"request_seq", request_seq}, {"command", command}, {"success", success}};
  if (body) m["body"] = std::move(*body);
  if (message) m["message"] = std::move(*message);
  send(std::move(m));
}

void Server::send_output(std::string_view category, std::string_view text) {
  send_event("output", json{{"category", category}, {"output", text}});
}

void Server::send_stopped(StopReason reason, const std::optional<std::string>& text) {
  const ReasonInfo& info = kReasons[static_cast<std::size_t>(reason)];
  json body = {
      {"reason", info.reason}, {"description", info.description}, {"allThreadsStopped", true}, {"threadId", kThreadId}};
  if (text && !text->empty()) body["text"] = *text;
  send_event("stopped", std::move(body));
}

void Server::fail(const Request& r, std::optional<std::string> message) {
  send_response(r.seq, r.command, false, std::nullopt, std::move(message));
}

void Server::succeed(const Request& r, std::optional<json> body) {
  send_response(r.seq, r.command, true, std::move(body));
}

std::optional<DapMessage> Server::next_message(std::optional<std::chrono::milliseconds> wait) {
  std::optional<DapMessage> m;
  if (!wait)
    m = m_state.queue->pop_blocking();
  else if (wait->count() == 0)
    m = m_state.queue->try_pop();
  else
    m = m_state.queue->pop_waiting(*wait);
  if (m && std::holds_alternative<EndOfInput>(*m)) m_state.input_ended = true;
  return m;
}

Server::Served Server::serve(vm::Vm& vm, vm::VmHost& host, const DapMessage& m, RequestOutcome& outcome) {
  const auto* text = std::get_if<std::string>(&m);
  if (!text) return Served::End;
  const auto message = parse_message(*text);
  if (!message) return Served::Dropped;
  outcome = handle_request(vm, host, *message);
  return Served::Handled;
}

vm::VmResult<void> Server::pump(vm::Vm& vm, vm::VmHost& host) {
  while (auto m = next_message(std::chrono::milliseconds(0))) {
    RequestOutcome o;
    const Served s = serve(vm, host, *m, o);
    if (s == Served::End) return {};
    if (s == Served::Handled && o.action) return std::unexpected(std::move(*o.action));
  }
  return {};
}

vm::VmResult<void> Server::wait_configured(vm::Vm& vm, vm::VmHost& host) {
  // Without a reader no request can come; the script runs at once instead of
  // waiting for ever.
  while (m_state.active && !m_state.input_ended && m_state.run_state < RunState::Running) {
    RequestOutcome o;
    const Served s = serve(vm, host, *next_message(std::nullopt), o);
    if (s == Served::End) return {};
    if (s == Served::Handled && o.action) return std::unexpected(std::move(*o.action));
  }
  return {};
}

vm::VmResult<void> Server::stopped(vm::Vm& vm, vm::VmHost& host, StopReason reason,
                                   const std::optional<std::string>& text) {
  // A line step goes on while the script is still on the line it started
  // from, whatever stopped it there (its own temporary breakpoint, a user
  // breakpoint, a pause, an error): none of these is reported, and an error
  // then ends the run without a stop.
  const DebugInfo* info = m_session.debug_info ? &*m_session.debug_info : nullptr;
  uint8_t& mode = vm.debugger.step_mode;
  if (mode != 0 && m_session.step_origin.line > 0 && info && !info->mappings().empty()) {
    const auto here = info->line_at(vm.ip);
    if (here && *here == m_session.step_origin) {
      if (mode == 1) m_session.step_in(vm);
      if (mode == 2) m_session.step_over(vm);
      return {};
    }
  }
  mode = 0;
  m_session.step_origin = {0, 0};
  // A step that ended somewhere else must not stop the script later.
  m_session.clear_step_breakpoints(vm);
  send_stopped(reason, text);
  m_state.run_state = RunState::Stopped;
  for (;;) {
    host.peek();
    // Nothing can resume a script whose client is gone: let it run on.
    if ((!m_state.active || m_state.input_ended) && !has_requests()) return {};
    auto m = next_message(kStoppedPumpPeriod);
    if (!m) continue;
    RequestOutcome o;
    const Served s = serve(vm, host, *m, o);
    if (s == Served::End) return {};
    if (s == Served::Dropped) continue;
    if (o.action) return std::unexpected(std::move(*o.action));
    if (!o.keep_serving) return {};
  }
}

RequestOutcome Server::step(vm::Vm& vm, const Request& r, bool into) {
  m_session.step_origin = {0, 0};
  const DebugInfo* info = m_session.debug_info ? &*m_session.debug_info : nullptr;
  if (granularity(r.arg("granularity")) != 2 && info)
    if (auto here = info->line_at(vm.ip)) m_session.step_origin = *here;
  if (into)
    m_session.step_in(vm);
  else
    m_session.step_over(vm);
  succeed(r);
  m_state.run_state = RunState::Running;
  vm.debugger.step_mode = into ? 1 : 2;
  return {std::nullopt, false};
}

RequestOutcome Server::custom_request(vm::Vm&, vm::VmHost& host, const Request& r) {
  auto value_of = [](std::optional<std::string> text) -> std::optional<json> {
    if (!text) return std::nullopt;
    return parse_message(*text);
  };
  if (r.command == "vexlon.scene") {
    auto v = value_of(host.inspect_scene());
    succeed(r, json{{"entities", v ? std::move(*v) : json::array()}});
    return {};
  }
  struct Query {
    std::string_view command;
    std::string_view key;
    std::optional<std::string> (*query)(vm::VmHost&, int64_t);
    // The value itself is the body, without the id beside it.
    bool bare;
  };
  // The sprite query takes the whole 64-bit id; the others take 32-bit
  // numbers, and the low bits of the id are passed.
  static constexpr auto low = [](int64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); };
  static constexpr Query kQueries[] = {
      {"vexlon.renderEntity", "entityId", [](vm::VmHost& h, int64_t id) { return h.render_entity(low(id)); }, false},
      {"vexlon.spriteTexture", "spriteId", [](vm::VmHost& h, int64_t id) { return h.sprite_texture(id); }, true},
      {"vexlon.renderParts", "partsId", [](vm::VmHost& h, int64_t id) { return h.render_parts(low(id)); }, false},
      {"vexlon.partsTexture", "partsId", [](vm::VmHost& h, int64_t id) { return h.parts_texture(low(id)); }, false},
  };
  for (const Query& q : kQueries) {
    if (r.command != q.command) continue;
    const auto id = json_int64(r.arg(q.key));
    if (!id) {
      fail(r);
      return {};
    }
    auto v = value_of(q.query(host, *id));
    if (!v) {
      fail(r);
      return {};
    }
    if (q.bare)
      succeed(r, std::move(*v));
    else
      succeed(r, json{{std::string(q.key), *id}, {"texture", std::move(*v)}});
    return {};
  }
  fail(r, fmt::format("unknown command \"{}\"", core::short_quote(r.command)));
  return {};
}

RequestOutcome Server::handle_request(vm::Vm& vm, vm::VmHost& host, const json& message) {
  if (!message.is_object()) return {};
  const auto type = message.find("type");
  const auto command = message.find("command");
  if (type == message.end() || !type->is_string() || *type != "request") return {};
  if (command == message.end() || !command->is_string()) return {};
  Request r;
  const auto seq = message.find("seq");
  r.seq = json_int64(seq == message.end() ? nullptr : &*seq).value_or(0);
  r.command = command->get<std::string>();
  if (const auto a = message.find("arguments"); a != message.end()) r.arguments = &*a;
  const std::string& c = r.command;

  if (c == "initialize") {
    json caps = json::object();
    for (const char* k : kCapabilities) caps[k] = true;
    succeed(r, std::move(caps));
    send_event("initialized");
    m_state.run_state = RunState::Initialized;
    return {};
  }
  if (c == "launch") {
    if (m_state.run_state != RunState::Initialized) {
      fail(r);
      return {};
    }
    succeed(r);
    m_state.launched = true;
    if (m_state.configured) m_state.run_state = RunState::Running;
    return {};
  }
  if (c == "configurationDone") {
    succeed(r);
    m_state.configured = true;
    if (m_state.launched) m_state.run_state = RunState::Running;
    return {};
  }
  if (c == "threads") {
    succeed(r, json{{"threads", json::array({json{{"id", kThreadId}, {"name", "main_thread"}}})}});
    return {};
  }
  if (c == "continue") {
    succeed(r, json{{"allThreadsContinued", true}});
    // A step still under way ends here: its breakpoint must not stop later.
    vm.debugger.step_mode = 0;
    m_session.step_origin = {0, 0};
    m_session.clear_step_breakpoints(vm);
    m_state.run_state = RunState::Running;
    return {std::nullopt, false};
  }
  if (c == "next") return step(vm, r, false);
  if (c == "stepIn") return step(vm, r, true);
  if (c == "stepOut") {
    m_session.set_finish_breakpoint(vm);
    succeed(r);
    m_state.run_state = RunState::Running;
    vm.debugger.step_mode = 3;
    return {std::nullopt, false};
  }
  if (c == "pause") {
    if (m_state.run_state != RunState::Running && m_state.run_state != RunState::Stopped) {
      fail(r);
      return {};
    }
    succeed(r);
    if (m_state.run_state == RunState::Running) {
      vm.debugger.current_frame = 0;
      if (auto s = stopped(vm, host, StopReason::Pause, std::nullopt); !s) return {std::move(s).error(), true};
    }
    return {};
  }
  if (c == "disconnect") {
    succeed(r);
    send_event("terminated");
    if (auto d = vm::destroy_globals(vm, host); !d) return {std::move(d).error(), true};
    host.exit(0);
    return {vm::VmError::exit(0), true};
  }
  // An answer that cannot be built or sent for want of memory fails alone:
  // the session serves the next request, and the script stays where it is.
  try {
    if (c == "setBreakpoints") {
      set_breakpoints(vm, r);
    } else if (c == "setInstructionBreakpoints") {
      set_instruction_breakpoints(vm, r);
    } else if (c == "stackTrace") {
      stack_trace(vm, r);
    } else if (c == "scopes") {
      scopes(vm, r);
    } else if (c == "variables") {
      variables(vm, r);
    } else if (c == "setVariable") {
      set_variable(vm, r);
    } else if (c == "evaluate") {
      evaluate(vm, r);
    } else {
      return custom_request(vm, host, r);
    }
  } catch (const std::bad_alloc&) {
    fail(r);
  }
  return {};
}

}  // namespace debugger::dap
