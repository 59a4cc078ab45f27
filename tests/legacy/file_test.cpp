// vmFile and its value codec: the byte layout of every value kind, short
// reads, refused kinds and nesting, the cursor and seek rules, scrambled
// images, the folder listing, paths that would leave the save folder, and
// the writes at Close and at the end of the module.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/format_constants.h"
#include "core/game_context.h"
#include "core/hostpath.h"
#include "hll/state.h"
#include "libs/legacy/legacy_lib.h"
#include "libs/legacy/value_codec.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "tests/legacy/vm_file_run.h"
#include "vm/heap.h"

namespace file_test {

using namespace vm;
using script::AinDataType;
using script::AinType;
using script::ain::code_of;

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }
cell::Int I(int32_t v) { return cell::Int{v}; }
cell::String S(std::string_view s) { return cell::String{-1, vs(s)}; }

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  auto r = core::file::read_all(p);
  return r ? *r : std::vector<uint8_t>{0xEE};
}

// Struct 0 Rec {int i; float f; string s; int[] a}, 1 Long {int i; long l; int j},
// 2 Outer {Rec r; string t}, 3 Named {int i; string s}.
struct FileRun : legacy_test::VmFileRun {
  // With `host_folders` the paths map through the host's registered game
  // and save folders, as in a hosted game, instead of a save-folder override.
  explicit FileRun(bool host_folders = false) {
    testing_support::AinBuilder b(14);
    b.structure("Rec")
        .member("i", AinDataType::Int)
        .member("f", AinDataType::Float)
        .member("s", AinDataType::String)
        .member("a", AinType(AinDataType::ArrayInt, -1, 1));
    b.structure("Long").member("i", AinDataType::Int).member("l", AinDataType::LongInt).member("j", AinDataType::Int);
    b.structure("Outer").member("r", AinType(AinDataType::Struct, 0, 0)).member("t", AinDataType::String);
    b.structure("Named").member("i", AinDataType::Int).member("s", AinDataType::String);
    VmOptions options;
    options.game_dir = (dir.path() / "game").string();
    if (host_folders) {
      std::filesystem::create_directories(options.game_dir);
      options.context = core::GameContext::make(core::TextEncoding::ShiftJis,
                                                core::hostpath::make_roots(options.game_dir, save().string()));
    } else {
      options.save_folder = save().string();
    }
    start(b, options);
  }
  Heap& heap() { return machine->heap; }

  VmResult<void> hook(HllHookKind kind) {
    HllContext ctx{*machine, host};
    return (*lib->hook(kind))(ctx);
  }

