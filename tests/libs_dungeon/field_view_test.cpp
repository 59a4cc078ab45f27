// DrawField's own view functions: characters, the party's cell, the
// perspective, the shadow map switch, the sky sphere and back colour with
// their reference getters, and the object-draw bits; counts, conversion
// order and the defaults without a view.
#include <gtest/gtest.h>

#include "testing/dungeon_writers.h"
#include "tests/libs_dungeon/view_game.h"

namespace field_view_test {

using namespace view_game;

// Calls are made by name through Game::run, which gives the result or the error as text to
// compare, and Game::view then opens the context itself to check what the call left behind. Each
// test builds its own Game and runs Init for number 3 first, while numbers such as 5, 7, 8 and 9
// stand for views that were never made. Grid and textures are put in by hand, so a test can check
// a call before and after the data it depends on exists. Arguments carry their type, so an Int
// where a Float belongs is a test case in itself.
constexpr const char* kField = "DrawField";

// Writes a one-cell texture table to bytes and loads it through the context's own reader. Both
// callers install a grid first and dereference c.renderer afterwards. The ASSERT_TRUE leaves only
// the lambda, so after a failed load the calling test still runs on.
void with_textures(Game& g) {
  dungeon::Dtx t;
  t.nr_rows = 1;
  t.nr_columns = 1;
  t.entries.resize(1);
  const auto bytes = testing_support::write_dtx(t).bytes;
  g.view([&](dungeon::DungeonContext& c) { ASSERT_TRUE(c.load_textures(bytes, {})); });
}

TEST(FieldView, CharacterTable) {
  Game g;
  g.run(kField, "Init", {I(3)});
  EXPECT_EQ(g.run(kField, "SetCharaPos", {I(3), I(0), F(1), F(2), F(3)}), "Void");
  EXPECT_EQ(g.run(kField, "SetCharaCGInfo", {I(3), I(0), I(4), I(2)}), "Void");
  EXPECT_EQ(g.run(kField, "SetCharaCG", {I(3), I(0), I(9)}), "Void");
  EXPECT_EQ(g.run(kField, "SetCharaShow", {I(3), I(255), B(true)}), "Void");
  // Out-of-range indices answer Void just like valid ones, so the result text cannot show whether
  // anything was stored; the table has to be inspected.
  EXPECT_EQ(g.run(kField, "SetCharaShow", {I(3), I(256), B(true)}), "Void");
  EXPECT_EQ(g.run(kField, "SetCharaShow", {I(3), I(-1), I(1)}), "Void");
  EXPECT_EQ(g.run(kField, "SetCharaSprite", {I(3), I(1), I(4)}), "Void");
  EXPECT_EQ(g.run(kField, "SetCharaSprite", {I(3), I(2), I(99)}), "Void");
  g.view([](dungeon::DungeonContext& c) {
    ASSERT_TRUE(c.characters);
    const auto& ch = *c.characters;
    // The third coordinate changes sign on its way in: F(3) is stored as -3, while the first two
    // are kept as given.
    EXPECT_EQ(ch[0].pos, (std::array<float, 3>{1, 2, -3}));
    EXPECT_EQ(ch[0].cols, 4);
    EXPECT_EQ(ch[0].rows, 2);
    EXPECT_EQ(ch[0].cg_index, 9);
    EXPECT_TRUE(ch[255].show);
    // Counting over the whole table catches a write that landed in the wrong entry. If index 256
    // were cut to 8 bits it would show entry 0 as well, and the count would be 2.
    int shown = 0;
    for (const auto& one : ch) shown += one.show ? 1 : 0;
    EXPECT_EQ(shown, 1);
    // Sprite 4 exists (16 x 12): its image is copied; sprite 99 does not.
    EXPECT_EQ(ch[1].sprite, 4);
    ASSERT_TRUE(ch[1].cached_texture);
    EXPECT_EQ(ch[1].cached_texture->width, 16);
    // The sprite number is kept even when there is no image to copy, so a set number does not
    // imply a cached texture.
    EXPECT_EQ(ch[2].sprite, 99);
    EXPECT_FALSE(ch[2].cached_texture);
  });
  // SetCharaPos converts past the surface only on a view.
  EXPECT_EQ(g.run(kField, "SetCharaPos", {I(5), S("a"), S("b"), S("c"), S("d")}), "Void");
  // An Int is not widened to a float, even when the value would fit exactly.
  EXPECT_EQ(g.run(kField, "SetCharaPos", {I(3), I(0), I(1), F(2), F(3)}),
            "VM error: expected float HLL arg, got Int(1)");
  EXPECT_EQ(g.run(kField, "SetCharaPos", {I(3), I(0), F(1), F(2)}),
            "VM error: DrawField.SetCharaPos: expected at least 5 args, got 4");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ((*c.characters)[0].pos[0], 1); });
}

