// Protocol requests handled on a stopped machine: dispatch, start-up, breakpoints, inspection, changes and custom
// requests.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <new>

#include "core/short_quote.h"
#include "debugger/dap.h"
#include "machine_fixture.h"
#include "testing/debug_info_writer.h"
#include "testing/temp_dir.h"
#include "vm/heap.h"

namespace dap_requests_test {

namespace {

using nlohmann::json;

// An inspecting host: answers the custom queries and records the ids asked.
class InspectingHost : public testing_support::RecordingHost {
 public:
  // Kept in call order and with the id as it reached the host, so a test can see both which query
  // ran and how the id was narrowed.
  std::vector<std::string> asked;
  // The answers are JSON text, which the server places in its own reply.
  std::optional<std::string> inspect_scene() override { return R"([{"id": 1}])"; }
  std::optional<std::string> render_entity(int32_t id) override { return answer("entity", id); }
  std::optional<std::string> sprite_texture(int64_t id) override { return answer("sprite", id); }
  std::optional<std::string> render_parts(int32_t id) override { return answer("parts", id); }
  std::optional<std::string> parts_texture(int32_t id) override { return answer("texture", id); }

 private:
  // Takes the widest id, so the 32-bit and the 64-bit queries share it without changing the number
  // recorded.
  std::optional<std::string> answer(const std::string& what, int64_t id) {
    asked.push_back(what + " " + std::to_string(id));
    // Noted in the list above, yet answered with nothing, so that a test can see how the server
    // treats an empty answer from a host that does support the query.
    if (id == 404) return std::nullopt;
    return R"({"width": 2})";
  }
};

// Drives the server without a transport or a thread: a test passes a message to the handler, and
// the output callback collects the frames sent for it as parsed JSON. Because that callback
// captures this object's address, it must not be moved or copied.
struct Dap {
  debugger_test::Machine m;
  // Declared after the machine it is attached to, so it is destroyed first.
  std::shared_ptr<debugger::Session> session;
  // Not owned here; obtained from the session, which has to stay alive while this is used.
  debugger::dap::Server* server = nullptr;
  std::vector<json> sent;
  uint32_t main_address = 0;
  // A frame larger than this cannot be held: writing it fails as an
  // allocation fails.
  std::size_t refuse_frames_above = SIZE_MAX;

  Dap() {
    debugger::SessionOptions o;
    o.dap = true;
    o.read_startup_file = false;
    o.dap_output = [this](std::string_view f) {
      // Thrown before anything is recorded, so a refused frame leaves no entry in the list.
      if (f.size() > refuse_frames_above) throw std::bad_alloc();
      const std::size_t body = f.find("\r\n\r\n") + 4;
      // Checks the header of every frame in every test that uses this fixture. The 4 skips the
      // blank line's bytes, and what remains is counted in bytes, as the protocol demands.
      EXPECT_EQ(f.substr(0, body), "Content-Length: " + std::to_string(f.size() - body) + "\r\n\r\n");
      sent.push_back(json::parse(f.substr(body)));
    };
    session = debugger::attach(*m.vm, std::move(o));
    server = session->dap_server();
    server->state().active = true;
    main_address = m.vm->image.functions[static_cast<std::size_t>(m.main)].address;
    m.vm->ip = main_address;
  }

  // Main's PUSH (line 1) and RETURN (line 3) in main.src; line 2 has no code.
  void load_debug_info() {
    testing_support::DebugInfoFixture f;
    f.sources = {"main.src", "other.src"};
    // Each mapping is an address, an index into the sources and a line. PUSH therefore covers
    // main_address up to 6 bytes on, which later tests use to find addresses inside an
    // instruction.
    f.mappings = {{main_address, 0, 1}, {main_address + 6, 0, 3}, {main_address + 8, 1, 1}};
    // The second argument is the directory of the sources: the stack trace below reports main.src
    // as /game/src/main.src.
    session->debug_info = std::move(*debugger::DebugInfo::parse(testing_support::debug_info_json(f), "/game/src"));
  }

