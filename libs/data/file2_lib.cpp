// The File2 library: untagged bytes, integers, floats and strings in a file of
// the save folder, or read back from a host file or one member of a member
// archive. One file is open at a time; a writer stores its buffer at Close.
#include <bit>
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
using value_file::Writer;

namespace {

struct File2State {
  std::mutex mutex;
  value_file::OpenFile open;
};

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
  s.open = std::monostate{};
  const auto file = read_whole(path);
  if (!file) return truth(false);
  auto bytes = data::member_archive::read_member(*file, member.bytes());
  if (!bytes) return truth(false);
  s.open = Reader{std::move(*bytes), 0, false};
  return truth(true);
}

VmResult<HllRet> open_read(File2State& s, HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  const std::string path = read_path(ctx.vm, name);
  std::lock_guard lock(s.mutex);
  s.open = std::monostate{};
  auto bytes = read_whole(path);
  if (!bytes) return truth(false);
  s.open = Reader{std::move(*bytes), 0, true};
  return truth(true);
}

VmResult<HllRet> open_write(File2State& s, HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  std::vector<std::string> made;
  std::string path = write_path(ctx.vm, name, &made);
  std::lock_guard lock(s.mutex);
  return truth(value_file::open_writer(s.open, std::move(path), std::move(made), {}));
}

VmResult<HllRet> close(File2State& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  if (std::holds_alternative<std::monostate>(s.open))
    return std::unexpected(VmError::message("File2.Close called, but no open file"));
  return truth(value_file::close_open("File2", s.open));
}

// Appends to a writer; false in every other state.
template <typename Fn>
VmResult<HllRet> append(File2State& s, Fn fn) {
  std::lock_guard lock(s.mutex);
  return truth(value_file::append(s.open, fn));
}

VmResult<HllRet> write_byte(File2State& s, HllContext&, std::span<HllValue> args) {
  const int32_t v = TRY(arg::int_at(args, 0));
  return append(s, [&](std::vector<uint8_t>& b) { b.push_back(static_cast<uint8_t>(v)); });
}

VmResult<HllRet> write_int(File2State& s, HllContext&, std::span<HllValue> args) {
  const int32_t v = TRY(arg::int_at(args, 0));
  return append(s, [&](std::vector<uint8_t>& b) { value_file::put_u32(b, static_cast<uint32_t>(v)); });
}

VmResult<HllRet> write_float(File2State& s, HllContext&, std::span<HllValue> args) {
  const float v = TRY(arg::float_at(args, 0));
  return append(s, [&](std::vector<uint8_t>& b) { value_file::put_u32(b, std::bit_cast<uint32_t>(v)); });
}

VmResult<HllRet> write_string(File2State& s, HllContext&, std::span<HllValue> args) {
  const core::VexlonString v = TRY(arg::string_at(args, 0));
  return append(s, [&](std::vector<uint8_t>& b) { value_file::put_cstring(b, v.bytes()); });
}

// The next n bytes of a reader as a little-endian word; nothing otherwise.
std::optional<uint32_t> take_word(File2State& s, std::size_t n) {
  std::lock_guard lock(s.mutex);
  auto* r = std::get_if<Reader>(&s.open);
  if (!r) return std::nullopt;
  const auto bytes = r->take(n);
  if (!bytes) return std::nullopt;
  uint32_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<uint32_t>((*bytes)[i]) << (8 * i);
  return w;
}

VmResult<HllRet> read_byte(File2State& s, HllContext&, std::span<HllValue> args) {
  TRY(need("File2.ReadByte", args, 1));
  const auto w = take_word(s, 1);
  if (!w) return truth(false);
  TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*w)));
  return truth(true);
}

VmResult<HllRet> read_int(File2State& s, HllContext&, std::span<HllValue> args) {
  TRY(need("File2.ReadInt", args, 1));
  const auto w = take_word(s, 4);
  if (!w) return truth(false);
  TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*w)));
  return truth(true);
}

VmResult<HllRet> read_float(File2State& s, HllContext&, std::span<HllValue> args) {
  TRY(need("File2.ReadFloat", args, 1));
  const auto w = take_word(s, 4);
  if (!w) return truth(false);
  TRY(arg::set_ref_float_at(args, 0, std::bit_cast<float>(*w)));
  return truth(true);
}

VmResult<HllRet> read_string(File2State& s, HllContext&, std::span<HllValue> args) {
  TRY(need("File2.ReadString", args, 1));
  std::optional<std::vector<uint8_t>> text;
  {
    std::lock_guard lock(s.mutex);
    if (auto* r = std::get_if<Reader>(&s.open)) text = r->take_cstring();
  }
  if (!text) return truth(false);
  TRY(arg::set_ref_string_at(args, 0, core::VexlonString::from_slice(*text)));
  return truth(true);
}

}  // namespace

vm::HllLibrary register_file2_library() {
  auto state = std::make_shared<File2State>();
  auto lib = vm::HllLibrary::create("File2");
  lib.add("OpenForWrite", bind<File2State>(state, open_write));
  lib.add("OpenForRead", bind<File2State>(state, open_read));
  lib.add("OpenArchiveForRead", bind<File2State>(state, open_archive));
  lib.add("Close", bind<File2State>(state, close));
  lib.add("WriteByte", bind<File2State>(state, write_byte));
  lib.add("WriteInt", bind<File2State>(state, write_int));
  lib.add("WriteFloat", bind<File2State>(state, write_float));
  lib.add("WriteString", bind<File2State>(state, write_string));
  lib.add("ReadByte", bind<File2State>(state, read_byte));
  lib.add("ReadInt", bind<File2State>(state, read_int));
  lib.add("ReadFloat", bind<File2State>(state, read_float));
  lib.add("ReadString", bind<File2State>(state, read_string));
  return lib;
}

}  // namespace libs::data_lib
