// The slots in this process against the runtime state an engine thread would
// leave: the handle is created and never started, and each case writes the
// state the engine publishes (a title, a dialog, web addresses, frames), so
// what the slots send, answer and change can be read back exactly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "plugin/android_plugin.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"
#include "plugin_fixture.h"

namespace plugin_test {
namespace slots_test {

using Events = std::vector<std::pair<std::string, std::string>>;

// A real font file at a fixed system path. It serves as the custom font and as the bytes written
// under CJK face names, so the font cases turn on names and folders, not on which glyphs the file
// holds.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A handle of the in-process table over a game that is never started.
struct Local {
  // The destructor's body runs before the members go, so this folder is still on disk while the
  // handle is freed.
  testing_support::TempDir dir;
  const PluginTable* t = android_plugin::table();
  PluginHandle* h = nullptr;
  Recorder rec;

  // Takes the parameters by value and overwrites just the three folders, so a case can set any
  // other field. Null callbacks are passed on as they are.
  explicit Local(const HostCallbacks* callbacks, PluginCreateParams p = {}) {
    // Named strings, because p keeps bare pointers into them that have to stay valid until create
    // returns.
    const std::string g = write_game(dir, "game", kSleepLoop).string(), s = (dir.path() / "save").string(),
                      c = (dir.path() / "cache").string();
    p.game_root = g.c_str();
    p.save_root = s.c_str();
    p.cache_root = c.c_str();
    h = t->create(&p, callbacks);
    // A constructor cannot use the ASSERT macros, so after a failure the case goes on with a null
    // h. The error is asked for with a null handle because there is none yet.
    EXPECT_NE(h, nullptr) << t->last_error(nullptr);
  }
  ~Local() { t->free(h); }
  // A copy would free the same handle a second time.
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

  RuntimeHandle& handle() { return *h->runtime; }
  engine::Runtime& runtime() { return *h->runtime->runtime; }
  // Runs f under the runtime's lock. f must not call dialog() or answer(), which take the same
  // lock.
  template <typename F>
  void state(F f) {
    std::lock_guard g(runtime().lock);
    f(runtime().state);
  }
  void dialog(uint64_t token, std::string text = "?") {
    state([&](engine::RuntimeState& s) {
      engine::DialogRequest d;
      d.text = std::move(text);
      d.token = token;
      s.pending_dialog = d;
    });
  }
  // The answer the engine thread would find: {token, 0 cancelled or 1 confirmed}.
  std::pair<uint64_t, int> answer() {
    // Before any answer the pair reads {0, 2}, which is how the cases tell a dialog still open
    // from a cancelled one, such as {9, 0}.
    std::lock_guard g(runtime().lock);
    return {runtime().state.dialog_answer_token, runtime().state.dialog_answer};
  }
  Events take_events() {
    std::lock_guard g(rec.lock);
    return std::exchange(rec.events, {});
  }
};

TEST(PluginPump, EventsInTheirOrderThenTheAddresses) {
  Recorder rec;
  HostCallbacks cb = rec.callbacks();
  // The recorder and the callback table are declared before the handle, so they are destroyed
  // after it and outlast the free.
  Local l(&cb);
  l.state([](engine::RuntimeState& s) {
    s.title = "Quest";
    s.text_input_active = true;
    s.text_input_rect = {1, -2, 3, 4};
    // Two warps counted before the first pump go out as one event, with the count 2 and the latest
    // position.
    s.pointer_warp_seq = 2;
    s.pointer_warp_x = -3;
    s.pointer_warp_y = 4;
    s.cursor_visible = false;
    s.open_url_queue = {"https://a.example/", "https://b.example/"};
  });
  // Set last here but sent first: the order of the events is the pump's own, not the order in
  // which the state changed.
  l.dialog(5, "Save?");
  // Not started: the poll answers 0, which is the handle's one request_exit.
  EXPECT_EQ(l.t->pump(l.h), 0);
  const Events events = rec.events;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].first, "dialog_request");
  // Just the message of the dialog is compared. The payloads below are compared as whole texts, so
  // their key order matters too.
  EXPECT_EQ(nlohmann::json::parse(events[0].second)["message"], "Save?");
  EXPECT_EQ(Events(events.begin() + 1, events.end()),
            (Events{{"text_input_state", R"({"active":true,"h":4,"w":3,"x":1,"y":-2})"},
                    {"title_changed", R"({"title":"Quest"})"},
                    {"pointer_warp", R"({"warps":2,"x":-3,"y":4})"},
                    {"cursor_visible", R"({"visible":false})"},
                    {"request_exit", R"({"reason":"clean_exit"})"}}));
  EXPECT_EQ(rec.urls, (std::vector<std::string>{"https://a.example/", "https://b.example/"}));

