// Struct saves on a running machine: the file text, round trips, the comment,
// the conversion rules between values and declarations, and loads that fail
// leaving the machine exactly as it was.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "save/struct_save.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"
#include "tests/save/saving_machine.h"

namespace struct_save_test {

using namespace testing_support;
using save::SaveValue;
using script::AinDataType;

namespace {

// Takes the bytes of the literal as they are, so the names, comments and strings in these tests
// are compared byte for byte.
core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// Inner { a Int, b Int }; Item { n Int, f Float, name String, tags int[],
// grid int[][], inner Inner }. Globals: item Item, other Item, inner Inner.
enum Member { kN, kF, kName, kTags, kGrid, kInner };

// Both helpers dereference the page without a check, so the slot must be live. A member comes back
// as its raw 32-bit word: the number itself for an int, the bit pattern for a float, and a heap
// slot for a string, an array or a nested struct.
struct Machine : save_test_support::SavingMachine {
  vm::Page& page(int32_t slot) { return *vm->heap.live_page(slot); }
  int32_t member(int32_t slot, int m) { return page(slot).values[static_cast<std::size_t>(m)]; }
};

// Declaration order matters here. Inner is structure 0 and Item is structure 1, and the
// type(AinDataType::Struct, n) calls refer to them by those numbers. Item's members must also stay
// in the order of the Member enum, which indexes directly into the page's values.
Machine make_machine(const std::filesystem::path& dir) {
  AinBuilder b(6);
  b.structure("Inner").member("a", AinDataType::Int).member("b", AinDataType::Int);
  b.structure("Item")
      .member("n", AinDataType::Int)
      .member("f", AinDataType::Float)
      .member("name", AinDataType::String)
      .member("tags", type(AinDataType::ArrayInt, -1, 1))
      .member("grid", type(AinDataType::ArrayInt, -1, 2))
      .member("inner", type(AinDataType::Struct, 0));
  // The order of the globals fixes what the tests reach: global(0) is item, global(1) is other and
  // global(2) is inner.
  b.global("item", type(AinDataType::Struct, 1));
  b.global("other", type(AinDataType::Struct, 1));
  b.global("inner", type(AinDataType::Struct, 0));
  Machine m;
  save_test_support::start_machine(m, b, dir);
  return m;
}

// Writes the raw word, so a float has to be passed as its bits. ASSERT_TRUE returns from this
// helper alone: after a failed write the test is marked as failed, but the caller carries on.
void set(Machine& m, int32_t slot, int member, int32_t word) {
  ASSERT_TRUE(vm::heap::write_var(m.vm->heap, slot, member, word).has_value());
}

// Makes a one-dimensional array page of the right length first and then replaces its values with a
// list of that same length, so the page's shape and its contents agree. Returns the heap slot,
// which the caller stores in a member.
int32_t int_array(Machine& m, std::vector<int32_t> values) {
  auto page = vm::heap::new_array(m.vm->heap, 1, std::vector<int32_t>{static_cast<int32_t>(values.size())},
                                  script::ain::code_of(AinDataType::ArrayInt), -1, -1)
                  .value();
  page->values = std::move(values);
  return vm::heap::alloc_page(m.vm->heap, std::move(page));
}

// item: n 7, f 2.5, name "a\tb", tags [1 2 3], grid [[4 5] [6 7]], inner {8, 9}.
void fill(Machine& m) {
  // A nested struct is reached through its own page: the kInner member holds a slot, and the last
  // two writes go to that slot's members 0 and 1 instead of replacing it.
  const int32_t item = m.global(0);
  set(m, item, kN, 7);
  set(m, item, kF, std::bit_cast<int32_t>(2.5f));
  // The old string is released while the member still holds its slot number. Once the new slot is
  // written over it, that number is gone from the page and the old string could no longer be
  // released from here.
  vm::heap::unref(m.vm->heap, m.member(item, kName));
  set(m, item, kName, vm::heap::alloc_string(m.vm->heap, vs("a\tb")));
  vm::heap::unref(m.vm->heap, m.member(item, kTags));
  set(m, item, kTags, int_array(m, {1, 2, 3}));
  // Rank 2 with lengths 2 and 2 gives an outer page whose values are the slots of two row pages,
  // not ints.
  auto grid = vm::heap::new_array(m.vm->heap, 2, std::vector<int32_t>{2, 2},
                                  script::ain::code_of(AinDataType::ArrayInt), -1, -1)
                  .value();
  const int32_t g = vm::heap::alloc_page(m.vm->heap, std::move(grid));
  // The rows are reached through the outer page's slots, which is why the grid is put on the heap
  // before it is filled. Each list has two values, matching the row length asked for above.
  m.page(m.page(g).values[0]).values = {4, 5};
  m.page(m.page(g).values[1]).values = {6, 7};
  vm::heap::unref(m.vm->heap, m.member(item, kGrid));
  set(m, item, kGrid, g);
  set(m, m.member(item, kInner), 0, 8);
  set(m, m.member(item, kInner), 1, 9);
}

// Turns the struct at a slot into a value tree, so two structs can be compared by content even
// though their strings and arrays live in different heap slots.
SaveValue of(const Machine& m, int32_t slot) {
  return save::save_value_from_vm(*m.vm, script::ain::code_of(AinDataType::Struct), slot).value();
}

// What fill() stores, in declaration order. In this raw string \t is a backslash and a t, the JSON
// escape for the real tab in the member. The nested struct is a bare list, [8,9], with no name of
// its own.
constexpr std::string_view kItemText =
    R"({"comment":"","structs":[{"name":"Item","values":[7,2.5,"a\tb",[1,2,3],[[4,5],[6,7]],[8,9]]}]})";

// Checks the exact bytes, an independent JSON reader and the way back into a machine, so an error
// made alike by the writer and the loader would still show up in one of the first two.
TEST(StructSaveTest, WritesTheFileAndLoadsItBack) {
  TempDir dir;
  Machine m = make_machine(dir.path());
  fill(m);
  const int32_t item = m.global(0);
  const int32_t slots[] = {item};
  ASSERT_EQ(save::serialize_struct(*m.vm, vs("s/one.json"), slots), true);
  const std::vector<uint8_t> file = read_file(dir.path() / "s/one.json");
  EXPECT_EQ(std::string(file.begin(), file.end()), kItemText);

  // Python reads the same structure.
  dir.write("check.py",
            "import json, sys\n"
            "j = json.load(open(sys.argv[1] + '/s/one.json'))\n"
            "assert j == {'comment': '', 'structs': [{'name': 'Item', 'values': "
            "[7, 2.5, 'a\\tb', [1, 2, 3], [[4, 5], [6, 7]], [8, 9]]}]}, j\n");
  // The single quotes keep a path with spaces as one argument. A failed Python assert exits with a
  // nonzero status, as does a shell that finds no python3, so the test needs python3 on the path.
  const std::string cmd = "python3 '" + (dir.path() / "check.py").string() + "' '" + dir.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // Loaded into the other struct, the values are the same; loading again
  // releases what the first load made.
  const int32_t other = m.global(1);
  const int32_t into[] = {other};
  ASSERT_EQ(save::deserialize_struct(*m.vm, vs("s/one.json"), into), true);
  EXPECT_EQ(of(m, other), of(m, item));
  // Counted after the first load, because that load can change the number of live slots: other
  // starts with default members and gains, for example, a grid of one outer page and two rows. The
  // second load replaces like with like, so a higher count would mean that old pages were kept.
  const std::size_t live = live_slots(*m.vm);
  ASSERT_EQ(save::deserialize_struct(*m.vm, vs("s/one.json"), into), true);
  EXPECT_EQ(live_slots(*m.vm), live);
}

// The two records read from their objects in any order, unknown keys skipped,
// or from arrays of their members; a float member is written as the double
// its f32 widens to.
TEST(StructSaveTest, FileTextForms) {
  // The flag tells whether the parser accepts the text. The texts that do parse carry the comment
  // "c", which the loop checks as well.
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"both records as arrays", R"(["c",[["Inner",[1,2]]]])", true},
      {"keys in another order and unknown ones",
       R"({"x":1,"structs":[{"values":[1,2],"y":{},"name":"Inner"}],"comment":"c"})", true},
      {"a comment-only array", R"(["c"])", false},
      {"a struct without values", R"({"comment":"c","structs":[{"name":"Inner"}]})", false},
      {"a zero byte after the text", std::string(R"({"comment":"c","structs":[]})") + '\0', false},
  };
  for (const Case& c : cases) {
    // The span carries the full length, so the zero byte in the last case reaches the parser
    // instead of ending the text. That case appends the byte to a std::string for the same reason,
    // since a plain literal would stop there.
    auto f = save::parse_struct_file(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
    EXPECT_EQ(f.has_value(), c.reads) << c.what;
    if (f && c.reads) {
      EXPECT_EQ(f->comment, "c") << c.what;
    }
  }
  TempDir dir;
  Machine m = make_machine(dir.path());
  set(m, m.global(0), kF, std::bit_cast<int32_t>(0.1f));
  const int32_t slots[] = {m.global(0)};
  ASSERT_EQ(save::serialize_struct(*m.vm, vs("f.json"), slots), true);
  const auto text = read_file(dir.path() / "f.json");
  // The match starts at the opening bracket: 0 is the untouched n, and next comes 0.1f widened to
  // a double, 0.10000000149011612. Writing it as 0.1 would fail here.
  EXPECT_NE(std::string(text.begin(), text.end()).find("[0,0.10000000149011612,"), std::string::npos)
      << std::string(text.begin(), text.end());
}

TEST(StructSaveTest, CommentIsKeptAndRewritten) {
  TempDir dir;
  Machine m = make_machine(dir.path());
  const vm::VmOptions& o = m.vm->options;
  // A missing file gives nullopt, which is distinct from the empty string given by a save whose
  // comment is empty.
  EXPECT_EQ(save::read_struct_comment(o, vs("c.json")), std::nullopt);
  // Writing a comment where there is no file creates a save with an empty structs list.
  ASSERT_TRUE(save::write_struct_comment(o, vs("c.json"), vs("day 3")));
  auto text = read_file(dir.path() / "c.json");
  EXPECT_EQ(std::string(text.begin(), text.end()), R"({"comment":"day 3","structs":[]})");
  const int32_t slots[] = {m.global(2)};
  // Serializing takes no comment argument, so it has to carry over the one already in the file.
  // The write of "day 4" below checks the other direction: the new comment leaves the stored
  // structs alone.
  ASSERT_EQ(save::serialize_struct(*m.vm, vs("c.json"), slots), true);
  EXPECT_EQ(save::read_struct_comment(o, vs("c.json")), vs("day 3"));
  ASSERT_TRUE(save::write_struct_comment(o, vs("c.json"), vs("day 4")));
  text = read_file(dir.path() / "c.json");
  EXPECT_EQ(std::string(text.begin(), text.end()),
            R"({"comment":"day 4","structs":[{"name":"Inner","values":[0,0]}]})");
  // A file that is no struct save keeps its bytes when a comment is written,
  // and gives its place to one with an empty comment when structs are.
  dir.write("c.json", "not json");
  EXPECT_EQ(save::read_struct_comment(o, vs("c.json")), std::nullopt);
  EXPECT_FALSE(save::write_struct_comment(o, vs("c.json"), vs("x")));
  text = read_file(dir.path() / "c.json");
  EXPECT_EQ(std::string(text.begin(), text.end()), "not json");
  ASSERT_EQ(save::serialize_struct(*m.vm, vs("c.json"), slots), true);
  EXPECT_EQ(save::read_struct_comment(o, vs("c.json")), vs(""));
  // Outside the save folder nothing is read or written.
  EXPECT_FALSE(save::write_struct_comment(o, vs("../escape.json"), vs("x")));
  // Looks in the parent of the temporary folder, which is where "../escape.json" would land if the
  // name were followed.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.json"));
}

TEST(StructSaveTest, ValuesFollowTheDeclarations) {
  struct Case {
    const char* what;
    std::string values;  // the Item's list
    SaveValue want;      // the Item as loaded
  };
  // Lists stand for arrays and nested structs as well as for the Item itself, so this helper
  // builds all three. A default SaveValue{} is a null array, as opposed to item({}), which is an
  // empty one.
  auto item = [](std::vector<SaveValue> v) { return SaveValue{std::move(v)}; };
  auto i = [](int64_t v) { return SaveValue{v}; };
  // Some numbers traced: 4294967297 is 2^32 + 1. As a float it rounds to 4294967296.0, and as an
  // int its low 32 bits are 1; -4294967295 is -2^32 + 1, so its low bits are 1 too. A float going
  // into an int is cut to a whole number, 2.5 to 2, or clamped, -1e20 to INT32_MIN, and does not
  // wrap.
  const Case cases[] = {
      {"float into int, an Int past 32 bits into a float, a missing string, rows of their own length",
       R"([2.5,4294967297,null,[1],[[1,2],[3]],[1,2]])",
       item({i(2), SaveValue{4294967296.0}, SaveValue{std::string()}, item({i(1)}),
             item({item({i(1), i(2)}), item({i(3)})}), item({i(1), i(2)})})},
      {"clamped floats; a boolean is no float; null arrays", R"([-1e20,true,"s",null,null,[false,1e20]])",
       item({i(INT32_MIN), SaveValue{0.0}, SaveValue{std::string("s")}, SaveValue{}, SaveValue{},
             item({i(0), i(INT32_MAX)})})},
      {"an Int past 32 bits into an int keeps the low bits", R"([4294967297,0,"",[],[],[-4294967295,0]])",
       item({i(1), SaveValue{0.0}, SaveValue{std::string()}, item({}), item({}), item({i(1), i(0)})})},
      {"a nested struct of the wrong length keeps its defaults", R"([0,0.0,"",[],[],[5]])",
       item({i(0), SaveValue{0.0}, SaveValue{std::string()}, item({}), item({}), item({i(0), i(0)})})},
      {"a value of another kind loads as the member's zero, without an error", R"(["x","y",5,"z",7,"v"])",
       item({i(0), SaveValue{0.0}, SaveValue{std::string()}, SaveValue{}, SaveValue{}, item({i(0), i(0)})})},
  };
  // A new machine per case means that a member left at its default really shows the default and
  // not a value from the case before.
  for (const Case& c : cases) {
    TempDir dir;
    Machine m = make_machine(dir.path());
    dir.write("v.json", R"({"structs":[{"values":)" + c.values + R"(,"name":"Item"}],"comment":"x"})");
    const int32_t slots[] = {m.global(0)};
    ASSERT_EQ(save::deserialize_struct(*m.vm, vs("v.json"), slots), true) << c.what;
    // Both sides are written out as text, so a mismatch is reported in the same notation as the
    // case's input.
    std::string got, want;
    save::write_save_value(of(m, m.global(0)), got);
    save::write_save_value(c.want, want);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(StructSaveTest, RefusedFilesLeaveTheMachineAsItWas) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a member short", R"({"comment":"","structs":[{"name":"Item","values":[1,2,"",[],[]]}]})"},
      {"another struct's name", R"({"comment":"","structs":[{"name":"Inner","values":[1,2,"",[],[],[]]}]})"},
      {"two structs for one slot", std::string(R"({"comment":"","structs":[)") +
                                       R"({"name":"Item","values":[1,2,"",[],[],[]]},)" +
                                       R"({"name":"Item","values":[1,2,"",[],[],[]]}]})"},
      {"an object inside the values", R"({"comment":"","structs":[{"name":"Item","values":[1,{},"",[],[],[]]}]})"},
      {"a key twice", R"({"comment":"","comment":"","structs":[]})"},
      {"no comment", R"({"structs":[]})"},
      {"a trailing value", R"({"comment":"","structs":[]} 1)"},
      {"not JSON", "GD\x01\x01"},
  };
  // The machine is filled first, so that it differs from what the bad files carry, such as n 7
  // against 1. A load that stored some members before refusing would then change the snapshot.
  for (const Case& c : cases) {
    TempDir dir;
    Machine m = make_machine(dir.path());
    fill(m);
    dir.write("bad.json", c.text);
    const std::string before = machine_snapshot(*m.vm);
    const int32_t slots[] = {m.global(0)};
    EXPECT_EQ(save::deserialize_struct(*m.vm, vs("bad.json"), slots), false) << c.what;
    EXPECT_EQ(machine_snapshot(*m.vm), before) << c.what;
  }
  // Every cut of a good file is refused with the machine unchanged; a seeded
  // bit flip is refused the same way or loads whole.
  {
    TempDir dir;
    Machine m = make_machine(dir.path());
    fill(m);
    const int32_t slots[] = {m.global(0)};
    ASSERT_EQ(save::serialize_struct(*m.vm, vs("good.json"), slots).value(), true);
    const auto good = read_file(dir.path() / "good.json");
    // This machine is not filled, while the good file comes from a filled one, so even a partly
    // applied load would show in the snapshot.
    Machine target = make_machine(dir.path());
    const int32_t target_slots[] = {target.global(0)};
    const std::string before = machine_snapshot(*target.vm);
    // Starts with an empty file and ends one byte short of the whole, where just the closing brace
    // is missing. The full text is left out because it loads.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
      dir.write("cut.json", std::span(good).first(cut));
      ASSERT_EQ(save::deserialize_struct(*target.vm, vs("cut.json"), target_slots), false) << "cut at " << cut;
      ASSERT_EQ(machine_snapshot(*target.vm), before) << "cut at " << cut;
    }
    // The fixed seed gives the same flips on each run, so the index in a failure message leads
    // back to the same file.
    std::mt19937 rng(77);
    for (int i = 0; i < 400; ++i) {
      auto flipped = good;
      // Toggles exactly one bit, so the result always differs from the good file. It may still be
      // valid: flipping bit 1 of the digit 7 gives 5, which loads.
      flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      dir.write("flip.json", flipped);
      auto r = save::deserialize_struct(*target.vm, vs("flip.json"), target_slots);
      // Damaged text must come back as false, not as an error. Errors are for trouble such as a
      // slot without a page, checked further down.
      ASSERT_TRUE(r.has_value()) << r.error().message_text();
      if (*r) {
        // A load that succeeded has changed the machine, so it is replaced to keep the snapshot in
        // before valid. This relies on make_machine giving the same slots and the same snapshot
        // every time, since target_slots is not read again.
        target = make_machine(dir.path());
        continue;
      }
      ASSERT_EQ(machine_snapshot(*target.vm), before) << "flip " << i;
    }
  }
  // The second struct's name is wrong: the first one stays as it was too.
  TempDir dir;
  Machine m = make_machine(dir.path());
  fill(m);
  dir.write("two.json", R"({"comment":"","structs":[{"name":"Item","values":[1,2,"",[],[],[]]},)"
                        R"({"name":"Item","values":[1,2,"",[],[],[]]}]})");
  const std::string before = machine_snapshot(*m.vm);
  // The second slot is an Inner, but the second record is named Item. The first record matches its
  // slot and holds other values than fill() stored, so every record must be checked before the
  // first one is written.
  const int32_t slots[] = {m.global(0), m.global(2)};
  EXPECT_EQ(save::deserialize_struct(*m.vm, vs("two.json"), slots), false);
  EXPECT_EQ(machine_snapshot(*m.vm), before);
  // A slot that holds no page is an error, and changes nothing either.
  const int32_t bad[] = {m.global(0), 9999};
  auto r = save::deserialize_struct(*m.vm, vs("two.json"), bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message_text(), "invalid page index: 9999");
  EXPECT_EQ(machine_snapshot(*m.vm), before);
  auto w = save::serialize_struct(*m.vm, vs("w.json"), bad);
  ASSERT_FALSE(w.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "w.json"));
}