  // Handles the message; answers what the server sent for it.
  std::vector<json> handle(const json& message, vm::VmHost* host = nullptr) {
    // Emptied first, so the result holds just the frames sent for this message.
    sent.clear();
    auto o = server->handle_request(*m.vm, host ? *host : m.host, message);
    // No message sent through here may yield an action, and that includes continue, next and
    // launch; their effects are read from the state instead.
    EXPECT_FALSE(o.action);
    return sent;
  }
  // The response to one request of seq 7.
  json request(const std::string& command, json arguments = nullptr, vm::VmHost* host = nullptr) {
    // The number 7 is fixed, so the check of request_seq below can tell an echoed number from the
    // 0 used for an unusable one.
    json message = {{"seq", 7}, {"type", "request"}, {"command", command}};
    // A null argument leaves the key out altogether instead of sending a JSON null.
    if (!arguments.is_null()) message["arguments"] = std::move(arguments);
    auto out = handle(message, host);
    EXPECT_FALSE(out.empty()) << command;
    // The failed check above does not stop the test, so this return keeps the next lines from
    // indexing an empty list.
    if (out.empty()) return json();
    EXPECT_EQ(out[0]["type"], "response");
    EXPECT_EQ(out[0]["request_seq"], 7);
    EXPECT_EQ(out[0]["command"], command);
    // The response is sent before the events it causes, so the first message is the one wanted. A
    // test that needs the events as well calls handle itself.
    return out[0];
  }
  json body(const std::string& command, json arguments = nullptr, vm::VmHost* host = nullptr) {
    json r = request(command, std::move(arguments), host);
    EXPECT_EQ(r["success"], true) << r.dump();
    // A response without a body gives a null value here, so commands that answer nothing can be
    // checked for success the same way.
    return r.value("body", json());
  }
  // Stricter than a failed request: it also demands that there be no body and no message. A
  // failure that carries its reason has to be checked through request.
  bool fails(const std::string& command, json arguments) {
    json r = request(command, std::move(arguments));
    return r["success"] == false && !r.contains("body") && !r.contains("message");
  }
};

TEST(DapDispatch, RequestNumbersCommandsAndIgnoredMessages) {
  Dap d;
  struct Row {
    const char* what;
    json message;
    json request_seq;  // null: no response at all
  };
  // A seq is echoed if it is an integer that fits in a signed 64-bit number, and answered as 0
  // otherwise; the request is still carried out. A type other than request, or a command that is
  // not a string, gets no response.
  const Row rows[] = {
      {"no seq answers 0", {{"type", "request"}, {"command", "threads"}}, 0},
      {"a float seq answers 0", {{"seq", 3.5}, {"type", "request"}, {"command", "threads"}}, 0},
      {"a negative seq is kept", {{"seq", -4}, {"type", "request"}, {"command", "threads"}}, -4},
      {"a seq above 2^63-1 answers 0", {{"seq", UINT64_MAX}, {"type", "request"}, {"command", "threads"}}, 0},
      {"a string seq answers 0", {{"seq", "5"}, {"type", "request"}, {"command", "threads"}}, 0},
      {"an event is ignored", {{"seq", 1}, {"type", "event"}, {"command", "threads"}}, nullptr},
      {"a number command is ignored", {{"seq", 1}, {"type", "request"}, {"command", 5}}, nullptr},
      {"a missing command is ignored", {{"seq", 1}, {"type", "request"}}, nullptr},
      {"an array is ignored", json::array({1}), nullptr},
  };
  for (const Row& r : rows) {
    const auto out = d.handle(r.message);
    if (r.request_seq.is_null()) {
      EXPECT_TRUE(out.empty()) << r.what;
      continue;
    }
    // Exactly one message must be there before it is indexed below.
    ASSERT_EQ(out.size(), 1u) << r.what;
    EXPECT_EQ(out[0]["request_seq"], r.request_seq) << r.what;
    EXPECT_EQ(out[0]["body"]["threads"], json::parse(R"([{"id": 0, "name": "main_thread"}])")) << r.what;
  }
  // Command names are compared with their case, so this is not "threads". The reason quotes the
  // name as sent.
  const json unknown = d.request("Threads");
  EXPECT_EQ(unknown["success"], false);
  EXPECT_EQ(unknown["message"], "unknown command \"Threads\"");
  EXPECT_FALSE(unknown.contains("body"));
}

TEST(DapDispatch, StartUpOrderAndSequenceNumbers) {
  Dap d;
  using debugger::dap::RunState;
  // A launch before initialize is refused, and the next check shows that it leaves no mark on the
  // state.
  EXPECT_TRUE(d.fails("launch", nullptr));
  EXPECT_FALSE(d.server->state().launched);
  // Sent through handle because initialize gives two messages, the response and then the event,
  // and request would return just the first.
  const auto out = d.handle({{"seq", 1}, {"type", "request"}, {"command", "initialize"}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["body"], json::parse(R"({"supportsConfigurationDoneRequest": true,
      "supportsConditionalBreakpoints": true, "supportsEvaluateForHovers": true, "supportsSetVariable": true,
      "supportsInstructionBreakpoints": true, "supportsSteppingGranularity": true})"));
  EXPECT_EQ(out[1], json::parse(R"({"type": "event", "event": "initialized", "seq": 3})"));
  // The failed launch was message 1; a response and its event are numbered in turn.
  EXPECT_EQ(out[0]["seq"], 2);
  EXPECT_EQ(d.server->state().run_state, RunState::Initialized);
  // Initialized is not yet running, so there is nothing to pause.
  EXPECT_TRUE(d.fails("pause", nullptr));
  // Succeeds without moving the run state: it is launch that starts the run, and here it comes
  // after this request.
  d.body("configurationDone");
  EXPECT_EQ(d.server->state().run_state, RunState::Initialized);
  d.body("launch");
  EXPECT_EQ(d.server->state().run_state, RunState::Running);
  // A second initialize starts over; launch then succeeds again.
  d.body("initialize");
  EXPECT_EQ(d.server->state().run_state, RunState::Initialized);
  d.body("launch");
  EXPECT_EQ(d.server->state().run_state, RunState::Running);
}

// A continue while a step is under way ends the step: its temporary
// breakpoint goes, and a user breakpoint stays.
TEST(DapBreakpoints, ContinueDropsAPendingStep) {
  Dap d;
  // Set at main's first instruction, away from the address the step will use, so the two
  // breakpoints stay separate entries.
  ASSERT_TRUE(vm::debugger::set_breakpoint(*d.m.vm, d.main_address, vm::bp_action::Condition{}));
  EXPECT_EQ(d.request("next")["success"], true);
  // One breakpoint is the user's and the second belongs to the step that next has begun.
  ASSERT_EQ(d.m.vm->debugger.breakpoints.size(), 2u);
  EXPECT_EQ(d.m.vm->debugger.step_mode, 2);
  EXPECT_EQ(d.request("continue")["success"], true);
  // Zero means that no step is pending. The breakpoint that remains is identified by its address,
  // since a count of one alone could hide that the wrong one went.
  EXPECT_EQ(d.m.vm->debugger.step_mode, 0);
  ASSERT_EQ(d.m.vm->debugger.breakpoints.size(), 1u);
  EXPECT_EQ(d.m.vm->debugger.breakpoints.begin()->first, d.main_address);
}

TEST(DapBreakpoints, SetBreakpointsPerFile) {
  Dap d;
  // Without debug info no line can be turned into an address, so the request fails before its
  // arguments matter.
  EXPECT_EQ(
      d.request("setBreakpoints", {{"source", {{"path", "main.src"}}}, {"breakpoints", json::array()}})["message"],
      "no debug info available");
  d.load_debug_info();
  // A path that is not a string and a missing breakpoint list are both faults of the whole
  // request. A bad line inside the list, further down, spoils only its own entry.
  EXPECT_EQ(d.request("setBreakpoints", {{"source", {{"path", 5}}}, {"breakpoints", json::array()}})["message"],
            "invalid arguments");
  EXPECT_EQ(d.request("setBreakpoints", {{"source", {{"path", "main.src"}}}})["message"], "invalid arguments");
  EXPECT_EQ(
      d.request("setBreakpoints", {{"source", {{"path", "nope.src"}}}, {"breakpoints", json::array()}})["message"],
      "no such file");

  const uint32_t a = d.main_address;
  // Breakpoints of another file and a pending step survive.
  ASSERT_TRUE(vm::debugger::set_breakpoint(*d.m.vm, a + 8, vm::bp_action::Condition{}));
  vm::debugger::set_step_breakpoint(*d.m.vm, a + 6, 1);
  const json b = d.body("setBreakpoints", json::parse(R"({"source": {"path": "main.src"}, "breakpoints": [
      {"line": 1, "condition": "x", "logMessage": "at one"}, {"line": 9}, {"line": "3"}]})"));
  EXPECT_EQ(b["breakpoints"], json::parse(fmt::format(R"([{{"id": {}, "verified": true, "line": 1}},
      {{"verified": false, "message": "no line 9 in main.src"}},
      {{"verified": false, "message": "no line 0 in main.src"}}])",
                                                      a)));
  // A reference to the live table, so the checks after each later request see its current content.
  auto& bps = d.m.vm->debugger.breakpoints;
  ASSERT_TRUE(bps.contains(a));
  EXPECT_TRUE(std::holds_alternative<vm::bp_action::Print>(bps.at(a).action)) << "a log point ignores its condition";
  EXPECT_TRUE(std::holds_alternative<vm::bp_action::Step>(bps.at(a + 6).action));
  EXPECT_TRUE(bps.contains(a + 8));

