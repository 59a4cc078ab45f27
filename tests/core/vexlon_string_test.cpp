// Tests of VexlonString: sharing and copy on write, and the character walks of
// every operation in each encoding.
#include "core/vexlon_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

namespace vexlon_string_test {

namespace {

using core::TextEncoding;
using core::VexlonString;
using Bytes = std::vector<uint8_t>;
namespace enc = core::encoding;

constexpr TextEncoding kSjis = TextEncoding::ShiftJis;
constexpr TextEncoding kGbk = TextEncoding::Gbk;
constexpr TextEncoding kCp949 = TextEncoding::Cp949;
constexpr TextEncoding kCp1251 = TextEncoding::Cp1251;
constexpr TextEncoding kUtf8 = TextEncoding::Utf8;

// Appending keeps NUL bytes, which the constructors would cut.
VexlonString vs(const Bytes& bytes) {
  VexlonString s;
  s.push_bytes(bytes);
  return s;
}
Bytes bytes_of(const VexlonString& s) { return {s.bytes().begin(), s.bytes().end()}; }
Bytes b(std::string_view s) { return {s.begin(), s.end()}; }

TEST(VexlonString, ConstructorsCutAtNulAndShareTheEmptyString) {
  struct Case {
    Bytes in;
    Bytes want;
  };
  const Case cases[] = {
      {{'A', 'B', 0, 'C'}, b("AB")},
      {{0}, {}},
      {{}, {}},
      {{0, 'x'}, {}},
      {{0x82, 0xA0}, {0x82, 0xA0}},
  };
  for (const Case& c : cases) {
    VexlonString slice = VexlonString::from_slice(c.in);
    VexlonString owned = VexlonString::from_bytes(c.in);
    EXPECT_EQ(bytes_of(slice), c.want);
    EXPECT_EQ(bytes_of(owned), c.want);
    EXPECT_EQ(slice.is_shared_empty(), c.want.empty());
    EXPECT_EQ(owned.is_shared_empty(), c.want.empty());
  }
  EXPECT_TRUE(VexlonString::from_str_in("", kSjis).is_shared_empty());
  EXPECT_TRUE(VexlonString::empty().is_shared_empty());
  EXPECT_TRUE(VexlonString().same_buffer(VexlonString::empty()));
}

TEST(VexlonString, FromStrEncodesInTheGivenEncoding) {
  struct Case {
    TextEncoding enc;
    std::string utf8;
    Bytes want;
  };
  const Case cases[] = {
      {kSjis, "a\xE3\x81\x82", {'a', 0x82, 0xA0}},
      {kGbk, "\xE3\x81\x82", {0xA4, 0xA2}},
      {kCp1251, "\xD0\x90", {0xC0}},
      {kUtf8, "\xE3\x81\x82", {0xE3, 0x81, 0x82}},
      {kSjis, "ab\0cd", b("ab")},  // an encoded NUL cuts like any other constructor
  };
  for (const Case& c : cases) EXPECT_EQ(bytes_of(VexlonString::from_str_in(c.utf8, c.enc)), c.want);
}

TEST(VexlonString, FromInt) {
  struct Case {
    int32_t value;
    std::string_view want;
  };
  for (Case c : {Case{0, "0"}, Case{-7, "-7"}, Case{123, "123"}, Case{INT_MIN, "-2147483648"},
                 Case{INT_MAX, "2147483647"}})
    EXPECT_EQ(VexlonString::from_int(c.value).view(), c.want);
}

TEST(VexlonString, CopyOnWriteLeavesOtherHoldersAlone) {
  VexlonString a = VexlonString::from_raw("abc");
  VexlonString copy = a;
  EXPECT_TRUE(copy.same_buffer(a));
  EXPECT_EQ(a.ref_count(), 2u);

  copy.push_bytes(b("d"));
  EXPECT_EQ(a.view(), "abc");
  EXPECT_EQ(copy.view(), "abcd");
  EXPECT_FALSE(copy.same_buffer(a));
  EXPECT_EQ(a.ref_count(), 1u);

  // Unshared: edited in place.
  const uint8_t* before = copy.bytes().data();
  ASSERT_TRUE(copy.set_char_at_in(0, 'z', kSjis).has_value());
  EXPECT_EQ(copy.bytes().data(), before);
  EXPECT_EQ(copy.view(), "zbcd");

  // Every edit through a shared buffer copies first.
  struct Edit {
    const char* name;
    void (*apply)(VexlonString&);
  };
  const Edit edits[] = {
      {"push_str", [](VexlonString& s) { s.push_str(VexlonString::from_raw("x")); }},
      {"push_char", [](VexlonString& s) { s.push_char_in('x', kSjis); }},
      {"set_char_at", [](VexlonString& s) { (void)s.set_char_at_in(1, 'x', kSjis); }},
      {"erase_at", [](VexlonString& s) { s.erase_at_in(1, kSjis); }},
      {"pop_back", [](VexlonString& s) { s.pop_back_in(kSjis); }},
      {"clear", [](VexlonString& s) { s.clear(); }},
  };
  for (const Edit& e : edits) {
    VexlonString original = VexlonString::from_raw("abc");
    VexlonString edited = original;
    e.apply(edited);
    EXPECT_EQ(original.view(), "abc") << e.name;
    EXPECT_NE(edited.view(), "abc") << e.name;
  }
}

TEST(VexlonString, PushOntoItself) {
  VexlonString s = VexlonString::from_raw("ab");
  s.push_str(s);
  EXPECT_EQ(s.view(), "abab");
  s.push_bytes(s.bytes());
  EXPECT_EQ(s.view(), "abababab");
}

// Appends to a string only it holds grow its room by doubling, so a text
// built byte by byte moves a few times, not once per byte; bytes appended
// from the string itself are right whether they fit in its room or not.
TEST(VexlonString, AppendsGrowTheirOwnRoom) {
  VexlonString s;
  std::string want;
  int moves = 0;
  const uint8_t* at = nullptr;
  for (int i = 0; i < 1000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    s.push_char_in(static_cast<uint8_t>(c), kSjis);
    want += c;
    if (s.bytes().data() != at) {
      ++moves;
      at = s.bytes().data();
    }
  }
  EXPECT_EQ(s.view(), want);
  EXPECT_LT(moves, 20);

  VexlonString t = VexlonString::from_raw("a");
  t.push_bytes(b("b"));
  t.push_bytes(b("c"));  // room for four now
  const uint8_t* before = t.bytes().data();
  t.push_bytes(t.bytes().first(1));
  EXPECT_EQ(t.view(), "abca");
  EXPECT_EQ(t.bytes().data(), before);
  t.push_bytes(t.bytes());  // past the room
  EXPECT_EQ(t.view(), "abcaabca");
}

// A text cut short holds only the room its bytes need. A cut of a text that
// others share copies just the bytes it keeps, whatever edit makes it; a cut
// in place gives back room past four times its bytes and 256 bytes to spare,
// and keeps its buffer within either bound, so room a growth doubled serves
// the next growth.
TEST(VexlonString, ACutTextHoldsTheRoomItsBytesNeed) {
  const std::string mib(std::size_t{1} << 20, 'x');
  struct SharedCut {
    const char* name;
    void (*apply)(VexlonString&);
    std::size_t kept;
  };
  const SharedCut shared[] = {
      {"set_char_at 0", [](VexlonString& s) { (void)s.set_char_at_in(1, 0, kSjis); }, 1},
      {"pop_back", [](VexlonString& s) { s.pop_back_in(kSjis); }, (std::size_t{1} << 20) - 1},
      {"erase_at", [](VexlonString& s) { s.erase_at_in(0, kSjis); }, (std::size_t{1} << 20) - 1},
  };
  for (const SharedCut& c : shared) {
    SCOPED_TRACE(c.name);
    const VexlonString original = VexlonString::from_raw(mib);
    VexlonString cut = original;
    c.apply(cut);
    EXPECT_EQ(cut.size(), c.kept);
    EXPECT_LE(cut.capacity(), cut.size() + 2);
    EXPECT_EQ(original.view(), mib);
  }

  // In place: a text of `length` bytes in a buffer of exactly that room, cut
  // to `cut` bytes by set_char_at with code 0.
  struct InPlace {
    std::size_t length;
    std::size_t cut;
    bool refitted;
  };
  const InPlace in_place[] = {
      {std::size_t{1} << 20, 1, true},
      {4096, 1024, false},  // a quarter of the room: kept
      {4096, 1023, true},   // below it
      {300, 45, false},     // below a quarter, 255 bytes to spare
      {300, 44, true},      // 256 to spare
      {200, 1, false},      // a small text's room is kept
  };
  for (const InPlace& c : in_place) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes cut to " << c.cut);
    VexlonString s = VexlonString::from_raw(std::string(c.length, 'y'));
    ASSERT_EQ(s.capacity(), c.length);
    const uint8_t* before = s.bytes().data();
    ASSERT_TRUE(s.set_char_at_in(static_cast<int32_t>(c.cut), 0, kSjis).has_value());
    EXPECT_EQ(s.view(), std::string(c.cut, 'y'));
    EXPECT_EQ(s.capacity(), c.refitted ? c.cut : c.length);
    EXPECT_EQ(s.bytes().data() == before, !c.refitted);
  }

