// System calls that save and load: global and group saves, resume saves in
// both forms with their comment lists, and copying and deleting save files,
// all handed to the attached SaveStore.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "vm/array.h"
#include "vm/host.h"
#include "vm/save_store.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace vm {

namespace {

// The resume calls of newer images are this many bytes long; the resume point
// lies that far past the saving call.
constexpr uint32_t kResumeCallLength = 14;

// The two forms of resume save, told apart by the call that made them.
enum class ResumeForm : uint8_t { Legacy, Image };

// A resume save made inside a nested run would freeze the frames of the
// script code a native call is running, but not the native call itself: a
// load would go on in a frame that returns to nowhere, under no caller. Such
// a save is not made; the script sees a save that could not be written.
bool refuses_resume_save(const Vm& vm) {
  if (vm.run_depth <= 1) return false;
  core::logging::warn("system.ResumeSave refused: a native call is running script code");
  return true;
}

VmError refused(ResumeForm form, std::string_view what) {
  return VmError::message(fmt::format("invalid resume {}: {}", form == ResumeForm::Legacy ? "save" : "image", what));
}

// Whether the instruction is the ResumeSave call of the form.
bool is_resume_save_call(const Vm& vm, const DecodedInstruction* ins, ResumeForm form) {
  if (!ins) return false;
  if (form == ResumeForm::Legacy)
    return ins->opcode == op(Opcode::CALLSYS) && ins->args[0] == static_cast<int32_t>(number(Syscall::ResumeSave));
  if (vm.version() < 11 || ins->opcode != op(Opcode::CALLHLL) || ins->length != kResumeCallLength) return false;
  const auto& libs = vm.image.libraries;
  const int32_t l = ins->args[0], f = ins->args[1];
  if (l < 0 || static_cast<std::size_t>(l) >= libs.size() || libs[l].name.view() != "system") return false;
  return f >= 0 && static_cast<std::size_t>(f) < libs[l].functions.size() &&
         libs[l].functions[f].name.view() == "ResumeSave";
}

// The instructions that run script code in a frame of their own, which
// returns to the instruction after them. A native call's script code runs in
// a nested run and returns nowhere; MSG calls only when there is a message
// function.
bool calls_script(const Vm& vm, const DecodedInstruction& ins) {
  switch (ins.opcode) {
    case op(Opcode::CALLFUNC):
    case op(Opcode::CALLFUNC2):
    case op(Opcode::CALLMETHOD):
    case op(Opcode::THISCALLMETHOD_NOPARAM):
    case op(Opcode::SH_STRUCTREF_CALLMETHOD_NO_PARAM):
    case op(Opcode::SH_STRUCTREF2_CALLMETHOD_NO_PARAM):
    case op(Opcode::DG_CALL): return true;
    case op(Opcode::MSG): return vm.image.message_function >= 0;
    default: return false;
  }
}

// The function a script call names in the code: a direct call, a method
// named by the instruction (older images' CALLMETHOD, the methods of `this`
// and of members) and the message function MSG calls. A call through a
// function value, a delegate or a function number on the stack (newer
// images' CALLMETHOD, which interface methods go through too) names none.
std::optional<int32_t> named_callee(const Vm& vm, const DecodedInstruction& ins) {
  switch (ins.opcode) {
    case op(Opcode::CALLFUNC):
    case op(Opcode::THISCALLMETHOD_NOPARAM): return ins.args[0];
    case op(Opcode::CALLMETHOD):
      if (vm.version() <= 10) return ins.args[0];
      return std::nullopt;
    case op(Opcode::SH_STRUCTREF_CALLMETHOD_NO_PARAM): return ins.args[1];
    case op(Opcode::SH_STRUCTREF2_CALLMETHOD_NO_PARAM): return ins.args[2];
    case op(Opcode::MSG): return vm.image.message_function;
    default: return std::nullopt;
  }
}

// The frames as calls made them: each runs on a local page of its own
// function that no other frame holds, each above the outermost returns right
// after a call in its caller's function, of its own function where the call
// names one, and the saving call lies in the innermost frame's function. A
// frame that returns anywhere else goes on in code that made no call: the
// load in main, which loads the same save again without end, or its own
// function's start, whose body then runs again in its caller's frame. One
// that returns after a call of another function goes on where that call
// returns, the answer of one function taken for another's: after main's call
// of init that comes before the load, say, which again loads without end. A
// page of another function, or one shared, has other variables than the
// code that runs on it expects.
VmResult<void> check_frames(const Vm& vm, const ResumeState& s, ResumeForm form, uint32_t saving_call) {
  const std::size_t n = s.frames.size();
  if (n == 0) return {};
  std::vector<std::pair<int32_t, std::size_t>> pages;
  pages.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const CallFrame& f = s.frames[i];
    const HeapSlot* slot = f.page_slot >= 0 && static_cast<std::size_t>(f.page_slot) < s.slots.size()
                               ? &s.slots[static_cast<std::size_t>(f.page_slot)]
                               : nullptr;
    const Page* p = slot && slot->ref_count > 0 && !slot->is_string ? slot->page() : nullptr;
    if (!p || p->page_type != PageType::LocalPage || p->index != f.fno)
      return std::unexpected(refused(
          form,
          fmt::format("call frame {} of function {} runs on page {}, which is not its own", i, f.fno, f.page_slot)));
    pages.emplace_back(f.page_slot, i);
  }
  std::ranges::sort(pages);
  if (auto twice = std::ranges::adjacent_find(pages, {}, &std::pair<int32_t, std::size_t>::first); twice != pages.end())
    return std::unexpected(refused(form, fmt::format("call frames {} and {} run on one page, {}", twice->second,
                                                     (twice + 1)->second, twice->first)));
  // The call each frame above the outermost returns after, then the saving
  // call; each must lie in the function of the frame below, and a call that
  // names its function must name the frame's.
  std::vector<uint32_t> calls;
  std::vector<std::optional<int32_t>> callees;
  calls.reserve(n);
  callees.reserve(n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto to = static_cast<uint32_t>(s.frames[i].return_address);
    const int32_t after = vm.code.index_at(to);
    const DecodedInstruction* call = after > 0 ? &vm.code.instructions[static_cast<std::size_t>(after) - 1] : nullptr;
    if (!call || call->address + call->length != to || !calls_script(vm, *call))
      return std::unexpected(
          refused(form, fmt::format("call frame {} returns to {}, after no call", i, s.frames[i].return_address)));
    calls.push_back(call->address);
    callees.push_back(named_callee(vm, *call));
  }
  calls.push_back(saving_call);
  const std::vector<int32_t> owners = bytecode::functions_at(vm.code, calls);
  for (std::size_t i = 1; i < n; ++i) {
    if (owners[i - 1] != s.frames[i - 1].fno)
      return std::unexpected(
          refused(form, fmt::format("call frame {} returns into function {}, not its caller's", i, owners[i - 1])));
    if (const std::optional<int32_t>& callee = callees[i - 1]; callee && *callee != s.frames[i].fno)
      return std::unexpected(
          refused(form, fmt::format("call frame {} of function {} returns after a call of function {}", i,
                                    s.frames[i].fno, *callee)));
  }
  if (owners.back() != s.frames.back().fno)
    return std::unexpected(
        refused(form, fmt::format("the saving call lies in function {}, not the innermost frame's", owners.back())));
  return {};
}

