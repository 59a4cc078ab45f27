// Path expressions over the stopped machine and the display of its values.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/encoding.h"
#include "core/short_quote.h"
#include "core/utf8.h"
#include "debugger/debugger.h"
#include "debugger/text.h"

namespace debugger {

namespace {

using script::AinDataType;
using script::AinType;

// The numeric type code is what the tables below and the display switch on, so a new type has to
// be added to each of them by its number.
int32_t code(const AinType& t) { return static_cast<int32_t>(t.data); }
void set_code(AinType& t, int32_t c) { t.data = static_cast<AinDataType>(c); }

// Codes whose variable takes two neighbouring words, a page slot and an index into that page.
// read_variable and format_variable_into both follow the pair, so this list decides how many words
// they read.
bool is_scalar_ref(int32_t c) { return c == 18 || c == 19 || c == 31 || c == 51 || c == 59 || c == 93; }
// Codes whose word is the slot of an array page. A code left out here can neither take a subscript
// nor be displayed as an array.
bool is_array_code(int32_t c) {
  return (c >= 14 && c <= 17) || (c >= 22 && c <= 25) || c == 30 || c == 32 || c == 50 || c == 52 || c == 58 ||
         c == 60 || c == 66 || c == 69 || c == 79 || c == 80;
}
// Array codes come in pairs that share one element code, so 14 and 22 both give 10. The answer -1
// means no entry, also for some codes that is_array_code accepts, such as 79 and 80; callers then
// keep the code they already had.
int32_t element_code(int32_t c) {
  switch (c) {
    case 14:
    case 22: return 10;
    case 15:
    case 23: return 11;
    case 16:
    case 24: return 12;
    case 17:
    case 25: return 13;
    case 30:
    case 32: return 27;
    case 50:
    case 52: return 47;
    case 58:
    case 60: return 55;
    case 66:
    case 69: return 63;
    default: return -1;
  }
}

// One dotted piece of a path: its name and, when it has one, the parsed
// path between its brackets, whose value becomes the subscript.
struct Component {
  // parse first stores the whole piece here, brackets included, and later cuts it to the part
  // before the '['.
  std::string name;  // UTF-8 as typed
  bool has_subscript = false;
  std::vector<Component> subscript_path;
  // -1 means no subscript. evaluate_subscripts refuses negative values, so a typed subscript can't
  // be mistaken for it.
  int32_t subscript = -1;
};

const vm::Page* page_at(const vm::Vm& vm, int32_t slot) { return vm.heap.live_page(slot); }

// Names in the image are compared byte for byte in the image's own encoding, so a typed name is
// encoded once before the search.
std::string game_bytes(const vm::Vm& vm, std::string_view utf8) {
  const auto b = core::encoding::encode(utf8, vm.image.text_encoding);
  return std::string(b.begin(), b.end());
}

std::string utf8_of(const vm::Vm& vm, const core::VexlonString& s) { return s.to_utf8_in(vm.image.text_encoding); }

// Reads variable n and rewrites t from the reference type to the type it refers to. For a two-word
// reference holding {5, 2} the result is value 2 of page 5. A reference that leads nowhere reads
// as 0, whereas the display writes NULL for it. The caller must have checked that n is inside
// words.
int32_t read_variable(const std::vector<int32_t>& words, int32_t n, AinType& t, const vm::Vm& vm) {
  const int32_t c = code(t);
  if (is_scalar_ref(c) && static_cast<std::size_t>(n) + 1 < words.size()) {
    set_code(t, script::ain::unref_type(c));
    const int32_t slot = words[static_cast<std::size_t>(n)];
    const int32_t index = words[static_cast<std::size_t>(n) + 1];
    if (slot < 0) return 0;
    const vm::Page* p = page_at(vm, slot);
    if (p && index >= 0 && static_cast<std::size_t>(index) < p->values.size())
      return p->values[static_cast<std::size_t>(index)];
    return 0;
  }
  // The remaining reference types keep their value in a single word, so only the type changes.
  if (script::ain::unref_type(c) != c) set_code(t, script::ain::unref_type(c));
  return words[static_cast<std::size_t>(n)];
}

// Returns the word to use next and leaves storing it to the caller; v.word still names the array
// while this runs. Without a subscript the word passes through unchanged. Every error is returned
// before v.type is touched.
std::expected<int32_t, std::string> apply_subscript(const vm::Vm& vm, const Component& comp, DebugValue& v) {
  if (comp.subscript == -1) return v.word;
  if (!is_array_code(code(v.type)))
    return std::unexpected(fmt::format("Array subscript given for non-array: '{}'", core::short_quote(comp.name)));
  const vm::Page* p = page_at(vm, v.word);
  if (!p) return std::unexpected(std::string("Array is NULL"));
  if (p->page_type != vm::PageType::ArrayPage) return std::unexpected(std::string("Not an array page"));
  // The subscript can't be negative here, so the cast keeps its value; an array of size 3 accepts
  // 0 to 2.
  if (static_cast<std::size_t>(comp.subscript) >= p->values.size())
    return std::unexpected(
        fmt::format("Array subscript out of bounds: {} (size={})", comp.subscript, p->values.size()));
  // With a rank below 2 the page's values are the elements themselves. The declared element type
  // wins; without one the type is worked out from the page.
  if (p->array_rank < 2) {
    if (v.type.array_type) {
      AinType inner = *v.type.array_type;
      v.type = std::move(inner);
    } else {
      // The page's v11_elem_type is used unless it is -1. Otherwise the page's index serves as a
      // type code: 14 is turned into 10 by element_code, while 10 has no entry there and stays 10.
      // An index that is no data type gives code 0.
      int32_t d = p->v11_elem_type;
      if (d == -1) {
        if (!script::ain::is_data_type(p->index)) {
          d = 0;
        } else {
          const int32_t e = element_code(p->index);
          d = e == -1 ? p->index : e;
        }
      }
      set_code(v.type, d);
      v.type.struc = p->array_struct_type;
      v.type.rank = 0;
    }
  } else {
    // With a higher rank each value is the slot of another array, so the array code stays and only
    // the rank drops, unless a declared element type replaces the whole type.
    v.type.rank -= 1;
    if (v.type.array_type) {
      AinType inner = *v.type.array_type;
      v.type = std::move(inner);
    }
  }
  return p->values[static_cast<std::size_t>(comp.subscript)];
}

// A "0x" hexadecimal literal, or a decimal one; the digits after the prefix
// or the decimal digits may carry a sign ("-0x10" is no literal, so it is
// looked up as a name).
std::optional<int64_t> parse_literal(std::string_view s) {
  if (s.starts_with("0x") || s.starts_with("0X")) return text_util::parse_int64(s.substr(2), 16);
  return text_util::parse_int64(s, 10);
}

// Subscript expressions recurse once per nested '['; the text is a console
// line, but a bound keeps a pasted megabyte of brackets off the stack.
constexpr int kMaxSubscriptNesting = 64;

// The whole text is parsed, subscripts included, before anything is looked
// up, so a syntax error anywhere wins over a lookup error.
std::expected<std::vector<Component>, std::string> parse(std::string_view text, int nesting) {
  // Works in two passes: the text is split at every dot first, then each piece is searched for
  // brackets. An empty piece anywhere is therefore reported before a bracket error.
  const std::string_view t = core::utf8::trim_white_space(text);
  if (t.empty()) return std::unexpected(std::string("Empty expression"));
  std::vector<Component> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = t.find('.', start);
    const std::string_view piece = core::utf8::trim_white_space(
        t.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // Catches a leading, trailing or doubled dot, as in "a..b", so the result holds at least one
    // component, each with a name.
    if (piece.empty()) return std::unexpected(std::string("Empty variable name"));
    out.push_back({std::string(piece), false, {}, -1});
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (Component& c : out) {
    // This view, and the name cut from it below, point into c.name, so c.name must not change
    // until both are finished with.
    const std::string_view piece = c.name;
    const std::size_t open = piece.find('[');
    if (open == std::string_view::npos) continue;
    // Refuses "a[1]x" and also an unclosed "a[1", since both end in something other than ']'.
    if (piece.back() != ']')
      return std::unexpected(fmt::format("Text after array subscript: '{}'", core::short_quote(piece)));
    const std::string_view name = core::utf8::trim_white_space(piece.substr(0, open));
    if (name.empty()) return std::unexpected(std::string("Empty variable name"));
    // The outermost call has nesting 0, so 64 brackets may nest and the 65th is refused. This also
    // bounds resolve, which recurses over the same tree of components.
    if (nesting >= kMaxSubscriptNesting) return std::unexpected(std::string("Expression nested too deeply"));
    // Takes what lies between the first '[' and the final ']': for "a[12]" that is 5 - 1 - 2 = 2
    // characters, "12". Empty brackets end as "Empty expression" in the nested call.
    auto sub = parse(piece.substr(open + 1, piece.size() - open - 2), nesting + 1);
    if (!sub) return std::unexpected(sub.error());
    c.subscript_path = std::move(*sub);
    c.has_subscript = true;
    // The copy is built before the assignment, because name still views the buffer being replaced.
    c.name = std::string(name);
  }
  return out;
}

// Declared ahead because resolve and evaluate_subscripts call each other, once per bracket level.
std::expected<DebugValue, std::string> resolve(const vm::Vm& vm, std::vector<Component>& comps, int64_t frame);

// The subscripts take their values, in the order of the pieces, before the
// path itself is resolved.
std::expected<void, std::string> evaluate_subscripts(const vm::Vm& vm, std::vector<Component>& comps, int64_t frame) {
  // Names inside brackets are looked up in the same frame as the path around them. The results are
  // written into the components, where apply_subscript reads them.
  for (Component& c : comps) {
    if (!c.has_subscript) continue;
    const auto sub = resolve(vm, c.subscript_path, frame);
    if (!sub) return std::unexpected(sub.error());
    if (code(sub->type) != 10) return std::unexpected(std::string("Array subscript is not an integer"));
    // A literal is cut to 32 bits before it gets here, so 0xFFFFFFFF arrives as -1 and is refused
    // too.
    if (sub->word < 0) return std::unexpected(std::string("Negative array subscript"));
    c.subscript = sub->word;
  }
  return {};
}

// The first component is tried as "this", then as a number, then as a local of the frame and last
// as a global, so a local hides a global of the same name. The other components then walk from
// struct to member, with v holding the value and type reached so far. comps must not be empty,
// which parse ensures.
std::expected<DebugValue, std::string> resolve(const vm::Vm& vm, std::vector<Component>& comps, int64_t frame) {
  if (auto subs = evaluate_subscripts(vm, comps, frame); !subs) return std::unexpected(subs.error());
  DebugValue v;
  const Component& first = comps[0];
  const int64_t depth = static_cast<int64_t>(vm.frames.size());
  bool found = false;
  if (first.name == "this") {
    if (frame < 0 || frame >= depth) return std::unexpected(std::string("'this' used with no active frame"));
    // The innermost frame is the last in the vector: with 5 frames, frame 1 is element 3.
    const vm::CallFrame& f = vm.frames[static_cast<std::size_t>(depth - 1 - frame)];
    if (f.struct_page < 0) return std::unexpected(std::string("'this' used outside of method"));
    const vm::Page* p = page_at(vm, f.struct_page);
    if (!p) return std::unexpected(std::string("Invalid 'this' page"));
    v.word = f.struct_page;
    v.type = AinType(AinDataType::Struct, p->index, 0);
    found = true;
  } else if (auto lit = parse_literal(first.name)) {
    // Keeps the low 32 bits, so 0xFFFFFFFF becomes -1.
    v.word = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*lit)));
    v.type = AinType(AinDataType::Int, -1, 0);
    found = true;
  } else {
    const std::string bytes = game_bytes(vm, first.name);
    if (frame >= 0 && frame < depth) {
      const vm::CallFrame& f = vm.frames[static_cast<std::size_t>(depth - 1 - frame)];
      // Slot 0 is the page of globals read further down, so only a slot above 0 can hold a frame's
      // locals.
      const vm::Page* p = f.page_slot > 0 ? page_at(vm, f.page_slot) : nullptr;
      if (p && p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.functions.size()) {
        const auto& fn = vm.image.functions[static_cast<std::size_t>(p->index)];
        // A variable's position in the function's list is also its position in the page. Both
        // lengths are checked, and the first of several variables with one name wins.
        for (std::size_t i = 0; i < fn.vars.size() && i < p->values.size(); ++i) {
          if (fn.vars[i].name.view() != bytes) continue;
          v.type = fn.vars[i].type;
          v.word = read_variable(p->values, static_cast<int32_t>(i), v.type, vm);
          found = true;
          break;
        }
      }
    }
    // A frame number out of range merely skips the locals, so globals and literals can still be
    // evaluated with no active frame.
    if (!found) {
      const auto g = vm.image.global_index({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      const vm::Page* gp = page_at(vm, 0);
      if (g && gp && static_cast<std::size_t>(*g) < vm.image.globals.size() &&
          static_cast<std::size_t>(*g) < gp->values.size()) {
        v.type = vm.image.globals[static_cast<std::size_t>(*g)].type;
        v.word = read_variable(gp->values, *g, v.type, vm);
        found = true;
      }
    }
  }
  if (!found) return std::unexpected(fmt::format("Unbound variable: '{}'", core::short_quote(first.name)));
  v.word = TRY(apply_subscript(vm, first, v));
  for (std::size_t k = 1; k < comps.size(); ++k) {
    const Component& c = comps[k];
    // Only these two codes hold a struct page. "1.5" fails here as well: it is split at the dot,
    // and "5" is taken for a member of the number 1.
    if (code(v.type) != 13 && code(v.type) != 21)
      return std::unexpected(fmt::format("Attempt to access member '{}' in non-struct", core::short_quote(c.name)));
    const vm::Page* p = v.word < 0 ? nullptr : page_at(vm, v.word);
    if (!p) return std::unexpected(std::string("Struct pointer is NULL"));
    if (p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.structs.size())
      return std::unexpected(std::string("Invalid struct index"));
    // The struct is taken from the page itself, not from the declared type, so the members
    // searched are those of the object actually there.
    const script::AinStruct& s = vm.image.structs[static_cast<std::size_t>(p->index)];
    const std::string bytes = game_bytes(vm, c.name);
    std::optional<std::size_t> m;
    for (std::size_t i = 0; i < s.members.size(); ++i)
      if (s.members[i].name.view() == bytes) {
        m = i;
        break;
      }
    if (!m)
      return std::unexpected(fmt::format("Member '{}' does not exist in struct {}", core::short_quote(c.name),
                                         core::short_quote(s.name, vm.image.text_encoding)));
    if (*m >= p->values.size()) return std::unexpected(std::string("Struct pointer is NULL"));
    v.type = s.members[*m].type;
    // The type must be set before the read, since read_variable needs the declared type to spot a
    // reference and then replaces it.
    v.word = read_variable(p->values, static_cast<int32_t>(*m), v.type, vm);
    v.word = TRY(apply_subscript(vm, c, v));
  }
  return v;
}

// The bytes a byte of text takes inside a JSON string: two for a quote, a
// backslash and the five controls with a short escape, six for any other
// control character, one for everything else (UTF-8 goes out as it is).
std::size_t escaped_size(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t': return 2;
    // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would otherwise be
    // negative and count as a control character.
    default: return static_cast<uint8_t>(c) < 0x20 ? 6 : 1;
  }
}

std::size_t escaped_size(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += escaped_size(c);
  return n;
}

// A display's text as it grows, and its size counted as the bytes it takes
// inside a JSON string: an answer carries it escaped, and a text of control
// characters takes six times its length there.
class Display {
 public:
  Display& operator+=(std::string_view s) {
    m_text += s;
    return *this;
  }
  Display& operator+=(char c) {
    m_text += c;
    return *this;
  }
  void append(std::size_t n, char c) { m_text.append(n, c); }
  // Counts only the bytes added since the last call, so asking before every member or element
  // stays cheap. This relies on the text only ever growing at its end.
  std::size_t escaped() {
    for (; m_counted < m_text.size(); ++m_counted) m_escaped += escaped_size(m_text[m_counted]);
    return m_escaped;
  }
  // The counters are not reset, so a display is finished once its text has been taken.
  std::string take() { return std::move(m_text); }

