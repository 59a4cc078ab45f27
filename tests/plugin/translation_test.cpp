// Translation entry points, the open-URL queue and the two text exports.
#include <gtest/gtest.h>

#include <stdexcept>

#include <cstring>

#include "tests/plugin/plugin_fixture.h"

namespace translation_test {

namespace {

using plugin_test::Folders;

// What the port was handed by the host.
class RecordingPort : public engine::TranslationPort {
 public:
  std::expected<bool, std::string> submit_json(std::string_view document) override {
    documents.emplace_back(document);
    return TranslationPort::submit_json(document);
  }
  std::vector<std::string> documents;
};

struct PortHandle {
  Folders folders;
  std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
  plugin_test::Handle handle;
  PortHandle() {
    handle = folders.create();
    // The handle's runtime with a port the test can watch.
    auto rt = engine::Runtime::create(false, false, nullptr, nullptr, port);
    handle->runtime = rt;
  }
  RuntimeHandle* get() { return handle.get(); }
};

TEST(Translation, DocumentsAndFontConfigsReachThePort) {
  PortHandle h;
  EXPECT_EQ(pdvexlon_submit_translation(h.get(), R"({"kind":"lines"})"), 0);
  EXPECT_EQ(pdvexlon_submit_translation(h.get(), "not json"), -1);
  EXPECT_EQ(pdvexlon_submit_translation(h.get(), "[1]"), -1);
  EXPECT_EQ(pdvexlon_set_translation_font(h.get(), nullptr, 3), 0);
  EXPECT_EQ(pdvexlon_set_translation_font(h.get(), "/f/a.ttc", 2), 0);
  EXPECT_EQ(pdvexlon_set_translation_font(h.get(), "", -4), 0);
  EXPECT_EQ(h.port->documents, (std::vector<std::string>{
                                   R"({"kind":"lines"})",
                                   "not json",
                                   "[1]",
                                   R"({"face_index":3,"font_path":null,"kind":"config"})",
                                   R"({"face_index":2,"font_path":"/f/a.ttc","kind":"config"})",
                                   R"({"face_index":0,"font_path":null,"kind":"config"})",
                               }));
  EXPECT_EQ(pdvexlon_set_translation_options(h.get(), 1, 0, 42), 0);
  EXPECT_EQ(pdvexlon_set_translation_fonts_dir(h.get(), "/fonts"), 0);
  EXPECT_EQ(pdvexlon_set_translation_fonts_dir(h.get(), "/fonts"), 0);
  EXPECT_FALSE(h.port->set_fonts_dir("/fonts")) << "the folder is listed once";
}

TEST(Translation, PendingTextAndLinePair) {
  PortHandle h;
  char text[32];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(pdvexlon_copy_pending_text(h.get(), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  h.port->publish_request("translate me", 5);
  EXPECT_EQ(pdvexlon_copy_pending_text(h.get(), text, 5), -2);
  EXPECT_EQ(pdvexlon_copy_pending_text(h.get(), text, sizeof text), 1);
  EXPECT_STREQ(text, "translate me");
  EXPECT_EQ(pdvexlon::pending_request_serial(h.get()), 5u);
  EXPECT_EQ(pdvexlon::pending_request_serial(nullptr), 0u);

  char speaker[32];
  char line[32];
  uint64_t serial = 99;
  auto reset = [&] {
    std::memset(speaker, 'x', sizeof speaker);
    std::memset(line, 'x', sizeof line);
    serial = 99;
  };
  // Nothing at all: zero serial, empty texts.
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, sizeof speaker, line, sizeof line), 0);
  EXPECT_EQ(serial, 0u);
  EXPECT_STREQ(speaker, "");
  EXPECT_STREQ(line, "");
  // The message block on screen stands in for a missing translation line.
  {
    std::lock_guard guard(h.get()->runtime->lock);
    h.get()->runtime->state.message_block = "block text";
    h.get()->runtime->state.message_blocks = 3;
  }
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, sizeof speaker, line, sizeof line), 1);
  EXPECT_EQ(serial, 3u);
  EXPECT_STREQ(speaker, "");
  EXPECT_STREQ(line, "block text");
  // A translation line wins over it.
  h.port->publish_line({"Hero", "Hello there", 8}, {});
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, sizeof speaker, line, sizeof line), 1);
  EXPECT_EQ(serial, 8u);
  EXPECT_STREQ(speaker, "Hero");
  EXPECT_STREQ(line, "Hello there");
  // Without a speaker buffer only the line is copied; a small speaker buffer fails first.
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), nullptr, nullptr, 0, line, sizeof line), 1);
  EXPECT_STREQ(line, "Hello there");
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, 3, line, sizeof line), -2);
  EXPECT_EQ(line[0], 'x');
}

