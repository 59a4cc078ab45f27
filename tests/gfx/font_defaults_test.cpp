// Default Gothic and Mincho faces: the candidate lists over a fonts root and a
// system folder, and the cache kept per fonts-root value.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "font_util.h"
#include "gfx/font_defaults.h"
#include "testing/temp_dir.h"

namespace font_defaults_test {

namespace {

using namespace gfx::font;
namespace fs = std::filesystem;

// Links a real font file under a candidate's name (no font enters the repository).
void link_font(const fs::path& at, const char* target) {
  fs::create_directories(at.parent_path());
  fs::create_symlink(target, at);
}

bool same_font(const FontFace& a, const FontFace& b) { return a.font == b.font; }

// Whether two faces come from the same font file, by the glyphs and advances
// of a few characters.
bool same_glyphs(const FontFace& a, const FontFace& b) {
  for (uint32_t c : {0x41u, 0x416u, 0x3042u, 0xAC00u, 0xD55Cu}) {
    const uint32_t ga = a.font->glyph_id(c), gb = b.font->glyph_id(c);
    if (ga != gb || a.font->advance(ga) != b.font->advance(gb)) return false;
  }
  return true;
}

TEST(DefaultFonts, CandidateListsFollowTheRoot) {
  const auto g = gothic_candidates(std::string("/data/fonts"), "/sys");
  ASSERT_EQ(g.size(), 11u);
  EXPECT_EQ(g[0], "/data/fonts/VL-Gothic-Regular.ttf");
  EXPECT_EQ(g[3], "/data/translation/NotoSansCJKsc-Regular.otf");
  EXPECT_EQ(g[5], "/sys/NotoSansCJK-Regular.ttc");
  EXPECT_EQ(gothic_candidates(std::string("fonts"), "/sys")[3], "translation/NotoSansCJKsc-Regular.otf");
  EXPECT_EQ(gothic_candidates(std::string("/data/fonts/"), "/sys")[3], "/data/translation/NotoSansCJKsc-Regular.otf");
  EXPECT_EQ(gothic_candidates(std::string("/"), "/sys").size(), 10u);  // no parent of the file-system root
  EXPECT_EQ(gothic_candidates(std::nullopt, "/sys").size(), 6u);
  const auto mi = mincho_candidates(std::string("/r"), "/sys");
  ASSERT_EQ(mi.size(), 5u);
  EXPECT_EQ(mi[0], "/r/HanaMinA.ttf");
  EXPECT_EQ(mi[4], "/sys/NotoSansCJK-Regular.ttc");
}

// A desktop's system fonts are the files its font configuration found under
// any candidate's name: every found name of a list in the list's order, the
// fonts-root names included, after the fonts root's own entries.
TEST(DefaultFonts, CandidateListsOverFoundFiles) {
  SystemFonts found;
  found.found.emplace();
  (*found.found)["NotoSansCJK-Regular.ttc"] = "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc";
  (*found.found)["VL-Gothic-Regular.ttf"] = "/usr/share/fonts/vl/VL-Gothic-Regular.ttf";
  (*found.found)["HanaMinA.ttf"] = "/usr/share/fonts/hana/HanaMinA.ttf";
  SystemFonts nothing;
  nothing.found.emplace();
  struct Row {
    const char* what;
    std::vector<fs::path> got;
    std::vector<fs::path> want;
  };
  const std::vector<Row> rows = {
      {"Gothic without a root",
       gothic_candidates(std::nullopt, found),
       {"/usr/share/fonts/vl/VL-Gothic-Regular.ttf", "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc"}},
      {"Gothic after the root's entries",
       gothic_candidates(std::string("/r"), found),
       {"/r/VL-Gothic-Regular.ttf", "/r/Konatu.ttf", "/r/KonatuTohaba.ttf", "/translation/NotoSansCJKsc-Regular.otf",
        "/r/NotoSansCJKsc-Regular.otf", "/usr/share/fonts/vl/VL-Gothic-Regular.ttf",
        "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc"}},
      {"Mincho without a root",
       mincho_candidates(std::nullopt, found),
       {"/usr/share/fonts/hana/HanaMinA.ttf", "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc"}},
      {"nothing found", gothic_candidates(std::nullopt, nothing), {}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  // The runner asks for every name of the lists, each once: the default
  // faces' first, then the scripts' (only one of those is new).
  const auto names = default_font_names();
  EXPECT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "VL-Gothic-Regular.ttf");
  EXPECT_EQ(names[13], "NotoSerifCJK-Regular.ttc");
  EXPECT_EQ(names.back(), "NotoSans-Regular.ttf");
}

TEST(DefaultFonts, SearchesTheRootThenTheSystemFolder) {
  testing_support::TempDir dir;
  const fs::path system = dir.path() / "system";
  const fs::path root = dir.path() / "root";
  link_font(system / "NotoSansCJK-Regular.ttc", font_test::kGothicFile);
  fs::create_directories(root);

  // No root: both faces from the system collection, loaded separately.
  FontsRoot roots(system.string());
  auto m = load_default_fonts(roots);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(m->gothic.has_glyph(0x3042));
  EXPECT_FALSE(same_font(m->gothic, m->mincho));
  EXPECT_EQ(m->draw_weight, 700);
  EXPECT_EQ(m->draw_size, 16);

  // A root with only a Mincho file: Gothic from the system folder, Mincho from the root.
  link_font(root / "HanaMinA.ttf", font_test::kMinchoFile);
  // A Gothic candidate that is not a font is skipped.
  dir.write("root/VL-Gothic-Regular.ttf", "not a font at all");
  roots.set(root.string());
  auto m2 = load_default_fonts(roots);
  ASSERT_TRUE(m2);
  EXPECT_EQ(roots.searches(), 2);
  const FontFace ipa = font_test::load(font_test::kMinchoFile);
  // Mincho is IPA Mincho, Gothic is VL Gothic: their glyph ids for 漢 differ.
  EXPECT_EQ(m2->mincho.font->glyph_id(0x6F22), ipa.font->glyph_id(0x6F22));
  EXPECT_NE(m2->gothic.font->glyph_id(0x6F22), ipa.font->glyph_id(0x6F22));

  // The next manager for the same root reads no file and shares the fonts.
  auto m3 = load_default_fonts(roots);
  ASSERT_TRUE(m3);
  EXPECT_EQ(roots.searches(), 2);
  EXPECT_TRUE(same_font(m3->gothic, m2->gothic));
  EXPECT_TRUE(m3->gothic.caches->sizes().empty());
  roots.set(root.string());
  ASSERT_TRUE(load_default_fonts(roots));
  EXPECT_EQ(roots.searches(), 2);
  roots.set(std::nullopt);
  ASSERT_TRUE(load_default_fonts(roots));
  EXPECT_EQ(roots.searches(), 3);

  // A desktop's found files stand for the folder; changing them searches again.
  link_font(dir.path() / "desktop" / "vl" / "VL-Gothic-Regular.ttf", font_test::kGothicFile);
  SystemFonts desktop;
  desktop.found.emplace();
  (*desktop.found)["VL-Gothic-Regular.ttf"] = dir.path() / "desktop" / "vl" / "VL-Gothic-Regular.ttf";
  roots.set_system(desktop);
  auto m4 = load_default_fonts(roots);
  ASSERT_TRUE(m4) << m4.error().message();
  EXPECT_EQ(roots.searches(), 4);
  EXPECT_TRUE(m4->gothic.has_glyph(0x3042));
  desktop.found->clear();
  roots.set_system(desktop);
  EXPECT_FALSE(load_default_fonts(roots)) << "the folder is not searched when the desktop found nothing";
}

TEST(DefaultFonts, MissingGothicIsAnErrorAndMissingMinchoCopiesGothic) {
  testing_support::TempDir dir;
  FontsRoot empty((dir.path() / "none").string());
  const auto none = load_default_fonts(empty);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, gfx::GfxError::Kind::Font);
  EXPECT_EQ(none.error().text, "no default Gothic TTF/OTF font found in fonts_root or /system/fonts");
  EXPECT_EQ(empty.searches(), 0);

  link_font(dir.path() / "root" / "Konatu.ttf", font_test::kGothicFile);
  empty.set((dir.path() / "root").string());
  const auto m = load_default_fonts(empty);
  ASSERT_TRUE(m);
  EXPECT_TRUE(same_font(m->gothic, m->mincho));
}

// The files tried for Hangul and for Cyrillic, in order: the other systems'
// fixed files under the system's root, the device's folder for its own, or on
// a desktop the file its font configuration found under that name.
TEST(DefaultFonts, ScriptCandidatesAreEachSystemsFilesInOrder) {
  const SystemFonts folder("/sys", "/m");
  EXPECT_EQ(hangul_system_candidates(folder),
            (std::vector<fs::path>{"/m/System/Library/Fonts/AppleSDGothicNeo.ttc",
                                   "/m/System/Library/Fonts/Core/AppleSDGothicNeo.ttc", "/sys/NotoSansCJK-Regular.ttc",
                                   "/m/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                   "/m/usr/share/fonts/truetype/nanum/NanumGothic.ttf"}));
  EXPECT_EQ(
      cyrillic_system_candidates(folder),
      (std::vector<fs::path>{"/m/System/Library/Fonts/Helvetica.ttc", "/m/System/Library/Fonts/Core/Helvetica.ttc",
                             "/sys/Roboto-VF.ttf", "/sys/Roboto-Regular.ttf", "/sys/NotoSans-Regular.ttf",
                             "/m/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                             "/m/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}));
  // The device itself looks at the fixed files where they are.
  EXPECT_EQ(hangul_system_candidates(SystemFonts())[0], "/System/Library/Fonts/AppleSDGothicNeo.ttc");
  EXPECT_EQ(cyrillic_system_candidates(SystemFonts())[3], "/system/fonts/Roboto-Regular.ttf");
  SystemFonts desktop;
  desktop.found.emplace();
  (*desktop.found)["NotoSans-Regular.ttf"] = "/usr/share/fonts/noto/NotoSans-Regular.ttf";
  EXPECT_EQ(cyrillic_system_candidates(desktop),
            (std::vector<fs::path>{"/System/Library/Fonts/Helvetica.ttc", "/System/Library/Fonts/Core/Helvetica.ttc",
                                   "/usr/share/fonts/noto/NotoSans-Regular.ttf",
                                   "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}));
  EXPECT_EQ(hangul_system_candidates(desktop).size(), 4u) << "the folder's collection was not found";
}

// Hangul first, then Cyrillic: each script no face has comes from the first
// file of its list that has it, passing over files that are missing, no fonts,
// folders or fonts without the script; a script some face has is not looked
// for.
TEST(DefaultFonts, SystemScriptFacesComeFromTheFirstFileWithTheScript) {
  const char* hangul = "/usr/share/fonts/truetype/alee/Bandal.ttf";
  const char* hangul_too = "/usr/share/fonts/truetype/alee/Guseul.ttf";
  if (!fs::exists(hangul) || !fs::exists(hangul_too))
    GTEST_SKIP() << "needs the Hangul fonts of fonts-alee (scripts/setup installs it)";
  testing_support::TempDir dir;
  const fs::path system = dir.path() / "system";
  const fs::path root = dir.path() / "machine";
  // Hangul: the first Apple file is no font, the second a folder, the
  // device's collection has Cyrillic but no Hangul, then two files with
  // Hangul (and the device's variable Roboto, of the other list, has Hangul).
  dir.write("machine/System/Library/Fonts/AppleSDGothicNeo.ttc", "no font");
  fs::create_directories(root / "System/Library/Fonts/Core/AppleSDGothicNeo.ttc");
  link_font(system / "NotoSansCJK-Regular.ttc", font_test::kGothicFile);
  link_font(root / "usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", hangul);
  link_font(root / "usr/share/fonts/truetype/nanum/NanumGothic.ttf", hangul_too);
  // Cyrillic: Helvetica is missing, the device's variable Roboto has only
  // Hangul, then two files with Cyrillic (the device's collection, of the
  // other list, has it too).
  link_font(system / "Roboto-VF.ttf", hangul_too);
  link_font(system / "Roboto-Regular.ttf", font_test::kKernFile);
  link_font(root / "usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font_test::kGothicFile);
  FontsRoot roots;
  roots.set_system(SystemFonts(system, root));

  const auto coverage = file_script_coverage(hangul, 0);
  ASSERT_TRUE(coverage);
  EXPECT_TRUE(coverage->hangul);
  EXPECT_FALSE(coverage->cyrillic);
  EXPECT_FALSE(file_script_coverage(root / "System/Library/Fonts/AppleSDGothicNeo.ttc", 0));
  EXPECT_FALSE(file_script_coverage(root / "System/Library/Fonts/Core/AppleSDGothicNeo.ttc", 0));
  EXPECT_FALSE(file_script_coverage(system / "missing.ttf", 0));

  const FontFace dejavu = font_test::load(font_test::kKernFile);
  const FontFace bandal = font_test::load(hangul);
  const FontFace vl_gothic = font_test::load(font_test::kGothicFile);
  ASSERT_FALSE(same_glyphs(bandal, font_test::load(hangul_too)));
  ASSERT_FALSE(same_glyphs(dejavu, vl_gothic));
  ASSERT_TRUE(vl_gothic.has_cyrillic);
  ASSERT_FALSE(vl_gothic.has_hangul);
  const auto found_hangul = find_hangul_system_font(roots);
  ASSERT_TRUE(found_hangul);
  EXPECT_TRUE(same_glyphs(*found_hangul, bandal)) << "the first with Hangul";
  const auto found_cyrillic = find_cyrillic_system_font(roots);
  ASSERT_TRUE(found_cyrillic);
  EXPECT_TRUE(same_glyphs(*found_cyrillic, dejavu)) << "the first with Cyrillic";
  FontsRoot bare;
  bare.set_system(SystemFonts(dir.path() / "none", dir.path() / "none"));
  EXPECT_FALSE(find_hangul_system_font(bare));
  EXPECT_FALSE(find_cyrillic_system_font(bare));

  const SystemScripts both{.hangul = true, .cyrillic = true};
  struct Case {
    const char* name;
    SystemScripts scripts;
    bool cyrillic_missing;  // the Gothic face is taken as lacking Cyrillic too
    bool mincho_hangul;     // the Mincho face is taken as having Hangul
    bool hangul_added;      // as the secondary face
    bool cyrillic_added;    // after it
  };
  const Case cases[] = {
      {"Hangul missing", both, false, false, true, false},
      {"Hangul and Cyrillic missing", both, true, false, true, true},
      {"only Hangul asked for", {.hangul = true}, true, false, true, false},
      {"only Cyrillic asked for", {.cyrillic = true}, true, false, false, true},
      {"nothing asked for", {}, true, false, false, false},
      // A Mincho face with Hangul does not spare the search: only the Gothic
      // and the secondary face count.
      {"Hangul only in the Mincho face", both, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontManager m = make_manager(dejavu.copy(), dejavu.copy());
    m.gothic.has_cyrillic = !c.cyrillic_missing;
    m.mincho.has_hangul = c.mincho_hangul;
    add_system_script_faces(m, roots, c.scripts);
    const std::size_t added = std::size_t{c.hangul_added} + std::size_t{c.cyrillic_added};
    ASSERT_EQ(m.secondary_face.has_value(), added > 0);
    ASSERT_EQ(m.fallback_faces.size(), added > 0 ? added - 1 : 0);
    if (c.hangul_added) {
      EXPECT_TRUE(same_glyphs(*m.secondary_face, bandal));
    }
    if (c.cyrillic_added) {
      const FontFace& cyrillic = c.hangul_added ? m.fallback_faces[0] : *m.secondary_face;
      EXPECT_TRUE(same_glyphs(cyrillic, dejavu));
    }
    // Once the scripts are there, another pass adds nothing.
    add_system_script_faces(m, roots, c.scripts);
    EXPECT_EQ(m.fallback_faces.size(), added > 0 ? added - 1 : 0);
  }
}

TEST(DefaultFonts, RootChangesAndLoadsRaceSafely) {
  // Run under ThreadSanitizer too: setting the root and loading from two threads.
  testing_support::TempDir dir;
  link_font(dir.path() / "a" / "VL-Gothic-Regular.ttf", font_test::kGothicFile);
  FontsRoot roots((dir.path() / "sys").string());
  roots.set((dir.path() / "a").string());
  std::atomic<bool> loading_done = false;
  std::thread loader([&] {
    for (int i = 0; i < 20; ++i) {
      auto m = load_default_fonts(roots);
      if (m) face_glyph(m->gothic, 0x3042, 0, false, 12);
    }
    loading_done = true;
  });
  // The root keeps changing for as long as the loads run, so that the two
  // threads really meet in the cache.
  for (int i = 0; !loading_done; ++i)
    roots.set(i % 2 ? std::optional<std::string>((dir.path() / "a").string()) : std::nullopt);
  loader.join();
  roots.set((dir.path() / "a").string());
  EXPECT_TRUE(load_default_fonts(roots));
}

}  // namespace

}  // namespace font_defaults_test
