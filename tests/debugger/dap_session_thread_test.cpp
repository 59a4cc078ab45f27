// A protocol client driving a running script through a pipe: stops, stepping, pause, log points and disconnect.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "script/instructions.h"
#include "testing/debug_info_writer.h"
#include "testing/sample_programs.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace dap_session_thread_test {

namespace {

using nlohmann::json;

// A bound on every wait, so a fault shows as a failure instead of a hang.
constexpr auto kTimeout = std::chrono::seconds(20);

const std::string kFib = testing_support::fib_program(3);
// Spins until its global stop is set from outside.
const std::string kSpin = R"(.version 11
.global stop Int 0
.function main Int
top:
PUSHGLOBALPAGE
PUSH 0
REF
IFZ top
PUSH 0
RETURN
.end
.main main
)";

// Three instructions a line: fib in fib.src, main in main.src.
std::string write_debug_info(const testing_support::TempDir& dir, const vm::Vm& vm) {
  testing_support::DebugInfoFixture f;
  f.sources = {"fib.src", "main.src"};
  for (const char* name : {"fib", "main"}) {
    const auto fno = vm.image.function_index_str(name);
    if (!fno) continue;
    uint32_t a = vm.image.functions[static_cast<std::size_t>(*fno)].address;
    for (int k = 0;; ++k) {
      const vm::DecodedInstruction* i = vm.code.at(a);
      if (!i || i->opcode == script::op(script::Opcode::ENDFUNC)) break;
      if (k % 3 == 0) f.mappings.push_back({a, std::string_view(name) == "fib" ? 0 : 1, k / 3 + 1});
      a += i->length;
    }
  }
  return dir.write("debug_info.json", testing_support::debug_info_json(f)).string();
}

// The machine runs on its own thread; the test is the client, writing
// frames into a pipe and reading what the server sends.
struct Client {
  testing_support::TempDir dir;
  int fds[2] = {-1, -1};
  std::unique_ptr<vm::Vm> vm;
  std::shared_ptr<debugger::Session> session;
  testing_support::RecordingHost host;
  vm::VmResult<vm::RunOutcome> outcome = std::unexpected(vm::VmError::message("not run"));
  std::thread runner;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<json> inbox;
  // The size of the largest frame the server has sent.
  std::size_t largest_frame = 0;
  int64_t seq = 0;