  // Nothing changed: nothing sent, the dialog not asked again.
  EXPECT_EQ(l.t->pump(l.h), 0);
  // Still six: the dialog with token 5 is not repeated, and neither is request_exit.
  EXPECT_EQ(rec.events.size(), 6u);
  // The token going to 0 and back is a new dialog.
  l.state([](engine::RuntimeState& s) { s.pending_dialog.reset(); });
  // This pump has to see the state without a dialog. Without it the next one would find token 5
  // again, equal to the one already reported, and send nothing.
  l.t->pump(l.h);
  l.dialog(5);
  l.t->pump(l.h);
  ASSERT_EQ(rec.events.size(), 7u);
  EXPECT_EQ(rec.events[6].first, "dialog_request");
}

TEST(PluginPump, DialogsTheHostCannotBeShownAreCancelled) {
  Recorder rec;
  HostCallbacks full = rec.callbacks();
  HostCallbacks no_events = full;
  // Just the event function is taken away; the rest of the table stays, which sets this row apart
  // from the one with no table at all.
  no_events.event = nullptr;
  struct Row {
    const char* what;
    const HostCallbacks* callbacks;
    std::size_t text_bytes;
    bool shown;
    std::pair<uint64_t, int> answer;  // the dialog answer the engine finds
  };
  // A dialog that was sent stays open at {0, 2} until the host answers. One that cannot be sent is
  // cancelled under its own token, {9, 0}. With a null table the pump leaves the dialog alone, so
  // it stays open as well.
  const Row rows[] = {
      {"fits the first buffer", &full, 100, true, {0, 2}},
      {"fits the larger buffer", &full, 20000, true, {0, 2}},
      {"fits neither", &full, 300000, false, {9, 0}},
      {"no event callback", &no_events, 100, false, {9, 0}},
      {"no callbacks: not even looked at", nullptr, 100, false, {0, 2}},
  };
  for (const Row& r : rows) {
    Local l(r.callbacks);
    l.dialog(9, std::string(r.text_bytes, 'a'));
    {
      // The rows share one recorder, so whatever an earlier row or this create sent is dropped
      // before the pump under test.
      std::lock_guard g(rec.lock);
      rec.events.clear();
    }
    EXPECT_EQ(l.t->pump(l.h), 0) << r.what;
    EXPECT_EQ(rec.count("dialog_request"), r.shown ? 1u : 0u) << r.what;
    if (r.shown) {
      // The letter a needs no escape in JSON, so the length of the parsed message shows that the
      // text came through uncut.
      EXPECT_EQ(nlohmann::json::parse(rec.payloads("dialog_request")[0])["message"].get<std::string>().size(),
                r.text_bytes)
          << r.what;
    }
    EXPECT_EQ(l.answer(), r.answer) << r.what;
    // The end is counted with or without a function to send it to.
    EXPECT_EQ(l.h->reported.exit_reported, r.callbacks != nullptr) << r.what;
  }
}

