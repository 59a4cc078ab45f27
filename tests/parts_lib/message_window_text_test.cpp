// SetMessageWindowText with scripts that define, misdeclare, fault in or exit
// from the speed-rate and read-colour functions: what the window keeps, what
// the machine is left with, the read state from the skip table, and what
// reaches text capture with the following lines of the message table.
#include <gtest/gtest.h>

#include <cctype>

#include <fmt/format.h>

#include "parts/message_window.h"
#include "parts/widget.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace message_window_text_test {

constexpr int32_t kWin = 5;

// A text capture that keeps what it is given: normalizing trims spaces, a
// letter is an ASCII letter or any byte from 0x80, and "name: body" names a
// speaker.
struct Recorder : libs::parts_lib::TextCapture {
  std::vector<std::string> lines;
  bool poisoned = false;
  std::string_view normalize(std::string_view text, std::string& storage) override {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    storage = text;
    return storage;
  }
  bool has_letter(std::string_view text) override {
    for (unsigned char c : text)
      if (std::isalpha(c) || c >= 0x80) return true;
    return false;
  }
  bool capture(hll::HllState&, std::string_view text, std::span<const std::string_view> following) override {
    std::string storage;
    const std::string_view form = normalize(text, storage);
    if (form.empty() || poisoned) return false;
    const auto colon = form.find(": ");
    const std::string_view speaker = colon == std::string_view::npos ? "-" : form.substr(0, colon);
    const std::string_view body = colon == std::string_view::npos ? form : form.substr(colon + 2);
    lines.push_back(fmt::format("{}|{}|{}", speaker, body, fmt::join(following, ";")));
    return true;
  }
};

std::vector<int32_t> words(const vm::Vm& vm) { return {vm.stack.begin(), vm.stack.end()}; }

// The speed-rate function answering 0.5.
constexpr std::string_view kRate = R"(.function message::detail::GetMessageSpeedRate Float
F_PUSH 0.5
RETURN
.end
)";
// The read-colour function: blue takes the red it was given, red becomes 10.
constexpr std::string_view kColor = R"(.function message::detail::GetReadMessageTextColor Void
.arg r RefInt
.arg r_ Void
.arg g RefInt
.arg g_ Void
.arg b RefInt
.arg b_ Void
PUSHLOCALPAGE
PUSH 4
REFREF
PUSHLOCALPAGE
PUSH 0
REFREF
REF
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REFREF
PUSH 10
ASSIGN
POP
RETURN
.end
)";

// A game whose main does nothing, with the given functions and messages, the
// PartsEngine declarations a callback may use, and the library linked.
struct TextFixture : PartsFixture {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  testing_support::FunctionRun run;

  explicit TextFixture(std::string_view functions, std::string_view messages = "") {
    frame.lib->text_capture = recorder;
    const std::string script = fmt::format(R"(.version 14
{}
.library PartsEngine
.hll ReleaseParts Void part:Int
{}
.function main Int
PUSH 0
RETURN
.end
.main main
)",
                                           messages, functions);
    vm::HllRegistry registry;
    registry.insert(libs::parts_lib::register_parts_engine(frame));
    run = testing_support::run_text(script, "main", host, std::move(registry));
    EXPECT_TRUE(run.result) << testing_support::error_text(run.result);
    with([](hll::HllState& hs) {
      parts::get_or_create_part(hs.parts, kWin).widget = parts::GuiWidget{parts::gui_api::new_message_window_widget()};
      return 0;
    });
  }
  std::string set(std::string_view text, std::vector<vm::HllValue> more = {}) {
    std::vector<vm::HllValue> args{I(kWin), S(text)};
    for (auto& v : more) args.push_back(v);
    return testing_support::show(testing_support::call_library(*run.vm, host, lib, "SetMessageWindowText", args));
  }
  // The window, or a default one (with the text "gone") when the part lost it.
  parts::MessageWindowWidget window() {
    return with([](hll::HllState& hs) {
      if (const parts::MessageWindowWidget* w = parts::message_window(hs.parts, kWin)) return *w;
      parts::MessageWindowWidget gone = parts::gui_api::new_message_window_widget();
      gone.text = core::VexlonString::from_raw("gone");
      return gone;
    });
  }
  std::string read_rgb() {
    const auto c = window().read_rgb;
    return c ? fmt::format("{},{},{}", c->r, c->g, c->b) : "none";
  }
  std::string text() { return std::string(window().text.view()); }
};

