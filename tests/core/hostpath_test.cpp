// Host paths: script path mapping with and without roots, case-insensitive
// names and kana composition.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/hostpath.h"
#include "testing/temp_dir.h"

namespace hostpath_test {

namespace {

namespace fs = std::filesystem;
namespace hp = core::hostpath;
using testing_support::TempDir;

// Checks how script paths become host paths. The mapping tests build a fresh tree of real folders
// and links, register two of its folders as roots, and compare each result in a short labelled
// form that shows which root it fell under. Their rows share one tree, and a write lookup makes
// folders in it, so later rows and the checks after a loop see what earlier ones left. The name
// tests compare spellings, encodings and kana directly, with Python as the reference for
// lowercase. Byte strings are passed as borrowed views, so the text behind a view must outlive the
// call.
std::span<const uint8_t> span_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A game folder, a save folder and a folder outside both, with links.
struct Folders {
  // Declared before the strings, so it exists when the constructor builds the paths from it.
  TempDir tmp;
  // The spellings handed to make_roots. A test may point game and save at other names for the same
  // folders, and label() then strips the new ones.
  std::string game, save, outside;
  // "か" + combining voiced mark: the decomposed spelling of "が".
  const std::string decomposed = "\xE3\x81\x8B\xE3\x82\x99.txt";
  // No file carries this spelling, so a read that finds the kana file must have matched it to the
  // decomposed name.
  const std::string precomposed = "\xE3\x81\x8C.txt";

  // The outside folder comes into being with its secret.txt. Link targets are relative to the
  // folder holding the link: "../outside" in save leads to the sibling folder, "sub" in save stays
  // inside it, "nowhere" does not exist, and "loop" names itself, so it can never be resolved.
  Folders() {
    game = (tmp.path() / "game").string();
    save = (tmp.path() / "save").string();
    outside = (tmp.path() / "outside").string();
    tmp.write("game/data/a.txt", "game-a");
    // The same name is written to both folders, so a read shows which one is preferred: the save
    // folder.
    tmp.write("game/both.txt", "game");
    tmp.write("game/" + decomposed, "kana");
    tmp.write("save/both.txt", "save");
    tmp.write("save/sub/s.txt", "sub");
    tmp.write("save/save/a.dat", "old");
    tmp.write("outside/secret.txt", "secret");
    fs::create_directory_symlink("../outside", save + "/link_out");
    fs::create_directory_symlink("sub", save + "/link_in");
    fs::create_directory_symlink("../outside", game + "/game_out");
    fs::create_symlink("nowhere", game + "/dangling");
    fs::create_symlink("loop", game + "/loop");
  }

