// Lumewind2's dungeon data: one file per dungeon number in the save folder
// holding the script's record of the dungeon and the grid's cells, its test,
// load and save, and the copies of the whole set into a numbered save slot
// and back. Also InitLumewind2 and the binding of the field view.
//
// A load reads and checks the whole file (the record's page, its sizes, the
// cells) before it changes the script's record or the view. The slot copies
// read every source and write every copy before they remove anything, so a
// failure at any point loses no file.
#include <fmt/format.h>

#include <filesystem>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/log.h"
#include "core/try.h"
#include "dungeon/dsd.h"
#include "dungeon/paths.h"
#include "formats/archive/aar.h"
#include "formats/archive/archive.h"
#include "hll/args.h"
#include "libs/dungeon/lumewind2.h"
#include "libs/dungeon/pages.h"
#include "libs/dungeon/view_access.h"
#include "scene3d/data_archive.h"
#include "scene3d/plugin.h"
#include "script/ain_type.h"
#include "vm/script_paths.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;
namespace arg = hll::hll_arg;
namespace fs = std::filesystem;

// The file's header: four reserved words, the header size, the size of
// what follows, two reserved words.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kDataSizeAt = 20;
// No dungeon of the game comes near this; a larger file is refused before
// it is read.
constexpr uint64_t kMaxDungeonDataBytes = uint64_t{64} << 20;
// The slot copies' and the data files' extensions, compared ignoring case.
constexpr std::string_view kDataExt = "dsd";
constexpr std::string_view kCopyExt = "dsa";
constexpr int32_t kStruct = script::ain::code_of(script::AinDataType::Struct);

bool has_view(const hll::StateHandle& state, uint32_t sprite) {
  return state->with([&](hll::HllState& hs) { return hs.dungeon_views.contains(sprite); });
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A folder entry of the slot copies: its name and the text after its last dot.
struct Entry {
  std::string name;
  std::string ext;
};

// The canonical form of the folder the slot copies' folder lies in: the save
// folder, or the game folder of a machine that has none. What the copies
// read from their listing is held to it, as reads there are.
std::string data_folder_bound(const vm::VmOptions& options) {
  // The host's save folder has its canonical form already, made once with
  // the game's folders.
  if (const auto& roots = options.context->roots(); roots && !options.save_folder) return roots->save_canonical;
  const std::string& folder = options.save_folder ? *options.save_folder : options.game_dir;
  return core::hostpath::canonicalize_lenient(folder).value_or(folder);
}

// The folder's entries; one that is a link leading out of `bound` is passed
// over, so that no copy reads through it.
std::optional<std::vector<Entry>> list_folder(const std::string& folder, const std::string& bound) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec || folder.empty()) return std::nullopt;
  std::vector<Entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    if (!valid_utf8(name) || dot == std::string::npos) continue;
    std::error_code lec;
    if (it->is_symlink(lec) && !core::hostpath::resolves_under(it->path().string(), bound)) continue;
    std::string ext = name.substr(dot + 1);
    out.push_back({std::move(name), std::move(ext)});
  }
  return out;
}

std::string slot_prefix(int32_t slot) { return fmt::format("{:03}", slot); }

