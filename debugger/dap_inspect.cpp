// The Debug Adapter Protocol requests that set breakpoints and inspect or change the stopped script.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/short_quote.h"
#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "debugger/text.h"
#include "vm/page.h"

namespace debugger::dap {

namespace {

using script::AinDataType;

// Structs, arrays and references to them: values with children to list.
bool has_children(int32_t code) {
  // A code that is not listed, even an integer that names no enumerator, lands in default and
  // counts as a leaf, so variables_reference gives it 0.
  switch (static_cast<AinDataType>(code)) {
    case AinDataType::Struct:
    case AinDataType::ArrayInt:
    case AinDataType::ArrayFloat:
    case AinDataType::ArrayString:
    case AinDataType::ArrayStruct:
    case AinDataType::RefStruct:
    case AinDataType::RefArrayInt:
    case AinDataType::RefArrayFloat:
    case AinDataType::RefArrayString:
    case AinDataType::RefArrayStruct:
    case AinDataType::ArrayFuncType:
    case AinDataType::RefArrayFuncType:
    case AinDataType::ArrayBool:
    case AinDataType::RefArrayBool:
    case AinDataType::ArrayLongInt:
    case AinDataType::RefArrayLongInt:
    case AinDataType::ArrayDelegate:
    case AinDataType::RefArrayDelegate:
    case AinDataType::Array:
    case AinDataType::RefArray: return true;
    default: return false;
  }
}

// Live and not a string: a slot that may hold a page.
bool live_slot(const vm::Heap& heap, int64_t slot) {
  // The range test runs on the 64-bit value, before the cast: a reference from the client can
  // carry a slot number past 32 bits, which the cast would otherwise turn into some other slot.
  if (slot < 0 || slot > INT32_MAX) return false;
  const auto s = static_cast<int32_t>(slot);
  return heap.is_live(s) && !heap.slot(static_cast<std::size_t>(s)).is_string;
}

// Packs a heap slot and a kind into one number for the client: the kind sits in the low four bits
// and the slot above them. Slot 5 with a kind of value 2 gives 82, and 82 >> 4 is 5 while 82 & 15
// is 2. The product is 64-bit, so the largest slot does not overflow.
int64_t reference(int64_t slot, ReferenceKind kind) { return slot * 16 + static_cast<int64_t>(kind); }

// Names are kept in the image's own text encoding and the client speaks UTF-8. Listing and
// set_variable both go through here, so a name the client sends back compares equal to the one it
// was shown.
std::string decoded(const vm::Vm& vm, const core::VexlonString& name) {
  return name.to_utf8_in(vm.image.text_encoding);
}

// The declared variables a reference of the kind lists, with their page
// indices; nullopt when the page's function or struct is out of range.
struct Declared {
  // Points into the image's own vectors, so an entry is good only while those vectors stay
  // unchanged.
  const script::AinVariable* var;
  // Position in the full variable list, not in the listed part of it, because it also indexes the
  // page's values.
  int32_t index;
};
std::optional<std::vector<Declared>> declared_variables(const vm::Vm& vm, const vm::Page& page, ReferenceKind kind) {
  std::vector<Declared> out;
  // Adds the half-open range from..to, cut at the end of the list; SIZE_MAX as the upper bound
  // therefore means up to the last one.
  auto range = [&](const std::vector<script::AinVariable>& vars, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < vars.size(); ++i) out.push_back({&vars[i], static_cast<int32_t>(i)});
  };
  const auto& image = vm.image;
  // The same page.index is a function number for a local page and a struct number for a struct
  // page. Both tests are made here, and each case below looks only at the one that fits it.
  const bool function_ok = page.index >= 0 && static_cast<std::size_t>(page.index) < image.functions.size();
  const bool struct_ok = page.index >= 0 && static_cast<std::size_t>(page.index) < image.structs.size();
  switch (kind) {
    case ReferenceKind::Arguments:
    case ReferenceKind::Locals: {
      if (!function_ok) return std::nullopt;
      const auto& f = image.functions[static_cast<std::size_t>(page.index)];
      // Arguments come first in a function's variables and the locals follow. With nr_args 2 and
      // five variables, Arguments lists 0 and 1 and Locals lists 2 to 4. A negative count is taken
      // as 0 and one that is too large as the whole list, so neither part runs out of range.
      const std::size_t args = std::min(static_cast<std::size_t>(std::max(f.nr_args, 0)), f.vars.size());
      if (kind == ReferenceKind::Arguments)
        range(f.vars, 0, args);
      else
        range(f.vars, args, f.vars.size());
      return out;
    }
    case ReferenceKind::Members:
      if (!struct_ok) return std::nullopt;
      range(image.structs[static_cast<std::size_t>(page.index)].members, 0, SIZE_MAX);
      return out;
    case ReferenceKind::WholePage:
      // With no narrower kind given, the page's own type picks the list. A type not handled here
      // gives an empty list rather than nullopt, so the request succeeds with nothing to show.
      switch (page.page_type) {
        case vm::PageType::GlobalPage: range(image.globals, 0, SIZE_MAX); return out;
        case vm::PageType::LocalPage:
          if (!function_ok) return std::nullopt;
          range(image.functions[static_cast<std::size_t>(page.index)].vars, 0, SIZE_MAX);
          return out;
        case vm::PageType::StructPage:
          if (!struct_ok) return std::nullopt;
          range(image.structs[static_cast<std::size_t>(page.index)].members, 0, SIZE_MAX);
          return out;
        default: return out;
      }
  }
  return out;
}

// "[n]" with n in decimal below the page's size.
std::optional<int32_t> element_index(std::string_view name, const vm::Page& page) {
  // The shortest valid name is "[0]", three characters; "[]" stops here.
  if (name.size() < 3 || name.front() != '[' || name.back() != ']') return std::nullopt;
  const std::string_view digits = name.substr(1, name.size() - 2);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 64 bits is refused through ec, and the bound on the page size keeps the
  // cast below in range. On a page of 12 values "[11]" is accepted and "[12]" is not.
  if (ec != std::errc() || end != digits.data() + digits.size() || n >= page.values.size()) return std::nullopt;
  return static_cast<int32_t>(n);
}

// An array element has no declared variable in the image to take a type from, so its type is
// worked out from the page itself.
script::AinType element_type(const vm::Vm& vm, const vm::Page& page, int32_t i) {
  const vm::VarDecl d = vm::page::var_decl(page, vm.image, i);
  return script::AinType(static_cast<AinDataType>(d.data), d.struc, d.rank);
}

std::optional<int32_t> parse_int32(std::string_view text) {
  // Read as 64 bits first and then checked, so 2147483648 is refused instead of wrapping to a
  // negative number.
  const auto v = text_util::parse_int64(text, 10);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

// A decimal number (with an exponent, or inf, infinity or nan) and an
// optional sign, '+' as well as '-'.
std::optional<float> parse_float(std::string_view text) {
  // from_chars takes no leading '+', so one is dropped here. It stays when another sign follows,
  // which makes "+-1" and "++1" fail below, and a lone "+" fails too.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  // The reader below would also take "nan(digits)".
  if (text.find('(') != std::string_view::npos) return std::nullopt;
  float f = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  // The whole text has to be used up: "1.5x" is refused, and so is "1e99", which no float can
  // hold.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return f;
}

}  // namespace

int64_t variables_reference(const vm::Heap& heap, int32_t data_type, int32_t word) {
  // The type is tested before the word is taken for a slot number: an int variable that holds 5
  // must not lead to whatever lives in slot 5. 0 is the protocol's way to say that there is
  // nothing to expand.
  if (!has_children(data_type) || !live_slot(heap, word)) return 0;
  return reference(word, ReferenceKind::WholePage);
}

std::optional<std::size_t> indexed_variables(const vm::Heap& heap, int64_t ref) {
  // Accepts the 0 that variables_reference gives for a leaf, so callers can pass its result on
  // unchecked and get nullopt back.
  if (ref <= 0 || static_cast<ReferenceKind>(ref & 15) != ReferenceKind::WholePage || !live_slot(heap, ref >> 4))
    return std::nullopt;
  const vm::Page* page = heap.slot(static_cast<std::size_t>(ref >> 4)).page();
  if (!page || page->page_type != vm::PageType::ArrayPage) return std::nullopt;
  return page->values.size();
}

json make_variable(const vm::Vm& vm, std::string name, const script::AinType& declared, const vm::Page& page,
                   int32_t index) {
  const auto code = static_cast<int32_t>(declared.data);
  // The word serves only to find children. An index outside the page reads as 0 here, and the text
  // of the value is left to format_variable, which gets the page and index themselves.
  const int32_t word = index >= 0 && static_cast<std::size_t>(index) < page.values.size() ? page.values[index] : 0;
  const int64_t ref = variables_reference(vm.heap, code, word);
  json v = {{"name", std::move(name)},
            {"value", format_variable(vm, code, page, index, 0, 0)},
            {"type", script::ain::type_to_string(vm.image, declared)},
            {"variablesReference", ref}};
  // Sent for array pages only; it tells the client how many elements there are, so that it can ask
  // for them in parts with start and count.
  if (const auto n = indexed_variables(vm.heap, ref)) v["indexedVariables"] = *n;
  return v;
}

namespace {

// A listing held to the display cut: entries go in while their JSON text
// stays within kMaxDisplayBytes, and the first one past it is replaced by a
// mark, as value display marks a block it cuts. The text is what the answer
// carries, the keys and quotes of a short element's entry included (they are
// most of it). An answer thus holds at most one entry past the bound however
// many children the page has, and that entry's value is held by the
// display's own cut.
class Listing {
 public:
  // Whether another entry may go in; false once the mark is in.
  bool room() {
    // The total is tested before an entry goes in, so the entry that crosses the bound is kept
    // whole and the next call puts in the mark.
    if (m_bytes <= kMaxDisplayBytes) return true;
    // The flag keeps repeated calls from adding a second mark. Reference 0 makes the mark a leaf
    // the client cannot open.
    if (!m_cut) {
      m_out.push_back(json{{"name", "<...>"}, {"value", "<...>"}, {"variablesReference", 0}});
      m_cut = true;
    }
    return false;
  }
  void add(json entry) {
    // The comma between entries counts too.
    m_bytes += entry.dump().size() + 1;
    // The move has to follow the dump above, which still reads the entry.
    m_out.push_back(std::move(entry));
  }
  // Moves the list out, so this is the last call on a listing.
  json take() { return std::move(m_out); }

