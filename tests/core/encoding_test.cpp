// Tests of the game text encodings: the code-page tables against Python's codecs,
// the decode/encode edge cases, character counting and number formatting.
#include "core/encoding.h"
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "core/vexlon_string.h"
#include "testing/command.h"

namespace encoding_test {

namespace {

using core::TextEncoding;
using Bytes = std::vector<uint8_t>;
namespace enc = core::encoding;

constexpr TextEncoding kSjis = TextEncoding::ShiftJis;
constexpr TextEncoding kGbk = TextEncoding::Gbk;
constexpr TextEncoding kCp949 = TextEncoding::Cp949;
constexpr TextEncoding kCp1251 = TextEncoding::Cp1251;
constexpr TextEncoding kUtf8 = TextEncoding::Utf8;

Bytes b(std::string_view s) { return {s.begin(), s.end()}; }

std::string hex(const Bytes& v) {
  std::string s;
  char buf[4];
  for (uint8_t x : v) {
    std::snprintf(buf, sizeof buf, "%02x", x);
    s += buf;
  }
  return s;
}

// What Python's codecs say, read from tests/tools/encoding_reference.py.
struct Reference {
  // codec -> lead -> 256 code points (-1 = the codec has no one character there)
  std::map<std::string, std::map<int, std::vector<int>>> pairs;
  std::map<std::string, std::vector<int>> singles;
  // codec -> code point -> bytes
  std::map<std::string, std::map<uint32_t, Bytes>> encoded;
};

int parse_field(const std::string& f) { return f == "-" ? -1 : static_cast<int>(std::stoul(f, nullptr, 16)); }

const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    std::string cmd = std::string("python3 ") + VEXLON_TOOLS_DIR + "/encoding_reference.py";
    std::istringstream in(testing_support::run_command(cmd).out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string kind, codec, f;
      ls >> kind >> codec;
      if (kind == "D") {
        ls >> f;
        int lead = parse_field(f);
        auto& row = r.pairs[codec][lead];
        while (ls >> f) row.push_back(parse_field(f));
      } else if (kind == "S") {
        while (ls >> f) r.singles[codec].push_back(parse_field(f));
      } else if (kind == "E") {
        std::string cp, bytes;
        ls >> cp >> bytes;
        Bytes v;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
          v.push_back(static_cast<uint8_t>(std::stoul(bytes.substr(i, 2), nullptr, 16)));
        r.encoded[codec][static_cast<uint32_t>(std::stoul(cp, nullptr, 16))] = v;
      }
    }
    return r;
  }();
  return ref;
}

// True when the codec decodes bytes back to the code point cp.
bool ref_decodes_to(const Reference& ref, const std::string& codec, const Bytes& bytes, uint32_t cp) {
  if (bytes.size() == 1) {
    if (bytes[0] < 0x80) return false;
    if (codec == "cp1251") return ref.singles.at(codec)[bytes[0] - 0x80] == static_cast<int>(cp);
    return true;  // Shift-JIS single bytes are checked by the exceptions below
  }
  if (bytes.size() != 2) return false;
  const auto& rows = ref.pairs.at(codec);
  auto row = rows.find(bytes[0]);
  return row != rows.end() && row->second[bytes[1]] == static_cast<int>(cp);
}

