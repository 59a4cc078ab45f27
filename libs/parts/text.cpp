// Text and fonts of part states, and the spacing and placement of their text.
//
// Every setter takes a state 1..3 (anything else answers false, or nothing,
// before a part is created) and leaves the layout to the parts engine, which
// lays the text out again only when a compared setting changed. The getters
// never create a part and answer the defaults where no text state is.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "hll/args.h"
#include "libs/parts/text_lib.h"
#include "parts/engine.h"
#include "parts/text_settings.h"

namespace libs::parts_lib {

namespace {

// Clamping comes before narrowing: a script colour of 300 becomes 255 and -5 becomes 0, where a
// bare cast would wrap them to 44 and 251.
uint8_t channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Looks at the kind of the argument without reading it, which lets GetTextPartsText tell its three
// forms apart before it commits to an argument order.
bool is_ref_string(const HllValue& v) { return std::holds_alternative<vm::cell::RefString>(v); }

// Answers a reference either into the engine's own text content or to one shared default, so no
// style is copied; use it before anything changes the part's text. The default is built on the
// first call and kept for the rest of the run.
const gfx::font::TextStyle& style_or_default(const parts::PartsEngineState& e, int32_t n, int32_t state) {
  static const gfx::font::TextStyle kDefault = parts::default_text_style(16);
  const parts::TextContent* c = parts::text_content(e, n, state);
  return c ? c->style : kDefault;
}

// A setter of (part, int value, state) answering the engine's bool.
template <typename Setter>
BodyMaker int_setter(Setter set) {
  // The arguments are read in order and before the engine is called, so a missing or mistyped one
  // ends the call with its error and no part is touched.
  return maker([set](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t v = TRY(arg::int_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Bool{set(hs.parts, n, v, state)};
  });
}

// A setter of (part, r, g, b, state).
template <typename Setter>
BodyMaker color_setter(Setter set) {
  return maker([set](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t r = TRY(arg::int_at(a, 1));
    const int32_t g = TRY(arg::int_at(a, 2));
    const int32_t b = TRY(arg::int_at(a, 3));
    const int32_t state = TRY(arg::int_at(a, 4));
    return ret::Bool{set(hs.parts, n, r, g, b, state)};
  });
}

// A setter of (part, float, state) that answers nothing; `float_first` reads
// the float before the part and the state.
template <typename Setter>
BodyMaker float_setter(Setter set, bool float_first) {
  // The positions are the same in both modes; what differs is the error the script sees when the
  // part number and the float are both bad. With `float_first` the complaint is about argument 1,
  // otherwise about argument 0.
  return maker([set, float_first](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    float v = 0;
    if (float_first) v = TRY(arg::float_at(a, 1));
    const int32_t n = TRY(arg::int_at(a, 0));
    if (!float_first) v = TRY(arg::float_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    set(hs.parts, n, v, state);
    return ret::Void{};
  });
}

// A getter of (part, state) from the text content, 0 where there is none.
template <typename Field>
BodyMaker text_getter(Field field) {
  return maker([field](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    const parts::TextContent* c = parts::text_content(hs.parts, n, state);
    // A part without text and a stored 0 give the same answer, so a script cannot tell the two
    // apart here.
    return ret::Int{c ? field(*c) : 0};
  });
}

}  // namespace

VmResult<gfx::font::TextStyle> read_font_property_args(std::span<const HllValue> a) {
  const int32_t face = TRY(arg::int_at(a, 1));
  const int32_t size = TRY(arg::int_at(a, 2));
  const int32_t r = TRY(arg::int_at(a, 3));
  const int32_t g = TRY(arg::int_at(a, 4));
  const int32_t b = TRY(arg::int_at(a, 5));
  const float bold = TRY(arg::float_at(a, 6));
  const int32_t er = TRY(arg::int_at(a, 7));
  const int32_t eg = TRY(arg::int_at(a, 8));
  const int32_t eb = TRY(arg::int_at(a, 9));
  const float edge = TRY(arg::float_at(a, 10));
  gfx::font::TextStyle s;
  // The floor at 0 comes before the unsigned cast; a face of -1 would otherwise turn into
  // 4294967295.
  s.face = static_cast<uint32_t>(std::max(face, 0));
  s.size = static_cast<float>(std::max(size, 1));
  s.bold_width = bold;
  // read_text_style_args derives this weight from the bold width, 0.5 giving 500. Here it stays
  // fixed and the bold argument lives in bold_width alone, so the two readers are not
  // interchangeable.
  s.weight = 400;
  s.edge_left = s.edge_up = s.edge_right = s.edge_down = edge;
  s.color = {channel(r), channel(g), channel(b), 255};
  s.edge_color = {channel(er), channel(eg), channel(eb), 255};
  // The argument list has no place for these settings, so they get neutral values: no stretching
  // and no extra spacing.
  s.scale_x = 1;
  s.space_scale_x = 1;
  s.font_spacing = 0;
  s.sr_fallback = false;
  return s;
}

VmResult<void> write_font_property_refs(std::span<HllValue> a, const gfx::font::TextStyle& s) {
  // A face above the int range is capped at 2147483647; the cast alone would show the script a
  // negative number.
  TRY(arg::set_ref_int_at(a, 1, static_cast<int32_t>(s.face > 0x7FFFFFFFu ? 0x7FFFFFFF : s.face)));
  TRY(arg::set_ref_int_at(a, 2, core::saturating_i32(static_cast<double>(s.size))));
  TRY(arg::set_ref_int_at(a, 3, s.color.r));
  TRY(arg::set_ref_int_at(a, 4, s.color.g));
  TRY(arg::set_ref_int_at(a, 5, s.color.b));
  TRY(arg::set_ref_float_at(a, 6, s.bold_width));
  TRY(arg::set_ref_int_at(a, 7, s.edge_color.r));
  TRY(arg::set_ref_int_at(a, 8, s.edge_color.g));
  TRY(arg::set_ref_int_at(a, 9, s.edge_color.b));
  // The script has one reference for four sides. Sides of 0, 0, 3 and 1 come back as 3, and
  // feeding that 3 to read_font_property_args puts 3 on all four, so a style with unequal sides
  // does not survive the round trip.
  const float edge = std::fmax(std::fmax(s.edge_left, s.edge_up), std::fmax(s.edge_right, s.edge_down));
  TRY(arg::set_ref_float_at(a, 10, edge));
  return {};
}

void add_text_bodies(BodyTable& t) {
  // Three forms: (part, state) answers the text; (part, ref text, state) and
  // (ref text, part, state) write it into the reference.
  t["GetTextPartsText"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // With the reference in front, the part number moves to argument 1, so this form has to be
    // recognised before argument 0 is read as an int.
    if (a.size() == 3 && is_ref_string(a[0])) {
      const int32_t n = TRY(arg::int_at(a, 1));
      const int32_t state = TRY(arg::int_at(a, 2));
      TRY(arg::set_ref_string_at(a, 0, parts::text_of(hs.parts, n, state)));
      return ret::Void{};
    }
    const int32_t n = TRY(arg::int_at(a, 0));
    if (a.empty()) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
    // The state comes last in both remaining forms: index 1 of (part, state) and index 2 of (part,
    // ref text, state).
    const int32_t state = TRY(arg::int_at(a, a.size() - 1));
    core::VexlonString text = parts::text_of(hs.parts, n, state);
    if (a.size() > 1 && is_ref_string(a[1])) {
      TRY(arg::set_ref_string_at(a, 1, std::move(text)));
      return ret::Void{};
    }
    return ret::String{std::move(text)};
  });
  const auto text_setter = [](auto set) {
    return maker([set](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const core::VexlonString text = TRY(arg::string_at(a, 1));
      const int32_t state = TRY(arg::int_at(a, 2));
      return ret::Bool{set(hs.parts, n, text, state)};
    });
  };
  t["SetText"] = text_setter([](parts::PartsEngineState& e, int32_t n, const core::VexlonString& s, int32_t st) {
    return parts::set_text(e, n, s, st);
  });
  t["AddPartsText"] = text_setter([](parts::PartsEngineState& e, int32_t n, const core::VexlonString& s, int32_t st) {
    return parts::add_text(e, n, s, st);
  });
  // The values reach the engine as the script gave them: a size of -3 or a colour of 300 is not
  // clamped here, unlike in read_font_property_args. The state follows the ten font values, at
  // argument 11.
  t["SetFont"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    parts::FontSettings f;
    f.face = TRY(arg::int_at(a, 1));
    f.size = TRY(arg::int_at(a, 2));
    f.r = TRY(arg::int_at(a, 3));
    f.g = TRY(arg::int_at(a, 4));
    f.b = TRY(arg::int_at(a, 5));
    f.bold_weight = TRY(arg::float_at(a, 6));
    f.edge_r = TRY(arg::int_at(a, 7));
    f.edge_g = TRY(arg::int_at(a, 8));
    f.edge_b = TRY(arg::int_at(a, 9));
    f.edge_weight = TRY(arg::float_at(a, 10));
    const int32_t state = TRY(arg::int_at(a, 11));
    return ret::Bool{parts::set_font(hs.parts, n, f, state)};
  });
  t["SetPartsFontType"] = int_setter(parts::set_font_type);
  t["SetPartsFontSize"] = int_setter(parts::set_font_size);
  t["SetPartsFontColor"] = color_setter(parts::set_font_color);
  t["SetPartsFontEdgeColor"] = color_setter(parts::set_font_edge_color);
  // Takes the same (part, float, state) list as float_setter but hands the engine's bool back to
  // the script, which float_setter drops.
  const auto bool_float_setter = [](auto set) {
    return maker([set](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const float v = TRY(arg::float_at(a, 1));
      const int32_t state = TRY(arg::int_at(a, 2));
      return ret::Bool{set(hs.parts, n, v, state)};
    });
  };
  t["SetPartsFontBoldWeight"] = bool_float_setter(parts::set_font_bold_weight);
  t["SetPartsFontEdgeWeight"] = bool_float_setter(parts::set_font_edge_weight);
  t["GetPartsTextFontProperty"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        // The state sits behind the ten references and is read before the first of them is
        // written, so a bad state leaves the script's variables untouched.
        const int32_t state = TRY(arg::int_at(a, 11));
        TRY(write_font_property_refs(a, style_or_default(hs.parts, n, state)));
        return ret::Void{};
      });
  t["Parts_SetTextEnableTag"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    // The flag is read as an int and not as a bool, so 2 or -1 switches the tags on just as 1
    // does.
    const int32_t on = TRY(arg::int_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    parts::set_text_enable_tag(hs.parts, n, on != 0, state);
    return ret::Void{};
  });

