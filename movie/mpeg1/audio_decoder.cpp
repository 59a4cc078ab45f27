// The Layer II decoder: header search, allocation tables, scale factors,
// integer dequantisation and the synthesis filter bank.
#include "movie/mpeg1/audio_decoder.h"

#include "movie/mpeg1/audio_tables.h"
#include "movie/mpeg1/synthesis.h"

namespace movie::mpeg1 {
namespace {

constexpr int32_t kSampleRates[4] = {44100, 48000, 32000, 0};
// Layer II bit rates in kbit/s by the header's code minus 1.
constexpr int32_t kBitRates[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

enum Mode : uint32_t { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kSingleChannel = 3 };

// The quantisation classes in order of their level counts.
constexpr QuantClass quant_class(uint16_t levels, uint8_t bits, bool grouped) {
  return {levels, bits, grouped, requantize_reciprocal(levels)};
}
constexpr QuantClass kClasses[17] = {
    quant_class(3, 5, true),       quant_class(5, 7, true),       quant_class(7, 3, false),
    quant_class(9, 10, true),      quant_class(15, 4, false),     quant_class(31, 5, false),
    quant_class(63, 6, false),     quant_class(127, 7, false),    quant_class(255, 8, false),
    quant_class(511, 9, false),    quant_class(1023, 10, false),  quant_class(2047, 11, false),
    quant_class(4095, 12, false),  quant_class(8191, 13, false),  quant_class(16383, 14, false),
    quant_class(32767, 15, false), quant_class(65535, 16, false),
};

// The class (index into kClasses) of each allocation code from 1 on, for the
// subband groups of the allocation tables.
struct AllocationGroup {
  uint8_t subbands;
  uint8_t nbal;
  uint8_t classes[15];
};
constexpr AllocationGroup kGroupHigh0 = {3, 4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocationGroup kGroupHigh1 = {8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr AllocationGroup kGroupHigh2 = {12, 3, {0, 1, 2, 3, 4, 5, 16}};
constexpr AllocationGroup kGroupHigh3 = {4, 2, {0, 1, 16}};
constexpr AllocationGroup kGroupHigh4 = {3, 2, {0, 1, 16}};
constexpr AllocationGroup kGroupLow0 = {2, 4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocationGroup kGroupLow1 = {6, 3, {0, 1, 3, 4, 5, 6, 7}};
constexpr AllocationGroup kGroupLow2 = {10, 3, {0, 1, 3, 4, 5, 6, 7}};

struct AllocationTable {
  int groups;
  const AllocationGroup* group[5];
};
// The four tables: 27 subbands (middle rates, and every rate from 96 kbit/s per
// channel at 48 kHz), 30 subbands (high rates at 44.1 and 32 kHz), 8 and 12
// subbands (low rates at 44.1/48 and at 32 kHz).
enum TableId { kTable27 = 0, kTable30 = 1, kTable8 = 2, kTable12 = 3 };
constexpr AllocationTable kTables[4] = {
    {4, {&kGroupHigh0, &kGroupHigh1, &kGroupHigh2, &kGroupHigh3, nullptr}},
    {5, {&kGroupHigh0, &kGroupHigh1, &kGroupHigh2, &kGroupHigh3, &kGroupHigh4}},
    {2, {&kGroupLow0, &kGroupLow1, nullptr, nullptr, nullptr}},
    {2, {&kGroupLow0, &kGroupLow2, nullptr, nullptr, nullptr}},
};

// Subband to allocation group, per table.
struct SubbandLayout {
  int sblimit = 0;
  const AllocationGroup* group[32] = {};
};
struct Layouts {
  SubbandLayout table[4];
};
const Layouts& layouts() {
  static const Layouts l = [] {
    Layouts out;
    for (int t = 0; t < 4; ++t) {
      int sb = 0;
      for (int g = 0; g < kTables[t].groups; ++g)
        for (int k = 0; k < kTables[t].group[g]->subbands; ++k) out.table[t].group[sb++] = kTables[t].group[g];
      out.table[t].sblimit = sb;
    }
    return out;
  }();
  return l;
}

// 2^25 x 2^(-n/3) for n = 0, 1, 2: the scale factors of index 0 to 2; every
// further three indexes halve them.
constexpr int64_t kScaleBase[3] = {33554432, 26632170, 21137968};

// Output scaling: samples carry 2^24 times the standard's requantised values
// and the window 32768 times its coefficients, so dividing by 2^39 gives the
// standard's output level.
constexpr float kOutputScale = 549755813888.0f;
// Dividing by a power of two and multiplying by its reciprocal round the same
// exact quotient, so the product gives the division's bits.
constexpr float kOutputFactor = 1.0f / kOutputScale;

}  // namespace

AudioDecoder::AudioDecoder() {
  for (int i = 0; i < 257; ++i) {
    const float v = static_cast<float>(kSynthesisWindowHalf[i]) / 2.0f;  // coefficient x 32768
    m_d[i] = v;
    if (i != 0) m_d[512 - i] = (i & 63) != 0 ? -v : v;
  }
  for (int i = 0; i < 512; ++i) m_d[512 + i] = m_d[i];
}

int32_t AudioDecoder::sample_rate() const { return kSampleRates[m_samplerate_index & 3]; }

void AudioDecoder::rewind() {
  m_next_frame_data_size = 0;
  m_samples_decoded = 0;
  m_time = 0.0;
}

bool AudioDecoder::has_header(BitBuffer& buffer, Loader* loader) {
  if (m_has_header) return true;
  m_buf = &buffer;
  m_loader = loader;
  m_next_frame_data_size = decode_header();
  return m_has_header;
}

uint64_t AudioDecoder::decode_header() {
  BitBuffer& b = *m_buf;
  if (!b.has(48, m_loader)) return 0;
  b.skip_bytes(0x00, m_loader);
  const bool synced = b.has(11, m_loader) && read(11) == 0x7FF;
  if (!synced && !b.find_frame_sync()) return 0;
  m_version = read(2);
  m_layer = read(2);
  const bool crc = read(1) == 0;
  if (m_version != 3 || m_layer != 2) return 0;
  if (!b.has(4, m_loader)) return 0;
  const int32_t code = static_cast<int32_t>(read(4));
  if (code < 1 || code > 14) return 0;
  const uint32_t bitrate_index = static_cast<uint32_t>(code - 1);
  const uint32_t samplerate_index = read(2);
  if (samplerate_index == 3) return 0;
  const uint32_t padding = read(1);
  b.skip(1, m_loader);
  const uint32_t mode = read(2);
  // Later headers must match the first in bit rate, sampling frequency and
  // channel count; encoders switch freely between the two-channel modes (plain
  // and joint stereo) from frame to frame.
  const bool channels_differ = (mode == kSingleChannel) != (m_mode == kSingleChannel);
  if (m_has_header && (bitrate_index != m_bitrate_index || samplerate_index != m_samplerate_index || channels_differ))
    return 0;
  m_bitrate_index = bitrate_index;
  m_samplerate_index = samplerate_index;
  m_mode = mode;
  m_has_header = true;
  if (mode == kJointStereo) {
    m_bound = (read(2) + 1) * 4;
  } else {
    b.skip(2, m_loader);
    m_bound = mode == kSingleChannel ? 0 : 32;
  }
  b.skip(4, m_loader);
  if (crc) b.skip(16, m_loader);
  const uint64_t size =
      static_cast<uint64_t>(kBitRates[bitrate_index]) * 144000 / kSampleRates[samplerate_index] + padding;
  const uint64_t header = crc ? 6 : 4;
  return size < header ? 0 : size - header;
}

void AudioDecoder::read_codes(int channel, int subband, std::array<int32_t, 3>& codes) {
  const QuantClass* q = m_allocation[channel][subband];
  if (!q) return;
  if (q->grouped) {
    const auto v = static_cast<uint32_t>(read(q->bits));
    // Only three classes are grouped; fixed divisors spare the divisions.
    auto split = [&](uint32_t levels) {
      codes[0] = static_cast<int32_t>(v % levels);
      codes[1] = static_cast<int32_t>((v / levels) % levels);
      codes[2] = static_cast<int32_t>(v / levels / levels);
    };
    switch (q->levels) {
      case 3: split(3); break;
      case 5: split(5); break;
      case 9: split(9); break;
      default: split(q->levels); break;
    }
  } else if (m_buf->available() >= 48) {
    // All three codes (at most 3 x 16 bits) are held: one peek gives the bits
    // the three reads would, and no read can load.
    const uint64_t i = m_buf->bit_index();
    uint64_t w;
    __builtin_memcpy(&w, m_buf->data() + (i >> 3), 8);
    w = __builtin_bswap64(w) << (i & 7);
    const unsigned bits = q->bits;
    codes[0] = static_cast<int32_t>(w >> (64 - bits));
    codes[1] = static_cast<int32_t>((w << bits) >> (64 - bits));
    codes[2] = static_cast<int32_t>((w << (2 * bits)) >> (64 - bits));
    m_buf->set_bit_index(i + 3 * bits);
  } else {
    codes[0] = static_cast<int32_t>(read(q->bits));
    codes[1] = static_cast<int32_t>(read(q->bits));
    codes[2] = static_cast<int32_t>(read(q->bits));
  }
}

void AudioDecoder::dequantize(int channel, int subband, int part, const std::array<int32_t, 3>& codes) {
  const QuantClass* q = m_allocation[channel][subband];
  auto& out = m_sample[channel];
  if (!q) {
    out[0][subband] = out[1][subband] = out[2][subband] = 0;
    return;
  }
  // The standard's requantisation, (2c - (levels - 1)) / levels times the scale
  // factor, in units of 2^-24 with one rounding: the factor holds 2^24 times
  // the scale factor.
  const int64_t factor = m_factor[channel][subband][part];
  for (int i = 0; i < 3; ++i) out[i][subband] = requantize(codes[i], q->levels, q->reciprocal, factor);
}

const AudioDecoder::Output* AudioDecoder::decode(BitBuffer& buffer, Loader* loader) {
  m_buf = &buffer;
  m_loader = loader;
  while (m_next_frame_data_size == 0) {
    if (!buffer.has(48, loader)) return nullptr;
    // A header that fails is passed over; the search goes on after it.
    m_next_frame_data_size = decode_header();
  }
  if (!buffer.has(m_next_frame_data_size * 8, loader)) return nullptr;

  const int32_t bitrate = kBitRates[m_bitrate_index];
  const int32_t per_channel = m_mode == kSingleChannel ? bitrate : bitrate / 2;
  int table;
  if (per_channel <= 48)
    table = m_samplerate_index == 2 ? kTable12 : kTable8;
  else if (per_channel <= 80)
    table = kTable27;
  else
    table = m_samplerate_index == 1 ? kTable27 : kTable30;
  const int sblimit = layouts().table[table].sblimit;
  const int bound = static_cast<int>(m_bound) > sblimit ? sblimit : static_cast<int>(m_bound);
  read_allocation_and_scales(sblimit, table);

  int block = 0;
  for (int part = 0; part < 3; ++part) {
    for (int granule = 0; granule < 4; ++granule) {
      for (int sb = 0; sb < 32; ++sb) {
        std::array<int32_t, 3> codes{};
        if (sb < bound) {
          read_codes(0, sb, codes);
          dequantize(0, sb, part, codes);
          codes = {};
          read_codes(1, sb, codes);
          dequantize(1, sb, part, codes);
        } else if (sb < sblimit) {
          // Jointly coded subbands share their codes; each channel scales them
          // by its own scale factors.
          read_codes(0, sb, codes);
          dequantize(0, sb, part, codes);
          dequantize(1, sb, part, codes);
        } else {
          for (auto& channel : m_sample)
            for (auto& position : channel) position[sb] = 0;
        }
      }
      for (int position = 0; position < 3; ++position) {
        m_v_pos = (m_v_pos - 64) & 1023;
        float u[2][32];
        for (int ch = 0; ch < 2; ++ch) {
          float s[32];
          for (int k = 0; k < 32; ++k) s[k] = static_cast<float>(m_sample[ch][position][k]);
          matrix_subbands(s, m_v[ch].data() + m_v_pos);
          window_block(m_d.data(), m_v[ch].data(), m_v_pos, u[ch]);
        }
        interleave_scaled(u[0], u[1], kOutputFactor, m_output.interleaved.data() + block * 64);
        ++block;
      }
    }
  }

  m_next_frame_data_size = 0;
  m_output.time = m_time;
  m_output.count = kFrameSamples;
  buffer.align();
  m_samples_decoded += kFrameSamples;
  m_time = static_cast<double>(m_samples_decoded) / sample_rate();
  return &m_output;
}

void AudioDecoder::read_allocation_and_scales(int sblimit, int table) {
  const SubbandLayout& layout = layouts().table[table];
  const int bound = static_cast<int>(m_bound) > sblimit ? sblimit : static_cast<int>(m_bound);
  auto allocation = [&](int sb) -> const QuantClass* {
    const AllocationGroup* g = layout.group[sb];
    const uint32_t code = read(g->nbal);
    if (code == 0) return nullptr;
    return &kClasses[g->classes[code - 1]];
  };
  for (int sb = 0; sb < sblimit; ++sb) {
    if (sb < bound) {
      m_allocation[0][sb] = allocation(sb);
      m_allocation[1][sb] = allocation(sb);
    } else {
      m_allocation[0][sb] = m_allocation[1][sb] = allocation(sb);
    }
  }
  for (int sb = sblimit; sb < 32; ++sb) m_allocation[0][sb] = m_allocation[1][sb] = nullptr;

  const int channels = m_mode == kSingleChannel ? 1 : 2;
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch)
      if (m_allocation[ch][sb]) m_scale_factor_info[ch][sb] = static_cast<uint8_t>(read(2));
    if (channels == 1) m_scale_factor_info[1][sb] = m_scale_factor_info[0][sb];
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (!m_allocation[ch][sb]) continue;
      auto& sf = m_scale_factor[ch][sb];
      switch (m_scale_factor_info[ch][sb]) {
        case 0:
          sf[0] = static_cast<int32_t>(read(6));
          sf[1] = static_cast<int32_t>(read(6));
          sf[2] = static_cast<int32_t>(read(6));
          break;
        case 1:
          sf[0] = sf[1] = static_cast<int32_t>(read(6));
          sf[2] = static_cast<int32_t>(read(6));
          break;
        case 2: sf[0] = sf[1] = sf[2] = static_cast<int32_t>(read(6)); break;
        default:
          sf[0] = static_cast<int32_t>(read(6));
          sf[1] = sf[2] = static_cast<int32_t>(read(6));
          break;
      }
    }
    if (channels == 1) m_scale_factor[1][sb] = m_scale_factor[0][sb];
  }
  // The factors of the frame's allocated subbands, once for all their samples.
  for (int ch = 0; ch < 2; ++ch)
    for (int sb = 0; sb < sblimit; ++sb) {
      if (!m_allocation[ch][sb]) continue;
      for (int part = 0; part < 3; ++part) {
        const int32_t s = m_scale_factor[ch][sb][part];
        int64_t factor = 0;
        if (s != 63) {
          const int shift = s / 3;
          factor = (kScaleBase[s % 3] + ((int64_t{1} << shift) >> 1)) >> shift;
        }
        m_factor[ch][sb][part] = factor;
      }
    }
}

}  // namespace movie::mpeg1
