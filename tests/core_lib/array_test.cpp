// The Array library on the heap: each row a starting array, a call, and the
// exact result or error text with the words the array is left with.
#include <gtest/gtest.h>

#include <functional>

#include "lib_fixture.h"

namespace core_lib_test {
namespace array_test {

// Runs the library's functions by name on small arrays and checks the result text, the words left
// behind, and who still holds a reference. A large table covers int arrays, one fixture per row;
// the tests after it cover null and bad slots, a result written through a reference argument,
// string ownership, sorting, and the heap's byte count. The two helpers build the argument kinds
// that matter most: an int cell is read as a size, index, bound or seed, and a raw cell as an
// element, so swapping them picks another form of a call or an error.
cell::Int I(int32_t v) { return cell::Int{v}; }
cell::Raw R(int32_t v) { return cell::Raw{v}; }

// The arguments come from a function because the array's slot is not known until the row runs.
// Rows that expect an error repeat the starting words as the final ones, so a failed call must
// change nothing.
struct Row {
  const char* what;
  std::vector<int32_t> start;  // an int array; empty vector: an empty array
  const char* fn;
  std::function<std::vector<HllValue>(int32_t slot)> args;
  std::string result;
  std::vector<int32_t> after;
};

TEST(ArrayLib, IntArrayTable) {
  // Puts the array in front of the other arguments. They are captured by value, since the returned
  // function runs long after this call has ended. Rows that need no array, or the same one twice,
  // write their own function instead.
  auto A = [](std::vector<HllValue> rest) {
    return [rest](int32_t s) {
      std::vector<HllValue> v{cell::Array{s}};
      v.insert(v.end(), rest.begin(), rest.end());
      return v;
    };
  };
  // Some rows sit on an edge. Two sizes of 65536 multiply to 2^32, which would wrap to 0 in 32
  // bits, so the limit has to be tested on a wider product. A search range leaves out its end: 1
  // to 3 over {5, 7, 5} visits indexes 1 and 2 and finds the 5 at 2, and 1 to 1 visits nothing.
  // Erasing 10 elements from index 1 of three removes the two that are there. An insert index is
  // pulled into range, so -5 means the front and 100 the end, while an erase index past the end
  // removes nothing.
  const Row rows[] = {
      {"alloc keeps the first size and stops at a negative one", {9}, "Alloc", A({I(3), I(-1), I(5)}), "Void", {0, 0, 0}},
      {"alloc with a negative first size is empty", {9}, "Alloc", A({I(-2)}), "Void", {}},
      {"alloc needs a size", {9}, "Alloc", A({}), "VM error: Array.Alloc: expected at least 2 arguments, got 1", {9}},
      {"alloc past the array limit is an error, not an abort", {9}, "Alloc", A({I(1 << 30)}), "VM error: Array too large", {9}},
      {"a product of sizes past the limit", {9}, "Alloc", A({I(1 << 16), I(1 << 16)}), "VM error: Array too large", {9}},
      {"realloc grows with defaults", {1}, "Realloc", A({I(3)}), "Void", {1, 0, 0}},
      {"realloc grows with a fill value", {1}, "Realloc", A({I(3), R(7)}), "Void", {1, 7, 7}},
      {"realloc shrinks", {1, 2, 3}, "Realloc", A({I(1)}), "Void", {1}},
      {"realloc below zero empties", {1, 2, 3}, "Realloc", A({I(-5)}), "Void", {}},
      {"realloc past the limit", {1}, "Realloc", A({I(INT32_MAX)}), "VM error: Array too large", {1}},
      {"realloc fill must be raw", {1}, "Realloc", A({I(3), I(7)}), "VM error: Unsupported multi-word array fill value", {1}},
      {"clear", {1, 2}, "Clear", A({}), "Void", {}},
      {"free without arguments", {1}, "Free", [](int32_t) { return std::vector<HllValue>{}; },
       "VM error: Array.Free/Clear: expected at least 1 arguments, got 0", {1}},
      {"push back", {1}, "PushBack", A({R(2)}), "Void", {1, 2}},
      {"insert before the front", {1, 2, 3}, "Insert", A({I(-5), R(9)}), "Void", {9, 1, 2, 3}},
      {"insert past the end appends", {1, 2, 3}, "Add", A({I(100), R(9)}), "Void", {1, 2, 3, 9}},
      {"insert needs a raw or words element", {1}, "Insert", A({I(0)}), "VM error: Invalid array element", {1}},
      {"element width", {1}, "PushBack", A({cell::Words{{1, 2}}}), "VM error: Array element width mismatch", {1}},
      {"the insert index is read before the element", {1}, "Insert", A({cell::Float{1}, cell::Float{2}}),
       "VM error: expected int HLL arg, got Float(1.0)", {1}},
      {"push back shape", {1}, "PushBack", A({I(0), I(0), R(1)}), "VM error: Expected an array and an element", {1}},
      {"pop back", {1, 2}, "PopBack", A({}), "Void", {1}},
      {"pop back of an empty array", {}, "PopBack", A({}), "Void", {}},
      {"pop back takes exactly the array", {1}, "PopBack", A({I(1)}), "VM error: Array.PopBack requires an array", {1}},
      {"erase past the end", {1, 2}, "Erase", A({I(2)}), "Bool(false)", {1, 2}},
      {"erase a clamped count", {1, 2, 3}, "Erase", A({I(1), I(10)}), "Bool(true)", {1}},
      {"erase nothing", {1, 2, 3}, "Erase", A({I(0), I(0)}), "Bool(false)", {1, 2, 3}},
      {"erase of an unknown form", {1}, "Erase", A({cell::Float{1}}), "VM error: Unsupported Array.Erase overload Float(1.0)", {1}},
      {"erase needs two", {1}, "EraseAll", A({}), "VM error: Invalid Array.Erase arguments", {1}},
      {"numof", {1, 2, 3}, "Numof", A({}), "Int(3)", {1, 2, 3}},
      {"empty", {}, "Empty", A({}), "Bool(true)", {}},
      {"count with a value is no form", {1}, "Count", A({I(1)}), "VM error: Unsupported Array.Count overload", {1}},
      {"find", {5, 7, 5}, "Find", A({R(5)}), "Int(0)", {5, 7, 5}},
      {"find last", {5, 7, 5}, "FindLast", A({R(5)}), "Int(2)", {5, 7, 5}},
      {"find in a range", {5, 7, 5}, "Find", A({I(1), I(3), R(5)}), "Int(2)", {5, 7, 5}},
      {"an empty range finds nothing", {5, 7, 5}, "Find", A({I(2), I(1), R(5)}), "Int(-1)", {5, 7, 5}},
      {"is exist", {5, 7, 5}, "IsExist", A({R(8)}), "Bool(false)", {5, 7, 5}},
      {"search width", {5}, "Find", A({cell::Words{{1, 2}}}), "VM error: Array search width mismatch", {5}},
      {"search shape", {5}, "Find", A({R(1), R(1)}), "VM error: Invalid array search overload", {5}},
      {"a search target is a raw or words cell", {5}, "Find", A({I(5)}), "VM error: Invalid array search value", {5}},
      {"a search that visits no element does not look at the target", {}, "Find", A({I(5)}), "Int(-1)", {}},
      {"nor does an empty range", {5, 7}, "IsExist", A({I(1), I(1), I(5)}), "Bool(false)", {5, 7}},
      {"unique keeps first occurrences", {3, 1, 3, 2, 1}, "Unique", A({}), "Void", {3, 1, 2}},
      {"unique takes the array only", {3}, "UniqueSorted", A({R(1)}), "VM error: Unsupported array equality predicate", {3}},
      {"reverse", {1, 2, 3}, "Reverse", A({}), "Void", {3, 2, 1}},
      {"shuffle with seed 0 rotates", {1, 2, 3, 4}, "Shuffle", A({I(0)}), "Void", {4, 1, 2, 3}},
      {"shuffle needs a seed", {1}, "Shuffle", A({}), "VM error: Array.Shuffle: expected at least 2 arguments, got 1", {1}},
      {"nv_eneq", {1, 2, 1}, "NV_eneq", A({I(1)}), "Int(2)", {1, 2, 1}},
      {"nv_sceq finds nothing past the end", {7, 3, 7}, "NV_sceq", A({I(5), I(7), cell::RefInt{0, 0, 9}}), "Int(0)", {7, 3, 7}},
      {"nv_sceq backwards from all-ones finds nothing", {7, 3, 7}, "NV_sceq", A({I(-1), I(7), cell::RefInt{0, 0, 9}}),
       "Int(0)", {7, 3, 7}},
      {"equals a missing array", {1, 2}, "Equals", A({R(-1)}), "Bool(false)", {1, 2}},
      {"equals with a predicate fails once the counts agree", {1, 2}, "Equals",
       [](int32_t s) { return std::vector<HllValue>{cell::Array{s}, cell::Array{s}, I(0)}; },
       "VM error: Array.Equals with a predicate is not implemented", {1, 2}},
      {"equals with a predicate of arrays of other lengths", {1, 2}, "Equals", A({R(-1), I(0)}), "Bool(false)", {1, 2}},
      {"where takes a predicate only", {1}, "Where", A({R(1)}), "VM error: Array.Where requires a predicate", {1}},
      {"sort without a receiver", {1}, "Sort", [](int32_t) { return std::vector<HllValue>{}; },
       "VM error: Missing sort receiver", {1}},
      {"a binary search key is a raw word", {1, 2}, "BinarySearch", A({I(1)}),
       "VM error: Unsupported array comparison type", {1, 2}},
      {"a search of no element compares nothing", {}, "UpperBound", A({I(1)}), "Int(0)", {}},
  };
  for (const Row& r : rows) {
    // A new library and heap for each row, so no row depends on what an earlier one left behind.
    LibFixture f(libs::core_lib::register_array_library());
    const int32_t s = f.ints(r.start);
    EXPECT_EQ(show(f.call(r.fn, r.args(s))), r.result) << r.what;
    EXPECT_EQ(f.words(s), r.after) << r.what;
    // The call may neither keep nor drop a reference to its receiver, even when it fails.
    // Functions that return the array itself raise this count and are tested separately.
    EXPECT_EQ(f.refs(s), 1) << r.what;
  }
}

TEST(ArrayLib, NullPagesAndBadSlots) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t n = f.null_array();
  const std::string bad = "invalid page index: " + std::to_string(n);
  // Functions that only look treat a null array as empty, so All holds and Any does not, with no
  // element to test. Those that resize or sort, from Alloc on, report the slot instead.
  EXPECT_EQ(show(f.call("Numof", {cell::Array{n}})), "Int(0)");
  EXPECT_EQ(show(f.call("Empty", {cell::Array{n}})), "Bool(true)");
  EXPECT_EQ(show(f.call("Any", {cell::Array{n}})), "Bool(false)");
  EXPECT_EQ(show(f.call("All", {cell::Array{n}})), "Bool(true)");
  EXPECT_EQ(show(f.call("Find", {cell::Array{n}, R(1)})), "Int(-1)");
  EXPECT_EQ(show(f.call("NV_eneq", {cell::Array{n}, I(1)})), "Int(0)");
  EXPECT_EQ(show(f.call("Alloc", {cell::Array{n}, I(3)})), bad);
  EXPECT_EQ(show(f.call("AscSort", {cell::Array{n}})), bad);
  EXPECT_EQ(show(f.call("PopBack", {cell::Array{n}})), bad);
  // A slot number that was never allocated is an error even here, where a null array counted as
  // empty.
  EXPECT_EQ(show(f.call("Numof", {cell::Array{123456}})), "invalid page index: 123456");
  EXPECT_EQ(show(f.call("Numof", {cell::Float{1}})), "VM error: expected heap-slot HLL arg, got Float(1.0)");
  // A float also takes one word, so it is the element type and not the width that is refused.
  EXPECT_EQ(show(f.call("NV_eneq", {cell::Array{f.floats({1})}, I(1)})), "VM error: Not a flat integer array");
}

TEST(ArrayLib, NvSceqWritesTheIndexItFinds) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t s = f.ints({7, 3, 7});
  struct Case {
    int32_t start;
    std::string result;
    int32_t r;
  };
  // Starting at 1 finds the 7 at index 2. The next start is 0x80000001, the same 1 with the top
  // bit set, and it finds the 7 at index 0: the search runs backwards from index 1. Each call
  // returns 1 for a match, whatever its index.
  for (const Case& c : {Case{1, "Int(1)", 2}, Case{-2147483647, "Int(1)", 0}, Case{0, "Int(1)", 0}}) {
    // The -9 can be no index, so finding another value there afterwards proves the call wrote it.
    std::vector<HllValue> args{cell::Array{s}, I(c.start), I(7), cell::RefInt{0, 0, -9}};
    // This call form hands changed reference arguments back in args, which the next check reads.
    EXPECT_EQ(show(f.call_ref("NV_sceq", args)), c.result) << c.start;
    EXPECT_EQ(std::get<cell::RefInt>(args[3]).value, c.r) << c.start;
  }
}

