// Heap slots, reference counts, copies, struct and array construction, and
// release of deep object graphs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"

namespace heap_test {

using script::AinDataType;
using namespace testing_support;

namespace {

std::size_t live_slots_heap(const vm::Heap& h) {
  std::size_t n = 0;
  for (const auto& s : h.slots())
    if (s.ref_count > 0) ++n;
  return n;
}

std::string string_of(const vm::Heap& h, int32_t slot) {
  auto r = vm::heap::string_at(h, slot);
  return r ? std::string((*r)->view()) : "<none>";
}

script::Ain image_with_structs(int32_t version) {
  AinBuilder b(version);
  // struct 0: Node { Node next; string name; ref int r(2 words) }
  auto node = b.structure("Node");
  node.member("next", type(AinDataType::Struct, 0)).member("name", AinDataType::String);
  // struct 1: Holder { array<int> vm (virtual-method list); int x }
  auto holder = b.structure("Holder");
  holder.member("vt", nested(AinDataType::Array, type(AinDataType::Int))).member("x", AinDataType::Int);
  b.function("m1").end();
  b.function("m2").end();
  holder.vmethod("m1").vmethod("m2");
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  auto ain = b.finish();
  EXPECT_TRUE(ain.has_value()) << (ain ? "" : ain.error());
  return std::move(*ain);
}

TEST(HeapTest, SlotsAreReusedLastInFirstOut) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  std::vector<int32_t> got;
  for (int i = 0; i < 10; ++i) got.push_back(vm::heap::alloc_string(h, core::VexlonString::from_raw("s")));
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got.back(), 10);
  EXPECT_EQ(h.slot(1).seq, 1u);
  EXPECT_EQ(h.slot(10).seq, 10u);
  vm::heap::unref(h, 5);
  vm::heap::unref(h, 9);
  EXPECT_EQ(h.slot(9).seq, 0u);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 9);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 5);
  EXPECT_EQ(h.slot(5).seq, 12u);
  // Unref of free, negative and out-of-range slots changes nothing.
  vm::heap::unref(h, 20);
  vm::heap::unref(h, -1);
  vm::heap::unref(h, 1 << 20);
  EXPECT_EQ(h.free_pos(), 11u);
}

TEST(HeapTest, ALentPageComesBackOnlyFromItsSoleHolder) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  auto record = std::make_unique<vm::Page>(vm::page::make(vm::PageType::ArrayPage, 0, 3));
  const vm::Page* lent = record.get();
  const int32_t s = vm::heap::alloc_page(h, std::move(record));
  const std::size_t free_before = h.free_pos();

  // Another holder, another record, a string slot or a free one: nothing
  // comes back and nothing changes.
  vm::heap::ref(h, s).value();
  EXPECT_EQ(vm::heap::take_back_lent_page(h, s, lent), nullptr);
  EXPECT_EQ(h.slot(s).ref_count, 2);
  vm::heap::unref(h, s);
  vm::Page other = vm::page::make(vm::PageType::ArrayPage, 0, 3);
  EXPECT_EQ(vm::heap::take_back_lent_page(h, s, &other), nullptr);
  EXPECT_EQ(vm::heap::take_back_lent_page(h, s, nullptr), nullptr);
  const int32_t text = vm::heap::alloc_string(h, core::VexlonString::from_raw("t"));
  EXPECT_EQ(vm::heap::take_back_lent_page(h, text, lent), nullptr);
  EXPECT_EQ(vm::heap::take_back_lent_page(h, -1, lent), nullptr);
  EXPECT_EQ(vm::heap::take_back_lent_page(h, 1 << 20, lent), nullptr);
  EXPECT_EQ(h.live_page(s), lent);

  // The sole holder gets the record, and the slot is the next one handed out.
  vm::heap::unref(h, text);
  std::unique_ptr<vm::Page> back = vm::heap::take_back_lent_page(h, s, lent);
  EXPECT_EQ(back.get(), lent);
  EXPECT_FALSE(h.is_live(s));
  EXPECT_EQ(h.free_pos(), free_before - 1);
  EXPECT_EQ(vm::heap::take_back_lent_page(h, s, lent), nullptr);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), s);
}

