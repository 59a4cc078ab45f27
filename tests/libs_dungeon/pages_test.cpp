// SCT and ARY pages: struct trees written and read back into new slots, the
// exact bytes of a small page, the malformed-page table with its texts, the
// writer's refusals, the nesting bound both ways, and member access by name.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "libs/dungeon/pages.h"
#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "vm/page.h"

namespace pages_test {

using script::AinDataType;
using testing_support::type;
using Bytes = std::vector<uint8_t>;

// Builds struct, array and string pages in a virtual machine's heap, runs them through the page
// writer and reader, and compares the bytes, values or error texts that come out. Each test starts
// from a fresh machine(). structure(), array() and text() return heap slot numbers that become
// values in other pages, so a tree is built from its innermost parts outwards. PageBytes and its
// helpers spell pages by hand, so reader and writer are not checked only against each other. These
// constants serve as struct numbers and must keep the order in which machine() declares the
// structs.
enum : int32_t { kLeaf, kTree, kBad, kSelf, kPair, kFan };

// leaf { int x; string name; }
// tree { int i; bool b; float f; string s; leaf child; array<leaf> list; }
// bad { array<int> ints; }   self { self next; }   pair { int a, b; }
// fan { array<fan> kids; }
std::unique_ptr<vm::Vm> machine() {
  // The builder's result is unwrapped without a check, so a machine that cannot be built is not
  // reported as an ordinary test failure.
  return std::move(*testing_support::make_empty_vm(14, {}, [](testing_support::AinBuilder& b) {
    // A struct's number is its place in this sequence. A new struct goes at the end here and in
    // the enum; one put in the middle would shift the numbers that the member types below refer
    // to.
    b.structure("leaf").member("x", AinDataType::Int).member("name", AinDataType::String);
    b.structure("tree")
        .member("i", AinDataType::Int)
        .member("b", AinDataType::Bool)
        .member("f", AinDataType::Float)
        .member("s", AinDataType::String)
        .member("child", type(AinDataType::Struct, kLeaf))
        .member("list", type(AinDataType::ArrayStruct, kLeaf, 1));
    b.structure("bad").member("ints", type(AinDataType::ArrayInt, -1, 1));
    b.structure("self").member("next", type(AinDataType::Struct, kSelf));
    b.structure("pair").member("a", AinDataType::Int).member("b", AinDataType::Int);
    b.structure("fan").member("kids", type(AinDataType::ArrayStruct, kFan, 1));
  }));
}

// Returns the slot number of the new string, which is what a string member or a string array
// element holds as its value.
int32_t text(vm::Vm& m, const char* s) { return vm::heap::alloc_string(m.heap, core::VexlonString::from_raw(s)); }

// The values are stored as given, with no check against the declared members. Tests use this to
// make pages that do not fit their struct, such as a leaf whose name is no live string. Slot
// numbers among the values are not given an extra reference here.
int32_t structure(vm::Vm& m, int32_t st, std::vector<int32_t> values) {
  auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, st, values.size()));
  p->values = std::move(values);
  return vm::heap::alloc_page(m.heap, std::move(p));
}

// As with structure(), the values go in unchecked. The struct number st matters for arrays of
// structs; callers pass -1 for the other element types.
int32_t array(vm::Vm& m, int32_t array_type, int32_t st, std::vector<int32_t> values) {
  auto p = std::make_unique<vm::Page>(vm::page::make_array(array_type, st, 1, values.size(), -1));
  p->values = std::move(values);
  return vm::heap::alloc_page(m.heap, std::move(p));
}

// The same code stands in front of a struct list in the hand-made pages below, where it is written
// as a plain 17.
constexpr int32_t kArrayStruct = 17;

