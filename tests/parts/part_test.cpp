// New parts, state contents and their fresh records, and gauge drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/texture.h"
#include "parts/compose.h"
#include "parts/engine.h"

namespace part_test {

using namespace parts;

namespace {

// Creating a part on an empty engine fills in its record, composes it and enters it in the draw
// order, so the checks run from the part's own values through the composed Z to the engine's list.
TEST(PartRecord, NewPartDefaults) {
  PartsEngineState e = new_engine(640, 480);
  e.active_controller = 0;
  const Part& p = get_or_create_part(e, 5);
  EXPECT_EQ(p.number, 5);
  EXPECT_EQ(p.current_state, 0u);
  EXPECT_EQ(p.own.z, 1);
  EXPECT_EQ(p.composed.z, 1) << "Z 1 over the screen root's 0";
  EXPECT_EQ(p.own.alpha, 255);
  EXPECT_TRUE(p.own.show);
  EXPECT_EQ(p.own.mag_x, 1.0f);
  EXPECT_EQ(p.own.mag_y, 1.0f);
  EXPECT_EQ(p.own.multiply_color.r, 255);
  EXPECT_EQ(p.own.add_color.a, 0);
  EXPECT_EQ(p.origin_mode, 1);
  // These fields start at -1 and not 0, which keeps an unset one apart from a field holding number
  // 0.
  for (int32_t v : {p.parent, p.requested_parent, p.delegate_index, p.on_cursor_sound, p.click_sound,
                    p.on_cursor_show_link, p.on_cursor_show_source, p.scroll_link_x, p.scroll_link_y,
                    p.scroll_link_alpha, p.checkbox_show_link, p.group_number, p.event_unique_id})
    EXPECT_EQ(v, -1);
  EXPECT_EQ(p.input_enabled, 1);
  EXPECT_EQ(p.pass_cursor, 1);
  EXPECT_EQ(p.saved, 1);
  EXPECT_EQ(p.want_save_back_scene, 1);
  EXPECT_EQ(p.clickable, 0);
  EXPECT_EQ(p.dirty, 0);
  EXPECT_FALSE(p.widget.has_value());
  // The defaults hold for each of the part's states, not just the current one: no content and a 0
  // by 0 texture that still counts as having alpha.
  for (const PartState& s : p.states) {
    EXPECT_EQ(s.kind, PartContentKind::Uninitialized);
    EXPECT_EQ(s.texture.width, 0);
    EXPECT_EQ(s.texture.height, 0);
    EXPECT_TRUE(s.texture.has_alpha);
  }
  EXPECT_EQ(e.draw_order, std::vector<int32_t>{5});
}

// A getter can change the engine. Reading X of the unknown part 5 makes it with the usual
// defaults, and its Z of 1 tells it from a zeroed record; it also joins the draw order.
TEST(PartRecord, ReadingAPropertyCreatesThePart) {
  PartsEngineState e = new_engine(640, 480);
  EXPECT_EQ(get_x(e, 5), 0);
  ASSERT_NE(e.find(5), nullptr);
  EXPECT_EQ(e.find(5)->own.z, 1);
  EXPECT_EQ(e.draw_order, std::vector<int32_t>{5});
  // Getters that do not create.
  EXPECT_FALSE(is_sub_color_mode(e, 6));
  EXPECT_FALSE(is_lock_update(e, 6));
  EXPECT_EQ(get_absolute_z(e, 6), 0);
  // Checked after the three getters above, so a part made by one of them would show here. For an
  // absent part they answer false, false and 0.
  EXPECT_EQ(e.find(6), nullptr);
}

// The boundary lies between 1 and 2: 1 and -5 both give 1, while 2 and 3 are kept as passed. Width
// and height are handled separately.
TEST(PartRecord, ScreenSizeBelowTwoBecomesOne) {
  PartsEngineState e = new_engine(1, -5);
  EXPECT_EQ(e.screen_width, 1);
  EXPECT_EQ(e.screen_height, 1);
  PartsEngineState f = new_engine(2, 3);
  EXPECT_EQ(f.screen_width, 2);
  EXPECT_EQ(f.screen_height, 3);
}

// One state goes through several kinds in a row, so each reset has to replace the content left by
// the one before. The record is fetched again after each reset for that reason.
TEST(PartState, FreshRecordsByKind) {
  PartState s;
  reset_state_content(s, PartContentKind::Numeral);
  const auto* num = s.as<NumeralContent>();
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->length, 1);
  EXPECT_EQ(num->font_index, -1);
  EXPECT_EQ(num->show_padding, 1);
  reset_state_content(s, PartContentKind::VGauge);
  const auto* g = s.as<GaugeContent>();
  ASSERT_NE(g, nullptr);
  // The gauge record serves both the vertical and the horizontal kind, so finding one does not
  // tell which it is; the kind has to be checked as well.
  EXPECT_EQ(s.kind, PartContentKind::VGauge);
  EXPECT_EQ(g->cg_number, -1);
  EXPECT_EQ(g->source.width, 1);
  EXPECT_EQ(g->rate, 1.0f);
  reset_state_content(s, PartContentKind::LayoutBox);
  ASSERT_NE(s.layout_box(), nullptr);
  EXPECT_EQ(s.layout_box()->layout_type, 1);
  EXPECT_EQ(s.layout_box()->align, 1);
  reset_state_content(s, PartContentKind::Layer3d);
  EXPECT_EQ(s.as<Layer3dContent>()->plugin_id, -1);
  EXPECT_EQ(s.as<Layer3dContent>()->fallback_sprite, -1);
  reset_state_content(s, PartContentKind::Movie);
  EXPECT_EQ(s.as<MovieContent>()->sprite, -1);
  // A value outside the known kinds leaves the state uninitialized, and the Movie kind set just
  // before does not linger.
  reset_state_content(s, static_cast<PartContentKind>(99));
  EXPECT_EQ(s.kind, PartContentKind::Uninitialized);
  // Wrapped in a string so that the text is compared and not the pointers.
  EXPECT_EQ(std::string(content_kind_name(PartContentKind::ConstructionProcess)), "construction_process");
  EXPECT_EQ(std::string(content_kind_name(static_cast<PartContentKind>(40))), "uninitialized");
}

TEST(PartState, EnsureKindKeepsOrResets) {
  PartState s;
  reset_state_content(s, PartContentKind::Cg);
  s.as<CgContent>()->number = 7;
  s.texture = gfx::texture::new_transparent(4, 4);
  s.surface_area = {1, 1, 2, 2};
  s.content_width = 4;
  // Asking for the kind the state already has is a no-op: the number 7 and the 4 pixel wide
  // texture survive.
  ensure_state_kind(s, PartContentKind::Cg);
  EXPECT_EQ(s.as<CgContent>()->number, 7);
  EXPECT_EQ(s.texture.width, 4);
  // A different kind drops everything tied to the old content, its texture, surface area and size
  // included.
  ensure_state_kind(s, PartContentKind::Text);
  EXPECT_EQ(s.kind, PartContentKind::Text);
  EXPECT_EQ(s.texture.width, 0);
  EXPECT_EQ(s.surface_area, Rect{});
  EXPECT_EQ(s.content_width, 0);
}

// Builds a source whose colour bytes encode the position: the pixel at x 1, y 1 holds 11, 21, 30.
// Alpha is 200 throughout, a value that neither a cleared pixel (0) nor an opaque one (255) has,
// so copied pixels can be recognised.
cg::CgImage gauge_cg(int32_t w, int32_t h) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w * h * 4));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (y * w + x) * 4;
      p[0] = static_cast<uint8_t>(10 + x);
      p[1] = static_cast<uint8_t>(20 + y);
      p[2] = 30;
      p[3] = 200;
    }
  cg::CgMetrics m;
  m.width = w;
  m.height = h;
  m.has_alpha = true;  // a CG without alpha would be made opaque
  return cg::CgImage::from(m, std::move(px), cg::CgType::Unknown);
}

