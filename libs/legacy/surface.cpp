// vmSurface: legacy surfaces made, measured and freed by number; every call
// prepares the table with its main surface first where the library makes
// surfaces.
#include "core/try.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// Colours of new surfaces, bytes R, G, B, A from the low byte up.
constexpr uint32_t kTransparentBlack = 0;
constexpr uint32_t kOpaqueBlack = 0xff000000u;

using StateFn = VmResult<vm::HllRet> (*)(hll::HllState&, std::span<HllValue>);

// The whole body runs under the state's lock, argument reading included. StateFn is a plain
// function pointer, so a body cannot capture anything and works only from the state and the
// arguments.
vm::HllFunction locked(const hll::StateHandle& state, StateFn fn) {
  return vm::make_hll_function([state, fn](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    return state->with([&](hll::HllState& hs) { return fn(hs, args); });
  });
}

// Create, CreatePixelMap and CreateAlphaMap: the number, or 0 over the size limit.
VmResult<vm::HllRet> create(hll::HllState& hs, std::span<HllValue> args, uint32_t colour, bool pixel, bool alpha,
                            bool third) {
  const int32_t w = TRY(arg::int_at(args, 0));
  const int32_t h = TRY(arg::int_at(args, 1));
  // The third argument is only checked for its kind and its value is dropped. A bad argument
  // returns from here before any surface is made.
  if (third) TRY(arg::int_at(args, 2));
  // The main surface has to be in place before a new surface is given its number.
  hll::vm_legacy_hll::prepare_main_surface(hs);
  return ret::Int{hs.surfaces.create_legacy_maps(w, h, colour, pixel, alpha).value_or(0)};
}

template <typename Get>
VmResult<vm::HllRet> query(hll::HllState& hs, std::span<HllValue> args, Get get) {
  const int32_t n = TRY(arg::int_at(args, 0));
  // A number without a surface gives 0, so a width of 0 does not tell a missing surface from an
  // empty one. The lookup makes nothing, so the main surface is not prepared here.
  const hll::Surface* s = hs.surfaces.legacy().get(n);
  return ret::Int{s ? get(*s) : 0};
}

constexpr StateFn kNew = [](hll::HllState& hs, std::span<HllValue>) -> VmResult<vm::HllRet> {
  hll::vm_legacy_hll::prepare_main_surface(hs);
  return ret::Void{};
};
// This frees the same surfaces as _ModuleFini but answers 1, where _ModuleFini returns nothing.
constexpr StateFn kRelease = [](hll::HllState& hs, std::span<HllValue>) -> VmResult<vm::HllRet> {
  hs.surfaces.release_all_legacy();
  return ret::Int{1};
};
constexpr StateFn kEnumHandle = [](hll::HllState& hs, std::span<HllValue>) -> VmResult<vm::HllRet> {
  auto& pool = hs.surfaces.legacy();
  int32_t n = 0;
  // Freed slots stay in the walk and count as 0, so the result is the number of surfaces that
  // exist, not the size of the pool.
  for (std::size_t i = 0; i < pool.size(); ++i) n += pool.get(pool.base() + static_cast<int32_t>(i)) ? 1 : 0;
  return ret::Int{n};
};

}  // namespace

void add_surface_bodies(Bodies& b, const hll::StateHandle& state) {
  b["_ModuleFini"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    state->with([](hll::HllState& hs) { hs.surfaces.release_all_legacy(); });
    return ret::Void{};
  });
  b["New"] = locked(state, kNew);
  b["Release"] = locked(state, kRelease);
  b["EnumHandle"] = locked(state, kEnumHandle);
  // The three makers differ in their maps and starting colour. Create makes both maps and starts
  // transparent, while the single-map forms start from opaque black.
  b["Create"] = locked(state, [](hll::HllState& hs, std::span<HllValue> a) {
    return create(hs, a, kTransparentBlack, true, true, true);
  });
  b["CreatePixelMap"] = locked(
      state, [](hll::HllState& hs, std::span<HllValue> a) { return create(hs, a, kOpaqueBlack, true, false, true); });
  // This form takes only a width and a height, so the last flag is false and no third argument is
  // read.
  b["CreateAlphaMap"] = locked(
      state, [](hll::HllState& hs, std::span<HllValue> a) { return create(hs, a, kOpaqueBlack, false, true, false); });
  b["Delete"] = locked(state, [](hll::HllState& hs, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    // The number goes to the pool as given, and the caller is not told whether a surface was
    // there.
    hs.surfaces.legacy().free(n);
    return ret::Void{};
  });
  b["GetWidth"] = locked(state, [](hll::HllState& hs, std::span<HllValue> a) {
    return query(hs, a, [](const hll::Surface& s) { return s.width; });
  });
  b["GetHeight"] = locked(state, [](hll::HllState& hs, std::span<HllValue> a) {
    return query(hs, a, [](const hll::Surface& s) { return s.height; });
  });
  b["ExistPixel"] = locked(state, [](hll::HllState& hs, std::span<HllValue> a) {
    // The flag is turned into 1 or 0 here, and a missing surface also answers 0.
    return query(hs, a, [](const hll::Surface& s) { return s.has_pixel ? 1 : 0; });
  });
  b["ExistAlpha"] = locked(state, [](hll::HllState& hs, std::span<HllValue> a) {
    return query(hs, a, [](const hll::Surface& s) { return s.has_alpha ? 1 : 0; });
  });
}

}  // namespace libs::legacy
