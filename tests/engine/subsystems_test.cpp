// The run's library state: the screen it gets, and the font settings that
// stop a start, named in the order they are applied.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "audio/mixer.h"
#include "core/encoding.h"
#include "engine/runtime.h"
#include "engine/state_json.h"
#include "engine/subsystems.h"
#include "gfx/font.h"
#include "gfx/font_defaults.h"
#include "gfx/pool.h"
#include "gfx/texture.h"
#include "testing/command.h"
#include "testing/data_writers.h"
#include "testing/gl_skip.h"
#include "testing/gothic_fonts.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/engine/bitmap_letter.h"
#include "vm/vm.h"

namespace subsystems_test {

namespace {

TEST(Subsystems, FontSettingsThatDoNotLoadStopTheStart) {
  testing_support::TempDir dir;
  const std::string empty_fnl = dir.write("fonts/empty.fnl", "").string();
  const std::string missing = (dir.path() / "fonts/missing.ttf").string();
  // A named pipe nobody writes to: a reader that opened it would wait for ever.
  const std::string fifo = (dir.path() / "fonts/pipe.ttf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir.path() / "fonts").string();
  auto not_a_file = [](const std::string& role, const std::string& setting, const std::string& file) {
    return "Failed to load " + role + " font '" + setting + "': \"" + file + "\" is not a file";
  };
  struct Case {
    const char* name;
    std::optional<std::string> mincho, gothic, custom, fnl;
    std::string error_start;
  };
  const Case cases[] = {
      {"no settings", {}, {}, {}, {}, ""},
      {"gothic", {}, missing, {}, {}, "Failed to load gothic font '" + missing + "': "},
      {"mincho before gothic", missing, missing, {}, {}, "Failed to load mincho font '" + missing + "': "},
      {"custom", {}, {}, missing + ":1", {}, "Failed to load custom font '" + missing + ":1': "},
      {"empty library",
       {},
       {},
       {},
       empty_fnl,
       "Failed to load .fnl font '" + empty_fnl + "': Unexpected EOF at offset 0 (needed 16 bytes, remaining 0)"},
      {"gothic from a device", {}, "/dev/zero", {}, {}, not_a_file("gothic", "/dev/zero", "/dev/zero")},
      {"gothic from a pipe", {}, fifo, {}, {}, not_a_file("gothic", fifo, fifo)},
      {"a face of a pipe", fifo + ":1", {}, {}, {}, not_a_file("mincho", fifo + ":1", fifo)},
      {"custom from a folder", {}, {}, folder, {}, not_a_file("custom", folder, folder)},
      {"library from a device", {}, {}, {}, "/dev/zero", not_a_file(".fnl", "/dev/zero", "/dev/zero")},
      {"library from a pipe", {}, {}, {}, fifo, not_a_file(".fnl", fifo, fifo)},
  };
  // Should anything open the pipe and wait on it, the alarm ends the program
  // instead of letting it hang.
  ::alarm(60);
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::GameConfig game;
    game.font_mincho = c.mincho;
    game.font_gothic = c.gothic;
    game.font_custom = c.custom;
    game.font_fnl = c.fnl;
    auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
    if (c.error_start.empty()) {
      ASSERT_TRUE(built.has_value()) << built.error();
      (*built)->with([](hll::HllState& s) {
        ASSERT_TRUE(s.gfx.has_value());
        EXPECT_EQ(s.gfx->screen.width, 32);
        EXPECT_EQ(s.gfx->screen.height, 24);
      });
    } else {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error().rfind(c.error_start, 0), 0u) << built.error();
    }
  }
  ::alarm(0);
}

// The screen is made first: one over the image limits ends the start with the
// context's error before any font setting is tried.
TEST(Subsystems, ScreenOverTheImageLimitsStopsTheStart) {
  testing_support::TempDir dir;
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 20000;
  options.screen_height = 4000;
  config::GameConfig game;
  game.font_gothic = (dir.path() / "missing.ttf").string();
  auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "Failed to initialize GfxContext: Invalid dimensions: 20000x4000");

