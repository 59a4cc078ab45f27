// Array instructions: allocation, resizing, copy, fill, search, sort and the
// struct copies, as tables of code fragments on global arrays with the array
// and stack they must leave, plus ownership cases with constructors,
// destructors and script comparison functions.
#include <functional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "vm/array.h"

namespace array_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// The CALLSYS number through which the script constructor and destructor report; their strings
// arrive in host.outputs.
constexpr int32_t kOutput = 6;

// The words of the array in global n: "null" for a null page, "[1, 2]" else.
std::string global_array(const vm::Vm& m, int32_t n) {
  // Slot 0 of the heap holds the page of global variables, and the word of an array variable in it
  // is the slot number of the array's page.
  const vm::Page* g = m.heap.slot(0).page();
  if (!g || static_cast<std::size_t>(n) >= g->values.size()) return "<no global>";
  const int32_t a = g->values[static_cast<std::size_t>(n)];
  // The word is tested before it is used as a slot index, because a case may leave a number such
  // as 999 in the variable. The result then names that number instead of reading a slot that is
  // not live.
  if (!m.heap.is_live(a)) return fmt::format("<dead slot {}>", a);
  const auto& s = m.heap.slot(static_cast<std::size_t>(a));
  if (s.is_null_page()) return "null";
  if (!s.page()) return "<not a page>";
  return fmt::format("[{}]", fmt::join(s.page()->values, ", "));
}

// The texts of a string array in global n.
std::vector<std::string> global_texts(const vm::Vm& m, int32_t n) {
  // Unlike global_array, this expects the global page to exist and n to lie within it, so call it
  // only after a successful run. An array without a page gives an empty list.
  const int32_t a = m.heap.slot(0).page()->values[static_cast<std::size_t>(n)];
  std::vector<std::string> out;
  if (const vm::Page* p = m.heap.live_page(a))
    for (int32_t w : p->values) out.push_back(string_at(m, w));
  return out;
}

// Code fragments: a reference to global g, and an allocation of a rank-1
// array of n elements holding 1, 2, ... n.
std::string ref(int g) { return fmt::format("PUSHGLOBALPAGE\nPUSH {}\n", g); }
std::string filled(int g, int n) {
  // A_ALLOC takes the variable as page and index, then the sizes, and the rank on top: here n
  // followed by 1.
  std::string s = ref(g) + fmt::format("PUSH {}\nPUSH 1\nA_ALLOC\n", n);
  // REF turns the variable into the array's slot, which together with the index i names the
  // element. ASSIGN leaves a word on the stack, and the POP removes it so that the fragment adds
  // nothing to a case's expected stack.
  for (int i = 0; i < n; ++i) s += ref(g) + "REF\n" + fmt::format("PUSH {}\nPUSH {}\nASSIGN\nPOP\n", i, i + 1);
  return s;
}

// One row of a table run by check(). The stack field lists only what the body leaves behind,
// without the return value of the surrounding function. It is not compared when an error is
// expected, whereas the array still is.
struct Case {
  const char* name;
  const char* globals;  // ".global" lines; global 0 is the array looked at
  std::string body;
  const char* array;  // global 0 afterwards
  std::vector<int32_t> stack;
  const char* error;  // "" for success
};

// Wraps the body in a function f that returns 0, runs it, and compares the outcome. The array
// check also follows a failed run, so a row with an error states what the refused instruction must
// leave in global 0.
void check(const Case& c, int32_t version = 11) {
  const std::string text =
      fmt::format(".version {}\n{}\n.function f Int\n{}\nPUSH 0\nRETURN\n.end\n.main f\n", version, c.globals, c.body);
  RecordingHost host;
  auto r = run_text(text, "f", host);
  if (std::string(c.error).empty()) {
    ASSERT_TRUE(r.result.has_value()) << c.name << ": " << error_text(r.result);
    std::vector<int32_t> expect = c.stack;
    // The 0 returned by f lies above the words left by the body, so a row listing {2} expects the
    // stack {2, 0}.
    expect.push_back(0);
    EXPECT_EQ(r.vm->stack, expect) << c.name;
  } else {
    EXPECT_EQ(error_text(r.result), c.error) << c.name;
  }
  // "*" skips the check where the words are slot numbers.
  if (r.vm && std::string(c.array) != "*") {
    EXPECT_EQ(global_array(*r.vm, 0), c.array) << c.name;
  }
}

// A single int array variable. It starts out as a null page, which the rows operating on null rely
// on.
const char* kInts = ".global a ArrayInt";

TEST(ArrayTest, AllocationAndResizing) {
  // An insert index is limited to the last element, not to the length: 5 in a three-element array
  // becomes 2, so 9 lands before the 3. Negative indices become 0. A_ERASE also pushes 1 or 0 for
  // whether it removed something. Shrinking to nothing by realloc, pop or erase gives a null page,
  // whereas A_ALLOC with a negative size gives an empty one.
  const Case cases[] = {
      {"alloc fills with zeros", kInts, ref(0) + "PUSH 3\nPUSH 1\nA_ALLOC", "[0, 0, 0]", {}, ""},
      {"alloc of rank 0 is a null page", kInts, ref(0) + "PUSH 0\nA_ALLOC", "null", {}, ""},
      {"alloc with a negative rank", kInts, ref(0) + "PUSH -1\nA_ALLOC", "null", {}, "stack underflow"},
      {"negative size is an empty page", kInts, ref(0) + "PUSH -4\nPUSH 1\nA_ALLOC", "[]", {}, ""},
      {"huge size is refused",
       kInts,
       ref(0) + "PUSH 2000000000\nPUSH 1\nA_ALLOC",
       "null",
       {},
       "VM error: Array too large"},
      {"alloc replaces old contents", kInts, filled(0, 3) + ref(0) + "PUSH 1\nPUSH 1\nA_ALLOC", "[0]", {}, ""},
      {"alloc of an int variable",
       ".global a Int 999",
       ref(0) + "PUSH 1\nPUSH 1\nA_ALLOC",
       "<dead slot 999>",
       {},
       "invalid page index: 999"},
      {"alloc of a variable of another type",
       ".global a Int",
       ref(0) + "PUSH 1\nPUSH 1\nA_ALLOC",
       "*",
       {},
       "VM error: attempt to array-allocate non-array type 10"},
      {"realloc grows and keeps",
       kInts,
       filled(0, 3) + ref(0) + "PUSH 5\nPUSH 1\nA_REALLOC",
       "[1, 2, 3, 0, 0]",
       {},
       ""},
      {"realloc shrinks", kInts, filled(0, 3) + ref(0) + "PUSH 1\nPUSH 1\nA_REALLOC", "[1]", {}, ""},
      {"realloc to 0 is a null page", kInts, filled(0, 3) + ref(0) + "PUSH 0\nPUSH 1\nA_REALLOC", "null", {}, ""},
      {"realloc of null allocates", kInts, ref(0) + "PUSH 2\nPUSH 1\nA_REALLOC", "[0, 0]", {}, ""},
      {"realloc without sizes",
       kInts,
       ref(0) + "PUSH 0\nA_REALLOC",
       "null",
       {},
       "VM error: Tried to allocate 0-rank array"},
      {"realloc with another rank keeps the page",
       kInts,
       filled(0, 2) + ref(0) + "PUSH 2\nPUSH 2\nPUSH 2\nA_REALLOC",
       "[1, 2]",
       {},
       "VM error: Attempt to reallocate array with different rank"},
      {"push onto null", kInts, ref(0) + "PUSH 7\nA_PUSHBACK", "[7]", {}, ""},
      {"push and pop",
       kInts,
       filled(0, 2) + ref(0) + "PUSH 9\nA_PUSHBACK\n" + ref(0) + "A_POPBACK\n" + ref(0) + "A_POPBACK",
       "[1]",
       {},
       ""},
      {"pop the only element", kInts, filled(0, 1) + ref(0) + "A_POPBACK", "null", {}, ""},
      {"pop from null", kInts, ref(0) + "A_POPBACK", "null", {}, ""},
      {"insert past the end goes before the last",
       kInts,
       filled(0, 3) + ref(0) + "PUSH 5\nPUSH 9\nA_INSERT",
       "[1, 2, 9, 3]",
       {},
       ""},
      {"insert at a negative index",
       kInts,
       filled(0, 3) + ref(0) + "PUSH -3\nPUSH 9\nA_INSERT",
       "[9, 1, 2, 3]",
       {},
       ""},
      {"insert into null", kInts, ref(0) + "PUSH 4\nPUSH 9\nA_INSERT", "[9]", {}, ""},
      {"erase in the middle", kInts, filled(0, 3) + ref(0) + "PUSH 1\nA_ERASE", "[1, 3]", {1}, ""},
      {"erase past the end", kInts, filled(0, 3) + ref(0) + "PUSH 3\nA_ERASE", "[1, 2, 3]", {0}, ""},
      {"erase the only element", kInts, filled(0, 1) + ref(0) + "PUSH 0\nA_ERASE", "null", {1}, ""},
      {"free", kInts, filled(0, 3) + ref(0) + "A_FREE", "null", {}, ""},
      // The variable's page and index are checked before its word is read.
      {"push through a variable past the page",
       kInts,
       "PUSHGLOBALPAGE\nPUSH 5\nPUSH 7\nA_PUSHBACK",
       "null",
       {},
       "VM error: invalid page variable index 5 (len=1)"},
      {"alloc through a free page slot",
       kInts,
       "PUSH 400\nPUSH 5\nPUSH 3\nPUSH 1\nA_ALLOC",
       "null",
       {},
       "invalid page index: 400"},
  };
  // check() starts a new VM for each row, so no array or stack word carries over to the next one.
  for (const auto& c : cases) check(c);
}

