// The ini reader: a lexer over the raw bytes, then a statement parser that
// collects entries in file order.
#include "config/ini.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/short_quote.h"
#include "core/try.h"

namespace config {

// Every list element is a value: its size is what a long list costs per item.
static_assert(sizeof(IniValue) <= 3 * sizeof(void*), "an ini value is kept to three words");

IniValue::IniValue(const IniValue& other) : kind(other.kind), string(other.string) {
  integer = 0;
  std::memcpy(&integer, &other.integer, sizeof integer);  // whichever scalar member is set
  if (other.m_nested) m_nested = std::make_unique<Nested>(*other.m_nested);
}

IniValue& IniValue::operator=(const IniValue& other) {
  if (this != &other) *this = IniValue(other);
  return *this;
}

IniValue::~IniValue() = default;

IniValue IniValue::of_int(int32_t v) {
  IniValue r;
  r.kind = Kind::Integer;
  r.integer = v;
  return r;
}
IniValue IniValue::of_float(float v) {
  IniValue r;
  r.kind = Kind::Float;
  r.real = v;
  return r;
}
IniValue IniValue::of_bool(bool v) {
  IniValue r;
  r.kind = Kind::Boolean;
  r.boolean = v;
  return r;
}
IniValue IniValue::of_string(core::VexlonString v) {
  IniValue r;
  r.kind = Kind::String;
  r.string = std::move(v);
  return r;
}
IniValue IniValue::of_list(std::vector<IniValue>&& v) {
  IniValue r;
  r.kind = Kind::List;
  r.m_nested = std::make_unique<Nested>();
  r.m_nested->list = std::move(v);
  return r;
}
IniValue IniValue::of_formation(std::vector<IniEntry>&& v) {
  IniValue r;
  r.kind = Kind::Formation;
  r.m_nested = std::make_unique<Nested>();
  r.m_nested->formation = std::move(v);
  return r;
}

std::span<const IniValue> IniValue::list() const {
  if (!m_nested) return {};
  return m_nested->list;
}
std::span<const IniEntry> IniValue::formation() const {
  if (!m_nested) return {};
  return m_nested->formation;
}
std::vector<IniValue>& IniValue::list_items() {
  if (!m_nested) m_nested = std::make_unique<Nested>();
  return m_nested->list;
}

bool IniValue::operator==(const IniValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Integer: return integer == o.integer;
    case Kind::Float: return std::memcmp(&real, &o.real, sizeof real) == 0 || real == o.real;
    case Kind::Boolean: return boolean == o.boolean;
    case Kind::String: return string == o.string;
    case Kind::List: return std::ranges::equal(list(), o.list());
    case Kind::Formation: return std::ranges::equal(formation(), o.formation());
  }
  return false;
}

std::string IniValue::debug() const {
  switch (kind) {
    case Kind::Null: return "Null";
    case Kind::Integer: return fmt::format("Integer({})", integer);
    case Kind::Float: return fmt::format("Float({})", ini::plain_float_text(real));
    case Kind::Boolean: return fmt::format("Boolean({})", boolean);
    case Kind::String: return fmt::format("String({})", string.debug_in(ini::kTextEncoding));
    case Kind::List: {
      std::string out = "List([";
      std::span<const IniValue> items = list();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i].debug();
      }
      return out + "])";
    }
    case Kind::Formation: {
      std::string out = "Formation([";
      std::span<const IniEntry> entries = formation();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("IniEntry {{ name: {}, value: {} }}", entries[i].key.debug_in(ini::kTextEncoding), entries[i].value.debug());
      }
      return out + "])";
    }
  }
  return "Null";
}

