// The component refresh and the scrollbar bar-image names.
#include "parts/refresh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/encoding.h"
#include "core/numeric.h"
#include "gfx/font.h"
#include "parts/asset_source.h"
#include "parts/compose.h"
#include "parts/flat_control.h"
#include "parts/gui_api.h"
#include "parts/text.h"
#include "parts/text_settings.h"
#include "parts/widget_images.h"

namespace parts::gui_api {

// Turns a part's widget record into the looks of its three states. `refresh_component` picks the
// route: a FLAT base name on a button or check box is joined with suffixes from a table until a
// FLAT loads, and everything else goes to images built from the record. Resource access runs
// through the `ComponentSource`, while the engine's parts and its list of deferred refreshes are
// the shared state. The scrollbar functions at the end choose bar names and images, which the
// image route also uses to measure the thumb before building.
const SuffixTable& plain_suffixes() {
  static const SuffixTable kTable{{
      {"／通常", "／一般", ""},
      {"／オン", "／开"},
      {"／ダウン", "／DOWN", "／击倒"},
  }};
  return kTable;
}

// Each row goes on to the unchecked words after its own, so a checked box without a checked FLAT
// for a state still shows that state's plain one.
const SuffixTable& checked_suffixes() {
  static const SuffixTable kTable{{
      {"／チェック／通常", "／チェック／一般", "／通常", "／一般", ""},
      {"／チェック／オン", "／チェック／开", "／オン", "／开"},
      {"／チェック／ダウン", "／チェック／DOWN", "／チェック／击倒", "／ダウン", "／DOWN", "／击倒"},
  }};
  return kTable;
}

// There is no empty suffix here, unlike in the other tables: a base without a disabled FLAT gives
// `NoNormal`, which lets the caller go on to the enabled looks.
const SuffixTable& disabled_suffixes() {
  static const SuffixTable kTable{{{"／無効"}, {"／無効"}, {"／無効"}}};
  return kTable;
}

// Only the suffix is converted; the base's bytes are kept as they are, so they must already be in
// `encoding`.
core::VexlonString join_name(const core::VexlonString& base, std::string_view suffix_utf8,
                             core::TextEncoding encoding) {
  if (base.is_empty()) return core::VexlonString::empty();
  if (suffix_utf8.empty()) return base;
  std::vector<uint8_t> bytes(base.bytes().begin(), base.bytes().end());
  const std::vector<uint8_t> suffix = core::encoding::encode(suffix_utf8, encoding);
  bytes.insert(bytes.end(), suffix.begin(), suffix.end());
  return core::VexlonString::from_bytes(std::move(bytes));
}

std::optional<core::VexlonString> ComponentSource::playing_flat(const PartsEngineState& e, int32_t n,
                                                                 int state_index) const {
  const Part* part = e.find(n);
  if (!part || state_index < 0 || state_index > 2) return std::nullopt;
  if (part->states[static_cast<std::size_t>(state_index)].kind != PartContentKind::Flat) return std::nullopt;
  // State indexes are 0-based in this file, while `get_flat_name` and `parts::load_flat` are given
  // them counted from 1.
  return get_flat_name(e, n, state_index + 1);
}

bool ComponentSource::load_flat(PartsEngineState& e, int32_t n, const core::VexlonString& name, int state_index) {
  return parts::load_flat(e, n, name, false, state_index + 1, m_assets);
}

std::shared_ptr<const cg::CgImage> ComponentSource::lookup_cg(const PartsEngineState& e,
                                                              const core::VexlonString& name) {
  return parts::lookup_cg(e, name, m_assets);
}

std::optional<std::vector<gfx::Texture>> ComponentSource::build_widget_images(PartsEngineState& e,
                                                                              const GuiWidget& widget) {
  // Names are resolved through the virtual `lookup_cg`, so a source that overrides only the lookup
  // also changes what the built images use.
  return activity::build_widget_images(
      widget, [&](const core::VexlonString& name) { return lookup_cg(e, name); }, e.fonts);
}

// Fills the states in index order, since the normal state's FLAT is the fallback of the other two.
// With only "btn／通常" and "btn／DOWN" to be had, plain suffixes give state 0 the first, state 1 the
// first again after "／オン" and "／开" fail, and state 2 the second after "／ダウン" fails.
FlatRoute apply_flat_state_names(PartsEngineState& e, int32_t n, const core::VexlonString& base,
                                 const SuffixTable& table, ComponentSource& source) {
  const core::TextEncoding encoding = e.fonts.encoding;
  std::optional<core::VexlonString> normal;
  bool loaded = false;
  // Whether state `index` plays `name` afterwards, loading it when needed.
  auto serve = [&](int index, const core::VexlonString& name) {
    if (!e.find(n)) return false;
    // A FLAT already playing is left alone instead of being loaded again, and does not count as
    // loaded. A state without a FLAT compares unequal to any name.
    if (source.playing_flat(e, n, index) == name) return true;
    if (!source.load_flat(e, n, name, index)) return false;
    loaded = true;
    return true;
  };
  for (int index = 0; index < 3; ++index) {
    bool served = false;
    for (std::string_view suffix : table[static_cast<std::size_t>(index)]) {
      const core::VexlonString candidate = join_name(base, suffix, encoding);
      if (candidate.is_empty() || !serve(index, candidate)) continue;
      if (index == 0) normal = candidate;
      served = true;
      break;
    }
    if (served) continue;
    // Without a normal-state FLAT the route is given up; a state without a
    // look of its own shows the normal state's FLAT.
    if (!normal) return FlatRoute::NoNormal;
    // The result is not needed: if this load fails too, the route still counts as taken, because
    // the normal state has its FLAT.
    serve(index, *normal);
  }
  return loaded ? FlatRoute::Loaded : FlatRoute::Unchanged;
}

namespace {

int32_t ceil_i32(double v) { return core::saturating_i32(std::ceil(v)); }

// The label beside a check box whose states play FLATs: one image of the box
// and the text, a copy in each state.
void draw_check_box_label(PartsEngineState& e, int32_t n, const CheckBoxWidget& box, FlatRoute route) {
  // The test below reads the normal state's picture.
  settle_text_pictures(e);
  // Looked up after the settling, so the pointer and the picture read below are current.
  Part* p = e.find(n);
  if (!p) return;
  const PartState& normal = p->states[0];
  // The label is drawn again only when a FLAT was loaded or the normal state has no picture yet.
  if (route == FlatRoute::Unchanged && normal.texture.width >= 1 && normal.texture.height >= 1) return;
  const TextStyle& ts = box.ts;
  const int32_t text_width = ceil_i32(gfx::font::text_width(e.fonts, ts, box.text.bytes()));
  // The bold width counts above and below the text, rounded up first: bold 1.5, size 20 and edges
  // of 1 and 1 give 2 * 2 + 20 + 2 = 26.
  const int32_t text_height =
      ceil_i32(std::ceil(static_cast<double>(ts.bold_width)) * 2 + ts.size + ts.edge_up + ts.edge_down);
  if (text_width <= 0 || text_height <= 0) return;
  // The loop below overwrites the content size with the label image's, so for a loaded FLAT the
  // box is measured by the player's view size instead.
  int32_t content_width = normal.content_width, content_height = normal.content_height;
  if (const FlatContent* flat = normal.kind == PartContentKind::Flat ? normal.as<FlatContent>() : nullptr;
      flat && flat->loaded) {
    content_width = flat->view_width;
    content_height = flat->view_height;
  }
  const int32_t box_width = std::max(box.width, content_width);
  const int32_t box_height = std::max(box.height, content_height);
  // A small box gets a gap of 4 pixels before its text.
  constexpr int32_t kSmallBox = 32, kGap = 4;
  // A box 20 wide puts the text at 24, one 32 wide at 32, and one without width at 5. The sum is
  // 64-bit so that adding the text width cannot overflow before the clamp.
  const int64_t x = box_width < kSmallBox ? int64_t{std::max(box_width, 1)} + kGap : std::max(box_width, 1);
  const int32_t width = static_cast<int32_t>(std::min<int64_t>(x + text_width, INT32_MAX));
  const int32_t height = std::max(box_height, text_height);
  gfx::Texture image = gfx::texture::new_filled(width, height, 0);
  gfx::font::draw_text(e.fonts, image, std::max((height - text_height) / 2, 0), box.text.bytes(), ts,
                       static_cast<float>(x), 0);
  // Each state gets its own clone, so a later change to one state's texture does not reach the
  // others.
  for (PartState& s : p->states) {
    if (TextContent* t = s.as<TextContent>()) text::forget_picture(*t);
    s.texture = gfx::texture::clone(image);
    s.content_width = s.texture.width;
    s.content_height = s.texture.height;
    s.cached_image.reset();
  }
  mark_dirty(e, n);
}

// True when any of the five CG names is set; without one the thumb length is not measured from an
// image.
bool has_bar_names(const ScrollbarWidget& s) {
  return !s.cg_name.is_empty() || !s.override_up_cg_name.is_empty() || !s.override_down_cg_name.is_empty() ||
         !s.override_bar_cg_name.is_empty() || !s.override_bg_cg_name.is_empty();
}

// The general path: images built from the record.
void refresh_images(PartsEngineState& e, int32_t n, GuiWidget widget, ComponentSource& source) {
  // Queued but not skipped: the images are still built now from what can be found without the
  // archives.
  if (!source.asset_manager()) queue_refresh(e, n);
  if (ScrollbarWidget* s = widget.scrollbar(); s && has_bar_names(*s)) {
    const CgLookup lookup = [&](const core::VexlonString& name) { return source.lookup_cg(e, name); };
    // The thumb is measured on the normal state's bar alone, along the scrolling direction: a
    // 16x40 image gives 40 when vertical and 16 when horizontal. No image gives 0.
    const auto bar = load_scrollbar_bar_image(*s, lookup, 0, e.fonts.encoding);
    const int32_t length = bar ? (s->vertical ? bar->height : bar->width) : 0;
    if (length != s->thumb_length) {
      s->thumb_length = length;
      // `widget` is a copy, so the new length has to be stored in the part's own record, provided
      // that still holds the same kind of widget. This comes before the build, which thus sees the
      // new length.
      if (Part* p = e.find(n); p && p->widget && p->widget->kind() == widget.kind()) {
        *p->widget = widget;
        note_scrollbar_changed(e, n);
      }
    }
  }
  // Without images the states are left untouched, which keeps their previous look.
  if (auto images = source.build_widget_images(e, widget)) {
    Part* p = e.find(n);
    if (!p) return;
    const std::size_t count = std::min<std::size_t>(images->size(), 3);
    for (std::size_t k = 0; k < count; ++k) {
      // Only a state without content becomes a CG; others keep their kind and just get a new
      // texture.
      if (p->states[k].kind == PartContentKind::Uninitialized)
        reset_part_state(e, n, static_cast<int>(k), PartContentKind::Cg);
      PartState& s = p->states[k];
      if (TextContent* t = s.as<TextContent>()) text::forget_picture(*t);
      s.texture = std::move((*images)[k]);
      s.content_width = s.texture.width;
      s.content_height = s.texture.height;
      s.cached_image.reset();
      // Applied after the content size is set, since the new image may differ in size from the old
      // one.
      apply_origin_mode(s, p->origin_mode, p->own.x, p->own.y);
    }
    mark_dirty(e, n);
  }
}

}  // namespace

void refresh_component(PartsEngineState& e, int32_t n, ComponentSource& source) {
  const Part* p = e.find(n);
  if (!p || !p->widget) return;
  // The routes below may change the part or its widget; the copy keeps `b` and `c` pointing at a
  // steady record.
  const GuiWidget widget = *p->widget;
  if (const ButtonWidget* b = widget.get<GuiWidgetKind::Button>(); b && !b->flat_names[0].is_empty()) {
    if (apply_flat_state_names(e, n, b->flat_names[0], plain_suffixes(), source) != FlatRoute::NoNormal) {
      update_matrix(e);
      return;
    }
  } else if (const CheckBoxWidget* c = widget.check_box(); c && !c->flat_names[0].is_empty()) {
    FlatRoute route = FlatRoute::NoNormal;
    // A disabled box tries its disabled FLATs first and, without one, goes through the same tables
    // as an enabled box. Only when that gives no normal state either do the built images take
    // over.
    if (!c->enable) route = apply_flat_state_names(e, n, c->flat_names[0], disabled_suffixes(), source);
    if (route == FlatRoute::NoNormal)
      route =
          apply_flat_state_names(e, n, c->flat_names[0], c->checked ? checked_suffixes() : plain_suffixes(), source);
    if (route != FlatRoute::NoNormal) {
      // A box in button mode gets no label from this route.
      if (!c->button_mode && !c->text.is_empty()) draw_check_box_label(e, n, *c, route);
      update_matrix(e);
      return;
    }
  }
  refresh_images(e, n, widget, source);
  update_matrix(e);
}

void refresh_component(PartsEngineState& e, int32_t n, const assets::AssetManager* assets) {
  ComponentSource source(assets);
  refresh_component(e, n, source);
}

void refresh_touched_components(PartsEngineState& e, ComponentSource& source) {
  // The list is taken out before the loop because a refresh without the asset manager queues its
  // part again: that entry lands in the fresh list and waits for the next call, instead of
  // changing the one being walked.
  const std::vector<int32_t> touched = std::exchange(e.deferred_refreshes, {});
  for (int32_t n : touched) refresh_component(e, n, source);
}

void refresh_touched_components(PartsEngineState& e, const assets::AssetManager* assets) {
  ComponentSource source(assets);
  refresh_touched_components(e, source);
}

namespace {

std::string localized(const ScrollbarWidget& s, std::string_view suffix) {
  return localize_cg_name(s.state_names == StateNames::Chinese, suffix);
}

}  // namespace

// An override name stands for the bar itself, so its suffixes leave out the "／バー" part that the
// shared CG name needs. Indexes are clamped, so -1 reads as 0 and 7 as 2.
core::VexlonString scrollbar_bar_cg_name(const ScrollbarWidget& s, int32_t state_index, core::TextEncoding encoding) {
  static constexpr std::array<std::string_view, 3> kOverride{"／通常", "／オン", "／ダウン"};
  static constexpr std::array<std::string_view, 3> kBar{"／バー／通常", "／バー／オン", "／バー／ダウン"};
  const std::size_t i = static_cast<std::size_t>(std::clamp(state_index, 0, 2));
  if (!s.override_bar_cg_name.is_empty())
    return join_name(s.override_bar_cg_name, localized(s, kOverride[i]), encoding);
  return join_name(s.cg_name, localized(s, kBar[i]), encoding);
}

// Tries names from the most specific down and returns the first image found. A disabled bar with
// the override "thumb" and state 1 asks for "thumb／無効", then "thumb／オン", then "thumb", with the
// state words localized.
std::shared_ptr<const cg::CgImage> load_scrollbar_bar_image(const ScrollbarWidget& s, const CgLookup& lookup,
                                                            int32_t state_index, core::TextEncoding encoding) {
  auto find = [&](const core::VexlonString& name) -> std::shared_ptr<const cg::CgImage> {
    return name.is_empty() ? nullptr : lookup(name);
  };
  const bool has_override = !s.override_bar_cg_name.is_empty();
  if (!s.enable) {
    const auto disabled = has_override ? find(join_name(s.override_bar_cg_name, localized(s, "／無効"), encoding))
                                       : find(join_name(s.cg_name, localized(s, "／バー／無効"), encoding));
    if (disabled) return disabled;
  }
  if (auto bar = find(scrollbar_bar_cg_name(s, state_index, encoding))) return bar;
  // The bare name is tried for an override only; the shared CG name is not looked up without its
  // bar suffix.
  return has_override ? find(s.override_bar_cg_name) : nullptr;
}

}  // namespace parts::gui_api
