// Start, poll, pause, restart, flush and shutdown through the C layer with a
// real engine thread; dialogs answered by token; the host log contract.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/thread.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

using plugin_test::Folders;
using plugin_test::Handle;
using plugin_test::LogCollector;
using plugin_test::poll_until;

constexpr const char* kBusyLoop = "loop:\nJUMP loop";
constexpr const char* kPollLoop = "loop:\nCALLSYS 20\nJUMP loop";
constexpr const char* kDialogWait = "S_PUSH \"continue?\"\nCALLSYS 18\nCALLSYS 0\nPUSH 0\nRETURN";

CStatusRecord status_of(RuntimeHandle* h) {
  CStatusRecord r;
  pdvexlon_get_status(h, &r);
  return r;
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
      {"fault", "CALLHLL 0 0 -1\nRETURN", ".library Missing\n.hll Go Int\n", -1,
       "unimplemented HLL function: Missing.Go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f(c.script, c.header);
    auto h = f.create();
    ASSERT_EQ(pdvexlon_start(h.get()), 0);
    ASSERT_TRUE(poll_until(h.get(), [&] { return pdvexlon_poll(h.get()) != 1; }));
    // Every later poll gives the same answer; the thread was joined once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pdvexlon_poll(h.get()), c.final_poll);
    EXPECT_FALSE(h->engine_thread);
    EXPECT_TRUE(std::string(pdvexlon_last_error(h.get())).starts_with(c.error_start));
    EXPECT_EQ(pdvexlon_host_command(h.get(), 4, 0), -1) << "no restart of an ended game";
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
  // Fonts are settled at start; the policy is still taken.
  EXPECT_EQ(pdvexlon_set_font(h.get(), 0, nullptr, 0), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "Set fonts before pdvexlon_start.");
  EXPECT_EQ(pdvexlon_set_custom_font(h.get(), nullptr, 0), -1);
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "Set custom font before pdvexlon_start.");
  EXPECT_EQ(pdvexlon_set_custom_font_policy(h.get(), "force"), 0);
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
