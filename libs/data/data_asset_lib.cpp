// The Data library: struct records read out of the game's data assets, one
// asset loaded at a time.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "assets/asset_manager.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/struct_record.h"
#include "vm/save_budget.h"

namespace libs::data_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// The one asset kind this library looks up; both Exist and Open pass it with the script's number.
constexpr auto kDataKind = static_cast<uint8_t>(assets::AssetKind::Data);

// Null `data` means no asset is open. `position` belongs to the vector currently in `data`, so
// every change of `data` sets it back to 0 under the same lock.
struct DataState {
  std::mutex mutex;
  // Shared so that a Data.Read walks it without holding the lock.
  std::shared_ptr<const std::vector<uint8_t>> data;
  // Byte offset of the next record in `data`, not a record count.
  std::size_t position = 0;
};

struct Handles {
  hll::StateHandle shared;
  std::shared_ptr<DataState> state;
};

// The asset's bytes, copied out of its archive under the shared lock.
std::optional<std::vector<uint8_t>> asset_bytes(const hll::StateHandle& shared, int32_t number) {
  if (!shared) return std::nullopt;
  return shared->with([&](hll::HllState& st) -> std::optional<std::vector<uint8_t>> {
    if (!st.assets) return std::nullopt;
    auto hit = st.assets->get(kDataKind, number);
    if (!hit) return std::nullopt;
    const auto bytes = hit->entry.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  });
}

VmResult<HllRet> open(Handles& h, HllContext& ctx, std::span<HllValue> args) {
  const int32_t number = TRY(arg::int_at(args, 0));
  const auto packed = asset_bytes(h.shared, number);
  // Record data larger than the save budget a Data.Read is held to is not
  // unpacked: the walk could not read it.
  auto data = packed ? record::unpack(*packed, vm::SaveBudget::within(ctx.vm.save_budget).limit()) : std::nullopt;
  // A missing asset or a failed unpack returns before the state is touched, so an asset opened
  // earlier stays open at its old position.
  if (!data) return vm::ret::Int{0};
  std::lock_guard lock(h.state->mutex);
  h.state->data = std::make_shared<const std::vector<uint8_t>>(std::move(*data));
  h.state->position = 0;
  return vm::ret::Int{1};
}

// A 1 here does not promise that Open succeeds, since Open must also unpack the bytes.
VmResult<HllRet> exist(Handles& h, HllContext&, std::span<HllValue> args) {
  const int32_t number = TRY(arg::int_at(args, 0));
  if (!h.shared) return vm::ret::Int{0};
  const bool found =
      h.shared->with([&](hll::HllState& st) { return st.assets && st.assets->exists(kDataKind, number); });
  return vm::ret::Int{found ? 1 : 0};
}

VmResult<HllRet> read(Handles& h, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Data.Read", args, 1));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  std::shared_ptr<const std::vector<uint8_t>> data;
  std::size_t position = 0;
  {
    std::lock_guard lock(h.state->mutex);
    // Answers 0 with nothing open or once all bytes are used, which also keeps the `subspan`
    // offset below within the vector.
    if (!h.state->data || h.state->position >= h.state->data->size()) return vm::ret::Int{0};
    data = h.state->data;
    position = h.state->position;
  }
  // The walk runs unlocked on the local pointer, which keeps the bytes alive if Open or Close
  // drops them meanwhile. On an error TRY returns before the position moves, so the next Read
  // starts at the same record.
  const std::size_t used = TRY(record::read_data_page(ctx.vm, ctx.host, slot, std::span(*data).subspan(position)));
  std::lock_guard lock(h.state->mutex);
  // Advances only if the same vector is still held: at position 40 with 24 bytes used, the next
  // Read starts at 64. After an Open or Close during the walk the pointers differ, and the old
  // offset must not land in the new state.
  if (h.state->data == data) h.state->position = position + used;
  return vm::ret::Int{1};
}

VmResult<HllRet> close(Handles& h, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(h.state->mutex);
  const bool had = h.state->data != nullptr;
  h.state->data.reset();
  h.state->position = 0;
  return vm::ret::Int{had ? 1 : 0};
}

}  // namespace

vm::HllLibrary register_data_library(const hll::StateHandle& shared) {
  // All four functions share this one object, so an Open is seen by the Read that follows.
  auto handles = std::make_shared<Handles>(Handles{shared, std::make_shared<DataState>()});
  auto lib = vm::HllLibrary::create("Data");
  lib.add("Exist", bind<Handles>(handles, exist));
  lib.add("Open", bind<Handles>(handles, open));
  lib.add("Close", bind<Handles>(handles, close));
  lib.add("Read", bind<Handles>(handles, read));
  return lib;
}

}  // namespace libs::data_lib