  // Erasing and popping one character at a time refit the text as it passes
  // a quarter of its room, a few times over, not at each edit.
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "erase_at" : "pop_back");
    VexlonString s = VexlonString::from_raw(std::string(std::size_t{1} << 13, 'z'));
    int moves = 0;
    const uint8_t* at = s.bytes().data();
    while (s.size() > 1) {
      if (erase)
        s.erase_at_in(0, kSjis);
      else
        s.pop_back_in(kSjis);
      if (s.bytes().data() != at) {
        ++moves;
        at = s.bytes().data();
      }
      ASSERT_LE(s.capacity(), std::max<std::size_t>(4 * s.size(), s.size() + 256)) << s.size();
    }
    EXPECT_LE(moves, 8);
  }

  // Growth after a cut and a cut after growth keep the room between them.
  VexlonString t = VexlonString::from_raw(std::string(1000, 'w'));
  t.push_bytes(b("w"));
  const std::size_t grown = t.capacity();
  EXPECT_EQ(grown, 2000u);
  t.pop_back_in(kSjis);
  t.pop_back_in(kSjis);
  EXPECT_EQ(t.capacity(), grown);
  t.push_bytes(b("w"));
  EXPECT_EQ(t.capacity(), grown);
}

// The one empty string is shared without counting: making, copying and
// dropping empty strings leaves its count as it is, and it never reads as
// held by one.
TEST(VexlonString, TheEmptyStringIsNeverASoleHolder) {
  const uint32_t count = VexlonString().ref_count();
  EXPECT_NE(count, 1u);
  {
    VexlonString e;
    VexlonString copies[] = {e, e, VexlonString::empty(), VexlonString::from_raw("")};
    VexlonString moved = std::move(copies[0]);
    copies[1] = moved;
    EXPECT_TRUE(moved.is_shared_empty());
  }
  EXPECT_EQ(VexlonString().ref_count(), count);
  VexlonString x = VexlonString::from_raw("x");
  x.erase_at_in(0, kSjis);
  EXPECT_TRUE(x.is_empty());
  EXPECT_EQ(VexlonString().ref_count(), count);
}

