// The parts engine: numbered parts in an ordered map, their tree, controllers
// and draw order, and the composition of their parameters.
//
// The part map owns every Part (in number order, with a hash index for
// lookups by number, parts/part_map.h); the tree is kept by numbers only (a
// parent or child number may name a part that no longer exists, and every
// walk skips what it cannot find), so removing a part never leaves a
// dangling reference.
// Within the map a child is listed in its parent's children exactly when its
// parent field names that parent, and then it carries its parent's
// controller index (only a link makes a parent, and it hands the parent's
// index to the subtree it hangs; renumbering the controllers maps equal
// indexes alike). The tree operations keep both sides, and a
// link that would close a cycle is refused, so every walk ends. Walks over the
// tree are loops with explicit stacks: a script can build chains thousands
// deep.
//
// Composition. Each part's composed parameters are its own composed with its
// parent's (the screen root's for a root part). `update_matrix` brings all of
// them up to date. It gives the values of the literal pass
// (`update_matrix_reference`, which recomposes every part, re-arranges every
// layout box and re-applies every scroll link each time) while touching only
// what changed since the last pass: every write the engine's operations make
// to a part goes through `mark_changed` (or `mark_dirty`), which queues the
// part's subtree for composition and the layout boxes whose measurement can
// read the part. Code that writes part fields directly must call
// `mark_changed` for the part afterwards, or `mark_all_changed` (the next pass
// then does everything) when it changed many parts or the screen size.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mt19937.h"
#include "core/table_budget.h"
#include "formats/cg/cg_image.h"
#include "gfx/font.h"
#include "parts/activity_records.h"
#include "parts/draw_order.h"
#include "parts/message_types.h"
#include "parts/numeral_font.h"
#include "parts/part.h"
#include "parts/part_map.h"
#include "parts/table_lease.h"

namespace parts {

// The first system part number the engine hands out.
inline constexpr int32_t kFirstSystemPartNumber = 1000001000;
// The controller index that names the system controller.
inline constexpr int32_t kSystemController = 10000;
// Controller ids are part numbers in root-parts mode and plain counters
// otherwise; the list holds at most this many (the system controller's index
// is the next value).
inline constexpr std::size_t kMaxControllers = 10000;
// Composition stops below this depth, measuring below kMaxMeasureDepth:
// deeper parts keep what they had.
inline constexpr int32_t kMaxComposeDepth = 256;
inline constexpr int32_t kMaxMeasureDepth = 16;
// A link that would close a cycle is refused however deep the chain (a cycle
// would hang every later walk); telling costs the shorter of the new parent's
// ancestor chain and the child's subtree.
// The vibration generator's seed: the letters "PART".
inline constexpr uint32_t kVibrationSeed = 0x50415254;
// What one part costs in the run's native-table budget beside its contents:
// its record with its three states, about 384 bytes that the part map's
// node, its index slots, the draw order's entry and the pass's queues hold
// for it (2 million parts made by moves take 4.05 kB each, 3.8 kB of which
// are records), and room for its first motion, so that a part made to move
// once counts nothing more. A budget of 768 MiB then holds some 190,000
// parts, where a real game shows a few thousand.
inline constexpr uint64_t kPartBytes = sizeof(Part) + 384 + sizeof(Motion);

struct InputGroupFlags {
  bool decide_on_cursor = true;
  bool decide_click = true;
};
// What an input group's entry costs in the run's native-table budget: a node
// of the group table, its key and flags after the tree's links.
inline constexpr uint64_t kInputGroupBytes = 48;

// The input record. The parts it refers to are named by number in the
// fields the input pass keeps below, and nowhere else: releasing a part or
// turning its input off clears each of them that names it
// (`clear_input_refs`), so a number released and made again never inherits
// the old part's press, focus, drag or grab. The click part is the answer of
// the open input phase and stays until the phase clears it.
struct PartsInputState {
  std::map<int32_t, InputGroupFlags> groups;
  // The groups' entries in the run's native-table budget, as counted when the
  // last one was made.
  TableLease group_lease;
  bool input_open = false;
  int32_t begin_depth = 0;

  // What the per-frame snapshot fills: the pointer, the keys held (virtual
  // keys 1 and 2 are the left and right buttons), the wheel counts, the key
  // edges and the text typed since the previous snapshot (backspace and
  // return enter it as U+0008 and U+000A).
  int32_t cursor_x = 0, cursor_y = 0;
  bool left = false, right = false;
  std::vector<int32_t> pressed_keys;
  int32_t wheel_forward = 0, wheel_backward = 0;
  std::vector<int32_t> keys_down, keys_up;
  std::u32string typed_text;

