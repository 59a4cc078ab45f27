// Everything a load could change in a machine (instruction pointer, stack,
// frames, every heap slot and the free list) as one comparable text: a load
// that fails must leave it unchanged.
#pragma once

#include <string>

#include "vm/vm.h"

namespace testing_support {

std::string machine_snapshot(const vm::Vm& v);

}  // namespace testing_support
