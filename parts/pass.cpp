// The composition pass: parent requests, layout boxes, scroll links and the
// composition of the tree, as the literal pass and as the incremental one.
#include <algorithm>
#include <cmath>
#include <new>

#include "parts/compose.h"
#include "parts/incremental.h"
#include "parts/layout_box.h"

namespace parts {
namespace {

int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

const LayoutBoxSettings* free_box(const Part& p) {
  const LayoutBoxSettings* box = p.states[0].layout_box();
  return box && box->layout_type == 0 ? box : nullptr;
}
const LayoutBoxSettings* arranged_box(const Part& p) {
  const LayoutBoxSettings* box = p.states[0].layout_box();
  return box && box->layout_type != 0 ? box : nullptr;
}

// The parameters a part's children compose with: its composed ones, moved for
// a free layout box to the box's drawn top-left corner.
PartParams child_params(const Part& p) {
  PartParams c = p.composed;
  if (!free_box(p)) return c;
  const int32_t ox = p.states[0].origin_x, oy = p.states[0].origin_y;
  if (ox == 0 && oy == 0) return c;
  float dx = static_cast<float>(ox) * c.mag_x;
  float dy = static_cast<float>(oy) * c.mag_y;
  const bool turned = std::fabs(c.rotate_z) >= 1e-6f;
  if (turned) {
    const float a = c.rotate_z * 0.017453292f;
    const float ca = std::cos(a), sa = std::sin(a);
    const float tx = dx * ca - dy * sa;
    const float ty = dy * ca + dx * sa;
    dx = tx;
    dy = ty;
  }
  c.fx = c.fx + dx;
  c.fy = c.fy + dy;
  if (std::fabs(c.mag_x - 1.0f) < 1e-6f && std::fabs(c.mag_y - 1.0f) < 1e-6f && !turned) {
    c.x = wrap_add(c.x, ox);
    c.y = wrap_add(c.y, oy);
  } else {
    c.x = round_i32(c.fx);
    c.y = round_i32(c.fy);
  }
  return c;
}

// Composes one part with its parent's parameters: steps 2 to 6 of the
// subtree step. True when its composed Z changed, so its place in the draw
// order may have; the draw order is told unless `tell_draw_order` is off
// (the caller then moves the part itself).
bool compose_one(PartsEngineState& e, Part& p, const PartParams& parent, bool tell_draw_order = true) {
  const int32_t old_z = p.composed.z;
  // Composed in place: a copy of a record just written field by field would
  // wait for those writes on every part. (The parent's parameters are never
  // this part's composed ones.)
  PartParams& c = *::new (&p.composed) PartParams(compose(parent, p.own, e.screen_width, e.screen_height));
  if (p.vibration_x != 0 || p.vibration_y != 0) {
    c.fx = c.fx + p.vibration_x;
    c.fy = c.fy + p.vibration_y;
    c.x = round_i32(c.fx);
    c.y = round_i32(c.fy);
  }
  if (p.reverse_lr & 1) c.mag_x = -c.mag_x;
  if (p.reverse_tb & 1) c.mag_y = -c.mag_y;
  p.dirty = 0;
  p.composed_epoch = e.pass.epoch;
  if (c.z == old_z) return false;
  if (tell_draw_order) note_draw_key_change(e, p.number);
  return true;
}

// How many siblings ahead the walks fetch a part's record, so that the reads
// of the records of a box's children, spread over memory, overlap.
constexpr std::size_t kPrefetchAhead = 6;

// Composes a part and everything below it, to the depth limit, depth first
// with children in their order. A loop with its own stack of the parts whose
// children are being composed: a script can build chains thousands deep.
// The children of a part are looked up together when the walk enters it and
// taken in one loop, the records of the next ones fetched ahead: a box may
// hold thousands of children, their records spread over memory.
void compose_subtree(PartsEngineState& e, int32_t root, const PartParams& parent, int32_t depth,
                     std::vector<int32_t>& changed) {
  if (depth > kMaxComposeDepth) return;
  Part* r = e.find(root);
  if (!r) return;
  if (compose_one(e, *r, parent)) changed.push_back(root);
  if (r->children.empty() || depth + 1 > kMaxComposeDepth) return;
  struct Frame {
    std::size_t base;   // where its children's numbers and records start in `numbers` and `kids`
    std::size_t count;  // how many children it has
    std::size_t next;   // the index of the next child to compose
    int32_t depth;      // the children's depth
    PartParams params;  // what the children compose with
  };
  std::vector<int32_t> numbers;
  std::vector<Part*> kids;
  std::vector<Frame> stack;
  const auto enter = [&](const Part* p, int32_t child_depth) {
    const std::size_t base = kids.size();
    for (int32_t c : p->children) {
      numbers.push_back(c);
      kids.push_back(e.find(c));
    }
    stack.push_back({base, kids.size() - base, 0, child_depth, child_params(*p)});
  };
  // Room for the root's children at once: a box of thousands would otherwise
  // grow both lists a dozen times over in every pass that arranges it.
  const std::size_t first = r->children.size();
  numbers.reserve(first);
  kids.reserve(first);
  enter(r, depth + 1);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.count) {
      numbers.resize(f.base);
      kids.resize(f.base);
      stack.pop_back();
      continue;
    }
    const std::size_t i = f.next++;
    if (i + kPrefetchAhead < f.count)
      if (const Part* ahead = kids[f.base + i + kPrefetchAhead]) prefetch_head(ahead);
    Part* p = kids[f.base + i];
    if (!p) continue;
    if (compose_one(e, *p, f.params)) changed.push_back(numbers[f.base + i]);
    if (!p->children.empty() && f.depth + 1 <= kMaxComposeDepth) enter(p, f.depth + 1);
  }
}

