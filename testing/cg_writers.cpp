// Fixture writers for the family's CG formats.
#include "testing/cg_writers.h"

#include <cstring>

#include "formats/cg/qnt.h"
#include "core/format_constants.h"
#include "core/zlib.h"
#include "testing/temp_dir.h"

#include <cstdlib>
#include <string>

namespace testing_support {

// Builds CG files byte by byte for tests, from raw pixels or from ready-made sections. Most
// writers fill a fixed header through put_u32, which stores little-endian and grows the vector
// with zeros when the field lies past its end, and then append the sections behind it. Offsets are
// taken from the vector's current size, so each one must be stored before its section is appended.
// QNT data comes from the engine's encoder instead, and the two convert functions pass pixels
// through temporary files and a shell command.
void put_u32(ByteVec& out, std::size_t at, uint32_t v) {
  if (out.size() < at + 4) out.resize(at + 4);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Storing at the current end makes put_u32 grow the vector by exactly these four bytes.
void append_u32(ByteVec& out, uint32_t v) { put_u32(out, out.size(), v); }

ByteVec rgba_pattern(int32_t width, int32_t height, uint32_t seed, bool opaque) {
  ByteVec v(static_cast<std::size_t>(width) * height * 4);
  uint32_t s = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Smooth gradients with some noise: compresses like a picture, yet every
    // byte value and every predictor path occurs.
    s = s * 1103515245u + 12345u;
    std::size_t px = i / 4;
    std::size_t x = px % width, y = px / width;
    // Each channel is shifted by 60 and the sum wraps at 256: pixel (2, 1) gives 11, 71, 131 and
    // 191 before the noise of 0 to 7 is added.
    uint8_t smooth = static_cast<uint8_t>(x * 3 + y * 5 + (i % 4) * 60);
    v[i] = static_cast<uint8_t>(smooth + ((s >> 16) & 7));
    // The noise step has already run for this byte, so with one seed the colours are the same
    // whether or not the alpha is forced to 255.
    if (opaque && i % 4 == 3) v[i] = 255;
  }
  return v;
}

cg::CgImage cg_image(int32_t width, int32_t height, ByteVec rgba) {
  cg::CgMetrics m{0, 0, width, height, 24, width * 3, 1, true, true};
  return cg::CgImage::from(m, std::move(rgba), cg::CgType::Unknown);
}

ByteVec qnt_file(const cg::CgImage& image) { return cg::qnt::encode(image).value(); }

ByteVec qnt_file(int32_t width, int32_t height, const ByteVec& rgba, bool with_alpha) {
  cg::CgImage img = cg_image(width, height, rgba);
  // The flag has to be set before encoding, because cg_image hands back an image marked as having
  // alpha.
  img.has_alpha = with_alpha;
  return qnt_file(img);
}

ByteVec one_colour_qnt(int32_t width, int32_t height, uint32_t rgb) {
  // Both factors are widened first, so the product is not worked out in 32 bits: 32768 x 32768 x 4
  // would not fit there.
  ByteVec rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // The lowest byte is red: 0x0000FF gives the bytes 255, 0, 0, 255.
  const uint8_t px[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16),
                         255};
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::memcpy(rgba.data() + i, px, 4);
  return qnt_file(width, height, rgba, false);
}

ByteVec pms_file(uint8_t bpp, int32_t width, int32_t height, const ByteVec& stream,
                 const std::optional<ByteVec>& alpha_stream, int32_t x, int32_t y) {
  ByteVec out(48, 0);
  out[0] = 'P';
  out[1] = 'M';
  out[2] = 1;
  out[6] = bpp;
  put_u32(out, 8, 48);
  put_u32(out, 16, static_cast<uint32_t>(x));
  put_u32(out, 20, static_cast<uint32_t>(y));
  put_u32(out, 24, static_cast<uint32_t>(width));
  put_u32(out, 28, static_cast<uint32_t>(height));
  // The pixel stream starts right behind the 48 header bytes, so its offset equals the header size
  // stored at 8.
  put_u32(out, 32, 48);
  out.insert(out.end(), stream.begin(), stream.end());
  if (alpha_stream) {
    // The size at this moment is where the alpha stream will start: with 10 bytes of pixel stream
    // the offset is 58.
    put_u32(out, 36, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), alpha_stream->begin(), alpha_stream->end());
  } else if (bpp == 8) {
    put_u32(out, 36, 48);  // the palette offset: in range, never read
  }
  return out;
}

