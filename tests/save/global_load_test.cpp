// Global loads built straight from the payload: the arrays they make are the
// pages the heap makes for the same declarations (every kind and rank, at
// the lengths around empty), and a load the heap cannot take is refused,
// told once, before anything is let go or built, however many values its
// records would unfold into.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "save/gd.h"
#include "save/global_format.h"
#include "save/globals.h"
#include "save/heap_room.h"
#include "save/store.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"
#include "testing/shared_structs.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"
#include "tests/save/saving_machine.h"

namespace global_load_test {

using namespace testing_support;
using script::AinDataType;
using script::ain::code_of;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

std::string answer(const vm::VmResult<vm::SaveCount>& r) {
  return r ? fmt::format("{} {}", r->flag, r->count) : r.error().message_text();
}

// One array global: its declaration and the dimensions it holds (outermost
// first); an empty list holds a null array.
struct ArrayGlobal {
  const char* name;
  script::AinType type;
  std::vector<int32_t> dims;
};

script::AinType generic_of(AinDataType element) { return nested(AinDataType::Array, type(element)); }

// Inner { x Int, name String }.
std::vector<ArrayGlobal> array_globals() {
  return {
      {"none", type(AinDataType::ArrayInt, -1, 1), {}},
      {"empty", type(AinDataType::ArrayInt, -1, 1), {0}},
      {"one", type(AinDataType::ArrayInt, -1, 1), {1}},
      {"three", type(AinDataType::ArrayInt, -1, 1), {3}},
      {"floats", type(AinDataType::ArrayFloat, -1, 1), {2}},
      {"bools", type(AinDataType::ArrayBool, -1, 1), {2}},
      {"texts", type(AinDataType::ArrayString, -1, 1), {3}},
      {"inners", type(AinDataType::ArrayStruct, 0, 1), {2}},
      {"grid", type(AinDataType::ArrayInt, -1, 2), {2, 3}},
      {"rows", type(AinDataType::ArrayInt, -1, 2), {0, 3}},
      {"hollow", type(AinDataType::ArrayInt, -1, 2), {3, 0}},
      {"cube", type(AinDataType::ArrayInt, -1, 3), {2, 1, 2}},
      {"text_grid", type(AinDataType::ArrayString, -1, 2), {2, 2}},
      {"generic_ints", generic_of(AinDataType::Int), {3}},
      {"generic_texts", generic_of(AinDataType::String), {2}},
  };
}

struct Machine : save_test_support::SavingMachine {};

Machine make_machine(const std::filesystem::path& dir, int version) {
  AinBuilder b(version);
  b.structure("Inner").member("x", AinDataType::Int).member("name", AinDataType::String);
  for (const ArrayGlobal& a : array_globals()) b.global(a.name, a.type);
  Machine m;
  save_test_support::start_machine(m, b, dir);
  return m;
}

// Gives each array global a page of its dimensions made by the heap, its
// elements numbered (texts and structs made for each).
void fill(Machine& m) {
  vm::Heap& h = m.vm->heap;
  int32_t next = 1;
  const auto globals = array_globals();
  for (std::size_t g = 0; g < globals.size(); ++g) {
    const ArrayGlobal& a = globals[g];
    if (a.dims.empty()) continue;
    const script::AinType& t = a.type;
    const int32_t element = t.array_type ? static_cast<int32_t>(t.array_type->data) : -1;
    auto page = vm::heap::new_array(h, t.rank, a.dims, static_cast<int32_t>(t.data), t.struc, element).value();
    const int32_t slot = vm::heap::alloc_page(h, std::move(page));
    // Every innermost page's elements, by their declared type.
    std::function<void(int32_t)> number = [&](int32_t s) {
      vm::Page* p = h.live_page(s);
      if (p->array_rank > 1) {
        for (int32_t row : std::vector<int32_t>(p->values)) number(row);
        return;
      }
      for (std::size_t j = 0; j < p->values.size(); ++j) {
        const int32_t type = vm::page::var_decl(*p, m.vm->image, static_cast<int32_t>(j)).data;
        int32_t word = next++;
        if (type == code_of(AinDataType::String)) {
          word = vm::heap::alloc_string(h, vs(fmt::format("t{}", word)));
        } else if (type == code_of(AinDataType::Struct)) {
          const int32_t st = vm::heap::new_struct(h, 0).value();
          h.live_page(st)->values[0] = word;
          word = st;
        }
        p = h.live_page(s);
        if (p->values[j] > 0 && type == code_of(AinDataType::String)) vm::heap::unref(h, p->values[j]);
        p->values[j] = word;
      }
    };
    number(slot);
    const int32_t old = m.global(static_cast<int>(g));
    if (old > 0) vm::heap::unref(h, old);
    h.live_page(0)->values[g] = slot;
  }
}

// The array in `slot` as text: its page's record fields and its elements, a
// text's bytes and a struct's members in place of their slots, sub-arrays
// nested.
std::string shape_of(const vm::Vm& v, int32_t slot) {
  const vm::Heap& h = v.heap;
  if (h.slot(static_cast<std::size_t>(slot)).is_null_page()) return "null";
  const vm::Page* p = h.live_page(slot);
  if (!p) return "?";
  std::string out =
      fmt::format("[t{} i{} s{} r{} e{} lp{} ls{}:", static_cast<int>(p->page_type), p->index, p->array_struct_type,
                  p->array_rank, p->v11_elem_type, p->local_parent, p->local_struct_ptr);
  for (std::size_t j = 0; j < p->values.size(); ++j) {
    const int32_t type = vm::page::var_decl(*p, v.image, static_cast<int32_t>(j)).data;
    const int32_t w = p->values[j];
    if (p->array_rank > 1) {
      out += " " + shape_of(v, w);
    } else if (type == code_of(AinDataType::String)) {
      out += " '" + string_at(v, w) + "'";
    } else if (type == code_of(AinDataType::Struct)) {
      const vm::Page* s = h.live_page(w);
      out += s ? fmt::format(" {{{} '{}'}}", s->values[0], string_at(v, s->values[1])) : " ?";
    } else {
      out += fmt::format(" {}", w);
    }
  }
  return out + "]";
}

TEST(GlobalLoad, ArraysLoadAsTheHeapMakesThem) {
  for (int version : {11, 14}) {
    TempDir dir;
    Machine a = make_machine(dir.path(), version);
    fill(a);
    ASSERT_EQ(answer(save::FileSaveStore().global_save(*a.vm, vs("key"), vs("g.sav"), nullptr)),
              fmt::format("1 {}", array_globals().size()))
        << version;
    Machine b = make_machine(dir.path(), version);
    ASSERT_EQ(answer(save::FileSaveStore().global_load(*b.vm, vs("key"), vs("g.sav"), nullptr)),
              fmt::format("1 {}", array_globals().size()))
        << version;
    const auto globals = array_globals();
    for (std::size_t g = 0; g < globals.size(); ++g)
      EXPECT_EQ(shape_of(*b.vm, b.global(static_cast<int>(g))), shape_of(*a.vm, a.global(static_cast<int>(g))))
          << version << " " << globals[g].name;
    // The loaded machine saves the same file again.
    ASSERT_EQ(answer(save::FileSaveStore().global_save(*b.vm, vs("key"), vs("h.sav"), nullptr)),
              fmt::format("1 {}", array_globals().size()));
    EXPECT_TRUE(read_file(dir.path() / "h.sav") == read_file(dir.path() / "g.sav")) << version;
  }
}

// A machine whose global top holds a C0 of a chain of n structs
// (testing/shared_structs.h) and whose global n holds 5.
Machine make_chain_machine(const std::filesystem::path& dir, int n, bool filled) {
  AinBuilder b(14);
  const int32_t first = declare_shared_structs(b, n);
  b.global("top", type(AinDataType::Struct, first));
  b.global("n", type(AinDataType::Int));
  Machine m;
  save_test_support::start_machine(m, b, dir);
  vm::Heap& h = m.vm->heap;
  EXPECT_TRUE(vm::heap::write_var(h, 0, 0, filled ? make_chain(h, first, n) : vm::heap::new_struct(h, first).value())
                  .has_value());
  EXPECT_TRUE(vm::heap::write_var(h, 0, 1, 5).has_value());
  return m;
}

// A file no save writes: its records name each struct of a chain of 40 once,
// while each record's two keyvals name the record below it, so that its one
// global unfolds into 2^39 structs. The check counts what they would take
// and refuses it at once, told, with nothing built.
TEST(GlobalLoad, AFileThatUnfoldsPastAnyHeapIsRefusedUnbuilt) {
  constexpr int kChain = 40;
  TempDir dir;
  Machine m = make_chain_machine(dir.path(), kChain, false);
  auto save = save::BinaryGlobalSave::make(7, vs("key"), 2, nullptr);
  save.init_globals(2);
  for (int i = kChain - 1; i >= 0; --i) {
    save::GsaveStructDef def{vs(fmt::format("C{}", i)), {}};
    std::vector<int32_t> keyvals;
    if (i + 1 < kChain) {
      def.fields = {{vs("a"), code_of(AinDataType::Struct)}, {vs("b"), code_of(AinDataType::Struct)}};
      const int32_t below = static_cast<int32_t>(save.records.size() - 1);
      keyvals = {save.add_keyval({std::nullopt, 0, below}), save.add_keyval({std::nullopt, 0, below})};
    } else {
      def.fields = {{vs("v"), code_of(AinDataType::Int)}};
      keyvals = {save.add_keyval({std::nullopt, 0, 7})};
    }
    save.add_record({save::kRecordStruct, save.add_struct_def(std::move(def)), std::nullopt, keyvals});
  }
  save.globals[0] = {vs("top"), code_of(AinDataType::Struct), static_cast<int32_t>(save.records.size() - 1), 0};
  save.globals[1] = {vs("n"), code_of(AinDataType::Int), 6, 0};
  dir.write("unfolds.sav", save::GdBlob{save::write_global_save(save), 1, false}.encode().value());
  const std::string before = machine_snapshot(*m.vm);
  LogCapture log;
  EXPECT_EQ(answer(save::FileSaveStore().global_load(*m.vm, vs("key"), vs("unfolds.sav"), nullptr)), "0 0");
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format("system.GlobalLoad: 'unfolds.sav' refused: its values would "
                                                              "pass the heap's limits of {} bytes and {} objects",
                                                              vm::Heap::kMaxBytes, vm::Heap::kMaxSlots)});
  EXPECT_EQ(machine_snapshot(*m.vm), before);
}

