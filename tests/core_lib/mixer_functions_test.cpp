// The mixer functions shared by SystemService and DaskelSoundEngine, and the
// mixer settings files: every function's answers and exact errors, each
// settings form (current, old, damaged, missing), the written text, and that
// the player's file survives a load that failed and a write that failed.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/system.h"
#include "lib_fixture.h"
#include "libs/core/mixer_functions.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"

namespace core_lib_test {
namespace mixer_functions_test {

namespace ms = libs::core_lib::mixer_settings;
using Settings = std::vector<ms::ChannelSetting>;

core::VexlonString str(std::string_view s) { return core::VexlonString::from_raw(s); }

// Two channels: BGM with default 70 and SE with default 250.
audio::AudioSystem two_channels() {
  // The second default lies above 100 on purpose. It tells a clamped volume from the raw default:
  // SE answers 100 through GetMixerVolume and 250 through GetMixerDefaultVolume.
  config::SoundConfig config;
  config.groups = {{str("BGM"), 70}, {str("SE"), 250}};
  return audio::new_audio_system(config);
}

// A library with nothing but the mixer functions in it, over a headless state with the two
// channels. Tests reach the mixer either through f.call, as a script would, or directly through
// s() and settings(). An instance starts from the configured volumes, so building a second one
// plays the part of a new run.
struct MixerFixture : LibFixture {
  hll::StateHandle state = testing_support::headless_shared(64, 48);
  // The LibFixture base is built before the state member, so the registration, which needs both,
  // has to wait for the constructor body.
  MixerFixture() : LibFixture(vm::HllLibrary::create("SystemService")) {
    state->unlocked().audio = two_channels();
    libs::core_lib::register_mixer_functions(lib, state);
  }
  hll::HllState& s() { return state->unlocked(); }
  // Pairs of volume and mute flag in channel order. A fresh fixture gives {70, false}, {100,
  // false}: the 250 of SE is already lowered here.
  Settings settings() { return audio::mixer_settings(s().audio); }
};

// Success prints the debug form of the return value, failure prints the message without its "VM
// error: " lead. The tables can then list the bare error, and a message that lacks the lead passes
// through unchanged.
std::string show(const VmResult<HllRet>& r) {
  if (r) return debug(*r);
  std::string text = r.error().message_text();
  constexpr std::string_view lead = "VM error: ";
  return text.starts_with(lead) ? text.substr(lead.size()) : text;
}

TEST(MixerFunctions, AnswersAndErrors) {
  // One call and its whole effect: the text from show, and, where out is set, the output argument
  // as it must look afterwards.
  struct Row {
    const char* what;
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    std::optional<HllValue> out;  // argument 1 afterwards, when checked
  };
  // Outputs start from a value that differs from the answer, such as 9 before 70, so a write that
  // did not happen shows. Channels 0 and 1 exist; for -1 and 2 the answer is Int(0) even when the
  // second argument is no reference, because the channel is judged before the output's kind. A
  // long int channel is cut to its low 32 bits: 2^32 + 1 becomes 1, hence "SE". Note the return
  // kinds: the default volume and the rename answer Bool, the other functions Int.
  const std::vector<Row> rows = {
      {"two channels", "GetMixerNumof", {}, "Int(2)"},
      {"a channel's volume", "GetMixerVolume", {cell::Int{0}, cell::RefInt{1, 2, 9}}, "Int(1)", cell::RefInt{1, 2, 70}},
      {"a volume over 100 reads 100",
       "GetMixerVolume",
       {cell::Int{1}, cell::RefInt{1, 2, 9}},
       "Int(1)",
       cell::RefInt{1, 2, 100}},
      {"-1 leaves any output alone", "GetMixerVolume", {cell::Int{-1}, cell::Int{5}}, "Int(0)", cell::Int{5}},
      {"the count is no channel", "GetMixerVolume", {cell::Int{2}, cell::String{-1, str("x")}}, "Int(0)"},
      {"default stays unclamped",
       "GetMixerDefaultVolume",
       {cell::Int{1}, cell::RefFuncType{1, 2, 0}},
       "Bool(true)",
       cell::RefFuncType{1, 2, 250}},
      {"default of no channel", "GetMixerDefaultVolume", {cell::Int{7}, cell::RefInt{}}, "Bool(false)"},
      {"mute into a bool",
       "GetMixerMute",
       {cell::Int{0}, cell::RefBool{1, 2, true}},
       "Int(1)",
       cell::RefBool{1, 2, false}},
      {"mute into an int", "GetMixerMute", {cell::Int{0}, cell::RefInt{1, 2, 7}}, "Int(1)", cell::RefInt{1, 2, 0}},
      {"a name", "GetMixerName", {cell::Int{1}, cell::RefString{4, str("")}}, "Int(1)", cell::RefString{4, str("SE")}},
      {"a long int channel",
       "GetMixerName",
       {cell::LongInt{(int64_t{1} << 32) + 1}, cell::RefString{4, {}}},
       "Int(1)",
       cell::RefString{4, str("SE")}},
      {"one argument",
       "GetMixerVolume",
       {cell::Int{0}},
       "SystemService.GetMixerVolume: expected at least 2 arguments, got 1"},
      {"mute with none", "GetMixerMute", {}, "SystemService.GetMixerMute: expected at least 2 arguments, got 0"},
      {"set name short", "SetMixerName", {cell::Int{0}}, "expected at least 2 HLL arguments"},
      {"a channel that is text",
       "SetMixerVolume",
       {cell::String{-1, str("a")}, cell::Int{1}},
       "expected int HLL arg, got String { slot: -1, value: \"a\" }"},
      {"output of the wrong kind",
       "GetMixerVolume",
       {cell::Int{0}, cell::Int{1}},
       "expected ref int HLL arg, got Int(1)"},
      {"name output of the wrong kind",
       "GetMixerName",
       {cell::Int{0}, cell::RefInt{}},
       "expected ref string HLL arg, got RefInt { pageno: -1, varno: 0, value: 0 }"},
      {"a flag that is text",
       "SetMixerMute",
       {cell::Int{0}, cell::String{-1, str("y")}},
       "expected bool HLL arg, got String { slot: -1, value: \"y\" }"},
      {"a name that is a number", "SetMixerName", {cell::Int{0}, cell::Int{3}}, "expected string HLL arg, got Int(3)"},
      {"set on no channel", "SetMixerMute", {cell::Int{2}, cell::Bool{true}}, "Int(0)"},
      {"rename", "SetMixerName", {cell::Int{0}, cell::String{-1, str("Music")}}, "Bool(true)"},
  };
  for (const Row& r : rows) {
    // A new fixture for each row, so the rename in the last row, or a stray change by an earlier
    // one, cannot reach another row.
    MixerFixture f;
    // call_ref writes the outputs back into the vector it is given, and the rows are const.
    std::vector<HllValue> args = r.args;
    EXPECT_EQ(show(f.call_ref(r.fn, args)), r.result) << r.what;
    if (r.out) {
      // Comparing the debug text checks kind, page, variable and value together: the reference
      // must keep its place and its kind while its value changes.
      EXPECT_EQ(debug(args[1]), debug(*r.out)) << r.what;
    }
    // Holds for the rename row too, since a name is no part of the settings pairs.
    EXPECT_EQ(f.settings(), (Settings{{70, false}, {100, false}})) << r.what << ": nothing else changed";
  }
}

TEST(MixerFunctions, SettersClampAndNamesLastTheRun) {
  MixerFixture f;
  // The same output vector serves both volume reads below; the second read must replace the 100
  // left by the first.
  std::vector<HllValue> v = {cell::Int{0}, cell::RefInt{}};
  // Out of range is no error: 150 is stored as 100 and -5 as 0, and the setter still answers
  // Int(1).
  EXPECT_EQ(show(f.call("SetMixerVolume", {cell::Int{0}, cell::Int{150}})), "Int(1)");
  f.call_ref("GetMixerVolume", v);
  EXPECT_EQ(std::get<cell::RefInt>(v[1]).value, 100);
  EXPECT_EQ(show(f.call("SetMixerVolume", {cell::Int{0}, cell::Int{-5}})), "Int(1)");
  f.call_ref("GetMixerVolume", v);
  EXPECT_EQ(std::get<cell::RefInt>(v[1]).value, 0);
  // An int serves as a flag, and a nonzero one such as 3 means muted. Volume 0 on the other
  // channel does not mute it.
  EXPECT_EQ(show(f.call("SetMixerMute", {cell::Int{1}, cell::Int{3}})), "Int(1)");
  EXPECT_EQ(f.settings(), (Settings{{0, false}, {100, true}}));
  EXPECT_EQ(show(f.call("SetMixerName", {cell::Int{0}, cell::String{-1, str("Music")}})), "Bool(true)");
  std::vector<HllValue> n = {cell::Int{0}, cell::RefString{}};
  f.call_ref("GetMixerName", n);
  EXPECT_EQ(std::get<cell::RefString>(n[1]).value.view(), "Music");
  // A new run builds the mixer from the configuration again.
  MixerFixture next;
  // n still holds "Music" from the first fixture, so reading "BGM" proves that the call overwrote
  // it and that the rename stayed with the old run.
  next.call_ref("GetMixerName", n);
  EXPECT_EQ(std::get<cell::RefString>(n[1]).value.view(), "BGM");
}

TEST(MixerSettings, ReadForms) {
  // The files found at the load and the mixer that must result. The expected list covers both
  // channels, because a channel the file says nothing about keeps its configured value.
  struct Case {
    const char* what;
    const char* json;          // nullptr: no such file
    std::vector<uint8_t> old;  // empty: no such file
    Settings expected;
    // Tells that MixerSetting.json was there but could not be used. It stays true when the old
    // file then supplied the values, and it also decides whether one log line is expected.
    bool load_failed;
  };
  const Settings configured = {{70, false}, {100, false}};
  // A volume that is no usable integer (55.5, 2^64 - 1, or absent) reads as 100, and a flag that
  // is not a JSON true reads as unmuted. 4294967346 is 2^32 + 50, so its low 32 bits give 50. In
  // the old form 5 and 8 bytes are read as one and two channels, with 200 lowered to 100, while 6
  // bytes are dropped whole without a log line. A current file that parses wins even with no
  // channels in it; a damaged one lets the old file speak. A stray 0xFF byte in an unrelated
  // member is enough to reject the text.
  const std::vector<Case> cases = {
      {"no files", nullptr, {}, configured, false},
      {"current form",
       R"({"channels":[{"muted":true,"volume":40},{"muted":false,"volume":5}]})",
       {},
       {{40, true}, {5, false}},
       false},
      {"extra entries are ignored",
       R"({"channels":[{"volume":1},{"volume":2},{"volume":3}]})",
       {},
       {{1, false}, {2, false}},
       false},
      {"a real volume, no flag", R"({"channels":[{"volume":55.5}]})", {}, {{100, false}, {100, false}}, false},
      {"negative volume, muted", R"({"channels":[{"volume":-3,"muted":true}]})", {}, {{0, true}, {100, false}}, false},
      {"low 32 bits of a large volume",
       R"({"channels":[{"volume":4294967346}]})",
       {},
       {{50, false}, {100, false}},
       false},
      {"beyond 64 bits", R"({"channels":[{"volume":18446744073709551615}]})", {}, {{100, false}, {100, false}}, false},
      {"an element that is no object", R"({"channels":[7,{"muted":1}]})", {}, {{100, false}, {100, false}}, false},
      {"empty channels suppress the old file", R"({"channels":[]})", {0, 1, 20, 0, 1}, configured, false},
      {"old form", nullptr, {0, 2, 20, 0, 1, 200, 0, 0}, {{20, true}, {100, false}}, false},
      {"old form of the wrong length", nullptr, {0, 1, 20, 0, 1, 0}, configured, false},
      {"old form with no records", nullptr, {0, 0}, configured, false},
      {"damaged text falls back to the old form",
       "{\"channels\":[",
       {0, 1, 30, 0, 0},
       {{30, false}, {100, false}},
       true},
      {"no channels member", R"({"volumes":[]})", {}, configured, true},
      {"not an object", R"([{"volume":1}])", {}, configured, true},
      {"not UTF-8", "{\"channels\":[],\"x\":\"\xff\"}", {}, configured, true},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    // The null test comes first because a string_view must not be built from a null pointer.
    if (c.json) dir.write("MixerSetting.json", std::string_view(c.json));
    if (!c.old.empty()) dir.write("Volume.sav", c.old);
    MixerFixture f;
    // Has to be set before the load, which takes the folder from these options.
    f.machine->options.save_folder = dir.path().string();
    LogCapture log;
    libs::core_lib::load_mixer_settings(f.machine->options, f.s());
    EXPECT_EQ(f.settings(), c.expected) << c.what;
    EXPECT_EQ(f.s().mixer_settings_file.load_failed, c.load_failed) << c.what;
    EXPECT_EQ(log.take().size(), c.load_failed ? 1u : 0u) << c.what;
  }
}

// Walks through one save folder in order: three setters and the exact text, then calls that must
// not write, then a second run that reads the file back.
TEST(MixerSettings, WrittenTextAndWhenNothingIsWritten) {
  testing_support::TempDir dir;
  MixerFixture f;
  f.machine->options.save_folder = dir.path().string();
  EXPECT_EQ(show(f.call("SetMixerMute", {cell::Int{1}, cell::Bool{true}})), "Int(1)");
  EXPECT_EQ(show(f.call("SetMixerVolume", {cell::Int{1}, cell::Int{40}})), "Int(1)");
  EXPECT_EQ(show(f.call("SetMixerVolume", {cell::Int{0}, cell::Int{100}})), "Int(1)");
  const auto bytes = testing_support::read_file(dir.path() / "MixerSetting.json");
  // The exact bytes matter: "muted" before "volume", two spaces of indent, no newline at the end.
  // The file holds the whole mixer, so the last setter's write on channel 0 also carries the
  // earlier changes to channel 1.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "{\n  \"channels\": [\n    {\n      \"muted\": false,\n      \"volume\": 100\n    },\n    {\n"
            "      \"muted\": true,\n      \"volume\": 40\n    }\n  ]\n}");
  // A change of name or of no channel writes nothing; a new run reads it back.
  std::filesystem::remove(dir.path() / "MixerSetting.json");
  // The file was removed just above, so a write by either of these two calls would bring it back
  // and be seen.
  f.call("SetMixerName", {cell::Int{0}, cell::String{-1, str("x")}});
  f.call("SetMixerVolume", {cell::Int{9}, cell::Int{10}});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "MixerSetting.json"));
  // Channel 0 is at 100 already. A setter on an existing channel writes even when the value does
  // not change, and the new file again has channel 1 at 40 and muted.
  f.call("SetMixerVolume", {cell::Int{0}, cell::Int{100}});
  MixerFixture next;
  next.machine->options.save_folder = dir.path().string();
  libs::core_lib::load_mixer_settings(next.machine->options, next.s());
  // A fresh fixture stands at 70 and 100 with nothing muted, so these values can have come from
  // the file alone.
  EXPECT_EQ(next.settings(), (Settings{{100, false}, {40, true}}));

  // Without a save folder of the game's own the change holds, nothing is written.
  testing_support::TempDir other;
  MixerFixture bare;
  bare.machine->options.game_dir = other.path().string();
  EXPECT_EQ(show(bare.call("SetMixerVolume", {cell::Int{0}, cell::Int{10}})), "Int(1)");
  EXPECT_EQ(bare.settings()[0].first, 10);
  // Checks the whole folder and not one file name, so a backup or a temporary file left behind
  // would fail here as well.
  EXPECT_TRUE(std::filesystem::is_empty(other.path()));

  // A mixer without channels never makes the file.
  testing_support::TempDir empty;
  MixerFixture none;
  none.s().audio = audio::new_audio_system(config::SoundConfig{});
  none.machine->options.save_folder = empty.path().string();
  // The save is called directly because no setter could lead to it: with no channels, each channel
  // number is refused before a write.
  EXPECT_FALSE(libs::core_lib::save_mixer_settings(none.machine->options, none.s()));
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

