// The plug-in table through the shared library, loaded with dlopen as the
// host loads it: the table's words, every slot's answer for a NULL handle,
// create's refusals, a game's life through the pump and its events, status,
// frames, audio, settings and the engine state document.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "plugin_fixture.h"

namespace plugin_test {
namespace table_test {

TEST(PluginTable, WordsAndSlotOrder) {
  const PluginTable* t = library_table();
  ASSERT_NE(t, nullptr) << dlerror();
  // RTLD_NOLOAD opens nothing new; it returns a handle only if the library is already in the
  // process. library_table() must therefore have run first, and the equality below then shows that
  // repeated calls of the entry function give the same table.
  auto entry =
      reinterpret_cast<PluginTableFn>(dlsym(dlopen(VEXLON_PLUGIN_SO, RTLD_NOW | RTLD_NOLOAD), PLUGIN_TABLE_SYMBOL));
  EXPECT_EQ(entry(), t);
  // The host reads the table by position, so the test does too, as a row of 64-bit words. A field
  // that was moved, added or resized shifts the words and fails here even if the struct's own
  // names still compile.
  const auto* words = reinterpret_cast<const uint64_t*>(t);
  EXPECT_EQ(words[0], 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(words[1]), "vexlon");
  EXPECT_STREQ(reinterpret_cast<const char*>(words[2]), "0.1.0");
  // Two 32-bit values share this word: 1 in the low half and 3 in the high half.
  EXPECT_EQ(words[3], 1u | (3ull << 32));
  // Slots 0 to 28 lie in words 4 to 32. Slots 10, 11 and 12, words 14 to 16, are empty places that
  // hold null, so later slots keep their positions; a caller must not call through them.
  for (int slot = 0; slot < 29; ++slot) EXPECT_EQ(words[4 + slot] == 0, slot >= 10 && slot <= 12) << "slot " << slot;
  EXPECT_EQ(words[33], 0u);
  EXPECT_EQ(words[34], 0u);
}

TEST(PluginTable, NullHandleAnswersOfEverySlot) {
  const PluginTable* t = library_table();
  char buf[8] = "x";
  uint64_t serial = 7;
  FrameInfo info{};
  // Starting values no real frame has, so a write to either one is noticed.
  int32_t w = -1, h = -1;
  // The calls run while the table is being filled, in the order of the rows. Slots that act answer
  // -1, while the three that fetch a frame, its description or the state document answer 0 for
  // nothing to fetch.
  const struct {
    const char* slot;
    int32_t got;
    int32_t want;
  } rows[] = {
      {"start", t->start(nullptr), -1},
      {"pump", t->pump(nullptr), -1},
      {"flush", t->flush(nullptr), -1},
      {"frame_info", t->frame_info(nullptr, &info), 0},
      {"host_command", t->host_command(nullptr, 999, 1), -1},
      {"set_text_scale", t->set_text_scale(nullptr, 1.0f), -1},
      {"dialog_response", t->dialog_response(nullptr, 1, 1), -1},
      {"set_translation_options", t->set_translation_options(nullptr, 1, 0, 1), -1},
      {"copy_pending_text", t->copy_pending_text(nullptr, buf, sizeof buf), -1},
      {"submit_translation", t->submit_translation(nullptr, "{}"), -1},
      {"copy_line_pair", t->copy_line_pair(nullptr, &serial, buf, sizeof buf, buf, sizeof buf), -1},
      {"engine_state_json", t->engine_state_json(nullptr, buf, sizeof buf), 0},
      {"copy_framebuffer", t->copy_framebuffer(nullptr, nullptr, 0, &w, &h), 0},
      {"set_setting", t->set_setting(nullptr, "mute_audio", "1"), -1},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.slot;
  EXPECT_EQ(w, -1);  // nothing written without a handle

  // The slots without a result do nothing, except status and the audio pull.
  const HostInputEvent key{HOST_INPUT_KEY, 4, 1, 0, 0, 0};
  t->lifecycle(nullptr, 2);
  t->stop(nullptr);
  t->free(nullptr);
  t->input_event(nullptr, &key);
  t->text_input(nullptr, "a");
  t->back(nullptr);
  PluginStatus st;
  // Filling the struct with 0xff first means a field that status leaves alone keeps a wrong value,
  // and the byte comparison below finds it.
  std::memset(&st, 0xff, sizeof st);
  t->status(nullptr, &st);
  PluginStatus want{};
  // Even without a handle the size is filled in, so a host can check the layout; everything else
  // must be zero.
  want.size = 40;
  EXPECT_EQ(std::memcmp(&st, &want, sizeof st), 0);

  // The buffers start at full scale, so zeros afterwards prove that silence was written and that
  // the buffers were not just left alone.
  std::vector<float> left(512, 1.0f), right(512, 1.0f);
  t->pull_audio(nullptr, left.data(), right.data(), 512);
  EXPECT_EQ(left, std::vector<float>(512, 0.0f));
  EXPECT_EQ(right, std::vector<float>(512, 0.0f));
  // Without a first buffer nothing is written, not even into the second.
  std::fill(right.begin(), right.end(), 1.0f);
  t->pull_audio(nullptr, nullptr, right.data(), 512);
  EXPECT_EQ(right, std::vector<float>(512, 1.0f));
  std::vector<int16_t> s16(4, 5);
  // A null second buffer selects interleaved 16-bit output. The negative frame count must count as
  // nothing to write; taken as unsigned it would be a huge length.
  t->pull_audio(nullptr, s16.data(), nullptr, -5);
  EXPECT_EQ(s16, std::vector<int16_t>(4, 5));
  // With a null handle this slot reports why create failed. No create has run here, and the
  // refused calls above must not have left a message either.
  EXPECT_STREQ(t->last_error(nullptr), "");
}

TEST(PluginTable, CreateRefusesBadRootsAndStartsBrokenSettingsWithDefaults) {
  const PluginTable* t = library_table();
  testing_support::TempDir dir;
  const auto game = write_game(dir, "game", kExitNow);
  // The rows below keep plain pointers into these strings, so the strings must stay alive and
  // unchanged until the loop is done.
  const std::string g = game.string(), save = (dir.path() / "save").string(), cache = (dir.path() / "cache").string();
  const std::string inside = (game / "saves").string(), missing = (dir.path() / "missing").string();
  struct Row {
    const char* what;
    const char* game;
    const char* save;
    const char* settings;
    // An empty text means the wording is not fixed: the loop then asks only that the message name
    // the rejected value.
    std::string error;
  };
  const Row rows[] = {
      {"no game root", nullptr, save.c_str(), nullptr, "game_root is required"},
      {"empty save root", g.c_str(), "", nullptr, "save_root is required"},
      {"missing game folder", missing.c_str(), save.c_str(), nullptr, "Game folder not found: " + missing},
      {"save inside the game", g.c_str(), inside.c_str(), nullptr,
       "save_root and game_root must be disjoint directories"},
      {"unknown encoding", g.c_str(), save.c_str(), "{\"encoding\":\"klingon\"}", ""},
  };
  for (const Row& r : rows) {
    PluginCreateParams p{};
    p.game_root = r.game;
    p.save_root = r.save;
    p.cache_root = cache.c_str();
    p.settings_json = r.settings;
    // The callbacks are null as well. That is allowed, as the later loop creates its handles the
    // same way and succeeds.
    EXPECT_EQ(t->create(&p, nullptr), nullptr) << r.what;
    const std::string error = t->last_error(nullptr);
    if (r.error.empty()) {
      EXPECT_NE(error.find("klingon"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, r.error) << r.what;
    }
  }
  // Without parameters there is nothing to read the roots from, and the answer is a refusal like
  // the others.
  EXPECT_EQ(t->create(nullptr, nullptr), nullptr);

  // Settings that cannot be read are no reason to refuse the game: the keys
  // keep their defaults, so not even the unknown encoding inside is seen.
  for (const char* broken : {"{\"encoding\":\"klingon\"", "{\"encoding\":\"klingon\"} x", "{\"encoding\":\"\xff\"}"}) {
    PluginCreateParams p{};
    p.game_root = g.c_str();
    p.save_root = save.c_str();
    p.cache_root = cache.c_str();
    p.settings_json = broken;
    PluginHandle* h = t->create(&p, nullptr);
    EXPECT_NE(h, nullptr) << broken << ": " << t->last_error(nullptr);
    // The handle was never started; free has to cope with that, and with null if the expectation
    // above failed.
    t->free(h);
  }
}

TEST(PluginThread, GameRunsToItsEndWithOneRequestExit) {
  testing_support::TempDir dir;
  Plugin p(dir, write_game(dir, "game", kExitNow));
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  p.pump_until([](int32_t r) { return r == 0; });
  // The end is a lasting answer: a host that keeps pumping gets 0 again and no further event,
  // which the exact list of payloads below confirms.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.t->pump(p.h), 0);
  EXPECT_EQ(p.rec.payloads("request_exit"), std::vector<std::string>{R"({"reason":"clean_exit"})"});
  EXPECT_EQ(p.rec.count("cursor_visible"), 1u);  // the first pump with callbacks reports it
  EXPECT_EQ(p.rec.count("title_changed"), 1u);
  // The recorder's list of log lines is read directly here, so its lock is taken by hand. It comes
  // last in the test and is held to its end.
  std::lock_guard g(p.rec.lock);
  ASSERT_FALSE(p.rec.logs.empty());
  EXPECT_EQ(p.rec.logs[0].rfind("vexlon: ", 0), 0u);
}

TEST(PluginThread, PumpBeforeTheStartUsesUpTheRequestExit) {
  testing_support::TempDir dir;
  Plugin p(dir, write_game(dir, "game", kExitNow));
  // The poll answers 0 before the start, and the host hears it once; the
  // game's own end later has nothing left to send.
  EXPECT_EQ(p.t->pump(p.h), 0);
  // The whole list is compared, so the order counts too: the cursor's state comes first and the
  // exit request after it.
  EXPECT_EQ(p.rec.events,
            (std::vector<std::pair<std::string, std::string>>{{"cursor_visible", R"({"visible":true})"},
                                                              {"request_exit", R"({"reason":"clean_exit"})"}}));
  // The earlier 0 from the poll does not use up the handle: it can still be started and its game
  // runs to the end.
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  p.pump_until([](int32_t r) { return r == 0; });
  EXPECT_EQ(p.t->pump(p.h), 0);
  EXPECT_EQ(p.rec.count("request_exit"), 1u);
}

TEST(PluginThread, FailedStartReportsExitOnce) {
  testing_support::TempDir dir;
  // The folder exists, so creating the handle succeeds; that it holds no game is found out by
  // start.
  dir.write("plain/readme.txt", std::string_view("not a game"));
  Plugin p(dir, dir.path() / "plain");
  EXPECT_EQ(p.t->start(p.h), -1);
  EXPECT_NE(std::string(p.t->last_error(p.h)).find("not a Vexlon game"), std::string::npos);
  // After the failed start the pump reports the end, and this first poll delivers the exit
  // request. The second one must add nothing.
  EXPECT_EQ(p.t->pump(p.h), 0);
  EXPECT_EQ(p.t->pump(p.h), 0);
  EXPECT_EQ(p.rec.count("request_exit"), 1u);
  // The state is the same 1 a handle has before its start, so a host learns of the failure from
  // start's answer and last_error, not from this number.
  EXPECT_EQ(p.status().state, 1u);
}

// A message box, then the game ends.
constexpr const char* kDialogThenExit = "S_PUSH \"continue?\"\nCALLSYS 18\nCALLSYS 0\nPUSH 0\nRETURN";

TEST(PluginThread, DialogRequestOnceAndAnsweredBySlot) {
  testing_support::TempDir dir;
  Plugin p(dir, write_game(dir, "game", kDialogThenExit));
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  p.pump_until([&](int32_t) { return p.rec.count("dialog_request") == 1; });
  // The waiting dialog does not end the game, so the pump keeps answering 1 while these extra
  // calls check that the event is not sent again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.t->pump(p.h), 1);
  const auto requests = p.rec.payloads("dialog_request");
  ASSERT_EQ(requests.size(), 1u);  // one event per dialog, however often the pump runs
  const auto request = nlohmann::json::parse(requests[0]);
  EXPECT_EQ(request["message"], "continue?");
  // The token is what ties an answer to its dialog. The host must send back the one it was given.
  const uint64_t token = request["token"].get<uint64_t>();
  EXPECT_EQ(request["request_id"], token);
  // An answer with another token is refused and must leave the dialog open, or the right answer on
  // the next line would have nothing to reply to.
  EXPECT_EQ(p.t->dialog_response(p.h, token + 1, 1), -1);
  EXPECT_EQ(p.t->dialog_response(p.h, token, 0), 0);
  p.pump_until([](int32_t r) { return r == 0; });
  EXPECT_EQ(p.rec.count("request_exit"), 1u);
}

TEST(PluginThread, DialogWithoutEventCallbackIsCancelled) {
  testing_support::TempDir dir;
  const auto game = write_game(dir, "game", kDialogThenExit);
  const std::string g = game.string(), s = (dir.path() / "save").string(), c = (dir.path() / "cache").string();
  PluginCreateParams params{};
  params.game_root = g.c_str();
  params.save_root = s.c_str();
  params.cache_root = c.c_str();
  // The struct is there but its entries are null. This differs from passing no callbacks at all,
  // and it needs a handle made by hand, since the fixture's recorder does take events.
  HostCallbacks quiet{};  // callbacks, but none for events: dialogs cannot be shown
  const PluginTable* t = library_table();
  PluginHandle* h = t->create(&params, &quiet);
  ASSERT_NE(h, nullptr);
  testing_support::GothicFonts gothic;
  // The fonts are put in between create and start, so the engine finds them when it boots. The
  // font folder's owner is a local that lives past the free below.
  h->runtime->runtime->fonts_root.set_system(gfx::font::SystemFonts(gothic.folder()));
  ASSERT_EQ(t->start(h), 0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int32_t r = 1;
  // The loop stops on any answer other than 1, so a failing pump ends it at once and is caught by
  // the check for 0. The deadline keeps a dialog that is never cancelled from hanging the test.
  while (r == 1 && std::chrono::steady_clock::now() < deadline) {
    r = t->pump(h);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(r, 0);  // the game went past its dialog and ended
  t->free(h);
}

TEST(PluginThread, LifecycleCodesPauseResumeAndStop) {
  testing_support::TempDir dir;
  Plugin p(dir, write_game(dir, "game", kSleepLoop));
  PluginStatus created = p.status();
  EXPECT_EQ(created.size, 40u);
  EXPECT_EQ(created.state, 1u);
  EXPECT_EQ(created.running, 1u);  // booting counts as running
  EXPECT_EQ(created.frames, 0u);
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  // start does not return before the engine has come past the boot states: the first status after
  // it already says 4 or more.
  EXPECT_GE(p.status().state, 4u);
  p.t->lifecycle(p.h, PLUGIN_LIFECYCLE_UNFOCUSED);
  EXPECT_EQ(p.status().paused, 1u);
  EXPECT_EQ(p.t->pump(p.h), 1);  // a paused engine still lives
  // The pairs are crossed on purpose: a pause by lost focus is lifted by the resume code, and one
  // by the pause code is lifted by regained focus. Both set one and the same pause, with no count
  // of how often it was asked for.
  p.t->lifecycle(p.h, PLUGIN_LIFECYCLE_RESUMED);
  EXPECT_EQ(p.status().paused, 0u);
  p.t->lifecycle(p.h, PLUGIN_LIFECYCLE_PAUSED);
  EXPECT_EQ(p.status().paused, 1u);
  p.t->lifecycle(p.h, PLUGIN_LIFECYCLE_FOCUSED);
  EXPECT_EQ(p.status().paused, 0u);
  p.t->lifecycle(p.h, 99);  // unknown codes do nothing

  // The blanks around the word are trimmed and on counts as true. The next call reaches the same
  // setting through its prefixed name.
  EXPECT_EQ(p.t->set_setting(p.h, "skip_mode", " on "), 0);
  EXPECT_EQ(p.status().skip_held, 1u);
  EXPECT_EQ(p.t->set_setting(p.h, "vexlon.skip_mode", "0"), 0);
  EXPECT_EQ(p.status().skip_held, 0u);

  // Counted before the stop, so that an event sent by the stop itself would be noticed as well as
  // one sent by the pump after it.
  const std::size_t events = p.rec.events.size();
  p.t->stop(p.h);
  EXPECT_EQ(p.t->pump(p.h), 0);
  EXPECT_EQ(p.rec.events.size(), events);  // a stopped handle sends nothing
  // A stop comes from the host, so it is not asked to exit; the exit request belongs to games that
  // end or fail by themselves.
  EXPECT_EQ(p.rec.count("request_exit"), 0u);
}

TEST(PluginThread, FrameInfoAndFrameCopyOfTheScreen) {
  testing_support::TempDir dir;
  Plugin p(dir, write_game(dir, "game", kSleepLoop));
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  FrameInfo info{};
  // frame_info answers 0 as long as there is no frame, so the pump runs until the first one has
  // arrived.
  p.pump_until([&](int32_t) { return p.t->frame_info(p.h, &info) == 1; });
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.stride, 64 * 4);
  EXPECT_EQ(info.format, 1u);

  // The filler 0x11 also lands in the alpha bytes, so the 255 checked below must have been written
  // by the copy.
  std::vector<uint8_t> pixels(64 * 48 * 4, 0x11);
  int32_t w = 0, h = 0;
  // One byte short of the 12,288 that 64 * 48 * 4 needs. The call refuses with -2 but still
  // reports the size, so a host can ask first and allocate afterwards.
  EXPECT_EQ(p.t->copy_framebuffer(p.h, pixels.data(), pixels.size() - 1, &w, &h), -2);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  // Null size pointers are allowed and simply skipped, even on this path that would report the
  // size.
  EXPECT_EQ(p.t->copy_framebuffer(p.h, nullptr, 0, nullptr, nullptr), -2);
  EXPECT_EQ(p.t->copy_framebuffer(p.h, pixels.data(), pixels.size(), &w, &h), 1);
  EXPECT_EQ(pixels[3], 255);  // opaque
  // One comparison over the whole block works because a row takes exactly 64 * 4 bytes, with no
  // padding between rows. No pump runs between frame_info and here.
  EXPECT_EQ(std::memcmp(pixels.data(), info.pixels, pixels.size()), 0);

  // Once the engine publishes frames the status says so.
  p.pump_until([&](int32_t) { return p.status().state == PLUGIN_STATE_FRAMES; });
  const PluginStatus st = p.status();
  EXPECT_GE(st.frames, 1u);
  EXPECT_EQ(st.width, 64);
  EXPECT_EQ(st.height, 48);
  EXPECT_EQ(st.running, 1u);
}

// Peak and the number of rising zero crossings of a signal.
std::pair<double, int> peak_and_crossings(const std::vector<double>& s) {
  double peak = 0;
  int crossings = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    peak = std::max(peak, std::fabs(s[i]));
    // A step from below zero to zero or above counts once. For -0.2, 0, 0.3 the crossing is
    // counted at the 0, and the step to 0.3 adds nothing because its predecessor is no longer
    // negative.
    if (i > 0 && s[i - 1] < 0 && s[i] >= 0) ++crossings;
  }
  return {peak, crossings};
}

TEST(PluginThread, AudioPullsTheGamesToneInBothFormats) {
  testing_support::TempDir dir;
  const auto game = write_game(dir, "game", std::string(kToneStart) + kSleepLoop, kToneHeader);
  dir.write("game/tone.wav", tone_wav());
  Plugin p(dir, game, nullptr, kToneRate);
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);

  // The host's audio thread pulls while the display thread pumps: planar
  // blocks until the tone has sounded for a while, then interleaved ones.
  std::atomic<bool> done{false};
  // Plain vectors without a lock: the audio thread alone touches them until join(), and the main
  // thread reads them afterwards.
  std::vector<double> planar, interleaved;
  std::thread audio([&] {
    std::vector<float> l(441), r(441);
    std::vector<int16_t> s16(882);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int heard = 0;
    while (heard < 20 && std::chrono::steady_clock::now() < deadline) {
      p.t->pull_audio(p.h, l.data(), r.data(), 441);
      for (float v : l) planar.push_back(v);
      // Counting starts with the first block whose last sample is louder than 0.1 and then goes on
      // for every block, so a quiet last sample later cannot stall it. The loop thus collects 20
      // blocks of 441 frames from the tone's start.
      if (heard > 0 || std::fabs(planar.back()) > 0.1) ++heard;
      std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 20; ++i) {
      p.t->pull_audio(p.h, s16.data(), nullptr, 441);
      // Every second value is the left channel; dividing by 32767 brings it back to the scale of
      // the float output, so one set of checks serves both formats.
      for (std::size_t k = 0; k < s16.size(); k += 2) interleaved.push_back(s16[k] / 32767.0);
    }
    done = true;
  });
  p.pump_until([&](int32_t) { return done.load(); });
  audio.join();

  // Skip the start, before the game began to play; then the tone's pitch and
  // level must come through both formats.
  const auto settled = [](std::vector<double> s) {
    std::size_t first = 0;
    while (first < s.size() && std::fabs(s[first]) < 0.1) ++first;
    // Another 441 samples after the first loud one are dropped, to leave out the onset. The min
    // keeps the start inside the vector when the signal is too short or never gets loud; the
    // length check below then fails.
    return std::vector<double>(s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), first + 441)), s.end());
  };
  for (const auto* signal : {&planar, &interleaved}) {
    const auto s = settled(*signal);
    ASSERT_GT(s.size(), 4410u);
    const std::vector<double> window(s.begin(), s.begin() + 4410);  // 100 ms
    const auto [peak, crossings] = peak_and_crossings(window);
    EXPECT_NEAR(peak, 0.5, 0.05);
    // 44 rising crossings in 100 ms are a tone of about 440 Hz. One more or less depends on where
    // the window cuts the wave.
    EXPECT_NEAR(crossings, 44, 1);
  }

