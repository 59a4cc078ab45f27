// Global, group and struct saves of values that share structs, held to the
// save budget: a save that would pass it fails with the walk's error before
// its file is touched, as a ring of structs does at the depth limit; a load of
// a file that would pass it is refused as a damaged file; and a save within
// the budget loads back within the same budget.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "save/budget.h"
#include "save/store.h"
#include "save/struct_save.h"
#include "testing/log_capture.h"
#include "testing/shared_structs.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"
#include "tests/save/saving_machine.h"

namespace shared_structs_test {

using namespace testing_support;
using script::AinDataType;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// Globals: top (group "G") and n Int (group "G").
enum Global { kTop, kN };

// What top holds: a chain of structs C0 .. C{n-1}, a ring of three structs
// (top then of type Ring), or a C0 whose members are still empty (a chain's
// machine to load into).
enum class Shape { Chain, Ring, Empty };

struct Machine : save_test_support::SavingMachine {
  void set_global(int g, int32_t word) { ASSERT_TRUE(vm::heap::write_var(vm->heap, 0, g, word).has_value()); }
};

// A machine whose top global holds a chain of n structs, or a ring; n is 5.
Machine make_machine(const std::filesystem::path& dir, int n, Shape shape) {
  AinBuilder b(14);
  b.global_group("G");
  const int32_t first = declare_shared_structs(b, n);
  b.global("top", type(AinDataType::Struct, shape == Shape::Ring ? first + n : first), std::nullopt, 0);
  b.global("n", type(AinDataType::Int), std::nullopt, 0);
  Machine m;
  save_test_support::start_machine(m, b, dir);
  if (shape == Shape::Chain) m.set_global(kTop, make_chain(m.vm->heap, first, n));
  if (shape == Shape::Ring) m.set_global(kTop, make_ring(m.vm->heap, first + n, 3));
  if (shape == Shape::Empty) m.set_global(kTop, vm::heap::new_struct(m.vm->heap, first).value());
  m.set_global(kN, 5);
  return m;
}

void write(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string error_or(const vm::VmResult<vm::SaveCount>& r) {
  return r ? fmt::format("{} {}", r->flag, r->count) : r.error().message_text();
}
std::string error_or(const vm::VmResult<bool>& r) { return r ? (*r ? "true" : "false") : r.error().message_text(); }

// The three saves of top: the whole save, the group save of its group, and
// the struct save of the struct it holds; with what each answers when it
// saves.
struct Save {
  const char* name;
  const char* file;
  std::function<std::string(Machine&)> run;
  const char* saved;
};

const Save kSaves[] = {
    {"GlobalSave", "g.sav",
     [](Machine& m) { return error_or(save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), nullptr)); },
     "1 2"},
    {"GroupSave", "g.sav",
     [](Machine& m) {
       const core::VexlonString group = vs("G");
       return error_or(save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), &group));
     },
     "1 2"},
    {"SerializeStruct", "s.json",
     [](Machine& m) {
       const int32_t slot = m.global(kTop);
       return error_or(save::serialize_struct(*m.vm, vs("s.json"), std::span(&slot, 1)));
     },
     "true"},
};

// What each save says of a value past the budget, and of a ring.
const char* too_large(const Save& s) {
  return std::string_view(s.name) == "SerializeStruct" ? "values too large in a struct save"
                                                       : "values too large while saving globals";
}
const char* too_deep(const Save& s) {
  return std::string_view(s.name) == "SerializeStruct" ? "values nested too deeply in a struct save"
                                                       : "values nested too deeply while saving globals";
}

TEST(SharedStructSaves, ChainPastTheBudgetFailsBeforeTheFileIsTouched) {
  // A chain of 14 reaches its last struct along 8192 paths: each save would
  // build far more than the 64 KiB the machine allows it.
  for (const Save& s : kSaves) {
    TempDir dir;
    Machine m = make_machine(dir.path(), 14, Shape::Chain);
    m.vm->save_budget = 64 << 10;
    write(dir.path() / s.file, "the old save");
    const std::string before = machine_snapshot(*m.vm);
    EXPECT_EQ(s.run(m), fmt::format("VM error: {}: the save would pass its limit of 65536 bytes", too_large(s)))
        << s.name;
    EXPECT_EQ(read(dir.path() / s.file), "the old save") << s.name;
    EXPECT_TRUE(machine_snapshot(*m.vm) == before) << s.name;
  }
}