namespace ini {

namespace {

// Lists and Formation blocks nest; a file may not nest them deeper than this,
// so neither the parser nor the value's destructor can exhaust the stack. Real
// ini files nest two levels at most.
constexpr int kMaxNesting = 64;
// An indexed assignment grows a list to index + 1 elements; engine ini files
// index a few dozen entries, and the cap keeps a single line from asking for
// gigabytes.
constexpr int32_t kMaxListIndex = 65535;
// All lists of one file together hold at most this many elements per byte of
// the file, plus a small allowance, and never more than the absolute cap: an
// indexed line of a few bytes may not make tens of thousands of elements over
// and over. Real files make a few elements per line.
constexpr std::size_t kListElementsPerByte = 16;
constexpr std::size_t kListElementAllowance = 4096;
constexpr std::size_t kMaxListElements = std::size_t{1} << 19;

enum class Tok : uint8_t {
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Eq,
  Comma,
  True,
  False,
  Formation,
  Integer,
  Float,
  String,
  Ident,
};

struct Token {
  Tok kind = Tok::Comma;
  std::size_t line = 1;
  int32_t integer = 0;
  float real = 0.0f;
  core::VexlonString text;
};

std::string token_text(const Token& t) {
  switch (t.kind) {
    case Tok::LBrace: return "LBrace";
    case Tok::RBrace: return "RBrace";
    case Tok::LBracket: return "LBracket";
    case Tok::RBracket: return "RBracket";
    case Tok::Eq: return "Eq";
    case Tok::Comma: return "Comma";
    case Tok::True: return "True";
    case Tok::False: return "False";
    case Tok::Formation: return "Formation";
    case Tok::Integer: return fmt::format("Integer({})", t.integer);
    case Tok::Float: return fmt::format("Float({})", plain_float_text(t.real));
    case Tok::String: return fmt::format("String(VexlonString({}))", core::short_quote(t.text, ini::kTextEncoding));
    case Tok::Ident: return fmt::format("Ident(VexlonString({}))", core::short_quote(t.text, ini::kTextEncoding));
  }
  return "";
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_token_start(uint8_t c) {
  switch (c) {
    case '{':
    case '}':
    case '[':
    case ']':
    case '=':
    case ',':
    case '"':
    case '-': return true;
    default: return is_digit(c) || core::ascii::is_letter(c);
  }
}

// Converts the digits of a float literal to the nearest float. Literals too
// large for a float become infinite and those too small become zero, as a
// decimal-to-float conversion rounds them.
std::optional<float> to_float(std::string_view text) {
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc()) return v;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  bool negative = text.starts_with('-');
  std::string_view digits = negative ? text.substr(1) : text;
  bool large = false;
  for (char c : digits) {
    if (c == '.') break;
    if (c != '0') large = true;
  }
  if (large) return negative ? -INFINITY : INFINITY;
  return negative ? -0.0f : 0.0f;
}

// The texts of one file's strings and identifiers, each distinct text held
// once: keys and names repeat across lines and blocks, and a shared text costs
// a pointer where a copy costs two allocations.
class TextPool {
 public:
  core::VexlonString get(std::span<const uint8_t> bytes) {
    // A literal ends before its first NUL byte; the empty text is shared already.
    if (bytes.empty()) return {};
    if (const auto* nul = static_cast<const uint8_t*>(std::memchr(bytes.data(), 0, bytes.size())))
      bytes = bytes.first(static_cast<std::size_t>(nul - bytes.data()));
    if (bytes.empty()) return {};
    if (2 * (m_count + 1) > m_slots.size()) grow();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    core::VexlonString& slot = find(text);
    if (slot.is_empty()) {
      slot = core::VexlonString::from_slice(bytes);
      ++m_count;
    }
    return slot;
  }

 private:
  core::VexlonString& find(std::string_view text) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::hash<std::string_view>{}(text)&mask;
    while (!m_slots[i].is_empty() && m_slots[i].view() != text) i = (i + 1) & mask;
    return m_slots[i];
  }
  void grow() {
    std::vector<core::VexlonString> old = std::move(m_slots);
    m_slots = std::vector<core::VexlonString>(old.empty() ? 64 : 2 * old.size());
    for (core::VexlonString& text : old)
      if (!text.is_empty()) find(text.view()) = std::move(text);
  }

  std::vector<core::VexlonString> m_slots;  // a power of two, at most half full
  std::size_t m_count = 0;
};

// Reads the tokens of the input one at a time. The reader goes over the input
// twice: once to find the first lexical error (which wins over any syntax error)
// and the line of the last token, then again to hand tokens to the parser as it
// asks for them, so no list of tokens is ever held.
class Lexer {
 public:
  // Without a pool the lexer only checks: the texts of strings and identifiers
  // are left empty.
  Lexer(std::span<const uint8_t> in, TextPool* pool) : m_in(in), m_pool(pool) {
    if (in.size() > 2 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) m_pos = 3;
  }

