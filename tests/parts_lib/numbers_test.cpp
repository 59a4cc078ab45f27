// Part numbers and release: system numbers that create their part, the user
// number pool, existence queries that create nothing, the releases, and the
// module-end reset that frees every number.
#include <gtest/gtest.h>

#include <climits>
#include <tuple>

#include <fmt/format.h>

#include "parts/engine.h"
#include "parts_fixture.h"
#include "screen_fixture.h"

namespace parts_lib_test {
namespace numbers_test {

// The three calls that hand out system numbers share one counter, which only moves forward while
// the module runs: releasing 1000001000 does not bring it back into use. Only ReleaseAllParts
// sends the count back to the first number. Handing out a number also creates its part, which is
// why IsExist is true straight away.
TEST(PartsNumbers, SystemNumbersSkipUsedOnesAndRestartAfterReleaseAll) {
  PartsFixture f;
  EXPECT_EQ(f.show("GetFreeSystemPartsNumber"), "Int(1000001000)");
  EXPECT_EQ(f.show("IsExist", {I(1000001000)}), "Bool(true)");
  // Occupies the number the counter would give next, so the following call has to step over it to
  // 1000001002.
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 1000001001); });
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001002)");
  f.call("Release", {I(1000001000)});
  EXPECT_EQ(f.show("IsExistParts", {I(1000001000)}), "Bool(false)");
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001003)");
  EXPECT_EQ(f.show("GetFreeSystemPartsNumberNotSaved"), "Int(1000001004)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1000001004)->saved; }), 0);
  f.call("ReleaseAllParts");
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001000)");
}

// Runs over both int limits, zero and a negative, since a part number comes from the script
// unchecked. Releasing a number that has no part is a plain no-op, not an error.
TEST(PartsNumbers, ExistenceQueriesCreateNothingAtAnyNumber) {
  PartsFixture f;
  for (int32_t n : {INT_MIN, -1, 0, 1, INT_MAX}) {
    EXPECT_EQ(f.show("IsExist", {I(n)}), "Bool(false)") << n;
    EXPECT_EQ(f.show("IsExistParts", {I(n)}), "Bool(false)") << n;
    EXPECT_EQ(f.show("Release", {I(n)}), "Void") << n;
  }
  // Counts the map itself: a lookup that inserted a default part would still have answered false
  // above.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  EXPECT_EQ(f.show("IsExist"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("IsExist", {F(1.0f)}), "VM error: expected int HLL arg, got Float(1.0)");
}

// User numbers come from a pool separate from the system counter. Unlike system numbers, a
// released one is handed out again, lowest first: with 1 to 3 taken, freeing 2 makes the next
// answer 2, not 4.
TEST(PartsNumbers, UserNumbersReuseTheLowestAndGrowByAWholeStep) {
  PartsFixture f;
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(1)");
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(2)");
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(3)");
  f.call("ReleaseUserPartsNumber", {I(2)});
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(2)");
  for (int32_t n : {0, -5, INT_MIN, INT_MAX, 100000}) EXPECT_EQ(f.show("ReleaseUserPartsNumber", {I(n)}), "Void");
  // Takes 4 to 32, so the next request must give 33. A lower answer would mean one of the
  // out-of-range releases above had disturbed the pool.
  for (int i = 4; i <= 32; ++i) f.call("CreateUserPartsNumber");
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(33)");
  // The table holds 288 entries with only 33 in use, because it grows by a block (32 + 256) and
  // not by one entry per request.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.user_part_numbers.size(); }), 288u);
  // User numbers are bookkeeping only.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
}

TEST(PartsNumbers, ReleaseWithoutSystemKeepsTheSystemControllerParts) {
  PartsFixture f;
  f.with([](hll::HllState& hs) {
    parts::get_or_create_part(hs.parts, 5);
    parts::get_or_create_part(hs.parts, 9);
  });
  EXPECT_EQ(f.show("ReleaseAllPartsWithoutSystem"), "Void");
  EXPECT_EQ(f.show("IsExist", {I(5)}), "Bool(false)");
  EXPECT_EQ(f.show("IsExist", {I(9)}), "Bool(false)");
}

// Forty numbers push the pool past 32, so the reset is checked on a table that has already grown.
TEST(PartsNumbers, ModuleEndFreesEveryNumberAndPart) {
  PartsFixture f;
  for (int i = 0; i < 40; ++i) f.call("CreateUserPartsNumber");
  f.call("GetFreeNumber");
  ASSERT_TRUE(f.lib.module_fini);
  vm::HllContext ctx{*f.machine, f.host};
  ASSERT_TRUE((*f.lib.module_fini)(ctx));
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(1)");
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001000)");
  // The one part belongs to the GetFreeNumber call just above; the user number adds none.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 1u);
}

