// The frame pass over a library state: single-character texts grouped,
// looked up, reported and drawn; the gate and its clean-up; a steady screen
// that looks nothing up; and what the frame composer does with the result.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "gfx/pool.h"
#include "gfx/sprite_ops.h"
#include "hll/state.h"
#include "render/frame.h"
#include "testing/headless_state.h"
#include "translation/content_key.h"
#include "translation/state.h"
#include "translation/text_layout.h"
#include "translation_sync/sync.h"

namespace frame_pass_test {

namespace {

namespace tr = translation;
namespace ts = translation_sync;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Screen {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(800, 600);
  Screen() {
    hs.gfx.emplace(std::move(*gfx::new_context(800, 600, pool)));
    gfx::shaping::set_primary_font(hs.gfx->shaper, kFont, 0);
    hs.translation_pass = ts::sync_frame;
    state().enabled = true;
  }
  tr::TranslationState& state() { return hs.translation->state; }
  // One character per text sprite, numbered from `first`.
  void text_sprite(uint32_t number, std::string text, int32_t x, int32_t y, float size, int32_t z = 10) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, number);
    s.number = static_cast<int32_t>(number);
    s.x = x;
    s.y = y;
    s.width = static_cast<int32_t>(size);
    s.height = static_cast<int32_t>(size);
    s.node.z = z;
    s.sprite_text = std::move(text);
    s.sprite_text_style.size = size;
  }
  void row(uint32_t first, std::string_view letters, int32_t x, int32_t y, float size, int32_t step) {
    for (size_t i = 0; i < letters.size(); ++i)
      text_sprite(first + static_cast<uint32_t>(i), std::string(1, letters[i]), x + step * static_cast<int32_t>(i), y,
                  size);
  }
  void pass() { ts::sync_frame(hs); }
};

TEST(FramePass, GateClosedChangesNothing) {
  Screen s;
  s.state().enabled = false;
  s.row(10, "Hello", 100, 100, 20, 20);
  s.pass();
  EXPECT_FALSE(s.hs.overlay_active);
  EXPECT_EQ(s.hs.sprite_text.last_key, 0u);
  EXPECT_TRUE(s.state().request_json.empty());
}

TEST(FramePass, SingleCharactersAreReportedByWidth) {
  struct Row {
    const char* what;
    std::string letters;
    const char* kind;  // the request the host gets
  };
  for (const Row& r : std::vector<Row>{{"six narrow characters are a string", "Status", "batch"},
                                       {"twelve characters are a line", "Hellothereyou", "unit"}}) {
    Screen s;
    s.row(10, r.letters, 100, 100, 20, 20);
    s.pass();
    EXPECT_TRUE(s.hs.overlay_active) << r.what;
    EXPECT_NE(s.state().request_json.find(fmt::format(R"("kind":"{}")", r.kind)), std::string::npos)
        << r.what << ": " << s.state().request_json;
    EXPECT_NE(s.state().request_json.find(r.letters), std::string::npos) << r.what;
    EXPECT_TRUE(s.hs.sprite_text.overlays.empty()) << r.what;
  }
  // Digits and punctuation only: never looked up.
  Screen digits;
  digits.row(10, "12:30", 100, 100, 20, 20);
  digits.pass();
  EXPECT_TRUE(digits.state().request_json.empty());
}

