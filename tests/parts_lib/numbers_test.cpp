// Part numbers and release: system numbers that create their part, the user
// number pool, existence queries that create nothing, the releases, and the
// module-end reset that frees every number.
#include <gtest/gtest.h>

#include <climits>

#include "parts/engine.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace numbers_test {

TEST(PartsNumbers, SystemNumbersSkipUsedOnesAndRestartAfterReleaseAll) {
  PartsFixture f;
  EXPECT_EQ(f.show("GetFreeSystemPartsNumber"), "Int(1000001000)");
  EXPECT_EQ(f.show("IsExist", {I(1000001000)}), "Bool(true)");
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

TEST(PartsNumbers, ExistenceQueriesCreateNothingAtAnyNumber) {
  PartsFixture f;
  for (int32_t n : {INT_MIN, -1, 0, 1, INT_MAX}) {
    EXPECT_EQ(f.show("IsExist", {I(n)}), "Bool(false)") << n;
    EXPECT_EQ(f.show("IsExistParts", {I(n)}), "Bool(false)") << n;
    EXPECT_EQ(f.show("Release", {I(n)}), "Void") << n;
  }
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  EXPECT_EQ(f.show("IsExist"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("IsExist", {F(1.0f)}), "VM error: expected int HLL arg, got Float(1.0)");
}

TEST(PartsNumbers, UserNumbersReuseTheLowestAndGrowByAWholeStep) {
  PartsFixture f;
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(1)");
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(2)");
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(3)");
  f.call("ReleaseUserPartsNumber", {I(2)});
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(2)");
  for (int32_t n : {0, -5, INT_MIN, INT_MAX, 100000}) EXPECT_EQ(f.show("ReleaseUserPartsNumber", {I(n)}), "Void");
  for (int i = 4; i <= 32; ++i) f.call("CreateUserPartsNumber");
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(33)");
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

TEST(PartsNumbers, ModuleEndFreesEveryNumberAndPart) {
  PartsFixture f;
  for (int i = 0; i < 40; ++i) f.call("CreateUserPartsNumber");
  f.call("GetFreeNumber");
  ASSERT_TRUE(f.lib.module_fini);
  vm::HllContext ctx{*f.machine, f.host};
  ASSERT_TRUE((*f.lib.module_fini)(ctx));
  EXPECT_EQ(f.show("CreateUserPartsNumber"), "Int(1)");
  EXPECT_EQ(f.show("GetFreeNumber"), "Int(1000001000)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 1u);
}

}  // namespace numbers_test
}  // namespace parts_lib_test
