// The sprite table functions as step tables on one run, the listing into a
// script array, and CGs from an archive put into sprites.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "render/frame.h"
#include "sprite_fixture.h"
#include "testing/log_capture.h"

namespace sprite_test {
namespace sprite_table_test {

TEST(SpriteTable, StepsOnOneRun) {
  SpriteFixture f;
  const Step steps[] = {
      {"QLIM2", "Init", {I(0)}, "Int(1)"},
      {"QLIM2", "SP_Create", {I(5), I(640), I(480), I(0), I(0), I(0), I(255)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(5)}, "Int(640)"},
      {"QLIM2", "SP_ExistAlpha", {I(5)}, "Int(1)"},
      {"QLIM2", "SP_CreatePixelOnly", {I(5), I(10), I(10)}, "Int(1)"},
      {"QLIM2", "SP_ExistAlpha", {I(5)}, "Int(0)"},
      {"QLIM2", "SP_GetHeight", {I(5)}, "Int(10)"},
      {"QLIM2", "SP_Create", {I(6), I(-3), I(4), I(300), I(0), I(0), I(255)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(6)}, "Int(0)"},
      {"QLIM2", "SP_Create", {I(-2), I(4), I(4), I(0), I(0), I(0), I(255)}, "Int(0)"},
      {"QLIM2", "SP_Create", {I(7), I(4)}, "VM error: missing HLL argument 2"},
      {"QLIM2", "SP_CreatePixelOnly", {I(7), I(4)}, "VM error: expected at least 3 HLL arguments"},
      // A negative alpha makes a plane without an alpha channel.
      {"QLIM2", "SP_Create", {I(7), I(4), I(4), I(1), I(2), I(3), I(-1)}, "Int(1)"},
      {"QLIM2", "SP_ExistAlpha", {I(7)}, "Int(0)"},
      {"QLIM2", "SP_Delete", {I(7)}, "Int(1)"},
      // Setters create; -1 is a sprite, -2 is none.
      {"QLIM2", "SP_SetX", {I(-1), I(10)}, "Int(1)"},
      {"QLIM2", "SP_GetPosX", {I(-1)}, "Int(10)"},
      {"QLIM2", "SP_SetX", {I(-2), I(10)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(-2)}, "Int(0)"},
      {"QLIM2", "SP_SetX", {I(9)}, "VM error: expected at least 2 HLL arguments"},
      {"QLIM2", "SP_SetX", {I(9), cell::Float{2}}, "VM error: expected int HLL arg, got Float(2.0)"},
      {"QLIM2", "SP_SetY", {I(9), I(-4)}, "Int(1)"},
      {"QLIM2", "SP_GetShow", {I(9)}, "Int(1)"},  // shown, though nothing to draw yet
      {"QLIM2", "SP_GetPosY", {I(9)}, "Int(-4)"},
      {"QLIM2", "SP_SetPos", {I(9), I(3), I(8)}, "Int(1)"},
      {"QLIM2", "SP_GetPosX", {I(9)}, "Int(3)"},
      {"QLIM2", "SP_SetPos", {I(9), I(3)}, "VM error: expected at least 3 HLL arguments"},
      {"QLIM2", "SP_SetZ", {I(9), I(-7)}, "Int(1)"},
      {"QLIM2", "SP_GetZ", {I(9)}, "Int(-7)"},
      {"QLIM2", "SP_SetBlendRate", {I(9), I(400)}, "Int(1)"},
      {"QLIM2", "SP_GetBlendRate", {I(9)}, "Int(255)"},
      {"QLIM2", "SP_SetBlendRate", {I(9), I(-4)}, "Int(1)"},
      {"QLIM2", "SP_GetBlendRate", {I(9)}, "Int(0)"},
      {"QLIM2", "SP_SetShow", {I(-1), I(1)}, "VM error: Invalid sprite number: -1"},
      {"QLIM2", "SP_SetShow", {I(-2), I(1)}, "VM error: Invalid sprite number: -2"},
      {"QLIM2", "SP_SetShow", {I(9), I(0)}, "Int(1)"},
      {"QLIM2", "SP_GetShow", {I(9)}, "Int(0)"},
      {"QLIM2", "SP_SetShow", {I(9), cell::Bool{true}}, "Int(1)"},
      {"QLIM2", "SP_SetShow", {I(9)}, "VM error: missing HLL argument 1"},
      // Brightness works on existing sprites only.
      {"QLIM2", "SP_SetBrightness", {I(9), I(300)}, "Int(1)"},
      {"QLIM2", "SP_GetBrightness", {I(9)}, "Int(255)"},
      {"QLIM2", "SP_SetBrightness", {I(9), I(40)}, "Int(1)"},
      {"QLIM2", "SP_GetBrightness", {I(9)}, "Int(40)"},
      {"QLIM2", "SP_SetBrightness", {I(9), I(-5)}, "Int(1)"},
      {"QLIM2", "SP_GetBrightness", {I(9)}, "Int(0)"},
      {"QLIM2", "SP_SetBrightness", {I(9), I(40)}, "Int(1)"},
      {"QLIM2", "SP_SetBrightness", {I(30), I(40)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(30)}, "Int(0)"},
      // Getters of absent sprites answer 0 and create nothing.
      {"QLIM2", "SP_GetPosX", {I(31)}, "Int(0)"},
      {"QLIM2", "SP_GetShow", {I(31)}, "Int(0)"},
      {"QLIM2", "SP_GetZ", {I(-5)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(31)}, "Int(0)"},
      {"QLIM2", "SP_GetWidth", {}, "VM error: missing HLL argument 0"},
      // Table-wide: sprites 5, 6, 9 and the backdrop -1.
      {"QLIM2", "SP_Count", {}, "Int(3)"},
      {"QLIM2", "SP_GetMaxZ", {}, "Int(0)"},
      {"QLIM2", "SP_SetZ", {I(6), I(12)}, "Int(1)"},
      {"QLIM2", "SP_GetMaxZ", {}, "Int(12)"},
      {"QLIM2", "SP_GetUnuseNum", {I(-5)}, "Int(0)"},
      {"QLIM2", "SP_GetUnuseNum", {I(5)}, "Int(7)"},
      {"QLIM2", "SP_Delete", {I(6)}, "Int(1)"},
      {"QLIM2", "SP_Delete", {I(6)}, "Int(0)"},
      {"QLIM2", "SP_GetUnuseNum", {I(5)}, "Int(6)"},
      {"QLIM2", "SP_Count", {}, "Int(2)"},
      {"QLIM2", "SP_Delete", {I(-1)}, "Int(1)"},
      {"QLIM2", "SP_IsUsing", {I(-1)}, "Int(0)"},
      {"QLIM2", "SP_CreateCustom", {I(11)}, "Int(1)"},
      {"QLIM2", "SP_IsUsing", {I(11)}, "Int(1)"},
  };
  run_steps(f, steps);
}

TEST(SpriteTable, MaxZNeverBelowZeroAndBackdropNeverCounts) {
  SpriteFixture f;
  ASSERT_EQ(show(f.call("QLIMDX", "Init", {I(0)})), "Int(1)");
  const int32_t arr = f.ints({77, 78});
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{arr}})), "Int(0)");
  EXPECT_EQ(f.words(arr), (std::vector<int32_t>{77, 78}));
  EXPECT_EQ(show(f.call("QLIMDX", "SP_GetMaxZ")), "Int(0)");
  for (int32_t n : {2, 9, 4}) ASSERT_EQ(show(f.call("QLIMDX", "SP_SetZ", {I(n), I(-4 - n)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIMDX", "SP_GetMaxZ")), "Int(0)");
  // A short array gets the first numbers, ascending; the rest is left.
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{arr}})), "Int(2)");
  EXPECT_EQ(f.words(arr), (std::vector<int32_t>{2, 4}));
  const int32_t longer = f.ints({0, 0, 0, 0, 5});
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{longer}})), "Int(3)");
  EXPECT_EQ(f.words(longer), (std::vector<int32_t>{2, 4, 9, 0, 5}));
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{-1}})), "Int(0)");
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{100000}})), "invalid page index: 100000");
  const int32_t null_slot = heap::alloc_page(f.machine->heap, nullptr);
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{null_slot}})),
            "invalid page index: " + std::to_string(null_slot));
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {I(3)})).rfind("VM error: expected heap-slot HLL arg", 0), 0u);
  // Only an int array receives the numbers: a struct, a float array and a
  // string keep what they hold.
  auto kept = [&](Page p) {
    p.values = {41, 42, 43};
    return heap::alloc_page(f.machine->heap, std::make_unique<Page>(std::move(p)));
  };
  const int32_t structure = kept(page::make(PageType::StructPage, 0, 3));
  const int32_t floats = kept(page::make_array(15, -1, 1, 0, -1));
  const int32_t text = heap::alloc_string(f.machine->heap, core::VexlonString::from_raw("ab"));
  for (int32_t slot : {structure, floats, text}) {
    EXPECT_EQ(show(f.call("QLIMDX", "SP_Enum", {cell::Array{slot}})), "invalid page index: " + std::to_string(slot));
  }
  EXPECT_EQ(f.words(structure), (std::vector<int32_t>{41, 42, 43}));
  EXPECT_EQ(f.words(floats), (std::vector<int32_t>{41, 42, 43}));
}

