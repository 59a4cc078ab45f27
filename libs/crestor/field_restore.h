// The rebuild of the Sorvane field layer after PartsEngine.Load: the layer
// part and its 3-D plugin made again from the script's own objects, then the
// script's methods that finish the field.
#pragma once

#include <memory>

#include "hll/field_restore.h"
#include "hll/state.h"

namespace libs::crestor {

// Every saved value is read and checked before the layer part is made: a
// save that does not fit (a member missing or of the wrong kind, a viewport
// larger than the screen, an instance number past the table's limit) fails
// the load and leaves the loaded screen as it was.
class CrestorFieldRestore final : public hll::FieldRestore {
 public:
  // Holds the state weakly: the state owns this object.
  explicit CrestorFieldRestore(const hll::StateHandle& state) : m_state(state) {}
  vm::VmResult<void> restore(vm::Vm& machine, vm::VmHost& host, const hll::FieldRestoreRequest& request) override;

 private:
  std::weak_ptr<hll::SharedState> m_state;
};

// Puts the rebuild into the library state unless one is there.
void install_field_restore(const hll::StateHandle& state);

}  // namespace libs::crestor
