#include <cstdlib>
#include <string>
// The composition pass: scroll links, free boxes, depth limits, the
// single-part form, and the incremental pass against the literal one.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <numeric>
#include <random>

#include "gfx/texture.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/input.h"
#include "parts/layout_box.h"
#include "parts/motion.h"
#include "parts/picture.h"

namespace pass_test {
namespace { std::string dump(const parts::PartsEngineState& e); }

using namespace parts;

namespace {

PartsEngineState engine(bool reference) {
  PartsEngineState e = new_engine(640, 480);
  e.reference_pass = reference;
  return e;
}

void cg(PartsEngineState& e, int32_t n, int32_t w, int32_t h) {
  reset_part_state(e, n, 0, PartContentKind::Cg);
  e.find(n)->states[0].content_width = w;
  e.find(n)->states[0].content_height = h;
  mark_changed(e, n);
}

class Pass : public ::testing::TestWithParam<bool> {};

TEST_P(Pass, ScrollLinks) {
  PartsEngineState e = engine(GetParam());
  set_scrollbar_values(e, 5, GuiWidgetKind::VScrollbar, 40, 100, 20);
  set_scroll_pos_y_link(e, 1, 5);
  EXPECT_EQ(e.find(1)->own.y, -40);
  EXPECT_EQ(e.find(1)->own.fy, -40.0f);
  EXPECT_EQ(e.find(1)->composed.y, -40);
  set_scroll_alpha_link(e, 2, 5);
  EXPECT_EQ(e.find(2)->own.alpha, 128) << "40 / 80 * 255 = 127.5";
  set_scrollbar_values(e, 5, GuiWidgetKind::VScrollbar, 40, 20, 20);
  update_matrix(e);
  EXPECT_EQ(e.find(2)->own.alpha, 0) << "no range";
  // A link to a part that is no scrollbar leaves the value.
  set_pos(e, 3, 7, 7);
  set_scroll_pos_x_link(e, 3, 1);
  EXPECT_EQ(e.find(3)->own.x, 7);
  EXPECT_EQ(e.find(3)->dirty, 0);
}

TEST_P(Pass, FreeBoxSizedFromItsChildren) {
  PartsEngineState e = engine(GetParam());
  reset_part_state(e, 10, 0, PartContentKind::LayoutBox);
  e.find(10)->states[0].layout_box()->layout_type = 0;
  note_part_shape(e, 10);
  set_parent(e, 11, 10);
  set_parent(e, 12, 10);
  set_parent(e, 13, 10);
  cg(e, 11, 10, 10);
  cg(e, 12, 20, 20);
  cg(e, 13, 500, 500);
  set_pos(e, 12, 30, 5);
  set_show(e, 13, false);
  set_pos(e, 10, 100, 100);
  set_origin_pos_mode(e, 10, 5);
  update_matrix(e);
  const PartState& s = e.find(10)->states[0];
  EXPECT_EQ(s.content_width, 50);
  EXPECT_EQ(s.content_height, 25);
  EXPECT_EQ(s.origin_x, -25);
  EXPECT_EQ(s.origin_y, -12);
  // Children are placed from the box's drawn top-left corner.
  EXPECT_EQ(e.find(11)->composed.x, 75);
  EXPECT_EQ(e.find(12)->composed.x, 105);
  EXPECT_EQ(e.find(12)->composed.y, 93);
}

TEST_P(Pass, DepthLimits) {
  PartsEngineState e = engine(GetParam());
  for (int32_t i = 1; i < 300; ++i) {
    get_or_create_part(e, i + 1);
    link_parent(e, i + 1, i);
  }
  update_matrix(e);
  EXPECT_EQ(e.find(257)->composed.z, 257);
  EXPECT_EQ(e.find(258)->composed.z, 1) << "below depth 256 the values stay";
  set_pos(e, 1, 5, 0);
  update_matrix(e);
  EXPECT_EQ(e.find(257)->composed.x, 5);
  EXPECT_EQ(e.find(258)->composed.x, 0);
  // Measuring stops below depth 16: a chain of empty parts ends in a 7 x 7 CG.
  PartsEngineState f = engine(GetParam());
  for (int32_t i = 1; i < 20; ++i) {
    get_or_create_part(f, i + 1);
    link_parent(f, i + 1, i);
  }
  cg(f, 20, 7, 7);
  cg(f, 18, 3, 3);
  EXPECT_EQ(measure(f, 1, 0), (std::pair<int32_t, int32_t>{3, 3}));
  EXPECT_EQ(measure(f, 3, 0), (std::pair<int32_t, int32_t>{3, 3}));
  f.find(18)->states[0].content_width = 0;
  f.find(18)->states[0].content_height = 0;
  EXPECT_EQ(measure(f, 1, 0), (std::pair<int32_t, int32_t>{0, 0})) << "part 18 at depth 17 is taken as it is";
  EXPECT_EQ(measure(f, 3, 0), (std::pair<int32_t, int32_t>{7, 7}));
}

TEST_P(Pass, ZChangeOfALeafReordersOnlyIt) {
  PartsEngineState e = engine(GetParam());
  for (int32_t n = 1; n <= 5; ++n) get_or_create_part(e, n);
  set_z(e, 2, 10);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{1, 3, 4, 5, 2}));
  set_parent(e, 4, 2);
  EXPECT_EQ(e.find(4)->composed.z, 11);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{1, 3, 5, 2, 4}));
}

