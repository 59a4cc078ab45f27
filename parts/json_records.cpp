// The JSON extension records of the engine image: writers and readers.
#include "parts/json_records.h"

#include <algorithm>

#include "core/json_read.h"
#include "parts/activity_lists.h"
#include "parts/engine.h"

namespace parts {

using core::TextEncoding;
using core::VexlonString;
using core::json_read::Fail;
using core::json_read::Fields;
using core::json_read::json;
// Turns the extension records of parts, widgets, text styles, activities and construction records
// into JSON and back. Writers append keys and values to a JsonOut; readers look fields up in
// parsed JSON and return either the record or an error text, and an error in a nested value
// refuses the whole document. A save goes through write_document, fed from a collected XpeV8Ext or
// straight from the live engine. A load first builds a complete XpeV8Ext with from_json, and only
// then does apply_xpe_ext change the engine. Field names, their order and the widget tags must
// stay the same on both sides.
template <typename T>
using Read = std::expected<T, std::string>;
namespace jr = core::json_read;

namespace {
// Integer fields of the records: a fraction is a value of the wrong type.
template <typename T>
Read<T> integer(const json& j) {
  return jr::integer<T, jr::Fractions::AreTypes>(j);
}
template <typename T>
Read<std::vector<T>> int_list(const json& j) {
  return jr::int_list<T, jr::Fractions::AreTypes>(j);
}
}  // namespace

// Moves held text into the word vector, four bytes a word. Unless `last` is set only full groups
// of four go, and up to three bytes stay in m_text for the next call. With 10 bytes held, a normal
// call packs 8 into two words and keeps 2; a last call packs all 10 into three words, the third
// ending in two zero bytes.
void JsonOut::pack(bool last) {
  const std::size_t whole = last ? m_text.size() : m_text.size() / 4 * 4;
  const std::size_t words = (whole + 3) / 4;
  const std::size_t at = m_words->size();
  m_words->resize(at + words);
  // Taken after the resize, which may move the vector's storage.
  int32_t* to = m_words->data() + at;
  const auto* from = reinterpret_cast<const uint8_t*>(m_text.data());
  for (std::size_t w = 0; w < words; ++w) {
    uint32_t v = 0;
    // The first byte goes into the lowest bits, whatever the host's byte order: the bytes 0x61
    // 0x62 0x63 0x64 become 0x64636261. The inner bound stops at the end of the text, which leaves
    // the padding zero.
    for (std::size_t k = 0; k < 4 && w * 4 + k < whole; ++k) v |= uint32_t{from[w * 4 + k]} << (8 * k);
    to[w] = static_cast<int32_t>(v);
  }
  // Counts text bytes without the padding, so that finish can give the exact length of the text.
  m_packed += whole;
  m_text.erase(0, whole);
}

// Without a word vector the text stays in m_text and its size is the result. With one, the rest is
// packed and padded, so this must come after the last write: text added later would follow the
// zero bytes.
std::size_t JsonOut::finish() {
  if (!m_words) return m_text.size();
  pack(true);
  return m_packed;
}

void JsonOut::text(std::span<const uint8_t> bytes) {
  // The text ends at its first zero byte, or at the end of the span if there is none. An empty
  // text still goes out, as an empty string literal.
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  bytes = bytes.first(static_cast<std::size_t>(nul - bytes.begin()));
  sep();
  // ASCII is the same in every game encoding: most names need no decoding.
  if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c < 0x80; })) {
    core::json_write::append_string({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, m_text);
  } else {
    // Bytes of 0x80 and above mean different characters in different encodings, so they are
    // decoded before they go into the document.
    core::json_write::append_string(core::encoding::decode(bytes, m_enc), m_text);
  }
  // Set only after the value is out, since the separator in front of it was decided by the earlier
  // state of the flag.
  m_comma = true;
}

namespace {

// ---- value readers ----

Read<VexlonString> game_text(const json& j, TextEncoding enc) {
  // The reverse of JsonOut::text: the document holds decoded text, the engine holds bytes in
  // `enc`. Reading should use the encoding the engine runs with, or names outside ASCII could come
  // back as other bytes and no longer match.
  if (!j.is_string()) return Fail(jr::invalid_type(j, "a string"));
  const std::string& s = j.get_ref<const std::string&>();
  return VexlonString::from_str_in(s, enc);
}

// Game text kept as raw bytes (the part's user-component fields).
Read<std::string> game_bytes(const json& j, TextEncoding enc) {
  const VexlonString s = TRY(game_text(j, enc));
  // The bytes belong to the local `s`, so they are copied into the result before it goes away.
  return std::string(reinterpret_cast<const char*>(s.bytes().data()), s.bytes().size());
}

// The length must match exactly, so a fixed field is never half filled. Three numbers where four
// belong give "invalid length 3, expected an array of length 4".
template <std::size_t N>
Read<std::array<int32_t, N>> int_array(const json& j) {
  if (!j.is_array()) return Fail(jr::invalid_type(j, fmt::format("an array of length {}", N)));
  if (j.size() != N) return Fail(fmt::format("invalid length {}, expected an array of length {}", j.size(), N));
  std::array<int32_t, N> out{};
  for (std::size_t k = 0; k < N; ++k) out[k] = TRY(integer<int32_t>(j[k]));
  return out;
}

// The same exact length rule as int_array, for text: buttons ask for three names and check boxes
// for four.
template <std::size_t N>
Read<std::array<VexlonString, N>> text_array(const json& j, TextEncoding enc) {
  if (!j.is_array()) return Fail(jr::invalid_type(j, fmt::format("an array of length {}", N)));
  if (j.size() != N) return Fail(fmt::format("invalid length {}, expected an array of length {}", j.size(), N));
  std::array<VexlonString, N> out;
  for (std::size_t k = 0; k < N; ++k) out[k] = TRY(game_text(j[k], enc));
  return out;
}

// Takes a list of whatever length, with an empty array giving an empty list. The first element
// that is not a string refuses the list.
Read<std::vector<VexlonString>> text_list(const json& j, TextEncoding enc) {
  if (!j.is_array()) return Fail(jr::invalid_type(j, "a sequence"));
  std::vector<VexlonString> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(TRY(game_text(v, enc)));
  return out;
}

// Counterpart of the loop over `floats` in write_cp_record; the length is free, as in text_list.
Read<std::vector<float>> float_list(const json& j) {
  if (!j.is_array()) return Fail(jr::invalid_type(j, "a sequence"));
  std::vector<float> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(TRY(jr::float32(v)));
  return out;
}

// Field readers: the value of field i, which must be present.
Read<bool> req_bool(const Fields& f, std::size_t i) { return jr::boolean(*TRY(f.get(i))); }
Read<int32_t> req_i32(const Fields& f, std::size_t i) { return integer<int32_t>(*TRY(f.get(i))); }
Read<float> req_f32(const Fields& f, std::size_t i) { return jr::float32(*TRY(f.get(i))); }
Read<VexlonString> req_text(const Fields& f, std::size_t i, TextEncoding enc) { return game_text(*TRY(f.get(i)), enc); }
// A field that may be missing, taking `absent` then.
Read<VexlonString> opt_text(const Fields& f, std::size_t i, TextEncoding enc) {
  // `j` is null when the field is absent, which gives an empty text and not an error. A field that
  // is there must still pass game_text.
  const json* j = f.present(i);
  return j ? game_text(*j, enc) : Read<VexlonString>(VexlonString());
}

// ---- small records ----

void write_color(JsonOut& o, const WidgetColor& c) {
  // The comma operator runs the key before its value, so each pair stays on one line in the right
  // order. A key must be followed by exactly one value, or the object is no longer valid JSON. All
  // the record writers below follow this pattern.
  o.begin_object();
  o.key("r"), o.i(c.r);
  o.key("g"), o.i(c.g);
  o.key("b"), o.i(c.b);
  o.key("a"), o.i(c.a);
  o.end_object();
}

Read<WidgetColor> read_color(const json& j) {
  // A name's position here is the number given to f.get below, and also its place in the array
  // form of the record. A name put in the middle would shift the numbers after it and change what
  // such arrays mean, so new fields belong at the end. This holds for the other readers too.
  static constexpr const char* kNames[] = {"r", "g", "b", "a"};
  const Fields f = TRY(Fields::of(j, kNames, "struct Color"));
  WidgetColor c;
  // Channels are read as uint8_t, while the Rgb triples of the message window are read as int32_t.
  c.r = TRY(integer<uint8_t>(*TRY(f.get(0))));
  c.g = TRY(integer<uint8_t>(*TRY(f.get(1))));
  c.b = TRY(integer<uint8_t>(*TRY(f.get(2))));
  c.a = TRY(integer<uint8_t>(*TRY(f.get(3))));
  return c;
}
Read<WidgetColor> req_color(const Fields& f, std::size_t i) { return read_color(*TRY(f.get(i))); }

void write_box_edges(JsonOut& o, const BoxEdges& e) {
  o.begin_object();
  o.key("top"), o.i(e.top);
  o.key("bottom"), o.i(e.bottom);
  o.key("left"), o.i(e.left);
  o.key("right"), o.i(e.right);
  o.end_object();
}

Read<BoxEdges> read_box_edges(const json& j) {
  static constexpr const char* kNames[] = {"top", "bottom", "left", "right"};
  const Fields f = TRY(Fields::of(j, kNames, "struct BoxEdges"));
  // The values fill the struct by position, so its members must stay in the order of kNames: top,
  // bottom, left, right. Braces evaluate from left to right, so the first bad field is the one
  // reported.
  return BoxEdges{TRY(req_i32(f, 0)), TRY(req_i32(f, 1)), TRY(req_i32(f, 2)), TRY(req_i32(f, 3))};
}

// The array's type fixes how many numbers go out, and the reader's int_array must name the same
// length, or it refuses what was written here.
template <std::size_t N>
void write_ints(JsonOut& o, const std::array<int32_t, N>& a) {
  o.begin_array();
  for (int32_t v : a) o.i(v);
  o.end_array();
}
template <std::size_t N>
void write_texts(JsonOut& o, const std::array<VexlonString, N>& a) {
  o.begin_array();
  for (const auto& s : a) o.text(s);
  o.end_array();
}
void write_text_list(JsonOut& o, const std::vector<VexlonString>& a) {
  o.begin_array();
  for (const auto& s : a) o.text(s);
  o.end_array();
}
// Written as a plain array of three, unlike WidgetColor with its named channels. The <3> has to be
// spelled out, because the length can't be deduced from a braced list.
void write_rgb(JsonOut& o, const Rgb& c) { write_ints<3>(o, {c.r, c.g, c.b}); }
Read<Rgb> read_rgb(const json& j) {
  // An alpha value is not part of the triple: an array of four is refused for its length.
  const auto a = TRY(int_array<3>(j));
  return Rgb{a[0], a[1], a[2]};
}

// The position matters: write_scrollbar picks the tag with a comparison used as index, 0 for
// Japanese and 1 for Chinese, and read_state_names below tests the same two slots.
constexpr const char* kStateNameTags[] = {"Japanese", "Chinese"};

Read<StateNames> read_state_names(const json& j) {
  // The bare name, or an object holding only the name with null.
  std::string_view name;
  if (j.is_string()) {
    name = j.get_ref<const std::string&>();
  } else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) {
    // The object form {"Chinese": null} gives the name Chinese. `name` only looks at text that `j`
    // owns, so nothing is copied here.
    name = j.begin().key();
  } else {
    return Fail(jr::invalid_type(j, "variant identifier"));
  }
  if (name == kStateNameTags[0]) return StateNames::Japanese;
  if (name == kStateNameTags[1]) return StateNames::Chinese;
  // A name that is neither tag refuses the record, so that no default is taken in silence.
  return Fail(jr::unknown_variant(name, kStateNameTags));
}

