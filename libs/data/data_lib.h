// The file and data family of native script libraries: the libraries through
// which scripts read the data tables a game ships.
//
// Each library that keeps state gets a fresh private state object at every
// registry build, held only by that library's function objects behind a lock
// of its own, so two games in one process never share one. Files are read,
// unpacked and parsed outside every lock; a lock is taken only to swap or read
// the held result.
#pragma once

#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::data_lib {

// DataFile: one packed GDAT table at a time, looked up in the game folder's
// DLF archives, and its label, count, cell and search queries.
vm::HllLibrary register_data_file_library(const hll::StateHandle& state);
// MonsterInfo: the monster display table of one text entry of the game's 3-D
// data archive, its field queries and its fixed answers.
vm::HllLibrary register_monster_info_library(const hll::StateHandle& state);

}  // namespace libs::data_lib
