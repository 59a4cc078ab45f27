// DaskelSoundEngine over a real mixer and writer-made sounds: argument
// checks, the channel and id families, the numbered-name mode of _PreLink,
// the Prepare overloads and the conversions.
#include "audio/engine_channels.h"
#include "media_fixture.h"
#include "testing/data_writers.h"

namespace media_lib_test {
namespace daskel_sound_engine_test {

constexpr const char* kLib = "DaskelSoundEngine";

HllValue i(int32_t v) { return cell::Int{v}; }
HllValue b(bool v) { return cell::Bool{v}; }
// Slot -1 means that no heap slot stands behind the text; the cell carries the string itself, so
// the tests need no allocation for it.
HllValue s(const char* v) { return cell::String{-1, str(v)}; }

// Drives one fixture through a whole life of a music channel, a sound channel, a prepared id and a
// sound effect. Results depend on position: Music_Play on channel 3 answers 0 before Music_Prepare
// and 1 after it, so a step inserted or moved can change the answers below it.
TEST(DaskelSoundEngine, CallsInSequence) {
  // Each step runs on the state the earlier ones left.
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    // The complete text from show, be it a value or an error message, compared for equality.
    const char* result;
  };
  // Numbers to check new rows against: music 1 is 1000 ms and 44100 samples long, which agrees at
  // 44100 samples a second. Sound_GetTimeLength takes a channel, while Sound_GetDataLength takes a
  // data number, so 12 answers 200 there with nothing prepared. The second Music_Unprepare answers
  // 0 because the first one already emptied the channel.
  const Step steps[] = {
      {"Music_Play", {i(3)}, "Int(0)"},  // empty channel
      // The mixer functions are SystemService's own, errors and all.
      {"GetMixerNumof", {}, "Int(0)"},
      {"GetMixerVolume", {i(0)}, "SystemService.GetMixerVolume: expected at least 2 arguments, got 1"},
      {"Play", {i(9)}, "Bool(false)"},   // id not in use
      {"Music_IsExist", {i(1)}, "Bool(true)"},
      {"Music_IsExist", {i(2)}, "Bool(false)"},
      {"Music_Prepare", {i(3), i(1)}, "Int(1)"},
      {"Music_GetLength", {i(3)}, "Int(1000)"},
      {"Music_GetSampleLength", {i(3)}, "Int(44100)"},
      {"Music_Play", {i(3)}, "Int(1)"},
      {"Music_IsPlay", {i(3)}, "Bool(true)"},
      {"Music_Pause", {i(3)}, "Int(1)"},
      {"Music_IsPause", {i(3)}, "Bool(true)"},
      {"Music_Restart", {i(3)}, "Int(1)"},
      {"Music_Seek", {i(3), i(500)}, "Int(1)"},
      {"Music_GetPos", {i(3)}, "Int(500)"},
      {"Music_SetLoopCount", {i(3), i(2)}, "Int(1)"},
      {"Music_GetLoopCount", {i(3)}, "Int(2)"},
      {"Music_Fade", {i(3), i(1000), i(0), b(false)}, "Int(1)"},
      {"Music_IsFade", {i(3)}, "Bool(true)"},
      {"Music_StopFade", {i(3)}, "Int(1)"},
      {"Music_IsFade", {i(3)}, "Bool(false)"},
      {"Music_Stop", {i(3)}, "Int(1)"},
      {"Music_IsPlay", {i(3)}, "Bool(false)"},
      {"Music_Unprepare", {i(3)}, "Int(1)"},
      {"Music_Unprepare", {i(3)}, "Int(0)"},
      {"Sound_Prepare", {i(0), i(1)}, "Int(1)"},
      {"Sound_GetTimeLength", {i(0)}, "Int(500)"},
      {"Sound_Play", {i(0)}, "Int(1)"},
      {"Sound_IsPlay", {i(0)}, "Bool(true)"},
      {"Sound_Fade", {i(0), i(100), i(50), b(true)}, "Int(1)"},
      {"Sound_IsFade", {i(0)}, "Bool(true)"},
      {"Sound_GetDataLength", {i(12)}, "Int(200)"},
      {"Sound_GetDataLength", {i(99)}, "Int(0)"},
      {"Prepare", {i(5), s("se12"), b(false)}, "Bool(true)"},
      {"IsExistID", {i(5)}, "Bool(true)"},
      {"GetLength", {i(5)}, "Int(200)"},
      {"Play", {i(5)}, "Bool(true)"},
      {"IsPlay", {i(5)}, "Bool(true)"},
      {"Fade", {i(5), i(100), cell::Float{0.5f}, b(false), i(0)}, "Bool(true)"},
      {"IsFade", {i(5)}, "Bool(true)"},
      {"Stop", {i(5)}, "Bool(true)"},
      {"Unprepare", {i(5)}, "Bool(true)"},
      {"IsExistID", {i(5)}, "Bool(false)"},
      // The four-argument form prepares only with an empty third argument.
      {"Prepare", {i(6), s("se12"), s("x"), b(false)}, "Bool(false)"},
      {"IsExistID", {i(6)}, "Bool(false)"},
      {"Prepare", {i(6), s("se12"), s(""), b(true)}, "Bool(true)"},
      {"IsExistID", {i(6)}, "Bool(true)"},
      {"Prepare", {i(6), s("se12")}, "Invalid DaskelSoundEngine.Prepare overload"},
      {"Prepare", {i(6), s("se12"), s(""), b(true), i(0)}, "Invalid DaskelSoundEngine.Prepare overload"},
      {"SetSeParam", {i(-1), i(100), b(true)}, "Bool(false)"},
      {"IsExistSeID", {i(-1)}, "Bool(false)"},
      {"PlaySe", {i(2), s("se01")}, "Bool(true)"},
      {"IsPlaySe", {i(2)}, "Bool(true)"},
      {"StopSe", {i(2)}, "Bool(true)"},
      {"IsPlaySe", {i(2)}, "Bool(false)"},
      {"IsExistFile", {s("se01")}, "Bool(true)"},
      {"IsExistFile", {s("nothing")}, "Bool(false)"},
      {"GetLengthFromFile", {s("se12")}, "Int(200)"},
      {"GetGroupNumFromFile", {s("se12")}, "Int(2)"},
      {"GetGroupVolume", {i(0)}, "Float(1.0)"},
      {"GetGroupVolume", {i(999)}, "Float(0.0)"},
      // Argument errors come before anything is touched.
      {"Sound_Fade", {i(0), i(100), i(50)}, "expected at least 4 HLL arguments"},
      {"Music_Play", {}, "missing HLL argument 0"},
      {"Music_Prepare", {i(3)}, "expected at least 2 HLL arguments"},
      {"Fade", {i(5), i(100)}, "missing HLL argument 2"},
  };
  // Built once outside the loop, so that channels, ids and fades carry over from step to step.
  MediaFixture f;
  for (const Step& st : steps) EXPECT_EQ(show(f.call(kLib, st.fn, st.args)), st.result) << st.fn;
  const std::string wrong = show(f.call(kLib, "Music_Prepare", {i(3), s("1")}));
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message describes the offending cell and is left open.
  EXPECT_EQ(wrong.rfind("expected int HLL arg, got ", 0), 0u) << wrong;
  // Asks the audio layer directly instead of going through the library. Channel 3 was stopped and
  // unprepared in the table, and the refused Music_Prepare must not have brought it back.
  EXPECT_FALSE(audio::music_is_playing(f.audio(), 3));
}

// Two declared names act as independent switches: Sound_Seek turns numbers into five-character
// names, and Prepare gets the time maps loaded. The observable sign of the first is music 12,
// which is found only when it is looked up as 00012.
TEST(DaskelSoundEngine, PreLinkChoosesNumberedNames) {
  struct Case {
    std::vector<std::string> declared;
    const char* music_12_exists;  // music number 12 does not exist; the name 00012 does
    bool time_maps;
  };
  // The first three rows set both switches, then each one alone. The fourth shows that the match
  // is case-sensitive, since sound_seek does not count and an unrelated Music_Play changes
  // nothing; the last is a link that declares no functions.
  const Case cases[] = {
      {{"Prepare", "Sound_Seek"}, "Bool(true)", true},
      {{"Sound_Seek"}, "Bool(true)", false},
      {{"Prepare"}, "Bool(false)", true},
      {{"sound_seek", "Music_Play"}, "Bool(false)", false},
      {{}, "Bool(false)", false},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, because the mode chosen by a link stays in force for later calls
    // and would colour the next row.
    MediaFixture f;
    f.pre_link(kLib, c.declared);
    EXPECT_EQ(show(f.call(kLib, "Music_IsExist", {i(12)})), c.music_12_exists) << c.declared.size();
    // The lock is a temporary that ends with this statement, so it is not held across the next
    // library call.
    EXPECT_EQ(f.audio().channels->lock()->time_maps_loaded, c.time_maps) << c.declared.size();
    // The data-number queries keep using numbers.
    EXPECT_EQ(show(f.call(kLib, "Sound_GetDataLength", {i(12)})), "Int(200)");
  }
  MediaFixture f;
  f.pre_link(kLib, {"Sound_Seek"});
  // The mode applies to preparing as well as to the existence check: 12 is looked up as 00012, and
  // the length of 100 read back below belongs to that file.
  EXPECT_EQ(show(f.call(kLib, "Music_Prepare", {i(0), i(12)})), "Int(1)");
  EXPECT_EQ(show(f.call(kLib, "Music_GetLength", {i(0)})), "Int(100)");
  // A later link without Sound_Seek switches the mode off again.
  f.pre_link(kLib, {"Prepare"});
  // Each link decides the mode afresh from its own declarations. Here 12 is a plain number again,
  // no such music exists, and the prepare answers 0.
  EXPECT_EQ(show(f.call(kLib, "Music_Prepare", {i(0), i(12)})), "Int(0)");
}

TEST(DaskelSoundEngine, ConversionsAndFileNames) {
  MediaFixture f;
  // Each row is {milliseconds, samples per second} and the expected count, milliseconds * rate /
  // 1000. For example 10 * 44100 = 441000 gives 441, and -44100 / 1000 gives -44, not -45. 100000
  // * 100000 is 10000000000, which no longer fits 32 bits, so the product has to be formed in 64
  // bits before dividing.
  const std::pair<std::pair<int32_t, int32_t>, int32_t> samples[] = {
      {{1000, 44100}, 44100},
      {{10, 44100}, 441},
      {{-1, 44100}, -44},
      {{1, 999}, 0},
      {{100000, 100000}, 10000000},
      // The quotient truncates toward zero; its low 32 bits are the answer.
      {{-1000, 3}, -3},
      {{-999, 1}, 0},
      {{INT32_MIN, 1000}, INT32_MIN},
      {{INT32_MAX, INT32_MAX}, static_cast<int32_t>(static_cast<uint32_t>(int64_t{INT32_MAX} * INT32_MAX / 1000))},
      {{INT32_MIN, -1}, 2147483},
  };
  for (const auto& [in, out] : samples)
    EXPECT_EQ(show(f.call(kLib, "MillisecondsToSamples", {i(in.first), i(in.second)})),
              "Int(" + std::to_string(out) + ")");
  EXPECT_EQ(show(f.call(kLib, "MillisecondsToSamples", {i(1)})), "expected at least 2 HLL arguments");
  // A bool is accepted where an int is expected and counts as 1: 1 * 1000 / 1000 = 1.
  EXPECT_EQ(show(f.call(kLib, "MillisecondsToSamples", {b(true), i(1000)})), "Int(1)");

  // The arguments live in a named vector because call_ref writes results back into its cells.
  // Starting from "old" shows that the call replaces the text even when it answers 0.
  std::vector<HllValue> args{i(77), cell::RefString{-1, str("old")}};
  EXPECT_EQ(show(f.call_ref(kLib, "GetSoundFileName", args)), "Int(0)");
  EXPECT_EQ(std::get<cell::RefString>(args[1]).value, str(""));
  // A plain int stands where the string reference belongs; the call must refuse it with an error
  // rather than skip the write.
  std::vector<HllValue> bad{i(77), i(1)};
  const std::string wrong = show(f.call_ref(kLib, "GetSoundFileName", bad));
  EXPECT_EQ(wrong.rfind("expected ref string HLL arg, got ", 0), 0u) << wrong;
}

// Works on parse_sound_info alone, with no fixture or mixer: a table is written to bytes and
// parsed back.
TEST(DaskelSoundEngine, TimeMapsTakeTheFirstColumnOfAName) {
  using data::ex::ExValueType;
  namespace w = testing_support;
  // "Group" stands twice: the first column holds the group, the second junk.
  data::ex::ExFile file;
  // Cells match the columns by position, so the first Group holds 3 and the second 99. A parser
  // that let a later column of the same name overwrite an earlier one would report 99.
  file.blocks.push_back(w::ex_block(
      "SoundInfo",
      w::ex_table({w::ex_field(ExValueType::String, "Name"), w::ex_field(ExValueType::Int, "Group"),
                   w::ex_field(ExValueType::Int, "LoopBeginSample"), w::ex_field(ExValueType::Int, "LoopEndSample"),
                   w::ex_field(ExValueType::Int, "Group")},
                  {{w::ex_string("se_01"), w::ex_int(3), w::ex_int(10), w::ex_int(20), w::ex_int(99)}})));
  const auto rows = libs::media_lib::parse_sound_info(w::ex_file(file));
  // Both checks are ASSERTs because the lines below dereference the result and index row 0, which
  // is undefined when parsing failed or gave no rows.
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].group, 3);
  EXPECT_EQ((*rows)[0].loop_begin, 10);
  EXPECT_EQ((*rows)[0].loop_end, 20);
}