TEST(ArrayTest, MultiDimensional) {
  const char* g = ".global a ArrayInt/3";
  // Sizes are pushed outermost first and A_NUMOF counts dimensions from 1, so sizes 2, 3, 4 answer
  // 2, 3, 4 and dimension 4 answers 0. A dimension that got no size also has length 0. Rows with
  // allocated outer pages use "*" because their words are slot numbers.
  const Case cases[] = {
      {"numof each dimension",
       g,
       ref(0) + "PUSH 2\nPUSH 3\nPUSH 4\nPUSH 3\nA_ALLOC\n" + ref(0) + "PUSH 1\nA_NUMOF\n" + ref(0) +
           "PUSH 2\nA_NUMOF\n" + ref(0) + "PUSH 3\nA_NUMOF\n" + ref(0) + "PUSH 4\nA_NUMOF",
       "*",
       {2, 3, 4, 0},
       ""},
      {"fewer sizes than dimensions",
       g,
       ref(0) + "PUSH 1\nPUSH 2\nPUSH 2\nA_ALLOC\n" + ref(0) + "PUSH 2\nA_NUMOF\n" + ref(0) + "PUSH 3\nA_NUMOF",
       "*",
       {2, 0},
       ""},
      {"numof of a null page", g, ref(0) + "PUSH 1\nA_NUMOF\n" + ref(0) + "PUSH 2\nA_NUMOF", "null", {0, 0}, ""},
      {"push onto two dimensions keeps the page",
       g,
       ref(0) + "PUSH 1\nPUSH 1\nPUSH 2\nA_ALLOC\n" + ref(0) + "PUSH 5\nA_PUSHBACK",
       "*",
       {},
       "VM error: Tried pushing to a multi-dimensional array"},
      {"erase from two dimensions",
       g,
       ref(0) + "PUSH 1\nPUSH 1\nPUSH 2\nA_ALLOC\n" + ref(0) + "PUSH 0\nA_ERASE",
       "*",
       {},
       "VM error: Tried erasing from a multi-dimensional array"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArrayTest, ReallocKeepsOldRowsAndAddsNewOnes) {
  // A 2 by 2 array is reallocated as 3 by 5. The inner size applies only to the row that is added,
  // so the row lengths become 2, 2 and 5, and code that wants wider old rows cannot get them from
  // A_REALLOC.
  const std::string body = ref(0) + "PUSH 2\nPUSH 2\nPUSH 2\nA_ALLOC\n" + ref(0) + "PUSH 3\nPUSH 5\nPUSH 2\nA_REALLOC";
  RecordingHost host;
  auto r = run_text(fmt::format(".version 11\n.global a ArrayInt/2\n.function f Int\n{}\nPUSH 0\nRETURN\n.end\n", body),
                    "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // The global page holds the slot of the outer page, whose words are in turn the slots of the
  // rows.
  const vm::Page* top = r.vm->heap.live_page(r.vm->heap.slot(0).page()->values[0]);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->values.size(), 3u);
  std::vector<std::size_t> rows;
  for (int32_t s : top->values) rows.push_back(r.vm->heap.live_page(s)->values.size());
  EXPECT_EQ(rows, (std::vector<std::size_t>{2, 2, 5}));
}

TEST(ArrayTest, CopyFillFindSortReverse) {
  // The second global has another element type for the mismatch row, which needs both arrays
  // allocated so that the type check is reached.
  const char* two = ".global a ArrayInt\n.global b ArrayString";
  // Copying 1, 2, 3 from index 0 to index 1 of the same array must give [1, 1, 2, 3]; an ascending
  // copy in place would spread the first element into [1, 1, 1, 1]. A fill from -2 with count 5
  // covers -2 to 2, so only indices 0 to 2 are written and 3 is pushed. The end of a find is
  // exclusive: searching 0 to 2 misses the 3 stored at index 2.
  const Case cases[] = {
      {"copy within one array reads the old contents",
       kInts,
       filled(0, 4) + ref(0) + "PUSH 1\n" + ref(0) + "REF\nPUSH 0\nPUSH 3\nA_COPY",
       "[1, 1, 2, 3]",
       {3},
       ""},
      {"copy of nothing checks nothing", kInts, ref(0) + "PUSH 0\nPUSH 999\nPUSH 0\nPUSH 0\nA_COPY", "null", {0}, ""},
      {"copy past the end",
       kInts,
       filled(0, 2) + ref(0) + "PUSH 1\n" + ref(0) + "REF\nPUSH 0\nPUSH 2\nA_COPY",
       "[1, 2]",
       {},
       "VM error: Out of bounds array access"},
      {"copy between types",
       two,
       filled(0, 2) + ref(1) + "PUSH 2\nPUSH 1\nA_ALLOC\n" + ref(0) + "PUSH 0\n" + ref(1) +
           "REF\nPUSH 0\nPUSH 1\nA_COPY",
       "[1, 2]",
       {},
       "VM error: Array types do not match"},
      {"copy from a null array",
       ".global a ArrayInt\n.global b ArrayInt",
       filled(0, 2) + ref(0) + "PUSH 0\n" + ref(1) + "REF\nPUSH 0\nPUSH 1\nA_COPY",
       "[1, 2]",
       {},
       "invalid page index: 2"},
      {"fill with a negative start",
       kInts,
       ref(0) + "PUSH 10\nPUSH 1\nA_ALLOC\n" + ref(0) + "PUSH -2\nPUSH 5\nPUSH 7\nA_FILL",
       "[7, 7, 7, 0, 0, 0, 0, 0, 0, 0]",
       {3},
       ""},
      {"fill cut at the end",
       kInts,
       ref(0) + "PUSH 10\nPUSH 1\nA_ALLOC\n" + ref(0) + "PUSH 8\nPUSH 5\nPUSH 7\nA_FILL",
       "[0, 0, 0, 0, 0, 0, 0, 0, 7, 7]",
       {2},
       ""},
      {"fill past the end", kInts, filled(0, 2) + ref(0) + "PUSH 2\nPUSH 5\nPUSH 7\nA_FILL", "[1, 2]", {0}, ""},
      {"fill of a null array", kInts, ref(0) + "PUSH 0\nPUSH 5\nPUSH 7\nA_FILL", "null", {0}, ""},
      {"find", kInts, filled(0, 3) + ref(0) + "PUSH 0\nPUSH 100\nPUSH 3\nPUSH 0\nA_FIND", "[1, 2, 3]", {2}, ""},
      {"find outside the range",
       kInts,
       filled(0, 3) + ref(0) + "PUSH 0\nPUSH 2\nPUSH 3\nPUSH 0\nA_FIND",
       "[1, 2, 3]",
       {-1},
       ""},
      {"find with start past end",
       kInts,
       filled(0, 3) + ref(0) + "PUSH 2\nPUSH 1\nPUSH 2\nPUSH 0\nA_FIND",
       "[1, 2, 3]",
       {-1},
       ""},
      {"find in null", kInts, ref(0) + "PUSH 0\nPUSH 9\nPUSH 2\nPUSH 0\nA_FIND", "null", {-1}, ""},
      {"sort",
       kInts,
       ref(0) + "PUSH 3\nA_PUSHBACK\n" + ref(0) + "PUSH -1\nA_PUSHBACK\n" + ref(0) + "PUSH 2\nA_PUSHBACK\n" + ref(0) +
           "PUSH 0\nA_SORT",
       "[-1, 2, 3]",
       {},
       ""},
      {"sort of structs without a function",
       ".struct S\n.member x Int\n.global a ArrayStruct:0",
       ref(0) + "PUSH 2\nPUSH 1\nA_ALLOC\n" + ref(0) + "PUSH 0\nA_SORT",
       "*",
       {},
       "VM error: A_SORT(&NULL) called on ain_data_type 17"},
      {"reverse", kInts, filled(0, 3) + ref(0) + "A_REVERSE", "[3, 2, 1]", {}, ""},
      {"empty", kInts, ref(0) + "A_EMPTY\n" + filled(0, 1) + ref(0) + "A_EMPTY", "[1]", {1, 0}, ""},
      {"numof of global and of an int holding a bad slot",
       ".global a ArrayInt\n.global n Int 999",
       filled(0, 2) + "A_NUMOF_GLOB_1 0\nA_NUMOF_GLOB_1 1",
       "[1, 2]",
       {2},
       "invalid page index: 999"},
  };
  // In the row copying from a null array, the index 2 in the error is the heap slot of global b:
  // the global page has slot 0 and the array a has slot 1.
  for (const auto& c : cases) check(c);
}

TEST(ArrayTest, FloatSortOrdersByValueNotBits) {
  // Floats are stored as their raw 32 bits in the array words. An unsigned comparison of those
  // bits would put -1.0 last, because its sign bit is set.
  const std::string body = ref(0) + "F_PUSH 2.5\nA_PUSHBACK\n" + ref(0) + "F_PUSH -1.0\nA_PUSHBACK\n" + ref(0) +
                           "F_PUSH 0.5\nA_PUSHBACK\n" + ref(0) + "PUSH 0\nA_SORT";
  RecordingHost host;
  auto r = run_text(fmt::format(".version 11\n.global a ArrayFloat\n.function f Int\n{}\nPUSH 0\nRETURN\n.end\n", body),
                    "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // memcpy takes the bits of the float unchanged, where a cast to int would convert the value,
  // turning 2.5 into 2.
  const auto bits = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
  };
  EXPECT_EQ(global_array(*r.vm, 0), fmt::format("[{}, {}, {}]", bits(-1.0f), bits(0.5f), bits(2.5f)));
}

TEST(ArrayTest, StringArraysOwnTheirSlots) {
  // Push onto a null array, find (which consumes its needle), sort by bytes,
  // then drop everything: only the global page may stay.
  std::string body;
  // The strings are pushed out of order, and "app" is a prefix of "apple", so the search must
  // compare whole strings and the sort must put the shorter one first.
  for (const char* t : {"pear", "apple", "app", "fig"}) body += ref(0) + fmt::format("S_PUSH \"{}\"\nA_PUSHBACK\n", t);
  // The search runs before the sort, so it finds "app" at index 2, its place in the order of
  // pushing.
  body += ref(0) + "PUSH 0\nPUSH 9\nS_PUSH \"app\"\nPUSH 0\nA_FIND\n";
  body += ref(0) + "PUSH 0\nA_SORT\n";
  RecordingHost host;
  auto r =
      run_text(fmt::format(".version 11\n.global a ArrayString\n.function f Int\n{}\nRETURN\n.end\n", body), "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // The body has no PUSH 0 at its end, so the index found serves as the return value of f and is
  // the only word left. This also shows that the sort took its operands off the stack.
  EXPECT_EQ(r.vm->stack, std::vector<int32_t>{2});
  EXPECT_EQ(global_texts(*r.vm, 0), (std::vector<std::string>{"app", "apple", "fig", "pear"}));
  // Global page, the array page and its four strings.
  EXPECT_EQ(live_slots(*r.vm), 6u);
}

// A search of an array that is still a null page finds nothing and leaves
// its needle alone: nothing tells the needle's type.
TEST(ArrayTest, StringFindInANullArrayKeepsTheNeedle) {
  // No A_ALLOC comes first, so the variable still refers to a null page when the search starts.
  // The range 0 to 9 is accepted although there are no elements.
  const std::string body = ref(0) + "PUSH 0\nPUSH 9\nS_PUSH \"x\"\nPUSH 0\nA_FIND";
  RecordingHost host;
  auto r =
      run_text(fmt::format(".version 11\n.global a ArrayString\n.function f Int\n{}\nRETURN\n.end\n", body), "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(r.vm->stack, std::vector<int32_t>{-1});
  // Global page, the null array and the needle.
  EXPECT_EQ(live_slots(*r.vm), 3u);
}

TEST(ArrayTest, StringFindRefusesADeadElement) {
  // The ASSIGN writes -1 over the string slot of element 0, making it a word that refers to no
  // string. The search starts at that element and has to report it rather than skip it.
  const std::string body = ref(0) + "PUSH 2\nPUSH 1\nA_ALLOC\n" + ref(0) + "REF\nPUSH 0\nPUSH -1\nASSIGN\nPOP\n" +
                           ref(0) + "PUSH 0\nPUSH 9\nS_PUSH \"x\"\nPUSH 0\nA_FIND";
  RecordingHost host;
  auto r =
      run_text(fmt::format(".version 11\n.global a ArrayString\n.function f Int\n{}\nRETURN\n.end\n", body), "f", host);
  EXPECT_EQ(error_text(r.result), "invalid string index: -1");
}

// A struct array whose constructor and destructor say what they do; the
// comparison function of the sort takes its two structs by value.
TEST(ArrayTest, StructElementsAreConstructedDestroyedAndSurviveASortByFunction) {
  AinBuilder b(11);
  // This function takes index 0. A_SORT reads an operand of 0 as no comparison function, so cmp
  // must have a different index to be called at all.
  b.function("NULL").end();
  auto st = b.structure("S");
  // The constructor and destructor are bound by name here, before functions with those names are
  // added below.
  st.member("k", AinDataType::Int).constructor("S@0").destructor("S@1");
  const int32_t hello = b.string("ctor");
  const int32_t bye = b.string("dtor");
  const int32_t arr = b.global("a", type(AinDataType::ArrayStruct, 0, 1));
  auto ctor = b.function("S@0");
  // The S_POP removes the string still on the stack after the system call, so the constructor
  // returns with the stack as it found it.
  ctor.emit("S_PUSH", hello).emit("CALLSYS", kOutput).emit("S_POP").emit("RETURN");
  auto dtor = b.function("S@1");
  dtor.emit("S_PUSH", bye).emit("CALLSYS", kOutput).emit("S_POP").emit("RETURN");
  // cmp(a, b) = b.k - a.k: descending.
  auto cmp = b.function("cmp")
                 .returns(AinDataType::Int)
                 .arg("x", type(AinDataType::Struct, 0))
                 .arg("y", type(AinDataType::Struct, 0));
  // The second argument is loaded before the first, so SUB yields y.k - x.k. For keys 0 and 4 that
  // is 4, a positive result, which places the second struct first.
  cmp.emit("PUSHLOCALPAGE").emit("PUSH", 1).emit("REF").emit("PUSH", 0).emit("REF");
  cmp.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 0).emit("REF");
  cmp.emit("SUB").emit("RETURN");
  auto m = b.function("main").returns(AinDataType::Int);
  m.emit("PUSHGLOBALPAGE").emit("PUSH", arr).emit("PUSH", 3).emit("PUSH", 1).emit("A_ALLOC");
  for (int i = 0; i < 3; ++i) {
    // Two REFs are needed: the first fetches the array's slot from the global, and the second
    // fetches the struct's slot from element i.
    m.emit("PUSHGLOBALPAGE").emit("PUSH", arr).emit("REF").emit("PUSH", i).emit("REF");
    // The keys are 0, 7 % 5 = 2 and 14 % 5 = 4. They start in ascending order, so the descending
    // sort has to move elements.
    m.emit("PUSH", 0).emit("PUSH", (i * 7) % 5).emit("ASSIGN").emit("POP");
  }
  m.emit("PUSHGLOBALPAGE").emit("PUSH", arr).emit("PUSH", fn("cmp")).emit("A_SORT");
  // The member sort restores ascending order, which puts the struct with key 0 first. Without it
  // the realloc below would keep the struct with key 4.
  m.emit("PUSHGLOBALPAGE").emit("PUSH", arr).emit("PUSH", 0).emit("A_SORT_MEM");
  m.emit("PUSHGLOBALPAGE").emit("PUSH", arr).emit("PUSH", 1).emit("PUSH", 1).emit("A_REALLOC");
  m.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_main(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  // Keys 0, 2, 4 sorted descending then ascending by member; shrinking to one
  // element destroys the two others. The sort itself destroys only copies.
  std::size_t ctors = 0, dtors = 0;
  // The constructor and the destructor are the only code producing output, so any text other than
  // "ctor" is counted as a destructor call.
  for (const auto& o : host.outputs) (o == "ctor" ? ctors : dtors)++;
  // Only A_ALLOC constructs structs. The by-value copies passed to cmp run the destructor when
  // they go but no constructor, so the two counts are not meant to match.
  EXPECT_EQ(ctors, 3u);
  const vm::Page* top = v.heap.live_page(v.heap.slot(0).page()->values[static_cast<std::size_t>(arr)]);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->values.size(), 1u);
  const vm::Page* first = v.heap.live_page(top->values[0]);
  ASSERT_NE(first, nullptr);
  // The shrinking realloc keeps the front of the array, so the survivor is the smallest key.
  EXPECT_EQ(first->values[0], 0);
  // Three comparisons each destroy their two copies, then the shrink destroys
  // two elements; the global page, the array and one struct stay.
  EXPECT_EQ(dtors, 8u);
  EXPECT_EQ(live_slots(v), 3u);
  EXPECT_EQ(host.outputs.back(), "dtor");
}

TEST(ArrayTest, SortByMemberChecks) {
  const char* g = ".struct S\n.member x Int\n.global a ArrayStruct:0\n.global b ArrayInt";
  // S has one member, so 0 is its only valid index and 1 is the first one refused. The second row
  // fills global b and sorts that, which leaves global 0 a null page. Sorting a null page is no
  // error.
  const Case cases[] = {
      {"member index equal to the member count",
       g,
       ref(0) + "PUSH 1\nPUSH 1\nA_ALLOC\n" + ref(0) + "PUSH 1\nA_SORT_MEM",
       "*",
       {},
       "VM error: A_SORT_MEM called with invalid member index"},
      {"not a struct array",
       g,
       filled(1, 2) + ref(1) + "PUSH 0\nA_SORT_MEM",
       "null",
       {},
       "VM error: A_SORT_MEM called on something other than an array of structs"},
      {"null page", g, ref(0) + "PUSH 0\nA_SORT_MEM", "null", {}, ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArrayTest, SortWithAComparisonFunctionIsStable) {
  // Sorted by the value modulo 10: equal keys keep their order.
  std::string body;
  // The keys are 1, 2, 1, 2, 1. A stable sort must therefore keep 31, 21, 11 in that order,
  // followed by 12, 2; the original values show whether equal keys changed places.
  for (int v : {31, 12, 21, 2, 11}) body += ref(0) + fmt::format("PUSH {}\nA_PUSHBACK\n", v);
  body += ref(0) + "PUSH &cmp\nA_SORT\n";
  // NULL is declared first so that &cmp is not 0, the operand that stands for no function. The
  // comparison returns x % 10 - y % 10, for example 1 - 2 = -1 for 31 and 12.
  const std::string text = fmt::format(
      ".version 11\n.global a ArrayInt\n.function NULL\nRETURN\n.end\n"
      ".function cmp Int\n.arg x Int\n.arg y Int\n"
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 10\nMOD\nPUSHLOCALPAGE\nPUSH 1\nREF\nPUSH 10\nMOD\nSUB\nRETURN\n.end\n"
      ".function f Int\n{}\nPUSH 0\nRETURN\n.end\n",
      body);
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(global_array(*r.vm, 0), "[31, 21, 11, 12, 2]");
}

TEST(ArrayTest, RefAndStructCopiesByVersion) {
  // A_REF of a struct slot: the same slot from version 11 on, a copy before.
  for (int32_t version : {10, 11}) {
    // The code leaves three words: the struct's slot, the result of A_REF on a duplicate of it,
    // and the result of SR_REF2 on the same struct. The last one is returned by f, which is why no
    // PUSH 0 follows.
    const std::string text = fmt::format(
        ".version {}\n.struct S\n.member x Int\n.global o Struct:0\n"
        ".function f Int\nPUSHGLOBALPAGE\nPUSH 0\nREF\nDUP\nA_REF\nPUSHGLOBALPAGE\nPUSH 0\nREF\nSR_REF2 "
        "0\nRETURN\n.end\n",
        version);
    RecordingHost host;
    auto r = run_text(text, "f", host);
    ASSERT_TRUE(r.result.has_value()) << version << ": " << error_text(r.result);
    ASSERT_EQ(r.vm->stack.size(), 3u);
    const int32_t o = r.vm->stack[0];
    EXPECT_EQ(r.vm->stack[1] == o, version >= 11) << version;
    // SR_REF2 makes a new struct in both versions, unlike A_REF.
    EXPECT_NE(r.vm->stack[2], o);
    // REF and DUP only push the slot number without counting it. The global holds one reference,
    // and in version 11 A_REF adds a second; in version 10 its copy leaves the original's count at
    // 1.
    EXPECT_EQ(r.vm->heap.slot(static_cast<std::size_t>(o)).ref_count, version >= 11 ? 2 : 1) << version;
  }
}

// Struct S {int k} whose destructor appends k to global 0 and struct C whose
// constructor appends 100 to it; global 1 holds S elements, global 2 C ones.
const char* kLogged =
    ".version 11\n"
    ".struct S\n.member k Int\n.destructor S@1\n"
    ".struct C\n.member k Int\n.constructor C@0\n"
    ".global log ArrayInt\n.global a ArrayStruct:0\n.global c ArrayStruct:1\n"
    ".function NULL\nRETURN\n.end\n"
    ".function S@1\nPUSHGLOBALPAGE\nPUSH 0\nPUSHSTRUCTPAGE\nPUSH 0\nREF\nA_PUSHBACK\nRETURN\n.end\n"
    ".function C@0\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 100\nA_PUSHBACK\nRETURN\n.end\n";

// n S elements in global 1 with k = 0 .. n-1.
std::string logged_structs(int n) {
  // Allocation logs nothing for these elements because S has a destructor but no constructor, so
  // the log starts empty for the instruction being tested.
  std::string s = ref(1) + fmt::format("PUSH {}\nPUSH 1\nA_ALLOC\n", n);
  // Since k equals the element's original index, the log reads directly as the order in which
  // elements were released.
  for (int i = 0; i < n; ++i) s += ref(1) + fmt::format("REF\nPUSH {}\nREF\nPUSH 0\nPUSH {}\nASSIGN\nPOP\n", i, i);
  return s;
}

TEST(ArrayTest, ElementsAreBuiltAndReleasedInTheirOrder) {
  // This type hides the Case of the enclosing namespace within the test. Its log field is the
  // expected text of global 0 after the run.
  struct Case {
    const char* name;
    std::string body;
    const char* log;
  };
  // Emptying an array releases from the back, while a shrinking realloc from 4 to 1 releases 1, 2,
  // 3 from the front of the removed part. In the fill row, DUP keeps the new struct on the stack
  // while its k is set to 42. The old elements 0 and 1 go first, and the struct passed in goes
  // last, since the array holds copies. The growing row logs 100 once for the first element and
  // twice for the two added.
  const Case cases[] = {
      {"realloc to 0 releases the last first", logged_structs(3) + ref(1) + "PUSH 0\nPUSH 1\nA_REALLOC", "[2, 1, 0]"},
      {"a shrinking realloc releases in ascending order", logged_structs(4) + ref(1) + "PUSH 1\nPUSH 1\nA_REALLOC",
       "[1, 2, 3]"},
      {"free releases the last first", logged_structs(3) + ref(1) + "A_FREE", "[2, 1, 0]"},
      {"alloc over an old array releases it the same way", logged_structs(2) + ref(1) + "PUSH 1\nPUSH 1\nA_ALLOC",
       "[1, 0]"},
      {"pop releases the last", logged_structs(3) + ref(1) + "A_POPBACK", "[2]"},
      {"erase releases the erased one", logged_structs(3) + ref(1) + "PUSH 1\nA_ERASE\nPOP", "[1]"},
      {"fill releases each old element, then its own value",
       logged_structs(2) + ref(1) + "PUSH 0\nPUSH 2\nNEW 0 -1\nDUP\nPUSH 0\nPUSH 42\nASSIGN\nPOP\nA_FILL\nPOP",
       "[0, 1, 42]"},
      {"a growing realloc constructs the new elements",
       ref(2) + "PUSH 1\nPUSH 1\nA_ALLOC\n" + ref(2) + "PUSH 3\nPUSH 1\nA_REALLOC", "[100, 100, 100]"},
      {"pushing onto a null struct array constructs nothing", ref(2) + "PUSH -1\nA_PUSHBACK", "null"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    auto r = run_text(std::string(kLogged) + ".function f Int\n" + c.body + "\nPUSH 0\nRETURN\n.end\n", "f", host);
    ASSERT_TRUE(r.result.has_value()) << c.name << ": " << error_text(r.result);
    // The log is read while the VM still holds its globals, so surviving elements have not been
    // destroyed: popping one of three structs logs just [2].
    EXPECT_EQ(global_array(*r.vm, 0), c.log) << c.name;
  }
}

// Success or the error of a result, whatever it holds.
template <typename T>
vm::VmResult<void> outcome(vm::VmResult<T> r) {
  // Drops the value and keeps the error, which lets operations returning a page or a count share
  // the function type used by the refusal table.
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

// The array operations as the Array library calls them: their refusals and
// the shapes of what they build.
TEST(ArrayTest, ResizingOperationsCalledDirectly) {
  RecordingHost host;
  // The trivial f is run only to obtain a VM loaded with the logging structs; the operations below
  // are then called on it from C++.
  auto r = run_text(std::string(kLogged) + ".function f Int\nPUSH 0\nRETURN\n.end\n", "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  using Sizes = std::vector<int32_t>;
  // A lambda rather than one shared page, because the operations receive the page by reference and
  // may change or replace it.
  const auto struct_page = [] { return std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 1)); };
  struct Refusal {
    const char* name;
    std::function<vm::VmResult<void>()> call;
    const char* error;
  };
  // A plain int as a declared type, which leaves no room for a second dimension when it is used as
  // an element.
  const script::AinType int_type(AinDataType::Int, -1, 0);
  // Each entry builds its own operands when called, so the order of the rows does not matter. The
  // local page outlives the operation it is passed to and is freed when the lambda returns.
  const Refusal refusals[] = {
      {"realloc of a struct page",
       [&] {
         vm::OptPage p = struct_page();
         return vm::array_realloc(v, p, 1, Sizes{2}, 14, -1, true, -1, host);
       },
       "VM error: Not an array"},
      {"push onto a struct page",
       [&] {
         vm::OptPage p = struct_page();
         return vm::array_push_back(v, p, 1, 14, -1, -1, host);
       },
       "VM error: Not an array"},
      {"pop from a struct page",
       [&] {
         vm::OptPage p = struct_page();
         return vm::array_pop_back(v, p, host);
       },
       "VM error: Not an array"},
      {"insert into a struct page",
       [&] {
         vm::OptPage p = struct_page();
         return vm::array_insert(v, p, 0, 1, 14, -1, -1, host);
       },
       "VM error: Not an array"},
      {"erase from a struct page",
       [&]() -> vm::VmResult<void> {
         vm::OptPage p = struct_page();
         return outcome(vm::array_erase(v, p, 0, host));
       },
       "VM error: Not an array"},
      {"pop from two dimensions",
       [&]() -> vm::VmResult<void> {
         // TRY returns early with the allocation's own error, so a failure while preparing the
         // array would show up as a wrong message in the comparison below.
         vm::OptPage p = TRY(vm::alloc_ranked_array(v, 2, Sizes{1, 1}, 14, -1, true, -1, host));
         return vm::array_pop_back(v, p, host);
       },
       "VM error: Tried popping from a multi-dimensional array"},
      {"insert into two dimensions",
       [&]() -> vm::VmResult<void> {
         vm::OptPage p = TRY(vm::alloc_ranked_array(v, 2, Sizes{1, 1}, 14, -1, true, -1, host));
         return vm::array_insert(v, p, 0, 1, 14, -1, -1, host);
       },
       "VM error: Tried inserting into a multi-dimensional array"},
      {"realloc of rank 0 of a null array",
       [&] {
         // A default OptPage is a null array. The rank of 0 is refused even though a size is
         // supplied.
         vm::OptPage p;
         return vm::array_realloc(v, p, 0, Sizes{2}, 14, -1, true, -1, host);
       },
       "VM error: Tried to allocate 0-rank array"},
      {"alloc of a reference to a struct",
       [&] { return outcome(vm::alloc_ranked_array(v, 1, Sizes{2}, 21, -1, true, -1, host)); },
       "VM error: attempt to array-allocate non-array type 21"},
      {"constructed elements of no struct",
       [&] { return outcome(vm::alloc_ranked_array(v, 1, Sizes{2}, 17, 7, true, -1, host)); },
       "VM error: invalid struct index 7"},
      {"a declared-type array without sizes",
       [&] { return outcome(vm::alloc_array(v, int_type, Sizes{}, false, host)); }, "VM error: Missing array length"},
      {"a second size for an int element",
       [&] {
         // The first size makes the array itself and the second would need elements that are
         // arrays, which an int cannot be.
         return outcome(vm::alloc_array(v, int_type, Sizes{2, 2}, false, host));
       },
       "VM error: Too many array dimensions"},
      {"constructed declared elements of no struct",
       [&] { return outcome(vm::alloc_array(v, script::AinType(AinDataType::Struct, 9, 0), Sizes{1}, true, host)); },
       "VM error: invalid struct index 9"},
  };
  for (const auto& c : refusals) EXPECT_EQ(error_text(c.call()), c.error) << c.name;

  // Three dimensions with two sizes: the innermost are null pages, each in a
  // slot of its own.
  auto deep = vm::alloc_ranked_array(v, 3, Sizes{2, 3}, 14, -1, true, -1, host);
  ASSERT_TRUE(deep.has_value() && *deep) << error_text(deep);
  // Two rows of three elements make six words. Collecting them in a set exposes any slot that two
  // elements share, since the set would then hold fewer than six.
  std::set<int32_t> inner;
  for (int32_t row : (*deep)->values)
    for (int32_t w : v.heap.live_page(row)->values) {
      EXPECT_TRUE(v.heap.is_live(w) && v.heap.slot(w).is_null_page()) << w;
      inner.insert(w);
    }
  EXPECT_EQ(inner.size(), 6u);
  // The generic array: a legacy element type gives the legacy array, any
  // other keeps its element type; no element type makes generic elements.
  struct Generic {
    // The element type passed in, the type and the element type expected on the page, and the
    // expected words.
    int32_t element, index, v11;
    std::vector<int32_t> words;  // -2: a live null page
  };
  // With element type 10 the request for 79 yields a page of type 14 with zeros and no separate
  // element type. With 21 the page keeps type 79, records 21, and holds -1 words. With -1 the
  // elements are null pages and both type fields are 79.
  for (const Generic& g : {Generic{21, 79, 21, {-1, -1}}, Generic{-1, 79, 79, {-2, -2}}, Generic{10, 14, -1, {0, 0}}}) {
    auto p = vm::alloc_ranked_array(v, 1, Sizes{2}, 79, -1, true, g.element, host);
    ASSERT_TRUE(p.has_value() && *p) << g.element;
    EXPECT_EQ((*p)->index, g.index) << g.element;
    EXPECT_EQ((*p)->v11_elem_type, g.v11) << g.element;
    for (std::size_t i = 0; i < 2; ++i) {
      const int32_t w = (*p)->values[i];
      // The slot numbers of the null pages are not known beforehand, so the marker -2 leads to a
      // check of the slot's state instead of a comparison of words.
      if (g.words[i] == -2)
        EXPECT_TRUE(v.heap.is_live(w) && v.heap.slot(w).is_null_page()) << g.element;
      else
        EXPECT_EQ(w, g.words[i]) << g.element;
    }
  }
  // A declared generic element: nested arrays for further sizes, an empty
  // array page of its element type when constructed, -1 otherwise.
  const script::AinType ints = nested(AinDataType::Array, int_type);
  auto nested_rows = vm::alloc_array(v, ints, Sizes{2, 3}, false, host);
  ASSERT_TRUE(nested_rows.has_value() && *nested_rows);
  // The second size, 3, is the length of each inner int array, whose elements are zeroed.
  for (int32_t w : (*nested_rows)->values) EXPECT_EQ(v.heap.live_page(w)->values, (std::vector<int32_t>{0, 0, 0}));
  auto built = vm::alloc_array(v, ints, Sizes{1}, true, host);
  ASSERT_TRUE(built.has_value() && *built);
  ASSERT_NE(v.heap.live_page((*built)->values[0]), nullptr);
  EXPECT_TRUE(v.heap.live_page((*built)->values[0])->values.empty());
  auto unbuilt = vm::alloc_array(v, ints, Sizes{2}, false, host);
  ASSERT_TRUE(unbuilt.has_value() && *unbuilt);
  // Without construction the elements are -1 and refer to no page at all, unlike the null pages of
  // the ranked array above, which occupy live slots.
  EXPECT_EQ((*unbuilt)->values, (std::vector<int32_t>{-1, -1}));

  // Erasing an element of two words takes both.
  auto optionals = vm::alloc_array(v, nested(AinDataType::Option, int_type), Sizes{3}, false, host);
  ASSERT_TRUE(optionals.has_value() && *optionals);
  (*optionals)->values = {5, 0, -1, 1, 7, 0};
  // The index counts elements, not words. Element 1 occupies words 2 and 3, so the pair -1, 1 goes
  // while 5, 0 and 7, 0 stay. The returned 1 reports a removal.
  EXPECT_EQ(*vm::array_erase(v, *optionals, 1, host), 1);
  EXPECT_EQ((*optionals)->values, (std::vector<int32_t>{5, 0, 7, 0}));

  // Inserting into an empty page puts the value first; a negative erase
  // index erases nothing.
  vm::OptPage empty = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
  // Index 7 is far past the end of an array of length 0 and is brought down to 0.
  ASSERT_TRUE(vm::array_insert(v, empty, 7, 5, 14, -1, -1, host).has_value());
  EXPECT_EQ(empty->values, std::vector<int32_t>{5});
  EXPECT_EQ(*vm::array_erase(v, empty, -1, host), 0);
  // Pushing onto a null string array lets the default string go.
  const std::size_t live = live_slots(v);
  const int32_t x = vm::heap::alloc_string(v.heap, core::VexlonString::from_raw("x"));
  vm::OptPage strings;
  ASSERT_TRUE(vm::array_push_back(v, strings, x, 16, -1, -1, host).has_value());
  // The element is the very slot that was passed in, so the array takes over the string instead of
  // copying it.
  EXPECT_EQ(strings->values, std::vector<int32_t>{x});
  // The only slot added is that of x. The page itself is held by the OptPage and takes no heap
  // slot.
  EXPECT_EQ(live_slots(v), live + 1);
  // Reallocating strings to 0 releases them last first: the first element's
  // slot is the last freed and the first handed out again.
  auto four = vm::alloc_ranked_array(v, 1, Sizes{4}, 16, -1, true, -1, host);
  ASSERT_TRUE(four.has_value() && *four);
  // The page is moved out of the result because the realloc replaces it through the reference and
  // leaves it null.
  vm::OptPage page = std::move(*four);
  // The slot numbers are copied now, since the page holding them no longer exists after the
  // realloc.
  const std::vector<int32_t> elements = page->values;
  ASSERT_TRUE(vm::array_realloc(v, page, 1, Sizes{0}, 16, -1, true, -1, host).has_value());
  EXPECT_FALSE(page);
  std::vector<int32_t> again;
  for (int i = 0; i < 4; ++i) again.push_back(vm::heap::alloc_string(v.heap, core::VexlonString::from_raw("y")));
  EXPECT_EQ(again, elements);
}

// Copy, fill, search and sort as the instructions call them: the order of
// their checks and what each consumes.
TEST(ArrayTest, CopyFillFindAndSortCalledDirectly) {
  // T becomes struct 2, after S and C, and has a string member before an int one for the member
  // sorts. The functions same and same_text return 1 for equal arguments; the second loads its
  // string parameters with S_REF.
  const std::string image = std::string(kLogged) +
                            ".struct T\n.member name String\n.member x Int\n"
                            ".function same Int\n.arg x Int\n.arg y Int\n"
                            "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF\nEQUALE\nRETURN\n.end\n"
                            ".function same_text Int\n.arg x String\n.arg y String\n"
                            "PUSHLOCALPAGE\nPUSH 0\nS_REF\nPUSHLOCALPAGE\nPUSH 1\nS_REF\nS_EQUALE\nRETURN\n.end\n"
                            ".function f Int\nPUSH 0\nRETURN\n.end\n";
  RecordingHost host;
  auto r = run_text(image, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  // Removes the return value of f, so that the later checks for an empty stack can notice words
  // left behind by a comparison call.
  v.stack.clear();
  const auto str = [&](const char* t) { return vm::heap::alloc_string(v.heap, core::VexlonString::from_raw(t)); };
  // Puts the page into a heap slot and returns the slot number, because these operations name
  // their arrays by slot.
  const auto array = [&](int32_t code, int32_t rank, std::vector<int32_t> w) {
    auto p = std::make_unique<vm::Page>(vm::page::make_array(code, -1, rank, 0, -1));
    p->values = std::move(w);
    return vm::heap::alloc_page(v.heap, std::move(p));
  };
  // A null pointer becomes the word -1, an element that refers to no string; the search and sort
  // checks need such a hole.
  const auto strs = [&](std::vector<const char*> w) {
    std::vector<int32_t> slots;
    for (const char* t : w) slots.push_back(t ? str(t) : -1);
    return array(16, 1, std::move(slots));
  };
  const auto texts = [&](int32_t a) {
    std::vector<std::string> out;
    for (int32_t w : v.heap.live_page(a)->values) out.push_back(string_at(v, w));
    return out;
  };
  // A live slot without a page, which is what an array variable refers to before anything is
  // allocated.
  const int32_t null_slot = vm::heap::alloc_page(v.heap, nullptr);
  const int32_t grid = array(14, 2, {});
  const int32_t a = array(14, 1, {1, 2, 3, 4});
  const int32_t s = strs({"a", "b"});
  const int32_t object =
      vm::heap::alloc_page(v.heap, std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 1)));
  struct Copy {
    int32_t dst, di, src, si, n;
    std::string error;
  };
  // Several rows break two rules at once, and the message shows which check comes first. The
  // destination is checked before the source, the rank before the types, and the types before the
  // bounds. In the last row 3 + 2 = 5 exceeds the length of 4.
  const Copy copies[] = {
      {null_slot, 0, 9999, 0, 1, fmt::format("invalid page index: {}", null_slot)},
      {a, 0, null_slot, 0, 1, fmt::format("invalid page index: {}", null_slot)},
      {object, 0, a, 0, 1, "VM error: Not an array"},
      {grid, 0, s, 0, 1, "VM error: Tried to copy to/from a multi-dimensional array"},
      {a, -1, s, 0, 1, "VM error: Array types do not match"},
      {a, -1, a, 0, 1, "VM error: Out of bounds array access"},
      {a, 0, a, -1, 1, "VM error: Out of bounds array access"},
      {a, 3, a, 0, 2, "VM error: Out of bounds array access"},
  };
  for (const auto& c : copies)
    EXPECT_EQ(error_text(vm::array_copy(v, c.dst, c.di, c.src, c.si, c.n, host)), c.error) << c.error;
  // Copied strings get slots of their own; the old ones go.
  const std::size_t live = live_slots(v);
  const int32_t d = strs({"x", "y", "z"});
  ASSERT_TRUE(vm::array_copy(v, d, 1, s, 0, 2, host).has_value());
  EXPECT_EQ(texts(d), (std::vector<std::string>{"x", "a", "b"}));
  EXPECT_NE(v.heap.live_page(d)->values[1], v.heap.live_page(s)->values[0]);
  // Array d accounts for the four slots: its page and three strings. The two copies added by
  // array_copy are balanced by the release of "y" and "z".
  EXPECT_EQ(live_slots(v), live + 4);
  // Fill consumes its value, also when it writes nothing.
  EXPECT_EQ(error_text(vm::array_fill(v, object, 0, 1, 0, host)), "VM error: Not an array");
  EXPECT_EQ(error_text(vm::array_fill(v, 9999, 0, 1, 0, host)), "invalid page index: 9999");
  // A null array is accepted and gives a count of 0, whereas a struct page or a dead slot is an
  // error.
  EXPECT_EQ(*vm::array_fill(v, null_slot, 0, 1, 5, host), 0);
  // Starting at 1, only two of the five elements asked for exist. Both receive "q", and the string
  // passed in is released as well.
  EXPECT_EQ(*vm::array_fill(v, d, 1, 5, str("q"), host), 2);
  EXPECT_EQ(texts(d), (std::vector<std::string>{"x", "q", "q"}));
  // With a count of 0 nothing is written, yet "r" must still be released; otherwise the slot count
  // below would be one higher.
  EXPECT_EQ(*vm::array_fill(v, d, 1, 0, str("r"), host), 0);
  EXPECT_EQ(live_slots(v), live + 4);
  // Find: a string needle must be a string; an element that is none stops the
  // search; a comparison function's index counts from the array's start, and
  // a string parameter gets copies of its own.
  const int32_t holes = strs({"x", "y", nullptr, "z"});
  // The needle is checked first, so a bad one is reported although the array also contains a bad
  // element.
  EXPECT_EQ(error_text(vm::array_find(v, holes, 0, 9, 12345, 0, host)), "invalid string index: 12345");
  EXPECT_EQ(*vm::array_find(v, holes, 0, 9, str("y"), 0, host), 1);
  // The order is x, y, hole, z. The search for "y" above ends at index 1 before reaching the hole,
  // this one runs into it at index 2, and the next starts beyond it at 3.
  EXPECT_EQ(error_text(vm::array_find(v, holes, 0, 9, str("z"), 0, host)), "invalid string index: -1");
  EXPECT_EQ(*vm::array_find(v, holes, 3, 9, str("z"), 0, host), 3);
  EXPECT_EQ(*vm::array_find(v, null_slot, 0, 9, 0, 0, host), -1);
  const int32_t same = *v.image.function_index_str("same");
  // The start index is 2, and the match at the first element examined is reported as 2 and not as
  // 0.
  EXPECT_EQ(*vm::array_find(v, a, 2, 9, 3, same, host), 2);
  EXPECT_EQ(*vm::array_find(v, a, 3, 9, 3, same, host), -1);
  const int32_t same_text = *v.image.function_index_str("same_text");
  const int32_t needle = str("z");
  // Counted after the needle has received its slot, so the search with same_text must leave the
  // number of slots as it was, including the copies made for its parameters.
  const std::size_t before_find = live_slots(v);
  EXPECT_EQ(*vm::array_find(v, holes, 3, 9, needle, same_text, host), 3);
  EXPECT_EQ(live_slots(v), before_find);
  EXPECT_TRUE(v.stack.empty());
  // The object page word before the comparison operand.
  v.sort_operand_flag = 1;
  // With the flag set, two words are popped: the function on top and the page below it. Page 5 is
  // refused, while -1 below stands for no object and lets the function 7 through.
  v.stack = {5, 7};
  EXPECT_EQ(error_text(vm::pop_compare_function(v)),
            "VM error: $array compare method on object page 5 is not supported");
  v.stack = {-1, 7};
  EXPECT_EQ(*vm::pop_compare_function(v), 7);
  // The successful call above consumed both words, so nothing is left to pop.
  EXPECT_EQ(error_text(vm::pop_compare_function(v)), "stack underflow");
  v.sort_operand_flag = 0;
  // Sort: a failed sort keeps the order; bools sort signed; a string sort by
  // a function hands it copies.
  const int32_t unsorted = strs({"b", nullptr, "a"});
  // The words are copied rather than referenced, so they can be compared with the array after the
  // failed sort.
  const std::vector<int32_t> order = v.heap.live_page(unsorted)->values;
  EXPECT_EQ(error_text(vm::array_sort(v, unsorted, 0, host)), "invalid string index: -1");
  EXPECT_EQ(v.heap.live_page(unsorted)->values, order);
  const int32_t bools = array(50, 1, {1, 0, -3});
  ASSERT_TRUE(vm::array_sort(v, bools, 0, host).has_value());
  EXPECT_EQ(v.heap.live_page(bools)->values, (std::vector<int32_t>{-3, 0, 1}));
  EXPECT_EQ(error_text(vm::array_sort(v, array(66, 1, {1, 0}), 0, host)),
            "VM error: A_SORT(&NULL) called on ain_data_type 66");
  const int32_t words = strs({"bb", "b", "a"});
  const std::size_t before_sort = live_slots(v);
  // same_text answers only 0 or 1 and so defines no useful order. The test looks at the slot count
  // alone, which shows whether the copies made for the calls are released.
  ASSERT_TRUE(vm::array_sort(v, words, same_text, host).has_value());
  EXPECT_EQ(live_slots(v), before_sort);
  // Sort by a string member: by its bytes; then the checks.
  auto structs = std::make_unique<vm::Page>(vm::page::make_array(17, 2, 1, 0, -1));
  for (const char* t : {"pear", "fig", "apple"}) {
    const int32_t m = *vm::heap::new_struct(v.heap, 2);
    // The string's slot is stored in member 0 of the new struct, through the same function that
    // assigns a variable of a page.
    ASSERT_TRUE(vm::assign_page_var(v, m, 0, 12, str(t), host).has_value());
    structs->values.push_back(m);
  }
  const int32_t by_member = vm::heap::alloc_page(v.heap, std::move(structs));
  // The array holds struct slots, and sorting rearranges those, so the names below are read
  // through the structs in their new order.
  ASSERT_TRUE(vm::sort_array_by_member(v, by_member, 0).has_value());
  std::vector<std::string> names;
  for (int32_t w : v.heap.live_page(by_member)->values) names.push_back(string_at(v, v.heap.live_page(w)->values[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "fig", "pear"}));
  // A reference to the page inside the heap, through which the following lines damage the array
  // one step at a time and repair it before the next check.
  vm::Page& members = *v.heap.live_page(by_member);
  // No struct 9 exists in the image, so the sort has no member list to check the index against.
  members.array_struct_type = 9;
  EXPECT_EQ(error_text(vm::sort_array_by_member(v, by_member, 0)),
            "VM error: A_SORT_MEM called with invalid struct_type");
  members.array_struct_type = 2;
  EXPECT_EQ(error_text(vm::sort_array_by_member(v, by_member, -1)),
            "VM error: A_SORT_MEM called with invalid member index");
  // An element that is not a live struct is found only when its member is read, after the struct
  // type and the member index have passed.
  members.values.push_back(-1);
  EXPECT_EQ(error_text(vm::sort_array_by_member(v, by_member, 1)), "invalid page index: -1");
  members.values.pop_back();
  // Member 1 exists in the declaration of T but no longer in this struct's page, so the page's own
  // length must be checked too.
  v.heap.live_page(members.values[0])->values.pop_back();
  EXPECT_EQ(error_text(vm::sort_array_by_member(v, by_member, 1)), "VM error: invalid page variable index 1 (len=1)");
}

}  // namespace

namespace {

TEST(ArrayTest, ElementsAsLibraryArgumentsAndTheLibrarySort) {
  std::string body = ref(0);
  // The pushes give the array [3, 1, 2], so positions and values differ in the checks below.
  body += "PUSH 3\nA_PUSHBACK\n" + ref(0) + "PUSH 1\nA_PUSHBACK\n" + ref(0) + "PUSH 2\nA_PUSHBACK\n";
  body += ref(1) + "S_PUSH \"s\"\nA_PUSHBACK\n";
  const std::string text = fmt::format(
      ".version 11\n.global a ArrayInt\n.global b ArrayString\n.function NULL\nRETURN\n.end\n"
      ".function less Int\n.arg x Int\n.arg y Int\nPUSHLOCALPAGE\nPUSH 0\nREF\nPUSHLOCALPAGE\nPUSH 1\nREF\nLT\nRETURN\n"
      ".end\n.function f Int\n{}PUSH 0\nRETURN\n.end\n",
      body);
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  // Clears the return value of f, as the stack is compared word by word from here on.
  v.stack.clear();
  const int32_t ints = v.heap.slot(0).page()->values[0];
  const int32_t strs = v.heap.slot(0).page()->values[1];
  const int32_t text_slot = v.heap.live_page(strs)->values[0];
  struct Case {
    // The type is that of the parameter the element is passed to; it decides how many words are
    // pushed and whether a string is copied.
    int32_t slot, index, type;
    std::vector<int32_t> pushed;  // -2: a new slot holding "s"
    const char* error;
  };
  // Element 1 of [3, 1, 2] has the value 1, which type 10 pushes as it is. Type 18 pushes the
  // array's slot and the index, so the callee can reach the element itself. For strings, type 20
  // pushes the existing slot and type 12 a copy. Index 3 is just past the end, and slot 0 is the
  // global page, which is no array.
  const Case cases[] = {
      {ints, 1, 10, {1}, ""},
      {ints, 2, 18, {ints, 2}, ""},
      {strs, 0, 20, {text_slot}, ""},
      {strs, 0, 12, {-2}, ""},
      {ints, 3, 10, {}, "VM error: Array changed during comparison"},
      {ints, -1, 10, {}, "VM error: Array changed during comparison"},
      {0, 0, 10, {}, "invalid page index: 0"},
  };
  for (const auto& c : cases) {
    v.stack.clear();
    auto p = vm::core_hll::push_array_element(v, c.slot, c.index, c.type);
    EXPECT_EQ(error_text(p), c.error) << c.index << " " << c.type;
    if (!p) continue;
    // Stops the test on a different size, since the loop indexes both lists.
    ASSERT_EQ(v.stack.size(), c.pushed.size());
    for (std::size_t i = 0; i < c.pushed.size(); ++i) {
      if (c.pushed[i] == -2) {
        // The text must be equal while the slot differs, which shows a copy was pushed.
        EXPECT_NE(v.stack[i], text_slot);
        EXPECT_EQ(string_at(v, v.stack[i]), "s");
      } else {
        EXPECT_EQ(v.stack[i], c.pushed[i]) << i;
      }
    }
  }
  v.stack.clear();
  // The sort reorders this list of indices and reads the array through it.
  std::vector<int32_t> order{0, 1, 2};
  const script::AinType int_param(script::AinDataType::Int, -1, 0);
  const auto less = v.image.function_index_str("less");
  ASSERT_TRUE(less.has_value());
  // The comparison answers whether x < y with 1 or 0, unlike the signed difference that the
  // functions passed to A_SORT return in the tests above.
  auto s = vm::sort_by_script_function(v, order, ints, int_param, int_param, *less, -1, host);
  ASSERT_TRUE(s.has_value()) << error_text(s);
  // The indices are listed by ascending value: element 1 holds 1, element 2 holds 2 and element 0
  // holds 3.
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_TRUE(v.stack.empty());
}

}  // namespace

}  // namespace array_test
