// The asset manager over fixture game folders, the CG cache and the
// archive-backed loaders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "assets/asset_manager.h"
#include "assets/cg_cache.h"
#include "assets/loaders.h"
#include "core/hostpath.h"
#include "formats/archive/afa.h"
#include "testing/archive_test_util.h"
#include "testing/game_folder_writer.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace archive_assets_test {

namespace {

namespace fs = std::filesystem;
using namespace archive_test;
using testing_support::AfaEntrySpec;
using testing_support::GameFolderSpec;
using testing_support::LogCapture;
using testing_support::TempDir;

ByteVec afa_of(std::vector<std::pair<std::string, std::string>> entries) {
  std::vector<AfaEntrySpec> specs;
  for (auto& [n, d] : entries) specs.push_back({bytes_of(n), bytes_of(d)});
  return testing_support::write_afa(specs);
}

ByteVec ald_volume(uint8_t volume, std::vector<std::pair<int32_t, std::string>> entries, std::size_t volumes) {
  std::vector<testing_support::AldEntrySpec> specs;
  for (auto& [n, d] : entries) specs.push_back({n, volume, bytes_of("ald" + std::to_string(n)), bytes_of(d)});
  testing_support::AldOptions o;
  o.volumes = volumes;
  for (std::size_t v = 0; v < volumes; ++v)
    if (v != volume) o.absent.push_back(static_cast<uint8_t>(v));
  return *testing_support::write_ald(specs, o)[volume];
}

assets::AssetManager build(const fs::path& dir, std::string_view code_name, assets::CgCodec codec = {}) {
  auto m = assets::AssetManager::create(dir.string(), name(code_name), core::TextEncoding::ShiftJis, std::move(codec));
  EXPECT_TRUE(m) << m.error().message();
  return m ? std::move(*m) : assets::AssetManager::empty(dir.string(), core::TextEncoding::ShiftJis);
}

std::string asset(const assets::AssetManager& m, uint8_t kind, int32_t n) {
  auto hit = m.get(kind, n);
  return hit ? text(hit->entry.bytes()) : "<none>";
}

TEST(AssetManager, AfaReplacesAldSetOfTheSameKind) {
  TempDir tmp;
  GameFolderSpec spec;
  spec.files = {{"GameGA.ald", ald_volume(0, {{0, "ald-a"}}, 2)},
                {"GameGB.ald", ald_volume(1, {{1, "ald-b"}}, 2)},
                {"GameCG.afa", afa_of({{"bg\\title.qnt", "afa-title"}, {"x", "afa-x"}})}};
  auto dir = testing_support::write_game_folder(tmp.path() / "g", spec);
  auto m = build(dir, "Game.ain");
  EXPECT_EQ(m.slot(3).kind, assets::ArchiveSlot::Kind::List);
  EXPECT_EQ(asset(m, 3, 1), "afa-title");
  EXPECT_EQ(m.find_number(3, name("TITLE")), 1);
  EXPECT_EQ(m.get_by_name(3, name("x"))->number, 2);
  EXPECT_EQ(asset(m, 3, 0), "<none>");
  EXPECT_FALSE(m.exists(3, 0));

  fs::remove(dir / "GameCG.afa");
  auto single = build(dir, "Game.ain");
  EXPECT_EQ(single.slot(3).kind, assets::ArchiveSlot::Kind::Single);
  EXPECT_EQ(asset(single, 3, 1), "ald-a");
  EXPECT_TRUE(single.exists(3, 1));
  EXPECT_EQ(single.find_number(3, name("ald0")), std::nullopt);
  EXPECT_FALSE(single.get_by_name(3, name("ald0")));
  EXPECT_EQ(single.list(3).size(), 1u);
}

TEST(AssetManager, SecondVolumeAloneLeavesTheFirstPlaceEmpty) {
  TempDir tmp;
  GameFolderSpec spec;
  spec.files = {{"GameGB.ald", ald_volume(1, {{0, "only-b"}}, 2)}};
  auto m = build(testing_support::write_game_folder(tmp.path() / "g", spec), "Game.ain");
  EXPECT_EQ(m.slot(3).kind, assets::ArchiveSlot::Kind::Single);
  EXPECT_EQ(asset(m, 3, 1), "only-b");
}

TEST(AssetManager, PrefixRules) {
  // The first other reading of a Shift-JIS code name, without its extension.
  const std::string code = "\x83\x41";
  const std::string alternative_stem = core::hostpath::path_candidates(name(code), core::TextEncoding::ShiftJis)[0];
  struct Case {
    const char* label;
    std::string code_name;
    std::vector<std::string> files;
    std::string kind3;  // asset 1 of kind 3
  };
  std::vector<Case> cases = {
      {"stem matches", "Game.ain", {"GameCG.afa"}, "cg"},
      {"stem ignores case and folder", "sys\\GAME.AIN", {"gamecg.afa"}, "cg"},
      {"only .ain file", "Main.ain", {"game.ain", "gameCG.afa"}, "cg"},
      {"two .ain files", "Main.ain", {"game.ain", "other.ain", "gameCG.afa"}, "<none>"},
      {"single ALD base", "Main.ain", {"DataGA.ald"}, "ald"},
      {"single ALD base replaces a matching stem", "Game.ain", {"GameCG.afa", "OtherGA.ald"}, "ald"},
      {"six bytes are no ALD volume name", "Main.ain", {"GA.ald"}, "<none>"},
      {"code name read in another encoding", "\x83\x41.ain", {alternative_stem + "CG.afa"}, "cg"},
      {"empty stem", ".ain", {"CG.afa"}, "<none>"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    GameFolderSpec spec;
    spec.code_name = "";
    for (const auto& f : c.files) {
      ByteVec bytes = f.ends_with(".afa")   ? afa_of({{"a", "cg"}})
                      : f.ends_with(".ald") ? ald_volume(0, {{0, "ald"}}, 1)
                                            : bytes_of("AI");
      spec.files.push_back({f, bytes});
    }
    auto m = build(testing_support::write_game_folder(tmp.path() / "g", spec), c.code_name);
    EXPECT_EQ(asset(m, 3, 1), c.kind3) << c.label;
  }
  // With an empty stem the folder is not even listed.
  EXPECT_TRUE(assets::AssetManager::create("/no/such/folder", name(".ain"), core::TextEncoding::ShiftJis));
}

// The first two bytes after the prefix name an ALD volume's kind and place, in
// either letter case; the set is the kind's one fixed archive, which answers
// numbers only.
TEST(AssetManager, AldVolumesFillTheirKindsByTypeLetter) {
  TempDir tmp;
  GameFolderSpec spec;
  spec.files = {{"GameBA.ald", ald_volume(0, {{0, "music"}}, 1)}, {"Gamewa.ald", ald_volume(0, {{0, "sound"}}, 1)},
                {"GameDA.ald", ald_volume(0, {{0, "data"}}, 1)},  {"Gamega_old.ald", ald_volume(0, {{0, "cg"}}, 1)},
                {"GameXA.ald", ald_volume(0, {{0, "x"}}, 1)},     {"GameG.ald", ald_volume(0, {{0, "short"}}, 1)}};
  auto m = build(testing_support::write_game_folder(tmp.path() / "g", spec), "Game.ain");
  const std::vector<std::string> expect = {"music", "sound", "<none>", "cg", "<none>", "<none>", "data", "<none>"};
  for (uint8_t k = 0; k < 8; ++k) EXPECT_EQ(asset(m, k, 1), expect[k]) << int(k);
  EXPECT_EQ(m.slot(0).kind, assets::ArchiveSlot::Kind::Single);
  EXPECT_TRUE(m.exists(0, 1));
  EXPECT_FALSE(m.exists(0, 0));
  EXPECT_EQ(m.find_number(0, name("ald0")), std::nullopt);
  EXPECT_FALSE(m.get_by_name(0, name("ald0")));
  EXPECT_EQ(m.list(0).size(), 1u);
  EXPECT_FALSE(m.mount_archive(0, name("GameBA")));
}

TEST(AssetManager, KindsCompanionFilesAndDamagedArchives) {
  TempDir tmp;
  LogCapture log;
  GameFolderSpec spec;
  spec.files = {{"GameBA.afa", afa_of({{"m", "music"}})},
                {"gamewa.AFA", afa_of({{"s", "sound"}})},
                {"GameVoice.afa", afa_of({{"v", "voice"}})},
                {"GameFlat.afa", afa_of({{"f", "flat"}})},
                {"GamePact.afa", afa_of({{"p", "pact"}})},
                {"GameData.afa", afa_of({{"d", "data"}})},
                {"GameAFF.afa", afa_of({{"x", "flash"}})},
                {"GameCG.afa", bytes_of("damaged")},
                {"GameOther.afa", afa_of({{"o", "other"}})},
                {"Game.ex", {}},
                {"GameSE.wai", {}},
                {"Game.bgi", {}},
                {"Game.fnl", {}}};
  auto dir = testing_support::write_game_folder(tmp.path() / "g", spec);
  auto m = build(dir, "Game.ain");
  std::vector<std::string> expect = {"music", "sound", "voice", "<none>", "flat", "pact", "data", "flash"};
  for (uint8_t k = 0; k < 8; ++k) EXPECT_EQ(asset(m, k, 1), expect[k]) << int(k);
  EXPECT_EQ(m.ex_path(), (dir / "Game.ex").string());
  EXPECT_EQ(m.wai_path(), (dir / "GameSE.wai").string());
  EXPECT_EQ(m.bgi_path(), (dir / "Game.bgi").string());
  EXPECT_EQ(m.fnl_path(), (dir / "Game.fnl").string());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("GameCG.afa"), std::string::npos) << log.lines()[0];

  auto missing =
      assets::AssetManager::create((tmp.path() / "nope").string(), name("Game.ain"), core::TextEncoding::ShiftJis);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::CoreError::Kind::Io);
}