// Every argument is checked, in order, before anything is locked or changed;
// the first wrong one names its kind.
TEST(DaskelSoundEngine, ArgumentErrorsComeFirst) {
  // The wrong kind for int and bool parameters alike. Its value is 1, so a refusal comes from the
  // type and not from the number; in the Fade row that lacks argument 4 it serves as a valid
  // volume.
  const HllValue fl = cell::Float{1};
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
    const char* result;  // the answer's start
  };
  // The wording shows how a function checks. "Expected at least N" means the count is tested
  // first, so Music_Fade with no arguments names 4. "Missing HLL argument k" means arguments are
  // read one by one: Fade with {1, "x"} complains about the string at 1 before it notices that 2
  // is absent. Prepare picks its form by count, and only three or four arguments are valid. The
  // long int 0x100000003 reads as channel 3, which is empty, hence 0.
  const Case cases[] = {
      {"Music_Prepare", {s("a"), s("b")}, "expected int HLL arg, got String"},
      {"Music_Fade", {i(0), i(1), i(2), fl}, "expected bool HLL arg, got "},
      {"Music_Fade", {i(0), i(1), s("x"), fl}, "expected int HLL arg, got "},
      {"Music_Fade", {}, "expected at least 4 HLL arguments"},
      {"Music_SetLoopCount", {i(0)}, "expected at least 2 HLL arguments"},
      {"Music_Seek", {}, "expected at least 2 HLL arguments"},
      {"SetSeParam", {i(1), i(2)}, "expected at least 3 HLL arguments"},
      {"SetSeParam", {i(1), i(2), fl}, "expected bool HLL arg, got "},
      {"PlaySe", {i(1)}, "expected at least 2 HLL arguments"},
      {"PlaySe", {i(1), i(2)}, "expected string HLL arg, got "},
      {"IsExistFile", {}, "missing HLL argument 0"},
      {"IsExistFile", {i(1)}, "expected string HLL arg, got "},
      {"GetGroupVolume", {}, "missing HLL argument 0"},
      {"Music_Play", {fl}, "expected int HLL arg, got "},
      // A bool reads as 0 or 1, a long int by its low 32 bits.
      {"Music_Play", {b(true)}, "Int(0)"},
      {"Music_Play", {cell::LongInt{0x100000003}}, "Int(0)"},
      {"Prepare", {}, "Invalid DaskelSoundEngine.Prepare overload"},
      {"Prepare", {i(1)}, "Invalid DaskelSoundEngine.Prepare overload"},
      // A third argument that is not empty answers false before the others are read.
      {"Prepare", {s("x"), s("se12"), s("nonempty"), b(true)}, "Bool(false)"},
      {"Prepare", {s("x"), s("se12"), i(1), b(true)}, "expected string HLL arg, got "},
      {"Prepare", {s("x"), s("se12"), b(true)}, "expected int HLL arg, got "},
      {"Prepare", {i(1), i(2), b(true)}, "expected string HLL arg, got "},
      {"Prepare", {i(1), s("se12"), fl}, "expected bool HLL arg, got "},
      {"Prepare", {i(1), s("se12"), s(""), fl}, "expected bool HLL arg, got "},
      {"Fade", {i(1), i(2), i(3), b(true), i(0)}, "expected float HLL arg, got "},
      {"Fade", {i(1), i(2), fl, b(true)}, "missing HLL argument 4"},
      {"Fade", {}, "missing HLL argument 0"},
      {"Fade", {i(1), s("x")}, "expected int HLL arg, got "},
      {"MillisecondsToSamples", {s("x"), i(1)}, "expected int HLL arg, got "},
      {"MillisecondsToSamples", {}, "expected at least 2 HLL arguments"},
      {"GetSoundFileName", {}, "missing HLL argument 0"},
      {"GetSoundFileName", {i(1)}, "missing mutable HLL argument 1"},
      {"GetSoundFileName", {s("x"), i(1)}, "expected int HLL arg, got "},
      {"Sound_GetGroupNumFromDataNum", {}, "missing HLL argument 0"},
      {"GetLengthFromFile", {s("nothing")}, "Int(0)"},
      {"GetGroupNumFromFile", {s("nothing")}, "Int(2)"},
  };
  for (const Case& c : cases) {
    // Every case starts from untouched state, so the check on id 1 below can only reflect the call
    // just made.
    MediaFixture f;
    const std::string got = show(f.call(kLib, c.fn, c.args));
    // Only the start is compared, since many messages end with a description of the cell that was
    // passed.
    EXPECT_TRUE(got.starts_with(c.result)) << c.fn << " -> " << got << ", wanted " << c.result;
    // 1 is the id used by the Prepare rows that fail on a later argument, so this catches a sound
    // being prepared before all arguments were checked.
    EXPECT_FALSE(audio::engine_id_exists(f.audio(), 1)) << c.fn << ": nothing prepared";
  }
}

