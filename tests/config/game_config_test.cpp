// Settling a game run's configuration: which source wins for each setting,
// every warning text and every error, over temporary game folders.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "config/game_config.h"
#include "config/ini.h"
#include "config/start_options.h"
#include "testing/pe_writer.h"
#include "testing/temp_dir.h"

namespace game_config_test {

using config::CommandLineOptions;
using config::GameConfig;
namespace fs = std::filesystem;

namespace {

// Writes the files (path below the folder -> contents) and runs the step with
// the start folder below the folder and the home folder "home" (or the empty
// home text).
std::expected<GameConfig, config::BootError> run_in(const testing_support::TempDir& dir,
                                                  const std::map<std::string, std::string>& files,
                                                  CommandLineOptions options, const std::string& start = "",
                                                  bool with_home = true) {
  // Files already in the folder stay there, so several calls on one folder build on each other's
  // contents.
  for (const auto& [path, contents] : files) dir.write(path, contents);
  // Created even when the home text is empty, so that the folder's existence does not differ
  // between the two cases.
  fs::create_directories(dir.path() / "home");
  // An empty start means the test folder itself. Relative arguments are resolved against this
  // start folder, so the tests do not depend on the process's working directory.
  return config::game_from_args(options, dir.path() / start, with_home ? (dir.path() / "home").string() : "");
}

// Calls to run within one test share the fixture's folder, which suits tests that change one file
// at a time. Tests whose rows must not see each other's files create a TempDir per row and call
// run_in directly.
class GameFromArgs : public ::testing::Test {
 protected:
  std::expected<GameConfig, config::BootError> run(const std::map<std::string, std::string>& files,
                                                 CommandLineOptions options, const std::string& start = "",
                                                 bool with_home = true) {
    return run_in(dir, files, std::move(options), start, with_home);
  }
  // Fills in the positional arguments alone; the options keep their defaults until a test sets
  // them.
  static CommandLineOptions args(std::vector<std::string> a) {
    CommandLineOptions o;
    o.args = std::move(a);
    return o;
  }
  fs::path at(const std::string& relative) const { return dir.path() / relative; }

  testing_support::TempDir dir;
};

// A small game that starts without warnings: an engine ini and the script image it names. The
// image holds plain text, which is enough because this step finds the file and does not load it.
const std::map<std::string, std::string> kGame = {
    {"game/Vexlon0.ini", "CodeName = \"game.ain\"\nGameName = \"Title\"\nViewWidth = 1024\nViewHeight = 768\n"},
    {"game/game.ain", "image"},
};

// Errors come in two kinds. Usage errors concern arguments that lead to no readable game, an ini
// with a syntax error included, and they are shown together with the usage text. Errors found
// after the ini was read, such as a value of the wrong kind, are not.
TEST_F(GameFromArgs, UsageAndPlainErrors) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> argv;
    bool usage;
    std::string message;  // "{dir}" stands for the test folder
  };
  // With a code name that names nothing, a.ain and b.AIN both count as images because letter case
  // is ignored, and with two of them no fallback is chosen. In the row with an empty later code
  // name the last line wins even though it is empty, so the earlier a.ain is lost.
  const std::vector<Case> cases = {
      {"no game here or above", {{"x/readme.txt", ""}}, {}, true, "Failed to find game in current or parent directory"},
      {"folder without ini", {{"empty/readme.txt", ""}}, {"empty"}, true, "Failed to find game in 'empty'"},
      {"argument without a dot", {{"noext", ""}}, {"noext"}, true, "Can't initialize game with argument 'noext'"},
      {"other extension", kGame, {"game/game.txt"}, true, "Can't initialize game with argument 'game/game.txt'"},
      {"missing ini file", kGame, {"game/missing.ini"}, true, "Failed to read .ini file 'game/missing.ini'"},
      {"ini that is a folder", {{"dir.ini/x", ""}}, {"dir.ini"}, true, "Failed to find game in 'dir.ini'"},
      {"ini syntax error",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\"\nViewWidth = \n"}},
       {"g"},
       true,
       "Failed to read .ini file '{dir}/g/Vexlon0.ini': INI parse error at line 2: Unexpected EOF"},
      {"ini without code name",
       {{"g/Vexlon0.ini", "GameName = \"x\""}},
       {"g"},
       false,
       "No AIN filename specified in {dir}/g/Vexlon0.ini"},
      {"empty later code name clears the earlier",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\"\nCodeName = \"\""}},
       {"g"},
       false,
       "No AIN filename specified in {dir}/g/Vexlon0.ini"},
      {"code name of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = 5"}},
       {"g"},
       false,
       "ini value for 'CodeName' is not a string"},
      {"screen width of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\"\nViewWidth = \"800\""}},
       {"g"},
       false,
       "ini value for 'ViewWidth' is not an integer"},
      {"joypad of the wrong kind",
       {{"g/Vexlon0.ini", "UseJoypad = \"yes\"\nCodeName = \"a.ain\""}},
       {"g"},
       false,
       "ini value for 'UseJoypad' is not a boolean"},
      {"sound groups of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\"\nVolumeValancer = 3"}},
       {"g"},
       false,
       "ini value for 'VolumeValancer' is not a list"},
      {"code name names nothing and two images",
       {{"g/Vexlon0.ini", "CodeName = \"missing.ain\""}, {"g/a.ain", ""}, {"g/b.AIN", ""}},
       {"g"},
       false,
       "AIN file not found: missing.ain"},
      {"code name leaving the game folder",
       {{"g/Vexlon0.ini", "CodeName = \"../outside.ain\""}, {"outside.ain", ""}},
       {"g"},
       false,
       "AIN file not found: ../outside.ain"},
      {"absolute code name",
       {{"g/Vexlon0.ini", "CodeName = \"{dir}/outside.ain\""}, {"outside.ain", ""}},
       {"g"},
       false,
       "AIN file not found: {dir}/outside.ain"},
      {"option file value of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\""}, {"g/a.ain", ""}, {"g/.vexlonrc", "encoding = 3"}},
       {"g"},
       false,
       "ini value for 'encoding' is not a string"},
      {"option file scale of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\""}, {"g/a.ain", ""}, {"g/.vexlonrc", "font-x-scale = true"}},
       {"g"},
       false,
       "ini value for 'font-x-scale' is not a string"},
      {"option file delay of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\""}, {"g/a.ain", ""}, {"home/.vexlonrc", "msgskip-delay = \"5\""}},
       {"g"},
       false,
       "ini value for 'msgskip-delay' is not an integer"},
      {"option file switch of the wrong kind",
       {{"g/Vexlon0.ini", "CodeName = \"a.ain\""}, {"g/a.ain", ""}, {"g/.vexlonrc", "font-proportional = \"yes\""}},
       {"g"},
       false,
       "ini value for 'font-proportional' is not a boolean"},
  };
  for (const Case& c : cases) {
    // Hides the fixture's member of the same name, so each row works in a folder of its own.
    testing_support::TempDir dir;
    // The folder's path is known only at run time, so the rows write {dir} and have it filled in
    // here. The loop replaces every occurrence; 5 is the length of that mark.
    auto replace_dir = [&](std::string s) {
      for (auto at = s.find("{dir}"); at != std::string::npos; at = s.find("{dir}"))
        s.replace(at, 5, dir.path().string());
      return s;
    };
    std::map<std::string, std::string> files;
    // The contents need the replacement too: the row with an absolute code name writes the
    // folder's path into its ini.
    for (const auto& [path, contents] : c.files) files[path] = replace_dir(contents);
    // Without an argument the search begins in the start folder and goes on to its parent.
    // Starting in x keeps both inside the test folder.
    std::string start = c.argv.empty() ? "x" : "";
    auto got = run_in(dir, files, args(c.argv), start);
    // Stops the test when a configuration came back, since error() must not be called on a result
    // that holds a value.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().is_usage(), c.usage) << c.name;
    EXPECT_EQ(got.error().text(), replace_dir(c.message)) << c.name;
    if (c.usage) {
      // The displayed form is the usage text, an empty line and then the message after "Error: ".
      EXPECT_EQ(got.error().display(), config::usage_text() + "\n\nError: " + got.error().text());
    }
  }
}