// A damaged file is kept as ".bak" before the first setter writes; the next
// setters leave the kept copy alone.
TEST(MixerSettings, DamagedFileIsKeptBeforeTheFirstWrite) {
  testing_support::TempDir dir;
  const std::string damaged = "{\"channels\":[{\"volume\":12,";
  dir.write("MixerSetting.json", std::string_view(damaged));
  MixerFixture f;
  f.machine->options.save_folder = dir.path().string();
  LogCapture log;
  libs::core_lib::load_mixer_settings(f.machine->options, f.s());
  // This first write moves the damaged text to the ".bak" name or copies it there; either way the
  // new file must then hold channel 0 at 30.
  EXPECT_EQ(f.call("SetMixerVolume", {cell::Int{0}, cell::Int{30}}).has_value(), true);
  // If the backup were made again here, it would hold the text written with 30 and the comparison
  // below would fail.
  f.call("SetMixerVolume", {cell::Int{0}, cell::Int{31}});
  const auto kept = testing_support::read_file(dir.path() / "MixerSetting.json.bak");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), damaged);
  const auto now = testing_support::read_file(dir.path() / "MixerSetting.json");
  // parse_json wants text while read_file gives bytes, so the view is laid over the same memory;
  // now has to outlive it. Channel 1 reads 100, its configured value, as the damaged file supplied
  // nothing.
  EXPECT_EQ(ms::parse_json(std::string_view(reinterpret_cast<const char*>(now.data()), now.size())),
            (Settings{{31, false}, {100, false}}));
  EXPECT_EQ(log.take().size(), 1u) << "one line at the load, none for the writes";
}

