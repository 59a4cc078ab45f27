// The JSON resume save's text.
#include "save/json_resume.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"
#include "save/json_read.h"
#include "save/save_value.h"

namespace save {

namespace {

// Page kinds by their names in the file, in PageType order.
constexpr const char* kPageNames[] = {"globals", "locals", "struct", "array", "delegate"};

}  // namespace

// One member or element per line, two more spaces per level.
class JsonResumeText::Indented {
 public:
  Indented(std::string& out, TextPieces* pieces) : out(out), m_pieces(pieces) {}
  std::string& out;

  void open(char bracket) {
    out += bracket;
    // One flag for each open bracket, true until its first item is written. The number of flags is
    // also the indent level.
    m_first.push_back(true);
  }
  void close(char bracket) {
    // The flag goes before the line is started, so the closing bracket stands at the level of its
    // container's own line. With no items there is no new line, and the text is "[]" or "{}".
    const bool empty = m_first.back();
    m_first.pop_back();
    if (!empty) line();
    out += bracket;
  }
  // The comma is written before an item rather than after it, so a caller need not know which item
  // is the last.
  void item() {
    if (!m_first.back()) out += ',';
    m_first.back() = false;
    line();
  }
  void key(std::string_view k) {
    item();
    append_json_string(k, out);
    out += ": ";
  }
  void num(int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so the conversion always fits.
    char buf[12];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void text(std::string_view s) { append_json_string(s, out); }
  void nums(std::span<const int32_t> v) {
    // A long list hands its text over as it goes.
    constexpr std::size_t kFlushEvery = 4096;
    open('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      item();
      num(v[i]);
      // Runs after the items numbered 4095, 8191 and so on, counted from 0.
      if (i % kFlushEvery == kFlushEvery - 1) flush();
    }
    close(']');
  }
  void flush() {
    // Without pieces the whole text simply gathers in `out`.
    if (m_pieces) m_pieces->flush();
  }

 private:
  void line() {
    out += '\n';
    // Two spaces for each bracket still open: an item inside the heap list of the save object has
    // two open and gets four.
    out.append(m_first.size() * 2, ' ');
  }
  TextPieces* m_pieces;
  std::vector<bool> m_first;
};

JsonResumeText::JsonResumeText(std::string& out, TextPieces* pieces) : m_w(std::make_unique<Indented>(out, pieces)) {}
JsonResumeText::~JsonResumeText() = default;

// Opens the object that `end` closes. The calls between should come in the order comments, heap,
// call stack, stack, ip, next_seq: `WritersText` expects that order, and a text in another one has
// to go through the general reader.
void JsonResumeText::begin(std::string_view key) {
  m_w->open('{');
  m_w->key("key");
  m_w->text(key);
}

void JsonResumeText::comments(std::span<const std::string> lines) {
  m_w->key("comments");
  m_w->open('[');
  for (const std::string& c : lines) {
    m_w->item();
    m_w->text(c);
  }
  m_w->close(']');
}

void JsonResumeText::heap_begin() {
  m_w->key("heap");
  m_w->open('[');
}

// Leaves the slot's array open with its third item started, so the caller writes the value
// directly and then calls `slot_tail`. The flush comes first, which hands the text over between
// slots and keeps a heap of many slots from gathering whole.
void JsonResumeText::slot_head(int32_t slot, int32_t ref) {
  m_w->flush();
  m_w->item();
  m_w->open('[');
  m_w->item();
  m_w->num(slot);
  m_w->item();
  m_w->num(ref);
  m_w->item();
}

// The sequence number is a fourth element when there is one. Without it the array has three, which
// `read_slot` takes as a slot with no number.
void JsonResumeText::slot_tail(std::optional<int32_t> seq) {
  if (seq) {
    m_w->item();
    m_w->num(*seq);
  }
  m_w->close(']');
}

void JsonResumeText::null_slot(int32_t slot, int32_t ref, std::optional<int32_t> seq) {
  slot_head(slot, ref);
  m_w->out += "null";
  slot_tail(seq);
}

void JsonResumeText::string_slot(int32_t slot, int32_t ref, std::string_view text, std::optional<int32_t> seq) {
  slot_head(slot, ref);
  m_w->text(text);
  slot_tail(seq);
}

void JsonResumeText::page_slot(int32_t slot, int32_t ref, const JsonPageView& p, std::optional<int32_t> seq) {
  slot_head(slot, ref);
  m_w->open('{');
  m_w->key("type");
  // The type is used directly as an index, so the table needs a name for each page type, at the
  // place of its value.
  m_w->text(kPageNames[static_cast<std::size_t>(p.type)]);
  m_w->key("subtype");
  m_w->num(p.subtype);
  // Both readers refuse an array page that lacks either of these two, so they are written
  // together.
  if (p.type == vm::PageType::ArrayPage) {
    m_w->key("struct-type");
    m_w->num(p.struct_type);
    m_w->key("rank");
    m_w->num(p.rank);
  }
  m_w->key("values");
  m_w->nums(p.values);
  m_w->close('}');
  slot_tail(seq);
}

void JsonResumeText::heap_end() { m_w->close(']'); }

void JsonResumeText::call_stack_begin() {
  m_w->key("call-stack");
  m_w->open('[');
}

void JsonResumeText::frame(const JsonCallFrame& f) {
  m_w->item();
  m_w->open('{');
  m_w->key("function");
  m_w->num(f.function);
  m_w->key("return-address");
  m_w->num(f.return_address);
  m_w->key("local-page");
  m_w->num(f.local_page);
  m_w->key("struct-page");
  m_w->num(f.struct_page);
  m_w->close('}');
}

void JsonResumeText::call_stack_end() { m_w->close(']'); }

void JsonResumeText::stack(std::span<const int32_t> words) {
  m_w->key("stack");
  m_w->nums(words);
}

void JsonResumeText::ip(int32_t ip) {
  m_w->key("ip");
  m_w->num(ip);
}

void JsonResumeText::next_seq(int32_t n) {
  m_w->key("next_seq");
  m_w->num(n);
}

void JsonResumeText::end() { m_w->close('}'); }

namespace {

using json_read::Fail;
using json_read::Fields;
using json_read::json;
using json_read::Read;

// As in the calls to `f.get` and `f.opt` in `read_save`, a field is known by its place here: 0 is
// the key, 2 the heap, 6 the next sequence number.
constexpr const char* kSaveFields[] = {"key", "comments", "heap", "call-stack", "stack", "ip", "next_seq"};
constexpr const char* kFrameFields[] = {"function", "return-address", "local-page", "struct-page"};
constexpr const char* kPageFields[] = {"type", "subtype", "struct-type", "rank", "values"};

// Counts what a record about to be made holds beside the document it comes
// from; past the budget the text is refused.
Read<void> take(SaveBudget& budget, std::size_t bytes) {
  if (!budget.take(bytes)) return Fail("document too large");
  return {};
}

template <typename T, typename F>
Read<std::vector<T>> list_of(const json& j, SaveBudget& budget, F read) {
  if (!j.is_array()) return Fail("invalid type: expected a sequence");
  // The records are paid for before the reserve. A list of 1000 slots takes 1000 times the size of
  // a slot record first, so a list past the budget fails without its room being made. What a
  // record holds outside itself, such as a text, is counted by `read`.
  TRY(take(budget, j.size() * sizeof(T)));
  std::vector<T> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(TRY(read(v)));
  return out;
}

// A text's bytes beside its record.
Read<std::string> counted_text(const json& j, SaveBudget& budget) {
  std::string t = TRY(json_read::text(j));
  TRY(take(budget, t.size()));
  return t;
}

// A list of ints, its words counted before it is made.
Read<std::vector<int32_t>> counted_ints(const json& j, SaveBudget& budget) {
  // A value that is no array costs nothing here and is left to `int_list`, which decides what to
  // make of it.
  if (j.is_array()) TRY(take(budget, j.size() * sizeof(int32_t)));
  return json_read::int_list<int32_t>(j);
}

Read<JsonResumePage> read_page(const json& j, SaveBudget& budget) {
  // Pages come only as objects, and nothing inside one, ignored members
  // included, may nest past the limit.
  if (!j.is_object() || json_read::holds_discarded(j)) return Fail("invalid heap value in resume JSON");
  const Fields f = TRY(Fields::of(j, kPageFields));
  JsonResumePage p;
  const std::string name = TRY(json_read::variant_name(*TRY(f.get_value(0)), true));
  std::size_t kind = 0;
  while (kind < std::size(kPageNames) && name != kPageNames[kind]) ++kind;
  // The search ends at the table's size when no name matched, so this has to come before the cast:
  // the number would be no page type.
  if (kind == std::size(kPageNames)) return Fail("unknown page type");
  p.type = static_cast<vm::PageType>(kind);
  p.subtype = TRY(json_read::integer<int32_t>(*TRY(f.get_value(1))));
  const json* st = f.opt(2);
  const json* rank = f.opt(3);
  // Other page kinds may leave these out, and then keep the defaults of the record; when they are
  // given they are read for those kinds too.
  if (p.type == vm::PageType::ArrayPage && (!st || !rank)) return Fail("array page without struct-type or rank");
  if (st) p.struct_type = TRY(json_read::integer<int32_t>(*st));
  if (rank) p.rank = TRY(json_read::integer<int32_t>(*rank));
  p.values = TRY(counted_ints(*TRY(f.get_value(4)), budget));
  return p;
}

// A slot is [slot, ref, value] or [slot, ref, value, seq]. The kind of the third element chooses
// the value: a string is a text, an object a page, and null assigns nothing, so the record keeps
// the value it starts with. A discarded container is none of these and is refused.
Read<JsonHeapSlot> read_slot(const json& j, SaveBudget& budget) {
  if (!j.is_array() || j.size() < 3 || j.size() > 4) return Fail("invalid heap slot");
  JsonHeapSlot s;
  s.slot = TRY(json_read::integer<int32_t>(j[0]));
  s.ref = TRY(json_read::integer<int32_t>(j[1]));
  const json& v = j[2];
  if (v.is_string())
    s.value = TRY(counted_text(v, budget));
  else if (v.is_object())
    s.value = TRY(read_page(v, budget));
  else if (!v.is_null())
    return Fail("invalid heap value in resume JSON");
  if (j.size() == 4) s.seq = TRY(json_read::integer<int32_t>(j[3]));
  return s;
}

Read<JsonCallFrame> read_frame(const json& j) {
  const Fields f = TRY(Fields::of(j, kFrameFields));
  return JsonCallFrame{TRY(json_read::field_int<int32_t>(f, 0)), TRY(json_read::field_int<int32_t>(f, 1)),
                       TRY(json_read::field_int<int32_t>(f, 2)), TRY(json_read::field_int<int32_t>(f, 3))};
}

Read<JsonResumeSave> read_save(std::span<const uint8_t> text, SaveBudget& budget) {
  // The text, its document and the records made from it count in the budget.
  const json root = TRY(parse_counted(text, json_read::DeepValues::Discard, budget));
  const Fields f = TRY(Fields::of(root, kSaveFields));
  JsonResumeSave s;
  s.key = TRY(counted_text(*TRY(f.get(0)), budget));
  // These two bind the budget, since `list_of` calls its reader with the element alone.
  const auto text_of = [&budget](const json& j) { return counted_text(j, budget); };
  const auto slot_of = [&budget](const json& j) { return read_slot(j, budget); };
  // The optional members stay unset when the text lacks them, which keeps an absent list apart
  // from an empty one.
  if (const json* c = f.opt(1)) s.comments = TRY(list_of<std::string>(*c, budget, text_of));
  if (const json* h = f.opt(2)) s.heap = TRY(list_of<JsonHeapSlot>(*h, budget, slot_of));
  if (const json* c = f.opt(3)) s.call_stack = TRY(list_of<JsonCallFrame>(*c, budget, read_frame));
  if (const json* st = f.opt(4)) s.stack = TRY(counted_ints(*st, budget));
  if (const json* ip = f.opt(5)) s.ip = TRY(json_read::integer<int32_t>(*ip));
  if (const json* n = f.opt(6)) s.next_seq = TRY(json_read::integer<int32_t>(*n));
  return s;
}

// The writer's own text, read straight into its parts -------------------

// Reads text as write_json_resume_save spells it, with any whitespace
// between tokens: the members in the record's order, pages and frames with
// their members in the writer's order, integers in plain decimal, the
// escapes the writer writes. Anything else, valid or not, stops it, and the
// general reader takes the text with every rule; so it hands over what that
// reader reads, only without a document of millions of values first.
class WritersText {
 public:
  WritersText(std::span<const uint8_t> text, JsonResumeParts& parts)
      : m_p(reinterpret_cast<const char*>(text.data())), m_end(m_p + text.size()), m_parts(parts) {}