  // What the input pass keeps from frame to frame (0 = no part).
  bool began = false;
  int32_t prev_cursor_x = 0, prev_cursor_y = 0;
  bool prev_left = false;
  bool prev_global_left = false, prev_global_right = false, prev_global_middle = false;
  int32_t pressed_part = 0, focus_part = 0, click_part = 0, active_part = 0;
  std::optional<int32_t> drag_source;
  int32_t press_origin_x = 0, press_origin_y = 0, press_cursor_x = 0, press_cursor_y = 0;
  bool drag_started = false;
  std::optional<int32_t> drop_target;
  // The grabbed scrollbar thumb; offset = cursor along the track minus the
  // thumb start at the grab.
  bool thumb_grab = false;
  int32_t thumb_part = 0, thumb_offset = 0;
  std::optional<int32_t> scrollbar_press;
  // Played when a press over no part that takes it is released; -1 = none.
  int32_t click_miss_sound = -1;
};

// What the incremental composition pass keeps between passes.
struct PassTracker {
  bool full = true;                        // the next pass does everything
  // Raised by mark_all_changed, after which any part's composed values may
  // no longer follow from its own ones. Composing a part stamps it with the
  // epoch: a clean part with the current stamp that nothing has queued has
  // composed values that a pass would give it again.
  uint32_t epoch = 0;
  std::set<int32_t> recompose;             // subtrees to compose
  // Parts whose child list alone changed: each is composed by itself (as the
  // literal pass composes it, clearing its dirty flag), its subtree only when
  // that changes what its children compose with.
  std::set<int32_t> compose_alone;
  std::set<int32_t> arranged_boxes;        // layout boxes of a type other than 0
  std::set<int32_t> free_boxes;            // layout boxes of type 0
  std::set<int32_t> arrange_next;          // arranged boxes to arrange in the next pass
  std::set<int32_t> size_next;             // free boxes to size in the next pass
  std::set<int32_t> scroll_linked;         // parts with a scroll link
  std::set<int32_t> scroll_next;           // scroll-linked parts to apply in the next pass
  std::set<int32_t> requests;              // parts whose requested parent differs from their parent
  // Inside a pass: the step running and the box it works on, so a box marked
  // while an earlier box is arranged is handled in the same pass when the
  // literal pass would reach it later, and in the next one otherwise.
  int phase = 0;
  int32_t current = 0;
  std::set<int32_t> arrange_now, size_now;
  // Free boxes whose children or origin mode changed in this pass, with
  // whether the pass sizes them as they stood before.
  std::map<int32_t, bool> eligible_before;
};

struct PartsEngineState {
  // Every part number in drawing order (parts/draw_order.h).
  DrawOrder draw_order;
  std::vector<int32_t> controller_ids{0};
  int32_t active_controller = 0;
  int32_t next_controller_id = 1;
  bool controllers_in_use = false;
  bool controller_mode = false;
  gfx::font::FontManager fonts;
  std::vector<Motion> whole_motions;
  std::vector<MotionSound> motion_sounds;
  MessageQueue messages;
  core::Mt19937 random{kVibrationSeed};
  int32_t motion_clock = 0;
  int32_t motion_end_time = 0;
  int32_t speed_up_rate = 1;
  bool motion_running = false, motion_paused = false;
  // Set once a full command list or motion queue refused an add and said so.
  bool queue_limit_warned = false;
  PartsInputState input;
  std::vector<int32_t> pending_component_updates;
  // Parts whose text pictures wait to be drawn (text::settle_picture): every
  // reader of pictures draws them first (settle_text_pictures).
  std::vector<int32_t> text_pictures_to_draw;
  std::vector<int32_t> deferred_refreshes;
  std::vector<int32_t> layer3d_to_release;
  // Sprites of movie states that were released or replaced, for the holder
  // of the sprite table to remove.
  std::vector<int32_t> movie_sprites_to_release;
  std::optional<int32_t> system_root_part;
  PartParams screen_root = screen_root_params();
  std::map<int32_t, std::shared_ptr<const cg::CgImage>> cg_image_table;
  std::map<std::vector<uint8_t>, std::shared_ptr<const cg::CgImage>> cg_name_table;
  // The names of the table's CGs by number, for the asset source's name query.
  std::map<int32_t, std::vector<uint8_t>> cg_number_names;
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> flat_data, flash_data, activity_files;
  PartMap parts;
  // Numeral fonts are only appended, so a numeral's font index stays valid.
  std::vector<NumeralFont> numeral_fonts;
  // What the numeral fonts hold in the run's native-table budget.
  TableLease numeral_font_lease;
  int32_t screen_width = 1, screen_height = 1;
  int32_t next_system_part_number = kFirstSystemPartNumber;
  bool input_disabled = false;
  bool message_window_shown = true;
  ActivityMap activities;
  CpRecordMap cp_records;
  // The input pass logs its press-edge hit tests (a diagnostic of the run).
  bool hit_debug = false;
  // Tests and the benchmark run the literal pass through every operation.
  bool reference_pass = false;
  // Tests draw text pictures at the call, against which the waiting ones are held.
  bool text_drawn_at_once = false;
  PassTracker pass;
  // The part the last move (SetPos or SetZ) was of: a move of the next
  // number asks memory early for a part a few numbers on.
  int32_t last_moved_part = 0;

