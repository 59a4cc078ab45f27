// The Array element accessors: which element each picks, what the script
// receives for it, and that calling them from a script a million times leaves
// every reference count as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib_fixture.h"
#include "vm/native_call.h"

namespace core_lib_test {
namespace array_access_test {

using script::AinDataType;

TEST(ArrayAccess, PicksAnElementOfAnIntArray) {
  // Each row gives the contents, the function, the arguments after the receiver, the expected
  // result and the contents afterwards. The %s takes the array's own slot, and Reference(-1, 0)
  // means no element. Last with a predicate walks backwards: in {2, 4, 5} it rejects 5 and takes 4
  // at index 1. A comparator is looked up only when there are two elements to compare, so the
  // invalid 999 passes with {3} and fails with {3, 1}. EmplaceBack appends 0 and not the 7 it is
  // given.
  const IntArrayCase cases[] = {
      {"at an index", {5, 6, 7}, "At", {cell::Int{1}}, "Reference(%s, 1)", {5, 6, 7}},
      {"at a negative index", {5, 6, 7}, "At", {cell::Int{-1}}, "Reference(-1, 0)", {5, 6, 7}},
      {"at past the end", {5, 6, 7}, "At", {cell::Int{3}}, "Reference(-1, 0)", {5, 6, 7}},
      {"at needs an index", {5}, "At", {}, "VM error: At: expected at least 2 arguments, got 1", {5}},
      {"first", {5, 6, 7}, "First", {}, "Reference(%s, 0)", {5, 6, 7}},
      {"last", {5, 6, 7}, "Last", {}, "Reference(%s, 2)", {5, 6, 7}},
      {"first of an empty array", {}, "First", {}, "Reference(-1, 0)", {}},
      {"last of an empty array", {}, "Last", {}, "Reference(-1, 0)", {}},
      {"first accepted", {1, 3, 4, 6}, "First", {cb(kEven)}, "Reference(%s, 2)", {1, 3, 4, 6}},
      {"last accepted tests from the end", {2, 4, 5}, "Last", {cb(kEven)}, "Reference(%s, 1)", {2, 4, 5}},
      {"nothing accepted", {1, 3}, "First", {cb(kEven)}, "Reference(-1, 0)", {1, 3}},
      {"min keeps the earliest of equals", {2, 1, 1}, "Min", {}, "Reference(%s, 1)", {2, 1, 1}},
      {"max keeps the earliest of equals", {3, 1, 3}, "Max", {}, "Reference(%s, 0)", {3, 1, 3}},
      {"min of an empty array", {}, "Min", {}, "Reference(-1, 0)", {}},
      {"a non-callback second argument is ignored", {4, 2}, "Min", {cell::Int{9}}, "Reference(%s, 1)", {4, 2}},
      {"min by a comparator", {3, 1, 2}, "Min", {cb(kLess)}, "Reference(%s, 1)", {3, 1, 2}},
      {"max by a comparator", {3, 1, 3}, "Max", {cb(kLess)}, "Reference(%s, 0)", {3, 1, 3}},
      {"a comparator with one parameter",
       {3, 1},
       "Min",
       {cb(kEven)},
       "VM error: Array comparator needs two arguments",
       {3, 1}},
      {"a bad comparator is not asked about one element", {3}, "Max", {cb(999)}, "Reference(%s, 0)", {3}},
      {"a comparator out of range", {3, 1}, "Max", {cb(999)}, "VM error: Invalid array comparator", {3, 1}},
      {"emplace back appends a default", {5}, "EmplaceBack", {cell::Int{7}}, "Reference(%s, 1)", {5, 0}},
  };
  // The count must still be 1 after the call, also for the rows that end in an error. If a
  // returned element reference counted as an owner, a script that just pops it would leak the
  // array.
  for (const IntArrayCase& c : cases)
    EXPECT_EQ(run_int_array_case(c), 1) << c.what << ": a reference in place is borrowed";
}

TEST(ArrayAccess, ReceiversThatAreNoArray) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t null_page = f.null_array();
  // A valid page of the wrong type, to tell a slot that holds no page from one whose page is no
  // array.
  auto record = std::make_unique<Page>();
  record->page_type = PageType::StructPage;
  const int32_t structure = heap::alloc_page(f.heap(), std::move(record));
  // Here args holds the receiver as well, since the receiver is what varies.
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
    std::string error;
  };
  // The refusals come at different depths: the float is rejected as an argument before any heap
  // lookup, -1 and the null array fail as page indexes, and the struct page is found but has the
  // wrong type.
  const Case cases[] = {
      {"At", {cell::Array{null_page}, cell::Int{0}}, fmt::format("invalid page index: {}", null_page)},
      {"First", {cell::Array{null_page}}, fmt::format("invalid page index: {}", null_page)},
      {"Min", {cell::Array{null_page}}, fmt::format("invalid page index: {}", null_page)},
      {"EmplaceBack", {cell::Array{null_page}}, fmt::format("invalid page index: {}", null_page)},
      {"Max", {cell::Raw{-1}}, "invalid page index: -1"},
      {"Last", {cell::Raw{-1}}, "invalid page index: -1"},
      {"At", {cell::Struct{structure}, cell::Int{0}}, "VM error: Expected an array receiver"},
      {"First", {cell::Float{1}}, "VM error: expected heap-slot HLL arg, got Float(1.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(f.call(c.fn, c.args)), c.error) << c.fn;
}

// Unlike an int element, a string is returned as its own slot with one more reference, which the
// caller has to release. A missing element is -1 and carries no reference.
TEST(ArrayAccess, HeapElementsAreHandedOverWithAReference) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t s = f.strings({"b", "a", "c"});
  // For a string array the words are the slots of its strings, so the expected result can be named
  // by slot.
  const std::vector<int32_t> elements = f.words(s);
  struct Case {
    const char* fn;
    std::vector<HllValue> rest;
    int32_t element;  // index into the array, -1 for the null slot
  };
  // Min and Max compare the text: in b, a, c the least is index 1 and the greatest index 2.
  const Case cases[] = {
      {"Min", {}, 1}, {"Max", {}, 2}, {"At", {cell::Int{0}}, 0}, {"Last", {}, 2}, {"At", {cell::Int{5}}, -1},
  };
  for (const Case& c : cases) {
    std::vector<HllValue> args{cell::Array{s}};
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    const int32_t v = c.element < 0 ? -1 : elements[static_cast<std::size_t>(c.element)];
    // The count is read before each call because only the difference matters; -1 is no slot and
    // must not be looked up.
    const int32_t before = v < 0 ? 0 : f.refs(v);
    EXPECT_EQ(show(f.call(c.fn, args)), fmt::format("Raw({})", v)) << c.fn;
    if (v >= 0) {
      EXPECT_EQ(f.refs(v), before + 1) << c.fn << ": the caller owns the returned string";
      // Plays the caller's part and gives the returned reference back, leaving the array as the
      // only owner again.
      ASSERT_TRUE(heap::release(*f.machine, v, f.host).has_value());
    }
  }
  EXPECT_EQ(f.texts(s), (std::vector<std::string>{"b", "a", "c"}));
  const int32_t empty = f.strings({});
  EXPECT_EQ(show(f.call("Min", {cell::Array{empty}})), "Raw(-1)");
  // Counted after the empty array exists, so the new string is the only slot the call may add.
  const int32_t before = static_cast<int32_t>(testing_support::live_slots(*f.machine));
  auto r = f.call("EmplaceBack", {cell::Array{empty}});
  ASSERT_TRUE(r.has_value()) << show(r);
  const int32_t added = std::get<ret::Raw>(*r).value;
  EXPECT_EQ(f.texts(empty), (std::vector<std::string>{""}));
  // Array and caller share one slot with two references; a copy for the caller would show as two
  // slots with one reference each.
  EXPECT_EQ(f.refs(added), 2) << "one for the array, one for the caller";
  EXPECT_EQ(static_cast<int32_t>(testing_support::live_slots(*f.machine)), before + 1);
}

// A million calls from a script, each result used the way compiled code uses
// it, leave every heap count where it was.
TEST(ArrayAccess, AMillionCallsLeaveEveryCountAsItWas) {
  constexpr int32_t kCalls = 1000000;
  // The result's kind decides use. An int element is a borrowed reference that is read and
  // dropped, while a string or struct comes with a reference that S_POP or DELETE must give back;
  // otherwise the count would grow with every pass.
  struct Case {
    const char* what;
    const char* declaration;  // the .hll line of the called function
    const char* array;        // the global the call works on
    const char* arguments;    // pushed after the array's slot
    int32_t type_param;
    const char* use;  // what the script does with the result
  };
  const Case cases[] = {
      {"At on ints, read through the reference", "At RefInt arr:RefArrayInt i:Int", "ints", "PUSH 1", 10, "REF\nPOP"},
      {"Max on ints", "Max RefInt arr:RefArrayInt", "ints", "", 10, "REF\nPOP"},
      {"Min on strings answering a string", "Min String arr:RefArrayString", "strs", "", 12, "S_POP"},
      {"Last on structs answering the struct", "Last Struct:0 arr:RefArrayStruct", "objs", "", 13, "DELETE"},
      {"EmplaceBack on ints", "EmplaceBack RefInt arr:RefArrayInt", "ints", "", 10, "REF\nPOP"},
  };
  for (const Case& c : cases) {
    // setup fills globals 0, 1 and 2 with arrays of three elements, so index 1 and the last
    // element exist. loop then makes the call kCalls times. The six gaps are filled in order by
    // the declaration, the call count, the global's index, the extra arguments, the type parameter
    // and the use of the result.
    const std::string text = fmt::format(R"(.version 14
.struct P
.member x Int
.global ints ArrayInt
.global strs ArrayString
.global objs ArrayStruct:0
.library Array
.hll {}
.function setup Int
PUSHGLOBALPAGE
PUSH 0
PUSH 3
PUSH 1
A_ALLOC
PUSHGLOBALPAGE
PUSH 1
PUSH 3
PUSH 1
A_ALLOC
PUSHGLOBALPAGE
PUSH 2
PUSH 3
PUSH 1
A_ALLOC
PUSH 0
RETURN
.end
.function loop Int
.local i Int
loop:
PUSHLOCALPAGE
PUSH 0
REF
PUSH {}
LT
IFZ done
PUSHGLOBALPAGE
PUSH {}
REF
{}
CALLHLL 0 0 {}
{}
PUSHLOCALPAGE
PUSH 0
INC
JUMP loop
done:
PUSH 0
RETURN
.end
.main setup
)",
                                         c.declaration, kCalls,
                                         std::string(c.array) == "ints"   ? 0
                                         : std::string(c.array) == "strs" ? 1
                                                                          : 2,
                                         c.arguments, c.type_param, c.use);
    // Built anew for each case, because run_text takes the registry by move.
    vm::HllRegistry registry;
    registry.insert(libs::core_lib::register_array_library());
    testing_support::RecordingHost host;
    auto run = testing_support::run_text(text, "setup", host, std::move(registry));
    ASSERT_TRUE(run.result.has_value()) << c.what << ": " << run.result.error().message_text();
    Vm& machine = *run.vm;
    // Drops whatever setup left, so that loop starts on an empty stack.
    machine.stack.clear();
    auto counts = [&] {
      std::vector<int32_t> out;
      for (const auto& slot : machine.heap.slots()) out.push_back(slot.ref_count);
      return out;
    };
    // Taken after setup, so the arrays and their elements are part of the baseline and only what
    // loop does can show as a difference.
    const std::vector<int32_t> before = counts();
    const auto loop = machine.image.function_index_str("loop");
    ASSERT_TRUE(loop.has_value());
    auto r = vm::run_function(machine, *loop, -1, host);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
    machine.stack.clear();
    std::vector<int32_t> after = counts();
    // The heap may have gained slots at its end during the loop, and vectors of unequal length
    // never compare equal. The cut hides those slots from this check.
    after.resize(before.size());
    EXPECT_EQ(after, before) << c.what;
    // Covers what the cut left out: a slot still alive past the old end raises the live count
    // above the number of positive counts before.
    EXPECT_EQ(testing_support::live_slots(machine),
              static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [](int32_t n) { return n > 0; })))
        << c.what;
  }
}

}  // namespace array_access_test
}  // namespace core_lib_test
