// The family's records and shared rules: membership and replacement order,
// the engine type, the backdrop sprite, sub-orders of new sprites, deleting
// all sprites, one frame of Update and the CG number of a name.
#include <gtest/gtest.h>

#include "sprite_fixture.h"

namespace sprite_test {
namespace family_test {

enum class Has { Body, Unimplemented, Absent };

TEST(SpriteFamily, RecordsHoldTheirSetsInReplacementOrder) {
  SpriteFixture f;
  std::vector<std::string> names;
  for (const HllLibrary& l : f.libs) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"QLIM2", "QLIMDX", "ZorvathSpriteEngine", "ChrLoader", "CGManager",
                                             "LoadCG", "MainSurface"}));
  struct Row {
    const char* lib;
    const char* fn;
    Has has;
  };
  const Row rows[] = {
      {"QLIM2", "SP_GetMaxZ", Has::Body},
      {"QLIM2", "SP_SetBrightness", Has::Body},
      {"QLIM2", "TRANS_Begin", Has::Absent},
      {"QLIM2", "SP_DeleteAll", Has::Absent},
      {"QLIM2", "Music_Play", Has::Body},
      {"QLIM2", "Sound_PrepareFromFile", Has::Unimplemented},
      {"QLIM2", "Error", Has::Unimplemented},
      {"QLIM2", "Init", Has::Body},
      {"QLIMDX", "TRANS_Begin", Has::Body},
      {"QLIMDX", "VIEW_GetMode", Has::Body},
      {"QLIMDX", "SP_DeleteAll", Has::Body},
      {"QLIMDX", "SP_GetMaxZ", Has::Body},
      {"QLIMDX", "Music_GetFormat", Has::Body},  // the warning constant
      {"QLIMDX", "GetMainSurfaceNumber", Has::Body},
      {"ZorvathSpriteEngine", "SP_GetMaxZ", Has::Absent},
      {"ZorvathSpriteEngine", "SP_TextDraw", Has::Absent},
      {"ZorvathSpriteEngine", "Music_Play", Has::Absent},
      {"ZorvathSpriteEngine", "GetMainSurfaceNumber", Has::Absent},
      {"ZorvathSpriteEngine", "SetWP", Has::Absent},
      {"ZorvathSpriteEngine", "SP_SetCG", Has::Body},
      {"ZorvathSpriteEngine", "SP_SetBrightness", Has::Body},  // the warning constant
      {"ZorvathSpriteEngine", "KeepPreviousView", Has::Body},
      {"ZorvathSpriteEngine", "SP_SetCutCG", Has::Unimplemented},
      {"ZorvathSpriteEngine", "MUSIC_ReloadParam", Has::Body},
      {"ChrLoader", "LoadCG", Has::Body},
      {"CGManager", "Init", Has::Body},
      {"CGManager", "GetCountOfDataFromArchive", Has::Unimplemented},
      {"LoadCG", "SP_SetCG2X_Nearest", Has::Body},
      {"MainSurface", "GetOverlayFlag", Has::Body},
      {"CGManager", "LoadArchive", Has::Body},
  };
  for (const Row& r : rows) {
    const HllLibrary& l = f.lib(r.lib);
    auto it = l.functions.find(r.fn);
    const Has got = it == l.functions.end() ? Has::Absent : (it->second ? Has::Body : Has::Unimplemented);
    EXPECT_EQ(got, r.has) << r.lib << "." << r.fn;
  }
  EXPECT_TRUE(f.lib("QLIM2").module_fini);
  EXPECT_TRUE(f.lib("QLIMDX").module_fini);
  EXPECT_TRUE(f.lib("ZorvathSpriteEngine").module_fini);
  EXPECT_TRUE(f.lib("ZorvathSpriteEngine").pre_link);
  EXPECT_FALSE(f.lib("QLIM2").pre_link);
  EXPECT_EQ(f.lib("QLIM2").functions.count("_ModuleFini"), 0u);
}