TEST(FramePass, TranslatedParagraphHidesItsCharactersAndIsKeptWhileSteady) {
  Screen s;
  // Ten characters at x 100, 120, ... 280, an eleventh at 390 joins the line
  // (at most 300 + 96 away).
  s.row(10, "ABCDEFGHIJ", 100, 100, 20, 20);
  s.text_sprite(20, "K", 390, 100, 20);
  s.state().host_strings["ABCDEFGHIJK"] = "Translated";
  s.pass();
  ASSERT_EQ(s.hs.sprite_text.overlays.size(), 1u);
  EXPECT_EQ(s.hs.sprite_text.hidden_sprites.size(), 11u);
  const auto& o = s.hs.sprite_text.overlays[0];
  EXPECT_EQ(o.z, 10);
  EXPECT_EQ(o.x, 100);
  EXPECT_EQ(o.y, 100);
  // Wide and without a panel: to 24 and 12 pixels inside the screen.
  EXPECT_EQ(o.box_width, 800 - 24 - 100);
  EXPECT_EQ(o.box_height, 600 - 12 - 100);
  // The texture keeps only the inked part of that box.
  EXPECT_GT(o.texture.width, 0);
  EXPECT_LE(o.ink_x + o.texture.width, o.box_width);
  EXPECT_LT(o.texture.height, o.box_height / 4);
  // A steady screen looks nothing up: the table may change behind its back.
  const uint64_t key = s.hs.sprite_text.last_key;
  s.state().host_strings.clear();
  s.pass();
  EXPECT_EQ(s.hs.sprite_text.last_key, key);
  EXPECT_EQ(s.hs.sprite_text.overlays.size(), 1u);
  // A new revision recomputes: now without a translation, nothing is hidden.
  tr::advance(s.state().revision);
  s.pass();
  EXPECT_NE(s.hs.sprite_text.last_key, key);
  EXPECT_TRUE(s.hs.sprite_text.overlays.empty());
  EXPECT_TRUE(s.hs.sprite_text.hidden_sprites.empty());
  // At 400 instead the eleventh starts a line of its own.
  Screen apart;
  apart.row(10, "ABCDEFGHIJ", 100, 100, 20, 20);
  apart.text_sprite(20, "K", 400, 100, 20);
  apart.state().host_strings["ABCDEFGHIJ"] = "Translated";
  apart.pass();
  EXPECT_EQ(apart.hs.sprite_text.hidden_sprites.size(), 10u);
}

TEST(FramePass, RubyAndParagraphs) {
  // Size-12 characters 14 pixels above a size-24 line are its ruby: hidden
  // with it, not part of its text.
  Screen s;
  s.row(10, "Kanji", 100, 114, 24, 24);
  s.row(30, "ab", 110, 100, 12, 12);
  s.state().host_strings["Kanji"] = "Chinese characters";
  s.pass();
  EXPECT_EQ(s.hs.sprite_text.hidden_sprites.size(), 7u);
  // Two lines of size 24, the second 10 below and 20 to the right: one paragraph.
  Screen p;
  p.row(10, "First", 100, 100, 24, 24);
  p.row(30, "Second", 120, 134, 24, 24);
  p.state().host_strings["First\nSecond"] = "Both";
  p.pass();
  EXPECT_EQ(p.hs.sprite_text.overlays.size(), 1u);
  // 40 to the right: two paragraphs.
  Screen q;
  q.row(10, "First", 100, 100, 24, 24);
  q.row(30, "Second", 140, 134, 24, 24);
  q.state().host_strings["First"] = "1";
  q.state().host_strings["Second"] = "2";
  q.pass();
  EXPECT_EQ(q.hs.sprite_text.overlays.size(), 2u);
}

TEST(FramePass, SwitchingToOriginalCleansUpOnce) {
  Screen s;
  s.row(10, "ABCDEFGHIJ", 100, 100, 20, 20);
  s.state().host_strings["ABCDEFGHIJ"] = "Translated";
  s.pass();
  ASSERT_EQ(s.hs.sprite_text.overlays.size(), 1u);
  tr::set_options(s.state(), true, false, 0);
  s.pass();
  EXPECT_FALSE(s.hs.overlay_active);
  EXPECT_TRUE(s.hs.sprite_text.overlays.empty());
  EXPECT_TRUE(s.hs.sprite_text.hidden_sprites.empty());
  EXPECT_EQ(s.hs.sprite_text.last_key, 0u);
}

TEST(FramePass, ShortLabelInAPanelIsCentred) {
  // "Load" written one character per sprite: narrow and short, so not wide.
  // Inside a 300 x 40 picture behind it, the translation is a button's
  // caption: centred in the panel's box; without the panel it starts at the
  // box's left edge.
  for (const bool panel : {true, false}) {
    Screen s;
    if (panel) {
      gfx::Sprite& p = gfx::scene::get_or_create_sprite(s.hs.gfx->sprites, 1);
      p.number = 1;
      p.x = 100;
      p.y = 90;
      p.width = 300;
      p.height = 40;
      p.node.z = 5;
    }
    s.row(10, "Load", 120, 100, 20, 20);
    s.state().host_strings["Load"] = "Laden";
    s.pass();
    ASSERT_EQ(s.hs.sprite_text.overlays.size(), 1u) << panel;
    const auto& o = s.hs.sprite_text.overlays[0];
    ASSERT_GT(o.texture.width, 0) << panel;
    const int32_t ink_centre = o.ink_x + o.texture.width / 2;
    if (panel) {
      EXPECT_EQ(o.x, 106);
      EXPECT_EQ(o.box_width, 300 - 12);
      EXPECT_NEAR(ink_centre, o.box_width / 2, 4);
    } else {
      EXPECT_LT(o.ink_x, 12);
    }
  }
}

