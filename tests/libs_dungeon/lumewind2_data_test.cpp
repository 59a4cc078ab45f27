// Lumewind2's dungeon data files (names, round trip, the header table, the
// checks made before the record or the view change), the slot copies with
// injected failures, InitLumewind2, the array files, the file commands and
// the string edit.
#include <gtest/gtest.h>

#include "dungeon/dsd.h"
#include "libs/dungeon/lumewind2.h"
#include "testing/archive_writers.h"
#include "testing/assembler.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/libs_dungeon/view_game.h"

namespace lumewind2_data_test {

using namespace view_game;
using script::AinDataType;
using testing_support::type;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* kLw = "Lumewind2";
enum : int32_t { kXyz, kDsd, kField };

// xyz_t { int x, y, z; }  dsd_t { xyz_t xyzMapSize; int nFloor; string name; }
// field_t { dsd_t m_dsd; int other; }
std::unique_ptr<vm::Vm> make_machine() {
  return std::move(*testing_support::make_empty_vm(14, {}, [](testing_support::AinBuilder& b) {
    b.structure("xyz_t").member("x", AinDataType::Int).member("y", AinDataType::Int).member("z", AinDataType::Int);
    b.structure("dsd_t")
        .member("xyzMapSize", type(AinDataType::Struct, kXyz))
        .member("nFloor", AinDataType::Int)
        .member("name", AinDataType::String);
    b.structure("field_t").member("m_dsd", type(AinDataType::Struct, kDsd)).member("other", AinDataType::Int);
  }));
}

// A field game: its save folder beside the game folder, a field view on
// sprite 3 named by Field_SetSprite.
struct FieldGame : Game {
  fs::path save = parent.path() / "save";
  FieldGame() : Game(make_machine()) {
    fs::create_directories(save);
    this->machine->options.save_folder = save.string();
  }
  int32_t text(const char* s) { return vm::heap::alloc_string(machine->heap, core::VexlonString::from_raw(s)); }
  int32_t structure(int32_t st, std::vector<int32_t> values) {
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, st, values.size()));
    p->values = std::move(values);
    return vm::heap::alloc_page(machine->heap, std::move(p));
  }
  // A field record whose m_dsd gives the sizes, the floor and the name.
  int32_t record(int32_t x, int32_t y, int32_t z, int32_t floor, const char* name) {
    const int32_t dsd = structure(kDsd, {structure(kXyz, {x, y, z}), floor, text(name)});
    return structure(kField, {dsd, 77});
  }
  int32_t member(int32_t slot, std::size_t i) { return machine->heap.live_page(slot)->values[i]; }
  void field_view(uint32_t x, uint32_t y, uint32_t z) {
    view_with_grid("DrawField", x, y, z);
    run(kLw, "Field_SetSprite", {I(3)});
  }
  Bytes file(const std::string& name) {
    std::ifstream in(save / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const Bytes& bytes) {
    std::ofstream(save / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(save)) out.insert(e.path().filename().string());
    return out;
  }
};

TEST(Lumewind2Data, FileNamesOfDungeonNumbers) {
  EXPECT_EQ(libs::dungeon::dungeon_data_name(7), "Q6DGN007.DSD");
  EXPECT_EQ(libs::dungeon::dungeon_data_name(1234), "Q6DGN1234.DSD");
  EXPECT_EQ(libs::dungeon::dungeon_data_name(-5), "Q6DGN-05.DSD");
}