// ---- widget records ----

void write_panel(JsonOut& o, const PanelWidget& w) {
  // The three arrays have 2, 4 and 4 numbers, the lengths read_panel asks for.
  o.begin_object();
  o.key("size"), write_ints(o, w.size);
  o.key("rgba"), write_ints(o, w.rgba);
  o.key("gradient"), write_ints(o, w.gradient);
  o.end_object();
}
// Takes the encoding like the other widget readers, but a panel has no text to need it.
Read<PanelWidget> read_panel(const json& j, TextEncoding) {
  static constexpr const char* kNames[] = {"size", "rgba", "gradient"};
  const Fields f = TRY(Fields::of(j, kNames, "struct PanelWidget"));
  PanelWidget w;
  w.size = TRY(int_array<2>(*TRY(f.get(0))));
  w.rgba = TRY(int_array<4>(*TRY(f.get(1))));
  w.gradient = TRY(int_array<4>(*TRY(f.get(2))));
  return w;
}

// The keys go out in the order of kNames in read_button. A renamed key has to change in both
// places, since the reader finds the fields of an object by name.
void write_button(JsonOut& o, const ButtonWidget& w) {
  o.begin_object();
  o.key("enable"), o.b(w.enable);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("text"), o.text(w.text);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("line_space"), o.i(w.line_space);
  o.key("text_origin_mode"), o.i(w.text_origin_mode);
  o.key("cg_names"), write_texts(o, w.cg_names);
  o.key("flat_names"), write_texts(o, w.flat_names);
  o.key("alpha"), o.i(w.alpha);
  o.key("color"), write_color(o, w.color);
  o.end_object();
}
Read<ButtonWidget> read_button(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"enable",           "width",    "height",     "text",  "ts",   "line_space",
                                           "text_origin_mode", "cg_names", "flat_names", "alpha", "color"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ButtonWidget"));
  ButtonWidget w;
  w.enable = TRY(req_bool(f, 0));
  w.width = TRY(req_i32(f, 1));
  w.height = TRY(req_i32(f, 2));
  w.text = TRY(req_text(f, 3, enc));
  w.ts = TRY(read_text_style(*TRY(f.get(4))));
  w.line_space = TRY(req_i32(f, 5));
  w.text_origin_mode = TRY(req_i32(f, 6));
  // Three names each, against four for a check box, so the record of one kind can't be read as the
  // other.
  w.cg_names = TRY(text_array<3>(*TRY(f.get(7)), enc));
  w.flat_names = TRY(text_array<3>(*TRY(f.get(8)), enc));
  w.alpha = TRY(req_i32(f, 9));
  w.color = TRY(req_color(f, 10));
  return w;
}

// `checked` is saved with the look of the box, so a loaded box comes back in the state the player
// left it.
void write_check_box(JsonOut& o, const CheckBoxWidget& w) {
  o.begin_object();
  o.key("enable"), o.b(w.enable);
  o.key("checked"), o.b(w.checked);
  o.key("button_mode"), o.b(w.button_mode);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("text"), o.text(w.text);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("line_space"), o.i(w.line_space);
  o.key("text_origin_mode"), o.i(w.text_origin_mode);
  o.key("cg_names"), write_texts(o, w.cg_names);
  o.key("flat_names"), write_texts(o, w.flat_names);
  o.key("color"), write_color(o, w.color);
  o.end_object();
}
Read<CheckBoxWidget> read_check_box(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"enable",           "checked",  "button_mode", "width",
                                           "height",           "text",     "ts",          "line_space",
                                           "text_origin_mode", "cg_names", "flat_names",  "color"};
  const Fields f = TRY(Fields::of(j, kNames, "struct CheckBoxWidget"));
  CheckBoxWidget w;
  w.enable = TRY(req_bool(f, 0));
  w.checked = TRY(req_bool(f, 1));
  w.button_mode = TRY(req_bool(f, 2));
  w.width = TRY(req_i32(f, 3));
  w.height = TRY(req_i32(f, 4));
  w.text = TRY(req_text(f, 5, enc));
  w.ts = TRY(read_text_style(*TRY(f.get(6))));
  w.line_space = TRY(req_i32(f, 7));
  w.text_origin_mode = TRY(req_i32(f, 8));
  // Four names are needed here. A list of three, as a button has, fails with "invalid length 3,
  // expected an array of length 4".
  w.cg_names = TRY(text_array<4>(*TRY(f.get(9)), enc));
  w.flat_names = TRY(text_array<4>(*TRY(f.get(10)), enc));
  w.color = TRY(req_color(f, 11));
  return w;
}

// Serves the vertical and the horizontal kind alike. Which of the two variant slots the widget
// came from is told by the tag that GuiWidget::write_json puts around this record.
void write_scrollbar(JsonOut& o, const ScrollbarWidget& w) {
  o.begin_object();
  o.key("vertical"), o.b(w.vertical);
  o.key("enable"), o.b(w.enable);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("up_size"), o.i(w.up_size);
  o.key("down_size"), o.i(w.down_size);
  o.key("total_size"), o.i(w.total_size);
  o.key("view_size"), o.i(w.view_size);
  o.key("scroll_pos"), o.i(w.scroll_pos);
  // null stands for no notified position, which differs from having notified position 0.
  o.key("notified_scroll_pos");
  if (w.notified_scroll_pos)
    o.i(*w.notified_scroll_pos);
  else
    o.null();
  o.key("move_size_by_button"), o.i(w.move_size_by_button);
  o.key("move_size_by_wheel"), o.i(w.move_size_by_wheel);
  o.key("cg_name"), o.text(w.cg_name);
  o.key("flat_name"), o.text(w.flat_name);
  o.key("override_up_cg_name"), o.text(w.override_up_cg_name);
  o.key("override_down_cg_name"), o.text(w.override_down_cg_name);
  o.key("override_bar_cg_name"), o.text(w.override_bar_cg_name);
  o.key("override_bg_cg_name"), o.text(w.override_bg_cg_name);
  o.key("override_up_flat_name"), o.text(w.override_up_flat_name);
  o.key("override_down_flat_name"), o.text(w.override_down_flat_name);
  o.key("override_bar_flat_name"), o.text(w.override_bar_flat_name);
  o.key("override_bg_flat_name"), o.text(w.override_bg_flat_name);
  o.key("color"), write_color(o, w.color);
  o.key("thumb_length"), o.i(w.thumb_length);
  // The comparison is false or true, which picks slot 0 or slot 1 of the tags.
  o.key("state_names"), o.str(kStateNameTags[w.state_names == StateNames::Chinese]);
  o.key("slider"), o.b(w.slider);
  o.end_object();
}
Read<ScrollbarWidget> read_scrollbar(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"vertical",
                                           "enable",
                                           "width",
                                           "height",
                                           "up_size",
                                           "down_size",
                                           "total_size",
                                           "view_size",
                                           "scroll_pos",
                                           "notified_scroll_pos",
                                           "move_size_by_button",
                                           "move_size_by_wheel",
                                           "cg_name",
                                           "flat_name",
                                           "override_up_cg_name",
                                           "override_down_cg_name",
                                           "override_bar_cg_name",
                                           "override_bg_cg_name",
                                           "override_up_flat_name",
                                           "override_down_flat_name",
                                           "override_bar_flat_name",
                                           "override_bg_flat_name",
                                           "color",
                                           "thumb_length",
                                           "state_names",
                                           "slider"};
  // The array form may end after `color`.
  const Fields f = TRY(Fields::of(j, kNames, "struct ScrollbarWidget", 23));
  // Fields 0 to 22 are needed. The last three, from `thumb_length` on, may be absent and then keep
  // the values a new ScrollbarWidget starts with, so records that end after `color` can still be
  // read.
  ScrollbarWidget w;
  w.vertical = TRY(req_bool(f, 0));
  w.enable = TRY(req_bool(f, 1));
  w.width = TRY(req_i32(f, 2));
  w.height = TRY(req_i32(f, 3));
  w.up_size = TRY(req_i32(f, 4));
  w.down_size = TRY(req_i32(f, 5));
  w.total_size = TRY(req_i32(f, 6));
  w.view_size = TRY(req_i32(f, 7));
  w.scroll_pos = TRY(req_i32(f, 8));
  // The writer puts null here when there is no notified position, so this field is read as an
  // optional one and stays unset then.
  if (const json* n = f.opt(9)) w.notified_scroll_pos = TRY(integer<int32_t>(*n));
  w.move_size_by_button = TRY(req_i32(f, 10));
  w.move_size_by_wheel = TRY(req_i32(f, 11));
  w.cg_name = TRY(req_text(f, 12, enc));
  w.flat_name = TRY(req_text(f, 13, enc));
  // The pointers stand in the order of fields 14 to 21 in kNames. The loop below relies on it: k =
  // 0 reads field 14 into the up CG name, and k = 7 reads field 21 into the background flat name.
  VexlonString* overrides[] = {&w.override_up_cg_name,    &w.override_down_cg_name, &w.override_bar_cg_name,
                               &w.override_bg_cg_name,    &w.override_up_flat_name, &w.override_down_flat_name,
                               &w.override_bar_flat_name, &w.override_bg_flat_name};
  // A record without an override gets an empty name for it, with no error.
  for (std::size_t k = 0; k < 8; ++k) *overrides[k] = TRY(opt_text(f, 14 + k, enc));
  w.color = TRY(req_color(f, 22));
  // These last three are looked up with `present`, so the assignment happens only when the record
  // has the field.
  if (const json* t = f.present(23)) w.thumb_length = TRY(integer<int32_t>(*t));
  if (const json* s = f.present(24)) w.state_names = TRY(read_state_names(*s));
  if (const json* s = f.present(25)) w.slider = TRY(jr::boolean(*s));
  return w;
}