TEST(SpriteTable, CgsFromTheArchive) {
  testing_support::TempDir dir;
  SpriteFixture f(cg_assets(dir, {{"bg.qnt", 100, 50, 3}, {"chara.qnt", 6, 4, 4}}));
  const Step steps[] = {
      {"QLIM2", "SP_SetCG", {I(7), I(9)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(7)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(7)}, "Int(0)"},
      {"QLIM2", "SP_SetCG", {I(-2), I(1)}, "Int(0)"},
      {"QLIM2", "SP_SetCG", {I(7)}, "VM error: expected at least 2 HLL arguments"},
      {"QLIM2", "SP_SetPos", {I(7), I(3), I(4)}, "Int(1)"},
      {"QLIM2", "SP_SetCG", {I(7), I(2)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(7)}, "Int(6)"},
      {"QLIM2", "SP_GetHeight", {I(7)}, "Int(4)"},
      {"QLIM2", "SP_GetPosX", {I(7)}, "Int(3)"},  // the place stays
      // So do z, blend rate, brightness and the hidden flag.
      {"QLIM2", "SP_SetZ", {I(7), I(9)}, "Int(1)"},
      {"QLIM2", "SP_SetBlendRate", {I(7), I(99)}, "Int(1)"},
      {"QLIM2", "SP_SetBrightness", {I(7), I(50)}, "Int(1)"},
      {"QLIM2", "SP_SetShow", {I(7), I(0)}, "Int(1)"},
      {"QLIM2", "SP_SetCG", {I(7), I(1)}, "Int(1)"},
      {"QLIM2", "SP_GetZ", {I(7)}, "Int(9)"},
      {"QLIM2", "SP_GetBlendRate", {I(7)}, "Int(99)"},
      {"QLIM2", "SP_GetBrightness", {I(7)}, "Int(50)"},
      {"QLIM2", "SP_GetShow", {I(7)}, "Int(0)"},
      {"QLIM2", "SP_SetCG", {I(7), I(2)}, "Int(1)"},
      {"QLIM2", "SP_ExistAlpha", {I(7)}, "Int(1)"},
      {"LoadCG", "SP_SetCG", {I(8), I(1)}, "Int(1)"},
      {"LoadCG", "SP_SetCG2X", {I(10), I(1)}, "Int(1)"},
      {"LoadCG", "SP_SetCG2X_Nearest", {I(11), I(1)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(11)}, "Int(200)"},
      {"QLIM2", "SP_GetHeight", {I(10)}, "Int(100)"},
      {"LoadCG", "SP_SetCG2X", {I(12), I(5)}, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(13), cell::String{-1, core::VexlonString::from_raw("chara")}}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(14), cell::String{-1, core::VexlonString::from_raw("none")}}, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(15), I(1)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(-3), I(1)}, "Int(0)"},
      // Every kind the integer accessor reads is a CG number, as a game's
      // declaration of another integer type passes it.
      {"ZorvathSpriteEngine", "SP_SetCG", {I(17), cell::Raw{1}}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(18), cell::LongInt{(int64_t{1} << 32) + 1}}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(19), cell::FuncType{1}}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(20), cell::Bool{true}}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(21), cell::Raw{9}}, "Int(0)"},
      {"QLIM2", "SP_GetWidth", {I(20)}, "Int(100)"},
      {"QLIM2", "SP_IsUsing", {I(21)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(16), cell::Float{1}}, "VM error: expected string HLL arg, got Float(1.0)"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(16)}, "VM error: missing HLL argument 1"},
      {"ZorvathSpriteEngine", "SP_SetCG", {I(-3), cell::Float{1}}, "Int(0)"},  // no sprite: the CG is not read
      {"QLIM2", "SP_GetWidth", {I(13)}, "Int(6)"},
      {"QLIM2", "SP_IsUsing", {I(14)}, "Int(1)"},
      {"QLIM2", "SP_IsUsing", {I(-3)}, "Int(0)"},
  };
  run_steps(f, steps);
  // Both doubling loaders give the same bilinear picture; the plain one the CG's own pixels.
  f.gfx([](gfx::GfxContext& g) {
    gfx::Sprite& plain = *gfx::scene::get_sprite(g.sprites, 8);
    gfx::Sprite& a = *gfx::scene::get_sprite(g.sprites, 10);
    gfx::Sprite& b = *gfx::scene::get_sprite(g.sprites, 11);
    EXPECT_EQ(gfx::scene::sprite_texture(plain).pixels, testing_support::rgba_pattern(100, 50, 3));
    EXPECT_EQ(gfx::scene::sprite_texture(a).pixels, gfx::scene::sprite_texture(b).pixels);
    EXPECT_EQ(a.cg_number, 1);
  });
}