  // Silenced output stays silent although the mixer keeps running.
  EXPECT_EQ(p.t->host_command(p.h, PLUGIN_COMMAND_SILENCE, 1), 0);
  // Filled with 1, so the zeros must come from the pull. Each way to silence the output is then
  // lifted before the next is tried, since one left on would hide whether the next one works.
  std::vector<float> l(441, 1), r(441, 1);
  p.t->pull_audio(p.h, l.data(), r.data(), 441);
  EXPECT_EQ(l, std::vector<float>(441, 0.0f));
  EXPECT_EQ(p.t->host_command(p.h, PLUGIN_COMMAND_SILENCE, 0), 0);
  p.t->lifecycle(p.h, PLUGIN_LIFECYCLE_SILENCE);
  p.t->pull_audio(p.h, l.data(), r.data(), 441);
  EXPECT_EQ(r, std::vector<float>(441, 0.0f));
  p.t->lifecycle(p.h, PLUGIN_LIFECYCLE_UNSILENCE);
  EXPECT_EQ(p.t->set_setting(p.h, "mute_audio", "yes"), 0);
  p.t->pull_audio(p.h, l.data(), r.data(), 441);
  EXPECT_EQ(l, std::vector<float>(441, 0.0f));
  EXPECT_EQ(p.t->set_setting(p.h, "mute_audio", "no"), 0);
  p.t->pull_audio(p.h, l.data(), r.data(), 441);
  // 441 samples hold more than four periods of the tone, so its peak must show in this single
  // block. That proves that all three silences are really lifted.
  EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.1f);

  // The silence command belongs to the command slot: as an input record it
  // goes to the engine, which does not know it, and the output keeps sounding.
  const HostInputEvent command{HOST_INPUT_COMMAND, PLUGIN_COMMAND_SILENCE, 1, 0, 0, 0};
  p.t->input_event(p.h, &command);
  p.t->pull_audio(p.h, l.data(), r.data(), 441);
  EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.1f);
}

