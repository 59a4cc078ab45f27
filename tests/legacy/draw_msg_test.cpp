// vmDrawMsg: surfaces and handles, the tags in order (colours with @C
// averaging, number lists, shadow and edge, lines, pen moves, clearing), the
// text record on the text surface, and the drawn message as a picture.
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "legacy_fixture.h"
#include "picture.h"

namespace legacy_test {
namespace draw_msg_test {

// Messages and surfaces number their handles separately from the same base, so this value names
// the first message, and kH0 + 1 onwards its surfaces.
constexpr int32_t kH0 = 0x100000;

struct MsgRun : LegacyFixture {
  MsgRun() : LegacyFixture(64, 48) {
    use_fonts();
    EXPECT_EQ(run("vmDrawMsg", "Open", {I(200), I(80)}), "Int(1048576)");
  }
  // The answer is text such as Int(1048577): substr drops the first four characters and stoi stops
  // at the closing bracket.
  int32_t layer(int32_t i) { return std::stoi(run("vmDrawMsg", "GetSurface", {I(kH0), I(i)}).substr(4)); }
  // Draw answers 0 for an unknown handle too, so its result proves little; the tests look at the
  // record and the pixels instead.
  void say(const std::string& text) {
    EXPECT_EQ(run("vmDrawMsg", "AddMsg", {I(kH0), cell::String{-1, core::VexlonString::from_raw(text)}}), "Int(1)");
    EXPECT_EQ(run("vmDrawMsg", "Draw", {I(kH0)}), "Int(0)");
  }
  std::optional<hll::LegacySurfaceText> record() {
    const int32_t t = layer(2);
    return with([t](hll::HllState& hs) { return hs.surfaces.legacy().get(t)->text; });
  }
  // The first row and column of the text surface with any ink, or -1.
  std::pair<int32_t, int32_t> ink(int32_t n) {
    return with([n](hll::HllState& hs) {
      const gfx::Texture& t = hs.surfaces.legacy().get(n)->texture;
      // Rows are scanned downwards, so top is set once, by the first inked row, while left must
      // still drop when a later row starts further left. The byte tested is the alpha, so black
      // ink counts.
      int32_t top = -1, left = -1;
      for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < t.width; ++x)
          if (t.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)) *
                           4 +
                       3] != 0) {
            if (top < 0) top = y;
            if (left < 0 || x < left) left = x;
          }
      return std::pair{top, left};
    });
  }
};

std::array<uint8_t, 4> rgba(const gfx::font::Color& c) { return {c.r, c.g, c.b, c.a}; }

