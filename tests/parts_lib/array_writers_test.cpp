// The library functions that write into a script array: each fills an array
// of the kind it writes (or a slot without a page) and refuses a slot that
// holds a page of another kind, which keeps its words.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "screen_fixture.h"
#include "vm/array.h"

namespace parts_lib_test {
namespace array_writers_test {

using script::AinDataType;
using script::ain::code_of;
using vm::cell::Array;

// A page a writer meets: a page of variables, or an array of `element`
// with `rank` dimensions.
struct Foreign {
  const char* what;
  vm::PageType type;
  AinDataType element = AinDataType::Void;
  int32_t rank = 1;
};

vm::Page array_page(AinDataType element, std::vector<int32_t> values, int32_t rank = 1) {
  vm::Page p = vm::page::make_array(script::ain::array_for_element(code_of(element)), -1, rank, 0, code_of(element));
  p.values = std::move(values);
  return p;
}

// The foreign page in a new slot, holding `n` words (a string array live
// strings, arrays of structs or rows empty references); the page as it was,
// to compare with.
std::pair<int32_t, vm::Page> place(vm::Heap& heap, const Foreign& f, std::size_t n = 2) {
  std::vector<int32_t> words(n, 4);
  vm::Page p;
  if (f.type == vm::PageType::ArrayPage) {
    if (f.element == AinDataType::String)
      for (int32_t& w : words) w = vm::heap::alloc_string(heap, core::VexlonString::from_raw("kept"));
    if (f.element == AinDataType::Struct || f.rank > 1) std::fill(words.begin(), words.end(), -1);
    p = array_page(f.element, std::move(words), f.rank);
  } else {
    p = vm::page::make(f.type, 0, n);
    p.values = std::move(words);
  }
  vm::Page before = vm::page::clone(p);
  return {vm::heap::alloc_page(heap, std::make_unique<vm::Page>(std::move(p))), std::move(before)};
}

// The generic array of later script images, built for int elements.
vm::Page generic_ints(std::vector<int32_t> values) {
  vm::Page p = vm::page::make_array(code_of(AinDataType::Array), -1, 1, 0, code_of(AinDataType::Int));
  p.values = std::move(values);
  return p;
}

const Foreign kGlobals{"globals", vm::PageType::GlobalPage};
const Foreign kStruct{"a struct", vm::PageType::StructPage};
const Foreign kLocals{"a frame's locals", vm::PageType::LocalPage};
const Foreign kStrings{"a string array", vm::PageType::ArrayPage, AinDataType::String};
const Foreign kFloats{"a float array", vm::PageType::ArrayPage, AinDataType::Float};
const Foreign kInts{"an int array", vm::PageType::ArrayPage, AinDataType::Int};
const Foreign kStructs{"a struct array", vm::PageType::ArrayPage, AinDataType::Struct};
const Foreign kRows{"an int array of two dimensions", vm::PageType::ArrayPage, AinDataType::Int, 2};

struct Writer {
  const char* name;
  // The call's arguments with the array in slot `s`.
  std::function<std::vector<vm::HllValue>(int32_t s)> args;
  // What the writer needs first so that it has something to write.
  std::function<void(ScreenPartsFixture&)> prepare = [](ScreenPartsFixture&) {};
};

std::vector<Writer> int_writers() {
  const auto released_part = [](ScreenPartsFixture& f) {
    f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 5); });
  };
  return {
      {"Save", [](int32_t s) { return std::vector<vm::HllValue>{Array{s}}; }},
      {"SaveWithoutHideParts", [](int32_t s) { return std::vector<vm::HllValue>{Array{s}}; }},
      {"SaveBackScene", [](int32_t s) { return std::vector<vm::HllValue>{Array{s}}; }},
      {"ReleaseAllWithoutSystem", [](int32_t s) { return std::vector<vm::HllValue>{Array{s}}; }, released_part},
      // A record never kept writes every array empty.
      {"GetPartsConstructionProcess",
       [](int32_t s) { return std::vector<vm::HllValue>{I(1), I(-1), Array{s}, Array{-1}, Array{-1}, I(1)}; }},
  };
}

void expect_refused(ScreenPartsFixture& f, const Writer& w, const char* what, int32_t s, const vm::Page& before) {
  w.prepare(f);
  EXPECT_EQ(f.show(w.name, w.args(s)), fmt::format("invalid page index: {}", s)) << w.name << " into " << what;
  const vm::Page* after = f.machine->heap.live_page(s);
  ASSERT_NE(after, nullptr) << w.name << " into " << what;
  EXPECT_EQ(after->page_type, before.page_type) << w.name << " into " << what;
  EXPECT_EQ(after->index, before.index) << w.name << " into " << what;
  EXPECT_EQ(after->values, before.values) << w.name << " into " << what;
}