// Covers the ways to name a game: a folder, an ini, an image or nothing at all. Each row must
// start without a warning, so a match found through a fallback would fail.
TEST_F(GameFromArgs, FindsTheGame) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> argv;
    std::string start;
    std::string image;     // below the test folder
    std::string game_dir;  // below the test folder
  };
  // In the sub-folder row the game is found one level up, so the game folder is reported as
  // game/sub/.. and not as game. A folder called d.ain is treated as a folder, whatever its ending
  // suggests.
  const std::vector<Case> cases = {
      {"folder argument", kGame, {"game"}, "", "game/game.ain", "game"},
      {"no argument in the game folder", kGame, {}, "game", "game/game.ain", "game"},
      {"no argument in a sub-folder",
       {{"game/Vexlon0.ini", "CodeName = \"game.ain\""}, {"game/game.ain", ""}, {"game/sub/x", ""}},
       {},
       "game/sub",
       "game/game.ain",
       "game/sub/.."},
      {"ini argument in another case", kGame, {"game/VEXLON0.INI"}, "", "game/game.ain", "game"},
      {"second ini name", {{"g/TovanaStart.ini", "CodeName = \"a.ain\""}, {"g/a.ain", ""}}, {"g"}, "", "g/a.ain", "g"},
      {"folder named like an image",
       {{"d.ain/Vexlon0.ini", "CodeName = \"a.ain\""}, {"d.ain/a.ain", ""}},
       {"d.ain"},
       "",
       "d.ain/a.ain",
       "d.ain"},
      {"code name in another case",
       {{"g/Vexlon0.ini", "CodeName = \"GAME.AIN\""}, {"g/game.ain", ""}},
       {"g"},
       "",
       "g/game.ain",
       "g"},
      {"code name in a sub-folder with backslashes",
       {{"g/Vexlon0.ini", "CodeName = \"data\\main.ain\""}, {"g/Data/main.ain", ""}},
       {"g"},
       "",
       "g/Data/main.ain",
       "g"},
      {"image argument in another case", kGame, {"game/GAME.Ain"}, "", "game/game.ain", "game"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir d;
    auto got = run_in(d, c.files, args(c.argv), c.start);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    // Both sides are made canonical, which resolves ".." and links, so the comparison is between
    // files and not between spellings of their paths.
    EXPECT_EQ(fs::canonical(got->script_image), fs::canonical(d.path() / c.image)) << c.name;
    EXPECT_EQ(fs::canonical(got->start.game_dir), fs::canonical(d.path() / c.game_dir)) << c.name;
    // front() would be invalid on an empty list, but it runs only when the check fails, and then
    // the list has an entry.
    EXPECT_TRUE(got->warnings.empty()) << c.name << ": " << got->warnings.front();
  }
}

// An image given as the argument starts the game without its ini. The ini beside it names another
// image and another screen size, so any use of it would show in the checks.
TEST_F(GameFromArgs, ScriptImageArgument) {
  auto got =
      run({{"game/Vexlon0.ini", "CodeName = \"other.ain\"\nViewWidth = 1024\nViewHeight = 768"}, {"game/game.ain", ""}},
          args({"game/game.ain"}));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->start.code_name->view(), "game.ain");
  // With no ini to supply a title, the image's file name serves as the game name too, and so
  // becomes a folder name in the save path.
  EXPECT_EQ(got->start.game_name.view(), "game.ain");
  EXPECT_EQ(got->start.view_width, 800) << "no ini is read";
  EXPECT_FALSE(got->view_size_from_ini);
  // Without a SaveFolder setting the last part is SaveData, below a folder named after the game.
  EXPECT_EQ(got->start.save_folder, at("home") / "game.ain" / "SaveData");
  EXPECT_EQ(got->mixer.groups.size(), 0u);
  EXPECT_EQ(got->mixer.default_volume, 100);
}

