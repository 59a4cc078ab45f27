// vmChrLoader: character files by id through the library state's
// character-file cache (shared with the newer loader): their id and status
// words, name and messages, memory numbers naming their embedded entries,
// and an embedded image copied onto a legacy surface.
#include "core/try.h"
#include "formats/cg/cg.h"
#include "gfx/draw.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// A body whose N integer arguments are read first, then run under the state's lock.
template <std::size_t N, typename Fn>
vm::HllFunction on_state(const hll::StateHandle& state, Fn fn) {
  // The callable is copied into the body, so it may outlive this call. Arguments are read in order
  // before the lock is taken, and a failed read returns with the state untouched. With N equal to
  // 0 nothing is read.
  return vm::make_hll_function([state, fn](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    std::array<int32_t, N> v{};
    for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(a, i));
    return state->with([&](hll::HllState& hs) -> VmResult<vm::HllRet> { return fn(ctx, hs, v); });
  });
}

// Absent bytes become the empty string, so a script gets no error for an unknown character or
// message.
vm::HllRet text(std::optional<std::vector<uint8_t>> bytes) {
  if (!bytes) return ret::String{core::VexlonString::empty()};
  return ret::String{core::VexlonString::from_bytes(std::move(*bytes))};
}

}  // namespace

void add_chr_loader_bodies(Bodies& b, const hll::StateHandle& state) {
  b["Init"] = on_state<0>(state, [](vm::HllContext& ctx, hll::HllState& hs, auto&) -> VmResult<vm::HllRet> {
    hs.chr_cache.init("Chr", ctx.vm.options.game_dir);
    return ret::Void{};
  });
  b["Exist"] = on_state<1>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    return ret::Int{hs.chr_cache.get(v[0]) ? 1 : 0};
  });
  b["GetID"] = on_state<1>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    return ret::Int{static_cast<int32_t>(hs.chr_cache.id(v[0]))};
  });
  b["GetStatus"] = on_state<2>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    // The index goes in as unsigned: -1 arrives as 4294967295, not as a negative offset.
    return ret::Int{static_cast<int32_t>(hs.chr_cache.status(v[0], static_cast<uint32_t>(v[1])))};
  });
  b["GetMemory"] = on_state<2>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    // The unsigned comparison rejects negative entries and those above 4 in one test.
    if (static_cast<uint32_t>(v[1]) > 4 || !hs.chr_cache.get(v[0])) return ret::Int{0};
    // Each id has a block of eight numbers, and the added 1 keeps 0 free to mean failure: id 3
    // with entry 2 gives 3 * 8 + 2 + 1 = 27, and id 0 with entry 0 gives 1. Unsigned arithmetic
    // keeps a large id from overflowing a signed int.
    return ret::Int{static_cast<int32_t>(static_cast<uint32_t>(v[0]) * 8 + static_cast<uint32_t>(v[1]) + 1)};
  });
  b["GetMsg"] = on_state<2>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    return text(hs.chr_cache.sentence(v[0], static_cast<uint32_t>(v[1])));
  });
  b["GetName"] = on_state<1>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    return text(hs.chr_cache.name(v[0]));
  });
  b["MemoryToSurface"] = on_state<4>(state, [](vm::HllContext&, hll::HllState& hs, auto& v) -> VmResult<vm::HllRet> {
    const int32_t memory = v[0], x = v[1], y = v[2], number = v[3];
    hll::Surface* s = hs.surfaces.legacy().get(number);
    // Zero is what GetMemory returns on failure, so it is turned away here along with negative
    // numbers.
    if (!s || memory <= 0) return ret::Int{0};
    const auto bytes = hs.chr_cache.entry_data(memory);
    if (!bytes) return ret::Int{0};
    // The entry is decoded anew on each call; bytes that do not decode return 0 with the surface
    // unchanged.
    auto image = cg::decode(*bytes);
    if (!image) return ret::Int{0};
    const gfx::Texture picture = gfx::texture::from_cg(*image);
    // The whole picture is copied with its top left corner at x, y, whether or not the surface has
    // an alpha map.
    gfx::draw::copy(s->texture, x, y, picture, 0, 0, picture.width, picture.height);
    if (number == hll::SurfaceTable::kLegacyBase) hll::vm_legacy_hll::present_main_surface(hs);
    return ret::Int{1};
  });
}

}  // namespace libs::legacy