TEST(SharedStructSaves, RingFailsAtOnceLeavingTheOldFile) {
  for (const Save& s : kSaves) {
    TempDir dir;
    Machine m = make_machine(dir.path(), 3, Shape::Ring);
    write(dir.path() / s.file, std::string("old\0bytes", 9));
    EXPECT_EQ(s.run(m), fmt::format("VM error: {}", too_deep(s))) << s.name;
    EXPECT_EQ(read(dir.path() / s.file), std::string("old\0bytes", 9)) << s.name;
  }
}

// Loads the save of top into a machine of the same image: the global load or
// group load, or the struct load into the struct top holds.
std::string load(Machine& m, const Save& s) {
  const std::string_view name = s.name;
  if (name == "SerializeStruct") {
    const int32_t slot = m.global(kTop);
    return error_or(save::deserialize_struct(*m.vm, vs("s.json"), std::span(&slot, 1)));
  }
  const core::VexlonString group = vs("G");
  return error_or(
      save::FileSaveStore().global_load(*m.vm, vs("key"), vs("g.sav"), name == "GroupSave" ? &group : nullptr));
}

TEST(SharedStructSaves, ChainOfThirteenSavesAndLoadsBack) {
  // Within the saves' own limit: each of the 4096 paths becomes a struct of
  // its own when the file is loaded.
  for (const Save& s : kSaves) {
    TempDir dir;
    Machine a = make_machine(dir.path(), 13, Shape::Chain);
    EXPECT_EQ(s.run(a), s.saved) << s.name;
    Machine b = make_machine(dir.path(), 13, Shape::Empty);
    EXPECT_EQ(load(b, s), s.saved) << s.name;
    EXPECT_EQ(chain_leaves(b.vm->heap, b.global(kTop), 13), 4096) << s.name;
  }
}

TEST(SharedStructSaves, FilesPastTheBudgetAreRefusedAsDamaged) {
  for (const Save& s : kSaves) {
    TempDir dir;
    Machine a = make_machine(dir.path(), 9, Shape::Chain);
    ASSERT_EQ(s.run(a), s.saved) << s.name;
    Machine b = make_machine(dir.path(), 9, Shape::Empty);
    b.vm->save_budget = 4 << 10;
    b.vm->load_heap_room = 0;
    const std::string before = machine_snapshot(*b.vm);
    EXPECT_EQ(load(b, s), std::string_view(s.name) == "SerializeStruct" ? "false" : "0 0") << s.name;
    EXPECT_TRUE(machine_snapshot(*b.vm) == before) << s.name;
  }
}

// A GD container whose header names a payload larger than the save file
// limit is not unpacked, and a JSON global save past the budget is not
// parsed.
TEST(SharedStructSaves, GlobalLoadRefusesPayloadsPastTheirBoundsBeforeReadingThem) {
  TempDir dir;
  Machine m = make_machine(dir.path(), 3, Shape::Empty);
  m.vm->save_budget = 1 << 10;
  m.vm->options.save_file_limit = 1 << 10;
  m.vm->load_heap_room = 0;
  // 4 KiB of zeros: a few bytes of stream that unpack past the budget.
  save::GdBlob blob;
  blob.unpacked.assign(4 << 10, 0);
  write(dir.path() / "zeros.sav", [&] {
    auto bytes = blob.encode().value();
    return std::string(bytes.begin(), bytes.end());
  }());
  std::string json = R"({"key":"key","globals":[{"index":1,"value":[)";
  for (int i = 0; i < 200; ++i) json += "1,";
  json += "1]}]}";
  write(dir.path() / "big.json", json);
  const std::string before = machine_snapshot(*m.vm);
  save::FileSaveStore store;
  for (const char* file : {"zeros.sav", "big.json"}) {
    EXPECT_EQ(error_or(store.global_load(*m.vm, vs("key"), vs(file), nullptr)), "0 0") << file;
    EXPECT_TRUE(machine_snapshot(*m.vm) == before) << file;
  }
  // The same JSON save loads within the saves' own limit.
  m.vm->save_budget.reset();
  m.vm->options.save_file_limit.reset();
  EXPECT_EQ(error_or(store.global_load(*m.vm, vs("key"), vs("big.json"), nullptr)), "1 1");
}