 private:
  std::string m_text;
  std::size_t m_counted = 0;
  std::size_t m_escaped = 0;
};

// A negative count would turn into a huge size in the cast, so it is raised to 0 first.
void indent(Display& out, int32_t n) { out.append(static_cast<std::size_t>(std::max(n, 0)), '\t'); }

constexpr std::string_view kCutMark = " <...>";

// A string between double quotes, nothing escaped; when the whole of it
// would take the display past kMaxDisplayBytes, its longest start that fits,
// cut between two characters, then the closing quote and the mark.
void show_string(Display& out, const vm::Vm& vm, const core::VexlonString& s) {
  // Capping the used size keeps the unsigned subtraction from wrapping when the display is already
  // past its limit.
  const std::size_t room = kMaxDisplayBytes - std::min(out.escaped(), kMaxDisplayBytes);
  // Only a start of the game bytes is decoded. Every character before the
  // NUL that ends a text is at most four game bytes and at least one byte of
  // text, so when the text goes on past this start, the start alone is more
  // than the room, and the character it may split is never shown.
  const auto bytes = s.bytes();
  const std::string text =
      core::encoding::decode(bytes.first(std::min(bytes.size(), 4 * room + 4)), vm.image.text_encoding);
  // Each surrounding quote takes two bytes once escaped, so the pair costs 4.
  const std::size_t quotes = 2 * escaped_size('"');
  const std::size_t mark = escaped_size(kCutMark);
  std::size_t taken = 0;
  std::size_t keep = 0;
  bool cut = false;
  // taken measures whether the whole string fits, while keep trails behind at the last point that
  // still leaves space for the mark. With a room of 20, a string of 16 escaped bytes is shown
  // whole, but a longer one is cut to at most 9, because 4 for the quotes and 7 for the mark are
  // needed.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = core::utf8::first_char(std::string_view(text).substr(i));
    // A length of 0 counts as one byte, so the loop always moves on.
    const std::size_t n = c.length ? c.length : 1;
    const std::size_t size = escaped_size(std::string_view(text).substr(i, n));
    if (quotes + taken + size > room) {
      cut = true;
      break;
    }
    taken += size;
    i += n;
    if (quotes + taken + mark <= room) keep = i;
  }
  out += '"';
  out += cut ? std::string_view(text).substr(0, keep) : std::string_view(text);
  out += '"';
  if (cut) out += kCutMark;
}

