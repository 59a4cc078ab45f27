// Start, poll, pause, restart, flush and shutdown through the C layer with a
// real engine thread; dialogs answered by token; the host log contract.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

#include "engine/thread.h"
#include "parts/numeral.h"
#include "plugin/android_plugin.h"
#include "tests/gfx/font_util.h"
#include "tests/plugin/plugin_fixture.h"

namespace lifecycle_thread_test {

namespace {

using plugin_test::Folders;
using plugin_test::Handle;
using plugin_test::LogCollector;
using plugin_test::poll_until;
using namespace std::chrono_literals;

constexpr const char* kBusyLoop = "loop:\nJUMP loop";
constexpr const char* kPollLoop = "loop:\nCALLSYS 20\nJUMP loop";
constexpr const char* kDialogWait = "S_PUSH \"continue?\"\nCALLSYS 18\nCALLSYS 0\nPUSH 0\nRETURN";
constexpr const char* kSleepLoop = "loop:\nPUSH 50\nCALLSYS 21\nJUMP loop";
// A library call that waits.
constexpr const char* kTimerHeader = ".library Timer\n.hll Wait Void ms:Int\n";
constexpr const char* kLibraryWait = "PUSH 100000\nCALLHLL 0 0 -1\nPUSH 0\nRETURN";
// A regular-expression call that backtracks before every match of a 16 MiB
// text: seconds within its budget.
constexpr const char* kRegexHeader =
    ".global out ArrayString\n.library String\n.hll SearchAll Bool text:String out:RefArrayString pattern:String\n";
const std::string kLongRegexCall = "CALLSYS 20\nS_PUSH \"" + std::string(std::size_t{16} << 20, 'a') +
                                   "\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\nS_PUSH \"(?:a|a){0,20}b|a\"\nCALLHLL 0 0 -1\n"
                                   "PUSH 0\nRETURN";
// What the engine logs when a stop does not end its thread in time.
constexpr const char* kLeftBehind = "The engine thread did not stop within 3 s; it is left to end on its own.";

CStatusRecord status_of(RuntimeHandle* h) {
  CStatusRecord r;
  pdvexlon_get_status(h, &r);
  return r;
}

// A handle on the folders, started, with the host's log going to `log`; null
// (the failure reported and the handle freed) when it does not start.
RuntimeHandle* started(const Folders& f, LogCollector& log) {
  RuntimeConfig c = f.config();
  RuntimeHandle* h = pdvexlon_create(&c, &LogCollector::receive, &log);
  if (h == nullptr) {
    ADD_FAILURE() << "create failed";
    return nullptr;
  }
  f.give_gothic(h);
  if (pdvexlon_start(h) != 0) {
    ADD_FAILURE() << pdvexlon_last_error(h);
    pdvexlon_free(h);
    return nullptr;
  }
  return h;
}

// The library state of a running handle, held by the test until `release`
// or the end of its scope: the engine's next use of it waits, as a thread
// stuck in a system call would. Declared after a future that frees the
// handle, it gives the state back first, so a free that waited for the
// thread could not hang the test.
class HeldState {
 public:
  explicit HeldState(RuntimeHandle* h) {
    {
      std::lock_guard guard(h->runtime->hll_lock);
      m_state = h->runtime->hll;
    }
    if (!m_state) return;
    m_state->mutex().lock();
    m_held = true;
  }
  ~HeldState() { release(); }
  HeldState(const HeldState&) = delete;
  HeldState& operator=(const HeldState&) = delete;

  bool held() const { return m_held; }
  // Gives the state back and lets go of it.
  void release() {
    if (std::exchange(m_held, false)) m_state->mutex().unlock();
    m_state.reset();
  }

 private:
  hll::StateHandle m_state;
  bool m_held = false;
};

// Whether `quiet` answers true at every look through a whole window of
// 250 ms, a look every 5 ms: on a busy machine a moment's quiet is not enough.
template <typename Quiet>
bool quiet_for_a_window(Quiet&& quiet) {
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(5ms);
    if (!quiet()) return false;
  }
  return true;
}

// Whether the runtime is let go within 30 s.
bool expires(const std::weak_ptr<engine::Runtime>& runtime) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!runtime.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return runtime.expired();
}

TEST(CApiThread, StartOnAFolderThatIsNoGame) {
  Folders f;  // an empty game folder
  LogCollector log;
  auto h = f.create(&log);
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
  EXPECT_EQ(std::string(pdvexlon_last_error(h.get())), engine::kNotAGameText);
  // The engine thread logged the failure; start adds no second line.
  EXPECT_EQ(log.count(std::string(engine::kNotAGameText)), 1u);
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "The runtime has already shut down.");
  EXPECT_EQ(pdvexlon_poll(h.get()), 0);
  EXPECT_EQ(pdvexlon_shutdown(h.get()), 0);
}

// Without a default Gothic face in the fonts root or the system's fonts a
// game does not start: the failure is the start's error and the status's.
TEST(CApiThread, StartWithoutADefaultGothicFaceFails) {
  Folders f(kBusyLoop);
  LogCollector log;
  RuntimeConfig c = f.config();
  Handle h(pdvexlon_create(&c, &LogCollector::receive, &log));
  ASSERT_NE(h, nullptr);
  h->runtime->fonts_root.set_system(gfx::font::SystemFonts((f.dir.path() / "no-fonts").string()));
  const std::string failure = testing_support::kNoGothicStartFailure;
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
  EXPECT_EQ(std::string(pdvexlon_last_error(h.get())), failure);
  {
    std::lock_guard guard(h->runtime->lock);
    EXPECT_EQ(h->runtime->state.status.code, engine::StatusCode::BootFailed);
    EXPECT_EQ(h->runtime->state.status.message, failure);
  }
  EXPECT_EQ(log.count(failure), 1u);
}

