// AFAFactory: titles of the archives by type, the three searches with their
// kept results, the list forms, and archives mounted while the game runs.
#include <gtest/gtest.h>

#include "assets/asset_manager.h"
#include "testing/archive_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace afa_factory_test {

using testing_support::AfaEntrySpec;
using testing_support::bytes_of;

// Builds small archives in a temporary game folder, mounts them through an asset manager and
// drives the library by function name, comparing answers as text. Entry names given to the archive
// writer come back as titles, and those titles feed the searches, the kept result lists and the
// array forms. One fixture lives through a whole test, so the calls in a step table depend on the
// ones before them. Type 2 reads the GameCG archive and type 5 the GameWA archive, and archives
// loaded later join either list at the front.
std::vector<uint8_t> afa_named(std::vector<std::string> names) {
  std::vector<AfaEntrySpec> entries;
  for (const auto& n : names) entries.push_back({bytes_of(n), bytes_of("data of " + n)});
  return testing_support::write_afa(entries);
}

// A game folder with a CG archive and a sound archive, and the library over
// an asset manager built from it.
struct AfaFixture {
  // Members are destroyed in reverse order, so the library goes first, then the state, and the
  // folder with the archive files last. Keep this order when adding members.
  testing_support::TempDir game;
  hll::StateHandle state = testing_support::headless_shared(1, 1);
  std::unique_ptr<LibFixture> lib;