// Besides the look and the text, the state of editing is saved: whether all text is selected and
// whether the input method is open.
void write_text_box(JsonOut& o, const TextBoxWidget& w) {
  o.begin_object();
  o.key("enable"), o.b(w.enable);
  o.key("read_only"), o.b(w.read_only);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("text"), o.text(w.text);
  o.key("max_length"), o.i(w.max_length);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("bg_color"), write_color(o, w.bg_color);
  o.key("select_color"), write_color(o, w.select_color);
  o.key("cg_name"), o.text(w.cg_name);
  o.key("width_margin"), o.i(w.width_margin);
  o.key("height_margin"), o.i(w.height_margin);
  o.key("selected_all"), o.b(w.selected_all);
  o.key("ime_open"), o.b(w.ime_open);
  o.end_object();
}
Read<TextBoxWidget> read_text_box(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {
      "enable",   "read_only",    "width",   "height",       "text",          "max_length",   "ts",
      "bg_color", "select_color", "cg_name", "width_margin", "height_margin", "selected_all", "ime_open"};
  const Fields f = TRY(Fields::of(j, kNames, "struct TextBoxWidget"));
  // The record is filled field by field and returned only at the end, so a bad field leaves no
  // half read widget behind.
  TextBoxWidget w;
  w.enable = TRY(req_bool(f, 0));
  w.read_only = TRY(req_bool(f, 1));
  w.width = TRY(req_i32(f, 2));
  w.height = TRY(req_i32(f, 3));
  w.text = TRY(req_text(f, 4, enc));
  w.max_length = TRY(req_i32(f, 5));
  w.ts = TRY(read_text_style(*TRY(f.get(6))));
  w.bg_color = TRY(req_color(f, 7));
  w.select_color = TRY(req_color(f, 8));
  w.cg_name = TRY(req_text(f, 9, enc));
  w.width_margin = TRY(req_i32(f, 10));
  w.height_margin = TRY(req_i32(f, 11));
  w.selected_all = TRY(req_bool(f, 12));
  w.ime_open = TRY(req_bool(f, 13));
  return w;
}

// The items and the indexes into them go into the same record, so the selection and the item under
// the pointer are restored together with the list they refer to.
void write_list_box(JsonOut& o, const ListBoxWidget& w) {
  o.begin_object();
  o.key("enable"), o.b(w.enable);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("line_height"), o.i(w.line_height);
  o.key("width_margin"), o.i(w.width_margin);
  o.key("height_margin"), o.i(w.height_margin);
  o.key("items"), write_text_list(o, w.items);
  o.key("select_index"), o.i(w.select_index);
  o.key("on_cursor_index"), o.i(w.on_cursor_index);
  o.key("scroll_pos"), o.i(w.scroll_pos);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("cg_name"), o.text(w.cg_name);
  o.key("bg_color"), write_color(o, w.bg_color);
  o.key("select_color"), write_color(o, w.select_color);
  o.end_object();
}
Read<ListBoxWidget> read_list_box(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {
      "enable",       "width",           "height",     "line_height", "width_margin", "height_margin", "items",
      "select_index", "on_cursor_index", "scroll_pos", "ts",          "cg_name",      "bg_color",      "select_color"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ListBoxWidget"));
  ListBoxWidget w;
  w.enable = TRY(req_bool(f, 0));
  w.width = TRY(req_i32(f, 1));
  w.height = TRY(req_i32(f, 2));
  w.line_height = TRY(req_i32(f, 3));
  w.width_margin = TRY(req_i32(f, 4));
  w.height_margin = TRY(req_i32(f, 5));
  // The list may have whatever length, unlike the fixed name arrays of buttons and check boxes.
  w.items = TRY(text_list(*TRY(f.get(6)), enc));
  w.select_index = TRY(req_i32(f, 7));
  w.on_cursor_index = TRY(req_i32(f, 8));
  w.scroll_pos = TRY(req_i32(f, 9));
  w.ts = TRY(read_text_style(*TRY(f.get(10))));
  w.cg_name = TRY(req_text(f, 11, enc));
  w.bg_color = TRY(req_color(f, 12));
  w.select_color = TRY(req_color(f, 13));
  return w;
}

// `open` is part of the record, so a box saved with its list unfolded comes back unfolded.
void write_combo_box(JsonOut& o, const ComboBoxWidget& w) {
  o.begin_object();
  o.key("enable"), o.b(w.enable);
  o.key("open"), o.b(w.open);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("width_margin"), o.i(w.width_margin);
  o.key("height_margin"), o.i(w.height_margin);
  o.key("text"), o.text(w.text);
  o.key("items"), write_text_list(o, w.items);
  o.key("select_index"), o.i(w.select_index);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("cg_name"), o.text(w.cg_name);
  o.end_object();
}
Read<ComboBoxWidget> read_combo_box(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"enable", "open",  "width",        "height", "width_margin", "height_margin",
                                           "text",   "items", "select_index", "ts",     "cg_name"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ComboBoxWidget"));
  ComboBoxWidget w;
  w.enable = TRY(req_bool(f, 0));
  w.open = TRY(req_bool(f, 1));
  w.width = TRY(req_i32(f, 2));
  w.height = TRY(req_i32(f, 3));
  w.width_margin = TRY(req_i32(f, 4));
  w.height_margin = TRY(req_i32(f, 5));
  // The shown text is a field of its own and is read as it stands; it is not derived from the
  // items and `select_index`.
  w.text = TRY(req_text(f, 6, enc));
  w.items = TRY(text_list(*TRY(f.get(7)), enc));
  w.select_index = TRY(req_i32(f, 8));
  w.ts = TRY(read_text_style(*TRY(f.get(9))));
  w.cg_name = TRY(req_text(f, 10, enc));
  return w;
}

// Differs from the single line box in its line space, in its padding for four edges in place of
// two margins, and in its scroll position on both axes.
void write_multi_text_box(JsonOut& o, const MultiTextBoxWidget& w) {
  o.begin_object();
  o.key("enable"), o.b(w.enable);
  o.key("read_only"), o.b(w.read_only);
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("text"), o.text(w.text);
  o.key("max_length"), o.i(w.max_length);
  o.key("line_space"), o.i(w.line_space);
  o.key("padding"), write_box_edges(o, w.padding);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("bg_color"), write_color(o, w.bg_color);
  o.key("select_color"), write_color(o, w.select_color);
  o.key("cg_name"), o.text(w.cg_name);
  o.key("scroll_x"), o.i(w.scroll_x);
  o.key("scroll_y"), o.i(w.scroll_y);
  o.end_object();
}
Read<MultiTextBoxWidget> read_multi_text_box(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"enable",       "read_only",  "width",    "height",  "text",
                                           "max_length",   "line_space", "padding",  "ts",      "bg_color",
                                           "select_color", "cg_name",    "scroll_x", "scroll_y"};
  const Fields f = TRY(Fields::of(j, kNames, "struct MultiTextBoxWidget"));
  MultiTextBoxWidget w;
  w.enable = TRY(req_bool(f, 0));
  w.read_only = TRY(req_bool(f, 1));
  w.width = TRY(req_i32(f, 2));
  w.height = TRY(req_i32(f, 3));
  w.text = TRY(req_text(f, 4, enc));
  w.max_length = TRY(req_i32(f, 5));
  w.line_space = TRY(req_i32(f, 6));
  // A nested record: an error in one of the edges refuses the whole text box.
  w.padding = TRY(read_box_edges(*TRY(f.get(7))));
  w.ts = TRY(read_text_style(*TRY(f.get(8))));
  w.bg_color = TRY(req_color(f, 9));
  w.select_color = TRY(req_color(f, 10));
  w.cg_name = TRY(req_text(f, 11, enc));
  w.scroll_x = TRY(req_i32(f, 12));
  w.scroll_y = TRY(req_i32(f, 13));
  return w;
}

