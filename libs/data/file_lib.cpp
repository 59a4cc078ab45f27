// The File library: one file of struct records open at a time. A writer keeps
// its records in memory and stores the whole packed file at Close through the
// atomic write; a reader loads the file at the first Read and restores one
// record per call.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/try.h"
#include "core/zlib.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/struct_record.h"
#include "libs/data/value_file.h"
#include "vm/heap.h"
#include "vm/save_budget.h"

namespace libs::data_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// zlib's default trade of speed for size, which the stored files were made with.
constexpr int kFileCompressionLevel = 6;

enum class Mode : uint8_t { None = 0, Read = 1, Write = 2 };

// What a File.Read walks: the inflated records, or the text of the JSON form.
struct Contents {
  bool packed = false;
  std::vector<uint8_t> bytes;
};

// The write buffer counts in the run's budget of native tables: a write
// past it is undone and answers 0, with the budget's warning.
struct FileState {
  explicit FileState(const std::shared_ptr<core::TableBudget>& budget) : lease(budget->lease("File")) {}
  // Holds the buffer's storage (which a close keeps for the next file).
  core::TableBudget::Lease lease;
  std::mutex mutex;
  Mode mode = Mode::None;
  std::optional<core::file::ReadFile> reader;
  std::shared_ptr<const Contents> contents;
  std::size_t position = 0;
  std::vector<uint8_t> buffer;
  std::string write_path;

  void reset() {
    mode = Mode::None;
    reader.reset();
    contents.reset();
    position = 0;
    buffer.clear();
    write_path.clear();
  }
};

VmResult<HllRet> open(FileState& s, HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few(2));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const int32_t mode = TRY(arg::to_int(args[1]));
  if (mode != 1 && mode != 2) return vm::ret::Int{0};
  std::lock_guard lock(s.mutex);
  s.reset();
  if (mode == 1) {
    const std::string path = read_path(ctx.vm, name);
    if (path.empty()) return vm::ret::Int{0};
    // Only a regular file opens; a folder or a named pipe answers as a
    // missing file.
    auto in = core::file::ReadFile::open(path);
    if (!in) return vm::ret::Int{0};
    s.reader.emplace(std::move(*in));
    s.mode = Mode::Read;
    return vm::ret::Int{1};
  }
  std::vector<std::string> made;
  std::string path = write_path(ctx.vm, name, &made);
  if (path.empty()) return vm::ret::Int{0};
  const std::string parent = core::file::parent_of(path);
  if (!parent.empty() && !core::file::create_folders(parent)) {
    core::file::remove_made_folders(made);
    return vm::ret::Int{0};
  }
  s.write_path = std::move(path);
  s.mode = Mode::Write;
  return vm::ret::Int{1};
}

// Loads the whole open file: packed records inflated, anything else as text.
// Nothing on a read or inflate failure, and nothing for records or a text
// larger than the save budget lets a File.Write store (`limit`): such a file
// is not unpacked.
std::shared_ptr<const Contents> load(const core::file::ReadFile& in, std::size_t limit) {
  auto read = in.read_rest(kMaxDataFileBytes);
  if (!read) return nullptr;
  std::vector<uint8_t> raw = std::move(*read);
  auto c = std::make_shared<Contents>();
  if (record::is_packed(raw)) {
    auto inflated = record::unpack(raw, limit);
    if (!inflated) return nullptr;
    c->packed = true;
    c->bytes = std::move(*inflated);
  } else {
    if (raw.size() > limit) return nullptr;
    c->bytes = std::move(raw);
  }
  return c;
}

VmResult<HllRet> read(FileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("File.Read", args, 1));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const vm::Page* page = TRY(vm::heap::page_at(ctx.vm.heap, slot));
  if (page->page_type != vm::PageType::StructPage) return std::unexpected(VmError::message("File.Read of non-struct"));
  std::shared_ptr<const Contents> contents;
  std::size_t position = 0;
  const std::size_t limit = vm::SaveBudget::within(ctx.vm.save_budget).limit();
  {
    std::lock_guard lock(s.mutex);
    if (s.mode == Mode::None) return std::unexpected(VmError::message("File.Read called, but no open file"));
    if (s.mode == Mode::Write)
      return std::unexpected(VmError::message("File.Read called, but file wasn't opened for reading"));
    if (!s.contents) {
      s.contents = s.reader ? load(*s.reader, limit) : nullptr;
      if (!s.contents) return vm::ret::Int{0};
      s.position = 0;
    }
    contents = s.contents;
    position = s.position;
  }
  std::size_t next = position;
  if (contents->packed) {
    const auto rest = std::span(contents->bytes).subspan(std::min(position, contents->bytes.size()));
    next += TRY(record::read_page(ctx.vm, ctx.host, slot, rest));
  } else {
    const std::string_view text(reinterpret_cast<const char*>(contents->bytes.data()), contents->bytes.size());
    if (position >= text.size()) return vm::ret::Int{0};
    auto value = record::next_json_value(text, position, limit);
    if (!value || !value->value.is_array()) return vm::ret::Int{0};
    TRY(record::fill_from_json(ctx.vm, ctx.host, slot, value->value));
    next = value->end;
  }
  std::lock_guard lock(s.mutex);
  // A File.Open during the walk has replaced what was read; its position stays.
  if (s.contents == contents) s.position = next;
  return vm::ret::Int{1};
}

