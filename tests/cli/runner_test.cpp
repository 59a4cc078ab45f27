// The vexlon runner: argument parsing, and the program end to end with its
// output and exit codes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/runner.h"
#include "config/game_config.h"
#include "core/encoding.h"
#include "script/ain.h"
#include "script/instructions.h"
#include "testing/assembler.h"
#include "testing/data_writers.h"
#include "testing/debug_info_writer.h"
#include "testing/gothic_fonts.h"
#include "testing/temp_dir.h"

namespace runner_test {

namespace {

TEST(ParseArgs, AcceptedForms) {
  struct Case {
    std::vector<std::string> argv;
    std::function<void(const config::CommandLineOptions&)> check;
  };
  using O = config::CommandLineOptions;
  const std::vector<Case> cases = {
      {{}, [](const O& o) { EXPECT_TRUE(o.args.empty()); }},
      {{"game", "extra"},
       [](const O& o) {
         EXPECT_EQ(o.args, (std::vector<std::string>{"game", "extra"}));
       }},
      {{"--encoding", "gbk", "game"},
       [](const O& o) {
         EXPECT_EQ(o.encoding, "gbk");
         EXPECT_EQ(o.args, std::vector<std::string>{"game"});
       }},
      {{"--encoding=cp949"}, [](const O& o) { EXPECT_EQ(o.encoding, "cp949"); }},
      {{"--save-folder="}, [](const O& o) { EXPECT_EQ(o.save_folder, ""); }},
      {{"--font-x-scale", "-2"}, [](const O& o) { EXPECT_EQ(o.font_x_scale, "-2"); }},
      {{"-j"}, [](const O& o) { EXPECT_EQ(o.joypad, "on"); }},
      {{"--joypad", "game"},
       [](const O& o) {
         EXPECT_EQ(o.joypad, "on");
         EXPECT_EQ(o.args, std::vector<std::string>{"game"});
       }},
      {{"--joypad=off"}, [](const O& o) { EXPECT_EQ(o.joypad, "off"); }},
      {{"-h", "-v", "-a", "-e"}, [](const O& o) { EXPECT_TRUE(o.help && o.version && o.audit && o.echo_message); }},
      {{"--font-proportional", "--nodebug", "--debug", "--debug-api", "--headless", "--gl"},
       [](const O& o) {
         EXPECT_TRUE(o.font_proportional && o.nodebug && o.debug && o.debug_api && o.headless && o.gl);
       }},
      {{"--", "--help"},
       [](const O& o) {
         EXPECT_FALSE(o.help);
         EXPECT_EQ(o.args, std::vector<std::string>{"--help"});
       }},
      {{"-"}, [](const O& o) { EXPECT_EQ(o.args, std::vector<std::string>{"-"}); }},
      {{"--font-mincho", "m.ttc:1", "--font-gothic=g.ttf", "--font-fnl", "f.fnl", "--msgskip-delay", "5",
        "--save-format", "json", "--debug-info", "d"},
       [](const O& o) {
         EXPECT_EQ(o.font_mincho, "m.ttc:1");
         EXPECT_EQ(o.font_gothic, "g.ttf");
         EXPECT_EQ(o.font_fnl, "f.fnl");
         EXPECT_EQ(o.msgskip_delay, "5");
         EXPECT_EQ(o.save_format, "json");
         EXPECT_EQ(o.debug_info, "d");
       }},
  };
  for (const Case& c : cases) {
    auto got = cli::parse_args(c.argv);
    ASSERT_TRUE(got) << testing::PrintToString(c.argv) << ": " << got.error();
    SCOPED_TRACE(testing::PrintToString(c.argv));
    c.check(*got);
  }
}

TEST(ParseArgs, Mistakes) {
  struct Case {
    std::vector<std::string> argv;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "Unknown option '--bogus'"},
      {{"-x"}, "Unknown option '-x'"},
      {{"-hv"}, "Unknown option '-hv'"},
      {{"game", "--encoding"}, "Option '--encoding' requires a value"},
      {{"--help=yes"}, "Option '--help' takes no value"},
      {{"--Encoding=sjis"}, "Unknown option '--Encoding'"},
  };
  for (const Case& c : cases) {
    auto got = cli::parse_args(c.argv);
    ASSERT_FALSE(got) << testing::PrintToString(c.argv);
    EXPECT_EQ(got.error(), c.message);
  }
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome run_in_process(std::vector<std::string> argv) {
  std::ostringstream out, err;
  int code = cli::run(argv, out, err);
  return {code, out.str(), err.str()};
}

TEST(Runner, InProcess) {
  Outcome help = run_in_process({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, cli::help_text() + "\n");
  // The usage text, then how a large font file is to be changed.
  EXPECT_TRUE(help.out.starts_with(config::usage_text() + "\n\n"));
  EXPECT_NE(help.out.find("rename it over the old one"), std::string::npos);
  // The runner's own option for GL is told after the usage text's lines, in
  // their layout.
  EXPECT_NE(help.out.find("\n\n        --gl" + std::string(17, ' ') + "Draw frames with an OpenGL ES 3 context"),
            std::string::npos);
  EXPECT_EQ(help.err, "");

  Outcome version = run_in_process({"-v", "no-such-game"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "0.1.0\n");

  Outcome unknown = run_in_process({"--frobnicate"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, config::usage_text() + "\n\nError: Unknown option '--frobnicate'\n");
}

// Runs the real program in a folder and collects its output and exit code.
// `environment` holds more NAME='value' settings for the program.
Outcome run_program(const testing_support::TempDir& dir, const std::string& arguments,
                    const std::string& environment = "") {
  std::string command = "cd '" + dir.path().string() + "' && " + environment + " VEXLON_HOME='" +
                        (dir.path() / "home").string() + "' '" VEXLON_CLI_EXE "' " + arguments + " >out.txt 2>err.txt";
  int status = std::system(command.c_str());
  auto text = [&](const char* name) {
    auto bytes = testing_support::read_file(dir.path() / name);
    return std::string(bytes.begin(), bytes.end());
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("out.txt"), text("err.txt")};
}

TEST(Runner, EndToEnd) {
  testing_support::TempDir dir;
  dir.write("home/.keep", "");
  dir.write("game/Vexlon0.ini", "CodeName = \"game.ain\"\nViewWidth = 640\nViewHeight = 480\n");
  auto image = testing_support::assemble(
      ".version 11\n"
      ".library Missing\n"
      ".hll Go Int\n"
      ".function main Int\n"
      "S_PUSH \"hi\\n\"\n"
      "CALLSYS 6\n"
      "S_POP\n"
      "PUSH 3\n"
      "CALLSYS 0\n"
      "CALLHLL 0 0 -1\n"
      "RETURN\n"
      ".end\n"
      ".main main\n");
  ASSERT_TRUE(image.has_value()) << image.error();
  dir.write("game/game.ain", *image);
  auto failing = testing_support::assemble(
      ".version 11\n.library Missing\n.hll Go Int\n.function main Int\nCALLHLL 0 0 -1\nRETURN\n.end\n.main main\n");
  ASSERT_TRUE(failing.has_value()) << failing.error();
  dir.write("failing/Vexlon0.ini", "CodeName = \"f.ain\"\n");
  dir.write("failing/f.ain", *failing);
  dir.write("failing/data.afa", "");
  dir.write("noimage/Vexlon0.ini", "CodeName = \"gone.ain\"\n");
  dir.write("broken/Vexlon0.ini", "CodeName = 7\n");

  Outcome help = run_program(dir, "--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, cli::help_text() + "\n");

  Outcome version = run_program(dir, "--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "0.1.0\n");

  Outcome usage = run_program(dir, "--joypad=on --nope game");
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.err, config::usage_text() + "\n\nError: Unknown option '--nope'\n");

  Outcome no_game = run_program(dir, "");
  EXPECT_EQ(no_game.code, 2);
  EXPECT_EQ(no_game.err, config::usage_text() + "\n\nError: Failed to find game in current or parent directory\n");

  Outcome bad_ini = run_program(dir, "broken");
  EXPECT_EQ(bad_ini.code, 1);
  EXPECT_EQ(bad_ini.err, "ini value for 'CodeName' is not a string\n");

  // The script prints, then exits with code 3 before the missing call.
  Outcome game = run_program(dir, "--encoding latin1 --save-format=xml game");
  EXPECT_EQ(game.code, 3);
  EXPECT_EQ(game.out, "hi\n");
  EXPECT_EQ(game.err,
            "Invalid value for --encoding option: \"latin1\"\n"
            "Invalid value for --save-format option: \"xml\"\n"
            "No .afa/.ald archives were found next to the game code.\n");

  Outcome failing_run = run_program(dir, "failing");
  EXPECT_EQ(failing_run.code, 1);
  EXPECT_EQ(failing_run.out, "");
  EXPECT_EQ(failing_run.err, "unimplemented HLL function: Missing.Go\n");

  Outcome audit = run_program(dir, "--audit game");
  EXPECT_EQ(audit.code, 0);
  EXPECT_EQ(audit.out, "CALLHLL Missing.Go (unimplemented library)\n");

  // A script image named directly runs without an engine ini in its folder.
  dir.write("bare/hello.ain", *image);
  Outcome bare = run_program(dir, "bare/hello.ain");
  EXPECT_EQ(bare.code, 3) << bare.err;
  EXPECT_EQ(bare.out, "hi\n");

  // System library functions that run as system calls are not reported.
  auto probe = testing_support::assemble(
      ".version 11\n.library system\n.hll Output String text:String\n.hll GetTime Int\n.function main Int\n"
      "S_PUSH \"x\"\nCALLHLL 0 0 -1\nS_POP\nCALLHLL 0 1 -1\nRETURN\n.end\n.main main\n");
  ASSERT_TRUE(probe.has_value()) << probe.error();
  dir.write("syscalls/Vexlon0.ini", "CodeName = \"s.ain\"\n");
  dir.write("syscalls/s.ain", *probe);
  Outcome audit_syscalls = run_program(dir, "--audit syscalls");
  EXPECT_EQ(audit_syscalls.code, 0) << audit_syscalls.err;
  EXPECT_EQ(audit_syscalls.out, "");

  // A script image that is a link leading out of the game folder stops the
  // start with one message.
  dir.write("elsewhere/hello.ain", *image);
  dir.write("linked/Vexlon0.ini", "CodeName = \"hello.ain\"\n");
  std::filesystem::create_symlink("../elsewhere/hello.ain", dir.path() / "linked/hello.ain");
  Outcome linked = run_program(dir, "linked");
  EXPECT_EQ(linked.code, 1);
  EXPECT_EQ(linked.out, "");
  EXPECT_EQ(linked.err, "AIN file 'hello.ain' leads outside the game folder\n");

  Outcome no_image = run_program(dir, "noimage");
  EXPECT_EQ(no_image.code, 1);
  EXPECT_NE(no_image.err.find("gone.ain"), std::string::npos) << no_image.err;
}

// The probe reports, the native-call trace and the warnings reach standard
// error as the engine writes them, with nothing added: a missing function is
// listed when the game links and reported at its first call only, and a
// library warning shows the one mark it carries.
TEST(Runner, ProbeAndTraceLinesAreWrittenAsTheyAre) {
  testing_support::TempDir dir;
  dir.write("home/.keep", "");
  dir.write("game/Vexlon0.ini", "CodeName = \"game.ain\"\n");
  auto image = testing_support::assemble(
      ".version 11\n"
      ".library NopeLib\n"
      ".hll Half Float\n"
      ".hll Other Int\n"
      ".library InputDevice\n"
      ".hll Init Void\n"
      ".function main Int\n"
      "CALLHLL 0 0 -1\n"
      "POP\n"
      "CALLHLL 0 0 -1\n"
      "POP\n"
      "CALLHLL 1 0 -1\n"
      "PUSH 4\n"
      "CALLSYS 0\n"
      "RETURN\n"
      ".end\n"
      ".main main\n");
  ASSERT_TRUE(image.has_value()) << image.error();
  dir.write("game/game.ain", *image);

  Outcome listed = run_program(dir, "game", "VEXLON_PROBE_MISSING_HLL=list");
  EXPECT_EQ(listed.code, 4) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err,
            "No .afa/.ald archives were found next to the game code.\n"
            "LINK missing HLL: NopeLib.Half\n"
            "LINK missing HLL: NopeLib.Other\n"
            "PROBE missing HLL: NopeLib.Half\n"
            "WARNING: Unimplemented HLL function: InputDevice.Init\n");

  Outcome traced = run_program(dir, "game", "VEXLON_PROBE_MISSING_HLL= VEXLON_TRACE_HLL=");
  EXPECT_EQ(traced.code, 4) << traced.err;
  EXPECT_EQ(traced.err,
            "No .afa/.ald archives were found next to the game code.\n"
            "PROBE missing HLL: NopeLib.Half\n"
            "[HLL] NopeLib.Half([]) -> Float(0.0)\n"
            "[HLL] NopeLib.Half([]) -> Float(0.0)\n"
            "WARNING: Unimplemented HLL function: InputDevice.Init\n"
            "[HLL] InputDevice.Init([]) -> Void\n");
}

// The bundled sample game, built from its source in the repository the way
// the build does, prints one labelled result per line.
TEST(Runner, BundledSamplePrintsItsResults) {
  const std::filesystem::path source = std::filesystem::path(VEXLON_SOURCE_DIR) / "samples" / "hello";
  const auto text = testing_support::read_file(source / "hello.asm");
  auto image = testing_support::assemble(std::string(text.begin(), text.end()));
  ASSERT_TRUE(image.has_value()) << image.error();
  const auto ini = testing_support::read_file(source / "Vexlon0.ini");
  testing_support::TempDir dir;
  dir.write("home/.keep", "");
  dir.write("hello/Vexlon0.ini", std::string(ini.begin(), ini.end()));
  dir.write("hello/hello.ain", *image);

  Outcome run = run_program(dir, "hello");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Hello from the Vexlon sample game.\n"
            "sum of squares 1..10 = 385\n"
            "10! = 3628800\n"
            "circle area (r = 2.5) = 19.6349\n"
            "1000 / 7 =   142, remainder 6\n"
            "CalcTable.Add(0, 1, 2) answered 1\n"
            "array as pushed: [8, 13, 2, 21, 5]\n"
            "array sorted: [2, 5, 8, 13, 21]\n"
            "array sum = 49\n"
            "Point made by its constructor: (3.0, 4.0)\n"
            "Point.length() = 5.0000\n"
            "Point (5, 12) length() = 13.0000\n"
            "Math.Sqrt(2.0) = 1.4142\n"
            "Math.Min(7, -3) = -3, Math.Max(7, -3) = 7\n"
            "Goodbye.\n");
}

// A font configuration of `body` as `name`/fonts.conf of `dir`, and the
// environment setting that names it to the program.
std::string write_font_config(const testing_support::TempDir& dir, const std::string& name, const std::string& body) {
  dir.write(name + "/fonts.conf",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>" + body +
                "</fontconfig>\n");
  return "FONTCONFIG_FILE='" + (dir.path() / name / "fonts.conf").string() + "'";
}

// The configuration whose one font folder is `gothic`'s, its cache kept in `dir`.
std::string write_gothic_font_config(const testing_support::TempDir& dir, const testing_support::GothicFonts& gothic) {
  return write_font_config(
      dir, "gothic",
      "<dir>" + gothic.folder().string() + "</dir><cachedir>" + (dir.path() / "fc-cache").string() + "</cachedir>");
}

// The game folder "game" of `dir` (with a home folder and an empty archive)
// whose script calls the sprite library's Init, runs `body` and prints the
// alpha at the middle of text sprite 1. It declares Init, SP_SetTextSpriteSize,
// SP_SetTextSprite, SP_GetWidth, SP_GetHeight and SP_GetAMapValue as the
// library's functions 0 to 5, and `more_functions` after them.
void write_text_sprite_game(const testing_support::TempDir& dir, const std::string& ini,
                            const std::string& more_functions, const std::string& body) {
  dir.write("home/.keep", "");
  dir.write("game/Vexlon0.ini", ini);
  auto image = testing_support::assemble(
      ".version 11\n"
      ".library ZorvathSpriteEngine\n"
      ".hll Init Int unused:Int\n"
      ".hll SP_SetTextSpriteSize Void size:Int\n"
      ".hll SP_SetTextSprite Bool sp:Int text:String\n"
      ".hll SP_GetWidth Int sp:Int\n"
      ".hll SP_GetHeight Int sp:Int\n"
      ".hll SP_GetAMapValue Int sp:Int x:Int y:Int\n" +
      more_functions +
      ".function main Int\n"
      "PUSH 0\nCALLHLL 0 0 -1\nPOP\n" +
      body +
      "PUSH 1\n"
      "PUSH 1\nCALLHLL 0 3 -1\nPUSH 2\nDIV\n"
      "PUSH 1\nCALLHLL 0 4 -1\nPUSH 2\nDIV\n"
      "CALLHLL 0 5 -1\n"
      "I_STRING\nCALLSYS 6\nS_POP\n"
      "PUSH 0\nRETURN\n"
      ".end\n"
      ".main main\n");
  ASSERT_TRUE(image.has_value()) << image.error();
  dir.write("game/t.ain", *image);
  dir.write("game/data.afa", "");
}

// A game with no font option draws its text with the Gothic face the
// desktop's font configuration finds, and prints the alpha at the middle of
// a text sprite of a full block; with a configuration that knows no default
// Gothic the game does not start, even with a face named on the command line.
TEST(Runner, DefaultGothicFaceComesFromTheDesktopsFontConfiguration) {
  testing_support::GothicFonts gothic;
  VEXLON_SKIP_WITHOUT_GOTHIC(gothic);
  testing_support::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_text_sprite_game(
      dir, "CodeName = \"t.ain\"\nTextEncoding = \"utf8\"\nViewWidth = 64\nViewHeight = 64\n", "",
      "PUSH 32\nCALLHLL 0 1 -1\n"
      "PUSH 1\nS_PUSH \"\u25a0\"\nCALLHLL 0 2 -1\nPOP\n"));
  const std::string empty_config = write_font_config(dir, "nofonts", "");
  const std::string gothic_config = write_gothic_font_config(dir, gothic);
  const std::string failure = testing_support::kNoGothicStartFailure;

  Outcome found = run_program(dir, "game", gothic_config);
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.err.find(failure), std::string::npos) << found.err;
  EXPECT_GT(std::atoi(found.out.c_str()), 128) << found.out;

  Outcome none = run_program(dir, "game", empty_config);
  EXPECT_EQ(none.code, 1) << none.err;
  EXPECT_NE(none.err.find(failure + "\n"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");

  // A configured face replaces the default one but does not stand in for it.
  Outcome named =
      run_program(dir, "--font-gothic " + std::string(testing_support::kVlGothicFile) + " game", empty_config);
  EXPECT_EQ(named.code, 1) << named.err;
  EXPECT_NE(named.err.find(failure + "\n"), std::string::npos) << named.err;
}

// A game that ships a font library draws the text of its bitmap face 256
// with it: the text sprite of "A" is the library's solid block, 11 pixels
// wide, fully inked at its middle. A library named with --font-fnl is loaded
// after the folder's and draws the face instead (its block is 7 wide).
TEST(Runner, TheGameFoldersFontLibraryDrawsTheBitmapFace) {
  testing_support::GothicFonts gothic;
  VEXLON_SKIP_WITHOUT_GOTHIC(gothic);
  testing_support::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_text_sprite_game(dir, "CodeName = \"t.ain\"\nViewWidth = 64\nViewHeight = 64\n",
                                                 ".hll SP_SetTextSpriteType Void type:Int\n",
                                                 "PUSH 256\nCALLHLL 0 6 -1\n"
                                                 "PUSH 16\nCALLHLL 0 1 -1\n"
                                                 "PUSH 1\nS_PUSH \"A\"\nCALLHLL 0 2 -1\nPOP\n"
                                                 "PUSH 1\nCALLHLL 0 3 -1\nI_STRING\nCALLSYS 6\nS_POP\n"
                                                 "S_PUSH \" \"\nCALLSYS 6\nS_POP\n"));
  dir.write("game/t.fnl", testing_support::fna_block_letters(16, {11}));
  dir.write("option.fnl", testing_support::fna_block_letters(16, {7}));
  const std::string gothic_config = write_gothic_font_config(dir, gothic);

  Outcome folder = run_program(dir, "game", gothic_config);
  EXPECT_EQ(folder.code, 0) << folder.err;
  EXPECT_EQ(folder.out, "11 255");
  Outcome option = run_program(dir, "--font-fnl option.fnl game", gothic_config);
  EXPECT_EQ(option.code, 0) << option.err;
  EXPECT_EQ(option.out, "7 255");
}

}  // namespace

namespace {

// The hello sample as the game folder "hello" of `dir`, with a home folder.
void write_hello_game(const testing_support::TempDir& dir) {
  const std::filesystem::path source = std::filesystem::path(VEXLON_SOURCE_DIR) / "samples" / "hello";
  const auto text = testing_support::read_file(source / "hello.asm");
  auto image = testing_support::assemble(std::string(text.begin(), text.end()));
  ASSERT_TRUE(image.has_value()) << image.error();
  const auto ini = testing_support::read_file(source / "Vexlon0.ini");
  dir.write("home/.keep", "");
  dir.write("hello/Vexlon0.ini", std::string(ini.begin(), ini.end()));
  dir.write("hello/hello.ain", *image);
}

// The names of the files of a watched folder that were opened since the last call.
std::set<std::string> opened_files(int watch_fd) {
  std::set<std::string> names;
  alignas(inotify_event) char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & IN_OPEN) && e->len > 0) names.insert(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

}  // namespace

// A font option that names a device or a named pipe stops the start with
// words that say so, without waiting on the pipe (the run is bounded, so a
// wait shows as a failure).
TEST(Runner, AFontOptionThatIsNoRegularFileIsNamedAsSuch) {
  testing_support::TempDir dir;
  write_hello_game(dir);
  const std::string fifo = (dir.path() / "pipe.fnl").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string option;
    std::string error;
  };
  const Row rows[] = {
      {"--font-gothic=/dev/zero", "Failed to load gothic font '/dev/zero': \"/dev/zero\" is not a file\n"},
      {"--font-gothic '" + fifo + "'", "Failed to load gothic font '" + fifo + "': \"" + fifo + "\" is not a file\n"},
      {"--font-fnl=/dev/zero", "Failed to load .fnl font '/dev/zero': \"/dev/zero\" is not a file\n"},
      {"--font-fnl '" + fifo + "'", "Failed to load .fnl font '" + fifo + "': \"" + fifo + "\" is not a file\n"},
  };
  for (const Row& r : rows) {
    // The settings that follow become env's, and the program runs under timeout.
    Outcome o = run_program(dir, r.option + " hello", "timeout 60 env");
    EXPECT_EQ(o.code, 1) << r.option << "\n" << o.err;
    EXPECT_TRUE(o.err.ends_with(r.error)) << r.option << "\n" << o.err;
  }
}

// The Scheme start-up file of the working folder is read only by a game run
// with the debugger on; without it (as in the plug-in, whose engine thread
// never attaches a debugger) nothing opens it.
TEST(Runner, SchemeStartupFileIsReadOnlyWithTheDebuggerOn) {
  testing_support::TempDir dir;
  write_hello_game(dir);
  dir.write("debugger.scm", "(define marker 42)\n");
  dir.write("commands.txt", "scheme marker\nc\n");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);

