// The family's records, their names, and the fixed answers and stubs.
#include <algorithm>
#include <map>

#include "hll/registry.h"
#include "media_fixture.h"

namespace media_lib_test {
namespace registration_test {

TEST(MediaRegistration, RecordsInOrderReachTheRegistry) {
  MediaFixture f;
  ASSERT_EQ(f.libs.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(f.libs[i].name, libs::media_lib::kMediaLibraryOrder[i]);
  auto reg = hll::registry::new_registry(f.state, nullptr, libs::media_lib::register_media_libraries);
  for (auto name : libs::media_lib::kMediaLibraryOrder) EXPECT_TRUE(reg.get(name) != nullptr) << name;
}

TEST(MediaRegistration, EachLibraryHasExactlyItsNames) {
  MediaFixture f;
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
  for (const auto& [name, fns] : expect) {
    auto& lib = f.lib(name);
    std::vector<std::string> have;
    for (const auto& [fn, body] : lib.functions) have.push_back(fn);
    std::vector<std::string> want = fns;
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(have, want) << name;
  }
  EXPECT_EQ(f.lib("DaskelSoundEngine").functions.size(), 81u);  // with the eight mixer functions
  EXPECT_TRUE(f.lib("DaskelSoundEngine").pre_link);
  EXPECT_FALSE(f.lib("YeltMisc").pre_link);
  // InputString's hook is its only one; it is not a name of the map.
  EXPECT_TRUE(f.lib("InputString").pre_link);
  for (const auto& lib : f.libs) {
    if (lib.name != "InputString" && lib.name != "DaskelSoundEngine") {
      EXPECT_FALSE(lib.pre_link) << lib.name;
    }
    EXPECT_FALSE(lib.module_init) << lib.name;
    EXPECT_FALSE(lib.module_fini) << lib.name;
  }
}

TEST(MediaRegistration, FixedAnswersAndWarningStubs) {
  struct Case {
    const char* lib;
    const char* fn;
    std::vector<HllValue> args;
    const char* result;
    const char* log;  // "" when nothing is written
  };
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
    MediaFixture f;
    LogCapture log;
    for (int round = 0; round < 2; ++round) EXPECT_EQ(show(f.call(c.lib, c.fn, c.args)), c.result) << c.lib << c.fn;
    // The stubs write at the warning level, on every call.
    const std::string line = std::string("1 ") + c.log;
    const std::vector<std::string> want = *c.log ? std::vector<std::string>{line, line} : std::vector<std::string>{};
    EXPECT_EQ(log.leveled_lines(), want) << c.lib << "." << c.fn;
  }
  MediaFixture f;
  const std::string wrong = show(f.call("YeltMisc", "IsMute", {cell::String{-1, str("x")}}));
  EXPECT_EQ(wrong.rfind("expected int HLL arg, got ", 0), 0u) << wrong;
}

TEST(MediaRegistration, NamesWithoutImplementationFailAtCall) {
  MediaFixture f;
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
    ASSERT_TRUE(it != l.functions.end()) << lib << "." << fn;
    EXPECT_FALSE(it->second) << lib << "." << fn;
  }
  EXPECT_TRUE(f.lib("TovanaLogo5").functions.find("SetWaveNum") == f.lib("TovanaLogo5").functions.end());
}

}  // namespace registration_test
}  // namespace media_lib_test
