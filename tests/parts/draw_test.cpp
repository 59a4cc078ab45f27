// Part drawing: placement, the draw list, the gates a part passes before it
// draws, and the cover tests that let a frame skip hidden work.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "gfx/gl_backend.h"
#include "gfx/texture.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/draw.h"
#include "parts/engine.h"
#include "parts/picture.h"
#include "testing/gl_compare.h"
#include "testing/gl_skip.h"

namespace draw_test {

using namespace parts;

namespace {

// An image whose four quadrants have the colours q[0] (top left), q[1] (top
// right), q[2] (bottom left) and q[3] (bottom right), all opaque unless a
// colour says otherwise.
std::shared_ptr<const cg::CgImage> quadrants(int32_t w, int32_t h, std::array<uint32_t, 4> q, bool has_alpha) {
  // The size is widened before multiplying, so the product is formed in std::size_t rather than in
  // int32_t, where a tall picture could overflow it.
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The row half picks 0 or 2 and the column half adds 0 or 1. In an 8 x 8 image, (5, 2) gives
      // 0 + 1, the top right colour. With an odd side the halves differ: the right or bottom one
      // gets the extra column or row.
      const uint32_t c = q[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      // memcpy stores the colour in the host's byte order. On a little-endian machine 0xFF0000FF
      // becomes the bytes FF 00 00 FF, that is red, green, blue, alpha.
      std::memcpy(&px[(static_cast<std::size_t>(y) * w + x) * 4], &c, 4);
    }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = has_alpha;
  image.has_pixel = true;
  // The pixel buffer is const and shared, so copies of a CgImage point at the same bytes. A test
  // that wants to change one pixel has to copy the vector first and put the copy in its own image.
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}
std::shared_ptr<const cg::CgImage> solid(int32_t w, int32_t h, uint32_t c, bool has_alpha = false) {
  return quadrants(w, h, {c, c, c, c}, has_alpha);
}

// Colours read 0xAABBGGRR: the low byte is red and the high byte is alpha, so a channel c is
// (colour >> (8 * c)) & 0xFF.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
// A dark grey that equals none of the drawn colours, so an untouched pixel can be told from a
// painted one. Its channels are not 0, so the background's share shows in a blend.
constexpr uint32_t kBack = 0xFF202020u;

GuiWidget widget(GuiWidgetKind kind) { return make_widget(kind); }

uint32_t pixel(const gfx::Texture& t, int32_t x, int32_t y) { return gfx::texture::get_pixel(t, x, y); }

gfx::Texture target64() { return gfx::texture::new_filled(64, 64, kBack); }

// An engine with CG 1 (8 x 8 quadrants) and CG 2 (64 x 64 opaque white).
PartsEngineState engine() {
  PartsEngineState e = new_engine(64, 64);
  e.cg_image_table[1] = quadrants(8, 8, {kRed, kGreen, kBlue, kWhite}, false);
  e.cg_image_table[2] = solid(64, 64, kWhite);
  return e;
}

// An ASSERT returns from the function it stands in, which therefore has to be void. A failure here
// ends this helper, while the calling test is marked as failed and runs on.
void show_cg(PartsEngineState& e, int32_t n, int32_t cg, int32_t x = 0, int32_t y = 0) {
  ASSERT_TRUE(set_cg_by_number(e, n, cg, 0, 1, nullptr));
  set_pos(e, n, x, y);
}

// Maps target point (px, py) back through the placement: (u, v) in the unit square.
std::pair<double, double> unit_of(const gfx::Mat4& m, double px, double py) {
  // The matrix is stored by columns: elements 0 and 1 are where the u axis goes, 4 and 5 where the
  // v axis goes, 12 and 13 the translation. The solution divides by the determinant, so the
  // placement must not be flattened to a line. For an 8 x 8 part at (7, 9), the point (11, 11) is
  // (4, 2) from the corner and gives (0.5, 0.25).
  const double a = m[0], b = m[4], c = m[12], d = m[1], e = m[5], f = m[13];
  const double det = a * e - b * d;
  const double x = px - c, y = py - f;
  return {(e * x - b * y) / det, (a * y - d * x) / det};
}

TEST(PartTransform, PlacesTheUnitSquare) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    std::array<float, 4> corner00, corner11;  // (x, y) of u,v = 0,0 and of 1,1
  };
  // The rows place CG 1, which is 8 x 8, so at magnification 1 the corner (1, 1) lies 8 to the
  // right of and 8 below the corner (0, 0).
  const Row rows[] = {
      {"position", [](PartsEngineState& e) { set_pos(e, 1, 10, 20); }, {10, 20}, {18, 28}},
      {"centred origin",
       [](PartsEngineState& e) {
         // Mode 5 puts the picture's centre at the position: half of 8 is taken off both
         // coordinates, so (10, 20) gives a top left corner of (6, 16).
         set_origin_pos_mode(e, 1, 5);
         set_pos(e, 1, 10, 20);
       },
       {6, 16},
       {14, 24}},
      {"magnified",
       [](PartsEngineState& e) {
         // The magnification acts on the size and leaves the position alone: 10 + 8 x 2 = 26 and
         // 20 + 8 x 3 = 44.
         set_pos(e, 1, 10, 20);
         set_mag_x(e, 1, 2);
         set_mag_y(e, 1, 3);
       },
       {10, 20},
       {26, 44}},
      {"mirrored left to right",
       [](PartsEngineState& e) {
         // Mirroring swaps the two x values and keeps the rectangle where it was: u = 0 now lies
         // at 18 and u = 1 at 10.
         set_pos(e, 1, 10, 20);
         e.find(1)->deform = 1;
       },
       {18, 20},
       {10, 28}},
      {"mirrored top to bottom",
       [](PartsEngineState& e) {
         set_pos(e, 1, 10, 20);
         e.find(1)->deform = 2;
       },
       {10, 28},
       {18, 20}},
      {"turned a quarter",
       [](PartsEngineState& e) {
         // A quarter turn takes the offset (8, 8) to (-8, 8), so the far corner lands at (10 - 8,
         // 20 + 8). A turn the other way would give (18, 12).
         set_pos(e, 1, 10, 20);
         set_rotate_z(e, 1, 90);
       },
       {10, 20},
       {2, 28}},
      {"turned about x flattens y",
       [](PartsEngineState& e) {
         // The cosine of 60 degrees is 0.5, so the height shrinks from 8 to 4 about the position
         // and the far corner is at y = 24. The depth that the turn would add is dropped, as the z
         // checks below show.
         set_pos(e, 1, 10, 20);
         set_rotate_x(e, 1, 60);
       },
       {10, 20},
       {18, 24}},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    show_cg(e, 1, 1);
    r.setup(e);
    // part_transform works from the part's composed values, and update_matrix fills those from
    // what the setters changed. Without this call the matrix would not follow the row's setup.
    update_matrix(e);
    const Part& p = *e.find(1);
    const gfx::Mat4 m = part_transform(p, p.state());
    // The unit square's corner (0, 0) maps to the translation alone, and (1, 1) to the sum of both
    // axis columns and the translation. Two opposite corners are enough to tell a mirrored
    // placement from a plain one.
    EXPECT_NEAR(m[12], r.corner00[0], 1e-4) << r.what;
    EXPECT_NEAR(m[13], r.corner00[1], 1e-4) << r.what;
    EXPECT_NEAR(m[0] + m[4] + m[12], r.corner11[0], 1e-4) << r.what;
    EXPECT_NEAR(m[1] + m[5] + m[13], r.corner11[1], 1e-4) << r.what;
    EXPECT_EQ(m[2], 0.0f);
    EXPECT_EQ(m[14], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
  }
}

// Every target pixel whose centre maps well inside one quadrant of CG 1 shows
// that quadrant's colour (blended at the part's alpha); every pixel whose
// centre maps well outside the unit square keeps the background.
TEST(PartDrawing, PixelsFollowThePlacement) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    // The alpha that the expected blend below uses. It has to agree with what the row's setup
    // gives the part, or the wanted colours are wrong.
    uint8_t alpha;
  };
  const Row rows[] = {
      {"whole pixels", [](PartsEngineState& e) { set_pos(e, 1, 7, 9); }, 255},
      {"magnified 4x, centred",
       [](PartsEngineState& e) {
         // With the centre at (32, 32), 8 x 4 = 32 pixels a side run from 16 to 48, which leaves
         // background around the part on all four sides.
         set_origin_pos_mode(e, 1, 5);
         set_pos(e, 1, 32, 32);
         set_mag_x(e, 1, 4);
         set_mag_y(e, 1, 4);
       },
       255},
      {"turned 30 degrees",
       [](PartsEngineState& e) {
         set_pos(e, 1, 30, 10);
         set_mag_x(e, 1, 3);
         set_mag_y(e, 1, 3);
         set_rotate_z(e, 1, 30);
       },
       255},
      {"mirrored and half transparent",
       [](PartsEngineState& e) {
         // The 2.5 magnification makes the part 20 pixels wide, so texels do not fall on whole
         // pixels across. Mirroring and alpha come together here, so a colour from the wrong side
         // cannot pass as a blend.
         set_pos(e, 1, 20, 20);
         set_mag_x(e, 1, 2.5f);
         set_mag_y(e, 1, 2);
         e.find(1)->deform = 1;
         set_alpha(e, 1, 128);
       },
       128},
  };
  const std::array<uint32_t, 4> colours{kRed, kGreen, kBlue, kWhite};
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    show_cg(e, 1, 1);
    r.setup(e);
    update_matrix(e);
    gfx::Texture target = target64();
    // The empty services give the draw no sprite table, no layer host and no GL back end, so the
    // result is read straight from the target's own pixels.
    draw_part(1, e, target, {});
    const Part& p = *e.find(1);
    const gfx::Mat4 m = part_transform(p, p.state());
    // Counts the pixels whose colour was checked. Without the lower limit at the end, a placement
    // that left the target or shrank to nothing would pass with hardly a comparison made.
    int inside = 0;
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        // A pixel is judged by its centre, hence the added 0.5. Taking the corner would move the
        // expected picture by half a pixel.
        const auto [u, v] = unit_of(m, x + 0.5, y + 0.5);
        // Half a texel of CG 1 is 1/16 of the square; stay a texel away from edges.
        const double margin = 1.0 / 8;
        // True where t keeps more than the margin from an edge. Pixels near the outline or near
        // the lines between quadrants are left unchecked, since filtering may mix two colours
        // there.
        const auto away = [&](double t, double edge) { return std::fabs(t - edge) > margin; };
        const uint32_t got = pixel(target, x, y);
        if (u < -margin || u > 1 + margin || v < -margin || v > 1 + margin) {
          EXPECT_EQ(got, kBack) << r.what << " at " << x << "," << y;
        } else if (away(u, 0) && away(u, 0.5) && away(u, 1) && away(v, 0) && away(v, 0.5) && away(v, 1) && u > 0 &&
                   u < 1 && v > 0 && v < 1) {
          ++inside;
          // The quadrant is chosen in the picture's own coordinates. Turns and mirroring are
          // already undone by unit_of, so one rule serves all the rows.
          const uint32_t src = colours[(v >= 0.5 ? 2 : 0) + (u >= 0.5 ? 1 : 0)];
          for (int c = 0; c < 3; ++c) {
            const int s = (src >> (8 * c)) & 0xFF, b = (kBack >> (8 * c)) & 0xFF;
            // Source-over blending, with 127 added so that the division rounds to nearest. Red at
            // alpha 128 over the background gives (255 x 128 + 32 x 127 + 127) / 255 = 144. One
            // step of difference is allowed, and the alpha channel is not compared.
            const int want = (s * r.alpha + b * (255 - r.alpha) + 127) / 255;
            EXPECT_NEAR(static_cast<int>((got >> (8 * c)) & 0xFF), want, 1)
                << r.what << " channel " << c << " at " << x << "," << y;
          }
        }
      }
    }
    EXPECT_GT(inside, 8) << r.what;
  }
}

