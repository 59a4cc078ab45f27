// zlib size rules (against streams from the system zlib) and MT19937 (against std::mt19937).
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "core/mt19937.h"
#include "core/try.h"
#include "core/zlib.h"
#include "core/zlib_stream.h"

namespace zlib_mt_test {

namespace {

// compressBound gives the worst-case size, so compress2 cannot run out of room. n goes in as the
// capacity and comes back as the length written, which is why the buffer is cut to it.
std::vector<uint8_t> system_compress(const std::vector<uint8_t>& data, int level = 6) {
  uLongf n = compressBound(data.size());
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), data.size(), level), Z_OK);
  out.resize(n);
  return out;
}

// Fixed data, so a failure repeats: byte 8 is 56 ^ 1 = 57. The pattern starts over after 2048
// bytes, so the longer samples compress well.
std::vector<uint8_t> sample(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7) ^ (i >> 3));
  return v;
}

TEST(Zlib, InflateExactSizes) {
  auto plain = sample(10);
  auto z = system_compress(plain);
  EXPECT_EQ(*core::zlib::inflate_exact(z, 10), plain);
  // The size must match in both directions: 9 leaves output over, and 11 asks for a byte the
  // stream does not hold.
  EXPECT_FALSE(core::zlib::inflate_exact(z, 9));
  EXPECT_FALSE(core::zlib::inflate_exact(z, 11));
  auto empty = system_compress({});
  // Size 0 is a success with an empty vector, not an error.
  EXPECT_EQ(core::zlib::inflate_exact(empty, 0)->size(), 0u);
  auto trailing = z;
  // Exactness is about the output; input left over after the stream's end does not fail the call.
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(*core::zlib::inflate_exact(trailing, 10), plain);
  auto truncated = z;
  // The stream ends in a four-byte checksum, so this cut leaves the ten data bytes whole and
  // removes three of the checksum's. Having all the output is not enough; the stream has to reach
  // its end.
  truncated.resize(z.size() - 3);
  EXPECT_FALSE(core::zlib::inflate_exact(truncated, 10));
  // These bytes fail at the zlib header: 0x0102 is 258, which is not a multiple of 31.
  EXPECT_EQ(core::zlib::inflate_exact(std::vector<uint8_t>{1, 2, 3}, 3).error().message(),
            "Zlib decompression failed");
}

TEST(Zlib, InflateExactLargeAcrossInputSteps) {
  std::vector<uint8_t> plain(3'000'000);
  std::mt19937 noise(7);
  for (auto& b : plain) b = static_cast<uint8_t>(noise() % 16);  // compresses, but not to nothing
  auto z = system_compress(plain, 1);
  // Guards the premise of the test: a smaller stream would not show that input beyond 64 KiB is
  // carried on correctly. Four random bits in each byte leave roughly half of the 3,000,000 bytes.
  ASSERT_GT(z.size(), 64u * 1024);
  EXPECT_EQ(*core::zlib::inflate_exact(z, plain.size()), plain);
  EXPECT_EQ(*core::zlib::inflate_to_end(z, 0), plain);
}

TEST(Zlib, SizesBeyondTheDeflateBoundAreRefusedBeforeAllocating) {
  // A 20-byte stream cannot honestly hold 4 GiB; the request fails at once.
  auto z = system_compress(sample(10));
  // The size asked for is 4 GiB less one byte, the largest 32-bit value, so it must be weighed
  // against the stream's length and not just its type's range.
  EXPECT_FALSE(core::zlib::inflate_exact(z, 0xFFFFFFFFull));
  // Highly compressible data near the bound still inflates.
  std::vector<uint8_t> zeros(1 << 20, 0);
  // Zeros come close to deflate's limit of about 1032 to 1: 1 MiB shrinks to roughly 1 KiB. A
  // bound set too tight would refuse this valid stream.
  auto zz = system_compress(zeros, 9);
  EXPECT_LE(zeros.size(), core::zlib::max_inflated_size(zz.size()));
  EXPECT_EQ(core::zlib::inflate_exact(zz, zeros.size())->size(), zeros.size());
}