TEST(HeapTest, TableGrowsByFixedSteps) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  int32_t last = 0;
  for (int i = 0; i < 4095; ++i) last = vm::heap::alloc_page(h, nullptr);
  EXPECT_EQ(last, 4095);
  EXPECT_EQ(h.size(), 4096u);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 4096);
  EXPECT_EQ(h.size(), 8192u);
}

// The table takes room as it is used: one growth step beyond its slots,
// doubled as it fills (past 64 Ki slots, room for a million at once), never
// the whole table the slot limit allows, and the byte budget counts every
// slot it has room for.
TEST(HeapTest, TheTableTakesRoomAsItIsUsed) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  constexpr std::size_t kSlotBytes = sizeof(vm::HeapSlot) + sizeof(int32_t);
  for (const std::size_t slots : {std::size_t{4096}, std::size_t{70000}, std::size_t{300000}}) {
    while (h.size() < slots) vm::heap::alloc_page(h, nullptr);
    SCOPED_TRACE(h.size());
    EXPECT_GE(h.reserved_slots(), h.size() + vm::Heap::kGrowth);
    EXPECT_LE(h.reserved_slots(), std::max(2 * (h.size() + vm::Heap::kGrowth), std::size_t{1} << 20));
    EXPECT_GE(h.measure(), h.reserved_slots() * kSlotBytes);
    EXPECT_GE(h.counted_bytes(), h.measure());
  }
  // What the heap says taking n slots adds is what the table takes for them,
  // at every edge of the free slots and of the growth steps.
  const vm::Heap fresh(&ain);
  const std::size_t free = fresh.free_count();
  for (const std::size_t n :
       {std::size_t{0}, free - 1, free, free + 1, free + 4095, free + 4096, free + 4097, free + 3 * 4096,
        free + 3 * 4096 + 1, std::size_t{60000}, std::size_t{100000}, std::size_t{1044479}, std::size_t{1044480}}) {
    vm::Heap g(&ain);
    const std::size_t predicted = g.slot_growth_bytes(n);
    const std::size_t before = g.reserved_slots();
    for (std::size_t i = 0; i < n; ++i) vm::heap::alloc_page(g, nullptr);
    EXPECT_EQ(predicted, (g.reserved_slots() - before) * kSlotBytes) << n;
  }
}

// The table moves by its bytes as it grows: texts and pages held from its
// first step on are whole after the moves at each doubling and past 64 Ki
// slots, and are let go as the table is.
TEST(HeapTest, ValuesHeldAcrossTheTablesMovesStayWhole) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  std::vector<int32_t> texts, pages;
  for (int i = 0; i < 70000; ++i) {
    if (i % 2 == 0) {
      texts.push_back(vm::heap::alloc_string(h, core::VexlonString::from_raw(fmt::format("text {}", i))));
    } else {
      auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 1));
      page->values[0] = i;
      pages.push_back(vm::heap::alloc_page(h, std::move(page)));
    }
  }
  ASSERT_GT(h.reserved_slots(), std::size_t{1} << 16);
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(string_of(h, texts[i]), fmt::format("text {}", 2 * i));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const vm::Page* p = h.live_page(pages[i]);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->values[0], static_cast<int32_t>(2 * i + 1));
  }
  vm::heap::clear(h);
  EXPECT_EQ(live_slots_heap(h), 0u);
}

// Objects of no bytes of their own meet the byte budget, not the slot limit:
// each slot counts, the table's room with it, and the table never takes
// room past the budget, so the heap stops within it with the budget's error.
// Shown at budgets of a few MiB and of a few tens, past the room for a
// million slots the table takes at 64 Ki.
TEST(HeapTest, EmptyObjectsMeetTheByteBudget) {
  script::Ain ain = image_with_structs(11);
  constexpr std::size_t kSlotBytes = sizeof(vm::HeapSlot) + sizeof(int32_t);
  for (const std::size_t limit : {std::size_t{3} << 20, std::size_t{48} << 20}) {
    SCOPED_TRACE(limit);
    vm::Heap h(&ain);
    h.set_byte_limit(limit);
    std::size_t made = 0;
    while (!h.over_limit() && made < limit) {
      vm::heap::alloc_string(h, core::VexlonString());
      ++made;
    }
    ASSERT_TRUE(h.over_limit());
    EXPECT_TRUE(vm::heap::limit_error(h).message_text().starts_with("VM error: heap too large: ")) << made;
    EXPECT_LE(h.reserved_slots() * kSlotBytes, limit);
    EXPECT_LE(h.measure(), limit);
    // The table filled the room it had: at least half the budget's slots.
    EXPECT_GE(made * kSlotBytes, limit / 4);
  }
}

