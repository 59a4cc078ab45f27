// HllState: the one state every native library of a game run works on, behind
// one mutex in a reference-counted handle that each library function captures.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/loaders.h"
#include "audio/system.h"
#include "core/game_context.h"
#include "core/owner_mutex.h"
#include "core/table_budget.h"
#include "dungeon/context.h"
#include "dungeon/map_file.h"
#include "formats/cg/cg_image.h"
#include "formats/data/ex_database.h"
#include "gfx/context.h"
#include "hll/adv_log.h"
#include "hll/adv_scene.h"
#include "hll/char_file.h"
#include "hll/char_sprite.h"
#include "hll/input_state.h"
#include "hll/legacy_sprite.h"
#include "hll/msg_skip.h"
#include "hll/multi_sprite.h"
#include "hll/sound_players.h"
#include "hll/surface.h"
#include "movie/player.h"
#include "parts/activity.h"
#include "parts/engine.h"
#include "parts/outside_content.h"
#include "scene3d/plugin.h"
#include "translation/sprite_text_state.h"
#include "translation/state.h"
#include "vm/hacks.h"
#include "vm/id_pool.h"

namespace vm {
struct VmOptions;
}

namespace hll {

class FieldRestore;

// The nine quirk bytes of the run (vm/hacks.h) that the sprite, drawing and
// parts libraries and the fonts read.
using EngineOptions = vm::GameQuirks;

// What the run knows of a settings file it loaded at start: one that was there
// but did not load (damaged, or a read that failed) is kept as "<name>.bak"
// before the first write over it, so a setter never replaces the player's file
// with defaults.
struct SettingsFileState {
  bool load_failed = false;
  bool backed_up = false;
  bool write_failed = false;  // the last write failed; warned once until one succeeds
};

// The seven window settings of SystemService: 0 and 1 are numbers, 2 to 6
// flags; flag 2 is wait-for-vertical-sync, the one kept in WindowSetting.json.
struct WindowSettings {
  static constexpr int32_t kCount = 7;
  std::array<int32_t, 2> values{0, 0};
  std::array<bool, 5> flags{false, false, true, true, true};
};

// MainEXFile's part of a run: the main database, the .ex readers a script
// opened, and the named data files looked up so far (misses too) with the
// folder the 3-D data archive is opened under.
struct ExDataState {
  std::shared_ptr<const data::ex::ExDatabase> database;
  std::map<int32_t, std::shared_ptr<const data::ex::ExFile>> readers;
  // What each reader keeps (data::ex::held_bytes), counted in the run's
  // native-table budget through `readers_lease`, taken by the first reader.
  std::map<int32_t, uint64_t> reader_bytes;
  core::TableBudget::Lease readers_lease;
  int32_t next_reader = 0;
  std::shared_ptr<assets::ExLoader> files;
};

// The members that exist so far. The 3-D plug-ins join this record when their
// subsystem arrives.
struct HllState {
  // The game the libraries serve: its encoding, folders and switch request.
  std::shared_ptr<const core::GameContext> context = std::make_shared<const core::GameContext>();
  // The run's budget of what the native libraries keep in tables of their
  // own for the script; every library of the run is built with it.
  std::shared_ptr<core::TableBudget> table_budget = core::TableBudget::create();
  // The game folder the libraries resolve data against; none without a host.
  std::optional<std::string> game_dir;
  int32_t screen_width = 1;
  int32_t screen_height = 1;
  EngineOptions options{};
  bool movies_start_paused = true;
  ExDataState ex_data;
  int32_t reserved_value = 100;
  InputState input;
  // The run's audio: channel tables and mixer. The boot replaces this default
  // with the one built from the game's sound configuration.
  audio::AudioSystem audio = audio::new_audio_system(config::SoundConfig{});
  // The voices of the 3-D effects' sounds; shared so that the commands can be
  // played after the state lock is released.
  std::shared_ptr<EffectSoundPlayer> effect_sounds = std::make_shared<EffectSoundPlayer>();
  // The one movie of the movie libraries; empty at the start of a run.
  std::optional<movie::MoviePlayer> movie;
  // The mixer settings file of the save folder.
  SettingsFileState mixer_settings_file;
  // One table shared by the MsgSkip and vmMsgSkip libraries.
  MsgSkipState msg_skip;
  SurfaceTable surfaces;
  // The legacy sprite table behind its own lock (legacy_sprite.h).
  std::shared_ptr<LegacySprites> legacy_sprites = std::make_shared<LegacySprites>();
  // Gpx2Plus's message: game text with inline tags, appended piece by piece
  // and drawn whole; emptied by the first Gpx2Plus.Init.
  std::vector<uint8_t> gpx_message;
  // Set when text past the message's limit was dropped (and warned about)
  // since it was last emptied.
  bool gpx_message_dropped = false;
  ChrCache chr_cache;
  AdvLogList adv_log{table_budget};
  AdvSceneKeeper adv_scenes{table_budget};
  // The character sprites of the sprite libraries, by handle.
  CharSpriteManager char_sprites{table_budget};
  // The numbered sprites of the sprite libraries count in the budget too:
  // this holds the table's sprites as counted at the last change of it (a
  // sprite made, removed or the table cleared).
  core::TableBudget::Lease sprite_table_lease = table_budget->lease("sprites");
  // The keyed sprites of the multi-sprite functions, by type and number.
  MultiSpriteManager multi_sprites{table_budget};
  // Timer handles of vmTimer: 16-byte entries numbered from 0x100000.
  vm::IdPool<std::array<uint8_t, 16>> timers{0x100000, 32};
  // Part numbers handed out by PartsEngine.CreateUserPartsNumber, from 1.
  vm::IdPool<uint8_t> user_part_numbers{1, 32};
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  // The pool a state without a host draws on: nothing lends it the process's
  // pool, so it keeps one of its own that runs every row on the caller's
  // thread. Declared before the graphics context that points at it, so that
  // it outlives the context; shared, so that a copy of the state keeps it too.
  std::shared_ptr<gfx::WorkerPool> own_pool;
  // The 2-D graphics of the run, for the screen size; none only in a run
  // without a screen (a console).
  std::optional<gfx::GfxContext> gfx;
  // The parts engine of the screen, and the one of a back scene while one is
  // kept (none until a back scene is saved).
  parts::PartsEngineState parts = parts::new_engine(1, 1);
  std::optional<parts::PartsEngineState> back_scene_parts;
  // The activity loader's diagnostics, from the run's options.
  parts::gui_api::ActivityDiagnostics activity_diagnostics;
  // How layer3d parts reach the 3-D plugins; none until the 3-D engine joins.
  std::shared_ptr<parts::PartsLayer3dHost> parts_layer_host;
  // The rebuild of a title's field layer that PartsEngine.Load asks for;
  // none until the 3-D and dungeon libraries install it.
  std::shared_ptr<FieldRestore> field_restore;
  // The game's archives: none without a game folder.
  std::shared_ptr<const assets::AssetManager> assets;
  // The 3-D engine's two plugin slots, with the game folder as the root its
  // data archives are found under (none without a host), and the plugin
  // without archive that the library state keeps of its own.
  scene3d::crestor::CrPluginTable crestor_host = scene3d::crestor::new_plugin_table();
  scene3d::crestor::CrPlugin crestor_default = scene3d::crestor::new_plugin_without_archive();
  // The dungeon and field views by the number of the sprite each is bound
  // to; each view is shared with its sprite's draw plug-in.
  dungeon::DungeonViews dungeon_views;
  // The one map file MapLoader holds: empty until a Load succeeds.
  dungeon::MapLoaderMap map_loader;
  // The one map file vmMapLoader holds: empty until a Load succeeds.
  dungeon::LegacyMap vm_map_loader;
  // Set by the first Init of a sprite library of the Zorvath kind.
  bool zorvath_mode = false;
  // The window as the scripts see it; a pending change waits for the engine
  // pump, which takes it to the host (pointer requests live in `input`).
  std::string window_title;
  std::optional<std::string> saved_window_title;
  std::optional<std::string> pending_window_title;
  bool window_full_screen = false;
  std::optional<bool> pending_full_screen;
  WindowSettings window_settings;