// Where a loaded state goes on: right after the ResumeSave call that made it,
// with the outermost frame returning nowhere and every other frame as a call
// made it. Anything else would run the script from a place no save was made
// at (its start, say, loading the same save again and again), so such a
// state is refused before it replaces anything.
VmResult<uint32_t> resume_point(const Vm& vm, const ResumeState& s, ResumeForm form) {
  if (!s.frames.empty() && s.frames.front().return_address != -1)
    return std::unexpected(
        refused(form, fmt::format("the outermost call frame returns to {}", s.frames.front().return_address)));
  // A frame above it that returns nowhere was a nested run's, whose native
  // caller no save holds: returning from it would end the game's run.
  for (std::size_t i = 1; i < s.frames.size(); ++i)
    if (s.frames[i].return_address == -1)
      return std::unexpected(refused(form, fmt::format("call frame {} returns to -1", i)));
  const DecodedInstruction* call = form == ResumeForm::Legacy  ? vm.code.at(s.ip)
                                   : s.ip >= kResumeCallLength ? vm.code.at(s.ip - kResumeCallLength)
                                                               : nullptr;
  if (!is_resume_save_call(vm, call, form) || !vm.code.at(call->address + call->length))
    return std::unexpected(refused(form, "no saving call before the resume address"));
  TRY(check_frames(vm, s, form, call->address));
  return call->address + call->length;
}

