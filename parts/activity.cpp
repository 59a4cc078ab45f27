// The activity map, its queries, the loader with its diagnostics and the
// builder that turns an activity description into parts.
#include "parts/activity.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "core/file.h"
#include "core/numeric.h"
#include "parts/activity_lists.h"
#include "parts/activity_stream.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/flat_control.h"
#include "parts/gui_api.h"
#include "parts/layout_box.h"
#include "parts/numeral.h"
#include "parts/pactex.h"
#include "parts/refresh.h"
#include "parts/text_settings.h"

namespace parts::gui_api {

using core::VexlonString;

namespace {

// An activity is found by the raw bytes of its name, with no decoding and no fallback, unlike the
// parts inside it.
std::vector<uint8_t> key_of(const VexlonString& name) { return {name.bytes().begin(), name.bytes().end()}; }

// Sound names are looked up in the sound kind of the archives.
constexpr uint8_t kSoundKind = static_cast<uint8_t>(assets::AssetKind::Sound);
// activity_file_exists() and read_activity_file() share this kind, so both look in the same place.
constexpr uint8_t kActivityKind = static_cast<uint8_t>(assets::AssetKind::Activity);

// Part names are found with the full-width fallback of the activity lists.
const ActivityPartEntry* entry_named(const Activity& a, const VexlonString& part) {
  return activity::find_part(a.parts, part);
}

// Compares names exactly; of two intents with one name the first is found.
const ActivityIntent* intent_named(const Activity& a, const VexlonString& intent) {
  for (const auto& i : a.intents)
    if (i.name == intent) return &i;
  return nullptr;
}

std::ostream& err_of(const ActivityLoadContext& ctx) { return ctx.err ? *ctx.err : std::cerr; }

// The data starts the pactex form.
bool is_pactex(std::span<const uint8_t> data) {
  // The size is tested first, so shorter data is not read past its end and goes to the other
  // parser.
  return data.size() > 3 && data[0] == 'H' && data[1] == 'E' && data[2] == 'A' && data[3] == 'D';
}

std::string join_folder(std::string_view folder, std::string_view file) {
  // No folder is the current one.
  std::string path(folder);
  // "out" and "out/" both give "out/file", and an empty folder gives the bare "file".
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  return path;
}

}  // namespace

std::string activity_dump_path(std::string_view folder, const VexlonString& name, core::TextEncoding encoding) {
  std::string file = core::encoding::decode(name.bytes(), encoding);
  // A slash would make part of the name a folder. With it replaced, "menu/main" becomes
  // menu_main.pactex directly inside `folder`.
  std::replace(file.begin(), file.end(), '/', '_');
  return join_folder(folder, file + ".pactex");
}

// Makes an empty activity. A name already in use is refused before anything is counted, and the
// record is counted in the budget before it enters the map, so a refusal leaves the map as it was.
bool create_activity(PartsEngineState& e, const VexlonString& name) {
  std::vector<uint8_t> key = key_of(name);
  if (e.activities.contains(key)) return false;
  Activity a;
  if (!lease_new_record(e, a.lease, activity::record_bytes(a, key.size()), "An activity")) return false;
  return e.activities.try_emplace(std::move(key), std::move(a)).second;
}

// Sets the lease to the full present size of the record, where activity_room() grows it by a
// difference. A record that does not count yet gets a lease of the table first.
void recount_activity(PartsEngineState& e, Activity& a, const VexlonString& name) {
  if (!a.lease.counts()) a.lease = new_table_lease(e);
  a.lease.hold(activity::record_bytes(a, name.size()));
}

// Asks for `more` bytes before an entry is added to the activity; on false the entry must stay
// out.
bool activity_room(PartsEngineState& e, Activity& a, const VexlonString& name, uint64_t more) {
  // A record that is not counted although there is a budget is counted whole first, so that the
  // growth is added to its true size.
  if (!a.lease.counts() && e.table_budget) recount_activity(e, a, name);
  if (a.lease.grow(more)) return true;
  a.lease.warn_refused("An entry of an activity");
  return false;
}

bool activity_exists(const PartsEngineState& e, const VexlonString& name) {
  return e.activities.contains(key_of(name));
}

const Activity* find_activity(const PartsEngineState& e, const VexlonString& name) {
  auto it = e.activities.find(key_of(name));
  return it == e.activities.end() ? nullptr : &it->second;
}

Activity* find_activity_mut(PartsEngineState& e, const VexlonString& name) {
  auto it = e.activities.find(key_of(name));
  return it == e.activities.end() ? nullptr : &it->second;
}

// Removes the activity and releases its parts, answering their delegate indices in the order of
// the parts. No value means that there is no such activity; an empty list means that it had no
// parts.
std::optional<std::vector<int32_t>> release_activity(PartsEngineState& e, const VexlonString& name) {
  auto it = e.activities.find(key_of(name));
  if (it == e.activities.end()) return std::nullopt;
  Activity a = std::move(it->second);
  // The record leaves the map before its parts are released, so the name is already free during
  // the releases.
  e.activities.erase(it);
  std::vector<int32_t> delegates;
  for (const auto& entry : a.parts) {
    const Part* p = e.find(entry.number);
    // Read before the release, after which the part must not be used. A part that is already gone
    // adds -1, which keeps the list in step with the parts.
    delegates.push_back(p ? p->delegate_index : -1);
    // A part under kSystemController outlives the activity; its delegate index is still reported.
    if (!p || p->controller_index != kSystemController) release_part(e, entry.number);
  }
  return delegates;
}

bool activity_file_exists(const PartsEngineState& e, const VexlonString& file, const assets::AssetManager* assets) {
  if (e.activity_files.contains(key_of(file))) return true;
  return assets && assets->find_number(kActivityKind, file.bytes()).has_value();
}

// Finds the bytes of a file and passes them to load_activity_ex_text(). Files held by the engine
// come before the archives, so one of the same name replaces the archive's. An activity that
// already exists is refused before the lookup.
bool read_activity_file(PartsEngineState& e, const VexlonString& activity, const VexlonString& file,
                        const ActivityLoadContext& ctx) {
  if (activity_exists(e, activity)) return false;
  std::vector<uint8_t> data;
  bool found = false;
  if (auto it = e.activity_files.find(key_of(file)); it != e.activity_files.end()) {
    data = it->second;
    found = true;
  } else if (ctx.assets) {
    if (auto hit = ctx.assets->get_by_name(kActivityKind, file.bytes())) {
      const auto bytes = hit->entry.bytes();
      data.assign(bytes.begin(), bytes.end());
      found = true;
    }
  }
  if (!found) {
    if (ctx.diagnostics.debug)
      err_of(ctx) << "ACT " << core::encoding::decode(activity.bytes(), ctx.encoding) << ": no pact file "
                  << core::encoding::decode(file.bytes(), ctx.encoding) << "\n";
    return false;
  }
  return load_activity_ex_text(e, activity, data, ctx);
}

// Recognises the form of the data, parses it and hands the description to build_activity(). The
// dump of everything is written before parsing, so it also holds data that turns out to be
// unreadable.
bool load_activity_ex_text(PartsEngineState& e, const VexlonString& name, std::span<const uint8_t> data,
                           const ActivityLoadContext& ctx) {
  if (activity_exists(e, name)) return false;
  const ActivityDiagnostics& diag = ctx.diagnostics;
  // Dump writes never fail the load.
  if (diag.dump_all_dir) (void)core::file::write_atomic(activity_dump_path(*diag.dump_all_dir, name, ctx.encoding), data);
  const bool pactex = is_pactex(data);
  std::optional<ActivityDesc> desc =
      pactex ? pactex::parse(data, ctx.encoding) : activity_stream::parse(data, ctx.encoding);
  if (desc) return build_activity(e, name, std::move(*desc), ctx.assets);
  if (diag.debug) {
    err_of(ctx) << "ACT " << core::encoding::decode(name.bytes(), ctx.encoding) << ": parse failed (" << data.size()
                << " bytes, pactex=" << (pactex ? "true" : "false") << ")\n";
    // The file name is fixed, so a later failure with the same folder goes to the same file. This
    // dump needs `debug` as well as the folder.
    if (diag.dump_dir) (void)core::file::write_atomic(join_folder(*diag.dump_dir, "failed.pactex"), data);
  }
  return false;
}

namespace {

// The next free system part number, from the engine's counter.
int32_t take_system_number(PartsEngineState& e) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // A counter at or below kFirstSystemPartNumber starts at that number.
  int32_t n = e.next_system_part_number < kFirstSystemPartNumber + 1 ? kFirstSystemPartNumber
                                                                     : e.next_system_part_number;
  while (e.find(n)) n = n == kMax ? kFirstSystemPartNumber : n + 1;
  // The search wraps from the largest number back to the first system number, and the stored
  // counter stops at the largest, so neither overflows. The number is not reserved: the caller has
  // to make the part before it asks for another.
  e.next_system_part_number = n == kMax ? kMax : n + 1;
  return n;
}

// Letter and line spacing are not part of this result; apply_state() sets them through calls of
// their own.
FontSettings font_settings(const TextStyleDesc& s) {
  FontSettings f;
  f.face = s.face;
  f.size = s.size;
  f.r = s.color.r;
  f.g = s.color.g;
  f.b = s.color.b;
  f.bold_weight = s.weight;
  f.edge_r = s.edge_color.r;
  f.edge_g = s.edge_color.g;
  f.edge_b = s.edge_color.b;
  f.edge_weight = s.edge;
  return f;
}

// Unlike font_settings(), this one carries the letter spacing itself.
RubyFont ruby_font(const TextStyleDesc& s) {
  RubyFont r;
  r.face = s.face;
  r.size = s.size;
  r.r = s.color.r;
  r.g = s.color.g;
  r.b = s.color.b;
  r.bold_width = s.weight;
  r.edge = s.edge;
  r.edge_r = s.edge_color.r;
  r.edge_g = s.edge_color.g;
  r.edge_b = s.edge_color.b;
  r.char_spacing = s.letter_spacing;
  return r;
}

// The branch is chosen at compile time: a new kind of content without an `area` member does not
// compile until it is handled here. The pointer leads into `c` and is valid as long as that is.
const AreaDesc* area_of(const StateContentDesc& c) {
  return std::visit(
      [](const auto& v) -> const AreaDesc* {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return &v.area;
        }
      },
      c);
}