TEST(VexlonString, ConcatSharesWhenOneSideIsEmpty) {
  VexlonString x = VexlonString::from_raw("x");
  VexlonString e;
  EXPECT_TRUE(VexlonString::concat(e, x).same_buffer(x));
  EXPECT_TRUE(VexlonString::concat(x, e).same_buffer(x));
  VexlonString xy = VexlonString::concat(x, VexlonString::from_raw("yz"));
  EXPECT_EQ(xy.view(), "xyz");
  EXPECT_TRUE(VexlonString::concat(e, e).is_shared_empty());
}

TEST(VexlonString, PushChar) {
  struct Case {
    TextEncoding enc;
    uint32_t code;
    Bytes want;
  };
  const Case cases[] = {
      {kGbk, 0x41B0, {0xB0, 0x41}},
      {kGbk, 0x4130, {0x30}},
      {kGbk, 0xFFFF41B0, {0xB0, 0x41}},  // bits 16-31 never reach the string
      {kGbk, 0x4180, {0x80}},            // 0x80 is no GBK lead byte
      {kSjis, 0xA082, {0x82, 0xA0}},
      {kSjis, 0x41E0, {0xE0, 0x41}},
      {kSjis, 0x41B1, {0xB1}},           // half-width kana: one byte
      {kCp949, 0xA1B0, {0xB0, 0xA1}},
      {kCp1251, 0x41C0, {0xC0}},
      {kUtf8, 0x81E3, {0xE3}},
      {kSjis, 0, {0}},                   // code 0 appends a NUL
  };
  for (const Case& c : cases) {
    VexlonString s;
    s.push_char_in(c.code, c.enc);
    EXPECT_EQ(bytes_of(s), c.want) << std::hex << c.code;
  }
}