// When the named image does not exist and the game folder holds exactly one, that one is used with
// a warning. The image in the parent folder plays no part in this.
TEST_F(GameFromArgs, MissingCodeNameFallsBackToTheOnlyImage) {
  auto got =
      run({{"g/Vexlon0.ini", "CodeName = \"missing.ain\""}, {"g/Only.ain", ""}, {"outside.ain", ""}}, args({"g"}));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->warnings, std::vector<std::string>{"AIN file 'missing.ain' not found; using 'Only.ain'"});
  EXPECT_EQ(got->start.code_name->view(), "Only.ain");
  EXPECT_EQ(got->script_image.filename(), "Only.ain");

  // A code name that points out of the folder is treated as missing too.
  testing_support::TempDir d;
  // A second folder keeps the files of the first run out of this one. The target ../outside.ain
  // does exist here, so ending up with Only.ain shows that the path was refused and not simply
  // unresolved.
  auto escaped = run_in(
      d, {{"g/Vexlon0.ini", "CodeName = \"../outside.ain\""}, {"g/Only.ain", ""}, {"outside.ain", ""}}, args({"g"}));
  ASSERT_TRUE(escaped) << escaped.error().display();
  EXPECT_EQ(escaped->script_image.filename(), "Only.ain");
}

// The engine ini, the script image and the game's option file are read only
// when they resolve inside the game folder; links that lead elsewhere stop the
// start with one clear message, or are passed over with a warning.
TEST_F(GameFromArgs, FilesLeadingOutsideTheGameFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    // A relative target is resolved from the folder that holds the link, so ../other from inside g
    // reaches the neighbouring folder.
    std::vector<std::pair<std::string, std::string>> links;  // link below the folder -> its target
    std::vector<std::string> argv;
    std::string error;  // "{dir}" stands for the test folder; empty when the game starts
    std::string image;
    std::vector<std::string> warnings;
  };
  // A second, complete game beside the first supplies the link targets. Its option file sets
  // UTF-8, which would show in the result if it were read by mistake.
  const std::map<std::string, std::string> other = {{"other/Vexlon0.ini", "CodeName = \"hello.ain\""},
                                                    {"other/hello.ain", ""},
                                                    {"other/.vexlonrc", "encoding = \"utf8\""}};
  // insert keeps entries already present, so a row's own files take precedence over these. The
  // parameter is a copy, which leaves the shared map unchanged.
  auto with = [&](std::map<std::string, std::string> files) {
    files.insert(other.begin(), other.end());
    return files;
  };
  // A row that expects an error leaves out its image and warnings. When an image inside the folder
  // stands beside the link, the link counts as not found and the fallback picks the one inside;
  // with the link alone the start is refused.
  const std::vector<Case> cases = {
      {"engine ini",
       with({{"g/hello.ain", ""}}),
       {{"g/Vexlon0.ini", "../other/Vexlon0.ini"}},
       {"g"},
       "The engine ini file '{dir}/g/Vexlon0.ini' leads outside the game folder"},
      {"engine ini as the argument",
       with({{"g/hello.ain", ""}}),
       {{"g/Vexlon0.ini", "../other/Vexlon0.ini"}},
       {"g/Vexlon0.ini"},
       "The engine ini file '{dir}/g/Vexlon0.ini' leads outside the game folder"},
      {"the only script image",
       with({{"g/Vexlon0.ini", "CodeName = \"hello.ain\""}}),
       {{"g/hello.ain", "../other/hello.ain"}},
       {"g"},
       "AIN file 'hello.ain' leads outside the game folder"},
      {"script image argument",
       with({}),
       {{"bare/hello.ain", "../other/hello.ain"}},
       {"bare/hello.ain"},
       "AIN file 'hello.ain' leads outside the game folder"},
      {"script image beside one inside",
       with({{"g/Vexlon0.ini", "CodeName = \"hello.ain\""}, {"g/main.ain", ""}}),
       {{"g/hello.ain", "../other/hello.ain"}},
       {"g"},
       "",
       "g/main.ain",
       {"AIN file 'hello.ain' not found; using 'main.ain'"}},
      {"the only image of an ini without a code name",
       with({{"g/Vexlon0.ini", "GameName = \"T\""}}),
       {{"g/hello.ain", "../other/hello.ain"}},
       {"g"},
       "No AIN filename specified in {dir}/g/Vexlon0.ini"},
      {"a link that stays inside is read",
       with({{"g/Vexlon0.ini", "CodeName = \"hello.ain\""}, {"g/code/x.ain", ""}}),
       {{"g/hello.ain", "code/x.ain"}},
       {"g"},
       "",
       "g/code/x.ain",
       {}},
      {"the game's option file",
       with({{"g/Vexlon0.ini", "CodeName = \"hello.ain\""}, {"g/hello.ain", ""}}),
       {{"g/.vexlonrc", "../other/.vexlonrc"}},
       {"g"},
       "",
       "g/hello.ain",
       {"Ignoring {dir}/g/.vexlonrc: it leads outside the game folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir d;
    auto replace_dir = [&](std::string text) {
      for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, d.path().string());
      return text;
    };
    for (const auto& [link, target] : c.links) {
      // The links are made before run_in writes the files, so the folder that holds a link may not
      // exist yet. A link whose target does not exist yet can still be created.
      fs::create_directories((d.path() / link).parent_path());
      fs::create_symlink(target, d.path() / link);
    }
    auto got = run_in(d, c.files, args(c.argv));
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << got->script_image;
      // The argument itself was fine in these cases, so the usage text is not shown with the
      // error.
      EXPECT_FALSE(got.error().is_usage());
      EXPECT_EQ(got.error().text(), replace_dir(c.error));
      // A failed start has no configuration for the checks below to read.
      continue;
    }
    ASSERT_TRUE(got) << got.error().display();
    // Following the link on both sides lets the row whose link stays inside compare against its
    // real target, g/code/x.ain.
    EXPECT_EQ(fs::canonical(got->script_image), fs::canonical(d.path() / c.image));
    std::vector<std::string> warnings;
    for (const std::string& w : c.warnings) warnings.push_back(replace_dir(w));
    EXPECT_EQ(got->warnings, warnings);
    EXPECT_EQ(got->start.encoding, core::TextEncoding::ShiftJis) << "the other game's option file is not read";
  }
}