// A command as the values of a construction record, laid out as the pactex
// reader lays them out (the values only a record has stay 0, the line
// width 1).
CpRecord record_of(const CpCommand& c) {
  CpRecord r;
  r.ints.assign(40, 0);
  // Copies a group of values to consecutive places from `at`. The group has to fit into the 40
  // values, as nothing is checked.
  auto put = [&](std::size_t at, std::span<const int32_t> v) { std::copy(v.begin(), v.end(), r.ints.begin() + at); };
  r.ints[0] = c.command;
  r.ints[1] = c.interpolation_type;
  put(2, c.source);
  put(6, c.destination);
  put(12, c.color1);
  put(16, c.color2);
  r.ints[20] = c.letter_space;
  r.ints[21] = c.line_space;
  r.ints[22] = c.font_type;
  r.ints[23] = c.font_size;
  put(24, c.font_color);
  put(27, c.edge_color);
  r.ints[30] = c.whole;
  r.ints[34] = 1;
  r.floats = {c.weight, c.edge};
  r.strings = {c.text, c.cg_name};
  return r;
}

// Puts the content of one state into part `n`, mostly through the setters a script would use, and
// finishes with the surface area. `s` counts from 1, so state 1 is states[0]. The part has to
// exist already, with its position and origin mode stored, because the sizes are worked out from
// them.
void apply_state(PartsEngineState& e, int32_t n, int32_t s, const StateContentDesc& content,
                 const assets::AssetManager* assets) {
  // Guards the direct access to `states`. The setters are given `s` as it is.
  const bool own_state = s >= 1 && s <= 3;
  // Looks the part up at each use. The branches take the reference after their setters have run,
  // so none is held across them.
  auto state_of = [&]() -> PartState& { return e.find(n)->states[static_cast<std::size_t>(s - 1)]; };
  if (auto* cg = std::get_if<CgStateDesc>(&content)) {
    if (!cg->cg_name.is_empty()) {
      set_cg(e, n, cg->cg_name, cg->transform, s, assets);
    } else if (s == 1) {
      Part& p = *e.find(n);
      p.deform = cg->transform;
      reset_state_content(p.states[0], PartContentKind::Cg);
    }
  } else if (auto* num = std::get_if<NumeralStateDesc>(&content)) {
    // Type 1 takes pictures with a list of widths, type 2 a font, and other types plain pictures.
    // The settings that follow are common to them.
    if (num->display_type == 1) {
      set_numeral_linked_cg_width_list(e, n, num->cg_name, -1, num->widths, s, assets);
    } else if (num->display_type == 2) {
      TextStyle ts = to_text_style(num->style);
      // Both scales are fixed at 1, whatever the converted style holds.
      ts.scale_x = 1;
      ts.space_scale_x = 1;
      set_numeral_font(e, n, ts, num->full_width, s);
    } else {
      set_numeral_cg(e, n, num->cg_name, s, assets);
    }
    set_numeral_show_type(e, n, num->display_type, s);
    set_numeral_show_comma(e, n, num->comma, s);
    set_numeral_space(e, n, num->letter_spacing, s);
    // A digit count of 0 or less leaves the length as it is.
    if (num->digits > 0) set_numeral_length(e, n, num->digits, s);
    set_numeral_show_padding(e, n, num->zero_padding, s);
    // The value comes last, when the font or pictures, the spacing and the padding of the state
    // are already set.
    set_numeral_number(e, n, num->value, s);
  } else if (auto* det = std::get_if<CgDetectionStateDesc>(&content)) {
    set_cg_detection_size(e, n, det->cg_name, -1, s, assets);
  } else if (auto* gauge = std::get_if<GaugeStateDesc>(&content)) {
    set_gauge_cg(e, n, gauge->cg_name, -1, gauge->vertical, s, assets);
    if (own_state) {
      PartState& st = state_of();
      const PartContentKind kind = gauge->vertical ? PartContentKind::VGauge : PartContentKind::HGauge;
      // Makes sure that the state is a gauge of the right direction, whatever the setter left
      // there, so the fill can be stored.
      ensure_state_kind(st, kind);
      if (auto* g = st.as<GaugeContent>()) {
        // A denominator of almost zero gives an empty gauge instead of a division by zero. 30 of
        // 120 gives 0.25; the two numbers are kept beside the rate.
        g->rate = std::fabs(gauge->denominator) < 1e-8f ? 0.0f : gauge->numerator / gauge->denominator;
        g->numerator = gauge->numerator;
        g->denominator = gauge->denominator;
        redraw_gauge(*g, st, gauge->vertical);
      }
    }
  } else if (auto* text = std::get_if<TextStateDesc>(&content)) {
    set_font(e, n, font_settings(text->style), s);
    set_text_char_space(e, n, text->style.letter_spacing, s);
    set_text_line_space(e, n, text->style.line_spacing, s);
    set_text_ruby_font(e, n, ruby_font(text->ruby_style), s);
    set_text_enable_tag(e, n, text->tag_processing, s);
    // The text is added after the fonts, the spacing and the tag setting, so that it meets them in
    // place.
    add_text(e, n, text->text, s);
  } else if (auto* rect = std::get_if<RectangleStateDesc>(&content)) {
    if (own_state) {
      Part& p = *e.find(n);
      PartState& st = state_of();
      // Such a state has no picture to take a size from, so the described area supplies it.
      ensure_state_kind(st, PartContentKind::RectDetection);
      set_content_size(st, rect->area.width, rect->area.height, p.origin_mode, p.own.x, p.own.y);
      p.dirty = 1;
      update_matrix(e);
    }
  } else if (auto* cp = std::get_if<ConstructionStateDesc>(&content)) {
    // Removes the earlier steps of this state; otherwise the new records would be added behind
    // them.
    clear_construction_process(e, n, s);
    std::vector<CpRecord> kept;
    // The record stream carries commands only: each becomes the record a
    // script would pass for it.
    std::vector<CpRecord> from_commands;
    // Commands are converted only when there are no full records; the two are not mixed.
    if (cp->records.empty())
      for (const CpCommand& c : cp->commands) from_commands.push_back(record_of(c));
    for (const CpRecord& r : cp->records.empty() ? from_commands : cp->records) {
      // As a script passes it: the part and the state in front of the values.
      CpRecord call = r;
      // The two numbers in front shift the values by two: the command moves from place 0 to 2, the
      // line width from 34 to 36.
      call.ints.insert(call.ints.begin(), {n, s});
      add_construction_record(e, call.ints, call.floats, call.strings);
      kept.push_back(std::move(call));
    }
    // The records are kept in the form they were passed, under part and state. undo() in
    // build_activity() erases entries by the same key.
    e.cp_records[{n, s}] = std::move(kept);
    build_construction_process(e, n, s, assets);
  } else if (auto* flat = std::get_if<FlatStateDesc>(&content)) {
    // Without a name nothing is loaded, but the state still becomes a Flat and takes the frame
    // rate.
    if (!flat->flat_name.is_empty()) load_flat(e, n, flat->flat_name, false, s, assets);
    if (own_state) {
      PartState& st = state_of();
      ensure_state_kind(st, PartContentKind::Flat);
      if (auto* f = st.as<FlatContent>()) f->player.rate = flat->fps;
    }
  }
  // Past this point states[s - 1] is used, so a state outside 1 to 3 must not get there.
  if (!own_state) return;
  // An area with a negative x or y is not applied, and the state keeps the surface it has.
  if (const AreaDesc* area = area_of(content); area && area->x >= 0 && area->y >= 0) {
    Part& p = *e.find(n);
    PartState& st = state_of();
    st.surface_area = {area->x, area->y, area->width, area->height};
    // The origin offset depends on the surface, so it is worked out again after the change.
    apply_origin_mode(st, p.origin_mode, p.own.x, p.own.y);
  }
}

