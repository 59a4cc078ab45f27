// The parts family of native script libraries: the PartsEngine record, its
// call frame and the bodies that act on the parts engine of the shared state.
//
// The record is data: one member table in registration order (names known
// without a body, the three hooks, the rows of the function table, the
// activity, message-window, numeral-and-area and widget sub-tables, then the
// last rows) where each member names its body, its captured constant and how
// it is added. The builder walks the table once; a later add of a name
// replaces an earlier one, which is how the gauge reverse-flag names end with
// their direction-capturing bodies. A member whose body this area does not
// build yet is registered as a known name without one, so a call stops the
// run with the usual "unimplemented HLL function" error and --audit lists it.
//
// Every body runs through the call frame: it locks the shared state for the
// length of the call and never takes a second lock, so the engine and the
// library state change together or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/try.h"
#include "gfx/font.h"
#include "hll/args.h"
#include "hll/sound_players.h"
#include "hll/state.h"
#include "movie/player.h"
#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/native_call.h"
#include "vm/vm.h"

namespace libs::parts_lib {

// The names the family's body files use.
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;
namespace arg = hll::hll_arg;
using Args = std::span<HllValue>;

// How a member enters the record.
enum class Op : uint8_t {
  Unimplemented,  // a known name without a body
  Hook,           // stored in the hook slot of its name
  Insert,         // the plain map insert
  General,        // the routed add: hook names go to their slots
  NoOp,           // the do-nothing function
  ConstInt,       // a stub answering the member's first constant
};

// A captured value that a member does not have.
inline constexpr int32_t kNone = std::numeric_limits<int32_t>::min();
// The mark selector that reads the mark slot from argument 1.
inline constexpr int32_t kSlotFromArgument = 3;

// One member of the record. `name` is the script name, or a template whose
// placeholders `a` and `b` fill in at registration; `body` names the body
// that several members may share (empty for the no-body kinds).
struct Member {
  std::string_view name;
  std::string_view body;
  Op op;
  int32_t c0 = kNone;
  int32_t c1 = kNone;
  std::string_view a = {};
  std::string_view b = {};
};

// A movie shown in one state of a part. The entry owns the player; its
// pictures go into a hidden sprite (-1 for none).
struct PartsMovie {
  movie::MoviePlayer player = movie::MoviePlayer::new_player();
  int32_t sprite = -1;
  // The clock reading of the last update, or what the script set.
  int32_t reported_time = 0;
  // 0 when the entry is made; nothing changes it.
  int32_t end_time = 0;
  bool playing = false;
};

// Movies by (part number, state number).
using PartsMovieTable = std::map<std::pair<int32_t, int32_t>, PartsMovie>;

// Text capture: where each new line of a message window goes for the
// translation overlay. The engine connects it to its translation state; a run
// without one records nothing. Every call is made with the shared state
// locked, so an implementation may take the translation lock after it.
class TextCapture {
 public:
  virtual ~TextCapture() = default;
  // The lookup form of a UTF-8 text: the text itself when it already is in
  // that form, else `storage` holding it; empty when it holds nothing to record.
  virtual std::string_view normalize(std::string_view text, std::string& storage) = 0;
  // Whether a lookup form holds a letter (only such lines are looked ahead to).
  virtual bool has_letter(std::string_view normalized) = 0;
  // Records a window's new line, decoded to UTF-8, with the lookup forms of
  // the lines that follow it: its lookup form, split into speaker and body,
  // becomes the window's line and then the current line, both under one hold
  // of the translation lock. A text whose lookup form is empty records
  // nothing, and so does a translation lock left poisoned; false then.
  virtual bool capture(hll::HllState& hs, std::string_view text, std::span<const std::string_view> following) = 0;
};

// What the library keeps of its own beside the shared state. It is read and
// written only under the shared state's lock, so it needs no lock of its own;
// one is made with each registry, so two games never share it.
struct PartsLibState {
  // Set by _ModuleInit and Init; the frame composition reads it.
  bool parts_mode = false;
  // Set by _PreLink from the game's declarations.
  bool no_parts_get_layer_index = false;
  bool script_version_8_plus = false;
  bool script_version_14_plus = false;
  bool mouse_double_click_declared = false;
  // The parts movies; never saved with the engine image.
  PartsMovieTable movies;
  // Warnings given once per run.
  bool field_restore_missing_logged = false;
  // Writes a thumbnail picture at a host path; the QNT writer when empty
  // (tests put a failing one here).
  std::function<bool(const gfx::Texture&, const std::string&)> thumbnail_writer;
  // Plays the motions' and the input pass's sounds in place of the run's
  // audio when set (tests put a recording one here).
  std::shared_ptr<hll::PartsSoundPlayer> sound_player;
  // Receives the message windows' new lines; none records nothing.
  std::shared_ptr<TextCapture> text_capture;
};

// The text of a call that finds the shared state's lock poisoned.
inline constexpr std::string_view kPoisonedState =
    "PartsEngine: the library state was left half changed by a failed call";

// The call frame every body runs in: the shared state locked for the length
// of the call, and refused when an earlier holder left it while unwinding.
struct Frame {
  hll::StateHandle hll;
  std::shared_ptr<PartsLibState> lib;

