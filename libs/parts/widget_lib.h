// The widget functions of the PartsEngine record: buttons, check boxes,
// scrollbars and slider bars, text boxes and multi-line text boxes, all on
// one accessor frame.
//
// A setter reads the part number, gets or creates the part, makes sure the
// part carries a component of its family's kind (a component of any other
// kind is dropped with all its settings, and the part becomes clickable and
// stops passing the cursor), stores its values as it reads them, rebuilds
// the component's images and answers Void or the first argument error. What
// was stored before a failing argument stays stored, and the images are
// rebuilt on that path too: the screen always shows what the component holds.
// A getter creates nothing and answers its family's default where the part or
// the component of its kind is missing. The families add their own steps at
// two points of the setter, through `WidgetHooks`: a check box drops the FLAT
// animations its label was drawn into when the label's look changed, and a
// scrollbar queues an update for the script when its position moved.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "core/vexlon_string.h"
#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/text_lib.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/refresh.h"
#include "parts/widget.h"

namespace libs::parts_lib {

using WidgetKind = parts::GuiWidgetKind;

// The record a component kind carries.
template <WidgetKind K>
using WidgetOf = std::remove_cvref_t<decltype(*std::declval<parts::GuiWidget&>().get<K>())>;

// The default style of every widget's text.
inline const gfx::font::TextStyle& default_widget_style() {
  static const gfx::font::TextStyle kStyle{};
  return kStyle;
}

// Whether two styles are equal field by field; floats compare by value, so a
// NaN field differs from everything.
bool same_text_style(const gfx::font::TextStyle& a, const gfx::font::TextStyle& b);

// A character space as the getters answer it: truncated toward zero,
// saturated, NaN as 0.
int32_t char_space_of(const gfx::font::TextStyle& ts);

// The name without its trailing "／通常" in Shift-JIS, else GBK, else CP949
// form (tried in this order); the name itself when it has none of them.
core::VexlonString strip_normal_state_suffix(const core::VexlonString& name);

// An answer in the two string forms: written into a by-reference string in
// argument 1 (the answer is then Void), else returned as a String.
vm::VmResult<vm::HllRet> answer_string(std::span<vm::HllValue> args, core::VexlonString value);

// A colour from three script ints, each clamped to 0..255, with that alpha.
gfx::font::Color clamped_color(int32_t r, int32_t g, int32_t b, uint8_t alpha);
// Arguments 1 to 3 as a colour, read whole before anything is stored.
vm::VmResult<gfx::font::Color> color_args(std::span<const vm::HllValue> args, uint8_t alpha);

// The family steps of the setter frame. `before` is taken once the part has
// its component; `after_store` runs after the values (also after an argument
// error), `after_refresh` after the images were rebuilt.
template <WidgetKind K>
struct WidgetHooks {
  struct Snapshot {};
  static Snapshot before(const WidgetOf<K>&) { return {}; }
  static void after_store(parts::PartsEngineState&, int32_t, const Snapshot&) {}
  static void after_refresh(parts::PartsEngineState&, int32_t, const Snapshot&) {}
};

// The check box's label look: text, style and button mode. When it changed,
// the states that play FLAT animations are emptied, so that the refresh loads
// them again with the new label.
struct CheckBoxLook {
  core::VexlonString text;
  gfx::font::TextStyle ts;
  bool button_mode = false;
};
CheckBoxLook check_box_look(const parts::CheckBoxWidget& c);
void drop_check_box_flats_if_changed(parts::PartsEngineState& e, int32_t n, const CheckBoxLook& before);

template <>
struct WidgetHooks<WidgetKind::CheckBox> {
  using Snapshot = CheckBoxLook;
  static Snapshot before(const parts::CheckBoxWidget& c) { return check_box_look(c); }
  static void after_store(parts::PartsEngineState& e, int32_t n, const Snapshot& s) {
    drop_check_box_flats_if_changed(e, n, s);
  }
  static void after_refresh(parts::PartsEngineState&, int32_t, const Snapshot&) {}
};

// A scrollbar's position before the values; the part is queued for the
// script's position message only when it moved.
int32_t scroll_pos_of(const parts::PartsEngineState& e, int32_t n);
template <WidgetKind K>
requires(K == WidgetKind::VScrollbar || K == WidgetKind::HScrollbar) struct WidgetHooks<K> {
  using Snapshot = int32_t;
  static Snapshot before(const parts::ScrollbarWidget& s) { return s.scroll_pos; }
  static void after_store(parts::PartsEngineState& e, int32_t n, const Snapshot&) {
    parts::note_scrollbar_changed(e, n);
  }
  static void after_refresh(parts::PartsEngineState& e, int32_t n, const Snapshot& p0) {
    if (scroll_pos_of(e, n) != p0) parts::gui_api::queue_component_update(e, n);
  }
};

// Gets or creates part n and makes sure of its component of kind K: another
// kind, or none, gives way to the kind's default record, and the part is then
// clickable and no longer passes the cursor (a scrollbar also takes the
// wheel). A component of kind K stays as it is, flags and all.
template <WidgetKind K>
WidgetOf<K>& ensure_widget(parts::PartsEngineState& e, int32_t n) {
  parts::Part& p = parts::get_or_create_part(e, n);
  if (!p.widget || p.widget->kind() != K) {
    const bool was_scrollbar = p.widget && p.widget->is_scrollbar();
    p.clickable = 1;
    p.pass_cursor = 0;
    if constexpr (K == WidgetKind::VScrollbar || K == WidgetKind::HScrollbar) p.scrollable = 1;
    p.widget = parts::make_widget(K);
    parts::mark_changed(e, n);
    if (was_scrollbar || p.widget->is_scrollbar()) parts::note_scrollbar_changed(e, n);
  }
  return *p.widget->get<K>();
}

// The component of kind K of part n for reading, or null.
template <WidgetKind K>
const WidgetOf<K>* find_widget(const parts::PartsEngineState& e, int32_t n) {
  const parts::GuiWidget* w = parts::gui_api::component_of(e, n);
  return w ? w->get<K>() : nullptr;
}

// The setter frame over a store step: store(state, record, arguments) reads
// the values from argument 1 on and stores each as it is read.
template <WidgetKind K, typename Store>
auto widget_setter(Store store) {
  return [store](hll::HllState& hs, PartsLibState&, vm::HllContext&,
                 std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(a, 0));
    parts::PartsEngineState& e = hs.parts;
    WidgetOf<K>& w = ensure_widget<K>(e, n);
    const auto snapshot = WidgetHooks<K>::before(w);
    const vm::VmResult<void> stored = store(hs, w, std::span<const vm::HllValue>(a));
    WidgetHooks<K>::after_store(e, n, snapshot);
    parts::gui_api::refresh_component(e, n, hs.assets.get());
    WidgetHooks<K>::after_refresh(e, n, snapshot);
    if (!stored) return std::unexpected(stored.error());
    return vm::ret::Void{};
  };
}

