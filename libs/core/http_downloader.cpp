// The HTTPDownloader library. The engine downloads nothing: of the library
// only the two text conversions between the game encoding and UTF-8 work,
// every other name answers a fixed value.
#include "core/encoding.h"
#include "core/hostpath.h"
#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace reg = hll::registry;

namespace {

core::VexlonString from_bytes(std::span<const uint8_t> bytes) {
  return core::VexlonString::from_raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::span<const uint8_t> bytes_of(const core::VexlonString& s) {
  return {reinterpret_cast<const uint8_t*>(s.view().data()), s.view().size()};
}

// Converts the referenced string in place; despite the names the game side
// is the game's current encoding, whatever it is.
vm::HllFunction convert_fn(std::string label, bool to_utf8) {
  return vm::make_hll_function([label, to_utf8](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.empty()) return std::unexpected(too_few_arguments(label, 1, 0));
    core::VexlonString* s = TRY(arg::to_ref_string(args[0]));
    const core::TextEncoding enc = core::encoding::current();
    if (to_utf8) {
      const std::string utf8 = core::encoding::decode(bytes_of(*s), enc);
      *s = core::VexlonString::from_raw(utf8);
    } else {
      const std::string text = core::hostpath::utf8_lossy(s->view());
      *s = from_bytes(core::encoding::encode(text, enc));
    }
    return vm::ret::Bool{true};
  });
}

}  // namespace

vm::HllLibrary register_http_downloader_library() {
  auto lib = vm::HllLibrary::create("HTTPDownloader");
  reg::add_warn_const_bool(lib, "Get", false);
  reg::add_warn_const_bool(lib, "Post", false);
  reg::add_const_bool(lib, "IsRun", false);
  reg::add_noop(lib, "Stop");
  reg::add_const_int(lib, "GetReadSize", 0);
  reg::add_const_bool(lib, "ReadString", false);
  reg::add_const_bool(lib, "ReadStringUTF8ToSJIS", false);
  lib.add("SJISToUTF8", convert_fn("HTTPDownloader.SJISToUTF8", true));
  lib.add("UTF8ToSJIS", convert_fn("HTTPDownloader.UTF8ToSJIS", false));
  reg::add_const_bool(lib, "EncodeString", true);
  reg::add_const_bool(lib, "DecodeString", true);
  return lib;
}

}  // namespace libs::core_lib
