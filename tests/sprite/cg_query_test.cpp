// CG queries by number and name, the metrics structure, CGManager, ChrLoader
// over character files, and MainSurface's flag.
#include <gtest/gtest.h>

#include <cstring>

#include "core/buffer.h"
#include "formats/cg/cg.h"
#include "hll/char_file.h"
#include "sprite_fixture.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"

namespace sprite_test {
namespace cg_query_test {

constexpr const char* kZ = "ZorvathSpriteEngine";
cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

struct CgRun {
  testing_support::TempDir dir;
  SpriteFixture f{cg_assets(dir, {{"12face", 6, 4, 1}, {"bg", 8, 5, 2}})};
};

TEST(SpriteCgQuery, ExistsByNumberAndName) {
  CgRun r;
  const Step steps[] = {
      {"QLIM2", "CG_IsExist", {I(1)}, "Int(1)"},
      {"QLIM2", "CG_IsExist", {I(2)}, "Int(1)"},
      {"QLIM2", "CG_IsExist", {I(0)}, "Int(0)"},  // archive numbers are 1-based
      {"QLIM2", "CG_IsExist", {I(-5)}, "Int(0)"},
      {"QLIM2", "CG_IsExist", {I(3)}, "Int(0)"},
      {"QLIM2", "CG_IsExist", {}, "VM error: missing HLL argument 0"},
      {kZ, "CG_IsExist", {I(2)}, "Int(1)"},
      {kZ, "CG_IsExist", {S("bg")}, "Int(1)"},
      {kZ, "CG_IsExist", {S("12face")}, "Int(1)"},
      {kZ, "CG_IsExist", {S("nothing")}, "Int(0)"},
      {kZ, "CG_IsExist", {cell::Float{1}}, "VM error: expected string HLL arg, got Float(1.0)"},
      // Every kind the integer accessor reads is a CG number.
      {kZ, "CG_IsExist", {cell::Raw{2}}, "Int(1)"},
      {kZ, "CG_IsExist", {cell::LongInt{2}}, "Int(1)"},
      {kZ, "CG_IsExist", {cell::FuncType{2}}, "Int(1)"},
      {kZ, "CG_IsExist", {cell::Bool{true}}, "Int(1)"},
      {kZ, "CG_IsExist", {cell::Raw{3}}, "Int(0)"},
      {"CGManager", "IsExist", {S("bg")}, "Bool(true)"},
      {"CGManager", "IsExistCG", {S("bg")}, "Bool(true)"},
      {"CGManager", "IsExist", {S("BG2")}, "Bool(false)"},
      {"CGManager", "IsExistCG", {S("BG2")}, "Bool(false)"},
      {"CGManager", "IsExist", {}, "VM error: missing HLL argument 0"},
      {"CGManager", "GetWidth", {S("bg")}, "Int(8)"},
      {"CGManager", "GetHeight", {S("bg")}, "Int(5)"},
      {"CGManager", "GetWidth", {S("none")}, "Int(0)"},
  };
  run_steps(r.f, steps);
}

TEST(SpriteCgQuery, NumberModeReadsTheNumberAtTheNameStart) {
  testing_support::TempDir dir;
  // _PreLink sets number mode when the script declares CG_IsExist with a number.
  SpriteFixture f(cg_assets(dir, {{"12face", 6, 4, 1}, {"bg", 8, 5, 2}}), 64, 48, [](testing_support::AinBuilder& b) {
    const script::AinType int_type(script::AinDataType::Int, -1, 0);
    b.library_function(b.library("ZorvathSpriteEngine"), "CG_IsExist", int_type, {{"cg", int_type}});
  });
  ASSERT_TRUE(f.run_hook(kZ, HllHookKind::PreLink));
  const Step steps[] = {
      {kZ, "CG_IsExist", {S("2bg")}, "Int(1)"},
      {kZ, "CG_IsExist", {S("bg")}, "Int(0)"},  // CG 0
      {kZ, "CG_IsExist", {S("1-2")}, "Int(0)"},
      {kZ, "CG_IsExist", {I(1)}, "Int(1)"},
  };
  run_steps(f, steps);
}

// The engine option that makes CG names numbers holds for every CG function
// of ZorvathSpriteEngine without a declaration in the script.
TEST(SpriteCgQuery, NumberModeByTheEngineOption) {
  CgRun r;
  SpriteFixture& f = r.f;
  f.state->with([](hll::HllState& hs) { hs.options[libs::sprite::kCgNameAsNumberOption] = 1; });
  const int32_t metrics = f.ints({-1, -1, -1, -1, -1, -1, -1});
  const Step steps[] = {
      {kZ, "CG_IsExist", {S("2bg")}, "Int(1)"},
      {kZ, "CG_IsExist", {S("bg")}, "Int(0)"},  // CG 0
      {kZ, "CG_IsExist", {S("12face")}, "Int(0)"},
      {kZ, "CG_GetMetrics", {S("2x"), cell::Struct{metrics}}, "Int(1)"},
      {kZ, "CG_GetMetrics", {S("bg"), cell::Struct{metrics}}, "Int(0)"},
      {kZ, "SP_SetCG", {I(4), S("2bg")}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(4)}, "Int(8)"},
      // The name is read in the game's encoding: digits before other
      // characters are the number, whatever those characters are.
      {kZ, "CG_IsExist", {S("2\x94\x77\x8C\x69")}, "Int(1)"},
      // A name whose number does not parse is CG 0: nothing is put in, yet the sprite is made.
      {kZ, "SP_SetCG", {I(6), S("bg")}, "Int(0)"},
      {kZ, "SP_IsUsing", {I(6)}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(6)}, "Int(0)"},
  };
  run_steps(f, steps);
  EXPECT_EQ(f.words(metrics)[0], 8);
  EXPECT_EQ(f.words(metrics)[1], 5);
}