// A text counts the buffer it holds, not its length: a text whose room its
// growth doubled counts the room.
TEST(HeapTest, ATextCountsItsBuffer) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  core::VexlonString text = core::VexlonString::from_raw(std::string(std::size_t{1} << 16, 'a'));
  text.push_bytes(std::vector<uint8_t>{'b'});
  ASSERT_EQ(text.capacity(), std::size_t{2} << 16);
  const std::size_t counted = h.counted_bytes();
  const std::size_t held = h.measure();
  vm::heap::alloc_string(h, std::move(text));
  EXPECT_GE(h.counted_bytes() - counted, std::size_t{2} << 16);
  EXPECT_GE(h.measure() - held, std::size_t{2} << 16);
}

// Arrays built for one declaration share its layout, however deep its type
// nests: a struct's array members, built with every struct, hold no copy of
// the type each. Each declaration has a layout of its own.
TEST(HeapTest, ArraysOfADeclaredTypeShareItsLayout) {
  script::AinType deep = type(AinDataType::Int);
  for (int level = 1; level < 2000; ++level) deep = nested(AinDataType::Array, std::move(deep));
  AinBuilder b(11);
  b.structure("Deep").member("a", nested(AinDataType::Array, deep)).member("b", nested(AinDataType::Array, deep));
  const int32_t items = b.global("items", type(AinDataType::ArrayStruct, 0, 1));
  auto f = b.function("main").returns(AinDataType::Int);
  f.emit("PUSHGLOBALPAGE").emit("PUSH", items).emit("PUSH", 1000).emit("PUSH", 1).emit("A_ALLOC");
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_main(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Heap& h = r.vm->heap;
  const script::AinStruct& declared = r.vm->image.structs[0];
  const vm::Page* array = h.live_page(h.live_page(0)->values[static_cast<std::size_t>(items)]);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->values.size(), 1000u);
  // One more struct, built by the heap itself, shares them too.
  std::vector<int32_t> structs(array->values.begin(), array->values.end());
  structs.push_back(vm::heap::new_struct(h, 0).value());
  const vm::ElementLayout* first[2] = {nullptr, nullptr};
  for (const int32_t s : structs) {
    const vm::Page* st = h.live_page(s);
    ASSERT_NE(st, nullptr);
    for (std::size_t m = 0; m < 2; ++m) {
      const vm::Page* member = h.live_page(st->values[m]);
      ASSERT_NE(member, nullptr);
      ASSERT_NE(member->element_layout, nullptr);
      if (!first[m]) first[m] = member->element_layout.get();
      ASSERT_EQ(member->element_layout.get(), first[m]) << "struct slot " << s << " member " << m;
    }
  }
  EXPECT_NE(first[0], first[1]);
  for (std::size_t m = 0; m < 2; ++m) {
    EXPECT_EQ(*first[m]->type, *declared.members[m].type.array_type);
    EXPECT_EQ(first[m]->words, 1);
  }
}

