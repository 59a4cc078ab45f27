// Vertical and horizontal scrollbars and slider bars: sizes, the scroll
// model (total, view, position, position as a rate), the button step and the
// CG and FLAT names of their elements.
//
// Every name is bound to one direction when the record is built (the
// member's first constant, 1 for vertical) and works only on the scrollbar of
// that direction; a getter also carries the field it reads (its second
// constant). A slider bar is a scrollbar record too: its names run the same
// operations, and only its name getters answer in one form.
#include <algorithm>
#include <array>
#include <type_traits>

#include "libs/parts/widget_lib.h"

namespace libs::parts_lib {

namespace {

using Scrollbar = parts::ScrollbarWidget;
template <WidgetKind K>
using Direction = std::integral_constant<WidgetKind, K>;

// A body made for the member's direction: make(direction) gives the body of
// the vertical or the horizontal scrollbar kind.
template <typename Make>
BodyMaker directional(Make make) {
  return [make](const Frame& f, const Member& m) -> vm::HllFunction {
    if (m.c0 == 1) return body(f, make(Direction<WidgetKind::VScrollbar>{}));
    return body(f, make(Direction<WidgetKind::HScrollbar>{}));
  };
}

// The fields the getters select, by the member's second constant: the six
// ints, then the ten names.
constexpr std::array<int32_t Scrollbar::*, 6> kIntFields = {
    &Scrollbar::up_size,   &Scrollbar::down_size,  &Scrollbar::total_size,
    &Scrollbar::view_size, &Scrollbar::scroll_pos, &Scrollbar::move_size_by_button,
};
constexpr std::size_t kFirstNameField = kIntFields.size();
constexpr std::array<core::VexlonString Scrollbar::*, 10> kNameFields = {
    &Scrollbar::cg_name,
    &Scrollbar::flat_name,
    &Scrollbar::override_up_cg_name,
    &Scrollbar::override_down_cg_name,
    &Scrollbar::override_bar_cg_name,
    &Scrollbar::override_bg_cg_name,
    &Scrollbar::override_up_flat_name,
    &Scrollbar::override_down_flat_name,
    &Scrollbar::override_bar_flat_name,
    &Scrollbar::override_bg_flat_name,
};

// A getter over the member's field selector; a selector outside the tables
// leaves the name without a body.
template <typename Table, typename Make>
BodyMaker selected(const Table& table, std::size_t first, Make make) {
  return [&table, first, make](const Frame& f, const Member& m) -> vm::HllFunction {
    if (m.c1 < static_cast<int32_t>(first) || static_cast<std::size_t>(m.c1) - first >= table.size()) return nullptr;
    const auto field = table[static_cast<std::size_t>(m.c1) - first];
    if (m.c0 == 1) return body(f, make(Direction<WidgetKind::VScrollbar>{}, field));
    return body(f, make(Direction<WidgetKind::HScrollbar>{}, field));
  };
}

// The total or the view size: never below 0, and the position pulled back
// into the new range.
template <WidgetKind K>
auto store_extent(int32_t Scrollbar::*field) {
  return widget_setter<K>([field](hll::HllState&, Scrollbar& s, std::span<const HllValue> a) -> VmResult<void> {
    s.*field = std::max(TRY(arg::int_at(a, 1)), 0);
    parts::gui_api::set_scroll_pos(s, s.scroll_pos);
    return {};
  });
}

template <WidgetKind K>
auto store_rate() {
  return widget_setter<K>([](hll::HllState&, Scrollbar& s, std::span<const HllValue> a) -> VmResult<void> {
    parts::gui_api::set_scroll_rate(s, TRY(arg::float_at(a, 1)));
    return {};
  });
}

// The position setter reads both arguments before it touches the part, and
// queues the part whether or not the position moved.
template <WidgetKind K>
auto store_position() {
  return [](hll::HllState& hs, PartsLibState&, HllContext&, std::span<HllValue> a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t position = TRY(arg::int_at(a, 1));
    parts::gui_api::ensure_scrollbar(hs.parts, n, K == WidgetKind::VScrollbar, position, hs.assets.get());
    return ret::Void{};
  };
}

// The position as a rate of the range, in single precision; 0 without a range.
template <WidgetKind K>
auto read_rate() {
  return widget_getter<K>([](const Scrollbar* s, std::span<HllValue>) -> VmResult<HllRet> {
    if (!s) return ret::Float{0.0f};
    const int64_t range = int64_t{s->total_size} - s->view_size;
    if (range <= 0) return ret::Float{0.0f};
    const float rate = static_cast<float>(s->scroll_pos) / static_cast<float>(range);
    return ret::Float{std::clamp(rate, 0.0f, 1.0f)};
  });
}

// A name field. The scrollbar form answers a String to the part number alone
// and otherwise writes into a by-reference string in argument 1; the slider
// bar form always answers a String.
template <WidgetKind K>
auto read_name(core::VexlonString Scrollbar::*field, bool single_form) {
  return widget_getter<K>([field, single_form](const Scrollbar* s, std::span<HllValue> a) -> VmResult<HllRet> {
    core::VexlonString name = s ? s->*field : core::VexlonString::empty();
    if (single_form || a.size() == 1) return ret::String{std::move(name)};
    TRY(arg::set_ref_string_at(a, 1, std::move(name)));
    return ret::Void{};
  });
}

// The name setters: the scrollbar body and, where the slider bar has the
// name, the slider bar body of each field.
struct NameSetter {
  std::string_view scrollbar;
  std::string_view slider;
  core::VexlonString Scrollbar::*field;
};
constexpr NameSetter kNameSetters[] = {
    {"Set{}ScrollbarCGName", "Set{}SliderBarCGName", &Scrollbar::cg_name},
    {"Set{}ScrollbarFlatName", "Set{}SliderBarFlatName", &Scrollbar::flat_name},
    {"Set{}ScrollbarOverrideUpCGName", "", &Scrollbar::override_up_cg_name},
    {"Set{}ScrollbarOverrideDownCGName", "", &Scrollbar::override_down_cg_name},
    {"Set{}ScrollbarOverrideBarCGName", "Set{}SliderBarOverrideBarCGName", &Scrollbar::override_bar_cg_name},
    {"Set{}ScrollbarOverrideBGCGName", "Set{}SliderBarOverrideBGCGName", &Scrollbar::override_bg_cg_name},
    {"Set{}ScrollbarOverrideUpFlatName", "", &Scrollbar::override_up_flat_name},
    {"Set{}ScrollbarOverrideDownFlatName", "", &Scrollbar::override_down_flat_name},
    {"Set{}ScrollbarOverrideBarFlatName", "Set{}SliderBarOverrideBarFlatName", &Scrollbar::override_bar_flat_name},
    {"Set{}ScrollbarOverrideBGFlatName", "Set{}SliderBarOverrideBGFlatName", &Scrollbar::override_bg_flat_name},
};

}  // namespace

void add_scrollbar_bodies(BodyTable& t) {
  // The slider bar setters run the scrollbar operations of the same suffix.
  const auto both = [&t](std::string_view scrollbar, std::string_view slider, const BodyMaker& make) {
    t[scrollbar] = make;
    t[slider] = make;
  };
  both("Set{}ScrollbarSize", "Set{}SliderBarSize",
       directional([](auto k) { return store_size<decltype(k)::value>(); }));
  both("Set{}ScrollbarTotalSize", "Set{}SliderBarTotalSize",
       directional([](auto k) { return store_extent<decltype(k)::value>(&Scrollbar::total_size); }));
  both("Set{}ScrollbarViewSize", "Set{}SliderBarViewSize",
       directional([](auto k) { return store_extent<decltype(k)::value>(&Scrollbar::view_size); }));
  both("Set{}ScrollbarScrollPos", "Set{}SliderBarScrollPos",
       directional([](auto k) { return store_position<decltype(k)::value>(); }));
  both("Set{}ScrollbarScrollRate", "Set{}SliderBarScrollRate",
       directional([](auto k) { return store_rate<decltype(k)::value>(); }));
  for (const NameSetter& s : kNameSetters) {
    const BodyMaker make = directional([field = s.field](auto k) { return store_string<decltype(k)::value>(field); });
    t[s.scrollbar] = make;
    if (!s.slider.empty()) t[s.slider] = make;
  }
  t["Set{}ScrollbarUpHeight"] = directional([](auto k) { return store_int<decltype(k)::value>(&Scrollbar::up_size); });
  t["Set{}ScrollbarDownHeight"] =
      directional([](auto k) { return store_int<decltype(k)::value>(&Scrollbar::down_size); });
  t["Set{}ScrollbarMoveSizeByButton"] =
      directional([](auto k) { return store_int<decltype(k)::value>(&Scrollbar::move_size_by_button); });

  const auto int_getter =
      selected(kIntFields, 0, [](auto k, int32_t Scrollbar::*field) { return read_int<decltype(k)::value>(field); });
  t["Get{}Scrollbar{}:int"] = int_getter;
  t["Get{}SliderBar{}:int"] = int_getter;
  t["Get{}ScrollbarScrollRate"] = directional([](auto k) { return read_rate<decltype(k)::value>(); });
  t["Get{}SliderBarScrollRate"] = directional([](auto k) { return read_rate<decltype(k)::value>(); });
  t["Get{}Scrollbar{}:name"] = selected(kNameFields, kFirstNameField, [](auto k, core::VexlonString Scrollbar::*f) {
    return read_name<decltype(k)::value>(f, false);
  });
  t["Get{}SliderBar{}:name"] = selected(kNameFields, kFirstNameField, [](auto k, core::VexlonString Scrollbar::*f) {
    return read_name<decltype(k)::value>(f, true);
  });
}

}  // namespace libs::parts_lib