  // The next token, nothing at the end of the input, or the lexical error.
  core::CoreResult<std::optional<Token>> next() {
    const std::size_t n = m_in.size();
    while (m_pos < n) {
      uint8_t c = m_in[m_pos];
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (c == ';' || (c == '/' && m_pos + 1 < n && m_in[m_pos + 1] == '/')) {
        while (m_pos < n && m_in[m_pos] != '\n') ++m_pos;
      } else if (is_token_start(c)) {
        break;
      } else {
        ++m_pos;
      }
    }
    if (m_pos >= n) return std::nullopt;
    Token t;
    t.line = m_line;
    const uint8_t c = m_in[m_pos];
    switch (c) {
      case '{': t.kind = Tok::LBrace; break;
      case '}': t.kind = Tok::RBrace; break;
      case '[': t.kind = Tok::LBracket; break;
      case ']': t.kind = Tok::RBracket; break;
      case '=': t.kind = Tok::Eq; break;
      case ',': t.kind = Tok::Comma; break;
      case '"': {
        std::size_t start = ++m_pos;
        while (m_pos < n && m_in[m_pos] != '"' && m_in[m_pos] != '\n') ++m_pos;
        if (m_pos >= n)
          return std::unexpected(core::CoreError::ini_parse(m_line, "Unterminated string literal at EOF"));
        if (m_in[m_pos] == '\n')
          return std::unexpected(core::CoreError::ini_parse(m_line, "Unterminated string literal"));
        t.kind = Tok::String;
        if (m_pool) t.text = m_pool->get(m_in.subspan(start, m_pos - start));
        ++m_pos;
        return t;
      }
      default: TRY(word_or_number(t)); return t;
    }
    ++m_pos;
    return t;
  }

  std::size_t line() const { return m_line; }
  // A lexer at the same place that makes no texts, for looking ahead.
  Lexer checking_copy() const {
    Lexer copy = *this;
    copy.m_pool = nullptr;
    return copy;
  }

 private:
  core::CoreResult<void> word_or_number(Token& t) {
    const std::size_t n = m_in.size();
    const std::size_t start = m_pos;
    const uint8_t c = m_in[m_pos];
    auto text_from = [&](std::size_t from) {
      return std::string_view(reinterpret_cast<const char*>(m_in.data()) + from, m_pos - from);
    };
    if (core::ascii::is_letter(c)) {
      while (m_pos < n &&
             (core::ascii::is_letter(m_in[m_pos]) || is_digit(m_in[m_pos]) || m_in[m_pos] == '_' || m_in[m_pos] == '-'))
        ++m_pos;
      std::string_view word = text_from(start);
      if (word == "true") {
        t.kind = Tok::True;
      } else if (word == "false") {
        t.kind = Tok::False;
      } else if (word == "Formation") {
        t.kind = Tok::Formation;
      } else {
        t.kind = Tok::Ident;
        if (m_pool) t.text = m_pool->get(m_in.subspan(start, m_pos - start));
      }
      return {};
    }
    if (c == '-') ++m_pos;
    while (m_pos < n && is_digit(m_in[m_pos])) ++m_pos;
    bool is_float = false;
    if (m_pos + 1 < n && m_in[m_pos] == '.' && is_digit(m_in[m_pos + 1])) {
      is_float = true;
      ++m_pos;
      while (m_pos < n && is_digit(m_in[m_pos])) ++m_pos;
    }
    std::string_view text = text_from(start);
    if (is_float) {
      auto v = to_float(text);
      if (!v)
        return std::unexpected(
            core::CoreError::ini_parse(m_line, fmt::format("Invalid float literal '{}'", core::short_quote(text))));
      t.kind = Tok::Float;
      t.real = *v;
      return {};
    }
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size())
      return std::unexpected(
          core::CoreError::ini_parse(m_line, fmt::format("Invalid integer literal '{}'", core::short_quote(text))));
    t.kind = Tok::Integer;
    t.integer = v;
    return {};
  }

