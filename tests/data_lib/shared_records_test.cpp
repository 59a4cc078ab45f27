// File's struct records of values that share structs, held to the machine's
// save budget: a File.Write or File.Read that would pass it fails with the
// walk's error, as a ring fails at the depth limit; a file whose records or
// text would pass it is not unpacked; a chain within the budget writes and
// reads back; and a text past the string limit never reaches the script.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>

#include "core/table_budget.h"
#include "testing/shared_structs.h"
#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace shared_records_test {

using testing_support::chain_leaves;
using testing_support::make_chain;
using testing_support::make_ring;

// The chain's structs C0 .. C13 (0 .. 13) and Ring (14) of the shared fixture,
// then E0 .. E13 (15 .. 28), each E holding the next in a and b and the last
// holding nothing, and Text {s String} (29).
constexpr int kChain = 14;
constexpr int32_t kRing = kChain;
constexpr int kEmptyChain = 14;
constexpr int32_t kFirstE = kRing + 1;
constexpr int32_t kText = kFirstE + kEmptyChain;

void declare(testing_support::AinBuilder& b) {
  testing_support::declare_shared_structs(b, kChain);
  for (int i = 0; i < kEmptyChain; ++i) {
    auto st = b.structure("E" + std::to_string(i));
    if (i + 1 < kEmptyChain)
      st.member("a", testing_support::type(AinDataType::Struct, kFirstE + i + 1))
          .member("b", testing_support::type(AinDataType::Struct, kFirstE + i + 1));
  }
  b.structure("Text").member("s", AinDataType::String);
}

struct Records : LibFixture {
  Records() : LibFixture(libs::data_lib::register_file_library(core::TableBudget::create()), declare) {}

  // A chain of n structs from C{14-n} on, its last holding `leaf`.
  int32_t chain(int n, int32_t leaf = 7) { return make_chain(heap(), kChain - n, n, leaf); }
  // The chain of E structs, whose last holds nothing to write or read.
  int32_t empty_chain() {
    int32_t next = -1;
    for (int i = kEmptyChain - 1; i >= 0; --i) {
      const int32_t s = heap::new_struct(heap(), kFirstE + i).value();
      if (next != -1) {
        EXPECT_TRUE(heap::write_var(heap(), s, 0, next).has_value());
        EXPECT_TRUE(heap::write_var(heap(), s, 1, next).has_value());
        EXPECT_TRUE(heap::ref(heap(), next).has_value());
      }
      next = s;
    }
    return next;
  }
  std::string write_file(std::string_view name, int32_t page) {
    const std::string open = call("Open", {S(name), I(2)});
    const std::string wrote = call("Write", {cell::Struct{page}});
    return open + " " + wrote + " " + call("Close", {});
  }
  std::string read_file(std::string_view name, int32_t page) {
    const std::string open = call("Open", {S(name), I(1)});
    const std::string read = call("Read", {cell::Struct{page}});
    call("Close", {});
    return open + " " + read;
  }
};

std::vector<uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A packed File file of the records, its stated length `stated`; the stream
// packs runs only, which is quick for the long texts below.
std::vector<uint8_t> packed(const std::vector<uint8_t>& records, uint32_t stated) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE);
  std::vector<uint8_t> out(4 + deflateBound(&z, static_cast<uLong>(records.size())));
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(stated >> (8 * i));
  z.next_in = const_cast<Bytef*>(records.data());
  z.avail_in = static_cast<uInt>(records.size());
  z.next_out = out.data() + 4;
  z.avail_out = static_cast<uInt>(out.size() - 4);
  deflate(&z, Z_FINISH);
  out.resize(4 + z.total_out);
  deflateEnd(&z);
  return out;
}

// The budget of the machines below: 32 KiB.
constexpr std::size_t kBudget = 32 << 10;
const std::string kSaveTooLarge = "VM error: struct record too large: the save would pass its limit of 32768 bytes";
const std::string kReadTooLarge = "VM error: struct record too large: the read would pass its limit of 32768 bytes";

// The values a write walks: a chain of 14 reaches its last struct along 8192
// paths, a chain of E structs writes nothing but enters 16383 pages, and a
// ring never ends. None gets past a File.Write of a machine allowed 32 KiB,
// and the file already there stays as it was.
TEST(SharedRecords, WritesPastTheBudgetFail) {
  struct Case {
    const char* name;
    std::function<int32_t(Records&)> make;
    std::string error;
  };
  const Case cases[] = {
      {"chain of 14", [](Records& r) { return r.chain(kChain); }, kSaveTooLarge},
      {"chain of empty structs", [](Records& r) { return r.empty_chain(); }, kSaveTooLarge},
      {"ring", [](Records& r) { return make_ring(r.heap(), kRing, 3); },
       "VM error: struct record nested deeper than 256"},
  };
  for (const Case& c : cases) {
    Records r;
    r.machine->save_budget = kBudget;
    r.dir.write("old.dat", "the old file");
    const int32_t page = c.make(r);
    EXPECT_EQ(r.call("Open", {S("old.dat"), I(2)}), "Int(1)") << c.name;
    EXPECT_EQ(r.call("Write", {cell::Struct{page}}), c.error) << c.name;
    EXPECT_EQ(file_bytes(r.dir.path() / "old.dat"), text_bytes("the old file")) << c.name;
  }
}

