// Widget state images: the drawn looks of every kind from their formulas,
// CGs by state name, scrollbar pieces, the size cap, and a saved screen whose
// widgets come back with their pixels.
#include <gtest/gtest.h>

#include <map>

#include "gfx/texture.h"
#include "parts/engine.h"
#include "parts/save_image.h"
#include "parts/widget.h"
#include "parts/widget_images.h"
#include "parts/widget_names.h"

namespace widget_images_test {

namespace {

using namespace parts;
using core::TextEncoding;
using core::VexlonString;

// Each pixel is four bytes, so x is scaled by 4 within its row. Nothing here checks the range: x
// and y must lie inside the texture, which is why the tests settle the size or pick points well
// within it.
std::array<uint8_t, 4> px(const gfx::Texture& t, int32_t x, int32_t y) {
  const uint8_t* p = t.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// CGs by name from a small table of solid images.
struct CgTable {
  // The key is the raw bytes of the name, not its text. A CG is found only if it was added under
  // the same code page that the widget code uses to build the name.
  std::map<std::vector<uint8_t>, std::shared_ptr<const cg::CgImage>> images;
  // Adding a name a second time replaces its image. The pixel buffer gets w * h copies of the
  // four-byte colour, matching the width, height and alpha flag in the metrics.
  void add(const VexlonString& name, int32_t w, int32_t h, std::array<uint8_t, 4> colour) {
    cg::CgMetrics m;
    m.width = w;
    m.height = h;
    m.has_pixel = m.has_alpha = true;
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    images[{name.bytes().begin(), name.bytes().end()}] =
        std::make_shared<const cg::CgImage>(cg::CgImage::from(m, std::move(pixels), cg::CgType::Unknown));
  }
  // The returned function holds a pointer to this table, so the table must outlive it. An unknown
  // name gives a null image, which is how a test makes one look fall back to the drawn one.
  activity::CgByName lookup() const {
    return [this](const VexlonString& n) -> std::shared_ptr<const cg::CgImage> {
      auto it = images.find({n.bytes().begin(), n.bytes().end()});
      return it == images.end() ? nullptr : it->second;
    };
  }
};

VexlonString sj(std::string_view utf8) { return VexlonString::from_str_in(utf8, TextEncoding::ShiftJis); }

TEST(WidgetImages, DrawnButton) {
  gfx::font::FontManager fonts;
  CgTable cgs;
  ButtonWidget b = gui_api::new_button_widget();
  auto images = activity::build_widget_images(GuiWidget{b}, cgs.lookup(), fonts);
  ASSERT_TRUE(images && images->size() == 3);
  // The normal body is the button's default colour. On-cursor adds 24 to each colour channel (64
  // to 88) and key-down takes away 18 (64 to 46); alpha stays at 255.
  const std::array<uint8_t, 4> body[3] = {{64, 68, 82, 255}, {88, 92, 106, 255}, {46, 50, 64, 255}};
  for (int k = 0; k < 3; ++k) {
    const gfx::Texture& t = (*images)[static_cast<std::size_t>(k)];
    ASSERT_EQ(t.width, 100);
    ASSERT_EQ(t.height, 28);
    EXPECT_EQ(px(t, 50, 14), body[k]);
    // The first and the last pixel of the 100 x 28 image both carry the outline colour, so the
    // outline has to reach the outermost row and column on every side.
    EXPECT_EQ(px(t, 0, 0), (std::array<uint8_t, 4>{160, 170, 190, 255}));
    EXPECT_EQ(px(t, 99, 27), (std::array<uint8_t, 4>{160, 170, 190, 255}));
  }
  struct Row {
    bool enable;
    int32_t alpha;
    uint8_t want;
  };
  // A disabled button halves its alpha and the clamp to 0..255 comes afterwards: 255 gives 127,
  // but 600 gives 300 and then 255. Clamping first would turn 600 into 127.
  for (const Row r : {Row{false, 255, 127}, Row{false, -5, 0}, Row{false, 600, 255}, Row{true, 600, 255}}) {
    b.enable = r.enable;
    b.alpha = r.alpha;
    images = activity::build_widget_images(GuiWidget{b}, cgs.lookup(), fonts);
    EXPECT_EQ(px((*images)[2], 50, 14)[3], r.want);
    EXPECT_EQ(px((*images)[2], 0, 14)[3], r.want) << "the outline takes the body alpha";
  }
  // A CG for the on-cursor look only, at its own size.
  b = gui_api::new_button_widget();
  // All three names are set but only the on-cursor CG is added. The other two lookups give null,
  // so those looks are drawn at the widget's 100 pixels while the middle one takes the CG's 7.
  b.cg_names = pactex::button_state_names(VexlonString::from_raw("btn"), TextEncoding::ShiftJis, 0);
  cgs.add(b.cg_names[1], 7, 5, {1, 2, 3, 4});
  images = activity::build_widget_images(GuiWidget{b}, cgs.lookup(), fonts);
  EXPECT_EQ((*images)[0].width, 100);
  EXPECT_EQ((*images)[1].width, 7);
  // The alpha of 4 arrives unchanged together with the colour bytes, so the CG's pixels are taken
  // as they are and not blended over a drawn body.
  EXPECT_EQ(px((*images)[1], 3, 3), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ((*images)[2].width, 100);
}

TEST(WidgetImages, DrawnCheckBox) {
  gfx::font::FontManager fonts;
  CgTable cgs;
  CheckBoxWidget c = gui_api::new_check_box_widget();
  auto images =
      activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<2>, c)}, cgs.lookup(), fonts);
  ASSERT_TRUE(images);
  EXPECT_EQ(px((*images)[0], 10, 10), (std::array<uint8_t, 4>{64, 68, 82, 255}));
  // The on-cursor look of a check box uses its own steps of 16, 18 and 22 per channel, not the
  // even 24 of the button.
  EXPECT_EQ(px((*images)[1], 10, 10), (std::array<uint8_t, 4>{80, 86, 104, 255}));
  EXPECT_EQ(px((*images)[0], 0, 10), (std::array<uint8_t, 4>{180, 190, 210, 255}));
  c.checked = true;
  images = activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<2>, c)}, cgs.lookup(), fonts);
  // The mark keeps 3 pixels clear on each side of the 24 x 24 box, so it covers 3 to 20 in both
  // directions and pixel 21 is body colour again.
  EXPECT_EQ(px((*images)[0], 3, 3), (std::array<uint8_t, 4>{90, 210, 130, 255}));
  EXPECT_EQ(px((*images)[0], 20, 20), (std::array<uint8_t, 4>{90, 210, 130, 255}));
  EXPECT_EQ(px((*images)[0], 21, 21), (std::array<uint8_t, 4>{64, 68, 82, 255}));
  // With a side of 6, the two margins of 3 use up the whole box and no mark is left, although the
  // box is still checked.
  c.width = c.height = 6;
  images = activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<2>, c)}, cgs.lookup(), fonts);
  EXPECT_EQ(px((*images)[0], 3, 3), (std::array<uint8_t, 4>{64, 68, 82, 255})) << "too small for a mark";
  // The checked look's CG in every state; the disabled look first when disabled.
  c = gui_api::new_check_box_widget();
  c.checked = true;
  const auto names = pactex::check_box_state_names(VexlonString::from_raw("cb"), TextEncoding::ShiftJis, 0);
  // Of the four names only the checked one is filled in; the rest stay empty. The CG seen in all
  // three images can therefore come from this one name alone.
  c.cg_names[1] = names[1];
  cgs.add(c.cg_names[1], 5, 5, {9, 9, 9, 255});
  images = activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<2>, c)}, cgs.lookup(), fonts);
  for (const auto& t : *images) EXPECT_EQ(px(t, 0, 0), (std::array<uint8_t, 4>{9, 9, 9, 255}));
  // The box stays checked and keeps its checked CG, so both CGs are now available. Seeing 7 rather
  // than 9 shows that the disabled look is chosen before the checked one.
  c.enable = false;
  c.cg_names[3] = names[3];
  cgs.add(c.cg_names[3], 5, 5, {7, 7, 7, 255});
  images = activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<2>, c)}, cgs.lookup(), fonts);
  for (const auto& t : *images) EXPECT_EQ(px(t, 0, 0), (std::array<uint8_t, 4>{7, 7, 7, 255}));
}

