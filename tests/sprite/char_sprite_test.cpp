// Character sprites: handles, drawing one character, the frame they join,
// the save record and its staged rebuild, and the exact errors.
#include <gtest/gtest.h>

#include <cmath>

#include "render/frame.h"
#include "sprite_fixture.h"
#include "testing/log_capture.h"

namespace sprite_test {
namespace char_sprite_test {

constexpr const char* kZ = "ZorvathSpriteEngine";

cell::String S(std::string_view text) { return cell::String{-1, core::VexlonString::from_raw(text)}; }

struct CharFixture : SpriteFixture {
  CharFixture() : SpriteFixture(nullptr, 64, 48) { use_fonts(); }

  int32_t handle() {
    auto r = call(kZ, "CharSpriteManager_CreateHandle");
    return r ? std::get<ret::Int>(*r).value : -1;
  }
  // A CASCharSpriteProperty of face 0, `size`, colour and edge colour, edge width `edge`.
  int32_t property(int32_t size, std::array<int32_t, 4> color = {255, 255, 255, 255}, float edge = 0.0f,
                   std::array<int32_t, 4> edge_color = {0, 0, 0, 255}) {
    const int32_t c = ints({color[0], color[1], color[2], color[3]});
    const int32_t e = ints({edge_color[0], edge_color[1], edge_color[2], edge_color[3]});
    return ints({0, size, c, 0, std::bit_cast<int32_t>(edge), e});
  }
  VmResult<HllRet> set_char(int32_t h, std::string_view text, int32_t prop) {
    return call(kZ, "CharSprite_SetChar", {I(h), S(text), cell::Struct{prop}});
  }
  std::string get_char(int32_t h) {
    std::vector<HllValue> args{I(h), cell::RefString{-1, core::VexlonString()}};
    auto r = call_ref(kZ, "CharSprite_GetChar", args);
    if (!r) return r.error().message_text();
    return std::string(std::get<cell::RefString>(args[1]).value.view());
  }
  template <typename Fn>
  decltype(auto) record(int32_t h, Fn&& fn) {
    return state->with([&](hll::HllState& hs) { return fn(**hs.char_sprites.lookup(h)); });
  }
  // The owner keys of the scene's entries in drawing order.
  std::vector<std::pair<uint32_t, int32_t>> entries() {
    return gfx([](gfx::GfxContext& g) {
      std::vector<std::pair<uint32_t, int32_t>> out;
      for (const gfx::SceneEntry& e : g.scene.entries) out.emplace_back(render::owner_space(e.key), e.key.number);
      return out;
    });
  }
};

TEST(CharSprite, HandlesComeFromTheTopOfEachBlockAndFreedOnesFirst) {
  CharFixture f;
  EXPECT_EQ(f.handle(), 255);
  EXPECT_EQ(f.handle(), 254);
  for (int i = 0; i < 54; ++i) f.handle();  // 253 down to 200
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(200)})), "Bool(true)");
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(200)})), "Bool(false)");
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(-1)})), "Bool(false)");
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(256)})), "Bool(false)");
  EXPECT_EQ(f.handle(), 200);
  for (int i = 0; i < 200; ++i) f.handle();  // 199 down to 0
  EXPECT_EQ(f.handle(), 511);
}