TEST(SpriteCgQuery, Metrics) {
  CgRun r;
  SpriteFixture& f = r.f;
  const int32_t nine = f.ints({-1, -1, -1, -1, -1, -1, -1, -1, -1});
  const int32_t six = f.ints({-1, -1, -1, -1, -1, -1});
  EXPECT_EQ(show(f.call("QLIM2", "CG_GetMetrics", {I(2), cell::Struct{nine}})), "Int(1)");
  EXPECT_EQ(f.words(nine), (std::vector<int32_t>{8, 5, 24, 1, 1, 24, 1, -1, -1}));
  EXPECT_EQ(show(f.call("QLIM2", "CG_GetMetrics", {I(1), cell::Struct{six}})), "Int(1)");
  EXPECT_EQ(f.words(six), std::vector<int32_t>(6, -1));
  EXPECT_EQ(show(f.call("LoadCG", "CG_GetMetrics", {I(1), cell::Struct{nine}})), "Int(1)");
  EXPECT_EQ(f.words(nine)[0], 6);
  EXPECT_EQ(show(f.call(kZ, "CG_GetMetrics", {S("bg"), cell::Struct{nine}})), "Int(1)");
  EXPECT_EQ(f.words(nine)[1], 5);
  EXPECT_EQ(show(f.call(kZ, "CG_GetMetrics", {cell::Raw{1}, cell::Struct{nine}})), "Int(1)");
  EXPECT_EQ(f.words(nine)[1], 4);
  // An unknown CG writes nothing, even through a freed slot; a known one fails there.
  EXPECT_EQ(show(f.call("QLIM2", "CG_GetMetrics", {I(9), cell::Struct{900}})), "Int(0)");
  EXPECT_EQ(show(f.call("QLIM2", "CG_GetMetrics", {I(1), cell::Struct{900}})), "invalid page index: 900");
  EXPECT_EQ(show(f.call(kZ, "CG_GetMetrics", {S("bg"), I(3)})), "VM error: expected heap-slot HLL arg, got Int(3)");
  // Zorvath's looks at the structure before the CG.
  EXPECT_EQ(show(f.call(kZ, "CG_GetMetrics", {cell::Float{1}, I(3)})),
            "VM error: expected heap-slot HLL arg, got Int(3)");
  EXPECT_EQ(show(f.call(kZ, "CG_GetMetrics", {cell::Float{1}, cell::Struct{nine}})),
            "VM error: expected string HLL arg, got Float(1.0)");
}