  // Without a screen (a console) the size is not a picture and the start goes on.
  game.font_gothic.reset();
  engine::SubsystemOptions console;
  console.with_screen = false;
  auto headless = engine::engine_subsystems_new(game, options, {}, console, pool);
  ASSERT_TRUE(headless.has_value()) << headless.error();
  (*headless)->with([](hll::HllState& s) { EXPECT_FALSE(s.gfx.has_value()); });
}

// The game's .ex database completes the ini's sound groups before the mixer is
// built, and is the data libraries' database from the start; one that does
// not parse leaves the ini's groups alone.
TEST(Subsystems, TheExDatabaseCompletesTheSoundGroups) {
  const std::string table_name =
      "\x82\x64\x81\x51\x83\x54\x83\x45\x83\x93\x83\x68\x83\x4f\x83\x8b"
      "\x81\x5b\x83\x76\x90\xdd\x92\xe8";  // Ｅ＿サウンドグループ設定
  const std::string number = "\x83\x4f\x83\x8b\x81\x5b\x83\x76\x94\xd4\x8d\x86";  // グループ番号
  const std::string volume =
      "\x83\x66\x83\x74\x83\x48\x83\x8b\x83\x67\x83\x7b\x83\x8a\x83\x85"
      "\x81\x5b\x83\x80";  // デフォルトボリューム
  using data::ex::ExValueType;
  data::ex::ExFile ex{{testing_support::ex_block(
      table_name, testing_support::ex_table({testing_support::ex_field(ExValueType::Int, number),
                                             testing_support::ex_field(ExValueType::Float, volume)},
                                            {{testing_support::ex_int(2), testing_support::ex_float(0.4f)}}))}};
  gfx::WorkerPool pool(1);
  for (const bool parses : {true, false}) {
    SCOPED_TRACE(parses);
    testing_support::TempDir dir;
    dir.write("game.ex", parses ? testing_support::ex_file(ex) : testing_support::ByteVec{1, 2, 3});
    vm::VmOptions options;
    options.screen_width = 32;
    options.screen_height = 24;
    options.game_dir = dir.path().string();
    config::GameConfig game;
    game.start.code_name = core::VexlonString::from_raw("game.ain");
    game.script_image = dir.path() / "game.ain";
    game.mixer.groups = {{core::VexlonString::from_raw("Music"), 90}};
    auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    (*built)->with([&](hll::HllState& s) {
      auto mixer = s.audio.mixer->lock();
      ASSERT_EQ(mixer->configured_count(), parses ? 3u : 1u);
      EXPECT_EQ(mixer->groups()[0].default_volume, 90);
      if (parses) {
        EXPECT_EQ(mixer->groups()[2].default_volume, 40);
      }
      EXPECT_EQ(s.ex_data.database != nullptr, parses);
    });
  }
}

// Movies of a headless run start paused; a run with a screen plays them.
TEST(Subsystems, MoviesOfAHeadlessRunStartPaused) {
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  for (const bool headless : {false, true}) {
    config::GameConfig game;
    game.headless = headless;
    auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ((*built)->with([](hll::HllState& s) { return s.movies_start_paused; }), headless);
  }
}

// A machine with a small screen for a game in the given encoding.
vm::VmOptions small_screen(core::TextEncoding encoding) {
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  options.context = core::GameContext::make(encoding, std::nullopt);
  return options;
}

