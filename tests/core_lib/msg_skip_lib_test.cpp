// MsgSkip and vmMsgSkip over the shared message-skip table: opening, flags,
// queries, when the file is written, and that a table file that did not read
// is kept before it is replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/file.h"
#include "core/hostpath.h"
#include "hll/state.h"
#include "lib_fixture.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"

namespace core_lib_test {
namespace msg_skip_lib_test {

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

// Both libraries run over one state, so a flag set through msg can be queried through old. The
// folder is the first member and is therefore destroyed last, after the libraries and the state
// that work with files in it.
struct MsgSkipFixture {
  testing_support::TempDir dir;
  hll::StateHandle state = testing_support::headless_shared(1, 1);
  std::vector<HllLibrary> libs;
  std::unique_ptr<LibFixture> msg;
  std::unique_ptr<LibFixture> old;

  // An image of ten messages whose MsgSkip declaration lists Init or not.
  explicit MsgSkipFixture(bool declares_init) {
    std::filesystem::create_directories(dir.path() / "game");
    std::filesystem::create_directories(dir.path() / "save");
    // The order of the answer matters: the first library is MsgSkip and becomes msg, the second is
    // vmMsgSkip and becomes old.
    libs = libs::core_lib::register_msg_skip_libraries(state);
    // The table takes its size from the image, so ten messages give numbers 0 to 9 and two bytes
    // of flags. The declaration lists a single function, and whether that is Init decides what
    // pre_link does.
    auto script = [declares_init](testing_support::AinBuilder& b) {
      for (int i = 0; i < 10; ++i) b.message("m" + std::to_string(i));
      const int32_t lib = b.library("MsgSkip");
      b.library_function(lib, declares_init ? "Init" : "SetFlag", script::AinType{});
    };
    msg = std::make_unique<LibFixture>(libs[0], 14, script);
    old = std::make_unique<LibFixture>(libs[1], 14, script);
    const auto roots = core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string());
    // Each LibFixture has a host of its own, so both need the roots before a file is opened
    // through them.
    msg->use_game(core::TextEncoding::ShiftJis, roots);
    old->use_game(core::TextEncoding::ShiftJis, roots);
  }

  // Runs the library's hook by hand, as tests must do before they rely on the default file. Tests
  // that open a table by name leave it out. A failed ASSERT leaves this helper only, not the test
  // that called it.
  void pre_link() {
    HllContext ctx{*msg->machine, msg->host, 0};
    ASSERT_TRUE((*msg->lib.pre_link)(ctx).has_value());
  }
  std::filesystem::path save(std::string_view name) { return dir.path() / "save" / name; }
  // Direct access for what these tests set without a library call: the host's permission to skip
  // unread text and the time of the last write.
  hll::MsgSkipState& table() { return state->unlocked().msg_skip; }
};

// A missing file gives an empty vector, so a comparison with expected bytes fails instead of
// throwing.
std::vector<uint8_t> read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MsgSkipLib, PreLinkOpensTheDefaultFileUnlessTheGameDeclaresInit) {
  MsgSkipFixture plain(false);
  plain.pre_link();
  EXPECT_EQ(show(plain.msg->call("SetFlag", {I(3)})), "Void");
  EXPECT_EQ(show(plain.msg->call("GetFlag", {I(3)})), "Int(1)");
  // The first change is written at once: 10 messages, bits of message 3.
  EXPECT_EQ(read(plain.save("MsgSkip.asd")), (std::vector<uint8_t>{10, 0, 0, 0, 0x10, 0}));

  // Here the hook opens nothing. SetFlag on the closed table still answers Void but keeps nothing,
  // so GetFlag reads 0 until Init has opened a file.
  MsgSkipFixture own(true);
  own.pre_link();
  EXPECT_EQ(show(own.msg->call("SetFlag", {I(3)})), "Void");
  EXPECT_EQ(show(own.msg->call("GetFlag", {I(3)})), "Int(0)");
  EXPECT_EQ(show(own.msg->call("Init", {S("a.asd")})), "Int(1)");
  // The answer is Int(1) again although the name is ignored; that b.asd does not appear below is
  // the proof.
  EXPECT_EQ(show(own.msg->call("Init", {S("b.asd")})), "Int(1)");  // the first name stays
  EXPECT_EQ(show(own.msg->call("SetFlag", {I(1)})), "Void");
  EXPECT_TRUE(std::filesystem::exists(own.save("a.asd")));
  EXPECT_FALSE(std::filesystem::exists(own.save("b.asd")));
}

