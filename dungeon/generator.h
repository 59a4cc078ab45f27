// The dungeon generators: the random field generator and the maze dungeon.
//
// The random field generator grows a three-level grid of rooms, corridors,
// doors, a start staircase and an exit hole from a 32-bit seed, with one flag
// byte per play cell for the game script.
// Everything comes from one MT19937 stream in a fixed order of draws, scans
// and range formulas, so the same seed and parameters give the same field on
// every machine. An attempt carves rooms from a 3 x 3 start room, finishes
// them into walls, doors, textures, stairs and an exit, and is accepted when it
// made enough rooms; a rejected attempt is dropped whole and the next one
// continues the stream. A room budget that can never be met is refused before
// the first attempt, and the attempts are bounded by the cells they scan.
// The flag bytes are never reset between attempts: the bits of a rejected
// attempt stay for the next one, and the caller gets back the union of all
// attempts' bits less those the accepted one clears (or its own bytes when
// no attempt is accepted). Carving walks its rooms depth-first on an
// explicit stack.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/mt19937.h"
#include "dungeon/dgn.h"

namespace dungeon::generator {

// The play area's sides: at least a start room and its ring, at most what the
// games ask for (a few thousand cells a level).
constexpr int32_t kMinFieldSide = 7;
constexpr int32_t kMaxFieldSide = 128;
// Attempts before the generator gives up. Sizes from about 30 x 30 up are
// accepted within a few attempts, narrower ones within some dozens; a hopeless
// size (7 x 7) ends here in tens of milliseconds.
constexpr int32_t kMaxFieldAttempts = 2000;
// An attempt costs a few scans of its three levels, so the whole generation
// is bounded by play cells summed over its attempts, not by attempts alone:
// no field costs more than the attempts of the smallest. A large field gets
// fewer attempts than a small one: 128 x 128 gets 5, where fields from 50 x 50
// up were seen accepted within 2, and 30 x 30 gets 108 against at most 8 seen.
constexpr int64_t kMaxFieldWorkCells = int64_t{kMaxFieldAttempts} * kMinFieldSide * kMinFieldSide;
// The lowest room budget that leaves a room limit above the start room.
constexpr int32_t kMinRoomBudget = -3;
// An attempt is accepted with this many rooms, or with its room limit if lower.
constexpr int32_t kAcceptedRooms = 35;

struct CarvedRect {
  int32_t x_lo, x_hi, z_lo, z_hi;
  bool operator==(const CarvedRect&) const = default;
};

// What the accepted attempt did, for tests and figures.
struct FieldTrace {
  std::vector<CarvedRect> carved;  // carved rooms in carving order
  // Cells winding walls turned back into rock, free for later rooms to take.
  std::vector<std::pair<int32_t, int32_t>> freed;
  int32_t attempts = 0;  // attempts made, the accepted one included
  int32_t rooms = 0;     // rooms and arrangements the accepted attempt made
};

// `cell_flags` holds at least width x height bytes; flag of (x, z) at x + z * width.
DungeonResult<Dgn> generate_field(int32_t floor, int32_t room_budget, int32_t wall_method, int32_t floor_method,
                                  int32_t width, int32_t height, int32_t lock_percent, uint32_t seed,
                                  std::span<uint8_t> cell_flags, FieldTrace* trace = nullptr);

// The room limit of a budget: budget + 5, held at the largest int instead of
// wrapping.
int32_t field_room_limit(int32_t room_budget);
// The attempts a field of this size gets before the generator gives up.
int32_t field_attempt_bound(int32_t width, int32_t height);

// The maze dungeon of a map number: 18 x 1 x 18 cells carved from two
// four-word generator streams seeded from the number; the same number gives
// the same grid. Carving walks its board on an explicit stack.
Dgn generate_maze_dungeon(int32_t num);

}  // namespace dungeon::generator