// The enable setter of buttons and check boxes: both arguments are read
// before anything is touched; the part's clickable flag takes the value
// before the component is made sure of (a new component makes it clickable).
template <WidgetKind K>
auto widget_enable_setter() {
  return [](hll::HllState& hs, PartsLibState&, vm::HllContext&, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(a, 0));
    const bool enable = TRY(hll::hll_arg::bool_at(a, 1));
    parts::PartsEngineState& e = hs.parts;
    parts::get_or_create_part(e, n).clickable = enable ? 1 : 0;
    parts::mark_changed(e, n);
    WidgetOf<K>& w = ensure_widget<K>(e, n);
    const auto snapshot = WidgetHooks<K>::before(w);
    w.enable = enable;
    WidgetHooks<K>::after_store(e, n, snapshot);
    parts::gui_api::refresh_component(e, n, hs.assets.get());
    WidgetHooks<K>::after_refresh(e, n, snapshot);
    return vm::ret::Void{};
  };
}

// The getter frame over a read step: read(record or null, arguments) gives
// the answer; null stands for a missing part or a component of another kind.
template <WidgetKind K, typename Read>
auto widget_getter(Read read) {
  return [read](hll::HllState& hs, PartsLibState&, vm::HllContext&,
                std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(a, 0));
    return read(find_widget<K>(hs.parts, n), a);
  };
}

