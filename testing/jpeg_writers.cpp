// Lossless and 12-bit extended JPEG writers for decoder tests.
#include "testing/jpeg_writers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace testing_support {

namespace {

// Builds JPEG files in memory from sample planes, for feeding decoders. Marker segments are
// appended to one byte vector in file order, and then a BitWriter appends Huffman-coded bits to
// the same vector, so the headers must be complete before the first bit and the bits flushed
// before the end marker. The FlatTable written into the file is also the one that codes the
// symbols, which keeps the two in step. The lossless writer codes sample differences, the extended
// one DCT coefficients, and the cut progressive one stops after its headers and fills up with
// zeros.
void put_u16be(ByteVec& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A marker segment: FF, the code, the length (counting itself) and the body.
void segment(ByteVec& out, uint8_t code, const ByteVec& body) {
  out.push_back(0xFF);
  out.push_back(code);
  // The two length bytes count themselves, so a body may hold at most 65533 bytes.
  put_u16be(out, static_cast<unsigned>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
}

// Entropy-coded bits, most significant first, with a zero byte stuffed after
// every FF and one-bits padding the last byte.
class BitWriter {
 public:
  // Keeps a reference, so the vector must outlive the writer, and nothing else may append to it
  // between the first put and flush.
  explicit BitWriter(ByteVec& out) : m_out(out) {}
  void put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_acc = static_cast<uint8_t>((m_acc << 1) | ((bits >> i) & 1));
      if (++m_count == 8) {
        m_out.push_back(m_acc);
        // A bare FF in the coded data would read as the start of a marker; the zero byte tells the
        // decoder it is data.
        if (m_acc == 0xFF) m_out.push_back(0);
        m_acc = 0;
        m_count = 0;
      }
    }
  }
  // Adds nothing when the last byte is already full. Three pending bits 101 become 10111111.
  void flush() {
    while (m_count != 0) put(1, 1);
  }

 private:
  ByteVec& m_out;
  uint8_t m_acc = 0;
  int m_count = 0;
};

// A Huffman table in which every symbol has the same code length: symbol i
// gets the code i. Simple, valid (the all-ones code stays unused while the
// symbols are fewer than 2^length) and enough for a fixture.
struct FlatTable {
  std::vector<uint8_t> symbols;
  int length;
  // Indexed by symbol; -1 marks a symbol the table does not hold.
  std::vector<int> code_of = std::vector<int>(256, -1);

