// File library benchmarks: storing and restoring a struct that holds an array
// of 100,000 structs through File.Write/Close and File.Open/Read, beside zlib
// compressing and uncompressing the same record bytes at the same level; and
// FileOperation's deep listings.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

#include <bit>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "core/hostpath.h"
#include "libs/data/data_lib.h"
#include "libs/data/struct_record.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"

namespace {

using namespace vm;
using script::AinDataType;
using script::AinType;

constexpr int32_t kElements = 100000;

// Struct 0 Item {int id; float rate; int hp}, struct 1 Bag {Item[] items}.
struct FileBench {
  testing_support::TempDir dir;
  testing_support::RecordingHost host;
  std::unique_ptr<Vm> machine;
  HllLibrary lib = libs::data_lib::register_file_library(core::TableBudget::create());
  int32_t bag = -1;
  std::vector<uint8_t> record;

  FileBench() {
    testing_support::AinBuilder b(14);
    b.structure("Item")
        .member("id", AinDataType::Int)
        .member("rate", AinDataType::Float)
        .member("hp", AinDataType::Int);
    b.structure("Bag").member("items", AinType(AinDataType::ArrayStruct, 0, 1));
    b.function("main").emit("RETURN");
    VmOptions options;
    options.game_dir = dir.path().string();
    machine = std::move(*testing_support::make_vm(b, {}, options));
    bag = *new_struct_object(*machine, 1, host);
    const int32_t sizes[] = {kElements};
    auto page = heap::new_array(machine->heap, 1, sizes, script::ain::code_of(AinDataType::ArrayStruct), 0, -1);
    const int32_t items = heap::alloc_page(machine->heap, std::move(*page));
    for (int32_t i = 0; i < kElements; ++i) {
      const int32_t item = *new_struct_object(*machine, 0, host);
      (void)heap::write_var(machine->heap, item, 0, i);
      (void)heap::write_var(machine->heap, item, 1, std::bit_cast<int32_t>(i * 0.25f));
      (void)heap::write_var(machine->heap, item, 2, (i * 7919) % 1000);
      (void)assign_page_var(*machine, items, i, script::ain::code_of(AinDataType::Struct), item, host);
    }
    (void)assign_page_var(*machine, bag, 0, script::ain::code_of(AinDataType::ArrayStruct), items, host);
    (void)libs::data_lib::record::write_page(*machine, bag, record);
  }

  bool call(const std::string& name, std::vector<HllValue> args) {
    HllContext ctx{*machine, host};
    auto r = (*lib.functions.at(name))(ctx, args);
    return r.has_value();
  }
  void store() {
    call("Open", {cell::String{-1, core::VexlonString::from_raw("bag.dat")}, cell::Int{2}});
    call("Write", {cell::Struct{bag}});
    call("Close", {});
  }
};

FileBench& fixture() {
  static FileBench f;
  return f;
}

void BM_FileWriteStructArray(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) f.store();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.record.size()));
}
BENCHMARK(BM_FileWriteStructArray)->Unit(benchmark::kMillisecond);

void BM_FileReadStructArray(benchmark::State& state) {
  auto& f = fixture();
  f.store();
  for (auto _ : state) {
    f.call("Open", {cell::String{-1, core::VexlonString::from_raw("bag.dat")}, cell::Int{1}});
    f.call("Read", {cell::Struct{f.bag}});
    f.call("Close", {});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.record.size()));
}
BENCHMARK(BM_FileReadStructArray)->Unit(benchmark::kMillisecond);

