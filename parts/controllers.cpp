// Controllers (numbered layers of parts, with the system controller and its
// root parts) and the draw order they sort.
#include <algorithm>
#include <span>

#include "parts/engine.h"
#include "parts/incremental.h"

namespace parts {
namespace {

// Built at the moment of use, so the keys follow the controllers_in_use flag as it stands then:
// code that turns the flag on does so before it sorts.
DrawKeys keys_of(const PartsEngineState& e) { return {e.parts, e.controllers_in_use}; }

// The next id handed out: 10000 names the system controller and is skipped.
int32_t take_controller_id(PartsEngineState& e) {
  // With 9999 next, this call gives 9999 and leaves 10000; the following one gives 10001 and
  // leaves 10002. The counter stops at INT32_MAX, where adding one would overflow.
  int32_t id = e.next_controller_id == kSystemController ? kSystemController + 1 : e.next_controller_id;
  e.next_controller_id = id == INT32_MAX ? INT32_MAX : id + 1;
  return id;
}

// A root part: a system part number whose first state is a free layout box.
// Past the run's budget the number names no part, and the controller's parts
// are made without a root.
int32_t make_root_part(PartsEngineState& e) {
  const int32_t n = free_system_part_number(e);
  if (!e.find(n)) return n;
  // The state has to become a layout box first, because the next line writes through layout_box().
  reset_part_state(e, n, 0, PartContentKind::LayoutBox);
  e.find(n)->states[0].layout_box()->layout_type = 0;
  note_part_shape(e, n);
  return n;
}

}  // namespace

// The inverse of controller_index: position to id. The system controller answers with its root
// part's number once it has one, and a position outside the list gives -1.
int32_t controller_id_at(const PartsEngineState& e, int32_t index) {
  if (index == kSystemController) return e.system_root_part ? *e.system_root_part : kSystemController;
  if (index >= 0 && static_cast<std::size_t>(index) < e.controller_ids.size())
    return e.controller_ids[static_cast<std::size_t>(index)];
  return -1;
}

// Puts the new controller right after after_id, or last when that id is not in the list (callers
// pass -1 for this), and makes it active. With ids {5, 7, 9} and after_id 5 it lands at index 1,
// and parts at indices 1 and 2 move to 2 and 3.
int32_t add_controller(PartsEngineState& e, int32_t after_id) {
  const bool was_in_use = e.controllers_in_use;
  e.controllers_in_use = true;
  // The keys now lead with the controller index: the list is sorted by them below.
  if (!was_in_use) note_draw_key_change(e);
  // A full list takes no more: the caller gets the active controller's id, and no part changes its
  // index.
  if (e.controller_ids.size() >= kMaxControllers) return controller_id_at(e, e.active_controller);
  auto it = std::find(e.controller_ids.begin(), e.controller_ids.end(), after_id);
  const std::size_t at = it == e.controller_ids.end() ? e.controller_ids.size()
                                                      : static_cast<std::size_t>(it - e.controller_ids.begin()) + 1;
  int32_t id = take_controller_id(e);
  e.controller_ids.insert(e.controller_ids.begin() + static_cast<std::ptrdiff_t>(at), id);
  const int32_t index = static_cast<int32_t>(at);
  e.active_controller = index;
  bool moved = false;
  for (auto& [n, p] : e.parts) {
    // kSystemController is a mark and not a position in the list, so it must stay as it is while
    // real positions shift.
    if (p.controller_index >= index && p.controller_index != kSystemController) {
      ++p.controller_index;
      moved = true;
      note_draw_key_change(e);
    }
  }
  // Once there is a system root part, a controller's id is the number of its own root part. The id
  // taken above is used up all the same, and the slot reads -1 while the root is being made.
  if (e.system_root_part) {
    e.controller_ids[at] = -1;
    id = make_root_part(e);
    e.controller_ids[at] = id;
  }
  e.controller_mode = true;
  // A controller added at the end shifts no part, so the sort is left out then.
  if (!was_in_use || moved) sort_draw_order(e);
  return id;
}

// Moves a controller to position target in the finished list. Moving index 0 of {A, B, C, D} to 2
// gives {B, C, A, D}: parts at 0 go to 2, those at 1 and 2 go down by one, and those at 3 stay.
void move_controller(PartsEngineState& e, int32_t id, int32_t target) {
  auto it = std::find(e.controller_ids.begin(), e.controller_ids.end(), id);
  if (it == e.controller_ids.end()) return;
  const int32_t i = static_cast<int32_t>(it - e.controller_ids.begin());
  const int32_t last = static_cast<int32_t>(e.controller_ids.size()) - 1;
  const int32_t t = std::clamp(target, 0, last);
  if (t == i) return;
  // The active controller is remembered by id, read before the list changes, since its position
  // may differ afterwards.
  const int32_t active_id = controller_id_at(e, e.active_controller);
  const int32_t moving = e.controller_ids[static_cast<std::size_t>(i)];
  e.controller_ids.erase(e.controller_ids.begin() + i);
  e.controller_ids.insert(e.controller_ids.begin() + t, moving);
  note_draw_key_change(e);
  for (auto& [n, p] : e.parts) {
    int32_t& j = p.controller_index;
    if (j < 0 || j == kSystemController) continue;
    if (j == i)
      j = t;
    else if (i < j && j <= t)
      --j;
    else if (t <= j && j < i)
      ++j;
  }
  if (active_id == kSystemController) {
  } else if (e.system_root_part && active_id == *e.system_root_part) {
    e.active_controller = kSystemController;
  } else if (auto pos = std::find(e.controller_ids.begin(), e.controller_ids.end(), active_id);
             pos != e.controller_ids.end()) {
    e.active_controller = static_cast<int32_t>(pos - e.controller_ids.begin());
  }
  sort_draw_order(e);
}

std::vector<int32_t> remove_controller(PartsEngineState& e, int32_t id) {
  auto it = std::find(e.controller_ids.begin(), e.controller_ids.end(), id);
  if (it == e.controller_ids.end()) return {};
  return remove_controller_at(e, static_cast<int32_t>(it - e.controller_ids.begin()));
}

// An index outside the list stands for the last controller. The delegates of the released parts
// come back in draw order, and the list is never left empty.
std::vector<int32_t> remove_controller_at(PartsEngineState& e, int32_t k) {
  std::vector<int32_t> delegates;
  if (e.controller_ids.empty()) return delegates;
  if (k < 0 || static_cast<std::size_t>(k) >= e.controller_ids.size())
    k = static_cast<int32_t>(e.controller_ids.size()) - 1;
  // Walked as a copy, because releasing parts may change the draw order; a number whose part is
  // gone by then is passed over.
  const std::vector<int32_t> order = e.draw_order;
  for (int32_t n : order) {
    const Part* p = e.find(n);
    if (!p || p->controller_index != k) continue;
    delegates.push_back(p->delegate_index);
    release_part(e, n);
  }
  e.controller_ids.erase(e.controller_ids.begin() + k);
  for (auto& [n, p] : e.parts)
    if (p.controller_index > k && p.controller_index != kSystemController) --p.controller_index;
  note_draw_key_change(e);
  // The active position follows its controller: with 3 active and 1 removed it becomes 2. If the
  // active controller itself went, the last one left takes over.
  if (!e.controller_ids.empty()) {
    const int32_t old = e.active_controller;
    if (old == kSystemController) {
    } else if (old > k) {
      e.active_controller = old - 1;
    } else if (old == k) {
      e.active_controller = static_cast<int32_t>(e.controller_ids.size()) - 1;
    }
  } else if (e.system_root_part) {
    // The list is empty here, so -1 matches nothing and the new controller, with a root part of
    // its own, becomes index 0 and active.
    add_controller(e, -1);
  } else {
    e.controller_ids = {0};
    e.active_controller = 0;
    e.next_controller_id = 1;
  }
  sort_draw_order(e);
  return delegates;
}

bool set_active_controller(PartsEngineState& e, int32_t id) {
  const int32_t index = controller_index(e, id);
  if (index < 0) return false;
  e.active_controller = index;
  return true;
}

// The system controller answers to two ids, 10000 and its root part's number. An unknown id gives
// -1, which set_active_controller turns into a refusal.
int32_t controller_index(const PartsEngineState& e, int32_t id) {
  if (id == kSystemController || (e.system_root_part && id == *e.system_root_part)) return kSystemController;
  auto it = std::find(e.controller_ids.begin(), e.controller_ids.end(), id);
  return it == e.controller_ids.end() ? -1 : static_cast<int32_t>(it - e.controller_ids.begin());
}

void ensure_system_controller(PartsEngineState& e) {
  if (e.system_root_part && e.find(*e.system_root_part)) return;
  e.active_controller = kSystemController;
  e.system_root_part.reset();
  const int32_t root = make_root_part(e);
  // Set before add_controller runs, which looks at it to decide whether the new controller gets a
  // root part. That call also moves the active controller from the system one to index 0.
  e.system_root_part = root;
  e.controller_ids.clear();
  add_controller(e, -1);
}

void enable_controllers(PartsEngineState& e) {
  if (e.controllers_in_use) return;
  e.controllers_in_use = true;
  e.controller_mode = true;
  sort_draw_order(e);
}

void insert_draw_order(PartsEngineState& e, int32_t n) {
  if (const std::optional<DrawKey> key = keys_of(e)(n)) e.draw_order.insert(n, *key, keys_of(e));
}

void sort_draw_order(PartsEngineState& e) { e.draw_order.sort(keys_of(e)); }

void note_draw_key_change(PartsEngineState& e, std::optional<int32_t> n) {
  if (n)
    e.draw_order.note_key_change(*n);
  else
    e.draw_order.forget_key_order();
}

void resort_draw_order(PartsEngineState& e, const std::vector<int32_t>& changed) {
  e.draw_order.resort(keys_of(e), changed);
}

// A part that has a key is placed by that key; a number without one goes through the general
// resort.
void resort_draw_order_one(PartsEngineState& e, int32_t n) {
  if (const std::optional<DrawKey> key = keys_of(e)(n)) {
    resort_draw_order_one(e, n, *key);
    return;
  }
  resort_draw_order_now(e, n);
}

void resort_draw_order_now(PartsEngineState& e, int32_t n) {
  e.draw_order.note_key_change(n);
  e.draw_order.resort(keys_of(e), std::span(&n, 1));
}

}  // namespace parts