TEST(SpriteFamily, StubsAnswerTheirFixedValues) {
  SpriteFixture f;
  const Step steps[] = {
      {"ZorvathSpriteEngine", "SP_SetBrightness", {I(3), I(10)}, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_GetBrightness", {I(3)}, "Int(0)"},
      {"ZorvathSpriteEngine", "KeepPreviousView", {}, "Bool(false)"},
      {"ZorvathSpriteEngine", "SYSTEM_IsResetOnce", {}, "Int(0)"},
      {"ZorvathSpriteEngine", "SYSTEM_IsResetOnce", {I(1), cell::Float{2}}, "Int(0)"},
      {"ZorvathSpriteEngine", "Debug_GetCurrentAllocatedMemorySize", {}, "Int(0)"},
      {"ZorvathSpriteEngine", "Debug_GetMaxAllocatedMemorySize", {I(1)}, "Int(0)"},
      {"ZorvathSpriteEngine", "Debug_GetFillRate", {}, "Float(0.0)"},
      {"CGManager", "Init", {}, "Bool(true)"},
      {"QLIM2", "WP_GetSP", {}, "Int(0)"},
      {"QLIM2", "GetMainSurfaceNumber", {}, "Int(-1)"},
      {"QLIM2", "EffectSetMask", {I(5)}, "Int(1)"},
      {"QLIM2", "JoypadQuake_Set", {I(0), I(1)}, "Void"},
      {"QLIM2", "GetScreenWidth", {}, "Int(64)"},
      {"QLIM2", "GetScreenHeight", {}, "Int(48)"},
      {"ZorvathSpriteEngine",
       "MUSIC_ReloadParam",
       {},
       "VM error: PlimskSpriteEngine.MUSIC_ReloadParam: expected at least 1 arguments, got 0"},
      {"ZorvathSpriteEngine", "MUSIC_ReloadParam", {I(1)}, "VM error: expected ref string HLL arg, got Int(1)"},
  };
  run_steps(f, steps);
  std::vector<HllValue> ref{cell::RefString{-1, core::VexlonString()}};
  EXPECT_EQ(show(f.call_ref("ZorvathSpriteEngine", "MUSIC_ReloadParam", ref)), "Int(0)");
  EXPECT_EQ(std::get<cell::RefString>(ref[0]).value.view(), "Music Reload ok.");
  f.host.clock_ms = 4321;
  EXPECT_EQ(show(f.call("QLIM2", "Timer_Get")), "Int(4321)");
}

TEST(SpriteFamily, FirstInitFixesTheEngineTypeAndMakesTheBackdrop) {
  SpriteFixture f;
  const Step steps[] = {
      {"QLIM2", "Init", {I(0)}, "Int(1)"},
      {"QLIM2", "Init", {I(0), I(7)}, "Int(1)"},
      {"QLIMDX", "Init", {I(0)}, "VM error: qlim_init() called with different engine type: 1 != 2"},
      {"ZorvathSpriteEngine", "Init", {I(0)}, "VM error: qlim_init() called with different engine type: 1 != 3"},
      {"QLIM2", "Init", {I(0), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"QLIM2", "SP_GetShow", {I(-1)}, "Int(0)"},
      {"QLIM2", "SP_GetWidth", {I(-1)}, "Int(64)"},
      {"QLIM2", "SP_GetHeight", {I(-1)}, "Int(48)"},
      {"QLIM2", "SP_Count", {}, "Int(0)"},
  };
  run_steps(f, steps);
  EXPECT_EQ(gfx::texture::get_pixel(f.gfx([](gfx::GfxContext& g) -> gfx::Texture& {
              return gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, -1u));
            }),
                                    10, 10),
            0xFF000000u);
  EXPECT_TRUE(f.drawn_order().empty()) << "the backdrop is hidden";
  EXPECT_FALSE(f.state->with([](hll::HllState& hs) { return hs.zorvath_mode; }));

  SpriteFixture z;
  EXPECT_EQ(show(z.call("ZorvathSpriteEngine", "Init", {I(0)})), "Int(1)");
  EXPECT_TRUE(z.state->with([](hll::HllState& hs) { return hs.zorvath_mode; }));
}

// Sprites 5 then 3 at equal z, then all deleted and 8 made anew.
TEST(SpriteFamily, EqualZOrderFollowsNumbersUnderQlim2AndCreationOtherwise) {
  struct Row {
    const char* lib;
    std::vector<int32_t> order;
  };
  const Row rows[] = {{"QLIM2", {3, 5}}, {"QLIMDX", {5, 3}}, {"ZorvathSpriteEngine", {5, 3}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lib);
    SpriteFixture f;
    const bool dx = std::string_view(r.lib) != "QLIM2";
    ASSERT_EQ(show(f.call(r.lib, "Init", {I(0)})), "Int(1)");
    for (int32_t n : {5, 3})
      ASSERT_EQ(show(f.call(r.lib, "SP_Create", {I(n), I(4), I(4), I(1), I(2), I(3), I(255)})), "Int(1)");
    EXPECT_EQ(f.drawn_order(), r.order);
    if (!dx) continue;
    ASSERT_EQ(show(f.call(r.lib, "SP_DeleteAll")), "Int(1)");
    EXPECT_TRUE(f.drawn_order().empty());
    EXPECT_TRUE(f.has_sprite(-1)) << "the backdrop survives";
    ASSERT_EQ(show(f.call(r.lib, "SP_SetX", {I(8), I(1)})), "Int(1)");
    EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return gfx::scene::get_sprite(g.sprites, 8)->node.sub_order; }), 1);
  }
}