TEST(CApiThread, StartPollPauseAndShutdownOfARunningGame) {
  Folders f(kBusyLoop);
  LogCollector log;
  auto h = f.create(&log);
  EXPECT_EQ(pdvexlon_poll(h.get()), 0) << "poll before start";
  {
    std::lock_guard guard(h->runtime->lock);
    EXPECT_EQ(h->runtime->state.frame_requests, 1u) << "a poll before start requests nothing";
    h->runtime->state.frame_requests = 0;
  }
  ASSERT_EQ(pdvexlon_start(h.get()), 0) << pdvexlon_last_error(h.get());
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "The runtime has already started.");
  EXPECT_EQ(log.count("The runtime has already started."), 1u);

  // The busy loop never publishes a frame: the host holds a black one of the
  // screen's size.
  int32_t w = 0, hgt = 0, stride = 0;
  const uint8_t* pixels = pdvexlon_frame_pixels(h.get(), &w, &hgt, &stride);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(hgt, 48);
  EXPECT_EQ(stride, 256);
  for (int i = 0; i < 64 * 48; ++i) {
    ASSERT_EQ(std::memcmp(pixels + i * 4, "\0\0\0\xff", 4), 0) << i;
  }
  CStatusRecord s = status_of(h.get());
  EXPECT_EQ(s.running, 1u);
  EXPECT_EQ(s.width, 64);

  pdvexlon_set_paused(h.get(), 1);
  EXPECT_EQ(pdvexlon_poll(h.get()), 1);
  {
    std::lock_guard guard(h->runtime->lock);
    EXPECT_EQ(h->runtime->state.frame_requests, 0u) << "a paused poll requests no frame";
  }
  EXPECT_EQ(status_of(h.get()).paused, 1u);
  pdvexlon_set_paused(h.get(), 0);
  EXPECT_EQ(pdvexlon_poll(h.get()), 1);
  {
    std::lock_guard guard(h->runtime->lock);
    EXPECT_EQ(h->runtime->state.frame_requests, 1u);
  }
  EXPECT_EQ(pdvexlon_host_command(h.get(), 0, 0), 0);
  EXPECT_EQ(pdvexlon_flush(h.get()), 0);

  EXPECT_EQ(pdvexlon_shutdown(h.get()), 0);
  EXPECT_EQ(pdvexlon_shutdown(h.get()), 0);
  EXPECT_EQ(pdvexlon_poll(h.get()), 0);
  EXPECT_EQ(status_of(h.get()).running, 0u);
  // Audio is silenced from the shutdown on.
  EXPECT_TRUE(h->runtime->audio_paused.load());
}

TEST(CApiThread, RestartBootsTheGameAgainAndClearsThePause) {
  Folders f(kBusyLoop);
  LogCollector log;
  auto h = f.create(&log);
  ASSERT_EQ(pdvexlon_start(h.get()), 0);
  const std::string start_line = "Vexlon game \"game\" started: AIN v11, 64x48, sjis";
  ASSERT_TRUE(poll_until(h.get(), [&] { return log.count(start_line) == 1; }));
  pdvexlon_set_paused(h.get(), 1);
  EXPECT_EQ(pdvexlon_host_command(h.get(), 4, 0), 0);
  EXPECT_FALSE(h->paused.load());
  EXPECT_FALSE(h->runtime->audio_paused.load());
  ASSERT_TRUE(poll_until(h.get(), [&] { return log.count(start_line) == 2; }));
  EXPECT_EQ(pdvexlon_poll(h.get()), 1);
}

// A host log function that holds the engine thread at the game's start line
// until `open`: the game's first instruction then runs only after start has
// seen the game running, whatever the machine's load.
struct StartLineGate {
  std::mutex lock;
  std::condition_variable changed;
  bool is_open = false;

  static void receive(void* self, uint32_t, const char* text) {
    auto* g = static_cast<StartLineGate*>(self);
    if (!std::string_view(text).starts_with("Vexlon game \"")) return;
    std::unique_lock guard(g->lock);
    // Bounded, so that a start that never returned cannot hang the test.
    g->changed.wait_for(guard, 10s, [&] { return g->is_open; });
  }
  void open() {
    {
      std::lock_guard guard(lock);
      is_open = true;
    }
    changed.notify_all();
  }
};

constexpr const char* kFaultAtOnce = "CALLHLL 0 0 -1\nRETURN";
constexpr const char* kMissingLibrary = ".library Missing\n.hll Go Int\n";
constexpr const char* kFaultText = "unimplemented HLL function: Missing.Go";

TEST(CApiThread, PollReportsTheEndOfTheGame) {
  struct Case {
    const char* name;
    const char* script;
    const char* header;
    int32_t final_poll;
    const char* error_start;
  };
  const Case cases[] = {
      {"exit", "PUSH 7\nCALLSYS 0\nPUSH 0\nRETURN", "", 0, ""},
      {"fault", kFaultAtOnce, kMissingLibrary, -1, kFaultText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f(c.script, c.header);
    StartLineGate gate;
    RuntimeConfig config = f.config();
    Handle h(pdvexlon_create(&config, &StartLineGate::receive, &gate));
    ASSERT_TRUE(h);
    f.give_gothic(h.get());
    const int32_t started = pdvexlon_start(h.get());
    gate.open();
    ASSERT_EQ(started, 0) << pdvexlon_last_error(h.get());
    ASSERT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) != 1; }));
    // Every later poll gives the same answer; the thread was joined once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pdvexlon_poll(h.get()), c.final_poll);
    EXPECT_FALSE(h->engine_thread);
    EXPECT_TRUE(std::string(pdvexlon_last_error(h.get())).starts_with(c.error_start));
    EXPECT_EQ(pdvexlon_host_command(h.get(), 4, 0), -1) << "no restart of an ended game";
  }
}