// Copies what is common to all kinds of part. It has to run before the states are applied, because
// they read the position and the origin mode from the part.
void store_common(PartsEngineState& e, Part& p, const ActivityPartDesc& d) {
  float x = d.x, y = d.y;
  // The position is then a share of the screen: x = 0.5 with a screen_width of 1280 becomes 640.
  if (d.position_as_rate) {
    x *= static_cast<float>(e.screen_width);
    y *= static_cast<float>(e.screen_height);
  }
  p.delegate_index = d.delegate_index;
  p.saved = d.saved;
  p.lock_input_state = d.input_locked;
  // Whole numbers are kept beside the exact position in fx and fy; a value outside the 32-bit
  // range stops at its limit.
  p.own.x = core::saturating_i32(x);
  p.own.y = core::saturating_i32(y);
  p.own.fx = x;
  p.own.fy = y;
  p.own.z = d.z;
  p.origin_mode = d.origin_mode;
  p.own.show = d.show;
  p.message_window_show_link = d.message_window_show_link;
  // Clamped before it is narrowed to a byte: 300 becomes 255, where the cast alone would give 44.
  p.own.alpha = static_cast<uint8_t>(std::clamp(d.alpha, 0, 255));
  p.own.sub_color_mode = d.subtract_color_mode;
  p.own.add_color = d.add_color;
  p.own.multiply_color = d.multiply_color;
  p.draw_filter = d.draw_filter;
  p.own.mag_x = d.scale_x;
  p.own.mag_y = d.scale_y;
  p.own.rotate_x = d.rotate_x;
  p.own.rotate_y = d.rotate_y;
  p.own.rotate_z = d.rotate_z;
  // The description lists margins as top, bottom, left, right.
  p.margin_top = d.margin[0];
  p.margin_bottom = d.margin[1];
  p.margin_left = d.margin[2];
  p.margin_right = d.margin[3];
  p.clickable = d.clickable;
  p.pass_cursor = d.pass_cursor;
  p.draggable = d.drag;
  p.pixel_decide = d.pixel_decide;
  p.swipe_type = d.swipe_type;
  p.clip_area = {d.clip_area.x, d.clip_area.y, d.clip_area.width, d.clip_area.height};
  p.clip_enabled = d.clip_enabled;
  p.dirty = 1;
}

