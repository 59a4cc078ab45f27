// Parts movies from a script's view: the file search (script path, then the
// "Movie" folder in any letter case, never out of the game folder), MPEG-1
// movies made by ffmpeg, placeholders for other files with the "APEG" size
// probe and for missing ones in the colour of Y, Cb and Cr, play and times;
// and 3-D layer plugin ids through a stand-in layer host and without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/system.h"
#include "core/game_context.h"
#include "core/hostpath.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "libs/parts/component_lib.h"
#include "parts/outside_content.h"
#include "parts_fixture.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/movie/ffmpeg_fixture.h"

namespace parts_lib_test {
namespace parts_movie_test {

struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

const char* kMovieArgs =
    "-f lavfi -i testsrc2=size=32x24:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.6 -c:v "
    "mpeg1video -g 6 -bf 2 -c:a mp2 -b:a 128k -ac 2 -f mpeg";

struct MovieFixture : PartsFixture {
  testing_support::TempDir game;
  MovieFixture() { machine->options.game_dir = game.path().string(); }
  void write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    const auto p = game.path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<vm::HllValue> create_args(int32_t part, std::string_view name, int32_t y, int32_t cb, int32_t cr,
                                        int32_t state = 1) {
    return {I(part), S(name), F(1.0f), S("unread"), I(y), I(cb), I(cr), I(state)};
  }
  std::pair<int32_t, int32_t> size(int32_t n, int32_t state = 1) {
    return with([&](hll::HllState& hs) {
      const auto& s = hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)];
      return std::pair{s.content_width, s.content_height};
    });
  }
  // The first pixel of the state's picture as r,g,b,a.
  std::string first_pixel(int32_t n, int32_t state = 1) {
    return with([&](hll::HllState& hs) {
      const auto& px = hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)].texture.pixels;
      return fmt::format("{},{},{},{}", px[0], px[1], px[2], px[3]);
    });
  }
  bool placeholder(int32_t n, int32_t state = 1) { return frame.lib->movies.at({n, state}).player.placeholder(); }
};

std::vector<uint8_t> apeg(uint32_t w4, uint32_t w8, uint16_t w12, uint16_t w14) {
  std::vector<uint8_t> b = {'A', 'P', 'E', 'G'};
  for (uint32_t v : {w4, w8}) for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  for (uint16_t v : {w12, w14}) for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  b.resize(64, 0);
  return b;
}