  // NotWriters can come after parts were handed over, even after the tail, when the text turns out
  // wrong later on. A caller that gets it must drop what it received before it reads the text
  // another way. Refused means that the text was in the writer's form but a receiver call returned
  // false.
  JsonResumeRead read() {
    if (!save()) return JsonResumeRead::NotWriters;
    ws();
    if (m_p != m_end) return JsonResumeRead::NotWriters;
    return m_keep ? JsonResumeRead::Read : JsonResumeRead::Refused;
  }

 private:
  template <typename F>
  void deliver(F&& hand_over) {
    // After the first refusal the receiver is not called again, but the text is still read to its
    // end, so that a text in another form is reported as NotWriters and not as Refused.
    if (m_keep && !hand_over()) m_keep = false;
  }

  void ws() {
    while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\t' || *m_p == '\r')) ++m_p;
  }
  // The character after whitespace, taken when it is `c`.
  bool punct(char c) {
    // Whitespace stays skipped even when the character does not match. That changes nothing for
    // the next attempt, which would skip it as well.
    ws();
    if (m_p == m_end || *m_p != c) return false;
    ++m_p;
    return true;
  }
  bool peek(char c) {
    ws();
    return m_p != m_end && *m_p == c;
  }
  // A member's key and its colon, when the next key is `k`.
  bool key(std::string_view k) {
    ws();
    // A key that does not match is given back, so that `save` and `page` can try one optional
    // member after another at the same place. The place is restored also when the name matched but
    // no colon followed.
    const char* at = m_p;
    std::string name;
    if (!text(name) || name != k || !punct(':')) {
      m_p = at;
      return false;
    }
    return true;
  }
  bool literal(std::string_view word) {
    ws();
    // Compares the letters alone. For "nullx" it succeeds, and the caller's next `punct` then
    // fails on the x.
    if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
      return false;
    m_p += word.size();
    return true;
  }
  // An i32 in plain decimal: no plus sign, no leading zero, no "-0", no
  // fraction or exponent.
  bool num(int32_t& out) {
    ws();
    const bool neg = m_p != m_end && *m_p == '-';
    const char* d = m_p + (neg ? 1 : 0);
    const char* q = d;
    // At most 11 digits are gathered, which 64 bits hold easily, so the sum cannot overflow before
    // the range check. A twelfth digit is still waiting at `q` and fails the next test.
    int64_t v = 0;
    while (q != m_end && *q >= '0' && *q <= '9' && q - d < 11) v = v * 10 + (*q++ - '0');
    if (q == d || (q != m_end && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E'))) return false;
    // "0" passes, "07" has a leading zero and "-0" a sign without a value.
    if ((*d == '0' && q - d > 1) || (neg && v == 0)) return false;
    if (neg) v = -v;
    // Checked after the sign is applied, because the range is not even: 2147483648 is refused and
    // -2147483648 is taken.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    m_p = q;
    return true;
  }
  // A string with the escapes the writer writes (and "\/"), valid UTF-8.
  bool text(std::string& out) {
    out.clear();
    ws();
    if (m_p == m_end || *m_p != '"') return false;
    ++m_p;
    for (;;) {
      const char* run = m_p;
      while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20) ++m_p;
      // Plain characters are copied as one run up to the next quote, backslash or control byte,
      // and only escapes are handled singly.
      out.append(run, m_p);
      // A string that reaches the end of the text without its quote, or holds a raw control byte,
      // is not JSON.
      if (m_p == m_end || static_cast<unsigned char>(*m_p) < 0x20) return false;
      if (*m_p == '"') {
        ++m_p;
        // The check is made once, on the finished string.
        return core::utf8::is_valid(out);
      }
      if (m_end - m_p < 2) return false;
      const char e = m_p[1];
      m_p += 2;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Only the controls the writer escapes so.
          if (m_end - m_p < 4 || m_p[0] != '0' || m_p[1] != '0') return false;
          const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
          };
          const int hi = hex(m_p[2]), lo = hex(m_p[3]);
          if (hi < 0 || hi > 1 || lo < 0) return false;
          out += static_cast<char>(hi * 16 + lo);
          m_p += 4;
          break;
        }
        default: return false;
      }
    }
  }
  // A list of i32 into `out`, which keeps its room.
  bool nums(std::vector<int32_t>& out) {
    out.clear();
    if (!punct('[')) return false;
    // The empty list is taken here, since the loop needs a number after "[" and after each comma:
    // "[1,]" fails.
    if (punct(']')) return true;
    do {
      int32_t v = 0;
      if (!num(v)) return false;
      out.push_back(v);
    } while (punct(','));
    return punct(']');
  }
  bool page(JsonResumePage& p) {
    if (!punct('{') || !key("type")) return false;
    std::string name;
    if (!text(name)) return false;
    std::size_t kind = 0;
    while (kind < std::size(kPageNames) && name != kPageNames[kind]) ++kind;
    if (kind == std::size(kPageNames)) return false;
    p.type = static_cast<vm::PageType>(kind);
    // The caller reuses one record for many slots, so what an earlier array page left in these two
    // must not stay for a page that does not name them.
    p.struct_type = 0;
    p.rank = 0;
    if (!punct(',') || !key("subtype") || !num(p.subtype) || !punct(',')) return false;
    // The key takes nothing when it is absent, so the comma already read after the subtype then
    // leads straight to "values". An array page must have the pair, while another kind may have
    // it, just as in `read_page`.
    if (key("struct-type")) {
      if (!num(p.struct_type) || !punct(',') || !key("rank") || !num(p.rank) || !punct(',')) return false;
    } else if (p.type == vm::PageType::ArrayPage) {
      return false;
    }
    return key("values") && nums(p.values) && punct('}');
  }
  bool slot(JsonHeapSlot& s) {
    if (!punct('[') || !num(s.slot) || !punct(',') || !num(s.ref) || !punct(',')) return false;
    if (literal("null")) {
      s.value = JsonHeapSlot::Null{};
    } else if (peek('"')) {
      // When the last slot held the same kind of value, its string or page is filled again and its
      // room reused; otherwise the variant is switched to the kind needed.
      auto* t = std::get_if<std::string>(&s.value);
      if (!t) t = &s.value.emplace<std::string>();
      if (!text(*t)) return false;
    } else {
      auto* p = std::get_if<JsonResumePage>(&s.value);
      if (!p) p = &s.value.emplace<JsonResumePage>();
      if (!page(*p)) return false;
    }
    // Cleared for the same reuse: a slot of three elements would otherwise keep the number of the
    // slot before it.
    s.seq.reset();
    if (punct(',')) {
      int32_t seq = 0;
      if (!num(seq)) return false;
      s.seq = seq;
    }
    return punct(']');
  }
  bool frame(JsonCallFrame& f) {
    // The chain stops at the first token that does not fit, so the four members must all be there,
    // in this order.
    return punct('{') && key("function") && num(f.function) && punct(',') && key("return-address") &&
           num(f.return_address) && punct(',') && key("local-page") && num(f.local_page) && punct(',') &&
           key("struct-page") && num(f.struct_page) && punct('}');
  }
  bool save() {
    std::string k;
    if (!punct('{') || !key("key") || !text(k)) return false;
    std::optional<std::vector<std::string>> comments;
    if (punct(',')) {
      // `m_more` says that a comma was taken and a member has to follow it. A member not found
      // leaves it set for the next one to try. In {"key":"a","ip":5} the comma sets it, comments,
      // heap, call-stack and stack pass it on, and ip takes the value and clears it, as no comma
      // follows.
      m_more = true;
      if (key("comments")) {
        comments.emplace();
        if (!punct('[')) return false;
        if (!punct(']')) {
          do {
            if (!text(comments->emplace_back())) return false;
          } while (punct(','));
          if (!punct(']')) return false;
        }
        m_more = punct(',');
      }
    }
    // Handed over before the heap is read, so a receiver has the key and the comments when the
    // first slot comes.
    deliver([&] { return m_parts.head(std::move(k), std::move(comments)); });
    bool heap = false;
    if (m_more && key("heap")) {
      // Tells `tail` that the member was there. An empty heap makes no `heap_slot` call, so the
      // receiver could not otherwise tell it from an absent one.
      heap = true;
      if (!punct('[')) return false;
      if (!punct(']')) {
        // One record serves the whole heap, so that millions of slots need not be held at once.
        // The receiver is given it by reference and must take what it needs before it returns,
        // because the next slot overwrites it.
        JsonHeapSlot s;
        do {
          if (!slot(s)) return false;
          deliver([&] { return m_parts.heap_slot(s); });
        } while (punct(','));
        if (!punct(']')) return false;
      }
      m_more = punct(',');
    }
    std::optional<std::vector<JsonCallFrame>> frames;
    if (m_more && key("call-stack")) {
      frames.emplace();
      if (!punct('[')) return false;
      if (!punct(']')) {
        do {
          if (!frame(frames->emplace_back())) return false;
        } while (punct(','));
        if (!punct(']')) return false;
      }
      m_more = punct(',');
    }
    std::optional<std::vector<int32_t>> stack;
    if (m_more && key("stack")) {
      if (!nums(stack.emplace())) return false;
      m_more = punct(',');
    }
    std::optional<int32_t> ip;
    if (m_more && key("ip")) {
      if (!num(ip.emplace())) return false;
      m_more = punct(',');
    }
    std::optional<int32_t> next_seq;
    if (m_more && key("next_seq")) {
      if (!num(next_seq.emplace())) return false;
      // This is the last member of the writer's order, so no comma is looked for. If one follows,
      // the closing brace is not found and the text is not the writer's.
      m_more = false;
    }
    // A comma with no member of the writer's after it.
    if (m_more || !punct('}')) return false;
    // Comes after the closing brace was read, so the receiver gets the rest of the save in one
    // call, with absent members as empty optionals.
    deliver([&] { return m_parts.tail(heap, std::move(frames), std::move(stack), ip, next_seq); });
    return true;
  }

