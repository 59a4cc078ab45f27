// CG, loop-CG, hit-area and gauge contents of part states.
#include "parts/cg_content.h"

#include <cmath>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/texture.h"
#include "parts/asset_source.h"
#include "parts/compose.h"

namespace parts {

namespace {

// States are numbered from 1 in calls but stored from index 0, hence the state - 1 throughout.
// This check has to come before any such indexing.
bool state_ok(int32_t state) { return state >= 1 && state <= 3; }

// Lookup for the read-only queries: null for a missing part or a state outside 1 to 3, and the
// part is never created.
const PartState* existing_state(const PartsEngineState& e, int32_t n, int32_t state) {
  const Part* p = e.find(n);
  return p && state_ok(state) ? &p->states[static_cast<std::size_t>(state - 1)] : nullptr;
}

bool shows_pixels(const PartState& s) {
  return s.texture.width >= 1 && s.texture.height >= 1 && !s.texture.pixels.empty();
}

// The common tail of the image setters: a fresh content of `kind` showing
// the CG, placed by the part's origin mode.
PartState& show_image(PartsEngineState& e, int32_t n, int32_t state, PartContentKind kind, const cg::CgImage& image) {
  // The part must already exist and the state must be valid, since the result of find is
  // dereferenced unchecked. The reset comes first because it installs the content of the requested
  // kind; everything set below belongs to that new content.
  reset_part_state(e, n, state - 1, kind);
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  s.texture = gfx::texture::from_cg(image);
  s.content_width = s.texture.width;
  s.content_height = s.texture.height;
  s.cached_image.reset();
  apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  return s;
}

// Loads all frames or none: the decoded sizes are summed from the headers
// first, so a series too large for memory is refused before any decoding.
template <typename Key>
std::optional<std::vector<gfx::Texture>> load_frames(const PartsEngineState& e, const assets::AssetManager* assets,
                                                     int32_t count, Key key_of) {
  // First pass: sizes only. A missing frame or an excessive total ends the call here, with no
  // picture decoded.
  const PartsAssetSource source(e, assets);
  const uint64_t limit = loop_cg_byte_limit(assets);
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto size = source.decoded_size(key_of(i));
    if (!size) return std::nullopt;
    total += *size;
    // Tested after every addition, so the sum stops at the first frame that passes the limit. For
    // example, 100 frames of 1280 by 720 take 3686400 bytes each, 368640000 in all, and a limit of
    // 256 MiB (268435456) is passed at frame 73.
    if (total > limit) {
      core::logging::warn("loop CG of {} frames refused: its frames need more than {} MiB", count, limit >> 20);
      return std::nullopt;
    }
  }
  std::vector<gfx::Texture> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const auto key = key_of(i);
    std::shared_ptr<const cg::CgImage> image;
    // The callback's return type picks the lookup at compile time: an int32_t key loads by number,
    // any other by name. The const in the comparison is needed because key is declared const.
    if constexpr (std::is_same_v<decltype(key), const int32_t>)
      image = source.load_cg(key);
    else
      image = source.load_cg_by_name(key);
    // A CG whose header was readable can still fail to load. The frames gathered so far are then
    // dropped, and as no part has been touched yet the caller can simply return false.
    if (!image) return std::nullopt;
    frames.push_back(gfx::texture::from_cg(*image));
  }
  return frames;
}

// Expects at least one frame, because the first is shown at once; the callers ensure this by
// refusing a count below 1. Frames are loaded before this runs, so a failed load never creates a
// part.
bool install_loop(PartsEngineState& e, int32_t n, int32_t state, std::vector<gfx::Texture> frames,
                  core::VexlonString pattern, int32_t first, int32_t time_per_cg) {
  if (!make_part(e, n)) return false;
  reset_part_state(e, n, state - 1, PartContentKind::Animation);
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  // The shown texture is a clone, leaving frames[0] intact for when the loop comes round again. It
  // has to be taken before the vector is moved into the content below.
  s.texture = gfx::texture::clone(frames.front());
  s.content_width = s.texture.width;
  s.content_height = s.texture.height;
  s.cached_image.reset();
  apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  LoopCgContent& loop = *s.as<LoopCgContent>();
  // The count is read before the move on the next line, which would leave the vector without its
  // frames.
  loop.frame_count = static_cast<uint32_t>(frames.size());
  loop.frames = std::move(frames);
  loop.name_pattern = std::move(pattern);
  loop.frame = 0;
  loop.first_number = first;
  // Zero, negative and 1 all become 1 millisecond, so advance_loop_cg has a positive divisor and
  // the loop keeps running.
  loop.time_per_cg = time_per_cg < 2 ? 1 : time_per_cg;
  loop.accumulated = 0;
  loop.loop = 1;
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

}  // namespace

