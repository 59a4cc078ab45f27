// The engine record, the part map with create-on-first-use and release,
// system part numbers and the parent/child tree.
#include "parts/engine.h"

#include <fmt/format.h>

#include <algorithm>

#include "parts/compose.h"

namespace parts {

void queue_outside_resources(PartsEngineState& e, const PartState& s) {
  if (s.kind == PartContentKind::Layer3d) {
    if (const auto* l = s.as<Layer3dContent>(); l && l->plugin_id >= 0) e.layer3d_to_release.push_back(l->plugin_id);
  } else if (s.kind == PartContentKind::Movie) {
    if (const auto* m = s.as<MovieContent>(); m && m->sprite >= 0) e.movie_sprites_to_release.push_back(m->sprite);
  }
}

PartsEngineState new_engine(int32_t screen_width, int32_t screen_height, gfx::font::FontManager fonts) {
  PartsEngineState e;
  e.fonts = std::move(fonts);
  e.screen_width = screen_width < 2 ? 1 : screen_width;
  e.screen_height = screen_height < 2 ? 1 : screen_height;
  return e;
}

TableLease new_table_lease(const PartsEngineState& e) { return TableLease(e.table_budget); }

bool take_new_record(PartsEngineState& e, TableLease& lease, uint64_t bytes) {
  TableLease& pool = e.pool();
  // A record's lease is one more of the engine's: no lookup of its holder.
  // Refused, the pool keeps the bytes refused as the room to wait for.
  lease.join(pool);
  return lease.grow_within(pool, bytes);
}

uint64_t part_bytes(const Part& p) {
  const uint64_t motions = std::max<uint64_t>(p.motions.capacity(), 1) - 1;
  uint64_t bytes = kPartBytes + motions * sizeof(Motion) +
                   uint64_t{p.user_component_data.capacity()} * sizeof(p.user_component_data[0]);
  for (const auto& [k, v] : p.user_component_data) bytes += k.size() + v.size();
  return bytes;
}

Part* make_part(PartsEngineState& e, int32_t n) {
  if (Part* p = e.find(n)) return p;
  // The bytes are taken first, in the engine's pool, and handed to the part
  // once it is made: a refused part is never made.
  TableLease& pool = e.pool();
  if (!pool.grow(kPartBytes)) {
    pool.warn_refused("Part {}", n);
    return nullptr;
  }
  // Made where it stays: a record of kilobytes is not built aside and moved.
  Part& p = e.parts.emplace(n).first->second;
  init_new_part(p, n, e.active_controller, e.screen_root, e.screen_width, e.screen_height);
  // A released part's lease is of the pool's budget already: taking it
  // saves the new part a share of the budget's ownership.
  if (!e.spare_part_leases.empty()) {
    p.lease = std::move(e.spare_part_leases.back());
    e.spare_part_leases.pop_back();
  }
  p.lease.join(pool);
  pool.pass_to(p.lease, kPartBytes);
  // Not composed in this epoch: the setter that made it takes the general
  // path at the first test instead of finding the part queued.
  p.composed_epoch = e.pass.epoch - 1;
  mark_part_changed(e, n);
  if (e.system_root_part) {
    const int32_t root =
        e.active_controller == kSystemController ? *e.system_root_part : controller_id_at(e, e.active_controller);
    if (root != n && e.find(root)) link_parent(e, n, root);
  }
  insert_draw_order(e, n);
  // Nodes of the map stay where they are while other parts come and go.
  return &p;
}

Part& get_or_create_part(PartsEngineState& e, int32_t n) {
  if (Part* p = make_part(e, n)) return *p;
  // What the last refused call left in the record goes as a released
  // part's would.
  if (e.refused_part)
    for (const PartState& s : e.refused_part->states) queue_outside_resources(e, s);
  Part& p = e.refused_part.emplace();
  init_new_part(p, n, e.active_controller, e.screen_root, e.screen_width, e.screen_height);
  p.composed_epoch = e.pass.epoch - 1;
  return p;
}

namespace {

void drop_from_indexes(PassTracker& t, int32_t n) {
  t.recompose.erase(n);
  t.compose_alone.erase(n);
  t.arranged_boxes.erase(n);
  t.free_boxes.erase(n);
  t.arrange_next.erase(n);
  t.size_next.erase(n);
  t.scroll_linked.erase(n);
  t.scroll_next.erase(n);
  t.requests.erase(n);
}

void release_one(PartsEngineState& e, int32_t n, std::vector<int32_t>& pending) {
  auto it = e.parts.find(n);
  if (it == e.parts.end()) return;
  // The boxes that measured the part see it go.
  mark_part_changed(e, n);
  // What the rest of the release needs of the record is taken from it, and
  // the record goes from its node in place: moving the whole record out
  // first would read and write each of its lines once more, only for the
  // copy to be destroyed.
  Part& gone = it->second;
  const int32_t parent = gone.parent;
  const int32_t show_link = gone.on_cursor_show_link, show_source = gone.on_cursor_show_source;
  ChildList children = std::move(gone.children);
  TableLease lease = std::move(gone.lease);
  const MessageWindowWidget* window = gone.widget ? gone.widget->get<GuiWidgetKind::MessageWindow>() : nullptr;
  if (window && window->sub_parts_exist) {
    const auto& subs = window->sub_parts;
    // Released after this part, first sub-part first.
    for (auto sub = subs.rbegin(); sub != subs.rend(); ++sub) pending.push_back(*sub);
  }
  for (const PartState& s : gone.states) queue_outside_resources(e, s);
  e.parts.erase(it);
  // Its bytes go back to the engine's pool, for the next part made.
  lease.give_back_within(e.pool(), lease.bytes());
  if (lease.counts() && lease.bytes() == 0 && e.spare_part_leases.size() < PartsEngineState::kSparePartLeases)
    e.spare_part_leases.push_back(std::move(lease));
  drop_from_indexes(e.pass, n);
  clear_input_refs(e.input, n);
  e.draw_order.erase_first(n);
  if (parent >= 0) {
    if (Part* p = e.find(parent)) {
      p->children.erase_all(n);
      p->dirty = 1;
      mark_children_changed(e, parent);
    }
  }
  for (int32_t c : children) {
    if (Part* child = e.find(c)) {
      // The requested parent goes with the parent: left naming the released
      // number, the next pass would create that number again as a phantom.
      child->parent = -1;
      child->requested_parent = -1;
      note_part_shape(e, c);
      mark_dirty(e, c);
    }
  }
  if (show_link >= 0) {
    if (Part* l = e.find(show_link); l && l->on_cursor_show_source == n) l->on_cursor_show_source = -1;
  }
  if (show_source >= 0) {
    if (Part* src = e.find(show_source); src && src->on_cursor_show_link == n) src->on_cursor_show_link = -1;
  }
}

}  // namespace

void release_part(PartsEngineState& e, int32_t n) {
  // Message-window sub-parts are released by the same procedure, by a
  // worklist rather than recursion: their numbers come from game data.
  std::vector<int32_t> pending{n};
  while (!pending.empty()) {
    const int32_t next = pending.back();
    pending.pop_back();
    release_one(e, next, pending);
  }
}

void release_all_parts(PartsEngineState& e) {
  for (auto& [n, part] : e.parts) {
    for (const PartState& s : part.states) queue_outside_resources(e, s);
  }
  e.parts.clear();
  e.draw_order.clear();
  clear_all_input_refs(e.input);
  e.whole_motions.clear();
  e.motion_sounds.clear();
  e.next_system_part_number = kFirstSystemPartNumber;
  e.pass = PassTracker{};
}

std::vector<int32_t> release_without_system_collect(PartsEngineState& e) {
  std::vector<int32_t> released;
  const std::vector<int32_t> order = e.draw_order;
  for (int32_t n : order) {
    const Part* p = e.find(n);
    if (!p || p->controller_index == kSystemController) continue;
    released.push_back(n);
    release_part(e, n);
  }
  e.controller_ids = {0};
  e.active_controller = 0;
  e.next_controller_id = 1;
  if (e.system_root_part) {
    e.controller_ids.clear();
    add_controller(e, -1);
  }
  return released;
}

void release_all_without_system(PartsEngineState& e) { release_without_system_collect(e); }

int32_t free_system_part_number(PartsEngineState& e) {
  int32_t candidate = std::max(e.next_system_part_number, kFirstSystemPartNumber);
  while (e.parts.contains(candidate))
    candidate = candidate == INT32_MAX ? kFirstSystemPartNumber : candidate + 1;
  e.next_system_part_number = candidate == INT32_MAX ? INT32_MAX : candidate + 1;
  // Past the budget the number is still handed out, its part not made: the
  // calls that name it then find no part.
  make_part(e, candidate);
  return candidate;
}

void set_saved(PartsEngineState& e, int32_t n, bool saved) { get_or_create_part(e, n).saved = saved ? 1 : 0; }

// ---- the tree ----

namespace {

// Whether hanging c below p (another part) would close a cycle, that is
// whether c is p or one of p's ancestors. The walk up from p and a walk down
// c's subtree take one part each in turn and the answer comes with the first
// to end: p's ancestors reach c exactly when c's subtree holds p, since a
// child is listed in its parent's children exactly when its parent field
// names that parent. A link thus costs the shorter of the two, and building a
// chain costs nothing either way: top down the new child has no children,
// bottom up the new parent has no parent. A cycle is refused however deep
// the chain: one would hang every later walk of the tree. The bound only
// keeps a damaged map from looping.
bool closes_cycle(const PartsEngineState& e, int32_t c, int32_t p) {
  const Part* child = e.find(c);
  if (!child || child->children.empty()) return false;
  struct Level {
    ChildList::const_iterator next, end;
  };
  std::vector<Level> below{{child->children.begin(), child->children.end()}};
  int32_t up = p;
  for (std::size_t steps = 0; steps <= e.parts.size(); ++steps) {
    if (up == c) return true;
    const Part* q = e.find(up);
    if (!q || q->parent < 0) return false;
    up = q->parent;
    while (!below.empty() && below.back().next == below.back().end) below.pop_back();
    if (below.empty()) return false;
    const int32_t n = *below.back().next++;
    if (n == p) return true;
    if (const Part* d = e.find(n); d && !d->children.empty()) below.push_back({d->children.begin(), d->children.end()});
  }
  return false;
}

}  // namespace

void link_parent(PartsEngineState& e, int32_t c, int32_t p) {
  if (!e.find(c)) return;
  if (p == c) {
    Part& child = *e.find(c);
    child.requested_parent = child.parent;
    note_part_shape(e, c);
    return;
  }
  if (p >= 0) {
    // A parent that cannot be made is refused as a cycle is.
    if (!make_part(e, p) || closes_cycle(e, c, p)) {
      Part& child = *e.find(c);
      child.requested_parent = child.parent;
      note_part_shape(e, c);
      return;
    }
  }
  Part& child = *e.find(c);
  if (child.parent >= 0) {
    if (Part* old = e.find(child.parent)) {
      note_size_inputs(e, child.parent);
      mark_children_changed(e, child.parent);
      old->children.erase_all(c);
    }
  }
  if (p < 0) {
    mark_changed(e, c);
    child.parent = -1;
    child.requested_parent = -1;
    note_part_shape(e, c);
    mark_changed(e, c);
    return;
  }
  note_size_inputs(e, p);
  Part& parent = *e.find(p);
  if (!parent.children.contains(c)) parent.children.push_back(c);
  child.parent = p;
  child.requested_parent = p;
  note_part_shape(e, c);
  mark_changed(e, c);
  mark_children_changed(e, p);
  // The subtree joins the parent's controller. One whose top has the
  // parent's index has it throughout and is not walked: building a chain from
  // the bottom up would walk the whole chain at every link.
  const int32_t index = parent.controller_index;
  if (child.controller_index == index) return;
  bool changed = false;
  std::vector<int32_t> stack{c};
  std::size_t visits = 0;
  while (!stack.empty() && visits++ <= e.parts.size()) {
    Part* q = e.find(stack.back());
    stack.pop_back();
    if (!q) continue;
    if (q->controller_index != index) {
      q->controller_index = index;
      changed = true;
      note_draw_key_change(e);
    }
    stack.insert(stack.end(), q->children.begin(), q->children.end());
  }
  if (changed) sort_draw_order(e);
}

void set_parent(PartsEngineState& e, int32_t c, int32_t p) {
  if (!make_part(e, c)) return;
  if (p < 1)
    p = -1;
  else if (!make_part(e, p))
    return;
  link_parent(e, c, p);
  mark_dirty(e, c);
  if (p >= 0) {
    if (Part* parent = e.find(p)) {
      parent->dirty = 1;
      mark_children_changed(e, p);
    }
  }
  update_matrix(e);
}

int32_t get_parent(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).parent; }