// The seven metrics are the header facts of each CG as its format's reader
// gives them: bits per pixel and has-pixel from the header, has-alpha from
// what the file holds, pitches per format. Numbers, names and CGManager.GetInfo
// agree for every format.
TEST(SpriteCgQuery, MetricsCarryTheHeaderFactsOfEachFormat) {
  using testing_support::ByteVec;
  using testing_support::rgba_pattern;
  const auto with_u32 = [](ByteVec file, std::size_t at, uint32_t v) {
    testing_support::put_u32(file, at, v);
    return file;
  };
  // A QNT of colour data only, and one of alpha data only (the colour section
  // cut out and its size field set to 0); the header is 52 bytes, the colour
  // size at 36.
  const ByteVec qnt = testing_support::qnt_file(3, 2, rgba_pattern(3, 2, 4));
  ByteVec alpha_only = qnt;
  alpha_only.erase(alpha_only.begin() + 52, alpha_only.begin() + 52 + core::u32_at(qnt, 36));
  alpha_only = with_u32(alpha_only, 36, 0);
  const ByteVec mask = testing_support::pms_file(8, 5, 4, testing_support::pms8_literal_stream(ByteVec(20, 200)));
  const ByteVec jpeg = testing_support::convert_from_rgba(5, 4, rgba_pattern(5, 4, 6, true), "jpg");
  ASSERT_FALSE(jpeg.empty());
  const ByteVec rgb_png = testing_support::convert_from_rgba(7, 3, rgba_pattern(7, 3, 7), "png", "-alpha off");
  ASSERT_FALSE(rgb_png.empty());
  struct Row {
    const char* name;
    ByteVec file;
    std::array<int32_t, 7> metrics;  // w, h, bpp, has pixel, has alpha, pixel pitch, alpha pitch
  };
  const Row rows[] = {
      {"qnt", testing_support::qnt_file(6, 4, rgba_pattern(6, 4, 1)), {6, 4, 24, 1, 1, 18, 1}},
      {"qnt_opaque", testing_support::qnt_file(5, 3, rgba_pattern(5, 3, 2), false), {5, 3, 24, 1, 0, 15, 1}},
      // bits per pixel at 28: the pitch follows the header, not the decoder's 24
      {"qnt_32", with_u32(testing_support::qnt_file(4, 2, rgba_pattern(4, 2, 3)), 28, 32), {4, 2, 32, 1, 1, 16, 1}},
      {"qnt_alpha_only", alpha_only, {3, 2, 24, 0, 1, 9, 1}},
      {"png",
       cg::encode(testing_support::cg_image(7, 3, rgba_pattern(7, 3, 5)), cg::CgType::Png).value(),
       {7, 3, 24, 1, 1, 3, 1}},
      {"png_rgb", rgb_png, {7, 3, 24, 1, 0, 3, 1}},
      {"ajp", testing_support::ajp_file(5, 4, jpeg, mask), {5, 4, 24, 1, 1, 15, 1}},
      {"ajp_no_mask", testing_support::ajp_file(5, 4, jpeg, {}), {5, 4, 24, 1, 0, 15, 1}},
      {"pms16",
       testing_support::pms_file(16, 4, 3, testing_support::pms16_literal_stream(std::vector<uint16_t>(12, 0x1234)),
                                 testing_support::pms8_literal_stream(ByteVec(12, 9))),
       {4, 3, 16, 1, 1, 8, 1}},
      {"rou_opaque", testing_support::rou_file(3, 2, ByteVec(18, 7), std::nullopt), {3, 2, 24, 1, 0, 9, 1}},
  };
  testing_support::TempDir dir;
  std::vector<testing_support::AfaEntrySpec> files;
  for (const Row& r : rows) files.push_back({testing_support::bytes_of(r.name), r.file});
  SpriteFixture f(cg_file_assets(dir, files));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    std::vector<int32_t> expected(r.metrics.begin(), r.metrics.end());
    expected.push_back(-1);  // member 7 stays
    const int32_t by_number = f.ints(std::vector<int32_t>(8, -1));
    EXPECT_EQ(show(f.call("QLIM2", "CG_GetMetrics", {I(static_cast<int32_t>(i + 1)), cell::Struct{by_number}})),
              "Int(1)");
    EXPECT_EQ(f.words(by_number), expected);
    const int32_t by_name = f.ints(std::vector<int32_t>(8, -1));
    EXPECT_EQ(show(f.call(kZ, "CG_GetMetrics", {S(r.name), cell::Struct{by_name}})), "Int(1)");
    EXPECT_EQ(f.words(by_name), expected);
    std::vector<HllValue> info{S(r.name),      cell::RefInt{},  cell::RefInt{},
                               cell::RefInt{}, cell::RefBool{}, cell::RefBool{}};
    EXPECT_EQ(show(f.call_ref("CGManager", "GetInfo", info)), "Bool(true)");
    EXPECT_EQ(
        (std::array<int32_t, 5>{std::get<cell::RefInt>(info[1]).value, std::get<cell::RefInt>(info[2]).value,
                                std::get<cell::RefInt>(info[3]).value, std::get<cell::RefBool>(info[4]).value ? 1 : 0,
                                std::get<cell::RefBool>(info[5]).value ? 1 : 0}),
        (std::array<int32_t, 5>{r.metrics[0], r.metrics[1], r.metrics[2], r.metrics[3], r.metrics[4]}));
  }
}

