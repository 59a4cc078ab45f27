// Clipboard, InstallInfo, HTTPDownloader and ValueEncryption: a table per
// library of calls with their exact results, errors and log lines.
#include <gtest/gtest.h>

#include <optional>

#include "core/encoding.h"
#include "lib_fixture.h"
#include "libs/core/fixed_answers.h"

namespace core_lib_test {
namespace small_libs_test {

using script::AinDataType;

// The bytes go in as they stand, with no conversion, which lets the tables below hold Shift-JIS,
// cp1251, gbk and deliberately malformed sequences as plain escapes.
core::VexlonString raw(std::string_view bytes) { return core::VexlonString::from_raw(bytes); }

// One fixture serves the whole table, so the clipboard text carries over from step to step and the
// order of the rows is part of the test.
TEST(Clipboard, TextForTheRunOnly) {
  LibFixture f(libs::core_lib::register_clipboard_library());
  // A real heap slot, unlike the -1 used in later tests. Its number also appears in the expected
  // error text, which is why that row is put together with `std::to_string(s)`.
  const int32_t s = heap::alloc_string(f.heap(), raw("copied"));
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  // Each GetText row checks what the rows before it left behind. The last one follows three failed
  // calls and still answers "by ref", so a refused call must not clear or change the stored text.
  // SetText takes a string by value or by reference, while GetText, when it is given an argument,
  // accepts only the reference form.
  const Step steps[] = {
      {"GetText", {}, "String(\"\")"},
      {"SetText", {cell::String{s, raw("copied")}}, "Void"},
      {"GetText", {}, "String(\"copied\")"},
      {"SetText", {cell::RefString{s, raw("by ref")}}, "Void"},
      {"GetText", {}, "String(\"by ref\")"},
      {"SetText", {}, "VM error: Clipboard.SetText: expected at least 1 arguments, got 0"},
      {"SetText", {cell::Int{1}}, "VM error: expected string HLL arg, got Int(1)"},
      {"GetText",
       {cell::String{s, raw("x")}},
       "VM error: expected ref string HLL arg, got String { slot: " + std::to_string(s) + ", value: \"x\" }"},
      {"GetText", {}, "String(\"by ref\")"},
  };
  for (const Step& st : steps) EXPECT_EQ(show(f.call(st.fn, st.args)), st.result) << st.fn << " " << debug(st.args);
  // The second form of GetText: given a ref string, it overwrites that argument ("old" becomes "by
  // ref") and answers Void instead of returning the text. `call_ref` is used because the result
  // has to be read back from `out`.
  std::vector<HllValue> out{cell::RefString{s, raw("old")}};
  EXPECT_EQ(show(f.call_ref("GetText", out)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(out[0]).value.view(), "by ref");
  // Each registration starts with an empty text.
  LibFixture g(libs::core_lib::register_clipboard_library());
  EXPECT_EQ(show(g.call("GetText", {})), "String(\"\")");
}

// The same SetText body answers by the return type the script declares for it: Bool gives
// `Bool(true)`, Void gives `Void`. The declaration therefore has to be in place before the call,
// through the builder callback.
TEST(Clipboard, SetTextAnswersTrueOnlyWhenDeclaredBool) {
  for (auto [declared, result] : {std::pair{AinDataType::Bool, "Bool(true)"}, std::pair{AinDataType::Void, "Void"}}) {
    LibFixture f(libs::core_lib::register_clipboard_library(), 14, [declared](testing_support::AinBuilder& b) {
      const int32_t lib = b.library("Clipboard");
      b.library_function(lib, "SetText", testing_support::type(declared),
                         {{"text", testing_support::type(AinDataType::String)}});
    });
    EXPECT_EQ(show(f.call("SetText", {cell::String{-1, raw("t")}})), result);
  }
}

TEST(InstallInfo, MediaTypeFromTheInstallLocation) {
  struct Case {
    std::optional<std::string> location;
    const char* result;
  };
  // Media type 2 needs a last path part that begins with "DL". "C:\DL\Title" gives 1 because the
  // match is in a middle part, "C:\Games\D" because one letter is too short, and "C:\Games\"
  // because nothing follows the last backslash. No location at all also gives 1.
  const Case cases[] = {
      {std::nullopt, "Int(1)"},       {"C:\\Games\\DLGame", "Int(2)"},
      {"C:\\Games\\Title", "Int(1)"}, {"C:\\DL\\Title", "Int(1)"},
      {"DLGame", "Int(2)"},           {"C:\\Games\\D", "Int(1)"},
      {"C:\\Games\\", "Int(1)"},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_install_info_library());
    // The location is set after the library was registered, so the answer has to be worked out at
    // the time of the call.
    f.machine->options.install_location = c.location;
    EXPECT_EQ(show(f.call("GetInstallMediaType", {})), c.result) << c.location.value_or("(none)");
  }
  LibFixture f(libs::core_lib::register_install_info_library());
  EXPECT_EQ(show(f.call("IsInstalledGame", {cell::Int{1}})), "Bool(false)");
  EXPECT_EQ(show(f.call("IsInstalledGame", {})),
            "VM error: InstallInfo.IsInstalledGame: expected at least 1 arguments, got 0");
}

TEST(HttpDownloader, FixedAnswersAndTheTwoConversions) {
  LibFixture f(libs::core_lib::register_http_downloader_library());
  struct Case {
    const char* fn;
    std::string result;
    bool warns;
  };
  // These calls give a fixed answer whatever they are passed. Only Get and Post are expected to
  // log; the other rows must leave the log empty.
  const Case stubs[] = {
      {"Get", "Bool(false)", true},
      {"Post", "Bool(false)", true},
      {"IsRun", "Bool(false)", false},
      {"Stop", "Void", false},
      {"GetReadSize", "Int(0)", false},
      {"ReadString", "Bool(false)", false},
      {"ReadStringUTF8ToSJIS", "Bool(false)", false},
      {"EncodeString", "Bool(true)", false},
      {"DecodeString", "Bool(true)", false},
  };
  LogCapture log;
  for (const Case& c : stubs) {
    // The second round shows that the warning is logged on every call, not just the first. It
    // relies on `take()` emptying the log, or round two would see two lines.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(show(f.call(c.fn, {cell::Float{1}, cell::Int{2}})), c.result) << c.fn;
      const std::vector<std::string> expected =
          c.warns ? std::vector<std::string>{std::string("WARNING: Unimplemented HLL function: HTTPDownloader.") + c.fn}
                  : std::vector<std::string>{};
      EXPECT_EQ(log.take(), expected) << c.fn;
    }
  }
  // The byte forms below are Python's shift_jis and utf-8 codecs' output.
  struct Conversion {
    const char* fn;
    std::string in, out;
  };
  // The text is rewritten in place and may change length: the single byte 0xB1, a half-width
  // katakana, becomes three bytes in UTF-8 and goes back to one. In the last two rows, 0xFF is not
  // valid UTF-8, whereas C3 A9 is a valid character that Shift-JIS lacks; each gives a single "?",
  // and the call still answers true.
  const Conversion conversions[] = {
      {"SJISToUTF8", "\x8a\xbf\x8e\x9a", "\xe6\xbc\xa2\xe5\xad\x97"},
      {"UTF8ToSJIS", "\xe6\xbc\xa2\xe5\xad\x97", "\x8a\xbf\x8e\x9a"},
      {"SJISToUTF8", "\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},
      {"UTF8ToSJIS", "\xef\xbd\xb1\xef\xbd\xb2", "\xb1\xb2"},
      {"SJISToUTF8", "plain", "plain"},
      // A lead byte without its second byte does not decode.
      {"SJISToUTF8", "a\x81", "a?"},
      {"UTF8ToSJIS", "\xff", "?"},
      {"UTF8ToSJIS", "\xc3\xa9", "?"},
  };
  for (const Conversion& c : conversions) {
    std::vector<HllValue> args{cell::RefString{-1, raw(c.in)}};
    EXPECT_EQ(show(f.call_ref(c.fn, args)), "Bool(true)") << c.fn;
    EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), c.out) << c.fn;
  }
  EXPECT_EQ(show(f.call("SJISToUTF8", {})),
            "VM error: HTTPDownloader.SJISToUTF8: expected at least 1 arguments, got 0");
  // A string passed by value is refused, since the converted text has to be written back to the
  // argument.
  EXPECT_EQ(show(f.call("UTF8ToSJIS", {cell::String{-1, raw("x")}})),
            "VM error: expected ref string HLL arg, got String { slot: -1, value: \"x\" }");
}