  template <typename Fn>
  auto locked(Fn&& fn) const -> std::invoke_result_t<Fn&, hll::HllState&, PartsLibState&> {
    using Result = std::invoke_result_t<Fn&, hll::HllState&, PartsLibState&>;
    return hll->mutex().with([&]() -> Result {
      if (hll->mutex().poisoned()) return std::unexpected(vm::VmError::message(std::string(kPoisonedState)));
      return fn(hll->unlocked(), *lib);
    });
  }
};
;

// A function object over the frame; every body goes through it.
template <typename Fn>
vm::HllFunction body(const Frame& frame, Fn fn) {
  return vm::make_hll_function(
      [frame, fn = std::move(fn)](vm::HllContext& ctx, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
        return frame.locked(
            [&](hll::HllState& hs, PartsLibState& ls) -> vm::VmResult<vm::HllRet> { return fn(hs, ls, ctx, args); });
      });
}

// The members in registration order.
std::span<const Member> parts_engine_members();
// The script name a member registers.
std::string member_name(const Member& m);

// A body is made once per member, from the shared state and the member's
// constants; every member gets a function object of its own.
using BodyMaker = std::function<vm::HllFunction(const Frame&, const Member&)>;
using BodyTable = std::unordered_map<std::string_view, BodyMaker>;

// The maker of a member whose body is one function over the frame, whatever
// the member's constants.
template <typename Fn>
BodyMaker maker(Fn fn) {
  return [fn](const Frame& f, const Member&) { return body(f, fn); };
}

// The bodies of each group, by the names of the members they serve.
void add_frame_bodies(BodyTable& table);
void add_number_bodies(BodyTable& table);
void add_movie_bodies(BodyTable& table);
void add_placement_bodies(BodyTable& table);
void add_cg_bodies(BodyTable& table);
void add_user_component_bodies(BodyTable& table);
void add_update_bodies(BodyTable& table);
void add_link_bodies(BodyTable& table);
void add_message_bodies(BodyTable& table);
void add_motion_bodies(BodyTable& table);
void add_engine_image_bodies(BodyTable& table);
void add_message_window_bodies(BodyTable& table);
void add_panel_bodies(BodyTable& table);

// The Update body of a game that declares its five-argument form.
vm::HllFunction update_five_form(const Frame& frame);

// The body of PartsEngine.AddMotionSound for a game that declares its string
// form; it captures nothing.
vm::HllFunction add_motion_sound_string_warning();
// The shared body that reads nothing and answers true.
vm::HllFunction answer_true();

// The parts movie table. A movie joins it through add_parts_movie, which
// gives it the stepped clock when the run has no host, so that its time is
// the sum of the update times alone. update_parts_movies runs once per
// update, after that update's audio upkeep.
void add_parts_movie(hll::HllState& hs, PartsLibState& ls, int32_t part, int32_t state, PartsMovie entry);
void update_parts_movies(hll::HllState& hs, PartsLibState& ls, int32_t elapsed_ms);
bool release_parts_movie(hll::HllState& hs, PartsLibState& ls, int32_t part, int32_t state);
void release_movies_of_part(hll::HllState& hs, PartsLibState& ls, int32_t part);
void release_all_parts_movies(hll::HllState& hs, PartsLibState& ls);

// Gives the 3-D layer plugins of released parts back to the run's layer host;
// without a host the queue stays for the next one.
void release_queued_plugins(hll::HllState& hs);

// Script int arrays of a list of values: a new one-dimensional int array in
// the slot, or the list appended to the int array the slot holds. A negative
// slot stores nothing; a slot that is not live, or holds a page that is no
// one-dimensional int array, is "invalid page index: {}".
inline constexpr int32_t kIntArrayType = static_cast<int32_t>(script::AinDataType::ArrayInt);
inline constexpr int32_t kIntElementType = static_cast<int32_t>(script::AinDataType::Int);
vm::VmResult<void> write_int_image_to_heap(vm::Heap& heap, int32_t slot, std::span<const int32_t> values);
vm::VmResult<void> write_part_list_to_array(vm::Heap& heap, int32_t slot, std::span<const int32_t> values);

// The weight of a bold width: its thousandfold in single precision, the
// fraction dropped, within the unsigned 32-bit range (400 for a width that is
// not above 0). The style keeps the bits of that unsigned value.
int32_t weight_of(float bold_width);

// The style of a construction text command: its arguments 4 to 13, with the
// font spacing the command read itself.
vm::VmResult<gfx::font::TextStyle> read_text_style_args(std::span<const vm::HllValue> args, float font_spacing);

// Every body of the PartsEngine record by its body name, and the record of a
// member table over such a table: the older screen libraries bind the same
// bodies under their own names.
BodyTable parts_engine_bodies();
vm::HllLibrary build_record(std::string_view library, std::span<const Member> members, const BodyTable& bodies,
                            const Frame& frame);

// Shows the picture file a script names in the save folder (the bytes after
// the name's prefix); false, with nothing changed, when the name leaves the
// save folder or the file cannot be read or decoded.
bool set_parts_cg_from_save_file(hll::HllState& hs, const vm::VmOptions& options, int32_t n,
                                 std::span<const uint8_t> file_name, const core::VexlonString& whole, int32_t deform,
                                 int32_t state);
// Shows the CG a text names by its leading number, empties the state for an
// empty text, or shows a picture of the save folder's SaveData folder; any
// other text is "Invalid CG name: {}".
vm::VmResult<bool> set_parts_cg_by_number(hll::HllState& hs, const vm::Vm& machine, int32_t n,
                                          const core::VexlonString& text, int32_t deform, int32_t state);

// The bodies the GUIEngine record adds to the PartsEngine ones; the
// TrelloqGUIEngine record binds some of them too.
void add_gui_engine_bodies(BodyTable& table);

// The older screen libraries over the same engine and library state.
vm::HllLibrary register_gui_engine(const Frame& frame);
vm::HllLibrary register_trelloq_gui_engine(const Frame& frame);

// The PartsEngine record alone, and the whole family in its order (the other
// records of the family come with their own libraries).
vm::HllLibrary register_parts_engine(const hll::StateHandle& state);
vm::HllLibrary register_parts_engine(const Frame& frame);
std::vector<vm::HllLibrary> register_parts_libraries(const hll::StateHandle& state);
// The same with the message windows' lines going to `capture`.
std::vector<vm::HllLibrary> register_parts_libraries(const hll::StateHandle& state,
                                                     std::shared_ptr<TextCapture> capture);

}  // namespace libs::parts_lib
