// Tests for game_boot over temporary game folders: what is and is not a game,
// ini and script image lookup, encoding and screen-size precedence, archives,
// declared libraries, the probe report and the game summary JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/boot.h"
#include "engine/inspect.h"
#include "testing/assembler.h"
#include "testing/pe_writer.h"
#include "testing/temp_dir.h"

namespace boot_test {

namespace {

namespace fs = std::filesystem;
using script::AinDataType;
using testing_support::AinBuilder;
using testing_support::TempDir;

// A small script image of the given version; `libraries` adds library
// declarations with one Int function "F" each.
std::vector<uint8_t> image(int32_t version = 11, std::vector<std::string> libraries = {}) {
  // Libraries are declared first, each with its own "F", so the image lists them even though main
  // calls none of them. Main itself only pushes 0 and returns.
  AinBuilder b(version);
  for (const auto& name : libraries) b.library_function(b.library(name), "F", testing_support::type(AinDataType::Int));
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  auto bytes = b.build();
  // A failed build is recorded as a test failure and the helper still hands back an empty image,
  // so the caller runs on. The streamed error() is evaluated only when the check fails, which
  // matters because there is no error to read on success.
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes.value_or(std::vector<uint8_t>{});
}

// Boots a folder that is expected to start. An encoding code of 255 means no override, so the ini
// or the default decides. A failed boot is reported here with its text, and the default GameInfo
// returned lets the caller's remaining checks run instead of crashing.
engine::GameInfo boot_ok(const fs::path& dir, uint8_t enc = 255, bool probe = false) {
  auto r = engine::game_boot(dir, enc, probe);
  if (!r) ADD_FAILURE() << r.error().text();
  return r.value_or(engine::GameInfo{});
}

// Folds the outcomes into one string so that a test can compare with a single check: a bracketed
// marker for "not a game" or for an unexpected success, and otherwise the error's own text.
std::string boot_error(const fs::path& dir) {
  auto r = engine::game_boot(dir, 255, false);
  if (!r && r.error().kind() == engine::BootErrorKind::NotAGame) return "<not a game>";
  return r ? "<game>" : r.error().text();
}

TEST(GameBoot, FoldersThatAreNotGamesOrCannotStart) {
  TempDir dir;
  dir.write("noini/game.ain", image());
  // With no CodeName and no image in the folder this is not a game at all. The "missing" folder
  // below also lacks an image, but its ini names one, so it counts as a game whose code file is
  // gone.
  dir.write("noain/Vexlon0.ini", "GameName = \"x\"\n");
  // Without a CodeName a single image would be picked up by itself. Two leave no clear choice, so
  // the boot fails, and the message shows "(CodeName missing)" where a file name would stand.
  dir.write("twoains/Vexlon0.ini", "GameName = \"x\"\n");
  dir.write("twoains/a.ain", image());
  dir.write("twoains/b.ain", image());
  dir.write("missing/Vexlon0.ini", "CodeName = \"gone.ain\"\n");
  // A key with no value makes the ini itself unreadable, which is a different error from an ini
  // that has no CodeName.
  dir.write("badini/Vexlon0.ini", "CodeName = \n");
  dir.write("badain/Vexlon0.ini", "CodeName = \"game.ain\"\n");
  dir.write("badain/game.ain", "not an image at all");
  dir.write("afile", "x");
  // An engine ini that is a link leading out of the game folder.
  dir.write("elsewhere/Vexlon0.ini", "CodeName = \"game.ain\"\n");
  // The image is present and the linked ini names it, so the link leading outside is the only
  // reason left to refuse this folder.
  dir.write("linkedini/game.ain", image());
  // A relative link target is resolved from the folder that holds the link, so "../elsewhere" is
  // the sibling folder written above.
  fs::create_symlink("../elsewhere/Vexlon0.ini", dir.path() / "linkedini/Vexlon0.ini");

  EXPECT_EQ(
      boot_error(dir.path() / "linkedini"),
      "The engine ini file '" + (dir.path() / "linkedini/Vexlon0.ini").string() + "' leads outside the game folder");
  EXPECT_EQ(boot_error(dir.path() / "nowhere"), "<not a game>");
  EXPECT_EQ(boot_error(dir.path() / "afile"), "<not a game>");
  EXPECT_EQ(boot_error(dir.path() / "noini"), "<not a game>");
  EXPECT_EQ(boot_error(dir.path() / "noain"), "<not a game>");
  EXPECT_EQ(boot_error(dir.path() / "twoains"),
            "The game code file (CodeName missing) is missing from the game folder.");
  EXPECT_EQ(boot_error(dir.path() / "missing"), "The game code file gone.ain is missing from the game folder.");
  // Only the start is compared, because the rest of the text is the ini reader's own description
  // of the problem.
  EXPECT_TRUE(boot_error(dir.path() / "badini").starts_with("Cannot read Vexlon0.ini: "))
      << boot_error(dir.path() / "badini");
  EXPECT_TRUE(boot_error(dir.path() / "badain").starts_with("Cannot load game.ain: "))
      << boot_error(dir.path() / "badain");
}

TEST(GameBoot, IniAndScriptImageLookup) {
  TempDir dir;
  // Letter case of the ini name; the first ini name wins over the second.
  dir.write("a/vexlon0.INI", "CodeName = \"Data\\Main.AIN\"\nGameName = \"  Title  \"\n");
  // This ini names an image that exists too, so a wrong choice between the two ini files would
  // show up as a different ain_path.
  dir.write("a/TovanaStart.ini", "CodeName = \"other.ain\"\n");
  // The ini says Data\Main.AIN with a single backslash. Finding this file takes both treating the
  // backslash as a folder separator and ignoring letter case.
  dir.write("a/data/main.ain", image(6));
  dir.write("a/other.ain", image(6));
  engine::GameInfo a = boot_ok(dir.path() / "a");
  EXPECT_EQ(a.ini_path.filename(), "vexlon0.INI");
  EXPECT_EQ(a.ain_path, dir.path() / "a/data/main.ain");
  EXPECT_EQ(a.title, "Title");
  EXPECT_TRUE(a.title_from_metadata);
  EXPECT_EQ(a.code_name, "Data\\Main.AIN");
  // The display name is spelled as the file is on disk, while code_name above keeps the ini's
  // spelling.
  EXPECT_EQ(a.ain_display_name, "main.ain");
  EXPECT_EQ(a.ain_version, 6);
  // No archive was written to this folder, hence the warning. The next two folders each get an
  // empty archive file so that their warning lists hold only the code name message.
  EXPECT_EQ(a.warnings, std::vector<std::string>{"No .afa/.ald archives were found next to the game code."});

  // A CodeName that leaves the folder, through ".." or a link, is not taken;
  // the single image of the folder is, with a warning.
  dir.write("outside.ain", image());
  dir.write("b/TovanaStart.ini", "CodeName = \"../outside.ain\"\n");
  dir.write("b/only.ain", image());
  dir.write("b/x.afa", "");
  engine::GameInfo b = boot_ok(dir.path() / "b");
  EXPECT_EQ(b.ain_path, dir.path() / "b/only.ain");
  // Without a GameName the title falls back to the image's file name without its ending, and
  // title_from_metadata tells the two sources apart.
  EXPECT_EQ(b.title, "only");
  EXPECT_FALSE(b.title_from_metadata);
  EXPECT_EQ(b.code_name, "../outside.ain");
  EXPECT_EQ(b.warnings, std::vector<std::string>{"The ini code name does not match a file; using only.ain."});

  // The link does not end in .ain, so real.ain stays the only image in the folder and the
  // single-image fallback can apply.
  dir.write("c/Vexlon0.ini", "CodeName = \"link.dat\"\n");
  dir.write("c/real.ain", image());
  dir.write("c/x.ald", "");
  fs::create_symlink(dir.path() / "outside.ain", dir.path() / "c/link.dat");
  engine::GameInfo c = boot_ok(dir.path() / "c");
  EXPECT_EQ(c.ain_path, dir.path() / "c/real.ain");
  EXPECT_EQ(c.warnings, std::vector<std::string>{"The ini code name does not match a file; using real.ain."});
}

// The override code wins over the ini, and the ini wins over the Shift-JIS default. The same cp949
// line gives Cp949 with code 255 but Utf8 with code 4.
TEST(GameBoot, EncodingPrecedence) {
  TempDir dir;
  dir.write("g/game.ain", image());
  dir.write("g/x.afa", "");
  struct Case {
    const char* ini_line;
    uint8_t override_code;
    core::TextEncoding expected;
    std::vector<std::string> warnings;
  };
  // An unknown name falls back to the default with a warning. An empty value overridden by code 1
  // gives no warning.
  const Case cases[] = {
      {"TextEncoding = \"cp949\"", 255, core::TextEncoding::Cp949, {}},
      {"TextEncoding = \"cp949\"", 4, core::TextEncoding::Utf8, {}},
      {"", 255, core::TextEncoding::ShiftJis, {}},
      {"TextEncoding = \"latin1\"",
       255,
       core::TextEncoding::ShiftJis,
       {"Unknown TextEncoding \"latin1\" in Vexlon0.ini."}},
      {"TextEncoding = \"\"", 1, core::TextEncoding::Gbk, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini_line);
    // Only the ini changes between cases; the image and the archive written before the loop serve
    // them all.
    dir.write("g/Vexlon0.ini", std::string("CodeName = \"game.ain\"\n") + c.ini_line + "\n");
    engine::GameInfo info = boot_ok(dir.path() / "g", c.override_code);
    EXPECT_EQ(info.encoding, c.expected);
    EXPECT_EQ(info.warnings, c.warnings);
  }
}

TEST(GameBoot, ScreenSizePrecedence) {
  TempDir dir;
  struct Case {
    const char* ini;
    int32_t version;
    int32_t width, height;
  };
  // Each missing or unusable dimension falls back on its own to 800 or 600; a quoted number, zero
  // and a negative one are unusable. In a version 11 image, an 800 x 600 that the ini did not
  // state in full then becomes 1280 x 720. So "ViewWidth = 800" alone gives 1280 x 720, "ViewWidth
  // = 1024" alone gives 1024 x 600, and both lines with 800 and 600 stay as written.
  const Case cases[] = {
      {"", 11, 1280, 720},
      {"", 10, 800, 600},
      {"ViewWidth = 800\nViewHeight = 600\n", 11, 800, 600},
      {"ViewWidth = 800\n", 11, 1280, 720},
      {"ViewWidth = 1024\n", 11, 1024, 600},
      {"ViewWidth = \"1024\"\nViewHeight = 768\n", 11, 800, 768},
      {"ViewWidth = 0\nViewHeight = -4\n", 6, 800, 600},
      {"ViewWidth = 640\nViewHeight = 480\n", 14, 640, 480},
  };
  for (const Case& c : cases) {
    // The version is part of the trace because the first two cases share an empty ini.
    SCOPED_TRACE(std::string(c.ini) + " v" + std::to_string(c.version));
    dir.write("g/Vexlon0.ini", std::string("CodeName = \"game.ain\"\n") + c.ini);
    dir.write("g/game.ain", image(c.version));
    engine::GameInfo info = boot_ok(dir.path() / "g");
    EXPECT_EQ(info.view_width, c.width);
    EXPECT_EQ(info.view_height, c.height);
  }
}

TEST(GameBoot, ScreenSizeFromTheExecutable) {
  TempDir dir;
  testing_support::PeBuilder pe;
  // The executable's size ranks between the ini and the defaults, and it fills each dimension
  // separately: with only "ViewWidth = 640" in the ini the result is 640 x 768.
  pe.add_getter_class(1024, 768);
  dir.write("g/game.exe", pe.build());
  struct Case {
    const char* ini;
    int32_t width, height;
  };
  const Case cases[] = {
      {"", 1024, 768},
      {"ViewWidth = 640\n", 640, 768},
      {"ViewHeight = 480\n", 1024, 480},
      {"ViewWidth = 800\nViewHeight = 600\n", 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    dir.write("g/Vexlon0.ini", std::string("CodeName = \"game.ain\"\n") + c.ini);
    dir.write("g/game.ain", image(11));
    engine::GameInfo info = boot_ok(dir.path() / "g");
    EXPECT_EQ(info.view_width, c.width);
    EXPECT_EQ(info.view_height, c.height);
  }
}

TEST(GameBoot, ArchivesAndLibraries) {
  TempDir dir;
  dir.write("g/Vexlon0.ini", "CodeName = \"game.ain\"\n");
  dir.write("g/game.ain", image(11, {"CalcTable", "drawdungeon"}));
  // The ending decides in any letter case. The last three names must be left out: a further ending
  // after .afa, a bare "afa" without a dot, and the cut-off ".af".
  for (const char* name : {"data.AFA", "voice.ald", "Z.alk", "a.afa", "m.aar", "d.DLF", "x.afa.bak", "afa", "x.af"})
    dir.write(std::string("g/") + name, "");
  // A folder with an archive's name must not be listed.
  fs::create_directories(dir.path() / "g/y.afa");
  // A link to an archive outside the game folder is not one the game can
  // open; a link to one inside it is.
  dir.write("outside.afa", "");
  fs::create_symlink(dir.path() / "outside.afa", dir.path() / "g/linked_out.afa");
  fs::create_symlink("a.afa", dir.path() / "g/linked_in.afa");
  engine::GameInfo info = boot_ok(dir.path() / "g");
  // The order is by character code, so the capital Z comes first, and "d.DLF" precedes "data.AFA"
  // because a dot sorts before letters. The inner link is listed under its own name beside its
  // target.
  EXPECT_EQ(info.archives, (std::vector<std::string>{"Z.alk", "a.afa", "d.DLF", "data.AFA", "linked_in.afa", "m.aar", "voice.ald"}));
  EXPECT_EQ(info.hll_libraries, (std::vector<std::string>{"CalcTable", "drawdungeon"}));
  EXPECT_TRUE(info.uses_3d);
  EXPECT_TRUE(info.warnings.empty());
}

TEST(GameBoot, ProbeReport) {
  TempDir dir;
  dir.write("g/Vexlon0.ini", "CodeName = \"game.ain\"\n");
  AinBuilder b(11);
  const int32_t missing = b.library("Missing");
  const int32_t missing_fn = b.library_function(missing, "Go", testing_support::type(AinDataType::Void));
  const int32_t calc = b.library("CalcTable");
  // Add is called below but is absent from the expected report, which shows that a function the
  // engine has leaves no line.
  const int32_t add = b.library_function(calc, "Add", testing_support::type(AinDataType::Bool));
  const int32_t nope = b.library_function(calc, "Nope", testing_support::type(AinDataType::Void));
  const int32_t sys = b.library("system");
  // Sleep as the decoder runs it, a system call; a Sleep of another shape is
  // a library call like any other.
  const int32_t sleep = b.library_function(sys, "Sleep", testing_support::type(AinDataType::Void),
                                           {{"ms", testing_support::type(AinDataType::Int)}});
  // Both declarations share the name Sleep, so the single system.Sleep line in the report comes
  // from this one, which returns an Int and takes no argument.
  const int32_t odd_sleep = b.library_function(sys, "Sleep", testing_support::type(AinDataType::Int));
  const int32_t other = b.library_function(sys, "Frobnicate", testing_support::type(AinDataType::Void));
  // A name known without a body whose calls do nothing is still one the
  // engine lacks.
  const int32_t files = b.library("FileOperation");
  const int32_t delete_file = b.library_function(files, "DeleteFile", testing_support::type(AinDataType::Bool));
  auto f = b.function("main").returns(AinDataType::Int);
  // Three identical calls must give one line in the report.
  for (int i = 0; i < 3; ++i) f.emit("CALLHLL", missing, missing_fn, -1);
  // CalcTable has no function 99, and the next statement calls a library 42 that was never
  // declared. Neither has a name to print, so the report shows their numbers as <fn#99> and
  // <lib#42>.
  f.emit("CALLHLL", calc, add, -1).emit("CALLHLL", calc, nope, -1).emit("CALLHLL", calc, 99, -1);
  f.emit("CALLHLL", 42, 0, -1);
  f.emit("PUSH", 1).emit("CALLHLL", sys, sleep, -1).emit("CALLHLL", sys, other, -1).emit("CALLHLL", sys, odd_sleep, -1);
  f.emit("CALLHLL", files, delete_file, -1);
  // Of these three only SF_CREATE is reported. The system call number with its top bit set adds no
  // line and does not stop the probe, unlike the 500 in the next test.
  f.emit("CMP").emit("SF_CREATE").emit("CALLSYS", 0x80000000u);
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  dir.write("g/game.ain", *b.build());

  engine::GameInfo info = boot_ok(dir.path() / "g", 255, true);
  // The list is sorted by character code: "<" comes before letters and capitals come before lower
  // case, which puts the system lines after Missing.
  EXPECT_EQ(info.unsupported, (std::vector<std::string>{
                                  "CALLHLL <lib#42>.<fn#0> (unimplemented library)",
                                  "CALLHLL CalcTable.<fn#99> (unimplemented function)",
                                  "CALLHLL CalcTable.Nope (unimplemented function)",
                                  "CALLHLL FileOperation.DeleteFile (unimplemented function)",
                                  "CALLHLL Missing.Go (unimplemented library)",
                                  "CALLHLL system.Frobnicate (unimplemented function)",
                                  "CALLHLL system.Sleep (unimplemented function)",
                                  "SF_CREATE (unimplemented instruction)",
                              }));
  // Run mode does not probe.
  EXPECT_TRUE(boot_ok(dir.path() / "g").unsupported.empty());
}

TEST(GameBoot, ProbeStopsOnSystemCallNumbersItCannotStepOver) {
  TempDir dir;
  dir.write("g/Vexlon0.ini", "CodeName = \"game.ain\"\n");
  AinBuilder b(11);
  const int32_t lib = b.library("Missing");
  const int32_t fn = b.library_function(lib, "Go", testing_support::type(AinDataType::Void));
  // The call to Missing.Go would normally be reported, as in the test above. The system call 500
  // after it leaves the whole report empty, including what came before, yet the boot itself still
  // succeeds.
  b.function("main")
      .returns(AinDataType::Int)
      .emit("CALLHLL", lib, fn, -1)
      .emit("CALLSYS", 500)
      .emit("PUSH", 0)
      .emit("RETURN");
  b.set_main("main");
  dir.write("g/game.ain", *b.build());
  EXPECT_TRUE(boot_ok(dir.path() / "g", 255, true).unsupported.empty());
}

TEST(GameBoot, SummaryJson) {
  engine::GameInfo info;
  // The quote inside the title checks escaping: it must appear in the JSON as a backslash and a
  // quote.
  info.title = "T\"1";
  info.ini_path = "/g/Vexlon0.ini";
  info.code_name = "c";
  info.ain_path = "/g/game.ain";
  info.ain_display_name = "game.ain";
  info.ain_version = 11;
  info.encoding = core::TextEncoding::Cp949;
  info.view_width = 1280;
  info.view_height = 720;
  info.archives = {"a.afa"};
  info.hll_libraries = {"X"};
  info.unsupported = {"CALLHLL X.F (unimplemented library)"};
  // The paths are cut down to file names and the keys come in alphabetical order. The raw strings
  // need the j delimiter because the text itself contains a parenthesis followed by a quote, which
  // would end a plain raw string early.
  EXPECT_EQ(engine::game_title_json(info),
            R"j({"ain_display_name":"game.ain","ain_name":"game.ain","ain_version":11,"archives":["a.afa"],)j"
            R"j("code_name":"c","encoding":"CP949","hll_libraries":["X"],"ini_name":"Vexlon0.ini","ok":true,)j"
            R"j("title":"T\"1","title_from_metadata":false,"unsupported":["CALLHLL X.F (unimplemented library)"],)j"
            R"j("uses_3d":false,"view_height":720,"view_width":1280,"warnings":[]})j");
}

TEST(GameBoot, SlotFromFileName) {
  // The slot is the run of digits right before the first dot, so "a1.b2.c" gives 1 and not 2.
  // Leading zeros are dropped, six digits are accepted and seven are not, and a name without
  // digits there has no slot.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"sv03.asd", 3},
      {"gsave.asd", std::nullopt},
      {"save1234567.rsm", std::nullopt},
      {"save123456.rsm", 123456},
      {"7", 7},
      {"a1.b2.c", 1},
      {"", std::nullopt},
  };
  for (const auto& [name, slot] : cases) EXPECT_EQ(engine::inspect::slot_from_file_name(name), slot) << name;
}

}  // namespace

}  // namespace boot_test