TEST(PartsArrayWriters, IntWritersRefuseAPageOfAnotherKind) {
  ScreenPartsFixture f;
  for (const Writer& w : int_writers()) {
    for (const Foreign& foreign : {kGlobals, kStruct, kLocals, kStrings, kFloats, kStructs, kRows}) {
      const auto [s, before] = place(f.machine->heap, foreign);
      expect_refused(f, w, foreign.what, s, before);
    }
  }
}

TEST(PartsArrayWriters, IntWritersFillIntArraysOfEitherForm) {
  ScreenPartsFixture f;
  for (const Writer& w : int_writers()) {
    // The older form of an int array, the generic one of later images and no page.
    const int32_t old_form = f.int_array({7});
    const int32_t generic = vm::heap::alloc_page(f.machine->heap, std::make_unique<vm::Page>(generic_ints({7})));
    const int32_t none = f.null_array();
    for (int32_t s : {old_form, generic, none}) {
      w.prepare(f);
      EXPECT_EQ(f.show(w.name, w.args(s)).rfind("invalid page index", 0), std::string::npos) << w.name << " " << s;
      const vm::Page* page = f.machine->heap.live_page(s);
      ASSERT_NE(page, nullptr) << w.name << " " << s;
      EXPECT_EQ(vm::array_element_type(*page), code_of(AinDataType::Int)) << w.name << " " << s;
    }
  }
  // The part list goes after the numbers the array held.
  const int32_t generic = vm::heap::alloc_page(f.machine->heap, std::make_unique<vm::Page>(generic_ints({7})));
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 5); });
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {Array{generic}}), "Void");
  EXPECT_EQ(f.words(generic), (std::vector<int32_t>{7, 5}));
}

TEST(PartsArrayWriters, FloatAndStringWritersRefuseAPageOfAnotherKind) {
  ScreenPartsFixture f;
  const Writer floats{"GetPartsConstructionProcess", [](int32_t s) {
                        return std::vector<vm::HllValue>{I(1), I(-1), Array{-1}, Array{s}, Array{-1}, I(1)};
                      }};
  const Writer strings{"GetPartsConstructionProcess", [](int32_t s) {
                         return std::vector<vm::HllValue>{I(1), I(-1), Array{-1}, Array{-1}, Array{s}, I(1)};
                       }};
  const std::pair<const Writer*, std::vector<Foreign>> cases[] = {
      {&floats, {kInts, kStruct, kGlobals}},
      {&strings, {kInts, kFloats, kStruct, kGlobals}},
  };
  for (const auto& [writer, pages] : cases) {
    for (const Foreign& foreign : pages) {
      const auto [s, before] = place(f.machine->heap, foreign);
      expect_refused(f, *writer, foreign.what, s, before);
    }
  }
  // A slot without a page takes a new array of the writer's kind.
  const std::pair<const Writer*, AinDataType> fresh[] = {{&floats, AinDataType::Float}, {&strings, AinDataType::String}};
  for (const auto& [writer, element] : fresh) {
    const int32_t none = f.null_array();
    EXPECT_EQ(f.show(writer->name, writer->args(none)), "Void") << code_of(element);
    const vm::Page* page = f.machine->heap.live_page(none);
    ASSERT_NE(page, nullptr) << code_of(element);
    EXPECT_EQ(vm::array_element_type(*page), code_of(element));
  }
}

TEST(PartsArrayWriters, PartsFuncWritesBackOnlyIntoArraysOfItsKind) {
  ScreenPartsFixture f;
  // Operation 1 answers the active controller in entry 0 of a one-entry
  // int list; the lists go back only into arrays of their own kind.
  for (const Foreign& foreign : {kFloats, kStruct, kStrings}) {
    const auto [s, before] = place(f.machine->heap, foreign, 1);
    EXPECT_EQ(f.show("PartsFunc", {I(1), Array{s}, Array{-1}, Array{-1}}), "Int(1)") << foreign.what;
    EXPECT_EQ(f.words(s), before.values) << foreign.what;
  }
  const int32_t ints = f.int_array({9});
  EXPECT_EQ(f.show("PartsFunc", {I(1), Array{ints}, Array{-1}, Array{-1}}), "Int(1)");
  EXPECT_EQ(f.words(ints), (std::vector<int32_t>{0}));
}

}  // namespace array_writers_test
}  // namespace parts_lib_test