// Common store and read steps.
template <WidgetKind K, typename Field>
auto store_int(Field field) {
  return widget_setter<K>(
      [field](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
        w.*field = TRY(hll::hll_arg::int_at(a, 1));
        return {};
      });
}
template <WidgetKind K, typename Field>
auto store_bool(Field field) {
  return widget_setter<K>(
      [field](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
        w.*field = TRY(hll::hll_arg::bool_at(a, 1));
        return {};
      });
}
template <WidgetKind K, typename Field>
auto store_string(Field field) {
  return widget_setter<K>(
      [field](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
        w.*field = TRY(hll::hll_arg::string_at(a, 1));
        return {};
      });
}
// Width then height, each stored as it is read.
template <WidgetKind K>
auto store_size() {
  return widget_setter<K>([](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
    w.width = TRY(hll::hll_arg::int_at(a, 1));
    w.height = TRY(hll::hll_arg::int_at(a, 2));
    return {};
  });
}
// A colour field from arguments 1 to 3, stored once all three were read.
template <WidgetKind K, typename Field>
auto store_color(Field field, uint8_t alpha) {
  return widget_setter<K>(
      [field, alpha](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
        w.*field = TRY(color_args(a, alpha));
        return {};
      });
}
// The character space: the int as a float.
template <WidgetKind K>
auto store_char_space() {
  return widget_setter<K>([](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
    w.ts.font_spacing = static_cast<float>(TRY(hll::hll_arg::int_at(a, 1)));
    return {};
  });
}

template <WidgetKind K, typename Field>
auto read_int(Field field) {
  return widget_getter<K>([field](const WidgetOf<K>* w, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    return vm::ret::Int{w ? static_cast<int32_t>(w->*field) : 0};
  });
}
template <WidgetKind K, typename Field>
auto read_bool(Field field) {
  return widget_getter<K>([field](const WidgetOf<K>* w, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    return vm::ret::Bool{w ? static_cast<bool>(w->*field) : false};
  });
}
// A string field in the two answer forms.
template <WidgetKind K, typename Get>
auto read_string(Get get) {
  return widget_getter<K>([get](const WidgetOf<K>* w, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
    return answer_string(a, w ? get(*w) : core::VexlonString::empty());
  });
}
// One channel (0 red, 1 green, 2 blue) of a colour field.
template <WidgetKind K, typename Field>
auto read_channel(Field field, int channel) {
  return widget_getter<K>([field, channel](const WidgetOf<K>* w, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    if (!w) return vm::ret::Int{0};
    const gfx::font::Color& c = w->*field;
    return vm::ret::Int{channel == 0 ? c.r : channel == 1 ? c.g : c.b};
  });
}
template <WidgetKind K>
auto read_char_space() {
  return widget_getter<K>([](const WidgetOf<K>* w, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    return vm::ret::Int{w ? char_space_of(w->ts) : 0};
  });
}

// The ten font values as one style, stored once all were read; the character
// space survives a font change.
template <WidgetKind K>
auto store_font_property() {
  return widget_setter<K>([](hll::HllState&, WidgetOf<K>& w, std::span<const vm::HllValue> a) -> vm::VmResult<void> {
    const float spacing = w.ts.font_spacing;
    w.ts = TRY(read_font_property_args(a));
    w.ts.font_spacing = spacing;
    return {};
  });
}
// The style into ten by-reference arguments; the default style without a component.
template <WidgetKind K>
auto read_font_property() {
  return widget_getter<K>([](const WidgetOf<K>* w, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
    TRY(write_font_property_refs(a, w ? w->ts : default_widget_style()));
    return vm::ret::Void{};
  });
}

// The bodies of each widget family.
void add_button_bodies(BodyTable& table);
void add_check_box_bodies(BodyTable& table);
void add_scrollbar_bodies(BodyTable& table);
void add_text_box_bodies(BodyTable& table);
// All of the above, with the fixed-answer and do-nothing bodies of the text boxes.
void add_widget_bodies(BodyTable& table);

}  // namespace libs::parts_lib
