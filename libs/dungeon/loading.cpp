// Loading a dungeon into a view: BeginLoad by number from the source of the
// view's version (the dungeon archive, the maze generator with the texture
// library, or the numbered map files), and LoadFromFile and LoadTexture from
// paths the script names. Script paths are found in the game folder only,
// never in the host's save folder; one that would leave it reads as missing.
#include <filesystem>

#include "core/hostpath.h"
#include "dungeon/error.h"
#include "dungeon/generator.h"
#include "dungeon/paths.h"
#include "dungeon/polyobj.h"
#include "formats/archive/archive.h"
#include "formats/archive/dlf.h"
#include "hll/args.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/dungeon/view_access.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using ::dungeon::DungeonContext;

vm::VmError count_error(std::string_view name, std::size_t need, std::size_t got) {
  return vm::VmError::message(std::string(name) + ": expected at least " + std::to_string(need) + " args, got " +
                              std::to_string(got));
}

vm::VmError dungeon_error(const char* context, std::string message) {
  return vm::VmError::message(::dungeon::DungeonError::format_error(context, std::move(message)).message());
}

// The whole of a regular file, or nothing.
std::optional<archive::SharedBytes> read_file(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = archive::open_mapped(path, true);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<archive::SharedBytes> read_game_file(const std::optional<std::string>& game_dir, std::string_view name) {
  if (!game_dir) return std::nullopt;
  const auto path = ::dungeon::find_game_file(*game_dir, name);
  if (!path) return std::nullopt;
  return read_file(*path);
}

// Replaces `table` with what `read` makes of the bytes, or with nothing when
// the reader fails.
template <typename T, typename Read>
void replace_from(std::optional<T>& table, core::Bytes bytes, Read read) {
  auto parsed = read(bytes);
  if (parsed)
    table = std::move(*parsed);
  else
    table.reset();
}

// Algorithms of BeginLoad once both locks are held; false for every load
// failure, an error for the two refusals.
vm::VmResult<bool> begin_load(hll::HllState& hs, DungeonContext& ctx, int32_t num) {
  using ::dungeon::DungeonVersion;
  if (ctx.loaded) return std::unexpected(dungeon_error("DrawDungeon", "Dungeon is already loaded"));
  std::optional<::dungeon::PolyObj> objects;
  switch (ctx.version) {
    case DungeonVersion::DrawDungeon1: {
      auto content = read_game_file(hs.game_dir, "Data/DungeonData.dlf");
      if (!content) return false;
      auto dlf = archive::DlfArchive::create(std::move(*content));
      if (!dlf) return false;
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t slot = static_cast<uint32_t>(num) * 3u + k;
        if (slot >= archive::DlfArchive::kSlots) continue;
        const auto entry = (*dlf)->get(static_cast<int32_t>(slot));
        if (!entry) continue;
        if (k == 0) replace_from(ctx.dgn, entry->bytes(), [](core::Bytes b) { return ::dungeon::dgn::read(b, false); });
        if (k == 1) replace_from(ctx.dtx, entry->bytes(), [](core::Bytes b) { return ::dungeon::dtx::read(b); });
        if (k == 2) replace_from(ctx.tes, entry->bytes(), [](core::Bytes b) { return ::dungeon::tes::read(b); });
      }
      break;
    }
    case DungeonVersion::DrawDungeon2: {
      ctx.dgn = ::dungeon::generator::generate_maze_dungeon(num);
      const uint32_t seed = (static_cast<uint32_t>(num) * 25u) | 1u;
      if (auto dtl = read_game_file(hs.game_dir, "Data/Texture.dtl"))
        replace_from(ctx.dtx, dtl->bytes(), [seed](core::Bytes b) { return ::dungeon::dtx::read_dtl(b, seed); });
      else
        ctx.dtx.reset();
      break;
    }
    case DungeonVersion::DrawDungeon14: {
      if (auto f = read_game_file(hs.game_dir, ::dungeon::data_map_name(num, ".dgn")))
        replace_from(ctx.dgn, f->bytes(), [](core::Bytes b) { return ::dungeon::dgn::read(b, false); });
      if (auto f = read_game_file(hs.game_dir, ::dungeon::data_map_name(num, ".dtx")))
        replace_from(ctx.dtx, f->bytes(), [](core::Bytes b) { return ::dungeon::dtx::read(b); });
      if (auto f = read_game_file(hs.game_dir, ::dungeon::data_map_name(num, ".tes")))
        replace_from(ctx.tes, f->bytes(), [](core::Bytes b) { return ::dungeon::tes::read(b); });
      auto lin = read_game_file(hs.game_dir, "Data/PolyObj.lin");
      if (!lin) return false;
      auto index = ::dungeon::PolyObj::read(std::vector<uint8_t>(lin->bytes().begin(), lin->bytes().end()));
      if (!index) return false;
      objects = std::move(*index);
      break;
    }
    case DungeonVersion::DrawField:
      return std::unexpected(
          dungeon_error("DrawField", "DrawField uses LoadFromFile / LoadTexture rather than BeginLoad(num)"));
  }
  if (!ctx.dgn || !ctx.dtx || !hs.game_dir) return false;
  const auto images = ::dungeon::load_event_textures(*hs.game_dir);
  if (!images) return false;
  ctx.renderer = ::dungeon::DungeonRenderer::build(ctx.version, num, *ctx.dtx, *images, objects ? &*objects : nullptr);
  if (ctx.map) ctx.map->rebuild(ctx.version, *ctx.dgn, hs.gfx ? &hs.gfx->sprites : nullptr);
  ctx.loaded = true;
  return true;
}

