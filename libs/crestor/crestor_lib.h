// The 3-D family of native script libraries: CrestorEngine, GulvaneEngine and
// OrvickEngine (one script API in three variants) and BrimtoModelEngine.
//
// Each record is put together from member tables (name and kind, in
// registration order): the set the three variants share, the set Gulvane and
// Orvick add, the set only Orvick has, and Crestor's own CreatePlugin. A
// member with a body takes it from the bodies the group files offer; one
// whose body is not written yet stays a known name without one, so every
// script that declares it links and a call of it fails.
//
// Every body follows one call pattern (call.h): the argument count with its
// message, the arguments read by position, the plugin and instance chosen
// under the library state's lock, the work done under the plugin's lock, and
// by-reference outputs written only after the work succeeded. The library
// state's lock always comes before a plugin's and is never taken while a
// plugin lock is held.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hll/registry.h"
#include "hll/state.h"
#include "scene3d/plugin.h"
#include "vm/native_call.h"

namespace libs::crestor {

// How the builder registers one name.
enum class Kind : uint8_t {
  Body,       // the body its group file gives (a known name until it does)
  Known,      // a known name without a body
  True,       // answers true
  False,      // answers false
  WarnFalse,  // logs the unimplemented-function warning, answers false
  WarnInt30,  // logs the warning, answers Int 30
};

struct Member {
  std::string_view name;
  Kind kind = Kind::Body;
};

using Bodies = hll::registry::Bodies;

// A record named `name` with the members of each table registered in order.
vm::HllLibrary make_record(std::string_view name, std::span<const std::span<const Member>> tables,
                           const Bodies& bodies);

// The member tables, in registration order.
std::span<const Member> shared_members();
std::span<const Member> gulvane_orvick_members();
std::span<const Member> orvick_only_members();

// The four records, each capturing the one library state.
vm::HllLibrary build_crestor_engine_library(const hll::StateHandle& state);
vm::HllLibrary build_gulvane_engine_library(const hll::StateHandle& state);
vm::HllLibrary build_orvick_engine_library(const hll::StateHandle& state);
vm::HllLibrary build_brimto_model_engine_library(const hll::StateHandle& state);
// The family's four records in order, for the 3-D and dungeon group; gives
// the state its parts 3-D layer host when it has none.
std::vector<vm::HllLibrary> build_crestor_libraries(const hll::StateHandle& state);

// The bodies of one group each, over the shared state.
void add_placement_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_plugin_option_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_camera_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_fog_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_light_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_look_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_instance_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_timing_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_back_cg_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_motion_blend_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_motion_track_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_effect_query_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_effect_object_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_picking_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_path_line_bodies(Bodies& bodies, const hll::StateHandle& state);
// Settles the table's data root from the machine's game directory for a
// variant (below 2: the CrestorData file, else the 3DData file): the game
// directory when it holds that file, whatever the letter case on disk, or
// when it is a folder other than "." or empty; a root already present stays.
// The table takes the game's encoding, in which the archives name entries.
void find_data_root(scene3d::crestor::CrPluginTable& table, std::string_view game_dir, core::TextEncoding encoding,
                    uint32_t variant);
// CreatePlugin: Crestor's asks for variant 0; the Gulvane and Orvick one asks
// for variant 1 and, with `second_variant`, for variant 2 when that fails.
vm::HllFunction create_plugin_body(const hll::StateHandle& state, bool crestor, bool second_variant);
// BrimtoModelEngine.Update: advances both plugins to the 3-D clock.
vm::HllFunction update_body(const hll::StateHandle& state);

}  // namespace libs::crestor