// -1 stands for no sound, both for an empty name and for one the archives do not have.
int32_t sound_number(const assets::AssetManager& assets, const VexlonString& name) {
  if (name.is_empty()) return -1;
  return assets.find_number(kSoundKind, name.bytes()).value_or(-1);
}

}  // namespace

// Works in passes: make the parts and fill them, connect them by name, then store the record.
// Connections wait for the second pass because a part may name one that comes later in the
// description. An activity already stored under `name` would be replaced, so the caller checks for
// it first, as load_activity_ex_text() does.
bool build_activity(PartsEngineState& e, const VexlonString& name, ActivityDesc desc,
                    const assets::AssetManager* assets) {
  std::vector<ActivityPartEntry> entries;
  // Radio boxes with the names of their members, kept until the parts have numbers.
  std::vector<std::pair<int32_t, std::vector<VexlonString>>> radio_boxes;
  entries.reserve(desc.parts.size());
  // What was made goes again when the activity cannot be built whole.
  const auto undo = [&] {
    for (const auto& made : entries) {
      release_part(e, made.number);
      for (int32_t s = 1; s <= 3; ++s) e.cp_records.erase({made.number, s});
    }
    return false;
  };
  for (ActivityPartDesc& d : desc.parts) {
    const int32_t n = take_system_number(e);
    // An activity whose parts do not fit in the run's budget is not built.
    Part* const made = make_part(e, n);
    // The refused part is not in `entries`, which at this point holds the parts finished before
    // it.
    if (!made) return undo();
    store_common(e, *made, d);
    // Without archives the sounds keep the values of a newly made part.
    if (assets) {
      Part& p = *e.find(n);
      p.on_cursor_sound = sound_number(*assets, d.on_cursor_sound);
      p.click_sound = sound_number(*assets, d.click_sound);
    }
    if (auto* states = std::get_if<StatesDesc>(&d.kind)) {
      // The position in the list decides the state: the first description fills state 1.
      for (std::size_t i = 0; i < states->states.size(); ++i)
        apply_state(e, n, static_cast<int32_t>(i + 1), states->states[i], assets);
    } else if (auto* box = std::get_if<LayoutBoxDesc>(&d.kind)) {
      // Through the engine, which notes the part as a box, and noted again
      // once its layout type is known: the passes arrange or size it.
      reset_part_state(e, n, 0, PartContentKind::LayoutBox);
      // The box settings live in the first state; the other two are not touched here.
      PartState& st = e.find(n)->states[0];
      if (auto* lb = st.as<LayoutBoxSettings>()) {
        lb->layout_type = box->layout_type;
        lb->return_size = box->wrap_size;
        lb->return_size_float = box->wrap_size_float;
        // Padding comes in the same order as the margins: top, bottom, left, right.
        lb->align = box->alignment;
        lb->padding_top = box->padding[0];
        lb->padding_bottom = box->padding[1];
        lb->padding_left = box->padding[2];
        lb->padding_right = box->padding[3];
        lb->return_flag = box->wrap;
        lb->return_size_as_rate = box->wrap_size_as_rate;
      }
      note_part_shape(e, n);
    } else if (auto* widget = std::get_if<GuiWidget>(&d.kind)) {
      Part& p = *e.find(n);
      // Overrides the description's own clickable value, which store_common() has already written;
      // a message window keeps it.
      if (!widget->is(GuiWidgetKind::MessageWindow)) p.clickable = 1;
      p.widget = std::move(*widget);
      refresh_component(e, n, assets);
    } else if (auto* radio = std::get_if<RadioButtonBoxDesc>(&d.kind)) {
      e.find(n)->widget = make_widget(GuiWidgetKind::RadioButtonBox);
      radio_boxes.emplace_back(n, std::move(radio->members));
    } else if (auto* user = std::get_if<UserComponentDesc>(&d.kind)) {
      Part& p = *e.find(n);
      p.user_component = std::string(user->name.view());
      p.user_component_data.clear();
      for (const auto& [k, v] : user->data) p.user_component_data.emplace_back(k.view(), v.view());
      // The name and data strings have made the part larger, so its share of the budget is
      // measured again.
      p.lease.hold(part_bytes(p));
    }
    // Added once the part is complete. Children and links are moved here and are read from the
    // entry from now on.
    entries.push_back({d.name, n, std::move(d.children), std::move(d.links)});
  }

  // Uses the same search as later queries, with its full-width fallback, so a name that connects
  // here is also found afterwards. It is complete only after the loop above.
  auto number_of = [&](const VexlonString& part) -> std::optional<int32_t> {
    const ActivityPartEntry* found = activity::find_part(entries, part);
    return found ? std::optional<int32_t>(found->number) : std::nullopt;
  };
  for (const ActivityPartEntry& entry : entries) {
    const int32_t n = entry.number;
    for (const VexlonString& child : entry.children) {
      auto c = number_of(child);
      // An unknown child stops the whole build, while a link, a radio member or a scrollbar with
      // an unknown name is passed over.
      if (!c) return undo();
      link_parent(e, *c, n);
    }
    // Gives no value both for an empty slot and for a name that is not found. Slot 0 is the alpha
    // clipper, 1 the on-cursor show link, 2 to 4 the scroll links and 5 the check box show link.
    auto link = [&](std::size_t slot) -> std::optional<int32_t> {
      return entry.links[slot] ? number_of(*entry.links[slot]) : std::nullopt;
    };
    if (auto c = link(0)) {
      Part& p = *e.find(n);
      const int32_t value = *c > 0 ? *c : 0;
      // The matrix is worked out again when the clipper changes or the part is still marked dirty.
      if (value != p.own.alpha_clipper || p.dirty) {
        p.own.alpha_clipper = value;
        p.dirty = 1;
        update_part_matrix(e, n);
      }
    }
    if (auto c = link(1)) set_on_cursor_show_link(e, n, *c);
    // Each scroll link goes through its setter, which notes the part as
    // scroll-linked: the recompositions after it follow the scrollbar.
    void (*const scroll_links[])(PartsEngineState&, int32_t, int32_t) = {set_scroll_pos_x_link, set_scroll_pos_y_link,
                                                                         set_scroll_alpha_link};
    // The order of the setters is the order of slots 2, 3 and 4: x, y, alpha.
    for (std::size_t i = 0; i < 3; ++i)
      if (auto c = link(2 + i)) scroll_links[i](e, n, *c);
    if (auto c = link(5)) set_check_box_show_link(e, n, *c);
  }
  // Members join their box after the parents are linked, in the order the description names them.
  for (const auto& [box, members] : radio_boxes)
    for (const VexlonString& m : members)
      if (auto c = number_of(m)) add_radio_member(e, box, *c);
  // Run once after the connections are made, so positions follow the finished tree of parents.
  update_matrix(e);

  Activity a;
  a.parts = std::move(entries);
  a.close_parts = std::move(desc.close_parts);
  a.intents = std::move(desc.intents);
  a.functions = std::move(desc.functions);
  a.end_keys = std::move(desc.end_keys);
  // The record counts in the run's budget as one a script builds does: a
  // script can read one file under many names.
  if (!lease_new_record(e, a.lease, activity::record_bytes(a, name.size()), "An activity")) return undo();
  e.activities[key_of(name)] = std::move(a);
  return true;
}