// The columns (or rows) that hold the source's pixels, the rest alpha 0.
std::string filled(const gfx::Texture& t, bool vertical) {
  std::string out;
  // Only the first row, or the first column of a vertical gauge, is sampled.
  const int32_t n = vertical ? t.height : t.width;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t px = gfx::texture::get_pixel(t, vertical ? 0 : i, vertical ? i : 0);
    // Alpha sits in the top byte. Anything but 200 or 0 gives a question mark, so a blended or
    // opaque pixel fails the comparison with the expected pattern.
    out += (px >> 24) == 200 ? '#' : ((px >> 24) == 0 ? '.' : '?');
  }
  return out;
}

// The filled length is the size times the rate, rounded with halves going up: 5 x 0.5 = 2.5 fills
// 3, 3 x 0.5 = 1.5 fills 2, and 1 x 0.5 fills 1. Rounding halves to even would give 2, 2 and 0.
// Rates outside 0 to 1 fill nothing or everything.
TEST(Gauge, FillsTheRoundedFraction) {
  struct Row {
    const char* what;
    int32_t w, h;
    bool vertical, reverse;
    float rate;
    const char* expected;
  };
  const Row rows[] = {
      {"half of 5 rounds away from zero", 5, 1, false, false, 0.5f, "###.."},
      {"half of 3", 3, 1, false, false, 0.5f, "##."},
      {"half of 1", 1, 1, false, false, 0.5f, "#"},
      {"a third of 5 is 1.67", 5, 1, false, false, 1.0f / 3.0f, "##..."},
      {"negative rate fills nothing", 4, 1, false, false, -1.0f, "...."},
      {"rate 7 fills all", 4, 1, false, false, 7.0f, "####"},
      {"NaN fills nothing", 4, 1, false, false, NAN, "...."},
      {"horizontal reversed fills from the right", 4, 1, false, true, 0.25f, "...#"},
      {"vertical fills from the bottom", 1, 40, true, false, 0.25f, "..............................##########"},
      {"vertical reversed fills from the top", 1, 40, true, true, 0.25f, "##########.............................."},
  };
  for (const Row& r : rows) {
    PartsEngineState e = new_engine(64, 64);
    Part& p = get_or_create_part(e, 1);
    reset_state_content(p.states[0], r.vertical ? PartContentKind::VGauge : PartContentKind::HGauge);
    GaugeContent& g = *p.states[0].as<GaugeContent>();
    // Rate and direction are set before the image, because setting the image is what draws the
    // gauge here.
    g.rate = r.rate;
    g.reverse = r.reverse;
    set_gauge_image(g, p.states[0], gauge_cg(r.w, r.h), 3, std::nullopt, r.vertical, 1, 0, 0);
    // The content keeps the source's full width however little of it is filled.
    EXPECT_EQ(p.states[0].content_width, r.w) << r.what;
    EXPECT_EQ(filled(p.states[0].texture, r.vertical), r.expected) << r.what;
    EXPECT_EQ(g.cg_number, 3);
  }
}