// Puts a checked load in place, or, inside a nested run, hands it up to the
// outermost run: the native code under a nested run still holds slot numbers,
// pages and the stack of the machine the load replaces, and lets go of them
// as it returns. `in_place_ip` is where the instruction pointer goes for the
// run loop's step past the loading call to land on the resume point.
VmResult<void> resume_from(Vm& vm, VmHost& host, ResumeState state, uint32_t resume, uint32_t in_place_ip,
                           const core::VexlonString& key, std::string path) {
  std::string key_text = key.to_utf8_in(vm.options.encoding());
  if (vm.run_depth > 1) {
    vm.pending_resume_load = std::make_shared<PendingResumeLoad>(
        PendingResumeLoad{std::move(state), resume, std::move(key_text), std::move(path)});
    return std::unexpected(VmError::resume_load());
  }
  install_resume_state(vm, std::move(state));
  vm.ip = in_place_ip;
  refresh_call_context(*vm.call_context, vm.frames);
  host.after_resume_load(key_text, path);
  push(vm, 0);
  return {};
}

VmResult<core::VexlonString> string_arg(const Vm& vm, int32_t s) {
  return *TRY(heap::string_at(vm.heap, s));
}

// A live page slot, possibly holding the null page: the script's array
// argument, which may mean "no array".
VmResult<void> check_array_arg(const Vm& vm, int32_t s) {
  if (!vm.heap.is_live(s) || vm.heap.slot(s).is_string ||
      !(vm.heap.slot(s).page() || vm.heap.slot(s).is_null_page()))
    return std::unexpected(VmError::invalid_page_index(s));
  return {};
}

VmResult<void> release_all(Vm& vm, VmHost& host, std::initializer_list<int32_t> slots) {
  for (int32_t s : slots) TRY(heap::release(vm, s, host));
  return {};
}

// GlobalSave, GlobalLoad (no group) and GroupSave, GroupLoad.
VmResult<void> globals_call(Vm& vm, SaveStore& store, bool save, bool grouped, VmHost& host) {
  int32_t var = 0, page = 0, group = -1;
  if (grouped) {
    var = TRY(pop_value(vm));
    page = TRY(pop_value(vm));
    group = TRY(pop_value(vm));
  }
  const int32_t file = TRY(pop_value(vm));
  const int32_t key = TRY(pop_value(vm));
  const auto key_text = TRY(string_arg(vm, key));
  const auto file_text = TRY(string_arg(vm, file));
  std::optional<core::VexlonString> group_text;
  if (grouped) group_text = TRY(string_arg(vm, group));
  const core::VexlonString* g = group_text ? &*group_text : nullptr;
  const SaveCount r = save ? TRY(store.global_save(vm, key_text, file_text, g))
                           : TRY(store.global_load(vm, key_text, file_text, g));
  if (!grouped) {
    push(vm, r.flag);
    return release_all(vm, host, {file, key});
  }
  TRY(heap::write_var(vm.heap, page, var, r.count));
  push(vm, r.flag);
  return release_all(vm, host, {group, file, key});
}

VmResult<void> legacy_resume_save(Vm& vm, SaveStore& store, VmHost& host) {
  const int32_t var = TRY(pop_value(vm));
  const int32_t page = TRY(pop_value(vm));
  if (vm.stack.size() < 2) return std::unexpected(VmError::stack_underflow());
  // The key and file stay on the stack while the machine is captured.
  const int32_t file = vm.stack[vm.stack.size() - 1];
  const int32_t key = vm.stack[vm.stack.size() - 2];
  const auto file_text = TRY(string_arg(vm, file));
  const auto key_text = TRY(string_arg(vm, key));
  const int32_t flag = refuses_resume_save(vm) ? 0 : TRY(store.save_legacy(vm, key_text, file_text));
  // The side file belongs to a save that exists: it follows a written save
  // only.
  if (flag == 1)
    host.after_resume_save(key_text.to_utf8_in(vm.options.encoding()), resolve_save_path(vm.options, file_text));
  vm.stack.pop_back();
  vm.stack.pop_back();
  TRY(release_all(vm, host, {file, key}));
  TRY(heap::write_var(vm.heap, page, var, flag));
  push(vm, 1);
  return {};
}

