// SetMessageWindowText: where each line of a game's dialogue enters the
// engine.
//
// A new text asks the game script for its speed rate and read-text colour,
// which runs script code: the shared state is locked to compare, let go while
// the two script functions run (they may call the library themselves), and
// locked again to store, looking the window up anew since the script may have
// released it meanwhile. A failed script function leaves the machine as it
// stood before it (words, frames, place) and is otherwise passed over, except
// an exit or reset request, which ends the call before anything is stored.
// The line then goes, decoded, with the next lines of the script's message
// table, to text capture, which splits it into speaker and body.
#include <array>
#include <bit>
#include <memory>

#include "core/compiler.h"
#include "core/encoding.h"
#include "hll/args.h"
#include "libs/parts/message_window_lib.h"
#include "parts/message_window.h"

namespace libs::parts_lib {

namespace {

// The look-ahead for the translation side: at most this many message-table
// entries after the line are read, and at most this many lines with a letter
// kept; enough to prefetch a page of dialogue without decoding a whole scene.
constexpr std::size_t kLookAheadEntries = 12;
constexpr std::size_t kLookAheadLines = 4;
// The read-colour function takes three by-reference ints: two words each.
constexpr int32_t kReadColorArgWords = 6;

// Where the machine stood before a nested run.
struct MachineMark {
  std::size_t stack;
  std::size_t frames;
  uint32_t ip;
};

MachineMark mark_of(const vm::Vm& vm) { return {vm.stack.size(), vm.frames.size(), vm.ip}; }

// Puts the machine back where it stood: a failed run leaves the frames it was
// in, their pages and the words of the expression it was in behind. The
// pages are dropped without running destructors, as the run already failed.
[[gnu::noinline, gnu::cold]] void unwind_to(vm::Vm& vm, const MachineMark& m) {
  while (vm.frames.size() > m.frames) {
    const vm::CallFrame fr = vm.frames.back();
    if (fr.struct_page >= 0 && vm.this_holds_ref() && vm.heap.is_live(fr.struct_page))
      vm::heap::unref(vm.heap, fr.struct_page);
    if (vm.heap.is_live(fr.page_slot)) vm::heap::unref(vm.heap, fr.page_slot);
    vm.frames.pop_back();
  }
  if (vm.stack.size() > m.stack) vm.stack.resize(m.stack);
  vm.ip = m.ip;
}

// Runs function f as a plain call over the words pushed since `before`.
VmResult<void> run_callback(vm::Vm& vm, vm::VmHost& host, int32_t f, const MachineMark& before) {
  auto r = vm::run_function(vm, f, -1, host);
  if (!r) [[unlikely]]
    unwind_to(vm, before);
  return r;
}

// What a failed callback leaves: nothing, unless it asked to end or restart
// the game.
[[gnu::noinline, gnu::cold]] VmResult<void> passed_over(const vm::VmError& e) {
  if (e.is_control()) return std::unexpected(e);
  return {};
}

// What the two script functions answered. Filled in place: the answers are
// small, and handing them back through nested results costs more than
// finding them.
struct Answers {
  std::optional<float> rate;
  std::optional<parts::Rgb> color;
};

std::optional<int32_t> function_of(const vm::Vm& vm, std::string_view name) {
  const auto f = vm.image.function_index_str(name);
  if (!f || *f < 0 || static_cast<std::size_t>(*f) >= vm.image.functions.size()) return std::nullopt;
  return *f;
}

// The speed rate the script asks for, when it declares the function as
// taking nothing and answering a float.
[[gnu::noinline]] VEXLON_HOT_PATH VmResult<void> ask_speed_rate(vm::Vm& vm, vm::VmHost& host, std::optional<int32_t> f,
                                                                Answers& out) {
  if (!f) return {};
  const script::AinFunction& fn = vm.image.functions[static_cast<std::size_t>(*f)];
  if (fn.nr_args != 0 || fn.return_type.data != script::AinDataType::Float) return {};
  const MachineMark before = mark_of(vm);
  if (auto r = run_callback(vm, host, *f, before); !r) [[unlikely]]
    return passed_over(r.error());
  if (vm.stack.size() <= before.stack) return {};
  out.rate = std::bit_cast<float>(vm.stack.back());
  vm.stack.pop_back();
  return {};
}

// The array of three ints the read-colour function's references point into:
// the record page::make_array would give. A line lends it to the script for
// the call and takes it back after, so the record is made once per run.
std::unique_ptr<vm::Page> color_array(vm::Heap& heap) {
  std::unique_ptr<vm::Page> page = heap.new_page_record();
  page->page_type = vm::PageType::ArrayPage;
  page->index = kIntArrayType;
  page->array_struct_type = -1;
  page->array_rank = 1;
  page->v11_elem_type = kIntElementType;
  page->element_layout.reset();
  page->delegate_envs.clear();
  page->values.assign(3, 0);
  return page;
}

// Whether the lent array is still the plain array of three ints it was made:
// only then is its record kept.
bool still_plain(const vm::Page& p) {
  return p.page_type == vm::PageType::ArrayPage && p.values.size() == 3 && !p.element_layout &&
         p.delegate_envs.empty() && p.local_parent == -1;
}

// The read-text colour: the script function changes the three elements of an
// array that holds the font colour. The array's slot is released on every
// path; its record is kept in `kept` when nothing else holds it.
[[gnu::noinline]] VEXLON_HOT_PATH VmResult<void> ask_read_color(vm::Vm& vm, vm::VmHost& host, std::optional<int32_t> f,
                                                                parts::Rgb font, std::unique_ptr<vm::Page>& kept,
                                                                Answers& out) {
  if (!f || vm.image.functions[static_cast<std::size_t>(*f)].nr_args != kReadColorArgWords) return {};
  std::unique_ptr<vm::Page> made = kept ? std::move(kept) : color_array(vm.heap);
  made->values[0] = font.r;
  made->values[1] = font.g;
  made->values[2] = font.b;
  const vm::Page* lent = made.get();
  const int32_t slot = vm::heap::alloc_page(vm.heap, std::move(made));
  const MachineMark before = mark_of(vm);
  for (int32_t i = 0; i < 3; ++i) {
    vm::push(vm, slot);
    vm::push(vm, i);
  }
  auto r = run_callback(vm, host, *f, before);
  const vm::Page* p = vm.heap.live_page(slot);
  if (r && p && p->values.size() >= 3) out.color = parts::Rgb{p->values[0], p->values[1], p->values[2]};
  if (p == lent && still_plain(*p)) kept = vm::heap::take_back_lent_page(vm.heap, slot, lent);
  // An int array runs no destructor: dropping the reference releases it.
  if (!kept && vm.heap.is_live(slot)) vm::heap::unref(vm.heap, slot);
  if (!r) [[unlikely]]
    return passed_over(r.error());
  return {};
}

// The lookup forms of the message table's entries, made the first time a line
// looks ahead to them: a run shows the same page of entries again and again,
// so each entry is decoded and normalized once per script image.
class LookAheadForms {
 public:
  // The lookup forms of the lines after message `number` that hold a letter,
  // as views that stay valid until the next call.
  std::span<const std::string_view> following(TextCapture& capture, const script::Ain& image, int32_t number,
                                              core::TextEncoding enc) {
    if (m_messages != image.messages.data() || m_count != image.messages.size() || m_enc != enc ||
        m_capture != &capture) [[unlikely]]
      start_over(capture, image, enc);
    std::size_t kept = 0;
    const std::size_t first = static_cast<std::size_t>(number) + 1;
    for (std::size_t i = first; i < m_count && i < first + kLookAheadEntries; ++i) {
      Entry& e = entry(i);
      if (e.known == Known::No) [[unlikely]]
        learn(e, capture, image.messages[i], enc);
      if (e.known == Known::NoLetter) continue;
      m_out[kept++] = e.form;
      if (kept == kLookAheadLines) break;
    }
    return {m_out.data(), kept};
  }