  // The run's native-table budget, in which the parts and the tables a
  // script grows through the engine count; none for an engine outside a run,
  // which counts nothing.
  std::shared_ptr<core::TableBudget> table_budget;
  // What get_or_create_part hands out for a part the budget has no room for:
  // a new part's record in no map, made afresh at each such call, so that
  // what is written to it is dropped and what is read of it is a new part's.
  std::optional<Part> refused_part;
  // The engine's own lease, through which its records (a part, an activity,
  // a construction record) take their bytes: each record holds a lease of
  // its own, grown through this one, which keeps a few spare bytes of the
  // budget (Lease::grow_within), so that parts made and released in turn
  // touch no count shared with the run's other holders. A part released
  // gives its bytes back to it. It also tells the refusals of records not
  // made yet: the engine's warning of a kind is told once, until a new
  // record made afterwards shows the budget has room again.
  TableLease record_pool;
  // The emptied leases of parts released last, kept for the next parts made
  // (at most kSparePartLeases): they hold nothing of the budget.
  static constexpr std::size_t kSparePartLeases = 64;
  std::vector<TableLease> spare_part_leases;
  // record_pool, made (and pooled) when the engine counts and it is not yet.
  TableLease& pool() {
    if (!record_pool.counts() && table_budget) {
      record_pool = TableLease(table_budget);
      record_pool.lease().pool_small_growths();
    }
    return record_pool;
  }