TEST(Lumewind2Data, SavedDungeonLoadsBackIntoRecordAndView) {
  FieldGame g;
  g.field_view(2, 1, 2);
  g.view([](dungeon::DungeonContext& c) {
    c.cell_at(1, 0, 1)->floor = 5;
    c.cell_at(0, 0, 1)->walked = 1;
    c.cell_at(1, 0, 0)->north_wall = 3;
  });
  const int32_t rec = g.record(2, 1, 2, 4, "abc");
  EXPECT_EQ(g.run(kLw, "DungeonDataExist", {I(7)}), "Bool(false)");
  ASSERT_EQ(g.run(kLw, "DungeonDataSave", {I(7), St(rec)}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "DungeonDataExist", {I(7)}), "Bool(true)");
  EXPECT_TRUE(fs::is_regular_file(g.save / "Q6DGN007.DSD"));
  EXPECT_FALSE(fs::exists(g.dir / "Q6DGN007.DSD"));  // never the game folder
  const Bytes saved = g.file("Q6DGN007.DSD");
  ASSERT_GE(saved.size(), 32u);
  EXPECT_EQ(saved[16], 32);
  EXPECT_EQ(core::u32_at(saved, 20), saved.size() - 32);
  // Another grid and record meanwhile; the load brings both back.
  g.view([](dungeon::DungeonContext& c) { c.install_dungeon(dungeon::Dgn(1, 1, 1), nullptr); });
  const int32_t other = g.record(1, 1, 1, 9, "zz");
  const int32_t old_dsd = g.member(other, 0);
  ASSERT_EQ(g.run(kLw, "DungeonDataLoad", {I(7), St(other)}), "Bool(true)");
  const int32_t dsd = g.member(other, 0);
  EXPECT_NE(dsd, old_dsd);
  EXPECT_FALSE(g.machine->heap.is_live(old_dsd));  // the record held the only reference
  EXPECT_EQ(g.member(dsd, 1), 4);
  EXPECT_EQ(testing_support::string_at(*g.machine, g.member(dsd, 2)), "abc");
  EXPECT_EQ(g.member(other, 1), 77);
  g.view([](dungeon::DungeonContext& c) {
    ASSERT_TRUE(c.dgn);
    EXPECT_EQ(c.dgn->size_x, 2u);
    EXPECT_EQ(c.cell_at(1, 0, 1)->floor, 5);
    EXPECT_EQ(c.cell_at(1, 0, 0)->north_wall, 3);
    EXPECT_EQ(c.walked(0, 0, 1), 1);
  });
  // A lower-case file is found too.
  fs::rename(g.save / "Q6DGN007.DSD", g.save / "q6dgn007.dsd");
  EXPECT_EQ(g.run(kLw, "DungeonDataExist", {I(7)}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "DungeonDataLoad", {I(7), St(other)}), "Bool(true)");
}

