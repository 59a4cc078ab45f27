// The ADV scene keeper and message log: the eighteen functions PlimskSpriteEngine
// and VarduADVEngine share, VarduADVEngine's voice queries, link-time variants
// and module end, the VarduADVLogList library and the NimshoLogViewer library.
#include <fmt/format.h>

#include "core/encoding.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/parts/adv_lib.h"
#include "script/ain.h"
#include "vm/heap.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::parts_lib {

namespace {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace ret = vm::ret;
using Args = std::span<HllValue>;

// A body over the shared state: `op(state, context, arguments)` runs with the
// state locked for the length of the call.
template <typename Op>
vm::HllFunction adv_body(const hll::StateHandle& state, Op op) {
  // The handle and op are captured by value, so the function outlives the registering call's
  // locals. The inner lambda borrows ctx and args by reference, which works because it has run by
  // the time this call returns. An error from op passes through as the call's own result.
  return vm::make_hll_function([state, op = std::move(op)](HllContext& ctx, Args args) -> VmResult<HllRet> {
    return state->with([&](hll::HllState& hs) -> VmResult<HllRet> { return op(hs, ctx, args); });
  });
}

VmError invalid_log(int32_t page) { return VmError::message(fmt::format("Invalid log number: {}", page)); }

// The page a voice query reads, after the log has its first page.
VmResult<hll::LogPage*> checked_page(hll::AdvLogList& log, int32_t page) {
  // Despite its name, current_page() hands back the whole list of pages. With three pages, 0 to 2
  // pass and 3 is an error; the sign test comes before the cast, which would turn -1 into a huge
  // index. The returned pointer leads into the log's own storage, so use it only within the same
  // locked call.
  auto& pages = log.current_page();
  if (page < 0 || static_cast<std::size_t>(page) >= pages.size()) return std::unexpected(invalid_log(page));
  return &pages[static_cast<std::size_t>(page)];
}

// There are three outcomes: a slot that is not live or holds a string is an error from
// array_words, the null array answers false, and otherwise the answer is the log's own verdict on
// the words.
VmResult<HllRet> load_log(hll::HllState& hs, HllContext& ctx, Args args) {
  const int32_t slot = TRY(arg::heap_slot_at(args, 0));
  const auto words = TRY(array_words(ctx.vm.heap, slot));
  // The null array keeps the log as it was.
  if (!words) return ret::Bool{false};
  return ret::Bool{hs.adv_log.load(*words, hs.context->encoding())};
}

// The slot is not checked through array_words as in load_log; it goes to the log together with the
// heap, and the log's answer is returned.
VmResult<HllRet> save_log(hll::HllState& hs, HllContext& ctx, Args args) {
  const int32_t slot = TRY(arg::heap_slot_at(args, 0));
  return ret::Bool{hs.adv_log.save(ctx.vm.heap, slot, hs.context->encoding())};
}

// The log functions that the ADV set (as ADVLogList_...) and VarduADVLogList
// both bind, one body each.
VmResult<HllRet> log_clear(hll::HllState& hs, HllContext&, Args) {
  hs.adv_log.clear();
  return ret::Void{};
}
// TRY sits inside the call's argument, so an unreadable string returns before add_text runs and
// the log is unchanged.
VmResult<HllRet> log_add_text(hll::HllState& hs, HllContext&, Args args) {
  hs.adv_log.add_text(TRY(arg::string_at(args, 0)));
  return ret::Void{};
}
VmResult<HllRet> log_add_new_line(hll::HllState& hs, HllContext&, Args) {
  hs.adv_log.add_new_line();
  return ret::Void{};
}
VmResult<HllRet> log_add_new_page(hll::HllState& hs, HllContext&, Args) {
  hs.adv_log.add_new_page();
  return ret::Void{};
}
// An unreadable argument returns before the assignment, so the flag keeps its old value.
VmResult<HllRet> log_set_enable(hll::HllState& hs, HllContext&, Args args) {
  hs.adv_log.log_enabled = TRY(arg::bool_at(args, 0));
  return ret::Void{};
}
VmResult<HllRet> log_is_enable(hll::HllState& hs, HllContext&, Args) { return ret::Bool{hs.adv_log.log_enabled}; }
VmResult<HllRet> log_page_count(hll::HllState& hs, HllContext&, Args) { return ret::Int{hs.adv_log.page_count()}; }
// The line count depends on a page that the script names, so it can fail and its error is passed
// on; the page count above takes no argument and cannot.
VmResult<HllRet> log_line_count(hll::HllState& hs, HllContext&, Args args) {
  const int32_t page = TRY(arg::int_at(args, 0));
  return ret::Int{TRY(hs.adv_log.line_count(page))};
}

// The declarations VarduADVEngine's link hook reads, in the order it replaces.
struct VarduVariants {
  // Set when ADVLogList_AddText is declared with exactly two arguments; their types are not looked
  // at.
  bool add_text_two_args = false;
  // Set when ADVLogList_AddVoice is declared with a single string, where the registered body reads
  // a number.
  bool add_voice_name = false;
  // Set when ADVLogList_GetADVLogVoice has three arguments and the last is a string reference.
  bool voice_to_ref = false;
  // Set when ADVLogList_GetADVLogVoice has two arguments and returns a string.
  bool voice_result = false;
};

// Only the first declaration of each name counts. Its seen flag is set even when its shape matches
// no variant, so a later declaration of the same name cannot switch one on. Where no flag ends up
// set, the registered bodies stay.
VarduVariants wanted_variants(const script::Ain& image, std::size_t lib) {
  using script::AinDataType;
  VarduVariants v;
  bool seen_text = false, seen_voice = false, seen_get = false;
  for (const script::AinLibraryFunction& f : image.libraries[lib].functions) {
    // Names are stored in the image's own text encoding, so they are converted before they are
    // compared with the literals below.
    const std::string name = f.name.to_utf8_in(image.text_encoding);
    const auto& a = f.arguments;
    if (!seen_text && name == "ADVLogList_AddText") {
      seen_text = true;
      v.add_text_two_args = a.size() == 2;
    } else if (!seen_voice && name == "ADVLogList_AddVoice") {
      seen_voice = true;
      v.add_voice_name = a.size() == 1 && a[0].type.data == AinDataType::String;
    } else if (!seen_get && name == "ADVLogList_GetADVLogVoice") {
      seen_get = true;
      // The by-reference form writes the name into its last parameter.
      v.voice_to_ref = a.size() == 3 && a[2].type.data == AinDataType::RefString;
      // At most one of the two voice flags can be set. A declaration with two arguments and an
      // integer result sets neither, which leaves the body that answers voice numbers in place.
      v.voice_result = !v.voice_to_ref && a.size() == 2 && f.return_type.data == AinDataType::String;
    }
  }
  return v;
}

// Only argument 0 is stored; the second declared argument is accepted and never read.
vm::HllFunction add_text_two_args(const hll::StateHandle& state) {
  return adv_body(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const core::VexlonString text = TRY(arg::string_at(args, 0));
    hs.adv_log.add_text(text);
    return ret::Void{};
  });
}