  std::span<const uint8_t> m_in;
  TextPool* m_pool;
  std::size_t m_pos = 0;
  std::size_t m_line = 1;
};

// What the checking pass learns besides the first lexical error: the line of
// the last token (where a cut-off file reports "Unexpected EOF") and how many
// statements can stand outside braces, so the entry list is made once in full
// instead of growing by copies.
struct TokenSurvey {
  std::size_t last_line = 1;
  std::size_t outer_statements = 0;
};

core::CoreResult<TokenSurvey> survey_tokens(std::span<const uint8_t> in) {
  Lexer lexer(in, nullptr);
  TokenSurvey survey;
  std::ptrdiff_t depth = 0;
  while (auto t = TRY(lexer.next())) {
    survey.last_line = t->line;
    if (t->kind == Tok::LBrace) ++depth;
    if (t->kind == Tok::RBrace) --depth;
    if ((t->kind == Tok::Eq || t->kind == Tok::Formation) && depth <= 0) ++survey.outer_statements;
  }
  return survey;
}

// Finds the first entry under a key among one block's entries. An indexed
// assignment looks up its key; over a block of many keys a plain search would
// make the file's reading quadratic, so a larger block keeps an open-addressing
// table of the first entry per key, brought up to date as lookups need it.
class FirstEntryIndex {
 public:
  IniEntry* find(std::vector<IniEntry>& entries, const core::VexlonString& key) {
    if (entries.size() < kLinearBelow || entries.size() >= UINT32_MAX / 2) {
      for (IniEntry& e : entries)
        if (e.key == key) return &e;
      return nullptr;
    }
    if (m_slots.size() < 2 * entries.size()) rebuild(entries);
    for (; m_indexed < entries.size(); ++m_indexed) insert(entries, m_indexed);
    const uint32_t* slot = probe(entries, key.view());
    return *slot ? &entries[*slot - 1] : nullptr;
  }

 private:
  // Blocks this small are searched entry by entry.
  static constexpr std::size_t kLinearBelow = 32;

  void rebuild(const std::vector<IniEntry>& entries) {
    std::size_t size = 64;
    while (size < 4 * entries.size()) size *= 2;
    m_slots.assign(size, 0);
    for (m_indexed = 0; m_indexed < entries.size(); ++m_indexed) insert(entries, m_indexed);
  }
  // Leaves a key that is already present pointing at its earlier entry.
  void insert(const std::vector<IniEntry>& entries, std::size_t index) {
    uint32_t* slot = probe(entries, entries[index].key.view());
    if (*slot == 0) *slot = static_cast<uint32_t>(index + 1);
  }
  // The slot holding the key, or the empty slot where it belongs.
  uint32_t* probe(const std::vector<IniEntry>& entries, std::string_view key) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::hash<std::string_view>{}(key)&mask;
    while (m_slots[i] != 0 && entries[m_slots[i] - 1].key.view() != key) i = (i + 1) & mask;
    return &m_slots[i];
  }

  std::vector<uint32_t> m_slots;  // entry index + 1, or 0 for an empty slot
  std::size_t m_indexed = 0;      // entries entered in the table so far
};

class Parser {
 public:
  Parser(std::span<const uint8_t> in, const TokenSurvey& survey)
      : m_lexer(in, &m_texts),
        m_survey(survey),
        m_element_budget(std::min(kMaxListElements, kListElementAllowance + kListElementsPerByte * in.size())) {}

  core::CoreResult<std::vector<IniEntry>> file() {
    std::vector<IniEntry> entries;
    entries.reserve(m_survey.outer_statements);
    FirstEntryIndex index;
    while (TRY(peek())) TRY(statement(entries, index, 0));
    return entries;
  }

 private:
  core::CoreError error(std::size_t line, std::string message) { return core::CoreError::ini_parse(line, std::move(message)); }

  core::CoreResult<const Token*> peek() {
    if (!m_have_next) {
      std::optional<Token> t = TRY(m_lexer.next());
      if (!t) return nullptr;
      m_next = std::move(*t);
      m_have_next = true;
    }
    return &m_next;
  }
  core::CoreResult<Token> take() {
    if (!TRY(peek())) return std::unexpected(error(m_survey.last_line, "Unexpected EOF"));
    m_have_next = false;
    return std::move(m_next);
  }