// An unknown activity counts as 0 parts, and the size is held within a 32-bit result.
int32_t activity_part_count(const PartsEngineState& e, const VexlonString& name) {
  const Activity* a = find_activity(e, name);
  return a ? static_cast<int32_t>(std::min<std::size_t>(a->parts.size(), std::numeric_limits<int32_t>::max())) : 0;
}

std::optional<ActivityPartRef> activity_part_at(const PartsEngineState& e, const VexlonString& name, int32_t index) {
  const Activity* a = find_activity(e, name);
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (!a || index < 0 || static_cast<std::size_t>(index) >= a->parts.size()) return std::nullopt;
  const auto& p = a->parts[static_cast<std::size_t>(index)];
  return ActivityPartRef{p.name, p.number};
}

// The reverse of activity_part_number(). An empty name is the answer for an unknown activity and
// for a number that is not among its parts.
VexlonString activity_part_name(const PartsEngineState& e, const VexlonString& name, int32_t number) {
  if (const Activity* a = find_activity(e, name))
    for (const auto& p : a->parts)
      if (p.number == number) return p.name;
  return {};
}

// 0 means not found, whether the activity or the part is missing.
int32_t activity_part_number(const PartsEngineState& e, const VexlonString& name, const VexlonString& part) {
  const Activity* a = find_activity(e, name);
  const ActivityPartEntry* p = a ? entry_named(*a, part) : nullptr;
  return p ? p->number : 0;
}