struct DecodeResult {
  uint32_t cp;
  std::size_t len;
  bool operator==(const DecodeResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DecodeResult& r) {
  return os << "U+" << std::hex << r.cp << std::dec << " len " << r.len;
}

constexpr uint32_t kQ = '?';
constexpr uint32_t kNoChar = 0x30FB;

// The engine's rules for a two-byte input, given what the codec says of the pair.
DecodeResult expected_pair(TextEncoding e, int lead, int trail, int codec_cp) {
  switch (e) {
    case TextEncoding::ShiftJis: {
      if (lead >= 0xA0 && lead <= 0xDF) return {static_cast<uint32_t>(0xFEC0 + lead), 1};
      bool trail_ok = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
      if (!trail_ok) return {kQ, 1};
      // Rows without CP932 characters, and the user-defined rows the codec maps
      // to the private use area, read as the katakana middle dot.
      bool empty_row = lead == 0x80 || (lead >= 0xF0 && lead <= 0xF9) || lead >= 0xFD;
      if (empty_row || codec_cp < 0) return {kNoChar, 2};
      return {static_cast<uint32_t>(codec_cp), 2};
    }
    case TextEncoding::Gbk:
      if (lead == 0x80 || lead == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF) return {kQ, 1};
      return {codec_cp < 0 ? kQ : static_cast<uint32_t>(codec_cp), 2};
    default:  // CP949
      if (lead == 0x80 || lead == 0xFF || trail < 0x41 || trail == 0xFF) return {kQ, 1};
      return {codec_cp < 0 ? kQ : static_cast<uint32_t>(codec_cp), 2};
  }
}

struct CodecCase {
  const char* codec;
  TextEncoding enc;
};
constexpr CodecCase kDoubleByte[] = {{"cp932", kSjis}, {"gbk", kGbk}, {"cp949", kCp949}};

TEST(EncodingTables, EveryPairDecodesAsThePublishedCodePage) {
  const Reference& ref = reference();
  ASSERT_FALSE(ref.pairs.empty()) << "python3 reference script did not run";
  for (const auto& c : kDoubleByte) {
    const auto& rows = ref.pairs.at(c.codec);
    int mismatches = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      const auto& row = rows.at(lead);
      ASSERT_EQ(row.size(), 256u);
      for (int trail = 0; trail <= 0xFF; ++trail) {
        Bytes in = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
        auto [cp, len] = enc::decode_char(in, c.enc);
        DecodeResult want = expected_pair(c.enc, lead, trail, row[trail]);
        if (DecodeResult{cp, len} != want && ++mismatches <= 10)
          ADD_FAILURE() << c.codec << " " << std::hex << lead << " " << trail << ": got " << DecodeResult{cp, len}
                        << " want " << want;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.codec;
  }
}

TEST(EncodingTables, Cp1251SingleBytesDecodeAsThePublishedCodePage) {
  const auto& singles = reference().singles.at("cp1251");
  ASSERT_EQ(singles.size(), 128u);
  for (int i = 0; i < 128; ++i) {
    Bytes in = {static_cast<uint8_t>(0x80 + i)};
    uint32_t want = singles[i] < 0 ? kQ : static_cast<uint32_t>(singles[i]);
    EXPECT_EQ(enc::decode_char(in, kCp1251), std::make_pair(want, std::size_t{1})) << std::hex << 0x80 + i;
  }
}

TEST(EncodingTables, EveryBmpCharacterEncodesAsThePublishedEncoder) {
  const Reference& ref = reference();
  ASSERT_FALSE(ref.encoded.empty()) << "python3 reference script did not run";
  struct Case {
    const char* codec;
    TextEncoding enc;
  };
  for (const Case& c : {Case{"cp932", kSjis}, Case{"gbk", kGbk}, Case{"cp949", kCp949}, Case{"cp1251", kCp1251}}) {
    const auto& table = ref.encoded.at(c.codec);
    int mismatches = 0;
    std::size_t mapped = 0;
    for (uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
      if (cp >= 0xD800 && cp < 0xE000) continue;
      Bytes want = {'?'};
      auto it = table.find(cp);
      // Only mappings that decode back count: the codec also encodes a few
      // characters one way (U+00A2 as the pair of U+FFE0, ...), which the
      // engine's tables, built from decoding, do not hold.
      if (it != table.end() && ref_decodes_to(ref, c.codec, it->second, cp)) want = it->second;
      // CP932's user-defined characters (private use area) and the codec's
      // single-byte extras 0x80, 0xA0 and 0xFD-0xFF are not game text.
      if (c.enc == kSjis && ((cp >= 0xE000 && cp <= 0xF8FF) || cp == 0x80)) want = {'?'};
      Bytes got = enc::encode(core::utf8::of(cp), c.enc);
      if (got != Bytes{'?'}) ++mapped;
      if (got != want && ++mismatches <= 10)
        ADD_FAILURE() << c.codec << " U+" << std::hex << cp << ": got " << hex(got) << " want " << hex(want);
      // What encodes must decode back to the same character.
      if (got != Bytes{'?'}) {
        EXPECT_EQ(enc::decode(got, c.enc), core::utf8::of(cp)) << c.codec << " U+" << std::hex << cp;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.codec;
    EXPECT_GT(mapped, 100u) << c.codec;
  }
}

TEST(EncodingTables, ReverseTablesAreBuiltOnceUnderConcurrentFirstUse) {
  // Several threads racing to the first encode must all see complete tables.
  std::vector<std::thread> threads;
  std::vector<Bytes> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = enc::encode("\xE3\x81\x82\xE6\xBC\xA2", i % 2 ? kGbk : kCp949); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], i % 2 ? Bytes({0xA4, 0xA2, 0x9D, 0x68}) : Bytes({0xAA, 0xA2, 0xF9, 0xD3}));
}

TEST(Encoding, ParseName) {
  struct Case {
    std::string_view name;
    std::optional<TextEncoding> want;
  };
  const Case cases[] = {
      {"sjis", kSjis},         {"Shift_JIS", kSjis},          {"SHIFT-JIS", kSjis},
      {"cp932", kSjis},        {"gbk", kGbk},                 {"GB2312", kGbk},
      {"cp936", kGbk},         {"949", kCp949},               {"EUC-KR", kCp949},
      {"euc_kr", kCp949},      {"KS_C_5601-1987", kCp949},    {"ko", kCp949},
      {"windows-1251", kCp1251}, {"Cyrillic", kCp1251},       {"ru", kCp1251},
      {" UTF-8 ", kUtf8},      {"\t\nutf_8\r", kUtf8},        {"\xE3\x80\x80utf8\xC2\xA0", kUtf8},
      {"shiftjis", {}},        {"ms932", {}},                 {"windows-31j", {}},
      {"932", {}},             {"utf-16", {}},                {"", {}},
      {"utf 8", {}},           {"\xC4\xB0" "ru", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(enc::parse_name(c.name), c.want) << c.name;
}

TEST(Encoding, DecodeEdgeCases) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    std::string want;
  };
  const Case cases[] = {
      {kSjis, {0x82, 0xA0}, "\xE3\x81\x82"},                  // hiragana a
      {kSjis, {0xA0}, "\xEF\xBD\xA0"},                        // U+FF60
      {kSjis, {0xB1}, "\xEF\xBD\xB1"},                        // U+FF71
      {kSjis, {0xF0, 0x40}, "\xE3\x83\xBB"},                  // user-defined: U+30FB
      {kSjis, {0x85, 0x40}, "\xE3\x83\xBB"},                  // empty CP932 position
      {kSjis, {0x81, 0x7F}, "?\x7F"},                         // bad second byte stands alone
      {kSjis, {'A', 0x82}, "A?"},                             // lone lead at the end
      {kSjis, {0x5C, 0x7E}, "\\~"},                           // backslash and tilde stay ASCII
      {kSjis, {0x87, 0x90}, "\xE2\x89\x92"},                  // NEC row duplicate of U+2252
      {kGbk, {0x80, 'A'}, "?A"},                              // 0x80 is no lead byte
      {kGbk, {0xA1, 0x7F}, "?\x7F"},
      {kGbk, {0xFF, 0xA1}, "??"},
      {kGbk, {0xC4, 0xE3}, "\xE4\xBD\xA0"},                   // U+4F60
      {kGbk, {0xA2, 0xA0}, "?"},                              // empty position, both bytes eaten
      {kCp949, {0xB0, 0xA1}, "\xEA\xB0\x80"},                 // U+AC00
      {kCp949, {0x81, 0x40}, "?@"},                           // second byte below 0x41
      {kCp949, {0x81, 0x5B}, "?"},                            // gap in the trail range: two bytes
      {kCp1251, {0x98}, "?"},
      {kCp1251, {0xC0}, "\xD0\x90"},
      {kCp1251, {0xB9}, "\xE2\x84\x96"},
      {kUtf8, {0xC3, 0x28}, "?("},
      {kUtf8, {0xE3, 0x81, 0x82}, "\xE3\x81\x82"},
      {kUtf8, {0xED, 0xA0, 0x80}, "???"},                     // a surrogate is not UTF-8
      {kUtf8, {0xC0, 0xAF}, "??"},                            // overlong
      {kUtf8, {0xF4, 0x90, 0x80, 0x80}, "????"},              // above U+10FFFF
      {kUtf8, {0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
      {kUtf8, {0xE3, 0x81}, "??"},                            // truncated sequence
      {kUtf8, {'a', 0, 'b'}, "a"},                            // NUL ends the text
      {kSjis, {0x82, 0, 0xA0}, "?"},                          // NUL ends it in every encoding
      {kSjis, {}, ""},
      // ASCII runs before a lead byte, at and across the 8-byte steps of the scan.
      {kSjis, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x82, 0xA0}, "abcdefg\xE3\x81\x82"},
      {kSjis, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x82, 0xA0, 'i'}, "abcdefgh\xE3\x81\x82i"},
      {kSjis, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 0xB1}, "0123456789abcde\xEF\xBD\xB1"},
      {kUtf8, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 0xE3, 0x81, 0x82},
       "0123456789abcdef\xE3\x81\x82"},
      {kUtf8, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, "0123456789abcdefg"},
      {kGbk, {'0', '1', '2', '3', '4', '5', '6', '7', 0, 0xC4, 0xE3}, "01234567"},
  };
  // decode_into gives the same into a string that held a longer text before,
  // and decode_view the same as a view, of the bytes themselves when they are
  // ASCII up to the text's end.
  std::string reused, storage;
  for (const Case& c : cases) {
    EXPECT_EQ(enc::decode(c.in, c.enc), c.want) << "enc " << int(c.enc) << " in " << hex(c.in);
    reused.assign(40, 'x');
    enc::decode_into(c.in, c.enc, reused);
    EXPECT_EQ(reused, c.want) << "into, enc " << int(c.enc) << " in " << hex(c.in);
    storage.assign(40, 'x');
    const std::string_view view = enc::decode_view(c.in, c.enc, storage);
    EXPECT_EQ(view, c.want) << "view, enc " << int(c.enc) << " in " << hex(c.in);
    const bool ascii = std::ranges::all_of(std::string_view(c.want), [](char ch) { return ch > 0 && ch < 0x7F; }) &&
                       c.in.size() >= c.want.size() &&
                       std::equal(c.want.begin(), c.want.end(), c.in.begin());
    if (ascii && !c.want.empty()) {
      EXPECT_EQ(static_cast<const void*>(view.data()), static_cast<const void*>(c.in.data())) << hex(c.in);
    }
  }
}

