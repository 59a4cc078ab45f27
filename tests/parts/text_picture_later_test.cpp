// Text pictures drawn when first read, held against pictures drawn at every
// call: random runs of SetText, AddPartsText, style setters, widget-free kind
// changes and releases, with every reader of pictures between them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/image_budget.h"
#include "parts/cg_content.h"
#include "parts/engine.h"
#include "parts/input.h"
#include "parts/picture.h"
#include "parts/text.h"
#include "parts/text_settings.h"
#include "testing/log_capture.h"
#include "tests/gfx/font_util.h"

namespace text_picture_later_test {

using namespace parts;

struct Twin {
  std::shared_ptr<core::ImageBudget> budget = core::ImageBudget::create();
  PartsEngineState e;
  explicit Twin(bool at_once) : e(make(at_once)) {}
  // What the pictures and layouts hold: the glyph caches fill as glyphs are
  // drawn, which is when the pictures are.
  uint64_t held() const { return budget->in_use() - font_test::glyph_cache_bytes(e.fonts); }
  PartsEngineState make(bool at_once) {
    gfx::font::FontManager fonts = font_test::manager();
    fonts.image_budget = budget;
    PartsEngineState out = new_engine(400, 300, std::move(fonts));
    out.text_drawn_at_once = at_once;
    return out;
  }
};

// Pieces with line breaks, tags (colour, ruby, br), a kanji and blanks.
std::string random_piece(std::mt19937& rng) {
  static const char* kBits[] = {"a",    "Wide ",       "\n",       "\r\n",        "<br>", "<c=#ff8000>",
                                "</c>", "<ruby=yomi>", "</ruby>",  "<color=1,2>", "x",    "0123",
                                "  ",   "<n>",         "\x8a\xbf", "<>"};
  std::string out;
  const int n = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int i = 0; i < n; ++i) out += kBits[std::uniform_int_distribution<std::size_t>(0, std::size(kBits) - 1)(rng)];
  return out;
}

// One random operation, the same on both twins; what each gave back.
std::vector<int64_t> act(PartsEngineState& e, int op, int32_t n, int32_t st, int32_t v, const std::string& piece) {
  const auto text = core::VexlonString::from_raw(piece);
  switch (op) {
    case 0: return {add_text(e, n, text, st)};
    case 1: return {set_text(e, n, text, st)};
    case 2: return {set_font_size(e, n, 8 + v % 30, st)};
    case 3: return {set_text_line_space(e, n, v % 7 - 2, st)};
    case 4: return {set_text_x_offset(e, n, static_cast<float>(v % 9) - 3, st)};
    case 5: return {set_text_char_space(e, n, v % 5, st)};
    case 6: return {set_text_enable_tag(e, n, v % 2 == 0, st)};
    case 7: return {set_font_color(e, n, v, 255 - v, 40, st)};
    case 8: return {set_rect_detection_size(e, n, 10 + v % 20, 12, st)};
    case 9: release_part(e, n); return {};
    case 10: {
      // A reader by pixel: the part tests its picture under the point.
      get_or_create_part(e, n).pixel_decide = 1;
      return {input::is_cursor_in(e, n, st, v % 120, v % 40)};
    }
    case 11: {
      const gfx::Texture picture = render_image(e, 1, {});
      return {static_cast<int64_t>(std::hash<std::string_view>{}(
          {reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()}))};
    }
    default: settle_text_pictures(e); return {};
  }
}

// What a script or the frame can see of the parts: sizes, kinds, texts; and,
// once the waiting pictures are drawn, the pictures themselves.
void expect_same_parts(PartsEngineState& later, PartsEngineState& now, bool pictures, const std::string& where) {
  for (int32_t n = 1; n <= 4; ++n) {
    const Part* a = later.find(n);
    const Part* b = now.find(n);
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (!a) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      const PartState& x = a->states[k];
      const PartState& y = b->states[k];
      ASSERT_EQ(x.kind, y.kind) << where;
      EXPECT_EQ(x.content_width, y.content_width) << where << " part " << n << " state " << k;
      EXPECT_EQ(x.content_height, y.content_height) << where << " part " << n << " state " << k;
      EXPECT_EQ(x.origin_x, y.origin_x) << where;
      EXPECT_EQ(x.origin_y, y.origin_y) << where;
      if (!pictures) continue;
      ASSERT_EQ(x.texture.width, y.texture.width) << where << " part " << n << " state " << k;
      ASSERT_EQ(x.texture.height, y.texture.height) << where << " part " << n << " state " << k;
      ASSERT_TRUE(x.texture.pixels == y.texture.pixels) << where << " part " << n << " state " << k;
      EXPECT_EQ(x.texture.has_alpha, y.texture.has_alpha) << where;
    }
  }
}