TEST(PartsMovie, MissingFilesAndOtherKindsStandAsPlaceholders) {
  MovieFixture f;
  testing_support::LogCapture log;
  // The colour rows of the full-range conversion.
  const struct {
    int32_t y, cb, cr;
    const char* rgba;
  } colours[] = {{0, 128, 128, "0,0,0,255"}, {255, 128, 128, "255,255,255,255"}, {0, 0, 255, "178,0,0,255"},
                 {100, 200, 60, "5,124,228,255"}};
  int32_t n = 10;
  for (const auto& c : colours) {
    EXPECT_EQ(f.show("CreatePartsMovie", f.create_args(++n, "none.mpg", c.y, c.cb, c.cr)), "Bool(false)");
    EXPECT_EQ(f.first_pixel(n), c.rgba) << c.y << " " << c.cb << " " << c.cr;
    EXPECT_EQ(f.size(n), (std::pair<int32_t, int32_t>{64, 48}));
  }
  const Step steps[] = {
      {"", "IsEndPartsMovie", {I(11), I(1)}, "Bool(true)"},
      {"", "PlayPartsMovie", {I(11), I(1)}, "Bool(true)"},
      {"", "GetPartsMovieCurrentTime", {I(11), I(1)}, "Int(0)"},
      {"", "PlayPartsMovie", {I(11), I(5000), I(1)}, "Bool(true)"},
      {"", "GetPartsMovieCurrentTime", {I(11), I(1)}, "Int(5000)"},
      {"", "SetMovieTime", {I(11), I(-10), I(1)}, "Void"},
      {"", "GetPartsMovieCurrentTime", {I(11), I(1)}, "Int(0)"},
      {"", "GetPartsMovieEndTime", {I(11), I(1)}, "Int(0)"},
      {"no movie", "IsEndPartsMovie", {I(99), I(1)}, "Bool(true)"},
      {"", "PlayPartsMovie", {I(99), I(1)}, "Bool(false)"},
      {"", "ReleasePartsMovie", {I(99), I(1)}, "Bool(false)"},
      {"", "ReleasePartsMovie", {I(11), I(1)}, "Bool(true)"},
      {"state 4", "CreatePartsMovie", {I(50), S("none.mpg"), I(0), I(0), I(0), I(0), I(0), I(4)}, "Bool(false)"},
      {"seven arguments", "CreatePartsMovie", {I(50), S("none.mpg"), I(0), I(0), I(0), I(0), I(0)},
       "VM error: missing HLL argument 7"},
      // Arguments 2 and 3 are never read: the first missing one read is 4.
      {"three arguments", "CreatePartsMovie", {I(50), S("none.mpg"), I(0)}, "VM error: missing HLL argument 4"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  EXPECT_EQ(f.frame.lib->movies.count({50, 4}), 0u);

  // A file of another kind: true, a placeholder of the size its head claims.
  f.write("a.dat", apeg(0, 5, 320, 200));
  f.write("b.dat", apeg(640, 480, 0, 0));
  f.write("c.dat", apeg(9, 20000, 5, 5));
  f.write("d.dat", {'x', 'y'});
  const struct {
    const char* file;
    std::pair<int32_t, int32_t> size;
  } probes[] = {{"a.dat", {320, 200}}, {"b.dat", {640, 480}}, {"c.dat", {64, 48}}, {"d.dat", {64, 48}}};
  for (const auto& p : probes) {
    EXPECT_EQ(f.show("CreatePartsMovie", f.create_args(20, p.file, 0, 128, 128)), "Bool(true)") << p.file;
    EXPECT_EQ(f.size(20), p.size) << p.file;
    EXPECT_TRUE(f.placeholder(20));
  }
  const auto lines = log.take();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.find("Skipped parts movie ") != std::string::npos &&
                                  l.find("the port plays MPEG-1 movies only") != std::string::npos;
                         }),
            lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("Parts movie not found: ") != std::string::npos; }),
            lines.end());

  // A name that climbs out of the movie folder is not looked for there.
  f.write("secret.dat", apeg(0, 5, 320, 200));
  EXPECT_EQ(f.show("CreatePartsMovie", f.create_args(21, "..\\secret.dat", 0, 128, 128)), "Bool(false)");
  EXPECT_EQ(f.show("CreatePartsMovie", f.create_args(21, "..\\..\\etc\\passwd", 0, 128, 128)), "Bool(false)");
}

