// Numerals: their fonts (a CG name pattern, one CG cut by widths, or a text
// style), their number, length, spacing and flags, and the getters of all of
// these. Setters on a state outside 1..3 answer false (or nothing) and create
// no part; getters never create one.
#include <cmath>

#include "hll/args.h"
#include "libs/parts/text_lib.h"
#include "parts/engine.h"
#include "parts/numeral.h"
#include "parts/text_content.h"
#include "parts/text_settings.h"

namespace libs::parts_lib {

namespace {

// Clamps before narrowing, because the cast alone would wrap: 300 becomes 255 rather than 44, and
// -5 becomes 0 rather than 251.
uint8_t channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// (part, value, state) setters answering the redraw's bool, or nothing.
template <typename Read, typename Setter>
BodyMaker value_setter(Read read, Setter set, bool answers) {
  // The setter runs whether or not the script gets an answer; the answers flag only decides
  // between returning its bool and returning nothing. All three arguments are read before the
  // setter is called, so a read error changes nothing.
  return maker([read, set, answers](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const auto v = TRY(read(a));
    const int32_t state = TRY(arg::int_at(a, 2));
    const bool ok = set(hs.parts, n, v, state);
    if (!answers) return ret::Void{};
    return ret::Bool{ok};
  });
}
// Index 1 is the value's place between part and state, as value_setter expects of its readers.
VmResult<int32_t> int_value(Args a) { return arg::int_at(a, 1); }
VmResult<bool> bool_value(Args a) { return arg::bool_at(a, 1); }

template <typename Field>
BodyMaker numeral_getter(Field field) {
  return maker([field](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    // The state pointer may be null, and it is handed on unchecked, so each field function has to
    // handle null itself.
    return field(parts::numeral_state(hs.parts, n, state));
  });
}

}  // namespace

void add_numeral_bodies(BodyTable& t) {
  t["SetNumeralCG"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString pattern = TRY(arg::string_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Bool{parts::set_numeral_cg_numbered(hs.parts, n, pattern, state, hs.assets.get())};
  });
  // The twelve widths are read before the part, the name and the state.
  t["SetNumeralLinkedCGNumberWidthWidthList"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        std::array<int32_t, parts::kNumeralCells> widths{};
        // The widths fill indexes 2 to 13, after the part and the name, which puts the state at
        // 14. That fixed index holds only while kNumeralCells is 12.
        for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = TRY(arg::int_at(a, 2 + i));
        const int32_t n = TRY(arg::int_at(a, 0));
        const core::VexlonString name = TRY(arg::string_at(a, 1));
        const int32_t state = TRY(arg::int_at(a, 14));
        return ret::Bool{
            parts::set_numeral_linked_cg_width_list(hs.parts, n, name, 0, widths, state, hs.assets.get())};
      });
  t["SetNumeralFont"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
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
    const int32_t state = TRY(arg::int_at(a, 11));
    // Starts from the default style, so fields not assigned below keep their default values.
    gfx::font::TextStyle s = parts::default_text_style(16);
    // A negative face becomes 0, since the cast to unsigned would turn it into a huge number.
    s.face = static_cast<uint32_t>(std::max(face, 0));
    // Sizes below 2, zero and negatives included, all become 1: -3 gives 1.0, while 2 gives 2.0.
    s.size = size >= 2 ? static_cast<float>(size) : 1.0f;
    s.bold_width = bold;
    // The weight is derived from the same bold width, so the two must be set together to agree.
    s.weight = parts::weight_of_bold_width(bold);
    // The script gives one edge width, which applies to all four sides.
    s.edge_left = s.edge_up = s.edge_right = s.edge_down = edge;
    // The call has no alpha argument, so the text and edge colours are both fully opaque.
    s.color = {channel(r), channel(g), channel(b), 255};
    s.edge_color = {channel(er), channel(eg), channel(eb), 255};
    s.scale_x = s.space_scale_x = 1;
    s.font_spacing = 0;
    s.sr_fallback = false;
    // The font setter also takes the full-pitch flag, which this call has no argument for. The
    // current flag is looked up first and passed back, so changing the font keeps it; a numeral
    // without a state counts as not full pitch.
    const parts::NumeralContent* now = parts::numeral_state(hs.parts, n, state);
    parts::set_numeral_font(hs.parts, n, s, now && now->full_pitch != 0, state);
    return ret::Void{};
  });
  // The part and the state are read before any reference is written.
  t["GetNumeralFont"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 11));
    const parts::NumeralFont* font = parts::numeral_font_of(hs.parts, n, state);
    // Copies the style, so the rounding below does not touch the stored font. Without a font, or
    // with one that has no style, such as a CG font may be, the script gets the default style.
    gfx::font::TextStyle s = font && font->style ? *font->style : parts::default_text_style(16);
    // The size rounds to the nearest int, halves away from zero.
    s.size = std::round(s.size);
    TRY(write_font_property_refs(a, s));
    return ret::Void{};
  });
  t["GetNumeralCGNumberWidthList"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        // The state follows the twelve references at 1 to 12. It is one lower than in the matching
        // setter, which also takes a name.
        const int32_t state = TRY(arg::int_at(a, 13));
        const parts::NumeralFont* font = parts::numeral_font_of(hs.parts, n, state);
        // Without a font the references are still written, with 0, so the script does not keep old
        // values in them. A reference that cannot be written ends the call, and those before it
        // stay written.
        for (std::size_t i = 0; i < parts::kNumeralCells; ++i)
          TRY(arg::set_ref_int_at(a, 1 + i, font ? font->cell_values[i] : 0));
        return ret::Void{};
      });
  t["Parts_GetNumeralCGName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    const parts::NumeralFont* font = parts::numeral_font_of(hs.parts, n, state);
    // A numeral without a font answers a default-constructed string instead of failing.
    return ret::String{font ? font->name : core::VexlonString{}};
  });

  // The last argument says whether the script receives the setter's bool; the padding, show type
  // and full pitch setters return nothing.
  t["SetNumeralNumber"] = value_setter(int_value, parts::set_numeral_number, true);
  t["SetNumeralLength"] = value_setter(int_value, parts::set_numeral_length, true);
  t["SetNumeralSpace"] = value_setter(int_value, parts::set_numeral_space, true);
  t["SetNumeralShowComma"] = value_setter(bool_value, parts::set_numeral_show_comma, true);
  t["SetNumeralShowPadding"] = value_setter(bool_value, parts::set_numeral_show_padding, false);
  t["SetNumeralShowType"] = value_setter(int_value, parts::set_numeral_show_type, false);
  t["SetNumeralFullPitch"] = value_setter(bool_value, parts::set_numeral_full_pitch, false);

  using NC = const parts::NumeralContent*;
  // A missing state answers 0, which the script cannot tell from a stored 0.
  t["Parts_GetNumeralNumber"] = numeral_getter([](NC c) -> HllRet { return ret::Int{c ? c->number : 0}; });
  t["Parts_GetNumeralSpace"] = numeral_getter([](NC c) -> HllRet { return ret::Int{c ? c->space : 0}; });
  t["GetNumeralLength"] = numeral_getter([](NC c) -> HllRet { return ret::Int{c ? c->length : 0}; });
  t["Parts_GetNumeralCGType"] = numeral_getter([](NC c) -> HllRet { return ret::Int{c ? c->show_type : 0}; });
  // The null test comes first, so a missing state answers false; any nonzero flag counts as true.
  t["Parts_IsNumeralShowComma"] = numeral_getter([](NC c) -> HllRet { return ret::Bool{c && c->show_comma != 0}; });
  t["IsNumeralShowPadding"] = numeral_getter([](NC c) -> HllRet { return ret::Bool{c && c->show_padding != 0}; });
  t["IsNumerarlFullPitch"] = numeral_getter([](NC c) -> HllRet { return ret::Bool{c && c->full_pitch != 0}; });
}

}  // namespace libs::parts_lib