TEST(Lumewind2Data, HeadersAndPagesCheckedBeforeAnythingChanges) {
  FieldGame g;
  g.field_view(2, 1, 2);
  const int32_t rec = g.record(2, 1, 2, 4, "abc");
  ASSERT_EQ(g.run(kLw, "DungeonDataSave", {I(1), St(rec)}), "Bool(true)");
  const Bytes good = g.file("Q6DGN001.DSD");
  const int32_t target = g.record(1, 1, 1, 0, "keep");
  const int32_t kept = g.member(target, 0);
  g.view([](dungeon::DungeonContext& c) { c.install_dungeon(dungeon::Dgn(3, 1, 1), nullptr); });
  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(g.member(target, 0), kept) << what;
    g.view([&](dungeon::DungeonContext& c) { EXPECT_EQ(c.dgn->size_x, 3u) << what; });
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  Bytes short_size = good;
  short_size[20] -= 1;
  Bytes reserved = good;
  reserved[4] = 1;
  Bytes header_only(good.begin(), good.begin() + 32);
  header_only[20] = header_only[21] = header_only[22] = header_only[23] = 0;
  Bytes no_cells(good.begin(), good.end() - 1);
  no_cells[20] -= 1;
  const Case cases[] = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 31), "Bool(false)"},
      {"data size one short", short_size, "Bool(false)"},
      {"reserved word set", reserved, "Bool(false)"},
      {"header alone", header_only, "VM error: Unexpected EOF at offset 32 (needed 4 bytes, remaining 0)"},
  };
  for (const Case& c : cases) {
    g.put("Q6DGN002.DSD", c.bytes);
    EXPECT_EQ(g.run(kLw, "DungeonDataLoad", {I(2), St(target)}), c.expected) << c.what;
    unchanged(c.what);
  }
  // A cell stream cut short is the grid reader's error, and still nothing changes.
  g.put("Q6DGN002.DSD", no_cells);
  const std::string cut = g.run(kLw, "DungeonDataLoad", {I(2), St(target)});
  EXPECT_TRUE(cut.starts_with("VM error: ")) << cut;
  unchanged("cut cells");
  // Sizes in the record that do not match the saved grid: the same.
  const int32_t wrong = g.record(5, 1, 5, 0, "w");
  ASSERT_EQ(g.run(kLw, "DungeonDataSave", {I(3), St(wrong)}), "Bool(true)");
  EXPECT_TRUE(g.run(kLw, "DungeonDataLoad", {I(3), St(target)}).starts_with("VM error: "));
  unchanged("sizes");
  // A record of another struct type than the member declares: the same.
  const int32_t odd = g.structure(kField, {g.structure(kXyz, {1, 1, 1}), 0});
  ASSERT_EQ(g.run(kLw, "DungeonDataSave", {I(4), St(odd)}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "DungeonDataLoad", {I(4), St(target)}), "VM error: expected struct dsd_t, got xyz_t");
  unchanged("record type");
  // No file, and no view under the field sprite.
  EXPECT_EQ(g.run(kLw, "DungeonDataLoad", {I(99), St(target)}), "Bool(false)");
  g.run(kLw, "Field_SetSprite", {I(8)});
  EXPECT_EQ(g.run(kLw, "DungeonDataLoad", {I(1), St(target)}), "Bool(false)");
  EXPECT_EQ(g.run(kLw, "DungeonDataSave", {I(1), St(target)}), "Bool(false)");
  unchanged("no view");
  EXPECT_EQ(g.run(kLw, "DungeonDataLoad", {I(1)}),
            "VM error: Lumewind2.DungeonDataLoad: expected at least 2 args, got 1");
  EXPECT_EQ(g.run(kLw, "Field_SetSprite", {}), "VM error: missing HLL argument 0");
}

TEST(Lumewind2Data, SlotCopiesBothWays) {
  FieldGame g;
  const Bytes a{1, 2, 3}, b{4, 5};
  g.put("Q6DGN001.DSD", a);
  g.put("003Q6DGN009.DSA", b);
  g.put("002Q6DGN005.DSA", b);
  EXPECT_EQ(g.run(kLw, "DungeonDataToSaveData", {I(3)}), "Bool(true)");
  EXPECT_EQ(g.names(), (std::set<std::string>{"Q6DGN001.DSD", "003Q6DGN001.DSA", "002Q6DGN005.DSA"}));
  EXPECT_EQ(g.file("003Q6DGN001.DSA"), a);
  // Back: the slot's copy replaces the data file; data files the slot lacks go.
  g.put("Q6DGN001.DSD", b);
  g.put("Q6DGN002.DSD", b);
  EXPECT_EQ(g.run(kLw, "DungeonDataFromSaveData", {I(3)}), "Bool(true)");
  EXPECT_EQ(g.names(), (std::set<std::string>{"Q6DGN001.DSD", "003Q6DGN001.DSA", "002Q6DGN005.DSA"}));
  EXPECT_EQ(g.file("Q6DGN001.DSD"), a);
  EXPECT_EQ(g.run(kLw, "DungeonDataToSaveData", {}),
            "VM error: Lumewind2.DungeonDataToSaveData: expected at least 1 args, got 0");
}

