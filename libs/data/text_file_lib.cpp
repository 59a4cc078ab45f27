// The TextFile library: whole text files in one call, and numbered readers and
// writers. Text stays in the game encoding; a file that opens with a UTF-8
// byte-order mark is converted once, when it is read. Every write replaces the
// whole file through the atomic write, so a writer never empties the old file
// before its new content is ready.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/hostpath.h"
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

namespace {

struct TextReader {
  std::vector<uint8_t> text;
  std::size_t position = 0;
};

// The readers' texts and the writers' buffers count in the run's budget of
// native tables: an open or a write past it is refused with the budget's
// warning, answering as one that failed.
struct TextFileState {
  explicit TextFileState(const std::shared_ptr<core::TableBudget>& budget) : lease(budget->lease("TextFile")) {}
  std::mutex mutex;
  std::map<int32_t, TextReader> readers;
  std::map<int32_t, value_file::Writer> writers;
  int32_t last_handle = 0;
  core::TableBudget::Lease lease;
};

// What a handle costs beyond its bytes: the tree node and the path.
constexpr uint64_t kHandleOverhead = 256;

VmResult<HllRet> truth(bool v) { return vm::ret::Bool{v}; }

// The file's text in the game encoding: after a UTF-8 byte-order mark the rest
// is converted from UTF-8, anything else is taken as it is.
std::vector<uint8_t> text_from_file_bytes(std::vector<uint8_t> bytes, core::TextEncoding enc) {
  if (bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    const std::string utf8 =
        core::hostpath::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3));
    const core::VexlonString s = core::VexlonString::from_str_in(utf8, enc);
    return std::vector<uint8_t>(s.bytes().begin(), s.bytes().end());
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> read_text(HllContext& ctx, const core::VexlonString& name) {
  const std::string path = read_path(ctx.vm, name);
  if (path.empty()) return std::nullopt;
  auto bytes = core::file::read_all(path, kMaxTextFileBytes);
  if (!bytes) return std::nullopt;
  return text_from_file_bytes(std::move(*bytes), ctx.vm.options.encoding());
}

// The host path a writer stores to, its folders made and listed in `made`;
// "" when refused.
std::string prepare_write_path(HllContext& ctx, const core::VexlonString& name, std::vector<std::string>& made) {
  std::string path = write_path(ctx.vm, name, &made);
  if (!path.empty()) (void)value_file::prepare_parent(path, &made);
  return path;
}

VmResult<HllRet> read_all(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("TextFile.ReadAll", args, 2));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const auto text = read_text(ctx, name);
  if (!text) return truth(false);
  TRY(arg::set_ref_string_at(args, 1, core::VexlonString::from_slice(core::cut_at_nul(*text))));
  return truth(true);
}