TEST(PartDrawList, VisiblePartsGetEntriesInKeyOrder) {
  PartsEngineState e = engine();
  show_cg(e, 1, 1);
  show_cg(e, 2, 1);
  get_or_create_part(e, 3);  // nothing to show and no widget
  // A widget is enough to get an entry, even with no picture to show. Part 3 above has neither and
  // is missing from the expected list.
  get_or_create_part(e, 4).widget = widget(GuiWidgetKind::Button);
  show_cg(e, 5, 1);
  set_show(e, 5, false);
  set_z(e, 1, 5);
  set_z(e, 2, 1);
  update_matrix(e);
  gfx::Scene scene;
  // An entry that belongs to no part, under tag 0. The sync has to keep it and sort the parts'
  // entries around it, which is why it ends up between parts 4 and 1.
  scene.entries.push_back({gfx::SceneKey::table_sprite(9), 77, 3, 0, true, false});
  sync_parts_to_scene(scene, e);
  std::vector<std::pair<int32_t, int32_t>> listed;  // (tag, number)
  for (const auto& entry : scene.entries) listed.push_back({entry.key.tag, entry.key.number});
  EXPECT_EQ(listed, (std::vector<std::pair<int32_t, int32_t>>{{kPartTag, 2}, {kPartTag, 4}, {0, 9}, {kPartTag, 1}}));
  // Again: the part entries are replaced, not added.
  sync_parts_to_scene(scene, e);
  // Three entries for parts 2, 4 and 1, and one for the sprite. Had the second sync appended,
  // there would be seven.
  EXPECT_EQ(scene.entries.size(), 4u);

  // With controllers, the controller index leads: z 5 under controller 0
  // comes before z 1 under controller 1.
  e.controllers_in_use = true;
  // Indices are given to the three listed parts. Parts 2 and 4 share controller 1 and keep their
  // earlier order within it, while the sprite's entry moves behind all the parts.
  e.find(1)->controller_index = 0;
  e.find(2)->controller_index = 1;
  e.find(4)->controller_index = 1;
  sync_parts_to_scene(scene, e);
  listed.clear();
  for (const auto& entry : scene.entries) listed.push_back({entry.key.tag, entry.key.number});
  EXPECT_EQ(listed, (std::vector<std::pair<int32_t, int32_t>>{{kPartTag, 1}, {kPartTag, 2}, {kPartTag, 4}, {0, 9}}));
}

// A part 10 showing CG 1 at (8, 8), and what each row does to it or around it.
TEST(PartDrawing, Gates) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    // Whether the part's red corner must reach the target. It also tells the loop below which
    // state of the clip to expect after the call.
    bool drawn;
  };
  const Row rows[] = {
      {"plain", [](PartsEngineState&) {}, true},
      {"kind 0 without widget", [](PartsEngineState& e) { reset_part_state(e, 10, 0, PartContentKind::Uninitialized); },
       false},
      {"kind 0 with a widget draws its texture",
       [](PartsEngineState& e) {
         // The texture is cloned before the reset and put back after it, together with the 8 x 8
         // content size that the placement scales by. What then differs from the plain row is the
         // content kind and the widget.
         PartState& s = e.find(10)->states[0];
         gfx::Texture t = gfx::texture::clone(s.texture);
         reset_part_state(e, 10, 0, PartContentKind::Uninitialized);
         e.find(10)->states[0].texture = std::move(t);
         e.find(10)->states[0].content_width = e.find(10)->states[0].content_height = 8;
         e.find(10)->widget = widget(GuiWidgetKind::Button);
       },
       true},
      {"hidden", [](PartsEngineState& e) { set_show(e, 10, false); }, false},
      {"message window hidden",
       [](PartsEngineState& e) {
         // Both settings are needed: the link makes the part depend on the message window, and the
         // window is then hidden. The next row has the link with the window shown, and the part
         // draws.
         set_message_window_show_link(e, 10, true);
         e.message_window_shown = false;
       },
       false},
      {"message window shown", [](PartsEngineState& e) { set_message_window_show_link(e, 10, true); }, true},
      {"on-cursor link to a missing part", [](PartsEngineState& e) { set_on_cursor_show_link(e, 10, 99); }, false},
      {"on-cursor link, cursor elsewhere",
       [](PartsEngineState& e) {
         // Part 11 exists but its hover is not set, so the link holds part 10 back. This differs
         // from the row above, where the linked part does not exist at all.
         get_or_create_part(e, 11);
         set_on_cursor_show_link(e, 10, 11);
       },
       false},
      {"on-cursor link under the cursor",
       [](PartsEngineState& e) {
         // Hover is written directly, which stands in for the cursor being over part 11 without
         // running any input handling.
         get_or_create_part(e, 11).hover = 1;
         set_on_cursor_show_link(e, 10, 11);
       },
       true},
      {"parent linked to an unchecked check box",
       [](PartsEngineState& e) {
         // The check-box link sits on the parent, part 11, and not on part 10. The row passes only
         // if the gate looks up the parent chain as well as at the part itself.
         get_or_create_part(e, 12).widget = widget(GuiWidgetKind::CheckBox);
         get_or_create_part(e, 11).checkbox_show_link = 12;
         link_parent(e, 10, 11);
       },
       false},
      {"parent linked to a checked check box",
       [](PartsEngineState& e) {
         GuiWidget box = widget(GuiWidgetKind::CheckBox);
         box.check_box()->checked = true;
         get_or_create_part(e, 12).widget = box;
         get_or_create_part(e, 11).checkbox_show_link = 12;
         link_parent(e, 10, 11);
       },
       true},
      {"link to a part that is no check box",
       [](PartsEngineState& e) {
         // The link names a part whose widget is a button. There is no check mark to read, so the
         // link hides nothing and part 10 draws.
         get_or_create_part(e, 12).widget = widget(GuiWidgetKind::Button);
         e.find(10)->checkbox_show_link = 12;
       },
       true},
      {"own clip outside the parent's",
       [](PartsEngineState& e) {
         // The parent's area covers 0 to 4 on both axes. The part's own area is relative to its
         // position (8, 8) and covers 8 to 16. The two do not meet, so the common clip is empty
         // and the part stops.
         Part& parent = get_or_create_part(e, 11);
         parent.clip_enabled = 1;
         parent.clip_area = {0, 0, 4, 4};
         link_parent(e, 10, 11);
         Part& p = *e.find(10);
         p.clip_enabled = 1;
         p.clip_area = {0, 0, 8, 8};
       },
       false},
      {"clip of zero width",
       [](PartsEngineState& e) {
         Part& p = *e.find(10);
         p.clip_enabled = 1;
         // An enabled clip of width 0 is an empty clip and not a missing one, so it hides the
         // part.
         p.clip_area = {0, 0, 0, 8};
       },
       false},
      {"clipper of magnification 0 clips nothing",
       [](PartsEngineState& e) {
         // The clipper lies at (100, 100), outside the 64 x 64 target, so if it were applied
         // nothing of part 10 could show. At magnification 0 it yields no clipper record, and the
         // part draws unclipped.
         show_cg(e, 13, 1, 100, 100);
         set_mag_x(e, 13, 0);
         set_alpha_clipper(e, 10, 13);
       },
       true},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    show_cg(e, 10, 1, 8, 8);
    r.setup(e);
    update_matrix(e);
    gfx::Texture target = target64();
    // current_clip_rect hands out a reference to state that outlives the call. The odd rectangle
    // is a marker: if it is still there after the draw, the part stopped before touching the clip.
    current_clip_rect() = gfx::quad::PixelRect{1, 2, 3, 4};
    draw_part(10, e, target, {});
    // The part covers 8 to 16 on both axes, so (9, 9) is in its red top left quadrant and (30, 30)
    // is well outside it.
    EXPECT_EQ(pixel(target, 9, 9) == kRed, r.drawn) << r.what;
    EXPECT_EQ(pixel(target, 30, 30), kBack) << r.what;
    // A stopped part leaves the clip as it found it; one past the gates
    // (drawn, or with nothing of its kind to draw) clears it.
    if (r.drawn || std::string_view(r.what) == "kind 0 without widget") {
      EXPECT_FALSE(current_clip_rect()) << r.what;
    } else {
      EXPECT_EQ(current_clip_rect(), (gfx::quad::PixelRect{1, 2, 3, 4})) << r.what;
    }
    // Cleared so that the marker does not clip what later rows or tests draw.
    current_clip_rect().reset();
  }
}