// Only the name of the picture is saved, with the view mode and the scroll position; the pixels
// are not in the record.
void write_cg_box(JsonOut& o, const CgBoxWidget& w) {
  o.begin_object();
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("cg_name"), o.text(w.cg_name);
  o.key("view_mode"), o.i(w.view_mode);
  o.key("scroll_x"), o.i(w.scroll_x);
  o.key("scroll_y"), o.i(w.scroll_y);
  o.end_object();
}
Read<CgBoxWidget> read_cg_box(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"width", "height", "cg_name", "view_mode", "scroll_x", "scroll_y"};
  const Fields f = TRY(Fields::of(j, kNames, "struct CgBoxWidget"));
  CgBoxWidget w;
  w.width = TRY(req_i32(f, 0));
  w.height = TRY(req_i32(f, 1));
  w.cg_name = TRY(req_text(f, 2, enc));
  w.view_mode = TRY(req_i32(f, 3));
  w.scroll_x = TRY(req_i32(f, 4));
  w.scroll_y = TRY(req_i32(f, 5));
  return w;
}

// A label has no `enable` field, unlike the button and the box kinds that react to input.
void write_label(JsonOut& o, const LabelWidget& w) {
  o.begin_object();
  o.key("width"), o.i(w.width);
  o.key("height"), o.i(w.height);
  o.key("text"), o.text(w.text);
  o.key("ts"), write_text_style(o, w.ts);
  o.key("line_space"), o.i(w.line_space);
  o.end_object();
}
Read<LabelWidget> read_label(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"width", "height", "text", "ts", "line_space"};
  const Fields f = TRY(Fields::of(j, kNames, "struct LabelWidget"));
  LabelWidget w;
  w.width = TRY(req_i32(f, 0));
  w.height = TRY(req_i32(f, 1));
  w.text = TRY(req_text(f, 2, enc));
  w.ts = TRY(read_text_style(*TRY(f.get(3))));
  w.line_space = TRY(req_i32(f, 4));
  return w;
}

// Members are saved as part numbers in their own order, with the selected number beside them. They
// refer to other parts by number, so those parts need the same numbers after a load.
void write_radio_box(JsonOut& o, const RadioButtonBoxWidget& w) {
  o.begin_object();
  o.key("members");
  o.begin_array();
  for (int32_t m : w.members) o.i(m);
  o.end_array();
  o.key("selected_part_no"), o.i(w.selected_part_no);
  o.end_object();
}
Read<RadioButtonBoxWidget> read_radio_box(const json& j, TextEncoding) {
  static constexpr const char* kNames[] = {"members", "selected_part_no"};
  const Fields f = TRY(Fields::of(j, kNames, "struct RadioButtonBoxWidget"));
  RadioButtonBoxWidget w;
  // An empty member list is accepted, since int_list sets no length.
  w.members = TRY(int_list<int32_t>(*TRY(f.get(0))));
  w.selected_part_no = TRY(req_i32(f, 1));
  return w;
}

// The message window has a font record of its own: `size` is an integer here but a float in
// TextStyle, and the colours are triples of integers.
void write_mw_font(JsonOut& o, const MessageWindowFont& m) {
  o.begin_object();
  o.key("face"), o.i(m.face);
  o.key("size"), o.i(m.size);
  o.key("rgb"), write_rgb(o, m.rgb);
  o.key("bold"), o.f(m.bold);
  o.key("edge_rgb"), write_rgb(o, m.edge_rgb);
  o.key("edge"), o.f(m.edge);
  o.end_object();
}
Read<MessageWindowFont> read_mw_font(const json& j) {
  static constexpr const char* kNames[] = {"face", "size", "rgb", "bold", "edge_rgb", "edge"};
  const Fields f = TRY(Fields::of(j, kNames, "struct MessageWindowFont"));
  MessageWindowFont m;
  m.face = TRY(req_i32(f, 0));
  m.size = TRY(req_i32(f, 1));
  m.rgb = TRY(read_rgb(*TRY(f.get(2))));
  // `bold` and `edge` are fractions, so they go through the float reader; the integer reader would
  // refuse a value such as 0.5.
  m.bold = TRY(req_f32(f, 3));
  m.edge_rgb = TRY(read_rgb(*TRY(f.get(4))));
  m.edge = TRY(req_f32(f, 5));
  return m;
}

// Used for the three marks of a message window, each with its own animation numbers, position and
// show flag.
void write_mode_mark(JsonOut& o, const ModeMark& m) {
  o.begin_object();
  o.key("cg_name"), o.text(m.cg_name);
  o.key("flat_name"), o.text(m.flat_name);
  o.key("start_no"), o.i(m.start_no);
  o.key("nr_cg"), o.i(m.nr_cg);
  o.key("time_per_cg"), o.i(m.time_per_cg);
  o.key("pos"), write_ints(o, m.pos);
  o.key("show"), o.b(m.show);
  o.end_object();
}
Read<ModeMark> read_mode_mark(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"cg_name", "flat_name", "start_no", "nr_cg", "time_per_cg", "pos", "show"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ModeMark"));
  ModeMark m;
  m.cg_name = TRY(req_text(f, 0, enc));
  m.flat_name = TRY(req_text(f, 1, enc));
  m.start_no = TRY(req_i32(f, 2));
  m.nr_cg = TRY(req_i32(f, 3));
  m.time_per_cg = TRY(req_i32(f, 4));
  // The position has three numbers, so an array of two is refused.
  m.pos = TRY(int_array<3>(*TRY(f.get(5))));
  m.show = TRY(req_bool(f, 6));
  return m;
}

void write_message_window(JsonOut& o, const MessageWindowWidget& w) {
  o.begin_object();
  o.key("active"), o.b(w.active);
  o.key("inactive_color"), write_rgb(o, w.inactive_color);
  o.key("cg_name"), o.text(w.cg_name);
  o.key("flat_name"), o.text(w.flat_name);
  o.key("flat_show_wait_frame"), o.i(w.flat_show_wait_frame);
  o.key("marks");
  o.begin_array();
  // The marks go out by position and without names, so their order in the window is what tells
  // them apart on reading.
  for (const ModeMark& m : w.marks) write_mode_mark(o, m);
  o.end_array();
  o.key("text"), o.text(w.text);
  o.key("text_area"), write_ints(o, w.text_area);
  o.key("origin_mode"), o.i(w.origin_mode);
  o.key("font"), write_mw_font(o, w.font);
  o.key("speed"), o.i(w.speed);
  o.key("letter_space"), o.i(w.letter_space);
  o.key("line_space"), o.i(w.line_space);
  o.key("read"), o.b(w.read);
  o.key("speed_rate"), o.f(w.speed_rate);
  // null means the window has no such colour, which is not the same as black, written as [0,0,0].
  o.key("read_rgb");
  if (w.read_rgb)
    write_rgb(o, *w.read_rgb);
  else
    o.null();
  o.key("brightness"), o.i(w.brightness);
  o.key("text_wrapping"), o.b(w.text_wrapping);
  // Optional like `read_rgb`: a window without a ruby font writes null, and the reader leaves the
  // font unset.
  o.key("ruby_font");
  if (w.ruby_font)
    write_mw_font(o, *w.ruby_font);
  else
    o.null();
  o.key("ruby_char_space"), o.i(w.ruby_char_space);
  o.key("ruby_line_space"), o.i(w.ruby_line_space);
  o.end_object();
}
Read<MessageWindowWidget> read_message_window(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {
      "active",         "inactive_color", "cg_name",       "flat_name",   "flat_show_wait_frame",
      "marks",          "text",           "text_area",     "origin_mode", "font",
      "speed",          "letter_space",   "line_space",    "read",        "speed_rate",
      "read_rgb",       "brightness",     "text_wrapping", "ruby_font",   "ruby_char_space",
      "ruby_line_space"};
  // The array form may end after `brightness`.
  const Fields f = TRY(Fields::of(j, kNames, "struct MessageWindowWidget", 17));
  // A fresh window: the display state starts as a new window's.
  MessageWindowWidget w = gui_api::new_message_window_widget();
  // Fields 0 to 16 are needed; the four after `brightness` may be absent. The fields are laid over
  // a window made by new_message_window_widget, so what the record does not name keeps the value
  // of a new window.
  w.active = TRY(req_bool(f, 0));
  w.inactive_color = TRY(read_rgb(*TRY(f.get(1))));
  w.cg_name = TRY(req_text(f, 2, enc));
  w.flat_name = TRY(req_text(f, 3, enc));
  w.flat_show_wait_frame = TRY(req_i32(f, 4));
  const json& marks = *TRY(f.get(5));
  // Checked by hand because the elements are records that need the encoding. The errors read like
  // those of int_array and text_array.
  if (!marks.is_array()) return Fail(jr::invalid_type(marks, "an array of length 3"));
  if (marks.size() != 3) return Fail(fmt::format("invalid length {}, expected an array of length 3", marks.size()));
  for (std::size_t k = 0; k < 3; ++k) w.marks[k] = TRY(read_mode_mark(marks[k], enc));
  w.text = TRY(req_text(f, 6, enc));
  w.text_area = TRY(int_array<4>(*TRY(f.get(7))));
  w.origin_mode = TRY(req_i32(f, 8));
  w.font = TRY(read_mw_font(*TRY(f.get(9))));
  w.speed = TRY(req_i32(f, 10));
  w.letter_space = TRY(req_i32(f, 11));
  w.line_space = TRY(req_i32(f, 12));
  w.read = TRY(req_bool(f, 13));
  w.speed_rate = TRY(req_f32(f, 14));
  // `w` did not start empty, so the value is cleared first. An absent or null colour then means
  // none, whatever a new window begins with.
  w.read_rgb.reset();
  if (const json* r = f.opt(15)) w.read_rgb = TRY(read_rgb(*r));
  w.brightness = TRY(req_i32(f, 16));
  // Set to a fixed value before the lookup for the same reason: a record that ends after
  // `brightness` gives false here, not the default of a new window.
  w.text_wrapping = false;
  if (const json* t = f.present(17)) w.text_wrapping = TRY(jr::boolean(*t));
  w.ruby_font.reset();
  if (const json* r = f.opt(18)) w.ruby_font = TRY(read_mw_font(*r));
  // Both ruby spaces fall back to 0 when the record lacks them.
  w.ruby_char_space = 0;
  if (const json* r = f.present(19)) w.ruby_char_space = TRY(integer<int32_t>(*r));
  w.ruby_line_space = 0;
  if (const json* r = f.present(20)) w.ruby_line_space = TRY(integer<int32_t>(*r));
  return w;
}