// Struct { n Int, f Float, s String, e String, tags int[], grid int[][],
// inner Inner { x Int, name String } }, in each global of a version-5 and a
// version-14 image, and the globals label String and list string[]; filled
// with every kind of value, or left as they start.
Machine make_mixed(const std::filesystem::path& dir, int version, bool fill) {
  AinBuilder b(version);
  b.structure("Inner").member("x", AinDataType::Int).member("name", AinDataType::String);
  b.structure("Item")
      .member("n", AinDataType::Int)
      .member("f", AinDataType::Float)
      .member("s", AinDataType::String)
      .member("e", AinDataType::String)
      .member("tags", type(AinDataType::ArrayInt, -1, 1))
      .member("grid", type(AinDataType::ArrayInt, -1, 2))
      .member("inner", type(AinDataType::Struct, 0));
  b.global("item", type(AinDataType::Struct, 1));
  b.global("label", type(AinDataType::String));
  b.global("list", type(AinDataType::ArrayString, -1, 1));
  Machine m;
  save_test_support::start_machine(m, b, dir);
  if (!fill) return m;
  vm::Heap& h = m.vm->heap;
  auto str = [&](std::string_view t) { return vm::heap::alloc_string(h, vs(t)); };
  auto ints = [&](int32_t rank, std::vector<int32_t> dims) {
    return vm::heap::alloc_page(
        h, vm::heap::new_array(h, rank, dims, script::ain::code_of(AinDataType::ArrayInt), -1, -1).value());
  };
  int32_t item = m.global(0);
  if (!h.live_page(item)) {
    item = vm::heap::new_struct(h, 1).value();
    m.set_global(0, item);
  }
  auto set = [&](int32_t slot, int member, int32_t word) {
    const int32_t old = h.live_page(slot)->values[static_cast<std::size_t>(member)];
    if (old > 0 && (member == 2 || member == 3 || member == 4 || member == 5 || member == 6)) vm::heap::unref(h, old);
    ASSERT_TRUE(vm::heap::write_var(h, slot, member, word).has_value());
  };
  set(item, 0, -12345);
  set(item, 1, std::bit_cast<int32_t>(-1.5e-7f));
  set(item, 2, str("quote \" tab \t bell \x07 and more"));
  set(item, 3, str(""));
  const int32_t tags = ints(1, {3});
  h.live_page(tags)->values = {1, -2, 300000};
  set(item, 4, tags);
  set(item, 5, ints(2, {2, 3}));
  const int32_t inner = vm::heap::new_struct(h, 0).value();
  vm::heap::unref(h, h.live_page(inner)->values[1]);
  EXPECT_TRUE(vm::heap::write_var(h, inner, 1, str("inner name")).has_value());
  set(item, 6, inner);
  m.set_global(1, str("a label"));
  auto list = vm::heap::new_array(h, 1, std::vector<int32_t>{2}, script::ain::code_of(AinDataType::ArrayString), -1, -1)
                  .value();
  list->values = {str("x"), str("")};
  m.set_global(2, vm::heap::alloc_page(h, std::move(list)));
  return m;
}

// The smallest budget a save fits in; the save is written with it.
std::size_t smallest_budget(Machine& m, const std::function<std::string(Machine&)>& run, const std::string& ok) {
  std::size_t lo = 1, hi = save::kMaxSaveBuildBytes;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    m.vm->save_budget = mid;
    if (run(m) == ok)
      hi = mid;
    else
      lo = mid + 1;
  }
  m.vm->save_budget = lo;
  EXPECT_EQ(run(m), ok);
  return lo;
}