  explicit Client(const std::string& source) {
    EXPECT_EQ(::pipe(fds), 0);
    vm = std::move(*vm::Vm::create(std::move(*script::Ain::create(*testing_support::assemble(source))), {}, {}));
    debugger::SessionOptions o;
    o.dap = true;
    o.read_startup_file = false;
    o.debug_info_path = write_debug_info(dir, *vm);
    o.dap_input = debugger::dap::fd_source(fds[0]);
    o.dap_output = [this](std::string_view f) {
      json m = json::parse(f.substr(f.find("\r\n\r\n") + 4));
      std::lock_guard lock(mutex);
      largest_frame = std::max(largest_frame, f.size());
      inbox.push_back(std::move(m));
      arrived.notify_all();
    };
    session = debugger::attach(*vm, std::move(o));
    runner = std::thread([this] { outcome = vm::run_game(*vm, host); });
  }
  ~Client() {
    hang_up();
    runner.join();
    // The reader sees the end of input; only then may its pipe close.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!session->dap_server()->reader_finished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session.reset();
    vm.reset();
    ::close(fds[0]);
  }
  // Waits for the run to end and answers how it ended.
  vm::VmResult<vm::RunOutcome>& finish() {
    runner.join();
    runner = std::thread([] {});
    return outcome;
  }
  void hang_up() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Sends a request and answers its response.
  json request(const std::string& command, json arguments = nullptr) {
    json m = {{"seq", ++seq}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) m["arguments"] = std::move(arguments);
    write(debugger::dap::frame(m));
    const int64_t n = seq;
    return take([&](const json& x) { return x["type"] == "response" && x["request_seq"] == n; });
  }
  json event(const std::string& name) {
    return take([&](const json& x) { return x["type"] == "event" && x["event"] == name; });
  }
  // The first message that matches, waiting for it; the others stay.
  json take(const std::function<bool(const json&)>& match) {
    std::unique_lock lock(mutex);
    json found;
    const bool ok = arrived.wait_for(lock, kTimeout, [&] {
      for (auto it = inbox.begin(); it != inbox.end(); ++it)
        if (match(*it)) {
          found = std::move(*it);
          inbox.erase(it);
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "timed out";
    return found;
  }
  void start(json breakpoints) {
    EXPECT_EQ(request("initialize")["success"], true);
    event("initialized");
    if (!breakpoints.is_null()) {
      EXPECT_EQ(request("setBreakpoints", {{"source", {{"path", "fib.src"}}}, {"breakpoints", breakpoints}})["success"],
                true);
    }
    EXPECT_EQ(request("launch")["success"], true);
    EXPECT_EQ(request("configurationDone")["success"], true);
  }
  json top_frame() { return request("stackTrace")["body"]["stackFrames"][0]; }
  std::string eval(const std::string& expression) {
    return request("evaluate", {{"expression", expression}})["body"].value("result", "");
  }
};

TEST(DapSessionThread, BreakpointStepsInspectionAndContinue) {
  Client c(kFib);
  c.start(json::parse(R"([{"line": 1}])"));
  json stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "breakpoint");
  EXPECT_EQ(stop["body"]["text"], "Hit breakpoint at 0x00000006");
  EXPECT_EQ(c.top_frame()["name"], "fib");
  EXPECT_EQ(c.top_frame()["line"], 1);
  EXPECT_EQ(c.eval("n"), "3");
  const json scopes = c.request("scopes", {{"frameId", 1}})["body"]["scopes"];
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(c.request("variables",
                      {{"variablesReference", scopes[0]["variablesReference"]}})["body"]["variables"][0]["value"],
            "3");
  // next walks whole lines: line 2 holds the test whose branch skips line 3.
  EXPECT_EQ(c.request("next")["success"], true);
  EXPECT_EQ(c.event("stopped")["body"]["reason"], "step");
  EXPECT_EQ(c.top_frame()["line"], 2);
  EXPECT_EQ(c.request("next", {{"granularity", "line"}})["success"], true);
  c.event("stopped");
  EXPECT_EQ(c.top_frame()["line"], 4);
  // One instruction, still on line 4.
  EXPECT_EQ(c.request("stepIn", {{"granularity", "instruction"}})["success"], true);
  c.event("stopped");
  EXPECT_EQ(c.top_frame()["line"], 4);
  // The recursive call's breakpoint.
  EXPECT_EQ(c.request("continue")["body"], json::parse(R"({"allThreadsContinued": true})"));
  EXPECT_EQ(c.event("stopped")["body"]["reason"], "breakpoint");
  EXPECT_EQ(c.eval("n"), "2");
  EXPECT_EQ(c.request("stackTrace")["body"]["totalFrames"], 3);
  // Out of fib(2) back into fib(3), once fib(1) no longer stops at line 1.
  EXPECT_EQ(c.request("setBreakpoints", {{"source", {{"path", "fib.src"}}}, {"breakpoints", json::array()}})["success"],
            true);
  EXPECT_EQ(c.request("stepOut")["success"], true);
  EXPECT_EQ(c.event("stopped")["body"]["reason"], "step");
  EXPECT_EQ(c.eval("n"), "3");
  EXPECT_EQ(c.request("stackTrace")["body"]["totalFrames"], 2);
  c.request("continue");
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.outcome->value, 2);
}

// main doubles a one-character string of U+0001 22 times, to 4 MiB, and
// stops at its last PUSH. Each of its characters is six bytes in an answer.
std::string long_string_program() {
  std::string text = R"(.version 11
.function main Int
.local s String
.local i Int
PUSHLOCALPAGE
PUSH 0
REF
S_PUSH "@"
S_ASSIGN
S_POP
loop:
PUSHLOCALPAGE
PUSH 1
REF
PUSH 22
LT
IFZ done
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
S_REF
S_PLUSA
S_POP
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 1
REF
PUSH 1
ADD
ASSIGN
POP
JUMP loop
done:
PUSH 0
RETURN
.end
.main main
)";
  text[text.find('@')] = '\x01';
  return text;
}

// The address of the last instruction before main's RETURN.
uint32_t before_return(const vm::Vm& vm) {
  uint32_t a = vm.image.functions[static_cast<std::size_t>(*vm.image.function_index_str("main"))].address;
  uint32_t last = a;
  for (const vm::DecodedInstruction* i = vm.code.at(a); i && i->opcode != script::op(script::Opcode::RETURN);
       i = vm.code.at(a)) {
    last = a;
    a += i->length;
  }
  return last;
}