// Stores a name where the registered body stores a number. It belongs with voice_names_mode, which
// vardu_pre_link turns on right after binding it.
vm::HllFunction add_voice_name(const hll::StateHandle& state) {
  return adv_body(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const core::VexlonString name = TRY(arg::string_at(args, 0));
    hs.adv_log.add_voice(name);
    return ret::Void{};
  });
}

// The log is queried before the reference is written, so a bad page or index is an error that
// leaves argument 2 as it was.
vm::HllFunction voice_name_to_ref(const hll::StateHandle& state) {
  return adv_body(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    const int32_t index = TRY(arg::int_at(args, 1));
    core::VexlonString name = TRY(hs.adv_log.voice_at(page, index));
    TRY(arg::set_ref_string_at(args, 2, std::move(name)));
    return ret::Void{};
  });
}

vm::HllFunction voice_name_result(const hll::StateHandle& state) {
  return adv_body(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    const int32_t index = TRY(arg::int_at(args, 1));
    return ret::String{TRY(hs.adv_log.voice_at(page, index))};
  });
}

// Fits the registered bodies to the declarations in the program's image. An image that does not
// declare the library needs no fitting, which counts as success. The state is locked only for the
// mode flag, not for the rebinding.
VmResult<void> vardu_pre_link(const hll::StateHandle& state, HllContext& ctx) {
  const script::Ain& image = ctx.vm.image;
  const auto lib = image.library_index_str(kVarduLibrary);
  if (!lib) return {};
  // Every declaration is read before anything is replaced.
  const VarduVariants v = wanted_variants(image, static_cast<std::size_t>(*lib));
  if (v.add_text_two_args) TRY(rebind_function(ctx, kVarduLibrary, *lib, "ADVLogList_AddText", add_text_two_args(state)));
  // The mode is switched only after the rebind has succeeded, so the log does not turn to names
  // while the body that adds numbers is still bound.
  if (v.add_voice_name) {
    TRY(rebind_function(ctx, kVarduLibrary, *lib, "ADVLogList_AddVoice", add_voice_name(state)));
    // From here on the log keeps and saves voice names.
    state->with([](hll::HllState& hs) { hs.adv_log.voice_names_mode = true; });
  }
  if (v.voice_to_ref)
    TRY(rebind_function(ctx, kVarduLibrary, *lib, "ADVLogList_GetADVLogVoice", voice_name_to_ref(state)));
  else if (v.voice_result)
    TRY(rebind_function(ctx, kVarduLibrary, *lib, "ADVLogList_GetADVLogVoice", voice_name_result(state)));
  return {};
}

}  // namespace