TEST(PartDrawing, ClipsAndAlphaClipperLimitWhereAPartDraws) {
  PartsEngineState e = engine();
  show_cg(e, 10, 2);  // white over the whole target
  Part& p = *e.find(10);
  p.clip_enabled = 1;
  // The area is x, y, width and height, so it covers x from 4 up to 14 and y from 4 up to 10, with
  // the far edges excluded. The checks below take the last pixel inside and the first one outside.
  p.clip_area = {4, 4, 10, 6};
  update_matrix(e);
  gfx::Texture target = target64();
  draw_part(10, e, target, {});
  EXPECT_EQ(pixel(target, 4, 4), kWhite);
  EXPECT_EQ(pixel(target, 13, 9), kWhite);
  EXPECT_EQ(pixel(target, 14, 9), kBack);
  EXPECT_EQ(pixel(target, 13, 10), kBack);
  EXPECT_EQ(pixel(target, 3, 4), kBack);

  // An alpha clipper: part 11's transparent half hides part 12 there.
  PartsEngineState c = engine();
  // The left half is opaque black and the right half fully transparent. Black is used so that a
  // clipper whose colour leaked into the result would be seen, since the wanted colour there is
  // white.
  c.cg_image_table[3] = quadrants(16, 16, {0xFF000000u, 0x00000000u, 0xFF000000u, 0x00000000u}, true);
  show_cg(c, 11, 3, 20, 20);
  // The clipper part is hidden and still clips: being shown is not a condition for lending its
  // alpha.
  set_show(c, 11, false);
  show_cg(c, 12, 2);
  set_alpha_clipper(c, 12, 11);
  update_matrix(c);
  gfx::Texture clipped = target64();
  draw_part(12, c, clipped, {});
  // Colours only: where the clipper's alpha is 0 the blend writes alpha 0.
  const auto rgb = [&](int32_t x, int32_t y) { return pixel(clipped, x, y) & 0xFFFFFFu; };
  // The clipper covers x from 20 to 36 and its opaque half ends at 28. So x = 22 shows part 12, x
  // = 33 falls in the transparent half, and (10, 10) lies outside the clipper altogether.
  EXPECT_EQ(rgb(22, 22), kWhite & 0xFFFFFFu);
  EXPECT_EQ(rgb(33, 22), kBack & 0xFFFFFFu);
  EXPECT_EQ(rgb(10, 10), kBack & 0xFFFFFFu) << "outside the clipper nothing is drawn";
}

// Values at the ends of their ranges: placement and clipping saturate
// instead of overflowing, and a placement that is not a number draws nothing.
TEST(PartDrawing, ExtremeValuesSaturate) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    bool drawn;
  };
  const Row rows[] = {
      {"clip spanning most of the range",
       [](PartsEngineState& e) {
         Part& p = *e.find(10);
         p.clip_enabled = 1;
         // The area begins about 537 million pixels to the left and is 2147483647 wide, so it ends
         // near 1.6 billion. Both edges fit in int32_t and the screen lies between them, so the
         // part draws.
         p.clip_area = {INT32_MIN / 4, INT32_MIN / 4, INT32_MAX, INT32_MAX};
       },
       true},
      // x0 saturates to the lowest value, and x0 + width then ends left of the screen.
      {"clip far out, magnified",
       [](PartsEngineState& e) {
         Part& p = *e.find(10);
         p.clip_enabled = 1;
         // Magnified by 3, the left edge would be near -3.2 billion and is held at -2147483648.
         // The width is held at 2147483647, so the right edge comes to -1 and the screen gets
         // nothing.
         p.clip_area = {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX};
         set_mag_x(e, 10, 3);
         set_mag_y(e, 10, 3);
       },
       false},
      {"clip area of infinite magnification",
       [](PartsEngineState& e) {
         Part& p = *e.find(10);
         p.clip_enabled = 1;
         // The area starts at -1 so that its left edge becomes minus infinity. An area starting at
         // 0 would give 0 times infinity, which is not a number and a different case.
         p.clip_area = {-1, -1, 100, 100};
         set_mag_x(e, 10, std::numeric_limits<float>::infinity());
       },
       false},
      {"position at the end of the range", [](PartsEngineState& e) { set_pos(e, 10, INT32_MAX, INT32_MAX); }, false},
      {"magnification not a number", [](PartsEngineState& e) { set_mag_x(e, 10, std::nanf("")); }, false},
      {"surface area beyond the texture",
       [](PartsEngineState& e) { set_surface_area_rect(e, 10, INT32_MAX - 4, 0, 100, 100, 1); }, false},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    show_cg(e, 10, 1, 8, 8);
    r.setup(e);
    update_matrix(e);
    gfx::Texture target = target64();
    draw_part(10, e, target, {});
    // Compared with the background and not with red, because what matters here is whether
    // something was drawn, not which texel landed on the pixel.
    EXPECT_EQ(pixel(target, 9, 9) != kBack, r.drawn) << r.what;
    EXPECT_FALSE(current_clip_rect()) << r.what;
    EXPECT_FALSE(covers_screen_opaquely(*e.find(10), e, 64, 64)) << r.what;
    // This rectangle is 4294967295 wide, more than int32_t can hold. A cover test that formed the
    // width in 32 bits could wrap around and wrongly accept the 8 x 8 part.
    EXPECT_FALSE(covers_rect_opaquely(*e.find(10), true, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX})) << r.what;
  }
}

TEST(PartCovers, WholeScreen) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    bool covers;
  };
  const Row rows[] = {
      {"opaque and 1:1", [](PartsEngineState&) {}, true},
      {"larger than the screen",
       [](PartsEngineState& e) {
         // At (-3, -3), 70 pixels reach from -3 to 67, past the screen's 0 to 64 on both sides.
         // Covering asks for no exact fit.
         e.cg_image_table[4] = solid(70, 70, kRed);
         set_cg_by_number(e, 10, 4, 0, 1, nullptr);
         set_pos(e, 10, -3, -3);
       },
       true},
      {"CG with alpha",
       [](PartsEngineState& e) {
         // The pixels here are all opaque, yet the part is refused: the whole-screen test goes by
         // the image's has_alpha flag. The rectangle test accepts such an image, as a later test
         // shows.
         e.cg_image_table[4] = solid(64, 64, kRed, true);
         set_cg_by_number(e, 10, 4, 0, 1, nullptr);
       },
       false},
      {"one pixel short", [](PartsEngineState& e) { set_pos(e, 10, 1, 0); }, false},
      {"mirrored", [](PartsEngineState& e) { e.find(10)->deform = 1; }, false},
      {"magnified", [](PartsEngineState& e) { set_mag_x(e, 10, 1.5f); }, false},
      {"translucent", [](PartsEngineState& e) { set_alpha(e, 10, 254); }, false},
      {"with a draw filter", [](PartsEngineState& e) { set_draw_filter(e, 10, 1); }, false},
      {"alpha-clipped",
       [](PartsEngineState& e) {
         // The clipper is opaque and as large as the screen, so it would take nothing away. The
         // test refuses a part with an alpha clipper without working out what the clipper leaves.
         show_cg(e, 11, 2);
         set_alpha_clipper(e, 10, 11);
       },
       false},
      {"clipped",
       [](PartsEngineState& e) {
         // The clip equals the screen and hides nothing, and the part is still refused. A false
         // answer merely costs some drawing, while a wrong true would leave out something visible.
         e.find(10)->clip_enabled = 1;
         e.find(10)->clip_area = {0, 0, 64, 64};
       },
       false},
      {"surface area smaller", [](PartsEngineState& e) { set_surface_area_rect(e, 10, 0, 0, 63, 64, 1); }, false},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    show_cg(e, 10, 2);
    r.setup(e);
    update_matrix(e);
    EXPECT_EQ(covers_screen_opaquely(*e.find(10), e, 64, 64), r.covers) << r.what;
  }
}

