// The InstallInfo library: how the game was installed, as far as the engine
// knows it.
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/core_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;

namespace {

// The answers of GetInstallMediaType.
constexpr int32_t kMediaPackage = 1;
constexpr int32_t kMediaDownload = 2;

int32_t install_media_type(const std::optional<std::string>& location) {
  if (!location) return kMediaPackage;
  std::string_view last = *location;
  if (const auto cut = last.rfind('\\'); cut != std::string_view::npos) last.remove_prefix(cut + 1);
  // A download copy is installed into a folder whose name begins "DL".
  return last.starts_with("DL") ? kMediaDownload : kMediaPackage;
}

}  // namespace

vm::HllLibrary register_install_info_library() {
  auto lib = vm::HllLibrary::create("InstallInfo");
  lib.add("IsInstalledGame", vm::make_hll_function([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("InstallInfo.IsInstalledGame", 1, 0));
            return vm::ret::Bool{false};
          }));
  lib.add("GetInstallMediaType", vm::make_hll_function([](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            return vm::ret::Int{install_media_type(ctx.vm.options.install_location)};
          }));
  return lib;
}

}  // namespace libs::core_lib
