// The component refresh: the FLAT suffix route of buttons and check boxes,
// the check-box label, the general path with its builder and touched list,
// and the scrollbar bar names and images.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "gfx/font_fna.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/flat_control.h"
#include "parts/gui_api.h"
#include "parts/refresh.h"
#include "testing/data_writers.h"

namespace refresh_test {

using namespace parts;
using namespace parts::gui_api;
using core::VexlonString;
using testing_support::ByteVec;

namespace {

// Component refreshes are run on small engine states, mostly through a source that records what it
// is asked for, so the tests can check the order of the lookups as well as the result. A refresh
// first tries FLAT names built from a base name and state suffixes; when the normal state finds
// none, it asks the source to build images instead and notes the part in deferred_refreshes if the
// archives are absent. Check boxes get a label drawn beside their FLATs, and scrollbars take their
// thumb length from a bar image. Names are compared byte for byte, so the encoding of the engine
// has to match the literals here.
VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

std::shared_ptr<const cg::CgImage> solid_cg(int32_t w, int32_t h) {
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = true;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(static_cast<std::size_t>(w) * h * 4, 255);
  return std::make_shared<const cg::CgImage>(image);
}

// A source whose FLATs are a set of names: it records every name asked for
// ("state:name"), plays what it loads with a view of `view` pixels a side,
// and hands out the images it is given, recording each part it builds for.
class RecordingSource : public ComponentSource {
 public:
  // The base class gets a null pointer in place of the archives, which is why parts refreshed on
  // the general path with this source end up in deferred_refreshes.
  explicit RecordingSource(std::set<std::string> flats, int32_t view = 24)
      : ComponentSource(nullptr), m_flats(std::move(flats)), m_view(view) {}

  // Both lists hold "state:name" entries. asked includes the names that were refused, loaded only
  // those that were found.
  std::vector<std::string> asked, loaded;
  // One zero is added per build, so only the size of the list means anything.
  std::vector<int32_t> built;
  // Without a value the source offers no images and the states keep their look. With one, image i
  // goes to state i, and states past the end of the list are left alone.
  std::optional<std::vector<gfx::Texture>> images;

  // The refresh learns from this answer that a state already plays the wanted FLAT and need not
  // load it again. The key is the part together with the state, since the states of one part may
  // play different FLATs.
  std::optional<VexlonString> playing_flat(const PartsEngineState&, int32_t n, int index) const override {
    auto it = m_playing.find({n, index});
    if (it == m_playing.end()) return std::nullopt;
    return it->second;
  }
  bool load_flat(PartsEngineState& e, int32_t n, const VexlonString& name, int index) override {
    // Recorded before the lookup, so that failed attempts show up in the expected order too.
    asked.push_back(std::to_string(index) + ":" + std::string(name.view()));
    if (!m_flats.contains(std::string(name.view()))) return false;
    // The state must be turned into a FLAT state first; the content fetched on the next line
    // exists only after that.
    reset_part_state(e, n, index, PartContentKind::Flat);
    FlatContent& flat = *e.find(n)->states[static_cast<std::size_t>(index)].as<FlatContent>();
    flat.loaded = true;
    // The label tests depend on this size: the text is placed to the right of the view and centred
    // on its height.
    flat.view_width = flat.view_height = m_view;
    m_playing[{n, index}] = name;
    loaded.push_back(asked.back());
    return true;
  }
  std::optional<std::vector<gfx::Texture>> build_widget_images(PartsEngineState&, const GuiWidget&) override {
    built.push_back(0);
    return images;
  }

