// PlimskSpriteEngine's multi-sprites: the setters and getters of one record,
// the walks over all of them (defaults, CGs, message-frame links, moves), the
// view update and the "MSP" save record.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "libs/parts/adv_lib.h"
#include "parts/text_settings.h"
#include "vm/vm.h"

namespace libs::parts_lib {

namespace {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace ret = vm::ret;
using Args = std::span<HllValue>;
using hll::MultiSprite;
using hll::MultiSpriteManager;

// Wraps op as an HLL function whose whole run, from reading the arguments to building the answer,
// takes place inside one state->with. The closure keeps its own copy of the handle and of op. An
// op works on the hs it is given and should not go through the handle again, because the state is
// already held.
template <typename Op>
vm::HllFunction locked(const hll::StateHandle& state, Op op) {
  return vm::make_hll_function([state, op = std::move(op)](HllContext& ctx, Args args) -> VmResult<HllRet> {
    return state->with([&](hll::HllState& hs) -> VmResult<HllRet> { return op(hs, ctx, args); });
  });
}

// The record (t, n), made when absent; none for a type above 63, a number
// above 2^20 - 1 or either negative, or without a screen.
MultiSprite* address(hll::HllState& hs, int32_t type, int32_t number) {
  if (!hs.gfx) return nullptr;
  // The casts turn a negative into a huge unsigned value, -1 into 4294967295, so the upper limits
  // refuse negatives as well.
  return hs.multi_sprites.get_or_create(hs.gfx->scene, static_cast<uint32_t>(type), static_cast<uint32_t>(number));
}

// Reads the first N arguments in index order and stops at the first that fails, so the error
// belongs to the lowest bad index and no partly filled array gets out.
template <std::size_t N>
VmResult<std::array<int32_t, N>> ints(Args args) {
  std::array<int32_t, N> v{};
  for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(args, i));
  return v;
}

// A setter of (t, n) and N - 2 further ints: true when the record was addressed.
template <std::size_t N, typename Set>
vm::HllFunction int_setter(const hll::StateHandle& state, Set set) {
  return locked(state, [set](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    // All N ints are read before the record is addressed, so a short argument list ends in an
    // error without making a record. The setter gets the whole array; its own values start at
    // v[2].
    const auto v = TRY(ints<N>(args));
    MultiSprite* m = address(hs, v[0], v[1]);
    if (!m) return ret::Bool{false};
    set(*m, v);
    return ret::Bool{true};
  });
}

// A setter that acts on the text type only; any other type answers true and
// addresses nothing. `read` takes the value arguments before the record is made.
template <typename Read, typename Set>
vm::HllFunction text_type_setter(const hll::StateHandle& state, Read read, Set set) {
  return locked(state, [read, set](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t type = TRY(arg::int_at(args, 0));
    const int32_t number = TRY(arg::int_at(args, 1));
    // The value is read before the type is looked at, so a missing argument is an error for other
    // types too, not a silent true.
    const auto value = TRY(read(args));
    if (type != MultiSpriteManager::kTextType) return ret::Bool{true};
    // From here type is the text type, so only the number or an absent screen can make this fail.
    // The setter changes just the stored style; MultiSprite_SetText reads it when it draws.
    MultiSprite* m = address(hs, type, number);
    if (!m) return ret::Bool{false};
    set(m->style, value);
    return ret::Bool{true};
  });
}

// Each channel is held to 0..255 before it is narrowed, so 300 gives 255 and -5 gives 0 instead of
// wrapping. Alpha is fixed at 255.
gfx::font::Color clamped_color(int32_t r, int32_t g, int32_t b) {
  const auto c = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return {c(r), c(g), c(b), 255};
}

// A ref-int getter of (t, n): the record is made before the references are
// checked, and false leaves them unwritten when nothing is addressed.
template <typename Get>
vm::HllFunction ref_getter(const hll::StateHandle& state, Get get) {
  return locked(state, [get](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const auto v = TRY(ints<2>(args));
    MultiSprite* m = address(hs, v[0], v[1]);
    if (!m) return ret::Bool{false};
    // A reference that cannot be written ends the call with an error, which is different from the
    // false of an unaddressed record.
    TRY(get(*m, args));
    return ret::Bool{true};
  });
}

// Where a move puts one coordinate at fraction f: the wrapped distance times
// f, truncated and saturated, added with wrapping.
int32_t lerp(int32_t from, int32_t to, double f) {
  // The subtraction is done unsigned because a signed overflow would be undefined. From 10 to -5
  // at f = 0.5 the distance is -15, the step -7.5 is truncated to -7 and the result is 3.
  const auto diff = static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
  const int32_t step = core::saturating_i32(std::trunc(static_cast<double>(diff) * f));
  return static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(step));
}

