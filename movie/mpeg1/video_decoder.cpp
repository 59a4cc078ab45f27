// The MPEG-1 video decoder: sequence header, picture search, slices,
// macroblocks, motion compensation, coefficients and display order.
#include "movie/mpeg1/video_decoder.h"

#include <algorithm>

#include "movie/mpeg1/block.h"
#include "movie/mpeg1/demuxer.h"
#include "movie/mpeg1/prediction.h"

namespace movie::mpeg1 {
namespace {

// Picture rates by the sequence header's 4-bit code; codes 0 and 9 to 15 are
// not defined and give no rate.
constexpr double kPictureRates[16] = {0, 23.976, 24, 25, 29.97, 30, 50, 59.94, 60, 0, 0, 0, 0, 0, 0, 0};

// Scan position to raster index.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The default intra quantiser matrix in raster order.
constexpr uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};
// The default non-intra matrix is flat.
constexpr uint8_t kDefaultNonIntra = 16;

// A slice ends where 23 zero bits announce the next start code.
constexpr unsigned kStartCodeZeros = 23;

}  // namespace

// The planes take the macroblock-rounded sizes, while width and height keep the picture's own
// size. A 320x180 picture gets a 320x192 luma plane and 160x96 chroma planes.
Frame Frame::make(uint32_t width, uint32_t height, uint32_t luma_width, uint32_t luma_height, uint32_t chroma_width,
                  uint32_t chroma_height) {
  Frame f;
  f.width = width;
  f.height = height;
  // One factor is widened to size_t first, so the product is not formed in 32 bits. Luma 16 with
  // chroma 128 is studio-range black, which is what an area shows until something is decoded into
  // it.
  f.y = {luma_width, luma_height, std::vector<uint8_t>(std::size_t{luma_width} * luma_height, 16)};
  f.cr = {chroma_width, chroma_height, std::vector<uint8_t>(std::size_t{chroma_width} * chroma_height, 128)};
  f.cb = {chroma_width, chroma_height, std::vector<uint8_t>(std::size_t{chroma_width} * chroma_height, 128)};
  return f;
}

VideoDecoder::VideoDecoder() : m_vlc(vlc_tables()) {
  std::copy(std::begin(kDefaultIntraMatrix), std::end(kDefaultIntraMatrix), m_intra_matrix.begin());
  m_non_intra_matrix.fill(kDefaultNonIntra);
}

// Once a header has been accepted, later calls return at once, so the picture size and the
// matrices stay fixed. A return for lack of data at the first size check leaves m_start_code at
// kSequenceHeader, and the next call resumes there without searching again.
bool VideoDecoder::decode_sequence_header(BitBuffer& buffer, Loader* loader) {
  if (m_has_sequence_header) return true;
  m_buf = &buffer;
  m_loader = loader;
  if (m_start_code != kSequenceHeader) {
    if (!buffer.find_start_code(kSequenceHeader, loader)) {
      m_start_code = -1;
      return false;
    }
    m_start_code = kSequenceHeader;
  }
  // Without custom matrices the reads below take 12 + 12 + 4 + 4 + 30 + 1 + 1 = 64 bits. Each
  // loaded matrix needs 64 x 8 = 512 more.
  if (!buffer.has(64, loader)) return false;
  const int32_t width = static_cast<int32_t>(read(12));
  const int32_t height = static_cast<int32_t>(read(12));
  if (width == 0 || height == 0) return false;
  skip(4);
  // Four bits cannot index past the 16 entries. A rate of 0 makes hand_out leave the time at 0.
  m_framerate = kPictureRates[read(4)];
  skip(30);
  if (read(1)) {
    if (!buffer.has(512, loader)) return false;
    // The matrix arrives in scan order and is stored in raster order, because decode_block looks
    // it up by raster index. The third value (i = 2) goes to index 8.
    for (int i = 0; i < 64; ++i) m_intra_matrix[kZigzag[i]] = static_cast<uint8_t>(read(8));
  } else {
    std::copy(std::begin(kDefaultIntraMatrix), std::end(kDefaultIntraMatrix), m_intra_matrix.begin());
  }
  if (read(1)) {
    if (!buffer.has(512, loader)) return false;
    for (int i = 0; i < 64; ++i) m_non_intra_matrix[kZigzag[i]] = static_cast<uint8_t>(read(8));
  } else {
    m_non_intra_matrix.fill(kDefaultNonIntra);
  }
  m_width = width;
  m_height = height;
  // Sizes round up to whole macroblocks: a height of 1080 gives 1095 >> 4 = 68 rows, or 1088 luma
  // lines.
  m_mb_columns = (width + 15) >> 4;
  m_mb_rows = (height + 15) >> 4;
  m_mb_count = m_mb_columns * m_mb_rows;
  m_luma_width = static_cast<uint32_t>(m_mb_columns) * 16;
  m_luma_height = static_cast<uint32_t>(m_mb_rows) * 16;
  m_chroma_width = static_cast<uint32_t>(m_mb_columns) * 8;
  m_chroma_height = static_cast<uint32_t>(m_mb_rows) * 8;
  // All three frames get the same dimensions. The index rotation in decode and the single stride
  // in copy_macroblock depend on that.
  for (Frame& f : m_frames)
    f = Frame::make(static_cast<uint32_t>(width), static_cast<uint32_t>(height), m_luma_width, m_luma_height,
                    m_chroma_width, m_chroma_height);
  m_has_sequence_header = true;
  return true;
}