TEST(MessageWindowText, CallbacksGiveTheSpeedRateAndTheReadColourSeededWithTheFontColour) {
  TextFixture f(std::string(kRate) + std::string(kColor));
  const std::size_t slots = testing_support::live_slots(*f.run.vm);
  const std::vector<int32_t> stack = words(*f.run.vm);
  EXPECT_EQ(f.set("Ann: hello"), "Void");
  EXPECT_EQ(f.text(), "Ann: hello");
  EXPECT_EQ(f.window().speed_rate, 0.5f);
  EXPECT_EQ(f.read_rgb(), "10,255,255");
  EXPECT_EQ(words(*f.run.vm), stack);
  EXPECT_TRUE(f.run.vm->frames.empty());
  EXPECT_EQ(testing_support::live_slots(*f.run.vm), slots);
  EXPECT_EQ(f.recorder->lines, std::vector<std::string>{"Ann|hello|"});

  // The same text again runs nothing and records nothing.
  f.with([](hll::HllState& hs) {
    parts::MessageWindowWidget& w = *parts::message_window_mut(hs.parts, kWin);
    w.speed_rate = 2;
    w.read_rgb.reset();
    return 0;
  });
  EXPECT_EQ(f.set("Ann: hello"), "Void");
  EXPECT_EQ(f.window().speed_rate, 2.0f);
  EXPECT_EQ(f.read_rgb(), "none");
  EXPECT_EQ(f.recorder->lines.size(), 1u);

  // Each new line seeds the array with the font colour of its own time, not
  // with what the line before answered.
  f.with([](hll::HllState& hs) {
    parts::message_window_mut(hs.parts, kWin)->font.rgb = parts::Rgb{1, 2, 3};
    return 0;
  });
  EXPECT_EQ(f.set("Ann: again"), "Void");
  EXPECT_EQ(f.read_rgb(), "10,2,1");
  EXPECT_EQ(testing_support::live_slots(*f.run.vm), slots);

  // A thousand new lines leave the heap as it was.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(f.set(fmt::format("line {}", i)), "Void");
  EXPECT_EQ(testing_support::live_slots(*f.run.vm), slots);
  EXPECT_EQ(words(*f.run.vm), stack);
}

TEST(MessageWindowText, MissingOrMisdeclaredCallbacksLeaveTheRateAndNoReadColour) {
  const std::pair<const char*, std::string> scripts[] = {
      {"none", ""},
      {"rate with an argument",
       ".function message::detail::GetMessageSpeedRate Float\n.arg x Int\nF_PUSH 0.5\nRETURN\n.end\n"},
      {"rate answering an int", ".function message::detail::GetMessageSpeedRate Int\nPUSH 3\nRETURN\n.end\n"},
      {"colour of two refs",
       ".function message::detail::GetReadMessageTextColor Void\n.arg r RefInt\n.arg r_ Void\n.arg g RefInt\n"
       ".arg g_ Void\nRETURN\n.end\n"},
  };
  for (const auto& [what, script] : scripts) {
    TextFixture f(script);
    f.with([](hll::HllState& hs) {
      parts::message_window_mut(hs.parts, kWin)->read_rgb = parts::Rgb{1, 2, 3};
      return 0;
    });
    EXPECT_EQ(f.set("new"), "Void") << what;
    EXPECT_EQ(f.text(), "new") << what;
    EXPECT_EQ(f.window().speed_rate, 1.0f) << what;
    EXPECT_EQ(f.read_rgb(), "none") << what;
  }
}

// A function body that fails in the middle of an expression: two words are
// on the stack when a reference to no page is read.
constexpr std::string_view kFault = "PUSH 1\nPUSH 2\nPUSH -7\nPUSH 0\nREF\n";

TEST(MessageWindowText, FailingCallbacksAreDroppedAndTheMachineIsPutBack) {
  const std::string faulting = fmt::format(
      ".function message::detail::GetMessageSpeedRate Float\n{}F_PUSH 0.5\nRETURN\n.end\n"
      ".function message::detail::GetReadMessageTextColor Void\n.arg r RefInt\n.arg r_ Void\n.arg g RefInt\n"
      ".arg g_ Void\n.arg b RefInt\n.arg b_ Void\n{}RETURN\n.end\n",
      kFault, kFault);
  TextFixture f(faulting);
  vm::Vm& vm = *f.run.vm;
  vm.stack.push_back(77);  // a word of the caller's own
  const std::vector<int32_t> stack = words(vm);
  const std::size_t slots = testing_support::live_slots(vm);
  const uint32_t ip = vm.ip;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(f.set(fmt::format("text {}", i)), "Void");
  EXPECT_EQ(f.text(), "text 19");
  EXPECT_EQ(f.window().speed_rate, 1.0f);
  EXPECT_EQ(f.read_rgb(), "none");
  EXPECT_EQ(words(vm), stack);
  EXPECT_TRUE(vm.frames.empty());
  EXPECT_EQ(vm.ip, ip);
  EXPECT_EQ(testing_support::live_slots(vm), slots);
  EXPECT_EQ(f.recorder->lines.size(), 20u);
}