// A code name that names no file is tried in the other encodings' spellings,
// in the order that follows from the game's own encoding.
TEST_F(GameFromArgs, CodeNameSpellingsOfTheOtherEncodingsInOrder) {
  // The bytes C3 A4 in each encoding, as Python's codecs spell them.
  const std::string sjis = "\xEF\xBE\x83\xEF\xBD\xA4.ain", gbk = "\xE7\x9B\xB2.ain", cp949 = "\xEC\xB1\x84.ain",
                    cp1251 = "\xD0\x93\xC2\xA4.ain", utf8 = "\xC3\xA4.ain";
  struct Case {
    const char* name;
    // Goes in front of the code name in the ini. An empty line leaves the game at the Shift-JIS
    // default.
    const char* encoding_line;
    std::vector<std::string> present;
    std::string chosen;
  };
  // The Shift-JIS rows take away the winning file each time, so the next encoding in line has to
  // win: GBK, CP949, CP1251, then UTF-8. The other rows offer two files and check which comes
  // first. No row offers the spelling of the game's own encoding, since that would match at once.
  const std::vector<Case> cases = {
      {"Shift-JIS game: GBK first", "", {gbk, cp949, cp1251, utf8}, gbk},
      {"Shift-JIS game: then CP949", "", {cp949, cp1251, utf8}, cp949},
      {"Shift-JIS game: then CP1251", "", {cp1251, utf8}, cp1251},
      {"Shift-JIS game: UTF-8 last", "", {utf8}, utf8},
      {"CP949 game: Shift-JIS first", "TextEncoding = \"cp949\"\n", {gbk, sjis}, sjis},
      {"CP949 game: GBK before CP1251", "TextEncoding = \"cp949\"\n", {cp1251, gbk}, gbk},
      {"CP1251 game: UTF-8 before GBK", "TextEncoding = \"cp1251\"\n", {gbk, utf8}, utf8},
      {"UTF-8 game: CP1251 before GBK", "TextEncoding = \"utf8\"\n", {gbk, cp1251}, cp1251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir d;
    // The code name is written as the raw bytes C3 A4, which each encoding reads as different
    // characters and so as a different file name.
    std::map<std::string, std::string> files = {
        {"g/Vexlon0.ini", std::string(c.encoding_line) + "CodeName = \"\xC3\xA4.ain\"\n"}};
    for (const std::string& name : c.present) files["g/" + name] = "";
    auto got = run_in(d, files, args({"g"}));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->script_image.filename().string(), c.chosen);
    // This tells a match by spelling from the fallback to the only image, which would warn. It
    // matters for the row in which a single image is present.
    EXPECT_TRUE(got->warnings.empty()) << got->warnings.front();
  }
}

// An ini without a code name can still start the game when the folder holds exactly one image. The
// warning differs from the one for a code name that matches no file, and the title still comes
// from the ini.
TEST_F(GameFromArgs, IniWithoutCodeNameUsesTheOnlyImage) {
  auto got = run({{"g/Vexlon0.ini", "GameName = \"T\""}, {"g/start.ain", ""}}, args({"g/Vexlon0.ini"}));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->warnings, std::vector<std::string>{"No AIN filename specified in " + at("g/Vexlon0.ini").string() +
                                                    "; using 'start.ain'"});
  EXPECT_EQ(got->start.code_name->view(), "start.ain");
  EXPECT_EQ(got->start.game_name.view(), "T");
  EXPECT_EQ(got->script_image.filename(), "start.ain");
}

TEST_F(GameFromArgs, GameIniValues) {
  // The image is written once and stays; the rows replace nothing but the ini.
  dir.write("g/game.ain", "");
  struct Case {
    const char* ini;
    std::function<void(const GameConfig&)> check;
  };
  // In the last two rows separators in a name become underscores, so ../../etc turns into
  // .._.._etc, a single folder name. A name that is just .. becomes _, because otherwise it would
  // lead up one level.
  const std::vector<Case> cases = {
      {"CodeName = \"game.ain\"\nGameName = \"\"",
       [&](const GameConfig& c) {
         EXPECT_EQ(c.start.game_name.view(), "game.ain") << "an empty title takes the code name";
         // 800 x 600 is what remains when neither the ini nor an executable gives a size.
         EXPECT_EQ(c.start.view_width, 800);
         EXPECT_EQ(c.start.view_height, 600);
         EXPECT_FALSE(c.view_size_from_ini);
         EXPECT_FALSE(c.joypad);
       }},
      {"CodeName = \"x.ain\"\nCodeName = \"game.ain\"\nGameName = \"T\"\nBootName = \"Boot\"\nMainVM = \"M\"\n"
       "RegName = \"R\"\nSaveFolder = \"Saves\"\nUseJoypad = 1\nViewWidth = 1280\nViewHeight = 720",
       [&](const GameConfig& c) {
         EXPECT_EQ(c.start.code_name->view(), "game.ain") << "the later code name wins";
         EXPECT_EQ(c.start.game_name.view(), "T");
         EXPECT_EQ(c.start.boot_name->view(), "Boot");
         EXPECT_EQ(c.start.main_vm->view(), "M");
         EXPECT_EQ(c.start.reg_name->view(), "R");
         // The save path is the home folder, then the title, then the SaveFolder value.
         EXPECT_EQ(c.start.save_folder, at("home") / "T" / "Saves");
         // The ini has UseJoypad = 1, so an integer is accepted where a switch is expected.
         EXPECT_TRUE(c.joypad);
         EXPECT_EQ(c.start.view_width, 1280);
         EXPECT_EQ(c.start.view_height, 720);
         EXPECT_TRUE(c.view_size_from_ini);
       }},
      {"CodeName = \"game.ain\"\nViewWidth = 0\nViewHeight = -5\nBootName = \"\"",
       [&](const GameConfig& c) {
         // Zero and negative sizes count as not set, so the default applies and the size is not
         // reported as coming from the ini.
         EXPECT_EQ(c.start.view_width, 800);
         EXPECT_EQ(c.start.view_height, 600);
         EXPECT_FALSE(c.view_size_from_ini);
         // An empty text leaves the optional value unset instead of holding an empty string.
         EXPECT_FALSE(c.start.boot_name);
       }},
      {"CodeName = \"game.ain\"\nTextEncoding = \"UTF-8\"",
       [&](const GameConfig& c) {
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Utf8);
         EXPECT_TRUE(c.warnings.empty());
       }},
      {"CodeName = \"game.ain\"\nTextEncoding = \"latin1\"",
       [&](const GameConfig& c) {
         // An unknown encoding costs a warning, not the start; the default stays in place.
         EXPECT_EQ(c.start.encoding, core::TextEncoding::ShiftJis);
         EXPECT_EQ(c.warnings, std::vector<std::string>{"Invalid value for TextEncoding in ini: \"latin1\""});
       }},
      {"CodeName = \"game.ain\"\nDefaultVolumeRate = 80\nVolumeValancer = \"BGM\", {\"SE\", 50}",
       [&](const GameConfig& c) {
         // Stops here on a wrong count, because the next lines index into the list.
         ASSERT_EQ(c.mixer.groups.size(), 2u);
         // The first group gives no volume of its own and takes DefaultVolumeRate, 80; the second
         // states 50 and keeps it.
         EXPECT_EQ(c.mixer.groups[0].default_volume, 80);
         EXPECT_EQ(c.mixer.groups[1].default_volume, 50);
       }},
      // Names from the ini stay one folder below the home folder each.
      {"CodeName = \"game.ain\"\nGameName = \"../../etc\"\nSaveFolder = \"..\"",
       [&](const GameConfig& c) { EXPECT_EQ(c.start.save_folder, at("home") / ".._.._etc" / "_"); }},
      {"CodeName = \"game.ain\"\nGameName = \"/abs\"\nSaveFolder = \"a\\b\"",
       [&](const GameConfig& c) { EXPECT_EQ(c.start.save_folder, at("home") / "_abs" / "a_b"); }},
  };
  for (const Case& c : cases) {
    dir.write("g/Vexlon0.ini", c.ini);
    // No files are passed, since the image and the ini are already in the fixture's folder.
    auto got = run({}, args({"g"}));
    ASSERT_TRUE(got) << c.ini << ": " << got.error().display();
    // Failures inside the check function would otherwise point at the lambda without saying which
    // ini was in use.
    SCOPED_TRACE(c.ini);
    c.check(*got);
  }
}