// Name lookups hand out 1-based asset numbers; an AFA record whose stored
// number is 0 or less, INT32_MIN among them, has none: it is found by name but
// its number is never 0 or negative.
TEST(AssetManager, RecordsWithoutANumberGiveNoAssetNumber) {
  TempDir tmp;
  testing_support::AfaOptions o;
  o.version = 1;
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", testing_support::write_afa({{bytes_of("first"), bytes_of("one"), 1},
                                                           {bytes_of("lowest"), bytes_of("two"), INT32_MIN},
                                                           {bytes_of("zero"), bytes_of("three"), 0}},
                                                          o)}};
  auto dir = testing_support::write_game_folder(tmp.path() / "g", spec);
  auto m = build(dir, "Game.ain");
  struct Case {
    const char* name;
    std::optional<int32_t> number;  // find_number
    int32_t hit_number;             // get_by_name's number (0: none)
    std::string data;
  };
  const Case cases[] = {{"first", 1, 1, "one"}, {"lowest", std::nullopt, 0, "two"}, {"zero", std::nullopt, 0, "three"}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.find_number(3, name(c.name)), c.number) << c.name;
    auto hit = m.get_by_name(3, name(c.name));
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->number, c.hit_number) << c.name;
    EXPECT_EQ(text(hit->entry.bytes()), c.data) << c.name;
  }
}

