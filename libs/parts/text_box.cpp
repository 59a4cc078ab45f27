// Single-line and multi-line text boxes: size, font, read-only flag, text and
// its typing limit, background and selection colours, CG name and character
// space; the single-line box's input-method and select-all flags, and the
// multi-line box's line space and padding.
//
// The script's text is stored exactly as given: only typed text is converted
// and held to the limit, by the engine's input pass.
#include "libs/parts/widget_lib.h"

namespace libs::parts_lib {

namespace {

// The selection colour is drawn over the text, so it keeps this opacity.
constexpr uint8_t kSelectionAlpha = 180;

// The names both families share, by family.
struct BoxNames {
  std::string_view set_size, set_font, get_font, set_read_only, is_read_only, set_text, get_text, set_max_length,
      get_max_length, set_bg, get_bg_r, get_bg_g, get_bg_b, set_select, get_select_r, get_select_g, get_select_b,
      set_cg_name, get_cg_name, set_char_space, get_char_space;
};

constexpr BoxNames kTextBoxNames = {"SetTextBoxSize",     "SetTextBoxFontProperty",  "GetTextBoxFontProperty",
                                    "SetTextBoxReadOnly", "IsTextBoxReadOnly",       "SetTextBoxText",
                                    "GetTextBoxText",     "SetTextBoxMaxTextLength", "GetTextBoxMaxTextLength",
                                    "SetTextBoxBGColor",  "GetTextBoxBGR",           "GetTextBoxBGG",
                                    "GetTextBoxBGB",      "SetTextBoxSelectColor",   "GetTextBoxSelectR",
                                    "GetTextBoxSelectG",  "GetTextBoxSelectB",       "SetTextBoxCGName",
                                    "GetTextBoxCGName",   "SetTextBoxCharSpace",     "GetTextBoxCharSpace"};

constexpr BoxNames kMultiTextBoxNames = {
    "SetMultiTextBoxSize",     "SetMultiTextBoxFontProperty",  "GetMultiTextBoxFontProperty",
    "SetMultiTextBoxReadOnly", "IsMultiTextBoxReadOnly",       "SetMultiTextBoxText",
    "GetMultiTextBoxText",     "SetMultiTextBoxMaxTextLength", "GetMultiTextBoxMaxTextLength",
    "SetMultiTextBoxBGColor",  "GetMultiTextBoxBGR",           "GetMultiTextBoxBGG",
    "GetMultiTextBoxBGB",      "SetMultiTextBoxSelectColor",   "GetMultiTextBoxSelectR",
    "GetMultiTextBoxSelectG",  "GetMultiTextBoxSelectB",       "SetMultiTextBoxCGName",
    "GetMultiTextBoxCGName",   "SetMultiTextBoxCharSpace",     "GetMultiTextBoxCharSpace"};

template <WidgetKind K>
void add_box_bodies(BodyTable& t, const BoxNames& names) {
  using Box = WidgetOf<K>;
  t[names.set_size] = maker(store_size<K>());
  t[names.set_font] = maker(store_font_property<K>());
  t[names.get_font] = maker(read_font_property<K>());
  t[names.set_read_only] = maker(store_bool<K>(&Box::read_only));
  t[names.is_read_only] = maker(read_bool<K>(&Box::read_only));
  t[names.set_text] = maker(store_string<K>(&Box::text));
  t[names.get_text] = maker(read_string<K>([](const Box& b) { return b.text; }));
  t[names.set_max_length] = maker(store_int<K>(&Box::max_length));
  t[names.get_max_length] = maker(read_int<K>(&Box::max_length));
  t[names.set_bg] = maker(store_color<K>(&Box::bg_color, 255));
  t[names.get_bg_r] = maker(read_channel<K>(&Box::bg_color, 0));
  t[names.get_bg_g] = maker(read_channel<K>(&Box::bg_color, 1));
  t[names.get_bg_b] = maker(read_channel<K>(&Box::bg_color, 2));
  t[names.set_select] = maker(store_color<K>(&Box::select_color, kSelectionAlpha));
  t[names.get_select_r] = maker(read_channel<K>(&Box::select_color, 0));
  t[names.get_select_g] = maker(read_channel<K>(&Box::select_color, 1));
  t[names.get_select_b] = maker(read_channel<K>(&Box::select_color, 2));
  t[names.set_cg_name] = maker(store_string<K>(&Box::cg_name));
  t[names.get_cg_name] = maker(read_string<K>([](const Box& b) { return b.cg_name; }));
  t[names.set_char_space] = maker(store_char_space<K>());
  t[names.get_char_space] = maker(read_char_space<K>());
}

constexpr WidgetKind kTextBox = WidgetKind::TextBox;
constexpr WidgetKind kMultiTextBox = WidgetKind::MultiTextBox;
using TextBox = parts::TextBoxWidget;
using MultiTextBox = parts::MultiTextBoxWidget;

// A setter without values that sets one flag.
auto set_flag(bool TextBox::*field, bool value) {
  return widget_setter<kTextBox>(
      [field, value](hll::HllState&, TextBox& b, std::span<const HllValue>) -> VmResult<void> {
        b.*field = value;
        return {};
      });
}

// Four sides after the part number, in the order bottom, right, top, left,
// checked in the order top, bottom, left, right and stored together.
VmResult<void> store_padding(hll::HllState&, MultiTextBox& b, std::span<const HllValue> a) {
  const int32_t top = TRY(arg::int_at(a, 3));
  const int32_t bottom = TRY(arg::int_at(a, 1));
  const int32_t left = TRY(arg::int_at(a, 4));
  const int32_t right = TRY(arg::int_at(a, 2));
  b.padding = {top, bottom, left, right};
  return {};
}

template <typename Side>
auto read_padding(Side side) {
  return widget_getter<kMultiTextBox>([side](const MultiTextBox* b, std::span<HllValue>) -> VmResult<HllRet> {
    return ret::Int{b ? side(b->padding) : 0};
  });
}

}  // namespace

void add_text_box_bodies(BodyTable& t) {
  add_box_bodies<kTextBox>(t, kTextBoxNames);
  t["OpenTextBoxIME"] = maker(set_flag(&TextBox::ime_open, true));
  t["CloseTextBoxIME"] = maker(set_flag(&TextBox::ime_open, false));
  t["SetOpenTextBoxIME"] = maker(store_bool<kTextBox>(&TextBox::ime_open));
  t["IsOpenTextBoxIME"] = maker(read_bool<kTextBox>(&TextBox::ime_open));
  t["SelectTextBoxAll"] = maker(set_flag(&TextBox::selected_all, true));

  add_box_bodies<kMultiTextBox>(t, kMultiTextBoxNames);
  t["SetMultiTextBoxLineSpace"] = maker(store_int<kMultiTextBox>(&MultiTextBox::line_space));
  t["GetMultiTextBoxLineSpace"] = maker(read_int<kMultiTextBox>(&MultiTextBox::line_space));
  t["SetMultiTextBoxPadding"] = maker(widget_setter<kMultiTextBox>(store_padding));
  t["GetMultiTextBoxPaddingTop"] = maker(read_padding([](const parts::BoxEdges& p) { return p.top; }));
  t["GetMultiTextBoxPaddingBottom"] = maker(read_padding([](const parts::BoxEdges& p) { return p.bottom; }));
  t["GetMultiTextBoxPaddingLeft"] = maker(read_padding([](const parts::BoxEdges& p) { return p.left; }));
  t["GetMultiTextBoxPaddingRight"] = maker(read_padding([](const parts::BoxEdges& p) { return p.right; }));
}

}  // namespace libs::parts_lib
