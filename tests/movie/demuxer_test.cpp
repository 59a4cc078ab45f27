// The program-stream demultiplexer and the bit buffer: both pack-header kinds,
// packet syntax with stuffing and time stamps, end codes and start codes.
#include <gtest/gtest.h>

#include "movie/mpeg1/demuxer.h"
#include "ps_writer.h"

namespace demuxer_test {

namespace {

using movie::mpeg1::BitBuffer;
using movie::mpeg1::Demuxer;
using movie_test::PsWriter;

// Holds no 00 00 01 run, so a search for start codes cannot stop inside a payload.
const std::vector<uint8_t> kPayload = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};

Demuxer over(const PsWriter& w) { return Demuxer(BitBuffer::over_memory(w.bytes)); }

// Time stamps count in 90 kHz ticks: the pack header's 900 reads as 0.01 s and the PTS of 180000
// as 2.0 s. The DTS, 1 s, is parsed past but must not replace the PTS.
TEST(Demuxer, FirstGenerationPacketWithStuffingBufferSizeAndBothTimeStamps) {
  PsWriter w;
  w.pack_header(900);
  w.system_header(1, 1);
  w.packet(0xE0, kPayload, 3, true, 90000 * 2, 90000);
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  EXPECT_FALSE(d.second_generation());
  EXPECT_EQ(d.audio_bound(), 1);
  EXPECT_EQ(d.video_bound(), 1);
  EXPECT_DOUBLE_EQ(d.system_clock_ref(), 0.01);
  auto p = d.decode();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, 0xE0);
  EXPECT_DOUBLE_EQ(p->pts, 2.0);
  // Packet length minus 3 stuffing bytes, 2 of buffer size and 10 of PTS+DTS.
  EXPECT_EQ(p->data, kPayload);
  EXPECT_FALSE(d.decode());
}

// The second packet carries no time stamp, so its own pts is -1, while last_decoded_pts keeps the
// 45000 / 90000 = 0.5 s of the packet before it.
TEST(Demuxer, SecondGenerationPackHeaderSwitchesThePacketSyntax) {
  PsWriter w;
  w.pack_header_2(90000 * 3, 2);
  w.system_header(1, 0);
  w.packet_2(0xC0, kPayload, 45000);
  w.packet_2(0xC0, kPayload);
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  EXPECT_TRUE(d.second_generation());
  EXPECT_DOUBLE_EQ(d.system_clock_ref(), 3.0);
  auto p = d.decode();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, 0xC0);
  EXPECT_DOUBLE_EQ(p->pts, 0.5);
  EXPECT_EQ(p->data, kPayload);
  p = d.decode();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pts, -1.0);
  EXPECT_EQ(p->data, kPayload);
  EXPECT_DOUBLE_EQ(d.last_decoded_pts(), 0.5);
}

// The first list is taken by value and extended, so calls can be nested to chain three pieces.
std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The bare five bytes of one time stamp, for headers put together by hand. Prefix 2 marks a PTS
// alone, 3 a PTS that a DTS follows, and 1 that DTS.
std::vector<uint8_t> time_stamp(uint8_t prefix, uint64_t t) {
  PsWriter w;
  w.time_stamp(prefix, t);
  return w.bytes;
}