TEST(VexlonString, CharAt) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    int32_t index;
    int64_t want;  // -1: StringIndexOutOfBounds
  };
  const Case cases[] = {
      {kSjis, b("abc"), 3, 0},  // index equal to the length is no error
      {kSjis, b("abc"), 4, -1},
      {kSjis, b("abc"), -1, -1},
      {kSjis, {0x41, 0x82, 0xA0}, 1, 0xA082},
      {kSjis, {0x41, 0x82, 0xA0}, 2, 0},
      {kSjis, {0x41, 0x82}, 1, 0x82},    // lone lead at the end
      {kSjis, {0x41, 0x82}, 2, 0},       // walking over it ends the walk
      {kSjis, {0x82, 0, 'x'}, 0, 0x82},  // a lead followed by NUL: p + 1 < L, so the NUL joins
      {kSjis, {'a', 0, 'b'}, 1, 0},      // NUL at the reached position
      {kSjis, {'a', 0, 'b'}, 2, 0},      // NUL at a character start ends the walk
      {kGbk, {0xC4, 0xE3, 0x80, 'a'}, 1, 0x80},
      {kGbk, {0xC4, 0xE3, 0x80, 'a'}, 0, 0xE3C4},
      {kCp949, {0xB0, 0xA1, 'z'}, 1, 'z'},
      {kCp1251, {0xC0, 0xC1}, 1, 0xC1},
      {kUtf8, {0xC3, 0xA9, 'x'}, 0, 0xC3},                    // only the first byte of the sequence
      {kUtf8, {0xC3, 0xA9, 'x'}, 1, 'x'},                     // but the walk skips whole sequences
      {kUtf8, {0xF0, 0x9F, 0x98, 0x80, 0x80, 'x'}, 1, 0x80},  // of at most three continuation bytes
      {kUtf8, {0xF0, 0x9F, 0x98, 0x80, 0x80, 'x'}, 2, 'x'},
  };
  for (const Case& c : cases) {
    auto got = vs(c.in).char_at_in(c.index, c.enc);
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value()) << c.index;
      EXPECT_EQ(got.error().kind, core::CoreError::Kind::StringIndexOutOfBounds);
      EXPECT_EQ(got.error().index, c.index);
      EXPECT_EQ(got.error().len, c.in.size());
      EXPECT_EQ(got.error().message(),
                "String index out of bounds: " + std::to_string(c.index) + " (byte len " + std::to_string(c.in.size()) + ")");
    } else {
      ASSERT_TRUE(got.has_value()) << c.index;
      EXPECT_EQ(*got, static_cast<uint32_t>(c.want)) << "index " << c.index;
    }
  }
}