TEST(WidgetImages, PanelFades) {
  gfx::font::FontManager fonts;
  CgTable cgs;
  struct Row {
    std::array<int32_t, 2> size;
    // The third entry is the width of the fade at the left edge and the fourth that at the right
    // edge. The first two stay 0 in these rows.
    std::array<int32_t, 4> gradient;
    std::vector<uint8_t> alphas;  // of row 0, by column
  };
  // The two sides are not mirror images. A left fade of 2 starts at 0 and gives 0, 127, then 255.
  // A right fade of 2 only comes down to 128 in the last column, and a right fade of 1 changes
  // nothing.
  const Row rows[] = {
      {{4, 1}, {0, 0, 2, 0}, {0, 127, 255, 255}},
      {{4, 1}, {0, 0, 0, 2}, {255, 255, 255, 128}},
      {{4, 1}, {0, 0, 0, 1}, {255, 255, 255, 255}},
  };
  for (const Row& r : rows) {
    PanelWidget p;
    p.size = r.size;
    p.rgba = {10, 20, 30, 255};
    p.gradient = r.gradient;
    auto images = activity::build_widget_images(GuiWidget{p}, cgs.lookup(), fonts);
    ASSERT_TRUE(images);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(px((*images)[1], x, 0)[3], r.alphas[static_cast<std::size_t>(x)]) << x;
  }
  PanelWidget empty;
  // A panel with no area still returns a value, holding empty textures. That differs from
  // returning no value, so callers have to tell the two results apart.
  empty.size = {0, 10};
  auto images = activity::build_widget_images(GuiWidget{empty}, cgs.lookup(), fonts);
  ASSERT_TRUE(images);
  for (const auto& t : *images) EXPECT_TRUE(t.empty());
  // An area of 2^29 pixels or more gives three empty images; a smaller one no
  // image can have gets no images at all.
  PanelWidget huge;
  // 100000 x 100000 is 10^10 pixels, which also exceeds 32 bits, so the area has to be computed in
  // a wider type for this case to be recognised.
  huge.size = {100000, 100000};
  auto none_drawn = activity::build_widget_images(GuiWidget{huge}, cgs.lookup(), fonts);
  ASSERT_TRUE(none_drawn);
  ASSERT_EQ(none_drawn->size(), 3u);
  for (const auto& t : *none_drawn) EXPECT_TRUE(t.empty());
  PanelWidget large;
  // 70000 x 1000 is 70 million pixels, well under 2^29, so the rule for empty images does not
  // apply and the whole result is absent.
  large.size = {70000, 1000};
  EXPECT_FALSE(activity::build_widget_images(GuiWidget{large}, cgs.lookup(), fonts).has_value());
  // A side past 16384 is an image like another.
  PanelWidget tall;
  tall.size = {2, 20000};
  auto tall_images = activity::build_widget_images(GuiWidget{tall}, cgs.lookup(), fonts);
  ASSERT_TRUE(tall_images);
  EXPECT_EQ((*tall_images)[1].height, 20000);
  ButtonWidget wide = gui_api::new_button_widget();
  // The same 10^10 pixels that give a panel three empty images give a button no result at all: the
  // area rule belongs to the panel.
  wide.width = 100000;
  wide.height = 100000;
  EXPECT_FALSE(activity::build_widget_images(GuiWidget{wide}, cgs.lookup(), fonts).has_value());
}