// Restarts the clock and forgets the held reference, but keeps the sequence header and the frames.
// The buffer's position is not touched here. Clearing m_start_code makes the next decode search
// for a picture start.
void VideoDecoder::rewind() {
  m_next_time = 0.0;
  m_output_count = 0;
  m_reference_held = false;
  m_start_code = -1;
}

// The time is derived from the count of frames handed out, not summed up, so rounding errors do
// not accumulate: at 25 pictures a second the 51st frame gets 50 / 25 = 2.0. The pointer refers to
// a slot in m_frames that later decoding reuses.
const Frame* VideoDecoder::hand_out(int frame) {
  Frame& f = m_frames[frame];
  f.time = m_next_time;
  m_output_count += 1;
  if (m_framerate > 0) m_next_time = m_output_count / m_framerate;
  return &f;
}

// Looks ahead for the next picture's start code, which shows that the current picture is fully
// buffered, then puts the read position back. Discarding is off during the search because the
// saved bit index must still name the same bit afterwards. The last picture of a stream has no
// successor, so decode also asks whether the data has ended.
bool VideoDecoder::picture_complete() {
  BitBuffer& b = *m_buf;
  const bool discard = b.discard_flag();
  const uint64_t position = b.bit_index();
  b.set_discard_flag(false);
  const bool found = b.find_start_code(kPictureStart, m_loader);
  b.set_bit_index(position);
  b.set_discard_flag(discard);
  return found;
}