// The position of a tag is the index of its kind in GuiWidgetValue. VScrollbar and HScrollbar, at
// 3 and 4, hold the same type, so the index alone tells them apart.
constexpr const char* kWidgetTags[] = {"Panel",   "Button",         "CheckBox",     "VScrollbar",   "HScrollbar",
                                       "TextBox", "ListBox",        "ComboBox",     "MultiTextBox", "CgBox",
                                       "Label",   "RadioButtonBox", "MessageWindow"};
// Checks only the number of tags. Two tags swapped would still compile, but widgets would be
// written under the wrong name.
static_assert(std::size(kWidgetTags) == std::variant_size_v<GuiWidgetValue>);

// One reader per variant index, in the variant's order.
template <std::size_t I, typename R>
Read<GuiWidget> as_widget(Read<R> r) {
  // Passes a reader's error on unchanged.
  if (!r) return Fail(std::move(r).error());
  // Builds the variant by index and not by type, because ScrollbarWidget stands in it twice and a
  // choice by type would be ambiguous.
  return GuiWidget{GuiWidgetValue(std::in_place_index<I>, std::move(*r))};
}

// The index comes from variant_from_tag, so it lies between 0 and 12.
Read<GuiWidget> read_widget_record(std::size_t index, const json& j, TextEncoding enc) {
  switch (index) {
    case 0: return as_widget<0>(read_panel(j, enc));
    case 1: return as_widget<1>(read_button(j, enc));
    case 2: return as_widget<2>(read_check_box(j, enc));
    // Horizontal bars share the record and the reader of vertical ones; only the slot they go into
    // differs.
    case 3: return as_widget<3>(read_scrollbar(j, enc));
    case 4: return as_widget<4>(read_scrollbar(j, enc));
    case 5: return as_widget<5>(read_text_box(j, enc));
    case 6: return as_widget<6>(read_list_box(j, enc));
    case 7: return as_widget<7>(read_combo_box(j, enc));
    case 8: return as_widget<8>(read_multi_text_box(j, enc));
    case 9: return as_widget<9>(read_cg_box(j, enc));
    case 10: return as_widget<10>(read_label(j, enc));
    case 11: return as_widget<11>(read_radio_box(j, enc));
    // Reached for index 12 only. A kind added later needs a case of its own above this, or its
    // record would be read as a message window.
    default: return as_widget<12>(read_message_window(j, enc));
  }
}

// ---- activities ----

void write_entry(JsonOut& o, const ActivityPartEntry& e) {
  o.begin_object();
  o.key("name"), o.text(e.name);
  o.key("number"), o.i(e.number);
  // Children are saved by name, not by number; the entry's own number stands beside its name.
  o.key("children"), write_text_list(o, e.children);
  o.key("links");
  o.begin_array();
  // An empty slot is written as null and not left out, since a link's meaning is tied to its
  // position: a link in slot 2 alone gives two nulls, the text, then three nulls.
  for (const auto& l : e.links) {
    if (l)
      o.text(*l);
    else
      o.null();
  }
  o.end_array();
  o.end_object();
}
Read<ActivityPartEntry> read_entry(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"name", "number", "children", "links"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ActivityPartEntry"));
  ActivityPartEntry e;
  e.name = TRY(req_text(f, 0, enc));
  e.number = TRY(req_i32(f, 1));
  e.children = TRY(text_list(*TRY(f.get(2)), enc));
  const json& links = *TRY(f.get(3));
  if (!links.is_array()) return Fail(jr::invalid_type(links, "an array of length 6"));
  // The number of slots is fixed, so the array must have all six elements, empty ones included.
  if (links.size() != kActivityLinkSlots)
    return Fail(fmt::format("invalid length {}, expected an array of length 6", links.size()));
  // A null leaves the slot unset, as the entry began. An empty string is different: it sets the
  // slot to an empty text.
  for (std::size_t k = 0; k < kActivityLinkSlots; ++k)
    if (!links[k].is_null()) e.links[k] = TRY(game_text(links[k], enc));
  return e;
}

// Reads a list of records with the given reader. The first element refused ends the loop and its
// error becomes the result, so callers never see a partial list.
template <typename T, typename F>
Read<std::vector<T>> list_of(const json& j, F&& read_one) {
  if (!j.is_array()) return Fail(jr::invalid_type(j, "a sequence"));
  std::vector<T> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(TRY(read_one(v)));
  return out;
}

Read<ActivityIntent> read_intent(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"name", "destinations", "intent_type"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ActivityIntent"));
  // Filled by position, so ActivityIntent must keep its members in the order name, destinations,
  // intent_type.
  return ActivityIntent{TRY(req_text(f, 0, enc)), TRY(text_list(*TRY(f.get(1)), enc)), TRY(req_i32(f, 2))};
}

Read<ActivityFunctionPair> read_function_pair(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"map_id", "function"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ActivityFunctionPair"));
  // Two texts filled by position: swapping the members in the struct would still compile and
  // exchange the id with the function.
  return ActivityFunctionPair{TRY(req_text(f, 0, enc)), TRY(req_text(f, 1, enc))};
}

Read<ActivityFunctionState> read_function_state(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"state", "pairs"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ActivityFunctionState"));
  ActivityFunctionState s;
  // The innermost level of the nesting is the list of pairs below; a function table holds states,
  // and a state holds its pairs.
  s.state = TRY(req_i32(f, 0));
  s.pairs =
      TRY(list_of<ActivityFunctionPair>(*TRY(f.get(1)), [&](const json& v) { return read_function_pair(v, enc); }));
  return s;
}

Read<ActivityFunctions> read_functions(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"name", "states"};
  const Fields f = TRY(Fields::of(j, kNames, "struct ActivityFunctions"));
  ActivityFunctions t;
  t.name = TRY(req_text(f, 0, enc));
  // The lambda carries the encoding down to the states, since list_of hands its reader only the
  // element.
  t.states =
      TRY(list_of<ActivityFunctionState>(*TRY(f.get(1)), [&](const json& v) { return read_function_state(v, enc); }));
  return t;
}

// Returns a pointer to `j` itself, as std::expected can't hold a reference, so `j` must outlive
// the use. One element gives "invalid length 1, expected a tuple of size 2", and three give
// "trailing characters".
Read<const json*> pair_of(const json& j) {
  if (!j.is_array()) return Fail(jr::invalid_type(j, "a tuple of size 2"));
  if (j.size() != 2)
    return Fail(j.size() < 2 ? fmt::format("invalid length {}, expected a tuple of size 2", j.size())
                             : std::string("trailing characters"));
  return &j;
}

// An activity is stored as [name bytes, record]. The name is a list of numbers and not text, so it
// comes back byte for byte without passing through an encoding: the name "ab" is [97,98].
Read<std::pair<std::vector<uint8_t>, Activity>> read_activity_pair(const json& j, TextEncoding enc) {
  const json& p = *TRY(pair_of(j));
  const json& name = p[0];
  if (!name.is_array()) return Fail(jr::invalid_type(name, "a sequence"));
  std::vector<uint8_t> bytes;
  bytes.reserve(name.size());
  // Each element must fit a byte, as it becomes part of the key in the engine's activity map.
  for (const json& b : name) bytes.push_back(TRY(integer<uint8_t>(b)));
  return std::pair(std::move(bytes), TRY(read_activity(p[1], enc)));
}

// The form is [[a, b], [records]]. The first number of the key is a part number: when saving, it
// decides whether the pair is kept.
Read<std::pair<std::pair<int32_t, int32_t>, std::vector<CpRecord>>> read_cp_pair(const json& j, TextEncoding enc) {
  const json& p = *TRY(pair_of(j));
  const json& key = *TRY(pair_of(p[0]));
  const auto k = std::pair(TRY(integer<int32_t>(key[0])), TRY(integer<int32_t>(key[1])));
  return std::pair(k, TRY(list_of<CpRecord>(p[1], [&](const json& v) { return read_cp_record(v, enc); })));
}

}  // namespace