  FlatTable(std::vector<uint8_t> s, int len) : symbols(std::move(s)), length(len) {
    for (std::size_t i = 0; i < symbols.size(); ++i) code_of[symbols[i]] = static_cast<int>(i);
  }
  // Writes the class and id byte, the sixteen counts per code length, and the symbols in code
  // order. A decoder numbers codes of one length upwards from 0 in that order, which gives the
  // same codes as code_of.
  void write(ByteVec& body, int table_class, int id) const {
    body.push_back(static_cast<uint8_t>(table_class << 4 | id));
    for (int len = 1; len <= 16; ++len) body.push_back(len == length ? static_cast<uint8_t>(symbols.size()) : 0);
    body.insert(body.end(), symbols.begin(), symbols.end());
  }
  // Throws for a symbol without a code instead of writing a stream that cannot be decoded.
  void put(BitWriter& bits, int symbol) const {
    if (code_of.at(symbol) < 0) throw std::logic_error("symbol missing from the fixture table");
    bits.put(static_cast<uint32_t>(code_of[symbol]), length);
  }
};

// The magnitude category of a difference or coefficient and its extra bits.
int category(int v) {
  int a = std::abs(v), n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  return n;
}
// A negative value is sent as v + 2^size - 1, so its top bit is 0 and the decoder can tell the
// sign: with size 3, 5 is 101 and -5 is 010. Size 16 stands for one difference only and carries no
// extra bits.
void put_value(BitWriter& bits, int v, int size) {
  if (size == 0 || size == 16) return;
  bits.put(static_cast<uint32_t>(v >= 0 ? v : v + (1 << size) - 1), size);
}

void check(const DeepJpeg& img) {
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  if (img.planes.empty() || img.planes.size() > 4 || img.planes.size() == 2)
    throw std::invalid_argument("a deep JPEG has 1, 3 or 4 planes");
  for (const auto& p : img.planes)
    if (p.size() != n) throw std::invalid_argument("a plane is not width x height");
}

// The frame and scan headers both take their ids from here, since a scan finds its components by
// the ids in the frame.
uint8_t component_id(const DeepJpeg& img, std::size_t c) {
  if (img.rgb && img.planes.size() == 3) return static_cast<uint8_t>("RGB"[c]);
  return static_cast<uint8_t>(c + 1);
}

// The start of the file up to the frame header: SOI, the JFIF marker when
// asked for and, for RGB and CMYK, the Adobe marker saying the components are
// stored untransformed.
ByteVec file_start(const DeepJpeg& img) {
  ByteVec out = {0xFF, 0xD8};
  if (img.jfif) segment(out, 0xE0, ByteVec{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
  if ((img.rgb && img.planes.size() == 3) || img.planes.size() == 4)
    segment(out, 0xEE, ByteVec{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, static_cast<uint8_t>(img.ycck ? 2 : 0)});
  return out;
}

// h and v need one sampling factor per plane, packed into one byte: 2 across and 1 down gives
// 0x21. All components use quantization table 0.
void frame_header(ByteVec& out, uint8_t code, const DeepJpeg& img, const std::vector<int>& h,
                  const std::vector<int>& v) {
  ByteVec sof = {static_cast<uint8_t>(img.precision)};
  put_u16be(sof, static_cast<unsigned>(img.height));
  put_u16be(sof, static_cast<unsigned>(img.width));
  sof.push_back(static_cast<uint8_t>(img.planes.size()));
  for (std::size_t c = 0; c < img.planes.size(); ++c) {
    sof.push_back(component_id(img, c));
    sof.push_back(static_cast<uint8_t>(h[c] << 4 | v[c]));
    sof.push_back(0);
  }
  segment(out, code, sof);
}

// Puts all components in one interleaved scan using Huffman tables of id 0, so the tables must be
// written under that id. In a DCT scan ss and se bound the coefficient band; in a lossless scan ss
// is the predictor and se is 0.
void scan_header(ByteVec& out, const DeepJpeg& img, uint8_t ss, uint8_t se) {
  ByteVec sos = {static_cast<uint8_t>(img.planes.size())};
  for (std::size_t c = 0; c < img.planes.size(); ++c) {
    sos.push_back(component_id(img, c));
    sos.push_back(0x00);
  }
  sos.push_back(ss);
  sos.push_back(se);
  sos.push_back(0);
  segment(out, 0xDA, sos);
}

// Maps a place in coding order to a row-major index in the block: entry 2 is 8, the first
// coefficient of the second row.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

ByteVec lossless_jpeg(const DeepJpeg& img) {
  check(img);
  if (img.precision < 2 || img.precision > 16) throw std::invalid_argument("lossless precision is 2 to 16 bits");
  const std::size_t nc = img.planes.size();
  ByteVec out = file_start(img);
  frame_header(out, 0xC3, img, std::vector<int>(nc, 1), std::vector<int>(nc, 1));
  // Categories 0 to 16 make 17 symbols, which fit in 5-bit codes with the all-ones code left over.
  std::vector<uint8_t> symbols(17);
  for (int i = 0; i <= 16; ++i) symbols[i] = static_cast<uint8_t>(i);
  const FlatTable table(symbols, 5);
  ByteVec dht;
  table.write(dht, 0, 0);
  segment(out, 0xC4, dht);
  scan_header(out, img, 1, 0);  // predictor 1: the sample to the left
  BitWriter bits(out);
  const int32_t w = img.width;
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < nc; ++c) {
        const auto& p = img.planes[c];
        const std::size_t at = static_cast<std::size_t>(y) * w + x;
        // The first sample of the image is predicted from the middle of the
        // range, the first of every later row from the sample above.
        int pred = x > 0 ? p[at - 1] : y > 0 ? p[at - w] : 1 << (img.precision - 1);
        // Differences are taken modulo 65536 and brought into -32768 to 32767. A 16-bit sample of
        // 65535 predicted as 0 gives -1, which the decoder wraps back to 65535.
        int diff = (p[at] - pred) & 0xFFFF;
        if (diff >= 0x8000) diff -= 0x10000;
        const int size = diff == -0x8000 ? 16 : category(diff);
        table.put(bits, size);
        put_value(bits, diff, size);
      }
  // Writes out the bits still held in the accumulator; without it the last samples would be lost.
  bits.flush();
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

ByteVec extended_jpeg(const DeepJpeg& img) {
  check(img);
  if (img.precision != 8 && img.precision != 12) throw std::invalid_argument("DCT precision is 8 or 12 bits");
  const std::size_t nc = img.planes.size();
  std::vector<int> h(nc, 1), v(nc, 1);
  // A single plane keeps factors of 1 whatever luma_h and luma_v say. With more planes only the
  // first takes them, so its factors serve as the maximum.
  if (nc > 1) {
    h[0] = img.luma_h;
    v[0] = img.luma_v;
  }
  const int hmax = h[0], vmax = v[0];
  ByteVec out = file_start(img);
  ByteVec dqt = {0x00};
  // Quantization steps of 1 leave the coefficients merely rounded, so decoded samples stay close
  // to the input.
  dqt.insert(dqt.end(), 64, 1);
  segment(out, 0xDB, dqt);
  frame_header(out, 0xC1, img, h, v);
  // 0x00 ends a block and 0xF0 skips sixteen zeros. With the 16 x 14 run and size pairs that makes
  // 226 symbols, few enough for 8-bit codes.
  std::vector<uint8_t> dc_symbols, ac_symbols = {0x00, 0xF0};
  for (int i = 0; i <= 15; ++i) dc_symbols.push_back(static_cast<uint8_t>(i));
  for (int r = 0; r < 16; ++r)
    for (int s = 1; s <= 14; ++s) ac_symbols.push_back(static_cast<uint8_t>(r << 4 | s));
  const FlatTable dc(dc_symbols, 5), ac(ac_symbols, 8);
  ByteVec dht;
  dc.write(dht, 0, 0);
  ac.write(dht, 1, 0);
  segment(out, 0xC4, dht);
  scan_header(out, img, 0, 63);

  // Each component at its sampled size: ceil(width * h / hmax) by ceil(height * v / vmax),
  // a plane of lower sampling averaged from the full one.
  struct Plane {
    int32_t w, h;
    std::vector<double> s;
  };
  std::vector<Plane> planes;
  for (std::size_t c = 0; c < nc; ++c) {
    const int fx = hmax / h[c], fy = vmax / v[c];
    // Rounds up, so no source column is dropped: width 5 at half sampling gives (5 + 1) / 2 = 3.
    Plane p{(img.width * h[c] + hmax - 1) / hmax, (img.height * v[c] + vmax - 1) / vmax, {}};
    p.s.resize(static_cast<std::size_t>(p.w) * p.h);
    for (int32_t y = 0; y < p.h; ++y)
      for (int32_t x = 0; x < p.w; ++x) {
        double sum = 0;
        for (int dy = 0; dy < fy; ++dy)
          for (int dx = 0; dx < fx; ++dx) {
            // For an odd size the last average would reach past the image, so the edge sample is
            // counted again.
            const int32_t sx = std::min(x * fx + dx, img.width - 1), sy = std::min(y * fy + dy, img.height - 1);
            sum += img.planes[c][static_cast<std::size_t>(sy) * img.width + sx];
          }
        p.s[static_cast<std::size_t>(y) * p.w + x] = sum / (fx * fy);
      }
    planes.push_back(std::move(p));
  }

  BitWriter bits(out);
  std::vector<int> last_dc(nc, 0);
  const double centre = 1 << (img.precision - 1);
  // Gives 1023 for 8 bits and 16383 for 12. AC sizes then stay within 14 and DC differences, at
  // most twice the limit, within 15, which is what the two tables can code.
  const int limit = (1 << (img.precision + 2)) - 1;
  // Transforms and codes the 8 x 8 block whose top left sample is (bx, by). It advances the bit
  // stream and last_dc, so calls must follow the scan's block order.
  auto block = [&](std::size_t c, int32_t bx, int32_t by) {
    const Plane& p = planes[c];
    double f[64];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Past the edge, the last row and column repeat.
        const int32_t sx = std::min(bx + x, p.w - 1), sy = std::min(by + y, p.h - 1);
        f[y * 8 + x] = p.s[static_cast<std::size_t>(sy) * p.w + sx] - centre;
      }
    int q[64];
    for (int u = 0; u < 8; ++u)
      for (int vv = 0; vv < 8; ++vv) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += f[y * 8 + x] * std::cos((2 * x + 1) * vv * std::numbers::pi / 16) *
                   std::cos((2 * y + 1) * u * std::numbers::pi / 16);
        const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1, cv = vv == 0 ? std::numbers::sqrt2 / 2 : 1;
        // The factors normalise the transform so that a flat block 100 above the centre gives a DC
        // value of 800.
        q[u * 8 + vv] = std::clamp(static_cast<int>(std::lround(sum * cu * cv / 4)), -limit, limit);
      }
    const int diff = q[0] - last_dc[c];
    last_dc[c] = q[0];
    dc.put(bits, category(diff));
    put_value(bits, diff, category(diff));
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int coef = q[kZigzag[k]];
      if (coef == 0) {
        ++run;
        continue;
      }
      // A symbol has room for a run of 15 at most. A run of 20 becomes one 0xF0 and a remaining
      // run of 4.
      for (; run >= 16; run -= 16) ac.put(bits, 0xF0);
      const int size = category(coef);
      ac.put(bits, run << 4 | size);
      put_value(bits, coef, size);
      run = 0;
    }
    // Trailing zeros are replaced by the end-of-block symbol; when coefficient 63 is not zero the
    // block is already full and needs none.
    if (run) ac.put(bits, 0x00);
  };
  if (nc == 1) {
    // A scan of one component has no interleaving: its blocks simply go row by row.
    for (int32_t by = 0; by < planes[0].h; by += 8)
      for (int32_t bx = 0; bx < planes[0].w; bx += 8) block(0, bx, by);
  } else {
    // Each unit holds h x v blocks per component, so 2 x 2 luma gives four blocks, then one for
    // each other plane. At width 17 the second unit has a luma block starting at 24, past the
    // plane, which block fills from the last column.
    const int32_t mcu_w = 8 * hmax, mcu_h = 8 * vmax;
    for (int32_t my = 0; my < (img.height + mcu_h - 1) / mcu_h; ++my)
      for (int32_t mx = 0; mx < (img.width + mcu_w - 1) / mcu_w; ++mx)
        for (std::size_t c = 0; c < nc; ++c)
          for (int yy = 0; yy < v[c]; ++yy)
            for (int xx = 0; xx < h[c]; ++xx) block(c, (mx * h[c] + xx) * 8, (my * v[c] + yy) * 8);
  }
  bits.flush();
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

ByteVec cut_progressive_jpeg(int32_t width, int32_t height, int precision, int components, std::size_t file_size) {
  // The planes stay empty because only their number reaches the headers.
  DeepJpeg img{width, height, precision, std::vector<std::vector<uint16_t>>(static_cast<std::size_t>(components))};
  ByteVec out = file_start(img);
  ByteVec dqt = {0x00};
  dqt.insert(dqt.end(), 64, 1);
  segment(out, 0xDB, dqt);
  frame_header(out, 0xC2, img, std::vector<int>(img.planes.size(), 1), std::vector<int>(img.planes.size(), 1));
  std::vector<uint8_t> dc_symbols;
  for (int i = 0; i <= 15; ++i) dc_symbols.push_back(static_cast<uint8_t>(i));
  ByteVec dht;
  FlatTable(dc_symbols, 5).write(dht, 0, 0);
  segment(out, 0xC4, dht);
  scan_header(out, img, 0, 0);
  if (out.size() > file_size) throw std::invalid_argument("the headers alone are longer than the file");
  // Zeros replace the scan data and no end marker follows. The code 00000 means category 0, so the
  // filler reads as DC differences of 0.
  out.resize(file_size, 0);
  return out;
}

std::vector<uint16_t> deep_plane(int32_t width, int32_t height, int precision, uint32_t seed) {
  std::vector<uint16_t> p(static_cast<std::size_t>(width) * height);
  const int top = (1 << precision) - 1;
  // Everything random follows from the seed in unsigned arithmetic that wraps, so equal arguments
  // give equal planes.
  uint32_t s = seed * 2654435761u + 7;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      s = s * 1103515245u + 12345u;
      // A diagonal ramp from 0 to the top of the range, turned by the seed.
      const double t = (x + y + seed * 7 % (width + height)) % (width + height) / double(width + height - 1);
      // Noise of -2 to 2 from the generator's upper bits; the clamp below keeps the sum in range.
      const int noise = static_cast<int>((s >> 16) % 5) - 2;
      p[static_cast<std::size_t>(y) * width + x] = static_cast<uint16_t>(std::clamp(int(t * top) + noise, 0, top));
    }
  return p;
}

}  // namespace testing_support