// Each call appends to b and returns the object itself, so a page reads as one chain in file
// order. No size is worked out here: a caller gives the size word by hand or wraps the finished
// bytes with sized().
struct PageBytes {
  Bytes b;
  PageBytes& u32(uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 32 becomes 20 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Text ends with one zero byte, so an empty string still takes one byte in the page.
  PageBytes& str(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  // Adds no terminator. The four-byte magics are passed as {"SCT\0", 4} because a view made from
  // the bare literal would stop before its zero.
  PageBytes& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

// A leaf page: x = 5, name = "ab", with its size word.
PageBytes leaf_page(uint32_t size = 32) {
  // The default 32 is the sum of magic 4, reserved word 4, "leaf" with its zero 5, slot count 4,
  // then 4 + 4 for the int and 4 + 3 for the string. The size word does not count itself. Another
  // size can be passed to make the page disagree with its header.
  return PageBytes{}.u32(size).raw({"SCT\0", 4}).u32(0).str("leaf").u32(2).u32(10).u32(5).u32(12).str("ab");
}

// A tree page around the given child and list bytes (the list with its size word).
PageBytes tree_page(const Bytes& child, const Bytes& list) {
  // Every slot is a type code followed by its value, in declared order: 10 int, 47 bool, 11 float,
  // 12 string, 13 struct, 17 struct list. The child and list bytes must bring their own size
  // words, since they are copied in untouched.
  PageBytes body;
  body.raw({"SCT\0", 4}).u32(0).str("tree").u32(6).u32(10).u32(1).u32(47).u32(0).u32(11).u32(0).u32(12).str("");
  // The call to u32() is sequenced before the insert arguments are evaluated (a C++17 rule), so
  // end() is taken after the type code was appended and is not a stale iterator. The other chained
  // inserts here rely on the same rule.
  body.u32(13).b.insert(body.b.end(), child.begin(), child.end());
  body.u32(17).b.insert(body.b.end(), list.begin(), list.end());
  PageBytes page;
  // The size can only be written once the body is complete, hence the second buffer.
  page.u32(static_cast<uint32_t>(body.b.size())).b.insert(page.b.end(), body.b.begin(), body.b.end());
  return page;
}

// Puts the byte count, without the count word itself, in front of a page. An array nested in a
// struct has this word, while an array read on its own by read_array() starts directly with its
// magic.
PageBytes sized(PageBytes inner) {
  PageBytes out;
  out.u32(static_cast<uint32_t>(inner.b.size())).b.insert(out.b.end(), inner.b.begin(), inner.b.end());
  return out;
}

// Gives "ok" or the error's text, so one comparison covers success and failure. A page that was
// read is dropped on return; tests that look at its values call the reader themselves.
std::string read_error(vm::Vm& m, const Bytes& bytes, bool array = false) {
  core::Buffer r(bytes.data(), bytes.size());
  auto page = array ? libs::dungeon::read_array(r, m) : libs::dungeon::read_struct(r, m);
  return page ? "ok" : page.error().message_text();
}

TEST(DungeonPages, SmallStructBytesExactly) {
  auto m = machine();
  const int32_t leaf = structure(*m, kLeaf, {5, text(*m, "ab")});
  core::BufferWriter w;
  ASSERT_TRUE(libs::dungeon::write_struct(w, *m, leaf));
  EXPECT_EQ(w.bytes(), leaf_page().b);
}

TEST(DungeonPages, StructTreeRoundTripsIntoNewSlots) {
  auto m = machine();
  // A quiet NaN with extra payload bits. NaN never compares equal to itself, and converting it
  // could change the payload, so the test carries and compares the raw bits.
  const uint32_t nan_bits = 0x7fc00123u;
  const int32_t child = structure(*m, kLeaf, {7, text(*m, "kid")});
  // An empty name, so the list also covers a string that is only its zero byte.
  const int32_t e0 = structure(*m, kLeaf, {1, text(*m, "")});
  const int32_t e1 = structure(*m, kLeaf, {2, text(*m, "two")});
  const int32_t list = array(*m, kArrayStruct, kLeaf, {e0, e1});
  const int32_t tree = structure(*m, kTree, {-3, 1, static_cast<int32_t>(nan_bits), text(*m, "top"), child, list});
  core::BufferWriter w;
  ASSERT_TRUE(libs::dungeon::write_struct(w, *m, tree));
  core::Buffer r(w.bytes().data(), w.bytes().size());
  auto page = libs::dungeon::read_struct(r, *m);
  ASSERT_TRUE(page) << page.error().message_text();
  // The reader must use up exactly the page, its size word included, or data following it would be
  // read from the wrong place.
  EXPECT_TRUE(r.at_end());
  const vm::Page& t = **page;
  EXPECT_EQ(t.page_type, vm::PageType::StructPage);
  EXPECT_EQ(t.index, kTree);
  EXPECT_EQ(t.values[0], -3);
  EXPECT_EQ(t.values[1], 1);
  EXPECT_EQ(static_cast<uint32_t>(t.values[2]), nan_bits);  // bit for bit
  EXPECT_EQ(testing_support::string_at(*m, t.values[3]), "top");
  // The originals are still alive, so an equal number would mean that the copy shares a page with
  // its source.
  ASSERT_NE(t.values[4], child);  // a new slot
  const vm::Page* c = m->heap.live_page(t.values[4]);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->values[0], 7);
  EXPECT_EQ(testing_support::string_at(*m, c->values[1]), "kid");
  ASSERT_NE(t.values[5], list);
  const vm::Page* l = m->heap.live_page(t.values[5]);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->page_type, vm::PageType::ArrayPage);
  EXPECT_EQ(l->index, kArrayStruct);
  EXPECT_EQ(l->array_struct_type, kLeaf);
  // Checked with ASSERT because the next line indexes element 1.
  ASSERT_EQ(l->values.size(), 2u);
  EXPECT_EQ(testing_support::string_at(*m, m->heap.live_page(l->values[1])->values[1]), "two");
  // Writing the copy gives the same bytes.
  const int32_t again = vm::heap::alloc_page(*&m->heap, std::move(*page));
  core::BufferWriter w2;
  ASSERT_TRUE(libs::dungeon::write_struct(w2, *m, again));
  // The copy's slots have other numbers, so equal bytes also show that no slot number gets into
  // the page.
  EXPECT_EQ(w2.bytes(), w.bytes());
}

TEST(DungeonPages, NullStructArrayIsAnEmptyArrayOfItsStruct) {
  auto m = machine();
  // The last member is a live slot with a null page, which cannot say what its elements are. The
  // struct kLeaf expected below can therefore only come from the member's declaration.
  const int32_t tree = structure(
      *m, kTree,
      {0, 0, 0, text(*m, ""), structure(*m, kLeaf, {0, text(*m, "")}), vm::heap::alloc_page(m->heap, nullptr)});
  core::BufferWriter w;
  ASSERT_TRUE(libs::dungeon::write_struct(w, *m, tree));
  core::Buffer r(w.bytes().data(), w.bytes().size());
  auto page = libs::dungeon::read_struct(r, *m);
  ASSERT_TRUE(page);
  const vm::Page* l = m->heap.live_page((*page)->values[5]);
  ASSERT_TRUE(l);  // a page, not the null page
  EXPECT_EQ(l->array_struct_type, kLeaf);
  EXPECT_TRUE(l->values.empty());
}

TEST(DungeonPages, WriterRefusals) {
  auto m = machine();
  // Used for both the child and the list of the tree below. A null list is accepted, as the test
  // above shows, so the error expected there is about the child.
  const int32_t null_slot = vm::heap::alloc_page(m->heap, nullptr);
  const int32_t number = 12345;
  struct Case {
    const char* what;
    int32_t slot;
    std::string expected;
  };
  // Several pages here deliberately break their declaration. The reported number tells which slot
  // was at fault: the member's slot for a null child or a missing string, the slot passed in for
  // the last case.
  const Case cases[] = {
      {"int array member", structure(*m, kBad, {array(*m, 14, -1, {1})}),
       "VM error: unsupported type ArrayInt for slot 0 in struct bad"},
      {"null struct member", structure(*m, kTree, {0, 0, 0, text(*m, ""), null_slot, null_slot}),
       "invalid page index: " + std::to_string(null_slot)},
      {"string member without a string", structure(*m, kLeaf, {0, number}), "invalid string index: 12345"},
      {"not a struct", array(*m, 14, -1, {}), "VM error: Lumewind2: expected STRUCT_PAGE in write_struct"},
      {"string slot", text(*m, "x"), "invalid page index: "},
  };
  for (const Case& c : cases) {
    core::BufferWriter w;
    auto r = libs::dungeon::write_struct(w, *m, c.slot);
    ASSERT_FALSE(r) << c.what;
    // The string slot's number is not known when its row is written, so that text ends in a space
    // and the number is added here. If the string sat in slot 7, the wanted text would be "invalid
    // page index: 7".
    const std::string want = c.expected.back() == ' ' ? c.expected + std::to_string(c.slot) : c.expected;
    EXPECT_EQ(r.error().message_text(), want) << c.what;
  }
  // A float array is refused only when it has elements.
  core::BufferWriter w;
  // The page is a float array (15) while the caller asks for ints (14). The error names
  // ArrayFloat, so the elements are judged by the page's own type.
  auto floats = libs::dungeon::write_array(w, *m, array(*m, 15, -1, {1}), 14, -1, false);
  ASSERT_FALSE(floats);
  EXPECT_EQ(floats.error().message_text(), "VM error: unsupported array type ArrayFloat in write_array");
  core::BufferWriter empty;
  EXPECT_TRUE(libs::dungeon::write_array(empty, *m, array(*m, 15, -1, {}), 14, -1, false));
  // With no elements, the header carries the type passed by the caller, 14, and not the 15 of the
  // page.
  EXPECT_EQ(empty.bytes(), PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(14).str("").u32(0).b);
}

TEST(DungeonPages, MalformedPagesAndTheirTexts) {
  auto m = machine();
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
    bool array = false;
  };
  // The size word says 33 and there are 33 bytes, so the size check passes; the struct itself ends
  // after 32, which leaves the 9 unread.
  PageBytes trailing = leaf_page(33);
  trailing.b.push_back(9);
  // Offsets inside a struct count from behind its size word: in "value cut short" 4 + 4 + 5 + 4 +
  // 4 gives 21, with 2 of the 23 bytes left. In "size beyond the bytes" the offset counts from the
  // very start, so 4 is the place just after the size word. The long name has 1000 characters, of
  // which 256 are quoted and 744 counted.
  const Case cases[] = {
      {"size beyond the bytes", PageBytes{}.u32(100).raw({"SCT\0", 4}).b,
       "VM error: Unexpected EOF at offset 4 (needed 100 bytes, remaining 4)"},
      {"extra bytes inside the size", trailing.b, "VM error: trailing data after struct"},
      {"reserved word 1", PageBytes{}.u32(8).raw({"SCT\0", 4}).u32(1).b, "VM error: invalid SCT header"},
      {"wrong magic", PageBytes{}.u32(8).raw({"SCX\0", 4}).u32(0).b, "VM error: invalid SCT header"},
      {"unknown struct", PageBytes{}.u32(13).raw({"SCT\0", 4}).u32(0).str("nope").b, "VM error: unknown struct nope"},
      {"one slot too few", PageBytes{}.u32(17).raw({"SCT\0", 4}).u32(0).str("leaf").u32(1).b,
       "VM error: expected 2 slots for struct, got 1"},
      {"unknown type code", PageBytes{}.u32(21).raw({"SCT\0", 4}).u32(0).str("leaf").u32(2).u32(9).b,
       "VM error: unknown AIN data type 9"},
      {"void slot", PageBytes{}.u32(21).raw({"SCT\0", 4}).u32(0).str("leaf").u32(2).u32(0).b,
       "VM error: unsupported type Void for slot 0 in SCT"},
      {"string where an int is declared",
       PageBytes{}.u32(23).raw({"SCT\0", 4}).u32(0).str("leaf").u32(2).u32(12).str("x").b,
       "VM error: slot 0 of struct leaf is declared Int, got String"},
      {"value cut short", PageBytes{}.u32(23).raw({"SCT\0", 4}).u32(0).str("leaf").u32(2).u32(10).raw("ab").b,
       "VM error: Unexpected EOF at offset 21 (needed 4 bytes, remaining 2)"},
      {"ary reserved word", PageBytes{}.raw({"ARY\0", 4}).u32(1).b, "VM error: invalid ARY header", true},
      {"ary unknown type", PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(9).b, "VM error: invalid ARY type 9", true},
      {"ary float elements", PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(15).str("").u32(1).u32(0).b,
       "VM error: unsupported array type ArrayFloat in ARY", true},
      {"ary unknown struct", PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str("nope").u32(0).b,
       "VM error: unknown struct nope", true},
      {"a long unknown name, quoted by its start",
       PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str(std::string(1000, 'n')).u32(0).b,
       "VM error: unknown struct " + std::string(256, 'n') + "... (744 more bytes)", true},
      {"ary strings cut short", PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(16).str("").u32(3).str("a").raw("b").b,
       "VM error: Unexpected EOF at offset 19 (needed 1 bytes, remaining 0)", true},
  };
  // Nested pages must be of the kind the member declares: the machine reads
  // them by the declared layout.
  const PageBytes pair = PageBytes{}.u32(33).raw({"SCT\0", 4}).u32(0).str("pair").u32(2).u32(10).u32(1).u32(10).u32(2);
  // Also used in the tree that must read correctly below, which shows that the failures come from
  // the mismatched part and not from this list.
  const PageBytes empty_leaves = sized(PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str("leaf").u32(0));
  // Each nested page is well formed by itself; only its kind or struct name disagrees with the
  // tree's declaration.
  const Case nested[] = {
      {"a string array as a struct list",
       tree_page(leaf_page().b, sized(PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(16).str("").u32(1).str("s")).b).b,
       "VM error: expected ARY type ArrayStruct, got ArrayString"},
      {"a child of another struct", tree_page(pair.b, empty_leaves.b).b, "VM error: expected struct leaf, got pair"},
      {"a list of another struct",
       tree_page(leaf_page().b, sized(PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str("pair").u32(0)).b).b,
       "VM error: expected struct leaf, got pair"},
      {"a list element of another struct",
       tree_page(leaf_page().b,
                 [&] {
                   // pair already starts with its size word, as a struct element in a list does,
                   // so its bytes can follow the count directly.
                   PageBytes ary = PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str("leaf").u32(1);
                   ary.b.insert(ary.b.end(), pair.b.begin(), pair.b.end());
                   return sized(ary).b;
                 }())
           .b,
       "VM error: expected struct leaf, got pair"},
  };
  for (const Case& c : nested) {
    // Counted anew for every case, because a nested failure can come after strings and child pages
    // were already put on the heap.
    const std::size_t before = testing_support::live_slots(*m);
    EXPECT_EQ(read_error(*m, c.bytes), c.expected) << c.what;
    EXPECT_EQ(testing_support::live_slots(*m), before) << c.what;
  }
  // The same tree with a leaf and an empty list of leaves reads.
  EXPECT_EQ(read_error(*m, tree_page(leaf_page().b, empty_leaves.b).b), "ok");
  for (const Case& c : cases) {
    const std::size_t before = testing_support::live_slots(*m);
    EXPECT_EQ(read_error(*m, c.bytes, c.array), c.expected) << c.what;
    EXPECT_EQ(testing_support::live_slots(*m), before) << c.what << ": a failed read keeps no slot";
  }
  // Empty arrays: a float array of count 0 and a negative count read as empty pages.
  for (int32_t count : {0, -4}) {
    // A float array is refused by the reader only when its count is above zero. The -4 goes in as
    // 0xfffffffc and is treated like zero, unlike a struct's slot count, which must match the
    // declaration exactly.
    const Bytes b = PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(15).str("").u32(static_cast<uint32_t>(count)).b;
    core::Buffer r(b.data(), b.size());
    auto page = libs::dungeon::read_array(r, *m);
    ASSERT_TRUE(page) << count;
    EXPECT_EQ((*page)->index, 15);
    EXPECT_TRUE((*page)->values.empty());
  }
}

