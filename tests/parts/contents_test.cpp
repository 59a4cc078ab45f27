// CG, loop-CG, gauge, 3-D layer and movie contents of part states, the asset
// source they load through, and CG name numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "assets/asset_manager.h"
#include "gfx/texture.h"
#include "parts/asset_source.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/outside_content.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace contents_test {

using namespace parts;
using core::VexlonString;

namespace {

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }
std::string text(const VexlonString& s) { return {s.bytes().begin(), s.bytes().end()}; }
// The engine's name tables are keyed by raw bytes while the calls take a VexlonString, so a test
// stores under key("red") and asks with str("red"); both must hold the same bytes to match.
std::vector<uint8_t> key(std::string_view s) { return {s.begin(), s.end()}; }

// A w x h image whose every pixel is `fill` (RGBA, with R the low byte).
std::shared_ptr<const cg::CgImage> solid(int32_t w, int32_t h, uint32_t fill) {
  // Widening w first makes the whole product std::size_t, so large sizes do not overflow int32_t.
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  // The copy uses the host's byte order: on a little-endian machine 0xFF0000FF is stored as FF 00
  // 00 FF, an opaque red pixel.
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &fill, 4);
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = true;
  image.has_pixel = true;
  // The pixels sit behind a shared pointer, so copying the CgImage or storing it under several
  // numbers adds no second buffer.
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

uint32_t pixel(const gfx::Texture& t, int32_t x, int32_t y) { return gfx::texture::get_pixel(t, x, y); }

PartsEngineState engine() { return new_engine(640, 480); }

// A game folder whose CG archive holds the given raw CGs (see
// testing_support::make_raw_cg), read through the counting fake codec.
struct CgArchive {
  // The folder, the counter and then the manager: members are destroyed in reverse, so the manager
  // goes before the files it was opened on and before the counter its codec writes to.
  testing_support::TempDir tmp;
  int decodes = 0;
  std::optional<assets::AssetManager> assets;

  // The order of the entries matters: tests also ask for these CGs by number, and the first entry
  // is number 1.
  explicit CgArchive(const std::vector<std::pair<std::string, testing_support::ByteVec>>& cgs) {
    std::vector<testing_support::AfaEntrySpec> entries;
    for (const auto& [name, bytes] : cgs) {
      testing_support::AfaEntrySpec entry;
      entry.name = testing_support::bytes_of(name);
      entry.data = bytes;
      entries.push_back(std::move(entry));
    }
    testing_support::GameFolderSpec spec;
    spec.files = {{"GameCG.afa", testing_support::write_afa(entries)}};
    const auto dir = testing_support::write_game_folder(std::filesystem::path(tmp.path()) / "g", spec);
    const auto code = testing_support::bytes_of("Game.ain");
    // The codec is handed the address of decodes, so this object has to stay where it was built
    // for as long as the manager is used.
    auto m = assets::AssetManager::create(dir.string(), code, core::TextEncoding::ShiftJis,
                                          testing_support::fake_cg_codec(&decodes));
    // A gtest ASSERT cannot be used in a constructor because it returns from the function. A
    // failed create is recorded here and leaves assets empty, and get() then answers null.
    EXPECT_TRUE(m);
    if (m) assets.emplace(std::move(*m));
  }
  const assets::AssetManager* get() const { return assets ? &*assets : nullptr; }
};

TEST(CgNameNumbering, Table) {
  struct Row {
    const char* name;
    int32_t n;
    const char* expected;
  };
  // These strings are named because the rows keep bare c_str() pointers, which must stay valid
  // through the loop. wide_ok stays out of the table since its result is 65537 characters long; it
  // is checked by size and last digit below.
  const std::string wide_ok = "bg%65535d", too_wide = "bg%65536d";
  // A name without a percent sign gets the number appended, but one with an unsupported form such
  // as %x or %-3d comes back unchanged, with nothing appended. Width is a minimum and counts the
  // sign: -7 under %03d gives -07, and 12345 under %2d keeps its five digits. Just the first
  // specifier is replaced, so bg%05i_%d with 42 gives bg00042_%d. %u prints negative numbers with
  // their sign.
  const Row rows[] = {
      {"cg_", 12, "cg_12"},
      {"cg_", -3, "cg_-3"},
      {"bg%03d.png", 7, "bg007.png"},
      {"bg%03d.png", -7, "bg-07.png"},
      {"bg%3d", 7, "bg  7"},
      {"bg%3d", -7, "bg -7"},
      {"bg%-3d", 7, "bg%-3d"},
      {"bg%d", 7, "bg7"},
      {"bg%0d", 7, "bg7"},
      {"bg%05i_%d", 42, "bg00042_%d"},
      {"bg%u", -5, "bg-5"},
      {"bg%2d", 12345, "bg12345"},
      {"bg%x", 7, "bg%x"},
      {"bg%5", 7, "bg%5"},
      {"bg%", 7, "bg%"},
      {"bg%99999999999999999999d", 1, "bg%99999999999999999999d"},
      {too_wide.c_str(), 1, too_wide.c_str()},
  };
  for (const Row& r : rows)
    EXPECT_EQ(text(expand_cg_name_number(str(r.name), r.n)), r.expected) << r.name << " " << r.n;
  const std::string wide = text(expand_cg_name_number(str(wide_ok), 9));
  // Two characters of "bg" and a field of exactly 65535; one more in the width, as in too_wide,
  // and the name is left as it is.
  EXPECT_EQ(wide.size(), 2u + 65535u);
  EXPECT_EQ(wide.back(), '9');
}