TEST(FieldView, PlayerPerspectiveAndShadowSwitch) {
  Game g;
  g.run(kField, "Init", {I(3)});
  EXPECT_EQ(g.run(kField, "SetPlayerPos", {I(3), I(4), I(1), I(-2)}), "Void");
  // Unlike SetCharaPos, the third coordinate keeps its sign here: -2 is stored as -2.
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.player_pos, (std::array<int32_t, 3>{4, 1, -2})); });
  // The same perspective as the view's own operation.
  dungeon::DungeonContext ref(dungeon::DungeonVersion::DrawField, 3, 16, 12);
  ref.set_perspective(320, 200, 1.0f, 100.0f, 60.0f);
  EXPECT_EQ(g.run(kField, "SetPerspective", {I(3), I(320), I(200), F(1), F(100), F(60)}), "Void");
  // Exact comparison of the floats works because both sides come from the same operation with the
  // same inputs; the test holds no matrix numbers of its own.
  g.view([&](dungeon::DungeonContext& c) { EXPECT_EQ(c.proj_transform, ref.proj_transform); });
  EXPECT_EQ(g.run(kField, "SetPerspective", {I(3), I(320), I(200), F(1), F(100)}),
            "VM error: DrawField.SetPerspective: expected at least 6 args, got 5");
  // The count is met, but S("w") and I(60) have the wrong type and still raise no error. The next
  // call passes the same I(60) on an existing view and fails.
  EXPECT_EQ(g.run(kField, "SetPerspective", {I(9), S("w"), I(200), F(1), F(100), I(60)}), "Void");  // no view
  EXPECT_EQ(g.run(kField, "SetPerspective", {I(3), I(320), I(200), F(1), F(100), I(60)}),
            "VM error: expected float HLL arg, got Int(60)");
  // The shadow switch needs renderer data; without it nothing happens.
  EXPECT_EQ(g.run(kField, "SetDrawShadowMap", {I(3), B(false)}), "Void");
  g.view([](dungeon::DungeonContext& c) { c.install_dungeon(dungeon::Dgn(2, 1, 2), nullptr); });
  with_textures(g);
  EXPECT_EQ(g.run(kField, "SetDrawShadowMap", {I(3), B(false)}), "Void");
  g.view([](dungeon::DungeonContext& c) { EXPECT_FALSE(c.renderer->enable_lightmap); });
  EXPECT_EQ(g.run(kField, "SetDrawShadowMap", {I(3)}), "VM error: expected at least 2 HLL arguments");
  // A Float is refused as a bool, whereas SetDrawObjFlag below accepts an Int for one.
  EXPECT_EQ(g.run(kField, "SetDrawShadowMap", {I(3), F(1)}), "VM error: expected bool HLL arg, got Float(1.0)");
  EXPECT_EQ(g.run(kField, "CalcShadowMap", {I(3)}), "Void");
  EXPECT_EQ(g.run(kField, "CalcShadowMap", {}), "VM error: missing HLL argument 0");
  EXPECT_EQ(g.run(kField, "SetPlayerPos", {I(3), I(1), I(1)}), "VM error: expected at least 4 HLL arguments");
}