TEST(DungeonPages, FailedNestedReadReleasesWhatItMade) {
  auto m = machine();
  // A tree whose list's second leaf is cut: the strings and the first leaf
  // made on the way are released again.
  const int32_t e0 = structure(*m, kLeaf, {1, text(*m, "one")});
  const int32_t e1 = structure(*m, kLeaf, {2, text(*m, "two")});
  const int32_t tree = structure(
      *m, kTree,
      {1, 0, 0, text(*m, "t"), structure(*m, kLeaf, {0, text(*m, "c")}), array(*m, kArrayStruct, kLeaf, {e0, e1})});
  core::BufferWriter w;
  ASSERT_TRUE(libs::dungeon::write_struct(w, *m, tree));
  // The last slot of the last leaf (its name "two") gets an unknown type code.
  Bytes bad = w.bytes();
  // The final slot is a 4-byte type code plus "two" and its zero, 8 bytes in all, so size - 8 is
  // the low byte of that code. It changes from 12 to 9 while every size word stays right.
  bad[bad.size() - 8] = 9;
  // Taken after the source tree was built, so only slots made by the reader can change the count.
  const std::size_t before = testing_support::live_slots(*m);
  EXPECT_EQ(read_error(*m, bad), "VM error: unknown AIN data type 9");
  EXPECT_EQ(testing_support::live_slots(*m), before);
}

