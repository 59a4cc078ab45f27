// PlimskSpriteEngine where it differs from the sprite family (table-wide
// queries, CG setting, draw methods, Init, module end, Update, settings that
// survive both), its multi-sprites (limits, origin offsets, moves, text
// canvases, the "MSP" record) and its character-sprite record.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "adv_fixture.h"
#include "gfx/sprite.h"
#include "testing/cg_writers.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace plimsk_test {

using testing_support::error_text;
// call_with and hook take the library's name as an argument, while the fixture's show and call
// take only the function's name, so the tests pass kP to the first two alone.
constexpr const char* kP = "PlimskSpriteEngine";

// Drives the library by function name and looks at the result in two ways: through the script's
// own getters, and directly in the state for what no getter shows, such as a sprite's stored draw
// method or its listing in the scene.
struct Plimsk : PlimskFixture {
  // Puts CG `number` of w x h into the parts engine's table of pictures in hand.
  void picture(int32_t number, int32_t w, int32_t h) {
    // The table is keyed by CG number, so a second picture under the same number takes the place
    // of the first. SP_SetCG and MultiSprite_SetCG find their CG here without any archive.
    with([&](hll::HllState& hs) {
      hs.parts.cg_image_table[number] = std::make_shared<const cg::CgImage>(
          testing_support::cg_image(w, h, testing_support::rgba_pattern(w, h, 7, true)));
    });
  }
  // The sprite table is asked with an unsigned number, so the cast turns -1 into 4294967295. The
  // answer is null when no such sprite exists, which is how the tests prove that a refused call
  // made nothing.
  const gfx::Sprite* sprite(int32_t n) {
    return with([&](hll::HllState& hs) { return gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(n)); });
  }
  // Looks the record up without making it and gives null when there is none. This matters because
  // the library's own getters make the record they are asked about, so they cannot be used to test
  // for its absence.
  const hll::MultiSprite* multi(int32_t t, int32_t n) {
    return with([&](hll::HllState& hs) -> const hll::MultiSprite* { return hs.multi_sprites.find(t, n); });
  }
  // The whole multi-sprite table as its save record.
  std::vector<int32_t> msp() {
    // The array starts out null and the encode call fills it through its slot, so the words are
    // read back from the same slot afterwards. Comparing two of these lists compares the whole
    // table.
    const int32_t slot = null_array();
    EXPECT_EQ(show("MultiSprite_Encode", {vm::cell::Array{slot}}), "Bool(true)");
    return words(slot);
  }
};

TEST(PlimskSprites, TableWideQueriesCountEverySprite) {
  Plimsk f;
  for (int32_t n : {1, 2, 4}) ASSERT_EQ(f.show("SP_SetX", {I(n), I(0)}), "Int(1)");
  // With 1, 2 and 4 taken, the search gives the first free number at or after the start, but
  // counts from 1 at the lowest. Starts of 0 and -5 both give 3, so 0 is passed over although no
  // sprite uses it, and a start of 4 goes on to 5.
  const struct {
    int32_t start;
    const char* answer;
  } unused[] = {{0, "Int(3)"}, {-5, "Int(3)"}, {1, "Int(3)"}, {4, "Int(5)"}};
  for (const auto& c : unused) EXPECT_EQ(f.show("SP_GetUnuseNum", {I(c.start)}), c.answer) << c.start;

  Plimsk g;
  // Made out of order on purpose: the list must come back sorted by number, -1, 3, 10, and not in
  // the order of making.
  for (int32_t n : {10, -1, 3}) ASSERT_EQ(g.show("SP_SetX", {I(n), I(0)}), "Int(1)");
  EXPECT_EQ(g.show("SP_Count"), "Int(3)");
  // The 7s mark words the call did not write. An array of two takes the two lowest numbers and the
  // answer is 2, the count written and not the count of sprites; an array of five answers 3 and
  // keeps 7 in its last two places.
  const int32_t two = g.int_array({7, 7}), five = g.int_array({7, 7, 7, 7, 7});
  EXPECT_EQ(g.show("SP_Enum", {vm::cell::Array{two}}), "Int(2)");
  EXPECT_EQ(g.words(two), (std::vector<int32_t>{-1, 3}));
  EXPECT_EQ(g.show("SP_Enum", {vm::cell::Array{five}}), "Int(3)");
  EXPECT_EQ(g.words(five), (std::vector<int32_t>{-1, 3, 10, 7, 7}));
  // A null array is an empty one and answers 0, while a slot with no page behind it is an error.
  // The two cases have to stay apart.
  EXPECT_EQ(g.show("SP_Enum", {vm::cell::Array{g.null_array()}}), "Int(0)");
  EXPECT_EQ(error_text(g.call("SP_Enum", {vm::cell::Array{100000}})), "invalid page index: 100000");
  // Only an int array takes the numbers: a struct keeps its members, and the
  // multi-sprite record goes no more into it than the numbers.
  auto object = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 2));
  // Two members of 7, so that any write into the struct would show. The page type is checked as
  // well, since an encode could swap the page for an array.
  object->values = {7, 7};
  const int32_t s = vm::heap::alloc_page(g.machine->heap, std::move(object));
  EXPECT_EQ(error_text(g.call("SP_Enum", {vm::cell::Array{s}})), fmt::format("invalid page index: {}", s));
  EXPECT_EQ(g.show("MultiSprite_Encode", {vm::cell::Array{s}}), "Bool(false)");
  EXPECT_EQ(g.words(s), (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(g.machine->heap.live_page(s)->page_type, vm::PageType::StructPage);
  EXPECT_EQ(g.show("SP_DeleteAll"), "Int(1)");
  EXPECT_EQ(g.show("SP_Count"), "Int(0)");
}

// Numbered sprites and multi-sprite records count in the run's budget of
// native tables: a new one past it is not made, the call answering as for a
// number it cannot address, with the budget's warning; the game goes on, and
// the place of one deleted comes back for the next.
TEST(PlimskSprites, NewSpritesPastTheBudgetAreNotMade) {
  Plimsk f;
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  ASSERT_EQ(f.show("SP_SetPos", {I(1), I(0), I(0)}), "Int(1)");
  ASSERT_TRUE(f.call("MultiSprite_SetPos", {I(1), I(1), I(5), I(5)}));
  // The picture goes in before the limit is set, so that the refusal of SP_SetCG further down
  // comes from the budget and not from a missing CG.
  f.picture(77, 5, 3);
  // A limit equal to what is in use leaves room for nothing new, while the sprite and the record
  // made above stay usable.
  budget->set_limit(budget->in_use());
  // Built after set_limit, since the text of the warning names the limit in force.
  const std::string pass = " is refused: the native tables of the run would pass " + budget->limit_text();
  testing_support::LogCapture log;
  EXPECT_EQ(f.show("SP_SetPos", {I(1), I(3), I(3)}), "Int(1)");  // made already
  EXPECT_EQ(f.show("SP_SetPos", {I(2), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.sprite(2), nullptr);
  EXPECT_EQ(f.show("MultiSprite_SetPos", {I(1), I(2), I(5), I(5)}), "Bool(false)");
  EXPECT_EQ(f.multi(1, 2), nullptr);
  // A found CG makes no sprite either.
  EXPECT_EQ(f.show("SP_SetCG", {I(3), I(77)}), "Int(0)");
  EXPECT_EQ(f.sprite(3), nullptr);
  // A blend from a sprite that exists into a new one draws nothing.
  EXPECT_EQ(f.show("CG_BlendAMapBin", {I(4), I(0), I(0), I(1), I(0), I(0), I(1), I(1), I(0)}), "Void");
  EXPECT_EQ(f.sprite(4), nullptr);
  // Four things were refused, sprites 2, 3 and 4 and one record, but only two warnings are
  // expected: one for the first sprite and one for the record. Later refusals of sprites add no
  // line. take also empties the log, so the check at the end sees only what comes after this
  // point.
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"Sprite 2" + pass, "The multi-sprite record 2 of type 1" + pass}));
  // The limit still equals the old use, so the place of sprite 1 is the only room there is, and
  // sprite 2 fits just because of this delete.
  ASSERT_TRUE(f.call("SP_Delete", {I(1)}));
  EXPECT_EQ(f.show("SP_SetPos", {I(2), I(0), I(0)}), "Int(1)");
  EXPECT_TRUE(log.take().empty());
}

