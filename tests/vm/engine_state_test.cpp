// The engine state snapshot: key order, the globals digest and summary, the
// execution point and its bounds.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <cstdlib>
#include <new>

#include "testing/sanitizers.h"
#include "testing/vm_harness.h"
#include "vm/engine_state.h"
#include "vm/vm.h"

namespace {

// A heap of so many bytes for the thread that asks for one: each allocation
// takes its bytes from the room left, and fails once there is none, and each
// release gives its bytes back, as an allocator at the end of its memory does.
thread_local bool t_limited = false;
thread_local std::ptrdiff_t t_room = 0;

}  // namespace

// ThreadSanitizer's runtime owns the allocation functions, and that build runs
// only the threaded tests.
#if !VEXLON_TSAN_BUILD
void* operator new(std::size_t size) {
  void* p = nullptr;
  if (!t_limited || static_cast<std::ptrdiff_t>(size) <= t_room) p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (t_limited) t_room -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (t_limited && p) t_room += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
  std::free(p);
}
// Every other form of the plain allocation functions goes through these two,
// so that whatever takes memory takes it from the same room, and gives it back
// the way it was taken.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
#endif

namespace engine_state_test {

using namespace testing_support;

namespace {

std::string digest_of(std::string_view bytes) {
  vm::Fnv1a64 h;
  for (char c : bytes) h.feed(static_cast<uint8_t>(c));
  return fmt::format("{:016x}", h.value);
}

TEST(EngineStateTest, Fnv1a64StandardVectors) {
  // The last value was worked out with an independent implementation.
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
      {std::string_view("\x01\x00\x00\x00", 4), "ad2aca7747985764"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(digest_of(in), out) << in;
}

std::unique_ptr<vm::Vm> machine(const std::string& globals) {
  RecordingHost host;
  auto r = run_text(".version 14\n" + globals + ".function f Int\nPUSH 0\nRETURN\n.end\n", "f", host);
  EXPECT_TRUE(r.result.has_value()) << error_text(r.result);
  r.vm->stack.clear();
  return std::move(r.vm);
}

TEST(EngineStateTest, KeysAndNeutralFields) {
  auto v = machine("");
  const nlohmann::json j = vm::export_engine_state(*v);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"abiVersion", "capture", "data", "engineId", "engineSpecific",
                                            "engineVariant", "engineVersion", "execution", "faultContext", "io",
                                            "media", "schema"}));
  EXPECT_EQ(j["schema"], "pardell.engine_state.v1");
  EXPECT_EQ(j["engineVariant"], "ain_v14");
  EXPECT_EQ(j["data"]["bankDigests"]["globalScalarsFnv1a64"], "cbf29ce484222325");
  EXPECT_TRUE(j["execution"]["activeLabel"].is_null());
  EXPECT_TRUE(j["execution"]["callStack"].empty());
  EXPECT_EQ(j["execution"]["programCounter"], v->ip);
  EXPECT_EQ(j["media"]["logicalWidth"], 800);
  EXPECT_GT(j["capture"]["timestampMs"].get<int64_t>(), 0);
  // The text is written with the keys in that order.
  const std::string text = vm::engine_state_text(*v);
  EXPECT_EQ(text.rfind("{\"abiVersion\":1,\"capture\":{\"safepoint\":\"poll_hook\",\"status\":\"ok\",\"timestampMs\":", 0),
            0u)
      << text;
  EXPECT_NE(text.find("\"faultContext\":{\"lastErrorCode\":null,\"lastErrorMessage\":null,\"recentLogs\":[],"
                      "\"unimplementedOps\":{}},\"io\":{\"compatibilityProfile\":null,\"encoding\":null,"
                      "\"missingResources\":[],\"mountedArchives\":[]}"),
            std::string::npos);
}

