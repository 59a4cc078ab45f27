// Part entries of the scene, part placement, the draw gates and the cover tests.
#include "parts/draw.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "gfx/draw.h"
#include "parts/compose.h"
#include "parts/flash.h"
#include "parts/flat_draw.h"

namespace parts {

namespace {

using gfx::Mat4;
namespace mat4 = gfx::mat4;

// Degrees to radians, with the factor the placement has always used.
constexpr float kDegreesToRadians = 0.017453292f;
// Walk limits: ancestors whose clip areas count, and the parts a check-box
// link walk looks at (the part and 255 ancestors). The part tree refuses
// cycles, so these only bound the work on very deep trees.
constexpr int kMaxClipParents = 64;
constexpr int kMaxCheckBoxWalk = 256;

// Matrices are column-major: m[4 * column + row], so m[6] is row 2 of column 1. A turn of 90
// degrees takes the y axis to the z axis.
Mat4 rotate_x(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  Mat4 m = mat4::identity();
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
  return m;
}
// At 90 degrees the z axis goes to the x axis and the x axis to minus z, hence the minus sign in
// column 0, unlike the other two turns.
Mat4 rotate_y(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  Mat4 m = mat4::identity();
  m[0] = c;
  m[2] = -s;
  m[8] = s;
  m[10] = c;
  return m;
}
// At 90 degrees the x axis goes to the y axis, which is a clockwise turn where y grows downward.
Mat4 rotate_z(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  Mat4 m = mat4::identity();
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}

// T(x, y) · Rx · Ry · Rz · S(mag) of a part's composed parameters, a rotation
// of exactly 0 left out.
Mat4 part_frame(const PartParams& c, float x, float y) {
  // A point meets these from right to left: magnified, turned about z, y and x, then moved, so the
  // position itself is never scaled. For a part at (100, 50) with magnification 2 and a z turn of
  // 90 degrees, the point (10, 0) becomes (20, 0), then (0, 20), then (100, 70).
  Mat4 m = mat4::translate(x, y);
  if (c.rotate_x != 0) m = mat4::multiply(m, rotate_x(c.rotate_x * kDegreesToRadians));
  if (c.rotate_y != 0) m = mat4::multiply(m, rotate_y(c.rotate_y * kDegreesToRadians));
  if (c.rotate_z != 0) m = mat4::multiply(m, rotate_z(c.rotate_z * kDegreesToRadians));
  return mat4::multiply(m, mat4::scale(c.mag_x, c.mag_y, 1));
}

// Drawing is flat: the depth row goes and the w row is (0, 0, 0, 1).
Mat4 flatten(Mat4 m) {
  // Has to be the last step. With turns about both x and y, the depth that one gives a point feeds
  // into the y of the other, so dropping depth earlier would change the picture. What remains is
  // foreshortening without perspective: an x turn of 60 degrees halves the height.
  m[2] = m[6] = m[10] = m[14] = 0;
  m[3] = m[7] = m[11] = 0;
  m[15] = 1;
  return m;
}

// Tells whether there is something to draw, not whether the pixel buffer is as long as width and
// height ask; code that indexes pixels has to check that itself.
bool usable(const gfx::Texture& t) { return t.width > 0 && t.height > 0 && !t.pixels.empty(); }

// The matrix takes the unit square to target pixels, so the size must already be part of it.
// Colours and alpha go from a scale of 255 to one of 1: alpha 51 becomes 0.2. The colour offsets
// are not clamped here.
gfx::quad::Quad part_quad(const Part& p, const Mat4& m, std::array<int32_t, 4> source_rect) {
  gfx::quad::Quad q;
  q.matrix = m;
  q.source_rect = source_rect;
  const PartParams& c = p.composed;
  for (int i = 0; i < 3; ++i) q.add[i] = static_cast<float>(c.color_offset[i]) / 255.0f;
  q.multiply = {c.multiply_color.r / 255.0f, c.multiply_color.g / 255.0f, c.multiply_color.b / 255.0f};
  q.blend_rate = c.alpha / 255.0f;
  q.blend = gfx::quad::QuadBlend::filter(static_cast<uint32_t>(p.draw_filter));
  return q;
}

// The clip rectangle is no argument: it is read from this thread's current_clip_rect(), which
// draw_part_in sets before it draws.
void draw_texture_quad(gfx::Texture& target, const gfx::Texture& source, const Part& p, const Mat4& m,
                       std::array<int32_t, 4> source_rect, const gfx::quad::PartClipper* clipper,
                       const DrawServices& services) {
  gfx::quad::draw_quad_gl(target, source, part_quad(p, m, source_rect), clipper, current_clip_rect(), services.pool,
                          services.gl);
}

// Whole means that width and height are both 0. If just one of them is 0, the area is used as
// given and is empty.
std::array<int32_t, 4> area_or_whole(const Rect& area, const gfx::Texture& t) {
  if (area.width != 0 || area.height != 0) return {area.x, area.y, area.width, area.height};
  return {0, 0, t.width, t.height};
}

// The surface area picks the source pixels alone; the size on the target still comes from the
// state's content size through part_transform.
void draw_state_texture(const Part& p, const PartState& s, gfx::Texture& target, const gfx::quad::PartClipper* k,
                        const DrawServices& services) {
  draw_texture_quad(target, s.texture, p, part_transform(p, s), area_or_whole(s.surface_area, s.texture), k, services);
}

// The rows a draw may touch: the whole target, or one band of it.
struct Rows {
  // y0 is included and y1 is not, so neighbouring bands can share a bound. The defaults stand for
  // the whole target, and draw_part_in tests for exactly these two values.
  int32_t y0 = 0, y1 = INT32_MAX;
};

void draw_cached_image(const Part& p, const CachedImage& image, gfx::Texture& target, const gfx::quad::PartClipper* k,
                       const DrawServices& services, Rows rows) {
  // Added in 64 bits, because two large int32 values could overflow before the change to float.
  const float x = static_cast<float>(static_cast<int64_t>(p.composed.x) + image.x);
  const float y = static_cast<float>(static_cast<int64_t>(p.composed.y) + image.y);
  Mat4 m = part_frame(p.composed, x, y);
  m = mat4::multiply(m, mat4::translate(static_cast<float>(image.offset_x), static_cast<float>(image.offset_y)));
  m = flatten(mat4::multiply(m, mat4::scale(static_cast<float>(image.width), static_cast<float>(image.height), 1)));
  // Read before the quad is drawn, so it describes the target as it came in. The repair afterwards
  // keeps to the given rows, so bands on other threads do not write each other's rows.
  const bool opaque_target = !target.has_alpha && !target.rgb_storage;
  draw_texture_quad(target, image.texture, p, m, {0, 0, image.texture.width, image.texture.height}, k, services);
  // The target stays without alpha: its rows are opaque again, in the copy
  // (GPU or main memory) that holds the quad.
  if (opaque_target) gfx::quad::make_rows_opaque(target, rows.y0, rows.y1);
}

// A translation drawn in place of the state's content: at the composed
// position moved by the slot's shift, its rectangle at the slot's offset in
// the part's own space, so the part's turn and magnification apply.
void draw_overlay_slot(const Part& p, const OverlaySlot& slot, gfx::Texture& target, const gfx::quad::PartClipper* k,
                       const DrawServices& services) {
  // The shift moves the part's position and is neither turned nor magnified; the slot's offset
  // below comes after the frame and is both. With magnification 2, a shift of 10 moves the picture
  // 10 pixels and an offset of 10 moves it 20.
  const float x = static_cast<float>(static_cast<int64_t>(p.composed.x) + slot.shift_x);
  const float y = static_cast<float>(static_cast<int64_t>(p.composed.y) + slot.shift_y);
  Mat4 m = part_frame(p.composed, x, y);
  m = mat4::multiply(m, mat4::translate(static_cast<float>(slot.offset_x), static_cast<float>(slot.offset_y)));
  m = flatten(mat4::multiply(m, mat4::scale(static_cast<float>(slot.width), static_cast<float>(slot.height), 1)));
  // The slot's texture is dereferenced without a test, so the caller must have found it present
  // and usable, as draw_part_in does.
  draw_texture_quad(target, *slot.texture, p, m, {0, 0, slot.texture->width, slot.texture->height}, k, services);
}

// A state's image fields for a one-off draw, placed for another picture.
PartState placed_copy(const Part& p, const PartState& s, int32_t width, int32_t height, bool apply_origin) {
  // The engine's state is const while drawing, so another picture's size goes into a fresh
  // PartState that part_transform can read. The texture is not carried over. With apply_origin the
  // origin is worked out again for the new size; without it the state's own origin stays.
  PartState copy;
  copy.origin_x = s.origin_x;
  copy.origin_y = s.origin_y;
  copy.draw_rect = s.draw_rect;
  copy.surface_area = s.surface_area;
  copy.content_width = width;
  copy.content_height = height;
  if (apply_origin) apply_origin_mode(copy, p.origin_mode, p.own.x, p.own.y);
  return copy;
}

// The whole-pixel test of a cover: the offset when the state is drawn 1:1.
std::optional<std::pair<int32_t, int32_t>> one_to_one_offset(const Part& p, const PartState& s) {
  // No value means the texture's pixels do not fall one to one on target pixels, so the cover
  // tests cannot compare the two by a plain offset.
  return gfx::quad::whole_pixel_offset(part_transform(p, s), s.texture.width, s.texture.height);
}

// Step 1 of both cover tests, without the check-box link.
bool plainly_drawn(const Part& p, bool message_window_show) {
  // Errs towards no: a part linked to the cursor is refused even while it is shown. The check-box
  // link is left to the callers, as one of them has no engine state to follow it with.
  const PartParams& c = p.composed;
  return c.show && (!p.message_window_show_link || message_window_show) && p.on_cursor_show_link == -1 &&
         c.alpha == 255 && p.draw_filter == 0 && c.alpha_clipper <= 0;
}

// In texture pixels, with right and bottom excluded.
struct DrawnArea {
  int32_t left, top, right, bottom;
};
// The surface area cut to the texture: x -5 and width 20 on a texture 10 wide give left 0 and
// right 10. The sums are in 64 bits so that a huge area cannot wrap to a small one.
DrawnArea drawn_area(const PartState& s) {
  const int32_t w = s.texture.width, h = s.texture.height;
  const Rect& a = s.surface_area;
  if (a.width == 0 && a.height == 0) return {0, 0, w, h};
  const int64_t right = int64_t{a.x} + a.width, bottom = int64_t{a.y} + a.height;
  return {std::max(a.x, 0), std::max(a.y, 0), static_cast<int32_t>(std::min<int64_t>(right, w)),
          static_cast<int32_t>(std::min<int64_t>(bottom, h))};
}

}  // namespace

std::optional<gfx::quad::PixelRect>& current_clip_rect() {
  // One rectangle per thread: bands drawn at the same time each set their own, and none sees
  // another's clip.
  thread_local std::optional<gfx::quad::PixelRect> rect;
  return rect;
}

namespace {

// A FLAT state: its frame through the CPU compositor's batch (item by item
// when the batch declines, or always with a GL back end, whose quads draw on
// the GPU copy of the target), then the state's own texture whole over it.
void draw_flat_state(const Part& p, const PartState& s, gfx::Texture& target, const gfx::quad::PartClipper* k,
                     const DrawServices& services) {
  if (const FlatContent* flat = s.as<FlatContent>()) {
    const PartParams& c = p.composed;
    FlatDrawParams d;
    d.origin_x = s.origin_x;
    d.origin_y = s.origin_y;
    d.alpha = c.alpha;
    for (int i = 0; i < 3; ++i) d.add[i] = static_cast<float>(c.color_offset[i]) / 255.0f;
    d.x = static_cast<float>(c.x);
    d.y = static_cast<float>(c.y);
    // The turn is handed over in degrees here, while draw_flash_state hands it over in radians.
    // Turns about x and y are not passed on, so they affect just the state's own texture below.
    d.rotation = c.rotate_z;
    d.scale_x = c.mag_x;
    d.scale_y = c.mag_y;
    d.multiply = {c.multiply_color.r / 255.0f, c.multiply_color.g / 255.0f, c.multiply_color.b / 255.0f};
    d.draw_filter = p.draw_filter;
    const std::vector<FlatDrawCommand> commands = flat_draw_list(flat->player, d);
    const auto& textures = flat->player.textures;
    if (gfx::quad::draws_quads(services.gl) ||
        !gfx::quad::compose_rows(target, textures, commands, k, current_clip_rect(), services.pool)) {
      for (const FlatDrawCommand& cmd : commands) {
        // A command may name a texture the player does not have; it is skipped and the rest are
        // still drawn.
        if (cmd.texture >= textures.size()) continue;
        gfx::quad::Quad q{cmd.matrix, cmd.source_rect,
                          cmd.add,    cmd.multiply,
                          cmd.alpha,  gfx::quad::QuadBlend::filter(static_cast<uint32_t>(cmd.draw_mode))};
        gfx::quad::draw_quad_gl(target, textures[cmd.texture], q, k, current_clip_rect(), services.pool, services.gl);
      }
    }
  }
  // Drawn even when the state holds no flat content, and from the whole texture, whatever
  // surface_area says.
  if (usable(s.texture))
    draw_texture_quad(target, s.texture, p, part_transform(p, s), {0, 0, s.texture.width, s.texture.height}, k,
                      services);
}

// A flash state: its shapes, each the bitmap its id names, in blend-mode form.
void draw_flash_state(const Part& p, const PartState& s, gfx::Texture& target, const gfx::quad::PartClipper* k,
                      const DrawServices& services) {
  const FlashContent* flash = s.as<FlashContent>();
  if (!flash) return;
  const PartParams& c = p.composed;
  FlashDrawParams d;
  d.origin_x = s.origin_x;
  d.origin_y = s.origin_y;
  d.alpha = c.alpha;
  // The colour offsets go over as plain integers, not divided by 255 as for a flat state.
  d.add = {c.color_offset[0], c.color_offset[1], c.color_offset[2]};
  d.x = static_cast<float>(c.x);
  d.y = static_cast<float>(c.y);
  d.rotation = c.rotate_z * kDegreesToRadians;
  d.scale_x = c.mag_x;
  d.scale_y = c.mag_y;
  // Red is in the lowest byte: red 0x10, green 0x20 and blue 0x30 give 0x302010.
  d.multiply = uint32_t{c.multiply_color.r} | uint32_t{c.multiply_color.g} << 8 | uint32_t{c.multiply_color.b} << 16;
  for (const FlashDrawCommand& cmd : flash_draw_list(flash->player, d)) {
    // Shapes whose id has no bitmap are left out.
    const auto it = flash->player.bitmaps.find(cmd.bitmap);
    if (it == flash->player.bitmaps.end()) continue;
    gfx::quad::Quad q{cmd.matrix,   cmd.source_rect, cmd.add,
                      cmd.multiply, cmd.alpha,       gfx::quad::QuadBlend::blend_mode(cmd.blend)};
    gfx::quad::draw_quad_gl(target, it->second, q, k, current_clip_rect(), services.pool, services.gl);
  }
}

}  // namespace

// Takes the unit square to content size, shifts it by the origin, then applies the part's
// magnification, turn and position. A 100 by 40 state with origin (-50, -20) is centred on the
// part; at magnification 2 it reaches 100 pixels to either side and 40 up and down.
gfx::Mat4 part_transform(const Part& part, const PartState& state) {
  const PartParams& c = part.composed;
  Mat4 m = part_frame(c, static_cast<float>(c.x), static_cast<float>(c.y));
  m = mat4::multiply(m, mat4::translate(static_cast<float>(state.origin_x), static_cast<float>(state.origin_y)));
  const float cw = static_cast<float>(state.content_width), ch = static_cast<float>(state.content_height);
  Mat4 d;
  // A mirror flips by a negative scale and is moved back by the same size, so the picture fills
  // the same rectangle: with width 100, the left edge 0 goes to 100 and the right edge 1 to 0.
  switch (part.deform) {
    case 1: d = mat4::multiply(mat4::translate(cw, 0), mat4::scale(-cw, ch, 1)); break;  // mirrored left to right
    case 2: d = mat4::multiply(mat4::translate(0, ch), mat4::scale(cw, -ch, 1)); break;  // mirrored top to bottom
    default: d = mat4::scale(cw, ch, 1); break;
  }
  return flatten(mat4::multiply(m, d));
}

// Rebuilds the parts' entries from scratch: old ones are erased and new ones appended with fresh
// ids, while entries of other kinds stay. An entry's id therefore does not last from one call to
// the next; its key, made from the part number, does.
void sync_parts_to_scene(gfx::Scene& scene, const PartsEngineState& e) {
  struct Record {
    int32_t z, sub_order, number;
  };
  std::vector<Record> records;
  for (int32_t n : e.draw_order) {
    const Part* p = e.find(n);
    if (!p || !p->composed.show) continue;
    const PartContentKind kind = p->state().kind;
    // These kinds show nothing without a widget; draw_part_in applies the same rule, and the two
    // lists have to agree.
    const bool frame_only = kind == PartContentKind::Uninitialized || kind == PartContentKind::RectDetection ||
                            kind == PartContentKind::LayoutBox || kind == PartContentKind::AlphaDetection;
    if (frame_only && !p->widget) continue;
    // With controllers the index leads and the part's z merely breaks ties: a part with z 500 in
    // controller 0 sorts before one with z -3 in controller 1.
    if (e.controllers_in_use)
      records.push_back({p->controller_index, p->composed.z, n});
    else
      records.push_back({p->composed.z, 0, n});
  }
  std::erase_if(scene.entries, [](const gfx::SceneEntry& entry) {
    return entry.key.variant == gfx::SceneKey::Variant::Tagged && entry.key.tag == kPartTag;
  });
  for (const Record& r : records) {
    gfx::SceneEntry entry;
    entry.key = gfx::SceneKey::tagged(kPartTag, r.number);
    entry.id = ++scene.next_id;
    entry.z = r.z;
    entry.sub_order = r.sub_order;
    entry.shown = true;
    scene.entries.push_back(entry);
  }
  // Stability matters: parts equal in both keys keep the draw order they were appended in, and
  // come after other entries with the same keys.
  std::stable_sort(scene.entries.begin(), scene.entries.end(), [](const gfx::SceneEntry& a, const gfx::SceneEntry& b) {
    return a.z != b.z ? a.z < b.z : a.sub_order < b.sub_order;
  });
  scene.dirty = true;
}

// Intersects the clip areas of the part and of up to 64 ancestors. No value means nothing clips;
// an empty rectangle means nothing is visible, and callers must tell the two apart.
std::optional<gfx::quad::PixelRect> effective_clip_rect(const Part& part, const PartsEngineState& e) {
  std::optional<gfx::quad::PixelRect> result;
  const Part* x = &part;
  for (int steps = 0; x; ++steps) {
    if (x->clip_enabled) {
      const PartParams& c = x->composed;
      const Rect& a = x->clip_area;
      // The area is moved and magnified with its own part, but not turned. At x 100 with
      // magnification 2, an area with x 10 and width 50 covers 120 to 220; an ancestor's area of 0
      // to 200 cuts that to 120 to 200.
      const int32_t x0 = core::saturating_i32(static_cast<float>(c.x) + static_cast<float>(a.x) * c.mag_x);
      const int32_t y0 = core::saturating_i32(static_cast<float>(c.y) + static_cast<float>(a.y) * c.mag_y);
      const int64_t x1 = int64_t{x0} + core::saturating_i32(static_cast<float>(a.width) * c.mag_x);
      const int64_t y1 = int64_t{y0} + core::saturating_i32(static_cast<float>(a.height) * c.mag_y);
      const gfx::quad::PixelRect r{x0, y0, static_cast<int32_t>(std::clamp<int64_t>(x1, INT32_MIN, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp<int64_t>(y1, INT32_MIN, INT32_MAX))};
      if (!result)
        result = r;
      else
        result = gfx::quad::PixelRect{std::max(result->x0, r.x0), std::max(result->y0, r.y0),
                                      std::min(result->x1, r.x1), std::min(result->y1, r.y1)};
    }
    if (steps >= kMaxClipParents || x->parent == -1) break;
    x = e.find(x->parent);
  }
  return result;
}

// No value means the part is drawn unclipped: there is no clipper number, its part is missing, or
// its state has no picture or no size.
std::optional<gfx::quad::PartClipper> alpha_clipper_of(int32_t number, const PartsEngineState& e) {
  if (number < 1) return std::nullopt;
  const Part* q = e.find(number);
  if (!q) return std::nullopt;
  const PartState& s = q->state();
  if (s.texture.width < 1 || s.texture.height < 1 || s.texture.pixels.empty() || s.content_width < 1 ||
      s.content_height < 1)
    return std::nullopt;
  const PartParams& c = q->composed;
  // The clipper is placed by position, z turn, magnification and origin. Its turns about x and y
  // and its mirroring are not applied, so part_transform cannot stand in for this.
  Mat4 m = mat4::translate(static_cast<float>(c.x), static_cast<float>(c.y));
  m = mat4::multiply(m, rotate_z(c.rotate_z * kDegreesToRadians));
  m = mat4::multiply(m, mat4::scale(c.mag_x, c.mag_y, 1));
  m = mat4::multiply(m, mat4::translate(static_cast<float>(s.origin_x), static_cast<float>(s.origin_y)));
  m = mat4::multiply(m, mat4::scale(static_cast<float>(s.content_width), static_cast<float>(s.content_height), 1));
  const auto n = gfx::quad::invert_placement(m);
  if (!n) return std::nullopt;  // a flat clipper (magnification 0) clips nothing
  gfx::quad::PartClipper clipper;
  clipper.matrix = m;
  const auto& v = *n;
  // The inverse comes as nine values, three for each column; this widens it to 4 by 4 with an
  // identity depth row and column, leaving x, y and w as they were.
  clipper.inverse = {v[0], v[1], 0, v[2], v[3], v[4], 0, v[5], 0, 0, 1, 0, v[6], v[7], 0, v[8]};
  // Points into the clipper part's state, so the result must not outlive that state or be kept
  // across a change to it.
  clipper.texture = &s.texture;
  if (const auto offset = gfx::quad::whole_pixel_offset(m, s.texture.width, s.texture.height)) {
    clipper.kind = gfx::quad::ClipperKind::Offset;
    clipper.offset_x = offset->first;
    clipper.offset_y = offset->second;
  } else {
    clipper.kind = gfx::quad::ClipperKind::Transformed;
  }
  return clipper;
}

// An unchecked box linked from the part or from one of its ancestors hides it. A link to a missing
// part, or to one that is no check box, hides nothing. Numbers from 0 up count as links.
bool hidden_by_check_box_link(const Part& part, const PartsEngineState& e) {
  const Part* x = &part;
  for (int seen = 0; x && seen < kMaxCheckBoxWalk; ++seen) {
    if (x->checkbox_show_link >= 0) {
      const Part* box = e.find(x->checkbox_show_link);
      if (box && box->widget && box->widget->check_box() && !box->widget->check_box()->checked) return true;
    }
    if (x->parent == -1) break;
    x = e.find(x->parent);
  }
  return false;
}

namespace {

// Rows a band has at the least when a frame is cut among threads, and bands
// per thread: more bands than threads even out parts spread unevenly over
// the screen, while each band repeats the set-up of every quad it meets.
constexpr int32_t kMinBandRows = 16;
constexpr int32_t kBandsPerThread = 4;

// Whether a part can be drawn band by band: all but the 3-D layers, whose
// plugins render when they are drawn.
bool drawn_by_rows(const PartsEngineState& e, int32_t n) {
  // A number without a part counts as drawable by rows: draw_part_in returns at once for it, and
  // the run of parts is not broken.
  const Part* p = e.find(n);
  return !p || p->state().kind != PartContentKind::Layer3d;
}

// draw_part within `rows`: every quad is cut to them as to the part's clip.
void draw_part_in(int32_t number, const PartsEngineState& e, gfx::Texture& target, const DrawServices& services,
                  Rows rows) {
  const Part* p = e.find(number);
  if (!p || !p->composed.show) return;
  if (p->message_window_show_link && !e.message_window_shown) return;
  // Shown just while the linked part is hovered. A missing linked part hides this one, the
  // opposite of the check-box link.
  if (p->on_cursor_show_link >= 0) {
    const Part* link = e.find(p->on_cursor_show_link);
    if (!link || !link->hover) return;
  }
  if (hidden_by_check_box_link(*p, e)) return;
  const std::optional<gfx::quad::PixelRect> clip = effective_clip_rect(*p, e);
  if (clip && clip->empty()) return;
  // For the whole target the clip passes through as it is, so a part without one stays unclipped
  // and no needless rectangle is tested.
  if (rows.y0 == 0 && rows.y1 == INT32_MAX) {
    current_clip_rect() = clip;
  } else {
    const gfx::quad::PixelRect band{INT32_MIN, rows.y0, INT32_MAX, rows.y1};
    // Without a clip of its own the part gets the band itself. A clip on rows 100 to 200 in a band
    // of rows 150 to 180 leaves 150 to 180, with the clip's columns kept.
    const gfx::quad::PixelRect c = clip.value_or(band);
    current_clip_rect() = gfx::quad::PixelRect{c.x0, std::max(c.y0, band.y0), c.x1, std::min(c.y1, band.y1)};
  }
  // Must stay alive until the drawing below is done, because k points into it.
  const std::optional<gfx::quad::PartClipper> clipper = alpha_clipper_of(p->composed.alpha_clipper, e);
  const gfx::quad::PartClipper* k = clipper ? &*clipper : nullptr;
  const PartState& s = p->state();
  const auto draw_own = [&] {
    if (usable(s.texture)) draw_state_texture(*p, s, target, k, services);
  };
  switch (s.kind) {
    case PartContentKind::Cg:
    case PartContentKind::Text:
    case PartContentKind::Animation:
    case PartContentKind::Numeral:
    case PartContentKind::HGauge:
    case PartContentKind::VGauge:
    case PartContentKind::ConstructionProcess:
      // The first usable picture wins: the translation, then the cached image, then the state's
      // own texture.
      if (s.overlay.texture && usable(*s.overlay.texture))
        draw_overlay_slot(*p, s.overlay, target, k, services);
      else if (s.cached_image && usable(s.cached_image->texture))
        draw_cached_image(*p, *s.cached_image, target, k, services, rows);
      else
        draw_own();
      break;
    case PartContentKind::Uninitialized:
    case PartContentKind::RectDetection:
    case PartContentKind::LayoutBox:
    case PartContentKind::AlphaDetection:
      if (p->widget) draw_own();
      break;
    case PartContentKind::Flash: draw_flash_state(*p, s, target, k, services); break;
    case PartContentKind::Flat: draw_flat_state(*p, s, target, k, services); break;
    case PartContentKind::Movie: {
      const MovieContent* movie = s.as<MovieContent>();
      gfx::Sprite* sprite = services.sprites && movie && movie->sprite >= 0
                                ? gfx::scene::get_sprite(*services.sprites, static_cast<uint32_t>(movie->sprite))
                                : nullptr;
      if (sprite && sprite->texture && usable(*sprite->texture)) {
        const gfx::Texture& t = *sprite->texture;
        // The origin is kept as the state has it and is not worked out again for the frame's size,
        // unlike for the 3-D layers below.
        const PartState copy = placed_copy(*p, s, t.width, t.height, false);
        draw_texture_quad(target, t, *p, part_transform(*p, copy), area_or_whole(copy.surface_area, t), k, services);
      } else {
        draw_own();
      }
      break;
    }
    case PartContentKind::Layer3d: {
      const Layer3dContent* layer = s.as<Layer3dContent>();
      if (!layer) break;
      if (services.layer_host && layer->plugin_id >= 0) {
        const auto [vx, vy] = services.layer_host->viewport_origin(layer->plugin_id);
        const gfx::Texture* t = services.layer_host->draw(layer->plugin_id);
        // Leaves the switch rather than the function, so the clip rectangle is still reset at the
        // end. A return added in one of these cases would leave this part's clip in force on the
        // thread.
        if (!t || !usable(*t)) break;
        PartState copy = placed_copy(*p, s, t->width, t->height, true);
        // Added as unsigned numbers, which wrap, where a signed overflow would be undefined.
        // culled_layers adds the viewport origin the same way, so its bounds match what is drawn
        // here.
        copy.origin_x = static_cast<int32_t>(static_cast<uint32_t>(copy.origin_x) + static_cast<uint32_t>(vx));
        copy.origin_y = static_cast<int32_t>(static_cast<uint32_t>(copy.origin_y) + static_cast<uint32_t>(vy));
        draw_texture_quad(target, *t, *p, part_transform(*p, copy), {0, 0, t->width, t->height}, k, services);
      } else if (services.sprites && layer->fallback_sprite >= 0) {
        gfx::Sprite* sprite = gfx::scene::get_sprite(*services.sprites, static_cast<uint32_t>(layer->fallback_sprite));
        if (!sprite || !sprite->texture || !usable(*sprite->texture)) break;
        const gfx::Texture& t = *sprite->texture;
        const PartState copy = placed_copy(*p, s, t.width, t.height, true);
        draw_texture_quad(target, t, *p, part_transform(*p, copy), {0, 0, t.width, t.height}, k, services);
      }
      break;
    }
  }
  // Later draws on this thread read the same rectangle, so it must not keep this part's clip. The
  // early returns above happen before it is set.
  current_clip_rect().reset();
}

}  // namespace

void draw_part(int32_t number, const PartsEngineState& e, gfx::Texture& target, const DrawServices& services) {
  draw_part_in(number, e, target, services, Rows{});
}

void draw_parts(std::span<const int32_t> numbers, const PartsEngineState& e, gfx::Texture& target,
                const DrawServices& services) {
  // Placed here, before the bands read the parts on many threads.
  e.parts.place_waiting();
  gfx::WorkerPool* pool = services.pool;
  const int threads = pool ? pool->threads() : 1;
  // With 8 threads and 1080 rows this is the smaller of 32 and 67, so 32 bands of 33 or 34 rows. A
  // target under 32 rows high gives fewer than two and is drawn in one piece.
  const int32_t bands = std::min(threads * kBandsPerThread, target.height / kMinBandRows);
  // Bands only read the target's dirty flag when it is set already (as the
  // screen's is while no GL copy is made): drawing sets it.
  if (!pool || gfx::quad::draws_quads(services.gl) || threads < 2 || bands < 2 || target.empty() ||
      target.pixels.empty() || !target.pixels.dirty) {
    for (int32_t n : numbers) draw_part(n, e, target, services);
    return;
  }
  // What a draw would read back first, read back once before the bands.
  gfx::texture::sync_from_gpu(target);
  // A band is one task: the quads in it are not cut further.
  DrawServices in_band = services;
  in_band.pool = nullptr;
  // Cuts the list into runs of parts that can be drawn by rows, with the 3-D layers drawn whole
  // between them on the calling thread. All bands of a run must be done before i moves on, or a
  // later part could end up under an earlier one.
  for (std::size_t i = 0; i < numbers.size();) {
    if (!drawn_by_rows(e, numbers[i])) {
      draw_part(numbers[i++], e, target, services);
      continue;
    }
    std::size_t end = i + 1;
    while (end < numbers.size() && drawn_by_rows(e, numbers[end])) ++end;
    const std::span<const int32_t> run = numbers.subspan(i, end - i);
    const int64_t height = target.height;
    pool->for_jobs(bands, [&](int32_t b) {
      // One band's end is computed just as the next one's start, so no row is missed or drawn
      // twice: 100 rows in 6 bands begin 0 to 16, then 16 to 33. The product is in 64 bits.
      const Rows rows{static_cast<int32_t>(height * b / bands), static_cast<int32_t>(height * (b + 1) / bands)};
      // Each band goes through the whole run in order, so overlapping parts stack in its rows as
      // they would in a single pass.
      for (int32_t n : run) draw_part_in(n, e, target, in_band, rows);
    });
    i = end;
  }
}

void draw_engine(const PartsEngineState& e, gfx::Texture& target, const DrawServices& services) {
  draw_parts(e.draw_order.list(), e, target, services);
}

// Reads the fourth byte of each pixel, with row1 and col1 excluded. It checks no bounds, so the
// caller must keep the range inside the pixel buffer; an empty range gives false.
bool find_translucent_pixel(const gfx::Texture& texture, int32_t row0, int32_t row1, int32_t col0, int32_t col1) {
  const std::size_t stride = static_cast<std::size_t>(texture.width) * 4;
  for (int32_t r = row0; r < row1; ++r) {
    const uint8_t* row = texture.pixels.data() + static_cast<std::size_t>(r) * stride;
    for (int32_t c = col0; c < col1; ++c)
      if (row[static_cast<std::size_t>(c) * 4 + 3] != 255) return true;
  }
  return false;
}

bool covers_rect_opaquely(const Part& part, bool message_window_show, const gfx::quad::PixelRect& rect) {
  // This looks at the part's own check-box link alone. Links of its ancestors need the engine
  // state, so culled_layers tests them as well.
  if (!plainly_drawn(part, message_window_show) || part.checkbox_show_link != -1) return false;
  const PartState& s = part.state();
  const auto kind = static_cast<uint32_t>(s.kind);
  // Kinds are compared by number, so a change to the order of PartContentKind changes which kinds
  // can cover.
  if (kind < 1 || kind > 7 || !usable(s.texture)) return false;
  const auto offset = one_to_one_offset(part, s);
  if (!offset) return false;
  const auto [tx, ty] = *offset;
  const DrawnArea a = drawn_area(s);
  // In 64 bits: a rectangle far off the texture must not wrap into it.
  const int64_t c0 = int64_t{rect.x0} - tx, r0 = int64_t{rect.y0} - ty;
  // Screen to texture pixels: with the texture drawn at x 100, a rectangle from 150 to 250 needs
  // columns 50 to 150.
  const int64_t c1 = int64_t{rect.x1} - tx, r1 = int64_t{rect.y1} - ty;
  if (c0 < a.left || r0 < a.top || c1 > a.right || r1 > a.bottom) return false;
  const int32_t w = s.texture.width, h = s.texture.height;
  // The scan below indexes the buffer directly, so one shorter than width by height by 4 bytes is
  // refused first. The bounds test above also makes the narrowing to int32 lossless.
  if (s.texture.pixels.size() < static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(h)) return false;
  return !find_translucent_pixel(s.texture, static_cast<int32_t>(r0), static_cast<int32_t>(r1),
                                 static_cast<int32_t>(c0), static_cast<int32_t>(c1));
}

// Here the pixels are not scanned: the texture must be one without alpha. A clip area on the part
// or an ancestor rules it out, even one larger than the screen.
bool covers_screen_opaquely(const Part& part, const PartsEngineState& e, int32_t width, int32_t height) {
  if (!plainly_drawn(part, e.message_window_shown) || hidden_by_check_box_link(part, e)) return false;
  if (effective_clip_rect(part, e)) return false;
  const PartState& s = part.state();
  if (s.kind != PartContentKind::Cg && s.kind != PartContentKind::ConstructionProcess) return false;
  if (!usable(s.texture) || s.texture.has_alpha) return false;
  const auto offset = one_to_one_offset(part, s);
  if (!offset) return false;
  const int64_t tx = offset->first, ty = offset->second;
  const DrawnArea a = drawn_area(s);
  // The screen in texture pixels runs from -tx to width - tx. A texture 2000 wide at x -40 covers
  // a screen of 1920, since 0 <= 40 and 1960 <= 2000.
  return a.left <= -tx && a.top <= -ty && width - tx <= a.right && height - ty <= a.bottom;
}

// Gives the numbers of the 3-D layer parts that one later part in the order hides completely. Two
// parts that cover a layer just between them do not count. The order must run from back to front.
std::vector<int32_t> culled_layers(const PartsEngineState& e, const std::vector<int32_t>& order, PartsLayer3dHost& host,
                                   int32_t width, int32_t height) {
  std::vector<int32_t> culled;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Part* p = e.find(order[i]);
    if (!p || !p->composed.show || p->state().kind != PartContentKind::Layer3d) continue;
    const Layer3dContent* layer = p->state().as<Layer3dContent>();
    if (!layer || layer->plugin_id < 0) continue;
    const auto size = host.render_size(layer->plugin_id);
    // When the size is not known the layer is left out of the result, so it still gets drawn.
    if (!size || size->first < 1 || size->second < 1) continue;
    const auto [ox, oy] = host.viewport_origin(layer->plugin_id);
    // Same placement as in draw_part_in, but from the render size the host reports, so the layer
    // need not be rendered to be judged.
    PartState copy = placed_copy(*p, p->state(), size->first, size->second, true);
    copy.origin_x = static_cast<int32_t>(static_cast<uint32_t>(copy.origin_x) + static_cast<uint32_t>(ox));
    copy.origin_y = static_cast<int32_t>(static_cast<uint32_t>(copy.origin_y) + static_cast<uint32_t>(oy));
    const auto bounds = gfx::quad::screen_bounds(part_transform(*p, copy), width, height);
    if (!bounds) continue;
    for (std::size_t k = i + 1; k < order.size(); ++k) {
      const Part* cover = e.find(order[k]);
      if (cover && covers_rect_opaquely(*cover, e.message_window_shown, *bounds) &&
          !hidden_by_check_box_link(*cover, e)) {
        culled.push_back(order[i]);
        // One cover is enough; going on could list the same layer twice.
        break;
      }
    }
  }
  return culled;
}

}  // namespace parts