TEST(WidgetImages, ListBoxHighlightIsCutToTheBox) {
  gfx::font::FontManager fonts;
  CgTable cgs;
  ListBoxWidget l = gui_api::new_list_box_widget();
  l.items = {VexlonString::from_raw("a"), VexlonString::from_raw("b"), VexlonString::from_raw("c")};
  l.line_height = 20;
  l.height_margin = 0;
  l.select_index = 1;
  l.scroll_pos = 25;  // item 1 starts 5 pixels above the top
  auto images =
      activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<6>, l)}, cgs.lookup(), fonts);
  ASSERT_TRUE(images);
  // The highlight keeps its own alpha of 200 in the image; blended over the opaque background it
  // would have come out with another value.
  const auto sel = std::array<uint8_t, 4>{70, 120, 200, 200};
  // Item 1 covers rows 20 - 25 = -5 up to 14. The part above the image must be cut off, and row 15
  // is the first one below the highlight.
  EXPECT_EQ(px((*images)[0], 5, 0), sel);
  EXPECT_EQ(px((*images)[0], 5, 14), sel);
  EXPECT_NE(px((*images)[0], 5, 15), sel);
  // Row 5 lies inside the highlight, yet column 0 shows the outline colour, so the highlight must
  // not cover the outline.
  EXPECT_EQ(px((*images)[0], 0, 5), (std::array<uint8_t, 4>{110, 120, 140, 255}));
}

