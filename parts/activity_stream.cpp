// The record-stream reader: container, top level, part records, widget and
// layout records, state contents and construction commands.
#include "parts/activity_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>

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

// Each read answers false on failure and stores into `out` on success. They
// work on the cursor's bytes directly: a stream is tens of thousands of small
// fields, and a failure needs no error value, only the answer false.
[[gnu::always_inline]] inline bool skip(Buffer& b, std::size_t n) {
  if (b.remaining() < n) return false;
  b.seek(b.pos() + n);
  return true;
}
[[gnu::always_inline]] inline bool i32(Buffer& b, int32_t& out) {
  if (b.remaining() < 4) return false;
  out = static_cast<int32_t>(core::u32_at(b.data(), b.pos()));
  b.seek(b.pos() + 4);
  return true;
}
[[gnu::always_inline]] inline bool f32(Buffer& b, float& out) {
  int32_t bits = 0;
  if (!i32(b, bits)) return false;
  out = std::bit_cast<float>(bits);
  return true;
}
[[gnu::always_inline]] inline bool u8(Buffer& b, uint8_t& out) {
  if (b.remaining() < 1) return false;
  out = b.data()[b.pos()];
  b.seek(b.pos() + 1);
  return true;
}
[[gnu::always_inline]] inline bool flag(Buffer& b, bool& out) {
  uint8_t v = 0;
  if (!u8(b, v)) return false;
  out = v != 0;
  return true;
}
// The bytes up to the next zero byte, which is consumed; none without one.
[[gnu::always_inline]] inline std::optional<core::Bytes> cstring(Buffer& b) {
  const core::Bytes rest = b.data().subspan(std::min(b.pos(), b.size()));
  const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
  if (!nul) return std::nullopt;
  const auto n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - rest.data());
  b.seek(b.pos() + n + 1);
  return rest.first(n);
}
bool str(Buffer& b, VexlonString& out) {
  auto bytes = cstring(b);
  if (!bytes) return false;
  out = bytes->empty() ? VexlonString() : VexlonString::from_slice(*bytes);
  return true;
}
[[gnu::always_inline]] inline bool count(Buffer& b, int32_t& out) { return i32(b, out) && out >= 0; }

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

std::optional<PartKindDesc> read_button(Buffer& b, core::TextEncoding enc) {
  ButtonWidget w = gui_api::new_button_widget();
  VexlonString cg, flat;
  int32_t dropped = 0;
  if (!i32(b, w.width) || !i32(b, w.height) || !flag(b, w.enable)) return std::nullopt;
  auto color = read_rgb(b);
  auto style = color ? read_text_style(b) : std::nullopt;
  if (!style || !str(b, cg) || !str(b, flat) || !str(b, w.text) || !i32(b, w.text_origin_mode) || !i32(b, dropped) ||
      !i32(b, dropped))
    return std::nullopt;
  w.color = *color;
  w.ts = to_text_style(*style);
  w.cg_names = pactex::button_state_names(cg, names_encoding(cg, enc), 0);
  w.flat_names = {flat, flat, flat};
  return make<1>(std::move(w));
}

std::optional<PartKindDesc> read_check_box(Buffer& b, core::TextEncoding enc) {
  CheckBoxWidget w = gui_api::new_check_box_widget();
  VexlonString cg, flat;
  int32_t dropped = 0;
  if (!i32(b, w.width) || !i32(b, w.height) || !flag(b, w.checked)) return std::nullopt;
  auto color = read_rgb(b);
  auto style = color ? read_text_style(b) : std::nullopt;
  if (!style || !str(b, cg) || !str(b, flat) || !str(b, w.text) || !i32(b, w.text_origin_mode) ||
      !flag(b, w.button_mode) || !i32(b, dropped) || !i32(b, dropped))
    return std::nullopt;
  w.color = *color;
  w.ts = to_text_style(*style);
  w.cg_names = pactex::check_box_state_names(cg, names_encoding(cg, enc), 0);
  w.flat_names = {flat, flat, flat, flat};
  return make<2>(std::move(w));
}