// The table, its free stack and the texts count in the run's budget of
// native tables: a handle whose table would pass it is refused with -1 and
// a text with no change, each with the budget's warning, and the game goes
// on; released handles and texts give their bytes back.
TEST(CharSprite, HandlesAndTextsPastTheBudgetAreRefused) {
  CharFixture f;
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  for (int32_t i = 255; i >= 0; --i) ASSERT_EQ(f.handle(), i);
  budget->set_limit(budget->in_use() + 1000);
  const std::string pass = "the native tables of the run would pass " + budget->limit_text();
  testing_support::LogCapture log;
  EXPECT_EQ(f.handle(), -1);  // no room for a table of 512
  EXPECT_EQ(f.handle(), -1);  // told once: there has been no room since
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"The character sprites' table of 512 handles is refused: " + pass}));
  EXPECT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(-1), I(0), I(0)})), "VM error: Invalid CharSprite handle: -1");
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(200)})), "Bool(true)");
  EXPECT_EQ(f.handle(), 200);  // a freed handle needs no room
  const uint64_t held = budget->in_use();
  const std::string long_text(1001, 'a');
  ASSERT_EQ(show(f.set_char(200, long_text, f.property(16))), "Void");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"CharSprite_SetChar of a text of 1001 bytes is refused: " + pass}));
  EXPECT_EQ(f.get_char(200), "");  // nothing changed
  EXPECT_EQ(budget->in_use(), held);
  ASSERT_EQ(show(f.set_char(200, "Hello", f.property(16))), "Void");
  EXPECT_EQ(f.get_char(200), "Hello");
  EXPECT_EQ(budget->in_use(), held + 5);
  ASSERT_EQ(show(f.set_char(200, "Hi", f.property(16))), "Void");
  EXPECT_EQ(budget->in_use(), held + 2);
  // A text replaces another in its place: with room for 40 bytes more, one
  // of 42 replaces "Hi", and another of 42 that one.
  const uint64_t limit = budget->limit();
  budget->set_limit(budget->in_use() + 40);
  for (const char c : {'b', 'c'}) {
    ASSERT_EQ(show(f.set_char(200, std::string(42, c), f.property(16))), "Void");
    EXPECT_EQ(f.get_char(200), std::string(42, c));
  }
  ASSERT_EQ(show(f.set_char(200, "Hi", f.property(16))), "Void");
  EXPECT_EQ(budget->in_use(), held + 2);
  budget->set_limit(limit);
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(200)})), "Bool(true)");
  EXPECT_EQ(budget->in_use(), held);
  EXPECT_TRUE(log.take().empty());
}

TEST(CharSprite, SetCharDrawsTheFirstCharacterOneAndAHalfLinesHigh) {
  CharFixture f;
  const int32_t h = f.handle();
  ASSERT_EQ(show(f.set_char(h, "Wide", f.property(16, {255, 0, 0, 255}))), "Void");
  EXPECT_EQ(f.get_char(h), "Wide");
  const float measured = f.state->with([](hll::HllState& hs) {
    gfx::font::TextStyle st;
    const uint8_t w[] = {'W'};
    return gfx::font::measure_text_glyph_width(hs.gfx->fonts, st, w);
  });
  f.record(h, [&](hll::CharSprite& r) {
    EXPECT_EQ(r.sprite.width, static_cast<int32_t>(std::ceil(measured)));
    EXPECT_EQ(r.sprite.height, 24);
    EXPECT_EQ(r.style.color.g, 0);
    EXPECT_EQ(r.style.weight, 400);
  });
  // A new handle's entry is not hidden, so the character shows at once.
  EXPECT_EQ(f.entries(), (std::vector<std::pair<uint32_t, int32_t>>{{render::kCharSpriteSpace, h}}));
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(h), I(10), I(5)})), "Void");
  const int32_t red = f.state->with([](hll::HllState& hs) {
    render::compose_state_frame(hs);
    int32_t n = 0;
    const gfx::Texture& s = hs.gfx->screen;
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) {
        const uint8_t* p = s.row(y) + x * 4;
        if (p[0] > 128 && p[1] < 64) {
          EXPECT_GE(x, 10);
          EXPECT_GE(y, 5);
          EXPECT_LT(y, 5 + 24);
          ++n;
        }
      }
    return n;
  });
  EXPECT_GT(red, 10);
  // Hidden, it leaves the frame; an empty text takes the character away.
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetShow", {I(h), I(0)})), "Void");
  EXPECT_TRUE(f.entries().empty());
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetShow", {I(h), cell::Bool{true}})), "Void");
  EXPECT_EQ(f.entries().size(), 1u);
  ASSERT_EQ(show(f.set_char(h, "", f.property(16))), "Void");
  EXPECT_TRUE(f.entries().empty());
  EXPECT_EQ(f.get_char(h), "");
}