// A layer host that answers from its fields, so a test can set size, origin and picture directly.
// It accepts whatever id it is given.
struct StubHost : PartsLayer3dHost {
  std::pair<int32_t, int32_t> size{20, 10}, origin{0, 0};
  // The picture has the same 20 x 10 size as the reported render size. A test that changes one and
  // not the other makes the layer's reported bounds differ from its picture.
  gfx::Texture picture = gfx::texture::new_filled(20, 10, kGreen);
  int draws = 0;
  std::optional<int32_t> create() override { return 0; }
  void release(int32_t) override {}
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t) override { return size; }
  std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return origin; }
  bool blank = false;  // the plug-in gives no picture
  const gfx::Texture* draw(int32_t) override {
    // The call is counted before the blank check, so a request that yields no picture counts as
    // well. The returned pointer refers to this object's own member, so the host has to outlive
    // its use.
    ++draws;
    return blank ? nullptr : &picture;
  }
};

TEST(PartCovers, HiddenLayersAreCulledToThePixel) {
  struct Row {
    const char* what;
    gfx::quad::PixelRect cover;  // where the opaque part lies
    bool has_alpha;
    bool culled;
  };
  // The layer sits at (10, 20) + viewport origin (2, 3), 20 x 10.
  const Row rows[] = {
      {"exactly the layer's bounds", {12, 23, 32, 33}, false, true},
      {"larger", {0, 0, 64, 64}, false, true},
      {"one pixel short on the left", {13, 23, 32, 33}, false, false},
      {"one pixel short at the bottom", {12, 23, 32, 32}, false, false},
      {"a CG with alpha, all opaque pixels, covers", {12, 23, 32, 33}, true, true},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    StubHost host;
    host.origin = {2, 3};
    ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
    set_pos(e, 1, 10, 20);
    // The cover's picture is made exactly as large as the row's rectangle and then shown at the
    // rectangle's corner, so its bounds are the row's numbers.
    e.cg_image_table[5] = solid(r.cover.x1 - r.cover.x0, r.cover.y1 - r.cover.y0, kRed, r.has_alpha);
    show_cg(e, 2, 5, r.cover.x0, r.cover.y0);
    set_z(e, 2, 3);
    update_matrix(e);
    // The list is the drawing order, first to last: with {1, 2} the cover comes after the layer
    // and can hide it. The result names the layers whose drawing can be skipped.
    const auto culled = culled_layers(e, {1, 2}, host, 64, 64);
    EXPECT_EQ(!culled.empty(), r.culled) << r.what;
    EXPECT_TRUE(culled_layers(e, {2, 1}, host, 64, 64).empty()) << r.what << ": a part drawn before hides nothing";
  }
  // One pixel of alpha 254 at the bounds' last corner lets the layer show.
  PartsEngineState e = engine();
  StubHost host;
  ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
  // The image is copied, and its pixels copied again below, because the shared buffer is const.
  // The changed vector then goes into the copy.
  cg::CgImage image = *solid(40, 40, kRed, true);
  std::vector<uint8_t> px = *image.pixels;
  // Row 9 and column 19 are the last pixel of the 20 x 10 layer at the origin. In the
  // 40-pixel-wide cover that is pixel 9 x 40 + 19 = 379, and its alpha is byte 379 x 4 + 3 = 1519.
  px[(9 * 40 + 19) * 4 + 3] = 254;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  e.cg_image_table[5] = std::make_shared<const cg::CgImage>(image);
  show_cg(e, 2, 5);
  update_matrix(e);
  EXPECT_TRUE(culled_layers(e, {1, 2}, host, 64, 64).empty());
}

// The rectangle a layer is culled by is the one it is drawn in, whatever its
// origin mode and viewport origin: found from the drawn pixels, a cover of
// exactly that rectangle culls it and one a pixel smaller does not.
TEST(PartCovers, ALayerIsCulledByTheRectangleItIsDrawnIn) {
  for (int32_t mode : {1, 3, 5, 9}) {
    PartsEngineState e = engine();
    StubHost host;
    host.origin = {2, -3};
    ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
    e.find(1)->origin_mode = mode;
    set_pos(e, 1, 30, 30);
    update_matrix(e);
    gfx::Texture target = target64();
    draw_part(1, e, target, {nullptr, &host, nullptr});
    // Starts inside out, with the low edges at 64 and the high edges at 0, so the first green
    // pixel sets all four. If nothing was drawn, the width comes to -64 and the size check below
    // fails.
    gfx::quad::PixelRect drawn{64, 64, 0, 0};
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x)
        if (pixel(target, x, y) == kGreen)
          drawn = {std::min(drawn.x0, x), std::min(drawn.y0, y), std::max(drawn.x1, x + 1), std::max(drawn.y1, y + 1)};
    ASSERT_EQ(drawn.x1 - drawn.x0, 20) << mode;
    ASSERT_EQ(drawn.y1 - drawn.y0, 10) << mode;
    for (int shrink : {0, 1}) {
      // With shrink 1 the cover is 19 wide and begins one pixel further right, so its right edge
      // stays in place and just the layer's leftmost column is open.
      e.cg_image_table[5] = solid(20 - shrink, 10, kRed);
      show_cg(e, 2, 5, drawn.x0 + shrink, drawn.y0);
      // The cover goes back to origin mode 1 so that its corner lies at its position. The mode
      // being tested belongs to the layer alone.
      e.find(2)->origin_mode = 1;
      set_z(e, 2, 3);
      update_matrix(e);
      EXPECT_EQ(culled_layers(e, {1, 2}, host, 64, 64).size(), shrink == 0 ? 1u : 0u) << mode << " " << shrink;
    }
  }
}

// What keeps a fully covered layer from being culled: a plug-in without
// size (the host answers so for ids outside its two slots), a hidden layer, a cover behind an unchecked
// check box or one that is not shown.
TEST(PartCovers, LayersThatStayDespiteACover) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&, StubHost&)> setup;
    bool culled;
  };
  const Row rows[] = {
      {"covered", [](PartsEngineState&, StubHost&) {}, true},
      {"render size 0 wide",
       [](PartsEngineState&, StubHost& h) {
         h.size = {0, 10};
       },
       false},
      {"layer hidden",
       [](PartsEngineState& e, StubHost&) {
         // The scene was already composed before this setup runs, so a change made with set_show
         // has to be composed again before culled_layers sees it.
         set_show(e, 1, false);
         update_matrix(e);
       },
       false},
      {"cover hidden",
       [](PartsEngineState& e, StubHost&) {
         set_show(e, 2, false);
         update_matrix(e);
       },
       false},
      {"cover behind an unchecked check box",
       [](PartsEngineState& e, StubHost&) {
         get_or_create_part(e, 9).widget = widget(GuiWidgetKind::CheckBox);
         // The link is read from the part itself and not from its composed values, so no second
         // update_matrix is needed. The box of part 9 is left unchecked.
         e.find(2)->checkbox_show_link = 9;
       },
       false},
      {"cover with a draw filter", [](PartsEngineState& e, StubHost&) { e.find(2)->draw_filter = 3; }, false},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    StubHost host;
    ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
    show_cg(e, 2, 2);
    set_z(e, 2, 3);
    update_matrix(e);
    r.setup(e, host);
    // The whole list is compared, so a culled row must name the layer, part 1, exactly once and
    // nothing besides it.
    EXPECT_EQ(culled_layers(e, {1, 2}, host, 64, 64) == std::vector<int32_t>{1}, r.culled) << r.what;
  }
}

TEST(PartDrawing, LayersAndMoviesDrawOtherEnginesPictures) {
  PartsEngineState e = engine();
  StubHost host;
  host.origin = {2, 3};
  ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
  set_pos(e, 1, 10, 20);
  update_matrix(e);
  gfx::Texture target = target64();
  draw_part(1, e, target, {nullptr, &host, nullptr});
  EXPECT_EQ(host.draws, 1);
  // The layer starts at (10 + 2, 20 + 3) = (12, 23), and its last pixel is (31, 32). The pixels
  // just left of the first and just right of the last must stay background.
  EXPECT_EQ(pixel(target, 12, 23), kGreen);
  EXPECT_EQ(pixel(target, 31, 32), kGreen);
  EXPECT_EQ(pixel(target, 11, 23), kBack);
  EXPECT_EQ(pixel(target, 32, 32), kBack);

  // A movie draws its sprite's picture; a sprite without one leaves the state's own.
  gfx::SpriteTable sprites;
  // The movie gets a 4 x 4 picture of its own in white, and its sprite is made in the table passed
  // here. The same table has to go to draw_part, or the sprite cannot be found.
  ASSERT_TRUE(set_movie_state(e, 2, 4, 4, 255, 255, 255, 1, &sprites));
  set_pos(e, 2, 40, 40);
  update_matrix(e);
  gfx::Sprite& sprite = *gfx::scene::get_sprite(sprites, static_cast<uint32_t>(movie_sprite_number(e, 2, 1)));
  sprite.texture = gfx::texture::new_filled(4, 4, kBlue);
  draw_part(2, e, target, {&sprites, nullptr, nullptr});
  EXPECT_EQ(pixel(target, 41, 41), kBlue);
  // With the sprite's texture emptied, the state's white one is drawn. The target still holds blue
  // at this point, so finding white proves that the second call really painted.
  sprite.texture.reset();
  draw_part(2, e, target, {&sprites, nullptr, nullptr});
  EXPECT_EQ(pixel(target, 41, 41), kWhite);
}