TEST(VexlonString, SetCharAt) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    int32_t index;
    uint32_t code;
    Bytes want;
    bool error;
  };
  const Case cases[] = {
      {kSjis, b("abc"), 1, 0xA082, {'a', 0x82, 0xA0, 'c'}, false},        // one byte becomes two
      {kSjis, {'a', 0x82, 0xA0, 'c'}, 1, 0x41, b("aAc"), false},           // two become one
      {kSjis, {'a', 0x82, 0xA0, 'c'}, 1, 0xA282, {'a', 0x82, 0xA2, 'c'}, false},
      {kSjis, {'a', 0x82, 0xA0, 'c', 'd'}, 2, 0, {'a', 0x82, 0xA0}, false},  // code 0 truncates
      {kSjis, b("ab"), 0, 0, {}, false},
      {kSjis, b("abc"), 3, 'x', b("abc"), true},                           // index must be below L
      {kSjis, b("abc"), -1, 'x', b("abc"), true},
      {kSjis, {'a', 0x82}, 1, 'x', b("ax"), false},                        // lone lead is one byte
      {kSjis, {0x82, 0, 'c'}, 1, 'x', {0x82, 0, 'c'}, false},               // walk stops at the truncated pair
      {kSjis, {'a', 0, 'c'}, 1, 'x', {'a', 0, 'c'}, false},                 // NUL at the position: unchanged
      {kSjis, {0x82, 0xA0}, 1, 'x', {0x82, 0xA0}, false},                  // walk reaches L
      {kGbk, b("ab"), 0, 0xA1B0, {0xB0, 0xA1, 'b'}, false},
      {kCp1251, b("ab"), 0, 0xA1B0, {0xB0, 'b'}, false},                   // never two bytes
      {kUtf8, {0xC3, 0xA9, 'x'}, 0, 'e', {'e', 0xA9, 'x'}, false},
  };
  for (const Case& c : cases) {
    VexlonString s = vs(c.in);
    auto r = s.set_char_at_in(c.index, c.code, c.enc);
    EXPECT_EQ(!r.has_value(), c.error) << c.index;
    EXPECT_EQ(bytes_of(s), c.want) << "index " << c.index << " code " << std::hex << c.code;
  }
}

TEST(VexlonString, EraseAt) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    int32_t index;
    Bytes want;
  };
  const Case cases[] = {
      {kSjis, b("abc"), -5, b("bc")},
      {kSjis, b("abc"), 3, b("abc")},
      {kSjis, b("abc"), 99, b("abc")},
      {kSjis, {0x82, 0xA0, 'c'}, 0, b("c")},
      {kSjis, {'a', 0x82, 0xA0, 'c'}, 2, {'a', 0x82, 0xA0}},
      {kSjis, {'a', 0x82, 0}, 1, {'a'}},                 // pair whose second byte is NUL: both go
      {kSjis, {0x82, 0, 'c', 'd'}, 1, {0x82, 0, 'c', 'd'}},  // truncated pair on the way
      {kSjis, {'a', 0, 'c'}, 1, {'a', 0, 'c'}},
      {kSjis, b("a"), 0, {}},
      {kGbk, {0x80, 0xC4, 0xE3}, 1, {0x80}},
      {kUtf8, {0xC3, 0xA9, 0x78}, 0, {0xA9, 0x78}},       // one byte in UTF-8
      {kUtf8, {0xC3, 0xA9, 0x78}, 1, {0xC3, 0xA9}},
  };
  for (const Case& c : cases) {
    VexlonString s = vs(c.in);
    s.erase_at_in(c.index, c.enc);
    EXPECT_EQ(bytes_of(s), c.want) << "index " << c.index;
  }
}