// The host's custom font draws every character it has, in both font managers
// and as the text shaper's main face, over the game's bitmap fonts only with
// the forcing policy; its fallback font is added for the encodings of
// scripts the default faces may lack, and left out in Shift-JIS games and
// when its file is no font.
TEST(Subsystems, HostCustomAndFallbackFontsReachTheManagers) {
  testing_support::TempDir dir;
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string vl_gothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
  const std::string not_a_font = dir.write("fonts/readme.txt", "no font").string();
  struct Case {
    const char* name;
    core::TextEncoding encoding;
    std::optional<std::string> custom, fallback;
    bool force;
    bool fallback_added;
  };
  const Case cases[] = {
      {"custom, preserving bitmap fonts", core::TextEncoding::ShiftJis, dejavu, {}, false, false},
      {"custom, forced over bitmap fonts", core::TextEncoding::ShiftJis, dejavu, {}, true, false},
      {"fallback in a Korean game", core::TextEncoding::Cp949, {}, vl_gothic, false, true},
      {"fallback in a Cyrillic game", core::TextEncoding::Cp1251, {}, vl_gothic, false, true},
      {"fallback in a UTF-8 game", core::TextEncoding::Utf8, {}, vl_gothic, false, true},
      {"fallback unused in Shift-JIS", core::TextEncoding::ShiftJis, {}, vl_gothic, false, false},
      {"fallback that is no font", core::TextEncoding::Utf8, {}, not_a_font, false, false},
  };
  gfx::WorkerPool pool(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vm::VmOptions options = small_screen(c.encoding);
    config::GameConfig game;
    game.font_gothic = vl_gothic;
    game.font_custom = c.custom;
    game.font_extra = c.fallback;
    game.custom_face_policy = c.force;
    auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    (*built)->with([&](hll::HllState& s) {
      ASSERT_TRUE(s.gfx.has_value());
      for (const gfx::font::FontManager* m : {&s.gfx->fonts, &s.parts.fonts}) {
        EXPECT_EQ(m->override_face.has_value(), c.custom.has_value());
        EXPECT_EQ(m->override_replaces_bitmap, c.force);
        // DejaVu has the Latin letter and lacks the kana the Gothic face has.
        EXPECT_EQ(gfx::font::face_for_char(*m, 0, 'A'), c.custom ? -1 : 0);
        EXPECT_EQ(gfx::font::face_for_char(*m, 0, 0x3042), 0);
        ASSERT_EQ(m->secondary_face.has_value(), c.fallback_added);
        if (c.fallback_added) {
          EXPECT_TRUE(m->secondary_face->has_glyph(0x3042));
        }
        EXPECT_TRUE(m->fallback_faces.empty());
      }
      ASSERT_EQ(s.gfx->shaper.primary.has_value(), c.custom.has_value());
      if (c.custom) {
        EXPECT_EQ(s.gfx->shaper.primary->path, dejavu);
      }
    });
  }
}

// The coverage image of one character drawn from a face at 24 pixels.
std::vector<uint8_t> glyph_pixels(const gfx::font::FontFace& face, uint32_t code) {
  gfx::font::FontFace f = face.copy();
  const gfx::font::GlyphRef g = gfx::font::face_glyph(f, code, 0, false, 24);
  return g.image ? g.image->pixels.bytes() : std::vector<uint8_t>{};
}

// A line of game text drawn into a fresh picture, and its measured width.
std::pair<std::vector<uint8_t>, float> draw_line(gfx::font::FontManager m, std::span<const uint8_t> text) {
  gfx::font::TextStyle style;
  style.size = 24;
  gfx::Texture t = gfx::texture::new_transparent(64, 40);
  gfx::font::draw_text(m, t, 4, text, style, 4, 0);
  return {t.pixels, gfx::font::measure_text(m, style, text)};
}

