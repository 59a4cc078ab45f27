// JPEG frames of 9 to 16 bits a sample and lossless frames, through libavcodec's
// JPEG decoder, reduced to 8 bits a component.
#include "formats/cg/jpeg_deep.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include "core/numeric.h"
#include "core/try.h"

namespace cg {

namespace {

bool is_frame_marker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

core::CoreError jpeg_error(const char* text) { return core::CoreError::format("JPEG", text); }

core::CoreError av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return jpeg_error(text);
}

struct ContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// The decoder's messages go to the log level of its context plus this offset:
// far below any level a program shows, so that a broken file the engine reports
// as an error value prints nothing on the host's standard error as well.
constexpr int kQuietLogOffset = 64;

core::CoreResult<FramePtr> run_decoder(core::Bytes b) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (!codec) return std::unexpected(jpeg_error("libavcodec has no JPEG decoder"));
  std::unique_ptr<AVCodecContext, ContextFree> ctx(avcodec_alloc_context3(codec));
  if (!ctx) return std::unexpected(av_error(AVERROR(ENOMEM)));
  ctx->thread_count = 1;
  // The frame header was held to the limits before this; a later frame header
  // in the same file is held to the pixel limit by the decoder itself.
  ctx->max_pixels = core::kMaxImagePixels;
  // Damage in the coded data is an error, not a picture patched from its neighbours.
  ctx->err_recognition = AV_EF_EXPLODE;
  ctx->log_level_offset = kQuietLogOffset;
  if (int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) return std::unexpected(av_error(rc));

  // One packet holds the whole file; libavcodec reads up to
  // AV_INPUT_BUFFER_PADDING_SIZE bytes past its end, which av_new_packet zeroes.
  if (b.size() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return std::unexpected(jpeg_error("JPEG file too large"));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) return std::unexpected(av_error(AVERROR(ENOMEM)));
  if (int rc = av_new_packet(packet.get(), static_cast<int>(b.size())); rc < 0) return std::unexpected(av_error(rc));
  std::memcpy(packet->data, b.data(), b.size());
  if (int rc = avcodec_send_packet(ctx.get(), packet.get()); rc < 0) return std::unexpected(av_error(rc));
  FramePtr frame(av_frame_alloc());
  if (!frame) return std::unexpected(av_error(AVERROR(ENOMEM)));
  int rc = avcodec_receive_frame(ctx.get(), frame.get());
  if (rc == AVERROR(EAGAIN)) {
    avcodec_send_packet(ctx.get(), nullptr);
    rc = avcodec_receive_frame(ctx.get(), frame.get());
  }
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::unexpected(jpeg_error("missing JPEG info"));
  if (rc < 0) return std::unexpected(av_error(rc));
  return frame;
}

enum class Colour { Grey, Rgb, YCbCr, Cmyk, Ycck };

// One component of the decoded picture, read a row at a time at the image's
// full size with every sample scaled to 16 bits. A subsampled component is
// interpolated linearly between its samples, which sit at the centres of the
// pixels they cover (for 2:1 that is the 3/4, 1/4 triangle filter of libjpeg's
// fancy upsampling).
class ComponentRows {
 public:
  ComponentRows(const AVFrame& frame, const AVPixFmtDescriptor* desc, int index, int shift_x, int shift_y, int bits)
      : m_frame(frame),
        m_desc(desc),
        m_index(index),
        m_shift_x(shift_x),
        m_shift_y(shift_y),
        m_bits(bits),
        m_plane_w(-((-frame.width) >> shift_x)),
        m_plane_h(-((-frame.height) >> shift_y)),
        m_raw(static_cast<std::size_t>(m_plane_w)),
        m_a(m_raw.size()),
        m_b(m_raw.size()),
        m_mix(m_raw.size()) {}

  void read(int y, uint16_t* out) {
    if (m_shift_x == 0 && m_shift_y == 0) {
      const auto& row = plane_row(y, m_a, m_a_row);
      for (int x = 0; x < m_frame.width; ++x) out[x] = static_cast<uint16_t>(row[x]);
      return;
    }
    const int fy = 1 << m_shift_y, fx = 1 << m_shift_x;
    const auto [y0, wy] = between(y, fy);
    const auto& top = plane_row(std::clamp(y0, 0, m_plane_h - 1), m_a, m_a_row);
    const auto& bottom = plane_row(std::clamp(y0 + 1, 0, m_plane_h - 1), m_b, m_b_row);
    for (int x = 0; x < m_plane_w; ++x) m_mix[x] = int64_t{top[x]} * (2 * fy - wy) + int64_t{bottom[x]} * wy;
    const int64_t whole = int64_t{4} * fx * fy;
    for (int x = 0; x < m_frame.width; ++x) {
      const auto [x0, wx] = between(x, fx);
      const int64_t left = m_mix[std::clamp(x0, 0, m_plane_w - 1)];
      const int64_t right = m_mix[std::clamp(x0 + 1, 0, m_plane_w - 1)];
      out[x] = static_cast<uint16_t>((left * (2 * fx - wx) + right * wx + whole / 2) / whole);
    }
  }