TEST(DungeonPages, NestingIsBoundedBothWays) {
  auto m = machine();
  // A struct that holds itself would be written forever.
  const int32_t self = structure(*m, kSelf, {0});
  // The slot number exists only after the page is allocated, so the placeholder 0 is replaced here
  // to close the loop.
  m->heap.slot(static_cast<std::size_t>(self)).page()->values[0] = self;
  core::BufferWriter w;
  auto written = libs::dungeon::write_struct(w, *m, self);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message_text(), "VM error: pages nested deeper than 64 levels");
  // A file nesting 65 pages: built inside out.
  Bytes inner;
  // Each outer page needs the full length of the one inside it for its size word, so the innermost
  // comes first and each round wraps the last result.
  for (int depth = 0; depth < 65; ++depth) {
    PageBytes body;
    body.raw({"SCT\0", 4}).u32(0).str("self").u32(1).u32(13);
    if (inner.empty()) {
      body.u32(0);  // the innermost page's slot is cut short
    } else {
      body.b.insert(body.b.end(), inner.begin(), inner.end());
    }
    PageBytes page;
    page.u32(static_cast<uint32_t>(body.b.size()));
    page.b.insert(page.b.end(), body.b.begin(), body.b.end());
    inner = page.b;
  }
  // The expected text shows that the depth stops the read, not the zero size word in the innermost
  // page.
  EXPECT_EQ(read_error(*m, inner), "VM error: pages nested deeper than 64 levels");
}