// A game that passes a long string where the engine's body takes a ref
// string fails with the argument error, which quotes the string's start:
// the host's log line, its last error and the diagnostics record say it.
TEST(CApiThread, ALongValueInTheFaultReachesTheHostByItsStart) {
  const std::string call = "S_PUSH \"" + std::string(4096, 'a') + "\"\nCALLHLL 0 0 -1\nPUSH 0\nRETURN";
  Folders f(call.c_str(), ".library String\n.hll PopBack Void text:String\n");
  LogCollector log;
  auto h = f.create(&log);
  ASSERT_EQ(pdvexlon_start(h.get()), 0) << pdvexlon_last_error(h.get());
  ASSERT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) != 1; }));
  const std::string fault = "VM error: expected ref string HLL arg, got String { slot: 2, value: \"" +
                            std::string(256, 'a') + "\"... (3840 more bytes) }";
  const std::string last_error = pdvexlon_last_error(h.get());
  EXPECT_EQ(last_error.substr(0, last_error.find('\n')), fault);
  EXPECT_LT(last_error.size(), 8192u);
  CDiagnosticsRecord diagnostics{};
  pdvexlon_get_diagnostics(h.get(), &diagnostics);
  EXPECT_TRUE(std::string(diagnostics.last_error).starts_with(fault)) << diagnostics.last_error;
  std::lock_guard guard(log.lock);
  std::size_t faults = 0;
  for (const auto& [level, text] : log.lines) {
    EXPECT_LT(text.size(), 8192u) << text.substr(0, 80);
    if (level == 2 && text.starts_with(fault + "\n")) ++faults;
  }
  EXPECT_EQ(faults, 1u);
}

// In probe mode the machine's reports of functions the engine lacks reach
// the host's log as they are written, at warning level: one line per missing
// function when the game links, one at its first call.
TEST(CApiThread, ProbeReportsReachTheHostLog) {
  Folders f("CALLHLL 0 0 -1\nPOP\nCALLHLL 0 0 -1\nPOP\nPUSH 0\nCALLSYS 0\nPUSH 0\nRETURN",
            ".library NopeLib\n.hll Half Float\n");
  // The switch is read from the environment when the run builds its machine,
  // on the engine thread, which has ended before the switch goes again.
  ASSERT_EQ(setenv("VEXLON_PROBE_MISSING_HLL", "list", 1), 0);
  LogCollector log;
  {
    auto h = f.create(&log);
    ASSERT_EQ(pdvexlon_start(h.get()), 0);
    EXPECT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) != 1; }));
  }
  unsetenv("VEXLON_PROBE_MISSING_HLL");
  std::vector<std::pair<uint32_t, std::string>> reports;
  for (const auto& line : log.lines)
    if (line.second.find("missing HLL") != std::string::npos) reports.push_back(line);
  EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, std::string>>{{1, "LINK missing HLL: NopeLib.Half"},
                                                                    {1, "PROBE missing HLL: NopeLib.Half"}}));
}

// A game that faults at once may end before start looks at it. Start then
// answers what it finds: the fault, with its message, on a handle that is
// shut down; otherwise the game was running and the polls report the fault.
// Either way the host learns of it once and nothing waits.
TEST(CApiThread, AGameThatFaultsAtOnceIsReportedByStartOrByPoll) {
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    Folders f(kFaultAtOnce, kMissingLibrary);
    auto h = f.create();
    if (pdvexlon_start(h.get()) == -1) {
      EXPECT_TRUE(std::string(pdvexlon_last_error(h.get())).starts_with(kFaultText)) << pdvexlon_last_error(h.get());
      EXPECT_TRUE(h->shut_down);
      EXPECT_FALSE(h->engine_thread) << "start joined the thread";
      EXPECT_EQ(pdvexlon_poll(h.get()), 0);
      EXPECT_EQ(pdvexlon_start(h.get()), -1);
      EXPECT_STREQ(pdvexlon_last_error(h.get()), "The runtime has already shut down.");
    } else {
      ASSERT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) != 1; }));
      EXPECT_EQ(pdvexlon_poll(h.get()), -1);
      EXPECT_TRUE(std::string(pdvexlon_last_error(h.get())).starts_with(kFaultText)) << pdvexlon_last_error(h.get());
    }
    EXPECT_EQ(status_of(h.get()).running, 0u);
  }
}

TEST(CApiThread, FramesFollowThePublishedOnes) {
  Folders f(kPollLoop);
  auto h = f.create();
  ASSERT_EQ(pdvexlon_start(h.get()), 0);
  // An idle scene is rendered once; later pumps have nothing new to show.
  ASSERT_TRUE(poll_until(h.get(), [&] { return status_of(h.get()).frames_published >= 1; }));
  pdvexlon_poll(h.get());
  std::lock_guard guard(h->lock);
  std::lock_guard rt_guard(h->runtime->lock);
  // The handle holds a copy of a published frame, and says which.
  EXPECT_GE(h->frame_seq, 1u);
  EXPECT_EQ(h->frame.size(), 64u * 48u * 4u);
  if (h->frame_seq == h->runtime->state.frames_published) {
    EXPECT_EQ(h->frame, h->runtime->state.frame);
  }
}

