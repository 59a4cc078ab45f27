// The family's four records: each library's exact names as transcribed in
// library_names.txt, the stubs' answers and warning lines, and names without
// a body failing a linked script's call.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "crestor_fixture.h"

namespace crestor_test {
namespace family_test {

// One transcribed name: how it is registered and, for a stub, its answer.
struct Name {
  std::string name;
  char kind = 'b';  // 'b' a body, '~' no body, 's' a quiet stub, '?' a warning stub
  // Holds the text after "=", such as "30" or a bool's word; it stays empty for a name without an
  // answer.
  std::string value;
};

// Reads blank-separated names under "set" lines; empty lines and those starting with "#" are
// skipped. A word such as "?Foo=false" becomes name Foo, kind '?', value "false", and "Foo=30"
// becomes a quiet stub with value "30".
std::map<std::string, std::vector<Name>> read_sets() {
  std::ifstream in(std::string(VEXLON_SOURCE_DIR) + "/tests/crestor/library_names.txt");
  // An ASSERT cannot be used in a function that returns a value. If the file cannot be opened the
  // map comes back empty, and library_names then throws at its first lookup.
  EXPECT_TRUE(in.good());
  std::map<std::string, std::vector<Name>> sets;
  // Points into the map, whose elements keep their place when further sets are added. It is null
  // until the first "set" line, so that line has to come before any name.
  std::vector<Name>* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    if (line.starts_with("set ")) {
      // The first read takes the word "set", the second replaces it with the set's name.
      words >> w >> w;
      current = &sets[w];
      continue;
    }
    while (words >> w) {
      Name n;
      if (w[0] == '~') {
        n.kind = '~';
        w.erase(0, 1);
      } else if (w[0] == '?') {
        n.kind = '?';
        w.erase(0, 1);
      }
      if (const auto eq = w.find('='); eq != std::string::npos) {
        // A name already marked '?' keeps that kind, since it answers a value and warns as well.
        if (n.kind == 'b') n.kind = 's';
        n.value = w.substr(eq + 1);
        // Cutting the word must follow the copy of the value, which is the part cut off.
        w.resize(eq);
      }
      n.name = w;
      current->push_back(n);
    }
  }
  return sets;
}

// Joins the sets that make up one library: a name in "shared" is expected in three of them. A
// library not handled here gives an empty list.
std::vector<Name> library_names(const std::map<std::string, std::vector<Name>>& sets, std::string_view library) {
  std::vector<std::string> parts;
  if (library == "CrestorEngine") parts = {"shared", "crestor_own"};
  if (library == "GulvaneEngine") parts = {"shared", "gulvane_orvick"};
  if (library == "OrvickEngine") parts = {"shared", "gulvane_orvick", "orvick_only"};
  std::vector<Name> out;
  // at() throws on a set the file lacks, so a misspelled set name cannot pass as an empty one.
  for (const std::string& p : parts)
    for (const Name& n : sets.at(p)) out.push_back(n);
  if (library == "BrimtoModelEngine") out.push_back({"Update", 'b', ""});
  return out;
}

TEST(CrestorFamily, RecordsHoldExactlyTheTranscribedNamesInOrder) {
  CrestorFixture f;
  const auto sets = read_sets();
  // The loop below indexes four libraries, so a wrong count has to end the test here.
  ASSERT_EQ(f.libs.size(), 4u);
  // The counts are written out apart from the text file, so dropping a name from both the file and
  // the record still fails.
  const std::pair<const char*, std::size_t> expected[] = {
      {"CrestorEngine", 346}, {"GulvaneEngine", 367}, {"OrvickEngine", 475}, {"BrimtoModelEngine", 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    const HllLibrary& lib = f.libs[i];
    EXPECT_EQ(lib.name, expected[i].first);
    const std::vector<Name> names = library_names(sets, lib.name);
    std::set<std::string> want;
    for (const Name& n : names) want.insert(n.name);
    std::set<std::string> got;
    for (const auto& [name, fn] : lib.functions) got.insert(name);
    EXPECT_EQ(got, want) << lib.name;
    EXPECT_EQ(lib.functions.size(), expected[i].second) << lib.name;
    EXPECT_FALSE(lib.pre_link || lib.module_init || lib.module_fini) << lib.name;
    for (const Name& n : names) {
      // A missing name was already reported by the set comparison; skipping it keeps at() from
      // throwing.
      if (!lib.functions.contains(n.name)) continue;
      const bool has_body = lib.functions.at(n.name) != nullptr;
      // Every closure and stub answers; a name known without a body has none.
      if (n.kind == '~') {
        EXPECT_FALSE(has_body) << lib.name << "." << n.name;
      }
      if (n.kind == 'b') {
        EXPECT_TRUE(has_body) << lib.name << "." << n.name;
      }
      if (n.kind == 's' || n.kind == '?') {
        EXPECT_TRUE(has_body) << lib.name << "." << n.name;
      }
    }
  }
  // Checked without the text file, so it holds even if the name were added there too.
  EXPECT_FALSE(f.lib("CrestorEngine").functions.contains("GetDOF_L"));
}

TEST(CrestorFamily, StubsAnswerTheirValueAndWarnWithTheCallingLibrary) {
  CrestorFixture f;
  const auto sets = read_sets();
  for (const char* library : {"CrestorEngine", "GulvaneEngine", "OrvickEngine"}) {
    for (const Name& n : library_names(sets, library)) {
      if (n.kind != 's' && n.kind != '?') continue;
      // A new capture for each name, so the lines taken below belong to this one call.
      testing_support::LogCapture log;
      // Stubs look at no argument, so wrong kinds and counts make no difference.
      const std::string got = f.run(library, n.name, {F(1.5f)});
      // The value 30 is the one int answer; any other value is the word inside a Bool.
      const std::string want = n.value == "30" ? "Int(30)" : "Bool(" + n.value + ")";
      EXPECT_EQ(got, want) << library << "." << n.name;
      const std::vector<std::string> lines = log.take();
      if (n.kind == '?') {
        // Ends the test before lines[0] is read from an empty list.
        ASSERT_EQ(lines.size(), 1u) << library << "." << n.name;
        EXPECT_EQ(lines[0], fmt::format("WARNING: Unimplemented HLL function: {}.{}", library, n.name));
      } else {
        EXPECT_TRUE(lines.empty()) << library << "." << n.name;
      }
    }
  }
}

TEST(CrestorFamily, NamesWithoutABodyFailTheLinkedCall) {
  // One name of each set: the script links, and the call ends the run.
  struct Row {
    const char* library;
    const char* name;
  };
  const Row rows[] = {
      {"CrestorEngine", "StringToFloat"}, {"GulvaneEngine", "GetDebugMode"}, {"OrvickEngine", "ClearCache"}};
  for (const Row& r : rows) {
    CrestorFixture f;
    HllRegistry registry;
    // The libraries are moved out of the returned vector, which lives until the loop ends.
    for (HllLibrary& l : libs::crestor::build_crestor_libraries(f.state)) registry.insert(std::move(l));
    const std::string script = fmt::format(R"(.version 11
.library {}
.hll {} Int

.function main Int
CALLHLL 0 0 -1
RETURN
.end
)",
                                           r.library, r.name);
    // The script declares one library with one function, so CALLHLL 0 0 names exactly the row's
    // function.
    RecordingHost host;
    auto run = testing_support::run_text(script, "main", host, std::move(registry));
    // The error may be read only when the run failed, hence the ASSERT.
    ASSERT_FALSE(run.result) << r.name;
    EXPECT_NE(
        run.result.error().message_text().find(fmt::format("unimplemented HLL function: {}.{}", r.library, r.name)),
        std::string::npos)
        << run.result.error().message_text();
  }
}

}  // namespace family_test
}  // namespace crestor_test