// ---- public records ----

void write_text_style(JsonOut& o, const TextStyle& ts) {
  // The style record that the widgets nest under "ts". It has no text, so neither its writer nor
  // its reader takes an encoding.
  o.begin_object();
  o.key("face"), o.i(ts.face);
  o.key("size"), o.f(ts.size);
  o.key("bold_width"), o.f(ts.bold_width);
  // Written without a sign, so that the unsigned reader accepts it. A weight of -1 goes out as
  // 4294967295, and the cast in read_text_style turns that back into -1.
  o.key("weight"), o.i(static_cast<uint32_t>(ts.weight));
  o.key("edge_left"), o.f(ts.edge_left);
  o.key("edge_up"), o.f(ts.edge_up);
  o.key("edge_right"), o.f(ts.edge_right);
  o.key("edge_down"), o.f(ts.edge_down);
  o.key("color"), write_color(o, ts.color);
  o.key("edge_color"), write_color(o, ts.edge_color);
  o.key("scale_x"), o.f(ts.scale_x);
  o.key("space_scale_x"), o.f(ts.space_scale_x);
  o.key("font_spacing"), o.f(ts.font_spacing);
  o.key("sr_fallback"), o.b(ts.sr_fallback);
  o.end_object();
}

Read<TextStyle> read_text_style(const json& j) {
  static constexpr const char* kNames[] = {"face",    "size",          "bold_width",   "weight",     "edge_left",
                                           "edge_up", "edge_right",    "edge_down",    "color",      "edge_color",
                                           "scale_x", "space_scale_x", "font_spacing", "sr_fallback"};
  // The array form may leave out `sr_fallback`.
  const Fields f = TRY(Fields::of(j, kNames, "struct TextStyle", 13));
  // The first 13 fields are needed; `sr_fallback` is number 13 counting from 0, and keeps its
  // starting value when absent.
  TextStyle ts;
  ts.face = TRY(integer<uint32_t>(*TRY(f.get(0))));
  ts.size = TRY(req_f32(f, 1));
  ts.bold_width = TRY(req_f32(f, 2));
  // The weight class is unsigned in the record; the font code keeps it signed.
  ts.weight = static_cast<int32_t>(TRY(integer<uint32_t>(*TRY(f.get(3)))));
  ts.edge_left = TRY(req_f32(f, 4));
  ts.edge_up = TRY(req_f32(f, 5));
  ts.edge_right = TRY(req_f32(f, 6));
  ts.edge_down = TRY(req_f32(f, 7));
  ts.color = TRY(req_color(f, 8));
  ts.edge_color = TRY(req_color(f, 9));
  ts.scale_x = TRY(req_f32(f, 10));
  ts.space_scale_x = TRY(req_f32(f, 11));
  ts.font_spacing = TRY(req_f32(f, 12));
  if (const json* s = f.present(13)) ts.sr_fallback = TRY(jr::boolean(*s));
  return ts;
}

// A widget is an object with a single key, its tag, and the record as the value. The tag comes
// from the variant's index and the record's form from its type, so a horizontal bar gets its own
// tag but goes through write_scrollbar like a vertical one.
void GuiWidget::write_json(JsonOut& o) const {
  o.begin_object();
  o.key(kWidgetTags[value.index()]);
  std::visit(
      [&](const auto& w) {
        using T = std::decay_t<decltype(w)>;
        // The type matches exactly one of these lines. A new widget type without its own line
        // would still compile, but would write the tag with no value after it and so break the
        // JSON.
        if constexpr (std::is_same_v<T, PanelWidget>) write_panel(o, w);
        if constexpr (std::is_same_v<T, ButtonWidget>) write_button(o, w);
        if constexpr (std::is_same_v<T, CheckBoxWidget>) write_check_box(o, w);
        if constexpr (std::is_same_v<T, ScrollbarWidget>) write_scrollbar(o, w);
        if constexpr (std::is_same_v<T, TextBoxWidget>) write_text_box(o, w);
        if constexpr (std::is_same_v<T, ListBoxWidget>) write_list_box(o, w);
        if constexpr (std::is_same_v<T, ComboBoxWidget>) write_combo_box(o, w);
        if constexpr (std::is_same_v<T, MultiTextBoxWidget>) write_multi_text_box(o, w);
        if constexpr (std::is_same_v<T, CgBoxWidget>) write_cg_box(o, w);
        if constexpr (std::is_same_v<T, LabelWidget>) write_label(o, w);
        if constexpr (std::is_same_v<T, RadioButtonBoxWidget>) write_radio_box(o, w);
        if constexpr (std::is_same_v<T, MessageWindowWidget>) write_message_window(o, w);
      },
      value);
  o.end_object();
}

// Compares exactly, including upper and lower case, and returns the variant's index, which
// read_widget_record switches on.
std::optional<std::size_t> GuiWidget::variant_from_tag(std::string_view tag) {
  for (std::size_t k = 0; k < std::size(kWidgetTags); ++k)
    if (tag == kWidgetTags[k]) return k;
  return std::nullopt;
}

std::expected<GuiWidget, std::string> GuiWidget::read_json(const json& j, TextEncoding enc) {
  // Every kind carries a record: a bare tag string is refused like any other
  // non-object.
  if (!j.is_object()) return Fail(jr::invalid_type(j, "enum GuiWidget"));
  // Exactly one key is allowed, since the key decides the kind. An empty object and one with
  // several keys get different error texts.
  if (j.size() != 1) return Fail(j.empty() ? "invalid type: map, expected enum GuiWidget" : "trailing characters");
  const std::string& tag = j.begin().key();
  const auto index = variant_from_tag(tag);
  if (!index) return Fail(jr::unknown_variant(tag, kWidgetTags));
  // The tag has chosen the kind, and only the value under it is handed to the reader.
  return read_widget_record(*index, j.begin().value(), enc);
}

// Intents and functions are written out here in place, while on reading each level has its own
// function: read_intent, read_functions, read_function_state and read_function_pair. A change of
// keys at one of these levels must be made in both places.
void write_activity(JsonOut& o, const Activity& a) {
  o.begin_object();
  o.key("parts");
  o.begin_array();
  for (const auto& e : a.parts) write_entry(o, e);
  o.end_array();
  o.key("close_parts"), write_text_list(o, a.close_parts);
  o.key("intents");
  o.begin_array();
  for (const auto& in : a.intents) {
    o.begin_object();
    o.key("name"), o.text(in.name);
    o.key("destinations"), write_text_list(o, in.destinations);
    o.key("intent_type"), o.i(in.intent_type);
    o.end_object();
  }
  o.end_array();
  o.key("functions");
  o.begin_array();
  for (const auto& t : a.functions) {
    o.begin_object();
    o.key("name"), o.text(t.name);
    o.key("states");
    o.begin_array();
    // Three levels lie inside each other here: function table, states, pairs. Each begin needs its
    // end at the same level, or the brackets of the rest of the document no longer match.
    for (const auto& s : t.states) {
      o.begin_object();
      o.key("state"), o.i(s.state);
      o.key("pairs");
      o.begin_array();
      for (const auto& p : s.pairs) {
        o.begin_object();
        o.key("map_id"), o.text(p.map_id);
        o.key("function"), o.text(p.function);
        o.end_object();
      }
      o.end_array();
      o.end_object();
    }
    o.end_array();
    o.end_object();
  }
  o.end_array();
  o.key("end_keys");
  // An empty list still writes its brackets, because read_activity requires the field to be there.
  o.begin_array();
  for (int32_t k : a.end_keys) o.i(k);
  o.end_array();
  o.key("ex_id"), o.i(a.ex_id);
  o.key("ex_text"), o.text(a.ex_text);
  o.end_object();
}

// All seven fields are needed: no shorter form is named here, unlike for scrollbars, text styles
// and message windows.
Read<Activity> read_activity(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"parts",    "close_parts", "intents", "functions",
                                           "end_keys", "ex_id",       "ex_text"};
  const Fields f = TRY(Fields::of(j, kNames, "struct Activity"));
  Activity a;
  a.parts = TRY(list_of<ActivityPartEntry>(*TRY(f.get(0)), [&](const json& v) { return read_entry(v, enc); }));
  a.close_parts = TRY(text_list(*TRY(f.get(1)), enc));
  a.intents = TRY(list_of<ActivityIntent>(*TRY(f.get(2)), [&](const json& v) { return read_intent(v, enc); }));
  a.functions = TRY(list_of<ActivityFunctions>(*TRY(f.get(3)), [&](const json& v) { return read_functions(v, enc); }));
  a.end_keys = TRY(int_list<int32_t>(*TRY(f.get(4))));
  a.ex_id = TRY(req_i32(f, 5));
  a.ex_text = TRY(req_text(f, 6, enc));
  return a;
}

// The four lists have free lengths and are written without a count or a kind, so the meaning of a
// number depends on its place in its list.
void write_cp_record(JsonOut& o, const CpRecord& r) {
  o.begin_object();
  o.key("ints");
  o.begin_array();
  for (int32_t v : r.ints) o.i(v);
  o.end_array();
  o.key("floats");
  o.begin_array();
  for (float v : r.floats) o.f(v);
  o.end_array();
  o.key("strings"), write_text_list(o, r.strings);
  o.key("pos");
  o.begin_array();
  for (int32_t v : r.pos) o.i(v);
  o.end_array();
  o.end_object();
}

