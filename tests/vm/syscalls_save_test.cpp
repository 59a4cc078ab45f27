// Save system calls and the resume calls of newer images, run against the
// in-memory save store: round trips resume right after the saving call.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/vm_harness.h"
#include "tests/vm/fake_save_store.h"

namespace syscalls_save_test {

using namespace testing_support;

namespace {

// Saves with r = 7, sets r = 8, then loads: the load comes back after the
// save with 0 on the stack and r as it was when saved.
std::string round_trip(int version) {
  const bool modern = version >= 11;
  const std::string save = modern ? "CALLHLL 0 0 -1" : "CALLSYS 8";
  const std::string load = modern ? "CALLHLL 0 1 -1" : "CALLSYS 9";
  return fmt::format(
      ".version {}\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
      ".hll ResumeLoad Void key:String file:String\n"
      ".function f Int\n.local r Int\n"
      "PUSHLOCALPAGE\nPUSH 0\nPUSH 7\nASSIGN\nPOP\n"
      "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\n{}\n"
      "IFZ loaded\n"
      "PUSHLOCALPAGE\nPUSH 0\nPUSH 8\nASSIGN\nPOP\n"
      "S_PUSH \"k\"\nS_PUSH \"s.sav\"\n{}\nPUSH 99\nRETURN\n"
      "loaded:\nPUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n.end\n",
      version, save, load);
}

vm::VmOptions with_store(const std::shared_ptr<FakeSaveStore>& store) {
  vm::VmOptions o;
  o.save_folder = "/saves";
  o.save_store = store;
  return o;
}

TEST(SyscallsSaveTest, ResumeRoundTripBothForms) {
  for (int version : {8, 11}) {
    auto store = std::make_shared<FakeSaveStore>();
    RecordingHost host;
    auto r = run_text(round_trip(version), "f", host, {}, with_store(store));
    ASSERT_TRUE(r.result.has_value()) << version << ": " << error_text(r.result);
    EXPECT_EQ(r.vm->stack, std::vector<int32_t>{7}) << version;
    ASSERT_EQ(store->files.size(), 1u);
    const std::string p = store->files.begin()->first;
    // Both forms tell the host the key and the mapped path.
    const std::string told = "k";
    EXPECT_EQ(host.events, (std::vector<std::string>{fmt::format("after_resume_save {} {}", told, p),
                                                     fmt::format("after_resume_load {} {}", told, p)}))
        << version;
    EXPECT_EQ(live_slots(*r.vm), 1u) << version;
  }
}

// A save that cannot be written: the reference gets 0, the call still
// answers 1, so the script goes on down the "just saved" path, and the host
// is not told of a save.
TEST(SyscallsSaveTest, UnwritableSaveAnswersOneWithZeroInReference) {
  for (int version : {8, 11}) {
    auto store = std::make_shared<FakeSaveStore>();
    store->fail_writes = true;
    const std::string save = version >= 11 ? "CALLHLL 0 0 -1" : "CALLSYS 8";
    const std::string text = fmt::format(
        ".version {}\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
        ".function f Int\n.local r Int\n"
        "PUSHLOCALPAGE\nPUSH 0\nPUSH 5\nASSIGN\nPOP\n"
        "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\n{}\n"
        "PUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n.end\n",
        version, save);
    RecordingHost host;
    auto r = run_text(text, "f", host, {}, with_store(store));
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    EXPECT_EQ(r.vm->stack, (std::vector<int32_t>{1, 0})) << version;
    EXPECT_TRUE(store->files.empty());
    // No side file is written for a save that was not.
    EXPECT_TRUE(host.events.empty()) << version;
    EXPECT_EQ(live_slots(*r.vm), 1u) << version;
  }
}

TEST(SyscallsSaveTest, LoadFailures) {
  struct Case {
    int version;
    const char* load;
    const char* error;  // "" when the script goes on
    std::vector<int32_t> stack;
  };
  const Case cases[] = {
      // A failed newer-form load is logged and the script continues with nothing pushed.
      {11, "S_PUSH \"k\"\nS_PUSH \"none.sav\"\nCALLHLL 0 1 -1", "", {42}},
      {11, "S_PUSH \"k\"\nPUSH 12345\nCALLHLL 0 1 -1", "invalid string index: 12345", {}},
      {11, "S_PUSH \"k\"\nCALLHLL 0 1 -1", "stack underflow", {}},
      // The older form fails the machine.
      {8, "S_PUSH \"k\"\nS_PUSH \"none.sav\"\nCALLSYS 9", "VM error: Failed to read VM image: 'none.sav'", {}},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<FakeSaveStore>();
    const std::string text = fmt::format(
        ".version {}\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
        ".hll ResumeLoad Void key:String file:String\n"
        ".function f Int\n{}\nPUSH 42\nRETURN\n.end\n",
        c.version, c.load);
    RecordingHost host;
    auto r = run_text(text, "f", host, {}, with_store(store));
    EXPECT_EQ(error_text(r.result), c.error) << c.load;
    if (!*c.error) {
      EXPECT_EQ(r.vm->stack, c.stack);
      EXPECT_EQ(live_slots(*r.vm), 1u);
      EXPECT_TRUE(host.events.empty());
    }
  }
}

// A library function that runs the script function "cb" and takes a string.
vm::HllRegistry probe_library() {
  auto lib = vm::HllLibrary::create("Probe");
  lib.add("Run", vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            TRY(vm::run_function(ctx.vm, *ctx.vm.image.function_index_str("cb"), -1, ctx.host));
            return vm::ret::Void{};
          }));
  vm::HllRegistry reg;
  reg.insert(std::move(lib));
  return reg;
}