 private:
  std::set<std::string> m_flats;
  int32_t m_view;
  std::map<std::pair<int32_t, int>, VexlonString> m_playing;
};

// The expected names in this file are UTF-8 literals, so the engine has to build its suffixes in
// UTF-8 for the two to compare equal.
PartsEngineState utf8_engine() {
  PartsEngineState e = new_engine(640, 480);
  e.fonts.encoding = core::TextEncoding::Utf8;
  return e;
}

// Gives "-" when the state plays nothing, which no FLAT name used here can be mistaken for.
std::string playing(const RecordingSource& s, const PartsEngineState& e, int32_t n, int index) {
  auto name = s.playing_flat(e, n, index);
  return name ? std::string(name->view()) : "-";
}

TEST(Refresh, ButtonFlatSuffixOrder) {
  PartsEngineState e = utf8_engine();
  get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::Button);
  e.find(1)->widget->get<GuiWidgetKind::Button>()->flat_names[0] = str("B");
  // Only the second normal suffix and the second on-cursor suffix exist. State 0 therefore settles
  // on its second try, state 1 likewise, and state 2 fails with its three own suffixes before it
  // takes the name state 0 found.
  RecordingSource source({"B／一般", "B／开"});
  refresh_component(e, 1, source);
  EXPECT_EQ(source.asked, (std::vector<std::string>{"0:B／通常", "0:B／一般", "1:B／オン", "1:B／开", "2:B／ダウン",
                                                    "2:B／DOWN", "2:B／击倒", "2:B／一般"}))
      << "a state without a look of its own gets the normal state's FLAT";
  EXPECT_EQ(playing(source, e, 1, 0), "B／一般");
  EXPECT_EQ(playing(source, e, 1, 1), "B／开");
  EXPECT_EQ(playing(source, e, 1, 2), "B／一般");
  EXPECT_TRUE(source.built.empty()) << "the FLAT route builds no images";
  EXPECT_TRUE(e.deferred_refreshes.empty());

  EXPECT_EQ(source.loaded, (std::vector<std::string>{"0:B／一般", "1:B／开", "2:B／一般"}));
  // The lists are emptied but the source keeps what it plays, so the next refresh shows only what
  // a repeat adds.
  source.asked.clear();
  source.loaded.clear();
  refresh_component(e, 1, source);
  EXPECT_TRUE(source.loaded.empty()) << "a second refresh loads nothing: every state already plays its FLAT";
  EXPECT_EQ(source.asked, (std::vector<std::string>{"0:B／通常", "1:B／オン", "2:B／ダウン", "2:B／DOWN", "2:B／击倒"}))
      << "only the names before the ones played are tried";
  // The route was taken but no state needed a load, and that has its own result, distinct from
  // having found no FLAT.
  EXPECT_EQ(apply_flat_state_names(e, 1, str("B"), plain_suffixes(), source), FlatRoute::Unchanged);

  // Nothing for the normal state: the route is given up after the normal
  // state's suffixes and the general path runs.
  get_or_create_part(e, 2).widget = make_widget(GuiWidgetKind::Button);
  e.find(2)->widget->get<GuiWidgetKind::Button>()->flat_names[0] = str("X");
  source.asked.clear();
  refresh_component(e, 2, source);
  // The bare name is the last try for the normal state. Once that fails too, states 1 and 2 are
  // not asked about at all.
  EXPECT_EQ(source.asked, (std::vector<std::string>{"0:X／通常", "0:X／一般", "0:X"}));
  EXPECT_EQ(source.built.size(), 1u);
  EXPECT_EQ(e.deferred_refreshes, (std::vector<int32_t>{2})) << "refreshed without the archives";
}

TEST(Refresh, CheckBoxFlatTables) {
  struct Row {
    const char* what;
    bool enable, checked;
    std::set<std::string> flats;
    std::vector<std::string> asked;
    std::string normal;
  };
  // Each row lists the FLATs that exist and the exact order of tries. In the second row the
  // on-cursor state goes through the checked words, then the plain words, and last the name the
  // normal state found, so a checked box never falls back to the unchecked normal look while it
  // has a checked one.
  const Row rows[] = {
      {"a disabled box whose disabled FLAT exists never consults the checked table",
       false,
       true,
       {"C／無効", "C／チェック／通常"},
       {"0:C／無効", "1:C／無効", "2:C／無効"},
       "C／無効"},
      {"a checked box looks for the checked normal look first",
       true,
       true,
       {"C／通常", "C／チェック／通常"},
       {"0:C／チェック／通常", "1:C／チェック／オン", "1:C／チェック／开", "1:C／オン", "1:C／开",
        "1:C／チェック／通常", "2:C／チェック／ダウン", "2:C／チェック／DOWN", "2:C／チェック／击倒", "2:C／ダウン",
        "2:C／DOWN", "2:C／击倒", "2:C／チェック／通常"},
       "C／チェック／通常"},
      {"a disabled box without its disabled FLAT falls back to the plain table",
       false,
       false,
       {"C"},
       {"0:C／無効", "0:C／通常", "0:C／一般", "0:C", "1:C／オン", "1:C／开", "1:C", "2:C／ダウン", "2:C／DOWN",
        "2:C／击倒", "2:C"},
       "C"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Engine and source are new for each row; a FLAT still playing from an earlier row would cut
    // the list of tries short.
    PartsEngineState e = utf8_engine();
    get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::CheckBox);
    CheckBoxWidget& box = *e.find(1)->widget->check_box();
    box.flat_names[0] = str("C");
    box.enable = row.enable;
    box.checked = row.checked;
    RecordingSource source(row.flats);
    refresh_component(e, 1, source);
    EXPECT_EQ(source.asked, row.asked);
    EXPECT_EQ(playing(source, e, 1, 0), row.normal);
    EXPECT_TRUE(source.built.empty());
  }
}

// A bitmap-font slot of 18-pixel cells whose glyphs 'a' to 'e' are solid
// blocks 10 pixels wide.
constexpr uint32_t kCell = 18, kAdvance = 10;
// Builds a font whose text can be measured by hand: each letter from 'a' to 'e' advances 10
// pixels, so "abcde" is 50 x 18. Glyph 0 is a blank 4 pixels wide, and the slots not filled in
// stay empty, so tests should keep to these five letters.
gfx::font::FontManager bitmap_fonts() {
  testing_support::FnaFaceSpec face{kCell, 0, {}};
  face.glyphs.resize(gfx::font::bitmap_glyph_index('z') + 1);
  face.glyphs[0] = {4, ByteVec(std::size_t(4) * kCell, 0)};
  for (uint32_t c = 'a'; c <= 'e'; ++c)
    face.glyphs[gfx::font::bitmap_glyph_index(c)] = {kAdvance, ByteVec(std::size_t(kAdvance) * kCell, 255)};
  const ByteVec file = testing_support::fna_file({{face}});
  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned(file));
  EXPECT_TRUE(lib);
  gfx::font::FontManager m;
  // The slot's own advances serve game text in this encoding.
  m.encoding = core::TextEncoding::ShiftJis;
  EXPECT_EQ(gfx::font::load_fnl_library(m, std::make_shared<const data::fna::FnaLibrary>(std::move(*lib))), 1);
  // With padding off, the text is exactly the sum of its advances, which the widths worked out in
  // the label test rely on.
  m.edge_padding = false;
  return m;
}