std::optional<PartKindDesc> read_scrollbar(Buffer& b, bool vertical) {
  ScrollbarWidget w = gui_api::new_scrollbar_widget(vertical);
  int32_t length = 0, thickness = 0;
  float rate = 0;
  if (!i32(b, length) || !i32(b, thickness) || !i32(b, w.up_size) || !i32(b, w.down_size) || !i32(b, w.total_size) ||
      !i32(b, w.view_size) || !i32(b, w.move_size_by_button) || !f32(b, rate) || !i32(b, w.move_size_by_wheel) ||
      !str(b, w.cg_name) || !str(b, w.flat_name))
    return std::nullopt;
  w.width = vertical ? thickness : length;
  w.height = vertical ? length : thickness;
  w.scroll_pos = scroll_pos_from_rate(w, rate);
  return vertical ? make<3>(std::move(w)) : make<4>(std::move(w));
}

std::optional<PartKindDesc> read_multi_text_box(Buffer& b) {
  MultiTextBoxWidget w = gui_api::new_multi_text_box_widget();
  if (!i32(b, w.width) || !i32(b, w.height)) return std::nullopt;
  auto style = read_text_style_spaced(b);
  int32_t r = 0, g = 0, bl = 0;
  if (!style || !flag(b, w.read_only) || !str(b, w.text) || !i32(b, w.max_length) || !i32(b, r) || !i32(b, g) ||
      !i32(b, bl) || !skip_signature(b, "iiiiiiiiiiisii"))
    return std::nullopt;
  w.ts = to_text_style(*style);
  w.line_space = style->line_spacing;
  auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  w.select_color = WidgetColor{byte(r), byte(g), byte(bl), 180};
  return make<8>(std::move(w));
}

std::optional<PartKindDesc> read_layout_box(Buffer& b) {
  LayoutBoxDesc d;
  int32_t type = 0;
  if (!i32(b, type) || !flag(b, d.wrap) || !f32(b, d.wrap_size_float) || !flag(b, d.wrap_size_as_rate) ||
      !i32(b, d.alignment))
    return std::nullopt;
  for (int32_t& p : d.padding)
    if (!i32(b, p)) return std::nullopt;
  d.layout_type = type == 1 || type == 2 ? type : 0;
  d.wrap_size = core::saturating_i32(d.wrap_size_float);
  return d;
}

std::optional<PartKindDesc> read_radio_group(Buffer& b) {
  if (!skip_int_array(b)) return std::nullopt;
  auto names = read_string_list(b);
  if (!names) return std::nullopt;
  return RadioButtonBoxDesc{std::move(*names)};
}

std::optional<PartKindDesc> read_plain_part(Buffer& b) {
  int32_t n = 0;
  if (!skip(b, 1) || !count(b, n)) return std::nullopt;
  StatesDesc d;
  d.states.resize(3);
  for (int32_t k = 0; k < n; ++k) {
    auto content = read_state_content(b);
    if (!content) return std::nullopt;
    // The first record is the editor's own and is dropped, as are any past
    // the key-down state.
    if (k >= 1 && k <= 3) d.states[static_cast<std::size_t>(k - 1)] = std::move(*content);
  }
  return d;
}

