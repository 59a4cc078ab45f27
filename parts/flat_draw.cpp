// FLAT frame drawing and particle emitters.
#include "parts/flat_draw.h"

#include <algorithm>
#include <cmath>

#include "core/mt19937.h"
#include "core/numeric.h"

namespace parts {

namespace {

// Turns the current frame of a FLAT player into a flat list of textured quads. A recursive walk
// carries matrix, alpha and tint down through the nested timelines; CG and sequence layers add one
// quad per element, while particle layers go to an emitter that builds its own matrix chain.
// Nothing in the player changes, and particles are recomputed from seeds at each call, so the same
// frame and parameters give the same list after a seek. Visit and particle budgets live for one
// top-level draw and are shared by its whole walk; when one runs out, the commands already made
// stay.
constexpr float kDegrees = 0.017453292f;
// A generator's seeding costs about as much as this many draws.
constexpr int64_t kSeedCost = 624;

using gfx::Mat4;

// Matrices are stored column by column, so column 3, at indices 12 to 14, holds the translation.
// The helpers below multiply on the right: a later call acts in the local space left by the
// earlier ones.
float* col(Mat4& m, int c) { return m.data() + c * 4; }
const float* col(const Mat4& m, int c) { return m.data() + c * 4; }

// M . Rz(deg), M . Rx(-deg), M . Ry(deg) in the column form of the element
// matrix; each only when its angle is not 0 (NaN counts as not 0).
void rotate_z(Mat4& m, float deg) {
  if (deg == 0) return;
  const float c = std::cos(deg * kDegrees), s = std::sin(deg * kDegrees);
  // Both new columns mix both old ones, so they must read from a copy; writing column 0 in place
  // would spoil the input for column 1. At 90 degrees column 0 becomes the old column 1 and column
  // 1 the negated old column 0.
  const Mat4 old = m;
  for (int r = 0; r < 4; ++r) {
    col(m, 0)[r] = c * col(old, 0)[r] + s * col(old, 1)[r];
    col(m, 1)[r] = -s * col(old, 0)[r] + c * col(old, 1)[r];
  }
}
void rotate_x_neg(Mat4& m, float deg) {
  if (deg == 0) return;
  const float c = std::cos(-deg * kDegrees), s = std::sin(-deg * kDegrees);
  const Mat4 old = m;
  for (int r = 0; r < 4; ++r) {
    col(m, 1)[r] = c * col(old, 1)[r] + s * col(old, 2)[r];
    col(m, 2)[r] = c * col(old, 2)[r] - s * col(old, 1)[r];
  }
}
void rotate_y(Mat4& m, float deg) {
  if (deg == 0) return;
  const float c = std::cos(deg * kDegrees), s = std::sin(deg * kDegrees);
  const Mat4 old = m;
  for (int r = 0; r < 4; ++r) {
    col(m, 0)[r] = c * col(old, 0)[r] - s * col(old, 2)[r];
    col(m, 2)[r] = c * col(old, 2)[r] + s * col(old, 0)[r];
  }
}
void scale_columns(Mat4& m, float sx, float sy) {
  for (int r = 0; r < 4; ++r) {
    col(m, 0)[r] *= sx;
    col(m, 1)[r] *= sy;
  }
}
// M . T(x, y).
void translate(Mat4& m, float x, float y) {
  for (int r = 0; r < 4; ++r) col(m, 3)[r] += x * col(m, 0)[r] + y * col(m, 1)[r];
}
// Clears the row that yields z, which puts a quad in the z = 0 plane while x and y keep the
// foreshortening of the x and y rotations. It works on a copy, so the state's own matrix keeps its
// depth for nested elements.
Mat4 flatten_z(Mat4 m) {
  for (int c = 0; c < 4; ++c) col(m, c)[2] = 0;
  return m;
}

// The element a layer shows at frame offset `offset` (the first of the list
// from version 15 on), or none.
const FlatElement* first_element(const FlatLayer& layer, int32_t version, int64_t offset) {
  // Must come before the cast, which would turn a negative offset into a huge index.
  if (offset < 0) return nullptr;
  const auto i = static_cast<uint64_t>(offset);
  if (version >= 15) {
    if (i >= layer.frame_lists.size() || layer.frame_lists[i].empty()) return nullptr;
    return &layer.frame_lists[i].front();
  }
  return i < layer.frames.size() ? &layer.frames[i] : nullptr;
}

bool usable(const gfx::Texture& t) { return t.width > 0 && t.height > 0 && !t.pixels.empty(); }

// State shared by the whole recursion. The stack holds the elements of the enclosing timelines,
// outermost first, as pointers into the document; the particle emitter needs them because it
// chooses per property what to inherit. The root alpha and matrix are kept for the same reason.
struct Walk {
  const FlatPlayer& player;
  const FlatDocument& doc;
  float root_alpha;
  Mat4 root_matrix;
  std::vector<const FlatElement*> stack;
  std::vector<FlatDrawCommand>& out;
  FlatParticleBudget budget;
  int64_t visits = kMaxFlatDrawVisits;