// The numbered names: the signed number padded after its sign to five
// characters, in the music or the sound archives.
TEST(DaskelSoundEngine, NumberedNamesPadToFiveCharacters) {
  MediaFixture f;
  // The first argument picks the archive, 0 for music and 1 for sound. The data numbers 30 to 32
  // differ from the names on purpose of the lookup: -3 becomes -0003, with the sign counted in the
  // five characters, 7 becomes 00007, and 123456 is already longer and stays whole.
  f.loader->add(0, 30, "-0003", testing_support::make_ramp_wav(44100, 2, 441));
  f.loader->add(0, 31, "123456", testing_support::make_ramp_wav(44100, 2, 441));
  f.loader->add(1, 32, "00007", testing_support::make_ramp_wav(44100, 2, 441));
  f.pre_link(kLib, {"Sound_Seek", "Prepare"});
  // The false and zero rows matter as much as the hits: number 1 exists in both archives by data
  // number, yet in this mode it is looked up as 00001, which neither holds.
  const std::tuple<const char*, std::vector<HllValue>, const char*> cases[] = {
      {"Music_IsExist", {i(-3)}, "Bool(true)"},  {"Music_IsExist", {i(123456)}, "Bool(true)"},
      {"Music_IsExist", {i(1)}, "Bool(false)"},  {"Sound_IsExist", {i(7)}, "Bool(true)"},
      {"Sound_Prepare", {i(0), i(7)}, "Int(1)"}, {"Sound_Prepare", {i(1), i(1)}, "Int(0)"},
  };
  for (const auto& [fn, args, result] : cases) EXPECT_EQ(show(f.call(kLib, fn, args)), result) << fn;
  // A link whose library index lies beyond the declarations leaves the mode.
  HllContext ctx{*f.machine, f.host};
  ctx.library = 5;
  ASSERT_TRUE((*f.lib(kLib).pre_link)(ctx).has_value());
  // Still finding -3 proves that the mode survived, because only the name -0003 can answer for it.
  EXPECT_EQ(show(f.call(kLib, "Music_IsExist", {i(-3)})), "Bool(true)");
}

