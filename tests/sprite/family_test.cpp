// The family's records and shared rules: membership and replacement order,
// the engine type, the backdrop sprite, sub-orders of new sprites, deleting
// all sprites, one frame of Update and the CG number of a name.
#include <gtest/gtest.h>

#include <map>
#include <ranges>

#include "audio/system.h"

#include "sprite_fixture.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"

namespace sprite_test {
namespace family_test {

// How a name stands in a record's function map: Body is an entry whose callable is set,
// Unimplemented an entry whose callable is empty, and Absent no entry at all. A stub that only
// logs a warning is still a callable, so it counts as Body.
enum class Has { Body, Unimplemented, Absent };

// Spot checks of names whose presence or form differs between the records;
// RecordsHoldEveryNameInItsForm below compares the full sets.
TEST(SpriteFamily, RecordsHoldTheirSetsInReplacementOrder) {
  SpriteFixture f;
  std::vector<std::string> names;
  for (const HllLibrary& l : f.libs) names.push_back(l.name);
  // The vectors are compared element by element, so this fixes the order of the records as well as
  // their names; adding or moving a library means changing this list.
  EXPECT_EQ(names, (std::vector<std::string>{"QLIM2", "QLIMDX", "ZorvathSpriteEngine", "ChrLoader", "CGManager",
                                             "LoadCG", "MainSurface"}));
  struct Row {
    const char* lib;
    const char* fn;
    Has has;
  };
  // Rows are chosen where sets meet. SP_SetBrightness, for one, is in the shared sprite set and
  // again in the ZorvathSpriteEngine set, whose entry wins; both are callable, so only the full
  // test, which looks at the warning, can tell them apart.
  const Row rows[] = {
      {"QLIM2", "SP_GetMaxZ", Has::Body},
      {"QLIM2", "SP_SetBrightness", Has::Body},
      {"QLIM2", "TRANS_Begin", Has::Absent},
      {"QLIM2", "SP_DeleteAll", Has::Absent},
      {"QLIM2", "Music_Play", Has::Body},
      {"QLIM2", "Sound_PrepareFromFile", Has::Unimplemented},
      {"QLIM2", "Error", Has::Unimplemented},
      {"QLIM2", "Init", Has::Body},
      {"QLIMDX", "TRANS_Begin", Has::Body},
      {"QLIMDX", "VIEW_GetMode", Has::Body},
      {"QLIMDX", "SP_DeleteAll", Has::Body},
      {"QLIMDX", "SP_GetMaxZ", Has::Body},
      {"QLIMDX", "Music_GetFormat", Has::Body},  // the warning constant
      {"QLIMDX", "GetMainSurfaceNumber", Has::Body},
      {"ZorvathSpriteEngine", "SP_GetMaxZ", Has::Absent},
      {"ZorvathSpriteEngine", "SP_TextDraw", Has::Absent},
      {"ZorvathSpriteEngine", "Music_Play", Has::Absent},
      {"ZorvathSpriteEngine", "GetMainSurfaceNumber", Has::Absent},
      {"ZorvathSpriteEngine", "SetWP", Has::Absent},
      {"ZorvathSpriteEngine", "SP_SetCG", Has::Body},
      {"ZorvathSpriteEngine", "SP_SetBrightness", Has::Body},  // the warning constant
      {"ZorvathSpriteEngine", "KeepPreviousView", Has::Body},
      {"ZorvathSpriteEngine", "SP_SetCutCG", Has::Unimplemented},
      {"ZorvathSpriteEngine", "MUSIC_ReloadParam", Has::Body},
      {"ChrLoader", "LoadCG", Has::Body},
      {"CGManager", "Init", Has::Body},
      {"CGManager", "GetCountOfDataFromArchive", Has::Unimplemented},
      {"LoadCG", "SP_SetCG2X_Nearest", Has::Body},
      {"MainSurface", "GetOverlayFlag", Has::Body},
      {"CGManager", "LoadArchive", Has::Body},
  };
  for (const Row& r : rows) {
    const HllLibrary& l = f.lib(r.lib);
    auto it = l.functions.find(r.fn);
    // The end test has to come first, since reading the second member of an end iterator is
    // undefined. After that the callable's own truth value separates a known name without a body
    // from one with a body.
    const Has got = it == l.functions.end() ? Has::Absent : (it->second ? Has::Body : Has::Unimplemented);
    EXPECT_EQ(got, r.has) << r.lib << "." << r.fn;
  }
  EXPECT_TRUE(f.lib("QLIM2").module_fini);
  EXPECT_TRUE(f.lib("QLIMDX").module_fini);
  EXPECT_TRUE(f.lib("ZorvathSpriteEngine").module_fini);
  EXPECT_TRUE(f.lib("ZorvathSpriteEngine").pre_link);
  EXPECT_FALSE(f.lib("QLIM2").pre_link);
  // The module end hook is held in its own field of the record, so a script must not find it among
  // the callable names.
  EXPECT_EQ(f.lib("QLIM2").functions.count("_ModuleFini"), 0u);
}

// Every name of every record in its form, transcribed by hand from the sets
// and separated by spaces: "!" marks a name known without a body, "~" one
// that logs the unimplemented-function warning; any other name has a body.
using NameList = std::string_view;
// Shared by QLIM2, QLIMDX and ZorvathSpriteEngine. In all these lists the literals are joined by
// the compiler, so each line but the last needs its closing space, or two names would run into
// one. There must be just one space between names: a double one gives an empty word, and the
// parser reads the first character of each word.
constexpr NameList kSetS =
    "!Error GetScreenWidth GetScreenHeight Update SP_GetUnuseNum SP_Count SP_Enum SP_SetCG "
    "SP_SetCGFromFile SP_SaveCG SP_Create SP_CreatePixelOnly SP_CreateCustom SP_Delete SP_SetPos SP_SetX "
    "SP_SetY SP_SetZ SP_SetBlendRate SP_SetShow SP_SetDrawMethod SP_GetDrawMethod SP_IsUsing "
    "SP_ExistAlpha SP_GetPosX SP_GetPosY SP_GetWidth SP_GetHeight SP_GetZ SP_GetBlendRate SP_GetShow "
    "SP_IsPtIn SP_IsPtInRect GAME_MSG_GetNumof !GAME_MSG_Get IntToZenkaku IntToHankaku !StringPopFront "
    "Mouse_GetPos Mouse_ClearWheel Mouse_GetWheel Key_ClearFlag Key_IsDown Timer_Get CG_IsExist "
    "CG_GetMetrics System_GetDate System_GetTime !CG_RotateRGB CG_BlendAMapBin !Debug_Pause "
    "!Debug_GetFuncStack SP_GetAMapValue SP_GetPixelValue SP_SetBrightness SP_GetBrightness";
// Taken by QLIM2 and QLIMDX but not by ZorvathSpriteEngine, which is why SP_GetMaxZ, SP_TextDraw,
// SetWP and GetMainSurfaceNumber are expected to be absent there.
constexpr NameList kBlockQ =
    "SetWP SetWP_Color ~WP_GetSP WP_SetSP GetMainSurfaceNumber Effect EffectSetMask !EffectSetMaskSP "
    "QuakeScreen !QUAKE_SET_CROSS !QUAKE_SET_ROTATION SP_GetMaxZ SP_SetTextHome SP_SetTextLineSpace "
    "SP_SetTextCharSpace SP_SetTextPos SP_TextDraw SP_TextClear SP_TextHome SP_TextNewLine "
    "!SP_TextBackSpace SP_TextCopy SP_GetTextHomeX SP_GetTextHomeY SP_GetTextCharSpace SP_GetTextPosX "
    "SP_GetTextPosY SP_GetTextLineSpace Mouse_SetPos Joypad_ClearKeyDownFlag Joypad_IsKeyDown "
    "!Joypad_GetNumof JoypadQuake_Set Joypad_GetAnalogStickStatus Joypad_GetDigitalStickStatus !CSV_Load "
    "!CSV_Save !CSV_SaveAs !CSV_CountLines !CSV_CountColumns !CSV_Get !CSV_Set !CSV_GetInt !CSV_SetInt "
    "!CSV_Realloc";
// Music and sound names, again for QLIM2 and QLIMDX alone. The names marked with a tilde log under
// the record they are called through, so one list yields two different warnings, such as
// QLIM2.Music_GetFormat and QLIMDX.Music_GetFormat.
constexpr NameList kSetM =
    "Music_IsExist Music_Prepare Music_Unprepare Music_Play Music_Stop Music_IsPlay Music_SetLoopCount "
    "Music_GetLoopCount Music_SetLoopStartPos Music_SetLoopEndPos Music_Fade Music_StopFade Music_IsFade "
    "Music_Pause Music_Restart Music_IsPause Music_GetPos Music_GetLength Music_GetSamplePos "
    "Music_GetSampleLength Music_Seek ~Music_GetSampleData ~Music_MillisecondsToSamples ~Music_GetFormat "
    "~FFT_rdft ~FFT_hanning_window ~Music_AnalyzeSampleData Sound_IsExist Sound_GetUnuseChannel "
    "Sound_Prepare Sound_Unprepare Sound_Play Sound_Stop Sound_IsPlay Sound_SetLoopCount "
    "Sound_GetLoopCount Sound_Fade Sound_StopFade Sound_IsFade Sound_GetPos Sound_GetLength "
    "Sound_ReverseLR Sound_GetVolume Sound_GetTimeLength Sound_GetGroupNum !Sound_PrepareFromFile";
// Taken by QLIMDX and ZorvathSpriteEngine; QLIM2 must not know these names.
constexpr NameList kSetT =
    "TRANS_Begin TRANS_Update TRANS_End VIEW_SetMode VIEW_GetMode DX_GetUsePower2Texture "
    "DX_SetUsePower2Texture";
constexpr NameList kQlim2Own = "Init Key_ClearFlagNoCtrl";
constexpr NameList kQlimDxOwn =
    "Init ~SetVolumeMixerMasterGroupNum ~SetVolumeMixerSEGroupNum ~SetVolumeMixerBGMGroupNum "
    "Sound_GetGroupNumFromDataNum SP_DeleteAll !SP_CreateCopy !GetDigitalStickStatus !Key_ClearFlagOne "
    "Key_ClearFlagNoCtrl";
// Applied after kSetS, so its entry wins for the names both hold, such as SP_SetCG,
// SP_SetDrawMethod and CG_IsExist. Of these only SP_SetBrightness and SP_GetBrightness change
// form, from a plain body to one that logs the warning.
constexpr NameList kZorvathOwn =
    "Init SP_DeleteAll SP_SetCG !SP_SetCutCG SP_SetMultipleColor SP_SetAddColor SP_SetDrawMethod "
    "SP_GetDrawMethod SP_SetSurfaceArea SP_GetSurfaceArea SP_SetSpriteTransformMode "
    "SP_SetSpriteTransformPos !Sprite_SetTextureFilerType !Sprite_GetTextureFilterType SP_RenderView "
    "SP_GetTextWidthFloat SP_SetTextSprite SP_SetTextSpriteType SP_SetTextSpriteSize "
    "SP_SetTextSpriteColor SP_SetTextSpriteBoldWeight SP_SetTextSpriteEdgeWeight "
    "SP_SetTextSpriteEdgeColor !SP_GetFontDescent SP_GetFontWidth SP_SetDashTextSprite "
    "!SP_SetAlphaClipperSpriteNumber !SP_GetAlphaClipperSpriteNumber FPS_SetShow FPS_GetShow FPS_Get "
    "KEY_GetState CG_IsExist CG_GetMetrics !CG_GetFormat ~SP_SetBrightness ~SP_GetBrightness "
    "!SP_CreateCopy !Key_ClearFlagOne Key_ClearFlagNoCtrl VIEW_SetOffsetPos KeepPreviousView_SetMode "
    "KeepPreviousView_GetMode KeepPreviousView Sleep CharSpriteManager_CreateHandle "
    "CharSpriteManager_ReleaseHandle CharSpriteManager_Clear CharSpriteManager_Rebuild "
    "CharSpriteManager_Save CharSpriteManager_Load CharSprite_Release CharSprite_SetChar "
    "CharSprite_SetPos CharSprite_SetZ CharSprite_SetAlphaRate CharSprite_SetShow CharSprite_GetChar "
    "CharSprite_GetAlphaRate SYSTEM_IsResetOnce SYSTEM_SetConfigOverFrameRateSleep "
    "SYSTEM_GetConfigOverFrameRateSleep SYSTEM_SetConfigSleepByInactiveWindow "
    "SYSTEM_GetConfigSleepByInactiveWindow SYSTEM_SetReadMessageSkipping SYSTEM_GetReadMessageSkipping "
    "SYSTEM_SetConfigFrameSkipWhileMessageSkip SYSTEM_SetConfigFrameSkipAllWhileMessageSkip "
    "SYSTEM_GetConfigFrameSkipWhileMessageSkip SYSTEM_SetInvalidateFrameSkipWhileMessageSkip "
    "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip Debug_GetCurrentAllocatedMemorySize "
    "Debug_GetMaxAllocatedMemorySize Debug_GetFillRate MUSIC_ReloadParam SP_Suspend SP_Resume "
    "SP_IsSuspend !Debug_GetVideoMemoryInfo !CombineTexture !ReleaseCombinedTexture";
constexpr NameList kChrLoaderNames = "Init LoadCG LoadWavFile LoadSentence GetName GetStatus IsExist";
constexpr NameList kCgManagerNames =
    "Init LoadArchive IsExist IsExistCG GetWidth GetHeight GetSize GetInfo !GetCountOfDataFromArchive "
    "!GetTitleByIndexFromArchive !SearchTitleFromArchive !PrefixSearchTitleFromArchive "
    "!SuffixSearchTitleFromArchive !GetCountOfSearchDataFromArchive !GetSearchTitleByIndexFromArchive";
// SP_SetCG and CG_GetMetrics are also names of the sprite records, but each record has its own
// map, so nothing is replaced here.
constexpr NameList kLoadCgNames = "SP_SetCG SP_SetCG2X CG_GetMetrics SP_SetCG2X_Nearest";
constexpr NameList kMainSurfaceNames = "SetOverlayFlag GetOverlayFlag";

// Checks both directions: each listed name must be in the record in its form, and each name in the
// record must be listed. A function added to a library therefore fails here until its list has it.
TEST(SpriteFamily, RecordsHoldEveryNameInItsForm) {
  SpriteFixture f;
  struct Record {
    const char* lib;
    std::vector<const NameList*> lists;
  };
  // The order of the pointers matters, as a later list overrides an earlier one. With kSetS after
  // kZorvathOwn the brightness pair would be expected as plain bodies, and their warning would go
  // unchecked.
  const Record records[] = {
      {"QLIM2", {&kSetS, &kBlockQ, &kSetM, &kQlim2Own}},
      {"QLIMDX", {&kSetS, &kBlockQ, &kSetM, &kQlimDxOwn, &kSetT}},
      {"ZorvathSpriteEngine", {&kSetS, &kZorvathOwn, &kSetT}},
      {"ChrLoader", {&kChrLoaderNames}},
      {"CGManager", {&kCgManagerNames}},
      {"LoadCG", {&kLoadCgNames}},
      {"MainSurface", {&kMainSurfaceNames}},
  };
  for (const Record& r : records) {
    SCOPED_TRACE(r.lib);
    // Later lists replace a name of an earlier one, as the records are built.
    std::map<std::string, char> want;
    for (const NameList* list : r.lists)
      for (const auto word : std::views::split(*list, ' ')) {
        // A view into the literal, with nothing copied. The marker, if there is one, is the first
        // character and is cut off for the key, so "~WP_GetSP" is stored as "WP_GetSP" with form
        // '~'.
        const std::string_view entry(word.begin(), word.end());
        const char form = entry[0] == '!' || entry[0] == '~' ? entry[0] : ' ';
        want[std::string(form == ' ' ? entry : entry.substr(1))] = form;
      }
    const HllLibrary& l = f.lib(r.lib);
    std::map<std::string, char> got;
    // Names of the record that no list has get '?', and the loop at the end reports them. Going
    // through a sorted map keeps the failures in name order.
    for (const auto& [name, body] : l.functions) got[name] = want.contains(name) ? want.at(name) : '?';
    for (const auto& [name, form] : want) {
      auto it = l.functions.find(name);
      // A missing name is reported and skipped, so that one run shows all the gaps and the end
      // iterator is never read.
      if (it == l.functions.end()) {
        ADD_FAILURE() << name << " is missing";
        continue;
      }
      // Only '!' expects an empty callable; a '~' name has a body, and what that body does is
      // checked next.
      EXPECT_EQ(static_cast<bool>(it->second), form != '!') << name;
      if (form != '~') continue;
      // A fresh capture for each name, so the comparison below sees the lines of this one call and
      // also fails if the call logs nothing or logs twice.
      testing_support::LogCapture log;
      std::vector<HllValue> args{I(1), I(2)};
      // The result must hold a value: a stub that warns still has to answer the script and not
      // fail. As an ASSERT this ends the whole test, unlike the checks around it.
      ASSERT_TRUE(f.call_ref(r.lib, name, args)) << name;
      EXPECT_EQ(log.take(),
                std::vector<std::string>{"WARNING: Unimplemented HLL function: " + std::string(r.lib) + "." + name});
    }
    for (const auto& [name, form] : got) EXPECT_NE(form, '?') << name << " is not in the lists";
  }
}

TEST(SpriteFamily, StubsAnswerTheirFixedValues) {
  SpriteFixture f;
  // The constant stubs do not look at their arguments: SYSTEM_IsResetOnce answers 0 with none and
  // also with an int and a float. MUSIC_ReloadParam does check, first the count and then the type.
  const Step steps[] = {
      {"ZorvathSpriteEngine", "SP_SetBrightness", {I(3), I(10)}, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_GetBrightness", {I(3)}, "Int(0)"},
      {"ZorvathSpriteEngine", "KeepPreviousView", {}, "Bool(false)"},
      {"ZorvathSpriteEngine", "SYSTEM_IsResetOnce", {}, "Int(0)"},
      {"ZorvathSpriteEngine", "SYSTEM_IsResetOnce", {I(1), cell::Float{2}}, "Int(0)"},
      {"ZorvathSpriteEngine", "Debug_GetCurrentAllocatedMemorySize", {}, "Int(0)"},
      {"ZorvathSpriteEngine", "Debug_GetMaxAllocatedMemorySize", {I(1)}, "Int(0)"},
      {"ZorvathSpriteEngine", "Debug_GetFillRate", {}, "Float(0.0)"},
      {"CGManager", "Init", {}, "Bool(true)"},
      {"QLIM2", "WP_GetSP", {}, "Int(0)"},
      {"QLIM2", "GetMainSurfaceNumber", {}, "Int(-1)"},
      {"QLIM2", "EffectSetMask", {I(5)}, "Int(1)"},
      {"QLIM2", "JoypadQuake_Set", {I(0), I(1)}, "Void"},
      // The machine's screen (800 x 600), not the drawing state's 64 x 48.
      {"QLIM2", "GetScreenWidth", {}, "Int(800)"},
      {"QLIM2", "GetScreenHeight", {}, "Int(600)"},
      {"ZorvathSpriteEngine", "GetScreenWidth", {}, "Int(800)"},
      {"ZorvathSpriteEngine",
       "MUSIC_ReloadParam",
       {},
       "VM error: PlimskSpriteEngine.MUSIC_ReloadParam: expected at least 1 arguments, got 0"},
      {"ZorvathSpriteEngine", "MUSIC_ReloadParam", {I(1)}, "VM error: expected ref string HLL arg, got Int(1)"},
  };
  run_steps(f, steps);
  // The text comes back through the reference argument while the return value is just 0, so the
  // test keeps the argument vector and reads it after the call.
  std::vector<HllValue> ref{cell::RefString{-1, core::VexlonString()}};
  EXPECT_EQ(show(f.call_ref("ZorvathSpriteEngine", "MUSIC_ReloadParam", ref)), "Int(0)");
  EXPECT_EQ(std::get<cell::RefString>(ref[0]).value.view(), "Music Reload ok.");
  // Timer_Get passes on the host's clock, which the test sets by hand, so the expected value does
  // not depend on real time.
  f.host.clock_ms = 4321;
  EXPECT_EQ(show(f.call("QLIM2", "Timer_Get")), "Int(4321)");
  EXPECT_EQ(show(f.call("QLIM2", "GAME_MSG_GetNumof")), "Int(0)");
  // The count comes from the messages in the script file: none in the first fixture, three added
  // by the builder here.
  SpriteFixture talk(nullptr, 64, 48, [](testing_support::AinBuilder& b) {
    for (const char* m : {"a", "b", "c"}) b.message(m);
  });
  EXPECT_EQ(show(talk.call("ZorvathSpriteEngine", "GAME_MSG_GetNumof")), "Int(3)");
}

TEST(SpriteFamily, FirstInitFixesTheEngineTypeAndMakesTheBackdrop) {
  SpriteFixture f;
  // The engine types are 1 for QLIM2, 2 for QLIMDX and 3 for ZorvathSpriteEngine; the error names
  // the type already fixed first. A second Init of the same library is accepted. The backdrop is
  // sprite -1, hidden, as large as the drawing state's 64 x 48 screen, and not included in
  // SP_Count.
  const Step steps[] = {
      {"QLIM2", "Init", {I(0)}, "Int(1)"},
      {"QLIM2", "Init", {I(0), I(7)}, "Int(1)"},
      {"QLIMDX", "Init", {I(0)}, "VM error: qlim_init() called with different engine type: 1 != 2"},
      {"ZorvathSpriteEngine", "Init", {I(0)}, "VM error: qlim_init() called with different engine type: 1 != 3"},
      {"QLIM2", "Init", {I(0), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"QLIM2", "SP_GetShow", {I(-1)}, "Int(0)"},
      {"QLIM2", "SP_GetWidth", {I(-1)}, "Int(64)"},
      {"QLIM2", "SP_GetHeight", {I(-1)}, "Int(48)"},
      {"QLIM2", "SP_Count", {}, "Int(0)"},
  };
  run_steps(f, steps);
  // Sprite numbers are unsigned keys, so the script's -1 is looked up as 4294967295. The trailing
  // return type keeps the lambda's result a reference; plain deduction would return the texture by
  // value. The pixel expected is opaque black.
  EXPECT_EQ(gfx::texture::get_pixel(f.gfx([](gfx::GfxContext& g) -> gfx::Texture& {
              return gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, -1u));
            }),
                                    10, 10),
            0xFF000000u);
  EXPECT_TRUE(f.drawn_order().empty()) << "the backdrop is hidden";
  EXPECT_FALSE(f.state->with([](hll::HllState& hs) { return hs.zorvath_mode; }));

  // A second fixture is needed because the first has its engine type fixed to QLIM2 and would
  // refuse this Init.
  SpriteFixture z;
  EXPECT_EQ(show(z.call("ZorvathSpriteEngine", "Init", {I(0)})), "Int(1)");
  EXPECT_TRUE(z.state->with([](hll::HllState& hs) { return hs.zorvath_mode; }));
}

// Sprites 5 then 3 at equal z, then all deleted and 8 made anew.
TEST(SpriteFamily, EqualZOrderFollowsNumbersUnderQlim2AndCreationOtherwise) {
  struct Row {
    const char* lib;
    std::vector<int32_t> order;
  };
  const Row rows[] = {{"QLIM2", {3, 5}}, {"QLIMDX", {5, 3}}, {"ZorvathSpriteEngine", {5, 3}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lib);
    SpriteFixture f;
    // True for the two libraries that have SP_DeleteAll; QLIM2 lacks the name, so its row stops
    // after the order check.
    const bool dx = std::string_view(r.lib) != "QLIM2";
    ASSERT_EQ(show(f.call(r.lib, "Init", {I(0)})), "Int(1)");
    // Created with the higher number first, so that ordering by number (3, 5) and by creation (5,
    // 3) give different results.
    for (int32_t n : {5, 3})
      ASSERT_EQ(show(f.call(r.lib, "SP_Create", {I(n), I(4), I(4), I(1), I(2), I(3), I(255)})), "Int(1)");
    EXPECT_EQ(f.drawn_order(), r.order);
    if (!dx) continue;
    ASSERT_EQ(show(f.call(r.lib, "SP_DeleteAll")), "Int(1)");
    EXPECT_TRUE(f.drawn_order().empty());
    EXPECT_TRUE(f.has_sprite(-1)) << "the backdrop survives";
    // Setting a position on a number not in use makes the sprite. Sub-orders start over after
    // SP_DeleteAll: 5 and 3 had taken theirs, yet 8 gets 1 again.
    ASSERT_EQ(show(f.call(r.lib, "SP_SetX", {I(8), I(1)})), "Int(1)");
    EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return gfx::scene::get_sprite(g.sprites, 8)->node.sub_order; }), 1);
  }
}

