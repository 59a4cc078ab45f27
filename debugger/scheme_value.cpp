// Scheme values: the reader, the printer, equivalence and list helpers.
#include <hb.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/short_quote.h"
#include "core/utf8.h"
#include "debugger/scheme.h"
#include "debugger/text.h"

namespace debugger::scm {

VmError error(std::string text) { return VmError::message(std::move(text)); }

// Builds a fresh heap pair. Both halves arrive by value and are moved in, so a caller that is done
// with a value can hand it over with std::move instead of paying for a copy.
ScmValue ScmValue::cons(ScmValue car, ScmValue cdr) {
  auto p = std::make_shared<ScmPair>();
  p->car = std::move(car);
  p->cdr = std::move(cdr);
  return ScmValue(Data(std::move(p)));
}

namespace {

// Whether this reference is the last one to a shared object that holds
// further values, so that letting it go releases those values in turn.
bool owns_nested(const ScmValue& v) {
  // Copies of a reference share one object, so a count of 1 means this value is the last holder. A
  // moved-from reference is null and counts 0, so it is never taken for an owner.
  switch (v.kind()) {
    case Kind::Pair: return std::get<PairRef>(v.data).use_count() == 1;
    case Kind::Vector: return std::get<VectorRef>(v.data).use_count() == 1;
    case Kind::Closure: return std::get<ClosureRef>(v.data).use_count() == 1;
    case Kind::Parameter: return std::get<ParamRef>(v.data).use_count() == 1;
    case Kind::Pretty: return std::get<Pretty>(v.data).value.use_count() == 1;
    default: return false;
  }
}

// The values whose release the outermost release on this thread still has
// to do; null when no release is running.
thread_local std::vector<ScmValue>* t_pending = nullptr;

}  // namespace

// Every hop from a shared object to the values it holds passes through this
// destructor, so a release of deep data (a list nested in its cars, pretty
// values or parameters wrapped a million times, closures capturing closures)
// goes one level at a time: a nested release hands its value to the
// outermost one, which lets the values go from a work list.
void ScmValue::release_nested() {
  // A value that is shared, or that holds nothing nested, is left to the ordinary member
  // destruction, which then has no chain to follow.
  if (!owns_nested(*this)) return;
  // An outer release is running further up this thread's stack: hand the value over and return,
  // which keeps the native stack flat whatever the depth. The move leaves this object's reference
  // null, so nothing is freed twice.
  if (t_pending) {
    t_pending->push_back(std::move(*this));
    return;
  }
  // Trace for the list (1 2): the first pair goes in. Dropping it destroys its car, which owns
  // nothing, and its cdr, the second pair, which comes back through the branch above and lands on
  // the list. The next turn drops that pair, whose cdr is Nil, and the loop ends.
  std::vector<ScmValue> work;
  t_pending = &work;
  work.push_back(std::move(*this));
  while (!work.empty()) {
    // Take the value out before dropping it: the drop may push onto work and reallocate it, so a
    // reference into the vector would not survive.
    ScmValue v = std::move(work.back());
    work.pop_back();
    // Releases the object's own storage; the values it holds come back
    // onto the work list instead of being released here.
    v.data.emplace<Unspecified>();
  }
  // Cleared while work still exists, so a later release on this thread starts its own list and
  // does not push onto a dead vector.
  t_pending = nullptr;
}

// --- Reader ---------------------------------------------------------------------

namespace {

// Strings keep a kind apart from atoms so that "12" in quotes does not pass through classify_atom
// and turn into a number.
enum class Tok : uint8_t { Open, Close, OpenVector, Quote, Dot, Atom, String };
struct Token {
  Tok kind;
  std::string text;
};

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// These end an atom without any space, so a'b gives an atom, a quote and an atom. '#' is not among
// them: a#(1) reads as the atom a# followed by a plain list.
bool is_delimiter(char c) { return is_space(c) || c == '"' || c == '\'' || c == '(' || c == ')' || c == ';'; }

// One pass over the bytes. Each branch consumes at least one byte, the atom branch because its
// first byte is already known not to be a delimiter, so the loop ends. The one failure is a string
// without its closing quote; brackets are matched later, in read_datum.
VmResult<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_space(c)) {
      ++i;
    } else if (c == ';') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '(') {
      out.push_back({Tok::Open, {}});
      ++i;
    } else if (c == ')') {
      out.push_back({Tok::Close, {}});
      ++i;
    } else if (c == '\'') {
      out.push_back({Tok::Quote, {}});
      ++i;
    } else if (c == '#' && i + 1 < s.size() && s[i + 1] == '(') {
      out.push_back({Tok::OpenVector, {}});
      i += 2;
    } else if (c == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        const char d = s[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // A backslash as the very last byte has nothing to escape. It is copied as it stands, and
        // the literal then fails as unterminated.
        if (d == '\\' && i + 1 < s.size()) {
          const char e = s[i + 1];
          switch (e) {
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            default: {
              // Any other character, ASCII or not, stands for itself: copy
              // its whole UTF-8 sequence.
              const core::utf8::Char ch = core::utf8::first_char(s.substr(i + 1));
              // A length of 0 from first_char still counts as one byte, so the scan moves on.
              const std::size_t n = ch.length ? ch.length : 1;
              text.append(s.substr(i + 1, n));
              // The escape covers the backslash and n bytes, n + 1 in all, of which the shared
              // step below adds 2. For a two-byte character that is 1 + 2 = 3.
              i += n - 1;
              break;
            }
          }
          i += 2;
          continue;
        }
        text += d;
        ++i;
      }
      if (!closed) return std::unexpected(error("unterminated string literal in Scheme"));
      out.push_back({Tok::String, std::move(text)});
    } else {
      const std::size_t start = i;
      while (i < s.size() && !is_delimiter(s[i])) ++i;
      std::string atom(s.substr(start, i - start));
      // Compared as a whole atom, so .5 and ... do not become dots.
      if (atom == ".")
        out.push_back({Tok::Dot, {}});
      else
        out.push_back({Tok::Atom, std::move(atom)});
    }
  }
  return out;
}

