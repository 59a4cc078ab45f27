// Construction processes: list operations, records and steps, the executor
// and text drawing.
#include "parts/construction.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/named_ops.h"
#include "parts/asset_source.h"
#include "parts/compose.h"
#include "parts/construction_v14.h"

namespace parts {

namespace {

// The construction state, its part made when missing; null when the part
// cannot be made.
PartState* construction_state(PartsEngineState& e, int32_t n, int32_t state) {
  // Callers check state to be 1..3 first, because state - 1 indexes the part's states here
  // unchecked. The part is looked up again after ensure_part_state, so the pointer returned
  // belongs to the state as that call left it, of kind ConstructionProcess; callers rely on this
  // when they dereference as<ConstructionContent>() without a null test.
  if (!make_part(e, n)) return nullptr;
  ensure_part_state(e, n, state - 1, PartContentKind::ConstructionProcess);
  return &e.find(n)->states[static_cast<std::size_t>(state - 1)];
}

}  // namespace

// Counts what a command owns beyond its own sizeof: the sizes of its strings and arrays. The
// requires tests pick the members at compile time, so one body serves the whole variant and a
// command with none of them counts 0. A Shape with 3 ints, 2 floats and a name of size 5 counts 12
// + 8 + 5 = 25. A new command type that owns memory under another member name would go uncounted
// until a line for it is added.
uint64_t held_bytes(const ConstructionCommand& command) {
  return std::visit(
      [](const auto& c) -> uint64_t {
        uint64_t bytes = 0;
        if constexpr (requires { c.cg_name; }) bytes += c.cg_name.size();
        if constexpr (requires { c.text; }) bytes += c.text.size();
        if constexpr (requires { c.ints; }) bytes += uint64_t{c.ints.size()} * sizeof(int32_t);
        if constexpr (requires { c.floats; }) bytes += uint64_t{c.floats.size()} * sizeof(float);
        return bytes;
      },
      command);
}

// Counts the vector by capacity, not size, because the reserved storage is held even while it has
// no commands in it. clear_construction_process relies on the same measure when it keeps the
// storage.
uint64_t list_bytes(const ConstructionContent& content) {
  uint64_t bytes = uint64_t{content.commands.capacity()} * sizeof(ConstructionCommand);
  for (const ConstructionCommand& c : content.commands) bytes += held_bytes(c);
  return bytes;
}

bool keep_cp_record(PartsEngineState& e, int32_t n, int32_t state, CpRecord record) {
  // The record with its share of the map's entry and list, and the values
  // it copied from the script's arrays.
  constexpr uint64_t kRecordBytes = sizeof(CpRecord) + 96;
  uint64_t bytes = kRecordBytes + uint64_t{record.ints.size() + record.pos.size()} * sizeof(int32_t) +
                   uint64_t{record.floats.size()} * sizeof(float);
  for (const core::VexlonString& t : record.strings) bytes += sizeof(core::VexlonString) + t.size();
  // The lease is taken before the record enters the map, so a refused record leaves cp_records
  // unchanged. It is stored in the record itself and moves into the list with it, which ties the
  // counted bytes to the record's life.
  if (!lease_new_record(e, record.lease, bytes, "A construction record of part {} state {}", n, state)) return false;
  e.cp_records[{n, state}].push_back(std::move(record));
  return true;
}

void count_commands(PartsEngineState& e, ConstructionContent& content) {
  // Makes a lease where the content's own does not count yet, then sets its total to the whole
  // list. hold gives an absolute figure, unlike grow, which adds to what is already held, so
  // calling this again does not count the commands twice.
  if (!content.lease.counts()) content.lease = new_table_lease(e);
  content.lease.hold(list_bytes(content));
}

// Appends one command to the list of a state, making the part and the state's content when needed.
// False means nothing was appended: a state outside 1..3, a part that cannot be made, a full list
// or a refused budget. Nothing is drawn here; the list takes effect in build_construction_process.
bool add_construction_command(PartsEngineState& e, int32_t n, int32_t state, ConstructionCommand command) {
  if (state < 1 || state > 3) return false;
  PartState* s = construction_state(e, n, state);
  if (!s) return false;
  ConstructionContent& content = *s->as<ConstructionContent>();
  auto& commands = content.commands;
  if (commands.size() >= kMaxConstructionCommands) {
    // The flag belongs to the engine and not to the list, so the first list to fill up logs the
    // warning and later ones, of other parts too, drop their commands silently.
    if (!e.queue_limit_warned)
      core::logging::warn("construction: part {} state {} holds {} commands; further commands are dropped", n, state,
                          kMaxConstructionCommands);
    e.queue_limit_warned = true;
    return false;
  }
  // The list counts in the run's budget; a list that counted nothing so far
  // (made without a run) is counted whole first.
  if (!content.lease.counts() && e.table_budget) count_commands(e, content);
  // Room for one more command is reserved and its owned bytes are counted before the push, so a
  // refusal at either step leaves the list as it was. held_bytes has to be read here, before the
  // command is moved from.
  if (!core::reserve_counted(commands, commands.size() + 1, content.lease.lease()) ||
      !content.lease.grow(held_bytes(command))) {
    content.lease.warn_refused("A construction command of part {} state {}", n, state);
    return false;
  }
  commands.push_back(std::move(command));
  return true;
}

// Turns the flat arrays of a script into a command in two steps: record_from_arrays sorts the
// values into a Step, and construction_command_from_step picks the command type. Too few ints or
// an operation number without a command gives false before any part is made.
bool add_construction_record(PartsEngineState& e, std::span<const int32_t> ints, std::span<const float> floats,
                             std::span<const core::VexlonString> strings) {
  const auto record = construction::record_from_arrays(ints, floats, strings);
  if (!record) return false;
  auto command = gui_api::construction_command_from_step(record->step);
  if (!command) return false;
  return add_construction_command(e, record->part, record->state, std::move(*command));
}

// Runs the state's command list and makes the result its picture. Drawing starts on a clone of the
// present texture, so a list without a creating command paints over what the state already shows.
// The state's own texture is replaced only after the whole list has run. True means the list was
// run, not that a command drew something.
bool build_construction_process(PartsEngineState& e, int32_t n, int32_t state, const assets::AssetManager* assets) {
  if (state < 1 || state > 3) return false;
  PartState* s = construction_state(e, n, state);
  if (!s) return false;
  // A copy of the list, so execution does not read from engine storage while the CG lookups below
  // work on the engine.
  const std::vector<ConstructionCommand> commands = s->as<ConstructionContent>()->commands;
  gfx::Texture surface = gfx::texture::clone(s->texture);
  construction::CgSource cgs;
  // Both lookups capture e by reference and assets by value as a pointer; cgs is used only within
  // this call, so neither outlives what it refers to.
  cgs.by_number = [&e, assets](int32_t number) { return lookup_cg_by_number(e, number, assets); };
  cgs.by_name = [&e, assets](const core::VexlonString& name) { return lookup_cg(e, name, assets); };
  construction::execute(commands, surface, cgs, e.fonts);
  // Part and state are fetched anew after execute, instead of keeping s across lookups that
  // receive the engine by reference.
  Part& p = *e.find(n);
  PartState& st = p.states[static_cast<std::size_t>(state - 1)];
  st.texture = std::move(surface);
  // The content size must be set before apply_origin_mode, which derives the origin from it.
  // Without a surface area, a 200 x 100 result in mode 5 gets the origin -100, -50 and a draw
  // rectangle moved by as much from the part's own position.
  st.content_width = st.texture.width;
  st.content_height = st.texture.height;
  st.cached_image.reset();
  apply_origin_mode(st, p.origin_mode, p.own.x, p.own.y);
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

// Empties the list but leaves the state's texture alone, so the last built picture stays until the
// next build. The records go first and are dropped even when the part then cannot be made.
bool clear_construction_process(PartsEngineState& e, int32_t n, int32_t state) {
  if (state < 1 || state > 3) return false;
  // The records kept for the state describe the list being dropped.
  e.cp_records.erase({n, state});
  PartState* s = construction_state(e, n, state);
  if (!s) return false;
  ConstructionContent& content = *s->as<ConstructionContent>();
  content.commands.clear();
  // The storage stays and counts on; what the commands held comes back.
  content.lease.hold(uint64_t{content.commands.capacity()} * sizeof(ConstructionCommand));
  return true;
}

// Only reads: unlike the operations above it does not make a missing part, and it answers 0 for a
// bad state, a missing part or a state of another content kind. The kind is tested before the
// content is read as a construction list.
int32_t construction_command_count(const PartsEngineState& e, int32_t n, int32_t state) {
  if (state < 1 || state > 3) return 0;
  const Part* p = e.find(n);
  if (!p) return 0;
  const PartState& s = p->states[static_cast<std::size_t>(state - 1)];
  const ConstructionContent* c = s.kind == PartContentKind::ConstructionProcess ? s.as<ConstructionContent>() : nullptr;
  return c ? static_cast<int32_t>(std::min<std::size_t>(c->commands.size(), std::numeric_limits<int32_t>::max())) : 0;
}

namespace construction {

// Lays the arrays out as part, state and the 32 slots of Step::i. Fewer than 32 ints give no
// record; missing strings stay at their defaults and missing floats become 0.
std::optional<Record> record_from_arrays(std::span<const int32_t> ints, std::span<const float> floats,
                                         std::span<const core::VexlonString> strings) {
  if (ints.size() < 32) return std::nullopt;
  Record r;
  r.part = ints[0];
  r.state = ints[1];
  if (strings.size() > 0) r.step.text = strings[0];
  if (strings.size() > 1) r.step.cg_name = strings[1];
  std::size_t k = 0;
  // ints[2..20] fill the 19 slots i[0..18]; k then stands at 19 for the next loop.
  for (std::size_t j = 2; j <= 20; ++j) r.step.i[k++] = ints[j];
  // An array of exactly 32 ints goes on at ints[21] and ends with ints[31]. A longer one skips
  // ints[21] and reads ints[22..32], which a length of 33 or more just covers. Either way the 11
  // values land in i[19..29], so later code does not need to know the layout.
  const std::size_t from = ints.size() == 32 ? 21 : 22;
  for (std::size_t j = from; j < from + 11; ++j) r.step.i[k++] = ints[j];
  // The floats are kept as their bit patterns in integer slots, not converted. step_style reads
  // them back with the reverse bit_cast, so 1.5 comes out as 1.5 and not as 1.
  r.step.i[30] = std::bit_cast<int32_t>(floats.size() > 0 ? floats[0] : 0.0f);
  r.step.i[31] = std::bit_cast<int32_t>(floats.size() > 1 ? floats[1] : 0.0f);
  return r;
}

// Tries three sources in turn: the name, the number if one is given, and last the name read as a
// number. A lookup that finds nothing falls through to the next. The name " 12abc" ends up asking
// for CG 12, while "abc" reads as 0 and gives null.
std::shared_ptr<const cg::CgImage> find_cg(const CgSource& source, const core::VexlonString& name,
                                           std::optional<int32_t> number) {
  if (!name.is_empty() && source.by_name) {
    if (auto cg = source.by_name(name)) return cg;
  }
  if (number && source.by_number) {
    if (auto cg = source.by_number(*number)) return cg;
  }
  if (name.is_empty()) return nullptr;
  // The name read as a decimal number, as C's atoi reads it, wrapping.
  const std::string_view s = name.view();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r' && s[i] != '\v'))) ++i;
  bool negative = false;
  // The sign is consumed in the same expression that tests it, so the digit loop below starts
  // behind it.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Unsigned arithmetic makes overflow wrap by definition: "4294967297" becomes 1. A negative
  // result fails the value >= 1 test below and finds nothing.
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  const int32_t value = static_cast<int32_t>(negative ? 0u - v : v);
  if (value >= 1 && source.by_number) return source.by_number(value);
  return nullptr;
}

namespace {

using gfx::Texture;

// The condition for drawing at all: execute skips its drawing commands, and draw_text returns,
// when a surface has no size or no pixels.
bool usable(const Texture& t) { return t.width >= 1 && t.height >= 1 && !t.pixels.empty(); }

// Brings edges computed in 64 bits back to int32 by clamping, so a rectangle near the end of the
// range stays there instead of wrapping to the other side.
int32_t sat(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

float unit(int32_t v) { return gfx::draw::unit_byte(v); }

// Fills and rectangles: both sizes negative stand for the whole surface.
gfx::Rect fill_rect(const Texture& t, int32_t x, int32_t y, int32_t w, int32_t h) {
  // One negative size alone is passed on as it is; only the pair selects the surface.
  // construction_command_from_step sends -1 x -1 for a step that covers everything.
  if (w < 0 && h < 0) return {0, 0, t.width, t.height};
  return {x, y, w, h};
}

// A new surface of a script-given size, or an empty one (with a warning)
// over the image limit.
Texture new_surface(const char* command, int32_t width, int32_t height, bool pixel_only) {
  // The empty texture returned over the limit is not usable, so execute passes over the drawing
  // commands that follow until another creating command succeeds.
  if (!core::image_size_ok(width, height)) {
    core::logging::warn("construction {}: a surface of {} x {} is over the image limit; the surface is empty", command,
                        width, height);
    return Texture{};
  }
  return pixel_only ? gfx::texture::new_opaque(width, height, 0) : gfx::texture::new_filled(width, height, 0xFF000000u);
}

// Fills the rectangle row by row with a vertical ramp from the first colour at the top to the
// second at the bottom. The position in the ramp is taken from the unclipped rectangle, so a part
// hanging off the surface does not squeeze the colours.
void gradation(Texture& t, const FillGradationHorizon& c) {
  const gfx::Rect r = fill_rect(t, c.x, c.y, c.width, c.height);
  if (r.w < 1 || r.h < 1) return;
  // Only the rows that reach the surface are filled; the others would clip to nothing.
  const int64_t first = std::max<int64_t>(0, -int64_t{r.y});
  // Both bounds count rows from the top of the rectangle. With y = -3, height 10 and a surface 5
  // high, first is 3 and last is min(10, 8) = 8, which are surface rows 0 to 4.
  const int64_t last = std::min<int64_t>(r.h, int64_t{t.height} - r.y);
  const auto channel = [](float tv, int32_t c0, int32_t c1) {
    // The difference is formed in 64 bits because script colours are not limited here and c1 - c0
    // could overflow. From 0 to 255 at the middle row of five, tv is 0.5 and 127.5 rounds to 128.
    const float v = tv * static_cast<float>(int64_t{c1} - c0) + static_cast<float>(c0);
    return core::saturating_i32(static_cast<double>(std::round(v)));
  };
  for (int64_t i = first; i < last; ++i) {
    // A single row takes the first colour; the formula would divide by zero.
    const float tv = r.h == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(r.h - 1);
    gfx::draw::fill(t, {r.x, static_cast<int32_t>(r.y + i), r.w, 1}, unit(channel(tv, c.r0, c.r1)),
                    unit(channel(tv, c.g0, c.g1)), unit(channel(tv, c.b0, c.b1)));
  }
}

// Draws the four edges one pixel thick and inside the rectangle, at full alpha. With a height or
// width of 1 the opposite edge is the same line, so it is not drawn a second time.
void rect_outline(Texture& t, const DrawRect& c) {
  const gfx::Rect r = fill_rect(t, c.x, c.y, c.width, c.height);
  if (r.w < 1 || r.h < 1) return;
  const float red = unit(c.r), green = unit(c.g), blue = unit(c.b);
  gfx::draw::fill_with_alpha(t, {r.x, r.y, r.w, 1}, red, green, blue, 1.0f);
  if (r.h > 1) gfx::draw::fill_with_alpha(t, {r.x, sat(int64_t{r.y} + r.h - 1), r.w, 1}, red, green, blue, 1.0f);
  gfx::draw::fill_with_alpha(t, {r.x, r.y, 1, r.h}, red, green, blue, 1.0f);
  if (r.w > 1) gfx::draw::fill_with_alpha(t, {sat(int64_t{r.x} + r.w - 1), r.y, 1, r.h}, red, green, blue, 1.0f);
}

// Copies or blends a piece of a CG onto the surface, doing nothing when the CG is not found or the
// piece lies outside it. The source rectangle is clipped to the CG in 64 bits, so sx + sw cannot
// overflow.
void cut_cg(Texture& t, const CutCg& c, const CgSource& cgs, bool copy) {
  auto cg = find_cg(cgs, c.cg_name, c.number_flag ? std::optional<int32_t>(c.cg_number) : std::nullopt);
  if (!cg) return;
  const Texture src = gfx::texture::from_cg(*cg);
  const int64_t x0 = std::max<int64_t>(c.sx, 0), y0 = std::max<int64_t>(c.sy, 0);
  const int64_t x1 = std::min<int64_t>(src.width, int64_t{c.sx} + c.sw);
  const int64_t y1 = std::min<int64_t>(src.height, int64_t{c.sy} + c.sh);
  if (x1 <= x0 || y1 <= y0) return;
  const gfx::Rect s{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                    static_cast<int32_t>(y1 - y0)};
  gfx::Rect d{c.dx, c.dy, c.dw, c.dh};
  // Without scaling, the destination shrinks and shifts along with the clipped source, so the
  // pixels keep their places. With sx = -10, sw = dw = 50 and a CG 30 wide, the source becomes
  // 0..30 and lands at dx + 10 with width 30. With different sizes the destination stays whole and
  // the clipped source is stretched over it.
  if (c.sw == c.dw && c.sh == c.dh) d = {sat(int64_t{c.dx} + x0 - c.sx), sat(int64_t{c.dy} + y0 - c.sy), s.w, s.h};
  if (copy)
    gfx::draw::copy_stretch_with_alpha_map(t, d, src, s);
  else
    gfx::draw::copy_stretch_blend_amap(t, d, src, s);
}

// The rectangle of a filter clipped to the surface, or none.
std::optional<gfx::Rect> filter_rect(const Texture& t, uint8_t whole, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The flag alone selects the whole surface; negative sizes have no such meaning here as they
  // have in fill_rect and come out as no rectangle.
  if (whole) return gfx::Rect{0, 0, t.width, t.height};
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(t.width, int64_t{x} + w), y1 = std::min<int64_t>(t.height, int64_t{y} + h);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return gfx::Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                   static_cast<int32_t>(y1 - y0)};
}

// Changes the three colour bytes of each pixel in the clipped rectangle and leaves the fourth
// alone. Multiplying clamps the factor to 0..255 and truncates: 200 by 128 gives 25600 / 255 =
// 100. Adding accepts negative values and clamps the sum, so 50 with -80 gives 0.
void color_filter(Texture& t, const ColorFilter& c, bool multiply) {
  const auto r = filter_rect(t, c.whole, c.x, c.y, c.width, c.height);
  if (!r) return;
  const int32_t v[3] = {c.r, c.g, c.b};
  for (int32_t y = r->y; y < r->y + r->h; ++y) {
    uint8_t* p = t.row(y) + static_cast<std::size_t>(r->x) * 4;
    for (int32_t x = 0; x < r->w; ++x, p += 4) {
      for (int k = 0; k < 3; ++k) {
        if (multiply)
          p[k] = static_cast<uint8_t>(p[k] * std::clamp(v[k], 0, 255) / 255);
        else
          p[k] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{p[k]} + v[k], 0, 255));
      }
    }
  }
  // The bytes were written through row pointers, so the change has to be flagged by hand.
  t.pixels.dirty = true;
}

void gray_filter(Texture& t, const GrayFilter& c) {
  const gfx::Rect r = c.whole ? gfx::Rect{0, 0, t.width, t.height} : gfx::Rect{c.x, c.y, c.width, c.height};
  if (r.w < 1 || r.h < 1) return;
  // The surface is both source and target; reading from a clone keeps the input independent of
  // what has already been written.
  const Texture copy = gfx::texture::clone(t);
  gfx::draw::copy_grayscale(t, copy, {r.x, r.y, r.x, r.y, r.w, r.h});
}

// The centres of four equal cells across a pixel. Used in both directions they give smooth_line 16
// samples per pixel.
constexpr float kSampleOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};

// Antialiases a line by testing 16 points in each pixel near it: a point counts when its distance
// to the line is at most half the width. The share of points that count becomes the coverage with
// which the pixel is mixed.
void smooth_line(Texture& t, const SmoothLine& c) {
  // Half the width, with at least one pixel of full width, so a width of 0 or less still leaves a
  // visible line.
  const double h = c.width < 2 ? 0.5 : c.width * 0.5;
  // The colour is unpacked from the lowest byte up, in the byte order of a pixel; the highest byte
  // is its alpha.
  const uint8_t colour[4] = {static_cast<uint8_t>(c.color), static_cast<uint8_t>(c.color >> 8),
                             static_cast<uint8_t>(c.color >> 16), static_cast<uint8_t>(c.color >> 24)};
  const double x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
  // The box around both ends, widened by h and cut to the surface. Conversion saturates, so ends
  // far outside give an empty loop instead of an overflow.
  const int32_t col0 = std::max(core::saturating_i32(std::floor(std::min(x0, x1) - h)), 0);
  const int32_t col1 = std::min(t.width, core::saturating_i32(std::ceil(std::max(x0, x1) + h)));
  const int32_t row0 = std::max(core::saturating_i32(std::floor(std::min(y0, y1) - h)), 0);
  const int32_t row1 = std::min(t.height, core::saturating_i32(std::ceil(std::max(y0, y1) + h)));
  // len is the squared length, compared and divided without a square root; h2 is squared to match
  // the squared distances.
  const double dx = x1 - x0, dy = y1 - y0, len = dx * dx + dy * dy, h2 = h * h;
  // Lines thinner than 3 get round ends whatever round_cap says.
  const bool capsule = c.round_cap || c.width < 3;
  for (int32_t j = row0; j < row1; ++j) {
    for (int32_t i = col0; i < col1; ++i) {
      int32_t n = 0;
      for (float v : kSampleOffsets) {
        for (float u : kSampleOffsets) {
          const double sx = i + double{u}, sy = j + double{v};
          // Both ends coincide: the distance to that one point is tested, which draws a disc and
          // avoids dividing by len = 0 below.
          if (len == 0) {
            n += (sx - x0) * (sx - x0) + (sy - y0) * (sy - y0) <= h2;
            continue;
          }
          // The place of the sample's foot along the line, 0 at the first end and 1 at the second.
          // Clamping it measures beyond the ends to the end point, giving round caps; otherwise
          // samples beyond the ends are dropped, giving flat ones.
          double tp = ((sx - x0) * dx + (sy - y0) * dy) / len;
          if (capsule)
            tp = std::clamp(tp, 0.0, 1.0);
          else if (tp < 0 || tp > 1)
            continue;
          const double px = x0 + tp * dx - sx, py = y0 + tp * dy - sy;
          n += px * px + py * py <= h2;
        }
      }
      if (n == 0) continue;
      // Scales 0..16 samples to 0..255 with rounding: 8 samples give 2048 / 16 = 128, and 16 give
      // 255.
      int32_t cov = (n * 255 + 8) / 16;
      // In modes above 31 the colour's alpha also weakens the coverage: 128 at alpha 128 becomes
      // 64. Mode 31 then writes alpha only, mode 32 colour only, and mode 33 both, pulling alpha
      // towards 255 instead of towards the colour's own alpha.
      if (c.mode > 31) cov = (cov * colour[3] + 127) / 255;
      uint8_t* p = t.row(j) + static_cast<std::size_t>(i) * 4;
      if (c.mode != 31)
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * (255 - cov) + cov * colour[k] + 127) / 255);
      if (c.mode != 32 && !t.rgb_storage) {
        const int32_t target = c.mode == 33 ? 255 : colour[3];
        p[3] = static_cast<uint8_t>(((255 - cov) * p[3] + cov * target + 127) / 255);
      }
    }
  }
  t.pixels.dirty = true;
}

