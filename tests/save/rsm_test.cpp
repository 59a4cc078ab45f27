// The RSM resume save: round trips of every version, the layout cases as a
// table, every truncation point, and seeded bit flips.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <fmt/format.h>

#include "core/buffer.h"
#include "save/gd.h"
#include "save/rsm.h"
#include "tests/save/spelled_bytes.h"

namespace rsm_test {

using namespace save;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

NameRef name_ref(int32_t version, int32_t index, std::string_view name) {
  return version == 4 ? NameRef{index, {}} : NameRef{-1, vs(name)};
}

RsmResumeSave sample(int32_t version) {
  RsmResumeSave s;
  s.version = version;
  s.key = vs("key");
  if (version > 6) s.comments = {vs("first"), vs("")};
  s.ip = {vs("main"), 120, 8, 77};
  s.stack = {1, -2, 3};
  s.call_frames = {{4, 5, -1}, {1, 6, -1}, {2, 7, 3}};
  s.return_records = {{}, {vs("main#1"), 40, 4, 9}};
  s.next_seq = version > 8 ? 99 : 0;
  const int32_t seq = version > 8 ? 5 : 0;
  RsmHeapItem global{RsmItemKind::Global, 1, seq};
  global.name = version == 4 ? NameRef{7, {}} : NameRef{};
  global.types = {10, 12};
  global.values = {3, 2};
  RsmHeapItem local{RsmItemKind::Local, 1, seq, name_ref(version, 0, "main")};
  local.types = {10};
  local.local_struct_ptr = version > 8 ? 3 : 0;
  local.values = {42};
  RsmHeapItem text{RsmItemKind::String, 1, seq};
  text.bytes = {'h', 'i', 0};
  RsmHeapItem arr{RsmItemKind::Array, 2, seq, name_ref(version, -1, "")};
  arr.rank_minus_one = 0;
  arr.data_type = 14;
  arr.rank = 1;
  arr.has_values = 1;
  arr.values = {1, 2, 3};
  RsmHeapItem st{RsmItemKind::Struct,
                 1,
                 seq,
                 name_ref(version, 0, "Point"),
                 name_ref(version, 2, "Point@0"),
                 name_ref(version, 3, "Point@1")};
  st.types = {10, 10};
  st.values = {4, 5};
  s.heap = {global, {}, text, st, arr, local};
  if (version > 8) s.heap.push_back({RsmItemKind::Delegate, 1, 8, {}, {}, {}, {}, 0, 0, {}, 0, 0, 0, 0, {1, 2}});
  if (version > 5) s.function_names = {vs("main"), vs("Point@0"), vs("Point@1")};
  return s;
}

TEST(RsmFormatTest, EveryVersionRoundTripsWholeAndAsHeader) {
  for (int32_t version : {4, 6, 7, 9}) {
    SCOPED_TRACE(version);
    const RsmResumeSave s = sample(version);
    auto bytes = write_rsm_resume_save(s);
    ASSERT_TRUE(bytes.has_value());
    auto back = read_rsm_resume_save(*bytes, false);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, s);
    auto header = read_rsm_resume_save(*bytes, true);
    ASSERT_TRUE(header.has_value());
    EXPECT_TRUE(header->header_only);
    EXPECT_EQ(header->key, s.key);
    EXPECT_EQ(header->comments, s.comments);
    EXPECT_TRUE(header->heap.empty());
    // The file form: a GD container around the image.
    auto file = GdBlob{*bytes, 1, true}.encode();
    auto from_file = read_rsm_resume_file(*file, false);
    ASSERT_TRUE(from_file.has_value());
    EXPECT_EQ(*from_file, s);
  }
}

using save_test_support::Spelled;