// The "Movie" folder is the game folder's: where the host keeps a save
// folder, one of that name there is not looked in, while the script path
// itself is found as script files are (the save folder first).
TEST(PartsMovie, TheMovieFolderIsTheGameFolders) {
  MovieFixture f;
  testing_support::TempDir save;
  f.machine->options.context = core::GameContext::make(
      core::TextEncoding::ShiftJis, core::hostpath::make_roots(f.game.path().string(), save.path().string()));
  const auto put = [](const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  put(save.path() / "Movie" / "clip.dat", apeg(0, 5, 320, 200));
  put(save.path() / "Movie" / "only.dat", apeg(0, 5, 320, 200));
  put(save.path() / "own.dat", apeg(0, 5, 320, 200));
  f.write("movie/CLIP.DAT", apeg(640, 480, 0, 0));
  f.write("own.dat", apeg(640, 480, 0, 0));
  const struct {
    const char* name;
    const char* answer;
    std::pair<int32_t, int32_t> size;
  } rows[] = {
      {"clip.dat", "Bool(true)", {640, 480}},
      {"only.dat", "Bool(false)", {64, 48}},
      {"own.dat", "Bool(true)", {320, 200}},
  };
  int32_t n = 30;
  for (const auto& r : rows) {
    EXPECT_EQ(f.show("CreatePartsMovie", f.create_args(++n, r.name, 0, 128, 128)), r.answer) << r.name;
    EXPECT_EQ(f.size(n), r.size) << r.name;
  }
}

TEST(PartsMovie, MpegMoviesAreFoundPlayedAndReleased) {
  if (!movie_test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MovieFixture f;
  f.write("Movie/Sub/Clip.MPG", movie_test::read_bytes(movie_test::make_stream("parts_lib_clip.mpg", kMovieArgs)));
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(3, "sub\\clip.mpg", 0, 128, 128, 2)), "Bool(true)");
  EXPECT_FALSE(f.placeholder(3, 2));
  EXPECT_EQ(f.size(3, 2), (std::pair<int32_t, int32_t>{32, 24}));
  // A second movie on the pair takes the first one's place.
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(3, "/Sub/CLIP.mpg", 0, 128, 128, 2)), "Bool(true)");
  EXPECT_EQ(f.frame.lib->movies.size(), 1u);
  auto mixer = f.with([](hll::HllState& hs) { return hs.audio.mixer; });
  std::vector<float> heard(2 * 256);

  ASSERT_EQ(f.show("PlayPartsMovie", {I(3), I(400), I(2)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsMovieCurrentTime", {I(3), I(2)}), "Int(400)");
  for (int i = 0; i < 10; ++i)
    f.with([&](hll::HllState& hs) { libs::parts_lib::update_parts_movies(hs, *f.frame.lib, 20); });
  EXPECT_EQ(f.show("GetPartsMovieCurrentTime", {I(3), I(2)}), "Int(200)");
  EXPECT_EQ(f.show("IsEndPartsMovie", {I(3), I(2)}), "Bool(false)");
  // The sound is pulled between updates, as the host does.
  for (int i = 0; i < 200 && f.show("IsEndPartsMovie", {I(3), I(2)}) == "Bool(false)"; ++i) {
    f.with([&](hll::HllState& hs) { libs::parts_lib::update_parts_movies(hs, *f.frame.lib, 40); });
    for (int k = 0; k < 8; ++k) audio::pull_stereo(*mixer, heard);
  }
  EXPECT_EQ(f.show("IsEndPartsMovie", {I(3), I(2)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsMovieEndTime", {I(3), I(2)}), "Int(0)");
  // Releasing the part takes the movie along.
  EXPECT_EQ(f.show("ReleaseParts", {I(3)}), "Void");
  EXPECT_TRUE(f.frame.lib->movies.empty());
}

// A movie's sprite is made shown, with alpha and hidden: it has its plane,
// and only the part draws it, never the scene by itself. A second movie on
// the pair makes its own sprite the same way, on the number the first gave
// back, and the frame after it keeps that sprite and leaves it out of the
// scene.
TEST(PartsMovie, TheMovieSpriteIsShownWithAlphaAndHidden) {
  gfx::WorkerPool pool{1};
  MovieFixture f;
  f.with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(64, 48, pool))); });
  testing_support::LogCapture log;
  const auto sprite_of = [&](int32_t n) {
    return f.with([&](hll::HllState& hs) {
      const int32_t number = f.frame.lib->movies.at({n, 1}).sprite;
      const gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(number));
      if (!s) return std::string("no sprite");
      const bool listed = std::any_of(hs.gfx->scene.entries.begin(), hs.gfx->scene.entries.end(),
                                      [&](const gfx::SceneEntry& e) { return e.id == s->node.id && s->node.id != 0; });
      return fmt::format("shown {} alpha {} hidden {} listed {}", s->node.shown, s->node.has_alpha, s->node.hidden,
                         listed || s->node.listed);
    });
  };
  const std::string want = "shown true alpha true hidden true listed false";
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(4, "none.mpg", 0, 128, 128)), "Bool(false)");
  EXPECT_EQ(sprite_of(4), want);
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(4, "none.mpg", 255, 128, 128)), "Bool(false)");
  EXPECT_EQ(sprite_of(4), want);
  ASSERT_EQ(f.show("Update", {I(16), I(0), B(true)}), "Void");
  EXPECT_EQ(sprite_of(4), want);
  EXPECT_EQ(f.first_pixel(4), "255,255,255,255");
}

