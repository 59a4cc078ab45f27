// The file and data family's registration: every library with a fresh state
// object of its own at every registry build, in the family's fixed order.
#include "libs/data/data_lib.h"

namespace libs::data_lib {

// The family's order is ACXLoader, ACXLoaderQ6, AFAFactory, Data, DataFile,
// File, File2, FileOperation, TextFile, MADLoader, MainEXFile, MonsterInfo,
// Kelvaro3Loader, VSFile.
std::vector<vm::HllLibrary> register_data_libraries(const hll::StateHandle& state) {
  const std::shared_ptr<core::TableBudget> tables = hll::state::table_budget(state);
  std::vector<vm::HllLibrary> out = register_acx_loaders();
  out.push_back(register_afa_factory_library(state));
  out.push_back(register_data_library(state));
  out.push_back(register_data_file_library(state));
  out.push_back(register_file_library(tables));
  out.push_back(register_file2_library(tables));
  out.push_back(register_file_operation_library());
  out.push_back(register_text_file_library(tables));
  out.push_back(register_mad_loader_library(state));
  out.push_back(register_main_ex_file_library(state));
  out.push_back(register_monster_info_library(state));
  out.push_back(register_kelvaro3_loader());
  out.push_back(register_vs_file_library(tables));
  // The family's names known without a body (FileOperation's DeleteFile and
  // file times, Kelvaro3Loader.GetString) are calls that do nothing: a game
  // that makes one goes on with the zero value of the declared type.
  for (vm::HllLibrary& lib : out) lib.bodiless_calls_do_nothing = true;
  return out;
}

}  // namespace libs::data_lib
