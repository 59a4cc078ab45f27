// Global and group saves through the file store on a running machine: round
// trips, every damaged file leaving the machine exactly as it was, injected
// write failures leaving the old file, and copying and deleting save files.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "save/gd.h"
#include "save/global_format.h"
#include "save/store.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"

namespace store_test {

using namespace testing_support;
using script::AinDataType;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// Globals: n Int, s String (group A); pt Point, grid int[][], list int[], f
// Float (group B). Point is { x Int, label String, row int[] }.
enum Global { kN, kS, kPt, kGrid, kList, kF };

struct Machine {
  std::unique_ptr<vm::Vm> vm;
  RecordingHost host;
};

Machine make_machine(const std::filesystem::path& save_dir, bool drop_last_global = false, int version = 11) {
  AinBuilder b(version);
  b.global_group("A");
  b.global_group("B");
  b.structure("Point")
      .member("x", AinDataType::Int)
      .member("label", AinDataType::String)
      .member("row", type(AinDataType::ArrayInt, -1, 1));
  b.global("n", type(AinDataType::Int), std::nullopt, 0);
  b.global("s", type(AinDataType::String), std::nullopt, 0);
  b.global("pt", type(AinDataType::Struct, 0), std::nullopt, 1);
  b.global("grid", type(AinDataType::ArrayInt, -1, 2), std::nullopt, 1);
  b.global("list", type(AinDataType::ArrayInt, -1, 1), std::nullopt, 1);
  if (!drop_last_global) b.global("f", type(AinDataType::Float), std::nullopt, 1);
  b.function("main").emit("RETURN").end();
  b.set_main("main");
  Machine m;
  auto run = run_main(b, m.host, {}, {.save_folder = save_dir.string()});
  EXPECT_TRUE(run.result.has_value()) << error_text(run.result);
  m.vm = std::move(run.vm);
  return m;
}

int32_t global(const vm::Vm& v, int g) { return v.heap.live_page(0)->values[static_cast<std::size_t>(g)]; }

int32_t new_int_array(vm::Vm& v, int32_t rank, std::vector<int32_t> sizes) {
  auto page = vm::heap::new_array(v.heap, rank, sizes, script::ain::code_of(AinDataType::ArrayInt), -1, -1).value();
  return vm::heap::alloc_page(v.heap, std::move(page));
}

void set_global(vm::Vm& v, int g, int32_t word) { ASSERT_TRUE(vm::heap::write_var(v.heap, 0, g, word).has_value()); }

// Fills machine A: n 5, s "hello", pt {7, "", [1 2]}, grid 3 rows of 2, list
// [9], f 1.5.
void fill(vm::Vm& v) {
  set_global(v, kN, 5);
  vm::heap::unref(v.heap, global(v, kS));
  set_global(v, kS, vm::heap::alloc_string(v.heap, vs("hello")));
  const int32_t pt = global(v, kPt);
  ASSERT_TRUE(vm::heap::write_var(v.heap, pt, 0, 7).has_value());
  const int32_t row = new_int_array(v, 1, {2});
  v.heap.live_page(row)->values = {1, 2};
  vm::heap::unref(v.heap, v.heap.live_page(pt)->values[2]);
  ASSERT_TRUE(vm::heap::write_var(v.heap, pt, 2, row).has_value());
  const int32_t grid = new_int_array(v, 2, {3, 2});
  int32_t k = 10;
  for (int32_t r : v.heap.live_page(grid)->values) v.heap.live_page(r)->values = {k++, k++};
  vm::heap::unref(v.heap, global(v, kGrid));
  set_global(v, kGrid, grid);
  const int32_t list = new_int_array(v, 1, {1});
  v.heap.live_page(list)->values = {9};
  vm::heap::unref(v.heap, global(v, kList));
  set_global(v, kList, list);
  float f = 1.5f;
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  set_global(v, kF, bits);
}

std::string snapshot(const vm::Vm& v) { return testing_support::machine_snapshot(v); }

// The payload of a global save of machine A, filled.
std::vector<uint8_t> filled_payload(const std::filesystem::path& dir) {
  save::FileSaveStore store;
  Machine a = make_machine(dir);
  fill(*a.vm);
  EXPECT_EQ(store.global_save(*a.vm, vs("key"), vs("filled.sav"), nullptr).value().flag, 1);
  return save::GdBlob::decode(read_file(dir / "filled.sav")).value().unpacked;
}

// A container holding the payload's save with a change made to it.
std::vector<uint8_t> changed_file(std::span<const uint8_t> payload,
                                  const std::function<void(save::BinaryGlobalSave&)>& change) {
  auto s = save::read_global_save(payload).value();
  change(s);
  return save::GdBlob{save::write_global_save(s), 1, false}.encode().value();
}

std::vector<int32_t> array_values(const vm::Vm& v, int32_t slot) { return v.heap.live_page(slot)->values; }

TEST(GlobalSaveStoreTest, GlobalSaveLoadsIntoAFreshMachine) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  fill(*a.vm);
  auto saved = store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr);
  ASSERT_TRUE(saved.has_value()) << saved.error().message_text();
  EXPECT_EQ(saved->flag, 1);
  EXPECT_EQ(saved->count, 6);
  // A newer image writes level 1 in the clear.
  auto blob = save::GdBlob::decode(read_file(dir.path() / "g.sav")).value();
  EXPECT_EQ(blob.level, 1u);
  EXPECT_FALSE(blob.scrambled);

  Machine b = make_machine(dir.path());
  auto loaded = store.global_load(*b.vm, vs("key"), vs("g.sav"), nullptr);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message_text();
  EXPECT_EQ(loaded->flag, 1);
  EXPECT_EQ(loaded->count, 6);
  const vm::Vm& v = *b.vm;
  EXPECT_EQ(global(v, kN), 5);
  EXPECT_EQ(string_at(v, global(v, kS)), "hello");
  const auto pt = array_values(v, global(v, kPt));
  EXPECT_EQ(pt[0], 7);
  EXPECT_EQ(string_at(v, pt[1]), "");
  EXPECT_EQ(array_values(v, pt[2]), (std::vector<int32_t>{1, 2}));
  const auto rows = array_values(v, global(v, kGrid));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(array_values(v, rows[0]), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(array_values(v, rows[2]), (std::vector<int32_t>{14, 15}));
  EXPECT_EQ(array_values(v, global(v, kList)), std::vector<int32_t>{9});
  EXPECT_EQ(global(v, kF), global(*a.vm, kF));
  // Saving machine B again gives the same file: nothing was lost or added.
  ASSERT_TRUE(store.global_save(*b.vm, vs("key"), vs("again.sav"), nullptr).has_value());
  EXPECT_EQ(save::GdBlob::decode(read_file(dir.path() / "again.sav")).value().unpacked, blob.unpacked);
}