  // Counts n more list elements against the file's budget.
  core::CoreResult<void> spend_elements(std::size_t n, std::size_t line) {
    if (n > m_element_budget - m_elements)
      return std::unexpected(
          error(line, fmt::format("Too many list elements (this file may make at most {})", m_element_budget)));
    m_elements += n;
    return {};
  }

  core::CoreResult<void> statement(std::vector<IniEntry>& entries, FirstEntryIndex& first, int depth) {
    Token t = TRY(take());
    if (t.kind == Tok::Formation) return formation(entries, depth);
    if (t.kind != Tok::Ident)
      return std::unexpected(error(t.line, "Expected identifier or Formation, got " + token_text(t)));
    core::VexlonString key = std::move(t.text);
    std::optional<int32_t> index;
    if (const Token* p = TRY(peek()); p && p->kind == Tok::LBracket) {
      TRY(take());
      Token i = TRY(take());
      if (i.kind != Tok::Integer) return std::unexpected(error(i.line, "Expected integer list index"));
      if (i.integer < 0) return std::unexpected(error(i.line, fmt::format("Negative list index {}", i.integer)));
      if (i.integer > kMaxListIndex)
        return std::unexpected(error(i.line, fmt::format("List index {} too large", i.integer)));
      index = i.integer;
      Token r = TRY(take());
      if (r.kind != Tok::RBracket) return std::unexpected(error(r.line, "Expected ']', got " + token_text(r)));
    }
    Token eq = TRY(take());
    if (eq.kind != Tok::Eq) return std::unexpected(error(eq.line, "Expected '=', got " + token_text(eq)));
    IniValue v = TRY(value(depth));
    if (!index) {
      entries.push_back({std::move(key), std::move(v)});
      return {};
    }
    auto idx = static_cast<std::size_t>(*index);
    if (IniEntry* e = first.find(entries, key)) {
      if (e->value.kind == IniValue::Kind::List) {
        std::vector<IniValue>& items = e->value.list_items();
        if (items.size() < idx + 1) {
          TRY(spend_elements(idx + 1 - items.size(), eq.line));
          items.resize(idx + 1);
        }
        items[idx] = std::move(v);
      }
      return {};
    }
    TRY(spend_elements(idx + 1, eq.line));
    std::vector<IniValue> list(idx + 1);
    list[idx] = std::move(v);
    entries.push_back({std::move(key), IniValue::of_list(std::move(list))});
    return {};
  }

  core::CoreResult<void> formation(std::vector<IniEntry>& entries, int depth) {
    Token name = TRY(take());
    if (name.kind != Tok::String) return std::unexpected(error(name.line, "Expected string after Formation"));
    Token open = TRY(take());
    if (open.kind != Tok::LBrace)
      return std::unexpected(error(open.line, "Expected '{' in Formation, got " + token_text(open)));
    if (depth + 1 > kMaxNesting) return std::unexpected(error(open.line, "Nesting too deep"));
    std::vector<IniEntry> inner;
    FirstEntryIndex index;
    while (const Token* p = TRY(peek())) {
      if (p->kind == Tok::RBrace) break;
      TRY(statement(inner, index, depth + 1));
    }
    TRY(take());  // the closing brace
    inner.shrink_to_fit();
    entries.push_back({std::move(name.text), IniValue::of_formation(std::move(inner))});
    return {};
  }

  core::CoreResult<IniValue> value(int depth) {
    IniValue first = TRY(item(depth));
    const Token* p = TRY(peek());
    if (!p || p->kind != Tok::Comma) return first;
    std::vector<IniValue> items;
    // The lexer stands after the first comma: the next token starts the second item.
    Lexer ahead = m_lexer.checking_copy();
    if (auto second = ahead.next(); second && *second) reserve_items(items, 1 + count_items((*second)->kind, ahead));
    items.push_back(std::move(first));
    while ((p = TRY(peek())) && p->kind == Tok::Comma) {
      TRY(spend_elements(1, p->line));
      TRY(take());
      items.push_back(TRY(item(depth)));
    }
    return IniValue::of_list(std::move(items));
  }

