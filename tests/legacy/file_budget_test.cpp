// vmFile's page walks over values that share structs, held to the machine's
// save budget: a WriteStruct or ReadStruct that would pass it fails with the
// walk's error, as a ring fails at the depth limit, with the file on disk as
// it was; a write counts the bytes before the cursor; and a chain within the
// budget writes and reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/file.h"
#include "testing/shared_structs.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "tests/legacy/vm_file_run.h"

namespace file_budget_test {

using namespace vm;
using testing_support::chain_leaves;
using testing_support::make_chain;
using testing_support::make_ring;

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }
cell::Int I(int32_t v) { return cell::Int{v}; }
cell::String S(std::string_view s) { return cell::String{-1, vs(s)}; }

// Structs C0 .. C13 (0 .. 13) and Ring (14) of the shared fixture.
constexpr int kChain = 14;
constexpr int32_t kRing = kChain;

struct Machine : legacy_test::VmFileRun {
  Machine() {
    testing_support::AinBuilder b(14);
    testing_support::declare_shared_structs(b, kChain);
    VmOptions options;
    options.save_folder = save().string();
    start(b, options);
  }
  // A chain of n structs from C{14-n} on, its last holding `leaf`.
  int32_t chain(int n, int32_t leaf = 7) { return make_chain(machine->heap, kChain - n, n, leaf); }
  void put(std::string_view bytes) const { std::ofstream(save() / "v.dat", std::ios::binary) << bytes; }
  std::string old_file() const {
    auto bytes = core::file::read_all(save() / "v.dat");
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }
};

constexpr std::size_t kBudget = 32 << 10;
const std::string kSaveTooLarge =
    "VM error: values too large for a file buffer: the save would pass its limit of 32768 bytes";
const std::string kReadTooLarge =
    "VM error: values too large for a file buffer: the read would pass its limit of 32768 bytes";

// A chain of 14 reaches its last struct along 8192 paths, beside the 16383
// pages the walk enters; a ring never ends. Neither gets past a WriteStruct
// of a machine allowed 32 KiB, and the file on disk stays as it was.
TEST(LegacyFileBudget, WritesPastTheBudgetFail) {
  struct Case {
    const char* name;
    std::function<int32_t(Machine&)> make;
    std::string error;
  };
  const Case cases[] = {
      {"chain of 14", [](Machine& r) { return r.chain(kChain); }, kSaveTooLarge},
      {"ring", [](Machine& r) { return make_ring(r.machine->heap, kRing, 3); },
       "VM error: value nested deeper than 256"},
  };
  for (const Case& c : cases) {
    Machine r;
    r.machine->save_budget = kBudget;
    r.put("the old file");
    const int32_t page = c.make(r);
    const int32_t h = r.handle("v.dat", 2);
    EXPECT_EQ(r.call("WriteStruct", {I(h), cell::Struct{page}}), c.error) << c.name;
    EXPECT_EQ(r.old_file(), "the old file") << c.name;
  }
}

// The bytes before the cursor count: a seek that grows a write handle to 32
// bytes short of the budget leaves no room for a chain of 3 (four words and
// seven pages), which fits at the start.
TEST(LegacyFileBudget, TheBytesBeforeTheCursorCount) {
  Machine r;
  r.machine->save_budget = kBudget;
  const int32_t page = r.chain(3);
  const int32_t h = r.handle("v.dat", 2);
  EXPECT_EQ(r.call("WriteStruct", {I(h), cell::Struct{page}}), "Int(1)");
  EXPECT_EQ(r.call("SeekChar", {I(h), I(static_cast<int32_t>(kBudget) - 32), I(1)}), "Int(1)");
  EXPECT_EQ(r.call("WriteStruct", {I(h), cell::Struct{page}}), kSaveTooLarge);
}

// A read from an empty file reads zeros without end of data: the walk still
// counts every word and page it fills, so a chain of 14 stops past 32 KiB.
// With the saves' own limit the same read fills every leaf.
TEST(LegacyFileBudget, ReadsPastTheBudgetFail) {
  Machine r;
  r.put("");
  const int32_t page = r.chain(kChain);
  r.machine->save_budget = kBudget;
  int32_t h = r.handle("v.dat", 1);
  EXPECT_EQ(r.call("ReadStruct", {I(h), cell::Struct{page}}), kReadTooLarge);
  r.machine->save_budget.reset();
  EXPECT_EQ(r.call("ReadStruct", {I(h), cell::Struct{page}}), "Int(1)");
  EXPECT_EQ(chain_leaves(r.machine->heap, page, kChain, 0), 8192);
}

TEST(LegacyFileBudget, ChainOfThirteenWritesAndReadsBack) {
  // Within the saves' own limit: the 4096 paths write 4096 leaves, which a
  // chain of the same shape reads back in place.
  Machine r;
  int32_t h = r.handle("v.dat", 2);
  EXPECT_EQ(r.call("WriteStruct", {I(h), cell::Struct{r.chain(13)}}), "Int(1)");
  r.call("Close", {I(h)});
  EXPECT_EQ(r.old_file().size(), 4096u * 4);
  const int32_t back = r.chain(13, 0);
  h = r.handle("v.dat", 1);
  EXPECT_EQ(r.call("ReadStruct", {I(h), cell::Struct{back}}), "Int(1)");
  EXPECT_EQ(chain_leaves(r.machine->heap, back, 13), 4096);
}

}  // namespace file_budget_test