TEST(PartsAssetSource, TablesFirstThenArchivesAndMissesAreQuiet) {
  CgArchive archive(
      {{"title", testing_support::make_raw_cg(2, 3, 7)}, {"logo", testing_support::make_raw_cg(1, 1, 9)}});
  PartsEngineState e = engine();
  // The widths differ on purpose so that they tell which source answered: 5 and 4 come from the
  // tables, 2 and 1 from the archive. Image number 2 also hides the archive's second CG, logo.
  e.cg_name_table[key("title")] = solid(5, 5, 0xFF0000FFu);
  e.cg_image_table[2] = solid(4, 4, 0xFF00FF00u);
  e.cg_number_names[2] = key("green");
  e.flat_data[key("a.flat")] = {1, 2, 3};

  const PartsAssetSource source(e, archive.get());
  EXPECT_EQ(source.load_cg_by_name(str("title"))->width, 5) << "the table shadows the archive";
  EXPECT_EQ(source.load_cg_by_name(str("logo"))->width, 1);
  EXPECT_EQ(source.load_cg(2)->width, 4);
  // The 2-wide picture shows that a number is not turned into a name first: by name, title would
  // have given the 5-wide table image.
  EXPECT_EQ(source.load_cg(1)->width, 2) << "number 1 is the archive's first CG";
  EXPECT_EQ(source.load_cg(3), nullptr);
  EXPECT_TRUE(source.cg_exists(1));
  EXPECT_FALSE(source.cg_exists(9));
  EXPECT_TRUE(source.cg_exists_by_name(str("logo")));
  EXPECT_FALSE(source.cg_exists_by_name(str("nothing")));
  // Number 2 is logo in the archive, but the table's name for the number wins, as its picture
  // does.
  EXPECT_EQ(text(*source.cg_name(2)), "green");
  EXPECT_EQ(text(*source.cg_name(1)), "title");
  EXPECT_EQ(source.flat_bytes_by_name(key("a.flat")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(source.flash_bytes_by_name(key("x.swf")).empty());

  // With no manager the tables are the sole source, so what came from the archive above is now
  // missing, answered by null, false or an empty optional.
  const PartsAssetSource bare(e, nullptr);
  EXPECT_EQ(bare.load_cg(1), nullptr);
  EXPECT_FALSE(bare.cg_exists_by_name(str("logo")));
  EXPECT_FALSE(bare.cg_name(1));
}

TEST(CgContent, SettersByNameAndNumber) {
  PartsEngineState e = engine();
  e.cg_name_table[key("red")] = solid(3, 2, 0xFF0000FFu);
  e.cg_image_table[4] = solid(6, 1, 0xFFFF0000u);

  // Refusals change nothing and create nothing.
  EXPECT_FALSE(set_cg(e, 1, str("red"), 0, 0, nullptr));
  // State numbers run from 1 to 3 and are stored at index number - 1, so 0 and 4 are the nearest
  // values outside. The calls after this one fail on an empty name, an unknown name and an unknown
  // number.
  EXPECT_FALSE(set_cg(e, 1, str("red"), 0, 4, nullptr));
  EXPECT_FALSE(set_cg(e, 1, str(""), 0, 1, nullptr));
  EXPECT_FALSE(set_cg(e, 1, str("missing"), 0, 1, nullptr));
  EXPECT_FALSE(set_cg_by_number(e, 1, 5, 0, 1, nullptr));
  // find() does not create a part, unlike get_or_create_part(), so it can prove that the refused
  // calls made none.
  EXPECT_EQ(e.find(1), nullptr);

  // The origin mode is set before there is a picture, so the setter has to work out the origin
  // from the size it loads: for 3 x 2, half of each side in whole numbers is 1 and 1, giving -1
  // and -1.
  get_or_create_part(e, 1).origin_mode = 5;
  set_pos(e, 1, 100, 50);
  ASSERT_TRUE(set_cg(e, 1, str("red"), 2, 2, nullptr));
  const Part& p = *e.find(1);
  const PartState& s = p.states[1];
  EXPECT_EQ(s.kind, PartContentKind::Cg);
  EXPECT_EQ(p.deform, 2);
  EXPECT_EQ(s.content_width, 3);
  EXPECT_EQ(s.content_height, 2);
  EXPECT_EQ(s.origin_x, -1) << "origin mode 5 centres the CG";
  EXPECT_EQ(s.origin_y, -1);
  EXPECT_EQ(pixel(s.texture, 2, 1), 0xFF0000FFu);
  EXPECT_EQ(text(get_cg_name(e, 1, 2)), "red");
  // A state remembers the CG by the way it was set: set by name it reports number 0, and set by
  // number it reports an empty name, as checked further down.
  EXPECT_EQ(get_cg_number(e, 1, 2), 0);
  EXPECT_EQ(get_cg_deform(e, 1), 2);
  EXPECT_EQ(get_width(e, 1, 2), 3);
  // State 3 was never given content, so its size reads as 0.
  EXPECT_EQ(get_height(e, 1, 3), 0);

  ASSERT_TRUE(set_cg_by_number(e, 1, 4, 0, 1, nullptr));
  EXPECT_EQ(get_cg_number(e, 1, 1), 4);
  EXPECT_EQ(text(get_cg_name(e, 1, 1)), "");
  // Deform belongs to the part and not to the state: the 0 passed for state 1 replaces the 2 that
  // was set along with state 2.
  EXPECT_EQ(e.find(1)->deform, 0);

  // A number of 0 or below empties the state without touching the rest.
  e.find(1)->dirty = 0;
  // The 9 passed as deform must be ignored, and dirty was cleared just before so that a stray
  // redraw request would show. The state stays of kind Cg but holds no pixels.
  ASSERT_TRUE(set_cg_by_number(e, 1, 0, 9, 1, nullptr));
  EXPECT_EQ(e.find(1)->states[0].kind, PartContentKind::Cg);
  EXPECT_TRUE(e.find(1)->states[0].texture.pixels.empty());
  EXPECT_EQ(e.find(1)->deform, 0);
  EXPECT_EQ(e.find(1)->dirty, 0);
  ASSERT_TRUE(set_cg_by_number(e, 7, -3, 0, 1, nullptr));
  EXPECT_NE(e.find(7), nullptr) << "the empty form creates the part";
}

TEST(CgContent, UnchangedCgIsNotLoadedAgain) {
  CgArchive archive({{"bg", testing_support::make_raw_cg(2, 2, 0x40)}});
  PartsEngineState e = engine();
  ASSERT_TRUE(set_cg(e, 1, str("bg"), 0, 1, archive.get()));
  // Mark the shown pixels: an unchanged call keeps them, a reload would not.
  gfx::texture::pixels_mut(e.find(1)->states[0].texture)[0] = 0x11;
  ASSERT_TRUE(set_cg(e, 1, str("bg"), 0, 1, archive.get()));
  EXPECT_EQ(e.find(1)->states[0].texture.pixels[0], 0x11);
  // Another deform, or a name the table holds, loads again.
  ASSERT_TRUE(set_cg(e, 1, str("bg"), 1, 1, archive.get()));
  EXPECT_EQ(e.find(1)->states[0].texture.pixels[0], 0x40);
  gfx::texture::pixels_mut(e.find(1)->states[0].texture)[0] = 0x11;
  e.cg_name_table[key("bg")] = solid(2, 2, 0xFFFFFFFFu);
  // Name and deform repeat the previous call, so the table entry alone forces this load; 0xFF
  // rather than 0x40 shows that its picture came before the archive's.
  ASSERT_TRUE(set_cg(e, 1, str("bg"), 1, 1, archive.get()));
  EXPECT_EQ(e.find(1)->states[0].texture.pixels[0], 0xFF);
}

// Parts showing one CG hold one copy of its pixels; a part drawn into gets
// its own, and the CG and the other parts keep theirs.
TEST(CgContent, PartsShowingOneCgShareItsPixels) {
  CgArchive archive({{"bg", testing_support::make_raw_cg(4, 3, 0x40)}});
  PartsEngineState e = engine();
  for (int32_t n = 1; n <= 8; ++n) ASSERT_TRUE(set_cg(e, n, str("bg"), 0, 1, archive.get()));
  // Eight parts set the same CG, and the codec ran once.
  EXPECT_EQ(archive.decodes, 1);
  const auto shown = [&](int32_t n) -> gfx::Texture& { return e.find(n)->states[0].texture; };
  for (int32_t n = 2; n <= 8; ++n) EXPECT_TRUE(shown(n).pixels.shares_with(shown(1).pixels)) << n;
  // One image of 4 x 3 pixels at 4 bytes is 48 bytes; eight separate copies would count 384.
  EXPECT_EQ(archive.get()->image_budget()->in_use(), 48u);
  // Asking for writable pixels while they are shared gives part 3 its own buffer first. Without
  // that step the write would show in the other seven parts and in the manager's image.
  gfx::texture::pixels_mut(shown(3))[0] = 0x11;
  EXPECT_FALSE(shown(3).pixels.shares_with(shown(1).pixels));
  EXPECT_EQ(std::as_const(shown(1)).pixels[0], 0x40);
  EXPECT_EQ(std::as_const(shown(8)).pixels[0], 0x40);
  // Number 1 is the archive's one CG, so this reads the image behind the parts and shows the write
  // did not reach it.
  EXPECT_EQ((*archive.get()->load_cg(1)->pixels)[0], 0x40);
}

TEST(CgContent, DetectionSizes) {
  PartsEngineState e = engine();
  e.cg_image_table[3] = solid(8, 4, 0x80FFFFFFu);
  EXPECT_FALSE(set_cg_detection_size(e, 1, std::nullopt, 9, 1, nullptr));
  EXPECT_EQ(e.find(1), nullptr);
  ASSERT_TRUE(set_cg_detection_size(e, 1, std::nullopt, 3, 1, nullptr));
  EXPECT_EQ(e.find(1)->states[0].kind, PartContentKind::AlphaDetection);
  EXPECT_EQ(e.find(1)->pixel_decide, 1);
  EXPECT_EQ(get_width(e, 1, 1), 8);
  // This form takes no CG and loads nothing; it stores a size in state 3, which is index 2.
  ASSERT_TRUE(set_rect_detection_size(e, 2, 30, -4, 3));
  EXPECT_EQ(e.find(2)->states[2].kind, PartContentKind::RectDetection);
  EXPECT_EQ(get_width(e, 2, 3), 30);
  EXPECT_EQ(get_height(e, 2, 3), -4) << "stored as given";
}

// Frames f0, f1, ... of one colour each, named loop0, loop1, ...
void add_frames(PartsEngineState& e, int count) {
  // Frame i has i in its red byte, so one pixel is enough to tell which frame a state shows.
  for (int i = 0; i < count; ++i)
    e.cg_name_table[key("loop" + std::to_string(i))] = solid(2, 2, 0xFF000000u | static_cast<uint32_t>(i));
}

TEST(LoopCg, LoadsAllFramesOrNone) {
  PartsEngineState e = engine();
  add_frames(e, 3);
  struct Row {
    int32_t first, count;
    bool ok;
  };
  // The frames that exist are 0 to 2. Both {0, 4} and {1, 3} need a frame 3 and fail on their last
  // one, while {0, 3} fits exactly.
  for (const Row& r : {Row{0, 0, false}, Row{0, 10001, false}, Row{0, 4, false}, Row{1, 3, false}, Row{0, 3, true}}) {
    // A new engine for each row, since a part made by an accepted row would hide whether a later
    // refusal created one.
    PartsEngineState copy = engine();
    copy.cg_name_table = e.cg_name_table;
    EXPECT_EQ(set_loop_cg(copy, 1, str("loop"), r.first, r.count, 100, 1, nullptr), r.ok) << r.first << "+" << r.count;
    EXPECT_EQ(copy.find(1) != nullptr, r.ok) << "a refused loop creates no part";
  }
  // A failed loop leaves what the state showed.
  ASSERT_TRUE(set_cg(e, 1, str("loop2"), 0, 1, nullptr));
  EXPECT_FALSE(set_loop_cg(e, 1, str("loop"), 1, 3, 100, 1, nullptr));
  EXPECT_EQ(e.find(1)->states[0].kind, PartContentKind::Cg);

  // The name carries a %d here and none above; both reach loop0, loop1 and loop2 through the same
  // numbering rule.
  ASSERT_TRUE(set_loop_cg(e, 1, str("loop%d"), 0, 3, 0, 1, nullptr));
  const PartState& s = e.find(1)->states[0];
  const LoopCgContent& loop = *s.as<LoopCgContent>();
  EXPECT_EQ(s.kind, PartContentKind::Animation);
  EXPECT_EQ(loop.frame_count, 3u);
  EXPECT_EQ(loop.time_per_cg, 1) << "times below 2 become 1";
  EXPECT_EQ(loop.loop, 1);
  EXPECT_EQ(pixel(s.texture, 0, 0), 0xFF000000u);

  e.cg_image_table[5] = solid(1, 1, 5);
  e.cg_image_table[7] = solid(1, 1, 7);
  EXPECT_FALSE(set_loop_cg_by_number(e, 2, 5, 3, 50, 1, nullptr)) << "CG 6 is missing";
  // Once the gap is filled the very same call works, so the earlier refusal left nothing behind
  // that blocks it.
  e.cg_image_table[6] = solid(1, 1, 6);
  ASSERT_TRUE(set_loop_cg_by_number(e, 2, 5, 3, 50, 1, nullptr));
  EXPECT_EQ(e.find(2)->states[0].as<LoopCgContent>()->first_number, 5);
}

TEST(LoopCg, StepsByElapsedTime) {
  struct Row {
    const char* what;
    uint8_t loop;
    uint32_t loaded;  // frames with pictures, of 10
    // Milliseconds given to advance_loop_cg one call after another; what one call leaves over
    // counts towards the next.
    std::vector<int32_t> steps;
    uint32_t frame;
    // Time collected towards the next frame after the last step.
    int32_t accumulated;
    uint32_t shown;  // the frame whose picture the state shows
  };
  // 250 ms is two frames of 100 with 50 left; 1234 ms is twelve frames, which wraps to 2 with 34
  // left. With four pictures, 250 and then 300 ms reach frame 5, but the picture stays that of
  // frame 2: frame 3 was passed over within one step. INT32_MAX gives 21474836 frames and 47 left,
  // so frame 6; the second one adds to that 47 beyond 32 bits and ends on frame 2 with 94 left.
  const Row rows[] = {
      {"250 ms at 100 per frame", 1, 10, {250}, 2, 50, 2},
      {"then 40 more collect", 1, 10, {250, 40}, 2, 90, 2},
      {"nothing for 0 or less", 1, 10, {0, -5}, 0, 0, 0},
      {"a loop wraps", 1, 10, {1234}, 2, 34, 2},
      {"no loop stops on the last frame", 0, 10, {5000}, 9, 0, 9},
      {"a frame without picture keeps the last shown", 1, 4, {250, 300}, 5, 50, 2},
      {"a long pause does not overflow", 1, 10, {INT32_MAX, INT32_MAX}, 2, 94, 2},
  };
  for (const Row& r : rows) {
    LoopCgContent loop;
    for (uint32_t i = 0; i < r.loaded; ++i) loop.frames.push_back(gfx::texture::new_filled(1, 1, 0xFF000000u | i));
    // Ten frames are counted even when fewer pictures are loaded, so frame can move to an index
    // past the end of frames.
    loop.frame_count = 10;
    loop.time_per_cg = 100;
    loop.loop = r.loop;
    gfx::Texture shown = gfx::texture::clone(loop.frames[0]);
    for (int32_t ms : r.steps) advance_loop_cg(loop, shown, ms);
    EXPECT_EQ(loop.frame, r.frame) << r.what;
    EXPECT_EQ(loop.accumulated, r.accumulated) << r.what;
    EXPECT_EQ(pixel(shown, 0, 0), 0xFF000000u | r.shown) << r.what;
  }
}

// Frames whose headers sum past the run's image budget are refused from the
// headers alone, with a warning, before anything is decoded.
TEST(LoopCg, RefusesFramesPastTheImageBudgetBeforeDecoding) {
  // Headers that claim 8192 x 8192 (256 MiB each decoded) and hold no pixels.
  auto huge = [] {
    auto b = testing_support::make_raw_cg(1, 1, 0);
    // Twelve bytes end right after the height field at offset 8, so the size can be read but there
    // is nothing to decode.
    b.resize(12);
    testing_support::put_u32(b, 4, 8192);
    testing_support::put_u32(b, 8, 8192);
    return b;
  };
  struct Row {
    uint64_t limit;
    int32_t frames;
    std::string warning;
  };
  // Nine frames of 256 MiB are 2304 MiB against 2048, where eight would come to exactly the limit;
  // three are 768 MiB against 512.
  const Row rows[] = {
      {core::kMaxLiveImageBytes, 9, "loop CG of 9 frames refused: its frames need more than 2048 MiB"},
      {512ull << 20, 3, "loop CG of 3 frames refused: its frames need more than 512 MiB"},
  };
  for (const Row& r : rows) {
    std::vector<std::pair<std::string, testing_support::ByteVec>> cgs;
    for (int32_t i = 0; i < r.frames; ++i) cgs.emplace_back("big" + std::to_string(i), huge());
    // Added last so that the big CGs take numbers 1 to r.frames, which the call by number below
    // relies on.
    cgs.emplace_back("ok0", testing_support::make_raw_cg(2, 2, 1));
    CgArchive archive(cgs);
    ASSERT_NE(archive.get(), nullptr);
    archive.get()->image_budget()->set_limit(r.limit);
    PartsEngineState e = engine();
    testing_support::LogCapture log;
    EXPECT_FALSE(set_loop_cg(e, 1, str("big"), 0, r.frames, 100, 1, archive.get())) << r.frames;
    EXPECT_EQ(archive.decodes, 0) << r.frames;
    EXPECT_EQ(e.find(1), nullptr) << r.frames;
    EXPECT_FALSE(set_loop_cg_by_number(e, 1, 1, r.frames, 100, 1, archive.get())) << r.frames;
    EXPECT_EQ(archive.decodes, 0) << r.frames;
    // One warning for the call by name and one for the call by number, with the same text.
    EXPECT_EQ(log.take(), (std::vector<std::string>{r.warning, r.warning})) << r.frames;
    // A small loop still loads afterwards, so the refused ones did not use up the budget.
    EXPECT_TRUE(set_loop_cg(e, 1, str("ok"), 0, 1, 100, 1, archive.get())) << r.frames;
  }
}

// Three seconds of full-screen animation at 24 frames a second: 72 frames of
// 1920 x 1080 (some 600 MB decoded) load whole and play.
TEST(LoopCg, SeventyTwoFullScreenFramesShow) {
  PartsEngineState e = engine();
  const auto frame = solid(1920, 1080, 0xFF336699u);
  // One shared image stands under numbers 100 to 171, so the table itself holds a single frame's
  // pixels of about 8 MB.
  for (int32_t i = 0; i < 72; ++i) e.cg_image_table[100 + i] = frame;
  testing_support::LogCapture log;
  ASSERT_TRUE(set_loop_cg_by_number(e, 1, 100, 72, 42, 1, nullptr));
  const PartState& s = e.find(1)->states[0];
  const LoopCgContent& loop = *s.as<LoopCgContent>();
  EXPECT_EQ(loop.frame_count, 72u);
  EXPECT_EQ(loop.frames.size(), 72u);
  EXPECT_EQ(s.texture.width, 1920);
  EXPECT_EQ(s.texture.height, 1080);
  // Nothing logged means that the image budget did not refuse the loop.
  EXPECT_EQ(log.take(), std::vector<std::string>{});
}

TEST(Gauges, RatesDirectionsAndKindSwitch) {
  struct Row {
    const char* what;
    int32_t width;
    float numerator, denominator;
    bool reverse;
    int32_t filled;  // columns drawn from the source
  };
  // Filled columns are width times rate, rounded: 10 / 3 gives 3, and 2.5 gives 3. The rate is
  // held to 0..1, so 5 / 2 fills all 4 columns and -1 none. A denominator as small as 1e-9 counts
  // as zero and empties the gauge, although the quotient would be huge.
  const Row rows[] = {
      {"one third of 10", 10, 1, 3, false, 3},
      {"half of 5 rounds up", 5, 1, 2, false, 3},
      {"2.5 is full", 4, 5, 2, false, 4},
      {"-1 is empty", 4, -1, 1, false, 0},
      {"tiny denominator is empty", 4, 1, 1e-9f, false, 0},
      {"reversed fills from the right", 10, 1, 3, true, 3},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine();
    e.cg_image_table[1] = solid(r.width, 2, 0xFF3366CCu);
    ASSERT_TRUE(set_gauge_cg(e, 1, std::nullopt, 1, false, 1, nullptr));
    set_gauge_reverse(e, 1, r.reverse, false, 1);
    ASSERT_TRUE(set_gauge_rate(e, 1, 1, r.numerator, r.denominator, false));
    const gfx::Texture& t = e.find(1)->states[0].texture;
    for (int32_t x = 0; x < r.width; ++x) {
      // Reversed with 3 of 10 filled, the drawn columns are 7, 8 and 9.
      const bool in = r.reverse ? x >= r.width - r.filled : x < r.filled;
      // The top byte is alpha: filled columns keep the source's 0xFF and the rest are fully
      // transparent.
      EXPECT_EQ(pixel(t, x, 1) >> 24, in ? 0xFFu : 0u) << r.what << " column " << x;
    }
  }
  PartsEngineState e = engine();
  e.cg_image_table[1] = solid(4, 4, 0xFFFFFFFFu);
  EXPECT_FALSE(set_gauge_cg(e, 1, std::nullopt, 2, true, 1, nullptr));
  EXPECT_EQ(e.find(1), nullptr);
  ASSERT_TRUE(set_gauge_cg(e, 1, std::nullopt, 1, true, 1, nullptr));
  set_gauge_reverse(e, 1, true, true, 1);
  EXPECT_TRUE(is_gauge_reverse(e, 1, 1)) << "either direction answers";
  EXPECT_NE(gauge_state(e, 1, 1, true), nullptr);
  EXPECT_EQ(gauge_state(e, 1, 1, false), nullptr);
  // Setting the CG again keeps the rate and the reverse flag.
  ASSERT_TRUE(set_gauge_rate(e, 1, 1, 1, 4, true));
  ASSERT_TRUE(set_gauge_cg(e, 1, std::nullopt, 1, true, 1, nullptr));
  EXPECT_FLOAT_EQ(gauge_state(e, 1, 1, true)->rate, 0.25f);
  EXPECT_TRUE(is_gauge_reverse(e, 1, 1));
  // The other direction's rate starts an empty gauge.
  ASSERT_TRUE(set_gauge_rate(e, 1, 1, 1, 1, false));
  EXPECT_EQ(e.find(1)->states[0].kind, PartContentKind::HGauge);
  // The gauge that replaced the other direction has a source 1 wide, not the 4-wide CG, so nothing
  // of the old picture is carried over.
  EXPECT_EQ(gauge_state(e, 1, 1, false)->source.width, 1);
}

// Stands in for the layer plugin: ids count up from 0, and releases and draws are recorded in call
// order. When fail is set, create gives nothing and uses up no id. The texture returned by draw
// belongs to the host and lasts as long as it does.
struct FakeHost : PartsLayer3dHost {
  int32_t next = 0;
  bool fail = false;
  std::vector<int32_t> released;
  gfx::Texture picture = gfx::texture::new_filled(8, 8, 0xFF00FF00u);
  std::pair<int32_t, int32_t> size{8, 8}, origin{0, 0};
  std::vector<int32_t> drawn;
  std::optional<int32_t> create() override { return fail ? std::nullopt : std::optional<int32_t>(next++); }
  void release(int32_t id) override { released.push_back(id); }
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t) override { return size; }
  std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return origin; }
  const gfx::Texture* draw(int32_t id) override {
    drawn.push_back(id);
    return &picture;
  }
};