// A deleted sprite's bytes come back to the run's budget at once, whichever
// call takes it away: after the deletes the budget has the room it had
// before the sprites were made.
TEST(PlimskSprites, DeletedSpritesGiveTheirBytesBackAtOnce) {
  for (const char* all : {"", "SP_DeleteAll", "_ModuleFini"}) {
    SCOPED_TRACE(*all ? all : "SP_Delete");
    Plimsk f;
    const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
    // Taken after the fixture is built, so that the tables the run itself holds are part of the
    // starting figure and the comparison at the end can be exact.
    const uint64_t before = budget->in_use();
    constexpr int32_t kSprites = 300;
    for (int32_t n = 1; n <= kSprites; ++n)
      ASSERT_EQ(f.show("SP_Create", {I(n), I(4), I(4), I(0), I(0), I(0), I(255)}), "Int(1)");
    // Proves that the sprites were charged at all, at 300 times the size of a sprite or more.
    // Without it the equality at the end would also hold if the budget had counted nothing.
    ASSERT_GE(budget->in_use() - before, kSprites * sizeof(gfx::Sprite));
    // The module end is a hook of the library and not a function a script can call, so it is run
    // through hook, while the other names go through show.
    if (std::string_view(all) == "_ModuleFini") {
      ASSERT_TRUE(f.hook(kP, vm::HllHookKind::ModuleFini));
    } else if (*all) {
      ASSERT_EQ(f.show(all), "Int(1)");
    } else {
      for (int32_t n = 1; n <= kSprites; ++n) ASSERT_EQ(f.show("SP_Delete", {I(n)}), "Int(1)");
    }
    EXPECT_EQ(f.sprite(1), nullptr);
    EXPECT_EQ(budget->in_use(), before);
  }
}

// The highest z is taken over numbered sprites and the sprites of multi-sprite records together,
// with 0 as the floor: a single sprite at -10 gives 0.
TEST(PlimskSprites, MaxZLooksAtMultiSpritesAndNeverGoesBelowZero) {
  Plimsk f;
  ASSERT_TRUE(f.call("SP_SetZ", {I(1), I(-10)}));
  EXPECT_EQ(f.show("SP_GetMaxZ"), "Int(0)");
  // Only the record gets the 40 here. The view update copies it to the record's sprite, and
  // SP_GetMaxZ reads the sprites, so the answer changes from 0 to 40 only after that update.
  ASSERT_TRUE(f.call("MultiSprite_SetZ", {I(2), I(3), I(40)}));
  // Until the view update the record's sprite stands at z 0.
  EXPECT_EQ(f.show("SP_GetMaxZ"), "Int(0)");
  ASSERT_TRUE(f.call("MultiSprite_UpdateView"));
  EXPECT_EQ(f.show("SP_GetMaxZ"), "Int(40)");
  // A numbered sprite takes its z at once, so 50 passes the record's 40 with no view update
  // between.
  ASSERT_TRUE(f.call("SP_SetZ", {I(1), I(50)}));
  EXPECT_EQ(f.show("SP_GetMaxZ"), "Int(50)");
}