// The steps share one fixture and run in order, so moving one changes the answers after it.
// pre_link is not called, which leaves the table closed at the start.
TEST(MsgSkipLib, CallTable) {
  MsgSkipFixture f(true);
  struct Step {
    LibFixture* lib;
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  LibFixture* m = f.msg.get();
  LibFixture* o = f.old.get();
  // Query answers 1 here when the table is open, the message exists, it was marked before this
  // query and the state is 1. Message 2 shows it: the first query marks it and answers 0, the
  // second answers 0 for state 0, and the third, after SetState(1), answers 1. SetEnable(5) reads
  // back as 1. After Close the flag of message 2 reads 0 again. GetNumofMsg answers 0 even with an
  // image of ten messages.
  const Step steps[] = {
      {o, "EnumHandle", {}, "Int(0)"},
      {o, "Query", {I(0), I(2)}, "Int(0)"},  // closed: unread and nothing marked
      {o, "Open", {S("q.asd"), I(0)}, "Int(1)"},
      {o, "EnumHandle", {}, "Int(1)"},
      {m, "GetFlag", {I(-1)}, "Int(0)"},
      {m, "GetFlag", {I(10)}, "Int(0)"},
      {o, "Query", {I(0), I(2)}, "Int(0)"},  // first query marks it
      {o, "Query", {I(0), I(2)}, "Int(0)"},  // state 0: never skippable
      {m, "SetState", {I(1)}, "Void"},
      {o, "Query", {I(0), I(2)}, "Int(1)"},
      {o, "Query", {I(0), I(11)}, "Int(0)"},
      {m, "GetFlag", {I(2)}, "Int(1)"},
      {m, "GetState", {}, "Int(1)"},
      {o, "SetEnable", {I(5)}, "Void"},
      {m, "GetEnable", {}, "Int(1)"},
      {o, "Close", {I(0)}, "Void"},
      {o, "EnumHandle", {}, "Int(0)"},
      {m, "GetFlag", {I(2)}, "Int(0)"},
      {o, "Open", {S("r.asd"), I(0)}, "Int(1)"},  // a new name after Close
      {o, "Init", {}, "Void"},
      {m, "Init", {}, "VM error: MsgSkip.Init: expected at least 1 arguments, got 0"},
      {o, "Open", {S("x")}, "VM error: vmMsgSkip.Open: expected at least 2 arguments, got 1"},
      {o, "Query", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {m, "SetFlag", {}, "VM error: missing HLL argument 0"},
      {m, "SetState", {S("1")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"1\" }"},
      {m, "GetNumofMsg", {}, "Int(0)"},
  };
  // Functions recur in the table, so the arguments are printed too, to tell which step failed.
  for (const Step& s : steps) EXPECT_EQ(show(s.lib->call(s.fn, s.args)), s.result) << s.fn << " " << debug(s.args);
  // Close wrote the queried flags into the first file.
  EXPECT_EQ(read(f.save("q.asd")), (std::vector<uint8_t>{10, 0, 0, 0, 0x20, 0}));
}

TEST(MsgSkipLib, ChangesWithinFiveSecondsWaitForTheNextWrite) {
  MsgSkipFixture f(false);
  f.pre_link();
  // The first call writes at once, so the file has message 0 alone (0x80). The other four fall
  // within five seconds of that write and merely leave the table dirty.
  for (int n : {0, 1, 2, 3, 4}) ASSERT_TRUE(f.msg->call("SetFlag", {I(n)}).has_value());
  EXPECT_EQ(read(f.save("MsgSkip.asd")), (std::vector<uint8_t>{10, 0, 0, 0, 0x80, 0}));
  EXPECT_TRUE(f.table().dirty);
  // Five seconds on, the next SetFlag writes everything, even an old flag.
  f.table().last_save = hll::MsgSkipState::Clock::now() - std::chrono::seconds(5);
  // Flag 0 is set already, so the write comes from the waiting changes: 0x80 + 0x40 + 0x20 + 0x10
  // + 0x08 = 0xF8 for messages 0 to 4.
  ASSERT_TRUE(f.msg->call("SetFlag", {I(0)}).has_value());
  EXPECT_EQ(read(f.save("MsgSkip.asd")), (std::vector<uint8_t>{10, 0, 0, 0, 0xF8, 0}));
}

TEST(MsgSkipLib, ATableFileThatDidNotReadIsKeptAsBak) {
  // kept tells whether the first write must leave a ".bak" copy, flag5 whether message 5 was read
  // from the file.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool kept;
    bool flag5;
  };
  // In the current form message 5 is 0x80 >> 5 = 0x04; in the old form it is the sixth of ten
  // bytes, one for each message. Three bytes fit neither form and count as damage. A file for
  // three messages is well formed, so it is replaced without a copy.
  const Case cases[] = {
      {"current form", {10, 0, 0, 0, 0x04, 0}, false, true},
      {"old form", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, false, true},
      {"damaged", {1, 2, 3}, true, false},
      {"current form of another count", {3, 0, 0, 0, 0xE0}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgSkipFixture f(false);
    {
      // The inner block closes the stream, so the bytes are in the file before pre_link reads it.
      std::ofstream out(f.save("MsgSkip.asd"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    }
    f.pre_link();
    EXPECT_EQ(show(f.msg->call("GetFlag", {I(5)})), c.flag5 ? "Int(1)" : "Int(0)");
    // The load alone makes no copy; this first change writes the table, and the damaged file has
    // to be kept before that.
    ASSERT_TRUE(f.msg->call("SetFlag", {I(9)}).has_value());
    EXPECT_EQ(std::filesystem::exists(f.save("MsgSkip.asd.bak")), c.kept);
    if (c.kept) {
      EXPECT_EQ(read(f.save("MsgSkip.asd.bak")), c.file);
    }
  }
  // A run whose writes were shut off keeps no copy either: the damaged file
  // stays as it is and nothing is written beside it.
  MsgSkipFixture f(false);
  const std::vector<uint8_t> damaged{1, 2, 3};
  {
    std::ofstream out(f.save("MsgSkip.asd"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
  }
  f.pre_link();
  auto gate = std::make_shared<core::file::WriteGate>();
  // With a wait of zero the gate must report itself closed at once, since no write is under way.
  ASSERT_TRUE(gate->close(std::chrono::milliseconds(0)));
  {
    const core::file::WriteGateScope shut(gate);
    // The refused write does not fail the call: the script goes on as if the flag had been saved.
    ASSERT_TRUE(f.msg->call("SetFlag", {I(9)}).has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(f.save("MsgSkip.asd.bak")));
  EXPECT_EQ(read(f.save("MsgSkip.asd")), damaged);
}

TEST(MsgSkipLib, QueryLetsUnreadTextSkipWhenTheHostAllowsIt) {
  struct Case {
    bool allow;
    int32_t state;
    const char* first;  // the first query of an unread message
  };
  // Unread text may skip only with both the permission and state 1. With the permission and state
  // 0 the first query still answers 0.
  const Case cases[] = {{false, 1, "Int(0)"}, {true, 1, "Int(1)"}, {true, 0, "Int(0)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "allow " << c.allow << " state " << c.state);
    MsgSkipFixture f(true);
    f.table().allow_unread = c.allow;
    // Closed: nothing counts as read, whatever the host allows.
    EXPECT_EQ(show(f.old->call("Query", {I(0), I(4)})), "Int(0)");
    ASSERT_TRUE(f.old->call("Open", {S("q.asd"), I(0)}).has_value());
    ASSERT_TRUE(f.msg->call("SetState", {I(c.state)}).has_value());
    EXPECT_EQ(show(f.old->call("Query", {I(0), I(4)})), c.first);
    // Ten messages end at number 9, so 10 is the first one outside, and the permission does not
    // reach it.
    EXPECT_EQ(show(f.old->call("Query", {I(0), I(10)})), "Int(0)");  // past the last message
    EXPECT_EQ(show(f.msg->call("GetFlag", {I(4)})), "Int(1)");      // the query marked it
  }
}

// Opens two damaged files one after the other in one run. What was noted about the first must not
// stop the second from being kept.
TEST(MsgSkipLib, EveryDamagedTableFileOpenedInARunIsKeptAsBak) {
  MsgSkipFixture f(true);
  const std::vector<uint8_t> damaged{1, 2, 3};
  for (const char* name : {"a.asd", "b.asd"}) {
    std::ofstream out(f.save(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
  }
  for (const char* name : {"a.asd", "b.asd"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(f.old->call("Open", {S(name), I(0)}).has_value());
    // Close writes although no flag was changed. That write makes the copy and leaves an empty
    // table for ten messages in the file's place.
    ASSERT_TRUE(f.old->call("Close", {I(0)}).has_value());
    EXPECT_EQ(read(f.save(std::string(name) + ".bak")), damaged);
    EXPECT_EQ(read(f.save(name)), (std::vector<uint8_t>{10, 0, 0, 0, 0, 0}));
  }
  // A missing file after a damaged one is simply written.
  ASSERT_TRUE(f.old->call("Open", {S("c.asd"), I(0)}).has_value());
  ASSERT_TRUE(f.old->call("Close", {I(0)}).has_value());
  EXPECT_EQ(read(f.save("c.asd")), (std::vector<uint8_t>{10, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(std::filesystem::exists(f.save("c.asd.bak")));
}

}  // namespace msg_skip_lib_test
}  // namespace core_lib_test