// Sprite -1 made again after its deletion takes its place by number too:
// under QLIM2 the numbers order as unsigned, so it comes after every other.
TEST(SpriteFamily, BackdropNumberOrdersLastUnderQlim2) {
  struct Row {
    const char* lib;
    std::vector<int32_t> order;
  };
  const Row rows[] = {{"QLIM2", {0, 5, -1}}, {"QLIMDX", {-1, 5, 0}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lib);
    SpriteFixture f;
    ASSERT_EQ(show(f.call(r.lib, "Init", {I(0)})), "Int(1)");
    // The backdrop has to go first, so that the loop makes -1 as a new sprite, which takes its
    // place like the others and is shown.
    ASSERT_EQ(show(f.call(r.lib, "SP_Delete", {I(-1)})), "Int(1)");
    // This order tells three rules apart: creation gives -1, 5, 0, signed numbers would give -1,
    // 0, 5, and unsigned numbers give 0, 5, -1, since -1 reads as 4294967295.
    for (int32_t n : {-1, 5, 0})
      ASSERT_EQ(show(f.call(r.lib, "SP_Create", {I(n), I(4), I(4), I(1), I(2), I(3), I(255)})), "Int(1)");
    EXPECT_EQ(f.drawn_order(), r.order);
  }
}

// Before any Init new sprites order by creation; Init reads no first
// argument, and a repeated Init leaves the sprites as they are (the backdrop
// deleted stays deleted).
TEST(SpriteFamily, BeforeInitSpritesOrderByCreationAndInitAgainTouchesNothing) {
  SpriteFixture f;
  for (int32_t n : {5, 3})
    ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(n), I(4), I(4), I(1), I(2), I(3), I(255)})), "Int(1)");
  EXPECT_EQ(f.drawn_order(), (std::vector<int32_t>{5, 3}));
  // Init works with no arguments at all, and later with a string in first place. The second
  // argument, when given, must read as an int: a bool passes here, while the float in the test
  // above is refused.
  const Step steps[] = {
      {"QLIM2", "Init", {}, "Int(1)"},
      {"QLIM2", "SP_Delete", {I(-1)}, "Int(1)"},
      {"QLIM2", "Init", {cell::String{-1, core::VexlonString::from_raw("x")}, cell::Bool{true}}, "Int(1)"},
      {"QLIM2", "SP_IsUsing", {I(-1)}, "Int(0)"},
  };
  run_steps(f, steps);
  // Zorvath's Init gives the backdrop no sub-order: the first new sprite gets 1.
  SpriteFixture z;
  ASSERT_EQ(show(z.call("ZorvathSpriteEngine", "Init", {I(0)})), "Int(1)");
  ASSERT_EQ(show(z.call("ZorvathSpriteEngine", "SP_SetX", {I(9), I(0)})), "Int(1)");
  // Had the backdrop taken a sub-order, sprite 9 would not be the first and would get a higher
  // one.
  EXPECT_EQ(z.gfx([](gfx::GfxContext& g) { return gfx::scene::get_sprite(g.sprites, 9)->node.sub_order; }), 1);
}