TEST(VexlonString, PopBack) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    Bytes want;
  };
  const Case cases[] = {
      {kSjis, {0x41, 0x82}, {0x41}},
      {kSjis, {0x41, 0x82, 0xA0}, {0x41}},
      {kSjis, {0x82, 0xA0, 0x41}, {0x82, 0xA0}},
      {kSjis, {0x82, 0x82, 0x82}, {0x82, 0x82}},   // the byte after a lead is not examined
      {kGbk, {0x41, 0x00, 0xC4, 0xE3}, {0x41, 0x00}},  // NUL bytes are ordinary here
      {kCp1251, {0xC0, 0xC1}, {0xC0}},
      {kUtf8, {0xC3, 0xA9}, {0xC3}},
      {kSjis, {}, {}},
  };
  for (const Case& c : cases) {
    VexlonString s = vs(c.in);
    s.pop_back_in(c.enc);
    EXPECT_EQ(bytes_of(s), c.want);
  }
  VexlonString one = VexlonString::from_raw("x");
  one.pop_back_in(kSjis);
  EXPECT_TRUE(one.is_shared_empty());
  VexlonString pair = vs({0x82, 0xA0});
  pair.pop_back_in(kSjis);
  EXPECT_TRUE(pair.is_shared_empty());
}

TEST(VexlonString, Substring) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    int32_t start;
    int32_t length;
    Bytes want;
  };
  const Case cases[] = {
      {kSjis, b("abcdef"), 1, 3, b("bcd")},
      {kSjis, b("abcdef"), 4, 100, b("ef")},
      {kSjis, b("abcdef"), -3, 2, b("ab")},
      {kSjis, b("abc"), 0, 0, {}},
      {kSjis, b("abc"), 3, 1, {}},
      {kSjis, b("abc"), 1, -1, {}},
      {kSjis, {'a', 0x82, 0xA0, 'b'}, 1, 1, {0x82, 0xA0}},
      {kSjis, {'a', 0x82, 0xA0, 'b'}, 2, 5, b("b")},
      {kSjis, {'a', 'b', 0x82}, 1, 5, {'b', 0x82}},      // truncated pair counts as one byte
      {kSjis, {0x82}, 1, 1, {}},                          // the start walk fails on it
      {kSjis, {'a', 'b', 0, 'c'}, 0, 5, b("ab")},         // stops at NUL
      {kSjis, {'a', 0, 'c'}, 1, 1, {}},
      {kGbk, {0xC4, 0xE3, 0x80, 'a'}, 1, 2, {0x80, 'a'}},
      {kUtf8, {0xC3, 0xA9, 0x78}, 1, 1, {0x78}},
      {kUtf8, {0xC3, 0xA9, 0x78}, 0, 1, {0xC3, 0xA9}},
  };
  for (const Case& c : cases) {
    VexlonString sub = vs(c.in).substring_in(c.start, c.length, c.enc);
    EXPECT_EQ(bytes_of(sub), c.want) << "start " << c.start << " length " << c.length;
    if (c.want.empty()) {
      EXPECT_TRUE(sub.is_shared_empty()) << "start " << c.start << " length " << c.length;
    }
  }
}