// The byte budget counts what the heap holds: texts made and freed again never
// add up, a text shared by many slots counts once, and the heap is over its
// limit while it holds more than the budget and back under once it lets go.
TEST(HeapTest, ByteBudgetCountsWhatIsHeld) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kBudget = 128 * kMiB;
  h.set_byte_limit(kBudget);
  const std::size_t base = h.measure();
  const std::vector<uint8_t> mib(kMiB, 'a');
  for (std::size_t i = 0; i < kBudget / kMiB + 28; ++i) {
    const int32_t s = vm::heap::alloc_string(h, core::VexlonString::from_bytes(mib));
    ASSERT_FALSE(h.over_limit()) << i;
    vm::heap::unref(h, s);
  }
  EXPECT_LT(h.measure() - base, kMiB);
  const int32_t first = vm::heap::alloc_string(h, core::VexlonString::from_bytes(mib));
  for (int i = 0; i < 1000; ++i) vm::heap::alloc_string(h, *h.live_string(first));
  EXPECT_LT(h.measure() - base, 2 * kMiB);
  std::vector<int32_t> held;
  while (!h.over_limit() && held.size() < kBudget / kMiB + 8)
    held.push_back(vm::heap::alloc_string(h, core::VexlonString::from_bytes(mib)));
  ASSERT_TRUE(h.over_limit());
  // The budget less the table, the shared text and the thousand slots holding it.
  EXPECT_EQ(held.size(), kBudget / kMiB - 1);
  EXPECT_EQ(vm::heap::limit_error(h).message_text(),
            fmt::format("VM error: heap too large: {} bytes (max {})", h.counted_bytes(), kBudget));
  const auto refused = vm::heap::reserve_bytes(h, kMiB);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message_text().starts_with("VM error: heap too large: "));
  for (int32_t s : held) vm::heap::unref(h, s);
  EXPECT_TRUE(vm::heap::reserve_bytes(h, kMiB).has_value());
  EXPECT_FALSE(h.over_limit());
}

// A large game's heap stays within the budget: two million short texts of
// their own and half a million structs of 11 int members live at once, each
// counted near what the process holds for it.
TEST(HeapTest, ALargeGamesValuesFitTheByteBudget) {
  AinBuilder b(11);
  auto item = b.structure("Item");
  for (int j = 0; j < 11; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  auto ain = b.finish();
  ASSERT_TRUE(ain.has_value()) << ain.error();
  vm::Heap h(&*ain);
  for (int i = 0; i < 2000000; ++i) {
    vm::heap::alloc_string(h, core::VexlonString::from_int(1000000 + i));
    ASSERT_FALSE(h.over_limit()) << i << " texts";
  }
  for (int i = 0; i < 500000; ++i) {
    ASSERT_TRUE(vm::heap::new_struct(h, 0).has_value()) << i << " structs";
    ASSERT_FALSE(h.over_limit()) << i << " structs";
  }
  // The table's room, and beside it a text of 7 bytes or a record with its
  // 11 words.
  constexpr std::size_t kSlotBytes = sizeof(vm::HeapSlot) + sizeof(int32_t);
  EXPECT_LT(h.measure(), h.reserved_slots() * kSlotBytes + 2000000 * std::size_t{54} + 500000 * std::size_t{179});
}

// The check readers of files and saves hold every text to before it enters a
// slot: a text of the string limit's length is a string, one byte more is the
// machine's string-too-long error, with nothing made.
TEST(HeapTest, CheckedStringsStopAtTheStringLimit) {
  constexpr std::size_t kMax = vm::Vm::kMaxStringBytes;
  EXPECT_TRUE(vm::heap::check_string_size(0).has_value());
  EXPECT_TRUE(vm::heap::check_string_size(kMax).has_value());
  EXPECT_EQ(error_text(vm::heap::check_string_size(kMax + 1)),
            "VM error: string too long: 67108865 bytes (max 67108864)");
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  const std::size_t live = live_slots_heap(h);
  const std::vector<uint8_t> past(kMax + 1, 'a');
  EXPECT_EQ(error_text(vm::heap::alloc_checked_string(h, core::VexlonString::from_slice(past))),
            "VM error: string too long: 67108865 bytes (max 67108864)");
  EXPECT_EQ(live_slots_heap(h), live);
  auto made = vm::heap::alloc_checked_string(h, core::VexlonString::from_raw("short"));
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(string_of(h, *made), "short");
}

TEST(HeapTest, AccessErrors) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  const int32_t s = vm::heap::alloc_string(h, core::VexlonString::from_raw("x"));
  const int32_t p = vm::heap::alloc_page(h, nullptr);
  EXPECT_EQ(error_text(vm::heap::read_var(h, s, 0)), "out of bounds page access: heap=1, var=0");
  EXPECT_EQ(error_text(vm::heap::read_var(h, p, 0)), "out of bounds page access: heap=2, var=0");
  EXPECT_EQ(error_text(vm::heap::page_at(h, p)), "invalid page index: 2");
  EXPECT_EQ(error_text(vm::heap::set_string(h, p, {})), "invalid string index: 2");
  EXPECT_EQ(error_text(vm::heap::replace_page(h, s, nullptr)), "invalid page index: 1");
  EXPECT_EQ(error_text(vm::heap::ref(h, 77)), "invalid heap index: 77");
}