// Decodes pictures until one is due for display. For I0 P3 B1 B2 P6 in stream order, the first
// call decodes I0 and P3 and returns I0, the next two return B1 and B2, and the fourth decodes P6
// and returns P3. P6 comes out when the data ends.
const Frame* VideoDecoder::decode(BitBuffer& buffer, Loader* loader) {
  if (!decode_sequence_header(buffer, loader)) return nullptr;
  m_buf = &buffer;
  m_loader = loader;
  for (;;) {
    // The code is already kPictureStart when the previous picture body ran into it, or when an
    // earlier call stopped below to wait for data. Searching again would then skip that picture.
    if (m_start_code != kPictureStart) {
      if (!buffer.find_start_code(kPictureStart, loader)) {
        m_start_code = -1;
        // The held reference is due once the data has ended, also after B
        // pictures: the last picture in display order is never dropped.
        if (m_reference_held && buffer.has_ended()) {
          // Cleared before the frame goes out, so the following call returns null and the caller
          // sees the end.
          m_reference_held = false;
          return hand_out(m_backward);
        }
        return nullptr;
      }
      m_start_code = kPictureStart;
    }
    // Nothing of the picture header has been read yet, so returning here lets a later call start
    // the same picture cleanly.
    if (!picture_complete() && !buffer.has_ended()) return nullptr;

    buffer.discard_read_bytes();
    skip(10);
    m_picture_type = static_cast<int32_t>(read(3));
    skip(16);
    bool swapped = false;
    const bool known = m_picture_type >= 1 && m_picture_type <= 3;
    bool decodable = known;
    if (known && m_picture_type != static_cast<int32_t>(PictureType::I)) {
      m_forward_motion.full_pel = read(1) != 0;
      int32_t f = static_cast<int32_t>(read(3));
      // A code of 0 would give r_size = -1, a negative shift count in the vector arithmetic. Valid
      // codes 1 to 7 give 0 to 6.
      if (f == 0)
        decodable = false;
      else
        m_forward_motion.r_size = f - 1;
      if (decodable && m_picture_type == static_cast<int32_t>(PictureType::B)) {
        m_backward_motion.full_pel = read(1) != 0;
        f = static_cast<int32_t>(read(3));
        if (f == 0)
          decodable = false;
        else
          m_backward_motion.r_size = f - 1;
      }
    }
    if (decodable) {
      if (m_picture_type != static_cast<int32_t>(PictureType::B)) {
        // Makes the newest reference the forward one for this picture. From decode 0, forward 1,
        // backward 2, the swap gives forward 2, backward 1. After decoding into 0, the second swap
        // gives decode 1, backward 0: the new picture is now the newest reference and the oldest
        // frame is free to overwrite.
        std::swap(m_forward, m_backward);
        swapped = true;
      }
      decode_picture_body();
    } else {
      // The picture's data is passed over: the next call searches for the
      // next picture start code. Were the bits after this header taken for
      // the next picture's header, a stream that ends here would read that
      // "header" from no bits at all on every call and hand out a picture
      // each time, so the movie would never end.
      m_start_code = -1;
    }
    if (swapped) std::swap(m_decode, m_backward);
    // A B picture is not used as a reference, so the indices stay put and the next picture is
    // decoded over it.
    if (m_picture_type == static_cast<int32_t>(PictureType::B)) return hand_out(m_decode);
    if (m_reference_held) return hand_out(m_forward);
    m_reference_held = true;
  }
}

// Runs through the slices of one picture. A code outside the slice range is kept in m_start_code,
// so that decode can use it directly if it is the next picture's start.
void VideoDecoder::decode_picture_body() {
  BitBuffer& b = *m_buf;
  int32_t code = b.next_start_code(m_loader);
  while (code == kUserData || code == kExtension) code = b.next_start_code(m_loader);
  for (;;) {
    if (code == -1) {
      m_start_code = -1;
      return;
    }
    if (code < kSliceFirst || code > kSliceLast) {
      m_start_code = code;
      return;
    }
    m_start_code = code;
    decode_slice(code);
    // A picture is complete once its last macroblock is decoded; a last slice
    // that holds only that macroblock is still read.
    if (m_mb_address >= m_mb_count - 1) return;
    code = b.next_start_code(m_loader);
  }
}

void VideoDecoder::decode_slice(int32_t code) {
  m_slice_begin = true;
  m_slice_ended = false;
  // One before the first macroblock of the slice's row, since the first increment is at least 1.
  // With 20 columns, slice code 2 gives 19, and an increment of 1 lands on 20, row 1 column 0.
  m_mb_address = (code - 1) * m_mb_columns - 1;
  // Vector and DC predictions start afresh in each slice, so damage in one does not carry into the
  // next through them. r_size and full_pel belong to the picture and are kept.
  m_forward_motion.h = m_forward_motion.v = 0;
  m_backward_motion.h = m_backward_motion.v = 0;
  m_dc_predictor = {128, 128, 128};
  m_quantizer_scale = static_cast<int32_t>(read(5));
  while (read(1)) skip(8);
  for (;;) {
    decode_macroblock();
    if (m_slice_ended || m_mb_address >= m_mb_count - 1) return;
    BitBuffer& b = *m_buf;
    // The result is not tested, because fewer than 23 bits may remain at the end of the data. The
    // test then runs on what is left, so trailing zero bits end the slice as a start code would.
    b.has(kStartCodeZeros, m_loader);
    const uint64_t avail = b.available();
    if (avail == 0) return;
    const unsigned n = avail < kStartCodeZeros ? static_cast<unsigned>(avail) : kStartCodeZeros;
    if (b.peek(n) == 0) return;
  }
}