TEST(PluginSlots, AnswersAndEffectsOnTheRuntime) {
  Local l(nullptr);
  const PluginTable* t = l.t;
  // The dialog answer: a choice above 0 confirms, any other cancels.
  l.dialog(3);
  // The choice 2 is stored as 1: the engine learns that the dialog was confirmed, not which number
  // was given.
  EXPECT_EQ(t->dialog_response(l.h, 3, 2), 0);
  EXPECT_EQ(l.answer(), (std::pair<uint64_t, int>{3, 1}));
  l.dialog(4);
  EXPECT_EQ(t->dialog_response(l.h, 4, -1), 0);
  EXPECT_EQ(l.answer(), (std::pair<uint64_t, int>{4, 0}));

  // The line copy: a copy is 0, no room -2, nothing to copy -1.
  char line[16];
  // Starts at a value other than the 4 blocks set below, so the later check shows that the call
  // wrote it.
  uint64_t serial = 1;
  EXPECT_EQ(t->copy_line_pair(l.h, &serial, nullptr, 0, line, sizeof line), -1);
  EXPECT_EQ(t->copy_pending_text(l.h, line, sizeof line), -1);
  l.state([](engine::RuntimeState& s) {
    s.message_block = "hello";
    s.message_blocks = 4;
  });
  EXPECT_EQ(t->copy_line_pair(l.h, &serial, nullptr, 0, line, sizeof line), 0);
  EXPECT_EQ(serial, 4u);
  EXPECT_STREQ(line, "hello");
  // The text has five letters and needs a sixth byte for its terminator, so a size of 5 is one
  // short.
  EXPECT_EQ(t->copy_line_pair(l.h, &serial, nullptr, 0, line, 5), -2);

  // Lifecycle notices: focus and pause; the silence notices only the handle's flag.
  struct Notice {
    uint32_t code;
    bool focused;
    bool paused;
  };
  // Each notice starts from the state the one before it left, so the order matters. Code 4 shows
  // its effect because 2 has just paused and unfocused, 3 pauses and keeps the focus that 4 gave,
  // and the unknown 99 changes neither flag.
  for (const Notice n : {Notice{2, false, true}, Notice{1, true, false}, Notice{2, false, true}, Notice{4, true, false},
                         Notice{3, true, true}, Notice{99, true, true}}) {
    t->lifecycle(l.h, n.code);
    l.state([&](engine::RuntimeState& s) {
      EXPECT_EQ(s.focused, n.focused) << n.code;
      EXPECT_EQ(s.paused, n.paused) << n.code;
    });
  }
  t->lifecycle(l.h, PLUGIN_LIFECYCLE_SILENCE);
  EXPECT_TRUE(l.h->lifecycle_silenced.load());
  t->lifecycle(l.h, PLUGIN_LIFECYCLE_UNSILENCE);
  EXPECT_FALSE(l.h->lifecycle_silenced.load());

  // Settings that change the handle or the runtime rather than answer.
  EXPECT_EQ(t->set_setting(l.h, "mute_audio", "1"), 0);
  EXPECT_TRUE(l.h->output_silenced.load());
  // The command clears the same flag that the mute_audio setting raised: two ways in, one state.
  EXPECT_EQ(t->host_command(l.h, PLUGIN_COMMAND_SILENCE, 0), 0);
  EXPECT_FALSE(l.h->output_silenced.load());
  EXPECT_EQ(t->set_setting(l.h, "text_layout_tracking", "no"), 0);
  EXPECT_FALSE(l.runtime().text_layout_tracking.load());
  // The font belongs to the handle and is read under the handle's lock, not the runtime's lock
  // that state() takes.
  const auto font = [&] {
    std::lock_guard g(l.handle().lock);
    return l.handle().custom_font;
  };
  // The three bytes in front are one full-width space in UTF-8. It is trimmed like the plain space
  // at the end, and the bare path is what gets stored.
  EXPECT_EQ(t->set_setting(l.h, "custom_font_path", (std::string("\xe3\x80\x80") + kDejaVu + " ").c_str()), 0);
  EXPECT_EQ(font(), std::optional<std::string>(kDejaVu));
  EXPECT_EQ(t->set_setting(l.h, "custom_font_path", "\xff"), 0);  // not UTF-8: the empty text, which removes it
  EXPECT_EQ(font(), std::nullopt);
  EXPECT_EQ(t->set_setting(l.h, "text_editing", "kana"), 0);
  l.state([](engine::RuntimeState& s) {
    // An ASSERT inside the lambda leaves just the lambda, which is enough to keep the indexing
    // below from running on an empty queue.
    ASSERT_EQ(s.input_queue.size(), 1u);
    EXPECT_EQ(s.input_queue[0].kind, engine::InputKind::TextEditing);
    EXPECT_EQ(s.input_queue[0].text, "kana");
  });

  // Input records: what reaches the queue, and the command kind's effect.
  l.state([](engine::RuntimeState& s) { s.clear_input(); });
  // Of these eight, the key and the touch move reach the queue. The mouse button 5, the wheel turn
  // of 0.4, the pad button, the pad axis and the unknown kind 8 add nothing, and the command acts
  // on the volume instead.
  const HostInputEvent records[] = {
      {HOST_INPUT_KEY, 4, 1, 0, 0, 0},          {HOST_INPUT_MOUSE_BUTTON, 5, 1, 0, 0, 0},
      {HOST_INPUT_WHEEL, 0, 0, 0, 0, 0.4f},     {HOST_INPUT_TOUCH, 0, HOST_TOUCH_MOVE, 3.5f, -4.5f, 0},
      {HOST_INPUT_PAD_BUTTON, 111, 1, 0, 0, 0}, {HOST_INPUT_PAD_AXIS, 6, 0, 0, 0, 1},
      {HOST_INPUT_COMMAND, 10, 20, 0, 0, 0},    {8, 4, 1, 0, 0, 0}};
  for (const HostInputEvent& e : records) t->input_event(l.h, &e);
  t->input_event(l.h, nullptr);
  l.state([](engine::RuntimeState& s) {
    ASSERT_EQ(s.input_queue.size(), 2u);
    EXPECT_EQ(s.input_queue[0].kind, engine::InputKind::Key);
    // The host's key code 4 arrives as the engine's code 65.
    EXPECT_EQ(s.input_queue[0].code, 65);
    EXPECT_EQ(s.input_queue[1].kind, engine::InputKind::PointerMove);
    // Halves round away from zero: 3.5 becomes 4 and -4.5 becomes -5.
    EXPECT_EQ(s.input_queue[1].x, 4);
    EXPECT_EQ(s.input_queue[1].y, -5);
  });
  // Command 10 takes a percentage: its value 20 gives a volume of 0.2.
  EXPECT_FLOAT_EQ(l.runtime().output_volume.load(), 0.2f);
}