// The ini wins over the executable for each dimension separately, so one number can come from each
// source.
TEST_F(GameFromArgs, ScreenSizeFromTheExecutable) {
  testing_support::PeBuilder pe;
  pe.add_getter_class(1280, 720);
  dir.write("g/game.ain", "");
  dir.write("g/Game.exe", pe.build());
  struct Case {
    const char* ini;
    int32_t width, height;
    bool from_ini;
  };
  // With ViewWidth = 1024 alone, the width comes from the ini and the height of 720 from the
  // executable. The size counts as coming from the ini only when both dimensions do, as in the
  // last row.
  const Case cases[] = {
      {"CodeName = \"game.ain\"", 1280, 720, false},
      {"CodeName = \"game.ain\"\nViewWidth = 1024", 1024, 720, false},
      {"CodeName = \"game.ain\"\nViewHeight = 600", 1280, 600, false},
      {"CodeName = \"game.ain\"\nViewWidth = 640\nViewHeight = 480", 640, 480, true},
  };
  for (const Case& c : cases) {
    dir.write("g/Vexlon0.ini", c.ini);
    auto got = run({}, args({"g"}));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->start.view_width, c.width) << c.ini;
    EXPECT_EQ(got->start.view_height, c.height) << c.ini;
    EXPECT_EQ(got->view_size_from_ini, c.from_ini) << c.ini;
  }
}

