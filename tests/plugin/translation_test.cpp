// Translation entry points, the open-URL queue and the two text exports.
#include <gtest/gtest.h>

#include <stdexcept>

#include <cstring>
#include <fstream>

#include "tests/plugin/plugin_fixture.h"

namespace translation_test {

namespace {

using plugin_test::Folders;

// What the port was handed by the host.
class RecordingPort : public engine::TranslationPort {
 public:
  // Keeps the text before the base class parses it, so a refused document is recorded too. The
  // base class's result is passed on unchanged, which leaves the export's return codes as they
  // would be without the recording.
  std::expected<translation::SubmitResult, std::string> submit_json(std::string_view document) override {
    documents.emplace_back(document);
    return TranslationPort::submit_json(document);
  }
  // One entry per submit call, in call order. The entries are owned copies, because the argument
  // is only a view of the caller's text.
  std::vector<std::string> documents;
};

// A plug-in handle whose translation port the test holds as well. Members are destroyed in reverse
// order, so the handle goes before the port reference and the folders it was created from.
struct PortHandle {
  Folders folders;
  std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
  plugin_test::Handle handle;
  PortHandle() {
    // The handle has to exist before its runtime can be exchanged. The new runtime shares
    // ownership of the port, so the test and the exports see the same object.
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
  EXPECT_EQ(pdvexlon_submit_translation(h.get(), "[1]"), 0) << "a unit document with nothing in it";
  // The font setter reaches the port as a config document through the same submit call. A null
  // path and an empty one both become a JSON null, and the negative index -4 becomes 0.
  EXPECT_EQ(pdvexlon_set_translation_font(h.get(), nullptr, 3), 0);
  EXPECT_EQ(pdvexlon_set_translation_font(h.get(), "/f/a.ttc", 2), 0);
  EXPECT_EQ(pdvexlon_set_translation_font(h.get(), "", -4), 0);
  // The whole list is compared, so an extra, dropped or reordered submission fails. The refused
  // text stays in second place.
  EXPECT_EQ(h.port->documents, (std::vector<std::string>{
                                   R"({"kind":"lines"})",
                                   "not json",
                                   "[1]",
                                   R"({"face_index":3,"font_path":null,"kind":"config"})",
                                   R"({"face_index":2,"font_path":"/f/a.ttc","kind":"config"})",
                                   R"({"face_index":0,"font_path":null,"kind":"config"})",
                               }));
  // The three numbers are read back below: 1 switches translation on, 0 selects the Original
  // display mode and 42 becomes the generation.
  EXPECT_EQ(pdvexlon_set_translation_options(h.get(), 1, 0, 42), 0);
  EXPECT_EQ(pdvexlon_set_translation_fonts_dir(h.get(), "/fonts"), 0);
  EXPECT_EQ(pdvexlon_set_translation_fonts_dir(h.get(), "/fonts"), 0);
  // Taken after the last export call, so none of them runs while the test holds the port's mutex.
  std::lock_guard guard(h.port->shared()->mutex);
  EXPECT_EQ(h.port->shared()->state.font_dirs, std::vector<std::string>{"/fonts"}) << "the folder is listed once";
  EXPECT_TRUE(h.port->shared()->state.enabled);
  EXPECT_EQ(h.port->shared()->state.generation, 42u);
  EXPECT_EQ(h.port->shared()->state.display_mode, translation::DisplayMode::Original);
}

// A prepared overlay that cannot be loaded: the rest of the document applies,
// the old overlay stays, the host gets -1 and the reason in its log.
TEST(Translation, PreparedOverlayFailuresReachTheHost) {
  Folders folders;
  plugin_test::Handle handle = folders.create();
  std::vector<std::string> logged;
  auto port = std::make_shared<engine::TranslationPort>();
  // The log callback has no captures, so it can convert to a plain function pointer. The vector
  // reaches it through the data pointer, which makes each logged message one entry.
  handle->runtime = engine::Runtime::create(
      false, false,
      [](void* data, uint32_t, const char* text) { static_cast<std::vector<std::string>*>(data)->emplace_back(text); },
      &logged, port);
  const std::filesystem::path dir = folders.dir.path();
  {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a submit reads it.
    std::ofstream(dir / "good.json") << R"({"strings":{"Start":"Commencer"}})";
    // Valid JSON behind a UTF-8 byte-order mark. The overlay loader is expected to refuse it, with
    // "Begin" as the telltale value if it were loaded after all.
    std::ofstream(dir / "bom.json") << "\xEF\xBB\xBF{\"strings\":{\"Start\":\"Begin\"}}";
  }
  // Doubled braces are literal ones for fmt. The path goes in unescaped, so it must hold no quote
  // or backslash, and a non-empty extra must start with its own comma.
  auto config = [](const std::filesystem::path& p, const char* extra) {
    return fmt::format(R"({{"kind":"config","prepared_overlay_path":"{}"{}}})", p.string(), extra);
  };
  EXPECT_EQ(pdvexlon_submit_translation(handle.get(), config(dir / "good.json", "").c_str()), 0);
  // The missing file and the enabled flag travel in one document. The call returns -1, yet the
  // flag must be found set at the end.
  EXPECT_EQ(pdvexlon_submit_translation(handle.get(), config(dir / "none.json", R"(,"enabled":true)").c_str()), -1);
  EXPECT_EQ(pdvexlon_submit_translation(handle.get(), config(dir / "bom.json", "").c_str()), -1);
  // Two failures give two messages, so the good overlay logged nothing. This is an ASSERT because
  // the next lines index the vector.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].starts_with("failed to read overlay " + (dir / "none.json").string() + ": ")) << logged[0];
  EXPECT_TRUE(logged[1].starts_with("invalid overlay JSON: ")) << logged[1];
  std::lock_guard guard(port->shared()->mutex);
  EXPECT_TRUE(port->shared()->state.enabled);
  EXPECT_EQ(port->shared()->state.overlay_strings.at("Start"), "Commencer");
}

TEST(Translation, PendingTextAndLinePair) {
  PortHandle h;
  char text[32];
  // The filler makes the empty-string check below meaningful: it passes only if the call wrote a
  // terminator.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(pdvexlon_copy_pending_text(h.get(), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  {
    std::lock_guard guard(h.port->shared()->mutex);
    h.port->shared()->state.request_json = "translate me";
    h.port->shared()->state.request_json_serial = 5;
  }
  // The text has 12 characters and needs 13 bytes with its terminator. The refused call does not
  // use the request up, since the next one still delivers it.
  EXPECT_EQ(pdvexlon_copy_pending_text(h.get(), text, 5), -2);
  EXPECT_EQ(pdvexlon_copy_pending_text(h.get(), text, sizeof text), 1);
  EXPECT_STREQ(text, "translate me");
  EXPECT_EQ(pdvexlon::pending_request_serial(h.get()), 5u);
  EXPECT_EQ(pdvexlon::pending_request_serial(nullptr), 0u);