// A doubled CG is sampled bilinearly at the centre of each new pixel: a
// black and a red pixel give black, a quarter, three quarters and full red.
TEST(SpriteTable, DoubledCgIsBilinear) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> pixels = {0, 0, 0, 255, 200, 100, 40, 255};
  SpriteFixture f(cg_file_assets(dir, {{testing_support::bytes_of("two"), testing_support::qnt_file(2, 1, pixels)}}));
  for (const char* fn : {"SP_SetCG2X", "SP_SetCG2X_Nearest"}) {
    ASSERT_EQ(show(f.call("LoadCG", fn, {I(1), I(1)})), "Int(1)");
    f.gfx([&](gfx::GfxContext& g) {
      gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 1);
      EXPECT_EQ(s.width, 4);
      EXPECT_EQ(s.height, 2);
      std::vector<uint32_t> row;
      for (int x = 0; x < 4; ++x) row.push_back(gfx::texture::get_pixel(gfx::scene::sprite_texture(s), x, 1));
      EXPECT_EQ(row, (std::vector<uint32_t>{0xFF000000u, 0xFF0A1932u, 0xFF1E4B96u, 0xFF2864C8u})) << fn;
    });
  }
}

// Sizes a script gives a sprite follow the image limit (64 Mpx in all; a
// side may pass 16384, as a staff roll does): a larger one makes an empty
// sprite, so no picture of that size is ever allocated, the call answers
// failure with a warning, and the frame still composes.
TEST(SpriteTable, ScriptSizesFollowTheImageLimit) {
  SpriteFixture f(nullptr, 32, 24);
  f.use_fonts();
  struct Case {
    const char* lib;
    const char* fn;
    std::vector<HllValue> args;
    int32_t sprite, width, height;
    const char* answer;
  };
  const cell::String a{-1, core::VexlonString::from_raw("A")};
  const Case cases[] = {
      {"QLIM2", "SP_Create", {I(1), I(16384), I(2), I(0), I(0), I(0), I(255)}, 1, 16384, 2, "Int(1)"},
      {"QLIM2", "SP_Create", {I(2), I(8), I(20000), I(0), I(0), I(0), I(255)}, 2, 8, 20000, "Int(1)"},
      {"QLIM2", "SP_Create", {I(3), I(8192), I(8193), I(0), I(0), I(0), I(255)}, 3, 0, 0, "Int(0)"},
      {"QLIM2", "SP_Create", {I(4), I(INT32_MAX), I(INT32_MAX), I(0), I(0), I(0), I(0)}, 4, 0, 0, "Int(0)"},
      {"QLIM2", "SP_CreatePixelOnly", {I(5), I(1), I(24000)}, 5, 1, 24000, "Int(1)"},
      {"QLIM2", "SP_CreatePixelOnly", {I(10), I(70000), I(1000)}, 10, 0, 0, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(6), I(20000), I(10)}, 6, 20000, 10, "Bool(true)"},
      {"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(7), I(10), I(INT32_MAX)}, 7, 0, 0, "Bool(false)"},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    EXPECT_EQ(show(f.call(c.lib, c.fn, c.args)), c.answer) << c.fn << " " << c.sprite;
    // A refused size says so.
    EXPECT_EQ(log.lines().size(), c.width == 0 ? 1u : 0u) << c.fn << " " << c.sprite;
    f.gfx([&](gfx::GfxContext& g) {
      gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, static_cast<uint32_t>(c.sprite));
      EXPECT_EQ(s.width, c.width) << c.sprite;
      EXPECT_EQ(s.height, c.height) << c.sprite;
      EXPECT_EQ(gfx::scene::sprite_texture(s).pixels.size(), std::size_t{4} * c.width * c.height) << c.sprite;
    });
  }
  // A text sprite asked for at a size of 20000 would pass the image limit:
  // it is left empty and the call answers false. At 2000 it has its size.
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetTextSpriteSize", {I(20000)})), "Void");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetTextSprite", {I(8), a})), "Bool(false)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetHeight", {I(8)})), "Int(0)");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetTextSpriteSize", {I(2000)})), "Void");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetTextSprite", {I(9), a})), "Bool(true)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetHeight", {I(9)})), "Int(2000)");
  // Its picture is that high and the letter is drawn at that size: its ink
  // reaches well past the 1024 rows a smaller size would fill.
  f.gfx([](gfx::GfxContext& g) {
    const gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 9));
    ASSERT_EQ(t.height, 2000);
    int32_t lowest_ink = -1;
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x)
        if ((gfx::texture::get_pixel(t, x, y) >> 24) != 0) lowest_ink = y;
    EXPECT_GT(lowest_ink, 1200);
  });
  f.state->with([](hll::HllState& hs) {
    render::compose_state_frame(hs);
    EXPECT_EQ(hs.gfx->screen.width, 32);
  });
}