TEST(PartsMovie, ReleasesWithoutSystemLeaveMoviesThatReleasingTheirNumberTakes) {
  MovieFixture f;
  testing_support::LogCapture log;
  for (int32_t n : {11, 12}) f.call("CreatePartsMovie", f.create_args(n, "none.mpg", 0, 128, 128));
  ASSERT_EQ(f.frame.lib->movies.size(), 2u);
  EXPECT_EQ(f.show("ReleaseAllPartsWithoutSystem"), "Void");
  EXPECT_EQ(f.show("IsExist", {I(11)}), "Bool(false)");
  EXPECT_EQ(f.frame.lib->movies.size(), 2u);
  // The number names no part now, yet its movie goes.
  EXPECT_EQ(f.show("ReleaseParts", {I(11)}), "Void");
  EXPECT_EQ(f.frame.lib->movies.count({11, 1}), 0u);
  EXPECT_EQ(f.frame.lib->movies.size(), 1u);
  EXPECT_EQ(f.show("ReleaseAllParts"), "Void");
  EXPECT_TRUE(f.frame.lib->movies.empty());
}

// A stand-in host with two plugin slots.
class TwoSlots final : public parts::PartsLayer3dHost {
 public:
  std::array<bool, 2> taken{};
  std::vector<int32_t> released;
  std::optional<int32_t> create() override {
    for (int32_t i = 0; i < 2; ++i)
      if (!taken[static_cast<std::size_t>(i)]) {
        taken[static_cast<std::size_t>(i)] = true;
        return i;
      }
    return std::nullopt;
  }
  void release(int32_t id) override {
    released.push_back(id);
    if (id >= 0 && id < 2) taken[static_cast<std::size_t>(id)] = false;
  }
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t) override { return std::nullopt; }
  std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return {0, 0}; }
  const gfx::Texture* draw(int32_t) override { return nullptr; }
};

// The edges of the "APEG" size probe, files that are empty, short or not
// files at all, a second movie on one pair made after the first one's sprite
// is gone, and the release of every state of a part.
TEST(PartsMovie, SizeProbeEdgesAndSpriteReuse) {
  gfx::WorkerPool pool{1};
  MovieFixture f;
  f.with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(64, 48, pool))); });
  testing_support::LogCapture log;
  f.write("a.dat", apeg(0, 16, 16, 8192));
  f.write("b.dat", apeg(0, 17, 320, 200));
  f.write("c.dat", apeg(16, 8192, 0, 0));
  f.write("d.dat", apeg(8193, 100, 0, 0));
  f.write("e.dat", apeg(0, 5, 15, 200));
  f.write("f.dat", apeg(0, 5, 320, 8193));
  auto short_head = apeg(0, 5, 320, 200);
  short_head.resize(15);
  f.write("g.dat", short_head);
  f.write("empty.dat", {});
  std::filesystem::create_directories(f.game.path() / "folder.mpg");
  const struct {
    const char* file;
    const char* answer;
    std::pair<int32_t, int32_t> size;
  } rows[] = {
      {"a.dat", "Bool(true)", {16, 8192}},  {"b.dat", "Bool(true)", {64, 48}},    {"c.dat", "Bool(true)", {16, 8192}},
      {"d.dat", "Bool(true)", {64, 48}},    {"e.dat", "Bool(true)", {64, 48}},    {"f.dat", "Bool(true)", {64, 48}},
      {"g.dat", "Bool(true)", {64, 48}},    {"empty.dat", "Bool(false)", {64, 48}}, {"folder.mpg", "Bool(false)", {64, 48}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(f.show("CreatePartsMovie", f.create_args(20, r.file, 0, 128, 128)), r.answer) << r.file;
    EXPECT_EQ(f.size(20), r.size) << r.file;
    ASSERT_EQ(f.frame.lib->movies.count({20, 1}), 1u) << r.file;
    EXPECT_TRUE(f.placeholder(20)) << r.file;
  }
  const auto lines = log.take();
  const auto count = [&](std::string_view head) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(head) != std::string::npos; });
  };
  EXPECT_EQ(count("Skipped parts movie "), 7);
  EXPECT_EQ(count("Parts movie not found: "), 2);

  // The first movie's sprite is removed before the second one takes the smallest free number.
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(30, "none.mpg", 0, 128, 128)), "Bool(false)");
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(31, "none.mpg", 0, 128, 128)), "Bool(false)");
  const int32_t first = f.frame.lib->movies.at({30, 1}).sprite;
  ASSERT_GE(first, 1);
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(30, "none.mpg", 255, 128, 128)), "Bool(false)");
  EXPECT_EQ(f.frame.lib->movies.at({30, 1}).sprite, first);
  EXPECT_EQ(f.first_pixel(30), "255,255,255,255");

  // Releasing a part releases the movies of all its states.
  for (int32_t state : {1, 2, 3})
    ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(32, "a.dat", 0, 128, 128, state)), "Bool(true)");
  ASSERT_EQ(f.show("ReleaseParts", {I(32)}), "Void");
  for (int32_t state : {1, 2, 3}) {
    EXPECT_EQ(f.frame.lib->movies.count({32, state}), 0u) << state;
    EXPECT_EQ(f.show("ReleasePartsMovie", {I(32), I(state)}), "Bool(false)") << state;
  }
  EXPECT_EQ(f.frame.lib->movies.count({30, 1}), 1u);
  // A layer plugin asked for a bad state creates no part.
  EXPECT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(33), I(0)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(33) == nullptr; }), true);
  f.with([](hll::HllState& hs) { hs.gfx.reset(); });
}