TEST(PluginSlots, StatusFrameAndStateBuffers) {
  Local l(nullptr);
  const PluginTable* t = l.t;
  // No frame yet: the record stays as the host left it.
  FrameInfo info;
  // A fill that no real record would hold, so a single byte written by the call shows in the
  // memcmp.
  std::memset(&info, 0xee, sizeof info);
  const FrameInfo untouched = info;
  EXPECT_EQ(t->frame_info(l.h, &info), 0);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  int32_t w = -1, h = -1;
  EXPECT_EQ(t->copy_framebuffer(l.h, nullptr, 0, &w, &h), 0);
  EXPECT_EQ(w, -1);

  l.state([](engine::RuntimeState& s) {
    s.frames_published = s.frames_published_2 = 3;
    s.paused = s.skip_held = true;
  });
  {
    // The pixels and their size sit in the handle under its own lock, while the frame counters set
    // above sit in the runtime state, so the frame is set up in two steps.
    std::lock_guard g(l.handle().lock);
    l.handle().frame.assign(2 * 3 * 4, 9);
    l.handle().frame_width = 2;
    l.handle().frame_height = 3;
  }
  PluginStatus st;
  std::memset(&st, 0xee, sizeof st);
  t->status(l.h, &st);
  // Compared byte for byte against a record first filled with 0xee, so a field that status left
  // unwritten would fail. The 2 and 3 in the middle are the frame's width and height.
  const PluginStatus want{40, 1, 1, PLUGIN_STATE_FRAMES, 2, 3, 0, 1, 3};
  EXPECT_EQ(std::memcmp(&st, &want, sizeof st), 0);
  ASSERT_EQ(t->frame_info(l.h, &info), 1);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.height, 3);
  // The stride is in bytes: 2 pixels of 4 bytes each.
  EXPECT_EQ(info.stride, 8);
  EXPECT_EQ(info.format, 1u);
  EXPECT_EQ(info.frame_seq, 3u);

  // The state text: a buffer of exactly its length is too small and stays as it was.
  std::vector<char> buf(1 << 20);
  ASSERT_EQ(t->engine_state_json(l.h, buf.data(), buf.size()), 1);
  const std::size_t n = std::strlen(buf.data());
  // strlen leaves out the terminator, so the text needs n + 1 bytes and n is the largest size that
  // must fail.
  std::vector<char> tight(n, 'Q');
  EXPECT_EQ(t->engine_state_json(l.h, tight.data(), n), -2);
  EXPECT_EQ(tight, std::vector<char>(n, 'Q'));
}