std::optional<std::vector<uint8_t>> read_regular(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = core::file::read_all(path, kMaxDungeonDataBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Writes every (name, bytes) into the folder, then removes the entries of
// `stale` that were not written; false at the first failed write, with
// nothing removed.
bool write_then_remove(const std::string& folder,
                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                       const std::vector<std::string>& stale) {
  for (const auto& [name, bytes] : files) {
    if (auto w = core::file::write_atomic((fs::path(folder) / name).string(), bytes); !w) {
      core::logging::warn("Lumewind2: could not write {}: {}", name, w.error().message());
      return false;
    }
  }
  for (const std::string& name : stale) {
    bool written = false;
    for (const auto& f : files) written = written || f.first == name;
    if (!written) (void)core::file::remove_file(fs::path(folder) / name);
  }
  return true;
}

// The dungeon data file of `number` as it stands in the folder, letter case
// ignored; empty without a save folder.
std::string existing_data_path(const vm::VmOptions& options, int32_t number) {
  const std::string folder = dungeon_data_folder(options);
  if (folder.empty()) return {};
  const std::string joined = (fs::path(folder) / dungeon_data_name(number)).string();
  return ::dungeon::resolve_case_insensitive(joined).value_or(joined);
}

// The parts of a dungeon data file, read and checked whole; the record's
// page waits in a slot of its own until the caller adopts or drops it.
struct LoadedData {
  int32_t record_page = -1;
  ::dungeon::Dgn grid;
};

vm::VmResult<LoadedData> parse_data(vm::Vm& vm, std::span<const uint8_t> bytes, int32_t record_type) {
  core::Buffer r(bytes.data(), bytes.size());
  r.seek(kHeaderBytes);
  vm::OptPage page = TRY(read_struct(r, vm, record_type));
  LoadedData out;
  out.record_page = vm::heap::alloc_page(vm.heap, std::move(page));
  auto rest = [&]() -> vm::VmResult<void> {
    const int32_t size = TRY(global_struct_int_field(vm, out.record_page, "xyzMapSize"));
    std::array<uint32_t, 3> n{};
    const char* names[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < 3; ++i)
      n[i] = static_cast<uint32_t>(std::max(TRY(global_struct_int_field(vm, size, names[i])), 0));
    core::Buffer cells(bytes.data() + r.pos(), bytes.size() - r.pos());
    auto grid = ::dungeon::field::read_dsd_cells(cells, n[0], n[1], n[2]);
    if (!grid) return std::unexpected(vm::VmError::message(grid.error().message()));
    out.grid = std::move(*grid);
    return {};
  }();
  if (!rest) {
    vm::heap::unref(vm.heap, out.record_page);
    return std::unexpected(rest.error());
  }
  return out;
}

bool header_ok(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) return false;
  const auto word = [&](std::size_t i) { return core::u32_at(bytes, i * 4); };
  for (std::size_t i : {0, 1, 2, 3, 6, 7})
    if (word(i) != 0) return false;
  return word(4) == kHeaderBytes && word(5) == static_cast<uint32_t>(bytes.size() - kHeaderBytes);
}

Result data_load(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                 const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.DungeonDataLoad", 2));
  const int32_t number = TRY(arg::int_at(args, 0));
  const int32_t record = TRY(arg::heap_slot_at(args, 1));
  const uint32_t sprite = party->field_sprite();
  if (!has_view(state, sprite)) return vm::ret::Bool{false};
  const std::string path = existing_data_path(ctx.vm.options, number);
  const auto bytes = path.empty() ? std::nullopt : read_regular(path);
  if (!bytes || !header_ok(*bytes)) return vm::ret::Bool{false};
  const vm::Page* rec = ctx.vm.heap.live_page(record);
  if (!rec) return std::unexpected(vm::VmError::invalid_page_index(record));
  if (rec->page_type != vm::PageType::StructPage) return std::unexpected(vm::VmError::message("expected STRUCT_PAGE"));
  const int32_t member = TRY(struct_slot_index(ctx.vm, rec->index, "m_dsd"));
  // The record's page must be of the type the member declares.
  const int32_t record_type =
      ctx.vm.image.structs[static_cast<std::size_t>(rec->index)].members[static_cast<std::size_t>(member)].type.struc;
  LoadedData data = TRY(parse_data(ctx.vm, *bytes, record_type));
  std::vector<std::array<int32_t, 3>> walked;
  const ::dungeon::Dgn& g = data.grid;
  for (uint32_t i = 0; i < g.cells.size(); ++i)
    if (g.cells[i].walked != 0)
      walked.push_back({static_cast<int32_t>(i % g.size_x), static_cast<int32_t>(i / g.size_x % g.size_y),
                        static_cast<int32_t>(i / g.size_x / g.size_y)});
  const bool installed = with_view(state, static_cast<int32_t>(sprite), [&](hll::HllState& hs, DungeonContext& view) {
    view.install_dungeon(std::move(data.grid), hs.gfx ? &hs.gfx->sprites : nullptr);
    if (view.map && view.dgn)
      for (const auto& [x, y, z] : walked) view.map->reveal_cell(view.version, *view.dgn, x, y, z, true);
  });
  if (!installed) {
    vm::heap::unref(ctx.vm.heap, data.record_page);
    return vm::ret::Bool{false};
  }
  TRY(vm::assign_page_var(ctx.vm, record, member, kStruct, data.record_page, ctx.host));
  return vm::ret::Bool{true};
}

Result data_save(vm::HllContext& ctx, std::span<vm::HllValue> args, const hll::StateHandle& state,
                 const FieldPartyHandle& party) {
  TRY(need_args(args, "Lumewind2.DungeonDataSave", 2));
  const int32_t number = TRY(arg::int_at(args, 0));
  const int32_t record = TRY(arg::heap_slot_at(args, 1));
  const uint32_t sprite = party->field_sprite();
  std::optional<std::vector<uint8_t>> cells;
  with_view(state, static_cast<int32_t>(sprite), [&](hll::HllState&, DungeonContext& view) {
    if (view.dgn) cells = ::dungeon::field::write_dsd_cells(*view.dgn);
  });
  if (!cells) return vm::ret::Bool{false};
  core::BufferWriter w;
  for (uint32_t v : {0u, 0u, 0u, 0u, static_cast<uint32_t>(kHeaderBytes), 0u, 0u, 0u}) w.write_u32(v);
  const int32_t dsd = TRY(global_struct_int_field(ctx.vm, record, "m_dsd"));
  TRY(write_struct(w, ctx.vm, dsd));
  w.write_bytes_at(*cells);
  const std::size_t end = w.pos();
  w.set_pos(kDataSizeAt);
  w.write_u32(static_cast<uint32_t>(end - kHeaderBytes));
  w.set_pos(end);
  const std::string folder = dungeon_data_folder(ctx.vm.options);
  if (folder.empty()) return vm::ret::Bool{false};
  const std::string path = (fs::path(folder) / dungeon_data_name(number)).string();
  if (auto written = core::file::write_atomic(path, w.bytes()); !written) {
    core::logging::warn("Lumewind2: could not write {}: {}", dungeon_data_name(number), written.error().message());
    return vm::ret::Bool{false};
  }
  return vm::ret::Bool{true};
}

Result to_save_data(vm::HllContext& ctx, std::span<vm::HllValue> args) {
  TRY(need_args(args, "Lumewind2.DungeonDataToSaveData", 1));
  const int32_t slot = TRY(arg::int_at(args, 0));
  const std::string folder = dungeon_data_folder(ctx.vm.options);
  if (folder.empty()) return vm::ret::Bool{false};
  (void)core::file::create_folders(folder);
  const auto entries = list_folder(folder, data_folder_bound(ctx.vm.options));
  if (!entries) return vm::ret::Bool{false};
  const std::string prefix = slot_prefix(slot);
  std::vector<std::string> stale;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
  for (const Entry& e : *entries) {
    if (e.ext.size() != 3 || std::tolower(static_cast<unsigned char>(e.ext[0])) != 'd') continue;
    if (equal_ignoring_case(e.ext, kCopyExt) && e.name.starts_with(prefix)) {
      stale.push_back(e.name);
    } else if (equal_ignoring_case(e.ext, kDataExt)) {
      auto bytes = read_regular((fs::path(folder) / e.name).string());
      if (!bytes) return vm::ret::Bool{false};
      copies.emplace_back(prefix + e.name.substr(0, e.name.rfind('.')) + ".DSA", std::move(*bytes));
    }
  }
  return vm::ret::Bool{write_then_remove(folder, copies, stale)};
}

Result from_save_data(vm::HllContext& ctx, std::span<vm::HllValue> args) {
  TRY(need_args(args, "Lumewind2.DungeonDataFromSaveData", 1));
  const int32_t slot = TRY(arg::int_at(args, 0));
  const std::string folder = dungeon_data_folder(ctx.vm.options);
  const auto entries = folder.empty() ? std::nullopt : list_folder(folder, data_folder_bound(ctx.vm.options));
  if (!entries) return vm::ret::Bool{false};
  const std::string prefix = slot_prefix(slot);
  std::vector<std::string> current;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> restored;
  for (const Entry& e : *entries) {
    if (e.ext.size() == 3 && equal_ignoring_case(e.ext, kDataExt)) {
      current.push_back(e.name);
    } else if (equal_ignoring_case(e.ext, kCopyExt) && e.name.starts_with(prefix) && e.name.size() > prefix.size()) {
      auto bytes = read_regular((fs::path(folder) / e.name).string());
      if (!bytes) return vm::ret::Bool{false};
      const std::string rest = e.name.substr(prefix.size());
      restored.emplace_back(rest.substr(0, rest.rfind('.')) + ".DSD", std::move(*bytes));
    }
  }
  return vm::ret::Bool{write_then_remove(folder, restored, current)};
}

// Opens the game's 3-D data for the library state's own variant-2 plugin:
// "Data/3DData.red" when the game has it, else its "3d.afa" archives.
void open_field_3d_data(hll::HllState& hs) {
  if (!hs.game_dir) return;
  const bool mmap = hs.crestor_host.use_mmap;
  const core::TextEncoding encoding = hs.crestor_host.encoding;
  std::shared_ptr<const archive::Archive> data;
  const std::string red = ::dungeon::join_path(*hs.game_dir, scene3d::crestor::kArchiveName2);
  if (const auto path = scene3d::crestor::resolve_path_ci(red)) {
    std::error_code ec;
    if (fs::is_regular_file(*path, ec))
      if (auto bytes = archive::open_mapped(*path, mmap))
        if (auto aar = archive::AarArchive::create(std::move(*bytes), encoding)) data = *aar;
  } else {
    data = scene3d::crestor::find_game_3d_archive(*hs.game_dir, mmap, encoding);
  }
  if (data) {
    hs.crestor_default =
        scene3d::crestor::new_plugin(static_cast<uint32_t>(scene3d::crestor::EngineVariant::kOrvick), data);
    hs.crestor_default.encoding = encoding;
  }
}

}  // namespace