TEST(DungeonPages, SharedPagesStopAtTheSizeBound) {
  auto m = machine();
  // Thirty levels, each holding the next twice: a shallow tree of 2^30
  // pages once written out.
  int32_t below = structure(*m, kFan, {vm::heap::alloc_page(m->heap, nullptr)});
  // Depth stays under the other limit: even with structs and lists both counted, 30 pairs and the
  // bottom struct with its list make 62 levels, below 64. The size bound is therefore the one that
  // is met.
  for (int level = 0; level < 30; ++level) {
    // The new list holds the same slot twice, but allocation gave it one reference, so a second is
    // added before the array is made.
    vm::heap::ref(m->heap, below).value();
    below = structure(*m, kFan, {array(*m, kArrayStruct, kFan, {below, below})});
  }
  core::BufferWriter w;
  auto written = libs::dungeon::write_struct(w, *m, below);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message_text(), "VM error: pages larger than 8388608 bytes");
}

// An array writes its elements without a page of their own each: a text
// that every element of an array shares is written at each of them, and a
// long array of ints at once. The writer refuses before the bytes that pass
// the size bound are written.
TEST(DungeonPages, ArraysStopAtTheSizeBound) {
  auto m = machine();
  // One text of 2^20 characters takes 1048577 bytes with its zero. Seven fit under 8388608, while
  // eight need 8388616, so sixteen elements pass the bound although the heap holds the text once.
  const int32_t mib = vm::heap::alloc_string(m->heap, core::VexlonString::from_slice(Bytes(1 << 20, 'a')));
  std::vector<int32_t> shared(16, mib);
  // Starts at 1 because the allocation already supplied the reference for the first of the 16
  // elements.
  for (int i = 1; i < 16; ++i) vm::heap::ref(m->heap, mib).value();
  struct Case {
    const char* name;
    int32_t slot;
    int32_t type;
  };
  // The ints alone take (2^21 + 1) x 4 = 8388612 bytes, four more than the bound before any header
  // is counted.
  const Case cases[] = {
      {"a shared text", array(*m, 16, -1, shared), 16},
      {"two million and one ints", array(*m, 14, -1, std::vector<int32_t>((1 << 21) + 1, 7)), 14},
  };
  for (const Case& c : cases) {
    core::BufferWriter w;
    auto written = libs::dungeon::write_array(w, *m, c.slot, c.type, -1, true);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().message_text(), "VM error: pages larger than 8388608 bytes") << c.name;
    // Checks the writer's buffer after the refusal: noticing the overrun only once the bytes were
    // added would fail here.
    EXPECT_LE(w.size(), libs::dungeon::kMaxPageBytes) << c.name;
  }
}