TEST(PluginSlots, StopEndsTheRunWithoutWaiting) {
  Local l(nullptr);
  l.dialog(3);
  // Stop is called on a paused runtime with a dialog open, and both have to be gone afterwards.
  l.state([](engine::RuntimeState& s) { s.paused = true; });
  l.t->stop(l.h);
  EXPECT_TRUE(l.h->stopped.load());
  EXPECT_TRUE(l.runtime().audio_paused.load());
  l.state([](engine::RuntimeState& s) {
    EXPECT_TRUE(s.stop_requested);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.pending_dialog.has_value());
  });
  // A stopped handle pulls silence without asking the mixer.
  std::vector<float> left(10, 1), right(10, 1);
  l.t->pull_audio(l.h, left.data(), right.data(), 10);
  EXPECT_EQ(left, std::vector<float>(10, 0));
  EXPECT_EQ(right, std::vector<float>(10, 0));
  // With a null right buffer the first pointer takes interleaved 16-bit samples. Ten frames fill
  // 20 of the 40 places, and the 7 at index 20 shows that the pull stopped there.
  std::vector<int16_t> s16(40, 7);
  l.t->pull_audio(l.h, s16.data(), nullptr, 10);
  EXPECT_EQ(std::count(s16.begin(), s16.end(), 0), 20);  // ten frames of two samples
  EXPECT_EQ(s16[20], 7);
  // Silence handed out after a stop does not count as frames pulled.
  EXPECT_EQ(l.runtime().audio_frames_pulled.load(), 0u);
}