VmResult<HllRet> write(FileState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("File.Write", args, 1));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  std::lock_guard lock(s.mutex);
  if (s.mode == Mode::None) return std::unexpected(VmError::message("File.Write called, but no open file"));
  if (s.mode == Mode::Read)
    return std::unexpected(VmError::message("File.Write called, but file wasn't opened for writing"));
  s.lease.hold(s.buffer.capacity());
  const std::size_t size = s.buffer.size(), capacity = s.buffer.capacity();
  const auto written = record::write_page(ctx.vm, slot, s.buffer);
  if (!core::count_growth(s.buffer, size, capacity, s.lease)) {
    s.lease.warn_refused("File.Write growing a buffer of {} bytes", size);
    return vm::ret::Int{0};
  }
  TRY(written);
  return vm::ret::Int{1};
}

// The packed file: the record data's length, then its zlib stream.
core::CoreResult<std::vector<uint8_t>> pack(std::span<const uint8_t> records) {
  std::vector<uint8_t> file(4);
  const auto n = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) file[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  const auto stream = TRY(core::zlib::compress(records, kFileCompressionLevel));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

VmResult<HllRet> close(FileState& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  if (s.mode == Mode::None) return std::unexpected(VmError::message("File.Close called, but no open file"));
  if (s.mode == Mode::Write) {
    auto file = pack(s.buffer);
    auto stored = file ? core::file::write_atomic(s.write_path, *file) : core::CoreResult<void>(std::unexpected(file.error()));
    if (!stored) {
      // The records stay buffered and the file open, so a later Close can
      // store them once the cause is gone; the old file is untouched.
      core::logging::warn("File.Close: could not store the file: {}", value_file::shown_error(stored.error()));
      return vm::ret::Int{0};
    }
  }
  s.reset();
  return vm::ret::Int{1};
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian, floor division).
vm::CalendarTime civil(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  vm::CalendarTime c;
  c.year = static_cast<int32_t>(ymd.year());
  c.month = static_cast<int32_t>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int32_t>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int32_t>(hms.hours().count());
  c.minute = static_cast<int32_t>(hms.minutes().count());
  c.second = static_cast<int32_t>(hms.seconds().count());
  c.weekday = static_cast<int32_t>(weekday{day}.c_encoding());
  return c;
}

VmResult<HllRet> get_time(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("File.GetTime", args, 2));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const int32_t slot = TRY(arg::to_heap_slot(args[1]));
  const std::string path = read_path(ctx.vm, name);
  std::error_code ec;
  if (path.empty()) return vm::ret::Int{0};
  const auto when = std::filesystem::last_write_time(path, ec);
  if (ec) return vm::ret::Int{0};
  const auto sys = std::chrono::file_clock::to_sys(when);
  const int64_t seconds = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
  const vm::CalendarTime c = civil(seconds);
  const int32_t words[] = {c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday};
  for (int32_t n = 0; n < 7; ++n) {
    const vm::Page* p = ctx.vm.heap.live_page(slot);
    if (!p || static_cast<std::size_t>(n) >= p->values.size())
      return std::unexpected(VmError::out_of_bounds_page_access(slot, n));
    // A reference held in the variable would be lost by overwriting it.
    if (script::ain::is_heap_ref_type(vm::page::var_decl(*p, ctx.vm.image, n).data))
      return std::unexpected(VmError::message(fmt::format("File.GetTime: variable {} holds no number", n)));
    TRY(vm::heap::write_var(ctx.vm.heap, slot, n, words[n]));
  }
  return vm::ret::Int{1};
}

VmResult<HllRet> remove(HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  std::vector<std::string> made;
  const std::string path = write_path(ctx.vm, name, &made);
  const bool removed = !path.empty() && core::file::remove_file(path);
  // The mapping may have made the folders above a file that was not there.
  core::file::remove_made_folders(made);
  return vm::ret::Int{removed ? 1 : 0};
}

// Answers 1 whether or not the folder could be made: the result tells a
// script nothing, and a refused or failed call leaves no folder behind.
VmResult<HllRet> make_directory(HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  std::vector<std::string> made;
  const std::string path = write_path(ctx.vm, name, &made);
  if (path.empty() || !core::file::create_folders(path)) core::file::remove_made_folders(made);
  return vm::ret::Int{1};
}

}  // namespace

vm::HllLibrary register_file_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto state = std::make_shared<FileState>(budget);
  auto lib = vm::HllLibrary::create("File");
  lib.add("Open", bind<FileState>(state, open));
  lib.add("Close", bind<FileState>(state, close));
  lib.add("Read", bind<FileState>(state, read));
  lib.add("Write", bind<FileState>(state, write));
  // Delete, GetTime and MakeDirectory work on paths alone; they hold no state.
  lib.add("Delete", vm::make_hll_function(remove));
  lib.add("GetTime", vm::make_hll_function(get_time));
  lib.add("MakeDirectory", vm::make_hll_function(make_directory));
  return lib;
}

}  // namespace libs::data_lib
