// Damaged, truncated and one-sided streams: decoding ends or skips cleanly, the
// last reference picture is never dropped, and the packet buffers stay bounded.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "ffmpeg_fixture.h"
#include "gfx/texture.h"
#include "movie/mpeg1/decoder.h"
#include "movie/player.h"
#include "ps_writer.h"

namespace robustness_test {

namespace {

using movie::mpeg1::BitBuffer;
using movie::mpeg1::Decoder;
using movie::mpeg1::Frame;
using namespace movie_test;

const char* kAvArgs =
    "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.2 -c:v mpeg1video "
    "-g 9 -bf 2 -c:a mp2 -b:a 128k -ac 2 -f mpeg";

struct Counts {
  int pictures = 0;
  int audio_frames = 0;
  bool ended = false;
};

// Decodes everything, alternating sides, with a bound far above any real count
// so that a decoder that stops making progress fails instead of hanging.
Counts decode_all(std::span<const uint8_t> bytes, std::size_t limit = Decoder::kPacketBufferLimit) {
  Decoder d(BitBuffer::over_memory(bytes), limit);
  d.has_headers();
  Counts c;
  Frame f;
  std::vector<float> pcm;
  double t;
  for (int i = 0; i < 100000; ++i) {
    const bool v = d.decode_video_into(f);
    const bool a = d.decode_audio_into(pcm, t);
    c.pictures += v;
    c.audio_frames += a;
    if (!v && !a) {
      c.ended = d.has_ended();
      break;
    }
  }
  return c;
}

TEST(Robustness, EveryTruncationEndsCleanly) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto bytes = read_bytes(make_stream("robust_av.mpg", kAvArgs));
  ASSERT_FALSE(bytes.empty());
  const Counts full = decode_all(bytes);
  EXPECT_GT(full.pictures, 25);
  EXPECT_GT(full.audio_frames, 40);
  EXPECT_TRUE(full.ended);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 997) {
    const Counts c = decode_all(std::span(bytes).first(cut));
    EXPECT_LE(c.pictures, full.pictures) << "cut at " << cut;
    EXPECT_LE(c.audio_frames, full.audio_frames) << "cut at " << cut;
  }
}

// Picture start codes (00 00 01 00) in an elementary stream, found the way the
// decoder's search finds them: the scan goes on after each code.
int picture_starts(std::span<const uint8_t> es) {
  int n = 0;
  for (std::size_t i = 0; i + 4 <= es.size();) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      n += es[i + 3] == 0;
      i += 4;
    } else {
      ++i;
    }
  }
  return n;
}

std::vector<uint8_t> video_only(std::span<const uint8_t> es) {
  PsWriter w;
  w.pack_header();
  w.system_header(0, 1);
  w.elementary(0xE0, es);
  return w.bytes;
}

// Decodes the pictures of a video-only elementary stream until the first call
// that gives none, stopping past `bound` so that a decoder that never ends
// fails instead of hanging; the pictures are at most `bound` and the decoder
// has ended. Returns the pictures.
int expect_ends_within(std::span<const uint8_t> es, int bound, const std::string& what) {
  const std::vector<uint8_t> bytes = video_only(es);
  Decoder d(BitBuffer::over_memory(bytes));
  d.has_headers();
  int pictures = 0;
  Frame f;
  while (pictures <= bound && d.decode_video_into(f)) ++pictures;
  EXPECT_LE(pictures, bound) << what;
  EXPECT_TRUE(d.has_ended()) << what;
  return pictures;
}

// A video-only stream cut at every byte, and copies with damaged picture
// headers or bytes: each decode ends, with no more pictures than the stream has
// picture start codes. A cut just after a picture start code leaves a header
// with no bits behind it; a damaged header names a picture type that is not
// decoded. Neither may be read again as the next picture's header.
TEST(Robustness, EveryCutOfAVideoStreamEnds) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto es = read_bytes(make_stream(
      "cut.m1v", "-f lavfi -i testsrc2=size=16x16:rate=25 -frames:v 10 -c:v mpeg1video -g 6 -bf 2 -f mpeg1video"));
  ASSERT_FALSE(es.empty());
  const int whole = picture_starts(es);
  ASSERT_EQ(whole, 10);
  EXPECT_EQ(expect_ends_within(es, whole, "whole"), whole);
  for (std::size_t cut = 0; cut <= es.size(); ++cut)
    expect_ends_within(std::span(es).first(cut), whole, fmt::format("cut at {}", cut));

  std::vector<std::size_t> headers;
  for (std::size_t i = 0; i + 9 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) headers.push_back(i + 4);
  ASSERT_EQ(headers.size(), 10u);
  // The picture type sits in bits 3 to 5 of the header's second byte: 0, the
  // unused 4 to 7, and a P picture whose forward f-code is 0.
  for (std::size_t h : headers) {
    for (uint8_t type : {0, 4, 5, 7}) {
      std::vector<uint8_t> damaged = es;
      damaged[h + 1] = static_cast<uint8_t>((damaged[h + 1] & ~0x38) | (type << 3));
      expect_ends_within(damaged, whole, fmt::format("type {} at {}", type, h));
    }
    std::vector<uint8_t> damaged = es;
    damaged[h + 1] = static_cast<uint8_t>((damaged[h + 1] & ~0x38) | (2 << 3));
    // After the 29 bits of reference, type and delay come the full-pel flag
    // (bit 2 of the fourth byte) and the 3-bit f-code across the fourth and
    // fifth bytes.
    damaged[h + 3] &= 0xFC;
    damaged[h + 4] &= 0x7F;
    expect_ends_within(damaged, whole, fmt::format("f-code 0 at {}", h));
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> damaged = es;
    for (int i = 0; i <= round % 8; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    damaged.resize(damaged.size() - rng() % damaged.size());
    expect_ends_within(damaged, picture_starts(damaged), fmt::format("round {}", round));
  }

  // The player of a movie cut just after a picture start code ends, so a game
  // that waits for the movie goes on.
  auto player = movie::MoviePlayer::open_memory(video_only(std::span(es).first(headers[4] + 1)), nullptr);
  ASSERT_TRUE(player);
  player->use_stepped_clock();
  ASSERT_TRUE(player->play());
  player->add_time_offset(60000);
  gfx::Texture texture = gfx::texture::new_transparent(16, 16);
  for (int call = 0; call <= whole && !player->is_end(); ++call) player->update_texture(texture);
  EXPECT_TRUE(player->is_end());
}