Read<CpRecord> read_cp_record(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"ints", "floats", "strings", "pos"};
  const Fields f = TRY(Fields::of(j, kNames, "struct CpRecord"));
  CpRecord r;
  r.ints = TRY(int_list<int32_t>(*TRY(f.get(0))));
  r.floats = TRY(float_list(*TRY(f.get(1))));
  r.strings = TRY(text_list(*TRY(f.get(2)), enc));
  // Read as a list of free length, although the position of a mode mark is a fixed array of three.
  r.pos = TRY(int_list<int32_t>(*TRY(f.get(3))));
  return r;
}

namespace {

// The per-part record's fields as the writer reads them, from a record or
// straight from a part (a save writes its parts without copying them).
struct PartExtView {
  // Both view_of functions fill these members by position, so a change of order here must be made
  // in both lists. Two integers swapped would compile and be written under each other's key.
  int32_t no, event_unique_id;
  bool input_enabled, pixel_decide, scrollable, focusable, drop_target;
  int32_t scroll_link_x, scroll_link_y, scroll_link_alpha, checkbox_show_link, group_no, swipe_type;
  bool clip_enabled;
  std::array<int32_t, 4> clip_area;
  // The pointers own nothing: the record or part must live and stay unchanged while the view is
  // used. `widget` and `user_component` are null when there is none, but `data` always points to a
  // list, which may be empty.
  const GuiWidget* widget;
  const std::string* user_component;
  const std::vector<std::pair<std::string, std::string>>* data;
};

// Used for records that were collected or read before, where the flags are already bools and the
// clip area an array.
PartExtView view_of(const XpeV8PartExt& r) {
  return {r.no,
          r.event_unique_id,
          r.input_enabled,
          r.pixel_decide,
          r.scrollable,
          r.focusable,
          r.drop_target,
          r.scroll_link_x,
          r.scroll_link_y,
          r.scroll_link_alpha,
          r.checkbox_show_link,
          r.group_no,
          r.swipe_type,
          r.clip_enabled,
          r.clip_area,
          r.gui_widget ? &*r.gui_widget : nullptr,
          r.user_component ? &*r.user_component : nullptr,
          &r.user_component_data};
}

// A part keeps its flags as numbers, so they are compared with 0, and its clip rectangle is laid
// out as x, y, width, height. The result must agree with XpeV8PartExt::from_part, or a direct save
// and a collected one would differ.
PartExtView view_of(const Part& p) {
  return {p.number,
          p.event_unique_id,
          p.input_enabled != 0,
          p.pixel_decide != 0,
          p.scrollable != 0,
          p.focusable != 0,
          p.drop_target != 0,
          p.scroll_link_x,
          p.scroll_link_y,
          p.scroll_link_alpha,
          p.checkbox_show_link,
          p.group_number,
          p.swipe_type,
          p.clip_enabled != 0,
          {p.clip_area.x, p.clip_area.y, p.clip_area.width, p.clip_area.height},
          p.widget ? &*p.widget : nullptr,
          p.user_component ? &*p.user_component : nullptr,
          &p.user_component_data};
}

// A view without a copy, valid only while `s` lives. JsonOut::text then decodes the bytes and
// stops at the first zero byte.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The one place where a part record is written, for live parts and for collected records alike.
// The keys must match kNames in read_part_ext.
void write_part_view(JsonOut& o, const PartExtView& r) {
  o.begin_object();
  o.key("no"), o.i(r.no);
  o.key("event_unique_id"), o.i(r.event_unique_id);
  o.key("input_enabled"), o.b(r.input_enabled);
  o.key("pixel_decide"), o.b(r.pixel_decide);
  o.key("scrollable"), o.b(r.scrollable);
  o.key("focusable"), o.b(r.focusable);
  o.key("drop_target"), o.b(r.drop_target);
  o.key("scroll_link_x"), o.i(r.scroll_link_x);
  o.key("scroll_link_y"), o.i(r.scroll_link_y);
  o.key("scroll_link_alpha"), o.i(r.scroll_link_alpha);
  o.key("checkbox_show_link"), o.i(r.checkbox_show_link);
  o.key("group_no"), o.i(r.group_no);
  o.key("swipe_type"), o.i(r.swipe_type);
  o.key("clip_enabled"), o.b(r.clip_enabled);
  o.key("clip_area"), write_ints(o, r.clip_area);
  // The key is written in both cases, with null for a part without a widget, because the reader
  // tells the two apart by that null.
  o.key("gui_widget");
  if (r.widget)
    r.widget->write_json(o);
  else
    o.null();
  o.key("user_component");
  if (r.user_component)
    o.text(bytes_of(*r.user_component));
  else
    o.null();
  o.key("user_component_data");
  o.begin_array();
  // The data is a list of [key, value] arrays and not an object, so its order and repeated keys
  // are kept.
  for (const auto& [k, v] : *r.data) {
    o.begin_array();
    o.text(bytes_of(k));
    o.text(bytes_of(v));
    o.end_array();
  }
  o.end_array();
  o.end_object();
}

// The document: the part records (written by `parts`), the activity pairs,
// the construction-record pairs that `keep` takes, and the two flags.
template <typename WriteParts, typename Activities, typename Records, typename Keep>
void write_document(JsonOut& o, WriteParts&& parts, const Activities& activities, const Records& records, Keep&& keep,
                    bool message_window_show, bool input_disabled) {
  // Brings both ways of saving to the same layout. The callers differ only in where the parts come
  // from and in which construction records `keep` lets through.
  o.begin_object();
  o.key("part_exts");
  o.begin_array();
  // The callback writes its records into the open array, and must leave it at the same level.
  parts();
  o.end_array();
  o.key("activities");
  o.begin_array();
  for (const auto& [name, a] : activities) {
    o.begin_array();
    o.begin_array();
    // One number for each byte of the name, which read_activity_pair puts together again without
    // an encoding.
    for (uint8_t b : name) o.i(b);
    o.end_array();
    write_activity(o, a);
    o.end_array();
  }
  o.end_array();
  o.key("cp_records");
  o.begin_array();
  for (const auto& [key, list] : records) {
    // Only the first number of the key is asked about. The whole pair is skipped before its
    // opening bracket, so a refused one leaves no trace in the array.
    if (!keep(key.first)) continue;
    o.begin_array();
    o.begin_array();
    o.i(key.first);
    o.i(key.second);
    o.end_array();
    o.begin_array();
    for (const auto& r : list) write_cp_record(o, r);
    o.end_array();
    o.end_array();
  }
  o.end_array();
  o.key("message_window_show"), o.b(message_window_show);
  o.key("input_disabled"), o.b(input_disabled);
  o.end_object();
}

}  // namespace

// Goes through a view, so the record's texts and widget are not copied for writing.
void write_part_ext(JsonOut& o, const XpeV8PartExt& r) { write_part_view(o, view_of(r)); }

Read<XpeV8PartExt> read_part_ext(const json& j, TextEncoding enc) {
  static constexpr const char* kNames[] = {"no",
                                           "event_unique_id",
                                           "input_enabled",
                                           "pixel_decide",
                                           "scrollable",
                                           "focusable",
                                           "drop_target",
                                           "scroll_link_x",
                                           "scroll_link_y",
                                           "scroll_link_alpha",
                                           "checkbox_show_link",
                                           "group_no",
                                           "swipe_type",
                                           "clip_enabled",
                                           "clip_area",
                                           "gui_widget",
                                           "user_component",
                                           "user_component_data"};
  const Fields f = TRY(Fields::of(j, kNames, "struct XpeV8PartExt"));
  XpeV8PartExt r;
  r.no = TRY(req_i32(f, 0));
  r.event_unique_id = TRY(req_i32(f, 1));
  r.input_enabled = TRY(req_bool(f, 2));
  r.pixel_decide = TRY(req_bool(f, 3));
  r.scrollable = TRY(req_bool(f, 4));
  r.focusable = TRY(req_bool(f, 5));
  r.drop_target = TRY(req_bool(f, 6));
  r.scroll_link_x = TRY(req_i32(f, 7));
  r.scroll_link_y = TRY(req_i32(f, 8));
  r.scroll_link_alpha = TRY(req_i32(f, 9));
  r.checkbox_show_link = TRY(req_i32(f, 10));
  r.group_no = TRY(req_i32(f, 11));
  r.swipe_type = TRY(req_i32(f, 12));
  r.clip_enabled = TRY(req_bool(f, 13));
  r.clip_area = TRY(int_array<4>(*TRY(f.get(14))));
  // An absent widget leaves the optional empty, and apply_to_part then takes the widget away from
  // a part that has one.
  if (const json* w = f.opt(15)) r.gui_widget = TRY(GuiWidget::read_json(*w, enc));
  // Kept as raw bytes in the game's encoding, as the part itself holds it.
  if (const json* u = f.opt(16)) r.user_component = TRY(game_bytes(*u, enc));
  const json& data = *TRY(f.get(17));
  if (!data.is_array()) return Fail(jr::invalid_type(data, "a sequence"));
  r.user_component_data.reserve(data.size());
  for (const json& p : data) {
    // An entry with one or three elements refuses the whole record.
    const json& kv = *TRY(pair_of(p));
    r.user_component_data.emplace_back(TRY(game_bytes(kv[0], enc)), TRY(game_bytes(kv[1], enc)));
  }
  return r;
}

