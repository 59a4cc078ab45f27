// Array functions that run script callbacks: predicates, comparators and
// three-way searches written as small script functions.
#include <gtest/gtest.h>

#include "lib_fixture.h"

namespace core_lib_test {
namespace array_callback_test {

TEST(ArrayCallbacks, PredicatesComparatorsAndSearches) {
  const IntArrayCase cases[] = {
      {"count of evens", {1, 2, 3, 4}, "Count", {cb(kEven)}, "Int(2)", {1, 2, 3, 4}},
      {"all even", {2, 4}, "All", {cb(kEven)}, "Bool(true)", {2, 4}},
      {"all on an empty array", {}, "All", {cb(kEven)}, "Bool(true)", {}},
      {"any even", {1, 3}, "Any", {cb(kEven)}, "Bool(false)", {1, 3}},
      {"erase the first even", {1, 2, 3, 4}, "Erase", {cb(kEven)}, "Bool(true)", {1, 3, 4}},
      {"erase all evens", {2, 2, 3, 4}, "EraseAll", {cb(kEven)}, "Bool(true)", {3}},
      {"find an even from the end", {2, 3, 4, 5}, "FindLast", {cb(kEven)}, "Int(2)", {2, 3, 4, 5}},
      {"remain keeps evens", {1, 2, 3, 4}, "Remain", {cb(kEven)}, "Raw(%s)", {2, 4}},
      {"remain by a value", {3, 1, 3}, "Remain", {cell::Raw{3}}, "Raw(%s)", {1}},
      {"sort by a comparator", {3, 1, 2, 1}, "Sort", {cb(kLess)}, "Raw(%s)", {1, 1, 2, 3}},
      {"sort by value", {3, 1, 2}, "QuickSort", {}, "Raw(%s)", {1, 2, 3}},
      {"sort with a plain value", {2, 1}, "Sort", {cell::Raw{1}}, "VM error: Unsupported array sort overload", {2, 1}},
      {"a comparator out of range", {2, 1}, "Sort", {cb(999)}, "VM error: Invalid array comparator", {2, 1}},
      {"a one-parameter comparator",
       {2, 1},
       "Sort",
       {cb(kEven)},
       "VM error: Missing right comparator argument",
       {2, 1}},
      {"lower bound by callback", {1, 2, 2, 3}, "LowerBound", {cb(kVs2)}, "Int(1)", {1, 2, 2, 3}},
      {"upper bound by callback", {1, 2, 2, 3}, "UpperBound", {cb(kVs2)}, "Int(3)", {1, 2, 2, 3}},
      {"binary search by key", {1, 2, 2, 3}, "BinarySearch", {cell::Raw{2}}, "Int(1)", {1, 2, 2, 3}},
      {"binary search misses", {1, 2, 2, 3}, "BinarySearch", {cell::Raw{4}}, "Int(-1)", {1, 2, 2, 3}},
      {"upper bound past the end", {1, 2, 2, 3}, "UpperBound", {cell::Raw{4}}, "Int(4)", {1, 2, 2, 3}},
      {"an empty array still checks the callback",
       {},
       "BinarySearch",
       {cb(999)},
       "VM error: Invalid array callback",
       {}},
      {"lower bound of an empty array", {}, "LowerBound", {cell::Raw{4}}, "Int(0)", {}},
      {"search shape",
       {1},
       "BinarySearch",
       {cell::Raw{1}, cell::Raw{1}},
       "VM error: Invalid array search arguments",
       {1}},
      {"fill a clamped range",
       {0, 0, 0, 0, 0},
       "Fill",
       {cell::Int{2}, cell::Int{10}, cell::Raw{7}},
       "Int(3)",
       {0, 0, 7, 7, 7}},
      {"fill shape", {1}, "Fill", {cell::Int{1}}, "VM error: Invalid Array.Fill arguments", {1}},
      {"duplicate from no array empties", {1, 2}, "Duplicate", {cell::Raw{-1}}, "Void", {}},
  };
  for (const IntArrayCase& c : cases) run_int_array_case(c);
}

TEST(ArrayCallbacks, WhereCopiesAndConcatOfItselfDoubles) {
  LibFixture f(libs::core_lib::register_array_library(), 14, script_callbacks);
  const int32_t s = f.ints({1, 2, 3, 4});
  auto r = f.call("Where", {cell::Array{s}, cb(kEven)});
  ASSERT_TRUE(r.has_value()) << show(r);
  const int32_t out = std::get<ret::Raw>(*r).value;
  EXPECT_NE(out, s);
  EXPECT_EQ(f.words(out), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(f.refs(out), 1);
  EXPECT_EQ(show(f.call("Concat", {cell::Array{s}, cell::Raw{s}})), "Void");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(show(f.call("Duplicate", {cell::Array{out}, cell::Raw{out}})), "Void");
  EXPECT_EQ(f.words(out), (std::vector<int32_t>{2, 4}));
  const std::size_t live = testing_support::live_slots(*f.machine);
  const int32_t strs = f.strings({"x", "y"});
  const int32_t copy = f.strings({});
  EXPECT_EQ(show(f.call("AddRange", {cell::Array{copy}, cell::Raw{strs}})), "Void");
  EXPECT_EQ(f.texts(copy), (std::vector<std::string>{"x", "y"}));
  EXPECT_NE(f.words(copy), f.words(strs)) << "each appended string has its own slot";
  EXPECT_EQ(testing_support::live_slots(*f.machine), live + 6);
  EXPECT_EQ(show(f.call("SYSTEMONLY_GetStructPageList", {cell::Array{f.null_array()}})).substr(0, 4), "Raw(");
  EXPECT_EQ(show(f.call("SYSTEMONLY_GetStructPageList", {cell::Array{s}})),
            "VM error: Failed to retrieve array element struct page.");
}

}  // namespace array_callback_test
}  // namespace core_lib_test
