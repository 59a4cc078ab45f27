// The own states of vmDrawNumber and vmDrawGauge: handle tables of records
// that each own one legacy surface, behind a lock of their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "gfx/texture.h"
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

}  // namespace libs::legacy
