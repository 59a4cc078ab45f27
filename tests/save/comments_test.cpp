// Resume comments: written into and read from whole-machine images and RSM
// saves, a missing file starting a header-only save, and every refusal
// leaving the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "save/gd.h"
#include "save/json_resume.h"
#include "save/resume_image.h"
#include "save/rsm.h"
#include "save/store.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace comments_test {

using namespace testing_support;
using namespace save;

namespace {

// Wraps the bytes of `s` as a VM string, so the tests can write keys, file names and comment lines
// as plain literals.
core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// A machine that has already run a `main` holding just RETURN, with its own temporary save folder.
// The tests call `store` directly and pass it `*vm`, so no script is needed to reach the save
// code. Members are destroyed in reverse order, so the machine goes before the host it ran with,
// and the folder goes last.
struct Fixture {
  TempDir dir;
  RecordingHost host;
  std::unique_ptr<vm::Vm> vm;
  FileSaveStore store;

  // `rsm` picks the format that a missing file is started in: RSM when true, JSON when false.
  // `delegate` adds a delegate type to the program, which makes a new RSM save start at version 9
  // instead of 7.
  explicit Fixture(bool rsm = true, bool delegate = false) {
    AinBuilder b(11);
    b.global("n", type(script::AinDataType::Int));
    if (delegate) b.delegate("D", type(script::AinDataType::Void));
    b.function("main").emit("RETURN").end();
    b.set_main("main");
    auto run = run_main(b, host, {}, {.save_folder = dir.path().string(), .rsm_saves = rsm});
    EXPECT_TRUE(run.result.has_value()) << error_text(run.result);
    vm = std::move(run.vm);
  }
  // Builds the array page that write_comments takes. The page holds heap indices, not text, so
  // each line is first allocated in this fixture's heap and the page is valid only with this
  // fixture's `vm`. The page is handed over by unique_ptr, so every write needs a fresh one.
  std::unique_ptr<vm::Page> lines(std::vector<std::string_view> texts) {
    auto page = std::make_unique<vm::Page>(vm::page::make_array(16, -1, 1, 0, 12));
    for (auto t : texts) page->values.push_back(vm::heap::alloc_string(vm->heap, vs(t)));
    return page;
  }
  // Reads the lines back under the key "key" and turns the returned heap indices into strings. A
  // refused or missing file is not an error here: it gives flag 0, so callers expecting that pass
  // `want_flag` 0. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  std::vector<std::string> read(std::string_view file, int32_t want_flag = 1) {
    auto r = store.read_comments(*vm, vs("key"), vs(file));
    EXPECT_TRUE(r.has_value()) << r.error().message_text();
    EXPECT_EQ(r->flag, want_flag) << file;
    std::vector<std::string> out;
    // The page may be null, which reads as no lines. An empty list therefore does not tell a save
    // without comments from a refused one; the flag checked above does.
    if (r->page)
      for (int32_t s : r->page->values) out.push_back(string_at(*vm, s));
    return out;
  }
  std::vector<uint8_t> bytes(std::string_view file) { return read_file(dir.path() / file); }
};

// Makes the bytes of a small RSM save in its container, with just a version, a key and one
// function name. Tests vary the version and key to get files that are accepted or refused.
std::vector<uint8_t> rsm_file(int32_t version, std::string_view key) {
  RsmResumeSave s;
  s.version = version;
  s.key = vs(key);
  s.function_names = {vs("main")};
  return GdBlob{write_rsm_resume_save(s).value(), 1, true}.encode().value();
}

