// What the file and data libraries share: the argument-count errors, binding a
// library's state object to its function bodies, and the game folder and save
// folder mappings of script paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/hostpath.h"

#include "vm/native_call.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::data_lib {

// "expected at least 3 HLL arguments": the fixed form several functions use.
inline vm::VmError too_few(std::size_t n) {
  return vm::VmError::message(fmt::format("expected at least {} HLL arguments", n));
}

// "File.Read: expected at least 1 arguments, got 0": the named form.
inline vm::VmResult<void> need(std::string_view name, std::span<const vm::HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  return std::unexpected(
      vm::VmError::message(fmt::format("{}: expected at least {} arguments, got {}", name, n, args.size())));
}

// A function body that works on the library's state object.
template <typename State>
using Body = vm::VmResult<vm::HllRet> (*)(State&, vm::HllContext&, std::span<vm::HllValue>);

template <typename State>
vm::HllFunction bind(std::shared_ptr<State> s, Body<State> body) {
  return vm::make_hll_function(
      [s = std::move(s), body](vm::HllContext& ctx, std::span<vm::HllValue> args) { return body(*s, ctx, args); });
}

// Size limits of the files a script names, each far above what games ship, so
// that a huge or sparse file in a game or save folder is refused before it is
// read instead of filling memory. Text becomes one script string, whose own
// limit it shares; binary data files (records, tables, maps, archives of
// data) get four times that.
inline constexpr uint64_t kMaxTextFileBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxDataFileBytes = uint64_t{256} << 20;

// The host file a script names for reading: the save folder, then the game
// folder; "" when the name would leave them.
inline std::string read_path(const vm::Vm& machine, const core::VexlonString& name) {
  std::string path = vm::find_game_file(machine.options, name);
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(path, ec)) return path;
  // The mapped path stays inside its folder; only the letter case of its
  // components is matched against what exists.
  return core::hostpath::find_existing_ci(path).value_or(path);
}

// The game folder's canonical form. What a library picks from a listing of
// the game folder by itself, not by a script's path, is held to it, as reads
// of the game folder are: a link that leads out of it is passed over.
inline std::string canonical_game_folder(const vm::VmOptions& options) {
  if (const auto& roots = options.context->roots()) return roots->game_canonical;
  return core::hostpath::canonicalize_lenient(options.game_dir).value_or(options.game_dir);
}

// The host file a script names for writing or deleting: always under the save
// folder; "" when the name would leave it. With `made`, the folders the
// mapping created are listed there.
inline std::string write_path(const vm::Vm& machine, const core::VexlonString& name,
                              std::vector<std::string>* made = nullptr) {
  return vm::resolve_save_path(machine.options, name, made);
}

}  // namespace libs::data_lib