TEST(GlobalSaveStoreTest, GroupsSaveAndLoadTheirOwnGlobals) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  fill(*a.vm);
  const auto group_a = vs("A"), unknown = vs("nobody");
  // A group the image does not declare selects no globals: the save is
  // written with none and the group's name, answers 1 with count 0, and loads
  // back the same way.
  auto none = store.global_save(*a.vm, vs("key"), vs("none.sav"), &unknown);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->flag, 1);
  EXPECT_EQ(none->count, 0);
  const auto empty = save::read_global_save(save::GdBlob::decode(read_file(dir.path() / "none.sav")).value().unpacked);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->group, unknown);
  EXPECT_TRUE(empty->globals.empty());
  ASSERT_EQ(empty->records.size(), 1u);
  EXPECT_TRUE(empty->records[0].values.empty());
  auto none_back = store.global_load(*a.vm, vs("key"), vs("none.sav"), &unknown);
  ASSERT_TRUE(none_back.has_value());
  EXPECT_EQ(none_back->flag, 1);
  EXPECT_EQ(none_back->count, 0);
  auto some = store.global_save(*a.vm, vs("key"), vs("a.sav"), &group_a);
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->count, 2);

  Machine b = make_machine(dir.path());
  const int32_t list_before = global(*b.vm, kList);
  auto loaded = store.global_load(*b.vm, vs("key"), vs("a.sav"), &group_a);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->count, 2);
  EXPECT_EQ(global(*b.vm, kN), 5);
  EXPECT_EQ(string_at(*b.vm, global(*b.vm, kS)), "hello");
  EXPECT_EQ(global(*b.vm, kList), list_before);

  // The group names compare as written: a group save is not loaded without
  // its name, a save of all globals is loaded with an empty one, and a wrong
  // key is told before a wrong group.
  ASSERT_TRUE(store.global_save(*a.vm, vs("key"), vs("all.sav"), nullptr).has_value());
  const auto no_name = vs("");
  struct Case {
    const char* what;
    const char* key;
    const char* file;
    const core::VexlonString* group;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"a group save without a name", "key", "a.sav", nullptr,
       "VM error: Attempted to load save data with wrong group name: ''"},
      {"a group save under another key", "other", "a.sav", nullptr,
       "VM error: Attempted to load save data with wrong key: other"},
      {"a save of all globals with an empty name", "key", "all.sav", &no_name, ""},
  };
  for (const Case& c : cases) {
    auto r = store.global_load(*b.vm, vs(c.key), vs(c.file), c.group);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
      EXPECT_EQ(r->flag, 1) << c.what;
      EXPECT_EQ(r->count, 6) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message_text(), c.error) << c.what;
    }
  }
  // A version-4 save holds no group: it loads with an empty name only.
  Machine old = make_machine(dir.path(), false, 4);
  fill(*old.vm);
  ASSERT_TRUE(store.global_save(*old.vm, vs("key"), vs("four.sav"), nullptr).has_value());
  Machine old_b = make_machine(dir.path(), false, 4);
  EXPECT_EQ(error_text(store.global_load(*old_b.vm, vs("key"), vs("four.sav"), &group_a)),
            "VM error: Attempted to load save data with wrong group name: 'A'");
  auto four = store.global_load(*old_b.vm, vs("key"), vs("four.sav"), &no_name);
  ASSERT_TRUE(four.has_value()) << four.error().message_text();
  EXPECT_EQ(four->count, 6);
  EXPECT_EQ(global(*old_b.vm, kN), 5);
}

// Loads that must not apply: each leaves heap, frames, stack and ip exactly as
// they were.
TEST(GlobalSaveStoreTest, RefusedLoadsLeaveTheMachineAsItWas) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  fill(*a.vm);
  ASSERT_TRUE(store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr).has_value());
  const auto good = read_file(dir.path() / "g.sav");
  const auto payload = save::GdBlob::decode(good).value().unpacked;
  auto rewrite = [&](auto change) {
    auto s = save::read_global_save(payload).value();
    change(s);
    return save::GdBlob{save::write_global_save(s), 1, false}.encode().value();
  };
  const auto group_a = vs("A");
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const core::VexlonString* group;
    std::string error;  // empty: flag 0
    int32_t count = 0;
  };
  std::vector<Case> cases = {
      {"a wrong group name", good, &group_a, "VM error: Attempted to load save data with wrong group name: 'A'"},
      {"a struct of another name", rewrite([](save::BinaryGlobalSave& s) { s.struct_defs[0].name = vs("Other"); }),
       nullptr, "VM error: Bad save file: structure name mismatch"},
      {"a member whose type changed", rewrite([](save::BinaryGlobalSave& s) { s.struct_defs[0].fields[0].type = 11; }),
       nullptr, "VM error: Bad save file: structure member type mismatch"},
      {"a global the image lacks, after three that apply",
       rewrite([](save::BinaryGlobalSave& s) { s.globals[3].name = vs("gone"); }), nullptr, "", 3},
      {"a global declared with another type", rewrite([](save::BinaryGlobalSave& s) { s.globals[0].type = 11; }),
       nullptr, "", 0},
      {"not a save file", {'h', 'i'}, nullptr, ""},
      {"a struct definition past the table", rewrite([](save::BinaryGlobalSave& s) { s.records[1].struct_def = 9; }),
       nullptr, "VM error: Bad save file: invalid struct_def index"},
      {"a struct with more values than its definition has fields", rewrite([](save::BinaryGlobalSave& s) {
         s.keyvals.push_back({});
         s.records[1].values.push_back(static_cast<int32_t>(s.keyvals.size() - 1));
       }),
       nullptr, "VM error: Bad save file: field index out of bounds"},
      {"a negative array index", rewrite([](save::BinaryGlobalSave& s) { s.globals[kList].value = -5; }), nullptr,
       "VM error: Bad save file: array index out of bounds"},
      {"an array of another rank", rewrite([](save::BinaryGlobalSave& s) {
         auto& a = s.arrays[static_cast<std::size_t>(s.globals[kList].value)];
         a.rank = 2;
         a.dims.push_back(1);
       }),
       nullptr, "VM error: Bad save file: array rank mismatch"},
      {"an element of another type", rewrite([](save::BinaryGlobalSave& s) {
         s.arrays[static_cast<std::size_t>(s.globals[kList].value)].flat_arrays[0] = {11, {{0, 11}}};
       }),
       nullptr, "VM error: Bad save file: unexpected array element type (element 0: Int in the page, 11 in the file)"},
  };
  for (std::size_t cut = 0; cut < good.size(); cut += 5)
    cases.push_back({"a truncated file", std::vector<uint8_t>(good.begin(), good.begin() + cut), nullptr, ""});
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    auto flipped = good;
    flipped[8 + rng() % (good.size() - 8)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    cases.push_back({"a flipped bit", flipped, nullptr, "?"});
  }

  Machine b = make_machine(dir.path());
  const std::string before = snapshot(*b.vm);
  for (const Case& c : cases) {
    dir.write("bad.sav", c.file);
    auto r = store.global_load(*b.vm, vs("key"), vs("bad.sav"), c.group);
    if (c.error == "?") {
      // A flip the container's checksum cannot see would have to load whole;
      // everything else is refused.
      if (r && r->flag == 1) b = make_machine(dir.path());
    } else if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message_text(), c.error) << c.what;
    } else {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
      EXPECT_EQ(r->flag, 0) << c.what;
      EXPECT_EQ(r->count, c.count) << c.what;
    }
    ASSERT_EQ(snapshot(*b.vm), before) << c.what;
  }
  auto wrong_key = store.global_load(*b.vm, vs("other"), vs("g.sav"), nullptr);
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(wrong_key.error().message_text(), "VM error: Attempted to load save data with wrong key: other");
  EXPECT_EQ(snapshot(*b.vm), before);
}

