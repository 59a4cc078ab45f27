// The sprites the graph family makes count in the run's native-table budget
// as those of the sprite libraries do: past it a call that would make a new
// numbered sprite makes none and answers its library's failure, with the
// budget's warning, while sprites that exist go on; a sprite removed gives
// its place back.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/table_budget.h"
#include "graph_fixture.h"
#include "testing/cg_writers.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace sprite_budget_test {

struct Call {
  const char* library;
  const char* name;
  std::vector<HllValue> args;
  const char* want;
  int32_t sprite;  // the new number the call would make
};

TEST(GraphSprites, NewSpritesPastTheBudgetAreNotMade) {
  GraphFixture f;
  f.with([](hll::HllState& s) {
    // The digits DrawNumeral registers with.
    for (int32_t d = 0; d < 10; ++d)
      s.parts.cg_image_table[100 + d] =
          std::make_shared<const cg::CgImage>(testing_support::cg_image(3, 4, std::vector<uint8_t>(3 * 4 * 4, 200)));
  });
  ASSERT_EQ(show(f.call("DrawNumeral", "LoadCG", {I(100)})), "Bool(true)");
  ASSERT_EQ(show(f.vade("DrawLine", {I(1), I(0), I(0), I(1), I(1), I(255), I(255), I(255)})), "Void");
  ASSERT_TRUE(f.has_sprite(1));
  // A ripple bound to the sprite that exists, for its clip source.
  ASSERT_EQ(show(f.call("DrawRipple", "Init", {I(1)})), "Int(1)");
  f.use_fonts();
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  budget->set_limit(budget->in_use());
  const std::string pass = " is refused: the native tables of the run would pass " + budget->limit_text();
  const Call calls[] = {
      {"VadeDorid", "DrawLine", {I(2), I(0), I(0), I(1), I(1), I(255), I(255), I(255)}, "Void", 2},
      // A new source draws nothing into a sprite that exists.
      {"VadeDorid", "Copy", {I(1), I(0), I(0), I(3), I(0), I(0), I(1), I(1)}, "Void", 3},
      {"VadeDorid", "GetAlphaColor", {I(4), I(0), I(0), R()}, "Bool(false)", 4},
      {"DrawRain", "Init", {I(5)}, "Int(0)", 5},
      {"DrawSnow", "Init", {I(6), I(8), I(8)}, "Void", 6},
      {"DrawNumeral", "Register", {I(7), I(100), I(3), B(false)}, "Bool(false)", 7},
      // A clip source not made leaves the ripple without a clip.
      {"DrawRipple", "SetClipAMap", {I(1), I(8)}, "Void", 8},
      {"NewFont", "DrawChar", {I(9), I(0xA082)}, "Int(0)", 9},
  };
  testing_support::LogCapture log;
  for (const Call& c : calls) {
    std::vector<HllValue> args = c.args;
    EXPECT_EQ(show(f.call_ref(c.library, c.name, args)), c.want) << c.library << "." << c.name;
    EXPECT_FALSE(f.has_sprite(c.sprite)) << c.library << "." << c.name;
  }
  // The refusals of the run's sprite table are told once, by the first.
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            std::vector<std::string>{fmt::format("Sprite {}{}", calls[0].sprite, pass)});
  // The sprite that exists is drawn into as before.
  EXPECT_EQ(show(f.vade("DrawLine", {I(1), I(0), I(0), I(1), I(1), I(255), I(255), I(255)})), "Void");
  EXPECT_TRUE(log.take().empty());
  // A removed sprite's place comes back at the next new sprite.
  f.with([](hll::HllState& s) { return gfx::scene::remove_sprite(s.gfx->sprites, s.gfx->scene, 1); });
  EXPECT_EQ(show(f.vade("DrawLine", {I(2), I(0), I(0), I(1), I(1), I(255), I(255), I(255)})), "Void");
  EXPECT_TRUE(f.has_sprite(2));
  EXPECT_TRUE(log.take().empty());
}

}  // namespace sprite_budget_test
}  // namespace graph_lib_test