TEST(FramePass, WideParagraphPlacement) {
  // Twelve characters of size 20 at (100, 100): wide. Boxes given as
  // sprites (number, x, y, w, h, z) behind them.
  struct Box {
    uint32_t number;
    int32_t x, y, w, h, z;
  };
  struct Row {
    const char* what;
    std::vector<Box> boxes;
    int32_t left;
    int32_t box_width, box_height;
  };
  const std::vector<Row> rows = {
      {"inside a 600 x 200 panel: 12 and 8 inside its edges",
       {{1, 50, 50, 600, 200, 5}},
       100,
       650 - 12 - 100,
       250 - 8 - 100},
      {"a small picture in the right third ends the text 10 before it",
       {{1, 50, 50, 600, 200, 5}, {2, 520, 120, 40, 40, 6}},
       100,
       510 - 100,
       250 - 8 - 100},
      {"one left of the right third narrows nothing",
       {{1, 50, 50, 600, 200, 5}, {2, 457, 120, 40, 40, 6}},
       100,
       650 - 12 - 100,
       250 - 8 - 100},
      {"nor one lower than the paragraph's box",
       {{1, 50, 50, 600, 200, 5}, {2, 520, 238, 40, 40, 6}},
       100,
       650 - 12 - 100,
       250 - 8 - 100},
      {"a panel as wide as the screen is none", {{1, 0, 0, 800, 600, 5}}, 100, 800 - 24 - 100, 600 - 12 - 100},
      {"one pixel narrower it is", {{1, 0, 0, 799, 600, 5}}, 100, 799 - 12 - 100, 600 - 8 - 100},
  };
  for (const Row& r : rows) {
    Screen s;
    for (const Box& b : r.boxes) {
      gfx::Sprite& p = gfx::scene::get_or_create_sprite(s.hs.gfx->sprites, b.number);
      p.number = static_cast<int32_t>(b.number);
      p.x = b.x;
      p.y = b.y;
      p.width = b.w;
      p.height = b.h;
      p.node.z = b.z;
    }
    s.row(10, "ABCDEFGHIJKL", r.left, 100, 20, 20);
    s.state().host_strings["ABCDEFGHIJKL"] = "Translated text";
    s.pass();
    ASSERT_EQ(s.hs.sprite_text.overlays.size(), 1u) << r.what;
    const auto& o = s.hs.sprite_text.overlays[0];
    EXPECT_EQ(std::tuple(o.x, o.y), std::tuple(r.left, 100)) << r.what;
    EXPECT_EQ(std::tuple(o.box_width, o.box_height), std::tuple(r.box_width, r.box_height)) << r.what;
  }
  // Near the bottom-right corner the origin is held 32 and 24 inside the
  // screen, and the box reaches no further than 4 inside it.
  Screen corner;
  corner.row(10, "Lo", 790, 590, 20, 5);
  corner.state().host_strings["Lo"] = "La";
  corner.pass();
  ASSERT_EQ(corner.hs.sprite_text.overlays.size(), 1u);
  const auto& o = corner.hs.sprite_text.overlays[0];
  EXPECT_EQ(std::tuple(o.x, o.y, o.box_width, o.box_height), std::tuple(768, 576, 28, 20));
}