// The lines of a text: split at LF, CR and CR LF, stepping over whole
// characters so that no trail byte is read as a break; a NUL ends the text.
std::vector<std::span<const uint8_t>> text_lines(std::span<const uint8_t> text, core::TextEncoding enc) {
  std::vector<std::span<const uint8_t>> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size() && text[i] != 0) {
    const uint8_t b = text[i];
    if (b == '\n' || b == '\r') {
      lines.push_back(text.subspan(start, i - start));
      i += (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
      continue;
    }
    std::size_t len = 1;
    if (core::encoding::is_lead_byte(b, enc) && i + 1 < text.size()) {
      len = 2;
    } else if (enc == core::TextEncoding::Utf8) {
      len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    // A character cut off by the end of the text would step past it; the limit keeps the later
    // subspan within range.
    i = std::min(i + len, text.size());
  }
  // The rest is added even when empty, so the result has at least one line, and a text ending in a
  // break has an empty last line: "a\n" gives "a" and "".
  lines.push_back(text.subspan(start, i - start));
  return lines;
}

// Counts characters, not bytes, with the same steps as text_lines, so letter spacing is applied
// once per character. A cut-off last character still counts as one.
int64_t char_count(std::span<const uint8_t> line, core::TextEncoding enc) {
  int64_t n = 0;
  for (std::size_t i = 0; i < line.size();) {
    const uint8_t b = line[i];
    std::size_t len = 1;
    if (core::encoding::is_lead_byte(b, enc) && i + 1 < line.size())
      len = 2;
    else if (enc == core::TextEncoding::Utf8)
      len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    i += len;
    ++n;
  }
  return n;
}

// Puts a finished text image on the surface. Draw and AlphaBlend go through blending operations;
// Copy replaces the pixels, alpha included, so the transparent ground around the glyphs overwrites
// the surface too.
void compose_text(Texture& surface, const Texture& image, int32_t x, int32_t y, TextMode mode) {
  const gfx::Rect d{x, y, image.width, image.height}, s{0, 0, image.width, image.height};
  switch (mode) {
    case TextMode::Draw: gfx::draw::copy_stretch_blend_amap(surface, d, image, s); return;
    case TextMode::AlphaBlend: gfx::draw::stretch_over(surface, d, image, s); return;
    case TextMode::Copy: break;
  }
  // Rows and columns are counted within the image. With x = -5 the copy starts at image column 5
  // and surface column 0, which keeps both row pointers within their textures.
  const int64_t row0 = std::max<int64_t>(0, -int64_t{y}),
                row1 = std::min<int64_t>(image.height, int64_t{surface.height} - y);
  const int64_t col0 = std::max<int64_t>(0, -int64_t{x}),
                col1 = std::min<int64_t>(image.width, int64_t{surface.width} - x);
  if (row1 <= row0 || col1 <= col0) return;
  for (int64_t r = row0; r < row1; ++r)
    std::copy_n(image.row(static_cast<int32_t>(r)) + col0 * 4, (col1 - col0) * 4,
                surface.row(static_cast<int32_t>(y + r)) + (x + col0) * 4);
  surface.pixels.dirty = true;
}

}  // namespace