// The label image computed by hand: transparent, with the text's solid
// blocks (white, opaque) from (x, y) over `width` x kCell pixels.
std::vector<uint8_t> label_bytes(int32_t image_width, int32_t image_height, int32_t x, int32_t y, int32_t width) {
  // Starts all zero, which is transparent; the text block then gets 255 in all four bytes, which
  // is opaque white. The block must fit inside the image, as nothing here clips it.
  std::vector<uint8_t> px(static_cast<std::size_t>(image_width) * image_height * 4, 0);
  for (int32_t row = y; row < y + static_cast<int32_t>(kCell); ++row)
    for (int32_t col = x; col < x + width; ++col) std::fill_n(&px[(std::size_t(row) * image_width + col) * 4], 4, 255);
  return px;
}

TEST(Refresh, CheckBoxLabelBesideItsFlats) {
  struct Row {
    const char* what;
    int32_t view;
    int32_t width, height, x, y;
  };
  // Text 50 x 18 ("abcde" in 10-pixel blocks of 18-pixel cells).
  const Row rows[] = {
      {"box 24 x 24: a gap of 4 before the text", 24, 78, 24, 28, 3},
      {"box 40 wide: no gap", 40, 90, 40, 40, 11},
      {"a box lower than the text: the text sets the height", 10, 64, 18, 14, 0},
  };
  // For the 24-pixel view the text starts at 24 + 4 = 28, the image is 28 + 50 = 78 wide, and the
  // text sits (24 - 18) / 2 = 3 rows down. For the 10-pixel view the text is taller than the box,
  // so it starts at row 0 and the image is 18 high.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PartsEngineState e = new_engine(640, 480, bitmap_fonts());
    get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::CheckBox);
    CheckBoxWidget& box = *e.find(1)->widget->check_box();
    box.flat_names[0] = str("C");
    box.text = str("abcde");
    box.ts.face = gfx::font::kFirstBitmapFace;
    box.ts.size = kCell;
    // The box is capped at 24 while the view may be larger, so the 40-pixel row has a box of 24
    // and a view of 40. In all three rows the text starts at the larger of the view and the box
    // width plus 4: 28, 40 and 14.
    box.width = box.height = std::min(row.view, 24);
    RecordingSource source({"C"}, row.view);
    refresh_component(e, 1, source);
    const std::vector<uint8_t> want = label_bytes(row.width, row.height, row.x, row.y, 50);
    // The label goes to every state, not only the normal one, so that the text does not vanish
    // when the cursor moves over the box.
    for (const PartState& s : e.find(1)->states) {
      ASSERT_EQ(s.texture.width, row.width);
      ASSERT_EQ(s.texture.height, row.height);
      EXPECT_EQ(s.content_width, row.width);
      EXPECT_EQ(s.content_height, row.height);
      EXPECT_TRUE(s.texture.pixels == want);
    }
    EXPECT_NE(e.find(1)->states[0].texture.pixels.data(), e.find(1)->states[1].texture.pixels.data())
        << "each state has its own copy";
  }

  // Unchanged FLATs and a drawn label: nothing is drawn again; a box in
  // button mode or without text gets no label.
  PartsEngineState e = new_engine(640, 480, bitmap_fonts());
  get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::CheckBox);
  CheckBoxWidget& box = *e.find(1)->widget->check_box();
  box.flat_names[0] = str("C");
  box.text = str("abcde");
  box.ts.face = gfx::font::kFirstBitmapFace;
  box.ts.size = kCell;
  RecordingSource source({"C"});
  refresh_component(e, 1, source);
  // This byte belongs to the transparent corner and was 0. A second drawing would set it back, so
  // the 7 surviving the next refresh shows that the label was left alone.
  e.find(1)->states[0].texture.pixels[0] = 7;
  refresh_component(e, 1, source);
  EXPECT_EQ(e.find(1)->states[0].texture.pixels[0], 7);
  get_or_create_part(e, 2).widget = make_widget(GuiWidgetKind::CheckBox);
  e.find(2)->widget->check_box()->flat_names[0] = str("C");
  e.find(2)->widget->check_box()->text = str("abcde");
  // FLAT name and text are the same as for part 1, so button mode alone accounts for the missing
  // label.
  e.find(2)->widget->check_box()->button_mode = true;
  refresh_component(e, 2, source);
  EXPECT_EQ(e.find(2)->states[0].texture.width, 0);
}