TEST(DungeonPages, MembersByName) {
  auto m = machine();
  const int32_t leaf = structure(*m, kLeaf, {5, text(*m, "ab")});
  EXPECT_EQ(libs::dungeon::global_struct_int_field(*m, leaf, "x").value(), 5);
  ASSERT_TRUE(libs::dungeon::set_struct_int_field(*m, leaf, "x", 9));
  EXPECT_EQ(libs::dungeon::global_struct_int_field(*m, leaf, "x").value(), 9);
  // Member names are matched with their case, so "X" does not find "x".
  const auto missing = libs::dungeon::global_struct_int_field(*m, leaf, "X");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message_text(), "VM error: Cannot find slot X in struct leaf");
  const int32_t arr = array(*m, 14, -1, {});
  // Reading and setting refuse a page that is no struct with different texts, so each is checked
  // on its own.
  EXPECT_EQ(libs::dungeon::global_struct_int_field(*m, arr, "x").error().message_text(),
            "VM error: expected STRUCT_PAGE");
  EXPECT_EQ(libs::dungeon::set_struct_int_field(*m, arr, "x", 1).error().message_text(),
            "VM error: Lumewind2: expected STRUCT_PAGE");
  EXPECT_EQ(libs::dungeon::global_struct_int_field(*m, -1, "x").error().message_text(), "invalid page index: -1");
  // Takes a struct number and not a heap slot; the machine declares six structs, so 99 is out of
  // range.
  EXPECT_EQ(libs::dungeon::struct_slot_index(*m, 99, "x").error().message_text(), "VM error: invalid struct index 99");
}

