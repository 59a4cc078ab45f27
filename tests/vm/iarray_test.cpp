// Int-array save buffers: the word layout of each value kind, tags, reading
// back, and the refusals for damaged records and self-referring objects.
#include <gtest/gtest.h>

#include "testing/shared_structs.h"
#include "testing/vm_harness.h"
#include "vm/iarray.h"

namespace iarray_test {

using script::AinDataType;
using namespace testing_support;
namespace ia = vm::iarray;

namespace {

// Walks every slot, so the count taken before a refused read can be compared with the count after
// it.
std::size_t live_slots_of(const vm::Heap& h) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < h.size(); ++i)
    if (h.is_live(static_cast<int32_t>(i))) ++n;
  return n;
}

// Gives a marker text for a slot that holds no string, so a wrong slot shows up as a failed
// comparison and an empty optional is not dereferenced.
std::string string_at_heap(const vm::Heap& h, int32_t slot) {
  auto s = vm::heap::string_at(h, slot);
  return s ? std::string((*s)->view()) : "<not a string>";
}

// Image: struct P {int n; string s}, struct Q {Q self} (version 14, so the
// member is a plain reference).
script::Ain image() {
  // The tests pass struct indices as bare numbers, and these follow the order of declaration: P is
  // 0 and Q is 1. Q's member names its own struct by that index, so a struct added before them
  // would break both.
  AinBuilder b(14);
  b.structure("P").member("n", AinDataType::Int).member("s", AinDataType::String);
  b.structure("Q").member("self", type(AinDataType::Struct, 1));
  b.function("main").emit("RETURN");
  return *b.finish();
}

// ain must stay declared before heap, because members are built in order of declaration and the
// heap takes the image's address. The constructor puts the global page in slot 0, which several
// tests rely on.
struct Fixture {
  script::Ain ain = image();
  vm::Heap heap{&ain};
  Fixture() { vm::heap::install_global_page(heap, 0); }
  int32_t str(const char* t) { return vm::heap::alloc_string(heap, core::VexlonString::from_raw(t)); }
  // 14 is the int array type and the third argument is the rank; WordLayouts passes 2 there for
  // the grid.
  int32_t ints(std::vector<int32_t> v) {
    auto p = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
    p->values = std::move(v);
    return vm::heap::alloc_page(heap, std::move(p));
  }
  // The string gets a heap slot of its own and the page keeps that slot number, in the declared
  // order n, s.
  int32_t p_struct(int32_t n, const char* s) {
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 2));
    p->values = {n, str(s)};
    return vm::heap::alloc_page(heap, std::move(p));
  }
};

TEST(IarrayTest, WordLayouts) {
  Fixture f;
  // The outer array's values are the heap slots of its two rows, not numbers to be written as they
  // stand.
  auto two_d = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 2, 0, -1));
  two_d->values = {f.ints({1, 2}), f.ints({3, 4})};
  const int32_t grid = vm::heap::alloc_page(f.heap, std::move(two_d));
  struct Case {
    const char* name;
    int32_t type, value;
    std::vector<int32_t> words;
    const char* error;
  };
  // A string is one word per character and a closing 0, an array puts its count first, and a
  // struct lists its members with no count. The grid therefore gives 2 for the rows, then 2, 1, 2
  // and 2, 3, 4. Slot 0 holds the global page, which is why reading it as a string is refused.
  const Case cases[] = {
      {"string", 12, f.str("ab"), {97, 98, 0}, ""},
      {"empty string", 12, f.str(""), {0}, ""},
      {"int array", 14, f.ints({1, 2, 3}), {3, 1, 2, 3}, ""},
      {"array without a page", 14, vm::heap::alloc_page(f.heap, nullptr), {0}, ""},
      {"two dimensions", 14, grid, {2, 2, 1, 2, 2, 3, 4}, ""},
      {"struct", 13, f.p_struct(5, "x"), {5, 120, 0}, ""},
      {"struct -1", 13, -1, {}, "invalid page index: -1"},
      {"string slot that is not one", 12, 0, {}, "invalid string index: 0"},
      {"unsupported type", 63, 0, {}, "VM error: unsupported data type for iarray serialization: 63"},
  };
  for (const auto& c : cases) {
    auto w = ia::new_with_tag(std::nullopt);
    EXPECT_EQ(error_text(ia::write_value(w, f.ain, f.heap, c.type, c.value)), c.error) << c.name;
    // error_text is empty on success. Words are compared only then, so what a refused write leaves
    // in the buffer is not pinned down here.
    if (!*c.error) {
      EXPECT_EQ(w.words, c.words) << c.name;
    }
  }
  auto tagged = ia::new_with_tag("ADL");
  EXPECT_EQ(tagged.words, (std::vector<int32_t>{65, 68, 76, 0}));
  auto typed = ia::new_with_tag(std::nullopt);
  // With the last argument true each member's type word goes before its value: 10 and 5 for the
  // int, then 12 and the characters for the string.
  ASSERT_TRUE(ia::write_struct(typed, f.ain, f.heap, *f.heap.live_page(f.p_struct(5, "x")), true).has_value());
  EXPECT_EQ(typed.words, (std::vector<int32_t>{10, 5, 12, 120, 0}));
  // Five words were written, so the valid indices are 0 to 4 and 5 is the first one refused.
  EXPECT_EQ(error_text(ia::write_at(typed, 5, 1)), "VM error: iarray_write_at: invalid index");
  // Each word becomes four bytes with the low byte first: 65 lands in byte 0, and four words make
  // 16 bytes.
  EXPECT_EQ(ia::to_bytes(tagged)[0], 65);
  EXPECT_EQ(ia::to_bytes(tagged).size(), 16u);
}