// The outside comparison: zlib alone on the same record bytes, level 6 as File uses.
void BM_ZlibCompressSameBytes(benchmark::State& state) {
  auto& f = fixture();
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(f.record.size())));
  for (auto _ : state) {
    uLongf len = out.size();
    compress2(out.data(), &len, f.record.data(), static_cast<uLong>(f.record.size()), 6);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.record.size()));
}
BENCHMARK(BM_ZlibCompressSameBytes)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressSameBytes(benchmark::State& state) {
  auto& f = fixture();
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(f.record.size())));
  uLongf packed_len = packed.size();
  compress2(packed.data(), &packed_len, f.record.data(), static_cast<uLong>(f.record.size()), 6);
  std::vector<uint8_t> out(f.record.size());
  for (auto _ : state) {
    uLongf len = out.size();
    uncompress(out.data(), &len, packed.data(), packed_len);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.record.size()));
}
BENCHMARK(BM_ZlibUncompressSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

// FileOperation's deep listing of a game folder as the host runs it: a
// data folder of 10,000 files with Japanese names in 100 folders of two
// levels, and folders whose links make more paths than a list holds.
struct ListingBench {
  testing_support::TempDir dir;
  testing_support::RecordingHost host;
  std::unique_ptr<Vm> machine;
  HllLibrary lib = libs::data_lib::register_file_operation_library();

  ListingBench() {
    namespace fs = std::filesystem;
    for (int g = 0; g < 10; ++g)
      for (int s = 0; s < 10; ++s)
        for (int i = 0; i < 100; ++i)
          dir.write(fmt::format("game/data/\xE7\x94\xBB\xE5\x83\x8F{:02}/\xE7\xAB\xA0{}/"
                                "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xA9{:04}.png",
                                g, s, i),
                    "");
    for (const char* top : {"dag", "bare_dag"}) {
      const fs::path dag = dir.path() / "game" / top;
      for (int i = 0; i < 24; ++i) fs::create_directories(dag / fmt::format("l{}", i));
      for (int i = 0; i + 1 < 24; ++i) {
        fs::create_directory_symlink(dag / fmt::format("l{}", i + 1), dag / fmt::format("l{}", i) / "a");
        fs::create_directory_symlink(dag / fmt::format("l{}", i + 1), dag / fmt::format("l{}", i) / "b");
      }
    }
    for (int i = 0; i < 24; ++i) dir.write(fmt::format("game/dag/l{}/x", i), "x");
    // Twelve folders each linked to all the others, with a hundred files each
    // and without.
    for (const char* top : {"mesh", "bare_mesh"}) {
      const fs::path mesh = dir.path() / "game" / top;
      for (int i = 0; i < 12; ++i) fs::create_directories(mesh / fmt::format("m{}", i));
      for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
          if (i != j) fs::create_directory_symlink(mesh / fmt::format("m{}", j), mesh / fmt::format("m{}/to{}", i, j));
    }
    for (int i = 0; i < 12; ++i)
      for (int k = 0; k < 100; ++k) dir.write(fmt::format("game/mesh/m{}/x{}", i, k), "x");
    // Fans of 16, 19, 21 and 24 levels of folders with two links each to the
    // next and one file at the end: 2^levels paths to it.
    for (const int levels : {16, 19, 21, 24}) {
      const fs::path fan = dir.path() / "game" / fmt::format("fan{}", levels);
      for (int i = 0; i <= levels; ++i) fs::create_directories(fan / fmt::format("l{:02}", i));
      for (int i = 0; i < levels; ++i) {
        fs::create_directory_symlink(fan / fmt::format("l{:02}", i + 1), fan / fmt::format("l{:02}", i) / "a");
        fs::create_directory_symlink(fan / fmt::format("l{:02}", i + 1), fan / fmt::format("l{:02}", i) / "b");
      }
      dir.write(fmt::format("game/fan{}/l{:02}/x", levels, levels), "x");
    }
    fs::create_directories(dir.path() / "save");
    testing_support::AinBuilder b(14);
    b.function("main").emit("RETURN");
    VmOptions options;
    options.game_dir = (dir.path() / "game").string();
    options.context = core::GameContext::make(
        core::TextEncoding::ShiftJis,
        core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
    machine = std::move(*testing_support::make_vm(b, {}, options));
  }

  // The listing's slot, or -1 when the call failed.
  int32_t list(const char* folder) {
    HllContext ctx{*machine, host};
    std::vector<HllValue> args = {cell::String{-1, core::VexlonString::from_raw(folder)}};
    auto r = (*lib.functions.at("GetFileListWithSubFolder"))(ctx, args);
    if (!r) return -1;
    return std::get<ret::Raw>(*r).value;
  }
};

ListingBench& listing() {
  static ListingBench f;
  return f;
}

void BM_FileOperationDeepListing(benchmark::State& state) {
  auto& f = listing();
  for (auto _ : state) {
    const int32_t slot = f.list("data");
    if (slot < 0 || heap::page_at(f.machine->heap, slot).value()->values.size() != 10000) {
      state.SkipWithError("wrong listing");
      break;
    }
    heap::unref(f.machine->heap, slot);
  }
}
BENCHMARK(BM_FileOperationDeepListing)->Unit(benchmark::kMillisecond);

// Folders whose links make more paths than a list holds or a walk follows:
// the listing ends at once, failed or empty.
void BM_FileOperationManyPaths(benchmark::State& state) {
  static const char* const kFolders[] = {"dag", "bare_dag", "mesh", "bare_mesh"};
  const char* folder = kFolders[state.range(0)];
  state.SetLabel(folder);
  auto& f = listing();
  for (auto _ : state) {
    const int32_t slot = f.list(folder);
    if (slot >= 0) heap::unref(f.machine->heap, slot);
  }
}
BENCHMARK(BM_FileOperationManyPaths)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The fans of links: 16 levels list their 65,536 paths; from 19 levels on
// the listing is past its limits and refused at once. The names listed, and
// whether the call failed with an error.
void BM_FileOperationFanOfLinks(benchmark::State& state) {
  const std::string folder = fmt::format("fan{}\\l00", state.range(0));
  auto& f = listing();
  std::size_t names = 0;
  bool failed = false;
  for (auto _ : state) {
    const int32_t slot = f.list(folder.c_str());
    failed = slot < 0;
    names = failed ? 0 : heap::page_at(f.machine->heap, slot).value()->values.size();
    if (slot >= 0) heap::unref(f.machine->heap, slot);
  }
  state.counters["names"] = static_cast<double>(names);
  state.counters["failed"] = failed ? 1 : 0;
}
BENCHMARK(BM_FileOperationFanOfLinks)->Arg(16)->Arg(19)->Arg(21)->Arg(24)->Unit(benchmark::kMillisecond);