TEST(PlimskSprites, CgsShowOnlyWhenFoundAndDrawMethodsUseTheScriptNumbers) {
  Plimsk f;
  // The CG is looked for before the sprite is made, so a failed call leaves number 1 unused.
  EXPECT_EQ(f.show("SP_SetCG", {I(1), I(77)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(1)}), "Int(0)");
  f.picture(77, 5, 3);
  EXPECT_EQ(f.show("SP_SetCG", {I(1), I(77)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetWidth", {I(1)}), "Int(5)");
  // The CG can be found now, so this refusal is about the sprite number: -2 lies below -1, the
  // lowest number a sprite can have.
  EXPECT_EQ(f.show("SP_SetCG", {I(-2), I(77)}), "Int(0)");
  EXPECT_EQ(f.show("CG_IsExist", {I(77)}), "Int(1)");
  // The script's numbers are translated on the way in: 1 is stored as 3 and 3 as 1, while 0 and 2
  // stay as they are. The getter translates back, so the script reads the number it set. Checking
  // the stored value too catches a table that is wrong in the same way in both directions.
  const struct {
    int32_t script;
    const char* answer;
    int32_t stored;
  } methods[] = {{0, "Int(1)", 0}, {1, "Int(1)", 3}, {2, "Int(1)", 2}, {3, "Int(1)", 1}};
  for (const auto& m : methods) {
    EXPECT_EQ(f.show("SP_SetDrawMethod", {I(1), I(m.script)}), m.answer);
    EXPECT_EQ(f.sprite(1)->draw_method, m.stored) << m.script;
    EXPECT_EQ(f.show("SP_GetDrawMethod", {I(1)}), "Int(" + std::to_string(m.script) + ")");
  }
  // The script's methods run from 0 to 3. 4 and -1 on either side are refused with 0 and not
  // brought into the range.
  EXPECT_EQ(f.show("SP_SetDrawMethod", {I(1), I(4)}), "Int(0)");
  EXPECT_EQ(f.show("SP_SetDrawMethod", {I(1), I(-1)}), "Int(0)");
  EXPECT_EQ(error_text(f.call("SP_SetShow", {I(-1), I(1)})), "VM error: Invalid sprite number: -1");
  // Pictures go into the save folder only: a run without one saves nothing.
  EXPECT_EQ(f.show("SP_SaveCG", {I(1), Str("shot.qnt")}), "Int(0)");
}

// Init and the module end reset what they own and leave the run's settings
// and text-sprite style as the script set them.
TEST(PlimskLifecycle, InitAndModuleEndKeepSettingsAndStyle) {
  Plimsk f;
  ASSERT_TRUE(f.call("SP_SetTextSpriteSize", {I(30)}));
  ASSERT_TRUE(f.call("SYSTEM_SetConfigOverFrameRateSleep", {B(false)}));
  ASSERT_TRUE(f.call("KeepPreviousView_SetMode", {B(false)}));
  ASSERT_TRUE(f.call("FPS_SetShow", {B(true)}));
  ASSERT_TRUE(f.call("MultiSprite_SetPos", {I(1), I(1), I(5), I(5)}));
  ASSERT_TRUE(f.call("SP_Create", {I(3), I(4), I(4), I(1), I(2), I(3), I(255)}));
  // The first handle is 255. It is left in use so that getting 255 again after the module end
  // shows that the handles were freed.
  const auto handle = f.call("CharSpriteManager_CreateHandle");
  ASSERT_EQ(testing_support::show(handle), "Int(255)");
  // Set directly in the state, to give Init something to reset.
  f.with([](hll::HllState& hs) { hs.gfx->parts_mode = true; });

  EXPECT_EQ(f.show("Init"), "Int(1)");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.gfx->parts_mode; }));
  EXPECT_EQ(f.multi(1, 1), nullptr);
  // After Init the row of type 9 is 16 long although this test made no record in it, so a row's
  // length does not tell how many records it holds.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.multi_sprites.row_length(9); }), 16u);
  // Init drops the multi-sprites but leaves numbered sprites alone. The module end below takes
  // away both.
  EXPECT_EQ(f.show("SP_IsUsing", {I(3)}), "Int(1)");

  // Init has just removed this record. It is made again so that its absence after the hook is the
  // work of the module end.
  ASSERT_TRUE(f.call("MultiSprite_SetPos", {I(1), I(1), I(5), I(5)}));
  ASSERT_TRUE(f.hook(kP, vm::HllHookKind::ModuleFini));
  EXPECT_EQ(f.show("SP_IsUsing", {I(3)}), "Int(0)");
  EXPECT_EQ(f.multi(1, 1), nullptr);
  // Every handle is free again: the one in use comes out first.
  EXPECT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(255)");

  // Both were set to false and the FPS display to true before Init, so these answers show that
  // neither Init nor the module end touched them.
  for (const char* getter : {"SYSTEM_GetConfigOverFrameRateSleep", "KeepPreviousView_GetMode"})
    EXPECT_EQ(f.show(getter), "Bool(false)") << getter;
  EXPECT_EQ(f.show("FPS_GetShow"), "Bool(true)");
  // A text sprite is still drawn at size 30.
  ASSERT_EQ(f.show("SP_SetTextSprite", {I(4), Str("A")}), "Bool(true)");
  EXPECT_EQ(f.show("SP_GetHeight", {I(4)}), "Int(30)");
}

// Setting the background colour must mark the scene for drawing, and Update must clear the mark
// once it has drawn.
TEST(PlimskLifecycle, UpdateComposesOnlyAChangedScene) {
  Plimsk f;
  // Each part of the colour is brought into 0 to 255: 300 becomes 255, -1 becomes 0 and 128 stays,
  // which gives the 255, 0, 128 read from the screen below.
  ASSERT_TRUE(f.call("SetWP_Color", {I(300), I(-1), I(128)}));
  EXPECT_EQ(f.show("Update"), "Int(1)");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.gfx->scene.dirty; }));
  // With nothing else in the scene the first pixel shows the plain background, and its first three
  // bytes are red, green and blue.
  const auto px = f.with([](hll::HllState& hs) {
    const auto& t = hs.gfx->screen;
    return std::vector<uint8_t>(t.pixels.begin(), t.pixels.begin() + 3);
  });
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 0, 128}));
}