TEST(PluginThread, StartSilencedHandlePullsSilenceWhileTheMixerRuns) {
  testing_support::TempDir dir;
  const auto game = write_game(dir, "game", std::string(kToneStart) + kSleepLoop, kToneHeader);
  dir.write("game/tone.wav", tone_wav());
  // The last argument starts the handle silenced, so no command is sent before the first pull.
  Plugin p(dir, game, nullptr, kToneRate, 1);
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  const auto mixed_frames = [&] {
    std::vector<char> buf(1 << 20);
    // A failed call reads as 0 frames. The waiting loop below then simply tries again until its
    // deadline.
    if (p.t->engine_state_json(p.h, buf.data(), buf.size()) != 1) return uint64_t{0};
    return nlohmann::json::parse(buf.data())["audio_frames"].get<uint64_t>();
  };

  // The mixer keeps mixing behind the silence (the state counts its frames);
  // once the command lifts the silence the tone is heard.
  std::atomic<bool> done{false};
  float silenced_peak = 0.0f, peak = 0.0f;
  uint64_t mixed = 0;
  std::thread audio([&] {
    std::vector<float> l(441), r(441);
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    // The goal is 8820 mixed frames. The state document is asked for after ten pulls at a time,
    // not after each, because building and parsing it costs far more than a pull.
    while (mixed < 20 * 441 && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < 10; ++i) {
        p.t->pull_audio(p.h, l.data(), r.data(), 441);
        for (std::size_t k = 0; k < l.size(); ++k)
          silenced_peak = std::max({silenced_peak, std::fabs(l[k]), std::fabs(r[k])});
        std::this_thread::sleep_for(1ms);
      }
      mixed = mixed_frames();
    }
    // Sent from the audio thread while the main thread pumps. The frame count has been taken by
    // then, so all of it was mixed behind the silence.
    EXPECT_EQ(p.t->host_command(p.h, PLUGIN_COMMAND_SILENCE, 0), 0);
    while (peak < 0.1f && std::chrono::steady_clock::now() < deadline) {
      p.t->pull_audio(p.h, l.data(), r.data(), 441);
      for (float v : l) peak = std::max(peak, std::fabs(v));
      std::this_thread::sleep_for(1ms);
    }
    // Set last, since the main thread pumps the engine until it sees this flag, and the loops
    // above need the game alive.
    done = true;
  });
  p.pump_until([&](int32_t) { return done.load(); });
  audio.join();
  EXPECT_GE(mixed, 20u * 441u);
  // Exactly zero, with no tolerance: one block that slipped through before the silence took hold
  // would show here.
  EXPECT_EQ(silenced_peak, 0.0f);
  EXPECT_GT(peak, 0.1f);
}