// Korean and UTF-8 games get Hangul, Cyrillic and UTF-8 games Cyrillic, when
// the Gothic face (and the secondary face, and for Cyrillic the fallback
// faces) lack it, from the first of the system's font files that has it, after
// the host's fallback font; files that are no fonts or cannot be read are
// passed over, and a face that already has the script, a script the encoding
// does not ask for, or a Shift-JIS game, adds nothing.
TEST(Subsystems, SystemFontsFillTheScriptsNoFaceHas) {
  const std::string hangul = "/usr/share/fonts/truetype/alee/Bandal.ttf";
  const std::string hangul_too = "/usr/share/fonts/truetype/alee/Guseul.ttf";
  if (!std::filesystem::exists(hangul) || !std::filesystem::exists(hangul_too))
    GTEST_SKIP() << "needs the Hangul fonts of fonts-alee (scripts/setup installs it)";
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string vl_gothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
  const std::string ipa_mincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
  testing_support::TempDir dir;
  // The device's folder and the other systems' files under the candidates'
  // names, in the order they are tried. Hangul: no font, then two with
  // Hangul; Cyrillic: Hangul without Cyrillic, then Cyrillic (also the
  // default Gothic face).
  const std::filesystem::path system = dir.path() / "system";
  const std::filesystem::path machine = dir.path() / "machine";
  dir.write("system/NotoSansCJK-Regular.ttc", "no font");
  std::filesystem::create_directories(machine / "usr/share/fonts/opentype/noto");
  std::filesystem::create_symlink(hangul, machine / "usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  std::filesystem::create_directories(machine / "usr/share/fonts/truetype/nanum");
  std::filesystem::create_symlink(hangul_too, machine / "usr/share/fonts/truetype/nanum/NanumGothic.ttf");
  std::filesystem::create_symlink(hangul, system / "Roboto-VF.ttf");
  std::filesystem::create_symlink(dejavu, system / "Roboto-Regular.ttf");
  gfx::font::FontsRoot roots;
  roots.set_system(gfx::font::SystemFonts(system, machine));
  engine::SubsystemOptions host;
  host.fonts_root = &roots;

  enum class Added { Nothing, Hangul, Cyrillic, HostFallback };
  struct Case {
    const char* name;
    core::TextEncoding encoding;
    std::string gothic, mincho;
    std::optional<std::string> host_fallback;
    Added added;
  };
  const Case cases[] = {
      {"Korean game without Hangul", core::TextEncoding::Cp949, vl_gothic, ipa_mincho, {}, Added::Hangul},
      {"UTF-8 game without Hangul", core::TextEncoding::Utf8, vl_gothic, ipa_mincho, {}, Added::Hangul},
      {"Shift-JIS game without Hangul", core::TextEncoding::ShiftJis, vl_gothic, ipa_mincho, {}, Added::Nothing},
      {"Korean game whose Gothic has Hangul", core::TextEncoding::Cp949, hangul, ipa_mincho, {}, Added::Nothing},
      // A Mincho face with Hangul does not spare the search: the system face
      // then draws the Gothic text's Hangul.
      {"Korean game whose Mincho alone has Hangul", core::TextEncoding::Cp949, vl_gothic, hangul, {}, Added::Hangul},
      {"Korean game without Cyrillic", core::TextEncoding::Cp949, hangul, hangul, {}, Added::Nothing},
      {"Cyrillic game without Hangul", core::TextEncoding::Cp1251, dejavu, dejavu, {}, Added::Nothing},
      {"Cyrillic game without Cyrillic", core::TextEncoding::Cp1251, hangul, hangul, {}, Added::Cyrillic},
      {"UTF-8 game without Cyrillic", core::TextEncoding::Utf8, hangul, hangul, {}, Added::Cyrillic},
      {"host fallback with Hangul", core::TextEncoding::Cp949, vl_gothic, ipa_mincho, hangul_too, Added::HostFallback},
  };
  const gfx::font::FontFace hangul_face = *gfx::font::load_face_file(hangul);
  const gfx::font::FontFace dejavu_face = *gfx::font::load_face_file(dejavu);
  const gfx::font::FontFace host_face = *gfx::font::load_face_file(hangul_too);
  gfx::WorkerPool pool(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vm::VmOptions options = small_screen(c.encoding);
    config::GameConfig game;
    game.font_gothic = c.gothic;
    game.font_mincho = c.mincho;
    game.font_extra = c.host_fallback;
    auto built = engine::engine_subsystems_new(game, options, {}, host, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    (*built)->with([&](hll::HllState& s) {
      ASSERT_TRUE(s.gfx.has_value());
      for (const gfx::font::FontManager* m : {&s.gfx->fonts, &s.parts.fonts}) {
        EXPECT_TRUE(m->fallback_faces.empty());
        ASSERT_EQ(m->secondary_face.has_value(), c.added != Added::Nothing);
        if (c.added == Added::Hangul) {
          EXPECT_EQ(glyph_pixels(*m->secondary_face, 0xAC00), glyph_pixels(hangul_face, 0xAC00));
        }
        if (c.added == Added::HostFallback) {
          EXPECT_EQ(glyph_pixels(*m->secondary_face, 0xAC00), glyph_pixels(host_face, 0xAC00));
        }
        if (c.added == Added::Cyrillic) {
          EXPECT_EQ(glyph_pixels(*m->secondary_face, 0x0416), glyph_pixels(dejavu_face, 0x0416));
          EXPECT_EQ(gfx::font::face_for_char(*m, 0, 0x0416), 2);
        }
      }
    });
    if (c.added != Added::Hangul) continue;
    // The Korean syllable is drawn and measured with the system face, as by a
    // game whose Gothic face is that font, and not as a missing character.
    (*built)->with([&](hll::HllState& s) {
      EXPECT_EQ(gfx::font::face_for_char(s.gfx->fonts, 0, 0xAC00), 2);
      const auto text = core::encoding::encode("가", c.encoding);
      gfx::font::FontManager reference = gfx::font::make_manager(hangul_face.copy(), hangul_face.copy());
      reference.encoding = c.encoding;
      const auto [pixels, width] = draw_line(s.gfx->fonts, text);
      const auto [want_pixels, want_width] = draw_line(reference, text);
      EXPECT_TRUE(pixels == want_pixels) << "the syllable is not drawn from the system face";
      EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b != 0; })) << "no ink";
      EXPECT_EQ(width, want_width);
    });
  }
}