  int32_t array(AinDataType code, std::vector<int32_t> words, int32_t struct_type = -1) {
    const int32_t sizes[] = {static_cast<int32_t>(words.size())};
    auto page = heap::new_array(heap(), 1, sizes, code_of(code), struct_type, -1);
    EXPECT_TRUE(page.has_value());
    const int32_t s = heap::alloc_page(heap(), std::move(*page));
    for (std::size_t i = 0; i < words.size(); ++i) heap().live_page(s)->values[i] = words[i];
    return s;
  }
  int32_t strings(const std::vector<std::string>& v) {
    std::vector<int32_t> w;
    for (const auto& s : v) w.push_back(heap::alloc_string(heap(), vs(s)));
    return array(AinDataType::ArrayString, w);
  }
  std::vector<std::string> texts(int32_t slot) {
    std::vector<std::string> out;
    for (int32_t s : heap().live_page(slot)->values) out.push_back(testing_support::string_at(*machine, s));
    return out;
  }
  std::vector<int32_t>& words(int32_t slot) { return heap().live_page(slot)->values; }
  // Replaces a page-valued or string member, releasing what it held.
  void set_member(int32_t page, std::size_t n, int32_t value) {
    const int32_t old = words(page)[n];
    words(page)[n] = value;
    if (old > 0 && heap().is_live(old)) heap::unref(heap(), old);
  }
  int32_t structure(int32_t n) {
    auto s = new_struct_object(*machine, n, host);
    EXPECT_TRUE(s.has_value());
    return s.value_or(-1);
  }
  // A Rec with the given values; its int array holds `a`.
  int32_t rec(int32_t i, float f, std::string_view s, std::vector<int32_t> a) {
    const int32_t r = structure(0);
    words(r)[0] = i;
    words(r)[1] = std::bit_cast<int32_t>(f);
    set_member(r, 2, heap::alloc_string(heap(), vs(s)));
    set_member(r, 3, array(AinDataType::ArrayInt, std::move(a)));
    return r;
  }
};

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The codec on a buffer of its own: the layouts, short reads and the kinds it refuses.
TEST(LegacyValueCodec, LayoutsShortReadsAndRefusedKinds) {
  FileRun r;
  const script::Ain& image = r.machine->image;
  using libs::legacy::VmOpenFile;
  {  // Three ints from ten bytes: two words, then 0 with the last two bytes skipped.
    VmOpenFile f{.path = {}, .data = bytes({1, 0, 0, 0, 2, 0, 0, 0, 9, 9})};
    const int32_t a = r.array(AinDataType::ArrayInt, {7, 7, 7});
    ASSERT_TRUE(libs::legacy::read_page(r.heap(), image, f, a));
    EXPECT_EQ(r.words(a), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(f.position, 10u);
  }
  {  // Strings: their bytes and one zero; read back into three, the third finds the end.
    VmOpenFile f;
    ASSERT_TRUE(libs::legacy::write_page(r.heap(), image, f, r.strings({"ab", ""})));
    EXPECT_EQ(f.data, bytes({0x61, 0x62, 0, 0}));
    f.position = 0;
    const int32_t back = r.strings({"x", "y", "z"});
    ASSERT_TRUE(libs::legacy::read_page(r.heap(), image, f, back));
    EXPECT_EQ(r.texts(back), (std::vector<std::string>{"ab", "", ""}));
  }
  {  // A long-int member fails the write after the members before it.
    VmOpenFile f;
    const int32_t s = r.structure(1);
    r.words(s) = {5, 6, 7};
    auto w = libs::legacy::write_page(r.heap(), image, f, s);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message_text(), "VM error: Unsupported value type LongInt");
    EXPECT_EQ(f.data, bytes({5, 0, 0, 0}));
    // ... but reads, four bytes a value.
    VmOpenFile in{.path = {}, .data = bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})};
    ASSERT_TRUE(libs::legacy::read_page(r.heap(), image, in, s));
    EXPECT_EQ(r.words(s), (std::vector<int32_t>{1, 2, 3}));
  }
  // Arrays of function types and delegates fail both ways; long ints only on writing.
  const struct {
    AinDataType code;
    const char* read;
    const char* write;
  } kinds[] = {
      {AinDataType::ArrayFuncType, "VM error: Unsupported value type FuncType",
       "VM error: Unsupported value type FuncType"},
      {AinDataType::ArrayDelegate, "VM error: Unsupported value type Delegate",
       "VM error: Unsupported value type Delegate"},
      {AinDataType::ArrayLongInt, "", "VM error: Unsupported value type LongInt"},
  };
  for (const auto& k : kinds) {
    const int32_t a = r.array(k.code, {0});
    VmOpenFile f{.path = {}, .data = bytes({4, 0, 0, 0})};
    auto rd = libs::legacy::read_page(r.heap(), image, f, a);
    EXPECT_EQ(rd ? std::string() : rd.error().message_text(), k.read);
    auto wr = libs::legacy::write_page(r.heap(), image, f, a);
    EXPECT_EQ(wr ? std::string() : wr.error().message_text(), k.write);
  }
  {  // A 2 x 3 int array: its two rows, 24 bytes, and back.
    const int32_t sizes[] = {2, 3};
    auto page = heap::new_array(r.heap(), 2, sizes, code_of(AinDataType::ArrayInt), -1, -1);
    ASSERT_TRUE(page);
    const int32_t grid = heap::alloc_page(r.heap(), std::move(*page));
    for (int row = 0; row < 2; ++row) r.words(r.words(grid)[static_cast<std::size_t>(row)]) = {row, row + 10, row + 20};
    VmOpenFile f;
    ASSERT_TRUE(libs::legacy::write_page(r.heap(), image, f, grid));
    EXPECT_EQ(f.data, bytes({0, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 11, 0, 0, 0, 21, 0, 0, 0}));
    for (int row = 0; row < 2; ++row) r.words(r.words(grid)[static_cast<std::size_t>(row)]) = {0, 0, 0};
    f.position = 0;
    ASSERT_TRUE(libs::legacy::read_page(r.heap(), image, f, grid));
    EXPECT_EQ(r.words(r.words(grid)[1]), (std::vector<int32_t>{1, 11, 21}));
  }
  {  // A page that holds itself ends at the bound with an error, both ways.
    const int32_t sizes[] = {1, 1};
    auto page = heap::new_array(r.heap(), 2, sizes, code_of(AinDataType::ArrayInt), -1, -1);
    const int32_t loop = heap::alloc_page(r.heap(), std::move(*page));
    r.words(loop)[0] = loop;
    VmOpenFile f;
    auto w = libs::legacy::write_page(r.heap(), image, f, loop);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message_text(), "VM error: value nested deeper than 256");
    EXPECT_FALSE(libs::legacy::read_page(r.heap(), image, f, loop));
  }
  {  // Page kinds and slots the walks refuse.
    VmOpenFile f;
    auto bad_slot = libs::legacy::write_page(r.heap(), image, f, 99999);
    ASSERT_FALSE(bad_slot);
    EXPECT_EQ(bad_slot.error().message_text(), VmError::invalid_page_index(99999).message_text());
    const int32_t local =
        heap::alloc_page(r.heap(), std::make_unique<Page>(page::make(PageType::LocalPage, 0, 1)));
    auto local_page = libs::legacy::read_page(r.heap(), image, f, local);
    ASSERT_FALSE(local_page);
    EXPECT_EQ(local_page.error().message_text(), "VM error: Unsupported page type LocalPage");
    const int32_t s = r.structure(0);
    r.heap().live_page(s)->index = -1;
    auto bad_struct = libs::legacy::write_page(r.heap(), image, f, s);
    ASSERT_FALSE(bad_struct);
    EXPECT_EQ(bad_struct.error().message_text(), "VM error: Invalid struct index -1");
  }
}

