// The numbered-operation dispatcher.
#include "parts/parts_func.h"

#include <cmath>

#include "core/numeric.h"
#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/flat_control.h"
#include "parts/layout_box.h"
#include "parts/motion.h"
#include "parts/outside_content.h"
#include "parts/text_settings.h"

namespace parts::gui_api {

using core::VexlonString;

// Maps a script's function number to the index the switch in parts_func uses. Under the shifted
// numbering 3 becomes 6 and 163 becomes 166, the last index, so 164 gives none; indices 3 to 5 can
// then not be reached at all.
std::optional<int32_t> parts_func_index(int32_t number, bool shifted_numbering) {
  int64_t index = number;
  // The sum is taken in 64 bits, so a number near the int32 maximum ends up past the last index
  // instead of overflowing.
  if (shifted_numbering && number >= 3) index = int64_t{number} + 3;
  if (index < 0 || index > kPartsFuncLastIndex) return std::nullopt;
  return static_cast<int32_t>(index);
}

namespace {

// The list lengths an operation needs: exact ints, at least `floats` and
// `strings`.
struct Need {
  std::size_t ints = 0, floats = 0, strings = 0;
};

// The cases index the lists without further checks, so this test is what keeps those accesses in
// range. A surplus int makes the call fail, while surplus floats and strings are ignored.
bool fits(const Need& need, const std::vector<int32_t>& ints, const std::vector<float>& floats,
          const std::vector<VexlonString>& strings) {
  return ints.size() == need.ints && floats.size() >= need.floats && strings.size() >= need.strings;
}

const TextContent* text_at(const PartsEngineState& e, int32_t n, int32_t state) { return text_content(e, n, state); }

// Reduces the four edge widths to one number. NaN sides are skipped, so NaN, 1, 3, NaN gives 3;
// with four NaN sides the result is 0. Negative widths still count, so the result is below zero
// when no other side is larger.
float largest_edge(const gfx::font::TextStyle& s) {
  std::optional<float> m;
  for (float v : {s.edge_left, s.edge_up, s.edge_right, s.edge_down})
    if (!std::isnan(v) && (!m || v > *m)) m = v;
  return m.value_or(0.0f);
}

}  // namespace

// Turns the number into an index, then lets one case check the list lengths, read its inputs and
// write its results into the same lists. A result needs a slot the caller has already supplied, so
// the required lengths count outputs as well as inputs. Failures return before a case writes
// anything, so a new case should run its checks first too.
bool parts_func(PartsEngineState& e, int32_t number, bool shifted, std::vector<int32_t>& ints,
                std::vector<float>& floats, std::vector<VexlonString>& strings, const ActivityLoadContext& ctx,
                gfx::SpriteTable* sprites) {
  const auto index = parts_func_index(number, shifted);
  if (!index) return false;
  auto need = [&](std::size_t i, std::size_t f = 0, std::size_t s = 0) { return fits({i, f, s}, ints, floats, strings); };
  auto& i = ints;
  auto& f = floats;
  auto& s = strings;
  switch (*index) {
    case 0:
      if (!need(1)) return false;
      // The sign is tested before the cast, since a negative int would turn into a huge size_t.
      // kSystemController is accepted apart from the range test because it needs no entry in
      // controller_ids.
      if (i[0] != kSystemController && (i[0] < 0 || static_cast<std::size_t>(i[0]) >= e.controller_ids.size()))
        return false;
      e.active_controller = i[0];
      return true;
    case 1:
      if (!need(1)) return false;
      i[0] = e.active_controller;
      return true;
    case 2:
      if (!need(1)) return false;
      i[0] = e.system_root_part.value_or(kSystemController);
      return true;
    // Reached only with the unshifted numbering, as is index 5; the operation just copies its
    // first int to the second.
    case 3:
    case 4:
      if (!need(2)) return false;
      i[1] = i[0];
      return true;
    case 5:
      if (!need(1)) return false;
      i[0] = static_cast<int32_t>(e.controller_ids.size());
      return true;
    case 6:
      if (!need(1)) return false;
      pause_motion(e, i[0] != 0);
      return true;
    case 7:
      if (!need(2)) return false;
      // The two numberings differ in meaning here, not only in position: unshifted 7 and shifted 4
      // both arrive at this case but set different things. The getter at index 8 splits the same
      // way, so both must change together.
      if (shifted) set_saved(e, i[0], i[1] != 0);
      else set_want_save_back_scene(e, i[0], i[1] != 0);
      return true;
    case 8:
      if (!need(2)) return false;
      i[1] = shifted ? get_or_create_part(e, i[0]).saved != 0 : is_want_save_back_scene(e, i[0]);
      return true;
    case 10:
      if (!need(1, 0, 1)) return false;
      i[0] = activity_exists(e, s[0]);
      return true;
    case 15:
      if (!need(1, 0, 1)) return false;
      i[0] = activity_part_count(e, s[0]);
      return true;
    // The third int tells whether the entry was found. On a miss the name is empty and the number
    // 0, so callers should test that flag rather than the number.
    case 16: {
      if (!need(3, 0, 2)) return false;
      auto at = activity_part_at(e, s[0], i[0]);
      s[1] = at ? at->name : VexlonString();
      i[1] = at ? at->number : 0;
      i[2] = at ? 1 : 0;
      return true;
    }
    case 17:
      if (!need(1, 0, 2)) return false;
      i[0] = activity_has_part_name(e, s[0], s[1]);
      return true;
    case 18:
      if (!need(2, 0, 1)) return false;
      i[1] = activity_has_part_number(e, s[0], i[0]);
      return true;
    case 19:
      if (!need(1, 0, 2)) return false;
      i[0] = activity_part_number(e, s[0], s[1]);
      return true;
    // The second string is purely an output slot, yet it must be present for the call to be
    // accepted.
    case 20:
      if (!need(1, 0, 2)) return false;
      s[1] = activity_part_name(e, s[0], i[0]);
      return true;
    case 21:
      if (!need(1, 0, 2)) return false;
      i[0] = read_activity_file(e, s[0], s[1], ctx);
      return true;
    case 23:
      if (!need(1, 0, 1)) return false;
      i[0] = activity_file_exists(e, s[0], ctx.assets);
      return true;
    case 26:
      if (!need(1, 0, 2)) return false;
      i[0] = activity_has_intent(e, s[0], s[1]);
      return true;
    case 27:
      if (!need(1, 0, 2)) return false;
      i[0] = activity_intent_destination_count(e, s[0], s[1]);
      return true;
    case 28:
      if (!need(1, 0, 3)) return false;
      s[2] = activity_intent_destination(e, s[0], s[1], i[0]);
      return true;
    case 29:
      if (!need(1, 0, 2)) return false;
      i[0] = activity_intent_type(e, s[0], s[1]);
      return true;
    case 31:
      if (!need(1, 0, 4)) return false;
      s[3] = activity_function_map_id(e, s[0], s[1], i[0], s[2]);
      return true;
    case 41:
      if (!need(1, 0, 1)) return false;
      i[0] = activity_end_key_count(e, s[0]);
      return true;
    case 42:
      if (!need(2, 0, 1)) return false;
      i[1] = activity_end_key(e, s[0], i[0]);
      return true;
    case 43:
      if (!need(1, 1)) return false;
      f[0] = get_absolute_x(e, i[0]);
      return true;
    case 44:
      if (!need(1, 1)) return false;
      f[0] = get_absolute_y(e, i[0]);
      return true;
    case 45:
      if (!need(2)) return false;
      i[1] = get_absolute_z(e, i[0]);
      return true;
    case 46:
      if (!need(2)) return false;
      i[1] = get_absolute_max_z(e, i[0]);
      return true;
    case 48:
      if (!need(2)) return false;
      get_or_create_part(e, i[0]).lock_input_state = i[1] != 0;
      return true;
    case 60:
      if (!need(2)) return false;
      // The ints are handed over in reverse, unlike in remove_child and insert_child below, which
      // take them in list order.
      set_parent(e, i[1], i[0]);
      return true;
    case 62:
      if (!need(2)) return false;
      remove_child(e, i[0], i[1]);
      return true;
    case 64:
      if (!need(3)) return false;
      insert_child(e, i[0], i[1], i[2]);
      return true;
    case 65:
      if (!need(1)) return false;
      clear_children(e, i[0]);
      return true;
    case 74:
    case 94:
      if (!need(5)) return false;
      set_layout_box_padding(e, i[0], i[1], i[2], i[3], i[4]);
      return true;
    case 75:
    case 95:
    case 76:
    case 96:
    case 77:
    case 97:
    case 78:
    case 98: {
      if (!need(2)) return false;
      // Both index groups fold onto sides 0 to 3: 75 gives 75 - 74 - 1 = 0, and 98 gives 98 - 94 -
      // 1 = 3. The setters at 74 and 94 have their own case, so the side never becomes -1.
      const int32_t side = (*index >= 94 ? *index - 94 : *index - 74) - 1;
      i[1] = layout_box_padding(e, i[0])[static_cast<std::size_t>(side)];
      return true;
    }
    // No length check is made here: the lists go on as they are, and add_construction_record's
    // result becomes the return value.
    case 91:
    case 162:
      return add_construction_record(e, i, f, s);
    case 106: {
      if (!need(6)) return false;
      // The inputs sit at both ends of the list, ints 0 and 5, with the rectangle written between
      // them.
      const Rect r = get_surface_area(e, i[0], i[5]);
      i[1] = r.x;
      i[2] = r.y;
      i[3] = r.width;
      i[4] = r.height;
      return true;
    }
    case 112:
      if (!need(2, 0, 1)) return false;
      s[0] = text_of(e, i[0], i[1]);
      return true;
    case 114: {
      if (!need(10, 2)) return false;
      const TextContent* t = text_at(e, i[0], i[9]);
      // The text is looked up before any slot is written, so a part or state without text leaves
      // the lists as they were.
      if (!t) return false;
      const auto& st = t->style;
      i[1] = static_cast<int32_t>(st.face);
      // The size is a style value narrowed to an int slot, hence the saturating conversion; bold
      // width and edge width keep their fractions in the float list.
      i[2] = core::saturating_i32(st.size);
      i[3] = st.color.r;
      i[4] = st.color.g;
      i[5] = st.color.b;
      f[0] = st.bold_width;
      i[6] = st.edge_color.r;
      i[7] = st.edge_color.g;
      i[8] = st.edge_color.b;
      f[1] = largest_edge(st);
      return true;
    }
    case 115:
    case 116: {
      if (!need(3)) return false;
      const TextContent* t = text_at(e, i[0], i[1]);
      if (!t) return false;
      // Index 115 reads the font spacing from the style, through the same conversion as the size;
      // 116 reads the line spacing, held on the text itself.
      i[2] = *index == 115 ? core::saturating_i32(t->style.font_spacing) : t->line_spacing;
      return true;
    }
    case 158:
      if (!need(2, 1)) return false;
      set_flat_fps_rate(e, i[0], i[1], f[0]);
      return true;
    case 165:
      if (!need(8)) return false;
      // The outcome goes into the last int, while the return value stays true even if the movie
      // state was not set: it only says that the operation ran. This is the one case that uses the
      // sprite table.
      i[7] = set_movie_state(e, i[0], i[1], i[2], i[3], i[4], i[5], i[6], sprites) ? 1 : 0;
      return true;
    case 166:
      if (!need(3)) return false;
      i[2] = movie_sprite_number(e, i[0], i[1]);
      return true;
    // Indices inside the table can still have no operation, such as 9 or 11 to 14, so a valid
    // result from parts_func_index does not guarantee success.
    default:
      return false;
  }
}

}  // namespace parts::gui_api
