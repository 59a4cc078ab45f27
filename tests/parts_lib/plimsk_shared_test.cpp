// The same fragments against PlimskSpriteEngine and the sprite family's QLIM2
// where their functions agree, rows of their own where they differ, and the
// music and sound functions against the real channel tables and mixer with
// sounds the writers make, from the run's sound loader or its archives.
#include <gtest/gtest.h>

#include "adv_fixture.h"
#include "assets/asset_manager.h"
#include "audio/system.h"
#include "testing/archive_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace plimsk_shared_test {

struct Row {
  const char* name;
  std::vector<vm::HllValue> args;
  const char* answer;
};

// A call whose answers differ: Plimsk's and QLIM2's.
struct OwnRow {
  const char* name;
  std::vector<vm::HllValue> args;
  const char* plimsk;
  const char* qlim;
};

// Both libraries, each over a run of its own with the same sounds.
struct Both {
  AdvFixture plimsk;
  gfx::WorkerPool pool{1};
  hll::StateHandle qlim_state = screen_state(pool);
  std::vector<vm::HllLibrary> family = libs::sprite::register_qlim_libraries(qlim_state);

  Both() {
    auto loader = std::make_shared<testing_support::MemorySoundLoader>();
    loader->add(0, 1, "bgm01", testing_support::make_ramp_wav(44100, 2, 44100));
    loader->add(1, 1, "se01", testing_support::make_ramp_wav(44100, 1, 4410));
    for (const hll::StateHandle& s : {plimsk.state, qlim_state})
      s->with([&](hll::HllState& hs) { audio::set_sound_loader(hs.audio, loader); });
  }
  std::string plimsk_call(std::string_view name, std::vector<vm::HllValue> args) {
    return plimsk.show("PlimskSpriteEngine", name, std::move(args));
  }
  std::string qlim_call(std::string_view name, std::vector<vm::HllValue> args) {
    return testing_support::show(
        testing_support::call_library(*plimsk.machine, plimsk.host, family.front(), name, args));
  }
  // Each row called on both, in order.
  void expect(std::span<const OwnRow> rows) {
    for (const OwnRow& r : rows) {
      EXPECT_EQ(plimsk_call(r.name, r.args), r.plimsk) << "PlimskSpriteEngine." << r.name;
      EXPECT_EQ(qlim_call(r.name, r.args), r.qlim) << "QLIM2." << r.name;
    }
  }
};

