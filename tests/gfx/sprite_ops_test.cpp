// Operations on one sprite: lazy images, CGs, z order, hit tests, pixel
// queries, the text pen and release, with drawing through a recording plug-in.
#include "gfx/sprite_ops.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "font_util.h"
#include "gfx_test_util.h"
#include "testing/budget_refusal.h"
#include "testing/cg_writers.h"
#include "testing/log_capture.h"

namespace sprite_ops_test {

namespace {

using gfx::Scene;
using gfx::Sprite;
using gfx::Texture;
namespace scene = gfx::scene;

std::vector<int32_t> listed_numbers(const Scene& s) {
  std::vector<int32_t> out;
  for (const auto& e : s.entries) out.push_back(e.key.number);
  return out;
}

TEST(SpriteOps, CreateMakesTheImageOnFirstUseInItsColour) {
  Scene s;
  gfx::SpriteTable table;
  struct Case {
    int32_t a;
    uint32_t pixel;
    bool has_alpha;
  };
  for (const Case& c : {Case{-1, 0xFF0000FFu, false}, Case{128, 0x800000FFu, true}, Case{300, 0xFF0000FFu, true}}) {
    Sprite& sp = scene::get_or_create_sprite(table, 1);
    scene::create_sprite(sp, s, 3, 2, 255, 0, -7, c.a);
    EXPECT_FALSE(sp.texture.has_value()) << "made lazily";
    EXPECT_EQ(sp.node.has_alpha, c.has_alpha);
    const Texture& t = scene::sprite_texture(sp);
    EXPECT_EQ(gfx::texture::get_pixel(t, 2, 1), c.pixel) << c.a;
    EXPECT_EQ(t.rgb_storage, !c.has_alpha);
    EXPECT_EQ(listed_numbers(s), std::vector<int32_t>{1});
  }
  Sprite& neg = scene::get_or_create_sprite(table, 2);
  scene::create_sprite(neg, s, -5, 4, 1, 2, 3, 255);
  EXPECT_EQ(neg.width, 0);
  EXPECT_FALSE(scene::sprite_hit_test(neg, 0, 0));
  EXPECT_EQ(scene::sprite_alpha_at(neg, 0, 0), 0);
  // Over the image limit: an empty sprite, not a giant plane.
  Sprite& huge = scene::get_or_create_sprite(table, 3);
  scene::create_sprite(huge, s, 20000, 20000, 0, 0, 0, 255);
  EXPECT_EQ(huge.width, 0);
  EXPECT_TRUE(scene::sprite_texture(huge).pixels.empty());
}

// A blank plane made with a budget counts from its making, before its image
// exists; the image holds the bytes once something makes it, and a CG put in
// their place gives them back. Made again, the old plane goes first; past the
// budget the plane is refused with the budget's warning and the sprite is
// left empty.
TEST(SpriteOps, APlaneMadeWithABudgetCountsFromItsMaking) {
  Scene s;
  gfx::SpriteTable table;
  auto budget = core::ImageBudget::create(100);
  testing_support::LogCapture log;
  Sprite& sp = scene::get_or_create_sprite(table, 5);
  EXPECT_TRUE(scene::create_sprite(sp, s, 4, 4, 1, 2, 3, 255, budget.get()));
  EXPECT_FALSE(sp.texture.has_value());
  EXPECT_EQ(budget->in_use(), 64u);
  gfx::draw::fill(scene::sprite_texture(sp), {0, 0, 1, 1}, 1, 0, 0);
  EXPECT_EQ(budget->in_use(), 64u);
  EXPECT_TRUE(scene::create_sprite(sp, s, 5, 5, 1, 2, 3, 255, budget.get()));  // 100 bytes: exactly the limit
  EXPECT_EQ(budget->in_use(), 100u);
  Sprite& other = scene::get_or_create_sprite(table, 6);
  EXPECT_FALSE(scene::create_sprite(other, s, 1, 1, 0, 0, 0, 255, budget.get()));
  EXPECT_EQ(other.width, 0);
  EXPECT_EQ(other.height, 0);
  EXPECT_TRUE(scene::sprite_texture(other).pixels.empty());
  EXPECT_EQ(log.take(), std::vector<std::string>{testing_support::budget_refusal("sprite 6", "1 x 1", 100)});
  scene::set_sprite_cg(sp, s, testing_support::cg_image(1, 1, {9, 9, 9, 255}), 3);
  EXPECT_EQ(budget->in_use(), 0u);
  // Without a budget nothing counts, as before any was given.
  EXPECT_TRUE(scene::create_sprite(other, s, 3, 3, 0, 0, 0, 255));
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_TRUE(scene::create_sprite(other, s, 2, 2, 0, 0, 0, 255, budget.get()));
  EXPECT_EQ(budget->in_use(), 16u);
  scene::remove_sprite(table, s, 6);
  EXPECT_EQ(budget->in_use(), 0u);
}

TEST(SpriteOps, CgAndDoubledCg) {
  Scene s;
  Sprite sp;
  sp.number = 4;
  const auto rgba = testing_support::rgba_pattern(3, 2, 9);
  const cg::CgImage image = testing_support::cg_image(3, 2, rgba);
  scene::set_sprite_cg(sp, s, image, 77);
  EXPECT_EQ(sp.width, 3);
  EXPECT_EQ(sp.cg_number, 77);
  EXPECT_EQ(scene::sprite_rgb_at(sp, 1, 1)[0], rgba[(1 * 3 + 1) * 4]);
  EXPECT_EQ(scene::sprite_rgb_at(sp, 3, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  scene::set_sprite_cg_doubled(sp, s, image, 78);
  EXPECT_EQ(sp.width, 6);
  EXPECT_EQ(sp.height, 4);
  Texture src = gfx::texture::from_cg(image);
  Texture direct = gfx::texture::new_filled(6, 4, 0xFF000000u);
  gfx::draw::blit(direct, {0, 0, 6, 4}, &src, {0, 0, 3, 2}, false, false, gfx::ShaderKind::Sample, {},
                  gfx::blend::kReplace);
  EXPECT_EQ(gfx_test::first_difference(*sp.texture, direct), "");
}

TEST(SpriteOps, EqualZKeepsInsertionOrderAndAZChangeMovesBehind) {
  Scene s;
  gfx::SpriteTable table;
  for (uint32_t n : {1u, 2u, 3u}) scene::create_sprite(scene::get_or_create_sprite(table, n), s, 1, 1, 0, 0, 0, 255);
  EXPECT_EQ(listed_numbers(s), (std::vector<int32_t>{1, 2, 3}));
  scene::set_sprite_z(table[1], s, 0);  // the same z: behind its equals
  EXPECT_EQ(listed_numbers(s), (std::vector<int32_t>{2, 3, 1}));
  scene::set_sprite_z(table[3], s, -1);
  EXPECT_EQ(listed_numbers(s), (std::vector<int32_t>{3, 2, 1}));
  // Hidden sprites keep their new z for later.
  scene::set_sprite_show(table[2], s, false);
  scene::set_sprite_z(table[2], s, 5);
  EXPECT_EQ(listed_numbers(s), (std::vector<int32_t>{3, 1}));
  scene::set_sprite_show(table[2], s, true);
  EXPECT_EQ(listed_numbers(s), (std::vector<int32_t>{3, 1, 2}));
}

TEST(SpriteOps, HitTestReadsTheImageAlphaAtTheTargetPoint) {
  Scene s;
  Sprite sp;
  scene::create_sprite(sp, s, 4, 3, 0, 0, 0, 0);  // transparent plane
  scene::set_sprite_pos(sp, s, 10, 20);
  scene::sprite_texture(sp).row(1)[2 * 4 + 3] = 9;
  EXPECT_TRUE(scene::sprite_hit_test(sp, 12, 21));
  EXPECT_FALSE(scene::sprite_hit_test(sp, 11, 21));
  EXPECT_FALSE(scene::sprite_hit_test(sp, 14, 21));  // one past the right edge
  EXPECT_EQ(scene::sprite_alpha_at(sp, 2, 1), 9);
  EXPECT_EQ(scene::sprite_alpha_at(sp, -1, 1), 0);
  scene::set_sprite_show(sp, s, false);  // hiding does not matter to the test
  EXPECT_TRUE(scene::sprite_hit_test(sp, 12, 21));
}

TEST(SpriteOps, TextPenAndRunLog) {
  Scene s;
  Sprite sp;
  scene::set_sprite_text_home(sp, s, 5, 7);
  scene::sprite_text_home(sp, s, 24);
  EXPECT_EQ(sp.text_pos, (std::array<int32_t, 2>{5, 7}));
  scene::set_sprite_text_line_space(sp, s, 3);
  scene::set_sprite_text_pos(sp, s, 40, 7);
  EXPECT_EQ(sp.text_line_height, 24);  // the same line
  scene::sprite_text_new_line(sp, s, 0);
  EXPECT_EQ(sp.text_pos, (std::array<int32_t, 2>{5, 7 + 24 + 3}));
  EXPECT_EQ(sp.text_line_height, 0);
  scene::set_sprite_text_pos(sp, s, 0, 100);
  sp.text_line_height = 20;
  scene::sprite_text_new_line(sp, s, 30);
  EXPECT_EQ(sp.text_pos[1], 100 + 30 + 3);
  scene::set_sprite_text_pos(sp, s, 0, 1);
  EXPECT_EQ(sp.text_line_height, 0);
  scene::record_sprite_text_run(sp, "", {}, 0, 0);
  EXPECT_TRUE(sp.text_layers.empty());
  // Runs at the pen given, not the sprite's; one per position, the last
  // text drawn there in its place.
  for (std::size_t i = 0; i < 100; ++i) scene::record_sprite_text_run(sp, std::to_string(i), {}, 3, -4);
  scene::record_sprite_text_run(sp, "beside", {}, 4, -4);
  ASSERT_EQ(sp.text_layers.size(), 2u);
  EXPECT_EQ(sp.text_layers.front().text, "99");
  EXPECT_EQ(sp.text_layers.front().pen_x, 3);
  EXPECT_EQ(sp.text_layers.front().pen_y, -4);
  EXPECT_EQ(sp.text_layers.back().text, "beside");
  scene::clear_sprite_text(sp, s);
  EXPECT_TRUE(sp.text_layers.empty());
  EXPECT_EQ(sp.text_pos[1], 1);  // the pen stays
}

using font_test::sjis;

// A plane of w x h in a colour whose pen stands at its text home (x, y).
void text_plane(Sprite& sp, Scene& s, int32_t w, int32_t h, std::array<int32_t, 4> rgba, int32_t x, int32_t y) {
  scene::create_sprite(sp, s, w, h, rgba[0], rgba[1], rgba[2], rgba[3]);
  scene::set_sprite_text_home(sp, s, x, y);
  scene::sprite_text_home(sp, s, 0);
}

TEST(SpriteText, DrawsAtThePenAndRecordsWhatItDrew) {
  gfx::font::FontManager fonts = font_test::manager();
  Scene s;
  Sprite sp;
  text_plane(sp, s, 120, 40, {0, 0, 0, 255}, 3, 2);
  scene::set_sprite_text_char_space(sp, s, 2);
  gfx::font::TextStyle st;
  st.size = 20;
  st.font_spacing = 9;  // replaced by the sprite's character space
  sp.text_overlay = gfx::texture::new_transparent(1, 1);

  // Two half-width letters of 10 pixels, each followed by the 2 of spacing.
  scene::sprite_text_draw(sp, s, fonts, sjis("AB"), st);
  ASSERT_TRUE(sp.text_texture);
  EXPECT_EQ(sp.text_texture->width, 120);
  EXPECT_EQ(sp.text_texture->height, 40);
  EXPECT_TRUE(sp.text_texture->has_alpha);
  EXPECT_EQ(sp.text_pos, (std::array<int32_t, 2>{3 + 24, 2}));
  EXPECT_EQ(sp.text_line_height, 20);
  EXPECT_FALSE(sp.text_overlay) << "new text drops the translated layer";
  // A zero byte ends the recorded text; the run keeps the pen before the draw.
  std::vector<uint8_t> cut = sjis("あ");
  cut.push_back(0);
  cut.push_back('Z');
  scene::sprite_text_draw(sp, s, fonts, cut, st);
  ASSERT_EQ(sp.text_layers.size(), 2u);
  EXPECT_EQ(sp.text_layers[0].text, "AB");
  EXPECT_EQ(sp.text_layers[0].pen_x, 3);
  EXPECT_EQ(sp.text_layers[0].style.font_spacing, 2.0f);
  EXPECT_EQ(sp.text_layers[1].text, "あ");
  EXPECT_EQ(sp.text_layers[1].pen_x, 27);
  EXPECT_EQ(sp.text_layers[1].pen_y, 2);
  EXPECT_EQ(sp.text_pos[0], 27 + 22);

  // Empty text records nothing and keeps the translated layer, but still
  // raises the line height to the scaled size, rounded up.
  sp.text_overlay = gfx::texture::new_transparent(1, 1);
  fonts.text_scale = 1.5f;
  st.size = 15;
  scene::sprite_text_draw(sp, s, fonts, {}, st);
  EXPECT_EQ(sp.text_layers.size(), 2u);
  EXPECT_TRUE(sp.text_overlay);
  EXPECT_EQ(sp.text_line_height, 23);
  st.size = 0;
  scene::set_sprite_text_pos(sp, s, 0, 30);
  scene::sprite_text_draw(sp, s, fonts, {}, st);
  EXPECT_EQ(sp.text_line_height, 1);
  EXPECT_EQ(sp.text_pos[0], 0);
  // A size that is not a number counts as the least size, 1.
  st.size = std::numeric_limits<float>::quiet_NaN();
  scene::set_sprite_text_pos(sp, s, 0, 31);
  scene::sprite_text_draw(sp, s, fonts, {}, st);
  EXPECT_EQ(sp.text_line_height, 1);

  // A sprite of no size still takes text: the layer is empty and the pen moves.
  Sprite empty;
  fonts.text_scale = 1;
  st.size = 20;
  scene::sprite_text_draw(empty, s, fonts, sjis("A"), st);
  ASSERT_TRUE(empty.text_texture);
  EXPECT_TRUE(empty.text_texture->empty());
  EXPECT_EQ(empty.text_pos[0], 10);
}

TEST(SpriteText, LinesOfTextOverASpriteMatchTheCommittedPicture) {
  gfx::font::FontManager fonts = font_test::manager();
  Scene s;
  Sprite sp;
  text_plane(sp, s, 200, 60, {30, 40, 90, 200}, 6, 4);
  scene::set_sprite_pos(sp, s, 10, 6);
  scene::set_sprite_text_line_space(sp, s, 4);
  gfx::font::TextStyle st;
  st.size = 22;
  st.color = {255, 255, 255, 255};
  scene::sprite_text_draw(sp, s, fonts, sjis("Vexlon "), st);
  st.color = {255, 220, 60, 255};
  st.weight = 700;
  scene::sprite_text_draw(sp, s, fonts, sjis("かな漢字"), st);
  scene::sprite_text_new_line(sp, s, 0);
  scene::set_sprite_text_char_space(sp, s, 3);
  st = {};
  st.face = 1;
  st.size = 18;
  st.color = {250, 120, 120, 255};
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 1.5f;
  st.edge_color = {20, 0, 0, 255};
  scene::sprite_text_draw(sp, s, fonts, sjis("明朝 Mincho"), st);
  Texture screen = gfx::texture::new_opaque(220, 72, 0x202020);
  scene::draw_sprite(sp, screen, false);
  EXPECT_TRUE(scene::has_image(sp)) << "drawing is the plane's first use";
  // The composer's blend leaves the screen's alpha to the last layer; the
  // picture shows the screen as presented, opaque.
  for (std::size_t i = 3; i < screen.pixels.size(); i += 4) screen.pixels[i] = 255;
  font_test::expect_picture(screen, "sprite_text_lines");
}

struct Recorder : gfx::SpriteDrawPlugin {
  std::vector<std::string>* log;
  explicit Recorder(std::vector<std::string>* l) : log(l) {}
  ~Recorder() override { log->push_back("dropped"); }
  std::string debug() const override { return "recorder"; }
  std::string name() const override { return "recorder"; }
  bool flag(uint32_t) override { return false; }
  void draw(Texture&, Texture* image, int32_t x, int32_t y, int32_t w, int32_t h, gfx::GlBackend*) override {
    log->push_back(std::string(image ? "image " : "none ") + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(w) + "x" + std::to_string(h));
  }
};

TEST(SpriteOps, DrawThroughPluginAndRelease) {
  Scene s;
  gfx::SpriteTable table;
  std::vector<std::string> log;
  Sprite& sp = scene::get_or_create_sprite(table, 9);
  scene::set_sprite_plugin(sp, std::make_unique<Recorder>(&log));
  Texture target = gfx::texture::new_transparent(8, 8);
  scene::draw_sprite(sp, target, true);  // not shown: no image made
  EXPECT_FALSE(sp.texture.has_value());
  scene::create_sprite(sp, s, 2, 2, 1, 2, 3, 255);
  scene::set_sprite_pos(sp, s, 3, 4);
  scene::set_sprite_blend_rate(sp, s, 999);
  scene::set_sprite_mul_color(sp, -1, 300, 7);
  scene::draw_sprite(sp, target, true);
  EXPECT_EQ(log, (std::vector<std::string>{"none 0,0 0x0", "image 3,4 2x2"}));
  EXPECT_EQ(sp.blend_rate, 255);
  EXPECT_EQ(sp.multiply_color, (std::array<uint8_t, 3>{0, 255, 7}));
  scene::release_sprite(sp, s);
  EXPECT_EQ(log.back(), "dropped");
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(sp.node.id, 0u);
  EXPECT_EQ(sp.number, 9);
  EXPECT_EQ(sp.blend_rate, 255);
  EXPECT_EQ(sp.multiply_color, (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_FALSE(sp.plugin);
  EXPECT_FALSE(sp.texture.has_value());
}

}  // namespace

// A plane whose image is not made yet is drawn from its colour over the part
// the target shows. Every row gives the bytes the made image gives, for each
// draw method, colour, source rectangle, mode and place (inside, across every
// edge, wholly outside), on targets with and without alpha; the image stays
// unmade until something needs its pixels.
TEST(SpriteOps, PlaneNotMadeDrawsTheBytesOfItsImage) {
  struct Case {
    const char* name;
    int32_t w, h, x, y;
    gfx::Rect src;
    int32_t a;  // create alpha; negative: pixel-only
    gfx::DrawMethod method;
    int32_t rate;
    bool sprite_mode;
  };
  using M = gfx::DrawMethod;
  const Case cases[] = {
      {"inside, opaque", 5, 4, 3, 2, {}, 255, M::Normal, 255, true},
      {"across the top-left corner, translucent", 9, 7, -4, -3, {}, 128, M::Normal, 200, true},
      {"across the bottom-right corner, pixel-only", 9, 7, 12, 8, {}, -1, M::Normal, 255, true},
      {"larger than the target on every side", 60, 50, -20, -20, {}, 90, M::Normal, 255, true},
      {"wholly outside", 4, 4, 40, 2, {}, 255, M::Normal, 255, true},
      {"far outside, negative", 4, 4, -2000000000, -2000000000, {}, 255, M::Normal, 255, true},
      {"source rectangle in sprite mode", 30, 30, 2, 1, {5, 6, 8, 7}, 200, M::Normal, 255, true},
      {"source rectangle past the image", 10, 10, 0, 0, {6, -3, 9, 20}, 255, M::Normal, 255, true},
      {"source rectangle outside sprite mode", 12, 9, 2, 1, {5, 6, 8, 7}, 200, M::Normal, 255, false},
      {"screen", 11, 8, 3, 4, {}, 160, M::Screen, 255, true},
      {"multiply", 11, 8, -1, 4, {}, 255, M::Multiply, 90, true},
      {"additive", 11, 8, 6, -2, {}, 70, M::Additive, 255, true},
      {"no size", 0, 6, 1, 1, {}, 255, M::Normal, 255, true},
  };
  for (const Case& c : cases) {
    for (bool rgb_target : {false, true}) {
      const auto prepare = [&](Scene& s, Sprite& sp) {
        scene::create_sprite(sp, s, c.w, c.h, 200, 90, 30, c.a);
        scene::set_sprite_pos(sp, s, c.x, c.y);
        sp.src_rect = c.src;
        sp.draw_method = static_cast<int32_t>(c.method);
        sp.blend_rate = c.rate;
        scene::set_sprite_mul_color(sp, 250, 180, 255);
        scene::set_sprite_add_color(sp, 10, 0, 40);
      };
      Texture made_target = gfx_test::random_texture(16, 12, 5, gfx_test::AlphaMix::Sprite);
      made_target.rgb_storage = rgb_target;
      Texture lazy_target = gfx::texture::clone(made_target);
      Scene s;
      Sprite made, lazy;
      prepare(s, made);
      prepare(s, lazy);
      scene::sprite_texture(made);
      scene::draw_sprite(made, made_target, c.sprite_mode);
      scene::draw_sprite(lazy, lazy_target, c.sprite_mode);
      EXPECT_EQ(gfx_test::first_difference(made_target, lazy_target), "") << c.name << (rgb_target ? ", rgb" : "");
      EXPECT_FALSE(lazy.texture.has_value()) << c.name;
      EXPECT_TRUE(scene::has_image(lazy)) << "drawing counts as the image's first use";
    }
  }
}

// Pixel reads of a plane not made yet answer its colour inside and 0 outside,
// as the made image does, and count as a first use without making it.
TEST(SpriteOps, PlaneNotMadeAnswersPixelReadsFromItsColour) {
  Scene s;
  for (int32_t a : {-1, 0, 128, 255}) {
    Sprite made, lazy;
    for (Sprite* sp : {&made, &lazy}) scene::create_sprite(*sp, s, 4, 3, 12, 34, 56, a);
    scene::sprite_texture(made);
    EXPECT_FALSE(scene::has_image(lazy));
    for (int32_t y = -1; y <= 3; ++y)
      for (int32_t x = -1; x <= 4; ++x) {
        EXPECT_EQ(scene::sprite_alpha_at(lazy, x, y), scene::sprite_alpha_at(made, x, y)) << a << " " << x << "," << y;
        EXPECT_EQ(scene::sprite_rgb_at(lazy, x, y), scene::sprite_rgb_at(made, x, y)) << a << " " << x << "," << y;
        EXPECT_EQ(scene::sprite_hit_test(lazy, x, y), scene::sprite_hit_test(made, x, y)) << a << " " << x << "," << y;
      }
    EXPECT_FALSE(lazy.texture.has_value());
    EXPECT_TRUE(scene::has_image(lazy));
    scene::create_sprite(lazy, s, 4, 3, 0, 0, 0, a);
    EXPECT_FALSE(scene::has_image(lazy)) << "a new plane is unused again";
  }
}

}  // namespace sprite_ops_test