// The two forms of PlayPartsMovie, and a placeholder that the update skips:
// its reported time stays what the script set.
TEST(PartsMovie, PlayFormsAndPlaceholderTimes) {
  MovieFixture f;
  testing_support::LogCapture log;
  ASSERT_EQ(f.show("CreatePartsMovie", f.create_args(5, "none.mpg", 0, 128, 128, 3)), "Bool(false)");
  const Step steps[] = {
      {"three or more arguments: part, time, state", "PlayPartsMovie", {I(5), I(700), I(3), I(9)}, "Bool(true)"},
      {"", "GetPartsMovieCurrentTime", {I(5), I(3)}, "Int(700)"},
      {"two: part, state", "PlayPartsMovie", {I(5), I(3)}, "Bool(true)"},
      {"", "GetPartsMovieCurrentTime", {I(5), I(3)}, "Int(0)"},
      {"", "PlayPartsMovie", {I(5), I(-40), I(3)}, "Bool(true)"},
      {"", "GetPartsMovieCurrentTime", {I(5), I(3)}, "Int(0)"},
      {"", "SetMovieTime", {I(5), I(2500), I(3)}, "Void"},
      {"no movie at the pair", "SetMovieTime", {I(5), I(10), I(1)}, "Void"},
      {"", "GetPartsMovieCurrentTime", {I(5), I(1)}, "Int(0)"},
      {"", "PlayPartsMovie", {I(5)}, "VM error: missing HLL argument 1"},
      {"", "SetMovieTime", {I(5), I(1)}, "VM error: missing HLL argument 2"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  EXPECT_EQ(f.frame.lib->movies.count({5, 1}), 0u);
  for (int i = 0; i < 3; ++i)
    f.with([&](hll::HllState& hs) { libs::parts_lib::update_parts_movies(hs, *f.frame.lib, 100); });
  EXPECT_EQ(f.show("GetPartsMovieCurrentTime", {I(5), I(3)}), "Int(2500)");
  EXPECT_TRUE(f.frame.lib->movies.at({5, 3}).playing);
  EXPECT_EQ(f.show("IsEndPartsMovie", {I(5), I(3)}), "Bool(true)");
}

TEST(Parts3DLayer, PluginIdsThroughTheHost) {
  // Without a 3-D scene there is no slot: false, and the state is a layer without a plugin.
  PartsFixture none;
  EXPECT_EQ(none.show("Parts_CreateParts3DLayerPluginID", {I(1), I(1)}), "Bool(false)");
  EXPECT_EQ(none.show("Parts_GetParts3DLayerPluginID", {I(1), I(1)}), "Int(-1)");
  EXPECT_EQ(none.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].kind; }),
            parts::PartContentKind::Layer3d);

  PartsFixture f;
  auto host = std::make_shared<TwoSlots>();
  f.with([&](hll::HllState& hs) { hs.parts_layer_host = host; });
  const Step steps[] = {
      {"", "Parts_ReleaseParts3DLayerPluginID", {I(5), I(1)}, "Bool(false)"},
      {"", "Parts_CreateParts3DLayerPluginID", {I(1), I(0)}, "Bool(false)"},
      {"", "Parts_CreateParts3DLayerPluginID", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(1), I(1)}, "Int(0)"},
      {"twice", "Parts_CreateParts3DLayerPluginID", {I(1), I(1)}, "Bool(false)"},
      {"", "Parts_CreateParts3DLayerPluginID", {I(2), I(3)}, "Bool(true)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(2), I(3)}, "Int(1)"},
      {"both taken", "Parts_CreateParts3DLayerPluginID", {I(3), I(1)}, "Bool(false)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(3), I(1)}, "Int(-1)"},
      {"", "Parts_ReleaseParts3DLayerPluginID", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(1), I(1)}, "Int(-1)"},
      {"a released part queues its plugin", "ReleaseParts", {I(2)}, "Void"},
      {"", "Parts_CreateParts3DLayerPluginID", {I(3), I(1)}, "Bool(true)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(3), I(1)}, "Int(0)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(3), I(9)}, "Int(-1)"},
      {"a component drops the layer and queues its plugin", "SetComponentType", {I(3), I(0)}, "Void"},
      {"", "Parts_CreateParts3DLayerPluginID", {I(6), I(1)}, "Bool(true)"},
      {"", "Parts_GetParts3DLayerPluginID", {I(6), I(1)}, "Int(0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5) == nullptr; }), true);
  EXPECT_EQ(host->released, (std::vector<int32_t>{0, 1, 0}));
}