  // An empty list clears the file's breakpoints, but not the step's.
  EXPECT_EQ(d.body("setBreakpoints", {{"source", {{"path", "main.src"}}}, {"breakpoints", json::array()}}),
            json::parse(R"({"breakpoints": []})"));
  EXPECT_FALSE(bps.contains(a));
  EXPECT_TRUE(bps.contains(a + 6));
  EXPECT_TRUE(bps.contains(a + 8));

  // A line without code gets the next line's address and reports that line.
  const json moved = d.body("setBreakpoints", json::parse(R"({"source": {"path": "main.src"}, "breakpoints": [
      {"line": 2, "condition": "x == 5"}]})"));
  EXPECT_EQ(moved["breakpoints"], json::parse(fmt::format(R"([{{"id": {}, "verified": true, "line": 3}}])", a + 6)));
  // A user's breakpoint at the address of a pending step takes the entry over: it held a Step
  // before and holds the condition now.
  ASSERT_TRUE(std::holds_alternative<vm::bp_action::Condition>(bps.at(a + 6).action));
  EXPECT_EQ(std::get<vm::bp_action::Condition>(bps.at(a + 6).action).expression, "x == 5");
}

// A full path names the file it leads to however it is spelled, so each line's
// answer quotes only the start of a long one.
TEST(DapBreakpoints, MissingLinesQuoteTheStartOfALongPath) {
  // A real directory is needed here, because the long spelling must lead to the same existing file
  // as the short one.
  testing_support::TempDir dir;
  dir.write("main.src", std::string_view("a\n"));
  Dap d;
  testing_support::DebugInfoFixture f;
  f.sources = {"main.src"};
  f.mappings = {{d.main_address, 0, 1}};
  d.session->debug_info = std::move(*debugger::DebugInfo::parse(testing_support::debug_info_json(f), dir.path()));
  // Each "./" added below lengthens the path by two bytes without changing where it leads, until
  // it has at least 5000.
  std::string path = dir.path().string() + "/";
  while (path.size() < 5000) path += "./";
  path += "main.src";
  // A path is quoted whole up to the longest path a host takes.
  const std::string quoted =
      path.substr(0, core::kQuotedPathBytes) + fmt::format("... ({} more bytes)", path.size() - core::kQuotedPathBytes);
  // Two missing lines are asked for, so the shortened quote is checked in each answer and not only
  // in the first.
  const json b = d.body("setBreakpoints",
                        {{"source", {{"path", path}}}, {"breakpoints", json::array({{{"line", 9}}, {{"line", 8}}})}});
  ASSERT_EQ(b["breakpoints"].size(), 2u);
  EXPECT_EQ(b["breakpoints"][0]["message"], "no line 9 in " + quoted);
  EXPECT_EQ(b["breakpoints"][1]["message"], "no line 8 in " + quoted);
}

// A line whose table entry names an address inside an instruction is
// answered unverified with that address; the other lines are still set.
TEST(DapBreakpoints, ALineAtAnAddressThatTakesNoBreakpoint) {
  Dap d;
  testing_support::DebugInfoFixture f;
  f.sources = {"main.src"};
  // PUSH starts at main_address and is 6 bytes long, so main_address + 3 falls within it.
  f.mappings = {{d.main_address, 0, 1}, {d.main_address + 3, 0, 2}};
  d.session->debug_info = std::move(*debugger::DebugInfo::parse(testing_support::debug_info_json(f), "/game"));
  // The bad line comes first, which shows that its failure does not keep the one after it from
  // being set.
  const json b = d.body("setBreakpoints", json::parse(R"({"source": {"path": "main.src"},
      "breakpoints": [{"line": 2}, {"line": 1}]})"));
  // An unverified answer has no id, and its message gives the address in hexadecimal.
  EXPECT_EQ(b["breakpoints"], json::parse(fmt::format(R"([
      {{"verified": false, "message": "failed to set breakpoint at 0x{:x}"}},
      {{"id": {}, "verified": true, "line": 1}}])",
                                                      d.main_address + 3, d.main_address)));
  EXPECT_EQ(d.m.vm->debugger.breakpoints.size(), 1u);
}