bool activity_has_part_name(const PartsEngineState& e, const VexlonString& name, const VexlonString& part) {
  const Activity* a = find_activity(e, name);
  return a && entry_named(*a, part);
}

bool activity_has_part_number(const PartsEngineState& e, const VexlonString& name, int32_t number) {
  const Activity* a = find_activity(e, name);
  return a && std::any_of(a->parts.begin(), a->parts.end(), [&](const auto& p) { return p.number == number; });
}

bool activity_has_intent(const PartsEngineState& e, const VexlonString& name, const VexlonString& intent) {
  const Activity* a = find_activity(e, name);
  return a && intent_named(*a, intent);
}

// 0 is also the answer for a missing intent; activity_has_intent() tells whether there is one.
int32_t activity_intent_type(const PartsEngineState& e, const VexlonString& name, const VexlonString& intent) {
  const Activity* a = find_activity(e, name);
  const ActivityIntent* i = a ? intent_named(*a, intent) : nullptr;
  return i ? i->intent_type : 0;
}

int32_t activity_intent_destination_count(const PartsEngineState& e, const VexlonString& name,
                                          const VexlonString& intent) {
  const Activity* a = find_activity(e, name);
  const ActivityIntent* i = a ? intent_named(*a, intent) : nullptr;
  return i ? static_cast<int32_t>(i->destinations.size()) : 0;
}

