// vmArray's arithmetic and test family as rows: a starting array, a call, the
// exact result or error text and the words the array is left with.
#include <algorithm>
#include <functional>
#include <numeric>

#include "core/mt19937.h"
#include "legacy_fixture.h"

namespace legacy_test {
namespace array_test {

constexpr int32_t kMax = 2147483647;
// The minimum is built by subtraction because 2147483648 does not fit a 32-bit int, so it cannot
// simply be written with a minus sign in front.
constexpr int32_t kMin = -2147483647 - 1;

// "$" in a row's arguments stands for the array's slot.
struct Row {
  // Printed when either of the row's two checks fails, since the loop does not otherwise say which
  // row it was on.
  const char* what;
  std::vector<int32_t> start;
  const char* fn;
  std::vector<HllValue> args;
  // The text show gives for the call's outcome: a value such as Int(2), Void, or the whole error
  // message.
  std::string result;
  // Compared even when the call ends in an error, so an error row also proves that the array was
  // left as it started.
  std::vector<int32_t> after;
};

std::vector<HllValue> on(std::vector<HllValue> rest) { return rest; }
// The slot number is only a marker that run_rows looks for, so a row cannot use -12345 as a slot
// of its own.
const HllValue kSelf = cell::Array{-12345};  // replaced by the row's array

// Every row runs in a fresh fixture, so no row sees the heap another one left. The marker is
// replaced wherever it occurs in the arguments, which lets a row pass its array as both source and
// destination.
void run_rows(std::span<const Row> rows) {
  for (const Row& r : rows) {
    LegacyFixture f;
    const int32_t s = f.ints(r.start);
    // The rows are const and shared, so the real slot goes into a copy of the arguments.
    std::vector<HllValue> args = r.args;
    for (HllValue& v : args)
      if (const auto* a = std::get_if<cell::Array>(&v); a && a->slot == -12345) v = cell::Array{s};
    EXPECT_EQ(show(f.call("vmArray", r.fn, args)), r.result) << r.what;
    EXPECT_EQ(f.words(s), r.after) << r.what;
  }
}

TEST(LegacyArray, NumberOperations) {
  // A negative start s walks from index -s-1 down to 0: -3 visits 2, 1, 0, and -10 on five
  // elements begins at 9, where the steps beyond the end touch nothing. Results that leave the
  // 32-bit range are clamped, so 65536 * 65536 becomes kMax, and so does kMin divided by -1.
  const Row rows[] = {
      {"add clamps at the top", {kMax, 1, -5}, "AddNum", {kSelf, I(0), I(1)}, "Void", {kMax, 2, -4}},
      {"sub clamps at the bottom", {kMin}, "SubNum", {kSelf, I(0), I(1)}, "Void", {kMin}},
      {"mul clamps both ways", {65536, -65536, 3}, "MulNum", {kSelf, I(0), I(65536)}, "Void", {kMax, kMin, 196608}},
      {"div truncates toward zero", {7, -7, kMin}, "DivNum", {kSelf, I(0), I(-2)}, "Void", {-3, 3, 1073741824}},
      {"div of the minimum by -1", {7, -7, kMin}, "DivNum", {kSelf, I(0), I(-1)}, "Void", {-7, 7, kMax}},
      {"div by zero changes nothing", {7}, "DivNum", {kSelf, I(0), I(0)}, "Void", {7}},
      {"and", {6, 5}, "AndNum", {kSelf, I(0), I(3)}, "Void", {2, 1}},
      {"or", {6, 5}, "OrNum", {kSelf, I(0), I(3)}, "Void", {7, 7}},
      {"xor", {6, 5}, "XorNum", {kSelf, I(0), I(3)}, "Void", {5, 6}},
      {"start -1 changes element 0 only", {1, 1, 1, 1, 1}, "AddNum", {kSelf, I(-1), I(1)}, "Void", {2, 1, 1, 1, 1}},
      {"start -3 walks down from 2", {1, 1, 1, 1, 1}, "AddNum", {kSelf, I(-3), I(1)}, "Void", {2, 2, 2, 1, 1}},
      {"start at the length changes nothing", {1, 1, 1, 1, 1}, "AddNum", {kSelf, I(5), I(1)}, "Void", {1, 1, 1, 1, 1}},
      {"start -10 changes all", {1, 1, 1, 1, 1}, "AddNum", {kSelf, I(-10), I(1)}, "Void", {2, 2, 2, 2, 2}},
      {"start 3", {1, 1, 1, 1, 1}, "SubNum", {kSelf, I(3), I(1)}, "Void", {1, 1, 1, 0, 0}},
      {"an int where the array goes",
       {1},
       "AddNum",
       {I(0), I(0), I(1)},
       "VM error: expected heap-slot HLL arg, got Int(0)",
       {1}},
      {"missing number", {1}, "AddNum", {kSelf, I(0)}, "VM error: missing HLL argument 2", {1}},
  };
  run_rows(rows);
}

// The k-th source value belongs to the k-th element the walk visits, not to the element with index
// k. Once the source has run out, the remaining elements meet 0.
TEST(LegacyArray, ArrayOperationsPairByTheWalk) {
  LegacyFixture f;
  struct Case {
    const char* fn;
    std::vector<int32_t> dst;
    int32_t start;
    std::vector<int32_t> src;
    std::vector<int32_t> after;
  };
  // Start -3 with {1, 2, 3} adds 1 to index 2, 2 to index 1 and 3 to index 0. Start -10 on four
  // elements uses no source values for the steps outside, so index 3 gets the 1 and index 2 the 2.
  // The used-up source shows in MulArray, where 40 becomes 0. DivArray skips zero divisors and,
  // unlike DivNum, leaves kMin as it is when dividing by -1.
  const Case cases[] = {
      {"AddArray", {10, 20, 30, 40}, 1, {1, 2}, {10, 21, 32, 40}},
      {"MulArray", {10, 20, 30, 40}, 1, {1, 2}, {10, 20, 60, 0}},
      {"AndArray", {10, 20, 30, 40}, 1, {1, 2}, {10, 0, 2, 0}},
      {"OrArray", {10, 20, 30, 40}, 1, {1, 2}, {10, 21, 30, 40}},
      {"XorArray", {10, 20, 30, 40}, 1, {1, 2}, {10, 21, 28, 40}},
      {"SubArray", {10, 20, 30, 40}, 0, {1, 2}, {9, 18, 30, 40}},
      {"AddArray", {10, 20, 30, 40}, -3, {1, 2, 3}, {13, 22, 31, 40}},
      {"AddArray", {10, 20, 30, 40}, -10, {1, 2}, {10, 20, 32, 41}},
      {"DivArray", {9, 9, 9}, 0, {3, 0}, {3, 9, 9}},
      {"DivArray", {kMin, 8}, 0, {-1, -2}, {kMin, -4}},
      {"AddArray", {kMax, kMin}, 0, {1, -1}, {kMax, kMin}},
  };
  for (const Case& c : cases) {
    const int32_t d = f.ints(c.dst), s = f.ints(c.src);
    EXPECT_EQ(f.run("vmArray", c.fn, {A(d), I(c.start), A(s)}), "Void") << c.fn;
    EXPECT_EQ(f.words(d), c.after) << c.fn << " start " << c.start;
  }
  // One array as both: every element meets the value that stood there first.
  const int32_t same = f.ints({1, 2, 3});
  f.run("vmArray", "AddArray", {A(same), I(0), A(same)});
  EXPECT_EQ(f.words(same), (std::vector<int32_t>{2, 4, 6}));
  // Index 1 becomes 4 + 2 = 6 and index 2 becomes 6 + 4 = 10. Reading the source while it is being
  // written would give 6 + 6 = 12 for index 2.
  f.run("vmArray", "AddArray", {A(same), I(1), A(same)});
  EXPECT_EQ(f.words(same), (std::vector<int32_t>{2, 6, 10}));
}

TEST(LegacyArray, MissingAndForeignArrays) {
  LegacyFixture f;
  const int32_t floats = f.floats({1.0f}), grid = f.grid2d({1, 2}), good = f.ints({4});
  const int32_t text = f.string_slot("abc"), null = f.null_array(), freed = f.ints({1});
  heap::unref(f.heap(), freed);
  // A string's slot, a null array, a released slot and numbers that name no array are treated
  // alike: changes do nothing and counts and searches answer 0, without an error.
  for (const int32_t slot : {text, null, freed, -1, 99999}) {
    EXPECT_EQ(f.run("vmArray", "AddNum", {A(slot), I(0), I(1)}), "Void");
    EXPECT_EQ(f.run("vmArray", "EnumEquNum", {A(slot), I(0), I(1)}), "Int(0)");
    EXPECT_EQ(f.run("vmArray", "GrepEquNum", {A(slot), I(0), I(1), cell::RefInt{0, 0, 5}}), "Int(0)");
    EXPECT_EQ(f.run("vmArray", "SetEquNum", {A(slot), I(0), I(1), A(good)}), "Void");
    EXPECT_EQ(f.run("vmArray", "AddArray", {A(good), I(0), A(slot)}), "Void");
  }
  // One check after the loop covers both calls that take good as destination, for each of the five
  // slots.
  EXPECT_EQ(f.words(good), std::vector<int32_t>{4});
  const std::string not_flat = "VM error: Not a flat integer array";
  // A float array or a two-dimensional one is present but of the wrong kind, and that is an error,
  // whether it comes as destination or as source.
  EXPECT_EQ(f.run("vmArray", "AddNum", {A(floats), I(0), I(1)}), not_flat);
  EXPECT_EQ(f.run("vmArray", "AddNum", {A(grid), I(0), I(1)}), not_flat);
  EXPECT_EQ(f.run("vmArray", "AddArray", {A(good), I(0), A(grid)}), not_flat);
  // DivNum by 0 never looks at the array; a missing source never at the destination.
  EXPECT_EQ(f.run("vmArray", "DivNum", {A(floats), I(0), I(0)}), "Void");
  EXPECT_EQ(f.run("vmArray", "AddArray", {A(floats), I(0), A(null)}), "Void");
  // The order functions are stricter than the calls above: a slot without an array is an error
  // here, not a quiet Int(0).
  EXPECT_EQ(f.run("vmArray", "GrepLowOrder", {A(text), I(0), A(good), cell::RefInt{0, 0, 0}}),
            "invalid page index: " + std::to_string(text));
}

TEST(LegacyArray, TestFamily) {
  // ChangeRangeNum with start -1 changes indices 1 and 2, so a negative start means the whole
  // array there, not the downward walk of AddNum, which would reach index 0 only. In the last row
  // both the array and the number are of the wrong type, and the error names the number, which
  // shows the order of the checks.
  const Row rows[] = {
      {"low counts equal", {1, 2, 3}, "EnumLowNum", {kSelf, I(0), I(2)}, "Int(2)", {1, 2, 3}},
      {"high counts equal", {1, 2, 3}, "EnumHighNum", {kSelf, I(0), I(2)}, "Int(2)", {1, 2, 3}},
      {"range of one value", {1, 2, 2, 3}, "EnumRangeNum", {kSelf, I(0), I(2), I(2)}, "Int(2)", {1, 2, 2, 3}},
      {"range upside down", {1, 2, 3}, "EnumRangeNum", {kSelf, I(0), I(3), I(1)}, "Int(0)", {1, 2, 3}},
      {"negative start counts all", {5, 5, 1}, "EnumEquNum", {kSelf, I(-5), I(5)}, "Int(2)", {5, 5, 1}},
      {"start at the length", {5, 5, 1}, "EnumEquNum", {kSelf, I(3), I(5)}, "Int(0)", {5, 5, 1}},
      {"change leaves the front", {1, 2, 3, 4}, "ChangeNotNum", {kSelf, I(2), I(3), I(0)}, "Void", {1, 2, 3, 0}},
      {"change a range", {1, 2, 3, 4}, "ChangeRangeNum", {kSelf, I(-1), I(2), I(3), I(9)}, "Void", {1, 9, 9, 4}},
      {"set with a negative start writes down from 2",
       {1, 0, 1, 0, 1},
       "SetEquNum",
       {kSelf, I(-3), I(1), kSelf},
       "Void",
       {1, 0, 1, 0, 1}},
      {"set not on itself", {1, 0, 1}, "SetNotNum", {kSelf, I(0), I(1), kSelf}, "Void", {0, 1, 0}},
      {"number read before the array",
       {1},
       "EnumEquNum",
       {I(0), I(0), cell::Float{1}},
       "VM error: expected int HLL arg, got Float(1.0)",
       {1}},
  };
  run_rows(rows);
}

TEST(LegacyArray, GrepWalksBothWays) {
  struct Case {
    int32_t start;
    std::string result;
    int32_t index;
  };
  // In {5, 7, 5}, start -2 tests index 1, then finds the 5 at index 0, while -9 comes down from
  // outside and meets index 2 first. The index written is the position in the array, not the
  // number of steps.
  const Case cases[] = {{0, "Int(1)", 0},  {1, "Int(1)", 2},  {-2, "Int(1)", 0}, {-3, "Int(1)", 2},
                        {-1, "Int(1)", 0}, {3, "Int(0)", 77}, {-9, "Int(1)", 2}};
  for (const Case& c : cases) {
    LegacyFixture f;
    const int32_t s = f.ints({5, 7, 5});
    // 77 is no valid index here, so finding it afterwards proves that a failed search wrote
    // nothing.
    std::vector<HllValue> args{A(s), I(c.start), I(5), cell::RefInt{0, 0, 77}};
    EXPECT_EQ(show(f.call_ref("vmArray", "GrepEquNum", args)), c.result) << c.start;
    EXPECT_EQ(std::get<cell::RefInt>(args[3]).value, c.index) << c.start;
  }
  // Without a match the index argument is never examined.
  LegacyFixture f;
  EXPECT_EQ(f.run("vmArray", "GrepHighNum", {A(f.ints({1, 2})), I(0), I(9), I(3)}), "Int(0)");
  // High includes equality, so the 2 at index 1 matches, and only now is a reference needed to
  // store the index.
  EXPECT_EQ(f.run("vmArray", "GrepHighNum", {A(f.ints({1, 2})), I(0), I(2), I(3)}),
            "VM error: expected ref int HLL arg, got Int(3)");
}

TEST(LegacyArray, MasksAgainstShorterDestinations) {
  LegacyFixture f;
  const int32_t src = f.ints({1, 5, 1, 5}), dst = f.ints({7, 7, 7});
  // The mask for four elements is 1, 0, 1, 0, and its last entry has no place in the shorter
  // destination.
  EXPECT_EQ(f.run("vmArray", "SetLowNum", {A(src), I(0), I(1), A(dst)}), "Void");
  EXPECT_EQ(f.words(dst), (std::vector<int32_t>{1, 0, 1}));
  const int32_t dst2 = f.ints({7, 7, 7, 7});
  // This is not a bitwise or: where the test holds the destination becomes exactly 1, although 7 |
  // 1 would be 7, and elsewhere it keeps its value.
  EXPECT_EQ(f.run("vmArray", "OrLowNum", {A(src), I(0), I(1), A(dst2)}), "Void");
  EXPECT_EQ(f.words(dst2), (std::vector<int32_t>{1, 7, 1, 7}));
}

// The order functions hand out indices as a stable sort would.
TEST(LegacyArray, OrderFunctionsFollowAStableSort) {
  // Collects the indices in the order they are handed out. It relies on each call marking its
  // index in flags, for otherwise the same index would return. The bound of 64 ends the loop even
  // then, and must stay above the length of the arrays drained.
  auto drain = [](LegacyFixture& f, const char* fn, int32_t values, int32_t flags) {
    std::vector<int32_t> got;
    for (int k = 0; k < 64; ++k) {
      std::vector<HllValue> args{A(values), I(0), A(flags), cell::RefInt{0, 0, -1}};
      const std::string r = show(f.call_ref("vmArray", fn, args));
      if (r == "Int(0)") break;
      EXPECT_EQ(r, "Int(1)");
      got.push_back(std::get<cell::RefInt>(args[3]).value);
    }
    return got;
  };
  {
    LegacyFixture f;
    const int32_t v = f.ints({3, 1, 3, 0}), flags = f.ints({0, 0, 0, 0});
    EXPECT_EQ(drain(f, "GrepLowOrder", v, flags), (std::vector<int32_t>{3, 1, 0, 2}));
    EXPECT_EQ(f.words(flags), (std::vector<int32_t>{1, 1, 1, 1}));
    const int32_t flags2 = f.ints({0, 0, 0, 0});
    // Equal values come in ascending index order here too, so this is not the low order reversed:
    // the two 3s give 0, 2 both times.
    EXPECT_EQ(drain(f, "GrepHighOrder", v, flags2), (std::vector<int32_t>{0, 2, 1, 3}));
  }
  core::Mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    LegacyFixture f;
    std::vector<int32_t> values(20);
    // Twenty values drawn from the six between -3 and 2 must contain ties, and the ties are what
    // tell a stable order from an unstable one.
    for (auto& x : values) x = static_cast<int32_t>(rng.next_u32() % 6) - 3;
    std::vector<int32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return values[a] < values[b]; });
    const int32_t v = f.ints(values), flags = f.ints(std::vector<int32_t>(values.size(), 0));
    EXPECT_EQ(drain(f, "GrepLowOrder", v, flags), order);
  }
  LegacyFixture f;
  // A short flag array: indices past it are never marked, so the smallest comes back each time.
  const int32_t v = f.ints({3, 2, 5, 0}), short_flags = f.ints({0, 0});
  for (int k = 0; k < 3; ++k) {
    std::vector<HllValue> args{A(v), I(0), A(short_flags), cell::RefInt{0, 0, -1}};
    EXPECT_EQ(show(f.call_ref("vmArray", "GrepLowOrder", args)), "Int(1)");
    EXPECT_EQ(std::get<cell::RefInt>(args[3]).value, 3);
  }
  // A start at the length leaves nothing to search, and a negative start is refused outright,
  // though GrepEquNum accepts one.
  EXPECT_EQ(f.run("vmArray", "GrepLowOrder", {A(v), I(4), A(short_flags), cell::RefInt{0, 0, 0}}), "Int(0)");
  EXPECT_EQ(f.run("vmArray", "GrepLowOrder", {A(v), I(-1), A(short_flags), cell::RefInt{0, 0, 0}}),
            "VM error: not implemented");
}

}  // namespace array_test
}  // namespace legacy_test