// The script keeps a string T on the stack while it saves, then lets it go,
// so that the string it hands the library takes T's slot number; the
// library's callback loads the save. The load takes effect once the library
// call has returned and let go of its argument: the loaded heap has T as it
// was saved, and the script goes on after the save.
TEST(SyscallsSaveTest, LoadFromACallbackReplacesTheMachineOnlyOnceTheCallerHasReturned) {
  for (int version : {8, 11}) {
    const bool modern = version >= 11;
    const std::string text = fmt::format(
        ".version {}\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
        ".hll ResumeLoad Void key:String file:String\n"
        ".library Probe\n.hll Run Void s:String\n"
        ".function cb\nS_PUSH \"k\"\nS_PUSH \"s.sav\"\n{}\nRETURN\n.end\n"
        ".function f Int\n.local r Int\n"
        "S_PUSH \"temp\"\n"
        "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\n{}\n"
        "IFZ loaded\n"
        "S_POP\nS_PUSH \"arg\"\n{}\nPUSH 99\nRETURN\n"
        "loaded:\nPUSH 7\nRETURN\n.end\n",
        version, modern ? "CALLHLL 0 1 -1" : "CALLSYS 9", modern ? "CALLHLL 0 0 -1" : "CALLSYS 8",
        modern ? "CALLHLL 1 0 -1" : "CALLHLL 1 0");
    auto store = std::make_shared<FakeSaveStore>();
    RecordingHost host;
    auto r = run_text(text, "f", host, probe_library(), with_store(store));
    ASSERT_TRUE(r.result.has_value()) << version << ": " << error_text(r.result);
    ASSERT_EQ(r.vm->stack.size(), 2u) << version;
    const int32_t t = r.vm->stack[0];
    EXPECT_EQ(r.vm->stack[1], 7) << version;
    EXPECT_EQ(string_at(*r.vm, t), "temp") << version;
    EXPECT_EQ(r.vm->heap.slot(static_cast<std::size_t>(t)).ref_count, 1) << version;
    EXPECT_EQ(live_slots(*r.vm), 2u) << version;
    ASSERT_EQ(host.events.size(), 2u) << version;
    EXPECT_TRUE(host.events[1].starts_with("after_resume_load k ")) << host.events[1];
    EXPECT_EQ(r.vm->run_depth, 0u);
    EXPECT_FALSE(r.vm->pending_resume_load);
  }
}