TEST(PlimskMultiSprites, LimitsAddressNothing) {
  Plimsk f;
  // Type 64, type -1 and number 1048576 address nothing: setters and the reset answer false,
  // SP-style getters 0. The text calls on type 1 answer true yet make no record, and a CG that
  // cannot be found answers false, so after all of them the table must still be empty.
  const struct {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* answer;
  } cases[] = {
      {"MultiSprite_SetPos", {I(64), I(0), I(1), I(1)}, "Bool(false)"},
      {"MultiSprite_SetPos", {I(0), I(1048576), I(1), I(1)}, "Bool(false)"},
      {"MultiSprite_SetZ", {I(-1), I(0), I(1)}, "Bool(false)"},
      {"MultiSprite_GetCG", {I(-1), I(0)}, "Int(0)"},
      {"MultiSprite_ResetAllDefaultPos", {I(64)}, "Bool(false)"},
      {"MultiSprite_ResetAllDefaultPos", {I(3)}, "Bool(true)"},
      {"MultiSprite_SetText", {I(1), I(0), Str("abc")}, "Bool(true)"},
      {"MultiSprite_CharSpriteProperty_SetSize", {I(1), I(0), I(40)}, "Bool(true)"},
      {"MultiSprite_SetCG", {I(1), I(0), I(12)}, "Bool(false)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.show(c.name, c.args), c.answer) << c.name;
  // An empty table is these five words alone. Comparing the whole record catches a stray record
  // under any type or number.
  EXPECT_EQ(f.msp(), (std::vector<int32_t>{'M', 'S', 'P', 0, 0})) << "nothing was made";
  f.picture(12, 2, 2);
  // The picture is there now, but a record of type 5 takes text and not a CG: the call answers
  // true and still makes nothing.
  EXPECT_EQ(f.show("MultiSprite_SetCG", {I(5), I(0), I(12)}), "Bool(true)");
  EXPECT_EQ(f.multi(5, 0), nullptr);
  // A getter makes what it reads, and the new record's sprite is in the scene.
  std::vector<vm::HllValue> args{I(3), I(7), vm::cell::RefInt{-1, 0, 0}};
  // The arguments live in a vector of the test's own, because a reference argument is written back
  // into it.
  ASSERT_EQ(testing_support::show(f.call_with(kP, "MultiSprite_GetAlpha", args)), "Bool(true)");
  ASSERT_NE(f.multi(3, 7), nullptr);
  EXPECT_TRUE(f.multi(3, 7)->sprite.node.listed);
  // Only one of the two references is given. The call fails on the second, and record 8 is there
  // all the same, because it is made before the references are looked at.
  EXPECT_EQ(error_text(f.call("MultiSprite_GetPos", {I(3), I(8), vm::cell::RefInt{-1, 0, 0}})),
            "VM error: missing mutable HLL argument 3");
  EXPECT_NE(f.multi(3, 8), nullptr);
}

// The origin is applied in the view update, which sets the sprite's place from the record's
// position, its mode and the size of its picture.
TEST(PlimskMultiSprites, TheViewUpdatePlacesByOriginMode) {
  Plimsk f;
  f.picture(9, 200, 100);
  // With a picture of 200 x 100 at 400,300, modes 1 to 9 step the origin over left, middle, right
  // and top, middle, bottom. Mode 5 takes off half of each side: 400 - 100 = 300 and 300 - 50 =
  // 250. Modes 0 and 12 lie outside the nine: y becomes 375 and x moves right by the mode's own
  // number, to 400 and 412. The mode also serves as the record's number, so the cases do not
  // disturb each other.
  const struct {
    int32_t mode, x, y;
  } cases[] = {{1, 400, 300}, {2, 300, 300}, {3, 200, 300}, {4, 400, 250}, {5, 300, 250}, {6, 200, 250},
               {7, 400, 200}, {8, 300, 200}, {9, 200, 200}, {0, 400, 375}, {12, 412, 375}};
  for (const auto& c : cases) {
    ASSERT_EQ(f.show("MultiSprite_SetCG", {I(2), I(c.mode), I(9)}), "Bool(true)");
    ASSERT_TRUE(f.call("MultiSprite_SetPos", {I(2), I(c.mode), I(400), I(300)}));
    ASSERT_TRUE(f.call("MultiSprite_SetOriginPosMode", {I(2), I(c.mode), I(c.mode)}));
  }
  // The record keeps 300 and -5 as given, and only the sprite's blend rate is brought into 0 to
  // 255 at the view update. The getter at the end reads the record and so returns 300.
  ASSERT_TRUE(f.call("MultiSprite_SetAlpha", {I(2), I(1), I(300)}));
  ASSERT_TRUE(f.call("MultiSprite_SetAlpha", {I(2), I(2), I(-5)}));
  EXPECT_EQ(f.show("MultiSprite_UpdateView"), "Bool(true)");
  for (const auto& c : cases) {
    const hll::MultiSprite* m = f.multi(2, c.mode);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sprite.x, c.x) << c.mode;
    EXPECT_EQ(m->sprite.y, c.y) << c.mode;
    EXPECT_EQ(m->sprite.width, 200) << c.mode;
  }
  EXPECT_EQ(f.multi(2, 1)->sprite.blend_rate, 255);
  EXPECT_EQ(f.multi(2, 2)->sprite.blend_rate, 0);
  std::vector<vm::HllValue> alpha{I(2), I(1), vm::cell::RefInt{-1, 0, 0}};
  ASSERT_TRUE(f.call_with(kP, "MultiSprite_GetAlpha", alpha));
  EXPECT_EQ(std::get<vm::cell::RefInt>(alpha[2]).value, 300);
}

TEST(PlimskMultiSprites, MovesFollowTheScriptClock) {
  Plimsk f;
  // The move runs from 0,0 to 100,50, takes 200 and starts at 100, so the total time is 100 + 200
  // = 300.
  ASSERT_EQ(f.show("MultiSprite_BeginMove", {I(1), I(1), I(0), I(0), I(100), I(50), I(200), I(100), F(0.5f)}),
            "Bool(true)");
  EXPECT_EQ(f.show("MultiSprite_GetMaxMoveTotalTime"), "Int(300)");
  // The position comes from the time alone and not from the step before, so the clock may jump
  // back, as from 1000 to 0. At 150 a quarter of the way is done: x is 25 and y is 12.5, cut to
  // 12. Before 100 the record stands at the start, and after 300 it stays at the end.
  const struct {
    int32_t time, x, y;
  } cases[] = {{100, 0, 0}, {200, 50, 25}, {300, 100, 50}, {1000, 100, 50}, {0, 0, 0}, {150, 25, 12}};
  for (const auto& c : cases) {
    ASSERT_TRUE(f.call("MultiSprite_SetAllMoveCurrentTime", {I(c.time)}));
    EXPECT_EQ(f.multi(1, 1)->pos_x, c.x) << c.time;
    EXPECT_EQ(f.multi(1, 1)->pos_y, c.y) << c.time;
  }
  // A duration of 0 starting at 5: at time 6 the move must be over, without a division by its
  // length.
  ASSERT_TRUE(f.call("MultiSprite_BeginMoveWithAlpha",
                     {I(1), I(2), I(10), I(10), I(0), I(20), I(20), I(255), I(0), I(5), F(0)}));
  ASSERT_TRUE(f.call("MultiSprite_SetAllMoveCurrentTime", {I(6)}));
  EXPECT_EQ(f.multi(1, 2)->pos_x, 20) << "a move of no time ends at once";
  EXPECT_EQ(f.multi(1, 2)->move_end_alpha, 255);
  // At time 6 the first record has not left 0, since its move starts at 100. Ending all moves puts
  // it at its goal of 100 at once, and no move is left to count in the total time.
  ASSERT_TRUE(f.call("MultiSprite_EndAllMove"));
  EXPECT_EQ(f.multi(1, 1)->pos_x, 100);
  EXPECT_EQ(f.show("MultiSprite_GetMaxMoveTotalTime"), "Int(0)");
}

TEST(PlimskMultiSprites, TextCanvasesTakeHalfALinePerByte) {
  Plimsk f;
  // The width is the number of bytes times half the size, with the half cut first: 3 bytes at 16
  // give 3 * 8 = 24, and 2 bytes at 33 give 2 * 16 = 32, not 33. One byte at size 1 would give 0
  // and is raised to 1. The height is the size itself.
  const struct {
    const char* text;
    int32_t size, w, h;
  } cases[] = {{"abc", 16, 24, 16}, {"", 16, 1, 16}, {"a", 1, 1, 1}, {"ab", 33, 32, 33}};
  for (const auto& c : cases) {
    ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetSize", {I(5), I(1), I(c.size)}));
    ASSERT_EQ(f.show("MultiSprite_SetText", {I(5), I(1), Str(c.text)}), "Bool(true)");
    EXPECT_EQ(f.multi(5, 1)->sprite.width, c.w) << c.text;
    EXPECT_EQ(f.multi(5, 1)->sprite.height, c.h) << c.text;
    EXPECT_EQ(f.multi(5, 1)->cg, 1);
  }
  // A text so long that its canvas passes the image limit gives an empty sprite, not a wrapped width.
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetSize", {I(5), I(1), I(2000000)}));
  // 5000 bytes times 1000000 is 5000000000, more than 32 bits hold, so the product has to be
  // worked out in a wider type before it is compared with the limit.
  ASSERT_EQ(f.show("MultiSprite_SetText", {I(5), I(1), Str(std::string(5000, 'x'))}), "Bool(true)");
  EXPECT_EQ(f.multi(5, 1)->sprite.width, 0);
  ASSERT_EQ(f.show("MultiSprite_CharSpriteProperty_SetColor", {I(5), I(1), I(300), I(-1), I(9)}), "Bool(true)");
  EXPECT_EQ(f.multi(5, 1)->style.color.r, 255);
  EXPECT_EQ(f.multi(5, 1)->style.color.g, 0);
  // The weight is stored as a thousand times the number given. A negative number and NaN both give
  // 0; the NaN case matters because turning NaN into an integer is undefined in C++.
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetBoldWeight", {I(5), I(1), F(-1.0f)}));
  EXPECT_EQ(f.multi(5, 1)->style.weight, 0);
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetBoldWeight", {I(5), I(1), F(std::nanf(""))}));
  EXPECT_EQ(f.multi(5, 1)->style.weight, 0);
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetBoldWeight", {I(5), I(1), F(1.5f)}));
  EXPECT_EQ(f.multi(5, 1)->style.weight, 1500);
  // 0.7f lies a little below 0.7. Multiplied in double precision it would give 699.99 and be cut
  // to 699, while the float product rounds to exactly 700.
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetBoldWeight", {I(5), I(1), F(0.7f)}));
  EXPECT_EQ(f.multi(5, 1)->style.weight, 700) << "a single-precision product";
  // 5e6 times 1000 is past the largest 32-bit unsigned value, so the weight stops there. The cast
  // compares it as unsigned, whatever the sign of the field's type.
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetBoldWeight", {I(5), I(1), F(5e6f)}));
  EXPECT_EQ(static_cast<uint32_t>(f.multi(5, 1)->style.weight), 4294967295u);
}

// The call hides the sprites of type 0 and leaves those of type 1 shown.
TEST(PlimskMultiSprites, MessageFrameLinksShowAndHideTheLinked) {
  Plimsk f;
  ASSERT_TRUE(f.call("MultiSprite_SetZ", {I(0), I(1), I(1)}));
  ASSERT_TRUE(f.call("MultiSprite_SetZ", {I(1), I(1), I(1)}));
  // A record of type 0 starts at y 300 as soon as it is made: only its z was set, and no view
  // update has run.
  EXPECT_EQ(f.multi(0, 1)->sprite.y, 300);
  ASSERT_TRUE(f.call("MultiSprite_SetAllShowMessageFrame", {B(false)}));
  EXPECT_TRUE(f.multi(0, 1)->sprite.node.hidden);
  EXPECT_FALSE(f.multi(1, 1)->sprite.node.hidden);
  // Hiding acts on the records there are at the time of the call. One of the same type made
  // afterwards starts out shown.
  ASSERT_TRUE(f.call("MultiSprite_SetZ", {I(0), I(2), I(1)}));
  EXPECT_FALSE(f.multi(0, 2)->sprite.node.hidden);
}

// "MSP": a round trip gives the same words, and every cut of the record is
// refused with the table as it was.
TEST(PlimskMultiSprites, RecordRoundTripsAndEveryCutChangesNothing) {
  Plimsk f;
  f.picture(4, 3, 3);
  ASSERT_TRUE(f.call("MultiSprite_SetCG", {I(1), I(2), I(4)}));
  ASSERT_TRUE(f.call("MultiSprite_SetTransitionInfo", {I(1), I(2), I(8), I(9)}));
  ASSERT_TRUE(f.call("MultiSprite_BeginMove", {I(6), I(0), I(1), I(2), I(3), I(4), I(5), I(6), F(0.25f)}));
  ASSERT_TRUE(f.call("MultiSprite_CharSpriteProperty_SetEdgeColor", {I(5), I(3), I(1), I(2), I(3)}));
  const std::vector<int32_t> saved = f.msp();
  // Three records were made, of types 1, 6 and 5. Each takes 39 words after the 5 at the front, so
  // the record is 5 + 117 = 122 words long.
  ASSERT_EQ(saved.size(), 5u + 3 * 39);
  // One record more than was saved. The live table now differs from the saved one, so a cut record
  // that was taken in part would show, and the full decode at the end has to remove this one as
  // well.
  ASSERT_TRUE(f.call("MultiSprite_SetPos", {I(9), I(9), I(1), I(1)}));
  const std::vector<int32_t> live = f.msp();
  for (std::size_t cut = 0; cut < saved.size(); ++cut) {
    const int32_t slot = f.int_array({saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut)});
    EXPECT_EQ(f.show("MultiSprite_Decode", {vm::cell::Array{slot}}), "Bool(false)") << cut;
    ASSERT_EQ(f.msp(), live) << cut;
  }
  // Reading is stricter than saving: a null array is refused and a slot without a page is an
  // error, where the encode calls below answer true.
  EXPECT_EQ(f.show("MultiSprite_Decode", {vm::cell::Array{f.null_array()}}), "Bool(false)");
  EXPECT_EQ(error_text(f.call("MultiSprite_Decode", {vm::cell::Array{100000}})), "invalid page index: 100000");
  // No array to save into: nothing stored, and the save succeeds.
  EXPECT_EQ(f.show("MultiSprite_Encode", {vm::cell::Array{100000}}), "Bool(true)");
  EXPECT_EQ(f.show("MultiSprite_Encode", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.show("MultiSprite_Decode", {vm::cell::Array{f.int_array(saved)}}), "Bool(true)");
  EXPECT_EQ(f.msp(), saved);
  // One view update shows the recorded CG again.
  ASSERT_TRUE(f.call("MultiSprite_UpdateView"));
  EXPECT_EQ(f.multi(1, 2)->sprite.width, 3);
}

// "CSM": the character sprites' record round-trips; a cut one stages nothing.
TEST(PlimskCharSprites, RecordRoundTripsAndEveryCutChangesNothing) {
  Plimsk f;
  ASSERT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(255)");
  ASSERT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(254)");
  ASSERT_TRUE(f.call("CharSprite_SetPos", {I(254), I(3), I(4)}));
  // The rate is held to 0 to 255 when it is set, so the getter answers 255 and not 300, unlike the
  // alpha of a multi-sprite.
  ASSERT_TRUE(f.call("CharSprite_SetAlphaRate", {I(255), I(300)}));
  EXPECT_EQ(f.show("CharSprite_GetAlphaRate", {I(255)}), "Int(255)");
  EXPECT_EQ(error_text(f.call("CharSprite_SetPos", {I(-1), I(0), I(0)})), "VM error: Invalid CharSprite handle: -1");
  const int32_t slot = f.null_array();
  EXPECT_EQ(f.show("CharSpriteManager_Save", {vm::cell::Array{slot}}), "Bool(true)");
  const std::vector<int32_t> saved = f.words(slot);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), 2255);
  EXPECT_EQ(f.show("CharSpriteManager_Save", {vm::cell::Array{100000}}), "Bool(true)");
  // A cut between two entries is a shorter table; any other cut, the one
  // right after the tag and the one right after the 0 word among them, is
  // refused and stages nothing. Each entry here is 20 words (no text).
  ASSERT_EQ(saved.size(), 6u + 20u + 20u);
  for (std::size_t cut = 0; cut < saved.size(); ++cut) {
    const int32_t part = f.int_array({saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut)});
    const bool between_entries = cut == 6 || cut == 26;
    EXPECT_EQ(f.show("CharSpriteManager_Load", {vm::cell::Array{part}}), between_entries ? "Bool(true)" : "Bool(false)")
        << cut;
    // The cut at 6 is the first to be accepted and stages an empty table. The refused cuts after
    // it neither stage anything nor drop what is staged, so the answer stays true from there on.
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.char_sprites.has_staged(); }), cut >= 6) << cut;
  }
  EXPECT_EQ(f.show("CharSprite_GetAlphaRate", {I(255)}), "Int(255)") << "the live table stays";
  // Load only stages the table, and Rebuild puts it in place of the live one. Saving again before
  // Rebuild would record the old table.
  EXPECT_EQ(f.show("CharSpriteManager_Load", {vm::cell::Array{f.int_array(saved)}}), "Bool(true)");
  ASSERT_TRUE(f.call("CharSpriteManager_Rebuild"));
  const int32_t again = f.null_array();
  ASSERT_TRUE(f.call("CharSpriteManager_Save", {vm::cell::Array{again}}));
  EXPECT_EQ(f.words(again), saved);
}