  // Spacing and placement.
  t["Parts_GetTextCharSpace"] = text_getter(
      [](const parts::TextContent& c) { return core::saturating_i32(static_cast<double>(c.style.font_spacing)); });
  // Line space and position are plain ints in the content and need no conversion, unlike the float
  // character spacing above, which is saturated on its way to an int.
  t["Parts_GetTextLineSpace"] = text_getter([](const parts::TextContent& c) { return c.line_spacing; });
  t["Parts_GetTextPos"] = text_getter([](const parts::TextContent& c) { return c.text_position; });
  t["SetTextCharSpace"] = int_setter(parts::set_text_char_space);
  t["SetTextLineSpace"] = int_setter(parts::set_text_line_space);
  t["Parts_SetTextPos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t pos = TRY(arg::int_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    parts::set_text_pos(hs.parts, n, pos, state);
    return ret::Void{};
  });
  // The flag is false just for this setter: a call with a bad part number and a bad float reports
  // the part number, while the three setters below report the float.
  t["Parts_SetTextXOffset"] = float_setter(parts::set_text_x_offset, false);
  t["Parts_SetTextCharSpaceFloat"] = float_setter(parts::set_text_char_space_float, true);
  t["Parts_SetTextScaleX"] = float_setter(parts::set_text_scale_x, true);
  t["Parts_SetTextSpaceScaleX"] = float_setter(parts::set_text_space_scale_x, true);
}

}  // namespace libs::parts_lib