// Without an asset manager, or with one that has no budget, the fixed core limit applies.
uint64_t loop_cg_byte_limit(const assets::AssetManager* assets) {
  const auto budget = assets ? assets->image_budget() : nullptr;
  return budget ? budget->limit() : core::kMaxLiveImageBytes;
}

bool set_cg(PartsEngineState& e, int32_t n, const core::VexlonString& name, int32_t deform, int32_t state,
            const assets::AssetManager* assets) {
  if (!state_ok(state) || name.bytes().empty()) return false;
  const std::vector<uint8_t> key(name.bytes().begin(), name.bytes().end());
  // Shortcut for a script that sets the same CG again and again: if the state already shows this
  // name with the same deform and no surface area, nothing is reset or marked dirty. A name held
  // in the engine's own table does not take the shortcut and is shown afresh each time.
  if (const Part* p = e.find(n); p && p->deform == deform && !e.cg_name_table.contains(key)) {
    const PartState& s = p->states[static_cast<std::size_t>(state - 1)];
    const CgContent* cg = s.as<CgContent>();
    if (shows_pixels(s) && s.surface_area.width == 0 && s.surface_area.height == 0 && s.kind == PartContentKind::Cg &&
        cg && cg->name && cg->flag == 0 && *cg->name == name)
      return true;
  }
  // The lookup comes before set_cg_image makes the part, so an unknown name neither creates a part
  // nor disturbs an existing one.
  const auto image = lookup_cg(e, name, assets);
  if (!image) return false;
  return set_cg_image(e, n, name, *image, deform, state);
}

bool set_cg_image(PartsEngineState& e, int32_t n, const core::VexlonString& name, const cg::CgImage& image,
                  int32_t deform, int32_t state) {
  Part* const p = make_part(e, n);
  if (!p) return false;
  p->deform = deform;
  // The reset inside show_image has made the content a CgContent, which is what allows the
  // unchecked dereference that follows. The name is stored with number 0, so get_cg_number answers
  // 0 for a CG set by name.
  PartState& s = show_image(e, n, state, PartContentKind::Cg, image);
  *s.as<CgContent>() = CgContent{name, 0, 0};
  mark_dirty(e, n);
  update_part_matrix(e, n);
  return true;
}

bool set_cg_by_number(PartsEngineState& e, int32_t n, int32_t cg_number, int32_t deform, int32_t state,
                      const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  // A number below 1 is not looked up and is not a failure: the state is reset to fresh Cg
  // content, the part is created if it was missing, and the call succeeds.
  if (cg_number < 1) {
    if (!make_part(e, n)) return false;
    reset_part_state(e, n, state - 1, PartContentKind::Cg);
    return true;
  }
  // The same shortcut as in set_cg, keyed by number. It also requires that no name is stored, so a
  // CG shown by name is never mistaken for one shown by number.
  if (const Part* p = e.find(n); p && p->deform == deform && !e.cg_image_table.contains(cg_number)) {
    const PartState& s = p->states[static_cast<std::size_t>(state - 1)];
    const CgContent* cg = s.as<CgContent>();
    if (shows_pixels(s) && s.surface_area.width == 0 && s.surface_area.height == 0 && s.kind == PartContentKind::Cg &&
        cg && !cg->name && cg->flag == 0 && cg->number == cg_number)
      return true;
  }
  const auto image = lookup_cg_by_number(e, cg_number, assets);
  if (!image) return false;
  // Only now, with the image in hand, may the part be created.
  Part* const p = make_part(e, n);
  if (!p) return false;
  p->deform = deform;
  PartState& s = show_image(e, n, state, PartContentKind::Cg, *image);
  *s.as<CgContent>() = CgContent{std::nullopt, 0, cg_number};
  mark_dirty(e, n);
  update_part_matrix(e, n);
  return true;
}

