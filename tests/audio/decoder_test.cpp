// Decoders against outside tools on files made here by sox, ffmpeg, flac,
// opusenc and oggenc; edge values; damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "audio/decoder.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace audio::decoder {
namespace decoder_test {

namespace fs = std::filesystem;
using testing_support::read_file;

class Decoders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new testing_support::TempDir();
    // Three seconds of stereo: a tone on the left, pink noise on the right.
    run("sox -n -r 44100 -c 2 -b 16 src.wav synth 3 sine 440 pinknoise vol 0.5");
    run("sox -n -r 22050 -c 1 -b 16 mono.wav synth 2 sine 300-3000 vol 0.6");
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static fs::path path(const std::string& name) { return s_dir->path() / name; }
  static void run(const std::string& command) {
    std::string full = "cd '" + s_dir->path().string() + "' && (" + command + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
  }
  static std::vector<uint8_t> bytes(const std::string& name) { return read_file(path(name)); }
  static std::vector<float> floats(const std::string& name) {
    auto b = read_file(path(name));
    std::vector<float> f(b.size() / 4);
    if (!f.empty()) std::memcpy(f.data(), b.data(), f.size() * 4);
    return f;
  }
  // The file as sox decodes it, raw 32-bit floats.
  static std::vector<float> sox_decode(const std::string& name) {
    run("sox " + name + " -t f32 " + name + ".f32");
    return floats(name + ".f32");
  }
  static SoundRef decoded(const std::string& name) {
    auto b = bytes(name);
    auto data = decode_sound(b);
    EXPECT_TRUE(data.has_value()) << name << ": " << (data ? "" : data.error().message());
    return data ? *data : nullptr;
  }
  template <typename Samples>
  static double snr_db(std::span<const float> reference, const Samples& test) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      signal += double(reference[i]) * reference[i];
      double d = double(reference[i]) - test[i];
      noise += d * d;
    }
    return noise == 0 ? 1000.0 : 10 * std::log10(signal / noise);
  }

  static testing_support::TempDir* s_dir;
};
testing_support::TempDir* Decoders::s_dir = nullptr;

TEST_F(Decoders, WavAndFlacAreSampleExactAgainstSox) {
  run("sox src.wav -b 24 w24.wav");
  run("sox src.wav -b 8 w8.wav");
  run("sox src.wav -e floating-point -b 32 wf.wav");
  run("sox src.wav -b 32 w32.wav");
  run("flac -s -f -o f16.flac src.wav");
  run("sox mono.wav -b 24 m24.wav && flac -s -f -o m24.flac m24.wav");
  for (const char* name : {"src.wav", "mono.wav", "w24.wav", "w8.wav", "wf.wav", "w32.wav", "f16.flac", "m24.flac"}) {
    SoundRef data = decoded(name);
    ASSERT_TRUE(data) << name;
    std::vector<float> reference = sox_decode(name);
    ASSERT_EQ(data->samples().size(), reference.size()) << name;
    for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(data->samples()[i], reference[i]) << name << " " << i;
    EXPECT_EQ(data->sample_rate(), data->file_sample_rate());
  }
}

TEST_F(Decoders, Mp3MatchesMpg123) {
  run("ffmpeg -v error -y -i src.wav -c:a libmp3lame -b:a 192k s.mp3");
  run("ffmpeg -v error -y -i mono.wav -c:a libmp3lame -b:a 64k m.mp3");
  for (const char* name : {"s.mp3", "m.mp3"}) {
    SoundRef data = decoded(name);
    ASSERT_TRUE(data);
    run(std::string("mpg123 -q -e f32 -s ") + name + " > " + name + ".f32");
    std::vector<float> reference = floats(std::string(name) + ".f32");
    ASSERT_EQ(data->samples().size(), reference.size()) << name;
    for (std::size_t i = 0; i < reference.size(); ++i)
      ASSERT_EQ(data->samples()[i], std::clamp(reference[i], -1.0f, 1.0f)) << name << " " << i;
  }
  // Gapless: the encoder delay and padding are gone.
  EXPECT_EQ(decoded("s.mp3")->frames(), 3u * 44100u);
}

TEST_F(Decoders, Mp3WhoseFirstFrameDecodesToNothing) {
  // The Info frame of a LAME-made file states the track's length in frames;
  // stating one frame makes gapless decoding trim the first decoded frame to
  // nothing, and the frames after it play on.
  run("ffmpeg -v error -y -i src.wav -t 0.5 -c:a libmp3lame -b:a 64k short.mp3");
  auto b = bytes("short.mp3");
  const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  const std::size_t info = text.find("Info");
  ASSERT_NE(info, std::string_view::npos);
  ASSERT_TRUE(b[info + 7] & 1);  // the frame count is present
  const uint8_t one[] = {0, 0, 0, 1};
  std::memcpy(b.data() + info + 8, one, 4);
  auto data = decode_sound(b);
  ASSERT_TRUE(data.has_value()) << data.error().message();
  EXPECT_GT((*data)->frames(), 0u);
  for (float s : (*data)->samples()) ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
}