TEST(DapBreakpoints, InstructionBreakpointsReplaceTheirOwnSet) {
  Dap d;
  const uint32_t a = d.main_address;
  auto& bps = d.m.vm->debugger.breakpoints;
  const std::string hex = fmt::format("{:x}", a);
  // The same address is written with 0x, with 0X, with a plus sign and with nine leading zeros.
  // The offset of 1 points inside PUSH and the one of 6 at RETURN.
  const json b = d.body("setInstructionBreakpoints",
                        {{"breakpoints", json::array({{{"instructionReference", "0x" + hex}},
                                                      {{"instructionReference", "0X" + hex}, {"offset", 6}},
                                                      {{"instructionReference", "+" + hex}, {"offset", 1}},
                                                      {{"instructionReference", "0x000000000" + hex}}})}});
  // The answer repeats the address with the offset added, as hexadecimal without a prefix, even
  // where no breakpoint could be set.
  EXPECT_EQ(b["breakpoints"], json::parse(fmt::format(R"([{{"instructionReference": "{:x}", "verified": true}},
      {{"instructionReference": "{:x}", "verified": true}}, {{"instructionReference": "{:x}", "verified": false}},
      {{"instructionReference": "{:x}", "verified": true}}])",
                                                      a, a + 6, a + 1, a)));
  // Only addresses that took a breakpoint are remembered, so main_address + 1 is missing, while
  // the one named twice is listed twice.
  EXPECT_EQ(d.server->state().instruction_breakpoints, (std::vector<uint32_t>{a, a + 6, a}));
  // A bad reference anywhere changes nothing.
  for (const char* bad : {"0x", "1a0h", "", "0x123456789", "-10", "0x0x1"})
    EXPECT_TRUE(
        d.fails("setInstructionBreakpoints",
                {{"breakpoints", json::array({{{"instructionReference", hex}}, {{"instructionReference", bad}}})}}))
        << bad;
  // An offset alone gives no address to count from, and the whole request fails.
  EXPECT_TRUE(d.fails("setInstructionBreakpoints", {{"breakpoints", json::array({{{"offset", 2}}})}}));
  EXPECT_TRUE(d.fails("setInstructionBreakpoints", {{"breakpoints", "x"}}));
  // The failed requests above each had a valid entry or a new list, yet the set from the first
  // request is still in place.
  EXPECT_TRUE(bps.contains(a + 6));
  // Offsets wrap modulo 2^32: 0x10 - 2 is 0xe.
  const json w = d.body("setInstructionBreakpoints",
                        {{"breakpoints", json::array({{{"instructionReference", "0x10"}, {"offset", -2}}})}});
  EXPECT_EQ(w["breakpoints"][0]["instructionReference"], "e");
  // The list that came last replaces the earlier one, so both old addresses are free again even
  // though the new one lies elsewhere.
  EXPECT_FALSE(bps.contains(a));
  EXPECT_FALSE(bps.contains(a + 6));
}

TEST(DapInspect, StackTraceAndScopes) {
  Dap d;
  auto& vm = *d.m.vm;
  // Three frames: an invalid function outermost, then main, then main again.
  vm.frames.insert(vm.frames.begin(), vm::CallFrame{99, 0, -1, -1, -1});
  // This frame has no pages, which is why its scopes are empty further down.
  vm.frames.push_back(vm::CallFrame{d.m.main, static_cast<int32_t>(d.main_address + 6), -1, -1, -1});
  // A frame keeps the address it was called from, and the trace shows that address for its caller.
  // The 2 therefore appears at the outermost frame, and main_address + 6 from the newest frame
  // appears at the one below it.
  vm.frames[1].call_address = 2;
  d.load_debug_info();
  // One level from frame 1 is asked for, but the answer holds all three frames; neither argument
  // narrows it.
  const json t = d.body("stackTrace", {{"startFrame", 1}, {"levels", 1}});
  EXPECT_EQ(t["totalFrames"], 3);
  ASSERT_EQ(t["stackFrames"].size(), 3u);
  // Frames are listed innermost first, while an id is the index in the VM's list counted from the
  // outermost, so the first entry has id 2.
  EXPECT_EQ(t["stackFrames"][0], json::parse(fmt::format(R"({{"id": 2, "name": "main",
      "instructionPointerReference": "{:x}", "column": 0, "line": 1,
      "source": {{"name": "main.src", "path": "/game/src/main.src", "sourceReference": 0}}}})",
                                                         d.main_address)));
  EXPECT_EQ(t["stackFrames"][1]["id"], 1);
  EXPECT_EQ(t["stackFrames"][1]["instructionPointerReference"], fmt::format("{:x}", d.main_address + 6));
  EXPECT_EQ(t["stackFrames"][1]["line"], 3);
  EXPECT_EQ(t["stackFrames"][2], json::parse(R"({"id": 0, "name": "<invalid function>",
      "instructionPointerReference": "2", "column": 0, "line": 0})"));

  const int64_t lp = vm.frames[1].page_slot;
  const int64_t sp = vm.frames[1].struct_page;
  // A reference packs a heap slot and a kind into one number: slot * 16 plus 0 for arguments, 1
  // for locals, 2 for members and 3 for a whole page. Slot 5 with its locals would be 81.
  EXPECT_EQ(d.body("scopes", {{"frameId", 1}})["scopes"], json::parse(fmt::format(R"([
      {{"name": "Arguments", "presentationHint": "arguments", "variablesReference": {}}},
      {{"name": "Locals", "presentationHint": "locals", "variablesReference": {}}},
      {{"name": "Members", "presentationHint": "locals", "variablesReference": {}}}])",
                                                                                  lp * 16, lp * 16 + 1, sp * 16 + 2)));
  EXPECT_EQ(d.body("scopes", {{"frameId", 2}})["scopes"], json::array()) << "no pages";
  // Frame 3 is one past the end and -1 lies before the start. The values 1.0 and "1" fail because
  // an id must be a JSON integer.
  for (const json& bad : {json(0), json(3), json(-1), json(1.0), json("1")})
    EXPECT_TRUE(d.fails("scopes", {{"frameId", bad}})) << bad << " (frame 0 has an invalid function)";
}

