// FLAT and flash operations on part states, and the per-frame player step.
#include "parts/flat_control.h"

#include "parts/asset_source.h"
#include "parts/compose.h"
#include "parts/flash.h"
#include "parts/flat.h"

namespace parts {

namespace {

// Carries out calls that name a part number and a state from 1 to 3 on the FLAT or flash player
// kept in that part state. State numbers are 1-based here and stored 0-based, so state 3 is
// states[2]. Most operations that change a player first make the part and switch the state to the
// wanted kind, while queries only look and fall back to a default value. A load builds its player
// in a local variable, lets install reset the state, and only then moves the player in.
// step_animation_players later hands elapsed time to the installed players.
bool state_ok(int32_t state) { return state >= 1 && state <= 3; }

constexpr uint8_t kFlatAssetKind = 4;
constexpr uint8_t kFlashAssetKind = 7;

// Looks up without making anything. The range check comes before the index is formed, because
// state 0 would give -1, which as std::size_t is a huge index.
const PartState* find_state(const PartsEngineState& e, int32_t n, int32_t state) {
  const Part* p = e.find(n);
  return p && state_ok(state) ? &p->states[static_cast<std::size_t>(state - 1)] : nullptr;
}

// The state switched to `kind` (a part is made when missing); null when the
// part cannot be made.
PartState* switched(PartsEngineState& e, int32_t n, int32_t state, PartContentKind kind) {
  // The caller must have checked the state number; it is not checked again here. The part is
  // looked up after make_part because it may not have existed before.
  if (!make_part(e, n)) return nullptr;
  ensure_part_state(e, n, state - 1, kind);
  return &e.find(n)->states[static_cast<std::size_t>(state - 1)];
}

// A bad state number is refused before a part is made for it. With a good number the switch
// happens even if the caller then finds no document and returns false, so a failed start or stop
// can still change what the state holds.
FlatPlayer* flat_player(PartsEngineState& e, int32_t n, int32_t state) {
  if (!state_ok(state)) return nullptr;
  PartState* s = switched(e, n, state, PartContentKind::Flat);
  return s ? &s->as<FlatContent>()->player : nullptr;
}
// The read-only counterpart of flat_player: null for a missing part, a bad state number or a state
// of another kind, and nothing is made or switched. The kind is tested before the content is read
// as FlatContent.
const FlatPlayer* flat_player_of(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = find_state(e, n, state);
  if (!s || s->kind != PartContentKind::Flat) return nullptr;
  const FlatContent* c = s->as<FlatContent>();
  return c ? &c->player : nullptr;
}
FlashPlayer* flash_player(PartsEngineState& e, int32_t n, int32_t state) {
  if (!state_ok(state)) return nullptr;
  PartState* s = switched(e, n, state, PartContentKind::Flash);
  return s ? &s->as<FlashContent>()->player : nullptr;
}
const FlashPlayer* flash_player_of(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = find_state(e, n, state);
  if (!s || s->kind != PartContentKind::Flash) return nullptr;
  const FlashContent* c = s->as<FlashContent>();
  return c ? &c->player : nullptr;
}

// A player that was never loaded has no document and a root of -1, for which root_state() is null.
// Callers may dereference root_state() only after this returns true.
bool has_timeline(const FlatPlayer* p) { return p && p->document && p->root_state(); }

// Lets the player's CG swap read from the part asset source. It keeps only a reference, so the
// source must outlive the loader; change_flat_cg declares the source first for that reason.
class AssetCgLoader final : public FlatCgLoader {
 public:
  explicit AssetCgLoader(const PartsAssetSource& source) : m_source(source) {}
  std::shared_ptr<const cg::CgImage> load_cg_by_name(const core::VexlonString& name) override {
    return m_source.load_cg_by_name(name);
  }