std::pair<int32_t, int32_t> measure_part(const PartsEngineState& e, const Part& p, int32_t depth);

// Arranges one box; writes that change something are reported to the tracker.
// The children moved are composed with the box's subtree, so they are not
// queued one by one: a box of thousands of children is arranged in one walk.
void arrange_box(PartsEngineState& e, int32_t n) {
  Part* box = e.find(n);
  if (!box) return;
  const LayoutBoxSettings* settings = arranged_box(*box);
  if (!settings) return;
  // The children's records, looked up first: the lookups do not wait for one
  // another. Then the shown ones, in order, are kept at the front.
  const std::vector<int32_t> children = box->children.to_vector();
  std::vector<Part*> kids;
  kids.reserve(children.size());
  for (int32_t c : children) kids.push_back(e.find(c));
  std::vector<LayoutBoxItem> items;
  items.reserve(children.size());
  std::size_t shown = 0;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (i + kPrefetchAhead < kids.size() && kids[i + kPrefetchAhead]) prefetch_placement(kids[i + kPrefetchAhead]);
    Part* child = kids[i];
    if (!child || !child->own.show) continue;
    const auto [w, h] = measure_part(e, *child, 0);
    items.push_back(
        {child->margin_top, child->margin_bottom, child->margin_left, child->margin_right, children[i], w, h});
    kids[shown++] = child;
  }
  kids.resize(shown);
  const auto result = arrange_layout_box(*settings, box->origin_mode, items);
  if (!result) return;
  PartState& s0 = box->states[0];
  const int32_t old_w = s0.content_width, old_h = s0.content_height;
  set_content_size(s0, result->width, result->height, box->origin_mode, box->own.x, box->own.y);
  bool moved = false;
  for (std::size_t i = 0; i < result->placements.size(); ++i) {
    if (i + kPrefetchAhead < kids.size()) prefetch_placement(kids[i + kPrefetchAhead]);
    const LayoutBoxPlacement& pl = result->placements[i];
    Part* child = kids[i];
    if (child->origin_mode == pl.origin_mode && child->own.x == pl.x && child->own.y == pl.y) continue;
    const bool child_box = child->states[0].kind == PartContentKind::LayoutBox;
    if (child_box) note_size_inputs(e, pl.part);
    child->origin_mode = pl.origin_mode;
    if (child->own.x != pl.x || child->own.y != pl.y) {
      child->own.x = pl.x;
      child->own.y = pl.y;
      child->own.fx = static_cast<float>(pl.x);
      child->own.fy = static_cast<float>(pl.y);
    }
    for (PartState& s : child->states) apply_origin_mode(s, pl.origin_mode, pl.x, pl.y);
    moved = true;
    if (e.reference_pass) continue;
    // A box among the children arranges or sizes itself again.
    if (child_box) mark_measure(e, pl.part);
    if (child->has_scroll_link()) e.pass.scroll_next.insert(pl.part);
  }
  if (moved) mark_compose(e, n);
  if ((moved || old_w != s0.content_width || old_h != s0.content_height) && box->parent >= 0)
    mark_measure(e, box->parent);
}