// A layer part: its plug-in's picture with a host, else its fallback
// sprite's; with a host whose plug-in gives no picture, nothing at all (not
// even the state's own texture).
TEST(PartDrawing, LayerPartsDrawThePluginOrTheFallbackSprite) {
  struct Row {
    const char* what;
    // host says whether draw_part is given the host at all, blank whether the host's draw returns
    // null. The layer itself is created with a host in every row.
    bool host, blank;
    int32_t plugin_id;
    bool sprite;
    uint32_t want;
  };
  const Row rows[] = {
      {"plug-in picture", true, false, 0, true, kGreen},
      {"plug-in gives nothing", true, true, 0, true, kBack},
      {"no host: fallback sprite", false, false, 0, true, kBlue},
      {"negative id: fallback sprite", true, false, -1, true, kBlue},
      {"no host and no sprite", false, false, 0, false, kBack},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    StubHost host;
    host.blank = r.blank;
    ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
    PartState& s = e.find(1)->states[0];
    // The id is overwritten after creation, so the negative row has a valid layer content whose
    // plug-in id alone is bad. The host is still passed there, and the sprite is drawn all the
    // same.
    s.as<Layer3dContent>()->plugin_id = r.plugin_id;
    s.as<Layer3dContent>()->fallback_sprite = 7;
    // Red is a wanted colour in no row, so a path that fell back to the state's own texture would
    // be noticed.
    s.texture = gfx::texture::new_filled(20, 10, kRed);  // never drawn
    set_pos(e, 1, 10, 20);
    update_matrix(e);
    gfx::SpriteTable sprites;
    // The fallback number stays 7 even when the sprite is not created, so the last row tests a
    // number that leads to no sprite.
    if (r.sprite) gfx::scene::get_or_create_sprite(sprites, 7).texture = gfx::texture::new_filled(20, 10, kBlue);
    gfx::Texture target = target64();
    draw_part(1, e, target, {&sprites, r.host ? &host : nullptr, nullptr});
    // Without a viewport origin the layer covers x from 10 to 30 and y from 20 to 30. So (12, 23)
    // is inside it and (9, 19) is just past its top left corner.
    EXPECT_EQ(pixel(target, 12, 23), r.want) << r.what;
    EXPECT_EQ(pixel(target, 9, 19), kBack) << r.what;
  }
}

// A cached image is drawn instead of the state's texture, placed by its own
// position, offset and size (the deform is not applied), whole; a target
// without alpha is opaque again afterwards, one with rgb_storage is left so.
TEST(PartDrawing, CachedImageIsDrawnInPlaceOfTheTexture) {
  for (int deform : {0, 1}) {
    for (bool rgb : {false, true}) {
      PartsEngineState e = engine();
      show_cg(e, 10, 1, 8, 8);
      update_matrix(e);
      Part& p = *e.find(10);
      p.deform = deform;
      CachedImage c;
      c.texture = gfx::texture::new_filled(4, 4, 0x80FF0000u);  // half-transparent blue
      c.texture.has_alpha = true;
      // The picture is 4 x 4 but the size asked for is 8 x 4, so it is stretched to twice its
      // width. A draw that took the texture's own size would leave (37, 24) as background.
      c.x = 20, c.y = 10, c.offset_x = 2, c.offset_y = 3, c.width = 8, c.height = 4;
      p.states[0].cached_image = std::move(c);
      // The target starts with alpha 0x40 in every pixel, so it can be seen afterwards whether the
      // alpha bytes were raised to 255 or left as they were.
      gfx::Texture target = gfx::texture::new_filled(64, 64, 0x40202020u);
      target.has_alpha = false;
      target.rgb_storage = rgb;
      draw_part(10, e, target, {});
      // Composed (8, 8) + (20, 10) + offset (2, 3): 8 x 4 pixels from (30, 21).
      const uint32_t inside = pixel(target, 30, 21);
      EXPECT_EQ(inside & 0xFFFFFFu, 0x901010u) << deform << rgb;  // div255(255 x 128 + 32 x 127) = 144
      // The far corner, 7 right and 3 down from the first pixel, must have the same colour. The
      // two checks after it take the first pixel past the right edge and past the bottom edge.
      EXPECT_EQ(pixel(target, 37, 24), pixel(target, 30, 21)) << deform << rgb;
      EXPECT_EQ(pixel(target, 38, 21) & 0xFFFFFFu, 0x202020u) << deform << rgb;
      EXPECT_EQ(pixel(target, 30, 25) & 0xFFFFFFu, 0x202020u) << deform << rgb;
      EXPECT_EQ(pixel(target, 9, 9) & 0xFFFFFFu, 0x202020u) << "the texture is not drawn";
      EXPECT_EQ(inside >> 24, rgb ? 0x40u : 0xFFu) << deform << rgb;
      // The corner (0, 0) lies far from the cached image, so finding 255 there shows that the
      // whole target is made opaque and not just the rectangle drawn.
      EXPECT_EQ(pixel(target, 0, 0) >> 24, rgb ? 0x40u : 0xFFu) << deform << rgb;
    }
  }
}

// A movie's sprite picture is masked by the state's surface area, placed at
// the picture's own size.
TEST(PartDrawing, MovieSpriteIsMaskedByTheSurfaceArea) {
  PartsEngineState e = engine();
  gfx::SpriteTable sprites;
  ASSERT_TRUE(set_movie_state(e, 2, 4, 4, 255, 255, 255, 1, &sprites));
  set_pos(e, 2, 40, 40);
  update_matrix(e);
  gfx::Sprite& sprite = *gfx::scene::get_sprite(sprites, static_cast<uint32_t>(movie_sprite_number(e, 2, 1)));
  // The sprite's picture is 8 x 8 while the state was made as 4 x 4. The check at row 7 below
  // would find background if the picture were shrunk to the state's size.
  sprite.texture = gfx::texture::new_filled(8, 8, kBlue);
  PartState& s = e.find(2)->states[0];
  const int32_t ox = s.origin_x, oy = s.origin_y;
  // The area lets columns 2, 3 and 4 of the picture through, at full height. Columns 1 and 5 are
  // the nearest ones outside it and must stay background.
  s.surface_area = {2, 0, 3, 8};
  gfx::Texture target = target64();
  draw_part(2, e, target, {&sprites, nullptr, nullptr});
  EXPECT_EQ(pixel(target, 40 + ox + 1, 40 + oy + 1), kBack);
  EXPECT_EQ(pixel(target, 40 + ox + 2, 40 + oy + 7), kBlue);
  EXPECT_EQ(pixel(target, 40 + ox + 4, 40 + oy + 1), kBlue);
  EXPECT_EQ(pixel(target, 40 + ox + 5, 40 + oy + 1), kBack);
}

// The placement product written out in double precision.
namespace formula {
using M4 = std::array<double, 16>;
M4 mul(const M4& a, const M4& b) {
  // Both matrices are stored by columns, so element (row rr, column c) is at c * 4 + rr. The
  // result applies b to a point first and a after it, so factors written from left to right act
  // from right to left.
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      r[c * 4 + rr] = s;
    }
  return r;
}
M4 ident() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
M4 tr(double x, double y) {
  M4 m = ident();
  m[12] = x, m[13] = y;
  return m;
}
M4 sc(double x, double y) {
  M4 m = ident();
  m[0] = x, m[5] = y;
  return m;
}
M4 rx(double a) {
  M4 m = ident();
  // Angles are in radians here. The turn about x mixes y and z, so the z values it makes take part
  // in later factors, and the z row can be dropped from the finished product only.
  m[5] = std::cos(a), m[6] = std::sin(a), m[9] = -std::sin(a), m[10] = std::cos(a);
  return m;
}
M4 ry(double a) {
  M4 m = ident();
  m[0] = std::cos(a), m[2] = -std::sin(a), m[8] = std::sin(a), m[10] = std::cos(a);
  return m;
}
M4 rz(double a) {
  M4 m = ident();
  // A positive angle turns the x axis (1, 0) towards (0, 1), which points down on a target whose
  // rows are counted from the top.
  m[0] = std::cos(a), m[1] = std::sin(a), m[4] = -std::sin(a), m[5] = std::cos(a);
  return m;
}
}  // namespace formula