// Struct trees written by WriteStruct, stored by Close and read back by ReadStruct.
TEST(LegacyFile, StructTreesRoundTripThroughTheSaveFolder) {
  FileRun r;
  const auto outer_of = [&](int32_t inner, std::string_view tail) {
    const int32_t outer = r.structure(2);
    r.set_member(outer, 0, inner);
    r.set_member(outer, 1, heap::alloc_string(r.heap(), vs(tail)));
    return outer;
  };
  const int32_t outer = outer_of(r.rec(-7, 2.5f, "hello", {1, 2, 3}), "tail");
  const int32_t h = r.handle("dir\\rec.dat", 2);
  ASSERT_EQ(h, 0x100000);
  EXPECT_EQ(r.call("WriteStruct", {I(h), cell::Struct{outer}}), "Int(1)");
  EXPECT_EQ(r.call("Close", {I(h)}), "Void");
  const std::vector<uint8_t> stored = read_file(r.save() / "dir" / "rec.dat");
  EXPECT_EQ(stored.size(), 4u + 4 + 6 + 12 + 5);

  const int32_t back_inner = r.rec(0, 0.0f, "", {0, 0, 0});
  const int32_t back = outer_of(back_inner, "");
  const int32_t in = r.handle("dir\\rec.dat", 3);
  EXPECT_EQ(r.call("ReadStruct", {I(in), cell::Struct{back}}), "Int(1)");
  EXPECT_EQ(r.words(back_inner)[0], -7);
  EXPECT_EQ(std::bit_cast<float>(r.words(back_inner)[1]), 2.5f);
  EXPECT_EQ(testing_support::string_at(*r.machine, r.words(back_inner)[2]), "hello");
  EXPECT_EQ(r.words(r.words(back_inner)[3]), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(testing_support::string_at(*r.machine, r.words(back)[1]), "tail");
  EXPECT_EQ(r.call("EnumHandle", {}), "Int(1)");
}

TEST(LegacyFile, ModesCursorAndSeeks) {
  FileRun r;
  const struct {
    int32_t mode;
    bool opens;
  } modes[] = {{0, false}, {4, false}, {-1, false}, {1, false}, {3, false}, {2, true}};
  for (const auto& m : modes) EXPECT_EQ(r.handle("m.dat", m.mode) > 0, m.opens) << m.mode;  // no file yet to read
  EXPECT_EQ(r.call("EnumHandle", {}), "Int(1)");
  r.call("Close", {I(0x100000)});
  EXPECT_EQ(read_file(r.save() / "m.dat"), std::vector<uint8_t>{}) << "an empty file replaces the old one";

  // Eight bytes written, the cursor back at 0: nothing before it, an empty file.
  int32_t h = r.handle("c.dat", 2);
  EXPECT_EQ(r.call("WriteArrayChar", {I(h), cell::Array{r.array(AinDataType::ArrayInt, {1, 2, 3, 4, 5, 6, 7, 0x1FF})}}),
            "Int(1)");
  EXPECT_EQ(r.call("SeekChar", {I(h), I(0), I(1)}), "Int(1)");
  r.call("Close", {I(h)});
  EXPECT_TRUE(read_file(r.save() / "c.dat").empty());

  // Four bytes, then SeekInt by 2: the write handle grows with zeros.
  h = r.handle("g.dat", 2);
  r.call("WriteArrayChar", {I(h), cell::Array{r.array(AinDataType::ArrayInt, {0x1FF, 0x80, 1, 2})}});
  r.call("SeekInt", {I(h), I(2), I(0)});
  r.call("Close", {I(h)});
  EXPECT_EQ(read_file(r.save() / "g.dat"), bytes({0xFF, 0x80, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The same file read: a seek stops at the end, far back stops at 0, bytes
  // are sign-extended and past the end read as 0.
  h = r.handle("g.dat", 1);
  const int32_t five = r.array(AinDataType::ArrayInt, {9, 9, 9, 9, 9});
  r.call("SeekChar", {I(h), I(100), I(0)});
  r.call("SeekChar", {I(h), I(-3), I(0)});
  r.call("ReadArrayChar", {I(h), cell::Array{five}});
  EXPECT_EQ(r.words(five), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  r.call("SeekShort", {I(h), I(INT32_MIN), I(0)});
  r.call("ReadArrayChar", {I(h), cell::Array{five}});
  EXPECT_EQ(r.words(five), (std::vector<int32_t>{-1, -128, 1, 2, 0}));
  // A distance that overflows saturates (and stops at the end).
  r.call("SeekShort", {I(h), I(0x40000000), I(1)});
  EXPECT_EQ(r.call("ReadArrayChar", {I(h), cell::Array{five}}), "Int(1)");
  EXPECT_EQ(r.words(five), (std::vector<int32_t>{0, 0, 0, 0, 0}));

  // Only flat int arrays take bytes; a bad handle is checked before the page.
  const int32_t floats = r.array(AinDataType::ArrayFloat, {0});
  EXPECT_EQ(r.call("ReadArrayChar", {I(h), cell::Array{floats}}), "VM error: Not a flat integer array");
  EXPECT_EQ(r.call("ReadArrayChar", {I(12345), cell::Array{floats}}), "Int(0)");
  EXPECT_EQ(r.call("ReadArrayChar", {I(h), cell::Array{77777}}), VmError::invalid_page_index(77777).message_text());
  EXPECT_EQ(r.call("SeekInt", {I(12345), I(1), I(0)}), "Int(0)");
}

TEST(LegacyFile, HandlesAreReusedLowestFirstAndSavedAtTheModuleEnd) {
  FileRun r;
  std::vector<int32_t> hs;
  for (int i = 0; i < 33; ++i) hs.push_back(r.handle("h" + std::to_string(i) + ".dat", 2));
  EXPECT_EQ(hs.back(), 0x100020);
  r.call("Close", {I(0x100000)});
  EXPECT_EQ(r.handle("again.dat", 2), 0x100000);
  r.call("WriteArrayChar", {I(0x100005), cell::Array{r.array(AinDataType::ArrayInt, {65, 66})}});
  ASSERT_TRUE(r.hook(HllHookKind::ModuleFini));
  ASSERT_TRUE(r.hook(HllHookKind::ModuleInit));
  EXPECT_EQ(r.call("EnumHandle", {}), "Int(0)");
  EXPECT_EQ(read_file(r.save() / "h5.dat"), bytes({65, 66}));
  EXPECT_TRUE(std::filesystem::exists(r.save() / "h32.dat"));
}

// Paths that would leave the save folder open, delete, list and make nothing.
// The open handles' buffers count in the run's budget of native tables: a
// write, seek, scramble or open that would pass it is undone and answers 0,
// with the budget's warning, and the handle goes on as it was; a closed
// handle gives its bytes back.
TEST(LegacyFile, BuffersPastTheBudgetAreRefused) {
  FileRun f;
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  budget->set_limit(4096);
  const std::string pass = " is refused: the native tables of the run would pass 4096 bytes";
  testing_support::LogCapture log;
  const int32_t h = f.handle("a.dat", 2);
  const int32_t small = f.array(AinDataType::ArrayInt, std::vector<int32_t>(100, 7));
  const int32_t big = f.array(AinDataType::ArrayInt, std::vector<int32_t>(1000, 9));
  EXPECT_EQ(f.call("WriteArrayInt", {I(h), cell::Array{small}}), "Int(1)");
  EXPECT_EQ(f.call("WriteArrayInt", {I(h), cell::Array{big}}), "Int(0)");
  EXPECT_EQ(f.call("SeekChar", {I(h), I(5000), I(1)}), "Int(0)");
  // The cursor stayed at 400: 1800 bytes more fit, but not the scrambled
  // image of all 2200 beside them.
  const int32_t more = f.array(AinDataType::ArrayInt, std::vector<int32_t>(450, 5));
  EXPECT_EQ(f.call("WriteArrayInt", {I(h), cell::Array{more}}), "Int(1)");
  EXPECT_EQ(f.call("Encode", {I(h), I(1), I(2)}), "Int(0)");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"vmFile.WriteArrayInt growing a buffer of 400 bytes" + pass,
                                      "vmFile.Seek to 5000 bytes" + pass, "vmFile.Encode of 2200 bytes" + pass}));
  EXPECT_EQ(f.call("Close", {I(h)}), "Void");
  EXPECT_EQ(read_file(f.save() / "a.dat").size(), 2200u);
  EXPECT_EQ(budget->in_use(), 0u);
  // A file whose bytes would pass the budget does not open.
  const int32_t w = f.handle("b.dat", 2);
  EXPECT_EQ(f.call("SeekChar", {I(w), I(3000), I(1)}), "Int(1)");
  EXPECT_EQ(f.call("Close", {I(w)}), "Void");
  const int32_t r = f.handle("b.dat", 1);
  EXPECT_EQ(f.handle("b.dat", 1), 0);
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"vmFile.Open of a file of 3000 bytes" + pass}));
  EXPECT_EQ(f.call("Close", {I(r)}), "Void");
  EXPECT_NE(f.handle("b.dat", 1), 0);
}