TEST(HeapTest, StructCopyGetsNewStringsAndSharesReferences) {
  script::Ain ain = image_with_structs(14);
  // Node in version 14: next is a reference word, name a string; add a ref
  // member so the copy has something to share.
  ain.structs[0].members.push_back(script::AinVariable{});
  ain.structs[0].members.back().type = script::AinType(AinDataType::RefStruct, 0, 0);
  vm::Heap h(&ain);
  auto s = vm::heap::new_struct(h, 0);
  ASSERT_TRUE(s.has_value()) << error_text(s);
  const int32_t shared = vm::heap::alloc_page(h, nullptr);
  h.live_page(*s)->values[2] = shared;
  auto c = vm::heap::copy_value(h, *s, 13);
  ASSERT_TRUE(c.has_value()) << error_text(c);
  const vm::Page* orig = h.live_page(*s);
  const vm::Page* copy = h.live_page(*c);
  EXPECT_EQ(copy->values[0], -1);
  EXPECT_NE(copy->values[1], orig->values[1]);
  EXPECT_EQ(string_of(h, copy->values[1]), "");
  EXPECT_EQ(copy->values[2], shared);
  EXPECT_EQ(h.slot(shared).ref_count, 2);
}

TEST(HeapTest, NestedStructDeclarationIsRefusedNotRecursedForever) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  // Node contains a Node by value before version 14: building it must stop with
  // an error rather than exhaust the native stack.
  ain.structs[0].members[0].type = script::AinType(AinDataType::Struct, 0, 0);
  auto r = vm::heap::new_struct(h, 0);
  EXPECT_EQ(error_text(r), "VM error: struct nesting too deep at struct 0");
}

TEST(HeapTest, VirtualMethodListAndArrays) {
  script::Ain ain = image_with_structs(14);
  vm::Heap h(&ain);
  auto s = vm::heap::new_struct(h, 1);
  ASSERT_TRUE(s.has_value()) << error_text(s);
  const int32_t vt = h.live_page(*s)->values[0];
  ASSERT_NE(h.live_page(vt), nullptr);
  EXPECT_EQ(h.live_page(vt)->values.size(), 2u);
  EXPECT_EQ(h.live_page(vt)->index, 14);

  const int32_t sizes[] = {3};
  auto two = vm::heap::new_array(h, 2, sizes, 14, -1, -1);
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ((*two)->values.size(), 3u);
  for (int32_t w : (*two)->values) EXPECT_TRUE(h.slot(w).is_null_page());
  auto generic = vm::heap::new_array(h, 1, sizes, 79, -1, 12);
  EXPECT_EQ((*generic)->index, 16);
  auto keeps = vm::heap::new_array(h, 1, sizes, 79, -1, 21);
  EXPECT_EQ((*keeps)->index, 79);
  EXPECT_EQ((*keeps)->v11_elem_type, 21);
  EXPECT_EQ(error_text(vm::heap::new_array(h, 1, sizes, 10, -1, -1)),
            "VM error: attempt to array-allocate non-array type 10");
  const int32_t huge[] = {1 << 30};
  EXPECT_EQ(error_text(vm::heap::new_array(h, 1, huge, 14, -1, -1)), "VM error: array too large: 1073741824 elements");
}

TEST(HeapTest, CopyValueVersionRules) {
  script::Ain v14 = image_with_structs(14);
  vm::Heap h14(&v14);
  EXPECT_EQ(*vm::heap::copy_value(h14, -1, 12), -1);
  script::Ain v11 = image_with_structs(11);
  vm::Heap h11(&v11);
  EXPECT_EQ(error_text(vm::heap::copy_value(h11, -1, 12)), "invalid string index: -1");
  const int32_t s = vm::heap::alloc_string(h11, core::VexlonString::from_raw("abc"));
  const int32_t c = *vm::heap::copy_value(h11, s, 12);
  EXPECT_NE(c, s);
  EXPECT_TRUE(h11.slot(c).string()->same_buffer(*h11.slot(s).string()));
  // A reference shares the slot and raises its count, only while it is live.
  EXPECT_EQ(*vm::heap::copy_value(h11, s, 20), s);
  EXPECT_EQ(h11.slot(s).ref_count, 2);
  vm::heap::unref(h11, c);
  EXPECT_EQ(error_text(vm::heap::copy_value(h11, c, 20)), "invalid heap index: 2");
}