// A new sprite past the run's budget of native tables is not made, whatever
// call would make it: the call answers as for a number below the backdrop,
// the refusal is told once, the game goes on, and once a sprite is deleted
// the same call makes its sprite.
TEST(SpriteTable, NewSpritesPastTheBudgetAreNotMade) {
  SpriteFixture f;
  f.use_fonts();
  const cell::String a{-1, core::VexlonString::from_raw("A")};
  ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(5), I(4), I(4), I(0), I(0), I(0), I(255)})), "Int(1)");
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  budget->set_limit(budget->in_use());
  testing_support::LogCapture log;
  const Step refused[] = {
      {"QLIM2", "SP_SetPos", {I(20), I(1), I(2)}, "Int(0)"},
      {"QLIM2", "SP_TextCopy", {I(20), I(5)}, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(20), a}, "Bool(false)"},
      {"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(20), I(4), I(4)}, "Bool(false)"},
      // A sprite made already takes every call.
      {"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(5), I(4), I(4)}, "Bool(true)"},
  };
  for (const Step& s : refused) {
    EXPECT_EQ(show(f.call(s.lib, s.fn, s.args)), s.result) << s.fn;
    EXPECT_FALSE(f.has_sprite(20)) << s.fn;
  }
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"Sprite 20 is refused: the native tables of the run would pass " +
                                      budget->limit_text()}));
  ASSERT_EQ(show(f.call("QLIM2", "SP_Delete", {I(5)})), "Int(1)");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(20), I(4), I(4)})), "Bool(true)");
  EXPECT_TRUE(f.has_sprite(20));
  EXPECT_TRUE(log.take().empty());
}

