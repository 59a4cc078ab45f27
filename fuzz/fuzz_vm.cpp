// Fuzzes what the VM reads from outside bytes: a script image through loading
// and pre-decoding into a machine and then running it for a bounded number of
// instructions against a recording host, and script format texts through the
// string formatter. The first byte picks which.
#include <cstddef>
#include <cstdint>

#include "script/ain.h"
#include "testing/vm_harness.h"
#include "vm/diagnostics.h"
#include "vm/engine_state.h"
#include "vm/format.h"
#include "vm/heap.h"
#include "vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const core::Bytes rest(data + 1, size - 1);
  if (mode & 1) {
    auto image = script::Ain::create(rest);
    if (!image) return 0;
    auto created = vm::Vm::create(std::move(*image), {}, {});
    if (!created) return 0;
    auto& machine = *created;
    // Every recorded instruction must be reachable through the address map;
    // the end record closes the list and is in no map.
    const auto& records = machine->code.instructions;
    if (records.empty() || records.back().opcode != vm::kEndOfCode) __builtin_trap();
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
      if (machine->code.at(records[i].address) != &records[i]) __builtin_trap();
    // Whatever loaded runs: a bad script must end in an error value, never a
    // crash. The budget bounds loops, nested constructor and comparison runs
    // included; the recording host touches no files.
    machine->instruction_budget = uint64_t{1} << 18;
    // File questions are asked of folders that do not exist.
    machine->options.game_dir = "/nonexistent/vexlon-fuzz/game";
    machine->options.save_folder = "/nonexistent/vexlon-fuzz/save";
    testing_support::RecordingHost host;
    // The state snapshot is built from whatever state the script reaches.
    host.snapshot_wanted = (mode & 2) != 0;
    // A few runs, since a script may ask for a reset each time it starts.
    for (int run = 0; run < 3; ++run) {
      auto r = vm::run_game(*machine, host);
      if (!r) {
        // The failure dump reads the state the error left behind.
        (void)vm::dump_diagnostics(*machine, r.error());
        (void)vm::engine_state_text(*machine);
      }
      if (!r || r->kind != vm::RunOutcomeKind::Reset) break;
    }
    return 0;
  }
  if (rest.size() < 5) return 0;
  script::Ain ain;
  ain.version = 11;
  vm::Heap heap(&ain);
  const int32_t slot = vm::heap::alloc_string(heap, core::VexlonString::from_raw("abc"));
  int32_t value = static_cast<int32_t>(rest[1] | (rest[2] << 8) | (rest[3] << 16) | (static_cast<uint32_t>(rest[4]) << 24));
  const auto kind = static_cast<vm::FormatKind>(rest[0] % 6);
  if (kind == vm::FormatKind::String && (value & 1)) value = slot;
  const auto text = core::VexlonString::from_slice(rest.subspan(5));
  auto r = vm::format::format_value(text, value, kind, heap);
  (void)r;
  return 0;
}
