// Fixture writers for the data formats: EX files from their model, FLAT files
// in every header form, version and section layout, SWF and AFF files from tag
// models and raw bodies, FNA font libraries and ACX tables. Scrambles use the
// same constants as the readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/acx.h"
#include "formats/data/ex.h"
#include "formats/data/flat.h"
#include "formats/data/fna.h"
#include "formats/data/swf.h"

namespace testing_support {

using ByteVec = std::vector<uint8_t>;

// ---------------------------------------------------------------- EX

// Value builders.
data::ex::ExValue ex_int(int32_t v);
data::ex::ExValue ex_float(float v);
data::ex::ExValue ex_string(std::string_view s);
data::ex::ExField ex_field(data::ex::ExValueType kind, std::string_view name,
                           std::optional<data::ex::ExValue> default_value = std::nullopt,
                           std::vector<data::ex::ExField> subfields = {}, bool extra_flag = false);
// A table with its own field definitions (`inherited` false) and the given rows.
data::ex::ExValue ex_table(std::vector<data::ex::ExField> fields, std::vector<std::vector<data::ex::ExValue>> rows);
// A table cell that takes its column's subfields: only counts and cells are stored.
data::ex::ExValue ex_inherited_table(const std::vector<data::ex::ExField>& subfields,
                                     std::vector<std::vector<data::ex::ExValue>> rows);
data::ex::ExValue ex_list(std::vector<data::ex::ExValue> items);
data::ex::ExValue ex_branch(std::string_view name, std::vector<data::ex::ExValue> children);
data::ex::ExValue ex_leaf(std::string_view name, std::string_view leaf_name, data::ex::ExValue value);
data::ex::ExBlock ex_block(std::string_view name, data::ex::ExValue value);

// The value stream of the file; the stored sizes (blocks, list items, tree
// leaves) are computed and written back into the model, so it then compares
// equal to what the reader returns. `rows_first` stores every table's counts
// as (rows, columns).
ByteVec ex_stream(data::ex::ExFile& file, bool rows_first = false);
// The container around a value stream: substituted zlib payload.
ByteVec ex_container(const ByteVec& stream, uint32_t block_count);
ByteVec ex_file(data::ex::ExFile& file, bool rows_first = false);

// ---------------------------------------------------------------- FLAT

struct FlatWriteOptions {
  const char* header_tag = "FLAT";  // or "FLHD", "HEDR"
  uint32_t header_size = 32;        // 32 (form 1), 64 (form 2) or any other size
  bool inner_elna = false;          // "ELNA" at the start of the inner data
  bool outer_elna = false;          // "ELNA" before the ZLIB section (needs zlib)
  bool zlib = false;                // wrap the inner data in a ZLIB section
  std::optional<ByteVec> tmnl;      // a TMNL section with this payload
  bool talt = false;                // write the model's regions as a TALT section
};

// The timeline list in the layout of `version`, never compressed.
ByteVec flat_timeline_list(const std::vector<data::flat::FlatTimeline>& timelines, int32_t version);
// The timeline list as stored for `version` (zlib-wrapped from version 4).
ByteVec flat_timelines(const std::vector<data::flat::FlatTimeline>& timelines, int32_t version);
// The library payload; `scrambled` stores names and kind 6 and 7 payloads scrambled.
ByteVec flat_library(const std::vector<data::flat::FlatItem>& items, int32_t version, bool scrambled);
ByteVec flat_regions(const std::vector<data::flat::FlatRegionGroup>& groups);
ByteVec flat_section(std::string_view tag, const ByteVec& payload);
// The header payload of the given size, laid out as form 1 (32) or 2 (64);
// other sizes hold zeros.
ByteVec flat_header(const data::flat::FlatHeader& header, uint32_t size);
// A whole file from the model's header, timelines, items and regions.
ByteVec flat_file(const data::flat::FlatFile& model, const FlatWriteOptions& options = {});
// A library item with its kind taken from the data.
data::flat::FlatItem flat_item(std::string_view name, data::flat::FlatItemData data);
data::flat::FlatElement flat_element(int32_t seed, int32_t version);
// A FLAT of `frames` frames at 30 fps with a view of view_w x view_h: one
// 8 x 8 white CG item "img" stepping one pixel right a frame.
ByteVec simple_flat_file(int32_t frames, int32_t view_w, int32_t view_h);

// ---------------------------------------------------------------- SWF

// Bit fields most significant bit first, padded to a byte by bytes().
class BitWriter {
 public:
  void bits(uint32_t value, uint32_t n);
  void signed_bits(int32_t value, uint32_t n) { bits(static_cast<uint32_t>(value), n); }
  ByteVec bytes() const;

