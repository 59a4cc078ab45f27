// The DataFile library: Open loads one packed GDAT table and replaces the held
// one; the queries answer their failure value for anything that is not there.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "core/try.h"
#include "formats/archive/archive.h"
#include "formats/archive/dlf.h"
#include "formats/data/gdat.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "vm/vm.h"

namespace libs::data_lib {

using data::gdat::GdatTable;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// `table` is empty until an Open succeeds. The mutex guards `table` alone; `shared` is set once at
// registration and only read afterwards.
struct DataFileState {
  std::mutex mutex;
  std::optional<GdatTable> table;
  // Only Open uses it, for the asset lookup.
  hll::StateHandle shared;
};
using State = std::shared_ptr<DataFileState>;

// Setting bit 0x20 folds ASCII upper case to lower case, so 'D' (0x44) becomes 'd' (0x64) and
// ".DLF" matches like ".dlf". The size test comes first, so the indexing stays in range and a
// longer extension such as ".dlfx" fails.
bool has_dlf_extension(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'l' &&
         (ext[3] | 0x20) == 'f';
}

// Slot number - 1 of the first DLF archive of the game folder, in listing
// order, that holds data there; unreadable entries and archives are passed
// over, and so is a link that leads out of the game folder.
std::optional<std::vector<uint8_t>> find_in_dlf_archives(const vm::VmOptions& options, int32_t number) {
  const std::string bound = canonical_game_folder(options);
  std::error_code ec;
  // The `error_code` forms keep a missing or unreadable folder from throwing: the loop then ends
  // and the search answers nothing.
  std::filesystem::directory_iterator it(options.game_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!has_dlf_extension(it->path())) continue;
    // Tested before the archive is opened, so a link that leads elsewhere is never mapped.
    if (!core::hostpath::resolves_under(it->path().string(), bound)) continue;
    auto mapped = archive::open_mapped(it->path().string(), true);
    if (!mapped) continue;
    auto dlf = archive::DlfArchive::create(std::move(*mapped));
    if (!dlf) continue;
    // Script numbers start at 1 and slots at 0, so number 1 reads slot 0. The bytes are copied
    // because the mapping ends with this loop pass.
    if (auto entry = (*dlf)->get(number - 1)) return std::vector<uint8_t>(entry->bytes().begin(), entry->bytes().end());
  }
  return std::nullopt;
}

// Failures differ in what they leave behind: when nothing is found or the unpack fails, the held
// table stays; when the unpacked image does not parse, the held table is dropped. All of them
// answer 0.
VmResult<HllRet> open(const State& s, HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(VmError::message("DataFile.Open: expected at least 1 arguments, got 0"));
  const int32_t number = TRY(arg::to_int(args[0]));
  // The game's data archives first (their bytes copied out under the shared
  // lock), then the DLF archives of the game folder without any lock.
  std::optional<std::vector<uint8_t>> packed;
  if (s->shared) {
    packed = s->shared->with([&](hll::HllState& st) -> std::optional<std::vector<uint8_t>> {
      if (!st.assets) return std::nullopt;
      auto hit = st.assets->get(static_cast<uint8_t>(assets::AssetKind::Data), number);
      if (!hit) return std::nullopt;
      return std::vector<uint8_t>(hit->entry.bytes().begin(), hit->entry.bytes().end());
    });
  }
  // The folder is scanned only when the asset lookup gave nothing, so an asset wins over a DLF
  // entry of the same number.
  if (!packed) packed = find_in_dlf_archives(ctx.vm.options, number);
  if (!packed) return vm::ret::Int{0};
  auto image = data::gdat::unpack(*packed);
  if (!image) return vm::ret::Int{0};
  auto table = GdatTable::parse_image(*image);
  const bool stored = table.has_value();
  // Taken only for the swap; until then, queries keep answering from the old table.
  std::lock_guard lock(s->mutex);
  s->table = table ? std::optional(std::move(*table)) : std::nullopt;
  return vm::ret::Int{stored ? 1 : 0};
}

// Runs `query` on the held table under the state lock; `fail` without one.
template <typename Q>
auto with_table(const State& s, Q query) {
  // Held for the whole query, because an Open could otherwise destroy the table while it is being
  // searched. A query must therefore not call back into `with_table`, as the mutex is not
  // recursive.
  std::lock_guard lock(s->mutex);
  // Without a table the result is a default-constructed value of the query's own return type, an
  // empty optional for the queries here, so callers treat it like a failed lookup.
  return s->table ? query(*s->table) : decltype(query(*s->table))();
}

// Shared ending of the integer queries. A script cannot tell a stored -1 from a missing value.
VmResult<HllRet> int_or(std::optional<int32_t> v) { return vm::ret::Int{v.value_or(-1)}; }