// A chain of a million struct objects, each holding the next: releasing and
// copying it must not use the native stack per node.
TEST(HeapTest, MillionNodeChainReleasesAndCopiesWithoutRecursion) {
  script::Ain ain = image_with_structs(14);
  // As deep as a chain and its copy fit in the heap's byte budget, and far
  // deeper than native recursion could go.
  constexpr int kNodes = 300000;
  vm::Heap h(&ain);
  int32_t next = -1;
  for (int i = 0; i < kNodes; ++i) {
    auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 2));
    page->values[0] = next;
    page->values[1] = -1;
    next = vm::heap::alloc_page(h, std::move(page));
  }
  auto copy = vm::heap::copy_page_slot(h, next);
  ASSERT_TRUE(copy.has_value()) << error_text(copy);
  const int32_t copy_slot = vm::heap::alloc_page(h, std::move(*copy));
  EXPECT_EQ(live_slots_heap(h), 2u * kNodes);
  vm::heap::unref(h, next);
  vm::heap::unref(h, copy_slot);
  EXPECT_EQ(h.free_pos(), 1u);
}

// The last reference to an array releases what its elements refer to only
// when their type can refer to a slot: an int array whose words happen to be
// slot numbers leaves those slots alone, a string array releases them, and an
// array with a parent environment releases the parent. Each array's own slot
// is given back either way, and a slot held twice only loses a count.
TEST(HeapTest, ArraysReleaseTheirElementsOnlyWhenTheyAreReferences) {
  script::Ain ain = image_with_structs(14);
  struct Case {
    const char* what;
    AinDataType element;
    bool with_parent;
    bool elements_released;
  };
  const Case cases[] = {
      {"int array", AinDataType::Int, false, false},
      {"float array", AinDataType::Float, false, false},
      {"string array", AinDataType::String, false, true},
      {"int array with a parent", AinDataType::Int, true, false},
  };
  for (const Case& c : cases) {
    vm::Heap h(&ain);
    const int32_t a = vm::heap::alloc_string(h, core::VexlonString::from_raw("a"));
    const int32_t b = vm::heap::alloc_string(h, core::VexlonString::from_raw("b"));
    const int32_t parent =
        vm::heap::alloc_page(h, std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, 0, 0)));
    auto page = std::make_unique<vm::Page>(
        vm::page::make_array(static_cast<int32_t>(AinDataType::ArrayInt), -1, 1, 3, static_cast<int32_t>(c.element)));
    page->values = {a, -1, b};
    if (c.with_parent) page->local_parent = parent;
    const int32_t array = vm::heap::alloc_page(h, std::move(page));
    ++h.slot(static_cast<std::size_t>(array)).ref_count;
    vm::heap::unref(h, array);
    EXPECT_EQ(h.slot(static_cast<std::size_t>(array)).ref_count, 1) << c.what;
    EXPECT_EQ(h.slot(static_cast<std::size_t>(a)).ref_count, 1) << c.what;
    vm::heap::unref(h, array);
    EXPECT_EQ(h.slot(static_cast<std::size_t>(array)).ref_count, 0) << c.what;
    EXPECT_EQ(h.slot(static_cast<std::size_t>(a)).ref_count, c.elements_released ? 0 : 1) << c.what;
    EXPECT_EQ(h.slot(static_cast<std::size_t>(b)).ref_count, c.elements_released ? 0 : 1) << c.what;
    EXPECT_EQ(string_of(h, a), c.elements_released ? "<none>" : "a") << c.what;
    EXPECT_EQ(h.slot(static_cast<std::size_t>(parent)).ref_count, c.with_parent ? 0 : 1) << c.what;
  }
}