TEST(Encoding, DecodeCharReportsLength) {
  EXPECT_EQ(enc::decode_char({}, kSjis), std::make_pair(uint32_t{0}, std::size_t{0}));
  EXPECT_EQ(enc::decode_char(Bytes{0xE3, 0x81, 0x82, 0xFF}, kUtf8), std::make_pair(uint32_t{0x3042}, std::size_t{3}));
  EXPECT_EQ(enc::decode_char(Bytes{0xA2, 0xA0}, kGbk), std::make_pair(kQ, std::size_t{2}));
  EXPECT_EQ(enc::decode_char(Bytes{0x82}, kSjis), std::make_pair(kQ, std::size_t{1}));
}

TEST(Encoding, EncodeEdgeCases) {
  struct Case {
    TextEncoding enc;
    std::string in;
    Bytes want;
  };
  const Case cases[] = {
      {kSjis, "\xEF\xBD\xB1", {0xB1}},                        // U+FF71 half-width
      {kSjis, "\xEF\xBD\xA0", {'?'}},                         // U+FF60 has no byte
      {kSjis, "\xE2\x89\x92", {0x81, 0xE0}},                  // lowest of its pairs
      {kSjis, "\xE2\x85\xB0", {0xEE, 0xEF}},                  // U+2170: NEC-selected row beats IBM row
      {kSjis, "\xF0\xA0\xAE\xB7", {'?'}},                     // above U+FFFF: one "?"
      {kSjis, "\xEE\x80\x80", {'?'}},                         // U+E000 user-defined
      {kSjis, "\xE3\x83\xBB", {0x81, 0x45}},                  // the real katakana middle dot
      {kSjis, std::string("a\0b", 3), {'a', 0, 'b'}},        // NUL is not cut
      {kGbk, "\xE2\x82\xAC", {'?'}},                          // no single-byte euro
      {kGbk, "\xE3\x81\x82", {0xA4, 0xA2}},
      {kCp949, "\xEA\xB0\x80", {0xB0, 0xA1}},
      {kCp1251, "\xD0\x81", {0xA8}},                          // U+0401
      {kCp1251, "\xE2\x82\xAC", {0x88}},                      // U+20AC
      {kCp1251, "\xE3\x81\x82", {'?'}},
      {kCp1251, "\xD1\x8F", {0xFF}},                          // U+044F, last of the computed block
      {kUtf8, "\xFF\xE3", {0xFF, 0xE3}},                      // UTF-8 is copied
      {kSjis, "\xFF" "A\xE3\x81", {'?', 'A', '?', '?'}},      // stray bytes: one "?" each
  };
  for (const Case& c : cases)
    EXPECT_EQ(enc::encode(c.in, c.enc), c.want) << "enc " << int(c.enc) << " in " << hex(b(c.in));
}

