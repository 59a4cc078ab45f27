// The MsgLogManager and MsgLogViewer libraries: the run's log of message text
// as entries, and the display lines built from it.
#include <memory>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "libs/core/text_state_libs.h"
#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace reg = hll::registry;

// The caller holds the mutex and has already counted a text entry in the lease. At the limit the
// oldest entries go in one block and the newest kTrimTo stay, so the next trim comes only after
// kMaxEntries - kTrimTo adds, this one included.
void MsgLogState::add(MsgLogEntry entry) {
  if (entries.size() >= kMaxEntries) {
    // Stepping back from the end relies on kTrimTo being no larger than kMaxEntries.
    const auto kept = entries.end() - static_cast<std::ptrdiff_t>(kTrimTo);
    uint64_t dropped = 0;
    // Summed before the erase, while the entries still exist to be measured.
    for (auto it = entries.begin(); it != kept; ++it) dropped += entry_bytes(*it);
    lease.give_back(dropped);
    entries.erase(entries.begin(), kept);
  }
  entries.push_back(std::move(entry));
}

namespace {

// The part of a text a line takes: a line ends at its first NUL as every game
// string does, so nothing after one is joined.
std::string_view joined_part(std::string_view text, bool& cut) {
  // Sets the flag but does not clear it; the caller does that at the end of a line. "ab", a NUL
  // and "cd" give "ab", and later texts of the same line are then left out.
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return text;
  cut = true;
  return text.substr(0, nul);
}

}  // namespace

// The caller holds the mutex. Texts are joined until an end code: "A", "B", kLineEnd, "C",
// kParagraphEnd become the lines "AB", "C" and an empty one. Entries with other codes are passed
// over, and a text entry's own code does not end a line.
VmResult<void> MsgLogState::convert_to_lines() {
  // Each line's length first: the texts of a whole log can join into a line
  // far past the string limit, which is refused before it is built and
  // before the lines the viewer holds are given up.
  std::size_t line = 0;
  // This pass must treat cuts and line ends just as the building pass does, or the length checked
  // would not be the length built.
  bool cut = false;
  for (const MsgLogEntry& e : entries) {
    if (e.is_text) {
      if (!cut) line += joined_part(e.text.view(), cut).size();
      // Checked after each text, so an oversized line returns at once with the old lines
      // untouched.
      TRY(vm::heap::check_string_size(line));
    } else if (e.code == kLineEnd || e.code == kParagraphEnd) {
      line = 0;
      cut = false;
    }
  }
  lines.clear();
  cut = false;
  std::string pending;
  // Tells a line of empty text from no text at all: an empty text before a line end gives an empty
  // line, while two line ends in a row add nothing for the second.
  bool has_pending = false;
  // The cut flag is reset with the pending text, so a NUL in one line does not silence the next.
  auto flush = [&] {
    if (has_pending) lines.push_back(core::VexlonString::from_raw(pending));
    pending.clear();
    has_pending = false;
    cut = false;
  };
  for (const MsgLogEntry& e : entries) {
    if (e.is_text) {
      has_pending = true;
      if (!cut) pending.append(joined_part(e.text.view(), cut));
    } else if (e.code == kLineEnd) {
      flush();
    } else if (e.code == kParagraphEnd) {
      flush();
      // The blank line is added even when no text was pending, so two paragraph ends in a row give
      // two blank lines.
      lines.emplace_back();
    }
  }
  // Text after the last end code still becomes a line.
  flush();
  return {};
}

