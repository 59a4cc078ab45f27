// The File2 library: untagged bytes, integers, floats and strings in a file of
// the save folder, or read back from a host file or one member of a member
// archive. One file is open at a time; a writer stores its buffer at Close.
// The values go in and out through the functions VSFile shares, untagged.
#include <memory>
#include <mutex>
#include <variant>

#include "core/try.h"
#include "formats/data/member_archive.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/value_file.h"

namespace libs::data_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
using value_file::Reader;

namespace {

using File2State = value_file::State;

VmResult<HllRet> truth(bool v) { return vm::ret::Bool{v}; }

// The whole file as a reader; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> read_whole(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto bytes = core::file::read_all(path, kMaxDataFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

VmResult<HllRet> open_archive(File2State& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("File2.OpenArchiveForRead", args, 2));
  core::VexlonString archive = *TRY(arg::to_string(args[0]));
  const core::VexlonString member = *TRY(arg::to_string(args[1]));
  static constexpr uint8_t kSuffix[] = {'.', 'r', 'e', 'a'};
  archive.push_bytes(kSuffix);
  const std::string path = read_path(ctx.vm, archive);
  std::lock_guard lock(s.mutex);
  s.replace(std::monostate{});
  const auto file = read_whole(path);
  if (!file) return truth(false);
  auto bytes = data::member_archive::read_member(*file, member.bytes());
  if (!bytes) return truth(false);
  s.replace(Reader{std::move(*bytes), 0, false});
  return truth(true);
}

VmResult<HllRet> open_read(File2State& s, HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  const std::string path = read_path(ctx.vm, name);
  std::lock_guard lock(s.mutex);
  s.replace(std::monostate{});
  auto bytes = read_whole(path);
  if (!bytes) return truth(false);
  s.replace(Reader{std::move(*bytes), 0, true});
  return truth(true);
}

VmResult<HllRet> open_write(File2State& s, HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  std::vector<std::string> made;
  std::string path = write_path(ctx.vm, name, &made);
  std::lock_guard lock(s.mutex);
  return truth(value_file::open_writer(s, std::move(path), std::move(made), {}));
}

VmResult<HllRet> close(File2State& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  if (std::holds_alternative<std::monostate>(s.open))
    return std::unexpected(VmError::message("File2.Close called, but no open file"));
  return truth(value_file::close_open("File2", s));
}

}  // namespace

vm::HllLibrary register_file2_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto state = std::make_shared<File2State>(budget, "File2");
  auto lib = vm::HllLibrary::create("File2");
  lib.add("OpenForWrite", bind<File2State>(state, open_write));
  lib.add("OpenForRead", bind<File2State>(state, open_read));
  lib.add("OpenArchiveForRead", bind<File2State>(state, open_archive));
  lib.add("Close", bind<File2State>(state, close));
  value_file::add_value_functions(lib, state, {"File2", false});
  return lib;
}

}  // namespace libs::data_lib