TEST_F(Decoders, OpusMatchesOpusdec) {
  run("opusenc --quiet src.wav s.opus");
  run("opusenc --quiet mono.wav m.opus");
  for (const char* name : {"s.opus", "m.opus"}) {
    SoundRef data = decoded(name);
    ASSERT_TRUE(data);
    run(std::string("opusdec --quiet --float --rate 48000 ") + name + " " + name + ".wav");
    std::vector<float> reference = sox_decode(std::string(name) + ".wav");
    ASSERT_EQ(data->samples().size(), reference.size()) << name;
    EXPECT_GE(snr_db(reference, data->samples()), 100.0) << name;
    EXPECT_EQ(data->sample_rate(), 48000u);
  }
  EXPECT_EQ(decoded("s.opus")->file_sample_rate(), 44100u);
  EXPECT_EQ(decoded("m.opus")->file_sample_rate(), 22050u);
  EXPECT_EQ(decoded("s.opus")->frames(), 3u * 48000u);
}

TEST_F(Decoders, VorbisMatchesSoxWithinItsSixteenBitOutput) {
  run("oggenc -Q -o s.ogg src.wav");
  SoundRef data = decoded("s.ogg");
  ASSERT_TRUE(data);
  std::vector<float> reference = sox_decode("s.ogg");  // sox reads Vorbis as 16-bit
  ASSERT_EQ(data->samples().size(), reference.size());
  float worst = 0;
  for (std::size_t i = 0; i < reference.size(); ++i)
    worst = std::max(worst, std::abs(data->samples()[i] - reference[i]));
  EXPECT_LE(worst, 1.0f / 32768.0f);
  EXPECT_EQ(data->frames(), 3u * 44100u);
}

TEST_F(Decoders, VorbisAndMp3MatchFfmpegsOwnDecoders) {
  // ffmpeg decodes both with decoders of its own, independent of the
  // libraries used here; the float outputs agree to well within what either
  // codec preserves. ffmpeg keeps the last Vorbis page whole where the stream
  // ends earlier, so only the source's length is compared.
  run("oggenc -Q -o x.ogg src.wav && oggenc -Q -o xm.ogg mono.wav");
  run("ffmpeg -v error -y -i src.wav -c:a libmp3lame -b:a 192k x.mp3");
  run("ffmpeg -v error -y -i mono.wav -c:a libmp3lame -b:a 64k xm.mp3");
  const struct {
    const char* name;
    uint32_t frames;  // of the source
  } rows[] = {{"x.ogg", 3 * 44100}, {"xm.ogg", 2 * 22050}, {"x.mp3", 3 * 44100}, {"xm.mp3", 2 * 22050}};
  for (const auto& row : rows) {
    SoundRef data = decoded(row.name);
    ASSERT_TRUE(data) << row.name;
    EXPECT_EQ(data->frames(), row.frames) << row.name;
    run(std::string("ffmpeg -v error -y -i ") + row.name + " -f f32le " + row.name + ".ff");
    std::vector<float> reference = floats(std::string(row.name) + ".ff");
    ASSERT_GE(reference.size(), data->samples().size()) << row.name;
    float worst = 0;
    for (std::size_t i = 0; i < data->samples().size(); ++i)
      worst = std::max(worst, std::abs(data->samples()[i] - std::clamp(reference[i], -1.0f, 1.0f)));
    EXPECT_LE(worst, 1e-5f) << row.name;
  }
}

// The offset of a WAV file's data chunk header.
std::size_t data_chunk(std::span<const uint8_t> wav) {
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    if (std::memcmp(wav.data() + at, "data", 4) == 0) return at;
    uint32_t size = wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (uint32_t{wav[at + 7]} << 24);
    at += 8 + size + (size & 1);
  }
  return wav.size();
}