TEST(CharSprite, PlacementLayeringAndFading) {
  CharFixture f;
  const int32_t a = f.handle(), b = f.handle();
  ASSERT_EQ(show(f.set_char(a, "A", f.property(16))), "Void");
  ASSERT_EQ(show(f.set_char(b, "B", f.property(16))), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetZ", {I(a), I(5)})), "Void");
  EXPECT_EQ(f.entries(),
            (std::vector<std::pair<uint32_t, int32_t>>{{render::kCharSpriteSpace, b}, {render::kCharSpriteSpace, a}}));
  struct Row {
    int32_t rate;
    const char* stored;
  };
  for (const Row& r : {Row{300, "Int(255)"}, Row{-4, "Int(0)"}, Row{77, "Int(77)"}}) {
    ASSERT_EQ(show(f.call(kZ, "CharSprite_SetAlphaRate", {I(a), I(r.rate)})), "Void");
    EXPECT_EQ(show(f.call(kZ, "CharSprite_GetAlphaRate", {I(a)})), r.stored) << r.rate;
  }
  // A new character keeps placement, layer and fade.
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(a), I(3), I(4)})), "Void");
  ASSERT_EQ(show(f.set_char(a, "C", f.property(20))), "Void");
  f.record(a, [](hll::CharSprite& r) {
    EXPECT_EQ(r.sprite.x, 3);
    EXPECT_EQ(r.sprite.y, 4);
    EXPECT_EQ(r.sprite.node.z, 5);
    EXPECT_EQ(r.sprite.blend_rate, 77);
    EXPECT_EQ(r.sprite.height, 30);
  });
  // Release takes the character off the screen but keeps the handle and text.
  ASSERT_EQ(show(f.call(kZ, "CharSprite_Release", {I(a)})), "Void");
  EXPECT_EQ(f.entries().size(), 1u);
  EXPECT_EQ(f.get_char(a), "C");
  f.record(a, [](hll::CharSprite& r) {
    EXPECT_EQ(r.sprite.x, 0);
    EXPECT_EQ(r.sprite.blend_rate, 255);
    EXPECT_FALSE(r.sprite.texture.has_value());
  });
}

TEST(CharSprite, ErrorsNameTheHandleOrTheStructure) {
  CharFixture f;
  const int32_t h = f.handle();
  const int32_t good = f.property(16);
  const int32_t five = f.ints({0, 16, 0, 0, 0});
  const int32_t short_color = f.ints({0, 16, f.ints({1, 2, 3}), 0, 0, f.ints({0, 0, 0, 255})});
  // Both colours must be structs before either is counted.
  const int32_t short_then_none = f.ints({0, 16, f.ints({1, 2, 3}), 0, 0, 9999});
  struct Row {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Row rows[] = {
      {"CharSprite_SetPos", {I(7), I(0), I(0)}, "VM error: Invalid CharSprite handle: 7"},
      {"CharSprite_SetZ", {I(-1), I(0)}, "VM error: Invalid CharSprite handle: -1"},
      {"CharSprite_Release", {I(999)}, "VM error: Invalid CharSprite handle: 999"},
      {"CharSprite_GetAlphaRate", {I(3)}, "VM error: Invalid CharSprite handle: 3"},
      {"CharSprite_SetChar", {I(7), S("x"), cell::Struct{good}}, "VM error: Invalid CharSprite handle: 7"},
      {"CharSprite_SetChar", {I(h), S("x"), cell::Struct{9999}}, "invalid page index: 9999"},
      {"CharSprite_SetChar", {I(7), S("x"), cell::Struct{9999}}, "invalid page index: 9999"},  // before the handle
      {"CharSprite_SetChar", {I(h), S("x"), cell::Struct{five}}, "VM error: CASCharSpriteProperty member count < 6"},
      {"CharSprite_SetChar", {I(h), S("x"), cell::Struct{short_color}}, "VM error: CASColor member count < 4"},
      {"CharSprite_SetChar", {I(h), S("x"), cell::Struct{short_then_none}}, "invalid page index: 9999"},
      {"CharSprite_SetShow", {I(h), S("x")}, "VM error: expected bool HLL arg, got " + vm::debug(HllValue{S("x")})},
      {"CharSprite_GetChar",
       {I(h), S("x")},
       "VM error: expected ref string HLL arg, got " + vm::debug(HllValue{S("x")})},
      {"CharSprite_GetChar", {I(8), S("x")}, "VM error: Invalid CharSprite handle: 8"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(kZ, r.fn, r.args)), r.result) << r.fn;
  // A failed SetChar leaves the record as it was.
  ASSERT_EQ(show(f.set_char(h, "Q", good)), "Void");
  EXPECT_FALSE(f.set_char(h, "R", five).has_value());
  EXPECT_EQ(f.get_char(h), "Q");
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_ReleaseHandle", {I(h)})), "Bool(true)");
  EXPECT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(h), I(0), I(0)})), "VM error: Invalid CharSprite handle: 255");
}