// The writer's bytes against the layout written out by hand: a version-9
// image with every kind of heap item, a version-4 one naming things by index,
// and a header-only one, each read back to the same record.
TEST(RsmFormatTest, ImagesByteForByte) {
  RsmResumeSave nine;
  nine.version = 9;
  nine.key = vs("k");
  nine.comments = {vs("c")};
  nine.ip = {vs("f"), 20, 4, 7};
  nine.stack = {5};
  nine.call_frames = {{4, -1, -1}, {2, 3, 1}};
  nine.return_records = {{}};
  nine.next_seq = 8;
  RsmHeapItem text{RsmItemKind::String, 1, 2};
  text.bytes = {'a', 0};
  RsmHeapItem delegate{RsmItemKind::Delegate, 1, 3};
  delegate.values = {9};
  RsmHeapItem local{RsmItemKind::Local, 1, 4, NameRef{-1, vs("f")}};
  local.types = {10};
  local.local_struct_ptr = 6;
  local.values = {11};
  RsmHeapItem global{RsmItemKind::Global, 1, 5};
  global.types = {10, 12};
  global.values = {1, 2};
  RsmHeapItem null_array{RsmItemKind::Array, 1, 6, NameRef{-1, vs("")}};
  null_array.rank_minus_one = -1;
  null_array.rank = -1;
  RsmHeapItem st{RsmItemKind::Struct, 1, 7, NameRef{-1, vs("P")}, NameRef{-1, vs("")}, NameRef{-1, vs("P@1")}};
  st.types = {10};
  st.values = {3};
  nine.heap = {{}, text, delegate, local, global, null_array, st};
  nine.function_names = {vs("f")};
  Spelled want9;
  want9.b = {'R', 'S', 'M', 0};
  want9.i(9).text("k").i(1).text("c");             // version, key, comments
  want9.i(20).text("f").i(4).i(7).i(0);            // ip, then a zero
  want9.i(1).i(5);                                 // stack
  want9.i(2).i(-1).i(3).i(2).i(4).i(2).i(1).i(1);  // local pages, kinds, the kind-2 struct pages
  want9.i(1).i(-1);                                // the sentinel return record
  want9.i(0).i(0).i(0).i(8);                       // three zeros, next_seq
  want9.i(7).i(-1);                                // heap count, an empty item
  want9.i(2).i(1).i(2).i(0).i(2).b.insert(want9.b.end(), {'a', 0});
  want9.i(5).i(1).i(3).i(4).i(9);  // a delegate: values as a sized list
  want9.i(1).i(1).i(4).text("f").i(1).i(10).i(6).i(4).i(11);
  want9.i(0).i(1).i(5).i(-1).i(2).i(10).i(12).i(8).i(1).i(2);
  want9.i(3).i(1).i(6).i(-1).i(0).text("").i(-1).i(0).i(0);
  want9.i(4).i(1).i(7).text("").text("P@1").i(0).text("P").i(1).i(10).i(4).i(3);
  want9.i(1).text("f");  // function names

  RsmResumeSave four;
  four.version = 4;
  four.key = vs("k");
  four.ip = {vs("f"), 20, 4, 7};
  four.call_frames = {{4, -1, -1}};
  four.return_records = {{}};
  RsmHeapItem local4{RsmItemKind::Local, 1, 0, NameRef{3, {}}};
  local4.values = {1};
  four.heap = {local4,
               {RsmItemKind::Struct, 1, 0, NameRef{2, {}}, NameRef{-1, {}}, NameRef{5, {}}},
               {RsmItemKind::Array, 1, 0, NameRef{7, {}}}};
  Spelled want4;
  want4.b = {'R', 'S', 'M', 0};
  want4.i(4).text("k");  // no comments below version 7
  want4.i(20).text("f").i(4).i(7).i(0).i(0);
  want4.i(1).i(-1).i(1).i(4).i(0);
  want4.i(1).i(-1).i(0).i(0).i(0);  // no next_seq below version 9
  want4.i(3);
  want4.i(1).i(1).i(3).i(0).i(4).i(1);  // names as indexes, no seq
  want4.i(4).i(1).i(-1).i(5).i(0).i(2).i(0).i(0);
  want4.i(3).i(1).i(0).i(0).i(7).i(0).i(0).i(0);  // no function names below version 6

  RsmResumeSave head;
  head.version = 7;
  head.key = vs("k");
  head.comments = {vs("x")};
  head.header_only = true;
  Spelled want_head;
  want_head.b = {'R', 'S', 'M', 0};
  want_head.i(7).text("k").i(1).text("x");

  for (const auto& [save, want] : {std::pair{nine, want9.b}, {four, want4.b}, {head, want_head.b}}) {
    SCOPED_TRACE(save.version);
    EXPECT_EQ(write_rsm_resume_save(save).value(), want);
    auto back = read_rsm_resume_save(want, false);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, save);
  }
  // A delegate item below version 9 has no form.
  nine.version = 7;
  EXPECT_EQ(write_rsm_resume_save(nine).error().kind, SaveFileError::Kind::UnsupportedFormat);
}