// An empty name answers an unknown activity or intent and an index out of range, so a caller that
// loops stays below activity_intent_destination_count().
VexlonString activity_intent_destination(const PartsEngineState& e, const VexlonString& name,
                                         const VexlonString& intent, int32_t index) {
  const Activity* a = find_activity(e, name);
  const ActivityIntent* i = a ? intent_named(*a, intent) : nullptr;
  if (!i || index < 0 || static_cast<std::size_t>(index) >= i->destinations.size()) return {};
  return i->destinations[static_cast<std::size_t>(index)];
}

int32_t activity_end_key_count(const PartsEngineState& e, const VexlonString& name) {
  const Activity* a = find_activity(e, name);
  return a ? static_cast<int32_t>(a->end_keys.size()) : 0;
}

// 0 answers an index out of range; activity_end_key_count() gives the limit.
int32_t activity_end_key(const PartsEngineState& e, const VexlonString& name, int32_t index) {
  const Activity* a = find_activity(e, name);
  if (!a || index < 0 || static_cast<std::size_t>(index) >= a->end_keys.size()) return 0;
  return a->end_keys[static_cast<std::size_t>(index)];
}

// Narrows down in three steps: the function group by name, the state inside it, then the function
// of that state. The first match of a step is final: if the first group with the name lacks the
// state, the answer is empty even when a later group of that name has it.
VexlonString activity_function_map_id(const PartsEngineState& e, const VexlonString& name, const VexlonString& group,
                                      int32_t state, const VexlonString& function) {
  const Activity* a = find_activity(e, name);
  if (!a) return {};
  auto f = std::find_if(a->functions.begin(), a->functions.end(), [&](const auto& x) { return x.name == group; });
  if (f == a->functions.end()) return {};
  auto s = std::find_if(f->states.begin(), f->states.end(), [&](const auto& x) { return x.state == state; });
  if (s == f->states.end()) return {};
  for (const auto& p : s->pairs)
    if (p.function == function) return p.map_id;
  return {};
}

}  // namespace parts::gui_api
