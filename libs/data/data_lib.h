// The file and data family of native script libraries: the libraries through
// which scripts keep their own files in the save folder and read the data
// tables a game ships.
//
// Each library that keeps state gets a fresh private state object at every
// registry build, held only by that library's function objects behind a lock
// of its own, so two games in one process never share one. Files are read,
// unpacked and parsed outside every lock (the map data loader excepted); a
// lock is taken only to swap or read the held result.
//
// Script paths are mapped into the game and save folders and never leave
// them. Writers keep what a script writes in memory and store the whole file
// through the atomic write at Close: the old file is replaced completely or
// not at all, and a failed store keeps the writer so a later Close can retry.
#pragma once

#include <memory>
#include <vector>

#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::data_lib {

// The family in registration order, each library with fresh state objects.
std::vector<vm::HllLibrary> register_data_libraries(const hll::StateHandle& state);

// ACXLoader (variant 0) and ACXLoaderQ6 (any other variant, three names more)
// over one shared table state; register_acx_loaders makes the state and both.
struct AcxState;
vm::HllLibrary register_acx_loader(std::shared_ptr<AcxState> state, int variant);
std::vector<vm::HllLibrary> register_acx_loaders();
// AFAFactory: titles of the CG, FLAT and sound archives, their searches, and
// further archives mounted while the game runs.
vm::HllLibrary register_afa_factory_library(const hll::StateHandle& state);
// Data: struct records read from the game's data assets, one asset at a time.
vm::HllLibrary register_data_library(const hll::StateHandle& state);
// File: struct records stored in and restored from files of the save folder.
// The libraries that keep what the script writes (File, File2, TextFile,
// VSFile) count it in the run's budget of native tables.
vm::HllLibrary register_file_library(const std::shared_ptr<core::TableBudget>& budget);
// File2: untagged values in a save-folder file, or read from a member archive.
vm::HllLibrary register_file2_library(const std::shared_ptr<core::TableBudget>& budget);
// FileOperation: file and folder queries, copies, folders and listings.
vm::HllLibrary register_file_operation_library();
// TextFile: whole text files and numbered readers and writers.
vm::HllLibrary register_text_file_library(const std::shared_ptr<core::TableBudget>& budget);
// Kelvaro3Loader: info records and map blobs of the game's map data file.
vm::HllLibrary register_kelvaro3_loader();
// VSFile: tagged values behind a magic in a file of their own.
vm::HllLibrary register_vs_file_library(const std::shared_ptr<core::TableBudget>& budget);

// DataFile: one packed GDAT table at a time, looked up in the game folder's
// DLF archives, and its label, count, cell and search queries.
vm::HllLibrary register_data_file_library(const hll::StateHandle& state);
// MADLoader: MAD animations opened into handles, their header facts, and
// frames copied onto sprites.
vm::HllLibrary register_mad_loader_library(const hll::StateHandle& state);
// MainEXFile: the game's .ex database by name, handle and reader number.
vm::HllLibrary register_main_ex_file_library(const hll::StateHandle& state);
// MonsterInfo: the monster display table of one text entry of the game's 3-D
// data archive, its field queries and its fixed answers.
vm::HllLibrary register_monster_info_library(const hll::StateHandle& state);

}  // namespace libs::data_lib