TEST(PlimskValues, WideNumberFieldsAreCutTo65535) {
  Plimsk f;
  // The result comes back through the reference in the first argument, so it is read from the
  // vector after the call.
  std::vector<vm::HllValue> args{vm::cell::RefString{-1, {}}, I(7), I(70000), I(1)};
  ASSERT_TRUE(f.call_with(kP, "IntToHankaku", args));
  EXPECT_EQ(std::get<vm::cell::RefString>(args[0]).value.bytes().size(), 65535u);
  std::vector<vm::HllValue> zen{vm::cell::RefString{-1, {}}, I(-12), I(0), I(0)};
  ASSERT_TRUE(f.call_with(kP, "IntToZenkaku", zen));
  const auto b = std::get<vm::cell::RefString>(zen[0]).value.bytes();
  // Each of the three characters of -12, the sign included, takes two bytes here, and a width of 0
  // adds no padding.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), (std::vector<uint8_t>{0x81, 0x7C, 0x82, 0x50, 0x82, 0x51}));
}

// A wheel movement the script has not read survives one clear.
TEST(PlimskInput, TheWheelSurvivesOneClear) {
  Plimsk f;
  // Reads both output values of the wheel as a pair. A read also takes the movement: after it the
  // next clear leaves 0, 0.
  const auto wheel = [&]() {
    std::vector<vm::HllValue> args{vm::cell::RefInt{-1, 0, 0}, vm::cell::RefInt{-1, 0, 0}};
    EXPECT_TRUE(f.call_with(kP, "Mouse_GetWheel", args));
    return std::pair{std::get<vm::cell::RefInt>(args[0]).value, std::get<vm::cell::RefInt>(args[1]).value};
  };
  // Puts in a movement as if it had just arrived: pending, not yet read and not yet kept over a
  // clear. All three flags have to be set, or what is left of the last movement would decide how
  // the next clear behaves.
  const auto event = [&](int32_t direction) {
    f.with([&](hll::HllState& hs) {
      hs.input.wheel = direction;
      hs.input.wheel_pending = true;
      hs.input.wheel_taken = hs.input.wheel_hold = false;
    });
  };
  event(1);
  ASSERT_TRUE(f.call("Mouse_ClearWheel"));
  EXPECT_EQ(wheel(), (std::pair{1, 0}));
  ASSERT_TRUE(f.call("Mouse_ClearWheel"));
  EXPECT_EQ(wheel(), (std::pair{0, 0}));
  // Two clears with no read between them lose the movement: the first keeps it, the second drops
  // it.
  event(-1);
  ASSERT_TRUE(f.call("Mouse_ClearWheel"));
  ASSERT_TRUE(f.call("Mouse_ClearWheel"));
  EXPECT_EQ(wheel(), (std::pair{0, 0}));
}

