// The own states of vmDrawNumber, vmDrawGauge and vmDrawMsg: handle tables of
// records that own legacy surfaces, behind a lock of their own, and the
// bodies the three libraries share over them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "gfx/texture.h"
#include "hll/state.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/id_pool.h"

namespace libs::legacy {

template <typename Record>
struct VmRecordPool {
  static constexpr int32_t kBase = 0x100000;
  std::mutex mutex;
  vm::IdPool<Record> table{kBase, 32};
  bool initialised = false;

  // The lazy initialisation of New and Open.
  void ensure_initialised() {
    if (initialised) return;
    table = vm::IdPool<Record>(kBase, 32);
    initialised = true;
  }
  int32_t open_count() const {
    int32_t n = 0;
    for (std::size_t i = 0; i < table.size(); ++i) n += table.get(kBase + static_cast<int32_t>(i)) ? 1 : 0;
    return n;
  }
};

struct VmNumber {
  gfx::Texture digits;
  std::optional<gfx::Texture> sign;
  int32_t surface = 0;
  int32_t format = 0;
  int32_t count = 0;
  int32_t spacing = 0;
};

struct VmGauge {
  gfx::Texture image;
  int32_t surface = 0;
};

using VmDrawNumberPool = VmRecordPool<VmNumber>;
using VmDrawGaugePool = VmRecordPool<VmGauge>;

// The legacy surfaces a record owns; each record kind gives its own.
inline std::span<const int32_t> owned_surfaces(const VmNumber& r) { return {&r.surface, 1}; }
inline std::span<const int32_t> owned_surfaces(const VmGauge& r) { return {&r.surface, 1}; }

// Frees every record and the surfaces it owns and makes the table wait for
// its next lazy initialisation. The pool's lock and the state's are taken one
// after the other, never together.
template <typename Record>
void release_all_records(VmRecordPool<Record>& pool, const hll::StateHandle& state) {
  std::vector<int32_t> surfaces;
  {
    std::lock_guard lock(pool.mutex);
    for (std::size_t i = 0; i < pool.table.size(); ++i) {
      const int32_t h = pool.kBase + static_cast<int32_t>(i);
      if (const Record* r = pool.table.get(h)) {
        const std::span<const int32_t> owned = owned_surfaces(*r);
        surfaces.insert(surfaces.end(), owned.begin(), owned.end());
        pool.table.free(h);
      }
    }
    pool.initialised = false;
  }
  state->with([&](hll::HllState& hs) {
    for (const int32_t s : surfaces) hs.surfaces.legacy().free(s);
  });
}

// The bodies the three libraries share: _ModuleFini and Release free every
// record, New makes the table ready, EnumHandle counts the open records.
template <typename Record>
void add_record_pool_bodies(Bodies& b, const std::shared_ptr<VmRecordPool<Record>>& pool,
                            const hll::StateHandle& state) {
  using vm::HllValue;
  using vm::VmResult;
  b["_ModuleFini"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    release_all_records(*pool, state);
    return vm::ret::Void{};
  });
  b["New"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    pool->ensure_initialised();
    return vm::ret::Void{};
  });
  b["Release"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    release_all_records(*pool, state);
    return vm::ret::Int{1};
  });
  b["EnumHandle"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    return vm::ret::Int{pool->open_count()};
  });
}

}  // namespace libs::legacy