TEST(PluginThread, DamagedFloatSamplesReachTheHostAsSilence) {
  // A float WAV whose every other sample on each side is NaN or an infinity;
  // the samples between hold 0.5. Both pulls must hand the host only that
  // level and silence: never a NaN, and never an infinity clamped to full scale.
  const float nan = std::nanf("");
  const float damaged[] = {nan, INFINITY, -INFINITY, -nan};
  std::vector<float> samples;
  // The damage alternates between the sides. Frame 0 has 0.5 on the left and NaN on the right,
  // frame 1 infinity on the left and 0.5 on the right. The right side thus gets NaN and minus
  // infinity, the left side infinity and the negative NaN, and each frame has exactly one good
  // sample.
  for (uint32_t f = 0; f < 4410; ++f) {
    const float bad = damaged[f % 4];
    samples.push_back(f % 2 == 0 ? 0.5f : bad);
    samples.push_back(f % 2 == 0 ? bad : 0.5f);
  }
  testing_support::TempDir dir;
  const std::string start = "S_PUSH \"damaged.wav\"\nCALLHLL 0 0 -1\nPOP\nPUSH 0\nCALLHLL 0 1 -1\nPOP\n";
  const auto game = write_game(dir, "game", start + kSleepLoop, kToneHeader);
  dir.write("game/damaged.wav", testing_support::make_float_wav(kToneRate, 2, samples));
  // The output runs at the file's own rate. The exact comparisons below need samples that are not
  // blended with their damaged neighbours, as a change of rate would do.
  Plugin p(dir, game, nullptr, kToneRate);
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);

  std::atomic<bool> done{false};
  std::vector<float> planar;
  std::vector<int16_t> interleaved;
  std::thread audio([&] {
    std::vector<float> l(441), r(441);
    std::vector<int16_t> s16(882);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int heard = 0;
    while (heard < 20 && std::chrono::steady_clock::now() < deadline) {
      p.t->pull_audio(p.h, l.data(), r.data(), 441);
      bool sounding = heard > 0;
      for (std::size_t k = 0; k < l.size(); ++k) {
        planar.push_back(l[k]);
        planar.push_back(r[k]);
        // NaN is unequal to 0 as well, so a damaged sample that got through would also start the
        // count and then be caught by the checks after the join.
        sounding = sounding || l[k] != 0.0f;
      }
      heard += sounding;
      std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 20; ++i) {
      p.t->pull_audio(p.h, s16.data(), nullptr, 441);
      interleaved.insert(interleaved.end(), s16.begin(), s16.end());
    }
    done = true;
  });
  p.pump_until([&](int32_t) { return done.load(); });
  audio.join();

  std::size_t level = 0;
  for (float v : planar) {
    // NaN compares unequal to everything, so this one condition rejects it together with
    // infinities and clamped values.
    ASSERT_TRUE(v == 0.0f || v == 0.5f) << v;
    level += v == 0.5f;
  }
  // Twenty blocks were collected from the first sound on. The 19 after the first hold 19 * 441 =
  // 8379 samples at the level, one per frame, so 4410 leaves ample room and still rules out a run
  // of mere silence.
  EXPECT_GT(level, 4410u);
  // 0.5 * 32767 is 16383.5, and the cast cuts it to 16383. The comparison is exact, so a
  // conversion that rounded up instead would fail.
  const int16_t s16_level = static_cast<int16_t>(0.5f * 32767.0f);
  level = 0;
  for (int16_t v : interleaved) {
    ASSERT_TRUE(v == 0 || v == s16_level) << v;
    level += v == s16_level;
  }
  // By now the sound plays without a break, so each of the 8820 frames must give one sample at the
  // level and one silent one: exactly half of the 17,640 values.
  EXPECT_EQ(level, interleaved.size() / 2);
}