  const char* m_p;
  const char* m_end;
  JsonResumeParts& m_parts;
  bool m_keep = true;
  bool m_more = false;
};

}  // namespace

JsonResumeRead read_json_resume_parts(std::span<const uint8_t> text, JsonResumeParts& parts) {
  return WritersText(text, parts).read();
}

SaveResult<JsonResumeSave> read_json_resume_head(std::span<const uint8_t> text) {
  // Takes the head and refuses what follows, which is then only read through.
  struct Head final : JsonResumeParts {
    JsonResumeSave save;
    bool head(std::string&& key, std::optional<std::vector<std::string>>&& comments) override {
      save.key = std::move(key);
      save.comments = std::move(comments);
      // This refusal is the normal course here: it stops further deliveries, and the result is
      // Refused for a text in the writer's form.
      return false;
    }
    bool heap_slot(JsonHeapSlot&) override { return false; }
    bool tail(bool, std::optional<std::vector<JsonCallFrame>>&&, std::optional<std::vector<int32_t>>&&,
              std::optional<int32_t>, std::optional<int32_t>) override {
      return false;
    }
  } head;
  // Read and Refused both mean that the text was in the writer's form to its end, so the head can
  // be used. On NotWriters the head may be filled too, but it is dropped and read again below.
  if (read_json_resume_parts(text, head) != JsonResumeRead::NotWriters) return std::move(head.save);
  // Any other text is read whole by the general rules, within the save
  // budget as the resume image's head is.
  SaveBudget budget(vm::kMaxSaveBuildBytes);
  JsonResumeSave save = TRY(read_json_resume_save(text, budget));
  // The key and the comments are passed on and the other members left unset, so both ways through
  // this function give the same kind of result.
  return JsonResumeSave{std::move(save.key), std::move(save.comments)};
}