TEST(EngineStateTest, GlobalsSummary) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::string globals;
    std::string digest_input;  // the bytes fed, as a string
    int flags, non_zero_flags, numeric, samples_numbers, samples_switches;
  };
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += fmt::format(".global i{} Int {}\n", i, i + 1);
  std::string seventy_bytes;
  for (int i = 0; i < 70; ++i) seventy_bytes += std::string{static_cast<char>(i + 1), 0, 0, 0};
  const Case cases[] = {
      {"one int", ".global a Int 1\n", std::string("\x01\0\0\0", 4), 0, 0, 1, 1, 0},
      {"bool 7 feeds 1", ".global b Bool 7\n", std::string("\x01", 1), 1, 1, 0, 0, 1},
      {"zero bool and string", ".global b Bool 0\n.global s String \"x\"\n", std::string("\0", 1), 1, 0, 0, 0, 0},
      {"seventy ints", seventy, seventy_bytes, 0, 0, 70, 64, 0},
  };
  for (const auto& c : cases) {
    auto v = machine(c.globals);
    const nlohmann::json d = vm::export_engine_state(*v)["data"];
    EXPECT_EQ(d["bankDigests"]["globalScalarsFnv1a64"], digest_of(c.digest_input)) << c.name;
    EXPECT_EQ(d["flagCount"], c.flags) << c.name;
    EXPECT_EQ(d["nonZeroFlagCount"], c.non_zero_flags) << c.name;
    EXPECT_EQ(d["numericVarCount"], c.numeric) << c.name;
    EXPECT_EQ(d["sampleNumbers"].size(), static_cast<std::size_t>(c.samples_numbers)) << c.name;
    EXPECT_EQ(d["sampleSwitches"].size(), static_cast<std::size_t>(c.samples_switches)) << c.name;
    EXPECT_EQ(d["stringVarCount"], vm::export_engine_state(*v)["engineSpecific"]["heap"]["liveStrings"]);
  }
  // Floats: an infinity is counted and hashed but not sampled; an unnamed
  // global samples as G and its index.
  auto v = machine(".global f Float 0\n.global g Float 2.5\n.global h Int 0\n.global e Int 0\n");
  auto& values = v->heap.live_page(0)->values;
  values[0] = std::bit_cast<int32_t>(inf);
  values[3] = -4;
  v->image.globals[3].name = core::VexlonString::from_str_in("", core::TextEncoding::ShiftJis);
  const nlohmann::json d = vm::export_engine_state(*v)["data"];
  EXPECT_EQ(d["sampleNumbers"], nlohmann::json({{"G3", -4}, {"g", 2.5}}));
  EXPECT_EQ(d["numericVarCount"], 4);
  std::string fed;
  for (int32_t w : values)
    for (int b = 0; b < 4; ++b) fed += static_cast<char>(static_cast<uint32_t>(w) >> (8 * b));
  EXPECT_EQ(d["bankDigests"]["globalScalarsFnv1a64"], digest_of(fed));
}

// The globals are counted by declared type (RefString with the strings, an
// array among the others), the image's tables by their sizes, and the heap by
// its live slots; the machine's stack is shown from the top.
TEST(EngineStateTest, CountsOfGlobalsTablesAndHeap) {
  auto v = machine(
      ".global a Int 3\n.global s String \"x\"\n.global rs RefString\n.global q Float 0\n"
      ".global o ArrayInt\n.global l LongInt 9\n.global b Bool 1\n");
  v->stack.push_back(7);
  v->stack.push_back(8);
  const nlohmann::json j = vm::export_engine_state(*v);
  const nlohmann::json& e = j["engineSpecific"];
  EXPECT_EQ(
      e["globals"],
      nlohmann::json(
          {{"boolCount", 1}, {"floatCount", 1}, {"intCount", 2}, {"otherCount", 1}, {"stringCount", 2}, {"total", 7}}));
  EXPECT_EQ(
      e["ainCounts"],
      nlohmann::json(
          {{"functions", 1}, {"globals", 7}, {"libraries", 0}, {"messages", 0}, {"strings", 0}, {"structures", 0}}));
  EXPECT_EQ(e["heap"]["totalSlots"], v->heap.size());
  EXPECT_EQ(e["heap"]["liveStrings"], 1);
  EXPECT_EQ(e["stackDepth"], 2);
  EXPECT_EQ(e["ainVersion"], 14);
  EXPECT_EQ(e["topStack"][0]["i32"], 8);
  EXPECT_EQ(j["data"]["numericVarCount"], 3);
  EXPECT_EQ(j["data"]["sampleNumbers"], nlohmann::json({{"a", 3}, {"l", 9}}));
  EXPECT_EQ(j["data"]["sampleSwitches"], nlohmann::json({{"b", true}}));
}

// A later global of a name replaces its sample only while there is room for
// a sample: once 64 are taken, nothing more is added, not even by a name
// already there.
TEST(EngineStateTest, SamplesOfRepeatedNames) {
  auto twice = machine(".global d Int 1\n.global d Int 2\n.global t Bool 1\n.global t Bool 0\n");
  EXPECT_EQ(vm::export_engine_state(*twice)["data"]["sampleNumbers"], nlohmann::json({{"d", 2}}));
  std::string full;
  for (int i = 0; i < 64; ++i) full += fmt::format(".global i{} Int {}\n", i, i + 1);
  for (int i = 0; i < 64; ++i) full += fmt::format(".global b{} Bool 1\n", i);
  full += ".global i0 Int 99\n.global f Float 2.5\n.global i1 Float 1.5\n";
  auto v = machine(full);
  const nlohmann::json d = vm::export_engine_state(*v)["data"];
  EXPECT_EQ(d["sampleNumbers"].size(), 64u);
  EXPECT_EQ(d["sampleNumbers"]["i0"], 1);
  EXPECT_EQ(d["sampleNumbers"]["i1"], 2);
  EXPECT_FALSE(d["sampleNumbers"].contains("f"));
  EXPECT_EQ(d["sampleSwitches"].size(), 64u);
}

