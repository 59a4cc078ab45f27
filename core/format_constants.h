// Keys, seeds and rules of game formats that the engine cannot derive from the
// files themselves: each is one named constant here, shared by the readers and by
// the fixture writers of the tests. Values not yet known for real game files are
// placeholders and are named as such.
#pragma once

#include <cstdint>

namespace core::format_constants {

}  // namespace core::format_constants
