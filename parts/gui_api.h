// The component operations on the engine: creating a widget on first use,
// scrollbars, radio groups and the lists of widgets waiting for work.
#pragma once

#include <cstdint>
#include <optional>

#include "assets/asset_manager.h"
#include "parts/engine.h"
#include "parts/widget.h"

namespace parts::gui_api {

// The part's widget for reading; creates nothing.
const GuiWidget* component_of(const PartsEngineState& e, int32_t n);
// The part's widget of `kind`, creating the part and replacing any other
// widget by the kind's default record.
GuiWidget& ensure_component(PartsEngineState& e, int32_t n, GuiWidgetKind kind);
PanelWidget& panel_mut(PartsEngineState& e, int32_t n);
// Makes the part a scrollbar of that orientation (keeping one that already
// is), stores the position clamped to the scroll range, refreshes the part
// (parts/refresh.h) and queues it; null, doing nothing, when the part cannot
// be made.
ScrollbarWidget* ensure_scrollbar(PartsEngineState& e, int32_t n, bool vertical, int32_t position,
                                  const assets::AssetManager* assets = nullptr);
// Adds the number once while controller mode is set.
void queue_component_update(PartsEngineState& e, int32_t n);
// Puts the part on the list of touched components (those that wait for a
// refresh with asset access), once.
void queue_refresh(PartsEngineState& e, int32_t n);
void add_radio_member(PartsEngineState& e, int32_t box, int32_t member);
// The lowest-numbered radio box that lists the part, or none.
std::optional<int32_t> find_radio_box_of(const PartsEngineState& e, int32_t member);
bool is_radio_member_check_box(const PartsEngineState& e, int32_t n);
// Sets the check box (creating it on demand), refreshes it without the
// archives and keeps radio groups exclusive.
void set_check_box_checked(PartsEngineState& e, int32_t n, bool checked);
bool is_check_box_checked(const PartsEngineState& e, int32_t n);

}  // namespace parts::gui_api