// The parts engine's font manager starts as the screen's: the same faces,
// encoding and settings, the host's text scale included.
TEST(Subsystems, PartsFontsFollowTheScreens) {
  testing_support::TempDir dir;
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  config::GameConfig game;
  game.font_gothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
  game.text_scale = 1.5f;
  auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
  ASSERT_TRUE(built.has_value()) << built.error();
  (*built)->with([](hll::HllState& s) {
    ASSERT_TRUE(s.gfx.has_value());
    const gfx::font::FontManager& screen = s.gfx->fonts;
    const gfx::font::FontManager& parts = s.parts.fonts;
    ASSERT_NE(screen.gothic.font, nullptr);
    EXPECT_EQ(parts.gothic.font, screen.gothic.font);
    EXPECT_EQ(parts.mincho.font, screen.mincho.font);
    EXPECT_EQ(parts.encoding, screen.encoding);
    EXPECT_EQ(screen.text_scale, 1.5f);
    EXPECT_EQ(parts.text_scale, 1.5f);
    EXPECT_EQ(parts.proportional, screen.proportional);
    // Both count their text pictures in the run's one image budget.
    ASSERT_NE(s.assets, nullptr);
    EXPECT_EQ(screen.image_budget, s.assets->image_budget());
    EXPECT_EQ(parts.image_budget, s.assets->image_budget());
    EXPECT_EQ(s.assets->image_budget()->limit(), core::kMaxLiveImageBytes);
  });
  // Another run in the process has a budget of its own.
  auto other = engine::engine_subsystems_new(game, options, {}, {}, pool);
  ASSERT_TRUE(other.has_value()) << other.error();
  const auto budget_of = [](hll::StateHandle& h) {
    return h->with([](hll::HllState& s) { return s.assets->image_budget(); });
  };
  EXPECT_NE(budget_of(*other), budget_of(*built));
}