// Packet headers of the ISO/IEC 13818-1 kind: each check of the header, and
// where the payload starts when it passes. A header that fails gives no
// packet, and the next call finds the packet after it.
TEST(Demuxer, SecondGenerationPacketHeaderChecks) {
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6};
  // The flags are the two PTS/DTS bits as a number, later shifted to the top of their byte: 3
  // becomes 0xC0. A missing packet needs -2 because -1 already stands for a packet without a time
  // stamp.
  struct Row {
    const char* what;
    uint8_t first_byte, flags;
    std::vector<uint8_t> header_data;
    int length_change;  // added to the packet length the header states
    double pts;         // -2: no packet
  };
  // The first byte must begin with bits 10, so 0x80, 0x81 and 0xBF pass. Extra header bytes must
  // be skipped by the stated header length, not by the size of the time stamps, or they would leak
  // into the payload. In the last row the length comes to 3 + 3 + 6 - 9 = 3, which the fixed bytes
  // use up, leaving no room for the 3 header bytes.
  const Row rows[] = {
      {"PTS and DTS", 0x80, 3, joined(time_stamp(3, 180000), time_stamp(1, 90000)), 0, 2.0},
      {"PTS and DTS and two more bytes", 0x80, 3, joined(joined(time_stamp(3, 45000), time_stamp(1, 9)), {0xFF, 0xFF}),
       0, 0.5},
      {"PTS and two more bytes", 0x81, 2, joined(time_stamp(2, 9000), {0xAA, 0xBB}), 0, 0.1},
      {"no PTS, two header bytes", 0xBF, 0, {0x11, 0x22}, 0, -1.0},
      {"flags 01", 0x80, 1, {}, 0, -2},
      {"first bits 11", 0xC0, 0, {}, 0, -2},
      {"first bits 00", 0x00, 0, {}, 0, -2},
      {"PTS prefix of a PTS and DTS", 0x80, 2, time_stamp(3, 90000), 0, -2},
      {"DTS prefix wrong", 0x80, 3, joined(time_stamp(3, 90000), time_stamp(3, 1)), 0, -2},
      {"header data too short for its PTS", 0x80, 2, {0x21, 1, 1, 1}, 0, -2},
      {"header data longer than the packet", 0x80, 0, {1, 2, 3}, -9, -2},
  };
  for (const Row& r : rows) {
    PsWriter w;
    w.pack_header_2(0, 0);
    w.system_header(1, 1);
    w.start_code(0xE0);
    // The length counts what follows its own two bytes: three fixed bytes, the header data and the
    // payload. The first row gives 3 + 10 + 6 = 19, stored high byte first.
    const int length = 3 + static_cast<int>(r.header_data.size() + payload.size()) + r.length_change;
    w.bytes.insert(w.bytes.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), r.first_byte,
                                   static_cast<uint8_t>(r.flags << 6), static_cast<uint8_t>(r.header_data.size())});
    w.bytes.insert(w.bytes.end(), r.header_data.begin(), r.header_data.end());
    w.bytes.insert(w.bytes.end(), payload.begin(), payload.end());
    // A sound packet of another type, so that finding it after a refused header cannot be confused
    // with the refused packet.
    w.packet_2(0xC0, payload, 90);
    Demuxer d = over(w);
    ASSERT_TRUE(d.has_headers()) << r.what;
    auto p = d.decode();
    if (r.pts != -2) {
      ASSERT_TRUE(p) << r.what;
      EXPECT_EQ(p->type, 0xE0) << r.what;
      EXPECT_EQ(p->data, payload) << r.what;
      EXPECT_DOUBLE_EQ(p->pts, r.pts) << r.what;
      continue;
    }
    EXPECT_FALSE(p) << r.what;
    // Up to four more empty answers are accepted before the next packet turns up; the limit keeps
    // the loop finite if it never does.
    int calls = 0;
    while (!(p = d.decode()) && calls < 4) ++calls;
    ASSERT_TRUE(p) << r.what;
    EXPECT_EQ(p->type, 0xC0) << r.what;
  }
}

// The ISO/IEC 11172-1 buffer-size field before each kind of time-stamp prefix.
TEST(Demuxer, FirstGenerationBufferSizeBeforeEachPrefix) {
  const std::vector<uint8_t> payload = {9, 8, 7};
  struct Row {
    const char* what;
    std::vector<uint8_t> header;
    double pts;  // -2: no packet
  };
  // Top bits 01 mark the two-byte buffer size, so 0x7F opens that field and is not stuffing, even
  // with the remaining bits set. After it, 0x0F states that no time stamp follows, while 0x1F has
  // the prefix 01 and is refused.
  const Row rows[] = {
      {"buffer size, no time stamp", {0x40, 0x10, 0x0F}, -1.0},
      {"stuffing, buffer size, PTS", joined({0xFF, 0x40, 0x10}, time_stamp(2, 900)), 0.01},
      {"buffer size, PTS and DTS", joined({0x7F, 0xFF}, joined(time_stamp(3, 9000), time_stamp(1, 1))), 0.1},
      {"buffer size, prefix 01", {0x40, 0x10, 0x1F}, -2},
  };
  for (const Row& r : rows) {
    PsWriter w;
    w.pack_header();
    w.system_header(1, 1);
    w.start_code(0xE0);
    // Unlike the second-generation packets, there are no fixed header bytes to add: the first row
    // is 3 + 3 = 6.
    const std::size_t length = r.header.size() + payload.size();
    w.bytes.insert(w.bytes.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    w.bytes.insert(w.bytes.end(), r.header.begin(), r.header.end());
    w.bytes.insert(w.bytes.end(), payload.begin(), payload.end());
    Demuxer d = over(w);
    ASSERT_TRUE(d.has_headers()) << r.what;
    auto p = d.decode();
    if (r.pts == -2) {
      EXPECT_FALSE(p) << r.what;
      continue;
    }
    ASSERT_TRUE(p) << r.what;
    EXPECT_EQ(p->data, payload) << r.what;
    EXPECT_DOUBLE_EQ(p->pts, r.pts) << r.what;
  }
}

// A time stamp has 33 bits. The largest, 8589934591 ticks or about 95443.7 s, does not fit 32
// bits, so any narrowing on the way would show here.
TEST(Demuxer, LargestTimeStamp) {
  PsWriter w;
  w.pack_header();
  w.system_header(0, 1);
  w.packet(0xE0, kPayload, 0, false, (int64_t{1} << 33) - 1);
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  auto p = d.decode();
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->pts, static_cast<double>((int64_t{1} << 33) - 1) / 90000.0);
}

