// SWF sound tags and the WAV export, checked against sox's reading of the
// written files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "formats/data/swf.h"
#include "testing/command.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"
#include "tests/formats/data/data_test_util.h"

namespace swf_sound_test {

namespace {

using namespace testing_support;
using data_test::msg;
using data_test::vs;
using namespace data::swf;

// The "Name : value" lines of `sox --i`.
std::map<std::string, std::string> sox_info(const std::string& path) {
  // Each line is split at its first colon only, so a value that holds colons itself, such as a
  // duration of "00:00:00.02 = 441 samples", stays whole.
  std::map<std::string, std::string> info;
  std::string text = testing_support::run_command("sox --i '" + path + "' 2>&1").out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the end of the text; at then lands past the size and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // A blank string is safe here: npos as the count clears it, and npos + 1 wraps to 0 for the
    // second erase.
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(" \r") + 1);
      return s;
    };
    // sox pads the names with spaces before the colon, so the key is trimmed too or the lookups
    // below would miss it.
    info[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  return info;
}

// The high nibble of the byte is the format. In the low one, two bits pick the rate, one the
// sample size and the lowest the channels: 0x15 is format 1 with 0101, so rate 1 (11025), 8 bits,
// stereo.
TEST(SwfSound, FormatNibbles) {
  struct Case {
    uint8_t byte;
    uint8_t format;
    SwfSoundFormat sound;
  };
  for (const Case& c : std::initializer_list<Case>{{0x3F, 3, {44100, 16, 2}},
                                                   {0x38, 3, {22050, 8, 1}},
                                                   {0x3E, 3, {44100, 16, 1}},
                                                   {0x20, 2, {5512, 8, 1}},
                                                   {0x15, 1, {11025, 8, 2}}}) {
    SCOPED_TRACE(int(c.byte));
    // Id 7 and the count 10 are little-endian. Nothing follows the count, which gives an empty
    // sound and not an error.
    auto s = parse_define_sound(ByteVec{7, 0, c.byte, 10, 0, 0, 0});
    ASSERT_TRUE(s);
    EXPECT_EQ(std::tuple(s->sound_id, s->format, s->sound_format, s->sample_count),
              std::tuple(7, c.format, c.sound, 10u));
    EXPECT_TRUE(s->data.empty());
  }
  EXPECT_EQ(msg(parse_define_sound(ByteVec{7, 0, 0x3F, 10, 0})),
            "Unexpected EOF at offset 3 (needed 4 bytes, remaining 2)");
  EXPECT_EQ(msg(parse_define_sound(ByteVec{7})), "Unexpected EOF at offset 0 (needed 2 bytes, remaining 1)");
}

TEST(SwfSound, StartSoundAndStreamHead) {
  // 0x0C announces a loop count (2, two bytes) and an envelope, whose count byte is 0.
  auto s = parse_start_sound(ByteVec{1, 0, 0x0C, 2, 0, 0});
  ASSERT_TRUE(s);
  EXPECT_EQ(std::tuple(s->loop_count, s->envelope.size()), std::tuple(2, 0u));
  EXPECT_EQ(msg(parse_start_sound(ByteVec{1, 0, 0x40})), "Invalid format (swf): StartSound: unsupported flag 0x40");
  // The envelope declares two records of 8 bytes. The first fills offsets 4 to 11, so the second
  // fails on its 4-byte position at offset 12.
  EXPECT_EQ(msg(parse_start_sound(ByteVec{1, 0, 0x08, 2, 0, 0, 0, 0, 1, 0, 1, 0})),
            "Unexpected EOF at offset 12 (needed 4 bytes, remaining 0)");
  // The second byte, 0x2A, is compression 2 with 1010: 22050 Hz, 16 bits, mono. 0x0240 is 576
  // samples. The body ends there, and the missing latency reads as 0.
  auto head = parse_sound_stream_head(ByteVec{0x0F, 0x2A, 0x40, 0x02}, kSoundStreamHead2);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->playback_format, (SwfSoundFormat{44100, 16, 2}));
  EXPECT_EQ(head->compression, 2);
  EXPECT_EQ(head->stream_format, (SwfSoundFormat{22050, 16, 1}));
  EXPECT_EQ(std::tuple(head->sample_count, head->latency_seek), std::tuple(576, 0));
  auto seek = parse_sound_stream_head(ByteVec{0x0F, 0x2A, 0x40, 0x02, 0xFE, 0xFF}, kSoundStreamHead);
  EXPECT_EQ(seek->latency_seek, -2);
  // Only MP3 streams carry the latency.
  EXPECT_EQ(parse_sound_stream_head(ByteVec{0x0F, 0x3A, 0x40, 0x02, 0xFE, 0xFF}, kSoundStreamHead)->latency_seek, 0);
}