// Advances the address, fills in skipped macroblocks, reads type and vectors, writes the
// prediction, then decodes the coded blocks. The prediction has to be in the frame first, because
// the coefficients of a non-intra block are a correction to it.
void VideoDecoder::decode_macroblock() {
  int32_t increment = 0;
  uint16_t c;
  do {
    c = read_vlc(m_vlc.address_increment);
  } while (c == kAddressStuffing);
  // Each escape adds 33 to the code that follows: one escape and then 5 make an increment of 38.
  while (c == kAddressEscape) {
    increment += 33;
    c = read_vlc(m_vlc.address_increment);
  }
  increment += c;
  // A value of 0 means no valid code. Moving the address past the end stops both the slice and the
  // picture loop.
  if (c == 0) {
    m_mb_address = m_mb_count;
    m_slice_ended = true;
    return;
  }
  const auto type = static_cast<PictureType>(m_picture_type);
  // The first increment of a slice only sets the starting column. The macroblocks it passes over
  // are not predicted as skipped ones.
  if (m_slice_begin) {
    m_slice_begin = false;
    m_mb_address += increment;
  } else {
    // Checked before the loop below, so skipped macroblocks are not predicted at addresses outside
    // the picture.
    if (m_mb_address + increment >= m_mb_count) {
      m_mb_address = m_mb_count;
      m_slice_ended = true;
      return;
    }
    // An increment of 4 means three skipped macroblocks and then a coded one. In a P picture they
    // copy the forward reference with a zero vector; in a B picture they reuse the previous
    // macroblock's vectors and directions.
    if (increment > 1) {
      m_dc_predictor = {128, 128, 128};
      if (type == PictureType::P) m_forward_motion.h = m_forward_motion.v = 0;
      for (int32_t k = 1; k < increment; ++k) {
        m_mb_address += 1;
        m_mb_row = m_mb_address / m_mb_columns;
        m_mb_column = m_mb_address % m_mb_columns;
        predict_macroblock();
      }
    }
    m_mb_address += 1;
  }
  if (m_mb_address < 0) {
    m_slice_ended = true;
    return;
  }
  m_mb_row = m_mb_address / m_mb_columns;
  m_mb_column = m_mb_address % m_mb_columns;
  // The first macroblock of a slice did not pass the range check above, and a slice code can name
  // a row below the picture.
  if (m_mb_row >= m_mb_rows) {
    m_slice_ended = true;
    return;
  }

  switch (type) {
    case PictureType::I: m_mb_type = read_vlc(m_vlc.type_i); break;
    case PictureType::P: m_mb_type = read_vlc(m_vlc.type_p); break;
    default: m_mb_type = read_vlc(m_vlc.type_b); break;
  }
  m_mb_intra = (m_mb_type & kMbIntra) != 0;
  // These flags outlive the macroblock: skipped macroblocks in a B picture are predicted from
  // them.
  m_forward_motion.used = (m_mb_type & kMbForward) != 0;
  m_backward_motion.used = (m_mb_type & kMbBackward) != 0;
  if (m_mb_type & kMbQuant) m_quantizer_scale = static_cast<int32_t>(read(5));

  // Each kind of macroblock resets the other's predictors: intra clears the vectors, non-intra
  // returns the DC values to 128. In a B picture a direction that is not used keeps its old vector
  // as the predictor for later.
  if (m_mb_intra) {
    m_forward_motion.h = m_forward_motion.v = 0;
    m_backward_motion.h = m_backward_motion.v = 0;
  } else {
    m_dc_predictor = {128, 128, 128};
    if (m_forward_motion.used) {
      m_forward_motion.h = decode_motion_vector(m_forward_motion.r_size, m_forward_motion.h);
      m_forward_motion.v = decode_motion_vector(m_forward_motion.r_size, m_forward_motion.v);
    } else if (type == PictureType::P) {
      m_forward_motion.h = m_forward_motion.v = 0;
    }
    if (m_backward_motion.used) {
      m_backward_motion.h = decode_motion_vector(m_backward_motion.r_size, m_backward_motion.h);
      m_backward_motion.v = decode_motion_vector(m_backward_motion.r_size, m_backward_motion.v);
    }
    predict_macroblock();
  }

  uint32_t pattern;
  if (m_mb_type & kMbPattern)
    pattern = read_vlc(m_vlc.coded_block_pattern);
  else
    pattern = m_mb_intra ? 63 : 0;
  // Bit 5 stands for block 0 and bit 0 for block 5, so a pattern of 36 (100100) decodes blocks 0
  // and 3.
  for (int i = 0; i < 6; ++i)
    if (pattern & (32u >> i)) decode_block(i);
}