// Keeps three cases apart: an error for a slot that is not live or holds a string, an empty
// optional for a live slot without a page (the null array), and otherwise the page's words. The
// liveness test must stay first, as it guards the slot access after it. The words are a copy, so
// later changes to the heap do not reach them.
VmResult<std::optional<std::vector<int32_t>>> array_words(const vm::Heap& heap, int32_t slot) {
  if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(VmError::invalid_page_index(slot));
  const vm::Page* page = heap.live_page(slot);
  if (!page) return std::optional<std::vector<int32_t>>{};
  return std::optional<std::vector<int32_t>>{page->values};
}

// A body can be reached through the library's function map, the link table and the direct entries,
// and all three have to agree. An unknown library or function name is an error raised before any
// of them is changed.
VmResult<void> rebind_function(HllContext& ctx, std::string_view library, int32_t lib_index, std::string_view name,
                               const vm::HllFunction& fn) {
  vm::HllLibrary* lib = ctx.vm.libraries.registry.get(library);
  if (!lib) return std::unexpected(VmError::message(fmt::format("No static library '{}'", library)));
  auto entry = lib->functions.find(std::string(name));
  if (entry == lib->functions.end())
    return std::unexpected(VmError::message(fmt::format("No library function '{}.{}'", library, name)));
  entry->second = fn;
  auto& table = ctx.vm.libraries.link_table;
  const auto l = static_cast<std::size_t>(lib_index);
  // A library without a filled link table has no slots to update, so replacing the entry in the
  // function map was enough and the call succeeds.
  if (l >= table.size() || !table[l]) return {};
  const script::AinLibrary& decl = ctx.vm.image.libraries[l];
  auto& plain = ctx.vm.libraries.plain_natives;
  // A library's slots run parallel to its declarations, so f indexes both, and the second bound
  // stops at the shorter of the two. The loop does not end at a match: every declaration of that
  // name gets the new body.
  for (std::size_t f = 0; f < decl.functions.size() && f < table[l]->size(); ++f) {
    if (decl.functions[f].name.to_utf8_in(ctx.vm.image.text_encoding) != name) continue;
    (*table[l])[f] = fn;
    // The run loop's direct entry follows the slot, so it never calls the old body.
    if (l < plain.size() && f < plain[l].size() && plain[l][f].fn) {
      // Only a direct entry that already exists is touched; none is created here. An empty fn
      // clears the whole entry, since get() would have no body to point it at.
      if (fn)
        plain[l][f].fn = fn.get();
      else
        plain[l][f] = vm::PlainNative{};
    }
  }
  return {};
}