// At start, archives and companion files whose names are links leading out of
// the game folder are skipped with a warning; links that stay inside are read.
TEST(AssetManager, FilesLeadingOutsideAreSkippedAtStart) {
  TempDir tmp;
  LogCapture log;
  GameFolderSpec spec;
  spec.files = {{"GameBA.afa", afa_of({{"m", "music"}})}, {"Sub/Inner.afa", afa_of({{"i", "inner"}})}};
  auto dir = testing_support::write_game_folder(tmp.path() / "g", spec);
  GameFolderSpec other_spec;
  other_spec.files = {{"GameCG.afa", afa_of({{"a", "other game"}})},
                      {"GameGA.ald", ald_volume(0, {{0, "other ald"}}, 1)},
                      {"Game.ex", {}},
                      {"Game.wai", {}},
                      {"Game.bgi", {}},
                      {"Game.fnl", {}}};
  auto other = testing_support::write_game_folder(tmp.path() / "other", other_spec);
  for (const char* f : {"GameCG.afa", "GameGA.ald", "Game.ex", "Game.wai", "Game.bgi", "Game.fnl"})
    fs::create_symlink(other / f, dir / f);
  fs::create_symlink("Sub/Inner.afa", dir / "GameData.afa");
  auto m = build(dir, "Game.ain");
  EXPECT_EQ(asset(m, 0, 1), "music");
  EXPECT_EQ(asset(m, 3, 1), "<none>") << "neither the linked AFA nor the linked ALD volume is opened";
  EXPECT_EQ(m.slot(3).kind, assets::ArchiveSlot::Kind::Empty);
  EXPECT_EQ(asset(m, 6, 1), "inner") << "a link that stays inside the folder is read";
  EXPECT_EQ(m.ex_path(), std::nullopt);
  EXPECT_EQ(m.wai_path(), std::nullopt);
  EXPECT_EQ(m.bgi_path(), std::nullopt);
  EXPECT_EQ(m.fnl_path(), std::nullopt);
  std::vector<std::string> lines = log.lines();
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], fmt::format("skipping {}: it leads outside the game folder", (dir / "Game.bgi").string()));
  for (const std::string& line : lines) EXPECT_NE(line.find("leads outside the game folder"), std::string::npos);
}