bool set_loop_cg(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t first, int32_t count,
                 int32_t time_per_cg, int32_t state, const assets::AssetManager* assets) {
  // The count is bounded before load_frames, which reserves room for that many textures.
  if (!state_ok(state) || count < 1 || count > kMaxLoopCgFrames) return false;
  // first + i is computed in 64 bits and wraps like the script's own
  // arithmetic, so a first number near the limit cannot overflow.
  auto frames = load_frames(e, assets, count, [&](int32_t i) {
    // The pattern "walk%02d" with first 3 and count 3 asks for walk03, walk04 and walk05. A first
    // of 2147483647 continues with -2147483648.
    return expand_cg_name_number(pattern,
                                 static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i)));
  });
  if (!frames) return false;
  return install_loop(e, n, state, std::move(*frames), pattern, first, time_per_cg);
}

bool set_loop_cg_by_number(PartsEngineState& e, int32_t n, int32_t first, int32_t count, int32_t time_per_cg,
                           int32_t state, const assets::AssetManager* assets) {
  if (!state_ok(state) || count < 1 || count > kMaxLoopCgFrames) return false;
  // The explicit int32_t return type is what makes load_frames look the frames up by number.
  auto frames = load_frames(e, assets, count, [&](int32_t i) -> int32_t {
    return static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i));
  });
  if (!frames) return false;
  return install_loop(e, n, state, std::move(*frames), core::VexlonString::empty(), first, time_per_cg);
}

// Several frames may pass in one call. With 100 ms per frame, frame 1 of 4, 30 ms collected and
// 480 ms elapsed, t is 510: 5 steps are taken, 10 ms stay collected, and frame 6 wraps to 2.
void advance_loop_cg(LoopCgContent& loop, gfx::Texture& texture, int32_t elapsed) {
  if (elapsed <= 0 || loop.frame_count == 0 || loop.time_per_cg <= 0) return;
  // Widened: a long pause cannot overflow the collected time.
  const int64_t t = int64_t{loop.accumulated} + elapsed;
  // Too little time for a step: it is only collected, and the texture is left alone. The sum is
  // below time_per_cg here, so it fits back into 32 bits.
  if (t < loop.time_per_cg) {
    loop.accumulated = static_cast<int32_t>(t);
    return;
  }
  // Keeping the remainder, not zero, stops the animation from drifting when the calls do not line
  // up with the frame time.
  loop.accumulated = static_cast<int32_t>(t % loop.time_per_cg);
  const uint64_t reached = uint64_t{loop.frame} + static_cast<uint64_t>(t / loop.time_per_cg);
  // A looping series wraps round, while one that does not loop stays on its last frame.
  // frame_count is not 0 here, as checked at the top, so both the modulo and the subtraction are
  // valid.
  loop.frame =
      static_cast<uint32_t>(loop.loop ? reached % loop.frame_count : std::min<uint64_t>(reached, loop.frame_count - 1));
  // The bound is checked against the frames actually held, since frame_count is a separate field.
  // The clone keeps the stored frame independent of the shown texture.
  if (loop.frame < loop.frames.size()) texture = gfx::texture::clone(loop.frames[loop.frame]);
}

void restart_loop_cg(LoopCgContent& loop) {
  loop.frame = 0;
  loop.accumulated = 0;
}