  // Translation: the state the host's translations live in (the runtime
  // shares its handle), what the frame pass left for single-character texts,
  // whether its overlays are on, and the pass itself, run by every composed
  // frame before drawing (none: the frame shows no translation).
  translation::Handle translation = translation::new_shared();
  translation::SpriteTextState sprite_text;
  bool overlay_active = false;
  std::function<void(HllState&)> translation_pass;

  // The reset of system.Reset and the resume side file (engine_reset.h); the
  // caller holds the state's lock for each.
  // Empties the scene and sprites, character sprites, sounds, the movie, the
  // vmTimer handles, the dungeon views, the MapLoader slot (the vmMapLoader
  // one stays) and the held keys 0 to 145, and marks the screen for redraw.
  void reset_engine();
  // After a resume save to the host path `save_path` was written.
  void save_resume_side_file(std::string_view save_path);
  // After a resume save at `save_path` was read back into the machine.
  void load_resume_side_file(std::string_view save_path);
  // The next frame is composed again, whatever changed.
  void mark_for_redraw();
};

// The shared handle: the state and the mutex that guards all of it.
class SharedState {
 public:
  explicit SharedState(HllState state) : m_state(std::move(state)) {}

  // Runs `fn` with the state locked for the length of the call.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    return m_mutex.with([&]() -> decltype(auto) { return fn(m_state); });
  }
  // Records its holder: the engine pump, which a library function may call
  // while it holds this lock, asks before it tries to take it.
  core::OwnerMutex& mutex() { return m_mutex; }
  // Only for a caller that already holds mutex().
  HllState& unlocked() { return m_state; }