void put_u32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(Decoders, AdpcmWavIsSampleExactAgainstSox) {
  // Both codings from both encoders; sox's expansion follows the reference
  // rounding (ffmpeg's IMA decoder multiplies instead and differs by a few
  // units), so it is the one compared against.
  std::vector<std::string> names;
  for (const char* source : {"src", "mono"}) {
    std::string s = source;
    run("sox " + s + ".wav -e ima-adpcm " + s + ".sima.wav && sox " + s + ".wav -e ms-adpcm " + s + ".sms.wav");
    run("ffmpeg -v error -y -i " + s + ".wav -c:a adpcm_ima_wav " + s + ".fima.wav");
    run("ffmpeg -v error -y -i " + s + ".wav -c:a adpcm_ms " + s + ".fms.wav");
    for (const char* kind : {".sima.wav", ".sms.wav", ".fima.wav", ".fms.wav"}) names.push_back(s + kind);
  }
  // A last block cut short inside its codes, and one cut inside its header
  // (which adds nothing), decode as far as their bytes go.
  for (std::string name : {"src.sima.wav", "src.sms.wav", "mono.sms.wav", "mono.fima.wav"}) {
    for (std::size_t keep : {std::size_t{41}, std::size_t{5}}) {
      auto b = bytes(name);
      std::size_t data = data_chunk(b);
      std::size_t block = b[32] | (b[33] << 8);
      std::size_t size = 2 * block + keep;
      b.resize(data + 8 + size);
      put_u32(b, data + 4, static_cast<uint32_t>(size));
      put_u32(b, 4, static_cast<uint32_t>(b.size() - 8));
      std::string cut = "cut" + std::to_string(keep) + "_" + name;
      std::ofstream(path(cut), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
      names.push_back(cut);
    }
  }
  for (const std::string& name : names) {
    SoundRef data = decoded(name);
    ASSERT_TRUE(data) << name;
    std::vector<float> reference = sox_decode(name);
    ASSERT_EQ(data->samples().size(), reference.size()) << name;
    for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(data->samples()[i], reference[i]) << name << " " << i;
    // The plain reader leaves ADPCM to the probed path.
    std::string tag = name.find("ima") != std::string::npos ? "0x0011" : "0x0002";
    EXPECT_EQ(decode_wav(bytes(name)).error().message(), "Audio decode error (wav): unsupported WAV format tag " + tag);
  }
}

TEST_F(Decoders, DamagedAdpcmGivesItsErrors) {
  run("sox src.wav -e ima-adpcm e.ima.wav && sox src.wav -e ms-adpcm e.ms.wav && sox mono.wav -e ms-adpcm m.ms.wav");
  struct Case {
    const char* what;
    const char* file;
    std::size_t at;
    bool in_data;  // `at` counts from the data chunk's body, else from the file's start
    std::vector<uint8_t> patch;
    const char* message;
  };
  // The fmt chunk's body starts at 20: the block size is at 32, the bits at
  // 34, the predictor count of Microsoft ADPCM at 40.
  const Case cases[] = {
      {"an IMA step index past the table", "e.ima.wav", 2, true, {89}, "IMA ADPCM step index 89 is out of range"},
      {"a predictor the fmt chunk lacks", "e.ms.wav", 1, true, {7}, "ADPCM predictor 7 is not in the fmt chunk"},
      {"3-bit codes", "e.ima.wav", 34, false, {3, 0}, "unsupported ADPCM bit depth 3"},
      {"a block smaller than its headers", "m.ms.wav", 32, false, {7, 0}, "ADPCM block size 7 does not fit 1 channels"},
      {"IMA codes not in whole groups", "e.ima.wav", 32, false, {10, 0}, "ADPCM block size 10 does not fit 2 channels"},
      {"no predictors", "e.ms.wav", 40, false, {0, 0}, "ADPCM fmt chunk lacks its predictors"},
  };
  for (const Case& c : cases) {
    auto b = bytes(c.file);
    std::size_t at = c.in_data ? data_chunk(b) + 8 + c.at : c.at;
    std::memcpy(b.data() + at, c.patch.data(), c.patch.size());
    auto result = decode_sound(b);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().message(), std::string("Audio decode error (codec): ") + c.message) << c.what;
  }
}

