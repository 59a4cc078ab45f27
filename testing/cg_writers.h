// Fixture writers for the family's CG formats (QNT comes from the engine's own
// encoder) and small helpers for test images.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/cg/cg_image.h"

namespace testing_support {

using ByteVec = std::vector<uint8_t>;

// A deterministic RGBA test pattern of width * height pixels; `opaque` sets every alpha to 255.
ByteVec rgba_pattern(int32_t width, int32_t height, uint32_t seed, bool opaque = false);
// A CgImage over those pixels (has_alpha true).
cg::CgImage cg_image(int32_t width, int32_t height, ByteVec rgba);

// QNT through the engine's encoder; the image must be encodable.
ByteVec qnt_file(const cg::CgImage& image);
ByteVec qnt_file(int32_t width, int32_t height, const ByteVec& rgba, bool with_alpha = true);
// An opaque QNT of one colour (R | G << 8 | B << 16): a picture far larger
// decoded than stored (8192 x 8192 packs into a few hundred KiB), for tests
// and measurements of what decoded images cost.
ByteVec one_colour_qnt(int32_t width, int32_t height, uint32_t rgb);

// PMS with the given run-length streams as they stand (the 16-bit alpha stream is optional).
ByteVec pms_file(uint8_t bpp, int32_t width, int32_t height, const ByteVec& stream,
                 const std::optional<ByteVec>& alpha_stream = std::nullopt, int32_t x = 0, int32_t y = 0);
// Literal-only streams for a plane: 8-bit bytes and 16-bit 5-6-5 values.
ByteVec pms8_literal_stream(const ByteVec& plane);
ByteVec pms16_literal_stream(const std::vector<uint16_t>& plane);

// ROU with an optional BGR pixel section and an optional alpha section.
ByteVec rou_file(int32_t width, int32_t height, const std::optional<ByteVec>& bgr, const std::optional<ByteVec>& alpha,
                 int32_t bpp = 24);

// PCF placing `inner` (a whole CG file) at (x, y) on a width * height canvas.
ByteVec pcf_file(int32_t width, int32_t height, int32_t x, int32_t y, const ByteVec& inner, int32_t bpp = 32);

// DCF over the named base (the name is scrambled as the reader expects), with
// the chunk map bytes and the difference image (a whole CG file).
ByteVec dcf_file(std::string_view base_name, int32_t width, int32_t height, const ByteVec& map, const ByteVec& diff);

// AJP of the given JPEG and mask sections (scrambled here) and header size.
ByteVec ajp_file(uint32_t width, uint32_t height, const ByteVec& jpeg, const ByteVec& mask);

// ImageMagick's convert as the outside reference: writes raw RGBA through
// `convert <options> -size WxH -depth 8 rgba:in <out_options> out.<ext>` and
// returns the file (an option ending in ':' is the output's format prefix);
// and reads a file back to raw RGBA with optional read options. Empty on failure.
ByteVec convert_from_rgba(int32_t width, int32_t height, const ByteVec& rgba, std::string_view ext,
                          std::string_view out_options = "");
ByteVec convert_to_rgba(const ByteVec& file, std::string_view ext, std::string_view options = "");
bool convert_available();

// Little-endian and big-endian stores into a byte vector.
void put_u32(ByteVec& out, std::size_t at, uint32_t v);
void append_u32(ByteVec& out, uint32_t v);

}  // namespace testing_support