TEST(FramePass, SingleCharacterLinesAndParagraphs) {
  struct Row {
    const char* what;
    int32_t x2, y2;
    float size2;
    const char* source;  // of the first request
  };
  // "AB" of size 20 at (100, 100), "CD" after it at (x2, y2).
  for (const Row& r :
       std::vector<Row>{{"9 rows lower is one line", 120, 109, 20, "ABCD"},
                        {"10 rows lower is a second line of the paragraph", 120, 110, 20, "AB\\nCD"},
                        {"40 to the right of the first line's left is another paragraph", 140, 110, 20, "AB"},
                        {"a size 5 larger is another paragraph", 100, 125, 25, "AB"},
                        {"a size 4 larger joins the paragraph", 100, 125, 24, "AB\\nCD"}}) {
    Screen s;
    s.row(10, "AB", 100, 100, 20, 20);
    s.row(20, "CD", r.x2, r.y2, r.size2, static_cast<int32_t>(r.size2));
    s.pass();
    EXPECT_NE(s.state().request_json.find(fmt::format(R"("source":"{}")", r.source)), std::string::npos)
        << r.what << ": " << s.state().request_json;
  }
  // Text sprites count whatever their blend rate, but not when hidden.
  for (const bool hidden : {false, true}) {
    Screen s;
    s.row(10, "Hellothereyou", 100, 100, 20, 20);
    for (uint32_t n = 10; n < 23; ++n) {
      s.hs.gfx->sprites.at(n).blend_rate = 0;
      s.hs.gfx->sprites.at(n).node.hidden = hidden;
    }
    s.pass();
    EXPECT_EQ(s.state().request_json.empty(), hidden) << s.state().request_json;
  }
}

// A sprite with text runs (size, x, y inside the sprite, text).
struct Run {
  float size;
  int32_t x, y;
  std::string text;
};

gfx::Sprite& layer_sprite(Screen& s, uint32_t number, int32_t w, int32_t h, const std::vector<Run>& runs) {
  gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.hs.gfx->sprites, number);
  sp.number = static_cast<int32_t>(number);
  gfx::scene::create_sprite(sp, s.hs.gfx->scene, w, h, 0, 0, 0, 0);
  for (const Run& r : runs) {
    gfx::font::TextStyle style;
    style.size = r.size;
    gfx::scene::record_sprite_text_run(sp, r.text, style, r.x, r.y);
  }
  return sp;
}

TEST(FramePass, SpriteTextLayers) {
  // Ruby 10 pixels above a size-24 line is left out of the looked-up text;
  // 40 pixels above it is a line of its own.
  for (auto [gap, expect] : {std::pair{10, R"("source":"Main line")"}, std::pair{40, R"("source":"ruby\nMain line")"}}) {
    Screen s;
    layer_sprite(s, 5, 600, 100, {{12, 10, 50 - gap, "ruby"}, {24, 10, 50, "Main "}, {24, 80, 50, "line"}});
    s.pass();
    EXPECT_NE(s.state().request_json.find(expect), std::string::npos) << gap << ": " << s.state().request_json;
  }
  struct Layer {
    const char* what;
    std::vector<frame_pass_test::Run> runs;
    const char* source;
  };
  for (const Layer& l : std::vector<Layer>{
           {"sizes 20 and 24 on one y join", {{20, 10, 50, "Aa "}, {24, 60, 55, "Bb"}}, "Aa Bb"},
           {"sizes 20 and 26 make two lines", {{20, 10, 50, "Aa"}, {26, 60, 50, "Bb"}}, "Aa\\nBb"},
           {"below size 16 nothing is ruby", {{10, 10, 30, "ruby"}, {14, 10, 50, "Main"}}, "ruby\\nMain"},
           {"ruby needs a large line after it",
            {{12, 10, 40, "ruby"}, {19, 10, 50, "Main"}, {24, 10, 200, "Big"}},
            "ruby\\nMain\\nBig"},
           {"lines in y order", {{20, 10, 90, "Two"}, {20, 10, 50, "One"}}, "One\\nTwo"},
           {"the slack is at least 4", {{5, 10, 50, "Aa"}, {5, 20, 54, "Bb"}}, "AaBb"},
           {"past the slack a line of its own", {{5, 10, 50, "Aa"}, {5, 20, 55, "Bb"}}, "Aa\\nBb"},
           {"a run joins the first line it fits",
            {{20, 10, 50, "Aa"}, {20, 10, 60, "Bb"}, {20, 40, 55, "Cc"}},
            "AaCc\\nBb"},
           {"the first line made, not the highest",
            {{20, 10, 60, "Bb"}, {20, 10, 50, "Aa"}, {20, 40, 55, "Cc"}},
            "Aa\\nBbCc"},
           {"the slack's edge: 9 joins, 10 does not",
            {{20, 10, 5, "Aa"}, {20, 10, 500, "Bb"}, {20, 40, 491, "Cc"}, {20, 60, 15, "Dd"}},
            "Aa\\nDd\\nBbCc"}}) {
    Screen s;
    layer_sprite(s, 5, 600, 300, l.runs);
    s.pass();
    EXPECT_NE(s.state().request_json.find(fmt::format(R"("source":"{}")", l.source)), std::string::npos)
        << l.what << ": " << s.state().request_json;
  }
  // One line in a narrow sprite is a string request; runs given right to left are put in order.
  Screen narrow;
  layer_sprite(narrow, 5, 200, 40, {{20, 60, 4, "Game"}, {20, 4, 4, "New "}});
  narrow.pass();
  EXPECT_NE(narrow.state().request_json.find(R"("kind":"batch")"), std::string::npos);
  EXPECT_NE(narrow.state().request_json.find("New Game"), std::string::npos);
}