// Ogg page checksum (polynomial 0x04C11DB7, no reflection), for patching headers.
uint32_t ogg_crc(std::span<const uint8_t> page) {
  uint32_t crc = 0;
  for (uint8_t b : page) {
    crc ^= uint32_t{b} << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Patches the first page of an Ogg file and fixes its checksum.
std::vector<uint8_t> patch_first_page(std::vector<uint8_t> file, std::size_t packet_offset,
                                      std::span<const uint8_t> patch) {
  std::size_t segments = file[26];
  std::size_t body = 0;
  for (std::size_t i = 0; i < segments; ++i) body += file[27 + i];
  std::size_t start = 27 + segments;
  std::memcpy(file.data() + start + packet_offset, patch.data(), patch.size());
  std::memset(file.data() + 22, 0, 4);
  uint32_t crc = ogg_crc({file.data(), start + body});
  for (int i = 0; i < 4; ++i) file[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return file;
}

TEST_F(Decoders, OpusHeaderRules) {
  run("opusenc --quiet mono.wav h.opus");
  auto original = bytes("h.opus");
  SoundRef plain = *decode_ogg_opus(original);

  // Gain -5120 (-20 dB) multiplies every sample by 0.1.
  const uint8_t gain[] = {0x00, 0xEC};
  SoundRef quiet = *decode_ogg_opus(patch_first_page(original, 16, gain));
  ASSERT_EQ(quiet->frames(), plain->frames());
  for (std::size_t i = 0; i < plain->samples().size(); i += 97)
    ASSERT_FLOAT_EQ(quiet->samples()[i], plain->samples()[i] * std::pow(10.0f, -1.0f));

  const uint8_t v15[] = {15}, v16[] = {16}, ch0[] = {0};
  EXPECT_TRUE(decode_ogg_opus(patch_first_page(original, 8, v15)).has_value());
  EXPECT_EQ(decode_ogg_opus(patch_first_page(original, 8, v16)).error().message(),
            "Audio decode error (ogg-opus): unsupported OpusHead version 16");
  EXPECT_EQ(decode_ogg_opus(patch_first_page(original, 9, ch0)).error(), AudioError::unsupported_channels(0));

  // A pre-skip larger than everything decoded leaves no frames; input rate 0 reads as 48000.
  const uint8_t huge_skip[] = {0xFF, 0xFF}, rate0[] = {0, 0, 0, 0};
  auto cut = patch_first_page(original, 10, huge_skip);
  cut.resize(4000);  // the first pages only
  EXPECT_EQ((*decode_ogg_opus(cut))->frames(), 0u);
  EXPECT_EQ((*decode_ogg_opus(patch_first_page(original, 12, rate0)))->file_sample_rate(), 48000u);
}

TEST_F(Decoders, DamagedFilesGiveTheirErrors) {
  run("opusenc --quiet src.wav d.opus && oggenc -Q -o d.ogg src.wav && flac -s -f -o d.flac src.wav");
  run("ffmpeg -v error -y -i src.wav -c:a libmp3lame d.mp3");
  for (const char* name : {"src.wav", "d.opus", "d.ogg", "d.flac", "d.mp3"}) {
    auto full = bytes(name);
    SoundRef whole = *decode_sound(full);
    auto truncated = std::vector<uint8_t>(full.begin(), full.begin() + full.size() / 2);
    auto flipped = full;
    for (std::size_t i = full.size() / 2; i < full.size() / 2 + 16; ++i) flipped[i] ^= 0x5A;
    auto cut = decode_sound(truncated);
    auto bad = decode_sound(flipped);
    std::string n = name;
    if (n == "src.wav") {
      ASSERT_FALSE(cut.has_value());
      EXPECT_EQ(cut.error().kind, AudioError::Kind::Decode);
      EXPECT_NE(cut.error().message().find("data chunk is shorter than stated"), std::string::npos);
      ASSERT_TRUE(bad.has_value());  // flipped PCM is still PCM
    } else if (n == "d.opus" || n == "d.ogg") {
      // A page that fails its checksum leaves a hole; a cut file ends early.
      ASSERT_FALSE(bad.has_value()) << n;
      EXPECT_NE(bad.error().message().find("lost or corrupt data in the Ogg stream"), std::string::npos) << n;
      if (n == "d.opus") {
        EXPECT_EQ(
            bad.error().message(),
            "Audio decode error (ogg-opus): error reading Ogg Opus packet: lost or corrupt data in the Ogg stream");
      }
      ASSERT_TRUE(cut.has_value()) << n;
      EXPECT_LT((*cut)->frames(), whole->frames());
    } else {
      // FLAC and MP3 skip a corrupt frame and end at the cut.
      ASSERT_TRUE(cut.has_value()) << n;
      EXPECT_LT((*cut)->frames(), whole->frames());
      ASSERT_TRUE(bad.has_value()) << n;
      EXPECT_LE((*bad)->frames(), whole->frames());
    }
  }
}

// The pages of an Ogg file, each as its offset and length.
std::vector<std::pair<std::size_t, std::size_t>> ogg_pages(std::span<const uint8_t> file) {
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  for (std::size_t at = 0; at + 27 <= file.size();) {
    std::size_t segments = file[at + 26];
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) length += file[at + 27 + i];
    pages.emplace_back(at, length);
    at += length;
  }
  return pages;
}

// Sets the granule position of an Ogg file's last page and fixes its checksum.
std::vector<uint8_t> with_last_granule(std::vector<uint8_t> file, uint64_t granule) {
  auto [at, length] = ogg_pages(file).back();
  for (int i = 0; i < 8; ++i) file[at + 6 + i] = static_cast<uint8_t>(granule >> (8 * i));
  std::memset(file.data() + at + 22, 0, 4);
  uint32_t crc = ogg_crc({file.data() + at, length});
  for (int i = 0; i < 4; ++i) file[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return file;
}

TEST_F(Decoders, OpusEndTrimmingFollowsTheLastGranule) {
  // One second of 48 kHz stereo: opusenc writes a pre-skip of 312 and ends the
  // stream at granule 48312.
  run("sox -n -r 48000 -c 2 -b 16 sec.wav synth 1 sine 500 vol 0.5 && opusenc --quiet sec.wav sec.opus");
  auto original = bytes("sec.opus");
  const std::size_t id = 27 + original[26];
  ASSERT_EQ(original[id + 10] | (original[id + 11] << 8), 312);
  auto frames = [&](uint64_t granule) {
    auto data = decode_ogg_opus(with_last_granule(original, granule));
    EXPECT_TRUE(data.has_value()) << granule;
    return data ? (*data)->frames() : 0u;
  };
  EXPECT_EQ(frames(48312), 48000u);
  // Granule 0 arms no trimming: every frame after the pre-skip stays.
  const uint32_t untrimmed = frames(0);
  EXPECT_GT(untrimmed, 48000u);
  const struct {
    uint64_t granule;
    uint32_t frames;
  } rows[] = {
      {312 + 1000, 1000},
      {200, 0},  // ends before the pre-skip does
      {UINT64_MAX, untrimmed},
      // Positions too large for any sound (the top bit set) keep everything
      // rather than reading as negative and cutting the sound to nothing.
      {UINT64_MAX - 1, untrimmed},
      {uint64_t{1} << 63, untrimmed},
      {(uint64_t{1} << 63) + 312, untrimmed},
  };
  for (const auto& row : rows) EXPECT_EQ(frames(row.granule), row.frames) << row.granule;
}

TEST_F(Decoders, OpusStopsAtAPacketOfAnotherStream) {
  run("opusenc --quiet --serial 1 src.wav one.opus && opusenc --quiet --serial 2 mono.wav two.opus");
  auto one = bytes("one.opus");
  auto two = bytes("two.opus");
  auto pages = ogg_pages(one);
  ASSERT_GT(pages.size(), 4u);
  // The two header pages and the first page of sound, then a second stream
  // and the rest of the first: only the first page of sound decodes, and the
  // stream is not trimmed at its end.
  const std::size_t head = pages[3].first;
  std::vector<uint8_t> alone(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(head));
  std::vector<uint8_t> mixed = alone;
  mixed.insert(mixed.end(), two.begin(), two.end());
  mixed.insert(mixed.end(), one.begin() + static_cast<std::ptrdiff_t>(head), one.end());
  auto first = decode_ogg_opus(alone);
  auto both = decode_sound(mixed);
  ASSERT_TRUE(first.has_value() && both.has_value());
  EXPECT_GT((*first)->frames(), 0u);
  EXPECT_EQ((*both)->frames(), (*first)->frames());
  EXPECT_EQ(std::vector<float>((*both)->samples().begin(), (*both)->samples().end()),
            std::vector<float>((*first)->samples().begin(), (*first)->samples().end()));
}

// Expects the bytes to decode to a sound of no frames with these properties.
void expect_empty(std::span<const uint8_t> bytes, uint32_t rate, uint16_t channels, uint32_t file_rate) {
  auto empty = decode_sound(bytes);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ((*empty)->frames(), 0u);
  EXPECT_EQ((*empty)->sample_rate(), rate);
  EXPECT_EQ((*empty)->channels(), channels);
  EXPECT_EQ((*empty)->file_sample_rate(), file_rate);
}

TEST_F(Decoders, OpusOutputGainAndHeadersOnly) {
  run("opusenc --quiet src.wav g.opus");
  auto original = bytes("g.opus");
  SoundRef plain = *decode_ogg_opus(original);
  // Gain 0 leaves every sample as libopus gave it; otherwise the factor is
  // 10^(gain / 5120) and the product is clamped.
  const struct {
    int16_t gain;
    float factor;
  } rows[] = {{0, 1.0f}, {-5120, 0.1f}, {256, 1.12201846f}};
  for (const auto& row : rows) {
    const uint8_t gain[] = {static_cast<uint8_t>(row.gain), static_cast<uint8_t>(row.gain >> 8)};
    auto scaled = decode_ogg_opus(patch_first_page(original, 16, gain));
    ASSERT_TRUE(scaled.has_value()) << row.gain;
    ASSERT_EQ((*scaled)->frames(), plain->frames()) << row.gain;
    for (std::size_t i = 0; i < plain->samples().size(); i += 31) {
      float want = std::clamp(plain->samples()[i] * row.factor, -1.0f, 1.0f);
      if (row.gain == 0)
        ASSERT_EQ((*scaled)->samples()[i], plain->samples()[i]) << i;
      else
        ASSERT_NEAR((*scaled)->samples()[i], want, 1e-6f) << row.gain << " " << i;
    }
  }
  // The two header pages alone: a sound of no frames at 48 kHz.
  auto pages = ogg_pages(original);
  std::vector<uint8_t> headers(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(pages[2].first));
  expect_empty(headers, 48000, 2, 44100);
}

TEST_F(Decoders, SixChannelFilesAreRefusedByEveryDecoder) {
  run("sox -n -r 44100 -c 6 -b 16 six.wav synth 0.5 sine 440 && flac -s -f -o six.flac six.wav");
  run("oggenc -Q -o six.ogg six.wav && opusenc --quiet six.wav six.opus");
  for (const char* name : {"six.wav", "six.flac", "six.ogg", "six.opus"}) {
    auto result = decode_sound(bytes(name));
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), AudioError::unsupported_channels(6)) << name << ": " << result.error().message();
  }
}

TEST_F(Decoders, FlacStatedLengthCutsButNeverPads) {
  // 1152 frames in one block; the stream information's total is patched.
  run("sox -n -r 48000 -c 1 -b 16 block.wav synth 1152s sine 440 && flac -s -f -b 1152 -o block.flac block.wav");
  auto original = bytes("block.flac");
  ASSERT_EQ(std::string(original.begin(), original.begin() + 4), "fLaC");
  // Bytes 18 to 25: rate (20 bits), channels - 1 (3), bits - 1 (5), total frames (36).
  auto with_total = [&](uint64_t total) {
    auto b = original;
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | b[18 + i];
    word = (word & ~((uint64_t{1} << 36) - 1)) | total;
    for (int i = 7; i >= 0; --i, word >>= 8) b[18 + i] = static_cast<uint8_t>(word);
    return b;
  };
  const struct {
    uint64_t total;
    uint32_t frames;
  } rows[] = {{1152, 1152}, {1000, 1000}, {5000, 1152}, {0, 1152}};
  for (const auto& row : rows) {
    auto data = decode_sound(with_total(row.total));
    ASSERT_TRUE(data.has_value()) << row.total << ": " << data.error().message();
    EXPECT_EQ((*data)->frames(), row.frames) << row.total;
  }
  // The stream information alone, marked as the last metadata block: no frame
  // decodes, and the stated rate and channel count make an empty sound.
  std::vector<uint8_t> info(original.begin(), original.begin() + 4 + 4 + 34);
  info[4] |= 0x80;
  expect_empty(info, 48000, 1, 48000);
}

TEST_F(Decoders, WavFromFfmpegIsSampleExactAgainstSox) {
  // ffmpeg writes 24- and 32-bit integer and float data with the extensible
  // format tag, and 8-bit data unsigned.
  const char* codecs[] = {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le"};
  for (const char* codec : codecs) {
    for (const char* source : {"src", "mono"}) {
      std::string name = std::string(source) + "." + codec + ".wav";
      run(std::string("ffmpeg -v error -y -i ") + source + ".wav -c:a " + codec + " " + name);
      SoundRef data = decoded(name);
      ASSERT_TRUE(data) << name;
      std::vector<float> reference = sox_decode(name);
      ASSERT_EQ(data->samples().size(), reference.size()) << name;
      for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(data->samples()[i], reference[i]) << name << " " << i;
    }
  }
}

TEST_F(Decoders, WavEndingInsideAFrameKeepsItsWholeFrames) {
  // Stereo 16-bit data of 10 frames and then part of an eleventh: sox and
  // ffmpeg both play the ten whole frames.
  for (std::size_t extra : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    auto b = bytes("src.wav");
    std::size_t data = data_chunk(b);
    std::size_t size = 10 * 4 + extra;
    b.resize(data + 8 + size);
    put_u32(b, data + 4, static_cast<uint32_t>(size));
    put_u32(b, 4, static_cast<uint32_t>(b.size() - 8));
    std::string name = "part" + std::to_string(extra) + ".wav";
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    std::vector<float> reference = sox_decode(name);
    ASSERT_EQ(reference.size(), 20u) << name;
    for (auto result : {decode_wav(b), decode_sound(b)}) {
      ASSERT_TRUE(result.has_value()) << name << ": " << result.error().message();
      EXPECT_EQ(std::vector<float>((*result)->samples().begin(), (*result)->samples().end()), reference) << name;
    }
  }
}

TEST(DecoderEdges, WavSampleValuesAndHeaders) {
  const int32_t s16[] = {-32768, 32767, 0, 1};
  auto d16 = *decode_wav(testing_support::make_wav(8000, 1, 16, s16));
  EXPECT_EQ(std::vector<float>(d16->samples().begin(), d16->samples().end()),
            (std::vector<float>{-1.0f, 0.999969482421875f, 0.0f, 1.0f / 32768}));
  const int32_t s8[] = {0, 128, 255};
  auto d8 = *decode_wav(testing_support::make_wav(8000, 1, 8, s8));
  EXPECT_EQ(std::vector<float>(d8->samples().begin(), d8->samples().end()),
            (std::vector<float>{-1.0f, 0.0f, 0.9921875f}));
  // Float samples beyond the range clamp; NaN and infinities, which no real
  // sound holds, are silence. Every path a WAV file can take gives the same.
  const float sf[] = {1.5f, -2.0f, 0.25f, std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.5f};
  const std::vector<float> want_f{1.0f, -1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f};
  const auto float_wav = testing_support::make_float_wav(8000, 2, sf);
  const struct {
    const char* path;
    AudioResult<SoundRef> decoded;
  } float_rows[] = {{"decode_wav", decode_wav(float_wav)},
                    {"decode_sound", decode_sound(float_wav)},
                    {"decode_probed", decode_probed(float_wav, "wav")}};
  for (const auto& row : float_rows) {
    ASSERT_TRUE(row.decoded.has_value()) << row.path;
    const auto got = (*row.decoded)->samples();
    EXPECT_EQ(std::vector<float>(got.begin(), got.end()), want_f) << row.path;
  }

  EXPECT_EQ(decode_wav(testing_support::make_wav(0, 1, 16, s16)).error(), AudioError::invalid_sample_rate(0));
  const int32_t six[12] = {};
  EXPECT_EQ(decode_wav(testing_support::make_wav(8000, 6, 16, six)).error(), AudioError::unsupported_channels(6));
  // Through the format-detecting entry a refused WAV goes to the probed path,
  // which reports the same fault.
  EXPECT_EQ(decode_sound(testing_support::make_wav(8000, 6, 16, six)).error(), AudioError::unsupported_channels(6));
  auto empty = decode_sound(testing_support::make_wav(8000, 2, 16, {}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)->frames(), 0u);
}

// Integer samples of at most 16 bits are held as 16-bit integers, each the
// float the rule gives; a whole file handed over becomes the sound in place
// when it is mostly its samples, and every other file stays the caller's.
TEST(DecoderEdges, WavSamplesOfSixteenBitsOrFewerAreHeldAsSixteenBits) {
  using Storage = SoundData::Storage;
  // Enough samples that a file's header is a small part of it.
  std::vector<int32_t> pairs;
  for (int i = 0; i < 64; ++i)
    for (int32_t v : {-32768, 32767, 0, 1, -3, 12345, 4097 + i, -4097 - i}) pairs.push_back(v);
  auto patched = [](std::vector<uint8_t> b, std::size_t at, uint16_t value) {
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
    return b;
  };
  // A short sound behind a chunk of its own four times its size.
  auto behind_a_chunk = [&] {
    auto wav = testing_support::make_wav(8000, 2, 16, pairs);
    std::vector<uint8_t> b(wav.begin(), wav.begin() + 36);
    const uint8_t junk[8] = {'j', 'u', 'n', 'k', 128, 0, 0, 0};
    b.insert(b.end(), junk, junk + 8);
    b.resize(b.size() + 128, 0x55);
    b.insert(b.end(), wav.begin() + 36, wav.end());
    return b;
  };
  std::vector<float> s16, first_of_pairs, twelve;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    s16.push_back(static_cast<float>(pairs[i]) / 32768.0f);
    if (i % 2 == 0) first_of_pairs.push_back(static_cast<float>(pairs[i]) / 32768.0f);
    twelve.push_back(static_cast<float>(pairs[i] >> 4) / 2048.0f);  // the low four bits are padding
  }
  const int32_t s8[] = {0, 128, 255, 1};
  const int32_t s24[] = {-8388608, 8388607, 0, 1};
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<float> want;
    Storage storage;
    bool in_place;
  } rows[] = {
      {"16-bit stereo", testing_support::make_wav(8000, 2, 16, pairs), s16, Storage::Pcm16, true},
      {"16-bit mono", testing_support::make_wav(8000, 1, 16, pairs), s16, Storage::Pcm16, true},
      // The bits field says 12: each sample sits in the high bits of its two bytes.
      {"12 bits in 16", patched(testing_support::make_wav(8000, 1, 16, pairs), 34, 12), twelve, Storage::Pcm16, true},
      // One channel in frames of four bytes: the second two are padding.
      {"padded frames", patched(testing_support::make_wav(8000, 2, 16, pairs), 22, 1), first_of_pairs, Storage::Pcm16,
       false},
      {"behind a chunk", behind_a_chunk(), s16, Storage::Pcm16, false},
      {"8-bit",
       testing_support::make_wav(8000, 1, 8, s8),
       {-1.0f, 0.0f, 0.9921875f, -0.9921875f},
       Storage::Pcm16,
       false},
      {"24-bit",
       testing_support::make_wav(8000, 1, 24, s24),
       {-1.0f, 8388607.0f / 8388608.0f, 0.0f, 1.0f / 8388608},
       Storage::Float,
       false},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> handed = row.file;
    const struct {
      const char* path;
      AudioResult<SoundRef> decoded;
    } paths[] = {{"decode_wav", decode_wav(row.file)},
                 {"decode_sound", decode_sound(row.file)},
                 {"decode_probed", decode_probed(row.file, "wav")},
                 {"decode_wav_file", decode_wav_file(handed)}};
    for (const auto& p : paths) {
      ASSERT_TRUE(p.decoded.has_value()) << row.name << ", " << p.path << ": " << p.decoded.error().message();
      const SoundData& d = **p.decoded;
      const auto got = d.samples();
      EXPECT_EQ(std::vector<float>(got.begin(), got.end()), row.want) << row.name << ", " << p.path;
      EXPECT_EQ(d.storage(), row.storage) << row.name << ", " << p.path;
      const bool taken = std::string_view(p.path) == "decode_wav_file" && row.in_place;
      const uint64_t width = row.storage == Storage::Pcm16 ? 2 : 4;
      EXPECT_EQ(d.held_bytes(), taken ? row.file.size() : width * row.want.size()) << row.name << ", " << p.path;
    }
    // The file is the sound's once it converted in place, else still the caller's.
    EXPECT_EQ(handed, row.in_place ? std::vector<uint8_t>{} : row.file) << row.name;
  }
  // A refused file is left as it was for the next decoder.
  for (const auto& damaged : {patched(testing_support::make_wav(8000, 1, 16, pairs), 34, 0),
                              patched(testing_support::make_wav(8000, 1, 16, pairs), 22, 6),
                              patched(testing_support::make_wav(8000, 1, 16, pairs), 32, 1)}) {
    std::vector<uint8_t> handed = damaged;
    EXPECT_FALSE(decode_wav_file(handed).has_value());
    EXPECT_EQ(handed, damaged);
  }
}