// A save counts what sharing adds, each value the heap holds once for free.
// Its binary load reads the file in place within no budget: whatever the
// machine's budget it loads back over the values it was taken from, and
// into a machine holding less than was saved once the heap has room for
// what it builds beside what it keeps. A struct file's load reads its text
// within the budget and what the values it replaces would build: within the
// smallest budget its save fits in the text is read back over the values it
// was taken from, a byte less it is not, and a machine holding less than was
// saved needs the heap's room for the values the save held.
TEST(SharedStructSaves, ASaveWithinItsBudgetLoadsBackOverTheValuesItWasTakenFrom) {
  for (int version : {5, 14}) {
    TempDir dir;
    Machine a = make_mixed(dir.path(), version, true);
    const std::size_t global = smallest_budget(
        a, [](Machine& m) { return error_or(save::FileSaveStore().global_save(*m.vm, vs("k"), vs("g.sav"), nullptr)); },
        "1 3");
    const int32_t item = a.global(0);
    const std::size_t structs = smallest_budget(
        a, [&](Machine& m) { return error_or(save::serialize_struct(*m.vm, vs("s.json"), std::span(&item, 1))); },
        "true");
    // Each load gives back what was saved.
    auto item_of = [](Machine& m) {
      const vm::Page* p = m.vm->heap.live_page(m.global(0));
      if (!p) return std::string("no item");
      const vm::Page& inner = *m.vm->heap.live_page(p->values[6]);
      return fmt::format("{} {} '{}' '{}' [{}] {}x{} {{{} '{}'}}", p->values[0], std::bit_cast<float>(p->values[1]),
                         string_at(*m.vm, p->values[2]), string_at(*m.vm, p->values[3]),
                         fmt::join(m.vm->heap.live_page(p->values[4])->values, " "),
                         m.vm->heap.live_page(p->values[5])->values.size(),
                         m.vm->heap.live_page(m.vm->heap.live_page(p->values[5])->values[0])->values.size(),
                         inner.values[0], string_at(*m.vm, inner.values[1]));
    };
    const std::string want =
        "-12345 -1.5e-07 'quote \" tab \t bell \x07 and more' '' [1 -2 300000] 2x3 {0 'inner name'}";
    auto global_load = [](Machine& m) {
      return error_or(save::FileSaveStore().global_load(*m.vm, vs("k"), vs("g.sav"), nullptr));
    };
    // The binary load needs no budget: with one of a byte it gives back what
    // was saved, and twice over, the values the first load made let go by
    // the second.
    a.vm->save_budget = 1;
    EXPECT_EQ(global_load(a), "1 3") << version;
    EXPECT_EQ(item_of(a), want) << version;
    EXPECT_EQ(string_at(*a.vm, a.global(1)), "a label") << version;
    EXPECT_EQ(global_load(a), "1 3") << version;
    EXPECT_EQ(item_of(a), want) << version;
    // The struct file's text is read within the save's budget even with no
    // room in the heap beside (where its values are then refused, with
    // nothing filled), and with the room it loads.
    const int32_t loaded_item = a.global(0);
    auto struct_load = [&](Machine& m, int32_t into) {
      return error_or(save::deserialize_struct(*m.vm, vs("s.json"), std::span(&into, 1)));
    };
    a.vm->load_heap_room = 0;
    a.vm->save_budget = structs;
    {
      const std::string before = machine_snapshot(*a.vm);
      LogCapture log;
      if (struct_load(a, loaded_item) == "false") {
        EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format("system.DeserializeStruct: 's.json' refused: its values "
                                                                    "would pass the heap's limit of {} bytes",
                                                                    vm::Heap::kMaxBytes)})
            << version;
        EXPECT_TRUE(machine_snapshot(*a.vm) == before) << version;
        a.vm->load_heap_room.reset();
        EXPECT_EQ(struct_load(a, loaded_item), "true") << version;
      }
    }
    EXPECT_EQ(item_of(a), want) << version;
    a.vm->load_heap_room.reset();
    // A machine whose globals still hold their first values has less to
    // let go: the same budget is not enough there without the heap's room
    // for the values the save held, and is with it.
    Machine b = make_mixed(dir.path(), version, false);
    b.vm->save_budget = global;
    b.vm->load_heap_room = 0;
    EXPECT_EQ(global_load(b), "0 0") << version;
    b.vm->load_heap_room.reset();
    EXPECT_EQ(global_load(b), "1 3") << version;
    EXPECT_EQ(item_of(b), want) << version;
    Machine c = make_mixed(dir.path(), version, false);
    int32_t into = c.global(0);
    if (!c.vm->heap.live_page(into)) {
      into = vm::heap::new_struct(c.vm->heap, 1).value();
      c.set_global(0, into);
    }
    c.vm->save_budget = structs;
    c.vm->load_heap_room = 0;
    EXPECT_EQ(struct_load(c, into), "false") << version;
    c.vm->load_heap_room.reset();
    EXPECT_EQ(struct_load(c, into), "true") << version;
    EXPECT_EQ(item_of(c), want) << version;
  }
}