TEST(DapInspect, VariablesOfEveryKind) {
  Dap d;
  auto& vm = *d.m.vm;
  const int64_t lp = vm.frames[0].page_slot;
  const int64_t sp = vm.frames[0].struct_page;
  auto names = [](const json& vars) {
    std::vector<std::string> out;
    for (const json& v : vars) out.push_back(v["name"]);
    return out;
  };
  // No arguments is an empty list and a success, not a failed request.
  const json args = d.body("variables", {{"variablesReference", lp * 16}})["variables"];
  EXPECT_EQ(args, json::array()) << "main has no arguments";
  const json locals = d.body("variables", {{"variablesReference", lp * 16 + 1}})["variables"];
  EXPECT_EQ(names(locals), (std::vector<std::string>{"x", "r", "pad"}));
  // A reference of 0 tells the client that the value has no children to ask for.
  EXPECT_EQ(locals[0], json::parse(R"({"name": "x", "value": "5", "type": "int", "variablesReference": 0})"));
  // Members leave out the void one; the array member refers to its page.
  const json members = d.body("variables", {{"variablesReference", sp * 16 + 2}})["variables"];
  EXPECT_EQ(names(members), (std::vector<std::string>{"a", "b"}));
  // The member's value is itself the heap slot of the array's page, which is what its reference is
  // built from.
  const int32_t b_arr = vm.heap.slot(static_cast<std::size_t>(sp)).page()->values[1];
  EXPECT_EQ(members[1]["variablesReference"], int64_t{b_arr} * 16 + 3);
  // The reference is taken from the previous answer, the way a client walks down from a variable
  // to its children.
  const json elements = d.body("variables", {{"variablesReference", members[1]["variablesReference"]}})["variables"];
  EXPECT_EQ(elements, json::parse(R"([{"name": "[0]", "value": "1", "type": "int", "variablesReference": 0},
      {"name": "[1]", "value": "2", "type": "int", "variablesReference": 0}])"));
  // Slot 0 is the global page.
  const json globals = d.body("variables", {{"variablesReference", 3}})["variables"];
  EXPECT_EQ(names(globals), (std::vector<std::string>{"s", "x", "f", "str", "arr", "structs", "dlg", "flag"}));
  // The global s and the frame's members are the same struct page, reached here as a whole page
  // and above as members.
  EXPECT_EQ(globals[0]["variablesReference"], sp * 16 + 3);
  EXPECT_EQ(globals[1]["value"], "42");
  EXPECT_EQ(globals[5]["type"], "array<S>");
  // Values that refer to an array page say how many elements it has, so a
  // client can ask for them a page at a time; a struct has none.
  EXPECT_EQ(globals[4].value("indexedVariables", 0), 3);
  EXPECT_EQ(members[1].value("indexedVariables", 0), 2);
  EXPECT_FALSE(globals[0].contains("indexedVariables"));
  EXPECT_FALSE(globals[1].contains("indexedVariables"));

  const int32_t str = vm.heap.slot(0).page()->values[3];
  // Kinds 4 and 15 do not exist, -16 gives a negative slot, the string's slot holds no page, and
  // 2^40 gives slot 2^36, far past the heap. The last two are not JSON integers.
  for (const json& bad : {json(lp * 16 + 4), json(lp * 16 + 15), json(-16), json(int64_t{str} * 16 + 3),
                          json(int64_t{1} << 40), json("3"), json(3.0)})
    EXPECT_TRUE(d.fails("variables", {{"variablesReference", bad}})) << bad;
  // A struct page read as a local page names no function.
  vm.heap.slot(static_cast<std::size_t>(sp)).page()->index = 77;
  EXPECT_TRUE(d.fails("variables", {{"variablesReference", sp * 16 + 2}}));
}

// The names of a listing's entries.
std::vector<std::string> names_of(const json& vars) {
  std::vector<std::string> out;
  for (const json& v : vars) out.push_back(v["name"]);
  return out;
}