// The steps share one folder and build on each other: the image saved first is given lines,
// loaded, then decoded and altered for the zero-byte case.
TEST(ResumeCommentsTest, ImagesAndRsmSavesKeepTheirLines) {
  Fixture f;
  ASSERT_EQ(f.store.save_modern_image(*f.vm, 0, vs("key"), vs("image.sav")).value(), 1);
  // A fresh image without comments still reads with flag 1, unlike a file that cannot be read.
  EXPECT_EQ(f.read("image.sav"), std::vector<std::string>{});
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("image.sav"), f.lines({"day 3", "castle"})).value(), 1);
  EXPECT_EQ(f.read("image.sav"), (std::vector<std::string>{"day 3", "castle"}));
  // The image still loads.
  EXPECT_TRUE(f.store.load_modern_image(*f.vm, vs("key"), vs("image.sav")).has_value());

  // A line holding a zero byte reads up to it.
  auto image = decode_image(f.bytes("image.sav")).value();
  // An image keeps its comments as raw bytes, so the zero can be planted directly: of a, b, 0, c
  // only "ab" comes back.
  image.comments = {{'a', 'b', 0, 'c'}};
  f.dir.write("zero.sav", encode_image(image).value());
  EXPECT_EQ(f.read("zero.sav"), std::vector<std::string>{"ab"});

  // A missing file becomes a header-only RSM save of version 7.
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("new.sav"), f.lines({"fresh"})).value(), 1);
  auto rsm = read_rsm_resume_file(f.bytes("new.sav"), false).value();
  EXPECT_TRUE(rsm.header_only);
  EXPECT_EQ(rsm.version, 7);
  EXPECT_EQ(f.read("new.sav"), std::vector<std::string>{"fresh"});

  // An image that numbers its heap slots starts version 9.
  Fixture numbered(true, true);
  ASSERT_EQ(numbered.store.write_comments(*numbered.vm, vs("key"), vs("new.sav"), numbered.lines({"n"})).value(), 1);
  EXPECT_EQ(read_rsm_resume_file(numbered.bytes("new.sav"), false).value().version, 9);

  // A version-6 save, which has no room for lines, becomes version 7 with
  // everything else as it was.
  RsmResumeSave six;
  // The save is filled with an instruction position, stack, frames and a heap string, so that
  // anything lost while raising the version shows up in the comparison below.
  six.version = 6;
  six.key = vs("key");
  six.ip = {vs("main"), 20, 8, 77};
  six.stack = {1, 2, 3};
  six.call_frames = {{4, -1, -1}, {0, 1, -1}};
  six.return_records = {{}};
  six.heap.resize(2);
  six.heap[1].kind = RsmItemKind::String;
  six.heap[1].ref_count = 1;
  six.heap[1].bytes = {'h', 'i', 0};
  six.function_names = {vs("main")};
  f.dir.write("six.sav", GdBlob{write_rsm_resume_save(six).value(), 1, true}.encode().value());
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("six.sav"), f.lines({"day 6"})).value(), 1);
  RsmResumeSave raised = read_rsm_resume_file(f.bytes("six.sav"), false).value();
  EXPECT_EQ(raised.version, 7);
  EXPECT_EQ(raised.comments, std::vector{vs("day 6")});
  // Undo the two changes that are expected, the version and the lines, so one comparison of the
  // whole struct proves that nothing else moved.
  raised.version = 6;
  raised.comments.clear();
  EXPECT_EQ(raised, six);
  EXPECT_EQ(f.read("six.sav"), std::vector<std::string>{"day 6"});

  // A whole version-9 save keeps its state and gains the lines.
  f.dir.write("nine.sav", rsm_file(9, "key"));
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("nine.sav"), f.lines({"x"})).value(), 1);
  auto nine = read_rsm_resume_file(f.bytes("nine.sav"), false).value();
  EXPECT_EQ(nine.function_names, std::vector{vs("main")});
  EXPECT_EQ(f.read("nine.sav"), std::vector<std::string>{"x"});
}

// A JSON save is read whole to take its new lines, within the save budget
// its load is held to: past it the call answers 0, says why once and leaves
// the file as it was.
TEST(ResumeCommentsTest, AJsonSaveIsRewrittenWithinTheSaveBudget) {
  Fixture f(false);
  std::string text = R"({"ip": 4, "key": "key", "stack": [)";
  // The finished text is 22,924 bytes, well below the first budget of 64 MiB and well above the
  // second of 4 KiB.
  for (int i = 0; i < 4000; ++i) text += (i ? ", " : "") + std::to_string(i);
  text += "]}";
  for (const std::size_t budget : {std::size_t{64} << 20, std::size_t{4} << 10}) {
    // Written again on each pass, because the first pass succeeds and changes the file.
    f.dir.write("save.json", text);
    f.vm->save_budget = budget;
    LogCapture log;
    const int32_t answer = f.store.write_comments(*f.vm, vs("key"), vs("save.json"), f.lines({"a"})).value();
    if (budget > text.size()) {
      EXPECT_EQ(answer, 1);
      EXPECT_TRUE(log.lines().empty());
      EXPECT_EQ(read_json_resume_save(f.bytes("save.json")).value().stack->size(), 4000u);
      continue;
    }
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    // Only the start of the message is compared, which leaves the wording of the reason free to
    // change.
    EXPECT_TRUE(log.lines()[0].starts_with("system.ResumeWriteComment: 'save.json' refused: ")) << log.lines()[0];
    const auto kept = f.bytes("save.json");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), text);
  }
}