// From weakest to strongest the sources are the ini, the option file in the home folder, the
// option file in the game folder and the command line. The merge is per setting: a stronger source
// that does not mention a setting leaves the weaker one's value alone.
TEST_F(GameFromArgs, SourcePrecedence) {
  // The ini sets GBK and joypad on, both different from the defaults, so a check can tell an ini
  // value that stood from a default.
  const std::map<std::string, std::string> game = {
      {"g/Vexlon0.ini", "CodeName = \"game.ain\"\nTextEncoding = \"gbk\"\nUseJoypad = true"},
      {"g/game.ain", ""},
      {"g/fonts/gothic.ttf", "font"},
      {"home/m.ttf", "font"},
  };
  struct Case {
    const char* name;
    std::string home_rc;
    std::string game_rc;
    std::function<void(CommandLineOptions&)> command_line;
    std::function<void(const GameConfig&)> check;
  };
  // Stands in for rows that test the files alone, because the loop calls this function for every
  // row.
  auto none = [](CommandLineOptions&) {};
  const std::vector<Case> cases = {
      {"ini alone", "", "", none,
       [](const GameConfig& c) {
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Gbk);
         EXPECT_TRUE(c.joypad);
         // The scale is 1 by default, and the separate flag tells that default from a 1 chosen by
         // the user.
         EXPECT_EQ(c.start.font_x_scale, 1.0f);
         EXPECT_FALSE(c.start.font_x_scale_set);
         EXPECT_TRUE(c.start.save_format_rsm);
         EXPECT_TRUE(c.debugger_enabled);
       }},
      {"home file over the ini", "encoding = \"cp949\"\njoypad = \"off\"", "", none,
       [](const GameConfig& c) {
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Cp949);
         // An option file may write the switch as the text "off" as well as a boolean; the next
         // row uses true.
         EXPECT_FALSE(c.joypad);
       }},
      {"game file over the home file", "encoding = \"cp949\"\nfont-x-scale = 2", "encoding = \"utf8\"\njoypad = true",
       none,
       [](const GameConfig& c) {
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Utf8);
         EXPECT_TRUE(c.joypad);
         // The scale is set in the home file alone, so it stands although the game file overrides
         // the encoding.
         EXPECT_EQ(c.start.font_x_scale, 2.0f);
         EXPECT_TRUE(c.start.font_x_scale_set);
       }},
      {"command line over both", "encoding = \"cp949\"", "encoding = \"utf8\"\nsave-format = \"json\"",
       [](CommandLineOptions& o) {
         o.encoding = "cp1251";
         o.joypad = "off";
         o.save_format = "rsm";
       },
       [](const GameConfig& c) {
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Cp1251);
         EXPECT_FALSE(c.joypad);
         // The game file asked for json, and the command line brings back the default format.
         EXPECT_TRUE(c.start.save_format_rsm);
       }},
      {"bad command-line values warn and are not used", "", "font-x-scale = 1.5\nmsgskip-delay = 30",
       [](CommandLineOptions& o) {
         o.encoding = "bogus";
         o.font_x_scale = "abc";
         // The comparison is case-sensitive: "ON" and "JSON" are refused where their lower-case
         // forms would do.
         o.joypad = "ON";
         // Zero is refused on the command line, although an option file may state it, as a later
         // row shows.
         o.msgskip_delay = "0";
         o.save_format = "JSON";
       },
       [](const GameConfig& c) {
         EXPECT_EQ(c.warnings, (std::vector<std::string>{
                                   "Invalid value for --encoding option: \"bogus\"",
                                   "Invalid value for --font-x-scale option: \"abc\"",
                                   "Invalid value for 'joypad' option (must be 'on' or 'off')",
                                   "Invalid value for --msgskip-delay: \"0\"",
                                   "Invalid value for --save-format option: \"JSON\"",
                               }));
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Gbk);
         EXPECT_EQ(c.start.font_x_scale, 1.0f) << "a rejected scale also drops the file's";
         EXPECT_FALSE(c.start.font_x_scale_set);
         // The joypad setting of the ini stands after the rejected option.
         EXPECT_TRUE(c.joypad);
         // As with the scale, the file's value does not come back: the 30 from the game file is
         // gone and the delay is 0.
         EXPECT_EQ(c.start.msgskip_delay, 0);
         EXPECT_TRUE(c.start.save_format_rsm);
       }},
      {"bad option-file values warn", "joypad = \"maybe\"\nencoding = \"latin1\"\nsave-format = \"xml\"",
       "font-x-scale = 0.005\nmsgskip-delay = -5\nfont-x-scale = \"wide\"", none,
       [](const GameConfig& c) {
         // The home file is read first, so its warnings come first, and within a file they follow
         // the order of its lines. A setting repeated in one file is checked each time, which is
         // why font-x-scale appears twice.
         EXPECT_EQ(c.warnings, (std::vector<std::string>{
                                   "Invalid value for joypad in config: \"maybe\"",
                                   "Invalid value for encoding in config: \"latin1\"",
                                   "Invalid value for save-format in config: \"xml\"",
                                   "Invalid value for font-x-scale in config: \"0.005\"",
                                   "Invalid value for msgskip-delay in config: \"-5\"",
                                   "Invalid value for font-x-scale in config: \"wide\"",
                               }));
         EXPECT_EQ(c.start.msgskip_delay, 0);
         EXPECT_FALSE(c.start.font_x_scale_set);
       }},
      {"accepted numbers", "", "msgskip-delay = 0\nfont-x-scale = \"-2\"",
       [](CommandLineOptions& o) { o.msgskip_delay = "+250"; },
       [](const GameConfig& c) {
         // Nothing is refused here: a delay of 0 from a file, a leading plus sign on the command
         // line and a negative scale given as text.
         EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
         EXPECT_EQ(c.start.msgskip_delay, 250);
         EXPECT_EQ(c.start.font_x_scale, -2.0f);
       }},
      {"command-line scale limits", "", "", [](CommandLineOptions& o) { o.font_x_scale = "-0.01"; },
       [](const GameConfig& c) {
         EXPECT_TRUE(c.warnings.empty());
         // The limit concerns the size of the scale and not its sign: -0.01 is accepted, while
         // 0.005 is refused in an earlier row.
         EXPECT_EQ(c.start.font_x_scale, -0.01f);
         EXPECT_TRUE(c.start.font_x_scale_set);
       }},
      {"scale inf rejected", "", "", [](CommandLineOptions& o) { o.font_x_scale = "inf"; },
       [](const GameConfig& c) { EXPECT_EQ(c.warnings.size(), 1u); }},
      {"a syntax error hides the whole file", "", "joypad = on\nencoding = \"utf8\"", none,
       [](const GameConfig& c) {
         // The bare word on is a syntax error on the first line. The file is dropped without a
         // warning, and the valid encoding line after it goes unused too.
         EXPECT_TRUE(c.warnings.empty());
         EXPECT_TRUE(c.joypad);
         EXPECT_EQ(c.start.encoding, core::TextEncoding::Gbk);
       }},
      {"proportional widths switched off by a later file", "font-proportional = true", "font-proportional = 0", none,
       [](const GameConfig& c) { EXPECT_FALSE(c.start.font_proportional); }},
      {"proportional widths from the command line", "", "font-proportional = 0",
       [](CommandLineOptions& o) { o.font_proportional = true; },
       [](const GameConfig& c) { EXPECT_TRUE(c.start.font_proportional); }},
      // Font paths are taken as they are; the run refuses one that names no
      // font when it loads its fonts.
      {"font paths", "", "font-gothic = \"fonts\\gothic.ttf\"\nfont-fnl = \"missing.fnl\"\nfont-mincho = \"fonts\"",
       none,
       [this](const GameConfig& c) {
         // A relative path from the game's option file is placed under the game folder, and its
         // backslashes become slashes.
         EXPECT_EQ(c.font_gothic, (at("g") / "fonts/gothic.ttf").string());
         EXPECT_EQ(c.font_fnl, (at("g") / "missing.fnl").string());
         // This names a folder, not a font. It is kept all the same, because only the path's place
         // is examined at this step.
         EXPECT_EQ(c.font_mincho, (at("g") / "fonts").string());
         EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
       }},
      {"font paths of the home file as written", "font-gothic = \"fonts\\missing.ttf:2\"", "", none,
       [](const GameConfig& c) {
         // The home file's text is not joined to any folder; the backslash and the face index
         // after the colon stay as they are.
         EXPECT_EQ(c.font_gothic, "fonts\\missing.ttf:2");
         EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
       }},
      {"font face index in a collection path", "", "font-gothic = \"fonts/gothic.ttf:1\"", none,
       [this](const GameConfig& c) { EXPECT_EQ(c.font_gothic, (at("g") / "fonts/gothic.ttf:1").string()); }},
      {"command-line fonts as typed", "", "font-gothic = \"fonts/gothic.ttf\"",
       [](CommandLineOptions& o) {
         o.font_gothic = "x/y.ttf";
         o.font_fnl = "f.fnl";
       },
       [](const GameConfig& c) {
         // A font path from the command line replaces the file's without being joined to a folder,
         // whereas a relative save folder from the command line is placed under the start folder,
         // as a row below shows.
         EXPECT_EQ(c.font_gothic, "x/y.ttf");
         EXPECT_EQ(c.font_fnl, "f.fnl");
       }},
      {"save folder from the game file", "save-folder = \"/abs/saves\"", "save-folder = \"saves\"", none,
       [this](const GameConfig& c) { EXPECT_EQ(c.start.save_folder, at("g") / "saves"); }},
      {"save folder from the command line", "", "save-folder = \"saves\"",
       [](CommandLineOptions& o) { o.save_folder = "mine"; },
       [this](const GameConfig& c) { EXPECT_EQ(c.start.save_folder, at("") / "mine"); }},
      // The game folder's own file may name places in the game folder or the
      // home folder only; the home file and the command line may name any.
      {"game file places outside the game and home folders are ignored",
       "save-folder = \"" + at("outside/chosen").string() + "\"",
       "save-folder = \"/\"\nsave-folder = \"../../..\"\nsave-folder = \"out/saves\"\n"
       "font-gothic = \"../outside/f.ttf\"\nfont-mincho = \"" +
           at("outside/f.ttf").string() + ":0\"",
       none,
       [this](const GameConfig& c) {
         // Each of the three save folders in the game file is refused by itself, so the earlier
         // choice from the home file is not overwritten.
         EXPECT_EQ(c.start.save_folder, at("outside/chosen")) << "the home file's choice stands";
         EXPECT_FALSE(c.font_gothic);
         EXPECT_FALSE(c.font_mincho);
         // The messages show the joined path with its dots and links unresolved. The out/saves
         // path looks as if it were inside the game folder; it is refused because out is a link to
         // the outside folder.
         const std::string rc = at("g/.vexlonrc").string();
         const std::string tail = "\" lies outside the game folder and the home folder";
         EXPECT_EQ(c.warnings,
                   (std::vector<std::string>{
                       "Ignoring save-folder in " + rc + ": \"/" + tail,
                       "Ignoring save-folder in " + rc + ": \"" + at("g/../../..").string() + tail,
                       "Ignoring save-folder in " + rc + ": \"" + at("g/out/saves").string() + tail,
                       "Ignoring font-gothic in " + rc + ": \"" + at("g/../outside/f.ttf").string() + tail,
                       "Ignoring font-mincho in " + rc + ": \"" + at("outside/f.ttf").string() + ":0" + tail,
                   }));
       }},
      {"a missing font file outside the game and home folders is ignored too", "", "font-fnl = \"../nowhere/f.fnl:1\"",
       none,
       [this](const GameConfig& c) {
         // The font does not exist, so the check on its place cannot depend on finding the file.
         // The face index :1 stays in the message.
         EXPECT_FALSE(c.font_fnl);
         EXPECT_EQ(c.warnings, std::vector<std::string>{"Ignoring font-fnl in " + at("g/.vexlonrc").string() + ": \"" +
                                                        at("g/../nowhere/f.fnl:1").string() +
                                                        "\" lies outside the game folder and the home folder"});
       }},
      {"game file places in the home folder are kept", "",
       "save-folder = \"" + at("home/saves").string() + "\"\nfont-mincho = \"" + at("home/m.ttf").string() + "\"", none,
       [this](const GameConfig& c) {
         EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
         // The home folder is a permitted place even for the game's own file, so both absolute
         // paths pass without a warning.
         EXPECT_EQ(c.start.save_folder, at("home/saves"));
         EXPECT_EQ(c.font_mincho, at("home/m.ttf").string());
       }},
      {"command-line places as typed", "", "", [](CommandLineOptions& o) { o.save_folder = "/"; },
       [](const GameConfig& c) { EXPECT_EQ(c.start.save_folder, fs::path("/")); }},
      {"switches", "", "",
       [](CommandLineOptions& o) {
         // Sets the two contrary switches nodebug and debug together, which the checks below rely
         // on.
         o.nodebug = o.debug = o.debug_api = o.headless = o.audit = o.echo_message = true;
         o.debug_info = "dbg/info.json";
       },
       [this](const GameConfig& c) {
         // nodebug turns the debugger off even though debug is given as well, while debug_start is
         // still recorded.
         EXPECT_FALSE(c.debugger_enabled);
         EXPECT_TRUE(c.debug_start && c.debug_api && c.headless && c.audit && c.start.echo_messages);
         // A relative path for the debug information is placed under the start folder.
         EXPECT_EQ(c.debug_info, at("") / "dbg/info.json");
         EXPECT_EQ(c.text_scale, 1.0f);
         EXPECT_FALSE(c.custom_face_policy);
       }},
  };
  dir.write("outside/f.ttf", "font");
  fs::create_directories(at("g"));
  // Gives the game folder a link that leads out of it, for the row with out/saves. The game folder
  // has to exist first, and the relative target is resolved from there.
  fs::create_symlink("../outside", at("g/out"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The rows share one folder, so the option files of the previous row must go or their settings
    // would carry over. The error_code form keeps a failed removal from throwing.
    fs::remove(at("home/.vexlonrc"), ec);
    fs::remove(at("g/.vexlonrc"), ec);
    // An empty text means that there is no option file, not that there is an empty one.
    if (!c.home_rc.empty()) dir.write("home/.vexlonrc", c.home_rc);
    if (!c.game_rc.empty()) dir.write("g/.vexlonrc", c.game_rc);
    CommandLineOptions o = args({"g"});
    // The row's changes are applied to the options before the run, just as parsed switches would
    // be.
    c.command_line(o);
    auto got = run(game, o);
    ASSERT_TRUE(got) << got.error().display();
    c.check(*got);
  }
}