VmResult<void> legacy_resume_load(Vm& vm, SaveStore& store, VmHost& host) {
  const int32_t file = TRY(pop_value(vm));
  const int32_t key = TRY(pop_value(vm));
  const auto file_text = TRY(string_arg(vm, file));
  const auto key_text = TRY(string_arg(vm, key));
  // The key and file slots belonged to the heap the load replaces: they are
  // not released.
  ResumeState state = TRY(store.load_legacy(vm, key_text, file_text));
  const uint32_t resume = TRY(resume_point(vm, state, ResumeForm::Legacy));
  const uint32_t saving_call = state.ip;
  return resume_from(vm, host, std::move(state), resume, saving_call, key_text,
                     resolve_save_path(vm.options, file_text));
}

VmResult<void> comment_call(Vm& vm, SaveStore& store, bool write, VmHost& host) {
  const int32_t array = TRY(pop_value(vm));
  const int32_t file = TRY(pop_value(vm));
  const int32_t key = TRY(pop_value(vm));
  const auto key_text = TRY(string_arg(vm, key));
  const auto file_text = TRY(string_arg(vm, file));
  TRY(check_array_arg(vm, array));
  if (write) {
    std::unique_ptr<Page> copy;
    if (const Page* p = vm.heap.slot(array).page()) copy = std::make_unique<Page>(page::clone(*p));
    const int32_t flag = TRY(store.write_comments(vm, key_text, file_text, std::move(copy)));
    TRY(release_all(vm, host, {file, key}));
    push(vm, flag);
    return {};
  }
  // The old comments go first; the slot holds the null page meanwhile.
  OptPage old;
  if (auto* p = std::get_if<std::unique_ptr<Page>>(&vm.heap.slot(array).payload)) old = std::move(*p);
  vm.heap.slot(array).payload = HeapSlot::NullPage{};
  if (old) TRY(release_members(vm, *old, host));
  old.reset();
  SaveComments r = TRY(store.read_comments(vm, key_text, file_text));
  TRY(heap::replace_page(vm.heap, array, std::move(r.page)));
  TRY(release_all(vm, host, {file, key}));
  push(vm, r.flag);
  return {};
}

}  // namespace

VmResult<bool> exec_save_syscall(Vm& vm, uint32_t code, VmHost& host) {
  switch (code) {
    case number(Syscall::GlobalSave): case number(Syscall::GlobalLoad): case number(Syscall::ResumeSave): case number(Syscall::ResumeLoad): case number(Syscall::ResumeWriteComment): case number(Syscall::ResumeReadComment): case number(Syscall::GroupSave): case number(Syscall::GroupLoad): case number(Syscall::DeleteSaveFile): case number(Syscall::CopySaveFile): break;
    default: return false;
  }
  SaveStore* store = vm.options.save_store.get();
  if (!store) return std::unexpected(VmError::unimplemented_syscall(code));
  switch (code) {
    case number(Syscall::GlobalSave): TRY(globals_call(vm, *store, true, false, host)); break;
    case number(Syscall::GlobalLoad): TRY(globals_call(vm, *store, false, false, host)); break;
    case number(Syscall::GroupSave): TRY(globals_call(vm, *store, true, true, host)); break;
    case number(Syscall::GroupLoad): TRY(globals_call(vm, *store, false, true, host)); break;
    case number(Syscall::ResumeSave): TRY(legacy_resume_save(vm, *store, host)); break;
    case number(Syscall::ResumeLoad): TRY(legacy_resume_load(vm, *store, host)); break;
    case number(Syscall::ResumeWriteComment): TRY(comment_call(vm, *store, true, host)); break;
    case number(Syscall::ResumeReadComment): TRY(comment_call(vm, *store, false, host)); break;
    case number(Syscall::DeleteSaveFile): {
      const int32_t s = TRY(pop_value(vm));
      const auto name = TRY(string_arg(vm, s));
      push(vm, store->delete_save_file(vm.options, name));
      TRY(heap::release(vm, s, host));
      break;
    }
    case number(Syscall::CopySaveFile): {
      const int32_t src = TRY(pop_value(vm));
      const int32_t dst = TRY(pop_value(vm));
      const auto src_text = TRY(string_arg(vm, src));
      const auto dst_text = TRY(string_arg(vm, dst));
      push(vm, store->copy_save_file(vm.options, dst_text, src_text));
      TRY(release_all(vm, host, {src, dst}));
      break;
    }
    default: break;
  }
  return true;
}