namespace {

using State = std::shared_ptr<MsgLogState>;

// Each function made here holds a share of the state, which keeps it alive. The body takes the
// mutex itself, so it can choose how long to hold it.
vm::HllFunction with_state(State state, VmResult<HllRet> (*body)(MsgLogState&, HllContext&, std::span<HllValue>)) {
  return vm::make_hll_function(
      [state = std::move(state), body](HllContext& ctx, std::span<HllValue> args) { return body(*state, ctx, args); });
}

// Entries added here with kLineEnd or kParagraphEnd as their code are what convert_to_lines breaks
// lines at; it does not read the value.
VmResult<HllRet> add_int(MsgLogState& s, HllContext&, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  const int32_t code = TRY(arg::to_int(args[0]));
  const int32_t value = TRY(arg::to_int(args[1]));
  std::lock_guard lock(s.mutex);
  s.add(MsgLogEntry{false, code, value, {}});
  return vm::ret::Void{};
}

VmResult<HllRet> add_string(MsgLogState& s, HllContext&, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  const int32_t code = TRY(arg::to_int(args[0]));
  core::VexlonString text = *TRY(arg::to_string(args[1]));
  std::lock_guard lock(s.mutex);
  // The entry keeps the text for as long as the log does, whatever the
  // script does with its own string: past the budget it is not added.
  MsgLogEntry entry{true, code, 0, std::move(text)};
  // The entry is counted before it is added, by the same entry_bytes that add gives back when it
  // trims. The refusal is not an error to the script: the call returns normally.
  if (!s.lease.grow(MsgLogState::entry_bytes(entry))) {
    s.lease.warn_refused("MsgLogManager.AddString of a text of {} bytes", entry.text.size());
    return vm::ret::Void{};
  }
  s.add(std::move(entry));
  return vm::ret::Void{};
}

// Fills the first three members of the script's struct: the line's text, then two zeros. An index
// below 0 or past the last line gives an empty text and no error.
VmResult<HllRet> get_line(MsgLogState& s, HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("MsgLogViewer.Get", 2, args.size()));
  const int32_t index = TRY(arg::to_int(args[0]));
  const int32_t slot = TRY(arg::to_heap_slot(args[1]));
  core::VexlonString text;
  {
    std::lock_guard lock(s.mutex);
    if (index >= 0 && static_cast<std::size_t>(index) < s.lines.size()) text = s.lines[static_cast<std::size_t>(index)];
  }
  // The struct is the script's: written after the lock is released.
  const int32_t str = vm::heap::alloc_string(ctx.vm.heap, std::move(text));
  // On failure the new string has no owner in the struct, so its reference is dropped here; on
  // success it is left to the member.
  auto stored = vm::assign_page_var(ctx.vm, slot, 0, static_cast<int32_t>(script::AinDataType::String), str, ctx.host);
  if (!stored) {
    vm::heap::unref(ctx.vm.heap, str);
    return std::unexpected(stored.error());
  }
  TRY(vm::heap::write_var(ctx.vm.heap, slot, 1, 0));
  TRY(vm::heap::write_var(ctx.vm.heap, slot, 2, 0));
  return vm::ret::Void{};
}

}  // namespace

// Both libraries share one state, the manager filling the entries and the viewer showing the
// lines. New entries do not show in the viewer until ConvertFromMsgLogManager is called.
std::vector<vm::HllLibrary> register_msg_log_libraries(const std::shared_ptr<core::TableBudget>& budget) {
  auto state = std::make_shared<MsgLogState>();
  state->lease = budget->lease("MsgLogManager");
  state->lease.pool_small_growths();
  auto manager = vm::HllLibrary::create("MsgLogManager");
  // Counts entries, line ends included, not lines; the number falls when add trims the log.
  manager.add("Numof", vm::make_hll_function([state](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
                std::lock_guard lock(state->mutex);
                return vm::ret::Int{static_cast<int32_t>(state->entries.size())};
              }));
  manager.add("AddInt", with_state(state, add_int));
  manager.add("AddString", with_state(state, add_string));
  reg::add_warn_const_int(manager, "GetType", 0);
  reg::add_warn_const_int(manager, "GetInt", 0);
  reg::add_warn_noop(manager, "GetString");
  reg::add_warn_const_int(manager, "Save", 0);
  reg::add_warn_const_int(manager, "Load", 0);
  reg::add_warn_noop(manager, "SetLineMax");
  reg::add_const_int(manager, "GetInterface", 1);

  auto viewer = vm::HllLibrary::create("MsgLogViewer");
  viewer.add("Numof", vm::make_hll_function([state](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
               std::lock_guard lock(state->mutex);
               return vm::ret::Int{static_cast<int32_t>(state->lines.size())};
             }));
  // Empties only the display lines. The entries stay, so another conversion builds the lines
  // again.
  viewer.add("Clear", vm::make_hll_function([state](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
               std::lock_guard lock(state->mutex);
               state->lines.clear();
               return vm::ret::Void{};
             }));
  reg::add_warn_noop(viewer, "Add");
  viewer.add("Get", with_state(state, get_line));
  // The argument must be present and readable as an int, but its value is not used. Each
  // conversion rebuilds the lines from the whole log.
  viewer.add("ConvertFromMsgLogManager",
             vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
               (void)TRY(arg::int_at(args, 0));
               std::lock_guard lock(state->mutex);
               // A line past the string limit fails the script's call here, with the earlier lines
               // still in the viewer.
               TRY(state->convert_to_lines());
               return vm::ret::Void{};
             }));
  std::vector<vm::HllLibrary> out;
  out.push_back(std::move(manager));
  out.push_back(std::move(viewer));
  return out;
}

}  // namespace libs::core_lib