TEST(Layer3dContent, PluginIdsAreCreatedOnceAndAlwaysGivenBack) {
  PartsEngineState e = engine();
  FakeHost host;
  EXPECT_FALSE(create_3d_layer_plugin(e, 1, 0, host));
  ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
  EXPECT_FALSE(create_3d_layer_plugin(e, 1, 1, host)) << "a second create keeps the first plugin";
  EXPECT_EQ(get_3d_layer_plugin_id(e, 1, 1), 0);
  // The host was asked once: the refused second create must not take an id that nobody would give
  // back.
  EXPECT_EQ(host.next, 1);
  ASSERT_TRUE(create_3d_layer_plugin(e, 1, 3, host));
  EXPECT_FALSE(release_3d_layer_plugin_id(e, 1, 2, host));
  EXPECT_FALSE(release_3d_layer_plugin_id(e, 9, 1, host));
  EXPECT_TRUE(host.released.empty());

  // Releasing the part queues both ids; the next create gives them back in
  // state order, but not a create refused for its state number.
  release_part(e, 1);
  // release_part is not passed the host, so it can do no more than queue the ids until a call that
  // has one.
  EXPECT_TRUE(host.released.empty());
  EXPECT_FALSE(create_3d_layer_plugin(e, 2, 4, host));
  EXPECT_TRUE(host.released.empty());
  EXPECT_EQ(e.find(2), nullptr);
  ASSERT_TRUE(create_3d_layer_plugin(e, 2, 1, host));
  EXPECT_EQ(host.released, (std::vector<int32_t>{0, 1}));

  // A layer replaced by a CG is given back too.
  e.cg_image_table[1] = solid(1, 1, 0xFFFFFFFFu);
  // set_cg_by_number has no host either, so the id 2 of the replaced layer waits for the create on
  // part 3.
  ASSERT_TRUE(set_cg_by_number(e, 2, 1, 0, 1, nullptr));
  ASSERT_TRUE(create_3d_layer_plugin(e, 3, 1, host));
  EXPECT_EQ(host.released, (std::vector<int32_t>{0, 1, 2}));

  host.fail = true;
  EXPECT_FALSE(create_3d_layer_plugin(e, 4, 1, host));
  // When the host fails, the call answers false but the part and its layer state exist, with -1
  // for the id.
  EXPECT_EQ(e.find(4)->states[0].kind, PartContentKind::Layer3d);
  EXPECT_EQ(get_3d_layer_plugin_id(e, 4, 1), -1);
}

