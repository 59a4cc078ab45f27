// Pactex fixtures from the EX value builders.
#include "testing/activity_writers.h"

#include "core/zlib.h"
#include "testing/data_writers.h"

namespace testing_support {

namespace ex = data::ex;

// Builds test data for activities in two forms. PactexBuilder makes value trees whose UTF-8 keys
// and strings pass through text() into the chosen code page; file() then wraps a root part in
// blocks, and bytes() serialises them. ActivityStreamWriter appends fields to one buffer shared by
// its methods, so the order of calls is the layout: head, then for each part a part record and the
// record of its kind, then tail, with container() wrapping the result. The caller keeps the counts
// passed ahead equal to the number of records written after them.
std::string PactexBuilder::text(std::string_view utf8) const {
  auto b = core::encoding::encode(utf8, encoding);
  return std::string(b.begin(), b.end());
}

ex::ExValue PactexBuilder::str(std::string_view utf8) const { return ex_string(text(utf8)); }

// The key is encoded once and fills both name arguments of the leaf. Pass it as UTF-8, since text
// already in the target code page would be converted twice.
ex::ExValue PactexBuilder::leaf(std::string_view key, ex::ExValue value) const {
  const std::string k = text(key);
  return ex_leaf(k, k, std::move(value));
}

ex::ExValue PactexBuilder::branch(std::string_view key, std::vector<ex::ExValue> children) const {
  return ex_branch(text(key), std::move(children));
}

// Static, unlike strs, because numbers do not depend on the builder's encoding.
ex::ExValue PactexBuilder::ints(std::initializer_list<int32_t> values) {
  std::vector<ex::ExValue> items;
  for (int32_t v : values) items.push_back(ex_int(v));
  return ex_list(std::move(items));
}

ex::ExValue PactexBuilder::floats(std::initializer_list<float> values) {
  std::vector<ex::ExValue> items;
  for (float v : values) items.push_back(ex_float(v));
  return ex_list(std::move(items));
}

ex::ExValue PactexBuilder::strs(std::initializer_list<std::string_view> utf8) const {
  std::vector<ex::ExValue> items;
  for (auto s : utf8) items.push_back(str(s));
  return ex_list(std::move(items));
}

// The caller's properties come first, then the child list and the children, then the kind branch.
// Each child must be a tree value, as part() and branch() return, because its name is read from
// the tree.
ex::ExValue PactexBuilder::part(std::string_view name, std::vector<ex::ExValue> props, std::vector<ex::ExValue> kind,
                                std::vector<ex::ExValue> children) const {
  std::vector<ex::ExValue> list;
  // These names were encoded when the children were built, so they are wrapped as they are and not
  // passed through str(). This loop has to run before the children are moved below.
  for (const auto& c : children) list.push_back(ex::ExValue(c.as_tree()->name));
  // A part without children gets neither of the two nodes, rather than two empty ones.
  if (!list.empty()) {
    props.push_back(leaf("子パーツリスト", ex_list(std::move(list))));
    props.push_back(branch("子パーツ", std::move(children)));
  }
  props.push_back(branch("種類別情報", std::move(kind)));
  return branch(name, std::move(props));
}

std::vector<ex::ExValue> PactexBuilder::cg_kind(std::string_view cg) const {
  // The outer type 10 marks the part and the inner 11 its normal state; cg_state writes the same
  // 11 in the stream form.
  return {leaf("パーツタイプ", ex_int(10)),
          branch("通常状態", {leaf("パーツタイプ", ex_int(11)), leaf("ＣＧ名", str(cg))})};
}

ex::ExFile PactexBuilder::file(ex::ExValue root, std::vector<ex::ExBlock> extra, std::string_view activity_key) const {
  ex::ExFile f;
  const std::string key = text(activity_key);
  // The encoded key names both the block and the branch inside it, and the root part is that
  // branch's only child.
  f.blocks.push_back(ex_block(key, ex_branch(key, {std::move(root)})));
  for (auto& b : extra) f.blocks.push_back(std::move(b));
  return f;
}

std::vector<uint8_t> PactexBuilder::bytes(ex::ExValue root, std::vector<ex::ExBlock> extra,
                                          std::string_view activity_key) const {
  ex::ExFile f = file(std::move(root), std::move(extra), activity_key);
  return ex_file(f);
}

// Each channel takes a full 32-bit word, so a colour is three words and not three bytes.
void ActivityStreamWriter::rgb(std::array<int32_t, 3> c) {
  for (int32_t v : c) i32(v);
}

void ActivityStreamWriter::rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  i32(x);
  i32(y);
  i32(w);
  i32(h);
}

// The count comes first, so an empty list is the single word 0. Strings go to the buffer as given,
// without the conversion PactexBuilder does.
void ActivityStreamWriter::strings(const std::vector<std::string>& list) {
  i32(static_cast<int32_t>(list.size()));
  for (const auto& s : list) str(s);
}

void ActivityStreamWriter::ints(const std::vector<int32_t>& list) {
  i32(static_cast<int32_t>(list.size()));
  for (int32_t v : list) i32(v);
}