bool read_command(Buffer& b, CpCommand& c) {
  if (!i32(b, c.command)) return false;
  auto& d = c.destination;
  auto& c1 = c.color1;
  auto ints = [&](std::initializer_list<int32_t*> fields) {
    for (int32_t* f : fields)
      if (!i32(b, *f)) return false;
    return true;
  };
  auto dest4 = [&] { return ints({&d[0], &d[1], &d[4], &d[5]}); };
  auto whole = [&] {
    uint8_t v = 0;
    if (!u8(b, v)) return false;
    c.whole = v;
    return true;
  };
  switch (c.command) {
    case 0:
    case 1:
      return ints({&d[4], &d[5]});
    case 2:
      return str(b, c.cg_name);
    case 3:
    case 10:
      return dest4() && ints({&c1[0], &c1[1], &c1[2]});
    case 4:
    case 6:
      return dest4() && ints({&c1[0], &c1[1], &c1[2], &c1[3]});
    case 5:
      return dest4() && ints({&c1[3]});
    case 7:
    case 8:
      return ints({&d[0], &d[1]}) && str(b, c.text) && ints({&c.font_type, &c.font_size}) &&
             ints({&c.font_color[0], &c.font_color[1], &c.font_color[2]}) && f32(b, c.weight) &&
             ints({&c.edge_color[0], &c.edge_color[1], &c.edge_color[2]}) && f32(b, c.edge) &&
             ints({&c.letter_space, &c.line_space});
    case 9:
      return dest4() && ints({&c1[0], &c1[1], &c1[2], &c.color2[0], &c.color2[1], &c.color2[2]});
    case 11:
    case 12:
    case 13:
    case 14:
      return str(b, c.cg_name) && dest4() &&
             ints({&c.source[0], &c.source[1], &c.source[2], &c.source[3], &c.interpolation_type});
    case 15:
      return dest4() && whole();
    case 16:
    case 17:
      return dest4() && ints({&c1[0], &c1[1], &c1[2]}) && whole();
    case 18:
      return ints({&d[0], &d[1], &d[2], &d[3], &c1[0], &c1[1], &c1[2], &c1[3]});
    default:
      return false;
  }
}

}  // namespace