void add_child(PartsEngineState& e, int32_t parent, int32_t child) { set_parent(e, child, parent); }

void insert_child(PartsEngineState& e, int32_t p, int32_t index, int32_t c) {
  set_parent(e, c, p);
  if (Part* parent = e.find(p)) {
    if (parent->children.contains(c)) {
      parent->children.move_to(c, index < 0 ? 0 : static_cast<std::size_t>(index));
      mark_dirty(e, p);
    }
  }
  update_matrix(e);
}

void remove_child(PartsEngineState& e, int32_t p, int32_t c) {
  const Part* child = e.find(c);
  if (!child || child->parent != p) return;
  link_parent(e, c, -1);
  mark_dirty(e, c);
  update_matrix(e);
}

void clear_children(PartsEngineState& e, int32_t p) {
  if (const Part* parent = e.find(p)) {
    const std::vector<int32_t> kids = parent->children.to_vector();
    for (int32_t c : kids) {
      link_parent(e, c, -1);
      if (e.find(c)) mark_dirty(e, c);
    }
  }
  update_matrix(e);
}

void request_parent(PartsEngineState& e, int32_t n, int32_t parent) {
  get_or_create_part(e, n).requested_parent = parent;
  note_part_shape(e, n);
}

// ---- change tracking ----

namespace {

// A change reaches the boxes that measure the part: measuring descends at
// most kMaxMeasureDepth + 1 levels below a box, so that many ancestors (and
// the part itself) are enough.
constexpr int kMeasureReach = kMaxMeasureDepth + 3;

void queue_arrange(PassTracker& t, int32_t b) {
  if ((t.phase == 1) || (t.phase == 2 && b > t.current))
    t.arrange_now.insert(b);
  else if (!(t.phase == 2 && b == t.current))
    t.arrange_next.insert(b);
}
void queue_size(PassTracker& t, int32_t b) {
  if (t.phase == 1 || t.phase == 2 || (t.phase == 3 && b > t.current))
    t.size_now.insert(b);
  else if (!(t.phase == 3 && b == t.current))
    t.size_next.insert(b);
}

}  // namespace

