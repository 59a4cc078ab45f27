// A global or group save written as its values are walked: the file holds
// the payload the save's tables write (write_global_save of collect_globals)
// byte for byte, for every kind of value, every format version and every
// length around the writer's steps, in a container the decoder reads with
// the level and scramble of its image; and the file loads back.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "save/gd.h"
#include "save/global_format.h"
#include "save/globals.h"
#include "save/store.h"
#include "testing/assembler.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "tests/save/saving_machine.h"

namespace global_writer_test {

using namespace testing_support;
using script::AinDataType;
using script::ain::code_of;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// Inner { x Int, name String }; Item { n Int, f Float, s String, e String,
// tags int[], grid int[][], inner Inner, parts Inner[], cube int[][][] }.
// Globals (groups A and B): item, again (the same struct as item), label and
// twin (one text in two slots), list string[], none int[] (a null array),
// zero int[] (no elements), hollow int[][] (3 empty rows), bare int[][] (no
// rows), d Delegate, r Float.
enum Global { kItem, kAgain, kLabel, kTwin, kList, kNone, kZero, kHollow, kBare, kDelegate, kReal };

struct Machine : save_test_support::SavingMachine {
  vm::Heap& heap() { return vm->heap; }
  void set(int32_t slot, int n, int32_t word) {
    vm::Page* p = heap().live_page(slot);
    const int32_t old = p->values[static_cast<std::size_t>(n)];
    if (old > 0 && slot != 0) vm::heap::unref(heap(), old);
    p->values[static_cast<std::size_t>(n)] = word;
  }
  void set_global(int g, int32_t word) {
    const int32_t old = global(g);
    if (old > 0 && g != kDelegate && g != kReal) vm::heap::unref(heap(), old);
    vm->heap.live_page(0)->values[static_cast<std::size_t>(g)] = word;
  }
  int32_t str(std::string_view t) { return vm::heap::alloc_string(heap(), vs(t)); }
  int32_t ints(int32_t rank, std::vector<int32_t> dims) {
    return vm::heap::alloc_page(
        heap(), vm::heap::new_array(heap(), rank, dims, code_of(AinDataType::ArrayInt), -1, -1).value());
  }
};

Machine make_machine(const std::filesystem::path& dir, int version) {
  AinBuilder b(version);
  b.global_group("A");
  b.global_group("B");
  b.structure("Inner").member("x", AinDataType::Int).member("name", AinDataType::String);
  b.structure("Item")
      .member("n", AinDataType::Int)
      .member("f", AinDataType::Float)
      .member("s", AinDataType::String)
      .member("e", AinDataType::String)
      .member("tags", type(AinDataType::ArrayInt, -1, 1))
      .member("grid", type(AinDataType::ArrayInt, -1, 2))
      .member("inner", type(AinDataType::Struct, 0))
      .member("parts", type(AinDataType::ArrayStruct, 0, 1))
      .member("cube", type(AinDataType::ArrayInt, -1, 3));
  b.global("item", type(AinDataType::Struct, 1), std::nullopt, 0);
  b.global("again", type(AinDataType::Struct, 1), std::nullopt, 1);
  b.global("label", type(AinDataType::String), std::nullopt, 0);
  b.global("twin", type(AinDataType::String), std::nullopt, 1);
  b.global("list", type(AinDataType::ArrayString, -1, 1), std::nullopt, 0);
  b.global("none", type(AinDataType::ArrayInt, -1, 1), std::nullopt, 1);
  b.global("zero", type(AinDataType::ArrayInt, -1, 1), std::nullopt, 0);
  b.global("hollow", type(AinDataType::ArrayInt, -1, 2), std::nullopt, 1);
  b.global("bare", type(AinDataType::ArrayInt, -1, 2), std::nullopt, 0);
  b.global("d", type(AinDataType::Delegate), std::nullopt, 1);
  b.global("r", type(AinDataType::Float), std::nullopt, 0);
  Machine m;
  save_test_support::start_machine(m, b, dir);
  return m;
}

// Fills every global with values of its kind.
void fill(Machine& m) {
  vm::Heap& h = m.heap();
  auto new_struct = [&](int32_t n) { return vm::heap::new_struct(h, n).value(); };
  const int32_t inner = new_struct(0);
  m.set(inner, 0, 77);
  m.set(inner, 1, m.str("inner"));
  const int32_t item = new_struct(1);
  m.set(item, 0, -5);
  m.set(item, 1, std::bit_cast<int32_t>(2.25f));
  m.set(item, 2, m.str("some text"));
  m.set(item, 3, m.str(""));
  const int32_t tags = m.ints(1, {3});
  h.live_page(tags)->values = {1, -2, 3};
  m.set(item, 4, tags);
  const int32_t grid = m.ints(2, {2, 3});
  int32_t k = 10;
  for (int32_t row : h.live_page(grid)->values)
    for (int32_t& w : h.live_page(row)->values) w = k++;
  m.set(item, 5, grid);
  m.set(item, 6, inner);
  auto parts = vm::heap::new_array(h, 1, std::vector<int32_t>{2}, code_of(AinDataType::ArrayStruct), 0, -1).value();
  for (int32_t& w : parts->values) {
    w = new_struct(0);
    vm::Page* p = h.live_page(w);
    vm::heap::unref(h, p->values[1]);
    p->values[1] = m.str("part");
  }
  m.set(item, 7, vm::heap::alloc_page(h, std::move(parts)));
  m.set(item, 8, m.ints(3, {2, 2, 2}));
  m.set_global(kItem, item);
  ASSERT_TRUE(vm::heap::ref(h, item).has_value());
  m.set_global(kAgain, item);
  const int32_t label = m.str("shared");
  m.set_global(kLabel, label);
  ASSERT_TRUE(vm::heap::ref(h, label).has_value());
  m.set_global(kTwin, label);
  auto list = vm::heap::new_array(h, 1, std::vector<int32_t>{3}, code_of(AinDataType::ArrayString), -1, -1).value();
  list->values = {m.str("a"), m.str(""), m.str("c")};
  m.set_global(kList, vm::heap::alloc_page(h, std::move(list)));
  m.set_global(kZero, m.ints(1, {0}));
  m.set_global(kHollow, m.ints(2, {3, 0}));
  m.set_global(kBare, m.ints(2, {0, 4}));
  m.set_global(kDelegate, 12345);
  m.set_global(kReal, std::bit_cast<int32_t>(-0.5f));
}

// The payload the save's tables write, and the one the file holds.
std::vector<uint8_t> tables(Machine& m, const core::VexlonString* group) {
  return save::write_global_save(save::collect_globals(*m.vm, vs("key"), group).value().save);
}

TEST(GlobalSaveWriter, TheFileHoldsThePayloadTheTablesWrite) {
  const core::VexlonString a = vs("A"), z = vs("Z");
  for (int version : {4, 5, 11, 14}) {
    for (const core::VexlonString* group : {static_cast<const core::VexlonString*>(nullptr), &a, &z}) {
      for (bool filled : {false, true}) {
        TempDir dir;
        Machine m = make_machine(dir.path(), version);
        if (filled) fill(m);
        // From version 14 on a struct starts with no struct in its struct
        // members, which no save takes: only filled values are saved there.
        if (!filled && version >= 14) continue;
        const std::string label =
            fmt::format("version {} group {} {}", version, group ? group->view() : "-", filled ? "filled" : "fresh");
        const auto r = save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), group);
        ASSERT_TRUE(r.has_value()) << label << ": " << r.error().message_text();
        EXPECT_EQ(r->flag, 1) << label;
        const auto blob = save::GdBlob::decode(read_file(dir.path() / "g.sav"));
        ASSERT_TRUE(blob.has_value()) << label << ": " << blob.error().message();
        EXPECT_TRUE(blob->unpacked == tables(m, group)) << label;
        EXPECT_EQ(blob->level, version < 6 ? 9u : 1u) << label;
        EXPECT_EQ(blob->scrambled, version < 6) << label;
        // And it loads back into a machine that holds nothing yet; a file of
        // version 4 names no group, so a group load refuses it.
        Machine fresh = make_machine(dir.path(), version);
        const auto loaded = save::FileSaveStore().global_load(*fresh.vm, vs("key"), vs("g.sav"), group);
        if (version == 4 && group) {
          EXPECT_EQ(error_text(loaded),
                    fmt::format("VM error: Attempted to load save data with wrong group name: '{}'", group->view()))
              << label;
          continue;
        }
        ASSERT_TRUE(loaded.has_value()) << label << ": " << loaded.error().message_text();
        EXPECT_EQ(loaded->flag, 1) << label;
        EXPECT_EQ(loaded->count, r->count) << label;
        const auto again = save::FileSaveStore().global_save(*fresh.vm, vs("key"), vs("h.sav"), group);
        ASSERT_TRUE(again.has_value()) << label;
        // What loads back saves the same, but for the struct the two globals
        // shared, which the load gives each its own of.
        if (!filled) EXPECT_TRUE(read_file(dir.path() / "h.sav") == read_file(dir.path() / "g.sav")) << label;
      }
    }
  }
}

