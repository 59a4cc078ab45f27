// The dungeon and field family of native script libraries: the dungeon views
// (DrawDungeon, DrawDungeon2, DrawDungeon14, DrawField) with their shared
// function set, MapLoader, the two map sprite libraries and the field game's
// Lumewind2, built in one fixed order.
//
// Every record is a member table (name, kind and, for the shared set, the
// versions that carry it) joined with the bodies the family's files offer; a
// member whose body is not written yet stays a known name without one, so
// every script that declares it links. The four dungeon views share one set
// of functions installed per `dungeon::DungeonVersion`: DrawField leaves the
// loading, stair, door-angle, radar and draw-setting names out and gains
// GetDrawFlag. All state of a view lives in its context in the shared library
// state, looked up by the sprite number `Init` bound it to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dungeon/renderer.h"
#include "hll/registry.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::dungeon {

using ::dungeon::DungeonVersion;

// How the builder registers one name.
enum class Kind : uint8_t {
  Body,          // the body its library's file gives (a known name until it does)
  Known,         // a known name without a body: a call links and does nothing
  NoOp,          // does nothing, returns nothing, checks no argument
  True,          // answers Bool true, checks no argument
  Int0,          // answers Int 0, checks no argument
  Warn,          // logs the unimplemented-function warning, returns nothing
  WarnFalse,     // logs the warning, answers Bool false
  CheckedFalse,  // requires one int argument, then answers Bool false
};

// Which versions of the shared set carry a name.
enum class Versions : uint8_t { All, NotField, FieldOnly };

struct Member {
  std::string_view name;
  Kind kind = Kind::Body;
  Versions versions = Versions::All;
};

using Bodies = hll::registry::Bodies;

// Registers `members` into `lib` in order by kind; Body members take their
// function from `bodies`. Members whose versions leave `version` out are
// skipped.
void add_members(vm::HllLibrary& lib, std::span<const Member> members, const Bodies& bodies,
                 DungeonVersion version = DungeonVersion::DrawDungeon1);

// The shared set of the four dungeon views in registration order (all
// versions; each member says which carry it).
std::span<const Member> shared_members();
// Installs the shared set of `version` into `lib`.
void add_dungeon_functions(vm::HllLibrary& lib, const hll::StateHandle& state, DungeonVersion version);

// The cell getters and setters made from one table (71 of them), added to
// `bodies` under their names, each reaching the views of `state`.
void add_cell_bodies(Bodies& bodies, const hll::StateHandle& state);
std::size_t cell_function_count();

// The view functions of the shared set (Init with `version`, Release, the
// draw and loaded flags, the grid's sizes, IsInMap, IsFloorFillTexture and
// GetTexSound), added to `bodies` under their names.
void add_view_bodies(Bodies& bodies, const hll::StateHandle& state, DungeonVersion version);

// BeginLoad, LoadFromFile and LoadTexture, added to `bodies`.
void add_loading_bodies(Bodies& bodies, const hll::StateHandle& state);

// SetCamera, the two map draws and the map switches, added to `bodies`.
void add_camera_map_bodies(Bodies& bodies, const hll::StateHandle& state);

// SaveWalkData and LoadWalkData over a script int array, added to `bodies`.
void add_walk_data_bodies(Bodies& bodies, const hll::StateHandle& state);

// MapLoader's nine functions over the library state's map slot.
Bodies map_loader_bodies(const hll::StateHandle& state);

// Q7MapSprite's five functions over a map state of their own, and
// Q7SquareSprite's Copy.
Bodies map_sprite_bodies(const hll::StateHandle& state);
Bodies square_sprite_bodies(const hll::StateHandle& state);

// DrawDungeon2's and DrawDungeon14's own functions, added to `bodies`.
void add_dungeon2_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_dungeon14_bodies(Bodies& bodies, const hll::StateHandle& state);

// DrawField's door-lock setters and getters, added to `bodies`.
void add_door_lock_bodies(Bodies& bodies, const hll::StateHandle& state);

// DrawField's own view functions: the shadow map, the party's cell, the
// perspective, the characters, the sky sphere, the back colour and the
// object-draw bits, added to `bodies`.
void add_field_view_bodies(Bodies& bodies, const hll::StateHandle& state);

// DrawField's functions that need no view: the degree functions, Sqrt,
// Atan2 and GetCharaNumMax.
Bodies field_math_bodies();

vm::HllLibrary build_lumewind2_library(const hll::StateHandle& state);
vm::HllLibrary build_draw_dungeon_library(const hll::StateHandle& state);
vm::HllLibrary build_draw_dungeon2_library(const hll::StateHandle& state);
vm::HllLibrary build_draw_dungeon14_library(const hll::StateHandle& state);
vm::HllLibrary build_draw_field_library(const hll::StateHandle& state);
vm::HllLibrary build_map_loader_library(const hll::StateHandle& state);
vm::HllLibrary build_q7_map_sprite_library(const hll::StateHandle& state);
vm::HllLibrary build_q7_square_sprite_library(const hll::StateHandle& state);

// The family builder the engine hands to the registry: the dungeon and field
// records in order (Lumewind2, DrawDungeon, DrawDungeon2, DrawDungeon14,
// DrawField, MapLoader, Q7MapSprite, Q7SquareSprite). The registry puts the
// 3-D family's four records (libs/crestor) just in front of these.
std::vector<vm::HllLibrary> build_dungeon_libraries(const hll::StateHandle& state);

}  // namespace libs::dungeon