std::vector<uint8_t> header(int32_t version, std::string_view key, bool terminated = true) {
  core::BufferWriter w;
  w.write_bytes_at("RSM\0", 4);
  w.write_i32(version);
  w.write_bytes_at(key.data(), key.size());
  if (terminated) w.write_u8(0);
  return w.take();
}

TEST(RsmFormatTest, LayoutCases) {
  using K = SaveFileError::Kind;
  auto v7_header = header(7, "k");
  core::BufferWriter comments;
  comments.write_i32(1);
  comments.write_cstring(std::string_view("c"));
  v7_header.insert(v7_header.end(), comments.bytes().begin(), comments.bytes().end());
  auto two_structs = write_rsm_resume_save(sample(9)).value();
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::optional<K> error;  // nothing: reads as a header-only save
  };
  const Case cases[] = {
      {"version 7 ending after its comments", v7_header, std::nullopt},
      {"version 6 ending after its key", header(6, "k"), K::InvalidSaveFile},
      {"a key without its zero byte", header(9, "k", false), K::InvalidSaveFile},
      {"version 5", header(5, "k"), K::UnsupportedFormat},
      {"version 8", header(8, "k"), K::UnsupportedFormat},
      {"three bytes", {'R', 'S', 'M'}, K::NotSaveFile},
      {"another magic", {'R', 'S', 'N', 0, 9, 0, 0, 0}, K::NotSaveFile},
      {"magic and a short version", {'R', 'S', 'M', 0, 9}, K::InvalidSaveFile},
      {"a byte after the function names",
       [&] {
         auto b = two_structs;
         b.push_back(0);
         return b;
       }(),
       K::InvalidSaveFile},
  };
  for (const Case& c : cases) {
    auto r = read_rsm_resume_save(c.image, false);
    if (!c.error) {
      ASSERT_TRUE(r.has_value()) << c.what;
      EXPECT_TRUE(r->header_only) << c.what;
      EXPECT_EQ(r->comments, std::vector{vs("c")}) << c.what;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, *c.error) << c.what;
  }
}