// The records buffered by earlier writes count: a chain of 12 (8 KiB of words
// and 4095 pages) fits a budget of 28 KiB, a second one after it does not.
TEST(SharedRecords, TheWholeBufferIsHeldToTheBudget) {
  Records r;
  r.machine->save_budget = 28 << 10;
  const int32_t page = r.chain(12);
  EXPECT_EQ(r.call("Open", {S("two.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(r.call("Write", {cell::Struct{page}}), "Int(1)");
  EXPECT_EQ(r.call("Write", {cell::Struct{page}}),
            "VM error: struct record too large: the save would pass its limit of 28672 bytes");
}

TEST(SharedRecords, ChainOfThirteenWritesAndReadsBack) {
  // Within the saves' own limit: the 4096 paths write 4096 leaves, which a
  // chain of the same shape reads back in place.
  Records r;
  EXPECT_EQ(r.write_file("chain.dat", r.chain(13)), "Int(1) Int(1) Int(1)");
  const int32_t back = r.chain(13, 0);
  EXPECT_EQ(r.read_file("chain.dat", back), "Int(1) Int(1)");
  EXPECT_EQ(chain_leaves(r.heap(), back, 13), 4096);
}

// A read walks the pages it reads into: a chain of 14 reads 8192 leaves, and
// a chain of E structs reads nothing but enters 16383 pages. Past a budget of
// 32 KiB the File.Read fails and its position stays, so the same record reads
// once the budget allows it.
TEST(SharedRecords, ReadsPastTheBudgetFail) {
  Records r;
  ASSERT_EQ(r.write_file("chain.dat", r.chain(kChain)), "Int(1) Int(1) Int(1)");
  ASSERT_EQ(r.write_file("nothing.dat", r.empty_chain()), "Int(1) Int(1) Int(1)");
  struct Case {
    const char* file;
    std::function<int32_t(Records&)> make;
    // The chain's leaves holding 7 once the record is read.
    int64_t leaves;
  };
  const Case cases[] = {
      {"chain.dat", [](Records& f) { return f.chain(kChain, 0); }, 8192},
      {"nothing.dat", [](Records& f) { return f.empty_chain(); }, -1},
  };
  for (const Case& c : cases) {
    const int32_t page = c.make(r);
    EXPECT_EQ(r.call("Open", {S(c.file), I(1)}), "Int(1)") << c.file;
    r.machine->save_budget = kBudget;
    EXPECT_EQ(r.call("Read", {cell::Struct{page}}), kReadTooLarge) << c.file;
    r.machine->save_budget.reset();
    EXPECT_EQ(r.call("Read", {cell::Struct{page}}), "Int(1)") << c.file;
    EXPECT_EQ(r.call("Close", {}), "Int(1)") << c.file;
    if (c.leaves >= 0) EXPECT_EQ(chain_leaves(r.heap(), page, kChain), c.leaves) << c.file;
  }
}

// Record data or a text larger than a File.Write may store is not unpacked or
// parsed: the File.Read answers 0, as for a file that does not unpack. With
// the saves' own limit the same files read.
TEST(SharedRecords, FilesPastTheBudgetAreNotRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Four KiB of record data whose first word is 7; a JSON value whose text
  // passes 1 KiB; and one of 41 bytes that can hold 41 values.
  std::vector<uint8_t> records(4 << 10, 0);
  records[0] = 7;
  const std::string spaced = "[7" + std::string(2000, ' ') + "]";
  const std::string nested = std::string(20, '[') + "7" + std::string(20, ']');
  const Case cases[] = {
      {"packed", packed(records, static_cast<uint32_t>(records.size()))},
      {"long text", text_bytes(spaced)},
      {"many values", text_bytes(nested)},
  };
  for (const Case& c : cases) {
    Records r;
    r.dir.write("f.dat", c.file);
    const int32_t leaf = r.chain(1, 0);
    r.machine->save_budget = 1 << 10;
    EXPECT_EQ(r.read_file("f.dat", leaf), "Int(1) Int(0)") << c.name;
    r.machine->save_budget.reset();
    EXPECT_EQ(r.read_file("f.dat", leaf), "Int(1) Int(1)") << c.name;
    EXPECT_EQ(r.word(leaf, 0), c.name == std::string_view("many values") ? 0 : 7) << c.name;
  }
}

// A record may hold a run of text longer than any script string: File.Read
// fails with the machine's string-too-long error and leaves the member as it
// was. (The limit itself is checked at its seam, tests/vm/heap_test.cpp.)
TEST(SharedRecords, ATextPastTheStringLimitIsNotRead) {
  Records r;
  {
    std::vector<uint8_t> record(Vm::kMaxStringBytes + 2, 'a');
    record.back() = 0;
    r.dir.write("long.dat", packed(record, static_cast<uint32_t>(record.size())));
  }
  const int32_t text = r.new_struct(kText);
  r.set(text, 0, AinDataType::String, heap::alloc_string(r.heap(), vs("kept")));
  EXPECT_EQ(r.read_file("long.dat", text), "Int(1) VM error: string too long: 67108865 bytes (max 67108864)");
  // Compared, not shown: a failure would print the whole text.
  EXPECT_TRUE(r.text(text, 0) == "kept");
}

}  // namespace shared_records_test
}  // namespace data_lib_test
