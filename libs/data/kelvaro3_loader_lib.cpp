// The Kelvaro3Loader library: the three info sections of the game's map data
// file read record by record into structs, and one map blob at a time read as
// bytes, integers and floats. Loads read the file under the library's lock.
#include <array>
#include <bit>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/try.h"
#include "formats/data/kelvaro3.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "vm/heap.h"

namespace libs::data_lib {

using data::kelvaro3::Kelvaro3Section;
using data::kelvaro3::Kelvaro3Table;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Each script function here is a small body bound to a Handle, and all the bodies work on one
// mutex-guarded state with a slot for each info section and a single blob. Loading cuts the wanted
// part out of the map file and keeps it as raw bytes with a cursor at its start. Later calls
// decode from that cursor and move it on; nothing rewinds it except dropping the data and loading
// it again. A script therefore loads, reads in file order, then unloads.
constexpr const char* kMapFile = "Data/Kelvaro3Map.dat";

// The records stay undecoded. `cursor` is the byte offset of the next one, while `record_count`
// stays as loaded, however many have been read.
struct InfoSlot {
  std::vector<uint8_t> records;
  std::size_t cursor = 0;
  uint32_t record_count = 0;
};

struct Blob {
  std::vector<uint8_t> bytes;
  std::size_t cursor = 0;
};

struct Kelvaro3LoaderState {
  std::mutex mutex;
  std::array<std::optional<InfoSlot>, 3> info;
  std::optional<Blob> blob;
};

// The fields of one record, in file order: a 32-bit word or a NUL-ended string.
enum class Field : uint8_t { Word, Text };
constexpr Field W = Field::Word, T = Field::Text;
// Field k of a record goes to struct member k, so the order matters here. Text makes the length
// vary: four words with the texts "ab" and "" take 16 + 3 + 1 = 20 bytes, while a billboard record
// is 14 * 4 = 56.
constexpr std::array<Field, 6> kMapInfo = {W, T, W, W, W, T};
constexpr std::array<Field, 9> kObjectInfo = {W, T, W, W, W, W, W, W, W};
constexpr std::array<Field, 14> kBillboardInfo = {W, W, W, W, W, W, W, W, W, W, W, W, W, W};

std::span<const Field> record_fields(Kelvaro3Section s) {
  switch (s) {
    case Kelvaro3Section::MapInfo: return kMapInfo;
    case Kelvaro3Section::ObjectInfo: return kObjectInfo;
    case Kelvaro3Section::BillboardInfo: return kBillboardInfo;
  }
  return {};
}

// The whole map file of the game folder; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> read_map_file(const vm::Vm& machine) {
  const std::string joined = vm::join_path(machine.options.game_dir, kMapFile);
  // The fallback keeps a path to try when no match is found; the read then fails and the caller
  // gets nothing.
  const std::string path = core::hostpath::find_existing_ci(joined).value_or(joined);
  auto bytes = core::file::read_all(path, kMaxDataFileBytes);
  if (!bytes || !data::kelvaro3::check_header(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// What one registered function needs to know. The info bodies use `section`, load_blob uses
// `table`, and `name` appears in argument-count errors; a body that ignores a field is bound with
// its default.
struct Handle {
  std::shared_ptr<Kelvaro3LoaderState> state;
  Kelvaro3Section section = Kelvaro3Section::MapInfo;
  Kelvaro3Table table = Kelvaro3Table::MapData;
  const char* name = "";
};

// The reference points into the shared state, so callers hold the mutex for as long as they use
// it. The section's value is the array index and must be below 3.
std::optional<InfoSlot>& slot_of(const Handle& h) { return h.state->info[static_cast<std::size_t>(h.section)]; }

// A section already loaded answers true without touching the file and keeps its cursor, so reading
// from the first record again takes an unload first. A failed load leaves the slot empty, and the
// next call tries again.
VmResult<HllRet> load_info(const Handle& h, HllContext& ctx, std::span<HllValue>) {
  std::lock_guard lock(h.state->mutex);
  auto& slot = slot_of(h);
  if (!slot) {
    if (auto file = read_map_file(ctx.vm)) {
      if (auto section = data::kelvaro3::load_section(*file, h.section))
        slot = InfoSlot{std::move(section->records), 0, section->record_count};
    }
  }
  return vm::ret::Bool{slot.has_value()};
}

VmResult<HllRet> unload_info(const Handle& h, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(h.state->mutex);
  const bool had = slot_of(h).has_value();
  slot_of(h).reset();
  return vm::ret::Bool{had};
}

// -1 means not loaded, which a script can tell from 0, a loaded section without records.
VmResult<HllRet> info_count(const Handle& h, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(h.state->mutex);
  const auto& slot = slot_of(h);
  return vm::ret::Int{slot ? static_cast<int32_t>(slot->record_count) : -1};
}

using FieldValue = std::variant<int32_t, std::vector<uint8_t>>;

// Works in two steps: the whole record is decoded under the lock, then written to the struct with
// the lock released. False means only that the section is not loaded; reading past the last record
// is an error, so scripts go by the count.
VmResult<HllRet> get_info(const Handle& h, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(h.name, args, 1));
  const int32_t s = TRY(arg::to_heap_slot(args[0]));
  std::vector<FieldValue> values;
  {
    std::lock_guard lock(h.state->mutex);
    auto& slot = slot_of(h);
    if (!slot) return vm::ret::Bool{false};
    core::Buffer in(std::span(slot->records).subspan(slot->cursor));
    for (Field f : record_fields(h.section)) {
      if (f == Field::Word) {
        auto v = in.read_i32();
        if (!v) return std::unexpected(VmError::message(v.error().message()));
        values.emplace_back(*v);
      } else {
        auto text = in.read_cstring_bytes();
        if (!text) return std::unexpected(VmError::message(text.error().message()));
        // A text past the string limit is refused as a short record is: the
        // cursor stays and nothing is written.
        TRY(vm::heap::check_string_size(text->size()));
        values.emplace_back(std::vector<uint8_t>(text->begin(), text->end()));
      }
    }
    // The buffer began at the old cursor, so its position is the record's length: a billboard
    // record at 56 moves the cursor to 112. Any failed field returns before this.
    slot->cursor += in.pos();
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto var = static_cast<int32_t>(k);
    // Looked up afresh for each field, as the pass before may have allocated a string and changed
    // the heap.
    const vm::Page* page = ctx.vm.heap.live_page(s);
    if (!page || k >= page->values.size()) return std::unexpected(VmError::out_of_bounds_page_access(s, var));
    // A field goes only into a member declared to hold its kind: a word over
    // a reference, or a string released from an int member, would corrupt
    // the heap. A mismatched member keeps its value.
    const int32_t declared = vm::page::var_decl(*page, ctx.vm.image, var).data;
    const bool string_member = declared == script::ain::code_of(script::AinDataType::String);
    if (const auto* w = std::get_if<int32_t>(&values[k])) {
      if (!script::ain::is_heap_ref_type(declared)) TRY(vm::heap::write_var(ctx.vm.heap, s, var, *w));
    } else if (string_member) {
      const auto& text = std::get<std::vector<uint8_t>>(values[k]);
      const int32_t str = vm::heap::alloc_string(ctx.vm.heap, core::VexlonString::from_slice(text));
      TRY(vm::assign_page_var(ctx.vm, s, var, script::ain::code_of(script::AinDataType::String), str, ctx.host));
    }
  }
  return vm::ret::Bool{true};
}

// Map data and map sound share the one blob, so loading either replaces the other. The old blob
// goes before the file is read, and a failed load leaves none.
VmResult<HllRet> load_blob(const Handle& h, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(h.name, args, 1));
  const int32_t map = TRY(arg::to_int(args[0]));
  std::lock_guard lock(h.state->mutex);
  h.state->blob.reset();
  const auto file = read_map_file(ctx.vm);
  if (!file) return vm::ret::Bool{false};
  auto blob = data::kelvaro3::load_map_blob(*file, h.table, map);
  if (!blob) return vm::ret::Bool{false};
  // An entry can be found yet hold no blob: the call answers true, and the getters then answer
  // false.
  if (*blob) h.state->blob = Blob{std::move(**blob), 0};
  return vm::ret::Bool{true};
}

VmResult<HllRet> unload_blob(const Handle& h, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(h.state->mutex);
  const bool had = h.state->blob.has_value();
  h.state->blob.reset();
  return vm::ret::Bool{had};
}

// The next n bytes of the blob as a little-endian word, consumed; nothing
// (and nothing consumed) when fewer are left.
std::optional<uint32_t> take(const Handle& h, std::size_t n) {
  std::lock_guard lock(h.state->mutex);
  auto& b = h.state->blob;
  // The cursor never passes the end, so the unsigned subtraction cannot wrap. With 10 bytes and
  // the cursor at 8, a 4-byte take gives nothing, but two single bytes can still be read.
  if (!b || b->bytes.size() - b->cursor < n) return std::nullopt;
  uint32_t w = 0;
  // Bytes 34 12 00 00 give 0x1234. `n` must not exceed 4, or the shift would reach the word's
  // width.
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<uint32_t>(b->bytes[b->cursor + i]) << (8 * i);
  b->cursor += n;
  return w;
}

// The byte is widened without sign, so FF arrives as 255.
VmResult<HllRet> get_byte(const Handle& h, HllContext&, std::span<HllValue> args) {
  TRY(need(h.name, args, 1));
  const auto v = take(h, 1);
  if (!v) return vm::ret::Bool{false};
  TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*v)));
  return vm::ret::Bool{true};
}