 private:
  // Image position p over a plane 1/f its size: the plane sample at or before
  // its centre, and the weight of the next one in units of 1/(2f) of a step.
  static std::pair<int, int> between(int p, int f) {
    const int at = 2 * p + 1 - f;
    const int before = at >= 0 ? at / (2 * f) : -((-at + 2 * f - 1) / (2 * f));
    return {before, at - before * 2 * f};
  }

  // One row of the plane scaled to 16 bits, kept while the next image row
  // needs it again.
  const std::vector<uint32_t>& plane_row(int py, std::vector<uint32_t>& into, int& held) {
    if (held == py) return into;
    const uint8_t* data[4] = {m_frame.data[0], m_frame.data[1], m_frame.data[2], m_frame.data[3]};
    av_read_image_line2(m_raw.data(), data, m_frame.linesize, m_desc, 0, py, m_index, m_plane_w, 0, 2);
    const uint32_t top = (1u << m_bits) - 1;
    for (int x = 0; x < m_plane_w; ++x) into[x] = std::min<uint32_t>(m_raw[x], top) << (16 - m_bits);
    held = py;
    return into;
  }

  const AVFrame& m_frame;
  const AVPixFmtDescriptor* m_desc;
  int m_index, m_shift_x, m_shift_y, m_bits, m_plane_w, m_plane_h;
  std::vector<uint16_t> m_raw;
  std::vector<uint32_t> m_a, m_b;
  int m_a_row = -1, m_b_row = -1;
  std::vector<int64_t> m_mix;
};

// Full-range YCbCr (JFIF) to RGB on samples scaled to 16 bits, in 16.16 fixed point.
void ycc_to_rgb(int64_t y, int64_t cb, int64_t cr, int64_t rgb[3]) {
  constexpr int64_t kHalf = 1 << 15, kCentre = 1 << 15;
  cb -= kCentre;
  cr -= kCentre;
  rgb[0] = y + ((91881 * cr + kHalf) >> 16);                // 1.40200
  rgb[1] = y + ((-22554 * cb - 46802 * cr + kHalf) >> 16);  // 0.34414, 0.71414
  rgb[2] = y + ((116130 * cb + kHalf) >> 16);               // 1.77200
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp<int64_t>(rgb[c], 0, 65535);
}

// Three components are RGB only when the Adobe marker says they are
// untransformed or, without a JFIF or Adobe marker, their ids are 'R', 'G',
// 'B'; YCbCr otherwise.
Colour three_component_colour(const JpegFrame& f) {
  if (f.jfif) return Colour::YCbCr;
  if (f.adobe_transform >= 0) return f.adobe_transform == 0 ? Colour::Rgb : Colour::YCbCr;
  return f.ids[0] == 'R' && f.ids[1] == 'G' && f.ids[2] == 'B' ? Colour::Rgb : Colour::YCbCr;
}

}  // namespace

std::optional<JpegFrame> scan_jpeg_frame(core::Bytes b) {
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::optional<JpegFrame> frame;
  int adobe = -1;
  bool jfif = false;
  std::size_t scan_data = 0;
  std::size_t pos = 2;
  while (pos + 1 < b.size()) {
    const uint8_t m = b[pos + 1];
    if (b[pos] != 0xFF || m == 0xFF || m == 0x00) {  // extraneous data, a fill byte, a stuffed FF
      ++pos;
      continue;
    }
    pos += 2;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // markers without a segment
    if (m == 0xD9 || pos + 2 > b.size()) break;
    const std::size_t len = std::size_t{b[pos]} << 8 | b[pos + 1];
    if (len < 2 || len > b.size() - pos) break;
    const core::Bytes body = b.subspan(pos + 2, len - 2);
    if (m == 0xDA) {
      scan_data = pos + len;
      break;
    }
    if (is_frame_marker(m) && !frame && body.size() >= 6) {
      frame = JpegFrame{};
      frame->marker = m;
      frame->precision = body[0];
      frame->height = static_cast<uint32_t>(body[1] << 8 | body[2]);
      frame->width = static_cast<uint32_t>(body[3] << 8 | body[4]);
      frame->components = body[5];
      for (std::size_t k = 0; k < 3 && 8 + 3 * k < body.size(); ++k) frame->ids[k] = body[6 + 3 * k];
      for (std::size_t k = 0; k < 4 && k < std::size_t{body[5]} && 8 + 3 * k < body.size(); ++k) {
        frame->sampling[k] = body[7 + 3 * k];
        frame->sampled = static_cast<int>(k) + 1;
      }
    } else if (m == 0xE0 && body.size() >= 14 && std::memcmp(body.data(), "JFIF", 5) == 0) {
      jfif = true;
    } else if (m == 0xEE && body.size() >= 12 && std::memcmp(body.data(), "Adobe", 5) == 0) {
      adobe = body[11];
    }
    pos += len;
  }
  if (frame) {
    frame->jfif = jfif;
    frame->adobe_transform = adobe;
    frame->scan_data = scan_data;
  }
  return frame;
}