// The room a load's slots take is the room the table takes to hold them,
// which grows in steps larger than the slots: a load whose slots need one
// more step of the table is checked against all the room that step takes,
// so that the heap never passes its limit once the values are built.
TEST(GlobalLoad, TheRoomOfTheTablesNextStepCountsInTheCheck) {
  TempDir dir;
  Machine m = make_chain_machine(dir.path(), 2, false);
  vm::Heap& h = m.vm->heap;
  save::HeapNeed need;
  need.slots = h.free_count() + 1;
  const std::size_t step = h.slot_growth_bytes(need.slots);
  ASSERT_GT(step, vm::Heap::kGrowth * vm::Heap::kSlotBytes);
  for (const std::size_t room : {step, step - 1}) {
    h.set_byte_limit(h.measure() + room);
    const auto refused = save::heap_refuses(*m.vm, need, {});
    EXPECT_EQ(refused.has_value(), room < step) << room;
  }
}

// A save of a chain of 13 (4,096 leaves once loaded): with no room in the
// heap it is refused, told, and nothing changes; with the room it loads.
TEST(GlobalLoad, ALoadPastTheHeapsRoomIsRefusedWithNothingChanged) {
  TempDir dir;
  {
    Machine a = make_chain_machine(dir.path(), 13, true);
    ASSERT_EQ(answer(save::FileSaveStore().global_save(*a.vm, vs("key"), vs("g.sav"), nullptr)), "1 2");
  }
  Machine m = make_chain_machine(dir.path(), 13, false);
  m.vm->load_heap_room = 0;
  const std::string before = machine_snapshot(*m.vm);
  {
    LogCapture log;
    EXPECT_EQ(answer(save::FileSaveStore().global_load(*m.vm, vs("key"), vs("g.sav"), nullptr)), "0 0");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{fmt::format(
                  "system.GlobalLoad: 'g.sav' refused: its values would pass the heap's limit of {} bytes",
                  vm::Heap::kMaxBytes)});
    EXPECT_EQ(machine_snapshot(*m.vm), before);
  }
  m.vm->load_heap_room.reset();
  EXPECT_EQ(answer(save::FileSaveStore().global_load(*m.vm, vs("key"), vs("g.sav"), nullptr)), "1 2");
  EXPECT_EQ(chain_leaves(m.vm->heap, m.global(0), 13), 4096);
}

}  // namespace
}  // namespace global_load_test