// The fades reach their target: an id's float volume comes third but is
// passed last; a stopping fade to silence ends the sound.
TEST(DaskelSoundEngine, StoppingFadesEndTheSound) {
  MediaFixture f;
  ASSERT_EQ(show(f.call(kLib, "Prepare", {i(5), s("se12"), b(false)})), "Bool(true)");
  ASSERT_EQ(show(f.call(kLib, "Play", {i(5)})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "Fade", {i(5), i(100), cell::Float{0.0f}, b(true), i(0)})), "Bool(true)");
  ASSERT_EQ(show(f.call(kLib, "Music_Prepare", {i(0), i(1)})), "Int(1)");
  ASSERT_EQ(show(f.call(kLib, "Music_Play", {i(0)})), "Int(1)");
  // The stop flag is given as the int 1 here and is accepted as true, whereas a float in the same
  // place is an error.
  EXPECT_EQ(show(f.call(kLib, "Music_Fade", {i(0), i(100), i(0), i(1)})), "Int(1)");
  // Moves the engine 300 ms on, well past both 100 ms fades. Music 1 lasts 1000 ms, so its silence
  // at this point comes from the fade and not from reaching its end.
  audio::advance_ms(f.audio(), 300);
  EXPECT_EQ(show(f.call(kLib, "IsPlay", {i(5)})), "Bool(false)");
  EXPECT_EQ(show(f.call(kLib, "Music_IsPlay", {i(0)})), "Bool(false)");
}

}  // namespace daskel_sound_engine_test
}  // namespace media_lib_test