// Sets the position for an absolute time on the clock that move_begin_time uses. With begin 100,
// total 200 and x going from 0 to 80, time 150 gives f = 0.25 and x = 20. The moving flag stays
// set even at the end point, so a later call can place the record again, at an earlier time too.
void place_at_time(MultiSprite& m, int32_t time) {
  // Time 0 means the start position even when the move began at a negative time.
  if (time == 0 || time <= m.move_begin_time) {
    m.pos_x = m.move_start_x;
    m.pos_y = m.move_start_y;
    return;
  }
  const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(time) - static_cast<uint32_t>(m.move_begin_time));
  // A total of zero or less jumps straight to the end, which also keeps the division below from
  // dividing by zero. The end is assigned exactly, without going through the fraction.
  if (m.move_total_time <= 0 || elapsed >= m.move_total_time) {
    m.pos_x = m.move_end_x;
    m.pos_y = m.move_end_y;
    return;
  }
  const double f = static_cast<double>(elapsed) / static_cast<double>(m.move_total_time);
  m.pos_x = lerp(m.move_start_x, m.move_end_x, f);
  m.pos_y = lerp(m.move_start_y, m.move_end_y, f);
}

// The width of a text canvas: half the line height per byte, in 64 bits so
// that a long text cannot wrap round to a small canvas; the image limit then
// refuses what is too large.
int32_t text_canvas_width(int32_t height, std::size_t bytes) {
  // The count is of bytes, not characters: at height 24 a text of 10 bytes gets 12 * 10 = 120, and
  // a two-byte character gets the full line height. The half height is at least 1, so a height of
  // 1 still gives some width.
  const int64_t w = int64_t{std::max(height / 2, 1)} * static_cast<int64_t>(bytes);
  // An empty text comes out as 0 here and still gets a canvas one pixel wide.
  if (w < 2) return 1;
  return static_cast<int32_t>(std::min<int64_t>(w, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Puts the multi-sprite bodies into b, replacing entries of the same name, so its place among the
// calls that fill b matters. Most bodies address their record through address(), which makes it on
// first use; the walks over all records make none. V2 holds three ints (type, number, one value)
// and V4 four (type, number, two values).
void add_multi_sprite_bodies(libs::sprite::Bodies& b, const hll::StateHandle& state) {
  using V2 = std::array<int32_t, 3>;
  using V4 = std::array<int32_t, 4>;
  b["MultiSprite_SetCG"] = locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const auto v = TRY(ints<3>(args));
    // CG 0 passes without a lookup, as it stands for no CG. The check comes before the type check,
    // so an unknown CG answers false for the text type too.
    if (v[2] != 0 && !libs::sprite::cg_exists_by_number(hs, v[2])) return ret::Bool{false};
    // The text type gets its picture from MultiSprite_SetText, so the number is accepted but not
    // stored.
    if (v[0] == MultiSpriteManager::kTextType) return ret::Bool{true};
    MultiSprite* m = address(hs, v[0], v[1]);
    if (!m) return ret::Bool{false};
    // Only the number and the dirty flag change here; the record's sprite is left as it is.
    m->cg = v[2];
    m->dirty = true;
    return ret::Bool{true};
  });
  // This and the plain setters below change only fields of the record. They neither touch the
  // scene node nor raise the dirty flag.
  b["MultiSprite_SetPos"] = int_setter<4>(state, [](MultiSprite& m, const V4& v) {
    m.pos_x = v[2];
    m.pos_y = v[3];
  });
  b["MultiSprite_SetDefaultPos"] = int_setter<4>(state, [](MultiSprite& m, const V4& v) {
    m.default_x = v[2];
    m.default_y = v[3];
  });
  b["MultiSprite_SetTransitionInfo"] = int_setter<4>(state, [](MultiSprite& m, const V4& v) {
    m.transition_1 = v[2];
    m.transition_2 = v[3];
  });
  b["MultiSprite_SetZ"] = int_setter<3>(state, [](MultiSprite& m, const V2& v) { m.z = v[2]; });
  b["MultiSprite_SetAlpha"] = int_setter<3>(state, [](MultiSprite& m, const V2& v) { m.alpha = v[2]; });
  b["MultiSprite_SetOriginPosMode"] = int_setter<3>(state, [](MultiSprite& m, const V2& v) { m.origin_mode = v[2]; });
  // Only records the link; the sprite's visibility does not change until
  // MultiSprite_SetAllShowMessageFrame walks the linked records.
  b["MultiSprite_SetLinkedMessageFrame"] =
      locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
        const auto v = TRY(ints<2>(args));
        const bool linked = TRY(arg::bool_at(args, 2));
        MultiSprite* m = address(hs, v[0], v[1]);
        if (!m) return ret::Bool{false};
        m->linked_to_frame = linked;
        return ret::Bool{true};
      });
  // Draws the text at once instead of storing it: the canvas is sized from the current style,
  // filled with transparent black, drawn on and then handed to the scene node. A style change made
  // afterwards therefore needs another call with the text to be drawn in.
  b["MultiSprite_SetText"] = locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const auto v = TRY(ints<2>(args));
    const core::VexlonString text = TRY(arg::string_at(args, 2));
    if (v[0] != MultiSpriteManager::kTextType) return ret::Bool{true};
    MultiSprite* m = address(hs, v[0], v[1]);
    if (!m) return ret::Bool{false};
    // No check of hs.gfx is needed, since address() answers a record only when there is a screen.
    gfx::font::FontManager& fonts = hs.gfx->fonts;
    // The font manager is shared state, so the encoding is set anew before the bytes of this text
    // are drawn.
    fonts.encoding = hs.context->encoding();
    // Rounded up, so that a fractional size such as 23.2 gets 24 rows and the last one is not cut
    // off.
    const int32_t h = core::saturating_i32(std::ceil(gfx::font::effective_size(fonts, m->style.size)));
    const int32_t w = text_canvas_width(h, text.bytes().size());
    MultiSpriteManager::set_text(*m, hs.gfx->scene, w, h, {0, 0, 0, 0}, true);
    // The canvas can be left without a size, for instance when it is too large, and then there is
    // no texture to draw into.
    if (m->sprite.width > 0 && m->sprite.height > 0)
      gfx::font::draw_text(fonts, gfx::scene::sprite_texture(m->sprite), 0, text.bytes(), m->style, 0, 0);
    gfx::scene::update_node(hs.gfx->scene, m->sprite.node, hll::multi_sprite::key(m->type, m->number));
    // A text has no CG number, so 1 stands in: MultiSprite_GetCG answers 1 once a text has been
    // set.
    m->cg = 1;
    m->dirty = true;
    return ret::Bool{true};
  });
  const auto one_int = [](Args args) { return arg::int_at(args, 2); };
  const auto one_float = [](Args args) { return arg::float_at(args, 2); };
  const auto three_ints = [](Args args) -> VmResult<std::array<int32_t, 3>> {
    // A braced list is evaluated from left to right, so the first missing argument is the one
    // reported.
    return std::array<int32_t, 3>{TRY(arg::int_at(args, 2)), TRY(arg::int_at(args, 3)), TRY(arg::int_at(args, 4))};
  };
  using gfx::font::TextStyle;
  b["MultiSprite_SetCharSpace"] = text_type_setter(
      state, one_int, [](TextStyle& s, int32_t v) { s.font_spacing = static_cast<float>(v); });
  // A negative value becomes 0 before the cast; -1 would otherwise turn into 4294967295.
  b["MultiSprite_CharSpriteProperty_SetType"] = text_type_setter(
      state, one_int, [](TextStyle& s, int32_t v) { s.face = static_cast<uint32_t>(std::max(v, 0)); });
  // Zero and negative sizes are stored as 1.
  b["MultiSprite_CharSpriteProperty_SetSize"] = text_type_setter(
      state, one_int, [](TextStyle& s, int32_t v) { s.size = static_cast<float>(std::max(v, 1)); });
  b["MultiSprite_CharSpriteProperty_SetColor"] =
      text_type_setter(state, three_ints, [](TextStyle& s, const std::array<int32_t, 3>& c) {
        s.color = clamped_color(c[0], c[1], c[2]);
      });
  b["MultiSprite_CharSpriteProperty_SetBoldWeight"] =
      text_type_setter(state, one_float, [](TextStyle& s, float bold) {
        // Negative and NaN widths weigh 0 here, not the regular 400.
        s.weight = static_cast<int32_t>(parts::thousandfold_weight(bold));
      });
  b["MultiSprite_CharSpriteProperty_SetEdgeWeight"] = text_type_setter(state, one_float, [](TextStyle& s, float e) {
    s.edge_left = s.edge_up = s.edge_right = s.edge_down = e;
  });
  b["MultiSprite_CharSpriteProperty_SetEdgeColor"] =
      text_type_setter(state, three_ints, [](TextStyle& s, const std::array<int32_t, 3>& c) {
        s.edge_color = clamped_color(c[0], c[1], c[2]);
      });
  b["MultiSprite_GetTransitionInfo"] = ref_getter(state, [](const MultiSprite& m, Args args) -> VmResult<void> {
    TRY(arg::set_ref_int_at(args, 2, m.transition_1));
    return arg::set_ref_int_at(args, 3, m.transition_2);
  });
  b["MultiSprite_GetPos"] = ref_getter(state, [](const MultiSprite& m, Args args) -> VmResult<void> {
    TRY(arg::set_ref_int_at(args, 2, m.pos_x));
    return arg::set_ref_int_at(args, 3, m.pos_y);
  });
  b["MultiSprite_GetAlpha"] = ref_getter(
      state, [](const MultiSprite& m, Args args) -> VmResult<void> { return arg::set_ref_int_at(args, 2, m.alpha); });
  b["MultiSprite_GetCG"] = locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const auto v = TRY(ints<2>(args));
    // Asking also makes an absent record, as the other getters do. The answer 0 can mean either no
    // CG or a record that could not be addressed.
    const MultiSprite* m = address(hs, v[0], v[1]);
    return ret::Int{m ? m->cg : 0};
  });
  b["MultiSprite_ResetDefaultPos"] = int_setter<2>(state, [](MultiSprite& m, const std::array<int32_t, 2>&) {
    m.pos_x = m.default_x;
    m.pos_y = m.default_y;
  });
  b["MultiSprite_ResetAllDefaultPos"] =
      locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
        const int32_t type = TRY(arg::int_at(args, 0));
        // The type is checked here because this walk does not go through address(). A valid type
        // without records still answers true, and none are made.
        if (type < 0 || static_cast<uint32_t>(type) >= MultiSpriteManager::kTypes) return ret::Bool{false};
        hs.multi_sprites.for_each_of_type(static_cast<uint32_t>(type), [](MultiSprite& m) {
          m.pos_x = m.default_x;
          m.pos_y = m.default_y;
        });
        return ret::Bool{true};
      });
  // The walk has no type check, so text records get 0 too.
  b["MultiSprite_ResetAllCG"] = locked(state, [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    hs.multi_sprites.for_each([](MultiSprite& m) {
      m.cg = 0;
      m.dirty = true;
    });
    return ret::Void{};
  });
  b["MultiSprite_SetAllShowMessageFrame"] =
      locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
        // Read before the screen check, so a missing argument is an error even without a screen.
        const bool show = TRY(arg::bool_at(args, 0));
        if (!hs.gfx) return ret::Void{};
        gfx::Scene& scene = hs.gfx->scene;
        hs.multi_sprites.for_each([&](MultiSprite& m) {
          // Records that are not linked keep the visibility they have.
          if (m.linked_to_frame)
            gfx::scene::set_visible(scene, m.sprite.node, hll::multi_sprite::key(m.type, m.number), show);
        });
        return ret::Void{};
      });
  // (start x, start y, [start alpha,] end x, end y, [end alpha,] move time, begin time, parameter)
  const auto begin_move = [state](bool with_alpha) {
    return locked(state, [with_alpha](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
      // The ints come first and the float parameter follows them, at index 10 with alpha and at
      // index 8 without.
      const std::size_t n = with_alpha ? 10 : 8;
      std::array<int32_t, 10> v{};
      for (std::size_t i = 0; i < n; ++i) v[i] = TRY(arg::int_at(args, i));
      const float param = TRY(arg::float_at(args, n));
      MultiSprite* m = address(hs, v[0], v[1]);
      if (!m) return ret::Bool{false};
      m->move_start_x = v[2];
      m->move_start_y = v[3];
      std::size_t i = 4;
      // From here i walks the optional layout. With alpha the end position is v[5] and v[6], the
      // total v[8] and the begin v[9]; without it they are v[4], v[5], v[6] and v[7]. Without
      // alpha, start and end both take the current alpha, so the move holds it constant.
      m->move_start_alpha = with_alpha ? v[i++] : m->alpha;
      m->move_end_x = v[i++];
      m->move_end_y = v[i++];
      m->move_end_alpha = with_alpha ? v[i++] : m->alpha;
      m->move_total_time = v[i++];
      m->move_begin_time = v[i++];
      m->move_param = param;
      // The position itself stays put until MultiSprite_SetAllMoveCurrentTime or
      // MultiSprite_EndAllMove sets it. A new move on a moving record replaces the old values.
      m->moving = true;
      return ret::Bool{true};
    });
  };
  b["MultiSprite_BeginMove"] = begin_move(false);
  b["MultiSprite_BeginMoveWithAlpha"] = begin_move(true);
  // Answers the latest end time, not the longest duration: moves of 100 + 200 and 50 + 400 give
  // 450. Without a moving record, or when no end lies above 0, the answer is 0.
  b["MultiSprite_GetMaxMoveTotalTime"] = locked(state, [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    int32_t most = 0;
    hs.multi_sprites.for_each([&](const MultiSprite& m) {
      if (!m.moving) return;
      const auto end = static_cast<int32_t>(static_cast<uint32_t>(m.move_begin_time) +
                                            static_cast<uint32_t>(m.move_total_time));
      most = std::max(most, end);
    });
    return ret::Int{most};
  });
  b["MultiSprite_SetAllMoveCurrentTime"] =
      locked(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
        const int32_t time = TRY(arg::int_at(args, 0));
        hs.multi_sprites.for_each([&](MultiSprite& m) {
          if (m.moving) place_at_time(m, time);
        });
        return ret::Void{};
      });
  // Jumps each moving record to its end point whatever time was last set, then clears the flag, so
  // that later time settings pass it by.
  b["MultiSprite_EndAllMove"] = locked(state, [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    hs.multi_sprites.for_each([](MultiSprite& m) {
      if (!m.moving) return;
      m.pos_x = m.move_end_x;
      m.pos_y = m.move_end_y;
      m.moving = false;
    });
    return ret::Void{};
  });
  b["MultiSprite_UpdateView"] = locked(state, [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    // Without a screen there is nothing to update, which counts as success.
    if (!hs.gfx) return ret::Bool{true};
    return ret::Bool{hs.multi_sprites.update_view(hs.gfx->scene, hs.assets.get(), libs::sprite::cg_in_memory(hs))};
  });
  // Encoding needs no screen, unlike decoding, which is given the scene to work on.
  b["MultiSprite_Encode"] = locked(state, [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    return ret::Bool{hs.multi_sprites.encode(ctx.vm.heap, slot)};
  });
  b["MultiSprite_Decode"] = locked(state, [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const auto words = TRY(array_words(ctx.vm.heap, slot));
    // An error while reading the array has already ended the call above; an array that yields no
    // words answers false, and the records stay as they were.
    if (!words || !hs.gfx) return ret::Bool{false};
    return ret::Bool{hs.multi_sprites.decode(hs.gfx->scene, *words)};
  });
}

}  // namespace libs::parts_lib