// A byte from 0xF8 up gets an extra 0xF8 in front, which marks it as a literal; smaller bytes
// stand for themselves. The plane 10 F9 becomes 10 F8 F9.
ByteVec pms8_literal_stream(const ByteVec& plane) {
  ByteVec s;
  for (uint8_t v : plane) {
    if (v >= 0xF8) s.push_back(0xF8);
    s.push_back(v);
  }
  return s;
}

// The low byte comes first in the stream, so it alone decides about the 0xF8 prefix: 0x12F9
// becomes F8 F9 12, while 0xF912 becomes 12 F9.
ByteVec pms16_literal_stream(const std::vector<uint16_t>& plane) {
  ByteVec s;
  for (uint16_t v : plane) {
    if ((v & 0xFF) >= 0xF8) s.push_back(0xF8);
    s.push_back(static_cast<uint8_t>(v));
    s.push_back(static_cast<uint8_t>(v >> 8));
  }
  return s;
}

ByteVec rou_file(int32_t width, int32_t height, const std::optional<ByteVec>& bgr, const std::optional<ByteVec>& alpha,
                 int32_t bpp) {
  ByteVec out(68, 0);
  std::memcpy(out.data(), "ROU\0", 4);
  put_u32(out, 8, 68);
  put_u32(out, 20, static_cast<uint32_t>(width));
  put_u32(out, 24, static_cast<uint32_t>(height));
  put_u32(out, 28, static_cast<uint32_t>(bpp));
  // The header gives sizes but no section offsets, so the pixels must follow the 68 header bytes
  // directly and the alpha must follow the pixels. A missing section and an empty one both give
  // size 0.
  put_u32(out, 36, bgr ? static_cast<uint32_t>(bgr->size()) : 0);
  put_u32(out, 40, alpha ? static_cast<uint32_t>(alpha->size()) : 0);
  if (bgr) out.insert(out.end(), bgr->begin(), bgr->end());
  if (alpha) out.insert(out.end(), alpha->begin(), alpha->end());
  return out;
}

