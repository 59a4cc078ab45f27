// The world floor: the floors of all placed instances joined into one mesh in
// world coordinates, with touching boundary edges of different instances
// stitched together so paths can cross from one instance onto the next.
//
// The floor is rebuilt only when the list of (model, placement) pairs it was
// made from changes; an unchanged scene keeps its floor and the path on it.
#pragma once

#include <vector>

#include "scene3d/floor.h"

namespace scene3d::collision {

// One placed instance whose model has a floor, in instance order. `model`
// identifies the model (two instances of one model share it); `floor` is
// that model's floor in model coordinates.
struct FloorPlacement {
  const void* model = nullptr;
  const CrFloorMesh* floor = nullptr;
  math::Mat4 world = math::kIdentity;
};

struct WorldFloor {
  CrFloorMesh floor;
  struct KeyEntry {
    const void* model;
    math::Mat4 world;
  };
  std::vector<KeyEntry> key;
};

// Brings `world` up to date with the placements and answers its floor.
const CrFloorMesh& build_world_floor(WorldFloor& world, std::span<const FloorPlacement> placements);

}  // namespace scene3d::collision