TEST(FramePass, SpriteOverlayIsKeptWhileTheTextAndRevisionStay) {
  Screen s;
  gfx::Sprite& sp = layer_sprite(s, 5, 600, 100, {{24, 10, 10, "Hello there"}});
  s.state().host_dialogue["Hello there"] = "Bonjour";
  s.pass();
  ASSERT_TRUE(sp.text_overlay);
  EXPECT_EQ(sp.text_overlay->width, 600);
  EXPECT_EQ(sp.text_overlay->height, 100);
  EXPECT_EQ(sp.overlay_revision, s.state().revision);
  const uint64_t key = sp.overlay_key;
  // Steady: nothing looked up (the table can go) and the overlay stays.
  s.state().host_dialogue.clear();
  s.pass();
  EXPECT_TRUE(sp.text_overlay);
  // An empty run changes the key although the text is the same: redrawn,
  // and without a translation now, dropped and reported.
  gfx::font::TextStyle style;
  style.size = 24;
  sp.text_layers.push_back({"", style, 0, 0});
  s.pass();
  EXPECT_FALSE(sp.text_overlay);
  EXPECT_NE(key, translation::sprite_text_key(translation::hash_text("Hello there"), 2));
  EXPECT_NE(s.state().request_json.find("Hello there"), std::string::npos);
  // Digits only: no overlay, no report.
  Screen d;
  gfx::Sprite& digits = layer_sprite(d, 5, 600, 100, {{24, 10, 10, "12:00"}});
  digits.text_overlay = gfx::texture::new_filled(1, 1, 0);
  d.pass();
  EXPECT_FALSE(digits.text_overlay);
  EXPECT_TRUE(d.state().request_json.empty());
}

// A game that draws the same text again where it was (every frame, say)
// changes nothing the overlay shows: the overlay stays without a lookup. A
// new text in its place is looked up again.
TEST(FramePass, SpriteOverlayStaysWhenTheSameTextIsDrawnAgainInPlace) {
  Screen s;
  gfx::Sprite& sp = layer_sprite(s, 5, 600, 100, {{24, 10, 10, "Hello "}, {24, 80, 10, "there"}});
  s.state().host_dialogue["Hello there"] = "Bonjour";
  s.pass();
  ASSERT_TRUE(sp.text_overlay);
  s.state().host_dialogue.clear();
  gfx::font::TextStyle style;
  style.size = 24;
  for (int frame = 0; frame < 3; ++frame) {
    gfx::scene::record_sprite_text_run(sp, "Hello ", style, 10, 10);
    gfx::scene::record_sprite_text_run(sp, "there", style, 80, 10);
    s.pass();
    EXPECT_TRUE(sp.text_overlay) << frame;
    EXPECT_EQ(sp.text_layers.size(), 2u);
  }
  EXPECT_TRUE(s.state().request_json.empty());
  gfx::scene::record_sprite_text_run(sp, "you", style, 80, 10);
  EXPECT_FALSE(sp.text_overlay);
  s.pass();
  EXPECT_FALSE(sp.text_overlay);
  EXPECT_NE(s.state().request_json.find("Hello you"), std::string::npos) << s.state().request_json;
}