TEST(ValueEncryption, TheProtectedFormIsTheValue) {
  LibFixture f(libs::core_lib::register_value_encryption_library());
  // Neither output starts as 7, so finding 7 in both afterwards proves that Set wrote each of
  // them.
  std::vector<HllValue> set{cell::Int{7}, cell::RefInt{-1, 0, 1}, cell::RefInt{-1, 0, 2}, cell::Int{0}};
  EXPECT_EQ(show(f.call_ref("Set", set)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(set[1]).value, 7);
  EXPECT_EQ(std::get<cell::RefInt>(set[2]).value, 7);
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  // Get hands back its first argument as an int, so `true` becomes 1. Bool, Raw and FuncType cells
  // pass as ints but Float does not, even in the third place, whose value does not affect the
  // answer. The two functions also word a short argument list differently: only Set's message
  // names the function.
  const Case cases[] = {
      {"Get", {cell::Int{7}, cell::Int{0}, cell::Int{0}}, "Int(7)"},
      {"Get", {cell::Bool{true}, cell::Raw{0}, cell::FuncType{0}}, "Int(1)"},
      {"Get", {cell::Int{7}, cell::Int{0}}, "VM error: expected at least 3 HLL arguments"},
      {"Get", {cell::Int{7}, cell::Int{0}, cell::Float{0}}, "VM error: expected int HLL arg, got Float(0.0)"},
      {"Set",
       {cell::Int{7}, cell::RefInt{}, cell::RefInt{}},
       "VM error: ValueEncryption.Set: expected at least 4 arguments, got 3"},
      {"Set",
       {cell::Float{7}, cell::RefInt{}, cell::RefInt{}, cell::Int{0}},
       "VM error: expected int HLL arg, got Float(7.0)"},
      {"Set",
       {cell::Int{7}, cell::Int{0}, cell::RefInt{}, cell::Int{0}},
       "VM error: expected ref int HLL arg, got Int(0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(f.call(c.fn, c.args)), c.result) << c.fn << " " << debug(c.args);
}

TEST(FixedAnswers, ZeroWhateverTheArgumentsAndTheMusicReloadText) {
  // A library of another family registers the two bodies under its own names.
  auto lib = HllLibrary::create("ZorvathSpriteEngine");
  lib.add("SYSTEM_IsResetOnce", libs::core_lib::zero_answer());
  lib.add("MUSIC_ReloadParam", libs::core_lib::music_reload_param());
  LibFixture f(std::move(lib));
  // An empty list and a list of mixed types must give the same zero, so the body may not demand or
  // check arguments.
  const std::vector<HllValue> arguments[] = {{}, {cell::Int{5}, cell::Float{2}, cell::String{-1, raw("x")}}};
  for (const auto& args : arguments) EXPECT_EQ(show(f.call("SYSTEM_IsResetOnce", args)), "Int(0)") << debug(args);
  // Unlike the plain zero answer, this body needs a ref string first, which it overwrites; the
  // extra Int after it is ignored.
  std::vector<HllValue> out{cell::RefString{-1, raw("before")}, cell::Int{1}};
  EXPECT_EQ(show(f.call_ref("MUSIC_ReloadParam", out)), "Int(0)");
  EXPECT_EQ(std::get<cell::RefString>(out[0]).value.view(), "Music Reload ok.");
  EXPECT_EQ(show(f.call("MUSIC_ReloadParam", {})),
            "VM error: PlimskSpriteEngine.MUSIC_ReloadParam: expected at least 1 arguments, got 0");
  EXPECT_EQ(show(f.call("MUSIC_ReloadParam", {cell::String{-1, raw("s")}})),
            "VM error: expected ref string HLL arg, got String { slot: -1, value: \"s\" }");
}

// The download-copy test is on the two bytes after the last backslash only.
TEST(InstallInfo, MediaTypeLooksAtTheLastPartOnly) {
  // The test is case-sensitive ("dlGame" gives 1) and anchored at the start of the part ("XDL"
  // gives 1), and "DL" alone is enough. Doubled backslashes do no harm, as only the last one
  // counts.
  const std::pair<const char*, const char*> cases[] = {
      {"DL", "Int(2)"},          {"C:\\x\\DL", "Int(2)"}, {"C:\\x\\dlGame", "Int(1)"}, {"C:\\DLx\\Game", "Int(1)"},
      {"a\\b\\\\DLa", "Int(2)"}, {"", "Int(1)"},          {"XDL", "Int(1)"},
  };
  for (auto [location, result] : cases) {
    LibFixture f(libs::core_lib::register_install_info_library());
    f.machine->options.install_location = location;
    EXPECT_EQ(show(f.call("GetInstallMediaType", {cell::Int{1}})), result) << location;
  }
}

// The conversions follow the game's encoding, not always Shift-JIS. Byte
// forms from Python's cp1251, gbk and utf-8 codecs.
TEST(HttpDownloader, ConversionsInTheGamesEncoding) {
  struct Case {
    core::TextEncoding encoding;
    const char* fn;
    std::string in, out;
  };
  // Despite the names, the "SJIS" side is whatever encoding the game uses. A character the target
  // lacks becomes one "?", however many bytes it had: the three-byte kanji under Cp1251 gives "?".
  // With a UTF-8 game, the bad byte 0xFF becomes EF BF BD, the replacement character, which that
  // encoding can hold.
  const Case cases[] = {
      {core::TextEncoding::Cp1251, "SJISToUTF8", "\xe0\xff", "\xd0\xb0\xd1\x8f"},
      {core::TextEncoding::Cp1251, "UTF8ToSJIS", "\xd0\xb0\xd1\x8f", "\xe0\xff"},
      {core::TextEncoding::Cp1251, "UTF8ToSJIS", "\xe6\xbc\xa2", "?"},
      {core::TextEncoding::Gbk, "SJISToUTF8", "\xba\xba", "\xe6\xb1\x89"},
      {core::TextEncoding::Gbk, "UTF8ToSJIS", "\xe6\xb1\x89", "\xba\xba"},
      {core::TextEncoding::Utf8, "SJISToUTF8", "\xe6\xb1\x89", "\xe6\xb1\x89"},
      {core::TextEncoding::Utf8, "UTF8ToSJIS", "a\xff", "a\xef\xbf\xbd"},
      {core::TextEncoding::ShiftJis, "SJISToUTF8", "a\x82", "a?"},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_http_downloader_library());
    // The encoding must be chosen before the call. A new fixture for each row keeps one row's
    // encoding from reaching the next.
    f.use_game(c.encoding);
    std::vector<HllValue> args{cell::RefString{-1, raw(c.in)}, cell::Int{0}};
    EXPECT_EQ(show(f.call_ref(c.fn, args)), "Bool(true)") << c.fn;
    EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), c.out) << c.fn << " " << static_cast<int>(c.encoding);
  }
  LibFixture f(libs::core_lib::register_http_downloader_library());
  EXPECT_EQ(show(f.call("UTF8ToSJIS", {})),
            "VM error: HTTPDownloader.UTF8ToSJIS: expected at least 1 arguments, got 0");
  EXPECT_EQ(show(f.call("SJISToUTF8", {cell::Int{1}})), "VM error: expected ref string HLL arg, got Int(1)");
}