// With no home text the start folder serves as the home folder. Here it is also the game folder,
// so one .vexlonrc fills both roles and is read once for each.
TEST_F(GameFromArgs, EmptyHomeReadsTheStartFolderFileTwice) {
  auto got = run({{"Vexlon0.ini", "CodeName = \"game.ain\""},
                  {"game.ain", ""},
                  {"f/g.ttf", ""},
                  {".vexlonrc", "font-gothic = \"f/g.ttf\""}},
                 args({}), "", false);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->start.home_dir, fs::canonical(dir.path()));
  // The second reading joins relative paths under the game folder.
  EXPECT_EQ(got->font_gothic, (dir.path() / "f/g.ttf").string());
}

// Three variables are tried in turn: the program's own one is used as it stands, XDG_DATA_HOME
// gets vexlon added and HOME gets .vexlon. An unset or empty variable is passed over.
TEST(HomeFolder, FirstUsableVariableWins) {
  struct Case {
    const char *own, *xdg, *home, *expect;  // nullptr: not set / nothing
  };
  // The last row gives bytes that are not valid UTF-8 for the first two variables; they are
  // skipped like empty ones and HOME decides.
  const Case cases[] = {
      {"/h", "/x", "/u", "/h"},
      {"", nullptr, "/home/u", "/home/u/.vexlon"},
      {nullptr, "/x", "/home/u", "/x/vexlon"},
      {nullptr, nullptr, nullptr, nullptr},
      {"\xff", "\xfe", "/u", "/u/.vexlon"},
  };
  for (const auto& c : cases) {
    const std::map<std::string, const char*> env = {{"VEXLON_HOME", c.own}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}};
    // The lookup is passed in as a function, so the test neither reads nor changes the real
    // environment.
    auto found = config::home_folder([&](const char* name) -> std::optional<std::string> {
      // at() throws for a name that is not in the map, so asking for any other variable would fail
      // the test.
      const char* v = env.at(name);
      // A string must not be built from a null pointer, so an unset variable is turned into
      // nullopt first.
      return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (c.expect)
      EXPECT_EQ(found, std::filesystem::path(c.expect)) << c.expect;
    else
      EXPECT_FALSE(found);
  }
}

// Without a base folder the text comes back untouched. With one, a relative path is joined to it
// and its backslashes become slashes, while an absolute path is left alone.
TEST(OptionPath, RelativeToTheBaseFolder) {
  using config::option_path;
  const fs::path base = "/games/x";
  EXPECT_EQ(option_path("fonts\\gothic.ttf", std::nullopt), "fonts\\gothic.ttf");
  EXPECT_EQ(option_path("fonts\\gothic.ttf", base), "/games/x/fonts/gothic.ttf");
  EXPECT_EQ(option_path("/usr/share/f.ttf", base), "/usr/share/f.ttf");
  // A leading backslash makes the path absolute, so it is neither joined nor rewritten.
  EXPECT_EQ(option_path("\\f.ttf", base), "\\f.ttf");
  EXPECT_EQ(option_path("C:\\f.ttf", base), "C:\\f.ttf");
  // A drive letter without a separator after the colon does not count as absolute, so this path is
  // joined like any relative one.
  EXPECT_EQ(option_path("C:f.ttf", base), "/games/x/C:f.ttf");
}

// Twenty lines: the usage line, then each option of the command line with
// its short form or four more blanks, and its description after column 29.
TEST(UsageText, HasTheTwentyLinesOfTheCommandLine) {
  // The nineteen options stand in the order of the usage text, since the loop below compares them
  // line by line. An empty first part means that the option has no short form.
  const std::pair<const char*, const char*> kOptions[] = {
      {"-h", "--help"},       {"-v", "--version"},         {"-a", "--audit"},           {"-e", "--echo-message"},
      {"", "--encoding"},     {"", "--font-mincho"},       {"", "--font-gothic"},       {"", "--font-fnl"},
      {"", "--font-x-scale"}, {"", "--font-proportional"}, {"-j", "--joypad[=on|off]"}, {"", "--msgskip-delay"},
      {"", "--save-folder"},  {"", "--save-format"},       {"", "--nodebug"},           {"", "--debug"},
      {"", "--debug-api"},    {"", "--debug-info"},        {"", "--headless"},
  };
  std::vector<std::string> lines;
  std::istringstream in(config::usage_text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One usage line and nineteen options make twenty. The test stops on any other count, because
  // the lines are read by index afterwards.
  ASSERT_EQ(lines.size(), 20u);
  // getline gives the same lines with or without a final newline, so this has to be checked on the
  // text itself.
  EXPECT_FALSE(config::usage_text().ends_with("\n"));
  EXPECT_EQ(lines[0], "Usage: vexlon [options] [inifile-or-directory-or-ainfile]");
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const auto& [short_form, long_form] = kOptions[i];
    // The long form begins after eight characters in both cases: four blanks, then either a short
    // form such as "-h, " or four more blanks.
    std::string head = std::string("    ") + (*short_form ? std::string(short_form) + ", " : "    ") + long_form;
    // Pads with blanks to the column of the descriptions. The longest head, with
    // --joypad[=on|off], has 8 + 17 = 25 characters, so nothing is cut off.
    head.resize(29, ' ');
    const std::string& line = lines[i + 1];
    EXPECT_TRUE(line.starts_with(head)) << line;
    EXPECT_GT(line.size(), 29u) << line;
    // A blank here would mean that the description starts too far to the right.
    EXPECT_NE(line[29], ' ') << line;
  }
  // Index 2 is the second option, --version, and index 19 below is the last one, --headless.
  EXPECT_EQ(lines[2].substr(29), "Display the version and exit");
  EXPECT_NE(lines[19].find("headless audio"), std::string::npos);
}

}  // namespace

}  // namespace game_config_test