TEST(CApiThread, DialogsAreAnsweredByToken) {
  Folders f(kDialogWait);
  auto h = f.create();
  ASSERT_EQ(pdvexlon_start(h.get()), 0);
  ASSERT_TRUE(poll_until(h.get(), [&] { return status_of(h.get()).dialog_token != 0; }));
  const uint64_t token = status_of(h.get()).dialog_token;
  char request[512];
  ASSERT_EQ(pdvexlon_copy_dialog_request(h.get(), request, sizeof request), 1);
  const std::string expected =
      R"({"cancel_label":"Cancel","confirm_label":"OK","kind":"confirm","message":"continue?",)"
      R"("severity":"info","title":"","token":)" +
      std::to_string(token) + "}";
  EXPECT_EQ(std::string(request), expected);
  // The copy does not deliver the dialog: a second copy gives the same text.
  char again[512];
  ASSERT_EQ(pdvexlon_copy_dialog_request(h.get(), again, sizeof again), 1);
  EXPECT_STREQ(again, request);
  EXPECT_EQ(pdvexlon_copy_dialog_request(h.get(), again, 10), -2);
  EXPECT_EQ(pdvexlon_answer_dialog(h.get(), token + 1, 1, 0), -1);
  EXPECT_EQ(pdvexlon_answer_dialog(h.get(), token, 1, 0), 0);
  EXPECT_EQ(pdvexlon_copy_dialog_request(h.get(), again, sizeof again), 0);
  EXPECT_EQ(pdvexlon_answer_dialog(h.get(), token, 1, 0), -1) << "the dialog was taken";
  ASSERT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) == 0; }));
  std::lock_guard guard(h->runtime->lock);
  EXPECT_EQ(h->runtime->state.status.exit_code, 1u) << "confirmed";
}

// The log function runs on the engine thread while start waits for the boot
// with the handle locked: a callback that called back into the plug-in on
// that handle would wait for itself. The header says so; this shows why.
TEST(CApiThread, HostLogRunsOnTheEngineThreadWhileStartHoldsTheHandle) {
  Folders f;  // not a game: the boot failure is logged before start returns
  struct Probe {
    RuntimeHandle* handle = nullptr;
    std::thread::id host;
    std::atomic<int> lines_while_locked{0};
    std::atomic<int> lines_on_host_thread{0};
    static void receive(void* self, uint32_t, const char*) {
      auto* p = static_cast<Probe*>(self);
      if (std::this_thread::get_id() == p->host) ++p->lines_on_host_thread;
      if (p->handle->lock.try_lock())
        p->handle->lock.unlock();
      else
        ++p->lines_while_locked;
    }
  } probe;
  probe.host = std::this_thread::get_id();
  RuntimeConfig c = f.config();
  Handle h(pdvexlon_create(&c, &Probe::receive, &probe));
  ASSERT_TRUE(h);
  probe.handle = h.get();
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
  EXPECT_GE(probe.lines_while_locked.load(), 1);
  EXPECT_EQ(probe.lines_on_host_thread.load(), 0);
}

TEST(CApiThread, TextScaleReachesTheRunningEngine) {
  Folders f(kBusyLoop);
  auto h = f.create();
  ASSERT_EQ(pdvexlon_start(h.get()), 0);
  EXPECT_EQ(pdvexlon_set_text_scale(h.get(), 1.5f), 0);
  hll::StateHandle state;
  {
    std::lock_guard guard(h->runtime->hll_lock);
    state = h->runtime->hll;
  }
  ASSERT_TRUE(state);
  EXPECT_EQ(state->with([](hll::HllState& s) { return s.gfx ? s.gfx->fonts.text_scale : 0.0f; }), 1.5f);
  // The shaped-text layer of the screen (translations) takes it as well.
  EXPECT_EQ(state->with([](hll::HllState& s) { return s.gfx ? s.gfx->shaper.text_scale : 0.0f; }), 1.5f);
  // So does the parts engine's font manager, which the boot gave the screen's faces.
  EXPECT_EQ(state->with([](hll::HllState& s) { return s.parts.fonts.text_scale; }), 1.5f);
  EXPECT_TRUE(state->with([](hll::HllState& s) {
    return s.gfx && s.parts.fonts.gothic.font == s.gfx->fonts.gothic.font &&
           s.parts.fonts.encoding == s.gfx->fonts.encoding;
  }));
  // A numeral font drawn from a text style now has cells 1.5 times taller.
  EXPECT_EQ(state->with([](hll::HllState& s) {
    gfx::font::TextStyle style;
    style.size = 16;
    parts::set_numeral_font(s.parts, 1, style, false, 1);
    const parts::NumeralFont* font = parts::numeral_font_of(s.parts, 1, 1);
    return font ? font->cells[0].height : 0;
  }),
            24);
  // Fonts are settled at start; the policy is still taken.
  EXPECT_EQ(pdvexlon_set_font(h.get(), 0, nullptr, 0), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "Set fonts before pdvexlon_start.");
  EXPECT_EQ(pdvexlon_set_custom_font(h.get(), nullptr, 0), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "Set custom font before pdvexlon_start.");
  EXPECT_EQ(pdvexlon_set_custom_font_policy(h.get(), "force"), 0);
}

// The Gothic face the running game's screen draws with (null for none).
std::shared_ptr<const void> screen_gothic(RuntimeHandle* h) {
  hll::StateHandle state;
  {
    std::lock_guard guard(h->runtime->hll_lock);
    state = h->runtime->hll;
  }
  if (!state) return nullptr;
  return state->with([](hll::HllState& s) -> std::shared_ptr<const void> {
    return s.gfx ? std::shared_ptr<const void>(s.gfx->fonts.gothic.font) : nullptr;
  });
}

uint32_t glyph_of_kan(RuntimeHandle* h) {
  hll::StateHandle state;
  {
    std::lock_guard guard(h->runtime->hll_lock);
    state = h->runtime->hll;
  }
  return state->with([](hll::HllState& s) { return s.gfx->fonts.gothic.font->glyph_id(0x6F22); });
}