// T(x, y) Rx Ry Rz S(mag) T(offset) D, rotations of angle 0 left out, the z
// row cleared and the w row (0, 0, 0, 1), against random parameters.
TEST(PartTransform, IsTheProductOfItsFactorsInOrder) {
  // The fixed seed makes a given build draw the same parameters on each run, so a failing n can be
  // run again.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> ang(-170, 170), mag(0.2f, 3), off(-40, 40);
  for (int n = 0; n < 300; ++n) {
    Part p;
    PartState s;
    // The remainder is converted to a signed value before 50 is taken off, giving -50 to 149. In
    // unsigned arithmetic a small remainder would wrap to a huge number.
    p.composed.x = static_cast<int32_t>(rng() % 200) - 50;
    p.composed.y = static_cast<int32_t>(rng() % 200) - 50;
    p.composed.mag_x = mag(rng), p.composed.mag_y = mag(rng);
    // The differing periods mix turned and unturned axes: n = 0 has all three rotations, n = 1 has
    // none, and n = 2 turns about z alone.
    p.composed.rotate_x = n % 4 == 0 ? ang(rng) : 0;
    p.composed.rotate_y = n % 3 == 0 ? ang(rng) : 0;
    p.composed.rotate_z = n % 2 == 0 ? ang(rng) : 0;
    p.deform = n % 3;
    s.origin_x = static_cast<int32_t>(off(rng)), s.origin_y = static_cast<int32_t>(off(rng));
    // Sizes run from 1 to 60. Adding 1 keeps a content side from being 0, which would flatten the
    // placement and make the mirrored cases look like the plain one.
    s.content_width = 1 + static_cast<int32_t>(rng() % 60), s.content_height = 1 + static_cast<int32_t>(rng() % 60);
    using namespace formula;
    // Turns degrees into radians, since the factors above take radians and the part stores
    // degrees.
    const double k = 0.017453292;
    const double cw = s.content_width, ch = s.content_height;
    M4 m = tr(p.composed.x, p.composed.y);
    if (p.composed.rotate_x != 0) m = mul(m, rx(p.composed.rotate_x * k));
    if (p.composed.rotate_y != 0) m = mul(m, ry(p.composed.rotate_y * k));
    if (p.composed.rotate_z != 0) m = mul(m, rz(p.composed.rotate_z * k));
    m = mul(m, sc(p.composed.mag_x, p.composed.mag_y));
    m = mul(m, tr(s.origin_x, s.origin_y));
    if (p.deform == 1)
      m = mul(m, mul(tr(cw, 0), sc(-cw, ch)));
    else if (p.deform == 2)
      m = mul(m, mul(tr(0, ch), sc(cw, -ch)));
    else
      m = mul(m, sc(cw, ch));
    const gfx::Mat4 got = part_transform(p, s);
    for (int i = 0; i < 16; ++i) {
      // These are elements 2, 6, 10 and 14. The product m can hold depth there after a turn about
      // x or y, so they are compared with the required 0 and not with m.
      if (i % 4 == 2) {
        EXPECT_EQ(got[i], 0.0f) << n << " z row " << i;
        continue;
      }
      if (i % 4 == 3) {
        EXPECT_EQ(got[i], i == 15 ? 1.0f : 0.0f) << n << " w row " << i;
        continue;
      }
      // The tolerance grows with the element: near 0 it is about 0.001, and for a value of 100
      // about 0.1. The tested matrix is held in floats while the reference uses doubles.
      EXPECT_NEAR(got[i], m[i], 1e-3 * (1 + std::fabs(m[i]))) << n << " element " << i;
    }
  }
}

// Clip areas: truncated toward zero, intersected up the parents, at most 64
// parent steps.
TEST(PartDrawing, ClipRectangles) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    std::optional<gfx::quad::PixelRect> want;
  };
  // Writes the composed values directly, so these rows need neither content nor update_matrix, and
  // a row's numbers are exactly what the clip computation reads.
  const auto clip = [](Part& p, int32_t x, int32_t y, float mx, float my, Rect a) {
    p.composed.x = x, p.composed.y = y, p.composed.mag_x = mx, p.composed.mag_y = my;
    p.clip_enabled = 1;
    p.clip_area = a;
  };
  const Row rows[] = {
      {"none", [](PartsEngineState&) {}, std::nullopt},
      {"truncates toward zero",
       [&](PartsEngineState& e) {
         // The left edge -7.5 becomes -7, where rounding down would give -8. The size is truncated
         // on its own and then added, so the right edge is -7 + 7 = 0.
         clip(*e.find(1), -3, 2, 1.5f, 0.5f, {-3, 5, 5, 7});
       },
       // x0 = trunc(-3 + -4.5) = -7, y0 = trunc(2 + 2.5) = 4, x1 = -7 + trunc(7.5), y1 = 4 + trunc(3.5)
       gfx::quad::PixelRect{-7, 4, 0, 7}},
      {"parent intersected",
       [&](PartsEngineState& e) {
         // The part's area covers 2 to 22 on both axes, the parent's 5 to 35 across and 0 to 10
         // down. The larger starts and the smaller ends give 5, 2, 22, 10.
         clip(*e.find(1), 0, 0, 1, 1, {2, 2, 20, 20});
         clip(get_or_create_part(e, 2), 0, 0, 1, 1, {5, 0, 30, 10});
         e.find(1)->parent = 2;
       },
       gfx::quad::PixelRect{5, 2, 22, 10}},
      {"disjoint gives empty",
       [&](PartsEngineState& e) {
         // The intersection takes the larger start and the smaller end without tidying up: 10 and
         // 4. An empty clip is thus a rectangle whose end is not past its start, and not a missing
         // value, which would mean unclipped.
         clip(*e.find(1), 0, 0, 1, 1, {0, 0, 4, 4});
         clip(get_or_create_part(e, 2), 0, 0, 1, 1, {10, 10, 4, 4});
         e.find(1)->parent = 2;
       },
       gfx::quad::PixelRect{10, 10, 4, 4}},
      {"only an ancestor",
       [&](PartsEngineState& e) {
         // Part 2 has no clip of its own, and the walk must go on past it to part 3. There the
         // area starts at 7 + 2 x 1 = 9 and 8 + 2 x 1 = 10 and is 3 x 2 = 6 wide and high.
         get_or_create_part(e, 2).parent = 3;
         e.find(1)->parent = 2;
         clip(get_or_create_part(e, 3), 7, 8, 2, 2, {1, 1, 3, 3});
       },
       gfx::quad::PixelRect{9, 10, 15, 16}},
      {"missing parent ends the walk",
       [&](PartsEngineState& e) {
         e.find(1)->parent = 40;
         // Part 41 has a clip but is on no one's parent chain. It would show up in the result if a
         // missing parent led to a neighbouring part.
         clip(get_or_create_part(e, 41), 0, 0, 1, 1, {1, 1, 3, 3});
       },
       std::nullopt},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    get_or_create_part(e, 1);
    r.setup(e);
    EXPECT_EQ(effective_clip_rect(*e.find(1), e), r.want) << r.what;
  }
  // 64 parent steps reach the 65th part of a chain; the 66th is not read.
  for (int depth : {64, 65}) {
    PartsEngineState e = engine();
    // Parts 1 to 70 each name the next one as parent, and the last ends the chain with -1. The
    // chain is longer than the limit, so it is the step count that stops the walk.
    for (int i = 1; i <= 70; ++i) get_or_create_part(e, i).parent = i < 70 ? i + 1 : -1;
    Part& far = *e.find(1 + depth);
    far.clip_enabled = 1;
    far.clip_area = {0, 0, 5, 5};
    // No update_matrix runs here, so the magnification that scales the clip area is set by hand.
    far.composed.mag_x = far.composed.mag_y = 1;
    EXPECT_EQ(effective_clip_rect(*e.find(1), e).has_value(), depth == 64) << depth;
  }
}

// The check-box walk reads the part and 255 ancestors.
TEST(PartDrawing, CheckBoxWalkReadsTwoHundredFiftySixParts) {
  for (int depth : {255, 256}) {
    PartsEngineState e = engine();
    // The chain of 300 goes well past the limit. With depth 255 the link sits on part 256, the
    // last one read, and with 256 on part 257, so its unchecked box goes unnoticed.
    for (int i = 1; i <= 300; ++i) get_or_create_part(e, i).parent = i < 300 ? i + 1 : -1;
    get_or_create_part(e, 1000).widget = make_widget(GuiWidgetKind::CheckBox);
    e.find(1 + depth)->checkbox_show_link = 1000;
    EXPECT_EQ(hidden_by_check_box_link(*e.find(1), e), depth == 255) << depth;
  }
}

TEST(PartDrawing, AlphaClipperRecords) {
  std::vector<uint8_t> px(8 * 6 * 4, 255);
  cg::CgImage image;
  image.width = 8, image.height = 6, image.has_alpha = true, image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  const auto make = [&] {
    PartsEngineState e = engine();
    e.cg_image_table[1] = std::make_shared<const cg::CgImage>(image);
    // EXPECT and not ASSERT, because this lambda returns an engine and ASSERT can be used only
    // where the function returns void.
    EXPECT_TRUE(set_cg_by_number(e, 5, 1, 0, 1, nullptr));
    set_pos(e, 5, 10, 12);
    update_matrix(e);
    return e;
  };
  {
    PartsEngineState e = make();
    // No part, a negative number and a number with no part behind it all give no clipper, so the
    // part being drawn is left unclipped.
    EXPECT_FALSE(alpha_clipper_of(0, e));
    EXPECT_FALSE(alpha_clipper_of(-5, e));
    EXPECT_FALSE(alpha_clipper_of(6, e));
    const auto c = alpha_clipper_of(5, e);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, gfx::quad::ClipperKind::Offset);
    const PartState& s = e.find(5)->states[0];
    EXPECT_EQ(c->offset_x, 10 + s.origin_x);
    EXPECT_EQ(c->offset_y, 12 + s.origin_y);
    // The record points at the texture inside the part's state and holds no copy, so it must not
    // be used after that texture is replaced or its engine is gone.
    EXPECT_EQ(c->texture, &s.texture);
  }
  {
    // The x and y rotations and the deform are not used; z always is.
    PartsEngineState e = make();
    Part& q = *e.find(5);
    // The angles go straight into the composed values after update_matrix has run. Another
    // update_matrix here could overwrite them.
    q.composed.rotate_x = 40, q.composed.rotate_y = 50;
    q.deform = 1;
    const auto c = alpha_clipper_of(5, e);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, gfx::quad::ClipperKind::Offset);
    // The plain content size, 8 x 6. Had the turn of 40 degrees about x counted, element 5 would
    // be about 4.6, and the mirroring would have made element 0 negative.
    EXPECT_FLOAT_EQ(c->matrix[0], 8);
    EXPECT_FLOAT_EQ(c->matrix[5], 6);
    q.composed.rotate_z = 90;
    const auto t = alpha_clipper_of(5, e);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, gfx::quad::ClipperKind::Transformed);
    // After a quarter turn the 8-pixel width runs along y, so it is found in element 1. The kind
    // changes as well, because a shift alone no longer describes the placement.
    EXPECT_NEAR(t->matrix[1], 8, 1e-4);
    // inverse maps the clipper's placement back to the unit square
    const float px2 = t->matrix[12] + t->matrix[0] * 0.5f + t->matrix[4] * 0.5f;
    const float py2 = t->matrix[13] + t->matrix[1] * 0.5f + t->matrix[5] * 0.5f;
    const auto& iv = t->inverse;
    EXPECT_NEAR(iv[0] * px2 + iv[4] * py2 + iv[12], 0.5f, 1e-4);
    EXPECT_NEAR(iv[1] * px2 + iv[5] * py2 + iv[13], 0.5f, 1e-4);
  }
  {
    PartsEngineState e = make();
    // A magnification of 0 or a width of 0 has no inverse, so no clipper is given. The
    // magnification is restored to 1 before the width is set to 0, so each cause is tested alone.
    e.find(5)->composed.mag_y = 0;
    EXPECT_FALSE(alpha_clipper_of(5, e));
    e.find(5)->composed.mag_y = 1;
    e.find(5)->states[0].content_width = 0;
    EXPECT_FALSE(alpha_clipper_of(5, e));
  }
}

