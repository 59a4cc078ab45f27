// The record-stream reader: container, top level, part records, widget and
// layout records, state contents and construction commands.
#include "parts/activity_stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "core/zlib.h"
#include "parts/widget_names.h"

namespace parts::activity_stream {

using core::Buffer;
using core::VexlonString;

namespace {

// No part record is shorter than this many bytes (its fixed fields, empty
// lists and strings, and the shortest kind record).
constexpr std::size_t kMinPartRecord = 378;
// Lists are given room up front for at most this many elements (and never
// more than the remaining bytes can hold); longer ones grow as they are read.
constexpr std::size_t kReserveCap = 4096;
// The part record's fixed fields after its links, from the delegate index to
// the margin (92 bytes), and the editor-only "iiiiii", "ibi", "i" after them.
constexpr std::size_t kPartFixedFields = 92;
constexpr std::size_t kPartEditorFixed = 37;
// The short text-style record: face, size, colour, weight, edge width and
// edge colour.
constexpr std::size_t kShortTextStyle = 40;
// The item-list groups of a part record come in two runs of this many.
constexpr int kItemListGroups = 11;

// The read position over the payload's bytes. A stream is tens of thousands
// of small fields: each read checks only that its bytes are there and
// answers false when they are not, and a run of fixed fields is checked once
// and then read unchecked. A failure needs no error value, only the answer
// false, and no position: the whole read is dropped.
class Cursor {
 public:
  explicit Cursor(core::Bytes bytes) : m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {}

  std::size_t left() const { return static_cast<std::size_t>(m_end - m_p); }
  bool has(std::size_t n) const { return left() >= n; }
  const uint8_t* at() const { return m_p; }

  // Unchecked reads and skips, for bytes a has() already vouched for.
  int32_t i32_here() {
    uint32_t v;
    std::memcpy(&v, m_p, 4);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    m_p += 4;
    return static_cast<int32_t>(v);
  }
  float f32_here() { return std::bit_cast<float>(i32_here()); }
  uint8_t u8_here() { return *m_p++; }
  bool flag_here() { return u8_here() != 0; }
  WidgetColor rgb_here() {
    // Only the lowest byte of each word counts.
    const auto r = static_cast<uint8_t>(i32_here());
    const auto g = static_cast<uint8_t>(i32_here());
    const auto b = static_cast<uint8_t>(i32_here());
    return WidgetColor{r, g, b, 255};
  }
  AreaDesc rect_here() {
    AreaDesc a;
    a.x = i32_here();
    a.y = i32_here();
    a.width = i32_here();
    a.height = i32_here();
    return a;
  }
  void skip_here(std::size_t n) { m_p += n; }

