// Instance lifecycle: numbers handed out from the lowest free record, the
// table growing past its first sixteen, release, and the type given once
// with the refused codes.
#include "crestor_fixture.h"

namespace crestor_test {
namespace instances_test {

TEST(CrestorInstances, CreateReleaseAndNumbers) {
  CrestorFixture f;
  f.put_plugin(0, 1, 0);
  // Seventeen creations give 0 to 16, one more than the first sixteen records hold, so the last
  // one needs the table to grow.
  for (int32_t i = 0; i < 17; ++i)
    ASSERT_EQ(f.run("CrestorEngine", "CreateInstance", {I(0)}), fmt::format("Int({})", i));
  EXPECT_EQ(f.run("CrestorEngine", "ReleaseInstance", {I(0), I(3)}), "Bool(true)");
  // The record is already empty, so a second release is refused.
  EXPECT_EQ(f.run("CrestorEngine", "ReleaseInstance", {I(0), I(3)}), "Bool(false)");
  // The gap at 3 is filled before any higher number is used; with 0 to 16 all taken again, the
  // next creation gets 17.
  EXPECT_EQ(f.run("CrestorEngine", "CreateInstance", {I(0)}), "Int(3)");
  EXPECT_EQ(f.run("CrestorEngine", "CreateInstance", {I(0)}), "Int(17)");
  // Slot 1 holds no plugin, which answers -1, whereas a missing argument is a VM error.
  EXPECT_EQ(f.run("CrestorEngine", "CreateInstance", {I(1)}), "Int(-1)");
  EXPECT_EQ(f.run("CrestorEngine", "CreateInstance", {}), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.run("CrestorEngine", "ReleaseInstance", {I(0)}), "VM error: expected at least 2 HLL arguments");
}

TEST(CrestorInstances, TypeIsGivenOnceAndRefusedCodesChangeNothing) {
  struct Row {
    int32_t type;
    const char* answer;
  };
  const Row rows[] = {{1, "Bool(true)"},  {2, "Bool(true)"},   {3, "Bool(true)"},   {4, "Bool(true)"},
                      {6, "Bool(true)"},  {8, "Bool(true)"},   {9, "Bool(true)"},   {5, "Bool(false)"},
                      {7, "Bool(false)"}, {10, "Bool(false)"}, {-1, "Bool(false)"}, {0, "Bool(false)"}};
  // Each row needs a fresh plugin, because an accepted type would make the instance refuse every
  // later row.
  for (const Row& r : rows) {
    CrestorFixture f;
    f.put_plugin(0, 2, 1);
    EXPECT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(0), I(r.type)}), r.answer) << r.type;
    const uint32_t stored = f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.instances[0]->type; });
    // An accepted code is stored unchanged, so 8 stays 8, while a refused one such as 5 leaves the
    // initial 0.
    EXPECT_EQ(stored, std::string(r.answer) == "Bool(true)" ? static_cast<uint32_t>(r.type) : 0u) << r.type;
  }
  CrestorFixture f;
  f.put_plugin(0, 2, 1);
  EXPECT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(0), I(8)}), "Bool(true)");
  // Type 1 is a valid code, refused here only because the instance already has type 8.
  EXPECT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(0), I(1)}), "Bool(false)");
  // The plugin was made with one instance, so number 1 does not exist.
  EXPECT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(1), I(1)}), "Bool(false)");
}

}  // namespace instances_test
}  // namespace crestor_test