// A resume save made by a library's callback would hold the callback's frame
// but not the library call under it, so it is not made: the result variable
// gets 0 as for a save that could not be written, the call answers 1,
// nothing is written and the host hears of no save.
TEST(SyscallsSaveTest, ResumeSaveFromACallbackIsRefused) {
  for (int version : {8, 11}) {
    const bool modern = version >= 11;
    const std::string text = fmt::format(
        ".version {}\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
        ".library Probe\n.hll Run Void s:String\n.global g Int 5\n.global h Int 7\n"
        ".function cb\nPUSHGLOBALPAGE\nPUSH 1\nS_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHGLOBALPAGE\nPUSH 0\n{}\n"
        "ASSIGN\nPOP\nRETURN\n.end\n"
        ".function f Int\nS_PUSH \"arg\"\n{}\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\nRETURN\n.end\n",
        version, modern ? "CALLHLL 0 0 -1" : "CALLSYS 8", modern ? "CALLHLL 1 0 -1" : "CALLHLL 1 0");
    auto store = std::make_shared<FakeSaveStore>();
    RecordingHost host;
    LogCapture logs;
    auto r = run_text(text, "f", host, probe_library(), with_store(store));
    ASSERT_TRUE(r.result.has_value()) << version << ": " << error_text(r.result);
    EXPECT_EQ(r.vm->stack, (std::vector<int32_t>{0, 1})) << version;
    EXPECT_TRUE(store->files.empty()) << version;
    EXPECT_TRUE(host.events.empty()) << version;
    EXPECT_EQ(live_slots(*r.vm), 1u) << version;
    const auto lines = logs.leveled_lines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.back(),
              "1 system.ResumeSave refused: a native call is running script code")
        << version;
  }
}

// A saved state that would not go on right after a saving call (its
// outermost frame returns into the script, or its resume address follows no
// ResumeSave) is refused: the older form stops the machine, the newer form
// reports it and the script goes on.
TEST(SyscallsSaveTest, StatesThatResumeAnywhereButAfterTheSaveAreRefused) {
  struct Case {
    const char* what;
    int version;
    std::function<void(FakeSaveStore::Image&)> change;
    const char* error;  // the machine's error, or "" when the script goes on
    const char* log;
  };
  const Case cases[] = {
      {"older: the outermost frame returns to 0", 8, [](FakeSaveStore::Image& im) { im.frames[0].return_address = 0; },
       "VM error: invalid resume save: the outermost call frame returns to 0", ""},
      {"older: the start of the code", 8, [](FakeSaveStore::Image& im) { im.ip = 0; },
       "VM error: invalid resume save: no saving call before the resume address", ""},
      {"older: the instruction after the saving call", 8, [](FakeSaveStore::Image& im) { im.ip += 6; },
       "VM error: invalid resume save: no saving call before the resume address", ""},
      // A frame above the outermost that returns nowhere ended a nested
      // run; returning from it would end the game's run.
      {"older: a frame above the outermost returns to -1", 8,
       [](FakeSaveStore::Image& im) { im.frames.push_back(im.frames[0]); },
       "VM error: invalid resume save: call frame 1 returns to -1", ""},
      {"newer: the innermost of three frames returns to -1", 11,
       [](FakeSaveStore::Image& im) {
         im.frames.push_back(im.frames[0]);
         im.frames[1].return_address = static_cast<int32_t>(im.ip);
         im.frames.push_back(im.frames[0]);
       },
       "", "1 system.ResumeLoad failed: VM error: invalid resume image: call frame 2 returns to -1"},
      {"newer: the outermost frame returns to 0", 11, [](FakeSaveStore::Image& im) { im.frames[0].return_address = 0; },
       "", "1 system.ResumeLoad failed: VM error: invalid resume image: the outermost call frame returns to 0"},
      {"newer: the start of the code", 11, [](FakeSaveStore::Image& im) { im.ip = 14; }, "",
       "1 system.ResumeLoad failed: VM error: invalid resume image: no saving call before the resume address"},
      {"newer: the saving call itself", 11, [](FakeSaveStore::Image& im) { im.ip -= 14; }, "",
       "1 system.ResumeLoad failed: VM error: invalid resume image: no saving call before the resume address"},
  };
  for (const auto& c : cases) {
    const bool modern = c.version >= 11;
    auto store = std::make_shared<FakeSaveStore>();
    // f saves, then g loads the changed save.
    const std::string text = fmt::format(
        ".version {}\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
        ".hll ResumeLoad Void key:String file:String\n"
        ".function f Int\n.local r Int\nS_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\n{}\nRETURN\n.end\n"
        ".function g Int\nS_PUSH \"k\"\nS_PUSH \"s.sav\"\n{}\nPUSH 42\nRETURN\n.end\n",
        c.version, modern ? "CALLHLL 0 0 -1" : "CALLSYS 8", modern ? "CALLHLL 0 1 -1" : "CALLSYS 9");
    RecordingHost host;
    auto saved = run_text(text, "f", host, {}, with_store(store));
    ASSERT_TRUE(saved.result.has_value()) << c.what << ": " << error_text(saved.result);
    ASSERT_EQ(store->files.size(), 1u);
    c.change(store->files.begin()->second);
    vm::Vm& v = *saved.vm;
    v.stack.clear();
    v.instruction_budget = 100000;
    LogCapture logs;
    auto loaded = vm::run_function(v, *v.image.function_index_str("g"), -1, host);
    EXPECT_EQ(error_text(loaded), c.error) << c.what;
    if (loaded) {
      EXPECT_EQ(v.stack.to_vector(), std::vector<int32_t>{42}) << c.what;
      EXPECT_EQ(live_slots(v), 1u) << c.what;
    }
    const auto lines = logs.leveled_lines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.log) << c.what;
  }
}

