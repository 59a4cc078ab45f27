// Back CGs: each of the sixteen slots keeps its own display settings,
// stored unclamped; slot numbers outside 0..15 are no slot.
#include "crestor_fixture.h"

namespace crestor_test {
namespace back_cg_test {

TEST(CrestorBackCg, EverySlotKeepsItsOwnSettings) {
  CrestorFixture f;
  f.put_plugin(0, 0, 0);
  for (int32_t slot = 0; slot < 16; ++slot) {
    const float v = static_cast<float>(slot) - 2.5f;
    ASSERT_EQ(f.run("CrestorEngine", "SetBackCGMag", {I(0), I(slot), F(v)}), "Bool(true)") << slot;
    ASSERT_EQ(f.run("CrestorEngine", "SetBackCGDestPos", {I(0), I(slot), F(v), F(-v)}), "Bool(true)") << slot;
    ASSERT_EQ(f.run("CrestorEngine", "SetBackCGShow", {I(0), I(slot), I(slot % 2)}), "Bool(true)") << slot;
  }
  for (int32_t slot = 0; slot < 16; ++slot) {
    const float v = static_cast<float>(slot) - 2.5f;
    f.on_plugin(0, [&](scene3d::crestor::CrPlugin& p) {
      const auto& cg = p.back_cgs[static_cast<std::size_t>(slot)];
      EXPECT_EQ(cg.mag, v) << slot;
      EXPECT_EQ(cg.dest_y, -v) << slot;
      EXPECT_EQ(cg.show, slot % 2 == 1) << slot;
    });
  }
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  const Row rows[] = {
      {"read back", "GetBackCGDestPosX", {I(0), I(15)}, "Float(12.5)"},
      {"shown", "GetBackCGShow", {I(0), I(15)}, "Bool(true)"},
      {"a new slot's rate", "GetBackCGBlendRate", {I(0), I(3)}, "Float(1.0)"},
      {"a rate above one", "SetBackCGBlendRate", {I(0), I(3), F(2)}, "Bool(true)"},
      {"no number yet", "GetBackCGNum", {I(0), I(3)}, "Int(0)"},
      {"slot 16", "SetBackCGMag", {I(0), I(16), F(2)}, "Bool(false)"},
      {"slot -1", "GetBackCGMag", {I(0), I(-1)}, "Float(0.0)"},
      {"no plugin", "GetBackCGShow", {I(1), I(1)}, "Bool(false)"},
      {"a count of four", "SetBackCGDestPos", {I(0), I(1), F(1)}, "VM error: expected at least 4 HLL arguments"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;
}

}  // namespace back_cg_test
}  // namespace crestor_test
