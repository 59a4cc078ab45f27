// Controllers (numbered layers of parts, with the system controller and its
// root parts) and the draw order they sort.
#include <algorithm>
#include <unordered_set>

#include "parts/engine.h"
#include "parts/incremental.h"

namespace parts {
namespace {

using Key = std::pair<int64_t, int64_t>;

Key sort_key(const PartsEngineState& e, const Part& p) {
  return {e.controllers_in_use ? p.controller_index : 0, p.composed.z};
}

void in_key_order(PartsEngineState& e) {
  e.draw_order_in_key_order = true;
  e.draw_order_moved.reset();
}

// Moves the part at index `at` so that `before` other parts precede it.
void move_in_order(std::vector<int32_t>& order, std::size_t at, std::size_t before) {
  if (before < at)
    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(before), order.begin() + static_cast<std::ptrdiff_t>(at),
                order.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  else if (before > at)
    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(at), order.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                order.begin() + static_cast<std::ptrdiff_t>(before) + 1);
}

// Part n's key changed while the others stand in key order: its place among
// them by two searches in halves. False, with nothing changed, when a number
// met has no part or n is not listed.
bool move_only_changed_part(PartsEngineState& e, int32_t n) {
  const Part* moved = e.find(n);
  std::vector<int32_t>& order = e.draw_order;
  const auto it = std::find(order.begin(), order.end(), n);
  if (!moved || it == order.end()) return false;
  const std::size_t at = static_cast<std::size_t>(it - order.begin()), others = order.size() - 1;
  const Key key = sort_key(e, *moved);
  // The first of the others (in list order, n left out) for which `past` is false.
  const auto search = [&](std::size_t lo, auto past) -> std::optional<std::size_t> {
    std::size_t hi = others;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const Part* p = e.find(order[mid < at ? mid : mid + 1]);
      if (!p) return std::nullopt;
      if (past(sort_key(e, *p)))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  const auto lower = search(0, [&](const Key& k) { return k < key; });
  if (!lower) return false;
  const auto upper = search(*lower, [&](const Key& k) { return k <= key; });
  if (!upper) return false;
  // Those of equal key stay before n when they stood before it.
  move_in_order(order, at, std::clamp(at, *lower, *upper));
  in_key_order(e);
  return true;
}

// The next id handed out: 10000 names the system controller and is skipped.
int32_t take_controller_id(PartsEngineState& e) {
  int32_t id = e.next_controller_id == kSystemController ? kSystemController + 1 : e.next_controller_id;
  e.next_controller_id = id == INT32_MAX ? INT32_MAX : id + 1;
  return id;
}

// A root part: a system part number whose first state is a free layout box.
int32_t make_root_part(PartsEngineState& e) {
  const int32_t n = free_system_part_number(e);
  reset_part_state(e, n, 0, PartContentKind::LayoutBox);
  e.find(n)->states[0].layout_box()->layout_type = 0;
  note_part_shape(e, n);
  return n;
}

}  // namespace

int32_t controller_id_at(const PartsEngineState& e, int32_t index) {
  if (index == kSystemController) return e.system_root_part ? *e.system_root_part : kSystemController;
  if (index >= 0 && static_cast<std::size_t>(index) < e.controller_ids.size())
    return e.controller_ids[static_cast<std::size_t>(index)];
  return -1;
}

int32_t add_controller(PartsEngineState& e, int32_t after_id) {
  const bool was_in_use = e.controllers_in_use;
  e.controllers_in_use = true;
  // The keys now lead with the controller index: the list is sorted by them below.
  if (!was_in_use) note_draw_key_change(e);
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
    if (p.controller_index >= index && p.controller_index != kSystemController) {
      ++p.controller_index;
      moved = true;
      note_draw_key_change(e);
    }
  }
  if (e.system_root_part) {
    e.controller_ids[at] = -1;
    id = make_root_part(e);
    e.controller_ids[at] = id;
  }
  e.controller_mode = true;
  if (!was_in_use || moved) sort_draw_order(e);
  return id;
}