TEST(VexlonString, Find) {
  struct Case {
    uint8_t current;
    Bytes haystack;
    Bytes needle;
    int32_t want;
  };
  const Case cases[] = {
      {0, b("abc"), {}, 0},
      {0, {}, {}, -1},
      {0, {}, b("a"), -1},
      {0, b("ab"), b("abc"), -1},
      {0, b("abcabc"), b("ca"), 2},
      {0, {0x82, 0xA0, 'x'}, b("x"), 1},               // character index, not byte index
      {0, {0x82, 0x78, 'y', 'x'}, b("x"), 2},          // no match inside a pair
      {1, {0x82, 0x78, 'y', 'x'}, b("x"), 2},
      {3, {0x82, 0x78, 'y', 'x'}, b("x"), 1},          // CP1251: every byte a character
      {4, {0xC3, 0xA9, 0x78}, b("x"), 2},              // UTF-8 counts bytes
      {0, {'a', 0, 'b'}, b("b"), 2},                   // NUL is an ordinary byte here
      {0, {'a', 0x82}, {0x82}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vs(c.haystack).find_in(vs(c.needle), enc::clamp(c.current)), c.want);
  }
  // A needle holding NUL can only come from an append.
  VexlonString needle = VexlonString::from_raw("a");
  needle.push_char_in(0, kSjis);
  VexlonString hay = VexlonString::from_raw("xa");
  hay.push_bytes(Bytes{0, 'b'});
  EXPECT_EQ(hay.find_in(needle, kSjis), 1);
}

TEST(VexlonString, ToInt) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    int32_t want;
  };
  const Case cases[] = {
      {kSjis, b(" \t-12abc"), -12},
      {kSjis, b("+7"), 7},
      {kSjis, b("--3"), 0},
      {kSjis, b("\v5"), 0},
      {kSjis, b("\r\n\f 9"), 9},
      {kSjis, {0x81, 0x7C, 0x82, 0x50, 0x82, 0x51}, -12},
      {kSjis, {0x81, 0x40, 0x82, 0x58}, 9},  // full-width space, nine
      {kGbk, {0xA3, 0xAD, 0xA3, 0xB1, 0xA3, 0xB2}, -12},
      {kCp949, {0xA1, 0xA1, 0xA3, 0xB5}, 5},
      {kSjis, {0xA3, 0xB5}, 0},             // the GBK form means nothing in Shift-JIS
      {kSjis, {0x81, 0x81, 0x40, '5'}, 0},  // pairs fold from the start: no space here
      {kCp1251, {0x82, 0x51}, 0},           // no folding outside the double-byte encodings
      {kSjis, b("2147483648"), INT_MIN},
      {kSjis, b("4294967297"), 1},
      {kSjis, b("-2147483648"), INT_MIN},
      {kSjis, b("12.9"), 12},
      {kSjis, {}, 0},
      {kSjis, b("   "), 0},
      {kSjis, b("+"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vs(c.in).to_int_in(c.enc), c.want);
}

TEST(VexlonString, DebugFormDecodesInTheGivenEncoding) {
  EXPECT_EQ(vs({'a', '"', 0x82, 0xA0, '\n'}).debug_in(kSjis), "VexlonString(\"a\\\"\xE3\x81\x82\\n\")");
  EXPECT_EQ(vs({0xA4, 0xA2}).debug_in(kGbk), "VexlonString(\"\xE3\x81\x82\")");
  EXPECT_EQ(VexlonString().debug_in(kUtf8), "VexlonString(\"\")");
}

TEST(VexlonString, CharacterOperationsFollowTheStoredEncodingByte) {
  const Bytes text = {0x82, 0xA0, 'x'};
  struct Case {
    uint8_t current;
    uint32_t char_at_1;
    Bytes popped;
  };
  for (Case c : {Case{0, 'x', {0x82, 0xA0}}, Case{1, 'x', {0x82, 0xA0}}, Case{3, 0xA0, {0x82, 0xA0}},
                 Case{9, 'x', {0x82, 0xA0}}}) {
    VexlonString s = vs(text);
    EXPECT_EQ(s.char_at_in(1, enc::clamp(c.current)).value(), c.char_at_1) << int(c.current);
    s.pop_back_in(enc::clamp(c.current));
    EXPECT_EQ(bytes_of(s), c.popped);
  }
}

TEST(VexlonString, ClonesAcrossThreads) {
  VexlonString shared = VexlonString::from_raw("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 10000; ++i) {
        VexlonString copy = shared;
        VexlonString empty;
        (void)copy;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared.ref_count(), 1u);
}

}  // namespace

}  // namespace vexlon_string_test