TEST(FramePass, SpriteSpeakerPlate) {
  // Whole text translated: drawn, not reported although speaker and body lack one.
  Screen s;
  gfx::Sprite& sp = layer_sprite(s, 5, 600, 100, {{24, 10, 10, "【Taro】Hello there"}});
  s.state().host_dialogue["【Taro】Hello there"] = "whole";
  s.pass();
  EXPECT_TRUE(sp.text_overlay);
  EXPECT_TRUE(s.state().request_json.empty());
  // Only the speaker translated: a plate and the body as it is, and the line is reported.
  Screen p;
  gfx::Sprite& plate = layer_sprite(p, 5, 600, 100, {{24, 10, 10, "【Taro】Hello there"}});
  p.state().host_strings["Taro"] = "Tarou";
  p.pass();
  EXPECT_TRUE(plate.text_overlay);
  EXPECT_NE(p.state().request_json.find(R"("speaker":"Taro")"), std::string::npos) << p.state().request_json;
}

TEST(FramePass, ComposerSkipsHiddenSpritesAndDrawsOverlaysByZ) {
  Screen s;
  auto& ctx = *s.hs.gfx;
  // A red square (hidden by the translation) and a blue one above the overlay.
  for (auto [n, z, color] : {std::tuple{1u, 10, 0xFF0000FFu}, std::tuple{2u, 30, 0xFFFF0000u}}) {
    gfx::Sprite& sp = gfx::scene::get_or_create_sprite(ctx.sprites, n);
    sp.number = static_cast<int32_t>(n);
    gfx::scene::create_sprite(sp, ctx.scene, 10, 10, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, 255);
    gfx::scene::set_sprite_pos(sp, ctx.scene, n == 1 ? 0 : 5, 0);
    gfx::scene::set_sprite_z(sp, ctx.scene, z);
  }
  s.hs.sprite_text.hidden_sprites.insert(1);
  s.hs.sprite_text.overlays.push_back({gfx::texture::new_filled(10, 10, 0xFF00FF00u), 20, 0, 0});
  s.hs.translation_pass = nullptr;
  render::compose_state_frame(s.hs);
  // Pixels packed with red in the lowest byte; the alpha byte aside.
  auto at = [&](int x, int y) { return gfx::texture::get_pixel(ctx.screen, x, y) & 0xFFFFFFu; };
  EXPECT_EQ(at(2, 2), 0x00FF00u) << "the overlay in place of the hidden sprite";
  EXPECT_EQ(at(7, 2), 0xFF0000u) << "the higher sprite over the overlay";
}

TEST(FramePass, SpriteBoxSizes) {
  auto boxes = [](ts::SpriteGeometry g, std::vector<ts::SmallSprite> smalls = {}) {
    return ts::sprite_boxes(g, smalls, 800, 600);
  };
  auto rect = [](gfx::shaping::BoxRect r) { return std::tuple(r.x, r.y, r.width, r.height); };
  ts::SpriteGeometry wide;
  wide.number = 1;
  wide.x = 100;
  wide.y = 100;
  wide.width = 260;
  wide.height = 100;
  wide.z = 5;
  wide.size = 20;
  wide.lines = 2;
  // The box keeps the text's corner (at least 2 in) and ends 4 before the
  // sprite's right edge and 2 above its bottom.
  EXPECT_EQ(rect(boxes(wide).body), std::tuple(2, 2, 256 - 2, 98 - 2));
  // (2 x 260) / 3 = 173: a 32 x 32 picture at x + 200, not below the text
  // sprite and overlapping it by more than 4 rows, ends the text 6 before
  // it; at x + 170 it narrows nothing; a lower picture neither.
  const ts::SmallSprite picture{2, 5, 300, 130, 32, 32};
  EXPECT_EQ(boxes(wide, {picture}).body.width, 194 - 2);
  EXPECT_EQ(boxes(wide, {{2, 5, 270, 130, 32, 32}}).body.width, 254);
  EXPECT_EQ(boxes(wide, {{2, 4, 300, 130, 32, 32}}).body.width, 254);
  // A text that starts right of the picture's reach keeps 48 pixels.
  ts::SpriteGeometry late = wide;
  late.text_x = 180;
  EXPECT_EQ(boxes(late, {picture}).body.width, std::max(228 - 180, 16));
  // One pixel narrower and no picture narrows the box.
  ts::SpriteGeometry narrower = wide;
  narrower.width = 259;
  EXPECT_EQ(boxes(narrower, {picture}).body.width, 255 - 2);
  // Off screen the box still keeps 16 x 16.
  ts::SpriteGeometry off = wide;
  off.x = 900;
  off.y = 700;
  EXPECT_EQ(rect(boxes(off).body), std::tuple(2, 2, 16, 16));
  // A plate for a size-20 style in a 100-high box: ceil(27.0) = 27 high, the
  // body 29 lower.
  ts::SpriteGeometry plated = wide;
  plated.width = 600;
  plated.height = 102;
  plated.text_y = 0;
  plated.plate = true;
  const ts::SpriteBoxes p = boxes(plated);
  EXPECT_EQ(p.body.height, 100 - 31);
  EXPECT_EQ(p.plate.height, 27);
  EXPECT_EQ(p.body.y - p.plate.y, 29);
  // One line in a low, narrow sprite is drawn on one line; two lines are not.
  ts::SpriteGeometry label = wide;
  label.width = 200;
  label.height = 30;
  label.lines = 1;
  EXPECT_TRUE(boxes(label).single_line);
  label.lines = 2;
  EXPECT_FALSE(boxes(label).single_line);
}