TEST(AssetManager, MountingConfinedToTheGameFolder) {
  TempDir tmp;
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", afa_of({{"a", "start-1"}, {"b", "start-2"}})},
                {"GameGA.ald", ald_volume(0, {{0, "ald"}}, 1)},
                {"extra.afa", afa_of({{"a", "extra-1"}})},
                {"Sub/Mixed.AFA", afa_of({{"a", "mixed-1"}})},
                {"Dot.Afa.afa", afa_of({{"a", "dot-1"}})}};
  auto dir = testing_support::write_game_folder(tmp.path() / "g", spec);
  tmp.write("outside.afa", afa_of({{"a", "outside"}}));
  fs::create_symlink("../outside.afa", dir / "escape.afa");
  auto m = build(dir, "Game.ain");
  struct Case {
    std::string name;
    std::optional<std::string> path;  // relative to the game folder
  };
  std::vector<Case> cases = {
      {"extra", "extra.afa"},
      {"EXTRA.afa", "extra.afa"},
      {"sub\\mixed", "Sub/Mixed.AFA"},
      {"Dot.Afa", "Dot.Afa.afa"},
      {"missing", std::nullopt},
      {"..\\outside", std::nullopt},
      {(tmp.path() / "outside.afa").string(), std::nullopt},
      {"escape", std::nullopt},
      {(dir / "extra.afa").string(), "extra.afa"},
      {"C:\\extra", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = m.resolve_archive_path(name(c.name));
    if (c.path) {
      ASSERT_TRUE(p) << c.name;
      EXPECT_EQ(fs::canonical(*p), fs::canonical(dir / *c.path)) << c.name;
    } else {
      EXPECT_FALSE(p) << c.name << " -> " << *p;
    }
    EXPECT_EQ(m.archive_exists(name(c.name)), c.path.has_value()) << c.name;
  }
  auto sound_copy = m;
  EXPECT_TRUE(m.mount_archive(3, name("extra")));
  EXPECT_EQ(asset(m, 3, 1), "extra-1");
  EXPECT_EQ(asset(m, 3, 2), "start-2");
  EXPECT_EQ(asset(sound_copy, 3, 1), "start-1");  // a copy does not see later mounts
  EXPECT_FALSE(m.mount_archive(3, name("..\\outside")));
  EXPECT_FALSE(m.mount_archive(3, name("escape")));
  // An ALD slot refuses mounts; an empty kind becomes a list of up to eight.
  fs::remove(dir / "GameCG.afa");
  auto with_ald = build(dir, "Game.ain");
  EXPECT_FALSE(with_ald.mount_archive(3, name("extra")));
  EXPECT_TRUE(with_ald.mount_archive(7, name("extra")));
  for (int i = 1; i < 8; ++i) EXPECT_TRUE(with_ald.mount_archive(7, name("extra"))) << i;
  EXPECT_FALSE(with_ald.mount_archive(7, name("extra")));
  EXPECT_EQ(with_ald.slot(7).archives.size(), 8u);
}

