// VideoDecoder: decodes an MPEG-1 video elementary stream (I, P and B pictures)
// into frames handed out one per call in display order.
//
// Three frames are allocated once at the sequence header and rotate by index:
// the picture being decoded, the older reference (forward) and the newer one
// (backward). The first reference picture is held back until the next I or P
// picture releases it; B pictures come out at once; at the end of the data the
// held reference comes out once. A handed-out frame stays unchanged until the
// next call. Damaged data degrades or shortens a picture but never makes the
// decoder read or write outside its buffers.
#pragma once

#include <array>
#include <cstdint>

#include "movie/mpeg1/bit_buffer.h"
#include "movie/mpeg1/frame.h"
#include "movie/mpeg1/vlc.h"

namespace movie::mpeg1 {

enum class PictureType : int32_t { I = 1, P = 2, B = 3, D = 4 };

struct MotionVector {
  int32_t r_size = 0;
  int32_t h = 0;
  int32_t v = 0;
  bool full_pel = false;
  bool used = false;
};

class VideoDecoder {
 public:
  VideoDecoder();

  bool decode_sequence_header(BitBuffer& buffer, Loader* loader);
  // The next frame in display order, or null: no sequence header yet, not
  // enough data for a whole picture yet, or the end of the data.
  const Frame* decode(BitBuffer& buffer, Loader* loader);
  void rewind();

  bool has_sequence_header() const { return m_has_sequence_header; }
  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  double framerate() const { return m_framerate; }
  int32_t picture_type() const { return m_picture_type; }

  // Exposed for the tests of the arithmetic.
  static int32_t wrap_motion(int32_t r_size, int32_t value);

 private:
  bool picture_complete();
  void decode_picture_body();
  void decode_slice(int32_t code);
  void decode_macroblock();
  int32_t decode_motion_vector(int32_t r_size, int32_t previous);
  void predict_macroblock();
  void copy_macroblock(const Plane& source, Plane& destination, int32_t h, int32_t v, int32_t block_size, bool average);
  void decode_block(int index);
  const Frame* hand_out(int frame);

  template <unsigned Bits>
  uint16_t read_vlc(const FlatVlc<Bits>& table) {
    uint32_t bits = m_buf->peek16_padded(m_loader);
    const VlcEntry& e = table.entries[bits >> (16 - Bits)];
    m_buf->consume_up_to(e.length);
    return e.value;
  }
  uint16_t read_coeff();
  uint32_t read(unsigned n) { return m_buf->read(n, m_loader); }
  void skip(unsigned n) { m_buf->skip(n, m_loader); }

  // The buffer and loader of the current call.
  BitBuffer* m_buf = nullptr;
  Loader* m_loader = nullptr;
  const VlcTables& m_vlc;

  int32_t m_width = 0;
  int32_t m_height = 0;
  double m_framerate = 0.0;
  int32_t m_mb_columns = 0;
  int32_t m_mb_rows = 0;
  int32_t m_mb_count = 0;
  uint32_t m_luma_width = 0;
  uint32_t m_luma_height = 0;
  uint32_t m_chroma_width = 0;
  uint32_t m_chroma_height = 0;
  bool m_has_sequence_header = false;
  std::array<uint8_t, 64> m_intra_matrix{};
  std::array<uint8_t, 64> m_non_intra_matrix{};

  std::array<Frame, 3> m_frames;
  int m_decode = 0;
  int m_forward = 1;
  int m_backward = 2;

  int32_t m_start_code = -1;
  int32_t m_picture_type = 0;
  bool m_reference_held = false;
  int32_t m_output_count = 0;
  double m_next_time = 0.0;

  MotionVector m_forward_motion;
  MotionVector m_backward_motion;
  int32_t m_quantizer_scale = 0;
  int32_t m_mb_address = 0;
  int32_t m_mb_row = 0;
  int32_t m_mb_column = 0;
  uint16_t m_mb_type = 0;
  bool m_mb_intra = false;
  bool m_slice_begin = false;
  bool m_slice_ended = false;
  std::array<int32_t, 3> m_dc_predictor{128, 128, 128};
  alignas(32) std::array<int32_t, 64> m_block{};
};

}  // namespace movie::mpeg1