// The brace workaround draws the two-byte horizontal bar in place of "}".
TEST(CharSprite, BraceStandsForTheBarOnlyWithTheWorkaround) {
  CharFixture f;
  const int32_t plain = f.handle(), bar = f.handle(), brace = f.handle();
  const int32_t prop = f.property(16);
  ASSERT_EQ(show(f.set_char(plain, "}", prop)), "Void");
  ASSERT_EQ(show(f.set_char(bar, "\x81\x5C", prop)), "Void");
  f.state->with([](hll::HllState& hs) { hs.options[1] = 1; });
  ASSERT_EQ(show(f.set_char(brace, "}", prop)), "Void");
  const auto picture = [&](int32_t h) { return f.record(h, [](hll::CharSprite& r) { return r.sprite.texture; }); };
  ASSERT_TRUE(picture(brace).has_value());
  EXPECT_EQ(picture(brace)->pixels, picture(bar)->pixels);
  EXPECT_EQ(picture(brace)->width, picture(bar)->width);
  EXPECT_NE(picture(plain)->pixels, picture(bar)->pixels);
  EXPECT_EQ(f.get_char(brace), "}");
}

TEST(CharSprite, SaveLoadAndRebuildRestoreEveryCharacter) {
  CharFixture f;
  const int32_t a = f.handle(), b = f.handle();
  ASSERT_EQ(show(f.set_char(a, "AB", f.property(18, {10, 20, 30, 40}, 1.5f, {50, 60, 70, 80}))), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(a), I(-3), I(9)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetZ", {I(a), I(4)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetAlphaRate", {I(a), I(99)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetShow", {I(a), I(1)})), "Void");
  ASSERT_EQ(show(f.set_char(b, "Z", f.property(16))), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetShow", {I(b), I(0)})), "Void");
  const int32_t saved = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{saved}})), "Bool(true)");
  const std::vector<int32_t> words = f.words(saved);
  // Tag, version, table length, then handle 254 and handle 255 in order.
  ASSERT_GE(words.size(), 6u);
  EXPECT_EQ((std::vector<int32_t>(words.begin(), words.begin() + 6)), (std::vector<int32_t>{'C', 'S', 'M', 0, 0, 256}));
  EXPECT_EQ(words.back(), 2000 + a);

  const int32_t blank = f.handle();
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{saved}})), "Bool(true)");
  // Staged only: the screen and a save still hold the live table.
  EXPECT_EQ(f.entries().size(), 1u);
  const int32_t again = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{again}})), "Bool(true)");
  EXPECT_NE(f.words(again), words);
  EXPECT_EQ(f.get_char(blank), "");

  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Rebuild")), "Void");
  EXPECT_EQ(f.get_char(blank), "VM error: Invalid CharSprite handle: " + std::to_string(blank));
  EXPECT_EQ(f.get_char(a), "AB");
  EXPECT_EQ(f.get_char(b), "Z");
  f.record(a, [](hll::CharSprite& r) {
    EXPECT_EQ(r.sprite.x, -3);
    EXPECT_EQ(r.sprite.y, 9);
    EXPECT_EQ(r.sprite.node.z, 4);
    EXPECT_EQ(r.sprite.blend_rate, 99);
    EXPECT_TRUE(r.show);
    EXPECT_EQ(r.style.size, 18.0f);
    EXPECT_EQ(r.style.edge_down, 1.5f);
    EXPECT_EQ(r.style.color.b, 30);
    EXPECT_EQ(r.style.edge_color.a, 80);
    EXPECT_EQ(r.sprite.height, 27);
  });
  EXPECT_EQ(f.entries(), (std::vector<std::pair<uint32_t, int32_t>>{{render::kCharSpriteSpace, a}}));
  const int32_t resaved = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{resaved}})), "Bool(true)");
  EXPECT_EQ(f.words(resaved), words);
  // The free handles of a loaded table are handed out from the top.
  EXPECT_EQ(f.handle(), 253);
  // Nothing is staged any more: a second rebuild changes nothing.
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Rebuild")), "Void");
  EXPECT_EQ(f.get_char(a), "AB");
}