// A run-time mount reads the file as the start-up scan does, so an archive
// with the packed index of version 3 mounts too.
TEST(AssetManager, MountingTakesThePackedIndexLayout) {
  TempDir tmp;
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", afa_of({{"a", "start-1"}, {"b", "start-2"}})},
                {"packed.afa", testing_support::write_afa3({{bytes_of("cg\\Sky.qnt"), bytes_of("packed-1")}})}};
  auto m = build(testing_support::write_game_folder(tmp.path() / "g", spec), "Game.ain");
  EXPECT_TRUE(m.archive_exists(name("packed")));
  EXPECT_TRUE(m.mount_archive(3, name("packed")));
  EXPECT_EQ(m.slot(3).archives.size(), 2u);
  EXPECT_EQ(asset(m, 3, 1), "packed-1");
  EXPECT_EQ(asset(m, 3, 2), "start-2");
  EXPECT_EQ(m.find_number(3, name("SKY")), 1);
}

// Readers on other threads see a kind's list either before a mount or after
// it, never half changed.
TEST(AssetManager, ConcurrentReadersWhileArchivesMount) {
  TempDir tmp;
  GameFolderSpec spec;
  spec.files = {{"GameCG.afa", afa_of({{"a", "start-1"}})},
                {"extra.afa", afa_of({{"a", "extra-1"}, {"b", "extra-2"}})}};
  const auto m = std::make_shared<const assets::AssetManager>(
      build(testing_support::write_game_folder(tmp.path() / "g", spec), "Game.ain"));
  std::atomic<bool> done = false;
  std::vector<std::thread> readers;
  std::atomic<int> bad = 0;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done) {
        const std::size_t n = m->list(3).size();
        const std::string first = asset(*m, 3, 1);
        if (n % 2 != 1 || (first != "start-1" && first != "extra-1") || !m->get_by_name(3, name("a"))) ++bad;
      }
    });
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(m->mount_archive(3, name("extra")));
  EXPECT_FALSE(m->mount_archive(3, name("extra")));
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(m->list(3).size(), 15u);
}

// ---------------------------------------------------------------------------

cg::CgImage image_of(std::shared_ptr<const std::vector<uint8_t>> pixels, int32_t w, int32_t h) {
  cg::CgImage i;
  i.width = w;
  i.height = h;
  i.pixels = std::move(pixels);
  return i;
}

TEST(CgCache, LimitsAndLeastRecentlyUsedEviction) {
  const uint64_t mib16 = 16ull * 1024 * 1024;
  auto exact = std::make_shared<const std::vector<uint8_t>>(mib16);
  auto over = std::make_shared<const std::vector<uint8_t>>(mib16 + 2048 * 4);
  assets::CgCache cache;
  cache.insert(int32_t{100}, image_of(over, 2048, 2049), 100);
  EXPECT_EQ(cache.size(), 0u);
  for (int32_t n = 1; n <= 4; ++n) cache.insert(n, image_of(exact, 2048, 2048), n);
  EXPECT_EQ(cache.total_bytes(), 4 * mib16);
  EXPECT_EQ(cache.size(), 4u);
  ASSERT_TRUE(cache.lookup(int32_t{1}));  // 1 is now the most recently used
  cache.insert(int32_t{5}, image_of(exact, 2048, 2048), 5);
  EXPECT_EQ(cache.total_bytes(), 4 * mib16);
  EXPECT_TRUE(cache.contains(int32_t{1}));
  EXPECT_FALSE(cache.contains(int32_t{2}));
  cache.insert(std::string("name"), image_of(exact, 2048, 2048), 5);
  EXPECT_FALSE(cache.contains(int32_t{3}));
  EXPECT_TRUE(cache.contains(int32_t{5}));
  // Replacing a key counts its image once.
  cache.insert(std::string("name"), image_of(exact, 2048, 2048), 5);
  EXPECT_EQ(cache.total_bytes(), 4 * mib16);
  EXPECT_EQ(cache.lookup(std::string("name"))->number, 5);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.total_bytes(), 0u);
}