// Folds the ASCII letters of a alone, so b must already be in lower case, as the literals passed
// by parse_float are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Gives nothing unless the whole text is a decimal float, and the atom then ends up as a symbol.
// The form is checked by hand first, because strtod would stop quietly at the first bad character
// and also accept hexadecimal floats. So 1. and .5 pass, while 1e and 1.2.3 do not.
std::optional<double> parse_float(std::string_view t) {
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Matched after the sign is stripped, so inf, +inf and -Infinity all read as floats and cannot
  // serve as symbol names.
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ignoring_case(body, "nan")) return negative ? -std::nan("") : std::nan("");
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point count, but there must be one somewhere. This keeps +, - and
  // ... as symbols.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise. The copy is of t, not
  // body, so the sign is still there. A number too large for a double, such as 1e999, comes back
  // as infinity.
  const std::string copy(t);
  return std::strtod(copy.c_str(), nullptr);
}

// The order decides the type: parse_float would also accept 12, so the integer attempt has to come
// before it. A symbol is what remains when all else has failed, which is why this function has no
// error result.
ScmValue classify_atom(const std::string& t) {
  if (t == "#t" || t == "#true") return ScmValue::boolean(true);
  if (t == "#f" || t == "#false") return ScmValue::boolean(false);
  // #x1F gives 31. A prefix whose rest does not parse as hexadecimal, as in #xyz, is no error; it
  // falls through to the later attempts and becomes a symbol.
  if (t.size() > 2 && (t.starts_with("#x") || t.starts_with("0x")))
    if (auto v = text_util::parse_int64(std::string_view(t).substr(2), 16)) return ScmValue::integer(*v);
  if (auto v = text_util::parse_int64(t, 10)) return ScmValue::integer(*v);
  if (auto d = parse_float(t)) return ScmValue::real(*d);
  return ScmValue::symbol(t);
}