  Outcome plain = run_program(dir, "hello <commands.txt");
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(plain.out.find("Goodbye."), std::string::npos) << plain.out;
  const std::set<std::string> without = opened_files(watch);
  EXPECT_TRUE(without.contains("commands.txt"));  // the watch sees the run's opens
  EXPECT_FALSE(without.contains("debugger.scm"));

  // --nodebug wins over --debug: the game runs through without a console.
  Outcome off = run_program(dir, "--nodebug --debug hello <commands.txt");
  EXPECT_EQ(off.code, 0) << off.err;
  EXPECT_NE(off.out.find("Goodbye."), std::string::npos) << off.out;
  EXPECT_EQ(off.out.find("dbg(cmd)> "), std::string::npos) << off.out;
  EXPECT_FALSE(opened_files(watch).contains("debugger.scm"));

  Outcome debugged = run_program(dir, "--debug hello <commands.txt");
  EXPECT_EQ(debugged.code, 0) << debugged.err;
  EXPECT_NE(debugged.out.find("dbg(cmd)> 42\n"), std::string::npos) << debugged.out;
  EXPECT_TRUE(opened_files(watch).contains("debugger.scm"));
  ::close(watch);
}

// The sample game under --debug with its debug information in the game
// folder's default place: a breakpoint by file and line, line steps that show
// the source, a local value, Scheme, quit.
TEST(Runner, DebuggerStopsAtASourceLineAndSteps) {
  testing_support::TempDir dir;
  write_hello_game(dir);
  // One source line per instruction of square.
  const auto bytes = testing_support::read_file(dir.path() / "hello" / "hello.ain");
  auto image = script::Ain::create(bytes);
  ASSERT_TRUE(image.has_value());
  const auto square = image->function_index_str("square");
  ASSERT_TRUE(square.has_value());
  testing_support::DebugInfoFixture info;
  info.sources = {"square.src"};
  std::string source;
  uint32_t a = image->functions[static_cast<std::size_t>(*square)].address;
  for (int line = 1; line <= 6; ++line) {
    const uint16_t op = static_cast<uint16_t>(image->code[a] | image->code[a + 1] << 8);
    const script::InstructionInfo i = script::instructions::info(op, image->version);
    info.mappings.push_back({a, 0, line});
    source += std::string(i.name) + "\n";
    a += 2 + 4 * i.nr_args;
  }
  dir.write("hello/src/square.src", source);
  dir.write("hello/src/debug_info.json", testing_support::debug_info_json(info));
  dir.write("commands.txt", "bp square.src 3\nc\nnext\nnext\nprint x\nscheme (* 6 7)\nquit\n");

  Outcome run = run_program(dir, "--debug hello <commands.txt");
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string at = fmt::format("0x{:08x}", info.mappings[2][0]);
  EXPECT_NE(run.out.find("Set breakpoint at " + at + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Hit breakpoint at " + at + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dbg(cmd)> square.src:4\tDUP\ndbg(cmd)> square.src:5\tMUL\ndbg(cmd)> 1\ndbg(cmd)> 42\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Goodbye."), std::string::npos) << run.out;
}

// The sample game under --debug, with the console's commands coming through
// a pipe: a breakpoint by name, a local value, a step, a Scheme expression, quit.
TEST(Runner, DebuggerConsoleThroughAPipe) {
  testing_support::TempDir dir;
  write_hello_game(dir);
  dir.write("commands.txt", "bp square\nc\nprint x\nbt\nnext\nscheme (* 6 7)\nquit\n");

  Outcome run = run_program(dir, "--debug hello <commands.txt");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("Set breakpoint at function 'square'"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Hit breakpoint at function 'square'"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dbg(cmd)> 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" in square\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Disassembly"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dbg(cmd)> 42\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Goodbye."), std::string::npos) << run.out;
}

}  // namespace runner_test
