// Every entry point with a NULL handle and with bad arguments: the result
// code and the last-error text it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "tests/plugin/plugin_fixture.h"

namespace bad_arguments_test {

namespace {

using plugin_test::Folders;

struct Row {
  const char* name;
  std::function<int64_t(RuntimeHandle*)> call;
  int64_t result;
  const char* error;  // the handle's last error afterwards; null: not checked
};

char g_buffer[64];

TEST(BadArguments, NullHandleGivesEachEntryPointsFailureResult) {
  const Row rows[] = {
      {"start", [](RuntimeHandle* h) { return pdvexlon_start(h); }, -1, nullptr},
      {"poll", [](RuntimeHandle* h) { return pdvexlon_poll(h); }, -1, nullptr},
      {"host command", [](RuntimeHandle* h) { return pdvexlon_host_command(h, 10, 50); }, -1, nullptr},
      {"flush", [](RuntimeHandle* h) { return pdvexlon_flush(h); }, -1, nullptr},
      {"shutdown", [](RuntimeHandle* h) { return pdvexlon_shutdown(h); }, -1, nullptr},
      {"key in range", [](RuntimeHandle* h) { return pdvexlon_key(h, 65, 1); }, 0, nullptr},
      {"key out of range", [](RuntimeHandle* h) { return pdvexlon_key(h, 256, 1); }, -1, nullptr},
      {"set font", [](RuntimeHandle* h) { return pdvexlon_set_font(h, 0, nullptr, 0); }, -1, nullptr},
      {"custom font", [](RuntimeHandle* h) { return pdvexlon_set_custom_font(h, nullptr, 0); }, -1, nullptr},
      {"font policy", [](RuntimeHandle* h) { return pdvexlon_set_custom_font_policy(h, "force"); }, -1, nullptr},
      {"text scale", [](RuntimeHandle* h) { return pdvexlon_set_text_scale(h, 1.0f); }, -1, nullptr},
      {"copy dialog", [](RuntimeHandle* h) { return pdvexlon_copy_dialog_request(h, g_buffer, 64); }, 0, nullptr},
      {"answer dialog", [](RuntimeHandle* h) { return pdvexlon_answer_dialog(h, 1, 1, 0); }, -1, nullptr},
      {"pop url", [](RuntimeHandle* h) { return pdvexlon_pop_open_url(h, g_buffer, 64); }, 0, nullptr},
      {"translation options", [](RuntimeHandle* h) { return pdvexlon_set_translation_options(h, 1, 0, 1); }, -1,
       nullptr},
      {"submit translation", [](RuntimeHandle* h) { return pdvexlon_submit_translation(h, "{}"); }, -1, nullptr},
      {"translation font", [](RuntimeHandle* h) { return pdvexlon_set_translation_font(h, nullptr, 0); }, -1, nullptr},
      {"translation fonts dir", [](RuntimeHandle* h) { return pdvexlon_set_translation_fonts_dir(h, "/f"); }, -1,
       nullptr},
      {"pending text", [](RuntimeHandle* h) { return pdvexlon_copy_pending_text(h, g_buffer, 64); }, 0, nullptr},
      {"line pair",
       [](RuntimeHandle* h) { return pdvexlon_copy_line_pair(h, nullptr, g_buffer, 32, g_buffer + 32, 32); }, 0,
       nullptr},
      {"frame pixels", [](RuntimeHandle* h) { return pdvexlon_frame_pixels(h, nullptr, nullptr, nullptr) ? 1 : 0; }, 0,
       nullptr},
      {"text layout export",
       [](RuntimeHandle*) { return pd_android_copy_text_layout_v1(nullptr, nullptr, g_buffer, 64); }, -1, nullptr},
      {"recent line export",
       [](RuntimeHandle*) { return pd_android_copy_recent_line_source_v1(nullptr, 0, g_buffer, 64); }, -1, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(nullptr), r.result);
  }
  // A plug-in handle whose runtime handle is gone.
  struct {
    RuntimeHandle* runtime = nullptr;
  } empty_plugin;
  auto* plugin = reinterpret_cast<PluginHandle*>(&empty_plugin);
  EXPECT_EQ(pd_android_copy_text_layout_v1(plugin, nullptr, g_buffer, 64), -1);
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(plugin, 0, g_buffer, 64), -1);
}

TEST(BadArguments, NullHandleFillsRecordsAndAudioWithZeros) {
  CStatusRecord status;
  std::memset(&status, 0xAB, sizeof status);
  pdvexlon_get_status(nullptr, &status);
  CDiagnosticsRecord diagnostics;
  std::memset(&diagnostics, 0xAB, sizeof diagnostics);
  pdvexlon_get_diagnostics(nullptr, &diagnostics);
  for (std::size_t i = 0; i < sizeof status; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&status)[i], 0) << i;
  for (std::size_t i = 0; i < sizeof diagnostics; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&diagnostics)[i], 0) << i;

  float left[4] = {1, 1, 1, 1};
  float right[4] = {1, 1, 1, 1};
  int16_t samples[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  pdvexlon_pull_audio_f32(nullptr, left, right, 3);
  pdvexlon_pull_audio_s16(nullptr, samples, 3);
  EXPECT_EQ((std::vector<float>(left, left + 4)), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ((std::vector<float>(right, right + 4)), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ((std::vector<int16_t>(samples, samples + 8)), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 1, 1}));
  // Below one frame nothing is written at all.
  pdvexlon_pull_audio_f32(nullptr, left, right, 0);
  pdvexlon_pull_audio_s16(nullptr, samples + 6, -1);
  EXPECT_EQ(left[3], 1.0f);
  EXPECT_EQ(samples[6], 1);

  int32_t w = 7, h = 7, s = 7;
  EXPECT_EQ(pdvexlon_frame_pixels(nullptr, &w, &h, &s), nullptr);
  EXPECT_EQ(w + h + s, 21);  // a NULL handle writes nothing
  // Input into no handle is dropped; nothing to observe but that it returns.
  pdvexlon_pointer_move(nullptr, 1, 2);
  pdvexlon_text_input(nullptr, "x");
  pdvexlon_set_paused(nullptr, 1);
  pdvexlon_free(nullptr);
}