TEST(IarrayTest, ReadingBack) {
  Fixture f;
  // A tagged record of a P written with type words, read back.
  auto w = ia::new_with_tag("SCN");
  // The buffer now holds 83, 67, 78, 0 for the tag, then 10, 7, 12, 104, 105, 0 for the struct.
  ASSERT_TRUE(ia::write_struct(w, f.ain, f.heap, *f.heap.live_page(f.p_struct(7, "hi")), true).has_value());
  auto [r, matched] = ia::match_tag(w.words, "SCN");
  ASSERT_TRUE(matched);
  // The reader comes back placed behind the tag's three characters and its closing 0, ready for
  // read_struct.
  EXPECT_EQ(r.pos, 4u);
  auto page = ia::read_struct(r, f.ain, f.heap, 0, true);
  ASSERT_TRUE(page.has_value()) << error_text(page);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ((*page)->values[0], 7);
  EXPECT_EQ(string_at_heap(f.heap, (*page)->values[1]), "hi");

  EXPECT_FALSE(ia::match_tag(w.words, "SCX").second);
  // A type word that differs from the declaration.
  std::vector<int32_t> wrong{12, 5, 12, 120, 0};
  // The first word is 12 where the int member n calls for 10, so the read fails before any member
  // is filled.
  ia::IntArrayReader bad{wrong};
  // Slot 0 is the global page, so a member left at zero and released as a slot number would lower
  // this count.
  const int32_t global_refs = f.heap.slot(0).ref_count;
  EXPECT_EQ(error_text(ia::read_struct(bad, f.ain, f.heap, 0, true)), "VM error: iarray_read_struct: type mismatch");
  // The members never read are dropped as nothing, not as the global page.
  EXPECT_EQ(f.heap.slot(0).ref_count, global_refs);
  EXPECT_TRUE(f.heap.live_page(0));
  // Here n reads well and the type word of s is wrong, so the failure comes with the page half
  // filled.
  std::vector<int32_t> string_type_wrong{10, 5, 10, 0};
  ia::IntArrayReader bad_second{string_type_wrong};
  EXPECT_EQ(error_text(ia::read_struct(bad_second, f.ain, f.heap, 0, true)),
            "VM error: iarray_read_struct: type mismatch");
  EXPECT_EQ(f.heap.slot(0).ref_count, global_refs);
  // Running out of words reads zeros and says so.
  std::vector<int32_t> short_words{5};
  // The single word goes to n and nothing is left for s. The call still returns a page, so only
  // the reader's failed flag tells a caller that the record was cut short.
  ia::IntArrayReader cut{short_words};
  auto partial = ia::read_struct(cut, f.ain, f.heap, 0, false);
  ASSERT_TRUE(partial.has_value());
  EXPECT_TRUE(cut.failed);
  // A count beyond the words left is refused before anything is allocated.
  std::vector<int32_t> huge{2000000000, 1};
  ia::IntArrayReader big{huge};
  // The count word is already consumed when the check is made, so the message speaks of the 1 word
  // behind it.
  EXPECT_EQ(error_text(ia::read_array(big, f.ain, f.heap, type(AinDataType::ArrayInt, -1, 1))),
            "VM error: iarray: array of 2000000000 values in a record of 1 words");
}