// The writer takes its sections' bytes in runs of 64 KiB and keeps their
// compressed bytes in blocks of 1 MiB: an array and a text of every length
// around those steps (in the newer format's words and the older one's pairs),
// of values that do not compress, come out as the tables write them.
TEST(GlobalSaveWriter, LengthsAroundTheWritersStepsComeOutWhole) {
  // The arrays section holds 20 bytes beside the words: 16379 words fill
  // 64 KiB; 262145 random words make more than a block of compressed bytes
  // (in the newer format, whose fastest level leaves them as they are).
  const int32_t lengths[] = {0, 1, 16378, 16379, 16380, 262145};
  const std::size_t texts[] = {0, 1, 65535, 65536, 65537};
  for (int version : {5, 14}) {
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
      if (version < 6 && lengths[i] > 16380) continue;
      TempDir dir;
      AinBuilder b(version);
      b.global("words", type(AinDataType::ArrayInt, -1, 1));
      b.global("text", type(AinDataType::String));
      Machine m;
      save_test_support::start_machine(m, b, dir.path());
      std::mt19937 rng(static_cast<uint32_t>(i));
      const int32_t words = m.ints(1, {lengths[i]});
      for (int32_t& w : m.heap().live_page(words)->values) w = static_cast<int32_t>(rng());
      m.set_global(0, words);
      m.set_global(1, m.str(std::string(texts[i % std::size(texts)], 'x')));
      const std::string label = fmt::format("version {} length {}", version, lengths[i]);
      ASSERT_EQ(save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 1) << label;
      const auto blob = save::GdBlob::decode(read_file(dir.path() / "g.sav"));
      ASSERT_TRUE(blob.has_value()) << label;
      EXPECT_TRUE(blob->unpacked == tables(m, nullptr)) << label;
    }
  }
}