// A string far longer than any answer should carry is shown by its start and
// the display's mark, however the client asks (evaluate in every context,
// variables), the answer stays small, and the session answers what follows.
TEST(DapSessionThread, ALongStringIsAnsweredByItsStartAndTheSessionGoesOn) {
  Client c(long_string_program());
  EXPECT_EQ(c.request("initialize")["success"], true);
  c.event("initialized");
  EXPECT_EQ(
      c.request("setInstructionBreakpoints",
                {{"breakpoints",
                  json::array({{{"instructionReference",
                                 fmt::format("{:x}", before_return(*c.vm))}}})}})["body"]["breakpoints"][0]["verified"],
      true);
  c.request("launch");
  c.request("configurationDone");
  EXPECT_EQ(c.event("stopped")["body"]["reason"], "breakpoint");
  EXPECT_EQ(c.eval("i"), "22");
  const std::string mark = " <...>";
  auto check = [&](const std::string& shown, const std::string& what) {
    // Compared piece by piece, so that a failure does not print megabytes.
    ASSERT_GT(shown.size(), 2 + mark.size()) << what;
    EXPECT_TRUE(shown.starts_with('"') && shown.ends_with("\"" + mark)) << what;
    EXPECT_EQ(shown.find_first_not_of('\x01', 1), shown.size() - 1 - mark.size()) << what;
    std::lock_guard lock(c.mutex);
    EXPECT_LT(c.largest_frame, std::size_t{2'000'000}) << what;
  };
  for (const char* context : {"hover", "watch", "repl", "variables"}) {
    const json answer = c.request("evaluate", {{"expression", "s"}, {"context", context}});
    EXPECT_EQ(answer["body"]["type"], "string") << context;
    check(answer["body"].value("result", ""), std::string("evaluate for ") + context);
  }
  const json scopes = c.request("scopes", {{"frameId", 0}})["body"]["scopes"];
  ASSERT_EQ(scopes.size(), 2u);
  const json locals = c.request("variables", {{"variablesReference", scopes[1]["variablesReference"]}});
  ASSERT_EQ(locals["body"]["variables"].size(), 2u);
  check(locals["body"]["variables"][0].value("value", ""), "variables");
  // The string's start fills the listing's share too: i gives way to its mark.
  EXPECT_EQ(locals["body"]["variables"][1]["name"], "<...>");
  // The requests after it are answered.
  EXPECT_EQ(c.request("threads")["body"]["threads"].size(), 1u);
  EXPECT_EQ(c.request("continue")["success"], true);
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.outcome->value, 0);
}

TEST(DapSessionThread, AStopOnTheStepsLineLetsTheStepGoOn) {
  // A log point on line 2 prints without stopping.
  Client c(kFib);
  c.start(json::parse(R"([{"line": 5}, {"line": 2, "logMessage": "line two"}])"));
  EXPECT_EQ(c.event("output")["body"], json::parse(R"({"category": "console", "output": "line two\n"})"));
  EXPECT_EQ(c.event("stopped")["body"]["reason"], "breakpoint");
  // An instruction breakpoint in the middle of line 5 is on the line the
  // step starts from: it is not reported, and the step ends on line 6.
  const uint32_t here = std::stoul(c.top_frame()["instructionPointerReference"].get<std::string>(), nullptr, 16);
  const uint32_t second = here + c.vm->code.at(here)->length;
  EXPECT_EQ(
      c.request("setInstructionBreakpoints",
                {{"breakpoints", json::array({{{"instructionReference", fmt::format("{:x}", second)}}})}})["success"],
      true);
  c.request("next");
  const json stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "step");
  EXPECT_EQ(c.top_frame()["line"], 6);
  EXPECT_EQ(c.request("disconnect")["success"], true);
  c.event("terminated");
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.outcome->kind, vm::RunOutcomeKind::Exited);
  EXPECT_EQ(c.outcome->value, 0);
  EXPECT_NE(std::find(c.host.events.begin(), c.host.events.end(), "exit 0"), c.host.events.end());
}