TEST(Translation, RecentLineSourceExport) {
  PortHandle h;
  struct {
    RuntimeHandle* runtime;
  } plugin{h.get()};
  auto* p = reinterpret_cast<PluginHandle*>(&plugin);
  char out[32];
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(p, 0, out, sizeof out), -1) << "no line yet";
  h.port->publish_line({}, {"", "source line", 6});
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(p, 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "source line");
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(p, 6, out, sizeof out), 0);
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(p, 5, out, sizeof out), -1);
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(p, 6, out, 4), -2);
}

TEST(TextLayoutExport, SizeQueryThenCopy) {
  Folders f;
  auto h = f.create();
  struct {
    RuntimeHandle* runtime;
  } plugin{h.get()};
  auto* p = reinterpret_cast<PluginHandle*>(&plugin);
  char out[64];
  std::memset(out, 'x', sizeof out);
  uint64_t digest = 1;
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &digest, out, sizeof out), 0);
  EXPECT_EQ(digest, 0u);
  EXPECT_STREQ(out, "");
  const std::string layout = R"({"boxes":[]})";
  {
    std::lock_guard guard(h->runtime->text_layout_lock);
    h->runtime->text_layout = layout;
  }
  const int32_t length = pd_android_copy_text_layout_v1(p, &digest, nullptr, 0);
  EXPECT_EQ(length, static_cast<int32_t>(layout.size()));
  const uint64_t first = digest;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &digest, out, static_cast<size_t>(length)), -2);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &digest, out, static_cast<size_t>(length) + 1), length);
  EXPECT_EQ(std::string(out), layout);
  EXPECT_EQ(digest, first);
  {
    std::lock_guard guard(h->runtime->text_layout_lock);
    h->runtime->text_layout = R"({"boxes":[1]})";
  }
  pd_android_copy_text_layout_v1(p, &digest, nullptr, 0);
  EXPECT_NE(digest, first) << "a changed layout has a new digest";
}

TEST(TextLayoutExport, SlotLeftByAnUnwindingWriterIsRefused) {
  Folders f;
  auto h = f.create();
  struct {
    RuntimeHandle* runtime;
  } plugin{h.get()};
  auto* p = reinterpret_cast<PluginHandle*>(&plugin);
  try {
    std::lock_guard guard(h->runtime->text_layout_lock);
    h->runtime->text_layout = R"({"bo)";
    throw std::runtime_error("the writer failed half way");
  } catch (const std::runtime_error&) {
  }
  char out[64];
  uint64_t digest = 0;
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &digest, out, sizeof out), -1);
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &digest, nullptr, 0), -1) << "no size either";
}

TEST(OpenUrl, PoppedOldestFirstAndKeptWhenTheBufferIsSmall) {
  Folders f;
  auto h = f.create();
  const std::string address = "https://example.com/a/rather/long/path";  // 38 bytes
  {
    std::lock_guard guard(h->runtime->lock);
    h->runtime->state.open_url_queue = {address, "https://b.example"};
  }
  char small[10];
  EXPECT_EQ(pdvexlon_pop_open_url(h.get(), small, sizeof small), -2);
  EXPECT_EQ(pdvexlon_pop_open_url(h.get(), nullptr, 0), -2);
  char big[2048];
  EXPECT_EQ(pdvexlon_pop_open_url(h.get(), big, sizeof big), 1);
  EXPECT_EQ(std::string(big), address);
  EXPECT_EQ(pdvexlon_pop_open_url(h.get(), big, sizeof big), 1);
  EXPECT_STREQ(big, "https://b.example");
  EXPECT_EQ(pdvexlon_pop_open_url(h.get(), big, sizeof big), 0);
}

TEST(Dialogs, RequestJsonOfAMessageBox) {
  Folders f;
  auto h = f.create();
  {
    std::lock_guard guard(h->runtime->lock);
    engine::DialogRequest d;
    d.title = "Notice";
    d.text = "Saved \"1\"";
    d.confirm_label = "OK";
    d.token = 5;
    h->runtime->state.pending_dialog = d;
  }
  char out[256];
  ASSERT_EQ(pdvexlon_copy_dialog_request(h.get(), out, sizeof out), 1);
  EXPECT_STREQ(out, R"({"cancel_label":"","confirm_label":"OK","kind":"message","message":"Saved \"1\"",)"
                    R"("severity":"info","title":"Notice","token":5})");
  // Cancelled wins over confirmed; the engine's wait reads the answer.
  EXPECT_EQ(pdvexlon_answer_dialog(h.get(), 5, 1, 1), 0);
  std::lock_guard guard(h->runtime->lock);
  EXPECT_EQ(h->runtime->state.dialog_answer, 0);
  EXPECT_EQ(h->runtime->state.dialog_answer_token, 5u);
}

}  // namespace

}  // namespace translation_test