vm::VmResult<void> need_args(std::span<vm::HllValue> args, const char* name, std::size_t need) {
  if (args.size() < need)
    return std::unexpected(
        vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, need, args.size())));
  return {};
}

std::string dungeon_data_name(int32_t number) { return fmt::format("Q6DGN{:03}.DSD", number); }

std::string dungeon_data_folder(const vm::VmOptions& options) {
  const std::string probe = vm::resolve_save_path(options, core::VexlonString::from_raw(dungeon_data_name(0)));
  if (probe.empty()) return {};
  return fs::path(probe).parent_path().string();
}

void add_lumewind2_data_bodies(Bodies& b, const hll::StateHandle& state, const FieldPartyHandle& party) {
  b["InitLumewind2"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue>) -> Result {
    state->with([](hll::HllState& hs) { open_field_3d_data(hs); });
    // Every call logs the unimplemented-function line, whether an archive
    // was found or not: the rest of the game's 3-D setup is not done here.
    core::logging::warn("WARNING: Unimplemented HLL function: Lumewind2.InitLumewind2");
    return vm::ret::Bool{true};
  });
  b["DungeonDataLoad"] = vm::make_hll_function(
      [state, party](vm::HllContext& ctx, std::span<vm::HllValue> args) { return data_load(ctx, args, state, party); });
  b["DungeonDataSave"] = vm::make_hll_function(
      [state, party](vm::HllContext& ctx, std::span<vm::HllValue> args) { return data_save(ctx, args, state, party); });
  b["DungeonDataExist"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.DungeonDataExist", 1));
    const int32_t number = TRY(arg::int_at(args, 0));
    const std::string path = existing_data_path(ctx.vm.options, number);
    std::error_code ec;
    return vm::ret::Bool{!path.empty() && fs::is_regular_file(path, ec)};
  });
  b["DungeonDataToSaveData"] = vm::make_hll_function(to_save_data);
  b["DungeonDataFromSaveData"] = vm::make_hll_function(from_save_data);
  b["Field_SetSprite"] = vm::make_hll_function([party](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    const int32_t sprite = TRY(arg::int_at(args, 0));
    party->with([&](FieldPartyState& s) { s.field_sprite = static_cast<uint32_t>(sprite); });
    return vm::ret::Bool{true};
  });
  b["Field_ClearPlayerMoveQueue"] = vm::make_hll_function([party](vm::HllContext&, std::span<vm::HllValue>) -> Result {
    party->with([](FieldPartyState& s) { s.player_move_queue.clear(); });
    return vm::ret::Void{};
  });
}

}  // namespace libs::dungeon