// Brings a vector back into -(16 << r_size) to (16 << r_size) - 1 by one period of 32 << r_size.
// With r_size 0, 17 becomes -15. One step is enough when the predictor was in range and the
// difference is at most 16 << r_size in size.
int32_t VideoDecoder::wrap_motion(int32_t r_size, int32_t value) {
  if (value > (16 << r_size) - 1)
    value -= 32 << r_size;
  else if (value < -(16 << r_size))
    value += 32 << r_size;
  return value;
}

int32_t VideoDecoder::decode_motion_vector(int32_t r_size, int32_t previous) {
  const uint16_t entry = read_vlc(m_vlc.motion);
  // Table values are stored with a bias so that 0 can mean no valid code, which is taken as no
  // change.
  const int32_t code = entry == 0 ? 0 : static_cast<int32_t>(entry) - kMotionBias;
  int32_t d;
  if (r_size == 0 || code == 0) {
    d = code;
  } else {
    const int32_t r = static_cast<int32_t>(read(static_cast<unsigned>(r_size)));
    // The code picks a group of 1 << r_size distances and r the place within it. With r_size 2 and
    // r 1, code 3 gives (2 << 2) + 1 + 1 = 10, and code -3 gives -10.
    if (code > 0)
      d = ((code - 1) << r_size) + r + 1;
    else
      d = -(((-code - 1) << r_size) + r + 1);
  }
  return wrap_motion(r_size, previous + d);
}

void VideoDecoder::predict_macroblock() {
  const auto type = static_cast<PictureType>(m_picture_type);
  if (type != PictureType::P && type != PictureType::B) return;
  Frame& dst = m_frames[m_decode];
  auto run = [&](const Frame& src, const MotionVector& mv, bool average) {
    // copy_macroblock takes half-sample units, so full-sample vectors are doubled.
    const int32_t h = mv.h << (mv.full_pel ? 1 : 0);
    const int32_t v = mv.v << (mv.full_pel ? 1 : 0);
    copy_macroblock(src.y, dst.y, h, v, 16, average);
    // Chroma has half the resolution, and the division truncates toward zero: a luma component of
    // -3 becomes -1, half a chroma sample.
    copy_macroblock(src.cr, dst.cr, h / 2, v / 2, 8, average);
    copy_macroblock(src.cb, dst.cb, h / 2, v / 2, 8, average);
  };
  if (type == PictureType::P) {
    run(m_frames[m_forward], m_forward_motion, false);
  } else if (m_forward_motion.used) {
    run(m_frames[m_forward], m_forward_motion, false);
    // The averaging pass blends with the forward prediction already in the destination, so it has
    // to come second.
    if (m_backward_motion.used) run(m_frames[m_backward], m_backward_motion, true);
  } else {
    run(m_frames[m_backward], m_backward_motion, false);
  }
}

