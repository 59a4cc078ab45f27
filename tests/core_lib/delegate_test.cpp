// Delegate: steps on delegate variables with live and freed objects, with
// the exact results and error texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib_fixture.h"
#include "vm/delegate.h"

namespace core_lib_test {
namespace delegate_test {

// A struct object for methods to name, in a new slot.
int32_t struct_object(LibFixture& f, int32_t struct_type = 0) {
  // The slot number returned is what callbacks and receivers below use to name the object; `index`
  // holds the struct type, which the error texts print after the page kind, as in "StructPage 5".
  auto p = std::make_unique<Page>();
  p->page_type = PageType::StructPage;
  p->index = struct_type;
  return heap::alloc_page(f.heap(), std::move(p));
}

TEST(DelegateLib, StepsOnDelegateVariables) {
  LibFixture f(libs::core_lib::register_delegate_library());
  auto object = [&] { return struct_object(f); };
  const int32_t o1 = object(), o2 = object();
  // A live slot with no page in it stands for a delegate variable that was never assigned. `fresh`
  // is a second one, kept apart from `d` so that its single Add can be checked after the table.
  const int32_t d = f.null_array();
  const int32_t fresh = f.null_array();
  // The helper builds the page with type code 14, hence "ArrayPage 14" in the expected errors.
  const int32_t ints = f.ints({1});
  // A live slot that holds a string has no page to read, so it is refused with the same text as
  // slot 99999.
  const int32_t text = heap::alloc_string(f.heap(), core::VexlonString::from_raw("x"));
  // `none` names a live object, so it is function 0 alone that makes it count as no method.
  const cell::Callback m1{o1, 3}, m2{o2, 4}, none{o2, 0};
  // The receiver is passed as an Array cell here and as a Delegate cell in other rows; the slot's
  // page decides whether it is accepted, not which of the two cells carries it.
  const cell::Array dv{d};
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  // Rows share one machine and depend on their order. Adding m1 twice leaves 1 entry, m2 makes 2,
  // erasing m2 leaves 1, and freeing o1 leaves 0 without an Erase. Set then replaces the contents:
  // m2 gives 1, `none` gives 0.
  const std::vector<Step> steps = {
      {"Numof", {cell::Delegate{-1}}, "Int(0)"},
      {"Empty", {cell::Delegate{-1}}, "Bool(true)"},
      {"Clear", {cell::Delegate{-1}}, "Void"},
      {"Set", {cell::Delegate{-1}, m1}, "invalid page index: -1"},
      {"Exist", {cell::Delegate{-1}, m1}, "invalid page index: -1"},
      {"Numof", {dv}, "Int(0)"},
      {"Exist", {dv, m1}, "Bool(false)"},
      {"Erase", {dv, m1}, "Void"},
      {"Add", {dv, m1}, "Void"},
      {"Add", {dv, m1}, "Void"},
      {"Numof", {dv}, "Int(1)"},
      {"Add", {dv, m2}, "Void"},
      {"Numof", {dv}, "Int(2)"},
      {"IsExist", {dv, m2}, "Bool(true)"},
      {"Erase", {dv, m2}, "Void"},
      {"Exist", {dv, m2}, "Bool(false)"},
      {"Numof", {dv}, "Int(1)"},
      {"(free o1)", {}, ""},
      {"Exist", {dv, m1}, "Bool(false)"},
      {"Empty", {dv}, "Bool(true)"},
      {"Set", {dv, m2}, "Void"},
      {"Numof", {dv}, "Int(1)"},
      {"Set", {dv, none}, "Void"},
      {"Empty", {dv}, "Bool(true)"},
      {"Add", {dv, m2}, "Void"},
      {"Clear", {dv}, "Void"},
      {"Numof", {dv}, "Int(0)"},
      {"Add", {cell::Delegate{fresh}, none}, "Void"},
      {"Numof", {cell::Delegate{fresh}}, "Int(0)"},
      {"Numof", {cell::Array{ints}}, fmt::format("VM error: not a delegate page: {} (ArrayPage 14)", ints)},
      {"Add", {cell::Array{ints}, m2}, fmt::format("VM error: not a delegate page: {} (ArrayPage 14)", ints)},
      {"Numof", {cell::Delegate{text}}, fmt::format("invalid page index: {}", text)},
      {"Numof", {cell::Delegate{99999}}, "invalid page index: 99999"},
      {"Numof", {dv, dv}, "VM error: Invalid delegate receiver"},
      {"Numof", {}, "VM error: Invalid delegate receiver"},
      {"Add", {dv, cell::Int{3}}, "VM error: Expected a delegate and a method"},
      {"Set", {dv, m2, m2}, "VM error: Expected a delegate and a method"},
      {"Numof", {cell::Float{1}}, "VM error: expected heap-slot HLL arg, got Float(1.0)"},
  };
  for (const Step& s : steps) {
    // This row is no library function, and `call` would fail on its name. The conversion to
    // std::string makes the comparison one of text, not of pointers.
    if (std::string(s.fn) == "(free o1)") {
      ASSERT_TRUE(heap::release(*f.machine, o1, f.host).has_value());
      continue;
    }
    EXPECT_EQ(show(f.call(s.fn, s.args)), s.result) << s.fn << " " << debug(s.args);
  }
  // Adding nothing to a delegate never assigned still gives it a page.
  const Page* p = f.heap().live_page(fresh);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->page_type, PageType::DelegatePage);
  EXPECT_EQ(f.refs(o2), 1) << "entries name their objects weakly";
}

// Every name on a page of another kind, on a slot past the heap and with
// the wrong argument count; a method with function 0 added to a delegate that
// holds entries adds nothing.
TEST(DelegateLib, EveryNameChecksItsReceiver) {
  LibFixture f(libs::core_lib::register_delegate_library());
  const int32_t object = struct_object(f, 5);
  const cell::Callback m{object, 2};
  const std::string not_delegate = fmt::format("VM error: not a delegate page: {} (StructPage 5)", object);
  // Slot -1 is left out for these three because they accept it: the table above expects 0, true
  // and Void.
  for (const char* fn : {"Numof", "Empty", "Clear"}) {
    EXPECT_EQ(show(f.call(fn, {cell::Delegate{object}})), not_delegate) << fn;
    EXPECT_EQ(show(f.call(fn, {cell::Delegate{77777}})), "invalid page index: 77777") << fn;
    EXPECT_EQ(show(f.call(fn, {})), "VM error: Invalid delegate receiver") << fn;
  }
  for (const char* fn : {"Set", "Add", "Exist", "IsExist", "Erase"}) {
    EXPECT_EQ(show(f.call(fn, {cell::Delegate{object}, m})), not_delegate) << fn;
    EXPECT_EQ(show(f.call(fn, {cell::Delegate{77777}, m})), "invalid page index: 77777") << fn;
    EXPECT_EQ(show(f.call(fn, {cell::Delegate{-1}, m})), "invalid page index: -1") << fn;
    // The receiver is also of the wrong kind here, yet the argument count is what gets reported,
    // so the count is checked first.
    EXPECT_EQ(show(f.call(fn, {cell::Delegate{object}})), "VM error: Expected a delegate and a method") << fn;
    // An Int cell is refused for its kind, before its value is looked up as a slot.
    EXPECT_EQ(show(f.call(fn, {cell::Int{1}, m})), "VM error: expected heap-slot HLL arg, got Int(1)") << fn;
  }
  const int32_t d = f.null_array();
  EXPECT_EQ(show(f.call("Add", {cell::RefDelegate{d}, m})), "Void");
  EXPECT_EQ(show(f.call("Add", {cell::Delegate{d}, cell::Callback{object, 0}})), "Void");
  EXPECT_EQ(show(f.call("Numof", {cell::Raw{d}})), "Int(1)");
  // Same object but function 3 instead of 2: an entry matches only when both agree. Erasing the
  // unmatched pair is a silent no-op, and the next Exist shows that `m` survived it.
  EXPECT_EQ(show(f.call("Exist", {cell::Delegate{d}, cell::Callback{object, 3}})), "Bool(false)");
  EXPECT_EQ(show(f.call("Erase", {cell::Delegate{d}, cell::Callback{object, 3}})), "Void");
  EXPECT_EQ(show(f.call("Exist", {cell::Delegate{d}, m})), "Bool(true)");
  EXPECT_EQ(show(f.call("Clear", {cell::Delegate{d}})), "Void");
  EXPECT_EQ(show(f.call("Empty", {cell::Delegate{d}})), "Bool(true)");
}

// An entry whose object was freed is dead even when a new object takes the
// same slot: adding the new object's method appends it, and the next Numof
// drops the dead entry.
TEST(DelegateLib, AReusedObjectSlotIsANewObject) {
  LibFixture f(libs::core_lib::register_delegate_library());
  auto object = [&] { return struct_object(f); };
  const int32_t d = f.null_array();
  int32_t o = object();
  ASSERT_EQ(show(f.call("Add", {cell::Delegate{d}, cell::Callback{o, 3}})), "Void");
  ASSERT_TRUE(heap::release(*f.machine, o, f.host).has_value());
  // Allocate until the freed slot comes back.
  std::vector<int32_t> others;
  int32_t again = object();
  // Slots in `others` are never released, so each round has to take a different one; the limit of
  // 10000 ends the search if `o` never returns.
  while (again != o && others.size() < 10000) {
    others.push_back(again);
    again = object();
  }
  // The checks below mean nothing unless the new object has the old number, so the test stops here
  // otherwise.
  ASSERT_EQ(again, o) << "the heap hands the freed slot out again";
  // Slot and function both equal those of the stored entry, so a comparison of these two numbers
  // alone would answer true.
  EXPECT_EQ(show(f.call("Exist", {cell::Delegate{d}, cell::Callback{o, 3}})), "Bool(false)");
  EXPECT_EQ(show(f.call("Add", {cell::Delegate{d}, cell::Callback{o, 3}})), "Void");
  EXPECT_EQ(show(f.call("Exist", {cell::Delegate{d}, cell::Callback{o, 3}})), "Bool(true)");
  EXPECT_EQ(show(f.call("Numof", {cell::Delegate{d}})), "Int(1)");
  // Now the entry is alive, so the same Add counts as a duplicate and the number stays 1.
  EXPECT_EQ(show(f.call("Add", {cell::Delegate{d}, cell::Callback{o, 3}})), "Void");
  EXPECT_EQ(show(f.call("Numof", {cell::Delegate{d}})), "Int(1)");
}

}  // namespace delegate_test
}  // namespace core_lib_test