VmResult<void> resume_save_call(Vm& vm, VmHost& host) {
  const int32_t var = TRY(pop_value(vm));
  const int32_t page = TRY(pop_value(vm));
  const int32_t file = TRY(pop_value(vm));
  const int32_t key = TRY(pop_value(vm));
  const auto file_text = TRY(string_arg(vm, file));
  const auto key_text = TRY(string_arg(vm, key));
  SaveStore* store = vm.options.save_store.get();
  if (!store) return std::unexpected(VmError::unimplemented_hll_function("system", "ResumeSave"));
  // The operands are no part of the saved heap.
  TRY(release_all(vm, host, {file, key}));
  const std::string path = resolve_save_path(vm.options, file_text);
  const int32_t flag =
      refuses_resume_save(vm) ? 0 : TRY(store->save_modern_image(vm, vm.ip + kResumeCallLength, key_text, file_text));
  if (flag == 1) host.after_resume_save(key_text.to_utf8_in(vm.options.encoding()), path);
  TRY(heap::write_var(vm.heap, page, var, flag));
  // The call itself answers 1 whatever the save did; the script reads the
  // save's own answer from its reference argument, and sees 0 here only when
  // execution comes back through a load.
  push(vm, 1);
  return {};
}

VmResult<void> resume_load_call(Vm& vm, VmHost& host) {
  const int32_t file = TRY(pop_value(vm));
  const int32_t key = TRY(pop_value(vm));
  const auto file_text = TRY(string_arg(vm, file));
  const auto key_text = TRY(string_arg(vm, key));
  SaveStore* store = vm.options.save_store.get();
  if (!store) return std::unexpected(VmError::unimplemented_hll_function("system", "ResumeLoad"));
  auto state = store->load_modern_image(vm, key_text, file_text);
  auto resume = state ? resume_point(vm, *state, ResumeForm::Image) : std::unexpected(state.error());
  if (!resume) {
    // A failed load is the script's business, not the machine's: it goes on
    // after the call.
    TRY(release_all(vm, host, {file, key}));
    core::logging::warn("system.ResumeLoad failed: {}", resume.error().message_text());
    return {};
  }
  // The run loop steps over the loading call, which has the saving call's
  // length, and so lands on the resume point.
  return resume_from(vm, host, std::move(*state), *resume, *resume - kResumeCallLength, key_text,
                     resolve_save_path(vm.options, file_text));
}

void install_resume_state(Vm& vm, ResumeState state) {
  // The free list as the heap rebuilds it: the live slots counted first, then
  // the free ones in slot order.
  RelocatingTable<int32_t> free_list;
  free_list.assign(state.slots.size(), 0);
  std::size_t live = 0;
  for (const HeapSlot& s : state.slots) live += s.ref_count > 0;
  std::size_t pos = live;
  for (std::size_t i = 0; i < state.slots.size(); ++i)
    if (state.slots[i].ref_count <= 0) free_list[pos++] = static_cast<int32_t>(i);
  vm.heap.restore(std::move(state.slots), std::move(free_list), live, state.next_seq);
  vm.frames = state.frames;
  vm.stack.clear();
  for (int32_t w : state.stack) vm.stack.push_back(w);
}

VmResult<void> complete_resume_load(Vm& vm, VmHost& host) {
  const std::shared_ptr<PendingResumeLoad> load = std::move(vm.pending_resume_load);
  if (!load) return std::unexpected(VmError::message("resume load without a loaded state"));
  install_resume_state(vm, std::move(load->state));
  vm.ip = load->resume_point;
  refresh_call_context(*vm.call_context, vm.frames);
  host.after_resume_load(load->key, load->host_path);
  push(vm, 0);
  return {};
}

}  // namespace vm
