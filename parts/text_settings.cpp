// Text setters of part states, set_text and set_font, and their queries.
#include "parts/text_settings.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "parts/compose.h"
#include "parts/text.h"

namespace parts {

namespace {

using gfx::font::Color;
using gfx::font::TextStyle;

// States count from 1 in calls but from 0 in the part's array. text_state indexes with state - 1
// unchecked, so this test has to come first.
bool state_ok(int32_t state) { return state >= 1 && state <= 3; }

// Clamping comes before the narrowing: 300 gives 255 and -5 gives 0, where a bare cast would wrap
// 300 to 44.
uint8_t clamp_channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
Color opaque(int32_t r, int32_t g, int32_t b) { return {clamp_channel(r), clamp_channel(g), clamp_channel(b), 255}; }

bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_color(Color a, Color b) { return a.packed() == b.packed(); }

// The style fields whose change redraws the text.
bool same_look(const TextStyle& a, const TextStyle& b) {
  return a.face == b.face && same_float(a.size, b.size) && same_float(a.bold_width, b.bold_width) &&
         a.weight == b.weight && same_float(a.edge_left, b.edge_left) && same_float(a.edge_up, b.edge_up) &&
         same_float(a.edge_right, b.edge_right) && same_float(a.edge_down, b.edge_down) &&
         same_color(a.color, b.color) && same_color(a.edge_color, b.edge_color) && same_float(a.scale_x, b.scale_x) &&
         same_float(a.space_scale_x, b.space_scale_x) && same_float(a.font_spacing, b.font_spacing);
}

// The settings a setter below may change, as they stood before it: the
// background ranges are none of them (no setter here touches them), so they
// are neither copied nor compared.
struct Compared {
  TextStyle style;
  int32_t line_spacing;
  float x_offset;
  int32_t text_position;
  bool tags_enabled;
};
// Copies the values, because the setter then changes the content in place and the old settings
// would be lost.
Compared compared(const TextContent& c) {
  return {c.style, c.line_spacing, c.x_offset, c.text_position, c.tags_enabled};
}
// Whether the content's settings are still those of `before`, read in place.
bool same(const Compared& before, const TextContent& c) {
  return same_look(before.style, c.style) && before.line_spacing == c.line_spacing &&
         same_float(before.x_offset, c.x_offset) && before.text_position == c.text_position &&
         before.tags_enabled == c.tags_enabled;
}

// A picture drawn, or one that waits to be drawn (always at least 1 x 1).
bool has_picture(const PartState& s, const TextContent& c) {
  // A waiting picture counts as one: an append leaves the texture empty, and without the second
  // test a setter that changes nothing would lay the whole text out again after each add_text.
  const gfx::Texture& t = s.texture;
  return (t.width >= 1 && t.height >= 1 && !t.pixels.empty()) || c.pending_picture.has_value();
}

// The text state `state` of part n, made text when it was not; whether it was.
struct TextRef {
  Part& part;
  PartState& state;
  TextContent& content;
  bool was_text;
};
// The references point into the part, so the result is for use within the one call. The state must
// already have passed state_ok. A state of another kind is reset to text, so even a setter
// replaces what it showed.
std::optional<TextRef> text_state(PartsEngineState& e, int32_t n, int32_t state) {
  Part* const part = make_part(e, n);
  if (!part) return std::nullopt;
  Part& p = *part;
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  const bool was_text = s.kind == PartContentKind::Text;
  if (!was_text) reset_part_state(e, n, state - 1, PartContentKind::Text);
  TextContent* c = s.as<TextContent>();
  // Checked again after the reset, so a state that did not become text ends the call without a
  // reference to absent content.
  if (s.kind != PartContentKind::Text || !c) return std::nullopt;
  return TextRef{p, s, *c, was_text};
}

// A new content size: stored with the origin mode applied, the part dirty and recomposed.
void finish(PartsEngineState& e, int32_t n, TextRef& r, text::Size size) {
  set_content_size(r.state, size.first, size.second, r.part.origin_mode, r.part.own.x, r.part.own.y);
  mark_dirty(e, n);
  update_part_matrix(e, n);
}

template <typename Fn>
bool text_setter(PartsEngineState& e, int32_t n, int32_t state, Fn&& change) {
  // The setting is changed in place and then compared with its copy, which leaves three outcomes:
  // nothing to do, stored only, or a relayout. The answer says whether the state could be reached,
  // not whether the picture was drawn.
  if (!state_ok(state)) return false;
  auto r = text_state(e, n, state);
  if (!r) return false;
  const Compared before = compared(r->content);
  change(r->content);
  // An unchanged setting is skipped only while there is a picture. A text whose picture was
  // refused is therefore tried again, even by a setter that repeats the old value.
  if (r->was_text && has_picture(r->state, r->content) && same(before, r->content)) return true;
  // With no text the setting just stays in the content, where the next add_text or set_text uses
  // it.
  if (r->content.text.is_empty()) return true;
  finish(e, n, *r, text::relayout(r->content, r->state.texture, e.fonts));
  return true;
}

// Zero and negative sizes also become 1, so a stored size is never below 1. The limits 1 and 2
// used here give equal results, as a size of 1 maps to 1 either way.
float size_of(int32_t size, int32_t below_becomes_one) {
  return size < below_becomes_one ? 1.0f : static_cast<float>(size);
}

}  // namespace

uint32_t thousandfold_weight(float bold_width) {
  // The product is taken in single precision, so 0.7 gives 700.
  const double w = static_cast<double>(bold_width * 1000.0f);
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast.
  if (!(w > 0)) return 0;
  // Capped before the cast, since converting a double beyond the range of the target type is
  // undefined; infinity gives 4294967295.
  return static_cast<uint32_t>(std::min(w, 4294967295.0));
}

int32_t weight_of_bold_width(float bold_width) {
  // Zero, negative and NaN widths take 400, the weight of default_text_style, rather than the 0
  // that thousandfold_weight would give. A width of 0.5 gives 500.
  if (!(bold_width > 0)) return 400;
  // The style keeps the unsigned weight's bits.
  return static_cast<int32_t>(thousandfold_weight(bold_width));
}

bool set_font_size(PartsEngineState& e, int32_t n, int32_t size, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.style.size = size_of(size, 2); });
}
bool set_font_type(PartsEngineState& e, int32_t n, int32_t face, int32_t state) {
  // Negative faces become 0 before the cast, which would turn -1 into 4294967295.
  return text_setter(e, n, state, [&](TextContent& c) { c.style.face = static_cast<uint32_t>(std::max(face, 0)); });
}
bool set_font_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.style.color = opaque(r, g, b); });
}
bool set_font_edge_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.style.edge_color = opaque(r, g, b); });
}
bool set_font_bold_weight(PartsEngineState& e, int32_t n, float weight, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) {
    // The width and the weight derived from it change together, as in set_font, so the style never
    // pairs one with an older value of the other.
    c.style.bold_width = weight;
    c.style.weight = weight_of_bold_width(weight);
  });
}
bool set_font_edge_weight(PartsEngineState& e, int32_t n, float edge, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) {
    // The vertical edges are part of the line height, so a new edge can change the size of the
    // content as well as its look.
    c.style.edge_left = c.style.edge_up = c.style.edge_right = c.style.edge_down = edge;
  });
}
bool set_text_char_space(PartsEngineState& e, int32_t n, int32_t space, int32_t state) {
  // Writes the same field as set_text_char_space_float, so the later call of the two wins.
  return text_setter(e, n, state, [&](TextContent& c) { c.style.font_spacing = static_cast<float>(space); });
}
bool set_text_line_space(PartsEngineState& e, int32_t n, int32_t space, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.line_spacing = space; });
}
bool set_text_enable_tag(PartsEngineState& e, int32_t n, bool on, int32_t state) {
  // The stored text keeps its tags, so a relayout can read them as tags or as plain characters,
  // whichever is now set.
  return text_setter(e, n, state, [&](TextContent& c) { c.tags_enabled = on; });
}
bool set_text_pos(PartsEngineState& e, int32_t n, int32_t pos, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.text_position = pos; });
}
bool set_text_x_offset(PartsEngineState& e, int32_t n, float x, int32_t state) {
  // Plain float equality here: 0.0 equals -0.0, and a NaN never equals.
  if (const TextContent* c = text_content(e, n, state); c && c->x_offset == x) return true;
  // text_setter compares bits, so without the test above -0.0 over 0.0 would cause a relayout. A
  // repeated NaN passes that test but is caught by the bit comparison. A bad state or a part
  // without text also arrives here and is handled as in the other setters.
  return text_setter(e, n, state, [&](TextContent& c) { c.x_offset = x; });
}
bool set_text_char_space_float(PartsEngineState& e, int32_t n, float space, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.style.font_spacing = space; });
}
bool set_text_scale_x(PartsEngineState& e, int32_t n, float scale, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.style.scale_x = scale; });
}
bool set_text_space_scale_x(PartsEngineState& e, int32_t n, float scale, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) { c.style.space_scale_x = scale; });
}
bool set_text_ruby_font(PartsEngineState& e, int32_t n, const RubyFont& f, int32_t state) {
  return text_setter(e, n, state, [&](TextContent& c) {
    TextStyle& s = c.ruby_style;
    s.face = static_cast<uint32_t>(std::max(f.face, 0));
    s.size = size_of(f.size, 2);
    s.bold_width = f.bold_width;
    s.edge_left = s.edge_up = s.edge_right = s.edge_down = f.edge;
    s.color = opaque(f.r, f.g, f.b);
    s.edge_color = opaque(f.edge_r, f.edge_g, f.edge_b);
    c.ruby_char_spacing = f.char_spacing;
  });
}