// A client pages through an array with start and count, and a filter that
// leaves out indexed children lists none of an array's elements.
TEST(DapInspect, VariablesListTheWindowAsked) {
  Dap d;
  const int64_t ten = int64_t{d.m.array(14, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})} * 16 + 3;
  // Slot 0 * 16 + 3 is the global page read whole.
  const int64_t globals = 3;
  struct Row {
    const char* what;
    int64_t reference;
    json window;
    std::vector<std::string> names;
  };
  // The window is clamped instead of refused. With both start and count at INT64_MAX their sum
  // does not fit in 64 bits, so the end of the window cannot be found by simply adding them. In
  // the globals, a start of 2 and a count of 2 skip s and x and give f and str.
  const Row rows[] = {
      {"start and count pick the elements", ten, {{"start", 4}, {"count", 3}}, {"[4]", "[5]", "[6]"}},
      {"a count of 0 lists to the end", ten, {{"start", 8}, {"count", 0}}, {"[8]", "[9]"}},
      {"a count past the end stops there", ten, {{"start", 9}, {"count", 100}}, {"[9]"}},
      {"a start past the end lists nothing", ten, {{"start", 10}, {"count", 2}}, {}},
      {"a start far past the end lists nothing", ten, {{"start", INT64_MAX}, {"count", INT64_MAX}}, {}},
      {"a negative start starts at the first", ten, {{"start", -3}, {"count", 2}}, {"[0]", "[1]"}},
      {"a start that is no integer starts at the first", ten, {{"start", "4"}, {"count", 1}}, {"[0]"}},
      {"a negative count lists to the end", ten, {{"start", 7}, {"count", -1}}, {"[7]", "[8]", "[9]"}},
      {"the indexed filter keeps the elements", ten, {{"start", 1}, {"count", 1}, {"filter", "indexed"}}, {"[1]"}},
      {"the named filter leaves out every element", ten, {{"filter", "named"}}, {}},
      {"a window over named variables counts the listed ones", globals, {{"start", 2}, {"count", 2}}, {"f", "str"}},
      {"the indexed filter leaves out named variables", globals, {{"filter", "indexed"}}, {}},
      {"the named filter keeps named variables", globals, {{"start", 7}, {"filter", "named"}}, {"flag"}},
  };
  for (const Row& r : rows) {
    json args = r.window;
    args["variablesReference"] = r.reference;
    EXPECT_EQ(names_of(d.body("variables", args)["variables"]), r.names) << r.what;
  }
  // An element keeps its own index as its name and is not renumbered from the start of the window.
  EXPECT_EQ(d.body("variables", {{"variablesReference", ten}, {"start", 3}, {"count", 1}})["variables"],
            json::parse(R"([{"name": "[3]", "value": "3", "type": "int", "variablesReference": 0}])"));
}

// However many children a page has, a listing stops once its entries pass
// the display's cut, and says so with a last entry "<...>". (Built without a
// request: the answer's megabyte need not be written and read back.)
TEST(DapInspect, VariablesListingsStopAtTheDisplayCut) {
  debugger_test::Machine m;
  using debugger::dap::ReferenceKind;
  // Three of these pass the cut.
  const std::string long_text(debugger::kMaxDisplayBytes / 3 + 1, 'a');
  std::vector<int32_t> strings;
  // Four strings are made although three pass the cut, so that one is left for the mark to
  // replace.
  for (int i = 0; i < 4; ++i) strings.push_back(m.string(long_text));
  const vm::Page* arr = m.vm->heap.slot(static_cast<std::size_t>(m.array(16, strings))).page();
  const auto cut = debugger::dap::collect_variables(*m.vm, arr, ReferenceKind::WholePage);
  ASSERT_TRUE(cut);
  // The entry that crosses the cut is still listed whole, as the check of its value shows; the
  // listing stops only after it.
  EXPECT_EQ(names_of(*cut), (std::vector<std::string>{"[0]", "[1]", "[2]", "<...>"}));
  // Compared whole, so that a failure does not print the long values.
  EXPECT_TRUE(cut->back() == json::parse(R"({"name": "<...>", "value": "<...>", "variablesReference": 0})"));
  EXPECT_TRUE((*cut)[2]["value"] == "\"" + long_text + "\"");
  // Named variables are held to the same cut: the globals after a long
  // string give way to the mark.
  vm::Page& globals = *m.vm->heap.slot(0).page();
  globals.values[3] = m.string(std::string(debugger::kMaxDisplayBytes, 'b'));
  const auto named = debugger::dap::collect_variables(*m.vm, &globals, ReferenceKind::WholePage);
  ASSERT_TRUE(named);
  // The globals arr, structs, dlg and flag no longer appear, although they are short themselves.
  EXPECT_EQ(names_of(*named), (std::vector<std::string>{"s", "x", "f", "str", "<...>"}));
}

// An answer that cannot be held for want of memory fails that request alone:
// the session answers the next one, and a smaller window of the same page.
TEST(DapInspect, AnAnswerThatCannotBeHeldFailsAlone) {
  Dap d;
  std::vector<int32_t> strings;
  // Three strings of 30 KiB make 90 KiB, more than the 64 KiB allowed below, while a single one
  // fits.
  for (int i = 0; i < 3; ++i) strings.push_back(d.m.string(std::string(30 << 10, 'a')));
  const int64_t arr = int64_t{d.m.array(16, strings)} * 16 + 3;
  // Asked before the limit is set, to learn the number from which the next two responses must
  // count on.
  const int64_t before = d.request("threads")["seq"];
  d.refuse_frames_above = 64 << 10;
  // The frame with the listing is refused as it is written, and a short failure goes out in its
  // place.
  const json failed = d.request("variables", {{"variablesReference", arr}});
  EXPECT_EQ(failed["success"], false);
  EXPECT_FALSE(failed.contains("body"));
  const json next = d.request("threads");
  EXPECT_EQ(next["body"]["threads"].size(), 1u);
  // The answer that never went out leaves no gap in the numbering.
  EXPECT_EQ(failed["seq"], before + 1);
  EXPECT_EQ(next["seq"], before + 2);
  // The limit is still in force here: asking for one element makes an answer that fits.
  EXPECT_EQ(names_of(d.body("variables", {{"variablesReference", arr}, {"count", 1}})["variables"]),
            std::vector<std::string>{"[0]"});
}