 private:
  core::OwnerMutex m_mutex;
  HllState m_state;
};

using StateHandle = std::shared_ptr<SharedState>;

namespace state {

// The state of a run with a host: screen size from the options (each at least
// 1), the quirk bytes stored and their font flags set. The graphics context
// draws on `screen_pool`, which must outlive the state; none builds no
// context (a run without a screen). A context that cannot be made (a screen
// over the image limits) fails with "Failed to initialize GfxContext: " and
// its error.
std::expected<HllState, std::string> create(const vm::VmOptions& options, const EngineOptions& engine_options,
                                            bool movies_start_paused, gfx::WorkerPool* screen_pool);
// The state without a host, for probing and tests: no game folder, paused
// movies, zero options, and a graphics context of the screen size (each at
// least 1) on a one-thread pool of the state's own. A context that cannot be
// made fails with "Failed to initialize headless GfxContext".
std::expected<HllState, std::string> new_headless(int32_t width, int32_t height);
std::expected<StateHandle, std::string> new_headless_shared(int32_t width, int32_t height);
StateHandle share(HllState state);
// The run's budget of decoded images and text pictures, which its asset
// manager holds; none without one.
std::shared_ptr<core::ImageBudget> image_budget(const HllState& hs);
// The run's budget of native tables, for a library built on the handle.
std::shared_ptr<core::TableBudget> table_budget(const StateHandle& handle);
// Whether the run's native-table budget has room for a new sprite `number`
// of the sprite table, which then counts there as made; false, with the
// budget's warning, when it has not. The sprites the table holds are counted
// again first, so that those removed since come back. Every library that
// makes a numbered sprite for the script asks this first.
bool count_new_sprite(HllState& hs, int32_t number);
// Sprite `number` of the table, made when missing if the budget has room
// for it (count_new_sprite); null when it has not, or without a screen.
gfx::Sprite* make_sprite(HllState& hs, int32_t number);
// Holds in the run's budget what the sprite table holds now. Whatever
// removes sprites from the table calls it after, so that the bytes of the
// sprites gone come back at once; remove_sprite and clear_sprites do.
void count_sprites(HllState& hs);
// Removes sprite `number` of the table (false when there is none, or no
// screen), or every sprite, and counts the table again.
bool remove_sprite(HllState& hs, int32_t number);
void clear_sprites(HllState& hs);
// Puts a sprite just made for the script into the run's pool of text runs,
// which holds the runs of all its sprites to one bound and counts them in
// the run's budget.
void lease_sprite_text_runs(HllState& hs, gfx::Sprite& sprite);
// Stores the quirk bytes and gives both font managers (the screen's and the
// parts engine's) the machine's text settings and the font flags among them.
void apply_engine_options(const StateHandle& handle, const vm::VmOptions& options, const EngineOptions& engine_options);
// The options' horizontal text scale and proportional flag, and the font
// flags of the quirk bytes 1 to 4 in the manager's order; byte 4 also
// switches edge padding off.
void set_font_options(gfx::font::FontManager& fonts, const vm::VmOptions& options, const EngineOptions& engine_options);
// The 3-D data archive every reader of 3-D data shares: a plugin's, else the
// one the 3-D table opened under its data folder on first use and keeps.
std::shared_ptr<const archive::Archive> data_archive_3d(HllState& st);
// Frees every handle of a pool; the next handle is the pool's base again.
template <typename T>
void clear_handle_table(vm::IdPool<T>& pool) {
  pool.clear();
}

}  // namespace state
}  // namespace hll