TEST(CgCache, LoadsThroughTheAssetManager) {
  TempDir tmp;
  GameFolderSpec spec;
  std::vector<AfaEntrySpec> cgs = {{bytes_of("cg\\Title.raw"), testing_support::make_raw_cg(2, 3, 7)},
                                   {bytes_of("bad.raw"), bytes_of("not an image")}};
  spec.files = {{"GameCG.afa", testing_support::write_afa(cgs)}};
  int decodes = 0;
  auto m = build(testing_support::write_game_folder(tmp.path() / "g", spec), "Game.ain",
                 testing_support::fake_cg_codec(&decodes));
  auto first = m.load_cg(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 2);
  EXPECT_EQ(first->byte_size(), 24u);
  auto again = m.load_cg(1);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(again->pixels.get(), first->pixels.get());  // shared, not copied
  // A name, in any spelling, is another key of the cache, but while `first`
  // holds the image every key of its member gets the same pixels.
  auto by_name = m.load_cg_by_name(name("TITLE"));
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->second, 1);
  EXPECT_EQ(by_name->first.pixels.get(), first->pixels.get());
  EXPECT_TRUE(m.load_cg_by_name(name("title")));
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(m.cg_cache()->size(), 3u);
  EXPECT_EQ(m.cg_cache()->total_bytes(), 72u);  // each entry counts its image
  EXPECT_EQ(m.image_budget()->in_use(), 24u);   // the budget counts the pixels once
  EXPECT_FALSE(m.load_cg(2));                   // decoded, failed, not cached
  EXPECT_FALSE(m.load_cg(9));
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(m.cg_cache()->size(), 3u);
  EXPECT_EQ(m.cg_metadata(1)->height, 3);
  EXPECT_FALSE(m.cg_metadata(2));
  EXPECT_EQ(m.cg_metadata_by_name(name("title"))->width, 2);
  auto copy = m;
  copy.clear_cg_cache();  // copies share one cache
  EXPECT_EQ(m.cg_cache()->size(), 0u);
  // Still held: the clearing dropped the cache's own reference only.
  EXPECT_EQ(m.load_cg(1)->pixels.get(), first->pixels.get());
  EXPECT_EQ(decodes, 2);
  // Once nothing holds it, the first load after a clearing decodes again.
  first.reset();
  again.reset();
  by_name.reset();
  m.clear_cg_cache();
  EXPECT_EQ(m.image_budget()->in_use(), 0u);
  EXPECT_TRUE(m.load_cg(1));
  EXPECT_EQ(decodes, 3);
  EXPECT_NE(m.load_cg(1)->pixels.get(), nullptr);
}

// A game folder whose CG archive holds CG 1, a raw image too large for the
// bounded part of the cache, and two small ones.
struct HeldImages {
  static constexpr uint64_t kBigBytes = 2048ull * 2049 * 4;
  TempDir tmp;
  int decodes = 0;
  assets::AssetManager m = assets::AssetManager::empty("", core::TextEncoding::ShiftJis);

  // The decode counter is a plain int: threads that load at once go without it.
  explicit HeldImages(bool count_decodes = true) {
    GameFolderSpec spec;
    spec.files = {
        {"GameCG.afa", testing_support::write_afa({{bytes_of("big"), testing_support::make_raw_cg(2048, 2049, 5)},
                                                   {bytes_of("two"), testing_support::make_raw_cg(4, 4, 6)},
                                                   {bytes_of("three"), testing_support::make_raw_cg(4, 4, 7)}})}};
    m = build(testing_support::write_game_folder(tmp.path() / "g", spec), "Game.ain",
              testing_support::fake_cg_codec(count_decodes ? &decodes : nullptr));
  }
};