// The global save and load as a compiled game calls them, system.GlobalSave
// and system.GlobalLoad on the machine's own save store: a save past the
// budget stops the call with the walk's error and leaves the old file, and
// the same call within the budget then writes it; a load past the budget,
// with no room in the heap beside it, answers 0 with nothing assigned, and
// the same call within it answers 1.
TEST(SharedStructSaves, SystemCallsKeepToTheBudgetAndTheNextCallGoesOn) {
  TempDir dir;
  AinBuilder b(14);
  const int32_t first = declare_shared_structs(b, 3);
  b.global("top", type(AinDataType::Struct, first));
  b.global("n", type(AinDataType::Int));
  const int32_t key = b.string("key");
  const int32_t file = b.string("g.sav");
  for (const auto& [name, call] : {std::pair{"save", 1}, std::pair{"load", 2}})
    b.function(name)
        .returns(AinDataType::Int)
        .emit("S_PUSH", key)
        .emit("S_PUSH", file)
        .emit("CALLSYS", call)
        .emit("RETURN");
  b.function("main").emit("RETURN").end();
  vm::VmOptions options;
  options.save_folder = dir.path().string();
  options.save_store = std::make_shared<save::FileSaveStore>();
  auto made = make_vm(b, {}, options);
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& m = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(m, host).has_value());
  auto run = [&](std::string_view function) -> std::string {
    auto r = vm::run_function(m, *m.image.function_index_str(function), -1, host);
    if (!r) return error_text(r);
    const int32_t flag = m.stack.back();
    m.stack.pop_back();
    return std::to_string(flag);
  };
  ASSERT_TRUE(vm::heap::write_var(m.heap, 0, kTop, make_chain(m.heap, first, 3)).has_value());
  write(dir.path() / "g.sav", "the old save");
  m.save_budget = 256;
  EXPECT_EQ(run("save"), "VM error: values too large while saving globals: the save would pass its limit of 256 bytes");
  EXPECT_EQ(read(dir.path() / "g.sav"), "the old save");
  m.save_budget.reset();
  EXPECT_EQ(run("save"), "1");
  // The saved n is 0: a load that assigns nothing leaves the 9 set since.
  auto n = [&] { return m.heap.live_page(0)->values[kN]; };
  ASSERT_TRUE(vm::heap::write_var(m.heap, 0, kN, 9).has_value());
  m.save_budget = 256;
  m.load_heap_room = 0;
  EXPECT_EQ(run("load"), "0");
  EXPECT_EQ(n(), 9);
  m.save_budget.reset();
  m.load_heap_room.reset();
  EXPECT_EQ(run("load"), "1");
  EXPECT_EQ(n(), 0);
  EXPECT_EQ(chain_leaves(m.heap, m.heap.live_page(0)->values[kTop], 3), 4);
}

