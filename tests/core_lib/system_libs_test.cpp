// The system, Vexlon3VM and SystemService libraries: save-file copies,
// output lines, the function name list, group-save comments and the
// SystemService answers that come from the running game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/encoding.h"
#include "lib_fixture.h"
#include "libs/core/system_libs.h"
#include "testing/headless_state.h"
#include "testing/shared_structs.h"
#include "testing/temp_dir.h"

namespace core_lib_test {
namespace system_libs_test {

// Makes a string argument that belongs to no heap slot (slot -1). The bytes are taken as they are,
// so text outside ASCII must already be in the game's encoding.
cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

// Reads the whole file in binary, so line ends and zero bytes come back unchanged. A file that
// cannot be opened reads as an empty string, just like an empty file, which is why the tests ask
// for existence separately.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Makes the parent folders first, then replaces what the file held. The stream is a temporary that
// closes at the end of its statement, so the bytes are in the file before a library call reads it.
// The view's length decides how much is written, zero bytes included.
void write(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// One library call and the text that show() gives for its outcome. Answers and errors are compared
// as the same kind of text, so one table can mix calls that succeed with calls that fail.
struct Row {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

// A library fixture whose machine saves into a temporary folder. The save folder is one level
// below the temporary one, so a name that climbs out with ".." would still land inside `dir`,
// where a test can look for it. `dir` is declared before `f` and so outlives the machine.
struct SaveFolderFixture {
  testing_support::TempDir dir;
  LibFixture f;
  // `script` adds the structs or functions a test needs. It is handed to the fixture's
  // constructor, so a test that captures variables by reference must declare them before the
  // fixture.
  explicit SaveFolderFixture(HllLibrary lib, const std::function<void(testing_support::AinBuilder&)>& script = {})
      : f(std::move(lib), 14, script) {
    f.machine->options.save_folder = (dir.path() / "save").string();
    std::filesystem::create_directories(dir.path() / "save");
  }
  std::filesystem::path save(std::string_view name) { return dir.path() / "save" / name; }
};

TEST(SystemLib, BackupSaveFileAndOutputLine) {
  SaveFolderFixture x(libs::core_lib::register_system_library());
  auto& f = x.f;
  // The first argument is the copy to make, the second the file to copy. A source that does not
  // exist still answers true, and no copy appears.
  EXPECT_EQ(show(f.call("BackupSaveFile", {S("b.asd"), S("none.asd")})), "Bool(true)");
  EXPECT_FALSE(std::filesystem::exists(x.save("b.asd")));
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end: \0, \1 and the four letters make 6 bytes.
  write(x.save("a.asd"), std::string("\0\1save", 6));
  // The old copy has 16 bytes and the new one 6, so a copy that only wrote over the start would
  // leave a tail and fail the comparison.
  write(x.save("b.asd"), "older and longer");
  EXPECT_EQ(show(f.call("BackupSaveFile", {S("b.asd"), S("a.asd")})), "Bool(true)");
  EXPECT_EQ(read(x.save("b.asd")), std::string("\0\1save", 6));
  // The backslash counts as a folder separator here, so the name points above the save folder. The
  // call answers false instead of raising an error.
  EXPECT_EQ(show(f.call("BackupSaveFile", {S("..\\out.asd"), S("a.asd")})), "Bool(false)");
  EXPECT_FALSE(std::filesystem::exists(x.dir.path() / "out.asd"));
  EXPECT_EQ(show(f.call("BackupSaveFile", {S("b.asd")})),
            "VM error: system.BackupSaveFile: expected at least 2 arguments, got 1");

  EXPECT_EQ(show(f.call("OutputLine", {S("")})), "String(\"\")");
  EXPECT_EQ(show(f.call("OutputLine", {S("hi")})), "String(\"hi\")");
  // Each line reaches the host with a line end added, the empty one too, while the answer is the
  // text without it.
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"output \n", "output hi\n"}));
  EXPECT_EQ(show(f.call("OutputLine", {})), "VM error: system.OutputLine: expected at least 1 arguments, got 0");
}

// Struct save files through the library: a list of structs written and read
// back, the comment functions, and the argument errors.
TEST(SystemLib, StructSaveFiles) {
  SaveFolderFixture x(libs::core_lib::register_system_library(), [](testing_support::AinBuilder& b) {
    b.structure("P").member("n", script::AinDataType::Int).member("s", script::AinDataType::String);
  });
  auto& f = x.f;
  // Both structs are of structure 0, the "P" declared above. q keeps the values it was made with,
  // which show up in the file as 0 and "".
  const int32_t p = heap::new_struct(f.heap(), 0).value();
  const int32_t q = heap::new_struct(f.heap(), 0).value();
  ASSERT_TRUE(heap::write_var(f.heap(), p, 0, 42).has_value());
  // The new struct already holds a slot in its string member. That slot is released before the
  // slot of "hi" is written in its place.
  heap::unref(f.heap(), f.words(p)[1]);
  ASSERT_TRUE(
      heap::write_var(f.heap(), p, 1, heap::alloc_string(f.heap(), core::VexlonString::from_raw("hi"))).has_value());
  const int32_t list = f.array(17, {p, q});
  // The comment is written before any struct save exists, and the save that follows must keep it.
  // Its two bytes of game text stand in the file as three bytes of UTF-8.
  EXPECT_EQ(show(f.call("WriteSerializeStructComment", {S("st.json"), S("\x82\xA0")})), "Bool(true)");
  EXPECT_EQ(show(f.call("SerializeStruct", {S("st.json"), cell::Array{list}})), "Bool(true)");
  EXPECT_EQ(read(x.save("st.json")),
            "{\"comment\":\"\xE3\x81\x82\",\"structs\":[{\"name\":\"P\",\"values\":[42,\"hi\"]},"
            "{\"name\":\"P\",\"values\":[0,\"\"]}]}");
  // Loaded the other way round: q takes p's values.
  const int32_t swapped = f.array(17, {q, p});
  // Values go to the structs by their place in the list: the first saved entry (42, "hi") goes to
  // q and the second (0, "") to p, so both structs change.
  EXPECT_EQ(show(f.call("DeserializeStruct", {S("st.json"), cell::Array{swapped}})), "Bool(true)");
  EXPECT_EQ(f.words(q)[0], 42);
  EXPECT_EQ(testing_support::string_at(*f.machine, f.words(q)[1]), "hi");
  EXPECT_EQ(f.words(p)[0], 0);
  // Outputs are read back from the argument vector, so calls with outputs go through call_ref with
  // a named vector instead of a temporary list.
  std::vector<HllValue> out{S("st.json"), cell::RefString{}};
  EXPECT_EQ(show(f.call_ref("ReadSerializeStructComment", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(out[1]).value.view(), "\x82\xA0");
  // A null list writes no structs and keeps the comment; it then loads only
  // into an empty list.
  EXPECT_EQ(show(f.call("SerializeStruct", {S("st.json"), cell::Array{f.null_array()}})), "Bool(true)");
  EXPECT_EQ(read(x.save("st.json")), "{\"comment\":\"\xE3\x81\x82\",\"structs\":[]}");
  // Slot -1 passes for an empty list, which fits a file with no structs. The list of two in the
  // next call does not fit it and is refused with false.
  EXPECT_EQ(show(f.call("DeserializeStruct", {S("st.json"), cell::Array{-1}})), "Bool(true)");
  EXPECT_EQ(show(f.call("DeserializeStruct", {S("st.json"), cell::Array{list}})), "Bool(false)");
  // The output starts as "keep" to show that a failed read leaves it alone.
  out = {S("none.json"), cell::RefString{-1, core::VexlonString::from_raw("keep")}};
  EXPECT_EQ(show(f.call_ref("ReadSerializeStructComment", out)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefString>(out[1]).value.view(), "keep");
  // Without a comment to give, the output is not looked at.
  EXPECT_EQ(show(f.call("ReadSerializeStructComment", {S("none.json"), cell::Int{0}})), "Bool(false)");
  // The bad slot is tried both as the list itself (999999) and as an element of a good list
  // (999998). The last row uses st.json because that file has a comment to give, so the wrong kind
  // of output is noticed.
  const Row rows[] = {
      {"SerializeStruct", {S("a.json")}, "VM error: system.SerializeStruct: expected at least 2 arguments, got 1"},
      {"DeserializeStruct", {S("a.json"), cell::Int{1}}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"SerializeStruct", {S("a.json"), cell::Raw{999999}}, "invalid page index: 999999"},
      {"SerializeStruct", {S("a.json"), cell::Array{f.ints({999998})}}, "invalid page index: 999998"},
      {"ReadSerializeStructComment",
       {S("st.json"), S("x")},
       "VM error: expected ref string HLL arg, got String { slot: -1, value: \"x\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn;
  // The failed saves above must not leave even an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(x.save("a.json")));
}

// A struct save of structs that share their members is held to the machine's
// save budget: a chain of 14, each holding the next in two members, is
// written once for each of its 8192 paths and passes 64 KiB; a ring stops at
// the depth limit. Either way the call fails and the old file stays.
TEST(SystemLib, SerializeStructOfSharedStructsKeepsToTheSaveBudget) {
  int32_t first = 0;
  // The callback runs while x is being built and sets `first`, the index of the first structure
  // declared. The chains and the ring below are made from it, so they can only be made after this
  // statement.
  SaveFolderFixture x(libs::core_lib::register_system_library(),
                      [&](testing_support::AinBuilder& b) { first = testing_support::declare_shared_structs(b, 14); });
  auto& f = x.f;
  // 64 << 10 is 65536, the limit named in the error text below.
  f.machine->save_budget = 64 << 10;
  write(x.save("st.json"), "the old file");
  // The chain and the ring are both built on the heap while this table is filled, before the first
  // call. The chain starts at structure `first`; the ring uses the one at first + 14, past the 14
  // of the chain.
  const Row rows[] = {
      {"SerializeStruct",
       {S("st.json"), cell::Array{f.array(17, {testing_support::make_chain(f.heap(), first, 14)})}},
       "VM error: values too large in a struct save: the save would pass its limit of 65536 bytes"},
      {"SerializeStruct",
       {S("st.json"), cell::Array{f.array(17, {testing_support::make_ring(f.heap(), first + 14, 3)})}},
       "VM error: values nested too deeply in a struct save"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(show(f.call(r.fn, r.args)), r.result);
    EXPECT_EQ(read(x.save("st.json")), "the old file");
  }
  // Within the budget the chain of 13 that starts at its second struct saves.
  const int32_t thirteen = testing_support::make_chain(f.heap(), first + 1, 13);
  // Clears the 65536 set above before the last save. Starting one struct later halves the paths:
  // the last of the 13 is reached along 2^12 = 4096 of them.
  f.machine->save_budget.reset();
  EXPECT_EQ(show(f.call("SerializeStruct", {S("st.json"), cell::Array{f.array(17, {thirteen})}})), "Bool(true)");
}

// What a load into structs would let go is counted once for each struct,
// never once for each path to it: the last of a chain of 60 structs, each
// holding the next in two members, is reached along 2^59 paths. The struct
// save stops at its budget, and the load of a file that holds no struct save
// (or of no file) answers false, each with the file as it was.
TEST(SystemLib, StructFilesOfALongChainOfSharedStructsAnswerAtOnce) {
  constexpr int kChain = 60;
  int32_t first = 0;
  SaveFolderFixture x(libs::core_lib::register_system_library(), [&](testing_support::AinBuilder& b) {
    first = testing_support::declare_shared_structs(b, kChain);
  });
  auto& f = x.f;
  f.machine->save_budget = 64 << 10;
  const int32_t list = f.array(17, {testing_support::make_chain(f.heap(), first, kChain)});
  const std::string junk(1000, 'x');
  // The first round has a file of junk, the second none. The order matters little, as each round
  // removes the file at its end, and removing one that is not there is no error.
  for (bool file : {true, false}) {
    if (file) write(x.save("st.json"), junk);
    EXPECT_EQ(show(f.call("SerializeStruct", {S("st.json"), cell::Array{list}})),
              "VM error: values too large in a struct save: the save would pass its limit of 65536 bytes")
        << file;
    EXPECT_EQ(show(f.call("DeserializeStruct", {S("st.json"), cell::Array{list}})), "Bool(false)") << file;
    // In the round without a file this also shows that the failed save did not create one.
    EXPECT_EQ(std::filesystem::exists(x.save("st.json")), file);
    if (file) EXPECT_EQ(read(x.save("st.json")), junk);
    std::filesystem::remove(x.save("st.json"));
  }
}

TEST(Vexlon3VMLib, FunctionNameList) {
  SaveFolderFixture x(libs::core_lib::register_vexlon3vm_library(), [](testing_support::AinBuilder& b) {
    b.function("first").emit("RETURN");
    b.function("second").emit("RETURN");
  });
  auto& f = x.f;
  std::vector<std::string> names;
  for (const auto& fn : f.machine->image.functions) names.push_back(std::string(fn.name.view()));
  // Only two functions are declared above, so at least one more comes from the way the fixture
  // builds its script. The expected names are therefore taken from the image, in its order, and
  // not written out here.
  ASSERT_GE(names.size(), 3u);
  const int32_t arr = f.null_array();
  // The list is put into the array the caller passes, even though that array is null at first. The
  // argument may be a RefArray, as here, or a plain Array, as in the second call.
  EXPECT_EQ(show(f.call("GetFunctionNameList", {cell::RefArray{arr}})), "Bool(true)");
  EXPECT_EQ(f.texts(arr), names);
  // Counted with the first list in place, so a second list of the same names must leave the number
  // of live slots unchanged.
  const std::size_t live = testing_support::live_slots(*f.machine);
  // The words are copied now because the next call replaces them.
  std::vector<int32_t> first_slots = f.words(arr);
  EXPECT_EQ(show(f.call("GetFunctionNameList", {cell::Array{arr}})), "Bool(true)");
  EXPECT_EQ(f.texts(arr), names);
  EXPECT_EQ(testing_support::live_slots(*f.machine), live);  // the first list's strings went
  // ... before the new ones were made, which take the slots they gave back.
  std::vector<int32_t> second_slots = f.words(arr);
  // Which name gets which freed slot does not matter, only that the same set of slots is used, so
  // both lists are sorted before they are compared.
  std::ranges::sort(first_slots);
  std::ranges::sort(second_slots);
  EXPECT_EQ(second_slots, first_slots);
  // A live slot that holds a string and not an array, to show that being in use is not enough: it
  // is refused like a slot that does not exist.
  const int32_t str = heap::alloc_string(f.heap(), core::VexlonString::from_raw("s"));
  // The call takes exactly one argument, so two are refused like none. Slot -1 is an error here,
  // whereas DeserializeStruct accepts it as an empty list.
  const Row rows[] = {
      {"GetFunctionNameList", {}, "VM error: Expected function name array"},
      {"GetFunctionNameList", {cell::Array{arr}, cell::Array{arr}}, "VM error: Expected function name array"},
      {"GetFunctionNameList", {cell::Int{1}}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"GetFunctionNameList", {cell::Array{-1}}, "invalid page index: -1"},
      {"GetFunctionNameList", {cell::Raw{str}}, fmt::format("invalid page index: {}", str)},
      {"GetFunctionNameList", {cell::Raw{999999}}, "invalid page index: 999999"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << debug(r.args);
}

TEST(Vexlon3VMLib, GroupSaveComments) {
  SaveFolderFixture x(libs::core_lib::register_vexlon3vm_library());
  auto& f = x.f;
  // The backslash in the save name separates folders, but a slash in the group name becomes "_",
  // so a group cannot add a folder level: "sys/a" gives "save.asd.sys_a.comment" beside the save
  // file.
  EXPECT_EQ(libs::core_lib::group_save_comment(*f.machine, core::VexlonString::from_raw("SaveData\\save.asd"),
                                               core::VexlonString::from_raw("sys/a")),
            x.save("SaveData/save.asd.sys_a.comment").string());
  std::vector<HllValue> out{S("s.asd"), S("g"), cell::RefString{-1, core::VexlonString::from_raw("keep")}};
  EXPECT_EQ(show(f.call_ref("ReadGroupSaveComment", out)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefString>(out[2]).value.view(), "keep");
  // An empty comment is still a comment: the read that follows answers true and replaces "keep"
  // with an empty text, unlike the read before it, which found no file.
  EXPECT_EQ(show(f.call("WriteGroupSaveComment", {S("s.asd"), S("g"), S("")})), "Bool(true)");
  EXPECT_EQ(show(f.call_ref("ReadGroupSaveComment", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(out[2]).value.view(), "");
  // Game text goes to the file as UTF-8 and comes back in the game encoding.
  EXPECT_EQ(show(f.call("WriteGroupSaveComment", {S("s.asd"), S("g\\h"), S("\x82\xA0!")})), "Bool(true)");
  EXPECT_EQ(read(x.save("s.asd.g_h.comment")), "\xE3\x81\x82!");
  out = {S("s.asd"), S("g\\h"), cell::RefString{}};
  EXPECT_EQ(show(f.call_ref("ReadGroupSaveComment", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(out[2]).value.view(), "\x82\xA0!");
  // These two bytes are not valid UTF-8, so the file exists but its read answers false, as for a
  // missing file.
  write(x.save("s.asd.bad.comment"), "\xFF\xFE");
  EXPECT_EQ(show(f.call("ReadGroupSaveComment", {S("s.asd"), S("bad"), cell::RefString{}})), "Bool(false)");
  // A zero byte is valid UTF-8; the game text ends there.
  write(x.save("s.asd.nul.comment"), std::string("ab\0cd", 5));
  out = {S("s.asd"), S("nul"), cell::RefString{}};
  EXPECT_EQ(show(f.call_ref("ReadGroupSaveComment", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(out[2]).value.view(), "ab");
  // The output is looked at only when there is a comment.
  EXPECT_EQ(show(f.call("ReadGroupSaveComment", {S("s.asd"), S("none"), cell::Int{0}})), "Bool(false)");
  EXPECT_EQ(show(f.call("ReadGroupSaveComment", {S("s.asd"), S("g"), cell::Int{0}})),
            "VM error: expected ref string HLL arg, got Int(0)");
  // A save name that climbs out of the save folder answers false, while too few arguments, as in
  // the next call, raise an error.
  EXPECT_EQ(show(f.call("WriteGroupSaveComment", {S("..\\s.asd"), S("g"), S("x")})), "Bool(false)");
  EXPECT_EQ(show(f.call("WriteGroupSaveComment", {S("s")})),
            "VM error: Vexlon3VM.WriteGroupSaveComment: expected at least 3 arguments, got 1");
  EXPECT_EQ(show(f.call("ReadGroupSaveComment", {})),
            "VM error: Vexlon3VM.ReadGroupSaveComment: expected at least 3 arguments, got 0");
}

TEST(SystemServiceLib, AnswersFromTheRunningGame) {
  LibFixture f(libs::core_lib::register_system_service_library(testing_support::headless_shared(1, 1)));
  // The options are set after the library was registered, so the answers below must come from the
  // machine at the time of each call.
  f.machine->options.game_dir = "/data/g";
  f.machine->options.screen_width = 1280;
  f.machine->options.screen_height = 720;
  f.machine->options.game_name = core::VexlonString::from_raw("\x82\xA0game");
  // The rows run in order on one machine: IsViewResizableMode answers false, then true once
  // SetViewResizableMode has run between the two. ScanFloat looks at its output only after it has
  // found a number, so the wrong output type is an error for "1" but not for "abc" or ".".
  const Row rows[] = {
      {"GetGameFolderPath", {}, "String(\"/data/g/\")"},
      {"GetScreenInfo", {}, "String(\"1280x720\")"},
      {"GetViewWidth", {}, "Int(1280)"},
      {"GetDefaultViewHeight", {}, "Int(720)"},
      {"GetGameViewScaleRate", {}, "Float(1.0)"},
      {"GetOSInfo", {}, "String(\"iOS\")"},
      {"GetPlatformType", {cell::Int{5}}, "Int(0)"},
      {"Debug_GetUseVideoMemorySize", {}, "Int(0)"},
      {"Debug_GetUseVideoMemorySize", {cell::Float{1}, cell::Int{2}}, "Int(0)"},
      {"IsResetOnce", {}, "Bool(false)"},
      {"ScanFloat", {S("abc"), cell::Int{0}}, "Bool(false)"},  // the output is not looked at
      {"ScanFloat", {S("."), cell::Int{0}}, "Bool(false)"},
      {"ScanFloat", {S("1"), cell::Int{0}}, "VM error: expected ref float HLL arg, got Int(0)"},
      {"SetMouseCursorConfig", {cell::Int{3}, cell::Int{1}}, "Bool(false)"},
      {"SetMouseCursorConfig", {cell::Int{-1}, cell::Int{1}}, "Bool(false)"},
      {"SetMouseCursorConfig", {cell::Int{1}}, "VM error: expected at least 2 HLL arguments"},
      {"GetTime",
       {cell::RefInt{}, cell::RefInt{}},
       "VM error: SystemService.GetTime: expected at least 3 arguments, got 2"},
      {"GetDate", {}, "VM error: SystemService.GetDate: expected at least 4 arguments, got 0"},
      {"SetAndroidViewOrientation", {S("1")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"1\" }"},
      {"SetAndroidViewOrientation", {cell::Int{1}}, "Void"},
      {"SetAndroidViewKeepScreen", {}, "VM error: missing HLL argument 0"},
      {"IsViewResizableMode", {}, "Bool(false)"},
      {"SetViewResizableMode", {cell::Bool{true}}, "Void"},
      {"IsViewResizableMode", {}, "Bool(true)"},
      {"SetAntiAliasingMode", {}, "Bool(true)"},
      {"UpdateView", {}, "Bool(false)"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);

  // Outputs.
  std::vector<HllValue> out{cell::RefString{}};
  // The same function has two forms: without an argument it answers the text, as in the table, and
  // with a string output it fills that and answers nothing.
  EXPECT_EQ(show(f.call_ref("GetScreenInfo", out)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(out[0]).value.view(), "1280x720");
  EXPECT_EQ(show(f.call_ref("GetGameName", out)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(out[0]).value.view(), "\x82\xA0game");
  // With a string output the call fills it as well, but the answer is still the flag, which the
  // machine's reset_once decides in the next step.
  EXPECT_EQ(show(f.call_ref("IsResetOnce", out)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefString>(out[0]).value.view(), "XXX TTT YYY");
  f.machine->reset_once = true;
  EXPECT_EQ(show(f.call("IsResetOnce", {})), "Bool(true)");
  // Leading spaces are skipped and reading stops at the "x": -1.5e3 is -1500, which a float holds
  // exactly, so it can be compared for equality.
  out = {S("  -1.5e3x"), cell::RefFloat{0, 0, 0}};
  EXPECT_EQ(show(f.call_ref("ScanFloat", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(out[1]).value, -1500.0f);
  // The output starts at 9 so that an untouched one would be seen. Entry 1 is set with 5 and reads
  // back as 1, so the number passed in is not kept as it is.
  out = {cell::Int{1}, cell::RefInt{0, 0, 9}};
  EXPECT_EQ(show(f.call("SetMouseCursorConfig", {cell::Int{1}, cell::Int{5}})), "Bool(true)");
  EXPECT_EQ(show(f.call_ref("GetMouseCursorConfig", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(out[1]).value, 1);
  out = {cell::RefInt{0, 0, 9}};
  // With no message to give, the call answers false but still writes 0 over the 9, unlike the
  // comment reads, which leave their output alone.
  EXPECT_EQ(show(f.call_ref("PopSystemMessage", out)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefInt>(out[0]).value, 0);
  out = {cell::RefString{}, cell::RefInt{0, 0, 9}, cell::RefInt{0, 0, 9}, cell::RefString{}};
  EXPECT_EQ(show(f.call_ref("GetCPUInfo", out)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(out[3]).value.view(), "Apple ARM");
  EXPECT_EQ(std::get<cell::RefInt>(out[1]).value, 0);
  // The answers depend on the clock of the machine that runs the test, so they are held to bounds
  // and not to exact values. An output left at -1 would fail the check of the year.
  out = std::vector<HllValue>(4, cell::RefInt{0, 0, -1});
  EXPECT_EQ(show(f.call_ref("GetDate", out)), "Void");
  EXPECT_GE(std::get<cell::RefInt>(out[0]).value, 2025);
  EXPECT_LE(std::get<cell::RefInt>(out[3]).value, 6);
  // The path ends in exactly one slash: it is added to "/data/g" in the table, not doubled here,
  // and an empty folder gives "/" alone.
  f.machine->options.game_dir = "/data/g/";
  EXPECT_EQ(show(f.call("GetGameFolderPath", {})), "String(\"/data/g/\")");
  f.machine->options.game_dir = "";
  EXPECT_EQ(show(f.call("GetGameFolderPath", {})), "String(\"/\")");
  // A folder name that is no UTF-8 shows U+FFFD, which a UTF-8 game keeps.
  f.use_game(core::TextEncoding::Utf8);
  // The escape ends after FF because "g" is not a hexadecimal digit, so the folder name is that
  // one byte followed by "g".
  f.machine->options.game_dir = "/data/\xFFg";
  const auto text = f.call("GetGameFolderPath", {});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(std::get<ret::String>(*text).value.view(), "/data/\xEF\xBF\xBDg/");
}

TEST(SystemServiceLib, VariableStores) {
  LibFixture f(libs::core_lib::register_system_service_library(testing_support::headless_shared(1, 1)));
  // The rows build on each other and must stay in this order. After "b", "a", "a" again, "A" and
  // "" there are 4 keys, since setting "a" twice replaces its value and case counts. In key order
  // "" comes first, so index 0 then gives "e". An index outside the keys gives an empty text,
  // erasing an unknown key is no error, and a failed Set leaves no key "x" behind.
  const Row rows[] = {
      {"SystemVariable_Set", {S("b"), S("2")}, "Void"},
      {"SystemVariable_Set", {S("a"), S("1")}, "Void"},
      {"SystemVariable_NumofKey", {}, "Int(2)"},
      {"SystemVariable_GetKey", {cell::Int{0}}, "String(\"1\")"},  // values, in key order
      {"SystemVariable_GetKey", {cell::Int{1}}, "String(\"2\")"},
      {"SystemVariable_GetKey", {cell::Int{2}}, "String(\"\")"},
      {"SystemVariable_GetKey", {cell::Int{-1}}, "String(\"\")"},
      {"GameVariable_Get", {S("a")}, "String(\"\")"},  // the stores are separate
      {"GameVariable_NumofKey", {}, "Int(0)"},
      {"SystemVariable_Set", {S("a"), S("3")}, "Void"},
      {"SystemVariable_Get", {S("a")}, "String(\"3\")"},
      {"SystemVariable_Set", {S("A"), S("4")}, "Void"},
      {"SystemVariable_Set", {S(""), S("e")}, "Void"},
      {"SystemVariable_NumofKey", {}, "Int(4)"},
      {"SystemVariable_GetKey", {cell::Int{0}}, "String(\"e\")"},
      {"SystemVariable_IsExist", {S("A")}, "Bool(true)"},
      {"SystemVariable_Erase", {S("A")}, "Void"},
      {"SystemVariable_Erase", {S("none")}, "Void"},
      {"SystemVariable_IsExist", {S("A")}, "Bool(false)"},
      {"SystemVariable_Set", {S("x")}, "VM error: expected at least 2 HLL arguments"},
      {"SystemVariable_Set", {S("x"), cell::Int{1}}, "VM error: expected string HLL arg, got Int(1)"},
      {"SystemVariable_IsExist", {S("x")}, "Bool(false)"},
      {"GameVariable_Get", {}, "VM error: missing HLL argument 0"},
      {"GameVariable_GetKey", {S("0")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"0\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

}  // namespace system_libs_test
}  // namespace core_lib_test
