// Check boxes: size, enabled and checked state, colour, label and its style,
// button mode, and the CG and FLAT names of their looks. Checking a box that
// a radio-button box lists unchecks the other members of every such box.
#include "libs/parts/widget_lib.h"
#include "parts/widget_names.h"

namespace libs::parts_lib {

namespace {

constexpr WidgetKind kCheckBox = WidgetKind::CheckBox;
using CheckBox = parts::CheckBoxWidget;

// Sets the state (never toggles) and applies the radio rule; the part is
// drawn again with the archives at hand when its state changed or the check
// box is new.
VmResult<HllRet> check_box_checked(hll::HllState& hs, PartsLibState&, HllContext&, std::span<HllValue> a) {
  const int32_t n = TRY(arg::int_at(a, 0));
  const bool checked = TRY(arg::bool_at(a, 1));
  parts::PartsEngineState& e = hs.parts;
  const CheckBox* before = find_widget<kCheckBox>(e, n);
  const bool changed = !before || before->checked != checked;
  parts::gui_api::set_check_box_checked(e, n, checked);
  if (changed) parts::gui_api::refresh_component(e, n, hs.assets.get());
  return ret::Void{};
}

}  // namespace

void add_check_box_bodies(BodyTable& t) {
  t["SetCheckBoxSize"] = maker(store_size<kCheckBox>());
  t["GetCheckBoxButtonWidth"] = maker(read_int<kCheckBox>(&CheckBox::width));
  t["GetCheckBoxButtonHeight"] = maker(read_int<kCheckBox>(&CheckBox::height));
  t["SetCheckBoxEnable"] = maker(widget_enable_setter<kCheckBox>());
  t["IsCheckBoxEnable"] = maker(read_bool<kCheckBox>(&CheckBox::enable));
  t["IsCheckBoxChecked"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, std::span<HllValue> a) -> VmResult<HllRet> {
        return ret::Bool{parts::gui_api::is_check_box_checked(hs.parts, TRY(arg::int_at(a, 0)))};
      });
  t["CheckBoxChecked"] = maker(check_box_checked);
  t["SetCheckBoxColor"] = maker(store_color<kCheckBox>(&CheckBox::color, 255));
  t["GetCheckBoxR"] = maker(read_channel<kCheckBox>(&CheckBox::color, 0));
  t["GetCheckBoxG"] = maker(read_channel<kCheckBox>(&CheckBox::color, 1));
  t["GetCheckBoxB"] = maker(read_channel<kCheckBox>(&CheckBox::color, 2));
  t["SetCheckBoxFontProperty"] = maker(store_font_property<kCheckBox>());
  t["GetCheckBoxFontProperty"] = maker(read_font_property<kCheckBox>());
  // Unchecked, checked, on-cursor and disabled names, their suffixes in the
  // code page the name itself looks written in.
  t["SetCheckBoxCGName"] =
      maker(widget_setter<kCheckBox>([](hll::HllState& hs, CheckBox& c, std::span<const HllValue> a) -> VmResult<void> {
        const core::VexlonString name = TRY(arg::string_at(a, 1));
        const core::TextEncoding encoding = parts::pactex::pick_state_names(name, hs.context->encoding());
        c.cg_names = parts::pactex::check_box_state_names(name, encoding, 0);
        return {};
      }));
  t["GetCheckBoxCGName"] =
      maker(read_string<kCheckBox>([](const CheckBox& c) { return strip_normal_state_suffix(c.cg_names[0]); }));
  t["SetCheckBoxFlatName"] =
      maker(widget_setter<kCheckBox>([](hll::HllState&, CheckBox& c, std::span<const HllValue> a) -> VmResult<void> {
        const core::VexlonString name = TRY(arg::string_at(a, 1));
        c.flat_names = {name, name, name, name};
        return {};
      }));
  t["GetCheckBoxFlatName"] = maker(read_string<kCheckBox>([](const CheckBox& c) { return c.flat_names[0]; }));
  t["SetCheckBoxText"] = maker(store_string<kCheckBox>(&CheckBox::text));
  t["GetCheckBoxText"] = maker(read_string<kCheckBox>([](const CheckBox& c) { return c.text; }));
  t["SetCheckBoxTextOriginPosMode"] = maker(store_int<kCheckBox>(&CheckBox::text_origin_mode));
  t["GetCheckBoxTextOriginPosMode"] = maker(read_int<kCheckBox>(&CheckBox::text_origin_mode));
  t["SetCheckBoxButtonMode"] = maker(store_bool<kCheckBox>(&CheckBox::button_mode));
  t["IsCheckBoxButtonMode"] = maker(read_bool<kCheckBox>(&CheckBox::button_mode));
  t["SetCheckBoxCharSpace"] = maker(store_char_space<kCheckBox>());
  t["GetCheckBoxCharSpace"] = maker(read_char_space<kCheckBox>());
  t["SetCheckBoxLineSpace"] = maker(store_int<kCheckBox>(&CheckBox::line_space));
  t["GetCheckBoxLineSpace"] = maker(read_int<kCheckBox>(&CheckBox::line_space));
}

}  // namespace libs::parts_lib
