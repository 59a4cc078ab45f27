// Fixture writers for EX, FLAT, SWF/AFF, FNA and ACX files.
#include "testing/data_writers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "core/format_constants.h"
#include "core/zlib.h"
#include "testing/cg_writers.h"

namespace testing_support {

using namespace data;

namespace {

// Turns models and small specs into the bytes of EX, FLAT, SWF, AFF, FNA and ACX files by
// appending fields to a byte vector, words in little-endian order. Each format is built from the
// inside out: a body is written first, then wrapped with its sizes, compression or scrambling, and
// the layers are separate functions so that a test can put hand-made bytes in at any of them. EX
// sizes are known late, so a zero is written and patched afterwards, and the same sizes are stored
// back into the model. Bit-packed SWF records go through BitWriter and end on a whole byte.
void w8(ByteVec& o, uint8_t v) { o.push_back(v); }
void w16(ByteVec& o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void w32(ByteVec& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the float's bit pattern unchanged, with no rounding or conversion.
void wf32(ByteVec& o, float v) { w32(o, std::bit_cast<uint32_t>(v)); }
// Overwrites four bytes that must already be there; unlike put_u32 it does not grow the vector.
// The EX writers use it to fill in a size once the body behind it is complete.
void patch32(ByteVec& o, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void wbytes(ByteVec& o, core::Bytes b) { o.insert(o.end(), b.begin(), b.end()); }
void wbytes(ByteVec& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
// Pads to a multiple of four counted from the start of this vector, so a block built on its own
// stays aligned only if it is later placed at an aligned position.
void pad4(ByteVec& o) {
  while (o.size() % 4) o.push_back(0);
}
ByteVec zlib(const ByteVec& b) { return core::zlib::compress(b, 6).value(); }

// ---------------------------------------------------------------- EX

void ex_pascal(ByteVec& o, core::Bytes b) {
  w32(o, static_cast<uint32_t>(b.size()));
  wbytes(o, b);
}

// Declared ahead because the two functions call each other: a field may hold a default value, and
// a table value may hold fields.
void ex_value(ByteVec& o, ex::ExValue& v, bool rows_first);

// Writes one column definition. The default goes out without a type word of its own, so its type
// has to agree with f.kind. When has_default is set a default must be present, because it is
// dereferenced unchecked.
void ex_field_def(ByteVec& o, ex::ExField& f, bool rows_first) {
  w32(o, static_cast<uint32_t>(f.kind));
  ex_pascal(o, f.name.bytes());
  w32(o, f.has_default);
  w32(o, f.extra_flag);
  if (f.has_default) ex_value(o, **f.default_value, rows_first);
  if (f.kind == ex::ExValueType::Table) {
    w32(o, static_cast<uint32_t>(f.subfields.size()));
    // Subfields are written for table fields alone, and they may be tables again, so the
    // definitions nest to any depth.
    for (auto& s : f.subfields) ex_field_def(o, s, rows_first);
  }
}

// Writes a value without its type; the caller puts the type word in front where the format has
// one. The value is not const because the sizes of list items and leaves are stored back into it
// while writing.
void ex_value(ByteVec& o, ex::ExValue& v, bool rows_first) {
  switch (v.type()) {
    case ex::ExValueType::Int: w32(o, static_cast<uint32_t>(*v.as_int())); break;
    case ex::ExValueType::Float: wf32(o, *v.as_float()); break;
    case ex::ExValueType::String: ex_pascal(o, v.as_string()->bytes()); break;
    case ex::ExValueType::Table: {
      auto& t = *std::get<ex::Boxed<ex::ExTable>>(v.v);
      // The writer may change defaults inside the shared field list.
      auto fields = *t.fields;
      // An inherited table takes its columns from the subfields of the field it belongs to, so its
      // own list is left out and the counts follow at once.
      if (!t.inherited) {
        w32(o, static_cast<uint32_t>(fields.size()));
        for (auto& f : fields) ex_field_def(o, f, rows_first);
        // t.fields points to a const list, so the sizes filled into nested defaults land in the
        // copy, which then takes the list's place.
        t.fields = std::make_shared<const std::vector<ex::ExField>>(fields);
      }
      // rows_first swaps these two counts and nothing else. A table of 2 rows and 3 columns starts
      // with 2, 3 or with 3, 2, and its six cells follow in the same order either way.
      w32(o, rows_first ? t.rows : t.columns);
      w32(o, rows_first ? t.columns : t.rows);
      for (auto& c : t.cells) {
        // Each cell carries its own type word, even though the field list already names a kind for
        // the column.
        w32(o, static_cast<uint32_t>(c.type()));
        ex_value(o, c, rows_first);
      }
      break;
    }
    case ex::ExValueType::List: {
      auto& items = *std::get<ex::Boxed<ex::ExList>>(v.v);
      w32(o, static_cast<uint32_t>(items.size()));
      for (auto& item : items) {
        w32(o, static_cast<uint32_t>(item.value.type()));
        const std::size_t at = o.size();
        w32(o, 0);
        ex_value(o, item.value, rows_first);
        // The size counts the bytes after the size word itself, hence the 4: an Int item gets size
        // 4.
        item.size = static_cast<uint32_t>(o.size() - at - 4);
        patch32(o, at, item.size);
      }
      break;
    }
    case ex::ExValueType::Tree: {
      auto& n = *std::get<ex::Boxed<ex::ExTreeNode>>(v.v);
      ex_pascal(o, n.name.bytes());
      w32(o, n.is_leaf);
      if (!n.is_leaf) {
        w32(o, static_cast<uint32_t>(n.children.size()));
        // Children are written without a type word, so each of them has to be a Tree value;
        // another type would leave nothing in the bytes to tell it by.
        for (auto& c : n.children) ex_value(o, c, rows_first);
        break;
      }
      w32(o, static_cast<uint32_t>(n.value->type()));
      const std::size_t at = o.size();
      w32(o, 0);
      ex_pascal(o, n.leaf_name.bytes());
      ex_value(o, *n.value, rows_first);
      // A leaf's size covers the leaf name and the value but not the zero word that closes the
      // leaf. With the two-byte name "ab" and an Int it is 4 + 2 + 4 = 10.
      n.size = static_cast<uint32_t>(o.size() - at - 4);
      patch32(o, at, n.size);
      w32(o, 0);
      break;
    }
  }
}

// Flattens the rows into one cell list, so the cell in row r and column c sits at r * columns + c.
// The writer relies on that order and on full rows, which is why a row of another width throws
// here.
ex::ExTable make_table(ex::ExFieldList fields, std::vector<std::vector<ex::ExValue>> rows, bool inherited) {
  ex::ExTable t;
  t.fields = std::move(fields);
  t.columns = static_cast<uint32_t>(t.fields->size());
  t.rows = static_cast<uint32_t>(rows.size());
  t.inherited = inherited;
  for (auto& r : rows) {
    if (r.size() != t.columns) throw std::invalid_argument("ex_table: row width differs from the fields");
    for (auto& c : r) t.cells.push_back(std::move(c));
  }
  return t;
}

}  // namespace

ex::ExValue ex_int(int32_t v) { return ex::ExValue{v}; }
ex::ExValue ex_float(float v) { return ex::ExValue{v}; }
ex::ExValue ex_string(std::string_view s) { return ex::ExValue{core::VexlonString::from_raw(s)}; }

ex::ExField ex_field(ex::ExValueType kind, std::string_view name, std::optional<ex::ExValue> default_value,
                     std::vector<ex::ExField> subfields, bool extra_flag) {
  ex::ExField f;
  f.kind = kind;
  f.name = core::VexlonString::from_raw(name);
  f.has_default = default_value.has_value();
  // Without a default the field keeps an empty default_value, and ex_field_def then writes a zero
  // flag and skips the value.
  if (default_value) f.default_value = ex::Boxed<ex::ExValue>(std::move(*default_value));
  f.subfields = std::move(subfields);
  f.extra_flag = extra_flag;
  return f;
}

ex::ExValue ex_table(std::vector<ex::ExField> fields, std::vector<std::vector<ex::ExValue>> rows) {
  auto list = std::make_shared<const std::vector<ex::ExField>>(std::move(fields));
  return ex::ExValue{ex::Boxed<ex::ExTable>(make_table(list, std::move(rows), false))};
}

// The subfields are needed in memory to count the columns and check the row widths, but they do
// not reach the file because the table is marked as inherited.
ex::ExValue ex_inherited_table(const std::vector<ex::ExField>& subfields, std::vector<std::vector<ex::ExValue>> rows) {
  auto list = std::make_shared<const std::vector<ex::ExField>>(subfields);
  return ex::ExValue{ex::Boxed<ex::ExTable>(make_table(list, std::move(rows), true))};
}

ex::ExValue ex_list(std::vector<ex::ExValue> items) {
  ex::ExList list;
  // The size starts as 0 and gets its real value when ex_value writes the list.
  for (auto& v : items) list.push_back({std::move(v), 0});
  return ex::ExValue{ex::Boxed<ex::ExList>(std::move(list))};
}

ex::ExValue ex_branch(std::string_view name, std::vector<ex::ExValue> children) {
  ex::ExTreeNode n;
  n.name = core::VexlonString::from_raw(name);
  n.children = std::move(children);
  return ex::ExValue{ex::Boxed<ex::ExTreeNode>(std::move(n))};
}

ex::ExValue ex_leaf(std::string_view name, std::string_view leaf_name, ex::ExValue value) {
  ex::ExTreeNode n;
  n.name = core::VexlonString::from_raw(name);
  n.is_leaf = true;
  n.leaf_name = core::VexlonString::from_raw(leaf_name);
  n.value = std::move(value);
  return ex::ExValue{ex::Boxed<ex::ExTreeNode>(std::move(n))};
}

ex::ExBlock ex_block(std::string_view name, ex::ExValue value) {
  return {std::move(value), core::VexlonString::from_raw(name), 0};
}

// Writes the blocks one after another as type, size, name and value. Here the size also covers the
// name, unlike the size of a list item: an Int block with a one-byte name gets 4 + 1 + 4 = 9. The
// sizes are stored into file as well.
ByteVec ex_stream(ex::ExFile& file, bool rows_first) {
  ByteVec o;
  for (auto& b : file.blocks) {
    w32(o, static_cast<uint32_t>(b.value.type()));
    const std::size_t at = o.size();
    w32(o, 0);
    ex_pascal(o, b.name.bytes());
    ex_value(o, b.value, rows_first);
    b.size = static_cast<uint32_t>(o.size() - at - 4);
    patch32(o, at, b.size);
  }
  return o;
}

ByteVec ex_container(const ByteVec& stream, uint32_t block_count) {
  ByteVec payload = zlib(stream);
  // Store each zlib byte as the byte that the table maps back to it.
  uint8_t inverse[256];
  const auto& table = core::format_constants::kExPayloadByteTablePlaceholder;
  // Turns the table around: if table[5] is 9, then inverse[9] is 5, so a payload byte 9 is stored
  // as 5 and the table maps it back to 9. This needs a table that holds each byte value once, or
  // some entries of inverse would stay unset.
  for (unsigned i = 0; i < 256; ++i) inverse[table[i]] = static_cast<uint8_t>(i);
  for (auto& b : payload) b = inverse[b];
  ByteVec o;
  wbytes(o, std::string_view("HEAD"));
  // The 12 counts what follows up to DATA: the tag EXTF and two words.
  w32(o, 0xC);
  wbytes(o, std::string_view("EXTF"));
  w32(o, 1);
  w32(o, block_count);
  wbytes(o, std::string_view("DATA"));
  // The packed size comes first and the unpacked size second. The substitution keeps the length,
  // so the packed size is also that of the zlib stream.
  w32(o, static_cast<uint32_t>(payload.size()));
  w32(o, static_cast<uint32_t>(stream.size()));
  wbytes(o, payload);
  return o;
}

// The model comes back with its block, item and leaf sizes filled in by ex_stream, so it can be
// compared with a file that has been read.
ByteVec ex_file(ex::ExFile& file, bool rows_first) {
  return ex_container(ex_stream(file, rows_first), static_cast<uint32_t>(file.blocks.size()));
}

// ---------------------------------------------------------------- FLAT

namespace {

void flat_string(ByteVec& o, core::Bytes b) {
  // The length leaves out the padding: "img" is stored as 3, its three bytes and one zero, eight
  // bytes in all. An empty string is just the zero length word.
  w32(o, static_cast<uint32_t>(b.size()));
  wbytes(o, b);
  pad4(o);
}

void flat_element_bytes(ByteVec& o, const flat::FlatElement& e, int32_t v) {
  // From version 5 positions are floats. Before that they are whole numbers and the cast cuts off
  // the fraction, so an x of 2.7 is stored as 2.
  if (v >= 5) {
    wf32(o, e.x);
    wf32(o, e.y);
  } else {
    w32(o, static_cast<uint32_t>(static_cast<int32_t>(e.x)));
    w32(o, static_cast<uint32_t>(static_cast<int32_t>(e.y)));
  }
  for (float f : {e.scale_x, e.scale_y, e.rotate_x, e.rotate_y, e.rotate_z}) wf32(o, f);
  for (int32_t x : e.values) w32(o, static_cast<uint32_t>(x));
  // The two version checks are independent: version 8 has value_v8 alone, version 9 has both, with
  // the origin between them.
  if (v >= 9) w32(o, static_cast<uint32_t>(e.value_v9));
  w32(o, static_cast<uint32_t>(e.origin_x));
  w32(o, static_cast<uint32_t>(e.origin_y));
  if (v >= 8) w32(o, static_cast<uint32_t>(e.value_v8));
  // flip_y is stored before flip_x, the other way round from the x and y pairs above.
  w32(o, e.flip_y);
  w32(o, e.flip_x);
}

}  // namespace

// Writes the timelines without compression. Each begins with the same five fields; after them kind
// 3 holds elements and kind 5 holds keys, while for other kinds nothing more is written.
ByteVec flat_timeline_list(const std::vector<flat::FlatTimeline>& timelines, int32_t v) {
  ByteVec o;
  w32(o, static_cast<uint32_t>(timelines.size()));
  for (const auto& t : timelines) {
    flat_string(o, t.name.bytes());
    flat_string(o, t.second_name.bytes());
    w32(o, t.kind);
    w32(o, static_cast<uint32_t>(t.start_frame));
    w32(o, static_cast<uint32_t>(t.frame_count));
    if (t.kind == 3) {
      if (v <= 14) {
        // Up to version 14 the elements have no count in front, so frame_count must equal the
        // number of entries in t.frames or the next timeline would be read from the wrong place.
        for (const auto& e : t.frames) flat_element_bytes(o, e, v);
      } else {
        // From version 15 each frame has its own counted list of elements. The number of lists is
        // not stored, so it has to match frame_count.
        for (const auto& frame : t.frame_lists) {
          w32(o, static_cast<uint32_t>(frame.size()));
          for (const auto& e : frame) flat_element_bytes(o, e, v);
        }
      }
    } else if (t.kind == 5) {
      w32(o, static_cast<uint32_t>(t.keys.size()));
      for (const auto& k : t.keys) {
        w32(o, static_cast<uint32_t>(k.frame));
        // A key is its frame followed by commands up to a zero word: 1 with a target frame, 2 for
        // stop, 3 with a label. A key at frame 4 that jumps to 7 and stops gives 4, 1, 7, 2, 0.
        if (k.has_jump) {
          w32(o, 1);
          w32(o, static_cast<uint32_t>(k.jump_frame));
        }
        if (k.stop) w32(o, 2);
        if (k.label) {
          w32(o, 3);
          flat_string(o, k.label->bytes());
        }
        w32(o, 0);
      }
    }
  }
  return o;
}

namespace {

template <typename T, std::size_t N>
void w32s(ByteVec& o, const std::array<T, N>& a) {
  for (T x : a) {
    if constexpr (std::is_same_v<T, float>)
      wf32(o, x);
    else
      w32(o, static_cast<uint32_t>(x));
  }
}

void float_block(ByteVec& o, const std::array<float, 11>& a, int32_t v) {
  // Version 0 stores just the five entries with odd indexes, 1 to 9, and the other six are lost on
  // writing. Later versions store all eleven.
  if (v >= 1) return w32s(o, a);
  for (std::size_t i = 1; i < 11; i += 2) wf32(o, a[i]);
}

// The order of the lines is the order in the file, and the checks on v decide which rows are there
// at all. A row that came with a later version sits in the middle, so adding or dropping one for a
// version shifts everything after it.
ByteVec emitter_bytes(const flat::FlatEmitter& e, int32_t v) {
  ByteVec o;
  flat_string(o, e.image_name.bytes());
  if (v >= 1) w32(o, e.row2);
  w32s(o, e.row3);
  w32s(o, e.row4);
  wf32(o, e.row5);
  float_block(o, e.row6, v);
  if (v >= 6) w32(o, e.row7);
  w32(o, static_cast<uint32_t>(e.row8));
  w32s(o, e.row9);
  w32(o, static_cast<uint32_t>(e.row10));
  if (v >= 3) w32(o, static_cast<uint32_t>(e.row11));
  if (v >= 10) w32(o, static_cast<uint32_t>(e.row12));
  if (v >= 2) w32s(o, e.row13);
  w32s(o, e.row14);
  if (v >= 2) wf32(o, e.row15);
  w32(o, e.row16);
  w32s(o, e.row17);
  if (v >= 2) w32(o, e.row18);
  wf32(o, e.row19);
  float_block(o, e.row20, v);
  if (v >= 6) w32(o, e.row21);
  w32s(o, e.row22);
  w32s(o, e.row23);
  flat_string(o, e.second_name.bytes());
  return o;
}

// The alternative held by item.data picks the layout, not item.kind, which flat_library writes
// separately. The two agree when the item was made by flat_item.
ByteVec item_payload(const flat::FlatItem& item, int32_t v) {
  ByteVec o;
  if (auto* cg = std::get_if<flat::FlatCg>(&item.data)) {
    // The flag word in front of the image exists from version 1 on; version 0 starts directly with
    // the image bytes.
    if (v >= 1) w32(o, cg->flag);
    wbytes(o, cg->image);
  } else if (auto* d = std::get_if<flat::FlatData>(&item.data)) {
    wbytes(o, d->bytes);
  } else if (auto* t = std::get_if<flat::FlatTimelines>(&item.data)) {
    // Timelines inside an item take the same path as the main ones, so from version 4 they are
    // compressed here too.
    o = flat_timelines(t->timelines, v);
  } else if (auto* s = std::get_if<flat::FlatSequence>(&item.data)) {
    flat_string(o, s->image_name.bytes());
    w32(o, s->frames_per_image);
    w32(o, s->repeat_mode);
  } else {
    o = emitter_bytes(std::get<flat::FlatEmitter>(item.data), v);
  }
  return o;
}

}  // namespace

ByteVec flat_timelines(const std::vector<flat::FlatTimeline>& timelines, int32_t version) {
  ByteVec list = flat_timeline_list(timelines, version);
  // Before version 4 the list stands as it is. From version 4 its unpacked size comes first and
  // then the zlib stream.
  if (version < 4) return list;
  ByteVec o;
  w32(o, static_cast<uint32_t>(list.size()));
  wbytes(o, zlib(list));
  return o;
}

ByteVec flat_library(const std::vector<flat::FlatItem>& items, int32_t version, bool scrambled) {
  const uint8_t key = core::format_constants::kFlatScrambleBytePlaceholder;
  ByteVec o;
  w32(o, static_cast<uint32_t>(items.size()));
  for (const auto& item : items) {
    if (scrambled) {
      ByteVec name(item.name.bytes().begin(), item.name.bytes().end());
      // The XOR runs before flat_string adds the length and the padding, so those two stay
      // readable and just the name's own bytes change.
      for (auto& b : name) b ^= key;
      flat_string(o, name);
    } else {
      flat_string(o, item.name.bytes());
    }
    w32(o, item.kind);
    ByteVec payload = item_payload(item, version);
    // Of the payloads, those of kinds 6 and 7 are scrambled and the others stay plain. The change
    // keeps the length, so the size word below holds in both cases.
    if (scrambled && (item.kind == 6 || item.kind == 7))
      for (auto& b : payload) b ^= key;
    // The size leaves out the zeros pad4 adds, so the step to the next item has to round it up to
    // a multiple of four.
    w32(o, static_cast<uint32_t>(payload.size()));
    wbytes(o, payload);
    pad4(o);
  }
  return o;
}

ByteVec flat_regions(const std::vector<flat::FlatRegionGroup>& groups) {
  ByteVec o;
  w32(o, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups) {
    flat_string(o, g.name);
    w32(o, static_cast<uint32_t>(g.regions.size()));
    for (const auto& r : g.regions) {
      flat_string(o, r.name);
      // The number of values is not written: it is the same for each region and part of the
      // format.
      for (uint32_t v : r.values) w32(o, v);
    }
  }
  return o;
}

// The size counts the payload without the eight bytes of tag and size. No padding is added, so the
// next section starts right behind the payload.
ByteVec flat_section(std::string_view tag, const ByteVec& payload) {
  ByteVec o;
  wbytes(o, tag);
  w32(o, static_cast<uint32_t>(payload.size()));
  wbytes(o, payload);
  return o;
}

ByteVec flat_header(const flat::FlatHeader& h, uint32_t size) {
  ByteVec o;
  // The two header forms differ in order: the 32-byte one ends with the version, the 64-byte one
  // starts with it and adds the extra word after the values. For another size no field is written
  // and the header is all zeros.
  if (size == 32) {
    for (int32_t v : h.values) w32(o, static_cast<uint32_t>(v));
    w32(o, static_cast<uint32_t>(h.version));
  } else if (size == 64) {
    w32(o, static_cast<uint32_t>(h.version));
    for (int32_t v : h.values) w32(o, static_cast<uint32_t>(v));
    w32(o, static_cast<uint32_t>(h.extra));
  }
  o.resize(size, 0);
  return o;
}

ByteVec flat_file(const flat::FlatFile& model, const FlatWriteOptions& opt) {
  const int32_t v = model.header.version;
  // One ELNA marker, inside or outside the compressed part, is enough to scramble the names and
  // the payloads concerned in the library.
  const bool scrambled = opt.inner_elna || opt.outer_elna;
  ByteVec inner;
  // The marker is an empty section placed before the others, so it is met before the library it
  // applies to.
  if (opt.inner_elna) wbytes(inner, flat_section("ELNA", {}));
  wbytes(inner, flat_section(opt.header_tag, flat_header(model.header, opt.header_size)));
  if (opt.tmnl) wbytes(inner, flat_section("TMNL", *opt.tmnl));
  wbytes(inner, flat_section("MTLC", flat_timelines(model.timelines, v)));
  // A header the reader cannot take leaves the library at version 0.
  const bool header_ok = opt.header_size == 32 || opt.header_size == 64;
  wbytes(inner, flat_section("LIBL", flat_library(model.items, header_ok ? v : 0, scrambled)));
  if (opt.talt) wbytes(inner, flat_section("TALT", flat_regions(model.regions)));
  if (!opt.zlib) return inner;
  ByteVec o;
  if (opt.outer_elna) wbytes(o, flat_section("ELNA", {}));
  ByteVec payload;
  // The section's payload opens with the unpacked size of all inner sections, followed by their
  // zlib stream.
  w32(payload, static_cast<uint32_t>(inner.size()));
  wbytes(payload, zlib(inner));
  wbytes(o, flat_section("ZLIB", payload));
  return o;
}

ByteVec simple_flat_file(int32_t frames, int32_t view_w, int32_t view_h) {
  flat::FlatFile model;
  // The values are integers, so the float 1.0 goes in by its bit pattern; a plain conversion would
  // store the integer 1.
  model.header.values = {30, view_w, view_h, 0, std::bit_cast<int32_t>(1.0f), view_w, view_h};
  model.header.version = 9;
  flat::FlatTimeline shown;
  shown.name = core::VexlonString::from_raw("img");
  shown.kind = 3;
  shown.frame_count = frames;
  for (int32_t i = 0; i < frames; ++i) {
    flat::FlatElement e;
    // Each frame moves the image one unit to the right, so the frame on show can be told from its
    // position.
    e.x = static_cast<float>(i);
    e.scale_x = e.scale_y = 1;
    e.values = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0};
    e.value_v8 = 1;
    shown.frames.push_back(e);
  }
  model.timelines = {shown};
  const ByteVec white(8 * 8 * 4, 0xFF);
  model.items.push_back(flat_item("img", flat::FlatCg{qnt_file(8, 8, white), false}));
  return flat_file(model);
}

flat::FlatItem flat_item(std::string_view name, flat::FlatItemData data) {
  flat::FlatItem item;
  item.name = core::VexlonString::from_raw(name);
  static constexpr uint32_t kKinds[] = {2, 4, 5, 6, 7};
  // The kind is looked up by the position of the alternative in FlatItemData, so changing the
  // order of the alternatives there means changing this table too.
  item.kind = kKinds[data.index()];
  item.data = std::move(data);
  return item;
}

flat::FlatElement flat_element(int32_t seed, int32_t version) {
  flat::FlatElement e;
  // The positions are picked to survive writing: seed 3 gives x 4.5 from version 5 on, but the
  // whole number 9 before, where a fraction would be cut off.
  e.x = version >= 5 ? seed * 1.5f : static_cast<float>(seed * 3);
  e.y = version >= 5 ? -seed * 0.25f : static_cast<float>(-seed);
  e.scale_x = 1.0f + seed;
  e.scale_y = 0.5f;
  e.rotate_x = 10.0f;
  e.rotate_y = -20.0f;
  e.rotate_z = seed * 3.0f;
  for (int i = 0; i < 12; ++i) e.values[i] = seed * 16 + i;
  // A version that does not store this field gets a fixed value, here 0 and for value_v8 1,
  // because one made from the seed would be lost in the file.
  e.value_v9 = version >= 9 ? seed + 9 : 0;
  e.origin_x = seed - 4;
  e.origin_y = 7;
  e.value_v8 = version >= 8 ? seed + 8 : 1;
  e.flip_y = seed % 2 == 1;
  e.flip_x = seed % 3 == 0;
  return e;
}

// ---------------------------------------------------------------- SWF

void BitWriter::bits(uint32_t value, uint32_t n) {
  // Writes the highest of the n bits first and fills each byte from its top bit down. m_used
  // counts the bits taken in the last byte, and 0 means a new byte is due. Writing 5 in three bits
  // to an empty writer gives 0xA0. With n 0 nothing is written.
  for (uint32_t i = n; i-- > 0;) {
    if (m_used == 0) m_out.push_back(0);
    if ((value >> i) & 1) m_out.back() |= static_cast<uint8_t>(0x80 >> m_used);
    m_used = (m_used + 1) % 8;
  }
}

// Unused bits of the last byte are zero, so a record that ends within a byte is already padded to
// a whole one.
ByteVec BitWriter::bytes() const { return m_out; }

// Finds the smallest two's complement width that holds all values. Zero needs no bits, 1 needs two
// and -1 one; 200 and -256 together need nine. The 64-bit shifts keep the bounds right up to the
// limit of 32 bits.
uint32_t signed_width(std::initializer_list<int32_t> values) {
  uint32_t n = 0;
  for (int32_t v : values) {
    uint32_t need = 1;
    while (need < 32 && (v < -(int64_t{1} << (need - 1)) || v >= (int64_t{1} << (need - 1)))) ++need;
    if (v != 0) n = std::max(n, need);
  }
  return n;
}

ByteVec swf_rect(const swf::SwfRect& r) {
  BitWriter b;
  // One width serves all four sides. For 0, 400, 0, 200 it is 10, so the record takes 5 + 40 bits
  // and fills six bytes.
  const uint32_t n = signed_width({r.x_min, r.x_max, r.y_min, r.y_max});
  b.bits(n, 5);
  for (int32_t v : {r.x_min, r.x_max, r.y_min, r.y_max}) b.signed_bits(v, n);
  return b.bytes();
}

ByteVec swf_matrix(const swf::SwfMatrix& m) {
  BitWriter b;
  // 65536 is 1.0 in 16.16 fixed point; when both scales have that value the scale part shrinks to
  // a single zero bit.
  const bool scale = m.scale_x != 65536 || m.scale_y != 65536;
  b.bits(scale, 1);
  if (scale) {
    // Two scales of zero would give a width of 0, so at least one bit is used for each.
    const uint32_t n = std::max(1u, signed_width({m.scale_x, m.scale_y}));
    b.bits(n, 5);
    b.signed_bits(m.scale_x, n);
    b.signed_bits(m.scale_y, n);
  }
  const bool rotate = m.rotate_skew0 != 0 || m.rotate_skew1 != 0;
  b.bits(rotate, 1);
  if (rotate) {
    const uint32_t n = signed_width({m.rotate_skew0, m.rotate_skew1});
    b.bits(n, 5);
    b.signed_bits(m.rotate_skew0, n);
    b.signed_bits(m.rotate_skew1, n);
  }
  // The translation has no flag and is always written. An identity matrix is therefore two zero
  // flags and a zero width, seven bits in one zero byte.
  const uint32_t n = signed_width({m.translate_x, m.translate_y});
  b.bits(n, 5);
  b.signed_bits(m.translate_x, n);
  b.signed_bits(m.translate_y, n);
  return b.bytes();
}

ByteVec swf_color_transform(const swf::SwfColorTransform& c) {
  BitWriter b;
  const bool add = c.add != std::array<int16_t, 4>{0, 0, 0, 0};
  // 256 stands for a factor of 1.0, so four of them mean that no multiplication is stored.
  const bool mult = c.mult != std::array<int16_t, 4>{256, 256, 256, 256};
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = std::max({n, signed_width({c.add[i]}), signed_width({c.mult[i]})});
  b.bits(add, 1);
  b.bits(mult, 1);
  // The width field has four bits, so a value may take at most 15 bits with its sign. The width is
  // found over both sets, even if one of them is not written.
  b.bits(n, 4);
  // The flags go out with add first, but the values with mult first; the order of these two blocks
  // is part of the format.
  if (mult)
    for (int16_t v : c.mult) b.signed_bits(v, n);
  if (add)
    for (int16_t v : c.add) b.signed_bits(v, n);
  return b.bytes();
}

ByteVec swf_tag(uint16_t code, const ByteVec& body, bool long_form) {
  ByteVec o;
  // The low six bits of the header word hold the length, and 0x3F there means that a 32-bit length
  // follows. Code 9 with a body of 3 bytes gives 0x0243, while a body of 63 bytes already needs
  // the long form.
  if (body.size() < 0x3F && !long_form) {
    w16(o, static_cast<uint16_t>((code << 6) | body.size()));
  } else {
    w16(o, static_cast<uint16_t>((code << 6) | 0x3F));
    w32(o, static_cast<uint32_t>(body.size()));
  }
  wbytes(o, body);
  return o;
}

namespace {

uint8_t sound_nibble(const swf::SwfSoundFormat& f) {
  // Rates other than the first three get code 3, which is 44100 Hz. With 22050 Hz, 16 bits and two
  // channels the result is 8 + 2 + 1 = 11.
  const uint8_t rate = f.sample_rate == 5512 ? 0 : f.sample_rate == 11025 ? 1 : f.sample_rate == 22050 ? 2 : 3;
  return static_cast<uint8_t>((rate << 2) | ((f.bits_per_sample == 16) << 1) | (f.channels == 2));
}

// Writes the fields in the order the format fixes, each present just when its flag is set. Values
// in the model without a flag are dropped, so the flags must be set along with the fields.
ByteVec place_body(const swf::SwfPlaceObject& p) {
  ByteVec o;
  if (p.tag_code == swf::kPlaceObject3)
    w16(o, p.flags);
  else
    w8(o, static_cast<uint8_t>(p.flags));
  w16(o, p.depth);
  auto has = [&](uint16_t f) { return (p.flags & f) != 0; };
  auto cstr = [&](const core::VexlonString& s) {
    wbytes(o, s.bytes());
    w8(o, 0);
  };
  // The class name is also there when an image flag comes with a character, even without the class
  // name flag. A missing name is written as an empty string, so the fields after it keep their
  // place.
  if (p.tag_code == swf::kPlaceObject3 && (has(swf::kHasClassName) || (has(swf::kHasImage) && has(swf::kHasCharacter))))
    cstr(p.class_name.value_or(core::VexlonString()));
  if (has(swf::kHasCharacter)) w16(o, p.character_id);
  if (has(swf::kHasMatrix)) wbytes(o, swf_matrix(p.matrix));
  if (has(swf::kHasColorTransform)) wbytes(o, swf_color_transform(p.color_transform));
  if (has(swf::kHasRatio)) w16(o, p.ratio);
  if (has(swf::kHasName)) cstr(p.name.value_or(core::VexlonString()));
  if (has(swf::kHasClipDepth)) w16(o, p.clip_depth);
  if (has(swf::kHasBlendMode)) w8(o, p.blend_mode);
  if (has(swf::kHasCacheAsBitmap)) w8(o, p.cache_as_bitmap);
  return o;
}

ByteVec actions_body(const std::vector<swf::SwfAction>& actions) {
  ByteVec o;
  for (const auto& a : actions) {
    w8(o, a.code);
    // Codes below 0x80 consist of the one byte and have no length word. No end action is added, so
    // the list must hold one with code 0 where the script needs it.
    if (a.code < 0x80) continue;
    ByteVec data;
    if (a.kind == swf::SwfActionKind::GotoFrame) {
      w16(data, a.frame);
    } else if (a.kind == swf::SwfActionKind::ConstantPool) {
      w16(data, static_cast<uint16_t>(a.constants.size()));
      for (const auto& s : a.constants) {
        wbytes(data, s.bytes());
        w8(data, 0);
      }
    } else if (a.kind == swf::SwfActionKind::Push) {
      for (const auto& v : a.values) {
        w8(data, static_cast<uint8_t>(v.kind));
        switch (v.kind) {
          case swf::SwfPushKind::String:
            wbytes(data, v.string.bytes());
            w8(data, 0);
            break;
          case swf::SwfPushKind::Float: wf32(data, static_cast<float>(v.number)); break;
          case swf::SwfPushKind::Null:
          case swf::SwfPushKind::Undefined: break;
          case swf::SwfPushKind::Register:
          case swf::SwfPushKind::Boolean:
          case swf::SwfPushKind::Constant8: w8(data, static_cast<uint8_t>(v.integer)); break;
          case swf::SwfPushKind::Double: {
            // A double is stored with its high word first, though each word is little-endian: 1.0
            // becomes 00 00 F0 3F 00 00 00 00.
            const uint64_t bits = std::bit_cast<uint64_t>(v.number);
            w32(data, static_cast<uint32_t>(bits >> 32));
            w32(data, static_cast<uint32_t>(bits));
            break;
          }
          case swf::SwfPushKind::Integer: w32(data, static_cast<uint32_t>(v.integer)); break;
          case swf::SwfPushKind::Constant16: w16(data, static_cast<uint16_t>(v.integer)); break;
        }
      }
    }
    w16(o, static_cast<uint16_t>(data.size()));
    wbytes(o, data);
  }
  return o;
}

}  // namespace

// Types that stand for several tags carry the code themselves, and the others map to one constant.
// A new tag type needs a branch here as well as one in swf_tag_body.
uint16_t swf_tag_code(const swf::SwfTag& tag) {
  return std::visit(
      [](const auto& t) -> uint16_t {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, swf::SwfEnd>) return swf::kEnd;
        if constexpr (std::is_same_v<T, swf::SwfShowFrame>) return swf::kShowFrame;
        if constexpr (std::is_same_v<T, swf::SwfFileAttributes>) return swf::kFileAttributes;
        if constexpr (std::is_same_v<T, swf::SwfSetBackgroundColor>) return swf::kSetBackgroundColor;
        if constexpr (std::is_same_v<T, swf::SwfBitmap>) return t.tag_code;
        if constexpr (std::is_same_v<T, swf::SwfShape>) return t.tag_code;
        if constexpr (std::is_same_v<T, swf::SwfSound>) return swf::kDefineSound;
        if constexpr (std::is_same_v<T, swf::SwfSprite>) return swf::kDefineSprite;
        if constexpr (std::is_same_v<T, swf::SwfDoAction>) return swf::kDoAction;
        if constexpr (std::is_same_v<T, swf::SwfPlaceObject>) return t.tag_code;
        if constexpr (std::is_same_v<T, swf::SwfRemoveObject>) return swf::kRemoveObject2;
        if constexpr (std::is_same_v<T, swf::SwfStreamHead>) return t.tag_code;
        if constexpr (std::is_same_v<T, swf::SwfStartSound>) return swf::kStartSound;
        if constexpr (std::is_same_v<T, swf::SwfFrameLabel>) return swf::kFrameLabel;
        if constexpr (std::is_same_v<T, swf::SwfUnknown>) return t.code;
      },
      tag.v);
}

// Tries the types in turn. End and ShowFrame match no branch and so come out with an empty body,
// which is right for them.
ByteVec swf_tag_body(const swf::SwfTag& tag) {
  ByteVec o;
  if (auto* t = tag.get<swf::SwfFileAttributes>()) {
    w32(o, t->flags);
  } else if (auto* t = tag.get<swf::SwfSetBackgroundColor>()) {
    o = {t->r, t->g, t->b};
  } else if (auto* t = tag.get<swf::SwfBitmap>()) {
    ByteVec raw;
    for (std::size_t i = 0; i < t->rgba.size(); i += 4) {
      const uint8_t* p = &t->rgba[i];
      // The pixels are stored as alpha, red, green, blue. The older tag has no alpha, so its first
      // byte is written as 0.
      raw.insert(raw.end(), {t->tag_code == swf::kDefineBitsLossless2 ? p[3] : uint8_t{0}, p[0], p[1], p[2]});
    }
    o = swf_bitmap_body(t->character_id, 5, t->width, t->height, raw);
  } else if (auto* t = tag.get<swf::SwfShape>()) {
    ByteVec fill;
    if (t->fill.bitmap_id == swf::kSolidFill) {
      // A solid fill is type 0 and a fixed colour of 1, 2, 3, since the model's own colour is not
      // used; DefineShape3 adds an alpha byte.
      fill = {0x00, 1, 2, 3};
      if (t->tag_code == swf::kDefineShape3) fill.push_back(4);
    } else {
      // Type 0x41 is a clipped bitmap fill with smoothing, 0x43 the same without it.
      fill = swf_bitmap_fill(t->fill.smoothed ? 0x41 : 0x43, t->fill.bitmap_id, t->fill.matrix);
    }
    o = swf_shape_body(t->tag_code, t->shape_id, t->bounds, fill, 1);
  } else if (auto* t = tag.get<swf::SwfSound>()) {
    w16(o, t->sound_id);
    w8(o, static_cast<uint8_t>((t->format << 4) | sound_nibble(t->sound_format)));
    w32(o, t->sample_count);
    wbytes(o, t->data);
  } else if (auto* t = tag.get<swf::SwfSprite>()) {
    w16(o, t->sprite_id);
    w16(o, t->frame_count);
    // The tags inside a sprite go back through swf_tags, and no end tag is added, so the sprite's
    // list must bring its own.
    wbytes(o, swf_tags(t->tags));
  } else if (auto* t = tag.get<swf::SwfDoAction>()) {
    o = actions_body(t->actions);
  } else if (auto* t = tag.get<swf::SwfPlaceObject>()) {
    o = place_body(*t);
  } else if (auto* t = tag.get<swf::SwfRemoveObject>()) {
    w16(o, t->depth);
  } else if (auto* t = tag.get<swf::SwfStreamHead>()) {
    w8(o, sound_nibble(t->playback_format));
    w8(o, static_cast<uint8_t>((t->compression << 4) | sound_nibble(t->stream_format)));
    w16(o, t->sample_count);
    // The latency word belongs to MP3 streams and would shift the body for other formats.
    if (t->compression == swf::kSoundMp3) w16(o, static_cast<uint16_t>(t->latency_seek));
  } else if (auto* t = tag.get<swf::SwfStartSound>()) {
    w16(o, t->sound_id);
    w8(o, t->flags);
    if (t->flags & swf::kHasInPoint) w32(o, t->in_point);
    if (t->flags & swf::kHasOutPoint) w32(o, t->out_point);
    if (t->flags & swf::kHasLoops) w16(o, t->loop_count);
    if (t->flags & swf::kHasEnvelope) {
      w8(o, static_cast<uint8_t>(t->envelope.size()));
      for (const auto& p : t->envelope) {
        w32(o, p.position);
        w16(o, p.left_level);
        w16(o, p.right_level);
      }
    }
  } else if (auto* t = tag.get<swf::SwfFrameLabel>()) {
    wbytes(o, t->name.bytes());
    w8(o, 0);
    if (t->anchor) w8(o, 1);
  } else if (auto* t = tag.get<swf::SwfUnknown>()) {
    o = t->body;
  }
  return o;
}

ByteVec swf_tags(const std::vector<swf::SwfTag>& tags) {
  ByteVec o;
  for (const auto& t : tags) wbytes(o, swf_tag(swf_tag_code(t), swf_tag_body(t)));
  return o;
}

ByteVec swf_file(const ByteVec& tag_bytes, bool compressed, uint8_t version, swf::SwfRect frame, uint16_t rate,
                 uint16_t frames) {
  ByteVec body = swf_rect(frame);
  w16(body, rate);
  w16(body, frames);
  wbytes(body, tag_bytes);
  ByteVec o;
  wbytes(o, std::string_view(compressed ? "CWS" : "FWS"));
  w8(o, version);
  // The length is that of the whole unpacked file, 8 header bytes included, even when the body is
  // compressed; the first 8 bytes themselves are not compressed.
  w32(o, static_cast<uint32_t>(body.size() + 8));
  wbytes(o, compressed ? zlib(body) : body);
  return o;
}

ByteVec swf_file(const swf::SwfFile& model, bool compressed) {
  return swf_file(swf_tags(model.tags), compressed, model.version, model.frame_size, model.frame_rate,
                  model.frame_count);
}

ByteVec swf_bitmap_movie(const SwfBitmapMovie& m) {
  swf::SwfFile f;
  f.version = 10;
  f.frame_size = {0, 400, 0, 200};
  // The frame rate is 8.8 fixed point, so this is 12 frames a second.
  f.frame_rate = 12 * 256;
  f.frame_count = m.frames;
  swf::SwfBitmap b;
  b.tag_code = swf::kDefineBitsLossless2;
  b.character_id = 1;
  b.width = m.width;
  b.height = m.height;
  b.format = 5;
  for (std::size_t i = 0; i < std::size_t{m.width} * m.height; ++i)
    for (int c = 0; c < 4; ++c) b.rgba.push_back(static_cast<uint8_t>(m.rgba >> (8 * c)));
  swf::SwfShape s;
  s.shape_id = 2;
  s.bounds = m.bounds;
  s.fill.bitmap_id = 1;
  s.fill.smoothed = true;
  swf::SwfPlaceObject p;
  p.depth = 1;
  p.character_id = 2;
  p.flags = swf::kHasCharacter;
  // The blend flag lies in the upper byte of the flags, which place_body writes just for
  // PlaceObject3, tag code 70.
  if (m.blend_mode != 0) {
    p.tag_code = 70;
    p.flags |= swf::kHasBlendMode;
    p.blend_mode = m.blend_mode;
  }
  f.tags = {{b}, {s}, {p}};
  for (int i = 0; i < m.frames; ++i) f.tags.push_back({swf::SwfShowFrame{}});
  return swf_file(f);
}

ByteVec aff_file(const ByteVec& swf) {
  ByteVec o;
  wbytes(o, std::string_view("AFF\0", 4));
  w32(o, 1);
  // The size counts the four header words, 16 bytes, along with the movie.
  w32(o, static_cast<uint32_t>(swf.size() + 16));
  w32(o, 1234);
  const auto& key = core::format_constants::kAffPayloadKeyPlaceholder;
  // The 16-byte key runs four times over the first 64 bytes, and the rest stays as it is. A
  // shorter movie is scrambled whole.
  for (std::size_t i = 0; i < swf.size(); ++i) o.push_back(i < 64 ? swf[i] ^ key[i % 16] : swf[i]);
  return o;
}

ByteVec swf_bitmap_body(uint16_t id, uint8_t format, uint16_t width, uint16_t height, const ByteVec& raw,
                        std::optional<uint8_t> last_colour) {
  ByteVec o;
  w16(o, id);
  w8(o, format);
  w16(o, width);
  w16(o, height);
  // For a bitmap with a palette this byte holds the number of colours less one, so 256 colours
  // give 255. Other formats leave it out.
  if (last_colour) w8(o, *last_colour);
  wbytes(o, zlib(raw));
  return o;
}

ByteVec swf_bitmap_fill(uint8_t type, uint16_t bitmap_id, const swf::SwfMatrix& m) {
  ByteVec o{type};
  w16(o, bitmap_id);
  wbytes(o, swf_matrix(m));
  return o;
}

ByteVec swf_shape_body(uint16_t code, uint16_t id, const swf::SwfRect& bounds, const ByteVec& fill_styles,
                       uint16_t fill_count, uint32_t fill_index, int edges, uint32_t flags, uint8_t line_count,
                       bool curved) {
  ByteVec o;
  w16(o, id);
  wbytes(o, swf_rect(bounds));
  // A count of 255 or more is written as 0xFF and a 16-bit number. The first shape tag has no such
  // form, so there the count goes out as one byte.
  if (fill_count >= 0xFF && code != swf::kDefineShape) {
    w8(o, 0xFF);
    w16(o, fill_count);
  } else {
    w8(o, static_cast<uint8_t>(fill_count));
  }
  wbytes(o, fill_styles);
  w8(o, line_count);
  const uint32_t fill_bits = 4;
  // The upper half gives four bits to each fill index and the lower half none to line indexes, so
  // no line style is chosen below.
  w8(o, static_cast<uint8_t>(fill_bits << 4));
  BitWriter b;
  b.bits(flags, 6);
  // Bit 0 of the flags announces a move to the top left corner, given in 12 bits, so x_min and
  // y_min must lie between -2048 and 2047.
  if (flags & 1) {
    b.bits(12, 5);
    b.signed_bits(bounds.x_min, 12);
    b.signed_bits(bounds.y_min, 12);
  }
  // One index is written whatever the flags say, so they have to announce exactly one fill style.
  // Four bits hold indexes 0 to 15.
  b.bits(fill_index, fill_bits);
  const int32_t w = bounds.x_max - bounds.x_min, h = bounds.y_max - bounds.y_min;
  for (int e = 0; e < edges; ++e) {
    if (curved && e == 1) {
      b.bits(2, 2);  // edge, curved
      // The field stores the width less two, so 0 means that each of the four deltas takes 2 bits.
      b.bits(0, 4);
      for (int i = 0; i < 4; ++i) b.signed_bits(1, 2);
      continue;
    }
    b.bits(3, 2);
    b.bits(14 - 2, 4);  // 14-bit deltas
    b.bits(0, 1);       // vertical or horizontal line
    const bool vertical = e % 2 == 1;
    // Four edges go right, down, left and up: a box of 100 x 50 gives 100, 50, -100, -50 and
    // closes. Fewer edges leave the outline open. A side must fit 14 signed bits, so at most 8191.
    const int32_t d = (e < 2 ? 1 : -1) * (vertical ? h : w);
    b.bits(vertical, 1);
    b.signed_bits(d, 14);
  }
  // Six zero bits end the shape record.
  b.bits(0, 6);
  wbytes(o, b.bytes());
  return o;
}

// ---------------------------------------------------------------- FNA

ByteVec fna_file(const std::vector<FnaFontSpec>& fonts, uint32_t word1, uint32_t word2) {
  ByteVec index, bitmaps;
  std::size_t glyph_records = 0;
  for (const auto& font : fonts)
    for (const auto& face : font) glyph_records += face.glyphs.size();
  // Bitmaps follow the index; their offsets are known once its size is.
  std::size_t index_size = 4;
  // A face takes 12 bytes for its three words and a glyph 10 for its width, offset and size. One
  // font with one face and one glyph makes an index of 4 + 4 + 12 + 10 = 30 bytes, so the bitmaps
  // start at 46. A change to a record below has to be made here too.
  for (const auto& font : fonts) index_size += 4 + font.size() * 12;
  index_size += glyph_records * 10;
  const std::size_t base = 16 + index_size;
  w32(index, static_cast<uint32_t>(fonts.size()));
  for (const auto& font : fonts) {
    w32(index, static_cast<uint32_t>(font.size()));
    for (const auto& face : font) {
      w32(index, face.size);
      w32(index, face.face_word);
      w32(index, static_cast<uint32_t>(face.glyphs.size()));
      for (const auto& g : face.glyphs) {
        w16(index, g.width);
        // A glyph without coverage keeps its width but has no bitmap, so its offset and size are
        // 0. It still fills a record, because glyphs are found by position.
        if (g.coverage.empty()) {
          w32(index, 0);
          w32(index, 0);
          continue;
        }
        // Rows are rounded up to 32 bits: a width of 8 takes 4 bytes and a width of 33 takes 8.
        const std::size_t row = (g.width + 31) / 32 * 4;
        ByteVec bits(row * face.size, 0);
        // The rows are stored from the bottom up, the leftmost pixel in a byte's top bit. With a
        // size of 8, row 0 goes to row 7. Any coverage but 0 sets the bit, so grey levels are
        // lost.
        for (uint32_t y = 0; y < face.size; ++y)
          for (uint32_t x = 0; x < g.width; ++x)
            if (g.coverage[y * g.width + x])
              bits[(face.size - 1 - y) * row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        ByteVec stream = zlib(bits);
        w32(index, static_cast<uint32_t>(base + bitmaps.size()));
        w32(index, static_cast<uint32_t>(stream.size()));
        wbytes(bitmaps, stream);
      }
    }
  }
  ByteVec o;
  wbytes(o, std::string_view("FNA\0", 4));
  w32(o, word1);
  w32(o, word2);
  w32(o, static_cast<uint32_t>(index.size()));
  wbytes(o, index);
  wbytes(o, bitmaps);
  return o;
}

ByteVec fna_block_letters(uint32_t size, const std::vector<uint16_t>& widths) {
  // A face's glyphs are listed by character: the printable ASCII characters
  // from the space on, so 'A' is entry 0x41 - 0x20.
  constexpr std::size_t kLetterA = 'A' - 0x20;
  std::vector<FnaFontSpec> fonts;
  for (const uint16_t w : widths) {
    // Each width makes a font of its own with one face of 34 glyphs, of which just the last, 'A',
    // has a bitmap. A width of 0 leaves even that one without coverage.
    FnaFaceSpec face{size, 0, std::vector<FnaGlyphSpec>(kLetterA + 1)};
    face.glyphs[kLetterA] = FnaGlyphSpec{w, ByteVec(std::size_t{w} * size, 255)};
    fonts.push_back({face});
  }
  return fna_file(fonts);
}

// ---------------------------------------------------------------- ACX

ByteVec acx_table(const acx::Acx& a) {
  ByteVec o;
  w32(o, static_cast<uint32_t>(a.column_count));
  for (const auto& t : a.column_types) w32(o, t.code);
  w32(o, static_cast<uint32_t>(a.line_count));
  // The cells come in the order of the model, with no type or length. Each is written by what it
  // holds and not by its column's type, so the two must agree, and there must be column_count *
  // line_count of them.
  for (const auto& c : a.cells) {
    if (auto* s = std::get_if<core::VexlonString>(&c)) {
      wbytes(o, s->bytes());
      w8(o, 0);
    } else {
      w32(o, static_cast<uint32_t>(std::get<int32_t>(c)));
    }
  }
  return o;
}

ByteVec acx_container(const ByteVec& table) {
  ByteVec stream = zlib(table);
  ByteVec o;
  wbytes(o, std::string_view("ACX\0", 4));
  w32(o, 0);
  // The packed size comes before the unpacked one.
  w32(o, static_cast<uint32_t>(stream.size()));
  w32(o, static_cast<uint32_t>(table.size()));
  wbytes(o, stream);
  return o;
}

ByteVec acx_file(const acx::Acx& a) { return acx_container(acx_table(a)); }

}  // namespace testing_support