// Whether the pass sizes a free box: one whose origin mode is not 1 and that
// has children when the pass starts.
bool to_size(const Part& p) { return free_box(p) && p.origin_mode != 1 && !p.children.empty(); }

void size_free_box(PartsEngineState& e, int32_t n) {
  Part* box = e.find(n);
  if (!box || !free_box(*box)) return;
  const auto [w, h] = measure(e, n, 0);
  box = e.find(n);
  PartState& s0 = box->states[0];
  const int32_t old_w = s0.content_width, old_h = s0.content_height;
  const int32_t old_x = s0.origin_x, old_y = s0.origin_y;
  set_content_size(s0, w, h, box->origin_mode, box->own.x, box->own.y);
  if (old_x != s0.origin_x || old_y != s0.origin_y) mark_compose(e, n);
  if (old_w != w || old_h != h) mark_measure(e, n);
}

const Part* scrollbar(const PartsEngineState& e, int32_t n) {
  if (n < 0) return nullptr;
  const Part* p = e.find(n);
  return p && p->widget && p->widget->is_scrollbar() ? p : nullptr;
}

void apply_scroll_links(PartsEngineState& e, int32_t n) {
  Part* p = e.find(n);
  if (!p) return;
  bool changed = false;
  const auto follow = [&](int32_t link, int32_t& pos, float& fpos) {
    const Part* bar = scrollbar(e, link);
    if (!bar) return;
    const int32_t v = static_cast<int32_t>(0u - static_cast<uint32_t>(bar->widget->scrollbar()->scroll_pos));
    if (pos != v || fpos != static_cast<float>(v)) changed = true;
    pos = v;
    fpos = static_cast<float>(v);
  };
  follow(p->scroll_link_x, p->own.x, p->own.fx);
  follow(p->scroll_link_y, p->own.y, p->own.fy);
  if (const Part* bar = scrollbar(e, p->scroll_link_alpha)) {
    const ScrollbarWidget& v = *bar->widget->scrollbar();
    const int64_t range = int64_t{v.total_size} - v.view_size;
    uint8_t alpha = 0;
    if (range >= 1) {
      const float rate = std::clamp(static_cast<float>(v.scroll_pos) / static_cast<float>(range), 0.0f, 1.0f);
      alpha = static_cast<uint8_t>(std::clamp(round_i32(rate * 255.0f), 0, 255));
    }
    if (p->own.alpha != alpha) changed = true;
    p->own.alpha = alpha;
  }
  if (changed) {
    mark_compose(e, n);
    mark_measure(e, n);
  }
}

void compose_roots(PartsEngineState& e, std::vector<int32_t>& changed) {
  std::vector<int32_t> roots;
  for (auto& [n, p] : e.parts)
    if (p.parent < 0) roots.push_back(n);
  for (int32_t n : roots) compose_subtree(e, n, e.screen_root, 0, changed);
}

// Where a part stands for the literal pass: the depth it is composed at, or
// none when no root reaches it (a missing ancestor, or below the depth limit).
// `covered` is set when a queued ancestor composes it anyway; the depth then
// does not matter and the walk stops there.
std::optional<int32_t> reach(const PartsEngineState& e, const Part& p, bool& covered) {
  int32_t depth = 0;
  const Part* cur = &p;
  covered = false;
  while (cur->parent >= 0) {
    const Part* q = e.find(cur->parent);
    if (!q) return std::nullopt;
    if (e.pass.recompose.contains(cur->parent)) {
      covered = true;
      return std::nullopt;
    }
    if (++depth > kMaxComposeDepth) return std::nullopt;
    cur = q;
  }
  return depth;
}

}  // namespace