// A struct save past the save file limit answers false with the old file
// kept, and a load of a file that holds no struct save answers false; each
// says so once, naming the call and the file.
TEST(StructSaveTest, RefusalsAreTold) {
  TempDir dir;
  Machine m = make_machine(dir.path());
  fill(m);
  const int32_t slots[] = {m.global(0)};
  // The text for a filled Item is far longer than 32 bytes, so this save has to be refused.
  m.vm->options.save_file_limit = 32;
  dir.write("s.json", std::string_view("the old file"));
  {
    // The inner scope ends this capture before the next one starts, so each expected list holds
    // just the lines of its own calls.
    LogCapture log;
    EXPECT_EQ(save::serialize_struct(*m.vm, vs("s.json"), slots).value(), false);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"system.SerializeStruct: 's.json' refused: its file would pass "
                                                    "the save file limit of 32 bytes"});
    const auto kept = read_file(dir.path() / "s.json");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old file");
  }
  // With the limit lifted, the refusal below can come only from the content of s.json, which is
  // still "the old file" and not JSON.
  m.vm->options.save_file_limit.reset();
  const std::string before = machine_snapshot(*m.vm);
  LogCapture log;
  EXPECT_EQ(save::deserialize_struct(*m.vm, vs("s.json"), slots).value(), false);
  // A missing file also answers false but logs nothing: the single expected line belongs to
  // s.json.
  EXPECT_EQ(save::deserialize_struct(*m.vm, vs("none.json"), slots).value(), false);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"system.DeserializeStruct: 's.json' refused: it holds no struct save that loads"});
  EXPECT_EQ(machine_snapshot(*m.vm), before);
}

}  // namespace

}  // namespace struct_save_test