TEST(IarrayTest, SelfReferringObjectsAreRefused) {
  Fixture f;
  auto q = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 1, 1));
  const int32_t slot = vm::heap::alloc_page(f.heap, std::move(q));
  // The slot number exists only after the allocation, so the loop is closed here: Q's one member
  // now names Q's own page.
  f.heap.live_page(slot)->values[0] = slot;
  auto w = ia::new_with_tag(std::nullopt);
  EXPECT_EQ(error_text(ia::write_value(w, f.ain, f.heap, 13, slot)), "VM error: iarray: values nested too deeply");
  // A declaration that contains itself cannot be read back without end either.
  std::vector<int32_t> zeros(10, 0);
  // Without type words a Q takes no words from the record, so the ten zeros would never run out.
  // The nesting limit is what ends this read.
  ia::IntArrayReader r{zeros};
  EXPECT_EQ(error_text(ia::read_struct(r, f.ain, f.heap, 1, false)), "VM error: iarray: values nested too deeply");
}

// A walk writes a struct that several values share once for every path to
// it: it stops at the writer's limit, counting the structs it enters as words
// so that structs which write nothing end too. A read stops once the heap is
// past its limit, giving back what it built.
TEST(IarrayTest, WalksOfSharedStructsStopAtTheirLimits) {
  AinBuilder b(14);
  constexpr int kLength = 14;
  const int32_t first = declare_shared_structs(b, kLength);
  // E0 .. E13 after the chain's structs and Ring: each holds the next in two
  // members, the last holds nothing.
  const int32_t e = first + kLength + 1;
  // Each member names the index of a struct declared on the next turn, which holds only while the
  // E structs are declared in one unbroken run starting at e.
  for (int i = 0; i < kLength; ++i) {
    auto st = b.structure("E" + std::to_string(i));
    if (i + 1 < kLength)
      st.member("a", type(AinDataType::Struct, e + i + 1)).member("b", type(AinDataType::Struct, e + i + 1));
  }
  b.function("main").emit("RETURN");
  script::Ain ain = *b.finish();
  vm::Heap heap{&ain};
  vm::heap::install_global_page(heap, 0);
  const int32_t chain = make_chain(heap, first, kLength);
  int32_t empty = -1;
  // Built from the last struct to the first, since each one stores the slot of the next. That slot
  // goes into two members, and ref accounts for the second holder. After the loop, empty is the
  // slot of E0.
  for (int i = kLength - 1; i >= 0; --i) {
    const int32_t s = vm::heap::new_struct(heap, e + i).value();
    if (i + 1 < kLength) {
      ASSERT_TRUE(vm::heap::write_var(heap, s, 0, empty).has_value());
      ASSERT_TRUE(vm::heap::write_var(heap, s, 1, empty).has_value());
      ASSERT_TRUE(vm::heap::ref(heap, empty).has_value());
    }
    empty = s;
  }
  // The chain alone would need 2^13 = 8192 words. The E structs write none, but a walk enters them
  // 1 + 2 + 4 + ... + 8192 = 16383 times, so counting entries brings them to the limit of 1000 as
  // well.
  for (const auto& [what, slot, types] :
       {std::tuple{"a chain with types", chain, true}, std::tuple{"a chain", chain, false},
        std::tuple{"structs that write nothing", empty, false}}) {
    ia::IntArrayWriter w;
    w.max_words = 1000;
    EXPECT_EQ(error_text(ia::write_struct(w, ain, heap, *heap.live_page(slot), types)),
              "VM error: iarray: values too large: the buffer would pass its limit of 1000 words")
        << what;
    EXPECT_LE(w.words.size(), 1000u) << what;
  }
  // Within the limit the chain is written whole: one word for each of its
  // 2^13 ends (the last struct's v), behind its two type words.
  ia::IntArrayWriter all;
  ASSERT_TRUE(ia::write_struct(all, ain, heap, *heap.live_page(chain), true).has_value());
  // Type words are written for the outermost struct's members only; the nested structs go without.
  // That makes 2 + 8192 = 8194 words.
  EXPECT_EQ(all.words.size(), 2u + (1u << (kLength - 1)));

  std::vector<int32_t> words{13, 13, 1, 2, 3, 4};
  ia::IntArrayReader r{words};
  // Taken before the refused read, so the last check shows that all slots it had filled were
  // released again.
  const std::size_t slots = live_slots_of(heap);
  // Adds the whole limit to the byte count of a heap that already holds pages, which puts it past
  // the limit without allocating that much memory.
  heap.count(vm::Heap::kMaxBytes);
  EXPECT_TRUE(
      error_text(ia::read_struct(r, ain, heap, first + kLength - 2, true)).starts_with("VM error: heap too large"));
  heap.recount();
  EXPECT_EQ(live_slots_of(heap), slots);
}