// One part's Z at a time: it moves among the others as a stable sort by Z
// would place it, equal keys keeping their places in the list.
TEST_P(Pass, ZChangesOfOnePartKeepTheStableOrder) {
  struct Step {
    int32_t part, z;
    std::vector<int32_t> order;
  };
  const Step steps[] = {
      {2, 10, {1, 3, 4, 5, 2}},     // to the end
      {2, 1, {1, 3, 4, 5, 2}},      // back to a tie: it keeps its place
      {5, 0, {5, 1, 3, 4, 2}},      // to the front
      {1, 3, {5, 3, 4, 2, 1}},      // past several
      {4, 2, {5, 3, 2, 4, 1}},      // past the parts of its old Z
      {3, 2, {5, 2, 3, 4, 1}},      // to a tie with a part after it: ahead of it
      {1, 2, {5, 2, 3, 4, 1}},      // to a tie with parts before it: behind them
      {9, -4, {9, 5, 2, 3, 4, 1}},  // a new part
  };
  PartsEngineState e = engine(GetParam());
  for (int32_t n = 1; n <= 5; ++n) get_or_create_part(e, n);
  for (const Step& s : steps) {
    set_z(e, s.part, s.z);
    EXPECT_EQ(e.draw_order, s.order) << "part " << s.part << " to Z " << s.z;
  }
}

TEST_P(Pass, ParentRequestsOfDirtyParts) {
  PartsEngineState e = engine(GetParam());
  get_or_create_part(e, 1);
  request_parent(e, 1, 7);
  update_matrix(e);
  EXPECT_EQ(e.find(1)->parent, -1) << "clean: the request waits";
  mark_dirty(e, 1);
  update_matrix(e);
  EXPECT_EQ(e.find(1)->parent, 7);
  EXPECT_NE(e.find(7), nullptr) << "the parent is made on demand";
  request_parent(e, 1, -2);
  mark_dirty(e, 1);
  update_matrix(e);
  EXPECT_EQ(e.find(1)->parent, 7) << "-2 is no request";
}

TEST_P(Pass, MirrorAndVibration) {
  PartsEngineState e = engine(GetParam());
  set_pos(e, 1, 10, 10);
  set_vibration_pos(e, 1, 2.5f, -0.5f);
  EXPECT_EQ(e.find(1)->composed.x, 13);
  EXPECT_EQ(e.find(1)->composed.y, 10);
  EXPECT_EQ(e.find(1)->composed.fx, 12.5f);
  set_reverse_lr(e, 1, true);
  EXPECT_EQ(e.find(1)->composed.mag_x, -1.0f);
  EXPECT_EQ(e.find(1)->composed.mag_y, 1.0f);
  set_parent(e, 2, 1);
  set_pos(e, 2, 4, 0);
  EXPECT_EQ(e.find(2)->composed.fx, 12.5f - 4.0f) << "the child is placed mirrored";
  EXPECT_EQ(e.find(2)->composed.x, 9);
}

INSTANTIATE_TEST_SUITE_P(LiteralAndIncremental, Pass, ::testing::Values(true, false));

// ---- the incremental pass against the literal one ----