// A deleted sprite's bytes come back to the run's budget at once, in every
// engine of the family and whichever call takes it away: after the deletes
// the budget has the room it had before the sprites were made.
TEST(SpriteTable, DeletedSpritesGiveTheirBytesBackAtOnce) {
  struct Row {
    const char* lib;
    // The call that takes every sprite away; per sprite when none.
    const char* all;
  };
  const Row rows[] = {
      {"QLIM2", nullptr},
      {"QLIMDX", nullptr},
      {"ZorvathSpriteEngine", nullptr},
      {"QLIMDX", "SP_DeleteAll"},
      {"ZorvathSpriteEngine", "SP_DeleteAll"},
      {"ZorvathSpriteEngine", "_ModuleFini"},
  };
  constexpr int32_t kSprites = 300;
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("{} {}", r.lib, r.all ? r.all : "SP_Delete"));
    SpriteFixture f;
    const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
    const uint64_t before = budget->in_use();
    for (int32_t n = 1; n <= kSprites; ++n)
      ASSERT_EQ(show(f.call(r.lib, "SP_Create", {I(n), I(4), I(4), I(0), I(0), I(0), I(255)})), "Int(1)");
    const uint64_t made = budget->in_use();
    ASSERT_GE(made - before, kSprites * sizeof(gfx::Sprite));
    if (r.all && std::string_view(r.all) == "_ModuleFini") {
      ASSERT_TRUE(f.run_hook(r.lib, HllHookKind::ModuleFini));
    } else if (r.all) {
      ASSERT_EQ(show(f.call(r.lib, r.all)), "Int(1)");
    } else {
      for (int32_t n = 1; n <= kSprites; ++n) ASSERT_EQ(show(f.call(r.lib, "SP_Delete", {I(n)})), "Int(1)");
    }
    EXPECT_FALSE(f.has_sprite(1));
    EXPECT_EQ(budget->in_use(), before);
    // Half the table made again takes half the bytes.
    for (int32_t n = 1; n <= kSprites / 2; ++n)
      ASSERT_EQ(show(f.call(r.lib, "SP_Create", {I(n), I(4), I(4), I(0), I(0), I(0), I(255)})), "Int(1)");
    EXPECT_EQ(budget->in_use() - before, (made - before) / 2);
  }
}

}  // namespace sprite_table_test
}  // namespace sprite_test
