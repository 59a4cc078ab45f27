// Throughput of game-text decoding and encoding, beside the C library's iconv on
// the same text.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/encoding.h"

namespace {

using core::TextEncoding;
namespace enc = core::encoding;

// A lower bound on the corpus, not its exact size: the generator stops at the first size at or
// above this, so a final two-byte character can leave it one byte over.
constexpr std::size_t kTextBytes = 10 * 1024 * 1024;

// Game-like text: mostly two-byte characters (kana, kanji, punctuation) with
// runs of ASCII, drawn by a fixed generator so every run sees the same bytes.
std::vector<uint8_t> make_text(TextEncoding e) {
  std::vector<uint8_t> out;
  // The loop is entered with at most kTextBytes - 1 bytes and adds at most two, so this
  // reservation means the buffer never reallocates.
  out.reserve(kTextBytes + 2);
  uint32_t state = 12345;
  auto next = [&] {
    // A linear congruential step, wrapping modulo 2^32. Its low bits repeat after short periods,
    // so the shift drops the lowest eight.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  while (out.size() < kTextBytes) {
    uint32_t r = next();
    // Kinds 0-1 give ASCII, 2-4 hiragana and 5-9 kanji or hanzi, roughly 20, 30 and 50 percent of
    // the characters.
    uint32_t kind = r % 10;
    if (kind < 2) {
      out.push_back(static_cast<uint8_t>('a' + (r >> 4) % 26));
    } else if (e == TextEncoding::ShiftJis) {
      if (kind < 5) {  // hiragana
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(0x9F + (r >> 4) % 83));
      } else {  // level-1 kanji, rows 0x89-0x97
        out.push_back(static_cast<uint8_t>(0x89 + (r >> 4) % 15));
        uint8_t t = static_cast<uint8_t>(0x40 + (r >> 8) % 188);
        // Shift_JIS has no trail byte 0x7F, so values from there up move by one: offset 63 gives
        // 0x7F and becomes 0x80, and the last offset, 187, gives 0xFB and becomes 0xFC.
        if (t >= 0x7F) ++t;
        out.push_back(t);
      }
    } else {
      if (kind < 5) {  // hiragana
        out.push_back(0xA4);
        out.push_back(static_cast<uint8_t>(0xA1 + (r >> 4) % 83));
      } else {  // GB2312 level-1 hanzi, rows 0xB0-0xD6
        out.push_back(static_cast<uint8_t>(0xB0 + (r >> 4) % 39));
        out.push_back(static_cast<uint8_t>(0xA1 + (r >> 8) % 94));
      }
    }
  }
  return out;
}

struct Corpus {
  std::vector<uint8_t> game;
  std::string utf8;
};

const Corpus& corpus(TextEncoding e) {
  // Both corpora are built on the first call, whichever encoding is asked for, and live until
  // exit, so the returned reference stays valid. Callers fetch theirs before the timing loop,
  // which keeps this work out of the figures.
  static const Corpus sjis{make_text(TextEncoding::ShiftJis),
                           enc::decode(make_text(TextEncoding::ShiftJis), TextEncoding::ShiftJis)};
  static const Corpus gbk{make_text(TextEncoding::Gbk), enc::decode(make_text(TextEncoding::Gbk), TextEncoding::Gbk)};
  return e == TextEncoding::ShiftJis ? sjis : gbk;
}

const char* iconv_name(TextEncoding e) { return e == TextEncoding::ShiftJis ? "CP932" : "GBK"; }

void engine_decode(benchmark::State& state, TextEncoding e) {
  const Corpus& c = corpus(e);
  for (auto _ : state) {
    // The result is created and destroyed inside the loop, so its allocation is part of the
    // engine's time, whereas run_iconv reuses one buffer.
    std::string out = enc::decode(c.game, e);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.game.size()));
}

void engine_encode(benchmark::State& state, TextEncoding e) {
  const Corpus& c = corpus(e);
  for (auto _ : state) {
    std::vector<uint8_t> out = enc::encode(c.utf8, e);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.game.size()));
}

// One whole-buffer iconv call into an output sized like the engine's, which is
// the most favourable way to use it.
void run_iconv(benchmark::State& state, const char* to, const char* from, const void* in, std::size_t in_size,
               std::size_t out_size, std::size_t counted) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::string out(out_size, '\0');
  for (auto _ : state) {
    // A call without input puts the descriptor back in its initial state, so no shift state
    // carries over between rounds.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv advances both pointers and lowers both counts as it converts, so the four are set
    // afresh each round.
    char* src = const_cast<char*>(static_cast<const char*>(in));
    std::size_t src_left = in_size;
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed on the text");
      // Leaving by break rather than return still reaches iconv_close.
      break;
    }
    benchmark::DoNotOptimize(dst);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * counted));
}

void iconv_decode(benchmark::State& state, TextEncoding e) {
  const Corpus& c = corpus(e);
  // Twice the input is ample: ASCII stays one byte, and the corpus's two-byte characters become
  // three in UTF-8.
  run_iconv(state, "UTF-8", iconv_name(e), c.game.data(), c.game.size(), c.game.size() * 2 + 16, c.game.size());
}

void iconv_encode(benchmark::State& state, TextEncoding e) {
  const Corpus& c = corpus(e);
  run_iconv(state, iconv_name(e), "UTF-8", c.utf8.data(), c.utf8.size(), c.utf8.size() + 16, c.game.size());
}

// Throughput is counted in game-encoded bytes in both directions.
BENCHMARK_CAPTURE(engine_decode, sjis, TextEncoding::ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(iconv_decode, sjis, TextEncoding::ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine_encode, sjis, TextEncoding::ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(iconv_encode, sjis, TextEncoding::ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine_decode, gbk, TextEncoding::Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(iconv_decode, gbk, TextEncoding::Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine_encode, gbk, TextEncoding::Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(iconv_encode, gbk, TextEncoding::Gbk)->Unit(benchmark::kMillisecond);

}  // namespace