// Reads one datum starting at pos and leaves pos just past it, which is how the nested calls and
// parse_program find the next one.
VmResult<ScmValue> read_datum(const std::vector<Token>& toks, std::size_t& pos, const char* base) {
  if (pos >= toks.size()) return std::unexpected(error("unexpected EOF in Scheme expression"));
  // Quotes, lists and vectors all recurse into this function, so a long run of opening brackets
  // would otherwise run off the native stack.
  if (stack_exhausted(base)) return std::unexpected(error("Scheme data nested too deeply"));
  const Token& t = toks[pos++];
  switch (t.kind) {
    // The list loop below consumes its own closing bracket and dot, and the vector loop its
    // closing bracket, so one met here is out of place. That covers a dot inside #( ), since
    // vectors have no tail.
    case Tok::Close:
    case Tok::Dot: return std::unexpected(error("unexpected ')' or '.' in Scheme"));
    case Tok::String: return ScmValue::string(t.text);
    case Tok::Atom: return classify_atom(t.text);
    case Tok::Quote: {
      ScmValue d = TRY(read_datum(toks, pos, base));
      // 'x becomes the two-element list (quote x), the same value as when it is written out in
      // full.
      return ScmValue::cons(ScmValue::symbol("quote"), ScmValue::cons(std::move(d), Nil{}));
    }
    case Tok::Open: {
      std::vector<ScmValue> items;
      // Nil stays in place when no dot appears, which makes the list a proper one.
      ScmValue tail = Nil{};
      for (;;) {
        if (pos >= toks.size()) return std::unexpected(error("unclosed '(' in Scheme expression"));
        if (toks[pos].kind == Tok::Close) {
          ++pos;
          break;
        }
        if (toks[pos].kind == Tok::Dot) {
          ++pos;
          // Exactly one datum may follow the dot: (a . b c) fails on the check for ')' below.
          tail = TRY(read_datum(toks, pos, base));
          if (pos >= toks.size()) return std::unexpected(error("expected ')' after dotted tail in Scheme expression"));
          if (toks[pos].kind != Tok::Close) return std::unexpected(error("expected ')' after dotted tail"));
          ++pos;
          break;
        }
        items.push_back(TRY(read_datum(toks, pos, base)));
      }
      ScmValue result = std::move(tail);
      // Built from the back, because a pair needs its finished cdr. For (a b . c) the result
      // starts as c, grows to (b . c) and then to (a b . c).
      for (auto it = items.rbegin(); it != items.rend(); ++it)
        result = ScmValue::cons(std::move(*it), std::move(result));
      return result;
    }
    case Tok::OpenVector: {
      auto vec = std::make_shared<ScmVector>();
      for (;;) {
        if (pos >= toks.size()) return std::unexpected(error("unclosed '#(' in Scheme expression"));
        if (toks[pos].kind == Tok::Close) {
          ++pos;
          break;
        }
        vec->items.push_back(TRY(read_datum(toks, pos, base)));
      }
      return ScmValue(ScmValue::Data(std::move(vec)));
    }
  }
  return std::unexpected(error("unexpected EOF in Scheme expression"));
}

}  // namespace

VmResult<std::vector<ScmValue>> parse_program(std::string_view text) {
  // The whole text is tokenized before any of it is read, so an open string at the very end fails
  // the program at once. Text holding just spaces and comments gives an empty vector.
  const std::vector<Token> toks = TRY(tokenize(text));
  std::vector<ScmValue> out;
  std::size_t pos = 0;
  // Taken once, outside the loop, so all reads at any depth are measured against the same point.
  const char* base = stack_mark();
  while (pos < toks.size()) out.push_back(TRY(read_datum(toks, pos, base)));
  return out;
}

// --- Printer --------------------------------------------------------------------