// Fills the caller's library, so each library that calls this gets its own functions. Given the
// same handle they work on one state: a scene or log line added through one library is seen
// through the other.
void register_adv_functions(vm::HllLibrary& lib, const hll::StateHandle& state) {
  // Taking op by value lets this accept lambdas as well as the plain log functions above, such as
  // log_clear, which arrive as function pointers.
  const auto add = [&](std::string_view name, auto op) { lib.add(name, adv_body(state, std::move(op))); };
  // TRY passes on an error from add_scene, while a plain false from it reaches the script as the
  // call's answer.
  add("ADVSceneKeeper_AddADVScene", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    return ret::Bool{TRY(hs.adv_scenes.add_scene(ctx.vm.image, ctx.vm.heap, slot))};
  });
  add("ADVSceneKeeper_GetNumofADVScene", [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.adv_scenes.count()};
  });
  add("ADVSceneKeeper_GetADVScene", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t index = TRY(arg::int_at(args, 0));
    const int32_t slot = TRY(arg::heap_slot_at(args, 1));
    return ret::Bool{TRY(hs.adv_scenes.get_scene(ctx.vm.image, ctx.vm.heap, index, slot))};
  });
  add("ADVSceneKeeper_Clear", [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    hs.adv_scenes.clear();
    return ret::Void{};
  });
  add("ADVSceneKeeper_Save", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    return ret::Bool{hs.adv_scenes.save(ctx.vm.heap, slot)};
  });
  add("ADVSceneKeeper_Load", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const auto words = TRY(array_words(ctx.vm.heap, slot));
    // The null array empties the history.
    if (!words) {
      // load_log also answers false for the null array but leaves its log untouched, so the two
      // loads differ in what survives.
      hs.adv_scenes.clear();
      return ret::Bool{false};
    }
    return ret::Bool{hs.adv_scenes.load(*words)};
  });
  add("ADVLogList_Clear", log_clear);
  add("ADVLogList_AddText", log_add_text);
  add("ADVLogList_AddNewLine", log_add_new_line);
  add("ADVLogList_AddNewPage", log_add_new_page);
  // This is the number form. In VarduADVEngine the link hook replaces it with add_voice_name when
  // the program declares a single string argument.
  add("ADVLogList_AddVoice", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    hs.adv_log.add_voice_number(TRY(arg::int_at(args, 0)));
    return ret::Void{};
  });
  add("ADVLogList_SetEnable", log_set_enable);
  add("ADVLogList_IsEnable", log_is_enable);
  add("ADVLogList_GetNumofADVLog", log_page_count);
  add("ADVLogList_GetNumofADVLogText", log_line_count);
  // The line is fetched before the answer's form is chosen, so a bad page or line is the same
  // error in both forms and the reference is not written.
  add("ADVLogList_GetADVLogText", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    const int32_t line = TRY(arg::int_at(args, 1));
    core::VexlonString text = TRY(hs.adv_log.line_text(page, line));
    // A third argument that is a string reference receives the text instead.
    if (args.size() > 2 && std::holds_alternative<vm::cell::RefString>(args[2])) {
      TRY(arg::set_ref_string_at(args, 2, std::move(text)));
      return ret::Void{};
    }
    return ret::String{std::move(text)};
  });
  add("ADVLogList_Save", save_log);
  add("ADVLogList_Load", load_log);
}

// The names the link hook may rebind must be registered, because rebind_function fails on a name
// that the function map lacks. Two of them come from register_adv_functions, and
// ADVLogList_GetADVLogVoice is added below.
vm::HllLibrary register_vardu_adv_engine(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create(std::string(kVarduLibrary));
  // Not wrapped in adv_body: vardu_pre_link enters the state itself to set the mode flag, and
  // would otherwise do so from inside a locked call.
  lib.add("_PreLink", vm::make_hll_function([state](HllContext& ctx, Args) -> VmResult<HllRet> {
            TRY(vardu_pre_link(state, ctx));
            return ret::Void{};
          }));
  lib.add("_ModuleFini", adv_body(state, [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
            // The flags stay: only the pages and the kept scenes go.
            hs.adv_log.clear();
            hs.adv_scenes.clear();
            return ret::Void{};
          }));
  register_adv_functions(lib, state);
  lib.add("ADVLogList_GetNumofADVLogVoice",
          adv_body(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
            const int32_t page = TRY(arg::int_at(args, 0));
            const hll::LogPage* p = TRY(checked_page(hs.adv_log, page));
            // The mode at the time of the query picks the list to count. A page's names and
            // numbers are separate lists, so switching the mode can change the answer for the same
            // page.
            const std::size_t n = hs.adv_log.voice_names_mode ? p->voice_names.size() : p->voice_numbers.size();
            return ret::Int{static_cast<int32_t>(n)};
          }));
  // Answers the voice's number. The link hook swaps in a body that gives the name when the
  // declaration asks for a string.
  lib.add("ADVLogList_GetADVLogVoice",
          adv_body(state, [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
            const int32_t page = TRY(arg::int_at(args, 0));
            const int32_t index = TRY(arg::int_at(args, 1));
            return ret::Int{TRY(hs.adv_log.voice_number_at(page, index))};
          }));
  return lib;
}