// Replaces CG 2, shows it on part 1 and composes again, because the rows call this after the first
// update_matrix.
void use_cg(PartsEngineState& e, std::shared_ptr<const cg::CgImage> im) {
  e.cg_image_table[2] = std::move(im);
  ASSERT_TRUE(set_cg_by_number(e, 1, 2, 0, 1, nullptr));
  update_matrix(e);
}

// The rectangle and the whole-screen cover tests side by side.
TEST(PartCovers, RectangleAndScreenConditions) {
  struct Row {
    const char* what;
    std::function<void(PartsEngineState&)> setup;
    // The two answers can differ, and both directions occur: rect is true with screen false for
    // opaque pixels under a has_alpha flag, and false with screen true for a link to a checked
    // box.
    bool rect, screen;
  };
  const Row rows[] = {
      {"plain", [](PartsEngineState&) {}, true, true},
      {"has_alpha but opaque bytes", [](PartsEngineState& e) { use_cg(e, solid(64, 64, kWhite, true)); }, true, false},
      {"alpha 254 somewhere",
       [](PartsEngineState& e) {
         // The pixels are copied before one alpha byte is lowered, at (20, 20). A single such
         // pixel is enough for the rectangle test to refuse, so it has to look at the bytes
         // themselves.
         auto px = std::make_shared<std::vector<uint8_t>>(*e.cg_image_table[1]->pixels);
         (*px)[(20 * 64 + 20) * 4 + 3] = 254;
         cg::CgImage im = *e.cg_image_table[1];
         im.pixels = px;
         im.has_alpha = true;
         use_cg(e, std::make_shared<const cg::CgImage>(im));
       },
       false, false},
      {"composed alpha 254",
       [](PartsEngineState& e) {
         set_alpha(e, 1, 254);
         update_matrix(e);
       },
       false, false},
      {"draw filter", [](PartsEngineState& e) { e.find(1)->draw_filter = 1; }, false, false},
      {"hidden",
       [](PartsEngineState& e) {
         set_show(e, 1, false);
         update_matrix(e);
       },
       false, false},
      {"message-window link with window hidden",
       [](PartsEngineState& e) {
         e.find(1)->message_window_show_link = 1;
         e.message_window_shown = false;
       },
       false, false},
      {"message-window link with window shown", [](PartsEngineState& e) { e.find(1)->message_window_show_link = 1; },
       true, true},
      {"on-cursor link", [](PartsEngineState& e) { e.find(1)->on_cursor_show_link = 3; }, false, false},
      {"own check-box link to a checked box",
       [](PartsEngineState& e) {
         // The rectangle test is given the part and the window's state but no engine, so it cannot
         // look up the box and refuses a part with such a link. The whole-screen test has the
         // engine and finds the box checked.
         GuiWidget box = make_widget(GuiWidgetKind::CheckBox);
         box.check_box()->checked = true;
         get_or_create_part(e, 9).widget = box;
         e.find(1)->checkbox_show_link = 9;
       },
       false, true},
      {"own check-box link to an unchecked box",
       [](PartsEngineState& e) {
         get_or_create_part(e, 9).widget = make_widget(GuiWidgetKind::CheckBox);
         e.find(1)->checkbox_show_link = 9;
       },
       false, false},
      {"alpha clipper", [](PartsEngineState& e) { e.find(1)->composed.alpha_clipper = 4; }, false, false},
      {"magnified", [](PartsEngineState& e) { e.find(1)->composed.mag_x = 1.01f; }, false, false},
      {"deform 1", [](PartsEngineState& e) { e.find(1)->deform = 1; }, false, false},
      {"clip enabled",
       [](PartsEngineState& e) {
         // The clip is as large as the rectangle asked about, and the rectangle test accepts it.
         // The whole-screen test refuses a part with its clip enabled.
         e.find(1)->clip_enabled = 1;
         e.find(1)->clip_area = {0, 0, 64, 64};
       },
       true, false},
      {"surface area smaller",
       [](PartsEngineState& e) {
         // The area starts at column 1, so column 0 of the screen would show what lies behind.
         e.find(1)->states[0].surface_area = {1, 0, 63, 64};
       },
       false, false},
      {"surface area larger than the texture",
       [](PartsEngineState& e) {
         // An area that reaches past the texture on all sides masks nothing, so it must not be
         // mistaken for a picture of that size or for a restriction.
         e.find(1)->states[0].surface_area = {-5, -5, 100, 100};
       },
       true, true},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    e.cg_image_table[1] = solid(64, 64, kWhite);
    ASSERT_TRUE(set_cg_by_number(e, 1, 1, 0, 1, nullptr));
    update_matrix(e);
    // The setup runs after the scene is composed, so values a row writes into composed stay as
    // written. Rows that go through a setter call update_matrix themselves.
    r.setup(e);
    const Part& p = *e.find(1);
    EXPECT_EQ(covers_rect_opaquely(p, e.message_window_shown, {0, 0, 64, 64}), r.rect) << r.what;
    EXPECT_EQ(covers_screen_opaquely(p, e, 64, 64), r.screen) << r.what;
  }
  // The rectangle test: exactly the bounds and one pixel beyond.
  PartsEngineState e = engine();
  e.cg_image_table[1] = solid(20, 10, kWhite);
  ASSERT_TRUE(set_cg_by_number(e, 1, 1, 0, 1, nullptr));
  set_pos(e, 1, 5, 7);
  update_matrix(e);
  const Part& p = *e.find(1);
  const int32_t ox = p.states[0].origin_x, oy = p.states[0].origin_y;
  // A 20 x 10 picture at (5, 7) ends at (25, 17). Asking for one more column on the left or one
  // more row at the bottom must fail.
  EXPECT_TRUE(covers_rect_opaquely(p, true, {5 + ox, 7 + oy, 25 + ox, 17 + oy}));
  EXPECT_FALSE(covers_rect_opaquely(p, true, {4 + ox, 7 + oy, 25 + ox, 17 + oy}));
  EXPECT_FALSE(covers_rect_opaquely(p, true, {5 + ox, 7 + oy, 25 + ox, 18 + oy}));
  EXPECT_FALSE(covers_screen_opaquely(p, e, 64, 64));
}