// A save holding an array the heap cannot make is refused as a damaged file:
// the load answers 0, says so once, and the game goes on with its values. An
// array of rank 26 whose every level holds one element is past the heap's
// array limit (each level's slot counts: 2^25 elements), one of rank 25 just
// within it (2^24); in a global save and in a JSON global save alike.
TEST(GlobalSaveStoreTest, ArraysPastTheHeapsLimitAreRefusedWithTheOldValuesKept) {
  TempDir dir;
  save::FileSaveStore store;
  AinBuilder b(11);
  b.global("n", type(AinDataType::Int));
  b.global("deep25", type(AinDataType::ArrayInt, -1, 25));
  b.global("deep26", type(AinDataType::ArrayInt, -1, 26));
  b.function("main").emit("RETURN").end();
  b.set_main("main");
  Machine m;
  auto run = run_main(b, m.host, {}, {.save_folder = dir.path().string()});
  ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
  m.vm = std::move(run.vm);
  set_global(*m.vm, 0, 41);
  ASSERT_EQ(store.global_save(*m.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 1);
  const auto payload = save::GdBlob::decode(read_file(dir.path() / "g.sav")).value().unpacked;
  // The save with n 42 and the named global holding one element 5 at every
  // level of its rank.
  auto deep = [&](int global, int32_t rank) {
    auto s = save::read_global_save(payload).value();
    s.globals[0].value = 42;
    s.globals[static_cast<std::size_t>(global)].value = static_cast<int32_t>(s.arrays.size());
    s.arrays.push_back({rank, std::vector<int32_t>(static_cast<std::size_t>(rank), 1), {{10, {{5, 10}}}}});
    return save::GdBlob{save::write_global_save(s), 1, false}.encode().value();
  };
  auto nested = [](int32_t rank) {
    return std::string(static_cast<std::size_t>(rank), '[') + "5" + std::string(static_cast<std::size_t>(rank), ']');
  };
  dir.write("ok.sav", deep(1, 25));
  dir.write("past.sav", deep(2, 26));
  dir.write("ok.json", R"({"key":"key","globals":[[0,42],[1,)" + nested(25) + "]]}");
  dir.write("past.json", R"({"key":"key","globals":[[0,42],[2,)" + nested(26) + "]]}");
  for (const char* file : {"past.sav", "past.json"}) {
    const std::string before = snapshot(*m.vm);
    LogCapture log;
    auto r = store.global_load(*m.vm, vs("key"), vs(file), nullptr);
    ASSERT_TRUE(r.has_value()) << file << ": " << r.error().message_text();
    EXPECT_EQ(fmt::format("{} {}", r->flag, r->count), "0 0") << file;
    EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                               "system.GlobalLoad: '{}' refused: it holds an array past the machine's limit of "
                               "16777216 elements",
                               file)});
    EXPECT_EQ(snapshot(*m.vm), before) << file;
    EXPECT_EQ(global(*m.vm, 0), 41) << file;
  }
  for (const char* file : {"ok.sav", "ok.json"}) {
    auto r = store.global_load(*m.vm, vs("key"), vs(file), nullptr);
    ASSERT_TRUE(r.has_value()) << file << ": " << r.error().message_text();
    EXPECT_EQ(r->flag, 1) << file;
    EXPECT_EQ(global(*m.vm, 0), 42) << file;
    // Down the 25 levels to the one element.
    int32_t slot = global(*m.vm, 1);
    for (int level = 0; level < 24; ++level) {
      ASSERT_EQ(array_values(*m.vm, slot).size(), 1u) << file;
      slot = array_values(*m.vm, slot)[0];
    }
    EXPECT_EQ(array_values(*m.vm, slot), std::vector<int32_t>{5}) << file;
    set_global(*m.vm, 0, 41);
  }
}