TEST(DapSessionThread, AnErrorOnTheStepsLineEndsTheRunUnreported) {
  // main.src line 1 is PUSH 99, PUSH 0, REF: the REF fails on the line the
  // step began on, so the run ends with the error and no second stop.
  Client c(".version 11\n.function main Int\nPUSH 99\nPUSH 0\nREF\nRETURN\n.end\n.main main\n");
  EXPECT_EQ(c.request("initialize")["success"], true);
  EXPECT_EQ(c.request("setBreakpoints", {{"source", {{"path", "main.src"}}},
                                         {"breakpoints", json::parse(R"([{"line": 1}])")}})["success"],
            true);
  EXPECT_EQ(c.request("launch")["success"], true);
  EXPECT_EQ(c.request("configurationDone")["success"], true);
  EXPECT_EQ(c.event("stopped")["body"]["reason"], "breakpoint");
  EXPECT_EQ(c.request("next")["success"], true);
  // Without a client a reported stop lets the script run on, so the run
  // ends either way; only the events tell the two apart.
  c.hang_up();
  ASSERT_FALSE(c.finish());
  std::lock_guard lock(c.mutex);
  for (const json& m : c.inbox) EXPECT_NE(m.value("event", ""), "stopped") << m.dump();
}

TEST(DapSessionThread, PauseARunningScriptAndSetAVariable) {
  Client c(kSpin);
  c.start(nullptr);
  EXPECT_EQ(c.request("pause")["success"], true);
  const json stop = c.event("stopped");
  EXPECT_EQ(stop["body"], json::parse(R"({"reason": "pause", "description": "Paused by user",
      "allThreadsStopped": true, "threadId": 0})"));
  EXPECT_EQ(c.request("pause")["success"], true) << "pause while stopped changes nothing";
  EXPECT_EQ(c.request("setVariable", {{"variablesReference", 3}, {"name", "stop"}, {"value", "1"}})["body"]["value"],
            "1");
  c.request("continue");
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.outcome->value, 0);
}

TEST(DapSessionThread, ARuntimeErrorStopsThenEndsTheRun) {
  Client c(".version 11\n.function main Int\nPUSH 99\nPUSH 0\nREF\nRETURN\n.end\n.main main\n");
  c.start(nullptr);
  const json stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "exception");
  EXPECT_EQ(stop["body"]["description"], "Paused on error");
  const std::string text = stop["body"].value("text", "");
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(c.top_frame()["name"], "main");
  c.request("continue");
  ASSERT_FALSE(c.finish());
  EXPECT_EQ(c.outcome.error().message_text(), text);
}

TEST(DapSessionThread, TheScriptRunsOnWhenTheClientHangsUp) {
  // Input ends before configuration: the script runs, and a later stop does
  // not wait for a client that is gone.
  Client c(kFib);
  c.request("initialize");
  c.write(
      debugger::dap::frame(json{{"seq", 9},
                                {"type", "request"},
                                {"command", "setBreakpoints"},
                                {"arguments", {{"source", {{"path", "fib.src"}}}, {"breakpoints", {{{"line", 1}}}}}}}));
  c.write("Content-Length: 99999999999\r\n\r\n");
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.outcome->value, 2);
}

// A client that floods its input while the script is busy fills the queue
// to its bound and no further; when the session ends, the reader that waits
// for room ends too instead of waiting for ever.
TEST(DapSessionThread, AFloodStopsAtTheQueuesBoundAndEndsWithTheSession) {
  constexpr std::size_t kBody = std::size_t{1} << 20;
  const std::string one = fmt::format("Content-Length: {}\r\n\r\n{}", kBody, std::string(kBody, ' '));
  // The source's own handle: it goes when the reader thread has ended.
  auto token = std::make_shared<std::atomic<std::size_t>>(0);
  debugger::dap::FrameReader::Source endless = [one, token](char* buffer, std::size_t size) -> std::ptrdiff_t {
    std::size_t at = token->load() % one.size();
    for (std::size_t done = 0; done < size;) {
      const std::size_t n = std::min(size - done, one.size() - at);
      std::copy_n(one.data() + at, n, buffer + done);
      done += n;
      at = 0;
    }
    token->fetch_add(size);
    return static_cast<std::ptrdiff_t>(size);
  };
  debugger::SessionOptions o;
  o.dap = true;
  o.read_startup_file = false;
  auto session = std::make_shared<debugger::Session>(std::move(o));
  debugger::dap::Server& server = *session->dap_server();
  server.spawn_reader(std::move(endless));
  const std::size_t fit = debugger::dap::kMaxQueuedBytes / kBody;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (server.state().queue->size() < fit && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.state().queue->size(), fit);
  EXPECT_EQ(server.state().queue->queued_bytes(), fit * kBody);
  EXPECT_FALSE(server.reader_finished());
  std::weak_ptr<std::atomic<std::size_t>> watch = token;
  token.reset();
  session.reset();
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(watch.expired()) << "the reader still waits";
}

}  // namespace

}  // namespace dap_session_thread_test