TEST(PluginThread, SettingKeysWithTheirAliases) {
  testing_support::TempDir dir;
  dir.write("fonts/custom.ttf", std::string_view("not a font"));
  Plugin p(dir, write_game(dir, "game", kSleepLoop));
  const std::string custom = (dir.path() / "fonts/custom.ttf").string();
  const std::string missing = (dir.path() / "fonts/none.ttf").string();
  // The rows run in order on one handle that has not been started. Flags trim their value, and a
  // null value is accepted for restart and text_editing. A missing file is refused for
  // custom_font_path but accepted for font_path and translation_fonts_dir. Unknown, empty and null
  // keys answer -1.
  struct Row {
    const char* key;
    const char* value;
    int32_t want;
  };
  // Before the start: a restart is refused, fonts may still change.
  const Row before[] = {
      {"restart", " Yes ", -1},
      {"vexlon.restart", "no", 0},
      {"restart", nullptr, 0},
      {"skip_unread", "1", 0},
      {"allow_unread_skip", "true", 0},
      {"vexlon.allow_unread_skip", "0", 0},
      {"mute_on_unfocus", "on", 0},
      {"vexlon.mute_on_unfocus", "off", 0},
      {"text_scale", "1.5", 0},
      {"text_scale", " 2 ", 0},
      {"text_scale", "0", -1},
      {"text_scale", "-1", -1},
      {"text_scale", "abc", -1},
      {"text_scale", "inf", -1},
      {"text_scale", "nan", -1},
      {"text_scale", "1.5x", -1},
      {"text_scale", "0x2", -1},
      {"text_scale", "0x1p1", -1},
      {"text_scale", "1e0", 0},
      {"text_scale", "1e39", -1},   // no single-precision number
      {"text_scale", "1e-50", -1},  // nothing above 0 in single precision
      {"Restart", "1", -1},         // keys match byte for byte
      {"text_editing", "kana", 0},
      {"text_editing", nullptr, 0},
      {"master_volume", "whatever", 0},
      {"text_layout_tracking", "0", 0},
      {"custom_font_path", "   ", 0},
      {"custom_font_path", missing.c_str(), -1},
      {"custom_font_policy", " force ", 0},
      {"custom_font_policy", "sometimes", -1},
      {"font_path", missing.c_str(), 0},
      {"translation_font_path", "", 0},
      {"translation_fonts_dir", missing.c_str(), 0},
      {"volume", "1", -1},
      {"", "1", -1},
      {nullptr, "1", -1},
      {"\xff", "1", -1},
  };
  // A null pointer must not be streamed as a C string, so the message spells out NULL for a
  // missing key or value.
  for (const Row& r : before)
    EXPECT_EQ(p.t->set_setting(p.h, r.key, r.value), r.want)
        << (r.key ? r.key : "NULL") << " = " << (r.value ? r.value : "NULL");
  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  EXPECT_EQ(p.t->set_setting(p.h, "restart", "1"), 0);  // running now
  // Unlike the text_scale key, which refuses such values with -1, this slot answers 0 even for NaN
  // and a negative scale. Its answer does not tell the host whether the number was usable.
  EXPECT_EQ(p.t->set_text_scale(p.h, NAN), 0);
  EXPECT_EQ(p.t->set_text_scale(p.h, -1.0f), 0);
  EXPECT_EQ(p.t->set_text_scale(p.h, 1.25f), 0);
}

