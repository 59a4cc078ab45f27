// Save system calls and the resume calls of newer images, run against the
// in-memory save store: round trips resume right after the saving call.
#include <fmt/format.h>
#include <gtest/gtest.h>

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

}  // namespace

}  // namespace syscalls_save_test