TEST(PlimskShared, FragmentsWhereTheLibrariesAgree) {
  Both b;
  ASSERT_EQ(b.family.front().name, "QLIM2");
  const Row rows[] = {
      {"SP_Create", {I(1), I(10), I(10), I(300), I(-4), I(128), I(-1)}, "Int(1)"},
      {"SP_ExistAlpha", {I(1)}, "Int(0)"},
      {"SP_GetWidth", {I(1)}, "Int(10)"},
      {"SP_Create", {I(2), I(-3), I(5), I(0), I(0), I(0), I(0)}, "Int(1)"},
      {"SP_GetWidth", {I(2)}, "Int(0)"},
      {"SP_ExistAlpha", {I(2)}, "Int(1)"},
      {"SP_IsPtInRect", {I(2), I(0), I(0)}, "Int(0)"},
      {"SP_IsPtInRect", {I(1), I(9), I(9)}, "Int(1)"},
      {"SP_IsPtIn", {I(1), I(10), I(9)}, "Int(0)"},
      {"SP_SetBlendRate", {I(1), I(300)}, "Int(1)"},
      {"SP_GetBlendRate", {I(1)}, "Int(255)"},
      {"SP_SetPos", {I(3), I(5), I(6)}, "Int(1)"},
      {"SP_GetPosX", {I(3)}, "Int(5)"},
      {"SP_GetPosY", {I(3)}, "Int(6)"},
      {"SP_GetShow", {I(3)}, "Int(1)"},
      {"SP_SetShow", {I(3), I(0)}, "Int(1)"},
      {"SP_GetShow", {I(3)}, "Int(0)"},
      {"SP_SetTextHome", {I(4), I(2), I(3)}, "Int(1)"},
      {"SP_GetTextHomeX", {I(4)}, "Int(2)"},
      {"SP_SetTextPos", {I(4), I(10), I(20)}, "Int(1)"},
      {"SP_GetTextPosY", {I(4)}, "Int(20)"},
      {"SP_Delete", {I(3)}, "Int(1)"},
      {"SP_Delete", {I(3)}, "Int(0)"},
      {"SP_IsUsing", {I(3)}, "Int(0)"},
      {"SP_SetBrightness", {I(9), I(100)}, "Int(0)"},
      {"SP_SetBrightness", {I(1), I(300)}, "Int(1)"},
      {"SP_GetBrightness", {I(1)}, "Int(255)"},
      {"SP_GetAMapValue", {I(1), I(0), I(0)}, "Int(-1)"},
      {"SP_GetZ", {I(77)}, "Int(0)"},
      // The machine's screen width, not the drawing state's.
      {"GetScreenWidth", {}, "Int(800)"},
      {"GetMainSurfaceNumber", {}, "Int(-1)"},
      {"Music_IsExist", {I(1)}, "Int(1)"},
      {"Music_IsExist", {I(2)}, "Int(0)"},
      {"Music_Prepare", {I(-1), I(1)}, "Int(0)"},
      {"Music_Prepare", {I(3), I(1)}, "Int(1)"},
      {"Music_GetLength", {I(3)}, "Int(1000)"},
      {"Music_GetSampleLength", {I(3)}, "Int(44100)"},
      {"Music_Play", {I(3)}, "Int(1)"},
      {"Music_Pause", {I(3)}, "Int(1)"},
      {"Music_IsPause", {I(3)}, "Int(1)"},
      {"Music_IsPlay", {I(3)}, "Int(0)"},
      {"Music_Restart", {I(3)}, "Int(1)"},
      {"Music_Seek", {I(3), I(500)}, "Int(1)"},
      {"Music_GetPos", {I(3)}, "Int(500)"},
      {"Music_GetSamplePos", {I(3)}, "Int(22050)"},
      {"Music_Seek", {I(3), I(99999)}, "Int(1)"},
      {"Music_GetSamplePos", {I(3)}, "Int(44100)"},
      {"Music_SetLoopEndPos", {I(3), I(0)}, "Int(1)"},
      {"Music_Stop", {I(3)}, "Int(1)"},
      {"Music_GetPos", {I(-1)}, "Int(0)"},
      {"Sound_GetUnuseChannel", {}, "Int(0)"},
      {"Sound_Prepare", {I(0), I(1)}, "Int(1)"},
      {"Sound_GetUnuseChannel", {}, "Int(1)"},
      {"Sound_Fade", {I(0), I(0), I(40), I(0)}, "Int(1)"},
      {"Sound_GetVolume", {I(0)}, "Int(40)"},
      {"Sound_Fade", {I(0), I(0), I(150), I(0)}, "Int(1)"},
      {"Sound_GetVolume", {I(0)}, "Int(100)"},
      {"Sound_GetTimeLength", {I(0)}, "Int(100)"},
      {"Sound_Unprepare", {I(0)}, "Int(1)"},
      {"Sound_Play", {I(0)}, "Int(0)"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(b.plimsk_call(r.name, r.args), r.answer) << "PlimskSpriteEngine." << r.name;
    EXPECT_EQ(b.qlim_call(r.name, r.args), r.answer) << "QLIM2." << r.name;
  }
}

TEST(PlimskShared, RowsOfTheirOwnWhereTheyDiffer) {
  Both b;
  for (int32_t n : {-1, 1, 2}) {
    ASSERT_EQ(b.plimsk_call("SP_SetX", {I(n), I(0)}), "Int(1)");
    ASSERT_EQ(b.qlim_call("SP_SetX", {I(n), I(0)}), "Int(1)");
  }
  const OwnRow rows[] = {
      // Plimsk counts up from 1, QLIM from the start given.
      {"SP_GetUnuseNum", {I(0)}, "Int(3)", "Int(0)"},
      // Plimsk counts and lists sprite -1 too.
      {"SP_Count", {}, "Int(3)", "Int(2)"},
      // Plimsk makes no sprite for a CG it cannot find.
      {"SP_SetCG", {I(8), I(5)}, "Int(0)", "Int(0)"},
      {"SP_IsUsing", {I(8)}, "Int(0)", "Int(1)"},
      // The script's draw-method numbers: Plimsk's 1 is additive, QLIM's screen.
      {"SP_SetDrawMethod", {I(1), I(3)}, "Int(1)", "Int(0)"},
  };
  b.expect(rows);
}

// Sprites of equal z: Plimsk draws them in the order they entered the scene
// (a sprite enters when it gets content, and again when shown after being
// hidden), the family by creation.
TEST(PlimskShared, EqualZKeepsTheSceneOrderInPlimskAndCreationOrderInTheFamily) {
  Both b;
  const auto order = [](const hll::StateHandle& s) {
    return s->with([](hll::HllState& hs) {
      std::vector<int32_t> out;
      for (const gfx::SceneEntry& e : hs.gfx->scene.entries)
        if (e.key.variant == gfx::SceneKey::Variant::TableSprite) out.push_back(e.key.number);
      return out;
    });
  };
  const Row steps[] = {
      // Sprite 1 is made first but gets its plane last.
      {"SP_SetX", {I(1), I(0)}, "Int(1)"},
      {"SP_Create", {I(2), I(4), I(4), I(255), I(0), I(0), I(255)}, "Int(1)"},
      {"SP_Create", {I(1), I(4), I(4), I(0), I(0), I(255), I(255)}, "Int(1)"},
  };
  for (const Row& r : steps) {
    ASSERT_EQ(b.plimsk_call(r.name, r.args), r.answer) << r.name;
    ASSERT_EQ(b.qlim_call(r.name, r.args), r.answer) << r.name;
  }
  EXPECT_EQ(order(b.plimsk.state), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(order(b.qlim_state), (std::vector<int32_t>{1, 2}));
  // The later one is drawn on top.
  ASSERT_EQ(b.plimsk_call("Update", {}), "Int(1)");
  const uint32_t top = b.plimsk.with([](hll::HllState& hs) { return gfx::texture::get_pixel(hs.gfx->screen, 1, 1); });
  EXPECT_EQ(top, 0xFFFF0000u) << "sprite 1's blue";
  // Hidden and shown again, sprite 2 enters behind sprite 1.
  for (int32_t show : {0, 1}) {
    ASSERT_EQ(b.plimsk_call("SP_SetShow", {I(2), I(show)}), "Int(1)");
    ASSERT_EQ(b.qlim_call("SP_SetShow", {I(2), I(show)}), "Int(1)");
  }
  EXPECT_EQ(order(b.plimsk.state), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(order(b.qlim_state), (std::vector<int32_t>{1, 2}));
  for (int32_t show : {0, 1}) {
    ASSERT_EQ(b.plimsk_call("SP_SetShow", {I(1), I(show)}), "Int(1)");
    ASSERT_EQ(b.qlim_call("SP_SetShow", {I(1), I(show)}), "Int(1)");
  }
  EXPECT_EQ(order(b.plimsk.state), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(order(b.qlim_state), (std::vector<int32_t>{1, 2}));
}

// Key queries answer what the key table holds, not what the host holds;
// the pad clear takes no argument and the pad query reads no pad number.
TEST(PlimskInput, KeysAreTheKeyTablesAndThePadFunctionsTakeWhatTheyUse) {
  Both b;
  // Both calls go through one host, which holds keys 13 and 200 down.
  b.plimsk.host.keys_down = {13, 200};
  for (const hll::StateHandle& s : {b.plimsk.state, b.qlim_state})
    s->with([](hll::HllState& hs) { hs.input.set_key(32, true); });
  const OwnRow rows[] = {
      {"Key_IsDown", {I(32)}, "Int(1)", "Int(1)"},
      {"Key_IsDown", {I(13)}, "Int(0)", "Int(1)"},
      {"Key_IsDown", {I(200)}, "Int(0)", "Int(1)"},
      {"Key_IsDown", {I(-1)}, "Int(0)", "Int(0)"},
      {"Joypad_ClearKeyDownFlag", {}, "Void", "VM error: missing HLL argument 0"},
      {"Joypad_IsKeyDown",
       {Str("pad"), I(20)},
       "Int(0)",
       "VM error: expected int HLL arg, got String { slot: -1, value: \"pad\" }"},
  };
  b.expect(rows);
  EXPECT_EQ(b.plimsk_call("KEY_GetState", {I(13)}), "Bool(false)");
  EXPECT_EQ(b.plimsk_call("KEY_GetState", {I(32)}), "Bool(true)");
}

// Music plays through the real mixer; a number only the archives hold is
// prepared from their bytes.
TEST(PlimskShared, MusicReachesTheMixerAndTheArchivesBackTheLoader) {
  Both b;
  ASSERT_EQ(b.plimsk_call("Music_Prepare", {I(0), I(1)}), "Int(1)");
  ASSERT_EQ(b.plimsk_call("Music_Play", {I(0)}), "Int(1)");
  const audio::AudioSystem a = b.plimsk.with([](hll::HllState& hs) { return hs.audio; });
  std::vector<float> out(4096);
  audio::pull_stereo(*a.mixer, out);
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.0f);

  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameBA.afa", testing_support::write_afa({{testing_support::bytes_of("bgm09.wav"),
                                                             testing_support::make_ramp_wav(22050, 1, 11025)}})}};
  testing_support::write_game_folder(dir.path(), spec);
  auto m = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                        core::TextEncoding::ShiftJis);
  ASSERT_TRUE(m);
  AdvFixture f;
  f.with([&](hll::HllState& hs) { hs.assets = std::make_shared<const assets::AssetManager>(std::move(*m)); });
  EXPECT_EQ(f.show("PlimskSpriteEngine", "Music_IsExist", {I(1)}), "Int(1)");
  EXPECT_EQ(f.show("PlimskSpriteEngine", "Music_Prepare", {I(2), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("PlimskSpriteEngine", "Music_GetLength", {I(2)}), "Int(500)");
  EXPECT_EQ(f.show("PlimskSpriteEngine", "Music_Prepare", {I(2), I(2)}), "Int(0)");
  EXPECT_EQ(f.show("PlimskSpriteEngine", "Sound_IsExist", {I(1)}), "Int(0)");
}

}  // namespace plimsk_shared_test
}  // namespace parts_lib_test