TEST(Refresh, GeneralPathAppliesImagesAndTouchedList) {
  PartsEngineState e = new_engine(640, 480);
  Part& p = get_or_create_part(e, 5);
  p.widget = make_widget(GuiWidgetKind::Panel);
  p.origin_mode = 5;  // centre
  set_pos(e, 5, 100, 100);
  RecordingSource source({});
  // Two images for three states: the third state has nothing to take and must stay uninitialized.
  source.images = std::vector<gfx::Texture>{};
  source.images->push_back(gfx::texture::new_filled(20, 10, 0xFF0000FFu));
  source.images->push_back(gfx::texture::new_filled(20, 10, 0xFF00FF00u));
  refresh_component(e, 5, source);
  const Part& q = *e.find(5);
  EXPECT_EQ(q.states[0].kind, PartContentKind::Cg) << "an uninitialized state becomes a CG state";
  EXPECT_EQ(q.states[0].content_width, 20);
  // The centre of the 20 x 10 image lies on the position (100, 100), so its corner is at 100 - 10
  // = 90 and 100 - 5 = 95.
  EXPECT_EQ(q.states[0].draw_rect, (Rect{90, 95, 20, 10})) << "the origin mode is applied";
  // Byte 1 is green, the only colour in the second image, which shows that state 1 did not get the
  // first one.
  EXPECT_EQ(q.states[1].texture.pixels[1], 255);
  EXPECT_EQ(q.states[2].kind, PartContentKind::Uninitialized) << "a state without an image keeps its look";

  // Without images the states keep what they show.
  source.images.reset();
  refresh_component(e, 5, source);
  EXPECT_EQ(e.find(5)->states[0].content_width, 20);

  // The touched list: once per part however often it is refreshed without
  // the archives, emptied in order by refresh_touched_components.
  get_or_create_part(e, 6).widget = make_widget(GuiWidgetKind::TextBox);
  // The refreshes above have already queued part 5, so the list is emptied to make the order below
  // depend on these three calls alone.
  e.deferred_refreshes.clear();
  refresh_component(e, 6, nullptr);
  refresh_component(e, 5, nullptr);
  refresh_component(e, 6, nullptr);
  // The second refresh of part 6 neither adds an entry nor moves the first one, so 6 stays ahead
  // of 5.
  EXPECT_EQ(e.deferred_refreshes, (std::vector<int32_t>{6, 5}));
  source.built.clear();
  refresh_touched_components(e, source);
  EXPECT_EQ(source.built.size(), 2u);
  // The entries being worked through must not block the new ones: each part is refreshed once,
  // then queued again in the same order, and the call still comes to an end.
  EXPECT_EQ(e.deferred_refreshes, (std::vector<int32_t>{6, 5})) << "still without the archives: queued again";
  e.deferred_refreshes = {7, 5};  // 7 names no part
  source.built.clear();
  refresh_touched_components(e, source);
  EXPECT_EQ(e.find(7), nullptr) << "a missing part is passed over";
  EXPECT_EQ(source.built.size(), 1u);

  // A check box set through the component operations is refreshed at once.
  set_check_box_checked(e, 8, true);
  // Part 8 is first named in the call above, so its place at the end of the list comes from that
  // call.
  EXPECT_EQ(e.deferred_refreshes.back(), 8);
}