std::string format_float(double d) {
  // NaN, the infinities and zero leave early, as the digit handling below needs an ordinary
  // number. Zero compares equal to -0, hence the separate look at its sign.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // 0.1 does not grow a tail. The longest such text has 24 characters, so buf cannot run out.
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // "-d.ddde+XX": the significant digits and the decimal exponent of the first.
  const bool negative = sci[0] == '-';
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  // atoi copes with the plus sign and leading zero of an exponent such as +03.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  const int point = exponent + 1;  // digits before the decimal point
  // No digit stands before the point. For 0.00123 the text is 1.23e-03, so digits is 123 and point
  // is -2, which gives "0.", two zeros and then 123.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // All digits stand before the point, and zeros fill up the rest: 1500 has the digits 15 and
    // point 4, so two zeros follow. Whole floats therefore print without a point, 2.0 as 2.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // The point falls among the digits: 1234.5 has the digits 12345 and point 4, so the split
    // comes after the 4.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

// Characters outside the mark categories that still extend the grapheme
// before them: vowel signs and length marks of Indic scripts, the Hangul tone
// marks, the half-width katakana voiced sound marks, musical stems and flags,
// and the tag characters.
constexpr std::pair<char32_t, char32_t> kOtherGraphemeExtend[] = {
    {0x09BE, 0x09BE},   {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B57, 0x0B57}, {0x0BBE, 0x0BBE},
    {0x0BD7, 0x0BD7},   {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},   {0x0D3E, 0x0D3E}, {0x0D57, 0x0D57},
    {0x0DCF, 0x0DCF},   {0x0DDF, 0x0DDF},   {0x1B35, 0x1B35},   {0x200C, 0x200C}, {0x302E, 0x302F},
    {0xFF9E, 0xFF9F},   {0x1133E, 0x1133E}, {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD},
    {0x115AF, 0x115AF}, {0x11930, 0x11930}, {0x1D165, 0x1D165}, {0x1D16E, 0x1D172}, {0xE0020, 0xE007F},
};

bool other_grapheme_extend(char32_t c) {
  for (const auto& [lo, hi] : kOtherGraphemeExtend)
    if (c >= lo && c <= hi) return true;
  return false;
}

// Characters the write form spells as \u{...}: not printable, or combining
// (extending the grapheme before them).
bool needs_code_escape(char32_t c) {
  // The plain space belongs to the space separator category listed below, so it has to leave
  // first. Other members, such as the no-break space U+00A0, are escaped.
  if (c == U' ') return false;
  // 0x09BE is the lowest entry of the table, so smaller characters skip the scan. A new entry
  // below it would need this bound lowered as well.
  if (c >= 0x09BE && other_grapheme_extend(c)) return true;
  const hb_unicode_general_category_t cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  // Spacing marks are not in this list, so of those just the ones in the table above are escaped.
  switch (cat) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
    case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
}

void write_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const core::utf8::Char ch = core::utf8::first_char(s.substr(i));
    const std::size_t n = ch.length ? ch.length : 1;
    // For a sequence that does not decode, U+FFFD merely steers the switch to the default case.
    // What gets appended there is the original byte, not the replacement character.
    const char32_t c = ch.length ? ch.code : U'\uFFFD';
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (needs_code_escape(c)) {
          char buf[16];
          const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(c), 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
}

// One item of the printer's work list: a value to print or a literal text.
struct PrintItem {
  // Null marks a literal text. Otherwise it points into the tree below the root value, which must
  // stay alive and unchanged while the printer runs.
  const ScmValue* value;
  // A view without ownership, so it has to refer to text that outlives the work list; the printer
  // passes string literals.
  std::string_view text;
  bool write_form = false;
};

}  // namespace