// Edits of one written image at the position of a known field.
TEST(RsmFormatTest, FramesHeapItemsAndCounts) {
  using K = SaveFileError::Kind;
  RsmResumeSave s = sample(9);
  s.heap.clear();
  s.function_names.clear();
  // Frames (4,5), (1,6), (2,7,3): the kind-2 list holds one struct page.
  auto bytes = write_rsm_resume_save(s).value();
  auto back = read_rsm_resume_save(bytes, false).value();
  EXPECT_EQ(back.call_frames, (std::vector<RsmCallFrame>{{4, 5, -1}, {1, 6, -1}, {2, 7, 3}}));

  // Two frames of kind 2 write a count of 2 before their two struct pages.
  RsmResumeSave two = s;
  two.call_frames[0] = {2, 5, 11};
  auto two_bytes = write_rsm_resume_save(two).value();
  EXPECT_EQ(two_bytes.size(), bytes.size() + 4);
  EXPECT_EQ(read_rsm_resume_save(two_bytes, false).value().call_frames[0].struct_page, 11);

  struct Case {
    const char* what;
    std::function<RsmResumeSave()> make;
    std::function<void(std::vector<uint8_t>&)> edit;
  };
  // The heap count sits 8 bytes before the end (then the empty name list).
  const std::size_t heap_count_at = bytes.size() - 8;
  auto put = [](std::vector<uint8_t>& b, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  const Case cases[] = {
      {"a heap count of 1000 with few bytes left", [&] { return s; }, [&](auto& b) { put(b, heap_count_at, 1000); }},
      {"a heap item of kind 6", [&] { return s; },
       [&](auto& b) {
         put(b, heap_count_at, 1);
         b.insert(b.end() - 4, {6, 0, 0, 0});
       }},
      {"a heap item of kind -2", [&] { return s; },
       [&](auto& b) {
         put(b, heap_count_at, 1);
         b.insert(b.end() - 4, {0xFE, 0xFF, 0xFF, 0xFF});
       }},
      {"a string flag of 2",
       [&] {
         RsmResumeSave t = s;
         t.heap = {{RsmItemKind::String, 1, 1}};
         return t;
       },
       [&](auto& b) { put(b, heap_count_at + 16, 2); }},
      {"a frame of kind 3",
       [&] {
         RsmResumeSave t = s;
         t.call_frames[1].kind = 3;
         return t;
       },
       [](auto&) {}},
  };
  for (const Case& c : cases) {
    auto image = write_rsm_resume_save(c.make()).value();
    c.edit(image);
    auto r = read_rsm_resume_save(image, false);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, K::InvalidSaveFile) << c.what;
  }
  // A delegate item cannot be written below version 9.
  RsmResumeSave old = sample(7);
  old.heap.push_back({RsmItemKind::Delegate, 1});
  auto w = write_rsm_resume_save(old);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind, K::UnsupportedFormat);
}

TEST(RsmFormatTest, EveryTruncationFailsOrReadsAsTheHeader) {
  for (int32_t version : {4, 6, 7, 9}) {
    const auto bytes = write_rsm_resume_save(sample(version)).value();
    const auto header_bytes = [&] {
      RsmResumeSave h = sample(version);
      h.header_only = true;
      return write_rsm_resume_save(h).value().size();
    }();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      auto r = read_rsm_resume_save(std::span(bytes).first(n), false);
      if (version > 6 && n == header_bytes) {
        ASSERT_TRUE(r.has_value() && r->header_only) << version << " cut at " << n;
        continue;
      }
      ASSERT_FALSE(r.has_value()) << version << " cut at " << n;
      const auto want = n < 4 ? SaveFileError::Kind::NotSaveFile : SaveFileError::Kind::InvalidSaveFile;
      ASSERT_EQ(r.error().kind, want) << version << " cut at " << n;
    }
  }
}

TEST(RsmFormatTest, SeededBitFlipsReadWholeOrNotAtAll) {
  std::mt19937 rng(77);
  const auto bytes = write_rsm_resume_save(sample(9)).value();
  for (int i = 0; i < 3000; ++i) {
    auto copy = bytes;
    copy[rng() % copy.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    auto r = read_rsm_resume_save(copy, false);
    if (!r) continue;
    // The writer always stores a string item's flag as 0.
    for (auto& item : r->heap) item.flag = 0;
    auto again = write_rsm_resume_save(*r);
    if (!again) continue;  // a kind flipped to a delegate in an older version
    auto back = read_rsm_resume_save(*again, false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *r);
  }
}

}  // namespace

}  // namespace rsm_test