// Every save and load the file limit refuses is told once, naming the call,
// the file and the bound: a save whose payload would pass it (found by the
// walk's running count, with the old file left whole), a container stating
// a payload past it (refused before it is unpacked, with nothing assigned),
// and a damaged file. A missing file is a first start, not a refusal.
TEST(GlobalSaveStoreTest, RefusalsOfTheFileLimitAndOfDamagedFilesAreTold) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  fill(*a.vm);
  a.vm->options.save_file_limit = 4096;
  // The list's 2,000 elements take 8,000 bytes of payload, past the limit.
  const int32_t list = new_int_array(*a.vm, 1, {2000});
  vm::heap::unref(a.vm->heap, global(*a.vm, kList));
  set_global(*a.vm, kList, list);
  dir.write("g.sav", std::string_view("the old save"));
  const auto group_b = vs("B");
  for (const core::VexlonString* group : {static_cast<const core::VexlonString*>(nullptr), &group_b}) {
    LogCapture log;
    auto r = store.global_save(*a.vm, vs("key"), vs("g.sav"), group);
    ASSERT_TRUE(r.has_value()) << r.error().message_text();
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               fmt::format("{}: 'g.sav' refused: its file would pass the save file limit of 4096 bytes",
                                           group ? "system.GroupSave" : "system.GlobalSave")});
    const auto kept = read_file(dir.path() / "g.sav");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old save");
  }
  // Within the limit the same save is written without a word.
  a.vm->options.save_file_limit.reset();
  {
    LogCapture log;
    EXPECT_EQ(store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 1);
    EXPECT_TRUE(log.lines().empty());
  }
  const auto good = read_file(dir.path() / "g.sav");
  // The container says how large its payload is: past the limit, nothing is
  // unpacked, whatever the stream holds.
  Machine b = make_machine(dir.path());
  b.vm->options.save_file_limit = 4096;
  dir.write("large.sav", good);
  const std::string before = snapshot(*b.vm);
  struct Case {
    const char* file;
    std::string line;  // empty: nothing is told
  };
  // The first bytes of the container, stating a payload within the limit.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
  cut[4] = 100;
  cut[5] = cut[6] = cut[7] = 0;
  dir.write("cut.sav", cut);
  dir.write("junk.sav", std::string_view("not a save at all"));
  const Case cases[] = {
      {"large.sav", fmt::format("system.GlobalLoad: 'large.sav' refused: its payload of {} bytes is past the limit "
                                "of 4096 bytes a save writes",
                                good[4] | good[5] << 8 | good[6] << 16)},
      {"cut.sav", "system.GlobalLoad: 'cut.sav' refused: Invalid save file"},
      {"junk.sav", "system.GlobalLoad: 'junk.sav' refused: Invalid save file"},
      {"none.sav", ""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto r = store.global_load(*b.vm, vs("key"), vs(c.file), nullptr);
    ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error().message_text();
    EXPECT_EQ(fmt::format("{} {}", r->flag, r->count), "0 0") << c.file;
    EXPECT_EQ(log.lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.file;
    EXPECT_EQ(snapshot(*b.vm), before) << c.file;
  }
  // The same file loads once the limit is the machine's own.
  b.vm->options.save_file_limit.reset();
  EXPECT_EQ(store.global_load(*b.vm, vs("key"), vs("large.sav"), nullptr).value().flag, 1);
  EXPECT_EQ(array_values(*b.vm, global(*b.vm, kList)).size(), 2000u);
}

// A name that leads out of the save folder is refused as the call's failure,
// told once, for the saves and the loads with and without a group; nothing
// is written and nothing assigned.
TEST(GlobalSaveStoreTest, ANameOutsideTheSaveFolderIsRefusedAndTold) {
  TempDir dir;
  save::FileSaveStore store;
  Machine m = make_machine(dir.path() / "saves");
  fill(*m.vm);
  const std::string before = snapshot(*m.vm);
  const auto group_b = vs("B");
  for (const core::VexlonString* group : {static_cast<const core::VexlonString*>(nullptr), &group_b}) {
    for (const bool save : {true, false}) {
      LogCapture log;
      auto r = save ? store.global_save(*m.vm, vs("key"), vs("../escape.sav"), group)
                    : store.global_load(*m.vm, vs("key"), vs("../escape.sav"), group);
      ASSERT_TRUE(r.has_value()) << r.error().message_text();
      EXPECT_EQ(r->flag, 0);
      const char* call = save ? (group ? "system.GroupSave" : "system.GlobalSave")
                              : (group ? "system.GroupLoad" : "system.GlobalLoad");
      EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                                 "{}: '../escape.sav' refused: its path leads outside the save folder", call)});
      EXPECT_EQ(snapshot(*m.vm), before);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.sav"));
}

// The list record names the entries; without one every global with a type
// or a name is an entry, and a placeholder (type 0, no name) is skipped
// without being counted.
TEST(GlobalSaveStoreTest, EntriesComeFromTheListRecord) {
  TempDir dir;
  save::FileSaveStore store;
  const auto payload = filled_payload(dir.path());
  struct Case {
    const char* what;
    std::function<void(save::BinaryGlobalSave&)> change;
    int32_t count;
    int32_t n;  // global n after the load
  };
  const Case cases[] = {
      {"a placeholder entry",
       [](save::BinaryGlobalSave& s) {
         s.globals[kN] = {vs(""), 0, 9, 0};
       },
       5, 0},
      {"no list of globals", [](save::BinaryGlobalSave& s) { s.records[0].values.clear(); }, 6, 5},
      {"a list naming two",
       [](save::BinaryGlobalSave& s) {
         s.records[0].values = {kF, kN};
       },
       2, 5},
      {"the first list that names any",
       [](save::BinaryGlobalSave& s) {
         s.records[0].values.clear();
         s.records.push_back({save::kRecordGlobals, -1, std::nullopt, {kS}});
         s.records.push_back({save::kRecordGlobals, -1, std::nullopt, {kN, kS}});
       },
       1, 0},
  };
  for (const Case& c : cases) {
    dir.write("e.sav", changed_file(payload, c.change));
    Machine b = make_machine(dir.path());
    auto r = store.global_load(*b.vm, vs("key"), vs("e.sav"), nullptr);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
    EXPECT_EQ(r->flag, 1) << c.what;
    EXPECT_EQ(r->count, c.count) << c.what;
    EXPECT_EQ(global(*b.vm, kN), c.n) << c.what;
  }
}