bool same_state(const PartState& a, const PartState& b) {
  return a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.draw_rect == b.draw_rect &&
         a.surface_area == b.surface_area && a.content_width == b.content_width &&
         a.content_height == b.content_height && a.kind == b.kind;
}

std::string differences(const PartsEngineState& a, const PartsEngineState& b) {
  std::string out;
  if (a.draw_order != b.draw_order) out += "draw order; ";
  if (a.parts.size() != b.parts.size()) return out + "part count";
  for (const auto& [n, p] : a.parts) {
    const Part* q = b.find(n);
    if (!q) return out + "part " + std::to_string(n) + " missing";
    const std::string at = "part " + std::to_string(n) + ": ";
    if (!same_bits(p.composed, q->composed)) out += at + "composed; ";
    if (!same_bits(p.own, q->own)) out += at + "own; ";
    if (p.dirty != q->dirty) out += at + "dirty; ";
    if (p.parent != q->parent || p.children != q->children || p.requested_parent != q->requested_parent)
      out += at + "tree; ";
    if (p.origin_mode != q->origin_mode) out += at + "origin mode; ";
    if (p.controller_index != q->controller_index) out += at + "controller; ";
    for (int i = 0; i < 3; ++i)
      if (!same_state(p.states[i], q->states[i])) {
        const PartState &x = p.states[i], &y = q->states[i];
        out += at + "state " + std::to_string(i) + " (" + std::to_string(x.content_width) + "x" +
               std::to_string(x.content_height) + " at " + std::to_string(x.draw_rect.x) + "," +
               std::to_string(x.draw_rect.y) + " against " + std::to_string(y.content_width) + "x" +
               std::to_string(y.content_height) + " at " + std::to_string(y.draw_rect.x) + "," +
               std::to_string(y.draw_rect.y) + "); ";
      }
  }
  return out;
}

// One random operation, the same on both engines.
std::string random_step(std::mt19937& rng, std::initializer_list<PartsEngineState*> engines) {
  const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const int32_t n = pick(1, 24);
  const int32_t m = pick(0, 24);
  const int32_t a = pick(-20, 60), b = pick(-20, 60);
  const int op = pick(0, 25);
  const float f = static_cast<float>(pick(-8, 8)) * 0.25f;
  const int32_t small = pick(0, 10), state = pick(1, 3);
  for (PartsEngineState* e : engines) {
    switch (op) {
      case 0: case 1: case 2: set_pos(*e, n, a, b); break;
      case 3: set_parent(*e, n, m); break;
      case 4: link_parent(*e, n, m); break;
      case 5: insert_child(*e, m, a % 4, n); break;
      case 6: if (small < 3) release_part(*e, n); break;
      case 7: set_z(*e, n, a % 5); break;
      case 8: set_show(*e, n, a % 3 != 0); break;
      case 9: set_layout_box_layout_type(*e, n, a % 3); break;
      case 10: set_layout_box_align(*e, n, a % 11); break;
      case 11: set_layout_box_return(*e, n, b % 2 == 0, a); break;
      case 12: set_layout_box_padding(*e, n, a % 5, b % 5, a % 3, b % 3); break;
      case 13: set_component_margin(*e, n, a % 4, b % 4, a % 3, b % 3); break;
      case 14: set_origin_pos_mode(*e, n, small); break;
      case 15:
        if (Part* p = e->find(n); p && p->states[0].kind != PartContentKind::LayoutBox) {
          reset_part_state(*e, n, p->current_state, PartContentKind::Cg);
          p->state().content_width = a < 0 ? 0 : a;
          p->state().content_height = b < 0 ? 0 : b;
          apply_origin_mode(p->state(), p->origin_mode, p->own.x, p->own.y);
          mark_changed(*e, n);
        }
        break;
      case 16: set_scroll_pos_x_link(*e, n, m); break;
      case 17: set_scroll_alpha_link(*e, n, m); break;
      case 18: set_scrollbar_values(*e, m, a % 2 ? GuiWidgetKind::VScrollbar : GuiWidgetKind::Button, b, 80, 20); break;
      case 19: set_mag_x(*e, n, f); break;
      case 20: set_rotate_z(*e, n, f * 90.0f); break;
      case 21: set_vibration_pos(*e, n, f, 0); break;
      case 22: set_surface_area_rect(*e, n, a % 10, b % 10, a, b, state); break;
      case 23: set_input_state(*e, n, state); break;
      case 24: request_parent(*e, n, m); mark_dirty(*e, n); break;
      default: update_matrix(*e); break;
    }
  }
  return "operation " + std::to_string(op) + " on " + std::to_string(n) + " with " + std::to_string(m) + ", " +
         std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(small) + ", " + std::to_string(state);
}