  // Files in extra are written to the folder but not mounted: they add no titles until a test
  // calls LoadArchive. A test can therefore count on nine titles for type 2 and two for type 5 at
  // the start.
  explicit AfaFixture(std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {}) {
    testing_support::GameFolderSpec spec;
    spec.files = {{"GameCG.afa", afa_named({"abc.qnt", "ABD.png", "xbc.qnt", "bg\\sky.qnt", "bgm.ogg.bak", "noext",
                                            ".cfg", "bg\\.cfg", "\x83\x41.qnt"})},
                  {"GameWA.afa", afa_named({"se01.ogg", "se02.ogg"})}};
    // The extra files have to be in the spec before the folder is written. Moving them out is fine
    // because extra was taken by value.
    for (auto& e : extra) spec.files.push_back(std::move(e));
    testing_support::write_game_folder(game.path(), spec);
    auto assets =
        assets::AssetManager::create(game.path().string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
    EXPECT_TRUE(assets.has_value());
    // The manager is put into the shared state before the library is registered over that same
    // state, so the first call already finds the archives.
    state->with(
        [&](hll::HllState& st) { st.assets = std::make_shared<const assets::AssetManager>(std::move(*assets)); });
    lib = std::make_unique<LibFixture>(libs::data_lib::register_afa_factory_library(state));
  }
  // Has the same shape as LibFixture's call, which lets run_steps drive this fixture as well.
  std::string call(const std::string& fn, std::vector<HllValue> args) { return lib->call(fn, std::move(args)); }
  std::vector<std::string> titles(int32_t type) {
    std::vector<std::string> out;
    // Cuts the leading "Int(" off the answer: "Int(9)" leaves "9)", and stoi stops at the bracket
    // and gives 9. An error text in place of a count makes stoi throw, which fails the test.
    const int32_t n = std::stoi(call("GetCountOfData", {I(type)}).substr(4));
    for (int32_t i = 0; i < n; ++i) out.push_back(call("GetTitleByIndex", {I(type), I(i)}));
    return out;
  }
};

TEST(AfaFactoryLib, TitlesDropTheLastExtensionOfTheBaseName) {
  AfaFixture f;
  // Titles keep archive order and any folder part. Only the last extension goes, so "bgm.ogg.bak"
  // becomes "bgm.ogg", while ".cfg" is all extension and leaves an empty title. The last name is
  // the Shift-JIS bytes 83 41, shown decoded.
  EXPECT_EQ(f.titles(2), (std::vector<std::string>{"String(\"abc\")", "String(\"ABD\")", "String(\"xbc\")",
                                                   "String(\"bg\\\\sky\")", "String(\"bgm.ogg\")", "String(\"noext\")",
                                                   "String(\"\")", "String(\"bg\\\\\")", "String(\"ア\")"}));
  EXPECT_EQ(f.titles(5), (std::vector<std::string>{"String(\"se01\")", "String(\"se02\")"}));
  struct Case {
    std::vector<HllValue> args;
    std::string result;
  };
  // A type without archives counts as 0 instead of raising an error, and a Bool cell is accepted
  // where an Int is expected.
  const Case cases[] = {
      {{I(3)}, "Int(0)"},  // FLAT: no archive
      {{I(4)}, "Int(0)"},  // not an archive type
      {{I(0)}, "Int(0)"},
      {{cell::Bool{true}}, "Int(0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call("GetCountOfData", c.args), c.result) << debug(c.args);
  // Nine titles make 8 the last valid index for type 2, so 9 tests the first one past the end.
  // Misses give an empty string, the same answer as a title that really is empty.
  const Case index_cases[] = {
      {{I(2), I(-1)}, "String(\"\")"},
      {{I(2), I(9)}, "String(\"\")"},
      {{I(4), I(0)}, "String(\"\")"},
      {{I(5), I(1)}, "String(\"se02\")"},
  };
  for (const auto& c : index_cases) EXPECT_EQ(f.call("GetTitleByIndex", c.args), c.result) << debug(c.args);
}

// The base name follows the last slash of either kind; a dot before it is
// part of a folder; an absolute name leading outside the game folder names no
// archive.
TEST(AfaFactoryLib, TitlesOfFolderNamesAndNamesOutsideTheGame) {
  // A real archive stands outside the game folder, so the false answers for it come from where it
  // lies and not from a missing file.
  testing_support::TempDir outside;
  outside.write("far.afa", afa_named({"far.qnt"}));
  // In "p.q\r.s.t" the base name is "r.s.t", so only ".t" is dropped and the dot in "p.q" stays.
  // In "a.b/c" the base name has no dot and nothing is dropped. The names "k[" and "x@" are there
  // for the folding rows below.
  AfaFixture f({{"Folders.afa", afa_named({"a.b/c", "x/.cfg", "dir.x\\file", "p.q\\r.s.t", "a/b\\c.d", "k[", "x@"})}});
  EXPECT_EQ(f.call("LoadArchive", {I(5), S("Folders")}), "Bool(true)");
  EXPECT_EQ(f.titles(5), (std::vector<std::string>{"String(\"a.b/c\")", "String(\"x/\")", "String(\"dir.x\\\\file\")",
                                                   "String(\"p.q\\\\r.s\")", "String(\"a/b\\\\c\")", "String(\"k[\")",
                                                   "String(\"x@\")", "String(\"se01\")", "String(\"se02\")"}));
  const std::string far = (outside.path() / "far").string();
  // '[' follows 'Z' and '@' precedes 'A' in ASCII, and each lies 32 below its partner '{' or '`'.
  // A fold range one too wide at either end would make those rows match.
  const CallStep cases[] = {
      {"IsExistArchive", {S(far)}, "Bool(false)"},
      {"IsExistArchive", {S(far + ".afa")}, "Bool(false)"},
      {"LoadArchive", {I(2), S(far)}, "Bool(false)"},
      {"IsExistArchive", {S((f.game.path() / "GameCG").string())}, "Bool(true)"},
      // Only A to Z fold: '[' and '{', '@' and '`' stay apart.
      {"SearchTitle", {I(5), S("K[")}, "Int(1)"},
      {"SearchTitle", {I(5), S("K{")}, "Int(0)"},
      {"SearchTitle", {I(5), S("X`")}, "Int(0)"},
      {"LoadArchive", {S("2"), S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"2\" }"},
      {"LoadArchive", {I(2), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"IsExistArchive", {I(0)}, "VM error: expected string HLL arg, got Int(0)"},
  };
  run_steps(f, cases);
}

TEST(AfaFactoryLib, SearchesKeepTheirResultPerType) {
  AfaFixture f;
  // Every search replaces the list kept for its type, even when it finds nothing: SearchTitle for
  // "ab" matches no whole title, so the count of 2 drops to 0. Inserting or moving a search row
  // changes what the later count and index rows see.
  const CallStep steps[] = {
      {"GetCountOfSearchData", {I(2)}, "Int(0)"},  // never searched
      {"GetSearchTitleByIndex", {I(2), I(0)}, "String(\"\")"},
      {"PrefixSearchTitle", {I(2), S("ab")}, "Int(2)"},
      {"GetCountOfSearchData", {I(2)}, "Int(2)"},
      {"GetSearchTitleByIndex", {I(2), I(0)}, "String(\"abc\")"},
      {"GetSearchTitleByIndex", {I(2), I(1)}, "String(\"ABD\")"},
      {"GetSearchTitleByIndex", {I(2), I(2)}, "String(\"\")"},
      {"GetSearchTitleByIndex", {I(2), I(-1)}, "String(\"\")"},
      {"SuffixSearchTitle", {I(5), S("02")}, "Int(1)"},  // another type leaves type 2's list alone
      {"GetCountOfSearchData", {I(2)}, "Int(2)"},
      {"GetSearchTitleByIndex", {I(5), I(0)}, "String(\"se02\")"},
      {"SuffixSearchTitle", {I(2), S("bc")}, "Int(2)"},
      {"GetSearchTitleByIndex", {I(2), I(1)}, "String(\"xbc\")"},
      {"SearchTitle", {I(2), S("ab")}, "Int(0)"},
      {"GetCountOfSearchData", {I(2)}, "Int(0)"},
      {"SearchTitle", {I(2), S("ABC")}, "Int(1)"},
      {"PrefixSearchTitle", {I(2), S("XB")}, "Int(1)"},
      {"SearchTitle", {I(2), S("")}, "Int(1)"},  // only the empty title
      {"PrefixSearchTitle", {I(2), S("")}, "Int(9)"},
      {"SuffixSearchTitle", {I(2), S("")}, "Int(9)"},
      {"SuffixSearchTitle", {I(2), S("longer than every title")}, "Int(0)"},
      // Folding reaches the second byte of a double-byte character too.
      {"SearchTitle", {I(2), S("\x83\x61")}, "Int(1)"},
      {"SearchTitle", {I(9), S("")}, "Int(0)"},  // an unknown type keeps an empty list
      {"GetCountOfSearchData", {I(9)}, "Int(0)"},
      {"SearchTitle", {I(2)}, "VM error: expected at least 2 HLL arguments"},
      {"SearchTitle", {S("2"), S("a")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"2\" }"},
      {"PrefixSearchTitle", {I(2), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"GetCountOfSearchData", {}, "VM error: missing HLL argument 0"},
      {"GetSearchTitleByIndex", {I(2)}, "VM error: expected at least 2 HLL arguments"},
      {"GetCountOfData", {}, "VM error: missing HLL argument 0"},
      {"GetTitleByIndex", {I(2)}, "VM error: expected at least 2 HLL arguments"},
      {"IsExistArchive", {}, "VM error: missing HLL argument 0"},
      {"LoadArchive", {I(2)}, "VM error: expected at least 2 HLL arguments"},
  };
  run_steps(f, steps);
}

TEST(AfaFactoryLib, ListFormsFillTheArrayWithoutKeepingTheSearch) {
  AfaFixture f;
  // One array serves all the cases, so each call must replace what the previous one left. The last
  // case finds nothing and has to leave the array empty.
  const int32_t arr = f.lib->new_array(AinDataType::ArrayString, 1);
  struct Case {
    const char* fn;
    std::string text;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"GetSearchTitleList", "xBC", {"xbc"}},
      {"GetPrefixSearchTitleList", "bg", {"bg\\sky", "bgm.ogg", "bg\\"}},
      {"GetSuffixSearchTitleList", "C", {"abc", "xbc"}},
      {"GetSearchTitleList", "none", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.call(c.fn, {I(2), S(c.text), cell::Array{arr}}), "Void") << c.fn;
    EXPECT_EQ(strings_of(*f.lib->machine, arr), c.titles) << c.fn << " " << c.text;
  }
  // Still 0 after four list calls on type 2: they fill the caller's array and leave the kept
  // search untouched.
  EXPECT_EQ(f.call("GetCountOfSearchData", {I(2)}), "Int(0)");
  EXPECT_EQ(f.call("GetSearchTitleList", {I(2), S("abc"), cell::Array{-1}}), "Void");
  EXPECT_EQ(f.call("GetSearchTitleList", {I(2), S("abc")}),
            "VM error: GetSearchTitleList: expected at least 3 arguments, got 2");
  EXPECT_EQ(f.call("GetSuffixSearchTitleList", {}),
            "VM error: GetSuffixSearchTitleList: expected at least 3 arguments, got 0");
  EXPECT_EQ(f.call("GetPrefixSearchTitleList", {I(2), S("a"), I(3)}),
            "VM error: expected heap-slot HLL arg, got Int(3)");
  // A heap slot that holds a string is not an array page, and the error names that slot.
  const int32_t str = heap::alloc_string(f.lib->heap(), vs("s"));
  EXPECT_EQ(f.call("GetSearchTitleList", {I(2), S("abc"), cell::Raw{str}}),
            vm::VmError::invalid_page_index(str).message_text());
}

TEST(AfaFactoryLib, LoadedArchivesComeFirstUpToEightPerKind) {
  AfaFixture f({{"extra.afa", afa_named({"new1.qnt", "new2.qnt"})},
                {"Packed.afa", testing_support::write_afa3({{bytes_of("v3.qnt"), bytes_of("v3")}})},
                {"broken.afa", bytes_of("AFAH not really")}});
  // This search is kept on purpose, to be compared with the count of titles after an archive has
  // been added.
  EXPECT_EQ(f.call("PrefixSearchTitle", {I(2), S("")}), "Int(9)");
  {
    LogCapture log;
    EXPECT_EQ(f.call("LoadArchive", {I(4), S("extra")}), "Bool(false)");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Unknown asset type: 4"});
  }
  struct Case {
    std::vector<HllValue> args;
    std::string result;
  };
  // The three failures must not add anything to the list, which the count of 11 below confirms: 9
  // titles plus the 2 of extra.afa. The name "EXTRA" finds extra.afa in spite of its case.
  const Case cases[] = {
      {{I(2), S("missing")}, "Bool(false)"},
      {{I(2), S("broken")}, "Bool(false)"},
      {{I(2), S("..\\GameCG")}, "Bool(false)"},
      {{I(2), S("EXTRA")}, "Bool(true)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call("LoadArchive", c.args), c.result) << debug(c.args);
  // The new archive takes indexes 0 and 1, so "abc" moves from 0 to 2. An index obtained before a
  // load no longer names the same title.
  EXPECT_EQ(f.call("GetTitleByIndex", {I(2), I(0)}), "String(\"new1\")");
  EXPECT_EQ(f.call("GetTitleByIndex", {I(2), I(2)}), "String(\"abc\")");
  EXPECT_EQ(f.call("GetCountOfData", {I(2)}), "Int(11)");
  // The kept search is a copy: it changes with the next search only.
  EXPECT_EQ(f.call("GetCountOfSearchData", {I(2)}), "Int(9)");
  EXPECT_EQ(f.call("PrefixSearchTitle", {I(2), S("new")}), "Int(2)");
  // A kind without archives gets a list; a list stops at eight archives.
  EXPECT_EQ(f.call("LoadArchive", {I(3), S("extra.afa")}), "Bool(true)");
  EXPECT_EQ(f.call("GetCountOfData", {I(3)}), "Int(2)");
  // Type 2 already holds two archives, and six more loads reach eight. Loading the same archive
  // again counts each time, so the total is 9 + 7 * 2 = 23 titles, and the ninth archive is
  // refused.
  for (int i = 2; i < 8; ++i) EXPECT_EQ(f.call("LoadArchive", {I(2), S("extra")}), "Bool(true)") << i;
  EXPECT_EQ(f.call("LoadArchive", {I(2), S("extra")}), "Bool(false)");
  EXPECT_EQ(f.call("GetCountOfData", {I(2)}), "Int(23)");
  // An archive with the packed index of the newer layout mounts like the others.
  EXPECT_EQ(f.call("LoadArchive", {I(5), S("Packed")}), "Bool(true)");
  EXPECT_EQ(f.call("GetTitleByIndex", {I(5), I(0)}), "String(\"v3\")");
  const Case exist_cases[] = {
      {{S("extra")}, "Bool(true)"},
      {{S("Extra.AFA")}, "Bool(true)"},
      {{S("broken")}, "Bool(true)"},  // existence only: the file is not opened
      {{S("missing")}, "Bool(false)"},
      {{S("..\\outside")}, "Bool(false)"},
      // Neither ending as given: ".afa" is added.
      {{S("extra.Afa")}, "Bool(false)"},
  };
  for (const auto& c : exist_cases) EXPECT_EQ(f.call("IsExistArchive", c.args), c.result) << debug(c.args);
}

}  // namespace afa_factory_test
}  // namespace data_lib_test