TEST(CApiThread, EachHandleBootsWithItsOwnFontsRoot) {
  namespace fs = std::filesystem;
  // Two font folders: VL Gothic under its own name, and IPA Mincho under the
  // name of the second Gothic candidate, so the two roots give different
  // Gothic faces.
  testing_support::TempDir fonts;
  fs::create_directories(fonts.path() / "a");
  fs::create_directories(fonts.path() / "b");
  fs::create_symlink(font_test::kGothicFile, fonts.path() / "a" / "VL-Gothic-Regular.ttf");
  fs::create_symlink(font_test::kMinchoFile, fonts.path() / "b" / "Konatu.ttf");
  const std::string root_a = (fonts.path() / "a").string();
  const std::string root_b = (fonts.path() / "b").string();

  Folders fa(kBusyLoop), fb(kBusyLoop), fc(kBusyLoop);
  auto a = fa.create();
  auto b = fb.create();
  // The third has neither a root nor the system's fonts.
  RuntimeConfig config_c = fc.config();
  Handle c(pdvexlon_create(&config_c, nullptr, nullptr));
  EXPECT_EQ(pdvexlon_set_fonts_root(a.get(), root_a.c_str()), 0);
  EXPECT_EQ(pdvexlon_set_fonts_root(b.get(), root_b.c_str()), 0);
  EXPECT_EQ(pdvexlon_set_fonts_root(c.get(), ""), 0) << "the empty text is no root";
  EXPECT_EQ(pdvexlon_set_fonts_root(c.get(), "\xff"), -1);
  EXPECT_STREQ(pdvexlon_last_error(c.get()), "Invalid UTF-8 in C string argument");
  EXPECT_EQ(pdvexlon_set_fonts_root(nullptr, root_a.c_str()), -1);
  EXPECT_EQ(a->runtime->fonts_root.get(), root_a);
  EXPECT_EQ(b->runtime->fonts_root.get(), root_b);
  EXPECT_EQ(c->runtime->fonts_root.get(), std::nullopt);

  // Both games run at once in this process, each with its own root.
  ASSERT_EQ(pdvexlon_start(a.get()), 0) << pdvexlon_last_error(a.get());
  ASSERT_EQ(pdvexlon_start(b.get()), 0) << pdvexlon_last_error(b.get());
  EXPECT_EQ(pdvexlon_start(c.get()), -1);
  EXPECT_EQ(std::string(pdvexlon_last_error(c.get())), testing_support::kNoGothicStartFailure);
  const gfx::font::FontFace vl = font_test::load(font_test::kGothicFile);
  const gfx::font::FontFace ipa = font_test::load(font_test::kMinchoFile);
  ASSERT_NE(vl.font->glyph_id(0x6F22), ipa.font->glyph_id(0x6F22));
  ASSERT_NE(screen_gothic(a.get()), nullptr);
  ASSERT_NE(screen_gothic(b.get()), nullptr);
  EXPECT_EQ(glyph_of_kan(a.get()), vl.font->glyph_id(0x6F22));
  EXPECT_EQ(glyph_of_kan(b.get()), ipa.font->glyph_id(0x6F22));
  EXPECT_EQ(a->runtime->fonts_root.searches(), 1);

  // A restart builds the screen again from the cached faces of the same root.
  const hll::StateHandle first_run = [&] {
    std::lock_guard guard(a->runtime->hll_lock);
    return a->runtime->hll;
  }();
  EXPECT_EQ(pdvexlon_host_command(a.get(), 4, 0), 0);
  ASSERT_TRUE(poll_until(a.get(), [&] {
    std::lock_guard guard(a->runtime->hll_lock);
    return a->runtime->hll && a->runtime->hll != first_run;
  }));
  EXPECT_EQ(a->runtime->fonts_root.searches(), 1);
  EXPECT_EQ(glyph_of_kan(a.get()), vl.font->glyph_id(0x6F22));
}

TEST(CApiThread, CreateSlotGivesTheHandleTheHostsFontsFolder) {
  testing_support::TempDir fonts;
  Folders fa(kBusyLoop), fb(kBusyLoop);
  const std::string dir_a = (fonts.path() / "a").string();
  PluginCreateParams params{};
  params.game_root = fa.game.c_str();
  params.save_root = fa.save.c_str();
  params.cache_root = fa.cache.c_str();
  params.fonts_dir = dir_a.c_str();
  const PluginTable* table = pd_android_engine_plugin_v1();
  PluginHandle* pa = table->create(&params, nullptr);
  ASSERT_NE(pa, nullptr) << pdvexlon_last_error(nullptr);
  params.game_root = fb.game.c_str();
  params.save_root = fb.save.c_str();
  params.cache_root = fb.cache.c_str();
  params.fonts_dir = nullptr;
  PluginHandle* pb = table->create(&params, nullptr);
  ASSERT_NE(pb, nullptr) << pdvexlon_last_error(nullptr);
  const auto root_of = [](PluginHandle* p) {
    return (*reinterpret_cast<RuntimeHandle**>(p))->runtime->fonts_root.get();
  };
  EXPECT_EQ(root_of(pa), dir_a);
  EXPECT_EQ(root_of(pb), std::nullopt) << "a later create does not change an earlier handle's root";
  table->free(pa);
  table->free(pb);
}

TEST(CApiThread, RelativeRootsBootAgainstTheCreatesWorkingFolder) {
  namespace fs = std::filesystem;
  Folders f("PUSH 0\nRETURN");
  // Relative to the folder that holds the three roots.
  struct WorkingFolder {
    fs::path before = fs::current_path();
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(before); }
  };
  RuntimeHandle* raw = nullptr;
  {
    WorkingFolder here(f.dir.path());
    RuntimeConfig c{};
    c.game_root = "game";
    c.save_root = "save";
    c.cache_root = "./cache";
    c.sample_rate = -1;
    raw = pdvexlon_create(&c, nullptr, nullptr);
  }
  ASSERT_NE(raw, nullptr) << pdvexlon_last_error(nullptr);
  Handle h(raw);
  f.give_gothic(h.get());
  EXPECT_EQ(fs::path(h->game_root), f.dir.path() / "game");
  EXPECT_EQ(fs::path(h->save_root), f.dir.path() / "save");
  // Started from another working folder, the game still boots and ends.
  ASSERT_EQ(pdvexlon_start(h.get()), 0) << pdvexlon_last_error(h.get());
  ASSERT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) != 1; }));
  EXPECT_EQ(pdvexlon_poll(h.get()), 0) << pdvexlon_last_error(h.get());
}