void mark_measure(PartsEngineState& e, int32_t n) {
  if (e.reference_pass) return;
  PassTracker& t = e.pass;
  // Without layout boxes nothing measures a part (most screens).
  if (t.arranged_boxes.empty() && t.free_boxes.empty()) return;
  int32_t cur = n;
  for (int i = 0; i <= kMeasureReach; ++i) {
    if (t.arranged_boxes.contains(cur)) queue_arrange(t, cur);
    if (t.free_boxes.contains(cur)) queue_size(t, cur);
    const Part* p = e.find(cur);
    if (!p || p->parent < 0) break;
    cur = p->parent;
  }
}

void mark_compose(PartsEngineState& e, int32_t n) {
  if (!e.reference_pass) e.pass.recompose.insert(n);
}

void mark_changed(PartsEngineState& e, int32_t n) {
  // A number without a part (one the budget had no room for) queues nothing:
  // a pass would pass it over, and calls naming such numbers must not grow
  // the queues.
  if (e.reference_pass || !e.parts.contains(n)) return;
  mark_part_changed(e, n);
}

void mark_part_changed(PartsEngineState& e, int32_t n) {
  if (e.reference_pass) return;
  mark_compose(e, n);
  mark_measure(e, n);
  if (e.pass.scroll_linked.contains(n)) e.pass.scroll_next.insert(n);
}