void VideoDecoder::copy_macroblock(const Plane& source, Plane& destination, int32_t h, int32_t v, int32_t block_size,
                                   bool average) {
  const int64_t B = block_size;
  const int64_t dw = static_cast<int64_t>(m_mb_columns) * B;
  // The arithmetic shift rounds down and the odd bit adds the half back: -3 gives -2 whole samples
  // plus a half, which is -1.5.
  const int64_t hp = h >> 1;
  const int64_t vp = v >> 1;
  const int odd_h = h & 1;
  const int odd_v = v & 1;
  const int64_t si = (m_mb_row * B + vp) * dw + m_mb_column * B + hp;
  const int64_t di = (m_mb_row * dw + m_mb_column) * B;
  // The index of the last macroblock's top-left sample. For 2 x 2 macroblocks of 16, that is 32 x
  // 17 - 16 = 528, row 16 column 16. A block starting outside the range is not copied, and the
  // destination keeps its contents.
  const int64_t max_index = std::max<int64_t>(0, dw * ((m_mb_rows - 1) * B + 1) - B);
  if (si < 0 || di < 0 || si > max_index || di > max_index) return;
  // A half-sample position reads one more row or column. In that 32 x 32 plane, index 528 ends at
  // 1023 and fits, but with odd_v it would end at 1055 and is refused.
  if (si + (B + odd_v - 1) * dw + (B + odd_h - 1) >= static_cast<int64_t>(source.data.size())) return;
  if (di + (B - 1) * (dw + 1) >= static_cast<int64_t>(destination.data.size())) return;
  const uint8_t* s = source.data.data() + si;
  uint8_t* d = destination.data.data() + di;
  predict_block(s, d, static_cast<std::size_t>(dw), block_size, (odd_h << 1) | odd_v, average);
}

// Codes with a one among their first six bits are looked up by the top 8 bits, the rest by the low
// 10 of the 16. 0x8000 uses short entry 0x80, while 0x0123 uses long entry 0x123.
uint16_t VideoDecoder::read_coeff() {
  const uint32_t bits = m_buf->peek16_padded(m_loader);
  const VlcEntry& e = (bits >> 10) != 0 ? m_vlc.coeff_short[bits >> 8] : m_vlc.coeff_long[bits & 0x3FF];
  m_buf->consume_up_to(e.length);
  return e.value;
}

namespace {

// The bits of one coefficient from a word peeked once: a coefficient takes at
// most 28 bits (the escape's 6 + 6 + 8 + 8), so when 32 bits are held every
// read of it is satisfied from the word, with the same bits as one read after
// another and without any loading.
struct HeldBits {
  uint32_t word;
  unsigned used = 0;
  // n must be 1 to 32 and used below 32, as a shift by the full width is undefined.
  uint32_t take(unsigned n) {
    const uint32_t v = (word << used) >> (32 - n);
    used += n;
    return v;
  }
};

inline uint32_t peek32_held(const BitBuffer& b) {
  const uint64_t i = b.bit_index();
  uint64_t w;
  __builtin_memcpy(&w, b.data() + (i >> 3), 8);
  return static_cast<uint32_t>((__builtin_bswap64(w) << (i & 7)) >> 32);
}

// Placed carries on with the next coefficient, End finishes the block normally, and Drop abandons
// the whole block.
enum class CoefficientStep : uint8_t { Placed, End, Drop };

}  // namespace