// Older images write older formats: version 4 and 5 images their own format
// version at the best level, scrambled; version 6 and later format 7 at the
// fastest level in the clear, whatever the image's minor version.
TEST(GlobalSaveStoreTest, OlderImagesWriteOlderFormats) {
  struct Case {
    int image;
    int32_t format;
    uint32_t level;
    bool scrambled;
  };
  for (const Case& c : {Case{4, 4, 9, true}, {5, 5, 9, true}, {6, 7, 1, false}, {12, 7, 1, false}}) {
    TempDir dir;
    save::FileSaveStore store;
    Machine a = make_machine(dir.path(), false, c.image);
    fill(*a.vm);
    ASSERT_EQ(store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 1) << c.image;
    auto blob = save::GdBlob::decode(read_file(dir.path() / "g.sav")).value();
    EXPECT_EQ(blob.level, c.level) << c.image;
    EXPECT_EQ(blob.scrambled, c.scrambled) << c.image;
    auto s = save::read_global_save(blob.unpacked).value();
    EXPECT_EQ(s.version, c.format) << c.image;
    EXPECT_EQ(s.group.has_value(), c.format >= 5) << c.image;
    EXPECT_EQ(s.struct_defs.size(), c.format >= 7 ? 1u : 0u) << c.image;
    EXPECT_EQ(s.globals[kN].flag, c.format < 7 ? 1 : 0) << c.image;
    Machine b = make_machine(dir.path(), false, c.image);
    auto r = store.global_load(*b.vm, vs("key"), vs("g.sav"), nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().message_text();
    EXPECT_EQ(r->count, 6) << c.image;
    EXPECT_EQ(string_at(*b.vm, global(*b.vm, kS)), "hello") << c.image;
  }
}

// What a save refuses to describe ends the call; a null array is saved as
// one, and empty levels of a rank-2 array give their dimensions.
TEST(GlobalSaveStoreTest, SavingValuesTheFormatHolds) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  fill(*a.vm);
  vm::Vm& v = *a.vm;
  const int32_t freed = vm::heap::alloc_string(v.heap, vs("x"));
  vm::heap::unref(v.heap, freed);
  const int32_t null_page = vm::heap::alloc_page(v.heap, nullptr);
  struct Case {
    const char* what;
    int g;
    int32_t word;
    std::string error;
  };
  const Case cases[] = {
      {"a freed string", kS, freed, fmt::format("invalid string index: {}", freed)},
      {"a struct holding the null page", kPt, null_page, fmt::format("invalid page index: {}", null_page)},
      {"an array where a struct belongs", kPt, global(v, kList), "VM error: expected STRUCT_PAGE while saving globals"},
      {"a struct where an array belongs", kList, global(v, kPt), "VM error: expected ARRAY_PAGE while saving globals"},
  };
  for (const Case& c : cases) {
    const int32_t old = global(v, c.g);
    v.heap.live_page(0)->values[static_cast<std::size_t>(c.g)] = c.word;
    auto r = store.global_save(v, vs("key"), vs("e.sav"), nullptr);
    v.heap.live_page(0)->values[static_cast<std::size_t>(c.g)] = old;
    EXPECT_EQ(error_text(r), c.error) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "e.sav"));
  struct Shape {
    const char* what;
    int32_t slot;
    save::GsaveArray want;
  };
  const Shape shapes[] = {
      {"a null array", null_page, {-1, {}, {}}},
      {"a rank-2 array of no rows", new_int_array(v, 2, {0, 0}), {2, {0, 0}, {}}},
      {"a rank-2 array of three empty rows", new_int_array(v, 2, {3, 0}), {2, {0, 3}, {{10, {}}, {10, {}}, {10, {}}}}},
  };
  for (const Shape& c : shapes) {
    const int32_t old = global(v, kGrid);
    v.heap.live_page(0)->values[kGrid] = c.slot;
    ASSERT_EQ(store.global_save(v, vs("key"), vs("e.sav"), nullptr).value().flag, 1) << c.what;
    v.heap.live_page(0)->values[kGrid] = old;
    auto s = save::read_global_save(save::GdBlob::decode(read_file(dir.path() / "e.sav")).value().unpacked).value();
    EXPECT_EQ(s.arrays.at(static_cast<std::size_t>(s.globals[kGrid].value)), c.want) << c.what;
  }
}

// What a load builds in place of the old value: the empty-string index gives
// a new empty string, a null array a new null page, and a struct member the
// image no longer declares is passed over; each old value loses its
// reference.
TEST(GlobalSaveStoreTest, LoadedValuesReplaceTheOldOnes) {
  TempDir dir;
  save::FileSaveStore store;
  const auto payload = filled_payload(dir.path());
  struct Case {
    const char* what;
    int g;
    std::function<void(save::BinaryGlobalSave&)> change;
    std::function<void(const vm::Vm&, int32_t)> check;  // the machine and the global's new word
  };
  const Case cases[] = {
      {"the empty string's index", kS, [](save::BinaryGlobalSave& s) { s.globals[kS].value = save::kEmptyStringIndex; },
       [](const vm::Vm& v, int32_t word) { EXPECT_EQ(string_at(v, word), ""); }},
      {"a null array", kList,
       [](save::BinaryGlobalSave& s) {
         s.arrays[static_cast<std::size_t>(s.globals[kList].value)] = {-1, {}, {}};
       },
       [](const vm::Vm& v, int32_t word) { EXPECT_TRUE(v.heap.slot(word).is_null_page()); }},
      {"a struct member of a name the image lacks", kPt,
       [](save::BinaryGlobalSave& s) { s.struct_defs[0].fields[0].name = vs("gone"); },
       [](const vm::Vm& v, int32_t word) {
         const auto pt = array_values(v, word);
         EXPECT_EQ(pt[0], 0);
         EXPECT_EQ(array_values(v, pt[2]), (std::vector<int32_t>{1, 2}));
       }},
  };
  for (const Case& c : cases) {
    dir.write("v.sav", changed_file(payload, [&](save::BinaryGlobalSave& s) {
                c.change(s);
                s.records[0].values = {c.g};
              }));
    Machine b = make_machine(dir.path());
    fill(*b.vm);
    const int32_t old = global(*b.vm, c.g);
    auto r = store.global_load(*b.vm, vs("key"), vs("v.sav"), nullptr);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
    EXPECT_EQ(r->flag, 1) << c.what;
    EXPECT_EQ(r->count, 1) << c.what;
    // The old value was let go before the new one was made: its slot is
    // free, or holds the new value.
    EXPECT_TRUE(!b.vm->heap.is_live(old) || global(*b.vm, c.g) == old) << c.what;
    SCOPED_TRACE(c.what);
    c.check(*b.vm, global(*b.vm, c.g));
  }
}