  bool skip(std::size_t n) {
    if (!has(n)) return false;
    m_p += n;
    return true;
  }
  bool i32(int32_t& out) {
    if (!has(4)) return false;
    out = i32_here();
    return true;
  }
  bool f32(float& out) {
    if (!has(4)) return false;
    out = f32_here();
    return true;
  }
  bool u8(uint8_t& out) {
    if (!has(1)) return false;
    out = u8_here();
    return true;
  }
  bool flag(bool& out) {
    if (!has(1)) return false;
    out = flag_here();
    return true;
  }
  bool count(int32_t& out) { return i32(out) && out >= 0; }
  bool rgb(WidgetColor& out) {
    if (!has(12)) return false;
    out = rgb_here();
    return true;
  }
  bool rect(AreaDesc& out) {
    if (!has(16)) return false;
    out = rect_here();
    return true;
  }
  // The bytes up to the next zero byte, which is consumed, as a view into the
  // payload; none without one. Most strings of an editor's records are
  // empty: a lone zero byte.
  std::optional<core::Bytes> cstring() {
    if (m_p == m_end) return std::nullopt;
    if (*m_p == 0) {
      ++m_p;
      return core::Bytes{};
    }
    const void* nul = std::memchr(m_p, 0, left());
    if (!nul) return std::nullopt;
    const core::Bytes bytes{m_p, static_cast<const uint8_t*>(nul)};
    m_p = static_cast<const uint8_t*>(nul) + 1;
    return bytes;
  }
  bool skip_cstring() { return cstring().has_value(); }
  // A string into a field: a name is made into a string only where a record
  // keeps it, and an empty one leaves the field as the shared empty string it
  // starts as.
  bool str(VexlonString& out) {
    auto bytes = cstring();
    if (!bytes) return false;
    if (!bytes->empty())
      out = VexlonString::from_slice(*bytes);
    else if (!out.is_empty())
      out = VexlonString();
    return true;
  }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
};

// The cursor of a Buffer's remaining bytes, moved back into the Buffer when
// a read through it succeeded.
template <typename Fn>
auto through(Buffer& b, Fn&& fn) {
  Cursor c(b.data().subspan(std::min(b.pos(), b.size())));
  auto r = fn(c);
  if (r) b.seek(static_cast<std::size_t>(c.at() - b.data().data()));
  return r;
}

VexlonString kept(core::Bytes bytes) { return bytes.empty() ? VexlonString() : VexlonString::from_slice(bytes); }

bool string_list(Cursor& c, std::vector<VexlonString>& out) {
  int32_t n = 0;
  if (!c.count(n)) return false;
  // Each string takes at least its end byte.
  out.reserve(std::min({static_cast<std::size_t>(n), c.left(), kReserveCap}));
  for (int32_t k = 0; k < n; ++k) {
    auto bytes = c.cstring();
    if (!bytes) return false;
    out.push_back(kept(*bytes));
  }
  return true;
}

bool int_list(Cursor& c, std::vector<int32_t>& out) {
  int32_t n = 0;
  if (!c.count(n) || c.left() / 4 < static_cast<std::size_t>(n)) return false;
  out.resize(static_cast<std::size_t>(n));
  for (int32_t& v : out) v = c.i32_here();
  return true;
}

bool text_style(Cursor& c, TextStyleDesc& s) {
  // face, size, colour, weight, edge, edge colour: 40 bytes.
  if (!c.has(kShortTextStyle)) return false;
  s.face = c.i32_here();
  s.size = c.i32_here();
  s.color = c.rgb_here();
  s.weight = c.f32_here();
  s.edge = c.f32_here();
  s.edge_color = c.rgb_here();
  s.letter_spacing = 0;
  s.line_spacing = 0;
  return true;
}

bool text_style_spaced(Cursor& c, TextStyleDesc& s) {
  return text_style(c, s) && c.i32(s.letter_spacing) && c.i32(s.line_spacing);
}

bool skip_signature_in(Cursor& c, std::string_view signature) {
  for (char ch : signature) {
    if (ch == 'b') {
      if (!c.skip(1)) return false;
    } else if (ch == 'i' || ch == 'f') {
      if (!c.skip(4)) return false;
    } else if (ch == 's') {
      if (!c.skip_cstring()) return false;
    }
  }
  return true;
}

bool skip_int_array_in(Cursor& c) {
  int32_t n = 0;
  return c.count(n) && c.left() / 4 >= static_cast<std::size_t>(n) && c.skip(std::size_t(n) * 4);
}

bool skip_item_list_in(Cursor& c) {
  int32_t n = 0;
  if (!c.count(n)) return false;
  // Each item: "ssiiii".
  for (int32_t k = 0; k < n; ++k)
    if (!c.skip_cstring() || !c.skip_cstring() || !c.skip(16)) return false;
  return true;
}

bool skip_item_lists_in(Cursor& c) {
  int32_t n = 0;
  if (!skip_item_list_in(c) || !c.count(n)) return false;
  for (int32_t k = 0; k < n; ++k)
    if (!skip_item_list_in(c)) return false;
  return true;
}

// A run of kItemListGroups groups. Nearly every group an editor writes is
// empty (an item list of no items and no further lists: two zero words), so
// a run of empty ones is stepped over at once.
bool skip_item_list_run(Cursor& c) {
  constexpr std::size_t kEmptyRun = kItemListGroups * 8;
  if (c.has(kEmptyRun)) {
    uint64_t any = 0;
    for (std::size_t k = 0; k < kEmptyRun; k += 8) {
      uint64_t w;
      std::memcpy(&w, c.at() + k, 8);
      any |= w;
    }
    if (any == 0) {
      c.skip_here(kEmptyRun);
      return true;
    }
  }
  for (int k = 0; k < kItemListGroups; ++k)
    if (!skip_item_lists_in(c)) return false;
  return true;
}

int32_t scroll_pos_from_rate(const ScrollbarWidget& s, float r) {
  if (std::isnan(r)) return 0;
  r = std::clamp(r, 0.0f, 1.0f);
  return core::saturating_i32(std::round(double(r) * double(gui_api::scroll_range(s))));
}

template <std::size_t I, typename T>
GuiWidget make(T value) {
  return GuiWidget{GuiWidgetValue(std::in_place_index<I>, std::move(value))};
}

core::TextEncoding names_encoding(const VexlonString& base, core::TextEncoding current) {
  return pactex::pick_state_names(base, current);
}

bool read_button(Cursor& c, core::TextEncoding enc, PartKindDesc& kind) {
  ButtonWidget w = gui_api::new_button_widget();
  VexlonString cg, flat;
  TextStyleDesc style;
  if (!c.i32(w.width) || !c.i32(w.height) || !c.flag(w.enable) || !c.rgb(w.color) || !text_style(c, style) ||
      !c.str(cg) || !c.str(flat) || !c.str(w.text) || !c.i32(w.text_origin_mode) || !c.skip(8))
    return false;
  w.ts = to_text_style(style);
  w.cg_names = pactex::button_state_names(cg, names_encoding(cg, enc), 0);
  w.flat_names = {flat, flat, flat};
  kind = make<1>(std::move(w));
  return true;
}

bool read_check_box(Cursor& c, core::TextEncoding enc, PartKindDesc& kind) {
  CheckBoxWidget w = gui_api::new_check_box_widget();
  VexlonString cg, flat;
  TextStyleDesc style;
  if (!c.i32(w.width) || !c.i32(w.height) || !c.flag(w.checked) || !c.rgb(w.color) || !text_style(c, style) ||
      !c.str(cg) || !c.str(flat) || !c.str(w.text) || !c.i32(w.text_origin_mode) || !c.flag(w.button_mode) ||
      !c.skip(8))
    return false;
  w.ts = to_text_style(style);
  w.cg_names = pactex::check_box_state_names(cg, names_encoding(cg, enc), 0);
  w.flat_names = {flat, flat, flat, flat};
  kind = make<2>(std::move(w));
  return true;
}

bool read_scrollbar(Cursor& c, bool vertical, PartKindDesc& kind) {
  ScrollbarWidget w = gui_api::new_scrollbar_widget(vertical);
  int32_t length = 0, thickness = 0;
  float rate = 0;
  if (!c.i32(length) || !c.i32(thickness) || !c.i32(w.up_size) || !c.i32(w.down_size) || !c.i32(w.total_size) ||
      !c.i32(w.view_size) || !c.i32(w.move_size_by_button) || !c.f32(rate) || !c.i32(w.move_size_by_wheel) ||
      !c.str(w.cg_name) || !c.str(w.flat_name))
    return false;
  w.width = vertical ? thickness : length;
  w.height = vertical ? length : thickness;
  w.scroll_pos = scroll_pos_from_rate(w, rate);
  kind = vertical ? make<3>(std::move(w)) : make<4>(std::move(w));
  return true;
}

bool read_multi_text_box(Cursor& c, PartKindDesc& kind) {
  MultiTextBoxWidget w = gui_api::new_multi_text_box_widget();
  TextStyleDesc style;
  int32_t r = 0, g = 0, bl = 0;
  if (!c.i32(w.width) || !c.i32(w.height) || !text_style_spaced(c, style) || !c.flag(w.read_only) || !c.str(w.text) ||
      !c.i32(w.max_length) || !c.i32(r) || !c.i32(g) || !c.i32(bl) || !skip_signature_in(c, "iiiiiiiiiiisii"))
    return false;
  w.ts = to_text_style(style);
  w.line_space = style.line_spacing;
  auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  w.select_color = WidgetColor{byte(r), byte(g), byte(bl), 180};
  kind = make<8>(std::move(w));
  return true;
}

bool read_layout_box(Cursor& c, PartKindDesc& kind) {
  LayoutBoxDesc d;
  int32_t type = 0;
  if (!c.i32(type) || !c.flag(d.wrap) || !c.f32(d.wrap_size_float) || !c.flag(d.wrap_size_as_rate) ||
      !c.i32(d.alignment))
    return false;
  for (int32_t& p : d.padding)
    if (!c.i32(p)) return false;
  d.layout_type = type == 1 || type == 2 ? type : 0;
  d.wrap_size = core::saturating_i32(d.wrap_size_float);
  kind = d;
  return true;
}

bool read_radio_group(Cursor& c, PartKindDesc& kind) {
  if (!skip_int_array_in(c)) return false;
  return string_list(c, kind.emplace<RadioButtonBoxDesc>().members);
}

bool read_command(Cursor& c, CpCommand& cmd) {
  if (!c.i32(cmd.command)) return false;
  auto& d = cmd.destination;
  auto& c1 = cmd.color1;
  auto ints = [&](std::initializer_list<int32_t*> fields) {
    if (!c.has(fields.size() * 4)) return false;
    for (int32_t* f : fields) *f = c.i32_here();
    return true;
  };
  auto dest4 = [&] { return ints({&d[0], &d[1], &d[4], &d[5]}); };
  auto whole = [&] {
    uint8_t v = 0;
    if (!c.u8(v)) return false;
    cmd.whole = v;
    return true;
  };
  switch (cmd.command) {
    case 0:
    case 1: return ints({&d[4], &d[5]});
    case 2: return c.str(cmd.cg_name);
    case 3:
    case 10: return dest4() && ints({&c1[0], &c1[1], &c1[2]});
    case 4:
    case 6: return dest4() && ints({&c1[0], &c1[1], &c1[2], &c1[3]});
    case 5: return dest4() && ints({&c1[3]});
    case 7:
    case 8:
      return ints({&d[0], &d[1]}) && c.str(cmd.text) && ints({&cmd.font_type, &cmd.font_size}) &&
             ints({&cmd.font_color[0], &cmd.font_color[1], &cmd.font_color[2]}) && c.f32(cmd.weight) &&
             ints({&cmd.edge_color[0], &cmd.edge_color[1], &cmd.edge_color[2]}) && c.f32(cmd.edge) &&
             ints({&cmd.letter_space, &cmd.line_space});
    case 9: return dest4() && ints({&c1[0], &c1[1], &c1[2], &cmd.color2[0], &cmd.color2[1], &cmd.color2[2]});
    case 11:
    case 12:
    case 13:
    case 14:
      return c.str(cmd.cg_name) && dest4() &&
             ints({&cmd.source[0], &cmd.source[1], &cmd.source[2], &cmd.source[3], &cmd.interpolation_type});
    case 15: return dest4() && whole();
    case 16:
    case 17: return dest4() && ints({&c1[0], &c1[1], &c1[2]}) && whole();
    case 18: return ints({&d[0], &d[1], &d[2], &d[3], &c1[0], &c1[1], &c1[2], &c1[3]});
    default: return false;
  }
}

// One state-content record into `out`, made in place.
bool state_content(Cursor& c, StateContentDesc& out) {
  int32_t code = 0;
  if (!c.i32(code)) return false;
  switch (code) {
    case 11: {
      CgStateDesc& d = out.emplace<CgStateDesc>();
      return c.str(d.cg_name) && c.i32(d.transform) && c.rect(d.area);
    }
    case 13: {
      TextStateDesc& d = out.emplace<TextStateDesc>();
      int32_t n = 0;
      return text_style_spaced(c, d.style) && text_style_spaced(c, d.ruby_style) && skip_signature_in(c, "biii") &&
             c.rect(d.area) && c.count(n) && c.left() / 20 >= static_cast<std::size_t>(n) &&
             c.skip(std::size_t(n) * 20) && c.str(d.text) && c.flag(d.tag_processing) && c.skip(1);
    }
    case 17: {
      // "bffffffff", then the area.
      AreaDesc area;
      if (!c.skip(33) || !c.rect(area)) return false;
      out = RectangleStateDesc{area};
      return true;
    }
    case 18: {
      ConstructionStateDesc& d = out.emplace<ConstructionStateDesc>();
      int32_t n = 0;
      if (!c.count(n)) return false;
      for (int32_t k = 0; k < n; ++k) {
        CpCommand& cmd = d.commands.emplace_back();
        cmd.font_size = 0;
        if (!read_command(c, cmd)) return false;
      }
      return c.rect(d.area);
    }
    case 20: {
      FlatStateDesc& d = out.emplace<FlatStateDesc>();
      if (!c.str(d.flat_name) || !c.rect(d.area)) return false;
      for (int pass = 0; pass < 2; ++pass) {
        int32_t n = 0;
        if (!c.count(n)) return false;
        for (int32_t k = 0; k < n; ++k)
          if (!c.skip_cstring() || !c.skip_cstring()) return false;
      }
      return c.f32(d.fps);
    }
    default: return false;
  }
}

bool read_plain_part(Cursor& c, PartKindDesc& kind) {
  int32_t n = 0;
  if (!c.skip(1) || !c.count(n)) return false;
  StatesDesc& d = kind.emplace<StatesDesc>();
  // Made empty one by one: a value-initialized variant would first be zeroed
  // over the room of its largest content.
  d.states.reserve(3);
  for (int k = 0; k < 3; ++k) d.states.emplace_back(std::in_place_type<std::monostate>);
  StateContentDesc dropped;
  for (int32_t k = 0; k < n; ++k) {
    // The first record is the editor's own and is dropped, as are any past
    // the key-down state; they are read all the same.
    StateContentDesc& into = k >= 1 && k <= 3 ? d.states[static_cast<std::size_t>(k - 1)] : dropped;
    if (!state_content(c, into)) return false;
  }
  return true;
}

bool part(Cursor& c, core::TextEncoding enc, ActivityPartDesc& p) {
  if (!c.str(p.name) || !string_list(c, p.children)) return false;
  for (auto& link : p.links) {
    bool present = false;
    if (!c.flag(present)) return false;
    if (present && !c.str(link.emplace())) return false;
  }
  if (!c.has(kPartFixedFields + kPartEditorFixed)) return false;
  p.delegate_index = c.i32_here();
  p.saved = c.flag_here();
  p.input_locked = c.flag_here();
  p.x = c.f32_here();
  p.y = c.f32_here();
  p.z = c.i32_here();
  p.origin_mode = c.i32_here();
  p.show = c.flag_here();
  p.message_window_show_link = c.flag_here();
  p.alpha = c.i32_here();
  p.add_color = c.rgb_here();
  p.multiply_color = c.rgb_here();
  p.draw_filter = c.i32_here();
  p.scale_x = c.f32_here();
  p.scale_y = c.f32_here();
  p.rotate_x = c.f32_here();
  p.rotate_y = c.f32_here();
  p.rotate_z = c.f32_here();
  for (int32_t& m : p.margin) m = c.i32_here();
  // Fields only the editor reads: "iiiiii", "ibi", "i", an int array, "ii",
  // 11 item-list groups, "ii", 11 more, two int arrays.
  c.skip_here(kPartEditorFixed);
  if (!skip_int_array_in(c) || !c.skip(8) || !skip_item_list_run(c) || !c.skip(8) || !skip_item_list_run(c) ||
      !skip_int_array_in(c) || !skip_int_array_in(c))
    return false;
  if (!c.flag(p.clickable) || !c.flag(p.pass_cursor) || !c.flag(p.drag)) return false;
  // "bb", "ssss", "iiii".
  if (!c.skip(2) || !skip_signature_in(c, "ssss") || !c.skip(16)) return false;
  int32_t type = 0;
  if (!c.i32(type)) return false;
  switch (type) {
    case 0: return read_button(c, enc, p.kind);
    case 1: return read_check_box(c, enc, p.kind);
    case 2:
    case 3: return read_scrollbar(c, type == 2, p.kind);
    case 7: return read_multi_text_box(c, p.kind);
    case 8: return read_layout_box(c, p.kind);
    case 9: return read_radio_group(c, p.kind);
    case 10: return read_plain_part(c, p.kind);
    default: return false;
  }
}

bool activity(Cursor& c, core::TextEncoding enc, ActivityDesc& d) {
  int32_t parts = 0;
  if (!c.i32(d.version) || (d.version != 6 && d.version != 7) || !c.skip(4) || !c.count(parts)) return false;
  // Parts are read in place, into room for as many as the remaining bytes
  // can hold.
  d.parts.reserve(std::min({static_cast<std::size_t>(parts), c.left() / kMinPartRecord, kReserveCap}));
  for (int32_t k = 0; k < parts; ++k)
    if (!part(c, enc, d.parts.emplace_back())) return false;
  if (!string_list(c, d.close_parts)) return false;
  int32_t n = 0;
  if (!c.count(n)) return false;
  for (int32_t k = 0; k < n; ++k) {
    ActivityIntent& intent = d.intents.emplace_back();
    if (!c.str(intent.name) || !string_list(c, intent.destinations) || !c.i32(intent.intent_type)) return false;
  }
  if (!c.count(n)) return false;
  for (int32_t k = 0; k < n; ++k) {
    ActivityFunctions& f = d.functions.emplace_back();
    int32_t states = 0;
    if (!c.str(f.name) || !c.count(states)) return false;
    for (int32_t s = 0; s < states; ++s) {
      ActivityFunctionState& st = f.states.emplace_back();
      int32_t pairs = 0;
      if (!c.i32(st.state) || !c.count(pairs)) return false;
      for (int32_t q = 0; q < pairs; ++q) {
        ActivityFunctionPair& pair = st.pairs.emplace_back();
        if (!c.str(pair.map_id) || !c.str(pair.function)) return false;
      }
    }
  }
  return int_list(c, d.end_keys);
}

}  // namespace

std::optional<std::vector<VexlonString>> read_string_list(Buffer& b) {
  return through(b, [](Cursor& c) {
    std::vector<VexlonString> out;
    return string_list(c, out) ? std::optional(std::move(out)) : std::nullopt;
  });
}

std::optional<std::vector<int32_t>> read_int_list(Buffer& b) {
  return through(b, [](Cursor& c) {
    std::vector<int32_t> out;
    return int_list(c, out) ? std::optional(std::move(out)) : std::nullopt;
  });
}

std::optional<WidgetColor> read_rgb(Buffer& b) {
  return through(b, [](Cursor& c) {
    WidgetColor w;
    return c.rgb(w) ? std::optional(w) : std::nullopt;
  });
}

std::optional<AreaDesc> read_rect(Buffer& b) {
  return through(b, [](Cursor& c) {
    AreaDesc a;
    return c.rect(a) ? std::optional(a) : std::nullopt;
  });
}

std::optional<TextStyleDesc> read_text_style(Buffer& b) {
  return through(b, [](Cursor& c) {
    TextStyleDesc s;
    return text_style(c, s) ? std::optional(s) : std::nullopt;
  });
}

std::optional<TextStyleDesc> read_text_style_spaced(Buffer& b) {
  return through(b, [](Cursor& c) {
    TextStyleDesc s;
    return text_style_spaced(c, s) ? std::optional(s) : std::nullopt;
  });
}

bool skip_signature(Buffer& b, std::string_view signature) {
  return through(b, [&](Cursor& c) { return skip_signature_in(c, signature); });
}

bool skip_int_array(Buffer& b) {
  return through(b, [](Cursor& c) { return skip_int_array_in(c); });
}

bool skip_item_list(Buffer& b) {
  return through(b, [](Cursor& c) { return skip_item_list_in(c); });
}

bool skip_item_lists(Buffer& b) {
  return through(b, [](Cursor& c) { return skip_item_lists_in(c); });
}

std::optional<StateContentDesc> read_state_content(Buffer& b) {
  return through(b, [](Cursor& c) {
    StateContentDesc d;
    return state_content(c, d) ? std::optional(std::move(d)) : std::nullopt;
  });
}

std::optional<ActivityPartDesc> read_part(Buffer& b, core::TextEncoding enc) {
  ActivityPartDesc p;
  if (!read_part_into(b, enc, p)) return std::nullopt;
  return p;
}

bool read_part_into(Buffer& b, core::TextEncoding enc, ActivityPartDesc& p) {
  return through(b, [&](Cursor& c) { return part(c, enc, p); });
}

std::optional<ActivityDesc> read_activity(std::span<const uint8_t> payload, core::TextEncoding enc) {
  Cursor c(payload);
  ActivityDesc d;
  if (!activity(c, enc, d)) return std::nullopt;
  return d;
}

std::optional<ActivityDesc> parse(std::span<const uint8_t> bytes, core::TextEncoding enc) {
  if (bytes.size() <= 4) return std::nullopt;
  const uint32_t size = core::u32_at(bytes, 0);
  if (size == 0 || size > kMaxPayload) return std::nullopt;
  auto payload = core::zlib::inflate_exact(bytes.subspan(4), size);
  if (!payload) return std::nullopt;
  return read_activity(*payload, enc);
}

}  // namespace parts::activity_stream