// The slot copies list the save folder and read what they list: a data file
// or a copy that is a link leading out of the save folder is passed over, as
// a read through it is refused, and one that stays inside is copied.
TEST(Lumewind2Data, SlotCopiesPassOverLinksLeadingOutOfTheSaveFolder) {
  FieldGame g;
  testing_support::TempDir outside;
  const Bytes secret{9, 9}, a{1, 2, 3};
  outside.write("secret.bin", secret);
  fs::create_symlink(outside.path() / "secret.bin", g.save / "Q6DGN007.DSD");
  g.put("kept.bin", a);
  fs::create_symlink(g.save / "kept.bin", g.save / "Q6DGN001.DSD");
  EXPECT_EQ(g.run(kLw, "DungeonDataToSaveData", {I(3)}), "Bool(true)");
  EXPECT_EQ(g.names(), (std::set<std::string>{"Q6DGN007.DSD", "kept.bin", "Q6DGN001.DSD", "003Q6DGN001.DSA"}));
  EXPECT_EQ(g.file("003Q6DGN001.DSA"), a);
  // Back: a copy that leads outside is no copy; the data file it would have
  // made is not made.
  fs::create_symlink(outside.path() / "secret.bin", g.save / "003Q6DGN008.DSA");
  EXPECT_EQ(g.run(kLw, "DungeonDataFromSaveData", {I(3)}), "Bool(true)");
  EXPECT_FALSE(fs::exists(fs::symlink_status(g.save / "Q6DGN008.DSD")));
  EXPECT_EQ(g.file("Q6DGN001.DSD"), a);
  EXPECT_EQ(testing_support::read_file(outside.path() / "secret.bin"), secret);
}

TEST(Lumewind2Data, FailedSlotCopyRemovesNothing) {
  FieldGame g;
  const Bytes a{1, 2, 3}, b{4, 5};
  // An unreadable copy (a folder in its place): nothing is written or removed.
  g.put("Q6DGN001.DSD", a);
  g.put("Q6DGN002.DSD", a);
  g.put("003Q6DGN001.DSA", b);
  fs::create_directories(g.save / "003Q6DGN004.DSA");
  const auto before = g.names();
  EXPECT_EQ(g.run(kLw, "DungeonDataFromSaveData", {I(3)}), "Bool(false)");
  EXPECT_EQ(g.names(), before);
  EXPECT_EQ(g.file("Q6DGN001.DSD"), a);
  fs::remove(g.save / "003Q6DGN004.DSA");
  // A copy that cannot be written: the stale copy of the slot stays.
  g.put("003Q6DGN009.DSA", b);
  fs::remove(g.save / "003Q6DGN001.DSA");
  fs::create_directories(g.save / "003Q6DGN001.DSA" / "inside");
  testing_support::LogCapture log;
  EXPECT_EQ(g.run(kLw, "DungeonDataToSaveData", {I(3)}), "Bool(false)");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("Lumewind2: could not write 003Q6DGN001.DSA: ")) << log.lines()[0];
  EXPECT_TRUE(fs::exists(g.save / "003Q6DGN009.DSA"));
  EXPECT_EQ(g.file("Q6DGN002.DSD"), a);
}

TEST(Lumewind2Data, InitLumewind2OpensTheGames3DData) {
  FieldGame g;
  testing_support::LogCapture log;
  const auto archive_of = [&] { return g.state->with([](hll::HllState& hs) { return hs.crestor_default.archive; }); };
  EXPECT_EQ(g.run(kLw, "InitLumewind2", {}), "Bool(true)");
  EXPECT_FALSE(archive_of());
  testing_support::AarEntrySpec entry;
  entry.name = {'a'};
  entry.data = {1, 2};
  g.write("data/3ddata.red", testing_support::write_aar({entry}));
  EXPECT_EQ(g.run(kLw, "InitLumewind2", {}), "Bool(true)");
  EXPECT_TRUE(archive_of());
  EXPECT_EQ(log.lines(), (std::vector<std::string>(2, "WARNING: Unimplemented HLL function: Lumewind2.InitLumewind2")));
}