TEST(IncrementalPass, RandomSequencesMatchTheLiteralPass) {
  // PARTS_SEEDS runs more sequences by hand.
  const uint32_t seeds = getenv("PARTS_SEEDS") ? static_cast<uint32_t>(atoi(getenv("PARTS_SEEDS"))) : 16;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    PartsEngineState literal = engine(true);
    PartsEngineState incremental = engine(false);
    for (int step = 0; step < 200; ++step) {
      const std::string what = random_step(rng, {&literal, &incremental});
      ASSERT_EQ(differences(literal, incremental), "") << "seed " << seed << " step " << step << ": " << what << "\n" << (getenv("PARTS_DUMP") ? dump(literal) + "--\n" + dump(incremental) : "");
      update_matrix(literal);
      update_matrix(incremental);
      const std::string diff = differences(literal, incremental);
      ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " after the pass: " << what;
    }
  }
}

// The topmost part under (x, y), as the input pass finds it: the draw order
// walked from the back. 0 for none.
int32_t part_under(const PartsEngineState& e, int32_t x, int32_t y) {
  for (auto it = e.draw_order.rbegin(); it != e.draw_order.rend(); ++it)
    if (const Part* p = e.find(*it); p && p->composed.show && input::hit_test(*p, e, 0, x, y)) return *it;
  return 0;
}