TEST(Robustness, CorruptedBytesNeverCrashOrHang) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto bytes = read_bytes(make_stream("robust_av.mpg", kAvArgs));
  ASSERT_FALSE(bytes.empty());
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> damaged = bytes;
    const int flips = 1 + round;
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    decode_all(damaged);
  }
}

// One Layer II frame whose header is damaged: that frame is passed over and the
// sound goes on with the next frame, as ffmpeg's does.
TEST(Robustness, DamagedAudioFrameSkipsOnlyThatFrame) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto path = make_stream(
      "robust_audio.mp2", "-f lavfi -i sine=frequency=300:sample_rate=48000 -t 1 -c:a mp2 -b:a 128k -ac 2 -f mp2");
  std::vector<uint8_t> es = read_bytes(path);
  ASSERT_FALSE(es.empty());
  // Frames of 128 kbit/s at 48 kHz are 384 bytes; break the sync of frame 5.
  ASSERT_EQ(es[5 * 384], 0xFF);
  es[5 * 384 + 1] = 0x00;
  PsWriter w;
  w.pack_header();
  w.system_header(1, 0);
  w.elementary(0xC0, es);
  Decoder d(BitBuffer::over_memory(w.bytes));
  ASSERT_TRUE(d.has_headers());
  std::vector<double> times;
  while (auto s = d.decode_audio()) times.push_back(s->time);
  const int total = static_cast<int>(es.size() / 384);
  ASSERT_EQ(static_cast<int>(times.size()), total - 1);
  // The frame after the damaged one keeps its place in the decoder's time line.
  EXPECT_DOUBLE_EQ(times[5], 5 * 1152 / 48000.0);
}

// Coded order ending with B pictures: the held reference still comes out last.
TEST(Robustness, HeldReferenceComesOutAfterTrailingBPictures) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto path = make_stream(
      "trail.m1v", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v mpeg1video -g 12 -bf 2 -f mpeg1video");
  std::vector<uint8_t> es = read_bytes(path);
  ASSERT_FALSE(es.empty());
  // Cut the stream right before its last P picture, so that it ends with the
  // two B pictures that follow the previous reference in coded order.
  std::vector<std::size_t> pictures;
  std::vector<int> types;
  for (std::size_t i = 0; i + 5 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) {
      pictures.push_back(i);
      types.push_back((es[i + 5] >> 3) & 7);
    }
  ASSERT_GE(pictures.size(), 8u);
  std::size_t last_p = pictures.size() - 1;
  while (types[last_p] != 2) --last_p;
  ASSERT_EQ(types[last_p - 1], 3);
  es.resize(pictures[last_p]);
  const std::size_t decoded_pictures = last_p;

  Decoder d(BitBuffer::over_memory(video_only(es)));
  ASSERT_TRUE(d.has_headers());
  std::vector<Frame> frames;
  while (auto f = d.decode_video()) frames.push_back(std::move(*f));
  EXPECT_EQ(frames.size(), decoded_pictures);

  // ffmpeg's decode of the same cut stream shows the same pictures.
  const auto cut = fixture_dir().path() / "trail_cut.m1v";
  FILE* o = fopen(cut.c_str(), "wb");
  fwrite(es.data(), 1, es.size(), o);
  fclose(o);
  const auto ref = ffmpeg_yuv(cut);
  const std::size_t fb = 64 * 48 * 3 / 2;
  ASSERT_EQ(ref.size() / fb, frames.size());
  const Frame& last = frames.back();
  std::vector<uint8_t> y(64 * 48);
  for (int r = 0; r < 48; ++r) std::copy_n(last.y.data.data() + r * last.y.width, 64, y.data() + r * 64);
  EXPECT_GE(psnr(y.data(), ref.data() + (frames.size() - 1) * fb, y.size()), 45.0);
}

