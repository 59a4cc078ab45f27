// The family's records as a script links them: every library's function names,
// the names that link without a body, and the hooks, checked as whole lists so
// that a name added, lost or misspelt in any library shows; and calls from a
// script by the game's own declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "core/zlib.h"
#include "hll/state.h"
#include "libs/data/data_lib.h"
#include "testing/archive_writers.h"
#include "testing/data_writers.h"
#include "testing/gdat_writer.h"
#include "testing/headless_state.h"
#include "testing/kelvaro3_writer.h"
#include "testing/log_capture.h"
#include "testing/monster_info_writer.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace data_lib_test {
namespace registration_test {

// One library's record as the test wants it. The entries below fill it by position, so a new field
// belongs at the end, and an entry that gives just names expects a body for every name and no
// hooks.
struct Expected {
  // The order here is free because both sides are sorted before they are compared. A name written
  // twice by mistake still shows, since sorting keeps duplicates.
  std::vector<std::string> names;
  // A subset of names: a name without a body is still linked, so it has to stand in both lists.
  std::set<std::string> without_body;
  // Whether the hook is set at all. What the hooks do is left to the tests that run scripts.
  bool pre_link = false, module_init = false, module_fini = false;
};

// Builds the wanted records keyed by library name, 14 in all. Lists that libraries share are
// written once and extended by copy, so an edit to a shared list changes what is expected of every
// library built on it.
std::map<std::string, Expected> expected() {
  const std::vector<std::string> acx = {"Load",          "Release",       "GetNumofLine",  "GetNumofColumn",
                                        "GetDataInt",    "GetDataString", "GetDataStruct"};
  // A copy, so the three key and error names added next do not reach the plain ACXLoader: 7 names
  // there, 10 here.
  std::vector<std::string> acx_q6 = acx;
  acx_q6.insert(acx_q6.end(), {"GetError", "GetDataIntByKey", "GetDataStringByKey"});
  // Shared by VSFile, which has exactly these 11 names, and File2, which adds one more for 12.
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
  // The second list holds the four names that link with a null function. CopyFile and DeleteFolder
  // are not in it, so they must have bodies although they sit beside DeleteFile.
  out["FileOperation"] = {{"ExistFile", "DeleteFile", "CopyFile", "GetFileCreationTime", "GetFileLastAccessTime",
                           "GetFileLastWriteTime", "GetFileSize", "ExistFolder", "CreateFolder", "DeleteFolder",
                           "GetFileList", "GetFileListWithSubFolder", "GetFolderList"},
                          {"DeleteFile", "GetFileCreationTime", "GetFileLastAccessTime", "GetFileLastWriteTime"}};
  out["TextFile"] = {{"ReadAll", "WriteAll", "OpenReader", "CreateWriter", "Write", "WriteLine", "Read", "ReadLine",
                      "IsEOF", "Close"}};
  // The empty braces keep the place of the bodyless names, so that the three flags land on the
  // hooks: no pre_link, but both module_init and module_fini.
  out["MADLoader"] = {{"Delete", "Open", "Close", "GetSize", "GetNumof", "GetTotalTime", "GetDrawMethod", "IsLoop",
                       "IsKeepLastFrame", "IsLoading", "GetLoadNumof", "GetSizeFromFile", "GetNumofFromFile",
                       "GetTotalTimeFromFile", "GetDrawMethodFromFile", "IsLoopFromFile", "IsKeepLastFrameFromFile",
                       "Copy", "CopyReverseLR", "CopyGrayscale", "CopyGrayscaleReverseLR"},
                      {},
                      false,
                      true,
                      true};
  // The one library here that wants all three hooks. Its module hooks are what the reset test
  // further down relies on for the reader numbers.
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
  // Wants module_fini without module_init, so the two hooks cannot be treated as a pair.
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
  // GetString stands in both lists: it links, but has no body. The other readers, such as GetInt
  // and GetByte, must have one.
  out["Kelvaro3Loader"] = {{"LoadMapInfo", "UnloadMapInfo", "GetMapInfoCount", "GetMapInfo", "LoadObjectInfo",
                            "UnloadObjectInfo", "GetObjectInfoCount", "GetObjectInfo", "LoadBillboardInfo",
                            "UnloadBillboardInfo", "GetBillboardInfoCount", "GetBillboardInfo", "LoadMapData",
                            "UnloadMapData", "LoadMapSound", "UnloadMapSound", "GetByte", "GetInt", "GetFloat",
                            "GetString"},
                           {"GetString"}};
  out["VSFile"] = {value_file};
  return out;
}

// Takes its argument by value and sorts that copy, so the caller's list keeps its order and even a
// const list, such as the one in the expected record, can be passed.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Compares the registered records with expected() without running any library function. Names,
// bodyless names and hooks are checked separately, so a failure tells which part of a record
// differs.
TEST(DataLibraries, EveryLibraryHasItsNamesHooksAndBodylessNames) {
  auto state = testing_support::headless_shared(1, 1);
  const auto want = expected();
  const auto libs = libs::data_lib::register_data_libraries(state);
  // Catches a library that is missing altogether, which the loop below would not notice because it
  // walks just the registered ones. The lookup inside the loop covers the other direction.
  ASSERT_EQ(libs.size(), want.size());
  // Totals written out by hand rather than taken from expected(), so a slip in a shared list there
  // shows against a second figure: ACXLoaderQ6 is 7 shared names plus 3, File2 is 11 plus 1. A new
  // library needs an entry in both places, since at() throws for a name it does not hold.
  const std::map<std::string, std::size_t> counts = {
      {"ACXLoader", 7},  {"ACXLoaderQ6", 10},  {"AFAFactory", 12}, {"Data", 4},        {"DataFile", 9},
      {"File", 7},       {"File2", 12},        {"FileOperation", 13}, {"TextFile", 10}, {"MADLoader", 21},
      {"MainEXFile", 52}, {"MonsterInfo", 33}, {"Kelvaro3Loader", 20}, {"VSFile", 11}};
  for (const auto& lib : libs) {
    // Adds the library's name to any failure in this pass of the loop, as the checks below do not
    // print it themselves.
    SCOPED_TRACE(lib.name);
    // Has to stop the test rather than just record a failure, because the at() on the next line
    // would throw for an unknown library.
    ASSERT_TRUE(want.contains(lib.name));
    const Expected& e = want.at(lib.name);
    EXPECT_EQ(lib.functions.size(), counts.at(lib.name));
    std::vector<std::string> names;
    std::set<std::string> without_body;
    for (const auto& [name, fn] : lib.functions) {
      names.push_back(name);
      // An empty function is how a record says that the name links without a body. The name was
      // already added above, so it counts in both lists.
      if (!fn) without_body.insert(name);
    }
    EXPECT_EQ(sorted(names), sorted(e.names));
    EXPECT_EQ(without_body, e.without_body);
    // Compares presence with presence: a hook that is set but not expected fails just as a missing
    // one does.
    EXPECT_EQ(lib.pre_link != nullptr, e.pre_link);
    EXPECT_EQ(lib.module_init != nullptr, e.module_init);
    EXPECT_EQ(lib.module_fini != nullptr, e.module_fini);
  }
}

// The game folder of the script calls: a data archive with a packed record
// asset and a packed table, a CG archive, an ACX table, the map data file, the
// monster entries of the 3-D data archive (in Shift-JIS, as games store them),
// the main .ex database and a folder of two text files.
void write_call_folder(const testing_support::TempDir& d) {
  using namespace testing_support;
  // Two little-endian ints, 5 and 6. The Data row reads them into a struct of two ints and finds 6
  // in the second member; the eight bytes are then used up, so its second Read answers 0.
  const std::vector<uint8_t> records = {5, 0, 0, 0, 6, 0, 0, 0};
  // The asset opens with a four-byte little-endian 8, the length of the records before
  // compression, and the zlib stream follows it. If records grows, this number has to change with
  // it.
  std::vector<uint8_t> asset = {8, 0, 0, 0};
  const auto stream = core::zlib::compress(records, 6);
  asset.insert(asset.end(), stream->begin(), stream->end());
  // One block with one row of three cells. The first number of a cell picks the list its value
  // comes from and the second is the index in that list: in the DataFile row, column 1 gives "abc"
  // and column 2 gives 1.5. Searching for the label "hp" gives 1, its index counted from 0.
  data::gdat::GdatTable t;
  t.labels = {core::VexlonString::from_raw("name"), core::VexlonString::from_raw("hp")};
  t.blocks = {{{gdat_cell(0, 0), gdat_cell(2, 0), gdat_cell(3, 0)}}};
  t.ints = {100};
  t.floats = {1.5f};
  t.strings = {core::VexlonString::from_raw("abc")};
  // The order of the entries matters, because scripts ask for them by number, counted from 1: the
  // Data row opens 1 and gets d.dat, the DataFile row opens 2 and gets e.dat.
  d.write("GameDA.afa", write_afa({{bytes_of("d.dat"), asset}, {bytes_of("e.dat"), gdat_pack(gdat_image(t))}}));
  std::vector<AfaEntrySpec> cg;
  // Names chosen for the title searches: the prefix "AB" finds abc and abd whatever the case, the
  // suffix "c" finds abc and xbc, and titles come back without their extension. The contents do
  // not matter, since no row opens these images.
  for (const char* n : {"abc.qnt", "abd.png", "xbc.qnt"}) cg.push_back({bytes_of(n), bytes_of("x")});
  d.write("GameCG.afa", write_afa(cg));
  data::acx::Acx acx;
  acx.column_types = {{data::acx::AcxColumnKind::Int, 0}, {data::acx::AcxColumnKind::String, 2}};
  acx.column_count = 2;
  acx.line_count = 2;
  acx.cells = {int32_t{10}, core::VexlonString::from_raw("one"), int32_t{20}, core::VexlonString::from_raw("two")};
  d.write("t.acx", acx_file(acx));
  Kelvaro3Spec k;
  // Entry 3 is the number the map row loads. Its nine bytes are the int 7, the float 1.0 and the
  // byte 255, which the script must read in that order because each read goes on from where the
  // last one ended. The 255 then overwrites the 7 in the same variable.
  k.tables[0] = {{3, {7, 0, 0, 0, 0, 0, 0x80, 0x3f, 0xff}}};
  d.write("Data/Kelvaro3Map.dat", kelvaro3_file(k));
  data::monster_info::MonsterRecord m;
  m.view_name = core::VexlonString::from_raw("m0");
  // Differs from the default scale on purpose of the row: it asks for the scale of monster 1, the
  // default record written after this one, and expects the bits of 1.0. Reading the wrong record
  // would give 1.5.
  m.scale = 1.5f;
  const auto text = core::VexlonString::from_str_in(monster_info_text({m, {}}), core::TextEncoding::ShiftJis);
  d.write("Data/CrestorData.red",
          write_aar({{bytes_of("mon.txt"), 1, ByteVec(text.bytes().begin(), text.bytes().end())}}));
  data::ex::ExFile ex;
  // The order of the blocks is part of the test data: handle 2 stands for "f", and the first name
  // listed at the root is "n". A block put before these would shift both.
  ex.blocks.push_back(ex_block("n", ex_int(5)));
  // The fraction shows that an int read truncates: 2.9 becomes 2, where rounding would give 3. In
  // the other direction "n" read as a float gives 5.0.
  ex.blocks.push_back(ex_block("f", ex_float(2.9f)));
  ex.blocks.push_back(ex_block("s", ex_string("hi")));
  ex.blocks.push_back(ex_block("tr", ex_branch("tr", {ex_leaf("c", "c", ex_int(4))})));
  d.write("game.ex", ex_file(ex));
  // Its five bytes are the size that the FileOperation row expects back. That row also lists this
  // folder and wants exactly x.txt and y.txt, so another file in d would break it.
  d.write("d/x.txt", std::string_view("hello"));
  d.write("d/y.txt", std::string_view("hi"));
}

// Calls as a compiled game makes them: the libraries and functions declared in
// the script image, the argument cells the declared kinds give (long ints,
// booleans and raw words where ints or floats are read), structs passed with
// a reference of their own, references written back after the call, results
// pushed as declared, and the module hooks run at the start and at a reset.
// Each row runs over the whole family on a fresh registry and state in one
// game folder; a word of `stack` between single quotes is a string slot
// holding that text, and a failed run ends the stack with its error.
TEST(DataLibraries, ScriptCallsReachTheLibrariesByTheirDeclarations) {
  // One script and what it must leave behind. The declarations and the body of main are kept apart
  // because run_main_body takes them as two texts.
  struct Row {
    const char* what;
    const char* declarations;
    const char* code;
    // Bottom of the stack first. Most calls push their result and nothing pops it, so the list
    // also reads as the order of the calls.
    std::vector<std::string> stack;
    // Empty unless a row says otherwise, so a row that gives no log also demands that nothing was
    // logged.
    std::vector<std::string> log = {};
  };
  // In the code, CALLHLL takes the library and then the function, both counted from 0 in the order
  // of the declarations, so moving a .hll line renumbers the calls. Floats show on the stack as
  // their raw bits: 1065353216 is 1.0, 1069547520 is 1.5, 1073741824 is 2.0. A byte keeps the low
  // eight bits of its number: 300 is stored as 44, since 300 - 256 = 44.
  const Row rows[] = {
      {"a File record written, stored at Close and read back; the next Read runs out",
       ".struct S\n.member a Int\n.member t String\n.global g Struct:0\n.global h Struct:0\n.library File\n"
       ".hll Open Int n:String m:LongInt\n.hll Write Int p:Struct\n.hll Close Int\n.hll Read Int p:Struct",
       "PUSHGLOBALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\nPUSHGLOBALPAGE\nPUSH 1\nNEW 0 -1\nASSIGN\nPOP\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 0\nPUSH 7\nASSIGN\nPOP\nS_PUSH \"f.dat\"\nPUSH 2\nCALLHLL 0 0 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nDUP\nSP_INC\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1\nS_PUSH \"f.dat\"\nPUSH 1\n"
       "CALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\nDUP\nSP_INC\nCALLHLL 0 3 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\n"
       "PUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\nDUP\nSP_INC\nCALLHLL 0 3 -1",
       {"1", "1", "1", "1", "1", "7",
        "VM error: File.Read int failed: Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)"}},
      {"File2 values from bool and raw cells, read back through references",
       ".global i Int 5\n.global f Float 0.5\n.global s String \"x\"\n.library File2\n"
       ".hll OpenForWrite Bool n:String\n.hll WriteInt Bool v:Bool\n.hll WriteFloat Bool v:HllParam\n"
       ".hll WriteString Bool v:String\n.hll Close Bool\n.hll OpenForRead Bool n:String\n.hll ReadInt Bool v:RefInt\n"
       ".hll ReadFloat Bool v:RefFloat\n.hll ReadString Bool v:RefString",
       "S_PUSH \"v.bin\"\nCALLHLL 0 0 -1\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 2.0\nCALLHLL 0 2 -1\nS_PUSH \"ab\"\n"
       "CALLHLL 0 3 -1\nCALLHLL 0 4 -1\nS_PUSH \"v.bin\"\nCALLHLL 0 5 -1\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 6 -1\n"
       "PUSHGLOBALPAGE\nPUSH 1\nCALLHLL 0 7 -1\nPUSHGLOBALPAGE\nPUSH 2\nREF\nCALLHLL 0 8 -1\nPUSHGLOBALPAGE\nPUSH 0\n"
       "REF\nPUSHGLOBALPAGE\nPUSH 1\nREF\nPUSHGLOBALPAGE\nPUSH 2\nREF",
       {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1073741824", "'ab'"}},
      {"VSFile: a byte from a long int; an int read finds the byte's tag",
       ".global i Int 5\n.library VSFile\n.hll OpenForWrite Bool n:String\n.hll WriteByte Bool v:LongInt\n"
       ".hll Close Bool\n.hll OpenForRead Bool n:String\n.hll ReadInt Bool v:RefInt\n.hll ReadByte Bool v:RefInt",
       "S_PUSH \"v.vsf\"\nCALLHLL 0 0 -1\nPUSH 300\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1\nS_PUSH \"v.vsf\"\nCALLHLL 0 3 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 4 -1\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 5 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\n"
       "CALLHLL 0 2 -1\nCALLHLL 0 2 -1",
       {"1", "1", "1", "1", "0", "1", "44", "1", "1"}},
      {"TextFile handles from bool and long int cells; a failed ReadAll leaves the variable",
       ".global s String \"old\"\n.library TextFile\n.hll CreateWriter Int n:String\n"
       ".hll WriteLine Bool h:Bool t:String\n.hll Close Bool h:LongInt\n.hll OpenReader Int n:String\n"
       ".hll ReadLine Bool h:Int s:RefString\n.hll IsEOF Bool h:Int\n.hll ReadAll Bool n:String s:RefString",
       "S_PUSH \"t.txt\"\nCALLHLL 0 0 -1\nPUSH 1\nS_PUSH \"ab\"\nCALLHLL 0 1 -1\nPUSH 1\nCALLHLL 0 2 -1\nPUSH 1\n"
       "CALLHLL 0 2 -1\nS_PUSH \"t.txt\"\nCALLHLL 0 3 -1\nPUSH 2\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 4 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 2\nCALLHLL 0 5 -1\nS_PUSH \"nope\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\n"
       "CALLHLL 0 6 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF",
       {"1", "1", "1", "0", "2", "1", "'ab'", "1", "0", "'ab'"}},
      {"FileOperation: a listing pushed as a new array, one stored into a variable's array, a size written back",
       ".global a ArrayString\n.global n Int 0\n.library FileOperation\n.hll GetFileList ArrayString d:String\n"
       ".hll GetFileList Bool d:String a:ArrayString\n.hll GetFileSize Bool n:String s:RefInt\n"
       ".hll ExistFile Bool n:String",
       "S_PUSH \"d\"\nCALLHLL 0 0 -1\nDUP\nPUSH 0\nREF\nSWAP\nPUSH 1\nREF\nS_PUSH \"d\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\n"
       "DUP\nSP_INC\nCALLHLL 0 1 -1\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nA_NUMOF\nS_PUSH \"d/x.txt\"\nPUSHGLOBALPAGE\n"
       "PUSH 1\nCALLHLL 0 2 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\nS_PUSH \"d/x.txt\"\nCALLHLL 0 3 -1",
       {"'x.txt'", "'y.txt'", "1", "2", "1", "5", "1"}},
      {"one ACX table for both libraries: references, a struct line, a key",
       ".struct S\n.member a Int\n.member t String\n.global g Struct:0\n.global i Int 9\n.global s String \"q\"\n"
       ".library ACXLoaderQ6\n.hll Load Bool f:String\n.hll GetDataInt Bool l:Bool c:LongInt v:RefInt\n"
       ".hll GetDataStruct Bool l:Int s:Struct\n.hll GetDataStringByKey Bool k:Int c:Int v:RefString\n"
       ".library ACXLoader\n.hll GetNumofLine Int",
       "PUSHGLOBALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\nS_PUSH \"t.acx\"\nCALLHLL 0 0 -1\nPUSH 1\nPUSH 0\n"
       "PUSHGLOBALPAGE\nPUSH 1\nCALLHLL 0 1 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 0\nREF\n"
       "DUP\nSP_INC\nCALLHLL 0 2 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 1\nREF\nPUSH 20\nPUSH 1\nPUSHGLOBALPAGE\n"
       "PUSH 2\nREF\nCALLHLL 0 3 -1\nPUSHGLOBALPAGE\nPUSH 2\nREF\nCALLHLL 1 0 -1",
       {"1", "1", "20", "1", "'one'", "1", "'two'", "2"}},
      {"a map blob read through int and float references",
       ".global i Int 9\n.global f Float 0.0\n.library Kelvaro3Loader\n.hll LoadMapData Bool n:LongInt\n"
       ".hll GetInt Bool v:RefInt\n.hll GetFloat Bool v:RefFloat\n.hll GetByte Bool v:RefInt",
       "PUSH 3\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 1 -1\nPUSHGLOBALPAGE\nPUSH 1\nCALLHLL 0 2 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 3 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF",
       {"1", "1", "1", "1", "255", "1065353216"}},
      {"monster fields by bool and long int numbers, names and column floats written back",
       ".global s String \"q\"\n.global x Float 5.0\n.library MonsterInfo\n.hll Load Bool n:String\n"
       ".hll GetViewName Void m:Bool s:RefString\n.hll GetNumof Int\n.hll GetScale Float m:Int\n"
       ".hll GetColumnPos Bool m:Int x:RefFloat y:RefFloat z:RefFloat\n.hll GetShadowOffsetY Float m:LongInt",
       "S_PUSH \"mon.txt\"\nCALLHLL 0 0 -1\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1\n"
       "PUSH 1\nCALLHLL 0 3 -1\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 1\n"
       "CALLHLL 0 4 -1\nPUSH 9\nCALLHLL 0 5 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF",
       {"1", "2", "1065353216", "1", "1069547520", "'m0'", "0"}},
      {"MainEXFile by a by-value result argument; handles; readers counted from 2",
       ".library MainEXFile\n.hll Int Int n:String d:Int\n.hll String String n:String d:String\n"
       ".hll Float Float n:String d:Float\n.hll Type Int n:String\n.hll Handle Int n:String\n"
       ".hll AddEXReader Int n:String\n.hll AInt Int n:String",
       "S_PUSH \"f\"\nPUSH 7\nCALLHLL 0 0 -1\nS_PUSH \"nope\"\nPUSH 7\nCALLHLL 0 0 -1\nS_PUSH \"s\"\nS_PUSH \"d\"\n"
       "CALLHLL 0 1 -1\nS_PUSH \"n\"\nPUSH 1.5\nCALLHLL 0 2 -1\nS_PUSH \"\"\nCALLHLL 0 3 -1\nS_PUSH \"tr.c\"\n"
       "CALLHLL 0 4 -1\nS_PUSH \"game.ex\"\nCALLHLL 0 5 -1\nS_PUSH \"game.ex\"\nCALLHLL 0 5 -1\nS_PUSH \"n\"\n"
       "CALLHLL 0 6 -1",
       {"2", "7", "'hi'", "1084227584", "6", "6", "2", "3", "VM error: AInt: expected at least 3 arguments, got 1"}},
      {"MainEXFile by a by-reference result argument, a raw designator as a handle, a bool result refused",
       ".global i Int 9\n.global s String \"q\"\n.global b Int 0\n.library MainEXFile\n"
       ".hll Int Bool n:HllParam d:RefInt\n.hll GetEXName Bool n:String i:Int o:RefString\n"
       ".hll String Bool n:String d:RefString\n.hll Float Bool n:String d:RefBool",
       "PUSH 2\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nS_PUSH \"\"\nPUSH 0\n"
       "PUSHGLOBALPAGE\nPUSH 1\nREF\nCALLHLL 0 1 -1\nPUSHGLOBALPAGE\nPUSH 1\nREF\nS_PUSH \"n\"\nPUSHGLOBALPAGE\n"
       "PUSH 1\nREF\nCALLHLL 0 2 -1\nS_PUSH \"n\"\nPUSHGLOBALPAGE\nPUSH 2\nCALLHLL 0 3 -1",
       {"1", "2", "1", "'n'", "0", "VM error: invalid MainEXFile.Float result argument"}},
      {"Data records from a bool and a long int number, then the end and Close twice",
       ".struct S\n.member a Int\n.member b Int\n.global g Struct:0\n.library Data\n.hll Exist Int n:Bool\n"
       ".hll Open Int n:LongInt\n.hll Read Int s:Struct\n.hll Close Int",
       "PUSHGLOBALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\nPUSH 1\nCALLHLL 0 0 -1\nPUSH 1\nCALLHLL 0 1 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nDUP\nSP_INC\nCALLHLL 0 2 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 1\nREF\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nDUP\nSP_INC\nCALLHLL 0 2 -1\nCALLHLL 0 3 -1\nCALLHLL 0 3 -1",
       {"1", "1", "1", "6", "0", "1", "0"}},
      {"a DataFile table's cells pushed as declared; a declaration one argument short",
       ".library DataFile\n.hll Open Int n:Int\n.hll GetString String b:Int r:Int c:Bool\n"
       ".hll GetFloat Float b:Int r:Int c:Int\n.hll SarchLabel Int n:String\n.hll GetInt Int b:Int r:Int",
       "PUSH 2\nCALLHLL 0 0 -1\nPUSH 0\nPUSH 0\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 0\nPUSH 0\nPUSH 2\nCALLHLL 0 2 -1\n"
       "S_PUSH \"hp\"\nCALLHLL 0 3 -1\nPUSH 0\nPUSH 0\nCALLHLL 0 4 -1",
       {"1", "'abc'", "1069547520", "1", "VM error: expected at least 3 HLL arguments"}},
      {"AFAFactory titles, a kept search and a list stored into a variable's array",
       ".global a ArrayString\n.library AFAFactory\n.hll GetCountOfData Int t:Int\n"
       ".hll GetTitleByIndex String t:Int i:LongInt\n.hll PrefixSearchTitle Int t:Int s:String\n"
       ".hll GetSearchTitleByIndex String t:Int i:Int\n"
       ".hll GetSuffixSearchTitleList Void t:Int s:String a:ArrayString\n.hll LoadArchive Bool t:Int n:String",
       "PUSH 2\nCALLHLL 0 0 -1\nPUSH 2\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 2\nS_PUSH \"AB\"\nCALLHLL 0 2 -1\nPUSH 2\nPUSH 1\n"
       "CALLHLL 0 3 -1\nPUSH 2\nS_PUSH \"c\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\nDUP\nSP_INC\nCALLHLL 0 4 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nA_NUMOF\nPUSH 4\nS_PUSH \"x\"\nCALLHLL 0 5 -1",
       {"3", "'abd'", "2", "'abd'", "2", "0"},
       {"WARNING: Unknown asset type: 4"}},
  };
  // Shared by all rows, so a file one row writes is still there for the rows after it. The rows
  // that write files use names of their own, such as f.dat and v.vsf, and stay out of the folder d
  // that gets listed.
  testing_support::TempDir dir;
  write_call_folder(dir);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // New for every row, so open files, loaded tables, kept searches and reader numbers do not
    // carry over. The MainEXFile row, for one, expects its first added reader to be number 2.
    auto state = testing_support::headless_shared(1, 1);
    // The encoding has to agree with the folder: the monster text was stored as Shift-JIS, and its
    // names are not ASCII.
    auto assets = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                               core::TextEncoding::ShiftJis);
    // Stops here on failure, because the next statement moves the value out of assets.
    ASSERT_TRUE(assets.has_value());
    // The libraries are registered with this same state object, which is how their functions come
    // to see the archives.
    state->with(
        [&](hll::HllState& st) { st.assets = std::make_shared<const assets::AssetManager>(std::move(*assets)); });
    vm::HllRegistry registry;
    // Each library is moved out of the returned list, which lives until the loop ends. The
    // registry owns them from then on.
    for (auto& lib : libs::data_lib::register_data_libraries(state)) registry.insert(std::move(lib));
    testing_support::RecordingHost host;
    // Created before the run and still alive when the lines are compared, so that it covers what
    // the script logs.
    testing_support::LogCapture log;
    vm::VmOptions options;
    // The same folder the asset manager was given: plain file names in the scripts, such as
    // "f.dat", and the archives come from one place.
    options.game_dir = dir.path().string();
    const auto run = testing_support::run_main_body(r.declarations, r.code, host, std::move(registry), options);
    // The wanted list is also passed in as a guide. A stack cell is a bare number, so the quotes
    // in a wanted word tell that the cell is a string slot whose text is to be shown.
    EXPECT_EQ(testing_support::stack_texts(run, r.stack), r.stack);
    // Compares all the lines, so an unexpected warning fails the row too. The AFAFactory row wants
    // one, from loading an archive of type 4.
    EXPECT_EQ(log.lines(), r.log);
  }
}

// A reset runs the module hooks again: the game's second run numbers its
// readers from 2 again. A file the first run stores marks the second.
TEST(DataLibraries, ResetRunsTheModuleHooksAgain) {
  // Must be a folder of its own without a file "mark". If one were there at the start, the first
  // run would jump straight to the end and answer 2 without any reset having happened.
  testing_support::TempDir dir;
  write_call_folder(dir);
  auto state = testing_support::headless_shared(1, 1);
  vm::HllRegistry registry;
  for (auto& lib : libs::data_lib::register_data_libraries(state)) registry.insert(std::move(lib));
  testing_support::RecordingHost host;
  vm::VmOptions options;
  // The script's files are all found through this folder: game.ex is read from it, and "mark" is
  // written to it and looked up again after the reset.
  options.game_dir = dir.path().string();
  // The first run adds two readers, numbers 2 and 3, stores "mark" and resets with CALLSYS 5. The
  // second run adds one reader, finds "mark", jumps to again and ends through CALLSYS 0 with that
  // reader's number. Storing "mark" before the reset is what keeps the script from resetting for
  // ever.
  const auto run = testing_support::run_game_text(
      ".version 14\n.library MainEXFile\n.hll AddEXReader Int n:String\n.library FileOperation\n"
      ".hll ExistFile Bool n:String\n.library TextFile\n.hll WriteAll Bool n:String t:String\n.function main Int\n"
      "S_PUSH \"game.ex\"\nCALLHLL 0 0 -1\nS_PUSH \"mark\"\nCALLHLL 1 0 -1\nIFNZ again\nS_PUSH \"game.ex\"\n"
      "CALLHLL 0 0 -1\nPOP\nS_PUSH \"mark\"\nS_PUSH \"x\"\nCALLHLL 2 0 -1\nPOP\nCALLSYS 5\nagain:\nCALLSYS 0\nPUSH 0\n"
      "RETURN\n.end\n.main main\n",
      host, std::move(registry), options);
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message_text();
  // 2 means that the numbering began anew. Had the readers of the first run survived the reset,
  // the next one would have been number 4.
  EXPECT_EQ(*run.result, 2);
}

// A game calls the names known without a body through the VM: each call
// does nothing, pushes the zero value of the type its declaration gives and
// lets the game go on, also the second time and with any argument cells. The
// names stay without a body in the records.
TEST(DataLibraries, BodilessNamesDoNothingWhenAGameCallsThem) {
  // The declared result types differ on purpose of the check: Bool, Int, Float, LongInt and String
  // each have their own zero value. Every result is turned into text and printed with CALLSYS 6,
  // so a call that pushed nothing would upset the output that follows.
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
  // No game folder and no asset manager are set up, since the script calls nothing but names
  // without a body and "gone.txt" is never looked for.
  auto state = testing_support::headless_shared(1, 1);
  vm::HllRegistry registry;
  for (auto& lib : libs::data_lib::register_data_libraries(state)) registry.insert(std::move(lib));
  testing_support::RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  // In the order of the calls: DeleteFile twice, the creation time, the access time as a float
  // with one decimal, the write time, and the empty string from GetString.
  EXPECT_EQ(host.outputs, (std::vector<std::string>{"0", "0", "0", "0.0", "0", ""}));
  // Guards the next line, as back() on an empty stack is undefined.
  ASSERT_FALSE(run.vm->stack.empty());
  // The 9 is pushed after the last call, so finding it on top shows that main ran on to its end.
  EXPECT_EQ(run.vm->stack.back(), 9);
  // Looks at the registry inside the VM after the run: having been called must not have given
  // these names a body. at() also requires that the names are still in the record.
  for (const char* name : {"DeleteFile", "GetFileCreationTime", "GetFileLastAccessTime", "GetFileLastWriteTime"})
    EXPECT_EQ(run.vm->libraries.registry.get("FileOperation")->functions.at(name), nullptr) << name;
  EXPECT_EQ(run.vm->libraries.registry.get("Kelvaro3Loader")->functions.at("GetString"), nullptr);
}

}  // namespace registration_test
}  // namespace data_lib_test