// Runs of setters between readers: SetZ and SetPos on leaves and on parts
// with children, among new parts, releases, new parents and an occasional
// other operation, read only now and then (the draw order, a part's position
// and Z by its getters, the composed values, the part under a point, or the
// picture of every part) and then compared with the literal pass, which sorts the whole order at every
// change. A move that waits for its reader must come out where moving it at
// once would have put it, however many changes came between, also when the
// engine went on as a copy of itself in between.
TEST(IncrementalPass, MovesLeftForTheNextReaderMatchTheLiteralPass) {
  const auto solid = [](uint32_t c) {
    constexpr int32_t kSide = 12;
    std::vector<uint8_t> px(static_cast<std::size_t>(kSide) * kSide * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &c, 4);
    cg::CgImage image;
    image.width = image.height = kSide;
    image.has_pixel = image.has_alpha = true;
    image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
    return std::make_shared<const cg::CgImage>(image);
  };
  // The screens: plain (where a moved root without children is composed and
  // placed by the setter's short path), with controllers in use (their index
  // leads the draw key), with a scroll-linked part and with a free layout box
  // (where the setters take the general path).
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    PartsEngineState literal = new_engine(48, 48), deferred = new_engine(48, 48);
    literal.reference_pass = true;
    const uint32_t screen = seed % 4;
    for (PartsEngineState* e : {&literal, &deferred}) {
      // Half-opaque colours: the picture shows the order of overlapping parts.
      for (int32_t c = 1; c <= 8; ++c)
        e->cg_image_table[c] = solid(0x80000000u | static_cast<uint32_t>(c * 0x1F3A57));
      if (screen == 1) {
        enable_controllers(*e);
        add_controller(*e, -1);
        get_or_create_part(*e, 3);
        add_controller(*e, -1);
      } else if (screen == 2) {
        set_scrollbar_values(*e, 46, GuiWidgetKind::VScrollbar, 6, 100, 20);
        set_scroll_pos_y_link(*e, 45, 46);
        // One the random steps move: a move must not keep it off its link.
        set_scroll_pos_x_link(*e, 7, 46);
      } else if (screen == 3) {
        reset_part_state(*e, 47, 0, PartContentKind::LayoutBox);
        e->find(47)->states[0].layout_box()->layout_type = 0;
        set_origin_pos_mode(*e, 47, 5);
      }
      update_matrix(*e);
    }
    int32_t reads = 0;
    for (int step = 0; step < 400; ++step) {
      const int32_t n = pick(1, 40), m = pick(0, 40), z = pick(-3, 3), x = pick(0, 40), y = pick(0, 40);
      const int op = pick(0, 33);
      if (op == 31 || op == 32) {
        // The deferred engine's parts reached by a walk, by a lookup that
        // gives an iterator and the walk on from it, or through the plain
        // map: every part's states are placed as the literal engine's.
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " walk");
        ++reads;
        const auto same_as_literal = [&](int32_t k, const Part& p) {
          const Part* q = literal.find(k);
          ASSERT_TRUE(q) << "part " << k;
          for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(same_state(p.states[i], q->states[i])) << "part " << k << " state " << i;
        };
        if (op == 31) {
          for (const auto& [k, p] : deferred.parts) same_as_literal(k, p);
        } else if (x % 2 == 0) {
          int32_t left = 6;
          for (auto it = deferred.parts.find(n); it != deferred.parts.end() && left > 0; ++it, --left)
            same_as_literal(it->first, it->second);
        } else {
          const PartsEngineState& reader = deferred;
          for (const auto& [k, p] : reader.parts.ordered()) same_as_literal(k, p);
        }
        continue;
      }
      if (op == 29) {
        // The engine goes on as a copy of itself, moved back in: the copy's
        // parts lie in a pool of their own, made in map order, and keep
        // their composition stamps, so its setters take the short paths.
        PartsEngineState copy = deferred;
        deferred = std::move(copy);
        continue;
      }
      if (op >= 26) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        ++reads;
        switch (pick(0, 4)) {
          case 0: ASSERT_EQ(literal.draw_order, deferred.draw_order); break;
          case 4:
            // A script's getters, which give a waiting move's values.
            ASSERT_EQ(get_x(literal, n), get_x(deferred, n)) << "part " << n;
            ASSERT_EQ(get_y(literal, n), get_y(deferred, n)) << "part " << n;
            ASSERT_EQ(get_z(literal, n), get_z(deferred, n)) << "part " << n;
            break;
          case 1: {
            const int32_t px = pick(0, 47), py = pick(0, 47);
            ASSERT_EQ(part_under(literal, px, py), part_under(deferred, px, py)) << "at " << px << "," << py;
            break;
          }
          case 2: {
            const gfx::Texture a = render_image(literal, 1, {}), b = render_image(deferred, 1, {});
            ASSERT_EQ(a.pixels, b.pixels);
            break;
          }
          default: ASSERT_EQ(differences(literal, deferred), ""); break;
        }
        continue;
      }
      const int32_t parent = pick(0, 2) == 0 ? m : 0;
      for (PartsEngineState* e : {&literal, &deferred}) {
        switch (op) {
          case 0: case 1: case 2: case 3: case 4: case 5: set_z(*e, n, z); break;
          case 6: case 7: case 8: set_pos(*e, n, x, y); break;
          case 9: set_cg_by_number(*e, n, 1 + n % 8, 0, 1, nullptr); break;
          case 10: set_parent(*e, n, parent); break;
          case 11: if (x < 8) release_part(*e, n); break;
          case 12: set_show(*e, n, x % 4 != 0); break;
          case 13: set_alpha(*e, n, x * 6); break;
          case 14: get_or_create_part(*e, n); break;
          case 15: set_z(*e, n, z); set_z(*e, n, z + 1); set_z(*e, n, z); break;
          case 16: set_origin_pos_mode(*e, n, 1 + x % 10); break;
          case 17: set_surface_area_rect(*e, n, x % 3, y % 3, x % 9, y % 9, 1 + z % 3); break;
          // Moves by floats and by rates, whose halves round, and what a move
          // of a root keeps from its composed values: magnification, turn,
          // reversal and vibration of its own, and the screen root's offset.
          case 19: set_pos_float(*e, n, static_cast<float>(x) * 0.5f + 0.25f, static_cast<float>(y) * 0.5f); break;
          case 20: set_pos_rate(*e, n, static_cast<float>(x) / 40.0f, static_cast<float>(y) / 48.0f); break;
          case 21: set_vibration_pos(*e, n, static_cast<float>(z < 0 ? x % 3 : 0), z > 1 ? 0.5f : 0.0f); break;
          case 22:
            if (x % 3 == 0)
              set_mag_x(*e, n, 0.5f * static_cast<float>(1 + y % 4));
            else if (x % 3 == 1)
              set_rotate_z(*e, n, static_cast<float>(y % 4) * 30.0f);
            else
              set_reverse_lr(*e, n, y % 2 == 0);
            break;
          case 23:
          case 24: {
            // Own values written directly, then declared out of date: for
            // every part, as an engine image load does, or for this one, as
            // any other direct write must.
            Part& p = get_or_create_part(*e, n);
            p.own.alpha = static_cast<uint8_t>(x * 6);
            p.own.mag_y = 1.0f + static_cast<float>(y % 3) * 0.5f;
            if (op == 23)
              mark_all_changed(*e);
            else
              mark_changed(*e, n);
            // A move before the next pass composes what was written.
            if (x % 2 == 0) set_pos(*e, n, y, x);
            break;
          }
          case 25: set_screen_offset(*e, z, x % 5); break;
          case 30:
            // Written through a lookup without placing again: the states
            // stay where the last placing put them, so they must have been
            // placed when the lookup gave the part out.
            if (Part* p = e->find(n)) {
              if (z < 0) {
                p->states[1].content_width = x;
                p->states[1].content_height = y;
              } else {
                p->own.x = x;
                p->own.y = y;
              }
              mark_changed(*e, n);
            }
            break;
          case 33:
            // Moved and looked up in turn, many times: each lookup places
            // the part, and the next move lists it again.
            for (int32_t i = 0; i < 150; ++i) {
              set_pos(*e, n, (x + i) % 41, y);
              get_x(*e, n);
            }
            break;
          default: set_pos(*e, n, x, y); set_z(*e, m, z); break;
        }
      }
    }
    EXPECT_GT(reads, 0);
    update_matrix(literal);
    update_matrix(deferred);
    EXPECT_EQ(differences(literal, deferred), "") << "seed " << seed;
  }
}