TEST(Refresh, ScrollbarBarNames) {
  struct Row {
    const char* what;
    const char* cg_name;
    const char* override_bar;
    bool chinese;
    int32_t index;
    const char* name;
  };
  // The usual name is the base, the word for bar and the state word, joined by full-width slashes.
  // An override replaces the base and drops the bar word, and StateNames picks the language of
  // both words. When both names are empty the result is empty too, with no suffix added.
  const Row rows[] = {
      {"normal", "sb", "", false, 0, "sb／バー／通常"},
      {"on-cursor", "sb", "", false, 1, "sb／バー／オン"},
      {"an index above 2 counts as 2", "sb", "", false, 7, "sb／バー／ダウン"},
      {"Chinese state words", "sb", "", true, 1, "sb／条／开"},
      {"an override takes the bare state words", "sb", "ov", false, 2, "ov／ダウン"},
      {"Chinese override", "sb", "ov", true, 2, "ov／击倒"},
      {"no names: the empty name", "", "", false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScrollbarWidget s = new_scrollbar_widget(true);
    s.cg_name = str(row.cg_name);
    s.override_bar_cg_name = str(row.override_bar);
    s.state_names = row.chinese ? StateNames::Chinese : StateNames::Japanese;
    EXPECT_EQ(scrollbar_bar_cg_name(s, row.index, core::TextEncoding::Utf8).view(), row.name);
  }
}

TEST(Refresh, ScrollbarBarImages) {
  // Every image has a height of its own, from 30 to 34, so a height alone tells which name was
  // found.
  std::map<std::string, std::shared_ptr<const cg::CgImage>> cgs{
      {"sb／バー／通常", solid_cg(16, 30)}, {"sb／バー／無効", solid_cg(16, 31)}, {"ov", solid_cg(16, 32)},
      {"ov／無効", solid_cg(16, 33)},       {"sb／条／无效", solid_cg(16, 34)},
  };
  std::vector<std::string> asked;
  const CgLookup lookup = [&](const VexlonString& name) -> std::shared_ptr<const cg::CgImage> {
    asked.emplace_back(name.view());
    auto it = cgs.find(std::string(name.view()));
    return it == cgs.end() ? nullptr : it->second;
  };
  // Height 0 stands for no image, a value none of the images in the table has.
  auto height = [&](const ScrollbarWidget& s, int32_t index) {
    auto image = load_scrollbar_bar_image(s, lookup, index, core::TextEncoding::Utf8);
    return image ? image->height : 0;
  };
  ScrollbarWidget s = new_scrollbar_widget(true);
  s.cg_name = str("sb");
  EXPECT_EQ(height(s, 0), 30);
  // The normal bar exists but does not stand in for the missing on-cursor one.
  EXPECT_EQ(height(s, 1), 0) << "no on-cursor bar";
  s.enable = false;
  // When the widget is disabled the index no longer matters: 1 finds the disabled bar although it
  // found nothing a moment ago.
  EXPECT_EQ(height(s, 1), 31) << "the disabled bar comes first";
  s.state_names = StateNames::Chinese;
  EXPECT_EQ(height(s, 0), 34);
  s.state_names = StateNames::Japanese;
  s.override_bar_cg_name = str("ov");
  // The table also holds a disabled bar of height 31 under the base name; 33 shows that the
  // override is tried before it.
  EXPECT_EQ(height(s, 0), 33) << "the override's disabled look hides the base name's";
  s.enable = true;
  asked.clear();
  EXPECT_EQ(height(s, 0), 32) << "the bare override name when its state name is missing";
  // The search stops at the bare override name, so the base name is not asked for even though it
  // has a normal bar.
  EXPECT_EQ(asked, (std::vector<std::string>{"ov／通常", "ov"}));
  asked.clear();
  EXPECT_EQ(height(new_scrollbar_widget(true), 0), 0);
  EXPECT_TRUE(asked.empty()) << "the empty name is not looked up";
}

TEST(Refresh, ScrollbarThumbFollowsItsBarImage) {
  PartsEngineState e = utf8_engine();
  // The name table is keyed by raw bytes, so the literals are copied byte for byte with no
  // conversion.
  auto key = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  e.cg_name_table[key("sb／バー／通常")] = solid_cg(16, 30);
  e.cg_name_table[key("hb／バー／通常")] = solid_cg(25, 16);
  ensure_scrollbar(e, 1, true, 0);
  EXPECT_EQ(component_of(e, 1)->scrollbar()->thumb_length, 0) << "no names: the thumb stays proportional";
  // Writing the name straight into the widget updates nothing by itself; the thumb changes only
  // with the refresh that follows.
  e.find(1)->widget->scrollbar()->cg_name = str("sb");
  refresh_component(e, 1, nullptr);
  EXPECT_EQ(component_of(e, 1)->scrollbar()->thumb_length, 30);
  EXPECT_EQ(scrollbar_thumb_rect(*component_of(e, 1)->scrollbar()).height, 30);
  ensure_scrollbar(e, 2, false, 0);
  e.find(2)->widget->scrollbar()->cg_name = str("hb");
  refresh_component(e, 2, nullptr);
  // The image is 25 x 16. A horizontal bar runs along its width, so the thumb takes 25 and not 16.
  EXPECT_EQ(component_of(e, 2)->scrollbar()->thumb_length, 25) << "a horizontal bar's width";
  e.find(1)->widget->scrollbar()->cg_name = str("gone");
  refresh_component(e, 1, nullptr);
  // A failed lookup has to clear the earlier length of 30, or the thumb would keep the size of an
  // image that is no longer used.
  EXPECT_EQ(component_of(e, 1)->scrollbar()->thumb_length, 0) << "no bar image: back to proportional";
}

// The engine's own source: a button whose FLATs are in the engine's FLAT
// table plays them in its states through the FLAT player, and a second
// refresh leaves the players (and where they are) alone.
TEST(Refresh, ButtonPlaysFlatsFromTheEngineTable) {
  PartsEngineState e = utf8_engine();
  const std::string normal = "B／通常", down = "B／ダウン";
  // There is a FLAT for the normal and the pressed state but none for the on-cursor state, which
  // therefore plays the normal one.
  e.flat_data[std::vector<uint8_t>(normal.begin(), normal.end())] = testing_support::simple_flat_file(10, 40, 30);
  e.flat_data[std::vector<uint8_t>(down.begin(), down.end())] = testing_support::simple_flat_file(10, 40, 30);
  get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::Button);
  e.find(1)->widget->get<GuiWidgetKind::Button>()->flat_names[0] = str("B");
  // The cast chooses the overload that takes an asset manager. With a null one, the FLATs can come
  // only from the engine's own table.
  refresh_component(e, 1, static_cast<const assets::AssetManager*>(nullptr));

  const char* expected[] = {"B／通常", "B／通常", "B／ダウン"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.find(1)->states[static_cast<std::size_t>(i)].kind, PartContentKind::Flat) << i;
    // The FLAT functions count states from 1 while the states array counts from 0, hence i + 1
    // beside the index i above.
    EXPECT_EQ(std::string(get_flat_name(e, 1, i + 1).view()), expected[i]) << i;
    EXPECT_FALSE(is_flat_stop(e, 1, i + 1)) << "loaded to play";
  }
  // Moves state 1 to frame 6 as a marker: a reload in the next refresh would start the FLAT anew
  // and lose that position.
  ASSERT_TRUE(go_frame_flat(e, 1, 6, 1));
  refresh_component(e, 1, static_cast<const assets::AssetManager*>(nullptr));
  EXPECT_EQ(get_flat_current_frame(e, 1, 1), 6) << "a state already playing its FLAT is not loaded again";
  // States 3 and 1 play different entries of the table, but both files were built from the same
  // numbers, so their end frames must agree.
  EXPECT_EQ(get_flat_end_frame(e, 1, 3), get_flat_end_frame(e, 1, 1));
}

}  // namespace
}  // namespace refresh_test
