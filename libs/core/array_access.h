// The Array library's element accessors (At, First, Last, EmplaceBack, Min,
// Max): one body registered under each name, dispatching on it.
#pragma once

#include <string>

#include "vm/native_call.h"

namespace libs::core_lib::array {

enum class Pick { At, First, Last, EmplaceBack, Min, Max };

vm::HllFunction element_access_fn(std::string name, Pick which);

}  // namespace libs::core_lib::array
