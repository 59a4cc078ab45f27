// vmMapLoader: one older "Map" file of the game folder at a time, in the
// library state's own slot (apart from the newer loader's), asked for its
// size, base CGs, movement grid, figures, counters and id.
#include <filesystem>

#include <fmt/format.h>

#include "core/file.h"
#include "core/try.h"
#include "dungeon/paths.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// Map files hold a few kilobytes; a file far larger is not read.
constexpr uint64_t kMaxMapBytes = uint64_t{64} << 20;

// The map file of `number`: a regular file inside the game folder, or none.
std::optional<std::string> map_file(const vm::VmOptions& options, int32_t number) {
  const auto found = ::dungeon::find_game_file(options.game_dir, fmt::format("Map/{:04d}.map", number));
  std::error_code ec;
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return std::nullopt;
  return found;
}

// A body whose N integer arguments are read first, then run under the state's lock.
template <std::size_t N, typename Fn>
vm::HllFunction on_map(const hll::StateHandle& state, Fn fn) {
  return vm::make_hll_function([state, fn](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    std::array<int32_t, N + 1> v{};
    for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(a, i));
    return ret::Int{state->with([&](hll::HllState& hs) { return fn(hs.vm_map_loader, v); })};
  });
}

}  // namespace

void add_map_loader_bodies(Bodies& b, const hll::StateHandle& state) {
  using Map = ::dungeon::LegacyMap;
  b["Exist"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    return ret::Int{map_file(ctx.vm.options, TRY(arg::int_at(a, 0))) ? 1 : 0};
  });
  b["New"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t number = TRY(arg::int_at(a, 0));
    return ret::Int{state->with([&](hll::HllState& hs) {
      // Emptied first: a failed load leaves no map.
      ::dungeon::clear_map(hs.vm_map_loader);
      const auto path = map_file(ctx.vm.options, number);
      if (!path) return 0;
      auto bytes = core::file::read_all(*path, kMaxMapBytes);
      if (!bytes) return 0;
      return hs.vm_map_loader.load(std::move(*bytes)) ? 1 : 0;
    })};
  });
  b["Release"] = on_map<0>(state, [](Map& m, auto&) {
    ::dungeon::clear_map(m);
    return 1;
  });
  b["GetWidth"] = on_map<0>(state, [](Map& m, auto&) { return m.width(); });
  b["GetHeight"] = on_map<0>(state, [](Map& m, auto&) { return m.height(); });
  b["GetBaseCG"] = on_map<1>(state, [](Map& m, auto& v) { return m.base_cg(v[0]); });
  b["GetNumofBaseCG"] = on_map<0>(state, [](Map& m, auto&) { return m.base_cg_count(); });
  // Without a map the answer is -1, as for every other query of the library;
  // cells outside a loaded map answer 0.
  b["IsMove"] = on_map<2>(state, [](Map& m, auto& v) { return m.loaded() ? m.is_move(v[0], v[1]) : -1; });
  b["GetFigure"] = on_map<2>(state, [](Map& m, auto& v) { return m.figure(v[0], v[1]); });
  b["GetItemNum"] = on_map<0>(state, [](Map& m, auto&) { return m.info_word(Map::kItemCount); });
  b["GetGoldNum"] = on_map<0>(state, [](Map& m, auto&) { return m.info_word(Map::kGoldCount); });
  b["GetTurnNum"] = on_map<0>(state, [](Map& m, auto&) { return m.info_word(Map::kTurnCount); });
  b["GetLevel"] = on_map<0>(state, [](Map& m, auto&) { return m.info_word(Map::kLevel); });
  b["GetID"] = on_map<0>(state, [](Map& m, auto&) { return m.id(); });
}

}  // namespace libs::legacy
