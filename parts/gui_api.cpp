// Component operations on the engine.
#include "parts/gui_api.h"

#include <algorithm>

#include "parts/refresh.h"

namespace parts::gui_api {

const GuiWidget* component_of(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p && p->widget ? &*p->widget : nullptr;
}

// A widget of another kind is replaced whole: values set on it are lost, and pointers taken into
// it must not be used afterwards. One that already has the kind comes back untouched.
GuiWidget& ensure_component(PartsEngineState& e, int32_t n, GuiWidgetKind kind) {
  Part& p = get_or_create_part(e, n);
  if (!p.widget || p.widget->kind() != kind) {
    p.widget = make_widget(kind);
    note_scrollbar_changed(e, n);
  }
  return *p.widget;
}

PanelWidget& panel_mut(PartsEngineState& e, int32_t n) {
  return *ensure_component(e, n, GuiWidgetKind::Panel).get<GuiWidgetKind::Panel>();
}

ScrollbarWidget* ensure_scrollbar(PartsEngineState& e, int32_t n, bool vertical, int32_t position,
                                  const assets::AssetManager* assets) {
  const GuiWidgetKind kind = vertical ? GuiWidgetKind::VScrollbar : GuiWidgetKind::HScrollbar;
  Part* const part = make_part(e, n);
  if (!part) return nullptr;
  Part& p = *part;
  // The input flags are set only when the part becomes this kind of scrollbar, so flags changed
  // later survive further calls with the same orientation.
  if (!p.widget || p.widget->kind() != kind) {
    p.clickable = 1;
    p.pass_cursor = 0;
    p.scrollable = 1;
    p.widget = make_widget(kind);
  }
  // A scrollbar made just above still has its default sizes, so the position is clamped against
  // those.
  set_scroll_pos(*p.widget->scrollbar(), position);
  note_scrollbar_changed(e, n);
  refresh_component(e, n, assets);
  queue_component_update(e, n);
  // The part is looked up again because the refresh and the queueing ran in between.
  return e.find(n)->widget->scrollbar();
}

void queue_component_update(PartsEngineState& e, int32_t n) {
  // A number without a part (past the run's budget) is not queued.
  if (!e.controller_mode || !e.parts.contains(n)) return;
  if (std::ranges::find(e.pending_component_updates, n) == e.pending_component_updates.end())
    e.pending_component_updates.push_back(n);
}

void queue_refresh(PartsEngineState& e, int32_t n) {
  if (!e.parts.contains(n)) return;
  if (std::ranges::find(e.deferred_refreshes, n) == e.deferred_refreshes.end()) e.deferred_refreshes.push_back(n);
}

void add_radio_member(PartsEngineState& e, int32_t box, int32_t member) {
  // The box is created on demand, but the member need not exist yet. Listing a part changes
  // neither its checked state nor the box's selection.
  auto& members = ensure_component(e, box, GuiWidgetKind::RadioButtonBox).get<GuiWidgetKind::RadioButtonBox>()->members;
  if (std::ranges::find(members, member) == members.end()) members.push_back(member);
}

namespace {

bool lists(const Part& p, int32_t member) {
  const RadioButtonBoxWidget* box = p.widget ? p.widget->get<GuiWidgetKind::RadioButtonBox>() : nullptr;
  return box && std::ranges::find(box->members, member) != box->members.end();
}

}  // namespace

std::optional<int32_t> find_radio_box_of(const PartsEngineState& e, int32_t member) {
  for (const auto& [n, p] : e.parts)
    if (lists(p, member)) return n;
  return std::nullopt;
}

bool is_radio_member_check_box(const PartsEngineState& e, int32_t n) {
  const GuiWidget* w = component_of(e, n);
  return w && w->check_box() && find_radio_box_of(e, n).has_value();
}

bool is_check_box_checked(const PartsEngineState& e, int32_t n) {
  const GuiWidget* w = component_of(e, n);
  return w && w->check_box() && w->check_box()->checked;
}

void set_check_box_checked(PartsEngineState& e, int32_t n, bool checked) {
  const GuiWidget* w = component_of(e, n);
  // A check box that already has the value skips the redraw but still reaches the radio step
  // below. update_input relies on this: a click has already toggled the box by the time it calls
  // here to settle the group.
  if (!(w && w->check_box() && w->check_box()->checked == checked)) {
    Part* const part = make_part(e, n);
    if (!part) return;
    Part& p = *part;
    if (!p.widget || !p.widget->check_box()) {
      p.clickable = 1;
      p.pass_cursor = 0;
      p.widget = make_widget(GuiWidgetKind::CheckBox);
    }
    p.widget->check_box()->checked = checked;
    mark_changed(e, n);
    refresh_component(e, n, nullptr);
  }
  // Unchecking leaves the groups alone, so a box's selected_part_no can still name a part that is
  // no longer checked.
  if (!checked) return;
  // A part can be listed by several boxes. Their numbers are collected first, so no refresh runs
  // while the part map is being walked.
  std::vector<int32_t> boxes;
  for (const auto& [b, p] : e.parts)
    if (lists(p, n)) boxes.push_back(b);
  for (int32_t b : boxes) {
    Part* box = e.find(b);
    if (!box) continue;
    RadioButtonBoxWidget& radio = *box->widget->get<GuiWidgetKind::RadioButtonBox>();
    radio.selected_part_no = n;
    // The walk uses a copy, so it does not depend on the box's own list while members are
    // refreshed.
    const std::vector<int32_t> members = radio.members;
    for (int32_t m : members) {
      if (m == n) continue;
      Part* other = e.find(m);
      CheckBoxWidget* c = other && other->widget ? other->widget->check_box() : nullptr;
      if (!c || !c->checked) continue;
      // The flag is cleared directly rather than through set_check_box_checked, so each member is
      // redrawn once here and nothing recurses.
      c->checked = false;
      mark_changed(e, m);
      refresh_component(e, m, nullptr);
    }
  }
}

}  // namespace parts::gui_api
