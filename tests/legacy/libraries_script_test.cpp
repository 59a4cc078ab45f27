// A writer-built script of the older generation calls the data, map, music,
// character and animation libraries through its own declarations: the
// results it leaves on its stack, and the waits its animation asks the host for;
// and a script that ends and restarts through vmSystem.
#include "audio/channel_ops.h"
#include "hll/registry.h"
#include "legacy_fixture.h"
#include "testing/char_file_writer.h"
#include "testing/dungeon_writers.h"
#include "testing/sound_writers.h"

namespace legacy_test {
namespace libraries_script_test {

constexpr const char* kScript = R"(
.version 11
.library vmData
.hll Load Int n:Int
.hll EnumHandle Int
.library vmMapLoader
.hll New Int n:Int
.hll GetWidth Int
.hll IsMove Int x:Int y:Int
.library vmMusic
.hll Init Void count:Int
.hll Prepare Int ch:Int n:Int
.library vmChrLoader
.hll Init Void
.hll GetMemory Int id:Int slot:Int
.library vmAnime
.hll Open Int cg:Int count:Int unused:Int
.hll SetInterval Void h:Int ms:Int
.hll Draw Void h:Int restore:Int
.library vmSound
.hll LoadMemory Int ch:Int memory:Int
.hll RingPlay Int ch:Int ring:Int

.function main Int
PUSH 1
CALLHLL 0 0 -1        ; vmData.Load 1 -> 0x100000
CALLHLL 0 1 -1        ; vmData.EnumHandle -> 1
PUSH 3
CALLHLL 1 0 -1        ; vmMapLoader.New 3 -> 1
CALLHLL 1 1 -1        ; vmMapLoader.GetWidth -> 10
PUSH 9
PUSH 7
CALLHLL 1 2 -1        ; vmMapLoader.IsMove 9 7 -> the last grid byte
PUSH 2
CALLHLL 2 0 -1        ; vmMusic.Init 2
PUSH 1
PUSH 5
CALLHLL 2 1 -1        ; vmMusic.Prepare 1 5 -> 1
CALLHLL 3 0 -1        ; vmChrLoader.Init
PUSH 7
PUSH 4
CALLHLL 3 1 -1        ; vmChrLoader.GetMemory 7 4 -> 61
PUSH 4
PUSH 61
CALLHLL 5 0 -1        ; vmSound.LoadMemory 4 61 -> 1
PUSH 4
PUSH 1
CALLHLL 5 1 -1        ; vmSound.RingPlay 4 1 -> 1
PUSH 1
PUSH 2
PUSH 0
CALLHLL 4 0 -1        ; vmAnime.Open 1 2 -> 0x100000
PUSH 1048576
PUSH 40
CALLHLL 4 1 -1        ; vmAnime.SetInterval 40
PUSH 1048576
PUSH 1
CALLHLL 4 2 -1        ; vmAnime.Draw, the saved screen put back at the end
RETURN
.end
)";

TEST(LegacyLibrariesScript, AScriptCallsTheLibrariesByItsDeclarations) {
  LegacyFixture f(32, 24);
  testing_support::TempDir dir;
  // The CG archive: two frames; the data archive: one asset.
  std::vector<testing_support::AfaEntrySpec> cgs(2), data(1);
  for (int i = 0; i < 2; ++i) {
    cgs[static_cast<std::size_t>(i)].name = testing_support::bytes_of("f" + std::to_string(i) + ".qnt");
    cgs[static_cast<std::size_t>(i)].data =
        testing_support::qnt_file(4, 4, testing_support::rgba_pattern(4, 4, 3, true));
  }
  data[0].name = testing_support::bytes_of("d.dat");
  data[0].data = {1, 2, 3, 4};
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameCG.afa", testing_support::write_afa(cgs)}, {"GameDA.afa", testing_support::write_afa(data)}};
  testing_support::write_game_folder(dir.path(), spec);
  auto assets = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                             core::TextEncoding::ShiftJis);
  ASSERT_TRUE(assets);
  f.use_assets(std::make_shared<const assets::AssetManager>(std::move(*assets)));

