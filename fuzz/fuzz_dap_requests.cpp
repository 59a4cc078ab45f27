// Fuzzes the protocol's request dispatcher on a stopped machine and checks that each request gets exactly one answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "testing/sample_programs.h"
#include "testing/vm_harness.h"
#include "vm/page.h"

namespace {

using nlohmann::json;

// The line table of the fib program: a few lines in fib.src.
constexpr std::string_view kDebugInfo =
    R"({"version": "alpha-1", "sources": ["fib.src"], "mappings": [[6, 0, 1], [14, 0, 2], [30, 0, 3], [60, 0, 5]]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = debugger::dap::parse_message(text);
  if (!message) return 0;

  auto image = script::Ain::create(*testing_support::assemble(testing_support::fib_program(3)));
  auto vm = std::move(*vm::Vm::create(std::move(*image), {}, {}));
  testing_support::RecordingHost host;
  (void)vm::init_globals(*vm, host);
  std::vector<json> sent;
  debugger::SessionOptions o;
  o.dap = true;
  o.read_startup_file = false;
  o.dap_output = [&](std::string_view f) { sent.push_back(json::parse(f.substr(f.find("\r\n\r\n") + 4))); };
  auto session = debugger::attach(*vm, std::move(o));
  session->debug_info = std::move(*debugger::DebugInfo::parse(kDebugInfo, "."));
  auto* server = session->dap_server();
  server->state().active = true;
  // No client input will come: a pause reports its stop and returns.
  server->state().input_ended = true;
  server->state().run_state = debugger::dap::RunState::Running;
  // Stopped in fib(3) called from main.
  const int32_t fib = *vm->image.function_index_str("fib");
  const int32_t main = *vm->image.function_index_str("main");
  auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, fib, 1));
  page->values = {3};
  const int32_t lp = vm::heap::alloc_page(vm->heap, std::move(page));
  vm->frames = {vm::CallFrame{main, 0, -1, -1, -1}, vm::CallFrame{fib, 0x70, 0x76, lp, -1}};
  vm->ip = vm->image.functions[static_cast<std::size_t>(fib)].address;

  (void)server->handle_request(*vm, host, *message);

  const bool is_request = message->is_object() && message->contains("type") && (*message)["type"] == "request" &&
                          message->contains("command") && (*message)["command"].is_string();
  std::size_t responses = 0;
  for (const json& m : sent) {
    if (m["type"] != "response") continue;
    ++responses;
    if (m["command"] != (*message)["command"]) __builtin_trap();
    const json* seq = message->contains("seq") ? &(*message)["seq"] : nullptr;
    if (m["request_seq"] != debugger::dap::json_int64(seq).value_or(0)) __builtin_trap();
  }
  if (responses != (is_request ? 1u : 0u)) __builtin_trap();
  // Messages are numbered from 1 without gaps.
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (sent[i]["seq"] != static_cast<int64_t>(i + 1)) __builtin_trap();
  return 0;
}