TEST(SwfSound, WavHeader) {
  // Without samples the file is the 44-byte header alone; the RIFF size leaves out its own first 8
  // bytes, hence 36.
  SwfSound empty{1, kSoundUncompressedLe, {44100, 16, 2}, 0, {}};
  auto wav = sound_to_wav(empty);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u);
  EXPECT_EQ(core::u32_at(*wav, 4), 36u);
  EXPECT_EQ(core::u32_at(*wav, 40), 0u);
  SwfSound thousand{1, kSoundUncompressedLe, {44100, 16, 2}, 250, ByteVec(1000, 7)};
  wav = sound_to_wav(thousand);
  ASSERT_TRUE(wav);
  // 36 + 1000 is 1036, or 0x40C, stored low byte first. The explicit length 16 keeps the string
  // from ending at its zero bytes.
  EXPECT_EQ(std::string(wav->begin(), wav->begin() + 16), std::string("RIFF\x0C\x04\x00\x00WAVEfmt ", 16));
  EXPECT_EQ(core::u32_at(*wav, 24), 44100u);
  // Bytes per second: 44100 frames of 4 bytes, two channels of 2 bytes each.
  EXPECT_EQ(core::u32_at(*wav, 28), 176400u);
  EXPECT_EQ(core::u16_at(*wav, 32), 4);
  EXPECT_EQ(core::u16_at(*wav, 34), 16);
  EXPECT_EQ(ByteVec(wav->begin() + 44, wav->end()), thousand.data);
  SwfSound mp3{1, kSoundMp3, {44100, 16, 2}, 0, {1, 2}};
  EXPECT_EQ(msg(sound_to_wav(mp3)), "Invalid format (swf): unsupported SWF sound format 2 for WAV export");
  TempDir dir;
  const std::string path = (dir.path() / "mp3.wav").string();
  // A refused export must not leave an empty or partial file behind.
  EXPECT_FALSE(save_wav(mp3, path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SwfSound, SoxReadsTheWrittenFiles) {
  if (!testing_support::run_command("sox --version >/dev/null 2>&1").ok()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* name;
    SwfSoundFormat format;
    std::size_t samples;
    const char* precision;
  };
  TempDir dir;
  for (const Case& c : std::initializer_list<Case>{{"mono 8-bit 22050", {22050, 8, 1}, 441, "8-bit"},
                                                   {"stereo 16-bit 44100", {44100, 16, 2}, 882, "16-bit"},
                                                   {"mono 16-bit 5512", {5512, 16, 1}, 100, "16-bit"},
                                                   {"stereo 8-bit 11025", {11025, 8, 2}, 50, "8-bit"}}) {
    SCOPED_TRACE(c.name);
    // Bytes per sample frame: 2 channels of 16 bits make 4, so 882 samples take 3528 bytes.
    const std::size_t frame = c.format.channels * (c.format.bits_per_sample / 8u);
    ByteVec pcm(c.samples * frame);
    // 37 is odd, so the pattern runs through all 256 byte values before it repeats, and swapped
    // bytes or channels show up in the comparison.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 37 + 11);
    // A tag body as the file stores it, through the reader.
    SwfSound tag_model{3, kSoundUncompressedLe, c.format, static_cast<uint32_t>(c.samples), pcm};
    ByteVec body = swf_tag_body(SwfTag{tag_model});
    auto sound = parse_define_sound(body);
    ASSERT_TRUE(sound);
    EXPECT_EQ(*sound, tag_model);
    const std::string path = (dir.path() / (std::string(c.name) + ".wav")).string();
    ASSERT_TRUE(save_wav(*sound, path));
    auto info = sox_info(path);
    EXPECT_EQ(info["Channels"], std::to_string(c.format.channels));
    EXPECT_EQ(info["Sample Rate"], std::to_string(c.format.sample_rate));
    EXPECT_EQ(info["Precision"], c.precision);
    // The leading "= " ties the match to the whole number, so 100 cannot match inside 1100.
    EXPECT_NE(info["Duration"].find("= " + std::to_string(c.samples) + " samples"), std::string::npos)
        << info["Duration"];
    // WAV keeps 8-bit samples unsigned and wider ones signed. The search is case-sensitive, so
    // "Signed" does not match "Unsigned".
    EXPECT_NE(info["Sample Encoding"].find(c.format.bits_per_sample == 8 ? "Unsigned" : "Signed"), std::string::npos);
    // sox's decode of the file gives back the samples as stored.
    const std::string raw = (dir.path() / "out.raw").string();
    // The case names put spaces in the path, so it must stay quoted. Raw output has no header and
    // can be compared with pcm byte for byte.
    const auto sox = testing_support::run_command("sox '" + path + "' -t raw '" + raw + "' 2>&1");
    ASSERT_TRUE(sox.ok()) << sox.out;
    EXPECT_EQ(read_file(raw), pcm);
  }
}

}  // namespace

}  // namespace swf_sound_test