void mark_children_changed(PartsEngineState& e, int32_t n) {
  if (e.reference_pass) return;
  e.pass.compose_alone.insert(n);
  mark_measure(e, n);
  if (e.pass.scroll_linked.contains(n)) e.pass.scroll_next.insert(n);
}

void mark_dirty(PartsEngineState& e, int32_t n) {
  if (Part* p = e.find(n)) {
    p->dirty = 1;
    mark_changed(e, n);
  }
}

void mark_all_changed(PartsEngineState& e) {
  e.pass.full = true;
  ++e.pass.epoch;
}

void note_part_shape(PartsEngineState& e, int32_t n) {
  if (e.reference_pass) return;
  PassTracker& t = e.pass;
  const Part* p = e.find(n);
  const LayoutBoxSettings* box = p ? p->states[0].layout_box() : nullptr;
  if (box && box->layout_type != 0) {
    t.arranged_boxes.insert(n);
    t.free_boxes.erase(n);
  } else if (box) {
    t.free_boxes.insert(n);
    t.arranged_boxes.erase(n);
  } else {
    t.arranged_boxes.erase(n);
    t.free_boxes.erase(n);
  }
  if (p && p->has_scroll_link()) {
    t.scroll_linked.insert(n);
    t.scroll_next.insert(n);
  } else {
    t.scroll_linked.erase(n);
  }
  if (p && p->requested_parent != -2 && p->requested_parent != p->parent)
    t.requests.insert(n);
  else
    t.requests.erase(n);
  mark_changed(e, n);
}

