// Scheme primitives over the stopped machine: variables, pages, words, frames, breakpoints.
#include <cstring>

#include "core/encoding.h"
#include "debugger/debugger.h"
#include "vm/page.h"

namespace debugger::scm {

namespace {

using Args = std::span<const ScmValue>;
using Result = VmResult<ScmValue>;

// Returns the bare unexpected, which converts to a VmResult of any value type.
std::unexpected<VmError> fail(std::string text) { return std::unexpected(error(std::move(text))); }
std::unexpected<VmError> no_vm() { return fail("VM context is not attached in Scheme"); }

// The primitives answer #f when a lookup finds nothing, such as an unknown name or a frame out of
// range, and keep errors for bad arguments and a missing VM. Scripts can therefore test for
// absence.
ScmValue f() { return ScmValue::boolean(false); }

// Makes a snapshot: the word is copied out of its page, so a later change in the machine does not
// show in the value. The cast to unsigned keeps all 32 bits.
ScmValue variable(std::string name, int32_t data, int32_t struc, int32_t varno, int32_t raw) {
  auto v = std::make_shared<ScmVariable>();
  v->name = std::move(name);
  v->data_type = data;
  v->struct_type = struc;
  v->varno = varno;
  v->raw = static_cast<uint32_t>(raw);
  return ScmValue(ScmValue::Data(std::move(v)));
}

// Script text is UTF-8 while names in the image are in the image's own encoding, so a name must
// pass through here before a byte comparison can match.
std::string game_bytes(const vm::Vm& vm, std::string_view utf8) {
  const auto b = core::encoding::encode(utf8, vm.image.text_encoding);
  return std::string(b.begin(), b.end());
}

// A live page slot, or the invalid page index error; the null page is none.
VmResult<const vm::Page*> page_or_null(const vm::Vm& vm, int32_t slot) {
  // There are three outcomes to tell apart: an error, a null pointer for the null page, and a real
  // page. Liveness is tested before slot() is indexed, and a live slot holding a string counts as
  // an invalid page.
  if (!vm.heap.is_live(slot) || vm.heap.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(VmError::invalid_page_index(slot));
  const vm::HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(slot));
  if (s.is_null_page()) return nullptr;
  if (const vm::Page* p = s.page()) return p;
  return std::unexpected(VmError::invalid_page_index(slot));
}

Result p_get_global_variable(ScmContext& ctx, Args a) {
  if (a.empty()) return fail("get-global-variable expects 1 arg");
  if (!a[0].is(Kind::String)) return fail("expected string in Scheme, got " + display(a[0]));
  if (!ctx.vm) return no_vm();
  const vm::Vm& vm = *ctx.vm;
  const std::string bytes = game_bytes(vm, std::get<std::string>(a[0].data));
  const auto g = vm.image.global_index({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  // An unknown name is an ordinary miss and gives #f.
  if (!g || static_cast<std::size_t>(*g) >= vm.image.globals.size()) return f();
  // Heap slot 0 holds the page of globals, and values there line up with image.globals by index. A
  // declared global without a place in the page is an error and not #f: index 5 in a page of 5
  // values reports page 0, index 5.
  const vm::Page* gp = vm.heap.live_page(0);
  if (!gp || static_cast<std::size_t>(*g) >= gp->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(0, *g));
  const script::AinVariable& d = vm.image.globals[static_cast<std::size_t>(*g)];
  return variable(d.name.to_utf8_in(vm.image.text_encoding), static_cast<int32_t>(d.type.data), d.type.struc, *g,
                  gp->values[static_cast<std::size_t>(*g)]);
}

Result p_get_local_variable(ScmContext& ctx, Args a) {
  if (a.empty()) return fail("get-local-variable expects 1 arg");
  if (!a[0].is(Kind::String)) return fail("expected string in Scheme, got " + display(a[0]));
  if (!ctx.vm) return no_vm();
  const vm::Vm& vm = *ctx.vm;
  // The search covers the frame selected in the debugger, which need not be the innermost one.
  const int64_t n = vm.debugger.current_frame;
  const int64_t depth = static_cast<int64_t>(vm.frames.size());
  if (n < 0 || n >= depth) return f();
  // Frame numbers count from the innermost call while the vector grows outward to inward. With a
  // depth of 4, frame 0 is element 3 and frame 3 is element 0.
  const vm::CallFrame& fr = vm.frames[static_cast<std::size_t>(depth - 1 - n)];
  // Slot 0 is the globals' page, so it cannot be a frame's own page.
  const vm::Page* p = fr.page_slot > 0 ? vm.heap.live_page(fr.page_slot) : nullptr;
  if (!p || p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.functions.size()) return f();
  const std::string bytes = game_bytes(vm, std::get<std::string>(a[0].data));
  const auto& vars = vm.image.functions[static_cast<std::size_t>(p->index)].vars;
  // Declarations and values run in parallel, and the double bound covers a page shorter than its
  // function's variable list. If a name occurs twice, the first declaration wins.
  for (std::size_t i = 0; i < vars.size() && i < p->values.size(); ++i)
    if (vars[i].name.view() == bytes)
      return variable(vars[i].name.to_utf8_in(vm.image.text_encoding), static_cast<int32_t>(vars[i].type.data),
                      vars[i].type.struc, static_cast<int32_t>(i), p->values[i]);
  return f();
}

Result p_frame_page(ScmContext& ctx, Args a) {
  if (a.empty()) return fail("frame-page expects 1 arg");
  if (!a[0].is(Kind::Int)) return fail("expected integer in Scheme, got " + display(a[0]));
  if (!ctx.vm) return no_vm();
  const vm::Vm& vm = *ctx.vm;
  const int64_t n = std::get<int64_t>(a[0].data);
  const int64_t depth = static_cast<int64_t>(vm.frames.size());
  if (n < 0 || n >= depth) return f();
  const int32_t slot = vm.frames[static_cast<std::size_t>(depth - 1 - n)].page_slot;
  // Asked ahead of page_or_null, which would turn a dead or string slot into an error; here such a
  // frame just has no page and gives #f.
  if (!vm.heap.is_live(slot) || vm.heap.slot(static_cast<std::size_t>(slot)).is_string) return f();
  const vm::Page* p = TRY(page_or_null(vm, slot));
  if (!p) return f();
  // The value carries the slot number and no pointer, so the accessors look the page up again at
  // each use.
  return ScmValue(ScmValue::Data(PageSlot{slot}));
}

Result p_backtrace(ScmContext& ctx, Args) {
  if (!ctx.vm) return no_vm();
  // Debug information is optional, both the session and its contents; a null pointer stands for
  // its absence.
  const DebugInfo* info = ctx.session && ctx.session->debug_info ? &*ctx.session->debug_info : nullptr;
  // The trace is appended to the context's output, so the call itself has no useful result.
  ctx.output += backtrace_text(*ctx.vm, info, ctx.vm->debugger.current_frame);
  return ScmValue(Unspecified{});
}

Result p_get_page(ScmContext& ctx, Args a) {
  if (a.empty()) return fail("get-page expects 1 arg");
  if (!a[0].is(Kind::Int)) return fail("expected integer in Scheme, got " + display(a[0]));
  if (!ctx.vm) return no_vm();
  // Keeps the low 32 bits of the integer: -1 stays -1, and 4294967301 becomes 5.
  const auto slot = static_cast<int32_t>(static_cast<uint32_t>(std::get<int64_t>(a[0].data)));
  if (!ctx.vm->heap.is_live(slot) || ctx.vm->heap.slot(static_cast<std::size_t>(slot)).is_string) return f();
  const vm::Page* p = TRY(page_or_null(*ctx.vm, slot));
  if (!p) return f();
  return ScmValue(ScmValue::Data(PageSlot{slot}));
}

// The live page a Page value names, for the page accessors.
VmResult<const vm::Page*> page_arg(ScmContext& ctx, Args a, const char* name) {
  // Both a missing argument and one of the wrong kind end here, so the accessors need no check of
  // their own count.
  if (a.empty() || !a[0].is(Kind::Page)) return std::unexpected(error(std::string(name) + " expects page"));
  if (!ctx.vm) return std::unexpected(error("VM context is not attached in Scheme"));
  const int32_t slot = std::get<PageSlot>(a[0].data).slot;
  // Looked up anew on each call, since the slot may have died after the script obtained its page
  // value. The null page is an error here, whereas page-ref answers it with #f.
  const vm::Page* p = TRY(page_or_null(*ctx.vm, slot));
  if (!p) return std::unexpected(VmError::invalid_page_index(slot));
  return p;
}

// Shared frame of the page accessors: it finds the page, lets the given function pick one number
// from it and wraps that as a Scheme integer. The name serves the error message.
template <typename Field>
Result page_field(ScmContext& ctx, Args a, const char* name, Field field) {
  const vm::Page* p = TRY(page_arg(ctx, a, name));
  return ScmValue::integer(field(*p));
}

Result p_page_type(ScmContext& c, Args a) {
  return page_field(c, a, "page-type", [](const vm::Page& p) { return static_cast<int64_t>(p.page_type); });
}
Result p_page_type_index(ScmContext& c, Args a) {
  return page_field(c, a, "page-type-index", [](const vm::Page& p) { return static_cast<int64_t>(p.index); });
}
Result p_page_nr_vars(ScmContext& c, Args a) {
  return page_field(c, a, "page-nr-vars", [](const vm::Page& p) { return static_cast<int64_t>(p.values.size()); });
}
Result p_array_data_type(ScmContext& c, Args a) {
  // Reads the same index field as page-type-index. What that field means depends on the page type:
  // p_page_ref uses it as a function number for local pages and a structure number for struct
  // pages.
  return page_field(c, a, "array-data-type", [](const vm::Page& p) { return static_cast<int64_t>(p.index); });
}
Result p_array_struct_type(ScmContext& c, Args a) {
  return page_field(c, a, "array-struct-type",
                    [](const vm::Page& p) { return static_cast<int64_t>(p.array_struct_type); });
}
Result p_array_rank(ScmContext& c, Args a) {
  return page_field(c, a, "array-rank", [](const vm::Page& p) { return static_cast<int64_t>(p.array_rank); });
}

// Accepts a null list, so callers can pass the result of a failed range check straight in. A
// missing name gives "unknown" and does not stop the value from being shown.
std::string name_or_unknown(const vm::Vm& vm, const std::vector<script::AinVariable>* vars, int32_t n) {
  if (!vars || n < 0 || static_cast<std::size_t>(n) >= vars->size()) return "unknown";
  return (*vars)[static_cast<std::size_t>(n)].name.to_utf8_in(vm.image.text_encoding);
}

Result p_page_ref(ScmContext& ctx, Args a) {
  if (a.size() != 2) return fail("page-ref expects 2 args");
  if (!a[0].is(Kind::Page)) return fail("page-ref expects page");
  if (!a[1].is(Kind::Int)) return fail("expected integer in Scheme, got " + display(a[1]));
  if (!ctx.vm) return no_vm();
  const vm::Vm& vm = *ctx.vm;
  const int32_t slot = std::get<PageSlot>(a[0].data).slot;
  const vm::Page* p = TRY(page_or_null(vm, slot));
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(std::get<int64_t>(a[1].data)));
  // An index outside the page gives #f, and so does the null page. A dead slot has already left as
  // an error from page_or_null.
  if (!p || n < 0 || static_cast<std::size_t>(n) >= p->values.size()) return f();
  // The declared type comes from var_decl, while the switch below finds just the name. Array and
  // delegate elements have no names of their own and share a fixed label.
  const vm::VarDecl d = vm::page::var_decl(*p, vm.image, n);
  std::string name;
  switch (p->page_type) {
    case vm::PageType::LocalPage:
      name = name_or_unknown(vm,
                             p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.functions.size()
                                 ? &vm.image.functions[static_cast<std::size_t>(p->index)].vars
                                 : nullptr,
                             n);
      break;
    case vm::PageType::StructPage:
      name = name_or_unknown(vm,
                             p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.structs.size()
                                 ? &vm.image.structs[static_cast<std::size_t>(p->index)].members
                                 : nullptr,
                             n);
      break;
    case vm::PageType::ArrayPage: name = "array member"; break;
    case vm::PageType::DelegatePage: name = "delegate member"; break;
    // Page types without a case of their own take their names from the globals.
    default: name = name_or_unknown(vm, &vm.image.globals, n); break;
  }
  return variable(std::move(name), d.data, d.struc, n, p->values[static_cast<std::size_t>(n)]);
}

// Each kind yields its own plain function, which is what the table below needs. Without an
// argument the answer is #f and not an error.
template <Kind K>
Result kind_test(ScmContext&, Args a) {
  return ScmValue::boolean(!a.empty() && a[0].is(K));
}

VmResult<uint32_t> word_arg(Args a, const char* message) {
  if (a.empty() || !a[0].is(Kind::VmValue)) return std::unexpected(error(message));
  return std::get<VmWord>(a[0].data).word;
}

Result p_vm_value_int(ScmContext&, Args a) {
  const uint32_t w = TRY(word_arg(a, "vm-value-int expects vm_value"));
  // The cast to signed comes before the widening, so 0xFFFFFFFF gives -1 and not 4294967295.
  return ScmValue::integer(static_cast<int32_t>(w));
}
Result p_vm_value_long(ScmContext&, Args a) {
  const uint32_t w = TRY(word_arg(a, "vm-value-long expects vm_value"));
  return ScmValue::integer(static_cast<int32_t>(w));
}
Result p_vm_value_float(ScmContext&, Args a) {
  const uint32_t w = TRY(word_arg(a, "vm-value-float expects vm_value"));
  float fl;
  // Copies the bits and converts nothing: the word 0x3F800000 becomes 1.0. A numeric cast would
  // give 1065353216.
  std::memcpy(&fl, &w, sizeof fl);
  return ScmValue::real(static_cast<double>(fl));
}
Result p_vm_value_string(ScmContext& ctx, Args a) {
  const uint32_t w = TRY(word_arg(a, "vm-value-string expects vm_value"));
  if (!ctx.vm) return no_vm();
  // A string value is held in the word as a heap slot number. The slot must be live and hold a
  // string, or the call fails with that number in the error.
  const auto slot = static_cast<int32_t>(w);
  if (ctx.vm->heap.is_live(slot)) {
    const vm::HeapSlot& s = ctx.vm->heap.slot(static_cast<std::size_t>(slot));
    if (s.is_string)
      if (const core::VexlonString* str = s.string())
        return ScmValue::string(str->to_utf8_in(ctx.vm->image.text_encoding));
  }
  return std::unexpected(VmError::invalid_string_index(slot));
}

VmResult<const ScmVariable*> var_arg(Args a, const char* message) {
  if (a.empty() || !a[0].is(Kind::Variable)) return std::unexpected(error(message));
  // The pointer is borrowed from the argument's shared reference, so it is good while the
  // arguments live. The callers read one field at once and keep nothing.
  return std::get<VariableRef>(a[0].data).get();
}

Result p_variable_data_type(ScmContext&, Args a) {
  return ScmValue::integer(TRY(var_arg(a, "variable-data-type expects variable"))->data_type);
}
Result p_variable_struct_type(ScmContext&, Args a) {
  return ScmValue::integer(TRY(var_arg(a, "variable-struct-type expects variable"))->struct_type);
}
Result p_variable_name(ScmContext&, Args a) {
  return ScmValue::string(TRY(var_arg(a, "variable-name expects variable"))->name);
}
Result p_variable_varno(ScmContext&, Args a) {
  return ScmValue::integer(TRY(var_arg(a, "variable-varno expects variable"))->varno);
}
Result p_variable_vm_value(ScmContext&, Args a) {
  // Hands the raw word on as a vm-value, so that a script picks the reading itself, for instance
  // with vm-value-int or vm-value-float.
  return ScmValue(ScmValue::Data(VmWord{TRY(var_arg(a, "variable-vm-value expects variable"))->raw}));
}

VmResult<vm::BreakpointAction> handler_action(const ScmValue& h) {
  // #f is the way to ask for a breakpoint without a handler; it becomes a condition action with no
  // condition. #t matches neither test and is refused.
  if (h.is(Kind::Bool) && !std::get<bool>(h.data)) return vm::bp_action::Condition{std::nullopt};
  // The copy on the heap keeps the procedure, and what it captured, alive after the call that set
  // the breakpoint has returned.
  if (h.is_procedure()) return vm::bp_action::Handler{std::make_shared<ScmValue>(h)};
  return std::unexpected(error("Breakpoint handler must be a procedure or #f"));
}

Result p_set_function_breakpoint(ScmContext& ctx, Args a) {
  if (a.size() != 2) return fail("set-function-breakpoint expects 2 args");
  if (!a[0].is(Kind::String)) return fail("expected string in Scheme, got " + display(a[0]));
  // The handler is checked before the VM, so a bad one is reported even when no machine is
  // attached.
  vm::BreakpointAction action = TRY(handler_action(a[1]));
  if (!ctx.vm) return no_vm();
  set_function_breakpoint(*ctx.vm, std::get<std::string>(a[0].data), std::move(action));
  return ScmValue(Unspecified{});
}

Result p_set_address_breakpoint(ScmContext& ctx, Args a) {
  if (a.size() != 2) return fail("set-address-breakpoint expects 2 args");
  if (!a[0].is(Kind::Int)) return fail("expected integer in Scheme, got " + display(a[0]));
  vm::BreakpointAction action = TRY(handler_action(a[1]));
  if (!ctx.vm) return no_vm();
  // The address keeps the low 32 bits of the integer.
  vm::debugger::set_breakpoint(*ctx.vm, static_cast<uint32_t>(std::get<int64_t>(a[0].data)), std::move(action));
  return ScmValue(Unspecified{});
}

Result p_continue(ScmContext& ctx, Args) {
  // Sets a flag and returns normally, unlike quit, so the expression around this call is not cut
  // short by an error.
  ctx.resume = true;
  return ScmValue(Unspecified{});
}

// Leaves through the error path: exit code 0 travels up as a VmError through each TRY, which ends
// evaluation without a separate flag.
Result p_quit(ScmContext&, Args) { return std::unexpected(VmError::exit(0)); }

struct Entry {
  const char* name;
  Primitive fn;
};

// A primitive becomes reachable from scripts by its entry here. The functions check their own
// arguments, as the table records no argument counts, and they spell their Scheme names again in
// error messages, so a rename has to touch both places.
constexpr Entry kVmPrimitives[] = {
    {"page?", kind_test<Kind::Page>},
    {"vm-value?", kind_test<Kind::VmValue>},
    {"variable?", kind_test<Kind::Variable>},
    {"vm-value-int", p_vm_value_int},
    {"vm-value-long", p_vm_value_long},
    {"vm-value-float", p_vm_value_float},
    {"vm-value-string", p_vm_value_string},
    {"get-page", p_get_page},
    {"frame-page", p_frame_page},
    {"page-type", p_page_type},
    {"page-type-index", p_page_type_index},
    {"page-nr-vars", p_page_nr_vars},
    {"array-data-type", p_array_data_type},
    {"array-struct-type", p_array_struct_type},
    {"array-rank", p_array_rank},
    {"page-ref", p_page_ref},
    {"variable-data-type", p_variable_data_type},
    {"variable-struct-type", p_variable_struct_type},
    {"variable-name", p_variable_name},
    {"variable-varno", p_variable_varno},
    {"variable-vm-value", p_variable_vm_value},
    {"get-global-variable", p_get_global_variable},
    {"get-local-variable", p_get_local_variable},
    {"backtrace", p_backtrace},
    {"set-function-breakpoint", p_set_function_breakpoint},
    {"set-address-breakpoint", p_set_address_breakpoint},
    {"continue", p_continue},
    {"quit", p_quit},
};

}  // namespace

void bind_vm_primitives(const EnvRef& env) {
  // The entries are plain function pointers that keep no state. They get the machine through the
  // context at each call, so binding needs no VM.
  for (const Entry& e : kVmPrimitives) env_define(env, e.name, ScmValue(ScmValue::Data(e.fn)));
}

}  // namespace debugger::scm