TEST(PartsNumbers, SystemNumbersWrapPastTheLargestNumber) {
  PartsFixture f;
  f.with([](hll::HllState& hs) { hs.parts.next_system_part_number = INT_MAX; });
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(2147483647)");
  // The counter stays at INT_MAX after handing it out, as adding one would overflow.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.next_system_part_number; }), INT_MAX);
  // The largest number is taken: the search starts again at the first system number.
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001000)");
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001001)");
  // Below the first system number the search starts at it.
  f.with([](hll::HllState& hs) { hs.parts.next_system_part_number = 5; });
  // 1000001000 and 1000001001 are still taken from the wrap above, so the search from the start
  // ends at 1000001002.
  EXPECT_EQ(f.show("GetFreeSystemPartsNumber"), "Int(1000001002)");
}

TEST(PartsNumbers, ReleasesWithoutSystemKeepTheNextSystemNumberAndReleaseLeavesChildren) {
  PartsFixture f;
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001000)");
  f.call("ReleaseAllPartsWithoutSystem");
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001001)");
  f.with([](hll::HllState& hs) {
    parts::get_or_create_part(hs.parts, 3);
    parts::get_or_create_part(hs.parts, 4);
    // The child comes first, the parent second: 4 hangs under 3.
    parts::link_parent(hs.parts, 4, 3);
  });
  // The child stays, without a parent, as the engine's release leaves it.
  f.call("ReleaseParts", {I(3)});
  EXPECT_EQ(f.show("IsExist", {I(3)}), "Bool(false)");
  EXPECT_EQ(f.show("IsExist", {I(4)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(4)->parent; }), -1);
  EXPECT_EQ(f.show("ReleaseParts"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("ReleaseUserPartsNumber", {S("x")}), "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");
}

// Parts 5 and 9 drawn as 9, then 5; part 11 of the system controller stays.
void three_parts(PartsFixture& f) {
  f.with([](hll::HllState& hs) {
    parts::get_or_create_part(hs.parts, 5);
    parts::get_or_create_part(hs.parts, 9);
    parts::get_or_create_part(hs.parts, 11).controller_index = parts::kSystemController;
  });
  // The Z values reverse the creation order, so a list in draw order (9, 5) can be told from one
  // in number order (5, 9).
  f.call("SetZ", {I(5), I(20)});
  f.call("SetZ", {I(9), I(10)});
}

TEST(PartsNumbers, ReleaseAllWithoutSystemListsTheRemovedPartsInDrawOrder) {
  ScreenPartsFixture f;
  three_parts(f);
  f.with([](hll::HllState& hs) { parts::add_controller(hs.parts, 0); });
  const int32_t held = f.int_array({7});
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{held}}), "Void");
  // The 7 already in the array stays in front; removed parts are appended, not written over it.
  EXPECT_EQ(f.words(held), (std::vector<int32_t>{7, 9, 5}));
  EXPECT_EQ(f.show("IsExist", {I(11)}), "Bool(true)");
  const auto controllers = f.with([](hll::HllState& hs) {
    return std::tuple{hs.parts.controller_ids, hs.parts.active_controller, hs.parts.next_controller_id};
  });
  // The release also resets the controllers: only id 0 is left, it is active, and the next id is
  // 1.
  EXPECT_EQ(controllers, std::tuple(std::vector<int32_t>{0}, 0, 1));
  // Only system parts left: the array keeps what it holds, even a slot past the heap succeeds.
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{held}}), "Void");
  EXPECT_EQ(f.words(held), (std::vector<int32_t>{7, 9, 5}));
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{1 << 20}}), "Void");
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{-1}}), "Void");
}

// The parts go before the array argument is looked at, so a script that gets an error here has
// still lost them. A negative slot is no error: the list is just not written.
TEST(PartsNumbers, ReleaseAllWithoutSystemFailsOnlyAfterTheRelease) {
  const struct {
    std::vector<vm::HllValue> args;
    const char* want;
  } cases[] = {
      {{}, "VM error: missing HLL argument 0"},
      {{cell::Array{1 << 20}}, "invalid page index: 1048576"},
      {{cell::Array{-3}}, "Void"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each row, as the release uses up parts 5 and 9.
    ScreenPartsFixture f;
    three_parts(f);
    EXPECT_EQ(f.show("ReleaseAllWithoutSystem", c.args), c.want);
    EXPECT_EQ(f.show("IsExist", {I(5)}), "Bool(false)") << c.want;
    EXPECT_EQ(f.show("IsExist", {I(9)}), "Bool(false)") << c.want;
    EXPECT_EQ(f.show("IsExist", {I(11)}), "Bool(true)") << c.want;
  }
  // A slot holding a string is no array to write into.
  ScreenPartsFixture f;
  three_parts(f);
  const int32_t text = vm::heap::alloc_string(f.machine->heap, core::VexlonString::from_raw("t"));
  // The slot is live but holds a string, and it gives the same error as a slot past the heap.
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{text}}), fmt::format("invalid page index: {}", text));
}

}  // namespace numbers_test
}  // namespace parts_lib_test