// The values a global load replaces are counted once for each struct, never
// once for each path to it: with a chain of 60 structs in top (its last
// reached along 2^59 paths), system.GlobalLoad of a file that is no save, and
// of one that is missing, answers 0 at once, and the game goes on with its
// values.
TEST(SharedStructSaves, GlobalLoadOverALongChainOfSharedStructsAnswersAtOnce) {
  constexpr int kChain = 60;
  TempDir dir;
  AinBuilder b(14);
  const int32_t first = declare_shared_structs(b, kChain);
  b.global("top", type(AinDataType::Struct, first));
  b.global("n", type(AinDataType::Int));
  const int32_t key = b.string("key");
  for (const char* file : {"junk.sav", "none.sav"})
    b.function(std::string("load_") + file)
        .returns(AinDataType::Int)
        .emit("S_PUSH", key)
        .emit("S_PUSH", b.string(file))
        .emit("CALLSYS", 2)
        .emit("RETURN");
  b.function("main").emit("RETURN").end();
  vm::VmOptions options;
  options.save_folder = dir.path().string();
  options.save_store = std::make_shared<save::FileSaveStore>();
  auto made = make_vm(b, {}, options);
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& m = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(m, host).has_value());
  ASSERT_TRUE(vm::heap::write_var(m.heap, 0, kTop, make_chain(m.heap, first, kChain)).has_value());
  ASSERT_TRUE(vm::heap::write_var(m.heap, 0, kN, 9).has_value());
  write(dir.path() / "junk.sav", std::string(1000, 'x'));
  for (const char* file : {"junk.sav", "none.sav"}) {
    auto r = vm::run_function(m, *m.image.function_index_str(std::string("load_") + file), -1, host);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(m.stack.back(), 0) << file;
    m.stack.pop_back();
    EXPECT_EQ(m.heap.live_page(0)->values[kN], 9) << file;
  }
}