TEST(CharSprite, DamagedRecordsLoadNothing) {
  CharFixture f;
  const int32_t h = f.handle();
  ASSERT_EQ(show(f.set_char(h, "K", f.property(16))), "Void");
  const int32_t saved = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{saved}})), "Bool(true)");
  const std::vector<int32_t> good = f.words(saved);
  struct Row {
    const char* what;
    std::vector<int32_t> words;
  };
  std::vector<int32_t> slot_1999 = good;
  slot_1999.back() = 1999;
  std::vector<int32_t> slot_past = good;
  slot_past.back() = 2000 + 256;
  std::vector<int32_t> twice = good;
  twice.insert(twice.end(), good.begin() + 6, good.end());
  const Row rows[] = {
      {"another tag", {'C', 'S', 'X', 0, 0, 0}},
      {"a version other than 0", {'C', 'S', 'M', 0, 1, 0}},
      {"a table over the limit", {'C', 'S', 'M', 0, 0, 100001}},
      {"a negative table length", {'C', 'S', 'M', 0, 0, -1}},
      {"slot word 1999", slot_1999},
      {"a slot past the table", slot_past},
      {"a slot named twice", twice},
      {"an entry cut short", std::vector<int32_t>(good.begin(), good.end() - 1)},
  };
  for (const Row& r : rows) {
    const int32_t slot = f.ints(r.words);
    EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{slot}})), "Bool(false)") << r.what;
  }
  EXPECT_FALSE(f.state->with([](hll::HllState& hs) { return hs.char_sprites.has_staged(); }));
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{-1}})), "Bool(false)");
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{123456}})), "invalid page index: 123456");
}

// Every start of a saved record is loaded, as a save cut short leaves one: it
// loads only where it ends between entries (a shorter table), and every other
// cut, the one right after the tag and the one right after the 0 word among
// them, answers false with the live table and the table staged before it
// both as they were. A rebuild then puts the earlier staged table on the
// screen, not an empty one.
TEST(CharSprite, ARecordCutAnywhereButBetweenEntriesLoadsNothing) {
  CharFixture f;
  const int32_t a = f.handle(), b = f.handle();
  ASSERT_EQ(show(f.set_char(a, "AB", f.property(18, {10, 20, 30, 40}, 1.5f, {50, 60, 70, 80}))), "Void");
  ASSERT_EQ(show(f.set_char(b, "Z", f.property(16))), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(a), I(-3), I(9)})), "Void");
  const int32_t saved = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{saved}})), "Bool(true)");
  const std::vector<int32_t> good = f.words(saved);
  // The header (tag, 0, table length), then the entry of 254 ("Z", 21 words)
  // and that of 255 ("AB", 22 words).
  ASSERT_EQ(good.size(), 6u + 21u + 22u);
  const std::size_t between_entries[] = {6, 6 + 21};
  // A table staged before the cut records: one character "Q" at handle 7.
  std::vector<int32_t> earlier = {'C', 'S', 'M', 0, 0, 256};
  const int32_t q_entry[] = {1, 'Q', 0, 0, 16, 1, 2, 3, 4, 0x3F800000, 0, 5, 6, 7, 8, 10, 11, 12, 200, 1, 2007};
  earlier.insert(earlier.end(), std::begin(q_entry), std::end(q_entry));
  const auto save_words = [&f] {
    const int32_t slot = f.ints({});
    EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{slot}})), "Bool(true)");
    return f.words(slot);
  };
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const std::vector<int32_t> start(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    const bool complete = std::ranges::find(between_entries, cut) != std::end(between_entries);
    ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{f.ints(earlier)}})), "Bool(true)");
    EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{f.ints(start)}})),
              complete ? "Bool(true)" : "Bool(false)")
        << "cut after " << cut << " words";
    if (complete) continue;
    EXPECT_EQ(save_words(), good) << "the live table, cut after " << cut;
    ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Rebuild")), "Void");
    EXPECT_EQ(save_words(), earlier) << "the staged table, cut after " << cut;
    EXPECT_EQ(f.get_char(a), "VM error: Invalid CharSprite handle: " + std::to_string(a));
    // The saved table comes back for the next cut.
    ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{saved}})), "Bool(true)");
    ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Rebuild")), "Void");
    ASSERT_EQ(f.get_char(a), "AB");
  }
}