// The path argument of LoadFromFile and LoadTexture: the script's name,
// decoded in the game's encoding, joined to the game folder and matched
// ignoring letter case. These are the game's own files, so a save folder the
// host keeps is not looked in; a name that would leave the game folder gives
// "", which reads as missing.
vm::VmResult<std::string> script_file(vm::HllContext& c, std::span<vm::HllValue> args, std::size_t i) {
  auto path = hll::hll_arg::string_at(args, i);
  if (!path) return std::unexpected(path.error());
  const vm::VmOptions& options = c.vm.options;
  return ::dungeon::find_game_file(options.game_dir, vm::script_path_text(*path, options.encoding()))
      .value_or(std::string());
}

// The sound table beside a texture table of the game folder: the same path
// with the extension "tes", matched ignoring letter case and held to the
// game folder.
std::optional<archive::SharedBytes> read_sounds_beside(const std::string& game_dir, const std::string& dtx_path) {
  const std::string wanted = std::filesystem::path(dtx_path).replace_extension("tes").string();
  const auto found = ::dungeon::resolve_case_insensitive(wanted);
  const auto root = core::hostpath::canonicalize_lenient(game_dir);
  if (!found || !root || !core::hostpath::resolves_under(*found, *root)) return std::nullopt;
  return read_file(*found);
}

}  // namespace

void add_loading_bodies(Bodies& b, const hll::StateHandle& state) {
  b["BeginLoad"] = vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(count_error("BeginLoad", 2, args.size()));
    auto surface = hll::hll_arg::int_at(args, 0);
    if (!surface) return std::unexpected(surface.error());
    auto num = hll::hll_arg::int_at(args, 1);
    if (!num) return std::unexpected(num.error());
    vm::VmResult<bool> out = false;
    with_view(state, *surface, [&](hll::HllState& hs, DungeonContext& ctx) { out = begin_load(hs, ctx, *num); });
    if (!out) return std::unexpected(out.error());
    return vm::ret::Bool{*out};
  });
  b["LoadFromFile"] = vm::make_hll_function([state](vm::HllContext& c, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 3) return std::unexpected(count_error("LoadFromFile", 3, args.size()));
    auto surface = hll::hll_arg::int_at(args, 0);
    if (!surface) return std::unexpected(surface.error());
    auto path = script_file(c, args, 1);
    if (!path) return std::unexpected(path.error());
    if (auto third = hll::hll_arg::int_at(args, 2); !third) return std::unexpected(third.error());
    int32_t out = 0;
    with_view(state, *surface, [&](hll::HllState& hs, DungeonContext& ctx) {
      const auto bytes = read_file(*path);
      if (!bytes) return;
      out = ctx.load_dgn(bytes->bytes(), hs.gfx ? &hs.gfx->sprites : nullptr) ? 1 : 0;
    });
    return vm::ret::Int{out};
  });
  b["LoadTexture"] = vm::make_hll_function([state](vm::HllContext& c, std::span<vm::HllValue> args) -> Result {
    if (args.size() < 2) return std::unexpected(count_error("LoadTexture", 2, args.size()));
    auto surface = hll::hll_arg::int_at(args, 0);
    if (!surface) return std::unexpected(surface.error());
    auto path = script_file(c, args, 1);
    if (!path) return std::unexpected(path.error());
    int32_t out = 0;
    with_view(state, *surface, [&](hll::HllState&, DungeonContext& ctx) {
      const auto dtx = read_file(*path);
      if (!dtx) return;
      const auto tes = read_sounds_beside(c.vm.options.game_dir, *path);
      out = ctx.load_textures(dtx->bytes(), tes ? tes->bytes() : core::Bytes{}) ? 1 : 0;
    });
    return vm::ret::Int{out};
  });
}

}  // namespace libs::dungeon