// Header edges of both readers and the forms the array writer falls back to.
TEST(DungeonPages, HeaderEdgesAndArrayWriterForms) {
  auto m = machine();
  // The count is read as signed: 0xffffffff appears as -1 in the text and fails the comparison
  // with the declared 2.
  const PageBytes neg = PageBytes{}.u32(17).raw({"SCT\0", 4}).u32(0).str("leaf").u32(0xffffffffu);
  EXPECT_EQ(read_error(*m, neg.b), "VM error: expected 2 slots for struct, got -1");
  const PageBytes short_reserved = PageBytes{}.u32(6).raw({"SCT\0", 4}).raw("ab");
  EXPECT_EQ(read_error(*m, short_reserved.b), "VM error: Unexpected EOF at offset 4 (needed 4 bytes, remaining 2)");
  // Too few bytes for the magic give the header error, while a cut reserved word after a complete
  // magic gives the end-of-data error.
  EXPECT_EQ(read_error(*m, PageBytes{}.raw("AR").b, true), "VM error: invalid ARY header");
  EXPECT_EQ(read_error(*m, PageBytes{}.raw({"ARY\0", 4}).raw("ab").b, true),
            "VM error: Unexpected EOF at offset 4 (needed 4 bytes, remaining 2)");
  // The struct name of an int array is read past; a list with a byte to spare is refused.
  EXPECT_EQ(read_error(*m, PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(14).str("junk").u32(1).u32(7).b, true), "ok");
  // The extra byte is added before sized() counts, so the size word says 22 where the list needs
  // 21. It fits its surroundings, and only the check at the end of the array can catch it.
  PageBytes list = sized(PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str("leaf").u32(0).raw("z"));
  EXPECT_EQ(read_error(*m, tree_page(leaf_page().b, list.b).b), "VM error: trailing data after array");
  // An absent array is an empty page with the given struct's name.
  core::BufferWriter w;
  ASSERT_TRUE(libs::dungeon::write_array(w, *m, -1, 17, kLeaf, true));
  EXPECT_EQ(w.bytes(), sized(PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(17).str("leaf").u32(0)).b);
  core::BufferWriter w2;
  // The struct number is checked even though there is no array to write, since the header needs
  // the struct's name.
  EXPECT_EQ(libs::dungeon::write_array(w2, *m, -1, 17, 99, false).error().message_text(),
            "VM error: invalid struct_type in write_array");
  core::BufferWriter w3;
  const int32_t leaf = structure(*m, kLeaf, {5, text(*m, "ab")});
  // A live page of another kind is an error, unlike a missing array or a string slot, which are
  // written as an empty array.
  EXPECT_EQ(libs::dungeon::write_array(w3, *m, leaf, 14, -1, false).error().message_text(),
            "VM error: Lumewind2: expected ARRAY_PAGE");
  // A string slot counts as no array; string elements end with their zero byte.
  core::BufferWriter w4;
  const int32_t s = text(*m, "x");
  ASSERT_TRUE(libs::dungeon::write_array(w4, *m, s, 14, -1, false));
  EXPECT_EQ(w4.bytes(), PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(14).str("").u32(0).b);
  core::BufferWriter w5;
  const int32_t strs = array(*m, 16, -1, {text(*m, "hi"), text(*m, "")});
  // The 3 is a valid struct number (kSelf), yet the name in the header stays empty: it is filled
  // in only for arrays of structs.
  ASSERT_TRUE(libs::dungeon::write_array(w5, *m, strs, 16, 3, false));
  EXPECT_EQ(w5.bytes(), PageBytes{}.raw({"ARY\0", 4}).u32(0).u32(16).str("").u32(2).str("hi").str("").b);
}

}  // namespace pages_test