std::string format_value(const ScmValue& root, bool write_root) {
  std::string out;
  // The list replaces recursion, so nesting costs heap and not native stack. Items are taken from
  // the back, so what should print first is pushed last.
  std::vector<PrintItem> work{{&root, {}, write_root}};
  while (!work.empty()) {
    const PrintItem item = work.back();
    work.pop_back();
    if (!item.value) {
      out += item.text;
      continue;
    }
    const ScmValue& v = *item.value;
    const bool write_form = item.write_form;
    switch (v.kind()) {
      // Prints nothing at all, so inside a list just the separators around it show.
      case Kind::Unspecified: break;
      case Kind::Nil: out += "()"; break;
      case Kind::Bool: out += std::get<bool>(v.data) ? "#t" : "#f"; break;
      case Kind::Int: out += std::to_string(std::get<int64_t>(v.data)); break;
      case Kind::Float: out += format_float(std::get<double>(v.data)); break;
      case Kind::String:
        if (write_form)
          write_string(out, std::get<std::string>(v.data));
        else
          out += std::get<std::string>(v.data);
        break;
      case Kind::Symbol: out += std::get<Symbol>(v.data).name; break;
      case Kind::Pair: {
        // Push in reverse: ")", the tail, the elements with separators, "(".
        std::vector<const ScmValue*> elements;
        // Following the cdr chain here gathers the whole list at one level; treating each cdr as a
        // value of its own would print (1 . (2 . ())) instead of (1 2).
        const ScmValue* cur = &v;
        while (cur->is(Kind::Pair)) {
          const ScmPair& p = *std::get<PairRef>(cur->data);
          elements.push_back(&p.car);
          cur = &p.cdr;
        }
        work.push_back({nullptr, ")"});
        // For (1 2 . 3) the pushes are ")", 3, " . ", 2, " ", 1, which pop as 1 2 . 3 and the
        // bracket.
        if (!cur->is(Kind::Nil)) {
          work.push_back({cur, {}, write_form});
          work.push_back({nullptr, " . "});
        }
        for (std::size_t k = elements.size(); k-- > 0;) {
          work.push_back({elements[k], {}, write_form});
          if (k > 0) work.push_back({nullptr, " "});
        }
        out += '(';
        break;
      }
      case Kind::Vector: {
        const auto& items = std::get<VectorRef>(v.data)->items;
        work.push_back({nullptr, ")"});
        for (std::size_t k = items.size(); k-- > 0;) {
          work.push_back({&items[k], {}, write_form});
          if (k > 0) work.push_back({nullptr, " "});
        }
        out += "#(";
        break;
      }
      case Kind::Primitive:
      case Kind::Closure:
      case Kind::Parameter: out += "#<procedure>"; break;
      case Kind::Page: out += "#<page slot=" + std::to_string(std::get<PageSlot>(v.data).slot) + ">"; break;
      case Kind::VmValue: {
        char buf[32];
        // The text is always 22 characters long, as the word is padded to eight digits, so it fits
        // buf with its null.
        std::snprintf(buf, sizeof buf, "#<vm-value 0x%08x>", std::get<VmWord>(v.data).word);
        out += buf;
        break;
      }
      case Kind::Variable: {
        const ScmVariable& var = *std::get<VariableRef>(v.data);
        // The raw word is shown as a signed integer whatever the variable's declared type:
        // 0xFFFFFFFF prints as -1.
        out += "#<variable " + var.name + "=" + std::to_string(static_cast<int32_t>(var.raw)) + ">";
        break;
      }
      case Kind::Pretty: {
        // The boxed value always prints in write form.
        work.push_back({nullptr, "\n"});
        work.push_back({std::get<Pretty>(v.data).value.get(), {}, true});
        break;
      }
      case Kind::Newline: out += '\n'; break;
    }
  }
  return out;
}

// --- Equivalence ------------------------------------------------------------------

