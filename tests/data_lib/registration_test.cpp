// The family's records as a script links them: every library's function names,
// the names that link without a body, and the hooks, checked as whole lists so
// that a name added, lost or misspelt in any library shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hll/state.h"
#include "libs/data/data_lib.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace data_lib_test {
namespace registration_test {

struct Expected {
  std::vector<std::string> names;
  std::set<std::string> without_body;
  bool pre_link = false, module_init = false, module_fini = false;
};

std::map<std::string, Expected> expected() {
  const std::vector<std::string> acx = {"Load",          "Release",       "GetNumofLine",  "GetNumofColumn",
                                        "GetDataInt",    "GetDataString", "GetDataStruct"};
  std::vector<std::string> acx_q6 = acx;
  acx_q6.insert(acx_q6.end(), {"GetError", "GetDataIntByKey", "GetDataStringByKey"});
  const std::vector<std::string> value_file = {"OpenForWrite", "OpenForRead", "Close",     "WriteByte",
                                               "WriteInt",     "WriteFloat",  "WriteString", "ReadByte",
                                               "ReadInt",      "ReadFloat",   "ReadString"};
  std::vector<std::string> file2 = value_file;
  file2.push_back("OpenArchiveForRead");
  std::map<std::string, Expected> out;
  out["ACXLoader"] = {acx};
  out["ACXLoaderQ6"] = {acx_q6};
  out["AFAFactory"] = {{"IsExistArchive", "LoadArchive", "GetCountOfData", "GetTitleByIndex", "SearchTitle",
                        "PrefixSearchTitle", "SuffixSearchTitle", "GetCountOfSearchData", "GetSearchTitleByIndex",
                        "GetSearchTitleList", "GetPrefixSearchTitleList", "GetSuffixSearchTitleList"}};
  out["Data"] = {{"Exist", "Open", "Close", "Read"}};
  out["DataFile"] = {{"Open", "SarchLabel", "GetNumofVertical", "GetNumofHorizontal", "SarchString", "SarchInt",
                      "GetInt", "GetFloat", "GetString"}};
  out["File"] = {{"Open", "Close", "Read", "Write", "Delete", "GetTime", "MakeDirectory"}};
  out["File2"] = {file2};
  out["FileOperation"] = {{"ExistFile", "DeleteFile", "CopyFile", "GetFileCreationTime", "GetFileLastAccessTime",
                           "GetFileLastWriteTime", "GetFileSize", "ExistFolder", "CreateFolder", "DeleteFolder",
                           "GetFileList", "GetFileListWithSubFolder", "GetFolderList"},
                          {"DeleteFile", "GetFileCreationTime", "GetFileLastAccessTime", "GetFileLastWriteTime"}};
  out["TextFile"] = {{"ReadAll", "WriteAll", "OpenReader", "CreateWriter", "Write", "WriteLine", "Read", "ReadLine",
                      "IsEOF", "Close"}};
  out["MADLoader"] = {{"Delete", "Open", "Close", "GetSize", "GetNumof", "GetTotalTime", "GetDrawMethod", "IsLoop",
                       "IsKeepLastFrame", "IsLoading", "GetLoadNumof", "GetSizeFromFile", "GetNumofFromFile",
                       "GetTotalTimeFromFile", "GetDrawMethodFromFile", "IsLoopFromFile", "IsKeepLastFrameFromFile",
                       "Copy", "CopyReverseLR", "CopyGrayscale", "CopyGrayscaleReverseLR"},
                      {},
                      false,
                      true,
                      true};
  out["MainEXFile"] = {
      {"ReloadDebugEXFile", "AddEXReader", "EraseEXReader", "Handle", "AHandle", "A2Handle", "IA2Handle",
       "SA2Handle", "RA2Handle", "Row", "Col", "Type", "AType", "A2Type", "IA2Type", "SA2Type", "RA2Type", "Exists",
       "AExists", "A2Exists", "IA2Exists", "SA2Exists", "RA2Exists", "Int", "Float", "String", "AInt", "AFloat",
       "AString", "A2Int", "A2Float", "A2String", "GetColAtFormatName", "GetRowAtIntKey", "GetRowAtStringKey",
       "IA2Int", "IA2Float", "IA2String", "SA2Int", "SA2Float", "SA2String", "RA2Int", "RA2Float", "RA2String",
       "GetNodeNameCount", "GetEXNameCount", "GetNodeName", "GetEXName", "GetNodeNameList", "GetEXNameList", "Save",
       "Load"},
      {},
      true,
      true,
      true};
  out["MonsterInfo"] = {
      {"Load", "Release", "GetNumof", "GetViewName", "GetPolyName", "GetSpecular", "GetPosX", "GetPosY", "GetPosZ",
       "GetScale", "GetShadowOffsetX", "GetShadowOffsetY", "GetShadowOffsetZ", "GetShadowBoxSizeX",
       "GetShadowBoxSizeY", "GetShadowBoxSizeZ", "GetNumofMotion", "GetWearEffectName", "GetCameraSetting",
       "GetMotionName", "GetMotionDataName", "GetMotionType", "GetMotionEffectName", "GetBeginFrame", "GetEndFrame",
       "GetBeginLoopFrame", "GetEndLoopFrame", "GetColumnPos", "GetColumnHeight", "GetColumnRadius", "GetDrawShadow",
       "GetMakeShadow", "GetShadowVolumeBoneRadius"},
      {},
      false,
      false,
      true};
  out["Kelvaro3Loader"] = {{"LoadMapInfo", "UnloadMapInfo", "GetMapInfoCount", "GetMapInfo", "LoadObjectInfo",
                            "UnloadObjectInfo", "GetObjectInfoCount", "GetObjectInfo", "LoadBillboardInfo",
                            "UnloadBillboardInfo", "GetBillboardInfoCount", "GetBillboardInfo", "LoadMapData",
                            "UnloadMapData", "LoadMapSound", "UnloadMapSound", "GetByte", "GetInt", "GetFloat",
                            "GetString"},
                           {"GetString"}};
  out["VSFile"] = {value_file};
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(DataLibraries, EveryLibraryHasItsNamesHooksAndBodylessNames) {
  auto state = testing_support::headless_shared(1, 1);
  const auto want = expected();
  const auto libs = libs::data_lib::register_data_libraries(state);
  ASSERT_EQ(libs.size(), want.size());
  const std::map<std::string, std::size_t> counts = {
      {"ACXLoader", 7},  {"ACXLoaderQ6", 10},  {"AFAFactory", 12}, {"Data", 4},        {"DataFile", 9},
      {"File", 7},       {"File2", 12},        {"FileOperation", 13}, {"TextFile", 10}, {"MADLoader", 21},
      {"MainEXFile", 52}, {"MonsterInfo", 33}, {"Kelvaro3Loader", 20}, {"VSFile", 11}};
  for (const auto& lib : libs) {
    SCOPED_TRACE(lib.name);
    ASSERT_TRUE(want.contains(lib.name));
    const Expected& e = want.at(lib.name);
    EXPECT_EQ(lib.functions.size(), counts.at(lib.name));
    std::vector<std::string> names;
    std::set<std::string> without_body;
    for (const auto& [name, fn] : lib.functions) {
      names.push_back(name);
      if (!fn) without_body.insert(name);
    }
    EXPECT_EQ(sorted(names), sorted(e.names));
    EXPECT_EQ(without_body, e.without_body);
    EXPECT_EQ(lib.pre_link != nullptr, e.pre_link);
    EXPECT_EQ(lib.module_init != nullptr, e.module_init);
    EXPECT_EQ(lib.module_fini != nullptr, e.module_fini);
  }
}

// A game calls the names known without a body through the VM: each call
// does nothing, pushes the zero value of the type its declaration gives and
// lets the game go on, also the second time and with any argument cells. The
// names stay without a body in the records.
TEST(DataLibraries, BodilessNamesDoNothingWhenAGameCallsThem) {
  constexpr std::string_view script = R"(.version 11
.library FileOperation
.hll DeleteFile Bool name:String
.hll GetFileCreationTime Int name:String flag:Bool
.hll GetFileLastAccessTime Float name:String big:LongInt
.hll GetFileLastWriteTime LongInt name:String n:Int
.library Kelvaro3Loader
.hll GetString String n:Int

.function main Int
S_PUSH "gone.txt"
CALLHLL 0 0 -1
I_STRING
CALLSYS 6        ; 0
S_POP
S_PUSH "gone.txt"
CALLHLL 0 0 -1
I_STRING
CALLSYS 6        ; 0 again
S_POP
S_PUSH "a"
PUSH 1
CALLHLL 0 1 -1
I_STRING
CALLSYS 6        ; 0
S_POP
S_PUSH "a"
PUSH -7
CALLHLL 0 2 -1
PUSH 1
FTOS
CALLSYS 6        ; 0.0
S_POP
S_PUSH "a"
PUSH 3
CALLHLL 0 3 -1
I_STRING
CALLSYS 6        ; 0
S_POP
PUSH 4
CALLHLL 1 0 -1
CALLSYS 6        ; the empty string
S_POP
PUSH 9
RETURN
.end
)";
  auto state = testing_support::headless_shared(1, 1);
  vm::HllRegistry registry;
  for (auto& lib : libs::data_lib::register_data_libraries(state)) registry.insert(std::move(lib));
  testing_support::RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  EXPECT_EQ(host.outputs, (std::vector<std::string>{"0", "0", "0", "0.0", "0", ""}));
  ASSERT_FALSE(run.vm->stack.empty());
  EXPECT_EQ(run.vm->stack.back(), 9);
  for (const char* name : {"DeleteFile", "GetFileCreationTime", "GetFileLastAccessTime", "GetFileLastWriteTime"})
    EXPECT_EQ(run.vm->libraries.registry.get("FileOperation")->functions.at(name), nullptr) << name;
  EXPECT_EQ(run.vm->libraries.registry.get("Kelvaro3Loader")->functions.at("GetString"), nullptr);
}

}  // namespace registration_test
}  // namespace data_lib_test