void format_into(Display& out, const vm::Vm& vm, int32_t t, int32_t w, int32_t depth, int32_t ind);

// Shows the variable at position n of a page. It has to work from the page, not from a single
// word, because a two-word reference also needs the word after it.
void format_variable_into(Display& out, const vm::Vm& vm, int32_t t, const vm::Page& page, int32_t n, int32_t depth,
                          int32_t ind) {
  if (n < 0 || static_cast<std::size_t>(n) >= page.values.size()) {
    out += "NULL";
    return;
  }
  if (is_scalar_ref(t)) {
    if (static_cast<std::size_t>(n) + 1 < page.values.size()) {
      const int32_t slot = page.values[static_cast<std::size_t>(n)];
      const int32_t index = page.values[static_cast<std::size_t>(n) + 1];
      const vm::Page* p = slot >= 0 ? page_at(vm, slot) : nullptr;
      if (p && index >= 0 && static_cast<std::size_t>(index) < p->values.size()) {
        // Following a reference uses up no depth, so the target is expanded as far as a plain
        // variable would be.
        format_into(out, vm, script::ain::unref_type(t), p->values[static_cast<std::size_t>(index)], depth, ind);
        return;
      }
    }
    out += "NULL";
    return;
  }
  format_into(out, vm, t, page.values[static_cast<std::size_t>(n)], depth, ind);
}