// At rate 0.5 a source 4 wide fills columns 0 and 1 and clears 2 and 3, so one pixel is read from
// each half, both in the second row to show that rows are copied from their own place.
TEST(Gauge, CopiesColourAndKeepsColourWhereCleared) {
  PartsEngineState e = new_engine(64, 64);
  Part& p = get_or_create_part(e, 1);
  reset_state_content(p.states[0], PartContentKind::HGauge);
  GaugeContent& g = *p.states[0].as<GaugeContent>();
  g.rate = 0.5f;
  set_gauge_image(g, p.states[0], gauge_cg(4, 2), 1, std::nullopt, false, 1, 0, 0);
  EXPECT_EQ(gfx::texture::get_pixel(p.states[0].texture, 1, 1), 0xC81E150Bu);  // 11, 21, 30, 200
  // The cleared half keeps the opaque black's colour bytes with alpha 0.
  EXPECT_EQ(gfx::texture::get_pixel(p.states[0].texture, 3, 1), 0x00000000u);
}

// A source without pixels must leave the state with an empty texture and no width, even though a
// fresh gauge has a rate of 1.
TEST(Gauge, EmptySourceDrawsNothing) {
  PartState s;
  reset_state_content(s, PartContentKind::HGauge);
  GaugeContent& g = *s.as<GaugeContent>();
  cg::CgMetrics m;
  set_gauge_image(g, s, cg::CgImage::from(m, {}, cg::CgType::Unknown), 1, std::nullopt, false, 1, 0, 0);
  EXPECT_EQ(s.texture.width, 0);
  EXPECT_EQ(s.content_width, 0);
}

}  // namespace

}  // namespace part_test