 private:
  enum class Known : uint8_t { No, Letter, NoLetter };
  struct Entry {
    Known known = Known::No;
    std::string form;
  };
  const core::VexlonString* m_messages = nullptr;
  std::size_t m_count = 0;
  core::TextEncoding m_enc{};
  // The entries in pages of kPageEntries, made when an entry in them is first
  // looked at: a long table costs little until its lines are shown, and an
  // entry is found without a search. Pages stay put, and so do the views
  // handed out.
  static constexpr std::size_t kPageEntries = 256;
  using Page = std::array<Entry, kPageEntries>;

  Entry& entry(std::size_t i) {
    const std::size_t p = i / kPageEntries;
    if (p >= m_pages.size() || !m_pages[p]) [[unlikely]]
      add_page(p);
    return (*m_pages[p])[i % kPageEntries];
  }
  // Out of line, as is learning an entry: each happens once per entry or
  // page, and the lines shown again and again pass over neither.
  [[gnu::noinline]] void add_page(std::size_t p) {
    if (p >= m_pages.size()) m_pages.resize(p + 1);
    if (!m_pages[p]) m_pages[p] = std::make_unique<Page>();
  }
  [[gnu::noinline]] static void learn(Entry& e, TextCapture& capture, const core::VexlonString& message,
                                      core::TextEncoding enc) {
    std::string storage;
    const std::string decoded = core::encoding::decode(message.bytes(), enc);
    const std::string_view form = capture.normalize(decoded, storage);
    e.known = capture.has_letter(form) ? Known::Letter : Known::NoLetter;
    if (e.known == Known::Letter) e.form = form;
  }