// A file that cannot be read is never replaced: the setter keeps the change in
// the mixer, warns once, and writes once the file can be kept.
TEST(MixerSettings, UnreadableFileIsNeverReplaced) {
  testing_support::TempDir dir;
  // A directory under the file's name exists but cannot be read as a file, which gives the failure
  // without depending on access rights.
  std::filesystem::create_directory(dir.path() / "MixerSetting.json");
  MixerFixture f;
  f.machine->options.save_folder = dir.path().string();
  LogCapture log;
  libs::core_lib::load_mixer_settings(f.machine->options, f.s());
  EXPECT_TRUE(f.s().mixer_settings_file.load_failed);
  // The answer speaks for the change in the mixer, not for the file: it is Int(1) although the
  // write fails.
  EXPECT_EQ(show(f.call("SetMixerVolume", {cell::Int{0}, cell::Int{30}})), "Int(1)");
  EXPECT_EQ(show(f.call("SetMixerVolume", {cell::Int{0}, cell::Int{35}})), "Int(1)");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "MixerSetting.json"));
  // The first failing write adds a line and the second is silent, so a script that moves a slider
  // does not fill the log.
  EXPECT_EQ(log.take().size(), 2u) << "the load's line and one for the failing writes";
  std::filesystem::remove(dir.path() / "MixerSetting.json");
  // With the obstacle gone the next setter writes the whole mixer. The file therefore has the 35
  // from the failed write along with the new mute.
  EXPECT_EQ(show(f.call("SetMixerMute", {cell::Int{1}, cell::Bool{true}})), "Int(1)");
  const auto now = testing_support::read_file(dir.path() / "MixerSetting.json");
  EXPECT_EQ(ms::parse_json(std::string_view(reinterpret_cast<const char*>(now.data()), now.size())),
            (Settings{{35, false}, {100, true}}));
}

}  // namespace mixer_functions_test
}  // namespace core_lib_test