TEST(WidgetImages, Scrollbars) {
  gfx::font::FontManager fonts;
  CgTable cgs;
  // Vertical and horizontal bars share one record type, at indexes 3 and 4 of the widget value.
  // The index has to be named, since the type alone would not tell them apart.
  ScrollbarWidget s = gui_api::new_scrollbar_widget(true);
  auto images =
      activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<3>, s)}, cgs.lookup(), fonts);
  ASSERT_TRUE(images);
  // The bar's place comes from the geometry function, so the picture is checked against the same
  // rectangle that scrolling uses.
  const gui_api::ThumbRect bar = gui_api::scrollbar_thumb_rect(s);
  const std::array<uint8_t, 4> bars[3] = {{130, 138, 160, 255}, {160, 170, 195, 255}, {110, 118, 140, 255}};
  for (int k = 0; k < 3; ++k) {
    const auto& t = (*images)[static_cast<std::size_t>(k)];
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 120);
    EXPECT_EQ(px(t, 0, 60), (std::array<uint8_t, 4>{90, 96, 112, 255}));
    EXPECT_EQ(px(t, bar.x + bar.width / 2, bar.y + bar.height / 2), bars[k]);
    EXPECT_EQ(px(t, 8, 110), (std::array<uint8_t, 4>{36, 38, 46, 220}));
  }
  // Pieces by name: a background 20 wide and one bar, no buttons.
  s.cg_name = VexlonString::from_raw("sb");
  // The image takes its width of 20 from this CG but keeps the widget's height of 120.
  cgs.add(sj("sb／背景"), 20, 100, {1, 1, 1, 255});
  // Only the normal bar look exists, and the loop below expects it in all three images: the
  // on-cursor and key-down looks fall back to it.
  cgs.add(sj("sb／バー／通常"), 20, 30, {2, 2, 2, 255});
  images = activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<3>, s)}, cgs.lookup(), fonts);
  ASSERT_TRUE(images);
  for (const auto& t : *images) {
    EXPECT_EQ(t.width, 20);
    EXPECT_EQ(t.height, 120);
    EXPECT_EQ(px(t, 10, 16 + 5), (std::array<uint8_t, 4>{2, 2, 2, 255})) << "the bar over the track";
    EXPECT_EQ(px(t, 10, 100), (std::array<uint8_t, 4>{1, 1, 1, 255}));
    // The top 16 rows stay reserved for the up button even without a CG for it. The background
    // does not reach into them, so they are transparent.
    EXPECT_EQ(px(t, 10, 5)[3], 0) << "no up button";
  }
  // The end buttons show their disabled look at the end of the range.
  cgs.add(sj("sb／上ボタン／無効"), 20, 16, {3, 3, 3, 255});
  cgs.add(sj("sb／下ボタン／通常"), 20, 16, {4, 4, 4, 255});
  images = activity::build_widget_images(GuiWidget{GuiWidgetValue(std::in_place_index<3>, s)}, cgs.lookup(), fonts);
  EXPECT_EQ(px((*images)[0], 10, 5), (std::array<uint8_t, 4>{3, 3, 3, 255}));
  EXPECT_EQ(px((*images)[0], 10, 115), (std::array<uint8_t, 4>{4, 4, 4, 255}));
}

// A saved screen loads with its widget pictures drawn again.
TEST(WidgetImages, ASavedButtonAndScrollbarLoadWithTheirPixels) {
  PartsEngineState e = new_engine(320, 240);
  // The widgets are only assigned and never refreshed before saving, so the pixels checked below
  // must come from loading.
  get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::Button);
  get_or_create_part(e, 2).widget = make_widget(GuiWidgetKind::VScrollbar);
  const auto words = save_image(e, TextEncoding::ShiftJis);
  PartsEngineState back = new_engine(320, 240);
  ASSERT_TRUE(load_image(back, words, nullptr, TextEncoding::ShiftJis));
  const gfx::Texture& button = back.find(1)->states[1].texture;
  ASSERT_EQ(button.width, 100);
  EXPECT_EQ(px(button, 50, 14), (std::array<uint8_t, 4>{88, 92, 106, 255}));
  const gfx::Texture& bar = back.find(2)->states[0].texture;
  ASSERT_EQ(bar.height, 120);
  EXPECT_EQ(px(bar, 8, 110), (std::array<uint8_t, 4>{36, 38, 46, 220}));
}

}  // namespace

}  // namespace widget_images_test