// Bag { Item items[] } in top (group "G") and n Int, Item holding 11 ints:
// n items, none shared, their members numbered from 0 on.
Machine make_bag(const std::filesystem::path& dir, int n) {
  AinBuilder b(14);
  b.global_group("G");
  auto item = b.structure("Item");
  for (int j = 0; j < 11; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
  b.structure("Bag").member("items", type(AinDataType::ArrayStruct, 0, 1));
  b.global("top", type(AinDataType::Struct, 1), std::nullopt, 0);
  b.global("n", type(AinDataType::Int), std::nullopt, 0);
  Machine m;
  save_test_support::start_machine(m, b, dir);
  vm::Heap& h = m.vm->heap;
  const int32_t bag = vm::heap::new_struct(h, 1).value();
  auto items =
      vm::heap::new_array(h, 1, std::vector<int32_t>{n}, script::ain::code_of(AinDataType::ArrayStruct), 0, -1).value();
  for (int i = 0; i < n; ++i) {
    const int32_t s = vm::heap::new_struct(h, 0).value();
    for (int j = 0; j < 11; ++j) h.live_page(s)->values[static_cast<std::size_t>(j)] = 11 * i + j;
    items->values[static_cast<std::size_t>(i)] = s;
  }
  vm::heap::unref(h, h.live_page(bag)->values[0]);
  h.live_page(bag)->values[0] = vm::heap::alloc_page(h, std::move(items));
  m.set_global(kTop, bag);
  return m;
}

// The items' members in order, or what is wrong with them.
std::vector<int32_t> bag_members(Machine& m) {
  const vm::Heap& h = m.vm->heap;
  const vm::Page* bag = h.live_page(m.global(kTop));
  const vm::Page* items = bag ? h.live_page(bag->values[0]) : nullptr;
  if (!items) return {-1};
  std::vector<int32_t> out;
  for (int32_t s : items->values) {
    const vm::Page* p = h.live_page(s);
    if (!p) return {-2};
    out.insert(out.end(), p->values.begin(), p->values.end());
  }
  return out;
}

TEST(SharedStructSaves, ValuesTheHeapHoldsOnceEachSaveAndLoadBackPastTheBudget) {
  // 2,000 items build some 800 KB of tables, far past the 64 KiB the machine
  // allows a save: nothing is shared, so nothing counts in it, and the load
  // over the values they were taken from builds no more than it lets go.
  for (const Save& s : kSaves) {
    TempDir dir;
    Machine m = make_bag(dir.path(), 2000);
    m.vm->save_budget = 64 << 10;
    const std::vector<int32_t> saved = bag_members(m);
    ASSERT_EQ(saved.size(), 22000u);
    EXPECT_EQ(s.run(m), s.saved) << s.name;
    // Item 5 is replaced by one of zeros since the save.
    vm::Heap& h = m.vm->heap;
    const int32_t items = h.live_page(m.global(kTop))->values[0];
    const int32_t fresh = vm::heap::new_struct(h, 0).value();
    vm::heap::unref(h, h.live_page(items)->values[5]);
    h.live_page(items)->values[5] = fresh;
    ASSERT_FALSE(bag_members(m) == saved);
    const std::size_t table = m.vm->heap.size();
    EXPECT_EQ(load(m, s), s.saved) << s.name;
    EXPECT_TRUE(bag_members(m) == saved) << s.name;
    // The values the load replaced were let go before their copies were
    // made: the table did not grow to hold both.
    EXPECT_EQ(m.vm->heap.size(), table) << s.name;
    // A second save and load of what the first one loaded.
    EXPECT_EQ(s.run(m), s.saved) << s.name;
    EXPECT_EQ(load(m, s), s.saved) << s.name;
    EXPECT_TRUE(bag_members(m) == saved) << s.name;
  }
}

// The same saves loaded into a machine just started, whose bag is empty: it
// lets go of nearly nothing, and the heap's free room takes in what the save
// held. A file whose tables pass what that room could take in is refused
// with nothing assigned, and loads once the room is there.
TEST(SharedStructSaves, ValuesSavedPastTheBudgetLoadIntoAMachineJustStarted) {
  for (const Save& s : kSaves) {
    TempDir dir;
    std::vector<int32_t> saved;
    {
      Machine a = make_bag(dir.path(), 2000);
      a.vm->save_budget = 64 << 10;
      saved = bag_members(a);
      ASSERT_EQ(s.run(a), s.saved) << s.name;
    }
    Machine b = make_bag(dir.path(), 0);
    b.vm->save_budget = 64 << 10;
    // 2,000 items count some 400 KB in the heap; their tables are larger.
    b.vm->load_heap_room = 64 << 10;
    const std::string before = machine_snapshot(*b.vm);
    EXPECT_EQ(load(b, s), std::string_view(s.name) == "SerializeStruct" ? "false" : "0 0") << s.name;
    EXPECT_TRUE(machine_snapshot(*b.vm) == before) << s.name;
    if (std::string_view(s.name) == "SerializeStruct") {
      // The file's comment is read and rewritten within what its load may
      // build: refused beside a full heap, kept for the machine just started.
      EXPECT_EQ(save::read_struct_comment(*b.vm, vs("s.json")), std::nullopt);
      b.vm->load_heap_room.reset();
      EXPECT_EQ(save::read_struct_comment(*b.vm, vs("s.json")), vs(""));
      EXPECT_TRUE(save::write_struct_comment(*b.vm, vs("s.json"), vs("day 3")));
      EXPECT_EQ(save::read_struct_comment(*b.vm, vs("s.json")), vs("day 3"));
    }
    b.vm->load_heap_room.reset();
    EXPECT_EQ(load(b, s), s.saved) << s.name;
    EXPECT_TRUE(bag_members(b) == saved) << s.name;
    // And saves again within the same budget, and loads that back.
    EXPECT_EQ(s.run(b), s.saved) << s.name;
    EXPECT_EQ(load(b, s), s.saved) << s.name;
    EXPECT_TRUE(bag_members(b) == saved) << s.name;
  }
}

}  // namespace
}  // namespace shared_structs_test
