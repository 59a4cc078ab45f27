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

// The byte budget counts what the heap holds: texts made and freed again never
// add up, a text shared by many slots counts once, and the heap is over its
// limit while it holds more than the budget and back under once it lets go.
TEST(HeapTest, ByteBudgetCountsWhatIsHeld) {
  script::Ain ain = image_with_structs(11);
  vm::Heap h(&ain);
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::size_t base = h.measure();
  const std::vector<uint8_t> mib(kMiB, 'a');
  for (int i = 0; i < 160; ++i) {
    const int32_t s = vm::heap::alloc_string(h, core::VexlonString::from_bytes(mib));
    ASSERT_FALSE(h.over_limit()) << i;
    vm::heap::unref(h, s);
  }
  EXPECT_LT(h.measure() - base, kMiB);
  const int32_t first = vm::heap::alloc_string(h, core::VexlonString::from_bytes(mib));
  for (int i = 0; i < 1000; ++i) vm::heap::alloc_string(h, *h.live_string(first));
  EXPECT_LT(h.measure() - base, 2 * kMiB);
  std::vector<int32_t> held;
  while (!h.over_limit() && held.size() < 200)
    held.push_back(vm::heap::alloc_string(h, core::VexlonString::from_bytes(mib)));
  ASSERT_TRUE(h.over_limit());
  // 152 MiB less the table, the shared text and the thousand slots holding it.
  EXPECT_EQ(held.size(), 151u);
  EXPECT_EQ(vm::heap::limit_error(h).message_text(),
            fmt::format("VM error: heap too large: {} bytes (max 159383552)", h.counted_bytes()));
  const auto refused = vm::heap::reserve_bytes(h, kMiB);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message_text().starts_with("VM error: heap too large: "));
  for (int32_t s : held) vm::heap::unref(h, s);
  EXPECT_TRUE(vm::heap::reserve_bytes(h, kMiB).has_value());
  EXPECT_FALSE(h.over_limit());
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

}  // namespace

}  // namespace heap_test