TEST(Encoding, StoredEncodingBytesClamp) {
  struct Case {
    uint8_t stored;
    TextEncoding want;
  };
  for (Case c : {Case{0, kSjis}, Case{1, kGbk}, Case{4, kUtf8}, Case{5, kSjis}, Case{255, kSjis}}) {
    EXPECT_EQ(enc::clamp(c.stored), c.want) << int(c.stored);
  }
}

TEST(Encoding, CharCountAndOffset) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    std::size_t count;
    // offsets of characters 0, 1, 2, 3 (-1 = none)
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {kSjis, {'A', 0x82}, 2, {0, 1, -1, -1}},                // lone lead counts, but no offset past it
      {kSjis, {'A', 'B', 0, 'C', 'D'}, 2, {0, 1, -1, -1}},
      {kSjis, {0x82, 0xA0, 'x', 0x81, 0x40}, 3, {0, 2, 3, -1}},
      {kSjis, {0xB1, 0xB2}, 2, {0, 1, -1, -1}},               // half-width kana are single bytes
      {kSjis, {0x82, 0, 'x'}, 1, {0, -1, -1, -1}},            // lead then NUL: truncated pair
      {kGbk, {0xC4, 0xE3, 0x80, 'a'}, 3, {0, 2, 3, -1}},      // 0x80 is one byte in GBK
      {kCp949, {0xB0, 0xA1, 0xFF, 'z'}, 3, {0, 2, 3, -1}},
      {kCp1251, {0xC0, 0xC1, 0x98}, 3, {0, 1, 2, -1}},
      {kUtf8, {0xC3, 0xA9, 'x', 0xF0, 0x9F, 0x98, 0x80}, 3, {0, 2, 3, -1}},
      {kUtf8, {0x80, 0x80, 0x80, 0x80, 0x80}, 2, {0, 4, -1, -1}},  // at most three continuation bytes
      {kUtf8, {0xFF, 'a'}, 2, {0, 1, -1, -1}},
      {kSjis, {}, 0, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(enc::char_count(c.in, c.enc), c.count) << hex(c.in);
    for (std::size_t k = 0; k < c.offsets.size(); ++k) {
      auto got = enc::char_offset(c.in, k, c.enc);
      std::optional<std::size_t> want;
      if (c.offsets[k] >= 0) want = static_cast<std::size_t>(c.offsets[k]);
      EXPECT_EQ(got, want) << hex(c.in) << " index " << k;
    }
  }
  // A truncated pair met on the way gives none.
  EXPECT_EQ(enc::char_offset(Bytes{0x82, 0}, 1, kSjis), std::nullopt);
}