TEST(Lumewind2Files, ArrayFilesRoundTripAndRefuseOtherKinds) {
  FieldGame g;
  const int32_t ints = g.int_array({{1, 0, 0, 0, -2}});
  ASSERT_EQ(g.run(kLw, "SaveArray", {S("dat\\a.arr"), A(ints)}), "Bool(true)");
  const Bytes packed = g.file("dat/a.arr");
  // The ARY page of five ints, zero runs packed.
  core::BufferWriter page;
  page.write_bytes_at("ARY\0", 4);
  for (uint32_t v : {0u, 14u}) page.write_u32(v);
  page.write_u8(0);
  for (uint32_t v : {5u, 1u, 0u, 0u, 0u, 0xfffffffeu}) page.write_u32(v);
  EXPECT_EQ(packed, dungeon::field::pack_zero_runs(page.bytes()));
  const int32_t into = g.int_array({{9}});
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("DAT/A.ARR"), A(into)}), "Bool(true)");
  EXPECT_EQ(g.words(into), (std::vector<int32_t>{1, 0, 0, 0, -2}));
  // A string array file into an int variable: refused, the variable intact.
  auto strings = std::make_unique<vm::Page>(vm::page::make_array(16, -1, 1, 2, 12));
  strings->values = {g.text("x"), g.text("yz")};
  const int32_t words = vm::heap::alloc_page(g.machine->heap, std::move(strings));
  ASSERT_EQ(g.run(kLw, "SaveStringArray", {S("s.arr"), A(words)}), "Bool(true)");
  const std::size_t live = testing_support::live_slots(*g.machine);
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("s.arr"), A(into)}), "Bool(false)");
  EXPECT_EQ(g.words(into), (std::vector<int32_t>{1, 0, 0, 0, -2}));
  EXPECT_EQ(testing_support::live_slots(*g.machine), live);
  // Into a string variable, twice: the first load's strings are released.
  EXPECT_EQ(g.run(kLw, "LoadStringArray", {S("s.arr"), A(words)}), "Bool(true)");
  const std::size_t after_one = testing_support::live_slots(*g.machine);
  EXPECT_EQ(g.run(kLw, "LoadStringArray", {S("s.arr"), A(words)}), "Bool(true)");
  EXPECT_EQ(testing_support::live_slots(*g.machine), after_one);
  EXPECT_EQ(testing_support::string_at(*g.machine, g.words(words)->at(1)), "yz");
  // A null array saves as an empty page and loads back as an empty array.
  const int32_t none = g.int_array(std::nullopt);
  ASSERT_EQ(g.run(kLw, "SaveArray", {S("e.arr"), A(none)}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("e.arr"), A(none)}), "Bool(true)");
  EXPECT_EQ(g.words(none), std::vector<int32_t>{});
}

TEST(Lumewind2Files, CorruptFilesKeepTheArray) {
  FieldGame g;
  const int32_t arr = g.int_array({{4, 5}});
  // A page with a bad header: the reader's error, the array as it was.
  g.put("bad.arr", dungeon::field::pack_zero_runs(Bytes{'A', 'R', 'Y', 0, 1, 0, 0, 0}));
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("bad.arr"), A(arr)}), "VM error: invalid ARY header");
  EXPECT_EQ(g.words(arr), (std::vector<int32_t>{4, 5}));
  // One zero byte is no packing; a missing file is no file.
  EXPECT_EQ(g.run(kLw, "File_CreateDummy", {S("dummy.arr")}), "Bool(true)");
  EXPECT_EQ(g.file("dummy.arr"), Bytes{0});
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("dummy.arr"), A(arr)}), "Bool(false)");
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("none.arr"), A(arr)}), "Bool(false)");
  // Zero runs that would unpack past 64 MiB are refused.
  Bytes runs;
  for (int i = 0; i < 263200; ++i) runs.insert(runs.end(), {0, 255});
  g.put("runs.arr", runs);
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("runs.arr"), A(arr)}), "Bool(false)");
  EXPECT_EQ(g.words(arr), (std::vector<int32_t>{4, 5}));
  // Float arrays with elements cannot be saved; nothing is written.
  auto floats = std::make_unique<vm::Page>(vm::page::make_array(15, -1, 1, 1, 11));
  const int32_t fl = vm::heap::alloc_page(g.machine->heap, std::move(floats));
  EXPECT_EQ(g.run(kLw, "SaveArray", {S("f.arr"), A(fl)}), "VM error: unsupported array type ArrayFloat in write_array");
  EXPECT_FALSE(fs::exists(g.save / "f.arr"));
  const int32_t text = g.text("s");
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("bad.arr"), A(text)}), "invalid page index: " + std::to_string(text));
}

