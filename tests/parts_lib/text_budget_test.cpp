// Text pictures and the glyphs they are drawn with, against the run's image
// budget through the script names: a text refused for its picture's size
// draws none of its glyphs, and glyph caches left by large sizes give way to
// the pictures and CGs that come after them.
#include <gtest/gtest.h>

#include <string>

#include "cg_archive_fixture.h"
#include "parts/text.h"
#include "parts/text_settings.h"
#include "parts_fixture.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/gfx/font_util.h"

namespace parts_lib_test {
namespace text_budget_test {

// A run whose parts engine draws with the installed outline fonts, counted
// in the budget of the run's assets (one CG "bg" of 64 x 64).
struct BudgetFixture : PartsFixture {
  testing_support::TempDir dir;
  std::shared_ptr<core::ImageBudget> budget;
  BudgetFixture() {
    EXPECT_TRUE(use_assets(*this, cg_archive_game(dir.path(), {{"bg", 64, 64}})));
    budget = with([](hll::HllState& hs) { return hs.assets->image_budget(); });
    with([&](hll::HllState& hs) {
      hs.parts.fonts = font_test::manager();
      hs.parts.fonts.image_budget = budget;
      return 0;
    });
  }
  // Draws the pictures the calls left waiting, as the next frame does.
  void settle() {
    with([](hll::HllState& hs) {
      parts::settle_text_pictures(hs.parts);
      return 0;
    });
  }
  uint64_t glyph_bytes() {
    return with([](hll::HllState& hs) { return font_test::glyph_cache_bytes(hs.parts.fonts); });
  }
  std::pair<int32_t, int32_t> size(int32_t n) {
    return with([&](hll::HllState& hs) {
      const parts::PartState& s = hs.parts.find(n)->states[0];
      return std::pair{s.content_width, s.content_height};
    });
  }
  // What the text's layout holds in the budget (a text whose picture is
  // refused keeps its layout, as one past the image limit does).
  uint64_t layout_bytes(int32_t n) {
    return with([&](hll::HllState& hs) { return parts::text::layout_bytes_of(*parts::text_content(hs.parts, n, 1)); });
  }
  // Whether the part's picture holds any ink.
  bool inked(int32_t n) {
    return with([&](hll::HllState& hs) {
      gfx::Texture& t = hs.parts.find(n)->states[0].texture;
      const auto bytes = gfx::texture::pixels_synced(t);
      for (std::size_t i = 3; i < bytes.size(); i += 4)
        if (bytes[i] != 0) return true;
      return false;
    });
  }
};

// A text whose picture is refused (past the image limit, or past what the
// budget holds) answers false before any of its glyphs is drawn: nothing is
// left in the glyph caches, and the budget holds only the text's layout. At the budget's boundary the same
// text one byte inside it is drawn, glyphs and all.
TEST(PartsTextBudget, ATextRefusedForItsPictureDrawsNoGlyph) {
  {
    // 16,000 x 8,000 pixels: past the image limit.
    BudgetFixture f;
    testing_support::LogCapture log;
    ASSERT_EQ(f.show("SetPartsFontSize", {I(1), I(8000), I(1)}), "Bool(true)");
    EXPECT_EQ(f.show("SetText", {I(1), S("AbgW"), I(1)}), "Bool(false)");
    EXPECT_EQ(f.size(1), (std::pair{0, 0}));
    EXPECT_EQ(f.glyph_bytes(), 0u);
    EXPECT_EQ(f.budget->in_use(), f.layout_bytes(1));
    EXPECT_EQ(log.take().size(), 1u);
  }
  // The size of the picture of "AbgW" at 40 px, and what its layout holds.
  BudgetFixture probe;
  ASSERT_EQ(probe.show("SetPartsFontSize", {I(1), I(40), I(1)}), "Bool(true)");
  ASSERT_EQ(probe.show("SetText", {I(1), S("AbgW"), I(1)}), "Bool(true)");
  const auto [w, h] = probe.size(1);
  ASSERT_GT(w, 0);
  const uint64_t picture = uint64_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h) * 4;
  const uint64_t layout = probe.budget->in_use() - picture;
  ASSERT_EQ(probe.glyph_bytes(), 0u) << "the glyphs are drawn with the picture, not before";
  struct Row {
    const char* what;
    uint64_t limit;
    bool drawn;
  };
  const Row rows[] = {
      {"exactly the picture and its layout", picture + layout, true},
      {"one byte short", picture + layout - 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BudgetFixture f;
    f.budget->set_limit(r.limit);
    testing_support::LogCapture log;
    ASSERT_EQ(f.show("SetPartsFontSize", {I(1), I(40), I(1)}), "Bool(true)");
    EXPECT_EQ(f.show("SetText", {I(1), S("AbgW"), I(1)}), r.drawn ? "Bool(true)" : "Bool(false)");
    EXPECT_EQ(f.glyph_bytes(), 0u);
    if (!r.drawn) {
      EXPECT_EQ(f.budget->in_use(), f.layout_bytes(1));
      EXPECT_EQ(log.take().size(), 1u);
      continue;
    }
    EXPECT_EQ(f.size(1), (std::pair{w, h}));
    // Drawn for the next frame: the glyphs then take their room, which the
    // budget has once the limit leaves it.
    f.budget->set_limit(core::kMaxLiveImageBytes);
    f.settle();
    EXPECT_TRUE(f.inked(1));
    EXPECT_GT(f.glyph_bytes(), 0u);
    EXPECT_TRUE(log.take().empty());
  }
}

// Glyph caches of large sizes (three ordinary sizes at the host's largest
// text scale) that fill the budget give way: a new text picture and a new
// CG are both accepted, the sizes used longest ago let go of for them, and
// the new text is drawn with its own glyphs.
TEST(PartsTextBudget, GlyphCachesOfLargeSizesGiveWayToANewTextPictureAndANewCg) {
  BudgetFixture f;
  f.with([](hll::HllState& hs) {
    gfx::font::set_text_scale(hs.parts.fonts, 2.5f);
    return 0;
  });
  std::string kanji;
  for (const char* k : {"漢", "字", "書", "道", "川", "山", "海", "空", "森", "雨"}) kanji += k;
  const core::VexlonString text = core::VexlonString::from_str_in(kanji, core::TextEncoding::ShiftJis);
  for (const int32_t size : {16, 20, 24}) {
    ASSERT_EQ(f.show("SetPartsFontSize", {I(1), I(size), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("SetText", {I(1), cell::String{1, text}, I(1)}), "Bool(true)");
    f.settle();
    ASSERT_TRUE(f.inked(1));
  }
  ASSERT_EQ(f.show("ReleaseParts", {I(1)}), "Void");
  const uint64_t cached = f.glyph_bytes();
  ASSERT_EQ(f.budget->in_use(), cached);
  // The budget is full of glyphs: it has room for neither the picture nor
  // the CG beside them.
  f.budget->set_limit(cached + 1000);
  testing_support::LogCapture log;
  ASSERT_EQ(f.show("SetPartsFontSize", {I(2), I(16), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("SetText", {I(2), S("New text"), I(1)}), "Bool(true)");
  f.settle();
  EXPECT_TRUE(f.inked(2));
  EXPECT_EQ(f.show("SetPartsCG", {I(3), S("bg"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.size(3), (std::pair{64, 64}));
  EXPECT_TRUE(log.take().empty());
  EXPECT_LE(f.budget->in_use(), f.budget->limit());
  EXPECT_LT(f.glyph_bytes(), cached);
  // The size used longest ago (40 px) went, which made room for all three;
  // it holds the glyphs of the new text now, made after the other two.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.fonts.gothic.caches->sizes(); }),
            (std::vector<float>{50, 60, 40}));
}

}  // namespace text_budget_test
}  // namespace parts_lib_test