// A delegate global is counted by the save and the load, and the load leaves
// it as it is.
TEST(GlobalSaveStoreTest, DelegateGlobalsAreCountedAndKept) {
  TempDir dir;
  save::FileSaveStore store;
  RecordingHost host;
  AinBuilder b(11);
  const int32_t d = b.delegate("D", type(AinDataType::Void));
  b.global("n", type(AinDataType::Int));
  b.global("d", type(AinDataType::Delegate, d));
  b.function("main").emit("RETURN").end();
  b.set_main("main");
  auto run = run_main(b, host, {}, {.save_folder = dir.path().string()});
  ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
  vm::Vm& v = *run.vm;
  set_global(v, 0, 3);
  ASSERT_EQ(store.global_save(v, vs("key"), vs("d.sav"), nullptr).value().count, 2);
  set_global(v, 0, 0);
  const int32_t word = global(v, 1);
  const int32_t refs = v.heap.slot(word).ref_count;
  auto r = store.global_load(v, vs("key"), vs("d.sav"), nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().message_text();
  EXPECT_EQ(r->flag, 1);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(global(v, 0), 3);
  EXPECT_EQ(global(v, 1), word);
  EXPECT_EQ(v.heap.slot(word).ref_count, refs);
}

// Two globals of one struct type share its layout; strings of the same text
// are stored once each.
TEST(GlobalSaveStoreTest, StructLayoutsAreSharedAndStringsAreNot) {
  TempDir dir;
  save::FileSaveStore store;
  RecordingHost host;
  AinBuilder b(11);
  b.structure("P").member("t", AinDataType::String);
  b.global("a", type(AinDataType::Struct, 0));
  b.global("b", type(AinDataType::Struct, 0));
  b.global("s", type(AinDataType::String));
  b.function("main").emit("RETURN").end();
  b.set_main("main");
  auto run = run_main(b, host, {}, {.save_folder = dir.path().string()});
  ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
  vm::Vm& v = *run.vm;
  for (int g : {0, 1}) {
    const int32_t p = global(v, g);
    vm::heap::unref(v.heap, v.heap.live_page(p)->values[0]);
    ASSERT_TRUE(vm::heap::write_var(v.heap, p, 0, vm::heap::alloc_string(v.heap, vs("same"))).has_value());
  }
  vm::heap::unref(v.heap, global(v, 2));
  set_global(v, 2, vm::heap::alloc_string(v.heap, vs("same")));
  ASSERT_EQ(store.global_save(v, vs("key"), vs("s.sav"), nullptr).value().count, 3);
  const auto s = save::read_global_save(save::GdBlob::decode(read_file(dir.path() / "s.sav")).value().unpacked).value();
  ASSERT_EQ(s.struct_defs.size(), 1u);
  ASSERT_EQ(s.records.size(), 3u);
  EXPECT_EQ(s.records[1].struct_def, 0);
  EXPECT_EQ(s.records[2].struct_def, 0);
  EXPECT_EQ(s.strings, (std::vector<core::VexlonString>{vs("same"), vs("same"), vs("same")}));
}

// A JSON global save loads by global number, each value converted by the
// global's declaration; a refused one changes nothing.
TEST(GlobalSaveStoreTest, JsonGlobalSaveLoadsByIndex) {
  TempDir dir;
  save::FileSaveStore store;
  dir.write("g.json", R"({"key":"key","group":"A","globals":[[0,5],[1,"hello"],[2,[7,"lbl",[1,2]]],)"
                      R"([3,[[10,11],[12]]],[4,null],[5,1.5]]})");
  Machine a = make_machine(dir.path());
  auto loaded = store.global_load(*a.vm, vs("key"), vs("g.json"), nullptr);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message_text();
  EXPECT_EQ(loaded->flag, 1);
  EXPECT_EQ(loaded->count, 6);
  const vm::Vm& v = *a.vm;
  EXPECT_EQ(global(v, kN), 5);
  EXPECT_EQ(string_at(v, global(v, kS)), "hello");
  const auto pt = array_values(v, global(v, kPt));
  EXPECT_EQ(pt[0], 7);
  EXPECT_EQ(string_at(v, pt[1]), "lbl");
  EXPECT_EQ(array_values(v, pt[2]), (std::vector<int32_t>{1, 2}));
  const auto rows = array_values(v, global(v, kGrid));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(array_values(v, rows[0]), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(array_values(v, rows[1]), std::vector<int32_t>{12});
  EXPECT_TRUE(v.heap.slot(global(v, kList)).is_null_page());
  // The values replaced were let go, the list among them: the same load again
  // holds no more slots.
  const std::size_t live = live_slots(v);
  ASSERT_EQ(store.global_load(*a.vm, vs("key"), vs("g.json"), nullptr).value().flag, 1);
  EXPECT_EQ(live_slots(*a.vm), live);
  float f = 1.5f;
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(global(v, kF), bits);

  // A save without a group loads with any group name; one with a group only
  // with its own (or none).
  dir.write("nogroup.json", R"({"key":"key","globals":[[0,1]]})");
  const auto group_a = vs("A"), group_b = vs("B");
  EXPECT_EQ(store.global_load(*a.vm, vs("key"), vs("nogroup.json"), &group_b).value().flag, 1);
  EXPECT_EQ(store.global_load(*a.vm, vs("key"), vs("g.json"), &group_a).value().flag, 1);

  struct Case {
    const char* what;
    std::string text;
    const core::VexlonString* group;
    std::string error;  // empty: flag 0 with the count
    int32_t count = 0;
  };
  std::vector<Case> cases = {
      {"a wrong key", R"({"key":"other","globals":[]})", nullptr,
       "VM error: Attempted to load save data with wrong key: key"},
      {"another group", R"({"key":"key","group":"A","globals":[[0,1]]})", &group_b,
       "VM error: Attempted to load save data with wrong group name: 'B'"},
      {"a third entry at index -1", R"({"key":"key","globals":[[0,1],[1,"x"],[-1,0],[5,2.0]]})", nullptr, "", 2},
      {"an index past the globals", R"({"key":"key","globals":[[6,1]]})", nullptr, "", 0},
      {"an object inside a value", R"({"key":"key","globals":[[0,{}]]})", nullptr, "", 0},
      {"not JSON", "{", nullptr, "", 0},
  };
  // A cut text is no JSON: nothing is assigned, the result is 0 with count 0.
  const auto whole = read_file(dir.path() / "g.json");
  for (std::size_t cut = 0; cut < whole.size(); cut += 3)
    cases.push_back({"a truncated file", std::string(whole.begin(), whole.begin() + cut), nullptr, "", 0});
  Machine b = make_machine(dir.path());
  fill(*b.vm);
  const std::string before = snapshot(*b.vm);
  for (const Case& c : cases) {
    dir.write("bad.json", c.text);
    auto r = store.global_load(*b.vm, vs("key"), vs("bad.json"), c.group);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message_text(), c.error) << c.what;
    } else {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
      EXPECT_EQ(r->flag, 0) << c.what;
      EXPECT_EQ(r->count, c.count) << c.what;
    }
    EXPECT_EQ(snapshot(*b.vm), before) << c.what;
  }
}