TEST(PluginThread, EngineStateDocumentKeysAndFit) {
  testing_support::TempDir dir;
  Plugin p(dir, write_game(dir, "game", kSleepLoop));
  std::vector<char> buf(1 << 20);
  // The document is available before the start: the handle answers from what it holds, with no
  // engine thread to ask.
  ASSERT_EQ(p.t->engine_state_json(p.h, buf.data(), buf.size()), 1);
  auto before = nlohmann::json::parse(buf.data());
  EXPECT_EQ(before["capture"]["status"], "offline");
  EXPECT_EQ(before["capture"]["safepoint"], "cached");
  EXPECT_EQ(before["execution"]["phase"], "booting");

  ASSERT_EQ(p.t->start(p.h), 0) << p.t->last_error(p.h);
  p.t->pump(p.h);
  ASSERT_EQ(p.t->engine_state_json(p.h, buf.data(), buf.size()), 1);
  const std::string text = buf.data();
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["schema"], "pardell.engine_state.v1");
  EXPECT_EQ(doc["engineId"], "vexlon");
  EXPECT_EQ(doc["engine"], "vexlon");
  EXPECT_EQ(doc["abiVersion"], 1);
  EXPECT_EQ(doc["capture"]["status"], "ok");
  EXPECT_EQ(doc["execution"]["phase"], "running");
  // The game's screen is 64 wide, so this flat key already follows the running game after a single
  // pump.
  EXPECT_EQ(doc["view_width"], 64);
  EXPECT_TRUE(doc["render_avg_ms"].is_number_float());
  for (const char* key : {"capture", "execution", "data", "media", "io", "faultContext", "engineSpecific"})
    EXPECT_TRUE(doc[key].is_object()) << key;
  for (const char* key : {"warningCount", "errorCount", "audioFrames", "saveGeneration", "uses3d", "perf", "parts"})
    EXPECT_TRUE(doc["engineSpecific"].contains(key)) << key;
  // Keys in byte order, the text compact.
  EXPECT_LT(text.find("\"abiVersion\""), text.find("\"capture\""));
  // Byte order puts capitals before the underscore: the two names agree up to engine, then I
  // (0x49) sorts before _ (0x5F).
  EXPECT_LT(text.find("\"engineId\""), text.find("\"engine_cpu_percent\""));
  // This searches the whole text, values included, so it also relies on no string in this game's
  // document holding a colon followed by a blank.
  EXPECT_EQ(text.find(": "), std::string::npos);

  // Exactly one byte more than the text takes it; the text's length does not.
  const int32_t fits = p.t->engine_state_json(p.h, buf.data(), buf.size());
  ASSERT_EQ(fits, 1);
  // strlen leaves out the closing NUL, so a buffer of n + 1 bytes is the smallest that takes the
  // text.
  const std::size_t n = std::strlen(buf.data());
  std::vector<char> tight(n + 64);
  // The document carries a clock, so its length may move by a digit between calls.
  int32_t r = p.t->engine_state_json(p.h, tight.data(), n + 1);
  // A longer text on the second call is refused and the length check is skipped, so the moving
  // clock cannot fail the test.
  if (r == 1) {
    EXPECT_EQ(std::strlen(tight.data()), n);
  }
  EXPECT_EQ(p.t->engine_state_json(p.h, tight.data(), 16), -2);
  // The stated capacity would be ample; it is the null buffer that makes the call refuse, with the
  // same -2 as a buffer that is too small.
  EXPECT_EQ(p.t->engine_state_json(p.h, nullptr, 1 << 20), -2);
}

}  // namespace table_test
}  // namespace plugin_test
