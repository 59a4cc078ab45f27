// The VSFile library: bytes, integers, floats and strings, each behind a type
// tag, in a file that opens with an eight-byte magic. A reader loads the whole
// file at open; a writer stores its buffer at Close. The values go in and
// out through the functions File2 shares, tagged.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <variant>

#include "core/try.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/value_file.h"

namespace libs::data_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;
using value_file::Reader;

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'V', 'S', 'F', 0, 0, 0, 0, 0};

using VsFileState = value_file::State;

VmResult<HllRet> truth(bool v) { return vm::ret::Bool{v}; }

VmResult<HllRet> open_read(VsFileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("VSFile.OpenForRead", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const std::string path = read_path(ctx.vm, name);
  std::lock_guard lock(s.mutex);
  s.replace(std::monostate{});
  if (path.empty()) return truth(false);
  auto bytes = core::file::read_all(path, kMaxDataFileBytes);
  if (!bytes || bytes->size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes->begin()))
    return truth(false);
  s.replace(Reader{std::move(*bytes), kMagic.size(), false});
  return truth(true);
}

VmResult<HllRet> open_write(VsFileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("VSFile.OpenForWrite", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  std::vector<std::string> made;
  std::string path = vm::resolve_game_path(ctx.vm.options, name, &made);
  std::lock_guard lock(s.mutex);
  return truth(value_file::open_writer(s, std::move(path), std::move(made), kMagic));
}

VmResult<HllRet> close(VsFileState& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  return truth(value_file::close_open("VSFile", s));
}

}  // namespace

vm::HllLibrary register_vs_file_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto state = std::make_shared<VsFileState>(budget, "VSFile");
  auto lib = vm::HllLibrary::create("VSFile");
  lib.add("OpenForWrite", bind<VsFileState>(state, open_write));
  lib.add("OpenForRead", bind<VsFileState>(state, open_read));
  lib.add("Close", bind<VsFileState>(state, close));
  value_file::add_value_functions(lib, state, {"VSFile", true});
  return lib;
}

}  // namespace libs::data_lib