std::optional<std::vector<VexlonString>> read_string_list(Buffer& b) {
  int32_t n = 0;
  if (!count(b, n)) return std::nullopt;
  std::vector<VexlonString> out;
  // Each string takes at least its end byte.
  out.reserve(std::min({static_cast<std::size_t>(n), b.remaining(), kReserveCap}));
  for (int32_t k = 0; k < n; ++k) {
    VexlonString s;
    if (!str(b, s)) return std::nullopt;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::vector<int32_t>> read_int_list(Buffer& b) {
  int32_t n = 0;
  if (!count(b, n) || b.remaining() / 4 < static_cast<std::size_t>(n)) return std::nullopt;
  std::vector<int32_t> out(static_cast<std::size_t>(n));
  for (int32_t& v : out)
    if (!i32(b, v)) return std::nullopt;
  return out;
}

std::optional<WidgetColor> read_rgb(Buffer& b) {
  std::array<int32_t, 3> w{};
  for (int32_t& v : w)
    if (!i32(b, v)) return std::nullopt;
  return WidgetColor{static_cast<uint8_t>(w[0]), static_cast<uint8_t>(w[1]), static_cast<uint8_t>(w[2]), 255};
}

std::optional<AreaDesc> read_rect(Buffer& b) {
  AreaDesc a;
  if (!i32(b, a.x) || !i32(b, a.y) || !i32(b, a.width) || !i32(b, a.height)) return std::nullopt;
  return a;
}

std::optional<TextStyleDesc> read_text_style(Buffer& b) {
  TextStyleDesc s;
  if (!i32(b, s.face) || !i32(b, s.size)) return std::nullopt;
  auto color = read_rgb(b);
  if (!color || !f32(b, s.weight) || !f32(b, s.edge)) return std::nullopt;
  auto edge = read_rgb(b);
  if (!edge) return std::nullopt;
  s.color = *color;
  s.edge_color = *edge;
  s.letter_spacing = 0;
  s.line_spacing = 0;
  return s;
}

std::optional<TextStyleDesc> read_text_style_spaced(Buffer& b) {
  auto s = read_text_style(b);
  if (!s || !i32(b, s->letter_spacing) || !i32(b, s->line_spacing)) return std::nullopt;
  return s;
}

bool skip_signature(Buffer& b, std::string_view signature) {
  for (char c : signature) {
    if (c == 'b') {
      if (!skip(b, 1)) return false;
    } else if (c == 'i' || c == 'f') {
      if (!skip(b, 4)) return false;
    } else if (c == 's') {
      if (!cstring(b)) return false;
    }
  }
  return true;
}

bool skip_int_array(Buffer& b) {
  int32_t n = 0;
  return count(b, n) && b.remaining() / 4 >= static_cast<std::size_t>(n) && skip(b, std::size_t(n) * 4);
}

bool skip_item_list(Buffer& b) {
  int32_t n = 0;
  if (!count(b, n)) return false;
  // Each item: "ssiiii".
  for (int32_t k = 0; k < n; ++k)
    if (!cstring(b) || !cstring(b) || !skip(b, 16)) return false;
  return true;
}

bool skip_item_lists(Buffer& b) {
  int32_t n = 0;
  if (!skip_item_list(b) || !count(b, n)) return false;
  for (int32_t k = 0; k < n; ++k)
    if (!skip_item_list(b)) return false;
  return true;
}

std::optional<StateContentDesc> read_state_content(Buffer& b) {
  int32_t code = 0;
  if (!i32(b, code)) return std::nullopt;
  switch (code) {
    case 11: {
      CgStateDesc d;
      if (!str(b, d.cg_name) || !i32(b, d.transform)) return std::nullopt;
      auto area = read_rect(b);
      if (!area) return std::nullopt;
      d.area = *area;
      return d;
    }
    case 13: {
      TextStateDesc d;
      auto style = read_text_style_spaced(b);
      auto ruby = style ? read_text_style_spaced(b) : std::nullopt;
      if (!ruby || !skip_signature(b, "biii")) return std::nullopt;
      auto area = read_rect(b);
      int32_t n = 0;
      if (!area || !count(b, n) || b.remaining() / 20 < static_cast<std::size_t>(n) || !skip(b, std::size_t(n) * 20) ||
          !str(b, d.text) || !flag(b, d.tag_processing) || !skip(b, 1))
        return std::nullopt;
      d.style = *style;
      d.ruby_style = *ruby;
      d.area = *area;
      return d;
    }
    case 17: {
      if (!skip_signature(b, "bffffffff")) return std::nullopt;
      auto area = read_rect(b);
      if (!area) return std::nullopt;
      return RectangleStateDesc{*area};
    }
    case 18: {
      ConstructionStateDesc d;
      int32_t n = 0;
      if (!count(b, n)) return std::nullopt;
      for (int32_t k = 0; k < n; ++k) {
        CpCommand c;
        c.font_size = 0;
        if (!read_command(b, c)) return std::nullopt;
        d.commands.push_back(std::move(c));
      }
      auto area = read_rect(b);
      if (!area) return std::nullopt;
      d.area = *area;
      return d;
    }
    case 20: {
      FlatStateDesc d;
      if (!str(b, d.flat_name)) return std::nullopt;
      auto area = read_rect(b);
      if (!area) return std::nullopt;
      d.area = *area;
      for (int pass = 0; pass < 2; ++pass) {
        int32_t n = 0;
        if (!count(b, n)) return std::nullopt;
        for (int32_t k = 0; k < n; ++k)
          if (!skip_signature(b, "ss")) return std::nullopt;
      }
      if (!f32(b, d.fps)) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

std::optional<ActivityPartDesc> read_part(Buffer& b, core::TextEncoding enc) {
  ActivityPartDesc p;
  if (!read_part_into(b, enc, p)) return std::nullopt;
  return p;
}

bool read_part_into(Buffer& b, core::TextEncoding enc, ActivityPartDesc& p) {
  if (!str(b, p.name)) return false;
  auto children = read_string_list(b);
  if (!children) return false;
  p.children = std::move(*children);
  for (auto& link : p.links) {
    bool present = false;
    if (!flag(b, present)) return false;
    if (present) {
      VexlonString s;
      if (!str(b, s)) return false;
      link = std::move(s);
    }
  }
  if (!i32(b, p.delegate_index) || !flag(b, p.saved) || !flag(b, p.input_locked) || !f32(b, p.x) || !f32(b, p.y) ||
      !i32(b, p.z) || !i32(b, p.origin_mode) || !flag(b, p.show) || !flag(b, p.message_window_show_link) ||
      !i32(b, p.alpha))
    return false;
  auto add = read_rgb(b);
  auto mul = add ? read_rgb(b) : std::nullopt;
  if (!mul || !i32(b, p.draw_filter) || !f32(b, p.scale_x) || !f32(b, p.scale_y) || !f32(b, p.rotate_x) ||
      !f32(b, p.rotate_y) || !f32(b, p.rotate_z))
    return false;
  p.add_color = *add;
  p.multiply_color = *mul;
  for (int32_t& m : p.margin)
    if (!i32(b, m)) return false;
  // Fields only the editor reads: "iiiiii", "ibi", "i", an int array, "ii",
  // 11 item-list groups, "ii", 11 more, two int arrays.
  if (!skip(b, 24 + 9 + 4) || !skip_int_array(b) || !skip(b, 8)) return false;
  for (int k = 0; k < 11; ++k)
    if (!skip_item_lists(b)) return false;
  if (!skip(b, 8)) return false;
  for (int k = 0; k < 11; ++k)
    if (!skip_item_lists(b)) return false;
  if (!skip_int_array(b) || !skip_int_array(b)) return false;
  if (!flag(b, p.clickable) || !flag(b, p.pass_cursor) || !flag(b, p.drag)) return false;
  // "bb", "ssss", "iiii".
  if (!skip(b, 2) || !skip_signature(b, "ssss") || !skip(b, 16)) return false;
  int32_t type = 0;
  if (!i32(b, type)) return false;
  std::optional<PartKindDesc> kind;
  switch (type) {
    case 0: kind = read_button(b, enc); break;
    case 1: kind = read_check_box(b, enc); break;
    case 2:
    case 3: kind = read_scrollbar(b, type == 2); break;
    case 7: kind = read_multi_text_box(b); break;
    case 8: kind = read_layout_box(b); break;
    case 9: kind = read_radio_group(b); break;
    case 10: kind = read_plain_part(b); break;
    default: return false;
  }
  if (!kind) return false;
  p.kind = std::move(*kind);
  return true;
}

std::optional<ActivityDesc> read_activity(std::span<const uint8_t> payload, core::TextEncoding enc) {
  Buffer b(payload);
  ActivityDesc d;
  int32_t parts = 0;
  if (!i32(b, d.version) || (d.version != 6 && d.version != 7) || !skip(b, 4) || !count(b, parts)) return std::nullopt;
  // Parts are read in place, into room for as many as the remaining bytes
  // can hold.
  d.parts.reserve(std::min({static_cast<std::size_t>(parts), b.remaining() / kMinPartRecord, kReserveCap}));
  for (int32_t k = 0; k < parts; ++k)
    if (!read_part_into(b, enc, d.parts.emplace_back())) return std::nullopt;
  auto close = read_string_list(b);
  if (!close) return std::nullopt;
  d.close_parts = std::move(*close);
  int32_t n = 0;
  if (!count(b, n)) return std::nullopt;
  for (int32_t k = 0; k < n; ++k) {
    ActivityIntent intent;
    if (!str(b, intent.name)) return std::nullopt;
    auto dest = read_string_list(b);
    if (!dest || !i32(b, intent.intent_type)) return std::nullopt;
    intent.destinations = std::move(*dest);
    d.intents.push_back(std::move(intent));
  }
  if (!count(b, n)) return std::nullopt;
  for (int32_t k = 0; k < n; ++k) {
    ActivityFunctions f;
    int32_t states = 0;
    if (!str(b, f.name) || !count(b, states)) return std::nullopt;
    for (int32_t s = 0; s < states; ++s) {
      ActivityFunctionState st;
      int32_t pairs = 0;
      if (!i32(b, st.state) || !count(b, pairs)) return std::nullopt;
      for (int32_t q = 0; q < pairs; ++q) {
        ActivityFunctionPair pair;
        if (!str(b, pair.map_id) || !str(b, pair.function)) return std::nullopt;
        st.pairs.push_back(std::move(pair));
      }
      f.states.push_back(std::move(st));
    }
    d.functions.push_back(std::move(f));
  }
  auto keys = read_int_list(b);
  if (!keys) return std::nullopt;
  d.end_keys = std::move(*keys);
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
