// PartsFunc through the library: the numbering switch, the reduced
// screenshot, the write-back into the script's arrays; and ReleaseActivity.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "libs/parts/construction_lib.h"
#include "parts/activity.h"
#include "screen_fixture.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace parts_func_lib_test {

using vm::cell::Array;

struct FuncFixture : ScreenPartsFixture {
  int32_t text_array(const std::vector<std::string>& values) {
    std::vector<int32_t> slots;
    for (const auto& v : values) slots.push_back(vm::heap::alloc_string(machine->heap, core::VexlonString::from_raw(v)));
    auto page = std::make_unique<vm::Page>(vm::page::make_array(
        static_cast<int32_t>(script::AinDataType::ArrayString), -1, 1, slots.size(),
        static_cast<int32_t>(script::AinDataType::String)));
    page->values = std::move(slots);
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  std::vector<std::string> texts(int32_t slot) {
    std::vector<std::string> out;
    for (int32_t s : words(slot)) out.emplace_back(machine->heap.live_string(s)->view());
    return out;
  }
  void use_save_folder(const std::filesystem::path& dir) {
    vm::VmOptions options;
    options.save_folder = dir.string();
    machine = std::move(*testing_support::make_empty_vm(14, options));
  }
};

TEST(PartsFuncLib, ListsGoBackIntoTheScriptArrays) {
  FuncFixture f;
  // Operation 16 looks a part of an activity up and rewrites ints 1 and 2 and
  // string 1: all of a three-entry array comes back, the strings in place.
  const int32_t ints = f.int_array({0, 5, 5});
  const int32_t texts = f.text_array({"menu", "old"});
  EXPECT_EQ(f.show("PartsFunc", {I(16), Array{ints}, Array{-1}, Array{texts}}), "Int(1)");
  EXPECT_EQ(f.words(ints), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(f.texts(texts), (std::vector<std::string>{"menu", ""}));
  // Too short a list for the operation: false, the array as it was.
  const int32_t one = f.int_array({7});
  EXPECT_EQ(f.show("PartsFunc", {I(16), Array{one}, Array{-1}, Array{texts}}), "Int(0)");
  EXPECT_EQ(f.words(one), (std::vector<int32_t>{7}));
  // Operation 1 reads the active controller into entry 0 of a one-entry array.
  EXPECT_EQ(f.show("PartsFunc", {I(1), Array{one}, Array{-1}, Array{-1}}), "Int(1)");
  EXPECT_EQ(f.words(one), (std::vector<int32_t>{0}));
  // A number past the table does nothing.
  EXPECT_EQ(f.show("PartsFunc", {I(500), Array{one}, Array{-1}, Array{-1}}), "Int(0)");
  // A string element naming no live string fails before anything runs.
  const int32_t bad = f.int_array({12345});
  EXPECT_EQ(f.show("PartsFunc", {I(1), Array{one}, Array{-1}, Array{bad}}), "VM error: invalid string index: 12345");
}

TEST(PartsFuncLib, TheSwitchMovesTheReducedScreenshot) {
  testing_support::TempDir dir;
  FuncFixture f;
  f.use_save_folder(dir.path());
  const auto file = dir.path() / "shot.qnt";
  // Switch off: operation 9 takes the screenshot, the screen by the divisor,
  // and its answer goes into entry 1.
  const int32_t ints = f.int_array({2, 7});
  const int32_t names = f.text_array({"shot.qnt"});
  EXPECT_EQ(f.show("PartsFunc", {I(9), Array{ints}, Array{-1}, Array{names}}), "Int(1)");
  EXPECT_EQ(f.words(ints), (std::vector<int32_t>{2, 1}));
  auto bytes = core::file::read_all(file);
  ASSERT_TRUE(bytes);
  const auto image = cg::decode(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::pair(image->width, image->height), std::pair(32, 24));
  // A one-entry list takes no screenshot and leaves its value.
  std::filesystem::remove(file);
  const int32_t one = f.int_array({2});
  EXPECT_EQ(f.show("PartsFunc", {I(9), Array{one}, Array{-1}, Array{names}}), "Int(0)");
  EXPECT_EQ(f.words(one), (std::vector<int32_t>{2}));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Operation 6 goes to the dispatcher with the switch off, where it pauses
  // motions with a one-entry list...
  const int32_t six = f.int_array({0});
  EXPECT_EQ(f.show("PartsFunc", {I(6), Array{six}, Array{-1}, Array{names}}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(file));
  // ...and takes the screenshot with it on; a divisor below 2 counts as 1.
  f.frame.lib->no_parts_get_layer_index = true;
  const int32_t whole = f.int_array({0, 7});
  EXPECT_EQ(f.show("PartsFunc", {I(6), Array{whole}, Array{-1}, Array{names}}), "Int(1)");
  EXPECT_EQ(f.words(whole), (std::vector<int32_t>{0, 1}));
  bytes = core::file::read_all(file);
  ASSERT_TRUE(bytes);
  const auto full = cg::decode(*bytes);
  ASSERT_TRUE(full);
  EXPECT_EQ(std::pair(full->width, full->height), std::pair(64, 48));
}

TEST(PartsFuncLib, TheScreenshotNeedsItsNumberAListOfTwoAndAName) {
  testing_support::TempDir dir;
  FuncFixture f;
  f.use_save_folder(dir.path());
  const auto file = dir.path() / "shot.qnt";
  // No name: nothing is taken, the list stays.
  const int32_t ints = f.int_array({2, 7});
  const int32_t none = f.text_array({});
  EXPECT_EQ(f.show("PartsFunc", {I(9), Array{ints}, Array{-1}, Array{none}}), "Int(0)");
  EXPECT_EQ(f.words(ints), (std::vector<int32_t>{2, 7}));
  EXPECT_FALSE(std::filesystem::exists(file));
  // With the switch on, 9 counts as 12 and goes to the operations; 1 and 2 stay themselves.
  f.frame.lib->no_parts_get_layer_index = true;
  const int32_t names = f.text_array({"shot.qnt"});
  f.show("PartsFunc", {I(9), Array{ints}, Array{-1}, Array{names}});
  EXPECT_FALSE(std::filesystem::exists(file));
  const int32_t one = f.int_array({7});
  EXPECT_EQ(f.show("PartsFunc", {I(1), Array{one}, Array{-1}, Array{-1}}), "Int(1)");
  EXPECT_EQ(f.words(one), (std::vector<int32_t>{0}));
}

TEST(PartsFuncLib, AStringElementWithoutASlotIsReadEmptyAndNotWrittenBack) {
  FuncFixture f;
  const int32_t ints = f.int_array({0, 5, 5});
  const int32_t menu = vm::heap::alloc_string(f.machine->heap, core::VexlonString::from_raw("menu"));
  auto page = std::make_unique<vm::Page>(vm::page::make_array(static_cast<int32_t>(script::AinDataType::ArrayString),
                                                              -1, 1, 2, static_cast<int32_t>(script::AinDataType::String)));
  page->values = {menu, -1};
  const int32_t texts = vm::heap::alloc_page(f.machine->heap, std::move(page));
  // Operation 16 rewrites string 1, which names no slot: skipped without an error.
  EXPECT_EQ(f.show("PartsFunc", {I(16), Array{ints}, Array{-1}, Array{texts}}), "Int(1)");
  EXPECT_EQ(f.words(texts), (std::vector<int32_t>{menu, -1}));
  EXPECT_EQ(f.words(ints), (std::vector<int32_t>{0, 0, 0}));
}

TEST(PartsFuncLib, ReleaseActivityHandsBackDelegates) {
  FuncFixture f;
  const int32_t list = f.int_array({99});
  EXPECT_EQ(f.show("ReleaseActivity", {S("none"), Array{list}}), "Bool(false)");
  EXPECT_EQ(f.words(list), (std::vector<int32_t>{99}));
  f.with([](hll::HllState& hs) {
    parts::ActivityDesc d;
    for (const char* name : {"a", "b"}) {
      parts::ActivityPartDesc p;
      p.name = core::VexlonString::from_raw(name);
      p.kind = parts::StatesDesc{};
      d.parts.push_back(std::move(p));
    }
    d.parts[0].delegate_index = 4;
    d.parts[1].delegate_index = 9;
    return parts::gui_api::build_activity(hs.parts, core::VexlonString::from_raw("act"), d, nullptr);
  });
  EXPECT_EQ(f.show("ReleaseActivity", {S("act"), I(3)}), "VM error: expected heap-slot HLL arg, got Int(3)");
  // The delegates join the array, as RemoveController's do.
  EXPECT_EQ(f.show("ReleaseActivity", {S("act"), Array{list}}), "Bool(true)");
  EXPECT_EQ(f.words(list), (std::vector<int32_t>{99, 4, 9}));
  EXPECT_EQ(f.show("ReleaseActivity", {S("act"), Array{list}}), "Bool(false)");
}

// The ints of a script array's slot, and an empty list for every slot that
// holds no live page.
TEST(PartsFuncLib, IntArraysOfSlotsAreCopiedOrEmpty) {
  PartsFixture f;
  vm::Heap& heap = f.machine->heap;
  const int32_t ints = vm::heap::alloc_page(
      heap, std::make_unique<vm::Page>(vm::page::make_array(0, -1, 1, 3, 0)));
  heap.live_page(ints)->values = {7, -8, 2147483647};
  const int32_t text = vm::heap::alloc_string(heap, core::VexlonString::from_raw("x"));
  const int32_t empty = vm::heap::alloc_page(heap, nullptr);
  const int32_t gone = vm::heap::alloc_page(heap, std::make_unique<vm::Page>(vm::page::make_array(0, -1, 1, 1, 0)));
  vm::heap::unref(heap, gone);
  EXPECT_EQ(libs::parts_lib::int_array_of_slot(heap, ints), (std::vector<int32_t>{7, -8, 2147483647}));
  for (int32_t slot : {text, empty, gone, -1, 1 << 30})
    EXPECT_TRUE(libs::parts_lib::int_array_of_slot(heap, slot).empty()) << slot;
}

}  // namespace parts_func_lib_test
}  // namespace parts_lib_test