// Plugins queued by a removal or a kind reset outside the release functions
// go back to the host at the next frame, once each, whichever update form
// the game calls: the slot is free again for the next create.
TEST(Parts3DLayer, TheFrameGivesQueuedPluginsBack) {
  struct Row {
    const char* what;
    const char* update;
    std::vector<vm::HllValue> args;
  };
  const Row rows[] = {
      {"Update", "Update", {I(16), I(0), B(true)}},
      {"Update without time", "Update", {I(0), I(0), B(false)}},
      {"UpdateComponent", "UpdateComponent", {I(16), B(false), B(true)}},
  };
  for (const Row& r : rows) {
    PartsFixture f;
    auto host = std::make_shared<TwoSlots>();
    f.with([&](hll::HllState& hs) { hs.parts_layer_host = host; });
    f.add_cg("bg", solid_cg(2, 2, 0xFF0000FFu));
    ASSERT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(1), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(2), I(2)}), "Bool(true)");
    // A CG on the layer's state resets its kind and queues its plugin.
    ASSERT_EQ(f.show("SetPartsCG", {I(2), S("bg"), I(0), I(2)}), "Bool(true)");
    ASSERT_TRUE(host->released.empty()) << r.what;
    ASSERT_EQ(f.show(r.update, r.args), "Void") << r.what;
    EXPECT_EQ(host->released, (std::vector<int32_t>{1})) << r.what;
    ASSERT_EQ(f.show(r.update, r.args), "Void") << r.what;
    EXPECT_EQ(host->released, (std::vector<int32_t>{1})) << r.what << ": given back once";
    EXPECT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(3), I(1)}), "Bool(true)") << r.what;
    EXPECT_EQ(f.show("Parts_GetParts3DLayerPluginID", {I(3), I(1)}), "Int(1)") << r.what;
    EXPECT_EQ(f.show("Parts_GetParts3DLayerPluginID", {I(1), I(1)}), "Int(0)") << r.what;
  }
}

TEST(Parts3DLayer, ModuleEndGivesEveryPluginBackToTheHost) {
  PartsFixture f;
  auto host = std::make_shared<TwoSlots>();
  f.with([&](hll::HllState& hs) { hs.parts_layer_host = host; });
  ASSERT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(1), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(2), I(2)}), "Bool(true)");
  // A plugin queued while no host was there waits in the queue.
  f.with([&](hll::HllState& hs) { hs.parts_layer_host.reset(); });
  ASSERT_EQ(f.show("ReleaseParts", {I(2)}), "Void");
  ASSERT_TRUE(host->released.empty());
  f.with([&](hll::HllState& hs) { hs.parts_layer_host = host; });
  vm::HllContext ctx{*f.machine, f.host};
  ASSERT_TRUE((*f.lib.module_fini)(ctx));
  // The queued one first, then the one the removed part held.
  EXPECT_EQ(host->released, (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.layer3d_to_release.empty(); }));
  // Both slots are free for the next run.
  EXPECT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(3), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_CreateParts3DLayerPluginID", {I(4), I(1)}), "Bool(true)");
}

}  // namespace parts_movie_test
}  // namespace parts_lib_test