TEST(SpriteFamily, ModuleEndDeletesSpritesButKeepsTheBackdropAndType) {
  SpriteFixture f;
  ASSERT_EQ(show(f.call("QLIMDX", "Init", {I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIMDX", "SP_CreatePixelOnly", {I(2), I(4), I(4)})), "Int(1)");
  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  loader->add(0, 1, "bgm01", testing_support::make_ramp_wav(44100, 2, 4410));
  // The loader must be in place before Music_Prepare, which has to find music 1 in it; a failed
  // prepare would leave no channel for the module end to release.
  f.state->with([&](hll::HllState& hs) { audio::set_sound_loader(hs.audio, loader); });
  ASSERT_EQ(show(f.call("QLIMDX", "Music_Prepare", {I(2), I(1)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIMDX", "Music_Play", {I(2)})), "Int(1)");
  ASSERT_TRUE(f.run_hook("QLIMDX", HllHookKind::ModuleFini));
  // Unprepare answers 0 because channel 2 is already free; the hook has stopped and released the
  // music that was playing.
  EXPECT_EQ(show(f.call("QLIMDX", "Music_Unprepare", {I(2)})), "Int(0)") << "every channel is released";
  EXPECT_FALSE(f.has_sprite(2));
  EXPECT_TRUE(f.has_sprite(-1));
  // The type is still 2 after the hook, so another library's Init is refused just as before the
  // module ended.
  EXPECT_EQ(show(f.call("QLIM2", "Init", {I(0)})), "VM error: qlim_init() called with different engine type: 2 != 1");
}

TEST(SpriteFamily, UpdatePumpsAndComposesOnlyAChangedScene) {
  SpriteFixture f;
  ASSERT_EQ(show(f.call("QLIM2", "Init", {I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(8), I(8), I(255), I(0), I(0), I(255)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "SP_SetPos", {I(1), I(4), I(4)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  // One Update pumps the host's messages once, and that is the only thing it asks of the host
  // here.
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"peek"}));
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return g.frame_count; }), 2u) << "one frame composed and presented";
  // The sprite covers 4 to 11 in both directions, so (5, 5) lies inside it. Red is the lowest byte
  // and alpha the highest, which makes opaque red 0xFF0000FF.
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return gfx::texture::get_pixel(g.screen, 5, 5); }), 0xFF0000FFu);
  // Nothing changed: the host is pumped, nothing is drawn.
  EXPECT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  // The second pump shows that Update ran, and the unchanged frame count that it skipped drawing.
  // The pump must not depend on the scene, or a still picture would stop the host's messages.
  EXPECT_EQ(f.host.events.size(), 2u);
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return g.frame_count; }), 2u);
}

// One leading sign is allowed and text after the digits is ignored, so "123abc" gives 123. A
// further sign among the leading signs and digits spoils the whole number: "1-2" gives 0, not 1. A
// value outside 32 bits gives 0 and is not clamped, yet the lowest value, -2147483648, is still
// read.
TEST(SpriteFamily, CgNumberAtTheStartOfAName) {
  const std::pair<const char*, int32_t> rows[] = {
      {"0042", 42},    {"+7a", 7}, {"bg", 0}, {"-", 0},   {"1-2", 0}, {"99999999999", 0},
      {"123abc", 123}, {"-5", -5}, {"", 0},   {"+-3", 0}, {"--3", 0}, {"-2147483648", INT32_MIN},
  };
  for (const auto& [name, n] : rows) EXPECT_EQ(libs::sprite::parse_cg_number(name), n) << name;
}

TEST(SpriteFamily, PreLinkReadsTheDeclaredCgIsExist) {
  const script::AinType int_type(script::AinDataType::Int, -1, 0), str_type(script::AinDataType::String, -1, 0);
  // Only the first declaration of the name counts.
  struct Row {
    const char* what;
    // One inner vector of parameters for each declaration of CG_IsExist. An empty outer vector
    // means the function is not declared, while one empty inner vector is a declaration without
    // parameters; both leave the flag off.
    std::vector<std::vector<std::pair<std::string, script::AinType>>> declarations;
    bool by_number;
  };
  const Row rows[] = {
      {"int first", {{{"cg", int_type}}}, true},
      {"string first", {{{"cg", str_type}}}, false},
      {"not declared", {}, false},
      {"without parameters", {{}}, false},
      {"string, then int", {{{"cg", str_type}}, {{"cg", int_type}}}, false},
      {"int, then string", {{{"cg", int_type}}, {{"cg", str_type}}}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    testing_support::TempDir dir;
    // The directory is declared before the fixture and so destroyed after it, which keeps the
    // picture files in place while the fixture may read them. With no declarations the builder
    // does not even add the library, and the hook must cope with that.
    SpriteFixture f(cg_assets(dir, {{"bg.qnt", 4, 4, 1}}), 64, 48, [&](testing_support::AinBuilder& b) {
      if (r.declarations.empty()) return;
      const int32_t lib = b.library("ZorvathSpriteEngine");
      for (const auto& parameters : r.declarations) b.library_function(lib, "CG_IsExist", int_type, parameters);
    });
    // The hook has to run before SP_SetCG, since it is what reads the declarations and sets how
    // names are taken.
    ASSERT_TRUE(f.run_hook("ZorvathSpriteEngine", HllHookKind::PreLink));
    // With the flag the name is taken as the number it starts with (CG 1);
    // without it the name is looked up and no CG has it.
    const auto name = cell::String{-1, core::VexlonString::from_raw("1bg")};
    // The name "1bg" tells the two ways apart: as a number it is 1, which exists, and as a name it
    // does not match "bg". The sprite is there afterwards in both cases, so it is made even when
    // the CG is not found.
    EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetCG", {I(1), name})), r.by_number ? "Int(1)" : "Int(0)");
    EXPECT_TRUE(f.has_sprite(1));
  }
}

// A game calls names the family knows without a body, declared with results
// and arguments of several kinds, twice: every call does nothing and answers
// the zero of its declared type (the reference comes back as it went), and
// the game goes on.
TEST(SpriteFamily, NamesWithoutBodyDoNothingWhenAGameCallsThem) {
  SpriteFixture f;
  // The expected list has five results and then the global. SP_SetCutCG is declared Void and
  // leaves nothing on the stack, so six calls give five values. The closing REF reads n again, and
  // 4 shows that the call given a reference to it did not write to it. The records are moved out
  // of the fixture, so it must not be used for calls afterwards.
  testing_support::expect_bodiless_calls_do_nothing(
      R"(.version 14
.global n Int 4
.library QLIM2
.hll EffectSetMaskSP Int sp:Int mask:Bool
.hll GAME_MSG_Get String n:Int
.library ZorvathSpriteEngine
.hll CG_GetFormat Int name:String
.hll Sprite_GetTextureFilterType Float sp:LongInt
.hll SP_SetCutCG Void sp:Int out:RefInt
.library CGManager
.hll GetCountOfDataFromArchive Bool scale:Float)",
      "PUSH 2\nPUSH 1\nCALLHLL 0 0 -1\nPUSH -3\nCALLHLL 0 1 -1\nS_PUSH \"bg\"\nCALLHLL 1 0 -1\nPUSH 5\n"
      "CALLHLL 1 1 -1\nPUSH 6\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 1 2 -1\nPUSH 0.5\nCALLHLL 2 0 -1\nPUSHGLOBALPAGE\n"
      "PUSH 0\nREF",
      std::move(f.libs), {"0", "''", "0", "0", "0", "4"},
      {"QLIM2.EffectSetMaskSP", "QLIM2.GAME_MSG_Get", "ZorvathSpriteEngine.CG_GetFormat",
       "ZorvathSpriteEngine.Sprite_GetTextureFilterType", "ZorvathSpriteEngine.SP_SetCutCG",
       "CGManager.GetCountOfDataFromArchive"});
}

}  // namespace family_test
}  // namespace sprite_test