TEST(SpriteCgQuery, CgManagerReferences) {
  CgRun r;
  SpriteFixture& f = r.f;
  std::vector<HllValue> size{S("nothing"), cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7}};
  EXPECT_EQ(show(f.call_ref("CGManager", "GetSize", size)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(size[1]).value, 0);
  EXPECT_EQ(std::get<cell::RefInt>(size[2]).value, 0);
  std::vector<HllValue> bad{S("bg"), cell::RefInt{}, I(0)};
  EXPECT_EQ(show(f.call_ref("CGManager", "GetSize", bad)), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(bad[1]).value, 8);
  EXPECT_EQ(show(f.call("CGManager", "GetSize", {S("bg"), cell::RefInt{}})),
            "VM error: CGManager.GetSize requires a name and two output references");
  std::vector<HllValue> info{S("bg"), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, cell::RefBool{}, cell::RefBool{}};
  EXPECT_EQ(show(f.call_ref("CGManager", "GetInfo", info)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(info[1]).value, 8);
  EXPECT_EQ(std::get<cell::RefInt>(info[3]).value, 24);
  EXPECT_TRUE(std::get<cell::RefBool>(info[4]).value);
  EXPECT_TRUE(std::get<cell::RefBool>(info[5]).value);
  // The references are written in order, each checked when its turn comes.
  std::vector<HllValue> bad_bool{S("bg"), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, I(0), cell::RefBool{}};
  EXPECT_EQ(show(f.call_ref("CGManager", "GetInfo", bad_bool)), "VM error: expected ref bool HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(bad_bool[3]).value, 24);
  std::vector<HllValue> unknown{S("zz"), I(0), I(0), I(0), I(0), I(0)};
  EXPECT_EQ(show(f.call_ref("CGManager", "GetInfo", unknown)), "Bool(false)");
  const Step steps[] = {
      {"MainSurface", "GetOverlayFlag", {}, "Int(0)"},
      {"MainSurface", "SetOverlayFlag", {I(-9)}, "Void"},
      {"MainSurface", "GetOverlayFlag", {}, "Int(-9)"},
      {"MainSurface", "SetOverlayFlag", {}, "VM error: missing HLL argument 0"},
      {"CGManager", "Init", {}, "Bool(true)"},
  };
  run_steps(f, steps);
}

// CGManager.LoadArchive mounts an archive of the game folder in front of the
// CG archives: its names and numbers come first for every later lookup, also
// for a CG that was drawn (and so cached) from the older archive before.
TEST(SpriteCgQuery, LoadArchiveMountsAFurtherCgArchive) {
  CgRun r;
  SpriteFixture& f = r.f;
  const auto qnt = [](int32_t w, int32_t h, uint32_t seed) {
    return testing_support::qnt_file(w, h, testing_support::rgba_pattern(w, h, seed));
  };
  r.dir.write("Extra.afa", testing_support::write_afa({{testing_support::bytes_of("bg"), qnt(3, 2, 5)},
                                                       {testing_support::bytes_of("ball"), qnt(4, 4, 6)}}));
  r.dir.write("broken.afa", std::string_view("AFAH but not an archive"));
  r.dir.write("packed.afa", testing_support::write_afa3({{testing_support::bytes_of("p"), qnt(2, 2, 7)}}));
  r.dir.write("folder.afa/x", std::string_view("x"));
  const Step before[] = {
      {kZ, "SP_SetCG", {I(1), S("bg")}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(1)}, "Int(8)"},
      {"QLIM2", "SP_SetCG", {I(2), I(1)}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(2)}, "Int(6)"},
      {"CGManager", "IsExist", {S("ball")}, "Bool(false)"},
      // Missing, outside the game folder, not an archive, a folder.
      {"CGManager", "LoadArchive", {S("missing")}, "Bool(false)"},
      {"CGManager", "LoadArchive", {S("..\\outside")}, "Bool(false)"},
      {"CGManager", "LoadArchive", {S("broken")}, "Bool(false)"},
      {"CGManager", "LoadArchive", {S("folder")}, "Bool(false)"},
      {"CGManager", "LoadArchive", {}, "VM error: missing HLL argument 0"},
      {"CGManager", "LoadArchive", {I(3)}, "VM error: expected string HLL arg, got Int(3)"},
      {"CGManager", "IsExist", {S("ball")}, "Bool(false)"},
      // Found case-insensitively, with the ending added.
      {"CGManager", "LoadArchive", {S("extra")}, "Bool(true)"},
      {"CGManager", "IsExist", {S("ball")}, "Bool(true)"},
      {"CGManager", "GetWidth", {S("ball")}, "Int(4)"},
      {"CGManager", "GetWidth", {S("bg")}, "Int(3)"},
      {"CGManager", "IsExistCG", {S("12face")}, "Bool(true)"},
      {kZ, "CG_IsExist", {S("ball")}, "Int(1)"},
      {"QLIM2", "CG_IsExist", {I(4)}, "Int(0)"},
      {kZ, "SP_SetCG", {I(1), S("bg")}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(1)}, "Int(3)"},
      {"QLIM2", "SP_SetCG", {I(2), I(1)}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(2)}, "Int(3)"},
      {"QLIM2", "SP_SetCG", {I(3), I(2)}, "Int(1)"},
      {kZ, "SP_GetHeight", {I(3)}, "Int(4)"},
  };
  run_steps(f, before);
  f.gfx([&](gfx::GfxContext& g) {
    EXPECT_EQ(gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 1)).pixels,
              testing_support::rgba_pattern(3, 2, 5));
  });
  // Eight archives at most in the list: the original and seven mounts, the
  // last one with the packed index of the newer layout.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(show(f.call("CGManager", "LoadArchive", {S("Extra.afa")})), "Bool(true)") << i;
  EXPECT_EQ(show(f.call("CGManager", "IsExist", {S("p")})), "Bool(false)");
  EXPECT_EQ(show(f.call("CGManager", "LoadArchive", {S("packed")})), "Bool(true)");
  EXPECT_EQ(show(f.call("CGManager", "IsExist", {S("p")})), "Bool(true)");
  EXPECT_EQ(show(f.call("CGManager", "LoadArchive", {S("Extra.afa")})), "Bool(false)");
  // Without archives at all the call answers false.
  SpriteFixture bare;
  EXPECT_EQ(show(bare.call("CGManager", "LoadArchive", {S("extra")})), "Bool(false)");
}