TEST(FramePass, InkRectBoundsTheDrawnPixels) {
  struct Row {
    const char* what;
    int32_t w, h;
    std::vector<std::pair<int32_t, int32_t>> set;  // pixels given a non-zero byte
    ts::InkRect ink;
  };
  for (const Row& r : std::vector<Row>{{"nothing drawn", 40, 30, {}, {0, 0, 0, 0}},
                                       {"one pixel", 40, 30, {{7, 5}}, {7, 5, 1, 1}},
                                       {"two corners", 41, 30, {{0, 29}, {40, 0}}, {0, 0, 41, 30}},
                                       {"a band", 33, 50, {{3, 10}, {20, 12}, {9, 11}}, {3, 10, 18, 3}},
                                       {"no pixels", 0, 0, {}, {0, 0, 0, 0}}}) {
    gfx::Texture t = gfx::texture::new_filled(r.w, r.h, 0);
    // A colour byte alone counts too: only all-zero pixels are left out.
    for (auto [x, y] : r.set) t.row(y)[static_cast<size_t>(x) * 4 + 1] = 9;
    const ts::InkRect ink = ts::ink_rect(t);
    EXPECT_EQ(std::tuple(ink.x, ink.y, ink.width, ink.height),
              std::tuple(r.ink.x, r.ink.y, r.ink.width, r.ink.height))
        << r.what;
  }
}

TEST(FramePass, OverlayKeptByItsInkGivesTheSameFrame) {
  Screen s;
  // Two paragraphs in one place at two depths: boxes of one size.
  s.row(10, "ABCDEFGHIJ", 100, 100, 20, 20);
  s.row(30, "KLMNOPQRST", 100, 100, 20, 20);
  for (uint32_t n = 30; n < 40; ++n) s.hs.gfx->sprites.at(n).node.z = 20;
  s.state().host_strings["ABCDEFGHIJ"] = "Translated";
  s.state().host_strings["KLMNOPQRST"] = "X";
  render::compose_state_frame(s.hs);
  ASSERT_EQ(s.hs.sprite_text.overlays.size(), 2u);
  // The shared drawing picture was left transparent between the two: the
  // second holds its one letter, nothing of the first.
  const auto& first = s.hs.sprite_text.overlays[0];
  const auto& second = s.hs.sprite_text.overlays[1];
  EXPECT_EQ(first.box_width, second.box_width);
  EXPECT_EQ(first.box_height, second.box_height);
  EXPECT_LT(second.texture.width * 3, first.texture.width);
  const std::vector<uint8_t> by_ink = s.hs.gfx->screen.pixels;
  // Drawn again with every whole box, transparent around the ink.
  for (auto& o : s.hs.sprite_text.overlays) {
    gfx::Texture box = gfx::texture::new_filled(o.box_width, o.box_height, 0);
    for (int32_t r = 0; r < o.texture.height; ++r)
      std::copy_n(o.texture.row(r), static_cast<size_t>(o.texture.width) * 4,
                  box.row(o.ink_y + r) + static_cast<size_t>(o.ink_x) * 4);
    o.texture = std::move(box);
    o.ink_x = o.ink_y = 0;
  }
  s.hs.translation_pass = nullptr;
  render::compose_state_frame(s.hs);
  EXPECT_TRUE(s.hs.gfx->screen.pixels == by_ink);
}

