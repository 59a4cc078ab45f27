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
#include "core/try.h"

namespace config {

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
  r.list = std::move(v);
  return r;
}
IniValue IniValue::of_formation(std::vector<IniEntry>&& v) {
  IniValue r;
  r.kind = Kind::Formation;
  r.formation = std::move(v);
  return r;
}

bool IniValue::operator==(const IniValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Integer: return integer == o.integer;
    case Kind::Float: return std::memcmp(&real, &o.real, sizeof real) == 0 || real == o.real;
    case Kind::Boolean: return boolean == o.boolean;
    case Kind::String: return string == o.string;
    case Kind::List: return list == o.list;
    case Kind::Formation: return formation == o.formation;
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
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += list[i].debug();
      }
      return out + "])";
    }
    case Kind::Formation: {
      std::string out = "Formation([";
      for (std::size_t i = 0; i < formation.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("IniEntry {{ name: {}, value: {} }}", formation[i].key.debug_in(ini::kTextEncoding),
                           formation[i].value.debug());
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
  Tok kind;
  std::size_t line;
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
    case Tok::String: return fmt::format("String(VexlonString({}))", t.text.to_utf8_in(ini::kTextEncoding));
    case Tok::Ident: return fmt::format("Ident(VexlonString({}))", t.text.to_utf8_in(ini::kTextEncoding));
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

core::CoreResult<std::vector<Token>> tokenize(std::span<const uint8_t> in) {
  std::vector<Token> out;
  std::size_t pos = 0;
  std::size_t line = 1;
  if (in.size() > 2 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) pos = 3;
  const std::size_t n = in.size();
  while (true) {
    while (pos < n) {
      uint8_t c = in[pos];
      if (c == '\n') {
        ++line;
        ++pos;
      } else if (c == ';' || (c == '/' && pos + 1 < n && in[pos + 1] == '/')) {
        while (pos < n && in[pos] != '\n') ++pos;
      } else if (is_token_start(c)) {
        break;
      } else {
        ++pos;
      }
    }
    if (pos >= n) break;
    uint8_t c = in[pos];
    Token t{Tok::Comma, line, 0, 0.0f, {}};
    switch (c) {
      case '{':
        t.kind = Tok::LBrace;
        ++pos;
        break;
      case '}':
        t.kind = Tok::RBrace;
        ++pos;
        break;
      case '[':
        t.kind = Tok::LBracket;
        ++pos;
        break;
      case ']':
        t.kind = Tok::RBracket;
        ++pos;
        break;
      case '=':
        t.kind = Tok::Eq;
        ++pos;
        break;
      case ',':
        t.kind = Tok::Comma;
        ++pos;
        break;
      case '"': {
        std::size_t start = ++pos;
        while (pos < n && in[pos] != '"' && in[pos] != '\n') ++pos;
        if (pos >= n) return std::unexpected(core::CoreError::ini_parse(line, "Unterminated string literal at EOF"));
        if (in[pos] == '\n') return std::unexpected(core::CoreError::ini_parse(line, "Unterminated string literal"));
        t.kind = Tok::String;
        t.text = core::VexlonString::from_slice(in.subspan(start, pos - start));
        ++pos;
        break;
      }
      default: {
        std::size_t start = pos;
        if (core::ascii::is_letter(c)) {
          while (pos < n && (core::ascii::is_letter(in[pos]) || is_digit(in[pos]) || in[pos] == '_' || in[pos] == '-')) ++pos;
          std::string_view word(reinterpret_cast<const char*>(in.data()) + start, pos - start);
          if (word == "true") {
            t.kind = Tok::True;
          } else if (word == "false") {
            t.kind = Tok::False;
          } else if (word == "Formation") {
            t.kind = Tok::Formation;
          } else {
            t.kind = Tok::Ident;
            t.text = core::VexlonString::from_raw(word);
          }
          break;
        }
        if (c == '-') ++pos;
        while (pos < n && is_digit(in[pos])) ++pos;
        bool is_float = false;
        if (pos + 1 < n && in[pos] == '.' && is_digit(in[pos + 1])) {
          is_float = true;
          ++pos;
          while (pos < n && is_digit(in[pos])) ++pos;
        }
        std::string_view text(reinterpret_cast<const char*>(in.data()) + start, pos - start);
        if (is_float) {
          auto v = to_float(text);
          if (!v) return std::unexpected(core::CoreError::ini_parse(line, fmt::format("Invalid float literal '{}'", text)));
          t.kind = Tok::Float;
          t.real = *v;
        } else {
          int32_t v = 0;
          auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
          if (ec != std::errc() || ptr != text.data() + text.size())
            return std::unexpected(core::CoreError::ini_parse(line, fmt::format("Invalid integer literal '{}'", text)));
          t.kind = Tok::Integer;
          t.integer = v;
        }
        break;
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::size_t file_size)
      : m_tokens(std::move(tokens)),
        m_element_budget(std::min(kMaxListElements, kListElementAllowance + kListElementsPerByte * file_size)) {}

  core::CoreResult<std::vector<IniEntry>> file() {
    std::vector<IniEntry> entries;
    while (m_pos < m_tokens.size()) TRY(statement(entries, 0));
    return entries;
  }

 private:
  core::CoreError error(std::size_t line, std::string message) { return core::CoreError::ini_parse(line, std::move(message)); }

  core::CoreResult<const Token*> take() {
    if (m_pos >= m_tokens.size())
      return std::unexpected(error(m_tokens.empty() ? 1 : m_tokens.back().line, "Unexpected EOF"));
    return &m_tokens[m_pos++];
  }
  const Token* peek() const { return m_pos < m_tokens.size() ? &m_tokens[m_pos] : nullptr; }

  // Counts n more list elements against the file's budget.
  core::CoreResult<void> spend_elements(std::size_t n, std::size_t line) {
    if (n > m_element_budget - m_elements)
      return std::unexpected(
          error(line, fmt::format("Too many list elements (this file may make at most {})", m_element_budget)));
    m_elements += n;
    return {};
  }

  core::CoreResult<void> statement(std::vector<IniEntry>& entries, int depth) {
    const Token* t = TRY(take());
    if (t->kind == Tok::Formation) return formation(entries, depth);
    if (t->kind != Tok::Ident)
      return std::unexpected(error(t->line, "Expected identifier or Formation, got " + token_text(*t)));
    core::VexlonString key = t->text;
    std::optional<int32_t> index;
    if (const Token* p = peek(); p && p->kind == Tok::LBracket) {
      ++m_pos;
      const Token* i = TRY(take());
      if (i->kind != Tok::Integer) return std::unexpected(error(i->line, "Expected integer list index"));
      if (i->integer < 0) return std::unexpected(error(i->line, fmt::format("Negative list index {}", i->integer)));
      if (i->integer > kMaxListIndex)
        return std::unexpected(error(i->line, fmt::format("List index {} too large", i->integer)));
      index = i->integer;
      const Token* r = TRY(take());
      if (r->kind != Tok::RBracket) return std::unexpected(error(r->line, "Expected ']', got " + token_text(*r)));
    }
    const Token* eq = TRY(take());
    if (eq->kind != Tok::Eq) return std::unexpected(error(eq->line, "Expected '=', got " + token_text(*eq)));
    IniValue v = TRY(value(depth));
    if (!index) {
      entries.push_back({std::move(key), std::move(v)});
      return {};
    }
    auto idx = static_cast<std::size_t>(*index);
    for (IniEntry& e : entries) {
      if (!(e.key == key)) continue;
      if (e.value.kind == IniValue::Kind::List) {
        if (e.value.list.size() < idx + 1) {
          TRY(spend_elements(idx + 1 - e.value.list.size(), eq->line));
          e.value.list.resize(idx + 1);
        }
        e.value.list[idx] = std::move(v);
      }
      return {};
    }
    TRY(spend_elements(idx + 1, eq->line));
    std::vector<IniValue> list(idx + 1);
    list[idx] = std::move(v);
    entries.push_back({std::move(key), IniValue::of_list(std::move(list))});
    return {};
  }

  core::CoreResult<void> formation(std::vector<IniEntry>& entries, int depth) {
    const Token* name = TRY(take());
    if (name->kind != Tok::String) return std::unexpected(error(name->line, "Expected string after Formation"));
    const Token* open = TRY(take());
    if (open->kind != Tok::LBrace)
      return std::unexpected(error(open->line, "Expected '{' in Formation, got " + token_text(*open)));
    if (depth + 1 > kMaxNesting) return std::unexpected(error(open->line, "Nesting too deep"));
    std::vector<IniEntry> inner;
    while (const Token* p = peek()) {
      if (p->kind == Tok::RBrace) break;
      TRY(statement(inner, depth + 1));
    }
    TRY(take());  // the closing brace
    entries.push_back({name->text, IniValue::of_formation(std::move(inner))});
    return {};
  }

  core::CoreResult<IniValue> value(int depth) {
    IniValue first = TRY(item(depth));
    const Token* p = peek();
    if (!p || p->kind != Tok::Comma) return first;
    std::vector<IniValue> items;
    items.push_back(std::move(first));
    while ((p = peek()) && p->kind == Tok::Comma) {
      TRY(spend_elements(1, p->line));
      ++m_pos;
      items.push_back(TRY(item(depth)));
    }
    return IniValue::of_list(std::move(items));
  }

  core::CoreResult<IniValue> item(int depth) {
    const Token* t = TRY(take());
    switch (t->kind) {
      case Tok::True: return IniValue::of_bool(true);
      case Tok::False: return IniValue::of_bool(false);
      case Tok::Integer: return IniValue::of_int(t->integer);
      case Tok::Float: return IniValue::of_float(t->real);
      case Tok::String: return IniValue::of_string(t->text);
      case Tok::LBrace: return braced_list(*t, depth + 1);
      default: return std::unexpected(error(t->line, "Unexpected token in value: " + token_text(*t)));
    }
  }

  core::CoreResult<IniValue> braced_list(const Token& open, int depth) {
    if (depth > kMaxNesting) return std::unexpected(error(open.line, "Nesting too deep"));
    std::vector<IniValue> items;
    if (const Token* p = peek(); p && p->kind == Tok::RBrace) {
      ++m_pos;
      return IniValue::of_list(std::move(items));
    }
    while (true) {
      TRY(spend_elements(1, open.line));
      items.push_back(TRY(item(depth)));
      const Token* t = TRY(take());
      if (t->kind == Tok::RBrace) break;
      if (t->kind != Tok::Comma) return std::unexpected(error(t->line, "Expected '}', got " + token_text(*t)));
      if (const Token* p = peek(); p && p->kind == Tok::RBrace) {
        ++m_pos;
        break;
      }
    }
    return IniValue::of_list(std::move(items));
  }

  std::vector<Token> m_tokens;
  std::size_t m_pos = 0;
  std::size_t m_element_budget;
  std::size_t m_elements = 0;
};

}  // namespace

core::CoreResult<std::vector<IniEntry>> parse(std::span<const uint8_t> bytes) {
  std::vector<Token> tokens = TRY(tokenize(bytes));
  return Parser(std::move(tokens), bytes.size()).file();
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

std::string plain_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then written out in full.
  std::string shortest = fmt::format("{}", value);
  if (shortest.find('e') == std::string::npos) return shortest;
  std::size_t e = shortest.find('e');
  std::string mantissa = shortest.substr(0, e);
  int exponent = std::stoi(shortest.substr(e + 1));
  bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the decimal point in the mantissa
  for (char c : mantissa) {
    if (c == '.') {
      point = static_cast<int>(digits.size());
      continue;
    }
    digits += c;
  }
  if (mantissa.find('.') == std::string::npos) point = static_cast<int>(digits.size());
  int int_digits = point + exponent;
  std::string out;
  if (int_digits <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-int_digits), '0') + digits;
  } else if (int_digits >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(int_digits) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(int_digits)) + "." +
          digits.substr(static_cast<std::size_t>(int_digits));
  }
  return negative ? "-" + out : out;
}

}  // namespace ini
}  // namespace config