// Measures the lines, draws them into a transparent image of their own and puts that on the
// surface in one go, so the mode applies to the text as a block and not line by line.
void draw_text(Texture& surface, std::span<const uint8_t> text, int32_t x, int32_t y, int32_t line_space,
               const gfx::font::TextStyle& style, TextMode mode, gfx::font::FontManager& fonts) {
  if (text.empty() || !usable(surface)) return;
  // The height of one line: size 20, bold width 1 and edges of 2 above and below give 2 + 20 + 4 =
  // 26.
  const double hd = std::ceil(std::ceil(double{style.bold_width}) * 2 + style.size + style.edge_up + style.edge_down);
  const int64_t h = core::saturating_i32(hd);
  const auto lines = text_lines(text, fonts.encoding);
  int64_t width = 0;
  for (auto line : lines) {
    int64_t w = core::saturating_i32(std::ceil(double{gfx::font::text_width(fonts, style, line)}));
    if (!line.empty())
      w += core::saturating_i64(std::ceil(static_cast<double>(char_count(line, fonts.encoding)) * style.font_spacing)) +
           4;
    width = std::max(width, w);
  }
  const int64_t count = static_cast<int64_t>(lines.size());
  // Spacing lies between lines only, plus 4 spare pixels: three lines of 26 with spacing 4 take 78
  // + 8 + 4 = 90. A strongly negative spacing can bring the height to 0 or less, and then nothing
  // is drawn.
  const int64_t height = count * h + (count - 1) * int64_t{line_space} + 4;
  if (width <= 0 || height <= 0 || height > std::numeric_limits<int32_t>::max()) return;
  if (!core::image_size_ok(width, height)) {
    core::logging::warn("construction text: an image of {} x {} is over the image limit; nothing is drawn", width,
                        height);
    return;
  }
  Texture image = gfx::texture::new_transparent(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (int64_t k = 0; k < count; ++k) {
    if (lines[static_cast<std::size_t>(k)].empty()) continue;
    // Lines spaced closer than their height can start above the image; only
    // a line wholly above or below it is left out, so the part of a glyph
    // that reaches the image is drawn.
    const int64_t line_y = k * (h + line_space);
    if (line_y + h <= 0 || line_y >= height) continue;
    gfx::font::draw_text(fonts, image, static_cast<int32_t>(line_y), lines[static_cast<std::size_t>(k)], style, 0.0f,
                         0);
  }
  compose_text(surface, image, x, y, mode);
}

// Draws a provider's translation in place of the text. False means nothing was drawn and the
// caller should draw the original, which is what execute does; true means the text is dealt with.
bool draw_translated_text(Texture& surface, std::span<const uint8_t> text, int32_t x, int32_t y, int32_t line_space,
                          const gfx::font::TextStyle& style, TextMode mode, core::TextEncoding encoding,
                          TranslatedTextProvider& provider) {
  if (text.empty() || surface.width <= 4 || surface.height <= 4) return false;
  const std::string source = core::encoding::decode(text, encoding);
  if (source.empty()) return false;
  const auto translation = provider.lookup(source);
  if (!translation) return false;
  // The corner is pulled onto the surface, at least 8 pixels from the right and bottom where the
  // surface allows. The box runs to 2 pixels before the edge but is at least 16: on a width of
  // 100, x = 20 gives 78, while x = 95 becomes 92 and gives 16.
  const int32_t bx = std::clamp(x, 0, std::max(surface.width - 8, 0));
  const int32_t by = std::clamp(y, 0, std::max(surface.height - 8, 0));
  const int32_t bw = surface.width - bx < 19 ? 16 : surface.width - bx - 2;
  const int32_t rest = surface.height - by;
  const int32_t bh = rest < 19 ? 16 : rest - 2;
  // Too low for two lines of the text, with 28 as the least threshold, and no break in the source.
  // At size 20 a box under 40 high counts as a single line.
  const bool single_line =
      bh < std::max(2 * core::saturating_i32(double{style.size}), 28) && source.find('\n') == std::string::npos;
  Texture box = gfx::texture::new_transparent(bw, bh);
  TranslatedTextProvider::BoxOptions options;
  options.line_space = std::max(line_space, 2);
  options.wrap = true;
  options.single_line = single_line;
  options.fitted = rest >= 50 && provider.display_mode() == 2 && !single_line;
  provider.draw_box(box, *translation, source, style, options);
  compose_text(surface, box, bx, by, mode);
  return true;
}

// Runs the commands in order on one surface, each seeing what the earlier ones left. Commands that
// create a surface replace it and so work on an empty one as well; the others are skipped until it
// is usable.
void execute(std::span<const ConstructionCommand> commands, Texture& surface, const CgSource& cgs,
             gfx::font::FontManager& fonts, TranslatedTextProvider* provider) {
  for (const ConstructionCommand& command : commands) {
    if (const auto* c = std::get_if<Create>(&command)) {
      // A size below 1 leaves the present surface in place, whereas a size over the image limit
      // replaces it with an empty one.
      if (c->width >= 1 && c->height >= 1) surface = new_surface("Create", c->width, c->height, false);
      continue;
    }
    if (const auto* c = std::get_if<CreatePixelOnly>(&command)) {
      if (c->width >= 1 && c->height >= 1) surface = new_surface("CreatePixelOnly", c->width, c->height, true);
      continue;
    }
    if (const auto* c = std::get_if<CreateCg>(&command)) {
      // When the CG is not found the surface stays as it was and the list goes on.
      if (auto cg = find_cg(cgs, c->cg_name, c->number_flag ? std::optional<int32_t>(c->cg_number) : std::nullopt))
        surface = gfx::texture::from_cg(*cg);
      continue;
    }
    if (!usable(surface)) continue;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, Fill>) {
            gfx::draw::fill(surface, fill_rect(surface, c.x, c.y, c.width, c.height), unit(c.r), unit(c.g), unit(c.b));
          } else if constexpr (std::is_same_v<T, FillAlphaColor>) {
            gfx::draw::fill_alpha_color(surface, fill_rect(surface, c.x, c.y, c.width, c.height), unit(c.r), unit(c.g),
                                        unit(c.b), unit(c.a));
          } else if constexpr (std::is_same_v<T, FillAMap>) {
            gfx::draw::fill_amap(surface, fill_rect(surface, c.x, c.y, c.width, c.height), c.a);
          } else if constexpr (std::is_same_v<T, FillWithAlpha>) {
            gfx::draw::fill_with_alpha(surface, fill_rect(surface, c.x, c.y, c.width, c.height), unit(c.r), unit(c.g),
                                       unit(c.b), unit(c.a));
          } else if constexpr (std::is_same_v<T, FillGradationHorizon>) {
            gradation(surface, c);
          } else if constexpr (std::is_same_v<T, DrawRect>) {
            rect_outline(surface, c);
          } else if constexpr (std::is_same_v<T, Shape>) {
            // cg owns the image until the end of this branch, which covers the raw pointer handed
            // to draw_record.
            auto cg = c.cg_name.is_empty() ? nullptr : find_cg(cgs, c.cg_name, std::nullopt);
            construction_v14::draw_record(surface, c.ints, c.floats, cg.get());
          } else if constexpr (std::is_same_v<T, SmoothLine>) {
            smooth_line(surface, c);
          } else if constexpr (std::is_same_v<T, DrawLine>) {
            gfx::draw::draw_line(surface, c.x0, c.y0, c.x1, c.y1, c.r, c.g, c.b);
            // The colour call takes no alpha, so the alpha map is drawn separately and only where
            // the surface has one.
            if (surface.has_alpha) gfx::draw::draw_line_to_amap(surface, c.x0, c.y0, c.x1, c.y1, c.a);
          } else if constexpr (std::is_same_v<T, DrawCutCg>) {
            cut_cg(surface, c, cgs, false);
          } else if constexpr (std::is_same_v<T, CopyCutCg>) {
            cut_cg(surface, c, cgs, true);
          } else if constexpr (std::is_same_v<T, GrayFilter>) {
            gray_filter(surface, c);
          } else if constexpr (std::is_same_v<T, AddFilter>) {
            color_filter(surface, c, false);
          } else if constexpr (std::is_same_v<T, MulFilter>) {
            color_filter(surface, c, true);
          } else if constexpr (std::is_base_of_v<TextCommand, T>) {
            const TextMode mode = std::is_same_v<T, DrawText>   ? TextMode::Draw
                                  : std::is_same_v<T, CopyText> ? TextMode::Copy
                                                                : TextMode::AlphaBlend;
            // The translation gets the first try. The return leaves only the visitor, so the loop
            // goes on with the next command.
            if (provider && draw_translated_text(surface, c.text.bytes(), c.x, c.y, c.line_space, c.style, mode,
                                                 fonts.encoding, *provider))
              return;
            draw_text(surface, c.text.bytes(), c.x, c.y, c.line_space, c.style, mode, fonts);
          }
        },
        command);
  }
}

}  // namespace construction