TEST(LegacyDrawMsg, HandlesAndSurfaces) {
  MsgRun f;
  EXPECT_EQ(f.run("vmDrawMsg", "GetNumofSurface", {I(kH0)}), "Int(3)");
  EXPECT_EQ(f.layer(0), kH0 + 1);
  EXPECT_EQ(f.layer(1), kH0 + 2);
  EXPECT_EQ(f.layer(2), kH0 + 3);
  EXPECT_EQ(f.run("vmDrawMsg", "GetSurface", {I(kH0), I(3)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawMsg", "GetSurface", {I(kH0), I(-1)}), "Int(0)");
  // The handle is element 0, so elements 3 and 4 are the references that receive the width and
  // height given to Open.
  std::vector<HllValue> rect{I(kH0), cell::RefInt{0, 0, 9}, cell::RefInt{0, 1, 9}, cell::RefInt{0, 2, 9},
                             cell::RefInt{0, 3, 9}};
  EXPECT_EQ(show(f.call_ref("vmDrawMsg", "RenewalRect", rect)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(rect[3]).value, 200);
  EXPECT_EQ(std::get<cell::RefInt>(rect[4]).value, 80);
  // An unknown handle answers 0 even with plain ints where references belong, so it is found out
  // before they matter.
  EXPECT_EQ(f.run("vmDrawMsg", "RenewalRect", {I(kH0 + 1), I(0), I(0), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawMsg", "AddMsg", {I(kH0 + 1), cell::String{}}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawMsg", "Draw", {I(kH0 + 1)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawMsg", "AddMsg", {I(kH0), I(3)}), "VM error: expected string HLL arg, got Int(3)");
  EXPECT_EQ(f.run("vmDrawMsg", "Open", {I(8193), I(8193)}), "Int(0)");
  // Release also drops the surfaces of its messages, so the old text surface has width 0, and
  // message numbering starts again at the first handle.
  EXPECT_EQ(f.run("vmDrawMsg", "Release"), "Int(1)");
  EXPECT_EQ(f.run("vmDrawMsg", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmSurface", "GetWidth", {I(kH0 + 3)}), "Int(0)");
  EXPECT_EQ(f.run("vmDrawMsg", "Open", {I(10), I(10)}), "Int(1048576)");
}

// A message whose third surface the full surface table refuses keeps none
// of the two made before it: Open answers 0 and the table is as it was.
TEST(LegacyDrawMsg, AFullSurfaceTableMakesNoMessage) {
  LegacyFixture f(8, 4);
  f.run("vmSurface", "New");
  f.with([](hll::HllState& hs) {
    // The loop ends with two free places, one fewer than a message needs, so the third surface is
    // the one refused.
    while (hs.surfaces.legacy().live() + 2 < hll::SurfaceTable::kMaxLegacySurfaces)
      ASSERT_TRUE(hs.surfaces.create_legacy_maps(1, 1, 0, true, true).has_value());
  });
  testing_support::LogCapture log;
  EXPECT_EQ(f.run("vmDrawMsg", "Open", {I(4), I(4)}), "Int(0)");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"vmSurface: 65536 surfaces exist already; no surface made"}));
  EXPECT_EQ(f.run("vmDrawMsg", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.surfaces.legacy().live(); }),
            hll::SurfaceTable::kMaxLegacySurfaces - 2);
  // Handles 0x100000 to 0x100000 + 65533 are in use, so a new surface takes the first place given
  // back by the refused message.
  EXPECT_EQ(f.run("vmSurface", "Create", {I(1), I(1), I(0)}), "Int(" + std::to_string(0x100000 + 65534) + ")");
}

TEST(LegacyDrawMsg, TagsSetTheRecordedAttributes) {
  struct Case {
    std::string text;
    std::array<uint8_t, 4> colour;
    int32_t shadow;
    std::array<uint8_t, 4> shadow_colour;
    int32_t edge;
  };
  // C values are clamped to 0 to 255 (300 becomes 255, -4 becomes 0), and a list that is too short
  // or holds a non-number leaves the colour as it was. @C with six values averages two colours,
  // rounding down: (0 + 255) / 2 is 127. /C undoes the plain C and comes back to the colour set by
  // @C. CR puts colour and edge back to their defaults.
  const Case cases[] = {
      {"<C255,0,0>Hi", {255, 0, 0, 255}, 0, {0, 0, 0, 0}, 0},
      {"<@C0,0,0,255,255,255>Hi", {127, 127, 127, 255}, 0, {0, 0, 0, 0}, 0},
      {"<C300,-4,10>Hi", {255, 0, 10, 255}, 0, {0, 0, 0, 0}, 0},
      {"<C1,2>Hi", {255, 255, 255, 255}, 0, {0, 0, 0, 0}, 0},
      {"<C1,2,x>Hi", {255, 255, 255, 255}, 0, {0, 0, 0, 0}, 0},
      {"<C 1, 2 ,3>Hi", {1, 2, 3, 255}, 0, {0, 0, 0, 0}, 0},
      {"<K2>Hi", {255, 255, 255, 255}, 2, {0, 0, 0, 0}, 0},
      {"<KC0,0,0><K2>Hi", {255, 255, 255, 255}, 2, {0, 0, 0, 255}, 0},
      {"<@E3>Hi", {255, 255, 255, 255}, 0, {0, 0, 0, 0}, 3},
      {"<C9,9,9><E1><CR>Hi", {255, 255, 255, 255}, 0, {0, 0, 0, 0}, 0},
      {"<@C9,9,9><C1,1,1></C>Hi", {9, 9, 9, 255}, 0, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // Attributes last from one message text to the next, so each case needs a fixture of its own.
    MsgRun f;
    f.say(c.text);
    const auto r = f.record();
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->text, "Hi") << c.text;
    EXPECT_EQ(rgba(r->color), c.colour) << c.text;
    EXPECT_EQ(r->shadow_offset, c.shadow) << c.text;
    EXPECT_EQ(rgba(r->shadow_color), c.shadow_colour) << c.text;
    EXPECT_EQ(r->edge_width, static_cast<float>(c.edge)) << c.text;
    EXPECT_EQ(r->shadow_surface, kH0 + 1);
    EXPECT_EQ(r->edge_surface, kH0 + 2);
  }
}

TEST(LegacyDrawMsg, NumberLists) {
  using libs::legacy::parse_tag_numbers;
  using V = std::optional<std::vector<int32_t>>;
  EXPECT_EQ(parse_tag_numbers("1,2,3", 3), (V{{1, 2, 3}}));
  // Blanks around a number are skipped, among them E3 80 80, the UTF-8 ideographic space, and one
  // leading plus is allowed.
  EXPECT_EQ(parse_tag_numbers(" +1 ,\xE3\x80\x80-2, 3\t", 3), (V{{1, -2, 3}}));
  EXPECT_EQ(parse_tag_numbers("1,2", 3), std::nullopt);
  EXPECT_EQ(parse_tag_numbers("1,2,3,4", 3), std::nullopt);
  EXPECT_EQ(parse_tag_numbers("", 1), std::nullopt);
  EXPECT_EQ(parse_tag_numbers("+-1", 1), std::nullopt);
  // One above the largest int32_t is refused, not wrapped, while the smallest value is still
  // accepted.
  EXPECT_EQ(parse_tag_numbers("2147483648", 1), std::nullopt);
  EXPECT_EQ(parse_tag_numbers("-2147483648", 1), (V{{-2147483647 - 1}}));
  EXPECT_EQ(parse_tag_numbers("1\xFF", 1), std::nullopt);
}

TEST(LegacyDrawMsg, LinesPenAndClearing) {
  {
    MsgRun f;
    f.say("A<R><R>B");
    EXPECT_EQ(f.record()->text, "A\nB");
  }
  // With size 24 a line is 26 pixels; after S32, 34.
  auto top_after = [](const std::string& text) {
    // Each text is drawn in a fresh message and ends with the same X at size 24, so subtracting
    // base cancels the glyph's own offset and leaves the line step.
    MsgRun f;
    f.say(text);
    return f.ink(f.layer(2)).first;
  };
  const int32_t base = top_after("X");
  EXPECT_EQ(top_after("<R>X") - base, 26);
  EXPECT_EQ(top_after("<S32><R><S24>X") - base, 34);
  // A size of 0 or less still moves a line by 1 + 2 pixels.
  EXPECT_EQ(top_after("<S-5><R><S24>X") - base, 3);
  {
    // The step follows the fonts' text scale: 24 x 1.5 + 2.
    auto scaled = [](const std::string& text) {
      MsgRun f;
      f.with([](hll::HllState& hs) { gfx::font::set_text_scale(hs.gfx->fonts, 1.5f); });
      f.say(text);
      return f.ink(f.layer(2)).first;
    };
    EXPECT_EQ(scaled("<R>X") - scaled("X"), 38);
  }
  {
    // P moves the pen only; R goes back to the line start. @P moves both.
    MsgRun f;
    f.say("<P40,0><R>X");
    EXPECT_LT(f.ink(f.layer(2)).second, 20);
    EXPECT_EQ(f.record()->origin_x, 0);
    MsgRun g;
    g.say("<@P40,0><R>X");
    EXPECT_GE(g.ink(g.layer(2)).second, 40);
    EXPECT_EQ(g.record()->origin_x, 40);
  }
  {
    MsgRun f;
    // The unclosed tag is not recorded as text, and a second Draw with nothing added leaves the
    // record alone.
    f.say("abc<C255");
    EXPECT_EQ(f.record()->text, "abc");
    EXPECT_EQ(f.run("vmDrawMsg", "Draw", {I(kH0)}), "Int(0)");
    EXPECT_EQ(f.record()->text, "abc");
    f.say("<K1><E1>more<WCR>");
    EXPECT_FALSE(f.record().has_value());
    // WCR clears all three surfaces, not just the text one, so none keeps ink.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.ink(f.layer(i)).first, -1) << i;
    f.say("Z");  // the attributes survive the clear: shadow and edge passes still draw
    EXPECT_NE(f.ink(f.layer(0)).first, -1);
    EXPECT_NE(f.ink(f.layer(1)).first, -1);
  }
}

TEST(LegacyDrawMsg, DrawnMessagePicture) {
  MsgRun f;
  f.say("<KC0,0,80><K2><EC0,0,0><E2><C255,220,0>Vex<C255,255,255>lon<R><S16>msg");
  // The three layers over a grey backdrop, shadow first.
  gfx::Texture shown = gfx::texture::new_filled(200, 80, 0xff606060u);
  // The order matters: the edge must lie over the shadow and the text over both, and kH0 + 1 + i
  // runs through shadow, edge and text in that order.
  f.with([&](hll::HllState& hs) {
    for (int32_t i = 0; i < 3; ++i) {
      const gfx::Texture& t = hs.surfaces.legacy().get(kH0 + 1 + i)->texture;
      gfx::draw::blend_amap(shown, t, {0, 0, 0, 0, t.width, t.height});
    }
  });
  expect_matches_picture(shown, "legacy_message.png");
}

}  // namespace draw_msg_test
}  // namespace legacy_test