void note_size_inputs(PartsEngineState& e, int32_t parent) {
  if (e.reference_pass || (e.pass.phase != 1 && e.pass.phase != 2)) return;
  if (const Part* p = e.find(parent)) e.pass.eligible_before.try_emplace(parent, to_size(*p));
}

namespace {

void rebuild_indexes(PartsEngineState& e) {
  PassTracker& t = e.pass;
  t.arranged_boxes.clear();
  t.free_boxes.clear();
  t.scroll_linked.clear();
  t.requests.clear();
  for (const auto& [n, p] : e.parts) {
    if (arranged_box(p)) t.arranged_boxes.insert(n);
    if (free_box(p)) t.free_boxes.insert(n);
    if (p.has_scroll_link()) t.scroll_linked.insert(n);
    if (p.requested_parent != -2 && p.requested_parent != p.parent) t.requests.insert(n);
  }
}

void carry_out_requests(PartsEngineState& e, const std::vector<std::pair<int32_t, int32_t>>& requests) {
  for (const auto& [n, parent] : requests) link_parent(e, n, parent);
}

void incremental_pass(PartsEngineState& e) {
  PassTracker& t = e.pass;
  if (t.arrange_next.empty() && t.size_next.empty() && t.requests.empty() && t.scroll_next.empty() &&
      t.recompose.empty() && t.compose_alone.empty()) {
    // Nothing queued, as after a setter that composed its part at once: each
    // step below would find its list empty and leave the tracker as this
    // does, and only the draw order's waiting moves are left to sort.
    t.arrange_now.clear();
    t.size_now.clear();
    t.eligible_before.clear();
    t.phase = 0;
    resort_draw_order(e, {});
    return;
  }
  t.arrange_now = std::move(t.arrange_next);
  t.arrange_next.clear();
  t.size_now = std::move(t.size_next);
  t.size_next.clear();
  t.phase = 1;
  t.eligible_before.clear();
  std::vector<std::pair<int32_t, int32_t>> requests;
  for (int32_t n : t.requests) {
    const Part* p = e.find(n);
    if (p && p->dirty && p->requested_parent != -2 && p->requested_parent != p->parent)
      requests.emplace_back(n, p->requested_parent);
  }
  carry_out_requests(e, requests);

  t.phase = 2;
  while (!t.arrange_now.empty()) {
    const int32_t b = *t.arrange_now.begin();
    t.arrange_now.erase(t.arrange_now.begin());
    t.current = b;
    arrange_box(e, b);
  }
  t.phase = 3;
  while (!t.size_now.empty()) {
    const int32_t b = *t.size_now.begin();
    t.size_now.erase(t.size_now.begin());
    t.current = b;
    const Part* p = e.find(b);
    if (!p) continue;
    // A box whose children or origin mode changed in this pass counts as it
    // stood when the pass began; one that became eligible waits for the next.
    const auto before = t.eligible_before.find(b);
    const bool eligible = before != t.eligible_before.end() ? before->second : to_size(*p);
    if (eligible)
      size_free_box(e, b);
    else if (to_size(*p))
      t.size_next.insert(b);
  }
  t.eligible_before.clear();
  t.phase = 4;
  const std::set<int32_t> scroll = std::move(t.scroll_next);
  t.scroll_next.clear();
  for (int32_t n : scroll)
    if (t.scroll_linked.contains(n)) apply_scroll_links(e, n);

  t.phase = 5;
  std::vector<int32_t> changed;
  const std::set<int32_t> queued = t.recompose;
  for (int32_t n : queued) {
    Part* p = e.find(n);
    if (!p) continue;
    bool covered = false;
    const auto depth = reach(e, *p, covered);
    if (!depth || covered) continue;
    const PartParams parent = p->parent < 0 ? e.screen_root : child_params(*e.find(p->parent));
    compose_subtree(e, n, parent, *depth, changed);
  }
  // Those composed above are left; a part whose own values or whose
  // children's come out different is composed with its subtree after all.
  const std::set<int32_t> alone = std::move(t.compose_alone);
  t.compose_alone.clear();
  for (int32_t n : alone) {
    Part* p = e.find(n);
    if (!p || queued.contains(n)) continue;
    bool covered = false;
    const auto depth = reach(e, *p, covered);
    if (!depth || covered) continue;
    const PartParams parent = p->parent < 0 ? e.screen_root : child_params(*e.find(p->parent));
    const PartParams own_before = p->composed, children_before = child_params(*p);
    if (compose_one(e, *p, parent)) changed.push_back(n);
    if (!p->children.empty() &&
        (!same_bits(p->composed, own_before) || !same_bits(child_params(*p), children_before)))
      compose_subtree(e, n, parent, *depth, changed);
  }
  t.recompose.clear();
  t.phase = 0;
  resort_draw_order(e, changed);
}

}  // namespace

