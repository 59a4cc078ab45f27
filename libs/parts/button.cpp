// Push buttons: size, enabled state, colour, caption and its style, and the
// CG and FLAT names of the three states.
#include "libs/parts/widget_lib.h"
#include "parts/widget_names.h"

namespace libs::parts_lib {

namespace {

// Fills the function table with the script calls that set and read a push button's fields. Most
// entries pair a shared widget helper with a pointer to one button field, so setter and getter
// meet in the same stored value. The CG and FLAT names have bodies of their own, because one
// script name has to fill three state slots. Their getters read slot 0 back.
constexpr WidgetKind kButton = WidgetKind::Button;
using Button = parts::ButtonWidget;

}  // namespace

// Entries are stored by assignment under the exact script name, so a key spelled differently adds
// a separate entry.
void add_button_bodies(BodyTable& t) {
  t["SetButtonSize"] = maker(store_size<kButton>());
  t["SetButtonEnable"] = maker(widget_enable_setter<kButton>());
  t["IsButtonEnable"] = maker(read_bool<kButton>(&Button::enable));
  t["SetButtonColor"] = maker(store_color<kButton>(&Button::color, 255));
  // Channels 0, 1 and 2 of the one colour field answer R, G and B.
  t["GetButtonR"] = maker(read_channel<kButton>(&Button::color, 0));
  t["GetButtonG"] = maker(read_channel<kButton>(&Button::color, 1));
  t["GetButtonB"] = maker(read_channel<kButton>(&Button::color, 2));
  t["SetButtonFontProperty"] = maker(store_font_property<kButton>());
  t["GetButtonFontProperty"] = maker(read_font_property<kButton>());
  // The three state names carry their suffixes in the code page the name
  // itself looks written in.
  t["SetButtonCGName"] =
      maker(widget_setter<kButton>([](hll::HllState& hs, Button& b, std::span<const HllValue> a) -> VmResult<void> {
        // The name is read before the button's names are touched, so a failed argument read leaves
        // them as they were.
        const core::VexlonString name = TRY(arg::string_at(a, 1));
        const core::TextEncoding encoding = parts::pactex::pick_state_names(name, hs.context->encoding());
        b.cg_names = parts::pactex::button_state_names(name, encoding, 0);
        return {};
      }));
  // The name as the script gave it isn't kept here, so the getter recovers it by stripping the
  // suffix from slot 0.
  t["GetButtonCGName"] =
      maker(read_string<kButton>([](const Button& b) { return strip_normal_state_suffix(b.cg_names[0]); }));
  t["SetButtonFlatName"] =
      maker(widget_setter<kButton>([](hll::HllState&, Button& b, std::span<const HllValue> a) -> VmResult<void> {
        const core::VexlonString name = TRY(arg::string_at(a, 1));
        // FLAT names take no state suffix: all three slots hold the same name, and the getter
        // returns slot 0 unstripped.
        b.flat_names = {name, name, name};
        return {};
      }));
  t["GetButtonFlatName"] = maker(read_string<kButton>([](const Button& b) { return b.flat_names[0]; }));
  t["SetButtonText"] = maker(store_string<kButton>(&Button::text));
  t["GetButtonText"] = maker(read_string<kButton>([](const Button& b) { return b.text; }));
  t["SetButtonTextOriginPosMode"] = maker(store_int<kButton>(&Button::text_origin_mode));
  t["GetButtonTextOriginPosMode"] = maker(read_int<kButton>(&Button::text_origin_mode));
  // Character spacing goes through its own helper pair, not a field pointer as line spacing does,
  // so change both halves together.
  t["SetButtonCharSpace"] = maker(store_char_space<kButton>());
  t["GetButtonCharSpace"] = maker(read_char_space<kButton>());
  t["SetButtonLineSpace"] = maker(store_int<kButton>(&Button::line_space));
  t["GetButtonLineSpace"] = maker(read_int<kButton>(&Button::line_space));
}

}  // namespace libs::parts_lib
