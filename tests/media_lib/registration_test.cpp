// The family's records, their names, the fixed answers and stubs, and calls
// from a script by the game's own declarations.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "hll/registry.h"
#include "media_fixture.h"

namespace media_lib_test {
namespace registration_test {

// Checks the list twice: the fixture's own records must stand in the order of kMediaLibraryOrder,
// and a registry given the same registration function must answer to each of those names.
TEST(MediaRegistration, RecordsInOrderReachTheRegistry) {
  MediaFixture f;
  // A hard stop, because the loop below indexes libs up to place 23 and a shorter list would be
  // read past its end. A new library changes this count, the loop's bound and the name table of
  // the next test.
  ASSERT_EQ(f.libs.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(f.libs[i].name, libs::media_lib::kMediaLibraryOrder[i]);
  // The registry is handed the registration function and the state, not f.libs, so this lookup
  // covers the way in through the registry and not just the vector the fixture holds.
  auto reg = hll::registry::new_registry(f.state, nullptr, libs::media_lib::register_media_libraries);
  for (auto name : libs::media_lib::kMediaLibraryOrder) EXPECT_TRUE(reg.get(name) != nullptr) << name;
}

// Compares the keys of every library's function map with a fixed table, so a name that is added,
// dropped or misspelt fails here even when no other test calls it.
TEST(MediaRegistration, EachLibraryHasExactlyItsNames) {
  MediaFixture f;
  // One row per library, 24 in all. A name belongs here once it is a key of the map, whether or
  // not it has a body: GetFreeSeID is listed, while NamesWithoutImplementationFailAtCall requires
  // its body to be empty. Sound_Seek is left out on purpose of the match: the library has no such
  // key, although a script may declare it.
  const std::map<std::string, std::vector<std::string>> expect = {
      {"ADVSYS", {"Init", "KEY_IsDown", "SYSTEM_IsResetOnce"}},
      {"Cursor", {"Load", "Set"}},
      {"InputDevice",
       {"Init", "ClearKeyDownFlag", "IsKeyDown", "GetCsrPos", "SetCsrPos", "ClearWheelCount", "GetWheelCountForward",
        "GetWheelCountBack"}},
      {"MusicSystem", {"SetErrorOutput"}},
      {"Sound2ex", {"PreloadSound"}},
      {"PlayDemo", {"Init"}},
      {"PlayMovie", {"Init", "Load", "Play", "Stop", "SetVolume", "IsPlay", "Release"}},
      {"DrawMovie", {"Release", "Load", "Run", "Draw", "SetVolume", "IsEnd", "GetCount"}},
      {"DrawMovie2",
       {"Release", "Load", "Run", "Draw", "SetVolume", "SetInnerVolume", "UpdateVolume", "IsEnd", "GetCount"}},
      {"DrawMovie3", {"Release", "Load", "Run", "Draw", "SetInnerVolume", "UpdateVolume", "IsEnd", "GetCount"}},
      {"KelpraInputEngine",
       {"Mouse_GetPos", "Mouse_MovePosImmediately", "Mouse_HideCursorByGame", "Mouse_IsHideCursorByGame",
        "Mouse_HideByStepMessage", "MouseWheel_ClearCount", "MouseWheel_GetCount", "Key_IsDown",
        "Joystick_ClearCaptureFlag", "Joystick_GetNumofDevice", "Joystick_IsKeyDown", "Joystick_GetAxis"}},
      {"InputString",
       {"SetFont", "SetPos", "Begin", "End", "OpenIME", "CloseIME", "GetResultString", "ClearResultString",
        "SetResultString", "Inputs", "Converts"}},
      {"TovanaLogo", {"Init", "SetWaveNum", "Run"}},
      {"TovanaLogo2", {"Init", "SetWaveNum", "Run"}},
      {"TovanaLogo3", {"Init", "SetWaveNum", "Run"}},
      {"TovanaLogo4", {"Init", "SetWaveNum", "Run"}},
      {"TovanaLogo5", {"Init", "Run"}},
      {"FENDRYDemo", {"Init", "Run", "Run2", "Release"}},
      {"FENDRYEDemo", {"Init", "SetKeyCancelFlag", "Run"}},
      {"HoskiriDemo", {"Init", "Run"}},
      {"HoskiriSDemo", {"Init", "Run", "AddChara"}},
      {"SoundFilePlayer",
       {"Load", "Release", "Play", "Stop", "IsPlay", "GetDuration", "GetPosition", "BeginFadeVolume", "StopFadeVolume",
        "IsFadeVolume", "Update"}},
      {"DaskelSoundEngine",
       {"GetMixerNumof",
        "GetMixerName",
        "GetMixerVolume",
        "GetMixerDefaultVolume",
        "GetMixerMute",
        "SetMixerName",
        "SetMixerVolume",
        "SetMixerMute",
        "SetGlobalFocus",
        "Music_IsExist",
        "Music_Prepare",
        "Music_Unprepare",
        "Music_Play",
        "Music_Stop",
        "Music_IsPlay",
        "Music_SetLoopCount",
        "Music_GetLoopCount",
        "Music_SetLoopStartPos",
        "Music_SetLoopEndPos",
        "Music_Fade",
        "Music_StopFade",
        "Music_IsFade",
        "Music_Pause",
        "Music_Restart",
        "Music_IsPause",
        "Music_GetPos",
        "Music_GetLength",
        "Music_GetSamplePos",
        "Music_GetSampleLength",
        "Music_Seek",
        "Sound_IsExist",
        "Sound_Prepare",
        "Sound_Unprepare",
        "Sound_Play",
        "Sound_Stop",
        "Sound_IsPlay",
        "Sound_Fade",
        "Sound_StopFade",
        "Sound_IsFade",
        "Sound_GetTimeLength",
        "Sound_GetGroupNum",
        "Sound_GetGroupNumFromDataNum",
        "Sound_PrepareFromFile",
        "Sound_GetDataLength",
        "GetMasterGroup",
        "GetBGMGroup",
        "GetSEGroup",
        "GetVoiceGroup",
        "GetGimicSEGroup",
        "GetBackVoiceGroup",
        "GetFreeSeID",
        "IsExistSeID",
        "SetSeParam",
        "PlaySe",
        "StopSe",
        "IsPlaySe",
        "GetFreeID",
        "IsExistID",
        "Prepare",
        "Unprepare",
        "Play",
        "Stop",
        "IsPlay",
        "SetLoopCount",
        "GetLoopCount",
        "Pause",
        "Restart",
        "IsPause",
        "Fade",
        "StopFade",
        "IsFade",
        "Seek",
        "GetPos",
        "GetLength",
        "GetGroupNum",
        "IsExistFile",
        "GetLengthFromFile",
        "GetGroupNumFromFile",
        "GetGroupVolume",
        "MillisecondsToSamples",
        "GetSoundFileName"}},
      {"YeltMisc",
       {"SaveStruct", "LoadStruct", "Init", "FadePlay", "IsPlay", "Stop", "Fade", "IsFade", "SoundLoad", "SoundPlay",
        "SoundStop", "SoundFade", "SoundReverseLR", "SoundIsPlay", "SoundRelease", "IsMute"}},
  };
  // Walks the table, not f.libs, so a library without a row would go unchecked by this loop. The
  // count of 24 in the test above together with the 24 rows here closes that gap.
  for (const auto& [name, fns] : expect) {
    auto& lib = f.lib(name);
    std::vector<std::string> have;
    // Only the keys are gathered; the bodies play no part in the comparison.
    for (const auto& [fn, body] : lib.functions) have.push_back(fn);
    std::vector<std::string> want = fns;
    // Both sides are sorted because the table groups names by topic while the map yields them in
    // its own order. Duplicates are kept, so a name written twice in a row of the table fails the
    // comparison.
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(have, want) << name;
  }
  // The total repeats what the row above already implies: 8 mixer names and 73 others make 81.
  // Adding a function means changing both places.
  EXPECT_EQ(f.lib("DaskelSoundEngine").functions.size(), 81u);  // with the eight mixer functions
  // This hook matters because the library's answers depend on what the script declares. The first
  // two rows of the script test show it: Music_IsExist of 20 is 0 when Sound_Seek is declared and
  // 1 when it is not.
  EXPECT_TRUE(f.lib("DaskelSoundEngine").pre_link);
  EXPECT_FALSE(f.lib("YeltMisc").pre_link);
  // InputString's hook is its only one; it is not a name of the map.
  EXPECT_TRUE(f.lib("InputString").pre_link);
  // The reverse check: outside the two libraries named below no record may carry a link hook, and
  // no record at all may carry an init or fini hook. A library that gains a link hook has to be
  // added to the condition.
  for (const auto& lib : f.libs) {
    if (lib.name != "InputString" && lib.name != "DaskelSoundEngine") {
      EXPECT_FALSE(lib.pre_link) << lib.name;
    }
    EXPECT_FALSE(lib.module_init) << lib.name;
    EXPECT_FALSE(lib.module_fini) << lib.name;
  }
}

// Covers functions whose answer is constant, some silent and some writing a warning on each call.
// Each case pins the answer and the exact log lines together, so turning a silent answer into a
// stub, or the other way round, fails.
TEST(MediaRegistration, FixedAnswersAndWarningStubs) {
  struct Case {
    const char* lib;
    const char* fn;
    std::vector<HllValue> args;
    // The text that show() gives: the debug form of the value, or an error without its "VM error:
    // " lead. That is why a missing argument reads "missing HLL argument 0" here but keeps the
    // lead in the script rows further down.
    const char* result;
    const char* log;  // "" when nothing is written
  };
  // The constant can't be told from the function's name: TovanaLogo5.Init answers 1 and
  // FENDRYEDemo.Init answers 0, while TovanaLogo4.Run gives nothing back and HoskiriDemo.Run gives
  // 0. Scripts see these values, so each is written out.
  const Case cases[] = {
      {"TovanaLogo2", "Init", {}, "Int(1)", "WARNING: Unimplemented HLL function: TovanaLogo2.Init"},
      {"TovanaLogo3", "Init", {}, "Int(1)", "WARNING: Unimplemented HLL function: TovanaLogo3.Init"},
      {"TovanaLogo",
       "SetWaveNum",
       {cell::Int{3}},
       "Void",
       "WARNING: Unimplemented HLL function: TovanaLogo.SetWaveNum"},
      {"KelpraInputEngine",
       "Joystick_GetAxis",
       {cell::Int{0}, cell::Int{1}},
       "Float(0.0)",
       "WARNING: Unimplemented HLL function: KelpraInputEngine.Joystick_GetAxis"},
      {"KelpraInputEngine", "Joystick_GetNumofDevice", {}, "Int(0)", ""},
      {"KelpraInputEngine", "Mouse_HideByStepMessage", {}, "Void", ""},
      {"SoundFilePlayer", "Update", {}, "Bool(true)", ""},
      {"ADVSYS", "Init", {}, "Int(1)", ""},
      {"PlayMovie", "Init", {}, "Int(1)", ""},
      {"DrawMovie3", "UpdateVolume", {}, "Void", ""},
      {"HoskiriDemo", "Run", {}, "Int(0)", "WARNING: Unimplemented HLL function: HoskiriDemo.Run"},
      {"PlayDemo", "Init", {}, "Int(0)", "WARNING: Unimplemented HLL function: PlayDemo.Init"},
      {"YeltMisc", "IsFade", {}, "Int(0)", "WARNING: Unimplemented HLL function: YeltMisc.IsFade"},
      {"YeltMisc", "IsMute", {cell::Int{5}}, "Int(0)", ""},
      {"YeltMisc", "IsMute", {}, "missing HLL argument 0", ""},
      {"DaskelSoundEngine", "GetBGMGroup", {}, "Int(0)", ""},
      // The zero answers read no argument, whatever the script passes.
      {"KelpraInputEngine", "Joystick_GetNumofDevice", {cell::Float{1}, cell::Int{2}}, "Int(0)", ""},
      {"DaskelSoundEngine", "GetMasterGroup", {cell::Float{1}, cell::Int{2}}, "Int(0)", ""},
      {"DaskelSoundEngine", "GetSEGroup", {cell::Float{1}}, "Int(0)", ""},
      {"DaskelSoundEngine", "GetVoiceGroup", {}, "Int(0)", ""},
      {"DaskelSoundEngine", "GetGimicSEGroup", {cell::Int{7}}, "Int(0)", ""},
      {"DaskelSoundEngine", "GetBackVoiceGroup", {}, "Int(0)", ""},
      {"DaskelSoundEngine", "SetGlobalFocus", {cell::Int{1}}, "Void", ""},
      {"SoundFilePlayer", "Update", {cell::String{-1, str("x")}}, "Bool(true)", ""},
      {"MusicSystem",
       "SetErrorOutput",
       {cell::Int{1}},
       "Void",
       "WARNING: Unimplemented HLL function: MusicSystem.SetErrorOutput"},
      {"Sound2ex",
       "PreloadSound",
       {cell::String{-1, str("x")}},
       "Void",
       "WARNING: Unimplemented HLL function: Sound2ex.PreloadSound"},
      {"TovanaLogo4", "Run", {}, "Void", "WARNING: Unimplemented HLL function: TovanaLogo4.Run"},
      {"TovanaLogo5", "Init", {}, "Int(1)", "WARNING: Unimplemented HLL function: TovanaLogo5.Init"},
      {"TovanaLogo5", "Run", {}, "Void", "WARNING: Unimplemented HLL function: TovanaLogo5.Run"},
      {"FENDRYEDemo", "Init", {}, "Int(0)", "WARNING: Unimplemented HLL function: FENDRYEDemo.Init"},
      {"HoskiriDemo", "Init", {}, "Int(1)", "WARNING: Unimplemented HLL function: HoskiriDemo.Init"},
      {"HoskiriSDemo", "Init", {}, "Int(0)", "WARNING: Unimplemented HLL function: HoskiriSDemo.Init"},
      {"InputDevice", "Init", {}, "Void", "WARNING: Unimplemented HLL function: InputDevice.Init"},
      {"Cursor", "Load", {cell::String{-1, str("a")}}, "Int(1)", "WARNING: Unimplemented HLL function: Cursor.Load"},
      // IsMute reads its argument as an integer: a bool or a long int will do.
      {"YeltMisc", "IsMute", {cell::Bool{true}}, "Int(0)", ""},
      {"YeltMisc", "IsMute", {cell::LongInt{1}}, "Int(0)", ""},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps one call from affecting the next. The log capture starts
    // after the fixture is built, so lines written during the setup are not counted against the
    // case.
    MediaFixture f;
    LogCapture log;
    // Calling twice tells a warning on every call from a warning given once: a stub must leave two
    // equal lines. call() takes its arguments by value, so the second round starts from the same
    // ones as the first.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(show(f.call(c.lib, c.fn, c.args)), c.result) << c.lib << c.fn;
    // The stubs write at the warning level, on every call.
    const std::string line = std::string("1 ") + c.log;
    // An empty log text asks for no lines at all, not for an empty line. Otherwise the line is
    // expected twice, with its level in front, as in "1 WARNING: Unimplemented HLL function:
    // Cursor.Load".
    const std::vector<std::string> want = *c.log ? std::vector<std::string>{line, line} : std::vector<std::string>{};
    EXPECT_EQ(log.leveled_lines(), want) << c.lib << "." << c.fn;
  }
  MediaFixture f;
  const std::string wrong = show(f.call("YeltMisc", "IsMute", {cell::String{-1, str("x")}}));
  // Finding the text at place 0 makes this a test of the beginning only; the rest of the message,
  // which tells what came instead of an int, is left open.
  EXPECT_EQ(wrong.rfind("expected int HLL arg, got ", 0), 0u) << wrong;
}

// A function map has three cases: a key with a body, a key with an empty body, and no key. This
// test pins the second for nine names and the third for one. It looks into the map directly
// because the fixture's call() itself expects a body and would report a failure first.
TEST(MediaRegistration, NamesWithoutImplementationFailAtCall) {
  MediaFixture f;
  // Spelling out std::pair in the first element settles the type of the list; the plain braces
  // after it could not be deduced by themselves.
  for (auto [lib, fn] : {std::pair{"HoskiriSDemo", "Run"},
                         {"FENDRYEDemo", "SetKeyCancelFlag"},
                         {"FENDRYEDemo", "Run"},
                         {"HoskiriSDemo", "AddChara"},
                         {"DaskelSoundEngine", "Sound_GetGroupNum"},
                         {"DaskelSoundEngine", "Sound_PrepareFromFile"},
                         {"DaskelSoundEngine", "GetFreeSeID"},
                         {"DaskelSoundEngine", "GetFreeID"},
                         {"KelpraInputEngine", "Mouse_IsHideCursorByGame"}}) {
    auto& l = f.lib(lib);
    auto it = l.functions.find(fn);
    // The key must exist before its body is looked at, since the next line reads through the
    // iterator.
    ASSERT_TRUE(it != l.functions.end()) << lib << "." << fn;
    // An empty body converts to false. What a script gets when it calls such a name is checked in
    // the last row of the script test, where GetFreeSeID ends the run.
    EXPECT_FALSE(it->second) << lib << "." << fn;
  }
  // The contrast to the names above: TovanaLogo5 has no SetWaveNum key at all, unlike TovanaLogo
  // to TovanaLogo4. A script that declares and calls it gets the same kind of error as for a key
  // without a body.
  EXPECT_TRUE(f.lib("TovanaLogo5").functions.find("SetWaveNum") == f.lib("TovanaLogo5").functions.end());
}

// Calls as a compiled game makes them: the libraries and functions declared in
// the script image (the link hooks see the image's own declarations and their
// places), the argument cells the declared kinds give (long ints, booleans,
// function types and raw words where ints are read), references written back
// after the call and results pushed as declared. Each row runs main over the
// whole family in a game folder with a sound file and a file that is no
// movie; a word of `stack` between single quotes is a string slot holding
// that text, and a failed run ends the stack with its error.
TEST(MediaRegistration, ScriptCallsReachTheLibrariesByTheirDeclarations) {
  // One script and what it must leave behind. The declarations and the code are assembly text for
  // one image, and a row passes only if both the final stack and the log match.
  struct Row {
    const char* what;
    // The order of these lines matters, because the code refers to libraries and functions by
    // place. The declared kinds matter too: they decide how many cells a call takes from the
    // stack. Sound_Fade declared with three arguments fails with "expected at least 4 HLL
    // arguments".
    const char* declarations;
    // CALLHLL takes the library's place among the .library lines, then the function's place among
    // that library's .hll lines, both counted from 0. In the first row CALLHLL 1 2 -1 is
    // Music_IsExist of DaskelSoundEngine. A declaration put in the middle shifts the numbers of
    // those after it.
    const char* code;
    // Bottom of the stack first. Void calls push nothing, and a float shows as its raw word:
    // GetGroupVolume's 1065353216 is the bit pattern of 1.0. In the last row the 9 pushed after
    // the failing call is missing, which shows that the run stopped there.
    std::vector<std::string> stack;
    // Left out by most rows, which then demand that nothing is logged. A %s stands for the game
    // folder, whose path is known only when the test runs.
    std::vector<std::string> log = {};
  };
  // Several numbers follow from the fixture's sounds at 44100 frames a second: 8820 frames give
  // the 200 ms of sound 12, and 44100 frames the 1000 ms of music 1. With Sound_Seek declared,
  // music 12 exists and 20 does not, since the file for number 20 is named "00012"; without it the
  // answers swap. MillisecondsToSamples computes 100000 * 100000 / 1000 = 10000000, whose product
  // of 10^10 would not fit in 32 bits.
  const Row rows[] = {
      {"the numbered-name mode from the image's own declaration, in its second place",
       ".library Other\n.hll X Int\n.library DaskelSoundEngine\n.hll Prepare Bool id:Int f:String m:Bool\n"
       ".hll Sound_Seek Int c:Int\n.hll Music_IsExist Bool n:Int\n.hll Sound_GetDataLength Int n:Int",
       "PUSH 12\nCALLHLL 1 2 -1\nPUSH 20\nCALLHLL 1 2 -1\nPUSH 12\nCALLHLL 1 3 -1",
       {"1", "0", "200"}},
      {"data numbers without Sound_Seek",
       ".library DaskelSoundEngine\n.hll Prepare Bool id:Int f:String m:Bool\n.hll Music_IsExist Bool n:Int",
       "PUSH 12\nCALLHLL 0 1 -1\nPUSH 20\nCALLHLL 0 1 -1",
       {"0", "1"}},
      {"channels read long int, bool, raw and function-type cells",
       ".library DaskelSoundEngine\n.hll Music_Prepare Int c:LongInt n:Bool\n.hll Music_Play Int c:HllParam\n"
       ".hll Music_IsPlay Bool c:FuncType\n.hll Music_GetLength Int c:Int\n"
       ".hll Music_Fade Int c:Int t:Int v:Int s:Int\n.hll Music_IsFade Bool c:Int",
       "PUSH 3\nPUSH 1\nCALLHLL 0 0 -1\nPUSH 3\nCALLHLL 0 1 -1\nPUSH 3\nCALLHLL 0 2 -1\nPUSH 3\nCALLHLL 0 3 -1\n"
       "PUSH 3\nPUSH 1000\nPUSH 0\nPUSH 0\nCALLHLL 0 4 -1\nPUSH 3\nCALLHLL 0 5 -1",
       {"1", "1", "1", "1000", "1", "1"}},
      {"Fade with a raw float word; a declaration one argument short",
       ".library DaskelSoundEngine\n.hll Prepare Bool id:Int f:String m:Bool\n"
       ".hll Fade Bool id:Int t:Int v:HllParam s:Bool c:Int\n.hll IsFade Bool id:Int\n"
       ".hll SetSeParam Bool id:Int i:Int o:Bool\n.hll Sound_Fade Int c:Int t:Int v:Int",
       "PUSH 1\nS_PUSH \"se01\"\nPUSH 0\nCALLHLL 0 0 -1\nPUSH 1\nPUSH 100\nPUSH 0.5\nPUSH 0\nPUSH 0\nCALLHLL 0 1 -1\n"
       "PUSH 1\nCALLHLL 0 2 -1\nPUSH -1\nPUSH 100\nPUSH 1\nCALLHLL 0 3 -1\nPUSH 1\nPUSH 2\nPUSH 3\nCALLHLL 0 4 -1",
       {"1", "1", "1", "0", "VM error: expected at least 4 HLL arguments"}},
      {"Prepare declared with four arguments prepares only with an empty third",
       ".library DaskelSoundEngine\n.hll Prepare Bool id:Int f:String s:String m:Bool\n.hll IsExistID Bool id:Int",
       "PUSH 2\nS_PUSH \"se01\"\nS_PUSH \"x\"\nPUSH 0\nCALLHLL 0 0 -1\nPUSH 2\nCALLHLL 0 1 -1\nPUSH 3\n"
       "S_PUSH \"se01\"\nS_PUSH \"\"\nPUSH 0\nCALLHLL 0 0 -1\nPUSH 3\nCALLHLL 0 1 -1",
       {"0", "0", "1", "1"}},
      {"a sound name written back into a string variable; conversions in 64 bits",
       ".global g String \"old\"\n.library DaskelSoundEngine\n.hll GetSoundFileName Int n:Int s:RefString\n"
       ".hll MillisecondsToSamples Int a:LongInt b:Int\n.hll GetGroupVolume Float g:Bool",
       "PUSH 5\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 100000\nPUSH 100000\n"
       "CALLHLL 0 1 -1\nPUSH 0\nCALLHLL 0 2 -1",
       {"0", "''", "10000000", "1065353216"}},
      {"the pointer through references, the wheel, keys, pad and cursor",
       ".global x Int 5\n.global y Int 6\n.library KelpraInputEngine\n"
       ".hll Mouse_MovePosImmediately Bool x:Bool y:LongInt\n.hll Mouse_GetPos Int x:RefInt y:RefInt\n"
       ".hll MouseWheel_GetCount Void f:RefInt b:RefInt\n.hll Key_IsDown Int c:Int\n"
       ".hll Joystick_IsKeyDown Bool p:Int k:Int\n.library InputDevice\n.hll GetCsrPos Int x:RefInt y:RefInt\n"
       ".hll SetCsrPos Int x:Int y:Int\n.library Cursor\n.hll Set Void s:Int",
       "PUSH 1\nPUSH 7\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nCALLHLL 0 1 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\nPUSH 30\nPUSH 40\nCALLHLL 1 1 -1\nPUSHGLOBALPAGE\n"
       "PUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nCALLHLL 1 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\n"
       "PUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nCALLHLL 0 2 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\n"
       "PUSH 1\nREF\nPUSH -1\nCALLHLL 0 3 -1\nPUSH 1\nPUSH 5\nCALLHLL 0 4 -1\nPUSH 12\nCALLHLL 2 0 -1",
       {"1", "1", "1", "7", "1", "1", "30", "40", "0", "0", "0", "0"},
       {"[HLL:Cursor] WARNING: Cursor.Set: unexpected argument 12"}},
      {"the committed text kept on reading where Inputs is declared",
       ".library InputString\n.hll SetResultString Void s:String\n.hll GetResultString String\n.hll Inputs Bool",
       "S_PUSH \"abc\"\nCALLHLL 0 0 -1\nCALLHLL 0 1 -1\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1",
       {"'abc'", "'abc'", "0"}},
      {"a struct saved and loaded under another case; the loop warning; an argument missing from the declaration",
       ".struct S\n.member a Int\n.member t String\n.global g Struct:0\n.global h Struct:0\n.library YeltMisc\n"
       ".hll SaveStruct Int s:Struct f:String\n.hll LoadStruct Int s:Struct f:String\n"
       ".hll SoundLoad Int c:LongInt n:Bool\n.hll SoundIsPlay Int c:Int\n.hll SoundPlay Void c:Int l:Int\n"
       ".hll IsMute Int",
       "PUSHGLOBALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\nPUSHGLOBALPAGE\nPUSH 1\nNEW 0 -1\nASSIGN\nPOP\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 0\nPUSH 7\nASSIGN\nPOP\nPUSHGLOBALPAGE\nPUSH 0\nREF\nDUP\nSP_INC\n"
       "S_PUSH \"s.dat\"\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\nDUP\nSP_INC\nS_PUSH \"S.DAT\"\n"
       "CALLHLL 0 1 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\nPUSH 0\nREF\nPUSH 2\nPUSH 1\nCALLHLL 0 2 -1\nPUSH 2\nPUSH 0\n"
       "CALLHLL 0 4 -1\nPUSH 2\nCALLHLL 0 3 -1\nCALLHLL 0 5 -1",
       {"1", "1", "7", "1", "1", "VM error: missing HLL argument 0"},
       {"[HLL:YeltMisc] WARNING: sound loop is not supported"}},
      {"a sound file loaded by name in another case and played with a bool loop count",
       ".library SoundFilePlayer\n.hll Load Bool f:String\n.hll Play Bool l:Bool\n.hll IsPlay Bool\n"
       ".hll GetDuration Int\n.hll Release Void\n.hll BeginFadeVolume Bool v:Int",
       "CALLHLL 0 2 -1\nS_PUSH \"BGM.wav\"\nCALLHLL 0 0 -1\nPUSH 1\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1\nCALLHLL 0 3 -1\n"
       "CALLHLL 0 4 -1\nCALLHLL 0 2 -1\nCALLHLL 0 3 -1\nPUSH 5\nCALLHLL 0 5 -1",
       {"0", "1", "1", "1", "500", "0", "0", "VM error: expected at least 2 HLL arguments"}},
      {"one movie slot: nothing loaded, then a file that is no movie",
       ".library PlayMovie\n.hll Load Int f:String\n.hll Play Int\n.hll IsPlay Int\n.hll SetVolume Bool v:Int\n"
       ".library DrawMovie\n.hll IsEnd Bool\n.hll Draw Bool s:Int\n.hll GetCount Int\n.hll Load Bool f:String\n"
       ".library DrawMovie3\n.hll SetVolume Bool v:Int",
       "PUSH 50\nCALLHLL 0 3 -1\nS_PUSH \"none.mpg\"\nCALLHLL 0 0 -1\nCALLHLL 0 1 -1\nCALLHLL 1 0 -1\n"
       "S_PUSH \"text.mpg\"\nCALLHLL 1 3 -1\nCALLHLL 1 0 -1\nPUSH -2\nCALLHLL 1 1 -1\nPUSH -1\nCALLHLL 1 1 -1\n"
       "CALLHLL 0 2 -1\nCALLHLL 1 2 -1\nPUSH 50\nCALLHLL 0 3 -1\nPUSH 1\nCALLHLL 2 0 -1",
       {"0", "0", "0", "1", "1", "1", "0", "1", "0", "0", "1", "1", "unimplemented HLL function: DrawMovie3.SetVolume"},
       {"Skipped movie %s/text.mpg: the port plays MPEG-1 movies only (Invalid movie stream: not an MPEG-PS file)"}},
      {"the demo without its archive; a name the library does not have",
       ".library FENDRYDemo\n.hll Run Int\n.hll Init Int\n.hll Run2 Int\n.hll Release Void\n"
       ".library TovanaLogo5\n.hll SetWaveNum Void n:Int",
       "CALLHLL 0 0 -1\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1\nCALLHLL 0 3 -1\nPUSH 1\nCALLHLL 1 0 -1",
       {"0", "0", "0", "1", "unimplemented HLL function: TovanaLogo5.SetWaveNum"},
       {"[HLL:FENDRYDemo] WARNING: %s/fqDemo.alk: failed to open .alk"}},
      {"a name known without a body stops the run at its call, as a name the library lacks does",
       ".library DaskelSoundEngine\n.hll Music_IsExist Bool n:Int\n.hll GetFreeSeID Int",
       "PUSH 20\nCALLHLL 0 0 -1\nCALLHLL 0 1 -1\nPUSH 9",
       {"1", "unimplemented HLL function: DaskelSoundEngine.GetFreeSeID"}},
  };
  // One folder serves all the rows. Some of them rely on what is not in it: none.mpg must fail to
  // load, and fqDemo.alk must be missing for the demo's warning to appear.
  testing_support::TempDir dir;
  // The row that plays it asks for "BGM.wav", so the lower-case name on disk is part of the test.
  // Its 22050 frames are the 500 that GetDuration must answer.
  dir.write("bgm.wav", testing_support::make_ramp_wav(44100, 2, 22050));  // 500 ms
  dir.write("text.mpg", std::string_view("not a movie at all"));
  for (const Row& r : rows) {
    // Adds the row's description to any failure below, which would otherwise show only the stacks
    // or lines that differ.
    SCOPED_TRACE(r.what);
    // The fixture supplies the state, the sounds, the records and the host. Its own machine is not
    // the one that runs the row: run_main_body is given the script text and the registry instead.
    MediaFixture f(dir.path().string());
    HllRegistry registry;
    // The records are moved out, so from here on f.lib() and f.call() must not be used on this
    // fixture.
    for (auto& lib : f.libs) registry.insert(std::move(lib));
    LogCapture log;
    VmOptions options;
    // The options given to the fixture stay with its own machine, so the folder has to be set
    // again for this run. Without it the script would look for its files elsewhere.
    options.game_dir = dir.path().string();
    const auto run = testing_support::run_main_body(r.declarations, r.code, f.host, std::move(registry), options);
    // The expected words are passed in along with the run, as their quotes mark which slots are to
    // be read as strings. A failed run adds its error as the last word, so rows that end in an
    // error need no separate check.
    EXPECT_EQ(testing_support::stack_texts(run, r.stack), r.stack);
    std::vector<std::string> lines;
    // Each line is copied because the rows are const. Only the first %s is replaced: "Skipped
    // movie %s/text.mpg: ..." becomes the same line with the full path of the folder.
    for (std::string line : r.log) {
      if (auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, dir.path().string());
      lines.push_back(line);
    }
    // These lines come without the level in front, unlike leveled_lines() in the test of the
    // stubs. The whole list is compared, so an extra warning fails the row as much as a missing
    // one.
    EXPECT_EQ(log.lines(), lines);
  }
}

// system.Reset keeps the machine's reset marker: the game's second run sees it.
TEST(MediaRegistration, ResetOnceSeenAfterTheGameResetItself) {
  MediaFixture f;
  HllRegistry registry;
  // Moves the records out of the fixture, as the script test does; only f.host is used after this.
  for (auto& lib : f.libs) registry.insert(std::move(lib));
  // In the first run the library answers 0, so IFNZ falls through and CALLSYS 5 resets the game.
  // In the second run it answers 1, the jump to "again" is taken, and 1 + 40 goes to CALLSYS 0 as
  // the result. If the marker were lost in the reset, each run would reset once more and the sum
  // would not be reached.
  const auto run = testing_support::run_game_text(
      ".version 14\n.library ADVSYS\n.hll SYSTEM_IsResetOnce Int\n.function main Int\nCALLHLL 0 0 -1\n"
      "IFNZ again\nCALLSYS 5\nagain:\nCALLHLL 0 0 -1\nPUSH 40\nADD\nCALLSYS 0\nPUSH 0\nRETURN\n.end\n.main main\n",
      f.host, std::move(registry));
  // Stops the test on a failed run and shows its error, since the next line reads the value out of
  // the result.
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message_text();
  // 41 needs the second answer to be 1. A result of 40 would mean that the script went on past
  // CALLSYS 5 without the marker being set.
  EXPECT_EQ(*run.result, 41);
}

}  // namespace registration_test
}  // namespace media_lib_test