// With spaced false the two spacing words are left out of the record, and any spacing set in the
// Style is ignored. Buttons and check boxes use the short form, text boxes and text states the
// long one.
void ActivityStreamWriter::style(const Style& s, bool spaced) {
  i32(s.face);
  i32(s.size);
  rgb(s.color);
  f32(s.weight);
  f32(s.edge);
  rgb(s.edge_color);
  if (spaced) {
    i32(s.letter_spacing);
    i32(s.line_spacing);
  }
}

void ActivityStreamWriter::head(int32_t version, int32_t part_count) {
  i32(version);
  i32(0x5a5a5a5a);  // reserved: the reader does not look
  i32(part_count);
}

// The type code is the last field, so the record for that kind must be written straight after this
// call.
void ActivityStreamWriter::part(const PartHead& h, int32_t type) {
  str(h.name);
  strings(h.children);
  for (const auto& link : h.links) {
    // Each of the six link slots has a presence byte. An empty slot is the single byte 0, while a
    // link to "p" is the byte 1 followed by the string.
    u8(link ? 1 : 0);
    if (link) str(*link);
  }
  i32(h.delegate_index);
  u8(h.saved);
  u8(h.input_locked);
  f32(h.x);
  f32(h.y);
  i32(h.z);
  i32(h.origin_mode);
  u8(h.show);
  u8(h.message_window_show_link);
  i32(h.alpha);
  rgb(h.add);
  rgb(h.multiply);
  i32(h.draw_filter);
  f32(h.scale_x);
  f32(h.scale_y);
  for (float r : h.rotate) f32(r);
  for (int32_t m : h.margin) i32(m);
  // Editor-only fields, empty: "iiiiii", "ibi", "i", an int array, "ii", 11
  // item-list groups, "ii", 11 groups, two int arrays.
  for (int k = 0; k < 6; ++k) i32(0);
  i32(0);
  u8(0);
  i32(0);
  i32(0);
  // An empty array still writes its count, which is one zero word.
  ints({});
  i32(0);
  i32(0);
  // Each group is two zero counts, so the 11 groups add 22 words. Changing the number of turns
  // shifts every field after them.
  for (int k = 0; k < 11; ++k) {
    i32(0);  // the first item list: no items
    i32(0);  // no further lists
  }
  i32(0);
  i32(0);
  for (int k = 0; k < 11; ++k) {
    i32(0);
    i32(0);
  }
  ints({});
  ints({});
  u8(h.clickable);
  u8(h.pass_cursor);
  u8(h.drag);
  u8(0);
  u8(0);
  for (int k = 0; k < 4; ++k) str("");
  for (int k = 0; k < 4; ++k) i32(0);
  i32(type);
}

void ActivityStreamWriter::button(int32_t width, int32_t height, bool enable, std::array<int32_t, 3> color,
                                  const Style& s, std::string_view cg, std::string_view flat, std::string_view text,
                                  int32_t origin_mode) {
  i32(width);
  i32(height);
  u8(enable);
  rgb(color);
  style(s, false);
  str(cg);
  str(flat);
  str(text);
  i32(origin_mode);
  i32(0);
  i32(0);
}

// Same layout as button() except for the button_mode byte between the origin mode and the two
// closing zeros.
void ActivityStreamWriter::check_box(int32_t width, int32_t height, bool checked, std::array<int32_t, 3> color,
                                     const Style& s, std::string_view cg, std::string_view flat, std::string_view text,
                                     int32_t origin_mode, bool button_mode) {
  i32(width);
  i32(height);
  u8(checked);
  rgb(color);
  style(s, false);
  str(cg);
  str(flat);
  str(text);
  i32(origin_mode);
  u8(button_mode);
  i32(0);
  i32(0);
}

void ActivityStreamWriter::scrollbar(int32_t length, int32_t thickness, int32_t up, int32_t down, int32_t total,
                                     int32_t view, int32_t move, float rate, int32_t wheel, std::string_view cg,
                                     std::string_view flat) {
  // The order inside the braces is the order in the stream. The rate is kept out of the list
  // because it is written as a float.
  for (int32_t v : {length, thickness, up, down, total, view, move}) i32(v);
  f32(rate);
  i32(wheel);
  str(cg);
  str(flat);
}

void ActivityStreamWriter::multi_text_box(int32_t width, int32_t height, const Style& s, bool read_only,
                                          std::string_view text, int32_t max_length, std::array<int32_t, 3> select) {
  i32(width);
  i32(height);
  // The long style form, so both spacings are stored here.
  style(s, true);
  u8(read_only);
  str(text);
  i32(max_length);
  for (int32_t v : select) i32(v);
  for (int k = 0; k < 11; ++k) i32(0);
  str("");
  i32(0);
  i32(0);
}

void ActivityStreamWriter::layout_box(int32_t type, bool wrap, float wrap_size, bool as_rate, int32_t align,
                                      std::array<int32_t, 4> pad) {
  i32(type);
  u8(wrap);
  f32(wrap_size);
  u8(as_rate);
  i32(align);
  for (int32_t p : pad) i32(p);
}