TEST(Lumewind2Files, PathsStayInTheFolders) {
  FieldGame g;
  const int32_t arr = g.int_array({{1}});
  for (const char* path : {"..\\out.arr", "../../out.arr", "/tmp/out.arr", "C:\\out.arr"}) {
    EXPECT_EQ(g.run(kLw, "SaveArray", {S(path), A(arr)}), "Bool(false)") << path;
    EXPECT_EQ(g.run(kLw, "File_CreateDummy", {S(path)}), "Bool(false)") << path;
    EXPECT_EQ(g.run(kLw, "File_Delete", {S(path)}), "Bool(false)") << path;
    EXPECT_EQ(g.run(kLw, "LoadArray", {S(path), A(arr)}), "Bool(false)") << path;
  }
  EXPECT_FALSE(fs::exists(g.parent.path() / "out.arr"));
  // An array file the game ships is read from the game folder.
  g.write("ship.arr",
          dungeon::field::pack_zero_runs(Bytes{'A', 'R', 'Y', 0, 0, 0, 0, 0, 14, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("ship.arr"), A(arr)}), "Bool(true)");
  EXPECT_EQ(g.words(arr), (std::vector<int32_t>{7}));
  EXPECT_EQ(g.run(kLw, "File_Delete", {S("ship.arr")}), "Bool(false)");  // deletes in the save folder only
  EXPECT_TRUE(fs::exists(g.dir / "ship.arr"));
  EXPECT_EQ(g.run(kLw, "File_CreateDummy", {S("d")}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "File_Delete", {S("d")}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "File_Delete", {S("d")}), "Bool(false)");
  EXPECT_EQ(g.run(kLw, "SaveArray", {I(1), A(arr)}), "VM error: expected string HLL arg, got Int(1)");
}

TEST(Lumewind2Files, EraseFound) {
  FieldGame g;
  struct Case {
    const char* text;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {{"xabyabab", "ab", "xy"}, {"aaa", "aa", "a"},       {"abc", "", "abc"},
                        {"ab", "abc", "ab"},      {"hello", "zz", "hello"}, {"abab", "ab", ""}};
  for (const Case& c : cases) {
    std::vector<vm::HllValue> args = {vm::cell::RefString{-1, core::VexlonString::from_raw(c.text)}, S(c.key)};
    EXPECT_EQ(g.run_refs(kLw, "str_erase_found", args), "Void") << c.text;
    EXPECT_EQ(std::get<vm::cell::RefString>(args[0]).value.view(), c.expected) << c.text << " / " << c.key;
  }
  EXPECT_EQ(g.run(kLw, "str_erase_found", {S("xab"), S("ab")}),
            "VM error: expected ref string HLL arg, got String { slot: -1, value: \"xab\" }");
  EXPECT_EQ(g.run(kLw, "str_erase_found", {S("xyz"), S("ab")}), "Void");  // nothing found, nothing written
}

// A folder named like a data file is no data file; a lower-case name is found.
TEST(Lumewind2Data, ExistWantsAFileInAnyCase) {
  FieldGame g;
  fs::create_directories(g.save / "Q6DGN004.DSD");
  g.put("q6dgn001.dsd", Bytes{1});
  EXPECT_EQ(g.run(kLw, "DungeonDataExist", {I(4)}), "Bool(false)");
  EXPECT_EQ(g.run(kLw, "DungeonDataExist", {I(1)}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "DungeonDataExist", {I(2)}), "Bool(false)");
}

// An array file is the ARY page with its zero runs packed, nothing more.
TEST(Lumewind2Files, ArrayFileBytesAreThePackedPage) {
  FieldGame g;
  const int32_t z = g.int_array({{0, 5}});
  EXPECT_EQ(g.run(kLw, "SaveArray", {S("z.bin"), A(z)}), "Bool(true)");
  const Bytes want{'A', 'R', 'Y', 0, 5, 14, 0, 4, 2, 0, 7, 5, 0, 3};
  std::ifstream in(fs::exists(g.save / "z.bin") ? g.save / "z.bin" : g.dir / "z.bin", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), want);
  const int32_t back = g.int_array(std::nullopt);
  EXPECT_EQ(g.run(kLw, "LoadArray", {S("z.bin"), A(back)}), "Bool(true)");
  EXPECT_EQ(g.words(back), (std::vector<int32_t>{0, 5}));
  // File_Delete answers whether a file went.
  EXPECT_EQ(g.run(kLw, "File_Delete", {S("z.bin")}), "Bool(true)");
  EXPECT_EQ(g.run(kLw, "File_Delete", {S("z.bin")}), "Bool(false)");
}

}  // namespace lumewind2_data_test