TEST(EngineStateTest, CallStackIsBoundedInnermostFirst) {
  auto v = machine("");
  for (int i = 0; i < 40; ++i) v->frames.push_back(vm::CallFrame{.fno = i == 39 ? 0 : 9, .call_address = 100 + i});
  v->ip = 0x10;
  const nlohmann::json j = vm::export_engine_state(*v);
  const auto& cs = j["execution"]["callStack"];
  ASSERT_EQ(cs.size(), 32u);
  EXPECT_EQ(cs[0]["label"], "f");
  EXPECT_EQ(cs[0]["pc"], 0x10);
  EXPECT_EQ(cs[1]["label"], "func#9");
  EXPECT_EQ(cs[1]["pc"], 139);
  EXPECT_EQ(j["execution"]["activeLabel"], "f");
  EXPECT_EQ(j["engineSpecific"]["callStackDepth"], 40);
  EXPECT_EQ(j["engineSpecific"]["instrPtrHex"], "0x00000010");
}

// The host that asks gets the object after a system call, as JSON text.
TEST(EngineStateTest, DeliveredAfterASystemCall) {
  RecordingHost host;
  host.snapshot_wanted = true;
  auto r = run_text(".version 11\n.function f Int\nCALLSYS 13\nRETURN\n.end\n", "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  ASSERT_EQ(host.snapshots, 1);
  const auto j = nlohmann::json::parse(host.last_snapshot);
  EXPECT_EQ(j["execution"]["activeLabel"], "f");
  ASSERT_FALSE(j["execution"]["recentOps"].empty());
  EXPECT_EQ(j["execution"]["recentOps"].back()["op"], "CALLSYS system.GetTime");
  EXPECT_EQ(j["engineSpecific"]["dasmWindow"][0]["current"], true);
  EXPECT_EQ(j["engineSpecific"]["dasmWindow"][0]["op"], "CALLSYS system.GetTime");
}

// A snapshot offered while plain calls run shows their local pages like any
// other page: the global page, f's and spin's.
TEST(EngineStateTest, DeliveredInsideACallCountsItsPage) {
  RecordingHost host;
  host.snapshot_wanted = true;
  auto r = run_text(R"(.version 11
.function spin Int
.arg n Int
loop:
PUSHLOCALPAGE
PUSH 0
DEC
PUSHLOCALPAGE
PUSH 0
REF
IFNZ loop
PUSH 1
RETURN
.end
.function f Int
PUSH 3000
CALLFUNC &spin
RETURN
.end
)",
                    "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  ASSERT_GE(host.snapshots, 1);
  const auto j = nlohmann::json::parse(host.last_snapshot);
  EXPECT_EQ(j["execution"]["activeLabel"], "spin");
  EXPECT_EQ(j["engineSpecific"]["heap"]["livePages"], 3);
}

// An export that meets the end of memory at any of its allocations gives up
// with std::bad_alloc and leaves the process running: the half-built
// document is taken apart with the memory its reserve gives back, where
// taking it apart with none left would end the process. A snapshot the
// machine offers in a run ends the run with the out-of-memory error the
// same way, as does every other allocation of the run. Each is tried with
// every room from none to what it needs whole.
TEST(EngineStateTest, AnExportThatRunsOutOfMemoryFailsWithoutEndingTheProcess) {
  if (VEXLON_TSAN_BUILD) GTEST_SKIP() << "the allocation functions are the sanitizer's";
  std::string text = ".version 14\n";
  for (int i = 0; i < 40; ++i) text += fmt::format(".global i{} Int {}\n.global b{} Bool 1\n", i, i + 1, i);
  text += ".function f Int\nPUSH 0\nRETURN\n.end\n.function g Int\nCALLSYS 13\nRETURN\n.end\n";
  RecordingHost host;
  auto made = run_text(text, "f", host);
  ASSERT_TRUE(made.result.has_value()) << error_text(made.result);
  vm::Vm* v = made.vm.get();
  host.snapshot_wanted = true;
  // g asks the host after its system call, and the host wants a snapshot.
  const int32_t f = *v->image.function_index_str("g");
  // Each try with `room` bytes: 1 when it succeeded, 0 when it ran out.
  const auto attempt = [&](std::ptrdiff_t room, bool in_run) {
    t_room = room;
    t_limited = true;
    int outcome = 1;
    vm::VmResult<void> r;
    try {
      if (in_run)
        r = vm::run_function(*v, f, -1, host);
      else
        (void)vm::engine_state_text(*v);
    } catch (const std::bad_alloc&) {
      outcome = in_run ? -1 : 0;
    }
    t_limited = false;
    if (!r) outcome = r.error().message_text() == "VM error: out of memory" ? 0 : -1;
    v->stack.clear();
    v->frames.clear();
    return outcome;
  };
  for (const bool in_run : {false, true}) {
    SCOPED_TRACE(in_run ? "in a run" : "alone");
    std::ptrdiff_t needed = 0;
    while (attempt(needed, in_run) != 1) needed += 4096;
    int failed = 0;
    for (std::ptrdiff_t room = 0; room < needed; room += 97) {
      const int outcome = attempt(room, in_run);
      ASSERT_GE(outcome, 0) << room;
      failed += outcome == 0;
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace

}  // namespace engine_state_test
