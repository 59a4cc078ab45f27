// Inspection without a handle: game folders made by the writers, and the
// thread's error slot it reports to.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "save/gd.h"
#include "save/rsm.h"
#include "tests/plugin/plugin_fixture.h"

namespace inspect_test {

namespace {

TEST(InspectGame, FoldersFilesAndBuffers) {
  testing_support::TempDir dir;
  const std::string game = engine_test::write_game(dir, "Quest", "PUSH 0\nRETURN").string();
  const std::string plain = dir.write("plain.txt", "x").string();
  const std::string empty = (dir.path() / "empty").string();
  std::filesystem::create_directories(empty);
  // Writes only an ini, which names a code file that does not exist. The folder is therefore
  // recognised as a game but cannot start, unlike the empty folder, which is no game at all.
  const std::string missing_code = dir.write("broken/Vexlon0.ini", "CodeName = \"gone.ain\"\n").parent_path().string();

  std::vector<char> out(4096);
  ASSERT_EQ(pdvexlon_inspect_game(game.c_str(), out.data(), out.size()), 1) << pdvexlon_last_error(nullptr);
  const std::string json = out.data();
  const auto doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc["title"], "Quest");
  EXPECT_EQ(doc["ini_name"], "Vexlon0.ini");
  EXPECT_EQ(doc["ain_name"], "game.ain");
  EXPECT_EQ(doc["ain_version"], 11);
  EXPECT_EQ(doc["view_width"], 64);
  EXPECT_EQ(doc["view_height"], 48);
  // The library's default object type sorts its keys and dumps without spaces, so parsing and
  // dumping again gives the same text only if it was compact and sorted already.
  EXPECT_EQ(json, doc.dump()) << "compact, keys in order";
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");

  // One byte short of the text and its NUL: nothing but a NUL; one more: all.
  std::vector<char> exact(json.size() + 1, 'x');
  // The buffer itself is one byte larger than the size passed here. That size has room for the
  // text but not for its closing NUL, so the call answers -2.
  EXPECT_EQ(pdvexlon_inspect_game(game.c_str(), exact.data(), json.size()), -2);
  EXPECT_EQ(exact[0], '\0');
  EXPECT_EQ(pdvexlon_inspect_game(game.c_str(), exact.data(), exact.size()), 1);
  EXPECT_EQ(std::string(exact.data()), json);

  struct Case {
    const char* name;
    const char* folder;
    int32_t result;
    std::string error;
  };
  // A result of 0 means there is no game to report and is no error, so the slot ends up empty. A
  // result of -1 comes with a message.
  const Case cases[] = {
      {"NULL folder", nullptr, 0, ""},
      {"empty text", "", 0, ""},
      {"a regular file", plain.c_str(), 0, ""},
      {"a folder without an engine ini", empty.c_str(), 0, ""},
      {"a game that cannot start", missing_code.c_str(), -1,
       "The game code file gone.ain is missing from the game folder."},
      {"invalid UTF-8", "\xfe/x", -1, "Invalid UTF-8 in C string argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A message planted beforehand shows that the call clears the slot itself; an empty slot would
    // otherwise prove nothing.
    pdvexlon::set_last_error("stale");
    out[0] = 'x';
    EXPECT_EQ(pdvexlon_inspect_game(c.folder, out.data(), out.size()), c.result);
    EXPECT_EQ(std::string(pdvexlon_last_error(nullptr)), c.error);
    if (c.result == 0) {
      EXPECT_EQ(out[0], 'x') << "nothing written";
    }
  }
}

TEST(InspectFile, NothingToReportAndBadArguments) {
  char out[64] = "x";
  pdvexlon::set_last_error("stale");
  // A null pointer with a length of 4 is answered with 0 and never read.
  EXPECT_EQ(pdvexlon_inspect_file(nullptr, 4, "save.dat", out, sizeof out), 0);
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(pdvexlon_inspect_file(bytes, sizeof bytes, "\xff", out, sizeof out), 0);
  EXPECT_EQ(pdvexlon_inspect_file(nullptr, 0, nullptr, out, sizeof out), 0);
  // The buffer still holds its first text after all three calls, so an answer of 0 leaves it
  // alone.
  EXPECT_STREQ(out, "x");
}

TEST(InspectFile, SaveFilesThroughTheCLayer) {
  save::RsmResumeSave rsm;
  rsm.key = core::VexlonString::from_raw("key");
  rsm.comments = {core::VexlonString::from_raw("Before the gate")};
  save::GdBlob blob;
  // The save is built in two layers, the resume record first and then the blob that wraps it, so
  // the inspection has to undo both.
  blob.unpacked = *save::write_rsm_resume_save(rsm);
  const std::vector<uint8_t> resume = *blob.encode();
  const std::string want =
      R"({"comments":["Before the gate"],"format":"rsave","key":"key","role":"slot","slot":3,)"
      R"("thumbnail_height":null,"thumbnail_png_base64":null,"thumbnail_width":null,"valid":true})";

  // Exactly the text and its NUL. The filler makes it visible which bytes a call has written.
  std::vector<char> out(want.size() + 1, 'x');
  pdvexlon::set_last_error("stale");
  // The slot number 3 comes from the name `sv03.asd`; the folder in front of it does not matter.
  ASSERT_EQ(pdvexlon_inspect_file(resume.data(), resume.size(), "saves/sv03.asd", out.data(), out.size()), 1);
  EXPECT_EQ(std::string(out.data()), want);
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
  // One byte short of the text and its NUL: a NUL alone; no buffer at all: -2.
  std::fill(out.begin(), out.end(), 'x');
  EXPECT_EQ(pdvexlon_inspect_file(resume.data(), resume.size(), "sv03.asd", out.data(), want.size()), -2);
  EXPECT_EQ(out[0], '\0');
  // The second byte is untouched, so no part of the text was written before the call gave up.
  EXPECT_EQ(out[1], 'x');
  EXPECT_EQ(pdvexlon_inspect_file(resume.data(), resume.size(), "sv03.asd", nullptr, 0), -2);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* file;
    int32_t result;
    const char* format;  // when the result is 1
    // A JSON value rather than a number, so that a missing slot can be compared as null.
    nlohmann::json slot;
  };
  // The literal `"\xff" "03.asd"` is split because a hex escape takes in every hex digit after it
  // and would swallow the `03`. The temporary file is refused for its name alone, as its bytes are
  // a good save, while the message table is recognised from one byte and its name.
  const Case cases[] = {
      {"no name: no slot", resume, nullptr, 1, "rsave", nullptr},
      {"a name that is not UTF-8 counts as no name", resume, "\xff" "03.asd", 1, "rsave", nullptr},
      {"a temporary file", resume, "sv03.asd.tmp", 0, nullptr, nullptr},
      {"a damaged save", std::vector<uint8_t>(resume.begin(), resume.end() - 3), "sv03.asd", 0, nullptr, nullptr},
      {"the message table", {1}, "MsgSkip.asd", 1, "msgskip", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each case, so the check that nothing was written cannot be misled by an
    // earlier result.
    std::vector<char> buffer(1024, 'x');
    EXPECT_EQ(pdvexlon_inspect_file(c.bytes.data(), c.bytes.size(), c.file, buffer.data(), buffer.size()), c.result);
    if (c.result == 1) {
      const auto doc = nlohmann::json::parse(buffer.data());
      EXPECT_EQ(doc["format"], c.format);
      EXPECT_EQ(doc["slot"], c.slot);
    } else {
      EXPECT_EQ(buffer[0], 'x') << "nothing written";
    }
  }
}

}  // namespace

}  // namespace inspect_test