// 0x31 begins with bits 0011, where the first generation has 0010 and the second 01. Asking twice
// checks that a repeated call does not get past the bad header, and the good packet behind it
// stays out of reach.
TEST(Demuxer, PackHeaderOfNeitherKindNeverGetsHeaders) {
  PsWriter w;
  w.start_code(0xBA);
  w.bytes.insert(w.bytes.end(), {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  w.system_header(1, 1);
  w.packet(0xE0, kPayload);
  Demuxer d = over(w);
  EXPECT_FALSE(d.has_headers());
  EXPECT_FALSE(d.has_headers());
  EXPECT_FALSE(d.decode());
}

// The packet behind the end code is complete, so only the code itself can be what stops decoding.
// The last call checks that the end is lasting.
TEST(Demuxer, ProgramEndStopsEvenWithBytesAfterIt) {
  PsWriter w;
  w.pack_header();
  w.system_header(0, 1);
  w.packet(0xE0, kPayload);
  w.start_code(0xB9);
  w.packet(0xE0, kPayload);
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  EXPECT_TRUE(d.decode());
  EXPECT_FALSE(d.decode());
  EXPECT_TRUE(d.source_ended());
  EXPECT_FALSE(d.decode());
}

TEST(Demuxer, OtherStreamsAndPrivateDataAreRoutedOrPassedOver) {
  PsWriter w;
  w.pack_header();
  w.system_header(1, 1);
  w.packet(0xE1, kPayload);  // second video stream: never handed out
  w.packet(0xC4, kPayload);  // fifth audio stream: never handed out
  w.packet(0xBD, kPayload);  // private stream 1: handed out
  w.pack_header(1);          // a later pack header is passed over
  w.packet(0xC3, kPayload, 1);
  Demuxer d = over(w);
  // Passing over a foreign stream takes no call of its own: the first decode already gets past
  // both unwanted packets to the private one.
  ASSERT_TRUE(d.has_headers());
  auto p = d.decode();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, 0xBD);
  p = d.decode();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, 0xC3);
  EXPECT_EQ(p->data, kPayload);
}

// Packets whose payload nobody keeps come out in the same order with the same
// types and time stamps, only without their bytes; the kept ones are whole.
TEST(Demuxer, PayloadsOfOtherTypesArePassedOverWithoutACopy) {
  PsWriter w;
  w.pack_header();
  w.system_header(1, 1);
  const std::vector<uint8_t> other = {1, 2, 3};
  w.packet(0xE0, kPayload, 0, false, 90000);
  w.packet(0xC0, kPayload, 2, true, 180000);
  w.packet(0xBD, kPayload);
  w.packet(0xE0, other, 1);
  w.packet(0xC1, kPayload, 0, false, 270000);
  struct Row {
    int32_t type;
    double pts;
    std::vector<uint8_t> data;
  };
  const std::vector<Row> want = {
      {0xE0, 1.0, {}}, {0xC0, 2.0, kPayload}, {0xBD, -1.0, {}}, {0xE0, -1.0, {}}, {0xC1, 3.0, kPayload},
  };
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  // Set before the first decode, so the filter already applies to the video packet that leads the
  // stream.
  d.keep_payloads_of(0xC0, 0xC1);
  for (const Row& r : want) {
    auto p = d.decode();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, r.type);
    // Exact comparison works because the stamps are whole seconds: 90000, 180000 and 270000 ticks
    // give 1, 2 and 3.
    EXPECT_EQ(p->pts, r.pts);
    EXPECT_EQ(p->data, r.data) << "type " << r.type;
  }
  EXPECT_FALSE(d.decode());
}

