// The parts movie table: movies shown in parts, their clocks and release.
#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

void add_movie_bodies(BodyTable&) {}

}  // namespace libs::parts_lib
