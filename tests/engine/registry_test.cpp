// The registry a run builds: the records of the eight families, each family
// in its slot of the fixed order, every name once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/parts_capture.h"
#include "hll/registry.h"
#include "hll/state.h"
#include "libs/core/core_lib.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/data/data_lib.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/graph/graph_lib.h"
#include "libs/legacy/legacy_lib.h"
#include "libs/media/media_lib.h"
#include "libs/parts/parts_lib.h"
#include "libs/sprite/sprite_lib.h"
#include "testing/headless_state.h"

namespace registry_test {

namespace {

using Names = std::set<std::string>;

// Collects the records once, then checks them against a hand-written table in three steps: the
// counts, the set of names in each family's slice of the flat list, and last the exact order
// inside the first family. Order within the other seven families is left free, so a reshuffle
// there passes, while a name that moves to another family's slice fails.
TEST(Registry, EightFamiliesInTheirSlotsWithEveryNameOnce) {
  auto state = testing_support::headless_shared(640, 480);
  // Nine builders go in but eight families come out, since the crestor and dungeon records share a
  // slot. The argument order is not the slot order: media is passed second, yet its names are
  // expected sixth, after graph.
  const auto all = hll::registry::collect_hll_libraries(
      state, libs::core_lib::register_core_libraries, libs::media_lib::register_media_libraries,
      libs::data_lib::register_data_libraries, libs::sprite::register_qlim_libraries,
      libs::graph_lib::register_graph_libraries, engine::register_parts_libraries_with_capture,
      libs::legacy::build_legacy_vm_libraries, libs::crestor::build_crestor_libraries,
      libs::dungeon::build_dungeon_libraries);
  // The families in registration order, each with its records as the game
  // declares them; the 3-D and dungeon libraries share one slot.
  const std::vector<std::vector<std::string>> families = {
      {"Array",
       "Delegate",
       "Vexlon3VM",
       "Bitarray",
       "CalcTable",
       "Clipboard",
       "CommonSystemData",
       "Discord",
       "Steam",
       "Float",
       "HTTPDownloader",
       "InstallInfo",
       "Int",
       "Math",
       "MsgLogManager",
       "MsgLogViewer",
       "MsgSkip",
       "vmMsgSkip",
       "OutputLog",
       "PassRegister",
       "ReplaceText",
       "String",
       "system",
       "HashMap",
       "SystemService",
       "SystemServiceEx",
       "Timer",
       "ValueEncryption"},
      {"AFAFactory", "Data", "DataFile", "File", "File2", "FileOperation", "TextFile", "MADLoader", "VSFile",
       "ACXLoader", "ACXLoaderQ6", "MainEXFile", "MonsterInfo", "Kelvaro3Loader"},
      {"PartsEngine", "GUIEngine", "PlimskSpriteEngine", "TrelloqGUIEngine", "VarduADVEngine", "VarduADVLogList",
       "NimshoLogViewer"},
      {"QLIM2", "QLIMDX", "ChrLoader", "CGManager", "LoadCG", "MainSurface", "ZorvathSpriteEngine"},
      {"Gpx2Plus", "VadeDorid", "HadruneBrannokFont", "DrawEffect", "DrawNumeral", "DrawPluginManager", "DrawRain",
       "DrawRipple", "DrawSimpleText", "DrawSnow", "FillAngle", "PixelRestore", "StretchHelper", "NewFont",
       "TextSurfaceManager", "MenuMsg"},
      {"ADVSYS",      "YeltMisc",          "Cursor",      "KelpraInputEngine", "InputDevice",
       "InputString", "DaskelSoundEngine", "MusicSystem", "Sound2ex",          "SoundFilePlayer",
       "PlayDemo",    "PlayMovie",         "DrawMovie",   "DrawMovie2",        "DrawMovie3",
       "TovanaLogo",  "TovanaLogo2",       "TovanaLogo3", "TovanaLogo4",       "TovanaLogo5",
       "FENDRYDemo",  "FENDRYEDemo",       "HoskiriDemo", "HoskiriSDemo"},
      {"DrawField", "MapLoader", "OrvickEngine", "DrawDungeon", "CrestorEngine", "GulvaneEngine", "DrawDungeon2",
       "Q7MapSprite", "Lumewind2", "DrawDungeon14", "Q7SquareSprite", "BrimtoModelEngine"},
      {"vmFile",         "vmArray",  "vmGraph",  "vmSprite",    "vmAnime",   "vmCG",         "vmChrLoader",  "vmCursor",
       "vmFendryGaiden", "vmData",   "vmDialog", "vmDrawGauge", "vmDrawMsg", "vmDrawNumber", "vmGraphQuake", "vmKey",
       "vmMapLoader",    "vmMsgLog", "vmMusic",  "vmSound",     "vmString",  "vmSurface",    "vmSystem",     "vmTimer"},
  };
  std::size_t total = 0;
  for (const auto& f : families) total += f.size();
  // Guards the table itself: 28 + 14 + 7 + 7 + 16 + 24 + 12 + 24 = 132. Adding or dropping a
  // library means changing both its family's list and this number.
  ASSERT_EQ(total, 132u);
  // This has to be an ASSERT, which ends the test on a mismatch, because the loops below index the
  // list by the table's sizes and could run past its end.
  ASSERT_EQ(all.size(), total);
  // Start of the current family's slice: 0 for the first, 28 for the second, 42 for the third, and
  // so on.
  std::size_t at = 0;
  for (const auto& family : families) {
    Names got;
    for (std::size_t i = 0; i < family.size(); ++i) got.insert(all[at + i].name);
    // Comparing sets ignores order but still catches a repeat: the slice holds exactly as many
    // records as the family has names, so a name seen twice leaves another one missing. The
    // message names the family by its first entry, so no family list may be empty.
    EXPECT_EQ(got, Names(family.begin(), family.end())) << "the family of " << family.front();
    // Advances even after a failed EXPECT, so one wrong family does not shift the slices of those
    // after it.
    at += family.size();
  }
  // The core family keeps the order of its own table.
  for (std::size_t i = 0; i < families[0].size(); ++i) EXPECT_EQ(all[i].name, families[0][i]) << i;
}

}  // namespace

}  // namespace registry_test