 private:
  json m_out = json::array();
  std::size_t m_bytes = 0;
  bool m_cut = false;
};

}  // namespace

// nullopt makes the request fail, while an empty array is a valid answer. Array pages are listed
// by element number; the others go through declared_variables.
std::optional<json> collect_variables(const vm::Vm& vm, const vm::Page* page, ReferenceKind kind,
                                      const Window& window) {
  if (!page) {
    // A live slot without a page simply has no children. The other kinds need the page to tell
    // which function or struct they belong to.
    if (kind == ReferenceKind::WholePage) return json::array();
    return std::nullopt;
  }
  Listing out;
  // A count of 0 means no limit, as the protocol has it.
  const uint64_t wanted = window.count == 0 ? UINT64_MAX : window.count;
  if (kind == ReferenceKind::WholePage && page->page_type == vm::PageType::ArrayPage) {
    // Only the window's elements are visited: a client paging through a
    // large array asks for a few at a time.
    const uint64_t size = page->values.size();
    // When only named children are wanted, first equals size and the loop does not run. Cutting
    // start at size keeps size - first from wrapping, and taking the minimum keeps the sum from
    // overflowing. With size 10, start 8 and count 5, last is 8 + min(5, 2) = 10, so [8] and [9]
    // are listed.
    const uint64_t first = window.indexed ? std::min(window.start, size) : size;
    const uint64_t last = first + std::min(wanted, size - first);
    for (uint64_t i = first; i < last && out.room(); ++i) {
      const auto n = static_cast<int32_t>(i);
      out.add(make_variable(vm, fmt::format("[{}]", i), element_type(vm, *page, n), *page, n));
    }
    return out.take();
  }
  auto vars = declared_variables(vm, *page, kind);
  // Comes before the test of window.named, so a page with a bad function or struct number fails
  // even when only indexed children were asked for.
  if (!vars) return std::nullopt;
  if (!window.named) return out.take();
  uint64_t seen = 0;
  uint64_t taken = 0;
  for (const Declared& d : *vars) {
    // Entries that are not shown are skipped before they are counted, so start and count refer to
    // what the client sees. For a, a Void, b and c with start 1 and count 1, a is passed over, the
    // Void does not count, and b is listed.
    if (d.var->type.data == AinDataType::Void || static_cast<std::size_t>(d.index) >= page->values.size()) continue;
    if (seen++ < window.start) continue;
    // The count is tested first because room() may add the cut mark: a window that is already full
    // must end without one.
    if (taken == wanted || !out.room()) break;
    ++taken;
    out.add(make_variable(vm, decoded(vm, d.var->name), d.var->type, *page, d.index));
  }
  return out.take();
}

// The request carries the full set for one source file, so the file's old breakpoints are removed
// before the new ones are set. The answer has one entry for each requested breakpoint, in the same
// order, and one that cannot be set does not fail the rest.
void Server::set_breakpoints(vm::Vm& vm, const Request& r) {
  if (!m_session.debug_info) return fail(r, "no debug info available");
  const DebugInfo& info = *m_session.debug_info;
  const json* source = r.arg("source");
  const json* path = source && source->is_object() && source->contains("path") ? &(*source)["path"] : nullptr;
  const json* list = r.arg("breakpoints");
  if (!path || !path->is_string() || !list || !list->is_array()) return fail(r, "invalid arguments");
  const std::string& p = path->get_ref<const std::string&>();
  const auto file = info.file_index(p);
  if (!file) return fail(r, "no such file");

  // The file's user breakpoints go, whoever set them; a step under way keeps
  // its temporary breakpoint.
  std::vector<uint32_t> gone;
  for (const auto& [address, bp] : vm.debugger.breakpoints) {
    if (std::holds_alternative<vm::bp_action::Step>(bp.action)) continue;
    // Addresses are only collected here and removed afterwards, since removing one would disturb
    // the container this loop walks. A breakpoint with no known line belongs to no file and stays.
    if (auto at = info.line_at(address); at && at->source == *file) gone.push_back(address);
  }
  for (uint32_t a : gone) {
    vm::debugger::remove_breakpoint(vm, a);
    // The address is no longer owned by set_instruction_breakpoints; left in its list, a later
    // request there would remove the breakpoint that is set here.
    std::erase(m_state.instruction_breakpoints, a);
  }

  json entries = json::array();
  for (const json& b : *list) {
    const json* line_v = b.is_object() && b.contains("line") ? &b["line"] : nullptr;
    const auto line = static_cast<int32_t>(json_int64(line_v).value_or(0));
    std::optional<std::string> condition, log;
    if (b.is_object() && b.contains("condition") && b["condition"].is_string()) condition = b["condition"];
    if (b.is_object() && b.contains("logMessage") && b["logMessage"].is_string()) log = b["logMessage"];
    const auto address = info.address_of_line(*file, line);
    if (!address) {
      entries.push_back(
          json{{"verified", false},
               {"message", fmt::format("no line {} in {}", line, core::short_quote(p, core::kQuotedPathBytes))}});
      continue;
    }
    vm::BreakpointAction action = log ? vm::BreakpointAction(vm::bp_action::Print{*log})
                                      : vm::BreakpointAction(vm::bp_action::Condition{condition});
    if (!vm::debugger::set_breakpoint(vm, *address, std::move(action))) {
      entries.push_back(
          json{{"verified", false}, {"message", fmt::format("failed to set breakpoint at 0x{:x}", *address)}});
      continue;
    }
    // The line is looked up again from the address, so the client can move its marker to where the
    // breakpoint really is.
    const auto at = info.line_at(*address);
    entries.push_back(json{{"id", *address}, {"verified", true}, {"line", at ? at->line : line}});
  }
  succeed(r, json{{"breakpoints", std::move(entries)}});
}

void Server::set_instruction_breakpoints(vm::Vm& vm, const Request& r) {
  const json* list = r.arg("breakpoints");
  if (!list || !list->is_array()) return fail(r);
  struct Wanted {
    uint32_t address;
    std::optional<std::string> condition;
  };
  // Every entry is parsed into this list before anything changes, so one malformed entry fails the
  // request and leaves the old breakpoints in place.
  std::vector<Wanted> wanted;
  for (const json& b : *list) {
    if (!b.is_object() || !b.contains("instructionReference") || !b["instructionReference"].is_string()) return fail(r);
    std::string_view ref = b["instructionReference"].get_ref<const std::string&>();
    // "0x1F" and "1f" name the same address; stack_trace hands addresses out in the bare form.
    if (ref.starts_with("0x") || ref.starts_with("0X")) ref.remove_prefix(2);
    if (ref.starts_with('+')) ref.remove_prefix(1);
    if (ref.empty() || ref.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return fail(r);
    // Leading zeros do not count against the 32 bits.
    while (ref.size() > 1 && ref.front() == '0') ref.remove_prefix(1);
    // Eight hex digits are exactly 32 bits, and only hex digits are left by now, so the conversion
    // below cannot fail and its result is not tested.
    if (ref.size() > 8) return fail(r);
    uint32_t base = 0;
    std::from_chars(ref.data(), ref.data() + ref.size(), base, 16);
    const auto offset = json_int64(b.contains("offset") ? &b["offset"] : nullptr).value_or(0);
    std::optional<std::string> condition;
    if (b.contains("condition") && b["condition"].is_string()) condition = b["condition"];
    // The sum is made in unsigned 64-bit arithmetic so that a negative offset works: base 0x20
    // with offset -4 gives 0x1c once cut to 32 bits.
    wanted.push_back({static_cast<uint32_t>(base + static_cast<uint64_t>(offset)), std::move(condition)});
  }
  // The list holds only addresses set by this request, so source breakpoints at other addresses
  // are not touched.
  for (uint32_t a : m_state.instruction_breakpoints) vm::debugger::remove_breakpoint(vm, a);
  m_state.instruction_breakpoints.clear();
  json entries = json::array();
  for (Wanted& w : wanted) {
    const bool ok = vm::debugger::set_breakpoint(vm, w.address, vm::bp_action::Condition{std::move(w.condition)});
    // Only breakpoints that were really set are remembered, since the next request removes
    // whatever is in the list.
    if (ok) m_state.instruction_breakpoints.push_back(w.address);
    entries.push_back(json{{"instructionReference", fmt::format("{:x}", w.address)}, {"verified", ok}});
  }
  succeed(r, json{{"breakpoints", std::move(entries)}});
}

void Server::stack_trace(vm::Vm& vm, const Request& r) {
  const DebugInfo* info = m_session.debug_info ? &*m_session.debug_info : nullptr;
  const std::size_t depth = vm.frames.size();
  json frames = json::array();
  // Runs from the innermost frame outwards, the order the protocol wants, and does nothing on an
  // empty stack. The id sent is the index in vm.frames, which scopes and evaluate rely on.
  for (std::size_t k = depth; k-- > 0;) {
    const vm::CallFrame& f = vm.frames[k];
    // The innermost frame is at vm.ip; any other stands at the call that made the next frame. With
    // three frames, frame 2 uses ip, frame 1 the call address in frame 2, and frame 0 the one in
    // frame 1.
    const uint32_t address = k + 1 == depth ? vm.ip : static_cast<uint32_t>(vm.frames[k + 1].call_address);
    const bool known = f.fno >= 0 && static_cast<std::size_t>(f.fno) < vm.image.functions.size();
    json frame = {{"id", k},
                  {"name", known ? decoded(vm, vm.image.functions[static_cast<std::size_t>(f.fno)].name)
                                 : std::string("<invalid function>")},
                  {"instructionPointerReference", fmt::format("{:x}", address)},
                  {"column", 0}};
    const auto at = info ? info->line_at(address) : std::nullopt;
    if (at) {
      const bool named = at->source >= 0 && static_cast<std::size_t>(at->source) < info->sources().size();
      const auto path = info->source_path(at->source);
      frame["line"] = at->line;
      frame["source"] = json{{"name", named ? info->sources()[static_cast<std::size_t>(at->source)] : std::string()},
                             {"path", path ? path->string() : std::string()},
                             {"sourceReference", 0}};
    } else {
      frame["line"] = 0;
    }
    frames.push_back(std::move(frame));
  }
  succeed(r, json{{"stackFrames", std::move(frames)}, {"totalFrames", depth}});
}

void Server::scopes(vm::Vm& vm, const Request& r) {
  const auto id = json_int64(r.arg("frameId"));
  if (!id || *id < 0 || static_cast<uint64_t>(*id) >= vm.frames.size()) return fail(r);
  const vm::CallFrame& f = vm.frames[static_cast<std::size_t>(*id)];
  if (f.fno < 0 || static_cast<std::size_t>(f.fno) >= vm.image.functions.size()) return fail(r);
  json out = json::array();
  // A scope is offered only when its page is live and of the expected type. Arguments and Locals
  // share one slot and differ only in the kind bits, which later make declared_variables split the
  // page.
  if (const vm::Page* p = vm.heap.live_page(f.page_slot); p && p->page_type == vm::PageType::LocalPage) {
    out.push_back(json{{"name", "Arguments"},
                       {"presentationHint", "arguments"},
                       {"variablesReference", reference(f.page_slot, ReferenceKind::Arguments)}});
    out.push_back(json{{"name", "Locals"},
                       {"presentationHint", "locals"},
                       {"variablesReference", reference(f.page_slot, ReferenceKind::Locals)}});
  }
  // A frame without a live struct page just has no Members scope; the request still succeeds.
  if (const vm::Page* p = vm.heap.live_page(f.struct_page); p && p->page_type == vm::PageType::StructPage)
    out.push_back(json{{"name", "Members"},
                       {"presentationHint", "locals"},
                       {"variablesReference", reference(f.struct_page, ReferenceKind::Members)}});
  succeed(r, json{{"scopes", std::move(out)}});
}

void Server::variables(vm::Vm& vm, const Request& r) {
  const auto ref = json_int64(r.arg("variablesReference"));
  // Takes apart what reference() packed. The sign is tested before the shift, and the slot stays
  // 64-bit until live_slot has checked it.
  if (!ref || *ref < 0 || (*ref & 15) > 3 || !live_slot(vm.heap, *ref >> 4)) return fail(r);
  const vm::Page* page = vm.heap.slot(static_cast<std::size_t>(*ref >> 4)).page();
  // A start or count that is no positive integer asks for nothing particular.
  Window window;
  if (const auto start = json_int64(r.arg("start")); start && *start > 0) window.start = static_cast<uint64_t>(*start);
  if (const auto count = json_int64(r.arg("count")); count && *count > 0) window.count = static_cast<uint64_t>(*count);
  if (const json* filter = r.arg("filter"); filter && filter->is_string()) {
    // Each filter switches the other sort of child off, so "indexed" on a struct page gives an
    // empty list. Any other filter text leaves both on.
    if (*filter == "indexed") window.named = false;
    if (*filter == "named") window.indexed = false;
  }
  auto list = collect_variables(vm, page, static_cast<ReferenceKind>(*ref & 15), window);
  if (!list) return fail(r);
  succeed(r, json{{"variables", std::move(*list)}});
}

void Server::set_variable(vm::Vm& vm, const Request& r) {
  const auto ref = json_int64(r.arg("variablesReference"));
  const json* name_v = r.arg("name");
  const json* value_v = r.arg("value");
  if (!ref || *ref < 0 || !name_v || !name_v->is_string() || !value_v || !value_v->is_string()) return fail(r);
  if ((*ref & 15) > 3 || !live_slot(vm.heap, *ref >> 4)) return fail(r);
  const auto slot = static_cast<int32_t>(*ref >> 4);
  const auto kind = static_cast<ReferenceKind>(*ref & 15);
  const vm::Page* page = vm.heap.slot(static_cast<std::size_t>(slot)).page();
  if (!page) return fail(r);
  const std::string& name = name_v->get_ref<const std::string&>();
  // A copy, unlike the name, because the String case below strips quotes from it.
  std::string value = value_v->get<std::string>();

  // Find the variable: its index in the page and its declared type.
  std::optional<std::pair<int32_t, script::AinType>> found;
  // Elements are found by number and other variables by name. A whole-page reference to a local
  // page finds nothing and fails; such variables are set through the Arguments or Locals
  // reference.
  if (kind == ReferenceKind::WholePage && page->page_type == vm::PageType::ArrayPage) {
    if (auto i = element_index(name, *page)) found.emplace(*i, element_type(vm, *page, *i));
  } else if (kind != ReferenceKind::WholePage || page->page_type != vm::PageType::LocalPage) {
    auto vars = declared_variables(vm, *page, kind);
    if (!vars) return fail(r);
    for (const Declared& d : *vars)
      if (decoded(vm, d.var->name) == name) {
        found.emplace(d.index, d.var->type);
        break;
      }
  }
  // Also guards the direct read of the page's values in the String case.
  if (!found || found->first < 0 || static_cast<std::size_t>(found->first) >= page->values.size()) return fail(r);
  const auto [index, declared] = std::move(*found);
  const auto code = static_cast<AinDataType>(declared.data);
  switch (code) {
    case AinDataType::Int:
    case AinDataType::LongInt:
    case AinDataType::Enum2:
    case AinDataType::Enum: {
      const auto v = parse_int32(value);
      if (!v || !vm::heap::write_var(vm.heap, slot, index, *v)) return fail(r);
      break;
    }
    case AinDataType::Float: {
      const auto f = parse_float(value);
      int32_t bits = 0;
      // A page word holds the float's bits, not its rounded value: "1" is stored as 0x3F800000.
      if (f) std::memcpy(&bits, &*f, sizeof bits);
      if (!f || !vm::heap::write_var(vm.heap, slot, index, bits)) return fail(r);
      break;
    }
    case AinDataType::String: {
      // One surrounding pair of quotes is optional, so "abc" with or without them stores the same
      // text. The size test keeps a single quote character from counting as both ends.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      const int32_t old = page->values[static_cast<std::size_t>(index)];
      // The old word is released further down, so it has to be a live string before anything is
      // changed.
      if (!vm.heap.is_live(old) || !vm.heap.slot(static_cast<std::size_t>(old)).is_string) return fail(r);
      // The variable gets a string of its own: other holders of the old one
      // keep what they had.
      const int32_t fresh =
          vm::heap::alloc_string(vm.heap, core::VexlonString::from_str_in(value, vm.options.encoding()));
      if (!vm::heap::write_var(vm.heap, slot, index, fresh)) {
        // The page did not take the new string, so its reference is dropped here or the slot would
        // leak.
        vm::heap::unref(vm.heap, fresh);
        return fail(r);
      }
      // Released only after the write has succeeded; until then the variable still refers to the
      // old string.
      vm::heap::unref(vm.heap, old);
      break;
    }
    case AinDataType::Bool:
      if (!vm::heap::write_var(vm.heap, slot, index, value == "1" || value == "true" ? 1 : 0)) return fail(r);
      break;
    // Structs, arrays and the remaining types cannot be set from text.
    default: return fail(r);
  }
  // The page is looked up afresh because the heap has been written to since the first lookup. The
  // answer then shows the value as it is now stored, not the text the client sent.
  const vm::Page* now = vm.heap.live_page(slot);
  if (!now) return fail(r);
  succeed(r, json{{"value", format_variable(vm, static_cast<int32_t>(code), *now, index, 0, 0)},
                  {"type", script::ain::type_to_string(vm.image, declared)},
                  {"variablesReference", 0}});
}

void Server::evaluate(vm::Vm& vm, const Request& r) {
  const json* expression = r.arg("expression");
  if (!expression || !expression->is_string()) return fail(r);
  const auto depth = static_cast<int64_t>(vm.frames.size());
  int64_t frame = vm.debugger.current_frame;
  // The client's ids count from the outermost frame and the evaluator counts from the innermost,
  // so the number is turned round: with four frames, id 3 becomes 0 and id 0 becomes 3. With no
  // id, or one out of range, the debugger's current frame is used.
  if (const auto id = json_int64(r.arg("frameId")); id && *id >= 0 && *id < depth) frame = depth - 1 - *id;
  auto v = debugger::evaluate(vm, expression->get_ref<const std::string&>(), frame);
  // A failed evaluation is an error for the client to show, not a value.
  if (!v) return fail(r, v.error());
  const auto code = static_cast<int32_t>(v->type.data);
  // A result with children gets the same kind of reference as a listed variable, so the client
  // opens it through the variables request.
  const int64_t ref = variables_reference(vm.heap, code, v->word);
  json body = {{"result", format_value(vm, code, v->word, 0, 0)},
               {"type", script::ain::type_to_string(vm.image, v->type)},
               {"variablesReference", ref}};
  if (const auto n = indexed_variables(vm.heap, ref)) body["indexedVariables"] = *n;
  succeed(r, std::move(body));
}

}  // namespace debugger::dap
