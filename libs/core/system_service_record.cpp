// The close-hook flag and the backup save-file names of SystemService, and
// the state record that carries both in a script int array (Save, Load).
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/array_model.h"
#include "libs/core/core_lib.h"
#include "libs/core/system_libs.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// The record's layout: format number, flag byte, name count, names.
constexpr int32_t kRecordFormat = 1;
constexpr std::size_t kFlagAt = 4;
constexpr std::size_t kCountAt = 5;
constexpr std::size_t kNamesAt = 9;
// Room reserved up front for the names a record announces; the list grows
// past it only as names are really read, so a forged count costs nothing.
constexpr std::size_t kReservedNames = 1024;

struct CloseHook {
  std::mutex mutex;
  bool on = false;
};

struct BackupNames {
  std::mutex mutex;
  std::vector<core::VexlonString> names;
  // Holds the list's storage and the names' texts.
  core::TableBudget::Lease lease;
};

// What a name read from a record keeps beside its place in the list: its
// bytes, and the shared text's header with the allocator's bookkeeping
// (none for an empty name, which is the one shared empty text).
constexpr uint64_t kNameOverhead = 48;
uint64_t name_bytes(std::size_t size) { return size == 0 ? 0 : size + kNameOverhead; }

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::size_t state_record_words(const SystemServiceRecord& record) {
  std::size_t bytes = kNamesAt;
  for (const core::VexlonString& n : record.backup_names) bytes += n.size() + 1;
  return (bytes + 3) / 4;
}

std::vector<int32_t> encode_state_record(const SystemServiceRecord& record) {
  std::vector<uint8_t> bytes;
  put32(bytes, static_cast<uint32_t>(kRecordFormat));
  bytes.push_back(record.hook_close_app ? 1 : 0);
  put32(bytes, static_cast<uint32_t>(record.backup_names.size()));
  for (const core::VexlonString& n : record.backup_names) {
    const std::string_view v = n.view();
    bytes.insert(bytes.end(), v.begin(), v.end());
    bytes.push_back(0);
  }
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  std::vector<int32_t> words(bytes.size() / 4);
  for (std::size_t k = 0; k < words.size(); ++k) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(bytes[4 * k + i]) << (8 * i);
    words[k] = static_cast<int32_t>(w);
  }
  return words;
}

std::expected<SystemServiceRecord, StateRecordFault> decode_state_record(std::span<const int32_t> words,
                                                                         core::TableBudget::Lease* lease,
                                                                         core::TableBudget::Lease* credit) {
  using enum StateRecordFault;
  if (words.size() < 3 || words[0] != kRecordFormat) return std::unexpected(NotARecord);
  // The bytes are read where they lie, in the words: a record as large as
  // the heap holds is not copied to be read.
  const std::size_t length = words.size() * 4;
  const auto byte = [&](std::size_t k) {
    return static_cast<uint8_t>(static_cast<uint32_t>(words[k / 4]) >> (8 * (k % 4)));
  };
  SystemServiceRecord out;
  out.hook_close_app = byte(kFlagAt) != 0;
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= static_cast<uint32_t>(byte(kCountAt + static_cast<std::size_t>(i))) << (8 * i);
  // Each name counts as it is made, so a record of millions of names stops
  // at the budget instead of being built whole first.
  const auto counted = [&](std::size_t names, uint64_t bytes) {
    return !lease || (core::reserve_counted(out.backup_names, names, *lease, credit) &&
                      (credit ? lease->grow_from(*credit, bytes) : lease->grow(bytes)));
  };
  if (!counted(std::min<std::size_t>(count, kReservedNames), 0)) return std::unexpected(PastTheBudget);
  std::string name;
  std::size_t at = kNamesAt;
  for (uint32_t n = 0; n < count; ++n) {
    if (at >= length) return std::unexpected(NotARecord);
    name.clear();
    while (at < length && byte(at) != 0) name.push_back(static_cast<char>(byte(at++)));
    if (at == length) return std::unexpected(NotARecord);
    ++at;
    if (!counted(out.backup_names.size() + 1, name_bytes(name.size()))) return std::unexpected(PastTheBudget);
    out.backup_names.push_back(core::VexlonString::from_raw(name));
  }
  return out;
}