TEST(ValueEncryption, ArgumentForms) {
  LibFixture f(libs::core_lib::register_value_encryption_library());
  // Long values keep their low 32 bits: 2^32 - 3 is 0xFFFFFFFD, which reads as -3 in a signed int.
  // A function-type reference serves as an output just like an int reference, and the fourth
  // argument must be present but may be a Float.
  std::vector<HllValue> set{cell::LongInt{(int64_t{1} << 32) - 3}, cell::RefFuncType{-1, 0, 1}, cell::RefInt{-1, 0, 2},
                            cell::Float{0}};
  EXPECT_EQ(show(f.call_ref("Set", set)), "Void");
  EXPECT_EQ(std::get<cell::RefFuncType>(set[1]).value, -3);
  EXPECT_EQ(std::get<cell::RefInt>(set[2]).value, -3);
  // The third argument is checked as strictly as the second: a plain Int cannot receive the value.
  std::vector<HllValue> bad_b{cell::Int{7}, cell::RefInt{-1, 0, 1}, cell::Int{0}, cell::Int{0}};
  EXPECT_EQ(show(f.call_ref("Set", bad_b)), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(show(f.call("Set", {})), "VM error: ValueEncryption.Set: expected at least 4 arguments, got 0");
  // The same cut to 32 bits applies in Get: 5 * 2^32 + 9 loses its upper half and leaves 9.
  EXPECT_EQ(show(f.call("Get", {cell::LongInt{(int64_t{5} << 32) + 9}, cell::Bool{false}, cell::Raw{3}})), "Int(9)");
  EXPECT_EQ(show(f.call("Get", {cell::String{-1, raw("x")}, cell::Int{0}, cell::Int{0}})),
            "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }");
  EXPECT_EQ(show(f.call("Get", {})), "VM error: expected at least 3 HLL arguments");
}

}  // namespace small_libs_test
}  // namespace core_lib_test