TEST(DapInspect, SetVariableStoresByType) {
  Dap d;
  auto& vm = *d.m.vm;
  const int64_t globals = 3;
  auto& g = vm.heap.slot(0).page()->values;
  struct Row {
    const char* name;
    const char* text;
    std::optional<std::string> shown;  // none: the request fails
  };
  // Integers take a sign but no blank and no hexadecimal, and 2147483648 is 2^31, one too many. A
  // bool accepts any text, with "yes" stored as false. A pair of quotes around a string is taken
  // off; a lone one is kept and shown inside the display's own two. A struct such as s cannot be
  // set.
  const Row rows[] = {
      {"x", "-17", "-17"},
      {"x", "+2147483647", "2147483647"},
      {"x", " 5", std::nullopt},
      {"x", "2147483648", std::nullopt},
      {"x", "0x10", std::nullopt},
      {"f", "2.5", "2.500000"},
      {"f", "2.5x", std::nullopt},
      {"f", "+1.5e1", "15.000000"},
      {"f", "-.5", "-0.500000"},
      {"f", "+-1", std::nullopt},
      {"f", "nan(1)", std::nullopt},
      {"flag", "true", "true"},
      {"flag", "yes", "false"},
      {"flag", "1", "true"},
      {"str", "\"quoted\"", "\"quoted\""},
      {"str", "\"", "\"\"\""},
      {"s", "1", std::nullopt},
      {"nosuch", "1", std::nullopt},
  };
  for (const Row& r : rows) {
    const json resp = d.request("setVariable", {{"variablesReference", globals}, {"name", r.name}, {"value", r.text}});
    // For a row without a shown value only the refusal matters.
    if (!r.shown) {
      EXPECT_EQ(resp["success"], false) << r.name << " = " << r.text;
      continue;
    }
    ASSERT_EQ(resp["success"], true) << r.name << " = " << r.text;
    EXPECT_EQ(resp["body"]["value"], *r.shown) << r.name << " = " << r.text;
    EXPECT_EQ(resp["body"]["variablesReference"], 0);
  }
  // This is the last value that was accepted for x; the three refused ones after it changed
  // nothing.
  EXPECT_EQ(g[1], 2147483647);

  // A string shared with another holder: the variable gets its own.
  const int32_t shared = g[3];
  // Counts a second holder that does not exist, so the string looks shared without another
  // variable being set up.
  vm.heap.slot(static_cast<std::size_t>(shared)).ref_count += 1;
  d.body("setVariable", {{"variablesReference", globals}, {"name", "str"}, {"value", "mine"}});
  EXPECT_NE(g[3], shared);
  // The other holder still reads the lone quote that the table's last string row stored.
  EXPECT_EQ(vm.heap.slot(static_cast<std::size_t>(shared)).string()->to_utf8_in(core::TextEncoding::Utf8), "\"");
  // The variable gave up its share when it got its own string: the count went from 2 back to 1.
  EXPECT_EQ(vm.heap.slot(static_cast<std::size_t>(shared)).ref_count, 1);
  EXPECT_EQ(vm.heap.slot(static_cast<std::size_t>(g[3])).string()->to_utf8_in(core::TextEncoding::Utf8), "mine");

  // Array elements by "[n]", locals by kind.
  const int64_t arr = int64_t{g[4]} * 16 + 3;
  EXPECT_EQ(d.body("setVariable", {{"variablesReference", arr}, {"name", "[2]"}, {"value", "7"}})["value"], "7");
  EXPECT_EQ(vm.heap.slot(static_cast<std::size_t>(g[4])).page()->values[2], 7);
  // The array has three elements, so "[3]" is one past the end. The others lack an index, the
  // brackets or a plain unsigned number.
  for (const char* bad : {"[3]", "[-1]", "[]", "2", "[1x]"})
    EXPECT_TRUE(d.fails("setVariable", {{"variablesReference", arr}, {"name", bad}, {"value", "1"}})) << bad;
  const int64_t lp = vm.frames[0].page_slot;
  EXPECT_TRUE(d.fails("setVariable", {{"variablesReference", lp * 16}, {"name", "x"}, {"value", "1"}}))
      << "x is a local, not an argument";
  d.body("setVariable", {{"variablesReference", lp * 16 + 1}, {"name", "x"}, {"value", "9"}});
  // The first value of the local page is x, so the write went to the page itself and not to a
  // copy.
  EXPECT_EQ(vm.heap.slot(static_cast<std::size_t>(lp)).page()->values[0], 9);
  EXPECT_TRUE(d.fails("setVariable", {{"variablesReference", lp * 16 + 3}, {"name", "x"}, {"value", "1"}}))
      << "a whole local page matches no name";
  // A missing value and one that is not a string are both refused, even for an int variable.
  EXPECT_TRUE(d.fails("setVariable", {{"variablesReference", globals}, {"name", "x"}}));
  EXPECT_TRUE(d.fails("setVariable", {{"variablesReference", globals}, {"name", "x"}, {"value", 1}}));
}

// setVariable stores the whole of a long string and answers its start and
// the display's mark, in a frame a client can take; the session goes on.
TEST(DapInspect, SetVariableAnswersTheStartOfALongString) {
  Dap d;
  // Frames above this size are refused, so an answer holding the whole string could not be sent.
  d.refuse_frames_above = 2'000'000;
  // The string has 3 MiB of a control character that JSON writes as six characters, so in full it
  // would take 18 MiB in a frame.
  const std::string long_value(3u << 20, '\x01');
  const json r = d.request("setVariable", {{"variablesReference", 3}, {"name", "str"}, {"value", long_value}});
  ASSERT_EQ(r["success"], true);
  const std::string shown = r["body"]["value"];
  EXPECT_TRUE(shown.starts_with("\"\x01") && shown.ends_with("\x01\" <...>")) << shown.size();
  const int32_t stored = d.m.vm->heap.slot(0).page()->values[3];
  // Only the answer is shortened; the variable holds every byte.
  EXPECT_EQ(d.m.vm->heap.slot(static_cast<std::size_t>(stored)).string()->size(), long_value.size());
  EXPECT_EQ(d.request("threads")["body"]["threads"].size(), 1u);
}