TEST(TextLayoutBuild, CharactersIntoParagraphs) {
  struct Row {
    const char* what;
    int32_t gap;
    size_t blocks;
  };
  for (const Row& r : std::vector<Row>{{"a gap of 30 keeps one paragraph", 30, 1}, {"a gap of 40 splits", 40, 2}}) {
    Screen s;
    s.row(10, "abcdefghijklmnopqrst", 10, 100, 20, 20);
    s.row(40, "abcdefghijklmnopqrst", 10, 100 + 20 + r.gap, 20, 20);
    const auto snap = ts::build_text_layout(s.hs, 800, 600);
    ASSERT_EQ(snap.blocks.size(), r.blocks) << r.what;
    EXPECT_EQ(snap.blocks[0].block_id, "chars-0") << r.what;
    EXPECT_EQ(snap.blocks[0].utf8_text.substr(0, 3), "abc") << r.what;
  }
  Screen mixed;
  mixed.row(10, "AAA", 10, 100, 30, 30);
  mixed.text_sprite(20, "b", 200, 100, 16);
  const auto snap = ts::build_text_layout(mixed.hs, 800, 600);
  ASSERT_EQ(snap.blocks.size(), 1u);
  EXPECT_EQ(snap.blocks[0].utf8_text, "AAA") << "16 is at most 0.65 x 30";
  EXPECT_TRUE(ts::build_text_layout(mixed.hs, 0, 600).blocks.empty());
}

// A page drawn one character at a time with a shadow pass: 4,000 characters,
// each drawn twice (the shadow one pixel down and right, then the text), so
// 8,000 runs in the sprite's log. The log keeps every one of them and counts
// in the run's table budget; the export holds the block's first clusters up
// to its own limits, so the page is exported from its top.
TEST(TextLayoutBuild, APageDrawnCharacterByCharacterWithAShadowKeepsItsTop) {
  Screen s;
  gfx::Sprite* sp = hll::state::make_sprite(s.hs, 1);
  ASSERT_NE(sp, nullptr);
  sp->width = 800;
  sp->height = 600;
  sp->node.z = 10;
  gfx::font::TextStyle style;
  style.size = 12;
  const uint64_t before = s.hs.table_budget->in_use();
  std::string expected;
  for (int line = 0; line < 40; ++line) {
    for (int column = 0; column < 100; ++column) {
      const std::string c(1, static_cast<char>('a' + (line + column) % 26));
      const int32_t x = 4 + 7 * column, y = 4 + 14 * line;
      gfx::scene::record_sprite_text_run(*sp, c, style, x + 1, y + 1);
      gfx::scene::record_sprite_text_run(*sp, c, style, x, y);
      expected += c + c;
    }
  }
  ASSERT_EQ(sp->text_layers.size(), 8000u);
  EXPECT_EQ(s.hs.table_budget->in_use() - before, sp->text_layers.held_bytes());
  const auto snap = ts::build_text_layout(s.hs, 800, 600);
  ASSERT_EQ(snap.blocks.size(), 1u);
  EXPECT_EQ(snap.blocks[0].block_id, "sprite-1");
  EXPECT_EQ(snap.blocks[0].clusters.size(), tr::kMaxBlockClusters);
  EXPECT_EQ(snap.blocks[0].utf8_text, expected.substr(0, tr::kMaxBlockClusters));
  // The document the host reads holds that block.
  const auto doc = nlohmann::json::parse(tr::write_layout_json(1, 800, 600, snap.blocks));
  ASSERT_EQ(doc["blocks"].size(), 1u);
  EXPECT_EQ(doc["blocks"][0]["utf8_text"], expected.substr(0, tr::kMaxBlockClusters));
  gfx::scene::clear_sprite_text(*sp, s.hs.gfx->scene);
  EXPECT_EQ(s.hs.table_budget->in_use(), before);
}

TEST(TextLayoutBuild, SpeakerGuess) {
  struct Row {
    std::string text;
    float w, h;
    bool speaker;
  };
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += "名";
  for (const Row& r : std::vector<Row>{{"Taro", 200, 40, true},
                                       {"そうだ。", 200, 40, false},
                                       {nineteen, 200, 40, false},
                                       {"Taro", 300, 60, false},
                                       {"two\nlines", 20, 20, false},
                                       {"\u3000", 20, 20, false}})
    EXPECT_EQ(ts::guess_speaker(r.text, r.w, r.h), r.speaker) << r.text;
}

}  // namespace

}  // namespace frame_pass_test