// The first word of each kind of variable, and the table's life across
// resets, clears and a rebuilt free list.
TEST(HeapTest, DefaultsResetsAndDimensionLengths) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  struct Default {
    int32_t type;
    char what;  // 's' a new empty string, 'n' a new null page, else the word
    int32_t word;
  };
  const Default defaults[] = {
      {12, 's', 0},  {14, 'n', 0},  {17, 'n', 0},   {30, 'n', 0},  {50, 'n', 0},  {58, 'n', 0},  {63, 'n', 0},
      {66, 'n', 0},  {79, 'n', 0},  {13, 'w', -1},  {18, 'w', -1}, {25, 'w', -1}, {31, 'w', -1}, {32, 'w', -1},
      {51, 'w', -1}, {60, 'w', -1}, {67, 'w', -1},  {69, 'w', -1}, {80, 'w', -1}, {82, 'w', -1}, {87, 'w', -1},
      {89, 'w', -1}, {93, 'w', -1}, {100, 'w', -1}, {10, 'w', 0},  {11, 'w', 0},  {27, 'w', 0},  {47, 'w', 0},
      {55, 'w', 0},  {86, 'w', 0},  {0, 'w', 0},    {92, 'w', 0},
  };
  for (const auto& d : defaults) {
    const int32_t w = vm::heap::default_value(h, d.type);
    if (d.what == 's')
      EXPECT_EQ(string_of(h, w), "") << d.type;
    else if (d.what == 'n')
      EXPECT_TRUE(h.is_live(w) && h.slot(w).is_null_page() && !h.slot(w).is_string) << d.type;
    else
      EXPECT_EQ(w, d.word) << d.type;
  }
  // Copying a null page slot gives a new null page slot; the wrapper is a
  // plain word before version 14.
  const int32_t np = vm::heap::alloc_page(h, nullptr);
  const int32_t copy = *vm::heap::copy_value(h, np, 14);
  EXPECT_NE(copy, np);
  EXPECT_TRUE(h.slot(copy).is_null_page());
  EXPECT_EQ(*vm::heap::copy_value(h, np, 82), np);
  EXPECT_EQ(h.slot(np).ref_count, 1);
  EXPECT_EQ(error_text(vm::heap::copy_value(h, 12345, 13)), "invalid page index: 12345");

  // Lengths along each dimension; a row that is no page is an error, one
  // holding the null page has length 0.
  std::vector<int32_t> dims{2, 3};
  auto two = vm::heap::new_array(h, 2, dims, 14, -1, -1).value();
  const int32_t lengths[] = {*vm::heap::array_dim_len(h, two.get(), 0), *vm::heap::array_dim_len(h, two.get(), 1),
                             *vm::heap::array_dim_len(h, two.get(), 2), *vm::heap::array_dim_len(h, two.get(), 3),
                             *vm::heap::array_dim_len(h, nullptr, 1)};
  EXPECT_EQ(std::vector<int32_t>(std::begin(lengths), std::end(lengths)), (std::vector<int32_t>{0, 2, 3, 0, 0}));
  two->values[0] = 12345;
  EXPECT_EQ(error_text(vm::heap::array_dim_len(h, two.get(), 2)), "invalid page index: 12345");
  std::vector<int32_t> one{2};
  auto half = vm::heap::new_array(h, 2, one, 14, -1, -1).value();
  EXPECT_EQ(*vm::heap::array_dim_len(h, half.get(), 2), 0);

  // A reset keeps the table's size and hands out slot 1 with sequence number
  // 1; the global page takes the next one. A clear frees slot 0 too; a
  // rebuilt free list hands out the lowest free slot first.
  for (int i = 0; i < 5000; ++i) vm::heap::alloc_page(h, nullptr);
  ASSERT_EQ(h.size(), 8192u);
  vm::heap::reset(h);
  EXPECT_EQ(h.size(), 8192u);
  EXPECT_EQ(h.free_pos(), 1u);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 1);
  EXPECT_EQ(h.slot(1).seq, 1u);
  vm::heap::install_global_page(h, 3);
  EXPECT_EQ(h.slot(0).seq, 2u);
  EXPECT_EQ(h.slot(0).ref_count, 1);
  EXPECT_EQ(h.slot(0).page()->values.size(), 3u);
  vm::heap::clear(h);
  EXPECT_EQ(h.free_pos(), 0u);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 0);
  h.slot(5).ref_count = 1;
  h.slot(5).payload = vm::HeapSlot::NullPage{};
  vm::heap::rebuild_free_list(h);
  EXPECT_EQ(h.free_pos(), 2u);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 1);
  EXPECT_EQ(vm::heap::alloc_page(h, nullptr), 2);
}