namespace gui_api {

namespace {

// Builds the text style from the slots record_from_arrays filled. Colour bytes are clamped to
// 0..255, the size is at least 1, and the one edge width in i[31] applies to all four sides.
gfx::font::TextStyle step_style(const construction::Step& s) {
  gfx::font::TextStyle t;
  const auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  t.face = static_cast<uint32_t>(std::max(s.i[21], 0));
  t.size = static_cast<float>(std::max(s.i[22], 1));
  t.bold_width = std::bit_cast<float>(s.i[30]);
  t.weight = 400;
  t.edge_left = t.edge_up = t.edge_right = t.edge_down = std::bit_cast<float>(s.i[31]);
  t.color = {byte(s.i[23]), byte(s.i[24]), byte(s.i[25]), 255};
  t.edge_color = {byte(s.i[26]), byte(s.i[27]), byte(s.i[28]), 255};
  t.scale_x = 1;
  t.space_scale_x = 1;
  t.font_spacing = static_cast<float>(s.i[19]);
  t.sr_fallback = false;
  return t;
}

template <typename T>
T text_step(const construction::Step& s) {
  T t;
  t.x = s.i[6];
  t.y = s.i[7];
  t.line_space = s.i[20];
  t.text = s.text;
  t.style = step_style(s);
  return t;
}

template <typename T>
T cut_step(const construction::Step& s, bool explicit_source) {
  T t;
  t.cg_name = s.cg_name;
  t.dx = s.i[6];
  t.dy = s.i[7];
  t.sx = s.i[2];
  t.sy = s.i[3];
  // With an explicit source the two sizes are independent and the piece may be scaled. Otherwise
  // both share one size, taken from i[4] and i[5] when positive and else from i[10] and i[11], so
  // cut_cg takes its unscaled path: i[4] = 0 and i[10] = 64 give a width of 64.
  if (explicit_source) {
    t.cg_number = s.i[1];
    t.dw = s.i[10];
    t.dh = s.i[11];
    t.sw = s.i[4];
    t.sh = s.i[5];
  } else {
    t.dw = t.sw = s.i[4] > 0 ? s.i[4] : s.i[10];
    t.dh = t.sh = s.i[5] > 0 ? s.i[5] : s.i[11];
  }
  return t;
}

template <typename T>
T color_filter_step(const construction::Step& s) {
  T t;
  // The flag is passed on as a flag because filter_rect does not read negative sizes as the whole
  // surface.
  t.whole = s.i[29] != 0;
  t.x = s.i[6];
  t.y = s.i[7];
  t.width = s.i[10];
  t.height = s.i[11];
  t.r = s.i[12];
  t.g = s.i[13];
  t.b = s.i[14];
  return t;
}

}  // namespace

// Maps the operation number in i[0] to a command and picks the slots it uses; values are passed on
// mostly unchecked, since limits are applied when the command runs.
std::optional<ConstructionCommand> construction_command_from_step(const construction::Step& s) {
  using namespace construction;
  const auto& i = s.i;
  // R: the step's rectangle, or the whole surface when i[29] is set.
  const bool whole = i[29] != 0;
  const int32_t rx = whole ? 0 : i[6], ry = whole ? 0 : i[7], rw = whole ? -1 : i[10], rh = whole ? -1 : i[11];
  switch (i[0]) {
    case 0: return Create{i[10], i[11]};
    case 1: return CreatePixelOnly{i[10], i[11]};
    // Number and flag stay 0, so the CG is found by name alone, including a name that reads as a
    // number.
    case 2: return CreateCg{s.cg_name, 0, 0};
    case 3: return Fill{rx, ry, rw, rh, i[12], i[13], i[14]};
    case 4: return FillAlphaColor{rx, ry, rw, rh, i[12], i[13], i[14], i[15]};
    case 5: return FillAMap{rx, ry, rw, rh, i[15]};
    case 6: return FillWithAlpha{rx, ry, rw, rh, i[12], i[13], i[14], i[15]};
    case 7: return text_step<DrawText>(s);
    case 8: return text_step<CopyText>(s);
    // Two colours, i[12..14] and i[16..18]; the alpha slot i[15] between them is not used.
    case 9: return FillGradationHorizon{rx, ry, rw, rh, i[12], i[13], i[14], i[16], i[17], i[18]};
    case 10: return DrawRect{rx, ry, rw, rh, i[12], i[13], i[14]};
    case 11: return cut_step<DrawCutCg>(s, false);
    case 12: return cut_step<CopyCutCg>(s, false);
    case 13: return cut_step<DrawCutCg>(s, true);
    case 14: return cut_step<CopyCutCg>(s, true);
    case 15: return GrayFilter{static_cast<uint8_t>(whole), i[6], i[7], i[10], i[11]};
    case 16: return color_filter_step<AddFilter>(s);
    case 17: return color_filter_step<MulFilter>(s);
    case 18: return DrawLine{i[6], i[7], i[8], i[9], i[12], i[13], i[14], i[15]};
    case 23: return text_step<AlphaBlendText>(s);
    // Other numbers, such as 19 to 22, give no command, and add_construction_record then returns
    // false without adding anything.
    default: return std::nullopt;
  }
}

}  // namespace gui_api
}  // namespace parts