TEST(ArrayLib, StringElementsKeepTheirCounts) {
  LibFixture f(libs::core_lib::register_array_library());
  // Counted before the first array exists, so the check at the end covers every slot the test
  // creates.
  const std::size_t live = testing_support::live_slots(*f.machine);
  const int32_t s = f.strings({"a", "b", "c"});
  // The slot numbers have to be saved now; once the array shrinks, they can no longer be read from
  // it.
  const std::vector<int32_t> el = f.words(s);
  // Shrinking releases the removed strings.
  EXPECT_EQ(show(f.call("Realloc", {cell::Array{s}, I(1)})), "Void");
  EXPECT_FALSE(f.heap().is_live(el[1]));
  EXPECT_FALSE(f.heap().is_live(el[2]));
  // Growing with a fill string gives each new element its own slot and
  // releases the fill argument once.
  const int32_t fill = heap::alloc_string(f.heap(), core::VexlonString::from_raw("z"));
  EXPECT_EQ(show(f.call("Realloc", {cell::Array{s}, I(3), R(fill)})), "Void");
  EXPECT_FALSE(f.heap().is_live(fill));
  EXPECT_EQ(f.texts(s), (std::vector<std::string>{"a", "z", "z"}));
  const auto w = f.words(s);
  // Separate slots let one filled element be released without the other losing its text, as Unique
  // does below.
  EXPECT_NE(w[1], w[2]);
  // Unique releases the dropped duplicate; searches compare text.
  const int32_t probe = heap::alloc_string(f.heap(), core::VexlonString::from_raw("z"));
  // The probe has its own slot, so a match at index 1 can only come from its text. Searching does
  // not use the probe up as filling did; the test still holds it and drops it at the end.
  EXPECT_EQ(show(f.call("Find", {cell::Array{s}, R(probe)})), "Int(1)");
  EXPECT_EQ(show(f.call("Unique", {cell::Array{s}})), "Void");
  EXPECT_EQ(f.texts(s), (std::vector<std::string>{"a", "z"}));
  EXPECT_FALSE(f.heap().is_live(w[2]));
  // Erase of the elements equal to another array's.
  const int32_t other = f.strings({"a"});
  // The string removed is the one in s. The other array keeps its own "a", which is released by
  // hand below.
  EXPECT_EQ(show(f.call("Erase", {cell::Array{s}, cell::Array{other}})), "Bool(true)");
  EXPECT_EQ(f.texts(s), (std::vector<std::string>{"z"}));
  // Clear releases everything; the array keeps its slot.
  EXPECT_EQ(show(f.call("Clear", {cell::Array{s}})), "Void");
  heap::unref(f.heap(), probe);
  // The strings go before their array, because their slots are read from its page.
  for (int32_t x : f.words(other)) heap::unref(f.heap(), x);
  heap::unref(f.heap(), other);
  // The one slot left over is the emptied array itself.
  EXPECT_EQ(testing_support::live_slots(*f.machine), live + 1);
  EXPECT_TRUE(f.heap().is_live(s));
}