void update_matrix_reference(PartsEngineState& e) {
  PassTracker& t = e.pass;
  // Step 1: what the pass will work on, walking the parts in ascending number.
  std::vector<std::pair<int32_t, int32_t>> requests;
  std::vector<int32_t> arranged, to_size_list, linked;
  for (const auto& [n, p] : e.parts) {
    if (p.dirty && p.requested_parent != -2 && p.requested_parent != p.parent)
      requests.emplace_back(n, p.requested_parent);
    if (arranged_box(p)) arranged.push_back(n);
    if (to_size(p)) to_size_list.push_back(n);
    if (p.has_scroll_link()) linked.push_back(n);
  }
  // The tracker keeps following the marks even here, so an incremental pass
  // after this one knows what this one left for the next.
  t.arrange_next.clear();
  t.size_next.clear();
  t.phase = 1;
  carry_out_requests(e, requests);
  t.phase = 2;
  for (int32_t b : arranged) {
    t.current = b;
    arrange_box(e, b);
  }
  t.phase = 3;
  for (int32_t b : to_size_list) {
    t.current = b;
    size_free_box(e, b);
  }
  t.phase = 4;
  t.scroll_next.clear();
  for (int32_t n : linked) apply_scroll_links(e, n);
  t.phase = 5;
  std::vector<int32_t> changed;
  compose_roots(e, changed);
  t.phase = 0;
  t.arrange_now.clear();
  t.size_now.clear();
  t.eligible_before.clear();
  t.recompose.clear();
  t.compose_alone.clear();
  if (!changed.empty()) sort_draw_order(e);
}

void update_matrix(PartsEngineState& e) {
  // What the pass and its readers read of the states is placed; the readers
  // of a frame (drawing on many threads among them) then find nothing to place.
  e.parts.place_waiting();
  if (e.reference_pass) {
    update_matrix_reference(e);
    return;
  }
  if (e.pass.full) {
    e.pass.full = false;
    rebuild_indexes(e);
    update_matrix_reference(e);
    return;
  }
  incremental_pass(e);
}

namespace {

// Composes part n at once where it can. `queued`: n is in the pass's
// recompose set already; otherwise it joins the set only when the pass still
// has to compose it, so a part composed here costs the set nothing.
void compose_part_now(PartsEngineState& e, Part& held, int32_t n, bool queued) {
  Part* p = &held;
  const auto whole_pass = [&] {
    if (!queued) mark_compose(e, n);
    update_matrix(e);
  };
  const bool box_not_top_left = p->states[0].layout_box() && p->origin_mode != 1;
  if ((p->requested_parent != -2 && p->requested_parent != p->parent) || p->has_scroll_link() || box_not_top_left) {
    whole_pass();
    return;
  }
  const PartParams* parent_params = &e.screen_root;
  if (p->parent >= 0) {
    const Part* parent = e.find(p->parent);
    if (!parent || parent->dirty || arranged_box(*parent) ||
        (parent->states[0].layout_box() && parent->origin_mode != 1)) {
      whole_pass();
      return;
    }
    parent_params = &parent->composed;
  }
  // A part without children (most that scripts move) is composed alone, and
  // a change of its Z moves it alone in the draw order. It reads its
  // parent's parameters where they stand: composing it writes only its own.
  std::vector<int32_t> changed;
  bool moved_alone = false;
  if (p->children.empty() && parent_params != &p->composed)
    moved_alone = compose_one(e, *p, *parent_params, false);
  else
    compose_subtree(e, n, PartParams(*parent_params), 0, changed);
  if (e.reference_pass) {
    if (moved_alone || !changed.empty()) sort_draw_order(e);
    return;
  }
  // The subtree is as a full pass leaves it unless the parent's children
  // compose with other values than the parent's own.
  const Part* parent = p->parent >= 0 ? e.find(p->parent) : nullptr;
  if (!parent || same_bits(child_params(*parent), parent->composed)) {
    if (queued || !e.pass.recompose.empty()) e.pass.recompose.erase(n);
  } else if (!queued) {
    mark_compose(e, n);
  }
  if (moved_alone)
    resort_draw_order_one(e, n);
  else if (!changed.empty())
    resort_draw_order(e, changed);
}

}  // namespace