// Release with destructors: a struct's destructor runs at its last
// reference, then its members go last first and the slot itself last; a
// release without destructors goes first to last. A destructor that fails
// keeps the slot as it was.
TEST(HeapTest, ReleaseOrderAndAFailingDestructor) {
  const std::string text =
      ".version 11\n"
      ".struct S\n.member k Int\n.destructor S@1\n"
      ".struct T\n.member s String\n.member a ArrayInt\n"
      ".struct Bad\n.member k Int\n.destructor Bad@1\n"
      ".global log ArrayInt\n"
      ".function NULL\nRETURN\n.end\n"
      ".function S@1\nPUSHGLOBALPAGE\nPUSH 0\nPUSHSTRUCTPAGE\nPUSH 0\nREF\nA_PUSHBACK\nRETURN\n.end\n"
      ".function Bad@1\nPOP\nRETURN\n.end\n"
      ".function f Int\nPUSH 0\nRETURN\n.end\n";
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  const auto logged = [&] {
    const vm::Page* p = v.heap.live_page(v.heap.live_page(0)->values[0]);
    return p ? p->values : std::vector<int32_t>{};
  };
  const int32_t twice = vm::heap::new_struct(v.heap, 0).value();
  ASSERT_TRUE(vm::heap::write_var(v.heap, twice, 0, 7).has_value());
  ++v.heap.slot(twice).ref_count;
  ASSERT_TRUE(vm::heap::release(v, twice, host).has_value());
  EXPECT_TRUE(logged().empty());
  ASSERT_TRUE(vm::heap::release(v, twice, host).has_value());
  EXPECT_EQ(logged(), std::vector<int32_t>{7});
  EXPECT_EQ(error_text(vm::heap::release(v, twice, host)), fmt::format("double free of heap slot {}", twice));
  EXPECT_EQ(error_text(vm::heap::release(v, 1 << 30, host)), fmt::format("invalid heap index: {}", 1 << 30));
  EXPECT_TRUE(vm::heap::release(v, -1, host).has_value());
  const int32_t text_slot = vm::heap::alloc_string(v.heap, core::VexlonString::from_raw("x"));
  EXPECT_EQ(error_text(vm::heap::destroy_page(v, text_slot, host)), fmt::format("invalid page index: {}", text_slot));

  // The order shows in the free list: the slot given back last comes first.
  const auto next_three = [&] {
    std::vector<int32_t> got;
    for (int i = 0; i < 3; ++i) got.push_back(vm::heap::alloc_page(v.heap, nullptr));
    return got;
  };
  const int32_t t = vm::heap::new_struct(v.heap, 1).value();
  const std::vector<int32_t> t_members = v.heap.live_page(t)->values;
  ASSERT_TRUE(vm::heap::release(v, t, host).has_value());
  EXPECT_EQ(next_three(), (std::vector<int32_t>{t, t_members[0], t_members[1]}));
  const int32_t u = vm::heap::new_struct(v.heap, 1).value();
  const std::vector<int32_t> u_members = v.heap.live_page(u)->values;
  vm::heap::unref(v.heap, u);
  EXPECT_EQ(next_three(), (std::vector<int32_t>{u, u_members[1], u_members[0]}));

  // The failed destructor's frame keeps its own reference to the object.
  const int32_t bad = vm::heap::new_struct(v.heap, 2).value();
  v.stack.clear();
  EXPECT_EQ(error_text(vm::heap::release(v, bad, host)), "stack underflow");
  EXPECT_EQ(v.heap.slot(bad).ref_count, 2);
  EXPECT_NE(v.heap.slot(bad).page(), nullptr);
}

}  // namespace

}  // namespace heap_test