TEST(FieldView, SphereAndBackColourWithTheirReferences) {
  Game g;
  g.run(kField, "Init", {I(3)});
  // Without a grid the setters do nothing and the getters answer false,
  // leaving even wrongly typed references alone.
  EXPECT_EQ(g.run(kField, "SetBackColor", {I(3), I(1), I(2), I(3)}), "Void");
  EXPECT_EQ(g.run(kField, "GetBackColor", {I(3), I(0), I(0), I(0)}), "Bool(false)");
  EXPECT_EQ(g.run(kField, "GetSphereTheta", {I(7), I(0), I(0), I(0)}), "Bool(false)");
  // A grid alone is enough from here on, with no textures loaded: the colours and angles are
  // stored in c.dgn, as the last block reads them.
  g.view([](dungeon::DungeonContext& c) { c.install_dungeon(dungeon::Dgn(1, 1, 1), nullptr); });
  EXPECT_EQ(g.run(kField, "SetBackColor", {I(3), I(10), I(20), I(30)}), "Void");
  EXPECT_EQ(g.run(kField, "SetSphereTheta", {I(3), F(0.5f), F(-1), F(2)}), "Void");
  EXPECT_EQ(g.run(kField, "SetSphereColor", {I(3), F(0.25f), F(0.75f)}), "Void");
  // The last field is the value, preset to -1, which no setter stored, so reading 10 or 30
  // afterwards proves that the getter wrote it.
  std::vector<vm::HllValue> back = {I(3), vm::cell::RefInt{1, 0, -1}, vm::cell::RefInt{1, 1, -1},
                                    vm::cell::RefInt{1, 2, -1}};
  EXPECT_EQ(g.run_refs(kField, "GetBackColor", back), "Bool(true)");
  EXPECT_EQ(std::get<vm::cell::RefInt>(back[1]).value, 10);
  EXPECT_EQ(std::get<vm::cell::RefInt>(back[3]).value, 30);
  std::vector<vm::HllValue> theta = {I(3), vm::cell::RefFloat{1, 0, 9}, vm::cell::RefFloat{1, 1, 9},
                                     vm::cell::RefFloat{1, 2, 9}};
  EXPECT_EQ(g.run_refs(kField, "GetSphereTheta", theta), "Bool(true)");
  EXPECT_EQ(std::get<vm::cell::RefFloat>(theta[1]).value, 0.5f);
  // The angles come back unchanged, including the negative one.
  EXPECT_EQ(std::get<vm::cell::RefFloat>(theta[2]).value, -1.0f);
  std::vector<vm::HllValue> colour = {I(3), vm::cell::RefFloat{1, 0, 9}, vm::cell::RefFloat{1, 1, 9}};
  EXPECT_EQ(g.run_refs(kField, "GetSphereColor", colour), "Bool(true)");
  EXPECT_EQ(std::get<vm::cell::RefFloat>(colour[2]).value, 0.75f);
  // A bad last reference is reported and no reference is written.
  std::vector<vm::HllValue> bad = {I(3), vm::cell::RefInt{1, 0, -1}, vm::cell::RefInt{1, 1, -1}, I(0)};
  // The two good references come before the bad one. A getter that wrote while converting would
  // already have put 10 into bad[1]; the -1 shows that conversion of all three comes first.
  EXPECT_EQ(g.run_refs(kField, "GetBackColor", bad), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<vm::cell::RefInt>(bad[1]).value, -1);
  struct Case {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* expected;
  };
  // The first three rows also hold plain Ints where references belong, yet the count is what gets
  // reported, so it is checked before the types.
  const Case cases[] = {
      {"GetSphereTheta", {I(3), I(0), I(0)}, "VM error: DrawField.GetSphereTheta: expected at least 4 args, got 3"},
      {"GetSphereColor", {I(3), I(0)}, "VM error: DrawField.GetSphereColor: expected at least 3 args, got 2"},
      {"GetBackColor", {I(3)}, "VM error: DrawField.GetBackColor: expected at least 4 args, got 1"},
      {"GetSphereColor", {I(3), I(0), I(0)}, "VM error: expected ref float HLL arg, got Int(0)"},
      {"SetSphereTheta", {I(3), F(1), F(1)}, "VM error: expected at least 4 HLL arguments"},
      {"SetSphereColor", {I(3), F(1)}, "VM error: expected at least 3 HLL arguments"},
      {"SetSphereColor", {I(3), F(1), I(1)}, "VM error: expected float HLL arg, got Int(1)"},
      {"SetBackColor", {I(3), I(1), F(1), I(1)}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run(kField, c.name, c.args), c.expected) << c.name;
  // This runs after the failing rows, so it also shows that a refused setter stores nothing.
  // SetSphereColor with F(1), I(1) had a valid first value, yet the top colour is still 0.25 and
  // not 1.
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_EQ(c.dgn->back_color_g, 20);
    EXPECT_EQ(c.dgn->sphere_color_top, 0.25f);
    EXPECT_EQ(c.dgn->sphere_theta[2], 2.0f);
  });
}

TEST(FieldView, ObjectDrawBits) {
  Game g;
  g.run(kField, "Init", {I(3)});
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3), I(0)}), "Bool(false)");  // no renderer data
  g.view([](dungeon::DungeonContext& c) { c.install_dungeon(dungeon::Dgn(1, 1, 1), nullptr); });
  with_textures(g);
  // With all 32 bits set, a false answer for 6 or -1 can only come from the range check, not from
  // a clear bit.
  g.view([](dungeon::DungeonContext& c) { c.renderer->draw_obj_flags = 0xffffffffu; });
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3), I(6)}), "Bool(false)");
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3), I(-1)}), "Bool(false)");
  EXPECT_EQ(g.run(kField, "SetDrawObjFlag", {I(3), I(6), B(false)}), "Void");
  EXPECT_EQ(g.run(kField, "SetDrawObjFlag", {I(3), I(2), B(false)}), "Void");
  // Only bit 2 is gone: 0xffffffff without 1 << 2 is 0xfffffffb. Had the call for index 6 been
  // carried out too, the result would be 0xffffffbb.
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.renderer->draw_obj_flags, 0xfffffffbu); });
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3), I(2)}), "Bool(false)");
  // Index 5 is still answered from its bit while 6 is refused, which puts the upper limit between
  // them.
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3), I(5)}), "Bool(true)");
  // Int(1) is taken as true and sets the bit again, as the next read confirms.
  EXPECT_EQ(g.run(kField, "SetDrawObjFlag", {I(3), I(2), I(1)}), "Void");
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3), I(2)}), "Bool(true)");
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(3)}), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(g.run(kField, "SetDrawObjFlag", {I(3), I(2)}), "VM error: expected at least 3 HLL arguments");
  EXPECT_EQ(g.run(kField, "GetDrawObjFlag", {I(8), I(2)}), "Bool(false)");  // no view
}

}  // namespace field_view_test