void update_part_matrix(PartsEngineState& e, int32_t n) {
  if (Part* p = e.find(n)) compose_part_now(e, *p, n, true);
}

void recompose_part(PartsEngineState& e, int32_t n) {
  if (Part* p = e.find(n)) recompose_held_part(e, *p, n);
}

void recompose_held_part(PartsEngineState& e, Part& p, int32_t n) {
  // A root without children on a screen without layout boxes or scroll
  // links, the part scripts move most: nothing can measure it or follow it,
  // so it is composed with the screen root and moved alone in the draw order
  // here, as compose_part_now would do after its general checks.
  const PassTracker& t = e.pass;
  if (p.parent < 0 && p.children.empty() && !e.reference_pass && t.arranged_boxes.empty() && t.free_boxes.empty() &&
      t.scroll_linked.empty() && (p.requested_parent == -2 || p.requested_parent == p.parent) && !p.has_scroll_link() &&
      !(p.states[0].layout_box() && p.origin_mode != 1)) {
    const bool moved = compose_one(e, p, e.screen_root, false);
    if (!e.pass.recompose.empty()) e.pass.recompose.erase(n);
    if (moved) resort_draw_order_one(e, n, DrawKey{e.controllers_in_use ? p.controller_index : 0, p.composed.z});
    return;
  }
  // mark_dirty without queueing the part: composing it right away decides.
  p.dirty = 1;
  if (!e.reference_pass) {
    mark_measure(e, n);
    if (e.pass.scroll_linked.contains(n)) e.pass.scroll_next.insert(n);
  }
  compose_part_now(e, p, n, false);
}

std::pair<int32_t, int32_t> measure(const PartsEngineState& e, int32_t n, int32_t depth) {
  const Part* p = e.find(n);
  return p ? measure_part(e, *p, depth) : std::pair<int32_t, int32_t>{0, 0};
}

namespace {

std::pair<int32_t, int32_t> measure_part(const PartsEngineState& e, const Part& part, int32_t depth) {
  const Part* p = &part;
  const PartState& s = p->state();
  if (s.kind == PartContentKind::Flat) {
    const FlatContent* f = s.as<FlatContent>();
    if (f && f->loaded && f->view_width > 0 && f->view_height > 0) return {f->view_width, f->view_height};
  }
  const bool is_free = free_box(*p) != nullptr;
  if (!is_free && (s.content_width > 0 || s.content_height > 0 || depth > kMaxMeasureDepth))
    return {s.content_width, s.content_height};
  if (is_free && depth > kMaxMeasureDepth) return {s.content_width, s.content_height};
  // Recursion here is bounded by kMaxMeasureDepth, whatever the tree.
  int32_t w = 0, h = 0;
  for (int32_t c : p->children) {
    const Part* child = e.find(c);
    if (!child || !child->own.show) continue;
    const auto [cw, ch] = measure_part(e, *child, depth + 1);
    const PartState& cs = child->state();
    int32_t ox, oy;
    if (cs.surface_area.width != 0 || cs.surface_area.height != 0) {
      ox = cs.origin_x;
      oy = cs.origin_y;
    } else {
      std::tie(ox, oy) = origin_offset(child->origin_mode, cw, ch);
    }
    const int32_t ex = wrap_add(ox, child->own.x), ey = wrap_add(oy, child->own.y);
    w = std::max(w, ex >= 1 ? wrap_add(cw, ex) : cw);
    h = std::max(h, ey >= 1 ? wrap_add(ch, ey) : ch);
  }
  return {w, h};
}

}  // namespace

}  // namespace parts
