// The VSFile library: bytes, integers, floats and strings, each behind a type
// tag, in a file that opens with an eight-byte magic. A reader loads the whole
// file at open; a writer stores its buffer at Close.
#include <algorithm>
#include <array>
#include <bit>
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
using value_file::Writer;

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'V', 'S', 'F', 0, 0, 0, 0, 0};

enum class Tag : uint8_t { Byte = 0, Int = 1, Float = 2, String = 3 };

struct VsFileState {
  std::mutex mutex;
  value_file::OpenFile open;
};

VmResult<HllRet> truth(bool v) { return vm::ret::Bool{v}; }

VmResult<HllRet> open_read(VsFileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("VSFile.OpenForRead", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const std::string path = read_path(ctx.vm, name);
  std::lock_guard lock(s.mutex);
  s.open = std::monostate{};
  if (path.empty()) return truth(false);
  auto bytes = core::file::read_all(path, kMaxDataFileBytes);
  if (!bytes || bytes->size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes->begin()))
    return truth(false);
  s.open = Reader{std::move(*bytes), kMagic.size(), false};
  return truth(true);
}

VmResult<HllRet> open_write(VsFileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("VSFile.OpenForWrite", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  std::vector<std::string> made;
  std::string path = vm::resolve_game_path(ctx.vm.options, name, &made);
  std::lock_guard lock(s.mutex);
  return truth(value_file::open_writer(s.open, std::move(path), std::move(made), kMagic));
}

VmResult<HllRet> close(VsFileState& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  return truth(value_file::close_open("VSFile", s.open));
}

// Appends one tagged value to a writer; false in every other state.
template <typename Fn>
VmResult<HllRet> append(VsFileState& s, Tag tag, Fn fn) {
  std::lock_guard lock(s.mutex);
  return truth(value_file::append(s.open, [&](std::vector<uint8_t>& b) {
    b.push_back(static_cast<uint8_t>(tag));
    fn(b);
  }));
}

VmResult<HllRet> write_byte(VsFileState& s, HllContext&, std::span<HllValue> args) {
  const int32_t v = TRY(arg::int_at(args, 0));
  return append(s, Tag::Byte, [&](std::vector<uint8_t>& b) { b.push_back(static_cast<uint8_t>(v)); });
}

VmResult<HllRet> write_int(VsFileState& s, HllContext&, std::span<HllValue> args) {
  const int32_t v = TRY(arg::int_at(args, 0));
  return append(s, Tag::Int, [&](std::vector<uint8_t>& b) { value_file::put_u32(b, static_cast<uint32_t>(v)); });
}

VmResult<HllRet> write_float(VsFileState& s, HllContext&, std::span<HllValue> args) {
  const float v = TRY(arg::float_at(args, 0));
  return append(s, Tag::Float, [&](std::vector<uint8_t>& b) { value_file::put_u32(b, std::bit_cast<uint32_t>(v)); });
}

VmResult<HllRet> write_string(VsFileState& s, HllContext&, std::span<HllValue> args) {
  const core::VexlonString v = TRY(arg::string_at(args, 0));
  return append(s, Tag::String, [&](std::vector<uint8_t>& b) { value_file::put_cstring(b, v.bytes()); });
}

// The reader when the next value carries `tag`, its tag consumed; nothing
// (and nothing consumed) otherwise.
Reader* at_tag(VsFileState& s, Tag tag) {
  auto* r = std::get_if<Reader>(&s.open);
  if (!r || r->position >= r->bytes.size() || r->bytes[r->position] != static_cast<uint8_t>(tag)) return nullptr;
  ++r->position;
  return r;
}

std::optional<uint32_t> take_word(VsFileState& s, Tag tag, std::size_t n) {
  std::lock_guard lock(s.mutex);
  Reader* r = at_tag(s, tag);
  if (!r) return std::nullopt;
  const auto bytes = r->take(n);
  if (!bytes) return std::nullopt;
  uint32_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<uint32_t>((*bytes)[i]) << (8 * i);
  return w;
}

VmResult<HllRet> read_byte(VsFileState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("VSFile.ReadByte", args, 1));
  const auto w = take_word(s, Tag::Byte, 1);
  if (!w) return truth(false);
  TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*w)));
  return truth(true);
}

VmResult<HllRet> read_int(VsFileState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("VSFile.ReadInt", args, 1));
  const auto w = take_word(s, Tag::Int, 4);
  if (!w) return truth(false);
  TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*w)));
  return truth(true);
}

VmResult<HllRet> read_float(VsFileState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("VSFile.ReadFloat", args, 1));
  const auto w = take_word(s, Tag::Float, 4);
  if (!w) return truth(false);
  TRY(arg::set_ref_float_at(args, 0, std::bit_cast<float>(*w)));
  return truth(true);
}

VmResult<HllRet> read_string(VsFileState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("VSFile.ReadString", args, 1));
  std::optional<std::vector<uint8_t>> text;
  {
    std::lock_guard lock(s.mutex);
    if (Reader* r = at_tag(s, Tag::String)) text = r->take_cstring();
  }
  if (!text) return truth(false);
  TRY(arg::set_ref_string_at(args, 0, core::VexlonString::from_slice(*text)));
  return truth(true);
}

}  // namespace

vm::HllLibrary register_vs_file_library() {
  auto state = std::make_shared<VsFileState>();
  auto lib = vm::HllLibrary::create("VSFile");
  lib.add("OpenForWrite", bind<VsFileState>(state, open_write));
  lib.add("OpenForRead", bind<VsFileState>(state, open_read));
  lib.add("Close", bind<VsFileState>(state, close));
  lib.add("WriteByte", bind<VsFileState>(state, write_byte));
  lib.add("WriteInt", bind<VsFileState>(state, write_int));
  lib.add("WriteFloat", bind<VsFileState>(state, write_float));
  lib.add("WriteString", bind<VsFileState>(state, write_string));
  lib.add("ReadByte", bind<VsFileState>(state, read_byte));
  lib.add("ReadInt", bind<VsFileState>(state, read_int));
  lib.add("ReadFloat", bind<VsFileState>(state, read_float));
  lib.add("ReadString", bind<VsFileState>(state, read_string));
  return lib;
}

}  // namespace libs::data_lib