// A generic array of a newer image takes its elements from a list, a struct
// element of the wrong length keeping its defaults; anything else than a list
// gives an empty array of the element type, not a null array.
TEST(GlobalSaveStoreTest, JsonValuesOfGenericArrays) {
  TempDir dir;
  save::FileSaveStore store;
  RecordingHost host;
  AinBuilder b(11);
  b.structure("P").member("x", AinDataType::Int);
  b.global("ints", nested(AinDataType::Array, type(AinDataType::Int)));
  b.global("strs", nested(AinDataType::Array, type(AinDataType::String)));
  b.global("ps", nested(AinDataType::Array, type(AinDataType::Struct, 0)));
  b.global("more", nested(AinDataType::Array, type(AinDataType::Int)));
  b.function("main").emit("RETURN").end();
  b.set_main("main");
  auto run = run_main(b, host, {}, {.save_folder = dir.path().string()});
  ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
  vm::Vm& v = *run.vm;
  dir.write("g.json", R"({"key":"key","globals":[[0,null],[1,["a","b"]],[2,[[4],[5,6]]],[3,"x"]]})");
  auto r = store.global_load(v, vs("key"), vs("g.json"), nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().message_text();
  EXPECT_EQ(r->count, 4);
  for (int g : {0, 3}) {
    const vm::Page* p = v.heap.live_page(global(v, g));
    ASSERT_NE(p, nullptr) << g;
    EXPECT_TRUE(p->values.empty()) << g;
    EXPECT_EQ(vm::page::var_decl(*p, v.image, 0).data, script::ain::code_of(AinDataType::Int)) << g;
  }
  const auto strs = array_values(v, global(v, 1));
  ASSERT_EQ(strs.size(), 2u);
  EXPECT_EQ(string_at(v, strs[0]), "a");
  EXPECT_EQ(string_at(v, strs[1]), "b");
  const auto ps = array_values(v, global(v, 2));
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(array_values(v, ps[0]), std::vector<int32_t>{4});
  EXPECT_EQ(array_values(v, ps[1]), std::vector<int32_t>{0});
}

// An empty array keeps its element type through a save and a load: the file
// records it, and a generic array rebuilt from the file holds the same type,
// so strings pushed into it later are saved as strings, not as bare slot
// numbers.
TEST(GlobalSaveStoreTest, EmptyArraysKeepTheirElementType) {
  TempDir dir;
  save::FileSaveStore store;
  auto machine = [&](RecordingHost& host) {
    AinBuilder b(11);
    b.global("names", nested(AinDataType::Array, type(AinDataType::String)));
    b.global("ints", type(AinDataType::ArrayInt, -1, 1));
    b.global("words", nested(AinDataType::Array, type(AinDataType::String)));
    b.function("main").emit("RETURN").end();
    b.set_main("main");
    auto run = run_main(b, host, {}, {.save_folder = dir.path().string()});
    EXPECT_TRUE(run.result.has_value()) << error_text(run.result);
    return std::move(run.vm);
  };
  RecordingHost ha, hb;
  auto a = machine(ha);
  // An int array of no elements in place of the null page a global starts
  // with; "words" holds one string, so its element type is seen either way.
  vm::heap::unref(a->heap, global(*a, 1));
  set_global(*a, 1, new_int_array(*a, 1, {0}));
  const int32_t words = global(*a, 2);
  a->heap.live_page(words)->values.push_back(vm::heap::alloc_string(a->heap, vs("w")));
  ASSERT_EQ(store.global_save(*a, vs("key"), vs("e.sav"), nullptr).value().flag, 1);
  const auto blob = save::GdBlob::decode(read_file(dir.path() / "e.sav")).value();
  const auto s = save::read_global_save(blob.unpacked).value();
  struct Case {
    int global;
    AinDataType element;
  };
  const Case cases[] = {{0, AinDataType::String}, {1, AinDataType::Int}, {2, AinDataType::String}};
  for (const Case& c : cases) {
    const auto& a_rec = s.arrays.at(static_cast<std::size_t>(s.globals.at(static_cast<std::size_t>(c.global)).value));
    ASSERT_EQ(a_rec.flat_arrays.size(), 1u) << c.global;
    EXPECT_EQ(a_rec.flat_arrays[0].element_type, script::ain::code_of(c.element)) << c.global;
  }
  auto b = machine(hb);
  ASSERT_EQ(store.global_load(*b, vs("key"), vs("e.sav"), nullptr).value().flag, 1);
  for (const Case& c : cases) {
    const vm::Page* p = b->heap.live_page(global(*b, c.global));
    ASSERT_NE(p, nullptr) << c.global;
    EXPECT_EQ(vm::page::var_decl(*p, b->image, 0).data, script::ain::code_of(c.element)) << c.global;
  }
}

// A save its own reader would refuse (rows of different lengths) is never
// written over a good one: the call answers 0 with the count, as a failed
// write does, and the script goes on. Conversion errors behind such an array
// are still the save's errors.
TEST(GlobalSaveStoreTest, NonRectangularArrayIsNotWrittenAndTheOldFileKept) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  fill(*a.vm);
  ASSERT_TRUE(store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr).has_value());
  const auto before = read_file(dir.path() / "g.sav");
  const int32_t grid = global(*a.vm, kGrid);
  a.vm->heap.live_page(a.vm->heap.live_page(grid)->values[1])->values.push_back(99);
  auto r = store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().message_text();
  EXPECT_EQ(r->flag, 0);
  EXPECT_EQ(r->count, 6);
  EXPECT_EQ(read_file(dir.path() / "g.sav"), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.sav"));
  ASSERT_EQ(store.global_save(*a.vm, vs("key"), vs("other.sav"), nullptr).value().flag, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.sav"));
  // A freed array in a global after the ragged one still ends the call.
  const int32_t freed = new_int_array(*a.vm, 1, {1});
  vm::heap::unref(a.vm->heap, freed);
  const int32_t list = global(*a.vm, kList);
  a.vm->heap.live_page(0)->values[kList] = freed;
  auto e = store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr);
  a.vm->heap.live_page(0)->values[kList] = list;
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message_text(), fmt::format("invalid page index: {}", freed));
  EXPECT_EQ(read_file(dir.path() / "g.sav"), before);
}