namespace lumewind2_data_test {

// The same functions reached from a script through its linked calls: an
// int array made and saved, loaded into another variable, and a string
// edited in place through its reference.
TEST(Lumewind2Script, ArrayFileAndStringEditFromAScript) {
  testing_support::TempDir dir;
  hll::StateHandle state = testing_support::headless_shared(8, 8);
  vm::HllRegistry registry;
  for (vm::HllLibrary& l : libs::dungeon::build_dungeon_libraries(state)) registry.insert(std::move(l));
  vm::VmOptions options;
  options.game_dir = dir.path().string();
  options.save_folder = (dir.path() / "save").string();
  fs::create_directories(dir.path() / "save");
  const char* script = R"(.version 14 0
.global arr ArrayInt
.global back ArrayInt
.global text String "xabyabab"
.global words ArrayString
.global empty ArrayInt
.global refused Int 7
.library Lumewind2
.hll SaveArray Bool file:String arr:ArrayInt
.hll LoadArray Bool file:String arr:RefArrayInt
.hll str_erase_found Void text:RefString key:String
.hll SaveStringArray Bool file:String arr:ArrayString

.function main Int
PUSHGLOBALPAGE
PUSH 0
PUSH 3
PUSH 1
A_ALLOC
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 1
PUSH 7
ASSIGN
POP
S_PUSH "dat\\a.arr"
PUSHGLOBALPAGE
PUSH 0
REF
CALLHLL 0 0 -1
POP
S_PUSH "DAT\\A.ARR"
PUSHGLOBALPAGE
PUSH 1
REF
CALLHLL 0 1 -1
POP
PUSHGLOBALPAGE
PUSH 2
REF
S_PUSH "ab"
CALLHLL 0 2 -1
S_PUSH "w.arr"
PUSHGLOBALPAGE
PUSH 3
REF
CALLHLL 0 3 -1
POP
PUSHGLOBALPAGE
PUSH 5
S_PUSH "w.arr"
PUSHGLOBALPAGE
PUSH 4
REF
CALLHLL 0 1 -1
ASSIGN
POP
PUSH 0
RETURN
.end
)";
  testing_support::RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry), options);
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  const vm::Page& globals = *run.vm->heap.slot(0).page();
  const vm::Page* back = run.vm->heap.live_page(globals.values[1]);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->values, (std::vector<int32_t>{0, 7, 0}));
  EXPECT_EQ(testing_support::string_at(*run.vm, globals.values[2]), "xy");
  // A string array file is refused by an int array variable that holds no
  // array yet: the kind comes from the script's declaration.
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "save" / "w.arr"));
  EXPECT_EQ(globals.values[5], 0);
  EXPECT_TRUE(run.vm->heap.slot(static_cast<std::size_t>(globals.values[4])).is_null_page());
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "save" / "dat" / "a.arr"));
}

}  // namespace lumewind2_data_test
