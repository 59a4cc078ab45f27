// The rebuild of one title's 3-D field layer after its screen was loaded
// from save data: the 3-D and dungeon libraries install it in the library
// state; PartsEngine.Load calls it once the conditions it checks itself hold.
#pragma once

#include <cstdint>

#include "vm/vm.h"

namespace hll {

// What Load found: the script's game object, the layer object under it and
// the part number its layer part should have.
struct FieldRestoreRequest {
  int32_t game_slot = -1;
  int32_t layer_slot = -1;
  int32_t layer_part = -1;
};

class FieldRestore {
 public:
  virtual ~FieldRestore() = default;
  // Called without the library state's lock: the rebuild takes it for its
  // own short steps and runs script methods that take it themselves. Its
  // errors are Load's.
  virtual vm::VmResult<void> restore(vm::Vm& machine, vm::VmHost& host, const FieldRestoreRequest& request) = 0;
};

}  // namespace hll