// Makes the calls in the order that `WritersText` reads, so its text can take the quick way back
// in. No pieces are given, so the whole text is built in memory.
std::string write_json_resume_save(const JsonResumeSave& save) {
  std::string out;
  JsonResumeText w(out);
  w.begin(save.key);
  if (save.comments) w.comments(*save.comments);
  // A member is written when it is set, even if its list is empty, so that absent and empty remain
  // different after reading back.
  if (save.heap) {
    w.heap_begin();
    for (const JsonHeapSlot& s : *save.heap) {
      if (const auto* t = std::get_if<std::string>(&s.value))
        w.string_slot(s.slot, s.ref, *t, s.seq);
      else if (const auto* p = std::get_if<JsonResumePage>(&s.value))
        w.page_slot(s.slot, s.ref, {p->type, p->subtype, p->struct_type, p->rank, p->values}, s.seq);
      else
        w.null_slot(s.slot, s.ref, s.seq);
    }
    w.heap_end();
  }
  if (save.call_stack) {
    w.call_stack_begin();
    for (const JsonCallFrame& f : *save.call_stack) w.frame(f);
    w.call_stack_end();
  }
  if (save.stack) w.stack(*save.stack);
  if (save.ip) w.ip(*save.ip);
  if (save.next_seq) w.next_seq(*save.next_seq);
  w.end();
  return out;
}

SaveResult<JsonResumeSave> read_json_resume_save(std::span<const uint8_t> text, SaveBudget& budget) {
  // The general reader's message is dropped, and the caller sees InvalidSaveFile whether the text
  // broke a rule or passed the budget.
  auto s = read_save(text, budget);
  if (!s) return std::unexpected(SaveFileError::invalid());
  return std::move(*s);
}

SaveResult<JsonResumeSave> read_json_resume_save(std::span<const uint8_t> text) {
  // The machine's own resume loads read every save they wrote, whatever its
  // size: nothing is held to a budget.
  SaveBudget unlimited(SIZE_MAX);
  return read_json_resume_save(text, unlimited);
}

}  // namespace save