void put(std::vector<uint8_t>& f, std::size_t at, uint32_t v) {
  if (f.size() < at + 4) f.resize(at + 4);
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A scrambled character file: number, name "Mika", one sentence, its first
// picture and its voice.
std::vector<uint8_t> chr_file(uint32_t number, const std::vector<uint8_t>& picture, const std::vector<uint8_t>& voice) {
  std::vector<uint8_t> f(600, 0);
  std::memcpy(f.data(), "CHR\0Chr ", 8);
  const uint32_t h = 300;
  put(f, 8, h);
  put(f, h, number);
  for (uint32_t s = 1; s < 30; ++s) put(f, h + 4 * s, 1000 + s);
  std::memcpy(f.data() + h + 120, "Mika\0", 5);
  put(f, 52, 540);
  std::memcpy(f.data() + 540, "Hi\0", 3);
  put(f, 12, static_cast<uint32_t>(f.size()));
  put(f, 28, static_cast<uint32_t>(picture.size()));
  f.insert(f.end(), picture.begin(), picture.end());
  put(f, 44, static_cast<uint32_t>(f.size()));
  put(f, 48, static_cast<uint32_t>(voice.size()));
  f.insert(f.end(), voice.begin(), voice.end());
  hll::char_file::unscramble(f);
  return f;
}

TEST(SpriteCgQuery, CharacterFiles) {
  testing_support::TempDir dir;
  const auto pixels = testing_support::rgba_pattern(5, 3, 9);
  const std::vector<int32_t> samples(64, 1000);
  dir.write("CHR/4.chr",
            chr_file(4, testing_support::qnt_file(5, 3, pixels), testing_support::make_wav(22050, 1, 16, samples)));
  SpriteFixture f;
  f.state->with([&](hll::HllState& hs) { hs.game_dir = dir.path().string(); });
  const Step steps[] = {
      {"ChrLoader", "Init", {}, "Bool(true)"},
      {"ChrLoader", "IsExist", {I(4)}, "Bool(true)"},
      {"ChrLoader", "IsExist", {I(5)}, "Bool(false)"},
      {"ChrLoader", "GetStatus", {I(4), I(17)}, "Int(1021)"},
      {"ChrLoader", "GetStatus", {I(5), I(17)}, "Int(0)"},
      {"ChrLoader", "GetStatus", {I(4)}, "VM error: expected at least 2 HLL arguments"},
      // A missing file answers false before its reference is looked at.
      {"ChrLoader", "GetName", {I(5), I(0)}, "Bool(false)"},
      {"ChrLoader", "LoadCG", {I(-2), I(0), I(0), I(4), I(3)}, "Bool(false)"},
      {"ChrLoader", "LoadCG", {I(3), I(0), I(0), I(5), I(3)}, "Bool(false)"},
      {"ChrLoader",
       "LoadCG",
       {I(2), I(0), S("x"), I(4), I(3)},
       "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"QLIM2", "SP_IsUsing", {I(3)}, "Int(1)"},  // made though the file is missing
      {"ChrLoader", "LoadCG", {I(2), I(0), I(0), I(4), I(3)}, "Bool(true)"},
      {"QLIM2", "SP_GetWidth", {I(2)}, "Int(5)"},
      {"ChrLoader", "LoadWavFile", {I(1), I(5)}, "Bool(false)"},
      {"ChrLoader", "LoadWavFile", {I(-1), I(4)}, "Bool(false)"},
      {"ChrLoader", "LoadWavFile", {I(1), I(4)}, "Bool(true)"},
      {"ChrLoader", "LoadWavFile", {I(1)}, "VM error: expected at least 2 HLL arguments"},
  };
  run_steps(f, steps);
  std::vector<HllValue> name{I(4), cell::RefString{}};
  EXPECT_EQ(show(f.call_ref("ChrLoader", "GetName", name)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(name[1]).value.view(), "Mika");
  std::vector<HllValue> line{I(4), I(0), cell::RefString{}};
  EXPECT_EQ(show(f.call_ref("ChrLoader", "LoadSentence", line)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(line[2]).value.view(), "Hi");
  f.gfx([&](gfx::GfxContext& g) {
    EXPECT_EQ(gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 2)).pixels, pixels);
  });
  // Init drops the cache: a file removed on disk is gone.
  std::filesystem::remove(dir.path() / "CHR" / "4.chr");
  EXPECT_EQ(show(f.call("ChrLoader", "IsExist", {I(4)})), "Bool(true)");
  EXPECT_EQ(show(f.call("ChrLoader", "Init", {})), "Bool(true)");
  EXPECT_EQ(show(f.call("ChrLoader", "IsExist", {I(4)})), "Bool(false)");
}

// A character file's picture counts in the run's image budget: past it the
// load answers false with the budget's warning, as for a picture that does
// not decode, and a sprite deleted gives the bytes back for the next load.
TEST(SpriteCgQuery, CharacterPicturesPastTheImageBudgetAreRefused) {
  testing_support::TempDir dir;
  const auto assets = cg_assets(dir, {{"bg", 2, 2, 1}});
  assets->image_budget()->set_limit(100);
  dir.write("CHR/4.chr", chr_file(4, testing_support::qnt_file(5, 3, testing_support::rgba_pattern(5, 3, 9)), {}));
  SpriteFixture f(assets);
  f.state->with([&](hll::HllState& hs) { hs.game_dir = dir.path().string(); });
  const Step steps[] = {
      {"ChrLoader", "Init", {}, "Bool(true)"},
      {"ChrLoader", "LoadCG", {I(2), I(0), I(0), I(4), I(3)}, "Bool(true)"},
      {"ChrLoader", "LoadCG", {I(3), I(0), I(0), I(4), I(3)}, "Bool(false)"},
      {"QLIM2", "SP_GetWidth", {I(3)}, "Int(0)"},
      {"QLIM2", "SP_Delete", {I(2)}, "Int(1)"},
      {"ChrLoader", "LoadCG", {I(3), I(0), I(0), I(4), I(3)}, "Bool(true)"},
      {"QLIM2", "SP_GetWidth", {I(3)}, "Int(5)"},
  };
  testing_support::LogCapture log;
  run_steps(f, steps);
  EXPECT_EQ(log.take(), std::vector<std::string>{"character 4 picture 3 of 5 x 3 is refused: the images, text "
                                                 "pictures and sounds held at once would pass 100 bytes"});
  EXPECT_EQ(assets->image_budget()->in_use(), 60u);
}

// CGs the screen's in-memory tables hold are found before the archives: a
// number or name the archives lack answers, and a number both have answers
// with the table's picture.
TEST(SpriteCgQuery, InMemoryTablesComeFirst) {
  CgRun r;
  SpriteFixture& f = r.f;
  f.state->with([](hll::HllState& hs) {
    const auto image = [](int32_t w, int32_t h) {
      return std::make_shared<const cg::CgImage>(
          testing_support::cg_image(w, h, testing_support::rgba_pattern(w, h, 3, true)));
    };
    hs.parts.cg_image_table[7] = image(5, 3);
    hs.parts.cg_image_table[2] = image(9, 2);
    hs.parts.cg_name_table[{'m', 'e', 'm'}] = image(4, 6);
  });
  const Step steps[] = {
      {"QLIM2", "CG_IsExist", {I(7)}, "Int(1)"},
      {"QLIM2", "CG_IsExist", {I(8)}, "Int(0)"},
      {kZ, "CG_IsExist", {S("mem")}, "Int(1)"},
      {"CGManager", "IsExist", {S("mem")}, "Bool(true)"},
      {"CGManager", "GetWidth", {S("mem")}, "Int(4)"},
      {"CGManager", "GetHeight", {S("mem")}, "Int(6)"},
      {"QLIM2", "SP_SetCG", {I(1), I(7)}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(1)}, "Int(5)"},
      {"QLIM2", "SP_SetCG", {I(2), I(2)}, "Int(1)"},
      {kZ, "SP_GetWidth", {I(2)}, "Int(9)"},
      {kZ, "SP_SetCG", {I(3), S("mem")}, "Int(1)"},
      {kZ, "SP_GetHeight", {I(3)}, "Int(6)"},
      {"QLIM2", "SetWP", {I(7)}, "Int(1)"},
  };
  run_steps(f, steps);
  const int32_t nine = f.ints({-1, -1, -1, -1, -1, -1, -1, -1, -1});
  EXPECT_EQ(show(f.call("QLIM2", "CG_GetMetrics", {I(7), cell::Struct{nine}})), "Int(1)");
  EXPECT_EQ(f.words(nine)[0], 5);
  EXPECT_EQ(f.words(nine)[1], 3);
  f.gfx([&](gfx::GfxContext& g) {
    ASSERT_TRUE(g.scene.wallpaper);
    EXPECT_EQ(g.scene.wallpaper->width, 5);
  });
  f.state->with([](hll::HllState& hs) {
    const hll::CgInMemory in_memory = libs::sprite::cg_in_memory(hs);
    ASSERT_NE(in_memory(7), nullptr);
    EXPECT_EQ(in_memory(7)->width, 5);
    EXPECT_EQ(in_memory(1), nullptr) << "the archives are not its half";
  });
}

}  // namespace cg_query_test
}  // namespace sprite_test