TEST(Demuxer, MalformedPacketHeadersGiveNoPacketAndTheSearchGoesOn) {
  PsWriter w;
  w.pack_header();
  w.system_header(1, 1);
  // Time-stamp prefix 01 is not allowed.
  w.start_code(0xE0);
  // The length of 6 covers 0x1F and five zeros. Those zeros run straight into the next start code,
  // so the search has to find 00 00 01 at the end of a longer run of zeros.
  w.bytes.insert(w.bytes.end(), {0x00, 0x06, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00});
  // More stuffing than the packet is long.
  w.start_code(0xE0);
  w.bytes.insert(w.bytes.end(), {0x00, 0x01, 0xFF, 0xFF, 0xFF});
  w.packet(0xE0, kPayload);
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  std::optional<movie::mpeg1::Packet> p;
  int calls = 0;
  while (!(p = d.decode()) && calls < 5) ++calls;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data, kPayload);
  // Exactly one empty answer for each malformed packet: a caller may see no packet although more
  // follow, so an empty answer alone does not mean the end.
  EXPECT_EQ(calls, 2);
}

TEST(Demuxer, TruncatedPacketStaysPendingAndIsNotHandedOut) {
  PsWriter w;
  w.pack_header();
  w.system_header(0, 1);
  w.packet(0xE0, kPayload);
  // Three of the five payload bytes are left. The header still parses, so the demuxer knows the
  // packet but can never complete it, and a second call must not hand out the short payload.
  w.bytes.resize(w.bytes.size() - 2);
  Demuxer d = over(w);
  ASSERT_TRUE(d.has_headers());
  EXPECT_FALSE(d.decode());
  EXPECT_TRUE(d.source_ended());
  EXPECT_FALSE(d.decode());
}

// A code in the very last four bytes is not reported; one byte more makes it visible. The position
// is then 32 bits, just behind the code.
TEST(BitBuffer, StartCodeSearchNeedsFiveBytes) {
  const std::vector<uint8_t> four = {0x00, 0x00, 0x01, 0xB3};
  BitBuffer b = BitBuffer::over_memory(four);
  EXPECT_EQ(b.next_start_code(), -1);
  const std::vector<uint8_t> five = {0x00, 0x00, 0x01, 0xB3, 0x00};
  BitBuffer c = BitBuffer::over_memory(five);
  EXPECT_EQ(c.next_start_code(), 0xB3);
  EXPECT_EQ(c.bit_index(), 32u);
}

TEST(BitBuffer, ReadsGiveZeroAndConsumeNothingPastTheEnd) {
  const std::vector<uint8_t> bytes = {0xA5, 0x0F};
  BitBuffer b = BitBuffer::over_memory(bytes);
  EXPECT_EQ(b.read(4), 0xAu);
  // Only 12 bits are left, so asking for 16 gives 0 and the position stays at 4. The same 12 bits
  // can then still be peeked and read.
  EXPECT_EQ(b.read(16), 0u);
  EXPECT_EQ(b.bit_index(), 4u);
  EXPECT_EQ(b.peek(12), 0x50Fu);
  EXPECT_EQ(b.read(12), 0x50Fu);
  EXPECT_TRUE(b.has_ended() || !b.has(1));
}

TEST(BitBuffer, RingWritesDiscardWhatWasRead) {
  BitBuffer b = BitBuffer::ring();
  const std::vector<uint8_t> one = {1, 2, 3, 4};
  b.write(one);
  EXPECT_EQ(b.read(16), 0x0102u);
  b.write(one);
  // The two bytes already read are dropped by the write: 4 - 2 + 4 = 6. The next 32-bit read then
  // spans the join of the old and new data.
  EXPECT_EQ(b.length(), 6u);
  EXPECT_EQ(b.read(32), 0x03040102u);
  b.signal_end();
  // Two bytes remain unread here. After signal_end a request for more than that counts as the end,
  // and a later write takes the end back.
  EXPECT_FALSE(b.has(24));
  EXPECT_TRUE(b.has_ended());
  b.write(one);
  EXPECT_FALSE(b.has_ended());
}

}  // namespace

}  // namespace demuxer_test