namespace {

// Appends and lays out at once; the drawing waits for the next reader of
// pictures, unless the engine draws text at once.
text::Size append_and_queue(PartsEngineState& e, int32_t n, TextRef& r, const core::VexlonString& text) {
  if (e.text_drawn_at_once) return text::append_text(r.content, text, r.state.texture, e.fonts);
  // Read before the append, which may itself leave a picture waiting.
  const bool queued = r.content.pending_picture.has_value();
  const text::Size size = text::append_text_later(r.content, text, r.state.texture, e.fonts);
  // Only the step from no picture to a waiting one queues the number, so a hundred add_text calls
  // in a row queue it once. The rule to keep is that a waiting picture has its part in this list:
  // a later append sees it as queued and does not add it again.
  if (r.content.pending_picture && !queued) e.text_pictures_to_draw.push_back(n);
  return size;
}

}  // namespace

bool add_text(PartsEngineState& e, int32_t n, const core::VexlonString& text, int32_t state) {
  if (!state_ok(state)) return false;
  auto r = text_state(e, n, state);
  if (!r) return false;
  // The size is stored and the part marked dirty even when the piece is refused; the refusal shows
  // only in the answer.
  finish(e, n, *r, append_and_queue(e, n, *r, text));
  return !r->content.append_refused;
}