TEST(TextPictureLater, PicturesDrawnWhenReadMatchThoseDrawnAtEveryCall) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    Twin later(false), now(true);
    // Some seeds run under a small budget, so that pictures are refused and
    // room is made again as in a long game.
    if (seed % 2 == 0) {
      later.budget->set_limit(600'000);
      now.budget->set_limit(600'000);
    }
    // A glyph the small budget has no room for is left out of the picture
    // drawn then, and the two draw at different times: from the first such
    // refusal on, the pictures of this seed are not compared.
    bool glyphs_refused = false;
    const auto without_glyphs = [&](std::vector<std::string> lines) {
      glyphs_refused |= std::erase_if(lines, [](const std::string& l) { return l.starts_with("glyph image of "); }) > 0;
      return lines;
    };
    for (int step = 0; step < 400; ++step) {
      // Appends far more often than anything else, as a text added piece by piece.
      const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
      const int op = roll < 55 ? 0 : roll < 60 ? 1 : std::uniform_int_distribution<int>(2, 12)(rng);
      const int32_t n = std::uniform_int_distribution<int32_t>(1, 4)(rng);
      const int32_t st = std::uniform_int_distribution<int32_t>(0, 9)(rng) == 0 ? 4 : 1 + step % 3 / 2;
      const int32_t v = std::uniform_int_distribution<int32_t>(0, 255)(rng);
      const std::string piece = random_piece(rng);
      const std::string where =
          "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op);
      // The glyph caches count in the budget and fill when glyphs are drawn,
      // which is when the pictures are: each step starts with both empty, so
      // that the two leave the same room for the pictures they reserve.
      gfx::font::clear_glyph_caches(later.e.fonts);
      gfx::font::clear_glyph_caches(now.e.fonts);
      testing_support::LogCapture log;
      const std::vector<int64_t> a = act(later.e, op, n, st, v, piece);
      const std::vector<std::string> log_a = without_glyphs(log.take());
      const std::vector<int64_t> b = act(now.e, op, n, st, v, piece);
      const std::vector<std::string> log_b = without_glyphs(log.take());
      // What reads a picture's pixels (ops 10 and 11) reads one of the pictures.
      if ((op != 10 && op != 11) || !glyphs_refused) ASSERT_EQ(a, b) << where;
      ASSERT_EQ(log_a, log_b) << where;
      ASSERT_EQ(later.held(), now.held()) << where;
      // IsCursorIn reads pictures only for a state number it accepts.
      const bool read_pictures = op >= 11 || (op == 10 && st <= 3);
      if (glyphs_refused) settle_text_pictures(later.e);
      expect_same_parts(later.e, now.e, read_pictures && !glyphs_refused, where);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Drawn at the end, the waiting pictures need their glyphs at once, where
    // those drawn at each call needed a few at a time: both get the room.
    later.budget->set_limit(core::kMaxLiveImageBytes);
    now.budget->set_limit(core::kMaxLiveImageBytes);
    settle_text_pictures(later.e);
    expect_same_parts(later.e, now.e, !glyphs_refused, "seed " + std::to_string(seed) + " at the end");
  }
}

// What waits is drawn once, by the first reader: a change of the font
// manager after that (the host's text scale, which draws what waits first)
// leaves the picture drawn with the scale the text was laid out at.
TEST(TextPictureLater, AWaitingPictureIsDrawnOnceWithTheFontsItsLayoutUsed) {
  Twin later(false), now(true);
  for (PartsEngineState* e : {&later.e, &now.e}) {
    ASSERT_TRUE(set_text(*e, 1, core::VexlonString::from_raw("Scale"), 1));
    ASSERT_TRUE(add_text(*e, 1, core::VexlonString::from_raw(" me"), 1));
  }
  const PartsEngineState& read = later.e;
  EXPECT_EQ(read.find(1)->states[0].texture.width, 0);
  EXPECT_EQ(later.held(), now.held());
  settle_text_pictures(later.e);
  gfx::font::set_text_scale(later.e.fonts, 2.0f);
  gfx::font::set_text_scale(now.e.fonts, 2.0f);
  const gfx::Texture& a = read.find(1)->states[0].texture;
  const gfx::Texture& b = static_cast<const PartsEngineState&>(now.e).find(1)->states[0].texture;
  ASSERT_GT(a.width, 0);
  EXPECT_EQ(a.width, b.width);
  EXPECT_TRUE(a.pixels == b.pixels);
  const uint8_t* first = a.pixels.data();
  settle_text_pictures(later.e);
  EXPECT_EQ(read.find(1)->states[0].texture.pixels.data(), first);
  EXPECT_EQ(later.held(), now.held());
}

}  // namespace text_picture_later_test