bool set_cg_detection_size(PartsEngineState& e, int32_t n, const std::optional<core::VexlonString>& name,
                           int32_t cg_number, int32_t state, const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  // A given name decides the lookup and the number is then ignored for it, though both are stored
  // in the content below.
  const auto image = name ? lookup_cg(e, *name, assets) : lookup_cg_by_number(e, cg_number, assets);
  if (!image) return false;
  Part* const p = make_part(e, n);
  if (!p) return false;
  // This flag belongs to the part, not to the state, so it affects the part as a whole and is set
  // only once the image has been found.
  p->pixel_decide = 1;
  PartState& s = show_image(e, n, state, PartContentKind::AlphaDetection, *image);
  AlphaDetectionContent& d = *s.as<AlphaDetectionContent>();
  d.cg_name = name;
  d.number = cg_number;
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

bool set_rect_detection_size(PartsEngineState& e, int32_t n, int32_t width, int32_t height, int32_t state) {
  // The order of the two tests matters: a bad state returns before make_part could create the
  // part.
  if (!state_ok(state) || !make_part(e, n)) return false;
  reset_part_state(e, n, state - 1, PartContentKind::RectDetection);
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  // A rectangle has no picture, so the content size comes straight from the arguments; it is set
  // before the origin mode is applied.
  s.content_width = width;
  s.content_height = height;
  s.cached_image.reset();
  apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

// The result is empty for a missing part, a state of another kind, and a CG that was set by number
// and so has no name.
core::VexlonString get_cg_name(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = existing_state(e, n, state);
  if (!s || s->kind != PartContentKind::Cg) return core::VexlonString::empty();
  const CgContent* cg = s->as<CgContent>();
  return cg && cg->name ? *cg->name : core::VexlonString::empty();
}

int32_t get_cg_number(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = existing_state(e, n, state);
  if (!s || s->kind != PartContentKind::Cg) return 0;
  const CgContent* cg = s->as<CgContent>();
  return cg ? cg->number : 0;
}

// The engine state is not const here because asking about an unknown part creates it.
int32_t get_cg_deform(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).deform; }

int32_t get_width(PartsEngineState& e, int32_t n, int32_t state) {
  // An invalid state answers 0 before the lookup, so it does not create a part.
  if (!state_ok(state)) return 0;
  return get_or_create_part(e, n).states[static_cast<std::size_t>(state - 1)].content_width;
}

int32_t get_height(PartsEngineState& e, int32_t n, int32_t state) {
  if (!state_ok(state)) return 0;
  return get_or_create_part(e, n).states[static_cast<std::size_t>(state - 1)].content_height;
}

namespace {
PartContentKind gauge_kind(bool vertical) { return vertical ? PartContentKind::VGauge : PartContentKind::HGauge; }
}  // namespace

bool set_gauge_cg(PartsEngineState& e, int32_t n, const std::optional<core::VexlonString>& name, int32_t cg_number,
                  bool vertical, int32_t state, const assets::AssetManager* assets) {
  if (!state_ok(state)) return false;
  const auto image = name ? lookup_cg(e, *name, assets) : lookup_cg_by_number(e, cg_number, assets);
  if (!image || !make_part(e, n)) return false;
  // The state must hold a gauge of this direction before its content is dereferenced below.
  ensure_part_state(e, n, state - 1, gauge_kind(vertical));
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  set_gauge_image(*s.as<GaugeContent>(), s, *image, name ? -1 : cg_number, name, vertical, p.origin_mode, p.own.x,
                  p.own.y);
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

bool set_gauge_rate(PartsEngineState& e, int32_t n, int32_t state, float numerator, float denominator, bool vertical) {
  if (!state_ok(state) || !make_part(e, n)) return false;
  ensure_part_state(e, n, state - 1, gauge_kind(vertical));
  PartState& s = e.find(n)->states[static_cast<std::size_t>(state - 1)];
  GaugeContent& g = *s.as<GaugeContent>();
  // A denominator of practically zero gives an empty gauge instead of a division by zero.
  // Otherwise 30 of 120 gives 0.25; the quotient is not clamped here.
  g.rate = std::fabs(denominator) < 1e-8f ? 0.0f : numerator / denominator;
  g.numerator = numerator;
  g.denominator = denominator;
  // Redrawing comes last because it has to see the new rate.
  redraw_gauge(g, s, vertical);
  return true;
}

void set_gauge_reverse(PartsEngineState& e, int32_t n, bool reverse, bool vertical, int32_t state) {
  if (!state_ok(state) || !make_part(e, n)) return;
  ensure_part_state(e, n, state - 1, gauge_kind(vertical));
  PartState& s = e.find(n)->states[static_cast<std::size_t>(state - 1)];
  GaugeContent& g = *s.as<GaugeContent>();
  g.reverse = reverse ? 1 : 0;
  redraw_gauge(g, s, vertical);
}

// Accepts a gauge of either direction, unlike gauge_state, which insists on the one asked for.
bool is_gauge_reverse(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = existing_state(e, n, state);
  if (!s || (s->kind != PartContentKind::HGauge && s->kind != PartContentKind::VGauge)) return false;
  const GaugeContent* g = s->as<GaugeContent>();
  return g && g->reverse != 0;
}

// The pointer refers to content owned by the part's state, so it should not be kept across calls
// that may change that state.
const GaugeContent* gauge_state(const PartsEngineState& e, int32_t n, int32_t state, bool vertical) {
  const PartState* s = existing_state(e, n, state);
  if (!s || s->kind != gauge_kind(vertical)) return nullptr;
  return s->as<GaugeContent>();
}

}  // namespace parts