TEST(LegacyFile, EscapingPathsTouchNothing) {
  FileRun r;
  const std::filesystem::path outside = r.dir.path() / "outside";
  std::filesystem::create_directories(outside);
  r.dir.write("outside/victim.dat", "keep");
  std::filesystem::create_directory_symlink(outside, r.save() / "link");
  const char* paths[] = {"/tmp/x.dat", "C:\\x.dat", "..\\outside\\victim.dat", "a\\..\\..\\outside\\victim.dat",
                         "link\\victim.dat"};
  for (const char* p : paths) {
    EXPECT_EQ(r.call("Open", {S(p), I(2)}), "Int(0)") << p;
    EXPECT_EQ(r.call("Open", {S(p), I(1)}), "Int(0)") << p;
    EXPECT_EQ(r.call("Delete", {S(p)}), "Int(0)") << p;
    EXPECT_EQ(r.call("MakeDirectory", {S(std::string(p) + "\\sub")}), "Int(0)") << p;
    std::vector<HllValue> find{S(std::string(p)), cell::RefString{-1, vs("")}, cell::RefInt{-1, 0, 0}};
    EXPECT_EQ(r.call_ref("Find", find), "Int(0)") << p;
  }
  EXPECT_EQ(read_file(outside / "victim.dat"), bytes({'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::exists(outside / "sub"));
  // Inside the folder the same calls work.
  EXPECT_EQ(r.call("MakeDirectory", {S("a\\b")}), "Int(1)");
  EXPECT_EQ(r.call("MakeDirectory", {S("a\\b")}), "Int(1)");
  r.dir.write("save/a/b/f.dat", "x");
  EXPECT_EQ(r.call("Delete", {S("a\\b\\f.dat")}), "Int(1)");
  EXPECT_EQ(r.call("Delete", {S("a\\b\\f.dat")}), "Int(0)");
}

// An Open places its path before it looks at the mode: under the host's
// folders that makes the folders on the way, also for a mode it refuses.
TEST(LegacyFile, OpenResolvesItsPathWhateverTheMode) {
  FileRun r(true);
  EXPECT_EQ(r.call("Open", {S("one\\m.dat"), I(0)}), "Int(0)");
  EXPECT_TRUE(std::filesystem::is_directory(r.save() / "one"));
  EXPECT_EQ(r.call("Open", {S("two\\m.dat"), I(1)}), "Int(0)");  // nothing to read there
  EXPECT_TRUE(std::filesystem::is_directory(r.save() / "two"));
  EXPECT_EQ(r.call("EnumHandle", {}), "Int(0)");
  const int32_t h = r.handle("three\\m.dat", 2);
  EXPECT_GT(h, 0);
  r.call("Close", {I(h)});
  EXPECT_TRUE(std::filesystem::is_regular_file(r.save() / "three" / "m.dat"));
}

TEST(LegacyFile, FindWalksSortedNamesByOnePattern) {
  FileRun r;
  for (const char* n : {"save.dat", "save01.dat", "Save01.dat", "axb*c", "axbyc", "other.txt"})
    r.dir.write(std::string("save/f/") + n, "x");
  const auto find_all = [&](std::string_view pattern) {
    std::vector<std::string> found;
    int32_t index = 0;
    for (int guard = 0; guard < 10; ++guard) {
      std::vector<HllValue> args{S(pattern), cell::RefString{-1, vs("")}, cell::RefInt{-1, 0, index}};
      if (r.call_ref("Find", args) != "Int(1)") break;
      found.emplace_back(std::get<cell::RefString>(args[1]).value.view());
      index = std::get<cell::RefInt>(args[2]).value + 1;
    }
    return found;
  };
  EXPECT_EQ(find_all("f\\save*.dat"), (std::vector<std::string>{"save.dat", "save01.dat"}));
  EXPECT_EQ(find_all("f\\a*b*c"), (std::vector<std::string>{"axb*c"}));
  EXPECT_EQ(find_all("f\\other.txt"), (std::vector<std::string>{"other.txt"}));
  // A start past the last name: 0 and the index left alone.
  std::vector<HllValue> args{S("f\\*"), cell::RefString{-1, vs("")}, cell::RefInt{-1, 0, 50}};
  EXPECT_EQ(r.call_ref("Find", args), "Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(args[2]).value, 50);
  // No match: the index of the last name looked at comes back (six names);
  // the name reference is only needed for a match.
  std::vector<HllValue> none{S("f\\zz*"), I(5), cell::RefInt{-1, 0, 1}};
  EXPECT_EQ(r.call_ref("Find", none), "Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(none[2]).value, 5);
}

// Payloads of 0 to 9 whole words and a tail of bytes, decoded with the right
// key and with wrong ones: only the right key answers 1, for every count of
// words, and either way the words are unscrambled and the cursor stands just
// after the 8 header bytes (the first word comes out right even under a
// wrong key, since its key is the seed word).
TEST(LegacyFile, DecodeAnswersOneOnlyForTheRightKeyAtEveryLength) {
  FileRun r;
  constexpr int32_t kKeyA = 0x1234;
  struct WrongKey {
    const char* what;
    uint32_t key;
  };
  const WrongKey wrong_keys[] = {
      {"the next number", kKeyA + 1},
      {"every bit flipped", ~uint32_t{kKeyA}},
      {"the top bit flipped", kKeyA ^ 0x80000000u},
      {"zero", 0},
  };
  for (int32_t words = 0; words <= 9; ++words) {
    for (const int tail : {0, 3}) {
      std::vector<int32_t> plain;
      for (int32_t i = 0; i < 4 * words + tail; ++i) plain.push_back(static_cast<int8_t>(i * 29 + words));
      const std::string name = "enc" + std::to_string(words) + "_" + std::to_string(tail) + ".dat";
      int32_t h = r.handle(name, 2);
      r.call("WriteArrayChar", {I(h), cell::Array{r.array(AinDataType::ArrayInt, plain)}});
      EXPECT_EQ(r.call("Encode", {I(h), I(kKeyA), I(77)}), "Int(1)");
      r.call("Close", {I(h)});
      ASSERT_EQ(read_file(r.save() / name).size(), plain.size() + 8);

      for (const WrongKey& w : wrong_keys) {
        SCOPED_TRACE(::testing::Message() << words << " words, tail " << tail << ", key " << w.what);
        h = r.handle(name, 1);
        EXPECT_EQ(r.call("Decode", {I(h), I(static_cast<int32_t>(w.key))}), "Int(0)");
        // The cursor is after the header: the next bytes are the payload.
        const int32_t got = r.array(AinDataType::ArrayInt, std::vector<int32_t>(plain.size() + 1, 7));
        r.call("ReadArrayChar", {I(h), cell::Array{got}});
        const std::vector<int32_t>& read = r.words(got);
        for (std::size_t i = 0; i < std::min<std::size_t>(4, plain.size()); ++i) EXPECT_EQ(read[i], plain[i]) << i;
        EXPECT_EQ(read.back(), 0);  // one past the payload is the end
        // The tail is copied unchanged under any key.
        for (std::size_t i = 4 * static_cast<std::size_t>(words); i < plain.size(); ++i) EXPECT_EQ(read[i], plain[i]);
        r.call("Close", {I(h)});
      }
      SCOPED_TRACE(::testing::Message() << words << " words, tail " << tail << ", the right key");
      h = r.handle(name, 1);
      EXPECT_EQ(r.call("Decode", {I(h), I(kKeyA)}), "Int(1)");
      const int32_t back = r.array(AinDataType::ArrayInt, std::vector<int32_t>(plain.size(), 0));
      r.call("ReadArrayChar", {I(h), cell::Array{back}});
      EXPECT_EQ(r.words(back), plain);
      r.call("Close", {I(h)});
    }
  }
}

// An empty image is the two header words; a short one decodes nothing; an
// invalid handle neither encodes nor decodes.
TEST(LegacyFile, ShortImagesAndInvalidHandles) {
  FileRun r;
  const int32_t h = r.handle("e2.dat", 2);
  r.call("Encode", {I(h), I(1), I(2)});
  r.call("SeekChar", {I(h), I(1), I(1)});
  EXPECT_EQ(r.call("Decode", {I(h), I(1)}), "Int(0)");
  r.call("SeekChar", {I(h), I(8), I(1)});
  r.call("Close", {I(h)});
  EXPECT_EQ(read_file(r.save() / "e2.dat").size(), 8u);
  EXPECT_EQ(r.call("Encode", {I(999), I(1), I(2)}), "Int(0)");
  EXPECT_EQ(r.call("Decode", {I(999), I(1)}), "Int(0)");
}

// The scrambled image of 53 bytes under the placeholder constants: thirteen
// words through two whole cycles of the key steps and a part of one, then the
// last byte copied. The same bytes must come out of every form of the loop.
TEST(LegacyFile, EncodeGivesTheKnownImage) {
  FileRun r;
  std::vector<int32_t> plain;
  for (int32_t i = 0; i < 53; ++i) plain.push_back(static_cast<int8_t>((i * 37 + 5) & 0xFF));
  const int32_t h = r.handle("known.dat", 2);
  r.call("WriteArrayChar", {I(h), cell::Array{r.array(AinDataType::ArrayInt, plain)}});
  EXPECT_EQ(r.call("Encode", {I(h), I(0x1234), I(77)}), "Int(1)");
  r.call("Close", {I(h)});
  EXPECT_EQ(
      read_file(r.save() / "known.dat"),
      bytes({200, 174, 103, 187, 141, 64,  135, 243, 205, 132, 40,  207, 18,  219, 165, 251, 80,  193, 147, 78,  165,
             53,  152, 126, 25,  130, 195, 236, 196, 158, 240, 180, 39,  218, 129, 148, 86,  215, 248, 157, 235, 123,
             141, 232, 230, 55,  14,  64,  52,  62,  223, 245, 97,  170, 116, 37,  103, 48,  99,  222, 137}));
}

// The scrambled image of `plain` made one word at a time, the key after each
// word from that word alone: a yardstick for the wide forms of the loop.
std::vector<uint8_t> scrambled_word_by_word(const std::vector<uint8_t>& plain, uint32_t key_a, uint32_t key_b) {
  namespace fc = core::format_constants;
  const uint32_t seed = key_b ^ ((key_b & 1) ? fc::kVmFileSeedMaskOddPlaceholder : fc::kVmFileSeedMaskEvenPlaceholder);
  std::vector<uint8_t> out(8);
  const auto put = [&out](std::size_t at, uint32_t w) {
    for (int b = 0; b < 4; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<uint8_t>(w >> (8 * b));
  };
  uint32_t key = seed, checksum = key_a;
  const std::size_t words = plain.size() / 4;
  for (std::size_t i = 0; i < words; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= uint32_t{plain[4 * i + static_cast<std::size_t>(b)]} << (8 * b);
    out.resize(out.size() + 4);
    put(8 + 4 * i, key ^ w);
    checksum ^= key ^ w;
    key ^= w ^ key_a;
    if (i % fc::kVmFileKeyMixPeriodPlaceholder == 0)
      key ^= static_cast<uint32_t>(i) * fc::kVmFileKeyIndexMultiplierPlaceholder ^ fc::kVmFileKeyMaskPlaceholder;
    if (i % fc::kVmFileKeyShiftPeriodPlaceholder == 1) key = std::rotl(key, fc::kVmFileKeyShiftLeftPlaceholder);
  }
  out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(4 * words), plain.end());
  put(0, seed);
  put(4, checksum);
  return out;
}

// Long buffers, whose middle runs eight words at a time where the processor
// can, give the bytes of the word-by-word walk and decode back, for lengths
// around the groups of eight and the cycles of the key steps.
TEST(LegacyFile, EncodeOfLongBuffersMatchesTheWordByWordWalk) {
  FileRun r;
  std::mt19937 random(7);
  for (const std::size_t length : {0u, 53u, 63u, 64u, 67u, 96u, 129u, 383u, 1000u, 4099u}) {
    std::vector<uint8_t> plain(length);
    for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
    std::vector<int32_t> words;
    for (const uint8_t b : plain) words.push_back(static_cast<int8_t>(b));
    for (const uint32_t key_b : {77u, 0x80000000u}) {
      const std::string name = "long" + std::to_string(length) + ".dat";
      int32_t h = r.handle(name, 2);
      r.call("WriteArrayChar", {I(h), cell::Array{r.array(AinDataType::ArrayInt, words)}});
      EXPECT_EQ(r.call("Encode", {I(h), I(0x5EED), I(static_cast<int32_t>(key_b))}), "Int(1)");
      r.call("Close", {I(h)});
      ASSERT_EQ(read_file(r.save() / name), scrambled_word_by_word(plain, 0x5EED, key_b)) << length << " " << key_b;

      h = r.handle(name, 1);
      EXPECT_EQ(r.call("Decode", {I(h), I(0x5EED)}), "Int(1)");
      const int32_t back = r.array(AinDataType::ArrayInt, std::vector<int32_t>(length, 0));
      r.call("ReadArrayChar", {I(h), cell::Array{back}});
      EXPECT_EQ(r.words(back), words) << length;
      r.call("Close", {I(h)});
    }
  }
  // The yardstick itself gives the pinned image above.
  std::vector<uint8_t> known;
  for (int32_t i = 0; i < 53; ++i) known.push_back(static_cast<uint8_t>((i * 37 + 5) & 0xFF));
  const std::vector<uint8_t> image = scrambled_word_by_word(known, 0x1234, 77);
  EXPECT_EQ((std::vector<uint8_t>(image.begin(), image.begin() + 4)), bytes({200, 174, 103, 187}));
  EXPECT_EQ(image.back(), 137);
}

// ReadStruct into strings that already hold the text read keeps them; a
// string slot two members share is not kept, so each member ends with a
// string of its own.
TEST(LegacyFile, ReadingBackTheSameTextsKeepsOnlyUnsharedStrings) {
  FileRun r;
  const auto named = [&](int32_t i, std::string_view text) {
    const int32_t n = r.structure(3);
    r.words(n)[0] = i;
    r.set_member(n, 1, heap::alloc_string(r.heap(), vs(text)));
    return n;
  };
  const int32_t a = named(1, "same"), b = named(2, "same"), c = named(3, "other");
  const int32_t list = r.array(AinDataType::ArrayStruct, {a, b, c}, 3);
  int32_t h = r.handle("same.dat", 2);
  EXPECT_EQ(r.call("WriteArrayStruct", {I(h), cell::Array{list}}), "Int(1)");
  r.call("Close", {I(h)});
  EXPECT_EQ(read_file(r.save() / "same.dat").size(), 3u * 4 + 5 + 5 + 6);
  // a keeps its own string; b's member now shares one slot with a third
  // holder; c's text and number change before the read.
  const int32_t own = r.words(a)[1];
  const int32_t shared = heap::alloc_string(r.heap(), vs("same"));
  ASSERT_TRUE(heap::ref(r.heap(), shared));
  r.set_member(b, 1, shared);
  r.set_member(c, 1, heap::alloc_string(r.heap(), vs("changed")));
  r.words(c)[0] = 9;
  h = r.handle("same.dat", 1);
  EXPECT_EQ(r.call("ReadArrayStruct", {I(h), cell::Array{list}}), "Int(1)");
  EXPECT_EQ(r.words(a)[1], own);
  EXPECT_NE(r.words(b)[1], shared);
  EXPECT_EQ(r.heap().slot(static_cast<std::size_t>(shared)).ref_count, 1);
  const std::vector<std::pair<int32_t, std::string>> want = {{1, "same"}, {2, "same"}, {3, "other"}};
  for (std::size_t k = 0; k < 3; ++k) {
    const int32_t n = r.words(list)[k];
    EXPECT_EQ(r.words(n)[0], want[k].first) << k;
    EXPECT_EQ(testing_support::string_at(*r.machine, r.words(n)[1]), want[k].second) << k;
  }
}

// A write that fails at Close says so once, naming the file without its
// folders, and leaves what stood at the path as it was.
TEST(LegacyFile, AFailedWriteIsToldAndKeepsWhatStoodThere) {
  FileRun r;
  const int32_t h = r.handle("busy.dat", 2);
  r.call("WriteArrayChar", {I(h), cell::Array{r.array(AinDataType::ArrayInt, {1, 2, 3})}});
  // A folder now stands where the file would go: the rename over it fails.
  r.dir.write("save/busy.dat/inside.txt", "old");
  testing_support::LogCapture log;
  EXPECT_EQ(r.call("Close", {I(h)}), "Void");
  EXPECT_EQ(read_file(r.save() / "busy.dat" / "inside.txt"), bytes({'o', 'l', 'd'}));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("vmFile: the file busy.dat was not written")) << lines[0];
  EXPECT_EQ(lines[0].find(r.dir.path().string()), std::string::npos) << lines[0];
}

// A child closes generation after generation of one file and is killed at a
// random moment: the file is then always one whole generation, the last the
// child finished or the one it was writing.
TEST(LegacyFile, KilledDuringCloseLeavesAWholeGeneration) {
  FileRun r;
  std::mt19937 rng(71);
  constexpr int32_t kBytes = 60000;
  const int32_t arr = r.array(AinDataType::ArrayInt, std::vector<int32_t>(kBytes, 0));
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      for (int32_t g = 1;; ++g) {
        std::fill(r.words(arr).begin(), r.words(arr).end(), g);
        const int32_t h = r.handle("gen.dat", 2);
        if (r.call("WriteArrayChar", {I(h), cell::Array{arr}}) != "Int(1)") _exit(3);
        r.call("Close", {I(h)});
        if (write(fds[1], &g, sizeof g) != sizeof g) _exit(4);
      }
    }
    close(fds[1]);
    usleep(static_cast<useconds_t>(2000 + rng() % 30000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    int32_t finished = 0, g = 0;
    while (read(fds[0], &g, sizeof g) == sizeof g) finished = g;
    close(fds[0]);
    const std::filesystem::path path = r.save() / "gen.dat";
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(finished, 0);
      continue;
    }
    const std::vector<uint8_t> got = read_file(path);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBytes)) << "round " << round;
    const uint8_t first = got[0];
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [&](uint8_t b) { return b == first; })) << "round " << round;
    if (finished > 0) {
      EXPECT_TRUE(first == static_cast<uint8_t>(finished) || first == static_cast<uint8_t>(finished + 1))
          << "round " << round << ": " << int{first} << " after " << finished;
    }
    std::filesystem::remove(path);
  }
}

}  // namespace file_test