bool set_text(PartsEngineState& e, int32_t n, const core::VexlonString& text, int32_t state) {
  if (!state_ok(state)) return false;
  auto r = text_state(e, n, state);
  if (!r) return false;
  // Styles, spacings and flags survive the clear, so the new text takes the font set earlier.
  // Setting the same text again is not skipped.
  text::clear(r->content);
  // The old text's picture goes with it, before the new text counts in the
  // budget: a text set again at its size never needs room for both.
  text::forget_picture(r->content);
  // A refused append keeps the picture the content had, so without this the old text would stay
  // visible over cleared content.
  r->state.texture = PartState::empty_texture();
  finish(e, n, *r, append_and_queue(e, n, *r, text));
  return !r->content.append_refused;
}

void settle_text_pictures(PartsEngineState& e) {
  // Drawing queues nothing, and a number met twice finds nothing the second time.
  for (int32_t n : e.text_pictures_to_draw) {
    Part* p = e.find(n);
    // The part may be gone since its number was queued.
    if (!p) continue;
    // The queue holds only part numbers, so each text state is tried; one with no waiting picture
    // is left as it is.
    for (PartState& s : p->states)
      if (TextContent* c = s.kind == PartContentKind::Text ? s.as<TextContent>() : nullptr)
        text::settle_picture(*c, s.texture, e.fonts);
  }
  // Emptied only after the drawing, when the listed pictures no longer wait and the next append
  // can queue its part again.
  e.text_pictures_to_draw.clear();
}

