// The Debug Adapter Protocol server: the request dispatcher, the stop report and the loops that serve the client.
//
// The server belongs to one debugger Session and runs on the machine's
// thread; only its reader thread (dap_transport.h) runs elsewhere, and it
// shares nothing but the queue. Requests are served at three places: before
// the script starts (until the client has sent launch and configurationDone),
// between instructions while the script runs (the run loop asks has_requests
// before each one), and while the script is stopped. A handler answers with
// a RequestOutcome: an error or exit request the run loop must see, and
// whether a stopped loop goes on serving or lets the script run.
//
// Variables references name a heap slot and what to list of the page in it:
// slot × 16 + kind. They are 64-bit numbers, so no slot number wraps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/dap_transport.h"
#include "vm/vm.h"

namespace debugger {
class Session;
}  // namespace debugger

namespace debugger::dap {

using nlohmann::json;

// How far the client has come.
enum class RunState : uint8_t { Idle, Initialized, Running, Stopped };

// Why the script stopped; the codes match vm::StopReason, with pause added.
enum class StopReason : int32_t { Pause = 0, Error = 1, Breakpoint = 2, Step = 3 };

// What a variables reference lists of the page in its slot.
enum class ReferenceKind : uint8_t { Arguments = 0, Locals = 1, Members = 2, WholePage = 3 };

struct RequestOutcome {
  // An error or an exit request the run loop must see.
  std::optional<vm::VmError> action;
  // While stopped: go on serving (true) or let the script run (false).
  bool keep_serving = true;
};

struct DapState {
  std::vector<uint32_t> instruction_breakpoints;
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  int64_t next_seq = 1;
  bool launched = false;
  bool configured = false;
  // A reader was started: frames are written and the loops may wait.
  bool active = false;
  // The reader's end was popped: nothing more will come, so no loop waits.
  bool input_ended = false;
  RunState run_state = RunState::Idle;
};

// The one thread every answer names.
inline constexpr int64_t kThreadId = 0;
// A stopped script wakes this often to let the host run its frames.
inline constexpr std::chrono::milliseconds kStoppedPumpPeriod{50};

class Server {
 public:
  using Writer = std::function<void(std::string_view frame)>;
  Server(Session& session, Writer writer);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts the reader thread over the source and marks the server active.
  void spawn_reader(FrameReader::Source source);
  bool has_requests() const { return m_state.queue->size() != 0; }
  // Whether the reader thread has ended (end of input or a framing error).
  bool reader_finished() const { return m_reader_done->load(std::memory_order_acquire); }
  DapState& state() { return m_state; }

  void send(json message);
  void send_event(std::string_view event, std::optional<json> body = std::nullopt);
  void send_response(int64_t request_seq, std::string_view command, bool success,
                     std::optional<json> body = std::nullopt, std::optional<std::string> message = std::nullopt);
  void send_output(std::string_view category, std::string_view text);
  void send_stopped(StopReason reason, const std::optional<std::string>& text);

  // Serves what is queued while the script runs.
  vm::VmResult<void> pump(vm::Vm& vm, vm::VmHost& host);
  // Serves requests until the client has launched and configured.
  vm::VmResult<void> wait_configured(vm::Vm& vm, vm::VmHost& host);
  // Reports a stop and serves the client until it resumes the script.
  vm::VmResult<void> stopped(vm::Vm& vm, vm::VmHost& host, StopReason reason, const std::optional<std::string>& text);

  RequestOutcome handle_request(vm::Vm& vm, vm::VmHost& host, const json& message);

 private:
  struct Request {
    int64_t seq = 0;
    std::string command;
    const json* arguments = nullptr;
    // A key of the arguments, or null.
    const json* arg(std::string_view key) const;
  };
  void fail(const Request& r, std::optional<std::string> message = std::nullopt);
  void succeed(const Request& r, std::optional<json> body = std::nullopt);

  // Execution (dap_server.cpp).
  RequestOutcome step(vm::Vm& vm, const Request& r, bool into);
  RequestOutcome custom_request(vm::Vm& vm, vm::VmHost& host, const Request& r);

  // Breakpoints and inspection (dap_inspect.cpp).
  void set_breakpoints(vm::Vm& vm, const Request& r);
  void set_instruction_breakpoints(vm::Vm& vm, const Request& r);
  void stack_trace(vm::Vm& vm, const Request& r);
  void scopes(vm::Vm& vm, const Request& r);
  void variables(vm::Vm& vm, const Request& r);
  void set_variable(vm::Vm& vm, const Request& r);
  void evaluate(vm::Vm& vm, const Request& r);

  // Handles one queued message: the end of input, a text that is no JSON
  // (dropped), or a request with its outcome.
  enum class Served { Handled, Dropped, End };
  Served serve(vm::Vm& vm, vm::VmHost& host, const DapMessage& m, RequestOutcome& outcome);
  // The next message, or nullopt when there is none; `wait` bounds the wait.
  std::optional<DapMessage> next_message(std::optional<std::chrono::milliseconds> wait);

  Session& m_session;
  Writer m_writer;
  DapState m_state;
  std::thread m_reader;
  // Set by the reader thread as it ends, so the server can join it instead
  // of leaving it behind.
  std::shared_ptr<std::atomic<bool>> m_reader_done = std::make_shared<std::atomic<bool>>(false);
};

// A JSON integer as a signed 64-bit number; an unsigned one above that range,
// a float and every other kind of value are none.
std::optional<int64_t> json_int64(const json* v);

// --- Inspection helpers, shared by the handlers and their tests ---------------------

// slot × 16 + WholePage for a value that refers to a live page slot, else 0.
int64_t variables_reference(const vm::Heap& heap, int32_t data_type, int32_t word);
// The number of elements of the array page a reference names; none for a
// reference to anything else. A client shown this count asks for the
// elements a page at a time.
std::optional<std::size_t> indexed_variables(const vm::Heap& heap, int64_t reference);
// {"name", "value", "type", "variablesReference"} of variable `index` of a
// page, and "indexedVariables" when the value refers to an array page.
json make_variable(const vm::Vm& vm, std::string name, const script::AinType& declared, const vm::Page& page,
                   int32_t index);

// The part of a listing a variables request asks for: the children from
// `start` on, at most `count` of them (0: all), and of those only the kinds
// the filter leaves in (an array page's elements are indexed children, every
// declared variable a named one).
struct Window {
  uint64_t start = 0;
  uint64_t count = 0;
  bool named = true;
  bool indexed = true;
};

// The entries a reference of the kind lists of the page (null: no page) in
// the window; nullopt when the page's function or struct number is out of
// range, or a kind other than WholePage has no page. A listing is held to the
// cut of value display: once the entries' JSON text passes kMaxDisplayBytes,
// the next entry is one named "<...>" and the listing ends there, so no
// answer grows with the size of an array.
std::optional<json> collect_variables(const vm::Vm& vm, const vm::Page* page, ReferenceKind kind,
                                      const Window& window = {});

}  // namespace debugger::dap