// Global and group saves, copy and delete, with the flags and counts the
// script sees.
TEST(SyscallsSaveTest, GlobalGroupCopyDelete) {
  struct Case {
    const char* body;
    std::vector<int32_t> stack;
  };
  const char* head = ".version 8\n.global a Int 3\n.global b Int 4\n.function f Int\n.local n Int\n";
  const Case cases[] = {
      {"S_PUSH \"k\"\nS_PUSH \"g.sav\"\nCALLSYS 1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nPUSH 9\nASSIGN\nPOP\n"
       "S_PUSH \"k\"\nS_PUSH \"g.sav\"\nCALLSYS 2\nPUSHGLOBALPAGE\nPUSH 0\nREF",
       {1, 1, 3}},
      {"S_PUSH \"k\"\nS_PUSH \"missing.sav\"\nCALLSYS 2", {0}},
      {"S_PUSH \"k\"\nS_PUSH \"g.sav\"\nS_PUSH \"grp\"\nPUSHLOCALPAGE\nPUSH 0\nCALLSYS 24\n"
       "S_PUSH \"k\"\nS_PUSH \"g.sav\"\nS_PUSH \"grp\"\nPUSHLOCALPAGE\nPUSH 0\nCALLSYS 25\n"
       "PUSHLOCALPAGE\nPUSH 0\nREF",
       {1, 1, 2}},
      {"S_PUSH \"k\"\nS_PUSH \"g.sav\"\nCALLSYS 1\nS_PUSH \"h.sav\"\nS_PUSH \"g.sav\"\nCALLSYS 28\n"
       "S_PUSH \"h.sav\"\nCALLSYS 26\nS_PUSH \"h.sav\"\nCALLSYS 26\nS_PUSH \"x\"\nS_PUSH \"nope\"\nCALLSYS 28",
       {1, 1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<FakeSaveStore>();
    RecordingHost host;
    auto r = run_text(fmt::format("{}{}\nRETURN\n.end\n", head, c.body), "f", host, {}, with_store(store));
    ASSERT_TRUE(r.result.has_value()) << c.body << ": " << error_text(r.result);
    EXPECT_EQ(r.vm->stack, c.stack) << c.body;
    EXPECT_EQ(live_slots(*r.vm), 1u) << c.body;
  }
  // A wrong key is a real error.
  auto store = std::make_shared<FakeSaveStore>();
  RecordingHost host;
  auto r = run_text(fmt::format("{}S_PUSH \"k\"\nS_PUSH \"g.sav\"\nCALLSYS 1\nS_PUSH \"j\"\nS_PUSH \"g.sav\"\n"
                                "CALLSYS 2\nRETURN\n.end\n",
                                head),
                    "f", host, {}, with_store(store));
  EXPECT_EQ(error_text(r.result), "VM error: Attempted to load save data with wrong key: j");
}

TEST(SyscallsSaveTest, CommentsWrittenAndReadBack) {
  auto store = std::make_shared<FakeSaveStore>();
  store->files["/saves/c.sav"].comments = {"one", "two"};
  // c: two empty strings written out; d: one old element, replaced by what is
  // read; e: never allocated, so writing it clears the list.
  const std::string text =
      ".version 11\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
      ".global c ArrayString\n.global d ArrayString\n.global e ArrayString\n.function f Int\n.local r Int\n"
      "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1\nPOP\n"
      "PUSHGLOBALPAGE\nPUSH 0\nPUSH 2\nPUSH 1\nA_ALLOC\n"
      "PUSHGLOBALPAGE\nPUSH 1\nPUSH 1\nPUSH 1\nA_ALLOC\n"
      "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLSYS 22\n"
      "S_PUSH \"k\"\nS_PUSH \"c.sav\"\nPUSHGLOBALPAGE\nPUSH 1\nREF\nCALLSYS 23\n"
      "S_PUSH \"k\"\nS_PUSH \"nope.sav\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLSYS 22\n"
      "S_PUSH \"k\"\nS_PUSH \"c.sav\"\nPUSHGLOBALPAGE\nPUSH 2\nREF\nCALLSYS 22\n"
      "RETURN\n.end\n";
  RecordingHost host;
  auto r = run_text(text, "f", host, {}, with_store(store));
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(r.vm->stack, (std::vector<int32_t>{1, 1, 0, 1}));
  EXPECT_EQ(store->files["/saves/s.sav"].comments, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(store->files["/saves/c.sav"].comments.empty());
  const vm::Page* d = r.vm->heap.live_page(r.vm->heap.live_page(0)->values[1]);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->values.size(), 2u);
  EXPECT_EQ(string_at(*r.vm, d->values[0]), "one");
  EXPECT_EQ(string_at(*r.vm, d->values[1]), "two");
  // Globals, c's page and its two strings, d's page and its two strings, e's
  // null page; the old element of d went with its page.
  EXPECT_EQ(live_slots(*r.vm), 8u);
}

TEST(SyscallsSaveTest, WithoutStoreTheCallsAreUnimplemented) {
  RecordingHost host;
  auto r = run_text(".version 8\n.function f Int\nS_PUSH \"a\"\nCALLSYS 26\nRETURN\n.end\n", "f", host);
  EXPECT_EQ(error_text(r.result), "unimplemented syscall: 0x0000001a");
}

// The operands of the newer resume calls: the file name is checked before
// the key, the result reference after the save; a refused load is logged and
// lets both strings go.
TEST(SyscallsSaveTest, ResumeCallOperands) {
  const char* head =
      ".version 11\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
      ".hll ResumeLoad Void key:String file:String\n"
      ".function f Int\n.local r Int\n";
  struct Case {
    const char* body;
    const char* error;
    std::vector<int32_t> stack;
    const char* log;
  };
  const Case cases[] = {
      {"S_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1", "stack underflow", {}, ""},
      {"PUSH 4000\nPUSH 4001\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1", "invalid string index: 4001", {}, ""},
      {"PUSH 4000\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1", "invalid string index: 4000", {}, ""},
      {"S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSH 4002\nPUSH 0\nCALLHLL 0 0 -1",
       "out of bounds page access: heap=4002, var=0",
       {},
       ""},
      {"PUSH 4000\nPUSH 4001\nCALLHLL 0 1 -1", "invalid string index: 4001", {}, ""},
      {"PUSH 4000\nS_PUSH \"s.sav\"\nCALLHLL 0 1 -1", "invalid string index: 4000", {}, ""},
      {"S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1\nPOP\n"
       "S_PUSH \"other\"\nS_PUSH \"s.sav\"\nCALLHLL 0 1 -1\nPUSH 5",
       "",
       {5},
       "1 system.ResumeLoad failed: savefile error: Key doesn't match"},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<FakeSaveStore>();
    vm::VmOptions o;
    o.save_folder = "/saves";
    o.save_store = store;
    RecordingHost host;
    LogCapture logs;
    auto r = run_text(fmt::format("{}{}\nRETURN\n.end\n", head, c.body), "f", host, {}, o);
    EXPECT_EQ(error_text(r.result), c.error) << c.body;
    if (r.result) {
      EXPECT_EQ(r.vm->stack, c.stack) << c.body;
      EXPECT_EQ(live_slots(*r.vm), 1u) << c.body;
    }
    const auto lines = logs.leveled_lines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.log) << c.body;
  }
}

}  // namespace

}  // namespace syscalls_save_test