// The record word by word: colours clamped, the constant 1.0, the first edge
// width's bits, the blend rate as capped and the slot word 2000 + handle; the
// bold weight of the script's struct is never read. A record loads with its
// blend rate held to 0..255 and its unnamed handles free from the top.
TEST(CharSprite, TheRecordHoldsEachFieldInItsPlace) {
  CharFixture f;
  const int32_t h = f.handle();
  const int32_t prop = f.ints({3, 16, f.ints({300, -2, 3, 4}), 77, std::bit_cast<int32_t>(1.5f), f.ints({5, 6, 7, 8})});
  ASSERT_EQ(show(f.set_char(h, "A", prop)), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(h), I(-3), I(9)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetZ", {I(h), I(4)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetAlphaRate", {I(h), I(400)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetShow", {I(h), I(1)})), "Void");
  const int32_t saved = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{saved}})), "Bool(true)");
  EXPECT_EQ(
      f.words(saved),
      (std::vector<int32_t>{
          'C', 'S', 'M', 0, 0,  256, 1, 'A', 0, 3,       16, 255, 0, 3, 4, 0x3F800000, std::bit_cast<int32_t>(1.5f),
          5,   6,   7,   8, -3, 9,   4, 255, 1, 2000 + h}));

  std::vector<int32_t> record = {'C', 'S', 'M', 0, 0, 256};
  for (auto [slot, blend] : {std::pair{3, 300}, std::pair{250, -4}}) {
    const std::vector<int32_t> entry = {1, 'B', 0, 0, 16, 1,  2,  3,     4, 0x3F800000, 0,
                                        5, 6,   7, 8, 10, 11, 12, blend, 1, 2000 + slot};
    record.insert(record.end(), entry.begin(), entry.end());
  }
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{f.ints(record)}})), "Bool(true)");
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Rebuild")), "Void");
  EXPECT_EQ(f.record(3, [](hll::CharSprite& r) { return r.sprite.blend_rate; }), 255);
  EXPECT_EQ(f.record(250, [](hll::CharSprite& r) { return r.sprite.blend_rate; }), 0);
  EXPECT_EQ(f.handle(), 255);
  EXPECT_EQ(f.handle(), 254);
}

// The record word by word for one entry; the word that opens an entry is
// not read back, and an array slot that holds no page loads nothing.
TEST(CharSprite, SaveRecordWordByWord) {
  CharFixture f;
  const int32_t h = f.handle();
  ASSERT_EQ(show(f.set_char(h, "A", f.property(17, {1, 2, 3, 4}, 2.5f, {5, 6, 7, 8}))), "Void");
  f.record(h, [](hll::CharSprite& r) { EXPECT_EQ(r.sprite.height, 25) << "17 and a half of 17"; });
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetPos", {I(h), I(3), I(-4)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetZ", {I(h), I(6)})), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSprite_SetAlphaRate", {I(h), I(77)})), "Void");
  const int32_t saved = f.ints({});
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Save", {cell::Array{saved}})), "Bool(true)");
  const int32_t one = std::bit_cast<int32_t>(1.0f), edge = std::bit_cast<int32_t>(2.5f);
  std::vector<int32_t> expected = {'C', 'S', 'M', 0, 0, 256};  // tag, 0, table length
  // 1, the text and its 0, face, size, colour, 1.0, edge width, edge colour,
  // x, y, z, blend rate, shown and the handle plus 2000.
  const int32_t entry[] = {1, 'A', 0, 0, 17, 1, 2, 3, 4, one, edge, 5, 6, 7, 8, 3, -4, 6, 77, 1, 2000 + h};
  expected.insert(expected.end(), std::begin(entry), std::end(entry));
  EXPECT_EQ(f.words(saved), expected);
  std::vector<int32_t> other = expected;
  other[6] = 9;
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{f.ints(other)}})), "Bool(true)");
  const int32_t null_slot = heap::alloc_page(f.machine->heap, nullptr);
  EXPECT_EQ(show(f.call(kZ, "CharSpriteManager_Load", {cell::Array{null_slot}})), "Bool(false)");
}

TEST(CharSprite, ClearAndModuleEndReleaseEveryHandle) {
  CharFixture f;
  const int32_t a = f.handle();
  ASSERT_EQ(show(f.set_char(a, "A", f.property(16))), "Void");
  ASSERT_EQ(show(f.call(kZ, "CharSpriteManager_Clear")), "Void");
  EXPECT_TRUE(f.entries().empty());
  EXPECT_EQ(f.get_char(a), "VM error: Invalid CharSprite handle: 255");
  const int32_t b = f.handle();
  ASSERT_EQ(show(f.set_char(b, "B", f.property(16))), "Void");
  ASSERT_TRUE(f.run_hook(kZ, HllHookKind::ModuleFini));
  EXPECT_TRUE(f.entries().empty());
  EXPECT_EQ(f.get_char(b), "VM error: Invalid CharSprite handle: 255");
}

}  // namespace char_sprite_test
}  // namespace sprite_test