TEST(Zlib, InflateToEndAndCompress) {
  auto plain = sample(5000);
  auto z = system_compress(plain);
  // The hint must not change the result, whether it is absent, far too small, exact or far too
  // large.
  for (std::size_t hint : {0u, 1u, 5000u, 1u << 20}) EXPECT_EQ(*core::zlib::inflate_to_end(z, hint), plain);
  auto truncated = z;
  truncated.resize(z.size() / 2);
  // A stream that stops early is an error here too; the part already inflated is not returned as
  // if it were the whole.
  EXPECT_FALSE(core::zlib::inflate_to_end(truncated, 0));
  for (int level : {1, 6}) {
    auto ours = core::zlib::compress(plain, level);
    ASSERT_TRUE(ours);
    uLongf n = plain.size();
    std::vector<uint8_t> back(n);
    ASSERT_EQ(uncompress(back.data(), &n, ours->data(), ours->size()), Z_OK);
    EXPECT_EQ(back, plain);
  }
}

// The streams deflated piece by piece inflate with the system zlib to their
// input, and the system's streams read back piece by piece, for inputs and
// reads of every size around the steps the streams take (the deflater's
// 64 KiB pieces of output and 1 MiB steps of input).
TEST(ZlibStream, PiecesOfEverySizeRoundTripWithTheSystemZlib) {
  std::mt19937 noise(11);
  std::vector<uint8_t> plain((1u << 20) + 70000);
  // Compresses about 2:1, so that the output crosses the deflater's pieces.
  for (auto& b : plain) b = static_cast<uint8_t>(noise() % 16);
  // The sizes sit just below, at and above 64 KiB and just above 1 MiB. The last exceeds the whole
  // input of 1,118,576 bytes, so it makes a single write.
  for (std::size_t piece : {1u, 4095u, 65535u, 65536u, 65537u, (1u << 20) + 1, 3u << 20}) {
    std::vector<uint8_t> stream;
    std::size_t calls = 0;
    // The sink appends to stream and counts its calls, so both locals must outlive the deflater's
    // last call to it.
    auto deflater = core::zlib::DeflateStream::create(1, [&](std::span<const uint8_t> p) -> core::CoreResult<void> {
      EXPECT_LE(p.size(), 64u * 1024) << piece;
      stream.insert(stream.end(), p.begin(), p.end());
      ++calls;
      return {};
    });
    ASSERT_TRUE(deflater);
    // Single-byte pieces stop at 5000 bytes, which keeps the loop to 5000 writes instead of over a
    // million.
    const std::size_t input = piece == 1 ? 5000 : plain.size();
    for (std::size_t at = 0; at < input; at += piece)
      ASSERT_TRUE(deflater->write(std::span(plain).subspan(at, std::min(piece, input - at))));
    // finish has to come before the totals and the comparison, since deflate holds back output
    // until it is told that the input is over.
    ASSERT_TRUE(deflater->finish());
    EXPECT_EQ(deflater->bytes_in(), input);
    EXPECT_EQ(deflater->bytes_out(), stream.size());
    EXPECT_GT(calls, 0u);
    // The same stream as one call at the same level makes.
    EXPECT_EQ(stream, system_compress({plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(input)}, 1)) << piece;
    uLongf n = input;
    std::vector<uint8_t> back(n);
    ASSERT_EQ(uncompress(back.data(), &n, stream.data(), stream.size()), Z_OK) << piece;
    EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin())) << piece;

    core::zlib::InflateStream inflater(stream);
    std::vector<uint8_t> read;
    // The same piece size now drives the reads, so output is also drained a byte at a time or in
    // one go.
    std::vector<uint8_t> buf(piece);
    for (;;) {
      auto got = inflater.read(buf);
      ASSERT_TRUE(got) << piece;
      read.insert(read.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
      // A short read marks the end. With one-byte pieces all 5000 reads are full, and a further
      // read that returns 0 ends the loop.
      if (*got < buf.size()) break;
    }
    EXPECT_TRUE(inflater.at_end());
    // Reading again after the end is no error and gives 0 bytes.
    EXPECT_EQ(*inflater.read(buf), 0u);
    EXPECT_EQ(read.size(), input) << piece;
    EXPECT_TRUE(std::equal(read.begin(), read.end(), plain.begin())) << piece;
  }
}