// Appends the display of one word, read according to its type code. Each struct or array level
// passes on a smaller depth, so pages that refer to each other in a circle still come to an end.
void format_into(Display& out, const vm::Vm& vm, int32_t t, int32_t w, int32_t depth, int32_t ind) {
  depth = std::min(depth, kMaxDisplayDepth);
  switch (t) {
    case 10:
    case 27:
    case 55:
    case 91:
    case 92: out += std::to_string(w); return;
    case 11: {
      float f;
      // The word carries the bits of the float, not a number to convert: 0x3F800000 shows as
      // 1.000000.
      std::memcpy(&f, &w, sizeof f);
      out += fmt::format("{:.6f}", f);
      return;
    }
    case 12:
    case 20: {
      if (w < 0) {
        out += "NULL";
        return;
      }
      // The slot must be live and hold a string before it is read, since a stopped script may have
      // a stale or wrong number here.
      if (vm.heap.is_live(w) && vm.heap.slot(static_cast<std::size_t>(w)).is_string) {
        if (const core::VexlonString* s = vm.heap.slot(static_cast<std::size_t>(w)).string()) {
          show_string(out, vm, *s);
          return;
        }
      }
      out += "<invalid-string>";
      return;
    }
    case 47: out += w != 0 ? "true" : "false"; return;
    case 13:
    case 21: {
      const vm::Page* p = w < 0 ? nullptr : page_at(vm, w);
      if (!p) {
        out += "NULL";
        return;
      }
      // Tested before the depth, so an empty struct shows as "{}" even where a filled one would be
      // shortened.
      if (p->values.empty()) {
        out += "{}";
        return;
      }
      // With depth 1 this struct is expanded, and filled structs among its members show as "{
      // <...> }".
      if (depth < 1) {
        out += "{ <...> }";
        return;
      }
      if (p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.structs.size()) {
        out += "{ <invalid-struct> }";
        return;
      }
      const script::AinStruct& s = vm.image.structs[static_cast<std::size_t>(p->index)];
      out += "{\n";
      for (std::size_t i = 0; i < s.members.size() && i < p->values.size(); ++i) {
        const int32_t mt = static_cast<int32_t>(s.members[i].type.data);
        // A member with type code 0 gets no line, but i still counts it, so the members after it
        // keep their place in the page.
        if (mt == 0) continue;
        // Checked before each member. After the break the closing brace is still written at every
        // open level, so a shortened display stays balanced.
        if (out.escaped() > kMaxDisplayBytes) {
          indent(out, ind + 1);
          out += "<...>\n";
          break;
        }
        indent(out, ind + 1);
        out += utf8_of(vm, s.members[i].name) + " = ";
        format_variable_into(out, vm, mt, *p, static_cast<int32_t>(i), depth - 1, ind + 1);
        out += ";\n";
      }
      indent(out, ind);
      out += "}";
      return;
    }
    default: break;
  }
  if (is_array_code(t)) {
    const vm::Page* p = w < 0 ? nullptr : page_at(vm, w);
    if (!p || p->values.empty()) {
      out += "[]";
      return;
    }
    // The declaration of value 0 supplies the type for all elements; the page is known not to be
    // empty at this point.
    int32_t et = vm::page::var_decl(*p, vm.image, 0).data;
    // For a single-rank array an array code is reduced to its element, such as 14 to 10. With a
    // higher rank it stays, so that each element is displayed as an array in turn.
    if (p->array_rank <= 1 && element_code(et) != -1) et = element_code(et);
    const bool nested = (et >= 13 && et <= 17) || (et >= 21 && et <= 25) || et == 30 || et == 32 || et == 50 ||
                        et == 52 || et == 58 || et == 60 || et == 66 || et == 69 || et == 79 || et == 80;
    // Only elements that are structs or arrays themselves are held back by the depth; an array of
    // plain numbers or strings is listed even at depth 0.
    if (depth < 1 && nested) {
      out += "[ <...> ]";
      return;
    }
    out += "[\n";
    for (int32_t v : p->values) {
      if (out.escaped() > kMaxDisplayBytes) {
        indent(out, ind + 1);
        out += "<...>\n";
        break;
      }
      indent(out, ind + 1);
      format_into(out, vm, et, v, depth - 1, ind + 1);
      out += ";\n";
    }
    indent(out, ind);
    out += "]";
    return;
  }
  // Reached by codes that neither the switch nor is_array_code knows.
  out += "<unsupported-data-type>";
}

}  // namespace

// Nothing is read from the machine until the whole text has parsed. The components are local to
// the call, so the subscript values stored in them never carry over to another evaluation.
std::expected<DebugValue, std::string> evaluate(const vm::Vm& vm, std::string_view text, int64_t frame) {
  auto comps = parse(text, 0);
  if (!comps) return std::unexpected(comps.error());
  return resolve(vm, *comps, frame);
}

// Each call starts a Display of its own, so the size limit applies to one value and not to several
// shown one after another.
std::string format_value(const vm::Vm& vm, int32_t type, int32_t word, int32_t depth, int32_t ind) {
  Display out;
  format_into(out, vm, type, word, depth, ind);
  return out.take();
}

std::string format_variable(const vm::Vm& vm, int32_t type, const vm::Page& page, int32_t n, int32_t depth,
                            int32_t ind) {
  Display out;
  format_variable_into(out, vm, type, page, n, depth, ind);
  return out.take();
}

}  // namespace debugger