// This library deals in voice names only. AddVoice, GetNumofADVLogVoice, Save and Load each turn
// voice_names_mode on, and nothing here turns it off. The flag lives in the shared log, so it also
// changes what VarduADVEngine's voice count answers over the same state.
vm::HllLibrary register_vardu_adv_log_list(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create(std::string(kVarduLogListLibrary));
  const auto add = [&](std::string_view name, auto op) { lib.add(name, adv_body(state, std::move(op))); };
  add("Clear", log_clear);
  add("AddText", log_add_text);
  add("AddNewLine", log_add_new_line);
  add("AddNewPage", log_add_new_page);
  add("AddVoice", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    // The mode is set before the arguments are read, so a failed call sets it too.
    hs.adv_log.voice_names_mode = true;
    const core::VexlonString voice = TRY(arg::string_at(args, 0));
    core::VexlonString filter;
    // With one argument the filter stays an empty string, so add_voice_aligned gets a name and a
    // filter on every call.
    if (args.size() > 1) filter = TRY(arg::string_at(args, 1));
    hs.adv_log.add_voice_aligned(voice, filter);
    return ret::Void{};
  });
  add("SetEnable", log_set_enable);
  add("IsEnable", log_is_enable);
  add("GetNumofADVLog", log_page_count);
  add("GetNumofADVLogText", log_line_count);
  // Only the result form exists here: a third argument is ignored, even a string reference, unlike
  // in the ADV set's function.
  add("GetADVLogText", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    const int32_t line = TRY(arg::int_at(args, 1));
    return ret::String{TRY(hs.adv_log.line_text(page, line))};
  });
  add("GetNumofADVLogVoice", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    // Set before the page is checked, so a call with a bad page number switches the mode too.
    hs.adv_log.voice_names_mode = true;
    const int32_t page = TRY(arg::int_at(args, 0));
    const hll::LogPage* p = TRY(checked_page(hs.adv_log, page));
    return ret::Int{static_cast<int32_t>(p->voice_names.size())};
  });
  add("GetADVLogVoice", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    const int32_t index = TRY(arg::int_at(args, 1));
    return ret::String{TRY(hs.adv_log.voice_at(page, index))};
  });
  add("GetADVLogVoiceFilter", [](hll::HllState& hs, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    const int32_t index = TRY(arg::int_at(args, 1));
    return ret::String{TRY(hs.adv_log.voice_filter_at(page, index))};
  });
  // The mode goes on before the shared save body runs, so this library saves in names mode even if
  // no voice has been added through it.
  add("Save", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    hs.adv_log.voice_names_mode = true;
    return save_log(hs, ctx, args);
  });
  // The mode is set before the slot is looked at, so it stays on even when the load fails or
  // answers false for the null array.
  add("Load", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    hs.adv_log.voice_names_mode = true;
    return load_log(hs, ctx, args);
  });
  return lib;
}

// The viewer is no more than a flag in the log's state: opening and closing set it and answer true
// whatever it was before, and IsOpenedViewer reads it back.
vm::HllLibrary register_nimsho_log_viewer(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create(std::string(kNimshoLibrary));
  const auto add = [&](std::string_view name, auto op) { lib.add(name, adv_body(state, std::move(op))); };
  add("OpenViewer", [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    hs.adv_log.viewer_open = true;
    return ret::Bool{true};
  });
  add("CloseViewer", [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> {
    hs.adv_log.viewer_open = false;
    return ret::Bool{true};
  });
  add("IsOpenedViewer",
      [](hll::HllState& hs, HllContext&, Args) -> VmResult<HllRet> { return ret::Bool{hs.adv_log.viewer_open}; });
  hll::registry::add_warn_noop(lib, "SetWindowTitleName");
  // The text goes to the host's output and does not enter the log. It is decoded from the state's
  // encoding first; a text of abc comes out as [Nimsho] abc and a line break.
  add("AddText", [](hll::HllState& hs, HllContext& ctx, Args args) -> VmResult<HllRet> {
    const core::VexlonString text = TRY(arg::string_at(args, 0));
    const std::string line = core::encoding::decode(text.bytes(), hs.context->encoding());
    ctx.host.output(fmt::format("[Nimsho] {}\n", line));
    return ret::Bool{true};
  });
  // AddText here keeps nothing, so there is no text to clear and the answer is a constant true.
  hll::registry::add_const_bool(lib, "ClearText", true);
  hll::registry::add_noop(lib, "SetSaveFolderName");
  return lib;
}

}  // namespace libs::parts_lib