TEST(DecoderEdges, WavHeaderFaultsAreTheReadersErrors) {
  const int32_t s16[] = {1, 2, 3, 4};
  // The fmt chunk's body starts at 20: channels at 22, block size at 32, bits at 34.
  const struct {
    std::size_t at;
    uint16_t value;
    const char* message;
  } rows[] = {
      {22, 0, "fmt chunk states no channels"},
      {32, 0, "fmt chunk states a block size of 0"},
      {34, 0, "unsupported WAV bit depth 0"},
      {34, 33, "unsupported WAV bit depth 33"},
  };
  for (const auto& row : rows) {
    auto b = testing_support::make_wav(8000, 1, 16, s16);
    b[row.at] = static_cast<uint8_t>(row.value);
    b[row.at + 1] = static_cast<uint8_t>(row.value >> 8);
    auto result = decode_wav(b);
    ASSERT_FALSE(result.has_value()) << row.message;
    EXPECT_EQ(result.error().message(), std::string("Audio decode error (wav): ") + row.message);
  }
}

TEST(DecoderEdges, RecognitionAndSoundData) {
  const uint8_t three[] = {1, 2, 3};
  EXPECT_EQ(decode_sound(three).error().message(), "Audio decode error (probe): audio buffer too short (< 4 bytes)");
  std::vector<uint8_t> page(34, 0);
  std::memcpy(page.data(), "OggS", 4);
  page[26] = 1;
  std::memcpy(page.data() + 28, "OpusHe", 6);
  EXPECT_FALSE(is_ogg_opus(page));  // 35 + 1 bytes are needed
  const uint8_t unknown[] = {0xFF, 0x1B, 0, 0, 0, 0};
  EXPECT_EQ(decode_sound(unknown).error().context, std::string_view(kProbeLabel));

  auto two = SoundData::create(44100, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  EXPECT_EQ((*two)->frames(), 2u);
  EXPECT_EQ((*two)->samples().size(), 4u);
  EXPECT_EQ(SoundData::create(0, 3, {}).error(), AudioError::invalid_sample_rate(0));
  EXPECT_EQ(AudioError::unsupported_channels(6).message(), "Unsupported audio channel count: 6 (expected 1 or 2)");
  EXPECT_EQ(AudioError::invalid_sample_rate(0).message(), "Invalid audio sample rate: 0");
  EXPECT_EQ(AudioError::io("x").message(), "I/O error: x");
  EXPECT_EQ(AudioError::invalid_movie("y").message(), "Invalid movie stream: y");
}

}  // namespace decoder_test
}  // namespace audio::decoder