bool set_font(PartsEngineState& e, int32_t n, const FontSettings& f, int32_t state) {
  if (!state_ok(state)) return false;
  auto r = text_state(e, n, state);
  if (!r) return false;
  TextStyle& s = r->content.style;
  // A copy, because s refers to the style that the lines below overwrite.
  const TextStyle before = s;
  s.face = static_cast<uint32_t>(std::max(f.face, 0));
  s.size = size_of(f.size, 1);
  s.bold_width = f.bold_weight;
  s.weight = weight_of_bold_width(f.bold_weight);
  s.edge_left = s.edge_up = s.edge_right = s.edge_down = f.edge_weight;
  s.color = opaque(f.r, f.g, f.b);
  s.edge_color = opaque(f.edge_r, f.edge_g, f.edge_b);
  // Stricter than text_setter: the stored content size must be positive too, otherwise the same
  // font set again lays the text out once more.
  if (r->was_text && r->state.content_width > 0 && r->state.content_height > 0 && has_picture(r->state, r->content) &&
      same_look(before, s) && before.sr_fallback == s.sr_fallback)
    return true;
  if (r->content.text.is_empty()) return true;
  finish(e, n, *r, text::relayout(r->content, r->state.texture, e.fonts));
  return true;
}

core::VexlonString text_of(const PartsEngineState& e, int32_t n, int32_t state) {
  const TextContent* c = text_content(e, n, state);
  // The whole stored text, tags included. An empty result can also mean a bad state, a missing
  // part or a state of another kind.
  return c ? c->text : core::VexlonString();
}

// The lookup that changes nothing: unlike text_state it neither makes a part nor turns a state
// into text, so queries can use it on any number.
const TextContent* text_content(const PartsEngineState& e, int32_t n, int32_t state) {
  if (!state_ok(state)) return nullptr;
  const Part* p = e.find(n);
  if (!p) return nullptr;
  const PartState& s = p->states[static_cast<std::size_t>(state - 1)];
  return s.kind == PartContentKind::Text ? s.as<TextContent>() : nullptr;
}

// Makes the part when it does not exist, whereas is_fixed_text only looks it up and answers false
// for a missing one.
void fix_text(PartsEngineState& e, int32_t n, bool on) { get_or_create_part(e, n).fixed_text = on ? 1 : 0; }

bool is_fixed_text(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p && p->fixed_text != 0;
}

void set_drag(PartsEngineState& e, int32_t n, int32_t flag) {
  // Only the low eight bits are kept: 256 stores 0 and -1 stores 255.
  get_or_create_part(e, n).draggable = static_cast<uint8_t>(flag & 0xFF);
}

void reset_controllers(PartsEngineState& e) {
  // The three values belong together: controller 0 exists and is active, and 1 is the first number
  // not yet in the list.
  e.controller_ids = {0};
  e.active_controller = 0;
  e.next_controller_id = 1;
}

}  // namespace parts