  core::CoreResult<IniValue> item(int depth) {
    Token t = TRY(take());
    switch (t.kind) {
      case Tok::True: return IniValue::of_bool(true);
      case Tok::False: return IniValue::of_bool(false);
      case Tok::Integer: return IniValue::of_int(t.integer);
      case Tok::Float: return IniValue::of_float(t.real);
      case Tok::String: return IniValue::of_string(std::move(t.text));
      case Tok::LBrace: return braced_list(t.line, depth + 1);
      default: return std::unexpected(error(t.line, "Unexpected token in value: " + token_text(t)));
    }
  }

  core::CoreResult<IniValue> braced_list(std::size_t open_line, int depth) {
    if (depth > kMaxNesting) return std::unexpected(error(open_line, "Nesting too deep"));
    std::vector<IniValue> items;
    const Token* first = TRY(peek());
    if (first && first->kind == Tok::RBrace) {
      TRY(take());
      return IniValue::of_list(std::move(items));
    }
    // The first item's token is held; the lexer stands after it.
    if (first) reserve_items(items, count_items(first->kind, m_lexer.checking_copy()));
    while (true) {
      TRY(spend_elements(1, open_line));
      items.push_back(TRY(item(depth)));
      Token t = TRY(take());
      if (t.kind == Tok::RBrace) break;
      if (t.kind != Tok::Comma) return std::unexpected(error(t.line, "Expected '}', got " + token_text(t)));
      if (const Token* p = TRY(peek()); p && p->kind == Tok::RBrace) {
        TRY(take());
        break;
      }
    }
    return IniValue::of_list(std::move(items));
  }

  // The number of items of a list whose first item starts with a token of the
  // given kind, counted by a look ahead from the token after it: items are
  // separated by commas at the list's own level and a braced item is skipped
  // whole. A list is then made once at its full size rather than grown by
  // copies; the parse proper still checks every token.
  static std::size_t count_items(Tok first, Lexer ahead) {
    auto next_kind = [&]() -> std::optional<Tok> {
      auto t = ahead.next();
      if (!t || !*t) return std::nullopt;
      return (*t)->kind;
    };
    std::size_t count = 0;
    for (std::optional<Tok> t = first; t && *t != Tok::RBrace; t = next_kind()) {
      ++count;
      for (std::size_t open = *t == Tok::LBrace ? 1 : 0; open > 0;) {
        t = next_kind();
        if (!t) return count;
        if (*t == Tok::LBrace) ++open;
        if (*t == Tok::RBrace) --open;
      }
      if (next_kind() != Tok::Comma) break;
    }
    return count;
  }

  // Room for the counted items, never more than the file's element budget has
  // left: the count is a look ahead, and the budget is what bounds memory.
  void reserve_items(std::vector<IniValue>& items, std::size_t count) {
    items.reserve(std::min(count, m_element_budget - m_elements + 1));
  }

  TextPool m_texts;
  Lexer m_lexer;
  TokenSurvey m_survey;
  Token m_next;
  bool m_have_next = false;
  std::size_t m_element_budget;
  std::size_t m_elements = 0;
};

}  // namespace

core::CoreResult<std::vector<IniEntry>> parse(std::span<const uint8_t> bytes) {
  const TokenSurvey survey = TRY(survey_tokens(bytes));
  return Parser(bytes, survey).file();
}

const IniEntry* find(std::span<const IniEntry> entries, std::string_view key) {
  for (const IniEntry& e : entries)
    if (e.key.view() == key) return &e;
  return nullptr;
}

const core::VexlonString* find_text(std::span<const IniEntry> entries, std::string_view key) {
  for (const IniEntry& e : entries)
    if (e.key.view() == key && e.value.kind == IniValue::Kind::String && !e.value.string.is_empty())
      return &e.value.string;
  return nullptr;
}

std::optional<int32_t> find_int(std::span<const IniEntry> entries, std::string_view key) {
  for (const IniEntry& e : entries)
    if (e.key.view() == key && e.value.kind == IniValue::Kind::Integer) return e.value.integer;
  return std::nullopt;
}

}  // namespace ini
}  // namespace config
