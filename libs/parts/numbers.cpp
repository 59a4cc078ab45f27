// Part numbers and release: user and system part numbers, the existence
// query, and the release of one part, of all parts and of all but the system
// parts.
#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "parts/engine.h"
#include "parts/outside_content.h"

namespace libs::parts_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;
using Args = std::span<HllValue>;

namespace {

void release_queued_plugins(hll::HllState& hs) {
  if (hs.parts_layer_host) parts::release_queued_3d_plugins(hs.parts, *hs.parts_layer_host);
}

template <typename Fn>
BodyMaker maker(Fn fn) {
  return [fn](const Frame& f, const Member&) { return body(f, fn); };
}

}  // namespace

void add_number_bodies(BodyTable& t) {
  const auto free_system = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{parts::free_system_part_number(hs.parts)};
  });
  t["GetFreeNumber"] = free_system;
  t["GetFreeSystemPartsNumber"] = free_system;
  t["GetFreeSystemPartsNumberNotSaved"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
        const int32_t n = parts::free_system_part_number(hs.parts);
        parts::set_saved(hs.parts, n, false);
        return ret::Int{n};
      });
  const auto is_exist = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
    return ret::Bool{hs.parts.find(n) != nullptr};
  });
  t["IsExist"] = is_exist;
  t["IsExistParts"] = is_exist;
  t["CreateUserPartsNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.user_part_numbers.alloc(1)};
  });
  t["ReleaseUserPartsNumber"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args args) -> VmResult<HllRet> {
        const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
        // The pool ignores numbers outside it, zero and negatives included.
        hs.user_part_numbers.free(n);
        return ret::Void{};
      });
  t["ReleaseParts"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
    parts::release_part(hs.parts, n);
    release_queued_plugins(hs);
    return ret::Void{};
  });
  t["ReleaseAllParts"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    parts::release_all_parts(hs.parts);
    release_queued_plugins(hs);
    return ret::Void{};
  });
  t["ReleaseAllPartsWithoutSystem"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
        parts::release_all_without_system(hs.parts);
        release_queued_plugins(hs);
        return ret::Void{};
      });
}

}  // namespace libs::parts_lib