  // The recursion follows nested timeline states, at most kMaxFlatNesting deep.
  void collect(int32_t state, std::span<const FlatLayer> layers, const FlatRenderState& parent) {
    const FlatTimelineState& s = player.states[static_cast<std::size_t>(state)];
    const int64_t f = s.frame;
    // Goes from the last layer to the first, so the quads of layer 0 end up last in the list. The
    // same index i also picks the layer's child state below.
    for (std::size_t i = layers.size(); i-- > 0;) {
      // Layers and elements both draw on one counter. Once it is below zero, the outer levels stop
      // too at their next step, which bounds wide and deep nesting alike.
      if (--visits < 0) return;
      const FlatLayer& layer = layers[i];
      if (layer.type != FlatLayerType::Object || !layer.has_elements || layer.item < 0) continue;
      // Frames count from the layer's own start: with begin 10 and frame_count 5, frames 10 to 14
      // give offsets 0 to 4 and other frames show nothing.
      const int64_t offset = f - layer.begin;
      if (offset < 0 || offset >= layer.frame_count) continue;
      const auto item_index = static_cast<std::size_t>(layer.item);
      const FlatLibraryItem& item = doc.library[item_index];
      if (item.kind == FlatItemKind::Particle) {
        // Passes the root matrix and the stack instead of parent.matrix, since that product
        // already contains rotations, scales and mirrors the emitter may have to leave out.
        flat_emit_particles(player, item_index, offset, layer, parent.alpha, root_alpha, root_matrix, stack, out,
                            budget);
        continue;
      }
      std::span<const FlatElement> elements;
      const auto o = static_cast<uint64_t>(offset);
      if (doc.version >= 15) {
        if (o < layer.frame_lists.size()) elements = layer.frame_lists[o];
      } else if (o < layer.frames.size()) {
        elements = std::span<const FlatElement>(&layer.frames[o], 1);
      }
      for (const FlatElement& e : elements) {
        if (--visits < 0) return;
        const Mat4 em = flat_element_matrix(e, e.x, e.y, true, true, true, e.mirror_horizontal, e.mirror_vertical);
        FlatRenderState child;
        child.matrix = gfx::mat4::multiply(parent.matrix, em);
        // Alpha and multiply are products along the chain, add is a sum: a parent add of 0.2 and
        // an element value of 51 give 0.4. No clamping takes place here.
        child.alpha = parent.alpha * static_cast<float>(e.alpha) / 255.0f;
        for (int c = 0; c < 3; ++c) {
          child.add[c] = parent.add[c] + static_cast<float>(e.add[c]) / 255.0f;
          child.multiply[c] = parent.multiply[c] * static_cast<float>(e.multiply[c]) / 255.0f;
        }
        // Draw mode 0 means that the element takes its parent's mode.
        child.draw_mode = e.draw_mode != 0 ? e.draw_mode : parent.draw_mode;
        switch (item.kind) {
          case FlatItemKind::Cg:
            flat_push_quad(player.textures, static_cast<uint32_t>(item_index), e, child, out);
            break;
          case FlatItemKind::Sequence:
            if (auto t = flat_sequence_texture(player, item_index, offset))
              flat_push_quad(player.textures, *t, e, child, out);
            break;
          case FlatItemKind::Timeline: {
            // With the stack at kMaxFlatNesting entries, a deeper timeline is left out, which also
            // ends a timeline that contains itself.
            if (stack.size() > static_cast<std::size_t>(kMaxFlatNesting - 1)) break;
            // Child states run parallel to the layers, and a negative entry means no child.
            // Several elements of one layer share the same child state, so they show the same
            // nested frame under different matrices.
            if (i >= s.children.size() || s.children[i] < 0) break;
            stack.push_back(&e);
            collect(s.children[i], item.layers, child);
            stack.pop_back();
            break;
          }
          default: break;
        }
      }
    }
  }
};

}  // namespace

// Builds T(x, y) . Rz . S . T(origin), so the origin is measured in unscaled local units. With x
// 100, scale 2, no rotation and origin_x -10, the local zero point lands at 80.
Mat4 flat_root_matrix(const FlatDrawParams& p) {
  const float c = std::cos(p.rotation * kDegrees), s = std::sin(p.rotation * kDegrees);
  Mat4 m{};
  m[0] = c * p.scale_x;
  m[1] = s * p.scale_x;
  m[4] = -s * p.scale_y;
  m[5] = c * p.scale_y;
  m[10] = 1;
  m[12] = p.x;
  m[13] = p.y;
  m[15] = 1;
  translate(m, static_cast<float>(p.origin_x), static_cast<float>(p.origin_y));
  return m;
}

// A local point is mirrored first, then shifted by the pivot, scaled, rotated by y, x and z, and
// last moved to (x, y). Mirroring is therefore about local zero, not the pivot: with pivot_x 10,
// local x 10 lands on x, or local x -10 when mirrored. The flags let the particle emitter drop
// single steps.
Mat4 flat_element_matrix(const FlatElement& e, float x, float y, bool rotate, bool scale, bool pivot,
                         bool mirror_horizontal, bool mirror_vertical) {
  Mat4 m = gfx::mat4::identity();
  m[12] = x;
  m[13] = y;
  if (rotate) {
    rotate_z(m, e.rotation_z);
    rotate_x_neg(m, e.rotation_x);
    rotate_y(m, e.rotation_y);
  }
  if (scale) scale_columns(m, e.scale_x, e.scale_y);
  if (pivot) translate(m, -static_cast<float>(e.pivot_x), -static_cast<float>(e.pivot_y));
  if (mirror_horizontal) scale_columns(m, -1, 1);
  if (mirror_vertical) scale_columns(m, 1, -1);
  return m;
}

void flat_push_quad(const std::vector<gfx::Texture>& textures, uint32_t texture, const FlatElement& e,
                    const FlatRenderState& state, std::vector<FlatDrawCommand>& out) {
  if (texture >= textures.size()) return;
  const gfx::Texture& t = textures[texture];
  if (!usable(t)) return;
  const int32_t W = t.width, H = t.height;
  // The sub-rectangle is x, y, width, height and counts when both sizes are nonzero; otherwise the
  // whole texture is shown.
  const bool sub = e.sub_rect[2] != 0 && e.sub_rect[3] != 0;
  const float w = static_cast<float>(sub ? e.sub_rect[2] : W), h = static_cast<float>(sub ? e.sub_rect[3] : H);
  float ox = 0, oy = 0;
  // Modes 1 to 9 form a 3 by 3 grid of anchor points, row by row. Mode 5 on a 100 by 40 image
  // gives column 1 and row 1, so a shift of -50, -20. Other modes anchor at the image's corner.
  if (e.origin_mode >= 1 && e.origin_mode <= 9) {
    const int32_t column = (e.origin_mode - 1) % 3, row = (e.origin_mode - 1) / 3;
    ox = -static_cast<float>(column) * w / 2;
    oy = -static_cast<float>(row) * h / 2;
  }
  FlatDrawCommand cmd;
  cmd.matrix = flatten_z(state.matrix);
  // The final matrix maps the unit square to the whole texture, not to the sub-rectangle, so the
  // rectangle's corner is subtracted here. With a rectangle at x 32, 16 wide, and mode 5, the
  // shift is -8 - 32 = -40, and texel 32 lands at -8.
  translate(cmd.matrix, ox - static_cast<float>(e.sub_rect[0]), oy - static_cast<float>(e.sub_rect[1]));
  scale_columns(cmd.matrix, static_cast<float>(W), static_cast<float>(H));
  cmd.source_rect = sub ? e.sub_rect : std::array<int32_t, 4>{0, 0, W, H};
  cmd.texture = texture;
  cmd.alpha = state.alpha;
  cmd.add = state.add;
  cmd.multiply = state.multiply;
  cmd.draw_mode = state.draw_mode;
  out.push_back(cmd);
}

std::optional<uint32_t> flat_sequence_texture(const FlatPlayer& player, std::size_t item, int64_t frame) {
  if (item >= player.sequences.size() || !player.document || item >= player.document->library.size())
    return std::nullopt;
  const std::vector<uint32_t>& list = player.sequences[item];
  const int64_t k = static_cast<int64_t>(list.size());
  if (k == 0) return std::nullopt;
  // A single image must return here: the back-and-forth mode below would get a period of 0 and
  // divide by it.
  if (k == 1) return list[0];
  const FlatLibraryItem& it = player.document->library[item];
  const int64_t r = it.frames_per_image;
  const int64_t p = r < 1 ? 0 : std::max<int64_t>(frame, 0) / r;
  int64_t index = 0;
  switch (it.sequence_mode) {
    case 2: {
      // Plays forward and back without repeating the end images. Four images have period 6 and
      // give 0, 1, 2, 3, 2, 1.
      const int64_t period = 2 * k - 2;
      const int64_t q = p >= period ? p % period : p;
      index = q < k ? q : period - q;
      break;
    }
    // Mode 1 loops, mode 0 holds the last image, and an unknown mode stays on the first.
    case 1: index = p < k ? p : p % k; break;
    case 0: index = std::min(p, k - 1); break;
    default: index = 0; break;
  }
  return list[static_cast<std::size_t>(index)];
}

void flat_draw_list_into(const FlatPlayer& player, const FlatDrawParams& params, std::vector<FlatDrawCommand>& out) {
  // The list is cleared before the checks, so a player with nothing loaded gives an empty list,
  // not the previous frame's. Passing the same vector again reuses its memory.
  out.clear();
  if (!player.document || !player.root_state()) return;
  FlatRenderState root;
  root.matrix = flat_root_matrix(params);
  root.alpha = static_cast<float>(params.alpha) / 255.0f;
  root.add = params.add;
  root.multiply = params.multiply;
  root.draw_mode = params.draw_filter;
  Walk walk{player, *player.document, root.alpha, root.matrix, {}, out, {}};
  walk.stack.reserve(kMaxFlatNesting);
  walk.collect(player.root, player.document->layers, root);
}

std::vector<FlatDrawCommand> flat_draw_list(const FlatPlayer& player, const FlatDrawParams& params) {
  std::vector<FlatDrawCommand> out;
  flat_draw_list_into(player, params, out);
  return out;
}

// ---------------------------------------------------------------- particles

namespace {

struct Draws {
  core::Mt19937 rng;
  FlatParticleBudget& budget;
  // Gives a value from 0 to 1; 1 itself can occur, because the highest integers round up as
  // floats. The budget may fall below zero here, since it is tested between particles and in the
  // spread loop, not at each draw.
  float next() {
    --budget.draws;
    return static_cast<float>(rng.next_u32()) * 2.3283064e-10f;
  }
};

std::array<float, 3> normalised_or_z(std::array<float, 3> v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negated test so that NaN is caught too. The fallback points along z, which means
  // no movement in the picture.
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 1};
  return {v[0] / len, v[1] / len, v[2] / len};
}

std::array<float, 3> random_unit(Draws& d) {
  const float a = d.next() - 0.5f, b = d.next() - 0.5f, c = d.next() - 0.5f;
  return normalised_or_z({a, b, c});
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Start and end offsets of a value with a range, from two draws.
std::pair<float, float> offsets(Draws& d, const std::array<float, 4>& v, bool same) {
  const float s = v[1] * (d.next() - 0.5f);
  // The second draw is made even when its value goes unused, so the flag does not shift the later
  // random values. The array is start, start range, end, end range: a range of 10 and a draw of
  // 0.75 give +2.5.
  const float e_draw = d.next();
  return {s, same ? s : v[3] * (e_draw - 0.5f)};
}

// Particles emitted at emission frame i of a layer n frames long.
int64_t emitted_at(int64_t i, int64_t count, int64_t n, int64_t lifetime) {
  // Emission ends one lifetime before the layer does. If the layer is no longer than a lifetime,
  // the whole count comes at frame 0, the one emission frame the caller then visits.
  const int64_t g = n - lifetime;
  if (g < 1) return count;
  if (count == 1) return i == 0 ? 1 : 0;
  if (count >= g + 1) {
    // The product comes before the single-precision quotient, so the shares
    // of the frames add up to the count.
    const auto share = [&](int64_t k) {
      return int64_t{core::saturating_i32(std::floor(static_cast<float>(k * count) / static_cast<float>(g + 1)))};
    };
    // Differences of a running total lose no particle to rounding: 10 particles over 3 frames have
    // totals 0, 3, 6, 10 and come out as 3, 3, 4.
    return share(i + 1) - share(i);
  }
  if (i == 0) return 1;
  // Fewer particles than frames: one comes at frame 0 and the rest are spread over the g frames
  // after it. A count of 3 with g = 5 emits at frames 0, 3 and 5.
  return (i * (count - 1)) / g - ((i - 1) * (count - 1)) / g;
}

}  // namespace

void flat_emit_particles(const FlatPlayer& player, std::size_t item, int64_t f, const FlatLayer& layer,
                         float parent_alpha, float root_alpha, const Mat4& root_matrix,
                         const std::vector<const FlatElement*>& stack, std::vector<FlatDrawCommand>& out,
                         FlatParticleBudget& budget) {
  const FlatDocument& doc = *player.document;
  const FlatParticleParams& p = doc.library[item].particle;
  if (doc.fps <= 0 || p.count <= 0 || p.lifetime <= 0 || p.texture_item < 0) return;
  const auto tex_item = static_cast<std::size_t>(p.texture_item);
  const bool sequence = doc.library[tex_item].kind == FlatItemKind::Sequence;
  const std::optional<uint32_t> t0 =
      sequence ? flat_sequence_texture(player, tex_item, 0) : std::optional<uint32_t>(static_cast<uint32_t>(tex_item));
  if (!t0 || *t0 >= player.textures.size() || !usable(player.textures[*t0])) return;
  // An origin outside 1 to 9 means the centre. For a sequence the offset comes from its first
  // image and serves the later images too.
  const int32_t origin = p.origin_mode >= 1 && p.origin_mode <= 9 ? p.origin_mode - 1 : 4;
  const float off_x = -static_cast<float>(origin % 3) * static_cast<float>(player.textures[*t0].width) / 2;
  const float off_y = -static_cast<float>(origin / 3) * static_cast<float>(player.textures[*t0].height) / 2;
  const float k = doc.particle_scale_b == 0 ? 1.0f : static_cast<float>(doc.particle_scale_a) / doc.particle_scale_b;

  const bool all = p.inherit_all;
  const bool rot = all || p.inherit_rotation, scl = all || p.inherit_scale;
  const auto mirrors = [&](const FlatElement& e) {
    return std::pair{(all || p.inherit_mirror_h) && e.mirror_horizontal,
                     (all || p.inherit_mirror_v) && e.mirror_vertical};
  };
  // The enclosing elements' positions are always applied; rotation, scale, pivot and mirror follow
  // the inherit flags. These elements are those of the current frame, so living particles move
  // along with their parent timelines.
  Mat4 chain = root_matrix;
  for (const FlatElement* e : stack) {
    const auto [mh, mv] = mirrors(*e);
    chain = gfx::mat4::multiply(chain, flat_element_matrix(*e, e->x, e->y, rot, scl, all, mh, mv));
  }

  const int64_t L = p.lifetime, n = layer.frame_count;
  // Selects the emission frames whose particles are still alive, at ages 0 to L - 1. With L = 10,
  // n = 30 and f = 25 these are frames 16 to 20.
  const int64_t first = std::max<int64_t>(f - L + 1, 0);
  const int64_t last = std::min<int64_t>(f, std::max<int64_t>(n - L, 0));
  const float fps = static_cast<float>(doc.fps);
  for (int64_t i = first; i <= last; ++i) {
    if (budget.particles <= 0 || budget.draws <= 0) return;
    --budget.draws;  // visiting an emission frame costs a draw, so a long life cannot stall a frame
    // Taken at the emission frame, not the current one, so a particle keeps the position, alpha
    // and tint its layer element had at birth.
    const FlatElement* e = first_element(layer, doc.version, i);
    if (!e) continue;
    const int64_t number = emitted_at(i, p.count, n, L);
    if (number < 1) continue;
    const int64_t age = f - i;
    float fade = 1;
    if (p.fade_in > 0 && age < p.fade_in)
      fade = static_cast<float>(age) / static_cast<float>(p.fade_in);
    else if (p.fade_out > 0 && L - p.fade_out < age)
      fade = static_cast<float>(L - age) / static_cast<float>(p.fade_out);
    // With a fade-in, age 0 gives 0 and is skipped, before the costly seeding. With L = 20 and a
    // fade_out of 5, age 18 gives 2 / 5 = 0.4.
    if (!(fade > 0)) continue;
    std::optional<uint32_t> tex = sequence ? flat_sequence_texture(player, tex_item, age)
                                           : std::optional<uint32_t>(static_cast<uint32_t>(tex_item));
    if (!tex) continue;

    const float alpha =
        ((all || p.inherit_alpha) ? static_cast<float>(e->alpha) / 255.0f * parent_alpha : root_alpha) * fade;
    std::array<float, 3> add{0, 0, 0}, mul{1, 1, 1};
    for (int c = 0; c < 3; ++c) {
      if (all || p.inherit_add) add[c] = static_cast<float>(e->add[c]) / 255.0f;
      if (all || p.inherit_multiply) mul[c] = static_cast<float>(e->multiply[c]) / 255.0f;
    }
    const int32_t draw_mode = p.draw_mode != 0 ? p.draw_mode : ((all || p.inherit_draw_mode) ? e->draw_mode : 0);
    const auto [mh, mv] = mirrors(*e);
    const Mat4 world = gfx::mat4::multiply(chain, flat_element_matrix(*e, e->x, e->y, rot, scl, all, mh, mv));

    float motion_x = 0, motion_y = 0;
    // Modes 2 and 3 follow the emitter's own movement, forward or reversed. Frame 0 has no
    // predecessor and uses the step to frame 1. An emitter at rest gives a zero vector, which
    // later becomes the z direction.
    if (p.direction_mode == 2 || p.direction_mode == 3) {
      const FlatElement* a = nullptr;
      const FlatElement* b = nullptr;
      if (i > 0) {
        a = e;
        b = first_element(layer, doc.version, i - 1);
      } else if (n >= 2) {
        a = first_element(layer, doc.version, 1);
        b = e;
      }
      if (a && b) {
        motion_x = a->x - b->x;
        motion_y = a->y - b->y;
      }
      if (p.direction_mode == 3) {
        motion_x = -motion_x;
        motion_y = -motion_y;
      }
    }

    budget.draws -= kSeedCost;
    // Each emission frame has its own stream, whose seed does not depend on f. That is what keeps
    // a particle the same from one drawn frame to the next. The product wraps as unsigned.
    Draws d{core::Mt19937(static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(p.seed)), budget};
    const float t = static_cast<float>(age) / static_cast<float>(L);
    const float ts = static_cast<float>(age) / fps;
    float y_g = 0;
    if (p.gravity) {
      // With mass and drag, the fall nears a constant speed; without either, it is plain free
      // fall, 4.9 after one second, which also avoids dividing by zero.
      if (p.mass != 0 && p.drag != 0) {
        const float cm = p.drag / p.mass;
        y_g = (ts - (1 - std::exp(-cm * ts)) / cm) * p.mass * 9.8f / p.drag;
      } else {
        y_g = 4.9f * ts * ts;
      }
    }
    // Index 0 merely gives the reference something to bind to; drawable keeps that texture from
    // being shown.
    const gfx::Texture& tt = player.textures[*tex < player.textures.size() ? *tex : 0];
    const bool drawable = *tex < player.textures.size() && usable(tt);

    for (int64_t q = 0; q < number; ++q) {
      if (budget.particles <= 0 || budget.draws <= 0) return;
      --budget.particles;
      // From here on the order and number of draws decide the look of the later particles in this
      // emission frame. Adding, removing or reordering a draw changes existing effects.
      const auto [size_s, size_e] = offsets(d, p.size, p.same_random_size_ends);
      const auto [sx_s, sx_e] = offsets(d, p.scale_x, p.same_random_size_ends);
      const auto [sy_s, sy_e] = offsets(d, p.scale_y, p.same_random_size_ends);

      float px = 0, py = 0;
      if (p.shape == 1 || p.shape == 2) {
        const float u = d.next() - 0.5f, v = d.next() - 0.5f;
        // Shape 1 takes a direction in space and drops its z, which fills the inside of a disc;
        // shape 2 stays at the full radius. A shape_a of 50, a shape_b of 20 and a draw of 0.5
        // give radius 35.
        const float w = p.shape == 1 ? d.next() - 0.5f : 0.0f;
        const float len = std::sqrt(u * u + v * v + w * w);
        float ux = 0, uy = 0;
        if (len > 0 && std::isfinite(len)) {
          ux = u / len;
          uy = v / len;
        }
        const float radius = p.shape_b + (p.shape_a - p.shape_b) * d.next();
        px = ux * radius;
        py = uy * radius;
      } else if (p.shape == 3) {
        px = (d.next() - 0.5f) * p.shape_a;
        py = (d.next() - 0.5f) * p.shape_b;
      } else {
        // Discarded, but it holds a place in the stream; without it the values that follow would
        // shift.
        d.next();
      }

      const auto [rx_s, rx_e] = offsets(d, p.rotation_x, p.same_random_rotation_ends);
      const auto [ry_s, ry_e] = offsets(d, p.rotation_y, p.same_random_rotation_ends);
      const auto [rz_s, rz_e] = offsets(d, p.rotation_z, p.same_random_rotation_ends);

      std::array<float, 3> dir;
      switch (p.direction_mode) {
        case 0: dir = random_unit(d); break;
        case 2:
        case 3: dir = {motion_x, motion_y, 0}; break;
        case 4: {
          std::array<float, 3> axis = p.direction;
          const float sq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
          axis = sq < 1e-12f || !std::isfinite(sq) ? std::array<float, 3>{0, 0, 1} : normalised_or_z(axis);
          // Picks a perpendicular that cannot have zero length, then turns it about the axis by a
          // random angle. For axis (0, 0, 1) the directions form a full circle in the picture
          // plane.
          const std::array<float, 3> perp = std::fabs(axis[0]) <= std::fabs(axis[2])
                                                ? normalised_or_z({0, -axis[2], axis[1]})
                                                : normalised_or_z({-axis[1], axis[0], 0});
          const float angle = 2 * 3.14159265f * d.next();
          const float c = std::cos(angle), s = std::sin(angle);
          const std::array<float, 3> cross{axis[1] * perp[2] - axis[2] * perp[1], axis[2] * perp[0] - axis[0] * perp[2],
                                           axis[0] * perp[1] - axis[1] * perp[0]};
          dir = {perp[0] * c + cross[0] * s, perp[1] * c + cross[1] * s, perp[2] * c + cross[2] * s};
          break;
        }
        default: dir = p.direction; break;
      }
      dir = normalised_or_z(dir);

      const float half = p.spread * kDegrees * d.next() * 0.5f;
      if (half > 0) {
        const float limit = std::cos(half);
        // Tries random directions until one lies within the drawn half angle of dir. A spread of
        // 60 and a draw of 1 give 30 degrees, a limit of about 0.866. If the tries or the budget
        // run out, dir stays as it was.
        for (int32_t tries = 0; tries < kMaxFlatSpreadTries && budget.draws > 0; ++tries) {
          const std::array<float, 3> v = random_unit(d);
          if (v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2] > limit) {
            dir = v;
            break;
          }
        }
      }

      // A randomness of 20 gives factors from 0.9 to 1.1. The same factor scales speed,
      // acceleration, curve amount and curve exponent.
      const float s = 1 - (d.next() - 0.5f) * p.speed_randomness * 0.01f;
      const float dx = dir[0], dy = dir[1];
      float dist = 0;
      {
        const float u = p.speed * s, acc = p.acceleration * s;
        float time = ts;
        // A braking particle stops instead of turning back: speed 100 and acceleration -50 cap the
        // time at 2 seconds and the distance at 100.
        if (acc < 0 && u != 0) time = std::min(ts, std::fabs(u / acc));
        dist = u * time + acc / 2 * time * time;
        const float curve = p.curve_amount * s;
        if (curve != 0) {
          const float b = static_cast<float>(age) / static_cast<float>(L);
          const float ex = p.curve_exponent * s;
          // Extra distance over the life: exponents above 1 start slowly, those below -1 start
          // fast, and the rest are linear. At half life an amount of 100 gives 25 for exponent 2,
          // 75 for -2 and 50 for 1.
          if (ex > 1)
            dist += curve * std::pow(b, ex);
          else if (ex < -1)
            dist += curve * (1 - std::pow(1 - b, -ex));
          else
            dist += curve * b;
        }
      }

      const float size = lerp(p.size[0] + size_s, p.size[2] + size_e, t);
      const float scale_x = lerp(p.scale_x[0] + sx_s, p.scale_x[2] + sx_e, t);
      const float scale_y = lerp(p.scale_y[0] + sy_s, p.scale_y[2] + sy_e, t);
      const float rot_x = lerp(p.rotation_x[0] + rx_s, p.rotation_x[2] + rx_e, t);
      const float rot_y = lerp(p.rotation_y[0] + ry_s, p.rotation_y[2] + ry_e, t);
      float rot_z = lerp(p.rotation_z[0] + rz_s, p.rotation_z[2] + rz_e, t);
      // The 90 degrees make an image whose top is at negative y point along its path: direction
      // (0, -1) has angle -90 and gets no turn. Gravity does not enter this angle.
      if (p.orient_along_motion && (dx != 0 || dy != 0)) rot_z += std::atan2(dy, dx) * 57.29578f + 90;

      if (!drawable) continue;
      Mat4 pm = gfx::mat4::identity();
      // The document's particle scale applies to the distances travelled and the spawn offset, not
      // to the image size.
      pm[12] = (px + dist * dx) * k;
      pm[13] = (py + dist * dy + y_g) * k;
      rotate_z(pm, rot_z);
      rotate_x_neg(pm, rot_x);
      rotate_y(pm, rot_y);
      scale_columns(pm, scale_x * size, scale_y * size);
      translate(pm, off_x, off_y);
      FlatDrawCommand cmd;
      // Flattening comes after the product with world, so that rotations out of the plane still
      // shorten x and y. The texture size is then applied as in flat_push_quad, for a unit square.
      cmd.matrix = flatten_z(gfx::mat4::multiply(world, pm));
      scale_columns(cmd.matrix, static_cast<float>(tt.width), static_cast<float>(tt.height));
      cmd.source_rect = {0, 0, tt.width, tt.height};
      cmd.texture = *tex;
      cmd.alpha = alpha;
      cmd.add = add;
      cmd.multiply = mul;
      cmd.draw_mode = draw_mode;
      out.push_back(cmd);
    }
  }
}

}  // namespace parts
