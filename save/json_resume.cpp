// The JSON resume save's text.
#include "save/json_resume.h"

#include <charconv>
#include <cstdint>

#include "save/json_read.h"
#include "save/save_value.h"

namespace save {

namespace {

// Page kinds by their names in the file, in PageType order.
constexpr const char* kPageNames[] = {"globals", "locals", "struct", "array", "delegate"};

// One member or element per line, two more spaces per level.
class Indented {
 public:
  std::string out;

  void open(char bracket) {
    out += bracket;
    m_first.push_back(true);
  }
  void close(char bracket) {
    const bool empty = m_first.back();
    m_first.pop_back();
    if (!empty) line();
    out += bracket;
  }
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
    char buf[12];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void text(std::string_view s) { append_json_string(s, out); }
  void nums(const std::vector<int32_t>& v) {
    open('[');
    for (int32_t x : v) {
      item();
      num(x);
    }
    close(']');
  }

 private:
  void line() {
    out += '\n';
    out.append(m_first.size() * 2, ' ');
  }
  std::vector<bool> m_first;
};

void write_page(Indented& w, const JsonResumePage& p) {
  w.open('{');
  w.key("type");
  w.text(kPageNames[static_cast<std::size_t>(p.type)]);
  w.key("subtype");
  w.num(p.subtype);
  if (p.type == vm::PageType::ArrayPage) {
    w.key("struct-type");
    w.num(p.struct_type);
    w.key("rank");
    w.num(p.rank);
  }
  w.key("values");
  w.nums(p.values);
  w.close('}');
}

using json_read::Fail;
using json_read::Fields;
using json_read::json;
using json_read::Read;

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
  if (kind == std::size(kPageNames)) return Fail("unknown page type");
  p.type = static_cast<vm::PageType>(kind);
  p.subtype = TRY(json_read::integer<int32_t>(*TRY(f.get_value(1))));
  const json* st = f.opt(2);
  const json* rank = f.opt(3);
  if (p.type == vm::PageType::ArrayPage && (!st || !rank)) return Fail("array page without struct-type or rank");
  if (st) p.struct_type = TRY(json_read::integer<int32_t>(*st));
  if (rank) p.rank = TRY(json_read::integer<int32_t>(*rank));
  p.values = TRY(counted_ints(*TRY(f.get_value(4)), budget));
  return p;
}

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
  const auto text_of = [&budget](const json& j) { return counted_text(j, budget); };
  const auto slot_of = [&budget](const json& j) { return read_slot(j, budget); };
  if (const json* c = f.opt(1)) s.comments = TRY(list_of<std::string>(*c, budget, text_of));
  if (const json* h = f.opt(2)) s.heap = TRY(list_of<JsonHeapSlot>(*h, budget, slot_of));
  if (const json* c = f.opt(3)) s.call_stack = TRY(list_of<JsonCallFrame>(*c, budget, read_frame));
  if (const json* st = f.opt(4)) s.stack = TRY(counted_ints(*st, budget));
  if (const json* ip = f.opt(5)) s.ip = TRY(json_read::integer<int32_t>(*ip));
  if (const json* n = f.opt(6)) s.next_seq = TRY(json_read::integer<int32_t>(*n));
  return s;
}

}  // namespace

std::string write_json_resume_save(const JsonResumeSave& save) {
  Indented w;
  w.open('{');
  w.key("key");
  w.text(save.key);
  if (save.comments) {
    w.key("comments");
    w.open('[');
    for (const std::string& c : *save.comments) {
      w.item();
      w.text(c);
    }
    w.close(']');
  }
  if (save.heap) {
    w.key("heap");
    w.open('[');
    for (const JsonHeapSlot& s : *save.heap) {
      w.item();
      w.open('[');
      w.item();
      w.num(s.slot);
      w.item();
      w.num(s.ref);
      w.item();
      if (const auto* t = std::get_if<std::string>(&s.value))
        w.text(*t);
      else if (const auto* p = std::get_if<JsonResumePage>(&s.value))
        write_page(w, *p);
      else
        w.out += "null";
      if (s.seq) {
        w.item();
        w.num(*s.seq);
      }
      w.close(']');
    }
    w.close(']');
  }
  if (save.call_stack) {
    w.key("call-stack");
    w.open('[');
    for (const JsonCallFrame& f : *save.call_stack) {
      w.item();
      w.open('{');
      w.key("function");
      w.num(f.function);
      w.key("return-address");
      w.num(f.return_address);
      w.key("local-page");
      w.num(f.local_page);
      w.key("struct-page");
      w.num(f.struct_page);
      w.close('}');
    }
    w.close(']');
  }
  if (save.stack) {
    w.key("stack");
    w.nums(*save.stack);
  }
  if (save.ip) {
    w.key("ip");
    w.num(*save.ip);
  }
  if (save.next_seq) {
    w.key("next_seq");
    w.num(*save.next_seq);
  }
  w.close('}');
  return std::move(w.out);
}

SaveResult<JsonResumeSave> read_json_resume_save(std::span<const uint8_t> text, SaveBudget& budget) {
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