 private:
  const PartsAssetSource& m_source;
};

// The common tail of both loaders: the state takes the content, sized and
// placed by the origin mode when the size is known; null when the part cannot
// be made.
PartState* install(PartsEngineState& e, int32_t n, int32_t state, PartContentKind kind, int32_t w, int32_t h) {
  if (!make_part(e, n)) return nullptr;
  // The reset has to come before the caller stores its player, since it replaces the state's
  // content.
  reset_part_state(e, n, state - 1, kind);
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  // With either side below 1 the state keeps the size and placement the reset gave it. The size is
  // set before the origin mode is applied, so that the placement is worked out for the new
  // content.
  if (w >= 1 && h >= 1) {
    s.content_width = w;
    s.content_height = h;
    s.cached_image.reset();
    apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  }
  return &s;
}

}  // namespace

// ---------------------------------------------------------------- FLAT

bool load_flat(PartsEngineState& e, int32_t n, const core::VexlonString& name, bool stop, int32_t state,
               const assets::AssetManager* assets) {
  // Everything that can fail on the input (state number, missing bytes, bytes that do not parse)
  // is tried before install, so such a failure leaves the part's present content in place.
  if (!state_ok(state)) return false;
  const PartsAssetSource source(e, assets);
  const std::vector<uint8_t> bytes = source.flat_bytes_by_name(name.bytes());
  if (bytes.empty()) return false;
  FlatPlayer player;
  const auto size = build_flat_player(player, name, bytes, source.image_budget());
  if (!size) return false;
  // A stopped load only stops the clock: the first update still evaluates
  // frame 0 (its keys and sounds), so the animation, once started, plays
  // from frame 0 and a stop key there holds it on frame 0.
  if (stop) player.stopped = true;
  // Both sides must be known for the part to be sized. A 0 by 480 document passes 0, 0 to install,
  // yet view_width and view_height below still record 0 and 480.
  const bool sized = size->first >= 1 && size->second >= 1;
  PartState* const s = install(e, n, state, PartContentKind::Flat, sized ? size->first : 0, sized ? size->second : 0);
  if (!s) return false;
  FlatContent& content = *s->as<FlatContent>();
  content.player = std::move(player);
  content.loaded = true;
  content.view_width = size->first;
  content.view_height = size->second;
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

bool start_flat(PartsEngineState& e, int32_t n, int32_t state) {
  FlatPlayer* p = flat_player(e, n, state);
  if (!p || !p->document) return false;
  // Only the player's own flag is cleared. The root timeline state has a separate stopped flag,
  // which stays as it is, as do the frame and the pending steps.
  p->stopped = false;
  return true;
}

bool stop_flat(PartsEngineState& e, int32_t n, int32_t state) {
  FlatPlayer* p = flat_player(e, n, state);
  if (!p || !p->document) return false;
  p->stopped = true;
  return true;
}

bool go_frame_flat(PartsEngineState& e, int32_t n, int32_t frame, int32_t state) {
  FlatPlayer* p = flat_player(e, n, state);
  // A backward target takes effect at once, while a forward one becomes pending steps that later
  // advances work off, so that the keys on the way fire.
  return p && go_flat_frame(*p, frame);
}

bool back_flat_to_begin_frame(PartsEngineState& e, int32_t n, int32_t state) {
  FlatPlayer* p = flat_player(e, n, state);
  return p && rewind_flat(*p);
}

bool step_flat_to_final_frame(PartsEngineState& e, int32_t n, int32_t state) {
  FlatPlayer* p = flat_player(e, n, state);
  return p && step_flat_to_final_frame(*p);
}

bool jump_flat_label(PartsEngineState& e, int32_t n, const core::VexlonString& label, int32_t state) {
  FlatPlayer* p = flat_player(e, n, state);
  return p && jump_flat_to_label(*p, label);
}

int32_t get_flat_frame(const PartsEngineState& e, int32_t n, const core::VexlonString& label, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p ? flat_label_frame(*p, label) : -1;
}

// Unlike the other changing operations, this neither makes a part nor switches the state: without
// FLAT content there is no item to swap, and the call returns false.
bool change_flat_cg(PartsEngineState& e, int32_t n, const core::VexlonString& image, const core::VexlonString& cg,
                    int32_t state, const assets::AssetManager* assets) {
  Part* part = e.find(n);
  if (!part || !state_ok(state)) return false;
  PartState& s = part->states[static_cast<std::size_t>(state - 1)];
  FlatContent* content = s.kind == PartContentKind::Flat ? s.as<FlatContent>() : nullptr;
  if (!content) return false;
  const PartsAssetSource source(e, assets);
  AssetCgLoader loader(source);
  return change_flat_cg(content->player, image, cg, loader);
}

void set_flat_fps_rate(PartsEngineState& e, int32_t n, int32_t state, float rate) {
  // The rate belongs to the player, so a later load_flat replaces it along with the rest of the
  // player.
  if (FlatPlayer* p = flat_player(e, n, state)) p->rate = rate;
}

float get_flat_fps_rate(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p ? p->rate : 1.0f;
}

int32_t get_flat_fps(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p && p->document ? p->document->fps : 0;
}

std::pair<int32_t, int32_t> get_flat_game_view_size(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  if (!p || !p->document) return {0, 0};
  return {p->document->width, p->document->height};
}

int32_t get_flat_end_frame(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p && p->document ? p->end_frame : -1;
}

int32_t get_flat_current_frame(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p ? flat_current_frame(*p) : 0;
}

bool is_flat_end(const PartsEngineState& e, int32_t n, int32_t state) {
  // flat_player_of gives null for a bad state number too, so without this check such a number
  // would be reported as ended. A valid state without a timeline does count as ended.
  if (!state_ok(state)) return false;
  const FlatPlayer* p = flat_player_of(e, n, state);
  if (!has_timeline(p)) return true;
  // Pending steps are not counted here, unlike in get_flat_current_frame. With end_frame 20, the
  // root on frame 18 and 2 steps pending, the current frame reads 20 but the end is reported only
  // once those steps have run.
  return p->root_state()->frame >= p->end_frame;
}

bool is_flat_stop(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p && p->stopped;
}

core::VexlonString get_flat_name(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlatPlayer* p = flat_player_of(e, n, state);
  return p ? p->name : core::VexlonString();
}

bool exists_flat_file(const PartsEngineState& e, const core::VexlonString& name, const assets::AssetManager* assets) {
  const auto b = name.bytes();
  // The engine's own table is asked first and works without an asset manager. The data is not
  // parsed, so a name found here can still fail to load.
  if (e.flat_data.contains(std::vector<uint8_t>(b.begin(), b.end()))) return true;
  return assets && assets->get_by_name(kFlatAssetKind, b).has_value();
}

// ---------------------------------------------------------------- flash

bool load_flash(PartsEngineState& e, int32_t n, const core::VexlonString& name, bool play, int32_t state,
                const assets::AssetManager* assets, FlatSoundPlayer* sounds) {
  if (!state_ok(state)) return false;
  const PartsAssetSource source(e, assets);
  const std::vector<uint8_t> bytes = source.flash_bytes_by_name(name.bytes());
  if (bytes.empty()) return false;
  FlashPlayer player;
  const auto size = load_flash(player, name, bytes, play, sounds, source.image_budget());
  if (!size) return false;
  // Passing 0, 0 makes install skip its sizing. The size is set below without a minimum, so a
  // flash movie's size is taken even when a side is 0.
  PartState* const installed = install(e, n, state, PartContentKind::Flash, 0, 0);
  if (!installed) return false;
  PartState& s = *installed;
  s.content_width = size->first;
  s.content_height = size->second;
  s.cached_image.reset();
  const Part& p = *e.find(n);
  apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  s.as<FlashContent>()->player = std::move(player);
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

bool start_flash(PartsEngineState& e, int32_t n, int32_t state) {
  FlashPlayer* p = flash_player(e, n, state);
  if (!p || !p->document) return false;
  // Flash has its pause flag on the main timeline, not on the player as FLAT does.
  p->main().script_stop = false;
  return true;
}

bool stop_flash(PartsEngineState& e, int32_t n, int32_t state) {
  FlashPlayer* p = flash_player(e, n, state);
  if (!p || !p->document) return false;
  p->main().script_stop = true;
  return true;
}

bool go_frame_flash(PartsEngineState& e, int32_t n, int32_t frame, int32_t state, FlatSoundPlayer* sounds) {
  FlashPlayer* p = flash_player(e, n, state);
  if (!p || !p->document) return false;
  flash_go_to_frame(*p, frame, sounds);
  // The time gathered before the jump is dropped so that it does not count towards the new frame.
  // The result of the jump itself is not passed on: true means only that a document was there.
  p->elapsed = 0;
  return true;
}

bool back_flash_to_begin_frame(PartsEngineState& e, int32_t n, int32_t state, FlatSoundPlayer* sounds) {
  FlashPlayer* p = flash_player(e, n, state);
  if (!p || !p->document) return false;
  return flash_back_to_begin(*p, sounds);
}

bool step_flash_to_final_frame(PartsEngineState& e, int32_t n, int32_t state, FlatSoundPlayer* sounds) {
  FlashPlayer* p = flash_player(e, n, state);
  if (!p || !p->document) return false;
  const int32_t count = p->frame_count();
  // The last flash frame is numbered by the count itself, so a movie of 24 frames goes to 24. A
  // count of 0 asks for frame 1.
  return flash_go_to_frame(*p, count == 0 ? 1 : count, sounds);
}

int32_t get_flash_end_frame(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlashPlayer* p = flash_player_of(e, n, state);
  return p && p->document ? p->frame_count() : 0;
}

int32_t get_flash_current_frame(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlashPlayer* p = flash_player_of(e, n, state);
  return p ? p->frame() : 0;
}

bool is_flash_end(const PartsEngineState& e, int32_t n, int32_t state) {
  const FlashPlayer* p = flash_player_of(e, n, state);
  // Without a flash document this is false, the opposite of is_flat_end, so a wait for the end
  // must not rely on it for an empty state.
  return p && p->document && p->frame() >= p->frame_count();
}

bool exists_flash_file(const PartsEngineState& e, const core::VexlonString& name, const assets::AssetManager* assets) {
  const auto b = name.bytes();
  if (e.flash_data.contains(std::vector<uint8_t>(b.begin(), b.end()))) return true;
  return assets && assets->get_by_name(kFlashAssetKind, b).has_value();
}

// ---------------------------------------------------------------- the per-frame step

void step_animation_players(PartsEngineState& e, int32_t elapsed, int32_t speed_up_elapsed, FlatSoundPlayer* sounds) {
  for (int32_t n : e.draw_order) {
    Part* p = e.find(n);
    // A locked part's player is not told of the time that passes, so it resumes where it was
    // instead of catching up.
    if (!p || p->lock_update) continue;
    // Only the state returned here gets time; players in the part's other states stand still.
    PartState& s = p->state();
    const int32_t ms = p->speed_up ? speed_up_elapsed : elapsed;
    if (s.kind == PartContentKind::Flat) {
      if (FlatContent* c = s.as<FlatContent>()) advance_flat(c->player, ms, sounds);
    } else if (s.kind == PartContentKind::Flash) {
      if (FlashContent* c = s.as<FlashContent>()) advance_flash(c->player, ms, sounds);
    }
  }
}

}  // namespace parts