TEST(PluginCreate, ParametersAndSettingsReachTheHandle) {
  struct Row {
    const char* what;
    const char* settings;
    uint32_t sample_rate;
    uint32_t start_silenced;
    float text_scale;
    // The fields above are what goes into create; from here on they are what the handle and the
    // runtime must hold.
    std::optional<uint32_t> rate;
    bool silenced;
    float scale;
    bool allow_unread_skip;
    bool mute_on_unfocus;
    bool proportional_text;
    uint8_t encoding;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A rate of 0 gives 48000, 100 is raised to 8000, and 0x80000000, one past the largest int32_t,
  // gives no rate. Text scales of 0, NaN and -1 all become 1. Any non-zero start_silenced, here 7,
  // counts as set, and settings that are an array and not an object leave the defaults.
  const Row rows[] = {
      {"defaults", nullptr, 0, 0, 0, 48000, false, 1.0f, false, true, false, 255},
      {"every flag given",
       R"({"allow_unread_skip":true,"mute_on_unfocus":false,"proportional_text":true,"encoding":"utf-8"})", 44100, 7,
       1.5f, 44100, true, 1.5f, true, false, true, 4},
      {"an array of settings", "[]", 100, 0, nan, 8000, false, 1.0f, false, true, false, 255},
      {"a rate past the signed range is none", nullptr, 0x80000000u, 0, -1, std::nullopt, false, 1.0f, false, true,
       false, 255},
  };
  for (const Row& r : rows) {
    PluginCreateParams p{};
    p.settings_json = r.settings;
    p.sample_rate = r.sample_rate;
    p.start_silenced = r.start_silenced;
    p.text_scale = r.text_scale;
    Local l(nullptr, p);
    ASSERT_NE(l.h, nullptr) << r.what;
    EXPECT_EQ(l.h->output_silenced.load(), r.silenced) << r.what;
    EXPECT_EQ(l.h->reported.cursor_state, 2) << r.what;
    // Both guards are declared after l, so they release their locks before its destructor frees
    // the handle that owns them.
    std::lock_guard g(l.handle().lock);
    EXPECT_EQ(l.handle().sample_rate, r.rate) << r.what;
    EXPECT_EQ(l.handle().text_scale, r.scale) << r.what;
    EXPECT_EQ(l.handle().proportional_text, r.proportional_text) << r.what;
    EXPECT_EQ(l.handle().encoding, r.encoding) << r.what;
    std::lock_guard g2(l.runtime().lock);
    EXPECT_EQ(l.runtime().state.allow_unread_skip, r.allow_unread_skip) << r.what;
    EXPECT_EQ(l.runtime().state.mute_on_unfocus, r.mute_on_unfocus) << r.what;
  }
}

TEST(PluginCreate, CjkFacesFromTheFontFolders) {
  // A fonts folder F beside a "translation" folder: the translation folder's
  // files come first, and the encoding decides whether the Gothic face is
  // the CJK one too.
  testing_support::TempDir fonts;
  const std::vector<uint8_t> face = testing_support::read_file(kDejaVu);
  const std::string beside = fonts.write("host/translation/NotoSansCJK-Regular.ttc", face).string();
  fonts.write("host/fonts/NotoSansCJKsc-Regular.otf", face);
  const std::string custom = fonts.write("custom.ttf", face).string();
  const std::string dir = (fonts.path() / "host/fonts").string();
  struct Row {
    std::string settings;
    // Stands for the custom font and the force policy as well as the Gothic face, since the one
    // row with the CJK encoding is also the one that sets them.
    bool cjk_gothic;
  };
  const Row rows[] = {
      {R"({"encoding":" GBK ","custom_font_path":" )" + custom + R"( ","custom_font_policy":" force "})", true},
      {R"({"encoding":"sjis"})", false},
  };
  for (const Row& r : rows) {
    PluginCreateParams p{};
    p.fonts_dir = dir.c_str();
    p.settings_json = r.settings.c_str();
    Local l(nullptr, p);
    EXPECT_EQ(l.runtime().fonts_root.get(), dir);
    std::lock_guard g(l.handle().lock);
    // The same in both rows: the fallback comes from the translation folder whatever the encoding,
    // although the fonts folder holds a CJK face of its own.
    EXPECT_EQ(l.handle().fallback_font, beside) << r.settings;
    EXPECT_EQ(l.handle().gothic_font, r.cjk_gothic ? std::optional(beside) : std::nullopt) << r.settings;
    EXPECT_EQ(l.handle().custom_font, r.cjk_gothic ? std::optional(custom) : std::nullopt) << r.settings;
    EXPECT_EQ(l.handle().force_custom_font, r.cjk_gothic) << r.settings;
  }
}

}  // namespace slots_test
}  // namespace plugin_test