TEST(CApiThread, ConcurrentInputAudioAndPollsWhileTheGameRuns) {
  Folders f(kPollLoop);
  auto h = f.create(nullptr, 48000);
  ASSERT_EQ(pdvexlon_start(h.get()), 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  // Joins whatever happens below, so a failed check cannot leave a thread running.
  struct Joiner {
    std::atomic<bool>& done;
    std::vector<std::thread>& threads;
    ~Joiner() {
      done = true;
      for (auto& t : threads) t.join();
    }
  } joiner{done, threads};
  threads.emplace_back([&] {
    for (int i = 0; !done.load(); ++i) {
      pdvexlon_pointer_move(h.get(), i % 64, i % 48);
      pdvexlon_key(h.get(), 65, i % 2);
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {
    std::vector<float> left(256), right(256);
    std::vector<int16_t> samples(512);
    while (!done.load()) {
      pdvexlon_pull_audio_f32(h.get(), left.data(), right.data(), 256);
      pdvexlon_pull_audio_s16(h.get(), samples.data(), 256);
    }
  });
  threads.emplace_back([&] {
    CDiagnosticsRecord d;
    char buffer[64];
    while (!done.load()) {
      pdvexlon_get_diagnostics(h.get(), &d);
      pdvexlon_copy_line_pair(h.get(), nullptr, nullptr, 0, buffer, sizeof buffer);
      pdvexlon_host_command(h.get(), 7, 1);
    }
  });
  ASSERT_TRUE(poll_until(h.get(), [&] {
    const CStatusRecord s = status_of(h.get());
    return s.frames_published >= 1 && s.pump_count >= 50 && h->runtime->audio_frames_pulled.load() > 0;
  }));
  EXPECT_GT(h->runtime->audio_frames_pulled.load(), 0u);
  EXPECT_EQ(pdvexlon_shutdown(h.get()), 0);
}

TEST(CApiThread, FrameCopiesRaceNoPumpOnAnotherThread) {
  // The host copies frames on one thread while it pumps on another: each copy
  // holds the handle's lock, so a pump never replaces the bytes mid-copy. The
  // test publishes a new frame before every pump, each filled with one byte
  // value, so a torn copy would hold two values.
  Folders f(kPollLoop);
  PluginCreateParams params{};
  params.game_root = f.game.c_str();
  params.save_root = f.save.c_str();
  params.cache_root = f.cache.c_str();
  const PluginTable* t = pd_android_engine_plugin_v1();
  PluginHandle* p = t->create(&params, nullptr);
  ASSERT_NE(p, nullptr) << pdvexlon_last_error(nullptr);
  f.give_gothic(p->runtime);
  struct Freer {
    const PluginTable* t;
    PluginHandle* p;
    ~Freer() { t->free(p); }
  } freer{t, p};
  ASSERT_EQ(t->start(p), 0) << t->last_error(p);
  engine::Runtime& rt = *(*reinterpret_cast<RuntimeHandle**>(p))->runtime;
  std::size_t frame_bytes = 0;
  {
    std::lock_guard guard(rt.lock);
    frame_bytes = static_cast<std::size_t>(rt.state.frame_width) * static_cast<std::size_t>(rt.state.frame_height) * 4;
  }
  ASSERT_GT(frame_bytes, 0u);
  // The engine is paused, so the frames that arrive are the test's.
  t->lifecycle(p, 3);

  std::atomic<bool> done{false};
  std::atomic<int> copies{0};
  std::atomic<int> torn{0};
  std::thread copier([&] {
    std::vector<uint8_t> buffer(frame_bytes);
    int32_t w = 0, h = 0;
    while (!done.load()) {
      if (t->copy_framebuffer(p, buffer.data(), buffer.size(), &w, &h) != 1) continue;
      copies.fetch_add(1);
      // Every frame, the test's and the engine's black one alike, is one
      // pixel value throughout; a torn copy holds two.
      for (std::size_t i = 0; i < buffer.size(); i += 4 * 97)
        if (std::memcmp(buffer.data() + i, buffer.data(), 4) != 0) {
          torn.fetch_add(1);
          break;
        }
    }
  });
  for (int i = 1; i <= 200 || copies.load() < 20; ++i) {
    {
      std::lock_guard guard(rt.lock);
      rt.state.frame.assign(frame_bytes, static_cast<uint8_t>(i % 251));
      ++rt.state.frames_published;
    }
    t->pump(p);
    if (i > 100000) break;
  }
  done = true;
  copier.join();
  EXPECT_GE(copies.load(), 20);
  EXPECT_EQ(torn.load(), 0);
}

// The stop slot ends a handle for good: a start after it is refused with its
// reason, and no engine thread is made that no pump would serve.
TEST(CApiThread, StartAfterTheStopSlotIsRefused) {
  Folders f(kPollLoop);
  PluginCreateParams params{};
  params.game_root = f.game.c_str();
  params.save_root = f.save.c_str();
  params.cache_root = f.cache.c_str();
  const PluginTable* t = pd_android_engine_plugin_v1();
  struct Case {
    const char* name;
    bool start_first;
    const char* error;
  };
  for (const Case c : {Case{"stopped before start", false, "The runtime has been stopped."},
                       Case{"stopped while running", true, "The runtime has already started."}}) {
    SCOPED_TRACE(c.name);
    PluginHandle* p = t->create(&params, nullptr);
    ASSERT_NE(p, nullptr) << pdvexlon_last_error(nullptr);
    f.give_gothic(p->runtime);
    struct Freer {
      const PluginTable* t;
      PluginHandle* p;
      ~Freer() { t->free(p); }
    } freer{t, p};
    RuntimeHandle* h = *reinterpret_cast<RuntimeHandle**>(p);
    if (c.start_first) {
      ASSERT_EQ(t->start(p), 0) << t->last_error(p);
    }
    t->stop(p);
    EXPECT_EQ(t->start(p), -1);
    EXPECT_STREQ(t->last_error(p), c.error);
    EXPECT_EQ(t->pump(p), 0);
    if (!c.start_first) {
      EXPECT_FALSE(h->engine_thread) << "a thread that no pump serves";
      EXPECT_EQ(status_of(h).frames_published, 0u);
    }
  }
  // The C layer alike: the runtime's stop request comes before the start.
  auto h = f.create();
  h->runtime->request_stop();
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "The runtime has been stopped.");
  EXPECT_FALSE(h->engine_thread);
}

// Shutdown comes back promptly whatever the game is doing: a stop reaches
// every wait of the engine thread, which ends and is joined.
TEST(CApiThread, ShutdownEndsTheEngineThreadWhateverTheGameDoes) {
  struct Case {
    const char* name;
    const char* script;
    const char* header;
    bool paused;
  };
  const Case cases[] = {
      {"busy loop", kBusyLoop, "", false},
      {"busy loop, paused", kBusyLoop, "", true},
      {"polling loop", kPollLoop, "", false},
      {"sleeping", kSleepLoop, "", false},
      {"sleeping, paused", kSleepLoop, "", true},
      {"waiting on a dialog", kDialogWait, "", false},
      {"waiting inside a library call", kLibraryWait, kTimerHeader, false},
      {"inside a long regular-expression call", kLongRegexCall.c_str(), kRegexHeader, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f(c.script, c.header);
    LogCollector log;
    auto h = f.create(&log);
    ASSERT_EQ(pdvexlon_start(h.get()), 0) << pdvexlon_last_error(h.get());
    // Waits until the game is where the row says: waiting on its dialog, or
    // past its first pump (a busy loop never pumps).
    if (c.script == kDialogWait) {
      ASSERT_TRUE(poll_until(h.get(), [&] { return status_of(h.get()).dialog_token != 0; }));
    } else if (c.script != kBusyLoop) {
      ASSERT_TRUE(poll_until(h.get(), [&] { return status_of(h.get()).pump_count >= 1; }));
    }
    if (c.paused) pdvexlon_set_paused(h.get(), 1);
    auto done = std::async(std::launch::async, [&] { return pdvexlon_shutdown(h.get()); });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
    EXPECT_FALSE(h->engine_thread);
    EXPECT_TRUE(h->runtime->stopped.load()) << "joined, not left behind";
    EXPECT_EQ(log.count(kLeftBehind), 0u);
    std::lock_guard guard(h->runtime->lock);
    EXPECT_EQ(h->runtime->state.status.code, engine::StatusCode::Exited);
    EXPECT_EQ(h->runtime->state.status.exit_code, 0u);
  }
}

// An engine thread stuck where no wait comes (here: its pump waits for the
// library state the test holds, as one stuck in a system call would) does not
// hold the host: free comes back after a bounded wait, leaves the thread to
// end on its own and never calls the host's log function again.
TEST(CApiThread, FreeLeavesBehindAnEngineThreadStuckOutsideAnyWait) {
  Folders f(kPollLoop);
  LogCollector log;
  RuntimeHandle* h = started(f, log);
  if (!h) return;
  std::weak_ptr<engine::Runtime> runtime = h->runtime;
  ASSERT_TRUE(poll_until(h, [&] { return status_of(h).pump_count >= 1; }));
  std::future<void> freed;
  HeldState state(h);
  ASSERT_TRUE(state.held());
  // The engine's next pump waits for the state: its pump count stops. A
  // thread put aside by a busy machine stops it for a moment too, so the
  // count must hold for a whole window.
  const auto pumps = [&] { return status_of(h).pump_count; };
  uint64_t seen = pumps();
  const auto same_count = [&] {
    const uint64_t now = pumps();
    return std::exchange(seen, now) == now;
  };
  bool still = false;
  for (int i = 0; i < 200 && !still; ++i) still = quiet_for_a_window(same_count);
  ASSERT_TRUE(still) << "the engine's pumps never stopped";
  freed = std::async(std::launch::async, [&] { pdvexlon_free(h); });
  ASSERT_EQ(freed.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(log.count(kLeftBehind), 1u);
  // The runtime lives on with the thread; what it logs no longer reaches the
  // host, whose log data may be gone with its handle.
  {
    std::shared_ptr<engine::Runtime> rt = runtime.lock();
    ASSERT_TRUE(rt);
    EXPECT_FALSE(rt->stopped.load());
    rt->log.log(2, "a line after free");
    EXPECT_EQ(rt->log.last_error(), "a line after free");
  }
  EXPECT_EQ(log.count("a line after free"), 0u);
  // Unstuck, the thread passes its next wait, ends and lets the runtime go.
  state.release();
  EXPECT_TRUE(expires(runtime));
}

// A start that waits for a slow boot gives up when the host stops the
// handle from another thread, so the stop's shutdown is not held by the boot.
// The boot here is held by the host's own log function, which blocks on the
// boot's first warning until the test lets it go.
TEST(CApiThread, StartGivesUpWaitingWhenTheHostStopsDuringTheBoot) {
  Folders f(kPollLoop);  // no archives: the boot warns about that
  struct BlockingLog {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    static void receive(void* self, uint32_t, const char* text) {
      auto* b = static_cast<BlockingLog*>(self);
      if (std::string_view(text) != "No .afa/.ald archives were found next to the game code.") return;
      std::unique_lock guard(b->lock);
      b->entered = true;
      b->changed.notify_all();
      b->changed.wait(guard, [&] { return b->released; });
    }
    void release() {
      std::lock_guard guard(lock);
      released = true;
      changed.notify_all();
    }
  } blocking;
  RuntimeConfig c = f.config();
  Handle h(pdvexlon_create(&c, &BlockingLog::receive, &blocking));
  ASSERT_TRUE(h);
  f.give_gothic(h.get());
  auto started = std::async(std::launch::async, [&] { return pdvexlon_start(h.get()); });
  std::future<int32_t> shut;
  // Lets the boot go on before either future is waited for at the end, so a
  // start that waits for the whole boot cannot hang the test.
  struct Release {
    BlockingLog& log;
    ~Release() { log.release(); }
  } release{blocking};
  {
    std::unique_lock guard(blocking.lock);
    ASSERT_TRUE(blocking.changed.wait_for(guard, 30s, [&] { return blocking.entered; }));
  }
  shut = std::async(std::launch::async, [&] { return pdvexlon_shutdown(h.get()); });
  ASSERT_EQ(started.wait_for(30s), std::future_status::ready) << "start waited for the whole boot";
  EXPECT_EQ(started.get(), -1);
  blocking.release();
  ASSERT_EQ(shut.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(shut.get(), 0);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "The runtime has been stopped.");
  EXPECT_FALSE(h->engine_thread);
  EXPECT_EQ(pdvexlon_poll(h.get()), 0);
  EXPECT_EQ(pdvexlon_start(h.get()), -1);
}

// A script that reads a named pipe in its game folder may block the engine
// thread in the system's open, where no stop reaches it. Free still comes
// back after a bounded wait; the thread ends on its own once the pipe opens.
TEST(CApiThread, FreeDoesNotWaitForAScriptReadingANamedPipe) {
  Folders f("S_PUSH \"data.txt\"\nS_PUSH \"\"\nCALLHLL 0 0 -1\nPOP\nloop:\nCALLSYS 20\nJUMP loop",
            ".library TextFile\n.hll ReadAll Bool name:String text:RefString\n");
  const std::string pipe = f.game + "/data.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  LogCollector log;
  RuntimeHandle* h = started(f, log);
  if (!h) return;
  std::weak_ptr<engine::Runtime> runtime = h->runtime;
  auto freed = std::async(std::launch::async, [&] { pdvexlon_free(h); });
  // Opens the pipe for writing, so a reader waiting in its open goes on and
  // reads an empty file, until the engine thread has let the runtime go.
  // Runs before the future is waited for, so a free that waits for the
  // thread cannot hang the test.
  struct Unblock {
    std::string path;
    std::weak_ptr<engine::Runtime>& runtime;
    void now() {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!runtime.expired() && std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(5ms);
      }
    }
    ~Unblock() { now(); }
  } unblock{pipe, runtime};
  ASSERT_EQ(freed.wait_for(30s), std::future_status::ready);
  unblock.now();
  EXPECT_TRUE(runtime.expired());
}

// An engine thread left behind at free, stuck where the host could not reach
// it (here: waiting for the library state the test holds, as one stuck in a
// slow read would), goes on with the script once it is let go: the save it
// writes next, and every one after it, is refused, so the host can hand the
// folders to another run as soon as free returns.
TEST(CApiThread, AThreadLeftBehindAtFreeWritesNoSaveAfterwards) {
  Folders f("loop:\nPUSH 2\nPUSH 1\nCALLHLL 0 0 -1\nPOP\nJUMP loop",
            ".library SystemService\n.hll SetWindowSetting Bool type:Int value:Int\n");
  const std::filesystem::path saved = std::filesystem::path(f.save) / "WindowSetting.json";
  LogCollector log;
  RuntimeHandle* h = started(f, log);
  if (!h) return;
  std::weak_ptr<engine::Runtime> runtime = h->runtime;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(saved) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(std::filesystem::exists(saved)) << "the script saves before the test holds it";
  std::future<void> freed;
  HeldState state(h);
  ASSERT_TRUE(state.held());
  // The save under way when the state was taken ends; the next call waits.
  // That save runs outside the state, and its sync may take a while on a
  // busy disk: the folder is quiet once neither the file nor a temporary
  // one has shown for a whole window.
  const auto writing = [&] {
    if (std::filesystem::exists(saved)) return true;
    for (const auto& e : std::filesystem::directory_iterator(f.save))
      if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
    return false;
  };
  bool quiet = false;
  while (!quiet && std::chrono::steady_clock::now() < deadline) {
    std::filesystem::remove(saved);
    quiet = quiet_for_a_window([&] { return !writing(); });
  }
  ASSERT_TRUE(quiet) << "the save under way when the state was taken never ended";
  freed = std::async(std::launch::async, [&] { pdvexlon_free(h); });
  ASSERT_EQ(freed.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(log.count(kLeftBehind), 1u);
  state.release();
  ASSERT_TRUE(expires(runtime));
  EXPECT_FALSE(std::filesystem::exists(saved)) << "a save written after free";
  for (const auto& e : std::filesystem::directory_iterator(f.save))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path().filename();
}

TEST(CApiThread, FreeRightAfterCreateNeedsNoEngine) {
  Folders f(kBusyLoop);
  RuntimeConfig c = f.config();
  RuntimeHandle* h = pdvexlon_create(&c, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  std::weak_ptr<engine::Runtime> runtime = h->runtime;
  pdvexlon_free(h);
  EXPECT_TRUE(runtime.expired()) << "the handle held the last reference";
}

}  // namespace

}  // namespace lifecycle_thread_test