void VideoDecoder::decode_block(int index) {
  int32_t* block = m_block.data();
  int n;
  if (m_mb_intra) {
    const int plane = index < 4 ? 0 : index - 3;
    const uint16_t size = index < 4 ? read_vlc(m_vlc.dc_size_luma) : read_vlc(m_vlc.dc_size_chroma);
    if (size > 0) {
      const int32_t v = static_cast<int32_t>(read(size));
      // A leading zero bit marks a negative difference. With size 3, the bits 101 give 5, and 010
      // gives -8 | 3 = -5.
      const int32_t diff = (v & (1 << (size - 1))) ? v : ((-1 << size) | (v + 1));
      m_dc_predictor[plane] += diff;
    }
    block[0] = m_dc_predictor[plane] << 8;
    n = 1;
  } else {
    n = 0;
  }
  const uint8_t* matrix = m_mb_intra ? m_intra_matrix.data() : m_non_intra_matrix.data();
  // One coefficient's run and level through `bits` (n bits as a number) after
  // its code.
  auto step = [&](uint16_t code, auto&& bits, int32_t& run, int32_t& level) {
    // Only after the first position can this code mean the end, and a further bit decides. At n =
    // 0 it falls through to the ordinary case, where just the sign bit follows.
    if (code == kCoeffOneOrEnd && n > 0) {
      if (bits(1) == 0) return CoefficientStep::End;
      run = 0;
      level = bits(1) ? -1 : 1;
    } else if (code == kCoeffEscape) {
      run = static_cast<int32_t>(bits(6));
      level = static_cast<int32_t>(bits(8));
      // The bytes 0 and 128 announce a second byte for large levels: 0 then 200 is 200, and 128
      // then 56 is -200. A single byte of 200 is -56.
      if (level == 0)
        level = static_cast<int32_t>(bits(8));
      else if (level == 128)
        level = static_cast<int32_t>(bits(8)) - 256;
      else if (level > 128)
        level -= 256;
    } else if (code == 0) {
      return CoefficientStep::Drop;
    } else {
      // The run is in the high byte and the level in the low one: 0x0203 is two zeros, then a
      // level of 3.
      run = code >> 8;
      level = code & 0xFF;
      if (bits(1)) level = -level;
    }
    return CoefficientStep::Placed;
  };
  // The read position lives in locals while 32 bits are held, so that one
  // coefficient's bits follow the last's without a trip through the buffer; it
  // goes back to the buffer before any read that may load, and at the end.
  BitBuffer& b = *m_buf;
  const uint8_t* data = b.data();
  uint64_t pos = b.bit_index();
  uint64_t limit = static_cast<uint64_t>(b.length()) * 8;
  const int32_t quantizer_scale = m_quantizer_scale;
  const bool intra = m_mb_intra;
  CoefficientStep result;
  for (;;) {
    int32_t run = 0;
    int32_t level = 0;
    if (pos + 32 <= limit) {
      uint64_t w;
      __builtin_memcpy(&w, data + (pos >> 3), 8);
      // After the byte swap the first stream byte is the highest. Shifting out up to 7 consumed
      // bits still leaves 32 good ones at the top.
      HeldBits held{static_cast<uint32_t>((__builtin_bswap64(w) << (pos & 7)) >> 32)};
      const uint32_t top = held.word >> 16;
      const VlcEntry& e = (top >> 10) != 0 ? m_vlc.coeff_short[top >> 8] : m_vlc.coeff_long[top & 0x3FF];
      held.used = e.length;
      result = step(
          e.value, [&](unsigned k) { return held.take(k); }, run, level);
      pos += held.used;
    } else {
      b.set_bit_index(pos);
      result = step(
          read_coeff(), [&](unsigned k) { return read(k); }, run, level);
      // A read may have loaded data, so the pointer, position and limit are all taken again.
      data = b.data();
      pos = b.bit_index();
      limit = static_cast<uint64_t>(b.length()) * 8;
    }
    if (result != CoefficientStep::Placed) break;
    n += run;
    // Tested before n indexes kZigzag: position 60 with a run of 5 would reach 65.
    if (n >= 64) {
      result = CoefficientStep::Drop;
      break;
    }
    const int z = kZigzag[n];
    n += 1;
    int32_t l2;
    if (intra)
      l2 = 2 * level;
    else
      l2 = level >= 0 ? 2 * level + 1 : 2 * level - 1;
    // For level 3, scale 8 and matrix entry 16, a non-intra block gives 7 x 128 >> 4 = 56 and an
    // intra one 6 x 128 >> 4 = 48. The next step makes even results odd, here 55 and 47.
    const int32_t p = l2 * quantizer_scale * matrix[z];
    int32_t q = p >> 4;
    if ((q & 1) == 0) q = q <= 0 ? q + 1 : q - 1;
    q = std::clamp(q, -2048, 2047);
    block[z] = q * kPremultiplier[z];
  }
  // Needed for End and Drop alike, since the fast path advanced only the local position.
  b.set_bit_index(pos);
  if (result == CoefficientStep::Drop) {
    // Coefficients placed before the fault would otherwise leak into the next block. The frame
    // keeps what it held, which is the prediction in a non-intra macroblock.
    std::fill(m_block.begin(), m_block.end(), 0);
    return;
  }
  Frame& f = m_frames[m_decode];
  reconstruct_block(block, n, m_mb_intra, index, m_mb_row, m_mb_column,
                    PlaneView{f.y.data.data(), f.y.data.size(), f.y.width},
                    PlaneView{f.cb.data.data(), f.cb.data.size(), f.cb.width},
                    PlaneView{f.cr.data.data(), f.cr.data.size(), f.cr.width});
}

}  // namespace movie::mpeg1