void move_controller(PartsEngineState& e, int32_t id, int32_t target) {
  auto it = std::find(e.controller_ids.begin(), e.controller_ids.end(), id);
  if (it == e.controller_ids.end()) return;
  const int32_t i = static_cast<int32_t>(it - e.controller_ids.begin());
  const int32_t last = static_cast<int32_t>(e.controller_ids.size()) - 1;
  const int32_t t = std::clamp(target, 0, last);
  if (t == i) return;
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

std::vector<int32_t> remove_controller_at(PartsEngineState& e, int32_t k) {
  std::vector<int32_t> delegates;
  if (e.controller_ids.empty()) return delegates;
  if (k < 0 || static_cast<std::size_t>(k) >= e.controller_ids.size())
    k = static_cast<int32_t>(e.controller_ids.size()) - 1;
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
  if (!e.controller_ids.empty()) {
    const int32_t old = e.active_controller;
    if (old == kSystemController) {
    } else if (old > k) {
      e.active_controller = old - 1;
    } else if (old == k) {
      e.active_controller = static_cast<int32_t>(e.controller_ids.size()) - 1;
    }
  } else if (e.system_root_part) {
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
  const Part* part = e.find(n);
  if (!part) return;
  const Key key = sort_key(e, *part);
  if (e.draw_order_in_key_order) {
    // The first part with a greater key, found in halves; a number without a
    // part met on the way leaves it to the walk, which passes such numbers over.
    std::size_t lo = 0, hi = e.draw_order.size();
    bool whole = true;
    while (lo < hi && whole) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const Part* other = e.find(e.draw_order[mid]);
      if (!other)
        whole = false;
      else if (sort_key(e, *other) > key)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (whole) {
      e.draw_order.insert(e.draw_order.begin() + static_cast<std::ptrdiff_t>(lo), n);
      return;
    }
  }
  auto at = e.draw_order.end();
  for (auto it = e.draw_order.begin(); it != e.draw_order.end(); ++it) {
    const Part* other = e.find(*it);
    if (other && sort_key(e, *other) > key) {
      at = it;
      break;
    }
  }
  e.draw_order.insert(at, n);
}

void sort_draw_order(PartsEngineState& e) {
  std::vector<std::pair<Key, int32_t>> keyed;
  keyed.reserve(e.draw_order.size());
  for (int32_t n : e.draw_order)
    if (const Part* p = e.find(n)) keyed.emplace_back(sort_key(e, *p), n);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  e.draw_order.clear();
  for (const auto& k : keyed) e.draw_order.push_back(k.second);
  in_key_order(e);
}

namespace {

void resort_draw_order_many(PartsEngineState& e, const std::vector<int32_t>& changed) {
  const std::unordered_set<int32_t> moved(changed.begin(), changed.end());
  // (key, position) of the unchanged and the changed parts, in list order.
  std::vector<std::pair<Key, std::size_t>> rest, picked;
  rest.reserve(e.draw_order.size());
  for (std::size_t i = 0; i < e.draw_order.size(); ++i) {
    const Part* p = e.find(e.draw_order[i]);
    if (!p) continue;
    (moved.contains(e.draw_order[i]) ? picked : rest).emplace_back(sort_key(e, *p), i);
  }
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i].first < rest[i - 1].first) {
      sort_draw_order(e);
      return;
    }
  }
  // A stable sort orders equal keys by their place in the list, so merging by
  // (key, place) gives its order.
  std::sort(picked.begin(), picked.end());
  std::vector<int32_t> out;
  out.reserve(rest.size() + picked.size());
  std::size_t a = 0, b = 0;
  while (a < rest.size() || b < picked.size()) {
    const bool take_rest = b == picked.size() || (a < rest.size() && rest[a] < picked[b]);
    out.push_back(e.draw_order[take_rest ? rest[a++].second : picked[b++].second]);
  }
  e.draw_order = std::move(out);
  in_key_order(e);
}

}  // namespace

void note_draw_key_change(PartsEngineState& e, std::optional<int32_t> n) {
  if (n && e.draw_order_in_key_order)
    e.draw_order_moved = n;
  else if (!n || e.draw_order_moved != n)
    e.draw_order_moved.reset();
  e.draw_order_in_key_order = false;
}

void resort_draw_order(PartsEngineState& e, const std::vector<int32_t>& changed) {
  if (changed.empty()) return;
  if (changed.size() == 1) {
    resort_draw_order_one(e, changed[0]);
    return;
  }
  resort_draw_order_many(e, changed);
}

void resort_draw_order_one(PartsEngineState& e, int32_t n) {
  // A script that moves one part every call pays one walk of the list and no
  // allocation. The walk checks what the general merge relies on (every
  // listed part exists, n is listed once, the others are in order) and counts
  // the other parts that the merge puts before n: those whose (key, place)
  // is below n's.
  if (!e.draw_order_in_key_order && e.draw_order_moved == n && move_only_changed_part(e, n)) return;
  std::vector<int32_t>& order = e.draw_order;
  const Part* moved = e.find(n);
  const auto general = [&] { resort_draw_order_many(e, std::vector<int32_t>{n}); };
  if (!moved) {
    general();
    return;
  }
  const Key key = sort_key(e, *moved);
  const std::size_t none = order.size();
  std::size_t at = none, before = 0;
  bool any = false;
  Key last{};
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == n) {
      if (at != none) {
        general();
        return;
      }
      at = i;
      continue;
    }
    const Part* p = e.find(order[i]);
    if (!p) {
      general();
      return;
    }
    const Key k = sort_key(e, *p);
    if (any && k < last) {
      sort_draw_order(e);
      return;
    }
    any = true;
    last = k;
    if (k < key || (k == key && at == none)) ++before;
  }
  in_key_order(e);
  if (at == none) return;
  // `before` other parts precede n: n's new index.
  move_in_order(order, at, before);
}

}  // namespace parts