  testing_support::LegacyMapFixture map;
  map.width = 10, map.height = 8;
  for (int i = 0; i < 80; ++i) map.move_grid.push_back(static_cast<uint8_t>(i + 1));
  dir.write("Map/0003.map", testing_support::write_legacy_map_file(map));
  testing_support::ChrFileSpec chr;
  chr.entries[4] = testing_support::make_ramp_wav(22050, 1, 2205);
  dir.write("Chr/7.chr", testing_support::write_chr_file(chr));
  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  loader->add(0, 5, "bgm", testing_support::make_ramp_wav(22050, 2, 2205));
  f.with([&](hll::HllState& hs) { audio::set_sound_loader(hs.audio, loader); });

  vm::VmOptions options;
  options.game_dir = dir.path().string();
  auto run = testing_support::run_text(kScript, "main", f.host,
                                       hll::registry::new_registry(f.state, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                   nullptr, libs::legacy::build_legacy_vm_libraries),
                                       options);
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message_text();
  EXPECT_EQ(run.vm->stack, (std::vector<int32_t>{0x100000, 1, 1, 10, 80, 1, 61, 1, 1, 0x100000}));
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 40", "sleep 40"}));
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return audio::sound_is_playing(hs.audio, 4); }));
}

// A game of the older generation that ends or restarts through vmSystem
// leaves the libraries as a returning main does: their module ends run, so a
// file still open for writing is saved. The first run writes a file and asks
// for a restart; the second finds it, writes another and ends the game.
constexpr const char* kEndsScript = R"(
.version 11
.library vmFile
.hll Open Int path:String mode:Int
.hll WriteArrayInt Int h:Int a:ArrayInt
.library vmSystem
.hll Reset Void
.hll Shutdown Void
.library vmTimer
.hll Wait Void ms:Int

.function main Int
.local a ArrayInt
.local again Int
PUSHLOCALPAGE
PUSH 0
PUSH 2
PUSH 1
A_ALLOC
PUSH 0
CALLHLL 2 0 -1        ; vmTimer.Wait 0: one pump a run
PUSHLOCALPAGE
PUSH 1
S_PUSH "first.bin"
PUSH 1
CALLHLL 0 0 -1        ; vmFile.Open for reading: 0 on the first run
ASSIGN
IFNZ second
S_PUSH "first.bin"
JUMP write
second:
S_PUSH "second.bin"
write:
PUSH 2
CALLHLL 0 0 -1
PUSHLOCALPAGE
PUSH 0
REF
A_REF
CALLHLL 0 1 -1        ; two ints, left open
POP
SH_LOCALREF 1
IFNZ end
CALLHLL 1 0 -1        ; vmSystem.Reset
end:
CALLHLL 1 1 -1        ; vmSystem.Shutdown
PUSH 0
RETURN
.end
.main main
)";

TEST(LegacyLibrariesScript, EndingOrRestartingThroughVmSystemSavesTheOpenFiles) {
  struct LoopedWithoutSaving {};
  LegacyFixture f(32, 24);
  testing_support::TempDir dir;
  int runs = 0;
  // A restart that saved nothing would start the first run again for ever.
  f.host.on_pump = [&runs] {
    if (++runs > 2) throw LoopedWithoutSaving{};
  };
  vm::VmOptions options;
  options.game_dir = dir.path().string();
  std::optional<testing_support::GameRun> run;
  ASSERT_NO_THROW(run = testing_support::run_game_text(
                      kEndsScript, f.host,
                      hll::registry::new_registry(f.state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  libs::legacy::build_legacy_vm_libraries),
                      options));
  ASSERT_TRUE(run->result.has_value()) << run->result.error().message_text();
  EXPECT_EQ(*run->result, 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 0", "reset", "sleep 0", "exit 0"}));
  for (const char* name : {"first.bin", "second.bin"}) {
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(dir.path() / name, ec), 8u) << name;
  }
}

}  // namespace libraries_script_test
}  // namespace legacy_test