// Arguments are converted before `with_table` locks, here and in the other queries, so a bad
// argument returns its error without touching the state.
VmResult<HllRet> search_label(const State& s, HllContext&, std::span<HllValue> args) {
  const auto name = TRY(arg::string_at(args, 0));
  return int_or(with_table(s, [&](const GdatTable& t) { return t.find_label(name.bytes()); }));
}

VmResult<HllRet> vertical(const State& s, HllContext&, std::span<HllValue> args) {
  const int32_t block = TRY(arg::int_at(args, 0));
  return int_or(with_table(s, [&](const GdatTable& t) { return t.row_count(block); }));
}

// Takes a row as well as a block, since cells are counted per row.
VmResult<HllRet> horizontal(const State& s, HllContext&, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few(2));
  const int32_t block = TRY(arg::to_int(args[0])), row = TRY(arg::to_int(args[1]));
  return int_or(with_table(s, [&](const GdatTable& t) { return t.cell_count(block, row); }));
}

// The arguments are block, column, value: the search names no row, unlike the cell getters, whose
// second argument is the row.
VmResult<HllRet> search_string(const State& s, HllContext&, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few(3));
  const int32_t block = TRY(arg::to_int(args[0])), column = TRY(arg::to_int(args[1]));
  // A local copy, so the bytes handed to the search stay valid until it returns.
  const core::VexlonString value = *TRY(arg::to_string(args[2]));
  return int_or(with_table(s, [&](const GdatTable& t) { return t.search_string(block, column, value.bytes()); }));
}

VmResult<HllRet> search_int(const State& s, HllContext&, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few(3));
  const int32_t block = TRY(arg::to_int(args[0])), column = TRY(arg::to_int(args[1]));
  const int32_t value = TRY(arg::to_int(args[2]));
  return int_or(with_table(s, [&](const GdatTable& t) { return t.search_int(block, column, value); }));
}

// Address of one cell, in the order scripts pass it: block, row, column.
struct Cell {
  int32_t block, row, column;
};
VmResult<Cell> cell_args(std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few(3));
  // Braced initialisers are evaluated left to right, so with several bad arguments the error of
  // the first is returned. Arguments past the third are ignored.
  return Cell{TRY(arg::to_int(args[0])), TRY(arg::to_int(args[1])), TRY(arg::to_int(args[2]))};
}

VmResult<HllRet> get_int(const State& s, HllContext&, std::span<HllValue> args) {
  const Cell c = TRY(cell_args(args));
  return int_or(with_table(s, [&](const GdatTable& t) { return t.get_int(c.block, c.row, c.column); }));
}

VmResult<HllRet> get_float(const State& s, HllContext&, std::span<HllValue> args) {
  const Cell c = TRY(cell_args(args));
  auto v = with_table(s, [&](const GdatTable& t) { return t.get_float(c.block, c.row, c.column); });
  // The same failure value as the integer queries, as a float.
  return vm::ret::Float{v.value_or(-1.0f)};
}

VmResult<HllRet> get_string(const State& s, HllContext&, std::span<HllValue> args) {
  const Cell c = TRY(cell_args(args));
  auto v = with_table(s, [&](const GdatTable& t) { return t.get_string(c.block, c.row, c.column); });
  // Failure gives a default-constructed string here, not -1.
  return vm::ret::String{v.value_or(core::VexlonString())};
}

using Body = VmResult<HllRet> (*)(const State&, HllContext&, std::span<HllValue>);

// Each function object holds its own `shared_ptr` to the state, so the state lives as long as any
// of them does.
vm::HllFunction bind(State s, Body body) {
  return vm::make_hll_function(
      [s = std::move(s), body](HllContext& ctx, std::span<HllValue> args) { return body(s, ctx, args); });
}

}  // namespace

vm::HllLibrary register_data_file_library(const hll::StateHandle& shared) {
  auto state = std::make_shared<DataFileState>();
  // Set before any function is bound, which is why `open` can read the handle without the state
  // lock.
  state->shared = shared;
  auto lib = vm::HllLibrary::create("DataFile");
  lib.add("Open", bind(state, open));
  lib.add("SarchLabel", bind(state, search_label));
  lib.add("GetNumofVertical", bind(state, vertical));
  lib.add("GetNumofHorizontal", bind(state, horizontal));
  lib.add("SarchString", bind(state, search_string));
  lib.add("SarchInt", bind(state, search_int));
  lib.add("GetInt", bind(state, get_int));
  lib.add("GetFloat", bind(state, get_float));
  lib.add("GetString", bind(state, get_string));
  return lib;
}

}  // namespace libs::data_lib