void note_scrollbar_changed(PartsEngineState& e, int32_t n) {
  if (e.reference_pass) return;
  for (int32_t linked : e.pass.scroll_linked) {
    const Part* p = e.find(linked);
    if (p && (p->scroll_link_x == n || p->scroll_link_y == n || p->scroll_link_alpha == n))
      e.pass.scroll_next.insert(linked);
  }
}

void set_scrollbar_values(PartsEngineState& e, int32_t n, GuiWidgetKind kind, int32_t scroll_pos, int32_t total_size,
                          int32_t view_size) {
  Part* const part = make_part(e, n);
  if (!part) return;
  Part& p = *part;
  if (!p.widget || p.widget->kind() != kind) p.widget = make_widget(kind);
  if (ScrollbarWidget* bar = p.widget->scrollbar()) {
    bar->scroll_pos = scroll_pos;
    bar->total_size = total_size;
    bar->view_size = view_size;
  }
  note_scrollbar_changed(e, n);
}

void reset_part_state(PartsEngineState& e, int32_t n, int state_index, PartContentKind kind) {
  Part* const p = make_part(e, n);
  if (!p || state_index < 0 || state_index > 2) return;
  PartState& s = p->states[static_cast<std::size_t>(state_index)];
  // What another engine draws for the old content is given back as a
  // release of the part would.
  queue_outside_resources(e, s);
  reset_state_content(s, kind);
  note_part_shape(e, n);
}

void ensure_part_state(PartsEngineState& e, int32_t n, int state_index, PartContentKind kind) {
  Part* const p = make_part(e, n);
  if (!p || state_index < 0 || state_index > 2) return;
  if (p->states[static_cast<std::size_t>(state_index)].kind != kind) reset_part_state(e, n, state_index, kind);
}

}  // namespace parts