// Makes a copy that stands alone, so the part may change or go away afterwards. A field added to
// the record has to be added here, in both view_of functions, in apply_plain_fields, and in the
// writer and the reader.
XpeV8PartExt XpeV8PartExt::from_part(const Part& p) {
  XpeV8PartExt r;
  r.no = p.number;
  r.event_unique_id = p.event_unique_id;
  r.input_enabled = p.input_enabled != 0;
  r.pixel_decide = p.pixel_decide != 0;
  r.scrollable = p.scrollable != 0;
  r.focusable = p.focusable != 0;
  r.drop_target = p.drop_target != 0;
  r.scroll_link_x = p.scroll_link_x;
  r.scroll_link_y = p.scroll_link_y;
  r.scroll_link_alpha = p.scroll_link_alpha;
  r.checkbox_show_link = p.checkbox_show_link;
  r.group_no = p.group_number;
  r.swipe_type = p.swipe_type;
  r.clip_enabled = p.clip_enabled != 0;
  r.clip_area = {p.clip_area.x, p.clip_area.y, p.clip_area.width, p.clip_area.height};
  r.gui_widget = p.widget;
  r.user_component = p.user_component;
  r.user_component_data = p.user_component_data;
  return r;
}

namespace {

// The fields that cost the same to copy or to move, shared by both forms of apply_to_part. The
// number is not set: it served to find the part and stays as it is.
void apply_plain_fields(const XpeV8PartExt& r, Part& p) {
  p.event_unique_id = r.event_unique_id;
  p.input_enabled = r.input_enabled;
  p.pixel_decide = r.pixel_decide;
  p.scrollable = r.scrollable;
  p.focusable = r.focusable;
  p.drop_target = r.drop_target;
  p.scroll_link_x = r.scroll_link_x;
  p.scroll_link_y = r.scroll_link_y;
  p.scroll_link_alpha = r.scroll_link_alpha;
  p.checkbox_show_link = r.checkbox_show_link;
  p.group_number = r.group_no;
  p.swipe_type = r.swipe_type;
  p.clip_enabled = r.clip_enabled;
  // The four numbers are x, y, width and height, in the order in which from_part stored them.
  p.clip_area = Rect{r.clip_area[0], r.clip_area[1], r.clip_area[2], r.clip_area[3]};
}

}  // namespace

// For a record that is still needed: widget, component and data are copied. All three replace what
// the part had, so an empty optional clears the part's value.
void XpeV8PartExt::apply_to_part(Part& p) const& {
  apply_plain_fields(*this, p);
  p.widget = gui_widget;
  p.user_component = user_component;
  p.user_component_data = user_component_data;
}

// Chosen when the caller gives the record up with std::move. The large fields are moved, so the
// record must not be used for them afterwards.
void XpeV8PartExt::apply_to_part(Part& p) && {
  apply_plain_fields(*this, p);
  p.widget = std::move(gui_widget);
  p.user_component = std::move(user_component);
  p.user_component_data = std::move(user_component_data);
}

std::string XpeV8Ext::to_json(TextEncoding enc) const {
  JsonOut o(enc);
  write_document(
      o,
      [&] {
        for (const auto& r : part_exts) write_part_ext(o, r);
      },
      activities, cp_records, [](int32_t) { return true; }, message_window_show, input_disabled);
  // The text is moved out of the local writer, which saves a copy of the whole document.
  return std::move(o.text());
}

namespace {

void write_engine_document(JsonOut& o, const PartsEngineState& e, std::span<const int32_t> written) {
  // A sorted copy is needed for the binary search, while the parts themselves go out in the
  // caller's order. With `written` 7, 3 the parts are saved as 7 then 3, and a construction record
  // with key (5, 0) is left out.
  std::vector<int32_t> numbers(written.begin(), written.end());
  std::sort(numbers.begin(), numbers.end());
  write_document(
      o,
      [&] {
        for (int32_t n : written)
          if (const Part* p = e.find(n)) write_part_view(o, view_of(*p));
      },
      e.activities, e.cp_records, [&](int32_t n) { return std::binary_search(numbers.begin(), numbers.end(), n); },
      e.message_window_shown, e.input_disabled);
}

}  // namespace

std::string xpe_ext_json(const PartsEngineState& e, std::span<const int32_t> written, TextEncoding enc) {
  JsonOut o(enc);
  // About 1 KiB a part with a widget: one allocation for most screens.
  o.text().reserve(256 + written.size() * 1024);
  write_engine_document(o, e, written);
  return std::move(o.text());
}

// Appends the document to `words` behind what is already there, and returns its length in bytes.
// The caller needs that length, as the last word may be padded: 10 bytes of text take three words,
// 12 in size.
std::size_t append_xpe_ext_words(const PartsEngineState& e, std::span<const int32_t> written, TextEncoding enc,
                                 std::vector<int32_t>& words, std::size_t chunk) {
  JsonOut o(enc, words, chunk);
  write_engine_document(o, e, written);
  // Packs the bytes still held back; without this call the end of the document could be lost.
  return o.finish();
}

std::expected<XpeV8Ext, std::string> XpeV8Ext::from_json(std::span<const uint8_t> text, TextEncoding enc) {
  // `root` owns the whole parsed tree, and the references taken below point into it, so it must
  // stay alive until the records are built.
  const json root = TRY(jr::parse(text, jr::DeepValues::Fail, jr::Numbers::Float32));
  static constexpr const char* kNames[] = {"part_exts", "activities", "cp_records", "message_window_show",
                                           "input_disabled"};
  const Fields f = TRY(Fields::of(root, kNames, "struct XpeV8Ext"));
  XpeV8Ext ext;
  // One refused element refuses the document: applying the rest would put a
  // partial activity or record map in place of the live one.
  const json& parts = *TRY(f.get(0));
  // The three lists are checked for their form before an element is read, so a wrong outer type is
  // reported ahead of an error inside a part.
  if (!parts.is_array()) return Fail(jr::invalid_type(parts, "a sequence"));
  const json& acts = *TRY(f.get(1));
  if (!acts.is_array()) return Fail(jr::invalid_type(acts, "a sequence"));
  const json& cps = *TRY(f.get(2));
  if (!cps.is_array()) return Fail(jr::invalid_type(cps, "a sequence"));
  ext.message_window_show = TRY(req_bool(f, 3));
  ext.input_disabled = TRY(req_bool(f, 4));
  ext.part_exts.reserve(parts.size());
  // Reads into the local `ext` only. The engine is not touched here, so a refused document leaves
  // the live state as it was.
  for (const json& p : parts) ext.part_exts.push_back(TRY(read_part_ext(p, enc)));
  ext.activities.reserve(acts.size());
  for (const json& a : acts) ext.activities.push_back(TRY(read_activity_pair(a, enc)));
  ext.cp_records.reserve(cps.size());
  for (const json& c : cps) ext.cp_records.push_back(TRY(read_cp_pair(c, enc)));
  return ext;
}

// Copies what a save needs into a record that no longer depends on the engine. Activities are
// taken whole, while parts and construction records are limited to the numbers in `written`.
XpeV8Ext collect_xpe_ext(const PartsEngineState& e, std::span<const int32_t> written) {
  XpeV8Ext ext;
  ext.part_exts.reserve(written.size());
  // A number whose part is no longer in the engine is passed over, so there may be fewer records
  // than numbers.
  for (int32_t n : written)
    if (const Part* p = e.find(n)) ext.part_exts.push_back(XpeV8PartExt::from_part(*p));
  for (const auto& [name, a] : e.activities) ext.activities.emplace_back(name, a);
  // Sorted for the binary search below; `written` keeps its order, which is that of the part
  // records.
  std::vector<int32_t> numbers(written.begin(), written.end());
  std::sort(numbers.begin(), numbers.end());
  for (const auto& [key, records] : e.cp_records)
    if (std::binary_search(numbers.begin(), numbers.end(), key.first)) ext.cp_records.emplace_back(key, records);
  ext.message_window_show = e.message_window_shown;
  ext.input_disabled = e.input_disabled;
  return ext;
}

// Copies the document and hands the copy to the moving form, so the caller's document stays whole
// and can be applied again.
void apply_xpe_ext(PartsEngineState& e, const XpeV8Ext& ext) { apply_xpe_ext(e, XpeV8Ext(ext)); }

// Consumes the document. Part records change only parts that exist, so the parts must be in the
// engine before this runs; activities and construction records replace the live maps completely.
void apply_xpe_ext(PartsEngineState& e, XpeV8Ext&& ext) {
  for (auto& r : ext.part_exts) {
    // A record whose number is not in the engine is skipped and creates no part.
    if (Part* p = e.find(r.no)) {
      const int32_t n = r.no;
      std::move(r).apply_to_part(*p);
      // The part's user component data counts with it.
      p->lease.hold(part_bytes(*p));
      // The shape and the change are noted once the new fields are in place, so that whoever acts
      // on the notes sees the loaded state.
      note_part_shape(e, n);
      mark_changed(e, n);
    }
  }
  // Built aside and swapped in at the end. Should a name come twice, the later record replaces the
  // earlier one.
  ActivityMap activities;
  for (auto& [name, a] : ext.activities) activities[std::move(name)] = std::move(a);
  // The records count in the run's budget as those a script builds do.
  for (auto& [key, a] : activities) {
    // The lease is taken once the activity sits in the map, as the key's length counts towards its
    // size.
    a.lease = new_table_lease(e);
    a.lease.hold(activity::record_bytes(a, key.size()));
  }
  // Replaces the whole map, so an activity that runs now but is not in the document is gone
  // afterwards.
  e.activities = std::move(activities);
  CpRecordMap records;
  // With a repeated key the later list wins; the lists are not joined.
  for (auto& [key, list] : ext.cp_records) records[key] = std::move(list);
  e.cp_records = std::move(records);
  // Both flags are set from the document whatever they were before, even when it holds no parts.
  e.message_window_shown = ext.message_window_show;
  e.input_disabled = ext.input_disabled;
}

}  // namespace parts