// Runs of Z changes of a few parts up to all of them between two reads of
// the draw order (few moves are placed one by one, many by one pass that
// writes the new order into the list's nodes): the order read is the literal
// pass's, which sorts at every change. Z values repeat, so many parts share
// a key and the ties decide; with controllers in use their index leads the
// key; parts released and made while moves wait take the waiting moves out
// first, and the same part given a new Z many times in one run moves once;
// runs that change each part once, as scripts walk their parts, let the
// moved parts be found by number. A copy of the engine made while moves
// wait reads the same order.
TEST(IncrementalPass, LongRunsOfZChangesBetweenReads) {
  struct Case {
    const char* what;
    int32_t parts;
    std::vector<int32_t> runs;
    int32_t z_range;  // Z in -z_range..z_range
    bool controllers = false;
    // One step in this many releases a part or makes a new one (0: never).
    int32_t edit_every = 0;
    // Every Z change goes to one of this many parts (0: any part).
    int32_t few = 0;
    // Each run changes distinct parts, in number order or in a random one.
    enum class Walk { kAny, kByNumber, kShuffled } walk = Walk::kAny;
    // Part i is numbered i times this.
    int32_t step = 1;
  };
  using enum Case::Walk;
  const Case cases[] = {
      {"500 parts", 500, {1, 2, 3, 10, 60, 61, 62, 63, 64, 100, 400, 499, 2000, 7}, 4},
      {"4200 parts", 4200, {3, 600, 1000, 5, 530}, 4},
      {"one Z for all but a few", 1200, {1199, 1200, 10, 1500}, 0},
      {"controllers lead the key", 1500, {5, 300, 1500, 40}, 3, true},
      {"releases and new parts between moves", 1500, {400, 1500, 20}, 4, false, 37},
      {"the same parts again and again", 1000, {2000, 6, 1500}, 6, true, 0, 300},
      // Every part once per run, as a script walks its parts: the moves'
      // ties come in the order they were made. Runs on both sides of the
      // share of the list from which the whole order is written again.
      {"every part once, by number", 2000, {2000, 249, 250, 251, 1999}, 3, false, 0, 0, kByNumber},
      {"every part once, in a random order", 1600, {1600, 199, 200, 201, 1200}, 2, true, 0, 0, kShuffled},
      {"every part once, with releases and new parts", 2000, {2000, 1200, 300}, 4, false, 41, 0, kShuffled},
      {"every part once, numbers five apart", 1500, {1500, 700}, 3, false, 0, 0, kShuffled, 5},
      {"every part once, numbers far apart", 1500, {1500, 700}, 3, false, 0, 0, kByNumber, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    PartsEngineState literal = new_engine(64, 64), deferred = new_engine(64, 64);
    literal.reference_pass = true;
    int32_t next = 1;
    for (PartsEngineState* e : {&literal, &deferred}) {
      if (c.controllers) {
        enable_controllers(*e);
        add_controller(*e, -1);
        add_controller(*e, -1);
      }
      for (int32_t n = 1; n <= c.parts; ++n) {
        if (c.controllers && n % 97 == 0)
          set_active_controller(*e, e->controller_ids[static_cast<std::size_t>(n / 97) % e->controller_ids.size()]);
        get_or_create_part(*e, n * c.step);
      }
    }
    next = c.parts + 1;
    std::vector<int32_t> walk;
    std::size_t walked = 0;
    for (const int32_t run : c.runs) {
      if (c.walk != kAny) {
        // The parts made so far; a released one is made again by its Z.
        walk.resize(static_cast<std::size_t>(next - 1));
        std::iota(walk.begin(), walk.end(), 1);
        if (c.walk == kShuffled) std::shuffle(walk.begin(), walk.end(), rng);
      }
      for (int32_t i = 0; i < run; ++i) {
        int32_t n = c.few > 0 ? pick(1, c.few) : pick(1, next - 1);
        const int32_t z = pick(-c.z_range, c.z_range);
        if (c.walk != kAny) n = walk[walked++ % walk.size()];
        n *= c.step;
        if (c.edit_every > 0 && pick(1, c.edit_every) == 1) {
          if (pick(0, 1) == 0) {
            release_part(literal, n);
            release_part(deferred, n);
          } else {
            get_or_create_part(literal, next * c.step);
            get_or_create_part(deferred, next * c.step);
            set_z(literal, next * c.step, z);
            set_z(deferred, next * c.step, z);
            ++next;
          }
          continue;
        }
        set_z(literal, n, z);
        set_z(deferred, n, z);
      }
      // A copy made while the moves wait carries them out as the original does.
      const PartsEngineState copy = deferred;
      ASSERT_EQ(literal.draw_order, copy.draw_order) << "a copy, after a run of " << run;
      ASSERT_EQ(literal.draw_order, deferred.draw_order) << "after a run of " << run;
    }
  }
}

TEST(IncrementalPass, RootPartsModeMatches) {
  for (uint32_t seed = 100; seed <= 105; ++seed) {
    std::mt19937 rng(seed);
    PartsEngineState literal = engine(true);
    PartsEngineState incremental = engine(false);
    for (PartsEngineState* e : {&literal, &incremental}) {
      ensure_system_controller(*e);
      add_controller(*e, -1);
    }
    for (int step = 0; step < 150; ++step) {
      const std::string what = random_step(rng, {&literal, &incremental});
      update_matrix(literal);
      update_matrix(incremental);
      ASSERT_EQ(differences(literal, incremental), "") << "seed " << seed << " step " << step << ": " << what << "\n" << (getenv("PARTS_DUMP") ? dump(literal) + "--\n" + dump(incremental) : "");
    }
  }
}

}  // namespace
namespace {
[[maybe_unused]] std::string dump(const PartsEngineState& e) {
  std::string out;
  for (const auto& [n, p] : e.parts) {
    out += std::to_string(n) + ": parent " + std::to_string(p.parent) + " show " + std::to_string(p.own.show) +
           " pos " + std::to_string(p.own.x) + "," + std::to_string(p.own.y) + " mode " +
           std::to_string(p.origin_mode) + " cur " + std::to_string(p.current_state) + " kinds";
    for (const auto& s : p.states)
      out += " " + std::to_string(static_cast<int>(s.kind)) + "(" + std::to_string(s.content_width) + "x" +
             std::to_string(s.content_height) + (s.layout_box() ? " t" + std::to_string(s.layout_box()->layout_type) : "") + ")";
    out += " kids";
    for (int32_t c : p.children) out += " " + std::to_string(c);
    out += "\n";
  }
  return out;
}
}  // namespace

}  // namespace pass_test