bool eqv(const ScmValue& a, const ScmValue& b) {
  // Values of different kinds are never equivalent, so the integer 1 and the float 1.0 differ. The
  // check also guarantees that each std::get on b below finds the type it asks for.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Unspecified:
    case Kind::Nil: return true;
    case Kind::Bool: return std::get<bool>(a.data) == std::get<bool>(b.data);
    case Kind::Int: return std::get<int64_t>(a.data) == std::get<int64_t>(b.data);
    case Kind::Float: return std::get<double>(a.data) == std::get<double>(b.data);
    case Kind::String: return std::get<std::string>(a.data) == std::get<std::string>(b.data);
    case Kind::Symbol: return std::get<Symbol>(a.data).name == std::get<Symbol>(b.data).name;
    // Pairs and vectors compare by identity: two separately built lists with the same elements are
    // not eqv. Comparing their contents is the job of equal.
    case Kind::Pair: return std::get<PairRef>(a.data) == std::get<PairRef>(b.data);
    case Kind::Vector: return std::get<VectorRef>(a.data) == std::get<VectorRef>(b.data);
    case Kind::Page: return std::get<PageSlot>(a.data).slot == std::get<PageSlot>(b.data).slot;
    case Kind::VmValue: return std::get<VmWord>(a.data).word == std::get<VmWord>(b.data).word;
    case Kind::Variable: {
      const auto& x = std::get<VariableRef>(a.data);
      const auto& y = std::get<VariableRef>(b.data);
      // Each lookup of a variable makes a new object, so identity alone would tell two lookups of
      // the same one apart. The fields decide, raw word included, so a changed value makes them
      // differ.
      return x == y || (x->data_type == y->data_type && x->struct_type == y->struct_type && x->varno == y->varno &&
                        x->name == y->name && x->raw == y->raw);
    }
    default: return false;
  }
}

bool equal(const ScmValue& a0, const ScmValue& b0) {
  // Holds pairs of places still to compare, pointing into both arguments. The answer is true once
  // the list runs empty, and the first mismatch ends the search.
  std::vector<std::pair<const ScmValue*, const ScmValue*>> work{{&a0, &b0}};
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();
    // Follow the cdr chain in this loop; cars go on the work list.
    while (a->is(Kind::Pair) && b->is(Kind::Pair)) {
      const ScmPair& p = *std::get<PairRef>(a->data);
      const ScmPair& q = *std::get<PairRef>(b->data);
      // A shared tail equals itself, so it need not be walked. Cars pushed before this point still
      // get their comparison.
      if (&p == &q) break;
      work.push_back({&p.car, &q.car});
      a = &p.cdr;
      b = &q.cdr;
    }
    if (a->is(Kind::Pair) && b->is(Kind::Pair)) continue;  // the same pair
    if (a->is(Kind::Vector) && b->is(Kind::Vector)) {
      const auto& x = std::get<VectorRef>(a->data)->items;
      const auto& y = std::get<VectorRef>(b->data)->items;
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) work.push_back({&x[i], &y[i]});
      continue;
    }
    // Also settles mixed cases: when one list is longer, a pair meets Nil here and the differing
    // kinds give false.
    if (!eqv(*a, *b)) return false;
  }
  return true;
}

// --- Lists ------------------------------------------------------------------------

ScmValue clone_values(std::span<const ScmValue> values) {
  ScmValue out = Nil{};
  // Consing from the last value forward keeps the order and needs no second pass. An empty span
  // gives Nil. The elements are copied, but pairs and vectors inside them stay shared with the
  // originals.
  for (std::size_t k = values.size(); k-- > 0;) out = ScmValue::cons(values[k], std::move(out));
  return out;
}

VmResult<std::vector<ScmValue>> list_to_vec(const ScmValue& v) {
  std::vector<ScmValue> out;
  const ScmValue* cur = &v;
  while (cur->is(Kind::Pair)) {
    const ScmPair& p = *std::get<PairRef>(cur->data);
    out.push_back(p.car);
    cur = &p.cdr;
  }
  // The message shows the tail that broke the list, not the whole value: for (1 2 . 3) it names 3,
  // and for an argument that is no list at all it names that argument.
  if (!cur->is(Kind::Nil))
    return std::unexpected(error("improper list in Scheme expression: " + core::short_quote(display(*cur))));
  return out;
}

}  // namespace debugger::scm
