// The Array library's element comparisons on the heap: which order an array's
// code or element type picks, NaN and equal elements, string slots, widths,
// and the slot errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "lib_fixture.h"
#include "libs/core/array_model.h"
#include "libs/core/core_lib.h"

namespace core_lib_test {
namespace array_compare_test {

namespace array = libs::core_lib::array;

// Builds arrays word by word in a fixture's heap, asks the library to compare two elements by slot
// and index, and checks the outcome as text. The helper here turns a float into the word that
// holds its bits, so the same words can be compared as floats in one row and as signed ints in the
// next. Arrays owns the fixture and allocates the slots that the tables use as words, and show
// folds a yes, a no and an error message into one string, so a single expected column covers
// success and failure.
int32_t f(float v) { return std::bit_cast<int32_t>(v); }

std::string show(const VmResult<bool>& r) { return r ? (*r ? "true" : "false") : r.error().message_text(); }

// Each test makes its own, so slots are not shared between tests. The fixture gets an empty
// library because the comparisons are called directly, not by name.
struct Arrays {
  LibFixture fx{HllLibrary{}};

  // The words go in unchecked, which lets a row plant a string word such as 9999 that names no
  // string. With elem_type -1 the code picks the comparison; in the rows that set another value,
  // that value wins over code 14 or 15.
  int32_t coded(int32_t code, int32_t elem_type, std::vector<int32_t> words) {
    auto p = std::make_unique<Page>(page::make_array(code, -1, 1, 0, elem_type));
    p->values = std::move(words);
    return heap::alloc_page(fx.heap(), std::move(p));
  }
  int32_t text(const std::string& s) { return heap::alloc_string(fx.heap(), core::VexlonString::from_raw(s)); }
};

TEST(ArrayCompare, LessByCodeAndElementType) {
  Arrays a;
  const float nan = std::nanf("");
  // The slot numbers serve as words in the string rows, so the strings have to exist before the
  // table is built.
  const int32_t apple = a.text("apple"), app = a.text("app"), pear = a.text("pear");
  struct Row {
    const char* what;
    int32_t code, elem_type;
    std::vector<int32_t> words;
    int32_t i, j;
    const char* want;
  };
  // The float bits show which order ran: -1.0f is the word -1082130432 and -2.0f is -1073741824,
  // so signed order puts -1.0f first and float order puts it second.
  const Row rows[] = {
      {"int array: signed", 14, -1, {-1, 1}, 0, 1, "true"},
      {"int array: not the other way", 14, -1, {-1, 1}, 1, 0, "false"},
      {"equal ints order neither way", 14, -1, {4, 4}, 0, 1, "false"},
      {"bool, long-int and delegate arrays are signed too", 58, -1, {-5, 2}, 0, 1, "true"},
      // -1.0 and -2.0: as floats the second orders first, as signed words the first.
      {"a float array compares floats", 15, -1, {f(-1.0f), f(-2.0f)}, 0, 1, "false"},
      {"an int array compares the same words signed", 14, -1, {f(-1.0f), f(-2.0f)}, 0, 1, "true"},
      {"NaN orders before nothing", 15, -1, {f(nan), f(1.0f)}, 0, 1, "false"},
      {"and nothing orders before NaN", 15, -1, {f(nan), f(1.0f)}, 1, 0, "false"},
      {"a ref float array compares floats", 23, -1, {f(-1.0f), f(-2.0f)}, 1, 0, "true"},
      {"a string array compares bytes, a prefix first", 16, -1, {app, apple}, 0, 1, "true"},
      {"a longer text after its prefix", 16, -1, {apple, app}, 0, 1, "false"},
      {"bytes decide", 24, -1, {pear, apple}, 1, 0, "true"},
      {"a bad string word names itself", 16, -1, {9999, apple}, 0, 1, "invalid string index: 9999"},
      {"the second word when only it is bad", 16, -1, {apple, -3}, 0, 1, "invalid string index: -3"},
      {"another code is the element type: Float", 11, -1, {f(-1.0f), f(-2.0f)}, 0, 1, "false"},
      {"another code is the element type: String", 12, -1, {app, apple}, 0, 1, "true"},
      {"the element type set on the page: Float", 14, 11, {f(-1.0f), f(-2.0f)}, 0, 1, "false"},
      {"the element type set on the page: Int", 15, 10, {f(-1.0f), f(-2.0f)}, 0, 1, "true"},
  };
  for (const Row& r : rows) {
    // Every row adds an array to the same heap, so the string slots made above stay valid for all
    // rows.
    const int32_t slot = a.coded(r.code, r.elem_type, r.words);
    EXPECT_EQ(show(array::array_element_less(*a.fx.machine, slot, r.i, r.j)), r.want) << r.what;
  }
  const int32_t null = a.fx.null_array();
  // Both indexes are 0, yet the answer is an error: comparing an element with itself does not skip
  // the page lookup.
  EXPECT_EQ(show(array::array_element_less(*a.fx.machine, null, 0, 0)), "invalid page index: " + std::to_string(null));
  EXPECT_EQ(show(array::array_element_less(*a.fx.machine, -1, 0, 0)), "invalid page index: -1");
}

TEST(ArrayCompare, EqualityByCodeWidthAndText) {
  Arrays a;
  const float nan = std::nanf("");
  // The first two hold the same text in separate slots, so comparing the words would call them
  // different and only comparing the text finds them equal.
  const int32_t one = a.text("same"), two = a.text("same"), other = a.text("else");
  struct Row {
    const char* what;
    int32_t code_a, elem_a;
    std::vector<int32_t> words_a;
    int32_t code_b, elem_b;
    std::vector<int32_t> words_b;
    const char* want;
  };
  // A alone picks the comparison. The zeros show it: 0.0f is the word 0 and -0.0f has just the
  // sign bit set, so they are equal when A says Float and different when A says Int, even though B
  // has code 14 in each of those rows.
  const Row rows[] = {
      {"equal ints", 14, -1, {7}, 14, -1, {7}, "true"},
      {"different ints", 14, -1, {7}, 14, -1, {8}, "false"},
      {"the kind of B is not looked at", 14, -1, {7}, 15, -1, {7}, "true"},
      {"two distinct string slots with the same text", 16, -1, {one}, 16, -1, {two}, "true"},
      {"different texts", 16, -1, {one}, 16, -1, {other}, "false"},
      {"a bad string word in A", 16, -1, {9999}, 16, -1, {one}, "invalid string index: 9999"},
      {"a bad string word in B", 16, -1, {one}, 16, -1, {-4}, "invalid string index: -4"},
      {"NaN equals nothing, not even itself", 15, -1, {f(nan)}, 15, -1, {f(nan)}, "false"},
      {"zero equals minus zero as floats", 15, -1, {f(0.0f)}, 15, -1, {f(-0.0f)}, "true"},
      {"but not word by word", 14, -1, {f(0.0f)}, 14, -1, {f(-0.0f)}, "false"},
      {"the element type set on A: String", 14, 12, {one}, 14, -1, {two}, "true"},
      {"the element type set on A: Float", 14, 11, {f(0.0f)}, 14, -1, {f(-0.0f)}, "true"},
      {"another code is the element type: Float", 11, -1, {f(0.0f)}, 14, -1, {f(-0.0f)}, "true"},
      {"another code is the element type: String", 12, -1, {one}, 14, -1, {two}, "true"},
  };
  for (const Row& r : rows) {
    const int32_t sa = a.coded(r.code_a, r.elem_a, r.words_a);
    const int32_t sb = a.coded(r.code_b, r.elem_b, r.words_b);
    EXPECT_EQ(show(array::array_elements_equal(*a.fx.machine, sa, 0, sb, 0)), r.want) << r.what;
  }
}

TEST(ArrayCompare, EqualityOfWiderElementsAndBadSlots) {
  Arrays a;
  auto layout = std::make_shared<ElementLayout>();
  // An element now spans two words, so {1, 2} is a single element at index 0.
  layout->words = 2;
  const auto wide = [&](std::vector<int32_t> words) {
    const int32_t slot = a.coded(17, -1, std::move(words));
    // The layout is attached after allocation, on the page in its slot; the wide arrays all share
    // the one layout object.
    a.fx.heap().slot(static_cast<std::size_t>(slot)).page()->element_layout = layout;
    return slot;
  };
  const int32_t ab = wide({1, 2}), ab2 = wide({1, 2}), ac = wide({1, 3});
  const int32_t ints = a.coded(14, -1, {1, 2});
  const auto eq = [&](int32_t x, int32_t y) { return show(array::array_elements_equal(*a.fx.machine, x, 0, y, 0)); };
  EXPECT_EQ(eq(ab, ab2), "true");
  EXPECT_EQ(eq(ab, ac), "false") << "every word of the element counts";
  // The first words are both 1, so a comparison that stopped after one word would wrongly answer
  // true.
  EXPECT_EQ(eq(ints, ab), "false") << "different widths are unequal, not an error";
  EXPECT_EQ(eq(ab, ints), "false");
  // A bad slot on either side is an error that names that slot, unlike a difference in width.
  EXPECT_EQ(eq(ints, -1), "invalid page index: -1");
  EXPECT_EQ(eq(-2, ints), "invalid page index: -2");
  const int32_t null = a.fx.null_array();
  EXPECT_EQ(eq(ints, null), "invalid page index: " + std::to_string(null));
  EXPECT_EQ(eq(null, ints), "invalid page index: " + std::to_string(null));
}

}  // namespace array_compare_test
}  // namespace core_lib_test