TEST(ResumeCommentsTest, JsonSavesKeepTheirLines) {
  Fixture f(false);
  // A missing file becomes a JSON save holding the key and the lines.
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("new.json"), f.lines({"day \t3"})).value(), 1);
  // The exact bytes are pinned: two-space indents, the key before the comments, the tab escaped
  // and no newline at the end.
  const auto text = f.bytes("new.json");
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "{\n  \"key\": \"key\",\n  \"comments\": [\n    \"day \\t3\"\n  ]\n}");
  EXPECT_EQ(f.read("new.json"), std::vector<std::string>{"day \t3"});
  // A save's other members are kept.
  f.dir.write("save.json", std::string_view(R"({"ip": 4, "key": "key", "stack": [1, 2]})"));
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("save.json"), f.lines({"a", "b"})).value(), 1);
  auto save = read_json_resume_save(f.bytes("save.json")).value();
  EXPECT_EQ(save.ip, 4);
  EXPECT_EQ(save.stack, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(f.read("save.json"), (std::vector<std::string>{"a", "b"}));
  // A whole-machine image is rewritten in this format too.
  ASSERT_EQ(f.store.save_modern_image(*f.vm, 0, vs("key"), vs("image.sav")).value(), 1);
  // The existing file's own format decides here, not the fixture's setting: with JSON saves
  // chosen, the image must still decode as an image afterwards.
  ASSERT_EQ(f.store.write_comments(*f.vm, vs("key"), vs("image.sav"), f.lines({"i"})).value(), 1);
  EXPECT_EQ(decode_image(f.bytes("image.sav")).value().comments, std::vector<std::vector<uint8_t>>{{'i'}});
  EXPECT_EQ(f.read("image.sav"), std::vector<std::string>{"i"});
  // The rsm format reads the lines too, but never rewrites a JSON save.
  Fixture r;
  r.dir.write("save.json", f.bytes("save.json"));
  EXPECT_EQ(r.read("save.json"), (std::vector<std::string>{"a", "b"}));
  // Refused with the answer 0 rather than an error, although the key matches and reading the same
  // file works.
  EXPECT_EQ(r.store.write_comments(*r.vm, vs("key"), vs("save.json"), r.lines({"c"})).value(), 0);

  struct Case {
    const char* what;
    std::string file;
    std::string error;  // empty: result 0
  };
  // The RSM bytes are copied with an explicit length because they may hold zeros. Pointer and
  // length come from two separate calls, so `rsm_file` must give the same size each time for the
  // same arguments.
  const Case cases[] = {
      {"a JSON save of another key", R"({"key":"other"})", "VM error: Key doesn't match"},
      {"an RSM save", std::string(reinterpret_cast<const char*>(rsm_file(9, "key").data()), rsm_file(9, "key").size()),
       ""},
      {"text that is no save", "{\"key\":", ""},
  };
  for (const Case& c : cases) {
    f.dir.write("bad.json", c.file);
    auto w = f.store.write_comments(*f.vm, vs("key"), vs("bad.json"), f.lines({"line"}));
    if (c.error.empty()) {
      ASSERT_TRUE(w.has_value()) << c.what;
      EXPECT_EQ(*w, 0) << c.what;
    } else {
      ASSERT_FALSE(w.has_value()) << c.what;
      EXPECT_EQ(w.error().message_text(), c.error) << c.what;
    }
    // Checked after both kinds of refusal, the VM error and the answer 0.
    const auto after = f.bytes("bad.json");
    EXPECT_EQ(std::string(after.begin(), after.end()), c.file) << c.what;
  }
}

TEST(ResumeCommentsTest, RefusalsLeaveTheFileAlone) {
  Fixture f;
  ASSERT_EQ(f.store.save_modern_image(*f.vm, 0, vs("key"), vs("image.sav")).value(), 1);
  f.dir.write("four.sav", rsm_file(4, "key"));
  f.dir.write("other_key.sav", rsm_file(9, "other"));
  auto damaged = rsm_file(9, "key");
  // Cutting off the last two bytes leaves the container incomplete.
  damaged.resize(damaged.size() - 2);
  f.dir.write("damaged.sav", damaged);
  f.dir.write("plain.txt", std::string_view("{\"key\":\"key\"}"));
  f.dir.write("bad_image.sav", std::string_view("VXRJ{}"));
  struct Case {
    const char* what;
    const char* key;
    const char* file;
    std::string error;  // empty: result 0
  };
  // The key is tested from both sides: a wrong key from the caller against a good image, and the
  // right key against a save made with "other". A mismatch is a VM error, while a file that cannot
  // take lines just answers 0.
  const Case cases[] = {
      {"an image of another key", "wrong", "image.sav", "VM error: Key doesn't match"},
      {"an RSM save of another key", "key", "other_key.sav", "VM error: Key doesn't match"},
      {"an RSM save of version 4", "key", "four.sav", ""},
      {"a damaged container", "key", "damaged.sav", ""},
      {"a file of another kind", "key", "plain.txt", ""},
      {"an image whose stream does not inflate", "key", "bad_image.sav", ""},
  };
  for (const Case& c : cases) {
    const auto before = f.bytes(c.file);
    auto r = f.store.write_comments(*f.vm, vs(c.key), vs(c.file), f.lines({"line"}));
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.what;
      EXPECT_EQ(*r, 0) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message_text(), c.error) << c.what;
    }
    EXPECT_EQ(f.bytes(c.file), before) << c.what;
  }
  // Reading the damaged files, or one that does not exist, gives flag 0 and no lines instead of an
  // error.
  EXPECT_EQ(f.read("damaged.sav", 0), std::vector<std::string>{});
  EXPECT_EQ(f.read("bad_image.sav", 0), std::vector<std::string>{});
  EXPECT_EQ(f.read("missing.sav", 0), std::vector<std::string>{});
  // A line that is no string stops the call before any file is made.
  auto bad = f.lines({"ok"});
  // Index 0 is not a string. It follows a good line, so the call must check the whole list before
  // it touches the disk.
  bad->values.push_back(0);
  auto r = f.store.write_comments(*f.vm, vs("key"), vs("never.sav"), std::move(bad));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message_text(), "invalid string index: 0");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "never.sav"));
}