  Part* find(int32_t n) { return parts.get(n); }
  const Part* find(int32_t n) const { return parts.get(n); }
};

// Construction: a screen below 2 pixels a side becomes 1; the font manager is
// the screen's (one without faces is allowed: text then draws nothing).
PartsEngineState new_engine(int32_t screen_width, int32_t screen_height, gfx::font::FontManager fonts = {});

// The part map. make_part finds part n or makes it; a new part counts in the
// run's native-table budget, and one the budget has no room for is not made:
// null, with the budget's warning. get_or_create_part answers the same part,
// or in place of one not made the engine's refused part, a new part's record
// in no map: getters then answer a new part's values and setters change
// nothing. Code that goes on to reach the part by number, or to act for it
// outside its record, takes make_part and stops at null.
Part* make_part(PartsEngineState& e, int32_t n);
Part& get_or_create_part(PartsEngineState& e, int32_t n);
// A lease in the engine's budget (counting nothing without one).
TableLease new_table_lease(const PartsEngineState& e);
// The step of lease_new_record that takes the bytes: false, the refusal
// noted in the engine's refusals, when the budget has no room for them.
bool take_new_record(PartsEngineState& e, TableLease& lease, uint64_t bytes);
// A new record's lease in the engine's budget holding `bytes`: false when the
// budget has no room for them, with the budget's warning of the refusal
// (`what` formatted with `args`), each kind told once until the budget has
// room again for a new record.
template <typename... Args>
bool lease_new_record(PartsEngineState& e, TableLease& lease, uint64_t bytes, fmt::format_string<Args...> what,
                      Args&&... args) {
  if (take_new_record(e, lease, bytes)) return true;
  e.record_pool.warn_refused(what, std::forward<Args>(args)...);
  return false;
}
// What part p holds in the run's budget, as its lease counts it: kPartBytes,
// its motions' storage past the first motion's and its user component data
// (the list's storage and the texts of its keys and values).
uint64_t part_bytes(const Part& p);
void release_part(PartsEngineState& e, int32_t n);
// Queues what a state holds in other engines (a 3-D plugin id, a movie
// sprite) before the state is dropped or replaced.
void queue_outside_resources(PartsEngineState& e, const PartState& s);
void release_all_parts(PartsEngineState& e);
std::vector<int32_t> release_without_system_collect(PartsEngineState& e);
void release_all_without_system(PartsEngineState& e);
int32_t free_system_part_number(PartsEngineState& e);
void set_saved(PartsEngineState& e, int32_t n, bool saved);

// The tree.
void link_parent(PartsEngineState& e, int32_t child, int32_t parent);
void set_parent(PartsEngineState& e, int32_t child, int32_t parent);
int32_t get_parent(PartsEngineState& e, int32_t n);
void add_child(PartsEngineState& e, int32_t parent, int32_t child);
void insert_child(PartsEngineState& e, int32_t parent, int32_t index, int32_t child);
void remove_child(PartsEngineState& e, int32_t parent, int32_t child);
void clear_children(PartsEngineState& e, int32_t parent);
// Names a parent for the next full pass to carry out (engine images use it).
void request_parent(PartsEngineState& e, int32_t n, int32_t parent);

// Controllers and the draw order.
int32_t add_controller(PartsEngineState& e, int32_t after_id);
void move_controller(PartsEngineState& e, int32_t id, int32_t index);
std::vector<int32_t> remove_controller(PartsEngineState& e, int32_t id);
std::vector<int32_t> remove_controller_at(PartsEngineState& e, int32_t index);
bool set_active_controller(PartsEngineState& e, int32_t id);
int32_t controller_index(const PartsEngineState& e, int32_t id);
int32_t controller_id_at(const PartsEngineState& e, int32_t index);
void ensure_system_controller(PartsEngineState& e);
void enable_controllers(PartsEngineState& e);
void insert_draw_order(PartsEngineState& e, int32_t n);
void sort_draw_order(PartsEngineState& e);
// The draw order may have left key order: part n's key changed, or with no
// part named any keys did.
void note_draw_key_change(PartsEngineState& e, std::optional<int32_t> n = std::nullopt);
// The same order as sort_draw_order after only the parts listed changed
// their keys: one linear merge when the rest is still in order.
void resort_draw_order(PartsEngineState& e, const std::vector<int32_t>& changed);

// Change tracking for the composition pass (see the header comment).
void mark_changed(PartsEngineState& e, int32_t n);
// mark_changed of a number known to have a part.
void mark_part_changed(PartsEngineState& e, int32_t n);
// The two halves of mark_changed: the part's subtree is composed again, and
// the layout boxes that measure it are arranged or sized again.
void mark_compose(PartsEngineState& e, int32_t n);
void mark_measure(PartsEngineState& e, int32_t n);
void mark_dirty(PartsEngineState& e, int32_t n);
// Part n gained or lost a child, nothing of its own changed: the boxes that
// measure it size again and the next pass composes it, without queueing its
// whole subtree (a parent of thousands would be composed whole for each).
void mark_children_changed(PartsEngineState& e, int32_t n);
void mark_all_changed(PartsEngineState& e);
// Keeps the pass's indexes in step after state 0's kind or a layout type,
// or a part's scroll links or requested parent changed.
void note_part_shape(PartsEngineState& e, int32_t n);
// A scrollbar's values or kind changed: the parts linked to it follow.
// Called before a part's children or origin mode change inside a pass: the
// pass sizes the free boxes that were to be sized when it began.
void note_size_inputs(PartsEngineState& e, int32_t parent);
void note_scrollbar_changed(PartsEngineState& e, int32_t n);
void set_scrollbar_values(PartsEngineState& e, int32_t n, GuiWidgetKind kind, int32_t scroll_pos, int32_t total_size,
                          int32_t view_size);
// Switches a state of a live part to a kind (reset or ensure), keeping the pass's indexes.
void reset_part_state(PartsEngineState& e, int32_t n, int state_index, PartContentKind kind);
void ensure_part_state(PartsEngineState& e, int32_t n, int state_index, PartContentKind kind);

// The composition passes.
void update_matrix(PartsEngineState& e);
void update_matrix_reference(PartsEngineState& e);
void update_part_matrix(PartsEngineState& e, int32_t n);
// mark_dirty followed by update_part_matrix, without queueing what it composes.
void recompose_part(PartsEngineState& e, int32_t n);
std::pair<int32_t, int32_t> measure(const PartsEngineState& e, int32_t n, int32_t depth);

}  // namespace parts