TEST(Encoding, ToFullwidth) {
  struct Case {
    TextEncoding enc;
    Bytes in;
    Bytes want;
  };
  const Case cases[] = {
      {kSjis, b("-1.5 x"), {0x81, 0x7C, 0x82, 0x50, 0x81, 0x44, 0x82, 0x54, 0x81, 0x40, 'x'}},
      {kGbk, b("-1.5 x"), {0xA3, 0xAD, 0xA3, 0xB1, 0xA3, 0xAE, 0xA3, 0xB5, 0xA1, 0xA1, 'x'}},
      {kCp949, b("09"), {0xA3, 0xB0, 0xA3, 0xB9}},
      {kCp1251, b("9+"), {0x82, 0x58, '+'}},
      {kUtf8, b("0"), {0x82, 0x4F}},
      {kSjis, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(enc::to_fullwidth(c.in, c.enc), c.want) << hex(c.in);

  // The output stops once it holds more than 509 bytes.
  struct Limit {
    std::string in;
    std::size_t size;
  };
  for (const Limit& l : {Limit{std::string(300, '7'), 510}, Limit{"x" + std::string(300, '7'), 511},
                         Limit{std::string(600, 'x'), 510}}) {
    EXPECT_EQ(enc::to_fullwidth(b(l.in), kSjis).size(), l.size) << l.in.size();
  }
}

TEST(Encoding, FormatInt) {
  struct Case {
    int64_t value;
    int32_t width;
    bool zero;
    bool full;
    TextEncoding enc;
    Bytes want;
  };
  const Case cases[] = {
      {-42, 0, false, false, kSjis, b("-42")},
      {-42, 5, true, false, kSjis, b("-0042")},
      {-42, 5, false, false, kSjis, b("  -42")},
      {12345, 3, true, false, kSjis, b("12345")},  // a longer text is not cut
      {std::numeric_limits<int64_t>::min(), 0, false, false, kSjis, b("-9223372036854775808")},
      {7, 3, true, true, kGbk, {0xA3, 0xB0, 0xA3, 0xB0, 0xA3, 0xB7}},
      {-1, 3, false, true, kSjis, {0x81, 0x40, 0x81, 0x7C, 0x82, 0x50}},
      {5, -4, false, false, kSjis, b("5")},
  };
  for (const Case& c : cases) EXPECT_EQ(enc::format_int(c.value, c.width, c.zero, c.full, c.enc), c.want) << c.value;
  // Widths beyond the range are clamped rather than honoured in full.
  EXPECT_EQ(enc::format_int(1, 1 << 30, false, false, kSjis).size(), 65535u);
}

TEST(Encoding, FormatFloat) {
  struct Case {
    int32_t decimals;
    float value;
    std::string want;
  };
  const Case cases[] = {
      {-1, 1.25f, "1.250000"},
      {0, 2.0f, "2"},
      {1, 0.25f, "0.2"},        // exact tie rounds to even
      {1, 0.35f, "0.3"},        // 0.35f is just below 0.35
      {2, 2.675f, "2.67"},
      {20, 0.1f, "0.10000000149011611938"},
      {0, 16777217.0f, "16777216"},
      {3, -0.0f, "-0.000"},
      {2, std::nanf(""), "NaN"},
      {2, -std::nanf(""), "NaN"},
      {2, std::numeric_limits<float>::infinity(), "inf"},
      {2, -std::numeric_limits<float>::infinity(), "-inf"},
      {0, 3.4028235e38f, "340282346638528859811704183484516925440"},
  };
  for (const Case& c : cases) EXPECT_EQ(enc::format_float(c.decimals, c.value).view(), c.want) << c.want;
  EXPECT_EQ(enc::format_float(1 << 30, 1.0f).size(), 65537u);  // precision clamped to 65535

  // The C library's printf also rounds the exact binary value: cross-check it,
  // including precisions long enough to show every digit of tiny values.
  const float values[] = {0.1f, 1.0f / 3.0f, 123456.789f, -2.5f, 0.5f, 1.5f, 1e-45f, 1.17549435e-38f, 3.4028235e38f,
                          -7.25e-3f, 9.999999e6f};
  for (float v : values) {
    for (int d : {0, 1, 2, 5, 9, 17, 60, 148, 149, 150, 800, 1000}) {
      std::vector<char> buf(2048);
      std::snprintf(buf.data(), buf.size(), "%.*f", d, static_cast<double>(v));
      EXPECT_EQ(enc::format_float(d, v).view(), std::string_view(buf.data())) << v << " decimals " << d;
    }
  }
}

TEST(Encoding, FormatFloatPadded) {
  struct Case {
    float value;
    int32_t width;
    bool zero;
    int32_t precision;
    bool full;
    TextEncoding enc;
    Bytes want;
  };
  const Case cases[] = {
      {-1.5f, 7, true, 2, false, kSjis, b("-001.50")},
      {-1.5f, 7, false, 2, false, kSjis, b("  -1.50")},
      {1.5f, 0, false, -1, false, kSjis, b("1.500000")},
      {2.5f, 0, false, 0, true, kSjis, {0x82, 0x51, 'F'}},
      {-0.5f, 0, false, 1, true, kGbk, {0xA3, 0xAD, 0xA3, 0xB0, 0xA3, 0xAE, 0xA3, 0xB5, 'F'}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(enc::format_float_padded(c.value, c.width, c.zero, c.precision, c.full, c.enc), c.want) << hex(c.want);
}

TEST(Encoding, FixSjisKanaInGbk) {
  struct Case {
    uint8_t current;
    Bytes in;
    std::optional<Bytes> want;
  };
  const Case cases[] = {
      // Two hiragana: replaced by their GBK pairs.
      {1, {0x82, 0xA0, 0x82, 0xA2}, Bytes{0xA4, 0xA2, 0xA4, 0xA4}},
      // Text around a run is kept as it is.
      {1, {'a', 0x82, 0xA0, 0x82, 0xA2, 'b'}, Bytes{'a', 0xA4, 0xA2, 0xA4, 0xA4, 'b'}},
      // GBK text before the run: two-byte characters copied whole.
      {1, {0xC4, 0xE3, 0x82, 0xA0, 0x82, 0xA2}, Bytes{0xC4, 0xE3, 0xA4, 0xA2, 0xA4, 0xA4}},
      // Katakana followed by a kanji-row pair with a low second byte: the kanji goes along.
      {1, {0x83, 0x41, 0x83, 0x43, 0xE0, 0x40}, Bytes{0xA5, 0xA2, 0xA5, 0xA4, 0xD1, 0xFA}},
      // A single kana pair is not enough.
      {1, {0x82, 0xA0}, std::nullopt},
      // Any other game encoding, including stored values that read as Shift-JIS.
      {0, {0x82, 0xA0, 0x82, 0xA2}, std::nullopt},
      {6, {0x82, 0xA0, 0x82, 0xA2}, std::nullopt},
      // Kana-row pairs without any kana: no replacement.
      {1, {0x81, 0x40, 0x81, 0x41}, std::nullopt},
      // As many kanji-row pairs as kana-row pairs: kept.
      {1, {0x82, 0xA0, 0xE0, 0x40, 0x82, 0xA2, 0xE0, 0x41}, std::nullopt},
      // A kanji-row pair with a high second byte is accepted only when kana follows.
      {1, {0x82, 0xA0, 0x82, 0xA2, 0xE0, 0xA1}, Bytes{0xA4, 0xA2, 0xA4, 0xA4, 0xE0, 0xA1}},
      {1, {0x82, 0xA0, 0x82, 0xA2, 0xE0, 0xA1, 0x82, 0xA4}, Bytes{0xA4, 0xA2, 0xA4, 0xA4, 0xA0, 0x71, 0xA4, 0xA6}},
      // A pair with a bad second byte ends the run and is copied as one character.
      {1, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0x7F}, Bytes{0xA4, 0xA2, 0xA4, 0xA4, 0x82, 0x7F}},
      // Kana whose decoded text has no GBK form stays as it was (U+30FB from an empty position).
      {1, {0x82, 0xA0, 0x82, 0xF2}, std::nullopt},
      // A lone lead byte at the end is copied.
      {1, {0x82, 0xA0, 0x82, 0xA2, 0x82}, Bytes{0xA4, 0xA2, 0xA4, 0xA4, 0x82}},
      {1, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(enc::fix_sjis_kana_in_gbk(c.in, enc::clamp(c.current)), c.want)
        << hex(c.in) << " current " << int(c.current);
  }
}

}  // namespace

}  // namespace encoding_test