// A name that leads out of the save folder reads and writes nothing, and each
// call says why once.
TEST(ResumeCommentsTest, ANameOutsideTheSaveFolderIsRefusedAndTold) {
  Fixture f;
  ASSERT_EQ(f.store.save_modern_image(*f.vm, 0, vs("key"), vs("image.sav")).value(), 1);
  // Starts with the quote that closes the file name in each message.
  const std::string tail = "' refused: its path leads outside the save folder";
  LogCapture log;
  auto w = f.store.write_comments(*f.vm, vs("key"), vs("../escape.sav"), f.lines({"line"}));
  ASSERT_TRUE(w.has_value()) << w.error().message_text();
  EXPECT_EQ(*w, 0);
  // `take` hands over the lines and empties the log, so each comparison covers just the call
  // before it.
  EXPECT_EQ(log.take(), std::vector<std::string>{"system.ResumeWriteComment: '../escape.sav" + tail});
  EXPECT_EQ(f.read("../image.sav", 0), std::vector<std::string>{});
  EXPECT_EQ(log.take(), std::vector<std::string>{"system.ResumeReadComment: '../image.sav" + tail});
  // The destination comes first and the source second. The two copies put the outside name in each
  // place in turn, and the message names whichever one was refused.
  EXPECT_EQ(f.store.copy_save_file(f.vm->options, vs("../copy.sav"), vs("image.sav")), 0);
  EXPECT_EQ(log.take(), std::vector<std::string>{"system.CopySaveFile: '../copy.sav" + tail});
  EXPECT_EQ(f.store.copy_save_file(f.vm->options, vs("copy.sav"), vs("../image.sav")), 0);
  EXPECT_EQ(log.take(), std::vector<std::string>{"system.CopySaveFile: '../image.sav" + tail});
  EXPECT_EQ(f.store.delete_save_file(f.vm->options, vs("../image.sav")), 0);
  EXPECT_EQ(log.take(), std::vector<std::string>{"system.DeleteSaveFile: '../image.sav" + tail});
  EXPECT_FALSE(std::filesystem::exists(f.dir.path().parent_path() / "escape.sav"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path().parent_path() / "copy.sav"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "copy.sav"));
  // Deleting '../image.sav' must not fall back to the file of the same name inside the folder.
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "image.sav"));
}

// The same refusals reached as a game reaches them: system calls 26 and 28
// with the names the script pushes.
TEST(ResumeCommentsTest, AScriptsCopyOrDeletionOutsideTheSaveFolderIsTold) {
  TempDir dir;
  RecordingHost host;
  AinBuilder b(11);
  const int32_t escape = b.string("../escape.sav"), copy = b.string("copy.sav");
  // Call 26 deletes and call 28 copies, taking the destination pushed first and then the source.
  // Each leaves an answer on the stack, which POP drops before the next step.
  b.function("main")
      .emit("S_PUSH", escape)
      .emit("CALLSYS", 26)
      .emit("POP")
      .emit("S_PUSH", copy)
      .emit("S_PUSH", escape)
      .emit("CALLSYS", 28)
      .emit("POP")
      .emit("RETURN")
      .end();
  b.set_main("main");
  vm::VmOptions options;
  // The save folder is a subfolder of the temporary one, so '../escape.sav' still points inside
  // the temporary folder.
  options.save_folder = (dir.path() / "saves").string();
  options.save_store = std::make_shared<FileSaveStore>();
  LogCapture log;
  auto run = run_main(b, host, {}, options);
  ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
  const std::string tail = "' refused: its path leads outside the save folder";
  // The messages come in the order of the script's calls, and the copy names its source, since
  // "copy.sav" itself is a valid destination.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"system.DeleteSaveFile: '../escape.sav" + tail,
                                                   "system.CopySaveFile: '../escape.sav" + tail}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "saves" / "copy.sav"));
}

}  // namespace

}  // namespace comments_test
