// The frame pass's sources in the parts engine and the legacy surfaces: text
// parts and their slots with the geometry computed here, one-character text
// parts among the single characters, message windows drawn into their text
// part, captured surface text, the clean-up, and the layout snapshot's parts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gfx/pool.h"
#include "hll/state.h"
#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/message_window.h"
#include "parts/text_settings.h"
#include "render/frame.h"
#include "testing/headless_state.h"
#include "tests/render/frame_golden.h"
#include "translation/content_key.h"
#include "translation/state.h"
#include "translation_sync/sync.h"

namespace part_sources_test {

namespace {

namespace tr = translation;
namespace ts = translation_sync;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

gfx::font::FontFace face() {
  auto f = gfx::font::load_face_file(kFont);
  EXPECT_TRUE(f) << kFont;
  return f ? std::move(*f) : gfx::font::FontFace{};
}

struct Screen {
  gfx::WorkerPool pool{1};
  hll::HllState hs;
  explicit Screen(int32_t w = 800, int32_t h = 600) : hs(testing_support::headless_state(w, h)) {
    hs.gfx.emplace(std::move(*gfx::new_context(w, h, pool)));
    gfx::shaping::set_primary_font(hs.gfx->shaper, kFont, 0);
    hs.parts.fonts = gfx::font::make_manager(face(), face());
    hs.parts.fonts.encoding = core::TextEncoding::ShiftJis;
    hs.translation_pass = ts::sync_frame;
    state().enabled = true;
  }
  tr::TranslationState& state() { return hs.translation->state; }
  // A text part at (x, y) with its text in state 1 (index 0).
  parts::Part& text_part(int32_t n, std::string_view text, int32_t x, int32_t y, int32_t size = 20) {
    parts::get_or_create_part(hs.parts, n);
    parts::set_font_size(hs.parts, n, size, 1);
    parts::set_text(hs.parts, n, core::VexlonString::from_str_in(text, core::TextEncoding::ShiftJis), 1);
    parts::set_pos(hs.parts, n, x, y);
    parts::update_matrix(hs.parts);
    return *hs.parts.find(n);
  }
  // An active message window as part 1 showing `text`, its text area given
  // when `area` is; its text part laid out.
  void message_window(std::string_view text, std::optional<std::array<int32_t, 4>> area = std::nullopt) {
    parts::get_or_create_part(hs.parts, 1);
    parts::gui_api::ensure_component(hs.parts, 1, parts::GuiWidgetKind::MessageWindow);
    parts::MessageWindowWidget& w = *parts::message_window_mut(hs.parts, 1);
    parts::set_message_window_active(w, true);
    if (area) parts::set_message_window_text_area(w, (*area)[0], (*area)[1], (*area)[2], (*area)[3]);
    parts::set_message_window_text(w, core::VexlonString::from_str_in(text, core::TextEncoding::ShiftJis),
                                   std::nullopt);
    parts::message_windows::update_windows(hs.parts, 10000, false, nullptr, 1, 1);
    parts::update_matrix(hs.parts);
  }
  void pass() { ts::sync_frame(hs); }
};

TEST(PartSources, TextPartSlotWithItsGeometry) {
  Screen s;
  parts::Part& p = s.text_part(5, "Start the game", 100, 200);
  s.state().host_strings["Start the game"] = "Commencer";
  s.pass();
  const parts::PartState& st = p.states[0];
  ASSERT_TRUE(st.overlay.texture);
  EXPECT_EQ(st.overlay.revision, s.state().revision);
  EXPECT_EQ(st.overlay.key, tr::hash_text("Start the game"));
  // One line in a content box lower than 1.9 x the size: the single-line
  // geometry, computed from the content size as the drawing does.
  const int32_t cw = st.content_width, ch = st.content_height;
  ASSERT_GE(ch, 1);
  ASSERT_LT(static_cast<float>(ch), 20 * 1.9f);
  const int32_t w0 = std::min(std::max(800 - 8 - 100, 48), 800 - 12 - 100);
  const int32_t tw = std::max(std::min(std::max({48, w0, cw}), std::max(cw + 64, (3 * cw) / 2)), 24);
  const int32_t th = std::max(std::min(std::max(600 - 8 - 200, 24), std::max(ch, static_cast<int32_t>(std::ceil(20 * 1.45f)))), 18);
  EXPECT_EQ(st.overlay.texture->width, tw);
  EXPECT_EQ(st.overlay.texture->height, th);
  EXPECT_EQ(st.overlay.width, tw);
  EXPECT_EQ(st.overlay.height, th);
  EXPECT_EQ(st.overlay.offset_x, 0);
  EXPECT_EQ(st.overlay.shift_x, 0);
  // Steady: nothing looked up, the slot stays.
  s.state().host_strings.clear();
  s.pass();
  EXPECT_TRUE(p.states[0].overlay.texture);
  EXPECT_TRUE(s.state().request_json.empty());
  // A new revision without the translation: the slot goes and the narrow
  // one-line text is asked for as a string.
  tr::advance(s.state().revision);
  s.pass();
  EXPECT_FALSE(p.states[0].overlay.texture);
  EXPECT_NE(s.state().request_json.find(R"("kind":"batch")"), std::string::npos) << s.state().request_json;
  EXPECT_NE(s.state().request_json.find("Start the game"), std::string::npos);
}

TEST(PartSources, TextPartNearTheRightEdgeIsMovedLeft) {
  Screen s;
  // Origin mode 3 puts the overlay left of the part; at x 20 that is off
  // screen, so the shift brings its left edge back to 4.
  parts::Part& p = s.text_part(5, "Options", 20, 100);
  p.origin_mode = 3;
  s.state().host_strings["Options"] = "Einstellungen";
  s.pass();
  const parts::OverlaySlot& slot = p.states[0].overlay;
  ASSERT_TRUE(slot.texture);
  EXPECT_EQ(slot.offset_x, -slot.width);
  EXPECT_EQ(20 + slot.offset_x + slot.shift_x, 4);
}

TEST(PartSources, ShortAndLetterlessTextPartsAreLeftToOthers) {
  Screen s;
  parts::Part& digits = s.text_part(5, "12:30", 100, 100);
  parts::Part& one = s.text_part(6, "A", 100, 200);
  s.pass();
  EXPECT_FALSE(digits.states[0].overlay.texture);
  EXPECT_FALSE(one.states[0].overlay.texture);
  // The one letter is the single-character pass's to ask for; the digits
  // nobody's.
  EXPECT_NE(s.state().request_json.find(R"("source":"A")"), std::string::npos) << s.state().request_json;
  EXPECT_EQ(s.state().request_json.find("12:30"), std::string::npos);
  // A translated text that becomes digits: its old translation would be drawn
  // in place of the new text, so the slot goes.
  s.text_part(7, "Score", 100, 300);
  s.state().host_strings["Score"] = "Punkte";
  s.pass();
  ASSERT_TRUE(s.hs.parts.find(7)->states[0].overlay.texture);
  s.text_part(7, "42", 100, 300);
  s.pass();
  EXPECT_FALSE(s.hs.parts.find(7)->states[0].overlay.texture);
}

TEST(PartSources, OneCharacterTextPartsFormALine) {
  Screen s;
  const std::string letters = "Continue";
  for (size_t i = 0; i < letters.size(); ++i)
    s.text_part(10 + static_cast<int32_t>(i), letters.substr(i, 1), 100 + 22 * static_cast<int32_t>(i), 300);
  s.state().host_strings["Continue"] = "Weiter";
  s.pass();
  EXPECT_EQ(s.hs.sprite_text.hidden_parts.size(), letters.size());
  ASSERT_EQ(s.hs.sprite_text.overlays.size(), 1u);
  // The parts are not drawn; the overlay is.
  render::compose_state_frame(s.hs);
  const auto snap = ts::build_text_layout(s.hs, 800, 600);
  ASSERT_EQ(snap.blocks.size(), 1u);
  EXPECT_EQ(snap.blocks[0].block_id, "chars-0");
  EXPECT_EQ(snap.blocks[0].utf8_text, "Continue");
}

TEST(PartSources, MessageWindowDrawsIntoItsTextPart) {
  Screen s;
  parts::PartsEngineState& e = s.hs.parts;
  s.message_window("The door is locked.", std::array{8, 20, 300, 100});
  s.state().host_dialogue["The door is locked."] = "La porte est fermée.";
  s.pass();
  const parts::MessageWindowWidget& shown = *parts::message_window(e, 1);
  ASSERT_TRUE(shown.sub_parts_exist);
  const parts::Part& text = *e.find(shown.sub_parts[1]);
  const parts::OverlaySlot& slot = text.states[0].overlay;
  ASSERT_TRUE(slot.texture);
  EXPECT_EQ(slot.key, tr::hash_text("The door is locked."));
  // Area 300 x 100 at (8, 20), the window at the origin: the slot moves the
  // text part's own placement back to the area's corner.
  EXPECT_EQ(slot.width, 300);
  EXPECT_EQ(slot.height, 100);
  EXPECT_EQ(slot.shift_x, 8 - text.own.x);
  EXPECT_EQ(slot.shift_y, 20 - text.own.y);
  // Steady: nothing looked up, the slot stays.
  s.state().host_dialogue.clear();
  s.pass();
  EXPECT_TRUE(text.states[0].overlay.texture);
  EXPECT_TRUE(s.state().request_json.empty());
  // Only the speaker of a new line translated: not drawn, the slot cleared,
  // and the line reported.
  parts::set_message_window_text(*parts::message_window_mut(e, 1),
                                 core::VexlonString::from_str_in("【Taro】Come here.", core::TextEncoding::ShiftJis),
                                 std::nullopt);
  parts::message_windows::update_windows(e, 10000, false, nullptr, 1, 1);
  s.state().host_strings["Taro"] = "Tarou";
  s.pass();
  EXPECT_FALSE(e.find(shown.sub_parts[1])->states[0].overlay.texture);
  EXPECT_NE(s.state().request_json.find(R"("speaker":"Taro")"), std::string::npos) << s.state().request_json;
  // A window line without a translation is the current line, not a string.
  Screen u;
  u.message_window("Nobody answers.");
  u.pass();
  EXPECT_NE(u.state().request_json.find(R"("kind":"unit")"), std::string::npos) << u.state().request_json;
  // The snapshot has the window's block.
  const auto snap = ts::build_text_layout(u.hs, 800, 600);
  ASSERT_EQ(snap.blocks.size(), 1u);
  EXPECT_EQ(snap.blocks[0].block_id, "mw-1");
  EXPECT_EQ(snap.blocks[0].utf8_text, "Nobody answers.");
}

TEST(PartSources, MessageWindowWithoutAreaWidth) {
  // A window without a background size counts as 1024 x 256: an area width
  // of 0 becomes 1024 - ax - 16, at least 200.
  for (auto [ax, width] : {std::pair{100, 908}, std::pair{900, 200}}) {
    Screen s(1280, 720);
    parts::PartsEngineState& e = s.hs.parts;
    s.message_window("The door is locked.", std::array{ax, 20, 0, 100});
    s.state().host_dialogue["The door is locked."] = "La porte est fermée.";
    s.pass();
    const parts::MessageWindowWidget& shown = *parts::message_window(e, 1);
    ASSERT_TRUE(shown.sub_parts_exist);
    const parts::OverlaySlot& slot = e.find(shown.sub_parts[1])->states[0].overlay;
    ASSERT_TRUE(slot.texture) << ax;
    EXPECT_EQ(slot.width, width) << ax;
    EXPECT_EQ(slot.height, 100) << ax;
  }
}

TEST(PartSources, TextPartReports) {
  struct Row {
    const char* what;
    std::string text;
    bool linked;
    const char* expect;
  };
  for (const Row& r :
       std::vector<Row>{{"two lines are a line", "Two\nlines", false, R"("kind":"unit")"},
                        {"a part shown with the window is a line", "Linked", true, R"("kind":"unit")"},
                        {"a speaker is split off", "【Taro】Hello\nthere", false, R"("speaker":"Taro")"}}) {
    Screen s;
    s.text_part(5, r.text, 100, 100).message_window_show_link = r.linked;
    s.pass();
    EXPECT_NE(s.state().request_json.find(r.expect), std::string::npos) << r.what << ": " << s.state().request_json;
  }
}

TEST(PartSources, ConstructionProcessRunsWithItsTranslatedTexts) {
  Screen s;
  parts::PartsEngineState& e = s.hs.parts;
  auto text = [](std::string_view t) {
    gfx::font::TextStyle style;
    style.size = 16;
    return parts::construction::DrawText{{4, 4, 0, core::VexlonString::from_str_in(t, core::TextEncoding::ShiftJis), style}};
  };
  parts::add_construction_command(e, 3, 1, parts::construction::Create{160, 40});
  parts::add_construction_command(e, 3, 1, text("Back"));
  parts::add_construction_command(e, 3, 1, text("99"));
  parts::build_construction_process(e, 3, 1, nullptr);
  parts::Part& p = *e.find(3);
  p.origin_mode = 5;
  // Without a translation nothing is stored and the text is asked for.
  s.pass();
  EXPECT_FALSE(p.states[0].overlay.texture);
  EXPECT_NE(s.state().request_json.find(R"("source":"Back")"), std::string::npos) << s.state().request_json;
  s.state().host_strings["Back"] = "Zurück";
  tr::advance(s.state().revision);
  s.pass();
  const parts::OverlaySlot& slot = p.states[0].overlay;
  ASSERT_TRUE(slot.texture);
  EXPECT_EQ(slot.width, 160);
  EXPECT_EQ(slot.height, 40);
  EXPECT_EQ(std::pair(slot.offset_x, slot.offset_y), std::pair(-80, -20));
  // The key is the letter-holding texts joined with 0x1F.
  EXPECT_EQ(slot.key, tr::hash_text("Back"));
  EXPECT_NE(tr::hash_text("ab\x1F" "c"), tr::hash_text("a\x1F" "bc"));
}

TEST(PartSources, CapturedSurfaceTextHidesItsPairAndCleansUp) {
  Screen s;
  hll::SurfaceTable& table = s.hs.surfaces;
  table.ensure_legacy_init(800, 600);
  std::vector<int32_t> n;
  for (int i = 0; i < 3; ++i) n.push_back(*table.create_legacy(320, 80, 0, 0, true));
  hll::Surface& text = *table.legacy().get(n[0]);
  text.text.emplace();
  text.text->text = "You found a key.";
  text.text->size = 8;
  text.text->shadow_surface = n[1];
  text.text->edge_surface = n[2];
  s.state().host_dialogue["You found a key."] = "Du hast einen Schlüssel gefunden.";
  s.pass();
  ASSERT_TRUE(text.text->derived_cache);
  EXPECT_EQ(text.text->derived_cache->width, 320);
  EXPECT_EQ(text.text->derived_cache->height, 80);
  EXPECT_EQ(text.text->overlay_key, tr::hash_text("You found a key."));
  EXPECT_FALSE(text.overlay_hidden);
  EXPECT_TRUE(table.legacy().get(n[1])->overlay_hidden);
  EXPECT_TRUE(table.legacy().get(n[2])->overlay_hidden);
  // Steady: the picture is kept.
  const gfx::Texture* kept = text.text->derived_cache.get();
  s.pass();
  EXPECT_EQ(text.text->derived_cache.get(), kept);
  // The original mode drops it and shows the pair again, once.
  tr::set_options(s.state(), true, false, 0);
  s.pass();
  EXPECT_FALSE(text.text->derived_cache);
  EXPECT_FALSE(table.legacy().get(n[1])->overlay_hidden);
}

TEST(PartSources, CleanUpDropsPartSlots) {
  Screen s;
  parts::Part& p = s.text_part(5, "Load a save", 100, 200);
  s.state().host_strings["Load a save"] = "Charger";
  s.pass();
  ASSERT_TRUE(p.states[0].overlay.texture);
  tr::set_options(s.state(), true, false, 0);
  s.pass();
  EXPECT_FALSE(p.states[0].overlay.texture);
  // A state given another content drops its slot too.
  s.state().host_strings["Load a save"] = "Charger";
  tr::set_options(s.state(), true, true, 0);
  s.pass();
  ASSERT_TRUE(p.states[0].overlay.texture);
  parts::reset_state_content(p.states[0], parts::PartContentKind::Cg);
  EXPECT_FALSE(p.states[0].overlay.texture);
}

TEST(PartSources, LayoutSnapshotOfATextPart) {
  Screen s;
  s.text_part(7, "Save\nQuit", 50, 60);
  const auto snap = ts::build_text_layout(s.hs, 800, 600);
  ASSERT_EQ(snap.blocks.size(), 1u);
  EXPECT_EQ(snap.blocks[0].block_id, "part-7");
  EXPECT_EQ(snap.blocks[0].utf8_text, "SaveQuit");
  ASSERT_EQ(snap.blocks[0].clusters.size(), 8u);
  // The second line starts lower than the first, at the same left edge.
  EXPECT_EQ(snap.blocks[0].clusters[4].x, snap.blocks[0].clusters[0].x);
  EXPECT_GT(snap.blocks[0].clusters[4].y, snap.blocks[0].clusters[0].y);
}

TEST(PartSources, LayoutSnapshotLeavesOutHiddenParts) {
  struct Row {
    const char* what;
    bool show;
    uint8_t alpha;
    bool linked;  // to the message window, which is hidden
    size_t blocks;
  };
  for (const Row& r : std::vector<Row>{{"shown", true, 255, false, 1},
                                       {"hidden", false, 255, false, 0},
                                       {"transparent", true, 0, false, 0},
                                       {"linked to the hidden window", true, 255, true, 0}}) {
    Screen s;
    parts::Part& p = s.text_part(7, "Save game", 50, 60);
    p.composed.show = r.show;
    p.composed.alpha = r.alpha;
    p.message_window_show_link = r.linked;
    s.hs.parts.message_window_shown = false;
    EXPECT_EQ(ts::build_text_layout(s.hs, 800, 600).blocks.size(), r.blocks) << r.what;
  }
}

TEST(PartSources, ComposedScreenMatchesThePicture) {
  // A grey panel part behind a translated text part, and one whose text has
  // no translation yet: the first shows its translation in its place, the
  // second its own text.
  Screen s(320, 120);
  parts::PartsEngineState& e = s.hs.parts;
  parts::get_or_create_part(e, 1);
  parts::PartState& panel = parts::get_or_create_part(e, 1).states[0];
  parts::reset_state_content(panel, parts::PartContentKind::Cg);
  panel.texture = gfx::texture::new_filled(300, 100, 0xFF604030u);
  panel.content_width = 300;
  panel.content_height = 100;
  parts::set_pos(e, 1, 10, 10);
  s.text_part(2, "Start the game", 30, 24, 20);
  s.text_part(3, "Options", 30, 70, 20);
  s.state().host_strings["Start the game"] = "Spiel beginnen";
  render::compose_state_frame(s.hs);
  render_test::expect_matches_picture_in(s.hs.gfx->screen, "translation", "translated_parts.png");
}

}  // namespace

}  // namespace part_sources_test
