// The widget accessor frame's shared steps, and the text-box functions that
// answer fixed values or drop what they are given without taking the lock.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/numeric.h"
#include "hll/stub_bodies.h"
#include "libs/parts/widget_lib.h"

namespace libs::parts_lib {

// Supplies the steps the widget families share: comparing text styles, cutting a name suffix,
// answering strings in two forms, reading colours and renewing a check box's FLAT states. For a
// check box, the look is taken before the setter stores its values and compared afterwards, so the
// two calls belong together in that order. The table is filled at the end, first by the families
// and then with the text-box functions that touch no part.
bool same_text_style(const gfx::font::TextStyle& a, const gfx::font::TextStyle& b) {
  const auto same_color = [](const gfx::font::Color& x, const gfx::font::Color& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  };
  // A field added to TextStyle has to be added here too, or a change of it alone counts as no
  // change and the check box keeps its old label animations.
  return a.face == b.face && a.size == b.size && a.bold_width == b.bold_width && a.weight == b.weight &&
         a.edge_left == b.edge_left && a.edge_up == b.edge_up && a.edge_right == b.edge_right &&
         a.edge_down == b.edge_down && same_color(a.color, b.color) && same_color(a.edge_color, b.edge_color) &&
         a.scale_x == b.scale_x && a.space_scale_x == b.space_scale_x && a.font_spacing == b.font_spacing &&
         a.sr_fallback == b.sr_fallback;
}

int32_t char_space_of(const gfx::font::TextStyle& ts) { return core::saturating_i32(ts.font_spacing); }

core::VexlonString strip_normal_state_suffix(const core::VexlonString& name) {
  // The three byte forms are encoded on the first call and kept for later ones.
  static const std::array<std::vector<uint8_t>, 3> kSuffixes = {
      core::encoding::encode("／通常", core::TextEncoding::ShiftJis),
      core::encoding::encode("／通常", core::TextEncoding::Gbk),
      core::encoding::encode("／通常", core::TextEncoding::Cp949),
  };
  const auto bytes = name.bytes();
  for (const std::vector<uint8_t>& suffix : kSuffixes) {
    // An empty suffix would match every name and end the search, and a name shorter than the
    // suffix would put the comparison's start before its first byte.
    if (suffix.empty() || bytes.size() < suffix.size()) continue;
    // The Shift-JIS form is 6 bytes long, so a 10-byte name ending in it keeps its first 4.
    if (std::equal(suffix.begin(), suffix.end(), bytes.end() - static_cast<std::ptrdiff_t>(suffix.size())))
      return core::VexlonString::from_slice(bytes.first(bytes.size() - suffix.size()));
  }
  return name;
}

VmResult<HllRet> answer_string(std::span<HllValue> args, core::VexlonString value) {
  // The size is tested first, so argument 1 is looked at only when it exists.
  if (args.size() > 1 && std::holds_alternative<vm::cell::RefString>(args[1])) {
    TRY(arg::set_ref_string_at(args, 1, std::move(value)));
    return ret::Void{};
  }
  return ret::String{std::move(value)};
}

gfx::font::Color clamped_color(int32_t r, int32_t g, int32_t b, uint8_t alpha) {
  // The clamp has to come before the narrowing: 300 gives 255 and -5 gives 0, where the cast alone
  // would give 44 and 251.
  const auto channel = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return {channel(r), channel(g), channel(b), alpha};
}

VmResult<gfx::font::Color> color_args(std::span<const HllValue> a, uint8_t alpha) {
  const int32_t r = TRY(arg::int_at(a, 1));
  const int32_t g = TRY(arg::int_at(a, 2));
  const int32_t b = TRY(arg::int_at(a, 3));
  return clamped_color(r, g, b, alpha);
}

// A field added to this look must also be compared in drop_check_box_flats_if_changed.
CheckBoxLook check_box_look(const parts::CheckBoxWidget& c) { return {c.text, c.ts, c.button_mode}; }

void drop_check_box_flats_if_changed(parts::PartsEngineState& e, int32_t n, const CheckBoxLook& before) {
  const parts::Part* p = e.find(n);
  const parts::CheckBoxWidget* c = p && p->widget ? p->widget->check_box() : nullptr;
  if (!c) return;
  if (c->text == before.text && same_text_style(c->ts, before.ts) && c->button_mode == before.button_mode) return;
  for (int k = 0; k < 3; ++k) {
    // The part is looked up again in each round, so no pointer to it is kept across
    // reset_part_state.
    const parts::Part* live = e.find(n);
    if (live && live->states[static_cast<std::size_t>(k)].kind == parts::PartContentKind::Flat)
      parts::reset_part_state(e, n, k, parts::PartContentKind::Flat);
  }
}

// Answers 0 when the part is missing or its component is no scrollbar.
int32_t scroll_pos_of(const parts::PartsEngineState& e, int32_t n) {
  const parts::GuiWidget* w = parts::gui_api::component_of(e, n);
  const parts::ScrollbarWidget* s = w ? w->scrollbar() : nullptr;
  return s ? s->scroll_pos : 0;
}

namespace {

VmResult<HllRet> at_least(std::size_t n) {
  return std::unexpected(vm::VmError::message(fmt::format("expected at least {} HLL arguments", n)));
}

// A function without state: it reads its arguments and answers.
template <typename Fn>
BodyMaker stateless(Fn fn) {
  // Frame and member are ignored, so the function holds nothing but fn.
  return [fn](const Frame&, const Member&) { return vm::make_hll_function(fn); };
}

// The colours a text box draws with but does not keep.
constexpr int32_t kReadOnlyBackground = 150;
constexpr int32_t kFrame = 100;

}  // namespace

void add_widget_bodies(BodyTable& t) {
  add_button_bodies(t);
  add_check_box_bodies(t);
  add_scrollbar_bodies(t);
  add_text_box_bodies(t);

  // Both text-box families: the read-only background and frame colours are
  // fixed, and their setters check their arguments and keep nothing.
  t["GetTextBoxReadOnlyBGR"] = stateless([](HllContext&, std::span<HllValue> a) -> VmResult<HllRet> {
    // The value is dropped; reading it only turns a bad part number into an error.
    TRY(arg::int_at(a, 0));
    return ret::Int{kReadOnlyBackground};
  });
  t["GetTextBoxFrameR"] = stateless([](HllContext&, std::span<HllValue> a) -> VmResult<HllRet> {
    TRY(arg::int_at(a, 0));
    return ret::Int{kFrame};
  });
  t["SetTextBoxReadOnlyBGColor"] = stateless([](HllContext&, std::span<HllValue> a) -> VmResult<HllRet> {
    // The count is checked first, so a short list gets this message and not the one for a single
    // argument.
    if (a.size() < 4) return at_least(4);
    for (std::size_t i = 0; i < 4; ++i) TRY(arg::int_at(a, i));
    return ret::Void{};
  });
  // The multi-line box's scrollbar visibility is not kept either.
  t["SetMultiTextBoxVScrollShow"] = stateless([](HllContext&, std::span<HllValue> a) -> VmResult<HllRet> {
    if (a.size() < 2) return at_least(2);
    TRY(arg::int_at(a, 0));
    TRY(arg::bool_at(a, 1));
    return ret::Void{};
  });
  t["IsMultiTextBoxVScrollShow"] = [](const Frame&, const Member&) { return hll::hll_stub::false_for_int_arg(); };
}

}  // namespace libs::parts_lib