VmResult<HllRet> get_int(const Handle& h, HllContext&, std::span<HllValue> args) {
  TRY(need(h.name, args, 1));
  const auto v = take(h, 4);
  if (!v) return vm::ret::Bool{false};
  TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*v)));
  return vm::ret::Bool{true};
}

// The word's bits are reinterpreted, not converted: bytes 00 00 80 3F give 1.0.
VmResult<HllRet> get_float(const Handle& h, HllContext&, std::span<HllValue> args) {
  TRY(need(h.name, args, 1));
  const auto v = take(h, 4);
  if (!v) return vm::ret::Bool{false};
  TRY(arg::set_ref_float_at(args, 0, std::bit_cast<float>(*v)));
  return vm::ret::Bool{true};
}

using Body = VmResult<HllRet> (*)(const Handle&, HllContext&, std::span<HllValue>);

// The closure owns its Handle, whose shared pointer keeps the state alive as long as any of the
// functions exists.
vm::HllFunction with(Handle h, Body body) {
  return vm::make_hll_function(
      [h = std::move(h), body](HllContext& ctx, std::span<HllValue> args) { return body(h, ctx, args); });
}

}  // namespace

vm::HllLibrary register_kelvaro3_loader() {
  auto state = std::make_shared<Kelvaro3LoaderState>();
  auto lib = vm::HllLibrary::create("Kelvaro3Loader");
  struct Section {
    Kelvaro3Section kind;
    const char *load, *unload, *count, *get, *get_name;
  };
  const Section sections[] = {
      {Kelvaro3Section::MapInfo, "LoadMapInfo", "UnloadMapInfo", "GetMapInfoCount", "GetMapInfo",
       "Kelvaro3Loader.GetMapInfo"},
      {Kelvaro3Section::ObjectInfo, "LoadObjectInfo", "UnloadObjectInfo", "GetObjectInfoCount", "GetObjectInfo",
       "Kelvaro3Loader.GetObjectInfo"},
      {Kelvaro3Section::BillboardInfo, "LoadBillboardInfo", "UnloadBillboardInfo", "GetBillboardInfoCount",
       "GetBillboardInfo", "Kelvaro3Loader.GetBillboardInfo"},
  };
  for (const auto& s : sections) {
    lib.add(s.load, with({state, s.kind}, load_info));
    lib.add(s.unload, with({state, s.kind}, unload_info));
    lib.add(s.count, with({state, s.kind}, info_count));
    lib.add(s.get, with({state, s.kind, Kelvaro3Table::MapData, s.get_name}, get_info));
  }
  lib.add("LoadMapData", with({state, {}, Kelvaro3Table::MapData, "Kelvaro3Loader.LoadMapData"}, load_blob));
  lib.add("UnloadMapData", with({state}, unload_blob));
  lib.add("LoadMapSound", with({state, {}, Kelvaro3Table::MapSound, "Kelvaro3Loader.LoadMapSound"}, load_blob));
  lib.add("UnloadMapSound", with({state}, unload_blob));
  // The getters name no table; they read from whichever blob was loaded last, all advancing the
  // same cursor.
  lib.add("GetByte", with({state, {}, {}, "Kelvaro3Loader.GetByte"}, get_byte));
  lib.add("GetInt", with({state, {}, {}, "Kelvaro3Loader.GetInt"}, get_int));
  lib.add("GetFloat", with({state, {}, {}, "Kelvaro3Loader.GetFloat"}, get_float));
  lib.add_unimplemented("GetString");
  return lib;
}

}  // namespace libs::data_lib