// One decoded copy serves every load of an image while anything holds it,
// whatever number or name asked for it, and counts once in the budget.
TEST(CgCache, HeldImagesAreSharedAndCountOnceInTheBudget) {
  HeldImages f;
  std::optional<cg::CgImage> a = f.m.load_cg(1);
  ASSERT_TRUE(a);
  auto b = f.m.load_cg_by_name(name("BIG"));
  ASSERT_TRUE(b);
  EXPECT_EQ(f.decodes, 1);
  EXPECT_EQ(b->first.pixels.get(), a->pixels.get());
  EXPECT_EQ(f.m.cg_cache()->size(), 0u);  // too large to keep for itself
  EXPECT_EQ(f.m.image_budget()->in_use(), HeldImages::kBigBytes);
  // The last holder gone, its bytes come back and the next load decodes.
  a.reset();
  EXPECT_EQ(f.m.image_budget()->in_use(), HeldImages::kBigBytes);
  b.reset();
  EXPECT_EQ(f.m.image_budget()->in_use(), 0u);
  EXPECT_TRUE(f.m.load_cg(1));
  EXPECT_EQ(f.decodes, 2);
  // A mounted archive is searched first: its member is another image, so the
  // held one of the start-up archive is not handed out for its number.
  std::optional<cg::CgImage> old = f.m.load_cg(1);
  f.tmp.write("g/Extra.afa", testing_support::write_afa({{bytes_of("big"), testing_support::make_raw_cg(2, 2, 9)}}));
  ASSERT_TRUE(f.m.mount_archive(3, name("Extra")));
  EXPECT_EQ(f.m.load_cg(1)->width, 2);
  EXPECT_EQ(f.m.load_cg_by_name(name("big"))->first.width, 2);
  EXPECT_EQ((*old->pixels)[0], 5);
}

// The names of held images that are gone are swept as others are filed, so
// they stay few however many images a game goes through; a held one stays.
TEST(CgCache, NamesOfImagesGoneAreSwept) {
  std::vector<AfaEntrySpec> specs;
  for (int i = 0; i < 200; ++i)
    specs.push_back({bytes_of(fmt::format("e{}", i)), testing_support::make_raw_cg(1, 1, static_cast<uint8_t>(i))});
  std::shared_ptr<const archive::Archive> a = *archive::AfaArchive::create(shared(testing_support::write_afa(specs)));
  const assets::CgCodec codec = testing_support::fake_cg_codec();
  assets::CgCache cache;
  const auto decoded = [&](int32_t i) { return *codec.decode(a->get(i)->bytes(), *a); };
  const cg::CgImage kept = cache.hold(a, *a->get(0), decoded(0));
  for (int32_t i = 1; i < 200; ++i) (void)cache.hold(a, *a->get(i), decoded(i));
  EXPECT_LT(cache.held_names(), 64u);
  EXPECT_EQ(cache.find_held(a, *a->get(0))->pixels.get(), kept.pixels.get());
  EXPECT_FALSE(cache.find_held(a, *a->get(199)));
}

// Past the run's budget a fresh decode is refused with a warning, as a CG
// that cannot be read is; what is held still loads, and letting go of an
// image makes room again.
TEST(CgCache, TheBudgetRefusesADecodeThatWouldPassItsLimit) {
  HeldImages f;
  f.m.image_budget()->set_limit(HeldImages::kBigBytes + 64);
  LogCapture log;
  std::optional<cg::CgImage> held = f.m.load_cg(1);
  ASSERT_TRUE(held);
  ASSERT_TRUE(f.m.load_cg(2));  // 64 bytes: exactly the limit, kept by the bounded cache
  EXPECT_FALSE(f.m.load_cg(3));
  EXPECT_FALSE(f.m.load_cg_by_name(name("three")));
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "CG 3 of 4 x 4 is refused: the images, text pictures and sounds held at once would pass 16785472 bytes",
                "CG 3 of 4 x 4 is refused: the images, text pictures and sounds held at once would pass 16785472 bytes"}));
  EXPECT_EQ(f.m.load_cg(1)->pixels.get(), held->pixels.get());
  EXPECT_EQ(f.m.cg_cache()->size(), 1u);  // nothing refused was cached
  held.reset();
  ASSERT_TRUE(f.m.load_cg(3));
  EXPECT_EQ((*f.m.load_cg(3)->pixels)[0], 7);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(f.m.image_budget()->in_use(), 128u);
}

