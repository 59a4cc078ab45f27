// pdvexlon_create: required roots, the game folder checks, overlapping
// folders by whole components, the sample rate and the encoding setting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <iterator>

#include "tests/plugin/plugin_fixture.h"

namespace create_test {

namespace {

namespace fs = std::filesystem;
using plugin_test::Folders;
using plugin_test::Handle;

// Creates with `c`; answers the thread's last error ("" for a handle).
std::string create_error(const RuntimeConfig& c, Handle* out = nullptr) {
  // The handle is owned from here on, so a create that succeeds is released again when the helper
  // returns, unless the caller asked for it through `out`.
  Handle h(pdvexlon_create(&c, nullptr, nullptr));
  // The text is copied at once, because a later create on the same thread rewrites or clears the
  // slot that the pointer reads from.
  const std::string error = pdvexlon_last_error(nullptr);
  // Checks both directions: a null handle with no message fails, and so does a valid handle with a
  // message left in the slot.
  EXPECT_EQ(h == nullptr, !error.empty()) << error;
  if (out) *out = std::move(h);
  return error;
}

TEST(Create, RequiredRootsAndGameFolderChecks) {
  Folders f;
  const std::string file = f.dir.write("plain.txt", "x").string();
  const std::string link = (f.dir.path() / "link").string();
  fs::create_directory_symlink(f.game, link);
  const std::string missing = (f.dir.path() / "missing").string();
  struct Case {
    const char* name;
    // Some changes capture the path strings above by reference. The config stores bare `c_str()`
    // pointers, so those strings have to live until the create call has returned.
    std::function<void(RuntimeConfig&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"no game root", [](RuntimeConfig& c) { c.game_root = nullptr; }, "game_root is required"},
      {"empty save root", [](RuntimeConfig& c) { c.save_root = ""; }, "save_root is required"},
      {"no cache root", [](RuntimeConfig& c) { c.cache_root = nullptr; }, "cache_root is required"},
      {"invalid UTF-8 root", [](RuntimeConfig& c) { c.save_root = "\xff"; }, "Invalid UTF-8 in C string argument"},
      {"missing game folder", [&](RuntimeConfig& c) { c.game_root = missing.c_str(); },
       "Game folder not found: " + missing},
      {"game folder is a file", [&](RuntimeConfig& c) { c.game_root = file.c_str(); },
       "Game folder must be a real directory (not a symlink): " + file},
      {"game folder is a link to a folder", [&](RuntimeConfig& c) { c.game_root = link.c_str(); },
       "Game folder must be a real directory (not a symlink): " + link},
      {"unknown encoding", [](RuntimeConfig& c) { c.encoding = "latin9"; },
       "Unknown text encoding \"latin9\" (expected sjis, gbk, cp949, cp1251, or utf8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh config and spoils a single setting, so the error can come from
    // nothing else.
    RuntimeConfig config = f.config();
    c.change(config);
    EXPECT_EQ(create_error(config), c.error);
  }
  // Called directly because `create_error` takes a reference and cannot pass a null config.
  EXPECT_EQ(pdvexlon_create(nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "config is NULL");
  // The empty save root failed before any folder was made.
  EXPECT_FALSE(fs::exists(f.save));
}

TEST(Create, SaveAndGameFoldersMustBeDisjointByWholeComponents) {
  Folders f;
  const std::string inside = f.game + "/saves";
  const std::string parent = f.dir.path().string();
  const std::string sibling = f.game + "-saves";  // begins with the game folder's name
  // Ends in two separators, so the text differs from `game_root` while the folder is the same.
  // Comparing the raw texts would let it through.
  const std::string same_with_slashes = f.game + "//";
  const std::string link_to_game = (f.dir.path() / "game-link").string();
  // Neither path contains the other as text; the overlap shows only once the link is resolved.
  fs::create_directory_symlink(f.game, link_to_game);
  struct Case {
    const char* name;
    std::string save;
    bool accepted;
  };
  // The last case guards against a plain prefix test: for a game folder `/t/game`, the save folder
  // `/t/game-saves` starts with the same characters, but its last component is `game-saves`, not
  // `game`, so it is accepted.
  const Case cases[] = {
      {"the game folder itself", f.game, false},
      {"the game folder with extra separators", same_with_slashes, false},
      {"a subfolder of the game folder", inside, false},
      {"a parent of the game folder", parent, false},
      {"a link that resolves to the game folder", link_to_game, false},
      {"a sibling whose name starts with the game folder's", sibling, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeConfig config = f.config();
    config.save_root = c.save.c_str();
    EXPECT_EQ(create_error(config), c.accepted ? "" : "save_root and game_root must be disjoint directories");
  }
}

TEST(Create, MakesTheSaveAndCacheFoldersAndReportsWhatFails) {
  Folders f;
  // Two levels that do not exist yet below the save folder, so create has to make the parents as
  // well as the last folder.
  const std::string save = f.save + "/deep/er";
  RuntimeConfig c = f.config();
  c.save_root = save.c_str();
  Handle h;
  EXPECT_EQ(create_error(c, &h), "");
  EXPECT_TRUE(fs::is_directory(save));
  EXPECT_TRUE(fs::is_directory(f.cache));
  // The handle keeps the folder texts as given, not their canonical forms.
  EXPECT_EQ(h->save_root, save);

  // A path below a regular file can never become a folder, whatever the user's rights are, so the
  // failure does not depend on who runs the test.
  const std::string blocked = f.dir.write("blocker", "file").string() + "/sub";
  c = f.config();
  c.cache_root = blocked.c_str();
  // Just the prefix is compared here, which names the root that failed; the reason after it is
  // left open.
  EXPECT_TRUE(create_error(c).starts_with("Cannot create cache_root: "));
  // Resetting the config puts a usable cache root back, so the second failure belongs to the save
  // root alone.
  c = f.config();
  c.save_root = blocked.c_str();
  EXPECT_TRUE(create_error(c).starts_with("Cannot create save_root: "));
}

// A refused create takes away the folders it made, and what can be told
// before making any (an overlap with the game folder, a name the system
// cannot take) is told first; folders that were there before stay.
TEST(Create, ARefusedCreateLeavesNoFolderItMade) {
  Folders f;
  const std::string game_link = (f.dir.path() / "game-link").string();
  fs::create_directory_symlink(f.game, game_link);
  const std::string blocker = f.dir.write("blocker", "file").string();
  // One character over the 255 bytes that common Linux file systems allow for a single name.
  const std::string long_name(256, 'n');
  // Grows by 101 bytes a round until it reaches `PATH_MAX`. Each added name is only 100 characters
  // long, so it is the length of the whole path that gets refused, not that of one component.
  std::string too_deep = f.save;
  while (too_deep.size() < PATH_MAX) too_deep += "/" + std::string(100, 'd');
  const std::string existing = (f.dir.path() / "kept").string();
  fs::create_directories(existing);
  struct Case {
    const char* name;
    std::string save;
    std::string cache;
    std::string error;
  };
  // In most cache cases the save root is a new, usable folder, so a refusal over the cache root
  // must leave no trace of the save root either.
  const Case cases[] = {
      {"save folder inside the game folder", f.game + "/saves/slot", f.cache,
       "save_root and game_root must be disjoint directories"},
      {"save folder inside the game folder through a link", game_link + "/saves", f.cache,
       "save_root and game_root must be disjoint directories"},
      {"save folder name too long", f.save + "/new/" + long_name, f.cache,
       "Cannot create save_root: File name too long"},
      {"save folder text too long", too_deep, f.cache, "Cannot create save_root: File name too long"},
      {"cache folder name too long", f.save + "/new", f.cache + "/new/" + long_name,
       "Cannot create cache_root: File name too long"},
      {"cache folder below a file", f.save + "/new", blocker + "/sub", "Cannot create cache_root: Not a directory"},
      {"save folder that was there before", existing, blocker + "/sub", "Cannot create cache_root: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeConfig config = f.config();
    config.save_root = c.save.c_str();
    config.cache_root = c.cache.c_str();
    Handle h;
    EXPECT_EQ(create_error(config, &h), c.error);
    if (!c.error.empty()) {
      EXPECT_FALSE(fs::exists(f.game + "/saves"));
      // Looks at the top of the save path rather than its last folder, since `f.save` itself is a
      // parent that create would have had to make for `/new`.
      EXPECT_FALSE(fs::exists(f.save)) << "the save folder's parents were made and left";
      EXPECT_FALSE(fs::exists(f.cache)) << "the cache folder's parents were made and left";
    }
    // Any handle goes before its folders are deleted. Deleting them gives the next case a clean
    // start; a leftover would otherwise be blamed on the wrong case.
    h.reset();
    fs::remove_all(f.save);
    fs::remove_all(f.cache);
  }
  // This folder was passed as the save root of a refused create, so the clean-up must tell folders
  // it made from folders it found.
  EXPECT_TRUE(fs::is_directory(existing));
  EXPECT_TRUE(fs::is_regular_file(blocker));
  // The game folder holds what it held.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.game), fs::directory_iterator()), 0);
}

TEST(Create, SampleRateAndEncodingSettings) {
  Folders f;
  struct Case {
    int32_t rate;
    std::optional<uint32_t> settled;
  };
  // Zero picks 48000, and other rates are held between 8000 and 192000: 100 rises to 8000 and
  // 500000 falls to 192000. A negative rate is no error; it leaves the setting empty.
  for (const Case& c : {Case{0, 48000}, Case{100, 8000}, Case{8000, 8000}, Case{44100, 44100}, Case{500000, 192000},
                        Case{-1, std::nullopt}}) {
    SCOPED_TRACE(c.rate);
    RuntimeConfig config = f.config();
    config.sample_rate = c.rate;
    Handle h;
    // Stops the test on failure, because the next line dereferences the handle.
    ASSERT_EQ(create_error(config, &h), "");
    EXPECT_EQ(h->sample_rate, c.settled);
  }
  struct Encoding {
    const char* text;
    uint8_t code;
  };
  // Null, empty and both spellings of automatic settle on 255. Surrounding spaces and letter case
  // do not matter, as `"  Automatic "` and `"GBK"` show.
  for (const Encoding& e : {Encoding{nullptr, 255}, Encoding{"", 255}, Encoding{"  Automatic ", 255},
                            Encoding{"auto", 255}, Encoding{"utf-8", 4}, Encoding{"GBK", 1}}) {
    SCOPED_TRACE(e.text ? e.text : "(null)");
    RuntimeConfig config = f.config();
    config.encoding = e.text;
    config.allow_unread_skip = 1;
    // A flag value other than 1 still has to read as true.
    config.proportional_text = 7;
    Handle h;
    ASSERT_EQ(create_error(config, &h), "");
    EXPECT_EQ(h->encoding, e.code);
    EXPECT_TRUE(h->proportional_text);
    // The runtime's state is read under its lock, as everywhere else in these tests.
    std::lock_guard guard(h->runtime->lock);
    EXPECT_TRUE(h->runtime->state.allow_unread_skip);
    EXPECT_FALSE(h->runtime->state.mute_on_unfocus);
  }
}

TEST(Create, AFailedCreateLeavesOtherHandlesAlone) {
  Folders f;
  auto good = f.create();
  ASSERT_TRUE(good);
  // A refused scale puts a message in this handle's own slot, which the failed create below must
  // not overwrite.
  EXPECT_EQ(pdvexlon_set_text_scale(good.get(), 0.0f), -1);
  RuntimeConfig bad = f.config();
  bad.game_root = nullptr;
  EXPECT_EQ(pdvexlon_create(&bad, nullptr, nullptr), nullptr);
  EXPECT_STREQ(pdvexlon_last_error(good.get()), "Text scale must be finite and positive.");
  // A later success clears the thread's slot.
  auto second = f.create();
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
}

}  // namespace

}  // namespace create_test