TEST(BadArguments, RefusedCallsOnAHandleStoreTheirMessage) {
  Folders folders;
  plugin_test::LogCollector log;
  auto handle = folders.create(&log);
  ASSERT_TRUE(handle);
  const char* invalid_utf8 = "\xc3\x28";
  const Row rows[] = {
      {"font type 5 without a path", [](RuntimeHandle* h) { return pdvexlon_set_font(h, 5, nullptr, 0); }, -1,
       "Unknown font type."},
      {"font path of invalid UTF-8", [&](RuntimeHandle* h) { return pdvexlon_set_font(h, 0, invalid_utf8, 0); }, -1,
       "Invalid UTF-8 in C string argument"},
      {"missing font file", [](RuntimeHandle* h) { return pdvexlon_set_font(h, 1, "/no/such.ttf", 0); }, -1,
       "Font file is not readable: /no/such.ttf"},
      {"missing fallback font", [](RuntimeHandle* h) { return pdvexlon_set_font(h, 2, "/no/such.ttf", 0); }, -1,
       "Font file is not readable: /no/such.ttf"},
      {"missing custom font", [](RuntimeHandle* h) { return pdvexlon_set_custom_font(h, "/no/c.ttf", 0); }, -1,
       "Custom font file is not readable: /no/c.ttf"},
      {"unknown policy", [](RuntimeHandle* h) { return pdvexlon_set_custom_font_policy(h, " Preserve Special "); }, -1,
       "Unsupported custom font policy: preserve special"},
      {"policy of invalid UTF-8", [&](RuntimeHandle* h) { return pdvexlon_set_custom_font_policy(h, invalid_utf8); },
       -1, "Invalid UTF-8 in C string argument"},
      {"text scale 0", [](RuntimeHandle* h) { return pdvexlon_set_text_scale(h, 0.0f); }, -1,
       "Text scale must be finite and positive."},
      {"text scale NaN", [](RuntimeHandle* h) { return pdvexlon_set_text_scale(h, std::nanf("")); }, -1,
       "Text scale must be finite and positive."},
      {"text scale -inf",
       [](RuntimeHandle* h) { return pdvexlon_set_text_scale(h, -std::numeric_limits<float>::infinity()); }, -1,
       "Text scale must be finite and positive."},
      {"host command 3", [](RuntimeHandle* h) { return pdvexlon_host_command(h, 3, 0); }, -1, nullptr},
      {"host command 11", [](RuntimeHandle* h) { return pdvexlon_host_command(h, 11, 0); }, -1, nullptr},
      {"host command -1", [](RuntimeHandle* h) { return pdvexlon_host_command(h, -1, 0); }, -1, nullptr},
      {"restart before start", [](RuntimeHandle* h) { return pdvexlon_host_command(h, 4, 0); }, -1, nullptr},
      {"answer without a dialog", [](RuntimeHandle* h) { return pdvexlon_answer_dialog(h, 1, 1, 0); }, -1, nullptr},
      {"submit of no text", [](RuntimeHandle* h) { return pdvexlon_submit_translation(h, ""); }, -1, nullptr},
      {"submit of invalid UTF-8", [&](RuntimeHandle* h) { return pdvexlon_submit_translation(h, invalid_utf8); }, -1,
       nullptr},
      {"submit of no JSON", [](RuntimeHandle* h) { return pdvexlon_submit_translation(h, "not json"); }, -1, nullptr},
      {"translation font of invalid UTF-8",
       [&](RuntimeHandle* h) { return pdvexlon_set_translation_font(h, invalid_utf8, 0); }, -1, nullptr},
      {"fonts dir absent", [](RuntimeHandle* h) { return pdvexlon_set_translation_fonts_dir(h, ""); }, -1, nullptr},
      {"dialog copy with nothing pending", [](RuntimeHandle* h) { return pdvexlon_copy_dialog_request(h, nullptr, 0); },
       0, nullptr},
      {"url pop with nothing queued", [](RuntimeHandle* h) { return pdvexlon_pop_open_url(h, nullptr, 0); }, 0,
       nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::size_t logged_before = r.error ? log.count(r.error) : 0;
    EXPECT_EQ(r.call(handle.get()), r.result);
    if (r.error) {
      EXPECT_STREQ(pdvexlon_last_error(handle.get()), r.error);
      EXPECT_EQ(log.count(r.error), logged_before + 1) << "the message is logged at level error";
    }
  }
  // None of them touched the thread's slot.
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
}

}  // namespace

}  // namespace bad_arguments_test