// A stream cut short or damaged fails its read, and every read after; bytes
// after the stream's end are not read; the sink's error stops the deflater.
TEST(ZlibStream, DamagedStreamsAndSinkErrors) {
  const auto plain = sample(100000);
  const auto z = system_compress(plain, 1);
  // TRY hands a failed read straight to the caller, dropping what was gathered; a short read ends
  // the loop as success. A cut stream must therefore report an error, not merely a short count.
  auto read_all = [](std::span<const uint8_t> stream) -> core::CoreResult<std::vector<uint8_t>> {
    core::zlib::InflateStream inflater(stream);
    std::vector<uint8_t> out, buf(4096);
    for (;;) {
      const std::size_t got = TRY(inflater.read(buf));
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
      if (got < buf.size()) return out;
    }
  };
  auto trailing = z;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(*read_all(trailing), plain);
  // The cuts leave nothing, half of the two-byte header, half of the stream, and all but the last
  // checksum byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, z.size() / 2, z.size() - 1}) {
    auto r = read_all(std::span(z).first(cut));
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error().message(), "Zlib decompression failed");
  }
  auto flipped = z;
  flipped[z.size() - 2] ^= 0x40;  // inside the checksum
  EXPECT_FALSE(read_all(flipped));
  core::zlib::InflateStream broken(std::span(z).first(z.size() / 2));
  // The buffer is larger than the 100000 bytes of plain data, so the first read runs into the cut.
  // The second shows that the failure is kept.
  std::vector<uint8_t> buf(1 << 20);
  EXPECT_FALSE(broken.read(buf));
  EXPECT_FALSE(broken.read(buf));

  int pieces = 0;
  auto deflater = core::zlib::DeflateStream::create(1, [&](std::span<const uint8_t>) -> core::CoreResult<void> {
    // Only the second call fails; a third would succeed. A deflater that forgot the error would go
    // on writing with a gap in its output.
    if (++pieces == 2) return std::unexpected(core::CoreError::io("disk full"));
    return {};
  });
  ASSERT_TRUE(deflater);
  // Full random bytes do not compress, so 1 MiB needs many 64 KiB pieces and the sink's error
  // arises inside this one write.
  std::vector<uint8_t> noise(1 << 20);
  std::mt19937 gen(3);
  for (auto& b : noise) b = static_cast<uint8_t>(gen());
  auto w = deflater->write(noise);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "I/O error: disk full");
  EXPECT_EQ(pieces, 2);
  // Both calls fail without reaching the sink, as the count staying at 2 shows.
  EXPECT_FALSE(deflater->write(noise));
  EXPECT_FALSE(deflater->finish());
  EXPECT_EQ(pieces, 2);
}

TEST(Mt19937, SeedingRoutine) {
  core::Mt19937 g(1);
  // Each word is the one before times 69069, modulo 2^32: 69069 * 69069 = 4770526761, less
  // 4294967296 is 475559465.
  EXPECT_EQ(g.state()[1], 69069u);
  EXPECT_EQ(g.state()[2], 475559465u);
  core::Mt19937 a(4), b(4);
  // Calling seed(4) is not the same as constructing with 4. The reseeded b runs one draw ahead of
  // a generator constructed with 5: its second draw equals c's third, hence the extra draws from
  // c.
  b.seed(4);
  core::Mt19937 c(5);
  c.next_u32();
  EXPECT_NE(a.next_u32(), b.next_u32());
  c.next_u32();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.next_u32(), c.next_u32());
}

TEST(Mt19937, MatchesStandardGeneratorFromTheSameState) {
  for (uint32_t seed : {4357u, 1u, 0xDEADBEEFu}) {
    core::Mt19937 ours(seed);
    // The standard engine seeds itself differently, so the state is copied through its text form:
    // 624 words, then the position.
    std::stringstream state;
    for (uint32_t w : ours.state()) state << w << ' ';
    state << 624;  // std::mt19937 regenerates on its next draw, as ours does
    std::mt19937 theirs;
    state >> theirs;
    // 2000 draws pass the 624-word block three times, so regeneration from an already regenerated
    // state is compared too.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ours.next_u32(), theirs()) << "seed " << seed << " draw " << i;
  }
  core::Mt19937 g(4357);
  EXPECT_EQ(g.next_u32(), 3510405877u);
  EXPECT_EQ(g.next_u32(), 4290933890u);
  EXPECT_EQ(g.next_u32(), 2191955339u);
}

TEST(Mt19937, KeystreamUndoesItself) {
  auto data = sample(1000);
  auto copy = data;
  core::mt19937::xor_keystream(copy, 0x1234);
  // Without this check a function that did nothing would pass the test.
  EXPECT_NE(copy, data);
  core::mt19937::xor_keystream(copy, 0x1234);
  EXPECT_EQ(copy, data);
  std::vector<uint8_t> none;
  core::mt19937::xor_keystream(none, 1);
  EXPECT_TRUE(none.empty());
}

}  // namespace

}  // namespace zlib_mt_test