namespace file_test {

// Writes overwrite in place inside the buffer and grow it past the end; a
// string without its zero byte reads to the end; a string slot that is no
// string fails the write.
TEST(LegacyValueCodec, WritesInPlaceAndStringTails) {
  FileRun r;
  const script::Ain& image = r.machine->image;
  using libs::legacy::VmOpenFile;
  VmOpenFile f{.path = {}, .data = bytes({9, 9, 9, 9, 9, 9}), .position = 2};
  ASSERT_TRUE(libs::legacy::write_page(r.heap(), image, f, r.array(AinDataType::ArrayInt, {0x01020304})));
  EXPECT_EQ(f.data, bytes({9, 9, 4, 3, 2, 1}));
  ASSERT_TRUE(libs::legacy::write_page(r.heap(), image, f, r.strings({"x"})));
  EXPECT_EQ(f.data, bytes({9, 9, 4, 3, 2, 1, 'x', 0}));
  VmOpenFile in{.path = {}, .data = bytes({'a', 0, 'b', 'c'})};
  const int32_t back = r.strings({"1", "2", "3"});
  ASSERT_TRUE(libs::legacy::read_page(r.heap(), image, in, back));
  EXPECT_EQ(r.texts(back), (std::vector<std::string>{"a", "bc", ""}));
  EXPECT_EQ(in.position, 4u);
  const int32_t s = r.strings({"ok"});
  r.words(s)[0] = 99999;
  VmOpenFile k;
  auto w = libs::legacy::write_page(r.heap(), image, k, s);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message_text(), VmError::invalid_string_index(99999).message_text());
}

// A file may hold a text longer than any script string: reading it into a
// string variable fails with the machine's string-too-long error and leaves
// the variable as it was, while a text of the limit's length is read whole.
TEST(LegacyFile, ATextPastTheStringLimitIsNotRead) {
  FileRun r;
  for (const std::size_t length : {Vm::kMaxStringBytes + 1, Vm::kMaxStringBytes}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> image(length, 'a');
    ASSERT_TRUE(core::file::write_atomic((r.save() / "long.dat").string(), image));
    image = {};
    const int32_t list = r.strings({"kept"});
    const int32_t h = r.handle("long.dat", 1);
    const std::string read = r.call("ReadArrayString", {I(h), cell::Array{list}});
    r.call("Close", {I(h)});
    if (length > Vm::kMaxStringBytes) {
      EXPECT_EQ(read, "VM error: string too long: 67108865 bytes (max 67108864)");
      // Compared, not shown: a failure would print the whole text.
      EXPECT_TRUE(r.texts(list) == std::vector<std::string>{"kept"});
    } else {
      EXPECT_EQ(read, "Int(1)");
      const int32_t text = r.words(list)[0];
      EXPECT_EQ(r.heap().live_string(text)->size(), length);
    }
  }
}

}  // namespace file_test