TEST(PlimskSound, FarChannelsAndMissingDataPrepareNothing) {
  Plimsk f;
  // Three of the channels are out of reach, two too high and one negative. Sound channel 3 is
  // within reach but has no data, since this run was given neither a sound loader nor archives.
  const struct {
    const char* name;
    int32_t channel;
  } cases[] = {{"Music_Prepare", 65537}, {"Sound_Prepare", 1 << 30}, {"Music_Prepare", -1}, {"Sound_Prepare", 3}};
  for (const auto& c : cases) EXPECT_EQ(f.show(c.name, {I(c.channel), I(1)}), "Int(0)") << c.name << c.channel;
  // Channel 0 is still the first free one, and asking about the negative music channel below gives
  // 0, not an error.
  EXPECT_EQ(f.show("Sound_GetUnuseChannel"), "Int(0)");
  EXPECT_EQ(f.show("Music_IsExist", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("Music_IsPlay", {I(-1)}), "Int(0)");
}

// Update answers 0 outside a transition, before Begin and again after End. Begin refuses 0 and 61
// and accepts 1. Progress past 1 and NaN are taken without an error, and the transition goes on.
TEST(PlimskTransitions, ProgressIsClampedAndNaNIsHarmless) {
  Plimsk f;
  EXPECT_EQ(f.show("TRANS_Update", {F(0.5f)}), "Int(0)");
  EXPECT_EQ(f.show("TRANS_Begin", {I(0)}), "Int(0)");
  EXPECT_EQ(f.show("TRANS_Begin", {I(61)}), "Int(0)");
  ASSERT_EQ(f.show("TRANS_Begin", {I(1)}), "Int(1)");
  for (float p : {0.0f, 0.5f, 2.0f, std::nanf("")}) EXPECT_EQ(f.show("TRANS_Update", {F(p)}), "Int(1)") << p;
  EXPECT_EQ(f.show("TRANS_End"), "Int(1)");
  EXPECT_EQ(f.show("TRANS_Update", {F(1.0f)}), "Int(0)");
}

// A setter makes its sprite as soon as the number is read and accepted: a
// later missing argument fails the call with the sprite already there.
TEST(PlimskSprites, SettersMakeTheSpriteBeforeReadingTheRest) {
  const struct {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* error;
  } rows[] = {
      {"SP_SetPos", {I(7), I(1)}, "VM error: missing HLL argument 2"},
      {"SP_SetX", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_SetZ", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_SetBlendRate", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_Create", {I(7), I(4), I(4)}, "VM error: missing HLL argument 3"},
      {"SP_CreatePixelOnly", {I(7), I(4)}, "VM error: missing HLL argument 2"},
      {"SP_SetShow", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_SetTextHome", {I(7), I(1)}, "VM error: missing HLL argument 2"},
      {"SP_SetTextPos", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_SetTextCharSpace", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_SetTextLineSpace", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_TextHome", {I(7)}, "VM error: missing HLL argument 1"},
      {"SP_TextNewLine", {I(7)}, "VM error: missing HLL argument 1"},
  };
  for (const auto& r : rows) {
    // A fresh run for each row, so that sprite 7 can only come from the failed call just made.
    Plimsk f;
    EXPECT_EQ(error_text(f.call(r.name, r.args)), r.error) << r.name;
    EXPECT_EQ(f.show("SP_IsUsing", {I(7)}), "Int(1)") << r.name;
  }
  // A number below -1 makes nothing and reads nothing more; SP_SetShow
  // refuses every negative number before it makes anything.
  Plimsk f;
  // Only the number is given, and the answer is 0 where a missing argument would be an error: the
  // call stops at the number before it reads the rest.
  EXPECT_EQ(f.show("SP_SetX", {I(-2)}), "Int(0)");
  EXPECT_EQ(error_text(f.call("SP_SetShow", {I(-1)})), "VM error: Invalid sprite number: -1");
  EXPECT_EQ(f.show("SP_Count"), "Int(0)");
}

// Pen text takes a whole metrics struct and a face of 0 or more; text
// sprites keep a face of 0 or more, a size of 1 or more and a width of 1 or
// more.
TEST(PlimskText, MetricsAndTextSpritesKeepToTheirRanges) {
  Plimsk f;
  // Builds a struct page with exactly the members given, so that a test can pass one that is too
  // short or longer than needed.
  const auto metrics = [&](std::vector<int32_t> v) {
    auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, v.size()));
    page->values = std::move(v);
    return vm::heap::alloc_page(f.machine->heap, std::move(page));
  };
  // Twelve members, one fewer than the call needs.
  const int32_t twelve = metrics({255, 255, 255, 16, 400, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(error_text(f.call("SP_TextDraw", {I(20), Str("A"), vm::cell::Struct{twelve}})),
            "VM error: qlim_text_metrics_t member count < 13");
  EXPECT_EQ(f.show("SP_IsUsing", {I(20)}), "Int(0)") << "no sprite for a short struct";
  // rfind with position 0 finds the text only at the very start. The rest of the message names a
  // slot that depends on the heap, so only the beginning is compared.
  EXPECT_EQ(error_text(f.call("SP_TextDraw", {I(20), Str("A"), vm::cell::Struct{f.null_array()}}))
                .rfind("invalid page index: ", 0),
            0u);

  ASSERT_EQ(f.show("SP_Create", {I(21), I(16), I(16), I(0), I(0), I(0), I(0)}), "Int(1)");
  // Fourteen members: more than 13 is accepted. The colour 300, -5, 128 is held to 255, 0, 128,
  // which packs as alpha FF, blue 80, green 00, red FF. The face of -1 becomes 0.
  const int32_t faces = metrics({300, -5, 128, 16, 700, -1, 0, 0, 0, 0, 1, 2, 3, 99});
  ASSERT_EQ(f.show("SP_TextDraw", {I(21), Str("A"), vm::cell::Struct{faces}}), "Int(1)");
  ASSERT_EQ(f.sprite(21)->text_layers.size(), 1u);
  const gfx::font::TextStyle drawn = f.sprite(21)->text_layers.back().style;
  EXPECT_EQ(drawn.face, 0u);
  EXPECT_EQ(drawn.color.packed(), 0xFF8000FFu);
  EXPECT_EQ(drawn.weight, 700);

  // The type and size are held to their lowest values, 0 and 1, and not refused. The sprite made
  // next takes both, which gives it a height of 1.
  ASSERT_TRUE(f.call("SP_SetTextSpriteType", {I(-3)}));
  ASSERT_TRUE(f.call("SP_SetTextSpriteSize", {I(0)}));
  ASSERT_EQ(f.show("SP_SetTextSprite", {I(22), Str("A")}), "Bool(true)");
  EXPECT_EQ(f.sprite(22)->sprite_text_style.face, 0u);
  EXPECT_EQ(f.sprite(22)->sprite_text_style.size, 1.0f);
  EXPECT_EQ(f.show("SP_GetHeight", {I(22)}), "Int(1)");
  EXPECT_GE(f.sprite(22)->width, 1) << "a text sprite is at least 1 pixel wide";
}

// CG metrics: a null page or a short record answers 0; sprite -1 is a
// sprite to the pixel queries; the threshold copy checks both numbers
// before it makes either sprite.
TEST(PlimskCgQueries, MetricsPixelsAndTheThresholdCopy) {
  Plimsk f;
  f.picture(77, 5, 3);
  EXPECT_EQ(f.show("CG_GetMetrics", {I(77), vm::cell::Array{f.null_array()}}), "Int(0)");
  // Four words are too few for the metrics. The call answers 0 and leaves the 9s as they were, so
  // nothing is written in part.
  const int32_t four = f.int_array({9, 9, 9, 9});
  EXPECT_EQ(f.show("CG_GetMetrics", {I(77), vm::cell::Array{four}}), "Int(0)");
  EXPECT_EQ(f.words(four), (std::vector<int32_t>{9, 9, 9, 9}));
  // The CG is looked for first, so a missing one answers 0 and the bad array is not noticed. With
  // CG 77 found, the same array is an error.
  EXPECT_EQ(f.show("CG_GetMetrics", {I(78), vm::cell::Array{100000}}), "Int(0)");
  EXPECT_EQ(error_text(f.call("CG_GetMetrics", {I(77), vm::cell::Array{100000}})), "invalid page index: 100000");
  // One word longer than what is written: width 5 and height 3 come first, and the last word keeps
  // its 9.
  const int32_t eight = f.int_array({9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(f.show("CG_GetMetrics", {I(77), vm::cell::Array{eight}}), "Int(1)");
  EXPECT_EQ(f.words(eight)[0], 5);
  EXPECT_EQ(f.words(eight)[1], 3);
  EXPECT_EQ(f.words(eight)[7], 9);

  // Puts the answer and the three colour values into one string, so that each check covers the
  // call's result and what it wrote together.
  const auto pixel = [&](int32_t n, int32_t x, int32_t y) {
    std::vector<vm::HllValue> args{I(n), I(x), I(y), vm::cell::RefInt{}, vm::cell::RefInt{}, vm::cell::RefInt{}};
    const std::string answer = testing_support::show(f.call_with(kP, "SP_GetPixelValue", args));
    return fmt::format("{} {},{},{}", answer, std::get<vm::cell::RefInt>(args[3]).value,
                       std::get<vm::cell::RefInt>(args[4]).value, std::get<vm::cell::RefInt>(args[5]).value);
  };
  EXPECT_EQ(pixel(-1, 1, 1), "Int(0) 0,0,0") << "no sprite -1 yet";
  EXPECT_EQ(f.show("SP_GetAMapValue", {I(-1), I(1), I(1)}), "Int(-1)");
  ASSERT_EQ(f.show("SP_Create", {I(-1), I(4), I(4), I(10), I(20), I(30), I(128)}), "Int(1)");
  EXPECT_EQ(pixel(-1, 1, 1), "Int(1) 10,20,30");
  // A point outside an existing sprite still answers 1, with black. The alpha query answers -1
  // there instead: x 4 is one past the last column of a sprite 4 wide.
  EXPECT_EQ(pixel(-1, -1, 0), "Int(1) 0,0,0");
  EXPECT_EQ(f.show("SP_GetAMapValue", {I(-1), I(1), I(1)}), "Int(128)");
  EXPECT_EQ(f.show("SP_GetAMapValue", {I(-1), I(4), I(1)}), "Int(-1)");

  // A source below -1 leaves the destination unmade.
  EXPECT_EQ(f.show("CG_BlendAMapBin", {I(3), I(0), I(0), I(-2), I(0), I(0), I(4), I(4), I(0)}), "Void");
  EXPECT_EQ(f.show("SP_IsUsing", {I(3)}), "Int(0)");
  ASSERT_EQ(f.show("SP_Create", {I(5), I(4), I(4), I(255), I(0), I(0), I(255)}), "Int(1)");
  ASSERT_EQ(f.show("SP_Create", {I(6), I(4), I(4), I(0), I(0), I(255), I(100)}), "Int(1)");
  // Copies 2 x 2 from the opaque red sprite 5 to the corner of the blue sprite 6. Pixel 1,1 lies
  // inside and turns red, pixel 2,2 lies outside and stays blue, and the alpha of 100 stays in
  // both.
  EXPECT_EQ(f.show("CG_BlendAMapBin", {I(6), I(0), I(0), I(5), I(0), I(0), I(2), I(2), I(0)}), "Void");
  EXPECT_EQ(pixel(6, 1, 1), "Int(1) 255,0,0");
  EXPECT_EQ(pixel(6, 2, 2), "Int(1) 0,0,255");
  EXPECT_EQ(f.show("SP_GetAMapValue", {I(6), I(1), I(1)}), "Int(100)") << "the destination keeps its alpha";
}

// The character-sprite functions read their values before they check the
// handle, and change nothing when a call fails; a release frees the handle
// and passes over one not in use.
TEST(PlimskCharSprites, ValuesComeBeforeTheHandleAndReleaseFreesIt) {
  Plimsk f;
  ASSERT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(255)");
  ASSERT_TRUE(f.call("CharSprite_SetPos", {I(255), I(3), I(4)}));
  // The 9 for x is a good value and is read before y fails on its type. If x were stored as it is
  // read, the sprite would stand at 9 and not at 3.
  EXPECT_EQ(error_text(f.call("CharSprite_SetPos", {I(255), I(9), F(1.0f)})),
            "VM error: expected int HLL arg, got Float(1.0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return (*hs.char_sprites.lookup(255))->sprite.x; }), 3)
      << "x stays as it was";
  // Handle 900 is not in use in any row. While a value is missing, the error names the missing
  // value; only when the values are complete, or none are needed, does it name the handle.
  const struct {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* error;
  } rows[] = {
      {"CharSprite_SetPos", {I(900), I(1)}, "VM error: missing HLL argument 2"},
      {"CharSprite_SetZ", {I(900)}, "VM error: missing HLL argument 1"},
      {"CharSprite_SetAlphaRate", {I(900)}, "VM error: missing HLL argument 1"},
      {"CharSprite_SetShow", {I(900)}, "VM error: missing HLL argument 1"},
      {"CharSprite_SetZ", {I(900), I(1)}, "VM error: Invalid CharSprite handle: 900"},
      {"CharSprite_GetAlphaRate", {I(900)}, "VM error: Invalid CharSprite handle: 900"},
  };
  for (const auto& r : rows) EXPECT_EQ(error_text(f.call(r.name, r.args)), r.error) << r.name;

  EXPECT_EQ(f.show("CharSprite_Release", {I(255)}), "Void");
  EXPECT_EQ(f.show("CharSprite_Release", {I(255)}), "Void") << "a handle not in use is passed over";
  EXPECT_EQ(f.show("CharSprite_Release", {I(-1)}), "Void");
  EXPECT_EQ(error_text(f.call("CharSprite_GetAlphaRate", {I(255)})), "VM error: Invalid CharSprite handle: 255");
  EXPECT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(255)") << "the released handle comes out first";
}

}  // namespace plimsk_test
}  // namespace parts_lib_test