// A part's quad: add colour = colour offset / 255, multiply colour / 255,
// blend rate = alpha / 255, the part's draw filter, the state's surface area.
TEST(PartDrawing, QuadParametersComeFromTheComposedPart) {
  struct Row {
    std::array<int16_t, 3> offset;
    std::array<uint8_t, 3> mul;
    uint8_t alpha;
    int32_t filter;
    Rect area;
    float rz, mag;
  };
  // The rows include offsets below 0 and above 255, which must reach the quad unclamped: 300 gives
  // 1.18. An area of {} stands for the whole texture.
  const Row rows[] = {
      {{0, 0, 0}, {255, 255, 255}, 255, 0, {}, 0, 1},
      {{-40, 20, 300}, {255, 128, 10}, 200, 0, {}, 0, 1},
      {{10, 0, -255}, {200, 255, 255}, 128, 3, {2, 1, 5, 4}, 0, 1},
      {{0, 0, 0}, {255, 255, 255}, 90, 1, {}, 25, 1.5f},
      {{5, 5, 5}, {100, 100, 100}, 255, 2, {0, 0, 3, 0}, -10, 0.7f},
      {{0, 0, 0}, {255, 255, 255}, 255, 4, {}, 0, 1},
  };
  std::vector<uint8_t> px(12 * 9 * 4);
  std::mt19937 rng(1);
  // Random bytes fill the alpha channel too, so a wrong blend, colour or source rectangle is
  // unlikely to give the same picture by chance.
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  cg::CgImage image;
  image.width = 12, image.height = 9, image.has_alpha = true, image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  int n = 0;
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    e.cg_image_table[1] = std::make_shared<const cg::CgImage>(image);
    ASSERT_TRUE(set_cg_by_number(e, 3, 1, 0, 1, nullptr));
    set_pos(e, 3, 20, 17);
    update_matrix(e);
    Part& p = *e.find(3);
    // The composed values are written after update_matrix and drawn as they stand, so each row's
    // numbers reach the quad unchanged. Only the x magnification is altered; y keeps its composed
    // value.
    p.composed.color_offset = r.offset;
    p.composed.multiply_color.r = r.mul[0], p.composed.multiply_color.g = r.mul[1],
    p.composed.multiply_color.b = r.mul[2];
    p.composed.alpha = r.alpha;
    p.composed.rotate_z = r.rz;
    p.composed.mag_x = r.mag;
    p.draw_filter = r.filter;
    p.states[0].surface_area = r.area;
    gfx::Texture target = gfx::texture::new_filled(64, 64, 0x80406080u);
    // The copy is taken before the draw, so both pictures start from the same translucent
    // background and differ by the quad alone.
    gfx::Texture want = gfx::texture::clone(target);
    draw_part(3, e, target, {});
    gfx::quad::Quad q;
    const PartState& s = p.states[0];
    q.matrix = part_transform(p, s);
    // One side other than 0 is enough for the area to count as set. The row with {0, 0, 3, 0} is
    // therefore drawn with a source of height 0 and not with the whole texture.
    q.source_rect = (r.area.width != 0 || r.area.height != 0)
                        ? std::array<int32_t, 4>{r.area.x, r.area.y, r.area.width, r.area.height}
                        : std::array<int32_t, 4>{0, 0, s.texture.width, s.texture.height};
    q.add = {r.offset[0] / 255.0f, r.offset[1] / 255.0f, r.offset[2] / 255.0f};
    q.multiply = {r.mul[0] / 255.0f, r.mul[1] / 255.0f, r.mul[2] / 255.0f};
    q.blend_rate = r.alpha / 255.0f;
    q.blend = gfx::quad::QuadBlend::filter(static_cast<uint32_t>(r.filter));
    gfx::quad::draw_quad_gl(want, s.texture, q, nullptr, std::nullopt, nullptr);
    // The comparison is done first and only its result is given to the macro, so a failure does
    // not print two vectors of 16384 bytes. The row number names the case instead.
    EXPECT_EQ(target.pixels == want.pixels, true) << "row " << n;
    ++n;
  }
}

// A part taller than any picture's old side limit and than the largest GL
// texture (the bottom of a staff roll) shows. With a GL back end that part
// draws on the CPU while the parts under and over it draw with GL, and the
// frame is the CPU's.
TEST(PartDrawing, APartTallerThanTheLargestGlTextureShowsAndMatchesTheCpu) {
  VEXLON_GL_CONTEXT_OR_SKIP(context);
  auto backend = gfx::gl_backend::create(context);
  ASSERT_TRUE(backend) << backend.error().message();
  backend->software_rasteriser = false;  // the GL way, also on llvmpipe
  // At least 20000 rows, and one more than the context's largest texture side where that is
  // bigger, so the picture cannot fit in a GL texture on whatever machine runs this.
  const int32_t tall = std::max(20000, context->max_texture_size() + 1);
  // Built twice, so that the CPU run and the GL run each have their own parts and textures and
  // neither sees what the other left behind.
  const auto screen = [&] {
    PartsEngineState e = new_engine(64, 64);
    e.cg_image_table[1] = quadrants(8, tall, {kRed, kGreen, kBlue, kWhite}, false);
    e.cg_image_table[2] = solid(64, 64, 0xFF404000u);
    e.cg_image_table[3] = solid(16, 16, 0x80FF00FFu, true);
    show_cg(e, 2, 2);
    // The top lies far above the screen and the bottom edge at y = 40. What shows comes from the
    // lower half of the picture, so blue on the left and white on the right.
    show_cg(e, 1, 1, 20, 40 - tall);  // its last 40 rows at the top of the screen
    show_cg(e, 3, 3, 16, 24);
    // Part 2 is the background at z 0, the tall part lies over it at 1 and the half-transparent
    // one on top at 2, so the CPU-drawn part sits between two GL-drawn ones. There is no
    // update_matrix here, since this test goes through draw and not draw_part.
    for (int32_t n : {2, 1, 3}) set_z(e, n, n == 2 ? 0 : n == 1 ? 1 : 2);
    return e;
  };
  PartsEngineState cpu = screen(), gpu = screen();
  gfx::Texture on_cpu = target64(), on_gpu = target64();
  draw(cpu, on_cpu, {});
  DrawServices services;
  services.gl = &*backend;
  draw(gpu, on_gpu, services);
  // The roll's bottom left and right, then the screen below it and the
  // half-transparent part over its last rows.
  EXPECT_EQ(pixel(on_cpu, 20, 10), kBlue);
  EXPECT_EQ(pixel(on_cpu, 27, 10), kWhite);
  EXPECT_EQ(pixel(on_cpu, 20, 45), 0xFF404000u);
  EXPECT_NE(pixel(on_cpu, 20, 30), kBlue);
  // The GL result lives in the target's GPU copy. It has to be read back before the pixels are
  // compared, or the comparison would see old bytes.
  gfx::texture::sync_from_gpu(on_gpu);
  const auto d = testing_support::compare_pictures(
      on_cpu.pixels, on_gpu.pixels, 64, 64, [](int32_t, int32_t) { return 0; }, 3);
  EXPECT_GE(d.psnr, 35.0) << d.describe();
  EXPECT_EQ(pixel(on_gpu, 20, 10), kBlue);
  // Single points where the two pictures must agree exactly: both halves of the roll, the
  // background below and beside it, and the half-transparent part over the roll.
  for (auto [x, y] : {std::pair{20, 10}, {27, 10}, {20, 45}, {20, 30}, {1, 1}, {60, 60}})
    EXPECT_EQ(pixel(on_gpu, x, y), pixel(on_cpu, x, y)) << x << "," << y;
  // The tall texture has no GPU copy after the frame, which shows that its part was not drawn by
  // uploading it.
  EXPECT_FALSE(gpu.find(1)->states[0].texture.gpu);
  // The target's GPU copy is let go while the back end and its context still exist.
  on_gpu.gpu.reset();
}

// A cached image drawn with GL onto a target without alpha leaves every
// alpha byte of the target at 255, as the CPU does: the fix-up goes where the
// quad went, the target's GPU copy, so the read-back keeps it, and a part
// blended over the target afterwards finds it so. The frame is the CPU's.
TEST(PartDrawing, ACachedImageDrawnWithGlOntoATargetWithoutAlphaMatchesTheCpu) {
  VEXLON_GL_CONTEXT_OR_SKIP(context);
  auto backend = gfx::gl_backend::create(context);
  ASSERT_TRUE(backend) << backend.error().message();
  backend->software_rasteriser = false;  // the GL way, also on llvmpipe
  const auto scene = [] {
    PartsEngineState e = engine();
    e.cg_image_table[3] = solid(16, 16, 0x80FF00FFu, true);  // half-transparent magenta
    show_cg(e, 10, 1, 8, 8);
    show_cg(e, 11, 3, 24, 16);
    update_matrix(e);
    CachedImage c;
    c.texture = gfx::texture::new_filled(4, 4, 0x80FF0000u);  // half-transparent blue
    c.x = 20, c.y = 10, c.offset_x = 2, c.offset_y = 3, c.width = 8, c.height = 4;
    // The cached image is put in after update_matrix and replaces CG 1 as what part 10 draws.
    e.find(10)->states[0].cached_image = std::move(c);
    return e;
  };
  const auto target = [] {
    gfx::Texture t = gfx::texture::new_filled(64, 64, 0x40202020u);
    t.has_alpha = false;
    return t;
  };
  PartsEngineState cpu = scene(), gpu = scene();
  gfx::Texture on_cpu = target(), on_gpu = target();
  DrawServices services;
  services.gl = &*backend;
  // Part 10 comes first, so part 11 blends over a target whose alpha has already been set to 255.
  // In the other order the effect of the fix-up on a later blend would go untested.
  for (int32_t n : {10, 11}) {
    draw_part(n, cpu, on_cpu, {});
    draw_part(n, gpu, on_gpu, services);
  }
  EXPECT_TRUE(on_gpu.gpu_dirty) << "the frame stays in the GPU copy until it is read";
  gfx::texture::sync_from_gpu(on_gpu);
  // The cached image covers 8 x 4 pixels from (30, 21), part 11 16 x 16 from (24, 16).
  const auto region = [](int32_t x, int32_t y) {
    // Bit 0 marks the cached image and bit 1 marks part 11. A pixel in both, such as (32, 22),
    // gives 3, and one in neither gives 0. The shift binds tighter than the or, so it moves the
    // second term alone.
    return int64_t{x >= 30 && x < 38 && y >= 21 && y < 25} | int64_t{x >= 24 && x < 40 && y >= 16 && y < 32} << 1;
  };
  const auto d = testing_support::compare_pictures(on_cpu.pixels, on_gpu.pixels, 64, 64, region, 4);
  EXPECT_LE(d.max_interior, 2) << d.describe();
  EXPECT_GE(d.psnr, 40.0) << d.describe();
  // Outside part 11, which writes its own alpha as it blends, the target is opaque.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // The cached image lies wholly inside part 11, so the pixels left to check were touched by
      // no quad. Their alpha can have gone from 0x40 to 255 only by a fix-up over the whole
      // target.
      if (region(x, y) & 2) continue;
      ASSERT_EQ(pixel(on_cpu, x, y) >> 24, 0xFFu) << x << "," << y;
      ASSERT_EQ(pixel(on_gpu, x, y) >> 24, 0xFFu) << x << "," << y;
    }
  on_gpu.gpu.reset();
}

}  // namespace

}  // namespace draw_test