// The machine's horizontal text scale and proportional flag reach both font
// managers, and the game's font library fills their bitmap slots; a library
// switches edge padding on unless quirk byte 4 keeps it off.
TEST(Subsystems, TextOptionsAndTheFontLibraryReachBothManagers) {
  testing_support::TempDir dir;
  const std::string fnl =
      dir.write("fonts/game.fnl", testing_support::fna_file({{testing_support::FnaFaceSpec{8, 0, {}}}})).string();
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  options.font_x_scale = 0.9375f;
  options.font_proportional = true;
  config::GameConfig game;
  game.font_fnl = fnl;
  for (const bool padding_off : {false, true}) {
    SCOPED_TRACE(padding_off);
    hll::EngineOptions quirks{};
    quirks[4] = padding_off ? 1 : 0;
    auto built = engine::engine_subsystems_new(game, options, quirks, {}, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    (*built)->with([&](hll::HllState& s) {
      ASSERT_TRUE(s.gfx.has_value());
      for (const gfx::font::FontManager* m : {&s.gfx->fonts, &s.parts.fonts}) {
        EXPECT_EQ(m->x_scale, 0.9375f);
        EXPECT_TRUE(m->proportional);
        EXPECT_TRUE(m->custom_slots[0].has_value());
        EXPECT_EQ(m->edge_padding, !padding_off);
      }
    });
  }
}

// The font library the game folder ships fills the bitmap slots of both font
// managers, so text in faces 256 and up is drawn from it; a configured library
// is loaded after it and wins the slots it fills. A folder's library that
// cannot be read, parsed or loaded leaves the default faces and never stops
// the start.
TEST(Subsystems, TheGameFoldersFontLibraryFillsBothManagers) {
  enum class Kind { None, File, Folder, Pipe };
  struct Case {
    const char* name;
    Kind kind;
    testing_support::ByteVec bytes;    // the folder's "game.fnl" when it is a file
    std::vector<uint16_t> configured;  // block widths of a configured library; none without one
    std::array<int32_t, 2> slots;      // the block width drawn by faces 256 and 257; 0: the Gothic face
  };
  const testing_support::ByteVec folders = testing_support::fna_block_letters(16, {11, 5});
  const std::string_view not_fna("FNB\0 and more than sixteen bytes", 32);
  const testing_support::ByteVec no_library(not_fna.begin(), not_fna.end());
  const Case cases[] = {
      {"the folder's library", Kind::File, folders, {}, {11, 5}},
      {"a configured library over it", Kind::File, folders, {7}, {7, 5}},
      {"a configured library alone", Kind::None, {}, {7}, {7, 0}},
      {"an empty file", Kind::File, {}, {}, {0, 0}},
      {"a file that is no library", Kind::File, no_library, {}, {0, 0}},
      {"a library without fonts", Kind::File, testing_support::fna_file({}), {}, {0, 0}},
      {"a folder of that name", Kind::Folder, {}, {}, {0, 0}},
      {"a named pipe of that name", Kind::Pipe, {}, {}, {0, 0}},
      {"a broken one under a configured one", Kind::File, no_library, {7}, {7, 0}},
  };
  // Should anything open the pipe and wait on it, the alarm ends the program
  // instead of letting it hang.
  ::alarm(60);
  gfx::WorkerPool pool(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::filesystem::path library = dir.path() / "game" / "game.fnl";
    std::filesystem::create_directories(library.parent_path());
    if (c.kind == Kind::File) dir.write("game/game.fnl", c.bytes);
    if (c.kind == Kind::Folder) std::filesystem::create_directories(library);
    if (c.kind == Kind::Pipe) ASSERT_EQ(::mkfifo(library.c_str(), 0600), 0);
    vm::VmOptions options;
    options.screen_width = 32;
    options.screen_height = 24;
    options.game_dir = (dir.path() / "game").string();
    config::GameConfig game;
    game.start.code_name = core::VexlonString::from_raw("game.ain");
    game.script_image = dir.path() / "game" / "game.ain";
    game.font_gothic = testing_support::kVlGothicFile;
    if (!c.configured.empty())
      game.font_fnl = dir.write("configured.fnl", testing_support::fna_block_letters(16, c.configured)).string();
    auto built = engine::engine_subsystems_new(game, options, {}, {}, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    (*built)->with([&](hll::HllState& s) {
      ASSERT_TRUE(s.gfx.has_value());
      for (gfx::font::FontManager* m : {&s.gfx->fonts, &s.parts.fonts}) {
        SCOPED_TRACE(m == &s.parts.fonts ? "parts engine" : "graphics context");
        const engine_test::LetterInk gothic = engine_test::letter_ink(*m, 0);
        ASSERT_GT(gothic.inked, 0);
        ASSERT_FALSE(gothic.solid);
        for (std::size_t j = 0; j < c.slots.size(); ++j) {
          SCOPED_TRACE(j);
          EXPECT_EQ(m->custom_slots[j].has_value(), c.slots[j] != 0);
          const engine_test::LetterInk drawn = engine_test::letter_ink(*m, static_cast<uint32_t>(256 + j));
          EXPECT_EQ(drawn, c.slots[j] != 0 ? engine_test::block_letter(c.slots[j], 16) : gothic);
        }
        EXPECT_FALSE(m->custom_slots[2].has_value());
        // A library that filled a slot switches edge padding on.
        EXPECT_EQ(m->edge_padding, c.slots[0] != 0);
      }
    });
  }
  ::alarm(0);
}

// Quirk bytes 1 to 4 are the font managers' last four flags, in order, on the
// screen's manager and the parts engine's alike; byte 4 also takes the edge
// padding a font library switched on.
TEST(Subsystems, QuirkBytesSetBothFontManagersFlags) {
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  struct Case {
    std::size_t byte;  // the one byte set; 0 sets none of the four
    std::array<bool, 4> flags;
    bool padding_after;
  };
  const Case cases[] = {
      {0, {false, false, false, false}, true}, {1, {true, false, false, false}, true},
      {2, {false, true, false, false}, true},  {3, {false, false, true, false}, true},
      {4, {false, false, false, true}, false},
  };
  const auto flags_of = [](const gfx::font::FontManager& m) {
    return std::array<bool, 4>{m.caret_as_e_acute, m.kana_no_as_e_acute, m.fnl_keeps_edge_padding_off,
                               m.force_no_edge_padding};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    hll::EngineOptions quirks{};
    if (c.byte != 0) quirks[c.byte] = 1;
    auto built = engine::engine_subsystems_new(config::GameConfig{}, options, quirks, {}, pool);
    ASSERT_TRUE(built.has_value()) << built.error();
    (*built)->with([&](hll::HllState& s) {
      EXPECT_EQ(s.options, quirks);
      ASSERT_TRUE(s.gfx.has_value());
      EXPECT_EQ(flags_of(s.gfx->fonts), c.flags);
      EXPECT_EQ(flags_of(s.parts.fonts), c.flags);
      // As a font library leaves them when it may pad.
      s.gfx->fonts.edge_padding = s.parts.fonts.edge_padding = true;
    });
    hll::state::apply_engine_options(*built, options, quirks);
    (*built)->with([&](hll::HllState& s) {
      EXPECT_EQ(s.gfx->fonts.edge_padding, c.padding_after);
      EXPECT_EQ(s.parts.fonts.edge_padding, c.padding_after);
    });
  }
  // A state without a host starts with none of them.
  hll::StateHandle bare = testing_support::headless_shared(4, 4);
  bare->with([&](hll::HllState& s) {
    EXPECT_EQ(s.options, hll::EngineOptions{});
    EXPECT_EQ(flags_of(s.parts.fonts), (std::array<bool, 4>{}));
  });
}

}  // namespace

// A state built with GL asked for, its renderer as the state document names it.
std::string gl_run_outcome() {
  testing_support::LogCapture log;
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 32;
  options.screen_height = 24;
  engine::SubsystemOptions host;
  host.use_gl = true;
  auto built = engine::engine_subsystems_new(config::GameConfig{}, options, {}, host, pool);
  if (!built) return "refused: " + built.error();
  engine::RuntimeState rs;
  rs.gl_renderer = (*built)->with([](hll::HllState& s) { return s.gfx && s.gfx->gl != nullptr; });
  const nlohmann::json doc = engine::state_json_base(rs, "cached", "ok", "running");
  std::string out = "renderer=" + doc["media"]["renderer"].get<std::string>();
  for (const std::string& line : log.leveled_lines()) out += "\nlog: " + line;
  return out;
}

TEST(Subsystems, AGlRunGetsTheBackEndAndSaysGl) {
  engine::RuntimeState rs;
  EXPECT_EQ(engine::state_json_base(rs, "cached", "ok", "running")["media"]["renderer"], "software");
  auto probe = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(probe);
  probe->reset();
  EXPECT_EQ(gl_run_outcome(), "renderer=gl");
}

// Run in a child process whose EGL loader finds no vendor library.
TEST(SubsystemsGlRefusal, DISABLED_Child) { std::printf("[%s]\n", gl_run_outcome().c_str()); }

TEST(SubsystemsGlRefusal, WithoutEglTheRunWarnsOnceAndDrawsOnTheCpu) {
  const std::string out = testing_support::run_own_test(
                              "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json ASAN_OPTIONS=detect_leaks=0",
                              "SubsystemsGlRefusal.DISABLED_Child")
                              .out;
  EXPECT_NE(out.find("[renderer=software\nlog: 1 GL rendering was asked for but is not available (OpenGL error: no "
                     "EGL display: EGL error 0x"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("); frames are drawn on the CPU]"), std::string::npos) << out;
}

}  // namespace subsystems_test