  [[gnu::noinline]] void start_over(const TextCapture& capture, const script::Ain& image, core::TextEncoding enc) {
    m_messages = image.messages.data();
    m_count = image.messages.size();
    m_enc = enc;
    m_capture = &capture;
    m_pages.clear();
  }

  const TextCapture* m_capture = nullptr;
  std::vector<std::unique_ptr<Page>> m_pages;
  std::array<std::string_view, kLookAheadLines> m_out;
};

// The two functions' indices, looked up by name once per script image, the
// lookup forms of the lines looked ahead to, the room a new line that is not
// plain ASCII is decoded in and the record of the lent colour array, kept
// from line to line.
struct CallbackIndices {
  const script::AinFunction* functions = nullptr;
  std::size_t count = 0;
  std::optional<int32_t> rate, color;
  LookAheadForms look_ahead;
  std::string decoded;
  // The record of the array lent to the read-colour function, between lines.
  std::unique_ptr<vm::Page> color_record;

  void refresh(const vm::Vm& vm) {
    if (functions != vm.image.functions.data() || count != vm.image.functions.size()) [[unlikely]]
      look_up(vm);
  }
  [[gnu::noinline]] void look_up(const vm::Vm& vm) {
    functions = vm.image.functions.data();
    count = vm.image.functions.size();
    rate = function_of(vm, kSpeedRateFunction);
    color = function_of(vm, kReadColorFunction);
  }
};

// The arguments of a call. The text stays in its argument cell, which lives
// for the whole call: copying it would cost two atomic count changes per move.
struct NewText {
  int32_t part = 0;
  const core::VexlonString* text = nullptr;
  int32_t number = 0;
  bool unread = false;
};

// Argument i as a string where it lies, with string_at's errors.
VmResult<const core::VexlonString*> string_in(Args a, std::size_t i) {
  if (i >= a.size()) return std::unexpected(arg::string_at(a, i).error());
  return arg::to_string(a[i]);
}

// An int argument: the cell the machine makes for an int parameter is read
// where it is; any other goes through int_at.
VmResult<int32_t> int_in(Args a, std::size_t i) {
  if (i < a.size())
    if (const auto* c = std::get_if<vm::cell::Int>(&a[i])) return c->value;
  return arg::int_at(a, i);
}

[[gnu::noinline]] VEXLON_HOT_PATH VmResult<void> read_arguments(Args a, NewText& t) {
  t.part = TRY(int_in(a, 0));
  t.text = TRY(string_in(a, 1));
  if (a.size() >= 3) t.number = TRY(int_in(a, 2));
  if (a.size() >= 4) t.unread = TRY(string_in(a, 3))->size() != 0;
  return {};
}

// What the window showed when the call began.
struct Before {
  bool changed = false;
  parts::Rgb font;
};

// The first hold of the shared state: whether the window is there and shows
// another text, and its font colour.
[[gnu::noinline]] VEXLON_HOT_PATH void look_before(hll::HllState& hs, const NewText& t, CallbackIndices& indices,
                                                   const vm::Vm& vm, Before& out) {
  const parts::MessageWindowWidget* w = parts::message_window(hs.parts, t.part);
  if (!w || w->text == *t.text) return;
  indices.refresh(vm);
  out.changed = true;
  out.font = w->font.rgb;
}

// The second hold: the window takes what the script answered and the text,
// and the line goes to text capture.
[[gnu::noinline]] VEXLON_HOT_PATH void store_and_capture(hll::HllState& hs, PartsLibState& ls, const NewText& t,
                                                         CallbackIndices& indices, const script::Ain& image,
                                                         const Answers& answers) {
  std::optional<bool> read;
  if (t.number > 0) read = hs.msg_skip.is_read(t.number);
  if (t.unread) read = false;
  if (parts::MessageWindowWidget* w = parts::message_window_mut(hs.parts, t.part)) {
    if (answers.rate) parts::set_message_window_speed_rate(*w, *answers.rate);
    parts::set_message_window_read_rgb(*w, answers.color);
    parts::set_message_window_text(*w, *t.text, read);
  }
  TextCapture* capture = ls.text_capture.get();
  if (!capture) return;
  const core::TextEncoding enc = hs.context->encoding();
  std::span<const std::string_view> following;
  if (t.number >= 0) following = indices.look_ahead.following(*capture, image, t.number, enc);
  const std::string_view decoded = core::encoding::decode_view(t.text->bytes(), enc, indices.decoded);
  // A text with nothing to record, or a poisoned translation lock, records
  // nothing; the window keeps its text.
  (void)capture->capture(hs, decoded, following);
}

// Out of line, so that it lies with the other marked code of the line: a
// compiler that folds it into the function object's invoker puts it among the
// cold code of the library instead.
[[gnu::noinline]] VEXLON_HOT_PATH VmResult<HllRet> set_message_window_text(const Frame& frame, CallbackIndices& indices,
                                                                           HllContext& ctx, Args a) {
  NewText t;
  TRY(read_arguments(a, t));
  Before before;
  TRY(frame.locked([&](hll::HllState& hs, PartsLibState&) -> VmResult<void> {
    look_before(hs, t, indices, ctx.vm, before);
    return {};
  }));
  if (!before.changed) return ret::Void{};

  Answers answers;
  TRY(ask_speed_rate(ctx.vm, ctx.host, indices.rate, answers));
  TRY(ask_read_color(ctx.vm, ctx.host, indices.color, before.font, indices.color_record, answers));

  TRY(frame.locked([&](hll::HllState& hs, PartsLibState& ls) -> VmResult<void> {
    store_and_capture(hs, ls, t, indices, ctx.vm.image, answers);
    return {};
  }));
  return ret::Void{};
}

}  // namespace

void add_set_message_window_text_body(BodyTable& table) {
  table["SetMessageWindowText"] = [](const Frame& f, const Member&) {
    // Kept with the function object, so per game; written under the state's lock.
    auto indices = std::make_shared<CallbackIndices>();
    return vm::make_hll_function([f, indices](HllContext& ctx, Args a) -> VmResult<HllRet> {
      return set_message_window_text(f, *indices, ctx, a);
    });
  };
}

}  // namespace libs::parts_lib