  // "G:rel" / "S:rel" for paths under the folders, "none" for a refusal.
  std::string label(const std::optional<std::string>& p) const {
    // A refusal gets a word of its own, so it can't be mistaken for a root itself, which is "G:"
    // or "S:" with nothing after it.
    if (!p) return "none";
    // The slash in the prefix test keeps a sibling such as game2 from counting as part of game.
    // With root "/t/game", "/t/game/data/a.txt" becomes "G:data/a.txt".
    for (auto [root, tag] : {std::pair{game, "G:"}, std::pair{save, "S:"}}) {
      if (*p == root) return tag;
      if (p->starts_with(root + "/")) return tag + p->substr(root.size() + 1);
    }
    // A path under neither root comes back whole: it equals no expected label, and the failure
    // message shows where it led.
    return *p;
  }
};

TEST(HostPathMapping, ScriptPathsStayInsideTheirFolders) {
  Folders f;
  const std::optional<hp::HostRoots> roots = hp::make_roots(f.game, f.save);
  struct Case {
    std::string text;
    std::string read;
    std::string write;
  };
  // "C:" counts as a drive only with a separator after it, so "C:save.dat" is a plain name. A name
  // found in neither folder still reads as a path in the game folder. Writes refuse even a link
  // that stays inside save (link_in), while game_out, dangling and loop are links in the game
  // folder only and don't affect a write. The row with a zero byte gives its length, since a plain
  // literal would end at "a".
  std::vector<Case> cases = {
      {"data/a.txt", "G:data/a.txt", "S:data/a.txt"},
      {"DATA\\A.TXT", "G:data/a.txt", "S:DATA/A.TXT"},
      {"./data/a.txt", "G:data/a.txt", "S:data/a.txt"},
      {"data//a.txt", "G:data/a.txt", "S:data/a.txt"},
      {"..\\save.dat", "none", "none"},
      {"data/../x", "none", "none"},
      {"/etc/hosts", "none", "none"},
      {"C:\\Game\\save.dat", "none", "none"},
      {"C:save.dat", "G:C:save.dat", "S:C:save.dat"},
      {"", "G:", "none"},
      {f.game + "/data/a.txt", "G:data/a.txt", "S:data/a.txt"},
      {f.save + "/sub/s.txt", "S:sub/s.txt", "S:sub/s.txt"},
      {"both.txt", "S:both.txt", "S:both.txt"},
      {"link_out/secret.txt", "none", "none"},
      {"link_in/s.txt", "S:link_in/s.txt", "none"},
      {"game_out/secret.txt", "none", "S:game_out/secret.txt"},
      {"dangling/x", "none", "S:dangling/x"},
      {"loop/x", "none", "S:loop/x"},
      {f.precomposed, "G:" + f.decomposed, "S:" + f.precomposed},
      {"Save\\A.DAT", "S:save/a.dat", "S:Save/A.DAT"},
      {std::string("a\0b", 3), "none", "none"},
  };
  // The read comes first because the write lookup makes parent folders. It makes no file: after
  // "data/a.txt" there is a save/data folder, yet the next rows still read a.txt from game.
  for (const auto& c : cases) {
    EXPECT_EQ(f.label(hp::resolve_for_read(roots, c.text)), c.read) << "read " << c.text;
    EXPECT_EQ(f.label(hp::resolve_for_write(roots, c.text)), c.write) << "write " << c.text;
  }
  // Writing with the script's spelling created a folder beside the old one,
  // and reading the old spelling still finds the old file.
  EXPECT_TRUE(fs::is_directory(f.save + "/Save"));
  // Both save/Save and save/save exist by now, and only the second holds a.dat.
  EXPECT_EQ(f.label(hp::resolve_for_read(roots, "save\\a.dat")), "S:save/a.dat");
}

// What a walk of a folder the read mapping gave is held to: the folder it
// lies in, by its registered or its canonical spelling; the inner one where
// one folder holds the other, as reads from the inner one are held there.
TEST(HostPathMapping, ReadBoundIsTheFolderAPathLiesIn) {
  // The roots here also nest, in both orders: whether data is the save folder inside game or the
  // game folder inside save, data/x is bound by data.
  Folders f;
  const std::string game_canonical = fs::canonical(f.game).string();
  const std::string save_canonical = fs::canonical(f.save).string();
  const std::string nested_canonical = fs::canonical(f.game).string() + "/data";
  struct Case {
    hp::HostRoots roots;
    std::string path;
    std::optional<std::string> bound;
  };
  // The bound is expected in canonical form even when the path used the registered spelling. The
  // path itself need not exist (data/x, other), and game + "2" has no bound, because sharing
  // leading characters is not lying inside.
  const Case cases[] = {
      {hp::make_roots(f.game, f.save), f.game + "/data", game_canonical},
      {hp::make_roots(f.game, f.save), f.save + "/sub", save_canonical},
      {hp::make_roots(f.game, f.save), f.game, game_canonical},
      {hp::make_roots(f.game, f.save), game_canonical + "/data", game_canonical},
      {hp::make_roots(f.game, f.save), f.outside, std::nullopt},
      {hp::make_roots(f.game, f.save), f.game + "2", std::nullopt},
      {hp::make_roots(f.game, f.game + "/data"), f.game + "/data/x", nested_canonical},
      {hp::make_roots(f.game, f.game + "/data"), f.game + "/other", game_canonical},
      {hp::make_roots(f.game + "/data", f.game), f.game + "/data/x", nested_canonical},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hp::read_bound(c.roots, c.path), c.bound) << c.roots.game << " " << c.roots.save << " " << c.path;
}

// Links to files and folders, spelled in another case, absolute paths through
// links or past the folder's end, and folders registered through links: none
// leads a script out of the host's folders.
TEST(HostPathMapping, EscapesThroughLinksCaseVariantsAndAbsolutePathsAreRefused) {
  // Each pass gets its own tree, since writes in the first would leave folders behind for the
  // second.
  for (bool registered_through_links : {false, true}) {
    SCOPED_TRACE(registered_through_links);
    Folders f;
    // A sibling whose name begins with the game folder's name, to show that containment is judged
    // by whole path parts.
    f.tmp.write("game2/x.txt", "sibling");
    fs::create_symlink("../outside/secret.txt", f.save + "/file_out");
    fs::create_symlink("both.txt", f.save + "/file_in");
    fs::create_symlink("../outside/secret.txt", f.game + "/gfile_out");
    // Starts in game/data, so two steps up reach the common parent and the target is
    // save/both.txt: inside a root, but not the one the link lies in.
    fs::create_symlink("../../save/both.txt", f.game + "/data/to_save");
    const std::string game_link = (f.tmp.path() / "glink").string();
    const std::string save_link = (f.tmp.path() / "slink").string();
    fs::create_directory_symlink("game", game_link);
    fs::create_directory_symlink("save", save_link);
    // This must come before make_roots and the case table: the roots, the absolute paths in the
    // rows and the prefixes label() strips all use these strings.
    if (registered_through_links) {
      f.game = game_link;
      f.save = save_link;
    }
    const std::optional<hp::HostRoots> roots = hp::make_roots(f.game, f.save);
    // Taken from the temp folder, so it names the real folder in both passes. In the second pass
    // the root is a link, and a path in this spelling must still come back under the registered
    // one.
    const std::string canonical_game = fs::canonical(f.tmp.path() / "game").string();
    struct Case {
      std::string text;
      std::string read;
      std::string write;
    };
    // An absolute path inside game is treated like a relative one, so writing to
    // game/game_out/secret.txt lands in save/game_out. ".." is refused wherever it stands, even
    // after a file name, but "..." is an ordinary name. "." reads as the game folder and names
    // nothing to write.
    const std::vector<Case> cases = {
        {"LINK_OUT/secret.txt", "none", "S:LINK_OUT/secret.txt"},  // the other spelling is no link
        {"link_out\\SECRET.TXT", "none", "none"},
        {"file_out", "none", "none"},
        {"FILE_OUT", "none", "S:FILE_OUT"},
        {"file_in", "S:file_in", "none"},
        {"gfile_out", "none", "S:gfile_out"},
        {"GAME_OUT/secret.txt", "none", "S:GAME_OUT/secret.txt"},
        {"game_out/new.txt", "none", "S:game_out/new.txt"},
        {"data/to_save", "none", "S:data/to_save"},  // a game file may not stand for a save file
        {f.game + "/../outside/secret.txt", "none", "none"},
        {f.game + "/game_out/secret.txt", "none", "S:game_out/secret.txt"},
        {f.save + "/link_out/secret.txt", "none", "none"},
        {f.save + "/../outside/secret.txt", "none", "none"},
        {(f.tmp.path() / "game2/x.txt").string(), "none", "none"},
        {f.outside + "/secret.txt", "none", "none"},
        {canonical_game + "/data/a.txt", "G:data/a.txt", "S:data/a.txt"},
        {"\\etc\\hosts", "none", "none"},
        {"//etc/hosts", "none", "none"},
        {"c:/x", "none", "none"},
        {"C:", "G:C:", "S:C:"},
        {".", "G:", "none"},
        {"data\\..\\..\\outside\\secret.txt", "none", "none"},
        {"data/a.txt/..", "none", "none"},
        {"...", "G:...", "S:..."},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(f.label(hp::resolve_for_read(roots, c.text)), c.read) << "read " << c.text;
      EXPECT_EQ(f.label(hp::resolve_for_write(roots, c.text)), c.write) << "write " << c.text;
    }
    // Only secret.txt may be there: none of the write lookups above made an entry in the outside
    // folder. A default directory_iterator is the end marker.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.outside), fs::directory_iterator()), 1);
    // The same row type is reused: read holds the result with links allowed, write the result with
    // links refused. In the first pass save_link is not the registered spelling, yet the path
    // through it resolves to the root's own spelling.
    const std::vector<Case> in_root = {
        {"file_in", "S:file_in", "none"},  // read: links allowed; write: links refused
        {"file_out", "none", "none"},
        {save_link + "/both.txt", "S:both.txt", "S:both.txt"},
        {"C:\\x", "none", "none"},
    };
    for (const auto& c : in_root) {
      EXPECT_EQ(f.label(hp::resolve_in_root(f.save, c.text, false)), c.read) << c.text;
      EXPECT_EQ(f.label(hp::resolve_in_root(f.save, c.text, true)), c.write) << c.text;
    }
  }
}

// With no roots nothing is translated or refused: backslashes, ".." and drive letters come back as
// given. An empty optional would not equal the text, so this also shows that a value is returned.
TEST(HostPathMapping, WithoutRootsPathsPassThrough) {
  for (std::string text : {"a/b.txt", "../x", "C:\\y"}) {
    EXPECT_EQ(hp::resolve_for_read(std::nullopt, text), text);
    EXPECT_EQ(hp::resolve_for_write(std::nullopt, text), text);
  }
}

TEST(HostPathMapping, WriteCreatesParentsAndResolveInRootConfines) {
  Folders f;
  const std::optional<hp::HostRoots> roots = hp::make_roots(f.game, f.save);
  // The root keeps the spelling it was registered with, which is what lets label() recognise
  // results by prefix.
  EXPECT_EQ(roots->save, f.save);
  // Receives the folders a write lookup had to create, outermost first, so "new/deep/f.txt" adds
  // new and then new/deep. The file itself is not listed.
  std::vector<std::string> made;
  EXPECT_EQ(f.label(hp::resolve_for_write(roots, "new/deep/f.txt", &made)), "S:new/deep/f.txt");
  EXPECT_TRUE(fs::is_directory(f.save + "/new/deep"));
  EXPECT_EQ(made, (std::vector<std::string>{f.save + "/new", f.save + "/new/deep"}));
  // Paths the host cannot take are refused before a folder is made for them.
  std::string deep;
  // 3000 parts of two characters make 6000, beyond the 4096 Linux allows for a path, though each
  // part is short.
  for (int i = 0; i < 3000; ++i) deep += "d\\";
  // The other two fail on one name of 256 bytes, where common file systems stop at 255: once as
  // the file, once as a folder in the middle. Their first folders, x and y, would be easy to
  // create, so finding them would mean that the check came too late.
  const std::vector<std::string> too_long = {deep + "f.txt", "x/" + std::string(256, 'n'),
                                             "y/" + std::string(256, 'n') + "/f"};
  for (const auto& text : too_long) {
    EXPECT_EQ(hp::resolve_for_write(roots, text, &made), std::nullopt) << text.size();
    EXPECT_FALSE(fs::exists(f.save + "/d")) << text.size();
    EXPECT_FALSE(fs::exists(f.save + "/x")) << text.size();
    EXPECT_FALSE(fs::exists(f.save + "/y")) << text.size();
  }
  // The list is passed on from the first call and not cleared, so it still has its two entries:
  // the refused lookups added none.
  EXPECT_EQ(made.size(), 2u);
  struct Case {
    std::string text;
    bool reject_links;
    std::string result;
  };
  // Here one folder is the whole world: an absolute path into game is refused, and so is the empty
  // text, which a read with both roots maps to the game folder. The target need not exist, as
  // sub/x shows.
  std::vector<Case> cases = {
      {"sub/s.txt", true, "S:sub/s.txt"},
      {"link_in/s.txt", false, "S:link_in/s.txt"},
      {"link_in/s.txt", true, "none"},
      {"link_out/secret.txt", false, "none"},
      {"../x", false, "none"},
      {f.save + "/sub/x", true, "S:sub/x"},
      {f.game + "/data/a.txt", false, "none"},
      {"", false, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.label(hp::resolve_in_root(f.save, c.text, c.reject_links)), c.result) << c.text;
  // Joining turns backslashes into slashes, and a path that is already absolute replaces the base
  // instead of being appended to it.
  EXPECT_EQ(hp::join_game_path("/base", "a\\b"), "/base/a/b");
  EXPECT_EQ(hp::join_game_path("/base", "/abs\\c"), "/abs/c");
}

// The part of a path that exists is resolved and the absent rest is appended as written. A
// dangling link has no resolved form, so neither it nor anything below it gets an answer; the same
// goes for ".." after an absent folder and for the empty path.
TEST(HostPathNames, CanonicalFormsOfMissingPaths) {
  TempDir tmp;
  // The temp folder may itself be reached through a link, so expected results start from its
  // resolved form.
  std::string real = fs::canonical(tmp.path()).string();
  fs::create_symlink("nowhere", tmp.path() / "dangling");
  struct Case {
    std::string path;
    std::optional<std::string> result;
  };
  std::vector<Case> cases = {
      {tmp.path().string() + "/a/b", real + "/a/b"},
      {tmp.path().string() + "/dangling", std::nullopt},
      {tmp.path().string() + "/dangling/x", std::nullopt},
      {tmp.path().string() + "/x/..", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hp::canonicalize_lenient(c.path), c.result) << c.path;
}

// Needs a file system that keeps Save and SAVE apart, as both folders must exist side by side.
TEST(HostPathNames, FindExistingPrefersTheExactSpelling) {
  TempDir tmp;
  tmp.write("Save/x", "1");
  tmp.write("SAVE/x", "2");
  std::string base = tmp.path().string();
  EXPECT_EQ(hp::find_existing_ci(base + "/SAVE/x"), base + "/SAVE/x");
  // No folder is spelled "save", and the order in which a directory lists its entries is
  // unspecified, so either match is right.
  auto either = hp::find_existing_ci(base + "/save/X");
  ASSERT_TRUE(either);
  EXPECT_TRUE(*either == base + "/Save/x" || *either == base + "/SAVE/x") << *either;
  // One lookup fails at the last name, the next already at the folder.
  EXPECT_FALSE(hp::find_existing_ci(base + "/save/missing"));
  EXPECT_FALSE(hp::find_existing_ci(base + "/nowhere/x"));
}

// Where the first spelling of a folder does not hold the rest of the path,
// the next one is tried: a file is found in whichever spelling holds it.
TEST(HostPathNames, FindExistingTriesEverySpellingOfAFolder) {
  TempDir tmp;
  tmp.write("Save/a/one", "1");
  tmp.write("SAVE/A/two", "2");
  tmp.write("save/x/three", "3");
  const std::string base = tmp.path().string();
  // In the first row Save/a matches exactly but holds no "two", so the search backs up and finds
  // SAVE/A/two. ".." stays in the result as written, and the search can back up past it, as the
  // last row shows.
  struct Row {
    std::string asked, found;  // found empty: none
  } rows[] = {
      {"/Save/a/two", "/SAVE/A/two"},   {"/SAVE/a/one", "/Save/a/one"}, {"/sAvE/X/THREE", "/save/x/three"},
      {"/save/A/ONE", "/Save/a/one"},   {"/Save/a/four", ""},           {"/Save/../SAVE/A/two", "/Save/../SAVE/A/two"},
      {"/save/../Save/a/two", "/save/../SAVE/A/two"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    const auto found = hp::find_existing_ci(base + row.asked);
    // An empty expectation has to be handled apart: added to base it would name the base folder,
    // not the absence of a result.
    if (row.found.empty()) {
      EXPECT_FALSE(found);
      continue;
    }
    EXPECT_EQ(found, base + row.found);
  }
}

// The expected answers are not written down: two names must match exactly when Python's lower()
// gives the same text for both.
TEST(HostPathNames, IgnoringCaseAgreesWithPythonLower) {
  // One literal is split before its "e" because that letter is a hex digit and would otherwise be
  // read as part of the escape in front of it.
  const std::vector<std::string> names = {
      "ABC",
      "abc",
      "Stra\xC3\x9F"
      "e",
      "STRASSE",
      "strasse",
      "\xC4\xB0",
      "i\xCC\x87",
      "I",
      "\xCE\xA3\xCE\x91",
      "\xCF\x83\xCE\xB1",
      "\xCF\x82\xCE\xB1",
      "\xC7\x85",
      "\xC7\x86",
      "\xE2\x84\xAA",
      "k",
      "\xEF\xBC\xA1",
      "\xEF\xBD\x81",
      "\xE2\x85\xAB",
      "\xE2\x85\xBB",
      "\xD0\x81",
      "\xD1\x91",
      "\xF0\x90\x90\x80",
      "\xF0\x90\x90\xA8",
      "\xE1\xBA\x9E",
      "\xC3\x9F",
  };
  TempDir tmp;
  std::string input;
  // One name per line keeps input and output in step, so line i of the result belongs to names[i].
  for (const auto& n : names) input += n + "\n";
  auto in_path = tmp.write("names.txt", input);
  auto out_path = tmp.path() / "lower.txt";
  // The encoding is given for both files, so the result does not depend on the locale. The paths
  // stand in single quotes for the shell and therefore must not contain one.
  std::string cmd = fmt::format(
      "python3 -c \"import sys; open(sys.argv[2],'w',encoding='utf-8').write(''.join(l.lower() for l in "
      "open(sys.argv[1],encoding='utf-8')))\" '{}' '{}'",
      in_path.string(), out_path.string());
  // GTEST_SKIP returns from the test, so nothing below reads the output file unless the command
  // succeeded.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "python3 is not available";
  std::ifstream lowered(out_path);
  std::vector<std::string> lower;
  for (std::string line; std::getline(lowered, line);) lower.push_back(line);
  // Must be an ASSERT: the loops index lower by positions in names.
  ASSERT_EQ(lower.size(), names.size());
  // Each pair is compared in both orders, and each name with itself, so an answer that depended on
  // argument order would show up.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = 0; j < names.size(); ++j)
      EXPECT_EQ(hp::eq_ignore_case(names[i], names[j]), lower[i] == lower[j]) << names[i] << " vs " << names[j];
  // Characters map one at a time: Python's context rule for a word-final sigma
  // is the one place where the two differ, so it is checked on its own.
  EXPECT_TRUE(hp::eq_ignore_case("\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"));
  // Python would give the opposite answer to both of these checks, because its lower() turns the
  // closing capital into the word-final form.
  EXPECT_FALSE(hp::eq_ignore_case("\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"));
}

TEST(HostPathNames, KanaMarksCompose) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Both are combining marks of three bytes. Composing replaces a kana and its mark, six bytes,
  // with one character of three.
  const std::string voiced = "\xE3\x82\x99", semi = "\xE3\x82\x9A";
  // A mark that can't combine with the character before it is kept, never dropped. With two marks
  // in a row the first is used up, and the composed kana then takes no second one, so the other
  // stays behind it.
  std::vector<Case> cases = {
      {"plain.txt", "plain.txt"},
      {"\xE3\x81\x8B" + voiced, "\xE3\x81\x8C"},                    // か + mark -> が
      {"\xE3\x81\xAF" + semi, "\xE3\x81\xB1"},                      // は + semi -> ぱ
      {"\xE3\x82\xA6" + voiced, "\xE3\x83\xB4"},                    // ウ -> ヴ
      {"\xE3\x83\xAF" + voiced, "\xE3\x83\xB7"},                    // ワ -> ヷ
      {"\xE3\x81\x8B" + semi, "\xE3\x81\x8B" + semi},               // か takes no semi-voiced mark
      {"a" + voiced, "a" + voiced},                                 // no kana before the mark
      {"\xE3\x81\xAF" + voiced + voiced, "\xE3\x81\xB0" + voiced},  // composed once only
      {"\xE3\x82\x9D" + voiced, "\xE3\x82\x9E"},                    // ゝ -> ゞ
      {"\xE3\x83\xB0" + voiced, "\xE3\x83\xB8"},                    // ヰ -> ヸ
      {"\xE3\x83\x9B" + semi, "\xE3\x83\x9D"},                      // ホ + semi -> ポ
      {"\xE3\x83\x83" + voiced, "\xE3\x83\x83" + voiced},           // small ッ takes none
  };
  for (const auto& c : cases) EXPECT_EQ(hp::compose_kana(c.in), c.out);
  EXPECT_TRUE(hp::eq_ignore_case(hp::compose_kana("\xE3\x81\x8B" + voiced), "\xE3\x81\x8C"));
}

TEST(HostPathNames, SmallNameOperations) {
  // Only the text after the last dot counts. A trailing dot gives an extension that is present but
  // empty, whereas a name without a dot has none.
  EXPECT_EQ(hp::extension_of("a.b.c"), "c");
  EXPECT_EQ(hp::extension_of("a."), "");
  EXPECT_EQ(hp::extension_of("abc"), std::nullopt);
  // The case of the prefix is ignored but the rest is returned untouched. Text shorter than the
  // prefix gives no value, and the comparison reaches beyond ASCII.
  EXPECT_EQ(hp::strip_prefix_ci("GameCG.afa", "game"), "CG.afa");
  EXPECT_EQ(hp::strip_prefix_ci("Ga", "game"), std::nullopt);
  EXPECT_EQ(hp::strip_prefix_ci("\xC3\x84x", "\xC3\xA4"), "x");
  // Plain ASCII reads the same in the other encodings, so there is no other spelling to offer.
  EXPECT_TRUE(hp::path_candidates(span_of("plain"), core::TextEncoding::ShiftJis).empty());
  auto candidates = hp::path_candidates(span_of("\x83\x41\\b"), core::TextEncoding::ShiftJis);
  EXPECT_FALSE(candidates.empty());
  for (const auto& c : candidates) EXPECT_EQ(c.find('\\'), std::string::npos);
  // Two encodings may decode the bytes to the same text, which must then be listed only once.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    for (std::size_t j = i + 1; j < candidates.size(); ++j) EXPECT_NE(candidates[i], candidates[j]);
  // No value is returned when the other reading would be the same text.
  EXPECT_FALSE(hp::alternate_decoding(span_of("ascii"), core::TextEncoding::ShiftJis));
  // The other double-byte reading: GBK for a Shift-JIS game, Shift-JIS for any other.
  EXPECT_EQ(hp::alternate_decoding(span_of("\x83\x41"), core::TextEncoding::ShiftJis),
            core::encoding::decode(span_of("\x83\x41"), core::TextEncoding::Gbk));
  EXPECT_EQ(hp::alternate_decoding(span_of("\x83\x41"), core::TextEncoding::Gbk), "\xE3\x82\xA2");
}

// The other spellings come in a fixed order for each game encoding.
TEST(HostPathNames, PathCandidatesFollowEachEncodingsOrder) {
  using E = core::TextEncoding;
  // These have to be non-ASCII bytes: path_candidates returns nothing for plain ASCII, a rule the
  // list built below does not reproduce.
  const std::string bytes = "\x83\x41\\b";
  struct Case {
    E current;
    std::vector<E> order;
  };
  // Each order names the four encodings other than the game's own.
  const Case cases[] = {
      {E::ShiftJis, {E::Gbk, E::Cp949, E::Cp1251, E::Utf8}}, {E::Gbk, {E::ShiftJis, E::Cp949, E::Cp1251, E::Utf8}},
      {E::Cp949, {E::ShiftJis, E::Gbk, E::Cp1251, E::Utf8}}, {E::Cp1251, {E::ShiftJis, E::Utf8, E::Gbk, E::Cp949}},
      {E::Utf8, {E::ShiftJis, E::Cp1251, E::Gbk, E::Cp949}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (E e : c.order) {
      std::string d = hp::to_slash_string(core::encoding::decode(span_of(bytes), e));
      // A repeated reading keeps its first, more preferred place, so the expected list may be
      // shorter than the order it comes from.
      if (std::find(want.begin(), want.end(), d) == want.end()) want.push_back(d);
    }
    // Comparing whole vectors checks order and count as well as content. The encoding is printed
    // as a number to tell the rows apart.
    EXPECT_EQ(hp::path_candidates(span_of(bytes), c.current), want) << static_cast<int>(c.current);
  }
}

}  // namespace

}  // namespace hostpath_test