ByteVec pcf_file(int32_t width, int32_t height, int32_t x, int32_t y, const ByteVec& inner, int32_t bpp) {
  ByteVec out;
  for (char c : std::string_view("pcf ")) out.push_back(static_cast<uint8_t>(c));
  const std::string_view name = "placed";
  // Five words make 20 bytes, the name 6 and the spare word 4, so the length is 30.
  append_u32(out, static_cast<uint32_t>(20 + name.size() + 4));  // H: body with four spare bytes
  append_u32(out, 1);
  append_u32(out, static_cast<uint32_t>(width));
  append_u32(out, static_cast<uint32_t>(height));
  append_u32(out, static_cast<uint32_t>(bpp));
  append_u32(out, static_cast<uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  append_u32(out, 0);
  for (char c : std::string_view("ptdl")) out.push_back(static_cast<uint8_t>(c));
  append_u32(out, 20);  // P: x, y, two unused words and four spare bytes
  append_u32(out, static_cast<uint32_t>(x));
  append_u32(out, static_cast<uint32_t>(y));
  append_u32(out, 0);
  append_u32(out, 0);
  append_u32(out, 0);
  for (char c : std::string_view("pcgd")) out.push_back(static_cast<uint8_t>(c));
  append_u32(out, static_cast<uint32_t>(inner.size()));
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

ByteVec dcf_file(std::string_view base_name, int32_t width, int32_t height, const ByteVec& map, const ByteVec& diff) {
  ByteVec out;
  for (char c : std::string_view("dcf ")) out.push_back(static_cast<uint8_t>(c));
  const uint32_t l = static_cast<uint32_t>(base_name.size());
  append_u32(out, 20 + l);
  append_u32(out, 1);
  append_u32(out, static_cast<uint32_t>(width));
  append_u32(out, static_cast<uint32_t>(height));
  append_u32(out, 32);
  append_u32(out, l);
  const unsigned rot = core::format_constants::dcf_base_name_rotation_placeholder(l) & 7;
  for (char c : base_name) {
    uint8_t v = static_cast<uint8_t>(c);
    // Rotates each byte left by rot bits: with rot 3, 0x61 becomes 0x0B. The amount depends on the
    // name's length, so the same letter may look different in another name.
    out.push_back(rot == 0 ? v : static_cast<uint8_t>((v << rot) | (v >> (8 - rot))));
  }
  ByteVec plain;
  append_u32(plain, static_cast<uint32_t>(map.size()));
  plain.insert(plain.end(), map.begin(), map.end());
  ByteVec z = core::zlib::compress(plain, 9).value();
  for (char c : std::string_view("dfdl")) out.push_back(static_cast<uint8_t>(c));
  // The chunk length also counts the word with the unpacked size that stands before the zlib
  // stream, hence the 4.
  append_u32(out, static_cast<uint32_t>(z.size() + 4));
  append_u32(out, static_cast<uint32_t>(plain.size()));
  out.insert(out.end(), z.begin(), z.end());
  for (char c : std::string_view("dcgd")) out.push_back(static_cast<uint8_t>(c));
  append_u32(out, static_cast<uint32_t>(diff.size()));
  out.insert(out.end(), diff.begin(), diff.end());
  return out;
}

ByteVec ajp_file(uint32_t width, uint32_t height, const ByteVec& jpeg, const ByteVec& mask) {
  ByteVec out(36, 0);
  std::memcpy(out.data(), "AJP\0", 4);
  put_u32(out, 12, width);
  put_u32(out, 16, height);
  // Writes a section's offset and size into two neighbouring header words and then appends it. An
  // empty section gets offset 0 instead of the current end.
  auto add = [&out](const ByteVec& section, std::size_t field) {
    put_u32(out, field, section.empty() ? 0 : static_cast<uint32_t>(out.size()));
    put_u32(out, field + 4, static_cast<uint32_t>(section.size()));
    std::size_t start = out.size();
    out.insert(out.end(), section.begin(), section.end());
    // The XOR covers at most the first 16 bytes and stops early in a shorter section; applying it
    // again restores the bytes.
    for (std::size_t i = 0; i < 16 && i < section.size(); ++i)
      out[start + i] ^= core::format_constants::kAjpSectionKeyPlaceholder[i];
  };
  add(jpeg, 20);
  add(mask, 28);
  return out;
}

// The shell gives a nonzero status when the program is not found, so that also counts as not
// available.
bool convert_available() { return std::system("convert -version >/dev/null 2>&1") == 0; }

ByteVec convert_from_rgba(int32_t width, int32_t height, const ByteVec& rgba, std::string_view ext,
                          std::string_view out_options) {
  TempDir dir;
  auto in = dir.write("in.rgba", rgba);
  auto out = dir.path() / ("out." + std::string(ext));
  std::string options(out_options), prefix;
  // A colon counts as a format prefix just when it ends the options. "-quality 90 PNG24:" is split
  // into "-quality 90 " and "PNG24:", since the prefix must touch the output path to form one
  // shell word with it.
  if (auto colon = options.rfind(':'); colon != std::string::npos && colon + 1 == options.size()) {
    auto space = options.rfind(' ');
    std::size_t start = space == std::string::npos ? 0 : space + 1;
    prefix = options.substr(start);
    options.erase(start);
  }
  std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 8 rgba:'" +
                    in.string() + "' " + options + " " + prefix + "'" + out.string() + "' 2>/dev/null";
  // A failed command gives an empty vector, which callers can tell from a picture.
  if (std::system(cmd.c_str()) != 0) return {};
  return read_file(out);
}

ByteVec convert_to_rgba(const ByteVec& file, std::string_view ext, std::string_view options) {
  TempDir dir;
  auto in = dir.write("in." + std::string(ext), file);
  auto out = dir.path() / "out.rgba";
  std::string cmd =
      "convert '" + in.string() + "' " + std::string(options) + " -depth 8 rgba:'" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_file(out);
}

}  // namespace testing_support