void ActivityStreamWriter::radio_group(const std::vector<std::string>& members) {
  // Writes three words: the count 2, then 1 and 2. The member names follow as their own counted
  // list.
  ints({1, 2});
  strings(members);
}

void ActivityStreamWriter::plain_part(int32_t records) {
  u8(0);
  i32(records);
}

void ActivityStreamWriter::cg_state(std::string_view cg, int32_t transform, std::array<int32_t, 4> area) {
  i32(11);
  str(cg);
  i32(transform);
  rect(area[0], area[1], area[2], area[3]);
}

// Both styles use the long form, the main one first and the ruby one second.
void ActivityStreamWriter::text_state(const Style& s, const Style& ruby, std::array<int32_t, 4> area,
                                      std::string_view text, bool tags, int32_t skipped_items) {
  i32(13);
  style(s, true);
  style(ruby, true);
  u8(0);
  i32(0);
  i32(0);
  i32(0);
  rect(area[0], area[1], area[2], area[3]);
  i32(skipped_items);
  // Each skipped item is five zero words, so skipped_items = 2 writes the count 2 and then ten
  // zeros before the text.
  for (int32_t k = 0; k < skipped_items * 5; ++k) i32(0);
  str(text);
  u8(tags);
  u8(0);
}

void ActivityStreamWriter::rect_state(std::array<int32_t, 4> area) {
  i32(17);
  u8(0);
  // Eight zero floats stand between the flag byte and the area; they are fixed, so a caller can
  // vary only the area.
  for (int k = 0; k < 8; ++k) f32(0);
  rect(area[0], area[1], area[2], area[3]);
}

// Call this once for each command announced by construction_state, then construction_end. The code
// decides where the text goes and how many values are used; code 2 writes only the text and
// ignores the values.
void ActivityStreamWriter::command(int32_t code, const std::vector<int32_t>& values, std::string_view text) {
  i32(code);
  std::size_t at = 0;
  // Takes the values in order and gives 0 once they run out, so a short list still yields a record
  // of full length.
  auto next = [&] { i32(at < values.size() ? values[at++] : 0); };
  switch (code) {
    case 2:
      str(text);
      break;
    case 7:
    case 8:
      // Position, the text, face, size, colour, weight, edge colour, edge, spacings.
      next();
      next();
      str(text);
      // These five are the face, the size and three colour channels. A full list for codes 7 and 8
      // has 12 entries: 0-1 position, 2-6 these, 7-9 edge colour, 10-11 spacings. Weight and edge
      // are the constants 1.0 and 0.5 and use up no entry.
      for (int k = 0; k < 5; ++k) next();
      f32(1.0f);
      for (int k = 0; k < 3; ++k) next();
      f32(0.5f);
      next();
      next();
      break;
    case 11:
    case 12:
    case 13:
    case 14:
      str(text);
      for (int k = 0; k < 9; ++k) next();
      break;
    case 15:
      for (int k = 0; k < 4; ++k) next();
      // The fifth value goes out as a byte, so only its low 8 bits are kept: 1 stays 1, while 256
      // becomes 0.
      u8(static_cast<uint8_t>(at < values.size() ? values[at] : 0));
      break;
    case 16:
    case 17:
      for (int k = 0; k < 7; ++k) next();
      u8(static_cast<uint8_t>(at < values.size() ? values[at] : 0));
      break;
    default:
      // Other codes write exactly the values given, with no padding, and drop the text.
      for (int32_t v : values) i32(v);
      break;
  }
}

void ActivityStreamWriter::flat_state(std::string_view flat, std::array<int32_t, 4> area, float fps) {
  i32(20);
  str(flat);
  rect(area[0], area[1], area[2], area[3]);
  i32(1);
  str("a");
  str("b");
  i32(0);
  f32(fps);
}

void ActivityStreamWriter::tail(const std::vector<std::string>& close_parts, const std::vector<Intent>& intents,
                                const std::vector<FunctionTable>& functions, const std::vector<int32_t>& end_keys) {
  strings(close_parts);
  i32(static_cast<int32_t>(intents.size()));
  for (const auto& in : intents) {
    str(in.name);
    strings(in.destinations);
    i32(in.type);
  }
  i32(static_cast<int32_t>(functions.size()));
  for (const auto& f : functions) {
    str(f.name);
    i32(static_cast<int32_t>(f.states.size()));
    // Each state is its number, a pair count and then the pairs, so a state without pairs still
    // takes two words.
    for (const auto& [state, pairs] : f.states) {
      i32(state);
      i32(static_cast<int32_t>(pairs.size()));
      for (const auto& [map_id, function] : pairs) {
        str(map_id);
        str(function);
      }
    }
  }
  ints(end_keys);
}

std::vector<uint8_t> ActivityStreamWriter::container() const {
  core::BufferWriter w;
  // Holds the payload size before compression, not the size of the zlib data after it.
  w.write_u32(static_cast<uint32_t>(payload().size()));
  auto z = core::zlib::compress(payload(), 9);
  std::vector<uint8_t> out = w.bytes();
  out.insert(out.end(), z->begin(), z->end());
  return out;
}

}  // namespace testing_support