  char speaker[32];
  char line[32];
  // 99 is a value no case here expects, so a serial the call left unwritten shows up.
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
    // The message block belongs to the runtime's state and its own lock, while the recent line set
    // further down is in the port's shared state under another mutex.
    std::lock_guard guard(h.get()->runtime->lock);
    h.get()->runtime->state.message_block = "block text";
    h.get()->runtime->state.message_blocks = 3;
  }
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, sizeof speaker, line, sizeof line), 1);
  // With no recent line, the count of message blocks serves as the serial.
  EXPECT_EQ(serial, 3u);
  EXPECT_STREQ(speaker, "");
  EXPECT_STREQ(line, "block text");
  // A recent line wins over it.
  {
    std::lock_guard guard(h.port->shared()->mutex);
    auto& st = h.port->shared()->state;
    st.recent_speaker = "Hero";
    st.recent_text = "Hello there";
    st.recent_serial = 8;
  }
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, sizeof speaker, line, sizeof line), 1);
  // The serial comes from the same source as the text: 8 belongs to the recent line, although the
  // block count is still 3.
  EXPECT_EQ(serial, 8u);
  EXPECT_STREQ(speaker, "Hero");
  EXPECT_STREQ(line, "Hello there");
  // Without a speaker buffer only the line is copied; a small speaker buffer fails first.
  reset();
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), nullptr, nullptr, 0, line, sizeof line), 1);
  EXPECT_STREQ(line, "Hello there");
  reset();
  // "Hero" needs five bytes with its terminator. The line buffer keeps its filler, so a failed
  // call does not hand out half a pair.
  EXPECT_EQ(pdvexlon_copy_line_pair(h.get(), &serial, speaker, 3, line, sizeof line), -2);
  EXPECT_EQ(line[0], 'x');
}