// Sprite -1 made again after its deletion takes its place by number too:
// under QLIM2 the numbers order as unsigned, so it comes after every other.
TEST(SpriteFamily, BackdropNumberOrdersLastUnderQlim2) {
  struct Row {
    const char* lib;
    std::vector<int32_t> order;
  };
  const Row rows[] = {{"QLIM2", {0, 5, -1}}, {"QLIMDX", {-1, 5, 0}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lib);
    SpriteFixture f;
    ASSERT_EQ(show(f.call(r.lib, "Init", {I(0)})), "Int(1)");
    ASSERT_EQ(show(f.call(r.lib, "SP_Delete", {I(-1)})), "Int(1)");
    for (int32_t n : {-1, 5, 0})
      ASSERT_EQ(show(f.call(r.lib, "SP_Create", {I(n), I(4), I(4), I(1), I(2), I(3), I(255)})), "Int(1)");
    EXPECT_EQ(f.drawn_order(), r.order);
  }
}

TEST(SpriteFamily, ModuleEndDeletesSpritesButKeepsTheBackdropAndType) {
  SpriteFixture f;
  ASSERT_EQ(show(f.call("QLIMDX", "Init", {I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIMDX", "SP_CreatePixelOnly", {I(2), I(4), I(4)})), "Int(1)");
  ASSERT_TRUE(f.run_hook("QLIMDX", HllHookKind::ModuleFini));
  EXPECT_FALSE(f.has_sprite(2));
  EXPECT_TRUE(f.has_sprite(-1));
  EXPECT_EQ(show(f.call("QLIM2", "Init", {I(0)})), "VM error: qlim_init() called with different engine type: 2 != 1");
}

TEST(SpriteFamily, UpdatePumpsAndComposesOnlyAChangedScene) {
  SpriteFixture f;
  ASSERT_EQ(show(f.call("QLIM2", "Init", {I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(8), I(8), I(255), I(0), I(0), I(255)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "SP_SetPos", {I(1), I(4), I(4)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"peek"}));
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return g.frame_count; }), 2u) << "one frame composed and presented";
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return gfx::texture::get_pixel(g.screen, 5, 5); }), 0xFF0000FFu);
  // Nothing changed: the host is pumped, nothing is drawn.
  EXPECT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  EXPECT_EQ(f.host.events.size(), 2u);
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return g.frame_count; }), 2u);
}

TEST(SpriteFamily, CgNumberAtTheStartOfAName) {
  const std::pair<const char*, int32_t> rows[] = {
      {"0042", 42},    {"+7a", 7}, {"bg", 0}, {"-", 0},   {"1-2", 0}, {"99999999999", 0},
      {"123abc", 123}, {"-5", -5}, {"", 0},   {"+-3", 0}, {"--3", 0}, {"-2147483648", INT32_MIN},
  };
  for (const auto& [name, n] : rows) EXPECT_EQ(libs::sprite::parse_cg_number(name), n) << name;
}

TEST(SpriteFamily, PreLinkReadsTheDeclaredCgIsExist) {
  const script::AinType int_type(script::AinDataType::Int, -1, 0), str_type(script::AinDataType::String, -1, 0);
  struct Row {
    const char* what;
    std::optional<script::AinType> first;
    bool by_number;
  };
  const Row rows[] = {{"int first", int_type, true}, {"string first", str_type, false}, {"not declared", {}, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    testing_support::TempDir dir;
    SpriteFixture f(cg_assets(dir, {{"bg.qnt", 4, 4, 1}}), 64, 48, [&](testing_support::AinBuilder& b) {
      if (!r.first) return;
      const int32_t lib = b.library("ZorvathSpriteEngine");
      b.library_function(lib, "CG_IsExist", int_type, {{"cg", *r.first}});
    });
    ASSERT_TRUE(f.run_hook("ZorvathSpriteEngine", HllHookKind::PreLink));
    // With the flag the name is taken as the number it starts with (CG 1);
    // without it the name is looked up and no CG has it.
    const auto name = cell::String{-1, core::VexlonString::from_raw("1bg")};
    EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetCG", {I(1), name})), r.by_number ? "Int(1)" : "Int(0)");
    EXPECT_TRUE(f.has_sprite(1));
  }
}

}  // namespace family_test
}  // namespace sprite_test