TEST(ArrayLib, EraseByAnotherArrayRemovesOneMatchEach) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t s = f.ints({1, 2, 3, 2});
  // Two 2s are listed and two are present, so both go, and the elements that stay keep their
  // order.
  EXPECT_EQ(show(f.call("Erase", {cell::Array{s}, cell::Array{f.ints({2, 2})}})), "Bool(true)");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{1, 3}));
  // The same array on both sides ends where the shrinking array ends.
  const int32_t same = f.ints({1, 2, 3});
  EXPECT_EQ(show(f.call("EraseAll", {cell::Array{same}, cell::Array{same}})), "Bool(true)");
  // Only the shrinking is checked; which elements survive when an array is erased by itself is
  // left open.
  EXPECT_LT(f.words(same).size(), 3u);
}

TEST(ArrayLib, ValueSortsReturnTheArrayWithOneMoreReference) {
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t s = f.ints({3, 1, 2});
  // The result is the slot that was passed in, so the sort happened in place and made no new
  // array.
  EXPECT_EQ(show(f.call("AscSort", {cell::Array{s}})), "Raw(" + std::to_string(s) + ")");
  EXPECT_EQ(f.words(s), (std::vector<int32_t>{1, 2, 3}));
  // One reference is the test's own and the other came with the result; a caller that ignores the
  // result still has to release it.
  EXPECT_EQ(f.refs(s), 2);
  const int32_t t = f.strings({"a", "b", "ab"});
  EXPECT_EQ(show(f.call("DescSort", {cell::Array{t}})), "Raw(" + std::to_string(t) + ")");
  // Descending order puts "ab" ahead of its prefix "a", the reverse of the ascending rule that a
  // prefix comes first.
  EXPECT_EQ(f.texts(t), (std::vector<std::string>{"b", "ab", "a"}));
  EXPECT_EQ(show(f.call("AscSort", {})), "VM error: AscSort: expected at least 1 arguments, got 0");
  // A dead string stops the sort with the array unchanged.
  const int32_t u = f.strings({"b", "a"});
  const auto before = f.words(u);
  // The array held the only reference, so the slot dies while the array still names it, and the
  // sort meets it when it reads the texts.
  heap::unref(f.heap(), before[1]);
  EXPECT_EQ(show(f.call("AscSort", {cell::Array{u}})), "invalid string index: " + std::to_string(before[1]));
  // The words are compared by slot, so even a swap made before the error was found would show.
  EXPECT_EQ(f.words(u), before);
}