TEST(Translation, RecentLineSourceExport) {
  PortHandle h;
  // The export takes a PluginHandle, and this struct holds just the leading runtime pointer. The
  // cast therefore works as long as the export reads nothing beyond that first member.
  struct {
    RuntimeHandle* runtime;
  } plugin{h.get()};
  auto* p = reinterpret_cast<PluginHandle*>(&plugin);
  char out[32];
  EXPECT_EQ(pd_android_copy_recent_line_source_v1(p, 0, out, sizeof out), -1) << "no line yet";
  {
    std::lock_guard guard(h.port->shared()->mutex);
    h.port->shared()->state.recent_source = "source line";
    h.port->shared()->state.recent_serial = 6;
  }
  // Serial 0 asks for whichever line is current. A nonzero serial must equal the current one, so 6
  // succeeds below and 5 gets -1, the same answer as having no line.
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
  char out[512];
  std::memset(out, 'x', sizeof out);
  // Starts nonzero so that the 0 checked below must have been written by the call.
  uint64_t sequence = 7;
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &sequence, out, sizeof out), 0);
  EXPECT_EQ(sequence, 0u);
  EXPECT_STREQ(out, "");
  translation::TextLayoutSnapshot snap;
  snap.canvas_width = 640;
  snap.canvas_height = 480;
  snap.add_cluster("sprite-1", translation::TextRole::Dialogue, translation::WritingMode::Ltr, "A", 1, 2, 3, 4);
  h->runtime->text_layout->store(snap);
  // A null buffer of size 0 asks for the length, which excludes the terminator. A full copy thus
  // needs length + 1 bytes, and exactly length bytes give -2 with no partial text.
  const int32_t length = pd_android_copy_text_layout_v1(p, &sequence, nullptr, 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(sequence, 1u);
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &sequence, out, static_cast<size_t>(length)), -2);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, &sequence, out, static_cast<size_t>(length) + 1), length);
  EXPECT_EQ(std::string(out).substr(0, 30), R"({"schema":1,"sequence":1,"canv)");
  EXPECT_EQ(pd_android_copy_text_layout_v1(nullptr, &sequence, out, sizeof out), -1);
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
  // Neither failed pop removes the entry: the first pop into the large buffer still returns the
  // same address, and the second address follows it.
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
  // The keys come out sorted and the quotes in the text are escaped. The kind, the severity and
  // the empty cancel label are written although the test set none of them.
  EXPECT_STREQ(out, R"({"cancel_label":"","confirm_label":"OK","kind":"message","message":"Saved \"1\"",)"
                    R"("severity":"info","title":"Notice","token":5})");
  // Cancelled wins over confirmed; the engine's wait reads the answer.
  EXPECT_EQ(pdvexlon_answer_dialog(h.get(), 5, 1, 1), 0);
  std::lock_guard guard(h->runtime->lock);
  EXPECT_EQ(h->runtime->state.dialog_answer, 0);
  // The token is stored beside the answer, which ties the answer to the dialog it was given for.
  EXPECT_EQ(h->runtime->state.dialog_answer_token, 5u);
}

}  // namespace

}  // namespace translation_test