// Writes that fail part way (the file size limit cuts the temporary file
// short) or at the rename leave the target's bytes as they were.
TEST(GlobalSaveStoreTest, FailedWritesLeaveTheOldFile) {
  TempDir dir;
  save::FileSaveStore store;
  Machine a = make_machine(dir.path());
  dir.write("g.sav", std::string_view("old bytes"));
  fill(*a.vm);
  {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = store.global_save(*a.vm, vs("key"), vs("g.sav"), nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->count, 6);
  }
  EXPECT_EQ(read_file(dir.path() / "g.sav"), std::vector<uint8_t>({'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'}));
  // A folder in the target's place makes the rename fail.
  dir.write("taken/inside", std::string_view("x"));
  auto r = store.global_save(*a.vm, vs("key"), vs("taken"), nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->flag, 0);
  EXPECT_EQ(read_file(dir.path() / "taken" / "inside"), std::vector<uint8_t>{'x'});
  // No temporary file is left behind to be taken for a save.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "g.sav" || e.path().filename() == "taken") << e.path();
}

// A full disk: in a child process with a mount namespace of its own, the save
// folder is a small tmpfs filled to the last byte. Every save then fails at
// its write with ENOSPC and leaves the files that were there as they were.
// Exit codes of the child: 0 all held, 77 no namespace here, others a fault.
int save_on_full_disk(Machine& m, const std::filesystem::path& folder) {
  const std::string uid_map = fmt::format("0 {} 1", getuid()), gid_map = fmt::format("0 {} 1", getgid());
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    auto put = [](const char* path, const std::string& text) {
      std::ofstream f(path);
      f << text;
      return static_cast<bool>(f.flush());
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", uid_map) || !put("/proc/self/gid_map", gid_map) ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("vexlon-full", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(77);
    if (!put((folder / "g.sav").c_str(), "old global") || !put((folder / "r.sav").c_str(), "old image")) _exit(2);
    {
      // Fill the rest, then check that the disk is full indeed.
      std::FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
      if (!filler) _exit(3);
      const std::vector<char> block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
      }
      std::fclose(filler);
      std::FILE* probe = std::fopen((folder / "probe").c_str(), "wb");
      const bool room =
          probe && std::fwrite(block.data(), 1, block.size(), probe) == block.size() && std::fflush(probe) == 0;
      if (probe) std::fclose(probe);
      std::filesystem::remove(folder / "probe");
      if (room) _exit(4);
    }
    save::FileSaveStore store;
    auto global = store.global_save(*m.vm, vs("key"), vs("g.sav"), nullptr);
    if (!global || global->flag != 0 || global->count != 6) _exit(10);
    auto image = store.save_modern_image(*m.vm, 0, vs("key"), vs("r.sav"));
    if (!image || *image != 0) _exit(11);
    auto text = [&](const char* name) {
      const auto b = read_file(folder / name);
      return std::string(b.begin(), b.end());
    };
    if (text("g.sav") != "old global" || text("r.sav") != "old image") _exit(12);
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name != "g.sav" && name != "r.sav" && name != "filler") _exit(13);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GlobalSaveStoreTest, FullDiskLeavesTheOldFiles) {
  TempDir dir;
  const auto folder = dir.path() / "full";
  std::filesystem::create_directories(folder);
  Machine a = make_machine(folder);
  fill(*a.vm);
  const int code = save_on_full_disk(a, folder);
  if (code == 77) GTEST_SKIP() << "no user and mount namespace for a small tmpfs here";
  EXPECT_EQ(code, 0);
}

TEST(SaveFileStoreTest, CopyAndDelete) {
  TempDir dir;
  save::FileSaveStore store;
  vm::VmOptions o;
  o.save_folder = dir.path().string();
  dir.write("a.sav", std::string_view("AAA"));
  dir.write("b.sav", std::string_view("BB"));
  struct Case {
    const char* what;
    const char* dst;
    const char* src;
    int32_t result;
    const char* dst_after;  // nullptr: does not exist
  };
  const Case copies[] = {
      {"over an existing file", "b.sav", "a.sav", 1, "AAA"},
      {"to a new file in a new folder", "sub/c.sav", "a.sav", 1, "AAA"},
      {"onto itself", "a.sav", "a.sav", 1, "AAA"},
      {"from a missing file", "d.sav", "missing.sav", 0, nullptr},
      {"out of the save folder", "../escape.sav", "a.sav", 0, nullptr},
  };
  for (const Case& c : copies) {
    EXPECT_EQ(store.copy_save_file(o, vs(c.dst), vs(c.src)), c.result) << c.what;
    const auto path = dir.path() / c.dst;
    if (c.dst_after) {
      const auto bytes = read_file(path);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.dst_after) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
  }
  EXPECT_EQ(store.delete_save_file(o, vs("b.sav")), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.sav"));
  EXPECT_EQ(store.delete_save_file(o, vs("b.sav")), 0);
  EXPECT_EQ(store.delete_save_file(o, vs("../a.sav")), 0);
}

}  // namespace

}  // namespace store_test