TEST(DapInspect, EvaluateInAFrame) {
  Dap d;
  auto& vm = *d.m.vm;
  // An outer frame of main where x is 6, under the fixture's frame where x is 5.
  const int32_t outer = d.m.page(vm::PageType::LocalPage, d.m.main, {6, 0, 0});
  // Put at the front, so it becomes frame 0 and the fixture's frame moves to 1.
  vm.frames.insert(vm.frames.begin(), vm::CallFrame{d.m.main, 0, -1, outer, -1});
  EXPECT_EQ(d.body("evaluate", {{"expression", "x"}}), json::parse(R"({"result": "5", "type": "int",
      "variablesReference": 0})"));
  EXPECT_EQ(d.body("evaluate", {{"expression", "x"}, {"frameId", 0}})["result"], "6");
  EXPECT_EQ(d.body("evaluate", {{"expression", "x"}, {"frameId", 1}})["result"], "5");
  EXPECT_EQ(d.body("evaluate", {{"expression", "x"}, {"frameId", 9}})["result"], "5") << "out of range: selection";
  // The selected frame has not moved, so a frameId holds for its own evaluation alone. The
  // selection counts from the innermost frame: 0 stands for the frame where x is 5, whereas a
  // frameId of 0 is the outermost.
  EXPECT_EQ(vm.debugger.current_frame, 0);
  const json s = d.body("evaluate", {{"expression", "s"}});
  EXPECT_EQ(s["variablesReference"], int64_t{vm.heap.slot(0).page()->values[0]} * 16 + 3);
  EXPECT_FALSE(s.contains("indexedVariables"));
  const json arr = d.body("evaluate", {{"expression", "arr"}});
  EXPECT_EQ(arr["variablesReference"], int64_t{vm.heap.slot(0).page()->values[4]} * 16 + 3);
  EXPECT_EQ(arr.value("indexedVariables", 0), 3);
  // A failed evaluation is a failed request carrying the reason.
  const json e = d.request("evaluate", {{"expression", "nope"}});
  // Checked through request, because fails would reject a response that carries a message.
  EXPECT_EQ(e["success"], false);
  EXPECT_EQ(e["message"], "Unbound variable: 'nope'");
  // The reason quotes only the start of an expression as large as a message may be.
  const json big = d.request("evaluate", {{"expression", std::string(debugger::dap::kMaxContentLength - 100, 'n')}});
  // The 100 bytes left free are room for the rest of the request around the expression.
  const std::size_t sent = debugger::dap::kMaxContentLength - 100;
  EXPECT_EQ(big["message"], fmt::format("Unbound variable: '{}... ({} more bytes)'",
                                        std::string(core::kQuotedBytes, 'n'), sent - core::kQuotedBytes));
  // An expression that is not a string is a bad argument and fails without a reason, unlike one
  // that cannot be evaluated.
  EXPECT_TRUE(d.fails("evaluate", {{"expression", 5}}));
}

TEST(DapCustom, InspectionQueriesThroughTheHost) {
  Dap d;
  InspectingHost host;
  // The host's array is wrapped under "entities", and an argument the command does not know is no
  // fault.
  EXPECT_EQ(d.body("vexlon.scene", {{"ignored", 1}}, &host), json::parse(R"({"entities": [{"id": 1}]})"));
  EXPECT_EQ(d.body("vexlon.scene"), json::parse(R"({"entities": []})")) << "a plain host answers nothing";
  // A negative id is not filtered out: the host is asked for -1 and the answer repeats it.
  EXPECT_EQ(d.body("vexlon.renderParts", {{"partsId", -1}}, &host),
            json::parse(R"({"partsId": -1, "texture": {"width": 2}})"));
  EXPECT_EQ(d.body("vexlon.partsTexture", {{"partsId", 3}}, &host),
            json::parse(R"({"partsId": 3, "texture": {"width": 2}})"));
  // 2^32 + 5 is 4294967301. The reply repeats the id in full, while the host's 32-bit parameter
  // gets only the low half, recorded as "entity 5" below.
  EXPECT_EQ(d.body("vexlon.renderEntity", {{"entityId", (int64_t{1} << 32) + 5}}, &host),
            json::parse(R"({"entityId": 4294967301, "texture": {"width": 2}})"));
  // The sprite's answer is the host's object itself, with no id and no "texture" around it.
  EXPECT_EQ(d.body("vexlon.spriteTexture", {{"spriteId", 8}}, &host), json::parse(R"({"width": 2})"));
  // A sprite id keeps all 64 bits.
  EXPECT_EQ(d.body("vexlon.spriteTexture", {{"spriteId", (int64_t{1} << 32) + 5}}, &host),
            json::parse(R"({"width": 2})"));
  EXPECT_EQ(d.body("vexlon.spriteTexture", {{"spriteId", INT64_MIN}}, &host), json::parse(R"({"width": 2})"));
  EXPECT_EQ(host.asked, (std::vector<std::string>{"parts -1", "texture 3", "entity 5", "sprite 8", "sprite 4294967301",
                                                  "sprite -9223372036854775808"}));
  host.asked.clear();
  // The number 2.0 is a float in JSON, and UINT64_MAX does not fit in a signed 64-bit id; neither
  // is rounded or cut down to one that fits.
  for (const json& bad : {json(2.0), json("2"), json(nullptr), json(UINT64_MAX)})
    EXPECT_TRUE(d.request("vexlon.renderParts", {{"partsId", bad}}, &host)["success"] == false) << bad;
  EXPECT_TRUE(d.request("vexlon.renderParts", {{"other", 1}}, &host)["success"] == false);
  EXPECT_TRUE(host.asked.empty()) << "a bad id never reaches the host";
  // Here the id is valid and the host is asked, but it has nothing for 404, so the request fails
  // as it does with a plain host.
  EXPECT_TRUE(d.request("vexlon.spriteTexture", {{"spriteId", 404}}, &host)["success"] == false);
  EXPECT_TRUE(d.fails("vexlon.partsTexture", {{"partsId", 1}})) << "a plain host answers nothing";
}

}  // namespace

}  // namespace dap_requests_test