VmResult<HllRet> write_all(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("TextFile.WriteAll", args, 2));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  // The text is taken before any folder is made, so a refused call leaves
  // none behind; neither does a write that fails.
  const core::VexlonString text = *TRY(arg::to_string(args[1]));
  std::vector<std::string> made;
  const std::string path = prepare_write_path(ctx, name, made);
  const auto bytes = text.bytes();
  const bool stored =
      !path.empty() && value_file::store("TextFile.WriteAll", {path, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  if (!stored) core::file::remove_made_folders(made);
  return truth(stored);
}

VmResult<HllRet> open_reader(TextFileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("TextFile.OpenReader", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  auto text = read_text(ctx, name);
  if (!text) return vm::ret::Int{-1};
  std::lock_guard lock(s.mutex);
  if (!s.lease.grow(text->capacity() + kHandleOverhead)) {
    s.lease.warn_refused("TextFile.OpenReader of a text of {} bytes", text->size());
    return vm::ret::Int{-1};
  }
  const int32_t handle = ++s.last_handle;
  s.readers.insert_or_assign(handle, TextReader{std::move(*text), 0});
  return vm::ret::Int{handle};
}

VmResult<HllRet> create_writer(TextFileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("TextFile.CreateWriter", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  std::vector<std::string> made;
  std::string path = write_path(ctx.vm, name, &made);
  // The old file stays as it is until Close stores the new text; a path that
  // leaves the save folder, or one whose folder cannot be made, is refused now
  // and takes away the folders made for it.
  std::error_code ec;
  if (path.empty() || !value_file::prepare_parent(path, &made) || std::filesystem::is_directory(path, ec)) {
    core::file::remove_made_folders(made);
    return vm::ret::Int{-1};
  }
  std::lock_guard lock(s.mutex);
  if (!s.lease.grow(kHandleOverhead)) {
    core::file::remove_made_folders(made);
    s.lease.warn_refused("TextFile.CreateWriter");
    return vm::ret::Int{-1};
  }
  const int32_t handle = ++s.last_handle;
  s.writers.insert_or_assign(handle, value_file::Writer{std::move(path), {}, std::move(made)});
  return vm::ret::Int{handle};
}

// The two forms of Write and Read: the name the count error shows, and whether
// the function works on lines (WriteLine, ReadLine).
struct Form {
  const char* name;
  bool line;
};

// Write and WriteLine: the text, and CR LF for lines.
VmResult<HllRet> write(const Form& op, TextFileState& s, std::span<HllValue> args) {
  TRY(need(op.name, args, 2));
  const int32_t handle = TRY(arg::to_int(args[0]));
  std::lock_guard lock(s.mutex);
  auto it = s.writers.find(handle);
  if (it == s.writers.end()) return truth(false);
  const core::VexlonString text = *TRY(arg::to_string(args[1]));
  auto& buffer = it->second.buffer;
  if (!core::reserve_counted(buffer, buffer.size() + text.size() + (op.line ? 2 : 0), s.lease)) {
    s.lease.warn_refused("TextFile.{} of a text of {} bytes", op.name, text.size());
    return truth(false);
  }
  buffer.insert(buffer.end(), text.bytes().begin(), text.bytes().end());
  if (op.line) buffer.insert(buffer.end(), {'\r', '\n'});
  return truth(true);
}

// Read (0) and ReadLine (1): the rest of the text, or the next line without
// its LF or CR LF.
VmResult<HllRet> read(const Form& op, TextFileState& s, std::span<HllValue> args) {
  TRY(need(op.name, args, 2));
  const int32_t handle = TRY(arg::to_int(args[0]));
  std::vector<uint8_t> taken;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.readers.find(handle);
    if (it == s.readers.end()) return truth(false);
    TextReader& r = it->second;
    if (r.position >= r.text.size()) return truth(false);
    const auto rest = std::span(r.text).subspan(r.position);
    if (!op.line) {
      taken.assign(rest.begin(), rest.end());
      r.position = r.text.size();
    } else {
      std::size_t i = 0;
      while (i < rest.size() && rest[i] != '\n') ++i;
      std::size_t len = i;
      if (len > 0 && rest[len - 1] == '\r') --len;
      taken.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(len));
      r.position += std::min(i + 1, rest.size());
    }
  }
  TRY(arg::set_ref_string_at(args, 1, core::VexlonString::from_slice(core::cut_at_nul(taken))));
  return truth(true);
}

VmResult<HllRet> is_eof(TextFileState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("TextFile.IsEOF", args, 1));
  const int32_t handle = TRY(arg::to_int(args[0]));
  std::lock_guard lock(s.mutex);
  auto it = s.readers.find(handle);
  return truth(it == s.readers.end() || it->second.position >= it->second.text.size());
}

VmResult<HllRet> close(TextFileState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("TextFile.Close", args, 1));
  const int32_t handle = TRY(arg::to_int(args[0]));
  std::lock_guard lock(s.mutex);
  if (auto r = s.readers.find(handle); r != s.readers.end()) {
    s.lease.give_back(r->second.text.capacity() + kHandleOverhead);
    s.readers.erase(r);
    return truth(true);
  }
  auto it = s.writers.find(handle);
  if (it == s.writers.end()) return truth(false);
  // A failed store keeps the writer, so a later Close can try again.
  if (!value_file::store_writer("TextFile", it->second)) return truth(false);
  s.lease.give_back(it->second.buffer.capacity() + kHandleOverhead);
  s.writers.erase(it);
  return truth(true);
}

template <auto Fn>
vm::HllFunction with_op(std::shared_ptr<TextFileState> s, Form op) {
  return vm::make_hll_function(
      [s = std::move(s), op](HllContext&, std::span<HllValue> args) { return Fn(op, *s, args); });
}

}  // namespace

vm::HllLibrary register_text_file_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto state = std::make_shared<TextFileState>(budget);
  auto lib = vm::HllLibrary::create("TextFile");
  lib.add("ReadAll", vm::make_hll_function(read_all));
  lib.add("WriteAll", vm::make_hll_function(write_all));
  lib.add("OpenReader", bind<TextFileState>(state, open_reader));
  lib.add("CreateWriter", bind<TextFileState>(state, create_writer));
  for (const Form op : {Form{"Write", false}, Form{"WriteLine", true}}) lib.add(op.name, with_op<write>(state, op));
  for (const Form op : {Form{"Read", false}, Form{"ReadLine", true}}) lib.add(op.name, with_op<read>(state, op));
  lib.add("IsEOF", bind<TextFileState>(state, is_eof));
  lib.add("Close", bind<TextFileState>(state, close));
  return lib;
}

}  // namespace libs::data_lib
