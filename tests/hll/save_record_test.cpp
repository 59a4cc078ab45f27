// Tests for save-record words: string words per text encoding, the reader's
// short-record flag, and storing a record into a script array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hll/save_record.h"
#include "testing/vm_harness.h"

namespace save_record_test {

namespace {

using core::TextEncoding;
using hll::SaveRecordReader;
using hll::SaveRecordWriter;

std::vector<uint8_t> b(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

TEST(SaveRecord, StringWordsPerEncoding) {
  struct Case {
    const char* what;
    TextEncoding enc;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> words;
    std::vector<uint8_t> read_back;
  };
  const Case cases[] = {
      {"ascii", TextEncoding::ShiftJis, b({0x41, 0x42}), {65, 66}, b({0x41, 0x42})},
      {"sjis pair", TextEncoding::ShiftJis, b({0x82, 0xA0}), {0xA082}, b({0x82, 0xA0})},
      {"sjis lead 0x80 and 0xFF",
       TextEncoding::ShiftJis,
       b({0x80, 0x41, 0xFF, 0x42}),
       {0x4180, 0x42FF},
       b({0x80, 0x41, 0xFF, 0x42})},
      {"sjis single-byte kana", TextEncoding::ShiftJis, b({0xB1}), {-79}, b({0xB1})},
      // A lone lead byte is stored sign-extended, so its second byte reads back as 0xFF.
      {"sjis lead byte at the end", TextEncoding::ShiftJis, b({0x41, 0x82}), {65, -126}, b({0x41, 0x82, 0xFF})},
      {"sjis lead byte before zero", TextEncoding::ShiftJis, b({0x82, 0x00, 0x41}), {-126}, b({0x82, 0xFF})},
      {"gbk pair", TextEncoding::Gbk, b({0xC4, 0xE3}), {0xE3C4}, b({0xC4, 0xE3})},
      {"gbk 0x80 and 0xFF stand alone", TextEncoding::Gbk, b({0x80, 0xFF}), {-128, -1}, b({0x80, 0xFF})},
      {"cp949 pair", TextEncoding::Cp949, b({0xB0, 0xA1}), {0xA1B0}, b({0xB0, 0xA1})},
      {"cp1251 single bytes", TextEncoding::Cp1251, b({0xE9, 0x82}), {-23, -126}, b({0xE9, 0x82})},
      {"utf8 single bytes", TextEncoding::Utf8, b({0xC3, 0xA9}), {-61, -87}, b({0xC3, 0xA9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hll::save_record::string_words(c.bytes, c.enc), c.words);
    SaveRecordWriter w(c.enc);
    w.write_game_string(c.bytes);
    SaveRecordReader r(w.words(), c.enc);
    EXPECT_EQ(r.read_game_string(), c.read_back);
    EXPECT_FALSE(r.failed());
  }
}

TEST(SaveRecord, RecordRoundTripAndShortRecords) {
  SaveRecordWriter w = SaveRecordWriter::with_tag("ADL", TextEncoding::Utf8);
  w.write_int(-5);
  w.write_bool(true);
  w.write_float(1.5f);
  w.write_int3({1, 2, 3});
  w.write_string("h\xC3\xA9llo");
  w.write_optional_string(std::nullopt);
  w.write_int(9);
  EXPECT_EQ(w.words()[0], 'A');
  EXPECT_EQ(w.words()[3], 0);

  SaveRecordReader r(w.words(), TextEncoding::Utf8);
  EXPECT_FALSE(r.match_tag("CSM"));
  EXPECT_EQ(r.position(), 0u);
  EXPECT_TRUE(r.match_tag("ADL"));
  EXPECT_EQ(r.read_int(), -5);
  EXPECT_TRUE(r.read_bool());
  EXPECT_EQ(r.read_float(), 1.5f);
  EXPECT_EQ(r.read_int3(), (std::array<int32_t, 3>{1, 2, 3}));
  EXPECT_EQ(r.read_string(), "h\xC3\xA9llo");
  EXPECT_EQ(r.read_optional_string(), std::nullopt);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.read_int3(), (std::array<int32_t, 3>{9, 0, 0}));
  EXPECT_TRUE(r.failed());

  // An absent optional string is exactly one 0 word.
  SaveRecordWriter empty(TextEncoding::ShiftJis);
  empty.write_optional_string(std::nullopt);
  EXPECT_EQ(empty.words(), std::vector<int32_t>{0});
  // A string without its closing word is a short record.
  const std::vector<int32_t> cut = {65, 66};
  SaveRecordReader rc(cut, TextEncoding::ShiftJis);
  EXPECT_EQ(rc.read_string(), "AB");
  EXPECT_TRUE(rc.failed());
}

TEST(SaveRecord, StoreIntoScriptArray) {
  auto machine = testing_support::make_empty_vm(11);
  ASSERT_TRUE(machine.has_value());
  vm::Heap& heap = (*machine)->heap;
  const auto page_of = [&](vm::Page p) { return vm::heap::alloc_page(heap, std::make_unique<vm::Page>(std::move(p))); };
  const int32_t arr = page_of(vm::page::make_array(14, -1, 1, 1, 10));
  const int32_t none = vm::heap::alloc_page(heap, nullptr);
  const int32_t str = vm::heap::alloc_string(heap, core::VexlonString::from_str_in("s", core::TextEncoding::ShiftJis));
  SaveRecordWriter w(TextEncoding::ShiftJis);
  w.write_int(4);
  w.write_int(5);

  // No array to save into: nothing is stored, and the save succeeds.
  for (int32_t dead : {-1, static_cast<int32_t>(heap.size()), static_cast<int32_t>(heap.size()) + 10})
    EXPECT_TRUE(hll::state::store_record(heap, dead, w)) << dead;
  // Nor is a string slot one: it is not written over, and the save succeeds.
  EXPECT_TRUE(hll::state::store_record(heap, str, w));
  EXPECT_EQ((*vm::heap::string_at(heap, str))->view(), "s");
  // A page of another kind keeps its words: the record would be read as
  // variables, string slots or rows.
  vm::Page globals = vm::page::make(vm::PageType::GlobalPage, 0, 2);
  vm::Page object = vm::page::make(vm::PageType::StructPage, 0, 2);
  vm::Page texts = vm::page::make_array(16, -1, 1, 2, 12);
  vm::Page rows = vm::page::make_array(14, -1, 2, 2, 10);
  for (vm::Page* foreign : {&globals, &object, &texts, &rows}) {
    foreign->values = {1, 2};
    const int32_t slot = page_of(vm::page::clone(*foreign));
    EXPECT_FALSE(hll::state::store_record(heap, slot, w)) << slot;
    EXPECT_EQ(heap.live_page(slot)->page_type, foreign->page_type);
    EXPECT_EQ(heap.live_page(slot)->values, (std::vector<int32_t>{1, 2}));
  }

  for (int32_t good : {arr, none}) {
    EXPECT_TRUE(hll::state::store_record(heap, good, w)) << good;
    const vm::Page* page = heap.live_page(good);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->values, (std::vector<int32_t>{4, 5}));
  }
}

}  // namespace

}  // namespace save_record_test