// The compressed bytes are counted as they come: a save whose values do not
// compress stops at the file limit with the old file kept, one byte more of
// limit than its file takes and it is written.
TEST(GlobalSaveWriter, TheCompressedBytesAreHeldToTheFileLimit) {
  TempDir dir;
  AinBuilder b(14);
  b.global("words", type(AinDataType::ArrayInt, -1, 1));
  Machine m;
  save_test_support::start_machine(m, b, dir.path());
  std::mt19937 rng(3);
  const int32_t words = m.ints(1, {100000});
  for (int32_t& w : m.heap().live_page(words)->values) w = static_cast<int32_t>(rng());
  m.set_global(0, words);
  ASSERT_EQ(save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 1);
  const uint64_t size = std::filesystem::file_size(dir.path() / "g.sav");
  dir.write("g.sav", std::string_view("the old save"));
  for (uint64_t limit : {size / 2, size - 1}) {
    m.vm->options.save_file_limit = limit;
    EXPECT_EQ(save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 0) << limit;
    const auto kept = read_file(dir.path() / "g.sav");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old save") << limit;
  }
  m.vm->options.save_file_limit = size;
  EXPECT_EQ(save::FileSaveStore().global_save(*m.vm, vs("key"), vs("g.sav"), nullptr).value().flag, 1);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "g.sav"), size);
}

}  // namespace
}  // namespace global_writer_test