 private:
  ByteVec m_out;
  uint32_t m_used = 0;  // bits used in the last byte
};

// Bits a signed field needs for all of the values.
uint32_t signed_width(std::initializer_list<int32_t> values);
ByteVec swf_rect(const data::swf::SwfRect& r);
ByteVec swf_matrix(const data::swf::SwfMatrix& m);
ByteVec swf_color_transform(const data::swf::SwfColorTransform& c);
// Tag header and body; `long_form` uses the 4-byte length even for short bodies.
ByteVec swf_tag(uint16_t code, const ByteVec& body, bool long_form = false);
// The body of a tag model (bitmaps as format 5 from their RGBA; code 20 drops alpha).
ByteVec swf_tag_body(const data::swf::SwfTag& tag);
uint16_t swf_tag_code(const data::swf::SwfTag& tag);
ByteVec swf_tags(const std::vector<data::swf::SwfTag>& tags);
// Header, frame size, rate, count and the tag bytes; `compressed` writes "CWS".
ByteVec swf_file(const ByteVec& tag_bytes, bool compressed = false, uint8_t version = 10,
                 data::swf::SwfRect frame = {0, 12800, 0, 9600}, uint16_t rate = 24 * 256, uint16_t frames = 1);
ByteVec swf_file(const data::swf::SwfFile& model, bool compressed = false);
// A movie on a 20 x 10 pixel stage at 12 frames per second that shows, in
// each of its frames, one bitmap of width x height pixels of one colour (red
// in the low byte), smoothed and stretched over `bounds` (twips), placed at
// depth 1; with a blend mode other than 0 it is placed by PlaceObject3.
struct SwfBitmapMovie {
  uint16_t frames = 1;
  uint16_t width = 1, height = 1;
  uint32_t rgba = 0xFFFFFFFFu;
  data::swf::SwfRect bounds{0, 20, 0, 20};
  uint8_t blend_mode = 0;
};
ByteVec swf_bitmap_movie(const SwfBitmapMovie& movie);
ByteVec aff_file(const ByteVec& swf);
// A DefineBitsLossless body of the raw inflated data for the format.
ByteVec swf_bitmap_body(uint16_t id, uint8_t format, uint16_t width, uint16_t height, const ByteVec& raw,
                        std::optional<uint8_t> last_colour = std::nullopt);
// A DefineShape body: the fill style bytes as given, then a rectangle outline
// of `edges` straight edges selecting fill `fill_index`.
ByteVec swf_shape_body(uint16_t code, uint16_t id, const data::swf::SwfRect& bounds, const ByteVec& fill_styles,
                       uint16_t fill_count, uint32_t fill_index = 1, int edges = 4, uint32_t flags = 0x03,
                       uint8_t line_count = 0, bool curved = false);
ByteVec swf_bitmap_fill(uint8_t type, uint16_t bitmap_id, const data::swf::SwfMatrix& m);

// ---------------------------------------------------------------- FNA

struct FnaGlyphSpec {
  uint16_t width = 0;
  ByteVec coverage;  // width * face size bytes, rows top to bottom, 0 or 255; empty: an empty slot
};
struct FnaFaceSpec {
  uint32_t size = 0;
  uint32_t face_word = 0;
  std::vector<FnaGlyphSpec> glyphs;
};
using FnaFontSpec = std::vector<FnaFaceSpec>;
ByteVec fna_file(const std::vector<FnaFontSpec>& fonts, uint32_t word1 = 0x10, uint32_t word2 = 0x20);
// A library of one font per width, each with one face of `size` pixels whose
// only glyph is the letter 'A' drawn as a solid block that wide: a text "A"
// drawn from a slot shows which library and font filled it by the block's
// width, and no outline face draws a solid block.
ByteVec fna_block_letters(uint32_t size, const std::vector<uint16_t>& widths);

// ---------------------------------------------------------------- ACX

ByteVec acx_table(const data::acx::Acx& acx);
ByteVec acx_container(const ByteVec& table);
ByteVec acx_file(const data::acx::Acx& acx);

}  // namespace testing_support