TEST(MovieContent, NoSpriteOutlivesItsState) {
  PartsEngineState e = engine();
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  // Sprite 1 belongs to no movie. It pushes the first movie to number 2, and it must be the one
  // sprite left after all parts are released.
  gfx::scene::get_or_create_sprite(sprites, 1);
  ASSERT_TRUE(set_movie_state(e, 1, 4, 3, -5, 300, 128, 1, &sprites));
  const int32_t first = movie_sprite_number(e, 1, 1);
  EXPECT_EQ(first, 2) << "the smallest free number";
  // Red -5 becomes 0, green 300 becomes 255 and blue 128 stays 0x80, which with red in the low
  // byte reads 0xFF80FF00.
  EXPECT_EQ(pixel(e.find(1)->states[0].texture, 3, 2), 0xFF80FF00u) << "colour parts clamped";
  EXPECT_EQ(get_width(e, 1, 1), 4);

  // Replacing the movie by another content, or the movie by a new movie, or
  // releasing its part, frees the sprite.
  ASSERT_TRUE(set_movie_state(e, 1, 4, 3, 0, 0, 0, 1, &sprites));
  const int32_t second = movie_sprite_number(e, 1, 1);
  ASSERT_TRUE(set_movie_state(e, 2, 0, 0, 0, 0, 0, 2, &sprites));
  const int32_t third = movie_sprite_number(e, 2, 2);
  EXPECT_EQ(get_width(e, 2, 2), 0);
  release_part(e, 2);
  // Queued sprites leave the table here, as release_part has neither the table nor the scene to do
  // it.
  release_queued_movie_sprites(e, sprites, scene);
  EXPECT_FALSE(gfx::scene::has_sprite(sprites, static_cast<uint32_t>(first)));
  EXPECT_FALSE(gfx::scene::has_sprite(sprites, static_cast<uint32_t>(third)));
  EXPECT_TRUE(gfx::scene::has_sprite(sprites, static_cast<uint32_t>(second)));
  release_all_parts(e);
  release_queued_movie_sprites(e, sprites, scene);
  EXPECT_EQ(gfx::scene::sprite_numbers(sprites), (std::vector<uint32_t>{1}));

  // Without a sprite table: a texture of at least 1 x 1 and no sprite; the
  // content size is the size given. A state number outside 1..3 makes nothing.
  EXPECT_FALSE(set_movie_state(e, 3, 4, 4, 0, 0, 0, 4, nullptr));
  EXPECT_EQ(e.find(3), nullptr);
  ASSERT_TRUE(set_movie_state(e, 3, 0, 0, 1, 2, 3, 1, nullptr));
  const PartState& bare = e.find(3)->states[0];
  EXPECT_EQ(std::pair(bare.texture.width, bare.texture.height), std::pair(1, 1));
  EXPECT_EQ(std::pair(bare.content_width, bare.content_height), std::pair(0, 0));
  EXPECT_EQ(movie_sprite_number(e, 3, 1), -1);
  EXPECT_EQ(movie_sprite_number(e, 77, 1), -1);
  // Asking for the sprite of an unknown part answers -1 and does not create the part.
  EXPECT_EQ(e.find(77), nullptr);

  // Without a sprite table the state holds its own 1 x 1 picture.
  ASSERT_TRUE(set_movie_state(e, 3, 0, 0, 10, 20, 30, 1, nullptr));
  EXPECT_EQ(movie_sprite_number(e, 3, 1), -1);
  EXPECT_EQ(e.find(3)->states[0].texture.width, 1);
  // Two shapes are refused: one with a very long side, and one with modest sides but 81 million
  // pixels in all.
  EXPECT_FALSE(set_movie_state(e, 4, 70000, 1000, 0, 0, 0, 1, nullptr)) << "beyond the image limits";
  EXPECT_FALSE(set_movie_state(e, 4, 9000, 9000, 0, 0, 0, 1, nullptr));
}

}  // namespace

}  // namespace contents_test