// A side that is never read stops accumulating; the side that is read decodes
// the whole stream.
TEST(Robustness, UnreadSideIsBoundedAndTheReadSideRuns) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto bytes = read_bytes(make_stream("robust_av.mpg", kAvArgs));
  const Counts full = decode_all(bytes);
  constexpr std::size_t kLimit = 8192;
  {
    Decoder d(BitBuffer::over_memory(bytes), kLimit);
    ASSERT_TRUE(d.has_headers());
    int pictures = 0;
    std::size_t most = 0;
    while (auto f = d.decode_video()) {
      ++pictures;
      most = std::max(most, d.audio_buffer().unread_bytes());
    }
    EXPECT_EQ(pictures, full.pictures);
    EXPECT_LE(most, kLimit + 4096);
  }
  {
    Decoder d(BitBuffer::over_memory(bytes), kLimit);
    ASSERT_TRUE(d.has_headers());
    int frames = 0;
    std::size_t most = 0;
    while (auto s = d.decode_audio()) {
      ++frames;
      most = std::max(most, d.video_buffer().unread_bytes());
    }
    EXPECT_EQ(frames, full.audio_frames);
    EXPECT_LE(most, kLimit + 4096);
  }
}

// A high-rate stream muxed with its sound late: some 9 MB of pictures (a
// 1080p movie at 20 Mbit/s whose sound lags three seconds) come before the
// first sound packet. Reading the sound first holds all of them, and every
// picture is still decoded after it.
TEST(Robustness, PicturesMuxedFarAheadOfTheSoundAllDecode) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto video = read_bytes(make_stream(
      "ahead.m1v",
      "-f lavfi -i nullsrc=s=320x240:r=25,geq=lum='random(1)*255':cb=128:cr=128 -frames:v 100 -c:v mpeg1video "
      "-g 1 -q:v 1 -f mpeg1video"));
  const auto audio = read_bytes(make_stream(
      "ahead.mp2", "-f lavfi -i sine=frequency=300:sample_rate=48000 -t 1 -c:a mp2 -b:a 128k -ac 2 -f mp2"));
  ASSERT_GT(video.size(), std::size_t{5} << 20);
  ASSERT_FALSE(audio.empty());
  PsWriter w;
  w.pack_header();
  w.system_header(1, 1);
  w.elementary(0xE0, video);
  w.elementary(0xC0, audio);

  Decoder d(BitBuffer::over_memory(w.bytes));
  ASSERT_TRUE(d.has_headers());
  int frames = 0;
  while (d.decode_audio()) ++frames;
  EXPECT_EQ(frames, static_cast<int>(audio.size() / 384));
  int pictures = 0;
  while (d.decode_video()) ++pictures;
  EXPECT_EQ(pictures, picture_starts(video));
}

}  // namespace

namespace {

// A file several times the size of the read store decodes exactly as the same
// bytes held in memory: refills and discards lose nothing.
TEST(Robustness, FileSourceAgreesWithMemory) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto path = make_stream(
      "large.mpg",
      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -c:v "
      "mpeg1video -b:v 1500k -g 12 -bf 2 -c:a mp2 -b:a 192k -ac 2 -f mpeg");
  const auto bytes = read_bytes(path);
  ASSERT_GT(bytes.size(), 4 * BitBuffer::kCapacity);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Decoder from_file(BitBuffer::over_file(f, bytes.size()));
  Decoder from_memory(BitBuffer::over_memory(bytes));
  ASSERT_TRUE(from_file.has_headers());
  ASSERT_TRUE(from_memory.has_headers());
  int pictures = 0, audio = 0;
  for (;;) {
    auto a = from_file.decode_video();
    auto b = from_memory.decode_video();
    ASSERT_EQ(a.has_value(), b.has_value());
    auto sa = from_file.decode_audio();
    auto sb = from_memory.decode_audio();
    ASSERT_EQ(sa.has_value(), sb.has_value());
    if (a) {
      ASSERT_EQ(a->y.data, b->y.data);
      ASSERT_EQ(a->cb.data, b->cb.data);
      ++pictures;
    }
    if (sa) {
      ASSERT_EQ(sa->interleaved, sb->interleaved);
      ++audio;
    }
    if (!a && !sa) break;
  }
  EXPECT_EQ(pictures, 75);
  EXPECT_GT(audio, 120);
  EXPECT_TRUE(from_file.has_ended());
  // After a rewind the file gives its first picture again.
  from_file.rewind();
  from_memory.rewind();
  auto a = from_file.decode_video();
  auto b = from_memory.decode_video();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->time, 0.0);
  EXPECT_EQ(a->y.data, b->y.data);
}

}  // namespace

}  // namespace robustness_test