uint64_t JpegFrame::least_coded_bits() const {
  unsigned hmax = 0, vmax = 0;
  for (int k = 0; k < sampled; ++k) {
    hmax = std::max(hmax, unsigned{sampling[k]} >> 4);
    vmax = std::max(vmax, unsigned{sampling[k]} & 15u);
  }
  if (hmax == 0 || vmax == 0) return 0;
  uint64_t bits = 0;
  for (int k = 0; k < sampled; ++k) {
    // A component's size: the frame's scaled by its sampling, rounded up.
    const uint64_t w = (uint64_t{width} * (sampling[k] >> 4) + hmax - 1) / hmax;
    const uint64_t h = (uint64_t{height} * (sampling[k] & 15u) + vmax - 1) / vmax;
    bits += lossless() ? w * h : ((w + 7) / 8) * ((h + 7) / 8);
  }
  return bits;
}

core::CoreResult<std::vector<uint8_t>> decode_deep_jpeg(core::Bytes bytes, const JpegFrame& header, int channels) {
  FramePtr frame = TRY(run_decoder(bytes));
  if (frame->width != static_cast<int>(header.width) || frame->height != static_cast<int>(header.height))
    return std::unexpected(jpeg_error("decoded JPEG size differs from its frame header"));
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) ||
      desc->nb_components != header.components)
    return std::unexpected(jpeg_error("unsupported JPEG component layout"));

  const int nc = desc->nb_components;
  const bool rgb = desc->flags & AV_PIX_FMT_FLAG_RGB;
  // The colour space is read from the markers as libjpeg reads it, so that a
  // file means the same colours at every sample depth: libavcodec's format
  // tells how the planes are laid out, not what they hold (it hands a
  // lossless frame of components 1, 2 and 3 on as RGB, where JFIF says YCbCr,
  // and names four components YUVA or RGBA).
  Colour colour = Colour::Grey;
  if (nc == 3) colour = three_component_colour(header);
  if (nc == 4) colour = header.adobe_transform <= 0 ? Colour::Cmyk : Colour::Ycck;

  // The components in the file's order. A planar format keeps the file's k-th
  // component in plane k (libavcodec 5.1 does so for 12-bit RGB frames too,
  // although their format names the planes G, B, R); a packed one in the
  // descriptor's order.
  //
  // Samples of fewer bits than the format's sit in its high bits, except in
  // the packed RGB formats of lossless frames (three and four components),
  // which libavcodec fills with the samples as they stand.
  const bool raw_samples = header.lossless() && rgb && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR);
  std::vector<ComponentRows> comps;
  comps.reserve(static_cast<std::size_t>(nc));
  for (int k = 0; k < nc; ++k) {
    int index = k;
    if (desc->flags & AV_PIX_FMT_FLAG_PLANAR)
      for (int j = 0; j < nc; ++j)
        if (desc->comp[j].plane == k) index = j;
    const bool chroma = !rgb && nc >= 3 && (index == 1 || index == 2);
    const int bits = raw_samples ? header.precision : desc->comp[index].depth;
    if (bits < 1 || bits > 16 || bits > desc->comp[index].depth)
      return std::unexpected(jpeg_error("unsupported JPEG sample depth"));
    comps.emplace_back(*frame, desc, index, chroma ? desc->log2_chroma_w : 0, chroma ? desc->log2_chroma_h : 0, bits);
  }

  const int w = frame->width, h = frame->height;
  std::vector<uint16_t> rows[4];
  for (int k = 0; k < nc; ++k) rows[k].resize(static_cast<std::size_t>(w));
  std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * channels, 255);
  for (int y = 0; y < h; ++y) {
    for (int k = 0; k < nc; ++k) comps[k].read(y, rows[k].data());
    uint8_t* d = &out[static_cast<std::size_t>(y) * w * channels];
    for (int x = 0; x < w; ++x, d += channels) {
      int64_t s[4];
      for (int k = 0; k < nc; ++k) s[k] = rows[k][x];
      int64_t v[3];
      switch (colour) {
        case Colour::Grey: v[0] = v[1] = v[2] = s[0]; break;
        case Colour::Rgb: std::copy(s, s + 3, v); break;
        case Colour::YCbCr: ycc_to_rgb(s[0], s[1], s[2], v); break;
        case Colour::Cmyk:
        case Colour::Ycck: {
          if (colour == Colour::Ycck) {
            ycc_to_rgb(s[0], s[1], s[2], v);
            for (int64_t& e : v) e = 65535 - e;
          } else {
            std::copy(s, s + 3, v);
          }
          const int64_t k8 = s[3] >> 8;
          for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((v[c] >> 8) * k8 / 255);
          continue;
        }
      }
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(v[c] >> 8);
    }
  }
  return out;
}

}  // namespace cg