// Loads of one image racing on several threads end with one shared copy: a
// second decode that lost the race is dropped for the image filed first.
TEST(CgCache, ConcurrentLoadsOfOneImageEndWithOneCopy) {
  HeldImages f(false);
  std::vector<std::optional<cg::CgImage>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = f.m.load_cg(1); });
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pixels.get(), got[0]->pixels.get());
  }
  EXPECT_EQ(f.m.image_budget()->in_use(), HeldImages::kBigBytes);
}

// ---------------------------------------------------------------------------

TEST(ArchiveLoaders, CgFromALibraryArchive) {
  auto a = archive::AfaArchive::create(
      shared(testing_support::write_afa({{bytes_of("p"), testing_support::make_raw_cg(1, 1, 9)}})));
  auto codec = testing_support::fake_cg_codec();
  auto image = assets::load_cg_from(**a, 0, codec.decode);
  ASSERT_TRUE(image);
  EXPECT_EQ((*image->pixels)[0], 9);
  EXPECT_EQ(assets::load_cg_from(**a, 7, codec.decode).error().message(),
            "Invalid format (CG): failed to load CG 7 from archive");
}

struct FakeEx {
  std::string text;
};

TEST(ArchiveLoaders, ExFilesAreSearchedOnceAndCached) {
  EXPECT_EQ(assets::ex_cache_key(name("Data/Table"), core::TextEncoding::ShiftJis), "data\\table");
  EXPECT_EQ(assets::ex_cache_key(name("data\\table\\"), core::TextEncoding::ShiftJis), "data\\table");
  EXPECT_EQ(assets::ex_cache_key(name("DATA\\TABLE"), core::TextEncoding::ShiftJis), "data\\table");
  EXPECT_EQ(assets::ex_cache_key(name("\\/\\"), core::TextEncoding::ShiftJis), std::nullopt);
  EXPECT_EQ(assets::ex_candidate_names(name("Battle\\Enemy"), core::TextEncoding::ShiftJis),
            (std::vector<std::string>{"Battle\\Enemy\\Enemy.txtex", "Battle\\Enemy.txtex", "Battle\\Enemy\\Enemy.ex",
                                      "Battle\\Enemy.ex"}));

  std::shared_ptr<const archive::Archive> data;
  int archive_requests = 0;
  assets::ExFileLoader<FakeEx> loader(
      [&](const std::optional<std::string>&) {
        ++archive_requests;
        return data;
      },
      [](core::Bytes b) -> core::CoreResult<std::shared_ptr<const FakeEx>> {
        if (text(b).starts_with("bad")) return std::unexpected(core::CoreError::other("parse"));
        return std::make_shared<const FakeEx>(FakeEx{text(b)});
      },
      core::TextEncoding::ShiftJis);
  EXPECT_EQ(loader.load(".", name("Battle\\Enemy")), nullptr);  // no data archive yet
  EXPECT_FALSE(loader.game_folder());
  data = *archive::AfaArchive::create(shared(testing_support::write_afa(
      {{bytes_of("Battle\\Enemy\\Enemy.txtex"), bytes_of("bad")}, {bytes_of("Battle\\Enemy.ex"), bytes_of("good")}})));
  // The miss stands, and a cached answer returns before the game folder is looked at.
  EXPECT_EQ(loader.load("/games/x", name("battle/enemy")), nullptr);
  auto other = loader.load("/games/x", name("Battle\\Enemy\\"));
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(archive_requests, 1);
  auto fresh = loader.load("/games/y", name("Battle/Enemy2"));
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(loader.game_folder(), "/games/y");
  data = *archive::AfaArchive::create(shared(testing_support::write_afa(
      {{bytes_of("Boss\\Boss.txtex"), bytes_of("bad")}, {bytes_of("Boss.ex"), bytes_of("good")}})));
  auto boss = loader.load("", name("Boss"));
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(boss->text, "good");
  EXPECT_EQ(loader.load("", name("BOSS")), boss);
  EXPECT_EQ(loader.cached(), 3u);
}

}  // namespace

}  // namespace archive_assets_test