TEST(ArrayLib, PushBackOfAReferenceElementAddsAReference) {
  LibFixture f(libs::core_lib::register_array_library());
  // An array of ref-string elements (code 20 as the element type).
  auto p = std::make_unique<Page>(page::make_array(79, -1, 1, 0, 20));
  const int32_t s = heap::alloc_page(f.heap(), std::move(p));
  const int32_t str = heap::alloc_string(f.heap(), core::VexlonString::from_raw("x"));
  EXPECT_EQ(show(f.call("PushBack", {cell::Array{s}, R(str)})), "Void");
  // One reference belongs to the test and one to the new element. Pushing adds a hold and does not
  // take over the caller's, so the caller must still release its own.
  EXPECT_EQ(f.refs(str), 2);
}

// Words the library adds to a live array count against the heap's byte
// budget as they are added, not only at its next measurement: pushed and
// inserted elements raise the count by at least their words.
TEST(ArrayLib, ElementsAddedInPlaceCountAgainstTheHeapBudget) {
  struct Case {
    const char* label;
    std::vector<HllValue> (*args)(int32_t array, int32_t k);
  };
  // Both rows call PushBack; the int 0 in the second is an insert index, which puts each word in
  // front of all the earlier ones. The lambdas capture nothing, as they must to convert to the
  // plain function pointer in Case.
  const Case cases[] = {
      {"pushed at the end",
       [](int32_t a, int32_t k) {
         return std::vector<HllValue>{cell::Array{a}, R(k)};
       }},
      {"inserted at the front",
       [](int32_t a, int32_t k) {
         return std::vector<HllValue>{cell::Array{a}, I(0), R(k)};
       }},
  };
  // At 4 bytes a word, the count has to rise by at least 16384 bytes.
  constexpr int32_t kPushes = 4096;
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_array_library());
    const int32_t a = f.ints({});
    const std::size_t before = f.heap().counted_bytes();
    // An assertion that ends the test, so a failing push is reported once and not thousands of
    // times.
    for (int32_t k = 0; k < kPushes; ++k) ASSERT_EQ(show(f.call("PushBack", c.args(a, k))), "Void") << c.label;
    // A lower bound, as the heap may count more than the bare words, for instance room reserved
    // for growth.
    EXPECT_GE(f.heap().counted_bytes(), before + kPushes * sizeof(int32_t)) << c.label;
    // The running count may be ahead of a fresh measurement but not behind it; behind, the heap
    // could pass its budget unnoticed.
    EXPECT_LE(f.heap().measure(), f.heap().counted_bytes()) << c.label;
  }
}

}  // namespace array_test
}  // namespace core_lib_test