// Characters split by each encoding, a record with a void member, the tag
// rules and the shapes of arrays read back.
TEST(IarrayTest, EncodingsTagsAndArrayShapes) {
  AinBuilder b(14);
  b.structure("P").member("n", AinDataType::Int).member("v", AinDataType::Void);
  b.function("main").emit("RETURN");
  script::Ain ain = *b.finish();
  vm::Heap h(&ain);
  vm::heap::install_global_page(h, 0);
  {
    auto w = ia::new_with_tag(std::nullopt);
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter a is one.
    ia::write_string(w,
                     core::VexlonString::from_raw("\x82\xa0"
                                                  "a"),
                     core::TextEncoding::ShiftJis);
    // A two-byte character becomes one word with its first byte in the low half: 0x82 + 0xA0 * 256
    // = 130 + 40960 = 41090.
    EXPECT_EQ(w.words, (std::vector<int32_t>{41090, 97, 0}));
    auto u = ia::new_with_tag(std::nullopt);
    ia::write_string(u, core::VexlonString::from_raw("\xc3"), core::TextEncoding::Utf8);
    // A lead byte with nothing behind it is written alone and as a signed value: 0xC3 is 195, and
    // 195 - 256 = -61. The unpaired 0x81 in the GBK case gives -127 in the same way.
    EXPECT_EQ(u.words, (std::vector<int32_t>{-61, 0}));
    auto g = ia::new_with_tag(std::nullopt);
    ia::write_string(g, core::VexlonString::from_raw("\x82\xa0\x81"), core::TextEncoding::Gbk);
    EXPECT_EQ(g.words, (std::vector<int32_t>{41090, -127, 0}));
    auto c = ia::new_with_tag(std::nullopt);
    ia::write_string(c, core::VexlonString::from_raw("\x82\xa0"), core::TextEncoding::Cp1251);
    // This encoding has single-byte characters only, so the bytes that paired up above become two
    // signed words.
    EXPECT_EQ(c.words, (std::vector<int32_t>{-126, -96, 0}));
    ia::IntArrayReader r{w.words};
    EXPECT_EQ(ia::read_string(r, core::TextEncoding::ShiftJis).view(),
              "\x82\xa0"
              "a");
    EXPECT_FALSE(r.failed);
    std::vector<int32_t> cut{97};
    ia::IntArrayReader rc{cut};
    // The closing 0 is missing. The text read so far is still returned, and failed marks the
    // record as incomplete.
    EXPECT_EQ(ia::read_string(rc, core::TextEncoding::ShiftJis).view(), "a");
    EXPECT_TRUE(rc.failed);
  }
  // A void member writes, and the record does not read back.
  {
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 2));
    p->values = {5, 9};
    auto w = ia::new_with_tag(std::nullopt);
    ASSERT_TRUE(ia::write_struct(w, ain, h, *p, true).has_value());
    // The void member is written as type word 0 and its raw value 9. Reading stops at that 0,
    // because no value can be read for it.
    EXPECT_EQ(w.words, (std::vector<int32_t>{10, 5, 0, 9}));
    ia::IntArrayReader r{w.words};
    EXPECT_EQ(error_text(ia::read_struct(r, ain, h, 0, true)),
              "VM error: unsupported data type for iarray deserialization: 0");
    // From here the same page is damaged step by step without mending the earlier damage, so the
    // messages also show the order of the checks: page type first, then struct index, then member
    // count.
    p->values.pop_back();
    EXPECT_EQ(error_text(ia::write_struct(w, ain, h, *p, false)),
              "VM error: iarray_write_struct: member count mismatch");
    p->index = 7;
    EXPECT_EQ(error_text(ia::write_struct(w, ain, h, *p, false)),
              "VM error: iarray_write_struct: invalid struct index");
    p->page_type = vm::PageType::ArrayPage;
    EXPECT_EQ(error_text(ia::write_struct(w, ain, h, *p, false)), "VM error: iarray_write_struct: not a STRUCT_PAGE");
    p->page_type = vm::PageType::StructPage;
    EXPECT_EQ(error_text(ia::write_array(w, ain, h, p.get())), "VM error: iarray_write_array: not an ARRAY_PAGE");
    std::vector<int32_t> none{};
    ia::IntArrayReader r2{none};
    EXPECT_EQ(error_text(ia::read_struct(r2, ain, h, 5, false)), "VM error: iarray_read_struct: invalid struct index");
  }
  // Tags.
  {
    std::vector<int32_t> no_zero{83, 67, 78};
    auto [r, m] = ia::match_tag(no_zero, "SCN");
    // All three characters match but the words end before the closing 0, so the tag counts as
    // matched while failed is set. A caller has to look at both.
    EXPECT_TRUE(m);
    EXPECT_TRUE(r.failed);
    std::vector<int32_t> nonzero{83, 67, 78, 5};
    auto [r2, m2] = ia::match_tag(nonzero, "SCN");
    // A fourth word other than 0 means the stored tag goes on, so this is no match.
    EXPECT_FALSE(m2);
    EXPECT_TRUE(r2.failed);
    // With no tag asked for, anything matches and no word is consumed.
    auto [r3, m3] = ia::match_tag(nonzero, std::nullopt);
    EXPECT_TRUE(m3);
    EXPECT_EQ(r3.pos, 0u);
    // Bytes above 127 are sign-extended, so 0xFF becomes -1.
    auto t = ia::new_with_tag(std::string_view("A\xffZ", 3));
    EXPECT_EQ(t.words, (std::vector<int32_t>{65, -1, 90, 0}));
    // The tag ends at its first zero byte even though the view is four long, so C is dropped.
    auto t2 = ia::new_with_tag(std::string_view("AB\0C", 4));
    EXPECT_EQ(t2.words, (std::vector<int32_t>{65, 66, 0}));
  }
  // Array pages.
  {
    auto w = ia::new_with_tag(std::nullopt);
    w.words = {1, 2};
    auto p = ia::to_array_page(w);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 14);
    EXPECT_EQ(p->array_rank, 1);
    EXPECT_EQ(p->array_struct_type, 0);
    EXPECT_EQ(p->values, (std::vector<int32_t>{1, 2}));
    std::vector<int32_t> neg{-3};
    ia::IntArrayReader rn{neg};
    // A negative count reads as an empty array, not as an error.
    auto a = ia::read_array(rn, ain, h, type(AinDataType::ArrayInt, -1, 1));
    ASSERT_TRUE(a.has_value() && *a);
    EXPECT_TRUE((*a)->values.empty());
    std::vector<int32_t> gen{2, 7, 8};
    ia::IntArrayReader rg{gen};
    // The generic array type makes a page with index 79 and records its element type, 10 for int.
    // The ArrayFloat page below carries its type in the index, 15, and leaves the element type at
    // -1.
    auto g = ia::read_array(rg, ain, h, type(AinDataType::Array, -1, 1));
    ASSERT_TRUE(g.has_value() && *g) << error_text(g);
    EXPECT_EQ((*g)->index, 79);
    EXPECT_EQ((*g)->v11_elem_type, 10);
    EXPECT_EQ((*g)->values, (std::vector<int32_t>{7, 8}));
    std::vector<int32_t> f{1, 3};
    ia::IntArrayReader rf{f};
    auto fa = ia::read_array(rf, ain, h, type(AinDataType::ArrayFloat, -1, 1));
    ASSERT_TRUE(fa.has_value() && *fa);
    EXPECT_EQ((*fa)->v11_elem_type, -1);
    EXPECT_EQ((*fa)->array_rank, 1);
    EXPECT_EQ((*fa)->index, 15);
    ia::IntArrayReader rv{f};
    // 63 is the type that write_value refuses too, so neither direction handles it.
    EXPECT_EQ(error_text(ia::read_value(rv, ain, h, type(AinDataType::Delegate))),
              "VM error: unsupported data type for iarray deserialization: 63");
  }
}

}  // namespace

}  // namespace iarray_test