namespace rsm_test {

namespace {

// Gathers the parts into a record.
struct Gathered final : RsmParts {
  RsmResumeSave save;
  bool head(RsmResumeSave& h, std::size_t items) override {
    save = h;
    expected_items = items;
    return true;
  }
  bool item(RsmHeapItem& item) override {
    save.heap.push_back(item);
    return true;
  }
  std::size_t expected_items = 0;
};

}  // namespace

// A file read in parts as its payload is inflated gives what the whole read
// gives, and so does its head read alone: the same record, or the same error, for every version, every
// truncation of the file, a stored size one off, seeded bit flips, a
// container holding no RSM image (damaged or not) and a header-only save,
// with a window of every size around the reader's lookahead, so that every
// field and string meets a window's end.
TEST(RsmFormatTest, PartsReadWhatTheWholeReadGives) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (int32_t v : {4, 6, 7, 9}) {
    RsmResumeSave s = sample(v);
    // Texts and lists longer than the smaller windows.
    s.heap[2].bytes = std::vector<uint8_t>(70, 'x');
    s.heap[2].bytes.push_back(0);
    s.heap[4].values = std::vector<int32_t>(40, 7);
    const auto image = write_rsm_resume_save(s).value();
    files.emplace_back(fmt::format("version {}", v), GdBlob{image, 1, true}.encode().value());
    if (v == 9) {
      const auto whole = files.back().second;
      files.emplace_back("not scrambled", GdBlob{image, 1, false}.encode().value());
      auto header = s;
      header.header_only = true;
      files.emplace_back("header only", GdBlob{write_rsm_resume_save(header).value(), 1, true}.encode().value());
      std::vector<uint8_t> other = image;
      other[0] = 'X';
      files.emplace_back("no RSM image", GdBlob{other, 1, true}.encode().value());
      auto damaged = files.back().second;
      damaged[damaged.size() - 5] ^= 0x10;
      files.emplace_back("no RSM image, damaged", damaged);
      for (int delta : {-1, 1}) {
        GdBlob blob{image, 1, true};
        auto f = blob.encode().value();
        const uint32_t n = static_cast<uint32_t>(image.size()) + static_cast<uint32_t>(delta);
        for (int b = 0; b < 4; ++b) f[4 + b] = static_cast<uint8_t>(n >> (8 * b));
        files.emplace_back(fmt::format("size {:+}", delta), f);
      }
      for (std::size_t cut = 0; cut < whole.size(); ++cut)
        files.emplace_back(fmt::format("cut at {}", cut), std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      std::mt19937 rng(5);
      for (int i = 0; i < 200; ++i) {
        auto flipped = whole;
        flipped[8 + rng() % (flipped.size() - 8)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        files.emplace_back(fmt::format("flip {}", i), flipped);
      }
    }
  }
  for (const auto& [what, file] : files) {
    // The head alone, the container checked whole.
    const auto whole_head = read_rsm_resume_file(file, true);
    const auto head = read_rsm_resume_file_head(file);
    ASSERT_EQ(head.has_value(), whole_head.has_value()) << what;
    if (whole_head) {
      EXPECT_EQ(*head, *whole_head) << what;
    } else {
      EXPECT_EQ(head.error(), whole_head.error()) << what;
    }
    const auto whole = read_rsm_resume_file(file, false);
    for (std::size_t window : {16u, 17u, 19u, 23u, 64u, 1u << 16}) {
      Gathered parts;
      const auto read = read_rsm_resume_file_parts(file, parts, window);
      ASSERT_EQ(read.has_value(), whole.has_value()) << what << " window " << window;
      if (!whole) {
        ASSERT_EQ(read.error(), whole.error()) << what << " window " << window;
        continue;
      }
      EXPECT_TRUE(*read);
      EXPECT_EQ(parts.expected_items, whole->heap.size()) << what;
      // The function names are read and checked, not handed over: a load
      // finds its functions in the running image.
      RsmResumeSave want = *whole;
      want.function_names.clear();
      EXPECT_EQ(parts.save, want) << what << " window " << window;
    }
  }
}

}  // namespace rsm_test