void add_state_record(vm::HllLibrary& lib, const std::shared_ptr<core::TableBudget>& budget) {
  auto hook = std::make_shared<CloseHook>();
  auto backups = std::make_shared<BackupNames>();
  backups->lease = budget->lease("SystemService");
  lib.add("SetHookCloseApp", vm::make_hll_function([hook](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const bool on = TRY(arg::bool_at(args, 0));
            std::lock_guard lock(hook->mutex);
            hook->on = on;
            return vm::ret::Void{};
          }));
  lib.add("AddBackupSaveFileName",
          vm::make_hll_function([backups](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            core::VexlonString name = TRY(arg::string_at(args, 0));
            std::lock_guard lock(backups->mutex);
            for (const core::VexlonString& n : backups->names)
              if (n.view() == name.view()) return vm::ret::Void{};
            if (!core::reserve_counted(backups->names, backups->names.size() + 1, backups->lease) ||
                !backups->lease.grow(name.size())) {
              backups->lease.warn_refused("SystemService.AddBackupSaveFileName of a name of {} bytes", name.size());
              return vm::ret::Void{};
            }
            backups->names.push_back(std::move(name));
            return vm::ret::Void{};
          }));
  lib.add("BackupSaveFile",
          vm::make_hll_function([](HllContext&, std::span<HllValue>) -> VmResult<HllRet> { return vm::ret::Void{}; }));
  lib.add("Save", vm::make_hll_function([hook, backups](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("SystemService.Save", 1, 0));
            const int32_t slot = TRY(arg::to_heap_slot(args[0]));
            if (slot < 0) return vm::ret::Bool{false};
            TRY(array::page_of(ctx.vm, slot));
            // The old contents go first, as when the array's last reference is
            // dropped; a destructor this runs may change the heap.
            TRY(vm::heap::destroy_page(ctx.vm, slot, ctx.host));
            SystemServiceRecord record;
            {
              std::lock_guard lock(hook->mutex);
              record.hook_close_app = hook->on;
            }
            std::lock_guard lock(backups->mutex);
            record.backup_names = backups->names;
            // The record enters the heap: it counts there before it is built,
            // and one the heap cannot hold fails as the heap's limits fail.
            TRY(vm::heap::reserve_bytes(ctx.vm.heap,
                                        state_record_words(record) * sizeof(int32_t) + vm::Heap::kPageOverhead));
            auto page = ctx.vm.heap.new_page_record();
            *page = vm::page::make_array(static_cast<int32_t>(script::AinDataType::ArrayInt), -1, 1, 0,
                                         static_cast<int32_t>(script::AinDataType::Int));
            page->values = encode_state_record(record);
            const vm::Heap& heap = ctx.vm.heap;
            if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string ||
                !(heap.slot(static_cast<std::size_t>(slot)).page() ||
                  heap.slot(static_cast<std::size_t>(slot)).is_null_page()))
              return std::unexpected(VmError::invalid_page_index(slot));
            TRY(vm::heap::replace_page(ctx.vm.heap, slot, std::move(page)));
            return vm::ret::Bool{true};
          }));
  lib.add("Load",
          vm::make_hll_function([hook, backups, budget](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("SystemService.Load", 1, 0));
            const int32_t slot = TRY(arg::to_heap_slot(args[0]));
            const vm::Page* page = TRY(array::page_of(ctx.vm, slot));
            // The whole record is read before either state changes. The loaded
            // names replace the ones held: they count what they add beyond
            // those, whose bytes they take over (given back when the record
            // is refused).
            bool hook_close_app = false;
            {
              std::lock_guard lock(backups->mutex);
              core::TableCredit credit;
              credit.take(backups->lease);
              core::TableBudget::Lease loaded = budget->lease("SystemService");
              auto record = decode_state_record(page->values, &loaded, &credit.lease());
              if (!record) {
                if (record.error() == StateRecordFault::PastTheBudget)
                  backups->lease.warn_refused("SystemService.Load of a record of {} words", page->values.size());
                return vm::ret::Bool{false};
              }
              credit.settle();
              backups->names = std::move(record->backup_names);
              backups->lease = std::move(loaded);
              hook_close_app = record->hook_close_app;
            }
            std::lock_guard lock(hook->mutex);
            hook->on = hook_close_app;
            return vm::ret::Bool{true};
          }));
}

}  // namespace libs::core_lib