TEST(MessageWindowText, AnExitRequestInACallbackEndsTheCallWithoutStoringTheText) {
  const std::pair<const char*, std::string> scripts[] = {
      {"rate exits",
       ".function message::detail::GetMessageSpeedRate Float\nPUSH 4\nCALLSYS 0\nF_PUSH 0.5\nRETURN\n.end\n" +
           std::string(kColor)},
      {"colour exits",
       std::string(kRate) +
           ".function message::detail::GetReadMessageTextColor Void\n.arg r RefInt\n.arg r_ Void\n.arg g RefInt\n"
           ".arg g_ Void\n.arg b RefInt\n.arg b_ Void\nPUSH 9\nPUSH 4\nCALLSYS 0\nRETURN\n.end\n"},
  };
  for (const auto& [what, script] : scripts) {
    TextFixture f(script);
    const std::size_t slots = testing_support::live_slots(*f.run.vm);
    const std::vector<int32_t> stack = words(*f.run.vm);
    std::vector<vm::HllValue> args{I(kWin), S("bye")};
    auto r = testing_support::call_library(*f.run.vm, f.host, f.lib, "SetMessageWindowText", args);
    ASSERT_FALSE(r) << what;
    EXPECT_TRUE(r.error().is_control()) << what;
    // The exit ran the library's module end, which let every part go; the
    // text reached neither a window nor text capture.
    EXPECT_NE(f.text(), "bye") << what;
    EXPECT_TRUE(f.recorder->lines.empty()) << what;
    EXPECT_EQ(words(*f.run.vm), stack) << what;
    EXPECT_TRUE(f.run.vm->frames.empty()) << what;
    EXPECT_EQ(testing_support::live_slots(*f.run.vm), slots) << what;
  }
}

TEST(MessageWindowText, AWindowReleasedByACallbackKeepsNothingButTheLineIsStillCaptured) {
  TextFixture f(
      ".function message::detail::GetMessageSpeedRate Float\nPUSH 5\nCALLHLL 0 0 -1\nF_PUSH 0.5\nRETURN\n.end\n");
  EXPECT_EQ(f.set("Bo: gone"), "Void");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(kWin) != nullptr; }));
  EXPECT_EQ(f.recorder->lines, std::vector<std::string>{"Bo|gone|"});
}

TEST(MessageWindowText, TheReadStateComesFromTheSkipTableUnlessTheFourthArgumentSaysUnread) {
  TextFixture f("", ".message \"m0\"\n.message \"m1\"\n.message \"m2\"\n.message \"m3\"\n");
  f.with([](hll::HllState& hs) {
    hs.msg_skip.open_at(4, std::nullopt);
    hs.msg_skip.set_flag(2, hll::MsgSkipState::Clock::now());
    return 0;
  });
  struct Row {
    const char* what;
    std::vector<vm::HllValue> more;
    std::optional<bool> before;  // set before the call
    bool want;
  };
  const Row rows[] = {
      {"read message", {I(2)}, false, true},
      {"unread message", {I(3)}, true, false},
      {"message 0 keeps the flag", {I(0)}, true, true},
      {"two arguments keep the flag", {}, true, true},
      {"a negative number keeps the flag", {I(-1)}, false, false},
      {"a fourth argument makes it unread", {I(2), S("x")}, true, false},
      {"an empty fourth argument does not", {I(2), S("")}, false, true},
  };
  int k = 0;
  for (const Row& r : rows) {
    f.with([&](hll::HllState& hs) {
      parts::message_window_mut(hs.parts, kWin)->read = *r.before;
      return 0;
    });
    EXPECT_EQ(f.set(fmt::format("line {}", k++), r.more), "Void") << r.what;
    EXPECT_EQ(f.window().read, r.want) << r.what;
  }
}

TEST(MessageWindowText, FollowingLinesSkipLettersLessEntriesAndStopAtFourOfTwelveOrTheEnd) {
  // Messages 1..: "12", "A", "!!", "B", "C", ..., so that some hold no letter.
  std::string messages;
  const char* texts[] = {"m0", "12", "A", "!!", " B ", "?", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
  for (const char* t : texts) messages += fmt::format(".message \"{}\"\n", t);
  TextFixture f("", messages);
  const std::pair<std::vector<vm::HllValue>, const char*> rows[] = {
      {{I(0)}, "-|a|A;B;C;D"}, {{}, "-|b|A;B;C;D"}, {{I(6)}, "-|c|D;E;F;G"}, {{I(12)}, "-|d|J;K"},
      {{I(14)}, "-|e|"},       {{I(400)}, "-|f|"},  {{I(-1)}, "-|g|"},
  };
  const char* lines[] = {"a", "b", "c", "d", "e", "f", "g"};
  int k = 0;
  for (const auto& [more, want] : rows) {
    ASSERT_EQ(f.set(lines[k++], more), "Void");
    EXPECT_EQ(f.recorder->lines.back(), want);
  }
  // Twelve entries are looked at: none of 2..13 may hold a letter for none.
  TextFixture g(
      "", ".message \"m\"\n" + [] {
        std::string m;
        for (int i = 0; i < 12; ++i) m += ".message \"1\"\n";
        return m + ".message \"late\"\n";
      }());
  ASSERT_EQ(g.set("x", {I(0)}), "Void");
  EXPECT_EQ(g.recorder->lines.back(), "-|x|");
  // A blank line and a poisoned translation record nothing; the window still changes.
  ASSERT_EQ(g.set("  "), "Void");
  g.recorder->poisoned = true;
  ASSERT_EQ(g.set("y"), "Void");
  EXPECT_EQ(g.recorder->lines.size(), 1u);
  EXPECT_EQ(g.text(), "y");
}

}  // namespace message_window_text_test
}  // namespace parts_lib_test
