// MapLoader: one numbered "MAP" file at a time in the library state's slot,
// asked for its level, turn, move grid and figures, and its two images put
// into sprites.
#include <filesystem>

#include <fmt/format.h>

#include "dungeon/paths.h"
#include "formats/archive/archive.h"
#include "gfx/sprite.h"
#include "hll/args.h"
#include "libs/dungeon/dungeon_lib.h"
#include "vm/vm.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;

// The map file of `number` under the game folder; none when it is not a
// regular file inside that folder.
std::optional<std::string> map_file(const vm::VmOptions& options, int32_t number) {
  // The number is padded to at least four digits: 7 looks for Map/0007.map and 12345 for
  // Map/12345.map.
  const auto found = ::dungeon::find_game_file(options.game_dir, fmt::format("Map/{:04d}.map", number));
  std::error_code ec;
  // Passing an error code makes a failed file query come back as false instead of throwing, so a
  // directory or an unreadable entry counts as no map.
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return std::nullopt;
  return found;
}

vm::VmError count_error(std::string_view name, std::size_t got) {
  return vm::VmError::message(std::string(name) + ": expected at least 1 args, got " + std::to_string(got));
}

// The returned closure holds its own copies of the state handle and of `fn`, so it can be called
// long after the function that built it has returned.
template <typename Fn>
vm::HllFunction function(const hll::StateHandle& state, Fn fn) {
  return vm::make_hll_function(
      [state, fn](vm::HllContext& c, std::span<vm::HllValue> args) -> Result { return fn(c, args, state); });
}

}  // namespace

// Every entry that needs the loaded map reaches the same `hs.map_loader` through the state handle.
// Load replaces its contents, Release empties it, and the queries and image calls use whatever is
// there at that moment.
Bodies map_loader_bodies(const hll::StateHandle& state) {
  Bodies b;
  b["Load"] =
      function(state, [](vm::HllContext& c, std::span<vm::HllValue> args, const hll::StateHandle& st) -> Result {
        // Both argument checks come before the state is touched, so a malformed call returns an
        // error and leaves the current map loaded.
        if (args.empty()) return std::unexpected(count_error("MapLoader.Load", 0));
        auto number = hll::hll_arg::int_at(args, 0);
        if (!number) return std::unexpected(number.error());
        // A missing file, one that cannot be opened and one the loader rejects all give the script
        // false; only bad arguments raise an error.
        const bool ok = st->with([&](hll::HllState& hs) {
          // Emptied first: a failed load leaves no map.
          ::dungeon::clear_map(hs.map_loader);
          const auto path = map_file(c.vm.options, *number);
          if (!path) return false;
          auto content = archive::open_mapped(*path, false);
          if (!content) return false;
          // `bytes` belongs to `content`, which ends with this lambda, so the loader is handed a
          // vector of its own.
          const core::Bytes bytes = content->bytes();
          return hs.map_loader.load(std::vector<uint8_t>(bytes.begin(), bytes.end())).has_value();
        });
        return vm::ret::Bool{ok};
      });
  b["Release"] = function(state, [](vm::HllContext&, std::span<vm::HllValue>, const hll::StateHandle& st) -> Result {
    st->with([](hll::HllState& hs) { ::dungeon::clear_map(hs.map_loader); });
    return vm::ret::Void{};
  });
  // Only the file is looked for: it is not opened or parsed, so true does not promise that Load
  // will succeed. The loaded map stays as it is.
  b["IsExist"] =
      function(state, [](vm::HllContext& c, std::span<vm::HllValue> args, const hll::StateHandle&) -> Result {
        if (args.empty()) return std::unexpected(count_error("MapLoader.IsExist", 0));
        auto number = hll::hll_arg::int_at(args, 0);
        if (!number) return std::unexpected(number.error());
        return vm::ret::Bool{map_file(c.vm.options, *number).has_value()};
      });
  // Builds both image functions. `unit_back` is captured by value in the inner lambda because the
  // parameter is gone once this helper returns.
  const auto put_image = [&](bool unit_back) {
    return function(state,
                    [unit_back](vm::HllContext&, std::span<vm::HllValue> args, const hll::StateHandle& st) -> Result {
                      auto sprite = hll::hll_arg::int_at(args, 0);
                      if (!sprite) return std::unexpected(sprite.error());
                      const bool ok = st->with([&](hll::HllState& hs) {
                        // Negative numbers are refused before the cast to unsigned, where -1 would
                        // turn into 4294967295. The graphics test must come first, as the next
                        // line dereferences it.
                        if (!hs.gfx || *sprite < 0) return false;
                        gfx::Sprite* sp = gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(*sprite));
                        if (!sp) return false;
                        return unit_back ? hs.map_loader.load_unit_back_cg(*sp, hs.gfx->scene)
                                         : hs.map_loader.load_cg(*sp, hs.gfx->scene);
                      });
                      return vm::ret::Bool{ok};
                    });
  };
  b["LoadCG"] = put_image(false);
  b["LoadUnitBackCG"] = put_image(true);
  // Builds both per-square queries, which share their argument reading and differ only in the
  // loader call and the result type.
  const auto square = [&](bool figure) {
    return function(state,
                    [figure](vm::HllContext&, std::span<vm::HllValue> args, const hll::StateHandle& st) -> Result {
                      if (args.size() < 2)
                        return std::unexpected(vm::VmError::message("expected at least 2 HLL arguments"));
                      auto x = hll::hll_arg::int_at(args, 0);
                      if (!x) return std::unexpected(x.error());
                      auto y = hll::hll_arg::int_at(args, 1);
                      if (!y) return std::unexpected(y.error());
                      // The return type is spelled out because the two branches give an Int and a
                      // Bool, and a lambda cannot deduce one type from both.
                      return st->with([&](hll::HllState& hs) -> vm::HllRet {
                        if (figure) return vm::ret::Int{hs.map_loader.figure(*x, *y)};
                        return vm::ret::Bool{hs.map_loader.is_move(*x, *y)};
                      });
                    });
  };
  b["IsMove"] = square(false);
  b["GetFigure"] = square(true);
  b["GetLevel"] = function(state, [](vm::HllContext&, std::span<vm::HllValue>, const hll::StateHandle& st) -> Result {
    return st->with([](hll::HllState& hs) -> vm::HllRet { return vm::ret::Int{hs.map_loader.level()}; });
  });
  b["GetTurn"] = function(state, [](vm::HllContext&, std::span<vm::HllValue>, const hll::StateHandle& st) -> Result {
    return st->with([](hll::HllState& hs) -> vm::HllRet { return vm::ret::Int{hs.map_loader.turn()}; });
  });
  return b;
}

}  // namespace libs::dungeon
