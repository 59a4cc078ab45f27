// The field game's library, Lumewind2: its own state (the leader's trail
// and the sprite the field view is bound to), shared by the functions that
// move the party or reach the field view, and the groups of its bodies.
//
// Lock order: the field state is locked alone, only to read or change its
// own fields, and released before the library state is locked; the library
// state is taken before a view's own mutex, as everywhere in the family.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "libs/dungeon/dungeon_lib.h"
#include "vm/vm.h"

namespace libs::dungeon {

// One point of the leader's trail, kept in memory only.
struct PlayerMovePoint {
  float x = 0, y = 0, z = 0;
  int32_t cg = 0;
  // The distance from the point that was newest when this one was added.
  float dist = 0;
};

struct FieldPartyState {
  std::deque<PlayerMovePoint> player_move_queue;
  uint32_t field_sprite = 0;
};

// The field state behind its own mutex.
class FieldParty {
 public:
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(m_mutex);
    return fn(m_state);
  }
  uint32_t field_sprite() {
    return with([](FieldPartyState& s) { return s.field_sprite; });
  }

 private:
  std::mutex m_mutex;
  FieldPartyState m_state;
};
using FieldPartyHandle = std::shared_ptr<FieldParty>;

// "{}: expected at least {} args, got {}" when fewer than `need` were given.
vm::VmResult<void> need_args(std::span<vm::HllValue> args, const char* name, std::size_t need);

// The dungeon data file of a dungeon number: "Q6DGN", the number with at
// least three digits, ".DSD".
std::string dungeon_data_name(int32_t number);
// The folder the dungeon data files and their slot copies live in: the
// save folder the machine writes to; empty when there is none.
std::string dungeon_data_folder(const vm::VmOptions& options);

// Where a follower stands: a point of the leader's path and its cg value.
struct FollowerPoint {
  std::array<float, 3> pos{};
  int32_t cg = 0;
};
// The most points the trail keeps: 4096. Two units of a walk at a hundredth
// of a unit a frame, far slower than any party walks, take 200 points, and a
// leader who comes to a halt in steps that shrink towards nothing adds at
// most about a thousand more before they vanish in the floats. Steps too
// small for the walk's float sum to add up would otherwise keep every point,
// each walked again at every move; past this many the oldest point goes, and
// below it nothing changes.
inline constexpr std::size_t kMaxTrailPoints = 4096;
// Adds the leader's position to the trail (when he moved) and answers the
// two followers, one and two units of path behind him; the trail keeps only
// the points those need, and at most `max_points` (tests lower it). Without
// `keep_frame` the cg values lose their walk frame bits.
std::array<FollowerPoint, 2> update_party_trail(std::deque<PlayerMovePoint>& trail, float x, float y, float z,
                                                int32_t cg, bool keep_frame, std::size_t max_points = kMaxTrailPoints);
// Field_UpdateEnemyPos over the objects of the field record.
vm::VmResult<vm::HllRet> update_enemies(vm::Vm& vm, const hll::StateHandle& state, const FieldPartyHandle& party,
                                        int32_t step, int32_t record);

// InitLumewind2, the dungeon data functions and Field_SetSprite with the
// trail's clearing, added to `bodies`.
void add_lumewind2_data_bodies(Bodies& bodies, const hll::StateHandle& state, const FieldPartyHandle& party);
// The array files, the file commands and str_erase_found.
void add_lumewind2_file_bodies(Bodies& bodies);
// AutoDungeonE_Create.
void add_lumewind2_random_bodies(Bodies& bodies, const hll::StateHandle& state, const FieldPartyHandle& party);
// The doors, the field objects' hits and frames, and the name plates.
void add_lumewind2_door_bodies(Bodies& bodies, const hll::StateHandle& state, const FieldPartyHandle& party);
// The movement functions, the camera, the party and the enemies.
void add_lumewind2_move_bodies(Bodies& bodies, const hll::StateHandle& state, const FieldPartyHandle& party);

}  // namespace libs::dungeon
